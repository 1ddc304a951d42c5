// Screen text: font slots loaded from a small FNT0 file, the house style of every draw
// (halved colours, the shadow first, depth), measuring, the in-place word wrap and the
// word-wrapped box, and the canvas's text calls. Glyph draws are recorded on a real
// headless device, so what GFont hands to the table can be read back.
#include "ghw/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "canvas_recorder.h"
#include "core/file.h"
#include "core/mem.h"
#include "ghw/draw2d.h"
#include "ghw/gfont.h"
#include "ghw_fixture.h"
#include "tests/support/arenas.h"

namespace {

// Fixture with one loaded font slot and a recorder of the calls made through the graphics table.
// Tests clear the recorder and draw, then compare the recorded texts.
class ScreenTextTest : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x800000, 0x100000, 0x100000));
        ASSERT_TRUE(test_WriteFile(dir.file("small.fnt"), test_Fnt0()));
        ASSERT_TRUE(test_WriteFile(dir.file("double.fnt"), test_Fnt0(400)));
        useRealD3D();
        ASSERT_EQ(initWindowed(64, 48), 0);
        // The recorder goes in once the device is up and before the font is loaded, so the slot's
        // texture is among those it counts as live.
        rec = std::make_unique<GhwRecorder>(true);
        // font_Load lets go of any font the slot holds, so the slot must be in a known empty state
        // first.
        font_ClearSlot(&slot);
        // Scales are 16.16 fixed point: 0x10000 is 1.0 and 0x18000 is 1.5.
        font_Load("small.fnt", &slot, 0x10000);
        ASSERT_NE(slot.font, nullptr);
        ASSERT_EQ(slot.font->GetPageCount(), 1);
        // Forgets the calls made by loading, so each test sees only its own.
        rec->clear();
    }
    void TearDown() override {
        // The order matters: the font gives back its texture and material while the recorder and
        // device still exist, and the arenas go last.
        font_Free(&slot);
        // The layer depth is not part of the slot, so a test that changes it has to be undone
        // here.
        font_SetLayerDepth(0.5f);
        rec.reset();
        GhwTest::TearDown();
        test_StopArenas();
    }
    std::vector<DrawnText> drawn() const { return test_DrawnTexts(rec->calls); }
    // The strings drawn, shadows left out.
    std::vector<std::string> texts() const {
        // Shadows are told apart by their opaque black alone, so a text drawn in black would be
        // left out as well. textYs filters the same way, and the two lists match index by index.
        std::vector<std::string> out;
        for (const DrawnText& t : drawn())
            if (t.colour != 0xFF000000u) out.push_back(t.text);
        return out;
    }
    std::vector<f32> textYs() const {
        std::vector<f32> out;
        for (const DrawnText& t : drawn())
            if (t.colour != 0xFF000000u) out.push_back(t.y);
        return out;
    }

    std::unique_ptr<GhwRecorder> rec;
    FontSlot slot{};
};

// ---------------------------------------------------------------------------------------
// Slots

TEST_F(ScreenTextTest, SlotsLoadScaleAndFree) {
    FontSlot big{};
    font_Load("small.fnt", &big, 0x18000);
    EXPECT_EQ(big.xScale, 1.5f);
    EXPECT_EQ(big.yScale, 1.5f);
    // The font has one page, and each page brings one texture.
    EXPECT_EQ(rec->of("Texture").size(), 1u);
    EXPECT_EQ(rec->of("Texture")[0].type, GFONT_TEXTURE_FLAGS);

    // Loading again lets go of the font the slot had.
    rec->clear();
    font_Load("small.fnt", &big, 0x10000);
    EXPECT_EQ(rec->of("ReleaseTexture").size(), 1u);
    EXPECT_EQ(rec->of("ReleaseMaterial").size(), 1u);

    // A file that cannot be read leaves a font without pages, which draws nothing.
    FontSlot none{};
    font_Load("missing.fnt", &none, 0x10000);
    ASSERT_NE(none.font, nullptr);
    EXPECT_EQ(none.font->GetPageCount(), 0);
    rec->clear();
    font_DrawLeft(&none, 0, 0, "AB", 0xFFFFFFFF, FONT_SHADOW);
    EXPECT_TRUE(rec->of("Draw").empty());

    rec->clear();
    font_Free(&big);
    font_Free(&none);
    // Only big had a page, so freeing both slots releases a single texture.
    EXPECT_EQ(rec->of("ReleaseTexture").size(), 1u);
    EXPECT_EQ(big.font, nullptr);
    EXPECT_EQ(big.xScale, 0.0f);
    EXPECT_EQ(rec->liveTextures, 1u);  // the fixture's own slot
    font_Free(&none);                  // an empty slot is fine
}

// ---------------------------------------------------------------------------------------
// The house style

TEST_F(ScreenTextTest, ColoursAreHalvedAndOpaqueAndTheShadowComesFirst) {
    struct Case {
        // Each colour channel is halved and truncated and alpha is forced to 0xFF: 0x40FF8844
        // gives 7F, 44 and 22. Even a fully transparent colour is drawn, as opaque black.
        u32 colour, drawn;
    } colours[] = {{0xFFFFFFFF, 0xFF7F7F7F}, {0x40FF8844, 0xFF7F4422}, {0x00000000, 0xFF000000}};
    for (const Case& c : colours) {
        rec->clear();
        font_DrawLeft(&slot, 10, 20, "AB", c.colour, 0);
        std::vector<DrawnText> d = drawn();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].text, "AB");
        EXPECT_EQ(d[0].colour, c.drawn);
        EXPECT_EQ(d[0].x, 10.0f);
        EXPECT_EQ(d[0].y, 20.0f);
        EXPECT_EQ(d[0].z, 0.5f);
        EXPECT_EQ(d[0].extraFlags, 0x300000u);
    }

    rec->clear();
    font_DrawLeft(&slot, 10, 20, "AB", 0xFFFFFFFF, FONT_SHADOW);
    std::vector<DrawnText> d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].colour, 0xFF000000u);
    // The shadow lies one pixel right and one down, and is drawn first so that the text covers it.
    EXPECT_EQ(d[0].x, 11.0f);
    EXPECT_EQ(d[0].y, 21.0f);
    EXPECT_EQ(d[1].colour, 0xFF7F7F7Fu);
    EXPECT_EQ(d[1].x, 10.0f);

    // Layer text: the layer depth, depth test kept.
    font_SetLayerDepth(0.25f);
    rec->clear();
    font_DrawLeft(&slot, 10, 20, "AB", 0xFFFFFFFF, FONT_SHADOW | FONT_LAYER);
    d = drawn();
    ASSERT_EQ(d.size(), 2u);
    // Shadow and text share the layer depth and flags. Against plain text, the bit 0x200000 is
    // gone.
    for (const DrawnText& t : d) {
        EXPECT_EQ(t.z, 0.25f);
        EXPECT_EQ(t.extraFlags, 0x100000u);
    }
}

TEST_F(ScreenTextTest, AlignmentsAndScales) {
    struct Case {
        const char* what;
        void (*draw)(const FontSlot*);
        // "AB" is 16 wide and 16 high. Centred on 100 it starts at 92, right-aligned at 84; at
        // double width it is 32 wide, so centring starts at 84 again.
        f32 x, height;
    } cases[] = {
        {"left", [](const FontSlot* s) { font_DrawLeft(s, 100, 0, "AB", 0xFFFFFFFF, 0); }, 100, 16},
        {"centred", [](const FontSlot* s) { font_DrawCentred(s, 100, 0, "AB", 0xFFFFFFFF, 0); }, 92, 16},
        {"right", [](const FontSlot* s) { font_DrawRight(s, 100, 0, "AB", 0xFFFFFFFF, 0); }, 84, 16},
        {"left, scaled", [](const FontSlot* s) { font_DrawLeftScaled(s, 100, 0, "AB", 0xFFFFFFFF, 2, 3, 0); }, 100,
         48},
        {"centred, scaled",
         [](const FontSlot* s) { font_DrawCentredScaled(s, 100, 0, "AB", 0xFFFFFFFF, 2, 1, 0); }, 84, 16},
    };
    for (const Case& c : cases) {
        rec->clear();
        c.draw(&slot);
        std::vector<DrawnText> d = drawn();
        ASSERT_EQ(d.size(), 1u) << c.what;
        EXPECT_EQ(d[0].x, c.x) << c.what;
        EXPECT_EQ(d[0].height, c.height) << c.what;
    }
    // The slot's own scale multiplies every draw.
    slot.xScale = slot.yScale = 1.5f;
    rec->clear();
    font_DrawLeftScaled(&slot, 0, 0, "A", 0xFFFFFFFF, 1, 2, 0);
    // Height 16 times the slot's 1.5 times the call's 2 makes 48.
    EXPECT_EQ(drawn().at(0).height, 48.0f);
}

TEST_F(ScreenTextTest, MeasuringUsesTheFontsScaleOnly) {
    // A slot scale of 3 must leave every measure below unchanged, although it would enlarge the
    // drawn text.
    slot.xScale = slot.yScale = 3.0f;
    EXPECT_EQ(font_TextWidth("AB", &slot), 16);
    i32 w = 0, h = 0;
    font_TextExtent("AB\nMMM", &slot, &w, &h);
    // The widest line counts, here "MMM" at 12 each, and the height is two lines of 16.
    EXPECT_EQ(w, 36);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(font_CharHeight('I', &slot), 16);
    FontSlot twice{};
    font_Load("double.fnt", &twice, 0x10000);  // reference size 400: scale 2
    EXPECT_EQ(font_TextWidth("AB", &twice), 32);
    font_Free(&twice);
    FontSlot empty{};
    EXPECT_EQ(font_TextWidth("AB", &empty), 0);
}

// ---------------------------------------------------------------------------------------
// Word wrap in place

TEST_F(ScreenTextTest, WrapTextBreaksInPlaceAtTheLastSpaceThatFits) {
    char narrow[] = "AB CD";
    EXPECT_EQ(font_WrapText(&slot, narrow, 100, 0), 1);
    EXPECT_STREQ(narrow, "AB CD");

    char word[] = "ABCDEFGHIJ";
    // Without a space there is nowhere to break, so the word stays one line though it is wider
    // than 40.
    EXPECT_EQ(font_WrapText(&slot, word, 40, 0), 1);
    EXPECT_STREQ(word, "ABCDEFGHIJ");

    // Each byte counts its width + 1; lines after the first start two spaces (8) in.
    char three[] = "AAAA BBBB CCCC";
    EXPECT_EQ(font_WrapText(&slot, three, 50, 0), 3);
    // Spaces at the breaks become terminators, so the buffer now holds three strings in a row. A
    // string comparison would stop at the first, hence the comparison of all bytes.
    EXPECT_EQ(std::memcmp(three, "AAAA\0BBBB\0CCCC", sizeof three), 0);

    // The first line starts at the indent: here the space itself goes over.
    char indented[] = "AAAA BBBB";
    EXPECT_EQ(font_WrapText(&slot, indented, 50, 10), 2);
    EXPECT_STREQ(indented, "AAAA");
    // The second line begins right after the overwritten space, which is how a caller walks the
    // lines using the returned count.
    EXPECT_STREQ(indented + 5, "BBBB");

    FontSlot empty{};
    char any[] = "AAAA BBBB";
    EXPECT_EQ(font_WrapText(&empty, any, 10, 0), 0);
}

// ---------------------------------------------------------------------------------------
// The word-wrapped box

TEST_F(ScreenTextTest, DrawWrappedBreaksAtSpacesAndLineEndsAndNeverWritesTheText) {
    // A constant text: the box must only read it.
    static const char* const kText = "AAAA BBBB\r\nCCCC";
    // The box is 50 wide: "AAAA " takes 36, and the second B would reach 52, so the line breaks at
    // the space. The result 0 says that nothing is left to show.
    EXPECT_EQ(font_DrawWrapped(kText, &slot, 10, 10, 60, 400, 0, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));
    EXPECT_EQ(textYs(), (std::vector<f32>{10, 26, 42}));
    EXPECT_EQ(drawn().size(), 6u);  // each with its shadow
    EXPECT_STREQ(kText, "AAAA BBBB\r\nCCCC");

    struct Case {
        const char* what;
        const char* text;
        i32 x1;
        std::vector<std::string> lines;
    } cases[] = {
        {"a word longer than the box", "ABCDEFGHIJ", 60, {"ABCDEF", "GHIJ"}},
        {"a byte wider than the box", "MA", 15, {"M", "A"}},
        {"a leading space is no break", " AAAAAA", 60, {" AAAAA", "A"}},
        {"high codes have no width", "AAAA\xC8\xC8\xC8 BB", 50, {"AAAA   ", "BB"}},
    };
    // x0 is 10, so the box is x1 - 10 wide. At 50, six letters of 8 fit in 48 and a seventh does
    // not. At 5 not even one letter fits, yet each line still takes one, so the loop moves on. The
    // space that causes a break is in neither line.
    for (const Case& c : cases) {
        rec->clear();
        EXPECT_EQ(font_DrawWrapped(c.text, &slot, 10, 10, c.x1, 400, 0, 0xFFFFFFFF, 0), 0) << c.what;
        EXPECT_EQ(texts(), c.lines) << c.what;
    }

    // Alignments 4 and 5 centre on x0 and end at x0.
    rec->clear();
    font_DrawWrapped("AB", &slot, 100, 10, 200, 400, 4, 0xFFFFFFFF, 0);
    font_DrawWrapped("AB", &slot, 100, 10, 200, 400, 5, 0xFFFFFFFF, 0);
    std::vector<DrawnText> d = drawn();
    ASSERT_EQ(d.size(), 4u);
    // Entries 0 and 2 are the shadows; 1 and 3 are the texts, 16 wide, starting at 100 - 8 and 100
    // - 16.
    EXPECT_EQ(d[1].x, 92.0f);
    EXPECT_EQ(d[3].x, 84.0f);

    // No box origin, no font: nothing.
    rec->clear();
    FontSlot empty{};
    EXPECT_EQ(font_DrawWrapped("AB", &slot, 0, 10, 60, 400, 0, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(font_DrawWrapped("AB", &slot, 10, 0, 60, 400, 0, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(font_DrawWrapped("AB", &empty, 10, 10, 60, 400, 0, 0xFFFFFFFF, 0), 0);
    EXPECT_TRUE(rec->calls.empty());
}

TEST_F(ScreenTextTest, DrawWrappedShowsOneScreenfulAtATime) {
    const char* text = "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8\r\nL9";
    // Room for three lines of 16 below y0 = 10.
    EXPECT_EQ(font_DrawWrapped(text, &slot, 10, 10, 200, 58, 0, 0xFFFFFFFF, 0), 3);
    EXPECT_EQ(texts(), (std::vector<std::string>{"L1", "L2", "L3"}));
    rec->clear();
    EXPECT_EQ(font_DrawWrapped(text, &slot, 10, 10, 200, 58, 0, 0xFFFFFFFF, 3), 6);
    EXPECT_EQ(texts(), (std::vector<std::string>{"L4", "L5", "L6"}));
    EXPECT_EQ(textYs(), (std::vector<f32>{10, 26, 42}));
    rec->clear();
    // The last three lines fill the box just as before, but no line follows, so the result is 0
    // and not 9.
    EXPECT_EQ(font_DrawWrapped(text, &slot, 10, 10, 200, 58, 0, 0xFFFFFFFF, 6), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"L7", "L8", "L9"}));
}

// ---------------------------------------------------------------------------------------
// The canvas's text

TEST_F(ScreenTextTest, CanvasTextIsPlacedInVirtualUnitsAndAlwaysShadowed) {
    // The virtual screen is 1024 x 768: 512 * 640 / 1024 = 320 and 384 * 480 / 768 = 240.
    const Canvas2D canvas{640, 480, 0, 0, 639, 479};
    struct Case {
        i32 alignment;
        f32 x;
    } cases[] = {{0, 320}, {1, 304}, {2, 312}};
    for (const Case& c : cases) {
        rec->clear();
        draw2d_Text(&canvas, 512, 384, 0, "AB", &slot, 0xFFFFFF7F, c.alignment);
        std::vector<DrawnText> d = drawn();
        ASSERT_EQ(d.size(), 2u) << c.alignment;
        EXPECT_EQ(d[0].colour, 0xFF000000u);
        EXPECT_EQ(d[1].x, c.x) << c.alignment;
        EXPECT_EQ(d[1].y, 240.0f);
        EXPECT_EQ(d[1].colour, 0xFF7F7F3Fu);
    }
    rec->clear();
    // Alignment 3 is not one of the known ones and draws nothing, not even a shadow.
    draw2d_TextScreen(&canvas, 10, 10, 0, "AB", &slot, 0xFFFFFFFF, 3);
    EXPECT_TRUE(rec->calls.empty());
    // Text is not clipped.
    Canvas2D clipped = canvas;
    draw2d_SetClip(&clipped, 0, 0, 5, 5);
    draw2d_TextScreen(&clipped, 100, 100, 0, "AB", &slot, 0xFFFFFFFF, 0);
    // The text lies well outside the 5 x 5 clip, and both shadow and text are still drawn.
    EXPECT_EQ(drawn().size(), 2u);
}

}  // namespace
