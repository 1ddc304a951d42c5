// The shell's later parts as the start-up and the front end meet them now.
#include "shell/shell_hooks.h"

#include <cstdio>

#include "audio/music.h"
#include "audio/sndtrig.h"
#include "core/file.h"
#include "core/key.h"
#include "core/sys.h"
#include "core/text.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "shell/config.h"
#include "shell/detail.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/vidtest.h"
#include "shell/gameloop.h"
#include "world/hookrec.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/font.h"
#include "units/troop.h"

u32 gameloop_Paused[2] = {0, 0};
dcb* gameloop_LocalPlayer = nullptr;



#define OPTION_STAND_IN(name) \
    i32 name(void*, i32) { return 0; }
OPTION_STAND_IN(CB_Vidretest)
OPTION_STAND_IN(CB_Resolution)
OPTION_STAND_IN(CB_FSAntiAlias)
OPTION_STAND_IN(CB_BitDepth)
OPTION_STAND_IN(CB_Gamma)
OPTION_STAND_IN(Gamma_slider)
OPTION_STAND_IN(CB_TerrainDetail)
OPTION_STAND_IN(CB_ObjectDetail)
OPTION_STAND_IN(CB_TextureQuality)
OPTION_STAND_IN(CB_WaterQuality)
OPTION_STAND_IN(CB_ShadowQuality)
OPTION_STAND_IN(CB_ParticleDensity)
OPTION_STAND_IN(MainVol_slider)
OPTION_STAND_IN(Main_Volup)
OPTION_STAND_IN(FxVol_slider)
OPTION_STAND_IN(FxVolup)
OPTION_STAND_IN(MusVol_slider)
OPTION_STAND_IN(MusVolup)
OPTION_STAND_IN(DialVol_slider)
OPTION_STAND_IN(DialVolup)
OPTION_STAND_IN(RotorVol_slider)
OPTION_STAND_IN(RotorVolup)
OPTION_STAND_IN(initkeyremap)
OPTION_STAND_IN(select_control)
OPTION_STAND_IN(Input_remap)
OPTION_STAND_IN(keylist_scroll)
OPTION_STAND_IN(Key_listUP)
OPTION_STAND_IN(Key_default)
OPTION_STAND_IN(pumpctrlremap)
OPTION_STAND_IN(Maplist_scroll)
OPTION_STAND_IN(Map_listUP)
OPTION_STAND_IN(flightctrl_set)
OPTION_STAND_IN(view_set)
OPTION_STAND_IN(targeting_set)
OPTION_STAND_IN(flight_control)
OPTION_STAND_IN(target_device)
OPTION_STAND_IN(slip_control)
OPTION_STAND_IN(limit_cyclic)
OPTION_STAND_IN(PIOC_scroll)
OPTION_STAND_IN(PIOC_adjust)
OPTION_STAND_IN(mouseonoff)
OPTION_STAND_IN(joystickonoff)
OPTION_STAND_IN(flipmouse)
OPTION_STAND_IN(flipjoystick)
OPTION_STAND_IN(throttleonoff)
OPTION_STAND_IN(rudderonoff)
OPTION_STAND_IN(reverse_throttle)
OPTION_STAND_IN(reverse_rudder)
OPTION_STAND_IN(mix_fantail)
OPTION_STAND_IN(hat_switch)
OPTION_STAND_IN(altaslagl)
OPTION_STAND_IN(altlckonoff)
OPTION_STAND_IN(target_friendlies)
OPTION_STAND_IN(playintro)
OPTION_STAND_IN(playcredits)
#undef OPTION_STAND_IN

void options_RestartDisplay() {}

void keyhelp_Init() {}

void msglist_AddSystem(const char* text, u32 colour) { hookrec_Add("msglist_AddSystem", nullptr, text, colour); }

void msglist_AddChat(const char* text, u32 colour) { hookrec_Add("msglist_AddChat", nullptr, text, colour); }

void input_BindByName(const char* name, ItemInputFn* command, ItemInputFn* tick) {
    const bool troop = name && util_EqualNoCase(name, "troop");
    if (command) *command = troop ? troop_Command : input_NullCommand;
    if (tick) *tick = troop ? troop_UpdateControls : input_NullCommand;
}

i32 input_NullCommand(i32, i32, i32, i32, i32) { return 0; }

GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
u32 input_DeferredCount = 0;

void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3) {
    hookrec_Add("input_PostDeferredCommand", nullptr, nullptr, id);
    if (input_DeferredCount < INPUT_DEFERRED_COMMANDS) input_DeferredQueue[input_DeferredCount++] = {id, time, p1, p2, p3};
}

// Without its dialog: the card in use is taken, the resolutions the card rules do not
// refuse count as working, and the detail values are those for the card.
i32 vidtest_Run() {
    if (file_Exists("_VIDTEST.TXT")) return 1;
    if (main_Display.deviceNumber >= vidtest_DeviceCount) main_Display.deviceNumber = 0;
    const u32 device = main_Display.deviceNumber;
    if (device < vidtest_DeviceCount) {
        const VideoDeviceEntry& e = vidtest_Devices[device];
        snprintf(GameSettings.deviceName, sizeof GameSettings.deviceName, "%.31s", e.name);
        snprintf(GameSettings.deviceGuid, sizeof GameSettings.deviceGuid, "%s", e.guid);
    }
    struct Mode {
        u32 width, height, index;
    };
    const Mode modes[] = {{640, 480, 4}, {800, 600, 5}, {1024, 768, 6}, {1280, 1024, 7}};
    GameSettings.availableResolutions = 0;
    GameSettings.highestTestedResolution = 0;
    for (u32 bit = 0; bit < 4; ++bit) {
        int r = Ghw_CheckDisplayMode(device, modes[bit].width, modes[bit].height, 32);
        if (r != GHW_OK && r != GHW_ERR_MODE_UNLISTED) continue;
        GameSettings.availableResolutions |= 1 << bit;
        GameSettings.highestTestedResolution = static_cast<i32>(modes[bit].index);
    }
    detail_FillTestedSet(GameSettings.detail);
    detail_FillRecommendedSet(GameSettings.recommended);
    config_Save();
    return 1;
}

// The in-game input until the dispatcher is built: Escape asks to end the mission, Y
// ends it (game state 1) and any other key goes back to it; PrintScreen takes a
// screenshot; the window's close quits (game state 2).
u32 input_EndPrompt = 0;

void input_Tick(u32 tick) {
    hookrec_Add("input_Tick", nullptr, nullptr, tick);
    for (u32 e; (e = key_GetKeyEvent()) != 0;) {
        if (e & 0x80000000u) continue;  // releases
        const u32 vk = e & 0xFF;
        if (vk == VK_SNAPSHOT) {
            gameloop_TakeScreenshot();
        } else if (input_EndPrompt) {
            if (vk == 'Y') gameloop_GameState = 1;
            input_EndPrompt = 0;
            client_Counters.paused = client_Counters.prompting = 0;
        } else if (vk == VK_ESCAPE) {
            input_EndPrompt = 1;
            client_Counters.paused = client_Counters.prompting = 1;
        }
    }
    if (SysSettings.windowDestroyed) gameloop_GameState = 2;
}

void input_Init() {
    hookrec_Add("input_Init");
    input_EndPrompt = 0;
    key_FlushKeyEvents();
}

void input_StartPlayback(const char* name) { hookrec_Add("input_StartPlayback", nullptr, name); }

HOOKREC_STANDIN(input_StartRecording)
HOOKREC_STANDIN(input_StopRecording)
HOOKREC_STANDIN(input_StopPlayback)
HOOKREC_STANDIN(input_Reset)
HOOKREC_STANDIN(msglist_Clear)
HOOKREC_STANDIN(msglist_Age)
i32 input_MatchMouseBinding(u32 row, i32 event, i32) {
    hookrec_Add("input_MatchMouseBinding", nullptr, nullptr, static_cast<i64>(row) * 1000 + event);
    return 0;
}
