// The world's move functions.
#include "world/objclass_move.h"

#include <cstring>

#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/mode.h"
#include "terrain/polytrn_ground.h"
#include "world/dcb.h"
#include "world/decor.h"
#include "world/mission.h"
#include "world/objclass.h"

namespace {

// One world unit in 16.16 fixed point. Angles here use the whole 32-bit range for one turn, so
// 0x40000000 is a quarter turn.
constexpr i32 UNIT = 0x10000;

i32 iabs(i32 v) { return v < 0 ? -v : v; }

void sinCos(u32 a, i32* s, i32* c) { fx_SinCos(a, s, c); }  // 2^22

// The speed words approach the target by at most the acceleration, doubled when destroyed.
void approachSpeed(dcb* o) {
    // In these moves classA holds the current speed and playerNumber the target. With a step of
    // 10, a speed of 10 aimed at 25 goes to 20, then lands exactly on 25. Without a definition the
    // step is 0 and the speed stays as it is.
    i32 step = o->def ? o->def->cls.vehicle.acceleration : 0;
    if (o->flags & DCB_DESTROYED) step *= 2;
    const i32 target = static_cast<i32>(o->playerNumber);
    const i32 gap = target - o->classA;
    if (iabs(gap) <= step) o->classA = target;
    else o->classA += gap > 0 ? step : -step;
}

// A group number outside the table gives 0, which the caller must test before dividing by it.
i32 groupSpeed(const dcb* o) { return o->group < MISSION_GROUPS ? mission_Groups[o->group].speed : 0; }

// A scale of 0 means unscaled. Call this again after changing the placement and before
// transforming points, or they come out at the old pose.
void buildMatrix(dcb* o) {
    if (o->scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, o->scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
}

const CModelPart* partOf(const ModelHeader* m, i32 part) {
    if (!m || !m->cmodel || part < 0 || part >= m->cmodel->partCount) return nullptr;
    return &m->cmodel->parts[part];
}

// The point is in world coordinates; an object without a definition or an effect name shows
// nothing.
void deathEffectAt(dcb* o, const i32* w) {
    if (o->def && o->def->particleDeath[0]) ptl_SpawnEffectByName(o, nullptr, w[0], w[1], w[2], o->def->particleDeath);
}

}  // namespace

// Steers like a vehicle with an axle: the heading error sets a steering angle, and speed and axle
// distance turn that into a yaw change. Motion uses the speed left by the previous call, because
// the speed is adjusted afterwards. At speed 0 the yaw, position and velocity words are left
// untouched.
void herc_Move(dcb* o) {
    // 1.
    if (o->classA != 0) {
        const i32 axle = o->def ? o->def->cls.vehicle.axleDist : 0;
        const u32 steer = (o->desiredHeading - o->place.yaw);
        // The signed shift takes an eighth of the error and keeps the shorter way round: an error
        // of 0x40000000 steers by 0x08000000, and 0xC0000000 steers by the same amount the other
        // way.
        const u32 s = static_cast<u32>(static_cast<i32>(steer) >> 3);
        i32 ss, cs;
        sinCos(s, &ss, &cs);
        i32 w = 0;
        // No axle distance: no turn (a division by zero otherwise).
        if (axle > 0) w = static_cast<i32>(((static_cast<i64>(o->classA) * ss) >> 22) * (0x20000000 / axle) >> 6);
        i32 sw, cw;
        sinCos(static_cast<u32>(w), &sw, &cw);
        const i32 drift = static_cast<i32>((static_cast<i64>(axle) * sw) >> 22) / 2;
        o->place.yaw += static_cast<u32>(w);
        i32 sh, ch;
        sinCos(o->place.yaw, &sh, &ch);
        // Speeds are divided by 64 to give the distance moved per call; sines and cosines carry 22
        // fraction bits, hence the 64-bit products and the shift.
        const i32 along = static_cast<i32>((static_cast<i64>(o->classA) * cs) >> 22) / 64;
        const i32 across = drift / 64;
        o->vel[0] = static_cast<i32>((static_cast<i64>(along) * ch - static_cast<i64>(across) * sh) >> 22);
        o->vel[1] = static_cast<i32>((static_cast<i64>(along) * sh + static_cast<i64>(across) * ch) >> 22);
        o->place.x += o->vel[0];
        o->place.y += o->vel[1];
        o->w58[0] = s;
        o->w58[1] = static_cast<u32>(w);
    }
    // 2.
    approachSpeed(o);
    // 3.
    if (mode_LastTick) {
        const i32 g = groupSpeed(o);
        i32 pitch = UNIT;
        if (g) {
            // The pitch runs from 1.0 at rest to 2.0 at group speed or above; half the group speed
            // gives 0x18000. The shift by 16 needs 64 bits.
            i32 f = static_cast<i32>((static_cast<i64>(o->classA) << 16) / g);
            if (f > UNIT) f = UNIT;
            if (f < 0) f = 0;
            pitch += f;
        }
        sound_UpdateEngineLoop(o, 0, static_cast<u32>(pitch));
    }
}

void loco_Move(dcb* o) {
    // Snaps the yaw to one of two opposite directions, so travel is along y only.
    o->place.yaw = o->place.yaw < 0x80000000u ? 0x40000000u : 0xC0000000u;
    if (o->classA == 0) {
        // With no speed of its own it takes on its carrier's y velocity, or stands still without
        // one.
        o->vel[1] = o->carrier ? o->carrier->vel[1] : 0;
    } else {
        const i32 v = o->classA / 64;
        o->vel[1] = o->place.yaw == 0x40000000u ? v : -v;
    }
    o->vel[0] = 0;
    o->place.y += o->vel[1];
    approachSpeed(o);
}

void carg_Move(dcb* o) {
    o->vel[0] = o->vel[1] = o->vel[2] = 0;
    o->w58[1] = 0;
    if (o->carrier) {
        o->vel[1] = o->carrier->vel[1];
        o->place.y += o->vel[1];
    }
    i32 s, c;
    // The rocking phase comes from the y position, so it repeats every 32 units of travel and
    // freezes when the car stops.
    sinCos(static_cast<u32>(o->place.y) << 11, &s, &c);
    // 4 x cos in turn units: about 1.4 degrees of rocking.
    o->place.roll = static_cast<u32>(4 * (c >> 2) * 4);
}

void para_Move(dcb* o) {
    // The pitch grows with the timer, reaching nearly a quarter turn at 218, then stays at exactly
    // a quarter while the descent triples in speed. The product needs 64 bits, since the timer can
    // be the 0xfffffff set below.
    const i64 t = static_cast<i64>(o->thinkTimer) * 3;
    if (t * 100 <= 65536) {
        o->place.pitch = static_cast<u32>(t * 1638400);
        o->place.z -= UNIT / 64;
    } else {
        o->place.pitch = 0x40000000u;
        o->place.z -= 3 * UNIT / 64;
    }
    if (o->place.z < -16 * UNIT) o->thinkTimer = 0xfffffff;
    // Landed: the load rests on the ground under it rather than sinking through it.
    const i32 ground = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    if (o->place.z < ground) o->place.z = ground;
}

void door_Move(dcb* o) {
    if (!o->model) return;
    ObjDrawFn draw = nullptr;
    ObjHookFn hook = nullptr;
    const u32 code = objclass_RenderCode("door");
    objtype_GetDrawHandlers(code, &draw, &hook);
    // The handlers go into the model rather than the object, so they apply to whatever else draws
    // through the same model.
    o->model->drawHandler[0] = draw;
    o->model->transformHandler = objtype_GetTransformHandler(code);
}

void genx_Move(dcb* o) {
    // The matrix is built once and reused while the flag stays set.
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        buildMatrix(o);
        o->flags |= DCB_MATRIX_FIXED;
    }
    const i32 type = o->def ? o->def->typeId : 0;
    if (o->support && (o->support->flags & DCB_DESTROYED) && type != 1415 && type != 1416) {
        o->vel[2] -= 167;
        o->bounce[1] = 1;
        // Clearing the flag marks the matrix as out of date now that the object will move.
        // Replacing the move function means this branch gives its downward push once.
        o->flags &= ~DCB_MATRIX_FIXED;
        o->move = decor_DropToGround;
    }
}

// Starts each effect once, using effectPointsStarted as the record: bits 0 to 4 for the burning
// husk's points, bit 5 for the model's own effect.
void upfx_Move(dcb* o) {
    // 1.
    if ((o->flags & DCB_HUSK) && o->huskModel && o->def) {
        const i32 f = husk_BurnProgress(o);
        if (f < UNIT) {
            static const char* const points[5] = {"fx00", "fx01", "fx02", "fx03", "fx04"};
            for (i32 i = 0; i < 5; ++i) {
                if (o->effectPointsStarted >> i & 1) continue;
                const ItemEffectPoint& e = o->def->effectPoints[i];
                // The threshold is a fraction of the burn: 0.25 starts its effect on the first
                // call where progress exceeds 16384. Several passed in one call all start
                // together.
                if (!e.name[0] || !(static_cast<i32>(e.threshold * 65536.0f) < f)) continue;
                ptl_SpawnAtModelPoints(o, o->huskModel, points[i], e.name);
                o->effectPointsStarted |= static_cast<u8>(1u << i);
            }
        }
    }
    // 2.
    if (!(o->effectPointsStarted & 0x20) && o->model && o->def && o->def->pointEffect[0]) {
        ptl_SpawnAtModelPoints(o, o->model, "pfx0", o->def->pointEffect);
        o->effectPointsStarted |= 0x20;
    }
}

void crane_TopFall(dcb* o) {
    const dcb* partner = o->linked;
    i32 g = polytrn_GetHeight(o->place.x, o->place.y);
    if (partner) {
        if (const CModelPart* p = partOf(partner->model, 0)) g += iabs(p->box[4]) - iabs(p->box[5]);
    }
    // The fall gains one unit per call, so from rest it drops 1, 2, then 3 units and covers 6 in
    // three calls.
    o->vel[2] -= UNIT;
    o->place.z += o->vel[2];
    if (o->place.z <= g) {
        o->place.z = g;
        o->vel[2] = 0;
        o->hp = -1;
        o->thinkTimer = 0;
        o->move = upfx_Move;
    }
}

// --- the falling tower section ---

namespace {

// The summed heights of the sections the copy shows (from its section up).
i32 shownHeight(const dcb* o) {
    const ModelHeader* m = o->model;
    if (!m || !m->cmodel) return 0;
    i64 h = 0;
    // The limit of 32 keeps the shift within the fallen-sections word. Set bits are sections that
    // are not shown and add no height.
    for (i32 p = 0; p < m->cmodel->partCount && p < 32; ++p) {
        if (o->fallenSections >> p & 1) continue;
        const CModelPart& part = m->cmodel->parts[p];
        h += static_cast<i64>(part.box[5]) - part.box[4];
    }
    return static_cast<i32>(h > 0x7fffffff ? 0x7fffffff : h);
}

void layAlongGround(dcb* o, const i32* top) {
    const i32 dx = top[0] - o->place.x, dy = top[1] - o->place.y;
    o->place.yaw = fx_AngleOfVector(dx, dy);
    const i32 horiz = fx_ApproxDist3(iabs(dx), iabs(dy), 0);
    o->place.pitch = 0x40000000u - fx_AngleOfVector(horiz, o->place.z - top[2]);
    buildMatrix(o);
}

}  // namespace

// Tumbles a broken-off section until base and tip are both on the ground, then hands over to
// towr_Settle. In bounce[2], bit 0 says the base was down on the last call, bit 1 stops the
// pitching, and the high four bits choose the spin direction. bounce[1] counts the first impact of
// either end.
void towr_Move(dcb* o) {
    u8& flagByte = o->bounce[2];
    u8& bounces = o->bounce[1];
    const i32 h = shownHeight(o);
    // 1.
    o->place.yaw += (flagByte & 0xF0) ? static_cast<u32>(-(1 << 24)) : 1u << 24;
    // 2.
    if (!(flagByte & 2)) {
        // fallDepth is an angular speed here, pulled towards lying flat from either side and added
        // to the fixed part in fallSpeed.
        if (o->place.pitch < 0x40000000u) o->fallDepth += 1 << 24;
        else o->fallDepth -= 1 << 24;
        o->place.pitch += static_cast<u32>(o->fallSpeed + o->fallDepth);
    }
    // 3.
    if (flagByte & 3) {
        o->vel[0] /= 2;
        o->vel[1] /= 2;
        // A vertical speed of 0 also counts as base contact below, so this puts the base on the
        // ground even if it was still above it.
        if (o->vel[2] < 0) o->vel[2] = 0;
    }
    // 4.
    bool baseDown = false;
    const i32 g = polytrn_GetHeight(o->place.x, o->place.y) + UNIT / 4;
    if (o->place.z + o->vel[2] <= g || o->vel[2] == 0) {
        if (!bounces) {
            o->vel[0] /= 4;
            o->vel[1] /= 4;
            // Only the first impact rebounds, at an eighth of the speed: falling at 8 units per
            // call becomes rising at 1.
            o->vel[2] = -o->vel[2] / 8;
            bounces = 1;
        }
        baseDown = true;
        o->place.z = g;
        // Bit 0 limits the effect to the call in which the base arrives, not every call it rests
        // there.
        if (!(flagByte & 1)) {
            const i32 w[3] = {o->place.x, o->place.y, o->place.z};
            deathEffectAt(o, w);
        }
    } else {
        o->place.x += o->vel[0];
        o->place.y += o->vel[1];
        o->place.z += o->vel[2];
        o->vel[2] -= UNIT / 2;
    }
    // 5.
    buildMatrix(o);
    const i32 tip[3] = {0, 0, h};
    i32 top[3];
    fxmat_TransformPoint(&o->matrix, tip, top);
    const i32 g2 = polytrn_GetHeight(top[0], top[1]) + UNIT / 4;
    if (top[2] > g2) {
        flagByte = static_cast<u8>((flagByte & ~1u) | (baseDown ? 1u : 0u));
        return;
    }
    // 6.
    deathEffectAt(o, top);
    if (baseDown) layAlongGround(o, top);
    o->fallDepth = 0;
    // 7.
    if (!baseDown) {
        if (bounces == 0) {
            o->vel[0] /= 2;
            o->vel[1] /= 2;
            o->vel[2] = -o->vel[2] / 8;
            // The tip struck first, so the rotation reverses at a fifth of its rate: 1000 becomes
            // -200. A later tip strike stops the pitching instead.
            o->fallSpeed = static_cast<i32>(static_cast<i64>(o->fallSpeed) * -2 / 10);
            ++bounces;
            flagByte &= ~3u;
        } else {
            flagByte = static_cast<u8>((flagByte & ~3u) | 2u);
        }
        return;
    }
    // 8.
    layAlongGround(o, top);
    // Both words change meaning for towr_Settle: fallSpeed is now the section's length and
    // fallDepth the distance along it, starting at the middle.
    o->fallSpeed = h;
    o->fallDepth = h / 2;
    if (h < 2) {
        o->move = towr_Settle;
        return;
    }
    // Effects from the middle down to the base appear at once; towr_Settle works from the middle
    // to the tip. For 20 units this loop covers 10, 6 and 2.
    for (i32 z = h / 2; z > 0; z -= 4 * UNIT) {
        const i32 p[3] = {0, 0, z};
        i32 w[3];
        fxmat_TransformPoint(&o->matrix, p, w);
        deathEffectAt(o, w);
    }
    o->move = towr_Settle;
}

void towr_Settle(dcb* o) {
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        buildMatrix(o);
        o->flags |= DCB_MATRIX_FIXED;
    }
    // One effect per call, 4 units apart: a length of 20 gives 10, 14 and 18. The next call places
    // a last one at the base and ends the movement.
    if (static_cast<u32>(o->fallDepth) < static_cast<u32>(o->fallSpeed)) {
        const i32 p[3] = {0, 0, o->fallDepth};
        i32 w[3];
        fxmat_TransformPoint(&o->matrix, p, w);
        deathEffectAt(o, w);
        o->fallDepth += 4 * UNIT;
        return;
    }
    const i32 w[3] = {o->place.x, o->place.y, o->place.z};
    deathEffectAt(o, w);
    o->move = nullptr;
}
