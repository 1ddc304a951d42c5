// The command table: where the start-up sort puts every declared row, the per-mission
// lists under the control options, and the held-input test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/joy.h"
#include "core/key.h"
#include "shell/input.h"
#include "tests/shell/tables_fixture.h"

namespace {

using CommandTable = ShellTables;

const KeyBinding& row(u32 i) { return input_CommandTable[i]; }

std::vector<u16> rowsOf(const InputRowList& list) { return {list.rows, list.rows + list.count}; }

bool sameRow(const KeyBinding& a, const KeyBinding& b) {
    return a.id == b.id && a.flags == b.flags && a.category == b.category && a.key == b.key && a.mouse == b.mouse &&
           a.joy == b.joy && a.modKey == b.modKey && a.modMouse == b.modMouse && a.modJoy == b.modJoy &&
           !strcmp(a.displayName, b.displayName) && !strcmp(a.consoleName, b.consoleName);
}

TEST_F(CommandTable, TheSortPutsEachCommandAtItsOwnRowAndElevenRowsElsewhere) {
    // Rows named by their console name and their key, as the declared table holds them.
    struct Case {
        u32 index;
        i16 id;
        const char* consoleName;
        u16 key;
    } cases[] = {
        {21, 21, "escape", 27},           {34, 34, "pause", 19},
        {140, 140, "attack_1", 13},       {191, 191, "cycleweaponN", 221},
        {93, 191, "cycleweaponP", 219},   {42, 171, "breaklock", 20},
        {46, 251, "Gear_up_down", 'G'},   {52, 255, "set_altmed", 'X'},
        {60, 260, "pitch_downAlt", 38},   {65, 253, "bayDoors", 'B'},
        {71, 259, "Pitch_up", 'S'},       {72, 262, "Strafe_right", 'D'},
        {81, 256, "set_althigh", 33},     {82, 254, "set_altlow", 45},
        {96, 261, "Strafe_left", 37},     {171, 171, "breaklock", 8},
        {251, 251, "Gear_up_down", '9'},  {0, 0, "null", 0},
        {415, 415, "CameraZoomOut", 105}, {258, 258, "inc_collective_", 16},
        {271, 271, "inc_collective_", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(row(c.index).id, c.id);
        EXPECT_STREQ(row(c.index).consoleName, c.consoleName);
        EXPECT_EQ(row(c.index).key, c.key);
    }

    // Every declared row is somewhere, once; only those eleven sit off their id.
    input_RestoreCommandTable();
    std::vector<KeyBinding> declared(input_CommandTable, input_CommandTable + INPUT_DECLARED_ROWS);
    input_SortBindings();
    const std::set<u32> offIndex = {42, 46, 52, 60, 65, 71, 72, 81, 82, 93, 96};
    u32 found = 0;
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
        if (row(i).id == 0 && i != 0) {
            EXPECT_EQ(row(i).consoleName[0], 0) << i;  // an empty row
            continue;
        }
        ++found;
        EXPECT_EQ(row(i).id != static_cast<i16>(i), offIndex.count(i) == 1) << i << " " << row(i).consoleName;
        bool same = false;
        for (const KeyBinding& d : declared) same = same || sameRow(d, row(i));
        EXPECT_TRUE(same) << "row " << i << " is not a declared row";
    }
    EXPECT_EQ(found, INPUT_DECLARED_ROWS);

    // Sorting the sorted table changes nothing.
    std::vector<KeyBinding> once(input_CommandTable, input_CommandTable + INPUT_COMMAND_ROWS);
    input_SortBindings();
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) EXPECT_TRUE(sameRow(once[i], row(i))) << i;
}

TEST_F(CommandTable, DeclaredRowsKeepTheirFlagsNamesAndInputs) {
    struct Case {
        u32 index;
        u32 flags;
        u8 category;
        u16 mouse;
        u8 joy;
        const char* displayName;
    } cases[] = {
        {155, 0x200C25, 10, 0, 0, "!Look Pitch"},
        {140, 0x801, 2, INPUT_MOUSE_LEFT, 1, "!Fire Weapon"},
        {170, 0xC01, 2, INPUT_MOUSE_RIGHT, 2, "!Target Lock"},
        {271, 0x805, 0, INPUT_MOUSE_WHEEL_UP, 0, "!Inc collective"},
        {272, 0x805, 0, INPUT_MOUSE_WHEEL_DOWN, 0, "!Dec collective"},
        {263, 0xC05, 10, 0, 131, "!Turn Left"},
        {55, 0x1, 0, 0, 0, "!Null"},
        {1, 0x800, 1, 0, 0, "!Command Promptx"},
        {173, 0x800, 2, 0, 0, "!Target Friendlies On/Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(row(c.index).flags, c.flags);
        EXPECT_EQ(row(c.index).category, c.category);
        EXPECT_EQ(row(c.index).mouse, c.mouse);
        EXPECT_EQ(row(c.index).joy, c.joy);
        EXPECT_STREQ(row(c.index).displayName, c.displayName);
        EXPECT_EQ(row(c.index).modKey | row(c.index).modMouse | row(c.index).modJoy, 0);
    }
    EXPECT_EQ(row(1).key, 192);  // the grave accent's virtual key
    EXPECT_EQ(row(55).consoleName[0], 0);
}

TEST_F(CommandTable, TheListsFollowTheOptionsAndPutModifiedRowsFirst) {
    input_BuildBindingLists(1, 1, 1);
    EXPECT_EQ(EnabledAxisMask, 0xFF000u);
    // Continuous rows in row order: the collective pair, the movement keys, the camera.
    std::vector<u16> continuous = rowsOf(ContinuousList);
    for (u16 r : continuous) EXPECT_TRUE(row(r).flags & INPUT_FLAG_CONTINUOUS) << r;
    EXPECT_EQ(continuous.size(), 29u);
    EXPECT_TRUE(std::is_sorted(continuous.begin(), continuous.end()));
    EXPECT_EQ(continuous.front(), 60);
    EXPECT_EQ(continuous.back(), 415);
    // The mouse list: the two look rows and every row with a mouse input.
    EXPECT_EQ(rowsOf(MouseList), (std::vector<u16>{140, 155, 166, 170, 271, 272}));
    // The joystick list: buttons and the axes, hats included.
    std::vector<u16> joystick = rowsOf(JoystickList);
    EXPECT_EQ(joystick, (std::vector<u16>{34, 140, 170, 191, 257, 258, 263, 264, 265, 267, 268, 269, 270}));

    struct Case {
        u32 throttle, rudder, hat;
        u32 mask;
        std::vector<u16> joystick;
    } cases[] = {
        {0, 1, 1, 0xFB000, {34, 140, 170, 191, 257, 258, 263, 264, 265, 267, 269, 270}},
        {1, 0, 1, 0xF7000, {34, 140, 170, 191, 257, 258, 263, 264, 265, 268, 269, 270}},
        {1, 1, 0, 0xFF000, {34, 140, 170, 191, 265, 267, 268, 269, 270}},
        {0, 0, 0, 0xF3000, {34, 140, 170, 191, 265, 269, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttle << c.rudder << c.hat);
        input_BuildBindingLists(c.throttle, c.rudder, c.hat);
        EXPECT_EQ(EnabledAxisMask, c.mask);
        EXPECT_EQ(rowsOf(JoystickList), c.joystick);
    }

    // The collective row (axis 2) stays in the list without the throttle when it has a
    // button; rows with modifiers go first in each list.
    input_CommandTable[268].joy = 7;
    input_CommandTable[263].modKey = 16;  // Shift + Q: continuous and joystick
    input_CommandTable[170].modMouse = INPUT_MOUSE_LEFT;
    input_CommandTable[191].modJoy = 4;
    input_BuildBindingLists(0, 1, 1);
    EXPECT_EQ(rowsOf(JoystickList), (std::vector<u16>{191, 263, 34, 140, 170, 257, 258, 264, 265, 267, 268, 269, 270}));
    EXPECT_EQ(rowsOf(MouseList), (std::vector<u16>{170, 140, 155, 166, 271, 272}));
    EXPECT_EQ(ContinuousList.rows[0], 263);
    EXPECT_EQ(rowsOf(ContinuousList).size(), 29u);
    // Empty rows (id 0) are never listed, whatever their inputs.
    input_CommandTable[0].mouse = INPUT_MOUSE_LEFT;
    input_CommandTable[0].flags = INPUT_FLAG_CONTINUOUS;
    input_BuildBindingLists(1, 1, 1);
    for (const InputRowList* l : {&ContinuousList, &MouseList, &JoystickList})
        for (u16 r : rowsOf(*l)) EXPECT_NE(r, 0);
}

TEST_F(CommandTable, ACommandKeyIsDownByItsKeyMouseButtonOrJoystickButton) {
    key_ResetAll();
    memset(&joy_Input, 0, sizeof joy_Input);
    MouseState.buttons = 0;
    EXPECT_EQ(input_IsCommandKeyDown(140), 0u);
    KeyDownTable[13] = 1;  // Enter
    EXPECT_EQ(input_IsCommandKeyDown(140), 1u);
    KeyDownTable[13] = 0;
    MouseState.buttons = INPUT_MOUSE_LEFT;
    EXPECT_EQ(input_IsCommandKeyDown(140), 1u);
    EXPECT_EQ(input_IsCommandKeyDown(170), 0u);  // the right button's row
    MouseState.buttons = 0;
    joy_Input.down[0] = 1u << 0;  // virtual button 1
    EXPECT_EQ(input_IsCommandKeyDown(140), 1u);
    joy_Input.down[0] = 0;
    joy_Input.down[4] = 1u << (130 - 1 - 128);  // the first hat's "down": button 130
    EXPECT_EQ(input_IsCommandKeyDown(257), 1u);
    EXPECT_EQ(input_IsCommandKeyDown(258), 0u);
    EXPECT_EQ(input_IsCommandKeyDown(INPUT_COMMAND_ROWS), 0u);
    memset(&joy_Input, 0, sizeof joy_Input);
}

}  // namespace
