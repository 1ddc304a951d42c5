// The local player: the record of the person at this machine, as far as the world reads
// and writes it; the player code adds the rest.
#pragma once
#include "platform/types.h"

struct dcb;
struct WeaponSlot;

struct PlayerState {
    dcb* object;              // the local player's object; null before it has spawned
    WeaponSlot* slotTable;    // its 50 weapon slots (category x 5 + rank)
    dcb* markedObject;        // the object the player has marked
    dcb* markedWaypoint;      // the marked waypoint marker
    dcb* selectedWaypoint;    // the selected user waypoint
    u32 weaponCategory;       // current weapon category
    i32 location;             // the player's location number, as the mission script reads it
};

extern PlayerState player_State;
