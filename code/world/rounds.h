// Rounds: every projectile in flight (bullets, shells, rockets, grenades, shotgun
// pellets) in a fixed table of 512 records shaped like object records. rounds_Fire
// makes a round from a firing placement, a shooter and an ammunition definition; once a
// tick rounds_UpdateAll moves each live round along its velocity in up to 20 sub-steps
// against the water surface, the terrain and the three object tables and hands what it
// meets to the hit handlers (rounds_hit.h); the impact pass (rounds_impact.h) follows.
// The module also keeps the ring of smoke-trail puffs and the smoke-puff textures.
//
// Units: 16.16 positions and speeds (units per tick), turn angles; products of speeds,
// masses and distances are taken in 64 bits.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "world/dcb.h"

struct AmmoDef;
class GTexture;
class GImage;

constexpr i32 ROUNDS_COUNT = 512;
constexpr i32 ROUNDS_GRAVITY = 167;        // 9.8 units a second squared at 62 ticks a second
constexpr i32 ROUNDS_WATER_GRAVITY = 20;   // a grenade at or below the water level
constexpr i32 ROUNDS_MAX_PASSES = 20;
constexpr i32 ROUNDS_TRAIL_PUFFS = 2048;
constexpr i32 ROUNDS_SMOKE_PUFFS = 16;

// The round's own words of its object record.
inline u32& rounds_Flags(dcb* r) { return r->w83[0]; }
inline u32& rounds_Light(dcb* r) { return r->w83[1]; }  // dynamic light handle, 0 none
inline i32& rounds_Penetration(dcb* r) { return reinterpret_cast<i32&>(r->w83[2]); }
inline i32& rounds_Lifetime(dcb* r) { return reinterpret_cast<i32&>(r->w83[3]); }
inline u32& rounds_Tint(dcb* r) { return r->w83[4]; }
inline i32& rounds_Mass(dcb* r) { return reinterpret_cast<i32&>(r->w83[5]); }  // 16.16
inline i32& rounds_AgeLeft(dcb* r) { return reinterpret_cast<i32&>(r->w95[0]); }
inline i32& rounds_Kills(dcb* r) { return reinterpret_cast<i32&>(r->w95[1]); }  // persons it has felled
inline u32& rounds_Id(dcb* r) { return r->objectId; }
inline dcb*& rounds_Shooter(dcb* r) { return r->linked; }

// The shared hit record an object's think function reads when it is called with
// event 1 (damaged).
struct RoundHit {
    i32 place[6];  // the round's x, y, z, heading, pitch, roll
    i32 vel[6];    // its velocity and the three words after it
    i32 damage;
    i32 zero13;
    i32 part;   // hit_subowner
    i32 acted;  // a knock-away object sets it once it has acted on the hit
    dcb* round;
    dcb* shooter;
    dcb* object;
};

struct TrailPuff {
    i32 a[3], b[3];
    i32 life;  // ticks
    i32 value1, value2;
    i32 ownPlayer;
};

struct SmokePuffTexture {
    GImage* image;
    GTexture* texture;
    f32 uScale, vScale;
};

extern dcb rounds_Table[ROUNDS_COUNT];
extern u8 rounds_Active[ROUNDS_COUNT];
extern i32 rounds_AllocIndex;
extern RoundHit rounds_Hit;
// The object record effects use as their object when a round strikes the ground or water.
extern dcb rounds_ImpactRecord;
extern TrailPuff rounds_Trail[ROUNDS_TRAIL_PUFFS];
extern i32 rounds_TrailHead;
extern SmokePuffTexture rounds_SmokePuffs[ROUNDS_SMOKE_PUFFS];

dcb* rounds_GetTable();
RoundHit* rounds_CurrentHit();

// The slot index of the round made (the last pellet of a shotgun), or 0 for an instant
// kill zone, which makes no round.
i32 rounds_Fire(const Placement* placement, dcb* shooter, i32 ammoIndex, u32 roundId);
i32 rounds_FireShotgun(const Placement* placement, dcb* shooter, i32 ammoIndex);
// The next slot in ring order, cleared and live; a live round there is freed first.
dcb* rounds_Alloc();
void rounds_Free(dcb* round);
i32 rounds_SlotOf(const dcb* round);
bool rounds_IsLive(const dcb* round);

// Trail ring, impact list, every record, the live flags and the hit record (mission start).
void rounds_ClearAll();
void rounds_UpdateAll();
void rounds_Step(dcb* round);
void rounds_ApplyDrag(dcb* round);
dcb* rounds_FindByOwnerAndId(const dcb* shooter, u32 roundId);

// Fills the shared hit record from the round.
void rounds_FillHit(dcb* round, i32 damage, i32 part, dcb* object);

// The explosion routines hand over each fragment they would throw; nothing is done.
i32 rounds_FragmentHook(const Placement* placement, dcb* object, i32 speed);

// Smoke puffs "fog1_01.pcx" .. "fog1_31.pcx" (odd numbers): 16 images and textures.
// How many loaded.
i32 rounds_LoadSmokePuffs();
void rounds_FreeSmokePuffs();
i32 rounds_AddTrailPuff(dcb* round, i32 ax, i32 ay, i32 az, i32 bx, i32 by, i32 bz, i32 value1, i32 value2);
// The per-frame pass: ages the trail by the ticks since the last pass; the live entries
// are the ones the scene draws. screenWidth in pixels.
void rounds_DrawSmokePuffs(u32 now, i32 screenWidth, i32 frozen);

// 64-bit integer square root (floor).
u32 rounds_Isqrt(u64 n);
// |v| of a 16.16 vector as the step computes it.
i32 rounds_Speed(const i32* v);
