// In-game text lookups that never fail: a missing table, section or key gives the
// caller's default, and every lookup gives "&" while debug bit 0x2000 is set (so the
// texts that come from the tables show up on screen). Main thread only.
#pragma once
#include "platform/types.h"

// Debug bit of the in-game debug flags that marks every looked-up text.
constexpr u32 LANG_DEBUG_MARK_TEXTS = 0x2000;

// The text of a key of the key-help strings ("keyhelp.bin"), or `defaultText` when the
// table is not loaded or has no such entry or an empty one.
const char* lang_GetKeyHelpText(const char* section, const char* key, const char* defaultText);

// A table's text used as a printf format with the caller's arguments: `kinds` gives one
// letter an argument, 'd' for an int (shown with d, i, u, x, X or c) and 's' for a text.
// A text whose conversions do not match them in count, order and kind (or that asks for
// '*', '%n', a length modifier or a position) is not used: `fallback` is, which the
// caller makes to match. 1 when the table's text was used, 0 for the fallback.
i32 lang_Format(char* out, u32 size, const char* format, const char* kinds, const char* fallback, ...);
// 1 when the format's conversions are exactly `kinds`.
i32 lang_FormatMatches(const char* format, const char* kinds);
