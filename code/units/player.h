// The local player: the record of the person at this machine, as far as the world and
// the weapon slots read and write it; the player code adds the rest.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct WeaponSlot;

struct PlayerState {
    dcb* object;              // the local player's object; null before it has spawned
    WeaponSlot* currentSlot;  // weapon in hand, or null
    WeaponSlot* pendingSlot;  // weapon being switched to; becomes current when the switch-from ends
    WeaponSlot* slotTable;    // its 50 weapon slots (category x 5 + rank)
    i32 raiseOffset;          // first-person weapon raise, tenths of a degree: -900 lowered .. 0
    i32 lastSwitchedSlot;     // slot index of the weapon last switched away from
    i32 recoilOffset[3];      // the weapon model's kick after a shot, 16.16 / 256
    Placement weaponPlace;    // the first-person weapon's position and angles
    dcb* markedObject;        // the object the player has marked
    dcb* markedWaypoint;      // the marked waypoint marker
    dcb* selectedWaypoint;    // the selected user waypoint
    u32 weaponCategory;       // current weapon category
    i32 location;             // the player's location number, as the mission script reads it
};

extern PlayerState player_State;
