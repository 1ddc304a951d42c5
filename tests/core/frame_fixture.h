// The program frame of the keyboard and system tests.
#pragma once
#include <gtest/gtest.h>

#include "core/sys.h"
#include "shell/main.h"

// The frame as WinMain sets it up, without the game main: the settings cleared, the
// command line read, the main window made and the system started.
inline void fixture_OpenFrame() {
    sys_ClearSettings();
    ASSERT_EQ(main_ParseCommandLine(), 1);
    RegisterClass(&SysSettings.windowClass);
    ASSERT_EQ(sys_CreateMainWindow(nullptr, SW_SHOWNORMAL), 1);
    sys_InitSystem();
}
