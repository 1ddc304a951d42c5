// Stand-ins for the world's later parts: carried items, the object queries and the
// object workers.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "shell/gamesetup.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/los.h"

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
