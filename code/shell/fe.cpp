// The front end's start and stop, its two modes, the menu action table and the generic
// navigation actions.
#include "shell/fe.h"

#include <cstdio>
#include <cstring>

#include "audio/music.h"
#include "core/file.h"
#include "core/key.h"
#include "core/sys.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "platform/process/process.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"
#include "shell/config.h"
#include "shell/detail.h"
#include "shell/fesnd.h"
#include "shell/gamesetup.h"
#include "shell/loadgame.h"
#include "shell/main.h"
#include "shell/mnudraw.h"
#include "shell/mnuinput.h"
#include "shell/newgame.h"
#include "shell/profile.h"
#include "shell/shell_hooks.h"
#include "shell/vidtest.h"

// Brings the menu system up and down as game modes and supplies callbacks the menus find by name
// in MenuActionTable. fe_MainMenuStart makes sure display, profile and menus exist, registers the
// text fields and opens a screen; fe_MainMenuFrame then runs until it returns 1, and
// fe_MainMenuEnd destroys the menus but keeps the display. fe_PostMenuFrame is a single step that
// prepares the menus and pushes the main menu. The flags below carry requests between button
// actions and mode functions: an action sets one and the frame function acts on it later. For the
// navigation actions, value 0 at most refreshes the button's state.
TextResource* fe_GameStrings = nullptr;
// Set by fe_StartAll and cleared by fe_Shutdown, but not by fe_MainMenuEnd, so re-entering the
// main menu does not repeat the full start.
u32 fe_Started = 0;
u32 fe_DeviceCreated = 0;
u32 fe_Active = 0;
u32 fe_Leaving = 0;
u32 fe_Exit = 0;
u32 fe_PendingScreen = 0;
i32 fe_PendingScreenIndex = 0;
// While set, change_screen disables ordinary buttons, and menus_Back and menus_accept can leave by
// param2 instead of param1.
u32 fe_ControlsFirst = 0;
u32 fe_WebPageFlag = 0;
char fe_WebAddress[FE_WEB_ADDRESS];
u32 fe_UpdateRunning = 0;
i32 fe_BackParam = 0;
char fe_UpdateProgram[4096];

// The deployment's pages: the order page and the feedback page.
const char* const fe_WebPages[2] = {"https://gunship.example.org/order", "https://gunship.example.org/feedback"};

namespace {

// The volume texts' buffer (TXTCOMP_MVOL and TXTCOMP_MVOLA share it).
char g_volumeText[4];

// Actions receive an untyped subject, so an action using this cast must be attached to an
// MnuButton.
MnuButton* asButton(void* subject) { return static_cast<MnuButton*>(subject); }

// The update wizard beside the running game: never a name the working folder or PATH
// could answer for.
void updateProgram(char* out, size_t size) {
    // A non-empty fe_UpdateProgram is used as it stands and takes the place of the path worked out
    // below.
    if (fe_UpdateProgram[0]) {
        snprintf(out, size, "%s", fe_UpdateProgram);
        return;
    }
    char self[4096];
    // An empty result means the program's path could not be found; update_game tests for it.
    out[0] = 0;
    if (!pl_ProcessProgramPath(GetCurrentProcessId(), self, sizeof self)) return;
    char* slash = strrchr(self, '/');
    if (!slash) return;
    // Cutting after the slash keeps the separator: "/games/g/main" becomes "/games/g/", and the
    // next line makes "/games/g/update" of it.
    slash[1] = 0;
    snprintf(out, size, "%supdate", self);
}

}  // namespace

// Loads only while the pointer is null, so the call in each fe_Start reuses the table already
// held.
void fe_LoadGameStrings() {
    if (!fe_GameStrings) fe_GameStrings = text_LoadResource("game.bin", FE_TEXT_GROUP);
}

const char* fe_Text(TextResource* table, const char* section, const char* key) {
    static char missing[256];
    const char* text = text_GetText(text_FindString(table, section, key));
    if (text) return text;
    snprintf(missing, sizeof missing, "??%s??", key ? key : "");
    return missing;
}

// ---- start and stop ----------------------------------------------------------------------

i32 fe_Start() {
    key_FlushKeyEvents();
    fe_LoadGameStrings();
    if (!fe_DeviceCreated) {
        // The display is made once, by the start-up; a second device would drop the
        // chosen adapter and anti-aliasing. Without one the display in use is made.
        if (!Ghw_Device.m_pDevice) main_SetDisplayMode(main_Display.resolutionIndex);
        else sys_SetMessageHook(Ghw.MessageHook);
        // Stays set until fe_Shutdown, so later calls skip the display and only set up the menus
        // again.
        fe_DeviceCreated = 1;
        key_HideCursor();
    }
    // Outside the display guard, because fe_MainMenuEnd destroys the menus while the display lives
    // on.
    mnu_Init(static_cast<i32>(SysSettings.displayWidth), static_cast<i32>(SysSettings.displayHeight));
    mnu_Load("ravero.mnu");
    mnu_RegisterCallbacks(MenuActionTable);
    mnu_SetSoundFunction(fesnd_PlaySound);
    fe_Active = 1;
    return 1;
}

// The display has to exist before the recommended set is filled, as that reads the card's
// capabilities.
void fe_StartAll() {
    fe_Start();
    profile_Load();
    fe_Started = 1;
    detail_FillRecommendedSet(GameSettings.recommended);
}

// The menus go before the device they draw with. Clearing fe_Started and fe_DeviceCreated makes
// the next fe_MainMenuStart go through the whole start again.
void fe_Shutdown() {
    mnu_Destroy();
    Ghw.Shutdown();
    Ghw_ReleaseD3D();
    fe_DeviceCreated = 0;
    fe_Started = 0;
    fe_Active = 0;
    sys_SetDestroyHook(main_Shutdown);
}

// Returns 1 when the window is gone, having pushed a null mode itself, so the caller must only
// pass the 1 on. The window test comes after mnu_Frame, so a close found while pumping messages
// still lets that menu frame run.
u32 fe_Frame() {
    sys_PumpMessages();
    mnu_Frame();
    if (SysSettings.windowDestroyed) {
        mode_Push(nullptr);
        return 1;
    }
    return 0;
}

// With the device not ready the frame is skipped altogether, and Present is reached only when
// BeginScene succeeded.
void fe_Draw() {
    if (Ghw.TestCooperativeLevel() != GHW_OK) return;
    Ghw.SetClearDepth(0.999f);
    Ghw.SetClearColor(0);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    if (Ghw.BeginScene() == GHW_OK) {
        mnu_Draw();
        Ghw.EndScene();
        Ghw.Present();
    }
}

// Returns -1 when the output file cannot be created or the program does not start, otherwise 0. A
// 0 says nothing of the program's own success; that is in exitCode, which is written only when
// wait is set and the program has ended.
i32 fe_RunProgram(const char* commandLine, i32 wait, DWORD* exitCode, const char* output) {
    const HFILE out = _lcreat(output, 0);
    if (out == HFILE_ERROR) return -1;
    STARTUPINFO startup{};
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdOutput = out;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcess(nullptr, commandLine, &startup, &info);
    // Closed before the result is tested, so a failed start does not leave the output file open
    // here.
    _lclose(out);
    if (!started) return -1;
    if (!wait) {
        CloseHandle(info.hProcess);
        return 0;
    }
    // Starting from the still-active value keeps exitCode untouched if the window is destroyed
    // before the first query.
    DWORD code = FE_STILL_ACTIVE;
    for (;;) {
        // The wait keeps handling window messages, so the game's window can still be closed.
        // Closing it ends the wait, not the program.
        sys_PumpMessages();
        if (SysSettings.windowDestroyed) break;
        GetExitCodeProcess(info.hProcess, &code);
        if (code != FE_STILL_ACTIVE) break;
        Sleep(10);
    }
    CloseHandle(info.hProcess);
    if (exitCode && code != FE_STILL_ACTIVE) *exitCode = code;
    return 0;
}

// ---- the modes ------------------------------------------------------------------------------

void fe_UnlockInput() { mnu_SetInputLock(0); }

// The flags are cleared first because fe_MainMenuFrame and fe_Frame would end the mode at once on
// values left by an earlier run.
void fe_MainMenuStart() {
    fe_Active = 1;
    fe_Exit = 0;
    fe_Leaving = 0;
    fe_UpdateRunning = 0;
    SysSettings.windowDestroyed = 0;
    if (!fe_Started) fe_StartAll();
    // Both callbacks release the input lock that textentry takes, so the menus answer again
    // however the editing ends.
    mnu_RegisterTextEntry("mpgamename", GameSettings.gameName, sizeof GameSettings.gameName, fe_UnlockInput,
                          fe_UnlockInput);
    // Four bytes hold three digits and the closing zero, enough for "100".
    mnu_RegisterTextEntry("TXTCOMP_MVOL", g_volumeText, sizeof g_volumeText, fe_UnlockInput, fe_UnlockInput);
    mnu_RegisterTextEntry("TXTCOMP_MVOLA", g_volumeText, sizeof g_volumeText, fe_UnlockInput, fe_UnlockInput);
    // The card's name is shown, not edited: a field of 4 bytes would cut the name the
    // video test compares with the settings to its first 3 characters.
    if (main_Display.deviceNumber < VIDTEST_MAX_DEVICES)
        mnu_ShowTextBuffer("TXTCOMP_VDRVR", vidtest_Devices[main_Display.deviceNumber].name);
    // The profile's own name buffer is registered, and without a current profile there is nothing
    // to edit.
    if (profile_Current)
        mnu_RegisterTextEntry("tCOMP_Pilot", profile_Current->name, sizeof profile_Current->name, fe_UnlockInput,
                              fe_UnlockInput);
    if (!fe_PendingScreen) {
        // A load from the saves list leaves no screen to reopen: the menus start over.
        mode_StackTop = 0;
        mnu_ActivateScreen("Startup", 0);
        sys_DebugPrintf("MainMenu: screen Startup\n");
    } else {
        // Keeps the saved index inside mode_Stack: -1 becomes 0, and MODE_STACK_SIZE becomes
        // MODE_STACK_SIZE - 1.
        mode_StackTop = fe_PendingScreenIndex < 0                     ? 0
                        : fe_PendingScreenIndex >= MODE_STACK_SIZE ? MODE_STACK_SIZE - 1
                                                                     : fe_PendingScreenIndex;
        // The request serves once; the next start opens "Startup" unless it is set again.
        fe_PendingScreen = 0;
        mnu_ActivateScreen(mode_Stack[mode_StackTop].menu, 0);
        sys_DebugPrintf("MainMenu: screen %s\n", mode_Stack[mode_StackTop].menu);
    }
    fesnd_StartMusic();
}

u32 fe_MainMenuFrame() {
    // Tested before fe_Frame, so no further menu frame runs in this state.
    if (gameloop_GameState == 2) {
        mode_Push(nullptr);
        return 1;
    }
    if (fe_Frame()) return 1;
    // game_exit has already pushed the null mode when it set fe_Leaving, so none is pushed here.
    // fe_Exit below likewise just ends the mode.
    if (fe_Leaving == 1) return 1;
    return fe_Exit == 1 ? 1 : 0;
}

void fe_MainMenuEnd() {
    mnu_DeactivateScreen("Startup");
    mnu_Destroy();
    fe_Active = 0;
}

// Every path returns 1, so this mode lasts one frame and needs no start, draw or end function.
u32 fe_PostMenuFrame() {
    if (gameloop_GameState == 2) {
        mode_Push(nullptr);
        return 1;
    }
    // This path goes straight to the main menu, passing over the music change and fe_ResetNetwork
    // below.
    if (gameloop_GameState != 1 && GameSetup.networked && GameSetup.authority &&
        (GameSetup.replay == 1 || GameSetup.replay == 2)) {
        mode_Push(&fe_MainMenuMode);
        return 1;
    }
    // Needed because fe_MainMenuStart skips fe_StartAll once fe_Started is set and would not
    // rebuild menus destroyed by fe_MainMenuEnd.
    if (!fe_Start()) {
        main_ShowMessage("Menu init error", "MNU_POST: Unable to initialize menu system");
        mode_Push(nullptr);
        mode_Push(&fe_MainMenuMode);
        return 1;
    }
    fesnd_StartMusic();
    if (!GameSetup.networked) {
        music_SetVar(0, 1);
        // Writing 0 first makes the next write a change even if the variable already held that
        // value: the sequence is 0, 2 for game state 1 and 0, 1 otherwise.
        music_SetVar(2, 0);
        music_SetVar(2, gameloop_GameState == 1 ? 2 : 1);
    } else {
        music_SetVar(0, 2);
    }
    fe_ResetNetwork();
    mode_Push(&fe_MainMenuMode);
    return 1;
}

ModeRecord fe_MainMenuMode = {"MainMenu", fe_MainMenuStart, fe_MainMenuFrame, fe_Draw, fe_MainMenuEnd, "startup"};
ModeRecord fe_PostMenuMode = {"Post Menu", nullptr, fe_PostMenuFrame, nullptr, nullptr, "no menu"};

// ---- navigation -------------------------------------------------------------------------------

i32 change_screen(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        // A pressed button or one with "NO_DISABLE" in param2 escapes disabling. Once
        // fe_ControlsFirst is cleared, the other branch returns disabled buttons to normal at
        // their next refresh.
        if (fe_ControlsFirst && b->state != MNU_STATE_PRESSED && !util_EqualNoCase(b->param2, "NO_DISABLE"))
            b->state = MNU_STATE_DISABLED;
        else if (b->state == MNU_STATE_DISABLED)
            b->state = MNU_STATE_NORMAL;
        return 0;
    }
    mode_ChangeScreen(b->param1);
    return 0;
}

i32 menus_Back(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) return 0;
    // Reloading settings and profile drops edits that were not saved. The load comes first, since
    // the capabilities, recommended set and gamma below work on the settings it fills.
    config_Load();
    Ghw.GetCaps(&GameSettings.caps);
    detail_FillRecommendedSet(GameSettings.recommended);
    Ghw_SetGamma(GameSettings.gamma);
    profile_Load();
    if (fe_ControlsFirst) {
        fe_ControlsFirst = 0;
        mode_Back(b->param2);
    } else {
        mode_Back(b->param1);
    }
    return 0;
}

i32 menus_accept(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) return 0;
    // The restart destroys the menus, this button with them: its parameters are kept.
    char param1[MNU_PARAM_SIZE], param2[MNU_PARAM_SIZE];
    snprintf(param1, sizeof param1, "%s", b->param1);
    snprintf(param2, sizeof param2, "%s", b->param2);
    config_Save();
    profile_Save();
    // Compares the saved choice with the display in use, so a restart happens only for a real
    // difference, such as 32 bits chosen while 16 are running.
    if (static_cast<u32>(GameSettings.resolutionIndex) != main_Display.resolutionIndex ||
        static_cast<u32>(GameSettings.detail[DETAIL_BIT_DEPTH]) != main_Display.bitsPerPixel ||
        static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]) != main_Display.antialias)
        options_RestartDisplay();
    // The controls-first state ends only once the profile's controls have been set, which
    // init_controls can do. Until then the flag stays and param1 is followed. The local copies are
    // used because b may be gone after a restart.
    if (fe_ControlsFirst && profile_Current && profile_Current->controlsSet != 0) {
        fe_ControlsFirst = 0;
        mode_Back(param2);
    } else {
        mode_Back(param1);
    }
    return 0;
}

i32 menus_exit(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        // Applied again at each refresh, so a button with this parameter stays disabled.
        if (util_EqualNoCase(b->param1, "DISABLE")) b->state = MNU_STATE_DISABLED;
        return 0;
    }
    mode_ChangeScreen("Splash");
    return 0;
}

i32 game_exit(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        if (util_EqualNoCase(b->param1, "DISABLE")) b->state = MNU_STATE_DISABLED;
        return 0;
    }
    // Value 1 only shows the splash screen; the table registers this action with 2, which goes on
    // to leave the game.
    if (value == 1) {
        mode_ChangeScreen("Splash");
        return 0;
    }
    // Makes fe_MainMenuFrame return 1 after its current menu frame, with the null mode pushed
    // here.
    fe_Leaving = 1;
    mode_Push(nullptr);
    // An index into fe_WebPages, or -1 for leaving without a page: "GOTO_WEB2" gives 1, the
    // feedback page.
    const i32 page = util_EqualNoCase(b->param1, "GOTO_WEB1") ? 0 : util_EqualNoCase(b->param1, "GOTO_WEB2") ? 1 : -1;
    if (page >= 0) {
        // The address is only stored with its flag here; nothing is opened while the menus are
        // still running.
        fe_WebPageFlag = 1;
        snprintf(fe_WebAddress, sizeof fe_WebAddress, "%s", fe_WebPages[page]);
    }
    return 0;
}

i32 textentry(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) return 0;
    // The lock lasts until the text entry's callback, fe_UnlockInput for the fields registered in
    // fe_MainMenuStart. The button's labelName must match a registered name.
    mnu_SetInputLock(1);
    mnu_ActivateTextEntry(b->labelName);
    return 0;
}

i32 update_game(void* subject, i32 value) {
    (void)subject;
    if (value == 0 || fe_UpdateRunning) return 0;
    // Turns away a second request while the wizard runs, since the wait inside fe_RunProgram goes
    // on pumping messages.
    fe_UpdateRunning = 1;
    char program[4096];
    updateProgram(program, sizeof program);
    // The wizard finds the game's window by its number: the game's process id here.
    char line[4200];
    // The quotes keep a path with spaces in one piece. The longest path, 4095 characters, plus
    // quotes, a ten-digit id and the switches still fits in 4200.
    snprintf(line, sizeof line, "\"%s\" %lu /force /log", program,
             static_cast<unsigned long>(GetCurrentProcessId()));
    // Full screen would hide the wizard's dialogs.
    if (SysSettings.mainWindow) ShowWindow(SysSettings.mainWindow, SW_MINIMIZE);
    fe_RunProgram(program[0] ? line : "", 1, nullptr, "$$TMPEXE.$$");
    // With the window gone there is nothing to restore. fe_UpdateRunning stays 1 and is cleared by
    // the next fe_MainMenuStart.
    if (SysSettings.windowDestroyed) return 0;
    fe_UpdateRunning = 0;
    if (SysSettings.mainWindow) ShowWindow(SysSettings.mainWindow, SW_RESTORE);
    return 0;
}

i32 init_controls(void*, i32) {
    // Only 0 is replaced, so a choice already stored in the profile is kept. The value argument is
    // ignored, so this happens on a call with 0 too.
    if (profile_Current && profile_Current->controlsSet == 0) profile_Current->controlsSet = 2;
    return 0;
}

// Gives names such as "exitOptions" and "playintronow" a valid entry in the table although they do
// nothing.
i32 fe_NoAction(void*, i32) { return 0; }

// ---- the action table -----------------------------------------------------------------------

const MnuAction MenuActionTable[FE_ACTION_COUNT + 1] = {
    {"initloadgame", initloadgame, 0},
    {"change_screen", change_screen, 1},
    {"menus_Back", menus_Back, 1},
    {"menus_exit", menus_exit, 1},
    {"game_exit", game_exit, 2},
    {"menus_accept", menus_accept, 1},
    {"loadgame_slct", loadgame_slct, 3},
    {"loadgame_del", loadgame_del, 1},
    {"loadgame_play", loadgame_play, 1},
    {"update_game", update_game, 1},
    {"initnewgame", initnewgame, 0},
    {"uninitnewgame", uninitnewgame, 0},
    {"newgame_SelMisson", newgame_SelMisson, 1},
    {"newgame_HoverOut", newgame_HoverOut, 1},
    {"newgame_Start", newgame_Start, 1},
    {"ScrollMisUp", ScrollMisUp, -1},
    {"ScrollMisDown", ScrollMisUp, 1},
    {"newgame_scroll", newgame_scroll, 1},
    {"briefing_scroll", briefing_scroll, 1},
    {"briefing_adjust", briefing_adjust, 1},
    {"exitOptions", fe_NoAction, 1},
    {"CB_Vidretest", CB_Vidretest, 1},
    {"CB_Resolution", CB_Resolution, 1},
    {"CB_FSAntiAlias", CB_FSAntiAlias, 1},
    {"CB_BitDepth", CB_BitDepth, 1},
    {"CB_Gamma", CB_Gamma, 1},
    {"Gamma_slider", Gamma_slider, 1},
    {"CB_TerrainDetail", CB_TerrainDetail, 1},
    {"CB_ObjectDetail", CB_ObjectDetail, 1},
    {"CB_TextureQuality", CB_TextureQuality, -1},
    {"CB_WaterQuality", CB_WaterQuality, 1},
    {"CB_ShadowQuality", CB_ShadowQuality, 1},
    {"CB_ParticleDensity", CB_ParticleDensity, 1},
    {"MainVol_slider", MainVol_slider, 1},
    {"Main_Volup", Main_Volup, 1},
    {"Main_Voldn", Main_Volup, -1},
    {"FxVol_slider", FxVol_slider, 1},
    {"FxVolup", FxVolup, 1},
    {"FxVoldn", FxVolup, -1},
    {"MusVol_slider", MusVol_slider, 1},
    {"MusVolup", MusVolup, 1},
    {"MusVoldn", MusVolup, -1},
    {"DialVol_slider", DialVol_slider, 1},
    {"DialVolup", DialVolup, 1},
    {"DialVoldn", DialVolup, -1},
    {"RotorVol_slider", RotorVol_slider, 1},
    {"RotorVolup", RotorVolup, 1},
    {"RotorVoldn", RotorVolup, -1},
    {"initkeyremap", initkeyremap, 0},
    {"select_control", select_control, 1},
    {"Input_remap", Input_remap, 1},
    {"keylist_scroll", keylist_scroll, 1},
    {"Key_listUP", Key_listUP, -1},
    {"Key_listDOWN", Key_listUP, 1},
    {"Key_default", Key_default, 1},
    {"pumpctrlremap", pumpctrlremap, 1},
    {"Input_remapKM", Input_remap, 4},
    {"Input_remapMB", Input_remap, 5},
    {"Input_remapJB", Input_remap, 6},
    {"Input_remapJBO", Input_remap, 7},
    {"Input_remapJAX", Input_remap, 8},
    {"Maplist_scroll", Maplist_scroll, 1},
    {"Map_listUP", Map_listUP, 1},
    {"Map_listDOWN", Map_listUP, -1},
    {"init_controls", init_controls, 1},
    {"flightctrl_set", flightctrl_set, 1},
    {"view_set", view_set, 1},
    {"targeting_set", targeting_set, 1},
    {"flight_control", flight_control, 1},
    {"target_device", target_device, 1},
    {"slip_control", slip_control, 1},
    {"limit_cyclic", limit_cyclic, 1},
    {"PIOC_scroll", PIOC_scroll, 1},
    {"PIOC_adjust", PIOC_adjust, 1},
    {"textentry", textentry, 1},
    {"mouseonoff", mouseonoff, 1},
    {"joystickonoff", joystickonoff, 1},
    {"flipmouse", flipmouse, 1},
    {"flipjoystick", flipjoystick, 1},
    {"throttleonoff", throttleonoff, 1},
    {"rudderonoff", rudderonoff, 1},
    {"reverse_throttle", reverse_throttle, 1},
    {"reverse_rudder", reverse_rudder, 1},
    {"mix_fantail", mix_fantail, 1},
    {"hat_switch", hat_switch, 1},
    {"altaslagl", altaslagl, 1},
    {"altlckonoff", altlckonoff, 1},
    {"target_friendlies", target_friendlies, 1},
    {"playintro", playintro, 1},
    {"playcredits", playcredits, 1},
    {"playintronow", fe_NoAction, 1},
    {"playcreditsnow", fe_NoAction, 1},
    {"playendingnow", fe_NoAction, 1},
    {"", nullptr, 0},
};
