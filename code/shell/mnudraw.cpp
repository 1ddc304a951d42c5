// The menu library's drawing pass and its text operations.
#include "shell/mnudraw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/key.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/gfont.h"
#include "ghw/gimage.h"

namespace {

constexpr u32 kStandard = 0x300600;
// Stands in for a box width or height of 0, which means no limit, so the wrapping code needs no
// special case.
constexpr i32 kUnbounded = 65536;
// The longest line the wrapped text draws at once; a longer run is broken there.
constexpr u32 kLineMax = 1023;
constexpr u32 kScreenSpace = 0x300000;  // no depth write, no depth test

// Each callback is followed by this test against the epoch taken at the start of the pass. A
// callback may load, destroy or change screens, and after that the node, window and button
// pointers held by the drawing code may be stale, so the pass must stop without touching them.
bool broken(u32 epoch) { return mnu_State.epoch != epoch; }

// A nonzero capability word puts the whole pass in half-colour mode: images are drawn with a
// mid-grey colour and text colours are halved.
bool halfColour() { return mnu_State.caps.words[GHWCAPS_TEXOP_DISABLE] != 0; }

u32 imageColour() { return halfColour() ? 0xFF7F7F7Fu : 0xFFFFFFFFu; }

// An empty field and the word NULL both mean that no name was given, so callers neither search for
// it nor log a miss.
bool isNullName(const char* name) { return !name[0] || util_EqualNoCase(name, "NULL"); }

// The first colour of the state's pair: 0 normal, 1 and 2 highlight, 3 disabled.
u32 stateColour(const MnuFont* font, u32 state) {
    // The six colours are three pairs, and the first of each pair is used: state 0 gives index 0,
    // states 1 and 2 give index 2, and 3 or more gives index 4.
    const u32 pair = state == MNU_STATE_NORMAL ? 0 : state <= MNU_STATE_PRESSED ? 1 : 2;
    return font->colors[pair * 2];
}

// Gives null for a missing record as well as for a record without a loaded font, so callers need
// one test for both.
GFont* gfontOf(const MnuFont* font) { return font ? font->font : nullptr; }

i32 charAdvance(GFont* g, u8 c, f32 scale) {
    GFontExtent e{0, 0};
    GFont_MeasureChar(g, c, &e);
    return mnu_Truncate(static_cast<f64>(e.width) * scale);
}

bool whiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One step of the walk over a wrapped text. It points into the caller's text and owns nothing, so
// the text must stay unchanged while the line is in use.
struct WrapLine {
    const char* start;
    u32 length;
    const char* next;  // where the following line starts
    bool last;         // the text ends with this line
};

// The line that starts at p within the box width. A line always takes at least one
// character, so a character wider than the box cannot stop the walk.
WrapLine wrapLine(const char* p, GFont* g, f32 scale, i64 boxWidth) {
    // Ten-unit characters in a box of 50 show both breaks. "hello world" passes the width at the
    // space, giving "hello" and then "world"; "abcdefg" has no space, so it gives "abcde" and then
    // "fg".
    i64 width = 0;
    const char* space = nullptr;
    const char* q = p;
    while (*q && *q != '\n') {
        width += charAdvance(g, static_cast<u8>(*q), scale);
        // Noted before the width test, so a space that itself overflows the box becomes the break
        // and is dropped instead of starting the next line.
        if (whiteSpace(*q)) space = q;
        if (width > boxWidth && q > p) {
            // Goes back to the last white space and skips that one character. Further spaces after
            // it stay at the head of the next line.
            if (space) return {p, static_cast<u32>(space - p), space + 1, false};
            return {p, static_cast<u32>(q - p), q, false};
        }
        // White space as the first character and already wider than the box: it is consumed as an
        // empty line, which keeps the walk moving. The line is the last when nothing follows.
        if (width > boxWidth && space == q) return {p, 0, q + 1, !q[1]};
        // Caps the length at kLineMax, so the copy and its terminator fit the callers' buffers of
        // kLineMax + 1 bytes.
        if (static_cast<u32>(q - p) + 1 >= kLineMax) {
            ++q;
            return {p, static_cast<u32>(q - p), q, !*q};
        }
        ++q;
    }
    // The newline is consumed but not counted in the length. A text that ends in a newline
    // therefore yields one more, empty line.
    if (*q == '\n') return {p, static_cast<u32>(q - p), q + 1, false};
    return {p, static_cast<u32>(q - p), q, true};
}

// The buffer must hold length + 1 bytes. The copy is needed because the measuring and drawing
// calls take terminated strings, while a wrapped line ends in the middle of the text.
void copyLine(const WrapLine& l, char* buffer) {
    memcpy(buffer, l.start, l.length);
    buffer[l.length] = 0;
}

void drawLine(i32 x0, i32 y0, i32 x1, i32 y1) { Ghw.Line(x0, y0, x1, y1); }

// ---- Buttons ---------------------------------------------------------------------------------

void resolveImage(MnuButton* b) {
    // The missing bit makes a failed lookup happen, and be logged, once instead of on each pass.
    if (b->image || (b->missing & MNU_MISSING_IMAGE) || isNullName(b->imageName)) return;
    b->image = mnu_FindImage(b->imageName);
    if (!b->image) b->missing |= MNU_MISSING_IMAGE;
}

void resolveFont(MnuButton* b) {
    if (b->font || (b->missing & MNU_MISSING_FONT) || !b->fontName[0]) return;
    b->font = mnu_FindFont(b->fontName);
    if (!b->font) b->missing |= MNU_MISSING_FONT;
}

// The label's string: a grouped button's once, an ungrouped one's element anew.
void resolveLabel(MnuButton* b) {
    if (!b->labelName[0] || (b->flags & MNU_BTN_TEXT_ENTRY)) return;
    // A grouped button keeps the string it found. An ungrouped one is looked up again each time
    // because its callback may have changed stateIndex, which selects the element; that lookup is
    // quiet, and its miss is logged once through MNU_MISSING_LABEL.
    if (b->group) {
        if (b->string || (b->missing & MNU_MISSING_STRING)) return;
        b->string = mnu_FindString(b->labelName);
        if (!b->string) b->missing |= MNU_MISSING_STRING;
        return;
    }
    b->string = mnu_QuietFindElementString(b->labelName, b->stateIndex);
    if (!b->string && !(b->missing & MNU_MISSING_LABEL) && !isNullName(b->labelName)) {
        mnu_Log("ERROR - [STRING] primative (%s) was not found.", b->labelName);
        b->missing |= MNU_MISSING_LABEL;
    }
}

i32 paramInt(const char* text) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Clamps to 0 through MNU_COORD_LIMIT: "256" gives 256, "64x" gives 64, and an empty,
    // non-numeric or negative text gives 0.
    return v < 0 ? 0 : v > MNU_COORD_LIMIT ? MNU_COORD_LIMIT : static_cast<i32>(v);
}

// A BROWSER button's view: an IMAGE record of its own, sized by its parameters, with an
// empty GImage that its owner fills.
MnuImage* browserImage(MnuButton* b) {
    // The record joins mnu_Images under the button's name, so the list owns it and destroys it
    // with the other images; the button merely points at it.
    MnuImage* im = static_cast<MnuImage*>(mem_GetMemEx(sizeof(MnuImage), 8, 0, "_MNU_IMAGE"));
    if (!im) {
        mnu_Log("ERROR - [IMAGE] primative could not be allocated.");
        return nullptr;
    }
    memset(im, 0, sizeof *im);
    memcpy(im->name, b->name, sizeof im->name);
    im->width = static_cast<u32>(paramInt(b->param1));
    im->height = static_cast<u32>(paramInt(b->param2));
    im->flags = kStandard;
    im->frames = 1;
    im->image = GImage_New();
    im->serial = im->image ? im->image->header.serial : 0;
    if (!mnu_ListAdd(&mnu_Images, im->name, im, MNU_IMAGE, mnu_DestroyImageRecord)) {
        // The list did not take the record, so both parts are released here: the destroy function
        // frees the GImage, then the record's own memory goes.
        mnu_DestroyImageRecord(im);
        mem_FreeMem(im);
        mnu_Log("ERROR - [IMAGE] primative could not be allocated.");
        return nullptr;
    }
    return im;
}

u32 labelAlignment(const MnuButton* b) {
    if (b->flags & MNU_BTN_LEFT) return MNU_ALIGN_LEFT;
    if (b->flags & MNU_BTN_RIGHT) return MNU_ALIGN_RIGHT;
    return MNU_ALIGN_CENTER;
}

// Falls back to the button's own buffer, which holds the copied field text of a text-entry button.
// The result is never null, since a string record is used when there is one and the buffer is part
// of the button.
const char* labelText(MnuButton* b) { return b->string ? b->string->text : b->label; }

// One button of the window; false when a callback broke the pass.
bool drawButton(MnuWindow* w, MnuButton* b, u32 epoch) {
    const i32 px = b->x + w->x, py = b->y + w->y;
    resolveImage(b);
    // The state doubles as the frame number: normal, hover, pressed and disabled are frames 0 to
    // 3. An image with fewer frames shows frame 0 for the states it lacks.
    if (b->image) mnu_DrawImageFrame(b->image, px, py, static_cast<i32>(b->state));
    if (b->activate) {
        b->activate(b, 0);
        if (broken(epoch)) return false;
    }
    resolveFont(b);
    if (b->labelName[0]) {
        if (b->flags & MNU_BTN_TEXT_ENTRY) {
            // The field is searched for on each pass, straight in the list so that a miss is not
            // logged. A missing field shows an empty label.
            MnuListNode* n = mnu_ListFind(&mnu_Texts, b->labelName);
            const MnuText* t = n ? static_cast<const MnuText*>(n->record) : nullptr;
            const char* src = t && t->text ? t->text : "";
            // For a registered field, length is the size of the buffer, so the scan is bounded by
            // it. Other texts are ordinary terminated strings. The copy is then cut to 255
            // characters to fit the label.
            const size_t len = t && t->text && t->entryRegistered ? strnlen(src, t->length) : strlen(src);
            const size_t keep = len < MNU_LABEL_SIZE - 1 ? len : MNU_LABEL_SIZE - 1;
            memcpy(b->label, src, keep);
            b->label[keep] = 0;
        } else {
            if (!b->group && b->activate) {
                b->activate(b, 0);
                if (broken(epoch)) return false;
            }
            resolveLabel(b);
        }
    }
    const char* text = labelText(b);
    if (text[0] && gfontOf(b->font)) {
        const MnuExtent m = mnu_MeasureText(text, b->font, b->labelScale);
        const u32 align = labelAlignment(b);
        i32 tx = px, ty = py;
        if (!b->image) {
            mnu_DrawTextLine(text, b->font, &tx, ty, b->state, align, b->labelScale);
        } else {
            const MnuImage* im = b->image;
            // Centres the label on one frame of the strip, not on the whole image. With a height
            // of 96, 4 frames and text 16 high, the offset is 48 / 4 - 8 = 4 units below the
            // button's top.
            ty = mnu_Truncate(static_cast<f64>(py) + static_cast<f64>((im->height / 2) / im->frames) - m.height / 2);
            if (align == MNU_ALIGN_LEFT) {
                // The alignment flips beside an image: a LEFT label stands left of it, so the text
                // is right-aligned to end 5 units before the edge. A RIGHT label starts 5 units
                // after the far edge.
                tx = px - 5;
                mnu_DrawTextLine(text, b->font, &tx, ty, b->state, MNU_ALIGN_RIGHT, b->labelScale);
            } else if (align == MNU_ALIGN_CENTER) {
                tx = mnu_Truncate(static_cast<f64>(px) + im->width / 2);
                mnu_DrawTextLine(text, b->font, &tx, ty, b->state, MNU_ALIGN_CENTER, b->labelScale);
            } else {
                tx = mnu_Truncate(static_cast<f64>(px) + im->width + 5);
                mnu_DrawTextLine(text, b->font, &tx, ty, b->state, MNU_ALIGN_LEFT, b->labelScale);
            }
        }
        if (b->hotKey && b->underlineWidth) {
            // The underline keeps the font's colour in half-colour mode.
            Ghw.SetColor(stateColour(b->font, b->state) | 0xFF000000u);
            // Relies on tx having been moved to the text's real left edge by mnu_DrawTextLine;
            // underlineX is measured from there.
            const i64 x0 = i64(tx) + b->underlineX, yl = i64(ty) + m.height;
            drawLine(mnu_ScreenX(x0), mnu_ScreenY(yl), mnu_ScreenX(x0 + b->underlineWidth), mnu_ScreenY(yl));
        }
    }
    // Layout comes after drawing, so a button not yet laid out may show its hot-key underline from
    // the next pass on.
    if (!b->laidOut) mnu_LayoutButton(b);
    return true;
}

// Finds the font and string on first use, then draws wrapped text as a box or other text as one
// line, with a blinking underscore after the active entry field.
void drawText(MnuWindow* w, MnuText* t) {
    MnuLibState& s = mnu_State;
    const i32 x = t->x + w->x, y = t->y + w->y;
    if (!t->font && !(t->missing & MNU_MISSING_FONT)) {
        t->font = mnu_FindFont(t->fontName);
        if (!t->font) t->missing |= MNU_MISSING_FONT;
    }
    if (!t->string && !(t->missing & MNU_MISSING_STRING)) {
        t->string = mnu_FindString(t->stringName);
        if (!t->string) t->missing |= MNU_MISSING_STRING;
        else if (!t->entryRegistered) {
            t->text = t->string->text;
            t->length = static_cast<u32>(strlen(t->text));
        }
    }
    const char* text = t->entryRegistered ? t->text : t->string ? t->string->text : nullptr;
    if (!text || !gfontOf(t->font)) return;
    if (t->alignment >= MNU_ALIGN_MULTI_LEFT) {
        mnu_DrawTextBox(text, t->font, x, y, t->width, t->height, t->colorState, t->alignment, t->scale, t->skipLines);
        return;
    }
    i32 tx = x;
    mnu_DrawTextLine(text, t->font, &tx, y, t->colorState, t->alignment, t->scale);
    // One counter serves all single-line texts, and each one drawn lowers it. The underscore shows
    // while it is above 0. With a period of 30 it shows for counts 29 to 1, stays hidden from 0 to
    // -31, then starts again at 30.
    --s.blink;
    if (t == s.entry && s.blink > 0) {
        const MnuExtent m = mnu_MeasureText(text, t->font, t->scale);
        // tx is the aligned left edge left by mnu_DrawTextLine, so the underscore follows the last
        // character whatever the alignment.
        i32 cx = mnu_Truncate(static_cast<f64>(tx) + m.width);
        mnu_DrawTextLine("_", t->font, &cx, y, t->colorState, MNU_ALIGN_LEFT, t->scale);
    }
    if (s.blink < -s.blinkPeriod) s.blink = s.blinkPeriod;
}

void drawScrollBar(MnuWindow* w, const MnuScrollBar* bar) {
    MnuLibState& s = mnu_State;
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), kScreenSpace);
    const i32 l = mnu_ScreenX(i64(w->x) + bar->trough[0]), r = mnu_ScreenX(i64(w->x) + bar->trough[2]);
    const i32 t = mnu_ScreenY(i64(w->y) + bar->trough[1]) - 1, b = mnu_ScreenY(i64(w->y) + bar->trough[3]) - 1;
    Ghw.SetColor(bar->frameColor);
    drawLine(l, t, r, t);
    drawLine(r, t, r, b);
    drawLine(r, b, l, b);
    drawLine(l, b, l, t);
    // The thumb is relative to the window, as the trough is. The sums are made in 64 bits and
    // narrowed by the screen conversion.
    const i64 tx = i64(w->x) + bar->thumb[0], ty = i64(w->y) + bar->thumb[1];
    i32 x0 = mnu_ScreenX(tx), x1 = mnu_ScreenX(tx + bar->thumb[2]);
    const i32 y0 = mnu_ScreenY(ty), y1 = mnu_ScreenY(ty + bar->thumb[3]);
    // Columns off the screen draw nothing.
    if (x0 < 0) x0 = 0;
    if (x1 > s.width) x1 = s.width;
    Ghw.SetColor(bar->thumbColor);
    // The thumb is filled with one vertical line per screen column, x1 excluded. The clamps above
    // also bound this loop when the bar lies far outside the screen.
    for (i32 x = x0; x < x1; ++x) drawLine(x, y0, x, y1);
}

// False when a callback broke the pass.
bool drawWindow(MnuWindow* w, u32 epoch) {
    if (w->image) mnu_DrawImage(w->image, w->x, w->y);
    // Separate walks over the same children fix the order of drawing by kind: background, sprites,
    // buttons, texts, then scroll bars, each over the ones before. Within a kind the list order
    // decides.
    for (MnuListNode* n = w->children.first; n; n = n->next)
        if (n->type == MNU_SPRITE) mnu_DrawSprite(static_cast<MnuSprite*>(n->record), w->x, w->y);
    for (MnuListNode* n = w->children.first; n; n = n->next)
        if (n->type == MNU_BUTTON && !drawButton(w, static_cast<MnuButton*>(n->record), epoch)) return false;
    for (MnuListNode* n = w->children.first; n; n = n->next)
        if (n->type == MNU_TEXT) drawText(w, static_cast<MnuText*>(n->record));
    for (MnuListNode* n = w->children.first; n; n = n->next) {
        if (n->type != MNU_SCROLLBAR) continue;
        const MnuScrollBar* bar = static_cast<const MnuScrollBar*>(n->record);
        if (!bar->hidden) drawScrollBar(w, bar);
    }
    return true;
}

}  // namespace

// Rounds toward zero, so 2.9 gives 2 and -2.9 gives -2. Converting a NaN or a value outside the
// integer's range is undefined in C++, so NaN becomes 0 and large values are held at plus or minus
// 2^30.
i32 mnu_Truncate(f64 v) {
    if (std::isnan(v)) return 0;
    constexpr f64 limit = 1073741824.0;
    if (v >= limit) return 1 << 30;
    if (v <= -limit) return -(1 << 30);
    return static_cast<i32>(v);
}

// Takes 64 bits so callers can add window, item and size without overflow before scaling. With a
// factor of 2, menu position 100 becomes pixel 200.
i32 mnu_ScreenX(i64 x) { return mnu_Truncate(static_cast<f64>(x) * mnu_State.toScreenX); }
i32 mnu_ScreenY(i64 y) { return mnu_Truncate(static_cast<f64>(y) * mnu_State.toScreenY); }

void mnu_SetClip(i32, i32, i32, i32) {}

void mnu_ResetClip() { mnu_SetClip(0, 0, mnu_State.width - 1, mnu_State.height - 1); }

// ---- Images and sprites ----------------------------------------------------------------------

void mnu_DrawImage(MnuImage* image, i32 x, i32 y) {
    if (!image) return;
    mnu_LoadImagePixels(image);
    GImage* g = mnu_ImageOf(image);
    if (!g) return;
    // Both corners are converted from menu units, instead of scaling the size, so images that
    // touch in menu units share the same pixel edge. The height is that of one frame: 128 with 4
    // frames gives 32.
    const i32 rect[4] = {mnu_ScreenX(x), mnu_ScreenY(y), mnu_ScreenX(i64(x) + image->width),
                         mnu_ScreenY(i64(y) + image->height / image->frames)};
    GImage_Draw(g, rect, imageColour());
}

void mnu_DrawImageFrame(MnuImage* image, i32 x, i32 y, i32 frame) {
    if (!image) return;
    mnu_LoadImagePixels(image);
    GImage* g = mnu_ImageOf(image);
    if (!g) return;
    // A frame outside the image falls back to the first, which lets callers pass a button state or
    // a sprite counter without knowing the frame count.
    if (frame < 0 || static_cast<u32>(frame) >= image->frames) frame = 0;
    const i32 rect[4] = {mnu_ScreenX(x), mnu_ScreenY(y), mnu_ScreenX(i64(x) + image->width),
                         mnu_ScreenY(i64(y) + image->height / image->frames)};
    GImage_DrawFrame(g, rect, imageColour(), frame);
}

void mnu_DrawSprite(MnuSprite* sprite, i32 xOffset, i32 yOffset) {
    if (!sprite) return;
    // The lookup is silent and is repeated on each call until the image exists; there is no
    // missing mark for sprites.
    if (!sprite->image) sprite->image = mnu_QuietFindImage(sprite->imageName);
    if (!sprite->image) return;
    mnu_DrawImageFrame(sprite->image, mnu_Truncate(static_cast<f64>(sprite->x) + xOffset),
                       mnu_Truncate(static_cast<f64>(sprite->y) + yOffset), sprite->frame);
}

void mnu_AnimateSprite(MnuSprite* sprite) {
    if (!sprite) return;
    // With a delay of 3 the frame moves on each third call; a delay of 1 or less moves it on each
    // call.
    if (++sprite->counter < sprite->delay) return;
    sprite->counter = 0;
    if (!sprite->image) sprite->image = mnu_QuietFindImage(sprite->imageName);
    const u32 frames = sprite->image ? sprite->image->frames : 1;
    // Wraps after the last frame: 4 frames run 0, 1, 2, 3, 0. Without an image the count is 1, so
    // the frame stays 0.
    if (sprite->frame < 0 || static_cast<u32>(sprite->frame) + 1 >= frames) sprite->frame = 0;
    else ++sprite->frame;
}

void mnu_UpdateCursor() {
    MnuLibState& s = mnu_State;
    MnuCursor* c = s.cursor;
    if (!c) return;
    if (!c->sprite.name[0] && !c->missing) {
        MnuSprite* sp = mnu_FindSprite(c->spriteName);
        // A copy, so that moving and animating the pointer leaves the named sprite alone. The
        // copied name also marks the copy as made.
        if (sp) c->sprite = *sp;
        else c->missing = 1;
    }
    c->x = mnu_Truncate(static_cast<f64>(MouseState.x) * s.toMenuX);
    c->y = mnu_Truncate(static_cast<f64>(MouseState.y) * s.toMenuY);
    if (c->sprite.name[0]) mnu_AnimateSprite(&c->sprite);
}

// ---- Button layout -----------------------------------------------------------------------------

void mnu_LayoutButton(MnuButton* b) {
    // The work is done once, until laidOut is cleared. Code that changes the label, font, image or
    // position must clear it for the hit box and hot key to follow.
    if (!b || b->laidOut) return;
    if (b->flags & MNU_BTN_BROWSER) {
        if (!b->image) b->image = browserImage(b);
    } else if (!b->image && !isNullName(b->imageName) && !(b->missing & MNU_MISSING_IMAGE)) {
        b->image = mnu_FindImage(b->imageName);
        if (b->image) mnu_UseImage(b->image);
        else b->missing |= MNU_MISSING_IMAGE;
    }
    resolveFont(b);
    resolveLabel(b);
    // The hit box is one image frame when there is an image, else the label with a margin of 5.
    // With neither, hit keeps its earlier values.
    if (b->image) {
        mnu_LoadImagePixels(b->image);
        b->hit[0] = b->x;
        b->hit[1] = b->y;
        b->hit[2] = mnu_Truncate(static_cast<f64>(b->x) + b->image->width);
        b->hit[3] = mnu_Truncate(static_cast<f64>(b->y) + b->image->height / b->image->frames);
    } else if (gfontOf(b->font) && b->string) {
        const MnuExtent m = mnu_MeasureText(b->string->text, b->font, b->labelScale);
        const u32 align = labelAlignment(b);
        // Must agree with the alignment used by mnu_DrawTextLine, or clicks would miss the visible
        // text. A centred label 100 wide at x 400 starts at 350, so its hit box runs from 345 to
        // 455.
        const i64 x = align == MNU_ALIGN_CENTER ? i64(b->x) - m.width / 2
                      : align == MNU_ALIGN_RIGHT ? i64(b->x) - m.width
                                                 : b->x;
        b->hit[0] = mnu_Truncate(static_cast<f64>(x - 5));
        b->hit[1] = mnu_Truncate(static_cast<f64>(b->y) - 5);
        b->hit[2] = mnu_Truncate(static_cast<f64>(x + m.width + 5));
        b->hit[3] = mnu_Truncate(static_cast<f64>(b->y) + m.height + 5);
    }
    const MnuString* s = b->string;
    // The offset must lie inside the text; an offset of -1 or one past the end leaves the hot key
    // as it was.
    if (s && s->hotOffset >= 0 && static_cast<size_t>(s->hotOffset) < strlen(s->text)) {
        const u32 k = static_cast<u32>(s->hotOffset);
        const u8 c = static_cast<u8>(s->text[k]);
        // Folds ASCII small letters to capitals, so 'p' (112) is stored as 'P' (80). Other bytes
        // are kept.
        b->hotKey = c >= 'a' && c <= 'z' ? c - 32u : c;
        if (gfontOf(b->font)) {
            char head[MNU_LABEL_SIZE];
            const u32 n = k < MNU_LABEL_SIZE - 1 ? k : MNU_LABEL_SIZE - 1;
            memcpy(head, s->text, n);
            head[n] = 0;
            const char one[2] = {static_cast<char>(c), 0};
            // The text before the hot key gives the underline's start and the key's own character
            // its width. For "Options" with offset 2 these are the widths of "Op" and "t".
            b->underlineX = mnu_MeasureText(head, b->font, b->labelScale).width;
            b->underlineWidth = mnu_MeasureText(one, b->font, b->labelScale).width;
        }
    }
    b->laidOut = 1;
}

// ---- Text -------------------------------------------------------------------------------------

MnuExtent mnu_MeasureText(const char* text, MnuFont* font, f32 scale) {
    GFont* g = gfontOf(font);
    GFontExtent e{0, 0};
    // A missing font, a null text or a failed measurement gives a size of zero, so callers can do
    // their arithmetic without a check.
    if (!g || !text || GFont_MeasureText(g, text, &e) != GHW_OK) return MnuExtent{0, 0};
    return MnuExtent{mnu_Truncate(static_cast<f64>(e.width) * scale), mnu_Truncate(static_cast<f64>(e.height) * scale)};
}

MnuExtent mnu_MeasureTextByName(const char* text, const char* fontName, f32 scale) {
    return mnu_MeasureText(text, mnu_FindFont(fontName), scale);
}

u32 mnu_TextColour(const MnuFont* font, u32 state) {
    u32 c = font ? stateColour(font, state) : 0xFFFFFF;
    // Halves each channel in one shift; the mask removes the bit that slides in from the channel
    // above. 0xFF8040 becomes 0x7F4020. The top byte is set afterwards, so halving cannot reduce
    // it.
    if (halfColour()) c = (c >> 1) & 0x7F7F7F;
    return c | 0xFF000000u;
}

void mnu_DrawString(const char* text, MnuFont* font, i32 x, i32 y, u32 colour, f32 scale) {
    GFont* g = gfontOf(font);
    if (!g || !text) return;
    const MnuLibState& s = mnu_State;
    // The position is converted to pixels and the glyphs are scaled by the same screen ratio, so
    // text covers the menu width that was measured. On a screen 1600 wide, text measured as 20
    // units covers 40 pixels.
    GFont_DrawTextScaled(g, static_cast<f32>(mnu_ScreenX(x)), static_cast<f32>(mnu_ScreenY(y)), colour, text,
                         scale * static_cast<f32>(s.width) / 800.0f, scale * static_cast<f32>(s.height) / 600.0f, 0);
}

void mnu_DrawTextLine(const char* text, MnuFont* font, i32* x, i32 y, u32 state, u32 alignment, f32 scale) {
    if (!text || !x) return;
    const MnuExtent m = mnu_MeasureText(text, font, scale);
    // Writes the aligned left edge back to the caller, which uses it to place an underline or the
    // entry underscore. At x 400, text 101 wide and centred starts at 350. Other codes, the
    // wrapped ones included, leave x as it is.
    if (alignment == MNU_ALIGN_CENTER) *x = mnu_Truncate(static_cast<f64>(*x) - m.width / 2);
    else if (alignment == MNU_ALIGN_RIGHT) *x = mnu_Truncate(static_cast<f64>(*x) - m.width);
    mnu_DrawString(text, font, *x, y, mnu_TextColour(font, state), scale);
}

void mnu_DrawTextBox(const char* text, MnuFont* font, i32 x, i32 y, i32 width, i32 height, u32 state, u32 alignment,
                     f32 scale, u32 skipLines) {
    GFont* g = gfontOf(font);
    if (!g || !text) return;
    const i64 boxWidth = width ? width : kUnbounded;
    const i64 bottom = i64(y) + height;
    const u32 colour = mnu_TextColour(font, state);
    char line[kLineMax + 1];
    i64 top = y;
    u32 count = 0;
    for (const char* p = text;;) {
        const WrapLine l = wrapLine(p, g, scale, boxWidth);
        // Skipped lines are still wrapped, since the start of each line depends on the one before.
        // With skipLines at 3, the fourth line is drawn at y.
        if (++count > skipLines) {
            copyLine(l, line);
            const MnuExtent m = mnu_MeasureText(line, font, scale);
            const i64 lx = alignment == MNU_ALIGN_MULTI_CENTER  ? i64(x) - m.width / 2
                           : alignment == MNU_ALIGN_MULTI_RIGHT ? i64(x) - m.width
                                                                : x;
            mnu_DrawString(line, font, mnu_Truncate(static_cast<f64>(lx)), mnu_Truncate(static_cast<f64>(top)), colour,
                           scale);
            if (l.last) return;
            top += m.height;
            // The height of the line just drawn is taken as that of the next one, to decide
            // whether it still fits. A height of 0 sets no limit.
            if (height && top + m.height > bottom) return;
        } else if (l.last) {
            return;
        }
        p = l.next;
    }
}

// Walks the text with the same wrapping as mnu_DrawTextBox, so line numbers agree with its
// skipLines. An empty text counts as one line; a null text or missing font gives 0 for both.
// Either output pointer may be null.
void mnu_WrapLines(const char* text, MnuFont* font, i32 width, i32 height, f32 scale, u32* total, u32* fitting) {
    u32 all = 0, fit = 0;
    GFont* g = gfontOf(font);
    if (g && text) {
        const i64 boxWidth = width ? width : kUnbounded, boxHeight = height ? height : kUnbounded;
        char line[kLineMax + 1];
        // The lines that fit are the lines the wrapped draw shows: those whose bottom is
        // within the height.
        i64 sum = 0;
        bool full = false;
        for (const char* p = text;;) {
            const WrapLine l = wrapLine(p, g, scale, boxWidth);
            ++all;
            copyLine(l, line);
            sum += mnu_MeasureText(line, font, scale).height;
            if (!full && sum <= boxHeight) fit = all;
            else full = true;
            if (l.last) break;
            p = l.next;
        }
    }
    if (total) *total = all;
    if (fitting) *fitting = fit;
}

void mnu_DrawStringByName(const char* stringName, const char* fontName, i32 x, i32 y, u32 state, u32 alignment,
                          f32 scale) {
    MnuString* s = mnu_FindString(stringName);
    MnuFont* f = mnu_FindFont(fontName);
    // Both lookups run before this test, so when both names are wrong both misses are logged.
    if (!s || !f) return;
    i32 tx = x;
    mnu_DrawTextLine(s->text, f, &tx, y, state, alignment, scale);
}

// ---- The pass ------------------------------------------------------------------------------------

void mnu_Draw() {
    MnuLibState& s = mnu_State;
    ++s.drawPasses;
    // Taken before any callback can run, so a change made by one of them shows up as a different
    // number.
    const u32 epoch = s.epoch;
    // Lower layers are drawn first and so lie beneath. Windows that share a layer follow list
    // order, and an open window with a layer outside 0 to 10 is not drawn.
    for (i32 layer = 0; layer < MNU_LAYERS; ++layer) {
        for (MnuListNode* n = mnu_Windows.first; n; n = n->next) {
            MnuWindow* w = static_cast<MnuWindow*>(n->record);
            // Leaves the whole pass, cursor included: after a change of epoch neither this list
            // nor the cursor pointer may be followed.
            if (w->open && w->layer == layer && !drawWindow(w, epoch)) return;
        }
    }
    MnuCursor* c = s.cursor;
    // Drawn last so that it lies over the windows, at the position mnu_UpdateCursor stored. A
    // cursor whose private copy has not been made is not drawn.
    if (c && c->sprite.name[0]) {
        c->sprite.x = c->x;
        c->sprite.y = c->y;
        mnu_DrawSprite(&c->sprite, 0, 0);
    }
}
