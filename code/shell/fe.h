// The front end: everything the player sees outside a mission. The menu screens of
// "ravero.mnu", driven by the menu library; the two modes "MainMenu" (the menus) and
// "Post Menu" (the way back after a mission); the menu action table that gives the
// file's callback names their behaviour; the generic navigation actions; leaving the
// program with an optional web page; starting the update wizard; and the front end's
// own texts ("game.bin"). Main thread only.
#pragma once
#include "core/text.h"
#include "platform/types.h"
#include "shell/mnu.h"
#include "shell/mode.h"

// The memory group of "game.bin".
constexpr u32 FE_TEXT_GROUP = 0x2000;
constexpr u32 FE_WEB_ADDRESS = 64;
// Rows of the menu action table, the closing empty row not counted.
constexpr u32 FE_ACTION_COUNT = 93;
// The exit code a running program has (GetExitCodeProcess).
constexpr DWORD FE_STILL_ACTIVE = 259;

// "game.bin", or null while it is not loaded or missing.
extern TextResource* fe_GameStrings;

// The front end's state.
extern u32 fe_Started;        // the first full start (fe_StartAll) has run
extern u32 fe_DeviceCreated;  // the graphics device is the front end's to use
extern u32 fe_Active;         // the menus are up: the mode loop then sleeps until a tick is due
extern u32 fe_Leaving;        // an action has asked for another mode
extern u32 fe_Exit;           // a second done condition of the "MainMenu" frame
extern u32 fe_PendingScreen;  // reopen the mode-stack position below at the next "MainMenu" start
extern i32 fe_PendingScreenIndex;
extern u32 fe_ControlsFirst;  // a new game waits for the profile's basic controls
extern u32 fe_WebPageFlag;    // a web page to open after shutdown
extern char fe_WebAddress[FE_WEB_ADDRESS];
extern u32 fe_UpdateRunning;  // the update wizard runs
// The screen parameter that mode_Back opens the previous screen with.
extern i32 fe_BackParam;
// The two web pages a web-page exit opens: the order page and the feedback page.
extern const char* const fe_WebPages[2];
// The update wizard's program: "update" beside the running game unless set (tests).
extern char fe_UpdateProgram[4096];

extern ModeRecord fe_MainMenuMode;
extern ModeRecord fe_PostMenuMode;
extern const MnuAction MenuActionTable[FE_ACTION_COUNT + 1];

// Loads "game.bin" when it is not loaded yet; a missing table leaves it null.
void fe_LoadGameStrings();
// The text of the entry, else "??key??" in one 256-byte buffer that every such result
// shares (the next miss overwrites it).
const char* fe_Text(TextResource* table, const char* section, const char* key);

// Empties the key ring, loads "game.bin", takes the graphics device (the display in use
// is made when there is none), loads "ravero.mnu" and binds the action table. 1.
i32 fe_Start();
// fe_Start, the profiles, the recommended detail values.
void fe_StartAll();
void fe_Shutdown();
// One frame of the menus: messages, the menus' input pass. 1 when the window is gone.
u32 fe_Frame();
void fe_Draw();
// Starts a program's command line with its standard output into a new file `output`:
// -1 when the file cannot be made or the program cannot start, else 0. With `wait`
// messages are pumped (10 ms apart) until the program ends or the window is closed;
// the exit code goes to exitCode when asked.
i32 fe_RunProgram(const char* commandLine, i32 wait, DWORD* exitCode, const char* output);

void fe_MainMenuStart();
u32 fe_MainMenuFrame();
void fe_MainMenuEnd();
u32 fe_PostMenuFrame();
// Clears the menus' input lock (the text-entry fields' enter and escape functions).
void fe_UnlockInput();

// The generic navigation actions (value 0 queries).
i32 change_screen(void* button, i32 value);
i32 menus_Back(void* button, i32 value);
i32 menus_accept(void* button, i32 value);
i32 menus_exit(void* button, i32 value);
i32 game_exit(void* button, i32 value);
i32 textentry(void* button, i32 value);
i32 update_game(void* button, i32 value);
i32 init_controls(void* subject, i32 value);
i32 fe_NoAction(void* subject, i32 value);
