// The process: its command line and its end.
#pragma once
#include "platform/types.h"

// The whole command line, program name first, arguments with blanks in double quotes.
const char* GetCommandLineA();
// Ends the process at once with the code (as Windows does: -1 gives 255 here): stops
// the multimedia timers, closes SDL (which gives the desktop back its display mode)
// and exits without running the program's static destructors.
[[noreturn]] void ExitProcess(UINT exitCode);

// Set by the process entry; tests may set it too.
void pl_SetCommandLine(int argc, char** argv);
// The orderly end after WinMain returns: timers stopped, SDL closed.
void pl_Shutdown();
