// Computer helicopters.
#include "units/chel.h"

#include "core/fx.h"
#include "core/fxmat.h"
#include "render/scenewash.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"
#include "units/cveh.h"

namespace {

i32 sinOf(u32 a) {
    i32 s, c;
    fx_SinCos(a, &s, &c);
    return s;
}

i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

i32 decay(i32 v) { return ai_Sub(v, ai_Add(v, 16) >> 5); }

}  // namespace

void CHel_Init(dcb* o) { veh_InitCommon(o, true); }
void CHel_Think(dcb* o, i32 event) { ai_Think(o, event, AIS_HELO_EVADE, AIS_HELO_PRETTY); }

void CHel_Move(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    if (b->state == AIS_HELO_DEAD) {
        const i32 h = ai_HoverHeight(o, 0);
        if (h > o->place.z) o->place.z = h;
        return;
    }
    ai_StepRamps(o);
    if (b->state == AIS_HELO_PRETTY) return;
    const u32 tick = gameloop_GameTick;
    veh_Rotor(o) = static_cast<i32>(static_cast<u32>(veh_Rotor(o)) + 0x8000000u);
    // Heading.
    const i32 yaw = ai_Clamp(static_cast<i32>(b->desiredHeading - o->place.yaw + 4) >> 3, ai_TurnRate(b));
    o->place.yaw += static_cast<u32>(yaw);
    // Pitch into the speed, lift towards the height.
    i32 pitch = ai_Sub(static_cast<i32>(o->place.pitch), static_cast<i32>(static_cast<u32>(b->desiredSpeed) << 8));
    o->vel[2] = ai_Add(o->vel[2], ai_Add(ai_Sub(b->desiredZ, o->place.z), 64) >> 7);
    i32 s, c;
    fx_SinCos(o->place.yaw - fx_AngleOfVector(o->vel[0], o->vel[1]), &s, &c);
    i32 h = ai_HorizontalSpeed(o);
    if (h > 65536) h = 65536;
    i32 roll = ai_Neg(static_cast<i32>(static_cast<u32>(mul22(s, h)) << 14));
    const i32 f = mul22(c, h);
    if (f > b->desiredSpeed) pitch = ai_Add(pitch, static_cast<i32>(static_cast<u32>(ai_Sub(f, b->desiredSpeed)) << 8));
    i32 lift = mul22(sinOf(static_cast<u32>(pitch)), f);
    if (lift < 0) lift /= 8;
    o->vel[2] = ai_Add(o->vel[2], lift >> 2);
    const i32 a = -((static_cast<i64>(sinOf(static_cast<u32>(pitch))) * 2505) >> 22);
    const i32 side = static_cast<i32>((static_cast<i64>(sinOf(static_cast<u32>(roll))) * 1670) >> 22);
    fx_SinCos(o->place.yaw, &s, &c);
    o->vel[0] = ai_Add(o->vel[0], ai_Add(mul22(c, a), mul22(s, side)));
    o->vel[1] = ai_Add(o->vel[1], ai_Sub(mul22(s, a), mul22(c, side)));
    pitch = decay(pitch);
    roll = decay(roll);
    o->place.pitch = static_cast<u32>(pitch);
    o->place.roll = static_cast<u32>(roll);
    o->vel[0] = static_cast<i32>((static_cast<i64>(o->vel[0]) * 254 + 128) >> 8);
    o->vel[1] = static_cast<i32>((static_cast<i64>(o->vel[1]) * 254 + 128) >> 8);
    o->vel[2] = ai_Clamp(static_cast<i32>((static_cast<i64>(o->vel[2]) * 240 + 128) >> 8), b->climbRate);
    if (!(o->flags & DCB_DESTROYED) && (o->flags & VEH_HIGH) && (tick & 1)) veh_PushApart(o, 17 * FX_ONE, 5, false, 0);
    o->place.x = ai_Add(o->place.x, o->vel[0]);
    o->place.y = ai_Add(o->place.y, o->vel[1]);
    o->place.z = ai_Add(o->place.z, o->vel[2]);
    if ((tick + 1) % 8 == 0) {
        const i32 g = ai_ProbeHeight(o, 0, 0, FX_ONE);
        if (static_cast<i64>(o->place.z) - 5 * FX_ONE >= g) o->flags |= VEH_HIGH;
        else o->flags &= ~VEH_HIGH;
        if (o->place.z <= g) {
            o->place.z = g;
            if (o->vel[2] < 0) o->vel[2] = 0;
        }
    }
    veh_StepTurret(o);
    veh_EngineLoop(o, 0);
    veh_EngineLoop(o, 1);
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    }
    AiStepRecord* st = b->steps;
    if (st->wash == 0) st->wash = static_cast<u16>(scene_AddWashVolume(o, 12 * FX_ONE, 15 * FX_ONE, FX_ONE));
    if (st->wash) scene_UpdateWashVolume(st->wash, o, o->matrix.m, 30 * FX_ONE, FX_ONE);
}
