// Screen text over GFont.
#include "ghw/font.h"

#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "ghw/gfont.h"

namespace {

// Shared by every slot and read at the moment of drawing, so a new depth affects later FONT_LAYER
// strings only.
f32 font_LayerDepth = 0.5f;

constexpr u32 kShadowColour = 0xFF000000u;

// Takes an unsigned byte so that characters above 127 compare correctly, and does not depend on
// the locale.
bool isSpace(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

i32 charWidth(GFont* f, u8 c) {
    GFontExtent e{0, 0};
    f->MeasureChar(c, &e);
    return e.width;
}

// The house style: colours halved for the font material, alpha forced opaque, the
// shadow first so that the text covers it.
void drawString(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, f32 xFactor, f32 yFactor,
                u32 flags, u32 align) {
    if (!slot || !slot->font || !text) return;
    // The factors multiply the slot's scales for this draw and leave the slot unchanged.
    const f32 sx = slot->xScale * xFactor, sy = slot->yScale * yFactor;
    u32 drawFlags = align;
    f32 z = 0.5f;
    if (flags & FONT_LAYER) {
        z = font_LayerDepth;
        drawFlags |= GFONT_DRAW_DEPTH;
    }
    // The shadow shares the text's scale, alignment and depth, so only the one-pixel offset
    // separates the two.
    if (flags & FONT_SHADOW) slot->font->DrawText(f32(x + 1), f32(y + 1), kShadowColour, text, sx, sy, drawFlags, z);
    // The shift halves all channels at once, and the mask drops the bit each channel spills into
    // the one below. For example 0x80FF4020 shifts to 0x407FA010, is masked to 0x007F2010 and ends
    // as 0xFF7F2010.
    slot->font->DrawText(f32(x), f32(y), ((colour >> 1) & 0x7F7F7Fu) | 0xFF000000u, text, sx, sy, drawFlags, z);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Slots

void font_ClearSlot(FontSlot* slot) {
    // Only forgets the font pointer without releasing it, so a loaded slot goes through font_Free
    // instead.
    if (slot) std::memset(slot, 0, sizeof *slot);
}

// The slot must have been cleared or loaded before, because its old font pointer is read and freed
// here.
void font_Load(const char* name, FontSlot* slot, u32 size) {
    if (!slot) return;
    // A slot loaded again lets go of the font it had.
    font_Free(slot);
    GFont* f = GFont_New();
    // The slot was already emptied above, so a failure here leaves it without a font.
    if (!f) return;
    if (void* data = name ? file_LoadFileEx(name) : nullptr) {
        // The size comes from the file manager's shared state, so it is read before another load
        // can replace it.
        f->LoadFromMemory(data, g_FileState.lastSize);
        mem_FreeMem(data);
    }
    slot->font = f;
    // As an example, a size of 98304 (0x18000) gives a scale of 1.5.
    slot->xScale = slot->yScale = f32(size) / 65536.0f;
}

void font_Free(FontSlot* slot) {
    if (!slot) return;
    if (slot->font) {
        slot->font->ReleasePages();
        GFont_Delete(slot->font);
    }
    // Clearing the pointer makes a second font_Free on the same slot do nothing.
    font_ClearSlot(slot);
}

void font_SetTabWidth(FontSlot* slot, i32 width) {
    if (slot && slot->font) slot->font->SetTabWidth(width);
}

void font_SetLayerDepth(f32 depth) { font_LayerDepth = depth; }

f32 font_GetLayerDepth() { return font_LayerDepth; }

void font_SetClip(i32, i32, i32, i32) {}

// ---------------------------------------------------------------------------------------
// Drawing

void font_DrawLeft(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags) {
    drawString(slot, x, y, text, colour, 1.0f, 1.0f, flags, 0);
}

void font_DrawCentred(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags) {
    drawString(slot, x, y, text, colour, 1.0f, 1.0f, flags, GFONT_DRAW_CENTRE);
}

void font_DrawRight(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, u32 flags) {
    drawString(slot, x, y, text, colour, 1.0f, 1.0f, flags, GFONT_DRAW_RIGHT);
}

void font_DrawLeftScaled(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, f32 xFactor, f32 yFactor,
                         u32 flags) {
    drawString(slot, x, y, text, colour, xFactor, yFactor, flags, 0);
}

void font_DrawCentredScaled(const FontSlot* slot, i32 x, i32 y, const char* text, u32 colour, f32 xFactor,
                            f32 yFactor, u32 flags) {
    drawString(slot, x, y, text, colour, xFactor, yFactor, flags, GFONT_DRAW_CENTRE);
}

// ---------------------------------------------------------------------------------------
// Measuring

i32 font_TextWidth(const char* text, const FontSlot* slot) {
    i32 w = 0;
    font_TextExtent(text, slot, &w, nullptr);
    return w;
}

void font_TextExtent(const char* text, const FontSlot* slot, i32* width, i32* height) {
    GFontExtent e{0, 0};
    // Without a font the extent stays zero, and both outputs are still written.
    if (slot && slot->font) slot->font->MeasureText(text, &e);
    if (width) *width = e.width;
    if (height) *height = e.height;
}

i32 font_CharHeight(u32 code, const FontSlot* slot) {
    GFontExtent e{0, 0};
    // Only the low byte of the code counts: 0x141 measures as 0x41, 'A'.
    if (slot && slot->font) slot->font->MeasureChar(u8(code), &e);
    return e.height;
}

// ---------------------------------------------------------------------------------------
// Word wrap

i32 font_WrapText(const FontSlot* slot, char* text, i32 width, i32 indent) {
    if (!slot || !slot->font || !text) return 0;
    GFont* f = slot->font;
    i32 lines = 1;
    // Line after line rather than by recursion: a long text must not run the stack out.
    for (;;) {
        GFontExtent whole{0, 0};
        f->MeasureText(text, &whole);
        if (whole.width < width + indent) return lines;
        char* brk = nullptr;
        i64 x = indent;
        char* p = text;
        for (; *p; p++) {
            // Noted before the width is added, so a space that itself overflows the line can still
            // be the break.
            if (isSpace(u8(*p))) brk = p;
            // One extra pixel is counted per character. With an indent of 4, a width of 30 and
            // letters 9 wide, x runs 14, 24, 34 and the third letter overflows.
            x += charWidth(f, u8(*p)) + 1;
            if (x > width) break;
        }
        if (!*p || !brk) return lines;  // the rest fits, or one word too long to break
        *brk = 0;
        text = brk + 1;
        GFontExtent two{0, 0};
        f->MeasureText("  ", &two);
        indent = two.width;
        lines++;
    }
}

i32 font_DrawWrapped(const char* text, const FontSlot* slot, i32 x0, i32 y0, i32 x1, i32 bottom, i32 alignment,
                     u32 colour, i32 firstLine) {
    // A left or top of exactly 0 draws nothing and gives the same 0 as text that has run out.
    if (!slot || !slot->font || !text || x0 == 0 || y0 == 0) return 0;
    GFont* f = slot->font;
    GFontExtent letter{0, 0};
    f->MeasureChar('I', &letter);
    // The height of 'I' is the step for every line, whatever characters the line holds.
    const i64 lineHeight = letter.height;
    const i64 boxWidth = i64(x1) - x0;
    i64 y = y0;
    i32 index = 0;
    std::string line;
    const char* start = text;
    for (;;) {
        // Each pass finds one line: lineEnd is one past its last character, next is where the
        // following line starts, and dropped tells that a separator between them was skipped.
        const char* p = start;
        const char* lastBreak = nullptr;
        const char* lineEnd = nullptr;
        const char* next = nullptr;
        bool dropped = false;
        i64 w = 0;
        for (;; p++) {
            const u8 c = u8(*p);
            if (!c) {
                lineEnd = next = p;
                break;
            }
            // Whitespace at the very start of the text is no break, which avoids an empty first
            // line. A '\r' is left out because it ends the line by itself below.
            if (isSpace(c) && c != '\r' && p != text) lastBreak = p;
            w += charWidth(f, c);
            // In a box 25 wide, with letters of 10 and a space of 4, "ab cd" reaches 34 at 'c', so
            // the line goes back to the space: "ab" is drawn and "cd" follows.
            if (w > boxWidth) {
                if (lastBreak) {
                    lineEnd = lastBreak;
                    next = lastBreak + 1;
                    dropped = true;
                } else if (p == start) {
                    // Taking at least one character guarantees progress; without it the outer loop
                    // would never end in a narrow box.
                    lineEnd = next = p + 1;  // wider than the box on its own: it stays
                } else {
                    // A word longer than the line is split, and the character that overflowed
                    // opens the next line.
                    lineEnd = next = p;
                }
                break;
            }
            if (c == '\r') {
                lineEnd = p;
                next = p + 1;
                dropped = true;
                break;
            }
        }
        // Makes "\r\n" a single line end. The check cannot run past the text, since next is at
        // most its terminator.
        if (dropped && *next == '\n') next++;

        // Skipped lines are still wrapped and counted but do not move y, so line firstLine lands
        // at y0.
        if (index >= firstLine) {
            // The line is drawn from a copy: the caller's text may be a constant.
            line.assign(start, lineEnd);
            const i32 ly = i32(y);
            if (alignment == FONT_WRAP_CENTRED)
                font_DrawCentred(slot, x0, ly, line.c_str(), colour, FONT_SHADOW);
            else if (alignment == FONT_WRAP_RIGHT)
                font_DrawRight(slot, x0, ly, line.c_str(), colour, FONT_SHADOW);
            else
                font_DrawLeft(slot, x0, ly, line.c_str(), colour, FONT_SHADOW);
            y += lineHeight;
        }
        index++;
        if (!*next) return 0;
        // The count includes skipped lines, so it can be passed back as firstLine to continue.
        // With y0 100, line height 20 and bottom 150, lines go at 100 and 120, then 140 + 20
        // exceeds 150 and the result is 2.
        if (y + lineHeight > bottom) return index;
        start = next;
    }
}
