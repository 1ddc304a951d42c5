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


// --- what the in-game input needs of the player code ---

// The weapons' pending recoil pitch kick, added to the mouse motion and cleared there.
extern i32 player_RecoilPitchKick;
// Set while the friendly-unit selection mode is on.
extern i32 player_FriendlySelectMode;
// The input functions of "pilot" (the helicopter) and "troop" (infantry): each takes a
// command and gives non-zero when it took it. Until they exist they take none.
i32 kstn_InputCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
i32 kstn_InputTick(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
i32 troop_InputCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
i32 troop_InputTick(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
// The in-game mouse event handler: while the command map is open, motion and left
// presses go to the map and right and middle presses are dropped; motion is otherwise
// ignored; every other event queues the first row of MouseList whose modifier is
// satisfied and that matches it.
void player_MouseEvent(u32 code, u32 buttons);
void player_CycleFriendlyUnit();
void player_CycleObjectiveMarker(i32 direction);
void player_CycleTeamObjective(i32 direction);
void player_OnRemoveWeap(dcb* player, i32 value);
