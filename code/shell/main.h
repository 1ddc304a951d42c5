// The game's side of the program frame: the command-line parser that WinMain calls
// before the window exists, the game main that it calls once the window and the timer
// run, the start-up and shutdown in their fixed orders, the display-mode step, the
// hooks the game sets in the frame, the message boxes, the early errors of
// "earlyerr.txt", the start-up and mission error list, and the /? and /sys boxes.
// Main thread only.
#pragma once
#include <cstddef>

#include "core/scramble.h"
#include "core/text.h"
#include "ghw/screen_hooks.h"
#include "platform/types.h"

// The seed with which scrambled definition files ("items.def") are read: the one the
// content tool scrambles with.
constexpr u32 MAIN_DEFINITION_SEED = DEF_STARTUP_SEED;

// What the command line switched on (the switches of other subsystems set their own
// flags).
struct MainSwitchRecord {
    u32 diskFirst;    // /D: the disk before the archives, once they are mounted
    u32 statDisplay;  // 1; /NOSTAT clears it
    u32 noCasings;    // /NOCASINGS
    u32 vidTest;      // /VIDTEST: run the video test at start-up
    u32 netMeter;     // /NETMETER
    u32 bits16;       // /16: 16 bits per pixel whatever the settings say
};
extern MainSwitchRecord main_Switches;

// The display in use.
struct MainDisplayRecord {
    u32 deviceNumber;  // the display adapter; /2 and the settings file's hw3d_deviceno
    u32 bitsPerPixel;
    u32 antialias;
    u32 resolutionIndex;
    u32 width;
    u32 height;
};
extern MainDisplayRecord main_Display;
// The 2-D canvas of the display in use.
extern Canvas2D main_Canvas;

extern char main_TitleText[64];
extern char main_VersionText[32];
// The first 2 bytes of "sbfg.cd" (a drive), empty without the file.
extern char main_InstallPath[4];
// The 32-bit word of "CC.BIN" (its four bytes: the territory code and the placeholder the
// update wizard reads), 0 without the file.
extern u32 main_TerritoryWord;
// (physical memory + 0xC0000) >> 20.
extern u32 main_PhysicalMemoryMB;
// Scroll Lock, Caps Lock and Num Lock as found at start-up.
extern u32 main_LockKeys[3];
// 0 at start-up, 1 at shutdown; the in-game tick ends the game when it is set.
extern u32 main_QuitRequest;
// "gameerr.bin", "gametext.bin", "keyhelp.bin"; null when missing. Their blocks carry
// the memory group MAIN_TEXT_GROUP.
constexpr u32 MAIN_TEXT_GROUP = 4096;
extern TextResource* main_ErrorStrings;
extern TextResource* main_GameStrings;
extern TextResource* main_KeyHelpStrings;

// The error list of the start-up and of mission loading.
constexpr u32 MAIN_ERROR_SLOTS = 64;
constexpr u32 MAIN_ERROR_MEMORY = 1;    // "Memory allocation failed"
constexpr u32 MAIN_ERROR_NO_FILE = 2;   // "Critical file not found"
constexpr u32 MAIN_ERROR_TOO_MUCH = 3;  // "Too much memory allocated"
struct MainErrorEntry {
    u32 kind;
    const char* source;
    char detail[64];
};
extern MainErrorEntry main_ErrorList[MAIN_ERROR_SLOTS];
extern u32 main_ErrorCount;

// 1 to go on, 0 to end the program.
int main_ParseCommandLine();
void main_GameMain(const char* cmdLine);
// 1 to run the mode loop, 0 to skip it.
int main_Init();
void main_Shutdown();
// (Re)creates the graphics device for the display values: index 4 = 640x480,
// 5 = 800x600, 6 = 1024x768, 7 = 1280x1024, 8 = 1600x1200; any other value is used as
// both width and height. 1, or 0 when the graphics layer refused the mode.
int main_SetDisplayMode(u32 index);

// A box with line n of "earlyerr.txt": the errors before the game's texts are loaded.
void main_EarlyError(int n);
// Line n (from 0) of a text file with its line end, at most 1023 characters, into out
// (at least 1024 bytes); empty past the last line.
void main_ReadTextLine(const char* name, int n, char* out);

void main_RecordError(u32 kind, const char* source, const char* detail);
u32 main_GetErrorCount();
// "source: kind" or "source: kind - 'detail'" in a shared buffer; null past the count.
const char* main_GetErrorText(u32 index);

// Shut the graphics layer down, show a "Program Error" box, end the process with -1.
[[noreturn]] void main_FatalError(const char* text);
[[noreturn]] void main_FatalErrorBox(const char* text);
// A message box that the graphics layer and the hidden cursor do not get in the way of.
int main_MessageBox(HWND window, const char* text, const char* caption, UINT style);
// An OK box over the main window; a null caption or text shows as "NULL".
void main_ShowMessage(const char* caption, const char* text);
// Entry `entry` of "gameerr.bin" to the error log and in a box.
void main_ErrorBox(u32 entry);
// The template with "$A", "$B", "$C" replaced by the arguments (null ones dropped), in
// a shared 260-byte buffer.
const char* main_ExpandArgs(const char* format, const char* a, const char* b, const char* c);
void main_ShowHelp();
void main_ShowSystemInfo();
// The arenas' dump into the first free "mstat000.txt" .. "mstat999.txt".
void main_WriteMemoryStats();
// The frame's destroy hook: the game quits.
void main_OnWindowDestroyed();
// The frame's exception hook.
void main_OnException();

// The runtime heap, for callers outside the arenas.
void* main_HeapAlloc(size_t size);
void main_HeapFree(void* block);
