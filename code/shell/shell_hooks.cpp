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
#include "units/kstn.h"
#include "units/troop.h"

u32 gameloop_Paused[2] = {0, 0};
dcb* gameloop_LocalPlayer = nullptr;



void keyhelp_Init() {}

void msglist_AddSystem(const char* text, u32 colour) { hookrec_Add("msglist_AddSystem", nullptr, text, colour); }

void msglist_AddChat(const char* text, u32 colour) { hookrec_Add("msglist_AddChat", nullptr, text, colour); }

void input_BindByName(const char* name, ItemInputFn* command, ItemInputFn* tick) {
    const bool troop = name && util_EqualNoCase(name, "troop");
    const bool pilot = name && util_EqualNoCase(name, "pilot");
    if (command) *command = troop ? troop_Command : pilot ? kstn_PilotInput : input_NullCommand;
    if (tick) *tick = troop ? troop_UpdateControls : pilot ? kstn_PilotInputTick : input_NullCommand;
}

i32 input_NullCommand(i32, i32, i32, i32, i32) { return 0; }

GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
u32 input_DeferredCount = 0;

void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3) {
    hookrec_Add("input_PostDeferredCommand", nullptr, nullptr, id);
    if (input_DeferredCount < INPUT_DEFERRED_COMMANDS) input_DeferredQueue[input_DeferredCount++] = {id, time, p1, p2, p3};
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
