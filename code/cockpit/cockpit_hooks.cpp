// Stand-ins for the cockpit: the switches the command line sets, kept for the HUD.
#include "cockpit/cockpit_hooks.h"

#include "world/hookrec.h"

#include <cstdio>

#include "core/sys.h"
#include "ghw/draw2d.h"
#include "ghw/font.h"
#include "shell/inputcmd.h"
#include "shell/msglist.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"

u32 hud_DisplayLevel = 3;
u32 hud_TargetDebug = 0;
dcb* hud_CurrentTarget = nullptr;

void overlay_ShowWinLoseText(const char* text, i32 win) { hookrec_Add("overlay_ShowWinLoseText", nullptr, text, win); }

void dbgpage_DrawText(i32 x, i32 y, const char* text, u32) {
    hookrec_Add("dbgpage_DrawText", nullptr, text, static_cast<i64>(x) << 32 | static_cast<u32>(y));
}

// --- the in-game input's calls ---

i32 hud_ScopeVisible() { return 0; }

u32 hud_PaletteColour(u32 index) { return input_HudColours[index < 9 ? index : 0]; }

void overlay_GetLayoutPos(i32 item, i32* x, i32* y) {
    if (x) *x = (item % 2) ? 10 : 600;
    if (y) *y = item <= 2 ? 480 : 600;
}

void overlay_MoveSelection(i32 step) { hookrec_Add("overlay_MoveSelection", nullptr, nullptr, step); }
void overlay_SetScorePage(i32 page) { hookrec_Add("overlay_SetScorePage", nullptr, nullptr, page); }
void chasecam_SetTarget(dcb* object, i32 mode) { hookrec_Add("chasecam_SetTarget", object, nullptr, mode); }
i32 chasecam_OverrideInUse() { return 0; }
void cmap_SelectTab(i32 tab) { hookrec_Add("cmap_SelectTab", nullptr, nullptr, tab); }
i32 cmap_IsVonTabOpen() { return 0; }
void cmap_MouseEvent(u32 event) { hookrec_Add("cmap_MouseEvent", nullptr, nullptr, event); }
void dbgpage_LineDown() {}
void dbgpage_LineUp() {}
void dbgpage_PageDown() {}
void dbgpage_PageUp() {}
void dbgpage_PrevPage() {}
void dbgpage_NextPage() {}
void dbgpage_ScrollToStart() {}
void dbgpage_ScrollToEnd() {}
i32 cine_FilterCommand(i32, i32, i32, i32, i32) { return 0; }

// Three of the overlays on the 1024 x 768 canvas: the text-entry box at (50, 480), the
// four newest system lines from (10, 600) and the quit prompt.
void overlay_Draw(Canvas2D* canvas) {
    const FontSlot* font = &gameloop_Fonts[0];
    if (!font->font) return;
    const f32 sx = canvas && canvas->width > 0 ? canvas->width / 1024.0f : SysSettings.displayWidth / 1024.0f;
    const f32 sy = canvas && canvas->height > 0 ? canvas->height / 768.0f : SysSettings.displayHeight / 768.0f;
    auto at = [&](i32 x, i32 y, const char* text, u32 colour) {
        font_DrawLeft(font, static_cast<i32>(x * sx), static_cast<i32>(y * sy), text, colour, FONT_SHADOW);
    };
    const u32 colour = InputView.hudColour;
    if (input_IsTextEntryOpen()) {
        char line[2 * TEXTENTRY_CHARS + 4];
        const char* prompt = input_GetTextEntryPrompt();
        const char* edit = input_GetTextEntryBuffer();
        snprintf(line, sizeof line, "%s %s_", prompt ? prompt : "", edit ? edit : "");
        at(50, 480, line, colour);
    }
    for (i32 i = 0; i < 4; ++i) {
        const ScreenMessageLine& m = msglist_SystemDisplay[3 - i];
        if (m.text[0]) at(10, 600 + 20 * i, m.text, m.colour ? m.colour : colour);
    }
    if (OverlayFlags.quitPrompt) {
        const char* text = lang_GetText("Overlays", "STROVER5");
        font_DrawCentred(font, static_cast<i32>(512 * sx), static_cast<i32>(364 * sy), text[0] ? text : "Quit? (Y/N)",
                         colour, FONT_SHADOW);
    }
}
