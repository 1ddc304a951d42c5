// The 2-D canvas: lines, rectangles, circles, map markers and text on the screen,
// clipped to a rectangle, for the screens laid out in code. Layouts are written for a
// virtual 1024 x 768 screen; the canvas record carries the real screen size and the
// module scales virtual coordinates to pixels by one fixed formula. Each operation says
// whether it takes virtual units or screen pixels. Main thread only, inside a scene.
#pragma once
#include "ghw/font.h"
#include "ghw/ghw.h"
#include "platform/types.h"

constexpr i32 DRAW2D_VIRTUAL_WIDTH = 1024;
constexpr i32 DRAW2D_VIRTUAL_HEIGHT = 768;

// Owned by the caller: the real screen size and the clip rectangle (screen pixels,
// inclusive on all sides). Width and height are never 0 while the canvas is used.
struct Canvas2D {
    i32 width;
    i32 height;
    i32 clipLeft;
    i32 clipTop;
    i32 clipRight;
    i32 clipBottom;
};

// One circle: centre (screen pixels), z (passed on, unused), radius, outline and fill
// colours (0: none).
struct Circle2D {
    i32 x, y;
    i32 z;
    i32 radius;
    u32 outline;
    u32 fill;
};

// Alignments of the text calls.
constexpr i32 DRAW2D_ALIGN_LEFT = 0;
constexpr i32 DRAW2D_ALIGN_RIGHT = 1;
constexpr i32 DRAW2D_ALIGN_CENTRE = 2;

// --- scaling (in place) ---

// Virtual units to pixels: x' = (width x + 384) / 1024, y' = (height y + 384) / 768.
void draw2d_ToScreen(const Canvas2D* canvas, i32* x, i32* y);
// Pixels to virtual units: x = 1024 x' / width, y = 768 y' / height.
void draw2d_FromScreen(const Canvas2D* canvas, i32* x, i32* y);

// --- clip ---

// (0, 0, width - 1, height - 1), also handed to font_SetClip.
void draw2d_ResetClip(Canvas2D* canvas);
void draw2d_SetClip(Canvas2D* canvas, i32 left, i32 top, i32 right, i32 bottom);
// The line clip every line routine uses: false when nothing is left to draw (wholly
// outside, or clipped to a single point); else the end points are moved onto the clip.
bool draw2d_ClipLine(const Canvas2D* canvas, i32* x0, i32* y0, i32* x1, i32* y1);

// --- lines. z arguments are accepted and ignored unless said otherwise. ---

// Screen pixels, through Ghw.SetColor and Ghw.Line, at the Ghw depth.
void draw2d_Line(const Canvas2D* canvas, i32 x0, i32 y0, i32 z0, i32 x1, i32 y1, i32 z1, u32 colour);
// Screen pixels, opaque, with the caller's material (extra flags 0) at depth z.
void draw2d_LineMaterial(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, GMaterial* material,
                         f32 z);
// Screen pixels, translucent: the colour's alpha replaced by alpha.
void draw2d_LineAlpha(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, u32 alpha);
// Virtual units, opaque, at depth 0.5.
void draw2d_VirtualLine(const Canvas2D* canvas, i32 x0, i32 y0, i32 z0, i32 x1, i32 y1, i32 z1, u32 colour);
// Virtual units, translucent, at depth 0.5.
void draw2d_VirtualLineAlpha(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 colour, u32 alpha);

// --- rectangles ---

void draw2d_VirtualRectOutline(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour);
void draw2d_RectOutline(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour);
// Filled with lines across the shorter side; the loop counts upward only.
void draw2d_FillRect(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 colour);
// The interior filled, then the outline.
void draw2d_FillRectOutlined(const Canvas2D* canvas, i32 x0, i32 y0, i32 x1, i32 y1, i32 z, u32 outline,
                             u32 fill);

// --- circles and map markers (screen pixels) ---

void draw2d_Circle(const Canvas2D* canvas, const Circle2D* circle);
// Half width of the fill's row i of a circle of radius r: sqrt(r^2 - i^2) + 0.25,
// truncated, worked in 64 bits so that any radius is exact.
i32 draw2d_CircleHalfWidth(i32 r, i32 i);
// Offset r x s of an outline point for a sine or cosine s at 2^22, to the nearest pixel.
i32 draw2d_CircleOffset(i32 r, i32 s);
void draw2d_Diamond(const Canvas2D* canvas, i32 cx, i32 cy, i32 z, i32 r, u32 colour);
void draw2d_Octagon(const Canvas2D* canvas, i32 cx, i32 cy, i32 z, i32 r, u32 colour);
void draw2d_Triangle(const Canvas2D* canvas, i32 cx, i32 cy, i32 z, i32 r, u32 colour);
void draw2d_Plus(const Canvas2D* canvas, i32 cx, i32 cy, i32 z, i32 r, u32 colour);
void draw2d_Cross(const Canvas2D* canvas, i32 cx, i32 cy, i32 z, i32 r, u32 colour);

// --- text (never clipped) ---

// Virtual units: (x, y) scaled, then draw2d_TextScreen.
void draw2d_Text(const Canvas2D* canvas, i32 x, i32 y, i32 z, const char* text, const FontSlot* slot, u32 colour,
                 i32 alignment);
// Screen pixels: alignment 0 left, 1 right, 2 centred, always with the drop shadow; any
// other alignment draws nothing.
void draw2d_TextScreen(const Canvas2D* canvas, i32 x, i32 y, i32 z, const char* text, const FontSlot* slot,
                       u32 colour, i32 alignment);
