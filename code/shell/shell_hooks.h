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

// The "Game Loop" mode. Until the mission start is built it shows the chosen mission's
// title and runs the input pass every tick with the overlays of the prompts: Escape
// opens the quit prompt, whose yes letter leaves for the menus (game state 1) through
// "Post Menu".
extern ModeRecord gameloop_Mode;
// The title it shows.
extern char gameloop_Title[64];

// The option and controls screens' actions (the menu action table binds them by these
// names). Until those screens are built each leaves its button as it is and answers 0.
i32 CB_Vidretest(void* subject, i32 value);
i32 CB_Resolution(void* subject, i32 value);
i32 CB_FSAntiAlias(void* subject, i32 value);
i32 CB_BitDepth(void* subject, i32 value);
i32 CB_Gamma(void* subject, i32 value);
i32 Gamma_slider(void* subject, i32 value);
i32 CB_TerrainDetail(void* subject, i32 value);
i32 CB_ObjectDetail(void* subject, i32 value);
i32 CB_TextureQuality(void* subject, i32 value);
i32 CB_WaterQuality(void* subject, i32 value);
i32 CB_ShadowQuality(void* subject, i32 value);
i32 CB_ParticleDensity(void* subject, i32 value);
i32 MainVol_slider(void* subject, i32 value);
i32 Main_Volup(void* subject, i32 value);
i32 FxVol_slider(void* subject, i32 value);
i32 FxVolup(void* subject, i32 value);
i32 MusVol_slider(void* subject, i32 value);
i32 MusVolup(void* subject, i32 value);
i32 DialVol_slider(void* subject, i32 value);
i32 DialVolup(void* subject, i32 value);
i32 RotorVol_slider(void* subject, i32 value);
i32 RotorVolup(void* subject, i32 value);
i32 initkeyremap(void* subject, i32 value);
i32 select_control(void* subject, i32 value);
i32 Input_remap(void* subject, i32 value);
i32 keylist_scroll(void* subject, i32 value);
i32 Key_listUP(void* subject, i32 value);
i32 Key_default(void* subject, i32 value);
i32 pumpctrlremap(void* subject, i32 value);
i32 Maplist_scroll(void* subject, i32 value);
i32 Map_listUP(void* subject, i32 value);
i32 flightctrl_set(void* subject, i32 value);
i32 view_set(void* subject, i32 value);
i32 targeting_set(void* subject, i32 value);
i32 flight_control(void* subject, i32 value);
i32 target_device(void* subject, i32 value);
i32 slip_control(void* subject, i32 value);
i32 limit_cyclic(void* subject, i32 value);
i32 PIOC_scroll(void* subject, i32 value);
i32 PIOC_adjust(void* subject, i32 value);
i32 mouseonoff(void* subject, i32 value);
i32 joystickonoff(void* subject, i32 value);
i32 flipmouse(void* subject, i32 value);
i32 flipjoystick(void* subject, i32 value);
i32 throttleonoff(void* subject, i32 value);
i32 rudderonoff(void* subject, i32 value);
i32 reverse_throttle(void* subject, i32 value);
i32 reverse_rudder(void* subject, i32 value);
i32 mix_fantail(void* subject, i32 value);
i32 hat_switch(void* subject, i32 value);
i32 altaslagl(void* subject, i32 value);
i32 altlckonoff(void* subject, i32 value);
i32 target_friendlies(void* subject, i32 value);
i32 playintro(void* subject, i32 value);
i32 playcredits(void* subject, i32 value);
// Restarts the display for the settings' resolution, bit depth and anti-aliasing (the
// option screens); nothing until they are built.
void options_RestartDisplay();
// The key help pages.
#include "shell/keyhelp.h"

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

// The total tick counter: +1 every tick, paused or not, never reset.
extern u32 gameloop_TotalTicks;
// The mission number of the session (saved games are named by it).
extern i32 gameloop_MissionNumber;
// Opens or closes the command map.
void gameloop_ToggleCommandMap();
struct Canvas2D;
// The standard framed box scaled to the canvas, titled at (x1 + 20, y1 + 6).
void gameloop_DrawStdBox(Canvas2D* canvas, i32 x1, i32 y1, i32 x2, i32 y2, const char* title);
// Takes a screenshot of the next frame.
void shot_TakeScreenshot();

// The message lists and the input pass.
#include "shell/msglist.h"
#include "shell/inputcmd.h"

// --- video test ---

// 1 when the test ran or was skipped, 0 when the player cancelled it.
i32 vidtest_Run();
