// The decoration and ambient classes.
#include "world/decor.h"

#include <cstring>

#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/explode.h"
#include "world/los.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/objclass_ground.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"
#include "world/world_hooks.h"

namespace {

// Runs small world objects such as lights, birds, fish, trees and buildings through pairs of
// callbacks. A think function decides at intervals set by thinkTimer: it picks a heading, a speed
// or a target and handles death. A move function then carries this out in small steps, mostly
// through the shared turn, speed and heading helpers. The two meet in the object's own fields:
// desiredHeading, playerNumber as the wanted speed, and classA to classE, whose meaning differs by
// class. The authority mostly decides deaths by hit points, while other machines show them on a
// killed event. decor_FindSplinterTypes has to run before trees can throw splinters.
constexpr i32 UNIT = 0x10000;
constexpr u32 kSplinterTypes[5] = {7092, 7093, 7094, 7095, 7096};
// Item indices found from kSplinterTypes. Zero means not found, and splinterBurst skips such an
// entry.
i32 g_splinter[5] = {0, 0, 0, 0, 0};

i32 iabs(i32 v) { return v < 0 ? -v : v; }
// Out of hit points, but perhaps not handled yet. The think functions look for dead without
// destroyed to run the death once, then set the flag.
bool dead(const dcb* o) { return o->hp <= 0; }
bool destroyed(const dcb* o) { return (o->flags & DCB_DESTROYED) != 0; }
bool authority() { return objclass_Authority(); }
// A draw of 0 gives 5 * 64 = 320 and one of 65535 gives 8 * 64 = 512, so the trees don't all think
// in step.
i32 randomPeriod() { return ((fx_Random() >> 14) + 5) * 64; }
i32 clampi(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

void boom(dcb* o, i32 size, i32 raise) {
    // Works on a copy, so raising the blast doesn't move the object. Without a known attacker the
    // object itself counts as the source.
    Placement p = o->place;
    p.z += raise;
    server_SendBigBoom(o->lastAttacker ? o->lastAttacker : o, &p, size);
}

void destroyedFlags(dcb* o) { o->flags |= DCB_DESTROYED | DCB_HUSK | DCB_CHANGED; }

// The four spotting facts, all recorded together.
void spotted(dcb* a, dcb* b) {
    const i32 ia = dcb_GlobalIndex(a), ib = dcb_GlobalIndex(b);
    event_SetGroupSpottedGroup(a->group, b->group);
    event_SetObjectSpottedGroup(ia, b->group);
    event_SetGroupSpottedObject(a->group, ib);
    event_SetObjectSpottedObject(ia, ib);
}

// The pitch is the angle of the height difference against the horizontal distance, so that has to
// be found first. The three results compare directly with a placement's yaw and pitch.
void bearingTo(const dcb* from, const i32* to, u32* heading, u32* pitch, i32* distance) {
    const i32 dx = to[0] - from->place.x, dy = to[1] - from->place.y, dz = to[2] - from->place.z;
    const i32 horiz = fx_ApproxDist3(iabs(dx), iabs(dy), 0);
    *heading = fx_AngleOfVector(dx, dy);
    *pitch = fx_AngleOfVector(horiz, dz);
    *distance = fx_ApproxDist3(iabs(dx), iabs(dy), iabs(dz));
}

}  // namespace

void decor_FindSplinterTypes() {
    for (i32 i = 0; i < 5; ++i) g_splinter[i] = itemdef_FindByTypeId(static_cast<i32>(kSplinterTypes[i]));
}

// --- the shared operations ---

i32 decor_NearestEnemyDistance(dcb* o) {
    i32 best = 0x7fffffff;
    for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i) {
        const dcb* c = &dcb_Organics[i];
        if (!c->typeIndex || c->team == 0 || c->team == o->team || destroyed(c) || dead(c)) continue;
        // Offsets are cut to whole units before the distance is taken, which keeps the sums small.
        // An enemy 16.9 units away along one axis enters as 16, so ranges come out slightly short.
        const i32 d = fx_ApproxDist3(iabs(c->place.x - o->place.x) >> 16, iabs(c->place.y - o->place.y) >> 16,
                                     iabs(c->place.z - o->place.z) >> 16);
        if ((d << 16) < best) best = d << 16;
    }
    return best;
}

// The leader is the first intact item of the same group and type, which may be the object itself.
// When it is destroyed the next one takes over with no further bookkeeping.
dcb* decor_GroupLeader(dcb* o) {
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i) {
        dcb* c = &dcb_Items[i];
        if (c->typeIndex && !destroyed(c) && c->group == o->group && c->typeIndex == o->typeIndex) return c;
    }
    return nullptr;
}

// Counts the intact members before this one in item order, by the same test as decor_GroupLeader,
// so the leader has rank 0 and ranks close up after a loss.
i32 decor_FormationRank(dcb* o) {
    i32 rank = 0;
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i) {
        dcb* c = &dcb_Items[i];
        if (c == o) return rank;
        if (c->typeIndex && !destroyed(c) && c->group == o->group && c->typeIndex == o->typeIndex) ++rank;
    }
    return rank;
}

void decor_ModelPointWorld(dcb* o, i32* out, i32 part) {
    // The object's own position is the fallback for a missing model or part, so out is usable in
    // either case. The first point of the part wins, and the object's matrix is rebuilt only on a
    // match.
    out[0] = o->place.x, out[1] = o->place.y, out[2] = o->place.z;
    const ModelHeader* m = o->model;
    if (!m || !m->points) return;
    for (i32 i = 0; i < m->pointCount; ++i) {
        if (m->points[i].part != part) continue;
        fxmat_FromPlacement(&o->matrix, &o->place);
        const i32 p[3] = {m->points[i].x, m->points[i].y, m->points[i].z};
        fxmat_TransformPoint(&o->matrix, p, out);
        return;
    }
}

void decor_TurnToward(dcb* o, u32 heading) {
    // The wrapped difference read as signed gives the shorter way round: from 0xF0000000 to
    // 0x10000000 it is +0x20000000, not a turn back through most of the circle.
    const i32 gap = static_cast<i32>(heading - o->place.yaw);
    constexpr i32 rate = 0x1000000;  // 1/256 turn a tick
    o->place.yaw += static_cast<u32>(clampi(gap, -rate, rate));
}

void decor_ApproachSpeed(dcb* o, i32 speed) {
    constexpr i32 step = UNIT / 32;
    const i32 gap = speed - o->classA;
    // classA is the current speed. The clamp also makes the last step land exactly on the wanted
    // speed, without swinging past it.
    o->classA += clampi(gap, -step, step);
}

void decor_MoveAlongHeading(dcb* o) {
    i32 s, c;
    fx_SinCos(o->place.yaw, &s, &c);
    // Speed is spread over 64 steps, and the cosine has 22 fraction bits. A classA of 3 units
    // (196608) moves 3072, or 3/64 unit, per call when heading along x.
    o->vel[0] = static_cast<i32>((static_cast<i64>(o->classA / 64) * c) >> 22);
    o->vel[1] = static_cast<i32>((static_cast<i64>(o->classA / 64) * s) >> 22);
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
}

void decor_DropGroupObjects(i32 x0, i32 y0, i32 x1, i32 y1, i32 base, i32 group) {
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i) {
        dcb* c = &dcb_Items[i];
        if (!c->typeIndex || c->group != group) continue;
        // Only things strictly above base fall. A caller that passes its own height as base is
        // therefore not dropped itself.
        if (c->place.x < x0 || c->place.x > x1 || c->place.y < y0 || c->place.y > y1 || c->place.z <= base) continue;
        c->move = decor_DropToGround;
        c->vel[2] = 0;
    }
}

// Steers vel[2] towards the band from floor to floor + band; the caller applies the speed to the
// height.
void decor_DepthControl(dcb* o, i32 floor, i32 band, i32 strong) {
    const i32 big = strong ? 64 : 8, small = strong ? 32 : 4;
    if (o->place.z < floor) o->vel[2] += big;
    else if (o->place.z > floor + band) o->vel[2] -= big;
    else o->vel[2] += o->vel[2] > 0 ? -small : o->vel[2] < 0 ? small : 0;
    o->vel[2] = clampi(o->vel[2], -256, 256);
}

void decor_DebrisHit(dcb* fragment, dcb* o, i32 damage) {
    if (!o) return;
    const bool person = o->def && o->def->kind == ITEM_PERSON;
    if (!person) {
        // Things other than persons just lose hit points here, on any machine; their own think
        // function deals with the result. Persons are damaged by the authority alone, and only
        // while intact.
        o->hp = static_cast<i16>(o->hp - damage);
    } else if (!destroyed(o) && authority()) {
        o->hp = static_cast<i16>(o->hp - damage);
        u32 quadrant = 0;
        // The top two bits of the debris direction relative to the facing give the quarter: a
        // difference of 0x40000000 gives 1. Without a fragment it stays 0.
        if (fragment) quadrant = ((fx_AngleOfVector(fragment->vel[0], fragment->vel[1]) - o->place.yaw) >> 30) & 3;
        o->damageCause = dcb_DamageCauseCode(o, 0, quadrant, 1);
        o->flags |= DCB_HIT;
        // The cause and the hit flag are set before this call so that the think function can read
        // them.
        if (o->think) o->think(o, OBJEV_HIT);
        if (o == player_State.object) player_State.hitFlash = 255;
    }
    ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_BullVFlesh");
}

void decor_DropToGround(dcb* o) {
    o->vel[2] -= 167;
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
    o->place.z += o->vel[2];
    const i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    if (o->place.z <= g) {
        o->place.z = g;
        o->vel[0] = o->vel[1] = o->vel[2] = 0;
        // Ends the fall by replacing the move function, so a landed object isn't dropped again and
        // costs no more ground lookups.
        o->move = objclass_NullClassFn;
    }
}

// --- the searchlight ---

dcb* decor_SearchlightScan(dcb* light, i32* score) {
    dcb* best = nullptr;
    i64 bestScore = 0;
    const i32 from[3] = {light->place.x, light->place.y, light->place.z};
    for (u32 i = 0; i < DCB_ORGANICS && i < dcb_OrganicCount; ++i) {
        dcb* c = &dcb_Organics[i];
        if (!c->typeIndex || c->team == 0 || c->team == light->team || destroyed(c)) continue;
        if (c == player_State.object && (c->flags & DCB_HIDDEN)) continue;
        const i32 to[3] = {c->place.x, c->place.y, c->place.z};
        u32 h, p;
        i32 d;
        bearingTo(light, to, &h, &p, &d);
        const i32 offH = iabs(static_cast<i32>(h - light->place.yaw));
        const i32 offP = iabs(static_cast<i32>(p - light->place.pitch));
        constexpr i32 window = 16 << 24;  // 16/256 turn
        if (offH > window || offP > window || d >= 1000 * UNIT || d <= 0) continue;
        const i32 r = los_Check(light, from, c, to);
        if (r != LOS_CLEAR && r != LOS_CLEAR_WATER) continue;
        const i64 off = (offH > offP ? offH : offP) >> 16;  // 1/65536 turns
        // On the axis at 100 units the first factor is 65536 and the second 65536, so the score is
        // 65536; at 50 units it doubles. At the edge of the window off is 4096 and the first
        // factor still 65280, so distance matters far more than angle. Below one unit the divisor
        // is held at 1.
        i64 s = ((0x100000 - off * 65536 / 0x10000) / 16) * (6553600 / (d >> 16 ? d >> 16 : 1)) / 65536;
        if (c->flags & DCB_HIGH_VALUE) s *= 6;
        if (!(c->flags & DCB_HUMAN)) s *= 2;
        if (s > bestScore) bestScore = s, best = c;
    }
    // A light that isn't alerted sees a quarter as well. The target is still returned; only its
    // score drops.
    if (light->state && light->state->alert == 0) bestScore /= 4;
    if (score) *score = static_cast<i32>(bestScore > 0x7fffffff ? 0x7fffffff : bestScore);
    return best;
}

void slgt_Think(dcb* o, i32) {
    if (!authority()) {
        o->thinkTimer = 1024;
        return;
    }
    if (destroyed(o)) {
        o->flags |= DCB_CHANGED;
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        destroyedFlags(o);
        o->desiredHeading = o->place.yaw;
        boom(o, 0, UNIT);
        memset(o->vel, 0, sizeof o->vel);
        memset(o->w27, 0, 3 * sizeof o->w27[0]);
        return;
    }
    // Bit 0 of homeHeading marks home as recorded. Setting it changes the heading by a negligible
    // amount and lets a light placed at heading 0 work too.
    if (!(o->homeHeading & 1)) {
        o->homeHeading = o->place.yaw | 1;
        o->homePitch = o->place.pitch;
        o->classC = 0x20000000;
        o->aimHeading = o->homeHeading + 0x20000000;
        o->aimPitch = o->homePitch;
    }
    ObjState* s = o->state;
    if (s && s->killTarget) {
        --s->moveTimer;
        // Follows a target for a limited number of thinks. The timer starts at 8 and is lowered
        // first, so seven thinks aim and the eighth drops the target and scans again.
        if (s->moveTimer > 0 && !(s->attrib & 0x40)) {
            dcb* t = s->killTarget;
            // A target found destroyed is still aimed at in this think; the bit makes the next one
            // let go.
            if (destroyed(t)) s->attrib |= 0x40;
            s->impact[0] = t->place.x, s->impact[1] = t->place.y, s->impact[2] = t->place.z;
            u32 h, p;
            i32 d;
            bearingTo(o, s->impact, &h, &p, &d);
            // The aim has some jitter and is limited to 1/8 turn either side of home, so the light
            // can't follow a target all the way round. The pitch is held to 1/32 turn.
            o->aimHeading = o->homeHeading + static_cast<u32>(clampi(static_cast<i32>(h - o->homeHeading) + (fx_Random() - 32768) * 64,
                                                                     -0x20000000, 0x20000000));
            o->aimPitch = o->homePitch + static_cast<u32>(clampi(static_cast<i32>(p - o->homePitch) + (fx_Random() - 32768) * 64,
                                                                 -0x8000000, 0x8000000));
            o->flags |= DCB_CHANGED;
            o->thinkTimer = 32;
            return;
        }
        s->killTarget = nullptr;
    }
    i32 score = 0;
    dcb* t = decor_SearchlightScan(o, &score);
    // The score is weighed against a random draw, so a weak target is noticed only now and then
    // while a near one is picked up almost at once.
    if (t && score > fx_Random()) {
        spotted(o, t);
        if (s) {
            s->killTarget = t;
            s->attrib &= ~0x40u;
            s->moveTimer = 8;
        }
    } else if (s) {
        s->killTarget = nullptr;
    }
    o->thinkTimer = 16;
}

void slgt_Move(dcb* o) {
    if (destroyed(o)) return;
    if (!(o->homeHeading & 1)) {
        // A client's light sweeps about the heading it was placed with.
        o->homeHeading = o->place.yaw | 1;
        o->homePitch = o->place.pitch;
        o->aimHeading = o->homeHeading + 0x20000000;
        o->aimPitch = o->homePitch;
    }
    // At most 1/1024 turn per call. The full sweep, 0x40000000 wide, takes 256 calls.
    constexpr i32 step = 0x400000;
    const i32 gh = static_cast<i32>(o->aimHeading - o->place.yaw);
    const i32 gp = static_cast<i32>(o->aimPitch - o->place.pitch);
    if (gh || gp) {
        o->place.yaw += static_cast<u32>(clampi(gh, -step, step));
        o->place.pitch += static_cast<u32>(clampi(gp, -step, step));
        // The sweep turns round only when both angles have arrived and no target is held, so it
        // doesn't pull the beam away from something being followed.
        o->flags |= DCB_CHANGED;
    } else if (!o->state || !o->state->killTarget) {
        // The sweep: back and forth across the half-width about home.
        const u32 a = o->homeHeading + 0x20000000, b = o->homeHeading - 0x20000000;
        o->aimHeading = o->aimHeading == a ? b : a;
    }
}

// --- birds ---

namespace {

// Uses the roll as the wing angle, with classD holding the direction. From limit to limit takes 16
// calls below a speed of 3 units and 24 at or above it.
void wingSwing(dcb* o) {
    const i32 rate = o->classA >= 3 * UNIT ? 0x2000000 : 0x3000000;
    i32 w = static_cast<i32>(o->place.roll);
    w += o->classD ? -rate : rate;
    // Stopping at the limit and turning the direction there keeps the angle inside the range,
    // whichever rate is in use.
    if (w >= 0x18000000) w = 0x18000000, o->classD = 1;
    if (w <= -0x18000000) w = -0x18000000, o->classD = 0;
    o->place.roll = static_cast<u32>(w);
}

// Falls straight down, with no sideways motion. Unlike decor_DropToGround it leaves the move
// function in place.
void fallToGround(dcb* o) {
    o->vel[2] -= 167;
    o->place.z += o->vel[2];
    const i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    if (o->place.z <= g) {
        if (o->vel[2] < 0) sound_PlayAt(59, o->place.x, o->place.y, g, o);
        o->place.z = g;
        o->vel[0] = o->vel[1] = o->vel[2] = 0;
    }
}

}  // namespace

void spar_Think(dcb* o, i32) {
    o->classA += UNIT / 4;
    if (o->classA > 3 * UNIT) o->classA = 3 * UNIT;
    i32 s, c;
    fx_SinCos(o->place.yaw, &s, &c);
    o->vel[0] = static_cast<i32>((static_cast<i64>(o->classA / 64) * c) >> 22);
    o->vel[1] = static_cast<i32>((static_cast<i64>(o->classA / 64) * s) >> 22);
    o->flags |= DCB_CHANGED;
    o->thinkTimer = 16;
    // A bird above height 100 is gone for good. This stands last because the object must not be
    // used after removal.
    if (o->place.z > 100 * UNIT) dcb_RemoveObject(o);
}

void spar_Move(dcb* o) {
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
    // Climbs at half the forward speed: 1536 per call against 3072 at full speed.
    o->place.z += o->classA / 128;
    wingSwing(o);
}

void sgul_Think(dcb* o, i32) {
    if (!authority()) {
        o->thinkTimer = 16;
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= 0x10c;
        o->playerNumber = 0;
        sound_PlayAt(140, o->place.x, o->place.y, o->place.z, o);
        o->thinkTimer = 1024;
        return;
    }
    dcb* leader = decor_GroupLeader(o);
    i32 target = 3 * UNIT;
    if (leader && leader != o) {
        const i32 rank = decor_FormationRank(o);
        // Odd ranks take one side and even ranks the other, in pairs. Ranks 1 and 2 sit 4 units
        // back and rank 3 sits 8 back; the sideways offset equals the distance back, which makes a
        // V.
        const i32 side = (rank & 1) ? 1 : -1;
        const i32 back = 4 * UNIT * ((rank + 1) / 2);
        i32 s, c;
        fx_SinCos(leader->place.yaw, &s, &c);
        const i32 fx = leader->place.x - static_cast<i32>((static_cast<i64>(back) * c) >> 22) - side * static_cast<i32>((static_cast<i64>(back) * s) >> 22);
        const i32 fy = leader->place.y - static_cast<i32>((static_cast<i64>(back) * s) >> 22) + side * static_cast<i32>((static_cast<i64>(back) * c) >> 22);
        o->desiredHeading = fx_AngleOfVector(fx - o->place.x, fy - o->place.y);
        o->classC = leader->place.z;
        // A follower more than 16 units from its place doubles its speed to catch up.
        if (fx_ApproxDist3(iabs(fx - o->place.x), iabs(fy - o->place.y), 0) > 16 * UNIT) target = 6 * UNIT;
    } else {
        // The leader turns a little each think and so flies a wide circle of 512 thinks. Its
        // wanted height is its own, which keeps it level.
        o->desiredHeading += 0x800000;
        o->classC = o->place.z;
    }
    o->playerNumber = static_cast<u32>(target);
    if ((++o->classE & 15) == 0) sound_PlayAt(139, o->place.x, o->place.y, o->place.z, o);
    o->thinkTimer = 16;
}

void sgul_Move(dcb* o) {
    if (destroyed(o)) {
        fallToGround(o);
        return;
    }
    decor_TurnToward(o, o->desiredHeading);
    decor_ApproachSpeed(o, static_cast<i32>(o->playerNumber));
    decor_MoveAlongHeading(o);
    // Height closes in on classC by at most 1/64 unit per call, so followers drift to the leader's
    // height without a jump.
    o->place.z += clampi(o->classC - o->place.z, -UNIT / 64, UNIT / 64);
    wingSwing(o);
}

void btre_Think(dcb* o, i32) {
    o->thinkTimer = 64;
    // A pause between flocks. After a release sets it to 10, nine thinks return here and the tenth
    // looks for enemies again.
    if (o->classE > 0) --o->classE;
    if (o->classE > 0) return;
    if (decor_NearestEnemyDistance(o) > 16 * UNIT) return;
    sound_PlayAt(141, o->place.x, o->place.y, o->place.z, o);
    const i32 bird = itemdef_FindByTypeId(4119);
    const u32 start = static_cast<u32>(fx_Random()) << 16;
    // Three birds leave a quarter turn apart from a random start. If the bird type isn't found the
    // loop doesn't run, though the sound and the pause still happen.
    for (i32 k = 0; bird && k < 3; ++k) {
        dcb b{};
        b.typeIndex = static_cast<u32>(bird);
        b.def = itemdef_Get(bird);
        b.model = b.def ? b.def->model : nullptr;
        b.place = o->place;
        b.place.z += 4 * UNIT;
        b.place.x += (fx_Random() - 32768) * 2;
        b.place.y += (fx_Random() - 32768) * 2;
        b.place.yaw = start + static_cast<u32>(k) * 0x40000000u;
        b.place.pitch = b.place.roll = 0;
        b.think = b.def ? b.def->think : nullptr;
        b.move = b.def ? b.def->move : nullptr;
        // At least one hit point where there is no definition, or the new bird would count as
        // dead.
        b.hp = b.def ? static_cast<i16>(b.def->hp) : 1;
        dcb_StoreInstance(&b, 0);
    }
    o->classE = 10;
}

// --- piranhas, vultures, penguins ---

void prnh_Think(dcb* o, i32) {
    o->thinkTimer = 8;
    const i32 surface = env_WaterLevel;
    if (destroyed(o) || dead(o)) {
        o->flags |= DCB_DESTROYED;
        // It floats just under the surface.
        decor_DepthControl(o, surface - UNIT / 256, UNIT / 256, 1);
        return;
    }
    decor_DepthControl(o, surface - UNIT / 2, UNIT / 4, 0);
    if (!authority()) return;
    ObjState* s = o->state;
    dcb* target = s ? s->killTarget : nullptr;
    if (!target) {
        for (u32 i = 0; i < dcb_OrganicCount; ++i) {
            dcb* c = &dcb_Organics[i];
            // Takes the first organic in the water within 32 units, not the nearest, and without
            // asking for its team.
            if (!c->typeIndex || destroyed(c) || c->place.z > surface) continue;
            if (fx_ApproxDist3(iabs(c->place.x - o->place.x), iabs(c->place.y - o->place.y), 0) > 32 * UNIT) continue;
            target = c;
            spotted(o, c);
            if (s) s->killTarget = c;
            break;
        }
    }
    if (target) {
        o->desiredHeading = fx_AngleOfVector(target->place.x - o->place.x, target->place.y - o->place.y);
        o->playerNumber = 3 * UNIT;
        if (fx_ApproxDist3(iabs(target->place.x - o->place.x), iabs(target->place.y - o->place.y), 0) < 4 * UNIT) {
            // Close in, the heading is turned off the bearing by a bit more than 1/16 turn, so the
            // fish circles its prey. A bite follows on average one think in eight.
            o->desiredHeading += 0x11000000;
            if ((fx_Random() & 7) == 0) {
                rounds_AddImpact(4, target->place.x, target->place.y, target->place.z, o);
                ptl_SpawnEffectByName(target, nullptr, target->place.x, target->place.y, target->place.z, "Effect_BullVFlesh");
                sound_PlayAt(132, target->place.x, target->place.y, target->place.z, o);
            }
        }
        // Gives up prey that is destroyed or has left the water; the next think may choose
        // another.
        if (destroyed(target) || target->place.z > surface) {
            if (s) s->killTarget = nullptr;
        }
    } else {
        o->playerNumber = UNIT;
        i32 x, y;
        if (s && s->goalType == 1 && mission_GetPathPoint(static_cast<i32>(s->path), static_cast<i32>(s->waypoint), &x, &y)) {
            o->desiredHeading = fx_AngleOfVector(x - o->place.x, y - o->place.y);
            if (fx_ApproxDist3(iabs(x - o->place.x), iabs(y - o->place.y), 0) < 2 * UNIT) {
                // Both events have to be reported before the waypoint is advanced, as they name
                // the one just reached. After the last point the path starts again at 0.
                event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
                event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
                if (++s->waypoint >= mission_Paths[s->path % MISSION_PATHS].count) s->waypoint = 0;
            }
        }
    }
}

void prnh_Move(dcb* o) {
    if (!destroyed(o)) {
        decor_TurnToward(o, o->desiredHeading);
        decor_ApproachSpeed(o, static_cast<i32>(o->playerNumber));
        decor_MoveAlongHeading(o);
    }
    // A dead fish still follows vel[2], so it floats up while the horizontal motion has ended.
    o->place.z += o->vel[2];
    // Holds the fish at the surface when the upward speed would carry it out of the water.
    if (o->place.z > env_WaterLevel) o->place.z = env_WaterLevel;
}

void vult_Think(dcb* o, i32) {
    if (!authority()) {
        o->thinkTimer = 16;
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= 0x10c;
        sound_PlayAt(146, o->place.x, o->place.y, o->place.z, o);
        o->thinkTimer = 1024;
        return;
    }
    ObjState* s = o->state;
    i32 x = o->place.x, y = o->place.y;
    bool far = false;
    if (s && s->goalType == 1 && mission_GetPathPoint(static_cast<i32>(s->path), static_cast<i32>(s->waypoint), &x, &y))
        far = fx_ApproxDist3(iabs(x - o->place.x), iabs(y - o->place.y), 0) > 64 * UNIT;
    // Circles toward its goal, 3/32 turn off the bearing.
    o->desiredHeading = fx_AngleOfVector(x - o->place.x, y - o->place.y) + 0x0C000000;
    // Slower while far off and faster when circling near the goal, where it also thinks twice as
    // often.
    o->playerNumber = static_cast<u32>(far ? 2 * UNIT : 3 * UNIT);
    if ((++o->classE & 63) == 0) sound_PlayAt(144, o->place.x, o->place.y, o->place.z, o);
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* c = &dcb_Organics[i];
        if (!c->typeIndex || destroyed(c) || c->team == o->team) continue;
        const u32 h = fx_AngleOfVector(c->place.x - o->place.x, c->place.y - o->place.y);
        // Reports whoever of another team lies within 65/256 turn of its heading, roughly the
        // front half, with no limit on distance.
        if (iabs(static_cast<i32>(h - o->place.yaw)) <= (65 << 24)) spotted(o, c);
    }
    o->thinkTimer = far ? 16 : 8;
}

void vult_Move(dcb* o) {
    if (destroyed(o)) {
        fallToGround(o);
        return;
    }
    decor_TurnToward(o, o->desiredHeading);
    decor_ApproachSpeed(o, static_cast<i32>(o->playerNumber));
    decor_MoveAlongHeading(o);
}

void peng_Think(dcb* o, i32 event) {
    // Other machines learn of the death through this event. The flag set here then ends the think
    // at the test below.
    if (event == OBJEV_KILLED && !authority()) {
        dcb_ClearAttachedScars(o);
        sound_PlayAt(129, o->place.x, o->place.y, o->place.z, o);
        o->flags |= DCB_DESTROYED | DCB_HUSK;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (authority() && dead(o)) {
        dcb_ClearAttachedScars(o);
        sound_PlayAt(129, o->place.x, o->place.y, o->place.z, o);
        objclass_KillItem(o, 0);
        o->flags |= DCB_DESTROYED | DCB_HUSK;
        o->thinkTimer = 1024;
        return;
    }
    ObjState* s = o->state;
    i32 x, y;
    // Cleared on each think, so a penguin without a path, or whose path point can't be found,
    // slows to a stop.
    o->playerNumber = 0;
    if (s && s->goalType == 1 && mission_GetPathPoint(static_cast<i32>(s->path), static_cast<i32>(s->waypoint), &x, &y)) {
        o->desiredHeading = fx_AngleOfVector(x - o->place.x, y - o->place.y);
        o->playerNumber = UNIT / 2;
        if (fx_ApproxDist3(iabs(x - o->place.x), iabs(y - o->place.y), 0) < UNIT) {
            event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
            event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
            if (++s->waypoint >= mission_Paths[s->path % MISSION_PATHS].count) s->waypoint = 0;
        }
    }
    o->thinkTimer = 8;
}

void peng_Move(dcb* o) {
    if (destroyed(o)) return;
    const bool wasIn = o->classC != 0;
    decor_TurnToward(o, o->desiredHeading);
    decor_ApproachSpeed(o, static_cast<i32>(o->playerNumber));
    decor_MoveAlongHeading(o);
    const i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    const bool inWater = g < env_WaterLevel;
    // classC remembers whether the last call was in water, so the splash comes only on entering.
    if (inWater && !wasIn && authority()) {
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, env_WaterLevel, "Effect_BigSplash");
        sound_PlayAt(130, o->place.x, o->place.y, env_WaterLevel, o);
        sound_PlayAt(131, o->place.x, o->place.y, env_WaterLevel, o);
    }
    o->classC = inWater;
    // Waddle on land, a gentle bob in the water.
    o->classE += inWater ? 0x1000000 : 0x4000000;
    i32 s, c;
    fx_SinCos(static_cast<u32>(o->classE), &s, &c);
    // The waddle peaks at 2^26, or 1/64 turn. In water the same sine moves the height instead, by
    // up to 1/16 unit, and its phase runs four times slower.
    o->place.roll = static_cast<u32>(inWater ? 0 : s << 4);
    o->place.z = (inWater ? env_WaterLevel - UNIT / 4 : g) + (inWater ? (s >> 10) : 0);
}

// --- destructible things ---

void mine_Think(dcb* o, i32 event) {
    if ((event == OBJEV_HIT || event == OBJEV_BLAST) && dead(o) && !destroyed(o)) {
        dcb_ClearAttachedScars(o);
        // Set before the blast, so a blast event that comes back to this mine finds it already
        // destroyed and doesn't set it off again.
        o->flags |= DCB_DESTROYED;
        boom(o, 0, 0);
    }
    o->thinkTimer = 64;
}

namespace {

void groundExplosion(dcb* o) {
    Placement p = o->place;
    p.z += UNIT;
    dcb_ExplodeGround(o, &p, UNIT / 4);
    ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z - UNIT / 2, "Effect_GroundBurst");
}

// 48 splinters of the five splinter types about the object; in ring A for the cactus.
void splinterBurst(dcb* o, bool cactus) {
    for (i32 k = 0; k < 48; ++k) {
        const i32 type = g_splinter[fx_Random() % 5];
        if (!type) continue;
        dcb s{};
        s.typeIndex = static_cast<u32>(type);
        s.def = itemdef_Get(type);
        s.model = s.def ? s.def->model : nullptr;
        s.place = o->place;
        s.place.x += (fx_Random() - 32768) / 4;
        s.place.y += (fx_Random() - 32768) / 8;
        // A cactus splinter starts between 1 and 6.875 units up, following k. For the other trees
        // the range is 0 to about 0.88 unit, close to the foot.
        s.place.z += cactus ? UNIT + k * (UNIT / 8) : UNIT / 10 * 3 * k / 16;
        s.vel[0] = (fx_Random() - 32768) / 16;
        s.vel[1] = (fx_Random() - 32768) / 16;
        s.vel[2] = UNIT / 32 + fx_Random() / 16;
        s.place.yaw = static_cast<u32>(fx_Random()) << 16;
        s.scale = 2 * UNIT + fx_Random() / 2;
        s.move = gdeb_Move;
        s.think = objclass_NullThink;
        s.hp = 1;
        if (cactus) {
            s.damageCause = 360;
            dcb_StoreInstance(&s, 1);
        } else {
            dcb_StoreInstance(&s, 0);
        }
    }
    if (cactus) sound_PlayAt(69, o->place.x, o->place.y, o->place.z, o);
}

void oakBurst(dcb* o) {
    // Puffs up the trunk at 1, 1.75 and so on to 5.5 units: seven, as the next would be at 6.25.
    for (i32 z = UNIT; z <= 6 * UNIT; z += 3 * UNIT / 4)
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z + z, "Effect_SmokePuff");
    const i32 parts = o->model && o->model->cmodel ? o->model->cmodel->partCount : 0;
    for (i32 p = 0; p < parts; ++p) {
        i32 w[3];
        decor_ModelPointWorld(o, w, p);
        for (i32 k = 0; k < 8; ++k)
            ptl_SpawnEffectByName(o, nullptr, w[0] + (fx_Random() - 32768), w[1] + (fx_Random() - 32768), w[2], "Effect_SmokePuff");
    }
    splinterBurst(o, false);
}

}  // namespace

void gnrc_Think(dcb* o, i32 event) {
    if (!authority()) {
        if (event == OBJEV_KILLED) {
            dcb_ClearAttachedScars(o);
            groundExplosion(o);
            o->flags |= DCB_DESTROYED | DCB_HUSK;
        }
        o->thinkTimer = destroyed(o) ? 1024 : 1920;
        return;
    }
    // The authority takes a death in stages, tested latest first: out of hit points sets
    // destroyed, the next think explodes and reports it, and after that the husk is parked.
    // Testing in the other order would hold it at the first stage, since its hit points stay at
    // zero.
    if (o->flags & DCB_HUSK) {
        o->thinkTimer = OBJCLASS_PARKED;
    } else if (destroyed(o)) {
        groundExplosion(o);
        objclass_KillItem(o, 0);
        o->flags |= DCB_HUSK;
        o->thinkTimer = 1024;
    } else if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED;
        o->thinkTimer = 32;
    } else {
        o->thinkTimer = 1920;
    }
}

void cact_Think(dcb* o, i32 event) {
    // The authority goes by hit points and the others by the killed event. Both need the destroyed
    // flag clear, so the burst is shown once.
    const bool show = (authority() && dead(o) && !destroyed(o)) || (!authority() && event == OBJEV_KILLED && !destroyed(o));
    if (show) {
        dcb_ClearAttachedScars(o);
        splinterBurst(o, true);
        if (authority()) objclass_KillItem(o, 0);
        o->flags |= DCB_DESTROYED | DCB_HUSK;
    }
    o->thinkTimer = destroyed(o) ? 1024 : 1920;
}

void lamp_Think(dcb* o, i32 event) {
    o->thinkTimer = 1920;
    if (event != OBJEV_HIT || destroyed(o)) return;
    const RoundHit* hit = rounds_CurrentHit();
    // Without a current round or its definition the hit counts as kind 1, which pushes the lamp.
    const i32 kind = hit && hit->round && hit->round->def ? static_cast<i32>(hit->round->ammoType & 3) : 1;
    if (kind == 0 || kind == 2) {
        // Kinds 0 and 2 have their damage given back before the death test below, so such hits
        // don't wear the lamp down.
        if (hit) o->hp = static_cast<i16>(o->hp + hit->damage);
    } else {
        // The hit kicks the swing speed at random; lamp_Move turns that into a lean. The clamp
        // stops repeated hits from building up an endless swing.
        o->classD = clampi(o->classD + (fx_Random() - 32768) * 64, -(1 << 27), 1 << 27);
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        i32 head[3];
        decor_ModelPointWorld(o, head, 1);
        ptl_SpawnEffectByName(o, nullptr, head[0], head[1], head[2], "Effect_SmokePuff");
        ptl_SpawnEffectByName(o, nullptr, head[0], head[1], head[2] + UNIT / 4, "Effect_SmokePuff");
        o->flags |= 0x10c;
    }
}

void lamp_Move(dcb* o) {
    // The lean swings back toward upright and is damped.
    o->classD -= o->classC / 16;
    o->classD -= o->classD / 32;
    o->classC += o->classD;
    o->place.roll = static_cast<u32>(o->classC);
}

void palm_Think(dcb* o, i32 event) {
    if (!authority()) {
        if (event == OBJEV_KILLED && !destroyed(o)) objclass_DestroyTree(o);
        o->thinkTimer = destroyed(o) ? 1024 : randomPeriod();
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (event == OBJEV_HIT) {
        const RoundHit* hit = rounds_CurrentHit();
        // Hits on the crown drop fronds, in up to two stages.
        if (hit && hit->part >= 1 && o->classE < 2) {
            const i32 frond = itemdef_FindByTypeId(4114);
            if (frond) {
                dcb f{};
                f.typeIndex = static_cast<u32>(frond);
                f.def = itemdef_Get(frond);
                f.model = f.def ? f.def->model : nullptr;
                // Writes three values starting at x, so it relies on x, y and z lying next to each
                // other in the placement.
                decor_ModelPointWorld(o, &f.place.x, hit->part);
                f.place.yaw = static_cast<u32>(fx_Random()) << 16;
                f.move = decor_DropToGround;
                f.think = objclass_NullThink;
                f.hp = 1;
                dcb_StoreInstance(&f, 0);
                sound_PlayAt(128, o->place.x, o->place.y, o->place.z, o);
            }
            ++o->classE;
        }
        // Comes back soon after a hit; that tick then sets the usual random period again.
        o->thinkTimer = 32;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        objclass_DestroyTree(o);
        objclass_KillItem(o, -1);
        return;
    }
    if (event == OBJEV_TICK) {
        objclass_InterruptSound(o, 0);
        o->thinkTimer = randomPeriod();
    }
}

void oakt_Think(dcb* o, i32 event) {
    if (!authority()) {
        if (event == OBJEV_KILLED && !destroyed(o)) {
            dcb_ClearAttachedScars(o);
            oakBurst(o);
            o->flags |= DCB_DESTROYED | DCB_HUSK;
        }
        o->thinkTimer = destroyed(o) ? 1024 : randomPeriod();
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        oakBurst(o);
        objclass_KillItem(o, 0);
        // Marks the oak as handled. Later thinks leave at the destroyed test, though its hit
        // points are still zero.
        o->flags |= DCB_DESTROYED | DCB_HUSK;
        o->thinkTimer = 1024;
        return;
    }
    if (event == OBJEV_TICK) objclass_InterruptSound(o, 0);
    o->thinkTimer = randomPeriod();
}

namespace {

void woodsThink(dcb* o, i32 event, i32 sound) {
    const bool show = (authority() && dead(o) && !destroyed(o)) || (!authority() && event == OBJEV_KILLED && !destroyed(o));
    if (show) {
        dcb_ClearAttachedScars(o);
        objclass_SpawnPartFlames(o, 1);
        sound_PlayAt(sound, o->place.x, o->place.y, o->place.z, o);
        // Things of the same group on top of the structure fall when it goes. Group 0 is left out,
        // as it would tie unrelated objects together.
        if (o->group && o->model) {
            const i32 r = o->model->boundingRadius;
            decor_DropGroupObjects(o->place.x - r, o->place.y - r, o->place.x + r, o->place.y + r, o->place.z, o->group);
        }
        if (authority()) {
            objclass_KillItem(o, 0);
            objclass_Objective(o);
        }
        o->flags |= DCB_DESTROYED | DCB_HUSK;
    }
    o->thinkTimer = destroyed(o) ? 1024 : 1920;
}

}  // namespace

void wdsm_Think(dcb* o, i32 event) { woodsThink(o, event, 89); }
void wdmd_Think(dcb* o, i32 event) { woodsThink(o, event, 88); }
void wdlg_Think(dcb* o, i32 event) { woodsThink(o, event, 87); }

void bldg_Think(dcb* o, i32) {
    o->thinkTimer = 1024;
    if (!authority() || destroyed(o) || !dead(o)) return;
    dcb_ClearAttachedScars(o);
    // Set before the hit points in the box are cleared, so this building already counts as handled
    // when that reaches its own place.
    o->flags |= DCB_DESTROYED | DCB_HUSK | DCB_CHANGED;
    if (o->model && o->model->cmodel) {
        fxmat_FromPlacement(&o->matrix, &o->place);
        const i32* b = o->model->cmodel->box;
        const i32 lo[3] = {b[0], b[2], b[4]}, hi[3] = {b[1], b[3], b[5]};
        i32 wl[3], wh[3];
        fxmat_TransformPoint(&o->matrix, lo, wl);
        fxmat_TransformPoint(&o->matrix, hi, wh);
        auto mn = [](i32 a, i32 c) { return a < c ? a : c; };
        auto mx = [](i32 a, i32 c) { return a > c ? a : c; };
        // The two corners are sorted on each axis because the turn can swap them: at half a turn
        // the low x corner ends up on the high side.
        server_ZeroHitPointsInBox(mn(wl[0], wh[0]), mn(wl[1], wh[1]), mn(wl[2], wh[2]), mx(wl[0], wh[0]), mx(wl[1], wh[1]),
                                  mx(wl[2], wh[2]));
    }
    objclass_KillItem(o, 0);
}

void vtrg_Think(dcb* o, i32) {
    o->thinkTimer = 1024;
    // Only marks the object as destroyed, with no effect, sound or kill message from here.
    if (authority() && dead(o) && !destroyed(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED | DCB_HUSK;
    }
}

void gdeb_Move(dcb* o) {
    o->place.x += o->vel[0];
    o->place.y += o->vel[1];
    o->place.z += o->vel[2];
    o->place.yaw += 1u << 24;
    o->place.pitch += 0x3800000;
    o->vel[2] -= 167;
    // The splinter goes at its first touch of the ground. Removal comes last, since the object
    // can't be used afterwards.
    if (o->place.z <= polytrn_GetHeightSmooth(o->place.x, o->place.y)) dcb_RemoveObjectQuiet(o);
}

void psec_Move(dcb* o) {
    // Bit 0 of classE selects the spin: 1/32 turn per call when set, 1/128 when clear.
    o->place.yaw += (o->classE & 1) ? 1u << 27 : 1u << 25;
    const i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    // A change in ground height of more than 5344, about 0.08 unit, since the last call makes a
    // sound; smoother ground stays silent. classC holds the height to compare with.
    if (iabs(g - o->classC) > 5344) sound_PlayAt(127, o->place.x, o->place.y, g, o);
    o->classC = g;
    o->place.z = g;
}
