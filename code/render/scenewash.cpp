// Rotor-wash volumes: the registry, the spray and rings, and the queries and pushes.
#include "render/scenewash.h"

#include <cstdlib>
#include <cstring>

#include "core/fx.h"
#include "core/fxmat.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"

WashVolume scene_WashVolumes[SCENE_WASH_VOLUMES];
i32 scene_WashCount = 0;
// Handle of the volume whose spray is being spawned at this moment, 0 otherwise.
// scene_FindWashVolume answers with it at once.
i32 scene_WashSpraying = 0;
i32 scene_WashDustEffect = 0;
i32 scene_WashWaterEffect = 0;

namespace {

i32 mul16(i64 a, i64 b) { return static_cast<i32>((a * b) >> 16); }
// Saturates, since 182 units squared no longer fit in 16.16.
i32 sq16(i64 v) {
    const i64 s = (v * v) >> 16;
    return static_cast<i32>(s > 0x7FFFFFFF ? 0x7FFFFFFF : s);
}
// Six bits coarser than sq16, so lengths up to about 1448 units fit before it saturates.
i32 sq22(i64 v) {
    const i64 s = (v * v) >> 22;
    return static_cast<i32>(s > 0x7FFFFFFF ? 0x7FFFFFFF : s);
}
i32 clampSum(i64 v) { return static_cast<i32>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v); }

bool washOn() { return GameSettings.detail[DETAIL_ROTORWASH] != 0; }

// A volume every reader takes: strong enough, and with a reach (a volume made and not
// yet updated has none).
bool usable(const WashVolume& v) { return v.strength >= SCENE_WASH_FAINT && v.reach > 0 && v.heightReach > 0; }

bool inBox(const WashVolume& v, const i32* p) {
    for (i32 a = 0; a < 3; ++a)
        if (p[a] < v.boxMin[a] || p[a] > v.boxMax[a]) return false;
    return true;
}

// Bit 0x8000 keeps the handle of record 0 apart from 0, which means none.
WashVolume* byHandle(i32 handle) {
    const i32 index = handle & 0x7FFF;
    if (!(handle & 0x8000) || index >= scene_WashCount) return nullptr;
    return &scene_WashVolumes[index];
}

// The axis geometry: how far along the down vector the point lies (t), its offset from
// the axis (o) and the horizontal distance to it.
struct Axis {
    i32 t;
    i32 o[3];
    i32 dist;
};
// t comes out as (centre - p) along the down vector: under an upright rotor a point 10 units below
// the centre has t = -10.0. The foot of the perpendicular is then centre - t * down, and o runs
// from there to the point.
Axis axisOf(const WashVolume& v, const i32* p) {
    i32 d[3];
    scene_WashDown(&v, d);
    Axis a;
    a.t = mul16(d[0], static_cast<i64>(v.centre[0]) - p[0]) + mul16(d[1], static_cast<i64>(v.centre[1]) - p[1]) +
          mul16(d[2], static_cast<i64>(v.centre[2]) - p[2]);
    for (i32 i = 0; i < 3; ++i) a.o[i] = p[i] - (v.centre[i] - mul16(a.t, d[i]));
    // The squares lose 16 bits, so their root is 8 short and is shifted back: 100 units are
    // 6553600, squared and shifted 655360000, root 25600, times 256 again 6553600. The height part
    // of o is left out.
    a.dist = fx_Sqrt(clampSum(static_cast<i64>(sq16(a.o[0])) + sq16(a.o[1]))) << 8;
    return a;
}

// Scales o to a 16.16 direction. At 1/256 unit or less the quotient would blow up or divide by
// zero, so the offset is only multiplied by 16 and the sideways push stays weak near the axis.
void unitOf(const i32* o, i32 dist, i32* u) {
    if (dist > 256) {
        const i64 f = (1LL << 32) / dist;
        for (i32 i = 0; i < 3; ++i) u[i] = static_cast<i32>((static_cast<i64>(o[i]) * f) >> 16);
    } else {
        for (i32 i = 0; i < 3; ++i) u[i] = o[i] * 16;
    }
}

i32 floorAt(i32 x, i32 y) {
    const i32 g = polytrn_GetHeight(x, y);
    return g > env_WaterLevel ? g : env_WaterLevel;
}

}  // namespace

// Past 32 units each further unit takes off 128, so a full strength of 0x10000 reaches 0 at 32 +
// 512 = 544 units, the distance beyond which scene_WashSpray skips a volume. Weaker volumes go
// below zero sooner.
i32 scene_WashSprayShare(i32 strength, i64 d) {
    return d < 0x200000 ? strength : strength - static_cast<i32>((d - 0x200000) >> 9);
}

// The matrix words carry 22 fractional bits and are brought to 16: an upright 0x400000 in word 10
// gives a step of exactly one unit down.
void scene_WashDown(const WashVolume* v, i32* down) {
    down[0] = -(v->matrix[8] >> 6);
    down[1] = -(v->matrix[9] >> 6);
    down[2] = -(v->matrix[10] >> 6);
}

void scene_ClearWashVolumes() {
    memset(scene_WashVolumes, 0, sizeof scene_WashVolumes);
    scene_WashCount = 0;
    scene_WashSpraying = 0;
}

i32 scene_AddWashVolume(dcb* owner, i32 radius, i32 reach, i32 strength) {
    i32 index = -1;
    for (i32 i = 0; i < scene_WashCount && owner; ++i)
        if (scene_WashVolumes[i].owner == owner) {
            index = i;
            break;
        }
    if (index < 0 && scene_WashCount < SCENE_WASH_VOLUMES) index = scene_WashCount++;
    if (index < 0) {
        // Full: a volume that has faded out is taken over.
        for (i32 i = 0; i < scene_WashCount; ++i)
            if (scene_WashVolumes[i].strength < SCENE_WASH_FAINT) {
                index = i;
                break;
            }
        if (index < 0) return 0;
    }
    WashVolume& v = scene_WashVolumes[index];
    // A heightReach of zero keeps the record out of the queries until the first update has given
    // it a centre and a box.
    memset(&v, 0, sizeof v);
    v.owner = owner;
    v.radius = radius;
    v.reach = reach;
    v.influence = static_cast<i32>(static_cast<i64>(reach) * 3);
    v.strength = strength;
    v.stamp = static_cast<i32>(gameloop_GameTick);
    return index | 0x8000;
}

void scene_UpdateWashVolume(i32 handle, dcb* owner, const i32* matrix, i32 heightReach, i32 strength) {
    WashVolume* v = byHandle(handle);
    // A record taken over by another craft still answers to the old handle, so the owner has to
    // match before anything is written.
    if (!v || v->owner != owner || !matrix) return;
    memcpy(v->matrix, matrix, sizeof v->matrix);
    v->heightReach = heightReach;
    v->centre[0] = matrix[3];
    v->centre[1] = matrix[7];
    v->centre[2] = matrix[11];
    const i32 extent = v->influence + heightReach;
    for (i32 a = 0; a < 3; ++a) {
        v->boxMin[a] = v->centre[a] - extent;
        v->boxMax[a] = v->centre[a] + extent;
    }
    v->strength = strength;
    v->stamp = static_cast<i32>(gameloop_GameTick);
}

void scene_WashSpray() {
    if (!washOn() || client_Counters.paused || client_Counters.prompting) return;
    for (i32 i = 0; i < scene_WashCount; ++i) {
        WashVolume& v = scene_WashVolumes[i];
        i32 s = v.strength;
        if (s < SCENE_WASH_FAINT) continue;
        // A volume with no update for more than 15 ticks fades by half on each call: 0x10000 is
        // down to 0x1000, under the faint limit, after four.
        if (static_cast<i32>(gameloop_GameTick) - v.stamp > 15) {
            s /= 2;
            v.strength = s;
        }
        if (v.heightReach <= 0 || v.reach <= 0) continue;
        const i32 a = abs(v.centre[0] - r3d_CurrentView.position[0]);
        const i32 b = abs(v.centre[1] - r3d_CurrentView.position[1]);
        const i64 d = static_cast<i64>(a > b ? a : b) + (a > b ? b : a) / 2;
        if (d > 544LL * 65536) continue;
        const i32 e = scene_WashSprayShare(s, d);
        // The random part rounds up or down by chance: a share of 0x10000 gives 2 sprays, 0xC000
        // gives 1 or 2. A negative share gives none.
        const i32 n = (e + (fx_Random2() & 0x7FFF)) >> 15;
        u32 angle = static_cast<u32>((static_cast<u32>(fx_StdRandom()) << 11) + static_cast<u32>(fx_Random2())) << 12;
        const i32 half = v.heightReach >> 1;
        const i32 steps = static_cast<i32>((half + ((static_cast<i64>(half) * fx_Random2()) >> 16)) >> 16);
        i32 down[3];
        scene_WashDown(&v, down);
        FixMatrix m;
        memcpy(m.m, v.matrix, sizeof m.m);
        for (i32 k = 0; k < n; ++k) {
            // Half a turn, so successive sprays fall on opposite sides of the rotor.
            angle -= 0x80000000u;
            // Starts 5 units from the axis and ends short of the radius: for a radius of 10 the
            // span is 5 to 9.
            const i32 r = static_cast<i32>(((static_cast<i64>(v.radius) - 0x60000) * fx_Random2()) >> 16) + 0x50000;
            i32 sn, cs;
            fx_SinCos(angle, &sn, &cs);
            i32 local[3] = {static_cast<i32>((static_cast<i64>(r) * cs) >> 22),
                            static_cast<i32>((static_cast<i64>(r) * sn) >> 22), 0};
            i32 p[3];
            fxmat_TransformPoint(&m, local, p);
            for (i32 step = 0; step < steps; ++step) {
                p[0] += down[0], p[1] += down[1], p[2] += down[2];
                const i32 g = floorAt(p[0], p[1]);
                if (g > p[2]) {
                    p[0] -= down[0], p[1] -= down[1], p[2] -= down[2];
                    // Set only around the spawn, so that a scene_FindWashVolume call made
                    // meanwhile gets this volume even where several overlap.
                    scene_WashSpraying = i | 0x8000;
                    const bool water = env_WaterLevel && g == env_WaterLevel;
                    const i32 dust = scene_WashDustEffect ? scene_WashDustEffect : Effect_RwDust;
                    const i32 spray = scene_WashWaterEffect ? scene_WashWaterEffect : Effect_RwWater;
                    ptl_SpawnAt(nullptr, nullptr, p[0], p[1], p[2], water ? spray : dust);
                    scene_WashSpraying = 0;
                    break;
                }
            }
        }
        if ((gameloop_MissionTicks & 7) == 0 && env_WaterLevel) {
            const i32 h = v.centre[2] - env_WaterLevel;
            const i32 x = v.centre[0] + mul16(down[0], h), y = v.centre[1] + mul16(down[1], h);
            // Full at the water, fading to nothing at the height reach: a quarter of the way up
            // gives 0.75. A centre below the surface is held at 1.
            f32 f = 1.0f - static_cast<f32>(h) / static_cast<f32>(v.heightReach);
            if (f > 1.0f) f = 1.0f;
            if (f > 0.0f) water_AddRing(x, y, 0, f);
        }
    }
}

// Takes the first volume in table order that covers the point, not the nearest. Either output may
// be null, and both stay untouched when the answer is 0.
i32 scene_QueryWash(const i32* p, i32* strength, i32* direction) {
    for (i32 i = 0; i < scene_WashCount; ++i) {
        const WashVolume& v = scene_WashVolumes[i];
        if (!usable(v) || !inBox(v, p)) continue;
        const Axis a = axisOf(v, p);
        if (a.dist >= v.influence) continue;
        if (strength)
            *strength = static_cast<i32>(65536.0 - static_cast<double>(a.dist) * 65536.0 / v.influence);
        if (direction) unitOf(a.o, a.dist, direction);
        return i | 0x8000;
    }
    return 0;
}

// Circulates a particle: down and outward inside the rotor radius; slowed, drawn back towards the
// axis and lifted between radius and reach; left alone beyond. Position and velocity change in
// place.
void scene_WashPushParticle(i32 handle, i32* pos, i32* vel) {
    if (!washOn()) return;
    WashVolume* vp = byHandle(handle);
    if (!vp || !usable(*vp) || !inBox(*vp, pos)) return;
    const WashVolume& v = *vp;
    const Axis a = axisOf(v, pos);
    i32 u[3];
    unitOf(a.o, a.dist, u);
    if (a.dist < v.radius) {
        if (a.t < v.heightReach / 2) {
            // q runs from 0 at the rotor's height to 256 at the full height reach. At full
            // strength the pull is 2048 at q = 0 and 1024 at q = 128.
            const i32 q = static_cast<i32>((static_cast<i64>(abs(a.t)) << 8) / v.heightReach);
            if (q <= 255) vel[2] -= mul16(v.strength, (256 - q) << 3);
        }
        if (vel[2] > 0) vel[2] -= 1024;
        const i32 floor = floorAt(pos[0], pos[1]) + 0x4000;
        pos[2] -= 4096;
        if (pos[2] > floor) {
            vel[0] += mul16(v.strength, u[0]) >> 8;
            vel[1] += mul16(v.strength, u[1]) >> 8;
        } else {
            pos[2] = floor;
            vel[2] = 0;
            // Along the floor the outward push is four times what it is in the air.
            vel[0] += mul16(v.strength, u[0]) >> 6;
            vel[1] += mul16(v.strength, u[1]) >> 6;
        }
    } else if (a.dist < v.reach) {
        vel[0] = vel[0] - (vel[0] >> 4) - (u[0] >> 7);
        vel[1] = vel[1] - (vel[1] >> 4) - (u[1] >> 7);
        if (vel[2] < 2048) vel[2] += 128;
    }
}

i32 scene_FindWashVolume(const i32* p) {
    if (scene_WashSpraying) return scene_WashSpraying;
    i32 best = 0, bestDist = 0;
    for (i32 i = 0; i < scene_WashCount; ++i) {
        const WashVolume& v = scene_WashVolumes[i];
        if (!usable(v) || !inBox(v, p)) continue;
        const i64 dx = static_cast<i64>(v.centre[0]) - p[0], dy = static_cast<i64>(v.centre[1]) - p[1],
                  dz = static_cast<i64>(v.centre[2]) - p[2];
        const i32 dist = fx_Sqrt(clampSum(static_cast<i64>(sq22(dx)) + sq22(dy) + sq22(dz))) << 11;
        if (dist >= v.influence) continue;
        if (!best || dist < bestDist) {
            best = i | 0x8000;
            bestDist = dist;
        }
    }
    return best;
}

WashVolume* scene_FindWashNear(const i32* p, i32 range) {
    WashVolume* found = nullptr;
    // The bound shrinks to the best distance so far and the tests below use it, so each later
    // volume must be closer still.
    i32 bound = range;
    for (i32 i = 0; i < scene_WashCount; ++i) {
        WashVolume& v = scene_WashVolumes[i];
        if (!usable(v)) continue;
        const i64 dx = static_cast<i64>(v.centre[0]) - p[0], dy = static_cast<i64>(v.centre[1]) - p[1];
        if (llabs(dx) > bound || llabs(dy) > bound) continue;
        // Height counts half, and only centres level with the point or above it pass. At full
        // strength a bound of 100 units accepts a centre up to 200 higher, at half strength up to
        // 100.
        const i64 hz = (static_cast<i64>(v.centre[2]) - p[2]) >> 1;
        if (hz < 0 || hz > mul16(v.strength, bound)) continue;
        const i32 dist = fx_Sqrt(clampSum(static_cast<i64>(sq22(hz)) + sq22(dy) + sq22(dx))) << 11;
        if (dist < bound) {
            bound = dist;
            found = &v;
        }
    }
    return found;
}

// The early returns leave out and magnitude as the caller had them.
void scene_WashPushObject(i32 handle, const i32* p, i32* out, i32* magnitude) {
    if (!washOn()) return;
    WashVolume* vp = byHandle(handle);
    if (!vp || !usable(*vp)) return;
    const WashVolume& v = *vp;
    const i64 d[3] = {static_cast<i64>(p[0]) - v.centre[0], static_cast<i64>(p[1]) - v.centre[1],
                      static_cast<i64>(p[2]) - v.centre[2]};
    const i32 r = fx_Sqrt(clampSum(static_cast<i64>(sq16(d[1])) + sq16(d[0]))) << 8;
    if (llabs(d[2]) > v.influence || r >= v.influence) return;
    i32 s = static_cast<i32>(65536 - llabs(d[2]) * 65536 / v.influence);
    i32 k = s;
    const i32 floor = floorAt(p[0], p[1]);
    // The minus binds before the shift: a quarter of the push, downward, given up when it would
    // carry the point to the floor or under it.
    out[2] = -k >> 2;
    if (p[2] + out[2] <= floor) {
        out[2] = 0;
        k = 0;
    }
    if (r > v.radius) {
        const i32 rr = r < v.influence ? r : v.influence;
        // The correction comes to 4 * height offset / influence. With an influence of 60 and a
        // point 30 below and 40 out, s starts at 0.5, lean is -3.0, times 40/60 is -2.0, and s
        // ends at 2.5. The same point 30 above ends at -1.5, a push towards the axis.
        const i64 lean = ((d[2] << 16) / rr) * 4;
        s -= static_cast<i32>((lean * ((static_cast<i64>(rr) << 16) / v.influence)) >> 16);
    }
    if (s) {
        i32 ux = 0, uy = 0;
        if (r >= 257) {
            const i64 f = (1LL << 32) / r;
            ux = static_cast<i32>((d[0] * f) >> 16);
            uy = static_cast<i32>((d[1] * f) >> 16);
        }
        out[0] = mul16(ux, s) >> 4;
        out[1] = mul16(uy, s) >> 4;
    }
    const i64 m = static_cast<i64>(k) + s;
    *magnitude = static_cast<i32>(m < 0 ? -m : m);
}
