// The process entry of a program written for WinMain.
#pragma once
#include "platform/types.h"

typedef int (*PlWinMain)(HINSTANCE instance, HINSTANCE prev, char* cmdLine, int showCmd);

// Called from main(): keeps the command line, runs `winMain` with the arguments joined
// into one string (those with blanks in double quotes), then ends the platform layer.
// Returns WinMain's result.
int pl_RunWinMain(int argc, char** argv, PlWinMain winMain);
