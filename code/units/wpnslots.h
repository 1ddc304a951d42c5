// Weapon slots: what an owner (the local player, a server-side player, an AI unit) holds
// of one weapon: the weapon, its rounds and a state machine stepped once a game tick
// through the weapon's seven actions. State n runs action n of the weapon, whose function
// does the work: the standard functions here for hand weapons, kstn_fire for the
// helicopter's. An owner keeps 50 slots, one per (category, rank), index category x 5 +
// rank. A shot leaves through the network layer's fire path (client_FireRound), which in
// every game, single player included, reaches the game server.
#pragma once
#include <cstdint>

#include "core/fxmat.h"
#include "platform/types.h"
#include "world/action.h"

struct dcb;
struct WeaponDef;

constexpr i32 WPNSLOTS_COUNT = 50;
// The fire command, re-posted for the next input pass by Auto weapons.
constexpr i32 WPN_FIRE_COMMAND = 140;
// The first-person weapon's raise offset: lowered out of view at -900, raised at 0, moved
// 30 a tick by the switch actions.
constexpr i32 WPN_LOWERED = -900;
constexpr i32 WPN_RAISE_STEP = 30;
// A shot leaves 0.6 units above its owner.
constexpr i32 WPN_FIRE_HEIGHT = 39321;
// Deeper than this under the water level only Underwater weapons fire.
constexpr i32 WPN_UNDERWATER_DEPTH = 1024;

// States (state n runs action n).
constexpr i32 WPN_IDLE = 0;
constexpr i32 WPN_FIRE = 1;
constexpr i32 WPN_RECOIL = 2;
constexpr i32 WPN_RELOAD = 3;
constexpr i32 WPN_EMPTY = 4;
constexpr i32 WPN_SWITCHTO = 5;
constexpr i32 WPN_SWITCHFROM = 6;

struct WeaponSlot {
    i32 rounds;        // negative: unlimited; the loaded clip's are rounds modulo clipsize
    i32 ticksLeft;     // of the running action
    i32 burstCount;    // rounds still to come in a Burst weapon's burst
    i32 sightMode;     // the scope's sight mode (the local player's scope code)
    i32 zoomLevel;     // scope zoom step (the local player's scope code)
    i32 raiseOffset;   // -900 lowered .. 0 raised; init leaves it
    i32 nextFireTick;  // the game server's fire-rate bookkeeping
    i32 spare;
    i32 state;
    i32 requested;  // entered when the running action ends (0 = idle)
    i32 previous;   // before the last change, except a change out of a switch state
    WeaponDef* weapon;  // null: empty slot
    dcb* owner;
};

void wpnslots_InitSlot(WeaponSlot* slot, WeaponDef* weapon, dcb* owner);
void wpnslots_ClearAll(WeaponSlot* table, dcb* owner);
// The weapon into its slot when that is empty: the slot, else null.
WeaponSlot* wpnslots_AddWeapon(WeaponSlot* table, WeaponDef* weapon, dcb* owner);
// A weapon item picked up: its rounds are added to the slot of its weapon (unless that
// holds unlimited rounds), or the empty slot takes the weapon with the item's stored
// rounds, ticks and state (a pick-up never held starts as a fresh weapon). The slot, or
// null when the item names no weapon.
WeaponSlot* wpnslots_AddFromItem(WeaponSlot* table, dcb* owner, dcb* item);
// Every weapon of the table into its slot; the first to claim a slot keeps it.
void wpnslots_loadall(WeaponSlot* table, dcb* owner);
void wpnslots_RefillAll(WeaponSlot* table);
// One tick of the slot's state machine.
void wpnslots_Update(WeaponSlot* slot);
// 1 when accepted.
i32 wpnslots_RequestFire(WeaponSlot* slot);
void wpnslots_RequestReload(WeaponSlot* slot);
void wpnslots_RequestSwitchTo(WeaponSlot* slot);
void wpnslots_RequestSwitchFrom(WeaponSlot* slot);
// The computer units' fire path: the round, then the ammunition's "ai_launch" sound.
void wpnslots_FireRoundSound(Placement* record, dcb* object);
// The game server's fire check: runs the weapon's fire or recoil action on the slot
// keeping only the rounds, the burst count, the requested state and the delay (no round
// leaves, nothing is shown or heard); the ticks left afterwards. The fire action of a
// host re-enters the check, so the slot machine's own shots must not run in this mode.
i32 wpnslots_RunBookkeeping(WeaponSlot* slot, i32 action, dcb* owner);

// The standard action functions: (action, the weapon slot, owner).
i32 wpn_std_idle(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_fire(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_recoil(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_reload(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_empty(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_switchto(ActionSlot* action, intptr_t slot, dcb* owner);
i32 wpn_std_switchfrom(ActionSlot* action, intptr_t slot, dcb* owner);
// Not in the action-function table: asks the server for an item of the action's
// parameter type one unit ahead of the owner, unless the weapon is NotDropable.
i32 wpn_DropItemAhead(ActionSlot* action, intptr_t slot, dcb* owner);
// Takes a round for a shot: 1 when it may go; else the slot is sent to empty.
i32 wpn_ConsumeRound(WeaponSlot* slot);
