// The helicopter's stores in flight: the unguided rocket (class "rokt"), the Stinger
// ("stng", which homes on a target it finds itself) and the Hellfire ("hlfr", which
// follows the point its launcher designates on a lofted path); the shared bearing,
// lead and steering arithmetic, the Stinger's search and the object-data callbacks. The
// projectile code creates the round and calls its class's move function each tick.
// A round's guidance words live in a record of the missile table beside the round.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;

constexpr u16 MISSILE_FINISHED = 1;
constexpr u16 MISSILE_HAS_TARGET = 2;
constexpr u16 MISSILE_LAUNCH_TAKEN = 4;
constexpr u16 MISSILE_PHASE_CHANGED = 8;
constexpr i32 MISSILE_DEFAULT_TURN = 6734910;  // 35 degrees a second, per tick
constexpr u32 MISSILE_ROUNDS = 128;

struct MissileRound {
    dcb* round;  // null: free
    u16 guidance;
    u16 phase;
    i32 aim[6];
    dcb* target;
    i32 counter;
    i32 cruise;
    i32 launchAim[3];
    i32 terminal;
};
extern MissileRound missile_Rounds[MISSILE_ROUNDS];

struct MissilePhaseStep {
    i32 threshold;  // 16.16 distance ratio
    i32 loft;       // 16.16 loft height factor
};
extern const MissilePhaseStep missile_PhaseTable[5];

// The round's record (made on first use); null when the table is full.
MissileRound* missile_Of(dcb* round);
void missile_Free(dcb* round);

void missile_Init(dcb* round);
void stng_Init(dcb* round);
void missile_Think(dcb* round, i32 event);
i32 rokt_Move(dcb* round);
void stng_Move(dcb* round);
void hlfr_Move(dcb* round);
void rokt_MoveFn(dcb* round);

// {pitch error, yaw error, horizontal distance, distance} of a point seen from a placement.
void missile_Bearing(const Placement* from, const i32* point, i32* out);
// {horizontal distance, (kept), distance, yaw, pitch} of a point in a matrix's frame; the yaw.
i32 missile_TargetBearing(i32* out, const FixMatrix* m, const i32* point);
// Velocity x the whole ticks a round of the ammunition takes from `from` to `to` (no
// lead for an ammunition of speed 0).
void missile_LeadOffset(i32* out, const i32* from, const i32* velocity, const i32* to, i32 ammo);
void missile_Steer(dcb* round, const i32* bearing, i32 speed);
dcb* missile_AcquireTarget(dcb* round);
// Object data: 0; *length the bytes used. Unpacked target numbers are checked.
i32 missile_PackObjData(dcb* round, u8* packet, i32* length, i32 kind);
i32 missile_UnpackObjData(dcb* round, const u8* packet, i32* length, i32 kind, i32 size);
// Per-tick speed of an ammunition (16.16), 0 for an unknown one.
i32 missile_TickSpeed(i32 ammo);
