// Stored bindings: the default set from the command table and from "def_keys.bin" (the
// demo content's among them), bindings applied to the command table, and what a hostile
// file cannot do to the table.
#include "shell/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/input.h"
#include "shell/profile.h"
#include "tests/shell/tables_fixture.h"

namespace {

using StoredBindings = ShellTables;

bool sameBinding(const StoredBinding& a, const StoredBinding& b) {
    return a.id == b.id && a.row == b.row && a.flags == b.flags && a.category == b.category && a.key == b.key &&
           a.modKey == b.modKey && a.mouse == b.mouse && a.modMouse == b.modMouse && a.joy == b.joy &&
           a.modJoy == b.modJoy && !strcmp(a.consoleName, b.consoleName);
}

std::vector<StoredBinding> defaultSet() {
    return {controls_DefaultKeys, controls_DefaultKeys + controls_DefaultKeyCount};
}

void expectSameSet(const std::vector<StoredBinding>& want) {
    ASSERT_EQ(controls_DefaultKeyCount, want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(sameBinding(controls_DefaultKeys[i], want[i])) << i;
}

// A def_keys source of one profile with these binding lines.
std::string keysSource(const std::string& lines, const std::string& count = "") {
    return "magic = \"FPBC\"\nversion = \"0024\"\ntrailer = \"fsasyaOF\"\n[Profile 0]\n" +
           (count.empty() ? "" : "binding_count = " + count + "\n") + lines;
}

TEST_F(StoredBindings, TheTableGivesEveryUserBindableRowInRowOrder) {
    controls_BuildDefaultKeys();
    std::vector<StoredBinding> set = defaultSet();
    ASSERT_EQ(set.size(), 66u);
    i32 last = -1;
    for (const StoredBinding& s : set) {
        ASSERT_GT(s.row, last);
        last = s.row;
        const KeyBinding& r = input_CommandTable[s.row];
        EXPECT_TRUE(r.flags & INPUT_FLAG_BINDABLE);
        EXPECT_EQ(s.id, r.id);
        EXPECT_EQ(s.flags, r.flags);
        EXPECT_EQ(s.category, r.category);
        EXPECT_EQ(s.key, r.key);
        EXPECT_EQ(s.mouse, r.mouse);
        EXPECT_EQ(s.joy, r.joy);
        EXPECT_STREQ(s.consoleName, r.consoleName);
    }
    EXPECT_EQ(set.front().row, 1);  // "commandx"
    EXPECT_EQ(set[15].row, 93);     // "cycleweaponP", off its command's row
    EXPECT_EQ(set.back().row, 415);
    // Escape, the hud colour and the placeholders are fixed.
    for (const StoredBinding& s : set) EXPECT_TRUE(s.row != 21 && s.row != 11 && s.row != 55) << s.row;
}

TEST_F(StoredBindings, TheDemoContentsFileGivesTheTablesSet) {
    controls_BuildDefaultKeys();
    std::vector<StoredBinding> fromTable = defaultSet();
    ASSERT_TRUE(test_BuildDemoContent(work.dir.path));
    EXPECT_EQ(controls_LoadDefaultKeys(), 1);
    expectSameSet(fromTable);
    // What the tool prints from the table is the demo content's source.
    std::string printed, source = test_ReadFile(std::string(GUNSHIP_SOURCE_DIR) + "/content/keys/def_keys.txt");
    ASSERT_EQ(test_RunDataTool("profile defaults", &printed), 0) << printed;
    EXPECT_EQ(printed, source);
}

TEST_F(StoredBindings, AMissingOrShortFileGivesTheTablesSet) {
    controls_BuildDefaultKeys();
    std::vector<StoredBinding> fromTable = defaultSet();
    buildProfileFile(keysSource("binding 0 = row 401 id 401 flags 0x801 key F6\n", "1"), "def_keys.bin");
    ASSERT_EQ(controls_LoadDefaultKeys(), 1);
    ASSERT_EQ(controls_DefaultKeyCount, 1u);
    EXPECT_EQ(controls_DefaultKeys[0].key, 117);

    std::string bytes = test_ReadFile(work.dir.file("def_keys.bin"));
    for (size_t size : {size_t(0), size_t(8), bytes.size() - 17}) {  // no trailer and a record cut short
        SCOPED_TRACE(size);
        ASSERT_TRUE(test_WriteFile(work.dir.file("def_keys.bin"), bytes.substr(0, size)));
        EXPECT_EQ(controls_LoadDefaultKeys(), 0);
        expectSameSet(fromTable);
    }
    ASSERT_TRUE(test_WriteFile(work.dir.file("def_keys.bin"), bytes.substr(0, bytes.size() - 8)));
    EXPECT_EQ(controls_LoadDefaultKeys(), 1);  // the header and the record are all it needs
    ASSERT_EQ(std::remove(work.dir.file("def_keys.bin").c_str()), 0);
    EXPECT_EQ(controls_LoadDefaultKeys(), 0);
    expectSameSet(fromTable);
}

TEST_F(StoredBindings, CountsAndInputsFromOutsideReadInsideTheirTables) {
    struct Case {
        const char* count;
        u32 read;
    } cases[] = {{"180", 175}, {"175", 175}, {"176", 175}, {"-1", 0}, {"0", 0}, {"2147483647", 175}, {"3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        buildProfileFile(keysSource("binding 174 = row 401 id 401\n", c.count), "def_keys.bin");
        ASSERT_EQ(controls_LoadDefaultKeys(), 1);
        EXPECT_EQ(controls_DefaultKeyCount, c.read);
    }
    // A console name that fills its field, keys past the key table, buttons past the
    // joystick's.
    buildProfileFile(keysSource("binding 0 = row 401 id 401 key #255 modkey #4660 joy 145 modjoy 200 name "
                                "\"0123456789012345678901234567890123\"\n"
                                "binding 1 = row 402 id 402 key #254 joy 144 modjoy 129\n",
                                "2"),
                     "def_keys.bin");
    ASSERT_EQ(controls_LoadDefaultKeys(), 1);
    const StoredBinding& a = controls_DefaultKeys[0];
    EXPECT_EQ(a.key | a.modKey | a.joy | a.modJoy, 0);
    EXPECT_STREQ(a.consoleName, "012345678901234567890123456789012");  // 33 characters
    const StoredBinding& b = controls_DefaultKeys[1];
    EXPECT_EQ(b.key, 254);
    EXPECT_EQ(b.joy, 144);
    EXPECT_EQ(b.modJoy, 129);
}

TEST_F(StoredBindings, AppliedBindingsRebindOnlyTheirOwnUserBindableRows) {
    profile_SetDefaults(&profile_List[0]);
    profile_Current = &profile_List[0];
    PlayerProfile& p = profile_List[0];
    const u32 n = static_cast<u32>(p.bindingCount);
    // The player's own choices for two rows ...
    StoredBinding& fire = p.bindings[20];
    ASSERT_EQ(fire.row, 140);
    fire.key = 'F';
    fire.mouse = INPUT_MOUSE_MIDDLE;
    fire.joy = 0;
    fire.modKey = 16;
    fire.modMouse = INPUT_MOUSE_RIGHT;
    fire.modJoy = 3;
    fire.flags |= INPUT_FLAG_CTRL;
    // ... and stored bindings that must not reach the table.
    auto add = [&](i32 row, i16 id, u16 key) {
        StoredBinding& s = p.bindings[p.bindingCount++];
        s = {};
        s.row = row;
        s.id = id;
        s.key = key;
        s.flags = INPUT_FLAG_BINDABLE;
    };
    add(600, 140, 'M');  // past the table
    add(-1, 140, 'M');
    add(140, 141, 'M');  // the row holds another command
    add(21, 21, 'M');    // Escape is fixed
    add(0, 0, 'M');      // the empty row 0
    std::vector<KeyBinding> before(input_CommandTable, input_CommandTable + INPUT_COMMAND_ROWS);

    controls_ApplyProfileBindings();
    const KeyBinding& r = input_CommandTable[140];
    EXPECT_EQ(r.key, 'F');
    EXPECT_EQ(r.mouse, INPUT_MOUSE_MIDDLE);
    EXPECT_EQ(r.joy, 0);
    EXPECT_EQ(r.modKey, 16);
    EXPECT_EQ(r.modMouse, INPUT_MOUSE_RIGHT);
    EXPECT_EQ(r.modJoy, 3);
    EXPECT_EQ(r.flags, 0x801u | INPUT_FLAG_CTRL);
    EXPECT_STREQ(r.consoleName, "attack_1");  // names and ids stay the table's
    for (u32 i = 0; i < INPUT_COMMAND_ROWS; ++i) {
        if (i == 140) continue;
        EXPECT_EQ(input_CommandTable[i].key, before[i].key) << i;
        EXPECT_EQ(input_CommandTable[i].flags, before[i].flags) << i;
    }
    EXPECT_EQ(static_cast<u32>(p.bindingCount), n + 5);

    // A count past the profile's room reads as its room.
    p.bindingCount = 100000;
    controls_ApplyProfileBindings();
    EXPECT_EQ(input_CommandTable[140].key, 'F');
}

TEST_F(StoredBindings, ASourceWithRowSixHundredBuildsAFileTheGameReadsWithoutIt) {
    buildProfileFile(keysSource("binding 0 = row 600 id 140 flags 0x801 key M\n"
                                "binding 1 = row 401 id 401 flags 0x801 key F6\n",
                                "2"),
                     "def_keys.bin");
    ASSERT_EQ(controls_LoadDefaultKeys(), 1);
    ASSERT_EQ(controls_DefaultKeyCount, 2u);
    EXPECT_EQ(controls_DefaultKeys[0].row, 600);
    EXPECT_EQ(controls_BindingRow(&controls_DefaultKeys[0]), nullptr);
    EXPECT_EQ(controls_BindingRow(&controls_DefaultKeys[1]), &input_CommandTable[401]);
    profile_SetDefaults(&profile_List[1]);
    profile_Current = &profile_List[1];
    controls_ApplyProfileBindings();
    EXPECT_EQ(input_CommandTable[401].key, 117);  // F6
    EXPECT_EQ(input_CommandTable[140].key, 13);   // still Enter
}

}  // namespace
