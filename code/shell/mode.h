// The mode stack and the mode loop. The game runs as a sequence of modes ("MainMenu",
// "Game Loop", "Post Menu"); the loop calls the current mode's frame function once per
// 16 ms of real time (62.5 ticks a second, whatever the drawing rate) and its draw
// function once per pass, until the frame function reports that the mode is done. The
// stack keeps a history of (mode, menu screen) entries for the front end's screen
// navigation. Main thread only.
#pragma once
#include "platform/types.h"

typedef void (*ModeFn)();
// One 16 ms tick; non-zero when the mode is done.
typedef u32 (*ModeFrameFn)();

struct ModeRecord {
    char name[32];  // "MainMenu", "Game Loop", "Post Menu"
    ModeFn start;   // each may be null
    ModeFrameFn frame;
    ModeFn draw;
    ModeFn end;
    char menu[32];  // the mode's menu screen: "startup", "no menu"
};

constexpr u32 MODE_TICK_MS = 16;
constexpr u32 MODE_MAX_DEBT_MS = 1000;  // at most 62 ticks are caught up in one pass
constexpr i32 MODE_STACK_SIZE = 50;

extern ModeRecord* mode_Current;
extern ModeRecord* mode_Pending;
extern ModeRecord mode_Stack[MODE_STACK_SIZE];
extern i32 mode_StackTop;
// Read by the frame functions: whole ticks due at the start of the pass, and whether
// this frame call is the pass's first, and its last (less than 16 ms remain after it).
extern u32 mode_TicksThisPass;
extern u32 mode_FirstTick;
extern u32 mode_LastTick;

// Playback stepping: with both flags set each pass runs exactly step count x 16 ms of
// ticks. Nothing in the program sets the flags.
extern u32 mode_FixedStepping;
extern u32 mode_PlaybackFlag;
// A mission start begins a recording of the local player's commands while set.
extern u32 mode_RecordingFlag;
extern u32 mode_StepCount;

void mode_RunLoop(ModeRecord* first);
// Pending mode = the record; a non-null record is also copied onto the stack (on a full
// stack the top entry is replaced). Null ends the loop after the current mode.
void mode_Push(ModeRecord* record);
ModeRecord* mode_GetCurrent();
ModeRecord* mode_GetPending();
// Moves the stack top below the lowest entry whose menu is `name` (the top entry when
// none is, or without a name), not below 0; nothing is pending afterwards.
void mode_GoBack(const char* name);
void mode_ChangeScreen(const char* screen);
void mode_ReopenScreen();
void mode_Back(const char* name);
// The time spent in passes since the last call, in ms; resets it.
u32 mode_TakeFrameTime();

// The loop's clock: milliseconds and a sleep. The real ones unless replaced (tests);
// null restores them.
typedef u32 (*ModeTickFn)();
typedef void (*ModeSleepFn)(u32 ms);
void mode_SetClock(ModeTickFn tick, ModeSleepFn sleep);
