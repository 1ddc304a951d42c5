// The demo mission as the content build makes it: demo.bms, demo.bin, game.wac and
// demo.wac in ravero.pff. It loads whole from the archive, its events run on the
// server frame's schedule up to the win text, its scripts compile cleanly and run every
// 64 ticks, its dump builds the same file again, and cut copies of it are refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/fx.h"
#include "core/key.h"
#include "core/pff.h"
#include "core/scramble.h"
#include "core/text.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "terrain/env.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "tests/world/mission_fixture.h"
#include "units/player.h"
#include "world/dcb_scan.h"
#include "world/explode.h"
#include "world/los.h"
#include "world/farp.h"
#include "world/frag.h"
#include "units/ai.h"
#include "units/heli.h"
#include "units/kstn.h"
#include "units/heli.h"
#include "units/units_hooks.h"
#include "shell/input.h"
#include "shell/inputcmd.h"
#include "world/frag.h"
#include "world/rounds.h"
#include "world/ammodef.h"
#include "world/rounds_hit.h"
#include "world/world.h"
#include "world/debris.h"
#include "shell/inputcmd.h"
#include "units/animmap.h"
#include "units/organic.h"
#include "units/troop.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/powerup.h"
#include "world/itemdef.h"
#include "world/hookrec.h"

namespace {

class DemoMissionTest : public MissionTest {
protected:
    // The content is built once for the suite; each test mounts its archive.
    static void SetUpTestSuite() {
        content = new TempDir;
        ASSERT_EQ(test_RunDataTool("build '" + std::string(GUNSHIP_SOURCE_DIR) + "/content' '" + content->path + "/data'"),
                  0);
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    static std::string data() { return content->path + "/data"; }
    void SetUp() override {
        MissionTest::SetUp();
        ASSERT_NE(content, nullptr);
        itemdef_FreeTable();
        ASSERT_EQ(pff_MountGameArchives("ravero.pff", nullptr, data().c_str()), 0);
        ASSERT_EQ(itemdef_LoadFile("items.def", DEF_STARTUP_SEED), 0);
        main_BindItemBehaviours();
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "demo.bms");
        GameSetup.missionTextTable = text_LoadResource("demo.bin", 12288);
        ASSERT_NE(GameSetup.missionTextTable, nullptr);
    }
    static TempDir* content;
    void TearDown() override {
        frag_ClearAll();  // as the next mission's start does: no piece outlives its mission
        ammodef_FreeAll();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        if (GameSetup.missionTextTable) mem_FreeMem(GameSetup.missionTextTable);
        GameSetup.missionTextTable = nullptr;
        MissionTest::TearDown();
    }
    // One unpaused game tick as far as the world's missions take part: the script's
    // environment tick and the server frame.
    static void tick() {
        polytrn_Tick();
        server_Frame();
    }
    static const dcb* byId(u32 id) {
        for (u32 i = 0; i < DCB_OBJECTS; ++i)
            if (dcb_Objects[i].typeIndex && dcb_Objects[i].objectId == id) return &dcb_Objects[i];
        return nullptr;
    }
    // The loaded mission's objects started as the mission start does for the units: the
    // particle definitions and the ammunition first (the profiles name their weapons by
    // ammunition; without it the gunship has none and flees), full hit points, a fresh
    // AI data area, every object given its models, then the objects' own starts.
    // Every object's item type enabled and its models given, as the mission start does.
    static void bindModels() {
        for (dcb& o : dcb_Objects)
            if (o.typeIndex && o.def) {
                dcb_EnableItemType(static_cast<i32>(o.typeIndex));
                o.model = o.def->model;
                o.huskModel = o.def->huskModel;
            }
    }
    static void startUnits() {
        ammodef_FreeAll();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
        ASSERT_EQ(ammodef_LoadFile("ammo.def"), 0);
        giveHitPoints();
        ai_ResetAll();
        bindModels();
        mission_StartObjects();
        mission_CountGroupMembers();
    }
};

TempDir* DemoMissionTest::content = nullptr;

TEST_F(DemoMissionTest, LoadsWholeFromTheArchive) {
    GameSetup.vehicleChoice = 1;  // as a single-player start sets it: the Kestrin
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    EXPECT_EQ(errorLog(), "");
    EXPECT_STREQ(mission_Header.name, "Demo Mission");
    EXPECT_EQ(mission_Header.win[0], 1);
    EXPECT_EQ(dcb_ItemCount, 26u);  // with the rifle lying by the ammunition case
    EXPECT_EQ(dcb_DecorationCount, 24u);
    EXPECT_EQ(dcb_MarkerCount, 25u);
    EXPECT_EQ(dcb_OrganicCount, 5u);  // the player's craft and the four soldiers
    EXPECT_EQ(dcb_Organics[0].def->typeId, 5000);
    GameSetup.vehicleChoice = 0;
    // Every record has its definition; the mortar and the nest carry state blocks.
    struct Table {
        const dcb* slots;
        u32 count;
    };
    for (const Table& t : {Table{dcb_Items, dcb_ItemCount}, Table{dcb_Decorations, dcb_DecorationCount},
                           Table{dcb_Markers, dcb_MarkerCount}, Table{dcb_Organics, dcb_OrganicCount}})
        for (u32 i = 0; i < t.count; ++i) EXPECT_NE(t.slots[i].def, nullptr) << i;
    ASSERT_NE(byId(20), nullptr);
    EXPECT_NE(byId(20)->state, nullptr);
    EXPECT_EQ(byId(21)->state->alert, 1);
    // The hangar's two doors.
    const dcb* hangar = byId(30);
    ASSERT_NE(hangar, nullptr);
    EXPECT_EQ(door_Count, 2u);
    EXPECT_EQ(hangar->firstDoor, 0u);
    EXPECT_EQ(door_Records[1].owner, hangar);
    EXPECT_EQ(door_Records[1].number, 2u);
    // The markers: the landing zone's corners found by the box trigger, the bunker's
    // fire marker, the patrol path.
    EXPECT_EQ(dcb_Markers[5].def->typeId, 6088);
    EXPECT_STREQ(dcb_Markers[5].markerText, "Effect_Flame");
    EXPECT_EQ(dcb_Markers[6].def->typeId, 6038);
    EXPECT_EQ(dcb_Markers[9].def->typeId, 6088);
    EXPECT_EQ(dcb_Markers[9].classA, 3);
    EXPECT_EQ(mission_Paths[0].count, 3u);
    EXPECT_EQ(event_EventCount, 8u);
    const MissionTrigger& box = event_Triggers[event_Events[2].firstTrigger];
    EXPECT_EQ(box.kind, 1u);
    EXPECT_EQ(box.b, 3);
    EXPECT_EQ(box.c, 4);
    EXPECT_EQ(mission_BoxCount, 1u);
    EXPECT_EQ(mission_Boxes[0].min[0], 90 << 16);
    // Its terrain and environment are the demo island's.
    EXPECT_EQ(polytrn_ReadDefinition(mission_Header.terrain, mission_Header.environment), nullptr);
}

// The start event gives the orders and lets the patrol go; the scripts run; destroying
// the bunker group wins the mission a second after the recount sees it.
TEST_F(DemoMissionTest, EventsAndScriptsPlayTheMission) {
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    giveHitPoints();
    mission_CountGroupMembers();
    EXPECT_EQ(mission_Groups[3].members, 3u);
    event_EvaluateStartEvents();
    EXPECT_EQ(lastText("msglist_AddSystem"), "Destroy the bunker and the guns beside it.");
    EXPECT_EQ(event_MissionFlags & 1, 1u);

    polytrn_StartEnvironment();
    EXPECT_STREQ(wac_FirstError, "");
    EXPECT_EQ(wac_G[0], 1);  // game.wac
    EXPECT_EQ(wac_V[0], 1);  // demo.wac

    // The start event sends the train along the rails; the patrol's event is the
    // second: phase 1, the second frame. Group 4 follows path 0, each member from the
    // waypoint nearest to it.
    const ObjState* train = byId(27)->state;
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->goalType, 1u);
    EXPECT_EQ(train->path, 1u);
    for (u32 id : {40u, 41u}) const_cast<dcb*>(byId(id))->state->goalType = 0;
    tick();
    EXPECT_EQ(byId(40)->state->goalType, 0u);
    tick();
    for (u32 id : {40u, 41u}) {
        const ObjState* s = byId(id)->state;
        EXPECT_EQ(s->goalType, 1u) << id;
        EXPECT_EQ(s->path, 0u) << id;
        EXPECT_EQ(s->waypoint, 0u) << id;  // both stand at Alpha
    }

    // The script's third run reports the patrol.
    for (int t = 2; t < 2 * 64 + 1; ++t) tick();
    EXPECT_EQ(wac_V[0], 3);
    EXPECT_EQ(lastText("msglist_AddSystem"), "Patrol reports: all quiet at the bunker.");

    for (u32 id : {20u, 21u, 31u}) const_cast<dcb*>(byId(id))->flags |= DCB_DESTROYED;
    int frames = 0;
    while (!hookrec_Last("overlay_ShowWinLoseText") && frames < 400) tick(), ++frames;
    // The recount runs every 63rd frame, the event every 8th, its delay 8 looks more.
    EXPECT_LE(frames, 63 + 8 + 64 + 8);
    EXPECT_GE(frames, 64);
    EXPECT_EQ(lastText("overlay_ShowWinLoseText"), "The bunker group is destroyed. Mission complete!");
    EXPECT_EQ(hookrec_Last("overlay_ShowWinLoseText")->value, 1);
    EXPECT_EQ(event_WinMask, 1u << 1);
    EXPECT_EQ(lastText("ptl_SpawnEmitter"), "Effect_Flame");

    event_EvaluateEndEvents();
    EXPECT_EQ(hookrec_Last("dlg_StartNumbered")->value, 1);
    polytrn_FreeAll();
    EXPECT_EQ(wac_Buffer, nullptr);
}

// The archive's demo.bms dumped builds the same bytes again; cut copies give 0.
// The demo's events act through the workers: the player's group over the landing zone
// sends the patrol back to the bunker's marker and the artillery kills it there, whose
// destroyed trigger then speaks. The gunner mans the spare nest and its threat scan
// finds the player's soldier in its cone only with a clear line of sight; at the rearm
// point the player is rearmed and the rearm screen takes every command until Escape.
TEST_F(DemoMissionTest, WorkersActOnTheDemo) {
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    giveHitPoints();
    mission_StartObjects();
    mission_CountGroupMembers();
    event_EvaluateStartEvents();
    dcb* player = dcb_CreatePlayerOrganic(nullptr, 1, 0, 1);
    ASSERT_NE(player, nullptr);
    player->group = 1;
    player->team = 1;
    player->hp = 100;
    player->place.x = 110 << 16;
    player->place.y = 110 << 16;
    player->place.z = 18 << 16;  // the zone's box lies between its corners' heights
    player_State.object = player;
    for (u32 i = 0; i < event_EventCount; ++i) event_Evaluate(&event_Events[i]);
    EXPECT_EQ(lastText("msglist_AddSystem"), "You are over the landing zone.");
    for (u32 id : {40u, 41u}) {
        EXPECT_EQ(byId(id)->place.x, 148 << 16) << id;
        EXPECT_EQ(byId(id)->place.y, 150 << 16) << id;
    }
    // The kill action: the patrol's hit points are gone; their own moves find them dead.
    for (u32 i = 0; i < event_EventCount; ++i) event_Evaluate(&event_Events[i]);
    for (u32 id : {40u, 41u}) {
        dcb* o = const_cast<dcb*>(byId(id));
        EXPECT_EQ(o->hp, 0) << id;
        ASSERT_NE(o->move, nullptr);
        o->move(o);
        EXPECT_TRUE(o->flags & DCB_DESTROYED) << id;
    }
    mission_CountGroupsAlive();
    for (u32 i = 0; i < event_EventCount; ++i) event_Evaluate(&event_Events[i]);
    EXPECT_EQ(lastText("msglist_AddSystem"), "Overlord: the artillery caught the patrol at the bunker.");

    // The gunner and his nest.
    dcb* gunner = const_cast<dcb*>(byId(64));
    dcb* nest = const_cast<dcb*>(byId(60));
    ASSERT_TRUE(gunner && nest && gunner->state);
    dcb_ManEmplacedWeapon(gunner, nest);
    EXPECT_EQ(gunner->mannedWeapon, nest);
    EXPECT_EQ(nest->linked, gunner);
    gunner->state->facing = 90 * 65536 / 360;
    gunner->state->fraction = 65536;
    gunner->state->alert = 2;
    // On flat test ground (the island's terrain is not built here), the gunner's body a
    // unit above it.
    ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32) { return u8{0}; })), 0);
    gunner->place.z = 1 << 16;
    auto standAt = [&](i32 ahead, i32 side, i32 above) {
        i32 s, c;
        fx_SinCos(gunner->place.yaw, &s, &c);
        player->place.x = gunner->place.x + static_cast<i32>((static_cast<i64>(c) * ahead - static_cast<i64>(s) * side) >> 6);
        player->place.y = gunner->place.y + static_cast<i32>((static_cast<i64>(s) * ahead + static_cast<i64>(c) * side) >> 6);
        player->place.z = polytrn_GetHeight(player->place.x, player->place.y) + above;
    };
    i32 score = 0;
    standAt(12, 1, 1 << 16);  // 12 units along the gunner's heading
    EXPECT_EQ(dcb_ScoreThreats(gunner, &score, nullptr), player);
    EXPECT_GT(score, 0);
    standAt(-12, 1, 1 << 16);  // behind him
    EXPECT_EQ(dcb_ScoreThreats(gunner, &score, nullptr), nullptr);
    standAt(12, 1, -(4 << 16));  // in the cone, below the ground
    EXPECT_EQ(dcb_ScoreThreats(gunner, &score, nullptr), nullptr);

    // The rearm point.
    farp_EnableItemType();
    player->place.x = 112 << 16;  // on the Kestrin's pad
    player->place.y = 122 << 16;
    player->hp = 5;
    farp_CheckOpen(player);
    EXPECT_EQ(farp_Open, 1u);
    EXPECT_EQ(player->hp, static_cast<i16>(player->def->hp));
    for (i32 command : {1, 5, static_cast<i32>(0x80000005u)}) {
        EXPECT_EQ(objbehav_FilterGameCommand(command), 1) << command;
        EXPECT_EQ(farp_Open, 1u);
    }
    EXPECT_EQ(objbehav_FilterGameCommand(21), 1);
    EXPECT_EQ(farp_Open, 0u);
    EXPECT_EQ(objbehav_FilterGameCommand(5), 0);
    player_State.object = nullptr;
}

TEST_F(DemoMissionTest, DumpBuildsTheSameFileAndCutCopiesAreRefused) {
    ASSERT_EQ(test_RunDataTool("pff extract '" + data() + "/ravero.pff' demo.bms demo-copy.bms"), 0);
    std::string original = test_ReadFile("demo-copy.bms");
    ASSERT_GT(original.size(), MISSION_HEADER_SIZE);
    std::string dump;
    ASSERT_EQ(test_RunDataTool("bms dump demo-copy.bms", &dump), 0);
    ASSERT_TRUE(test_WriteFile("dumped.txt", dump));
    ASSERT_EQ(test_RunDataTool("bms build dumped.txt again.bms"), 0);
    EXPECT_EQ(test_ReadFile("again.bms"), original);

    for (size_t cut : {size_t{0}, size_t{3}, size_t{563}, size_t{564}, original.size() / 2, original.size() - 37,
                       original.size() - 1}) {
        ASSERT_TRUE(test_WriteFile("cut.bms", original.substr(0, cut)));
        EXPECT_EQ(mission_Load("cut.bms", 1), 0) << cut;
        EXPECT_EQ(dcb_ItemCount, 0u);
    }
    EXPECT_EQ(mission_Load("demo-copy.bms", 1), 1);
}

// The patrol mission lies beside the archive with its texts: it loads from the game's
// folder, both missions' tables give the title and the briefing the mission list shows,
// and its dump builds the same file again.
TEST_F(DemoMissionTest, ThePatrolMissionLoadsFromTheGameFolder) {
    const std::string patrol = data() + "/patrol.bms";
    ASSERT_EQ(mission_Load(patrol.c_str(), 1), 1);
    EXPECT_EQ(errorLog(), "");
    EXPECT_STREQ(mission_Header.name, "Patrol");
    EXPECT_EQ(mission_Header.win[0], 1);
    EXPECT_EQ(dcb_ItemCount, 4u);
    EXPECT_EQ(dcb_MarkerCount, 7u);
    EXPECT_EQ(dcb_OrganicCount, 2u);
    EXPECT_NE(byId(20), nullptr);

    std::string dump;
    ASSERT_EQ(test_RunDataTool("bms dump '" + patrol + "'", &dump), 0);
    ASSERT_TRUE(test_WriteFile("dumped.txt", dump));
    ASSERT_EQ(test_RunDataTool("bms build dumped.txt again.bms"), 0);
    EXPECT_EQ(test_ReadFile("again.bms"), test_ReadFile(patrol));

    struct Titles {
        const char* table;
        const char* title;
    };
    for (const Titles& t : {Titles{"demo.bin", "Demo"}, Titles{"patrol.bin", "Patrol"}}) {
        std::string bytes = t.table == std::string("demo.bin") ? "" : test_ReadFile(data() + "/" + t.table);
        TextResource* table = nullptr;
        std::vector<u8> block(bytes.begin(), bytes.end());
        if (bytes.empty()) table = GameSetup.missionTextTable;
        else table = text_FixUp(block.data(), u32(block.size()));
        ASSERT_NE(table, nullptr) << t.table;
        EXPECT_STREQ(text_GetText(text_FindString(table, "Info", "TITLE")), t.title);
        const char* briefing = text_GetText(text_FindString(table, "Info", "BRIEFING"));
        ASSERT_NE(briefing, nullptr) << t.table;
        EXPECT_GT(strlen(briefing), 200u) << t.table;
    }
}

// The mission writer refuses, naming the field, what the game's header cannot hold; a
// header alone makes the header-only form of a mission.
TEST_F(DemoMissionTest, TheWriterRefusesValuesTheHeaderCannotHold) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"[Header]\nname = \"abcdefghijabcdefghijabcdefghij12\"\n", "(2): name: a text longer than its field"},
        {"[Header]\nversion = 15\n", "(2): version: the game reads version 16 only"},
        {"[Header]\nversion = 300\n", "(2): version: "},
        {"[Header]\nflags = -1\n", "(2): flags: "},
        {"[Item]\nheading = 40000\n", "heading: "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_WriteFile("bad.txt", c.source));
        std::string out;
        EXPECT_EQ(test_RunDataTool("bms build bad.txt bad.bms", &out), 1) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(test_ReadFile("bad.bms").empty());
    }
    ASSERT_TRUE(test_WriteFile("head.txt", "[Header]\nname = \"Header Only\"\nflags = 0x10\n"));
    ASSERT_EQ(test_RunDataTool("bms build head.txt head.bms"), 0);
    const std::string head = test_ReadFile("head.bms");
    EXPECT_EQ(head.size(), 20676u);
    EXPECT_EQ(head.substr(0, 4), std::string("BMS\x10", 4));
    std::string dump;
    ASSERT_EQ(test_RunDataTool("bms dump head.bms", &dump), 0);
    EXPECT_NE(dump.find("name = \"Header Only\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("flags = 0x10"), std::string::npos) << dump;
}

// The demo's ammunition and its rounds in the demo mission. The objects stand on a flat
// field of the terrain's own ground (the island's heights would need the mission
// start's snapping of objects to the ground), with no water.
class DemoRoundsTest : public DemoMissionTest {
protected:
    void SetUp() override {
        DemoMissionTest::SetUp();
        ASSERT_EQ(sndtrig_Load("kxgame.lwf", &sound_GameBank), 1);
        sound_DefaultBank = &sound_GameBank;
        ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32) { return u8{0}; })), 0);
        rounds_ClearAll();
        alert_ResetAll();
    }
    void TearDown() override {
        ammodef_FreeAll();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        sound_EndMission();
        sound_DefaultBank = nullptr;
        DemoMissionTest::TearDown();
    }
    // The mission loaded with its ammunition, every object given its model (the part
    // of the mission start that is built), full hit points and no water.
    void startMission() {
        ASSERT_EQ(mission_Load("demo.bms", 0), 1);
        // The particle definitions first: the ammunition's effects tables name them.
        ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
        ASSERT_EQ(ammodef_LoadFile("ammo.def"), 0);
        giveHitPoints();
        bindModels();
        env_WaterLevel = 0;
    }
    static dcb* object(u32 id) { return const_cast<dcb*>(byId(id)); }
    static dcb* fireAt(const char* ammo, dcb* shooter, f64 x, f64 y, f64 z, f64 heading) {
        // Heights are above the guard post's floor: the mission stands it on the ground.
        const dcb* post = byId(33);
        z += post ? post->place.z / 65536.0 : 0.0;
        Placement p{static_cast<i32>(x * 65536), static_cast<i32>(y * 65536), static_cast<i32>(z * 65536),
                    static_cast<u32>(static_cast<i64>(heading * 11930464.0)), 0, 0};
        const i32 slot = rounds_Fire(&p, shooter, ammodef_FindByName(ammo), 0);
        return &rounds_Table[slot];
    }
    static void worldTick() {
        rounds_UpdateAll();
        rounds_ProcessImpacts();
        ++gameloop_GameTick;
    }
    static inline i32 guardThinks[4];
    static void guardThink(dcb*, i32 event) {
        if (event >= 0 && event < 4) ++guardThinks[event];
    }
};

TEST_F(DemoRoundsTest, TheAmmunitionLoadsAtMissionStartWithItsEffectsAndItemTypes) {
    startMission();
    EXPECT_EQ(errorLog(), "");
    ASSERT_EQ(ammodef_Count, 14);
    const AmmoDef* first = ammodef_Get(0);
    EXPECT_STREQ(first->name, "default");
    EXPECT_EQ(first->effectCount, 18);
    const AmmoEffect* dirt = ammodef_FindEffect(first, AMMOFX_DIRT);
    ASSERT_NE(dirt, nullptr);
    EXPECT_NE(dirt->sound, nullptr);
    EXPECT_EQ(ammodef_GetBlastSound(0), dirt->sound);
    // The weapons' round types: the rifle's 5.56 mm is index 6, the M203's grenade 8.
    EXPECT_EQ(ammodef_FindByName("m556"), 6);
    EXPECT_EQ(ammodef_FindByName("m406"), 8);
    const AmmoDef* hydra = ammodef_Get(ammodef_FindByName("hydra70"));
    EXPECT_EQ(hydra->typeId, itemdef_FindByTypeId(4502));
    EXPECT_EQ(hydra->velocity, 700);
    EXPECT_EQ(ammodef_Get(ammodef_FindByName("m556"))->maxAge, first->maxAge);  // inherited
    EXPECT_TRUE(ammodef_Get(ammodef_FindByName("frag"))->flags & AMMO_TGRENADE);
    EXPECT_TRUE(ammodef_Get(ammodef_FindByName("buckshot"))->flags & AMMO_SHOTGUN);
    EXPECT_TRUE(ammodef_Get(ammodef_FindByName("rotor"))->flags & AMMO_INSTANTKILLZONE);
    // Every kind the mission and the ammunition name is enabled: the guard post has its
    // model with the window that breaks.
    const ItemDef* post = itemdef_Get(itemdef_FindByTypeId(4402));
    ASSERT_NE(post->model, nullptr);
    ASSERT_EQ(post->model->cmodel->partCount, 2);
    EXPECT_TRUE(post->model->cmodel->parts[1].flags & CPART_BREAKABLE);
    // The smoke puffs are in the archive.
    EXPECT_EQ(rounds_LoadSmokePuffs(), ROUNDS_SMOKE_PUFFS);
    rounds_FreeSmokePuffs();
}

// The player's Kestrin stands in the organics table but is a craft: rounds strike its
// hull wherever they meet it, not only within reach of its base point. A round across
// the tail boom, 4.4 units behind the base point, or the cabin 3 units ahead of it hits
// it; one above the boom flies on.
TEST_F(DemoRoundsTest, RoundsAcrossTheKestrinsTailBoomHitItsHull) {
    GameSetup.vehicleChoice = 1;  // as a single-player start sets it: the Kestrin
    startMission();
    GameSetup.vehicleChoice = 0;
    dcb* kestrin = object(1);
    ASSERT_NE(kestrin, nullptr);
    ASSERT_TRUE(kestrin >= dcb_Organics && kestrin < dcb_Organics + DCB_ORGANICS);
    ASSERT_EQ(kestrin->def->kind, ITEM_VEHICLE);
    ASSERT_NE(kestrin->model, nullptr);
    kestrin->hp = 1500;
    dcb* shooter = object(40);
    struct Case {
        f64 behind, above;
        bool hits;
    } cases[] = {{4.4, 0.2, true}, {-3.0, 0.4, true}, {4.4, 1.8, false}, {0.0, 3.5, false}};
    for (const Case& c : cases) {
        rounds_ClearAll();
        const i16 before = kestrin->hp;
        // From 20 units off the craft's right side (the soldiers stand on its left),
        // straight across it.
        const f64 yaw = kestrin->place.yaw / 4294967296.0 * 2.0 * 3.141592653589793;
        const f64 bx = kestrin->place.x / 65536.0 - c.behind * cos(yaw), by = kestrin->place.y / 65536.0 - c.behind * sin(yaw);
        const f64 sx = bx + 20.0 * sin(yaw), sy = by - 20.0 * cos(yaw);
        Placement p{static_cast<i32>(sx * 65536), static_cast<i32>(sy * 65536),
                    kestrin->place.z + static_cast<i32>(c.above * 65536), kestrin->place.yaw + 0x40000000u, 0, 0};
        const i32 slot = rounds_Fire(&p, shooter, ammodef_FindByName("20mm"), 0);
        ASSERT_GE(slot, 0);
        for (i32 t = 0; t < 10; ++t) worldTick();
        if (c.hits) {
            EXPECT_LT(kestrin->hp, before) << c.behind << " " << c.above;
            EXPECT_EQ(rounds_Hit.object, kestrin) << c.behind << " " << c.above;
        } else {
            EXPECT_EQ(kestrin->hp, before) << c.behind << " " << c.above;
            EXPECT_NE(rounds_Hit.object, kestrin) << c.behind << " " << c.above;
        }
    }
}

TEST_F(DemoRoundsTest, ABulletThroughTheGuardPostsGlassHitsTheGuardInTheSameTick) {
    startMission();
    dcb* guard = object(42);
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->model, nullptr);
    guard->think = guardThink;
    guardThinks[1] = 0;
    dcb* shooter = object(40);
    dcb* post = object(33);
    shooter->place.x = 130 << 16;
    shooter->place.y = 80 << 16;
    dcb* r = fireAt("default", shooter, 130, 80, 1.4, 180);
    worldTick();
    EXPECT_FALSE(rounds_IsLive(r));
    EXPECT_EQ(guard->hp, 100 - (40 - 1));  // the impact damage less his armour
    EXPECT_EQ(guardThinks[1], 1);
    EXPECT_EQ(guard->lastAttacker, shooter);
    EXPECT_EQ(rounds_Hit.object, guard);
    EXPECT_EQ(post->hp, 800);  // the glass lets it through without damage
    // The attacked events: the patrol's group against the guard's.
    EXPECT_NE(event_GroupAttackedGroup[shooter->group * 2 + guard->group / 32] & (1u << (guard->group % 32)), 0u);
}

TEST_F(DemoRoundsTest, ALawRocketsKillZoneDamagesEverythingInReach) {
    startMission();
    dcb* guard = object(42);
    dcb* post = object(33);
    dcb* shooter = object(40);
    player_State.object = shooter;
    post->hp = 2000;
    const i32 postHp = post->hp, guardHp = guard->hp;
    // Into the front wall below the window.
    dcb* r = fireAt("law", shooter, 130, 80, 0.5, 180);
    for (i32 t = 0; t < 20 && rounds_IsLive(r); ++t) {
        rounds_UpdateAll();
        if (!rounds_IsLive(r)) break;
        rounds_ProcessImpacts();
    }
    ASSERT_FALSE(rounds_IsLive(r));
    ASSERT_EQ(rounds_ImpactCount, 1);
    const RoundImpact e = rounds_Impacts[0];
    EXPECT_EQ(e.kind, 8);
    EXPECT_EQ(e.direct, post);
    const AmmoDef* law = e.ammo;
    rounds_ProcessImpacts();
    // The guard by the kill zone's linear fall between its radii, less his armour.
    auto dist = [&](const dcb* o) {
        auto a = [](i32 v) { return v < 0 ? -v : v; };
        return fx_ApproxDist3(a(o->place.x - e.x), a(o->place.y - e.y), a(o->place.z - e.z));
    };
    const i64 d = dist(guard);
    ASSERT_LT(d, law->kzMaxRadius);
    i64 want = law->kzDamage;
    if (d > law->kzMinRadius) want = want * (law->kzMaxRadius - d) / (law->kzMaxRadius - law->kzMinRadius);
    want -= guard->def->armour;
    EXPECT_EQ(guardHp - guard->hp, want);
    // The post: its direct hit and the kill zone; its window blown out and scarred.
    EXPECT_LT(post->hp, postHp - law->impactDamage);
    EXPECT_EQ(post->brokenParts & 2u, 2u);
    // The blast asks each of the four pane groups of the post for panes in reach.
    EXPECT_EQ(hookrec_Count("scar_BreakGlassInRadius", post), 4u);
    // Out of reach: the patrol's second man and the bunker group.
    EXPECT_EQ(object(41)->hp, object(41)->def->hp);
    EXPECT_EQ(object(21)->hp, object(21)->def->hp);
}

TEST_F(DemoRoundsTest, TwoRunsOfTheSameFiringLeaveTheSameTables) {
    struct Snapshot {
        std::string rounds;
        std::vector<i16> hp;
    };
    auto run = [&]() {
        Snapshot s;
        mission_ClearWorld();
        rounds_ClearAll();
        alert_ResetAll();
        ammodef_FreeAll();
        startMission();
        fx_SeedRandom(20261219);
        fx_SeedRandom2(7);
        gameloop_GameTick = 0;
        dcb* shooter = object(40);
        dcb* other = object(41);
        for (i32 t = 0; t < 120; ++t) {
            if (t % 10 == 0) fireAt("default", shooter, 130, 80 + (t % 3), 1.4, 180);
            if (t == 5) fireAt("buckshot", other, 125, 84, 1.2, 200);
            if (t == 8) fireAt("frag", shooter, 126, 80, 1.0, 180);
            if (t == 30) fireAt("law", other, 130, 82, 0.6, 185);
            worldTick();
        }
        s.rounds.assign(reinterpret_cast<const char*>(rounds_Table), sizeof rounds_Table);
        for (const dcb& o : dcb_Objects) s.hp.push_back(o.hp);
        return s;
    };
    const Snapshot a = run();
    const Snapshot b = run();
    EXPECT_TRUE(a.rounds == b.rounds);
    EXPECT_EQ(a.hp, b.hp);
    EXPECT_NE(a.hp[dcb_GlobalIndex(object(42))], 100);  // the firing did something
}

}  // namespace

// --- the living world ---

namespace {

// A hash over the numeric fields and ids of every record of the four tables and both
// rings (pointers left out: they differ from run to run).
u64 worldHash() {
    u64 h = 1469598103934665603ull;
    auto mix = [&](u64 v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    auto one = [&](const dcb& o) {
        if (!o.typeIndex) return;
        for (u64 v : {u64(o.typeIndex), u64(o.objectId), u64(u32(o.place.x)), u64(u32(o.place.y)), u64(u32(o.place.z)),
                      u64(o.place.yaw), u64(o.place.pitch), u64(o.place.roll), u64(u32(o.vel[0])), u64(u32(o.vel[1])),
                      u64(u32(o.vel[2])), u64(o.flags), u64(u16(o.hp)), u64(u32(o.thinkTimer)), u64(u32(o.classA)),
                      u64(u32(o.classB)), u64(o.fallenSections), u64(o.destroyedAt), u64(o.damageCause)})
            mix(v);
    };
    for (const dcb& o : dcb_Objects) one(o);
    for (const dcb& o : dcb_RingA.slots) one(o);
    for (const dcb& o : dcb_RingB.slots) one(o);
    for (u32 i = 0; i < door_Count; ++i) mix(u64(door_Records[i].state) << 32 | u32(door_Records[i].opening));
    return h;
}

// The mission's computer vehicles for a number of ticks, in the world update's order for
// them (think when due, then move; the message dispatch after all), from a fresh load.
// A hash over the item table and the AI blocks at the end.
// The mission must be loaded and its units started; the observer sees every tick.
u64 runComputerUnits(u32 ticks, const std::function<void(u32 tick)>& observe) {
    fx_SeedRandom(1);
    gameloop_GameTick = 0;
    for (u32 t = 0; t < ticks; ++t) {
        for (u32 i = 0; i < dcb_ItemCount; ++i) {
            dcb* o = &dcb_Items[i];
            if (!o->typeIndex || !o->ai) continue;
            if (o->thinkTimer <= 0 && o->think) o->think(o, 0);
            --o->thinkTimer;
            if (o->move) o->move(o);
        }
        rounds_UpdateAll();
        rounds_ProcessImpacts();
        ai_DispatchMessages();
        ++gameloop_GameTick;
        if (observe) observe(t);
    }
    u64 h = 1469598103934665603ull;
    auto mix = [&h](u32 v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        const dcb& o = dcb_Items[i];
        for (i32 w : {o.place.x, o.place.y, o.place.z, o.vel[0], o.vel[1], o.vel[2]}) mix(static_cast<u32>(w));
        for (u32 w : {o.place.yaw, o.place.pitch, o.place.roll, o.flags}) mix(w);
        if (o.ai)
            for (i32 w : {o.ai->state, o.ai->desiredX, o.ai->desiredY, o.ai->desiredSpeed, o.ai->thinkCount,
                          static_cast<i32>(o.ai->waypoint), o.ai->aim[3]})
                mix(static_cast<u32>(w));
    }
    return h;
}

}  // namespace

class LivingWorldTest : public DemoMissionTest {
protected:
    // The mission from load, with the player's soldier at the landing zone; then the
    // ticks of the game loop's share of the world: the world update, the particles and
    // the server frame (which runs the mission events). On the listed ticks the world
    // is shot at: each listed object loses its hit points and is told it was hit.
    u64 run(u32 ticks, bool withPlayer) {
        EXPECT_EQ(mission_Load("demo.bms", 0), 1);
        startUnits();
        fx_SeedRandom(77);
        fx_SeedRandom2(77);
        fx_SeedStdRandom(77);
        ServerPlayer sp{};
        dcb* p = withPlayer ? dcb_CreatePlayerOrganic(&sp, 0, 0, 0) : nullptr;
        if (p) p->place.x = p->place.y = 110 << 16;
        player_State.object = p;
        gameloop_LocalPlayer = p;
        world_Reset();
        event_EvaluateStartEvents();
        struct Shot {
            u32 tick, id;
        } shots[] = {{500, 25}, {600, 26}, {900, 29}, {1200, 28}, {1500, 37}, {2000, 35}, {2500, 34}, {3000, 30}};
        for (u32 t = 1; t <= ticks; ++t) {
            gameloop_GameTick = t;
            for (const Shot& s : shots) {
                if (s.tick != t) continue;
                dcb* o = const_cast<dcb*>(byId(s.id));
                if (!o) continue;
                rounds_Hit = RoundHit{};
                rounds_Hit.part = 1;
                rounds_Hit.damage = 100;
                o->hp = 0;
                if (o->think) o->think(o, 1);
                // The boat and the tank are wrecked as the units' death states will do.
                if (s.id == 28 || s.id == 29) debris_OnObjectDying(o);
            }
            world_UpdateFrame(t);
            ptl_Tick();
            server_Frame();
        }
        return worldHash();
    }
    // The island's heights under the mission, as its terrain start builds them: the
    // soldiers walk on them, and the demo's objects stand where they were placed on them.
    // The terrain and environment settings it brings are put back afterwards.
    void installIsland() {
        savedEnv = env_Settings;
        savedWater = env_WaterLevel;
        island = true;
        ASSERT_EQ(polytrn_ReadDefinition("demo", "demo"), nullptr);
        polytrn_UseConfig(&polytrn_Config);
        ASSERT_EQ(polytrn_BuildGround(polytrn_Config.depthMap), 0);
    }
    bool island = false;
    EnvSettings savedEnv{};
    i32 savedWater = 0;
    // The soldiers' animations, as the mission start gives every organic with an
    // animation map (the player's soldier has his from his constructor).
    static void attachAnimations() {
        for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i) {
            dcb* o = &dcb_Organics[i];
            if (!o->typeIndex || !o->def || !o->def->animName[0] || o->anim) continue;
            animmap_LoadModelMap(o->def->animName, DEF_STARTUP_SEED);
            animmap_SetBoneRenderHooks(o->def->model);
            animmap_AttachToObject(o);
        }
    }
    // One tick of the game loop with the player's soldier driven by what was queued for
    // the input pass: the commands, the controls, the player's frame, then the world.
    void playerTick(u32 n = 1) {
        for (const u32 end = clock + n; clock < end; ++clock) {
            gameloop_GameTick = clock;
            player_MovementRequest = 0;
            const u32 count = input_DeferredCount;
            GameCommand q[INPUT_DEFERRED_COMMANDS];
            memcpy(q, input_DeferredQueue, sizeof q);
            input_DeferredCount = 0;
            for (u32 k = 0; k < count; ++k) troop_Command(q[k].id, q[k].p1, q[k].p2, q[k].p3, 0);
            troop_UpdateControls(0, 0, 0, 0, 0);
            player_FrameUpdate();
            world_UpdateFrame(clock);
            ptl_Tick();
            server_Frame();
        }
    }
    void command(i32 id) { input_PostDeferredCommand(id, clock, 0, 0, 0); }
    u32 clock = 2;
    void TearDown() override {
        animmap_Shutdown();
        polytrn_FreeGround();
        if (island) {
            world_ClearGround();
            env_Settings = savedEnv;
            env_WaterLevel = savedWater;
            model_SetVertexTint(env_Settings.vertexRgb);
        }
        ammodef_FreeAll();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        player_State.object = nullptr;
        gameloop_LocalPlayer = nullptr;
        gameloop_GameTick = 0;
        GameSetup.networked = 0;
        GameSetup.notDedicated = 0;
        DemoMissionTest::TearDown();
    }
};

TEST_F(LivingWorldTest, TheDemoMissionRuns20000TicksAndTwoRunsGiveTheSameTables) {
    const u64 first = run(20000, true);
    // The things shot at went through their deaths.
    for (u32 id : {29u, 37u, 35u}) {
        const dcb* o = byId(id);
        ASSERT_NE(o, nullptr) << id;
        EXPECT_TRUE(o->flags & DCB_DESTROYED) << id;
    }
    EXPECT_EQ(byId(25), nullptr);  // the fuel drum blew up and is gone
    EXPECT_NE(byId(34)->fallenSections, 0u);  // the mast dropped its sections
    // The tank's wreck dropped and came to rest; the boat broke up.
    EXPECT_EQ(byId(29)->move, nullptr);
    EXPECT_TRUE(byId(28) == nullptr || (byId(28)->flags & DCB_HUSK));
    EXPECT_GT(world_ItemTicks, 19000u);
    mission_ClearWorld();
    ptl_ClearPool();
    const u64 second = run(20000, true);
    EXPECT_EQ(first, second);
}

TEST_F(LivingWorldTest, TheDockBeaconTurnsOnTheGroundAndTheSupplyDropComesDown) {
    run(1, true);
    const dcb* beacon = byId(65);
    const dcb* drop = byId(66);
    ASSERT_NE(beacon, nullptr);
    ASSERT_NE(drop, nullptr);
    const u32 yaw = beacon->place.yaw;
    const i32 high = drop->place.z;
    mission_ClearWorld();
    ptl_ClearPool();
    run(300, true);
    const i32 before = byId(66)->place.z;
    mission_ClearWorld();
    ptl_ClearPool();
    run(301, true);
    beacon = byId(65);
    drop = byId(66);
    // The beacon turns a 128th of a turn a tick and sits on the ground under it.
    EXPECT_EQ(beacon->place.yaw - yaw, 300u << 25);
    EXPECT_EQ(beacon->place.z, polytrn_GetHeightSmooth(beacon->place.x, beacon->place.y));
    // The drop opens falling 1/64 unit a tick; then, its canopy a quarter turn over, it
    // falls 3/64 unit a tick.
    EXPECT_EQ(drop->place.pitch, 0x40000000u);
    EXPECT_EQ(before - drop->place.z, 3 * 1024);
    EXPECT_GT(high - drop->place.z, 300 * 1024);
    EXPECT_LT(high - drop->place.z, 300 * 3 * 1024);
}

// The cargo lift stands still until the player's soldier steps onto its deck; then it
// rises a 128th of a unit a tick with him on it up to its 6 units of travel, and once he
// has stepped off it goes back down to where it stood.
TEST_F(LivingWorldTest, TheCargoLiftCarriesThePlayerUpAndComesBackDown) {
    run(1, true);
    dcb* lift = const_cast<dcb*>(byId(24));
    dcb* me = player_State.object;
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(me, nullptr);
    ASSERT_NE(lift->state, nullptr);
    me->flags &= ~DCB_HIDDEN;  // in play, as its activation leaves it
    const i32 rest = lift->place.z;
    u32 t = 2;
    auto step = [&](u32 n) {
        for (const u32 end = t + n; t < end; ++t) {
            gameloop_GameTick = t;
            world_UpdateFrame(t);
            ptl_Tick();
            server_Frame();
        }
    };
    step(100);
    EXPECT_EQ(lift->place.z, rest) << "moved without a rider";
    me->place.x = lift->place.x;
    me->place.y = lift->place.y;
    me->place.z = lift->place.z + (1 << 16);
    me->vel[0] = me->vel[1] = me->vel[2] = 0;
    step(60);
    ASSERT_EQ(me->support, lift);
    const i32 onDeck = me->place.z - lift->place.z;
    step(200);
    // Rising, the soldier on the deck with it.
    EXPECT_GT(lift->place.z - rest, 150 * 512);
    EXPECT_EQ(me->support, lift);
    EXPECT_NEAR(me->place.z - lift->place.z, onDeck, 0x1000);
    step(800);
    // At the top of its travel it stops.
    const i32 top = lift->place.z;
    EXPECT_GE(top - rest, 6 << 16);
    EXPECT_LT(top - rest, (6 << 16) + 2 * 512);
    step(20);
    EXPECT_EQ(lift->place.z, top);
    EXPECT_NEAR(me->place.z - lift->place.z, onDeck, 0x1000);
    // Off the deck (put down beside it), and the lift goes home.
    me->place.x = lift->place.x + (6 << 16);
    me->place.z = polytrn_GetHeightSmooth(me->place.x, me->place.y);
    step(900);
    EXPECT_NE(me->support, lift);
    EXPECT_NEAR(lift->place.z, rest, 512);
    step(100);
    EXPECT_NEAR(lift->place.z, rest, 512);
}

// The rifle lying beside the ammunition case: the player's soldier, walking by the
// commands of the input pass, steps onto it and takes it; weapon key 1 brings it into
// hand (31 ticks down, 31 up), it fires, and it is dropped.
TEST_F(LivingWorldTest, ThePlayerSoldierTakesTheRifleFiresItAndDropsIt) {
    ASSERT_EQ(weapon_LoadDefs("weapon.def"), 0);
    ASSERT_EQ(powerup_LoadFile("powerup.def"), 0);
    animmap_Start();  // the soldier's walk comes from his animations
    run(1, true);
    dcb* me = player_State.object;
    ASSERT_NE(me, nullptr);
    client_LocalPlayerId = 0;
    me->flags &= ~DCB_HIDDEN;  // in play, as its activation leaves it
    ASSERT_EQ(player_initPlayer(), 1);
    dcb* rifleItem = const_cast<dcb*>(byId(67));
    ASSERT_NE(rifleItem, nullptr);
    // The test has no island heights under the mission: the rifle lies on the ground.
    rifleItem->place.z = polytrn_GetHeightSmooth(rifleItem->place.x, rifleItem->place.y);
    fxmat_FromPlacement(&rifleItem->matrix, &rifleItem->place);
    ASSERT_NE(rifleItem->def->attrib & ATTR_POWERUP, 0u);
    WeaponSlot* rifle = &player_State.slotTable[5];
    ASSERT_NE(rifle->weapon, nullptr);
    const WeaponDef* m16 = rifle->weapon;
    wpnslots_InitSlot(rifle, nullptr, me);  // the rifle is the one on the ground
    // In hand: the first weapon there is.
    WeaponSlot* before = player_State.currentSlot;
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before, rifle);

    auto tick = [this](u32 n = 1) { playerTick(n); };

    // Two units short of it, facing it, then forward until it is gone from the ground.
    me->place.x = rifleItem->place.x - (2 << 16);
    me->place.y = rifleItem->place.y;
    me->place.z = polytrn_GetHeightSmooth(me->place.x, me->place.y);
    me->place.yaw = 0;
    tick(5);
    u32 walked = 0;
    while (byId(67) && walked < 300) {
        command(143);
        tick();
        ++walked;
    }
    EXPECT_EQ(byId(67), nullptr) << "not taken after " << walked << " ticks";
    EXPECT_EQ(rifle->weapon, m16);
    // Taken, it comes into hand through the switch: the weapon in hand lowered, the
    // rifle raised.
    auto switchTo = [&](WeaponSlot* slot) {
        u32 down = 0, up = 0;
        while (player_State.currentSlot != slot && down < 100) tick(), ++down;
        EXPECT_EQ(player_State.currentSlot, slot);
        while (player_State.raiseOffset != 0 && up < 100) tick(), ++up;
        return std::make_pair(down, up);
    };
    auto [down, up] = switchTo(rifle);
    EXPECT_LE(down, 34u);
    EXPECT_LE(up, 34u);
    // In his hands it is drawn by its first-person model.
    ASSERT_NE(m16->gfx1, nullptr);
    EXPECT_EQ(player_WeaponModelVisible(me), 1);
    tick(10);

    // Weapon key 2 takes the sniper's rifle, and key 1 the rifle again: each switch 31
    // ticks down, 31 up.
    WeaponSlot* sniper = &player_State.slotTable[10];
    ASSERT_NE(sniper->weapon, nullptr);
    for (const auto& [key, slot] : {std::make_pair(1, sniper), std::make_pair(0, rifle)}) {
        command(PLAYER_FIRST_WEAPON_KEY + key);
        auto [d, u] = switchTo(slot);
        EXPECT_GE(d, 30u) << key;
        EXPECT_LE(d, 33u) << key;
        EXPECT_GE(u, 29u) << key;
        EXPECT_LE(u, 33u) << key;
        tick(10);
    }

    // It fires, and once dropped it lies in the world again.
    const i32 rounds = rifle->rounds;
    hookrec_Clear();
    command(140);
    tick(3);
    EXPECT_NE(hookrec_Last("client_FireRound"), nullptr);
    EXPECT_LT(rifle->rounds, rounds);
    tick(30);
    ASSERT_EQ(player_DropWeapon(me), 1);
    EXPECT_EQ(rifle->weapon, nullptr);
    EXPECT_NE(hookrec_Last("client_SendAddWeapReq"), nullptr);
    EXPECT_NE(player_State.currentSlot, rifle);
    weapon_ResetTable();
    animmap_Shutdown();
}

TEST_F(LivingWorldTest, ADedicatedHostsWorldMovesWithoutAPlayerOthersWait) {
    GameSetup.networked = 1;
    GameSetup.authority = 1;
    GameSetup.notDedicated = 0;
    run(300, false);
    EXPECT_EQ(world_ItemTicks, 300u);
    mission_ClearWorld();
    // A listen server, a client or a single-player game waits for its player.
    GameSetup.notDedicated = 1;
    run(300, false);
    EXPECT_EQ(world_ItemTicks, 0u);
}

// The gunship flies its patrol round and round, the column drives down the road, the
// boat heaves on the river, the freight train stops at its line's end; two runs give
// the same tables.
TEST_F(DemoMissionTest, ComputerUnitsRunTheirCourse) {
    // Flat ground at 0 under the whole map (the island's heights come with its terrain
    // start), the water at the mission's level.
    ASSERT_EQ(world_InstallGround(std::vector<u8>(POLYTRN_DEPTH_BYTES, 0)), 0);
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    startUnits();
    const dcb* gunship = byId(50);
    const dcb* tank = byId(51);
    const dcb* boat = byId(54);
    const dcb* train = byId(55);
    const dcb* jet = byId(56);
    ASSERT_TRUE(gunship && tank && boat && train && jet);
    ASSERT_NE(gunship->ai, nullptr);
    std::vector<i32> heights;
    std::vector<u32> reached;  // the gunship's waypoints as it takes them
    u32 heading = gunship->ai->waypoint;
    const u64 first = runComputerUnits(20000, [&](u32 t) {
        if (t % 50 == 0) heights.push_back(boat->place.z);
        if (gunship->ai->waypoint != heading) reached.push_back(heading = gunship->ai->waypoint);
    });
    EXPECT_STREQ(gunship->ai->profile->name, "gunship.aip");
    EXPECT_EQ(gunship->ai->profile->type, AIP_TYPE_HELO);
    EXPECT_GE(gunship->ai->thinkCount, 1000);
    EXPECT_EQ(gunship->ai->state, AIS_HELO_FOLLOWWP);
    // Flying at its patrol height over the valley, each waypoint of its path in turn,
    // round the path again and again.
    EXPECT_GT(gunship->place.z, 20 << 16);
    ASSERT_GE(reached.size(), 12u);
    for (size_t i = 0; i < reached.size(); ++i) EXPECT_EQ(reached[i], (i + 1) % 4) << i;
    ASSERT_NE(tank->ai, nullptr);
    EXPECT_NE(tank->place.y, 420 << 16);
    ASSERT_NE(train->ai, nullptr);
    EXPECT_EQ(train->ai->goalType, 0u);
    EXPECT_EQ(train->ai->waypoint, 1u);
    EXPECT_LT(train->place.x, -100 << 16);
    EXPECT_GT(train->place.x, -240 << 16);
    ASSERT_NE(jet->ai, nullptr);
    EXPECT_GT(jet->place.z, 60 << 16);
    // The boat rides the waves: its height changes.
    ASSERT_FALSE(heights.empty());
    bool heaves = false;
    for (i32 z : heights) heaves = heaves || z != heights[0];
    EXPECT_TRUE(heaves);
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    startUnits();
    EXPECT_EQ(runComputerUnits(20000, nullptr), first);
    polytrn_FreeGround();
}

// Shot down by its last hit, the gunship on patrol dies by what hit it: a cannon shell
// leaves it spinning down faster and faster, whole until it meets the ground, where it
// breaks up; a rocket breaks it up in the air at once and its wreck falls.
TEST_F(DemoMissionTest, AShotDownGunshipSpinsDownOrBreaksUpInTheAir) {
    ASSERT_EQ(world_InstallGround(std::vector<u8>(POLYTRN_DEPTH_BYTES, 0)), 0);
    struct Case {
        const char* ammo;
        bool spins;
    } cases[] = {{"20mm", true}, {"hydra70", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(mission_Load("demo.bms", 0), 1);
        startUnits();
        frag_ClearAll();
        rounds_ClearAll();
        dcb* gunship = const_cast<dcb*>(byId(50));
        ASSERT_TRUE(gunship && gunship->ai && gunship->huskModel);
        runComputerUnits(600, nullptr);
        ASSERT_EQ(gunship->ai->state, AIS_HELO_FOLLOWWP);
        const i32 high = gunship->place.z;
        ASSERT_GT(high, 30 << 16);
        // One round from 8 units off its left, aimed where it will be; its last hit point.
        gunship->hp = 1;
        const i32 aim[3] = {gunship->place.x + gunship->vel[0], gunship->place.y + gunship->vel[1],
                            gunship->place.z + gunship->vel[2]};
        Placement from{aim[0] - (8 << 16), aim[1], aim[2], 0, 0, 0};
        rounds_Fire(&from, nullptr, ammodef_FindByName(c.ammo), 0);
        struct Track {
            i32 lowestWhole = INT32_MAX;  // the lowest height seen before the break-up
            u32 spinTicks = 0;            // ticks it turned by the dying turn rate
            i32 brokeAt = INT32_MIN;      // its height when it broke up
            i32 dyingAt = -1;
            i32 raised = 0;  // live particles gained in the break-up's tick
        } track;
        u32 lastYaw = gunship->place.yaw;
        auto live = [] { return static_cast<i32>(std::count_if(ptl_Used, ptl_Used + PTL_POOL_SIZE, [](u8 u) { return u != 0; })); };
        i32 liveBefore = live();
        runComputerUnits(3000, [&](u32 t) {
            if (gunship->ai->state == AIS_HELO_DYING && track.dyingAt < 0) track.dyingAt = static_cast<i32>(t);
            const i32 now = live();
            if (!(gunship->flags & DCB_HUSK)) {
                if (gunship->place.z < track.lowestWhole) track.lowestWhole = gunship->place.z;
            } else if (track.brokeAt == INT32_MIN) {
                track.brokeAt = gunship->place.z;
                track.raised = now - liveBefore;
            }
            liveBefore = now;
            const u32 turn = gunship->place.yaw - lastYaw;
            if (turn == 0x1800000u || turn == 0u - 0x1800000u) ++track.spinTicks;
            lastYaw = gunship->place.yaw;
        });
        EXPECT_LE(gunship->hp, 0) << c.ammo;
        EXPECT_EQ(gunship->ai->state, AIS_HELO_DEAD) << c.ammo;
        EXPECT_TRUE(gunship->flags & DCB_DESTROYED) << c.ammo;
        EXPECT_TRUE(gunship->flags & DCB_HUSK) << c.ammo;
        u32 pieces = 0;
        for (const Fragment& p : frag_Pool) pieces += p.model == gunship->huskModel && p.move == heli_MovePiece;
        EXPECT_EQ(pieces, static_cast<u32>(heli_PartCount(gunship->huskModel) - 1)) << c.ammo;
        EXPECT_NE(gunship->brokenParts, 0u) << c.ammo;
        // The wreck came to rest on the ground.
        EXPECT_EQ(gunship->move, nullptr) << c.ammo;
        EXPECT_LT(gunship->place.z, 5 << 16) << c.ammo;
        if (c.spins) {
            EXPECT_GT(track.raised, 0);  // the break-up on the ground: fire, smoke and dust
            EXPECT_GE(track.dyingAt, 0);
            EXPECT_GT(track.spinTicks, 100u);  // round and round on its way down
            // Whole all the way down: the ground test that ends the fall comes every few
            // ticks of an ever faster descent, so it is found within a few units of the
            // ground.
            EXPECT_LT(track.lowestWhole, 8 << 16);
            EXPECT_LT(track.brokeAt, 8 << 16);
        } else {
            EXPECT_GT(track.brokeAt, high - (5 << 16));  // broke up in the air, at once
            EXPECT_LT(track.spinTicks, 20u);
        }
    }
    polytrn_FreeGround();
}

// The gunship on its patrol finds the player's craft parked in its way, turns on it and
// fires: the craft's hit points go down within a minute of game time.
TEST_F(LivingWorldTest, TheGunshipSpotsThePlayerAndShootsHim) {
    ASSERT_EQ(world_InstallGround(std::vector<u8>(POLYTRN_DEPTH_BYTES, 0)), 0);
    GameSetup.vehicleChoice = 1;  // as a single-player start sets it: the Kestrin
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    GameSetup.vehicleChoice = 0;
    startUnits();
    fx_SeedRandom(5);
    dcb* p = kstn_ClaimForLocalPlayer();
    ASSERT_NE(p, nullptr);
    p->place.x = 250 << 16;  // parked under the gunship's first leg
    p->place.y = 110 << 16;
    p->place.z = 0;
    fxmat_FromPlacement(&p->matrix, &p->place);
    const i16 full = p->hp;
    ASSERT_GT(full, 0);
    player_State.object = p;
    gameloop_LocalPlayer = p;
    world_Reset();
    const dcb* gunship = byId(50);
    ASSERT_NE(gunship, nullptr);
    u32 t = 1;
    for (; t <= 62 * 60 && p->hp >= full; ++t) {
        gameloop_GameTick = t;
        world_UpdateFrame(t);
    }
    EXPECT_LT(p->hp, full) << "after " << t << " ticks";
    ASSERT_NE(gunship->ai, nullptr);
    EXPECT_EQ(gunship->ai->state, AIS_HELO_COMBAT);
    EXPECT_EQ(gunship->ai->target, p);
    // It fights from within its chase distances, not from far off the map.
    EXPECT_LT(ai_Distance2(gunship, p), gunship->ai->profile->maxChaseDist);
    polytrn_FreeGround();
}

// The player's Kestrin in the demo mission, flown through the input pass: the keys'
// table rows as the key manager delivers them, the client frame stepping the weapon
// slot and the world update moving the craft. On the tests' flat ground (the island's
// heights come with its terrain start) the craft's pad is laid on the ground too.
class DemoKestrinTest : public DemoMissionTest {
protected:
    void SetUp() override {
        DemoMissionTest::SetUp();
        ASSERT_EQ(world_InstallGround(std::vector<u8>(POLYTRN_DEPTH_BYTES, 0)), 0);
        rounds_ClearAll();
        frag_ClearAll();
    }
    void TearDown() override {
        key_FlushKeyEvents();
        memset(KeyDownTable, 0, sizeof KeyDownTable);
        ammodef_FreeAll();
        ptl_ClearPool();
        ptl_FreeDefinitions();
        player_State = PlayerState{};
        gameloop_LocalPlayer = nullptr;
        gameloop_GameTick = 0;
        frag_ClearAll();
        polytrn_FreeGround();
        DemoMissionTest::TearDown();
    }
    // The mission start's share that the craft needs: its ammunition, weapons, models
    // (the store models and the rearm point's with them), the craft claimed for the
    // local player.
    void startMission() {
        GameSetup.vehicleChoice = 1;  // as a single-player start sets it: the Kestrin
        ASSERT_EQ(mission_Load("demo.bms", 0), 1);
        GameSetup.vehicleChoice = 0;
        giveHitPoints();
        ASSERT_EQ(ptl_LoadDefinitions(DEF_STARTUP_SEED), 1);
        ASSERT_EQ(ammodef_LoadFile("ammo.def"), 0);
        weapon_ResetTable();
        ASSERT_EQ(weapon_LoadDefs("weapon.def"), 0);
        objbehav_EnableMissionItems();
        ai_ResetAll();
        bindModels();
        mission_StartObjects();
        mission_CountGroupMembers();
        fx_SeedRandom(9);
        fx_SeedRandom2(9);
        fx_SeedStdRandom(9);
        craft = kstn_ClaimForLocalPlayer();
        ASSERT_NE(craft, nullptr);
        pad = const_cast<dcb*>(byId(63));
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(farp_IsRearmPoint(pad));
        pad->place.z = 0;
        craft->place.z = 0;
        kstn_ClampToGround(craft);
        player_State.object = craft;
        gameloop_LocalPlayer = craft;
        world_Reset();
        input_Init();
        kstn_SelectWeapon(craft, 1);
        k = kstn_CraftOf(craft);
        ASSERT_NE(k, nullptr);
    }
    // One game tick as the game loop runs it: the input pass, the client frame, the
    // world update.
    void tick() {
        ++gameloop_GameTick;
        input_Tick(gameloop_GameTick);
        player_FrameUpdate();
        world_UpdateFrame(gameloop_GameTick);
        char line[200];
        snprintf(line, sizeof line, "%d %d %d %u %u %u %d %d %d %u\n", craft->place.x, craft->place.y, craft->place.z,
                 craft->place.yaw, craft->place.pitch, craft->place.roll, craft->hp, k->rotorSpeed, k->collective,
                 heli_CountPieces());
        trace += line;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // A key as the key manager takes it from the window: down, then up after a tick.
    void press(u32 vk) {
        key_OnKeyDown(vk, 0);
        tick();
        key_OnKeyUp(vk, static_cast<LPARAM>(3u << 30));
    }
    void hold(u32 vk, int n) {
        key_OnKeyDown(vk, 0);
        ticks(n);
        key_OnKeyUp(vk, static_cast<LPARAM>(3u << 30));
    }
    i32 liveRounds(i32 typeId) const {
        const i32 type = itemdef_FindByTypeId(typeId);
        i32 n = 0;
        for (const dcb& r : rounds_Table) n += r.typeIndex && static_cast<i32>(r.typeIndex) == type;
        return n;
    }
    bool onGround() const { return (k->flags & KSTN_ON_GROUND) != 0; }

    // The whole flight, for the trace: spin-up, lift-off, rockets, the landing back on
    // the pad, lift-off again and the craft shot down.
    void scriptedFlight() {
        ticks(500);
        hold(16, 120);  // Shift: the collective up
        ticks(200);
        press('2');
        for (int shot = 0; shot < 4; ++shot) press(13), ticks(20);
        hold(17, 200);  // Control: the collective down
        ticks(300);
        hold(16, 120);
        ticks(200);
        craft->hp = 0;
        ticks(400);
    }

    dcb* craft = nullptr;
    dcb* pad = nullptr;
    KstnCraft* k = nullptr;
    std::string trace;
};

TEST_F(DemoKestrinTest, TheRotorSpinsUpOnThePadInEightSecondsAndTheCollectiveLiftsOff) {
    startMission();
    EXPECT_EQ(craft->def->typeId, 5000);
    // The craft stands on its pad at the rearm point, engine on, rotor still.
    EXPECT_LT(farp_PlayerRangeRatio(craft), 4096);
    EXPECT_EQ(k->rotorSpeed, 0);
    EXPECT_TRUE(k->flags & KSTN_ENGINE_ON);
    const i32 ground = craft->place.z;
    int t = 0;
    while (k->rotorSpeed < KSTN_ROTOR_FULL && t < 2000) tick(), ++t;
    EXPECT_EQ(t, 8 * 62);  // RotorSpinUpTime 8
    EXPECT_TRUE(onGround());
    EXPECT_EQ(craft->place.z, ground);
    // Shift held: the collective rises and the craft lifts off.
    hold(16, 120);
    EXPECT_GT(k->collective, 0);
    ticks(300);
    EXPECT_FALSE(onGround());
    EXPECT_GT(craft->place.z, ground + (5 << 16));
}

TEST_F(DemoKestrinTest, NumberKeysChooseTheWeaponAndEnterFiresRocketsLeftAndRightOnceTheBaysOpen) {
    startMission();
    ticks(500);
    hold(16, 120);
    ticks(200);
    ASSERT_FALSE(onGround());
    struct Choice {
        u32 vk;
        i16 kind;
        const char* weapon;
    } choices[] = {{'3', 1, "WPN_Stinger"}, {'4', 5, "WPN_Hellfire"}, {'1', 6, "WPN_20MM"}, {'2', 3, "WPN_HYDRA70"}};
    for (const Choice& c : choices) {
        press(c.vk);
        EXPECT_EQ(k->selectedKind, c.kind) << c.weapon;
        EXPECT_EQ(craft->weaponNumber, weapon_FindIndexByName(c.weapon)) << c.weapon;
    }
    // Enter: the bays are shut, so the doors open first and the shot waits for them.
    ASSERT_EQ(k->bays, 65535);
    press(13);
    EXPECT_TRUE(k->flags & KSTN_BAYS_OPEN);
    EXPECT_EQ(liveRounds(4502), 0);
    int t = 0;
    while (liveRounds(4502) == 0 && t < 100) tick(), ++t;
    ASSERT_EQ(liveRounds(4502), 1) << "no rocket after " << t << " ticks";
    EXPECT_EQ(k->bays, 0);
    // The first from the right bay, then left and right in turn.
    std::string sides = k->stations[3] < 0x43 ? "R" : k->stations[0] < 0x43 ? "L" : "?";
    for (int shot = 0; shot < 3; ++shot) {
        const u8 left = k->stations[0], right = k->stations[3];
        ticks(12);  // past the rocket's fire delay
        press(13);
        sides += k->stations[0] != left ? 'L' : k->stations[3] != right ? 'R' : '?';
    }
    EXPECT_EQ(sides, "RLRL");
    EXPECT_EQ(liveRounds(4502), 4);
}

TEST_F(DemoKestrinTest, LandingBackOnThePadRearmsAndRepairs) {
    startMission();
    ticks(500);
    hold(16, 120);
    ticks(200);
    ASSERT_FALSE(onGround());
    press('2');
    press(13);
    ticks(60);
    ASSERT_LT(k->stations[3], 0x43);
    craft->hp = 700;  // hit on the way
    // Control held: down again, onto the pad.
    hold(17, 200);
    int t = 0;
    while (!onGround() && t < 2000) tick(), ++t;
    ASSERT_TRUE(onGround());
    ticks(40);  // standing still: the next think sees the rearm point
    EXPECT_LT(farp_PlayerRangeRatio(craft), 4096);
    EXPECT_TRUE(k->flags & KSTN_REARMING);
    EXPECT_EQ(k->stations[3], 0x43);
    EXPECT_EQ(k->gunRounds, 512);
    EXPECT_EQ(craft->hp, static_cast<i16>(craft->def->hp));
    // Off the ground the rearm is over; it takes another landing.
    hold(16, 120);
    ticks(200);
    EXPECT_FALSE(k->flags & KSTN_REARMING);
}

TEST_F(DemoKestrinTest, AtNoHitPointsTheCraftBreaksUpAndItsWreckFalls) {
    startMission();
    ticks(500);
    hold(16, 200);
    ticks(300);
    ASSERT_GT(craft->place.z, 10 << 16);
    ASSERT_NE(craft->huskModel, nullptr);
    const i32 parts = heli_PartCount(craft->huskModel);
    EXPECT_GE(parts, 4);  // the wreck comes apart in several pieces
    craft->hp = 0;
    tick();
    EXPECT_TRUE(craft->flags & DCB_DESTROYED);
    EXPECT_TRUE(craft->flags & DCB_HUSK);
    EXPECT_EQ(heli_CountPieces(), static_cast<u32>(parts - 1));
    EXPECT_EQ(craft->move, heli_WreckFall);
    EXPECT_EQ(k->rotorSpeed, 0);
    // The wreck falls and comes to rest on the ground; the pieces fly, bounce and end.
    const i32 high = craft->place.z;
    int t = 0;
    while (craft->move && t < 2000) tick(), ++t;
    EXPECT_EQ(craft->move, nullptr);
    EXPECT_LT(craft->place.z, high);
    EXPECT_LT(craft->place.z, 4 << 16);
    ticks(600);
    EXPECT_EQ(heli_CountPieces(), 0u);
}

TEST_F(DemoKestrinTest, AScriptedFlightGivesTheSameTraceTwice) {
    startMission();
    scriptedFlight();
    const std::string first = trace;
    EXPECT_TRUE(craft->flags & DCB_DESTROYED);
    mission_ClearWorld();
    ammodef_FreeAll();
    ptl_ClearPool();
    ptl_FreeDefinitions();
    rounds_ClearAll();
    frag_ClearAll();
    key_FlushKeyEvents();
    gameloop_GameTick = 0;
    trace.clear();
    startMission();
    scriptedFlight();
    EXPECT_EQ(trace.size(), first.size());
    EXPECT_TRUE(trace == first);
    // The same flight in every build: the Debug sanitizer build and the optimized one
    // agree on this hash of the trace. A change to the flight model, the demo's craft or
    // its pad changes it (KSTN_TRACE=1 prints the trace).
    u64 h = 1469598103934665603ull;
    for (unsigned char c : first) h = (h ^ c) * 1099511628211ull;
    EXPECT_EQ(h, 0x3ab7ccfbbfa33557ull) << std::hex << h;
    if (getenv("KSTN_TRACE")) fputs(first.c_str(), stdout);
}

TEST_F(DemoKestrinTest, StingersAndHellfiresLeaveTheWingsAsTheirOwnRoundsAndTheHellfireClimbs) {
    startMission();
    ticks(500);
    hold(16, 120);
    ticks(200);
    ASSERT_FALSE(onGround());
    // The wing stations need no bay doors: the round leaves at once.
    press('3');
    press(13);
    EXPECT_EQ(liveRounds(4504), 1);
    EXPECT_EQ(k->bays, 65535);
    ticks(60);
    press('4');
    press(13);
    ASSERT_EQ(liveRounds(4500), 1);
    const dcb* hellfire = nullptr;
    for (const dcb& r : rounds_Table)
        if (r.typeIndex && static_cast<i32>(r.typeIndex) == itemdef_FindByTypeId(4500)) hellfire = &r;
    ASSERT_NE(hellfire, nullptr);
    const i32 launch = hellfire->place.z;
    ticks(40);
    EXPECT_GT(hellfire->place.z, launch);  // it lofts before it dives
}

// On the island's heights, the player's soldier from his constructor, driven only by
// commands queued for the input pass: he crouches (nothing until the host's answer, then
// crouched), stands, jumps off the ground and lands on it again, and climbs the
// watchtower's ladder on its east side, forward and looking up, to stand on its deck.
TEST_F(LivingWorldTest, ThePlayerSoldierCrouchesJumpsAndClimbsTheWatchtowersLadder) {
    ASSERT_NO_FATAL_FAILURE(installIsland());
    animmap_Start();
    run(1, true);
    dcb* me = player_State.object;
    ASSERT_NE(me, nullptr);
    me->flags &= ~DCB_HIDDEN;  // in play, as its activation leaves it
    const dcb* tower = byId(32);
    ASSERT_NE(tower, nullptr);
    // Three units east of the tower, facing it.
    me->place.x = tower->place.x + (3 << 16);
    me->place.y = tower->place.y;
    me->place.z = polytrn_GetHeightSmooth(me->place.x, me->place.y);
    me->place.yaw = 0x80000000u;
    playerTick(8);
    const i32 ground = polytrn_GetHeightSmooth(me->place.x, me->place.y);
    ASSERT_EQ(me->place.z, ground);

    // Crouch: the request goes to the host; the stance comes with its answer.
    hookrec_Clear();
    command(STANCE_CROUCH);
    playerTick();
    EXPECT_EQ(hookrec_Count("client_SendMessage"), 1u);
    EXPECT_EQ(hookrec_Last("client_SendMessage")->value, MSG_PLAYER_STANCE_REQ);
    EXPECT_EQ(player_State.crouchSwitch, 1u);
    playerTick();
    EXPECT_NE(me->stance & STANCE_CROUCH_BIT, 0u);
    playerTick(8);
    EXPECT_NE(me->stance & STANCE_CROUCH_BIT, 0u);
    command(STANCE_STAND);
    playerTick(2);
    EXPECT_EQ(me->stance & STANCE_CROUCH_BIT, 0u);
    EXPECT_EQ(player_State.crouchSwitch, 0u);

    // Jump: off the ground, up more than half a unit, and down on it again.
    command(144);
    playerTick();
    EXPECT_NE(me->flags & ORG_AIRBORNE, 0u);
    i32 top = me->place.z;
    u32 flight = 0;
    while ((me->flags & ORG_AIRBORNE) && flight < 200) {
        playerTick();
        top = std::max(top, me->place.z);
        ++flight;
    }
    EXPECT_GT(top - ground, 1 << 15);
    EXPECT_LT(flight, 100u);
    EXPECT_EQ(me->flags & ORG_AIRBORNE, 0u);
    EXPECT_NEAR(me->place.z, ground, 0x1000);

    // The ladder: forward and looking up he walks onto it, climbs, and once over the
    // deck's edge steps onto the deck; he stands on the tower, inside its zone.
    me->place.pitch = 0x10000000;
    bool climbed = false;
    u32 ticks = 0;
    auto onDeck = [&] { return me->support == tower && me->place.x - tower->place.x < FX_ONE; };
    for (; ticks < 400 && !onDeck(); ++ticks) {
        command(143);
        playerTick();
        climbed = climbed || (me->flags & ORG_LADDER);
    }
    EXPECT_TRUE(climbed);
    ASSERT_TRUE(onDeck()) << "not on the deck after " << ticks << " ticks";
    playerTick(20);  // standing still on the deck
    EXPECT_EQ(me->support, tower);
    EXPECT_EQ(me->flags & (ORG_LADDER | ORG_AIRBORNE), 0u);
    EXPECT_NE(me->flags & ORG_IN_ZONE, 0u);
    EXPECT_GT(me->place.z - tower->place.z, 4 << 16);
    EXPECT_LT(me->place.z - tower->place.z, (4 << 16) + (1 << 15));
    EXPECT_LT(std::abs(me->place.x - tower->place.x), 3 << 15);  // over the deck, not the ladder
}

// The patrol sets off along its path from Alpha toward Bravo. The player's soldier
// stands by Bravo, off the landing zone: the riflemen spot him, aim and fire their
// rounds from their animations' events, and his hit points go down; what hit him was
// one of them. The player's Kestrin stands on its pad the whole time.
TEST_F(LivingWorldTest, ThePatrolWalksItsPathSpotsThePlayerAndShootsHim) {
    ASSERT_NO_FATAL_FAILURE(installIsland());
    animmap_Start();
    GameSetup.vehicleChoice = 1;  // as a single-player start sets it: the Kestrin on its pad
    run(1, true);
    GameSetup.vehicleChoice = 0;
    attachAnimations();
    dcb* me = player_State.object;
    ASSERT_NE(me, nullptr);
    me->flags &= ~DCB_HIDDEN;
    me->team = 1;
    me->place.x = 150 << 16;
    me->place.y = 100 << 16;
    me->place.z = polytrn_GetHeightSmooth(me->place.x, me->place.y);
    const i16 full = me->hp;
    dcb* leader = const_cast<dcb*>(byId(40));
    dcb* launcher = const_cast<dcb*>(byId(41));
    ASSERT_TRUE(leader && launcher && leader->state && launcher->state);
    ASSERT_NE(leader->anim, nullptr);
    const i32 startX = leader->place.x;
    u32 fired[2] = {0, 0};
    u32 spotted = 0;
    for (; clock < 4000 && me->hp >= full; ++clock) {
        gameloop_GameTick = clock;
        hookrec_Clear();
        world_UpdateFrame(clock);
        ptl_Tick();
        server_Frame();
        fired[0] += hookrec_Count("client_FireRound", leader);
        fired[1] += hookrec_Count("client_FireRound", launcher);
        if (!spotted && leader->state->target == me) spotted = clock;
    }
    // They walked: on the path toward Bravo, east along the road, and alive.
    for (const dcb* o : {leader, launcher}) {
        EXPECT_EQ(o->flags & DCB_DESTROYED, 0u) << o->objectId;
        EXPECT_EQ(o->state->goalType, 1u) << o->objectId;
        EXPECT_EQ(o->state->path, 0u) << o->objectId;
        EXPECT_EQ(o->state->waypoint, 1u) << o->objectId;
    }
    EXPECT_GT(leader->place.x - startX, 10 << 16);
    EXPECT_NE(spotted, 0u);
    EXPECT_NE(leader->state->alertTimers[0], 0);
    EXPECT_GT(fired[0], 0u);
    EXPECT_LT(me->hp, full) << "unhurt after " << clock << " ticks";
    EXPECT_TRUE(me->lastAttacker == leader || me->lastAttacker == launcher);
}
