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
// The key help pages.
#include "shell/keyhelp.h"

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

// The mission number of the session (saved games are named by it).
extern i32 gameloop_MissionNumber;
// Opens or closes the command map.
void gameloop_ToggleCommandMap();

// The message lists and the input pass.
#include "shell/msglist.h"
#include "shell/inputcmd.h"

// --- video test: vidtest.h ---
#include "shell/vidtest.h"
