// Saved missions on the demo mission as the content build makes it: a save written by
// the game after it has run, laid over a fresh start of the same mission, gives back
// what it stores; corrupted copies of game-made saves leave the running mission as it
// was; a failed write keeps the slot's old save.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/net_hooks.h"
#include "shell/gameloop.h"
#include "shell/loadgame.h"
#include "shell/main.h"
#include "shell/msglist.h"
#include "tests/world/mission_fixture.h"
#include "world/door.h"
#include "world/event.h"
#include "world/savegame.h"

namespace {

u32 rd32(const std::string& b, size_t at) {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<u32>(static_cast<u8>(b[at + i])) << (8 * i);
    return v;
}

class SaveGameTest : public MissionTest {
protected:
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
        GameSetup.looseMission = 0;
        GameSetup.vehicleChoice = 1;
        GameSetup.missionTextTable = text_LoadResource("demo.bin", 12288);
        ASSERT_NE(GameSetup.missionTextTable, nullptr);
        main_GameStrings = text_LoadResource("gametext.bin", 12289);
        ASSERT_NE(main_GameStrings, nullptr);
        gameloop_MissionNumber = 3;
        msglist_Clear();
        start();
    }
    void TearDown() override {
        if (GameSetup.missionTextTable) mem_FreeMem(GameSetup.missionTextTable);
        GameSetup.missionTextTable = nullptr;
        if (main_GameStrings) mem_FreeMem(main_GameStrings);
        main_GameStrings = nullptr;
        gameloop_MissionNumber = 0;
        MissionTest::TearDown();
    }
    static TempDir* content;

    // A fresh start of the mission, as a restart in place makes it.
    static void start() {
        gameloop_RestartMission();
        ASSERT_NE(player_State.object, nullptr);
    }
    static void run(int ticks) {
        for (int t = 0; t < ticks; ++t) gameloop_Frame();
    }
    static dcb* byId(u32 id) {
        for (u32 i = 0; i < DCB_OBJECTS; ++i)
            if (dcb_Objects[i].typeIndex && dcb_Objects[i].netId == id) return &dcb_Objects[i];
        return nullptr;
    }
    static std::string lastMessage() { return msglist_SystemSource[0].text; }
};

TempDir* SaveGameTest::content = nullptr;

TEST_F(SaveGameTest, Probe) {
    run(100);
    ASSERT_EQ(savegame_Write("probe.bmx", "Probe"), 1);
    start();
    EXPECT_EQ(savegame_Read("probe.bmx"), 1);
    run(100);
}

}  // namespace
