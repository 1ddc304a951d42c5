// Text lookups of the game strings, the key help and the mission's strings.
#include "shell/lang.h"

#include "core/text.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/main.h"

namespace {

const char* lookup(TextResource* table, const char* section, const char* key, const char* defaultText) {
    if (!table) return defaultText;
    if (gameloop_DebugFlags & LANG_DEBUG_MARK_TEXTS) return "&";
    const char* text = text_GetText(text_FindString(table, section, key));
    return text && text[0] ? text : defaultText;
}

}  // namespace

const char* lang_GetText(const char* section, const char* key) { return lookup(main_GameStrings, section, key, ""); }

const char* lang_GetTextOr(const char* section, const char* key, const char* defaultText) {
    return lookup(main_GameStrings, section, key, defaultText);
}

const char* lang_GetTextByIndex(i32 index) {
    if (!main_GameStrings) return "";
    if (gameloop_DebugFlags & LANG_DEBUG_MARK_TEXTS) return "&";
    const char* text = text_GetText(text_GetEntry(main_GameStrings, index));
    return text ? text : "";
}

const char* lang_GetKeyHelpText(const char* section, const char* key, const char* defaultText) {
    return lookup(main_KeyHelpStrings, section, key, defaultText);
}

const char* lang_GetMissionText(const char* section, const char* key) {
    return lookup(GameSetup.missionTextTable, section, key, "");
}

const char* lang_GetMissionMsg(const char* section, const char* key) { return lang_GetMissionText(section, key); }
