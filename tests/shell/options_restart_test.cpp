// The display restart: accepting a new resolution tears the menus, the sound and the
// device down and brings the front end back on a device of the new size, with the
// choice in "kx.cfg".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "fe_fixture.h"
#include "ghw/ghw.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/main.h"
#include "shell/mnu.h"
#include "shell/options.h"

namespace {

// Walks the front end from its start screen to the display options, steps the resolution and
// accepts it, then reads the outcome from the settings, main_Display, the viewport and the menu
// state. kOptions supplies the two screens: Res steps by its param1, and Accept goes back to the
// screen its param1 names. Settings and main_Display must agree beforehand, so that the resolution
// is the one difference Accept meets.
const char kOptions[] =
    "wnd name=Start\n"
    "button name=ToOpts window=Start image=Btn activate=change_screen x=0 y=0 param1=OPT_Display\n"
    "screen name=Startup type=WINDOW window=Start\n"
    "wnd name=Disp\n"
    "button name=Res window=Disp image=Btn activate=CB_Resolution x=0 y=0 param1=1\n"
    "button name=Accept window=Disp image=Btn activate=menus_accept x=0 y=200 param1=Startup\n"
    "screen name=OPT_Display type=WINDOW window=Disp\n";

// Binary mode keeps the \r\n that the search in kx.cfg looks for.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using DisplayRestart = FrontEnd;

TEST_F(DisplayRestart, AcceptingANewResolutionMakesANewDeviceAndComesBackToTheMenus) {
    ASSERT_NO_FATAL_FAILURE(menu(kOptions));
    options_SoundPauseScale = 0;
    config_Loaded = 1;
    unsetenv("GUNSHIP_WINDOW");
    main_Display.resolutionIndex = 5;
    main_Display.bitsPerPixel = 32;
    main_Display.antialias = static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    GameSettings.detail[DETAIL_BIT_DEPTH] = 32;
    GameSettings.resolutionIndex = 5;
    // Index 6 must be available, or the step up from 5 would pass over it.
    for (u32 i = 4; i <= 6; ++i) config_AvailableResolution[i] = 1;
    fe_MainMenuStart();
    mode_ChangeScreen("OPT_Display");
    ASSERT_EQ(screen(), "OPT_Display");
    clickButton("Res");
    ASSERT_EQ(GameSettings.resolutionIndex, 6);
    // The count is taken just before Accept, so earlier tear-downs don't satisfy the check.
    const u32 destroys = mnu_State.destroys;
    clickButton("Accept");
    EXPECT_GT(mnu_State.destroys, destroys) << "the menus were built again";
    EXPECT_EQ(main_Display.resolutionIndex, 6u);
    i32 rect[4] = {0, 0, 0, 0};
    Ghw.GetViewportRect(rect);
    EXPECT_EQ(rect[2] - rect[0], 1024);
    EXPECT_EQ(rect[3] - rect[1], 768);
    EXPECT_EQ(mnu_State.width, 1024);
    EXPECT_EQ(fe_Active, 1u);
    EXPECT_EQ(screen(), "startup");
    EXPECT_TRUE(std::regex_search(readFile(dir.file("kx.cfg")), std::regex("game_res += 6\r\n")));
    options_SoundPauseScale = 100;
}

}  // namespace
