// What the game shell needs of the 2-D canvas and the screen text before they are
// built: the canvas record of the display and the font slots it clears.
#pragma once
#include "platform/types.h"

struct GFont;

// The real screen size and the clip rectangle (screen pixels, inclusive).
struct Canvas2D {
    i32 width;
    i32 height;
    i32 clipLeft;
    i32 clipTop;
    i32 clipRight;
    i32 clipBottom;
};

// A font with its scale; 12 bytes in the game's 32-bit layout.
struct FontSlot {
    GFont* font;  // 0 when the slot is empty
    f32 xScale;
    f32 yScale;
};

// clip = (0, 0, width - 1, height - 1), also handed to font_SetClip.
void draw2d_ResetClip(Canvas2D* canvas);
// Text is never clipped.
void font_SetClip(i32 left, i32 top, i32 right, i32 bottom);
void font_ClearSlot(FontSlot* slot);
