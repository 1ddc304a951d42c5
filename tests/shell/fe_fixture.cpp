/*
 * Puts the front end into a known state for each test and drives it as a player would. Set-up
 * writes the images and the string table into the test's folder, then resets the settings, lists
 * and mode stack, which are globals that outlive a test. A test next builds its menu source behind
 * a shared head, and clicks buttons through injected pointer input or steps a mode by hand. The
 * remaining helpers compile data files with the data tool and filter the recorded hook calls.
 */
#include "shell/input.h"
#include "fe_fixture.h"

#include <cstring>

#include "core/file.h"
#include "core/key.h"
#include "core/sys.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/fesnd.h"
#include "shell/gamesetup.h"
#include "shell/loadgame.h"
#include "shell/newgame.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "tests/ghw/canvas_recorder.h"
#include "world/hookrec.h"

const char kFeStrings[] =
    "[Menu]\n"
    "PLAY = Play\n"
    "QUIT = Quit\n"
    "TITLE = Title\n"
    "ON = On\n"
    "OFF = Off\n"
    "LONG = Pick a mission\n"
    "SELECT_MISSION = Select a mission\n"
    "NO_BRIEFING = No briefing for this mission\n"
    "tCOMP_Pilot = Pilot\n";

namespace {

const char kHead[] =
    "wnd name=Main\n"
    "rgb name=White r=255 g=255 b=255\n"
    "rgb name=Grey r=128 g=128 b=128\n"
    "font name=Body file=small.fnt normal=White highlight=Grey\n"
    "strings file=mnutext.bin\n"
    "image name=Btn file=btn.tga frames=4\n"
    "image name=Arrow file=arrow.tga\n";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

void FrontEnd::SetUp() {
    MnuTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so it has to be checked
    // here before its folder is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test_WriteFile(dir.file("btn.tga"), test_Tga32(100, 120, std::vector<u32>(100 * 120, 0xFF808080u))));
    ASSERT_TRUE(test_WriteFile(dir.file("arrow.tga"), test_Tga32(30, 30, std::vector<u32>(900, 0xFFFFFFFFu))));
    ASSERT_TRUE(test_WriteFile(dir.file("strings.txt"), kFeStrings));
    std::string out;
    ASSERT_EQ(test_RunDataTool("strtab compile " + quoted(dir.file("strings.txt")) + " " + quoted(dir.file("mnutext.bin")),
                               &out),
              0)
        << out;
    // Points the user's configuration folder into the test's own, so that a run does not touch
    // real settings.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    file_Init();
    config_SetDefaults();
    GameSettings.musicVolume = 255;  // no music unless a test asks for it
    GameSetup = GameSetupRecord{};
    fe_Started = fe_DeviceCreated = fe_Active = fe_Leaving = fe_Exit = 0;
    fe_PendingScreen = 0;
    fe_PendingScreenIndex = 0;
    fe_ControlsFirst = fe_WebPageFlag = fe_UpdateRunning = 0;
    fe_WebAddress[0] = 0;
    fe_UpdateProgram[0] = 0;
    fe_BackParam = 0;
    fe_ListCount = 0;
    fe_ScrollPos = fe_BriefingScrollPos = 0;
    newgame_BriefingBar[0] = 0;
    gameloop_GameState = 0;
    input_RestoreCommandTable();  // as the start-up leaves it
    input_SortBindings();
    fesnd_MusicActive = 0;
    mode_Current = nullptr;
    mode_Pending = nullptr;
    mode_StackTop = 0;
    mode_Stack[0] = fe_MainMenuMode;
    SysSettings.windowDestroyed = 0;
    SysSettings.displayWidth = 800;
    SysSettings.displayHeight = 600;
}

void FrontEnd::TearDown() {
    newgame_FreeTables();
    fe_ListCount = 0;
    fesnd_FreeSounds();
    fe_Started = fe_DeviceCreated = fe_Active = 0;
    // A test that stops early may leave its message hook installed.
    sys_SetMessageHook(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    MnuTest::TearDown();
}

// The head comes first because the lines refer to its names, such as Btn, Arrow, Body and White.
void FrontEnd::menu(const std::string& lines) { ASSERT_TRUE(build(std::string(kHead) + lines, "ravero.mnu")); }

void FrontEnd::clickButton(const char* name) {
    // The hit rectangle is filled in by drawing, so it is stale or empty before this.
    draw();
    MnuButton* b = mnu_FindButton(name);
    ASSERT_NE(b, nullptr) << name;
    MnuWindow* w = mnu_FindWindow(b->windowName);
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->open) << name << ": its window is not open";
    // The hit rectangle is relative to the window: with the window at x 10 and hit edges 0 and
    // 100, the click lands at 60.
    const int x = w->x + (b->hit[0] + b->hit[2]) / 2, y = w->y + (b->hit[1] + b->hit[3]) / 2;
    moveTo(x, y);
    frames();
    press(x, y);
    frames();
    release(x, y);
    frames();
    // Runs past the press count, so that the button's action has happened when the caller checks
    // its result.
    frames(MNU_PRESS_COUNT + 1);
}

std::string FrontEnd::screen() const { return mode_Stack[mode_StackTop].menu; }

// The mode's end runs just when a frame reports that it is done. If the frames run out, the result
// is false and the mode is left open. Missing start, frame or end functions are skipped.
bool FrontEnd::runMode(ModeRecord* mode, int n) {
    mode_Current = mode;
    mode_Pending = nullptr;
    if (mode->start) mode->start();
    for (int i = 0; i < n; ++i) {
        if (mode->frame && mode->frame()) {
            if (mode->end) mode->end();
            return true;
        }
    }
    return false;
}

// The source file is reused by the next call; the compiled output is what stays. A failed ASSERT
// returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void FrontEnd::strtab(const std::string& source, const std::string& out) {
    ASSERT_TRUE(test_WriteFile(dir.file("strtab.txt"), source));
    std::string log;
    ASSERT_EQ(test_RunDataTool("strtab compile " + quoted(dir.file("strtab.txt")) + " " + quoted(dir.file(out)), &log), 0)
        << log;
}

void FrontEnd::bms(const std::string& source, const std::string& out) {
    ASSERT_TRUE(test_WriteFile(dir.file("bms.txt"), source));
    std::string log;
    ASSERT_EQ(test_RunDataTool("bms build " + quoted(dir.file("bms.txt")) + " " + quoted(dir.file(out)), &log), 0) << log;
}

std::vector<std::string> recordedOf(const std::vector<std::string>& expected) {
    std::vector<std::string> got;
    for (u32 k = 0; const HookCall* c = hookrec_Get(k); ++k)
        for (const std::string& e : expected)
            if (e == c->name) {
                // Stopping at the first match keeps one call from being counted twice when a name
                // is listed twice.
                got.push_back(e);
                break;
            }
    return got;
}
