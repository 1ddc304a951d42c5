// Start-up as far as the program goes so far: the parser sets the frame's texts and
// arena sizes, and the game main runs an empty main loop until the window is closed
// (by the player, or by SIGINT / SIGTERM).
#include "shell/main.h"

#include <cstdio>

#include "core/sys.h"
#include "platform/timer.h"

namespace {
// The product title shown in the window title.
char g_titleText[64] = "Gunship";
char g_versionText[32];
}  // namespace

int main_ParseCommandLine() {
    SysSettings.memMgrSize = 0x2C00000;
    SysSettings.tempMemSize = 0x200000;
    SysSettings.sysMemSize = 0x100000;
    TimerBlock.tickStep = 1;
    sys_SetDumpFile("SYSDUMP.TXT");
    snprintf(g_versionText, sizeof g_versionText, "%i.%i.%i.%i", 0, 0, 7, 8);
    SysSettings.titleText = g_titleText;
    SysSettings.versionText = g_versionText;
    return 1;
}

void main_GameMain(const char*) {
    sys_SetDumpFile("SYSDUMP.TXT");
    while (!SysSettings.windowDestroyed) {
        if (sys_PumpMessages()) break;
        Sleep(1);
    }
}
