// What the world needs of the vehicles, soldiers, weapons and AI, and what the weapons
// need of the parts of this subsystem not built yet. The stand-ins note their calls in
// the call record (world/hookrec.h). The weapon table, the weapon slots with their
// action functions and the animation maps are built: their headers come with this one.
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "units/animmap.h"
#include "units/charattr.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"

struct dcb;

// Removes the object from every AI block's target and assigned object.
void ai_ForgetTarget(dcb* object);

// Moves an object by its velocity with collision and a ground floor (dropped items,
// powerups). Nothing moves yet.
void organic_MoveBody(dcb* object);

// Refills every weapon slot of the local player.
void player_RefillWeapons();
// Recomputes the first-person weapon's placement; until the player code exists it is the
// player object's own.
void player_UpdateWeaponPose();

// The helicopter's fire function, a row of the action-function table.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);


// The local player's score grows by the points; noted with them.
void player_AddScore(i32 points);
extern i32 player_Score;
// Raises the two hit-effect intensities of the local view (by 120 and 100, each capped
// at 255).
void player_HitFlash();
extern i32 player_HitFlashA, player_HitFlashB;
