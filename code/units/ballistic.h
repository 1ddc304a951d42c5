// Test rounds: a round of the rounds table's kind flown outside it, stepped tick by tick
// with the same hit tests but without effects, damage, sound or network traffic, to know
// where a shot would land: the friendly-in-sight test, the developer page's object
// under the aim, and the AutoLob ability that sets a lobbed round's pitch so that it
// lands on the aim point. A test round is a local value of its caller.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "world/ammodef.h"

struct dcb;

// The lobbed kinds of ammunition.
constexpr u32 AMMO_LOBBED = AMMO_M406HE | AMMO_FGRENADE | AMMO_TGRENADE;
// Gravity, 16.16 units a tick squared; the distance of no hit (10000.0).
constexpr i32 BALLISTIC_GRAVITY = 167;
constexpr i32 BALLISTIC_NO_HIT = 655360000;
constexpr i32 BALLISTIC_PROBE_LIFE = 100;
// Each AutoLob trial flies at most this many ticks.
constexpr i32 BALLISTIC_TRIAL_LIFE = 620;

struct TestRound {
    i32 active;
    i32 pos[3];
    u32 heading, pitch;
    i32 vel[3];
    u32 flags;
    i32 life, life2;
    i32 drag;
    i32 ammo;
    dcb* shooter;
};

// What a step struck: kind 0 nothing yet, 1 terrain, 2 decoration, 3 item, 4 organic,
// 5 water surface.
struct TestHit {
    i32 x, y, z;
    i32 kind;
    dcb* object;
};

void ballistic_InitTestRound(dcb* shooter, TestRound* round, const Placement* place, i32 ammo);
void ballistic_StepStraight(TestRound* round, TestHit* hit);
void ballistic_StepLobbed(TestRound* round, TestHit* hit);
i32 ballistic_CoarseDistance(i32 dx, i32 dy, i32 dz);
i32 ballistic_PreciseDistance(i32 x, i32 y, i32 z);
i32 ballistic_ImpactDistance(dcb* object, u32 headingOffset, u32 pitchOffset);
dcb* ballistic_ImpactObject();
i32 ballistic_AutoLobPitch(dcb* shooter, u32* pitch);
void ballistic_AutoLobAt(dcb* shooter, const dcb* target, u32* pitch);
