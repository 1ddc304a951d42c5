// Screen-space clipper of GhwVertex triangles, lines and depth-plane polygons; fan to
// list indices; the bilinear quad map.
#include "ghw/gclip.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

struct GclipRect {
    f32 xmin, ymin, xmax, ymax;
};

// Sutherland-Hodgman over indices into this area: the triangle's three vertices sit in
// slots 0 to 2, each crossing takes the next free slot.
struct GclipWork {
    GhwVertex vertex[GCLIP_WORK_VERTICES];
    u16 list[2][GCLIP_WORK_INDICES];
    int nextFree;
};

struct GclipQuad {
    f32 p0x, p0y; // parameter (0, 0)
    f32 ax, ay;   // p1 - p0
    f32 bx, by;   // p3 - p0
    f32 ex, ey;   // p2 - p3 - a: the twist
    f32 k;        // parameter scale, 1 / 65536
    f32 left, top, right, bottom; // parameter rectangle of gclip_ClipQuadLine
};

GclipRect gclip_Rect;
GclipWork gclip_Work;
GclipQuad gclip_Quad;

enum GclipAxis { AXIS_X, AXIS_Y, AXIS_Z };

template <int Axis> f32& coord(GhwVertex& v) {
    if constexpr (Axis == AXIS_X) return v.x;
    else if constexpr (Axis == AXIS_Y) return v.y;
    else return v.z;
}
template <int Axis> f32 coord(const GhwVertex& v) {
    if constexpr (Axis == AXIS_X) return v.x;
    else if constexpr (Axis == AXIS_Y) return v.y;
    else return v.z;
}

template <int Axis, bool Min> bool inside(const GhwVertex& v, f32 limit) {
    return Min ? coord<Axis>(v) >= limit : coord<Axis>(v) <= limit;
}

// Crossing of a-b with the plane coord = limit. Worked in double so that a crossing at
// t = 0 or t = 1 gives back the end vertex bit for bit (tu0 * rhw / rhw included): the
// triangle clip then recognises a vertex lying on an edge and reuses it.
template <int Axis, bool Min>
int intersect(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    bool inA = inside<Axis, Min>(*a, limit);
    bool inB = inside<Axis, Min>(*b, limit);
    if (!inA && !inB) return -1;
    if (inA && inB) return 0;

    // One end in and one out, so the tested coordinates differ.
    f64 aq = coord<Axis>(*a);
    f64 bq = coord<Axis>(*b);
    f64 t = (static_cast<f64>(limit) - aq) / (bq - aq);
    f64 s = 1.0 - t;
    auto blend = [s, t](f32 p, f32 q) { return static_cast<f32>(s * p + t * q); };

    // Colours and the stage-1 pair stay those of a: clipped geometry is drawn with
    // stage-0 texturing only.
    GhwVertex v = *a;
    coord<Axis>(v) = limit;
    f64 rhw = s * a->rhw + t * b->rhw;
    v.rhw = static_cast<f32>(rhw);
    if constexpr (Axis == AXIS_Z) {
        v.x = blend(a->x, b->x);
        v.y = blend(a->y, b->y);
        v.tu0 = blend(a->tu0, b->tu0);
        v.tv0 = blend(a->tv0, b->tv0);
    } else {
        if constexpr (Axis == AXIS_X) v.y = blend(a->y, b->y);
        else v.x = blend(a->x, b->x);
        v.z = blend(a->z, b->z);
        if (rhw != 0.0) {
            v.tu0 = static_cast<f32>((s * a->tu0 * a->rhw + t * b->tu0 * b->rhw) / rhw);
            v.tv0 = static_cast<f32>((s * a->tv0 * a->rhw + t * b->tv0 * b->rhw) / rhw);
        } else {
            // No perspective weight to divide by: the plain blend.
            v.tu0 = blend(a->tu0, b->tu0);
            v.tv0 = blend(a->tv0, b->tv0);
        }
    }
    *out = v;
    return inA ? 2 : 1;
}

// One pass of the triangle clip over n indices of the work area. Gives the output
// count, or -1 when the list or the work area would overflow (only rounding on a
// sliver can make a clipped triangle grow past 7 corners).
template <int Axis, bool Min> int pass(const u16* in, int n, u16* out, f32 limit) {
    GclipWork& w = gclip_Work;
    int m = 0;
    u16 prev = in[n - 1];
    for (int i = 0; i < n; ++i) {
        u16 cur = in[i];
        const GhwVertex& a = w.vertex[prev];
        const GhwVertex& b = w.vertex[cur];
        if (inside<Axis, Min>(a, limit) && inside<Axis, Min>(b, limit)) {
            if (m >= GCLIP_WORK_INDICES) return -1;
            out[m++] = cur;
        } else {
            GhwVertex cut;
            int r = intersect<Axis, Min>(&a, &b, &cut, limit);
            if (r == 1 || r == 2) {
                if (w.nextFree >= GCLIP_WORK_VERTICES || m + (r == 1 ? 2 : 1) > GCLIP_WORK_INDICES)
                    return -1;
                w.vertex[w.nextFree] = cut;
                out[m++] = static_cast<u16>(w.nextFree++);
                if (r == 1) out[m++] = cur;
            }
        }
        prev = cur;
    }
    return m;
}

int gclip_PassXMin(const u16* in, int n, u16* out) {
    return pass<AXIS_X, true>(in, n, out, gclip_Rect.xmin);
}
int gclip_PassXMax(const u16* in, int n, u16* out) {
    return pass<AXIS_X, false>(in, n, out, gclip_Rect.xmax);
}
int gclip_PassYMin(const u16* in, int n, u16* out) {
    return pass<AXIS_Y, true>(in, n, out, gclip_Rect.ymin);
}
int gclip_PassYMax(const u16* in, int n, u16* out) {
    return pass<AXIS_Y, false>(in, n, out, gclip_Rect.ymax);
}

bool insideRect(const GhwVertex& v) {
    const GclipRect& r = gclip_Rect;
    return v.x >= r.xmin && v.x <= r.xmax && v.y >= r.ymin && v.y <= r.ymax;
}

bool sameBits(f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); }

bool sameCorner(const GhwVertex& a, const GhwVertex& b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) &&
           sameBits(a.tu0, b.tu0) && sameBits(a.tv0, b.tv0);
}

// Walk of the depth-plane clip over whole vertices.
template <bool Min> int clipPolygonZ(i32 n, const GhwVertex* in, GhwVertex* out, f32 limit) {
    if (n <= 0 || in == nullptr || out == nullptr) return 0;
    int m = 0;
    const GhwVertex* prev = &in[n - 1];
    for (i32 i = 0; i < n; ++i) {
        const GhwVertex* cur = &in[i];
        if (inside<AXIS_Z, Min>(*prev, limit) && inside<AXIS_Z, Min>(*cur, limit)) {
            out[m++] = *cur;
        } else {
            int r = intersect<AXIS_Z, Min>(prev, cur, &out[m], limit);
            if (r == 1 || r == 2) ++m;
            if (r == 1) out[m++] = *cur;
        }
        prev = cur;
    }
    return m;
}

// Moves the outside end of a segment onto an x edge. 0, or -1 when both ends are out.
template <bool Min> int clipEdgeX(f32& x0, f32& y0, f32& x1, f32& y1, f32 limit) {
    bool in0 = Min ? x0 >= limit : x0 <= limit;
    bool in1 = Min ? x1 >= limit : x1 <= limit;
    if (!in0 && !in1) return -1;
    if (!in0) {
        y0 = y0 + (y1 - y0) * (limit - x0) / (x1 - x0);
        x0 = limit;
    } else if (!in1) {
        y1 = y1 + (y0 - y1) * (limit - x1) / (x0 - x1);
        x1 = limit;
    }
    return 0;
}

// The same for a y edge. The top edge moves a first point lying above it by a whole
// number of units in x.
template <bool Min> int clipEdgeY(f32& x0, f32& y0, f32& x1, f32& y1, f32 limit) {
    bool in0 = Min ? y0 >= limit : y0 <= limit;
    bool in1 = Min ? y1 >= limit : y1 <= limit;
    if (!in0 && !in1) return -1;
    if (!in0) {
        f32 offset = (x1 - x0) * (limit - y0) / (y1 - y0);
        if (Min) offset = std::trunc(offset);
        x0 = x0 + offset;
        y0 = limit;
    } else if (!in1) {
        x1 = x1 + (x0 - x1) * (limit - y1) / (y0 - y1);
        y1 = limit;
    }
    return 0;
}

int clipLine(f32& x0, f32& y0, f32& x1, f32& y1, f32 xmin, f32 ymin, f32 xmax, f32 ymax) {
    if (clipEdgeX<true>(x0, y0, x1, y1, xmin) < 0) return -1;
    if (clipEdgeX<false>(x0, y0, x1, y1, xmax) < 0) return -1;
    if (clipEdgeY<true>(x0, y0, x1, y1, ymin) < 0) return -1;
    if (clipEdgeY<false>(x0, y0, x1, y1, ymax) < 0) return -1;
    return 0;
}

// Truncation toward zero that stays defined for values no i32 holds.
i32 truncToI32(f32 f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<i32>(f);
}

} // namespace

// --- clip rectangle ---

void gclip_SetRect(const f32* rect) {
    if (rect == nullptr) return;
    gclip_SetRectXY(rect[0], rect[1], rect[2], rect[3]);
}

void gclip_SetRectXY(f32 xmin, f32 ymin, f32 xmax, f32 ymax) {
    gclip_Rect = {xmin, ymin, xmax, ymax};
}

// --- edge intersection ---

int gclip_IntersectXMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_X, true>(a, b, out, limit);
}
int gclip_IntersectXMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_X, false>(a, b, out, limit);
}
int gclip_IntersectYMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_Y, true>(a, b, out, limit);
}
int gclip_IntersectYMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_Y, false>(a, b, out, limit);
}
int gclip_IntersectZMin(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_Z, true>(a, b, out, limit);
}
int gclip_IntersectZMax(const GhwVertex* a, const GhwVertex* b, GhwVertex* out, f32 limit) {
    return intersect<AXIS_Z, false>(a, b, out, limit);
}

// --- triangles ---

int gclip_ClipTriangle(GhwVertex* verts, i32* count, u16 i0, u16 i1, u16 i2, u16* out,
                       i32 firstShared) {
    if (verts == nullptr || count == nullptr || out == nullptr) return 0;
    if (i0 >= *count || i1 >= *count || i2 >= *count) return 0;

    // The common case first: four comparisons a vertex and no copying.
    if (insideRect(verts[i0]) && insideRect(verts[i1]) && insideRect(verts[i2])) {
        out[0] = i0;
        out[1] = i1;
        out[2] = i2;
        return 3;
    }

    GclipWork& w = gclip_Work;
    w.vertex[0] = verts[i0];
    w.vertex[1] = verts[i1];
    w.vertex[2] = verts[i2];
    w.list[0][0] = 0;
    w.list[0][1] = 1;
    w.list[0][2] = 2;
    w.nextFree = 3;

    int n = gclip_PassXMin(w.list[0], 3, w.list[1]);
    if (n <= 0) return 0;
    n = gclip_PassXMax(w.list[1], n, w.list[0]);
    if (n <= 0) return 0;
    n = gclip_PassYMin(w.list[0], n, w.list[1]);
    if (n <= 0) return 0;
    n = gclip_PassYMax(w.list[1], n, w.list[0]);
    if (n <= 0) return 0;

    // The caller has room for 7 corners, as many as four edges can cut from a triangle.
    const u16* list = w.list[0];
    if (n > GCLIP_MAX_NEW_VERTICES) return 0;
    int crossings = 0;
    for (int i = 0; i < n; ++i)
        if (list[i] >= 3) ++crossings;
    if (static_cast<i64>(*count) + crossings > 0x10000) return 0; // 16-bit indices

    const u16 own[3] = {i0, i1, i2};
    i32 first = firstShared < 0 ? 0 : firstShared;
    for (int i = 0; i < n; ++i) {
        u16 idx = list[i];
        if (idx < 3) {
            out[i] = own[idx];
            continue;
        }
        const GhwVertex& v = w.vertex[idx];
        i32 found = -1;
        for (i32 j = first; j < *count; ++j) {
            if (sameCorner(verts[j], v)) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            found = *count;
            verts[found] = v;
            ++*count;
        }
        out[i] = static_cast<u16>(found);
    }
    return n;
}

// --- lines ---

int gclip_ClipLine(f32* p0, f32* p1) {
    if (p0 == nullptr || p1 == nullptr) return -1;
    const GclipRect& r = gclip_Rect;
    return clipLine(p0[0], p0[1], p1[0], p1[1], r.xmin, r.ymin, r.xmax, r.ymax);
}

// --- depth plane ---

int gclip_ClipPolygonZMin(i32 n, const GhwVertex* in, GhwVertex* out, f32 limit) {
    return clipPolygonZ<true>(n, in, out, limit);
}

int gclip_ClipPolygonZMax(i32 n, const GhwVertex* in, GhwVertex* out, f32 limit) {
    return clipPolygonZ<false>(n, in, out, limit);
}

// --- fan to list ---

int gclip_FanToList(const u16* in, u16* out, i32 n) {
    if (n < 3 || in == nullptr || out == nullptr) return 0;
    for (i32 k = 1; k <= n - 2; ++k) {
        *out++ = in[0];
        *out++ = in[k];
        *out++ = in[k + 1];
    }
    return n - 2;
}

// --- quad map ---

const f32* gclip_SetQuad(const f32* p0, const f32* p1, const f32* p2, const f32* p3) {
    GclipQuad& q = gclip_Quad;
    q.p0x = p0[0];
    q.p0y = p0[1];
    q.ax = p1[0] - p0[0];
    q.ay = p1[1] - p0[1];
    q.bx = p3[0] - p0[0];
    q.by = p3[1] - p0[1];
    q.ex = p2[0] - p3[0] - q.ax;
    q.ey = p2[1] - p3[1] - q.ay;
    q.k = 1.0f / 65536.0f;
    q.left = 0.0f;
    q.top = 0.0f;
    q.right = 65536.0f;
    q.bottom = 65536.0f;
    return p0;
}

void gclip_SetQuadClip(i32 left, i32 top, i32 right, i32 bottom) {
    GclipQuad& q = gclip_Quad;
    q.left = static_cast<f32>(left);
    q.top = static_cast<f32>(top);
    q.right = static_cast<f32>(right);
    q.bottom = static_cast<f32>(bottom);
}

void gclip_MapQuadPoint(f32* x, f32* y, f32 u, f32 v) {
    const GclipQuad& q = gclip_Quad;
    f32 s = q.k * u;
    f32 t = q.k * v;
    *x = (q.ex * s + q.bx) * t + (q.ax * s + q.p0x);
    *y = (q.ey * s + q.by) * t + (q.ay * s + q.p0y);
}

void gclip_MapQuadPointInt(i32* x, i32* y, i32 u, i32 v) {
    f32 fx, fy;
    gclip_MapQuadPoint(&fx, &fy, static_cast<f32>(u), static_cast<f32>(v));
    *x = truncToI32(fx);
    *y = truncToI32(fy);
}

int gclip_ClipQuadLine(f32* x0, f32* y0, f32* x1, f32* y1) {
    if (x0 == nullptr || y0 == nullptr || x1 == nullptr || y1 == nullptr) return -1;
    const GclipQuad& q = gclip_Quad;
    return clipLine(*x0, *y0, *x1, *y1, q.left, q.top, q.right, q.bottom);
}
