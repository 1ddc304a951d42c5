// The shell's later parts as the start-up meets them now. The "MainMenu" mode shows
// an empty screen until the window is closed or Escape is pressed; the other entry
// points have nothing to do yet.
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
#include "world/hookrec.h"
#include "units/kstn.h"
#include "units/troop.h"

u32 fe_Active = 0;
i32 fe_BackParam = 0;
u32 fe_WebPageFlag = 0;
char fe_WebAddress[64];
u32 fesnd_MusicActive = 0;
u32 gameloop_GameState = 0;
u32 gameloop_DebugFlags = 0;
FontSlot gameloop_Fonts[3];
u32 gameloop_GameTick = 0;
u32 gameloop_MissionTicks = 0;

namespace {

void mainMenuStart() {
    fe_Active = 1;
    fesnd_StartMusic();
    key_FlushKeyEvents();
    sys_DebugPrintf("MainMenu: no menus yet; close the window or press Escape to end\n");
}

u32 mainMenuFrame() {
    sys_PumpMessages();
    bool escape = false;
    for (u32 e; (e = key_GetKeyEvent()) != 0;)
        if ((e & 0xFF) == VK_ESCAPE) escape = true;
    if (SysSettings.windowDestroyed || gameloop_GameState == 2 || escape) {
        mode_Push(nullptr);
        return 1;
    }
    return 0;
}

// A black screen, drawn as the menus will draw theirs.
void mainMenuDraw() {
    if (Ghw.TestCooperativeLevel() != GHW_OK) return;
    Ghw.SetClearDepth(0.999f);
    Ghw.SetClearColor(0);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    if (Ghw.BeginScene() == GHW_OK) {
        Ghw.EndScene();
        Ghw.Present();
    }
}

void mainMenuEnd() { fe_Active = 0; }

}  // namespace

ModeRecord fe_MainMenuMode = {"MainMenu", mainMenuStart, mainMenuFrame, mainMenuDraw, mainMenuEnd, "startup"};

void fesnd_Update() {}

void fesnd_StartMusic() {
    if (fesnd_MusicActive || 255 - GameSettings.musicVolume <= 0) return;
    music_Start("KXMUSIC.SBF", "KXMUSIC.BIN", "kxmusic");
    music_SetVolume(GameSettings.musicVolume);
    fesnd_MusicActive = 1;
}

void fesnd_StopMusic() {
    music_Close();
    fesnd_MusicActive = 0;
}

void fesnd_PlaySound(const char* name, SndTrigBank* bank) {
    SoundPlayRequest r{};
    r.pitch = 0x10000;
    r.volume = static_cast<u32>(GameSettings.sfxLevel < 0 ? 0 : GameSettings.sfxLevel > 255 ? 255 : GameSettings.sfxLevel);
    sndtrig_PlaySetByName(name, &r, bank);
}

u32 gameloop_IsNetworkedHost() { return 0; }

void gameloop_ResetView() {}

const char* lang_GetText(const char* section, const char* key) {
    if (!main_GameStrings) return "";
    const char* text = text_GetText(text_FindString(main_GameStrings, section, key));
    return text ? text : "";
}

const char* lang_GetMissionText(const char* section, const char* key) {
    if (!GameSetup.missionTextTable) return "";
    if (gameloop_DebugFlags & LANG_DEBUG_MARK_TEXTS) return "&";
    const char* text = text_GetText(text_FindString(GameSetup.missionTextTable, section, key));
    return text ? text : "";
}

const char* lang_GetMissionMsg(const char* section, const char* key) { return lang_GetMissionText(section, key); }

void gameloop_ShowTriggeredText(i32 n) {
    char key[24];
    snprintf(key, sizeof key, "ID%03i", n);
    const char* text = lang_GetMissionText("Triggered Text", key);
    if (text[0]) msglist_AddSystem(text, 0xFFFFFFFFu);
}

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

i32 reg_OpenUrl(const char*) { return -1; }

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

i32 input_MatchMouseBinding(u32 row, i32 event, i32) {
    hookrec_Add("input_MatchMouseBinding", nullptr, nullptr, static_cast<i64>(row) * 1000 + event);
    return 0;
}
