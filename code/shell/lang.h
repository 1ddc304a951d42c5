// In-game text lookups that never fail: a missing table, section or key gives the
// empty text or the caller's default, and every lookup gives "&" while debug bit 0x2000
// is set (so the texts that come from the tables show up on screen). The table is
// tested first, the debug bit second. Main thread only.
#pragma once
#include "platform/types.h"

// Debug bit of the in-game debug flags that marks every looked-up text.
constexpr u32 LANG_DEBUG_MARK_TEXTS = 0x2000;

// The game strings ("gametext.bin").
const char* lang_GetText(const char* section, const char* key);
const char* lang_GetTextOr(const char* section, const char* key, const char* defaultText);
const char* lang_GetTextByIndex(i32 index);
// The key-help strings ("keyhelp.bin").
const char* lang_GetKeyHelpText(const char* section, const char* key, const char* defaultText);
// The running mission's own strings; the win, lose and event messages use the second
// name.
const char* lang_GetMissionText(const char* section, const char* key);
const char* lang_GetMissionMsg(const char* section, const char* key);

// A table's text used as a printf format with the caller's arguments: `kinds` gives one
// letter an argument, 'd' for an int (shown with d, i, u, x, X or c) and 's' for a text.
// A text whose conversions do not match them in count, order and kind (or that asks for
// '*', '%n', a length modifier or a position) is not used: `fallback` is, which the
// caller makes to match. 1 when the table's text was used, 0 for the fallback.
i32 lang_Format(char* out, u32 size, const char* format, const char* kinds, const char* fallback, ...);
// 1 when the format's conversions are exactly `kinds`.
i32 lang_FormatMatches(const char* format, const char* kinds);
