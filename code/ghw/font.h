// Screen text: a GFont in a small handle, the FontSlot, with a scale of its own, and
// every string drawn in one house style: colours halved for the font material, an
// optional black drop shadow one pixel down and right, and either no depth test at depth
// 0.5 or the depth-tested layer depth. Also measuring, word-wrapping in place and
// word-wrapped boxes one screenful at a time. Main thread only.
#pragma once
#include "platform/types.h"

class GFont;

// Owned by the caller (the game shell and the cockpit keep their fonts' slots).
struct FontSlot {
    GFont* font;  // 0 when the slot is empty
    f32 xScale;   // applied to every draw with this slot
    f32 yScale;
};

// Draw flags.
constexpr u32 FONT_SHADOW = 0x1;  // first in opaque black one pixel right and down
constexpr u32 FONT_LAYER = 0x2;   // at the layer depth with the depth test kept

// Alignments of font_DrawWrapped other than left.
constexpr i32 FONT_WRAP_CENTRED = 4;
constexpr i32 FONT_WRAP_RIGHT = 5;

void font_ClearSlot(FontSlot* slot);
// Reads the FNT0 file through the file manager and builds the slot's font; size is
// unsigned 16.16 and becomes both scales. A file that cannot be read leaves a font
// without pages, which draws nothing.
void font_Load(const char* name, FontSlot* slot, u32 size);
void font_Free(FontSlot* slot);
void font_SetTabWidth(FontSlot* slot, i32 width);
void font_SetLayerDepth(f32 depth);
f32 font_GetLayerDepth();
// Text is never clipped: no effect.
void font_SetClip(i32 left, i32 top, i32 right, i32 bottom);

void font_DrawLeft(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags);
void font_DrawCentred(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags);
void font_DrawRight(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags);
void font_DrawLeftScaled(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, f32 xFactor,
                         f32 yFactor, u32 flags);
void font_DrawCentredScaled(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, f32 xFactor,
                            f32 yFactor, u32 flags);

// Measures with the font's own scale only; the slot's scales apply to drawing alone.
i32 font_TextWidth(const char* text, const FontSlot* slot);
void font_TextExtent(const char* text, const FontSlot* slot, i32* width, i32* height);
i32 font_CharHeight(u32 code, const FontSlot* slot);

// Breaks the text in place (each break becomes a terminator) to lines of at most width
// pixels, the first starting at indent and the others two space widths in; gives the
// line count (0 without a font). The width must be positive.
i32 font_WrapText(const FontSlot* slot, char* text, i32 width, i32 indent);
// Draws the word-wrapped text into the box from line `firstLine` on, with the drop
// shadow; alignment 4 centres on x0, 5 ends at x0, others start at x0. 0 when the text
// ran out, else the number of lines taken before the box was full. The text is only
// read.
i32 font_DrawWrapped(const char* text, const FontSlot* slot, i32 x0, i32 y0, i32 x1, i32 bottom, i32 alignment,
                     u32 colour, i32 firstLine);
