// Tiled screen images: the tile cut, the 32-tile limit, the draws' rectangles and
// vertices (on a recording interface table), strip frames, the Targa reader and the
// bitmap check.
#include "ghw/gimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas_recorder.h"
#include "ghw/gclip.h"
#include "ghw/ghwdraw.h"
#include "tests/support/testutil.h"

namespace {

std::vector<u32> pattern(u32 w, u32 h) {
    std::vector<u32> p(size_t(w) * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) p[size_t(y) * w + x] = 0xFF000000u | (y << 12) | x;
    return p;
}

std::string texName(const GImage* img, long index) {
    char b[64];
    std::snprintf(b, sizeof b, "GIMG:%p:%ld", static_cast<const void*>(img), index);
    return b;
}

// The graphics log goes to a folder of the test's own.
class GImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override {
        GImage_DestroyAll();
        std::filesystem::current_path(was);
    }
    TempDir dir;
    std::filesystem::path was;
    GhwRecorder rec;
};

// ---------------------------------------------------------------------------------------
// Tile size

TEST(GImageTileSize, PowersOfTwoCappedByTheDevice) {
    struct Case {
        u32 w, h, maxW, maxH, tw, th;
        int one;
    } cases[] = {
        {1, 1, 256, 256, 1, 1, 1},       {0, 0, 256, 256, 1, 1, 1},         {100, 50, 1024, 1024, 128, 64, 1},
        {640, 480, 256, 256, 256, 256, 0}, {256, 256, 256, 256, 256, 256, 1}, {257, 3, 256, 256, 256, 4, 0},
        {300, 1, 512, 64, 512, 1, 1},    {5, 5, 0, 0, 1, 1, 0},             {70000, 2, 0x8000, 16, 0x8000, 2, 0},
    };
    for (const Case& c : cases) {
        u32 w = c.w, h = c.h;
        EXPECT_EQ(GImage_TileSizeFor(&w, &h, c.maxW, c.maxH), c.one) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h;
    }
}

// ---------------------------------------------------------------------------------------
// Cutting

TEST_F(GImageTest, CutsIntoTilesWithTheirOwnTexturesAndMaterials) {
    GImage* img = GImage_New();
    ASSERT_NE(img, nullptr);
    std::vector<u32> px = pattern(640, 480);
    ASSERT_EQ(img->CreateFromPixelsEx(px.data(), 640, 480, 77, 0x600, 0x40000), 0);
    EXPECT_EQ(img->created, 1u);
    EXPECT_EQ(img->userValue, 77);
    EXPECT_EQ(img->columns, 3u);
    EXPECT_EQ(img->rows, 2u);
    const u32 usedW[3] = {256, 256, 128}, usedH[2] = {256, 224};
    std::vector<GhwCall> tex = rec.of("Texture"), mat = rec.of("Material");
    ASSERT_EQ(tex.size(), 6u);
    ASSERT_EQ(mat.size(), 6u);
    for (u32 i = 0; i < 6; i++) {
        const GImageTile& t = img->tiles[i];
        EXPECT_EQ(t.tileWidth, 256u);
        EXPECT_EQ(t.tileHeight, 256u);
        EXPECT_EQ(t.usedWidth, usedW[i % 3]);
        EXPECT_EQ(t.usedHeight, usedH[i / 3]);
        EXPECT_EQ(tex[i].name, texName(img, i));
        EXPECT_EQ(tex[i].type, 0x40001u);  // always clamped
        EXPECT_EQ(t.texture, tex[i].handle);
        EXPECT_EQ(mat[i].handle2, tex[i].handle);
        EXPECT_EQ(mat[i].type, 0x600u);
        EXPECT_EQ(t.material, mat[i].handle);
    }
    // The last tile: its used part copied from the image, the rest cleared.
    const std::vector<u32>& last = tex[5].pixels;
    EXPECT_EQ(last[0], px[256 * 640 + 512]);
    EXPECT_EQ(last[223 * 256 + 127], px[479 * 640 + 639]);
    EXPECT_EQ(last[223 * 256 + 128], 0u);
    EXPECT_EQ(last[224 * 256], 0u);

    // Plain creation keeps no user value; creating again replaces the tiles.
    rec.clear();
    std::vector<u32> small = pattern(100, 50);
    rec.maxTexture = 1024;
    ASSERT_EQ(GImage_CreateFromPixels(img, small.data(), 100, 50, 0x300600, 0), 0);
    EXPECT_EQ(img->userValue, 0);
    EXPECT_EQ(rec.of("ReleaseTexture").size(), 6u);
    EXPECT_EQ(rec.of("ReleaseMaterial").size(), 6u);
    EXPECT_EQ(img->columns * img->rows, 1u);
    EXPECT_EQ(img->tiles[0].tileWidth, 128u);
    EXPECT_EQ(img->tiles[0].tileHeight, 64u);
    EXPECT_EQ(img->tiles[0].usedWidth, 100u);
    EXPECT_EQ(img->tiles[0].usedHeight, 50u);
    EXPECT_EQ(rec.liveTextures, 1u);
    EXPECT_EQ(rec.liveMaterials, 1u);
}

TEST_F(GImageTest, RefusesImagesThatDoNotFitThirtyTwoTilesAndKeepsTheOldOnes) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(2049, 1024);
    // 8 x 4 tiles of 256 is the most an image holds.
    ASSERT_EQ(img->CreateFromPixels(px.data(), 2048, 1024, 0, 0), 0);
    EXPECT_EQ(img->columns * img->rows, 32u);
    rec.clear();
    EXPECT_EQ(img->CreateFromPixels(px.data(), 2049, 1024, 0, 0), -1);
    EXPECT_EQ(img->CreateFromPixels(px.data(), 0, 10, 0, 0), -1);
    EXPECT_EQ(img->CreateFromPixels(nullptr, 10, 10, 0, 0), -1);
    EXPECT_TRUE(rec.calls.empty());  // nothing made, nothing released
    EXPECT_EQ(img->created, 1u);
    EXPECT_EQ(img->width, 2048u);
    EXPECT_EQ(rec.liveTextures, 32u);

    // No device capabilities: one-pixel tiles, so anything above 32 pixels is refused.
    rec.maxTexture = 0;
    GImage* other = GImage_New();
    EXPECT_EQ(other->CreateFromPixels(px.data(), 33, 1, 0, 0), -1);
    EXPECT_EQ(other->created, 0u);
    EXPECT_EQ(other->CreateFromPixels(px.data(), 4, 8, 0, 0), 0);
}

TEST_F(GImageTest, ATileWithoutTextureHasNoMaterialAndIsNotDrawn) {
    rec.failTextures = true;
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(16, 16);
    ASSERT_EQ(img->CreateFromPixels(px.data(), 16, 16, 0, 0), 0);
    EXPECT_EQ(img->tiles[0].texture, nullptr);
    EXPECT_EQ(img->tiles[0].material, nullptr);
    EXPECT_TRUE(rec.of("Material").empty());
    const i32 rect[4] = {0, 0, 16, 16};
    EXPECT_EQ(img->Draw(rect, 0xFFFFFFFF), 0);
    EXPECT_TRUE(rec.of("DrawRect").empty());  // not drawn with whatever material came before
}

TEST_F(GImageTest, PalettizedPixelsComeFromThePalette) {
    GImage* img = GImage_New();
    u32 palette[256];
    for (u32 i = 0; i < 256; i++) palette[i] = 0xFF000000u | (i * 0x010101u);
    const u8 px[6] = {0, 1, 2, 3, 254, 255};
    ASSERT_EQ(GImage_CreateFromPalettized(img, px, palette, 3, 2, 0x600, 0), 0);
    std::vector<GhwCall> tex = rec.of("Texture");
    ASSERT_EQ(tex.size(), 1u);
    ASSERT_EQ(tex[0].width, 4u);
    EXPECT_EQ(tex[0].pixels[2], palette[2]);
    EXPECT_EQ(tex[0].pixels[4 + 2], palette[255]);
    EXPECT_EQ(img->CreateFromPalettized(px, nullptr, 3, 2, 0, 0), -1);
}

// ---------------------------------------------------------------------------------------
// Drawing

TEST_F(GImageTest, DrawStretchesEveryTileWithHalfTexelShift) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(640, 480);
    ASSERT_EQ(img->CreateFromPixels(px.data(), 640, 480, 0x600, 0), 0);
    rec.clear();
    const i32 rect[4] = {10, 20, 10 + 1280, 20 + 960};
    ASSERT_EQ(GImage_Draw(img, rect, 0xFF7F7F7F), 0);
    ASSERT_EQ(rec.of("SetColor").size(), 1u);
    EXPECT_EQ(rec.of("SetColor")[0].value, 0xFF7F7F7Fu);
    std::vector<GhwCall> rects = rec.of("DrawRect"), applies = rec.of("Apply");
    ASSERT_EQ(rects.size(), 6u);
    ASSERT_EQ(applies.size(), 6u);
    const f32 xs[4] = {10, 522, 1034, 1290}, ys[3] = {20, 532, 980};
    for (u32 i = 0; i < 6; i++) {
        const u32 c = i % 3, r = i / 3;
        const GImageTile& t = img->tiles[i];
        EXPECT_EQ(applies[i].handle, t.material);
        EXPECT_EQ(applies[i].value, 0u);
        const std::vector<f32> want = {0.5f / 256, 0.5f / 256, f32(t.usedWidth) / 256 + 0.5f / 256,
                                       f32(t.usedHeight) / 256 + 0.5f / 256, xs[c], ys[r], xs[c + 1], ys[r + 1]};
        EXPECT_EQ(rects[i].rect, want) << "tile " << i;
    }
    // Each apply comes right before its tile's rectangle.
    for (size_t i = 1; i < rec.calls.size(); i++) {
        if (rec.calls[i].op == "DrawRect") {
            EXPECT_EQ(rec.calls[i - 1].op, "Apply");
        }
    }

    GImage* empty = GImage_New();
    rec.clear();
    EXPECT_EQ(empty->Draw(rect, 0), -1);
    EXPECT_EQ(empty->DrawQuad(nullptr, 0), -1);
    EXPECT_EQ(empty->DrawFrame(rect, 0, 0), -1);
    EXPECT_EQ(empty->ReleaseTiles(), -1);
    EXPECT_EQ(empty->Reserved1(0), -1);
    EXPECT_EQ(img->Reserved1(0), 0);
    EXPECT_EQ(img->Reserved3(rect, 0, 0), 0);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(GImageTest, StripFramesComeFromTheRowThatHoldsThem) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(64, 512);
    ASSERT_EQ(img->CreateFromPixelsEx(px.data(), 64, 512, 32, 0, 0), 0);
    ASSERT_EQ(img->rows, 2u);
    const i32 rect[4] = {100, 200, 164, 232};

    struct Case {
        i32 frame;
        int result;
        u32 tile;
        f32 top, bottom;
    } cases[] = {
        {0, 0, 0, 0.5f / 256, 32.0f / 256 + 0.5f / 256},
        {7, 0, 0, 224.0f / 256 + 0.5f / 256, 256.0f / 256 + 0.5f / 256},
        {8, 0, 1, 0.5f / 256, 32.0f / 256 + 0.5f / 256},
        {15, 0, 1, 224.0f / 256 + 0.5f / 256, 256.0f / 256 + 0.5f / 256},
        {16, GHW_ERR_BAD_ADAPTER, 0, 0, 0},
        {-1, GHW_ERR_BAD_ADAPTER, 0, 0, 0},
    };
    for (const Case& c : cases) {
        rec.clear();
        EXPECT_EQ(GImage_DrawFrame(img, rect, 0xFFFFFFFF, c.frame), c.result) << c.frame;
        std::vector<GhwCall> rects = rec.of("DrawRect");
        if (c.result) {
            EXPECT_TRUE(rec.calls.empty());
            continue;
        }
        ASSERT_EQ(rects.size(), 1u);
        const std::vector<f32> want = {0.5f / 64, c.top, 64.0f / 64 + 0.5f / 64, c.bottom, 100, 200, 164, 232};
        EXPECT_EQ(rects[0].rect, want) << c.frame;
        EXPECT_EQ(rec.of("Apply")[0].handle, img->tiles[c.tile].material);
    }
}

TEST_F(GImageTest, AFrameAcrossTwoTileRowsIsDrawnFromBoth) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(64, 512);
    ASSERT_EQ(img->CreateFromPixelsEx(px.data(), 64, 512, 48, 0, 0), 0);
    const i32 rect[4] = {0, 0, 64, 96};
    // Frame 5 covers image rows 240 to 288: 16 from the first tile row, 32 from the second.
    ASSERT_EQ(img->DrawFrame(rect, 0xFFFFFFFF, 5), 0);
    std::vector<GhwCall> rects = rec.of("DrawRect");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, (std::vector<f32>{0.5f / 64, 240.0f / 256 + 0.5f / 256, 1.0f + 0.5f / 64,
                                               256.0f / 256 + 0.5f / 256, 0, 0, 64, 32}));
    EXPECT_EQ(rects[1].rect, (std::vector<f32>{0.5f / 64, 0.5f / 256, 1.0f + 0.5f / 64, 32.0f / 256 + 0.5f / 256,
                                               0, 32, 64, 96}));
}

TEST(GImageQuad, MapsTheCornersAndTheCentre) {
    const f32 q[8] = {10, 20, 110, 30, 120, 140, 0, 100};
    struct Case {
        f32 u, v, x, y;
    } cases[] = {{0, 0, 10, 20}, {1, 0, 110, 30}, {1, 1, 120, 140}, {0, 1, 0, 100}, {0.5f, 0.5f, 60, 72.5f}};
    for (const Case& c : cases) {
        f32 u = c.u, v = c.v;
        GImage_MapQuadPoint(q, &u, &v);
        EXPECT_FLOAT_EQ(u, c.x);
        EXPECT_FLOAT_EQ(v, c.y);
    }
}

TEST_F(GImageTest, DrawQuadOfAnAxisAlignedRectanglePlacesTilesAsDrawDoes) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(640, 480);
    ASSERT_EQ(img->CreateFromPixels(px.data(), 640, 480, 0, 0), 0);
    Ghw_Draw.depth = 0.25f;
    const i32 rect[4] = {0, 0, 800, 600};
    ASSERT_EQ(img->Draw(rect, 0xFF102030), 0);
    std::vector<GhwCall> rects = rec.of("DrawRect");
    rec.clear();
    const f32 quad[8] = {0, 0, 800, 0, 800, 600, 0, 600};
    ASSERT_EQ(GImage_DrawQuad(img, quad, 0xFF102030), 0);
    std::vector<GhwCall> draws = rec.of("Draw");
    ASSERT_EQ(draws.size(), rects.size());
    for (size_t i = 0; i < draws.size(); i++) {
        const GhwCall& d = draws[i];
        const std::vector<f32>& r = rects[i].rect;
        EXPECT_EQ(d.type, u32(D3DPT_TRIANGLESTRIP));
        ASSERT_EQ(d.vertices.size(), 4u);
        // Strip order: top-left, top-right, bottom-left, bottom-right.
        const f32 want[4][4] = {{r[4], r[5], r[0], r[1]}, {r[6], r[5], r[2], r[1]}, {r[4], r[7], r[0], r[3]},
                                {r[6], r[7], r[2], r[3]}};
        for (int k = 0; k < 4; k++) {
            const GhwVertex& v = d.vertices[k];
            EXPECT_NEAR(v.x, want[k][0], 1e-3) << i << "," << k;
            EXPECT_NEAR(v.y, want[k][1], 1e-3) << i << "," << k;
            EXPECT_EQ(v.tu0, want[k][2]);
            EXPECT_EQ(v.tv0, want[k][3]);
            EXPECT_EQ(v.tu1, 16 * v.tu0);
            EXPECT_EQ(v.tv1, 16 * v.tv0);
            EXPECT_EQ(v.z, 0.25f);
            EXPECT_EQ(v.rhw, 1.0f);
            EXPECT_EQ(v.diffuse, 0xFF102030u);
            EXPECT_EQ(v.specular, 0xFF000000u);
        }
    }
    Ghw_Draw.depth = 0.0f;
}

TEST_F(GImageTest, DrawClippedCutsTheFrameToTheClipRectangle) {
    GImage* img = GImage_New();
    std::vector<u32> px = pattern(64, 64);
    ASSERT_EQ(img->CreateFromPixelsEx(px.data(), 64, 64, 32, 0, 0), 0);
    const f32 quad[8] = {0, 0, 64, 0, 64, 32, 0, 32};

    // Wholly inside: both triangles as they are.
    gclip_SetRectXY(0, 0, 100, 100);
    ASSERT_EQ(GImage_DrawClipped(img, quad, 0xFFFFFFFF, 1), 0);
    std::vector<GhwCall> fans = rec.of("DrawIndexed");
    ASSERT_EQ(fans.size(), 2u);
    for (const GhwCall& f : fans) {
        EXPECT_EQ(f.type, u32(D3DPT_TRIANGLEFAN));
        EXPECT_EQ(f.indices, (std::vector<u16>{0, 1, 2}));
        EXPECT_EQ(f.vertices.size(), 3u);
    }
    // The frame's texture rectangle at the corners, stage 1 equal to stage 0.
    const GhwVertex& tl = fans[0].vertices[0];
    EXPECT_EQ(tl.tv0, 32.0f / 64 + 0.5f / 64);
    EXPECT_EQ(tl.tu1, tl.tu0);
    EXPECT_EQ(fans[0].vertices[2].tv0, 64.0f / 64 + 0.5f / 64);

    // Half outside: every vertex drawn lies within the rectangle.
    rec.clear();
    gclip_SetRectXY(16, 8, 200, 200);
    ASSERT_EQ(img->DrawClipped(quad, 0xFFFFFFFF, 0), 0);
    fans = rec.of("DrawIndexed");
    ASSERT_EQ(fans.size(), 2u);
    for (const GhwCall& f : fans)
        for (u16 i : f.indices) {
            EXPECT_GE(f.vertices[i].x, 16.0f);
            EXPECT_GE(f.vertices[i].y, 8.0f);
        }

    // Wholly outside: nothing, and still 0.
    rec.clear();
    gclip_SetRectXY(500, 500, 600, 600);
    EXPECT_EQ(img->DrawClipped(quad, 0xFFFFFFFF, 0), 0);
    EXPECT_TRUE(rec.of("DrawIndexed").empty());
    EXPECT_EQ(img->DrawClipped(quad, 0xFFFFFFFF, 2), GHW_ERR_BAD_ADAPTER);
}

// ---------------------------------------------------------------------------------------
// The list and the registry

TEST_F(GImageTest, ImagesLiveOnTheirListAndInTheRegistry) {
    const u32 before = GRegistry.counts[GHW_KIND_IMAGE];
    GImage* a = GImage_New();
    GImage* b = GImage_New();
    EXPECT_EQ(GImage_List, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->header.kind, u32(GHW_KIND_IMAGE));
    EXPECT_EQ(GRegistry.counts[GHW_KIND_IMAGE], before + 2);
    std::vector<u32> px = pattern(8, 8);
    ASSERT_EQ(a->CreateFromPixels(px.data(), 8, 8, 0, 0), 0);
    EXPECT_EQ(GImage_Delete(a), 0);
    EXPECT_EQ(rec.liveTextures, 0u);  // deleting releases the tiles
    EXPECT_EQ(GImage_Delete(a), -1);  // no longer on the list
    EXPECT_EQ(GImage_Delete(nullptr), -1);
    EXPECT_EQ(GImage_Draw(nullptr, nullptr, 0), -1);
    GImage_DestroyAll();
    EXPECT_EQ(GImage_List, nullptr);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_IMAGE], before);
}

// ---------------------------------------------------------------------------------------
// Targa files

struct Tga {
    u8 type = 2, depth = 24, descriptor = 0x20, mapType = 0;
    u16 width = 0, height = 0;
    std::string id;
    std::string data;

    std::string bytes() const {
        std::string h(18, '\0');
        h[0] = char(id.size());
        h[1] = char(mapType);
        h[2] = char(type);
        h[12] = char(width & 0xFF);
        h[13] = char(width >> 8);
        h[14] = char(height & 0xFF);
        h[15] = char(height >> 8);
        h[16] = char(depth);
        h[17] = char(descriptor);
        return h + id + data;
    }
};

std::string bgr(u32 argb, bool alpha) {
    std::string s{char(argb & 0xFF), char((argb >> 8) & 0xFF), char((argb >> 16) & 0xFF)};
    if (alpha) s += char(argb >> 24);
    return s;
}

int decode(const std::string& file, std::vector<u32>* out, u32* w = nullptr, u32* h = nullptr) {
    u32* px = nullptr;
    u32 ww = 0, hh = 0, depth = 0;
    int r = GImage_DecodeTga(reinterpret_cast<const u8*>(file.data()), u32(file.size()), &px, &ww, &hh, &depth);
    out->clear();
    if (px) out->assign(px, px + size_t(ww) * hh);
    delete[] px;
    if (w) *w = ww;
    if (h) *h = hh;
    return r;
}

TEST(GImageTga, ReadsTrueColourPlainAndRunLength) {
    const u32 A = 0xFF112233, B = 0xFF445566, C = 0x80778899, D = 0x00AABBCC;
    std::vector<u32> px;

    Tga top;  // 2 x 2, top row first, with an id field to skip
    top.width = top.height = 2;
    top.id = "hello";
    top.data = bgr(A, false) + bgr(B, false) + bgr(C, false) + bgr(D, false);
    u32 w = 0, h = 0;
    ASSERT_EQ(decode(top.bytes(), &px, &w, &h), 0);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(px, (std::vector<u32>{A, B, C | 0xFF000000u, D | 0xFF000000u}));  // 24 bits: opaque

    Tga bottom = top;  // descriptor 0x08: rows stored bottom first
    bottom.descriptor = 0x08;
    ASSERT_EQ(decode(bottom.bytes(), &px), 0);
    EXPECT_EQ(px, (std::vector<u32>{C | 0xFF000000u, D | 0xFF000000u, A, B}));

    Tga alpha = top;
    alpha.depth = 32;
    alpha.descriptor = 0x28;
    alpha.data = bgr(A, true) + bgr(B, true) + bgr(C, true) + bgr(D, true);
    ASSERT_EQ(decode(alpha.bytes(), &px), 0);
    EXPECT_EQ(px, (std::vector<u32>{A, B, C, D}));

    Tga rle;  // 3 x 2: a run of 3, then a literal pair and a run of one
    rle.type = 10;
    rle.width = 3;
    rle.height = 2;
    rle.data = std::string(1, char(0x82)) + bgr(A, false) + std::string(1, char(0x01)) + bgr(B, false) +
               bgr(C, false) + std::string(1, char(0x80)) + bgr(D, false);
    ASSERT_EQ(decode(rle.bytes(), &px), 0);
    EXPECT_EQ(px, (std::vector<u32>{A, A, A, B, C | 0xFF000000u, D | 0xFF000000u}));
}

TEST(GImageTga, RefusesWhatItDoesNotReadOrWhatDoesNotFit) {
    Tga good;
    good.width = 4;
    good.height = 2;
    good.data = std::string(4 * 2 * 3, '\x40');
    struct Case {
        const char* what;
        std::string file;
    };
    auto with = [&](auto change) {
        Tga t = good;
        change(t);
        return t.bytes();
    };
    std::vector<Case> cases = {
        {"colour-mapped type", with([](Tga& t) { t.type = 1; })},
        {"grey type", with([](Tga& t) { t.type = 3; })},
        {"colour map present", with([](Tga& t) { t.mapType = 1; })},
        {"16-bit pixels", with([](Tga& t) { t.depth = 16; })},
        {"no width", with([](Tga& t) { t.width = 0; })},
        {"no height", with([](Tga& t) { t.height = 0; })},
        {"pixels cut short", with([](Tga& t) { t.data.pop_back(); })},
        {"id field past the end", with([](Tga& t) {
             t.id = std::string(40, 'x');
             t.data.clear();
         })},
        {"a huge size in a small file", with([](Tga& t) {
             t.width = t.height = 0xFFFF;
             t.type = 10;
         })},
        {"a run past the row end", with([](Tga& t) {
             t.type = 10;
             t.data = std::string(1, char(0x84)) + bgr(1, false) + std::string(1, char(0x82)) + bgr(2, false);
         })},
        {"literal packet past the row end", with([](Tga& t) {
             t.type = 10;
             t.data = std::string(1, char(0x04)) + std::string(15, '\x10') + std::string(1, char(0x82)) +
                      bgr(2, false);
         })},
        {"run-length data cut short", with([](Tga& t) {
             t.type = 10;
             t.data = std::string(1, char(0x83)) + bgr(1, false) + std::string(1, char(0x83));
         })},
        {"header only", good.bytes().substr(0, 17)},
    };
    ASSERT_EQ([&] {
        std::vector<u32> px;
        return decode(good.bytes(), &px);
    }(), 0);
    for (const Case& c : cases) {
        std::vector<u32> px;
        u32 w = 9, h = 9;
        EXPECT_EQ(decode(c.file, &px, &w, &h), -1) << c.what;
        EXPECT_TRUE(px.empty()) << c.what;
        EXPECT_EQ(w, 0u) << c.what;
        EXPECT_EQ(h, 0u) << c.what;
    }
}

TEST_F(GImageTest, CreatesFromTargaFilesOnlyByTheirExtension) {
    Tga t;
    t.width = 3;
    t.height = 2;
    t.data = std::string(3 * 2 * 3, '\x7F');
    ASSERT_TRUE(test_WriteFile(dir.file("Panel.TGA"), t.bytes()));
    ASSERT_TRUE(test_WriteFile(dir.file("panel.pcx"), t.bytes()));
    GImage* img = GImage_New();
    EXPECT_EQ(img->CreateFromTga(dir.file("panel.pcx").c_str(), 0), -1);
    EXPECT_EQ(img->CreateFromTga(dir.file("missing.tga").c_str(), 0), -1);
    EXPECT_EQ(img->created, 0u);
    EXPECT_TRUE(rec.calls.empty());
    ASSERT_EQ(img->CreateFromTgaEx(dir.file("Panel.TGA").c_str(), 5, 0x600), 0);
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->userValue, 5);
    std::vector<GhwCall> tex = rec.of("Texture");
    ASSERT_EQ(tex.size(), 1u);
    EXPECT_EQ(tex[0].type, 1u);  // texture flags 0, clamped
    EXPECT_EQ(tex[0].pixels[0], 0xFF7F7F7Fu);

    u32* px = reinterpret_cast<u32*>(1);
    u32 w = 1, h = 1, depth = 1;
    EXPECT_EQ(GImage_ReadTga(dir.file("missing.tga").c_str(), &px, &w, &h, &depth), -1);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(depth, 0u);
    ASSERT_EQ(GImage_ReadTga(dir.file("panel.tga").c_str(), &px, &w, &h, &depth), 0);  // name without case
    EXPECT_EQ(depth, 24u);
    delete[] px;
}

// ---------------------------------------------------------------------------------------
// Bitmaps

std::string bmp(u32 bits, i32 w, i32 h, u32 compression, size_t dataBytes) {
    std::string f(54, '\0');
    auto put32 = [&](size_t at, u32 v) {
        for (int i = 0; i < 4; i++) f[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, u32(w));
    put32(22, u32(h));
    f[26] = 1;
    f[28] = char(bits);
    put32(30, compression);
    return f + std::string(dataBytes, '\0');
}

TEST(GImageBmp, AcceptsEightAndThirtyTwoBitBitmapsOnly) {
    struct Case {
        const char* what;
        std::string file;
        int result;
    } cases[] = {
        {"8-bit", bmp(8, 3, 2, 0, 8), 0},
        {"32-bit top-down", bmp(32, 3, -2, 0, 24), 0},
        {"32-bit bit fields", bmp(32, 3, 2, 3, 24), 0},
        {"8-bit run-length", bmp(8, 3, 2, 1, 4), 0},
        {"24-bit", bmp(24, 3, 2, 0, 16), -1},
        {"8-bit cut short", bmp(8, 3, 2, 0, 7), -1},
        {"no width", bmp(8, 0, 2, 0, 8), -1},
        {"not a bitmap", "PK" + bmp(8, 3, 2, 0, 8).substr(2), -1},
        {"header only", bmp(8, 3, 2, 0, 0).substr(0, 30), -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(GImage_CheckBmp(reinterpret_cast<const u8*>(c.file.data()), u32(c.file.size())), c.result)
            << c.what;
        ASSERT_TRUE(test_WriteFile(dir.file("x.bmp"), c.file));
        u32* px = reinterpret_cast<u32*>(1);
        EXPECT_EQ(GImage_LoadBmp(dir.file("x.bmp").c_str(), &px), c.result) << c.what;
        EXPECT_EQ(px, nullptr);
    }
    EXPECT_EQ(GImage_LoadBmp(dir.file("none.bmp").c_str(), nullptr), -1);
}

}  // namespace
