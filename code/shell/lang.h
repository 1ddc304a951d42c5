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

// 1 when a format text from a string table takes exactly the conversions of `expected`
// in order ('s' a text, 'i' an integer: %i or %d; "%%" allowed, flags, width and
// precision digits allowed, no '*', no '$', no length modifiers). A table text that
// fails is replaced by the built-in format before it is used.
u32 lang_FormatMatches(const char* format, const char* expected);
