// The game loop run whole: a new start's loading steps and device objects, the error
// screen of a start that recorded errors, the tick rate under the mode loop's clock, the
// command map toggle, the friendly-soldier query and the frame statistics panel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cockpit/cockpit_hooks.h"
#include "core/file.h"
#include "core/img.h"
#include "core/key.h"
#include "ghw/draw2d.h"
#include "fe_fixture.h"
#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwdraw.h"
#include "render/model.h"
#include "render/modelbuf.h"
#include "render/r3dstate.h"
#include "shell/fe.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/inputcmd.h"
#include "shell/main.h"
#include "shell/mode.h"
#include "terrain/polytrn.h"
#include "units/animmap.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/mission.h"

namespace {

u32 g_now = 0;
u32 g_loopStart = 0;  // the mode loop's first look at the clock
// The game does not sleep between passes: each look at the clock moves it on 5 ms.
u32 fakeTick() {
    g_now += 5;
    if (!g_loopStart) g_loopStart = g_now;
    return g_now;
}
void fakeSleep(u32 ms) { g_now += ms; }

}  // namespace

class GameLoopRun : public FrontEnd {
protected:
    void SetUp() override {
        FrontEnd::SetUp();
        ASSERT_NO_FATAL_FAILURE(bms("[Header]\nname = \"Patrol\"\n", "patrol.bms"));
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "patrol.bms");
        GameSetup.looseMission = 1;
        GameSetup.authority = 1;
        GameSetup.networked = 0;
        gameloop_GameState = 0;
        main_ErrorCount = 0;
        hookrec_Clear();
    }
    void TearDown() override {
        mode_SetClock(nullptr, nullptr);
        main_ErrorCount = 0;
        mission_ClearWorld();
        animmap_Shutdown();
        itemdef_FreeTable();
        FrontEnd::TearDown();
    }
    // The demo island's terrain made by the content tool into the working folder, and
    // the fixture mission on it.
    void island() {
        std::string out;
        ASSERT_EQ(test_RunDataTool("terrain build \"" + std::string(GUNSHIP_SOURCE_DIR) + "/content/terrain/demo.txt\" \"" +
                                       dir.path + "\"",
                                   &out),
                  0)
            << out;
        ASSERT_NO_FATAL_FAILURE(
            bms("[Header]\nname = \"Patrol\"\nterrain = \"demo\"\nenvironment = \"demo\"\n", "patrol.bms"));
    }
    std::vector<i64> loadingPercents() const {
        std::vector<i64> seen;
        for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
            if (std::string(c->name) == "gameloop_LoadingStep") seen.push_back(c->value);
        return seen;
    }
};

TEST_F(GameLoopRun, ANewStartClimbsTheBarAndMakesTheDeviceObjects) {
    ASSERT_NO_FATAL_FAILURE(island());
    gameloop_StartMission(0);
    EXPECT_EQ(gameloop_ErrorScreen, 0u);
    EXPECT_EQ(gameloop_GameState, 0u);
    // The new start's road step by step: the mission, terrain, models, sounds, objects,
    // then each group of device objects, the terrain's five stages, the textures and
    // fonts, the player's activation and the end.
    const std::vector<i64> road = {10, 20, 25, 30, 35, 40, 45, 50, 52, 54, 56, 58, 59, 60, 62, 64, 66, 68,
                                   70, 72, 73, 74, 75, 76, 77, 78, 79, 80, 82, 84, 85, 86, 88, 90, 95, 100};
    EXPECT_EQ(loadingPercents(), road);
    // The device objects come after the start's memory check and before the player is
    // activated; the terrain's lifecycle ends the start.
    const std::vector<std::string> order = {"r3d_Init", "model_ResetAll", "polytrn_CreateDeviceObjects",
                                            "client_SendActivatePlayer", "polytrn_StartMission"};
    EXPECT_EQ(recordedOf(order), order);
    gameloop_End();
}

// A new start brings up the renderer and then the model manager: the draw state applies
// each material, the far clip is the start's 2048 units, and the device's capabilities
// are read, so a model loaded afterwards takes the hardware path (with them left at zero
// every model fell back to system memory and software processing).
TEST_F(GameLoopRun, ANewStartSetsUpTheDrawStateAndTheModelPaths) {
    ASSERT_NO_FATAL_FAILURE(island());
    memset(&r3d.stack[0], 0, sizeof r3d.stack[0]);
    model_CapsHardwareTL = model_CapsVertexShaders = model_CapsPixelShaders = 0;
    gameloop_StartMission(0);
    ASSERT_EQ(gameloop_ErrorScreen, 0u);
    EXPECT_FLOAT_EQ(r3d.farClip, 2048.0f);
    const DrawState* d = r3d_Current();
    EXPECT_EQ(d->frameSelect, 1);
    EXPECT_EQ(d->ownMaterial, 1);
    EXPECT_EQ(d->materialLight, 1);
    EXPECT_EQ(d->exclude, 0x10000u);
    GhwCaps caps;
    ASSERT_EQ(Ghw.GetCaps(&caps), GHW_OK);
    ASSERT_NE(caps.words[GHWCAPS_HW_TNL], 0u);
    EXPECT_EQ(model_CapsHardwareTL, caps.words[GHWCAPS_HW_TNL]);
    EXPECT_EQ(model_CapsVertexShaders, caps.words[GHWCAPS_VERTEX_SHADERS]);
    EXPECT_EQ(model_CapsPixelShaders, caps.words[GHWCAPS_PIXEL_SHADERS]);
    ModelRecord* r = model_RecordOf(model_BuildBox("start.3DI", 0x10000, 0x10000, 0x10000));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pathA, MODEL_POOL_VIDEO);
    gameloop_End();
}

TEST_F(GameLoopRun, ASecondStartLeavesNothingOverInTheArenasOrTheRegistry) {
    ASSERT_NO_FATAL_FAILURE(island());
    struct Held {
        u32 blocks, bytes, live;
    };
    auto held = [] {
        Held h{};
        u32 gaps = 0;
        mem_GetStats(&h.blocks, &h.bytes, &gaps);
        h.live = GRegistry.live;
        return h;
    };
    gameloop_StartMission(0);
    ASSERT_EQ(gameloop_ErrorScreen, 0u);
    gameloop_End();
    const Held after1 = held();
    mode_Pending = nullptr;
    gameloop_GameState = 0;
    gameloop_StartMission(0);
    ASSERT_EQ(gameloop_ErrorScreen, 0u);
    EXPECT_EQ(gameloop_GameState, 0u);
    gameloop_End();
    const Held after2 = held();
    EXPECT_EQ(after2.blocks, after1.blocks);
    EXPECT_EQ(after2.bytes, after1.bytes);
    EXPECT_EQ(after2.live, after1.live);
}

TEST_F(GameLoopRun, TheDemoIslandStartsAndEndsWithoutErrorsOrTerrainLeftovers) {
    ASSERT_NO_FATAL_FAILURE(island());
    const u32 live = GRegistry.live;
    gameloop_StartMission(0);
    ASSERT_EQ(gameloop_ErrorScreen, 0u);
    EXPECT_EQ(main_GetErrorCount(), 0u) << main_GetErrorText(0);
    EXPECT_GT(Ghw_MemBytes[GHW_MEM_VERTEX_BUFFER], 0u);
    EXPECT_GT(Ghw_MemBytes[GHW_MEM_INDEX_BUFFER], 0u);
    gameloop_End();
    EXPECT_EQ(main_GetErrorCount(), 0u) << main_GetErrorText(0);
    EXPECT_EQ(mem_FreeGroup(POLYTRN_GROUP), 0u) << "blocks of the terrain's group left";
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_VERTEX_BUFFER], 0u);
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_INDEX_BUFFER], 0u);
    EXPECT_EQ(GRegistry.live, live) << "graphics objects left";
}

TEST_F(GameLoopRun, ErrorsOfTheStartShowTheListThenTheMenusWithoutTheReloadPicture) {
    ASSERT_NO_FATAL_FAILURE(island());
    main_RecordError(3, "Mission is too large", "Remove some object types and re-export");
    mode_Pending = nullptr;
    gameloop_StartMission(0);
    EXPECT_EQ(gameloop_ErrorScreen, 1u);
    EXPECT_EQ(gameloop_GameState, 1u);
    EXPECT_EQ(mode_GetPending(), &fe_PostMenuMode);
    // The start stopped at the list: the player was never activated.
    EXPECT_EQ(hookrec_Count("client_SendActivatePlayer"), 0u);
    hookrec_Clear();
    gameloop_End();
    EXPECT_EQ(hookrec_Count("gameloop_ShowReloadScreen"), 0u);
}

namespace {
// Ends the loop at the first tick due one second or more after the loop began.
u32 runFrame() {
    if (g_now - g_loopStart >= 1000) {
        mode_Push(nullptr);
        return 1;
    }
    gameloop_Frame();
    return 0;
}
}  // namespace

TEST_F(GameLoopRun, TheMissionRunsSixtyTwoTicksInASecondOfTheClock) {
    ASSERT_NO_FATAL_FAILURE(island());
    g_now = 500000;
    mode_SetClock(fakeTick, fakeSleep);
    // The game loop's own start and frame, stopped after one second of the fake clock
    // without the end (which would open the menus).
    ModeRecord run = gameloop_Mode;
    run.frame = runFrame;
    run.end = nullptr;
    gameloop_StartMission(0);
    ASSERT_EQ(gameloop_ErrorScreen, 0u);
    run.start = nullptr;
    gameloop_MissionTicks = 0;
    g_loopStart = 0;
    mode_RunLoop(&run);
    // Besides the tick the first pass runs at once, one second gives 62 ticks
    // (1000 ms = 62 x 16 + 8).
    EXPECT_EQ(gameloop_MissionTicks, 1u + 62u);
    gameloop_End();
}

TEST_F(GameLoopRun, TheCommandMapOpensOnItsTabWithItsSounds) {
    struct Case {
        u32 playerFlags;
        i32 tab;
    };
    dcb player{};
    player_State.object = &player;
    for (const Case& c : {Case{0, 0}, Case{0x1000000u, 4}}) {
        player.flags = c.playerFlags;
        CommandMapFlag = 0;
        hookrec_Clear();
        gameloop_ToggleCommandMap();
        EXPECT_EQ(CommandMapFlag, 1u);
        const HookCall* tab = hookrec_Last("cmap_SelectTab");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->value, c.tab) << c.playerFlags;
        gameloop_ToggleCommandMap();
        EXPECT_EQ(CommandMapFlag, 0u);
        EXPECT_EQ(hookrec_Count("cmap_SelectTab"), 1u);
    }
    player_State.object = nullptr;
}

// The query looks along the player's view as far as the weapon reaches (here nothing
// stops the trace) and finds a soldier of the player's own team or of none.
TEST_F(GameLoopRun, TheFriendlyQueryFindsTeammatesAlongTheView) {
    dcb player{};
    player.typeIndex = 1;
    player.team = 1;
    player_State.object = &player;
    dcb_OrganicCount = 1;
    dcb& other = dcb_Organics[0];
    struct Case {
        i32 x;  // whole units along the view (the x axis at heading 0)
        u16 team;
        bool found;
    };
    for (const Case& c : {Case{100, 1, true}, Case{100, 0, true}, Case{100, 2, false}, Case{-100, 1, false}}) {
        other = dcb{};
        other.typeIndex = 1;
        other.team = c.team;
        other.hp = 100;
        other.place.x = c.x << 16;
        other.place.z = 3 << 14;  // at the eye's height
        EXPECT_EQ(gameloop_FindFriendlyInLineOfFire() == &other, c.found) << c.x << " team " << c.team;
    }
    other = dcb{};
    dcb_OrganicCount = 0;
    player_State.object = nullptr;
}

TEST_F(GameLoopRun, TheFrameStatisticsPanelDrawsItsFourMeters) {
    main_Canvas.width = 800;
    main_Canvas.height = 600;
    draw2d_ResetClip(&main_Canvas);
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    Ghw.SetClearColor(0x000000);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET);
    gameloop_DrawFrameStats();
    Ghw.EndScene();
    // Read back through the screenshot writer and the game's own reader.
    gameloop_WritePcx("stats.pcx");
    Image32 img{};
    ASSERT_EQ(img_LoadPcx32Ex(&img, "stats.pcx"), IMG_OK);
    auto at = [&](i32 px, i32 py) { return img.pixels[py * static_cast<i32>(img.width) + px] & 0xFFFFFF; };
    // The panel's grey beside the rows, and each row's meter: its black frame, grey ring,
    // black well (nothing is counted on this device yet) and the grey mark of 100
    // percent at 160 canvas units.
    i32 x = 48, y = 8, w = 360, h = 7;
    draw2d_ToScreen(&main_Canvas, &x, &y);
    draw2d_ToScreen(&main_Canvas, &w, &h);
    EXPECT_EQ(at(x + w + 30, y + 3), 0xC0C0C0u);
    for (i32 row : {8, 26, 44, 62}) {
        i32 rx = 48, ry = row;
        draw2d_ToScreen(&main_Canvas, &rx, &ry);
        EXPECT_EQ(at(rx, ry), 0x000000u) << row;
        EXPECT_EQ(at(rx + 1, ry + 1), 0xC0C0C0u) << row;
        EXPECT_EQ(at(rx + 3, ry + 3), 0x000000u) << row;
        i32 mark = 160, none = 0;
        draw2d_ToScreen(&main_Canvas, &mark, &none);
        EXPECT_EQ(at(rx + 2 + mark + 1, ry + 3), 0xA0A0A0u) << row;
    }
    img_FreeImage32(&img);
}
