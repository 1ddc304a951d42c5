/*
 * Sorts the objects in view into three fixed lists for the draw passes. Each candidate meets the
 * cheap tests first (flags, distance on the map), then the transform and frustum test, and last
 * the costly terrain test. frustum_ClipSphere leaves the projected radius and clip flags in the
 * view record, and append copies them from there, so no other object may be clipped between the
 * two calls. Entries point into the object tables and stay until the lists are cleared.
 */
#include "render/scenegather.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "render/frustum.h"
#include "render/ptldraw.h"
#include "render/render_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/player.h"
#include "units/weapon.h"
#include "world/dcb.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

namespace {
RenderListEntry g_big[SCENE_BIG_LIST];
RenderListEntry g_people[SCENE_PEOPLE_LIST];
RenderListEntry g_small[SCENE_SMALL_LIST];

constexpr u32 KIND_VEHICLE = 1;
constexpr u32 KIND_PERSON = 3;
constexpr u32 KIND_BUILDING = 5;

void append(RenderList* list, dcb* o, const ViewRecord* v, const i32* p) {
    // A full list turns away newcomers and counts them, so what is gathered first has priority.
    if (list->count >= list->capacity) {
        ++list->dropped;
        return;
    }
    RenderListEntry& e = list->entries[list->count++];
    e.object = o;
    e.radius = v->projRadius;
    e.clip = v->clipFlags;
    e.x = static_cast<i16>(p[0] >> 16);
    e.y = static_cast<i16>(p[1] >> 16);
    e.depth = p[2];
}

// The throttled terrain test: a visible object is tested again only after 16 to 23
// passes.
bool terrainVisible(dcb* o, const i32* at, i32 radius) {
    // While the counter runs the object passes as visible untested. A hidden result is not
    // remembered, so a hidden object is tested on every pass and appears as soon as it comes into
    // view.
    if (o->visRecheck) {
        --o->visRecheck;
        return true;
    }
    // Without a ground nothing hides behind it.
    if (polytrn_Ground.levelDown[0] && !polytrn_IsVisibleFromCamera(at, radius)) return false;
    // The random part spreads the retests, so that objects which came into view together do not
    // all pay for theirs in the same pass.
    o->visRecheck = static_cast<u8>(SCENE_RECHECK_BASE + (fx_Random2() & 7));
    return true;
}

}  // namespace

RenderList scene_BigList = {"Big", SCENE_BIG_LIST, 0, 0, g_big};
RenderList scene_PeopleList = {"People", SCENE_PEOPLE_LIST, 0, 0, g_people};
RenderList scene_SmallList = {"Small", SCENE_SMALL_LIST, 0, 0, g_small};

void scene_ClearLists() {
    for (RenderList* l : {&scene_BigList, &scene_PeopleList, &scene_SmallList}) l->count = l->dropped = 0;
}

void scene_ComputeBoundingSphere(dcb* o) {
    if (!o || !o->model) return;
    // The object's own scale wins over its def's; 0 means the box is used unscaled.
    const i32 s = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : 0;
    i32 box[6] = {0, 0, 0, 0, 0, 0};
    if (o->model->cmodel)
        for (i32 i = 0; i < 6; ++i) box[i] = o->model->cmodel->box[i];
    i64 m[3], e[3];
    for (i32 a = 0; a < 3; ++a) {
        const i64 lo = box[2 * a] < 0x40000000 ? box[2 * a] : 0x40000000;
        const i64 hi = box[2 * a + 1] > -0x40000000 ? box[2 * a + 1] : -0x40000000;
        m[a] = lo + ((hi - lo) >> 1);
        // The extents lose 4 bits to keep the squares small, and the shift by 12 at the end
        // restores the scale. Half extents of 3, 4 and 0 units give 12288 and 16384, a sum of
        // 6400, a root of 80 and 80 << 12 = 5 units.
        e[a] = llabs(hi - m[a]) >> 4;
        if (s) {
            m[a] = (m[a] * s) >> 16;
            e[a] = (e[a] * s) >> 16;
        }
        o->sphereCentre[a] = static_cast<i32>(m[a]);
    }
    i64 sum = (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) >> 16;
    // Keeps the sum within the root's 32-bit argument, which limits the radius to about 2896
    // units.
    if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
    o->sphereRadius = static_cast<i32>(static_cast<u32>(fx_Sqrt(static_cast<i32>(sum))) << 12);
}

void scene_GatherTable(dcb* table, i32 count, u32 attribMask, u32 flagMask) {
    ViewRecord* v = &r3d_CurrentView;
    const i64 range = frustum_DrawRange();
    const bool reflection = (attribMask & ATTR_REFLECT) != 0;
    for (i32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || (o->flags & DCB_HIDDEN)) continue;
        // All the bits of a mask must be present, and an object without a def fails any attribute
        // mask. A mask of 0 filters nothing.
        if (attribMask && (!o->def || (o->def->attrib & attribMask) != attribMask)) continue;
        if (flagMask && (o->flags & flagMask) != flagMask) continue;
        if (!o->model) continue;
        // A rough square around the camera that ignores height. The sums are 64-bit because map
        // coordinates far apart would overflow 32 bits.
        const i64 r = static_cast<i64>(o->model->boundingRadius) + range;
        if (llabs(static_cast<i64>(o->place.x) - v->position[0]) > r ||
            llabs(static_cast<i64>(o->place.y) - v->position[1]) > r)
            continue;
        const u32 kind = o->def ? o->def->kind : 0;
        const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
        // People use a fixed sphere of 1 unit around their position, with no model box involved,
        // and always end in this branch.
        if (kind == KIND_PERSON) {
            i32 p[3];
            fxmat_TransformPoint(&v->matrix, pos, p);
            if (llabs(p[0]) >= range + 0x20000) continue;
            if (frustum_ClipSphere(v, p, 0x10000) == 1) continue;
            if (v->projRadius <= 0xC000) continue;
            if (!terrainVisible(o, pos, 0x10000)) continue;
            // Reset on each gathering, so a weapon that was put away or hidden does not stay in
            // the hands.
            o->weaponModel = nullptr;
            if (o->weaponNumber && player_WeaponModelVisible(o))
                if (const WeaponDef* w = weapon_GetDef(o->weaponNumber)) o->weaponModel = w->gfx3;
            append(&scene_PeopleList, o, v, p);
            if (player_State.object && o->team == player_State.object->team)
                overlay_SetTagSize(static_cast<i32>(o - dcb_Organics), v->projRadius);
            continue;
        }
        // The sphere is cached and 0 means not yet computed; after a change of model or scale the
        // old one stays in use until the radius is zeroed.
        if (o->sphereRadius == 0) scene_ComputeBoundingSphere(o);
        const i32 radius = o->sphereRadius;
        FixMatrix pm;
        fxmat_FromPlacement(&pm, &o->place);
        i32 w[3], p[3];
        // The centre is in model space: the placement takes it to the world, and the view matrix
        // from there to the camera.
        fxmat_TransformPoint(&pm, o->sphereCentre, w);
        fxmat_TransformPoint(&v->matrix, w, p);
        if (llabs(p[0]) >= range + radius) continue;
        if (frustum_ClipSphere(v, p, radius) == 1) continue;
        if (!reflection) {
            if (!terrainVisible(o, w, radius)) continue;
        } else if (kind == KIND_VEHICLE) {
            const CModel* cm = o->model->cmodel;
            const i64 h = cm ? static_cast<i64>(cm->box[5]) - cm->box[4] : 0;
            const i64 d = static_cast<i64>(w[2]) - env_WaterLevel;
            const u32 ut = o->def ? o->def->unitType : 0;
            // d is the sphere centre's height above the water. Types 3 and 4 need it to be at
            // least half their box height, so one 4 units high must have its centre 2 units up.
            // Types 5 to 8 are not tested, and the rest drop out only when the centre is more than
            // a full height under.
            if (ut == 3 || ut == 4) {
                if (d < (h >> 1)) continue;
            } else if (ut < 5 || ut > 8) {
                if (d < -h) continue;
            }
        }
        append(kind == KIND_BUILDING ? &scene_BigList : &scene_SmallList, o, v, p);
    }
}

void scene_GatherTableAll(dcb* table, i32 count) { scene_GatherTable(table, count, 0, 0); }

void scene_GatherVisible() {
    scene_ClearLists();
    // The order decides who is left out when a list fills up: decorations come after the items,
    // and rounds come last.
    scene_GatherTableAll(dcb_Organics, static_cast<i32>(dcb_OrganicCount));
    scene_GatherTableAll(dcb_Items, static_cast<i32>(dcb_ItemCount));
    scene_GatherTableAll(dcb_RingA.slots, DCB_RING);
    scene_GatherTableAll(dcb_RingB.slots, DCB_RING);
    scene_GatherTableAll(dcb_Decorations, static_cast<i32>(dcb_DecorationCount));
    // Particles, scars and fragments keep their own visible sets, which have to be ready before
    // the draw passes that follow.
    ptl_GatherVisible();
    scar_GatherVisible();
    frag_CullVisible();
    ViewRecord* v = &r3d_CurrentView;
    const i64 range = frustum_DrawRange();
    dcb* rounds = rounds_GetTable();
    for (i32 i = 0; rounds && i < ROUNDS_COUNT; ++i) {
        dcb* r = &rounds[i];
        if (rounds_Lifetime(r) <= 0 || !r->typeIndex || !r->model) continue;
        // Unlike in scene_GatherTable the model's radius is not added, so a round counts by its
        // position alone. It gets no terrain test either and goes to the small list whatever its
        // kind.
        if (llabs(static_cast<i64>(r->place.x) - v->position[0]) > range ||
            llabs(static_cast<i64>(r->place.y) - v->position[1]) > range)
            continue;
        const i32 pos[3] = {r->place.x, r->place.y, r->place.z};
        i32 p[3];
        fxmat_TransformPoint(&v->matrix, pos, p);
        if (llabs(p[0]) >= range) continue;
        if (frustum_ClipSphere(v, p, r->model->boundingRadius) == 1) continue;
        append(&scene_SmallList, r, v, p);
    }
}

i32 scene_ListCountLines(char (*lines)[SCENE_COUNT_LINE], i32 max) {
    if (!lines || max <= 0) return 0;
    const i32 drawn = scene_PeopleList.count + scene_SmallList.count + scene_BigList.count;
    const i32 dropped = scene_PeopleList.dropped + scene_SmallList.dropped + scene_BigList.dropped;
    char text[SCENE_COUNT_LINES][SCENE_COUNT_LINE];
    // The first number also includes people and rounds, while the total counts items and
    // decorations only.
    snprintf(text[0], SCENE_COUNT_LINE, "Items Drawn: %i/%i", drawn, static_cast<i32>(dcb_ItemCount + dcb_DecorationCount));
    snprintf(text[1], SCENE_COUNT_LINE, "  People: %i", scene_PeopleList.count);
    snprintf(text[2], SCENE_COUNT_LINE, "  Small: %i", scene_SmallList.count);
    snprintf(text[3], SCENE_COUNT_LINE, "  Big: %i", scene_BigList.count);
    snprintf(text[4], SCENE_COUNT_LINE, "  Dropped: %i", dropped);
    // The dropped line is last, so it can be left off when nothing was dropped. The return value
    // is the number of lines filled.
    i32 n = dropped ? SCENE_COUNT_LINES : SCENE_COUNT_LINES - 1;
    if (n > max) n = max;
    for (i32 i = 0; i < n; ++i) memcpy(lines[i], text[i], SCENE_COUNT_LINE);
    return n;
}
