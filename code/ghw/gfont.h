// GFont: bitmap fonts. A typeface is rendered once through GDI at four times the page
// resolution into a 1024 x 1024 work image, thickened or outlined, box-filtered down to
// 256 x 256 glyph pages and uploaded as textures; or the glyph records and pages are read
// from an FNT0 font cache, which a built font can also write. Text is measured from the
// glyph records and drawn as textured quads of GhwVertex, 32 glyphs per draw call and one
// material per page.
//
// FNT0 (little-endian): "FNT0", reference size (the loaded font's scale is 800 divided by
// it), page count (1 to 16), spacing, 16 zero bytes, 224 glyph records of 20 bytes
// (codes 32 to 255: page, left, top, right, bottom), then 256 x 256 ARGB words per page.
//
// Fonts are registry objects of kind 6 on a list of their own, newest first. Every user
// releases a font's pages before destroying it. Main thread only; DrawText uses one
// static vertex buffer.
#pragma once
#include "ghw/ghwreg.h"
#include "platform/types.h"

class GTexture;
class GMaterial;

constexpr u32 GFONT_MAX_PAGES = 16;
constexpr u32 GFONT_FIRST_CODE = 32;
constexpr u32 GFONT_GLYPHS = 224;  // codes 32 to 255
constexpr u32 GFONT_WORK_SIZE = 1024;
constexpr u32 GFONT_PAGE_SIZE = 256;
constexpr u32 GFONT_PAGE_PIXELS = GFONT_PAGE_SIZE * GFONT_PAGE_SIZE;
constexpr u32 GFONT_PAGE_BYTES = GFONT_PAGE_PIXELS * 4;
constexpr u32 GFONT_NAME_SIZE = 80;

// FNT0 layout.
constexpr u32 GFONT_FILE_GLYPHS = 32;
constexpr u32 GFONT_FILE_GLYPH_BYTES = 20;
constexpr u32 GFONT_FILE_PAGES = GFONT_FILE_GLYPHS + GFONT_GLYPHS * GFONT_FILE_GLYPH_BYTES;  // 4512
constexpr u32 GFONT_REFERENCE_SIZE = 800;

// Creation flags.
enum : u32 {
    GFONT_BOLD = 0x1,
    GFONT_ITALIC = 0x2,     // wider cells, negative spacing
    GFONT_THICKEN = 0x4,    // coverage grown twice by the dilation
    GFONT_OUTLINE = 0x8,    // a dark border three dilation steps wide; spacing -2
    GFONT_KEEP_PAGES = 0x100,  // a copy of each page's pixels stays with the font (for SaveCache)
};

// Draw flags.
enum : u32 {
    GFONT_DRAW_CENTRE = 0x1,
    GFONT_DRAW_RIGHT = 0x2,  // 0x1 wins when both are set
    GFONT_DRAW_DEPTH = 0x4,  // keep the depth test
};

// What the page textures and materials are made with.
constexpr u32 GFONT_TEXTURE_FLAGS = 0x140001;  // clamp, one level, 16-bit on cards that need it
constexpr u32 GFONT_MATERIAL_FLAGS = 0x651;
constexpr u32 GFONT_EXTRA_DEPTH = 0x100000;     // no depth write
constexpr u32 GFONT_EXTRA_NO_DEPTH = 0x300000;  // no depth write, no depth test
constexpr u32 GFONT_BATCH_VERTICES = 192;       // 32 glyphs

// A glyph's rectangle on its page, in texture coordinates (1 = 256 page pixels).
struct GFontGlyph {
    i32 page;
    f32 left, top, right, bottom;
};

struct GFontExtent {
    i32 width;
    i32 height;
};

class GFont {
public:
    GhwObjectHeader m_header;
    char m_szName[GFONT_NAME_SIZE];  // the typeface given to Create
    u32 m_nSize;                     // twice the requested size
    u32 m_nFlags;
    GTexture* m_pTex[GFONT_MAX_PAGES];
    GMaterial* m_pMat[GFONT_MAX_PAGES];
    u32* m_pPixels[GFONT_MAX_PAGES];  // with GFONT_KEEP_PAGES
    i32 m_nPages;
    i32 m_nSpacing;   // extra advance in page pixels; the advance adds spacing - 1
    i32 m_nTabWidth;  // 0: a tab is a space
    GFontGlyph m_glyphs[GFONT_GLYPHS];
    f32 m_fScale;
    GFont* m_pNext;
    // The registry serials the page textures and materials had when made: a page handle
    // is used only while it is still that object (the layer may have destroyed all
    // textures and materials, and made others at the same addresses since).
    u32 m_texSerial[GFONT_MAX_PAGES];
    u32 m_matSerial[GFONT_MAX_PAGES];

    GFont();
    // Unlinks the font; its pages are not released here.
    ~GFont();
    GFont(const GFont&) = delete;
    GFont& operator=(const GFont&) = delete;

    // 0; 0x80004005 when the typeface cannot be made; -1 when the glyphs do not fit the
    // pages or memory runs out. On failure the font has no pages.
    int Create(const char* name, u32 size, u32 flags);
    // FNT0 data of the given size: 0, or -1 (nothing created) for data that are not a
    // whole, sound FNT0 file, or when the font already has pages.
    int LoadFromMemory(const void* data, u32 size);
    int LoadCache(const char* fileName);
    // 0, or -1 when the font keeps no copies of its pages or the file cannot be written;
    // an existing file is replaced whole or left as it was.
    int SaveCache(const char* fileName);
    // Releases the page materials and textures that are still the font's own.
    int ReleasePages();
    int MeasureChar(u8 code, GFontExtent* out);
    int MeasureText(const char* text, GFontExtent* out);
    // 0, or -1 without a Direct3D device or text.
    int DrawText(f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags, f32 z);
    int DrawTextZ(f32 x, f32 y, u32 colour, const char* text, u32 flags, f32 z);
    int SetTabWidth(i32 width);
    i32 GetPageCount();
    GMaterial* GetPageMaterial(i32 page);

    // The steps of finishing a work image into a page (n x n pixels).
    // With GFONT_THICKEN, GFONT_OUTLINE or neither: dilation, outline or alpha from blue,
    // then two halvings; the page is then the first 256 x 256 pixels. False when memory
    // for the copies runs out.
    bool FilterPage(u32* work);
    // Each pass: every 2 x 2 block whose blue bytes add up to 255 or more in a copy of
    // the image becomes white in the image.
    static bool Dilate(u32* image, u32 n, u32 passes);
    static void AlphaFromBlue(u32* image, u32 count);
    // n x n to n/2 x n/2 in place: grey from the blue bytes, alpha from the alpha bytes.
    static void Downsample(u32* image, u32 n);

private:
    bool MakePage(i32 page, const u32* pixels);
    bool PageMaterialLive(u32 page) const;
};

// The font list, newest first.
extern GFont* GFont_List;

// Plain-function wrappers, the font handle first; a null handle gives -1 (GFont_Delete: 0).
GFont* GFont_New();
int GFont_Delete(GFont* font);
int GFont_Create(GFont* font, const char* name, u32 size, u32 flags);
int GFont_LoadFromMemory(GFont* font, const void* data, u32 size);
int GFont_ReleasePages(GFont* font);
int GFont_DrawText(GFont* font, f32 x, f32 y, u32 colour, const char* text, u32 flags);
int GFont_DrawTextScaled(GFont* font, f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags);
int GFont_DrawTextZ(GFont* font, f32 x, f32 y, u32 colour, const char* text, u32 flags, f32 z);
int GFont_DrawTextScaledZ(GFont* font, f32 x, f32 y, u32 colour, const char* text, f32 xScale, f32 yScale, u32 flags,
                          f32 z);
int GFont_MeasureText(GFont* font, const char* text, GFontExtent* out);
int GFont_MeasureChar(GFont* font, u8 code, GFontExtent* out);
int GFont_SetTabWidth(GFont* font, i32 width);

// The device reset's hooks around the reset: page textures are managed and survive it.
void GFont_ResetHookLost();
void GFont_ResetHookRestored();
