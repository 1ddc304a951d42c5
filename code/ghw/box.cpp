// Framed boxes: styles built from three Targa images and drawn as four-vertex strips.
#include "ghw/box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/img.h"
#include "core/mem.h"
#include "core/util.h"

// Keeps a fixed table of box styles, turns image files into the textures, materials and pieces of
// a style, and draws a style as a scaled panel. A slot comes from box_Add, is filled by box_Build
// and is then read by box_Draw, which draws nothing until the frame material exists. Building and
// teardown share releaseStyle, so a style can be rebuilt in place. The table owns the handles;
// box_FreeAll releases them and makes the slots free for reuse, so style pointers must not be kept
// across it.
BoxTable box_Table;

namespace {

constexpr u32 kFrameTextureFlags = 0x140000;    // one mip level, 16-bit format
constexpr u32 kPatternTextureFlags = 0x40000;   // one mip level
constexpr u32 kCentreTextureFlags = 0x100000;   // 16-bit format, not clamped: it repeats
constexpr u32 kEmblemTextureFlags = 0x40000;
constexpr u32 kFrameStage0Flags = 0x651;
constexpr u32 kFrameStage1Flags = 2;
constexpr u32 kCentreMaterialFlags = 0x651;
constexpr u32 kEmblemMaterialFlags = 0x622;
constexpr u32 kScreenSpaceFlags = 0x300000;  // no depth writes, no depth test
constexpr u32 kGrey = 0xFF7F7F7Fu;
constexpr u32 kEmblemColour = 0xFF282828u;
// Left, top, right, bottom. box_Build copies them into each style and box_Draw multiplies them by
// its scale.
constexpr i32 kMargins[4] = {16, 24, 16, 24};

// Cell (column, row) of the 4 x 4 grid for each piece.
constexpr u8 kCells[BOX_PIECES][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2},
                                      {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {1, 1}};

GhwVertex boxVertex(f32 x, f32 y, u32 colour, f32 tu0, f32 tv0, f32 tu1, f32 tv1) {
    GhwVertex v;
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.rhw = 1.0f;
    v.diffuse = colour;
    v.specular = 0xFF000000u;
    v.tu0 = tu0;
    v.tv0 = tv0;
    v.tu1 = tu1;
    v.tv1 = tv1;
    return v;
}

// Releases every material, then every texture, of a style; the handles become 0.
void releaseStyle(BoxStyle* s) {
    // Materials go first because they were created over the textures. The loop runs over the
    // addresses of the fields so that it can clear them; null handles are skipped, so a half-built
    // style or a second call is fine.
    for (GMaterial** m : {&s->frameMaterial, &s->centreMaterial, &s->emblemMaterial}) {
        if (*m) Ghw.ReleaseMaterial(*m);
        *m = nullptr;
    }
    for (GTexture** t : {&s->frameTexture, &s->patternTexture, &s->centreTexture, &s->emblemTexture}) {
        if (*t) Ghw.ReleaseTexture(*t);
        *t = nullptr;
    }
}

// The style's address goes into the name, so two slots never share a texture name, while a rebuild
// of the same slot uses the same names again.
GTexture* makeTexture(const char* format, const BoxStyle* s, const u32* pixels, i32 w, i32 h, u32 flags) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<const void*>(s));
    return Ghw.CreateTextureFromPixels(name, pixels, u32(w), u32(h), 0, flags);
}

// One piece between x0 and x1 in the band y0 to y1; a piece squeezed to nothing (a
// title or margins wider than the box) is left out.
void drawPieceAt(const BoxStyle* s, u32 k, f32 x0, f32 y0, f32 x1, f32 y1) {
    // Written as negated comparisons so that a NaN coordinate is dropped too.
    if (!(x1 > x0) || !(y1 > y0)) return;
    const BoxPiece& p = s->pieces[k];
    const f32 tex[4] = {p.left, p.top, p.right, p.bottom};
    const f32 scr[4] = {x0, y0, x1, y1};
    box_DrawPiece(tex, scr, s->patternWidth, s->patternHeight, kGrey);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Table

BoxStyle* box_Add(const char* name) {
    // Slots are handed out in order and are only given back all together by box_FreeAll. Names are
    // not checked for duplicates.
    if (box_Table.count >= BOX_MAX_STYLES) return nullptr;
    BoxStyle* s = &box_Table.styles[box_Table.count++];
    // The null handles left by this mark the style as not built, and a null name leaves it with an
    // empty one.
    std::memset(s, 0, sizeof *s);
    if (name) {
        // strncpy writes no terminator when the name has 31 characters or more, hence the explicit
        // zero after it.
        std::strncpy(s->name, name, BOX_NAME_SIZE - 1);
        s->name[BOX_NAME_SIZE - 1] = 0;
    }
    return s;
}

BoxStyle* box_Find(const char* name) {
    if (!name) return nullptr;
    // The first match wins, so a later style added under the same name is not reached.
    for (u32 i = 0; i < box_Table.count && i < BOX_MAX_STYLES; i++)
        if (util_EqualNoCase(box_Table.styles[i].name, name)) return &box_Table.styles[i];
    return nullptr;
}

void box_FreeAll() {
    for (u32 i = 0; i < box_Table.count && i < BOX_MAX_STYLES; i++) {
        releaseStyle(&box_Table.styles[i]);
        std::memset(&box_Table.styles[i], 0, sizeof box_Table.styles[i]);
    }
    // Reset last, because the loop above still needs the old count.
    box_Table.count = 0;
}

// ---------------------------------------------------------------------------------------
// Building

void box_SetPiece(BoxPiece* p, i32 imageWidth, i32 imageHeight, i32 x, i32 y, i32 cw, i32 ch) {
    if (!p) return;
    // The divisors must not be 0; box_Build guarantees at least 4.
    const f32 w = f32(imageWidth), h = f32(imageHeight);
    p->width = cw;
    p->height = ch;
    // The half texel puts each corner on a texel centre. For a 64-pixel image and a 16-pixel cell
    // at x = 16, left is 16.5 / 64 and right is 32.5 / 64, still exactly a quarter of the image.
    p->left = (f32(x) + 0.5f) / w;
    p->top = (f32(y) + 0.5f) / h;
    p->right = (f32(x + cw) + 0.5f) / w;
    p->bottom = (f32(y + ch) + 0.5f) / h;
}

void box_Build(BoxStyle* s, const char* frameFile, const char* patternFile, const char* emblemFile) {
    if (!s) return;
    // All files are read before the style is touched, so a failed load leaves an earlier build of
    // it usable. The images are cleared first because every exit frees all three, also one that
    // was never loaded.
    Image32 frame, pattern, emblem;
    img_ClearImage32(&frame);
    img_ClearImage32(&pattern);
    img_ClearImage32(&emblem);
    const bool haveFrame = frameFile && img_LoadTgaEx(&frame, frameFile) == IMG_OK;
    const bool havePattern = patternFile && img_LoadTgaEx(&pattern, patternFile) == IMG_OK;
    const bool haveEmblem = emblemFile && img_LoadTgaEx(&emblem, emblemFile) == IMG_OK;
    // The frame is cut into a 4 x 4 grid: an image smaller than that has no cells.
    if (!haveFrame || !havePattern || frame.width < 4 || frame.height < 4) {
        Ghw_Log("Box: style %s not built: frame %s or pattern %s unreadable\n", s->name, frameFile ? frameFile : "",
                patternFile ? patternFile : "");
        img_FreeImage32(&frame);
        img_FreeImage32(&pattern);
        img_FreeImage32(&emblem);
        return;
    }
    // A rebuilt style lets go of everything it had, not just its frame.
    releaseStyle(s);

    const i32 fw = frame.width, fh = frame.height;
    s->frameTexture = makeTexture("BoxTexA%p", s, frame.pixels, fw, fh, kFrameTextureFlags);
    s->patternTexture =
        makeTexture("BoxTexB%p", s, pattern.pixels, pattern.width, pattern.height, kPatternTextureFlags);
    // Materials only over textures that exist: a material without its texture would
    // draw the box as plain grey.
    if (s->frameTexture && s->patternTexture)
        s->frameMaterial =
            Ghw.CreateMaterial2(s->frameTexture, s->patternTexture, kFrameStage0Flags, kFrameStage1Flags);
    // releaseStyle has cleared this field, so null here means that a texture or the material could
    // not be made in this call. Releasing again drops whichever of the two textures did succeed.
    if (!s->frameMaterial) {
        Ghw_Log("Box: style %s not built: no frame textures\n", s->name);
        releaseStyle(s);
        img_FreeImage32(&frame);
        img_FreeImage32(&pattern);
        img_FreeImage32(&emblem);
        return;
    }
    // The emblem is optional: if its texture or material fails, the style stays valid and box_Draw
    // skips it.
    if (haveEmblem) {
        s->emblemTexture = makeTexture("BoxMG%p", s, emblem.pixels, emblem.width, emblem.height, kEmblemTextureFlags);
        if (s->emblemTexture) s->emblemMaterial = Ghw.CreateMaterial(s->emblemTexture, kEmblemMaterialFlags);
    }

    // Rounded down, so a 130-pixel frame has 32-pixel cells and its last two pixel columns belong
    // to no cell.
    const i32 cw = fw >> 2, ch = fh >> 2;
    // With a 64 x 64 frame, BOX_RIGHT has cell (2, 1) and so starts at pixel (32, 16).
    for (u32 k = 0; k < BOX_PIECES; k++)
        box_SetPiece(&s->pieces[k], fw, fh, kCells[k][0] * cw, kCells[k][1] * ch, cw, ch);
    s->patternWidth = f32(pattern.width);
    s->patternHeight = f32(pattern.height);

    // The background needs a texture of its own: repeating the frame texture would repeat the
    // whole image, not one cell.
    u32* centre = static_cast<u32*>(mem_GetMemEx(u32(cw) * u32(ch) * 4, 4, 0, "temp"));
    if (centre) {
        // Copies cell (1, 1) row by row. In a 64 x 64 frame with 16-pixel cells, its first row
        // starts at pixel 16 * 64 + 16 = 1040.
        for (i32 y = 0; y < ch; y++)
            std::memcpy(centre + size_t(y) * cw, frame.pixels + size_t(ch + y) * fw + cw, size_t(cw) * 4);
        s->centreTexture = makeTexture("BoxCtr%p", s, centre, cw, ch, kCentreTextureFlags);
        if (s->centreTexture) s->centreMaterial = Ghw.CreateMaterial(s->centreTexture, kCentreMaterialFlags);
        mem_FreeMem(centre);
    } else {
        // Not fatal: the frame is complete, and box_Draw leaves out a background without a
        // material.
        Ghw_Log("Box: no memory for the centre of style %s\n", s->name);
    }
    std::copy(kMargins, kMargins + 4, s->margins);

    img_FreeImage32(&frame);
    img_FreeImage32(&pattern);
    img_FreeImage32(&emblem);
}

// ---------------------------------------------------------------------------------------
// Drawing

void box_DrawPiece(const f32* tex, const f32* scr, f32 pw, f32 ph, u32 colour) {
    // The caller must have applied the material, and pw and ph must not be 0. Stage 1 coordinates
    // come from the screen position, not from the piece, so the pattern runs on unbroken where two
    // pieces meet.
    if (!tex || !scr) return;
    const f32 x0 = scr[0], y0 = scr[1], x1 = scr[2], y1 = scr[3];
    GhwVertex v[4] = {
        boxVertex(x0, y0, colour, tex[0], tex[1], (x0 + 0.5f) / pw, (y0 + 0.5f) / ph),
        boxVertex(x1, y0, colour, tex[2], tex[1], (x1 + 0.5f) / pw, (y0 + 0.5f) / ph),
        boxVertex(x0, y1, colour, tex[0], tex[3], (x0 + 0.5f) / pw, (y1 + 0.5f) / ph),
        boxVertex(x1, y1, colour, tex[2], tex[3], (x1 + 0.5f) / pw, (y1 + 0.5f) / ph),
    };
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
}

void box_DrawTiled(const f32* scr, f32 cw, f32 ch) {
    if (!scr) return;
    const f32 x0 = scr[0], y0 = scr[1], x1 = scr[2], y1 = scr[3];
    // A corner depends only on its screen position. With 16-pixel cells, a quad from x = 8 to 40
    // runs from 8.5 / 16 to 40.5 / 16, which is two repeats.
    auto corner = [&](f32 x, f32 y) {
        const f32 tu = (x + 0.5f) / cw, tv = (y + 0.5f) / ch;
        return boxVertex(x, y, kGrey, tu, tv, tu, tv);
    };
    GhwVertex v[4] = {corner(x0, y0), corner(x1, y0), corner(x0, y1), corner(x1, y1)};
    Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
}

// Background, emblem and frame must be drawn in this order: with the depth test off, whatever
// comes later covers what is there.
void box_Draw(const BoxStyle* s, const i32* rect, i32 title, f32 scale) {
    if (!s || !rect || !s->frameMaterial) return;
    const BoxPiece* P = s->pieces;
    const f32 x0 = f32(rect[0]), y0 = f32(rect[1]), x1 = f32(rect[2]), y1 = f32(rect[3]);

    // Background, repeating every cell, anchored to the screen.
    const f32 L = x0 + f32(s->margins[0]) * scale, T = y0 + f32(s->margins[1]) * scale;
    const f32 R = x1 - f32(s->margins[2]) * scale, B = y1 - f32(s->margins[3]) * scale;
    if (s->centreMaterial && R > L && B > T) {
        Ghw.ApplyMaterial(s->centreMaterial, kScreenSpaceFlags);
        const f32 inner[4] = {L, T, R, B};
        box_DrawTiled(inner, f32(P[BOX_BACKGROUND].width), f32(P[BOX_BACKGROUND].height));
    }

    // Emblem: the largest square centred in the background.
    if (s->emblemMaterial && R > L && B > T) {
        Ghw.ApplyMaterial(s->emblemMaterial, kScreenSpaceFlags);
        // For an inside of 168 x 100 the side is 100, and the square starts 34 pixels in from L.
        const f32 side = std::min(R - L, B - T);
        const f32 ex = L + ((R - L) - side) * 0.5f, ey = T + ((B - T) - side) * 0.5f;
        const f32 tex[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        const f32 scr[4] = {ex, ey, ex + side, ey + side};
        box_DrawPiece(tex, scr, 1.0f, 1.0f, kEmblemColour);
    }

    // Frame.
    Ghw.ApplyMaterial(s->frameMaterial, kScreenSpaceFlags);
    // The corner pieces set the row heights and column widths for their neighbours, which fits
    // because box_Build gives all pieces one size. If the scaled corners are taller than the box,
    // tb passes bt and the side pieces drop out.
    const f32 tb = y0 + f32(P[BOX_TOP_LEFT].height) * scale;
    const f32 bt = y1 - f32(P[BOX_BOTTOM_LEFT].height) * scale;
    const f32 topRight = x1 - f32(P[BOX_TOP_RIGHT].width) * scale;
    if (!title) {
        const f32 a = x0 + f32(P[BOX_TOP_LEFT].width) * scale;
        drawPieceAt(s, BOX_TOP_LEFT, x0, y0, a, tb);
        drawPieceAt(s, BOX_TOP, a, y0, topRight, tb);
    } else {
        const f32 a = x0 + f32(P[BOX_TITLE_LEFT].width) * scale;
        // Only the end pieces are scaled. With x0 = 50, 16-pixel cells, scale 2 and title 100, a
        // is 82, b is 182 and e is 214.
        const f32 b = a + f32(title);
        const f32 e = b + f32(P[BOX_TITLE_RIGHT].width) * scale;
        drawPieceAt(s, BOX_TITLE_LEFT, x0, y0, a, tb);
        drawPieceAt(s, BOX_TITLE, a, y0, b, tb);
        drawPieceAt(s, BOX_TITLE_RIGHT, b, y0, e, tb);
        // The plain edge takes what the title leaves over, and is left out when the title reaches
        // the right corner.
        drawPieceAt(s, BOX_TOP, e, y0, topRight, tb);
    }
    drawPieceAt(s, BOX_TOP_RIGHT, topRight, y0, x1, tb);
    drawPieceAt(s, BOX_LEFT, x0, tb, x0 + f32(P[BOX_LEFT].width) * scale, bt);
    drawPieceAt(s, BOX_RIGHT, topRight, tb, x1, bt);
    const f32 bl = x0 + f32(P[BOX_BOTTOM_LEFT].width) * scale;
    const f32 br = x1 - f32(P[BOX_BOTTOM_RIGHT].width) * scale;
    drawPieceAt(s, BOX_BOTTOM_LEFT, x0, bt, bl, y1);
    // An edge is one cell stretched between its corners, not repeated.
    drawPieceAt(s, BOX_BOTTOM, bl, bt, br, y1);
    drawPieceAt(s, BOX_BOTTOM_RIGHT, br, bt, x1, y1);
}
