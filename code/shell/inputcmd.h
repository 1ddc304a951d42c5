// The in-game input pass: the command queue and the deferred queue, the per-tick pass
// over the devices, the dispatcher with its built-in commands, the console line, the
// keys of the in-game prompts and pages, and the recording and playback hooks. Also
// the in-game overlay flags that the commands toggle and the overlays read. Main
// thread only.
#pragma once
#include <cstdio>

#include "platform/types.h"
#include "world/itemdef.h"

// One queue entry. Bit 31 of the id: Shift was held (the command runs in reverse).
struct GameCommand {
    i32 id;
    u32 time;  // the game tick at which it is due
    i32 p1, p2, p3;
};
constexpr u32 INPUT_QUEUE_COMMANDS = 32;
constexpr u32 INPUT_DEFERRED_COMMANDS = 32;
constexpr i32 INPUT_REPOSTED_MARK = -4370;  // param3 of a command moved from the deferred queue
constexpr u32 INPUT_REVERSE_BIT = 0x80000000u;

extern GameCommand input_CommandQueue[INPUT_QUEUE_COMMANDS];
extern u32 input_CommandCount;
extern GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
extern u32 input_DeferredCount;

// The in-game overlay flags: what the built-in commands open, close and step, read by
// the in-game draw and the overlays.
struct OverlayFlagsRecord {
    u32 saveSlots;      // the save-slot screen is up
    u32 loadSlots;      // the load-slot screen is up
    u32 audioMacros;    // the audio-macro menu is up
    u32 messageLog;     // the recent-messages page is up
    u32 keyHelp;        // the key help page is up
    u32 objectives;     // 0 off, 1 conditions, 2 briefing
    u32 quitPrompt;     // the quit prompt is up
    i32 quitSelection[2];
    u32 gameOver;       // the end-of-game screen is up
    u32 sessionLost;
    u32 nameTags;       // label option 0, 1, 2
    u32 cmapMouseMode;
    i32 areaTop;        // the overlay area on the 1024 x 768 canvas
    i32 areaBottom;
    i32 screenTop;
    i32 saveSlot;       // the slot of the save-name entry
    u32 inputTicks;     // input passes run this mission
    u32 messageDisplay;
    u32 mapMode[2];     // the two map mode flags
    u32 debugPages;     // the debug-page display is on
    u32 statusScreen;   // the host's status-screen flag
    u32 verbose;
    u32 saveScores;
};
extern OverlayFlagsRecord OverlayFlags;
// Set while the command map is shown.
extern u32 CommandMapFlag;

// The game's pause flag and the prompt flag set with it are the client's frame
// counters (gameloop.h); the HUD colour, the crosshair, the show-gun and the
// picture-in-picture values are the set-up record's (gamesetup.h).

// In-game view values the built-in commands change.
struct InputViewRecord {
    i32 mapZoom;          // 16.16
    u32 orbitHeading;     // chase-camera orbit
    u32 orbitPitch;
    i32 orbitDistance;    // 16.16
    i32 aimPitch;         // the weapon aim pitch angle (commands 55, 56)
};
extern InputViewRecord InputView;

// The letters that answer the quit prompt (upper case), from "Misc"/"STRMISC09" and
// "STRMISC10", 'Y' and 'N' by default.
extern char input_YesLetter;
extern char input_NoLetter;
// The total tick counter value of the last chat line sent.
extern u32 input_LastChatTick;

i32 input_QueueCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3);
void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3);
void input_MoveDeferredCommands(u32 tick);
// 1 with the oldest entry (id without bit 31, reverse = bit 31), 0 when empty.
u32 input_PopCommand(i32* id, u32* time, i32* p1, i32* p2, i32* p3, i32* reverse);
u32 input_CountDueCommands(u32 tick);
void input_ClearCommandQueue();

void input_Tick(u32 tick);
void input_PollDevices(u32 tick);
void input_PollKeyboard(u32 tick);
u32 input_HandlePromptKey(u32 key);
void input_DoCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
void input_RunConsoleLine(const char* text);
u32 input_HasPrefix(const char* text, const char* prefix);

// The input functions of an item's input name: "pilot", then "null" and "troop"; any
// other name gets "null".
void input_BindByName(const char* name, ItemInputFn* command, ItemInputFn* tick);
i32 input_NullCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);

void input_Init();
void input_Reset();
// Clips the cursor to the display.
void input_ClipCursor();

// Recording and playback.
extern FILE* input_RecordFile;
extern FILE* input_PlaybackFile;
extern u32 input_PlaybackEnd;
extern GameCommand input_PlaybackNext;
extern u32 input_PlaybackRequested;
void input_StartPlayback(const char* name);
// Creates "kxrec%0.3i.kxr" with the first free number from 000 to 999 and writes its
// header; no recording when none is free or it cannot be created.
void input_StartRecording();
void input_StopPlayback();
void input_StopRecording();
// Appends one 20-byte record to the open recording.
void input_WriteRecord(const GameCommand* command);
