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
    sys_DebugPrintf("Game Loop: %s\n", gameloop_Title);
}

u32 gameLoopFrame() {
    sys_PumpMessages();
    bool escape = false;
    for (u32 e; (e = key_GetKeyEvent()) != 0;)
        if ((e & 0xFF) == VK_ESCAPE) escape = true;
    if (SysSettings.windowDestroyed || gameloop_GameState == 2) {
        mode_Push(nullptr);
        return 1;
    }
    if (escape) gameloop_GameState = 1;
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
        Ghw.EndScene();
        Ghw.Present();
    }
}

void gameLoopEnd() { font_Free(&g_titleFont); }

}  // namespace

ModeRecord gameloop_Mode = {"Game Loop", gameLoopStart, gameLoopFrame, gameLoopDraw, gameLoopEnd, "no menu"};

void keyhelp_Init() {}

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

void input_BindByName(const char*, ItemInputFn* command, ItemInputFn* tick) {
    if (command) *command = input_NullCommand;
    if (tick) *tick = input_NullCommand;
}

i32 input_NullCommand(i32, i32, i32, i32, i32) { return 0; }

GameCommand input_DeferredQueue[INPUT_DEFERRED_COMMANDS];
u32 input_DeferredCount = 0;

void input_PostDeferredCommand(i32 id, u32 time, i32 p1, i32 p2, i32 p3) {
    hookrec_Add("input_PostDeferredCommand", nullptr, nullptr, id);
    if (input_DeferredCount < INPUT_DEFERRED_COMMANDS) input_DeferredQueue[input_DeferredCount++] = {id, time, p1, p2, p3};
}

