// The start-up and the shutdown in the test process, over the demo content: what each
// has set up or taken down when it returns; the display-mode step on the graphics layer;
// the detail values by the card's capabilities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/sys.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwring.h"
#include "platform/dialog/dialog.h"
#include "platform/win/app.h"
#include "shell/config.h"
#include "shell/controls.h"
#include "shell/detail.h"
#include "shell/input.h"
#include "shell/main.h"
#include "shell/mode.h"
#include "shell/shell_hooks.h"
#include "shell/vidtest.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/arenas.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"
#include "world/itemdef.h"
#include "world/objclass.h"
#include "world/objclass_ground.h"

namespace {

// The frame as WinMain sets it up before the game main, in a folder with the demo
// content; the window is kept to 320 x 240.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test_BuildDemoContent(work.dir.path));
        setenv("GUNSHIP_WINDOW", "320x240", 1);
        sys_ClearSettings();
        main_Display = MainDisplayRecord{};
        const char* args[] = {"gunship", "/2"};
        pl_SetCommandLine(2, const_cast<char**>(args));
        ASSERT_EQ(main_ParseCommandLine(), 1);
        pl_SetCommandLine(0, nullptr);
        RegisterClass(&SysSettings.windowClass);
        ASSERT_EQ(sys_CreateMainWindow(nullptr, SW_SHOWNORMAL), 1);
        sys_InitSystem();
    }
    void TearDown() override {
        unsetenv("GUNSHIP_WINDOW");
        if (Ghw_Device.m_pDevice) Ghw_Shutdown();
        if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
        sys_SetMessageHook(nullptr);
        sys_SetDestroyHook(nullptr);
        sys_StopTimer();
        if (SysSettings.mainWindow) DestroyWindow(SysSettings.mainWindow);
        test_DiscardMessages();
        pff_UnmountGameArchives();
        mem_Shutdown();
        main_Display = MainDisplayRecord{};
        config_Loaded = 0;
        test_ResetGhwState();
    }
    WorkingFolder work;
};

TEST_F(Startup, InitBringsTheGameUpAndShutdownTakesItDown) {
    test_WriteFile(work.dir.file("lstartup.htm"), "x");
    // A first start: no "kx.cfg", so the card chooser comes up (and, nobody there, takes
    // its default).
    const std::string dialogs = work.dir.file("dialogs.txt");
    setenv("GUNSHIP_DIALOG", "headless", 1);
    setenv("GUNSHIP_DIALOG_TRANSCRIPT", dialogs.c_str(), 1);
    pl_DialogRestart();
    ASSERT_EQ(main_Init(), 1);
    unsetenv("GUNSHIP_DIALOG_TRANSCRIPT");
    unsetenv("GUNSHIP_DIALOG");
    pl_DialogRestart();
    EXPECT_NE(test_ReadFile(dialogs).find("open VIDEO_TEST modal"), std::string::npos);
    EXPECT_NE(test_ReadFile(dialogs).find("end VIDEO_TEST 1"), std::string::npos) << test_ReadFile(dialogs);
    EXPECT_NE(test_ReadFile(work.dir.file("kx.cfg")).find("hw3d_res640x480"), std::string::npos);
    // Archives, string tables, settings.
    EXPECT_NE(file_GetArchiveSlot(0), nullptr);
    EXPECT_NE(main_ErrorStrings, nullptr);
    EXPECT_NE(main_KeyHelpStrings, nullptr);
    for (TextResource* table : {main_ErrorStrings, main_GameStrings, main_KeyHelpStrings}) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(test_MemHeader(table).id, MAIN_TEXT_GROUP);  // the string tables' memory group
    }
    EXPECT_STREQ(lang_GetText("Team Names", "TEAM001"), "Blue");
    // The item definitions, read scrambled from the archive, named and bound.
    const ItemDef* soldier = itemdef_Get(itemdef_FindByTypeId(5300));
    ASSERT_NE(soldier, nullptr);
    EXPECT_STREQ(soldier->name, "Soldier");
    EXPECT_EQ(soldier->think, plyr_Think);  // the player soldier's class
    EXPECT_NE(soldier->inputCommand, nullptr);
    EXPECT_EQ(config_Loaded, 1u);
    // The command table sorted and the default bindings of the demo content.
    EXPECT_EQ(input_CommandTable[140].id, 140);
    EXPECT_STREQ(input_CommandTable[93].consoleName, "cycleweaponP");
    EXPECT_EQ(controls_DefaultKeyCount, 66u);
    // The card list; /2 named a second card that is not there.
    EXPECT_GE(vidtest_DeviceCount, 1u);
    EXPECT_EQ(main_Display.deviceNumber, 0u);
    EXPECT_STRNE(GameSettings.deviceName, "");
    EXPECT_EQ(strncmp(GameSettings.deviceName, vidtest_Devices[0].name, 31), 0);
    EXPECT_EQ(vidtest_StoredCardChanged(), 0);
    EXPECT_NE(GameSettings.availableResolutions & 2, 0);
    // Hooks, and the display in a window of the asked size.
    EXPECT_EQ(SysSettings.destroyHook, main_OnWindowDestroyed);
    EXPECT_EQ(SysSettings.exceptionHook, main_OnException);
    EXPECT_NE(SysSettings.exitHook, nullptr);
    EXPECT_EQ(SysSettings.swallowScreenSave, 1u);
    EXPECT_EQ(Ghw_Layer.initialised, 1);
    EXPECT_EQ(SysSettings.messageHook, Ghw.MessageHook);
    EXPECT_EQ(SysSettings.windowed, 1u);
    EXPECT_EQ(SysSettings.displayWidth, 320u);
    EXPECT_EQ(SysSettings.displayHeight, 240u);
    EXPECT_EQ(main_Display.resolutionIndex, static_cast<u32>(GameSettings.resolutionIndex));
    EXPECT_EQ(main_Canvas.clipRight, 319);
    EXPECT_EQ(main_Canvas.clipBottom, 239);
    RECT rc{};
    GetClientRect(SysSettings.mainWindow, &rc);
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(key_GetScrollLock(), 0u);
    EXPECT_NE(test_ReadFile(work.dir.file("ghw.txt")).find("320x240  Z  Windowed"), std::string::npos);

    ::testing::internal::CaptureStderr();
    main_ErrorBox(1);  // an entry of the demo error table, captioned by its title entry
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Program Error: An unknown error occurred.\n");
    main_WriteMemoryStats();
    main_WriteMemoryStats();
    EXPECT_NE(test_ReadFile(work.dir.file("mstat000.txt")).find("[MEMMGR]"), std::string::npos);
    EXPECT_NE(test_ReadFile(work.dir.file("mstat001.txt")).find("[TEMPMEM]"), std::string::npos);

    main_OnWindowDestroyed();
    EXPECT_EQ(gameloop_GameState, 2u);
    gameloop_GameState = 0;

    main_Shutdown();
    EXPECT_EQ(SysSettings.destroyHook, nullptr);
    EXPECT_EQ(Ghw_Layer.initialised, 0);
    EXPECT_EQ(Ghw_GetD3D(), nullptr);
    EXPECT_EQ(file_GetArchiveSlot(0), nullptr);
    EXPECT_EQ(main_QuitRequest, 1u);
    EXPECT_EQ(key_GetScrollLock(), main_LockKeys[0]);
    EXPECT_EQ(test_ReadFile(work.dir.file("lstartup.htm")), "");
}

TEST_F(Startup, TheDisplayModeStepReportsAModeTheLayerRefuses) {
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    Ghw_FillInterface(&Ghw);
    main_Display.deviceNumber = 7;  // no such card
    EXPECT_EQ(main_SetDisplayMode(5), 0);
    EXPECT_EQ(SysSettings.displayWidth, 0u);
    EXPECT_EQ(SysSettings.messageHook, nullptr);

    // Full screen, sized by the index; any other index is the size itself.
    unsetenv("GUNSHIP_WINDOW");
    main_Display.deviceNumber = 0;
    main_Display.bitsPerPixel = 32;
    EXPECT_EQ(main_SetDisplayMode(5), 1);
    EXPECT_EQ(SysSettings.windowed, 0u);
    EXPECT_EQ(SysSettings.displayWidth, 800u);
    EXPECT_EQ(SysSettings.displayHeight, 600u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(SysSettings.mainWindow, GWL_STYLE)), WS_POPUP | WS_VISIBLE | WS_SYSMENU);
    EXPECT_EQ(main_SetDisplayMode(64), 1);
    EXPECT_EQ(SysSettings.displayWidth, 64u);
    EXPECT_EQ(SysSettings.displayHeight, 64u);
    EXPECT_EQ(main_Display.resolutionIndex, 64u);
}

TEST_F(Startup, TheMenusModeEndsWhenTheWindowCloses) {
    key_ResetAll();
    gameloop_GameState = 0;
    fe_Started = fe_DeviceCreated = 0;
    // The demo menus run until the window closes.
    PostMessage(SysSettings.mainWindow, WM_CLOSE, 0, 0);
    mode_RunLoop(&fe_MainMenuMode);
    EXPECT_EQ(SysSettings.windowDestroyed, 1u);
    EXPECT_EQ(fe_Active, 0u);
    EXPECT_EQ(mode_GetPending(), nullptr);
}

u32 g_caps[GHWCAPS_WORDS];
int fakeCaps(GhwCaps* caps) {
    memcpy(caps->words, g_caps, sizeof g_caps);
    return GHW_OK;
}

TEST(Detail, TheSetsFollowTheCardsTransformAndShaders) {
    GhwInterface saved = Ghw;
    Ghw.GetCaps = fakeCaps;
    struct Case {
        u32 tnl, vs, ps;
        bool recommended;
        i32 want[DETAIL_COUNT];
    };
    const Case cases[] = {
        {0, 1, 1, false, {0, 0, 1, 1, 0, 0, 1, 16, 0, 1, 1}},
        {1, 0, 1, false, {2, 2, 0, 2, 2, 2, 1, 32, 1, 1, 0}},
        {1, 1, 1, false, {2, 2, 0, 3, 2, 2, 1, 32, 1, 1, 0}},
        {0, 0, 0, true, {1, 1, 1, 1, 1, 1, 4, 32, 0, 1, 1}},
        {1, 0, 0, true, {2, 2, 0, 3, 2, 2, 4, 32, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        memset(g_caps, 0, sizeof g_caps);
        g_caps[GHWCAPS_HW_TNL] = c.tnl;
        g_caps[GHWCAPS_VERTEX_SHADERS] = c.vs;
        g_caps[GHWCAPS_PIXEL_SHADERS] = c.ps;
        g_caps[GHWCAPS_AA_MODES] = 0x55;
        i32 got[DETAIL_COUNT];
        memset(got, 0x7F, sizeof got);
        if (c.recommended)
            detail_FillRecommendedSet(got);
        else
            detail_FillTestedSet(got);
        for (int i = 0; i < DETAIL_COUNT; ++i) EXPECT_EQ(got[i], c.want[i]) << "value " << i;
        EXPECT_EQ(GameSettings.caps.words[GHWCAPS_AA_MODES], 0x55u);  // the card's words are kept
    }
    Ghw = saved;
}

}  // namespace
