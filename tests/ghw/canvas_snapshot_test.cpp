// Headless snapshots of one 2-D screen at several display sizes: a tiled image, a framed
// box with a title bar and text, laid out on the virtual 1024 x 768 canvas, drawn on the
// platform's device and read back. The pictures are made of solid blocks, so each sample
// point has one expected colour: what the materials make of the source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas_recorder.h"
#include "core/file.h"
#include "core/mem.h"
#include "ghw/box.h"
#include "ghw/draw2d.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gimage.h"
#include "ghw_fixture.h"
#include "tests/support/arenas.h"

namespace {

constexpr u32 kClear = 0x203040;
constexpr u32 kGrey = 0xFF7F7F7F;

// The frame image: 4 x 4 cells of 32 pixels, each cell of the first three columns one
// opaque colour, the fourth column clear.
constexpr u32 kCells[4][3] = {
    {0xFF0000, 0x00FF00, 0x0000FF},  // top-left, top, top-right
    {0xFFFF00, 0x444444, 0x00FFFF},  // left, background, right
    {0xFF00FF, 0xFFFFFF, 0x888800},  // bottom-left, bottom, bottom-right
    {0x880000, 0x008800, 0x000088},  // title bar: left, middle, right
};

// The picture: 600 x 300 pixels in blocks of 100, each block its own colour.
u32 blockColour(u32 bx, u32 by) {
    static const u32 r[3] = {0x00, 0x88, 0xFF}, g[2] = {0x00, 0xFF}, b[3] = {0x00, 0x88, 0xFF};
    return (r[bx % 3] << 16) | (g[bx / 3] << 8) | b[by];
}

std::string rgb(u32 c) {
    char b[16];
    std::snprintf(b, sizeof b, "%06X", c & 0xFFFFFF);
    return b;
}

// Channels within a tolerance: 16-bit textures, the 2x modulation of 0x7F and the
// filtering of stretched pieces move colours a little.
::testing::AssertionResult near(u32 got, u32 want, int tol = 12) {
    for (int shift : {0, 8, 16}) {
        const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
        if (std::abs(g - w) > tol)
            return ::testing::AssertionFailure() << "got " << rgb(got) << ", want " << rgb(want);
    }
    return ::testing::AssertionSuccess();
}

struct Display {
    u32 width, height;
    bool fullScreen;
    const char* name;
};

void PrintTo(const Display& d, std::ostream* os) { *os << d.name; }

class CanvasSnapshotTest : public GhwTest, public ::testing::WithParamInterface<Display> {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x100000, 0x100000));
        std::vector<u32> frame(128 * 128, 0);
        for (u32 y = 0; y < 128; y++)
            for (u32 x = 0; x < 96; x++) frame[y * 128 + x] = 0xFF000000u | kCells[y / 32][x / 32];
        ASSERT_TRUE(test_WriteFile(dir.file("border.tga"), test_Tga32(128, 128, frame)));
        ASSERT_TRUE(test_WriteFile(dir.file("boxtile.tga"), test_Tga32(8, 8, std::vector<u32>(64, 0xFFFFFFFFu))));
        ASSERT_TRUE(test_WriteFile(dir.file("monogram.tga"), test_Tga32(16, 16, std::vector<u32>(256, 0xFFFFFFFFu))));
        ASSERT_TRUE(test_WriteFile(dir.file("small.fnt"), test_Fnt0()));
    }
    void TearDown() override {
        font_Free(&font);
        box_FreeAll();
        GImage_DestroyAll();
        GhwTest::TearDown();
        test_StopArenas();
    }

    int init(const Display& d) {
        useRealD3D();
        if (!d.fullScreen) return initWindowed(d.width, d.height);
        if (int r = Ghw_CreateD3D()) return r;
        Ghw_FillInterface(&Ghw);
        return Ghw.Init(nullptr, window(), 0, d.width, d.height, 1, 0, 32, 0);
    }

    FontSlot font{};
};

TEST_P(CanvasSnapshotTest, ABoxWithTitleATiledImageAndText) {
    const Display d = GetParam();
    ASSERT_EQ(init(d), 0);
    // Tiles of at most 256: the picture becomes 3 x 2 tiles.
    Ghw_Device.m_nTexClamp = 256;

    Canvas2D canvas{i32(d.width), i32(d.height), 0, 0, 0, 0};
    draw2d_ResetClip(&canvas);
    const f32 s = f32(d.width) / 1024.0f;

    std::vector<u32> picture(600 * 300);
    for (u32 y = 0; y < 300; y++)
        for (u32 x = 0; x < 600; x++) picture[y * 600 + x] = 0xFF000000u | blockColour(x / 100, y / 100);
    GImage* image = GImage_New();
    ASSERT_EQ(image->CreateFromPixels(picture.data(), 600, 300, 0x600, 0x40000), 0);
    ASSERT_EQ(image->columns, 3u);
    ASSERT_EQ(image->rows, 2u);

    BoxStyle* style = box_Add("stdbox");
    box_Build(style, "border.tga", "boxtile.tga", "monogram.tga");
    ASSERT_NE(style->frameMaterial, nullptr);
    font_Load("small.fnt", &font, 0x10000);

    // The layout, in virtual units.
    i32 img[4] = {40, 40, 520, 280};
    i32 box[4] = {560, 40, 1000, 300};
    draw2d_ToScreen(&canvas, &img[0], &img[1]);
    draw2d_ToScreen(&canvas, &img[2], &img[3]);
    draw2d_ToScreen(&canvas, &box[0], &box[1]);
    draw2d_ToScreen(&canvas, &box[2], &box[3]);
    const i32 title = 100;
    const i32 titleX = box[0] + i32(32 * s), titleY = box[1] + 8;
    i32 textX = 40, textY = 420;
    draw2d_ToScreen(&canvas, &textX, &textY);

    Ghw.SetClearColor(0xFF000000u | kClear);
    ASSERT_EQ(Ghw.BeginScene(), 0);
    ASSERT_EQ(Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH), 0);
    ASSERT_EQ(GImage_Draw(image, img, kGrey), 0);
    box_Draw(style, box, title, s);
    font_DrawLeft(&font, titleX, titleY, "PANEL", 0xFFFFFFFF, FONT_SHADOW);
    draw2d_Text(&canvas, 40, 420, 0, "HELLO", &font, 0xFFFFFF00, DRAW2D_ALIGN_LEFT);
    ASSERT_EQ(Ghw.EndScene(), 0);

    std::vector<u32> shot(size_t(d.width) * d.height);
    ASSERT_EQ(Ghw.Snapshot(nullptr, shot.data(), u32(shot.size()), GHW_SNAPSHOT_32BIT), 0);
    auto at = [&](f32 x, f32 y) { return shot[size_t(i32(y)) * d.width + size_t(i32(x))] & 0xFFFFFF; };

    // The picture: every block at its place, whatever tile it came from.
    const f32 iw = f32(img[2] - img[0]) / 600, ih = f32(img[3] - img[1]) / 300;
    for (u32 by = 0; by < 3; by++)
        for (u32 bx = 0; bx < 6; bx++)
            EXPECT_TRUE(near(at(img[0] + (bx * 100 + 50) * iw, img[1] + (by * 100 + 50) * ih), blockColour(bx, by)))
                << d.name << " block " << bx << "," << by;
    EXPECT_TRUE(near(at(img[0] + 2, img[3] + 4), kClear)) << d.name << " below the picture";

    // The box: the frame's pieces, the title bar, the background and the emblem.
    const f32 x0 = f32(box[0]), y0 = f32(box[1]), x1 = f32(box[2]), y1 = f32(box[3]);
    const f32 p = 32 * s, tb = y0 + p, bt = y1 - p;
    const f32 a = x0 + p, b = a + title, e = b + p;
    struct Sample {
        const char* what;
        f32 x, y;
        u32 colour;
    };
    const f32 bandY = (y0 + tb) / 2;
    const f32 midY = (tb + bt) / 2;
    const f32 L = x0 + 16 * s, T = y0 + 24 * s, R = x1 - 16 * s, B = y1 - 24 * s;
    const f32 side = std::min(R - L, B - T), ex0 = L + (R - L - side) / 2;
    std::vector<Sample> samples = {
        {"title bar left", (x0 + a) / 2, bandY, kCells[3][0]},
        {"title bar middle", (a + 60 + b) / 2, bandY, kCells[3][1]},
        {"title bar right", (b + e) / 2, bandY, kCells[3][2]},
        {"top edge", (e + x1 - p) / 2, bandY, kCells[0][1]},
        {"top-right corner", x1 - p / 2, bandY, kCells[0][2]},
        {"left edge", x0 + p / 2, midY, kCells[1][0]},
        {"right edge", x1 - p / 2, midY, kCells[1][2]},
        {"bottom-left corner", x0 + p / 2, (bt + y1) / 2, kCells[2][0]},
        {"bottom edge", (x0 + x1) / 2, (bt + y1) / 2, kCells[2][1]},
        {"bottom-right corner", x1 - p / 2, (bt + y1) / 2, kCells[2][2]},
        {"background", (x0 + p + ex0) / 2, midY, kCells[1][1]},
        {"emblem over the background", (L + R) / 2, (T + B) / 2, kCells[1][1] + 0x505050},
        {"outside the box", x1 + 4, y0 + 4, kClear},
    };
    for (const Sample& smp : samples) EXPECT_TRUE(near(at(smp.x, smp.y), smp.colour)) << d.name << " " << smp.what;

    // The title over the bar: white glyphs with their shadow.
    EXPECT_TRUE(near(at(titleX + 4, titleY + 8), 0xFFFFFF)) << d.name << " title";
    EXPECT_TRUE(near(at(titleX + 7, titleY + 8), 0x000000)) << d.name << " title's shadow";
    // The text at its virtual place, yellow over a black shadow one pixel down and right.
    EXPECT_TRUE(near(at(textX + 4, textY + 8), 0xFFFF00)) << d.name << " text";
    EXPECT_TRUE(near(at(textX + 7, textY + 8), 0x000000)) << d.name << " text's shadow, right";
    EXPECT_TRUE(near(at(textX + 4, textY + 15), 0x000000)) << d.name << " text's shadow, below";
    EXPECT_TRUE(near(at(textX + 4, textY - 2), kClear)) << d.name << " above the text";

    if (!d.fullScreen) return;
    // Full screen: the window is the desktop, and the picture is shown scaled into it with
    // black bars where the shapes differ.
    pl_D3D8CapturePresents(dev(), true);
    ASSERT_EQ(Ghw.Present(), 0);
    std::vector<u32> shown;
    int w = 0, h = 0;
    ASSERT_EQ(pl_D3D8ReadPresented(dev(), &shown, &w, &h), D3D_OK);
    ASSERT_GT(w, 0);
    const double k = std::min(double(w) / d.width, double(h) / d.height);
    const int pw = int(d.width * k + 0.5), ph = int(d.height * k + 0.5), px0 = (w - pw) / 2, py0 = (h - ph) / 2;
    auto shownAt = [&](f32 x, f32 y) {
        return shown[size_t(py0 + int(y * k)) * w + size_t(px0 + int(x * k))] & 0xFFFFFF;
    };
    EXPECT_TRUE(near(shownAt((L + R) / 2, (T + B) / 2), kCells[1][1] + 0x505050, 16)) << "presented emblem";
    EXPECT_TRUE(near(shownAt(img[0] + 50 * iw, img[1] + 50 * ih), blockColour(0, 0), 16)) << "presented picture";
    if (py0 > 0) {
        EXPECT_EQ(shown[size_t(py0 / 2) * w + w / 2] & 0xFFFFFF, 0u) << "bar above";
        EXPECT_EQ(shown[size_t(h - 1 - py0 / 2) * w + w / 2] & 0xFFFFFF, 0u) << "bar below";
    }
    if (px0 > 0) {
        EXPECT_EQ(shown[size_t(h / 2) * w + px0 / 2] & 0xFFFFFF, 0u) << "bar at the side";
    }
    EXPECT_TRUE(px0 > 0 || py0 > 0 || w * int(d.height) == h * int(d.width));
}

INSTANTIATE_TEST_SUITE_P(Displays, CanvasSnapshotTest,
                         ::testing::Values(Display{640, 480, false, "640x480"}, Display{1024, 768, false, "1024x768"},
                                           Display{1280, 720, true, "1280x720 full screen"}),
                         [](const ::testing::TestParamInfo<Display>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
