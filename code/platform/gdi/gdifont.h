// GDI-shaped text output into memory bitmaps, on FreeType and fontconfig: memory device
// contexts, 32-bit DIB sections, TrueType fonts made by CreateFontA, text extents and
// ExtTextOutA. This is what the font builder of the graphics layer needs to render its
// glyphs; nothing here draws on a window.
//
// Faces: the names games ask for are mapped onto the metric-compatible Liberation faces
// ("Arial" is Liberation Sans, "Times New Roman" Liberation Serif, "Courier New"
// Liberation Mono, "Arial Narrow" Liberation Sans Narrow); any other name goes to
// fontconfig, and DejaVu Sans stands in when nothing can be opened. A face without a bold
// or italic style is emboldened (one pixel, advance + 1) or slanted, as GDI simulates them.
//
// Metrics as GDI gives them for TrueType: a negative height asks for that character (em)
// height in pixels, a positive one for that cell height (ascent + descent, from the OS/2
// Windows ascent and descent); ascent and descent are rounded from the font units; the
// advance widths are the hinted ones, whole pixels, without kerning.
//
// Drawing: 8-bit anti-aliased coverage (1-bit with NONANTIALIASED_QUALITY) blends the text
// colour over the bitmap; the background mode is always OPAQUE, so the text's cell (the
// advance widths by the cell height) is first filled with the background colour. The
// fourth byte of every pixel written is 0. Escapement, orientation, underline, strike-out
// and TA_UPDATECP are not supported; the only map mode is MM_TEXT.
//
// Main thread only (one FreeType library, no locks).
#pragma once
#include "platform/files/files.h"
#include "platform/types.h"
#include "platform/win/window.h"

struct PlDc;
struct PlBitmap;
struct PlFont;
typedef PlDc* HDC;
typedef PlBitmap* HBITMAP;
typedef PlFont* HFONT;
typedef DWORD COLORREF;

constexpr COLORREF RGB(u8 r, u8 g, u8 b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

struct SIZE {
    LONG cx, cy;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define BI_RGB 0
#define DIB_RGB_COLORS 0

#define MM_TEXT 1

// GetDeviceCaps indexes.
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

// A memory context compatible with the screen (the argument may be null): 96 pixels per
// inch, 32 bits per pixel, a 1 x 1 stock bitmap and the stock font selected; text colour
// black, background white, alignment TA_LEFT | TA_TOP.
HDC CreateCompatibleDC(HDC dc);
// The context's selected objects stay alive (they are only deselected).
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// The previous mode; 0 for any mode other than MM_TEXT.
int SetMapMode(HDC dc, int mode);

// A 32-bit BI_RGB bitmap whose pixels the caller reaches through *bits (B, G, R, 0 per
// pixel; rows top first for a negative height); zero-filled. Null for other formats.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

// Null only when no face at all can be opened.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);

// Selects a bitmap or font and gives the one it replaces; null for an unknown object or a
// bitmap already selected into another context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails (FALSE) for an unknown object or one still selected into a context; stock
// objects are never deleted.
BOOL DeleteObject(HGDIOBJ object);

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// The previous alignment, or GDI_ERROR.
UINT SetTextAlign(HDC dc, UINT align);

// Text in the Windows-1252 code page. cx: the advance widths; cy: the cell height.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
// With ETO_OPAQUE and a rectangle the rectangle is filled with the background colour
// first; with ETO_CLIPPED the text is clipped to it. dx (or null) gives each character's
// advance in place of the font's.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx);

// number × numerator / denominator on 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit 32 bits.
int MulDiv(int number, int numerator, int denominator);

// --- inside the layer and for tests ---

// The file and face index the name resolves to (with the weight and italic given), as
// CreateFontA would open it; false when nothing can be opened.
bool pl_GdiFontFile(const char* faceName, int weight, bool italic, char* path, size_t pathSize, int* index);
// The weight a font was made with (0 for anything else): what a dialog's control shows it
// by. Not mangled, so that the dialogs can look for it without linking this library.
extern "C" int pl_GdiFontWeight(const void* font);
