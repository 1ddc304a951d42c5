// Framed boxes: the style table, building a style from its three images, and the quads
// of a box with and without a title (recorded, not drawn).
#include "ghw/box.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas_recorder.h"
#include "core/file.h"
#include "core/mem.h"
#include "ghw/gimage.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

namespace {

// Checks framed boxes from image files to recorded quads. The fixture writes three small pictures
// into a temporary directory, and a style is added to the table, built from them, drawn into the
// recorder and compared with rectangles worked out by hand. The frame's pixels carry their own
// coordinates, so a piece cut from the wrong cell shows. The style table is shared by all tests
// and has to be emptied after each. The later tests run the content tool on text sources and
// decode the pictures it writes, or check that a mistake is refused with its line.
u32 framePixel(u32 x, u32 y) { return 0xFF000000u | (y << 12) | x; }

// A 32-bit Targa file of the pixels the function gives, top row first.
std::string tga(u32 w, u32 h, u32 (*pixel)(u32, u32)) {
    std::vector<u32> px;
    // Rows are the outer loop because the file writer takes the pixels row by row from the top.
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) px.push_back(pixel(x, y));
    return test_Tga32(w, h, px);
}

// Formats an address the way the texture names do. The text %p gives differs between C libraries,
// so the expected name is made with the same conversion, not written out. The caller's format must
// hold exactly one %p.
std::string named(const char* format, const void* p) {
    char b[64];
    std::snprintf(b, sizeof b, format, p);
    return b;
}

class BoxTest : public ::testing::Test {
protected:
    // The arenas come first because the image readers and the block count need them, and the
    // wrapper stops the set-up if starting them fails, which a fatal failure inside a helper would
    // not do alone. The working directory moves to the temporary one so that plain names such as
    // "border.tga" are found. The block count is taken last, as the level every build must return
    // to.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x800000, 0x100000, 0x100000));
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        ASSERT_TRUE(test_WriteFile("border.tga", tga(128, 128, framePixel)));
        ASSERT_TRUE(test_WriteFile("boxtile.tga", tga(16, 8, [](u32 x, u32 y) { return 0xFF808080u + x + y; })));
        ASSERT_TRUE(test_WriteFile("monogram.tga", tga(8, 8, [](u32, u32) { return 0xFFFFFFFFu; })));
        mem_GetStats(&blocksBefore, nullptr, nullptr);
    }
    // The styles are freed while the recorder is still in the table and the arenas still run. The
    // old working directory is restored before the temporary directory's object is destroyed,
    // which happens after this method.
    void TearDown() override {
        box_FreeAll();
        std::filesystem::current_path(was);
        test_StopArenas();
    }
    BoxStyle* build() {
        BoxStyle* s = box_Add("stdbox");
        box_Build(s, "border.tga", "boxtile.tga", "monogram.tga");
        return s;
    }
    // The screen rectangles of the box quads drawn, in order, and their colours.
    std::vector<std::vector<f32>> quads(std::vector<u32>* colours = nullptr) const {
        // Vertices 0 and 3 of a strip are opposite corners, so each entry reads left, top, right,
        // bottom. The colour is taken from vertex 0.
        std::vector<std::vector<f32>> out;
        for (const GhwCall& c : rec.of("Draw")) {
            out.push_back({c.vertices[0].x, c.vertices[0].y, c.vertices[3].x, c.vertices[3].y});
            if (colours) colours->push_back(c.vertices[0].diffuse);
        }
        return out;
    }

    TempDir dir;
    std::filesystem::path was;
    GhwRecorder rec;
    u32 blocksBefore = 0;
};

// ---------------------------------------------------------------------------------------
// The table

TEST_F(BoxTest, StylesAreFoundByNameWithoutCase) {
    BoxStyle* s = box_Add("stdbox");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(box_Find("STDBOX"), s);
    EXPECT_EQ(box_Find("other"), nullptr);
    const std::string text = "a name of more than thirty-one characters";
    BoxStyle* longName = box_Add(text.c_str());
    EXPECT_EQ(std::string(longName->name), text.substr(0, 31));
    // Seven more on top of the two above fill the table's nine places. The name is the same each
    // time: adding does not look for an existing style, so duplicates take places of their own. A
    // refused add leaves the count alone.
    for (int i = 2; i < 9; i++) EXPECT_NE(box_Add("more"), nullptr);
    EXPECT_EQ(box_Table.count, 9u);
    EXPECT_EQ(box_Add("one too many"), nullptr);  // the table holds nine
    EXPECT_EQ(box_Table.count, 9u);
    box_FreeAll();
    EXPECT_EQ(box_Table.count, 0u);
    EXPECT_EQ(box_Find("stdbox"), nullptr);
    EXPECT_TRUE(rec.calls.empty());  // nothing was built, nothing released
}

// ---------------------------------------------------------------------------------------
// Building

TEST_F(BoxTest, BuildsTexturesMaterialsAndPiecesFromTheThreeImages) {
    // The recorder keeps creation order, and the indexes below depend on it: frame, pattern,
    // emblem, then the centre cut from the frame. The frame and pattern share one two-texture
    // material; the emblem and centre have one each.
    BoxStyle* s = build();
    ASSERT_NE(s->frameMaterial, nullptr);
    std::vector<GhwCall> tex = rec.of("Texture");
    ASSERT_EQ(tex.size(), 4u);
    EXPECT_EQ(tex[0].name, named("BoxTexA%p", s));
    EXPECT_EQ(tex[0].type, 0x140000u);
    EXPECT_EQ(tex[0].width, 128u);
    EXPECT_EQ(tex[1].name, named("BoxTexB%p", s));
    EXPECT_EQ(tex[1].type, 0x40000u);
    EXPECT_EQ(tex[1].width, 16u);
    EXPECT_EQ(tex[2].name, named("BoxMG%p", s));
    EXPECT_EQ(tex[2].type, 0x40000u);
    EXPECT_EQ(tex[3].name, named("BoxCtr%p", s));
    EXPECT_EQ(tex[3].type, 0x100000u);
    // The centre texture is the frame's cell at column 1, row 1.
    ASSERT_EQ(tex[3].width, 32u);
    ASSERT_EQ(tex[3].height, 32u);
    // The frame is 4 x 4 cells of 32 pixels, so the centre's first pixel is frame pixel (32,32),
    // 0xFF020020, and its last is (63,63), 0xFF03F03F.
    EXPECT_EQ(tex[3].pixels[0], framePixel(32, 32));
    EXPECT_EQ(tex[3].pixels[31 * 32 + 31], framePixel(63, 63));

    std::vector<GhwCall> mat2 = rec.of("Material2"), mat = rec.of("Material");
    ASSERT_EQ(mat2.size(), 1u);
    EXPECT_EQ(mat2[0].handle2, tex[0].handle);
    EXPECT_EQ(mat2[0].handle3, tex[1].handle);
    EXPECT_EQ(mat2[0].type, 0x651u);
    EXPECT_EQ(mat2[0].value, 2u);
    ASSERT_EQ(mat.size(), 2u);
    EXPECT_EQ(mat[0].handle2, tex[2].handle);  // emblem
    EXPECT_EQ(mat[0].type, 0x622u);
    EXPECT_EQ(mat[1].handle2, tex[3].handle);  // centre
    EXPECT_EQ(mat[1].type, 0x651u);
    EXPECT_EQ(s->frameTexture, tex[0].handle);
    EXPECT_EQ(s->centreMaterial, mat[1].handle);

    for (const BoxPiece& p : s->pieces) {
        EXPECT_EQ(p.width, 32);
        EXPECT_EQ(p.height, 32);
    }
    // Both edges are moved by half a texel, 32.5 to 64.5, so the piece still spans 32 texels.
    // Division by 128 is exact in floating point, which allows plain equality.
    const BoxPiece& bg = s->pieces[BOX_BACKGROUND];
    EXPECT_EQ(bg.left, 32.5f / 128);
    EXPECT_EQ(bg.top, 32.5f / 128);
    EXPECT_EQ(bg.right, 64.5f / 128);
    EXPECT_EQ(bg.bottom, 64.5f / 128);
    const BoxPiece& titleRight = s->pieces[BOX_TITLE_RIGHT];  // cell (2, 3)
    EXPECT_EQ(titleRight.left, 64.5f / 128);
    EXPECT_EQ(titleRight.top, 96.5f / 128);
    EXPECT_EQ(s->patternWidth, 16.0f);
    EXPECT_EQ(s->patternHeight, 8.0f);
    // The margins are half a cell, 16, at the sides and three quarters of a cell, 24, at top and
    // bottom. They say how far the background lies inside the box.
    EXPECT_EQ(s->margins[0], 16);
    EXPECT_EQ(s->margins[1], 24);
    EXPECT_EQ(s->margins[2], 16);
    EXPECT_EQ(s->margins[3], 24);
    // The images and the centre's temporary block went back to the arena.
    u32 blocks = 0;
    mem_GetStats(&blocks, nullptr, nullptr);
    EXPECT_EQ(blocks, blocksBefore);

    // Rebuilding lets go of everything the style had.
    rec.clear();
    // Building again over a built style releases three materials and four textures and makes as
    // many new ones, so the live counts stay at 3 and 4. Without the releases they would double.
    box_Build(s, "border.tga", "boxtile.tga", "monogram.tga");
    EXPECT_EQ(rec.of("ReleaseMaterial").size(), 3u);
    EXPECT_EQ(rec.of("ReleaseTexture").size(), 4u);
    EXPECT_EQ(rec.liveTextures, 4u);
    EXPECT_EQ(rec.liveMaterials, 3u);

    box_FreeAll();
    EXPECT_EQ(rec.liveTextures, 0u);
    EXPECT_EQ(rec.liveMaterials, 0u);
    EXPECT_EQ(box_Table.count, 0u);
    // The style's memory belongs to the table and can still be read after everything is freed. The
    // cleared pointer is what marks it as not built.
    EXPECT_EQ(s->frameMaterial, nullptr);
}

TEST_F(BoxTest, WhatCannotBeReadLeavesTheStyleUnbuiltOrWithoutEmblem) {
    // A quarter of 3 pixels is 0 in whole numbers, so this frame has cells without width and must
    // be refused.
    ASSERT_TRUE(test_WriteFile("tiny.tga", tga(3, 8, framePixel)));
    struct Case {
        const char* what;
        const char *frame, *pattern, *emblem;
        bool built, emblemMade;
    } cases[] = {
        {"no frame", "none.tga", "boxtile.tga", "monogram.tga", false, false},
        {"no pattern", "border.tga", "none.tga", "monogram.tga", false, false},
        {"frame without cells", "tiny.tga", "boxtile.tga", "monogram.tga", false, false},
        {"no emblem", "border.tga", "boxtile.tga", "none.tga", true, false},
    };
    // The frame and the pattern are both required, while a missing emblem only leaves its own quad
    // out. The previous case's style is freed before the recorder is cleared, so its releases
    // don't count against this case.
    for (const Case& c : cases) {
        box_FreeAll();
        rec.clear();
        BoxStyle* s = box_Add("stdbox");
        box_Build(s, c.frame, c.pattern, c.emblem);
        EXPECT_EQ(s->frameMaterial != nullptr, c.built) << c.what;
        EXPECT_EQ(s->emblemMaterial != nullptr, c.emblemMade) << c.what;
        EXPECT_EQ(s->emblemTexture != nullptr, c.emblemMade) << c.what;
        // An unbuilt style must not have made anything, not even a texture that was released
        // again, so the whole call list has to be empty.
        if (!c.built) {
            EXPECT_TRUE(rec.calls.empty()) << c.what;
        }
        rec.clear();
        const i32 rect[4] = {0, 0, 200, 100};
        box_Draw(s, rect, 0, 1.0f);
        EXPECT_EQ(rec.of("Draw").size(), c.built ? 9u : 0u) << c.what;  // background and eight pieces
        u32 blocks = 0;
        // Every case must return its image memory, including those that give up after one of the
        // files could be read.
        mem_GetStats(&blocks, nullptr, nullptr);
        EXPECT_EQ(blocks, blocksBefore) << c.what;
    }
    // A null style is ignored by both calls, and drawing it does not touch the rectangle, which is
    // null as well. The test passes by returning.
    box_Build(nullptr, "border.tga", "boxtile.tga", "monogram.tga");
    box_Draw(nullptr, nullptr, 0, 1.0f);
}

// ---------------------------------------------------------------------------------------
// Drawing

TEST_F(BoxTest, APlainBoxIsBackgroundEmblemAndEightFramePieces) {
    BoxStyle* s = build();
    rec.clear();
    const i32 rect[4] = {0, 0, 200, 100};
    box_Draw(s, rect, 0, 1.0f);

    // Materials in order: centre, emblem, frame, each without depth test or writes.
    std::vector<GhwCall> applies = rec.of("Apply");
    ASSERT_EQ(applies.size(), 3u);
    EXPECT_EQ(applies[0].handle, s->centreMaterial);
    EXPECT_EQ(applies[1].handle, s->emblemMaterial);
    EXPECT_EQ(applies[2].handle, s->frameMaterial);
    for (const GhwCall& a : applies) EXPECT_EQ(a.value, 0x300000u);

    std::vector<u32> colours;
    std::vector<std::vector<f32>> q = quads(&colours);
    // The background is the box less its margins of 16 and 24. The emblem is a square as wide as
    // the shorter side, min(168, 52) = 52, and starts at 16 + (168 - 52) / 2 = 74. The frame's
    // corners keep their 32 pixels, and the edges stretch over what lies between, 32 to 168 across
    // and 32 to 68 down.
    const std::vector<std::vector<f32>> want = {
        {16, 24, 184, 76},                                        // background
        {74, 24, 126, 76},                                        // emblem: 52 x 52, centred
        {0, 0, 32, 32},   {32, 0, 168, 32},  {168, 0, 200, 32},   // top
        {0, 32, 32, 68},  {168, 32, 200, 68},                     // sides
        {0, 68, 32, 100}, {32, 68, 168, 100}, {168, 68, 200, 100},  // bottom
    };
    EXPECT_EQ(q, want);
    // The materials double the vertex colour: 0x7F shows a texture at almost its full value, while
    // 0x28 makes a white emblem add about 0x50 to the background.
    EXPECT_EQ(colours, (std::vector<u32>{0xFF7F7F7F, 0xFF282828, 0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F,
                                         0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F, 0xFF7F7F7F}));

    std::vector<GhwCall> draws = rec.of("Draw");
    for (const GhwCall& d : draws) {
        EXPECT_EQ(d.type, u32(D3DPT_TRIANGLESTRIP));
        ASSERT_EQ(d.vertices.size(), 4u);
        // Strip order: top-left, top-right, bottom-left, bottom-right.
        EXPECT_EQ(d.vertices[0].y, d.vertices[1].y);
        EXPECT_EQ(d.vertices[0].x, d.vertices[2].x);
        for (const GhwVertex& v : d.vertices) {
            EXPECT_EQ(v.z, 0.5f);
            EXPECT_EQ(v.rhw, 1.0f);
            EXPECT_EQ(v.specular, 0xFF000000u);
        }
    }
    // The background repeats every cell, anchored to the screen.
    const GhwVertex& bg = draws[0].vertices[3];
    EXPECT_EQ(bg.tu0, (184 + 0.5f) / 32);
    EXPECT_EQ(bg.tv0, (76 + 0.5f) / 32);
    // The emblem shows its whole texture.
    EXPECT_EQ(draws[1].vertices[0].tu0, 0.0f);
    EXPECT_EQ(draws[1].vertices[3].tu0, 1.0f);
    // A frame piece: its cell on stage 0, the pattern at its own size on stage 1.
    const GhwVertex& top = draws[3].vertices[1];  // piece 1, top-right corner
    EXPECT_EQ(top.tu0, s->pieces[BOX_TOP].right);
    EXPECT_EQ(top.tv0, s->pieces[BOX_TOP].top);
    EXPECT_EQ(top.tu1, (168 + 0.5f) / 16);
    EXPECT_EQ(top.tv1, (0 + 0.5f) / 8);

    // Twice the scale: the margins and the frame pieces double.
    rec.clear();
    // With margins of 32 and 48 only 4 rows are left for the background, so the emblem shrinks to
    // 4 x 4 and starts at 32 + (136 - 4) / 2 = 98.
    box_Draw(s, rect, 0, 2.0f);
    q = quads();
    EXPECT_EQ(q[0], (std::vector<f32>{32, 48, 168, 52}));
    EXPECT_EQ(q[1], (std::vector<f32>{98, 48, 102, 52}));
    EXPECT_EQ(q[2], (std::vector<f32>{0, 0, 64, 64}));
}

TEST_F(BoxTest, ATitleBarReplacesTheStartOfTheTopEdge) {
    BoxStyle* s = build();
    rec.clear();
    const i32 rect[4] = {10, 20, 310, 220};
    box_Draw(s, rect, 100, 0.5f);
    std::vector<std::vector<f32>> q = quads();
    // Background and emblem, then ten pieces: the three of the title bar take the place of the
    // top-left corner, and the other seven stay. At scale 0.5 a piece of 32 is 16 pixels, so the
    // bar runs 10, 26, 126, 142 and the top edge fills the rest up to 294.
    ASSERT_EQ(q.size(), 2u + 10u);
    EXPECT_EQ(q[2], (std::vector<f32>{10, 20, 26, 36}));    // piece 8
    EXPECT_EQ(q[3], (std::vector<f32>{26, 20, 126, 36}));   // piece 9: the title width, not scaled
    EXPECT_EQ(q[4], (std::vector<f32>{126, 20, 142, 36}));  // piece 10
    EXPECT_EQ(q[5], (std::vector<f32>{142, 20, 294, 36}));  // piece 1
    EXPECT_EQ(q[6], (std::vector<f32>{294, 20, 310, 36}));  // piece 2
    std::vector<GhwCall> draws = rec.of("Draw");
    EXPECT_EQ(draws[3].vertices[0].tv0, s->pieces[BOX_TITLE].top);
    EXPECT_EQ(draws[3].vertices[0].tu0, s->pieces[BOX_TITLE].left);

    // A title wider than the box draws no piece of negative width; nor do margins wider
    // than the box draw a background.
    rec.clear();
    // The top and bottom margins add up to 48 in a box 40 high, which leaves no background. The
    // title bar ends at 32 + 200 + 32 = 264, past the right corner's start at 28, so the top edge
    // would have a width of -236 and is left out.
    const i32 small[4] = {0, 0, 60, 40};
    box_Draw(s, small, 200, 1.0f);
    q = quads();
    for (const std::vector<f32>& r : q) {
        EXPECT_GT(r[2], r[0]);
        EXPECT_GT(r[3], r[1]);
    }
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0], (std::vector<f32>{0, 0, 32, 32}));  // no background: the first quad is piece 8
}

// ---------------------------------------------------------------------------------------
// The content tool's box images

TEST_F(BoxTest, TheToolDrawsTheDemoBoxImagesFromTheirSources) {
    const std::string src = std::string(GUNSHIP_SOURCE_DIR) + "/content/box/";
    // The tool writes over the three pictures the fixture made, under the same names. The build at
    // the end of this test therefore reads the tool's files, as the pattern width of 32 instead of
    // 16 shows.
    for (const char* n : {"border", "boxtile", "monogram"}) {
        std::string out;
        ASSERT_EQ(test_RunDataTool("box make " + src + n + ".txt " + dir.file(std::string(n) + ".tga"), &out), 0)
            << out;
    }
    // The game's readers take them: the frame's cells and the background tile.
    u32* px = nullptr;
    u32 w = 0, h = 0, depth = 0;
    ASSERT_EQ(GImage_ReadTga("border.tga", &px, &w, &h, &depth), 0);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 128u);
    EXPECT_EQ(depth, 32u);
    EXPECT_EQ(px[0], 0xFF101418u);              // the outer rim
    // Pixels are indexed as row times width plus column. Row 32, column 40 lies in the background
    // cell (1,1), and columns from 96 on belong to the fourth column.
    EXPECT_EQ(px[32 * 128 + 40], 0xFF22364Cu);  // the background tile's top line
    EXPECT_EQ(px[40 * 128 + 40], 0xFF162434u);
    EXPECT_EQ(px[40 * 128 + 20] >> 24, 0u);     // clear inside the frame's band
    EXPECT_EQ(px[0 * 128 + 100] >> 24, 0u);     // the unused fourth column
    // The reader hands over an array that the caller must free with delete[].
    delete[] px;
    BoxStyle* s = build();
    ASSERT_NE(s->frameMaterial, nullptr);
    EXPECT_EQ(s->pieces[BOX_TOP].width, 32);
    EXPECT_EQ(s->patternWidth, 32.0f);
    EXPECT_NE(s->emblemMaterial, nullptr);
}

TEST(BoxTool, SourcesWithMistakesAreRefusedByLine) {
    TempDir dir;
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"fill FF000000\n", "(1): the first command is size W H"},
        {"size 8 8\nrect 0 0 4\n", "(2): wrong number of values"},
        {"size 8 8\n\nrect 0 0 4 x FF000000\n", "(3): a value is not a number or out of range"},
        {"size 8 8\nfill 123\n", "(2): a colour is eight hexadecimal digits"},
        {"size 8 8\nfill -0000001\n", "(2): a colour is eight hexadecimal digits"},
        {"size 8 8\nfill 0x123456\n", "(2): a colour is eight hexadecimal digits"},
        {"size 8 8\nfill +FFFFFFF\n", "(2): a colour is eight hexadecimal digits"},
        {"size 0 8\n", "(1): size W H, each 1 to 4096"},
        {"size 8 8\nsize 8 8\n", "(2): the size is given once"},
        {"size 8 8\ncircle 1 2 3\n", "(2): unknown command"},
        {"# nothing\n", "no size given"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_WriteFile(dir.file("bad.txt"), c.source));
        std::string out;
        EXPECT_EQ(test_RunDataTool("box make " + dir.file("bad.txt") + " " + dir.file("bad.tga"), &out), 1) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(test_ReadFile(dir.file("bad.tga")).empty());
    }
    // Leaving out the output name is a mistake in the command line, not in the source, and has its
    // own exit code, 2 instead of 1.
    EXPECT_EQ(test_RunDataTool("box make " + dir.file("bad.txt")), 2);
    // Runs of equal pixels and literal stretches stay within their rows.
    ASSERT_TRUE(test_WriteFile(dir.file("rows.txt"), "size 5 3\r\nfill FF000000\r\nrect 1 1 3 1 FFFFFFFF # middle\r\n"
                                                     "rect 4 2 1 1 FF00FF00\r\n"));
    // The source has CR LF line ends and a comment after a command, and both must be accepted. The
    // black at the end of one row goes on at the start of the next, which tempts a run to cross
    // the row's end.
    ASSERT_EQ(test_RunDataTool("box make " + dir.file("rows.txt") + " " + dir.file("rows.tga")), 0);
    const std::string tga = test_ReadFile(dir.file("rows.tga"));
    u32* px = nullptr;
    u32 w = 0, h = 0, depth = 0;
    ASSERT_EQ(GImage_DecodeTga(reinterpret_cast<const u8*>(tga.data()), u32(tga.size()), &px, &w, &h, &depth), 0);
    // The 15 pixels are copied out before the array is freed.
    const std::vector<u32> got(px, px + 15), want = {
        0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,  //
        0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000,  //
        0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF00FF00,
    };
    delete[] px;
    EXPECT_EQ(got, want);
    EXPECT_EQ(u8(tga[2]), 10);  // run-length true colour
}

// The commands the menus' pictures add (`img draw`, the same sources as `box make`):
// gradients, sampled polygons and ellipses, shadows and strips of frames, each checked
// at a few pixels of the file the game reads.
TEST(ImgDraw, TheMenuPictureCommandsDrawWhatTheySay) {
    TempDir dir;
    struct Pixel {
        u32 x, y, argb;
    };
    // Gradients take the row's centre: row 0 of 10 is 0.05 x 255 = 12.75, giving 0x0D, and row 9
    // is 0.95 x 255, giving 0xF2. On the triangle's edge 6 of 16 samples lie inside, 0x60. The
    // ellipse's centre is the pixel corner (4,4), so pixel (1,4) has 14 of 16 samples, 0xDF.
    struct Case {
        const char* what;
        const char* source;
        // Positions are in the whole picture, while a strip's commands count from the top of their
        // frame. With four frames in 8 rows, frame 2 starts at row 4, so its green square covers
        // rows 4 and 5 and hides the red line drawn there before.
        std::vector<Pixel> pixels;
    } cases[] = {
        {"a gradient from top to bottom, by each row's centre", "size 4 10\nvgradient 0 0 4 10 FF000000 FFFF0000\n",
         {{0, 0, 0xFF0D0000}, {3, 9, 0xFFF20000}}},
        {"a gradient's alpha mixes it over what is there", "size 10 2\nfill FF0000FF\nhgradient 0 0 10 2 00FFFFFF FFFFFFFF\n",
         {{0, 0, 0xFF0D0DFF}, {9, 1, 0xFFF2F2FF}}},
        {"a triangle: whole pixels inside, the share of 16 samples on its edge, none outside",
         "size 4 4\npoly FFFFFFFF 0 0 4 0 0 4\n", {{0, 0, 0xFFFFFFFF}, {1, 1, 0xFFFFFFFF}, {3, 0, 0x60FFFFFF}, {3, 3, 0}}},
        {"a polygon wound the other way is filled alike", "size 4 4\npoly FFFFFFFF 0 0 0 4 4 0\n",
         {{1, 1, 0xFFFFFFFF}, {3, 0, 0x60FFFFFF}}},
        {"an ellipse", "size 9 9\nellipse 4 4 3 2 FF00FF00\n", {{4, 4, 0xFF00FF00}, {2, 4, 0xFF00FF00}, {1, 4, 0xDF00FF00}, {4, 1, 0}, {0, 0, 0}}},
        {"a hard shadow under a square, moved by 3, 3", "size 10 10\nrect 2 2 3 3 FFFFFFFF\nshadow 3 3 0 80000000\n",
         {{3, 3, 0xFFFFFFFF}, {6, 6, 0x80000000}, {1, 1, 0}, {8, 8, 0}}},
        {"a strip: a command in every frame, then in one", "size 2 8\nframes 4\nrect 0 0 2 1 FFFF0000\nin 2\nrect 0 0 2 2 FF00FF00\n",
         {{0, 0, 0xFFFF0000}, {1, 1, 0}, {0, 2, 0xFFFF0000}, {0, 4, 0xFF00FF00}, {1, 5, 0xFF00FF00}, {0, 6, 0xFFFF0000}}},
        {"nothing drawn leaves its frame", "size 2 4\nframes 2\nin 0\nrect 0 0 2 4 FFFFFFFF\nin all\nrect 0 1 1 1 FF0000FF\n",
         {{0, 0, 0xFFFFFFFF}, {0, 1, 0xFF0000FF}, {1, 2, 0}, {0, 3, 0xFF0000FF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_WriteFile(dir.file("pic.txt"), c.source));
        std::string out;
        ASSERT_EQ(test_RunDataTool("img draw " + dir.file("pic.txt") + " " + dir.file("pic.tga"), &out), 0) << out;
        const std::string tga = test_ReadFile(dir.file("pic.tga"));
        u32* px = nullptr;
        u32 w = 0, h = 0, depth = 0;
        ASSERT_EQ(GImage_DecodeTga(reinterpret_cast<const u8*>(tga.data()), u32(tga.size()), &px, &w, &h, &depth), 0);
        for (const Pixel& p : c.pixels) {
            char b[16];
            // Colours are compared as hexadecimal text so that a failure shows the channels and
            // not a decimal number.
            snprintf(b, sizeof b, "%08X", px[p.y * w + p.x]);
            char e[16];
            snprintf(e, sizeof e, "%08X", p.argb);
            EXPECT_STREQ(b, e) << "at " << p.x << "," << p.y;
        }
        delete[] px;
    }
    // A soft shadow fades away from its shape.
    ASSERT_TRUE(test_WriteFile(dir.file("soft.txt"), "size 20 20\nrect 4 4 6 6 FFFFFFFF\nshadow 2 2 3 FF000000\n"));
    // The square covers 4 to 9 and its shadow, moved by 2, covers 6 to 11 before it is softened.
    // Pixel (11,11) is the shadow's own corner and (14,14) is 3 pixels further out, the full
    // radius. Both lie outside the square, so their alpha is the shadow's alone.
    ASSERT_EQ(test_RunDataTool("img draw " + dir.file("soft.txt") + " " + dir.file("soft.tga")), 0);
    const std::string tga = test_ReadFile(dir.file("soft.tga"));
    u32* px = nullptr;
    u32 w = 0, h = 0, depth = 0;
    ASSERT_EQ(GImage_DecodeTga(reinterpret_cast<const u8*>(tga.data()), u32(tga.size()), &px, &w, &h, &depth), 0);
    const u32 near = px[11 * w + 11] >> 24, far = px[14 * w + 14] >> 24;
    delete[] px;
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0u);
    EXPECT_LT(near, 0xFFu);
}

TEST(ImgDraw, MistakesInTheNewCommandsAreRefusedByLine) {
    TempDir dir;
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"size 8 6\nframes 4\n", "(2): frames N: 1 to 64 frames that share the height evenly"},
        {"size 8 8\nframes 2\nin 2\n", "(3): in FRAME (0 to frames - 1) or in all"},
        {"size 8 8\nin 0\nframes 2\n", "(3): the frames are given once, before any in"},
        {"size 8 8\npoly FFFFFFFF 0 0 1 1\n", "(2): poly COLOUR X0 Y0 X1 Y1 X2 Y2 [X Y ...]: at least three points"},
        {"size 8 8\npoly FFFFFFFF 0 0 1 1 2\n", "(2): poly COLOUR"},
        {"size 8 8\npoly FFFFFFFF 0 0 1 1 2 x\n", "(2): a value is not a number or out of range"},
        {"size 8 8\nvgradient 0 0 0 4 FF000000 FF000000\n", "(2): vgradient|hgradient X Y W H FROM TO"},
        {"size 8 8\nhgradient 0 0 4 4 FF000000 red\n", "(2): a colour is eight hexadecimal digits"},
        {"size 8 8\nellipse 4 4 0 2 FF000000\n", "(2): ellipse CX CY RX RY COLOUR"},
        {"size 8 8\nshadow 1 1 65 FF000000\n", "(2): shadow DX DY RADIUS COLOUR, RADIUS from 0 to 64"},
    };
    // Limits are tried just past their end: frame 2 of 2 when numbering starts at 0, radius 65
    // where 64 is the most, 6 rows that 4 frames can't share evenly. The message is looked for as
    // part of the output, so a case may give only its beginning.
    for (const Case& c : cases) {
        ASSERT_TRUE(test_WriteFile(dir.file("bad.txt"), c.source));
        std::string out;
        EXPECT_EQ(test_RunDataTool("img draw " + dir.file("bad.txt") + " " + dir.file("bad.tga"), &out), 1) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(test_ReadFile(dir.file("bad.tga")).empty());
    }
}

}  // namespace
