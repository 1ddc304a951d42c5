// The mission file: records expanded into their tables, the state blocks, the filters
// of the kind of game, the special marker types and doors, paths, groups and boxes, the
// limits of the tables, the header readers, the map plot, and files that are cut short
// or altered.
#include <cstring>
#include <string>

#include "core/text.h"
#include "render/model.h"
#include "tests/world/mission_fixture.h"

namespace {

using MissionFileTest = MissionTest;

// Degrees become a 32-bit angle where a full turn wraps to 0: 90 gives 16384 in the upper half,
// 0x40000000. The product is taken in 64 bits, and a negative angle wraps as unsigned before the
// shift, so -90 gives 0xC0000000.
constexpr u32 turnOfDegrees(i32 degrees) { return static_cast<u32>(static_cast<i64>(degrees) * 65536 / 360) << 16; }

// Values are spread over all four object tables, so a field read from a wrong offset or a record
// put in a wrong table shows up. Fields that the source leaves out are checked where the loader
// fills them itself.
TEST_F(MissionFileTest, RecordsAndHeaderLoadAsWritten) {
    ASSERT_EQ(load(std::string("[Header]\n"
                               "name = \"Harbour\"\ndesigner = \"Ann\"\nterrain = \"coast\"\nenvironment = \"dusk\"\n"
                               "terrain_texture = \"sand\"\ndialogue = \"harbour2\"\nlighting_mode = 2\nflags = 0xF\n"
                               "fire_missions = 3\nwater_level = 30\ndraw_range = 512.5\nfog_colour = 0xFF102030\n"
                               "debug_value = 9\nweather = 2\nwin_conditions = 1 2 0 0\nlose_conditions = 4 0 0 0\n"
                               "wind_direction = -45\nwind_speed = 7\nmusic = 11\n"
                               "[Item]\ntype = 4130\nobject_id = 12\nposition = 1.5 -2 3.25\nteam = 2\ngroup = 7\n"
                               "map_icon = 4\nheading = 90\npitch = 45\n"
                               "[Item]\ntype = 4130\nheading = 180\n"
                               "[Decoration]\ntype = 4400\n"
                               "[Marker]\ntype = 6005\n"
                               "[Organic]\ntype = 5300\ngroup = 70\n")),
              1);
    const MissionHeader& h = mission_Header;
    EXPECT_STREQ(h.name, "Harbour");
    EXPECT_STREQ(h.designer, "Ann");
    EXPECT_STREQ(h.terrain, "coast");
    EXPECT_STREQ(h.environment, "dusk");
    EXPECT_STREQ(h.terrainTexture, "sand");
    EXPECT_STREQ(h.dialogue, "harbour2");
    EXPECT_EQ(h.version, 16);
    EXPECT_EQ(h.lightingMode, 2u);
    EXPECT_EQ(h.flags, 0xFu);
    EXPECT_EQ(h.fireMissions, 3u);
    EXPECT_EQ(h.waterLevel, 30);
    // Draw range is 16.16 fixed point: 512.5 is 512 whole units plus half of 65536.
    EXPECT_EQ(h.drawRange, 512 * 65536 + 32768);
    EXPECT_EQ(h.fogColour, 0xFF102030u);
    EXPECT_EQ(h.debugValue, 9u);
    EXPECT_EQ(h.weather, 2u);
    EXPECT_EQ(h.win[0], 1);
    EXPECT_EQ(h.win[1], 2);
    EXPECT_EQ(h.lose[0], 4);
    EXPECT_EQ(h.windDirection, -45);
    EXPECT_EQ(h.windSpeed, 7);
    EXPECT_EQ(h.music, 11u);
    EXPECT_EQ(h.itemCount, 2);
    EXPECT_EQ(h.organicCount, 1);
    // The models of the mission take the second colour and texture set.
    EXPECT_EQ(model_LightingMode(), 2);

    EXPECT_EQ(dcb_ItemCount, 2u);
    EXPECT_EQ(dcb_DecorationCount, 1u);
    EXPECT_EQ(dcb_MarkerCount, 1u);
    EXPECT_EQ(dcb_OrganicCount, 1u);
    const dcb& a = dcb_Items[0];
    // The record's type is the definition's id less 100000: type 4130 finds the crate, id 104130.
    EXPECT_EQ(a.def, def(4130));
    EXPECT_EQ(a.typeIndex, static_cast<u32>(itemdef_IndexOf(def(4130))));
    // Positions are 16.16 fixed point: 1.5 is 0x18000, -2 is -0x20000 and 3.25 is 0x34000.
    EXPECT_EQ(a.place.x, 0x18000);
    EXPECT_EQ(a.place.y, -0x20000);
    EXPECT_EQ(a.place.z, 0x34000);
    EXPECT_EQ(a.objectId, 12u);
    // The one object_id of the record fills both numbers.
    EXPECT_EQ(a.netId, 12u);
    EXPECT_EQ(a.team, 2);
    EXPECT_EQ(a.group, 7);
    EXPECT_EQ(a.w55[0], 4u);  // the map icon
    EXPECT_EQ(a.stance, 5u);
    // The think and move functions are copied from the definition while loading, so they must be
    // bound in the definition before the mission is loaded.
    EXPECT_EQ(a.think, def(4130)->think);
    EXPECT_EQ(a.move, def(4130)->move);
    EXPECT_EQ(a.state, nullptr);  // no aidata
    // Headings count from 90 degrees the other way: 90 is a heading of 0.
    EXPECT_EQ(a.place.yaw, 0u);
    // Pitch is taken as written, without the reversal that headings get: 45 degrees is 0x20000000.
    EXPECT_EQ(a.place.pitch, turnOfDegrees(45));
    // A heading of 180 is stored as 90 - 180 = -90 degrees. The next line pins the same value as a
    // plain number, so an error in turnOfDegrees can't hide one in the loader.
    EXPECT_EQ(dcb_Items[1].place.yaw, turnOfDegrees(-90));
    EXPECT_EQ(dcb_Items[1].place.yaw, 0xC0000000u);
    // A group above 63 is dropped to group 0.
    EXPECT_EQ(dcb_Organics[0].group, 0);
    // The think timers are spread by the running counter: 0, 11, 22 ... (mod 60), in
    // the order the objects are placed.
    EXPECT_EQ(dcb_Items[0].thinkTimer, 0);
    // The timers also show the order of placing: items, decorations, markers, then organics, with
    // one counter running on through the four tables.
    EXPECT_EQ(dcb_Items[1].thinkTimer, 11);
    EXPECT_EQ(dcb_Decorations[0].thinkTimer, 22);
    EXPECT_EQ(dcb_Markers[0].thinkTimer, 33);
    EXPECT_EQ(dcb_Organics[0].thinkTimer, 44);
    EXPECT_EQ(errorLog(), "");
}

// The counter restarts with every load, so loading the same mission twice places every
// object with the same timers.
TEST_F(MissionFileTest, EveryLoadSpreadsTheThinkTimersAlike) {
    std::string src = std::string(kHeader);
    // Seven objects are the fewest that pass the wrap at 60: the timers run 0, 11, 22, 33, 44, 55
    // and then 6.
    for (int i = 0; i < 7; ++i) src += "[Item]\ntype = 4130\n";
    ASSERT_EQ(load(src), 1);
    i32 first[7];
    for (int i = 0; i < 7; ++i) first[i] = dcb_Items[i].thinkTimer;
    EXPECT_EQ(first[6], 6);  // 66 mod 60
    // The file on the disk is loaded again without building it, and without resetMission in
    // between, so the restart has to come from mission_Load itself.
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dcb_Items[i].thinkTimer, first[i]) << i;
}

// Four soldiers cover the conversions: one with its values written, one left at zero, one with
// values out of range, and one with a good path but a bad waypoint. The definition has aidata,
// which is what gives them state blocks.
TEST_F(MissionFileTest, StateBlocksTakeTheRecordsValues) {
    ASSERT_EQ(load(std::string(kHeader) +
                   "[Organic]\ntype = 5300\nspeed = 50\nfraction = 25\nfraction2 = 40\nengage_min = 20\n"
                   "engage_max = 500\nfacing = 90\nmove_timer = 2\nsecond_timer = 3\nattention = 4\n"
                   "fourth_timer = 5\nfifth_timer = 6\nalert = 2\nbehaviour = -3\nbehaviour2 = 7\nformation = 2\n"
                   "formation2 = -1\nangle = 90\norder = 1\npath = 5\nwaypoint = 6\n"
                   "[Organic]\ntype = 5300\n"
                   "[Organic]\ntype = 5300\nangle = -1\npath = 128\nwaypoint = 3\nspeed = 150\n"
                   "[Organic]\ntype = 5300\npath = 3\nwaypoint = 32\n"),
              1);
    const ObjState* s = dcb_Organics[0].state;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner, &dcb_Organics[0]);
    // The scale is the inverse of the speed: 65536 * 100 / 50 = 131072. The rest is what is
    // missing to 100 percent, here 50.
    EXPECT_EQ(s->speedScale, 131072);
    EXPECT_EQ(s->speedRest, 50);
    EXPECT_EQ(s->fraction, 16384);
    // Fractions are percentages of 65536 rounded down: 40 percent is 26214.4, stored as 26214.
    EXPECT_EQ(s->fraction2, 26214);
    EXPECT_EQ(s->engageMin, 20 << 16);
    EXPECT_EQ(s->engageMax, 500 << 16);
    // Facing is a 16-bit turn: 90 * 65536 / 360 = 16384.
    EXPECT_EQ(s->facing, 16384);
    // Times count 62 ticks to the unit, so 2 becomes 124, 3 becomes 186 and so on through the five
    // timers.
    EXPECT_EQ(s->moveTimer, 124);
    EXPECT_EQ(s->secondTimer, 186);
    EXPECT_EQ(s->attention, 248);
    EXPECT_EQ(s->fourthTimer, 310);
    EXPECT_EQ(s->fifthTimer, 372);
    EXPECT_EQ(s->alert, 2);
    EXPECT_EQ(s->behaviourValue, -3);
    EXPECT_EQ(s->behaviourValue2, 7);
    // The member mark is not in the source: it is set for this record, which has formation values,
    // and stays 0 for the second soldier, which has none.
    EXPECT_EQ(s->formationMember, 1);
    EXPECT_EQ(s->formation[0], 2);
    EXPECT_EQ(s->formation[1], -1);
    // This angle has 256 steps to the turn: 90 * 256 / 360 = 64.
    EXPECT_EQ(s->angle, 64);
    EXPECT_EQ(s->order, 1);
    EXPECT_EQ(dcb_Organics[0].w52, 5u);  // an order makes the class word 5
    EXPECT_EQ(s->path, 5u);
    EXPECT_EQ(s->waypoint, 6u);

    // Zeros read as the defaults.
    const ObjState* z = dcb_Organics[1].state;
    ASSERT_NE(z, nullptr);
    // A speed of 0 reads as 100 percent, so the scale is 1.0 and the rest is 100, not 0.
    EXPECT_EQ(z->speedScale, 65536);
    EXPECT_EQ(z->speedRest, 100);
    EXPECT_EQ(z->fraction, 65536);
    EXPECT_EQ(z->fraction2, 65536);
    EXPECT_EQ(z->engageMin, 16 << 16);
    EXPECT_EQ(z->engageMax, 1024 << 16);
    // A facing of 0 can't be told from one left out: both give 32768, half a turn.
    EXPECT_EQ(z->facing, 32768);
    EXPECT_EQ(z->moveTimer, 310);
    EXPECT_EQ(z->secondTimer, 310);
    EXPECT_EQ(z->attention, 310);
    // At 62 ticks to the unit the defaults are 5 for the first three timers (310), 300 for the
    // fourth (18600) and 60 for the fifth (3720).
    EXPECT_EQ(z->fourthTimer, 18600);
    EXPECT_EQ(z->fifthTimer, 3720);
    EXPECT_EQ(z->formationMember, 0);
    EXPECT_EQ(dcb_Organics[1].w52, 0u);

    // A negative angle reads 32; a path or waypoint outside the tables is dropped; a
    // speed above 100 percent leaves no rest.
    const ObjState* c = dcb_Organics[2].state;
    EXPECT_EQ(c->angle, 32);
    // Path 128 is one past the last path. The waypoint 3 beside it is in range but is dropped too,
    // since the two are kept or dropped together.
    EXPECT_EQ(c->path, 0u);
    EXPECT_EQ(c->waypoint, 0u);
    EXPECT_EQ(c->speedRest, 0);
    // 65536 * 100 / 150 is 43690.67, rounded down.
    EXPECT_EQ(c->speedScale, 43690);
    // The reverse case: path 3 exists, but waypoint 32 is past the 32 places of a path, so both
    // become 0.
    EXPECT_EQ(dcb_Organics[3].state->path, 0u);
    EXPECT_EQ(dcb_Organics[3].state->waypoint, 0u);
}

// The bits are not moved by a fixed shift: record bit 2 gives 0x8 while bit 3 gives 0x4, and bit
// 21 gives nothing. Bits 4 to 7 are not in the table because they are the filters tested further
// down, which could leave the soldier out.
TEST_F(MissionFileTest, RecordFlagsBecomeAttributeBits) {
    const struct {
        u32 bit, attrib;
    } cases[] = {{0, 0x1},      {1, 0x2},      {2, 0x8},        {3, 0x4},       {8, 0x10},      {9, 0x20},
                 {10, 0x100},   {11, 0x200},   {12, 0x400},     {13, 0x800},    {14, 0x40000},  {15, 0x8000},
                 {16, 0x10000}, {18, 0x80000}, {19, 0x100000},  {20, 0x200000}, {21, 0}};
    std::string src = kHeader;
    // One soldier for each case with a single bit set, in table order, so organic i answers for
    // cases[i].
    for (const auto& c : cases) src += "[Organic]\ntype = 5300\nrecord_flags = " + std::to_string(1u << c.bit) + "\n";
    ASSERT_EQ(load(src), 1);
    for (u32 i = 0; i < std::size(cases); ++i) {
        ASSERT_NE(dcb_Organics[i].state, nullptr);
        EXPECT_EQ(dcb_Organics[i].state->attrib, cases[i].attrib) << "record flag bit " << cases[i].bit;
    }
}

// Darkness takes 0.15 from a second fraction above 0.3.
TEST_F(MissionFileTest, DarknessLowersTheSecondFraction) {
    // 40 percent is 26214, above 0.3, and loses 9830 (0.15 of 65536) to give 16384. 30 percent is
    // 19660, which is not above the limit, and stays as it is.
    ASSERT_EQ(load("[Header]\nflags = 0x100000\n"
                   "[Organic]\ntype = 5300\nfraction2 = 40\n[Organic]\ntype = 5300\nfraction2 = 30\n"),
              1);
    EXPECT_EQ(dcb_Organics[0].state->fraction2, 26214 - 9830);
    EXPECT_EQ(dcb_Organics[1].state->fraction2, 19660);
}

// The kind of game leaves some records out; their slots stay free while the count
// still includes them.
TEST_F(MissionFileTest, FiltersOfTheKindOfGame) {
    // One record and the set-up it is loaded under; `placed` tells whether the slot is filled.
    struct Case {
        const char* record;
        u32 networked, players, gameType, teams;
        bool placed;
    };
    // Flag 0x40 leaves a record out of networked games and 0x80 out of the others. The player
    // limits include their own number: 4 players pass both a fewest and a most of 4. Outside a
    // networked game the fewest-players flag leaves the record out whatever the number, and the
    // most-players flag lets it in. The four-team flag needs a networked game with four teams and
    // a fitting game type: 1 and 9 pass, 3 does not. Teams 3 and 4 need four teams.
    const Case cases[] = {
        {"type = 4130\nrecord_flags = 0x40", 0, 0, 4, 0, true},
        {"type = 4130\nrecord_flags = 0x40", 1, 8, 1, 0, false},
        {"type = 4130\nrecord_flags = 0x80", 0, 0, 4, 0, false},
        {"type = 4130\nrecord_flags = 0x80", 1, 8, 1, 0, true},
        {"type = 4130\nrecord_flags = 0x10\nfewest_players = 4", 1, 3, 1, 0, false},
        {"type = 4130\nrecord_flags = 0x10\nfewest_players = 4", 1, 4, 1, 0, true},
        {"type = 4130\nrecord_flags = 0x10\nfewest_players = 4", 0, 8, 4, 0, false},
        {"type = 4130\nrecord_flags = 0x20\nmost_players = 4", 1, 5, 1, 0, false},
        {"type = 4130\nrecord_flags = 0x20\nmost_players = 4", 1, 4, 1, 0, true},
        {"type = 4130\nrecord_flags = 0x20\nmost_players = 4", 0, 9, 4, 0, true},
        {"type = 4091", 0, 0, 4, 0, false},
        {"type = 4091", 1, 8, 1, 4, true},
        {"type = 4091", 1, 8, 9, 4, true},
        {"type = 4091", 1, 8, 3, 4, false},
        {"type = 4091", 1, 8, 1, 2, false},
        {"type = 4130\nteam = 3", 0, 0, 4, 0, false},
        {"type = 4130\nteam = 4", 1, 8, 1, 2, false},
        {"type = 4130\nteam = 4", 1, 8, 1, 4, true},
        {"type = 4130\nteam = 2", 0, 0, 4, 0, true},
        {"type = 9999", 0, 0, 4, 0, false},  // no definition has the type
    };
    build(std::string(kHeader) + "[Item]\n");  // the file name in use
    for (const Case& c : cases) {
        // The set-up has to be in place before the load, because the filters run while the records
        // are read.
        GameSetup.networked = c.networked;
        GameSetup.maxPlayers = static_cast<i32>(c.players);
        GameSetup.gameType = c.gameType;
        GameSetup.numTeams = static_cast<i32>(c.teams);
        ASSERT_EQ(load(std::string(kHeader) + "[Item]\n" + c.record + "\n"), 1) << c.record;
        EXPECT_EQ(dcb_ItemCount, 1u) << c.record;
        // A type index of 0 marks a free slot, so code that walks the table up to its count must
        // test it: a record left out still takes up its place.
        EXPECT_EQ(dcb_Items[0].typeIndex != 0, c.placed)
            << c.record << " networked " << c.networked << " players " << c.players << " type " << c.gameType;
    }
}

// Type 5305 stands for the vehicle chosen in the set-up: 4999 + the choice.
TEST_F(MissionFileTest, TheChosenVehicle) {
    const char* src = "[Header]\n[Item]\ntype = 5305\norder = 3\n";
    GameSetup.vehicleChoice = 2;
    ASSERT_EQ(load(src), 1);
    EXPECT_EQ(dcb_Items[0].def, def(5001));
    // The record has an order of 3, yet the class word ends as 2 and not as the 5 that an order
    // gives the soldier above.
    EXPECT_EQ(dcb_Items[0].w52, 2u);
    // From here on the same file is loaded again under other set-ups: a networked game and option
    // bit 0x20 each leave the vehicle out.
    GameSetup.networked = 1;
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    EXPECT_EQ(dcb_Items[0].typeIndex, 0u);
    GameSetup.networked = 0;
    GameSetup.optionBits = 0x20;
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    EXPECT_EQ(dcb_Items[0].typeIndex, 0u);
    // The option bit is cleared first, so that the next load can fail to place the vehicle through
    // the choice alone.
    GameSetup.optionBits = 0;
    GameSetup.vehicleChoice = 0;  // 4999: no such definition
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    EXPECT_EQ(dcb_Items[0].typeIndex, 0u);
}

// The same fields of a marker mean different things by type: for 6005 and 6006 classA is the type
// parameter in 16.16, for 6013 and 6088 it is the plain marker number. Code reading classA must
// look at the type first.
TEST_F(MissionFileTest, SpecialMarkerTypesKeepTheirValues) {
    ASSERT_EQ(load(std::string(kHeader) +
                   "[Marker]\ntype = 6005\ntype_parameter = 4\nparameter_word = 9\nlink_word = 77\nmove_timer = 2\n"
                   "[Marker]\ntype = 6005\n"
                   "[Marker]\ntype = 6006\ntype_parameter = 12\nparameter_word = 5\n"
                   "[Marker]\ntype = 6013\nmarker_number = 200\n"
                   "[Marker]\ntype = 6088\nmarker_number = 2\ntext = \"Effect_Flame\"\n"
                   "[Item]\ntype = 4130\nrecord_flags = 0x20000\n"),
              1);
    const dcb* m = dcb_Markers;
    EXPECT_EQ(m[0].classA, 4 << 16);  // the arrival radius
    EXPECT_EQ(m[0].classB, 9);
    EXPECT_EQ(m[0].w90, 77u);
    // The move timer of a waypoint becomes its wait, at the same 62 ticks to the unit: 2 * 62 =
    // 124.
    EXPECT_EQ(m[0].waitTicks, 124);
    EXPECT_EQ(m[1].classA, 1 << 16);  // 0 reads as 1.0
    EXPECT_EQ(m[2].classA, 12 << 16);
    EXPECT_EQ(m[2].classB, 5);
    EXPECT_EQ(m[3].classA, 200);
    EXPECT_EQ(m[4].classA, 2);
    EXPECT_STREQ(m[4].markerText, "Effect_Flame");
    // Record flag 0x20000 sets this value on the item. The scale stays at 1.0, as the source gives
    // none.
    EXPECT_EQ(dcb_Items[0].spare9, 0x14000000u);
    EXPECT_EQ(dcb_Items[0].scale, 65536);
}

// Names come from the mission strings when a table is given: a person's from
// "PeopleNames", a waypoint's from "WPNames", each cut to 15 characters.
TEST_F(MissionFileTest, NamesFromTheMissionStrings) {
    // Number 7 is in both sections with different texts, so a name looked up in the wrong section
    // would show.
    ASSERT_TRUE(test_WriteFile(dir.file("names.txt"),
                               "[PeopleNames]\nSTRNAME007 = Corporal Maximilian Hartley\n"
                               "[WPNames]\nSTRWPNAME007 = Point Bravo\n"));
    ASSERT_EQ(test_RunDataTool("strtab compile '" + dir.file("names.txt") + "' '" + dir.file("names.bin") + "'"), 0);
    TextResource* strings = text_LoadResourceNoGroup("names.bin");
    ASSERT_NE(strings, nullptr);
    std::string file = bytes(std::string(kHeader) + "[Organic]\ntype = 5300\nname_number = 7\n"
                             "[Marker]\ntype = 6005\nname_number = 7\n[Marker]\ntype = 6005\nname_number = 8\n");
    const u8* records = reinterpret_cast<const u8*>(file.data()) + MISSION_HEADER_SIZE;
    dcb soldier, waypoint, unnamed;
    // The file holds the markers before the organics, whatever the order of the source, so the two
    // waypoints are records 0 and 1 and the soldier is record 2.
    dcb_FromMissionRecord(&waypoint, records, strings);
    dcb_FromMissionRecord(&unnamed, records + MISSION_RECORD_SIZE, strings);
    dcb_FromMissionRecord(&soldier, records + 2 * MISSION_RECORD_SIZE, strings);
    // The cut falls inside the second word: "Corporal" and the space take 9 of the 15 characters
    // and leave 6.
    EXPECT_STREQ(soldier.name, "Corporal Maximi");
    EXPECT_STREQ(waypoint.name, "Point Bravo");
    // Number 8 has no entry in the table, so the name stays empty.
    EXPECT_STREQ(unnamed.name, "");
    // The soldier has aidata and so took a state block from the shared table. It is given back
    // before the local object goes, as the block points to its owner.
    dcb_FreeStateBlock(&soldier);
    mem_FreeMem(strings);
}

// A building stores only its first door record and finds the rest by counting on from it, so its
// records must be consecutive.
TEST_F(MissionFileTest, BuildingsTakeConsecutiveDoorRecords) {
    ASSERT_EQ(load(std::string(kHeader) + "[Decoration]\ntype = 4401\n[Decoration]\ntype = 4400\n"
                                          "[Decoration]\ntype = 4401\n"),
              1);
    const ItemDef* hangar = def(4401);
    EXPECT_EQ(door_Count, 6u);
    EXPECT_EQ(dcb_Decorations[0].firstDoor, 0u);
    // The tower between the two hangars has no doors and takes no records: the first hangar has 0
    // to 2, the second 3 to 5.
    EXPECT_EQ(dcb_Decorations[2].firstDoor, 3u);
    for (u32 i = 0; i < 6; ++i) {
        const DoorRecord& r = door_Records[i];
        EXPECT_EQ(r.owner, &dcb_Decorations[i < 3 ? 0 : 2]) << i;
        // Doors are numbered from 1 within their building: record 3 is door 1 of the second
        // hangar.
        EXPECT_EQ(r.number, i % 3 + 1) << i;
        EXPECT_EQ(r.state, DOOR_CLOSED);
        EXPECT_EQ(r.opening, 0);
        EXPECT_EQ(r.rate, hangar->cls.door.openRate);
        EXPECT_EQ(r.maxAngle, hangar->cls.door.maxAngle);
    }
    EXPECT_EQ(hangar->cls.door.openRate, 528);

    // Past the last record the doors get none.
    std::string file = bytes(std::string(kHeader) + "[Decoration]\ntype = 4401\n");
    const u8* record = reinterpret_cast<const u8*>(file.data()) + MISSION_HEADER_SIZE;
    // One record is left for the two hangars converted below, which want three each.
    door_Count = DOOR_RECORDS - 1;
    dcb a, b;
    dcb_FromMissionRecord(&a, record, nullptr);
    dcb_FromMissionRecord(&b, record, nullptr);
    // The first hangar gets the last record for one of its doors and keeps it as firstDoor. The
    // second gets none, and its firstDoor of 0xFFFFFFFF must be tested before it is used as an
    // index.
    EXPECT_EQ(a.firstDoor, DOOR_RECORDS - 1);
    EXPECT_EQ(door_Records[DOOR_RECORDS - 1].owner, &a);
    EXPECT_EQ(b.firstDoor, 0xFFFFFFFFu);
    EXPECT_EQ(door_Count, DOOR_RECORDS);
    // A full table gives -1, and the count stays at the table's size instead of running on.
    EXPECT_EQ(door_AllocRecord(), -1);
}

TEST_F(MissionFileTest, PathsAndTheirWaypoints) {
    std::string src = kHeader;
    // Markers 0 to 3 stand 100 units apart along x, all at y = 5, so a position tells which marker
    // was returned.
    for (int x : {0, 100, 200, 300}) src += "[Marker]\ntype = 6005\nposition = " + std::to_string(x) + " 5 0\n";
    src += "[Path 0]\nwaypoints = 2\n"
           "[Path 1]\nflags = 0x10\nwaypoints = 0 1 2 3\n"
           "[Path 2]\nwaypoints = 1 2 9 3\n"
           "[Path 30]\nwaypoints = 3 0\n";
    ASSERT_EQ(load(src), 1);
    EXPECT_EQ(mission_Paths[0].count, 1u);
    // The source gives path 0 no flags: the loader sets this one because the path has a single
    // waypoint.
    EXPECT_EQ(mission_Paths[0].flags, 1u);  // one waypoint
    EXPECT_EQ(mission_Paths[1].count, 4u);
    EXPECT_EQ(mission_Paths[1].flags, 0x10u);
    // A waypoint outside the markers ends the path there.
    EXPECT_EQ(mission_Paths[2].count, 2u);

    i32 x = -1, y = -1;
    EXPECT_EQ(mission_GetPathPoint(1, 2, &x, &y), 1);
    EXPECT_EQ(x, 200 << 16);
    EXPECT_EQ(y, 5 << 16);
    // The index must be below the count: 4 is one past the last waypoint of path 1. A path number
    // outside the table gives 0 too.
    EXPECT_EQ(mission_GetPathPoint(1, 4, &x, &y), 0);
    EXPECT_EQ(mission_GetPathPoint(128, 0, &x, &y), 0);
    EXPECT_EQ(mission_GetPathPoint(-1, 0, &x, &y), 0);
    // From path 27 on, the first waypoint whatever the index.
    EXPECT_EQ(mission_GetPathPoint(30, 1, &x, &y), 1);
    // Path 30 is written as 3 0, so index 1 would be marker 0 at x = 0; the result is marker 3 at
    // x = 300.
    EXPECT_EQ(x, 300 << 16);

    // Distances in steps of 16 units, the larger plus half the smaller.
    EXPECT_EQ(mission_NearestWaypoint(1, 110 << 16, 5 << 16), 1);
    // Marker 3 is 20 and 45 units away, about 1 and 2 steps, so its distance is about 2. Marker 2
    // is 80 units away in x, 5 steps, and farther.
    EXPECT_EQ(mission_NearestWaypoint(1, 280 << 16, -40 << 16), 3);
    EXPECT_EQ(mission_NearestWaypoint(1, -90 << 16, 0), 0);
    EXPECT_EQ(mission_NearestWaypoint(0, 280 << 16, 0), 0);  // one waypoint
    // 0 is also the answer for a path outside the table, so a caller can't tell it from the first
    // waypoint.
    EXPECT_EQ(mission_NearestWaypoint(200, 0, 0), 0);

    // A waypoint count above 32 is cut to 32.
    std::string file = bytes(src);
    // The paths follow the four object records, and the count is the second word of a path's
    // record. This raises the count of path 0 from 1 to 40.
    put32(file, MISSION_HEADER_SIZE + 4 * MISSION_RECORD_SIZE + 4, 40);
    ASSERT_TRUE(test_WriteFile(dir.file("cut.bms"), file));
    ASSERT_EQ(mission_Load("cut.bms", 1), 1);
    EXPECT_EQ(mission_Paths[0].count, 32u);
    // With more than one waypoint the loader does not set the flag that path 0 had above.
    EXPECT_EQ(mission_Paths[0].flags, 0u);
}

// The corners are sorted axis by axis, not swapped as a whole: (10, 0, 5) and (0, 3, 1) give a
// minimum of (0, 0, 1) and a maximum of (10, 3, 5).
TEST_F(MissionFileTest, BoxesAreStoredWithTheMinimumFirst) {
    ASSERT_EQ(load(std::string(kHeader) + "[Box]\ncorner1 = 10 0 5\ncorner2 = 0 3 1\nvalues = 7 8 9\n"), 1);
    ASSERT_EQ(mission_BoxCount, 1u);
    const MissionBox& b = mission_Boxes[0];
    EXPECT_EQ(b.min[0], 0);
    EXPECT_EQ(b.min[1], 0);
    EXPECT_EQ(b.min[2], 1 << 16);
    EXPECT_EQ(b.max[0], 10 << 16);
    EXPECT_EQ(b.max[1], 3 << 16);
    EXPECT_EQ(b.max[2], 5 << 16);
    // The three values are kept as plain numbers, without the shift that the corners get.
    EXPECT_EQ(b.values[0], 7u);
    EXPECT_EQ(b.values[2], 9u);

    // 130 boxes: 128 are kept, the rest read and dropped.
    std::string many = kHeader;
    for (int i = 0; i < 130; ++i) many += "[Box]\ncorner1 = " + std::to_string(i) + " 0 0\n";
    ASSERT_EQ(load(many), 1);
    EXPECT_EQ(mission_BoxCount, MISSION_BOXES);
    // Box i reaches from 0 to i along x, so the last slot holds box 127 and was not overwritten by
    // boxes 128 and 129.
    EXPECT_EQ(mission_Boxes[127].max[0], 127 << 16);

    // No boxes, or a negative count: the load ends well.
    ASSERT_EQ(load(kHeader), 1);
    EXPECT_EQ(mission_BoxCount, 0u);
    std::string file = bytes(kHeader);
    // Without boxes the file ends with their count, so the last four bytes are the count; the
    // value written is -3.
    put32(file, file.size() - 4, 0xFFFFFFFDu);
    ASSERT_TRUE(test_WriteFile(dir.file("neg.bms"), file));
    EXPECT_EQ(mission_Load("neg.bms", 1), 1);
    EXPECT_EQ(mission_BoxCount, 0u);
}

// A count above its table: the extra records are read and dropped, the count (and the
// header's) stays at the table's size and the file's later sections still line up.
TEST_F(MissionFileTest, ACountAboveItsTableKeepsTheTablesSize) {
    std::string src = kHeader;
    // The loop runs up to and including DCB_ITEMS, which makes one record more than the table
    // holds. The object ids are the record numbers, to show which ones were kept.
    for (u32 i = 0; i <= DCB_ITEMS; ++i) src += "[Item]\ntype = 4130\nobject_id = " + std::to_string(i) + "\n";
    src += "[Marker]\ntype = 6005\nposition = 7 0 0\n[Path 0]\nwaypoints = 0\n";
    ASSERT_EQ(load(src), 1);
    EXPECT_EQ(dcb_ItemCount, DCB_ITEMS);
    EXPECT_EQ(mission_Header.itemCount, static_cast<i32>(DCB_ITEMS));
    // The last slot keeps its own record; the extra one did not replace it.
    EXPECT_EQ(dcb_Items[DCB_ITEMS - 1].objectId, DCB_ITEMS - 1);
    EXPECT_EQ(PlTestMsgBox_Shown(), 1);  // "Too many items 1201 (max is 1200)"
    // The marker and the path lie behind the items in the file. They load right only if the extra
    // item record was read past and not just skipped in the count.
    EXPECT_EQ(dcb_MarkerCount, 1u);
    EXPECT_EQ(dcb_Markers[0].place.x, 7 << 16);
    EXPECT_EQ(mission_Paths[0].count, 1u);

    // A negative count reads no records.
    std::string file = bytes(std::string(kHeader) + "[Marker]\ntype = 6005\n");
    // The header holds the item count at byte 164; the value is -16. The source has no items, so
    // the marker is still where the loader looks for it.
    put32(file, 164, 0xFFFFFFF0u);
    ASSERT_TRUE(test_WriteFile(dir.file("neg.bms"), file));
    ASSERT_EQ(mission_Load("neg.bms", 1), 1);
    EXPECT_EQ(dcb_ItemCount, 0u);
    EXPECT_EQ(mission_Header.itemCount, 0);
    EXPECT_EQ(dcb_MarkerCount, 1u);
}

// The loader takes version 16 and above; the mission list's header readers only 16.
TEST_F(MissionFileTest, VersionsAndTheHeaderReaders) {
    u8 header[MISSION_HEADER_SIZE];
    // The writer makes version 16 only; the seventeen is put in by hand.
    std::string v17 = bytes("[Header]\nname = \"Seventeen\"\n", "v17.bms");
    // The first four bytes are "BMS" and the version, so byte 3 alone changes the version.
    v17[3] = 17;
    ASSERT_TRUE(test_WriteFile(dir.file("v17.bms"), v17));
    ASSERT_EQ(mission_Load("v17.bms", 1), 1);
    EXPECT_STREQ(mission_Header.name, "Seventeen");
    // The buffer is filled with a pattern first, so that the zeros checked below must have been
    // written by the reader. On a refusal the name at byte 4 is emptied as well.
    memset(header, 0xAA, sizeof header);
    EXPECT_EQ(mission_ReadHeader("v17.bms", header), 0);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[4], 0);
    memset(header, 0xAA, sizeof header);
    EXPECT_EQ(mission_ReadHeaderFromDisk("v17.bms", header), 0);
    EXPECT_EQ(header[0], 0);

    build("[Header]\nname = \"Sixteen\"\n", "v16.bms");
    EXPECT_EQ(mission_ReadHeader("v16.bms", header), 1);
    // The reader hands over the raw header: 0x10 is version 16, and the name starts right after
    // it.
    EXPECT_EQ(memcmp(header, "BMS\x10", 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(header + 4), "Sixteen");
    EXPECT_EQ(mission_ReadHeaderFromDisk("v16.bms", header), 1);
    EXPECT_EQ(mission_ReadHeader("missing.bms", header), 0);

    std::string file = bytes(kHeader);
    file[3] = 15;
    ASSERT_TRUE(test_WriteFile(dir.file("v15.bms"), file));
    EXPECT_EQ(mission_Load("v15.bms", 1), 0);
    EXPECT_NE(errorLog().find("v15.bms: not a mission file"), std::string::npos) << errorLog();
    // The version is put right again, so that the next refusal can come only from the changed
    // letter.
    file[3] = 16;
    file[1] = 'X';
    ASSERT_TRUE(test_WriteFile(dir.file("magic.bms"), file));
    EXPECT_EQ(mission_Load("magic.bms", 1), 0);
    EXPECT_EQ(mission_ReadHeaderFromDisk("magic.bms", header), 0);
    EXPECT_EQ(mission_Load("missing.bms", 1), 0);
    EXPECT_NE(errorLog().find("missing.bms: the file is missing"), std::string::npos);
}

// Names longer than their fields are cut inside them.
TEST_F(MissionFileTest, HeaderNamesEndInsideTheirFields) {
    std::string file = bytes(kHeader);
    // The name fields are filled to their last byte, leaving no terminator in the file; the loader
    // has to end the texts itself.
    for (size_t i = 4; i < 564; ++i)
        if ((i >= 4 && i < 132) || (i >= 212 && i < 243) || (i >= 268 && i < 332)) file[i] = 'n';
    ASSERT_TRUE(test_WriteFile(dir.file("long.bms"), file));
    ASSERT_EQ(mission_Load("long.bms", 1), 1);
    EXPECT_EQ(strlen(mission_Header.name), 31u);
    EXPECT_EQ(strlen(mission_Header.designer), 31u);
    EXPECT_EQ(strlen(mission_Header.terrain), 63u);
    // This field is one byte shorter than the others' 32 or 64: it covers bytes 212 to 242, and
    // byte 243 is the `listed` mark, which must not be taken for text.
    EXPECT_EQ(strlen(mission_Header.environment), 30u);
    EXPECT_EQ(strlen(mission_Header.terrainTexture), 31u);
    EXPECT_EQ(strlen(mission_Header.dialogue), 31u);
    // Byte 35 is the last of the name and 242 the last of the environment: the ends are written
    // into the header's own bytes.
    EXPECT_EQ(mission_Header.bytes[35], 0);
    EXPECT_EQ(mission_Header.bytes[242], 0);
}

// Every cut of a whole mission, and altered counts, give 0 with a line naming the file
// and the world cleared; the whole file still loads afterwards.
TEST_F(MissionFileTest, CutAndAlteredFilesGiveZeroAndAClearWorld) {
    // The source has a record for nearly every section, two markers of one number and a hangar
    // with doors, so that a failed load has something to clear in many tables.
    std::string src = std::string(kHeader) +
                      "[Item]\ntype = 4130\n[Decoration]\ntype = 4401\n[Marker]\ntype = 6013\nmarker_number = 1\n"
                      "[Marker]\ntype = 6013\nmarker_number = 1\nposition = 4 4 0\n[Organic]\ntype = 5300\n"
                      "[Path 0]\nwaypoints = 0 1\n[Group 2]\nvalues = 1 2 3\n"
                      "[Event]\ntrigger = kind 1 sub 10 a 1 b 1\naction = kind 12 code 5 a 1\n[Event]\n"
                      "[Box]\ncorner1 = 1 2 3\n";
    std::string whole = bytes(src);
    // The whole mission is loaded first, so the first cut file meets a full world and must clear
    // it.
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    // Five object records: one item, one decoration, two markers and one organic.
    const size_t events = eventsAt(5);
    // Cuts go byte by byte through the first 600 bytes and the last 200, and in steps of 97
    // between them, which keeps the number of loads down.
    for (size_t cut = 0; cut < whole.size(); cut += cut < 600 || cut + 200 > whole.size() ? 1 : 97) {
        ASSERT_TRUE(test_WriteFile(dir.file("cut.bms"), whole.substr(0, cut)));
        // The log is emptied for each cut, so the line found below belongs to this load and not to
        // an earlier one.
        util_ResetErrorLog(1);
        ASSERT_EQ(mission_Load("cut.bms", 1), 0) << cut;
        EXPECT_NE(errorLog().find("cut.bms: "), std::string::npos) << cut;
        EXPECT_EQ(dcb_ItemCount + dcb_DecorationCount + dcb_MarkerCount + dcb_OrganicCount, 0u) << cut;
        // A failed load leaves this placeholder as the name, not the name of the mission loaded
        // before.
        EXPECT_STREQ(mission_Header.name, "No Name Loaded");
        EXPECT_EQ(event_EventCount, 0u);
        EXPECT_EQ(door_Count, 0u);
        EXPECT_EQ(dcb_StateBlocks[0].owner, nullptr);
    }
    struct Alteration {
        size_t at;
        u32 value;
        const char* fault;
    };
    // Byte 164 is the item count, and the events section starts with three counts of four bytes.
    // The box count is 40 bytes before the end: 4 for itself and 36 for the one box, so a 2 there
    // asks for a box that is not in the file.
    const Alteration alterations[] = {
        {164, 0x7FFFFFFF, "the items run past the end"},
        {events, 0x10000, "the events section's counts run past the file"},
        {events + 4, 0x7FFFFFFF, "the events section's counts run past the file"},
        {events + 8, 0xFFFFFFFF, "the events section's counts run past the file"},
        {whole.size() - 40, 2, "the boxes are cut short"},
    };
    for (const Alteration& a : alterations) {
        std::string file = whole;
        put32(file, a.at, a.value);
        ASSERT_TRUE(test_WriteFile(dir.file("bad.bms"), file));
        util_ResetErrorLog(1);
        EXPECT_EQ(mission_Load("bad.bms", 1), 0) << a.fault;
        EXPECT_NE(errorLog().find(std::string("bad.bms: ") + a.fault), std::string::npos) << errorLog();
        EXPECT_EQ(dcb_ItemCount, 0u);
    }
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    EXPECT_EQ(dcb_OrganicCount, 1u);
    // The second [Event] has no lines of its own and still counts.
    EXPECT_EQ(event_EventCount, 2u);
    // An empty fault text marks success; the faults of the failed loads above must not stay
    // behind.
    EXPECT_EQ(mission_LoadFault[0], 0);
}

TEST_F(MissionFileTest, GroupRowsCountTheirMembers) {
    ASSERT_EQ(load(std::string(kHeader) +
                   "[Item]\ntype = 4130\ngroup = 3\n[Item]\ntype = 4130\ngroup = 3\n[Item]\ntype = 4130\n"
                   "[Decoration]\ntype = 4400\ngroup = 3\n[Organic]\ntype = 5300\ngroup = 5\n"
                   "[Organic]\ntype = 5300\ngroup = 5\n[Marker]\ntype = 6005\ngroup = 5\n"
                   "[Group 3]\nvalues = 11 12 13\n"),
              1);
    EXPECT_EQ(mission_Groups[3].value1, 11u);
    EXPECT_EQ(mission_Groups[3].value2, 12u);
    EXPECT_EQ(mission_Groups[3].value3, 13u);
    // Loading fills the three values of a group, while its members are counted by this separate
    // call, which needs the objects to be placed already.
    mission_CountGroupMembers();
    EXPECT_EQ(mission_Groups[0].members, 0u);  // row 0 counts nothing
    // Two items and one decoration: a group can have members from more than one table.
    EXPECT_EQ(mission_Groups[3].members, 3u);
    EXPECT_EQ(mission_Groups[5].members, 2u);  // markers are not members
    EXPECT_EQ(mission_Groups[3].living, 3u);
    // Destroyed objects stay in their tables and are told by the flag alone, so a count of the
    // living has to test it: 3 less these two is 1.
    dcb_Items[1].flags |= DCB_DESTROYED;
    dcb_Decorations[0].flags |= DCB_DESTROYED;
    mission_CountGroupsAlive();
    EXPECT_EQ(mission_Groups[3].living, 1u);
    EXPECT_EQ(mission_Groups[3].recount, 1u);
    EXPECT_EQ(mission_Groups[5].living, 2u);
    EXPECT_EQ(mission_Groups[0].living, 0u);

    // The three calls set the alert to 2, 1 and 0 in turn, so each check sees a change from the
    // last.
    mission_SetGroupAlert(3);
    EXPECT_EQ(mission_Groups[3].alert, 2u);
    mission_SetGroupAlertYellow(3);
    EXPECT_EQ(mission_Groups[3].alert, 1u);
    mission_SetGroupAlertGreen(3);
    EXPECT_EQ(mission_Groups[3].alert, 0u);
    mission_SetGroupAlert(64);  // outside the rows: nothing

    dcb_Organics[1].flags |= DCB_HUMAN;
    mission_SetOrganicGroupAlert(5, 1);
    EXPECT_EQ(dcb_Organics[0].state->alert, 1);
    // The alert also starts a timer: 3720 ticks, which is 60 * 62.
    EXPECT_EQ(dcb_Organics[0].state->alertTimer, 3720);
    EXPECT_EQ(dcb_Organics[1].state->alert, 0);  // a human player's soldier is left alone
}

// The plot is read from the file and not from the world, so the mission is built but not loaded.
// Of the six records two give entries: the items with record flags 0x10 and 0x40 and the item
// without an icon are left out, and the 6038 marker gives the centre instead.
TEST_F(MissionFileTest, TheMapPlotOfAMission) {
    build(std::string(kHeader) +
              "[Item]\ntype = 4130\nmap_icon = 3\nposition = 8 -8 0\nteam = 2\n"
              "[Item]\ntype = 4130\nmap_icon = 3\nrecord_flags = 0x10\n"
              "[Item]\ntype = 4130\nmap_icon = 3\nrecord_flags = 0x40\n"
              "[Item]\ntype = 4130\n"
              "[Decoration]\ntype = 4400\nmap_icon = 6\nposition = -4 0 0\n"
              "[Marker]\ntype = 6038\nposition = 40 80 0\n",
          "map.bms");
    MissionMapEntry e[8];
    i32 x = 0, y = 0;
    ASSERT_EQ(mission_ReadMapObjects("map.bms", e, 8, &x, &y), 2);
    EXPECT_EQ(e[0].icon, 3);
    // The map has 4 units to the point with its middle at 512, and y runs the other way: 512 + 8 /
    // 4 = 514 and 512 - (-8) / 4 = 514.
    EXPECT_EQ(e[0].x, 514);
    EXPECT_EQ(e[0].y, 514);
    EXPECT_EQ(e[0].team, 2);
    EXPECT_EQ(e[1].icon, 6);
    EXPECT_EQ(e[1].x, 511);
    // The centre uses the same scale: 512 + 40 / 4 = 522 and 512 - 80 / 4 = 492.
    EXPECT_EQ(x, 522);
    EXPECT_EQ(y, 492);
    // The result is the number of entries written, held to the size given, not the number the file
    // has.
    EXPECT_EQ(mission_ReadMapObjects("map.bms", e, 1, &x, &y), 1);
    EXPECT_EQ(mission_ReadMapObjects("missing.bms", e, 8, &x, &y), 0);
}

TEST_F(MissionFileTest, ListedMissionsAreMarkedByName) {
    ASSERT_EQ(load(kHeader, "cmp_d06m02.bms"), 1);
    EXPECT_EQ(mission_Header.listed, 1);
    // The mark is a byte of the header itself, the one right after the environment's text.
    EXPECT_EQ(mission_Header.bytes[243], 1);
    ASSERT_EQ(load(kHeader, "d06m03.bms"), 1);
    EXPECT_EQ(mission_Header.listed, 0);
}

// The mission start's preparation: target point, bounds from the model, matrix,
// home, signatures, and the definitions' init functions.
TEST_F(MissionFileTest, StartPreparesEveryObject) {
    // The fixture's definitions have no graphics, so they are replaced before the mission is
    // loaded; objects point to their definitions, and none may be placed at this moment.
    itemdef_FreeTable();
    ASSERT_EQ(loadItems("begin dummy\n id 100000\nend\n"
                        "begin crate\n id 104130\n type object\n graphic crate\nend\n"
                        "begin tower\n id 104400\n type building\n attrib: aidata NoTarget\n radarsig 40\n heatsig 60\nend\n"
                        "begin jeep\n id 105001\n type vehicle\n graphic crate\n scale 2\n move_function herc\nend\n"),
              0);
    // The functions named in the definitions are bound before the load, because the objects copy
    // them from there.
    main_BindItemBehaviours();
    // The box reaches 2, 1 and 1 units to either side of a centre that lies 1 unit up.
    ASSERT_NE(model_BuildBox("crate", 2 << 16, 1 << 16, 1 << 16, "TARGET", 0, 0, 1 << 16), nullptr);
    ASSERT_EQ(load(std::string(kHeader) + "[Item]\ntype = 4130\nposition = 5 6 7\n[Item]\ntype = 5001\n"
                                          "[Decoration]\ntype = 4400\nposition = 1 2 3\nheading = 0\n"),
              1);
    for (i32 t : {4130, 5001}) dcb_EnableItemType(itemdef_FindByTypeId(t));
    // The start takes the bounds from the object's model, so the items are given theirs by hand
    // before it runs.
    for (u32 i = 0; i < 2; ++i) dcb_Items[i].model = dcb_Items[i].def->model;
    mission_StartObjects();

    const dcb& crate = dcb_Items[0];
    EXPECT_EQ(def(4130)->targetPoint, 1);
    EXPECT_EQ(crate.centreOffset[0], 0);
    EXPECT_EQ(crate.centreOffset[2], 1 << 16);
    // In 16.16 this is 2.44949 * 65536, rounded down. It is measured from the box's centre, not
    // from the object's position.
    EXPECT_EQ(crate.boundRadius, 160529);  // sqrt(2^2 + 1 + 1) units
    EXPECT_TRUE(crate.flags & DCB_MATRIX_FIXED);  // an object
    // The position stands in the fourth place of the matrix rows: x in m[3] and z in m[11].
    EXPECT_EQ(crate.matrix.m[3], 5 << 16);
    EXPECT_EQ(crate.matrix.m[11], 7 << 16);
    // The definition's scale doubles the bounds.
    const dcb& jeep = dcb_Items[1];
    EXPECT_EQ(jeep.centreOffset[2], 2 << 16);
    // The scale of 2 doubles the length before rounding: 4.89898 * 65536 = 321059, one more than
    // twice the crate's rounded radius.
    EXPECT_EQ(jeep.boundRadius, 321059);
    EXPECT_FALSE(jeep.flags & DCB_MATRIX_FIXED);  // a vehicle with a move function
    const dcb& tower = dcb_Decorations[0];
    // The NoTarget attribute of the definition becomes a flag on the object, and the two
    // signatures are copied to it as well.
    EXPECT_TRUE(tower.flags & DCB_NOT_TARGET);
    EXPECT_EQ(tower.radarSig, 40);
    EXPECT_EQ(tower.heatSig, 60);
    ASSERT_NE(tower.state, nullptr);
    EXPECT_EQ(tower.state->home[0], 1 << 16);
    EXPECT_EQ(tower.state->home[2], 3 << 16);
    // The home keeps the converted heading: a written 0 is 90 - 0 = 90 degrees, 0x40000000.
    EXPECT_EQ(tower.state->homeHeading, static_cast<i32>(turnOfDegrees(90)));
}

}  // namespace
