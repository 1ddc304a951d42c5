// Key help: the texts the key help pages and the controls screen show for the command
// table's rows, from section "Keys" (key names) and section "Text" (headings) of the
// key-help strings. Main thread only.
#pragma once
#include "platform/types.h"
#include "shell/input.h"

constexpr u32 KEYHELP_TEXT = 128;

// The heading of a key-help category: the "Text" entry of its key ("SYSTEM", "WEAPONS",
// ...), else its default ("!System", ...); categories past 11 are "!Unknown Type".
const char* keyhelp_CategoryTitle(u32 category);
// The key text of a row into out (size bytes): "Ctrl-", "Alt-" and "Shift-" pieces with
// the primary key's name, "OR" and the primary mouse input's name, and " *" for a
// command that Shift runs in reverse.
void keyhelp_FormatBinding(const KeyBinding* row, char* out, u32 size);
