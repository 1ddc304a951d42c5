// The world's own later parts, as far as the start-up, the shutdown and the parts built
// so far call them.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct ActionSlot;
struct SndTrigSet;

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
