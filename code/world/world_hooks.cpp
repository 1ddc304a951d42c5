// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "shell/gamesetup.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "cockpit/cockpit_hooks.h"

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

// --- the in-game input's calls ---

i32 objbehav_FilterGameCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    return cine_FilterCommand(id, p1, p2, p3, reverse);
}
void savegame_SaveNamed(i32 slot, const char* name) { hookrec_Add("savegame_SaveNamed", nullptr, name, slot); }
void savegame_LoadNamed(const char* name) { hookrec_Add("savegame_LoadNamed", nullptr, name); }
