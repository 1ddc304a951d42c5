// Computer boats.
#include "units/cbot.h"

#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/ai.h"
#include "units/aip.h"
#include "units/cveh.h"

namespace {

i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

// One tick's drag, v * 252 / 256 rounded to nearest. boatMove adds 1/64 of the desired velocity
// before it, so for a desired 65536 the speed settles at 64512: (64512 + 1024) * 252 / 256 =
// 64512.
i32 round252(i32 v) { return static_cast<i32>((static_cast<i64>(v) * 252 + 128) >> 8); }

// Angles take 2^32 as a full turn, so a pitchAmp of 16777216 rocks the boat by about 1.4 degrees
// either way.
struct BoatClass {
    i32 yawAdd, yawShift;  // yaw response (d + add) >> shift
    i32 rollShift;         // lean into turns, -1 none
    i32 pitchShift;        // pitch from the forward speed, -1 none (held at 0)
    i32 phaseShift, phaseTicks;
    f64 phaseScale;
    f64 pitchAmp, rollAmp;  // 0: none
};

const BoatClass kCbot = {8, 4, 9, 11, 12, 4, 0.00390625, 16777216.0, 2293760.0};
const BoatClass kCbbt = {32, 6, 8, 8, 16, 1, 0.004761905, 3276800.0, 393216.0};
const BoatClass kCjbt = {32, 7, -1, -1, 16, 1, 0.004761905, 0.0, 0.0};

// An AIP_SUB_BOAT object keeps being moved when dead, on a desired speed of 0. Other subtypes
// return at once when dead, and in the pretty state as soon as their ramps have stepped.
void boatMove(dcb* o, const BoatClass& k) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    const bool boat = b->profile->subtype == AIP_SUB_BOAT;
    const bool dead = b->state == AIS_GROUND_DEAD, pretty = b->state == AIS_GROUND_PRETTY;
    if (boat) {
        // A boat drifts to a stop.
        if (dead || pretty) b->desiredSpeed = 0;
        ai_StepRamps(o);
    } else {
        if (dead) return;
        ai_StepRamps(o);
        if (pretty) return;
    }
    const u32 tick = gameloop_GameTick;
    // The u32 difference read as signed gives the shorter turn: from 0xFFFFFFF0 to 0x10 it is 32,
    // which kCbot makes (32 + 8) >> 4 = 2 for this tick, before the cap from ai_TurnRate.
    const i32 yawRate = ai_Clamp(static_cast<i32>(b->desiredHeading - o->place.yaw + static_cast<u32>(k.yawAdd)) >> k.yawShift,
                                ai_TurnRate(b));
    veh_YawRate(o) = yawRate;
    veh_PitchRate(o) = veh_RollRate(o) = 0;
    i32 axis[3];
    fxmat_GetXAxis(&o->matrix, axis);
    const i32 ax = static_cast<i32>((static_cast<i64>(axis[0]) * b->desiredSpeed) >> 16);
    const i32 ay = static_cast<i32>((static_cast<i64>(axis[1]) * b->desiredSpeed) >> 16);
    o->vel[0] = round252(ai_Add(o->vel[0], ai_Add(ax, 32) >> 6));
    o->vel[1] = round252(ai_Add(o->vel[1], ai_Add(ay, 32) >> 6));
    i32 s, c;
    // s and c belong to the angle between bow and travel: s * h is the sideways slip that leans
    // the boat, c * h the speed along the bow.
    fx_SinCos(o->place.yaw - fx_AngleOfVector(o->vel[0], o->vel[1]), &s, &c);
    i32 h = ai_HorizontalSpeed(o);
    if (h > 65536) h = 65536;
    i32 roll = static_cast<i32>(o->place.roll);
    // A full sideways slip at speed 1.0 with a shift of 9 changes the roll by 2^25, about 2.8
    // degrees, in one tick. Roll carries over from the last tick, so the 1/32 taken off below is
    // what keeps the lean from piling up.
    if (k.rollShift >= 0) roll = ai_Sub(roll, static_cast<i32>(static_cast<u32>(mul22(s, h)) << k.rollShift));
    if ((tick & 1) == 0 && o->model) {
        if (b->desiredSpeed > 4096) boat_EmitAtPoints(o, o->model, "FX00", "Effect_sboatwakef");
        if (h > 2048) {
            boat_EmitAtPoints(o, o->model, "FX01", "Effect_sboatwakeb");
            boat_EmitAtPoints(o, o->model, "FX02", "Effect_sboatwakew");
            boat_EmitAtPoints(o, o->model, "FX03", "Effect_WaterSplash");
        }
    }
    const i32 forward = mul22(c, h);
    i32 pitch = k.pitchShift >= 0 ? static_cast<i32>(static_cast<u32>(forward) << k.pitchShift) : 0;
    // Running faster than desired costs a second drag in the same tick.
    if (forward > b->desiredSpeed) o->vel[0] = round252(o->vel[0]), o->vel[1] = round252(o->vel[1]);
    roll = ai_Sub(roll, ai_Add(roll, 16) >> 5);
    i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    const i32 w = env_WaterLevel;
    if (g <= w) {
        const i32 phase = static_cast<i32>((static_cast<u32>(ai_Add(o->place.x, o->place.y) >> k.phaseShift)) +
                                           static_cast<u32>(k.phaseTicks) * tick);
        const f64 q = static_cast<f64>(phase) * k.phaseScale;
        if (k.pitchAmp != 0.0) pitch = ai_Add(pitch, aip_Trunc(fx_CosD(q * 1.6) * k.pitchAmp));
        if (k.rollAmp != 0.0) roll = ai_Add(roll, aip_Trunc(fx_SinD(q * 2.4) * k.rollAmp));
        // The hull rides around 1024 below the water level and bobs by 1224, so from w - 2248 to w
        // + 200.
        g = ai_Sub(ai_Sub(w, 1024), aip_Trunc(fx_SinD(q * 3.1) * -1224.0));
    }
    // Must precede the new z: vel[2] is the height change of this tick.
    o->vel[2] = ai_Sub(g, o->place.z);
    o->place.z = g;
    o->place.roll = static_cast<u32>(ai_Add(roll, veh_RollRate(o)));
    o->place.pitch = static_cast<u32>(ai_Add(pitch, veh_PitchRate(o)));
    o->place.yaw += static_cast<u32>(yawRate);
    o->place.x = ai_Add(o->place.x, o->vel[0]);
    o->place.y = ai_Add(o->place.y, o->vel[1]);
    veh_StepTurret(o);
    if (!(o->flags & DCB_DESTROYED)) veh_EngineLoop(o, 0);
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    }
}

}  // namespace

void cbot_Init(dcb* o) { cveh_Init(o); }
void cbot_Think(dcb* o, i32 event) { cveh_Think(o, event); }
void cbot_Move(dcb* o) { boatMove(o, kCbot); }
void cbbt_Move(dcb* o) { boatMove(o, kCbbt); }
void cjbt_Move(dcb* o) { boatMove(o, kCjbt); }

// Builds its own matrix from place, so it does not rely on o->matrix, which boatMove leaves alone
// under DCB_MATRIX_FIXED. When several points share the name, each throws the effect.
void boat_EmitAtPoints(dcb* o, ModelHeader* m, const char* name, const char* effect) {
    if (!o || !m || !m->points || !name || !effect) return;
    FixMatrix mat;
    const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
    fxmat_FromPlacementScaled(&mat, &o->place, scale);
    for (i32 i = 0; i < m->pointCount; ++i) {
        const ModelPoint& p = m->points[i];
        if (!util_EqualNoCase(p.name, name)) continue;
        const i32 local[3] = {p.x, p.y, p.z};
        i32 at[3];
        fxmat_TransformPoint(&mat, local, at);
        ptl_SpawnEffectByName(o, nullptr, at[0], at[1], at[2], effect);
    }
}
