// Test rounds and impact distances.
#include "units/ballistic.h"

#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/weapon.h"
#include "world/dcb.h"
#include "world/rounds_hit.h"
#include "world/world_hooks.h"

namespace {

constexpr i32 kEye = 45875;  // 0.7
constexpr u32 kAutoLobAbility = 16;
constexpr u32 kLobStep = 95443712;  // 8 degrees

i32 iabs(i32 v) { return v < 0 ? -v : v; }

// Dividing by four halves the root, so k shifts right by 2 are undone by one shift left by k: 2^32
// becomes 2^30 with k = 1, and its root 2^15 comes back as 2^16. Large results are therefore
// multiples of 2^k; zero or negative input gives 0.
i32 isqrt64(i64 v) {
    if (v <= 0) return 0;
    if (v > 0x7FFFFFFF) {
        // Beyond the fixed root's range: scale down by 4^k and back.
        i32 k = 0;
        while (v > 0x7FFFFFFF) v >>= 2, ++k;
        return fx_Sqrt(static_cast<i32>(v)) << k;
    }
    return fx_Sqrt(static_cast<i32>(v));
}

// Moves the round by one tick's velocity, or up to the nearest hit, then changes the velocity for
// the next tick. out is written only on a hit, so the caller has to clear its kind beforehand.
void step(TestRound* r, TestHit* out, bool lobbed) {
    if (!r) return;
    if (r->life < 1) {
        r->active = 0;
        r->life = 0;
        return;
    }
    if (!(r->flags & AMMO_NOCOLLIDE) && r->pos[2] < -FX_ONE) {
        r->active = 0;
        r->life = 0;
        return;
    }
    const i64 sq = static_cast<i64>(r->vel[0]) * r->vel[0] + static_cast<i64>(r->vel[1]) * r->vel[1] +
                   static_cast<i64>(r->vel[2]) * r->vel[2];
    // sq has 32 fraction bits; >> 16 leaves 16, and the root then needs << 8 to be 16.16 again.
    // Speeds come in steps of 256: a velocity of (0, 0, -167) gives 27889 >> 16 = 0.
    const i32 speed = isqrt64(sq >> 16) << 8;
    if (env_WaterLevel && r->pos[2] < env_WaterLevel && !(r->flags & AMMO_TGRENADE) && speed < 16384) r->active = 0;
    // A zero speed must leave here, since the direction below divides by it. A lobbed round gets
    // gravity first and moves once its speed reaches 256; a straight one just uses up a tick of
    // life.
    if (speed == 0) {
        if (lobbed) {
            r->vel[2] -= BALLISTIC_GRAVITY;
            return;
        }
        --r->life;
        return;
    }
    // 2^32 / speed makes vel * scale >> 16 a unit vector in 16.16: at speed 131072 the scale is
    // 32768, and a component of 131072 becomes 65536.
    const i64 scale = (static_cast<i64>(1) << 32) / speed;
    const i32 dir[3] = {static_cast<i32>((r->vel[0] * scale) >> 16), static_cast<i32>((r->vel[1] * scale) >> 16),
                        static_cast<i32>((r->vel[2] * scale) >> 16)};
    const i32 end[3] = {r->pos[0] + r->vel[0], r->pos[1] + r->vel[1], r->pos[2] + r->vel[2]};
    if (end[2] < -16000 * FX_ONE) {
        r->active = 0;
        r->life = 0;
        return;
    }
    // d starts as the length of this tick's path, so a hit counts only when it is nearer than the
    // end; each accepted hit lowers the limit for the tests that follow.
    i32 d = speed;
    i32 kind = 0;
    dcb* struck = nullptr;
    if (!(r->flags & AMMO_NOCOLLIDE)) {
        i32 p[3];
        if (polytrn_IntersectSegment(r->pos, end, p) == 0) {
            const i64 dx = p[0] - r->pos[0], dy = p[1] - r->pos[1], dz = p[2] - r->pos[2];
            const i32 t = isqrt64((dx * dx + dy * dy + dz * dz) >> 16) << 8;
            if (t < d) d = t, kind = 1;
        }
    }
    // The rounds table's own segment tests, decorations, items, organics and the water
    // surface (met going down) in that order, the nearest hit kept.
    SegmentTest seg;
    // seg stays untouched: each table test works on a fresh copy, because it leaves hitDistance
    // and hitOwner in the segment it is given.
    rounds_BuildSegment(&seg, r->pos, end, r->shooter);
    auto nearer = [&](const SegmentTest& t) { return t.hitDistance < d; };
    SegmentTest t = seg;
    if (!rounds_HitTestObjects(dcb_Decorations, dcb_DecorationCount, &t, 1) && nearer(t))
        d = t.hitDistance, kind = 2, struck = &dcb_Decorations[t.hitOwner];
    t = seg;
    if (!(lobbed ? rounds_TestObjectsAlongPath(dcb_Items, dcb_ItemCount, &t)
                 : rounds_HitTestObjectsB(dcb_Items, dcb_ItemCount, &t)) &&
        nearer(t))
        d = t.hitDistance, kind = 3, struck = &dcb_Items[t.hitOwner];
    t = seg;
    if (!rounds_TestOrganicsAlongPath(dcb_Organics, dcb_OrganicCount, &t) && nearer(t))
        d = t.hitDistance, kind = 4, struck = &dcb_Organics[t.hitOwner];
    t = seg;
    if (env_WaterLevel && r->vel[2] < 0 && !rounds_CrossesWaterLevel(&t) && t.hitDistance >= 0 && nearer(t))
        d = t.hitDistance, kind = 5, struck = nullptr;
    if (!kind || d >= speed) {
        r->pos[0] = end[0], r->pos[1] = end[1], r->pos[2] = end[2];
    } else {
        // The round stops short of the surface, by 1/64 unit or 1/8 for AMMO_TGRENADE, and the hit
        // reports that point. With d = 65536 and back = 1024 it travels 64512 along dir; with d
        // below back it ends slightly behind its start.
        const i32 back = (r->flags & AMMO_TGRENADE) ? 8192 : 1024;
        const i64 t = d - back;
        for (i32 k = 0; k < 3; ++k) r->pos[k] += static_cast<i32>((static_cast<i64>(dir[k]) * t) >> 16);
        if (out) {
            out->x = r->pos[0], out->y = r->pos[1], out->z = r->pos[2];
            out->kind = kind;
            out->object = kind == 1 || kind == 5 ? nullptr : struck;
        }
    }
    if (lobbed) {
        if (!(r->flags & AMMO_NOGRAVITY))
            r->vel[2] -= (r->flags & AMMO_TGRENADE) && r->pos[2] <= env_WaterLevel ? 20 : BALLISTIC_GRAVITY;
        // The drag as the rounds table applies it: in the wind's frame above the water.
        if (r->drag && r->drag != 0x10000) {
            const bool under = r->pos[2] <= env_WaterLevel;
            for (i32 k = 0; k < 3; ++k) {
                const i32 w = under ? 0 : weather_Wind[k];
                // With drag 0xC000 and no wind 65536 becomes 49152. In wind the velocity settles
                // at -w, the value this formula leaves unchanged.
                r->vel[k] = static_cast<i32>((static_cast<i64>(r->vel[k] + w) * r->drag) >> 16) - w;
            }
        }
    }
    --r->life;
}

// Flies the round until it strikes something or its life ends: 1 and the hit.
i32 fly(TestRound* r, TestHit* hit, bool lobbed) {
    hit->kind = 0;
    hit->object = nullptr;
    while (r->life > 0) {
        if (lobbed) ballistic_StepLobbed(r, hit);
        else ballistic_StepStraight(r, hit);
        if (hit->kind) return 1;
    }
    return 0;
}

Placement placeOf(const dcb* o, i32 lift, u32 dh, u32 dp) {
    Placement p = o->place;
    p.z += lift;
    p.yaw += dh;
    p.pitch += dp;
    return p;
}

// Flies a straight round of type 0, so gravity and drag play no part; the definition's life is
// replaced by BALLISTIC_PROBE_LIFE.
i32 probe(dcb* o, const Placement& from, TestHit* hit) {
    TestRound r;
    ballistic_InitTestRound(o, &r, &from, 0);
    r.life = BALLISTIC_PROBE_LIFE;
    return fly(&r, hit, false);
}

// The AutoLob search toward the aim point; 1 when a trial scored.
i32 search(dcb* shooter, const i32* aim, u32* pitch, u32 stopAt) {
    const i32 ammo = weapon_GetRoundType(shooter->weaponNumber);
    i32 stepTurn = static_cast<i32>(kLobStep);
    u32 p = shooter->place.pitch;
    u32 best = shooter->place.pitch;
    bool scored = false;
    u32 previous = 0xFFFFFFFFu;
    for (i32 trial = 0; trial < 12; ++trial) {
        Placement from = shooter->place;
        from.pitch = p;
        TestRound r;
        ballistic_InitTestRound(shooter, &r, &from, ammo);
        if (r.life > BALLISTIC_TRIAL_LIFE) r.life = BALLISTIC_TRIAL_LIFE;
        TestHit hit;
        if (!fly(&r, &hit, true)) continue;
        const u32 dist = static_cast<u32>(
            ballistic_CoarseDistance(iabs(hit.x - aim[0]), iabs(hit.y - aim[1]), iabs(hit.z - aim[2])));
        if (dist < previous) best = p, scored = true;
        // Coarse distances are multiples of 32768, so a stopAt of 513 accepts only 0, less than
        // half a unit off on each axis, while 0x40001 accepts up to 4.0 units.
        if (dist < stopAt) break;
        // A trial no better than the last suggests the best pitch was passed, so the step turns
        // back at half size. With distances 100, 60 and 80 at p, p + 8 and p + 16 degrees, the
        // next trial is at p + 12.
        if (dist >= previous) stepTurn = -(stepTurn >> 1);
        p += static_cast<u32>(stepTurn);
        previous = dist;
    }
    *pitch = scored ? best : shooter->place.pitch;
    return scored ? 1 : 0;
}

}  // namespace

// A null place leaves a cleared round with life 0, which fly ends at once. Without an ammo
// definition the round has neither speed nor life.
void ballistic_InitTestRound(dcb* shooter, TestRound* r, const Placement* place, i32 ammo) {
    if (!r) return;
    memset(r, 0, sizeof *r);
    r->shooter = shooter;
    r->ammo = ammo;
    if (!place) return;
    r->active = 1;
    r->pos[0] = place->x, r->pos[1] = place->y, r->pos[2] = place->z;
    r->heading = place->yaw;
    r->pitch = place->pitch;
    const AmmoDef* def = ammodef_Get(ammo);
    const i32 velocity = def && def->velocity > 0 ? def->velocity : 0;
    i32 sh, ch, sp, cp;
    fx_SinCos(place->yaw & 0xFFFF0000u, &sh, &ch);
    fx_SinCos(place->pitch & 0xFFFF0000u, &sp, &cp);
    // Unit direction at 2^22; the speed in units a tick.
    const i64 speed = (static_cast<i64>(velocity) << 16) / 62;
    const i64 ux = (static_cast<i64>(ch) * cp) >> 22, uy = (static_cast<i64>(sh) * cp) >> 22, uz = sp;
    r->vel[0] = static_cast<i32>((ux * speed) >> 22);
    r->vel[1] = static_cast<i32>((uy * speed) >> 22);
    r->vel[2] = static_cast<i32>((uz * speed) >> 22);
    if (!def) return;
    r->flags = def->flags;
    r->life = def->maxAge > 0 ? def->maxAge : 0;
    // Bits 16 to 22 of the heading shorten the life by 0 to 127 ticks: a yaw of 0x00450000 takes
    // off 69. Trials that differ only in pitch thus get the same life.
    if (def->flags & AMMO_TGRENADE) r->life -= static_cast<i32>((place->yaw >> 16) & 127);
    r->life2 = r->life;
    r->drag = def->drag;
}

void ballistic_StepStraight(TestRound* r, TestHit* hit) { step(r, hit, false); }

void ballistic_StepLobbed(TestRound* r, TestHit* hit) { step(r, hit, true); }

// Works in half units and returns a multiple of 32768: offsets of 3.0 and 4.0 become 6 and 8,
// whose root 10 gives 327680, or 5.0. Callers pass magnitudes, because >> rounds a negative offset
// away from zero.
i32 ballistic_CoarseDistance(i32 dx, i32 dy, i32 dz) {
    const i64 a = dx >> 15, b = dy >> 15, c = dz >> 15;
    return isqrt64(a * a + b * b + c * c) << 15;
}

i32 ballistic_PreciseDistance(i32 x, i32 y, i32 z) {
    return isqrt64(static_cast<i64>(x) * x + static_cast<i64>(y) * y + static_cast<i64>(z) * z);
}

// Only in the player's own scope view does the ray start at eyeHeight, and there dh and dp are
// ignored. The distance is measured from the object's place, not from the raised eye.
i32 ballistic_ImpactDistance(dcb* o, u32 dh, u32 dp) {
    if (!o) return BALLISTIC_NO_HIT;
    Placement from;
    if (camera_Mode == 0 && player_ScopeViewActive() && o == player_State.object)
        from = placeOf(o, player_State.eyeHeight, 0, 0);
    else
        from = placeOf(o, kEye, dh, dp);
    TestHit hit;
    if (!probe(o, from, &hit)) return BALLISTIC_NO_HIT;
    return fx_ApproxDist3(iabs(hit.x - o->place.x), iabs(hit.y - o->place.y), iabs(hit.z - o->place.z));
}

// The ray starts at the object's place without eye lift. Null can also mean that terrain or water
// was struck.
dcb* ballistic_ImpactObject() {
    dcb* o = player_State.object;
    if (!o) return nullptr;
    TestHit hit;
    if (!probe(o, o->place, &hit)) return nullptr;
    return hit.object;
}

i32 ballistic_AutoLobPitch(dcb* shooter, u32* pitch) {
    if (!shooter || !pitch) {
        if (pitch && shooter) *pitch = shooter->place.pitch;
        return 0;
    }
    *pitch = shooter->place.pitch;
    const AmmoDef* a = ammodef_Get(weapon_GetRoundType(shooter->weaponNumber));
    if (!a || !(a->flags & AMMO_LOBBED) || !charattr_HasAbility(static_cast<i32>(shooter->characterId), kAutoLobAbility))
        return 0;
    TestHit hit;
    // The straight probe finds the aim point the lob has to reach; without one the pitch stays the
    // shooter's own.
    if (!probe(shooter, shooter->place, &hit)) return 0;
    const i32 aim[3] = {hit.x, hit.y, hit.z};
    // Aim points nearer than 30.0 units (0x1E0000) keep the plain pitch.
    if (ballistic_CoarseDistance(iabs(hit.x - shooter->place.x), iabs(hit.y - shooter->place.y),
                                 iabs(hit.z - shooter->place.z)) < 0x1E0000)
        return 0;
    search(shooter, aim, pitch, 513);
    return 1;
}

// Aims at the target's place with no test of ability, ammunition or distance, and settles for a
// trial within 4.0 units.
void ballistic_AutoLobAt(dcb* shooter, const dcb* target, u32* pitch) {
    if (!shooter || !pitch) return;
    *pitch = shooter->place.pitch;
    if (!target) return;
    const i32 aim[3] = {target->place.x, target->place.y, target->place.z};
    search(shooter, aim, pitch, 0x40001);
}
