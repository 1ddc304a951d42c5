// The object workers of mission events and scripts: they find objects by id (organics,
// then items, then decorations, slot 0 first, the first match) or by group and change
// them, or answer a question about them.
#pragma once
#include "platform/types.h"

struct dcb;
struct MissionAction;
struct MissionTrigger;

// The alert timer a yellow alert starts with (ticks).
constexpr i32 DCB_YELLOW_ALERT_TICKS = 3720;
// The move-marker type the marker workers look for.
constexpr i32 DCB_MOVE_MARKER_TYPE = 6088;

// Kilometres per hour as units per second in 16.16, each division truncating.
i32 dcb_KmhToSpeed(i32 kmh);
// The first organic, item or decoration in use with that object id; null.
dcb* dcb_FindByObjectId(i32 id);

// Event actions and conditions (the conditions give 1 or 0). Workers that find no
// object or group do nothing.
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

// Applies the record's attribute code (1..34) to the object.
void dcb_ApplyAttribute(const MissionAction* action, dcb* object);
