// Stand-ins for the cockpit: the switches the command line sets, kept for the HUD.
#include "cockpit/cockpit_hooks.h"

#include "core/fx.h"
#include "world/dcb.h"
#include "world/hookrec.h"

#include <cstdio>

#include "core/sys.h"
#include "ghw/draw2d.h"
#include "ghw/font.h"
#include "render/scenewash.h"
#include "shell/gameloop.h"
#include "shell/inputcmd.h"
#include "shell/keyhelp.h"
#include "shell/msglist.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"

// Leaves notes in the call record for cockpit calls, and answers several of the shell's queries
// with fixed values such as zero or null. Two paths do real work. The chase camera turns the
// target and mode in chasecam_State into a position and angles, so a change made by
// chasecam_SetTarget shows at the next chasecam_ComputeView. The overlay pass lays its text out on
// a 1024 x 768 canvas and scales it to the real one, reading the shell's text entry, message list
// and flags as it goes.
u32 hud_DisplayLevel = 3;
u32 hud_TargetDebug = 0;
dcb* hud_CurrentTarget = nullptr;

void overlay_ShowWinLoseText(const char* text, i32 win) { hookrec_Add("overlay_ShowWinLoseText", nullptr, text, win); }


// Callers get null for every name, with both sizes set to 0, so neither size is left unset.
GImage* hud_LoadImage(const char* name, i32* width, i32* height) {
    hookrec_Add("hud_LoadImage", nullptr, name);
    if (width) *width = 0;
    if (height) *height = 0;
    return nullptr;
}

void hud_DrawImage(GImage* image, i32 x, i32 y, i32 width, i32 height) {
    // Packs the call into one number, 16 bits a value: x 1, y 2, width 3, height 4 is noted as
    // 0x0001000200030004. A negative width or height also flips the bits above its own field.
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
HOOKREC_STANDIN(cine_Clear)
HOOKREC_STANDIN(cine_MissionStart)
HOOKREC_STANDIN(cine_ResetClock)
HOOKREC_STANDIN(cine_Update)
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
    // With no target set, the first organic in use that is human is taken and stored, so later
    // calls keep it until chasecam_SetTarget changes it.
    for (u32 i = 0; !t && i < dcb_OrganicCount; ++i)
        if (dcb_Organics[i].typeIndex && (dcb_Organics[i].flags & DCB_HUMAN)) t = c.target = &dcb_Organics[i];
    if (!t) return;
    if (c.mode == 0) {
        // 0x1B333 is 1.7 in 16.16, the eye height above the object's origin.
        c.position[0] = t->place.x, c.position[1] = t->place.y, c.position[2] = t->place.z + 0x1B333;
        c.angles[0] = t->place.yaw, c.angles[1] = 0, c.angles[2] = 0;
        return;
    }
    // Mode 1 alone uses the orbit angle; other non-zero modes follow the object's heading.
    const u32 yaw = c.mode == 1 ? c.orbit : t->place.yaw;
    i32 s, k;
    fx_SinCos(yaw, &s, &k);
    // 64-bit, because 14 << 16 times a factor near 1 << 22 does not fit in 32 bits. The shift by
    // 22 removes the factor's scale: k at 1 << 22 moves the camera back exactly 14 units.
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
HOOKREC_STANDIN(overlay_DrawTeamTags)
HOOKREC_STANDIN(subview_DrawAlt)
void overlay_SetScorePage(i32 page) { hookrec_Add("overlay_SetScorePage", nullptr, nullptr, page); }
i32 cutscene_IsRunning() { return 0; }
void subview_Draw(const void* canvas, i32) { hookrec_Add("subview_Draw", canvas); }
void subview_DrawFrame(const void* canvas) { hookrec_Add("subview_DrawFrame", canvas); }
ChaseCamera chasecam_State;
// Only stores the pair. A null target makes the next chasecam_ComputeView search for a human
// again.
void chasecam_SetTarget(dcb* target, i32 mode) {
    hookrec_Add("chasecam_SetTarget", target, nullptr, mode);
    chasecam_State.target = target;
    chasecam_State.mode = mode;
}
u32 subview_Visible = 0;
u32 camera_Mode = 0;

u32 subview_IsVisible() { return subview_Visible; }

u32 cmap_IsOpen() { return CommandMapFlag; }
void cmap_SelectTab(i32 tab) { hookrec_Add("cmap_SelectTab", nullptr, nullptr, tab); }
void hud_GetFrameCounts(u32* polygons, u32* vertices) {
    if (polygons) *polygons = 0;
    if (vertices) *vertices = 0;
}

// Event 2 with value 37 is noted as 2037; the two stay separable while value is 0 to 999.
void cmap_MouseEvent(i32 event, i32 value) { hookrec_Add("cmap_MouseEvent", nullptr, nullptr, static_cast<i64>(event) * 1000 + value); }
// --- the in-game input's calls ---

void overlay_GetLayoutPos(i32 item, i32* x, i32* y) {
    // Item 3 gives (10, 600), the point where overlay_Draw starts the system lines.
    if (x) *x = (item % 2) ? 10 : 600;
    if (y) *y = item <= 2 ? 480 : 600;
}

void overlay_MoveSelection(i32 step) { hookrec_Add("overlay_MoveSelection", nullptr, nullptr, step); }
i32 chasecam_OverrideInUse() { return 0; }
i32 cmap_IsVonTabOpen() { return 0; }
// 0 means not taken, so the caller goes on to handle the command itself.
i32 cine_FilterCommand(i32, i32, i32, i32, i32) { return 0; }

// Four of the overlays on the 1024 x 768 canvas: the text-entry box at (50, 480), the
// four newest system lines from (10, 600), the key help page and the quit prompt.
void overlay_Draw(const void* target) {
    hookrec_Add("overlay_Draw", target);
    const Canvas2D* canvas = static_cast<const Canvas2D*>(target);
    const FontSlot* font = &gameloop_Fonts[0];
    // Without the first font nothing is drawn, the quit prompt included.
    if (!font->font) return;
    // The display size stands in when the canvas is null or has no size. On a canvas 1280 wide the
    // factor is 1.25, so x 50 lands at 62 after truncation.
    const f32 sx = canvas && canvas->width > 0 ? canvas->width / 1024.0f : SysSettings.displayWidth / 1024.0f;
    const f32 sy = canvas && canvas->height > 0 ? canvas->height / 768.0f : SysSettings.displayHeight / 768.0f;
    auto at = [&](i32 x, i32 y, const char* text, u32 colour) {
        font_DrawLeft(font, static_cast<i32>(x * sx), static_cast<i32>(y * sy), text, colour, FONT_SHADOW);
    };
    const u32 colour = gameloop_HudColour;
    if (input_IsTextEntryOpen()) {
        // Room for two texts of TEXTENTRY_CHARS plus the space, the cursor underscore and the
        // terminator; snprintf cuts longer ones.
        char line[2 * TEXTENTRY_CHARS + 4];
        const char* prompt = input_GetTextEntryPrompt();
        const char* edit = input_GetTextEntryBuffer();
        snprintf(line, sizeof line, "%s %s_", prompt ? prompt : "", edit ? edit : "");
        at(50, 480, line, colour);
    }
    for (i32 i = 0; i < 4; ++i) {
        // Entry 3 goes on the top row at y 600 and entry 0 on the bottom one at 660. An empty
        // entry leaves its row blank.
        const ScreenMessageLine& m = msglist_SystemDisplay[3 - i];
        if (m.text[0]) at(10, 600 + 20 * i, m.text, m.colour ? m.colour : colour);
    }
    keyhelp_DrawPage(canvas);
    if (OverlayFlags.quitPrompt) {
        const char* text = lang_GetText("Overlays", "STROVER5");
        // An empty language text falls back to the English prompt.
        font_DrawCentred(font, static_cast<i32>(512 * sx), static_cast<i32>(364 * sy), text[0] ? text : "Quit? (Y/N)",
                         colour, FONT_SHADOW);
    }
}

void overlay_SetTagSize(i32, i32) {}
