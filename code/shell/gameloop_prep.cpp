// The mission start's passes over the object tables: models, hit points and attached
// effects from the definitions; raised organics, home heights, snapping and train links;
// the markers' sound loops; names and map icons for the overlays.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/sound.h"
#include "core/fxmat.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "units/animmap.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/itemdef.h"

namespace {

// Fills and adjusts placed objects from their definitions in separate passes over the object
// tables. Binding copies models and hit points into each used item, decoration and organic, and
// snapping later searches points through those model pointers, so binding has to come first.
// Preparation runs only with authority and keeps a fixed order: organics are raised, home heights
// are stored, then objects are snapped. Positions and heights are 16.16 fixed point, so 0x10000 is
// one unit.
constexpr i32 PLAYER_SOLDIER_TYPE = 5300;

// A typeIndex of zero marks a slot to skip. The count is passed by value, so a pass keeps the
// range it started with even if fn changes the table's counter.
template <typename Fn>
void eachUsed(dcb* table, u32 count, Fn fn) {
    for (u32 i = 0; i < count; ++i)
        if (table[i].typeIndex) fn(&table[i]);
}

// The type is enabled before its definition is read, so the copies hold what the definition
// contains after that call. Hit points are narrowed to 16 bits, so a definition must stay at or
// below 32767.
void bind(dcb* o, bool organic) {
    dcb_EnableItemType(static_cast<i32>(o->typeIndex));
    ItemDef* def = o->def;
    if (!def) return;
    o->model = def->model;
    o->huskModel = def->huskModel;
    o->huskVariantModel = def->huskVariantModel;
    o->huskDelay = static_cast<u32>(def->destroyTiming[0]);
    o->hp = static_cast<i16>(def->hp);
    o->mana = def->mana;
    // Only organics with a named animation come here. The map is loaded before the object is
    // attached, and the bone hooks go on the definition's model, which all objects of the type
    // share.
    if (organic && def->animName[0]) {
        animmap_LoadModelMap(def->animName, MAIN_DEFINITION_SEED);
        animmap_SetBoneRenderHooks(def->model);
        animmap_AttachToObject(o);
    }
    if (def->particleFx[0]) gameloop_AttachParticleEffect(o);
}

// The map icon is the low half of the first class word after hit points and mana.
void setIcon(dcb* o, u16 icon) {
    // An icon already set wins, and the upper half is kept either way: 0x00050000 with icon 6
    // becomes 0x00050006, while 0x00050002 stays as it is.
    if ((o->w55[0] & 0xFFFF) == 0) o->w55[0] = (o->w55[0] & 0xFFFF0000u) | icon;
}

// Names are cut to 15 characters. The text goes in as an argument, so a percent sign in a
// translation is not read as a format.
void setName(dcb* o, const char* key) { snprintf(o->name, sizeof o->name, "%.15s", lang_GetText("Overlays", key)); }

struct InfoRow {
    i32 typeId;
    const char* key;
    u16 icon;  // 0: keeps the icon
};

const InfoRow INFO_ROWS[] = {
    {3099, "STROVER66", 6}, {3108, "STROVER66", 6}, {4033, "STROVER66", 6}, {4091, "STROVER20", 0},
    {4093, "STROVER19", 0}, {4095, "STROVER60", 0}, {4098, "STROVER21", 0}, {4100, "STROVER22", 0},
    {4102, "STROVER68", 0}, {4103, "STROVER67", 0}, {6026, "STROVER23", 3}, {6027, "STROVER24", 3},
    {6028, "STROVER25", 3}, {6092, "STROVER69", 3},
};

void missionInfo(dcb* o) {
    const ItemDef* def = o->def;
    if (!def) return;
    // This branch returns before the table search, so an object with this attribute takes its name
    // from its team alone and keeps its old name when the team is neither 1 nor 2.
    if (def->attrib & ATTR_SND) {
        setIcon(o, def->kind == 5 ? 6 : 4);
        if (o->team == 1) setName(o, "STROVER71");
        else if (o->team == 2) setName(o, "STROVER72");
        return;
    }
    for (const InfoRow& row : INFO_ROWS) {
        if (row.typeId != def->typeId) continue;
        setName(o, row.key);
        if (row.icon) setIcon(o, row.icon);
        return;
    }
}

// Snap candidates of one table: every model point in the world; the best so far is kept.
void snapOver(dcb* table, u32 count, const i32* p, i64* best, i32* at) {
    // best and at carry over from one table to the next, so a later table replaces the result only
    // with a strictly nearer point; on a tie the first one found stays.
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->model || !o->model->cmodel) continue;
        const CModel* cm = o->model->cmodel;
        if (cm->pointCount <= 0 || !cm->points) continue;
        FixMatrix m;
        fxmat_FromPlacement(&m, &o->place);
        for (i32 k = 0; k < cm->pointCount; ++k) {
            i32 w[3];
            fxmat_TransformPoint(&m, cm->points[k], w);
            // In steps of 1/64 unit; the sum is taken in 64 bits, where squares of far
            // points cannot wrap into small values.
            const i64 a = std::llabs(static_cast<i64>(p[0]) - w[0]) >> 10;
            const i64 b = std::llabs(static_cast<i64>(p[1]) - w[1]) >> 10;
            const i64 e = std::llabs(static_cast<i64>(p[2]) - w[2]) >> 10;
            // A point 16 units away on one axis gives 1024 steps, squared 1048576, and shifted
            // down by 6 that is 16384, the caller's starting limit.
            const i64 d = (a * a + b * b + e * e) >> 6;
            if (d < *best) {
                *best = d;
                at[0] = w[0];
                at[1] = w[1];
                at[2] = w[2];
            }
        }
    }
}

}  // namespace

void gameloop_BindObjectModels() {
    // The player's soldier type is enabled by its id, whether or not a placed object uses it.
    dcb_EnableItemType(itemdef_FindByTypeId(PLAYER_SOLDIER_TYPE));
    dcb_EnableCommonItemTypes();
    ptl_LoadModels();
    objbehav_EnableMissionItems();
    eachUsed(dcb_Items, dcb_ItemCount, [](dcb* o) { bind(o, false); });
    eachUsed(dcb_Decorations, dcb_DecorationCount, [](dcb* o) { bind(o, false); });
    eachUsed(dcb_Organics, dcb_OrganicCount, [](dcb* o) { bind(o, true); });
}

void gameloop_AttachParticleEffect(dcb* o) {
    ItemDef* def = o->def;
    // particleFx2 names a point on the model. Without a model or a matching point the effect
    // starts at the object's own position instead.
    ModelPoint* point = def->model ? model_FindPoint(def->model, def->particleFx2) : nullptr;
    if (!point) {
        ptl_SpawnEffectByName(o, 0, o->place.x, o->place.y, o->place.z, def->particleFx);
        return;
    }
    FixMatrix m;
    // The object's own scale goes before the definition's, and zero means not set. Leaving it out
    // would put the emitter off the surface of a scaled model.
    if (o->scale) fxmat_FromPlacementScaled(&m, &o->place, o->scale);
    else if (def->scale) fxmat_FromPlacementScaled(&m, &o->place, def->scale);
    else fxmat_FromPlacement(&m, &o->place);
    PtlEmitterRequest request{};
    request.mode = 2;
    request.name = def->particleFx;
    request.owner = o;
    const i32 at[3] = {point->x, point->y, point->z};
    const i32 dir[3] = {point->dx, point->dy, point->dz};
    fxmat_TransformPoint(&m, at, request.position);
    // The aim is a direction, so it is rotated but not moved by the object's position.
    fxmat_RotateVector(&m, dir, request.aim);
    ptl_SpawnEmitter(&request);
}

void gameloop_BuildMissionInfo() {
    // These loops run to fixed table sizes and do not test typeIndex; the null check on the
    // definition in missionInfo is what passes over slots without one.
    for (u32 i = 0; i < DCB_ITEMS; ++i) missionInfo(&dcb_Items[i]);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) missionInfo(&dcb_Decorations[i]);
    for (u32 i = 0; i < DCB_MARKERS; ++i) missionInfo(&dcb_Markers[i]);
    for (u32 i = 0; i < DCB_RING; ++i) missionInfo(&dcb_RingA.slots[i]);
}

void gameloop_PrepareObjects() {
    if (!GameSetup.authority) return;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* o = &dcb_Organics[i];
        o->place.z += 0x10000;
        // The test sees the raised height: an organic placed at 99 units reaches 100 (0x640000)
        // and gets the flag.
        if (o->place.z >= 0x640000) o->flags |= 0x20;
        if (o->state) o->state->home[2] = o->place.z;
    }
    // Home heights are stored before any snapping, so they keep the height from before the snap.
    // Swapping the two passes would change them.
    auto home = [](dcb* o) {
        if (o->state) o->state->home[2] = o->place.z;
    };
    eachUsed(dcb_Items, dcb_ItemCount, home);
    eachUsed(dcb_Decorations, dcb_DecorationCount, home);
    eachUsed(dcb_Markers, dcb_MarkerCount, home);
    auto snap = [](dcb* o) {
        if (o->def && (o->def->attrib & ATTR_SNAP)) gameloop_SnapToModelPoint(o);
    };
    eachUsed(dcb_Organics, dcb_OrganicCount, snap);
    eachUsed(dcb_Items, dcb_ItemCount, snap);
    eachUsed(dcb_Decorations, dcb_DecorationCount, snap);
    eachUsed(dcb_Markers, dcb_MarkerCount, snap);
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb* train = &dcb_Items[i];
        if (!train->def || !(train->def->attrib & ATTR_TRAIN)) continue;
        for (u32 j = 0; j < dcb_ItemCount; ++j) {
            dcb* other = &dcb_Items[j];
            if (j == i || !other->def) continue;
            if (!train->carrier) train->carrier = other;
            else train->carriedItem = other;
        }
    }
}

void gameloop_SnapToModelPoint(dcb* o) {
    // Only points nearer than 16 units count. The result starts as the object's own position, so
    // with no such point it stays where it was.
    i64 best = 16384;
    const i32 p[3] = {o->place.x, o->place.y, o->place.z};
    i32 at[3] = {p[0], p[1], p[2]};
    snapOver(dcb_Decorations, dcb_DecorationCount, p, &best, at);
    snapOver(dcb_Items, dcb_ItemCount, p, &best, at);
    o->place.x = at[0];
    o->place.y = at[1];
    o->place.z = at[2];
}

void gameloop_StartMarkerSounds() {
    for (u32 i = 0; i < dcb_MarkerCount; ++i) {
        dcb* m = &dcb_Markers[i];
        // A zero first entry means the marker's type has no loop.
        if (!m->typeIndex || !m->def || !m->def->soundLoops[0]) continue;
        const i32 at[3] = {m->place.x, m->place.y, m->place.z};
        sound_SetObjectLoop(m, static_cast<int>(m->def->soundLoops[0]), at, 0, 0, 0x10000, static_cast<u32>(-1));
    }
}

void gameloop_RemovePowerups() {
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb* o = &dcb_Items[i];
        // Unused slots are passed over first, so removal is called only for objects in use with a
        // powerup definition.
        if (o->typeIndex && o->def && (o->def->attrib & ATTR_POWERUP)) dcb_RemoveObject(o);
    }
}
