// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fx.h"
#include "core/util.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/mission.h"

i32 savegame_ReadHeader(const char* path, u8* buffer) {
    constexpr u32 size = 340;
    memset(buffer, 0, size);
    if (!path || file_RawLoadBlock(path, buffer, 0, size) != static_cast<i32>(size)) {
        memset(buffer, 0, size);
        return 0;
    }
    const u32 stated = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (static_cast<u32>(buffer[3]) << 24);
    if (stated != size || memcmp(buffer + 4, "sfdm", 4) != 0) {
        memset(buffer, 0, size);
        return 0;
    }
    return 1;
}

// Until the round code is built, the swept test crosses the faces of each object's
// collision model at rest (the parts as modelled, not as animated).
namespace {

i64 planeSide(const CModelNormal& n, const CModelTri& t, const i64* p) {
    return ((n.x * p[0] + n.y * p[1] + n.z * p[2]) >> 14) + t.planeDist;
}

}  // namespace

i32 rounds_TestObjectsAlongPath(dcb* table, u32 count, RoundPathQuery* q) {
    if (!table || !q || q->length <= 0) return 1;
    i32 result = 1;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || (o->flags & DCB_HIDDEN) || o == q->ignore || !o->def) continue;
        ModelHeader* m = (o->flags & DCB_HUSK) && o->def->huskModel ? o->def->huskModel : o->def->model;
        if (!m || !m->cmodel) continue;
        FixMatrix mat = o->matrix, inv;
        if (!(o->flags & DCB_MATRIX_FIXED)) fxmat_FromPlacement(&mat, &o->place);
        fxmat_Invert(&mat, &inv);
        i32 end[3], a[3], b[3];
        for (i32 k = 0; k < 3; ++k)
            end[k] = q->from[k] + static_cast<i32>((static_cast<i64>(q->dir[k]) * q->length) >> 16);
        fxmat_InverseTransformPoint(&inv, q->from, a);
        fxmat_InverseTransformPoint(&inv, end, b);
        const i64 pa[3] = {a[0], a[1], a[2]}, pb[3] = {b[0], b[1], b[2]};
        const CModel* cm = m->cmodel;
        for (i32 g = 0; g < cm->partCount; ++g) {
            const CModelPart& part = cm->parts[g];
            for (i32 f = 0; f < part.triCount; ++f) {
                const CModelTri& t = part.tris[f];
                if (t.normal < 0 || t.normal >= part.normalCount) continue;
                const CModelNormal& n = part.normals[t.normal];
                const i64 sa = planeSide(n, t, pa), sb = planeSide(n, t, pb);
                if (sa < 0 || sb > 0 || sa == sb) continue;
                const i64 frac = (sa << 16) / (sa - sb);  // 16.16 of the step
                i64 hit[3];
                bool inside = true;
                for (i32 k = 0; k < 3; ++k) {
                    hit[k] = pa[k] + (((pb[k] - pa[k]) * frac) >> 16);
                    const i32 slack = 0x1000;
                    if (hit[k] < t.box[k * 2] - slack || hit[k] > t.box[k * 2 + 1] + slack) inside = false;
                }
                if (!inside) continue;
                const i32 dist = static_cast<i32>((frac * q->length) >> 16);
                if (dist >= q->hitDistance) continue;
                q->hitDistance = dist;
                q->hitIndex = static_cast<i32>(i);
                q->hitGroup = g;
                q->hitFace = f;
                for (i32 k = 0; k < 3; ++k)
                    q->hitPoint[k] = q->from[k] + static_cast<i32>((static_cast<i64>(q->dir[k]) * dist) >> 16);
                result = 0;
            }
        }
    }
    return result;
}

i32 rounds_CrossesWaterLevel(RoundPathQuery* q) {
    if (!q || !env_WaterLevel || q->length <= 0) return 1;
    const i64 z0 = q->from[2];
    const i64 z1 = z0 + ((static_cast<i64>(q->dir[2]) * q->length) >> 16);
    if ((z0 >= env_WaterLevel) == (z1 >= env_WaterLevel)) return 1;
    q->hitDistance = static_cast<i32>(((env_WaterLevel - z0) * q->length) / (z1 - z0));
    return 0;
}

void ammodef_FreeAll() {}

AmmoInfo ammodef_StandIn[AMMODEF_STANDIN_ROWS];

i32 ammodef_FindByName(const char* name) {
    if (!name || !name[0]) return 0;
    for (u32 i = 0; i < AMMODEF_STANDIN_ROWS; ++i)
        if (ammodef_StandIn[i].name[0] && util_EqualNoCase(ammodef_StandIn[i].name, name)) return static_cast<i32>(i);
    return 0;
}

i32 ammodef_GetInfo(i32 index, AmmoInfo* out) {
    if (index < 0 || index >= static_cast<i32>(AMMODEF_STANDIN_ROWS)) return 0;
    const AmmoInfo& a = ammodef_StandIn[index];
    if (!a.velocity && !a.lifetime) return 0;
    if (out) *out = a;
    return 1;
}

i32 ammodef_Velocity(i32 index) {
    AmmoInfo a;
    return ammodef_GetInfo(index, &a) ? a.velocity : 0;
}

dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id) {
    for (u32 i = 0; table && i < count; ++i)
        if (table[i].typeIndex && table[i].netId == id) return &table[i];
    return nullptr;
}

SndTrigSet* ammodef_AiLaunchSet(i32) { return nullptr; }

void alert_AddTimedZone(i32, i32, i32, i32 halfSize, u32, u32, u32, dcb* source, i32) {
    hookrec_Add("alert_AddTimedZone", source, nullptr, halfSize);
}

i32 objbehav_ReturnZeroA(ActionSlot*) { return 0; }

i32 objbehav_ReturnZeroB() { return 0; }

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    hookrec_Add("dcb_DropCarriedItem", carrier, carrier->carriedItem);
    carrier->carriedItem = nullptr;
}

void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size) {
    hookrec_Add("dcb_ExplodeObject", attacker, where, size);
}

// The object workers: noted, nothing done, every question answered 0. Two numbers are
// noted as the first x 1000 + the second.

void dcb_GroupFollowPath(i32 group, i32 path) { hookrec_Add("dcb_GroupFollowPath", nullptr, nullptr, static_cast<i64>(group) * 1000 + path); }
void dcb_ObjectFollowPath(i32 id, i32 path) { hookrec_Add("dcb_ObjectFollowPath", nullptr, nullptr, static_cast<i64>(id) * 1000 + path); }
void dcb_KillGroup(i32 group) { hookrec_Add("dcb_KillGroup", nullptr, nullptr, group); }
void dcb_KillObject(i32 id) { hookrec_Add("dcb_KillObject", nullptr, nullptr, id); }
void dcb_DeleteGroup(i32 group) { hookrec_Add("dcb_DeleteGroup", nullptr, nullptr, group); }
void dcb_DeleteObject(i32 id) { hookrec_Add("dcb_DeleteObject", nullptr, nullptr, id); }
void dcb_SetGroupSpeed(i32 group, i32 kmh) { hookrec_Add("dcb_SetGroupSpeed", nullptr, nullptr, static_cast<i64>(group) * 1000 + kmh); }
void dcb_SetObjectSpeed(i32 id, i32 kmh) { hookrec_Add("dcb_SetObjectSpeed", nullptr, nullptr, static_cast<i64>(id) * 1000 + kmh); }
void dcb_SetGroupTeam(i32 group, i32 team) { hookrec_Add("dcb_SetGroupTeam", nullptr, nullptr, static_cast<i64>(group) * 1000 + team); }
void dcb_SetObjectTeam(i32 id, i32 team) { hookrec_Add("dcb_SetObjectTeam", nullptr, nullptr, static_cast<i64>(id) * 1000 + team); }
void dcb_RenumberGroup(i32 group, i32 newGroup) {
    hookrec_Add("dcb_RenumberGroup", nullptr, nullptr, static_cast<i64>(group) * 1000 + newGroup);
}
void dcb_SetObjectGroup(i32 id, i32 group) { hookrec_Add("dcb_SetObjectGroup", nullptr, nullptr, static_cast<i64>(id) * 1000 + group); }
void dcb_MoveGroupToMarker(i32 group, i32 marker) {
    hookrec_Add("dcb_MoveGroupToMarker", nullptr, nullptr, static_cast<i64>(group) * 1000 + marker);
}
void dcb_MoveObjectToMarker(i32 id, i32 marker) {
    hookrec_Add("dcb_MoveObjectToMarker", nullptr, nullptr, static_cast<i64>(id) * 1000 + marker);
}
void dcb_ApplyGroupAttribute(const MissionAction* action) { hookrec_Add("dcb_ApplyGroupAttribute", action); }
void dcb_ApplyAreaAttribute(const MissionAction* action) { hookrec_Add("dcb_ApplyAreaAttribute", action); }
void dcb_ApplyObjectAttribute(const MissionAction* action) { hookrec_Add("dcb_ApplyObjectAttribute", action); }
i32 dcb_GroupInMarkerBox(const MissionTrigger* trigger) {
    hookrec_Add("dcb_GroupInMarkerBox", trigger);
    return 0;
}
i32 dcb_ObjectInMarkerBox(const MissionTrigger* trigger) {
    hookrec_Add("dcb_ObjectInMarkerBox", trigger);
    return 0;
}
i32 dcb_GroupCarriesGroup(i32 group, i32 carried) {
    hookrec_Add("dcb_GroupCarriesGroup", nullptr, nullptr, static_cast<i64>(group) * 1000 + carried);
    return 0;
}
i32 dcb_ObjectCarriesGroup(i32 id, i32 group) {
    hookrec_Add("dcb_ObjectCarriesGroup", nullptr, nullptr, static_cast<i64>(id) * 1000 + group);
    return 0;
}
i32 dcb_ObjectHitPointsAtLeast(i32 id, i32) {
    hookrec_Add("dcb_ObjectHitPointsAtLeast", nullptr, nullptr, id);
    return 0;
}
i32 dcb_ObjectHitPointsBelow(i32 id, i32) {
    hookrec_Add("dcb_ObjectHitPointsBelow", nullptr, nullptr, id);
    return 0;
}
i32 dcb_ObjectUndamaged(i32 id) {
    hookrec_Add("dcb_ObjectUndamaged", nullptr, nullptr, id);
    return 0;
}
i32 dcb_ObjectAlive(i32 id) {
    hookrec_Add("dcb_ObjectAlive", nullptr, nullptr, id);
    return 0;
}
i32 dcb_ObjectAlertIs(i32 id, i32 state) {
    hookrec_Add("dcb_ObjectAlertIs", nullptr, nullptr, static_cast<i64>(id) * 1000 + state);
    return 0;
}

void dcb_ManEmplacedWeapon(dcb* soldier, dcb* weapon) {
    hookrec_Add("dcb_ManEmplacedWeapon", soldier, weapon);
    if (soldier && weapon && !soldier->mannedWeapon) soldier->mannedWeapon = weapon;
}

void dcb_PickUpPowerup(dcb* soldier, dcb* powerup) { hookrec_Add("dcb_PickUpPowerup", soldier, powerup); }

void dcb_PickUpCarriedItem(dcb* soldier, dcb* item) {
    hookrec_Add("dcb_PickUpCarriedItem", soldier, item);
    if (soldier && item) soldier->carriedItem = item;
}

i32 dcb_IsAwayFromHome(const dcb* item) {
    if (!item || !item->state) return 0;
    return item->place.x != item->state->home[0] || item->place.y != item->state->home[1];
}

void dcb_ReturnToHome(dcb* item) {
    hookrec_Add("dcb_ReturnToHome", item);
    if (!item || !item->state) return;
    item->place.x = item->state->home[0];
    item->place.y = item->state->home[1];
    item->place.z = item->state->home[2];
}

void dcb_PlaceGunner(dcb* gunner, dcb* weapon) { hookrec_Add("dcb_PlaceGunner", gunner, weapon); }

namespace {

i32 absOf(i32 v) { return v < 0 ? -v : v; }

bool hostile(const dcb* a, const dcb* b) { return a->team != b->team; }

}  // namespace

dcb* collide_GatherNearSegment(dcb* o, u32 kind, i32 reach) {
    if (!o) return nullptr;
    dcb* best = nullptr;
    i32 bestD = reach;
    const u32 end = kind >= 9 ? DCB_FIRST_DECORATION : DCB_FIRST_ITEM;
    for (u32 i = 0; i < end; ++i) {
        dcb* c = &dcb_Objects[i];
        if (c == o || !c->typeIndex || !c->def || (c->flags & (DCB_HIDDEN | DCB_DESTROYED)) || !hostile(o, c)) continue;
        if (i >= DCB_FIRST_ITEM && c->def->kind != ITEM_VEHICLE) continue;
        const i32 d = fx_ApproxDist3(absOf(c->place.x - o->place.x), absOf(c->place.y - o->place.y),
                                     absOf(c->place.z - o->place.z));
        if (d < bestD) bestD = d, best = c;
    }
    return best;
}

dcb* ray_TestObjectList(const i32* from, const i32* to, const dcb* ignore, i32* hit, i32* normal) {
    if (normal) normal[0] = normal[1] = normal[2] = 0;
    if (!from || !to) return nullptr;
    dcb* best = nullptr;
    i64 bestT = 1 << 16;
    const i64 d[3] = {static_cast<i64>(to[0]) - from[0], static_cast<i64>(to[1]) - from[1], static_cast<i64>(to[2]) - from[2]};
    const i64 len2 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >> 16;
    if (len2 <= 0) return nullptr;
    for (u32 i = 0; i < DCB_FIRST_MARKER; ++i) {
        dcb* c = &dcb_Objects[i];
        if (c == ignore || !c->typeIndex || (c->flags & DCB_HIDDEN) || c->boundRadius <= 0) continue;
        const i64 w[3] = {static_cast<i64>(c->place.x) - from[0], static_cast<i64>(c->place.y) - from[1],
                          static_cast<i64>(c->place.z) - from[2]};
        i64 t = ((w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) >> 16) * 65536 / len2;
        if (t < 0) t = 0;
        if (t > 65536) t = 65536;
        i64 dist2 = 0;
        for (i32 k = 0; k < 3; ++k) {
            const i64 e = w[k] - ((d[k] * t) >> 16);
            dist2 += (e * e) >> 16;
        }
        const i64 r = c->boundRadius;
        if (dist2 <= (r * r) >> 16 && t < bestT) bestT = t, best = c;
    }
    if (best && hit)
        for (i32 k = 0; k < 3; ++k) hit[k] = static_cast<i32>(from[k] + ((d[k] * bestT) >> 16));
    return best;
}

u32 world_Frozen = 0;

i32 objclass_GetGoalVector(dcb* o, i32* dx, i32* dy) {
    if (!o || !o->state || o->state->goalType != 1) return 0;
    ObjState* s = o->state;
    for (i32 tries = 0; tries < 2; ++tries) {
        i32 x = 0, y = 0;
        if (s->path >= MISSION_PATHS || !mission_GetPathPoint(static_cast<i32>(s->path), static_cast<i32>(s->waypoint), &x, &y)) {
            s->goalType = 0;
            return 0;
        }
        const i32 ex = x - o->place.x, ey = y - o->place.y;
        if (fx_ApproxDist3(absOf(ex), absOf(ey), 0) > FX_ONE) {
            if (dx) *dx = ex;
            if (dy) *dy = ey;
            return 1;
        }
        event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        const MissionPath& p = mission_Paths[s->path];
        if (++s->waypoint >= p.count) {
            if (!(p.flags & 2)) {
                s->goalType = 0;
                return 0;
            }
            s->waypoint = 0;
        }
    }
    return 0;
}

namespace {

i32 testRange(u32 first, u32 end, const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance,
              dcb** struck) {
    if (!from || !dir || !distance || length <= 0) return 0;
    i32 found = 0;
    for (u32 i = first; i < end; ++i) {
        dcb* c = &dcb_Objects[i];
        if (c == shooter || !c->typeIndex || (c->flags & DCB_HIDDEN) || c->boundRadius <= 0) continue;
        const i64 w[3] = {static_cast<i64>(c->place.x) - from[0], static_cast<i64>(c->place.y) - from[1],
                          static_cast<i64>(c->place.z) - from[2]};
        i64 t = (w[0] * dir[0] + w[1] * dir[1] + w[2] * dir[2]) >> 16;
        if (t < 0) t = 0;
        if (t > length) t = length;
        i64 d2 = 0;
        for (i32 k = 0; k < 3; ++k) {
            const i64 e = w[k] - ((static_cast<i64>(dir[k]) * t) >> 16);
            d2 += (e * e) >> 16;
        }
        const i64 r = c->boundRadius;
        if (d2 > (r * r) >> 16 || t >= *distance) continue;
        *distance = static_cast<i32>(t);
        if (struck) *struck = c;
        found = 1;
    }
    return found;
}

}  // namespace

i32 rounds_TestDecorations(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance, dcb** struck) {
    return testRange(DCB_FIRST_DECORATION, DCB_FIRST_MARKER, from, dir, length, shooter, distance, struck);
}

i32 rounds_HitTestObjectsB(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance, dcb** struck) {
    return testRange(DCB_FIRST_ITEM, DCB_FIRST_DECORATION, from, dir, length, shooter, distance, struck);
}

i32 rounds_TestObjectsAlongPath(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance,
                                dcb** struck) {
    return testRange(DCB_FIRST_ITEM, DCB_FIRST_DECORATION, from, dir, length, shooter, distance, struck);
}

i32 rounds_TestOrganicsAlongPath(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance,
                                 dcb** struck) {
    return testRange(0, DCB_FIRST_ITEM, from, dir, length, shooter, distance, struck);
}

i32 rounds_CrossesWaterLevel(const i32* from, const i32* dir, i32 length, i32* distance) {
    if (!from || !dir || !distance || !env_WaterLevel || dir[2] >= 0 || from[2] < env_WaterLevel) return 0;
    const i64 t = (static_cast<i64>(from[2] - env_WaterLevel) << 16) / -dir[2];
    if (t > length || t >= *distance) return 0;
    *distance = static_cast<i32>(t);
    return 1;
}

void rounds_ApplyDrag(i32* v, i32 drag) {
    if (!v || drag <= 0) return;
    for (i32 k = 0; k < 3; ++k) v[k] = static_cast<i32>((static_cast<i64>(v[k]) * drag) >> 16);
}
