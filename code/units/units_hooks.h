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

// --- the mission start, frame and end of the units (noted in the call record until built) ---
void objbehav_EnableMissionItems();
void organic_LookupAmmoIds(dcb* organic);

// What the helicopter calls of the world, cockpit and network not built yet (noted in
// the call record). The chase camera's trail. The kill message of the authority (kstn_IsAuthority: 1 in single player).
void chasecam_RecordPosition(dcb* object);
void server_SendKillItem(dcb* object);
i32 kstn_IsAuthority();

// --- what the in-game input needs of the player code ---

// The weapons' pending recoil pitch kick, added to the mouse motion and cleared there.
extern i32 player_RecoilPitchKick;
// Set while the friendly-unit selection mode is on.
extern i32 player_FriendlySelectMode;
