// The 2-D canvas: scaling, line clipping, lines, rectangles, circles and markers.
#include "ghw/draw2d.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/fx.h"

namespace {

// Extra material flags of screen-space lines: no depth writes, no depth test.
constexpr u32 kScreenSpaceFlags = 0x300000;

// One bit for each side, so codes combine: a point left of and above the clip has 8 | 2 = 10. A
// bit set in both codes of a line means both ends lie beyond that side; a bit that differs means
// the line crosses it.
constexpr u32 OUT_LEFT = 8, OUT_RIGHT = 4, OUT_TOP = 2, OUT_BOTTOM = 1;

// Saturates instead of wrapping, so a far-off coordinate stays on its own side of the screen.
i32 clamp32(i64 v) { return i32(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// The clip is inclusive: a point exactly on clipRight or clipBottom is inside.
u32 outcode(const Canvas2D* c, i32 x, i32 y) {
    return (x < c->clipLeft ? OUT_LEFT : 0) | (x > c->clipRight ? OUT_RIGHT : 0) | (y < c->clipTop ? OUT_TOP : 0) |
           (y > c->clipBottom ? OUT_BOTTOM : 0);
}

// The outside point moved along the line toward the inside point onto a = limit, where
// a is the tested coordinate and b the other: the product first, the division
// truncating toward zero. Wide enough that no coordinates overflow it.
void moveOnto(i32* ao, i32* bo, i32 ai, i32 bi, i32 limit) {
    // From (-10, 0) toward (10, 10) with limit 0: 10 * 10 / 20 moves b to 5. The divisor is never
    // 0, because callers pass ends on different sides of the limit. *ao must be written last,
    // since the line for *bo still needs its old value.
    const __int128 product = __int128(i64(limit) - *ao) * (i64(bi) - *bo);
    *bo = clamp32(i64(*bo) + i64(product / (i64(ai) - *ao)));
    *ao = limit;
}

GhwVertex lineVertex(i32 x, i32 y, f32 z, u32 diffuse) {
    GhwVertex v{};
    v.x = f32(x);
    v.y = f32(y);
    v.z = z;
    v.rhw = 1.0f;
    v.diffuse = diffuse;
    v.specular = 0;
    return v;
}

// Two vertices make one line as a list or as a strip, so either type works here.
void drawPair(GhwVertex* pair, i32 x0, i32 y0, i32 x1, i32 y1, f32 z, u32 diffuse, GMaterial* material, u32 flags,
              u32 type) {
    pair[0] = lineVertex(x0, y0, z, diffuse);
    pair[1] = lineVertex(x1, y1, z, diffuse);
    Ghw.ApplyMaterial(material, flags);
    Ghw.DrawPrimitive(type, pair, 2);
}

// Rounded square root of a 64-bit value by the rule of fx_Sqrt: the root rounds up once
// the remainder reaches root - 1, so values below 2^31 give exactly fx_Sqrt's result.
i64 sqrtRounded(i64 n) {
    // Needed for 1, which the final rounding would turn into 2. Negative input comes back
    // unchanged.
    if (n < 2) return n;
    u64 bits = u64(n);
    u64 root = 0, rest = 0;
    // Takes two bits of the input per step, highest first. After each step root is the whole
    // square root of the bits taken so far and rest is what remains above its square; 2 * root + 1
    // is the growth of that square when root goes up by one.
    for (int step = 0; step < 32; ++step) {
        root <<= 1;
        rest = (rest << 2) | (bits >> 62);
        bits <<= 2;
        if (rest >= 2 * root + 1) {
            rest -= 2 * root + 1;
            root += 1;
        }
    }
    // For 10, root is 3 and rest is 1, giving 3; for 11, rest is 2 and the result is already 4.
    return i64(rest < root - 1 ? root : root + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Scaling and clip

void draw2d_ToScreen(const Canvas2D* c, i32* x, i32* y) {
    if (!c) return;
    // The product is formed in 64 bits. Adding 384 is half the divisor for y but only 0.375 of it
    // for x, so x rounds up from a fraction of 0.625: at width 640, virtual 1 becomes (640 + 384)
    // / 1024 = 1.
    if (x) *x = clamp32((i64(c->width) * *x + 384) / DRAW2D_VIRTUAL_WIDTH);
    if (y) *y = clamp32((i64(c->height) * *y + 384) / DRAW2D_VIRTUAL_HEIGHT);
}

void draw2d_FromScreen(const Canvas2D* c, i32* x, i32* y) {
    if (!c) return;
    // A zero size leaves the value as it is rather than dividing by it. The division truncates, so
    // a round trip can lose a unit: at width 640, virtual 2 becomes pixel 1 and comes back as 1.
    if (x && c->width) *x = clamp32(i64(*x) * DRAW2D_VIRTUAL_WIDTH / c->width);
    if (y && c->height) *y = clamp32(i64(*y) * DRAW2D_VIRTUAL_HEIGHT / c->height);
}

void draw2d_SetClip(Canvas2D* c, i32 left, i32 top, i32 right, i32 bottom) {
    if (!c) return;
    c->clipLeft = left;
    c->clipTop = top;
    c->clipRight = right;
    c->clipBottom = bottom;
    // The font code gets the same rectangle here, so change the clip through this function rather
    // than by writing the fields.
    font_SetClip(left, top, right, bottom);
}

void draw2d_ResetClip(Canvas2D* c) {
    // One less than the size, because the clip includes its right and bottom edges.
    if (c) draw2d_SetClip(c, 0, 0, c->width - 1, c->height - 1);
}

// The canvas must not be null; the line routines test it before calling. Left and right are dealt
// with first, then top and bottom. Later moves keep x between two ends that are already inside, so
// the sides need no second pass.
bool draw2d_ClipLine(const Canvas2D* c, i32* x0, i32* y0, i32* x1, i32* y1) {
    u32 c0 = outcode(c, *x0, *y0), c1 = outcode(c, *x1, *y1);
    if (c0 & c1) return false;
    if (c0 | c1) {
        if ((c0 ^ c1) & OUT_LEFT) {
            if (c0 & OUT_LEFT)
                moveOnto(x0, y0, *x1, *y1, c->clipLeft);
            else
                moveOnto(x1, y1, *x0, *y0, c->clipLeft);
        }
        if ((c0 ^ c1) & OUT_RIGHT) {
            if (c0 & OUT_RIGHT)
                moveOnto(x0, y0, *x1, *y1, c->clipRight);
            else
                moveOnto(x1, y1, *x0, *y0, c->clipRight);
        }
        // Moving an end sideways changed its y, so the codes are taken again. With the clip
        // starting at (0, 0), a line from (-100, 50) to (50, -100) passes the first test, but its
        // left end moves to (0, -50); both ends are now above the clip and the line is rejected.
        c0 = outcode(c, *x0, *y0) & (OUT_TOP | OUT_BOTTOM);
        c1 = outcode(c, *x1, *y1) & (OUT_TOP | OUT_BOTTOM);
        if (c0 & c1) return false;
        if ((c0 ^ c1) & OUT_TOP) {
            if (c0 & OUT_TOP)
                moveOnto(y0, x0, *y1, *x1, c->clipTop);
            else
                moveOnto(y1, x1, *y0, *x0, c->clipTop);
        }
        if ((c0 ^ c1) & OUT_BOTTOM) {
            if (c0 & OUT_BOTTOM)
                moveOnto(y0, x0, *y1, *x1, c->clipBottom);
            else
                moveOnto(y1, x1, *y0, *x0, c->clipBottom);
        }
    }
    // A line of zero length is also refused when it lies inside the clip, so none of the line
    // routines can draw a single pixel.
    return !(*x0 == *x1 && *y0 == *y1);
}

// ---------------------------------------------------------------------------------------
// Lines

void draw2d_Line(const Canvas2D* c, i32 x0, i32 y0, i32, i32 x1, i32 y1, i32, u32 colour) {
    if (!c || !draw2d_ClipLine(c, &x0, &y0, &x1, &y1)) return;
    Ghw.SetColor(colour);
    Ghw.Line(x0, y0, x1, y1);
}

void draw2d_LineMaterial(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, GMaterial* material,
                         f32 z) {
    // The vertices live in a static buffer, which ties this call to one thread.
    static GhwVertex pair[2];
    if (!c || !draw2d_ClipLine(c, &x0, &y0, &x1, &y1)) return;
    // Forcing the top byte makes a colour given without alpha opaque.
    drawPair(pair, x0, y0, x1, y1, z, colour | 0xFF000000u, material, 0, D3DPT_LINESTRIP);
}

void draw2d_LineAlpha(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, u32 alpha) {
    static GhwVertex pair[2];
    if (!c || !draw2d_ClipLine(c, &x0, &y0, &x1, &y1)) return;
    // Only the low eight bits of alpha survive the shift: 0x80 gives half opacity, 256 gives 0.
    drawPair(pair, x0, y0, x1, y1, 0.5f, (colour & 0xFFFFFFu) | (alpha << 24), Ghw.GetStockMaterial(2),
             kScreenSpaceFlags, D3DPT_LINELIST);
}

void draw2d_VirtualLine(const Canvas2D* c, i32 x0, i32 y0, i32, i32 x1, i32 y1, i32, u32 colour) {
    static GhwVertex pair[2];
    if (!c) return;
    // Scaling comes before clipping because the clip rectangle is in screen pixels.
    draw2d_ToScreen(c, &x0, &y0);
    draw2d_ToScreen(c, &x1, &y1);
    if (!draw2d_ClipLine(c, &x0, &y0, &x1, &y1)) return;
    drawPair(pair, x0, y0, x1, y1, 0.5f, colour | 0xFF000000u, Ghw.GetStockMaterial(1), kScreenSpaceFlags,
             D3DPT_LINESTRIP);
}

void draw2d_VirtualLineAlpha(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, u32 alpha) {
    static GhwVertex pair[2];
    if (!c) return;
    draw2d_ToScreen(c, &x0, &y0);
    draw2d_ToScreen(c, &x1, &y1);
    if (!draw2d_ClipLine(c, &x0, &y0, &x1, &y1)) return;
    drawPair(pair, x0, y0, x1, y1, 0.5f, (colour & 0xFFFFFFu) | (alpha << 24), Ghw.GetStockMaterial(2),
             kScreenSpaceFlags, D3DPT_LINESTRIP);
}

// ---------------------------------------------------------------------------------------
// Rectangles

void draw2d_VirtualRectOutline(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour) {
    // The sides are scaled and clipped one by one, so a rectangle partly off the screen keeps its
    // visible parts.
    draw2d_VirtualLine(c, x0, y0, z, x1, y0, z, colour);
    draw2d_VirtualLine(c, x1, y0, z, x1, y1, z, colour);
    draw2d_VirtualLine(c, x1, y1, z, x0, y1, z, colour);
    draw2d_VirtualLine(c, x0, y1, z, x0, y0, z, colour);
}

void draw2d_RectOutline(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour) {
    draw2d_Line(c, x0, y0, z, x1, y0, z, colour);
    draw2d_Line(c, x1, y0, z, x1, y1, z, colour);
    draw2d_Line(c, x1, y1, z, x0, y1, z, colour);
    draw2d_Line(c, x0, y1, z, x0, y0, z, colour);
}

namespace {

// Lines across the shorter side from `from` to `to` inclusive, counting upward. Lines
// outside the clip would be rejected one by one; the loop leaves them out, so a huge
// rectangle costs no more than the screen.
void fillLines(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour, i64 inset) {
    if (!c) return;
    // Running the lines along the longer side needs the fewest of them. From (10, 10) to (12, 50)
    // this draws columns 10, 11 and 12, or only 11 with an inset of 1. If the shorter side is
    // given in reverse nothing is drawn; a reversed longer side still fills.
    if (std::abs(i64(x0) - x1) <= std::abs(i64(y0) - y1)) {
        // 64-bit bounds keep the inset and the final increment from overflowing at the ends of the
        // i32 range.
        const i64 from = std::max<i64>(i64(x0) + inset, c->clipLeft), to = std::min<i64>(i64(x1) - inset, c->clipRight);
        for (i64 x = from; x <= to; x++) draw2d_Line(c, i32(x), y0, z, i32(x), y1, z, colour);
    } else {
        const i64 from = std::max<i64>(i64(y0) + inset, c->clipTop), to = std::min<i64>(i64(y1) - inset, c->clipBottom);
        for (i64 y = from; y <= to; y++) draw2d_Line(c, x0, i32(y), z, x1, i32(y), z, colour);
    }
}

}  // namespace

void draw2d_FillRect(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour) {
    fillLines(c, x0, y0, x1, y1, z, colour, 0);
}

void draw2d_FillRectOutlined(const Canvas2D* c, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 outline, u32 fill) {
    // The inset applies across the lines only. Their ends still touch the border, so the outline
    // has to be drawn afterwards to cover them.
    fillLines(c, x0, y0, x1, y1, z, fill, 1);
    draw2d_RectOutline(c, x0, y0, x1, y1, z, outline);
}

// ---------------------------------------------------------------------------------------
// Circles and markers

i32 draw2d_CircleHalfWidth(i32 r, i32 i) {
    // The factor 65536 is 256 squared, so the root is in 1/256 pixel, and 64 of those are the
    // added quarter. For r = 5 and i = 3 the root is 1024, and (1024 + 64) >> 8 = 4. Rows must
    // satisfy |i| <= r, or the area is negative.
    const i64 area = 65536 * (i64(r) * r) - 65536 * (i64(i) * i);
    return clamp32((sqrtRounded(area) + 64) >> 8);
}

i32 draw2d_CircleOffset(i32 r, i32 s) {
    // Both factors are brought to 16 fraction bits. With r = 10 and s = 2^21, which is one half,
    // the product shifts down to 327680; adding 0x8000 and shifting again gives 5.
    const i64 product = i64(s >> 6) * (i64(r) << 16);
    return clamp32(((product >> 16) + 0x8000) >> 16);
}

void draw2d_Circle(const Canvas2D* c, const Circle2D* k) {
    if (!c || !k) return;
    const i32 cx = k->x, cy = k->y, r = k->radius;
    if (k->fill) {
        // Rows outside the clip are rejected by the line clip; the loop skips them.
        const i64 first = std::max<i64>(-i64(r), i64(c->clipTop) - cy);
        // Row +r is left out. Row -r has half width 0 and is dropped by the line clip as a single
        // point, so the two ends match.
        const i64 last = std::min<i64>(i64(r) - 1, i64(c->clipBottom) - cy);
        for (i64 i = first; i <= last; i++) {
            const i32 h = draw2d_CircleHalfWidth(r, i32(i));
            draw2d_Line(c, clamp32(i64(cx) - h), i32(cy + i), 0, clamp32(i64(cx) + h), i32(cy + i), 0, k->fill);
        }
    }
    if (k->outline) {
        // Two segments per pixel of radius. Radius 0 counts as one segment to avoid dividing by
        // zero, and a negative radius draws no outline.
        const i64 n = r ? 2 * i64(r) : 1;
        if (n < 0) return;
        // For ordinary radii n steps add up to about 2^32, where the u32 angle wraps to its start
        // and the outline closes. With r = 8, n is 16 and step is 0x10000001.
        const u32 step = (n <= 0x10000000 ? u32(0x10000000 / n) * 16 : 0) + 1;
        i32 px = 0, py = 0;
        // There is one more point than segments: the first only sets the starting position.
        // Neighbours that round to the same pixel are dropped by the line clip.
        for (i64 j = 0; j <= n; j++) {
            const u32 angle = u32(j) * step;
            i32 s = 0, q = 0;
            fx_SinCosNearest(angle, &s, &q);
            const i32 x = clamp32(i64(cx) + draw2d_CircleOffset(r, s));
            const i32 y = clamp32(i64(cy) + draw2d_CircleOffset(r, q));
            if (j > 0) draw2d_Line(c, px, py, 0, x, y, 0, k->outline);
            px = x;
            py = y;
        }
    }
}

namespace {

// A closed or open run of segments through the points.
void polyline(const Canvas2D* c, const i64 (*p)[2], int n, i32 z, u32 colour) {
    // Draws n - 1 segments; a shape closes only if its last point repeats the first. Points are
    // 64-bit so that centre plus or minus radius cannot overflow before the clamp.
    for (int i = 1; i < n; i++)
        draw2d_Line(c, clamp32(p[i - 1][0]), clamp32(p[i - 1][1]), z, clamp32(p[i][0]), clamp32(p[i][1]), z, colour);
}

}  // namespace

void draw2d_Diamond(const Canvas2D* c, i32 cx, i32 cy, i32 z, i32 r, u32 colour) {
    const i64 x = cx, y = cy, d = r;
    const i64 p[][2] = {{x - d, y}, {x, y + d}, {x + d, y}, {x, y - d}, {x - d, y}};
    polyline(c, p, 5, z, colour);
}

void draw2d_Octagon(const Canvas2D* c, i32 cx, i32 cy, i32 z, i32 r, u32 colour) {
    // 45 / 64 is about 0.703, close to the sine of 45 degrees, which puts the diagonal corners
    // nearly as far from the centre as the others: r = 64 gives 45.
    const i64 x = cx, y = cy, e = r, d = (i64(r) * 45) >> 6;
    const i64 p[][2] = {{x - e, y},     {x - d, y + d}, {x, y + e}, {x + d, y + d}, {x + e, y},
                        {x + d, y - d}, {x, y - e},     {x - d, y - d}, {x - e, y}};
    polyline(c, p, 9, z, colour);
}

void draw2d_Triangle(const Canvas2D* c, i32 cx, i32 cy, i32 z, i32 r, u32 colour) {
    const i64 x = cx, y = cy, d = r;
    // The tip points right, at (cx + r, cy), with the upright side on the left.
    const i64 p[][2] = {{x - d, y - d}, {x + d, y}, {x - d, y + d}, {x - d, y - d}};
    polyline(c, p, 4, z, colour);
}

void draw2d_Plus(const Canvas2D* c, i32 cx, i32 cy, i32 z, i32 r, u32 colour) {
    const i64 x = cx, y = cy, d = r;
    // Two separate runs, because a single one would join the ends of the strokes.
    const i64 a[][2] = {{x - d, y}, {x + d, y}};
    const i64 b[][2] = {{x, y + d}, {x, y - d}};
    polyline(c, a, 2, z, colour);
    polyline(c, b, 2, z, colour);
}

void draw2d_Cross(const Canvas2D* c, i32 cx, i32 cy, i32 z, i32 r, u32 colour) {
    const i64 x = cx, y = cy, d = r;
    // The strokes end at the corners of the square of half side r, so they are longer than those
    // of draw2d_Plus for the same r.
    const i64 a[][2] = {{x - d, y - d}, {x + d, y + d}};
    const i64 b[][2] = {{x - d, y + d}, {x + d, y - d}};
    polyline(c, a, 2, z, colour);
    polyline(c, b, 2, z, colour);
}

// ---------------------------------------------------------------------------------------
// Text

void draw2d_TextScreen(const Canvas2D*, i32 x, i32 y, i32, const char* text, const FontSlot* slot, u32 colour,
                       i32 alignment) {
    // Neither the canvas nor z is used here, so a null canvas matters only to draw2d_Text.
    switch (alignment) {
        case DRAW2D_ALIGN_LEFT: font_DrawLeft(slot, x, y, text, colour, FONT_SHADOW); break;
        case DRAW2D_ALIGN_RIGHT: font_DrawRight(slot, x, y, text, colour, FONT_SHADOW); break;
        case DRAW2D_ALIGN_CENTRE: font_DrawCentred(slot, x, y, text, colour, FONT_SHADOW); break;
        default: break;
    }
}

void draw2d_Text(const Canvas2D* c, i32 x, i32 y, i32 z, const char* text, const FontSlot* slot, u32 colour,
                 i32 alignment) {
    if (!c) return;
    // Only the position is scaled; the font slot is passed on unchanged.
    draw2d_ToScreen(c, &x, &y);
    draw2d_TextScreen(c, x, y, z, text, slot, colour, alignment);
}
