// Key names, key-help headings and the key texts of bindings, with and without the demo
// content's "keyhelp.bin".
#include <gtest/gtest.h>

#include <string>

#include "shell/controls.h"
#include "shell/keyhelp.h"
#include "shell/keyname.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "tests/shell/tables_fixture.h"

namespace {

using KeyTexts = ShellTables;

// Gives the key and the mouse button of a command table row as one text, so expected lines can be
// compared as strings.
std::string formatRow(const KeyBinding& b) {
    char text[KEYHELP_TEXT];
    keyhelp_FormatBinding(&b, text, sizeof text);
    return text;
}

// A stored binding has its key and its mouse button formatted apart, so this and the next helper
// each see one half.
std::string formatKey(const StoredBinding& s) {
    char text[CONTROLS_TEXT];
    controls_FormatKey(&s, text, sizeof text);
    return text;
}

std::string formatMouse(const StoredBinding& s) {
    char text[CONTROLS_TEXT];
    controls_FormatMouse(&s, text, sizeof text);
    return text;
}

TEST_F(KeyTexts, VirtualKeysHaveIdentifiersAndDefaults) {
    // The identifier is what a key is looked up by, and the default is shown when no table has it.
    // Letters, digits and the brackets are their own default; others carry an "XX" that makes a
    // missing text visible. Codes without a name fall back to their number, as 188 does.
    struct Case {
        u32 vk;
        const char* identifier;
        const char* defaultText;
    } cases[] = {
        {'Q', "Q", "Q"},
        {'0', "0", "0"},
        {219, "[", "["},
        {221, "]", "]"},
        {192, "`", "XX`"},
        {220, "\\", "XX\\"},
        {186, ";", "XX;"},
        {187, "=", "XX="},
        {27, "ESCAPE", "XXEsc"},
        {33, "PRIOR", "XXPage Up"},
        {100, "NUMPAD4", "XXNumpad 4"},
        {135, "F24", "XXF24"},
        {254, "OEM_CLEAR", "XXOEM_CLEAR"},
        {1, "LBUTTON", "XXMouse 1"},
        {188, "KEY 188", "KEY 188"},
        {0, "KEY 0", "KEY 0"},
        {255, "KEY 255", "KEY 255"},
        {7, "KEY 7", "KEY 7"},
    };
    for (const Case& c : cases) {
        // Adds the key code to a failure, since the checks below do not print it themselves.
        SCOPED_TRACE(c.vk);
        char id[KEYNAME_TEXT], def[KEYNAME_TEXT];
        keyname_ForVirtualKey(c.vk, id, def);
        EXPECT_STREQ(id, c.identifier);
        EXPECT_STREQ(def, c.defaultText);
    }
}

TEST_F(KeyTexts, TheKeyHelpTableNamesEveryKeyAndHeading) {
    loadKeyHelp();
    // With the table loaded even a key without a name reads differently: 188 changes from "KEY
    // 188" to "Key 188".
    struct Case {
        u32 vk;
        const char* shown;
    } cases[] = {
        {'Q', "Q"},  {192, "`"},       {187, "="},    {186, ";"},      {219, "["},   {221, "]"},
        {220, "\\"}, {188, "Key 188"}, {13, "Enter"}, {33, "Page Up"}, {124, "F13"}, {254, "Clear"},
    };
    for (const Case& c : cases) {
        char text[64];
        keyname_Text(c.vk, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.vk;
    }
    // No key the table names falls back to its "XX" default.
    for (u32 vk = 1; vk < 256; ++vk) {
        char id[KEYNAME_TEXT], def[KEYNAME_TEXT], text[64];
        keyname_ForVirtualKey(vk, id, def);
        keyname_Text(vk, text, sizeof text);
        // A search for "XX" that may match at position 0 alone is a test of how the text starts,
        // so a result of 0 means the default came through.
        EXPECT_NE(std::string(text).rfind("XX", 0), 0u) << vk << " " << id;
    }
    EXPECT_STREQ(keyhelp_CategoryTitle(2), "Weapons");
    EXPECT_STREQ(keyhelp_CategoryTitle(8), "Voice Over Net");
    // Categories 12 and 255 have no heading of their own and share the fallback, so a stray number
    // still gives a readable title.
    EXPECT_STREQ(keyhelp_CategoryTitle(12), "Unknown Type");
    EXPECT_STREQ(keyhelp_CategoryTitle(255), "Unknown Type");
    // Every command the player can rebind has its description.
    for (u32 i = 0; i < controls_DefaultKeyCount; ++i)
        EXPECT_STRNE(lang_GetKeyHelpText("Text", controls_DefaultKeys[i].consoleName, "!none"), "!none")
            << controls_DefaultKeys[i].consoleName;
    // Set last, because from here on texts found in the table come back as the mark and the
    // comparisons above would fail.
    gameloop_DebugFlags = LANG_DEBUG_MARK_TEXTS;
    EXPECT_STREQ(keyhelp_CategoryTitle(2), "&");
}

TEST_F(KeyTexts, WithoutTheTableHeadingsAreTheirDefaults) {
    EXPECT_STREQ(keyhelp_CategoryTitle(0), "!Null");
    EXPECT_STREQ(keyhelp_CategoryTitle(1), "!System");
    EXPECT_STREQ(keyhelp_CategoryTitle(10), "!Movement");
    EXPECT_STREQ(keyhelp_CategoryTitle(11), "!Debug");
    EXPECT_STREQ(keyhelp_CategoryTitle(12), "!Unknown Type");
    // The debug mark needs a table to mark.
    gameloop_DebugFlags = LANG_DEBUG_MARK_TEXTS;
    // The flag is on, but with no table loaded the default comes back unmarked.
    EXPECT_STREQ(lang_GetKeyHelpText("Keys", "F1", "XXF1"), "XXF1");
}

TEST_F(KeyTexts, ABindingReadsItsModifiersKeyMouseAndReverseMark) {
    // The rows are copied, so the changes below do not reach the global command table. Adding the
    // flag with |= keeps those the row already has.
    KeyBinding q = input_CommandTable[263];  // Q
    q.flags |= INPUT_FLAG_CTRL;
    q.mouse = INPUT_MOUSE_LEFT;
    KeyBinding shiftAltF1 = input_CommandTable[401];
    shiftAltF1.flags |= INPUT_FLAG_ALT;
    // 16 is the virtual key of Shift. A modifier key is named after the Ctrl and Alt flags and
    // before the key itself.
    shiftAltF1.modKey = 16;
    KeyBinding wheelOnly = input_CommandTable[271];
    KeyBinding comma = input_CommandTable[140];
    comma.key = 188;
    comma.mouse = 0;
    // Rows are held by reference, so the copies above must outlive the table. The same rows are
    // read twice, and the pass without texts has to come before the table is loaded.
    struct Case {
        const KeyBinding& row;
        const char* plain;  // without a key-help table
        const char* withTable;
    } cases[] = {
        {q, "XXCtrl - Q XXor XXmouse 1", "Ctrl - Q or Mouse 1"},
        {input_CommandTable[93], "[ *", "[ *"},  // "Cycle Weapon Prev"
        {input_CommandTable[191], "]", "]"},
        {input_CommandTable[1], "XX`", "`"},
        {shiftAltF1, "XXAlt - XXShift - XXF1", "Alt - Shift - F1"},
        {wheelOnly, "XXMouse Whl Up", "Mouse Wheel Up"},
        {input_CommandTable[170], "XX\\ XXor XXmouse 2", "\\ or Mouse 2"},
        {comma, "KEY 188", "Key 188"},
        {input_CommandTable[155], "", ""},  // a look row has neither key nor button
    };
    for (const Case& c : cases) EXPECT_EQ(formatRow(c.row), c.plain) << c.row.consoleName;
    loadKeyHelp();
    for (const Case& c : cases) EXPECT_EQ(formatRow(c.row), c.withTable) << c.row.consoleName;
}

TEST_F(KeyTexts, StoredBindingsReadAsTheControlsScreenShowsThem) {
    StoredBinding s = {};
    s.key = 'Q';
    // The reverse mark goes on both halves of the binding, but Ctrl is written with the key alone.
    s.flags = INPUT_FLAG_CTRL | INPUT_FLAG_REVERSE;
    s.mouse = INPUT_MOUSE_LEFT;
    EXPECT_EQ(formatKey(s), "XXCtrl - Q *");
    EXPECT_EQ(formatMouse(s), "XXmouse 1 *");
    s.key = 0;  // without a key only the reverse mark is left
    // Ctrl is still set here, yet it is left out together with the key it would modify.
    EXPECT_EQ(formatKey(s), " *");
    s.flags = INPUT_FLAG_ALT;
    s.key = 192;
    s.modKey = 16;
    s.mouse = INPUT_MOUSE_WHEEL_DOWN;
    EXPECT_EQ(formatKey(s), "XXAlt - XXShift - XX`");
    EXPECT_EQ(formatMouse(s), "XXMouse Whl Dn");
    s.mouse = INPUT_MOUSE_LEFT | INPUT_MOUSE_RIGHT;  // not one input: no name
    EXPECT_EQ(formatMouse(s), "");
    loadKeyHelp();
    // Back to a single button, since the two together had no name; the middle one reads as number
    // 3.
    s.mouse = INPUT_MOUSE_MIDDLE;
    EXPECT_EQ(formatKey(s), "Alt - Shift - `");
    EXPECT_EQ(formatMouse(s), "Mouse 3");
    // A short buffer holds what fits.
    char small[8];
    controls_FormatKey(&s, small, sizeof small);
    // Eight bytes take 7 characters and the terminator, so "Alt - Shift - `" is cut after its S.
    EXPECT_STREQ(small, "Alt - S");
}

}  // namespace
