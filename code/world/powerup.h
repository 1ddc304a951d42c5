// Powerups: items on the ground that a soldier picks up (health, mana, a key, a
// weapon). "powerup.def" turns item definitions into powerups and gives each a pickup
// and a respawn action.
#pragma once
#include <cstdint>

#include "core/def.h"
#include "platform/types.h"
#include "world/action.h"
#include "world/itemdef.h"

constexpr u8 POWERUP_ALL_WEAPONS = 0xFF;

// Reads the file with the start-up seed: 0, or the loader's failure (1 missing, 2 no
// memory, 1 also when a line stopped the reading).
i32 powerup_LoadFile(const char* name);
// The same over bytes in memory (changed in place; one byte past the length is
// written), with the seed given.
i32 powerup_LoadBuffer(char* data, u32 length, const char* name, u32 seed);
i32 powerup_ParseLine(DefTokens* tokens, i32 line);

// A definition made a powerup: kind 6, attributes movecb and powerup, armour 6 and
// blast level 1, no health, mana, key or weapon, no actions, respawn -1, the powerup's
// init and move functions.
void powerup_InitDef(ItemDef* def);
// A definition without pickup or respawn action gets the shared "powerup_pickup" and
// "powerup_respawn" actions.
void powerup_BindActions(ItemDef* def);

void powerup_InitInstance(dcb* object);
void powerup_Move(dcb* object);
void powerup_RunPickup(dcb* picker, dcb* powerup);
void powerup_RunRespawn(dcb* powerup);
// The standard pickup and respawn functions (value: the powerup).
i32 powerup_Pickup(ActionSlot* action, intptr_t powerup, dcb* picker);
i32 powerup_Respawn(ActionSlot* action, intptr_t powerup, dcb* other);
