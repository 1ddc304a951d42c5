// The menu library's drawing: what it hands the graphics layer, read back from a
// recorder behind the drawing primitives (images and their frames, texts, lines), and a
// few pictures drawn on the device and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gimage.h"
#include "mnu_fixture.h"
#include "platform/testing/d3d8_test.h"
#include "tests/ghw/canvas_recorder.h"

namespace {

// The tests append their own lines to this head. White, Grey and Dim differ so that a recorded
// colour tells which of the font's three states was drawn: Grey, 128 in each channel, appears as
// 0x808080.
const char kHead[] =
    "wnd name=Main\n"
    "rgb name=White r=255 g=255 b=255\n"
    "rgb name=Grey r=128 g=128 b=128\n"
    "rgb name=Dim r=64 g=64 b=64\n"
    "font name=Body file=small.fnt normal=White highlight=Grey disabled=Dim\n"
    "strings file=mnutext.bin\n";

// One image as it reached the screen. rect holds left, top, right and bottom in screen units. The
// frame is not recorded by the graphics layer but worked out from the texture coordinates in
// images().
struct DrawnImage {
    const MnuImage* image;
    i32 frame;
    f32 rect[4];
    u32 colour;
};

// A line with its end points and the colour in force when it was drawn.
struct DrawnLine {
    i32 x0, y0, x1, y1;
    u32 colour;
};

// Turns the flat list of recorded graphics calls into images, lines and texts that a test can
// compare. Scripts given to open() must declare a screen named S, as that is the one it activates.
class MnuDraw : public MnuTest {
protected:
    void SetUp() override {
        MnuTest::SetUp();
        // A fatal failure in the base SetUp leaves that function alone, so it has to be asked for
        // here before its folder is used.
        if (HasFatalFailure()) return;
        // The frames of both button images are 30 high: 120 over four frames and 60 over two. A
        // test can therefore expect the same rectangle whichever image it looks at.
        ASSERT_TRUE(test_WriteFile(dir.file("four.tga"), test_Tga32(100, 120, std::vector<u32>(100 * 120, 0xFF808080u))));
        ASSERT_TRUE(test_WriteFile(dir.file("two.tga"), test_Tga32(100, 60, std::vector<u32>(100 * 60, 0xFF808080u))));
        ASSERT_TRUE(test_WriteFile(dir.file("arrow.tga"), test_Tga32(30, 30, std::vector<u32>(900, 0xFFFFFFFFu))));
    }
    void open(const std::string& lines) {
        // A fatal failure ends open() but not the test that called it, which is why the tests wrap
        // their own call in the same macro.
        ASSERT_NO_FATAL_FAILURE(load(std::string(kHead) + lines));
        mnu_ActivateScreen("S", 0);
    }
    // One draw pass through the recorder.
    std::vector<GhwCall> recordDraw() {
        // The recorder has to exist before draw() runs, or the calls would pass unseen.
        GhwRecorder rec(true);
        draw();
        return rec.calls;
    }
    // Colour and material are set by earlier calls and stay in force, so both are carried along
    // until a DrawRect uses them. A rectangle whose material belongs to no menu image, such as a
    // letter's, is left out.
    static std::vector<DrawnImage> images(const std::vector<GhwCall>& calls) {
        std::vector<DrawnImage> out;
        u32 colour = 0;
        const void* material = nullptr;
        for (const GhwCall& c : calls) {
            if (c.op == "SetColor") colour = c.value;
            if (c.op == "Apply") material = c.handle;
            if (c.op != "DrawRect") continue;
            for (MnuListNode* n = mnu_Images.first; n; n = n->next) {
                MnuImage* im = static_cast<MnuImage*>(n->record);
                GImage* g = mnu_ImageOf(im);
                // An image is known by the material of its first tile, so this suits images that
                // fit in one tile.
                if (!g || g->tiles[0].material != material) continue;
                const f32 th = f32(g->tiles[0].tileHeight);
                // rect[1] is the top texture coordinate, half a texel inside the frame. For the
                // third frame of "four.tga" it times the tile height is 60.5, less the half is 60,
                // and 60 over a frame height of 30 is frame 2. Rounding takes up the float error.
                const f32 top = c.rect[1] * th - 0.5f;
                const f32 frameHeight = f32(im->height / im->frames);
                out.push_back({im, i32(std::lround(top / frameHeight)), {c.rect[4], c.rect[5], c.rect[6], c.rect[7]},
                               colour});
            }
        }
        return out;
    }
    // The coordinates are cut to whole pixels, and the colour is that of the last SetColor before
    // the line.
    static std::vector<DrawnLine> lines(const std::vector<GhwCall>& calls) {
        std::vector<DrawnLine> out;
        u32 colour = 0;
        for (const GhwCall& c : calls) {
            if (c.op == "SetColor") colour = c.value;
            if (c.op == "Line") out.push_back({i32(c.rect[0]), i32(c.rect[1]), i32(c.rect[2]), i32(c.rect[3]), colour});
        }
        return out;
    }
    static std::vector<std::string> texts(const std::vector<GhwCall>& calls) {
        std::vector<std::string> out;
        for (const DrawnText& t : test_DrawnTexts(calls)) out.push_back(t.text);
        return out;
    }
    // While this capability word is not zero the library hands over halved colours. Clearing it
    // makes recorded colours equal to the script's.
    void fullColour() { mnu_State.caps.words[GHWCAPS_TEXOP_DISABLE] = 0; }
};

TEST_F(MnuDraw, ButtonImagesShowTheFrameOfTheirState) {
    ASSERT_NO_FATAL_FAILURE(open("image name=Four file=four.tga frames=4\n"
                                 "image name=Two file=two.tga frames=2\n"
                                 "button name=F window=Main image=Four x=100 y=100\n"
                                 "button name=T window=Main image=Two x=300 y=100\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    struct Case {
        u32 state;
        i32 four, two;
    };
    // Four frames stand for normal, hover, pressed and disabled in that order. With two frames
    // hover alone has its own picture, and pressed and disabled fall back to frame 0.
    const Case cases[] = {{MNU_STATE_NORMAL, 0, 0}, {MNU_STATE_HOVER, 1, 1}, {MNU_STATE_PRESSED, 2, 0},
                          {MNU_STATE_DISABLED, 3, 0}};
    for (const Case& c : cases) {
        // The state is set by hand and no input pass runs before the draw, so the pointer has no
        // chance to change it.
        button("F")->state = button("T")->state = c.state;
        const std::vector<DrawnImage> drawn = images(recordDraw());
        ASSERT_EQ(drawn.size(), 2u) << c.state;
        EXPECT_EQ(drawn[0].image, mnu_FindImage("Four"));
        EXPECT_EQ(drawn[0].frame, c.four) << c.state;
        EXPECT_EQ(drawn[1].frame, c.two) << c.state;
        EXPECT_EQ(drawn[0].rect[0], 100.0f);
        EXPECT_EQ(drawn[0].rect[1], 100.0f);
        EXPECT_EQ(drawn[0].rect[2], 200.0f);
        EXPECT_EQ(drawn[0].rect[3], 130.0f) << "one frame's height";
    }
    // The hit rectangle follows one frame and not the whole picture: 100 + 30 = 130, where the
    // full image would give 220.
    EXPECT_EQ(button("F")->hit[3], 130);
}

TEST_F(MnuDraw, HotKeyLetterIsUnderlinedInTheStatesColour) {
    ASSERT_NO_FATAL_FAILURE(open("button name=Hot window=Main label=PLAY font=Body x=400 y=300\n"
                                 "button name=Plain window=Main label=QUIT font=Body x=400 y=400 flags=LEFT\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    // Without this the hover colour would be recorded at half its value and could not be compared
    // with Grey.
    fullColour();
    recordDraw();  // the first pass lays the buttons out
    button("Hot")->state = MNU_STATE_HOVER;
    const std::vector<GhwCall> calls = recordDraw();
    const std::vector<DrawnText> drawn = test_DrawnTexts(calls);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "Play");
    // Letters of this font are 8 wide, so "Play" measures 32 and starts 16 left of the button's x
    // of 400, at 384.
    EXPECT_FLOAT_EQ(drawn[0].x, 400 - 16) << "centred on the button";
    EXPECT_FLOAT_EQ(drawn[0].y, 300);
    EXPECT_EQ(drawn[0].colour, 0xFF808080u) << "hover draws the highlight colour";
    EXPECT_EQ(drawn[1].text, "Quit");
    EXPECT_FLOAT_EQ(drawn[1].x, 400) << "LEFT: the text starts at the button";
    const std::vector<DrawnLine> l = lines(calls);
    ASSERT_EQ(l.size(), 1u) << "only the {hot} label has a line";
    EXPECT_EQ(l[0].x0, 384);
    EXPECT_EQ(l[0].x1, 392) << "under the first letter";
    // The line lies directly below the text, which starts at 300 and is 16 high.
    EXPECT_EQ(l[0].y0, 316);
    EXPECT_EQ(l[0].y1, 316);
    EXPECT_EQ(l[0].colour, 0xFF808080u);
    // The key is kept as the code of the capital letter. A label without the mark has key 0, which
    // stands for none.
    EXPECT_EQ(button("Hot")->hotKey, static_cast<u32>('P'));
    EXPECT_EQ(button("Plain")->hotKey, 0u);
    // The hit rectangle: the measured text with 5 units about it.
    EXPECT_EQ(button("Hot")->hit[0], 379);
    // The text spans 384 to 416 and 300 to 316, and the margin of 5 gives 421 and 321.
    EXPECT_EQ(button("Hot")->hit[2], 421);
    EXPECT_EQ(button("Hot")->hit[3], 321);
}

TEST_F(MnuDraw, WrappedTextSkipsLinesAndStopsAtTheBottom) {
    ASSERT_NO_FATAL_FAILURE(open("text name=Long window=Main string=LONG font=Body align=MULTI_CENTER x=400 y=100 "
                                 "width=200\n"
                                 "text name=Box window=Main string=LONG font=Body align=MULTI_LEFT x=0 y=300 "
                                 "width=200 height=40\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    // A letter is 8 wide and a space 4, so five words of four letters take 176 of the 200 units
    // and a sixth would need 212. The string therefore wraps to four lines, and skipping two
    // leaves the third and the fourth.
    mnu_FindText("Long")->skipLines = 2;
    const std::vector<DrawnText> drawn = test_DrawnTexts(recordDraw());
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].text, "kkkk llll mmmm nnnn oooo") << "the third line at the box's top";
    // With MULTI_CENTER x is the middle of the line, not the left edge of the box: half of 176 is
    // 88.
    EXPECT_FLOAT_EQ(drawn[0].x, 400 - 88);
    EXPECT_FLOAT_EQ(drawn[0].y, 100);
    EXPECT_EQ(drawn[1].text, "pppp qqqq rrrr ssss tttt");
    EXPECT_FLOAT_EQ(drawn[1].y, 116);
    // Forty units hold two lines of sixteen.
    EXPECT_EQ(drawn[2].text, "aaaa bbbb cccc dddd eeee");
    EXPECT_FLOAT_EQ(drawn[2].x, 0);
    EXPECT_EQ(drawn[3].text, "ffff gggg hhhh iiii jjjj");
    // The second line sits at 300 + 16. A third would end at 348, past the bottom at 340, and is
    // not drawn.
    EXPECT_FLOAT_EQ(drawn[3].y, 316);
}

TEST_F(MnuDraw, WrappingBreaksWordsWiderThanTheBoxAndCountsTheLinesThatFit) {
    ASSERT_NO_FATAL_FAILURE(open("screen name=S type=WINDOW window=Main\n"));
    MnuFont* font = mnu_FindFont("Body");
    struct Case {
        const char* text;
        i32 width;
        std::vector<std::string> lines;
    };
    // At width 40 five letters of 8 fit exactly. A width of 0 means no limit, so the text breaks
    // at its line feed alone. An empty text still counts as one line.
    const Case cases[] = {
        {"abcdefghij", 40, {"abcde", "fghij"}},
        {"abc", 4, {"a", "b", "c"}},  // each character wider than the box: one a line
        {"ab cd\nef", 0, {"ab cd", "ef"}},
        {"", 100, {""}},
    };
    for (const Case& c : cases) {
        GhwRecorder rec(true);
        // mnu_DrawTextBox is called directly here and not through draw(), so the test opens and
        // closes the scene itself.
        ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
        mnu_DrawTextBox(c.text, font, 0, 0, c.width, 0, 0, MNU_ALIGN_MULTI_LEFT, 1.0f, 0);
        Ghw.EndScene();
        std::vector<std::string> got = texts(rec.calls);
        // An empty text draws nothing and leaves no call to read back, so its one empty line is
        // added by hand to match the table.
        if (std::string(c.text).empty()) got.push_back("");
        EXPECT_EQ(got, c.lines) << c.text;
        u32 total = 0, fitting = 0;
        // Measuring must give the same number of lines as drawing did, or scroll ranges taken from
        // it would not suit the text.
        mnu_WrapLines(c.text, font, c.width, 0, 1.0f, &total, &fitting);
        EXPECT_EQ(total, c.lines.size()) << c.text;
    }
    const char* text = mnu_FindString("LONG")->text;
    struct Fit {
        i32 height;
        u32 fitting;
    };
    // A height of 0 sets no limit and all four lines fit. Otherwise whole lines of 16 are counted:
    // 63 holds three, 64 holds four and 8 holds none, while the total stays 4.
    for (const Fit f : {Fit{0, 4}, Fit{40, 2}, Fit{48, 3}, Fit{63, 3}, Fit{64, 4}, Fit{8, 0}}) {
        u32 total = 0, fitting = 0;
        mnu_WrapLines(text, font, 200, f.height, 1.0f, &total, &fitting);
        EXPECT_EQ(total, 4u);
        EXPECT_EQ(fitting, f.fitting) << "height " << f.height;
    }
}

TEST_F(MnuDraw, TheEntryCursorBlinksFasterWithMoreTexts) {
    // Each run builds its menus afresh, with one or two texts in the window, and returns how often
    // the cursor came on in 90 draws.
    auto runs = [&](bool second) {
        mnu_Destroy();
        load(std::string(kHead) + "text name=Entry window=Main string=TITLE font=Body x=100 y=100\n" +
             (second ? "text name=Other window=Main string=QUIT font=Body x=100 y=200\n" : "") +
             "screen name=S type=WINDOW window=Main\n");
        mnu_ActivateScreen("S", 0);
        // The buffer's address is handed to the library and the menus outlive this call, so it
        // must not be a local on the stack.
        static char buffer[16];
        snprintf(buffer, sizeof buffer, "abc");
        mnu_RegisterTextEntry("Entry", buffer, sizeof buffer, nullptr, nullptr);
        mnu_ActivateTextEntry("Entry");
        mnu_SetBlinkPeriod(4);
        // The counter is set to the full period so that both runs begin at the same point of the
        // blink.
        mnu_State.blink = 4;
        int count = 0;
        bool was = false;
        for (int pass = 0; pass < 90; ++pass) {
            const std::vector<std::string> t = texts(recordDraw());
            const bool on = std::find(t.begin(), t.end(), "_") != t.end();
            // A blink is counted when the cursor appears after a pass without it, so several
            // passes in a row with it on count once.
            if (on && !was) ++count;
            was = on;
        }
        return count;
    };
    const int one = runs(false), two = runs(true);
    EXPECT_GT(one, 5);
    // Two texts give twice the blinks because the counter moves with the texts drawn and not with
    // the passes. The tolerance allows for a blink cut off at the end of the 90 passes.
    EXPECT_NEAR(double(two) / one, 2.0, 0.25) << one << " blinks with one text, " << two << " with two";
}

TEST_F(MnuDraw, WindowsByLayerThenTheCursor) {
    ASSERT_TRUE(test_WriteFile(dir.file("ptr.tga"), test_Tga32(8, 16, std::vector<u32>(128, 0xFFFF00FFu))));
    // The layers are declared as 2, 0, 11 and 5 and put on the screen in that order too, so an
    // order of 0, 2, 5 in the drawing can come from the layer numbers alone. The windows also name
    // images declared further down, which the load has to resolve.
    ASSERT_NO_FATAL_FAILURE(load(std::string(kHead) +
                                 "wnd name=L2 image=Two layer=2\n"
                                 "wnd name=L0 image=Four x=10 y=20 layer=0\n"
                                 "wnd name=L11 image=Arrow layer=11\n"
                                 "wnd name=L5 image=Arrow layer=5\n"
                                 "image name=Four file=four.tga frames=4\n"
                                 "image name=Two file=two.tga frames=2\n"
                                 "image name=Arrow file=arrow.tga\n"
                                 "image name=Ptr file=ptr.tga frames=2\n"
                                 "sprite name=Ptr image=Ptr delay=1\n"
                                 "cursor name=Arrow sprite=Ptr\n"
                                 "screen name=S type=WINDOW window=L2\n"
                                 "screen name=S type=WINDOW window=L0\n"
                                 "screen name=S type=WINDOW window=L11\n"
                                 "screen name=S type=WINDOW window=L5\n"
                                 "screen name=S type=CURSOR cursor=Arrow\n"));
    mnu_ActivateScreen("S", 0);
    // The pointer is moved before the input pass, as that pass is what brings the cursor to its
    // new place and steps its sprite.
    moveTo(300, 200);
    frames();
    const std::vector<DrawnImage> drawn = images(recordDraw());
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].image, mnu_FindImage("Four"));
    EXPECT_EQ(drawn[0].rect[0], 10.0f);
    EXPECT_EQ(drawn[0].rect[3], 20.0f + 30.0f) << "a background shows all its frames in one frame's height";
    EXPECT_EQ(drawn[1].image, mnu_FindImage("Two"));
    EXPECT_EQ(drawn[2].image, mnu_FindImage("Arrow")) << "layer 5; layer 11 is never drawn";
    EXPECT_EQ(drawn[3].image, mnu_FindImage("Ptr"));
    EXPECT_EQ(drawn[3].rect[0], 300.0f);
    EXPECT_EQ(drawn[3].rect[1], 200.0f);
    EXPECT_EQ(drawn[3].frame, 1) << "the cursor animates with each input pass";
}

TEST_F(MnuDraw, HalfColourModeHalvesTextsAndImagesOnly) {
    ASSERT_NO_FATAL_FAILURE(open("image name=Arrow file=arrow.tga\n"
                                 "button name=Hot window=Main image=Arrow label=PLAY font=Body x=100 y=100\n"
                                 "button name=Up window=Main image=Arrow x=500 y=100\n"
                                 "button name=Dn window=Main image=Arrow x=500 y=300\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=SCROLL bar=List first=Up second=Dn visible=5 thumb=White "
                                 "frame=Grey\n"));
    EXPECT_NE(mnu_State.caps.words[GHWCAPS_TEXOP_DISABLE], 0u) << "the device can disable a stage: half colour";
    // 25 rows with 5 visible make the thumb a fifth of the trough. The trough runs from 134 to
    // 296, 4 units clear of both arrows, and a fifth of its 162 is 32 in whole pixels.
    mnu_SetScrollRange("List", 25);
    recordDraw();
    struct Case {
        bool half;
        u32 text, image;
    };
    // The half colour case has to come first, since fullColour() changes the library's state for
    // the rest of the test. Half of 0xFF is 0x7F in whole numbers, and the alpha stays at 0xFF.
    for (const Case c : {Case{true, 0xFF7F7F7Fu, 0xFF7F7F7Fu}, Case{false, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        if (!c.half) fullColour();
        const std::vector<GhwCall> calls = recordDraw();
        const std::vector<DrawnText> t = test_DrawnTexts(calls);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].colour, c.text);
        for (const DrawnImage& i : images(calls)) EXPECT_EQ(i.colour, c.image);
        const std::vector<DrawnLine> l = lines(calls);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0].colour, 0xFFFFFFFFu) << "the underline keeps its colour";
        // The scroll bar: its frame around the trough, then one thumb line a column.
        ASSERT_EQ(l.size(), 1u + 4u + 29u);
        // Entry 0 is the underline, 1 to 4 are the frame's sides and 5 to 33 the thumb. The bar's
        // colours carry no alpha byte, unlike the text's, and are the same in both modes.
        EXPECT_EQ(l[1].colour, 0x808080u);
        EXPECT_EQ(l[1].x0, 500);
        EXPECT_EQ(l[1].y0, 133) << "one pixel above the trough's top";
        EXPECT_EQ(l[1].x1, 530);
        EXPECT_EQ(l[3].y0, 295);
        EXPECT_EQ(l[5].colour, 0xFFFFFFu);
        EXPECT_EQ(l[5].x0, 500);
        EXPECT_EQ(l[5].y0, 134);
        EXPECT_EQ(l[5].y1, 134 + 32);
        // The thumb's 29 columns run from 500 to 528, which leaves the frame's right side at 530
        // clear.
        EXPECT_EQ(l.back().x0, 528);
    }
}

// ---- Pictures ---------------------------------------------------------------------------------

::testing::AssertionResult near(u32 got, u32 want, int tol) {
    // Blue, green and red are compared one by one and the alpha byte is ignored, so the wanted
    // colour can be given with or without it.
    for (int shift : {0, 8, 16}) {
        const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
        if (std::abs(g - w) > tol) {
            char b[64];
            snprintf(b, sizeof b, "got %06X, want %06X", got & 0xFFFFFF, want & 0xFFFFFF);
            return ::testing::AssertionFailure() << b;
        }
    }
    return ::testing::AssertionSuccess();
}

// Draws on the device and reads the pixels back, for what the recorded calls cannot show: how
// colours and textures combine on the screen.
class MnuPicture : public MnuDraw {
protected:
    std::vector<u32> picture() {
        // A function that returns a value cannot use ASSERT, so failures are noted and an empty
        // vector is returned when there is no target. Callers check the size before they read a
        // pixel.
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(0);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        mnu_Draw();
        Ghw.EndScene();
        std::vector<u32> out;
        IDirect3DSurface8* rt = nullptr;
        EXPECT_EQ(Ghw_GetDevice()->GetRenderTarget(&rt), D3D_OK);
        if (!rt) return out;
        EXPECT_EQ(pl_D3D8ReadPixels(rt, &out), D3D_OK);
        // GetRenderTarget adds a reference to the surface, which has to be given back here.
        rt->Release();
        return out;
    }
    // The row length is fixed at 800, the width of the fixture's display, and the coordinates are
    // not checked.
    static u32 at(const std::vector<u32>& p, int x, int y) { return p[size_t(y) * 800 + size_t(x)]; }
};

TEST_F(MnuPicture, HalfColourImagesShowTheirSourcePixels) {
    // Four columns of 16 pixels with different colours, so that a swapped channel or a shifted
    // image shows up as well as a wrong brightness.
    const u32 blocks[4] = {0xFF2040C0u, 0xFFC08020u, 0xFF10E010u, 0xFFFFFFFFu};
    std::vector<u32> pixels(64 * 32);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 64; ++x) pixels[y * 64 + x] = blocks[x / 16];
    ASSERT_TRUE(test_WriteFile(dir.file("blocks.tga"), test_Tga32(64, 32, pixels)));
    ASSERT_NO_FATAL_FAILURE(load(std::string(kHead) +
                                 "wnd name=Pic image=Blocks x=100 y=100\n"
                                 "image name=Blocks file=blocks.tga flags=STANDARD\n"
                                 "text name=Label window=Main string=TITLE font=Body x=400 y=300 scale=2\n"
                                 "screen name=S type=WINDOW window=Pic\n"
                                 "screen name=S type=WINDOW window=Main\n"));
    mnu_ActivateScreen("S", 0);
    // The test means something in half colour mode alone, where a vertex colour of 0x7F has to be
    // doubled on the device.
    ASSERT_NE(mnu_State.caps.words[GHWCAPS_TEXOP_DISABLE], 0u);
    const std::vector<u32> p = picture();
    ASSERT_EQ(p.size(), 800u * 600u);
    // Samples lie in the middle of each column, at 108, 124, 140 and 156, away from filtered
    // edges. The tolerance covers the lost low bit: twice 0x7F is 0xFE, not 0xFF.
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(near(at(p, 100 + 16 * b + 8, 116), blocks[b], 2)) << "block " << b;
    EXPECT_TRUE(near(at(p, 99, 116), 0, 0)) << "nothing outside the image";
    // The white label at half colour comes out white: the same doubling as the images.
    EXPECT_TRUE(near(at(p, 400 + 8, 300 + 4), 0xFFFFFF, 4)) << "inside the T's bar";
}

TEST_F(MnuPicture, ScrollBarFrameAndThumb) {
    ASSERT_NO_FATAL_FAILURE(open("image name=Arrow file=arrow.tga\n"
                                 "button name=Up window=Main image=Arrow x=500 y=100\n"
                                 "button name=Dn window=Main image=Arrow x=500 y=300\n"
                                 "screen name=S type=WINDOW window=Main\n"
                                 "screen name=S type=SCROLL bar=List first=Up second=Dn visible=5 thumb=White "
                                 "frame=Grey\n"));
    mnu_SetScrollRange("List", 25);
    // Ten is half of the 20 rows the list can move, and 65 is half of the 130 units the thumb can
    // travel.
    mnu_ScrollBy("List", 10);  // thumb at 134 + 65 = 199, 32 long
    const std::vector<u32> p = picture();
    ASSERT_EQ(p.size(), 800u * 600u);
    EXPECT_TRUE(near(at(p, 515, 260), 0, 0)) << "the trough is not filled";
    // The thumb covers 199 to 231, so 215 is its middle, 260 lies below it and 180 above it, both
    // within the trough.
    EXPECT_TRUE(near(at(p, 515, 215), 0xFFFFFF, 0)) << "the thumb";
    EXPECT_TRUE(near(at(p, 515, 180), 0, 0)) << "above the thumb";
    // The colours are exact although the device is in half colour mode, because lines are not
    // halved.
    EXPECT_TRUE(near(at(p, 530, 250), 0x808080, 0)) << "the frame's right side";
    EXPECT_TRUE(near(at(p, 515, 295), 0x808080, 0)) << "the frame's bottom, a pixel above the trough's";
}

}  // namespace
