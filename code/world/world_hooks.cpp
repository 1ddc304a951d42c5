// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "world/dcb.h"
#include "world/hookrec.h"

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

i32 ammodef_FindByName(const char*) { return 0; }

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
