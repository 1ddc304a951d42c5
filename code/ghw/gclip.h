// Screen-space clipper: triangles and lines of GhwVertex against one global clip
// rectangle, polygons against a depth plane, fans turned into triangle lists, and a
// bilinear map from a 65536-unit parameter square onto any quadrilateral.
//
// It draws nothing; it only computes vertices and index lists. One global instance,
// main thread only, not re-entrant. Nothing is reset per frame: the rectangle and the
// quad map keep their values until set again.
#pragma once
#include "ghw/ghwvertex.h"
#include "platform/types.h"

// Work area of the triangle clipper.
constexpr int GCLIP_WORK_VERTICES = 32;
constexpr int GCLIP_WORK_INDICES = 8;
// A triangle cut by the four edges has at most this many corners; the caller's vertex
// array must have room for this many beyond its count.
constexpr int GCLIP_MAX_NEW_VERTICES = 7;

// --- clip rectangle (inclusive on all sides; all 0 until first set) ---

// rect: xmin, ymin, xmax, ymax.
void gclip_SetRect(const f32* rect);
void gclip_SetRectXY(f32 xmin, f32 ymin, f32 xmax, f32 ymax);

// --- edge intersection ---
// From a to b against the limit: -1 both outside, 0 both inside, 1 a outside and b
// inside, 2 a inside and b outside. Only on 1 and 2 is out written: the crossing, with
// a's colours and a's second coordinate pair. The x and y routines blend z and rhw
// linearly and tu0, tv0 weighted by rhw; the z routines blend everything linearly.
int gclip_IntersectXMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);
int gclip_IntersectXMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);
int gclip_IntersectYMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);
int gclip_IntersectYMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);
int gclip_IntersectZMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);
int gclip_IntersectZMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit);

// --- triangles ---

// Clips the triangle (i0, i1, i2) of verts against the clip rectangle. Writes up to 7
// indices to out and gives their number: 0 nothing visible, 3 the triangle unchanged
// (wholly inside), else the corners of the clipped polygon, to be drawn as a fan. New
// corners are looked up bit for bit (x, y, z, tu0, tv0) among verts[firstShared..*count)
// and reused, or appended to verts, growing *count; verts needs room for
// GCLIP_MAX_NEW_VERTICES beyond *count. Indices at or beyond *count, and slivers that
// rounding turns into more corners than that room, give 0 with nothing appended.
int gclip_ClipTriangle(GhwVertex* verts, i32* count, u16 i0, u16 i1, u16 i2, u16* out,
                       i32 firstShared);

// --- lines ---

// Clips the segment p0-p1 (x, y each) against the clip rectangle, moving the points
// onto it. 0 when some part lies inside, -1 when all lies outside.
int gclip_ClipLine(f32* p0, f32* p1);

// --- depth plane ---

// Keep z >= limit (ZMin) or z <= limit (ZMax) of the polygon of n vertices; gives the
// number written to out. out must not overlap in and needs room for n + 1 vertices for a
// convex polygon, 2 n for any polygon.
int gclip_ClipPolygonZMin(i32 n, const GhwVertex* in, GhwVertex* out, f32 limit);
int gclip_ClipPolygonZMax(i32 n, const GhwVertex* in, GhwVertex* out, f32 limit);

// --- fan to list ---

// (in[0], in[k], in[k + 1]) for k = 1 .. n - 2 into out (3 (n - 2) entries); gives the
// number of triangles, 0 when n < 3.
int gclip_FanToList(const u16* in, u16* out, i32 n);

// --- quad map ---

// Corners p0, p1, p2, p3 (x, y each) receive parameters (0, 0), (1, 0), (1, 1), (0, 1),
// where 1 is 65536. Resets the parameter rectangle to (0, 0, 65536, 65536). Gives p0.
const f32* gclip_SetQuad(const f32* p0, const f32* p1, const f32* p2, const f32* p3);
// Parameter rectangle that gclip_ClipQuadLine clips against.
void gclip_SetQuadClip(i32 left, i32 top, i32 right, i32 bottom);
// Screen point of the parameter point (u, v), 65536 = 1.
void gclip_MapQuadPoint(f32* x, f32* y, f32 u, f32 v);
// The same in integers, truncated toward zero.
void gclip_MapQuadPointInt(i32* x, i32* y, i32 u, i32 v);
// gclip_ClipLine in parameter units, against the parameter rectangle.
int gclip_ClipQuadLine(f32* x0, f32* y0, f32* x1, f32* y1);
