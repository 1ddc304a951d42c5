// Text lookups of the key-help strings.
#include "shell/lang.h"

#include "core/text.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"

const char* lang_GetKeyHelpText(const char* section, const char* key, const char* defaultText) {
    if (!main_KeyHelpStrings) return defaultText;
    if (gameloop_DebugFlags & LANG_DEBUG_MARK_TEXTS) return "&";
    const char* text = text_GetText(text_FindString(main_KeyHelpStrings, section, key));
    return text && text[0] ? text : defaultText;
}
