// GDI-shaped font building: face mapping, text metrics, drawing into DIB sections and the
// rules of the GDI objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/gdifont.h"

namespace {

std::string baseName(const char* path) {
    std::string p = path;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

HFONT arial(int height, int weight = FW_NORMAL, bool italic = false, const char* face = "Arial") {
    return CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

// A memory context with a 32-bit DIB section selected, every pixel set to a marker.
struct Canvas {
    static constexpr u32 kMarker = 0x00ABCDEF;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HGDIOBJ oldFont = nullptr;
    u32* bits = nullptr;
    int w, h;

    Canvas(int width, int height, bool topDown, HFONT font) : w(width), h(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = topDown ? -height : height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<u32*>(p);
        for (int i = 0; bits && i < width * height; i++) bits[i] = kMarker;
        oldBitmap = SelectObject(dc, bitmap);
        oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
    }
    ~Canvas() {
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixel (x, y) counted from the top, whatever the row order in memory.
    u32 at(int x, int y, bool topDown = true) const { return bits[(topDown ? y : h - 1 - y) * w + x]; }
};

TEST(PlatformGdiFont, FaceNamesMapOntoTheMetricCompatibleFaces) {
    struct Row {
        const char* face;
        int weight;
        bool italic;
        const char* file;
    };
    const Row rows[] = {
        {"Arial", FW_NORMAL, false, "LiberationSans-Regular.ttf"},
        {"arial", FW_BOLD, false, "LiberationSans-Bold.ttf"},
        {"Arial", FW_NORMAL, true, "LiberationSans-Italic.ttf"},
        {"Times New Roman", FW_NORMAL, false, "LiberationSerif-Regular.ttf"},
        {"Courier New", FW_BOLD, true, "LiberationMono-BoldItalic.ttf"},
        {"Arial Narrow", FW_NORMAL, false, "LiberationSansNarrow-Regular.ttf"},
    };
    for (const Row& r : rows) {
        char path[512];
        int index = -1;
        ASSERT_TRUE(pl_GdiFontFile(r.face, r.weight, r.italic, path, sizeof path, &index)) << r.face;
        EXPECT_EQ(baseName(path), r.file) << r.face << " " << r.weight << " " << r.italic;
        EXPECT_EQ(index, 0);
    }
    // Anything else still opens a face (fontconfig's choice, DejaVu at worst).
    char path[512];
    EXPECT_TRUE(pl_GdiFontFile("No Such Face At All", FW_NORMAL, false, path, sizeof path, nullptr));
    HFONT f = arial(-20, FW_NORMAL, false, "No Such Face At All");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(DeleteObject(f));
}

TEST(PlatformGdiFont, HeightsAndExtentsFollowTheGdiRules) {
    // Liberation Sans has Arial's metrics: 2048 units, Windows ascent 1854, descent 434,
    // 'H' 1479 units wide. At a character height of 32: ascent 29, descent 7.
    HFONT em = arial(-32);
    HFONT cell = arial(36);  // the same font asked by its cell height
    ASSERT_NE(em, nullptr);
    ASSERT_NE(cell, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
    HGDIOBJ stock = SelectObject(dc, em);
    ASSERT_NE(stock, nullptr);

    SIZE h{}, hhh{}, none{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "H", 1, &h));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "HHH", 3, &hhh));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "", 0, &none));
    EXPECT_EQ(h.cy, 36);
    EXPECT_NEAR(h.cx, 23, 1);
    EXPECT_EQ(hhh.cx, 3 * h.cx);  // whole-pixel advances, no kerning
    EXPECT_EQ(hhh.cy, 36);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 36);

    // Kerning pairs do not change the extent either.
    SIZE a{}, v{}, av{};
    GetTextExtentPoint32A(dc, "A", 1, &a);
    GetTextExtentPoint32A(dc, "V", 1, &v);
    GetTextExtentPoint32A(dc, "AV", 2, &av);
    EXPECT_EQ(av.cx, a.cx + v.cx);

    SelectObject(dc, cell);
    SIZE hc{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "H", 1, &hc));
    EXPECT_EQ(hc.cy, 36);
    EXPECT_EQ(hc.cx, h.cx);

    // The code page is Windows-1252: 0x80 is the euro sign, which the face has.
    SIZE euro{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "\x80", 1, &euro));
    EXPECT_NEAR(euro.cx, 18, 1);  // 1139 units

    EXPECT_FALSE(GetTextExtentPoint32A(dc, nullptr, 1, &h));
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "H", -1, &h));
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "H", 1, nullptr));

    // The game's font height: -MulDiv(render size, LOGPIXELSY, 72).
    EXPECT_EQ(MulDiv(24, 96, 72), 32);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(7, -1, 2), -4);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(0x40000000, 4, 1), -1);

    SelectObject(dc, stock);
    EXPECT_TRUE(DeleteObject(em));
    EXPECT_TRUE(DeleteObject(cell));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(PlatformGdiFont, TextLandsInItsCellOnTheBaseline) {
    HFONT f = arial(-32);
    for (bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        Canvas c(64, 64, topDown, f);
        ASSERT_NE(c.bits, nullptr);
        SIZE ext{};
        ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "H", 1, &ext));
        ASSERT_EQ(SetTextAlign(c.dc, TA_LEFT | TA_TOP), static_cast<UINT>(TA_LEFT | TA_TOP));
        ASSERT_TRUE(ExtTextOutA(c.dc, 10, 5, ETO_OPAQUE, nullptr, "H", 1, nullptr));
        int inkTop = 64, inkBottom = -1, full = 0;
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                u32 p = c.at(x, y, topDown);
                bool inCell = x >= 10 && x < 10 + ext.cx && y >= 5 && y < 5 + ext.cy;
                if (!inCell) {
                    ASSERT_EQ(p, Canvas::kMarker) << x << "," << y;
                    continue;
                }
                // Grey levels of white on black, the fourth byte 0.
                ASSERT_EQ(p >> 24, 0u);
                ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
                ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
                if (p & 0xFF) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
                if ((p & 0xFF) == 0xFF) full++;
            }
        }
        // The baseline is ascent (29) below the top: the H stands on row 5 + 29 - 1 and is
        // 1409 units (22 pixels) high.
        EXPECT_EQ(inkBottom, 33);
        EXPECT_NEAR(inkTop, 33 - 21, 1);
        EXPECT_GT(full, 40);  // hinted stems are solid
    }
    EXPECT_TRUE(DeleteObject(f));
}

void checkAlignmentAndClipping(HFONT f) {
    Canvas ref(80, 40, true, f);
    ExtTextOutA(ref.dc, 30, 6, 0, nullptr, "Ag", 2, nullptr);
    SIZE ext{};
    GetTextExtentPoint32A(ref.dc, "Ag", 2, &ext);
    // The opaque background covers exactly the cell.
    int cellRows = 0;
    for (int y = 39; y >= 0 && !cellRows; y--)
        for (int x = 0; x < 80; x++)
            if (ref.at(x, y) != Canvas::kMarker) cellRows = y + 1 - 6;
    ASSERT_EQ(cellRows, ext.cy);

    struct Row {
        UINT align;
        int x, y;
    };
    // Each alignment given the point that puts the cell at (30, 6).
    const Row rows[] = {
        {TA_RIGHT | TA_TOP, 30 + ext.cx, 6},
        {TA_LEFT | TA_BOTTOM, 30, 6 + ext.cy},
        {TA_CENTER | TA_TOP, 30 + ext.cx / 2, 6},
    };
    for (const Row& r : rows) {
        Canvas c(80, 40, true, f);
        SetTextAlign(c.dc, r.align);
        ExtTextOutA(c.dc, r.x, r.y, 0, nullptr, "Ag", 2, nullptr);
        if (r.align == (TA_CENTER | TA_TOP) && (ext.cx & 1)) continue;  // half a pixel off
        EXPECT_EQ(std::vector<u32>(c.bits, c.bits + 80 * 40), std::vector<u32>(ref.bits, ref.bits + 80 * 40))
            << "align " << r.align;
    }

    // Clipped to a rectangle: nothing outside it changes; the opaque rectangle is filled.
    Canvas c(80, 40, true, f);
    RECT clip{35, 10, 45, 20};
    ExtTextOutA(c.dc, 30, 6, ETO_CLIPPED, &clip, "Ag", 2, nullptr);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 80; x++) {
            bool inside = x >= 35 && x < 45 && y >= 10 && y < 20;
            EXPECT_EQ(c.at(x, y), inside ? ref.at(x, y) : Canvas::kMarker) << x << "," << y;
        }
    RECT box{0, 0, 5, 5};
    SetBkColor(c.dc, RGB(0x11, 0x22, 0x33));
    ExtTextOutA(c.dc, 0, 0, ETO_OPAQUE, &box, "", 0, nullptr);
    EXPECT_EQ(c.at(4, 4), 0x00112233u);
    EXPECT_EQ(c.at(5, 5), Canvas::kMarker);

    // Far outside the bitmap nothing is touched (and nothing is written out of bounds).
    Canvas o(16, 16, false, f);
    ExtTextOutA(o.dc, -1000, 5, 0, nullptr, "Wide text", 9, nullptr);
    ExtTextOutA(o.dc, 5, 1000, 0, nullptr, "W", 1, nullptr);
    ExtTextOutA(o.dc, 0x7FFFFFF0, 0x7FFFFFF0, 0, nullptr, "W", 1, nullptr);
    for (int i = 0; i < 16 * 16; i++) ASSERT_EQ(o.bits[i], Canvas::kMarker);
}

TEST(PlatformGdiFont, AlignmentAndClippingMoveTheSameDrawing) {
    HFONT f = arial(-20);
    checkAlignmentAndClipping(f);
    EXPECT_TRUE(DeleteObject(f));
}

TEST(PlatformGdiFont, ObjectsFollowTheSelectionRules) {
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 8;
    bi.bmiHeader.biHeight = -8;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(a, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(static_cast<u32*>(bits)[63], 0u);  // zero-filled

    HGDIOBJ stockBitmap = SelectObject(a, bm);
    ASSERT_NE(stockBitmap, nullptr);
    EXPECT_EQ(SelectObject(b, bm), nullptr);  // one context at a time
    EXPECT_FALSE(DeleteObject(bm));           // still selected
    EXPECT_EQ(SelectObject(a, stockBitmap), bm);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_FALSE(DeleteObject(bm));  // gone
    int junk = 0;
    EXPECT_EQ(SelectObject(a, &junk), nullptr);
    EXPECT_FALSE(DeleteObject(&junk));

    // A font selected anywhere cannot be deleted; deleting the context deselects it.
    HFONT f = arial(-12);
    ASSERT_NE(f, nullptr);
    HGDIOBJ stockFont = SelectObject(b, f);
    EXPECT_NE(stockFont, nullptr);
    EXPECT_FALSE(DeleteObject(f));
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_TRUE(DeleteObject(stockFont));  // stock objects stay
    EXPECT_FALSE(DeleteDC(b));

    // Only 32-bit uncompressed sections are made.
    bi.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(a, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(a, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(SetMapMode(a, 8), 0);
    // Text into the stock 1 x 1 bitmap draws nothing and succeeds.
    EXPECT_TRUE(ExtTextOutA(a, 0, 0, ETO_OPAQUE, nullptr, "x", 1, nullptr));
    EXPECT_TRUE(DeleteDC(a));
}

}  // namespace
