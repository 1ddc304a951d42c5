// The demo mission as the content build makes it: demo.bms, demo.bin, game.wac and
// demo.wac in ravero.pff. It loads whole from the archive, its events run on the
// server frame's schedule up to the win text, its scripts compile cleanly and run every
// 64 ticks, its dump builds the same file again, and cut copies of it are refused.
#include <string>

#include "core/pff.h"
#include "core/scramble.h"
#include "core/text.h"
#include "net/net_hooks.h"
#include "terrain/polytrn.h"
#include "tests/world/mission_fixture.h"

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
};

TempDir* DemoMissionTest::content = nullptr;

TEST_F(DemoMissionTest, LoadsWholeFromTheArchive) {
    ASSERT_EQ(mission_Load("demo.bms", 0), 1);
    EXPECT_EQ(errorLog(), "");
    EXPECT_STREQ(mission_Header.name, "Demo Mission");
    EXPECT_EQ(mission_Header.win[0], 1);
    EXPECT_EQ(dcb_ItemCount, 3u);
    EXPECT_EQ(dcb_DecorationCount, 4u);
    EXPECT_EQ(dcb_MarkerCount, 7u);
    EXPECT_EQ(dcb_OrganicCount, 3u);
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
    EXPECT_EQ(mission_Paths[0].count, 3u);
    EXPECT_EQ(event_EventCount, 5u);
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

    // The patrol's event is the second: phase 1, the second frame.
    tick();
    EXPECT_EQ(hookrec_Count("dcb_GroupFollowPath"), 0u);
    tick();
    ASSERT_EQ(hookrec_Count("dcb_GroupFollowPath"), 1u);
    EXPECT_EQ(hookrec_Last("dcb_GroupFollowPath")->value, 4000);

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

}  // namespace
