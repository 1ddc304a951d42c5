// The shell's later parts as the start-up meets them now. The "MainMenu" mode shows
// an empty screen until the window is closed or Escape is pressed; the other entry
// points have nothing to do yet.
#include "shell/shell_hooks.h"

#include "core/key.h"
#include "core/sys.h"
#include "core/text.h"
#include "shell/main.h"

u32 fe_Active = 0;
i32 fe_BackParam = 0;
u32 fe_WebPageFlag = 0;
char fe_WebAddress[64];
u32 fesnd_MusicActive = 0;
u32 gameloop_GameState = 0;
FontSlot gameloop_Fonts[3];

namespace {

void mainMenuStart() {
    fe_Active = 1;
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

void mainMenuDraw() {}

void mainMenuEnd() { fe_Active = 0; }

}  // namespace

ModeRecord fe_MainMenuMode = {"MainMenu", mainMenuStart, mainMenuFrame, mainMenuDraw, mainMenuEnd, "startup"};

void fesnd_Update() {}

void mnu_ActivateScreen(const char*, i32) {}

void mnu_DeactivateScreen(const char*) {}

u32 gameloop_IsNetworkedHost() { return 0; }

void gameloop_ResetView() {}

const char* lang_GetText(const char* section, const char* key) {
    if (!main_GameStrings) return "";
    const char* text = text_GetText(text_FindString(main_GameStrings, section, key));
    return text ? text : "";
}

void input_SortBindings() {}

void controls_LoadDefaultKeys() {}

i32 reg_OpenUrl(const char*) { return -1; }

i32 vidtest_Run() { return 1; }
