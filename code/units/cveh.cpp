// The ground vehicle's draw function.
#include "render/objtype.h"
#include "render/r3dstate.h"
#include "units/vehicle.h"
#include "units/cveh.h"

#include "render/animchan.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "units/chel.h"
#include "world/dcb.h"

namespace {

// Names without a channel are ignored, as are indexes outside 1..ANIMCHAN_COUNT - 1.
void setChannel(const char* name, i32 value) {
    const i32 c = animchan_FindByName(name);
    if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
}

}  // namespace

i32 cveh_Draw(RModel* level, u32, dcb* o, i32) {
    if (!o || !level) return 0;
    // The wheels turn with the vehicle's wheel phase and steer with its steering word.
    setChannel("VEHICLE_WHEELS", static_cast<i32>(static_cast<u32>(veh_WheelPhase(o)) >> 16));
    const u32 steer = static_cast<u32>(veh_Steering(o)) >> 16;
    setChannel("VEHICLE_STEERING", static_cast<i32>(steer < 0x10000u ? steer : 0x10000u));
    chel_SelectFrame(level);
    // Part pivots come from the wreck model when there is one. The level drawn remains the one
    // passed in.
    if (!chel_FillNodes(level, o, o->huskModel ? o->huskModel : o->model, o->brokenParts)) return 0;
    vehicle_DrawLevel(level);
    r3d.modelVar[1] = 0;
    return 0;
}

// --- the computer ground vehicles and trains ---

#include "units/cveh.h"

#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "render/model.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"

namespace {

// Negates as unsigned, so the lowest i32 causes no overflow; it comes back unchanged.
i32 absOf(i32 v) { return v < 0 ? static_cast<i32>(0u - static_cast<u32>(v)) : v; }

i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

}  // namespace

dcb* veh_LocalPlayer() { return gameloop_LocalPlayer; }

// Attaches the AI block and fills it from profile, model and mission record. When no block can be
// attached, the object keeps none and the move functions return at once for it.
void veh_InitCommon(dcb* o, bool aircraft) {
    if (!o || !o->state) return;
    char name[AIP_NAME_CHARS];
    // The profile name is cut to 15 characters before the extension is added.
    if (o->state->aiProfile[0])
        snprintf(name, sizeof name, "%.15s.aip", o->state->aiProfile);
    else
        snprintf(name, sizeof name, "XYZ.txt");
    AiBlock* b = ai_AttachBlock(o, name);
    if (!b) return;
    const AiProfile* p = b->profile;
    // Boats skip both clearances, which keep the values the block was attached with.
    if (aircraft || p->subtype != AIP_SUB_BOAT) {
        const CModel* cm = o->model ? o->model->cmodel : nullptr;
        b->clearance = cm && cm->partCount > 0 ? absOf(cm->box[4]) : 0;
        const ModelHeader* w = o->huskVariantModel ? o->huskVariantModel : o->huskModel;
        const CModel* wc = w ? w->cmodel : nullptr;
        if (wc && wc->partCount > 0 && wc->parts) b->wreckClearance = absOf(wc->parts[0].box[4]);
    }
    // A path named by the mission record counts as the goal as well: the record's path
    // word is all the mission loader gives.
    if ((o->state->goalType != 0 || o->state->path != 0) && o->state->path < 128) {
        b->goalType = 1;
        b->path = o->state->path;
        b->waypoint = o->state->waypoint;
    }
    b->primaryRounds = p->primary.weapon ? p->primary.rounds : 0;
    b->secondaryRounds = p->secondary.weapon ? p->secondary.rounds : 0;
    b->combatSpeed = aircraft ? p->helo.combatSpeed : p->ground.combatSpeed;
    b->patrolSpeed = aircraft ? p->helo.patrolSpeed : p->ground.patrolSpeed;
    const i32 turret = AIP_WEAPON_TURRET | AIP_WEAPON_SLOW;
    // The primary weapon's facing wins when both are turrets. Setting both aims alike leaves
    // veh_StepTurret nothing to turn at the start.
    if (p->primary.flags & turret) b->aim[3] = b->latestAim[3] = p->primary.facing;
    else if (p->secondary.flags & turret) b->aim[3] = b->latestAim[3] = p->secondary.facing;
    b->thinkPeriod = 16;
    // Successive objects start their timers at 0, 1, and so on to 15, then 0 again, which spreads
    // the thinking over the 16-tick period.
    o->thinkTimer = ai_ThinkStagger;
    ai_ThinkStagger = (ai_ThinkStagger + 1) & 15;
    // The state's enter function comes last because it may use the goal, speeds and rounds set
    // above.
    if (b->state >= 0 && b->state < AIS_COUNT && ai_StateTable[b->state].enter) ai_StateTable[b->state].enter(o);
}

// Turns the gun yaw towards latestAim by at most 0x2108421 a call, about 2.9 degrees. The object
// must have an AI block.
void veh_StepTurret(dcb* o) {
    AiBlock* b = o->ai;
    const i32 diff = static_cast<i32>(static_cast<u32>(b->latestAim[3]) - static_cast<u32>(b->aim[3]));
    const u32 gap = diff < 0 ? 0u - static_cast<u32>(diff) : static_cast<u32>(diff);
    // Within one step the whole array is copied, so the other aim words, pitch among them, change
    // only when the yaw arrives. A quarter turn takes 31 steps, with the copy on the 32nd call.
    if (gap < 0x2108421u) {
        memcpy(b->aim, b->latestAim, sizeof b->aim);
    } else {
        b->aim[3] = static_cast<i32>(static_cast<u32>(b->aim[3]) + (diff < 0 ? 0u - 0x2108421u : 0x2108421u));
    }
}

void veh_EngineLoop(dcb* o, i32 slot) {
    // A loop entry of 0 means no sound for that slot.
    if (!o->def || slot < 0 || slot > 6 || !o->def->soundLoops[slot]) return;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    sound_SetObjectLoop(o, static_cast<int>(o->def->soundLoops[slot]), at, slot, 0, 0x10000, 0xFFFF);
}

// Adds velocity to o alone, away from each near unit; the other unit is not touched.
void veh_PushApart(dcb* o, i32 limit, i32 shift, bool fromPlayer, i32 playerShift) {
    auto push = [&](const dcb* v, i32 sh) {
        const i32 dx = ai_Sub(o->place.x, v->place.x), dy = ai_Sub(o->place.y, v->place.y), dz = ai_Sub(o->place.z, v->place.z);
        // Height counts in this box test but not in the distance below, which is horizontal.
        if (absOf(dx) > limit || absOf(dy) > limit || absOf(dz) > limit) return;
        const i32 d = fx_ApproxDist3(absOf(dx), absOf(dy), 0);
        if (d > limit) return;
        // The push grows as the gap closes: with a limit of 17 units, a unit 5 away and a shift of
        // 5, it is 12 / 32 = 0.375 units a tick.
        const i32 amount = (limit - d) >> sh;
        i32 s, c;
        fx_SinCosNearest(fx_AngleOfVector(dx, dy), &s, &c);
        o->vel[0] = ai_Add(o->vel[0], mul22(c, amount));
        o->vel[1] = ai_Add(o->vel[1], mul22(s, amount));
    };
    const u32 n = dcb_ItemCount < DCB_ITEMS ? dcb_ItemCount : DCB_ITEMS;
    for (u32 i = 0; i < n; ++i) {
        const dcb* v = &dcb_Items[i];
        // Empty slots, wrecks and items without an AI block do not push.
        if (!v->typeIndex || v == o || (v->flags & DCB_DESTROYED) || !v->ai) continue;
        push(v, shift);
    }
    const dcb* pl = veh_LocalPlayer();
    if (fromPlayer && pl && pl != o) push(pl, playerShift);
}

void cveh_Init(dcb* o) { veh_InitCommon(o, false); }
void cveh_Think(dcb* o, i32 event) { ai_Think(o, event, AIS_GROUND_EVADE, AIS_GROUND_PRETTY); }
// Trains run entirely on the ground vehicle's functions.
void ctrn_Init(dcb* o) { cveh_Init(o); }
void ctrn_Think(dcb* o, i32 event) { cveh_Think(o, event); }
void ctrn_Move(dcb* o) { cveh_Move(o); }

void cveh_Move(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b || b->state == AIS_GROUND_DEAD) return;
    ai_StepRamps(o);
    if (b->state == AIS_GROUND_PRETTY) return;
    const u32 tick = gameloop_GameTick;
    // Steering and speed.
    i32 yawRate = 0;
    // A vehicle told to stand still does not turn on the spot.
    if (b->desiredSpeed != 0)
        yawRate = ai_Clamp(static_cast<i32>(b->desiredHeading - o->place.yaw + 32) >> 6, ai_TurnRate(b));
    veh_YawRate(o) = yawRate;
    o->place.yaw += static_cast<u32>(yawRate);
    veh_RollRate(o) = ai_Add(veh_RollRate(o), yawRate >> 1);
    i32 change = ai_Add(ai_Sub(b->desiredSpeed, veh_Speed(o)), 32) >> 6;
    // Acceleration is capped but braking is not: from 0 to 65536 the change is 1024 cut to 128,
    // while from 65536 to 0 it is -1024.
    if (change > 128) change = 128;
    veh_SpeedChange(o) = change;
    veh_Speed(o) = ai_Add(veh_Speed(o), change);
    // Stops endless creeping. It also means that a forward desired speed below 4064 never starts a
    // resting vehicle, since its first change is under 64.
    if (absOf(veh_Speed(o)) < 64) veh_Speed(o) = 0;
    i32 fwd[3];
    // This is the matrix built at the end of the previous move, so the direction of travel follows
    // the new yaw one move later. On a slope its x and y parts shrink, and with them the ground
    // speed.
    fxmat_GetXAxis(&o->matrix, fwd);
    o->vel[0] = static_cast<i32>((static_cast<i64>(fwd[0]) * veh_Speed(o)) >> 16);
    o->vel[1] = static_cast<i32>((static_cast<i64>(fwd[1]) * veh_Speed(o)) >> 16);
    o->place.x = ai_Add(o->place.x, o->vel[0]);
    o->place.y = ai_Add(o->place.y, o->vel[1]);
    // A speed of 65536 adds 2^29, an eighth of a turn. The unsigned sum may wrap, and reversing
    // turns the wheels back.
    veh_WheelPhase(o) = static_cast<i32>(static_cast<u32>(veh_WheelPhase(o)) + (static_cast<u32>(veh_Speed(o)) << 13));
    veh_Steering(o) = static_cast<i32>(static_cast<u32>(yawRate) * static_cast<u32>(-12));
    // The ground under four corners, every fourth tick.
    if (tick % 4 == 0) {
        i32 s, c;
        fx_SinCosNearest(o->place.yaw, &s, &c);
        // Corners 2.75 units ahead or behind and 0.6875 to the side: 0 front left, 1 rear left, 2
        // front right, 3 rear right.
        static const i32 kx[4] = {0x2C000, -0x2C000, 0x2C000, -0x2C000};
        static const i32 ky[4] = {0xB000, 0xB000, -0xB000, -0xB000};
        i32 h[4];
        for (i32 k = 0; k < 4; ++k) {
            const i32 dx = mul22(c, kx[k]) - mul22(s, ky[k]), dy = mul22(s, kx[k]) + mul22(c, ky[k]);
            h[k] = ai_ProbeHeight(o, dx, dy, FX_ONE);
        }
        // The lowest corner is left out, so one wheel over a hole does not tip the vehicle.
        // Heights 100, 40, 90, 80 drop corner 1: pitch uses 90 - 80, roll 100 - 90, and the ground
        // is 270 / 3 = 90.
        i32 low = 0;
        for (i32 k = 1; k < 4; ++k)
            if (h[k] < h[low]) low = k;
        const bool right = low == 2 || low == 3, front = low == 0 || low == 2;
        // The limit shifted by 11 is 0x28000000, the same bound the pitch is clamped to below; the
        // roll's 0x14000 shifted by 13 gives it too. The clamp also keeps the shift inside 32
        // bits.
        const i32 pd = ai_Clamp(right ? h[0] - h[1] : h[2] - h[3], 0x50000);
        // A quarter of the error goes into the rate, not the angle, so the body swings towards the
        // slope and the damping below settles it.
        veh_PitchRate(o) = ai_Add(veh_PitchRate(o), ai_Add(ai_Sub(pd << 11, static_cast<i32>(o->place.pitch)), 4) >> 2);
        const i32 rd = ai_Clamp(front ? h[1] - h[3] : h[0] - h[2], 0x14000);
        veh_RollRate(o) = ai_Add(veh_RollRate(o), ai_Add(ai_Sub(rd << 13, static_cast<i32>(o->place.roll)), 4) >> 2);
        const i64 sum = static_cast<i64>(h[0]) + h[1] + h[2] + h[3] - h[low];
        const i32 ground = static_cast<i32>(sum / 3);
        o->vel[2] = ai_Add(o->vel[2], ai_Add(ai_Sub(ground, o->place.z), 2) >> 2);
        if (o->vel[2] < -2672) o->vel[2] = -2672;
        if (o->place.z < ground && o->vel[2] < -7014) {
            o->place.z = ground;
            ai_PostToSelf(o, AIMSG_DEAD, 0);
        }
        i32 cs, cn;
        // The second output is the cosine. Turning and slopes cost speed: a yaw rate of 3.75
        // degrees, times 16, is 60 degrees and halves it.
        fx_SinCos(static_cast<u32>(yawRate) << 4, &cs, &cn);
        veh_Speed(o) = mul22(veh_Speed(o), cn);
        fx_SinCos(o->place.pitch, &cs, &cn);
        veh_Speed(o) = mul22(veh_Speed(o), cn);
    }
    o->place.z = ai_Add(o->place.z, o->vel[2]);
    i32 pitch = static_cast<i32>(o->place.pitch + static_cast<u32>(veh_PitchRate(o)));
    i32 roll = static_cast<i32>(o->place.roll + static_cast<u32>(veh_RollRate(o)));
    o->place.pitch = static_cast<u32>(ai_Clamp(pitch, 0x28000000));
    o->place.roll = static_cast<u32>(ai_Clamp(roll, 0x28000000));
    o->vel[2] = static_cast<i32>((static_cast<i64>(o->vel[2]) * 249 + 128) >> 8);
    // Shifting before multiplying avoids overflow: 65536 becomes 62464. A positive rate below 256
    // drops to 0.
    veh_PitchRate(o) = (veh_PitchRate(o) >> 8) * 244;
    veh_RollRate(o) = (veh_RollRate(o) >> 8) * 244;
    // Separation: the position moves, not the velocity.
    if (!(o->flags & DCB_DESTROYED) && tick % 4 == 2) {
        const i32 limit = 8 * FX_ONE;
        const u32 n = dcb_ItemCount < DCB_ITEMS ? dcb_ItemCount : DCB_ITEMS;
        for (u32 i = 0; i < n; ++i) {
            const dcb* v = &dcb_Items[i];
            if (!v->typeIndex || v == o || (v->flags & DCB_DESTROYED) || v == veh_LocalPlayer()) continue;
            const i32 dx = ai_Sub(o->place.x, v->place.x), dy = ai_Sub(o->place.y, v->place.y), dz = ai_Sub(o->place.z, v->place.z);
            if (absOf(dx) > limit || absOf(dy) > limit || absOf(dz) > limit) continue;
            const i32 d = fx_ApproxDist3(absOf(dx), absOf(dy), 0);
            if (d > limit) continue;
            i32 s, c;
            fx_SinCosNearest(fx_AngleOfVector(dx, dy), &s, &c);
            // A 16th of the missing distance is made up each time: 4 units apart moves the vehicle
            // a quarter unit.
            const i32 amount = (limit - d) >> 4;
            o->place.x = ai_Add(o->place.x, mul22(c, amount));
            o->place.y = ai_Add(o->place.y, mul22(s, amount));
        }
    }
    // Riding a platform.
    if (dcb* pf = o->support) {
        // The platform's height change is not added here; the ground probes supply the height.
        o->place.x = ai_Add(o->place.x, pf->vel[0]);
        o->place.y = ai_Add(o->place.y, pf->vel[1]);
        const i32 turn = veh_YawRate(pf);
        if (turn) {
            i32 s, c;
            fx_SinCos(static_cast<u32>(turn), &s, &c);
            // The offset from the platform's centre is rotated by its turn: (10, 0) with a quarter
            // turn becomes (0, 10). The vehicle's yaw turns along, so it keeps its place and
            // facing on the platform.
            const i32 rx = ai_Sub(o->place.x, pf->place.x), ry = ai_Sub(o->place.y, pf->place.y);
            o->place.x = ai_Sub(ai_Add(pf->place.x, mul22(c, rx)), mul22(s, ry));
            o->place.y = ai_Add(ai_Add(pf->place.y, mul22(s, rx)), mul22(c, ry));
            o->place.yaw += static_cast<u32>(turn);
        }
    }
    veh_StepTurret(o);
    if (!(o->flags & DCB_DESTROYED)) veh_EngineLoop(o, 0);
    // The next move reads its direction from this matrix, so it has to be built after the last
    // change of yaw.
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    }
}
