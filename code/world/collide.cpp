// Object proximity and ray queries: the sensor gathering with its envelopes and
// ranking rules, the line-clear walk, the ray tests over the tables and the contact
// history.
#include "world/collide.h"

#include <cstring>

#include "core/fx.h"
#include "core/fxmat.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "terrain/polytrn_ground.h"
#include "units/organic.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/los.h"
#include "world/rounds.h"
#include "world/rounds_hit.h"

namespace {

i32 absOf(i32 v) { return v < 0 ? -v : v; }

// A turn angle as a signed magnitude.
u32 magnitude(u32 angle) { return static_cast<i32>(angle) < 0 ? 0u - angle : angle; }

// Zero or negative hp counts as destroyed even without the flag. The limit is strict: an object
// 128 ticks past destroyedAt still passes, one at 129 does not.
bool destroyedLongAgo(const dcb* o) {
    return ((o->flags & DCB_DESTROYED) || o->hp <= 0) && gameloop_GameTick - o->destroyedAt > COLLIDE_DESTROYED_GRACE;
}

// Recognised by its move function, not by its definition, so this also works when def is null.
bool isComputerSoldier(const dcb* o) { return o->move == org1; }

bool isMissile(const dcb* o) { return o->def && (o->def->attrib & ATTR_MISSILE); }

// The bearing of a world point in a frame: horizontal distance, distance, signed yaw
// and pitch.
void bearingOf(const FixMatrix* frame, const i32* point, CollideBearing* b) {
    FixMatrix inv;
    fxmat_Invert(frame, &inv);
    i32 l[3];
    fxmat_InverseTransformPoint(&inv, point, l);
    // l[0] and l[1] span the level plane of the frame and l[2] is the height. Pitch is taken
    // against the horizontal distance, so it does not depend on the yaw.
    b->horizontal = fx_Hypot(l[0], l[1]);
    b->distance = fx_Hypot(b->horizontal, l[2]);
    b->yaw = static_cast<i32>(fx_AngleOfVector(l[0], l[1]));
    b->pitch = static_cast<i32>(fx_AngleOfVector(b->horizontal, l[2]));
    b->spare1 = b->spare5 = 0;
}

// The plane distance of a model-space point: normal . point >> 14 + plane distance.
i64 planeDistance(const CModelNormal& n, i32 planeDist, const i32* p) {
    // Normals carry 14 fraction bits, so the shift returns the sum to the scale of the point. With
    // n.z = 16384, p[2] = 0x20000 and planeDist = -0x10000 the result is 0x10000, in front of the
    // plane. That single product is already 2^31, hence the 64-bit sum.
    const i64 d = static_cast<i64>(n.x) * p[0] + static_cast<i64>(n.y) * p[1] + static_cast<i64>(n.z) * p[2];
    return (d >> 14) + planeDist;
}

bool ignoredBy(const RayTest* ray, const dcb* o) {
    // Null slots are skipped, so a query without an owner can put null in the list.
    for (dcb* i : ray->ignore)
        if (i && i == o) return true;
    return false;
}

// The object's centre projected on the ray, as a distance from its start.
i64 projection(const RayTest* ray, const dcb* o) {
    // Negative when the centre lies behind the start, and not limited to the ray's length; callers
    // deal with both cases.
    const i32 p[3] = {o->place.x, o->place.y, o->place.z};
    i64 t = 0;
    for (i32 a = 0; a < 3; ++a) t += (static_cast<i64>(p[a]) - ray->start[a]) * ray->dir[a];
    return t >> 16;
}

// Rejected unless the object's box overlaps the ray's box and its centre lies within
// the radius of the line.
bool closeToRay(const RayTest* ray, const dcb* o, i32 radius) {
    // The box holds a minimum and maximum per axis. Widening it by the radius rejects distant
    // objects cheaply and also bounds the unclamped projection used below.
    const i32 p[3] = {o->place.x, o->place.y, o->place.z};
    for (i32 a = 0; a < 3; ++a)
        if (static_cast<i64>(p[a]) + radius < ray->box[2 * a] || static_cast<i64>(p[a]) - radius > ray->box[2 * a + 1])
            return false;
    const i64 t = projection(ray, o);
    i32 d[3];
    for (i32 a = 0; a < 3; ++a) {
        // The offset from the object's centre to the nearest point of the line. It is
        // range-checked in 64 bits first, so the narrowing cannot wrap and absOf never gets the
        // one value it cannot negate.
        const i64 q = static_cast<i64>(ray->start[a]) + ((t * ray->dir[a]) >> 16) - p[a];
        if (q > 0x7FFFFFFF || q < -0x7FFFFFFF) return false;
        d[a] = absOf(static_cast<i32>(q));
    }
    return fx_ApproxDist3(d[0], d[1], d[2]) <= radius;
}

// The nearest crossing of the ray with the model's collision polygons: its distance
// along the ray, or -1.
i64 nearestCrossing(const RayTest* ray, ModelHeader* model, dcb* o) {
    const CModel* cm = model->cmodel;
    FixMatrix* nodes = rounds_NodeMatrices(model, o);
    // The object's own scale wins over its definition's; 0 from both means unscaled and selects
    // the plain inverse.
    const i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
    i64 best = -1;
    for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
        if (nodes[p].m[15] & 1) continue;
        const CModelPart& part = cm->parts[p];
        FixMatrix inv;
        if (scale) fxmat_InvertScaled(&nodes[p], &inv, scale);
        else fxmat_Invert(&nodes[p], &inv);
        i32 l0[3], l1[3];
        // The two ray ends are moved into the part's space, which costs two transforms per part
        // instead of one for every vertex.
        fxmat_InverseTransformPoint(&inv, ray->start, l0);
        fxmat_InverseTransformPoint(&inv, ray->end, l1);
        for (i32 t = 0; t < part.triCount; ++t) {
            const CModelTri& tri = part.tris[t];
            if (tri.normal < 0 || tri.normal >= part.normalCount) continue;
            const CModelNormal& n = part.normals[tri.normal];
            const i64 d0 = planeDistance(n, tri.planeDist, l0), d1 = planeDistance(n, tri.planeDist, l1);
            // Both ends on the same side means no crossing; a distance of 0 counts as behind. The
            // direction does not matter, so back faces are hit too.
            if ((d0 < 1) == (d1 < 1)) continue;
            // a0 / sum is the fraction of the ray before the plane. With d0 = 3 and d1 = -1 it is
            // 3/4, so a ray of length 0x40000 crosses at 0x30000.
            const i64 a0 = d0 < 0 ? -d0 : d0, sum = a0 + (d1 < 0 ? -d1 : d1);
            if (sum == 0 || a0 > sum) continue;
            i32 hp[3];
            for (i32 a = 0; a < 3; ++a) hp[a] = l0[a] + static_cast<i32>((static_cast<i64>(l1[a]) - l0[a]) * a0 / sum);
            if (!los_PointInTriangle(hp, &tri, part.vertices, part.vertexCount, n.plane)) continue;
            // The fraction is the same in model and world space, so applying it to the world
            // length gives a world distance whatever the object's scale.
            const i64 dist = static_cast<i64>(ray->length) * a0 / sum;
            if (best < 0 || dist < best) best = dist;
        }
    }
    return best;
}

// Shortens the ray to end at that distance along it.
void shortenRay(RayTest* ray, i64 distance) {
    // End, box and length must change together: later objects are culled by the box, crossed with
    // the end and measured by the length. The direction stays as it was.
    for (i32 a = 0; a < 3; ++a) {
        ray->end[a] = ray->start[a] + static_cast<i32>((distance * ray->dir[a]) >> 16);
        ray->box[2 * a] = ray->start[a] < ray->end[a] ? ray->start[a] : ray->end[a];
        ray->box[2 * a + 1] = ray->start[a] < ray->end[a] ? ray->end[a] : ray->start[a];
    }
    ray->length = static_cast<i32>(distance);
}

bool hiddenFromAi(const dcb* o) { return o == player_State.object && collide_HidePlayer; }

}  // namespace

u32 collide_HidePlayer = 0;

i32 collide_AcceptAny() { return 1; }

// Larger keys rank first, so distances are negated to put near objects ahead. The modes that
// weight a distance do so in 64 bits and clamp, so doubling a far one cannot wrap to a good key.
i32 collide_DistanceKey(const SensorQuery* q, dcb* o, i32 d, u32 a) {
    switch (q->mode) {
    // Equal keys keep their order in the sort, so this mode leaves candidates in table order.
    case 0: return 0;
    case 1:
    case 3: return -d;
    case 2:
    // The unsigned shift turns a negative key into a large positive one: d = 0x10000 gives
    // 0x0FFFF000. Missiles thus outrank everything else, whose keys are at most 0, and nearer
    // missiles still come first.
    case 4: return isMissile(o) ? static_cast<i32>(static_cast<u32>(-d) >> 4) : -d;
    case 5: {
        const i64 L = q->visualAngle ? q->visualAngle : (a ? a : 1);
        i64 s = ((static_cast<i64>(a) * 65535 + L) << 16) / L;
        if (s < 0) s = 0;
        const i32 units = d >> 16;
        // Inverse distance; anything under one unit counts as one, which avoids dividing by zero.
        // Dead ahead s is 65536, so a target 10 units away gets r = 655360 and key 10, or 20
        // without DCB_HUMAN.
        const i64 r = units ? 6553600 / units : 6553600;
        i64 key = ((r * s) >> 16) * ((o->flags & DCB_HIGH_VALUE) ? 6 : 1);
        key >>= 16;
        if (!(o->flags & DCB_HUMAN)) key *= 2;
        // Stops one short of COLLIDE_LEAVE_OUT, so a very good candidate is not mistaken for an
        // excluded one.
        return key > 0x7ffffffe ? 0x7ffffffe : static_cast<i32>(key);
    }
    // Ranks by off-axis angle alone; the clamp keeps the negation within range.
    case 6: return -static_cast<i32>(a > 0x7fffffffu ? 0x7fffffffu : a);
    case 7: {
        i64 dd = d;
        if (a > 0x3c71c6e0u) dd *= 2;
        // Dividing the distance makes a target more attractive: a soldier at 40 units ranks like
        // another object at 10.
        if (isComputerSoldier(o)) dd /= 4;
        return dd > 0x7fffffff ? -0x7fffffff : -static_cast<i32>(dd);
    }
    case 8: {
        i64 dd = d;
        if (a > 0x3c71c6e0u) dd *= 2;
        if (isComputerSoldier(o)) dd *= 2;
        // Here soldiers are penalised and vehicles favoured: a vehicle at 40 units counts as 10
        // and beats a soldier at 6, who counts as 12, when neither has DCB_HUMAN. The factors
        // accumulate.
        if (o->def && o->def->kind == ITEM_VEHICLE) dd /= 4;
        if (o->flags & DCB_HUMAN) dd /= 4;
        return dd > 0x7fffffff ? -0x7fffffff : -static_cast<i32>(dd);
    }
    case 9: {
        const i64 dd = a > 0x3fffffc0u ? 2 * static_cast<i64>(d) : d;
        return dd > 0x7fffffff ? -0x7fffffff : -static_cast<i32>(dd);
    }
    case 10:
        if (isComputerSoldier(o) && (o->flags & 0x20000)) return COLLIDE_LEAVE_OUT;
        // Only missiles whose kill target is the query's owner are kept, nearest first.
        if (isMissile(o) && o->state && o->state->killTarget == q->owner) return -d;
        return COLLIDE_LEAVE_OUT;
    default: return -d;
    }
}

void collide_SortByKey(CollideCandidate* list, i32 count) {
    for (i32 end = count - 1; end > 0; --end) {
        bool swapped = false;
        for (i32 i = 0; i < end; ++i) {
            // The strict comparison keeps equal keys in order. Each pass sinks the smallest
            // remaining key to the end, and a pass without swaps finishes early.
            if (list[i].key < list[i + 1].key) {
                const CollideCandidate t = list[i];
                list[i] = list[i + 1];
                list[i + 1] = t;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

i32 collide_SegmentTouchesObject(dcb* o, SensorQuery* q, CollideBearing* b, const FixMatrix* frame, const i32* start,
                                 u32* offAxis) {
    // These rejections return before the bearing and off-axis angle are written, so callers may
    // read them only after a non-zero result or must initialise them.
    if (!o || !o->typeIndex || o == q->owner || destroyedLongAgo(o) || hiddenFromAi(o)) return 0;
    i32 aim[3];
    dcb_GetTargetPoint(aim, o);
    bearingOf(frame, aim, b);
    const i32 d = b->distance;
    // Within 5 units the object is accepted whatever the angles, ranges or flags, and without a
    // line-clear test.
    if (d < 5 * 0x10000) {
        if (offAxis) *offAxis = 0;
        return 1;
    }
    const u32 y = magnitude(static_cast<u32>(b->yaw)), p = magnitude(static_cast<u32>(b->pitch));
    // A cheap estimate of the combined angle: the larger plus 5/16 of the smaller. 1600 and 1600
    // give 2100; 1600 and 0 give 1600.
    const u32 a = (y > p ? y : p) + 5 * ((y < p ? y : p) >> 4);
    if (offAxis) *offAxis = a;
    const i64 units = d >> 16;
    bool sensed = false;
    // The signature acts as the object's own range limit in whole units: with heatSig 300 it is
    // sensed at 299 units but not at 300. Radar works the same way.
    if ((q->flags & SENSOR_HEAT) && q->heatAngle >= a && q->heatRange >= d && units < o->heatSig) sensed = true;
    if (!sensed && (q->flags & SENSOR_RADAR) && q->radarAngle >= a && q->radarRange >= d && units < o->radarSig)
        sensed = true;
    if (!sensed) {
        // The visual envelope is the fallback. Its range flag is required, while the angle limits
        // the view only when its own flag is set.
        if ((q->flags & SENSOR_VISUAL_ANGLE) && a > q->visualAngle) return 0;
        if (!(q->flags & SENSOR_VISUAL_RANGE) || d > q->visualRange) return 0;
    }
    // The gathering tests the line itself, in rank order, and so avoids this costly walk for
    // candidates it never reaches.
    if (q->flags & SENSOR_GATHERING) return 1;
    return collide_LineClear(q->owner, o, start, aim);
}

i32 collide_TestAgainstObject(SensorQuery* q, dcb* o, i32* out) {
    if (!q || !q->origin) return 0;
    FixMatrix frame;
    fxmat_FromPlacement(&frame, q->origin);
    i32 start[3] = {q->origin->x, q->origin->y, q->origin->z};
    // Angles are measured from the origin's placement, but the sight line starts at the owner's
    // aim point when there is an owner.
    if (q->owner) dcb_GetTargetPoint(start, q->owner);
    CollideBearing b{};
    const i32 r = collide_SegmentTouchesObject(o, q, &b, &frame, start, nullptr);
    if (out) memcpy(out, &b, sizeof b);
    return r;
}

dcb* collide_GatherNearSegment(SensorQuery* q, dcb** out, i32 maximum) {
    if (!q || !q->origin) return nullptr;
    if (maximum > static_cast<i32>(COLLIDE_MAX_RESULTS)) maximum = COLLIDE_MAX_RESULTS;
    if (maximum < 0) maximum = 0;
    q->resultCount = 0;
    // The query belongs to the caller, so the gathering bit must be taken off again on every way
    // out.
    const u32 savedFlags = q->flags;
    q->flags |= SENSOR_GATHERING;
    i32 start[3] = {q->origin->x, q->origin->y, q->origin->z};
    if (q->owner) dcb_GetTargetPoint(start, q->owner);
    FixMatrix frame;
    fxmat_FromPlacement(&frame, q->origin);
    if (out)
        for (i32 i = 0; i < maximum; ++i) out[i] = nullptr;
    CollideCandidate list[COLLIDE_MAX_RESULTS] = {};
    i32 count = 0;
    dcb* owner = q->owner;
    // An owner on team 0 finds nothing unless it is hostile to all. The output array and result
    // count are already cleared here.
    if (owner && owner->state && q->team == 0 && !(owner->state->attrib & OBJSTATE_HOSTILE_TO_ALL)) {
        q->flags = savedFlags;
        return nullptr;
    }
    const bool ownerRenegade = owner && owner->state && (owner->state->attrib & OBJSTATE_HOSTILE_TO_ALL);
    struct Table {
        u32 flag;
        dcb* base;
        u32 count;
    } const tables[3] = {{SENSOR_ORGANICS, dcb_Organics, dcb_OrganicCount},
                         {SENSOR_ITEMS, dcb_Items, dcb_ItemCount},
                         {SENSOR_DECORATIONS, dcb_Decorations, dcb_DecorationCount}};
    for (const Table& t : tables) {
        if (!(q->flags & t.flag)) continue;
        for (u32 i = 0; i < t.count; ++i) {
            dcb* o = &t.base[i];
            if (!o->typeIndex || (o->flags & (DCB_HIDDEN | DCB_NOT_TARGET))) continue;
            if (destroyedLongAgo(o) || o == owner || hiddenFromAi(o)) continue;
            // Team 0 and the query's own team are passed over, unless renegades are asked for and
            // either the owner or the object is hostile to all.
            if (!(q->flags & SENSOR_ANY_TEAM) && (o->team == 0 || o->team == q->team)) {
                const bool renegade = ownerRenegade || (o->state && (o->state->attrib & OBJSTATE_HOSTILE_TO_ALL));
                if (!((q->flags & SENSOR_RENEGADES) && renegade)) continue;
            }
            if (!collide_AcceptAny()) continue;
            CollideBearing b;
            u32 a = 0;
            if (!collide_SegmentTouchesObject(o, q, &b, &frame, start, &a)) continue;
            const i32 key = collide_DistanceKey(q, o, b.distance, a);
            if (key == COLLIDE_LEAVE_OUT) continue;
            list[count].key = key;
            list[count].object = o;
            // When the list fills up it is sorted and its worst entry dropped, so the next
            // candidate always has a slot and good ones found late still get in.
            if (++count == static_cast<i32>(COLLIDE_MAX_RESULTS)) {
                collide_SortByKey(list, count);
                count = COLLIDE_MAX_RESULTS - 1;
            }
        }
    }
    q->flags = savedFlags;
    collide_SortByKey(list, count);
    dcb* first = nullptr;
    i32 written = 0;
    // Best first, so the first object with a clear line is the answer. Without an output array the
    // walk stops there and the result count stays 0.
    for (i32 i = 0; i < count; ++i) {
        if (out && written >= maximum) break;
        dcb* o = list[i].object;
        i32 aim[3];
        dcb_GetTargetPoint(aim, o);
        if (!collide_LineClear(owner, o, start, aim)) continue;
        if (!first) first = o;
        if (!out) break;
        out[written++] = o;
    }
    q->resultCount = written;
    return first;
}

i32 collide_RayTestTable(dcb* table, u32 count, RayTest* ray) {
    i32 result = 1;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || (o->flags & DCB_HIDDEN) || ignoredBy(ray, o)) continue;
        ModelHeader* model = rounds_HitModel(o);
        if (!model || !model->cmodel || model->cmodel->partCount <= 0) continue;
        const bool person = o->def && o->def->kind == ITEM_PERSON;
        i32 radius = model->boundingRadius;
        // People get a radius of at least half a unit, so a small model bound does not cull them
        // too early.
        if (person && radius < 0x8000) radius = 0x8000;
        if (!closeToRay(ray, o, radius)) continue;
        i64 dist = nearestCrossing(ray, model, o);
        if (dist < 0) continue;
        // A person must still be crossed by the ray, but the distance used is that of the centre
        // along it. A centre behind the start counts as 0; one past the current end is no hit.
        if (person) {
            dist = projection(ray, o);
            if (dist < 0) dist = 0;
            if (dist > ray->length) continue;
        }
        // Shortening comes before the flag test, so a husk hides what lies behind it from later
        // entries without being reported. It also means each later hit is no farther than the
        // last, so the final one recorded is the nearest.
        shortenRay(ray, dist);
        if (o->flags & (DCB_HUSK | DCB_NOT_TARGET)) continue;
        ray->hit = 1;
        ray->hitDistance = static_cast<i32>(dist);
        ray->hitObject = static_cast<i32>(i);
        result = 0;
    }
    return result;
}

i32 collide_LineClear(dcb* from, dcb* to, const i32* a, const i32* b) {
    // Terrain is tested first; the object tables are walked only when it does not block the line.
    if (!polytrn_LineOfSight(a, b, nullptr)) return 0;
    RayTest ray;
    if (ray_Build(&ray, a, b)) return 1;
    // Both end objects are ignored, since the line starts and ends at them and would otherwise hit
    // their own polygons.
    ray.ignore[0] = from;
    ray.ignore[1] = to;
    if (!collide_RayTestTable(dcb_Decorations, dcb_DecorationCount, &ray)) return 0;
    if (!collide_RayTestTable(dcb_Items, dcb_ItemCount, &ray)) return 0;
    if (!collide_RayTestTable(dcb_Organics, dcb_OrganicCount, &ray)) return 0;
    return 1;
}

dcb* collide_RayNearestObject(dcb* excluded, const i32* start, i32* end) {
    RayTest ray;
    if (ray_Build(&ray, start, end)) return nullptr;
    ray.ignore[0] = excluded;
    struct Table {
        dcb* base;
        u32 count;
    } const tables[3] = {{dcb_Decorations, dcb_DecorationCount}, {dcb_Items, dcb_ItemCount},
                         {dcb_Organics, dcb_OrganicCount}};
    dcb* nearest = nullptr;
    for (const Table& t : tables) {
        // The same ray goes through all three tables and keeps its shortened length, so a hit in a
        // later table is nearer and replaces the earlier one. hitObject is an index into the table
        // just tested and must be resolved before the next.
        ray.hit = 0;
        if (!collide_RayTestTable(t.base, t.count, &ray)) nearest = &t.base[ray.hitObject];
    }
    if (nearest || ray.length) memcpy(end, ray.end, 3 * sizeof(i32));
    return nearest;
}

dcb* collide_FirstNewContact(i32 count, dcb** now, dcb** last, i32 capacity) {
    if (!now || !last || capacity <= 0) return nullptr;
    if (count > capacity) count = capacity;
    // At least one entry is examined even for a count of 0, so now[0] must be readable.
    if (count < 1) count = 1;
    for (i32 i = 0; i < count; ++i) {
        bool seen = false;
        // The whole of last is searched, not just count entries. With now = {A, B} and last = {A,
        // null} the result is B. This function does not add new contacts to last.
        for (i32 k = 0; k < capacity && !seen; ++k) seen = last[k] == now[i];
        if (!seen) return now[i];
    }
    for (i32 k = 0; k < capacity; ++k) last[k] = nullptr;
    return now[0];
}
