// The impact list: explosions, kill zones, knife stabs and medic help reach the objects
// around them through it. During a tick any code appends an impact (a place, a kind, a
// source); once a tick, after the rounds have moved, rounds_ProcessImpacts finds every
// object within the kind's radius, applies the kind's handler and empties the list.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct AmmoDef;

constexpr i32 IMPACTS_MAX = 30;

struct RoundImpact {
    i32 x, y, z;
    u32 heading, pitch, roll;
    i32 kind;  // 0-13
    const AmmoDef* ammo;  // round impacts only
    dcb* source;          // may be null
    dcb* direct;          // hit directly by the round: left out of the organics pass
};

extern RoundImpact rounds_Impacts[IMPACTS_MAX];
extern i32 rounds_ImpactCount;

// Null when the list already holds 30.
RoundImpact* rounds_AddImpact(i32 kind, i32 x, i32 y, i32 z, dcb* source);
RoundImpact* rounds_AddRoundImpact(const AmmoDef* ammo, const Placement* place, dcb* shooter, dcb* direct);
void rounds_ClearImpacts();
void rounds_ProcessImpacts();

// The handlers, called as (object, impact, distance, radius), 16.16.
void rounds_BlastDamage(dcb* object, const RoundImpact* impact, i32 distance, i32 radius);
void rounds_KnifeDamage(dcb* object, const RoundImpact* impact, i32 distance, i32 radius);
void rounds_MedicHeal(dcb* object, const RoundImpact* impact, i32 distance, i32 radius);
void rounds_KillZoneDamage(dcb* object, const RoundImpact* impact, i32 distance, i32 radius);

// The quarter of a person the impact comes from (0-3).
u32 rounds_ImpactQuarter(const dcb* person, i32 x, i32 y);
// The score of a destroyed object for the local player (definition hit points x 10),
// with a score marker when asked.
void rounds_ScoreKill(dcb* object, dcb* source, bool marker);
