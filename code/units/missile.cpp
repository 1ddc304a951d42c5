// Guided missiles: bearings, steering, the Stinger's homing and the Hellfire's phases.
#include "units/missile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/fx.h"
#include "units/kstn.h"
#include "units/units_hooks.h"
#include "world/collide.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/objclass.h"
#include "world/ammodef.h"
#include "world/rounds.h"
#include "world/world_hooks.h"

// Keeps one state record per guided round in a fixed table and flies Stinger and Hellfire rounds
// tick by tick. The move functions fetch the record, choose an aim point, turn it into a bearing
// and pass that to missile_Steer, which turns the round and rebuilds its velocity. Bearings hold
// pitch error, yaw error, distance in the round's own x-y plane, then full distance. State changes
// are announced with the same event numbers that the pack and unpack functions take as kinds. The
// init step must run before the first move, because round slots are reused.
MissileRound missile_Rounds[MISSILE_ROUNDS];
// Rows are indexed by phase and hold 16.16 fractions of the cruise distance. Only rows 1 and 2 are
// read through the table; hlfr_Move writes row 3's 16384 and 9830 out as literals, so a change
// there has to be made in both places.
const MissilePhaseStep missile_PhaseTable[5] = {{0, 0}, {65536, 19660}, {32768, 13107}, {16384, 9830}, {6553, 6553}};

namespace {

i32 sat(i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// Lengths in double precision: the square root is exactly rounded, so every machine
// gets the same whole result.
i64 len3(i64 x, i64 y, i64 z) {
    // Each value is converted before multiplying: a difference of two coordinates can near 2^32,
    // and its square would overflow 64-bit integers.
    const double d = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
    return static_cast<i64>(std::sqrt(d));
}

void announce(dcb* round, i32 event) { hookrec_Add("missile_NotifyNet", round, nullptr, event); }

// The round's ammunition definition; null for an index without one.
const AmmoDef* ammoOf(i32 index) { return index >= 0 && index < ammodef_Count ? ammodef_Get(index) : nullptr; }
i32 ammoIndexOf(const dcb* round) { return static_cast<i32>(round->ammoType); }
// Ticks the round has flown.
i32 ageOf(dcb* round) { return rounds_Lifetime(round) - rounds_AgeLeft(round); }

}  // namespace

// Looking up also claims: an unknown round takes the first free record. The whole table is
// searched before claiming, since the round's own record may lie beyond a free one. The result is
// null for a null round or a full table.
MissileRound* missile_Of(dcb* round) {
    if (!round) return nullptr;
    MissileRound* free = nullptr;
    for (MissileRound& m : missile_Rounds) {
        if (m.round == round) return &m;
        if (!m.round && !free) free = &m;
    }
    if (free) {
        *free = MissileRound{};
        free->round = round;
    }
    return free;
}

void missile_Free(dcb* round) {
    for (MissileRound& m : missile_Rounds)
        if (m.round == round) m = MissileRound{};
}

// Converts the definition's velocity to 16.16 distance per tick: 620 gives 655360, ten whole
// units. Callers read 0 as no usable speed.
i32 missile_TickSpeed(i32 ammo) {
    const AmmoDef* a = ammoOf(ammo);
    if (!a || a->velocity <= 0) return 0;
    return sat(static_cast<i64>(a->velocity) * 65536 / 62);
}

void missile_Init(dcb* round) {
    // A round slot is reused: a missile that left it without being freed here must not
    // hand its phase, target or counters to the next one.
    if (MissileRound* m = missile_Of(round)) {
        *m = MissileRound{};
        // The reset cleared the owner; without this the record would count as free and the next
        // lookup could give it to another round.
        m->round = round;
    }
}

void stng_Init(dcb* round) {
    missile_Init(round);
    hookrec_Add("missile_SetObjDataCallbacks", round);
}

void missile_Think(dcb* round, i32) {
    if (round) round->thinkTimer = OBJCLASS_PARKED;
}

// Only marks the rocket as launched; velocity is left alone, so a rocket flies without guidance.
i32 rokt_Move(dcb* round) {
    MissileRound* m = missile_Of(round);
    if (m && m->phase == 0) m->phase = 1;
    return 0;
}

void rokt_MoveFn(dcb* round) { rokt_Move(round); }

// Moves the point into the frame of m first, so the angles are errors from the current heading and
// zero means dead ahead along x. out[1] is not written.
i32 missile_TargetBearing(i32* out, const FixMatrix* m, const i32* p) {
    FixMatrix inv;
    fxmat_Invert(m, &inv);
    i32 local[3];
    fxmat_InverseTransformPoint(&inv, p, local);
    const i64 h = len3(local[0], local[1], 0), d = len3(local[0], local[1], local[2]);
    // Two full-range parts give a length up to about 3.04e9, beyond 32 bits. The stored lengths
    // saturate, while the pitch uses the unsaturated length; both its parts are shifted alike,
    // which keeps the angle.
    const i32 hs = sat(h), ds = sat(d);
    // Angles of the scaled-down vector: the angle function takes 32-bit parts.
    const u32 pitch = fx_AngleOfVector(static_cast<i32>(h >> 2), local[2] >> 2);
    const u32 yaw = fx_AngleOfVector(local[0], local[1]);
    out[0] = hs;
    out[2] = ds;
    out[3] = static_cast<i32>(yaw);
    out[4] = static_cast<i32>(pitch);
    return static_cast<i32>(yaw);
}

void missile_Bearing(const Placement* from, const i32* point, i32* out) {
    FixMatrix m;
    fxmat_FromPlacement(&m, from);
    i32 b[5] = {0, 0, 0, 0, 0};
    missile_TargetBearing(b, &m, point);
    out[0] = b[4], out[1] = b[3], out[2] = b[0], out[3] = b[2];
}

// Lead is target velocity times flight time in whole ticks. At 100 units and 10 units per tick, t
// is 10, so a target moving half a unit per tick is led by 5 units. A flight shorter than one tick
// gives no lead.
void missile_LeadOffset(i32* out, const i32* from, const i32* v, const i32* to, i32 ammo) {
    out[0] = out[1] = out[2] = 0;
    const i32 speed = missile_TickSpeed(ammo);
    if (speed <= 0) return;  // no speed: no lead
    const i64 t = len3(static_cast<i64>(to[0]) - from[0], static_cast<i64>(to[1]) - from[1], static_cast<i64>(to[2]) - from[2]) / speed;
    for (int i = 0; i < 3; ++i) out[i] = sat(v[i] * t);
}

// Turns by at most the ammunition's rate per call, the default standing in for rates that are not
// positive. With a limit of 1000, an error of -2500 turns -1000. The old velocity is discarded, so
// callers pass the speed they want kept.
void missile_Steer(dcb* round, const i32* bearing, i32 speed) {
    i32 pitchLimit = MISSILE_DEFAULT_TURN, yawLimit = MISSILE_DEFAULT_TURN;
    if (const AmmoDef* a = ammoOf(ammoIndexOf(round))) {
        if (a->turnRateMaxPit > 0) pitchLimit = a->turnRateMaxPit;
        if (a->turnRateMaxYaw > 0) yawLimit = a->turnRateMaxYaw;
    }
    auto limit = [](i32 e, i32 l) { return (e > l || e < -l) ? (e > 0 ? l : -l) : e; };
    const i32 pe = limit(bearing[0], pitchLimit), ye = limit(bearing[1], yawLimit);
    // Unsigned addition lets the angle wrap past a full turn without signed overflow.
    round->place.pitch += static_cast<u32>(pe);
    round->place.yaw += static_cast<u32>(ye);
    FixMatrix m;
    fxmat_Identity(&m);
    fxmat_RotateByAngles(&m, round->place.yaw, round->place.pitch, 0);
    const i32 v[3] = {speed, 0, 0};
    fxmat_TransformPoint2(&m, v, round->vel);
}

dcb* missile_AcquireTarget(dcb* round) {
    if (!round) return nullptr;
    const dcb* launcher = rounds_Shooter(round);
    const AmmoDef* a = ammoOf(ammoIndexOf(round));
    if (!a) return nullptr;
    // The projectile query looks from the round's placement, with the heat and radar
    // envelopes of the seeker, over soldiers and vehicles.
    SensorQuery q{};
    q.origin = &round->place;
    q.owner = round;
    q.flags = 107;
    q.mode = 4;
    // Detection ranges are stored in whole units; the query takes 16.16.
    q.heatRange = static_cast<i32>(a->heatDetRange) << 16;
    q.radarRange = static_cast<i32>(a->radarDetRange) << 16;
    q.heatAngle = static_cast<u32>(a->boresightMaxAng);
    q.radarAngle = static_cast<u32>(a->boresightMaxAng);
    // The query's owner is the round, but the side comes from whoever fired it.
    q.team = launcher ? launcher->team : 0;
    return collide_GatherNearSegment(&q, nullptr, 1);
}

void stng_Move(dcb* round) {
    MissileRound* m = missile_Of(round);
    if (!m || (m->guidance & MISSILE_FINISHED)) return;
    if (ageOf(round) < 2) {
        if (!(m->guidance & MISSILE_LAUNCH_TAKEN)) {
            m->guidance |= MISSILE_LAUNCH_TAKEN;
            dcb* t = nullptr;
            kstn_GetTargetPos(rounds_Shooter(round), 0, m->aim, &t);
            m->target = t;
            // A counter of 9 makes the authority search on its first pass after the launch ticks,
            // instead of waiting out the interval.
            if (!t)
                m->counter = 9;
            else
                m->guidance |= MISSILE_HAS_TARGET;
        }
        return;
    }
    // Only the authority drops dead targets and searches for new ones. Other machines steer at the
    // target they hold, which missile_UnpackObjData may replace, and fly straight on without one.
    if (kstn_IsAuthority()) {
        if (m->target && m->target->hp < 1) {
            m->target = nullptr;
            m->guidance &= ~MISSILE_HAS_TARGET;
            m->counter = 9;
            announce(round, 1);
        }
        if (!m->target) {
            // After a failed search the counter restarts at 0, so eight passes return here and the
            // ninth searches again.
            if (++m->counter < 9) return;
            m->counter = 0;
            m->target = missile_AcquireTarget(round);
            if (!m->target) return;
            m->guidance |= MISSILE_HAS_TARGET;
            announce(round, 2);
        }
    } else if (!m->target) {
        return;
    }
    // Refreshed on each pass so the round follows a moving target; it chases the present position,
    // without lead.
    dcb_GetTargetPoint(m->aim, m->target);
    i32 b[4];
    missile_Bearing(&round->place, m->aim, b);
    if (b[3] < 32768) {  // within half a unit
        m->guidance |= MISSILE_FINISHED;
        rounds_Flags(round) |= AMMO_DETONATE;
        return;
    }
    missile_Steer(round, b, missile_TickSpeed(ammoIndexOf(round)));
}

void hlfr_Move(dcb* round) {
    MissileRound* m = missile_Of(round);
    if (!m || (m->guidance & MISSILE_FINISHED)) return;
    dcb* launcher = rounds_Shooter(round);
    // The aim comes from the launcher's targeting throughout the flight, so a launcher that is
    // gone or is not a Kestrin ends steering.
    if (!launcher || launcher->move != kstn_Move) return;
    const i32 tick = missile_TickSpeed(ammoIndexOf(round));
    i32 b[4] = {0, 0, 0, 0};
    if (m->phase == 0) {
        if (m->counter < 6) {
            ++m->counter;
            const i32 zero[4] = {0, 0, 0, 0};
            // A zero bearing keeps the heading but realigns the velocity with the nose for the
            // first six calls. The minimum of 1 keeps the speed from being zero.
            missile_Steer(round, zero, std::max(1, fx_ApproxDist3(std::abs(round->vel[0]), std::abs(round->vel[1]), std::abs(round->vel[2]))));
            return;
        }
        if (!(m->guidance & MISSILE_LAUNCH_TAKEN)) {
            m->guidance |= MISSILE_LAUNCH_TAKEN;
            if (launcher->state && launcher->state->target) {
                m->target = launcher->state->target;
                dcb_GetTargetPoint(m->aim, m->target);
                m->guidance |= MISSILE_HAS_TARGET;
            } else {
                dcb* t = nullptr;
                kstn_GetTargetPos(launcher, 0, m->aim, &t);
                m->target = t;
            }
            missile_Bearing(&round->place, m->aim, b);
            if (b[2] == 0) {
                m->guidance |= MISSILE_FINISHED;  // nothing to fly to: guidance ends, no detonation
                return;
            }
            // Later phases measure progress against this distance. A shot at 200 units gets a
            // cruise of 300, so its ratio starts at 43690: already below 65536, which moves it on
            // to phase 2 within this same call.
            m->cruise = std::clamp(b[2], 300 * 65536, 1000 * 65536);
            // Copied before the announcement because kind 5 packs launchAim.
            memcpy(m->launchAim, m->aim, sizeof m->launchAim);
            announce(round, 5);
            m->phase = 1;
            m->guidance |= MISSILE_PHASE_CHANGED;
        }
    }
    auto ratioOf = [&](i32 h) { return static_cast<i32>((static_cast<i64>(h) << 16) / std::max(1, m->cruise)); };
    if (m->phase == 1 || m->phase == 2) {
        i32 a[3] = {m->launchAim[0], m->launchAim[1], 0};
        // The round's own height is part of the sum, so the aim point rises as the round climbs.
        a[2] = sat(static_cast<i64>(m->launchAim[2]) + round->place.z + ((static_cast<i64>(missile_PhaseTable[m->phase].loft) * m->cruise) >> 16));
        missile_Bearing(&round->place, a, b);
        // At most one step per call, and this call still steers by the bearing of the phase just
        // left.
        if (ratioOf(b[2]) < missile_PhaseTable[m->phase].threshold) ++m->phase, m->guidance |= MISSILE_PHASE_CHANGED;
    } else if (m->phase == 3) {
        i32 a[6];
        // From here the launcher's current aim replaces the stored launch aim, so the pilot can
        // move the impact point. The added height is about 0.15 of the cruise distance: 150 units
        // for a cruise of 1000.
        kstn_GetTargetPos(launcher, 0, a, nullptr);
        a[2] = sat(static_cast<i64>(a[2]) + ((9830LL * m->cruise) >> 16));
        missile_Bearing(&round->place, a, b);
        if (ratioOf(b[2]) < 16384 || round->place.z < a[2]) {
            m->phase = 4, m->guidance |= MISSILE_PHASE_CHANGED;
            m->terminal = 0x7FFFFFFF, m->counter = 0;
        }
    }
    // Testing the flag once merges a launch and an immediate step to phase 2 into one
    // announcement, carrying the newer phase.
    if (m->guidance & MISSILE_PHASE_CHANGED) {
        m->guidance &= ~MISSILE_PHASE_CHANGED;
        announce(round, 3);
    }
    // A round that has just entered phase 4 comes here in the same call, replacing the raised
    // bearing with a direct one.
    if (m->phase >= 4) {
        i32 a[6];
        kstn_GetTargetPos(launcher, 0, a, nullptr);
        missile_Bearing(&round->place, a, b);
        m->terminal = b[3];
    }
    // Guidance keeps the current speed within a quarter of top and top itself. A tick speed of
    // 655360 gives a range of 245760 to 983040.
    const i32 top = sat(static_cast<i64>(tick) * 3 / 2);
    const i32 s = std::clamp(fx_ApproxDist3(std::abs(round->vel[0]), std::abs(round->vel[1]), std::abs(round->vel[2])), top / 4, std::max(top / 4, top));
    missile_Steer(round, b, s);
    // Must follow missile_Steer, which overwrites the velocity and would discard the drop.
    round->vel[2] -= 167;
}

// The buffer needs room for 16 bytes, the size of kind 3. A target travels as its global index
// plus one, so index 7 is sent as 8 and 0 means no target.
i32 missile_PackObjData(dcb* round, u8* p, i32* length, i32 kind) {
    MissileRound* m = missile_Of(round);
    i32 n = 0;
    auto put = [&](i32 v) { memcpy(p + n, &v, 4), n += 4; };
    if (m && p) {
        if (kind == 2) put(m->target ? dcb_GlobalIndex(m->target) + 1 : 0);
        if (kind == 3) put(m->phase), put(m->aim[0]), put(m->aim[1]), put(m->aim[2]);
        if (kind == 4) put(m->aim[0]), put(m->aim[1]), put(m->aim[2]);
        if (kind == 5) put(m->launchAim[0]), put(m->launchAim[1]), put(m->launchAim[2]);
    }
    if (length) *length = n;
    return 0;
}

i32 missile_UnpackObjData(dcb* round, const u8* p, i32* length, i32 kind, i32 size) {
    MissileRound* m = missile_Of(round);
    i32 n = 0;
    auto get = [&]() {
        i32 v = 0;
        // A short packet yields zeros while n still advances: kind 3 with 8 bytes reads the phase
        // and aim[0], zeroes the other two and reports a length of 8.
        if (n + 4 <= size) memcpy(&v, p + n, 4);
        n += 4;
        return v;
    };
    if (m && p) {
        if (kind == 1) {
            m->target = nullptr, m->counter = 0;
        } else if (kind == 2) {
            const i32 t = get();
            dcb* d = t > 0 ? dcb_FromGlobalIndex(t - 1) : nullptr;  // checked: a bad number names no target
            m->target = d && d->typeIndex ? d : nullptr;
            if (m->target) m->guidance |= MISSILE_HAS_TARGET;
        } else if (kind == 3) {
            const i32 phase = get();
            // A phase outside 0 to 4 keeps the current one, since the phase indexes
            // missile_PhaseTable.
            m->phase = static_cast<u16>(phase >= 0 && phase <= 4 ? phase : m->phase);
            for (int i = 0; i < 3; ++i) m->aim[i] = get();
        } else if (kind == 4) {
            for (int i = 0; i < 3; ++i) m->aim[i] = get();
        } else if (kind == 5) {
            for (int i = 0; i < 3; ++i) m->launchAim[i] = get();
        }
    }
    if (length) *length = std::min(n, std::max(size, 0));
    return 0;
}
