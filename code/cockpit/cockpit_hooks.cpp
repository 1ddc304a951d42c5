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

GImage* hud_LoadImage(const char* name, i32* width, i32* height) {
    hookrec_Add("hud_LoadImage", nullptr, name);
    if (width) *width = 0;
    if (height) *height = 0;
    return nullptr;
}

void hud_DrawImage(GImage* image, i32 x, i32 y, i32 width, i32 height) {
    hookrec_Add("hud_DrawImage", image, nullptr, (static_cast<i64>(x) << 48) ^ (static_cast<i64>(y) << 32) ^ (width << 16) ^ height);
}

HOOKREC_STANDIN(hud_Init)
HOOKREC_STANDIN(hud_CreateTargets)
HOOKREC_STANDIN(cutscene_CreateDeviceObjects)
HOOKREC_STANDIN(hud_LoadImages)
HOOKREC_STANDIN(subview_CreateMaterial)
HOOKREC_STANDIN(overlay_LoadMissionNames)
HOOKREC_STANDIN(hud_StartMission)
HOOKREC_STANDIN(cmap_Reset)
HOOKREC_STANDIN(objbehav_InitPlayerCamera)
HOOKREC_STANDIN(objbehav_StartCutscenes)
HOOKREC_STANDIN(hud_ReleaseImage)
HOOKREC_STANDIN(cutscene_ReleaseDeviceObjects)
HOOKREC_STANDIN(hud_ReleaseTargets)
HOOKREC_STANDIN(cutscene_Reset)
HOOKREC_STANDIN(overlay_Release)
HOOKREC_STANDIN(hud_ResetState)
HOOKREC_STANDIN(cmap_FreeImages)
HOOKREC_STANDIN(mapview_FreeHeightImage)
HOOKREC_STANDIN(chasecam_Update)
HOOKREC_STANDIN(chasecam_ComputeView)
HOOKREC_STANDIN(hud_RenderViews)
HOOKREC_STANDIN(cutscene_PrepareFrame)
HOOKREC_STANDIN(cutscene_Render)
HOOKREC_STANDIN(cutscene_EndFrame)
HOOKREC_STANDIN(hud_Draw)
HOOKREC_STANDIN(overlay_DrawWorldMarkers)
HOOKREC_STANDIN(subview_DrawAlt)
HOOKREC_STANDIN(dbgpage_Draw)
void overlay_SetScorePage(i32 page) { hookrec_Add("overlay_SetScorePage", nullptr, nullptr, page); }
i32 cutscene_IsRunning() { return 0; }
void subview_Draw(const void* canvas, i32) { hookrec_Add("subview_Draw", canvas); }
void subview_DrawFrame(const void* canvas) { hookrec_Add("subview_DrawFrame", canvas); }
void overlay_Draw(const void* canvas) { hookrec_Add("overlay_Draw", canvas); }
ChaseCamera chasecam_State;
void chasecam_SetTarget(dcb* target, i32 mode) {
    hookrec_Add("chasecam_SetTarget", target, nullptr, mode);
    chasecam_State.target = target;
    chasecam_State.mode = mode;
}
u32 subview_Visible = 0;
u32 cmap_Open = 0;
u32 camera_Mode = 0;

u32 subview_IsVisible() { return subview_Visible; }

u32 cmap_IsOpen() { return cmap_Open; }

void cmap_MouseEvent(i32 event, i32 value) { hookrec_Add("cmap_MouseEvent", nullptr, nullptr, static_cast<i64>(event) * 1000 + value); }
void objbehav_AddScoreMarker(i32 value, const i32*, i32) { hookrec_Add("objbehav_AddScoreMarker", nullptr, nullptr, value); }
