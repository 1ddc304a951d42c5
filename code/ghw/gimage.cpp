// GImage: tiled screen images, their Targa reader and the bitmap check.
#include "ghw/gimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/util.h"
#include "ghw/gclip.h"
#include "ghw/ghwdraw.h"
#include "platform/files/files.h"

// Cuts 32-bit pictures into texture tiles and draws them as rectangles, quadrilaterals or single
// frames of a vertical strip. Creation from palette or Targa data first builds a plain ARGB array
// and ends in CreateFromPixels, which copies the pixels into tiles with a texture and a material
// of their own. The draw methods walk the tiles row by row, place them by their used sizes and
// skip a tile without a material. An image joins GImage_List when constructed and leaves it when
// destroyed, so GImage_DestroyAll can empty the list by deleting its head.
GImage* GImage_List = nullptr;

namespace {

// Largest picture the readers accept: far beyond what 32 tiles of the biggest texture
// hold, and small enough that a hostile header cannot ask for gigabytes.
constexpr u64 kMaxPixels = u64(1) << 26;
constexpr u32 kTgaHeader = 18;
constexpr u32 kSpecular = 0xFF000000u;

// Built byte by byte, low byte first, so the offset need not be aligned: the bytes 0x80 0x02 give
// 0x0280, which is 640.
u32 rd16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }
u32 rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

// Doubles from 1 until n is reached: 640 gives 1024, 256 stays 256 and 0 gives 1. The second
// condition stops at the top bit, because one more shift would make p 0 and the loop would never
// end for a larger n.
u32 powerOfTwoAtLeast(u32 n) {
    u32 p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// Compares addresses only and never reads through image, so GImage_Delete can ask about a pointer
// whose image is already gone.
bool onList(const GImage* image) {
    for (const GImage* i = GImage_List; i; i = i->next)
        if (i == image) return true;
    return false;
}

// The whole file through the platform's raw file calls; null when it cannot be read.
u8* readWholeFile(const char* name, u32* size, bool* noMemory) {
    *size = 0;
    *noMemory = false;
    if (!name) return nullptr;
    HFILE f = _lopen(name, OF_READ);
    if (f == HFILE_ERROR) return nullptr;
    // Seeking to the end returns the file size as a signed value, negative on error. The second
    // seek must bring the position back to 0 before the read.
    LONG end = _llseek(f, 0, FILE_END);
    if (end < 0 || _llseek(f, 0, FILE_BEGIN) != 0) {
        _lclose(f);
        return nullptr;
    }
    const u32 n = static_cast<u32>(end);
    // An empty file still gets a block of one byte, so null keeps meaning failure and the caller
    // sees a size of 0. The caller must delete[] the block.
    u8* data = new (std::nothrow) u8[n ? n : 1];
    if (!data) {
        _lclose(f);
        *noMemory = true;
        return nullptr;
    }
    const UINT got = n ? _lread(f, data, n) : 0;
    _lclose(f);
    // A short read counts as a failure, and size stays 0 because it is set only after this test.
    if (got != n) {
        delete[] data;
        return nullptr;
    }
    *size = n;
    return data;
}

// A flat vertex at the current drawing depth. The second coordinate pair is the first one times
// stage1Scale: DrawQuad passes 16, so a stage 1 texture repeats 16 times as often as stage 0,
// while DrawClipped passes 1.
GhwVertex quadVertex(f32 x, f32 y, u32 colour, f32 tu, f32 tv, f32 stage1Scale) {
    GhwVertex v;
    v.x = x;
    v.y = y;
    v.z = Ghw_Draw.depth;
    v.rhw = 1.0f;
    v.diffuse = colour;
    v.specular = kSpecular;
    v.tu0 = tu;
    v.tv0 = tv;
    v.tu1 = tu * stage1Scale;
    v.tv1 = tv * stage1Scale;
    return v;
}

// A point along a-b; the ends come back exactly.
f32 along(f32 a, f32 b, f32 t) {
    // In floating point a + (b - a) can miss b by a rounding step, so both ends are returned as
    // given and a frame reaches exactly to the edge of its target.
    if (t == 0.0f) return a;
    if (t == 1.0f) return b;
    return a + (b - a) * t;
}

// The part of a strip frame [start, end) that one tile row holds.
struct FrameSpan {
    u32 row;
    u32 rowTop;  // sum of the used heights above the row
    u32 top, bottom;  // image rows, within the row
    f32 vTop, vBottom;  // the share of the frame's height, 0 to 1
};

// The row holding `start` and, when the frame reaches past it, the rows below; at most
// one span per row. Gives the span count.
u32 frameSpans(const GImage* img, u32 start, u32 end, FrameSpan* spans) {
    u32 n = 0;
    u32 rowTop = 0;
    for (u32 r = 0; r < img->rows; r++) {
        // The tiles of one row share their used height, so the first tile of the row stands for
        // all of them.
        const u32 used = img->tiles[r * img->columns].usedHeight;
        const u32 rowEnd = rowTop + used;
        const bool first = n == 0;
        // The first span needs the row that contains start; after that, a row counts as long as it
        // begins above end. With rows of 256 and 224 used lines, the frame [200, 300) gives rows
        // 200 to 256 of tile row 0 and rows 256 to 300 of tile row 1.
        if (first ? (start >= rowTop && start < rowEnd) : rowTop < end) {
            FrameSpan& s = spans[n++];
            s.row = r;
            s.rowTop = rowTop;
            s.top = first ? start : rowTop;
            s.bottom = std::min(end, rowEnd);
            if (end == start) s.bottom = start;
            // Shares of the frame height: in the example above the first span runs from 0 to 0.56
            // and the second from 0.56 to 1. Both spans compute the shared edge from the same
            // numbers, so they meet without a gap. An empty frame (start equal to end) takes the
            // fixed 0 and 1 here, which keeps the division by zero from being reached.
            s.vTop = first ? 0.0f : f32(s.top - start) / f32(end - start);
            s.vBottom = s.bottom >= end ? 1.0f : f32(s.bottom - start) / f32(end - start);
            if (s.bottom >= end) break;
        }
        rowTop = rowEnd;
    }
    return n;
}

// The frame's range in image rows, or the error when it lies outside the image.
int frameRange(const GImage* img, i32 frame, u32* start, u32* end) {
    // Worked out in 64 bits so that a large frame number cannot wrap back into the image. With a
    // frame height of 100 and an image height of 480, frames 0 to 3 pass and frame 4 fails, since
    // it would end at 500. A negative frame height fails through s < 0 or e < s.
    const i64 s = i64(img->userValue) * frame;
    const i64 e = i64(img->userValue) * (i64(frame) + 1);
    if (s < 0 || e > i64(img->height) || e < s) return GHW_ERR_BAD_ADAPTER;
    *start = u32(s);
    *end = u32(e);
    return GHW_OK;
}

// Texture coordinates as left, top, right, bottom. Direct3D 8 puts pixel centres on whole screen
// coordinates but texel centres at half texels, so both edges move by half a texel: unscaled,
// pixel k samples (k + 0.5) / tileWidth, the middle of texel k. Only the used part is covered, not
// the zero padding.
void tileTexRect(const GImageTile& t, f32* tex) {
    const f32 tw = f32(t.tileWidth), th = f32(t.tileHeight);
    tex[0] = 0.5f / tw;
    tex[1] = 0.5f / th;
    tex[2] = f32(t.usedWidth) / tw + 0.5f / tw;
    tex[3] = f32(t.usedHeight) / th + 0.5f / th;
}

// The same half-texel shift as tileTexRect, but the vertical range is the span's. Image rows are
// made relative to the tile by taking off rowTop: rows 256 to 300 of a tile row that starts at 256
// become 0 to 44.
void frameTexRect(const GImageTile& t, const FrameSpan& s, f32* tex) {
    const f32 tw = f32(t.tileWidth), th = f32(t.tileHeight);
    tex[0] = 0.5f / tw;
    tex[1] = f32(s.top - s.rowTop) / th + 0.5f / th;
    tex[2] = f32(t.usedWidth) / tw + 0.5f / tw;
    tex[3] = f32(s.bottom - s.rowTop) / th + 0.5f / th;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life

GImage::GImage()
    : header{}, created(0), width(0), height(0), userValue(0), tiles{}, columns(0), rows(0), next(GImage_List) {
    // next was set from the old head in the initialiser list, so making this image the head
    // afterwards puts it in front without losing the rest.
    GRegistry_Add(&header, GHW_KIND_IMAGE);
    GImage_List = this;
}

// ReleaseTiles merely returns -1 for an image that has none, so no test is needed. The unlinking
// here is also what moves GImage_List on in GImage_DestroyAll.
GImage::~GImage() {
    ReleaseTiles();
    GRegistry_Unlink(&GImage_List, this, &GImage::next);
    GRegistry_Remove(&header);
}

// ---------------------------------------------------------------------------------------
// Tiles

int GImage_TileSizeFor(u32* width, u32* height, u32 maxWidth, u32 maxHeight) {
    if (!width || !height) return 0;
    const u32 w = *width, h = *height;
    // Rounded up to a power of two, then cut to the device limit: 640 x 480 becomes 1024 x 512
    // with a limit of 2048, and 256 x 256 with a limit of 256. The result is 1 only in the first
    // case, where one tile holds the whole picture.
    u32 tw = std::min(powerOfTwoAtLeast(w), maxWidth);
    u32 th = std::min(powerOfTwoAtLeast(h), maxHeight);
    // A limit of 0 would give a tile side of 0, and CreateFromPixels divides by these sides.
    if (!tw) tw = 1;
    if (!th) th = 1;
    *width = tw;
    *height = th;
    return tw >= w && th >= h ? 1 : 0;
}

int GImage_TileSize(u32* width, u32* height) {
    GhwCaps caps{};
    Ghw.GetCaps(&caps);
    return GImage_TileSizeFor(width, height, caps.words[GHWCAPS_MAX_TEX_WIDTH], caps.words[GHWCAPS_MAX_TEX_HEIGHT]);
}

int GImage::CreateFromPixels(const u32* pixels, u32 w, u32 h, u32 materialFlags, u32 textureFlags) {
    // The size is checked before anything is released: a refused image keeps its tiles.
    if (!pixels || !w || !h) {
        Ghw_Log("GImage: no pixels to make an image from\n");
        return GHW_FAIL;
    }
    u32 tw = w, th = h;
    GImage_TileSize(&tw, &th);
    // Rounded up so that a partly filled last column or row gets its own tiles. 640 x 480 in tiles
    // of 256 gives 3 columns and 2 rows, 6 tiles in all.
    const u64 cols = (u64(w) + tw - 1) / tw, rowCount = (u64(h) + th - 1) / th;
    if (cols * rowCount > GIMAGE_MAX_TILES) {
        Ghw_Log("GImage: a %lu x %lu image needs %lu tiles of %lu x %lu, more than %lu\n", (unsigned long)w,
                (unsigned long)h, (unsigned long)(cols * rowCount), (unsigned long)tw, (unsigned long)th,
                (unsigned long)GIMAGE_MAX_TILES);
        return GHW_FAIL;
    }
    if (created) ReleaseTiles();

    width = w;
    height = h;
    columns = u32(cols);
    rows = u32(rowCount);
    created = 1;
    // Each creation clears the frame height, which is why the Ex variants store their value only
    // after this method has succeeded.
    userValue = 0;
    // If memory runs out later, the tiles not reached have no material and the draw methods pass
    // over them, while ReleaseTiles can still walk the full grid.
    std::memset(tiles, 0, sizeof tiles);
    u32 index = 0;
    for (u32 r = 0; r < rows; r++) {
        for (u32 c = 0; c < columns; c++, index++) {
            u32* buffer = new (std::nothrow) u32[size_t(tw) * th];
            if (!buffer) {
                Ghw_Log("GImage: no memory for a %lu x %lu tile\n", (unsigned long)tw, (unsigned long)th);
                return GHW_FAIL;
            }
            // Clears the part that the picture does not cover, so the padding is transparent black
            // instead of leftover memory.
            std::memset(buffer, 0, size_t(tw) * th * 4);
            // Full tiles use their whole size and the last ones what remains: at 640 x 480 in
            // tiles of 256, the last column uses 128 pixels and the last row 224. The copy below
            // steps by tw in the tile but by w in the source.
            const u32 usedW = std::min(w - c * tw, tw), usedH = std::min(h - r * th, th);
            for (u32 y = 0; y < usedH; y++)
                std::memcpy(buffer + size_t(y) * tw, pixels + (size_t(r) * th + y) * w + size_t(c) * tw,
                            size_t(usedW) * 4);
            char name[64];
            // The image's address and the tile index together keep the names of tiles in live
            // images apart.
            std::snprintf(name, sizeof name, "GIMG:%p:%ld", static_cast<void*>(this), static_cast<long>(index));
            GImageTile& t = tiles[index];
            t.texture = Ghw.CreateTextureFromPixels(name, buffer, tw, th, 0, textureFlags | GIMAGE_TEXTURE_CLAMP);
            // A failed texture leaves the material null too. The loop goes on and the result is
            // still 0; that tile is simply left out when drawing.
            t.material = t.texture ? Ghw.CreateMaterial(t.texture, materialFlags) : nullptr;
            delete[] buffer;
            t.tileWidth = tw;
            t.tileHeight = th;
            t.usedWidth = usedW;
            t.usedHeight = usedH;
        }
    }
    return GHW_OK;
}

int GImage::CreateFromPixelsEx(const u32* pixels, u32 w, u32 h, i32 value, u32 materialFlags, u32 textureFlags) {
    const int r = CreateFromPixels(pixels, w, h, materialFlags, textureFlags);
    if (r == GHW_OK) userValue = value;
    return r;
}

int GImage::CreateFromPalettized(const u8* pixels, const u32* palette, u32 w, u32 h, u32 materialFlags,
                                 u32 textureFlags) {
    // Both this test and the allocation come before CreateFromPixels, so a refusal here leaves the
    // existing tiles alone. An index byte can be anything from 0 to 255, so the palette must have
    // all 256 entries.
    if (!pixels || !palette || !w || !h || u64(w) * h > kMaxPixels) {
        Ghw_Log("GImage: no pixels to make an image from\n");
        return GHW_FAIL;
    }
    const size_t n = size_t(w) * h;
    u32* argb = new (std::nothrow) u32[n];
    if (!argb) return GHW_FAIL;
    for (size_t i = 0; i < n; i++) argb[i] = palette[pixels[i]];
    const int r = CreateFromPixels(argb, w, h, materialFlags, textureFlags);
    delete[] argb;
    return r;
}

int GImage::CreateFromTga(const char* name, u32 materialFlags) {
    if (!name || !util_HasExtension(name, ".tga")) return GHW_FAIL;
    u32* pixels = nullptr;
    u32 w = 0, h = 0, depth = 0;
    if (GImage_ReadTga(name, &pixels, &w, &h, &depth) != GHW_OK) return GHW_FAIL;
    const int r = CreateFromPixels(pixels, w, h, materialFlags, 0);
    // CreateFromPixels copies what it needs into tile buffers, so the decoded pixels can go
    // whatever its result.
    delete[] pixels;
    return r;
}

int GImage::CreateFromTgaEx(const char* name, i32 value, u32 materialFlags) {
    const int r = CreateFromTga(name, materialFlags);
    if (r == GHW_OK) userValue = value;
    return r;
}

int GImage::ReleaseTiles() {
    // A second call does nothing but return -1. Width, height and userValue survive a release, so
    // created, not the size, tells whether there is something to draw.
    if (!created) return GHW_FAIL;
    for (u32 i = 0; i < columns * rows && i < GIMAGE_MAX_TILES; i++) {
        GImageTile& t = tiles[i];
        if (t.texture) Ghw.ReleaseTexture(t.texture);
        if (t.material) Ghw.ReleaseMaterial(t.material);
        t = GImageTile{};
    }
    columns = rows = 0;
    created = 0;
    return GHW_OK;
}

// Ignores its arguments and only reports whether the image has tiles.
int GImage::Reserved3(const i32*, u32, i32) { return created ? GHW_OK : GHW_FAIL; }

int GImage::Reserved1(i32) { return created ? GHW_OK : GHW_FAIL; }

// ---------------------------------------------------------------------------------------
// Drawing

int GImage::Draw(const i32* rect, u32 colour) {
    if (!created || !rect) return GHW_FAIL;
    // Screen pixels per image pixel; the subtraction is done in 64 bits so that extreme corners
    // cannot overflow. A created image has no zero side, so the division is defined.
    const f32 sx = f32(i64(rect[2]) - rect[0]) / f32(width);
    const f32 sy = f32(i64(rect[3]) - rect[1]) / f32(height);
    Ghw.SetColor(colour);
    f32 y = f32(rect[1]);
    for (u32 r = 0; r < rows; r++) {
        const f32 bottom = y + f32(tiles[r * columns].usedHeight) * sy;
        f32 x = f32(rect[0]);
        for (u32 c = 0; c < columns; c++) {
            const GImageTile& t = tiles[r * columns + c];
            const f32 right = x + f32(t.usedWidth) * sx;
            if (t.material) {  // a tile without texture (or that memory ran out for) is not drawn
                f32 tex[4];
                tileTexRect(t, tex);
                const f32 scr[4] = {x, y, right, bottom};
                Ghw.ApplyMaterial(t.material, 0);
                Ghw.DrawRect(tex, scr);
            }
            // The right edge of one tile is reused unchanged as the left edge of the next, so
            // neighbours leave no seam. A 640 wide image drawn 320 wide in tiles of 256 has its
            // edges at 0, 128, 256 and 320.
            x = right;
        }
        y = bottom;
    }
    return GHW_OK;
}

int GImage::DrawFrame(const i32* rect, u32 colour, i32 frame) {
    if (!created || !rect) return GHW_FAIL;
    u32 start = 0, end = 0;
    if (int e = frameRange(this, frame, &start, &end)) return e;
    FrameSpan spans[GIMAGE_MAX_TILES];
    const u32 n = frameSpans(this, start, end, spans);
    const f32 sx = f32(i64(rect[2]) - rect[0]) / f32(width);
    const f32 y0 = f32(rect[1]), y1 = f32(rect[3]);
    Ghw.SetColor(colour);
    for (u32 k = 0; k < n; k++) {
        const FrameSpan& s = spans[k];
        // The frame fills the whole height of rect, so vertical places come from the span's
        // shares, not from a scale over the image height. Horizontally the full image width is
        // used, as in Draw.
        const f32 top = along(y0, y1, s.vTop), bottom = along(y0, y1, s.vBottom);
        f32 x = f32(rect[0]);
        for (u32 c = 0; c < columns; c++) {
            const GImageTile& t = tiles[s.row * columns + c];
            const f32 right = x + f32(t.usedWidth) * sx;
            if (t.material) {
                f32 tex[4];
                frameTexRect(t, s, tex);
                const f32 scr[4] = {x, top, right, bottom};
                Ghw.ApplyMaterial(t.material, 0);
                Ghw.DrawRect(tex, scr);
            }
            x = right;
        }
    }
    return GHW_OK;
}

void GImage_MapQuadPoint(const f32* q, f32* u, f32* v) {
    if (!q || !u || !v) return;
    // u and v are input and output at once, so both are read before either is written. The point a
    // lies on the top edge and b on the bottom edge, each at share s, and t blends between them.
    // The corners run clockwise, so the bottom edge goes from q[6], q[7] to q[4], q[5]; (1, 0)
    // gives q[2], q[3], the top-right corner.
    const f32 s = *u, t = *v;
    const f32 ax = q[0] + (q[2] - q[0]) * s, ay = q[1] + (q[3] - q[1]) * s;
    const f32 bx = q[6] + (q[4] - q[6]) * s, by = q[7] + (q[5] - q[7]) * s;
    *u = ax + (bx - ax) * t;
    *v = ay + (by - ay) * t;
}

int GImage::DrawQuad(const f32* quad, u32 colour) {
    if (!created || !quad) return GHW_FAIL;
    Ghw.SetColor(colour);
    f32 v = 0.0f;
    for (u32 r = 0; r < rows; r++) {
        const f32 vb = v + f32(tiles[r * columns].usedHeight) / f32(height);
        f32 u = 0.0f;
        for (u32 c = 0; c < columns; c++) {
            const GImageTile& t = tiles[r * columns + c];
            const f32 uR = u + f32(t.usedWidth) / f32(width);
            if (t.material) {
                f32 tex[4];
                tileTexRect(t, tex);
                // Tile corners as shares of the whole image in strip order: top-left, top-right,
                // bottom-left, bottom-right. This differs from the clockwise order of quad itself.
                // Adjacent tiles map the same shares, so their corners coincide.
                f32 p[4][2] = {{u, v}, {uR, v}, {u, vb}, {uR, vb}};
                for (auto& pt : p) GImage_MapQuadPoint(quad, &pt[0], &pt[1]);
                GhwVertex vx[4] = {
                    quadVertex(p[0][0], p[0][1], colour, tex[0], tex[1], 16.0f),
                    quadVertex(p[1][0], p[1][1], colour, tex[2], tex[1], 16.0f),
                    quadVertex(p[2][0], p[2][1], colour, tex[0], tex[3], 16.0f),
                    quadVertex(p[3][0], p[3][1], colour, tex[2], tex[3], 16.0f),
                };
                Ghw.ApplyMaterial(t.material, 0);
                Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, vx, 4);
            }
            u = uR;
        }
        v = vb;
    }
    return GHW_OK;
}

int GImage::DrawClipped(const f32* q, u32 colour, i32 frame) {
    if (!created || !q) return GHW_FAIL;
    u32 start = 0, end = 0;
    if (int e = frameRange(this, frame, &start, &end)) return e;
    FrameSpan spans[GIMAGE_MAX_TILES];
    const u32 n = frameSpans(this, start, end, spans);
    Ghw.SetColor(colour);
    for (u32 k = 0; k < n; k++) {
        const FrameSpan& s = spans[k];
        f32 uL = 0.0f;
        for (u32 c = 0; c < columns; c++) {
            const GImageTile& t = tiles[s.row * columns + c];
            const f32 uR = uL + f32(t.usedWidth) / f32(width);
            if (t.material) {
                // The column's share of the top and bottom edges, then the span's share of
                // the column's height.
                const f32 topL[2] = {q[0] + (q[2] - q[0]) * uL, q[1] + (q[3] - q[1]) * uL};
                const f32 topR[2] = {q[0] + (q[2] - q[0]) * uR, q[1] + (q[3] - q[1]) * uR};
                const f32 botR[2] = {q[6] + (q[4] - q[6]) * uR, q[7] + (q[5] - q[7]) * uR};
                const f32 botL[2] = {q[6] + (q[4] - q[6]) * uL, q[7] + (q[5] - q[7]) * uL};
                f32 tex[4];
                frameTexRect(t, s, tex);
                // Room for one triangle and the vertices the clipper may add behind it.
                GhwVertex work[3 + GCLIP_MAX_NEW_VERTICES];
                const GhwVertex corner[4] = {
                    quadVertex(along(topL[0], botL[0], s.vTop), along(topL[1], botL[1], s.vTop), colour, tex[0],
                               tex[1], 1.0f),
                    quadVertex(along(topR[0], botR[0], s.vTop), along(topR[1], botR[1], s.vTop), colour, tex[2],
                               tex[1], 1.0f),
                    quadVertex(along(topR[0], botR[0], s.vBottom), along(topR[1], botR[1], s.vBottom), colour,
                               tex[2], tex[3], 1.0f),
                    quadVertex(along(topL[0], botL[0], s.vBottom), along(topL[1], botL[1], s.vBottom), colour,
                               tex[0], tex[3], 1.0f),
                };
                Ghw.ApplyMaterial(t.material, 0);
                // The corners run clockwise here, so the quadrilateral splits along the diagonal
                // from top-left to bottom-right. The clipper takes one triangle at a time.
                const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (const auto& tr : tri) {
                    // Refilled for each triangle, because work and count are handed to the clipper
                    // for changing. The resulting indices are drawn as one fan, and a result of 0
                    // or less draws nothing.
                    work[0] = corner[tr[0]];
                    work[1] = corner[tr[1]];
                    work[2] = corner[tr[2]];
                    i32 count = 3;
                    u16 out[GCLIP_MAX_NEW_VERTICES];
                    const int m = gclip_ClipTriangle(work, &count, 0, 1, 2, out, 0);
                    if (m > 0) Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, work, u32(count), out, u32(m));
                }
            }
            uL = uR;
        }
    }
    return GHW_OK;
}

// ---------------------------------------------------------------------------------------
// Targa files

int GImage_DecodeTga(const u8* data, u32 size, u32** pixels, u32* width, u32* height, u32* depth) {
    // Cleared before any test, so a failed call leaves null and zeros in whichever outputs were
    // given.
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (depth) *depth = 0;
    if (!data || !pixels || !width || !height || !depth || size < kTgaHeader) return GHW_FAIL;
    const u32 idLength = data[0], mapType = data[1], type = data[2];
    const u32 w = rd16(data + 12), h = rd16(data + 14), bits = data[16], descriptor = data[17];
    // Type 2 is plain true colour and type 10 its run-length form; colour-mapped and grey files
    // are refused.
    if (mapType != 0 || (type != 2 && type != 10) || (bits != 24 && bits != 32)) return GHW_FAIL;
    const u32 bpp = bits / 8;
    const u64 count = u64(w) * h;
    if (!count || count > kMaxPixels) return GHW_FAIL;
    u32 at = kTgaHeader + idLength;
    if (at > size) return GHW_FAIL;
    // For 640 x 480 at 24 bits, plain data needs 921600 bytes here. Run-length data needs at least
    // 9596, since it takes 2400 packets of 128 pixels to reach 307200.
    const u64 rest = size - at;
    // A file too short for its pixels is refused before they are allocated: plain pixels
    // need bpp bytes each, a run-length packet of 1 + bpp bytes makes at most 128.
    if (type == 2 ? rest < count * bpp : (rest / (1 + bpp) + 1) * 128 < count) return GHW_FAIL;
    u32* px = new (std::nothrow) u32[count];
    if (!px) return GIMAGE_ERR_NO_MEMORY;
    // Without this bit the file starts with the bottom row, so file row 0 of a 480-row picture
    // goes to row 479 of the result.
    const bool topFirst = (descriptor & 0x20) != 0;
    // The file stores blue, green, red and then alpha. The bytes 10 20 30 (hex) become 0xFF302010,
    // as 24-bit pixels count as opaque.
    auto pixelAt = [&](u32 p) {
        const u32 a = bpp == 4 ? data[p + 3] : 0xFFu;
        return (a << 24) | (u32(data[p + 2]) << 16) | (u32(data[p + 1]) << 8) | data[p];
    };
    for (u32 fileRow = 0; fileRow < h; fileRow++) {
        u32* row = px + size_t(topFirst ? fileRow : h - 1 - fileRow) * w;
        if (type == 2) {
            // No bounds test is needed in this loop: the size check above has already counted the
            // bytes of all plain pixels.
            for (u32 x = 0; x < w; x++, at += bpp) row[x] = pixelAt(at);
            continue;
        }
        for (u32 x = 0; x < w;) {
            if (at >= size) {
                delete[] px;
                return GHW_FAIL;
            }
            const u32 head = data[at++];
            // The low seven bits hold the count less one and the top bit marks a repeat. At 24
            // bits, 0x83 is one 3-byte pixel repeated 4 times, while 0x03 is followed by 4
            // separate pixels, 12 bytes.
            const u32 n = (head & 0x7F) + 1;
            const u32 bytes = head & 0x80 ? bpp : n * bpp;
            // A packet reaching past its row, or past the file, does not fit.
            if (x + n > w || size - at < bytes) {
                delete[] px;
                return GHW_FAIL;
            }
            if (head & 0x80) {
                const u32 c = pixelAt(at);
                for (u32 k = 0; k < n; k++) row[x++] = c;
            } else {
                for (u32 k = 0; k < n; k++) row[x++] = pixelAt(at + k * bpp);
            }
            at += bytes;
        }
    }
    *pixels = px;
    *width = w;
    *height = h;
    *depth = bits;
    return GHW_OK;
}

int GImage_ReadTga(const char* name, u32** pixels, u32* width, u32* height, u32* depth) {
    // Cleared here as well, because a file that cannot be read returns before GImage_DecodeTga
    // gets to do it.
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (depth) *depth = 0;
    u32 size = 0;
    bool noMemory = false;
    u8* data = readWholeFile(name, &size, &noMemory);
    if (!data) return noMemory ? GIMAGE_ERR_NO_MEMORY : GHW_FAIL;
    const int r = GImage_DecodeTga(data, size, pixels, width, height, depth);
    delete[] data;
    return r;
}

// ---------------------------------------------------------------------------------------
// Bitmap check

int GImage_CheckBmp(const u8* d, u32 size) {
    constexpr u32 kFileHeader = 14, kInfoHeader = 40;
    if (!d || size < kFileHeader + kInfoHeader || d[0] != 'B' || d[1] != 'M') return GHW_FAIL;
    const u32 offset = rd32(d + 10), infoSize = rd32(d + 14);
    const i32 w = static_cast<i32>(rd32(d + 18)), h = static_cast<i32>(rd32(d + 22));
    const u32 planes = rd16(d + 26), bits = rd16(d + 28), compression = rd32(d + 30);
    // A negative height is allowed and means that rows are stored top first; a width must be
    // positive.
    if (infoSize < kInfoHeader || planes != 1 || (bits != 8 && bits != 32) || w <= 0 || h == 0) return GHW_FAIL;
    if (offset < kFileHeader + infoSize || offset > size) return GHW_FAIL;
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const u64 rows = h < 0 ? u64(-i64(h)) : u64(h);
    // Bitmap rows are padded to whole 4-byte words: 5 pixels of 8 bits are 40 bits, which take 8
    // bytes.
    const u64 stride = (u64(w) * bits + 31) / 32 * 4;
    // Compression 0 is plain and 3 is plain with colour masks, so for both the rows must fit
    // between offset and the end of the file.
    if (compression == 0 || (compression == 3 && bits == 32)) return stride * rows <= size - offset ? 0 : GHW_FAIL;
    if (compression == 1 && bits == 8 && h > 0) return GHW_OK;  // run-length data: its own length
    return GHW_FAIL;
}

int GImage_LoadBmp(const char* name, u32** pixels) {
    if (pixels) *pixels = nullptr;
    u32 size = 0;
    bool noMemory = false;
    u8* data = readWholeFile(name, &size, &noMemory);
    if (!data) return GHW_FAIL;
    // Only the verdict is kept. Running out of memory gives the same -1 as a file that cannot be
    // read.
    const int r = GImage_CheckBmp(data, size);
    delete[] data;
    return r;
}

// ---------------------------------------------------------------------------------------
// Plain functions

GImage* GImage_New() { return new (std::nothrow) GImage(); }

int GImage_Delete(GImage* image) {
    if (!image || !onList(image)) return GHW_FAIL;
    delete image;
    return GHW_OK;
}

// Takes the head afresh each time, since the destructor has unlinked it by then. Pointers to
// images held elsewhere are dangling afterwards.
void GImage_DestroyAll() {
    while (GImage_List) delete GImage_List;
}

// This and the forwarders below test for null only, not for membership of the list as
// GImage_Delete does, so the pointer must belong to a live image.
int GImage_CreateFromPixels(GImage* image, const u32* pixels, u32 width, u32 height, u32 materialFlags,
                            u32 textureFlags) {
    return image ? image->CreateFromPixels(pixels, width, height, materialFlags, textureFlags) : GHW_FAIL;
}

int GImage_CreateFromPixelsEx(GImage* image, const u32* pixels, u32 width, u32 height, i32 userValue,
                              u32 materialFlags, u32 textureFlags) {
    return image ? image->CreateFromPixelsEx(pixels, width, height, userValue, materialFlags, textureFlags)
                 : GHW_FAIL;
}

int GImage_CreateFromPalettized(GImage* image, const u8* pixels, const u32* palette, u32 width, u32 height,
                                u32 materialFlags, u32 textureFlags) {
    return image ? image->CreateFromPalettized(pixels, palette, width, height, materialFlags, textureFlags)
                 : GHW_FAIL;
}

int GImage_CreateFromTga(GImage* image, const char* name, u32 materialFlags) {
    return image ? image->CreateFromTga(name, materialFlags) : GHW_FAIL;
}

int GImage_Draw(GImage* image, const i32* rect, u32 colour) { return image ? image->Draw(rect, colour) : GHW_FAIL; }

int GImage_DrawFrame(GImage* image, const i32* rect, u32 colour, i32 frame) {
    return image ? image->DrawFrame(rect, colour, frame) : GHW_FAIL;
}

int GImage_DrawQuad(GImage* image, const f32* quad, u32 colour) {
    return image ? image->DrawQuad(quad, colour) : GHW_FAIL;
}

int GImage_DrawClipped(GImage* image, const f32* quad, u32 colour, i32 frame) {
    return image ? image->DrawClipped(quad, colour, frame) : GHW_FAIL;
}

int GImage_ReleaseTiles(GImage* image) { return image ? image->ReleaseTiles() : GHW_FAIL; }

int GImage_Reserved3(GImage* image, const i32* rect, u32 colour, i32 value) {
    return image ? image->Reserved3(rect, colour, value) : GHW_FAIL;
}

int GImage_Reserved1(GImage* image, i32 value) { return image ? image->Reserved1(value) : GHW_FAIL; }
