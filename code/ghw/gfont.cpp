/*
 * Turns a typeface into pages of glyph textures, or reads such pages from a cache, and measures
 * and draws text with them. Create draws characters with GDI on a large bitmap, FilterPage shapes
 * and shrinks it, and MakePage makes the texture and material; LoadFromMemory joins that path at
 * MakePage. Glyph rectangles are fractions of a page, which measuring and drawing multiply by 256
 * and m_fScale. Textures and materials are held with their registry serials, so one released
 * elsewhere is noticed. The destructor does not release them, so ReleasePages has to run first if
 * they are to go with the font.
 */
#include "ghw/gfont.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/file.h"
#include "ghw/ghw.h"
#include "platform/files/files.h"
#include "platform/gdi/gdifont.h"

GFont* GFont_List = nullptr;

namespace {

constexpr u32 kPrimTriangleList = 4;
constexpr u32 kWorkPixels = GFONT_WORK_SIZE * GFONT_WORK_SIZE;
// Beyond this the glyphs cannot fit a page whatever their number.
constexpr u32 kMaxRenderSize = 4096;

// Shared by all fonts, so drawing must not overlap. The size has to be a multiple of six, because
// DrawText adds six vertices at a time and flushes when the count equals it.
GhwVertex g_batch[GFONT_BATCH_VERTICES];

// Truncation toward zero that saturates: hostile caches must not reach an out-of-range
// float conversion.
i32 truncSat(f32 v) {
    if (std::isnan(v)) return 0;
    // As a float this constant rounds up to 2147483648, so the test catches exactly the values
    // that do not fit.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<i32>(v);
}

// Builds the value from bytes, low byte first, so the source needs no alignment. The top byte is
// widened to unsigned first because shifting it as a signed int could overflow.
u32 rd32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

f32 rdf32(const u8* p) {
    u32 bits = rd32(p);
    f32 f;
    // Copies the bit pattern, so a value written by wrf32 comes back unchanged.
    memcpy(&f, &bits, 4);
    return f;
}

void wr32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

void wrf32(u8* p, f32 f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    wr32(p, bits);
}

bool inUnit(f32 v) { return v >= 0.0f && v <= 1.0f; }  // false for NaN

// A glyph record a built font could hold: on one of its pages, a rectangle inside it.
bool soundGlyph(const GFontGlyph& g, i32 pages) {
    // A rectangle of zero width or height passes, as skipped character codes have one; reversed
    // edges do not, so widths and heights are never negative.
    return g.page >= 0 && g.page < pages && inUnit(g.left) && inUnit(g.top) && inUnit(g.right) && inUnit(g.bottom) &&
           g.left <= g.right && g.top <= g.bottom;
}

// The GDI objects of one build, released in the right order whatever happens.
struct GdiWork {
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HGDIOBJ oldFont = nullptr;
    // Points into the memory of dib and goes with it, so it is not freed separately.
    u32* bits = nullptr;

    // Create can return at any stage, so each handle is tested before it is used.
    ~GdiWork() {
        // Deselected first: GDI deletes no object that is still selected.
        if (oldFont) SelectObject(dc, oldFont);
        if (oldBitmap) SelectObject(dc, oldBitmap);
        if (dib) DeleteObject(dib);
        if (dc) DeleteDC(dc);
        if (font) DeleteObject(font);
    }
};

// Writes two triangles with six vertices, both wound clockwise on a screen whose y grows
// downwards, so culling treats them alike.
void emitQuad(GhwVertex* v, f32 left, f32 top, f32 right, f32 bottom, const GFontGlyph& g, u32 colour, f32 z) {
    struct Corner {
        f32 x, y, u, w;
    };
    const Corner corners[6] = {
        {left, bottom, g.left, g.bottom},  {left, top, g.left, g.top},     {right, bottom, g.right, g.bottom},
        {right, top, g.right, g.top},      {right, bottom, g.right, g.bottom}, {left, top, g.left, g.top},
    };
    for (int i = 0; i < 6; i++) {
        v[i] = GhwVertex{corners[i].x, corners[i].y, z, 1.0f, colour, 0, corners[i].u, corners[i].w, 0.0f, 0.0f};
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life

GFont::GFont() {
    GRegistry_Add(&m_header, GHW_KIND_FONT);
    m_szName[0] = 0;
    m_nSize = 0;
    m_nFlags = 0;
    for (u32 i = 0; i < GFONT_MAX_PAGES; i++) {
        m_pTex[i] = nullptr;
        m_pMat[i] = nullptr;
        m_pPixels[i] = nullptr;
        m_texSerial[i] = 0;
        m_matSerial[i] = 0;
    }
    m_nPages = 0;
    m_nSpacing = 0;
    m_nTabWidth = 0;
    memset(m_glyphs, 0, sizeof m_glyphs);
    m_fScale = 1.0f;
    m_pNext = GFont_List;
    GFont_List = this;
}

GFont::~GFont() {
    // The textures stay (their owner releases them first); the copies are the font's own.
    for (u32 i = 0; i < GFONT_MAX_PAGES; i++) delete[] m_pPixels[i];
    GRegistry_Unlink(&GFont_List, this, &GFont::m_pNext);
    GRegistry_Remove(&m_header);
}

// An object whose serial no longer matches is just forgotten: its address may by now belong to
// something else.
int GFont::ReleasePages() {
    // Covers all slots and not just the first m_nPages, because a failed MakePage can leave a
    // texture in a slot that is not yet counted.
    for (u32 i = 0; i < GFONT_MAX_PAGES; i++) {
        // The material goes before the texture it was made from.
        if (PageMaterialLive(i)) Ghw.ReleaseMaterial(m_pMat[i]);
        if (m_pTex[i] && GRegistry_IsLive(m_pTex[i], GHW_KIND_TEXTURE, m_texSerial[i])) Ghw.ReleaseTexture(m_pTex[i]);
        m_pMat[i] = nullptr;
        m_pTex[i] = nullptr;
        m_texSerial[i] = 0;
        m_matSerial[i] = 0;
        delete[] m_pPixels[i];
        m_pPixels[i] = nullptr;
    }
    // A font without pages may be built or loaded again.
    m_nPages = 0;
    return GHW_OK;
}

bool GFont::PageMaterialLive(u32 page) const {
    return m_pMat[page] && GRegistry_IsLive(m_pMat[page], GHW_KIND_MATERIAL, m_matSerial[page]);
}

// False means just that the kept copy could not be allocated. A texture or material that could not
// be made leaves null in its slot and still returns true; DrawText then leaves that page out while
// measuring goes on working.
bool GFont::MakePage(i32 page, const u32* pixels) {
    char name[64];
    // The whole address: on 64 bits its low half alone would not tell fonts apart.
    snprintf(name, sizeof name, "GFONT%8llX:%02ld", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)),
             static_cast<long>(page));
    m_pTex[page] = Ghw.CreateTextureFromPixels(name, pixels, GFONT_PAGE_SIZE, GFONT_PAGE_SIZE, 0, GFONT_TEXTURE_FLAGS);
    m_pMat[page] = m_pTex[page] ? Ghw.CreateMaterial(m_pTex[page], GFONT_MATERIAL_FLAGS) : nullptr;
    // The serials are taken at once, while the new objects are certain to be the ones at these
    // addresses.
    const GhwObjectHeader* t = m_pTex[page] ? GRegistry_Find(m_pTex[page], GHW_KIND_TEXTURE) : nullptr;
    const GhwObjectHeader* m = m_pMat[page] ? GRegistry_Find(m_pMat[page], GHW_KIND_MATERIAL) : nullptr;
    m_texSerial[page] = t ? t->serial : 0;
    m_matSerial[page] = m ? m->serial : 0;
    // SaveCache writes from these copies, as the pixels are not read back from the textures.
    if (m_nFlags & GFONT_KEEP_PAGES) {
        m_pPixels[page] = new (std::nothrow) u32[GFONT_PAGE_PIXELS];
        if (!m_pPixels[page]) return false;
        memcpy(m_pPixels[page], pixels, GFONT_PAGE_BYTES);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Building from a typeface

bool GFont::Dilate(u32* image, u32 n, u32 passes) {
    // No 2 x 2 window fits or no pass is wanted, so the image is already the result.
    if (n < 2 || !passes) return true;
    u32* copy = new (std::nothrow) u32[static_cast<size_t>(n) * n];
    if (!copy) return false;
    for (u32 pass = 0; pass < passes; pass++) {
        // Each pass reads from a snapshot; reading the image being written would let one lit pixel
        // spread across the whole row in a single pass.
        memcpy(copy, image, static_cast<size_t>(n) * n * 4);
        for (u32 y = 0; y + 1 < n; y++) {
            const u32* r0 = copy + static_cast<size_t>(y) * n;
            const u32* r1 = r0 + n;
            u32* o0 = image + static_cast<size_t>(y) * n;
            u32* o1 = o0 + n;
            for (u32 x = 0; x + 1 < n; x++) {
                u32 sum = (r0[x] & 0xFF) + (r0[x + 1] & 0xFF) + (r1[x] & 0xFF) + (r1[x + 1] & 0xFF);
                // Four pixels of 64 sum to 256 and turn white, four of 63 sum to 252 and stay as
                // they are. A single full pixel lies in four windows, so one pass grows it to 3 x
                // 3 and two passes to 5 x 5.
                if (sum >= 255) o0[x] = o0[x + 1] = o1[x] = o1[x + 1] = 0xFFFFFFFF;
            }
        }
    }
    delete[] copy;
    return true;
}

// GDI leaves coverage as a grey level; this moves it to alpha under plain white, so 0x00404040
// becomes 0x40FFFFFF and the edges fade without darkening.
void GFont::AlphaFromBlue(u32* image, u32 count) {
    for (u32 i = 0; i < count; i++) image[i] = ((image[i] & 0xFF) << 24) | 0xFFFFFF;
}

// Averages each 2 x 2 block and packs the result into the first quarter of the buffer with rows of
// n / 2 pixels, so the next call must be given n / 2.
void GFont::Downsample(u32* image, u32 n) {
    u32 h = n / 2;
    // In place: each output pixel lies at or before the first pixel of its block.
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < h; x++) {
            // With n = 4, output pixel (0, 1) is written at index 2 while its block starts at
            // index 8, so no input is overwritten before it is read.
            const u32* a = image + static_cast<size_t>(2 * y) * n + 2 * x;
            const u32* b = a + n;
            // Blue stands for all three colours. Levels 255, 255, 0 and 0 sum to 510 and give 127.
            u32 grey = ((a[0] & 0xFF) + (a[1] & 0xFF) + (b[0] & 0xFF) + (b[1] & 0xFF)) >> 2;
            u32 alpha = ((a[0] >> 24) + (a[1] >> 24) + (b[0] >> 24) + (b[1] >> 24)) >> 2;
            image[static_cast<size_t>(y) * h + x] = (alpha << 24) | (grey << 16) | (grey << 8) | grey;
        }
    }
}

// Works in place on the full-size bitmap. Growth happens before shrinking, so the three outline
// passes widen a glyph by three work pixels, which is three quarters of a page pixel.
bool GFont::FilterPage(u32* work) {
    if ((m_nFlags & GFONT_THICKEN) && !Dilate(work, GFONT_WORK_SIZE, 2)) return false;
    if (m_nFlags & GFONT_OUTLINE) {
        // The rendered grey levels with the dilated coverage as alpha: a dark border where
        // only the dilation reaches.
        u32* grey = new (std::nothrow) u32[kWorkPixels];
        if (!grey) return false;
        memcpy(grey, work, static_cast<size_t>(kWorkPixels) * 4);
        bool ok = Dilate(work, GFONT_WORK_SIZE, 3);
        // Dilate writes 0xFFFFFFFF, so the top byte marks the pixels it reached; the others keep
        // the zero GDI leaves there.
        if (ok)
            for (u32 i = 0; i < kWorkPixels; i++) work[i] = (grey[i] & 0x00FFFFFF) | (work[i] & 0xFF000000);
        delete[] grey;
        if (!ok) return false;
    } else {
        AlphaFromBlue(work, kWorkPixels);
    }
    // Two halvings leave a square a quarter as wide as the work bitmap at the start of the buffer.
    // GFONT_PAGE_SIZE must equal that width, since MakePage reads it from there.
    Downsample(work, GFONT_WORK_SIZE);
    Downsample(work, GFONT_WORK_SIZE / 2);
    return true;
}

// May be called again on a built font, as old pages are released first. After a failure the font
// has no pages, though its name, size and flags are already the new ones.
int GFont::Create(const char* name, u32 size, u32 flags) {
    ReleasePages();
    snprintf(m_szName, sizeof m_szName, "%s", name ? name : "");
    m_nSize = 2 * size;
    // Stored before any page is finished because FilterPage and MakePage read the flags from the
    // member.
    m_nFlags = flags;
    m_nSpacing = 0;
    if (flags & GFONT_OUTLINE) m_nSpacing = -2;
    // For size 32 m_nSize is 64, so italic takes off 2; together with the outline the spacing is
    // -4.
    if (flags & GFONT_ITALIC) m_nSpacing -= static_cast<i32>(m_nSize >> 5);
    m_fScale = 1.0f;
    memset(m_glyphs, 0, sizeof m_glyphs);
    // Tests the size given and not its double, which could wrap round to a small number.
    if (size > kMaxRenderSize / 2) {
        Ghw_Log("GFont::Create()   %s %lu is too large for the font pages\n", m_szName, static_cast<unsigned long>(size));
        return GHW_FAIL;
    }
    const i32 rs = static_cast<i32>(m_nSize);

    GdiWork g;
    g.dc = CreateCompatibleDC(nullptr);
    if (!g.dc) return static_cast<int>(E_FAIL);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = GFONT_WORK_SIZE;
    bi.bmiHeader.biHeight = -static_cast<LONG>(GFONT_WORK_SIZE);  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g.dib = CreateDIBSection(g.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!g.dib || !bits) return GHW_FAIL;
    g.bits = static_cast<u32*>(bits);
    SetMapMode(g.dc, MM_TEXT);
    // A negative height asks for character height without internal leading. Size 12 gives rs = 24,
    // which at 96 dots per inch is 32 work pixels and so 8 page pixels.
    g.font = CreateFontA(-MulDiv(rs, GetDeviceCaps(g.dc, LOGPIXELSY), 72), 0, 0, 0,
                         (flags & GFONT_BOLD) ? FW_BOLD : FW_NORMAL, (flags & GFONT_ITALIC) ? TRUE : FALSE, FALSE,
                         FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH,
                         m_szName);
    if (!g.font) return static_cast<int>(E_FAIL);
    g.oldBitmap = SelectObject(g.dc, g.dib);
    g.oldFont = SelectObject(g.dc, g.font);
    // White on black makes each colour byte the glyph's coverage, which the filters read from
    // blue.
    SetTextColor(g.dc, RGB(255, 255, 255));
    SetBkColor(g.dc, RGB(0, 0, 0));
    SetTextAlign(g.dc, TA_LEFT | TA_TOP);

    const i32 work = static_cast<i32>(GFONT_WORK_SIZE);
    i32 x = 0, y = 0, page = 0;
    for (u32 code = 32; code <= 254; code++) {
        // Skipped codes keep the zeroed rectangle set above, on page 0.
        if (code >= 127 && code <= 129) continue;
        char ch = static_cast<char>(code);
        SIZE ext{0, 0};
        GetTextExtentPoint32A(g.dc, &ch, 1, &ext);
        // w and h are the rectangle that is stored, a and rh the cell that is reserved. Multiples
        // of four keep edges on whole page pixels after shrinking by four. A text extent of 10 by
        // 33 gives w = 16, h = 32, a = 20 and rh = 40.
        i32 w = (ext.cx + 7) & ~3;
        i32 h = (ext.cy - 1) & ~3;
        i32 a = w + 4;
        i32 rh = h + 8;
        i32 pad = 4;
        // Slanted glyphs lean past their extent, so the cell grows by more than the rectangle.
        // With rs = 48 the cell gains 12 and the rectangle 4.
        if (flags & GFONT_ITALIC) {
            a += (rs >> 2) & ~3;
            w += (rs >> 3) & ~3;
        }
        // Leaves room for the pixels that the two dilation passes add around the glyph.
        if (flags & GFONT_THICKEN) {
            w += 4;
            a += 8;
            rh += 8;
            h += 4;
        }
        if (flags & GFONT_OUTLINE) {
            w += 12;
            a += 16;
            // The wider margin keeps the dilated border from running into the cell on the left.
            pad = 12;
            rh += 8;
            h += 8;
        }
        // Checked before placing, since neither a new row nor a new page would make room for such
        // a glyph.
        if (a > work || rh > work) {
            Ghw_Log("GFont::Create()   %s %lu: a glyph is larger than a page\n", m_szName,
                    static_cast<unsigned long>(size));
            ReleasePages();
            return GHW_FAIL;
        }
        // GDI reports the same text height for all characters of a font, so rh does not change
        // during the loop and rows do not overlap.
        if (x + a > work) {
            x = 0;
            y += rh;
        }
        if (y + rh > work) {
            // Tested before the full page is finished, so the page index never passes the end of
            // the slot arrays.
            if (page + 1 >= static_cast<i32>(GFONT_MAX_PAGES)) {
                Ghw_Log("GFont::Create()   %s %lu needs more than %u pages\n", m_szName,
                        static_cast<unsigned long>(size), GFONT_MAX_PAGES);
                ReleasePages();
                return GHW_FAIL;
            }
            if (!FilterPage(g.bits) || !MakePage(page, g.bits)) {
                ReleasePages();
                return GHW_FAIL;
            }
            m_nPages = page + 1;  // so that a later failure releases it
            // FilterPage worked in this same bitmap, and its remains would show through on the
            // next page.
            memset(g.bits, 0, static_cast<size_t>(kWorkPixels) * 4);
            page++;
            x = 0;
            y = 0;
        }
        ExtTextOutA(g.dc, x + pad, y, ETO_OPAQUE, nullptr, &ch, 1, nullptr);
        // Fractions hold for the shrunken page as well: if the work side is 1024, x = 64 becomes
        // 0.0625, which is pixel 16 of a page 256 wide.
        const f32 s = 1.0f / static_cast<f32>(work);
        m_glyphs[code - GFONT_FIRST_CODE] = GFontGlyph{page, static_cast<f32>(x) * s, static_cast<f32>(y) * s,
                                                       static_cast<f32>(x + w) * s, static_cast<f32>(y + h) * s};
        x += a;
    }
    // The loop finishes a page when the next glyph does not fit, so the last one is still waiting
    // here.
    if (!FilterPage(g.bits) || !MakePage(page, g.bits)) {
        ReleasePages();
        return GHW_FAIL;
    }
    m_nPages = page + 1;
    return GHW_OK;
}

// ---------------------------------------------------------------------------------------
// The font cache

int GFont::LoadFromMemory(const void* data, u32 size) {
    const u8* d = static_cast<const u8*>(data);
    // The size test comes first, so that the signature, header and glyph table can be read without
    // passing the end of the block.
    if (!d || size < GFONT_FILE_PAGES || memcmp(d, "FNT0", 4) != 0) return GHW_FAIL;
    if (m_nPages > 0) return GHW_FAIL;  // pages already made would be lost
    u32 reference = rd32(d + 4);
    u32 pages = rd32(d + 8);
    // The reference size is a divisor below, so zero is refused.
    if (reference == 0 || pages < 1 || pages > GFONT_MAX_PAGES) return GHW_FAIL;
    // Computed in 64 bits so that the product cannot wrap. Extra bytes after the last page are
    // accepted.
    if (size < GFONT_FILE_PAGES + static_cast<u64>(pages) * GFONT_PAGE_BYTES) return GHW_FAIL;
    // Glyphs are read into a local table and the pixel buffer is allocated before any member
    // changes, so a refused block leaves the font as it was.
    GFontGlyph glyphs[GFONT_GLYPHS];
    for (u32 i = 0; i < GFONT_GLYPHS; i++) {
        const u8* r = d + GFONT_FILE_GLYPHS + i * GFONT_FILE_GLYPH_BYTES;
        glyphs[i] = GFontGlyph{static_cast<i32>(rd32(r)), rdf32(r + 4), rdf32(r + 8), rdf32(r + 12), rdf32(r + 16)};
        if (!soundGlyph(glyphs[i], static_cast<i32>(pages))) return GHW_FAIL;
    }
    u32* pixels = new (std::nothrow) u32[GFONT_PAGE_PIXELS];
    if (!pixels) return GHW_FAIL;

    // A file made for half of GFONT_REFERENCE_SIZE gets a scale of 2, so its text comes out at the
    // same size.
    m_fScale = static_cast<f32>(GFONT_REFERENCE_SIZE) / static_cast<f32>(reference);
    m_nSpacing = static_cast<i32>(rd32(d + 12));
    memcpy(m_glyphs, glyphs, sizeof m_glyphs);
    // The flags keep their values, but a loaded font keeps no page copies.
    u32 flags = m_nFlags;
    m_nFlags &= ~GFONT_KEEP_PAGES;
    for (u32 p = 0; p < pages; p++) {
        const u8* src = d + GFONT_FILE_PAGES + static_cast<size_t>(p) * GFONT_PAGE_BYTES;
        for (u32 i = 0; i < GFONT_PAGE_PIXELS; i++) pixels[i] = rd32(src + 4 * i);
        // With the copy flag cleared this cannot return false; a page without a texture is left
        // out when drawing.
        MakePage(static_cast<i32>(p), pixels);
    }
    m_nFlags = flags;
    m_nPages = static_cast<i32>(pages);
    delete[] pixels;
    return GHW_OK;
}

int GFont::LoadCache(const char* fileName) {
    if (!fileName) return GHW_FAIL;
    HFILE f = _lopen(fileName, OF_READ);
    if (f == HFILE_ERROR) return GHW_FAIL;
    // The end position gives the length, and the second seek must land on 0 before the file can be
    // read.
    LONG size = _llseek(f, 0, FILE_END);
    if (size < 0 || _llseek(f, 0, FILE_BEGIN) != 0) {
        _lclose(f);
        return GHW_FAIL;
    }
    // An empty file still gets a one-byte block; LoadFromMemory then refuses it by its size.
    u8* block = new (std::nothrow) u8[size > 0 ? static_cast<size_t>(size) : 1];
    if (!block) {
        _lclose(f);
        return GHW_FAIL;
    }
    UINT got = _lread(f, block, static_cast<UINT>(size));
    _lclose(f);
    // A short read is refused. A read error gives the largest UINT, which no non-negative LONG
    // size can equal.
    int r = got == static_cast<UINT>(size) ? LoadFromMemory(block, static_cast<u32>(size)) : GHW_FAIL;
    delete[] block;
    return r;
}

// Works for a font built with GFONT_KEEP_PAGES. A loaded font has no page copies and is refused by
// the loop below.
int GFont::SaveCache(const char* fileName) {
    if (!fileName || m_nPages < 1 || m_nPages > static_cast<i32>(GFONT_MAX_PAGES)) return GHW_FAIL;
    for (i32 p = 0; p < m_nPages; p++)
        if (!m_pPixels[p]) return GHW_FAIL;
    size_t total = GFONT_FILE_PAGES + static_cast<size_t>(m_nPages) * GFONT_PAGE_BYTES;
    u8* out = new (std::nothrow) u8[total];
    if (!out) return GHW_FAIL;
    // Clears just the part before the pages, so gaps in the header have defined contents; the
    // pages are overwritten in full.
    memset(out, 0, GFONT_FILE_PAGES);
    memcpy(out, "FNT0", 4);
    // The reference written is the constant itself, so the file loads with a scale of 1.
    wr32(out + 4, GFONT_REFERENCE_SIZE);
    wr32(out + 8, static_cast<u32>(m_nPages));
    wr32(out + 12, static_cast<u32>(m_nSpacing));
    for (u32 i = 0; i < GFONT_GLYPHS; i++) {
        u8* r = out + GFONT_FILE_GLYPHS + i * GFONT_FILE_GLYPH_BYTES;
        const GFontGlyph& g = m_glyphs[i];
        wr32(r, static_cast<u32>(g.page));
        wrf32(r + 4, g.left);
        wrf32(r + 8, g.top);
        wrf32(r + 12, g.right);
        wrf32(r + 16, g.bottom);
    }
    for (i32 p = 0; p < m_nPages; p++) {
        u8* dst = out + GFONT_FILE_PAGES + static_cast<size_t>(p) * GFONT_PAGE_BYTES;
        for (u32 i = 0; i < GFONT_PAGE_PIXELS; i++) wr32(dst + 4 * i, m_pPixels[p][i]);
    }
    int r = file_SaveFile(fileName, out, static_cast<u32>(total)) == 0 ? GHW_OK : GHW_FAIL;
    delete[] out;
    return r;
}

// ---------------------------------------------------------------------------------------
// Measuring

int GFont::MeasureChar(u8 code, GFontExtent* out) {
    if (!out) return GHW_FAIL;
    const GFontGlyph& space = m_glyphs[0];
    // The rectangle of the space gives the line height for all characters.
    i32 lineHeight = truncSat((space.bottom - space.top) * 256.0f * m_fScale);
    if (code == 9) {
        if (m_nTabWidth) {
            // The tab width is returned as set, without m_fScale.
            out->width = m_nTabWidth;
            out->height = lineHeight;
            return GHW_OK;
        }
        code = 32;
    }
    // Compared as a signed byte: 128 to 255 count as control codes.
    if (static_cast<i8>(code) < 32) {
        out->width = 0;
        out->height = 0;
        return GHW_FAIL;
    }
    const GFontGlyph& g = m_glyphs[code - GFONT_FIRST_CODE];
    // The width of the rectangle alone; m_nSpacing is not included, so adding up characters does
    // not give the result of MeasureText.
    out->width = truncSat((g.right - g.left) * 256.0f * m_fScale);
    out->height = lineHeight;
    return GHW_OK;
}

int GFont::MeasureText(const char* text, GFontExtent* out) {
    if (!text || !out) return GHW_FAIL;
    const f32 line = (m_glyphs[0].bottom - m_glyphs[0].top) * 256.0f;
    // Each advance is the rectangle's width plus the spacing less one: in an outlined font with
    // spacing -2, a glyph 10 wide moves x by 7.
    const f32 advanceExtra = static_cast<f32>(m_nSpacing) - 1.0f;
    // The total starts at one line, so empty text has the height of a line and each newline adds
    // another.
    f32 x = 0.0f, widest = 0.0f, total = line;
    for (const u8* p = reinterpret_cast<const u8*>(text); *p; p++) {
        u8 c = *p;
        if (c == 10) {
            total += line;
            x = 0.0f;
            continue;
        }
        if (c == 9) {
            if (m_nTabWidth) {
                const f32 tab = static_cast<f32>(m_nTabWidth);
                // Moves to the next stop even from a stop: with a tab of 40, both x = 40 and x =
                // 50 go to 80. Widest is not updated here, so a trailing tab adds no width.
                x = (std::floor(x / tab) + 1.0f) * tab;
                continue;
            }
            c = 32;
        }
        if (c < 32 || c > 126) continue;
        const GFontGlyph& g = m_glyphs[c - GFONT_FIRST_CODE];
        x += (g.right - g.left) * 256.0f + advanceExtra;
        if (x > widest) widest = x;
    }
    // Scaled and truncated once at the end, so rounding does not build up from glyph to glyph.
    out->width = truncSat(widest * m_fScale);
    out->height = truncSat(total * m_fScale);
    return GHW_OK;
}

// Zero, which negative widths become, turns tab stops off, and a tab then counts as a space.
int GFont::SetTabWidth(i32 width) {
    m_nTabWidth = width < 0 ? 0 : width;
    return GHW_OK;
}

i32 GFont::GetPageCount() { return m_nPages; }

// Null for a page out of range, and also for one whose material could not be made.
GMaterial* GFont::GetPageMaterial(i32 page) {
    if (page < 0 || page >= m_nPages || page >= static_cast<i32>(GFONT_MAX_PAGES)) return nullptr;
    return m_pMat[page];
}

// ---------------------------------------------------------------------------------------
// Drawing

int GFont::DrawText(f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags, f32 z) {
    if (!Ghw_GetDevice() || !text) return GHW_FAIL;
    // The text moves as one block by its widest line, and all lines share the resulting left edge.
    // A width of 100 at xScale 2 shifts by 100 when centred and by 200 when right-aligned; with
    // both flags set, centring wins.
    if (flags & (GFONT_DRAW_CENTRE | GFONT_DRAW_RIGHT)) {
        GFontExtent e{0, 0};
        MeasureText(text, &e);
        if (flags & GFONT_DRAW_CENTRE) x -= static_cast<f32>(e.width) * xScale * 0.5f;
        else x -= static_cast<f32>(e.width) * xScale;
    }
    const f32 x0 = x;
    const f32 sx = xScale * m_fScale;
    const f32 sy = yScale * m_fScale;
    const f32 line = (m_glyphs[0].bottom - m_glyphs[0].top) * 256.0f;
    const f32 advanceExtra = (static_cast<f32>(m_nSpacing) - 1.0f) * sx;
    const u32 extra = (flags & GFONT_DRAW_DEPTH) ? GFONT_EXTRA_DEPTH : GFONT_EXTRA_NO_DEPTH;
    const i32 pages = m_nPages < static_cast<i32>(GFONT_MAX_PAGES) ? m_nPages : static_cast<i32>(GFONT_MAX_PAGES);

    // Walks the whole text once for each page. The pen advances for all glyphs in each pass while
    // quads are made just for those on the current page, so positions agree and the material
    // changes per page, not per glyph.
    for (i32 page = 0; page < pages; page++) {
        // A page whose texture could not be made, or whose material is gone, is not drawn:
        // its quads would show as plain rectangles.
        GMaterial* material = PageMaterialLive(static_cast<u32>(page)) ? m_pMat[page] : nullptr;
        u32 n = 0;
        auto flush = [&] {
            if (material) {
                Ghw.ApplyMaterial(material, extra);
                Ghw.DrawPrimitive(kPrimTriangleList, g_batch, n);
            }
            // The count is reset even when nothing is drawn, otherwise a page without a material
            // would run past the end of the batch.
            n = 0;
        };
        f32 px = x0, py = y;
        for (const u8* p = reinterpret_cast<const u8*>(text); *p; p++) {
            u8 c = *p;
            if (c == 10) {
                px = x0;
                py += line * sy;
                continue;
            }
            if (c == 9) {
                if (m_nTabWidth) {
                    const f32 tab = static_cast<f32>(m_nTabWidth);
                    // Stops are counted from the left edge of the text: with x0 = 100, a tab of 40
                    // and px = 150, the pen goes to 180. A negative advance can put the pen left
                    // of x0, and the tab then returns it there.
                    px = px < x0 ? x0 : x0 + (std::floor((px - x0) / tab) + 1.0f) * tab;
                    continue;
                }
                c = 32;
            }
            // Characters are read as unsigned bytes, so codes from 128 up give a positive glyph
            // index.
            if (c < 32 || c == 127) continue;
            const GFontGlyph& g = m_glyphs[c - GFONT_FIRST_CODE];
            const f32 gw = (g.right - g.left) * 256.0f * sx;
            const f32 gh = (g.bottom - g.top) * 256.0f * sy;
            if (g.page == page) {
                // Direct3D 8 puts pixel centres at whole coordinates, so moving by half a pixel
                // lines texels up with pixels and keeps unscaled text sharp.
                emitQuad(g_batch + n, px - 0.5f, py - 0.5f, px + gw - 0.5f, py + gh - 0.5f, g, colour, z);
                n += 6;
                if (n == GFONT_BATCH_VERTICES) flush();
            }
            px += gw + advanceExtra;
        }
        // Draws what is left of the page's last, partly filled batch.
        if (n) flush();
    }
    return GHW_OK;
}

int GFont::DrawTextZ(f32 x, f32 y, u32 colour, const char* text, u32 flags, f32 z) {
    return DrawText(x, y, colour, text, 1.0f, 1.0f, flags, z);
}

// ---------------------------------------------------------------------------------------
// Plain functions

GFont* GFont_New() { return new (std::nothrow) GFont; }

// Runs just the destructor, so GFont_ReleasePages has to come first if the page textures are to be
// released. Null is accepted.
int GFont_Delete(GFont* font) {
    delete font;
    return GHW_OK;
}

// Like the other wrappers that take a font and return its result, this answers a null font with
// GHW_FAIL.
int GFont_Create(GFont* font, const char* name, u32 size, u32 flags) {
    return font ? font->Create(name, size, flags) : GHW_FAIL;
}

int GFont_LoadFromMemory(GFont* font, const void* data, u32 size) {
    return font ? font->LoadFromMemory(data, size) : GHW_FAIL;
}

int GFont_ReleasePages(GFont* font) { return font ? font->ReleasePages() : GHW_FAIL; }

// Uses the fixed depth 0.5; the functions ending in Z let the caller choose it.
int GFont_DrawText(GFont* font, f32 x, f32 y, u32 colour, const char* text, u32 flags) {
    return font ? font->DrawText(x, y, colour, text, 1.0f, 1.0f, flags, 0.5f) : GHW_FAIL;
}

int GFont_DrawTextScaled(GFont* font, f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags) {
    return font ? font->DrawText(x, y, colour, text, xScale, yScale, flags, 0.5f) : GHW_FAIL;
}

int GFont_DrawTextZ(GFont* font, f32 x, f32 y, u32 colour, const char* text, u32 flags, f32 z) {
    return font ? font->DrawText(x, y, colour, text, 1.0f, 1.0f, flags, z) : GHW_FAIL;
}

int GFont_DrawTextScaledZ(GFont* font, f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags,
                          f32 z) {
    return font ? font->DrawText(x, y, colour, text, xScale, yScale, flags, z) : GHW_FAIL;
}

int GFont_MeasureText(GFont* font, const char* text, GFontExtent* out) {
    return font ? font->MeasureText(text, out) : GHW_FAIL;
}

int GFont_MeasureChar(GFont* font, u8 code, GFontExtent* out) {
    return font ? font->MeasureChar(code, out) : GHW_FAIL;
}

int GFont_SetTabWidth(GFont* font, i32 width) { return font ? font->SetTabWidth(width) : GHW_FAIL; }

// Font code gets its textures and materials through Ghw and has nothing of its own to let go here.
void GFont_ResetHookLost() {}

void GFont_ResetHookRestored() {}
