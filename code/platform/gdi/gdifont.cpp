// GDI-shaped font building on FreeType and fontconfig (see gdifont.h).
#include "platform/gdi/gdifont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/files/pl_ascii.h"
#include "platform/internal/pl_window.h"

// Draws text into 32-bit memory bitmaps with FreeType, on faces that fontconfig picks. Contexts
// and objects are heap structs whose addresses sit in two sets, where the context calls and
// DeleteObject look a handle up before reading it. CreateFontA goes through openFace and makeFont,
// which fix a font's size and metrics once; measuring then uses advanceOf, and drawing uses
// loadGlyph, blitGlyph and blendPixel. A bitmap must be selected into a context to receive text,
// and DeleteObject refuses a created object that is still selected. FreeType and fontconfig start
// on first use and are not retried after a failure.
enum : u32 { PL_GDI_BITMAP = 1, PL_GDI_FONT = 2 };

// Common head of bitmaps and fonts. SelectObject and DeleteObject get an untyped handle and read
// type to choose the cast, so this must stay the first base.
struct PlGdiObject {
    u32 type;
    bool stock;  // made by the layer, never deleted
};

// Rows are width values long with no padding, as pixelRow relies on. DeleteObject frees bits,
// which is calloc memory except in the stock bitmap.
struct PlBitmap : PlGdiObject {
    int width = 0;
    int height = 0;     // rows
    bool topDown = true;
    u32* bits = nullptr;
    // The one context holding this bitmap, or null. It stays null for the stock bitmap, which many
    // contexts share.
    PlDc* selectedIn = nullptr;
};

// Owns its FreeType face, closed with the font. The face has a single glyph slot, so loading a
// glyph overwrites the one before.
struct PlFont : PlGdiObject {
    FT_Face face = nullptr;
    int ppem = 0;
    int xppem = 0;
    // Pixels above and below the baseline; with descent this makes the cell height used for
    // extents and background fills.
    int ascent = 0;
    int descent = 0;
    bool synthBold = false;
    bool synthItalic = false;
    bool mono = false;
    int weight = FW_NORMAL;  // as asked
    int advance[256];  // -1 until measured
    // Number of contexts this font is selected into. Unlike a bitmap it may be in several, and
    // DeleteObject waits for zero.
    u32 selections = 0;
};

// The bitmap and font are borrowed, not owned. bitmap is non-null from creation on, since
// SelectObject accepts no null object.
struct PlDc {
    PlBitmap* bitmap;
    PlFont* font;  // null: the stock font
    COLORREF text;
    COLORREF bk;
    UINT align;
    int mapMode;
};

namespace {

FT_Library g_ft = nullptr;
bool g_ftTried = false;
bool g_fcReady = false;
bool g_fcTried = false;

std::unordered_set<const void*> g_objects;
std::unordered_set<const PlDc*> g_dcs;

u32 g_stockPixel = 0;
PlBitmap g_stockBitmap = [] {
    PlBitmap b;
    b.type = PL_GDI_BITMAP;
    b.stock = true;
    b.width = 1;
    b.height = 1;
    b.bits = &g_stockPixel;
    return b;
}();
PlFont* g_stockFont = nullptr;

constexpr int kLogPixels = 96;
constexpr int kMaxPpem = 4096;
// 67,108,864 pixels, or 256 MiB at four bytes each.
constexpr i64 kMaxDibPixels = 64 * 1024 * 1024;

// The faces the game names, on their metric-compatible stand-ins.
struct FaceAlias {
    const char* asked;
    const char* family;
};
// Matched against the whole name without case: "arial" is replaced, while "Arial Black" goes to
// fontconfig unchanged.
constexpr FaceAlias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};
constexpr const char* kFallbackFamily = "DejaVu Sans";
// Opened by path, so a font can still be made when fontconfig itself does not start.
constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool liveDc(HDC dc) { return dc && g_dcs.count(dc); }

bool ensureFreeType() {
    if (!g_ftTried) {
        g_ftTried = true;
        if (FT_Init_FreeType(&g_ft) != 0) g_ft = nullptr;
    }
    return g_ft != nullptr;
}

bool ensureFontconfig() {
    if (!g_fcTried) {
        g_fcTried = true;
        g_fcReady = FcInit() == FcTrue;
    }
    return g_fcReady;
}

// What was matched, including the weight and slant the face really has. makeFont compares these
// with the request to decide which styles to simulate.
struct FaceChoice {
    std::string path;
    int index = 0;
    int fcWeight = FC_WEIGHT_REGULAR;
    int fcSlant = FC_SLANT_ROMAN;
};

// Fontconfig substitutes another font when the family is not installed, so true means that some
// face was found, not that its name matches.
bool matchFamily(const char* family, int weight, bool italic, FaceChoice* out) {
    if (!ensureFontconfig()) return false;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Converts to fontconfig's own scale, where 400 becomes 80 and 700 becomes 200; the weight
    // read back below is on that scale too.
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        // file points into m, so the path is copied before m is destroyed.
        out->path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(m, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
        if (FcPatternGetInteger(m, FC_WEIGHT, 0, &out->fcWeight) != FcResultMatch) out->fcWeight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(m, FC_SLANT, 0, &out->fcSlant) != FcResultMatch) out->fcSlant = FC_SLANT_ROMAN;
    }
    FcPatternDestroy(m);
    return ok;
}

// Refuses bitmap-only faces and a zero em, by which makeFont would divide. The caller owns the
// face returned.
FT_Face openScalable(const FaceChoice& c) {
    if (!ensureFreeType()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(g_ft, c.path.c_str(), c.index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

// The face a name stands for, opened; null when not even the fallback opens.
FT_Face openFace(const char* faceName, int weight, bool italic, bool fixedPitch, FaceChoice* choice) {
    char name[32];
    snprintf(name, sizeof name, "%s", faceName ? faceName : "");  // LOGFONT keeps 31 characters
    const char* family = name[0] ? name : (fixedPitch ? "monospace" : "sans-serif");
    for (const FaceAlias& a : kAliases)
        if (pl_EqualNoCase(name, a.asked)) family = a.family;
    // Tries the requested family, then the fallback family, then the fallback file. Each try
    // overwrites choice, so on success it describes the face that was opened.
    if (matchFamily(family, weight, italic, choice))
        if (FT_Face f = openScalable(*choice)) return f;
    if (matchFamily(kFallbackFamily, weight, italic, choice))
        if (FT_Face f = openScalable(*choice)) return f;
    *choice = FaceChoice{};
    // The reset choice says regular and upright, so a bold or italic request on this file gets
    // simulated styles.
    choice->path = kFallbackFile;
    return openScalable(*choice);
}

// Works on the magnitude so that halves go away from zero: 5 / 2 gives 3 and -5 / 2 gives -3.
int roundDiv(i64 num, i64 den) {
    // Positive denominators only.
    return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

// Opens the face, turns its font units into pixel metrics, sets the size and registers the font.
// Failures after the opening close the face here, so a null result leaves nothing to free.
PlFont* makeFont(int height, int width, int weight, bool italic, bool mono, bool fixedPitch, const char* faceName) {
    // Must come before the clamp, which would turn the 0 of FW_DONTCARE into 1, the lightest
    // weight.
    if (weight == FW_DONTCARE) weight = FW_NORMAL;
    weight = std::clamp(weight, 1, 1000);
    FaceChoice choice;
    FT_Face face = openFace(faceName, weight, italic, fixedPitch, &choice);
    if (!face) return nullptr;

    i64 upem = face->units_per_EM;
    i64 winA = 0, winD = 0;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. In that case, or when both values
    // are zero, the face's own ascender and descender are used.
    if (os2 && os2->version != 0xFFFF) {
        winA = os2->usWinAscent;
        winD = os2->usWinDescent;
    }
    if (winA + winD <= 0) {
        winA = std::max<i64>(face->ascender, 0);
        winD = std::max<i64>(-static_cast<i64>(face->descender), 0);
    }
    // Keeps the sum above zero, since the positive-height branch divides by it.
    if (winA + winD <= 0) winA = upem;

    PlFont* f = new (std::nothrow) PlFont;
    if (!f) {
        FT_Done_Face(face);
        return nullptr;
    }
    f->type = PL_GDI_FONT;
    f->stock = false;
    f->face = face;
    f->mono = mono;
    f->weight = weight;
    // A face that is already demibold or heavier is left alone, so a real bold is not thickened
    // again.
    f->synthBold = weight >= FW_SEMIBOLD && choice.fcWeight < FC_WEIGHT_DEMIBOLD;
    f->synthItalic = italic && choice.fcSlant == FC_SLANT_ROMAN;
    // The array has no initializer; advanceOf needs -1 to tell an unmeasured byte from a width of
    // zero.
    std::fill(std::begin(f->advance), std::end(f->advance), -1);

    if (height == 0) height = -16;  // the default: 12 points at 96 pixels per inch
    if (height < 0) {
        // The em height is given. With 2048 units per em, Windows ascent 1854 and descent 434,
        // height -16 gives ascent 14 and descent 3, a cell of 17.
        i64 em = std::min<i64>(-static_cast<i64>(height), kMaxPpem);
        f->ppem = static_cast<int>(em);
        f->ascent = roundDiv(winA * em, upem);
        f->descent = roundDiv(winD * em, upem);
    } else {
        // The cell height is given. The same font at height 16 gets 16 * 2048 / 2288, so ppem 14,
        // with ascent 13. The descent is the remainder, 3, so that both add up to exactly the
        // cell.
        i64 cell = std::min<i64>(height, kMaxPpem);
        f->ppem = std::max(1, roundDiv(cell * upem, winA + winD));
        f->ascent = roundDiv(winA * cell, winA + winD);
        f->descent = static_cast<int>(cell) - f->ascent;
    }
    f->xppem = f->ppem;
    // width asks for an average character width. With 2048 units per em and an average of 1024,
    // width 10 gives xppem 20; a zero or negative width keeps the face's proportions.
    if (width > 0 && os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        f->xppem = std::clamp(roundDiv(static_cast<i64>(std::min(width, kMaxPpem)) * upem, os2->xAvgCharWidth), 1,
                              kMaxPpem);
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(f->xppem), static_cast<FT_UInt>(f->ppem)) != 0) {
        FT_Done_Face(face);
        delete f;
        return nullptr;
    }
    g_objects.insert(f);
    return f;
}

// Makes the stock font on first need. A null result means no face could be opened, and the next
// call tries again.
PlFont* fontOf(PlDc* dc) {
    if (dc->font) return dc->font;
    if (!g_stockFont) {
        // The system font: bold, a 16-pixel cell.
        g_stockFont = makeFont(16, 0, FW_BOLD, false, false, false, "");
        if (g_stockFont) g_stockFont->stock = true;
    }
    return g_stockFont;
}

FT_Int32 loadFlags(const PlFont* f) {
    return FT_LOAD_NO_BITMAP | (f->mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
}

// A character the face lacks yields index 0, the face's missing-glyph shape, and is still drawn
// and measured.
FT_UInt glyphOf(const PlFont* f, u8 byte) { return FT_Get_Char_Index(f->face, pl_CodePointOfAnsi(byte)); }

// Loads a byte's glyph outline with the simulated styles applied.
bool loadGlyph(PlFont* f, u8 byte) {
    if (FT_Load_Glyph(f->face, glyphOf(f, byte), loadFlags(f)) != 0) return false;
    // Valid only until the next load on the same face.
    FT_GlyphSlot slot = f->face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (f->synthItalic) {
            // In 16.16 fixed point 0x366A is about 0.21: points move right by that share of their
            // height, a slant of some 12 degrees, and the baseline stays put.
            FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (f->synthBold) {
            // Outline units are 1/64 pixel, so the glyph grows by up to one pixel in width and
            // none in height. advanceOf adds the matching pixel.
            FT_Outline_EmboldenXY(&slot->outline, 64, 0);
            FT_Outline_Translate(&slot->outline, 32, 0);
        }
    }
    return true;
}

int advanceOf(PlFont* f, u8 byte) {
    int& a = f->advance[byte];
    if (a < 0) {
        // Stored before the load, so a glyph that fails to load counts as zero wide and is not
        // tried again.
        a = 0;
        // The advance is in 1/64 pixel and 32 rounds it to the nearest: 680 gives 712 >> 6, which
        // is 11.
        if (loadGlyph(f, byte)) a = static_cast<int>((f->face->glyph->advance.x + 32) >> 6) + (f->synthBold ? 1 : 0);
        // A negative advance would read as unmeasured on the next call.
        if (a < 0) a = 0;
    }
    return a;
}

// Swaps red and blue: RGB(255, 128, 0) is 0x000080FF and becomes 0x00FF8000.
u32 dibColour(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);  // 0x00RRGGBB from 0x00BBGGRR
}

struct Clip {
    int left, top, right, bottom;  // right and bottom exclusive
};

// y counts from the top however the rows are stored: in a bottom-up bitmap of 10 rows, y 0 is
// stored row 9. Callers clip y first; it is not checked here.
u32* pixelRow(PlBitmap* b, int y) {
    return b->bits + static_cast<size_t>(b->topDown ? y : b->height - 1 - y) * static_cast<size_t>(b->width);
}

// The clip must lie within the bitmap, because it alone bounds the writes. An empty or reversed
// rectangle draws nothing.
void fillRect(PlBitmap* b, const Clip& clip, int left, int top, int right, int bottom, u32 colour) {
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
    for (int y = top; y < bottom; y++) {
        u32* row = pixelRow(b, y);
        for (int x = left; x < right; x++) row[x] = colour;
    }
}

// a is coverage from 0 to 255, and 127 rounds the division: 255 over 0 at coverage 128 gives
// (32640 + 127) / 255 = 128. Only three bytes are mixed, so the fourth becomes 0.
void blendPixel(u32* p, u32 text, u32 a) {
    if (a == 0) return;
    if (a >= 255) {
        *p = text;
        return;
    }
    u32 d = *p, out = 0;
    for (int s = 0; s < 24; s += 8) {
        u32 tc = (text >> s) & 0xFF, dc = (d >> s) & 0xFF;
        out |= ((tc * a + dc * (255 - a) + 127) / 255) << s;
    }
    *p = out;
}

void blitGlyph(PlBitmap* b, const Clip& clip, const FT_Bitmap& bm, int left, int top, u32 text) {
    for (unsigned r = 0; r < bm.rows; r++) {
        int y = top + static_cast<int>(r);
        if (y < clip.top || y >= clip.bottom) continue;
        // pitch is the signed byte distance between rows and may differ from the width.
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        u32* row = pixelRow(b, y);
        for (unsigned c = 0; c < bm.width; c++) {
            int x = left + static_cast<int>(c);
            if (x < clip.left || x >= clip.right) continue;
            u32 a;
            // Mono bitmaps pack eight pixels per byte, highest bit leftmost: column 10 is bit 0x20
            // of byte 1. Gray levels are stretched to the range 0 to 255.
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                a = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
            else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                a = bm.num_grays > 1 ? src[c] * 255u / (bm.num_grays - 1u) : src[c];
            else
                continue;
            blendPixel(&row[x], text, a);
        }
    }
}

bool textArgsOk(const char* text, i64 count) { return count >= 0 && (count == 0 || text); }

}  // namespace

HDC CreateCompatibleDC(HDC) {
    PlDc* dc = new (std::nothrow) PlDc{&g_stockBitmap, nullptr, RGB(0, 0, 0), RGB(255, 255, 255), TA_LEFT | TA_TOP,
                                       MM_TEXT};
    if (!dc) return nullptr;
    g_dcs.insert(dc);
    return dc;
}

// Undoes the selections before freeing the context; otherwise DeleteObject would go on refusing
// the bitmap and font.
BOOL DeleteDC(HDC dc) {
    if (!liveDc(dc)) return FALSE;
    if (dc->bitmap && !dc->bitmap->stock) dc->bitmap->selectedIn = nullptr;
    if (dc->font && dc->font->selections) dc->font->selections--;
    g_dcs.erase(dc);
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!liveDc(dc)) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return kLogPixels;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        default: return 0;
    }
}

int SetMapMode(HDC dc, int mode) {
    if (!liveDc(dc) || mode != MM_TEXT) return 0;
    int old = dc->mapMode;
    dc->mapMode = mode;
    return old;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1)
        return nullptr;
    // Widened before the negation because the lowest 32-bit height has no positive 32-bit
    // counterpart; the product below needs 64 bits as well.
    i64 w = h.biWidth, rows = h.biHeight < 0 ? -static_cast<i64>(h.biHeight) : h.biHeight;
    if (w <= 0 || rows <= 0 || w * rows > kMaxDibPixels) return nullptr;
    PlBitmap* b = new (std::nothrow) PlBitmap;
    if (!b) return nullptr;
    b->bits = static_cast<u32*>(calloc(static_cast<size_t>(w * rows), 4));
    if (!b->bits) {
        delete b;
        return nullptr;
    }
    b->type = PL_GDI_BITMAP;
    b->stock = false;
    b->width = static_cast<int>(w);
    b->height = static_cast<int>(rows);
    b->topDown = h.biHeight < 0;
    g_objects.insert(b);
    // This is the bitmap's own memory, so the caller's pointer ends with DeleteObject.
    if (bits) *bits = b->bits;
    return b;
}

// The pitch matters only when the face name is empty, where it picks a monospace or a proportional
// family.
HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName) {
    return makeFont(height, width, weight, italic != 0, quality == NONANTIALIASED_QUALITY,
                    (pitchAndFamily & 3) == FIXED_PITCH, faceName);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!liveDc(dc) || !object) return nullptr;
    const PlGdiObject* o = static_cast<const PlGdiObject*>(object);
    // The stock bitmap is not in g_objects, so it is recognised by address.
    bool known = g_objects.count(object) || object == &g_stockBitmap || (g_stockFont && object == g_stockFont);
    if (!known) return nullptr;
    if (o->type == PL_GDI_BITMAP) {
        PlBitmap* b = static_cast<PlBitmap*>(object);
        if (!b->stock && b->selectedIn && b->selectedIn != dc) return nullptr;
        PlBitmap* old = dc->bitmap;
        // Clearing the old link before setting the new one lets the same bitmap be selected again
        // and end up linked to dc.
        if (old && !old->stock) old->selectedIn = nullptr;
        if (!b->stock) b->selectedIn = dc;
        dc->bitmap = b;
        return old;
    }
    if (o->type == PL_GDI_FONT) {
        PlFont* f = static_cast<PlFont*>(object);
        // Gives the stock font when none was selected, so the caller has a handle to select back
        // later.
        PlFont* old = fontOf(dc);
        if (dc->font && dc->font->selections) dc->font->selections--;
        dc->font = f;
        f->selections++;
        return old;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    if (object == &g_stockBitmap || (g_stockFont && object == g_stockFont)) return TRUE;
    if (!g_objects.count(object)) return FALSE;
    PlGdiObject* o = static_cast<PlGdiObject*>(object);
    if (o->type == PL_GDI_BITMAP) {
        PlBitmap* b = static_cast<PlBitmap*>(o);
        if (b->selectedIn) return FALSE;
        g_objects.erase(object);
        free(b->bits);
        delete b;
        return TRUE;
    }
    PlFont* f = static_cast<PlFont*>(o);
    if (f->selections) return FALSE;
    g_objects.erase(object);
    FT_Done_Face(f->face);
    delete f;
    return TRUE;
}

// The top byte is dropped, so a previous colour can't be mistaken for CLR_INVALID.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
    if (!liveDc(dc)) return CLR_INVALID;
    COLORREF old = dc->text;
    dc->text = colour & 0xFFFFFF;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (!liveDc(dc)) return CLR_INVALID;
    COLORREF old = dc->bk;
    dc->bk = colour & 0xFFFFFF;
    return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
    if (!liveDc(dc)) return GDI_ERROR;
    UINT old = dc->align;
    dc->align = align;
    return old;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
    if (!liveDc(dc) || !size || !textArgsOk(text, count)) return FALSE;
    PlFont* f = fontOf(dc);
    if (!f) return FALSE;
    i64 cx = 0;
    for (int i = 0; i < count; i++) cx += advanceOf(f, static_cast<u8>(text[i]));
    size->cx = static_cast<LONG>(std::min<i64>(cx, INT32_MAX));
    size->cy = f->ascent + f->descent;
    return TRUE;
}

// The background goes down before the glyphs because blendPixel mixes the text colour with what
// the bitmap already holds. Both text and fills use the context's current colours, font and
// alignment.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx) {
    if (!liveDc(dc) || !textArgsOk(text, count) || count > INT32_MAX) return FALSE;
    PlFont* f = fontOf(dc);
    if (!f) return FALSE;
    PlBitmap* b = dc->bitmap;
    Clip clip{0, 0, b->width, b->height};
    if (b->stock) clip = Clip{0, 0, 0, 0};  // the stock bitmap takes no drawing
    if (rect && (options & ETO_CLIPPED)) {
        clip.left = std::max<int>(clip.left, rect->left);
        clip.top = std::max<int>(clip.top, rect->top);
        clip.right = std::min<int>(clip.right, rect->right);
        clip.bottom = std::min<int>(clip.bottom, rect->bottom);
    }
    if (rect && (options & ETO_OPAQUE)) {
        Clip all{0, 0, b->stock ? 0 : b->width, b->stock ? 0 : b->height};
        fillRect(b, all, rect->left, rect->top, rect->right, rect->bottom, dibColour(dc->bk));
    }

    i64 total = 0;
    // dx replaces the font's advances here and in the drawing loop alike, so the alignment and
    // background agree with the pen.
    for (UINT i = 0; i < count; i++) total += dx ? dx[i] : advanceOf(f, static_cast<u8>(text[i]));
    int cell = f->ascent + f->descent;
    i64 left = x, top = y;
    // TA_CENTER (6) contains the TA_RIGHT bit (2), and TA_BASELINE (24) the TA_BOTTOM bit (8), so
    // the larger value is compared whole and tested first.
    if ((dc->align & TA_CENTER) == TA_CENTER) left -= total / 2;
    else if (dc->align & TA_RIGHT) left -= total;
    if ((dc->align & TA_BASELINE) == TA_BASELINE) top -= f->ascent;
    else if (dc->align & TA_BOTTOM) top -= cell;
    // Text this far out is dropped but counts as drawn, which leaves room for the int sums below.
    if (left < INT32_MIN / 2 || left > INT32_MAX / 2 || top < INT32_MIN / 2 || top > INT32_MAX / 2) return TRUE;

    // The background mode is OPAQUE: the text's cell takes the background colour.
    i64 right = std::min<i64>(left + total, INT32_MAX / 2);
    fillRect(b, clip, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
             static_cast<int>(top + cell), dibColour(dc->bk));

    u32 colour = dibColour(dc->text);
    i64 pen = left;
    int baseline = static_cast<int>(top) + f->ascent;
    FT_Render_Mode mode = f->mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    for (UINT i = 0; i < count; i++) {
        u8 c = static_cast<u8>(text[i]);
        int adv = dx ? dx[i] : advanceOf(f, c);
        // The advances can carry the pen out of range part way; such a glyph is skipped while the
        // pen still moves on.
        if (pen > INT32_MIN / 2 && pen < INT32_MAX / 2 && loadGlyph(f, c)) {
            FT_GlyphSlot slot = f->face->glyph;
            // bitmap_top counts upward from the baseline while rows count downward, hence the
            // subtraction.
            if (FT_Render_Glyph(slot, mode) == 0)
                blitGlyph(b, clip, slot->bitmap, static_cast<int>(pen) + slot->bitmap_left, baseline - slot->bitmap_top,
                          colour);
        }
        pen += adv;
    }
    return TRUE;
}

// The sign is moved into p so that rounding works on magnitudes: MulDiv(12, 96, 72) is 16 and
// MulDiv(-5, 1, 2) is -3. Since -1 is also a possible quotient, it does not prove a failure.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    i64 p = static_cast<i64>(number) * numerator;
    i64 d = denominator;
    if (d < 0) {
        p = -p;
        d = -d;
    }
    i64 q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

// Opens the face only to learn which of openFace's tries succeeds, then closes it. Either output
// may be null, and a long path is cut to pathSize.
bool pl_GdiFontFile(const char* faceName, int weight, bool italic, char* path, size_t pathSize, int* index) {
    FaceChoice choice;
    FT_Face face = openFace(faceName, weight, italic, false, &choice);
    if (!face) return false;
    FT_Done_Face(face);
    if (path && pathSize) snprintf(path, pathSize, "%s", choice.path.c_str());
    if (index) *index = choice.index;
    return true;
}

// The type is read without a lookup in g_objects, so font must be null or point to a live object
// of this layer.
extern "C" int pl_GdiFontWeight(const void* font) {
    const PlFont* f = static_cast<const PlFont*>(font);
    return f && f->type == PL_GDI_FONT ? f->weight : 0;
}
