// The rounds table: firing, the flight step of every live round, drag, the trail ring
// and the smoke-puff textures.
#include "world/rounds.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "core/fx.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "ghw/gimage.h"
#include "ghw/gtexture.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "units/player.h"
#include "world/ammodef.h"
#include "world/rounds_hit.h"
#include "world/rounds_impact.h"

// Keeps live rounds in a fixed ring of records and carries them along their paths, one tick for
// each call of rounds_UpdateAll. rounds_Fire and rounds_FireShotgun take slots from rounds_Alloc
// and set velocity and age; rounds_Step tests the tick's path against water, ground, objects and
// organics, hands the chosen hit to its handler, applies gravity and drag, and counts down the age
// until rounds_Free. rounds_Active runs parallel to rounds_Table, so a slot's flag and record must
// change together. rounds_Hit is a single shared record that the next rounds_FillHit overwrites. A
// separate ring holds trail puffs.
dcb rounds_Table[ROUNDS_COUNT];
u8 rounds_Active[ROUNDS_COUNT];
// The slot handed out last. rounds_Alloc advances it first, so the first round after a clear takes
// slot 1.
i32 rounds_AllocIndex = 0;
RoundHit rounds_Hit;
dcb rounds_ImpactRecord;
TrailPuff rounds_Trail[ROUNDS_TRAIL_PUFFS];
i32 rounds_TrailHead = 0;
SmokePuffTexture rounds_SmokePuffs[ROUNDS_SMOKE_PUFFS];

namespace {

u32 g_lastPuffTick = 0;

constexpr i32 FLYBY_RANGE = 40 << 16;
constexpr i32 PASS_ADVANCE = 0x6000;  // 0.375 units past a pass-through hit

u32 teamTint(u32 team) {
    switch (team) {
    case 1: return 0xB9A0A0FFu;
    case 2: return 0xB9FFA0A0u;
    case 3: return 0xB9FFFF00u;
    case 4: return 0xB9FF027Fu;
    default: return 0xFFFFFFFFu;
    }
}

// The unit direction of a heading and pitch (low 16 bits cleared), 16.16.
void direction(u32 heading, u32 pitch, i32* d) {
    i32 sh, ch, sp, cp;
    fx_SinCos(heading & 0xFFFF0000u, &sh, &ch);
    fx_SinCos(pitch & 0xFFFF0000u, &sp, &cp);
    // The shifts bring values with 22 fractional bits down to 16.16: 1.0 times 1.0 is 2^44, and 28
    // bits less is 2^16. The vertical part is a single factor, so 6 bits are enough.
    d[0] = static_cast<i32>(((static_cast<i64>(ch) * cp) >> 22) >> 6);
    d[1] = static_cast<i32>(((static_cast<i64>(sh) * cp) >> 22) >> 6);
    d[2] = sp >> 6;
}

// Gives 16.16 units per tick: a velocity of 620 becomes 655360, which is 10.0.
i32 speedPerTick(const AmmoDef* a) { return static_cast<i32>(static_cast<i64>(a->velocity) * 65536 / 62); }

void commonFields(dcb* r, const Placement* p, dcb* shooter, const AmmoDef* a, i32 index) {
    // A round fired by a shooter standing on an object gets AMMO_NOCOLLIDE, which switches off the
    // ground test in rounds_Step.
    rounds_Flags(r) = a->flags | (shooter && (shooter->flags & DCB_ON_OBJECT) ? AMMO_NOCOLLIDE : 0);
    r->place.x = p->x;
    r->place.y = p->y;
    r->place.z = p->z;
    r->place.yaw = p->yaw & 0xFFFF0000u;
    r->place.pitch = p->pitch & 0xFFFF0000u;
    rounds_Shooter(r) = shooter;
    rounds_AgeLeft(r) = a->maxAge;
    rounds_Lifetime(r) = a->maxAge;
    rounds_Penetration(r) = a->penetration;
    r->ammoType = static_cast<u32>(index);
    rounds_Mass(r) = a->bulletMass;
}

void shooterFlags(dcb* shooter, const AmmoDef* a) {
    if (!shooter) return;
    if (a->flags & AMMO_MUZZLE0) shooter->flags |= 0x800;
    if (a->flags & AMMO_MUZZLE1) shooter->flags |= 0x1000;
    if (!(a->flags & AMMO_SILENCED)) shooter->flags |= 0x4000;
    shooter->flags |= 0x8000000;
}

// The 64-bit product keeps large factors from overflowing. The shift rounds down, not toward zero,
// so -1 times 0.5 stays -1.
i32 mul16(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 16); }

}  // namespace

u32 rounds_Isqrt(u64 n) {
    if (n < 2) return static_cast<u32>(n);
    // The double estimate can be off by rounding when n is large, so the loops move it to the
    // largest x whose square is not above n: 15 gives 3.
    u64 x = static_cast<u64>(__builtin_sqrt(static_cast<double>(n)));
    while (x * x > n) --x;
    while ((x + 1) * (x + 1) <= n) ++x;
    return x > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(x);
}

i32 rounds_Speed(const i32* v) {
    u64 sum = 0;
    for (i32 a = 0; a < 3; ++a) sum += static_cast<u64>(static_cast<i64>(v[a]) * v[a]);
    // Dropping 16 bits before the root leaves 8 fractional bits after it, and the shift by 8
    // restores 16.16. For (3.0, 4.0, 0) the sum becomes 1638400, its root 1280 and the speed
    // 327680, which is 5.0. A length below 1/256 unit comes out as 0.
    u64 s = static_cast<u64>(rounds_Isqrt(sum >> 16)) << 8;
    return s > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(s);
}

dcb* rounds_GetTable() { return rounds_Table; }

RoundHit* rounds_CurrentHit() { return &rounds_Hit; }

i32 rounds_SlotOf(const dcb* r) {
    // Records outside the table, such as rounds_ImpactRecord, give -1, so rounds_Free leaves them
    // alone.
    if (r < rounds_Table || r >= rounds_Table + ROUNDS_COUNT) return -1;
    return static_cast<i32>(r - rounds_Table);
}

bool rounds_IsLive(const dcb* r) {
    i32 s = rounds_SlotOf(r);
    return s >= 0 && rounds_Active[s];
}

void rounds_Free(dcb* r) {
    i32 s = rounds_SlotOf(r);
    if (s < 0) return;
    // 0 means no light. Clearing the handle keeps a second call from removing the same light
    // twice.
    if (rounds_Light(r)) {
        dlight_Remove(static_cast<u16>(rounds_Light(r)));
        rounds_Light(r) = 0;
    }
    rounds_Active[s] = 0;
    r->vel[0] = r->vel[1] = r->vel[2] = 0;
    // Place, shooter and id are left as they were and can be read until rounds_Alloc reuses the
    // slot.
    rounds_AgeLeft(r) = 0;
    r->typeIndex = 0;
}

dcb* rounds_Alloc() {
    // The ring always moves on by one, even when other slots are free, so the slot handed out
    // longest ago is the one reused.
    rounds_AllocIndex = (rounds_AllocIndex + 1) % ROUNDS_COUNT;
    dcb* r = &rounds_Table[rounds_AllocIndex];
    // A live round overwritten by the ring gives back its light and its sound loop.
    if (rounds_Active[rounds_AllocIndex]) {
        sound_StopObjectLoops(r);
        rounds_Free(r);
    }
    *r = dcb{};
    rounds_Active[rounds_AllocIndex] = 1;
    return r;
}

i32 rounds_Fire(const Placement* p, dcb* shooter, i32 index, u32 id) {
    const AmmoDef* a = ammodef_Get(index);
    if (!p || !a) return 0;
    // Taken back from the definition that was found, so the ammoType stored in the round names
    // that same record.
    index = ammodef_IndexOf(a);
    if (a->flags & AMMO_INSTANTKILLZONE) {
        rounds_AddRoundImpact(a, p, shooter, nullptr);
        return 0;
    }
    if (a->flags & AMMO_SHOTGUN) return rounds_FireShotgun(p, shooter, index);
    if (shooter && (shooter->flags & DCB_HUMAN)) fx_SeedRandom(id);
    dcb* r = rounds_Alloc();
    const i32 slot = rounds_SlotOf(r);
    // An id of 0 falls back to the slot number.
    rounds_Id(r) = id ? id : static_cast<u32>(slot);
    i32 d[3];
    direction(p->yaw, p->pitch, d);
    const i32 s = speedPerTick(a);
    for (i32 k = 0; k < 3; ++k) r->vel[k] = mul16(d[k], s);
    commonFields(r, p, shooter, a, index);
    if (a->typeId >= 1) {
        r->typeIndex = static_cast<u32>(a->typeId);
        if (dcb_BindItemDef(r) == 0) {
            r->hp = 0;
            if (r->def && r->def->soundLoops[0]) {
                const i32 at[3] = {r->place.x, r->place.y, r->place.z};
                sound_SetObjectLoop(r, static_cast<int>(r->def->soundLoops[0]), at, 0, 0, 0x10000, 0xFFFF);
            }
        } else {
            // When the item definition cannot be bound the round still flies, with its type index
            // back at 0.
            r->typeIndex = 0;
        }
    }
    if (shooter) {
        rounds_Tint(r) = teamTint(shooter->team);
        shooterFlags(shooter, a);
    }
    if (a->lightMoveRadius) {
        // The light starts half its radius above the round; rounds_Step later moves it to the
        // round's own position.
        const i32 at[3] = {r->place.x, r->place.y, r->place.z + a->lightMoveRadius / 2};
        rounds_Light(r) = dlight_Add(at, a->lightMoveRadius, a->lightMoveColour, 1, -1);
    }
    return slot;
}

// Fires twelve pellets and returns the slot of the last. Unlike rounds_Fire it sets no id, tint,
// light or item definition, so those stay at the zeros from rounds_Alloc.
i32 rounds_FireShotgun(const Placement* p, dcb* shooter, i32 index) {
    const AmmoDef* a = ammodef_Get(index);
    if (!p || !a) return 0;
    // The game tick and the shooter's id: every machine and a replay draw the same pellets.
    fx_SeedRandom(gameloop_GameTick + (shooter ? shooter->objectId : 0));
    const i32 s = speedPerTick(a);
    i32 slot = 0;
    for (i32 k = 0; k < 12; ++k) {
        dcb* r = rounds_Alloc();
        slot = rounds_SlotOf(r);
        // A draw of 32768 gives no spread; 65535 gives 32767 * 2048 * 3 / 4 = 50330112 in heading
        // units. Yaw is drawn before pitch, and changing that order would change the pattern for a
        // given seed.
        const i32 ya = (fx_Random() - 32768) * 2048;
        const i32 pb = (fx_Random() - 32768) * 2048;
        const u32 yaw = p->yaw + static_cast<u32>(static_cast<i32>((static_cast<i64>(ya) * 3) / 4));
        const u32 pitch = p->pitch + static_cast<u32>(static_cast<i32>((static_cast<i64>(pb) * 3) / 4));
        i32 d[3];
        direction(yaw, pitch, d);
        for (i32 c = 0; c < 3; ++c) r->vel[c] = mul16(d[c], s);
        // Stores the barrel's heading and pitch; a pellet's own spread is only in its velocity.
        commonFields(r, p, shooter, a, index);
    }
    shooterFlags(shooter, a);
    return slot;
}

void rounds_ClearAll() {
    memset(rounds_Trail, 0, sizeof rounds_Trail);
    rounds_TrailHead = 0;
    rounds_ClearImpacts();
    for (dcb& r : rounds_Table) r = dcb{};
    memset(rounds_Active, 0, sizeof rounds_Active);
    rounds_AllocIndex = 0;
    rounds_Hit = RoundHit{};
    rounds_ImpactRecord = dcb{};
}

void rounds_UpdateAll() {
    for (i32 i = 0; i < ROUNDS_COUNT; i += 4) {
        u32 word;
        // Four flags are read as one word to skip empty groups quickly, so ROUNDS_COUNT must be a
        // multiple of 4.
        memcpy(&word, &rounds_Active[i], 4);
        if (!word) continue;
        // The flags are read again one by one, so a round freed by an earlier step in the group is
        // skipped.
        for (i32 k = 0; k < 4; ++k)
            if (rounds_Active[i + k]) rounds_Step(&rounds_Table[i + k]);
    }
}

void rounds_ApplyDrag(dcb* r) {
    const AmmoDef* a = ammodef_Get(static_cast<i32>(r->ammoType));
    // Drag is the share of velocity kept per tick, so a round without a definition keeps all of
    // it.
    const i32 k = a ? a->drag : 0x10000;
    if (r->place.z <= env_WaterLevel) {
        for (i32& v : r->vel) v = mul16(v, k);
    } else {
        // Above the water drag acts on velocity plus wind, and the wind is taken off again
        // afterwards. A velocity of 10 with wind 2 and a factor of 0.5 gives 12 * 0.5 - 2 = 4.
        for (i32 c = 0; c < 3; ++c) r->vel[c] = mul16(r->vel[c] + weather_Wind[c], k) - weather_Wind[c];
    }
}

void rounds_FillHit(dcb* r, i32 damage, i32 part, dcb* object) {
    RoundHit& h = rounds_Hit;
    // Cleared first so nothing from the previous hit remains in the shared record.
    h = RoundHit{};
    h.place[0] = r->place.x;
    h.place[1] = r->place.y;
    h.place[2] = r->place.z;
    h.place[3] = static_cast<i32>(r->place.yaw);
    h.place[4] = static_cast<i32>(r->place.pitch);
    h.place[5] = static_cast<i32>(r->place.roll);
    for (i32 c = 0; c < 3; ++c) h.vel[c] = r->vel[c];
    for (i32 c = 0; c < 3; ++c) h.vel[3 + c] = static_cast<i32>(r->w27[c]);
    h.damage = damage;
    h.part = part;
    h.round = r;
    h.shooter = rounds_Shooter(r);
    h.object = object;
}

void rounds_Step(dcb* r) {
    // The age is tested before the flight, so a round with a maxAge of 1 flies one tick and is
    // freed on the next.
    if (rounds_AgeLeft(r) < 1) {
        rounds_Free(r);
        return;
    }
    const AmmoDef* a = ammodef_Get(static_cast<i32>(r->ammoType));
    // A reference, because a hit handler may set flags during the step and the tests further down
    // must see them.
    u32& flags = rounds_Flags(r);
    auto play = [&](i32 id, i32 x, i32 y, i32 z, u32 alert) {
        AmmoEffectRequest q{nullptr, nullptr, x, y, z, alert};
        ammodef_PlayEffect(a, id, &q);
    };
    if (flags & AMMO_DETONATE) {
        if (a && a->kzType) {
            rounds_AddRoundImpact(a, &r->place, rounds_Shooter(r), nullptr);
            play(AMMOFX_OBJ, r->place.x, r->place.y, r->place.z, 512);
        }
        rounds_Free(r);
        return;
    }
    // A round with this flag no longer moves and only ages. A AMMO_TGRENADE round ends early, with
    // its effect, once 10 ticks or fewer are left; others wait for the age test above.
    if (flags & AMMO_IGNORE) {
        --rounds_AgeLeft(r);
        if (rounds_AgeLeft(r) <= 10 && (flags & AMMO_TGRENADE)) {
            play(AMMOFX_DIRT, r->place.x, r->place.y, r->place.z, 512);
            rounds_Free(r);
        }
        return;
    }
    if (!(flags & AMMO_NOCOLLIDE) && r->place.z < -0x10000) {
        rounds_Free(r);
        return;
    }
    const i32 speed = rounds_Speed(r->vel);
    if (r->place.z < env_WaterLevel && speed < 0x4000) {
        // Under water a round slower than 0.25 units a tick is spent. The rest of this step still
        // runs, and the next one frees it.
        rounds_AgeLeft(r) = 0;
        r->typeIndex = 0;
    }
    // The direction below divides by the speed, so a round standing still only picks up gravity
    // here and starts to fall on the next tick.
    if (speed == 0) {
        r->vel[2] -= ROUNDS_GRAVITY;
        --rounds_AgeLeft(r);
        return;
    }
    i32 d[3];
    for (i32 c = 0; c < 3; ++c) d[c] = static_cast<i32>(static_cast<i64>(r->vel[c]) * 65536 / speed);
    i32 start[3] = {r->place.x, r->place.y, r->place.z};
    const i32 end[3] = {r->place.x + r->vel[0], r->place.y + r->vel[1], r->place.z + r->vel[2]};
    i32 length = speed;
    // The shooter is left out of the hit tests, except for shrapnel, which can hit the one who
    // fired it.
    dcb* ignore = (flags & AMMO_SHRAPNEL) ? nullptr : rounds_Shooter(r);
    if (static_cast<i64>(r->place.z) + r->vel[2] < -16000LL * 65536) {
        rounds_Free(r);
        return;
    }
    const bool terrainOff = (flags & AMMO_NOCOLLIDE) || (r->flags & DCB_ON_OBJECT);
    // One pass covers the path up to a hit. When the round goes through its target, the next pass
    // tests what is left of the tick's path.
    for (i32 pass = 0; pass < ROUNDS_MAX_PASSES; ++pass) {
        enum Kind { NONE, WATER, TERRAIN, DECORATION, ITEM, ORGANIC } kind = NONE;
        SegmentTest seg;
        rounds_BuildSegment(&seg, start, end, ignore);
        seg.length = length;
        seg.hitDistance = length;
        memcpy(seg.dir, d, sizeof d);
        i32 best = length;
        i32 passThrough = 0;
        // A water level of exactly 0 means there is no water to hit.
        if (env_WaterLevel != 0 && !rounds_CrossesWaterLevel(&seg) && seg.hitDistance < best) {
            best = seg.hitDistance;
            kind = WATER;
        }
        if (!terrainOff) {
            i32 hit[3];
            if (polytrn_IntersectSegment(start, end, hit) == 0) {
                i32 dd[3];
                for (i32 c = 0; c < 3; ++c) {
                    i64 q = static_cast<i64>(hit[c]) - start[c];
                    dd[c] = static_cast<i32>(q < 0 ? -q : q);
                }
                u64 sq = 0;
                for (i32 c = 0; c < 3; ++c) sq += static_cast<u64>(static_cast<i64>(dd[c]) * dd[c]);
                // The ground distance is shortened by 0.25 units, which puts the hit on the near
                // side of the surface.
                i32 D = static_cast<i32>(rounds_Isqrt(sq)) - 0x4000;
                // The reported hit lies beyond this tick's path although the path ends below the
                // ground, so the distance is worked out again. A drop of about 0.1 units or less
                // is too flat to divide by and takes the full length, which counts as no hit.
                // Otherwise the heights give the share: length 10, start at 8, end at 2 and ground
                // at 4 make 10 * 4 / 6, about 6.7.
                if (D > length && end[2] < polytrn_GetHeightSmooth(end[0], end[1])) {
                    const i32 dz = end[2] - start[2];
                    if ((dz < 0 ? -dz : dz) <= 6554) {
                        D = length;
                    } else {
                        const i64 g = static_cast<i64>(polytrn_GetHeightSmooth(end[0], end[1])) - start[2];
                        D = static_cast<i32>(static_cast<i64>(length) * (g < 0 ? -g : g) / (dz < 0 ? -dz : dz));
                    }
                }
                best = D;
                kind = TERRAIN;
            }
        }
        // Each test works on its own copy, so the details of a farther hit never mix with those of
        // the one chosen. Only a strictly nearer hit replaces best: at equal distance a decoration
        // stands before an item, and an item before an organic.
        SegmentTest objSeg = seg, orgSeg = seg;
        if (!rounds_HitTestObjects(dcb_Decorations, dcb_DecorationCount, &objSeg, 1) && objSeg.hitDistance < best) {
            best = objSeg.hitDistance;
            kind = DECORATION;
        }
        SegmentTest itemSeg = seg;
        if (!rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &itemSeg, 1) && itemSeg.hitDistance < best) {
            best = itemSeg.hitDistance;
            kind = ITEM;
            // The item branch below passes objSeg on, so it must hold the item's details.
            objSeg = itemSeg;
        }
        if (!rounds_TestOrganicsAlongPath(dcb_Organics, dcb_OrganicCount, &orgSeg) && orgSeg.hitDistance < best) {
            best = orgSeg.hitDistance;
            kind = ORGANIC;
        }
        i32 reached = length;
        i32 point[3];
        if (best < length && kind != NONE) {
            // The handler gets a point short of the surface, by 0.125 units for AMMO_TGRENADE and
            // by 1/64 unit for the rest.
            const i32 backOff = (flags & AMMO_TGRENADE) ? 0x2000 : 0x400;
            reached = best - backOff;
            for (i32 c = 0; c < 3; ++c) point[c] = start[c] + static_cast<i32>((static_cast<i64>(reached) * d[c]) >> 16);
            switch (kind) {
            case TERRAIN:
                rounds_HitTerrain(r, point[0], point[1], point[2]);
                // A grenade brought to rest lies on the ground, not at the backed-off point.
                if (flags & AMMO_IGNORE) point[2] = r->place.z;
                break;
            case DECORATION: rounds_HitItem(r, point[0], point[1], point[2], 1, &objSeg, &passThrough, d); break;
            case ITEM: rounds_HitItem(r, point[0], point[1], point[2], 2, &objSeg, &passThrough, d); break;
            case ORGANIC:
                rounds_HitOrganic(r, point[0], point[1], point[2], &seg, &orgSeg, &passThrough);
                ignore = orgSeg.ignore;
                break;
            case WATER: rounds_HitWater(r, point[0], point[1], point[2], d); break;
            default: break;
            }
            // The handler may have freed the round; its cleared slot must not be moved or aged.
            if (!rounds_IsLive(r)) return;
        } else {
            memcpy(point, end, sizeof point);
        }
        if (a && a->moveParticle && r->model) {
            PtlEmitterRequest q{1, a->moveParticle, nullptr, r, {r->place.x, r->place.y, r->place.z}, {r->vel[0], r->vel[1], r->vel[2]}};
            ptl_SpawnEmitter(&q);
            // A second emitter half a tick's travel behind the first closes the gaps that a fast
            // round would leave in its trail.
            q.position[0] -= r->vel[0] / 2;
            q.position[1] -= r->vel[1] / 2;
            q.position[2] -= r->vel[2] / 2;
            ptl_SpawnEmitter(&q);
        }
        if (!(flags & (AMMO_FGRENADE | AMMO_TGRENADE))) {
            const i32* L = sound_ListenerPos;
            auto far = [&](i32 c) {
                const i64 s0 = static_cast<i64>(start[c]) - L[c], s1 = static_cast<i64>(point[c]) - L[c];
                return (s0 >= FLYBY_RANGE || s0 <= -FLYBY_RANGE) && (s1 >= FLYBY_RANGE || s1 <= -FLYBY_RANGE);
            };
            // A cheap rejection: both ends of the path are 40 units or more from the listener
            // along x or along y.
            if (!far(0) && !far(1)) {
                i64 t = 0;
                for (i32 c = 0; c < 3; ++c) t += (static_cast<i64>(L[c]) - start[c]) * d[c];
                t >>= 16;
                // t is how far along the path the listener is closest. The sound plays only if
                // that point lies in the stretch just covered, so it is heard as the round passes
                // and not while it approaches or leaves.
                if (t >= 0 && t < reached) {
                    i32 n[3];
                    for (i32 c = 0; c < 3; ++c) n[c] = start[c] + static_cast<i32>((t * d[c]) >> 16);
                    play(AMMOFX_ZIP, n[0], n[1], n[2], 0);
                    sound_PlayAt(61, n[0], n[1], n[2], nullptr);
                }
            }
        }
        // Moves just beyond the target so the next pass does not start inside the same hit. With
        // reached at 3.0 and length 10.0, the next pass starts 3.375 along and has 6.625 left.
        const i32 advance = reached + PASS_ADVANCE;
        if (!passThrough || advance >= length) {
            r->place.x = point[0];
            r->place.y = point[1];
            r->place.z = point[2];
            // The place is set before the velocity changes, so this gravity bends the next tick's
            // path. A round with its own move function gets neither gravity nor drag here.
            if (!r->move && !(flags & AMMO_NOGRAVITY))
                r->vel[2] -= ((flags & AMMO_TGRENADE) && r->place.z <= env_WaterLevel) ? ROUNDS_WATER_GRAVITY
                                                                                        : ROUNDS_GRAVITY;
            if (!r->move) rounds_ApplyDrag(r);
            --rounds_AgeLeft(r);
            break;
        }
        for (i32 c = 0; c < 3; ++c) start[c] += static_cast<i32>((static_cast<i64>(advance) * d[c]) >> 16);
        length -= advance;
    }
    // Runs after the flight and the ageing, and is left out on the tick the age reaches exactly 0.
    if (rounds_AgeLeft(r) != 0 && r->move) r->move(r);
    if (rounds_Light(r)) {
        const i32 at[3] = {r->place.x, r->place.y, r->place.z};
        dlight_Move(static_cast<u16>(rounds_Light(r)), at);
    }
}

// Looks at the records without asking rounds_Active, so a freed round is still found until its
// slot is reused. The lowest matching slot wins.
dcb* rounds_FindByOwnerAndId(const dcb* shooter, u32 id) {
    for (dcb& r : rounds_Table)
        if (rounds_Shooter(&r) == shooter && rounds_Id(&r) == id) return &r;
    return nullptr;
}

i32 rounds_FragmentHook(const Placement*, dcb*, i32) { return 0; }

i32 rounds_AddTrailPuff(dcb* round, i32 ax, i32 ay, i32 az, i32 bx, i32 by, i32 bz, i32 v1, i32 v2) {
    rounds_TrailHead = (rounds_TrailHead + 1) % ROUNDS_TRAIL_PUFFS;
    TrailPuff& t = rounds_Trail[rounds_TrailHead];
    t = TrailPuff{{ax, ay, az}, {bx, by, bz}, 30, v1, v2, 0};
    // A puff without a round, or while there is no local player object, does not count as the
    // player's own.
    t.ownPlayer = round && player_State.object && rounds_Shooter(round) == player_State.object;
    return rounds_TrailHead;
}

void rounds_DrawSmokePuffs(u32 now, i32 width, i32 frozen) {
    // The unsigned difference stays right when the tick counter wraps around.
    i32 elapsed = static_cast<i32>(now - g_lastPuffTick);
    if (elapsed < 0 || frozen) elapsed = 0;
    // Stored even while frozen, so the time spent frozen is not taken off the puffs afterwards.
    g_lastPuffTick = now;
    for (TrailPuff& t : rounds_Trail) {
        if (t.life <= 0) continue;
        t.life -= elapsed;
        // Life is scaled by the screen width over 640, so at 320 a puff with 1 left is already
        // cleared.
        if (static_cast<i64>(t.life) * width / 640 < 1) t = TrailPuff{};
    }
}

i32 rounds_LoadSmokePuffs() {
    i32 loaded = 0;
    for (i32 i = 0; i < ROUNDS_SMOKE_PUFFS; ++i) {
        SmokePuffTexture& s = rounds_SmokePuffs[i];
        // The old pointers are overwritten, not released, so call rounds_FreeSmokePuffs before
        // loading again.
        s = SmokePuffTexture{nullptr, nullptr, 1.0f / 65536, 1.0f / 65536};
        char name[32];
        // Only odd numbers are used: 01, 03, 05 and so on.
        snprintf(name, sizeof name, "fog1_%02ld.pcx", static_cast<long>(2 * i + 1));
        u8* pixels = static_cast<u8*>(pcx_LoadImage8(name));
        // A missing picture leaves this entry empty and the others still load.
        if (!pixels) continue;
        const u32 w = static_cast<u32>(g_PcxState.width), h = static_cast<u32>(g_PcxState.height);
        u32 palette[256];
        for (i32 c = 0; c < 256; ++c)
            palette[c] = 0xFF000000u | static_cast<u32>(g_PcxState.palette[3 * c]) << 16 |
                         static_cast<u32>(g_PcxState.palette[3 * c + 1]) << 8 | g_PcxState.palette[3 * c + 2];
        s.image = GImage_New();
        if (s.image && GImage_CreateFromPalettized(s.image, pixels, palette, w, h, 0, 0x100251) < 0) {
            GImage_Delete(s.image);
            s.image = nullptr;
        }
        s.texture = Ghw_CreateTextureFromPalettized(name, pixels, palette, w, h, 0, 0x100251);
        // Freed only after both the image and the texture have been made from these pixels.
        mem_FreeMem(pixels);
        if (s.image || s.texture) ++loaded;
    }
    return loaded;
}

void rounds_FreeSmokePuffs() {
    for (SmokePuffTexture& s : rounds_SmokePuffs) {
        if (s.texture) Ghw_ReleaseTexture(s.texture);
        if (s.image) GImage_Delete(s.image);
        // Cleared so that a second call releases nothing twice.
        s.texture = nullptr;
        s.image = nullptr;
    }
}
