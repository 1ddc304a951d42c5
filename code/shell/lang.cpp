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

u32 lang_FormatMatches(const char* format, const char* expected) {
    if (!format || !expected) return 0;
    const char* want = expected;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        char kind = *p == 'd' ? 'i' : *p;
        if (!*p || !*want || kind != *want) return 0;
        ++want;
    }
    return *want == 0;
}
