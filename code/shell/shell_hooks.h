// Entry points of the game shell's later parts (front end, menus, in-game loop, input,
// controls, registry, video test), as far as the start-up, the shutdown and the mode
// loop call them. Each does what a player would expect until its own part is built:
// the "MainMenu" mode is an empty mode that ends when the window closes or Escape is
// pressed.
#pragma once
#include "core/text.h"
#include "ghw/screen_hooks.h"
#include "platform/types.h"
#include "shell/mnuinput.h"  // the menu library: screens opened by the mode stack
#include "shell/mode.h"
#include "world/itemdef.h"

// --- front end ---

// The "MainMenu" mode record (menu screen "startup").
extern ModeRecord fe_MainMenuMode;
// 1 while the menus are up: the mode loop then sleeps until a tick is due.
extern u32 fe_Active;
// The screen parameter that mode_Back opens the previous screen with.
extern i32 fe_BackParam;
// A web page to open after shutdown (64 characters).
extern u32 fe_WebPageFlag;
extern char fe_WebAddress[64];
// 1 while the front-end music runs; the mode loop then runs the music step.
extern u32 fesnd_MusicActive;
// The per-frame front-end sound service; it does nothing.
void fesnd_Update();
// The front end's music: started when the menus come up unless the music volume is 255
// (the settings' "no menu music"), at the settings' music volume; stopped by closing it.
void fesnd_StartMusic();
void fesnd_StopMusic();
struct SndTrigBank;
// The menus' sound function: the named set of the menu's bank, at the effects volume.
void fesnd_PlaySound(const char* name, SndTrigBank* bank);

// --- in-game loop ---

// The game state word: 0 the mission runs, 1 leave for the menus, 2 quit the program,
// 3 multiplayer game over, 4 restart the mission, 6 clock check failed, 8 next mission.
extern u32 gameloop_GameState;
// The in-game debug flags (bit 0x2000: every text lookup shows "&").
extern u32 gameloop_DebugFlags;
// Game counters: the game tick (+1 per unpaused tick, 0 at mission start; the clock of
// the world) and the mission ticks (+1 per tick, paused or not).
extern u32 gameloop_GameTick;
extern u32 gameloop_MissionTicks;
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

// --- registry and web pages ---

// Opens a web page with the desktop's browser: 0, or -1.
i32 reg_OpenUrl(const char* address);

// --- video test ---

// 1 when the test ran or was skipped, 0 when the player cancelled it.
i32 vidtest_Run();

// The input pass's mouse binding test: 1 when the row takes the mouse event (noted;
// none take it until the input pass is built).
i32 input_MatchMouseBinding(u32 row, i32 event, i32 value);
