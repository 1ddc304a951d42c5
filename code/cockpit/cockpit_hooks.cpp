// Stand-ins for the cockpit: the switches the command line sets, kept for the HUD.
#include "cockpit/cockpit_hooks.h"

#include "core/fx.h"
#include "world/dcb.h"
#include "world/hookrec.h"

u32 hud_DisplayLevel = 3;
u32 hud_TargetDebug = 0;
dcb* hud_CurrentTarget = nullptr;

void overlay_ShowWinLoseText(const char* text, i32 win) { hookrec_Add("overlay_ShowWinLoseText", nullptr, text, win); }

void dbgpage_DrawText(i32 x, i32 y, const char* text, u32) {
    hookrec_Add("dbgpage_DrawText", nullptr, text, static_cast<i64>(x) << 32 | static_cast<u32>(y));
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
// Until the chase camera exists: first person at the target's eye along its heading,
// else behind it on the orbit angle, a little above, looking down at it.
void chasecam_ComputeView() {
    hookrec_Add("chasecam_ComputeView");
    ChaseCamera& c = chasecam_State;
    const dcb* t = c.target;
    for (u32 i = 0; !t && i < dcb_OrganicCount; ++i)
        if (dcb_Organics[i].typeIndex && (dcb_Organics[i].flags & DCB_HUMAN)) t = c.target = &dcb_Organics[i];
    if (!t) return;
    if (c.mode == 0) {
        c.position[0] = t->place.x, c.position[1] = t->place.y, c.position[2] = t->place.z + 0x1B333;
        c.angles[0] = t->place.yaw, c.angles[1] = 0, c.angles[2] = 0;
        return;
    }
    const u32 yaw = c.mode == 1 ? c.orbit : t->place.yaw;
    i32 s, k;
    fx_SinCos(yaw, &s, &k);
    const i64 back = 14 << 16;
    c.position[0] = static_cast<i32>(t->place.x - ((back * k) >> 22));
    c.position[1] = static_cast<i32>(t->place.y - ((back * s) >> 22));
    c.position[2] = t->place.z + (5 << 16);
    c.angles[0] = yaw;
    c.angles[1] = 0x06000000;  // about 8 degrees down
    c.angles[2] = 0;
}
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

void overlay_SetTagSize(i32, i32) {}
