// The world's own later parts, as far as the start-up, the shutdown and the parts built
// so far call them.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct ActionSlot;
struct SndTrigSet;

// The 340-byte header of a saved mission ("sfdm", header size 340): 1 and the header,
// or 0 with the buffer cleared when the file is missing or is no save. Until saved
// missions are built this reads the header only.
i32 savegame_ReadHeader(const char* path, u8* buffer);
// A swept test of a small box along a direction against the objects' model hit
// volumes: from the point along dir (a unit vector, 16.16) for length units, the box
// around the start, the ignored object skipped. A hit leaves the nearest distance, the
// object's index in its table, the point, and the hit part and triangle.
struct RoundPathQuery {
    i32 from[3];
    i32 box[6];  // min x, y, z, max x, y, z
    i32 dir[3];
    i32 length;
    dcb* ignore;
    i32 hitDistance;  // starts at the length
    i32 hitIndex;
    i32 hitPoint[3];
    i32 hitGroup, hitFace;
};
// 0 when something in the table was hit, else 1.
i32 rounds_TestObjectsAlongPath(dcb* table, u32 count, RoundPathQuery* query);
// 0 when the step crosses the water level (its distance along the step stored as the
// hit distance), else 1.
i32 rounds_CrossesWaterLevel(RoundPathQuery* query);

// Frees every ammunition definition.
void ammodef_FreeAll();
// The ammunition index of a name, 0 when none (none are read yet).
i32 ammodef_FindByName(const char* name);
// The "ai_launch" sound set of an ammunition index; null for none.
SndTrigSet* ammodef_AiLaunchSet(i32 index);
// A timed alert zone around a point (authority only); noted in the call record.
void alert_AddTimedZone(i32 x, i32 y, i32 z, i32 halfSize, u32 team, u32 kind, u32 flags, dcb* source,
                        i32 lifetime);
// Empty hooks of the weapon actions: 0.
i32 objbehav_ReturnZeroA(ActionSlot* slot);
i32 objbehav_ReturnZeroB();
// Drops the item the object carries. Until carried items are handled, the carrier only
// lets go of it.
void dcb_DropCarriedItem(dcb* carrier);
// The local effects of a plain BigBoom (impact, effect, sound, alert zone, fragments);
// nothing yet.
void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size);

// --- the object workers that mission events and scripts act through ---
// They find objects by id or group and change them, or answer a question about them.
// Until they are built each call is noted in the call record: the actions do nothing
// and the questions answer 0.
struct MissionTrigger;
struct MissionAction;

void dcb_GroupFollowPath(i32 group, i32 path);
void dcb_ObjectFollowPath(i32 id, i32 path);
void dcb_KillGroup(i32 group);
void dcb_KillObject(i32 id);
void dcb_DeleteGroup(i32 group);
void dcb_DeleteObject(i32 id);
void dcb_SetGroupSpeed(i32 group, i32 kmh);
void dcb_SetObjectSpeed(i32 id, i32 kmh);
void dcb_SetGroupTeam(i32 group, i32 team);
void dcb_SetObjectTeam(i32 id, i32 team);
void dcb_RenumberGroup(i32 group, i32 newGroup);
void dcb_SetObjectGroup(i32 id, i32 group);
void dcb_MoveGroupToMarker(i32 group, i32 marker);
void dcb_MoveObjectToMarker(i32 id, i32 marker);
void dcb_ApplyGroupAttribute(const MissionAction* action);
void dcb_ApplyAreaAttribute(const MissionAction* action);
void dcb_ApplyObjectAttribute(const MissionAction* action);
i32 dcb_GroupInMarkerBox(const MissionTrigger* trigger);
i32 dcb_ObjectInMarkerBox(const MissionTrigger* trigger);
i32 dcb_GroupCarriesGroup(i32 group, i32 carried);
i32 dcb_ObjectCarriesGroup(i32 id, i32 group);
i32 dcb_ObjectHitPointsAtLeast(i32 id, i32 value);
i32 dcb_ObjectHitPointsBelow(i32 id, i32 value);
i32 dcb_ObjectUndamaged(i32 id);
i32 dcb_ObjectAlive(i32 id);
i32 dcb_ObjectAlertIs(i32 id, i32 state);

// --- what the soldiers and the test rounds call ---

// The first object in use of the table run with that network id (a player's number,
// else the object id); null.
dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id);

// An ammunition definition as the rounds table reads it on firing. Until the
// ammunition file is read the stand-in table below answers (index 0..15); a zero
// velocity and lifetime mark an absent entry.
struct AmmoInfo {
    i32 velocity;  // units a second
    i32 lifetime;  // ticks
    u32 flags;
    i32 drag;      // 16.16 kept of the velocity each tick, 0 = none
    char name[32];
};
constexpr u32 AMMODEF_STANDIN_ROWS = 16;
extern AmmoInfo ammodef_StandIn[AMMODEF_STANDIN_ROWS];
// 1 and the definition, or 0 for an index without one.
i32 ammodef_GetInfo(i32 index, AmmoInfo* out);
i32 ammodef_Velocity(i32 index);

// The objects workers the soldiers call (noted): an emplaced weapon manned, a powerup
// or a carried item (flag) picked up, a flag sent home, a gunner placed on its weapon.
void dcb_ManEmplacedWeapon(dcb* soldier, dcb* weapon);
void dcb_PickUpPowerup(dcb* soldier, dcb* powerup);
void dcb_PickUpCarriedItem(dcb* soldier, dcb* item);
// 1 while the item is away from its home position.
i32 dcb_IsAwayFromHome(const dcb* item);
void dcb_ReturnToHome(dcb* item);
void dcb_PlaceGunner(dcb* gunner, dcb* weapon);
// The nearest enemy of the object within the reach that a query of the kind (7 soldiers,
// 8 missiles, 9 aircraft too) finds along its view; null. The stand-in looks at the
// organics and items of another team that are neither good nor evil alike.
dcb* collide_GatherNearSegment(dcb* object, u32 kind, i32 reach);
// The object struck first by the segment (decorations, items, organics), its hit point
// and the struck hull plane's normal (16.16, 0 when none); null. The stand-in tests
// the objects' bounding spheres.
dcb* ray_TestObjectList(const i32* from, const i32* to, const dcb* ignore, i32* hit, i32* normal);
// The vector (16.16) from the object to its path goal: 1, or 0 without one. A waypoint
// reached (within its radius) advances the path; the last one ends it, or restarts a
// looping path (flag bit 1).
i32 objclass_GetGoalVector(dcb* object, i32* dx, i32* dy);
// While set the world stands still (a pause of the simulation).
extern u32 world_Frozen;

// --- the rounds table's hit tests, as the test rounds use them ---
// Each tests the segment from `from` along the unit direction (16.16) for `length` and,
// when it strikes something nearer than *distance, lowers *distance to it and gives the
// struck record: 1, else 0. The stand-ins test bounding spheres (ray_TestObjectList).
i32 rounds_TestDecorations(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance, dcb** struck);
i32 rounds_HitTestObjectsB(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance, dcb** struck);
i32 rounds_TestObjectsAlongPath(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance,
                                dcb** struck);
i32 rounds_TestOrganicsAlongPath(const i32* from, const i32* dir, i32 length, const dcb* shooter, i32* distance,
                                 dcb** struck);
// The segment crosses the water level: 1 and the distance to it.
i32 rounds_CrossesWaterLevel(const i32* from, const i32* dir, i32 length, i32* distance);
// A round's drag on its velocity (16.16 kept a tick; 0 = none).
void rounds_ApplyDrag(i32* velocity, i32 drag);
