// The computer helicopter's draw function and the shared part-hiding model draw.
#include "render/objtype.h"
#include "render/r3dstate.h"
#include "units/vehicle.h"
#include "units/chel.h"

#include <cstring>

#include "core/fmat.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"
#include "units/kstn.h"
#include "world/dcb.h"

namespace {

// An unknown name does nothing: index 0 and indexes from ANIMCHAN_COUNT up are both refused, so
// the write stays inside animchan_Values.
void setChannel(const char* name, i32 value) {
    const i32 c = animchan_FindByName(name);
    if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
}

// The object's own scale wins over its definition's. 0 means neither gives one, and chel_FillNodes
// then builds the unscaled matrix.
i32 scaleOf(const dcb* o) { return o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : 0; }

}  // namespace

void chel_SelectFrame(const RModel* level) {
    // With a framePeriod of 4 and 3 frames, tick 10 gives 10 / 4 = 2, frame 2, and tick 12 wraps
    // to frame 0. The tests for zero guard the division and the remainder; a level that fails them
    // leaves the variable as it was.
    if (level && level->framePeriod > 0 && level->frameCount > 0)
        r3d.modelVar[1] = static_cast<i32>((gameloop_MissionTicks / static_cast<u32>(level->framePeriod)) %
                                            static_cast<u32>(level->frameCount));
}

i32 chel_FillNodes(RModel* level, dcb* o, const ModelHeader* pivots, u32 mask) {
    if (!level || !o) return 0;
    FloatMatrix world;
    const i32 scale = scaleOf(o);
    if (scale)
        fmat_FromPlacementScaled(&world, &o->place, scale);
    else
        fmat_FromPlacement(&world, &o->place);
    if (mask) {
        // The first part still attached is the anchor: the model turns about its pivot,
        // which sits at the object's position.
        i32 anchor = 0;
        while (anchor < 32 && (mask & (1u << anchor))) ++anchor;
        // With all 32 bits set no part is left to turn about, so part 0 serves. A mask of binary
        // 0011 gives anchor 2.
        if (anchor == 32) anchor = 0;
        const CModel* c = pivots ? pivots->cmodel : nullptr;
        // Without a collision part for the anchor the plain placement matrix stays in use.
        if (c && anchor < c->partCount && c->parts) {
            const i32* p = c->parts[anchor].pivot;
            // The shift is minus the pivot, brought from 16.16 to float: a pivot of (65536, 0,
            // 131072) is (0, 2, 1) in graphics axes and gives the shift (0, -2, -1).
            FloatMatrix shift;
            // Graphics axes: gx = -y, gy = z, gz = x.
            fmat_Translation(&shift, static_cast<f32>(p[1]) / 65536.0f, -static_cast<f32>(p[2]) / 65536.0f,
                             -static_cast<f32>(p[0]) / 65536.0f);
            world = *fmat_Multiply(&shift, &world);
        }
    }
    const i32 nodes = level->partCount < R3D_NODE_MATRICES ? level->partCount : R3D_NODE_MATRICES;
    // Clearing the whole array keeps matrices of the model drawn before out of the nodes this
    // level does not fill.
    memset(objtype_NodeMatrices, 0, sizeof objtype_NodeMatrices);
    // A level without parts still gets node 0.
    for (i32 n = 0; n < (nodes > 0 ? nodes : 1); ++n) {
        objtype_NodeMatrices[n] = world;
        // The mask has 32 bits, so nodes from 32 up cannot be hidden; the test also keeps the
        // shift within the width of the word.
        if (n < 32 && (mask & (1u << n))) objtype_NodeMatrices[n].m[3][3] = 0.0f;  // hidden
    }
    return 1;
}

void chel_SetChannels(dcb* o) {
    if (!o) return;
    const KstnCraft* k = kstn_CraftOf(o);
    const AiBlock* ai = o->ai;
    setChannel("HELO_ROTOR", k ? static_cast<i32>(k->rotorAngle >> 16) : 0);
    // Aim words are angles with a full turn of 2^32, and the channel takes the upper 16 bits: a
    // quarter turn, 0x40000000, becomes 0x4000. Shifting unsigned keeps a negative angle in
    // 0..65535. An AI block goes before the craft's own gun angles.
    const i32 yaw = ai ? static_cast<i32>(static_cast<u32>(ai->aim[3]) >> 16) : k ? k->gunYaw : 0;
    const i32 pitch = ai ? static_cast<i32>(static_cast<u32>(ai->aim[4]) >> 16) : k ? k->gunPitch : 0;
    setChannel("HELO_GUNYAW", yaw);
    setChannel("HELO_GUNPITCH", pitch);
}

i32 chel_Draw(RModel* level, u32, dcb* o, i32 levelIndex) {
    if (!o) return 0;
    chel_SetChannels(o);
    // The wreck's parts when it has one, else the craft's own model.
    const ModelHeader* pivots = o->huskModel ? o->huskModel : o->model;
    if (!pivots) return 0;
    RModel* drawn = level;
    if ((o->flags & DCB_HUSK) && o->huskModel) {
        const i32 n = o->huskModel->lodCount;
        // The wreck may have fewer levels than the model the index was chosen for: with 3 levels,
        // index 5 draws level 2. With none, nothing is drawn.
        const i32 at = levelIndex < 0 ? 0 : levelIndex >= n ? n - 1 : levelIndex;
        drawn = n > 0 ? o->huskModel->level[at] : nullptr;
    }
    if (!drawn) return 0;
    chel_SelectFrame(drawn);
    if (!chel_FillNodes(drawn, o, pivots, o->brokenParts)) return 0;
    vehicle_DrawLevel(drawn);
    // The variable is shared by later draws, and chel_SelectFrame leaves it alone for a level
    // without frames, so a stale frame would carry over.
    r3d.modelVar[1] = 0;
    return 0;
}

// --- the computer helicopters ---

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

// Multiplies by a sine or cosine, for which 1.0 is 1 << 22; the product needs 64 bits. Half of
// 65536 is 2097152 * 65536 >> 22 = 32768.
i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

// Takes off a rounded 32nd: 320 becomes 310. Values from -16 to 15 no longer change.
i32 decay(i32 v) { return ai_Sub(v, ai_Add(v, 16) >> 5); }

}  // namespace

void CHel_Init(dcb* o) { veh_InitCommon(o, true); }
void CHel_Think(dcb* o, i32 event) { ai_Think(o, event, AIS_HELO_EVADE, AIS_HELO_PRETTY); }

void CHel_Move(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    // A dead helicopter no longer flies; it is just lifted when it lies below its hover height.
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
    // The angle between nose and velocity splits the speed: the sine gives the sideslip, the
    // cosine the forward part.
    fx_SinCos(o->place.yaw - fx_AngleOfVector(o->vel[0], o->vel[1]), &s, &c);
    // The lean into a sideslip stops at a unit a tick (a quarter turn of roll); the
    // forward speed that pitches the nose up against the desired speed is the whole
    // speed, so the brake keeps working above a unit a tick.
    const i32 speed = ai_HorizontalSpeed(o);
    const i32 h = speed > 65536 ? 65536 : speed;
    i32 roll = ai_Neg(static_cast<i32>(static_cast<u32>(mul22(s, h)) << 14));
    const i32 f = mul22(c, speed);
    // At a forward speed of 98304 against a desired 65536 this gives back 32768 << 8, half of what
    // was taken off above.
    if (f > b->desiredSpeed) pitch = ai_Add(pitch, static_cast<i32>(static_cast<u32>(ai_Sub(f, b->desiredSpeed)) << 8));
    // Nose up, forward speed turns into climb; nose down, the loss is cut to an eighth so that a
    // normal forward lean does not sink the craft.
    i32 lift = mul22(sinOf(static_cast<u32>(pitch)), f);
    if (lift < 0) lift /= 8;
    o->vel[2] = ai_Add(o->vel[2], lift >> 2);
    // A lowered nose has a negative sine, so the minus makes it forward thrust: 30 degrees down
    // gives 1253 a tick.
    const i32 a = -((static_cast<i64>(sinOf(static_cast<u32>(pitch))) * 2505) >> 22);
    const i32 side = static_cast<i32>((static_cast<i64>(sinOf(static_cast<u32>(roll))) * 1670) >> 22);
    fx_SinCos(o->place.yaw, &s, &c);
    // Turns thrust and side force into world axes. At yaw 0 the thrust goes along x and a positive
    // side force along -y.
    o->vel[0] = ai_Add(o->vel[0], ai_Add(mul22(c, a), mul22(s, side)));
    o->vel[1] = ai_Add(o->vel[1], ai_Sub(mul22(s, a), mul22(c, side)));
    pitch = decay(pitch);
    roll = decay(roll);
    o->place.pitch = static_cast<u32>(pitch);
    o->place.roll = static_cast<u32>(roll);
    // Drag: 65536 falls to 65024 across the ground and to 61440 vertically, 128 rounding the
    // result.
    o->vel[0] = static_cast<i32>((static_cast<i64>(o->vel[0]) * 254 + 128) >> 8);
    o->vel[1] = static_cast<i32>((static_cast<i64>(o->vel[1]) * 254 + 128) >> 8);
    o->vel[2] = ai_Clamp(static_cast<i32>((static_cast<i64>(o->vel[2]) * 240 + 128) >> 8), b->climbRate);
    // This changes the velocity, so it has to come before the position is moved. VEH_HIGH is the
    // result of the latest ground probe below.
    if (!(o->flags & DCB_DESTROYED) && (o->flags & VEH_HIGH) && (tick & 1)) veh_PushApart(o, 17 * FX_ONE, 5, false, 0);
    o->place.x = ai_Add(o->place.x, o->vel[0]);
    o->place.y = ai_Add(o->place.y, o->vel[1]);
    o->place.z = ai_Add(o->place.z, o->vel[2]);
    if ((tick + 1) % 8 == 0) {
        const i32 g = ai_ProbeHeight(o, 0, 0, FX_ONE);
        // The 64-bit difference cannot wrap for a very low position.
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
    // The matrix is built after all movement; the wash volume below reads it.
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        const i32 scale = o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : FX_ONE;
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    }
    AiStepRecord* st = b->steps;
    // 0 means no volume yet, so the request is repeated on later moves until one is given.
    if (st->wash == 0) st->wash = static_cast<u16>(scene_AddWashVolume(o, 12 * FX_ONE, 15 * FX_ONE, FX_ONE));
    if (st->wash) scene_UpdateWashVolume(st->wash, o, o->matrix.m, 30 * FX_ONE, FX_ONE);
}
