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

// --- the in-game key help pages ---

constexpr u32 KEYHELP_PAGES = 32;
constexpr u32 KEYHELP_PAGE_ROWS = 14;

struct KeyHelpPage {
    char title[80];
    u32 category;
    u32 firstRow;  // rows of the help copy
    u32 lastRow;
};

struct KeyHelpState {
    KeyBinding rows[INPUT_COMMAND_ROWS];  // the table re-sorted for display
    KeyHelpPage pages[KEYHELP_PAGES];
    u32 pageCount;
    u32 current;
    char titleLine[KEYHELP_TEXT];
    char pageLine[KEYHELP_TEXT];
    char columns[KEYHELP_PAGE_ROWS][3][KEYHELP_TEXT];  // console name, key text, description
    u32 lineCount;
};
extern KeyHelpState KeyHelp;

// The copy, its pages and the current page's text.
void keyhelp_Init();
void keyhelp_CopyTable();
void keyhelp_BuildPages();
void keyhelp_BuildPage();
// 1 the next page (after the last, the first), 0 the previous.
void keyhelp_TurnPage(i32 forward);
struct Canvas2D;
// Draws the current page while the key help is open.
void keyhelp_DrawPage(const Canvas2D* canvas);
