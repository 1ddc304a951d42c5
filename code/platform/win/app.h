// The process: its command line and its end.
#pragma once
#include "platform/types.h"

// The whole command line, program name first, arguments with blanks in double quotes.
const char* GetCommandLineA();
// Ends the process at once with the code (as Windows does: -1 gives 255 here): stops
// the multimedia timers, closes SDL (which gives the desktop back its display mode)
// and exits without running the program's static destructors.
[[noreturn]] void ExitProcess(UINT exitCode);

// Debugger output: written to stderr when the environment variable GUNSHIP_DEBUG is set,
// dropped otherwise.
void OutputDebugString(const char* text);

// The window size asked for by GUNSHIP_WINDOW=WxH (development and tests): the game
// then runs in a window of that client size instead of full screen. False when the
// variable is unset or not two sizes from 1 to 16384.
bool pl_WindowSizeOverride(u32* width, u32* height);

// Set by the process entry; tests may set it too.
void pl_SetCommandLine(int argc, char** argv);
// The orderly end after WinMain returns: timers stopped, SDL closed.
void pl_Shutdown();
