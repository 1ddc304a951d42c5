// Entry points of the game shell's later parts (in-game loop, option screens, input,
// video test), as far as the start-up, the shutdown, the mode loop and the front end
// call them. Each does what a player would expect until its own part is built.
#pragma once
#include "core/text.h"
#include "ghw/screen_hooks.h"
#include "platform/types.h"
#include "shell/mnuinput.h"  // the menu library: screens opened by the mode stack
#include "shell/mode.h"
#include "world/itemdef.h"

// --- front end ---
// The front end itself is fe.h, fesnd.h and reg.h; what it calls of the parts below.
#include "shell/fe.h"
#include "shell/fesnd.h"
#include "shell/reg.h"

// The "Game Loop" mode and the in-game values.
#include "shell/gameloop.h"

// The option screens (options.h) and the controls screen's actions (controls.h).
#include "shell/controls.h"
#include "shell/options.h"
// Rebuilds the key help pages from the command table; nothing until they are built.
void keyhelp_Init();

// --- in-game loop ---

// Text lookups of the game strings, the key help and the mission's own strings.
#include "shell/lang.h"
// The game state word: 0 the mission runs, 1 leave for the menus, 2 quit the program,
// 3 multiplayer game over, 4 restart the mission, 6 clock check failed, 8 next mission.
extern u32 gameloop_GameState;
// The in-game debug flags (bit 0x2000: every text lookup shows "&").
extern u32 gameloop_DebugFlags;
// Game counters: the game tick (+1 per unpaused tick, 0 at mission start; the clock of
// the world) and the mission ticks (+1 per tick, paused or not).
extern u32 gameloop_GameTick;
extern u32 gameloop_MissionTicks;
// The two pause flags (the player's pause and the network's); while either is set the
// game tick stands still.
extern u32 gameloop_Paused[2];
// The local player's object, or null (no mission).
struct dcb;
extern dcb* gameloop_LocalPlayer;
// The three game fonts.
extern FontSlot gameloop_Fonts[3];
// 1 when this process runs the game server of a networked game.
u32 gameloop_IsNetworkedHost();
// Resets the in-game view values after a display change.
void gameloop_ResetView();
// The text of a key of the game strings ("gametext.bin"); "" when missing.
const char* lang_GetText(const char* section, const char* key);
// The text of a key of the mission's own strings (the set-up's mission text table);
// "" when missing, "&" while debug bit 0x2000 is set. The win, lose and event messages
// use the second name.
const char* lang_GetMissionText(const char* section, const char* key);
const char* lang_GetMissionMsg(const char* section, const char* key);
// Mission text n ("ID%03i" of section "Triggered Text") to the system message list.
void gameloop_ShowTriggeredText(i32 n);

// --- message lists ---

// A line for the on-screen system or chat list (colour -1: the list's own). Noted in
// the call record until the lists are built.
void msglist_AddSystem(const char* text, u32 colour);
void msglist_AddChat(const char* text, u32 colour);
void msglist_Clear();
// Ages the lines of the lists by one tick.
void msglist_Age();

// --- input ---

// The input functions of an item's input name: the vehicle rows, then the generic
// rows; a name in neither gets the first generic row ("null"). The soldiers' "troop"
// and the helicopter's "pilot" are bound; every other name gets that row.
void input_BindByName(const char* name, ItemInputFn* command, ItemInputFn* tick);
// Takes no command.
i32 input_NullCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
// A command for the next input pass: kept on the 32-entry deferred queue (one more is
// dropped), which that pass moves into the command queue. Noted in the call record.
struct GameCommand {
    i32 id;
    u32 time;
    i32 p1, p2, p3;
};
constexpr u32 INPUT_DEFERRED_COMMANDS = 32;
extern GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
extern u32 input_DeferredCount;
void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3);

// The in-game input: set-up at mission start, one tick of devices and commands, and the
// recording and playback of the local player's commands.
extern u32 input_EndPrompt;
void input_Init();
void input_Reset();
void input_Tick(u32 tick);
void input_StartPlayback(const char* name);
void input_StartRecording();
void input_StopRecording();
void input_StopPlayback();

// --- video test: vidtest.h ---
#include "shell/vidtest.h"

// The input pass's mouse binding test: 1 when the row takes the mouse event (noted;
// none take it until the input pass is built).
i32 input_MatchMouseBinding(u32 row, i32 event, i32 value);
