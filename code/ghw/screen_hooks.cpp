// The canvas clip and the font slots, as far as the start-up uses them.
#include "ghw/screen_hooks.h"

void draw2d_ResetClip(Canvas2D* canvas) {
    canvas->clipLeft = 0;
    canvas->clipTop = 0;
    canvas->clipRight = canvas->width - 1;
    canvas->clipBottom = canvas->height - 1;
    font_SetClip(canvas->clipLeft, canvas->clipTop, canvas->clipRight, canvas->clipBottom);
}

void font_SetClip(i32, i32, i32, i32) {}

void font_ClearSlot(FontSlot* slot) {
    slot->font = nullptr;
    slot->xScale = 0;
    slot->yScale = 0;
}
