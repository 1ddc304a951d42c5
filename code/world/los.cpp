// Sight lines: the ray record, the crossing test, the polygon and hull tests over the
// object tables and the two sight checks.
#include "world/los.h"

#include <cstdlib>
#include <cstring>

#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "world/dcb.h"
#include "world/rounds.h"
#include "world/rounds_hit.h"
#include "world/world_hooks.h"

namespace {

// Decides whether a straight segment between two points is blocked. The two sight checks share
// sightCheck, which measures the segment, builds a RayTest, asks the terrain code and then runs
// the polygon test over decorations and items. A second object test clips the segment against
// convex plane volumes instead of polygons. Both object tests read the start, end, direction, box
// and length from the RayTest, so ray_Build must succeed first; they write the hit fields into the
// same record and return 0 for blocked, 1 for clear.
i32 absOf(i32 v) { return v < 0 ? -v : v; }

bool ignored(const RayTest* ray, const dcb* o) {
    for (dcb* i : ray->ignore)
        if (i && i == o) return true;
    return false;
}

// The object lies within the ray's box grown by the radius and within the radius of
// the ray's line (fast estimate).
bool nearLine(const RayTest* ray, const dcb* o, i32 radius) {
    const i32 p[3] = {o->place.x, o->place.y, o->place.z};
    for (i32 a = 0; a < 3; ++a)
        if (p[a] < static_cast<i64>(ray->box[2 * a]) - radius || p[a] > static_cast<i64>(ray->box[2 * a + 1]) + radius)
            return false;
    // Projects the object onto the ray. The direction is 16.16, so the sum is shifted back by 16
    // to give the distance along the line.
    i64 t = 0;
    for (i32 a = 0; a < 3; ++a) t += (static_cast<i64>(p[a]) - ray->start[a]) * ray->dir[a];
    t >>= 16;
    i32 d[3];
    for (i32 a = 0; a < 3; ++a) {
        const i64 q = static_cast<i64>(ray->start[a]) + ((t * ray->dir[a]) >> 16) - p[a];
        // A gap too wide for 32 bits is certainly a miss, and rejecting it here keeps the
        // narrowing below from wrapping into a small distance.
        if (q > 0x7FFFFFFF || q < -0x7FFFFFFF) return false;
        d[a] = absOf(static_cast<i32>(q));
    }
    return fx_ApproxDist3(d[0], d[1], d[2]) <= radius;
}

// The plane distance of a local point: normal . point >> 14 + plane distance.
}  // namespace

// Shifting each square right by 22 takes 11 bits off the root, which the final shift puts back. A
// difference of 1.0 is 65536: its square shifted is 1024, the root is 32, and 32 << 11 is 65536
// again. Results are therefore multiples of 2048, and differences below 2048 on all axes give 0.
i32 ray_Length(const i32* s, const i32* e) {
    u64 sum = 0;
    for (i32 a = 0; a < 3; ++a) {
        const i64 d = static_cast<i64>(e[a]) - s[a];
        const u64 m = static_cast<u64>(d < 0 ? -d : d);  // below 2^32: its square fits
        sum += (m * m) >> 22;
    }
    u64 len = static_cast<u64>(rounds_Isqrt(sum)) << 11;
    return len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(len);
}

i32 ray_Build(RayTest* ray, const i32* start, const i32* end) {
    // The whole record is zeroed, the ignore list included, so callers must fill that list after
    // this call and not before.
    memset(ray, 0, sizeof *ray);
    i32 len = ray_Length(start, end);
    if (len < 0x10000) return 1;
    for (i32 a = 0; a < 3; ++a) {
        ray->start[a] = start[a];
        ray->end[a] = end[a];
        i64 d = static_cast<i64>(end[a]) - start[a];
        ray->dir[a] = static_cast<i32>(d * 65536 / len);
        ray->box[2 * a] = start[a] < end[a] ? start[a] : end[a];
        ray->box[2 * a + 1] = start[a] < end[a] ? end[a] : start[a];
    }
    ray->length = len;
    return 0;
}

// Counts how many edges lie on the larger-u side of the point at its own v; exactly one means
// inside. For (0,0), (10,0), (0,10) and point (2,3), only the slanted edge counts: it meets v = 3
// at u = 7, which is not less than 2.
i32 los_PointInTriangle(const i32* point, const CModelTri* tri, const CModelVertex* vertices, i32 vertexCount,
                        u32 plane) {
    i32 ua = 0, va = 1;
    if (plane == M3DI_PLANE_XZ) {
        va = 2;
    } else if (plane == M3DI_PLANE_YZ) {
        ua = 1;
        va = 2;
    }
    i32 uv[3][2];
    for (i32 k = 0; k < 3; ++k) {
        i32 i = tri->v[k];
        if (i < 0 || i >= vertexCount) return 0;
        // Multiplying by 256 brings the stored vertices to the scale of the point.
        const i32 c[3] = {vertices[i].x * 256, vertices[i].y * 256, vertices[i].z * 256};
        uv[k][0] = c[ua];
        uv[k][1] = c[va];
    }
    const i32 pu = point[ua], pv = point[va];
    i32 crossings = 0;
    for (i32 k = 0; k < 3 && crossings < 2; ++k) {
        const i32* a = uv[k];
        const i32* b = uv[(k + 1) % 3];
        // A corner level with the point counts as not below, so a corner shared by two edges is
        // not counted twice. It also means the edge's two v values differ, which keeps the
        // division further down from dividing by zero.
        bool aBelow = a[1] < pv, bBelow = b[1] < pv;
        if (aBelow == bBelow) continue;
        if (a[0] > pu && b[0] > pu) {
            ++crossings;
        } else if (a[0] < pu && b[0] < pu) {
            continue;
        } else {
            i64 u = a[0] + (static_cast<i64>(pv) - a[1]) * (static_cast<i64>(b[0]) - a[0]) /
                               (static_cast<i64>(b[1]) - a[1]);
            if (u >= pu) ++crossings;
        }
    }
    return crossings == 1;
}

// Stops at the first blocking polygon in table order, which need not be the nearest one, so
// hitDistance belongs to that polygon alone.
i32 los_TestObjectList(dcb* table, u32 count, RayTest* ray) {
    ray->hitDistance = ray->length;
    ray->hit = 0;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || ignored(ray, o)) continue;
        ModelHeader* model = rounds_HitModel(o);
        if (!model || !model->cmodel) continue;
        if (!nearLine(ray, o, model->boundingRadius)) continue;
        FixMatrix* nodes = rounds_NodeMatrices(model, o);
        const CModel* cm = model->cmodel;
        // The object's own scale wins over its definition's; 0 means the part matrices are used
        // unscaled.
        const i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
        for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
            if (nodes[p].m[15] & 1) continue;
            const CModelPart& part = cm->parts[p];
            i32 l0[3], l1[3], box[6];
            // The segment is brought into the part's space once, so the polygons can be tested
            // with their stored boxes, normals and vertices.
            rounds_SegmentInPart(&nodes[p], scale, ray->start, ray->end, l0, l1, box);
            for (i32 t = 0; t < part.triCount; ++t) {
                const CModelTri& tri = part.tris[t];
                if (!rounds_BoxesOverlap(box, tri.box)) continue;
                if (tri.flags & CTRI_SEE_THROUGH) continue;
                // Cloth blocks only when the second ignore slot is filled, that is, when a sight
                // test names an object B.
                if (tri.material == MAT_CLOTH && !ray->ignore[1]) continue;
                if (tri.normal < 0 || tri.normal >= part.normalCount) continue;
                const CModelNormal& n = part.normals[tri.normal];
                i32 d0 = rounds_PlaneDistance(n, tri.planeDist, l0), d1 = rounds_PlaneDistance(n, tri.planeDist, l1);
                // Both ends on one side means no crossing. A distance of 0 falls on the back side
                // with the negative ones.
                if ((d0 < 1) == (d1 < 1)) continue;
                i64 a0 = absOf(d0), sum = a0 + absOf(d1);
                i32 dist;
                i32 hp[3];
                if (a0 > sum || sum == 0) {
                    char text[96];
                    snprintf(text, sizeof text, "Check Divide Error: %i / %i", static_cast<i32>(a0), static_cast<i32>(sum));
                    util_ErrorLog(text);
                    dist = 1 << 30;
                    for (i32 a = 0; a < 3; ++a) hp[a] = l1[a];
                } else {
                    // The crossing divides the segment in the ratio of the two plane distances.
                    // With d0 = 30, d1 = -10 and a length of 100.0, the hit is 30/40 of the way,
                    // at 75.0.
                    dist = static_cast<i32>(static_cast<i64>(ray->length) * a0 / sum);
                    for (i32 a = 0; a < 3; ++a) hp[a] = l0[a] + static_cast<i32>((static_cast<i64>(l1[a]) - l0[a]) * a0 / sum);
                }
                if (!los_PointInTriangle(hp, &tri, part.vertices, part.vertexCount, n.plane)) continue;
                ray->flags = tri.flags;
                ray->material = tri.material;
                ray->hit = 1;
                ray->hitDistance = dist;
                ray->hitObject = static_cast<i32>(i);
                ray->hitPart = p;
                return 0;
            }
        }
    }
    return 1;
}

// Clips the segment by the planes of a volume in turn; if something is left after the last plane,
// the ray passes through the volume. Hidden objects are skipped here, unlike in
// los_TestObjectList.
i32 ray_TestObjectList(dcb* table, u32 count, RayTest* ray) {
    ray->hit = 0;
    ray->hitDistance = ray->length;
    for (u32 i = 0; i < count; ++i) {
        dcb* o = &table[i];
        if (!o->typeIndex || (o->flags & DCB_HIDDEN) || ignored(ray, o)) continue;
        ModelHeader* model = rounds_HitModel(o);
        if (!model || !model->cmodel || model->cmodel->volumeCount <= 0) continue;
        if (!nearLine(ray, o, model->boundingRadius)) continue;
        FixMatrix* nodes = rounds_NodeMatrices(model, o);
        const CModel* cm = model->cmodel;
        const i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
        for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
            if (nodes[p].m[15] & 1) continue;
            const CModelPart& part = cm->parts[p];
            FixMatrix inv;
            if (scale) fxmat_InvertScaled(&nodes[p], &inv, scale);
            else fxmat_Invert(&nodes[p], &inv);
            for (i32 v = 0; v < part.volumeCount; ++v) {
                const CModelVolume& vol = part.volumes[v];
                if (vol.kind != CVOLUME_PLANES || !vol.planes) continue;
                // Both ends are transformed afresh for each volume, because clipping against the
                // previous one may have moved them.
                i32 a[3], b[3];
                fxmat_InverseTransformPoint(&inv, ray->start, a);
                fxmat_InverseTransformPoint(&inv, ray->end, b);
                bool survives = true;
                for (i32 k = 0; k < vol.planeCount && survives; ++k) {
                    const CModelPlane& pl = vol.planes[k];
                    auto dist = [&](const i32* q) {
                        i64 d = static_cast<i64>(pl.nx) * q[0] + static_cast<i64>(pl.ny) * q[1] +
                                static_cast<i64>(pl.nz) * q[2];
                        return (d >> 16) + pl.d;
                    };
                    i64 d0 = dist(a), d1 = dist(b);
                    // A positive distance is outside. Two outside ends rule the volume out; one
                    // outside end is pulled in to the plane.
                    if (d0 > 0 && d1 > 0) {
                        survives = false;
                    } else if (d0 > 0 || d1 > 0) {
                        // Quartering both distances keeps their ratio while making the product
                        // below smaller. With d0 = 400 and d1 = -1200, q0 is 100 and sum 400, so
                        // the start moves a quarter of the way towards the end.
                        i64 q0 = (d0 < 0 ? -d0 : d0) / 4, q1 = (d1 < 0 ? -d1 : d1) / 4;
                        i64 sum = q0 + q1;
                        if (sum == 0) continue;
                        i32* out = d0 > 0 ? a : b;
                        const i32* from = a;
                        const i32* to = b;
                        // The new point is built aside because out is the same array as from or
                        // to, which the loop is still reading.
                        i32 c[3];
                        for (i32 ax = 0; ax < 3; ++ax)
                            c[ax] = from[ax] + static_cast<i32>((static_cast<i64>(to[ax]) - from[ax]) * q0 / sum);
                        memcpy(out, c, sizeof c);
                    }
                }
                if (!survives) continue;
                const i32 pos[3] = {o->place.x, o->place.y, o->place.z};
                i64 t = 0;
                for (i32 ax = 0; ax < 3; ++ax) t += (static_cast<i64>(pos[ax]) - ray->start[ax]) * ray->dir[ax];
                ray->hit = 1;
                // This is the object's position projected onto the ray, not the point where the
                // ray enters the volume.
                ray->hitDistance = static_cast<i32>(t >> 16);
                ray->hitObject = static_cast<i32>(i);
                ray->hitPart = p;
                return 0;
            }
        }
    }
    return 1;
}

namespace {

// Returns a LOS_ code, or the negated hit distance when a decoration or item blocks. The cheap
// range tests come first, then the ground, then the object tables.
i32 sightCheck(dcb* a, const i32* start, dcb* b, const i32* end, bool nearOnly) {
    i32 len = ray_Length(start, end);
    if (len == 0) return LOS_CLEAR;
    if (nearOnly ? len >= LOS_NEAR_RANGE : len > r3d_DrawRange) return LOS_TOO_FAR;
    RayTest ray;
    if (ray_Build(&ray, start, end)) return LOS_CLEAR;
    ray.ignore[0] = a;
    ray.ignore[1] = b;
    if (!nearOnly) {
        ray.ignore[2] = a ? a->carriedItem : nullptr;
        ray.ignore[3] = b ? b->carriedItem : nullptr;
        // If either object stands on another object, the terrain test is left out and only the
        // object tables decide.
        bool onObject = (a && (a->flags & DCB_ON_OBJECT)) || (b && (b->flags & DCB_ON_OBJECT));
        if (!onObject && !polytrn_LineOfSight(start, end, nullptr)) return LOS_TERRAIN;
    } else if (!(a && (a->flags & DCB_ON_OBJECT))) {
        // The near check looks at the surface under the start point alone; an answer other than 1
        // is handed to the caller unchanged.
        i32 r = polytrn_TestSurface(start, nullptr, 0);
        if (r != 1) return r;
    }
    // Each call resets hitDistance, so the value returned comes from the table that blocked.
    if (!los_TestObjectList(dcb_Decorations, dcb_DecorationCount, &ray) ||
        !los_TestObjectList(dcb_Items, dcb_ItemCount, &ray))
        return -ray.hitDistance;
    // A level of 0 means no water. Otherwise the line is plainly clear only with both ends above
    // the level; an end exactly at it gives LOS_CLEAR_WATER in both modes.
    const i32 w = env_WaterLevel;
    if (!nearOnly) return (w == 0 || (start[2] > w && end[2] > w)) ? LOS_CLEAR : LOS_CLEAR_WATER;
    return (w != 0 && (start[2] <= w || end[2] <= w)) ? LOS_CLEAR_WATER : LOS_CLEAR;
}

}  // namespace

i32 los_Check(dcb* a, const i32* start, dcb* b, const i32* end) { return sightCheck(a, start, b, end, false); }

i32 los_CheckNear(dcb* a, const i32* start, dcb* b, const i32* end) { return sightCheck(a, start, b, end, true); }

// Passes on the answer of collide_LineClear, so the range limits and result codes of sightCheck do
// not apply here.
i32 dcb_LineOfSightBetween(dcb* a, dcb* b) {
    i32 pa[3], pb[3];
    dcb_GetTargetPoint(pa, a);
    dcb_GetTargetPoint(pb, b);
    return collide_LineClear(a, b, pa, pb);
}
