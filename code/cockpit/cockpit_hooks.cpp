// Stand-ins for the cockpit: the switches the command line sets, kept for the HUD.
#include "cockpit/cockpit_hooks.h"

#include "world/hookrec.h"

u32 hud_DisplayLevel = 3;
u32 hud_TargetDebug = 0;
dcb* hud_CurrentTarget = nullptr;

void overlay_ShowWinLoseText(const char* text, i32 win) { hookrec_Add("overlay_ShowWinLoseText", nullptr, text, win); }

void dbgpage_DrawText(i32 x, i32 y, const char* text, u32) {
    hookrec_Add("dbgpage_DrawText", nullptr, text, static_cast<i64>(x) << 32 | static_cast<u32>(y));
}

u32 subview_Visible = 0;
u32 cmap_Open = 0;
u32 camera_Mode = 0;

u32 subview_IsVisible() { return subview_Visible; }

u32 cmap_IsOpen() { return cmap_Open; }

void cmap_MouseEvent(i32 event, i32 value) { hookrec_Add("cmap_MouseEvent", nullptr, nullptr, static_cast<i64>(event) * 1000 + value); }
void objbehav_AddScoreMarker(i32 value, const i32*, i32) { hookrec_Add("objbehav_AddScoreMarker", nullptr, nullptr, value); }
