// Key-help headings and the key texts of the command table's rows.
#include "shell/keyhelp.h"
#include "shell/gameloop.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/sys.h"
#include "ghw/draw2d.h"
#include "ghw/font.h"

#include "shell/keyname.h"
#include "shell/lang.h"
#include "shell/shell_hooks.h"

namespace {

// Builds the in-game key help from the command table and draws it. keyhelp_Init copies and sorts
// the rows, splits them into pages by category and formats the current page as text;
// keyhelp_TurnPage moves to another page and formats that. All of it is kept in KeyHelp, so
// keyhelp_DrawPage only reads finished lines, apart from the two footnotes. The steps depend on
// each other: paging needs the sorted copy, and formatting needs the pages.
struct Category {
    const char* key;
    const char* defaultText;
};

// Indexed by category number, so the order must match the category values in the command table.
// The second text is the default passed along with each lookup.
const Category kCategories[] = {
    {"NULL", "!Null"},     {"SYSTEM", "!System"},     {"WEAPONS", "!Weapons"},
    {"CAMERA", "!Camera"}, {"MAP", "!Map"},           {"COMMUNICATIONS", "!Communications"},
    {"SERVER", "!Server"}, {"ZENTREL", "!Zentrel"},   {"VON", "!Voice Over Net"},
    {"CHEAT", "!Cheat"},   {"MOVEMENT", "!Movement"}, {"DEBUG", "!Debug"},
};

// Adds text at the end of what the buffer holds and cuts it to fit. With a size of 8 and 7
// characters used there is no room beside the terminator, so nothing is written.
void append(char* out, u32 size, const char* text) {
    size_t used = strnlen(out, size);
    if (used + 1 < size) snprintf(out + used, size - used, "%s", text);
}

}  // namespace

const char* keyhelp_CategoryTitle(u32 category) {
    if (category < sizeof kCategories / sizeof kCategories[0])
        return lang_GetKeyHelpText("Text", kCategories[category].key, kCategories[category].defaultText);
    return lang_GetKeyHelpText("Text", "UNKNOWN", "!Unknown Type");
}

// Builds the text in a fixed order: modifiers, key name, mouse button, reverse mark. A row with
// neither key nor mouse gives an empty text, or just the mark. A null row gives an empty text.
void keyhelp_FormatBinding(const KeyBinding* row, char* out, u32 size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!row) return;
    if (row->key) {
        if (row->flags & INPUT_FLAG_CTRL) append(out, size, lang_GetKeyHelpText("Keys", "Ctrl-", "XXCtrl - "));
        if (row->flags & INPUT_FLAG_ALT) append(out, size, lang_GetKeyHelpText("Keys", "Alt-", "XXAlt - "));
        // 16 is the Windows virtual key code of Shift.
        if (row->modKey == 16) append(out, size, lang_GetKeyHelpText("Keys", "Shift-", "XXShift - "));
        char name[KEYHELP_TEXT];
        keyname_Text(row->key, name, sizeof name);
        append(out, size, name);
    }
    if (row->mouse) {
        // The joining word is needed only when a key name stands before the mouse name.
        if (row->key) append(out, size, lang_GetKeyHelpText("Keys", "OR", " XXor "));
        // One name, the first of these bits the mask has.
        if (row->mouse & INPUT_MOUSE_WHEEL_UP)
            append(out, size, lang_GetKeyHelpText("Keys", "MWHLUP", "XXMouse Whl Up"));
        else if (row->mouse & INPUT_MOUSE_WHEEL_DOWN)
            append(out, size, lang_GetKeyHelpText("Keys", "MWHLDN", "XXMouse Whl Dn"));
        else if (row->mouse & INPUT_MOUSE_MIDDLE)
            append(out, size, lang_GetKeyHelpText("Keys", "MBUTTON", "XXmouse 3"));
        else if (row->mouse & INPUT_MOUSE_RIGHT)
            append(out, size, lang_GetKeyHelpText("Keys", "RBUTTON", "XXmouse 2"));
        else if (row->mouse & INPUT_MOUSE_LEFT)
            append(out, size, lang_GetKeyHelpText("Keys", "LBUTTON", "XXmouse 1"));
    }
    // The star refers to the footnote about Shift that keyhelp_DrawPage puts below the rows.
    if (row->flags & INPUT_FLAG_REVERSE) append(out, size, " *");
}

// --- the in-game key help pages ---

KeyHelpState KeyHelp;

// Works on a copy because the dispatcher finds commands by their position in the original table,
// which sorting would destroy.
void keyhelp_CopyTable() {
    memcpy(KeyHelp.rows, input_CommandTable, sizeof KeyHelp.rows);
    // Unbound and debug rows move to the null category, which keyhelp_BuildPages skips, so they
    // appear on no page.
    for (KeyBinding& b : KeyHelp.rows)
        if ((!b.key && !b.mouse) || b.category == INPUT_CAT_DEBUG) b.category = INPUT_CAT_NULL;
    // Rows of a category must be adjacent for the paging to work. The stable sort keeps the table
    // order for rows with equal names.
    std::stable_sort(std::begin(KeyHelp.rows), std::end(KeyHelp.rows), [](const KeyBinding& a, const KeyBinding& b) {
        if (a.category != b.category) return a.category < b.category;
        return strcasecmp(a.consoleName, b.consoleName) < 0;
    });
}

// Walks the sorted rows and starts a page at the first usable row, at each new category and when a
// page is full. A category with one row more than KEYHELP_PAGE_ROWS thus gets two pages with the
// same title.
void keyhelp_BuildPages() {
    KeyHelp.pageCount = 0;
    KeyHelp.current = 0;
    u32 inPage = 0, lastCategory = 0;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
        const KeyBinding& b = KeyHelp.rows[i];
        if (b.category == INPUT_CAT_NULL) continue;
        if (KeyHelp.pageCount == 0 || b.category != lastCategory || inPage >= KEYHELP_PAGE_ROWS) {
            if (KeyHelp.pageCount >= KEYHELP_PAGES) break;
            // The page before ends just ahead of the row that starts the new one.
            if (KeyHelp.pageCount) KeyHelp.pages[KeyHelp.pageCount - 1].lastRow = i - 1;
            KeyHelpPage& page = KeyHelp.pages[KeyHelp.pageCount++];
            page.category = b.category;
            snprintf(page.title, sizeof page.title, "%s", keyhelp_CategoryTitle(b.category));
            page.firstRow = i;
            // Provisional: the next page shortens this, and the last page keeps it.
            page.lastRow = INPUT_COMMAND_ROWS - 1;
            inPage = 0;
        }
        lastCategory = b.category;
        ++inPage;
    }
    if (KeyHelp.pageCount) KeyHelp.pages[KeyHelp.pageCount - 1].lastRow = INPUT_COMMAND_ROWS - 1;
}

void keyhelp_BuildPage() {
    memset(KeyHelp.columns, 0, sizeof KeyHelp.columns);
    KeyHelp.lineCount = 0;
    KeyHelp.titleLine[0] = KeyHelp.pageLine[0] = 0;
    if (!KeyHelp.pageCount) return;
    // Brings an index beyond the last page back to the first before it is used.
    if (KeyHelp.current >= KeyHelp.pageCount) KeyHelp.current = 0;
    const KeyHelpPage& page = KeyHelp.pages[KeyHelp.current];
    // The table's formats are used only when they take the same values as the defaults.
    lang_Format(KeyHelp.titleLine, sizeof KeyHelp.titleLine, lang_GetKeyHelpText("Text", "HELPTITLE", "!Help - %s"), "s",
                "!Help - %s", page.title);
    lang_Format(KeyHelp.pageLine, sizeof KeyHelp.pageLine, lang_GetKeyHelpText("Text", "PAGE", "!Page %i of %i"), "dd",
                "!Page %i of %i", static_cast<int>(KeyHelp.current + 1), static_cast<int>(KeyHelp.pageCount));
    // The last page's range reaches to the end of the table, so the line count must also stop the
    // loop, or the columns would overflow.
    for (u32 r = page.firstRow; r <= page.lastRow && r < INPUT_COMMAND_ROWS && KeyHelp.lineCount < KEYHELP_PAGE_ROWS; ++r) {
        const KeyBinding& b = KeyHelp.rows[r];
        char (*line)[KEYHELP_TEXT] = KeyHelp.columns[KeyHelp.lineCount++];
        snprintf(line[0], KEYHELP_TEXT, "%s", b.consoleName);
        keyhelp_FormatBinding(&b, line[1], KEYHELP_TEXT);
        // The help text is looked up by console name, with the row's display name as the default.
        snprintf(line[2], KEYHELP_TEXT, "%s", lang_GetKeyHelpText("Text", b.consoleName, b.displayName));
    }
}

void keyhelp_Init() {
    keyhelp_CopyTable();
    keyhelp_BuildPages();
    keyhelp_BuildPage();
}

// Wraps at both ends: with three pages, forward from index 2 gives 0 and back from 0 gives 2. The
// page text is rebuilt here because drawing does not do it.
void keyhelp_TurnPage(i32 forward) {
    if (KeyHelp.pageCount) {
        if (forward)
            KeyHelp.current = KeyHelp.current + 1 >= KeyHelp.pageCount ? 0 : KeyHelp.current + 1;
        else
            KeyHelp.current = KeyHelp.current == 0 ? KeyHelp.pageCount - 1 : KeyHelp.current - 1;
    }
    keyhelp_BuildPage();
}

void keyhelp_DrawPage(const Canvas2D* canvas) {
    if (!OverlayFlags.keyHelp || !KeyHelp.pageCount) return;
    // Positions are laid out on 1024 x 768 and scaled to the canvas, or to the display size when
    // there is no usable canvas.
    const f32 sx = canvas && canvas->width > 0 ? canvas->width / 1024.0f : SysSettings.displayWidth / 1024.0f;
    const f32 sy = canvas && canvas->height > 0 ? canvas->height / 768.0f : SysSettings.displayHeight / 768.0f;
    gameloop_DrawStdBox(canvas, 16, OverlayFlags.areaTop + 16, 1008, OverlayFlags.areaBottom - 16, KeyHelp.titleLine);
    const FontSlot* font = &gameloop_Fonts[0];
    if (!font->font) return;
    const u32 colour = gameloop_HudColour;
    auto at = [&](i32 x, i32 y, const char* text, bool centred) {
        // The margin is added before scaling, so it grows with the screen: on a canvas 2048 wide,
        // x 48 lands at (48 + 32) * 2 = 160.
        i32 px = static_cast<i32>((x + 32) * sx), py = static_cast<i32>((y + 50) * sy);
        if (centred)
            font_DrawCentred(font, px, py, text, colour, 0);
        else
            font_DrawLeft(font, px, py, text, colour, 0);
    };
    at(512, 40, KeyHelp.pageLine, true);
    i32 y = 90;
    for (u32 i = 0; i < KeyHelp.lineCount; ++i, y += 25) {
        at(48, y, KeyHelp.columns[i][0], false);
        at(480, y, KeyHelp.columns[i][1], false);
    }
    // Leaves one row blank before the footnotes. With two lines y goes from 90 to 140, so the
    // notes stand at 165 and 190.
    y += 25;
    at(48, y, lang_GetKeyHelpText("Text", "CYCLE_STRING", "!* Shift modifies this key to cycle in reverse order"), false);
    at(48, y + 25, lang_GetKeyHelpText("Text", "CHANGE_SCREEN", "!PgUp and PgDn to change pages"), false);
}
