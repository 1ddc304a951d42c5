/*
 * Draws one view's objects and effects as a fixed chain: set the scale and lights, gather the
 * visible lists, then run the draw passes, emptying the translucent queue at set points so that
 * what one stage queued is drawn before the next begins. The light helpers share one environment
 * set and change only the sun or the light from below. The reflection pass refills the same lists
 * and leaves scene_Reflection at 1, so the frame render resets the flag and gathers again before
 * it draws.
 */
#include "render/scene.h"

#include <cmath>
#include <cstring>

#include "core/sys.h"
#include "ghw/ghw.h"
#include "ghw/ghwvertex.h"
#include "render/ptldraw.h"
#include "render/r3dcam.h"
#include "render/r3ddraw.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "shell/config.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_maps.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/mission.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

f32 scene_LodScale = 0.34f;
i32 scene_Reflection;
FloatMatrix scene_WaterMatrix;
i32 scene_ObjectDetail;
u32 scene_ViewEffectFlags;

namespace {

// 0.003921569 is 1/255, so with k at 1.0 a channel of 0xFF becomes 1.0 and 0x80 about 0.5. Nothing
// is clamped.
void colour3(u32 c, f32 k, f32* out) {
    out[0] = static_cast<f32>((c >> 16) & 0xFF) * k * 0.003921569f;
    out[1] = static_cast<f32>((c >> 8) & 0xFF) * k * 0.003921569f;
    out[2] = static_cast<f32>(c & 0xFF) * k * 0.003921569f;
}

LightSet baseLights(f32 sunFactor) {
    LightSet s;
    memset(&s, 0, sizeof s);
    s.sunOn = 1;
    // The environment's working colours: a lightning flash brightens them for a few ticks.
    colour3(env_SunColor, sunFactor, s.sun);
    // The factor dims the sun alone; sky and ambient light stay at full strength in shade.
    colour3(env_SkyColor, 1.0f, s.upper);
    colour3(env_AmbientColor, 1.0f, s.lower);
    s.hemisphere = 1.0f;
    return s;
}

void flush() { r3d_FlushAlphaQueue(); }

}  // namespace

// Falls back from the settings to the viewport to 640, so the result is never zero;
// scene_RenderFrame divides by it.
i32 scene_ScreenWidth() {
    if (SysSettings.displayWidth) return static_cast<i32>(SysSettings.displayWidth);
    return static_cast<i32>(r3d_Viewport.Width ? r3d_Viewport.Width : 640);
}

i32 scene_ScreenHeight() {
    if (SysSettings.displayHeight) return static_cast<i32>(SysSettings.displayHeight);
    return static_cast<i32>(r3d_Viewport.Height ? r3d_Viewport.Height : 480);
}

// 25 minus the whole part of log2(range - 1), found by counting shifts. A range of 1000 units
// gives v = 999, nine shifts and a result of 16; a range of 2 or less gives 25.
i32 scene_FogShift() {
    const i32 range = frustum_DrawRange() >> 16;
    i32 l = 0;
    for (u32 v = static_cast<u32>(range > 2 ? range - 1 : 1); v > 1; v >>= 1) ++l;
    return 25 - l;
}

void model_SetDetail(i32 detail) { scene_ObjectDetail = detail; }

void scene_ApplyEnvLights() {
    const LightSet s = baseLights(1.0f);
    r3d_SetLights(&s);
}

// A shade of 65536 takes half the sun away: 1 - 65536 / 131072 = 0.5.
void scene_SetShadedLights(i32 shade) {
    const LightSet s = baseLights(1.0f - static_cast<f32>(shade) * (1.0f / 131072.0f));
    r3d_SetLights(&s);
}

void scene_SetObjectLights(const i32* p, i32 shade) {
    LightSet s = baseLights(1.0f - static_cast<f32>(shade) * (1.0f / 131072.0f));
    const u32 g = polytrn_GetGroundColor(p[0], p[1]);
    const i64 h = static_cast<i64>(p[2]) - polytrn_GetHeight(p[0], p[1]);
    // The ground colour's share fades with height above the ground: 0.75 at or below it, 0.5 at 16
    // units, 0.25 from 32 units up, so there is no jump at either end.
    const f32 t = h > 0x200000 ? 0.25f : h > 0 ? 0.75f - static_cast<f32>(h) * (1.0f / 4194304.0f) : 0.75f;
    const u32 a = env_AmbientColor;
    for (i32 i = 0; i < 3; ++i) {
        const i32 shift = 16 - 8 * i;
        const f32 ab = static_cast<f32>((a >> shift) & 0xFF), gb = static_cast<f32>((g >> shift) & 0xFF);
        s.lower[i] = (ab * (1.0f - t) + gb * t) * 0.003921569f;
    }
    r3d_SetLights(&s);
}

// The product contains the camera, so it has to be rebuilt for each view before anything is drawn
// with it.
void scene_PrepareWaterMatrix() {
    FloatMatrix m;
    memset(&m, 0, sizeof m);
    m.m[1][0] = 1.0f;
    m.m[3][0] = 0.5f - static_cast<f32>(env_WaterLevel) / 65536.0f;
    m.m[3][3] = 1.0f;
    scene_WaterMatrix = *fmat_MultiplyFull(&r3d.camera, &m);
}

void scene_DrawUnderwaterTint(const ViewRecord*, u32 colour, u32 alpha) {
    if (!Ghw_Layer.initialised) return;
    i32 r[4];
    Ghw.GetViewportRect(r);
    GhwVertex v[4] = {};
    const f32 xs[4] = {static_cast<f32>(r[0]), static_cast<f32>(r[2]), static_cast<f32>(r[0]), static_cast<f32>(r[2])};
    const f32 ys[4] = {static_cast<f32>(r[1]), static_cast<f32>(r[1]), static_cast<f32>(r[3]), static_cast<f32>(r[3])};
    for (i32 i = 0; i < 4; ++i) {
        v[i].x = xs[i], v[i].y = ys[i], v[i].z = 0.5f, v[i].rhw = 1.0f;
        v[i].diffuse = alpha << 24 | (colour & 0xFFFFFF);
    }
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(2), 0x300000);
    Ghw.DrawPrimitive(5, v, 4);
}

void scene_FrameHook(i32) {}

void scene_RenderFrame(ViewRecord* view, i32 drawOwnWeapon, i32 skipHook) {
    // scene_ChooseLevel multiplies by this, so it is set before any object is drawn. Detail 2 on a
    // screen 1280 wide gives (0.66 + 0.34) x 0.5 = 0.5.
    scene_LodScale = (static_cast<f32>(scene_ObjectDetail) * 0.33f + 0.34f) *
                     (640.0f / static_cast<f32>(scene_ScreenWidth()));
    r3d_ClearModelVariables();
    scene_PrepareWaterMatrix();
    scene_Reflection = 0;
    scene_ApplyEnvLights();
    scene_GatherVisible();
    skyobj_DrawSun();
    if (mission_Header.flags & 0x100000) skyobj_DrawStars();
    flush();
    if (!skipHook) scene_FrameHook(0);
    scene_DrawSmallObjects();
    scene_DrawBigObjects();
    frag_DrawVisible();
    scene_ApplyEnvLights();
    if (!(scene_ViewEffectFlags & 8)) water_DrawPass(0);
    flush();
    if (!(scene_ViewEffectFlags & 8)) water_DrawPass(1);
    scar_DrawAll();
    ptl_RenderAll();
    rounds_DrawSmokePuffs(gameloop_MissionTicks, scene_ScreenWidth(), 0);
    weather_DrawView(view);
    flush();
    if (env_WaterLevel != 0 && !(GameSettings.showGun & 1)) skyobj_DrawWaterGlare();
    flush();
    if (drawOwnWeapon) {
        player_DrawWeaponModel();
        flush();
    }
    // A mission without water tints no camera: only one below a water level does.
    if (env_WaterLevel != 0 && view && view->position[2] <= env_WaterLevel) {
        u32 c = env_Settings.waterRgb;
        // A shift halves all three channels at once, and the mask drops the bit that would slide
        // into the channel below. 0x406080 becomes 0x203040, and 0x101820 when halved again in the
        // call.
        if (r3d.caps.words[GHWCAPS_TEXOP_DISABLE] == 0) c = (c >> 1) & 0x7F7F7F;
        scene_DrawUnderwaterTint(view, (c >> 1) & 0x7F7F7F, 0x80);
    }
    skyobj_DrawGlare();
    flush();
    r3d_SetViewport(0, 0, scene_ScreenWidth(), scene_ScreenHeight());
    r3d_LightingOff();
}

void scene_RenderReflection() {
    scene_ClearLists();
    scene_GatherTable(dcb_Decorations, static_cast<i32>(dcb_DecorationCount), ATTR_REFLECT, 0);
    scene_GatherTable(dcb_Organics, static_cast<i32>(dcb_OrganicCount), ATTR_REFLECT, 0);
    scene_GatherTable(dcb_Items, static_cast<i32>(dcb_ItemCount), ATTR_REFLECT, 0);
    scene_ApplyEnvLights();
    scene_PrepareWaterMatrix();
    // Set before the object passes, which read it to decide whether to project the water matrix.
    // The gathering above does not need it, as ATTR_REFLECT in the mask tells it the same.
    scene_Reflection = 1;
    skyobj_DrawSun();
    scene_DrawSmallObjects();
    scene_DrawBigObjects();
    flush();
    // Fragments and particles have lists of their own, which the table gathering does not fill, so
    // they are collected here, and only at the higher water detail.
    if (GameSettings.detail[DETAIL_WATER] >= 3) {
        frag_CullVisible();
        ptl_GatherVisible();
        frag_DrawVisible();
        ptl_RenderAll();
        flush();
    }
}
