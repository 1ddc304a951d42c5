// Debris, husks and wreck effects: a dying unit's death sound and the death effect of
// its unit type; wreck move functions for boats, ships and vehicles; the fragment move
// callbacks of flying debris.
#pragma once
#include "platform/types.h"

struct dcb;
struct Fragment;

typedef void (*DebrisDeathFn)(dcb* object);

struct DebrisDeathRow {
    u32 unitType;
    u32 flags;  // object flags set with the effect
    DebrisDeathFn effect;  // null: no effect
};
// The death effects by unit type, ended by a zero row.
extern const DebrisDeathRow debris_DeathTable[];

// The death sound, the second generator seeded with the game tick, then the death
// effect of the unit's type.
void debris_OnObjectDying(dcb* object);
// The death-effect row of a unit type, or null (for the units' death states).
const DebrisDeathRow* ai_FindDeathEffect(u32 unitType);
void ai_StartDeathEffect(dcb* object);

void debris_DeathSmallBoat(dcb* object);
void debris_DeathShip(dcb* object);
void debris_DeathLargeVessel(dcb* object);
void debris_DeathVehicle(dcb* object);
void debris_DeathTank(dcb* object);

void debris_Step(Fragment* f);
void debris_MoveSmall(Fragment* f);
void debris_MoveMedium(Fragment* f);
void debris_MoveMediumLand(Fragment* f);
void debris_MoveLarge(Fragment* f);

void debris_MoveVehicleDrop(dcb* o);
void debris_MoveBoatWreck(dcb* o);
void debris_MoveBoatWreckSlow(dcb* o);
void debris_MoveSinkingShip(dcb* o);
void debris_MoveSinkingVessel(dcb* o);
void debris_BubbleLine(dcb* object, const char* effect, i32 spacing, u32 pattern, i32 height);
