// The game program: the frame gets the shell's command-line parser and game main, then
// the platform's process entry runs WinMain.
#include "core/sys.h"
#include "platform/win/entry.h"
#include "shell/main.h"

int main(int argc, char** argv) {
    sys_SetGameEntry(main_ParseCommandLine, main_GameMain);
    return pl_RunWinMain(argc, argv, WinMain);
}
