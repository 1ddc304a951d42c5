// The program frame of the keyboard and system tests.
#pragma once
#include <gtest/gtest.h>

#include "core/sys.h"

// What a game's command-line parser sets for the frame: the window title and the timer step.
inline void fixture_SetFrameTexts() {
    SysSettings.titleText = "Frame";
    SysSettings.versionText = "1.2";
    TimerBlock.tickStep = 1;
}

// The frame as WinMain sets it up, without the game main: the settings cleared, the
// frame's texts set, the main window made and the system started.
inline void fixture_OpenFrame() {
    sys_ClearSettings();
    fixture_SetFrameTexts();
    RegisterClass(&SysSettings.windowClass);
    ASSERT_EQ(sys_CreateMainWindow(nullptr, SW_SHOWNORMAL), 1);
    sys_InitSystem();
}
