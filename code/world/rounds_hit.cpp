// Round hits: the segment tests over the object tables, the hit handlers of the round
// step, penetration and the direct-hit rules.
#include "world/rounds_hit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/explode.h"
#include "world/los.h"
#include "world/mission.h"
#include "world/objbehav.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"

namespace {

i32 absOf(i32 v) { return v < 0 ? -v : v; }

// One test's switches.
struct PolyTestMode {
    i32 sides;       // 0: one-sided polygons front to back only; 1: either side unless 0x800
    bool lineTest;   // the bounding radius against the line
    bool logDivide;  // "Rounds Divide Error"
};

// The point of the segment's line nearest to p lies within r (fast estimate).
bool lineWithin(const SegmentTest* seg, const i32* p, i32 r, i64* along = nullptr) {
    // Projecting p - x1 on the unit direction gives the 16.16 distance along the line to the point
    // nearest p. It is not held to the segment, so it can be negative or beyond the length;
    // callers that care pass along and check it themselves.
    i64 t = 0;
    for (i32 a = 0; a < 3; ++a) t += (static_cast<i64>(p[a]) - seg->x1[a]) * seg->dir[a];
    t >>= 16;
    if (along) *along = t;
    i32 d[3];
    for (i32 a = 0; a < 3; ++a) {
        i64 q = static_cast<i64>(seg->x1[a]) + ((t * seg->dir[a]) >> 16) - p[a];
        // The component is worked out in 64 bits, and one too large for 32 bits counts as a miss;
        // narrowing it first could wrap a far point into a near one.
        if (q > 0x7FFFFFFF || q < -0x7FFFFFFF) return false;
        d[a] = static_cast<i32>(q < 0 ? -q : q);
    }
    return fx_ApproxDist3(d[0], d[1], d[2]) <= r;
}

// The object's own scale wins over its definition's. 0 means unscaled, and callers then skip the
// multiplication rather than scale by zero.
i32 objectScale(const dcb* o) { return o->scale ? o->scale : o->def ? o->def->scale : 0; }

// The polygons of one object's model against the segment; a nearer hit than the one
// recorded replaces it.
void polyTestObject(dcb* o, i32 index, SegmentTest* seg, const PolyTestMode& mode) {
    const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
    const i32 scale = objectScale(o);
    ModelHeader* model = rounds_HitModel(o);
    if (!model || !model->cmodel) return;
    i32 radius = model->boundingRadius;
    // The scale is 16.16: 0x8000 halves the radius.
    if (scale) radius = static_cast<i32>((static_cast<i64>(radius) * scale) >> 16);
    // Cheap rejection: the segment's box must reach the cube of the bounding radius around the
    // object on all three axes before any node matrix is built.
    for (i32 a = 0; a < 3; ++a)
        if (seg->box[2 * a] > static_cast<i64>(pos[a]) + radius || seg->box[2 * a + 1] < static_cast<i64>(pos[a]) - radius)
            return;
    if (mode.lineTest && !lineWithin(seg, pos, radius)) return;
    FixMatrix* nodes = rounds_NodeMatrices(model, o);
    const CModel* cm = model->cmodel;
    for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
        if (nodes[p].m[15] & 3) continue;
        const CModelPart& part = cm->parts[p];
        i32 l0[3], l1[3], box[6];
        // The segment is taken into the part's space once, so the triangles, their boxes and
        // planes are used as stored, without transforming a vertex.
        rounds_SegmentInPart(&nodes[p], scale, seg->x1, seg->x2, l0, l1, box);
        for (i32 t = 0; t < part.triCount; ++t) {
            const CModelTri& tri = part.tris[t];
            if (!rounds_BoxesOverlap(box, tri.box) || (tri.flags & CTRI_NEVER_HIT)) continue;
            if (tri.normal < 0 || tri.normal >= part.normalCount) continue;
            const CModelNormal& n = part.normals[tri.normal];
            const i32 d0 = rounds_PlaneDistance(n, tri.planeDist, l0), d1 = rounds_PlaneDistance(n, tri.planeDist, l1);
            // The ends must lie on different sides of the plane, and a distance of 0 counts as
            // behind: 5 to 0 is a crossing, 0 to -5 is not.
            if ((d0 >= 1) == (d1 >= 1)) continue;
            // A triangle flagged for either side is hit from both. Otherwise mode 1 holds only the
            // front-only triangles to a front-to-back crossing, while mode 0 holds all the others
            // to it.
            if (!(tri.flags & CTRI_EITHER_SIDE)) {
                if (mode.sides == 1) {
                    if ((tri.flags & CTRI_FRONT_ONLY) && !(d0 >= 1 && d1 < 1)) continue;
                } else if (!(d0 >= 1 && d1 <= 0)) {
                    continue;
                }
            }
            // The crossing divides the segment in the ratio of the two plane distances: with d0 =
            // 3.0 and d1 = -1.0 it lies at 3/4 of the way.
            const i64 a0 = absOf(d0), sum = a0 + absOf(d1);
            i32 dist;
            if (a0 > sum || sum == 0) {
                if (mode.logDivide) {
                    char text[80];
                    snprintf(text, sizeof text, "Rounds Divide Error: %i / %i", static_cast<i32>(a0), static_cast<i32>(sum));
                    util_ErrorLog(text);
                }
                dist = 1 << 30;
            } else {
                // A length of 8.0 with that ratio gives 6.0. Because only a ratio comes from part
                // space, the result is a world distance whatever the object's scale.
                dist = static_cast<i32>(static_cast<i64>(seg->length) * a0 / sum);
            }
            // hitDistance starts as the segment's length and shrinks with each accepted hit, which
            // is how the nearest one survives. An equal distance replaces the earlier hit.
            if (dist > seg->hitDistance || sum == 0) continue;
            i32 hp[3];
            // The crossing point in part space, by the same ratio; being on the plane is not
            // enough, it must also fall inside the triangle.
            for (i32 a = 0; a < 3; ++a) hp[a] = l0[a] + static_cast<i32>((static_cast<i64>(l1[a]) - l0[a]) * a0 / sum);
            if (!los_PointInTriangle(hp, &tri, part.vertices, part.vertexCount, n.plane)) continue;
            // The whole record changes together, since the handlers later index the table, the
            // part and the triangle with these three numbers.
            seg->flags = tri.flags;
            seg->material = tri.material;
            seg->hitOwner = index;
            seg->hit = 1;
            seg->hitDistance = dist;
            seg->hitSubowner = p;
            seg->hitSsubowner = t;
        }
    }
}

// Restarts the record at no hit and the full length, so one SegmentTest can be run against several
// tables in turn. A caller that needs the hit of an earlier table must copy it before the next
// call.
i32 polyTest(dcb* table, u32 count, SegmentTest* seg, const PolyTestMode& mode) {
    seg->hit = 0;
    seg->hitDistance = seg->length;
    const i32 margin = 128 << 16;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex) continue;
        // Objects whose origin is over 128 units outside the segment's box in x or y are dropped
        // before their model is looked at; z is left to the radius check. The sums are 64-bit so
        // that the margin can't wrap at the edge of the coordinate range.
        if (static_cast<i64>(o->place.x) < static_cast<i64>(seg->box[0]) - margin ||
            static_cast<i64>(o->place.x) > static_cast<i64>(seg->box[1]) + margin ||
            static_cast<i64>(o->place.y) < static_cast<i64>(seg->box[2]) - margin ||
            static_cast<i64>(o->place.y) > static_cast<i64>(seg->box[3]) + margin)
            continue;
        if (o == seg->ignore || (o->flags & DCB_HIDDEN)) continue;
        polyTestObject(o, static_cast<i32>(i), seg, mode);
    }
    return seg->hit ? 0 : 1;
}

bool authority() { return GameSetup.authority != 0; }
bool networked() { return GameSetup.networked != 0; }
// Takes null, so callers can pass a shooter that may be missing.
bool localPlayer(const dcb* o) { return o && o == player_State.object; }

// Raises the event for each pairing of group and single object, attacker first. Both pointers are
// read unchecked, so callers test the shooter beforehand.
void raiseAttacked(const dcb* shooter, const dcb* object) {
    event_SetGroupAttackedGroup(shooter->group, object->group);
    event_SetObjectAttackedGroup(static_cast<i32>(shooter->objectId), object->group);
    event_SetGroupAttackedObject(shooter->group, static_cast<i32>(object->objectId));
    event_SetObjectAttackedObject(static_cast<i32>(shooter->objectId), static_cast<i32>(object->objectId));
}

void takeHitPoints(dcb* o, i32 damage) {
    // The subtraction is done in 32 bits and clamped because hp is stored in 16: 100 hit points
    // less 40000 would otherwise wrap from -39900 to 25636 and leave the target alive.
    i32 hp = o->hp - damage;
    if (hp < -32768) hp = -32768;
    if (hp > 32767) hp = 32767;
    o->hp = static_cast<i16>(hp);
}

// Event 1 makes the object's function read the shared hit record, so rounds_FillHit has to come
// first.
void think(dcb* o, i32 event) {
    if (o->think) o->think(o, event);
}

void playAt(dcb* round, i32 id, i32 x, i32 y, i32 z, const void* seg, dcb* object, u32 alert) {
    AmmoEffectRequest r{seg, object, x, y, z, alert};
    ammodef_PlayEffect(ammodef_Get(static_cast<i32>(round->ammoType)), id, &r);
}

const AmmoDef* ammoOf(dcb* round) { return ammodef_Get(static_cast<i32>(round->ammoType)); }

}  // namespace

ModelHeader* rounds_HitModel(const dcb* o) {
    if (!o) return nullptr;
    if ((o->flags & DCB_HUSK) && o->huskModel) return o->huskModel;
    return o->model;
}

FixMatrix* rounds_NodeMatrices(ModelHeader* model, dcb* object) {
    // A model can bring its own transform function; the generic one serves the rest, and also a
    // null model. A null result is taken to mean that the matrices are in the shared
    // objtype_Transforms.
    ObjTransformFn fn = model && model->transformHandler ? model->transformHandler : objtype_TransformGeneric;
    FixMatrix* m = fn(model ? model->cmodel : nullptr, object, 0);
    return m ? m : objtype_Transforms;
}

void rounds_BuildSegment(SegmentTest* seg, const i32* start, const i32* end, dcb* ignore) {
    memset(seg, 0, sizeof *seg);
    u64 sum = 0;
    bool wide = false;
    i64 d[3];
    for (i32 a = 0; a < 3; ++a) {
        d[a] = static_cast<i64>(end[a]) - start[a];
        const u64 m = static_cast<u64>(d[a] < 0 ? -d[a] : d[a]);  // below 2^32: its square fits
        const u64 sq = m * m;
        // Tests for overflow before adding, as the wrapped sum would look like a short segment.
        if (sum > UINT64_MAX - sq) wide = true;
        else sum += sq;
    }
    // A segment across most of the coordinate range squares past 64 bits: its length is
    // taken in floating point instead.
    const u64 len = wide ? static_cast<u64>(std::sqrt(static_cast<double>(d[0]) * static_cast<double>(d[0]) +
                                                      static_cast<double>(d[1]) * static_cast<double>(d[1]) +
                                                      static_cast<double>(d[2]) * static_cast<double>(d[2])))
                         : rounds_Isqrt(sum);
    for (i32 a = 0; a < 3; ++a) {
        seg->x1[a] = start[a];
        seg->x2[a] = end[a];
        // For a segment of (3.0, 4.0, 0) the length is 5.0 and the direction (39321, 52428, 0),
        // that is 0.6 and 0.8. A zero-length segment gets a zero direction instead of a division
        // by zero.
        seg->dir[a] = len ? static_cast<i32>(d[a] * 65536 / static_cast<i64>(len)) : 0;
        seg->box[2 * a] = start[a] < end[a] ? start[a] : end[a];
        seg->box[2 * a + 1] = start[a] < end[a] ? end[a] : start[a];
    }
    // The direction above used the full length; only the stored one is capped to what 32 bits
    // hold.
    seg->length = len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(len);
    seg->hitDistance = seg->length;
    seg->ignore = ignore;
}

i32 rounds_HitTestObjects(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide) {
    return polyTest(table, count, seg, PolyTestMode{eitherSide ? 1 : 0, true, true});
}
i32 rounds_TestObjectsAlongPath(dcb* table, u32 count, SegmentTest* seg) {
    return polyTest(table, count, seg, PolyTestMode{0, true, true});
}
i32 rounds_HitTestObjectsB(dcb* table, u32 count, SegmentTest* seg) {
    return polyTest(table, count, seg, PolyTestMode{0, true, true});
}
i32 rounds_HitTestObjectsC(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide) {
    // Unlike the other polygon tests, this one skips the check of the bounding radius against the
    // line, so the box check alone decides whether an object's triangles are tried.
    return polyTest(table, count, seg, PolyTestMode{eitherSide ? 1 : 0, false, true});
}
i32 rounds_HitTestObjectsSky(dcb* table, u32 count, SegmentTest* seg, i32 eitherSide) {
    // Same test as rounds_HitTestObjects, but a failed division is not written to the error log.
    return polyTest(table, count, seg, PolyTestMode{eitherSide ? 1 : 0, true, false});
}

i32 rounds_HitTestSpheres(dcb* table, u32 count, SegmentTest* seg) {
    seg->hit = 0;
    seg->hitDistance = seg->length;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || o == seg->ignore || (o->flags & DCB_HIDDEN)) continue;
        ModelHeader* model = rounds_HitModel(o);
        if (!model) continue;
        const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
        i64 along = 0;
        // The whole model is one sphere here, and the first object in table order that fits ends
        // the search. The distance recorded is to the point nearest the centre, not to where the
        // line enters the sphere.
        if (!lineWithin(seg, pos, model->boundingRadius, &along)) continue;
        // lineWithin measures against the endless line, so spheres behind the start or past the
        // end are removed here.
        if (along < 0 || along > seg->length) continue;
        seg->hit = 1;
        seg->hitDistance = static_cast<i32>(along);
        seg->hitOwner = static_cast<i32>(i);
        seg->flags = 0;
        seg->material = 0;
        seg->hitSubowner = 0;
        seg->hitSsubowner = 0;
        return 0;
    }
    return 1;
}

i32 rounds_TestOrganicsAlongPath(dcb* table, u32 count, SegmentTest* seg) {
    seg->hit = 0;
    seg->hitDistance = seg->length;
    const i32 margin = 2 << 16;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || o == seg->ignore || (o->flags & DCB_HIDDEN) || o->spawnProtection) continue;
        // A craft in the table (the player's helicopter) is hit on its hull, as the
        // vehicles among the items are.
        if (o->def && o->def->kind == ITEM_VEHICLE) {
            // Shares the running hitDistance with the bone tests below, so a hull and a person in
            // the same table compete for the nearest hit.
            polyTestObject(o, static_cast<i32>(i), seg, PolyTestMode{1, true, true});
            continue;
        }
        const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
        bool outside = false;
        for (i32 a = 0; a < 3 && !outside; ++a)
            outside = static_cast<i64>(pos[a]) < static_cast<i64>(seg->box[2 * a]) - margin ||
                      static_cast<i64>(pos[a]) > static_cast<i64>(seg->box[2 * a + 1]) + margin;
        if (outside) continue;
        i64 ahead = 0;
        // A person must lie within 1.5 units of the line and ahead of the start before the bones
        // are placed, which saves building matrices for those the path clearly misses.
        if (!lineWithin(seg, pos, 0x18000, &ahead) || ahead <= 0) continue;
        ModelHeader* model = rounds_HitModel(o);
        if (!model || !model->cmodel) continue;
        FixMatrix* nodes = rounds_NodeMatrices(model, o);
        const CModel* cm = model->cmodel;
        for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
            const CModelPart& part = cm->parts[p];
            i32 centre[3];
            // Each part is a sphere around its pivot, moved to the world by its node matrix; no
            // triangles are tested on persons.
            fxmat_TransformPoint(&nodes[p], part.pivot, centre);
            i64 t = 0;
            if (!lineWithin(seg, centre, part.radius, &t)) continue;
            // The upper bound is the nearest hit so far, so a person further along than one
            // already recorded can't replace it.
            if (t < 0 || t > seg->hitDistance) continue;
            seg->flags = part.flags;
            seg->material = part.material;
            seg->hit = 1;
            seg->hitDistance = static_cast<i32>(t);
            seg->hitOwner = static_cast<i32>(i);
            seg->hitSubowner = p;
            seg->hitSsubowner = 0;
            // Within one person the first part in model order that fits is taken, not the nearest.
            // The order of the parts therefore decides which one is struck where spheres overlap,
            // and with it the damage.
            break;
        }
    }
    return seg->hit ? 0 : 1;
}

i32 rounds_CrossesWaterLevel(SegmentTest* seg) {
    const i32 w = env_WaterLevel, z0 = seg->x1[2], z1 = seg->x2[2], dz = seg->dir[2];
    // Both ends must be strictly on opposite sides, so a segment that starts or ends exactly at
    // the water level does not cross it.
    if (((z0 > w && z1 < w) || (z0 < w && z1 > w)) && dz != 0) {
        // From 10.0 down to a level of 4.0 with a vertical direction of -0.5, the crossing is 12.0
        // along the path. Only hitDistance is written; hit is left as it was.
        seg->hitDistance = static_cast<i32>(-((static_cast<i64>(z0) - w) * 65536 / dz));
        return 0;
    }
    return 1;
}

void rounds_DumpSegment(FILE* f, const SegmentTest* s) {
    if (!f || !s) return;
    for (i32 i = 0; i < 4; ++i) fprintf(f, "X1[%d] = %i\n", i, s->x1[i]);
    for (i32 i = 0; i < 4; ++i) fprintf(f, "X2[%d] = %i\n", i, s->x2[i]);
    fprintf(f, "hit = %i\n", s->hit);
    fprintf(f, "hit_distance = %i\n", s->hitDistance);
    fprintf(f, "hit_owner = %i\n", s->hitOwner);
    fprintf(f, "hit_subowner = %i\n", s->hitSubowner);
    fprintf(f, "hit_ssubowner = %i\n", s->hitSsubowner);
}

i32 rounds_PenetrationFactor(u32 m) {
    switch (m) {
    case MAT_FLESH: return 100 << 16;
    case MAT_METAL: return 200 << 16;
    case MAT_WOOD: return 90 << 16;
    case MAT_STONE: return 500 << 16;
    case MAT_CLOTH: return 5 << 16;
    case MAT_GLASS: return 10 << 16;
    case MAT_HMETAL: return 2000 << 16;
    default: return 0;  // foliage's factor is 0 too: nothing is done
    }
}

void rounds_Penetrate(i32 factor, dcb* round, i32 armour) {
    // A factor of 0 leaves the round as it is: neither slowed nor freed.
    if (!factor) return;
    const i32 speed = rounds_Speed(round->vel);
    const i64 mass = rounds_Mass(round);
    // Mass times speed squared, without the half: mass 1.0 at 20.0 units a tick gives 400.0. The
    // resistance is on the same scale, so flesh behind armour 0 takes 100.0 and behind armour 3
    // takes 400.0.
    const i64 energy = (mass * ((static_cast<i64>(speed) * speed) >> 16)) >> 16;
    const i64 resistance = (static_cast<i64>(armour) + 1) * factor;
    if (energy > resistance && mass > 0 && speed > 0) {
        u64 v2 = static_cast<u64>(((energy - resistance) << 16) / mass);  // 16.16
        // The speed left is the root of the remaining energy over the mass. In the example 300.0
        // remains, so 20.0 falls to about 17.3. Shifting by 16 before the root keeps the result in
        // 16.16.
        const i64 next = rounds_Isqrt(v2 << 16);
        // Scaling all three components by the same ratio slows the round without turning it.
        for (i32 a = 0; a < 3; ++a) round->vel[a] = static_cast<i32>(round->vel[a] * next / speed);
    } else if (!(rounds_Flags(round) & AMMO_TGRENADE)) {
        rounds_Free(round);
    }
}

i32 rounds_ImpactEnergy(dcb* round) {
    const i64 speed = rounds_Speed(round->vel);
    const i64 energy = (static_cast<i64>(rounds_Mass(round)) * ((speed * speed) >> 16)) >> 16;
    // The shift by 17 drops the 16 fraction bits and halves, giving kinetic energy in whole
    // points: 400.0 becomes 200.
    const i64 d = energy >> 17;
    return d < 1 ? 1 : d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(d);
}

void rounds_Deflect(dcb* round, const SegmentTest* seg, dcb* object) {
    ModelHeader* model = rounds_HitModel(object);
    if (!model || !model->cmodel) return;
    const CModel* cm = model->cmodel;
    const i32 p = seg->hitSubowner, t = seg->hitSsubowner;
    // The indices come from an earlier test and are checked against the model in use now; on a
    // mismatch the velocity stays as it was.
    if (p < 0 || p >= cm->partCount || p >= OBJTYPE_TRANSFORMS) return;
    const CModelPart& part = cm->parts[p];
    if (t < 0 || t >= part.triCount) return;
    const CModelTri& tri = part.tris[t];
    if (tri.normal < 0 || tri.normal >= part.normalCount) return;
    const CModelNormal& cn = part.normals[tri.normal];
    // Model normals carry 14 fraction bits; times 4 they become 16.16 like the velocity.
    const i32 local[3] = {cn.x * 4, cn.y * 4, cn.z * 4};
    i32 n[3];
    FixMatrix* nodes = rounds_NodeMatrices(model, object);
    fxmat_RotateVector(&nodes[p], local, n);
    i64 d = 0;
    for (i32 a = 0; a < 3; ++a) d += static_cast<i64>(round->vel[a]) * n[a];
    d >>= 16;
    for (i32 a = 0; a < 3; ++a) {
        // Takes away 1.27 times the part of the velocity along the normal, then keeps 0.9 of the
        // result. Straight into a wall at 10.0, the round comes back at about 2.43; motion along
        // the wall drops from 10.0 to 9.0. The sign of the normal does not matter, as it enters
        // twice.
        i64 v = round->vel[a] - ((((d * n[a]) >> 16) * 83230) >> 16);
        round->vel[a] = static_cast<i32>((v * 58982) >> 16);
    }
}

void rounds_HitTerrain(dcb* round, i32 x, i32 y, i32 z) {
    // Effects need an object to play on, so a copy of the round is placed at the strike point
    // while the round keeps its own position.
    rounds_ImpactRecord = *round;
    rounds_ImpactRecord.place.x = x;
    rounds_ImpactRecord.place.y = y;
    rounds_ImpactRecord.place.z = z;
    const AmmoDef* ammo = ammoOf(round);
    // Lifetime less the age left is the number of ticks flown; an explosive round that strikes
    // before its arming age adds no blast.
    if (ammo && ammo->kzType && rounds_Lifetime(round) - rounds_AgeLeft(round) > ammo->armAge)
        rounds_AddRoundImpact(ammo, &round->place, rounds_Shooter(round), nullptr);
    playAt(round, AMMOFX_DIRT, x, y, polytrn_GetHeightSmooth(x, y), nullptr, &rounds_ImpactRecord, 512);
    rounds_FillHit(round, 0, 0, nullptr);
    if (rounds_Flags(round) & AMMO_TGRENADE) {
        // Measured before the bounce, in 1/256 units a tick.
        const i32 s = rounds_Speed(round->vel) >> 8;
        round->vel[0] -= round->vel[0] / 2;
        round->vel[1] -= round->vel[1] / 2;
        // The bounce halves all three components and turns the vertical one: (8, 0, -6) leaves as
        // (4, 0, 3).
        round->vel[2] = -round->vel[2] / 2;
        // Below about 0.13 units a tick the grenade is laid on the ground and flagged so that
        // gravity no longer pulls it. It stays a live round here, since only the other branch
        // frees it.
        if (s < 33 && round->vel[2] > 0) {
            round->vel[0] = round->vel[1] = round->vel[2] = 0;
            round->place.z = polytrn_GetHeight(round->place.x, round->place.y);
            rounds_Flags(round) |= AMMO_IGNORE | AMMO_NOGRAVITY;
        }
    } else {
        rounds_Free(round);
    }
}

void rounds_HitItem(dcb* round, i32 x, i32 y, i32 z, i32 kind, SegmentTest* seg, i32* passThrough, const i32* dir) {
    const u32 count = kind == 1 ? dcb_DecorationCount : dcb_ItemCount;
    // The index is checked against the count of the table that kind selects, 1 for decorations and
    // anything else for items.
    if (seg->hitOwner < 0 || static_cast<u32>(seg->hitOwner) >= count) return;
    dcb* o = (kind == 1 ? dcb_Decorations : dcb_Items) + seg->hitOwner;
    // The hit's direction and its ammunition: a vehicle's death reads both (the wreck
    // flies away from the hit; a cannon kill leaves a craft spinning down).
    if (o->def && o->state) {
        for (i32 a = 0; a < 3; ++a) o->state->impact[a] = round->vel[a];
        o->state->lastHitAmmo = round->ammoType;
    }
    const i32 armour = o->def ? o->def->armour : 0;
    // Comes after the impact direction was stored, because penetration scales the velocity; what
    // reads the round from here on sees the slowed one.
    if (i32 f = rounds_PenetrationFactor(seg->material)) rounds_Penetrate(f, round, armour);
    if (seg->material == MAT_GLASS && o->def && o->def->kind == ITEM_BUILDING && !(o->flags & DCB_HUSK)) {
        dcb_BlowOffPart(o, seg->hitSubowner, dir, x, y, z);
        // Parts beyond 31 share bits: part 35 marks bit 3.
        o->brokenParts |= 1u << (static_cast<u32>(seg->hitSubowner) % 32);
        if (rounds_Flags(round) & (AMMO_M406HE | AMMO_LAWR | AMMO_FGRENADE | AMMO_TGRENADE)) *passThrough = 1;
    }
    // Stays set even if the object then stops the round and it is freed below, so passThrough
    // alone does not say that the round is still live.
    if (rounds_AgeLeft(round) > 0) *passThrough = 1;
    playAt(round, static_cast<i32>(seg->material) + 4, x, y, z, seg, o, 512);
    if (localPlayer(o)) playAt(round, AMMOFX_PLAYER, x, y, z, seg, o, 512);
    if (objbehav_HitObject(round, o, seg) == 1) {
        rounds_AgeLeft(round) = 0;
        const AmmoDef* ammo = ammoOf(round);
        if (ammo && ammo->kzType && rounds_Lifetime(round) > ammo->armAge)
            rounds_AddRoundImpact(ammo, &round->place, rounds_Shooter(round), ammo->impactDamage ? o : nullptr);
    }
    // Freeing comes last, as the effects and the blast above still read the round's ammunition,
    // place and shooter.
    if (rounds_AgeLeft(round) <= 0) rounds_Free(round);
}

void rounds_HitOrganic(dcb* round, i32 x, i32 y, i32 z, SegmentTest*, SegmentTest* test, i32* passThrough) {
    if (test->hitOwner < 0 || static_cast<u32>(test->hitOwner) >= dcb_OrganicCount) return;
    dcb* o = &dcb_Organics[test->hitOwner];
    if (rounds_AgeLeft(round) > 0 && !(rounds_Flags(round) & AMMO_IGNOREDMG) && objbehav_HitObject(round, o, test) == 1)
        rounds_AgeLeft(round) = 0;
    const AmmoDef* ammo = ammoOf(round);
    // Explosive ammunition is not slowed by a body. Other rounds meet the flesh factor whatever
    // material the part recorded.
    if (!ammo || !ammo->kzType) rounds_Penetrate(100 << 16, round, o->def ? o->def->armour : 0);
    playAt(round, localPlayer(o) ? AMMOFX_PLAYER : AMMOFX_FLESH, x, y, z, test, o, 512);
    if (rounds_AgeLeft(round) < 1) {
        rounds_Free(round);
    } else {
        *passThrough = 1;
        // Without this the next sub-step would start inside the same person and hit them again.
        test->ignore = o;
    }
}

void rounds_HitWater(dcb* round, i32 x, i32 y, i32 z, const i32* dir) {
    rounds_ImpactRecord = dcb{};
    rounds_ImpactRecord.place.x = x;
    rounds_ImpactRecord.place.y = y;
    rounds_ImpactRecord.place.z = z;
    rounds_AgeLeft(round) = 0;
    const AmmoDef* ammo = ammoOf(round);
    u32 alert = 512;
    if (ammo && ammo->kzType) {
        if (rounds_Lifetime(round) > ammo->armAge)
            rounds_AddRoundImpact(ammo, &round->place, rounds_Shooter(round), nullptr);
        alert = 0;
    }
    const i32 step = 0x6000;  // 0.375 units along the path
    // The splash is moved on along the path: a round falling straight down gets it 0.375 below the
    // crossing.
    playAt(round, AMMOFX_WATER, x + static_cast<i32>((static_cast<i64>(dir[0]) * step) >> 16),
           y + static_cast<i32>((static_cast<i64>(dir[1]) * step) >> 16),
           z + static_cast<i32>((static_cast<i64>(dir[2]) * step) >> 16), nullptr, &rounds_ImpactRecord, alert);
    rounds_Flags(round) |= AMMO_IGNOREDMG;
    rounds_Free(round);
}

i32 rounds_HitObject(dcb* round, dcb* o, SegmentTest* seg) {
    if (!o->def) return 0;
    if (o->flags & DCB_DESTROYED) return 1;
    if (o->def->armour2 != 0) return 1;
    if (seg->material == MAT_GLASS) return 0;
    dcb* shooter = rounds_Shooter(round);
    if (shooter) {
        raiseAttacked(shooter, o);
        // A team-mate stops the round unharmed when this option bit is set in a network game,
        // though the attack events have been raised by then.
        if (networked() && (GameSetup.optionBits & 0x200) && o->team == shooter->team) return 1;
    }
    const AmmoDef* ammo = ammoOf(round);
    i32 damage = (ammo ? ammo->impactDamage : 0) - o->def->armour;
    if (damage < 0) damage = 0;
    // The kill is judged before the points are taken, so it must use the same damage: 50 points
    // against 60 is a kill. Requiring at least 1 point keeps an object already at zero from being
    // credited again.
    if (o->hp >= 1 && o->hp <= damage) {
        if (networked()) {
            if (o->flags & DCB_HUMAN) server_KillOrganic(o);
        } else if (localPlayer(shooter)) {
            rounds_ScoreKill(o, shooter, true);
        }
    }
    // Only the machine with authority changes hit points; the hit record and the think call below
    // run everywhere.
    if (authority()) takeHitPoints(o, damage);
    rounds_FillHit(round, damage, seg->hitSubowner, o);
    o->lastAttacker = shooter;
    think(o, 1);
    if (localPlayer(o)) player_HitFlash();
    return (ammo && ammo->kzType == 12 && seg->material == MAT_FOLIAGE) ? 0 : 1;
}

i32 rounds_HitObjectByKind(dcb* round, dcb* o, SegmentTest* seg) {
    if (!o->def) return 0;
    dcb* shooter = rounds_Shooter(round);
    if (shooter) raiseAttacked(shooter, o);
    const ItemDef* def = o->def;
    if (def->kind == ITEM_BUILDING && (def->attrib & ATTR_DOOR)) {
        think(o, 1);
        rounds_Hit.part = seg->hitSubowner;
    }
    if (def->armour2 != 0) return 0;
    if (seg->material == MAT_GLASS || seg->material == MAT_FOLIAGE) return 0;
    const u32 rf = rounds_Flags(round);
    if (!(rf & (AMMO_M406HE | AMMO_FGRENADE | AMMO_TGRENADE)) && def->armour < 0) {
        rounds_Free(round);
        return 0;
    }
    if (networked() && shooter && o->team == shooter->team && (def->attrib & ATTR_SND)) return 1;
    if (def->kind == ITEM_PERSON) {
        if (o->flags & DCB_DESTROYED) return 1;
        const u32 heading = fx_AngleOfVector(round->vel[0], round->vel[1]);
        // The offset centres the quarters on the axes, and the top two bits pick one. A round
        // flying against the person's facing gives 0, one flying the same way gives 2, and 1 and 3
        // are the sides.
        const u32 q = (heading - o->place.yaw + 0x9FFFFFFEu) >> 30;
        if (authority() && (GameSetup.optionBits & 0x200) && shooter && o != shooter && o->team == shooter->team) return 1;
        if (!(o->flags & DCB_HUMAN)) {
            if (o->state) o->state->alert = 2;
            mission_SetGroupAlert(o->group);
        } else {
            server_CreditHit(o, shooter);
        }
        i32 damage = rounds_ImpactEnergy(round);
        if (seg->hitSubowner == 2) {
            // Part 2 takes eight times the damage, so 200 becomes 1600; large values saturate,
            // because an overflow would turn negative and heal.
            damage = damage > 0x7FFFFFFF / 8 ? 0x7FFFFFFF : damage * 8;
            o->flags |= 0x8000;
        }
        if (o->state) {
            o->state->lastDamage = static_cast<u32>(damage);
            o->state->lastHitAmmo = round->ammoType;
        }
        const i32 before = o->hp;
        takeHitPoints(o, damage);
        rounds_FillHit(round, damage, seg->hitSubowner, o);
        o->lastAttacker = shooter;
        // The cause, attacker and hit flag are set before think runs, so the object's reaction
        // finds them complete.
        o->damageCause = dcb_DamageCauseCode(o, static_cast<u32>(seg->hitSubowner), q, 1);
        o->flags |= DCB_HIT;
        think(o, 1);
        // Counts only the hit that takes the points from at least 1 to below 1, so further rounds
        // into the same person score nothing.
        if (!networked() && before >= 1 && o->hp < 1 && localPlayer(shooter)) rounds_ScoreKill(o, shooter, true);
        if (seg->hitSubowner == 0 || seg->hitSubowner == 1) {
            // Hits on parts 0 and 1 push the person along with 1/128 of the round's horizontal
            // velocity: 12.8 units a tick adds 0.1.
            o->vel[0] += round->vel[0] / 128;
            o->vel[1] += round->vel[1] / 128;
            o->w21[2] = 0x14000000;
        }
        if (damage >= before) {
            ++rounds_Kills(round);
            // The counter belongs to the round, so the flag goes to the second and later persons
            // the same round fells, not to the first.
            if (rounds_Kills(round) >= 2) o->flags |= 0x10000000;
        }
        if (localPlayer(o)) player_HitFlash();
        return 1;
    }
    if (def->kind == ITEM_VEHICLE || def->kind == ITEM_BUILDING) {
        if (o->flags & (DCB_DESTROYED | DCB_HUSK)) return 1;
        // Vehicles and buildings take a fixed amount chosen by the round's flags; speed, mass and
        // armour play no part in it.
        const i32 damage = (rf & AMMO_LAWR) ? 2560 : (rf & (AMMO_M406HE | AMMO_FGRENADE)) ? 640 : 80;
        rounds_FillHit(round, damage, seg->hitSubowner, o);
        const i32 before = o->hp;
        takeHitPoints(o, damage);
        o->lastAttacker = shooter;
        think(o, 1);
        if (o->hp < 0) rounds_AddImpact(3, o->place.x, o->place.y, o->place.z, shooter);
        if (!networked() && before >= 1 && o->hp < 1 && localPlayer(shooter)) rounds_ScoreKill(o, shooter, true);
        return 1;
    }
    if (!shooter || shooter->flags == 0) return 1;
    const i32 damage = rounds_ImpactEnergy(round);
    if (!damage) return 1;
    rounds_FillHit(round, damage, seg->hitSubowner, o);
    const i32 before = o->hp;
    takeHitPoints(o, damage);
    o->lastAttacker = shooter;
    think(o, 1);
    if (!networked() && before >= 1 && o->hp < 1 && localPlayer(shooter)) rounds_ScoreKill(o, shooter, true);
    return 1;
}

void rounds_SegmentInPart(const FixMatrix* node, i32 scale, const i32* a, const i32* b, i32* l0, i32* l1, i32* box) {
    FixMatrix inv;
    // With a scale the inverse also undoes the object's size, so the ends can be compared with the
    // unscaled triangles of the model.
    if (scale) fxmat_InvertScaled(node, &inv, scale);
    else fxmat_Invert(node, &inv);
    fxmat_InverseTransformPoint(&inv, a, l0);
    fxmat_InverseTransformPoint(&inv, b, l1);
    for (i32 k = 0; k < 3; ++k) {
        box[2 * k] = l0[k] < l1[k] ? l0[k] : l1[k];
        box[2 * k + 1] = l0[k] < l1[k] ? l1[k] : l0[k];
    }
}

i32 rounds_PlaneDistance(const CModelNormal& n, i32 planeDist, const i32* p) {
    // The normal has 14 fraction bits, so the shift leaves a 16.16 distance. For an upward normal
    // of 16384 and a planeDist of -2.0, a point at height 5.0 is 3.0 in front.
    i64 d = static_cast<i64>(n.x) * p[0] + static_cast<i64>(n.y) * p[1] + static_cast<i64>(n.z) * p[2];
    return static_cast<i32>((d >> 14) + planeDist);
}

bool rounds_BoxesOverlap(const i32* a, const i32* b) {
    // Boxes that merely touch count as overlapping, which a flat triangle needs, since its box can
    // have no thickness on one axis.
    for (i32 k = 0; k < 3; ++k)
        if (a[2 * k] > b[2 * k + 1] || b[2 * k] > a[2 * k + 1]) return false;
    return true;
}
