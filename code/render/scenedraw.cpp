/*
 * Turns the gathered lists into draw calls. Each pass sets the lights for an entry and hands it to
 * scene_DrawObject, which settles the model, asks scene_ChooseLevel for a level and calls the draw
 * handler. The level's blend and the destroy channels are shared globals, overwritten by the next
 * object, so they hold good only during the draw they were set for. Projected textures pushed for
 * an object are popped before the next one.
 */
#include "render/scenedraw.h"

#include <cmath>
#include <initializer_list>

#include "cockpit/cockpit_hooks.h"
#include "ghw/ghw.h"
#include "ghw/ghwvertex.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/r3dmirror.h"
#include "render/r3dreset.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/scar.h"
#include "render/scene.h"
#include "render/scenegather.h"
#include "shell/gameloop.h"
#include "shell/config.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "world/dcb.h"

i32 scene_ForcedLevel;
f32 scene_LodBlend;

namespace {

constexpr i32 CH_OBJECT_DESTROY = 51;

// The largest of the model's radius, the object's hit radius and its sphere.
i32 reachOf(const dcb* o) {
    i32 r = o->model ? o->model->boundingRadius : 0;
    if (o->boundRadius > r) r = o->boundRadius;
    if (o->sphereRadius > r) r = o->sphereRadius;
    return r;
}

// r has to cover the whole object, or lights touching its far parts are missed; that is why the
// passes give it reachOf rather than one radius.
void lightBox(const dcb* o, i32 r) {
    const i32 lo[3] = {o->place.x - r, o->place.y - r, o->place.z - r};
    const i32 hi[3] = {o->place.x + r, o->place.y + r, o->place.z + r};
    dlight_EnableForBox(lo, hi);
}

// How far px has come from this level's switch size towards the next finer one. With sizes 100 and
// 50, px = 75 at level 1 gives 0.5. Equal sizes give 0 instead of a division by zero, and the
// result is not clamped.
f32 blendOf(const ModelHeader* m, i32 px, i32 level) {
    if (level <= 0) return 0.0f;
    const i32 hi = m->switchSize[level - 1], lo = m->switchSize[level];
    return hi != lo ? static_cast<f32>(px - lo) / static_cast<f32>(hi - lo) : 0.0f;
}

// Draws the chosen level through the item's handler, else the model's own.
bool drawLevel(dcb* o, ModelHeader* m, i32 level, i32 clip) {
    if (level < 0 || level >= MODEL_LEVELS) return false;
    RModel* rm = m->level[level];
    ObjDrawFn own = m->drawHandler[level];
    if (!rm || !own) return false;
    // The item's handler only replaces the model's: a level without a mesh or a handler of its own
    // is not drawn even when the item has one.
    ObjDrawFn fn = o->def && o->def->draw ? o->def->draw : own;
    fn(rm, static_cast<u32>(clip), o, level);
    return true;
}

// Clearing the variant also ends the collapse, since scene_DrawObject animates only while one is
// set.
void swapHusk(dcb* o) {
    o->huskModel = o->huskVariantModel;
    o->huskVariantModel = nullptr;
}

}  // namespace

i32 scene_ChooseLevel(const ModelHeader* m, i32 radius) {
    // A forced level skips the size test, so tiny objects are drawn too, and leaves the previous
    // blend in place.
    if (scene_ForcedLevel) return scene_ForcedLevel - 1;
    const i32 px = static_cast<i32>(static_cast<f32>(radius) * scene_LodScale);
    // The limit is 0.75 pixel: a radius of 1 pixel at a scale of 0.5 becomes 0x8000 and is not
    // drawn.
    if (px <= SCENE_MIN_PIXELS) return -1;
    const i32* S = m->switchSize;
    if (px > S[0] || m->lodCount <= 1) {
        scene_LodBlend = 0.0f;
        return 0;
    }
    for (i32 k = 1; k <= 3; ++k)
        if (px > S[k]) {
            scene_LodBlend = blendOf(m, px, k);
            return k;
        }
    // Smaller than all the switch sizes but still above the minimum: take the coarsest level that
    // has a handler, so the object does not vanish early.
    for (i32 k = 3; k >= 1; --k)
        if (m->drawHandler[k]) {
            scene_LodBlend = blendOf(m, px, k);
            return k;
        }
    scene_LodBlend = 0.0f;
    return 0;
}

f32 scene_AnimateDestroy(dcb* o) {
    // Cleared first, so that during the delay below the model stands still instead of using
    // another object's values.
    animchan_Values[CH_OBJECT_DESTROY] = 0;
    for (i32 k = 0; k < 5; ++k) animchan_Values[CH_OBJECT_DESTROY + 1 + k] = 0;
    if (o->huskDelay) {
        if (gameloop_GameTick - o->destroyedAt < o->huskDelay) return 0.0f;
        o->huskDelay = 0;
        // The clock restarts when the delay runs out, so the collapse begins at progress 0. With
        // huskDelay zeroed this happens once.
        o->destroyedAt = gameloop_GameTick;
    }
    const i32 T = o->def && o->def->destroyTiming[0] ? o->def->destroyTiming[0] : 50;
    const i32 K = o->def && o->def->destroyTiming[1] ? o->def->destroyTiming[1] : 25;
    const f32 t = static_cast<f32>(static_cast<i32>(gameloop_GameTick - o->destroyedAt));
    auto channel = [](f32 v) { return v < 0 ? 0 : v > 1 ? 65536 : static_cast<i32>(v * 65536.0f); };
    // Five stages of T ticks start K ticks apart. With T = 50, K = 25 and t = 60 they stand at 1,
    // 0.7, 0.2, 0 and 0, and the whole at 60 / 150 = 0.4. The whole reaches 1 just as the last
    // stage ends.
    for (i32 k = 0; k < 5; ++k) animchan_Values[CH_OBJECT_DESTROY + 1 + k] = channel((t - k * K) / T);
    const f32 p = t / static_cast<f32>(4 * K + T);
    animchan_Values[CH_OBJECT_DESTROY] = channel(p);
    return p;
}

// Drawn in addition to the current husk. The variant picks its level from its own switch sizes,
// and when it is too small its light points are left out as well.
void scene_DrawHuskReplacement(dcb* o, i32 radius, i32 clip) {
    ModelHeader* m = o->huskVariantModel;
    if (!m) return;
    const i32 level = scene_ChooseLevel(m, radius);
    if (level < 0) return;
    drawLevel(o, m, level, clip);
    if (m->pointCount > 0) skyobj_DrawLightPoints(o, m);
}

void scene_DrawObject(dcb* o, i32 radius, i32 clip) {
    if (!o) return;
    ModelHeader* m = (o->flags & DCB_HUSK) && o->huskModel ? o->huskModel : o->model;
    // For humans this overrides the husk choice above, whatever the flags say.
    if (o->flags & DCB_HUMAN) m = dcb_GetModel(o);
    if (!m) return;
    if ((o->flags & DCB_HUSK) && o->huskVariantModel) {
        const f32 p = scene_AnimateDestroy(o);
        // The two values have two meanings. With d = 0, w is the progress at which the variant
        // joins the husk, and the swap comes at progress 1. Otherwise both are ticks: d = 30 and w
        // = 20 show the old husk alone up to tick 29, both from 30 to 49, and swap at 50. Without
        // a def both are 0, so the variant shows at once.
        const f32 d = o->def ? o->def->huskSwapTime : 0.0f, w = o->def ? o->def->huskSwapAt : 0.0f;
        bool swap = false;
        if (d == 0.0f) {
            if (p >= 1.0f) swap = true;
            else if (p >= w) scene_DrawHuskReplacement(o, radius, clip);
        } else {
            const f32 e = static_cast<f32>(static_cast<i32>(gameloop_GameTick - o->destroyedAt));
            if (e >= d) {
                if (e - d < w) scene_DrawHuskReplacement(o, radius, clip);
                else swap = true;
            }
        }
        if (swap) {
            swapHusk(o);
            // The new husk is picked up straight away, so this same frame already draws it.
            m = o->huskModel ? o->huskModel : m;
        }
    }
    const i32 level = scene_ChooseLevel(m, radius);
    if (level < 0) return;
    drawLevel(o, m, level, clip);
    // Attached decals keep separate triangles for each level, so they must be drawn at the level
    // the model just used.
    if (const ScarObjectInfo* scars = scar_InfoOf(o); scars && scars->first) scar_DrawForObject(o, level);
    if (m->pointCount > 0) r3d_LightPointHook();
}

void scene_DrawSmallObjects() {
    for (i32 i = 0; i < scene_SmallList.count; ++i) {
        const RenderListEntry& e = scene_SmallList.entries[i];
        dcb* o = e.object;
        if (!o) continue;
        i32 shade;
        const i32 x = o->place.x, y = o->place.y;
        // Above a projected radius of 64 pixels one ground sample is too coarse, so four samples 2
        // units out are averaged. The first is widened to 64 bits so that the sum cannot overflow.
        if (e.radius > 0x400000)
            shade = static_cast<i32>((static_cast<i64>(polytrn_GetShade(x + 0x20000, y)) + polytrn_GetShade(x - 0x20000, y) +
                                      polytrn_GetShade(x, y + 0x20000) + polytrn_GetShade(x, y - 0x20000)) >>
                                     2);
        else shade = polytrn_GetShade(x, y);
        const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
        scene_SetObjectLights(pos, shade);
        lightBox(o, reachOf(o));
        const u32 ut = o->def ? o->def->unitType : 0;
        // Vehicles of these types pass scene_GatherTable at any height relative to the water; in
        // the reflection they are drawn with the water matrix projected.
        const bool pushed = scene_Reflection && ut >= 5 && ut <= 8;
        if (pushed) r3d_PushProjectedTexture(&scene_WaterMatrix.m[0][0]);
        scene_DrawObject(o, e.radius, e.clip);
        if (pushed) r3d_PopProjectedTexture();
    }
    scene_ApplyEnvLights();
    for (i32 i = 0; i < scene_PeopleList.count; ++i) {
        const RenderListEntry& e = scene_PeopleList.entries[i];
        if (!e.object) continue;
        scene_ApplyEnvLights();
        // Below 2.5 pixels a person gets the mark as well as the model, not instead of it.
        if (e.radius < 0x28000) scene_DrawDistantPerson(&e);
        scene_DrawObject(e.object, e.radius, e.clip);
    }
    r3d_ClearProjectorQueue();
}

void scene_DrawBigObjects() {
    scene_ApplyEnvLights();
    for (i32 i = 0; i < scene_BigList.count; ++i) {
        const RenderListEntry& e = scene_BigList.entries[i];
        dcb* o = e.object;
        if (!o) continue;
        bool pushed = false;
        // Applies to a building whose base lies more than a quarter unit under the water: at a
        // level of 10, a base at 9.5 qualifies and one at 9.8 does not.
        if (scene_Reflection && o->model && o->model->cmodel &&
            static_cast<i64>(o->model->cmodel->box[4]) + o->place.z < static_cast<i64>(env_WaterLevel) - 0x4000) {
            r3d_PushProjectedTexture(&scene_WaterMatrix.m[0][0]);
            pushed = true;
        }
        r3d_SetReflectionCallback(scene_DrawMirrorPlayer, 0, 0);
        const i32 r = reachOf(o);
        const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
        // A shadow receiver is drawn twice, first lit and then for its shadows. Both draws go
        // through scene_DrawObject, so a husk swap made in the first is already in place for the
        // second. Buildings with the water matrix projected take the single draw.
        if (GameSettings.detail[DETAIL_SHADOW] > 0 && !pushed && shadow_TestReceiver(pos, r)) {
            lightBox(o, r);
            scene_DrawObject(o, e.radius, e.clip);
            shadow_BeginReceiverPass();
            r3d_PushFixedFunction();
            scene_DrawObject(o, e.radius, e.clip);
            r3d_PopTransform();
            r3d_PopTransform();
        } else {
            lightBox(o, r);
            scene_DrawObject(o, e.radius, e.clip);
        }
        if (pushed) r3d_PopProjectedTexture();
    }
}

// The target is cleared for the draw, so the player is not taken for the camera's own object, and
// must be restored because later code compares against it. The fixed radius of 200 pixels makes
// the level independent of distance.
void scene_DrawMirrorPlayer(u32, u32) {
    dcb* saved = chasecam_State.target;
    chasecam_State.target = nullptr;
    scene_DrawObject(player_State.object, 0xC80000, 0);
    chasecam_State.target = saved;
}

void scene_DrawDistantPerson(const RenderListEntry* e) {
    if (!Ghw_Layer.initialised || e->depth <= 0) return;
    // The mark grows with the screen: 0.6 pixel each way at a width of 640, 1.2 at 1280.
    const f32 h = static_cast<f32>(scene_ScreenWidth()) * 0.0009375f;
    i32 a = e->depth >> (18 - scene_FogShift());
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    const u32 fogFactor = static_cast<u32>(255 - a) << 24;
    const f32 z = 8192.0f / static_cast<f32>(e->depth >> 16 ? e->depth >> 16 : 1) + 1.0f / 32768.0f;
    const f32 x = e->x, y = e->y;
    GhwVertex v[3] = {};
    const f32 xs[3] = {x - h, x + h, x}, ys[3] = {y + h, y + h, y - h};
    for (i32 i = 0; i < 3; ++i) {
        v[i].x = xs[i], v[i].y = ys[i], v[i].z = z, v[i].rhw = 8.0f * z;
        v[i].diffuse = 0x80000000u;
        v[i].specular = fogFactor;
    }
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0x20000);
    Ghw.DrawPrimitive(5, v, 3);
}

void scene_ForceLod(i32 level) { scene_ForcedLevel = level; }
f32 scene_GetLodBlend() { return scene_LodBlend; }
i32 scene_ReturnOne() { return 1; }
void scene_DebugHookA(dcb*, i32) {}
void scene_DebugHookB(dcb*, i32) {}

namespace {
void walkLists(void (*hook)(dcb*, i32)) {
    for (RenderList* l : {&scene_BigList, &scene_SmallList, &scene_PeopleList})
        for (i32 i = 0; i < l->count; ++i) {
            dcb* o = l->entries[i].object;
            // In mode 0 the object the camera follows is left out.
            if (chasecam_State.mode == 0 && o == chasecam_State.target) continue;
            hook(o, l->entries[i].radius);
        }
}
}  // namespace

void scene_DebugListHooks2() { walkLists(scene_DebugHookB); }

void scene_DebugListHooks() {
    // Hook A finishes all three lists before hook B starts on the first.
    walkLists(scene_DebugHookA);
    scene_DebugListHooks2();
}
