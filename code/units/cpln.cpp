// Computer planes.
#include "units/cpln.h"

#include "core/fx.h"
#include "core/fxmat.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"
#include "units/chel.h"
#include "units/cveh.h"

namespace {

i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

// On the scale of PLANE_PITCH this is a twelfth of a degree per move.
constexpr u32 PLANE_PITCH_RATE = 994205;
constexpr u32 PLANE_PITCH = 298261600;  // 25 degrees

}  // namespace

// Planes share the helicopter's setup, so their speeds come from the helo part of the profile and
// their states are the AIS_HELO ones.
void cpln_Init(dcb* o) { CHel_Init(o); }
void cpln_Think(dcb* o, i32 event) { CHel_Think(o, event); }

void cpln_Move(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b || b->state == AIS_HELO_DEAD) return;
    ai_StepRamps(o);
    if (b->state == AIS_HELO_PRETTY) return;
    const u32 tick = gameloop_GameTick;
    veh_Rotor(o) = static_cast<i32>(static_cast<u32>(veh_Rotor(o)) + 0x8000000u);
    const i32 yaw = ai_Clamp(static_cast<i32>(b->desiredHeading - o->place.yaw + 4) >> 3, ai_TurnRate(b));
    o->place.yaw += static_cast<u32>(yaw);
    o->vel[2] = ai_Add(o->vel[2], ai_Add(ai_Sub(b->desiredZ, o->place.z), 64) >> 7);
    // Compared unsigned: a nose-down rate is held at the climbing limit too.
    u32 rate = static_cast<u32>(ai_Neg(o->vel[2])) << 5;
    // A sink of 1000 gives 32000; from a sink of 31069 up the limit holds.
    if (rate > PLANE_PITCH_RATE) rate = PLANE_PITCH_RATE;
    veh_PitchRate(o) = static_cast<i32>(rate);
    u32 pitch = o->place.pitch + rate;
    // Also unsigned, so the pitch ends up in 0..PLANE_PITCH. At the full rate it settles near 31 *
    // 994205, about 2.6 degrees, because the decay below takes a 32nd each move.
    if (pitch > PLANE_PITCH) pitch = PLANE_PITCH;
    i32 s, c;
    fx_SinCos(o->place.yaw - fx_AngleOfVector(o->vel[0], o->vel[1]), &s, &c);
    i32 h = ai_HorizontalSpeed(o);
    if (h > 65536) h = 65536;
    // One bit less than the helicopter's shift: a full sideslip at 65536 rolls the plane an eighth
    // of a turn.
    i32 roll = ai_Neg(static_cast<i32>(static_cast<u32>(mul22(h, s)) << 13));
    // Thrust follows the heading and is matched to the drag below: a desired 65536 adds 512 a
    // move, and the 254/256 drag levels that off near 127 * 512 = 65024.
    const i32 t = b->desiredSpeed >> 7;
    fx_SinCos(o->place.yaw, &s, &c);
    o->vel[0] = ai_Add(o->vel[0], mul22(t, c));
    pitch = static_cast<u32>(ai_Sub(static_cast<i32>(pitch), ai_Add(static_cast<i32>(pitch), 16) >> 5));
    roll = ai_Sub(roll, ai_Add(roll, 16) >> 5);
    o->place.pitch = pitch;
    o->place.roll = static_cast<u32>(roll);
    o->vel[0] = static_cast<i32>((static_cast<i64>(o->vel[0]) * 254 + 128) >> 8);
    o->vel[1] = static_cast<i32>((static_cast<i64>(ai_Add(o->vel[1], mul22(t, s))) * 254 + 128) >> 8);
    o->vel[2] = ai_Clamp(static_cast<i32>((static_cast<i64>(o->vel[2]) * 240 + 128) >> 8), b->climbRate);
    // The last two arguments let the local player push the plane too, at half the strength of
    // other units. It must precede the position step, since it alters the velocity.
    if (!(o->flags & DCB_DESTROYED) && (o->flags & VEH_HIGH) && (tick & 1)) veh_PushApart(o, 17 * FX_ONE, 4, true, 5);
    o->place.x = ai_Add(o->place.x, o->vel[0]);
    o->place.y = ai_Add(o->place.y, o->vel[1]);
    o->place.z = ai_Add(o->place.z, o->vel[2]);
    if ((tick + 1) % 8 == 0) {
        const i32 g = ai_ProbeHeight(o, 0, 0, FX_ONE);
        if (static_cast<i64>(o->place.z) - 5 * FX_ONE >= g) o->flags |= VEH_HIGH;
        else o->flags &= ~VEH_HIGH;
        // Touching the ground is a landing in AIS_HELO_LAND; in the other states that get here the
        // plane posts its own death. The probe runs every eighth tick, so contact can be noticed
        // up to seven ticks late.
        if (g > o->place.z) {
            o->place.z = g;
            if (b->state == AIS_HELO_LAND) {
                if (o->vel[2] < 0) o->vel[2] = 0;
            } else {
                ai_PostToSelf(o, AIMSG_DEAD, 0);
            }
        }
    }
    veh_StepTurret(o);
    if (!(o->flags & DCB_DESTROYED)) veh_EngineLoop(o, 0);
    // Built last, so that the matrix agrees with the position and angles just set.
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    }
}
