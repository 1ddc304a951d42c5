// Text lookups of the game strings, the key help and the mission's strings.
#include "shell/lang.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/main.h"

namespace {

// Finds texts in three string tables and formats messages whose pattern comes from such a table.
// The named lookups share one helper that swaps a missing or empty text for the caller's default.
// lang_Format checks a pattern against the argument kinds before printf sees it, and switches to
// the fallback if they disagree.
const char* lookup(TextResource* table, const char* section, const char* key, const char* defaultText) {
    if (!table) return defaultText;
    // Tested after the table check, so a table that isn't loaded still gives the default even with
    // the debug bit set.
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
// Walks format and kinds in step: "%s: %3d%%" with "sd" consumes 's', then 'd', skips the "%%" and
// returns 1. Leftover kinds, or more conversions than kinds, give 0.
i32 lang_FormatMatches(const char* format, const char* kinds) {
    if (!format || !kinds) return 0;
    const char* want = kinds;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0", *p)) ++p;
        // A width or precision of more than three digits is refused: printf would pad
        // out to that many characters (two thousand million take seconds).
        auto digits = [&p] {
            u32 n = 0;
            while (*p >= '0' && *p <= '9') ++p, ++n;
            return n;
        };
        if (digits() > 3) return 0;
        if (*p == '.') {
            ++p;
            if (digits() > 3) return 0;
        }
        char kind;
        switch (*p) {
        // These all read an int-sized argument, so they share one kind.
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': kind = 'd'; break;
        case 's': kind = 's'; break;
        default: return 0;  // '*', 'n', '$', length modifiers, floats, a cut-off '%'
        }
        if (*want != kind) return 0;
        ++want;
    }
    return *want == 0 ? 1 : 0;
}

i32 lang_Format(char* out, u32 size, const char* format, const char* kinds, const char* fallback, ...) {
    if (!out || !size) return 0;
    const i32 matches = lang_FormatMatches(format, kinds);
    const char* used = matches ? format : fallback;
    // The fallback must pass the same check; if neither text fits, the output is empty and no
    // argument is read.
    if (!used || (!matches && !lang_FormatMatches(used, kinds))) {
        out[0] = 0;
        return 0;
    }
    va_list args;
    va_start(args, fallback);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(out, size, used, args);
#pragma GCC diagnostic pop
    va_end(args);
    // Returns 0 when the fallback was printed, so 0 doesn't mean the output is empty.
    return matches;
}
