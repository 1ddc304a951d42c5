// The weapon table: weapon.def's keywords and their reports, the default actions, rows
// redefined and the table's limits, weapons left open, the check image and its CRC (the
// same in two processes), the pick-up items from 4400, crosshairs, and the demo weapons
// as a mission start reads them from ravero.pff.
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tests/units/units_fixture.h"
#include "units/kstn.h"

namespace {

// Loads weapon.def text into the weapon table and checks the rows, the reports in the error log,
// the actions and the pick-up items that come out of it. The tests build their text from small
// blocks, read it with loadWeapons and then look the rows up by name or index. Weapon table, item
// table, action table and error log are shared global state, so the fixture rebuilds the items and
// resets the weapons before a test starts. The order matters: resetting the weapon table already
// claims a pick-up item for row 0, so the item table has to exist first. Later tests compare
// record CRCs with those of the content tool run as a separate process.
class WeaponTest : public UnitsTest {
protected:
    // The base fixture comes first, then the items, then the weapons. weapon_ResetTable gives row
    // 0 its own pick-up item, so run before freshItems it would claim an item in a table that is
    // about to be freed.
    void SetUp() override {
        UnitsTest::SetUp();
        freshItems("");
        weapon_ResetTable();
    }
    // The item table anew: the dummy first definition, then the text's; a fresh run.
    static void freshItems(const std::string& more) {
        // The definitions are replaced as a whole, so type ids claimed by an earlier weapon reset
        // are free again. A definition's id is its type id plus 100000: "id 104400" occupies type
        // id 4400.
        itemdef_FreeTable();
        itemdef_InitTable();
        std::string items = "begin dummy\n id 100000\nend\n" + more;
        // The buffer ends in a zero byte that is not counted in the length passed on, hence size()
        // - 1 below.
        items.push_back('\0');
        // A fatal assertion only leaves this helper, not the test that called it. Tests that pass
        // their own items therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0), 0);
        weapon_ResetRun();
    }
    // The weapon.def reports that are not the default actions' notes.
    static std::string problems() {
        // Generated default actions are logged for nearly any short weapon block, so those notes
        // are dropped here. An empty result then means that the keywords themselves were read
        // without complaint.
        std::istringstream in(errorLog());
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.find("weapon.def") != std::string::npos && line.find("default action") == std::string::npos &&
                line.find("default fcn") == std::string::npos)
                out += line + "\n";
        return out;
    }
    // The closing "end" is appended directly, so the lines passed in must finish with a newline of
    // their own or the last keyword would run into it.
    static std::string block(const std::string& name, const std::string& lines) {
        return "weapon " + name + "\n" + lines + "end\n";
    }
    // The CRC lines of a `weapon dump`: row number to value.
    static std::map<int, std::string> crcLines(const std::string& dump) {
        std::map<int, std::string> out;
        std::istringstream in(dump);
        // A crc line belongs to the latest row line above it; one that came before any row would
        // be filed under -1.
        int row = -1;
        for (std::string line; std::getline(in, line);) {
            // stoi stops at the first character that is no digit, so "row 6 WPN_M16" gives 6 and
            // the name after it does no harm.
            if (line.rfind("row ", 0) == 0) row = std::stoi(line.substr(4));
            if (line.rfind("  crc ", 0) == 0) out[row] = line.substr(6);
        }
        return out;
    }
};

// Each case is a one-weapon file, a field to read back and the report expected. Angles are stored
// as whole degrees times 11930464, which is 2^32 / 360 cut to an integer: 10 degrees is 119304640
// and 90 degrees is 1073741760. 200 degrees gives 2386092800, which is past the signed range and
// reads as that minus 2^32, -1908874496.
TEST_F(WeaponTest, KeywordsFillTheRowOrReport) {
    struct Case {
        const char* lines;
        // A function rather than a member pointer, so one case can fold several fields into one
        // number. Bobble 4 and attach point 2 make 4 * 10 + 2 = 42; yaw limits of +x and -x make
        // 2x - x = x, which fails if either sign or size is wrong.
        std::function<i64(const WeaponDef&)> field;
        // 64 bits wide because the position angles are unsigned: -90 degrees is expected as 2^32 -
        // 1073741760, which a 32-bit signed value could not hold.
        i64 expected;
        const char* report;  // logged, or null for a clean read
    } cases[] = {
        {" category 7\n", [](const WeaponDef& w) { return w.category; }, 7, nullptr},
        {" category 10\n", [](const WeaponDef& w) { return w.category; }, 0,
         "weapon.def: W in item category with param 10: category out of range, reset to zero"},
        {" rank -1\n", [](const WeaponDef& w) { return w.rank; }, 0,
         "weapon.def: W in item rank with param -1: rank out of range, reset to zero"},
        {" clipsize 30\n", [](const WeaponDef& w) { return w.clipsize; }, 30, nullptr},
        {" startrounds -1\n", [](const WeaponDef& w) { return w.startrounds; }, -1, nullptr},
        {" recoil_bobble 4\n attachpt 2\n", [](const WeaponDef& w) { return w.recoilBobble * 10 + w.attachpt; }, 42,
         nullptr},
        {" round_type 3\n", [](const WeaponDef& w) { return w.roundType; }, 3, nullptr},
        {" round_type BOGUS\n", [](const WeaponDef& w) { return w.roundType; }, -1,
         "weapon.def: W in item round_type with param BOGUS: unknown round"},
        {" flags Burst\n flags auto\n", [](const WeaponDef& w) { return w.flags; }, 0x1200, nullptr},
        {" flags Underwater\n flags SLaunched\n", [](const WeaponDef& w) { return w.flags; }, 0x30, nullptr},
        {" flags Sticky\n", [](const WeaponDef& w) { return w.flags; }, 0,
         "weapon.def: W in item flag with param Sticky: unrecognized flag"},
        {" targetpitchmin 10\n", [](const WeaponDef& w) { return w.targetPitchMin; }, -119304640, nullptr},
        {" targetpitchmax 10\n", [](const WeaponDef& w) { return w.targetPitchMax; }, 119304640, nullptr},
        {" targetyawrange 30\n", [](const WeaponDef& w) { return i64(w.targetYawMax) * 2 + w.targetYawMin; },
         357913920, nullptr},
        // 200 degrees wraps as 32-bit arithmetic does.
        {" targetpitchmax 200\n", [](const WeaponDef& w) { return w.targetPitchMax; }, -1908874496, nullptr},
        {" pos 1 2 3 90 0 0\n",
         [](const WeaponDef& w) { return i64(w.pos[0]) * 100 + w.pos[1] * 10 + w.pos[2] + i64(w.posAngles[0]) * 1000; },
         123 + 1073741760ll * 1000, nullptr},
        {" pos 0 0 0 -90 0 0\n", [](const WeaponDef& w) { return w.posAngles[0]; }, 0x100000000ll - 1073741760,
         nullptr},
        {" pos 1 2 3 90 0\n", [](const WeaponDef& w) { return w.pos[0]; }, 0,
         "weapon.def: W in item pos: too few params"},
        {" action explode\n", [](const WeaponDef& w) { return w.actions[1] != nullptr; }, 1,
         "weapon.def: W with param explode: invalid action"},
        {" gfx3 nomodel\n", [](const WeaponDef& w) { return w.gfx3 != nullptr; }, 0,
         "weapon.def: W in item gfx3 with param nomodel: load failed"},
        {" crosshair none.tga\n", [](const WeaponDef& w) { return w.crosshair != nullptr; }, 0,
         "weapon.def: W in item crosshair with param none.tga: could not find file"},
        {" whatever 12\n", [](const WeaponDef& w) { return w.category; }, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The table and the log are both cleared for each case. Otherwise a value or a report left
        // by an earlier case could satisfy the checks of this one.
        weapon_ResetTable();
        util_ResetErrorLog(1);
        // Even the cases with a bad parameter expect 0: a bad value is reported and replaced by a
        // default, and the read goes on.
        EXPECT_EQ(loadWeapons(block("W", c.lines)), 0) << c.lines;
        const WeaponDef* w = weapon_FindDefByName("W");
        ASSERT_NE(w, nullptr) << c.lines;
        EXPECT_EQ(c.field(*w), c.expected) << c.lines;
        if (c.report) EXPECT_TRUE(logged(c.report)) << c.lines << errorLog();
        else EXPECT_EQ(problems(), "") << c.lines;
    }
}

TEST_F(WeaponTest, AWeaponWithoutActionsGetsTheStandardOnes) {
    ASSERT_EQ(loadWeapons(block("PLAIN", " category 1\n")), 0);
    const WeaponDef* w = weapon_GetDef(1);
    ASSERT_NE(w, nullptr);
    // The order is that of the action indexes, 0 for idle to 6 for switchfrom, since the loop
    // compares by position.
    const ActionFn expected[WEAPON_ACTIONS] = {wpn_std_idle,  wpn_std_fire,     wpn_std_recoil,    wpn_std_reload,
                                               wpn_std_empty, wpn_std_switchto, wpn_std_switchfrom};
    for (i32 i = 0; i < WEAPON_ACTIONS; ++i) {
        ASSERT_NE(w->actions[i], nullptr) << i;
        // Action names are the weapon's name, an underscore and the state's name, so the actions
        // of different weapons stay apart in the shared action table.
        EXPECT_EQ(std::string(w->actions[i]->name), std::string("PLAIN_") + weapon_ActionName(i));
        EXPECT_EQ(w->actions[i]->function, expected[i]) << i;
        EXPECT_TRUE(logged(std::string("weapon.def: PLAIN in item PLAIN_") + weapon_ActionName(i) +
                           ": generating default action"));
    }
    // Row 0, "null", has its defaults from the mission start's reset.
    EXPECT_EQ(weapon_Table[0].actions[6]->function, wpn_std_switchfrom);
    EXPECT_STREQ(weapon_Table[0].actions[6]->name, "null_switchfrom");
}

TEST_F(WeaponTest, ActionBlocksKeepTheirFunctionAndDelay) {
    // fire is given the reload function on purpose: if the loader put the standard function in
    // regardless, the check on actions[1] would show it.
    ASSERT_EQ(loadWeapons(block("GUN", " action fire\n  delay 7\n  function wpn_std_reload\n end\n"
                                       " action recoil\n  function null\n  anim kick\n end\n")),
              0);
    // The weapon was defined as "GUN"; finding it as "gun" shows that the lookup ignores case.
    const WeaponDef* w = weapon_FindDefByName("gun");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->actions[1]->name, "GUN_fire");
    EXPECT_EQ(w->actions[1]->delay, 7);
    EXPECT_EQ(w->actions[1]->function, wpn_std_reload);
    // "null" is the action table's run function: the state's own takes its place.
    EXPECT_EQ(w->actions[2]->function, wpn_std_recoil);
    EXPECT_TRUE(logged("weapon.def: GUN in item GUN_recoil: assigning default fcn"));
    // An animation without a calibration file cannot be loaded.
    EXPECT_TRUE(logged("weapon.def: GUN in item GUN_recoil with param kick: Error, need to define a calibration bad"));
    // A failed animation leaves the number at -1, while the action itself stays usable with its
    // default function.
    EXPECT_EQ(w->actions[2]->animNumber, -1);
}

TEST_F(WeaponTest, AnimcalGivesTheWeaponAControllerWithItsActionsAnimations) {
    for (const char* n : {"walk8", "once4"}) ASSERT_NO_FATAL_FAILURE(bones(n));
    ASSERT_NO_FATAL_FAILURE(startMaps());
    // animcal stands before the action block because an action's animation is refused while the
    // weapon has no calibration, as the test above shows.
    ASSERT_EQ(loadWeapons(block("RIFLE", " animcal walk8\n action fire\n  anim once4\n end\n")), 0);
    const WeaponDef* w = weapon_FindDefByName("RIFLE");
    ASSERT_NE(w->anim, nullptr);
    // Slot 0 holds the calibration, so an action's animation sits at its index plus one. The
    // file's name gains the ".bad" extension that weapon.def leaves out.
    EXPECT_STREQ(animmap_GetSlot(w->anim, 0)->name, "walk8.bad");
    // fire is action 1: its animation plays from slot 2.
    EXPECT_EQ(w->actions[1]->animNumber, 2);
    EXPECT_STREQ(animmap_GetSlot(w->anim, 2)->name, "once4.bad");
    EXPECT_TRUE(logged("weapon.def: RIFLE in item RIFLE_fire with param once4: loaded anim for action"));
}

TEST_F(WeaponTest, AWeaponDefinedAgainKeepsItsRow) {
    // Three blocks give two rows. "a" matches "A" without regard to case and overwrites row 1,
    // name included, so indexes already handed out for B stay valid and row 3 is never used.
    ASSERT_EQ(loadWeapons(block("A", " category 1\n") + block("B", " category 2\n") + block("a", " category 3\n")), 0);
    EXPECT_EQ(weapon_FindIndexByName("A"), 1);
    EXPECT_EQ(weapon_FindIndexByName("B"), 2);
    EXPECT_EQ(weapon_GetDef(1)->category, 3);
    EXPECT_STREQ(weapon_GetDef(1)->name, "a");
    EXPECT_EQ(weapon_GetDef(3), nullptr);
}

TEST_F(WeaponTest, TheTableHoldsTwentyFourWeapons) {
    std::string text;
    // Row 0 is taken by "null", so the weapons get rows 1 to 24. The 25th is refused and, unlike a
    // bad keyword, makes the load return 1; the 24 before it stay defined.
    for (int i = 1; i <= 25; ++i) text += block("W" + std::to_string(i), "");
    EXPECT_EQ(loadWeapons(text), 1);
    EXPECT_TRUE(logged("weapon.def: W25: need more space in table")) << errorLog();
    EXPECT_NE(weapon_GetDef(24), nullptr);
    char names[WEAPON_ROWS][WEAPON_NAME];
    // The list leaves out row 0, so names[0] is row 1 and names[23] is row 24.
    EXPECT_EQ(weapon_ListNames(names), 24);
    EXPECT_STREQ(names[23], "W24");
}

TEST_F(WeaponTest, AnOpenWeaponIsReportedAndFinished) {
    // A second weapon while one is open stops the read.
    EXPECT_EQ(loadWeapons("weapon A\n category 1\nweapon B\nend\n"), 1);
    EXPECT_TRUE(logged("weapon.def: A: weapon didn't have an end"));
    // Stopped inside an action block, the read leaves no block open for the next file.
    EXPECT_EQ(loadWeapons("weapon C\n action fire\n  delay 2\nweapon D\nend\n"), 1);
    EXPECT_EQ(action_IsBlockOpen(), nullptr);
    weapon_ResetRun();
    weapon_ResetTable();
    // At the end of the file the open weapon, inside an action block too, is finished.
    util_ResetErrorLog(1);
    // Running out of text with a weapon open is reported but still returns 0, whereas a second
    // "weapon" line in the same place returns 1.
    EXPECT_EQ(loadWeapons("weapon LAST\n category 4\n action fire\n  delay 3\n"), 0);
    EXPECT_TRUE(logged("weapon.def: LAST: weapon didn't have an end")) << errorLog();
    const WeaponDef* w = weapon_FindDefByName("LAST");
    ASSERT_NE(w, nullptr);
    // Finishing the weapon also fills the states the file never mentioned, and the half-read fire
    // block keeps its delay of 3.
    for (ActionSlot* a : w->actions) ASSERT_NE(a, nullptr);
    EXPECT_EQ(w->actions[1]->delay, 3);
    EXPECT_EQ(w->actions[1]->function, wpn_std_fire);
    EXPECT_EQ(action_IsBlockOpen(), nullptr);
    EXPECT_NE(w->itemTypeId, 0);
    // An end with nothing open is reported.
    EXPECT_EQ(loadWeapons("end\n"), 0);
    EXPECT_TRUE(logged("weapon.def: unknown: missing end with weapon \"name\""));
}

TEST_F(WeaponTest, NamesAreCutToTheirField) {
    const std::string longName(40, 'N');
    ASSERT_EQ(loadWeapons(block(longName, "")), 0);
    const WeaponDef* w = weapon_GetDef(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->name), std::string(31, 'N'));
    // The name is cut when stored but not when looked up, so 40 letters do not match the 31 that
    // were kept.
    EXPECT_EQ(weapon_FindDefByName(longName.c_str()), nullptr);
    // Its actions and pick-up item carry the cut name.
    EXPECT_EQ(std::string(w->actions[0]->name), std::string(31, 'N') + "_idle");
    const ItemDef* item = itemdef_Get(itemdef_FindByTypeId(w->itemTypeId));
    ASSERT_NE(item, nullptr);
    // The usual "-pwrup" ending is missing here: the 31 letters already fill the item's name.
    EXPECT_EQ(std::string(item->name), std::string(31, 'N'));
}

// With the action table full a state goes without an action, and the slot machine
// skips it.
TEST_F(WeaponTest, AFullActionTableLeavesAStateEmpty) {
    // Naming a slot is enough to mark it taken. The index in each name keeps them distinct, so no
    // request can match an existing slot by its name.
    for (ActionSlot& a : action_Table) snprintf(a.name, sizeof a.name, "taken%d", static_cast<int>(&a - action_Table));
    ASSERT_EQ(loadWeapons(block("SPARE", " startrounds 5\n")), 0);
    const WeaponDef* w = weapon_FindDefByName("SPARE");
    ASSERT_NE(w, nullptr);
    for (ActionSlot* a : w->actions) EXPECT_EQ(a, nullptr);
    WeaponSlot s{};
    wpnslots_InitSlot(&s, weapon_FindDefByName("SPARE"), nullptr);
    // The request is accepted although the weapon has no fire action; the gap only shows once the
    // updates reach that state. The rounds staying at 5 proves that the skipped state did not use
    // one up.
    EXPECT_EQ(wpnslots_RequestFire(&s), 1);
    wpnslots_Update(&s);
    EXPECT_EQ(s.state, WPN_FIRE);
    // With no action to run nothing is fired and the state falls back to idle.
    for (int t = 0; t < 4; ++t) wpnslots_Update(&s);
    EXPECT_EQ(s.state, WPN_IDLE);
    EXPECT_EQ(s.rounds, 5);
}

TEST_F(WeaponTest, LookupsAndGetters) {
    ASSERT_EQ(loadWeapons(block("ONE", " round_type 4\n flags Scoped\n recoil_bobble 6\n")), 0);
    // Row 0 is hidden from weapon_GetDef but can still be found by its name, so the two lookups
    // are not interchangeable for it.
    EXPECT_EQ(weapon_GetDef(0), nullptr);
    EXPECT_EQ(weapon_FindDefByName("NULL"), &weapon_Table[0]);
    EXPECT_EQ(weapon_IndexOf(&weapon_Table[1]), 1);
    WeaponDef outside{};
    // A definition that lies outside the table gives -1 just as null does, so the result must be
    // checked before it is used as an index.
    EXPECT_EQ(weapon_IndexOf(&outside), -1);
    EXPECT_EQ(weapon_IndexOf(nullptr), -1);
    EXPECT_EQ(weapon_GetRoundType(1), 4);
    EXPECT_EQ(weapon_GetFlags(1), WPN_SCOPED);
    EXPECT_EQ(weapon_GetRecoilBobble(1), 6);
    // Row 0 exists and has the default round type -1, while an index outside the table gives 0. A
    // result of 0 therefore does not prove that the row is there.
    EXPECT_EQ(weapon_GetRoundType(0), -1);
    // 25 is the first index past the last row, 24, so it catches a bound that is off by one.
    for (i32 bad : {-1, 25, 1000}) {
        EXPECT_EQ(weapon_GetRoundType(bad), 0);
        EXPECT_EQ(weapon_GetFlags(bad), 0u);
        EXPECT_EQ(weapon_RecordCrc(bad), 0u);
    }
    EXPECT_EQ(weapon_FindIndexByName("TWO"), -1);
}

TEST_F(WeaponTest, TheCheckImageLeavesOutWhatMeansNothingElsewhere) {
    ASSERT_TRUE(test_WriteFile(dir.file("xh.txt"), "size 8 4\nfill FFFFFFFF\n"));
    ASSERT_EQ(test_RunDataTool("crosshair make '" + dir.file("xh.txt") + "' '" + dir.file("xh.tga") + "'"), 0);
    // The model is built before the load because gfx3 is resolved while the file is read; a name
    // not known by then is reported and leaves the field null.
    model_BuildBox("gun3", 0x4000, 0x4000, 0x4000);
    ASSERT_EQ(loadWeapons(block("CHK", " category 2\n rank 3\n clipsize 8\n startrounds 40\n crosshair xh.tga\n"
                                       " gfx3 gun3\n pos 1 2 3 0 0 0\n")),
              0);
    WeaponDef* w = weapon_FindDefByName("CHK");
    // Both must really be loaded here, or the zero bytes checked further down would prove nothing.
    ASSERT_NE(w->crosshair, nullptr);
    ASSERT_NE(w->gfx3, nullptr);
    u8 image[WEAPON_CHECK_IMAGE_SIZE];
    weapon_BuildCheckImage(w, image);
    // Puts four bytes together lowest first, so the image's layout is checked byte by byte,
    // whatever the byte order of the machine.
    auto at = [&](u32 o) { return u32(image[o]) | u32(image[o + 1]) << 8 | u32(image[o + 2]) << 16 | u32(image[o + 3]) << 24; };
    EXPECT_EQ(at(0), 2u);
    EXPECT_EQ(at(4), 3u);
    EXPECT_EQ(at(8), 8u);
    EXPECT_EQ(at(12), 40u);
    // No round type was given, so this is the default -1 seen as an unsigned value.
    EXPECT_EQ(at(16), 0xFFFFFFFFu);
    EXPECT_EQ(at(40), static_cast<u32>(w->itemTypeId));
    EXPECT_EQ(at(44), 1u);
    EXPECT_EQ(at(52), 3u);
    // The crosshair's width and height, 8 by 4, are part of the image: they come from the file and
    // are the same in any process.
    EXPECT_EQ(at(100), 8u);
    EXPECT_EQ(at(104), 4u);
    // These ranges stay zero although the row has a crosshair, a model and its actions. Anything
    // in them that depended on memory addresses would make the CRC differ between processes.
    for (u32 o = 84; o < 100; ++o) EXPECT_EQ(image[o], 0) << o;
    for (u32 o = 108; o < 136; ++o) EXPECT_EQ(image[o], 0) << o;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 136)), "CHK");
    EXPECT_EQ(weapon_RecordCrc(1), util_Crc32(image, sizeof image));
}

// The same file read by the content tool (another process, its models, materials and
// actions elsewhere in memory) gives the same CRCs and check value.
TEST_F(WeaponTest, TwoProcessesGiveTheSameCrcs) {
    for (const char* n : {"walk8", "once4"}) ASSERT_NO_FATAL_FAILURE(bones(n));
    ASSERT_NO_FATAL_FAILURE(startMaps());
    ASSERT_TRUE(test_WriteFile(dir.file("xh.txt"), "size 16 16\nring 8 8 4 6 FFFFFFFF\n"));
    ASSERT_EQ(test_RunDataTool("crosshair make '" + dir.file("xh.txt") + "' '" + dir.file("xh.pcx") + "'"), 0);
    // Weapon A uses a calibration, an action animation and a crosshair, the parts a process keeps
    // at addresses of its own. B has plain values only.
    const std::string text = block("A", " category 1\n animcal walk8\n crosshair xh.pcx\n action fire\n anim once4\n end\n") +
                             block("B", " category 2\n flags Auto\n startrounds 90\n");
    ASSERT_TRUE(test_WriteFile(dir.file("weapon.txt"), text));
    ASSERT_EQ(loadWeapons(text), 0);
    ASSERT_NE(weapon_GetDef(1)->crosshair, nullptr);
    EXPECT_EQ(weapon_GetDef(1)->crosshairWidth, 16);
    std::string out1, out2;
    ASSERT_EQ(test_RunDataTool("weapon dump '" + dir.file("weapon.txt") + "' --plain --dir '" + dir.path + "'", &out1), 0);
    ASSERT_EQ(test_RunDataTool("weapon dump '" + dir.file("weapon.txt") + "' --plain --dir '" + dir.path + "'", &out2), 0);
    // First the two runs of the tool are compared with each other, then one of them with this
    // process, so a difference shows on which side it lies.
    EXPECT_EQ(crcLines(out1), crcLines(out2));
    char mine[40];
    // Eight digits with leading zeros, the same form as in the dump, because the comparison is
    // between strings.
    snprintf(mine, sizeof mine, "%08x", weapon_RecordCrc(1));
    EXPECT_EQ(crcLines(out1)[1], mine) << out1;
    snprintf(mine, sizeof mine, "%08x", weapon_RecordCrc(2));
    EXPECT_EQ(crcLines(out1)[2], mine);
    snprintf(mine, sizeof mine, "check value none %08x", weapon_CheckValueNone());
    EXPECT_NE(out1.find(mine), std::string::npos) << out1;
}

TEST_F(WeaponTest, PickUpItemsTakeTheFreeTypeIdsFrom4400) {
    ASSERT_NO_FATAL_FAILURE(freshItems("begin shed\n id 104400\nend\nbegin hut\n id 104402\nend\n"));
    // The items were replaced, so row 0 has to claim an id again. From 4400 the ids go: null skips
    // the shed at 4400 and takes 4401, GUN skips the hut at 4402 and takes 4403, KNIFE takes 4404.
    weapon_ResetTable();  // row 0 takes 4401, stepping past the shed
    model_BuildBox("gun3", 0x4000, 0x4000, 0x4000);
    ASSERT_EQ(loadWeapons(block("GUN", " gfx3 gun3\n") + block("KNIFE", "")), 0);
    EXPECT_TRUE(logged("weapon2: null unable to assign type_id 4400, item shed was there, trying higher")) << errorLog();
    EXPECT_TRUE(logged("weapon2: GUN unable to assign type_id 4402, item hut was there, trying higher")) << errorLog();
    EXPECT_EQ(weapon_Table[0].itemTypeId, 4401);
    EXPECT_EQ(weapon_GetDef(1)->itemTypeId, 4403);
    EXPECT_EQ(weapon_GetDef(2)->itemTypeId, 4404);
    const ItemDef* gun = itemdef_Get(itemdef_FindByTypeId(4403));
    ASSERT_NE(gun, nullptr);
    EXPECT_STREQ(gun->name, "GUN-pwrup");
    // The item points back to its weapon by row index, which is how a pick-up finds what to hand
    // over.
    EXPECT_EQ(gun->weapon, 1);
    EXPECT_EQ(gun->attrib & ATTR_POWERUP, ATTR_POWERUP);
    EXPECT_EQ(gun->model, weapon_GetDef(1)->gfx3);
    EXPECT_NE(gun->pickupAction, nullptr);
    // The next mission reads the file again: no more items, and each weapon takes its
    // item's type id back, so its record and the check value stay as they were.
    const u32 count = itemdef_Count(), check = weapon_CheckValueNone(), crc = weapon_RecordCrc(1);
    // Only the weapon table is reset, without weapon_ResetRun or new items. That is the difference
    // between a further mission and a fresh run, and it is what lets the weapons find their
    // earlier items.
    weapon_ResetTable();
    ASSERT_EQ(loadWeapons(block("GUN", " gfx3 gun3\n") + block("KNIFE", "")), 0);
    EXPECT_EQ(itemdef_Count(), count);
    EXPECT_EQ(weapon_GetDef(1)->itemTypeId, 4403);
    EXPECT_EQ(weapon_RecordCrc(1), crc);
    EXPECT_EQ(weapon_CheckValueNone(), check);
}

TEST_F(WeaponTest, PickUpItemsStayBelow4500) {
    std::string items;
    // Fills 4496 to 4499, the last ids of the range, so that only 4495 is left for row 0.
    for (int t = 4496; t <= 4499; ++t) items += "begin x" + std::to_string(t) + "\n id 10" + std::to_string(t) + "\nend\n";
    ASSERT_NO_FATAL_FAILURE(freshItems(items));
    // Set after freshItems and before weapon_ResetTable, because the reset already claims an id,
    // counting up from this base.
    weapon_PickupBase = 4495;
    weapon_ResetTable();  // row 0 takes 4495
    ASSERT_EQ(loadWeapons(block("LATE", "")), 0);
    EXPECT_TRUE(logged("weapon2: gave up trying to find a type id")) << errorLog();
    // Without a free id the weapon is still defined and the load still succeeds; an item type id
    // of 0 means that it has no pick-up item.
    EXPECT_EQ(weapon_GetDef(1)->itemTypeId, 0);
    weapon_ResetRun();
    // Starting at 4500 is a different case from running out on the way: the range is exceeded
    // before any id is tried, and the report is another one.
    weapon_PickupBase = 4500;
    weapon_ResetTable();
    ASSERT_EQ(loadWeapons(block("LATER", "")), 0);
    EXPECT_TRUE(logged("weapon2: error, exceeded allocated item.def range for weapons")) << errorLog();
}

TEST_F(WeaponTest, CrosshairImagesAreTargaOrPcx) {
    ASSERT_TRUE(test_WriteFile(dir.file("xh.txt"), "size 16 8\nrect 0 0 16 8 FF808080\n"));
    for (const char* out : {"xh.tga", "xh.pcx"})
        ASSERT_EQ(test_RunDataTool("crosshair make '" + dir.file("xh.txt") + "' '" + dir.file(out) + "'"), 0);
    ASSERT_TRUE(test_WriteFile(dir.file("xh.bmp"), "BM"));
    // The right extension with the wrong contents: the format is chosen by name, but the data must
    // still be accepted by the reader.
    ASSERT_TRUE(test_WriteFile(dir.file("broken.tga"), "not a targa file"));
    i32 w = 0, h = 0;
    EXPECT_NE(weapon_LoadImageTexture("xh.tga", &w, &h), nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_NE(weapon_LoadImageTexture("XH.PCX", &w, &h), nullptr);
    EXPECT_EQ(weapon_LoadImageTexture("xh.bmp", &w, &h), nullptr);
    // The width was 16 from the loads before, so 0 shows that a failed load clears the sizes
    // instead of leaving old ones behind.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(weapon_LoadImageTexture("broken.tga", &w, &h), nullptr);
    ASSERT_EQ(loadWeapons(block("A", " crosshair xh.pcx\n") + block("B", " crosshair broken.tga\n")), 0);
    EXPECT_NE(weapon_GetDef(1)->crosshair, nullptr);
    EXPECT_EQ(weapon_GetDef(1)->crosshairHeight, 8);
    // The bad crosshair costs B only its image; the weapon keeps its row.
    EXPECT_EQ(weapon_GetDef(2)->crosshair, nullptr);
    EXPECT_TRUE(logged("weapon.def: B in item crosshair with param broken.tga: couldn't load file")) << errorLog();
}

// The mission start's road: the demo weapon.def, stored scrambled in ravero.pff.
TEST_F(WeaponTest, TheDemoWeaponsAsAMissionStartReadsThem) {
    ASSERT_NO_FATAL_FAILURE(mountDemo());
    std::string archive = test_ReadFile(dir.path + "/data/ravero.pff");
    EXPECT_EQ(archive.find("weapon WPN_M16"), std::string::npos);  // stored scrambled
    itemdef_FreeTable();
    itemdef_InitTable();
    // The items from the archive are loaded before the weapon table is reset, so the ids they use
    // are known when the pick-up items are assigned. animmap_Start also has to come before the
    // weapons, whose animations are loaded during the read.
    ASSERT_EQ(itemdef_LoadFile("items.def", DEF_STARTUP_SEED), 0);
    animmap_Start();
    weapon_ResetRun();
    weapon_ResetTable();
    ASSERT_EQ(weapon_LoadDefs("weapon.def"), 0);
    struct Row {
        const char* name;
        u32 flags;
    } rows[] = {{"WPN_20MM", WPN_AUTO},           {"WPN_HYDRA70", 0},    {"WPN_Stinger", 0},
                {"WPN_Hellfire", 0},              {"WPN_ROTOR_BLADE", 0}, {"WPN_M16", WPN_AUTO},
                {"WPN_M4_BURST", WPN_BURST},      {"WPN_SNIPER", WPN_SCOPED}, {"WPN_M203", WPN_AUTOLOB},
                {"WPN_KNIFE", WPN_NOTDROPABLE | WPN_KNIFE}};
    for (i32 i = 0; i < 10; ++i) {
        const WeaponDef* w = weapon_GetDef(i + 1);
        ASSERT_NE(w, nullptr) << i;
        EXPECT_STREQ(w->name, rows[i].name);
        // Only the listed flags are required. A row with 0 passes whatever its flags are, so extra
        // flags in the data go unnoticed here.
        EXPECT_EQ(w->flags & rows[i].flags, rows[i].flags) << w->name;
        EXPECT_NE(w->itemTypeId, 0) << w->name;
        const ItemDef* item = itemdef_Get(itemdef_FindByTypeId(w->itemTypeId));
        ASSERT_NE(item, nullptr) << w->name;
        EXPECT_EQ(std::string(item->name), std::string(w->name) + "-pwrup");
    }
    for (i32 i = 1; i <= 4; ++i) EXPECT_EQ(weapon_GetDef(i)->actions[WPN_ACT_FIRE]->function, kstn_fire) << i;
    const WeaponDef* m16 = weapon_FindDefByName("WPN_M16");
    ASSERT_NE(m16->anim, nullptr);
    EXPECT_STREQ(animmap_GetSlot(m16->anim, 0)->name, "rifle_cal.bad");
    // Fire is action 1 and reload is action 3, so with the calibration in slot 0 their animations
    // are in slots 2 and 4.
    EXPECT_STREQ(animmap_GetSlot(m16->anim, 2)->name, "rifle_fire.bad");
    EXPECT_STREQ(animmap_GetSlot(m16->anim, 4)->name, "rifle_reload.bad");
    EXPECT_NE(m16->crosshair, nullptr);
    EXPECT_NE(weapon_FindDefByName("WPN_SNIPER")->crosshair, nullptr);
    EXPECT_EQ(errorLog().find("could not find file"), std::string::npos) << errorLog();
    EXPECT_EQ(errorLog().find("Couldn't"), std::string::npos) << errorLog();

    // `weapon dump` over the same archive shows the rows and pick-up items, with the CRCs.
    std::string out;
    ASSERT_EQ(test_RunDataTool("weapon dump --game '" + dir.path + "/data'", &out), 0);
    EXPECT_NE(out.find("row 6 WPN_M16"), std::string::npos) << out;
    EXPECT_NE(out.find("WPN_KNIFE-pwrup weapon 10"), std::string::npos) << out;
    std::map<int, std::string> crcs = crcLines(out);
    for (i32 i = 1; i <= 10; ++i) {
        char mine[16];
        snprintf(mine, sizeof mine, "%08x", weapon_RecordCrc(i));
        EXPECT_EQ(crcs[i], mine) << i;
    }
    // A second mission start gives the same table.
    const u32 check = weapon_CheckValueNone();
    // The run is not reset, so the weapons take back the type ids they had. New ids would change
    // the records and with them the check value.
    weapon_ResetTable();
    ASSERT_EQ(weapon_LoadDefs("weapon.def"), 0);
    EXPECT_EQ(weapon_CheckValueNone(), check);
}

}  // namespace
