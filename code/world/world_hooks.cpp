// Stand-ins for the world's later parts: carried items, the object queries and the
// object workers.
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
#include "world/los.h"
#include "world/mission.h"
#include "cockpit/cockpit_hooks.h"

dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id) {
    for (u32 i = 0; table && i < count; ++i)
        if (table[i].typeIndex && table[i].netId == id) return &table[i];
    return nullptr;
}

i32 collide_LineClear(const i32* a, const i32* b, dcb* objectA, dcb* objectB) {
    const i32 r = los_Check(objectA, a, objectB, b);
    return r == LOS_CLEAR || r == LOS_CLEAR_WATER;
}

i32 objbehav_ReturnZeroA(ActionSlot*) { return 0; }

i32 objbehav_ReturnZeroB() { return 0; }

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    hookrec_Add("dcb_DropCarriedItem", carrier, carrier->carriedItem);
    carrier->carriedItem = nullptr;
}


// The object workers: noted, nothing done, every question answered 0. Two numbers are
// noted as the first x 1000 + the second.

void dcb_GroupFollowPath(i32 group, i32 path) { hookrec_Add("dcb_GroupFollowPath", nullptr, nullptr, static_cast<i64>(group) * 1000 + path); }
void dcb_ObjectFollowPath(i32 id, i32 path) { hookrec_Add("dcb_ObjectFollowPath", nullptr, nullptr, static_cast<i64>(id) * 1000 + path); }
dcb* dcb_FindOrganicAlongView(dcb* object, i32 range) {
    hookrec_Add("dcb_FindOrganicAlongView", object, nullptr, range);
    return nullptr;
}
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

HOOKREC_STANDIN(farp_Init)
HOOKREC_STANDIN(farp_LoadIcons)
HOOKREC_STANDIN(farp_Shutdown)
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

i32 dcb_ClaymoreTriggered(dcb* claymore) {
    hookrec_Add("dcb_ClaymoreTriggered", claymore);
    return 0;
}

void server_ZeroHitPointsInBox(i32 minX, i32, i32, i32 maxX, i32, i32) {
    hookrec_Add("server_ZeroHitPointsInBox", nullptr, nullptr, static_cast<i64>(minX) << 32 ^ maxX);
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
// --- the in-game input's calls ---

i32 objbehav_FilterGameCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    return cine_FilterCommand(id, p1, p2, p3, reverse);
}

