// What the world needs of the vehicles, soldiers, weapons and AI, and what the weapons
// need of the parts of this subsystem not built yet. The stand-ins note their calls in
// the call record (world/hookrec.h). The weapon table, the weapon slots with their
// action functions and the animation maps are built: their headers come with this one.
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "units/ai.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"

struct dcb;

// The helicopter break-up (pieces, fire and smoke, the wreck's fall); the stand-in
// only marks the object destroyed and showing its wreck (noted).
void heli_BreakUp(dcb* object, i32 airborne);


// The helicopter's fire function, a row of the action-function table.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);


// --- the mission start, frame and end of the units (noted in the call record until built) ---
void objbehav_EnableMissionItems();
void organic_LookupAmmoIds(dcb* organic);
