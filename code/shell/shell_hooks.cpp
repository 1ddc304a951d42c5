// The shell's later parts as the start-up and the front end meet them now.
#include "shell/shell_hooks.h"

#include <cstdio>

#include "audio/music.h"
#include "audio/sndtrig.h"
#include "core/file.h"
#include "core/key.h"
#include "core/sys.h"
#include "core/text.h"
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
#include "core/mem.h"
#include "core/util.h"
#include "ghw/font.h"
#include "ghw/draw2d.h"
#include "cockpit/cockpit_hooks.h"
#include "shell/textentry.h"
#include <cstring>

u32 gameloop_GameState = 0;
u32 gameloop_DebugFlags = 0;
FontSlot gameloop_Fonts[3];
u32 gameloop_GameTick = 0;
u32 gameloop_MissionTicks = 0;

char gameloop_Title[64];

namespace {

FontSlot g_titleFont;

// The stand-in "Game Loop": the mission's title (its own string table's Info/TITLE, else
// its file name) on a black screen until Escape or the window's close.
void gameLoopStart() {
    gameloop_GameState = 0;
    key_FlushKeyEvents();
    const char* mission = GameSetup.loadGameRequest > 0 ? GameSetup.saveName : GameSetup.missionPath;
    snprintf(gameloop_Title, sizeof gameloop_Title, "%.63s", mission);
    if (GameSetup.loadGameRequest <= 0 && mission[0]) {
        char table[GAMESETUP_SAVE_NAME + 8];
        snprintf(table, sizeof table, "%s", mission);
        util_SetExtension(table, "bin", sizeof table);
        TextResource* t = GameSetup.looseMission ? nullptr : text_LoadResource(table, FE_TEXT_GROUP);
        if (GameSetup.looseMission && file_Exists(table)) {
            void* block = file_LoadFile(table);
            if (block && block != reinterpret_cast<void*>(-1)) {
                t = text_FixUp(block, static_cast<u32>(mem_GetSize(block)));
                if (!t) mem_FreeMem(block);
            }
        }
        const char* title = t ? text_GetText(text_FindString(t, "Info", "TITLE")) : nullptr;
        if (title && title[0]) snprintf(gameloop_Title, sizeof gameloop_Title, "%s", title);
        if (t) mem_FreeMem(t);
    }
    font_ClearSlot(&g_titleFont);
    font_Load("arial16.fnt", &g_titleFont, 0x20000);
    if (!gameloop_Fonts[0].font) font_Load("arial16.fnt", &gameloop_Fonts[0], 0x20000);
    gameloop_GameTick = 0;
    gameloop_MissionTicks = 0;
    memset(&OverlayFlags, 0, sizeof OverlayFlags);
    OverlayFlags.areaBottom = 768;
    input_CloseTextEntry();
    input_Init();
    keyhelp_Init();
    sys_DebugPrintf("Game Loop: %s\n", gameloop_Title);
}

u32 gameLoopFrame() {
    sys_PumpMessages();
    // One tick of the mission's input: the commands of the keys, the prompts and the
    // console; the world does not run yet.
    ++gameloop_TotalTicks;
    ++gameloop_MissionTicks;
    if (!OverlayFlags.paused) ++gameloop_GameTick;
    input_Tick(gameloop_GameTick);
    msglist_Age();
    if (SysSettings.windowDestroyed || gameloop_GameState == 2) {
        mode_Push(nullptr);
        return 1;
    }
    if (gameloop_GameState == 1) {
        mode_Push(&fe_PostMenuMode);
        return 1;
    }
    return 0;
}

void gameLoopDraw() {
    if (Ghw.TestCooperativeLevel() != GHW_OK) return;
    Ghw.SetClearDepth(0.999f);
    Ghw.SetClearColor(0);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    if (Ghw.BeginScene() == GHW_OK) {
        font_DrawCentred(&g_titleFont, static_cast<i32>(SysSettings.displayWidth / 2),
                         static_cast<i32>(SysSettings.displayHeight / 2), gameloop_Title, 0xFFFFC040u, 0);
        Canvas2D canvas = {static_cast<i32>(SysSettings.displayWidth), static_cast<i32>(SysSettings.displayHeight), 0, 0,
                           static_cast<i32>(SysSettings.displayWidth), static_cast<i32>(SysSettings.displayHeight)};
        overlay_Draw(&canvas);
        keyhelp_DrawPage(&canvas);
        Ghw.EndScene();
        Ghw.Present();
    }
}

void gameLoopEnd() {
    input_StopPlayback();
    input_StopRecording();
    input_CloseTextEntry();
    font_Free(&g_titleFont);
    font_Free(&gameloop_Fonts[0]);
}

}  // namespace

ModeRecord gameloop_Mode = {"Game Loop", gameLoopStart, gameLoopFrame, gameLoopDraw, gameLoopEnd, "no menu"};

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

u32 gameloop_TotalTicks = 0;
i32 gameloop_MissionNumber = 0;

void gameloop_ToggleCommandMap() { CommandMapFlag = !CommandMapFlag; }

void gameloop_DrawStdBox(Canvas2D*, i32 x1, i32 y1, i32 x2, i32 y2, const char* title) {
    hookrec_Add("gameloop_DrawStdBox", nullptr, title, static_cast<i64>(x2 - x1) << 32 | static_cast<u32>(y2 - y1));
}

void shot_TakeScreenshot() { hookrec_Add("shot_TakeScreenshot"); }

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
