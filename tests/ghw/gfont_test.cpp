// GFont: building from a typeface, the page filters, measuring, the FNT0 cache and the
// glyph quads DrawText hands to the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ghw/gfont.h"
#include "ghw/ghwreg.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "ghw_fixture.h"
#include "platform/gdi/gdifont.h"

namespace {

// What DrawText handed to the layer.
struct DrawCall {
    GMaterial* material;
    u32 extra;
    u32 type;
    std::vector<GhwVertex> vertices;
};
std::vector<DrawCall> g_calls;
GMaterial* g_applied = nullptr;
u32 g_extra = 0;

int recordApply(GMaterial* m, u32 extra) {
    g_applied = m;
    g_extra = extra;
    return GHW_OK;
}

int recordDraw(u32 type, const GhwVertex* v, u32 count) {
    g_calls.push_back(DrawCall{g_applied, g_extra, type, std::vector<GhwVertex>(v, v + count)});
    return GHW_OK;
}

// A page material of its own for a hand-made font.
GMaterial* pageMaterial(GFont& f, int page) {
    GMaterial* m = Ghw.CreateMaterial(nullptr, GFONT_MATERIAL_FLAGS);
    f.m_pMat[page] = m;
    f.m_matSerial[page] = m ? m->m_header.serial : 0;
    return m;
}

// Glyph rectangle of a given width and height in page pixels.
GFontGlyph glyph(i32 page, f32 x, f32 y, f32 w, f32 h) {
    return GFontGlyph{page, x / 256.0f, y / 256.0f, (x + w) / 256.0f, (y + h) / 256.0f};
}

using FontPtr = std::unique_ptr<GFont, int (*)(GFont*)>;

int releaseAndDelete(GFont* f) {
    f->ReleasePages();
    return GFont_Delete(f);
}

FontPtr newFont() { return FontPtr(GFont_New(), releaseAndDelete); }

// A font with hand-made records: space 4 wide, 'A' 10, 'B' 6, 'C' 40, 'D' 39, code 200
// 8 wide, all 12 high; spacing 1 (advance = width).
void makeHandFont(GFont& f) {
    f.m_nSpacing = 1;
    f.m_glyphs[' ' - 32] = glyph(0, 0, 0, 4, 12);
    f.m_glyphs['A' - 32] = glyph(0, 10, 0, 10, 12);
    f.m_glyphs['B' - 32] = glyph(0, 30, 0, 6, 12);
    f.m_glyphs['C' - 32] = glyph(0, 40, 20, 40, 12);
    f.m_glyphs['D' - 32] = glyph(0, 90, 20, 39, 12);
    f.m_glyphs[200 - 32] = glyph(0, 140, 20, 8, 12);
}

std::string readAll(const std::string& path) { return test_ReadFile(path); }

u32 le32(const std::string& s, size_t at) {
    return static_cast<u8>(s[at]) | (static_cast<u8>(s[at + 1]) << 8) | (static_cast<u8>(s[at + 2]) << 16) |
           (static_cast<u32>(static_cast<u8>(s[at + 3])) << 24);
}

void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}

void putF(std::string& s, size_t at, f32 f) {
    u32 b;
    memcpy(&b, &f, 4);
    put32(s, at, b);
}

// The GDI extent of one character of the font GFont::Create makes for (face, size, flags).
SIZE gdiExtent(const char* face, u32 size, u32 flags, char ch) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontA(-MulDiv(2 * static_cast<int>(size), 96, 72), 0, 0, 0, (flags & 1) ? FW_BOLD : FW_NORMAL,
                          (flags & 2) != 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE s{};
    GetTextExtentPoint32A(dc, &ch, 1, &s);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return s;
}

class GFontTest : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        Ghw_FillInterface(&Ghw);
        g_calls.clear();
        g_applied = nullptr;
    }
    void TearDown() override {
        Ghw_FillInterface(&Ghw);
        GhwTest::TearDown();
    }
    void recordDrawing() {
        Ghw.ApplyMaterial = recordApply;
        Ghw.DrawPrimitive = recordDraw;
    }
};

// ---------------------------------------------------------------------------------------
// Building

TEST_F(GFontTest, ConstructionRegistersAndListsNewestFirst) {
    u32 before = GRegistry.counts[GHW_KIND_FONT];
    GFont* a = GFont_New();
    GFont* b = GFont_New();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_header.kind, GHW_KIND_FONT);
    EXPECT_EQ(b->m_header.serial, a->m_header.serial + 1);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_FONT], before + 2);
    EXPECT_EQ(GFont_List, b);
    EXPECT_EQ(b->m_pNext, a);
    EXPECT_EQ(a->m_szName[0], 0);
    EXPECT_EQ(a->m_nPages, 0);
    EXPECT_EQ(a->m_fScale, 1.0f);
    EXPECT_EQ(GFont_Delete(b), 0);
    EXPECT_EQ(GFont_List, a);
    EXPECT_EQ(GFont_Delete(a), 0);
    EXPECT_EQ(GFont_List, nullptr);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_FONT], before);
    EXPECT_EQ(GFont_Delete(nullptr), 0);
    EXPECT_EQ(GFont_Create(nullptr, "Arial", 12, 0), -1);
    GFontExtent e;
    EXPECT_EQ(GFont_MeasureText(nullptr, "x", &e), -1);
}

TEST_F(GFontTest, CreateLaysTheGlyphsOutByTheCellRules) {
    // Per flag: extra advance beyond the glyph width, extra row height beyond the glyph
    // height, extra glyph width and height, spacing (size 36: render size 72).
    struct Row {
        u32 flags;
        i32 gap, rowGap, dw, dh, spacing;
    };
    const Row rows[] = {
        {0, 4, 8, 0, 0, 0},
        {GFONT_BOLD, 4, 8, 0, 0, 0},
        {GFONT_ITALIC, 4 + 16 - 8, 8, 8, 0, -2},  // a += 72>>2, w += 72>>3; spacing -(72>>5)
        {GFONT_THICKEN, 8, 12, 4, 4, 0},
        {GFONT_OUTLINE, 8, 8, 12, 8, -2},
        {GFONT_OUTLINE | GFONT_ITALIC, 8 + 8, 8, 20, 8, -4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        FontPtr f = newFont();
        ASSERT_EQ(f->Create("Arial", 36, r.flags), 0);
        EXPECT_STREQ(f->m_szName, "Arial");
        EXPECT_EQ(f->m_nSize, 72u);
        EXPECT_EQ(f->m_nSpacing, r.spacing);
        EXPECT_EQ(f->m_fScale, 1.0f);
        // The title font's size takes two pages, wider cells more.
        EXPECT_GE(f->GetPageCount(), 2);
        if (r.flags == 0) {
            EXPECT_EQ(f->GetPageCount(), 2);
        }

        SIZE h = gdiExtent("Arial", 36, r.flags, 'H');
        const GFontGlyph& gh = f->m_glyphs['H' - 32];
        EXPECT_EQ(std::lround((gh.right - gh.left) * 1024), ((h.cx + 7) & ~3) + r.dw);
        EXPECT_EQ(std::lround((gh.bottom - gh.top) * 1024), ((h.cy - 1) & ~3) + r.dh);

        // Codes 127 to 129 and 255 are not rendered.
        for (int c : {127, 128, 129, 255}) {
            const GFontGlyph& g = f->m_glyphs[c - 32];
            EXPECT_TRUE(g.page == 0 && g.left == 0 && g.top == 0 && g.right == 0 && g.bottom == 0) << c;
        }
        // Neighbours on a row are one cell apart; rows are one row height apart; a new
        // page starts at the top left.
        int rowsSeen = 0, pageStarts = 0;
        const GFontGlyph* prev = nullptr;
        for (int c = 32; c <= 254; c++) {
            if (c >= 127 && c <= 129) continue;
            const GFontGlyph& g = f->m_glyphs[c - 32];
            EXPECT_LE(g.right, 1.0f);
            EXPECT_LE(g.bottom, 1.0f);
            if (prev && g.page == prev->page && g.top == prev->top) {
                EXPECT_EQ(std::lround((g.left - prev->right) * 1024), r.gap) << c;
            } else if (prev && g.page == prev->page) {
                EXPECT_EQ(g.left, 0.0f) << c;
                EXPECT_EQ(std::lround((g.top - prev->bottom) * 1024), r.rowGap) << c;
                rowsSeen++;
            } else if (prev) {
                EXPECT_EQ(g.page, prev->page + 1);
                EXPECT_EQ(g.left, 0.0f);
                EXPECT_EQ(g.top, 0.0f);
                pageStarts++;
            }
            prev = &g;
        }
        EXPECT_GT(rowsSeen, 4);
        EXPECT_EQ(pageStarts, f->GetPageCount() - 1);
    }
}

TEST_F(GFontTest, PagesCarryTheFilteredCoverage) {
    struct Row {
        u32 flags;
        u32 clearMin, clearMax;  // page columns left of the ink inside the rectangle (the pad)
    };
    // The pad is 4 work pixels (one page column), 12 with the outline, whose border
    // reaches 3 work pixels left of the ink; thickening grows the ink by 2.
    const Row rows[] = {{GFONT_KEEP_PAGES, 1, 2}, {GFONT_KEEP_PAGES | GFONT_THICKEN, 0, 2},
                        {GFONT_KEEP_PAGES | GFONT_OUTLINE, 2, 3}};
    std::vector<u64> coverage;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flags);
        FontPtr f = newFont();
        ASSERT_EQ(f->Create("Arial", 12, r.flags), 0);
        ASSERT_EQ(f->GetPageCount(), 1);
        ASSERT_NE(f->m_pPixels[0], nullptr);
        const u32* px = f->m_pPixels[0];
        u64 alpha = 0;
        u32 darkBorder = 0;
        for (u32 i = 0; i < GFONT_PAGE_PIXELS; i++) {
            alpha += px[i] >> 24;
            if ((px[i] >> 24) && !(px[i] & 0xFFFFFF)) darkBorder++;
            if (!(r.flags & GFONT_OUTLINE)) {
                ASSERT_EQ(px[i] & 0xFFFFFF, 0xFFFFFFu) << i;  // white, alpha coverage
            }
        }
        coverage.push_back(alpha);
        if (r.flags & GFONT_OUTLINE) {
            EXPECT_GT(darkBorder, 100u);
        }
        // 'H', 'I' and 'l' start right of their rectangles by the pad.
        for (char c : {'H', 'I', 'l'}) {
            const GFontGlyph& g = f->m_glyphs[c - 32];
            u32 x0 = static_cast<u32>(std::lround(g.left * 256)), x1 = static_cast<u32>(std::lround(g.right * 256));
            u32 y0 = static_cast<u32>(std::lround(g.top * 256)), y1 = static_cast<u32>(std::lround(g.bottom * 256));
            u32 first = x1;
            for (u32 y = y0; y < y1; y++)
                for (u32 x = x0; x < x1; x++)
                    if ((px[y * 256 + x] >> 24) && x < first) first = x;
            EXPECT_GE(first - x0, r.clearMin) << c;
            EXPECT_LE(first - x0, r.clearMax) << c;
        }
    }
    EXPECT_GT(coverage[1], coverage[0]);  // thickened
    EXPECT_GT(coverage[2], coverage[0]);  // the border is covered too
}

TEST_F(GFontTest, DilationAlphaAndDownsampling) {
    // One white pixel grows to 3 x 3 in one pass and 5 x 5 in two.
    std::vector<u32> img(16 * 16, 0);
    img[5 * 16 + 5] = 0x000000FF;
    ASSERT_TRUE(GFont::Dilate(img.data(), 16, 1));
    auto count = [&] {
        int n = 0;
        for (u32 p : img) n += p == 0xFFFFFFFF;
        return n;
    };
    EXPECT_EQ(count(), 9);
    EXPECT_EQ(img[4 * 16 + 4], 0xFFFFFFFFu);
    EXPECT_EQ(img[6 * 16 + 6], 0xFFFFFFFFu);
    ASSERT_TRUE(GFont::Dilate(img.data(), 16, 1));
    EXPECT_EQ(count(), 25);

    // A block sets its pixels when its blue bytes reach 255; other bytes do not count.
    struct Row {
        u32 a, b;
        bool grows;
    };
    for (const Row& r : {Row{127, 128, true}, Row{127, 127, false}, Row{0xFFFFFF00, 0xFFFFFF00, false}}) {
        std::vector<u32> t(4 * 4, 0);
        t[1 * 4 + 1] = r.a;
        t[1 * 4 + 2] = r.b;
        GFont::Dilate(t.data(), 4, 1);
        EXPECT_EQ(t[1] == 0xFFFFFFFF, r.grows) << r.a << " " << r.b;  // (1, 0) shares a block with both
        EXPECT_EQ(t[0], 0u);
    }

    u32 px[2] = {0x123456AB, 0xFF000000};
    GFont::AlphaFromBlue(px, 2);
    EXPECT_EQ(px[0], 0xABFFFFFFu);
    EXPECT_EQ(px[1], 0x00FFFFFFu);

    // 4 x 4 to 2 x 2: grey from the blue bytes, alpha from the alpha bytes, sums >> 2.
    std::vector<u32> d(16, 0);
    d[0] = 0x10000004;
    d[1] = 0x20FFFF08;
    d[4] = 0x30000000;
    d[5] = 0x4000000C;
    d[15] = 0xFF0000FF;
    GFont::Downsample(d.data(), 4);
    EXPECT_EQ(d[0], 0x28060606u);  // alpha (0x10 + 0x20 + 0x30 + 0x40) >> 2, grey (4 + 8 + 12) >> 2
    EXPECT_EQ(d[1], 0u);
    EXPECT_EQ(d[3], 0x3F3F3F3Fu);
}

TEST_F(GFontTest, RefusesSizesThatCannotFitAndStillBuildsUnknownFaces) {
    FontPtr f = newFont();
    EXPECT_EQ(f->Create("Arial", 3000, GFONT_KEEP_PAGES), -1);
    EXPECT_EQ(f->GetPageCount(), 0);
    EXPECT_NE(logText().find("GFont::Create()"), std::string::npos);
    // A glyph taller than a page, and glyphs that need more than 16 pages: refused,
    // nothing kept.
    for (u32 size : {400u, 200u}) {
        clearLog();
        EXPECT_EQ(f->Create("Arial", size, GFONT_KEEP_PAGES), -1) << size;
        EXPECT_EQ(f->GetPageCount(), 0);
        EXPECT_EQ(f->m_pPixels[0], nullptr);
        EXPECT_NE(logText().find(size == 400 ? "larger than a page" : "more than 16 pages"), std::string::npos);
    }
    // Any name gives a font (the platform falls back on another face).
    EXPECT_EQ(f->Create("No Such Typeface", 10, 0), 0);
    EXPECT_EQ(f->GetPageCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Measuring

TEST_F(GFontTest, MeasureTextFollowsTheLayoutRules) {
    FontPtr f = newFont();
    makeHandFont(*f);
    struct Row {
        const char* text;
        i32 tab;
        f32 scale;
        i32 width, height;
    };
    const Row rows[] = {
        {"", 0, 1, 0, 12},
        {"AB", 0, 1, 16, 12},
        {"AB\nA", 0, 1, 16, 24},  // as wide as the wider line, two lines high
        {"A\nAB", 0, 1, 16, 24},
        {"A\xC8" "A", 0, 1, 20, 12},  // code 200 is skipped
        {"A\x7F\x05" "A", 0, 1, 20, 12},
        {"A A", 0, 1, 24, 12},
        {"A\tA", 0, 1, 24, 12},  // without a tab width a tab is a space
        {"C\tB", 40, 1, 86, 12},  // a tab at 40 goes to 80
        {"D\tB", 40, 1, 46, 12},  // at 39 to 40
        {"C\t", 40, 1, 40, 12},  // the tab itself does not widen the text
        {"\tB", 40, 1, 46, 12},
        {"AB", 0, 2, 32, 24},
        {"AB\nA", 0, 0.5f, 8, 12},
    };
    for (const Row& r : rows) {
        f->SetTabWidth(r.tab);
        f->m_fScale = r.scale;
        GFontExtent e{-1, -1};
        ASSERT_EQ(f->MeasureText(r.text, &e), 0) << r.text;
        EXPECT_EQ(e.width, r.width) << r.text;
        EXPECT_EQ(e.height, r.height) << r.text;
    }
    // Spacing adds spacing - 1 per glyph.
    f->m_fScale = 1;
    f->SetTabWidth(0);
    f->m_nSpacing = -2;
    GFontExtent e;
    f->MeasureText("AB", &e);
    EXPECT_EQ(e.width, 10);  // 10 - 3, then 7 + 6 - 3
    EXPECT_EQ(f->MeasureText(nullptr, &e), -1);
    EXPECT_EQ(f->MeasureText("A", nullptr), -1);
}

TEST_F(GFontTest, MeasureCharTreatsHighCodesAsControlCodes) {
    FontPtr f = newFont();
    makeHandFont(*f);
    struct Row {
        u8 code;
        i32 tab;
        int result;
        i32 width, height;
    };
    const Row rows[] = {
        {'A', 0, 0, 10, 12},  {200, 0, -1, 0, 0}, {128, 0, -1, 0, 0}, {255, 0, -1, 0, 0}, {31, 0, -1, 0, 0},
        {127, 0, 0, 0, 12},   // the empty record is measured
        {9, 40, 0, 40, 12},   {9, 0, 0, 4, 12},  // a space
    };
    for (const Row& r : rows) {
        f->SetTabWidth(r.tab);
        GFontExtent e{-1, -1};
        EXPECT_EQ(f->MeasureChar(r.code, &e), r.result) << int(r.code);
        EXPECT_EQ(e.width, r.width) << int(r.code);
        EXPECT_EQ(e.height, r.height) << int(r.code);
    }
    f->m_fScale = 1.5f;
    f->SetTabWidth(40);
    GFontExtent e;
    f->MeasureChar(9, &e);
    EXPECT_EQ(e.width, 40);  // the tab width is not scaled
    EXPECT_EQ(e.height, 18);
    f->MeasureChar('D', &e);
    EXPECT_EQ(e.width, 58);  // trunc(58.5)
    EXPECT_EQ(f->MeasureChar('A', nullptr), -1);
    EXPECT_EQ(f->SetTabWidth(-5), 0);
    EXPECT_EQ(f->m_nTabWidth, 0);
    EXPECT_EQ(f->GetPageMaterial(0), nullptr);
    EXPECT_EQ(f->GetPageMaterial(-1), nullptr);
}

// ---------------------------------------------------------------------------------------
// The font cache

TEST_F(GFontTest, CacheRoundTripKeepsEveryMeasurement) {
    FontPtr built = newFont();
    ASSERT_EQ(built->Create("Arial", 12, GFONT_KEEP_PAGES | GFONT_OUTLINE), 0);
    std::string path = dir.file("arial12.fnt");
    ASSERT_EQ(built->SaveCache(path.c_str()), 0);
    std::string bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 4512u + 262144u * built->GetPageCount());
    EXPECT_EQ(bytes.substr(0, 4), "FNT0");
    EXPECT_EQ(le32(bytes, 4), 800u);
    EXPECT_EQ(le32(bytes, 8), static_cast<u32>(built->GetPageCount()));
    EXPECT_EQ(static_cast<i32>(le32(bytes, 12)), -2);
    EXPECT_EQ(bytes.substr(16, 16), std::string(16, '\0'));
    EXPECT_EQ(le32(bytes, 4512 + 4 * 1000), built->m_pPixels[0][1000]);

    FontPtr loaded = newFont();
    loaded->m_nTabWidth = 24;  // the file does not carry it
    ASSERT_EQ(loaded->LoadCache(path.c_str()), 0);
    EXPECT_EQ(loaded->GetPageCount(), built->GetPageCount());
    EXPECT_EQ(loaded->m_fScale, 1.0f);
    EXPECT_EQ(loaded->m_nSpacing, -2);
    EXPECT_EQ(loaded->m_nTabWidth, 24);
    EXPECT_EQ(loaded->m_szName[0], 0);
    EXPECT_EQ(memcmp(loaded->m_glyphs, built->m_glyphs, sizeof built->m_glyphs), 0);
    loaded->SetTabWidth(0);
    for (const char* t : {"", "Hello, world", "Two\nlines", "\tTabbed\xE9", "The quick brown fox 0123456789"}) {
        GFontExtent a, b;
        built->MeasureText(t, &a);
        loaded->MeasureText(t, &b);
        EXPECT_EQ(a.width, b.width) << t;
        EXPECT_EQ(a.height, b.height) << t;
        EXPECT_GT(a.height, 0);
    }
    for (int c = 0; c < 256; c++) {
        GFontExtent a, b;
        EXPECT_EQ(built->MeasureChar(static_cast<u8>(c), &a), loaded->MeasureChar(static_cast<u8>(c), &b));
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
    }
    // A loaded font keeps no page copies, so it cannot write a cache.
    EXPECT_EQ(loaded->SaveCache(dir.file("again.fnt").c_str()), -1);

    // Reference size 400: scale 2, every size doubled.
    put32(bytes, 4, 400);
    FontPtr big = newFont();
    ASSERT_EQ(big->LoadFromMemory(bytes.data(), static_cast<u32>(bytes.size())), 0);
    EXPECT_EQ(big->m_fScale, 2.0f);
    GFontExtent a, b;
    built->MeasureText("Hello", &a);
    big->MeasureText("Hello", &b);
    EXPECT_NEAR(b.width, 2 * a.width, 1);
    EXPECT_EQ(b.height, 2 * a.height);
}

TEST_F(GFontTest, BadCachesAreRefusedAndChangeNothing) {
    FontPtr built = newFont();
    ASSERT_EQ(built->Create("Arial", 12, GFONT_KEEP_PAGES), 0);
    ASSERT_EQ(built->SaveCache(dir.file("good.fnt").c_str()), 0);
    const std::string good = readAll(dir.file("good.fnt"));
    ASSERT_EQ(built->GetPageCount(), 1);
    const size_t g = 32 + 20 * ('A' - 32);  // the record of 'A'

    struct Row {
        const char* what;
        std::string bytes;
    };
    std::vector<Row> rows;
    auto edit = [&](const char* what, auto change) {
        std::string b = good;
        change(b);
        rows.push_back(Row{what, b});
    };
    edit("magic", [](std::string& b) { b[3] = '1'; });
    edit("no pages", [](std::string& b) { put32(b, 8, 0); });
    edit("17 pages", [](std::string& b) { put32(b, 8, 17); });
    edit("huge page count", [](std::string& b) { put32(b, 8, 0x80000001u); });
    edit("two pages, one present", [](std::string& b) { put32(b, 8, 2); });
    edit("reference size 0", [](std::string& b) { put32(b, 4, 0); });
    edit("one byte short", [](std::string& b) { b.pop_back(); });
    edit("header only", [](std::string& b) { b.resize(4511); });
    edit("glyph on a missing page", [&](std::string& b) { put32(b, g, 1); });
    edit("negative page", [&](std::string& b) { put32(b, g, 0xFFFFFFFFu); });
    edit("NaN rectangle", [&](std::string& b) { putF(b, g + 4, std::nanf("")); });
    edit("infinite rectangle", [&](std::string& b) { putF(b, g + 12, INFINITY); });
    edit("right of the page", [&](std::string& b) { putF(b, g + 12, 1.5f); });
    edit("left beyond right", [&](std::string& b) { putF(b, g + 4, 0.99f); });
    edit("bottom above top", [&](std::string& b) { putF(b, g + 16, -0.25f); });
    rows.push_back(Row{"empty", ""});

    for (const Row& r : rows) {
        FontPtr f = newFont();
        f->m_fScale = 3.0f;
        f->m_nSpacing = 7;
        ASSERT_EQ(f->LoadFromMemory(r.bytes.data(), static_cast<u32>(r.bytes.size())), -1) << r.what;
        EXPECT_EQ(f->GetPageCount(), 0) << r.what;
        EXPECT_EQ(f->m_fScale, 3.0f) << r.what;
        EXPECT_EQ(f->m_nSpacing, 7) << r.what;
        EXPECT_EQ(f->m_glyphs['A' - 32].right, 0.0f) << r.what;
    }
    FontPtr f = newFont();
    EXPECT_EQ(f->LoadFromMemory(nullptr, 100000), -1);

    // A font that has pages is not loaded over.
    GFontGlyph before = built->m_glyphs['A' - 32];
    std::string other = good;
    put32(other, 4, 400);
    EXPECT_EQ(built->LoadFromMemory(other.data(), static_cast<u32>(other.size())), -1);
    EXPECT_EQ(built->m_fScale, 1.0f);
    EXPECT_EQ(built->GetPageCount(), 1);
    EXPECT_EQ(memcmp(&built->m_glyphs['A' - 32], &before, sizeof before), 0);
    // Once its pages are released it may be.
    built->ReleasePages();
    EXPECT_EQ(built->LoadFromMemory(other.data(), static_cast<u32>(other.size())), 0);
    EXPECT_EQ(built->m_fScale, 2.0f);
}

TEST_F(GFontTest, CacheFilesWithoutPagesOrOpenableFiles) {
    FontPtr f = newFont();
    ASSERT_EQ(f->Create("Arial", 12, 0), 0);
    std::string path = dir.file("nopages.fnt");
    EXPECT_EQ(f->SaveCache(path.c_str()), -1);  // built without GFONT_KEEP_PAGES
    EXPECT_TRUE(readAll(path).empty());
    EXPECT_EQ(f->LoadCache(dir.file("missing.fnt").c_str()), -1);
    EXPECT_EQ(f->LoadCache(nullptr), -1);

    // Saving over an old cache replaces it whole.
    ASSERT_TRUE(test_WriteFile(path, std::string(10000000, 'x')));
    FontPtr k = newFont();
    ASSERT_EQ(k->Create("Arial", 12, GFONT_KEEP_PAGES), 0);
    ASSERT_EQ(k->SaveCache(path.c_str()), 0);
    EXPECT_EQ(readAll(path).size(), 4512u + 262144u);
    EXPECT_EQ(k->SaveCache(dir.file("no/such/folder/x.fnt").c_str()), -1);
}

// ---------------------------------------------------------------------------------------
// Drawing

class GFontDraw : public GFontTest {
protected:
    void SetUp() override {
        GFontTest::SetUp();
        ASSERT_EQ(initWindowed(320, 240), GHW_OK);
        recordDrawing();
    }
};

TEST_F(GFontTest, DrawingNeedsADevice) {
    FontPtr f = newFont();
    makeHandFont(*f);
    EXPECT_EQ(f->DrawText(0, 0, 0xFFFFFFFF, "A", 1, 1, 0, 0.5f), -1);
    EXPECT_EQ(GFont_DrawText(f.get(), 0, 0, 0xFFFFFFFF, "A", 0), -1);
}

TEST_F(GFontDraw, GlyphQuadsSitWhereTheLayoutPutsThem) {
    FontPtr f = newFont();
    makeHandFont(*f);
    f->m_nPages = 1;
    GMaterial* m0 = pageMaterial(*f, 0);
    ASSERT_EQ(f->DrawText(100, 50, 0x80FF8040, "AB", 1, 1, 0, 0.25f), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    const DrawCall& c = g_calls[0];
    EXPECT_EQ(c.type, 4u);
    EXPECT_EQ(c.material, m0);
    EXPECT_EQ(c.extra, 0x300000u);
    ASSERT_EQ(c.vertices.size(), 12u);
    // Bottom-left, top-left, bottom-right, top-right, bottom-right, top-left.
    const f32 l = 99.5f, t = 49.5f, r = 109.5f, b = 61.5f;
    const GFontGlyph& a = f->m_glyphs['A' - 32];
    const f32 expect[6][4] = {{l, b, a.left, a.bottom}, {l, t, a.left, a.top},     {r, b, a.right, a.bottom},
                              {r, t, a.right, a.top},   {r, b, a.right, a.bottom}, {l, t, a.left, a.top}};
    for (int i = 0; i < 6; i++) {
        const GhwVertex& v = c.vertices[i];
        EXPECT_EQ(v.x, expect[i][0]) << i;
        EXPECT_EQ(v.y, expect[i][1]) << i;
        EXPECT_EQ(v.tu0, expect[i][2]) << i;
        EXPECT_EQ(v.tv0, expect[i][3]) << i;
        EXPECT_EQ(v.z, 0.25f);
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.diffuse, 0x80FF8040u);
    }
    EXPECT_EQ(c.vertices[7].x, 109.5f);  // 'B' one advance on
    EXPECT_EQ(c.vertices[9].x, 115.5f);

    // Alignment, scales, the depth flag, newline, tab, skipped and drawn codes: the left
    // edge and top of every quad.
    struct Row {
        const char* text;
        f32 x, sx, sy;
        u32 flags;
        i32 tab;
        std::vector<std::pair<f32, f32>> quads;
        u32 extra;
    };
    const Row rows[] = {
        {"AB", 100, 1, 1, GFONT_DRAW_CENTRE, 0, {{91.5f, 49.5f}, {101.5f, 49.5f}}, 0x300000},
        {"AB", 100, 1, 1, GFONT_DRAW_CENTRE | GFONT_DRAW_RIGHT, 0, {{91.5f, 49.5f}, {101.5f, 49.5f}}, 0x300000},
        {"AB", 100, 1, 1, GFONT_DRAW_RIGHT | GFONT_DRAW_DEPTH, 0, {{83.5f, 49.5f}, {93.5f, 49.5f}}, 0x100000},
        {"AB", 100, 2, 3, 0, 0, {{99.5f, 49.5f}, {119.5f, 49.5f}}, 0x300000},
        {"A\nB", 100, 1, 2, 0, 0, {{99.5f, 49.5f}, {99.5f, 73.5f}}, 0x300000},
        {"A\x7F\x01\xC8" "B", 100, 1, 1, 0, 0, {{99.5f, 49.5f}, {109.5f, 49.5f}, {117.5f, 49.5f}}, 0x300000},
        {"A\tB", 100, 2, 1, 0, 40, {{99.5f, 49.5f}, {139.5f, 49.5f}}, 0x300000},
        {"C\tB", 100, 1, 1, 0, 40, {{99.5f, 49.5f}, {179.5f, 49.5f}}, 0x300000},
        {"A\tB", 100, 1, 1, 0, 0, {{99.5f, 49.5f}, {109.5f, 49.5f}, {113.5f, 49.5f}}, 0x300000},  // a space
    };
    for (const Row& row : rows) {
        g_calls.clear();
        f->SetTabWidth(row.tab);
        ASSERT_EQ(f->DrawText(row.x, 50, 0xFFFFFFFF, row.text, row.sx, row.sy, row.flags, 0.5f), 0) << row.text;
        ASSERT_EQ(g_calls.size(), 1u) << row.text;
        const std::vector<GhwVertex>& v = g_calls[0].vertices;
        ASSERT_EQ(v.size(), 6 * row.quads.size()) << row.text;
        for (size_t q = 0; q < row.quads.size(); q++) {
            EXPECT_EQ(v[6 * q + 1].x, row.quads[q].first) << row.text << " quad " << q;
            EXPECT_EQ(v[6 * q + 1].y, row.quads[q].second) << row.text << " quad " << q;
        }
        EXPECT_EQ(g_calls[0].extra, row.extra) << row.text;
    }
    EXPECT_EQ(f->DrawText(0, 0, 0, nullptr, 1, 1, 0, 0.5f), -1);
}

TEST_F(GFontDraw, BatchesOf32GlyphsAndOnePassPerPage) {
    FontPtr f = newFont();
    makeHandFont(*f);
    f->m_glyphs['B' - 32].page = 1;  // 'B' on the second page
    f->m_nPages = 2;
    GMaterial* m0 = pageMaterial(*f, 0);
    GMaterial* m1 = pageMaterial(*f, 1);

    std::string text(33, 'A');
    ASSERT_EQ(f->DrawTextZ(0, 0, 0xFFFFFFFF, text.c_str(), 0, 0.5f), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].vertices.size(), 192u);
    EXPECT_EQ(g_calls[1].vertices.size(), 6u);
    EXPECT_EQ(g_calls[1].vertices[1].x, 32 * 10 - 0.5f);

    // Two pages, two passes; each glyph where the whole-string layout puts it.
    g_calls.clear();
    ASSERT_EQ(f->DrawTextZ(10, 0, 0xFFFFFFFF, "ABAB", 0, 0.5f), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].material, m0);
    EXPECT_EQ(g_calls[1].material, m1);
    ASSERT_EQ(g_calls[0].vertices.size(), 12u);
    ASSERT_EQ(g_calls[1].vertices.size(), 12u);
    EXPECT_EQ(g_calls[0].vertices[1].x, 9.5f);
    EXPECT_EQ(g_calls[0].vertices[7].x, 25.5f);
    EXPECT_EQ(g_calls[1].vertices[1].x, 19.5f);
    EXPECT_EQ(g_calls[1].vertices[7].x, 35.5f);

    // A page whose material is gone is skipped, and not released again: here the layer
    // destroys every material and makes another at once, perhaps at the same address.
    g_calls.clear();
    Ghw.ReleaseMaterial(m1);
    GMaterial* other = Ghw.CreateMaterial(nullptr, 0);
    f->DrawTextZ(10, 0, 0xFFFFFFFF, "ABAB", 0, 0.5f);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].material, m0);
    f->m_pMat[1] = other;  // the old handle, now another object's address
    f->ReleasePages();
    EXPECT_TRUE(GMaterial_IsLive(other));
    EXPECT_FALSE(GMaterial_IsLive(m0));
    Ghw.ReleaseMaterial(other);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The content tool

TEST_F(GFontTest, TheToolWritesWhatTheBuilderMakes) {
    std::string out = dir.file("tool.fnt"), log;
    ASSERT_EQ(test_RunDataTool("font build \"Courier New\" 14 bold outline \"" + out + "\"", &log), 0) << log;
    FontPtr f = newFont();
    ASSERT_EQ(f->Create("Courier New", 14, GFONT_BOLD | GFONT_OUTLINE | GFONT_KEEP_PAGES), 0);
    std::string mine = dir.file("mine.fnt");
    ASSERT_EQ(f->SaveCache(mine.c_str()), 0);
    EXPECT_EQ(readAll(out), readAll(mine));
    ASSERT_EQ(test_RunDataTool("font info \"" + out + "\"", &log), 0);
    EXPECT_NE(log.find("pages 1, scale 1, spacing -2"), std::string::npos) << log;

    EXPECT_EQ(test_RunDataTool("font build Arial 0 \"" + out + "\""), 2);
    EXPECT_EQ(test_RunDataTool("font build Arial 12 shiny \"" + out + "\""), 2);
    EXPECT_EQ(test_RunDataTool("font info \"" + dir.file("missing.fnt") + "\""), 1);
}

// ---------------------------------------------------------------------------------------
// On the screen

class GFontScreen : public GFontTest {
protected:
    static constexpr u32 W = 160, H = 48;
    void SetUp() override {
        GFontTest::SetUp();
        ASSERT_EQ(initWindowed(W, H), GHW_OK);
    }
    // One frame with the text drawn on black.
    std::vector<u32> frame(GFont& f, f32 x, f32 y, const char* text, u32 flags = 0) {
        EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        // Cleared on the device itself, so that the scene's full state send reaches the
        // page material.
        dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The screen-text layer halves its colours for the page material.
        EXPECT_EQ(f.DrawText(x, y, 0xFF808080, text, 1, 1, flags, 0.5f), 0);
        Ghw.EndScene();
        return pixels();
    }
    struct Ink {
        i32 left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        u32 brightest = 0;
        int count = 0;
    };
    static Ink inkOf(const std::vector<u32>& px) {
        Ink k;
        for (u32 y = 0; y < H; y++)
            for (u32 x = 0; x < W; x++) {
                u32 g = px[y * W + x] & 0xFF;
                if (g < 0x20) continue;
                k.count++;
                k.brightest = std::max(k.brightest, g);
                k.left = std::min<i32>(k.left, x);
                k.right = std::max<i32>(k.right, x);
                k.top = std::min<i32>(k.top, y);
                k.bottom = std::max<i32>(k.bottom, y);
            }
        return k;
    }
};

TEST_F(GFontScreen, TextLandsWhereTheLayoutRulesPutIt) {
    FontPtr f = newFont();
    ASSERT_EQ(f->Create("Arial", 12, GFONT_KEEP_PAGES), 0);
    ASSERT_EQ(f->GetPageCount(), 1);
    ASSERT_NE(f->m_pTex[0], nullptr);
    ASSERT_NE(f->m_pTex[0]->m_pTexture, nullptr);
    EXPECT_EQ(f->GetPageMaterial(0), f->m_pMat[0]);
    EXPECT_STREQ(f->m_pTex[0]->Name(),
                 ("GFONT" + [&] {
                     char b[32];
                     snprintf(b, sizeof b, "%8llX:00", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f.get())));
                     return std::string(b);
                 }()).c_str());

    // One 'H' at (20, 10): its ink inside the glyph's box, one page pixel (the left pad)
    // from its left edge, standing on the baseline 29 work pixels (7.25 page pixels) down.
    const GFontGlyph& g = f->m_glyphs['H' - 32];
    const f32 gw = (g.right - g.left) * 256, gh = (g.bottom - g.top) * 256;
    Ink h = inkOf(frame(*f, 20, 10, "H"));
    ASSERT_GT(h.count, 20);
    EXPECT_GE(h.brightest, 0xC0u);  // the halved colour comes back whole (the coverage is a little less)
    EXPECT_GE(h.left, 21);
    EXPECT_LE(h.left, 22);
    EXPECT_LT(h.right, 20 + gw);
    EXPECT_GE(h.top, 10);
    EXPECT_NEAR(h.bottom, 10 + 7, 1);
    EXPECT_LT(h.bottom, 10 + gh);

    // Right-aligned at 150 and centred at 80: the ink ends left of the point, and sits
    // around it, by the measured width.
    GFontExtent e;
    f->MeasureText("HHHH", &e);
    Ink right = inkOf(frame(*f, 150, 10, "HHHH", GFONT_DRAW_RIGHT));
    EXPECT_LE(right.right, 150);
    EXPECT_GE(right.left, 150 - e.width);
    EXPECT_LE(right.left, 150 - e.width + 2);
    Ink centre = inkOf(frame(*f, 80, 10, "HHHH", GFONT_DRAW_CENTRE));
    EXPECT_EQ(centre.left - (80 - e.width / 2), right.left - (150 - e.width));

    // The same font from its cache draws the same picture.
    std::string path = dir.file("screen.fnt");
    ASSERT_EQ(f->SaveCache(path.c_str()), 0);
    FontPtr loaded = newFont();
    ASSERT_EQ(loaded->LoadCache(path.c_str()), 0);
    std::vector<u32> built = frame(*f, 10, 10, "Hello, gunship!");
    EXPECT_GT(inkOf(built).count, 100);
    EXPECT_EQ(frame(*loaded, 10, 10, "Hello, gunship!"), built);

    // Page textures are managed: after a lost device the font draws as before.
    pl_D3D8SimulateLoss(dev(), false);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_NE(f->m_pTex[0]->m_pTexture, nullptr);
    EXPECT_EQ(frame(*f, 10, 10, "Hello, gunship!"), built);
    EXPECT_EQ(frame(*loaded, 10, 10, "Hello, gunship!"), built);
}

TEST_F(GFontTest, TheContentBuildPacksTheGameFonts) {
    std::string out = dir.file("data"), log;
    ASSERT_EQ(test_RunDataTool("build \"" GUNSHIP_SOURCE_DIR "/content\" \"" + out + "\"", &log), 0) << log;
    // The body fonts by screen width and the title font, as the game loads them.
    for (const char* name : {"arial12.fnt", "arial14.fnt", "arial16.fnt", "Serpen36.fnt"}) {
        std::string copy = dir.file(std::string("x-") + name);
        ASSERT_EQ(test_RunDataTool("pff extract \"" + out + "/ravero.pff\" " + name + " \"" + copy + "\"", &log), 0)
            << name << log;
        FontPtr f = newFont();
        ASSERT_EQ(f->LoadCache(copy.c_str()), 0) << name;
        EXPECT_EQ(f->m_fScale, 1.0f);
        GFontExtent e;
        f->MeasureText("Gunship", &e);
        EXPECT_GT(e.width, 20) << name;
    }
    // Nothing of the build is left beside the archive.
    EXPECT_FALSE(std::filesystem::exists(out + "/.archive"));
    EXPECT_FALSE(std::filesystem::exists(out + "/arial12.fnt"));
}
