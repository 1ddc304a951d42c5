// Soldiers' movement and collisions.
#include "units/organic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/music.h"
#include "core/fx.h"
#include "core/file.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "render/scenewash.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/animmap.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "units/wpnslots.h"
#include "world/dcb.h"
#include "world/dcb_scan.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/los.h"
#include "world/mission.h"
#include "world/objclass_ground.h"
#include "world/world_hooks.h"

// Moves soldiers and loose items in 16.16 fixed point and keeps them out of terrain, hulls and one
// another. A rebuild first gives soldiers and items a run of nearby decorations and items in one
// shared pool; the collision and ground-height code then tests just that run. org1 and org2 take
// animation motion, velocity and gravity, move the soldier, resolve hull contacts, then land it or
// start a fall from the height that comes back. The ground search also records what the soldier
// stands on, which the next move uses to carry it along with a platform. Lists must therefore be
// rebuilt before the moves that read them, and they hold positions as of that rebuild.
dcb* organic_NeighbourList[ORGANIC_NEIGHBOURS];
// Entries in use at the front of the pool. A rebuild sets it to 0 and each accepted neighbour
// takes the next entry, so one object's run must be finished before another's is begun.
u32 organic_NeighbourCount = 0;
// Slots 0 and 1 are the rifle rounds org1 picks by team (team 2 takes slot 0), 2 is its default
// launcher round and 3 the one for soldiers with the Stinger AI flag.
i32 organic_AmmoIds[4];
// Zone words of the volumes touched, ORed together by the zones-only hull test. That test adds
// bits without clearing; the clearing is done when the player's own collisions are resolved.
u32 organic_PlayerZoneBits = 0;
i32 organic_ViewBob = 0;

namespace {

constexpr i32 kGravity = 167;
constexpr i32 kFallLimit = -12288;
// Neighbour reach of a vehicle along each axis, before the candidate's own half size is added;
// other movers use kReach.
constexpr i32 kReachVehicle = 15 * FX_ONE;
constexpr i32 kReach = 10 * FX_ONE;
constexpr u32 kDebugNoLook = 2;
constexpr i32 kLadderStep = 2048;
// Upward speed at take-off. Gravity takes 167 a tick, so the rise lasts 30 ticks and sums to
// 75945, about 1.16 units.
constexpr i32 kJumpSpeed = 5120;
// Height above the ground beyond which a grounded soldier starts to fall. Smaller drops, such as
// stairs, keep it in its walking state while gravity brings it down.
constexpr i32 kLedge = 61440;  // 0.9375
constexpr i32 kWashReach = 17 << 16;  // a rotor wash this near makes a soldier brace
constexpr i32 kWashBrace = 8192;      // the least wash strength that does
constexpr u32 kDeathEvent = 1;
constexpr u32 kTriggerEvent = 6;

// Plain negation of INT32_MIN would overflow, so that one value gives INT32_MAX and the result is
// never negative.
i32 iabs(i32 v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
i32 sat(i64 v) { return static_cast<i32>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }
// Positions and speeds come from mission and saved files: a step never wraps a coordinate.
void addTo(i32& v, i64 d) { v = sat(static_cast<i64>(v) + d); }
i32 off(i32 v, i64 d) { return sat(static_cast<i64>(v) + d); }
// The difference of two coordinates, and its size, held within a word.
i32 diff(i32 a, i32 b) { return sat(static_cast<i64>(a) - b); }
i32 apart(i32 a, i32 b) { return iabs(diff(a, b)); }

// Product of two 16.16 numbers. The 64-bit intermediate keeps the multiplication exact; the result
// itself is not held to the word, so callers pass factors whose product fits.
i32 mul16(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 16); }

// A slot counts when it has a type and a definition and is not hidden. Destroyed objects still
// pass, so callers that want the living test DCB_DESTROYED as well.
bool inUse(const dcb* o) { return o && o->typeIndex && o->def && !(o->flags & DCB_HIDDEN); }

u32 kindOf(const dcb* o) { return o && o->def ? o->def->kind : 0; }

// A husk collides with its wreck model when it has one, otherwise with its normal model. The
// neighbour lists measure the normal model in both cases.
ModelHeader* modelOf(const dcb* o) {
    if (!o) return nullptr;
    if ((o->flags & DCB_HUSK) && o->huskModel) return o->huskModel;
    return o->model;
}

// Gets the world matrix of each model node through the model's own handler, or the generic one
// when it has none. Callers hold the node index below OBJTYPE_TRANSFORMS as well as the part
// count.
FixMatrix* nodeMatrices(ModelHeader* m, dcb* o) {
    ObjTransformFn f = m->transformHandler ? m->transformHandler : objtype_TransformGeneric;
    return f(m->cmodel, o, 0);
}

// Signed distance of a node-space point from a plane: negative or zero on the inner side, positive
// outside. A point is in a convex volume when no plane gives a positive value.
i64 planeValue(const CModelPlane& p, const i32* c) {
    return ((static_cast<i64>(p.nx) * c[0] + static_cast<i64>(p.ny) * c[1] + static_cast<i64>(p.nz) * c[2]) >> 16) + p.d;
}

// Cheap rejection before the plane tests. The box holds minimum and maximum in pairs for x, y and
// z, and a sphere that just touches a face counts as overlapping.
bool boxOverlap(const i32* box, const i32* c, i32 r) {
    return c[0] + r >= box[0] && c[0] - r <= box[1] && c[1] + r >= box[2] && c[1] - r <= box[3] && c[2] + r >= box[4] &&
           c[2] - r <= box[5];
}

// Zero means an ordinary solid volume, which pushes a soldier out and can be stood on. A kind with
// a bit is a zone instead: it is reported but neither pushes nor carries.
u32 bitOfKind(u32 kind) {
    switch (kind) {
    case 4: return HULLBIT_LADDER;
    case 6: return HULLBIT_KIND6;
    case 7: return HULLBIT_EMPLACED;
    case 8: return HULLBIT_KIND8;
    case 9: return HULLBIT_TRIGGER;
    default: return 0;
    }
}

// The shared test: mode 0 by kind, 1 every hull solid, 2 zones only (into the player's
// zone word).
i32 spheresVsModel(const i32 (*centres)[3], const i32* radii, i32 count, dcb* o, i32* push, u32* bits, i32 mode) {
    // The outputs are cleared before the early returns, so a caller can read push and bits even
    // when the model is missing or too far away.
    if (push) push[0] = push[1] = push[2] = 0;
    if (bits) *bits = 0;
    ModelHeader* m = modelOf(o);
    if (!m || !centres || !radii || count <= 0) return 0;
    const CModel* cm = m->cmodel;
    if (!cm || cm->partCount <= 0 || !cm->parts) return 0;
    // Only near the model does the test go on. The reach covers the whole model from its
    // origin (usually at its base, so its height is twice the half height) on every axis.
    i32 extent = m->boundingRadius;
    if (m->halfWidth > extent) extent = m->halfWidth;
    if (2 * m->halfHeight > extent) extent = 2 * m->halfHeight;
    bool near = false;
    for (i32 s = 0; s < count && !near; ++s) {
        // The extra 16384 is a quarter of a unit of margin. The comparison is made per axis, so it
        // is a box test that can let a distant corner through but costs no multiplication.
        const i32 reach = radii[s] + extent + 16384;
        near = apart(centres[s][0], o->place.x) <= reach && apart(centres[s][1], o->place.y) <= reach &&
               apart(centres[s][2], o->place.z) <= reach;
    }
    if (!near) return 0;
    // A building's zoneBits describe the latest mode 0 test that came near it, so they are cleared
    // here and set again below for the nodes whose zones are touched.
    if (kindOf(o) == ITEM_BUILDING && mode == 0) o->zoneBits = 0;
    FixMatrix* nodes = nodeMatrices(m, o);
    const i32 parts = cm->partCount < OBJTYPE_TRANSFORMS ? cm->partCount : OBJTYPE_TRANSFORMS;
    i32 solid = 0;
    i64 total[3] = {0, 0, 0};
    for (i32 n = 0; n < parts; ++n) {
        const CModelPart& part = cm->parts[n];
        // Nodes without volumes, or whose matrix has 1 in element 15, take no part in the test.
        if (part.volumeCount <= 0 || !part.volumes || nodes[n].m[15] == 1) continue;
        FixMatrix inv;
        fxmat_Invert(&nodes[n], &inv);
        i64 local[3] = {0, 0, 0};
        bool hit = false;
        for (i32 s = 0; s < count; ++s) {
            i32 c[3];
            // The sphere is brought into node space instead of moving the planes into the world:
            // one point transform then serves all volumes of the node. Radii are not scaled, so
            // this relies on node matrices that keep lengths.
            fxmat_InverseTransformPoint(&inv, centres[s], c);
            for (i32 h = 0; h < part.volumeCount; ++h) {
                const CModelVolume& v = part.volumes[h];
                if (v.planeCount <= 0 || !v.planes || !boxOverlap(v.box, c, radii[s])) continue;
                // Finds the plane with the least penetration. One plane with the whole sphere on
                // its outer side settles that there is no contact. Otherwise best is the negative
                // value nearest zero, which gives the shortest way out.
                i64 best = INT64_MIN;
                i32 bestPlane = -1;
                for (i32 k = 0; k < v.planeCount; ++k) {
                    const i64 d = planeValue(v.planes[k], c) - radii[s];
                    if (d >= 0) {
                        bestPlane = -1;
                        break;
                    }
                    if (d > best) best = d, bestPlane = k;
                }
                if (bestPlane < 0) continue;
                const u32 bit = mode == 1 ? 0 : bitOfKind(v.kind);
                if (bit || mode == 2) {
                    if (mode == 2) {
                        // In this mode a volume of whatever kind adds its zone word and nothing
                        // else: no push is built up and the object's own zoneBits stay as they
                        // were.
                        organic_PlayerZoneBits |= v.zone;
                        continue;
                    }
                    if (bits) *bits |= bit;
                    // zoneBits has 32 bits, so nodes from 32 on are reported through bits alone; a
                    // shift by 32 or more would be undefined.
                    if (n < 32) o->zoneBits |= 1u << n;
                    continue;
                }
                const CModelPlane& p = v.planes[bestPlane];
                // Pushes along the outward normal by the penetration. With the centre 8192 outside
                // the plane and a radius of 24576, best is -16384 and the push is 16384, a quarter
                // of a unit. Contacts of several spheres and volumes add up.
                local[0] += (static_cast<i64>(p.nx) * -best) >> 16;
                local[1] += (static_cast<i64>(p.ny) * -best) >> 16;
                local[2] += (static_cast<i64>(p.nz) * -best) >> 16;
                hit = true;
            }
        }
        if (!hit) continue;
        solid = 1;
        const i32 l[3] = {static_cast<i32>(local[0]), static_cast<i32>(local[1]), static_cast<i32>(local[2])};
        i32 w[3];
        // The sum was made in node space; it is turned, without translation, into world directions
        // before it joins the pushes of the other nodes.
        fxmat_RotateVector(&nodes[n], l, w);
        for (i32 k = 0; k < 3; ++k) total[k] += w[k];
    }
    if (push)
        for (i32 k = 0; k < 3; ++k) push[k] = static_cast<i32>(total[k]);
    return solid;
}

}  // namespace

// --- neighbour lists ---

void organic_LookupAmmoIds() {
    organic_UpdateNeighbourLists();
    organic_AmmoIds[0] = ammodef_FindByName("AI_SMALLARMS");
    organic_AmmoIds[1] = ammodef_FindByName("SMALLARMS");
    organic_AmmoIds[2] = ammodef_FindByName("AI_LAW");
    organic_AmmoIds[3] = ammodef_FindByName("AI_STINGER");
}

// The simple rebuild: soldiers first, then items, each scanning both candidate tables. The order
// matters when the pool fills, because objects gathered later then end up with shorter or empty
// lists.
void organic_UpdateNeighbourListsPlain() {
    organic_NeighbourCount = 0;
    for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i)
        if (dcb_Organics[i].typeIndex && !(dcb_Organics[i].flags & DCB_HIDDEN)) organic_GatherNeighbours(&dcb_Organics[i]);
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i)
        if (dcb_Items[i].typeIndex && !(dcb_Items[i].flags & DCB_HIDDEN)) organic_GatherNeighbours(&dcb_Items[i]);
}

namespace {

// Adds c to the list of o when their origins are within r plus the half size of c on each axis.
// With a reach of 10 units and a half width of 3, an object 13 units away in x is still listed.
// Once the pool is full, further candidates are dropped without notice.
void consider(dcb* o, dcb* c, i32 r) {
    if (c == o || !inUse(c)) return;
    const ModelHeader* m = c->model;
    if (!m) return;
    if (apart(c->place.x, o->place.x) > r + m->halfWidth || apart(c->place.y, o->place.y) > r + m->halfWidth ||
        apart(c->place.z, o->place.z) > r + m->halfHeight)
        return;
    if (organic_NeighbourCount >= ORGANIC_NEIGHBOURS) return;
    organic_NeighbourList[organic_NeighbourCount++] = c;
    ++o->neighbourCount;
}

}  // namespace

// Appends the neighbours of o to the pool and leaves organic_NeighbourCount running, so whoever
// rebuilds the lists must reset it first. Candidates are decorations and items, not soldiers,
// which is why soldiers are kept apart by a separate pass in the collision code.
void organic_GatherNeighbours(dcb* o) {
    if (!o) return;
    // With a full pool the pointer goes to entry 0 rather than past the end. The count is then 0
    // and stays 0, so nothing is read through it.
    o->neighbours = &organic_NeighbourList[organic_NeighbourCount < ORGANIC_NEIGHBOURS ? organic_NeighbourCount : 0];
    o->neighbourCount = 0;
    const u32 kind = kindOf(o);
    if (kind != ITEM_VEHICLE && kind != ITEM_PERSON && kind != ITEM_OBJECT) return;
    const i32 r = kind == ITEM_VEHICLE ? kReachVehicle : kReach;
    for (u32 i = 0; i < dcb_DecorationCount && i < DCB_DECORATIONS; ++i) consider(o, &dcb_Decorations[i], r);
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i) consider(o, &dcb_Items[i], r);
}

// The lists through a grid of 16-unit cells (the per-tick rebuild; a pass over the
// tables for every object costs a whole tick's time when they are full): the candidates of the cells within
// reach, taken in the plain pass's order (decorations, then items, by slot) and tested
// alike, so the lists and the cap fall exactly as there.
namespace {

constexpr i32 kCellShift = 20;  // 16 units
constexpr u32 kGridSide = 64;
// Both tables share one numbering, decorations first and items after them. The numbers are stored
// as u16, so the total must stay below kNone.
constexpr u32 kCandidates = DCB_DECORATIONS + DCB_ITEMS;
// Head of the chain of candidates in each bucket; gridNext links a candidate to the next one in
// the same bucket, and kNone ends the chain.
u16 gridHead[kGridSide * kGridSide];
u16 gridNext[kCandidates];
constexpr u16 kNone = 0xFFFF;

dcb* candidate(u32 k) { return k < DCB_DECORATIONS ? &dcb_Decorations[k] : &dcb_Items[k - DCB_DECORATIONS]; }

// The grid wraps: the low six bits of each cell number choose the bucket, so cells 64 apart, or
// 1024 units, share one. Cell (65, -1) gives row 1, column 63, bucket 127. Far objects that share
// a bucket are removed by the distance test in consider.
u32 bucketOf(i32 cx, i32 cy) { return (static_cast<u32>(cx) & (kGridSide - 1)) * kGridSide + (static_cast<u32>(cy) & (kGridSide - 1)); }

}  // namespace

void organic_UpdateNeighbourLists() {
    organic_NeighbourCount = 0;
    for (u16& h : gridHead) h = kNone;
    i32 widest = 0, tallest = 0;
    // Candidates are pushed on the chain heads from the highest number down, so each chain runs
    // upward by slot.
    for (u32 k = kCandidates; k-- > 0;) {
        if (k < DCB_DECORATIONS ? k >= dcb_DecorationCount : k - DCB_DECORATIONS >= dcb_ItemCount) continue;
        const dcb* c = candidate(k);
        if (!inUse(c) || !c->model) continue;
        // A candidate is filed by its origin alone. The widest half width seen is kept so that the
        // search can be enlarged enough to meet a big model whose origin lies some cells away.
        if (c->model->halfWidth > widest) widest = c->model->halfWidth;
        if (c->model->halfHeight > tallest) tallest = c->model->halfHeight;
        const u32 b = bucketOf(c->place.x >> kCellShift, c->place.y >> kCellShift);
        gridNext[k] = gridHead[b];
        gridHead[b] = static_cast<u16>(k);
    }
    (void)tallest;
    static u16 found[kCandidates];
    // Builds the run of one object from the buckets around it. For a soldier with a widest half
    // width of 6 units the reach is 16 units, so three cells along each axis are read instead of
    // both whole tables.
    auto gather = [&](dcb* o) {
        o->neighbours = &organic_NeighbourList[organic_NeighbourCount < ORGANIC_NEIGHBOURS ? organic_NeighbourCount : 0];
        o->neighbourCount = 0;
        const u32 kind = kindOf(o);
        if (kind != ITEM_VEHICLE && kind != ITEM_PERSON && kind != ITEM_OBJECT) return;
        const i32 r = kind == ITEM_VEHICLE ? kReachVehicle : kReach;
        const i64 reach = static_cast<i64>(r) + widest;
        const i64 x0 = (o->place.x - reach) >> kCellShift, x1 = (o->place.x + reach) >> kCellShift;
        const i64 y0 = (o->place.y - reach) >> kCellShift, y1 = (o->place.y + reach) >> kCellShift;
        // A span of 64 cells or more would visit some bucket twice, listing its candidates twice
        // and overrunning found. Below that each bucket is visited once at most, so found cannot
        // hold more than kCandidates entries.
        if (x1 - x0 >= kGridSide || y1 - y0 >= kGridSide) {
            organic_GatherNeighbours(o);  // wider than the grid: the plain pass
            return;
        }
        u32 n = 0;
        for (i64 cx = x0; cx <= x1; ++cx)
            for (i64 cy = y0; cy <= y1; ++cy)
                for (u16 k = gridHead[bucketOf(static_cast<i32>(cx), static_cast<i32>(cy))]; k != kNone; k = gridNext[k])
                    found[n++] = k;
        // The buckets come in cell order, but the slot order decides which neighbours survive a
        // full pool and in what order collisions are resolved. Sorting the shared numbers restores
        // decorations first, then items.
        std::sort(found, found + n);
        for (u32 i = 0; i < n; ++i) consider(o, candidate(found[i]), r);
    };
    for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i)
        if (dcb_Organics[i].typeIndex && !(dcb_Organics[i].flags & DCB_HIDDEN)) gather(&dcb_Organics[i]);
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i)
        if (dcb_Items[i].typeIndex && !(dcb_Items[i].flags & DCB_HIDDEN)) gather(&dcb_Items[i]);
}

// --- hull tests ---

i32 organic_SpheresVsModel(const i32 (*c)[3], const i32* r, i32 n, dcb* o, i32* push, u32* bits) {
    return spheresVsModel(c, r, n, o, push, bits, 0);
}

// Treats ladders, triggers and the other special kinds as solid too, so they push like walls and
// no bits are reported.
i32 organic_SpheresVsModelSolid(const i32 (*c)[3], const i32* r, i32 n, dcb* o, i32* push) {
    return spheresVsModel(c, r, n, o, push, nullptr, 1);
}

// Adds to organic_PlayerZoneBits and returns nothing. The word accumulates over calls, so it must
// be cleared before a fresh set of objects is tested.
void organic_SpheresTouchZones(const i32 (*c)[3], const i32* r, i32 n, dcb* o) {
    spheresVsModel(c, r, n, o, nullptr, nullptr, 2);
}

// Finds the highest top face of the solid volumes that contain a point of the column. The points
// must run from the top down, because the search in a volume stops at the first one inside.
// Returns 1 and fills surface on success; otherwise surface is left untouched.
i32 organic_ColumnVsModel(const i32 (*pts)[3], i32, i32 count, dcb* o, i32* surface) {
    ModelHeader* m = modelOf(o);
    if (!m || !pts || count <= 0 || !m->cmodel || !m->cmodel->parts) return 0;
    if (count > ORGANIC_COLUMN_POINTS) count = ORGANIC_COLUMN_POINTS;
    const CModel* cm = m->cmodel;
    FixMatrix* nodes = nodeMatrices(m, o);
    const i32 parts = cm->partCount < OBJTYPE_TRANSFORMS ? cm->partCount : OBJTYPE_TRANSFORMS;
    i32 found = 0;
    i64 best = INT64_MIN;
    for (i32 n = 0; n < parts; ++n) {
        const CModelPart& part = cm->parts[n];
        if (part.volumeCount <= 0 || !part.volumes || nodes[n].m[15] == 1) continue;
        FixMatrix inv;
        fxmat_Invert(&nodes[n], &inv);
        // World up in node space.
        const i32 up[3] = {0, 0, FX_ONE};
        i32 u[3];
        // The inverse matrix turns world up into node space, so the top is measured straight up in
        // the world even when the node is tilted.
        fxmat_RotateVector(&inv, up, u);
        for (i32 h = 0; h < part.volumeCount; ++h) {
            const CModelVolume& v = part.volumes[h];
            if (v.planeCount <= 0 || !v.planes || bitOfKind(v.kind)) continue;
            for (i32 k = 0; k < count; ++k) {
                i32 c[3];
                fxmat_InverseTransformPoint(&inv, pts[k], c);
                bool inside = true;
                for (i32 q = 0; q < v.planeCount && inside; ++q) inside = planeValue(v.planes[q], c) <= 0;
                if (!inside) continue;
                // Up from the first point inside to where the column leaves the hull.
                i64 t = INT64_MAX;
                for (i32 q = 0; q < v.planeCount; ++q) {
                    const CModelPlane& p = v.planes[q];
                    const i64 nu = (static_cast<i64>(p.nx) * u[0] + static_cast<i64>(p.ny) * u[1] +
                                    static_cast<i64>(p.nz) * u[2]) >> 16;
                    if (nu <= 0) continue;
                    // Rise along world up until the point meets this plane: depth divided by how
                    // far the plane faces upward. At a depth of 32768 a level top gives 32768,
                    // while a plane with an upward part of 0.5 gives 65536. The smallest rise is
                    // where the column leaves the volume.
                    const i64 exit = (-planeValue(p, c) << 16) / nu;
                    if (exit < t) t = exit;
                }
                // No plane of the volume faces upward, so there is no top to stand on and the
                // volume is passed over.
                if (t == INT64_MAX) break;
                const i64 top = pts[k][2] + t;
                if (top > best) best = top, found = 1;
                // Volumes are convex, so a lower point on the same vertical would lead to the same
                // exit; one point per volume is enough.
                break;
            }
        }
    }
    if (found && surface) *surface = static_cast<i32>(best);
    return found;
}

// Height of the ground at an offset from o: the terrain, or a neighbour's hull top that is at
// least as high. The column starts at top above the object's z, which limits how high a step can
// be found. Unless any is set, just landable objects count. A step of zero or less gives terrain
// alone.
i32 organic_GroundHeight(dcb* o, i32 dx, i32 dy, i32 top, i32 step, i32 any) {
    if (!o) return 0;
    const i32 x = off(o->place.x, dx), y = off(o->place.y, dy);
    i32 g = (o->flags & ORG_NO_TERRAIN) ? 0 : polytrn_GetHeightSmooth(x, y);
    // Each call sets support anew, so after several probes it belongs to the last one. Code that
    // needs the object under the feet must make that probe last.
    o->support = nullptr;
    if (o->neighbourCount <= 0 || !o->neighbours || step <= 0) return g;
    i32 pts[ORGANIC_COLUMN_POINTS][3];
    i32 n = 0;
    const i32 terrain = polytrn_GetHeightSmooth(x, y);
    // Points go down from the start height until one lies below the terrain, or the array is full.
    // That last point is kept, so a hull just at ground level is still tested.
    for (i32 z = off(o->place.z, top); n < ORGANIC_COLUMN_POINTS; z = off(z, -static_cast<i64>(step))) {
        pts[n][0] = x, pts[n][1] = y, pts[n][2] = z;
        ++n;
        if (z < terrain) break;
    }
    const i32 count = o->neighbourCount;
    for (i32 i = 0; i < count; ++i) {
        dcb* c = o->neighbours[i];
        if (!c || !c->model || (!any && !(c->def && (c->def->attrib & ATTR_LANDABLE)))) continue;
        i32 surface = 0;
        // A hull level with the ground wins over it, so a soldier on a platform flush with the
        // terrain still gets the platform as its support.
        if (organic_ColumnVsModel(pts, step, n, c, &surface) && surface >= g) {
            g = surface;
            o->support = c;
        }
    }
    return g;
}

// --- collisions ---

i32 organic_ResolveCollisions(dcb* o, i32 h) {
    if (!o) return 0;
    o->flags &= ~(ORG_LADDER | ORG_HULL6);
    const bool player = (o->flags & DCB_HUMAN) != 0;
    bool pushed = false;
    if (o->neighbourCount > 0 && o->neighbours) {
        o->flags &= ~ORG_IN_ZONE;
        if (o == player_State.object) organic_PlayerZoneBits = 0;
        // The upper sphere follows the animation height, so a crouching or lying body is tested
        // lower. The bottom of the lower one is 0x5000, 0.3125 units, above z, which leaves low
        // steps to the ground search instead of stopping the soldier. Both centres are taken once,
        // so neighbours are tested against the starting position.
        const i32 centres[2][3] = {{o->place.x, o->place.y, off(o->place.z, static_cast<i64>(h) + 0x5000)},
                                   {o->place.x, o->place.y, off(o->place.z, 0x9000)}};
        const i32 radii[2] = {0x6000, 0x4000};
        for (i32 i = 0; i < o->neighbourCount; ++i) {
            dcb* c = o->neighbours[i];
            if (!inUse(c)) continue;
            i32 push[3];
            u32 bits = 0;
            const i32 solid = organic_SpheresVsModel(centres, radii, 2, c, push, &bits);
            if (solid) {
                // Objects with this attribute are touched and do not block: the soldier passes
                // through while the item's effect is applied.
                if (c->def->attrib & ATTR_MOVECB) {
                    organic_TouchItem(o, c);
                } else {
                    addTo(o->place.x, push[0]);
                    addTo(o->place.y, push[1]);
                    // A downward push is ignored, since it would press the soldier into the
                    // ground; downward movement is left to gravity.
                    if (push[2] > 0) addTo(o->place.z, push[2]);
                    // Hitting a hull ends the rise of a jump at once, otherwise the soldier would
                    // keep pressing against a ceiling until gravity used up its speed.
                    if ((o->flags & ORG_AIRBORNE) && o->vel[2] > -kGravity) o->vel[2] = -kGravity;
                    pushed = true;
                }
            }
            // Players climb whatever ladder they touch; other soldiers need the ladder flag in
            // their AI state. Climbing cancels a fall.
            if (bits & HULLBIT_LADDER) {
                if (player || (o->state && (o->state->aiFlags & OBJSTATE_AI_LADDERS))) {
                    o->flags |= ORG_LADDER;
                    o->flags &= ~ORG_AIRBORNE;
                }
            }
            if (bits & HULLBIT_KIND6) o->flags |= ORG_HULL6;
            if (bits & HULLBIT_EMPLACED) dcb_ManEmplacedWeapon(o, c);
            if (bits & HULLBIT_TRIGGER) {
                if (c->think) c->think(c, kTriggerEvent);
            }
            if (bits) o->flags |= ORG_IN_ZONE;
        }
    }
    // Soldiers keep apart.
    if (!pushed && !(o->flags & DCB_DESTROYED) && o != player_State.object) {
        for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i) {
            const dcb* q = &dcb_Organics[i];
            if (q == o || !inUse(q) || (q->flags & DCB_DESTROYED)) continue;
            const i32 dx = diff(o->place.x, q->place.x), dy = diff(o->place.y, q->place.y);
            const i32 dz = sat(static_cast<i64>(o->place.z) - h - q->place.z);
            if (iabs(dx) > ORG_SEPARATION || iabs(dy) > ORG_SEPARATION || iabs(dz) > 73729) continue;
            const i32 d = fx_ApproxDist3(iabs(dx), iabs(dy), 0);
            if (d >= ORG_SEPARATION) continue;
            // Half of the overlap, along the line between the two. At half the separation
            // distance, the soldier moves back by a quarter of it. The other soldier is not moved
            // here; its own call takes care of its share.
            const i32 gap = (ORG_SEPARATION - d) / 2;
            if (d > 0) {
                addTo(o->place.x, static_cast<i64>(dx) * gap / d);
                addTo(o->place.y, static_cast<i64>(dy) * gap / d);
            } else {
                addTo(o->place.x, gap);  // on top of each other: apart along x
            }
        }
    }
    // The probe starts half a unit above z, so a step up to about that height is climbed. It comes
    // after the pushes because they may have moved the soldier over other ground.
    const i32 g = organic_GroundHeight(o, 0, 0, 0x8000, 4096, 1);
    i32 result = diff(o->place.z, g);
    // On a ladder the height is reported as 0, so the caller neither lands nor starts a fall. The
    // soldier is still lifted when it has gone below the ground.
    if (o->flags & ORG_LADDER) {
        o->support = nullptr;
        if (result < 0) o->place.z = g;
        result = 0;
    }
    return result;
}

// --- touching items ---

namespace {

u32 typeId(const dcb* o) { return o && o->def ? static_cast<u32>(o->def->typeId) : 0; }

// Carrying something or manning a weapon rules out a pick-up of the team items.
bool canCarry(const dcb* o) { return !o->carriedItem && !o->mannedWeapon; }

}  // namespace

// Effect of a soldier touching an item. It runs just where this machine has authority, and for a
// moving, living soldier. Power-ups work for all soldiers; the cases by type number below are for
// humans.
void organic_TouchItem(dcb* o, dcb* item) {
    if (!o || !item || !GameSetup.authority || !(o->stance & STANCE_SPEED) || (o->flags & DCB_DESTROYED)) return;
    if (item->def && (item->def->attrib & ATTR_POWERUP)) {
        // bounce[1] counts the bounces a thrown item has left, so a power-up still in flight
        // cannot be picked up.
        if (item->bounce[1] == 0) dcb_PickUpPowerup(o, item);
        return;
    }
    if (!(o->flags & DCB_HUMAN)) return;
    const u32 id = typeId(item);
    switch (id) {
    case 4018:
        server_SendBloodyPungi(item);
        if (o->flags & DCB_DESTROYED) return;
        // Takes 50 hit points and records item and cause before the think callback runs, so the
        // callback finds them in place. Death itself is left to checkDeath in the soldier's next
        // move.
        o->hp = static_cast<i16>(o->hp - 50);
        o->lastAttacker = item;
        o->damageCause = dcb_DamageCauseCode(o, 0, 0, 4);
        o->flags |= DCB_HIT;
        if (o->think) o->think(o, kDeathEvent);
        if (o == player_State.object) player_HitFlash();
        return;
    case 4091:
    case 4093: {
        const u32 own = id == 4091 ? 2 : 1;
        // The owning team sends its item home, and nothing happens when it is there already. Other
        // teams pick it up when their hands are free.
        if (o->team == own) {
            if (dcb_IsAwayFromHome(item)) {
                dcb_ReturnToHome(item);
                server_FlagReturned(item, item->place.x, item->place.y);
            }
        } else if (canCarry(o)) {
            dcb_PickUpCarriedItem(o, item);
            server_FlagTaken(item, o);
        }
        return;
    }
    case 4095:
        if (!o->carriedItem) {
            dcb_PickUpCarriedItem(o, item);
            server_FlagTaken(item, o);
        }
        return;
    case 4098:
    case 4100:
    case 4103:
    case 4102: {
        dcb* f = o->carriedItem;
        if (!f) return;
        // A carried object that has lost its definition can no longer be identified, so the link
        // is dropped and no capture is reported.
        if (!f->def) {
            o->carriedItem = nullptr;
            return;
        }
        const u32 team = id == 4098 ? 1 : id == 4100 ? 2 : id == 4103 ? 3 : 4;
        // The soldier's team must match the place's number. Game type 10 opens 4098 to all teams.
        if (!(o->team == team || (id == 4098 && GameSetup.gameType == 10))) return;
        const u32 fid = typeId(f);
        const bool takes = fid == 4095 || (id == 4098 && fid == 4093) || (id == 4100 && fid == 4091);
        if (!takes) return;
        server_FlagCaptured(f, o);
        o->carriedItem = nullptr;
        return;
    }
    case 4130:
        if (!o->carriedItem) dcb_PickUpCarriedItem(o, item);
        return;
    default: return;
    }
}

// --- the player's look and view bob ---

void organic_PlayerLook() {
    dcb* o = player_State.object;
    if (!o) return;
    if (!(gameloop_DebugFlags & kDebugNoLook)) {
        const u32 step = (o->stance & STANCE_SLOW_TURN) ? 0xFFFFFF : 0x1FFFFFE;
        if (o->stance & STANCE_TURN_LEFT) o->place.yaw += step;
        if (o->stance & STANCE_TURN_RIGHT) o->place.yaw -= step;
        // Pitch is widened to 64 bits before stepping so that the limits can be compared without a
        // wrap. They are 67.5 degrees down and 90 degrees up.
        i64 pitch = static_cast<i32>(o->place.pitch);
        if (o->stance & STANCE_LOOK_UP) pitch += step;
        if (o->stance & STANCE_LOOK_DOWN) pitch -= step;
        if (pitch < -0x30000000) pitch = -0x30000000;
        if (pitch > 0x40000000) pitch = 0x40000000;
        o->place.pitch = static_cast<u32>(static_cast<i32>(pitch));
        dcb* w = o->mannedWeapon;
        if (w) {
            // The wrapped difference read as signed gives the shorter way round, so the limit also
            // works across north. A gunner is kept within 45 degrees of the weapon's heading to
            // either side and 22.5 degrees of pitch, then placed at the weapon again.
            const i32 dyaw = static_cast<i32>(o->place.yaw - w->place.yaw);
            if (dyaw > 0x20000000) o->place.yaw = w->place.yaw + 0x20000000;
            if (dyaw < -0x20000000) o->place.yaw = w->place.yaw - 0x20000000;
            const i32 p = static_cast<i32>(o->place.pitch);
            if (p > 0x10000000) o->place.pitch = 0x10000000;
            if (p < -0x10000000) o->place.pitch = static_cast<u32>(-0x10000000);
            dcb_PlaceGunner(o, w);
        }
    }
    u32* req = player_State.stanceRequest;
    // When several requests are pending they go out as prone, crouch, stand, and the flags are
    // cleared so each is sent once. This part runs even when the debug flag holds the view still.
    if (req[1]) player_SendStanceReq(STANCE_PRONE);
    if (req[0]) player_SendStanceReq(STANCE_CROUCH);
    if (req[2]) player_SendStanceReq(STANCE_STAND);
    req[0] = req[1] = req[2] = 0;
}

namespace {
i32 bobVelocity = 0;
i32 bobLastZ = 0;
}  // namespace

// A small damped spring driven by changes in the player's height. Speed is pulled by 32 toward the
// height change, limited to 256, and cut to three quarters once it carries the bob away from zero.
// Its state is kept for one object, the local player.
void organic_UpdateViewBob() {
    const dcb* o = player_State.object;
    if (!o) return;
    const i32 change = diff(o->place.z, bobLastZ);
    bobLastZ = o->place.z;
    if (change) {
        const i32 kick = iabs(change) < 8192 ? 64 : 512;
        if (bobVelocity == 0) bobVelocity = change > 0 ? kick : -kick;
    } else if (bobVelocity == 0 && organic_ViewBob == 0) {
        // A spring at rest is set going again, which gives a gentle sway when standing. From -128
        // and -8 the bob goes to -104, then -48, then 40, which damping cuts to 30.
        organic_ViewBob = -128;
        bobVelocity = -8;
    }
    if (organic_ViewBob < change) bobVelocity += 32;
    else if (organic_ViewBob > change) bobVelocity -= 32;
    if (bobVelocity > 256) bobVelocity = 256;
    if (bobVelocity < -256) bobVelocity = -256;
    organic_ViewBob += bobVelocity;
    if ((bobVelocity > 0 && organic_ViewBob > 0) || (bobVelocity < 0 && organic_ViewBob < 0)) {
        bobVelocity = bobVelocity * 3 / 4;
        organic_ViewBob = organic_ViewBob * 3 / 4;
    }
    // Values under 17 are snapped to zero. Otherwise the spring would creep on in tiny steps and
    // the rest state tested above might not be reached.
    if (iabs(bobVelocity) < 17) bobVelocity = 0;
    if (iabs(organic_ViewBob) < 17) organic_ViewBob = 0;
}

// --- the soldiers' movement ---

namespace {

// Direction of movement: heading plus 45 degrees for each octant of the stance. Octant 2 is 90
// degrees from where the soldier faces. The unsigned sum wraps at a full circle.
u32 octantAngle(const dcb* o) { return o->place.yaw + (o->stance & STANCE_OCTANT) * 0x20000000u; }

u32 speedOf(const dcb* o) { return (o->stance & STANCE_SPEED) >> 3; }

bool isPlatform(const dcb* c) { return c && c->def && util_EqualNoCase(c->def->moveTag, "ele0"); }

// Turns a soldier without hit points into a dead one, once: DCB_DESTROYED stops later calls. The
// think callback runs before that flag is set. The death animation is the one passed in, or the
// low byte of the damage cause when it is 0.
void checkDeath(dcb* o, i32 deathAnim) {
    if (o->hp >= 1 || (o->flags & DCB_DESTROYED)) return;
    if (!o->damageCause) o->damageCause = dcb_DamageCauseCode(o, 0, 0, 4);
    if (o->think) o->think(o, kDeathEvent);
    if (o == player_State.object) player_HitFlash();
    o->animSlot = deathAnim ? deathAnim : static_cast<i32>(o->damageCause & 0xFF);
    o->flags |= DCB_DESTROYED;
}

// Carries the soldier along with the platform found by its last ground search: first the
// platform's velocity, then its turn about the platform's origin, with the view turning by the
// same angle.
void ride(dcb* o) {
    dcb* p = o->support;
    if (!isPlatform(p)) return;
    p->rider = o;
    addTo(o->place.x, p->vel[0]);
    addTo(o->place.y, p->vel[1]);
    addTo(o->place.z, p->vel[2]);
    if (p->headingRate) {
        const u32 turn = static_cast<u32>(p->headingRate);
        i32 sine, cosine;
        fx_SinCos(turn, &sine, &cosine);
        const i64 dx = static_cast<i64>(o->place.x) - p->place.x, dy = static_cast<i64>(o->place.y) - p->place.y;
        // Sine and cosine are scaled by 2 to the 22nd, hence the shift. The products are 64-bit,
        // so distance from the platform's origin does not overflow them.
        o->place.x = off(p->place.x, (dx * cosine - dy * sine) >> 22);
        o->place.y = off(p->place.y, (dx * sine + dy * cosine) >> 22);
        o->place.yaw += turn;
    }
}

// On terrain steeper than 0.7 along either axis the animation's motion is replaced by a slide
// downhill at a tenth of the slope, so walking cannot climb it. A slope of 1.0 in x gives -6553
// per tick. Soldiers on objects, in zones, on ladders, swimming or airborne do not slide.
void slope(dcb* o, i32* motion) {
    if ((o->flags & (ORG_AIRBORNE | ORG_SWIMMING | ORG_LADDER | ORG_IN_ZONE)) || o->support) {
        o->flags &= ~ORG_SLIDING;
        return;
    }
    i32 sx = 0, sy = 0;
    polytrn_GetSlope(o->place.x, o->place.y, &sx, &sy);
    if (iabs(sx) >= 45875 || iabs(sy) >= 45875) {
        motion[0] = -mul16(sx, 6553);
        motion[1] = -mul16(sy, 6553);
        // Removes upward speed so that a soldier cannot gain height while sliding.
        if (o->vel[2] > -kGravity) o->vel[2] = -kGravity;
        o->flags |= ORG_SLIDING;
    } else {
        o->flags &= ~ORG_SLIDING;
    }
}

}  // namespace

// A zone box of kind 3 ends the mission into the one it names: the eight characters of
// its value and extra words, with ".bms". Only a plain name (letters, digits, '_' and
// '-') is taken: the name becomes a file path.
i32 organic_ZoneNextMission(const MissionBox& b) {
    char name[9];
    // Four characters to a word, lowest byte first, from values[1] and then values[2]. A first
    // word of 0x316D followed by zeros reads as "m1" and gives "m1.bms".
    for (i32 i = 0; i < 8; ++i) name[i] = static_cast<char>(b.values[1 + i / 4] >> (8 * (i % 4)));
    name[8] = 0;
    const size_t n = strlen(name);
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return 0;
    }
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "%s.bms", name);
    // Records whether the file exists under that path. The game state changes in either case, so
    // an accepted name returns 1 even when there is no such file.
    GameSetup.looseMission = file_Exists(GameSetup.missionPath) ? 1u : 0u;
    gameloop_GameState = 8;
    return 1;
}

namespace {

// Applies the mission boxes that contain the soldier, edges included; overlapping boxes all take
// effect. org2 calls it on every sixteenth tick for a living soldier, so hit point and mana values
// are amounts per 16 ticks.
void zoneBoxes(dcb* o) {
    for (u32 i = 0; i < mission_BoxCount && i < MISSION_BOXES; ++i) {
        const MissionBox& b = mission_Boxes[i];
        if (o->place.x < b.min[0] || o->place.x > b.max[0] || o->place.y < b.min[1] || o->place.y > b.max[1] ||
            o->place.z < b.min[2] || o->place.z > b.max[2])
            continue;
        const i32 value = static_cast<i32>(b.values[1]);
        switch (b.values[0]) {
        case 1:
            // A healing box works while the soldier is below its definition's hit points, a
            // harmful one while it has some left. The mana case follows the same pattern.
            if ((value > 0 && o->def && o->hp < static_cast<i32>(o->def->hp)) || (value < 0 && o->hp >= 1))
                o->hp = static_cast<i16>(o->hp + value);
            break;
        case 2:
            if ((value > 0 && o->def && o->mana < o->def->mana) || (value < 0 && o->mana >= 1))
                o->mana = static_cast<u16>(o->mana + value);
            break;
        case 3:
            organic_ZoneNextMission(b);
            break;
        case 4:
            if (o == player_State.object) audio_SetReverb(value);
            break;
        case 5:
        case 6:
            if (o == player_State.object) music_SetVar(b.values[0] == 5 ? 3 : 4, value);
            break;
        default: break;
        }
    }
    // Checked here so that a soldier drained by a box dies in the same tick.
    checkDeath(o, 0);
}

// Lands or starts a fall from the height above the ground.
void landOrFall(dcb* o, i32 h, const i32* motion, bool fallAllowed) {
    if (h < 1) {
        addTo(o->place.z, -static_cast<i64>(h));
        o->vel[2] = 0;
        o->flags &= ~ORG_AIRBORNE;
    } else if (h > kLedge && fallAllowed) {
        o->flags |= ORG_AIRBORNE;
        o->vel[0] += motion[0] * 3 / 4;
        o->vel[1] += motion[1] * 3 / 4;
        o->animSlot = ORGANIM_FALL;
    }
}

// Motion starts from zero, so a soldier without an animation stands still instead of using stale
// values.
void stepAnim(dcb* o, i32* motion) {
    motion[0] = motion[1] = motion[2] = 0;
    if (o->anim) animmap_UpdateObjectMotion(motion, o->anim, o);
}

}  // namespace

void org0(dcb*) {}

// One tick of a soldier steered by its stance word. The order is fixed: view and timers, platform,
// animation choice, ladder, velocities, movement, collision, landing, and last the jump, which
// therefore needs a soldier that is on the ground by then.
void org2(dcb* o) {
    if (!o) return;
    const bool local = o == player_State.object;
    if (local) chasecam_RecordPosition(o);
    if (local && (gameloop_GameTick & 1)) {
        organic_PlayerLook();
        organic_UpdateViewBob();
        dcb_UpdateListener();
    }
    const i32 dh = static_cast<i32>(o->place.yaw - o->smoothHeading);
    // The smoothed heading closes an eighth of the gap per tick, 11.25 degrees for a gap of 90. A
    // gunner's follows at once.
    o->smoothHeading = o->mannedWeapon ? o->place.yaw : o->smoothHeading + static_cast<u32>(dh / 8);
    if (o->thinkTimer > 0 && --o->thinkTimer == 0) {
        if (o->think) o->think(o, 0);
        // The callback may set a new delay. If it left the timer at 0, -1 marks it as switched
        // off.
        if (o->thinkTimer == 0) o->thinkTimer = -1;
    }
    if (o->manningCountdown > 0) --o->manningCountdown;
    checkDeath(o, 0);
    if (isPlatform(o->support)) o->support->rider = o;
    const bool alive = !(o->flags & DCB_DESTROYED);
    if (alive && (gameloop_GameTick & 15) == 0) zoneBoxes(o);
    ride(o);
    if ((gameloop_GameTick & 7) == 0 && !(o->flags & (ORG_AIRBORNE | DCB_DESTROYED))) {
        const u32 oct = o->stance & STANCE_OCTANT;
        i32 anim;
        if (speedOf(o)) {
            anim = (o->stance & STANCE_PRONE_BIT) ? ORGANIM_PRONE_WALK : (o->stance & STANCE_CROUCH_BIT) ? ORGANIM_CROUCH_WALK
                                                                                                       : ORGANIM_WALK;
            // Octants are laid out in reverse in the animation table: octant 1 adds 7 and octant 7
            // adds 1, while straight ahead uses the base animation.
            anim += oct ? static_cast<i32>(8 - oct) : 0;
            o->idleCounter = 0;
        } else if (o->stance & STANCE_PRONE_BIT) {
            anim = ORGANIM_PRONE_STILL;
        } else {
            // idleCounter rises once per eight ticks, so the idle animation begins after 32
            // counts, about 256 ticks of standing. Walking resets it.
            anim = o->idleCounter < 32 ? ORGANIM_STAND : ORGANIM_IDLE;
            ++o->idleCounter;
        }
        o->animSlot = anim;
    }
    bool climbed = false;
    // Uses the ladder flag left by the previous tick's collisions. The sign of the pitch chooses
    // up or down, so looking up and walking forward climbs 2048, a thirty-second of a unit, per
    // tick. Diagonals climb at half that, and sideways steps do not change the height.
    if ((o->flags & ORG_LADDER) && alive) {
        o->flags &= ~ORG_AIRBORNE;
        o->vel[2] = 0;
        const u32 oct = o->stance & STANCE_OCTANT;
        const i32 pitch = static_cast<i32>(o->place.pitch);
        const i32 dir = pitch > 0 ? 1 : pitch < 0 ? -1 : 0;
        if (speedOf(o)) {
            i32 sine, cosine;
            fx_SinCos(octantAngle(o), &sine, &cosine);
            addTo(o->place.x, (static_cast<i64>(kLadderStep) * cosine) >> 22);
            addTo(o->place.y, (static_cast<i64>(kLadderStep) * sine) >> 22);
            if (oct == 0) addTo(o->place.z, dir * kLadderStep), o->animSlot = ORGANIM_LADDER_UP;
            else if (oct == 1) addTo(o->place.z, dir * (kLadderStep / 2)), o->animSlot = 36;
            else if (oct == 7) addTo(o->place.z, dir * (kLadderStep / 2)), o->animSlot = 35;
            else if (oct == 2) o->animSlot = 36;
            else if (oct == 6) o->animSlot = 35;
        } else {
            o->animSlot = ORGANIM_LADDER_STILL;
        }
        climbed = true;
    }
    o->headingRate -= o->headingRate / 16;
    i32 motion[3];
    stepAnim(o, motion);
    // Running costs 4 mana a tick. A second animation step is taken and the horizontal sum
    // doubled, so two steps of 1000 give 4000. Below 5 mana the soldier falls back to its walking
    // pace.
    if (speedOf(o) >= 2 && o->mana >= 5) {
        o->mana = static_cast<u16>(o->mana - 4);
        i32 more[3];
        stepAnim(o, more);
        motion[0] = (motion[0] + more[0]) * 2;
        motion[1] = (motion[1] + more[1]) * 2;
        motion[2] += more[2];
    }
    if (o->flags & ORG_AIRBORNE) {
        if (speedOf(o)) {
            i32 sine, cosine;
            fx_SinCos(octantAngle(o), &sine, &cosine);
            // In the air a held direction adds 64 a tick while drag takes a sixty-fourth, so speed
            // along one axis levels off at 4032. Animation motion is dropped, because take-off has
            // already turned it into velocity.
            o->vel[0] += static_cast<i32>((64ll * cosine) >> 22);
            o->vel[1] += static_cast<i32>((64ll * sine) >> 22);
        }
        o->vel[0] -= o->vel[0] / 64;
        o->vel[1] -= o->vel[1] / 64;
        motion[0] = motion[1] = 0;
    } else {
        for (i32 k = 0; k < 2; ++k) {
            // On the ground leftover velocity fades by an eighth a tick, 4096 to 3584, and is cut
            // to zero below 8 so that it does not linger.
            o->vel[k] = static_cast<i32>((static_cast<i64>(o->vel[k]) * 7 + 4) / 8);
            if (iabs(o->vel[k]) < 8) o->vel[k] = 0;
        }
    }
    slope(o, motion);
    if (!(o->flags & ORG_LADDER)) {
        addTo(o->vel[2], -kGravity);
        if (o->vel[2] < kFallLimit) o->vel[2] = kFallLimit;
    }
    o->prevPos[0] = o->place.x, o->prevPos[1] = o->place.y, o->prevPos[2] = o->place.z;
    addTo(o->place.x, static_cast<i64>(o->vel[0]) + motion[0]);
    addTo(o->place.y, static_cast<i64>(o->vel[1]) + motion[1]);
    // The animation's height is taken off for the collision step and put back after it, so hulls
    // and ground are tested from the feet.
    addTo(o->place.z, static_cast<i64>(o->vel[2]) - motion[2]);
    const i32 h = organic_ResolveCollisions(o, motion[2]);
    addTo(o->place.z, motion[2]);
    // Read after the collisions because they can clear the airborne flag and set the ladder flag,
    // and a soldier that has just caught a ladder must not begin a fall.
    const bool fall = !(o->flags & (ORG_AIRBORNE | ORG_LADDER | DCB_DESTROYED));
    landOrFall(o, h, motion, fall);
    (void)climbed;
    if ((o->stance & STANCE_JUMP) && !(o->flags & (ORG_AIRBORNE | ORG_SLIDING | ORG_LADDER | DCB_DESTROYED))) {
        o->flags |= ORG_AIRBORNE;
        o->vel[2] = kJumpSpeed;
        o->vel[0] += motion[0] * 3 / 4;
        o->vel[1] += motion[1] * 3 / 4;
        o->animSlot = ORGANIM_JUMP;
        // The fall animation is requested behind the jump, so it is there to follow when the jump
        // has played.
        o->animRequest = ORGANIM_FALL;
    }
    o->flags |= DCB_CHANGED;
}

namespace {

// The phase of an org1 soldier: its slot in the organics table spreads the periodic work
// the same way on every machine.
u32 phaseOf(const dcb* o) {
    const i32 g = dcb_GlobalIndex(o);
    // A soldier outside the table counts as index 0. Adding the index puts neighbouring soldiers
    // on different ticks for the work done every 8, 16 or 64 ticks.
    return gameloop_GameTick + static_cast<u32>(g < 0 ? 0 : g);
}

// Fires from a copy of the soldier's placement raised by lift, so the soldier itself does not
// move. weaponNumber holds the round just for the call and is put back to 0.
void fireRound(dcb* o, i32 lift, i32 ammo) {
    Placement p = o->place;
    p.z += lift;
    o->weaponNumber = ammo;
    o->flags |= 0x4000;
    wpnslots_FireRoundSound(&p, o);
    o->weaponNumber = 0;
}

// Switches at once when standing or walking begins or ends, for a fall, and for numbers from 168
// up. Other changes are left as a request: standing to idle waits, standing to walking does not.
void takeAnim(dcb* o, i32 anim) {
    if (anim == o->animSlot) return;
    auto still = [](i32 a) { return a == ORGANIM_STAND || a == ORGANIM_IDLE; };
    auto walking = [](i32 a) { return a == ORGANIM_WALK || a == ORGANIM_CROUCH_WALK; };
    if (still(anim) != still(o->animSlot) || walking(anim) != walking(o->animSlot) || anim == ORGANIM_FALL || anim >= 168)
        o->animSlot = anim;
    else
        o->animRequest = anim;
}

// A soldier walking its path: the heading to the current waypoint, 1; 0 when the path
// has ended. A waypoint within a unit counts as reached and the walk goes on to the next;
// after the last the walk ends, or starts again on a looping path (flag bit 1).
i32 walkPath(dcb* o, u32* heading) {
    ObjState* s = o->state;
    // Two tries allow one waypoint to be reached and the next one to be aimed at in the same call.
    // If that one is within a unit too, 0 is returned with the goal kept, and the walk goes on at
    // the next call. The caller must have an ObjState.
    for (i32 tries = 0; tries < 2; ++tries) {
        i32 d = 0;
        if (!objclass_GetGoalVector(o, heading, &d, nullptr, nullptr)) {
            s->goalType = 0;
            return 0;
        }
        // The distance along the larger axis plus half the smaller, as the path rule has it.
        if (d > FX_ONE) return 1;
        // Raised before the waypoint number moves on, so the events name the one just reached.
        event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        const MissionPath& p = mission_Paths[s->path];
        if (++s->waypoint >= p.count) {
            if (!(p.flags & 2)) {
                s->goalType = 0;
                return 0;
            }
            s->waypoint = 0;
        }
    }
    return 0;
}

}  // namespace

// One tick of a computer-controlled soldier. Decisions are spread by phase: path and target every
// 16 ticks, sighting every 64, height and collisions every 4, while turning and horizontal
// movement run each tick. Later blocks override earlier ones, so a vehicle to board wins over the
// path.
void org1(dcb* o) {
    if (!o || world_Frozen) return;
    const u32 phase = phaseOf(o);
    o->prevPos[0] = o->place.x, o->prevPos[1] = o->place.y, o->prevPos[2] = o->place.z;
    checkDeath(o, o->place.z < env_WaterLevel ? 234 : 0);
    ObjState* s = o->state;
    const bool dead = (o->flags & DCB_DESTROYED) != 0;
    if (dead && (phase & 7) == 0) {
        i32 sine, cosine;
        fx_SinCos(o->place.yaw, &sine, &cosine);
        // Ground is probed 0.6875 units ahead and behind and a quarter of that to the sides, so a
        // body comes to lie along the slope.
        const i32 ax = static_cast<i32>((45056ll * cosine) >> 22), ay = static_cast<i32>((45056ll * sine) >> 22);
        const i32 front = organic_GroundHeight(o, ax, ay, 0x4000, 4096, 1);
        const i32 back = organic_GroundHeight(o, -ax, -ay, 0x4000, 4096, 1);
        const i32 left = organic_GroundHeight(o, -ay / 4, ax / 4, 0x4000, 4096, 1);
        const i32 right = organic_GroundHeight(o, ay / 4, -ax / 4, 0x4000, 4096, 1);
        i32 fb = front - back, side = left - right;
        fb = fb < -81920 ? -81920 : fb > 81920 ? 81920 : fb;
        side = side < -20480 ? -20480 : side > 20480 ? 20480 : side;
        // The limits keep the products within a word: 81920 times 8192 and 20480 times 32768 both
        // come to 56.25 degrees. The body closes an eighth of the gap at each step and so settles
        // gradually.
        o->bodyTilt += (fb * 8192 - o->bodyTilt) / 8;
        o->bodyRoll += (side * 32768 - o->bodyRoll) / 8;
    }
    // Attached to a vehicle: where its "attach" point is, and how far.
    dcb* vehicle = s && s->vehicle && inUse(s->vehicle) ? s->vehicle : nullptr;
    i32 attach[3] = {0, 0, 0}, attachDistance = 0;
    if (vehicle) {
        // The vehicle's origin is the fallback, since the lookup leaves the coordinates alone when
        // the model has no such point.
        attach[0] = vehicle->place.x, attach[1] = vehicle->place.y, attach[2] = vehicle->place.z;
        organic_NamedPointWorld(vehicle, "attach", &attach[0], &attach[1], &attach[2]);
        attachDistance = fx_ApproxDist3(apart(attach[0], o->place.x), apart(attach[1], o->place.y),
                                        apart(attach[2], o->place.z));
    }
    ride(o);
    if (!dead && (phase & 15) == 0 && !(o->flags & ORG_AIRBORNE) && s) {
        const bool alerted = s->alertTimers[0] > 0 || (s->aiFlags & OBJSTATE_AI_CROUCH);
        u32 toward = 0;
        if (s->goalType == 1 && walkPath(o, &toward)) {
            o->desiredHeading = toward;
            o->stance = (o->stance & ~STANCE_SPEED) | 1u << 3;
            takeAnim(o, alerted ? ORGANIM_WALK : ORGANIM_CROUCH_WALK);
        } else {
            o->stance &= ~STANCE_SPEED;
            takeAnim(o, alerted ? ORGANIM_IDLE : ORGANIM_STAND);
        }
        dcb* t = s->target;
        if (t && inUse(t)) {
            const i32 dx = apart(t->place.x, o->place.x), dy = apart(t->place.y, o->place.y);
            // Height counts half, so a target above or below stays within engaging range for
            // longer than one equally far away on the level.
            const i32 dz = apart(t->place.z, o->place.z) / 2;
            const i32 d = fx_ApproxDist3(dx, dy, dz);
            if (d < s->engageMax && s->fireCountdown <= 0) {
                o->animSlot = ORGANIM_AIM;
                // The countdown falls once in eight ticks, so dividing by 8 makes secondTimer a
                // delay in ticks: 240 gives 30 counts, or 240 ticks.
                s->fireCountdown = s->secondTimer / 8;
            }
            if (o->animSlot == ORGANIM_AIM) {
                // Aim error that sweeps from 32 down to -31, one step per 32 ticks. At the end of
                // the sweep it is a tenth of a degree per point of behaviourValue2 plus an eighth:
                // a value of 10 gives 1.125 degrees.
                const i32 wobble = 32 - static_cast<i32>((phase / 32) & 63);
                const i64 amount = static_cast<i64>(wobble) * (static_cast<i64>(s->behaviourValue2) * 1193046 + 1491308) / 32;
                o->desiredHeading = fx_AngleOfVector(diff(t->place.x, o->place.x), diff(t->place.y, o->place.y)) + static_cast<u32>(amount);
                const i32 flat = fx_ApproxDist3(dx, dy, 0);
                o->desiredPitch = fx_AngleOfVector(flat, diff(t->place.z, o->place.z));
            }
        }
    }
    if (!dead && (phase & 7) == 0 && s && s->fireCountdown > 0) --s->fireCountdown;
    if (!dead && (phase & 63) == 0 && s) {
        for (i32& a : s->alertTimers)
            if (a > 0) --a;
        dcb* t = organic_SpotEnemies(o, s->engageMax);
        if (t) {
            s->target = t;
            // A sighting adds 12 counts while fewer than 12 remain, so the timer stays below 24.
            // One count lasts 64 ticks, so 12 keep the soldier alert for 768 ticks. With nobody in
            // sight the old target is kept.
            if (s->alertTimers[0] < 12) s->alertTimers[0] += 12;
        }
    }
    // Attached to a vehicle: seated at the point with the vehicle's heading, or walking to it.
    if (!dead && vehicle) {
        // Within a unit of the point the soldier takes the vehicle's heading directly, without the
        // turning limit below, so that it does not lag behind in a turn.
        if (attachDistance < FX_ONE) {
            o->stance &= ~STANCE_SPEED;
            o->desiredHeading = o->place.yaw = vehicle->place.yaw;
            takeAnim(o, ORGANIM_SIT);
        } else {
            o->desiredHeading = fx_AngleOfVector(diff(attach[0], o->place.x), diff(attach[1], o->place.y));
            o->stance = (o->stance & ~STANCE_SPEED) | 1u << 3;
            takeAnim(o, ORGANIM_WALK);
        }
    }
    // Animation overrides.
    if (!dead) {
        i32 a = o->animSlot;
        if (o->flags & ORG_SWIMMING) {
            if (a == ORGANIM_WALK || a == ORGANIM_CROUCH_WALK) a = 131;
            else if (a == ORGANIM_STAND || a == ORGANIM_IDLE) a = 130;
            else if (a == ORGANIM_AIM || a == 20) a = 136;
        } else if (o->flags & ORG_AIRBORNE) {
            a = ORGANIM_FALL;
        } else if (s && s->alertTimers[0] > 0) {
            if (a == ORGANIM_WALK || a == ORGANIM_CROUCH_WALK) a = 138;
            else if (a == ORGANIM_STAND || a == ORGANIM_IDLE) a = 137;
            else if (a == ORGANIM_AIM || a == 20) a = 139;
        }
        // Bracing under a helicopter's rotor wash.
        if (a == ORGANIM_CROUCH_WALK || a == ORGANIM_WALK || a == ORGANIM_STAND || a == ORGANIM_IDLE) {
            const i32 at[3] = {o->place.x, o->place.y, o->place.z};
            const WashVolume* w = scene_FindWashNear(at, kWashReach);
            if (w && w->strength >= kWashBrace)
                a = a == ORGANIM_CROUCH_WALK ? 133 : a == ORGANIM_WALK ? 134 : 132;
        }
        takeAnim(o, a);
    }
    // Turning.
    const i32 dh = static_cast<i32>(o->desiredHeading - o->place.yaw) / 2;
    // Half of the remaining turn, but at most 0x1000000, about 1.4 degrees, per tick. The signed
    // difference takes the shorter way round.
    o->place.yaw += static_cast<u32>(dh > 0x1000000 ? 0x1000000 : dh < -0x1000000 ? -0x1000000 : dh);
    o->headingRate -= o->headingRate / 16;
    i32 ds = static_cast<i32>(o->desiredHeading - o->smoothHeading) / 16;
    ds = ds > 0x4000000 ? 0x4000000 : ds < -0x4000000 ? -0x4000000 : ds;
    o->smoothHeading += static_cast<u32>(ds);
    o->place.pitch += static_cast<u32>(static_cast<i32>(o->desiredPitch - o->place.pitch) / 8);
    i32 motion[3];
    stepAnim(o, motion);
    slope(o, motion);
    if (!dead && (phase & 1) == 0 && o->anim) {
        // Read straight after this soldier's own animation step, because the flags are shared by
        // all soldiers. Bits 16 and 8 fire a round; bit 4 is a close strike on the player.
        const u32 ev = animmap_MotionFlags;
        if (ev & 16) fireRound(o, 0x8000, organic_AmmoIds[o->team == 2 ? 0 : 1]);
        if (ev & 8) fireRound(o, 0xC000, organic_AmmoIds[s && (s->aiFlags & OBJSTATE_AI_STINGER) ? 3 : 2]);
        if (ev & 4) {
            dcb* p = player_State.object;
            // The three axis distances are added, so the 2.75 units are a diamond rather than a
            // sphere. Hit points stop at 0, and the player's own move then handles the death.
            if (p && static_cast<i64>(apart(p->place.x, o->place.x)) + apart(p->place.y, o->place.y) +
                             apart(p->place.z, o->place.z) <
                         180224) {
                p->hp = static_cast<i16>(p->hp - 200 < 0 ? 0 : p->hp - 200);
                player_HitFlash();
            }
        }
    }
    for (i32 k = 0; k < 2; ++k) {
        o->vel[k] = static_cast<i32>((static_cast<i64>(o->vel[k]) * 7 + 4) / 8);
        if (iabs(o->vel[k]) < 8) o->vel[k] = 0;
    }
    addTo(o->place.x, static_cast<i64>(o->vel[0]) + motion[0]);
    addTo(o->place.y, static_cast<i64>(o->vel[1]) + motion[1]);
    addTo(o->vel[2], -kGravity);
    // Height is handled on every fourth tick to save collision work, so four ticks of fall are
    // applied together. Gravity still adds up each tick, and the limit is applied just before the
    // speed is used.
    if ((phase & 3) == 0) {
        if (o->vel[2] < kFallLimit) o->vel[2] = kFallLimit;
        addTo(o->place.z, 4 * static_cast<i64>(o->vel[2]) - motion[2]);
        const i32 h = organic_ResolveCollisions(o, motion[2]);
        addTo(o->place.z, motion[2]);
        landOrFall(o, h, motion, !(o->flags & (ORG_AIRBORNE | ORG_SWIMMING | DCB_DESTROYED)));
    }
    // Water.
    if (env_WaterLevel && o->place.z < env_WaterLevel && !(o->flags & ORG_NO_TERRAIN)) {
        o->place.z = env_WaterLevel + (motion[2] < 0 ? motion[2] : 0);
        if (!(o->flags & ORG_SWIMMING)) {
            PtlEmitterRequest r{};
            r.mode = 2;
            r.name = (o->flags & ORG_AIRBORNE) ? "splash_fall" : "splash_wade";
            r.owner = o;
            r.position[0] = o->place.x, r.position[1] = o->place.y, r.position[2] = o->place.z;
            ptl_SpawnEmitter(&r);
        }
        o->flags = (o->flags & ~ORG_AIRBORNE) | ORG_SWIMMING;
    } else {
        o->flags &= ~ORG_SWIMMING;
    }
    o->flags |= DCB_CHANGED;
}

// --- spotting, loose items, slopes, points ---

dcb* organic_SpotEnemies(dcb* o, i32 range) {
    if (!o) return nullptr;
    u32 kind = 7;
    if (o->def && (o->def->attrib & ATTR_MISSILE)) kind = 8;
    if (o->state && (o->state->aiFlags & OBJSTATE_AI_AIR_SPOTTER)) kind = 9;
    i32 reach = range / 2;
    // Half the range is searched. A result over 100 units, or a negative one, becomes 80: a range
    // of 200 units searches 100, a range of 300 searches 80.
    if (reach > 100 * FX_ONE || reach < 0) reach = 0x500000;
    // Enemy soldiers and vehicles within the reach, in every direction, in clear sight.
    Placement eye = o->place;
    SensorQuery q{};
    q.origin = &eye;
    q.owner = o;
    q.flags = SENSOR_VISUAL_RANGE | SENSOR_ORGANICS | SENSOR_ITEMS | SENSOR_RENEGADES;
    q.mode = kind;
    q.visualRange = reach;
    q.team = o->team;
    dcb* t = collide_GatherNearSegment(&q, nullptr, 1);
    if (!t) return nullptr;
    const i32 a = dcb_GlobalIndex(o), b = dcb_GlobalIndex(t);
    // Events go both ways, for soldier and group in all pairings, so mission conditions on either
    // side are met by one sighting.
    event_SetGroupSpottedGroup(o->group, t->group);
    event_SetGroupSpottedGroup(t->group, o->group);
    event_SetObjectSpottedGroup(a, t->group);
    event_SetObjectSpottedGroup(b, o->group);
    event_SetGroupSpottedObject(o->group, b);
    event_SetGroupSpottedObject(t->group, a);
    event_SetObjectSpottedObject(a, b);
    event_SetObjectSpottedObject(b, a);
    return t;
}

i32 organic_IsMoving(const dcb* o) { return o && (o->stance & STANCE_SPEED) ? 1 : 0; }

// Reflects a velocity off a unit normal with loss. Without a normal the horizontal part is simply
// reversed and the vertical part kept.
void organic_ReflectVelocity(i32* v, const i32* n) {
    if (!v) return;
    if (!n || (n[0] == 0 && n[1] == 0 && n[2] == 0)) {
        v[0] = -v[0];
        v[1] = -v[1];
        return;
    }
    const i64 dot = (static_cast<i64>(v[0]) * n[0] + static_cast<i64>(v[1]) * n[1] + static_cast<i64>(v[2]) * n[2]) >> 16;
    for (i32 k = 0; k < 3; ++k) {
        // Takes 1.37 times the part along the normal, where a perfect mirror would take 2, then
        // keeps 0.9 of the result. Straight down onto level ground, -1000 becomes 370 and then
        // 332; speed along the surface drops from 1000 to 899.
        const i64 r = v[k] - ((((static_cast<i64>(n[k]) * dot) >> 16) * 89784) >> 16);
        v[k] = static_cast<i32>((r * 58982) >> 16);
    }
}

// Flight of a thrown or dropped item, one step a tick. Terrain is tested before hulls. When the
// item comes to rest, its move function goes back to the one in its definition, so this one is no
// longer called for it.
void organic_MoveLooseItem(dcb* item) {
    if (!item) return;
    item->flags |= DCB_CHANGED;
    if (item->vel[0] == 0 && item->vel[1] == 0 && item->vel[2] == 0 && item->bounce[1] == 0) {
        if (item->def) item->move = item->def->move;
        return;
    }
    const i32 from[3] = {item->place.x, item->place.y, item->place.z};
    const i32 to[3] = {from[0] + item->vel[0], from[1] + item->vel[1], from[2] + item->vel[2]};
    // Slow items fall and slide too: each tick's step is short, but they must not hang
    // in the air.
    i32 hit[3], normal[3] = {0, 0, 0};
    dcb* struck = nullptr;
    i32 kind = 0;
    const i32 floor = polytrn_GetHeightSmooth(to[0], to[1]);
    if (to[2] <= floor) {
        kind = 1;
        // Placed 1024, a sixty-fourth of a unit, above the ground, so the next step does not start
        // from inside the terrain.
        hit[0] = to[0], hit[1] = to[1], hit[2] = floor + 1024;
        normal[2] = FX_ONE;
    }
    if (!kind) {
        // The step against the hit volumes of the decorations, items and soldiers; the
        // struck point lies along the step (no hull normal: the bounce reflects off none).
        RayTest ray;
        if (!ray_Build(&ray, from, to)) {
            ray.ignore[0] = item;
            struct Table {
                dcb* rows;
                u32 count;
            };
            i32 best = ray.length;
            for (const Table& t : {Table{dcb_Decorations, dcb_DecorationCount}, Table{dcb_Items, dcb_ItemCount},
                                   Table{dcb_Organics, dcb_OrganicCount}}) {
                // Each table gets a fresh copy of the ray, since the test writes its result there.
                // The nearest hit over the three tables wins, and on a tie the earlier table.
                RayTest r = ray;
                if (ray_TestObjectList(t.rows, t.count, &r)) continue;
                const i32 d = r.hitDistance < 0 ? 0 : r.hitDistance;
                if (d > best || (struck && d == best)) continue;
                best = d;
                struck = &t.rows[r.hitObject];
            }
            if (struck) {
                kind = 3;
                for (i32 k = 0; k < 3; ++k) hit[k] = from[k] + static_cast<i32>((static_cast<i64>(ray.dir[k]) * best) >> 16);
            }
        }
    }
    if (!kind) {
        item->vel[0] -= item->vel[0] / 64;
        item->vel[1] -= item->vel[1] / 64;
        item->vel[2] -= kGravity;
        if (item->vel[2] < -65535) item->vel[2] = -65535;
        if (item->vel[2] > 65535) item->vel[2] = 65535;
        item->place.x = to[0], item->place.y = to[1], item->place.z = to[2];
    } else if (item->bounce[1] > 0) {
        // Offsets the decrement below, so bouncing off a person does not use up a bounce.
        if (struck && kindOf(struck) == ITEM_PERSON) ++item->bounce[1];
        organic_ReflectVelocity(item->vel, normal);
        item->place.x = hit[0], item->place.y = hit[1], item->place.z = hit[2];
        if (--item->bounce[1] == 0) {
            item->vel[0] = item->vel[1] = item->vel[2] = 0;
            if (item->def) item->move = item->def->move;
        }
    } else {
        item->place.x = hit[0], item->place.y = hit[1], item->place.z = hit[2];
        item->vel[0] = item->vel[1] = item->vel[2] = 0;
        if (item->def) item->move = item->def->move;
    }
    // A last check on the final position: an item below the terrain is put on it, loses its speed
    // and remaining bounces, and is handed back as resting.
    const i32 g = polytrn_GetHeightSmooth(item->place.x, item->place.y);
    if (item->place.z < g) {
        item->place.z = g;
        item->vel[0] = item->vel[1] = item->vel[2] = 0;
        item->bounce[1] = 0;
        if (item->def) item->move = item->def->move;
    }
}

// Measures the landable ground under an object and returns the mean of four probes less 240/256 of
// its model's box height. The probes lie 5.5 units ahead and behind and 1.375 to the sides, and
// they leave support set by the last one.
i32 organic_GroundSlope(dcb* o, i32* pitchSlope, i32* rollSlope) {
    if (!o) return 0;
    i32 sine, cosine;
    fx_SinCos(o->place.yaw, &sine, &cosine);
    const i32 ax = static_cast<i32>((0x58000ll * cosine) >> 22), ay = static_cast<i32>((0x58000ll * sine) >> 22);
    const i32 ahead = organic_GroundHeight(o, ax, ay, FX_ONE, FX_ONE, 0);
    const i32 behind = organic_GroundHeight(o, -ax, -ay, FX_ONE, FX_ONE, 0);
    const i32 left = organic_GroundHeight(o, -ay / 4, ax / 4, FX_ONE, FX_ONE, 0);
    const i32 right = organic_GroundHeight(o, ay / 4, -ax / 4, FX_ONE, FX_ONE, 0);
    i32 p = ahead - behind, r = left - right;
    p = p < -10 * FX_ONE ? -10 * FX_ONE : p > 10 * FX_ONE ? 10 * FX_ONE : p;
    r = r < -163840 ? -163840 : r > 163840 ? 163840 : r;
    // Both slopes end up in the same range: 10 units times 1024 and 2.5 units times 4096 each give
    // 10240, so the limits above bound them to that value either way.
    if (pitchSlope) *pitchSlope = static_cast<i32>((static_cast<i64>(p) * 1024) >> 16);
    if (rollSlope) *rollSlope = static_cast<i32>((static_cast<i64>(r) * 4096) >> 16);
    const i64 mean = (static_cast<i64>(ahead) + behind + left + right) / 4;
    const ModelHeader* m = o->model;
    const i32 height = m && m->cmodel ? static_cast<i32>(m->cmodel->box[5]) : 0;
    return static_cast<i32>(mean - (static_cast<i64>(height) * 240 >> 8));
}

// World position of a named model point. For a soldier at a weapon the name is looked up on the
// weapon's model. The outputs stay unchanged when the model or point is missing, so callers set
// their fallback first.
void organic_NamedPointWorld(dcb* o, const char* name, i32* x, i32* y, i32* z) {
    if (!o || !name) return;
    dcb* frame = o->mannedWeapon ? o->mannedWeapon : o;
    ModelHeader* m = frame->model;
    if (!m) return;
    ModelPoint* p = model_FindPoint(m, name);
    if (!p) return;
    FixMatrix* nodes = nodeMatrices(m, frame);
    // A point that names a part outside the model or the matrix array is taken relative to node 0.
    const i32 part = p->part >= 0 && p->part < OBJTYPE_TRANSFORMS && m->cmodel && p->part < m->cmodel->partCount ? p->part : 0;
    const i32 local[3] = {p->x, p->y, p->z};
    i32 w[3];
    fxmat_TransformPoint(&nodes[part], local, w);
    if (x) *x = w[0];
    if (y) *y = w[1];
    if (z) *z = w[2];
}
