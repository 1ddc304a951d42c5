// The game loop: the loading screen's digits and meter, the fonts by display width,
// the mouse shares of a pass, the screenshot encoders and names, the object passes
// over a small table, and the recorded call order of the restart and the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/imgenc.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/sys.h"
#include "fe_fixture.h"
#include "tests/support/testutil.h"
#include "ghw/ghw.h"
#include "ghw/gimage.h"
#include "render/model.h"
#include "render/scene.h"
#include "shell/fe.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "shell/textentry.h"
#include "units/ai.h"
#include "units/animmap.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/mission.h"

using namespace std::string_literals;

namespace {

// --- a Ghw table that records lines and rectangle clears ---

struct Drawn {
    std::string op;  // "Line", "Clear", "Move", "LineTo"
    i32 a, b, c, d;
    u32 colour;
};
// The log keeps calls in the order they were made, so a test can check sequence as well as
// coordinates. The Recording constructor empties it; the two colours below are not reset there and
// carry over until the next colour call.
std::vector<Drawn> g_drawn;
// Clear and line colours are separate state, as on the graphics interface. Each recorder copies
// the colour in force at its call into the entry, so a later colour change does not alter what was
// logged.
u32 g_clearColour = 0;
u32 g_colour = 0;

int recLine(i32 x0, i32 y0, i32 x1, i32 y1) {
    g_drawn.push_back({"Line", x0, y0, x1, y1, g_colour});
    return 0;
}
// The second argument is ignored. A null rectangle leaves no entry, so only clears of a given
// rectangle count in the tests.
int recClear(const RECT* r, u32) {
    if (r) g_drawn.push_back({"Clear", r->left, r->top, r->right, r->bottom, g_clearColour});
    return 0;
}
void recClearColour(u32 c) { g_clearColour = c; }
void recColour(u32 c) { g_colour = c; }
i32 g_mx, g_my;
// A move only places the pen and logs nothing; recLineTo below uses this point as the start of its
// segment.
int recMove(i32 x, i32 y) {
    g_mx = x;
    g_my = y;
    return 0;
}
// Logged under "Line" like recLine, so the checks do not depend on which of the two ways the code
// draws a segment. The pen then moves to the end point, which lets a chain of calls give joined
// segments.
int recLineTo(i32 x, i32 y) {
    g_drawn.push_back({"Line", g_mx, g_my, x, y, g_colour});
    g_mx = x;
    g_my = y;
    return 0;
}
void recViewport(i32* r) { r[0] = r[1] = 0, r[2] = 800, r[3] = 600; }

// Swaps the recorders into the global Ghw table for one scope. The member initialiser copies the
// whole table before the constructor body changes it, and the destructor puts that copy back, also
// when an ASSERT leaves the test early.
struct Recording {
    GhwInterface saved = Ghw;
    Recording() {
        g_drawn.clear();
        Ghw.Line = recLine;
        Ghw.Clear = recClear;
        Ghw.SetClearColor = recClearColour;
        Ghw.SetColor = recColour;
        Ghw.MoveToXY = recMove;
        Ghw.LineToXY = recLineTo;
        Ghw.GetViewportRect = recViewport;
    }
    ~Recording() { Ghw = saved; }
};

// Reads the digits back from the drawn lines: each line is a segment of the figure at
// one of the three origins.
std::string readDigits(i32 x, i32 y, i32 a, i32 h) {
    std::string shown;
    for (int k = 0; k < 3; ++k) {
        const i32 ox = x + k * (a + 2);
        u32 code = 0;
        for (const Drawn& l : g_drawn) {
            if (l.op != "Line") continue;
            struct Seg {
                i32 x0, y0, x1, y1;
                u32 bit;
            };
            // One bit per segment: 0x01 top, 0x02 upper right, 0x04 lower right, 0x08 bottom, 0x10
            // lower left, 0x20 upper left, 0x40 middle. Both end points must match exactly and in
            // this direction; a line drawn from the other end would not be found. The two
            // right-hand segments alone would give 0x06.
            const Seg segs[] = {{ox + 1, y, ox + a, y, 0x01},         {ox + a, y + 1, ox + a, y + a, 0x02},
                                {ox + a, y + a + 1, ox + a, y + h, 0x04}, {ox + 1, y + h, ox + a, y + h, 0x08},
                                {ox, y + a + 1, ox, y + h, 0x10},         {ox, y + 1, ox, y + a, 0x20},
                                {ox + 1, y + a, ox + a, y + a, 0x40}};
            for (const Seg& s : segs)
                if (l.a == s.x0 && l.b == s.y0 && l.c == s.x1 && l.d == s.y1) code |= s.bit;
        }
        // A place with no lit segment adds nothing to the string, so "05" reads the same whichever
        // of the three places is left blank.
        if (!code) continue;
        int digit = -1;
        // The figure is found by asking the code under test for each digit's pattern. This proves
        // that the drawn lines agree with gameloop_SegmentCode, not that its patterns look right.
        // A pattern that fits no digit becomes '?'.
        for (u32 d = 0; d < 10; ++d)
            if (gameloop_SegmentCode(d) == code) digit = static_cast<int>(d);
        shown += digit < 0 ? '?' : static_cast<char>('0' + digit);
    }
    return shown;
}

}  // namespace

TEST(GameLoopScreen, LoadingDigitsShowTwoOrThreeFigures) {
    GhwInterface saved = Ghw;
    struct Case {
        u32 percent;
        const char* shown;
    };
    for (const Case& c : {Case{5, "05"}, Case{100, "100"}, Case{0, "00"}, Case{7, "07"}, Case{47, "47"}}) {
        // A new Recording for each case empties the log; otherwise the segments of the previous
        // number would be mixed into this one.
        Recording rec;
        gameloop_DrawDigits(100, 50, 6, 12, c.percent);
        EXPECT_EQ(readDigits(100, 50, 6, 12), c.shown) << c.percent;
    }
    Ghw = saved;
}

// With a mark of 0 the percentage is taken of the well's width; with a mark it is taken of the
// mark, so 120 per cent of 160 fills 192 pixels and passes the mark line. Fractions are cut off:
// 362 x 95 / 100 is 343.9 and gives 343.
TEST(GameLoopScreen, MeterFillsTheWellByPercentOrMark) {
    struct Case {
        i32 mark, percent;
        u32 colour;
        i32 fillWidth;
        u32 fillColour;
        bool markLine;
    };
    // Width 360: the well runs from x+2 to x+364 (362 pixels).
    const Case cases[] = {
        {0, 120, 0, 360, 0xFF0000, false},    // past 100: red to the well's end
        {160, 120, 0, 192, 0xFF0000, true},   // 160 x 120 / 100 + 2 - 2
        {0, 50, 0, 181, 0x00FF00, false},     // 362 x 50 / 100 = 181
        {0, 95, 0, 343, 0xE0E000, false},     // yellow up to 100
        {0, -20, 0xA02020, 0, 0xA02020, false},  // below 0 counts as 0; the colour given
    };
    for (const Case& c : cases) {
        Recording rec;
        gameloop_DrawMeter(10, 20, 360, 7, c.mark, c.percent, c.colour);
        std::vector<Drawn> clears;
        bool line = false;
        size_t lineAt = 0;
        for (size_t i = 0; i < g_drawn.size(); ++i) {
            // For a line, lineAt takes the number of clears logged before it. A value of 3
            // therefore puts the line after the third rectangle and before the fourth, which is
            // the fill.
            if (g_drawn[i].op == "Clear") clears.push_back(g_drawn[i]);
            else if (g_drawn[i].op == "Line") line = true, lineAt = clears.size();
        }
        // This must be an ASSERT because the checks below index up to clears[3]. The fill is
        // expected even when it is empty: at -20 per cent the fourth clear is still made, with
        // width 0.
        ASSERT_EQ(clears.size(), 4u) << c.percent;
        EXPECT_EQ(clears[0].a, 10);
        // The outer rectangle is 6 pixels wider than the width passed in, so it runs from 10 to
        // 376.
        EXPECT_EQ(clears[0].c, 10 + 360 + 6);
        EXPECT_EQ(clears[1].colour, 0xC0C0C0u);
        EXPECT_EQ(clears[3].c - clears[3].a, c.fillWidth) << c.mark << " " << c.percent;
        EXPECT_EQ(clears[3].colour, c.fillColour);
        EXPECT_EQ(line, c.markLine);
        if (line) EXPECT_EQ(lineAt, 3u) << "the mark is drawn before the fill";
    }
}

TEST(GameLoopScreen, BodyFontByDisplayWidth) {
    struct Case {
        u32 width;
        const char* file;
        i32 scale;
    };
    // The scale is 16.16 fixed point, where 0x10000 is 1. Above 1024 the largest font is kept and
    // stretched by width / 1024: 1280 gives 1.25 (0x14000) and 1600 gives 1.5625 (0x19000).
    for (const Case& c : {Case{640, "arial12.fnt", 0x10000}, Case{800, "arial14.fnt", 0x10000},
                          Case{1024, "arial16.fnt", 0x10000}, Case{1280, "arial16.fnt", 0x14000},
                          Case{1600, "arial16.fnt", 0x19000}}) {
        i32 scale = 0;
        EXPECT_STREQ(gameloop_BodyFontFor(c.width, &scale), c.file) << c.width;
        EXPECT_EQ(scale, c.scale) << c.width;
    }
}

TEST(GameLoopScreen, CrosshairColourStepsThroughHiddenAndBack) {
    GameSetup = GameSetupRecord{};
    GameSetup.crosshairs = 1;
    GameSetup.crosshairsColor = 0;
    // Eight steps go from colour 0 to colour 8, the last one, with the crosshair still shown. The
    // ninth step hides it and the tenth shows it again at colour 0, so the full cycle is ten
    // steps.
    for (int i = 0; i < 8; ++i) gameloop_CycleCrosshairColour();
    EXPECT_EQ(GameSetup.crosshairsColor, 8);
    EXPECT_EQ(GameSetup.crosshairs, 1);
    gameloop_CycleCrosshairColour();
    EXPECT_EQ(GameSetup.crosshairs, 0);
    gameloop_CycleCrosshairColour();
    EXPECT_EQ(GameSetup.crosshairs, 1);
    EXPECT_EQ(GameSetup.crosshairsColor, 0);
}

TEST(GameLoopText, LookupsOfMissingTablesAndTheMarkBit) {
    TextResource* saved = main_GameStrings;
    main_GameStrings = nullptr;
    // The mark bit is on during the lookups to show that it does not touch the results when the
    // table is missing: the fallback "x" comes back plain, and the lookups without a fallback give
    // an empty string, not null.
    gameloop_DebugFlags = LANG_DEBUG_MARK_TEXTS;
    EXPECT_STREQ(lang_GetTextOr("A", "B", "x"), "x");
    EXPECT_STREQ(lang_GetText("A", "B"), "");
    EXPECT_STREQ(lang_GetTextByIndex(3), "");
    GameSetup.missionTextTable = nullptr;
    EXPECT_STREQ(lang_GetMissionText("Triggered Text", "ID007"), "");
    // The flags and the string table are globals shared with the other tests, so both are put
    // back.
    gameloop_DebugFlags = 0;
    main_GameStrings = saved;
}

// --- encoders ---

namespace {

// Writes to a temporary file and reads it all back. The size comes from ftell straight after the
// write, so the encoder has to leave the stream at the end of its output. The rewind is also what
// C requires between writing and reading one stream.
std::string encodePcx(const std::vector<u32>& px, u32 w, u32 h) {
    FILE* f = tmpfile();
    // The encoder does not allocate its row buffer: the caller supplies it, sized by
    // imgenc_PcxRowBufferSize for this width.
    std::vector<u8> scratch(imgenc_PcxRowBufferSize(w));
    EXPECT_EQ(imgenc_WritePcx(f, px.data(), w, h, scratch.data()), 1);
    std::string out(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

std::string encodeTga(const std::vector<u32>& px, u32 w, u32 h) {
    FILE* f = tmpfile();
    EXPECT_EQ(imgenc_WriteTga(f, px.data(), w, h), 1);
    std::string out(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

// Reads a little-endian 16-bit value. The casts to u8 come first because char may be signed, and a
// byte of 0x80 or more would otherwise spread its sign over the upper bits.
u32 u16At(const std::string& s, size_t o) { return static_cast<u8>(s[o]) | static_cast<u8>(s[o + 1]) << 8; }

}  // namespace

TEST(GameLoopEncoders, PcxHeaderAndBlackRows) {
    const std::string f = encodePcx(std::vector<u32>(640 * 480, 0xFF000000u), 640, 480);
    ASSERT_GT(f.size(), 128u);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    // The header stores the last column and row, not the size, so 640 x 480 appears as 639 and
    // 479. The bytes per plane row at offset 66 are a true count.
    EXPECT_EQ(u16At(f, 8), 639u);
    EXPECT_EQ(u16At(f, 10), 479u);
    EXPECT_EQ(u16At(f, 66), 640u);
    EXPECT_EQ(f[65], 3);
    EXPECT_EQ(static_cast<u8>(f[16]), 15);
    // Each row: 30 runs of 63 and one of 30, over the three planes.
    std::string row;
    // A row is 3 x 640 = 1920 equal bytes, which is 30 x 63 + 30. Runs pass from one plane to the
    // next within a row. A run byte is 0xC0 plus the length: 63 gives 0xFF and 30 gives 0xDE. The
    // s suffix keeps the zero bytes in the string.
    for (int i = 0; i < 30; ++i) row += "\xFF\x00"s;
    row += "\xDE\x00"s;
    // Each row packs to 62 bytes. The exact file size shows that runs stop at the row's end; runs
    // crossing rows would make the file shorter.
    ASSERT_EQ(f.size(), 128 + 480 * row.size());
    EXPECT_EQ(f.substr(128, row.size()), row);
    EXPECT_EQ(f.substr(f.size() - row.size()), row);
}

TEST(GameLoopEncoders, PcxSingleBytesAndOddWidths) {
    // Red plane 0x10 0xC5 0x3F (three different bytes), green and blue zero, one pad byte
    // each: width 3 gives 4 bytes a plane.
    const std::vector<u32> px = {0x100000, 0xC50000, 0x3F0000};
    const std::string f = encodePcx(px, 3, 1);
    EXPECT_EQ(u16At(f, 66), 4u);
    // A byte with both top bits set would be read as a run count, so 0xC5 is written as a run of
    // one, C1 C5. 0x10 and 0x3F are below 0xC0 and stand for themselves. The zeros are the red pad
    // byte plus two planes of 4, hence C9 00.
    EXPECT_EQ(f.substr(128), "\x10\xC1\xC5\x3F\xC9\x00"s);  // then 9 zeros in one run
}

TEST(GameLoopEncoders, WideRowsFitTheRowBuffer) {
    // Wider than 2730 pixels: the row takes more than 8192 plane bytes.
    const u32 w = 3000;
    std::vector<u32> px(w * 2);
    // The multiplication wraps in 32 bits and gives neighbouring pixels different bytes, so there
    // are few runs to shorten the output. Bytes of 0xC0 and above take two bytes each, which makes
    // the packed rows longer than the 9000 plane bytes and puts the buffer size to the test.
    for (u32 i = 0; i < px.size(); ++i) px[i] = i * 2654435761u;
    const std::string f = encodePcx(px, w, 2);
    EXPECT_GT(f.size(), 128u + 2 * 3 * w);
}

TEST(GameLoopEncoders, TgaRunsCrossRowsAndTheLastIsShorter) {
    const u32 w = 100, h = 3;  // 300 pixels: 128 + 128 + 44
    const std::string f = encodeTga(std::vector<u32>(w * h, 0xFF102030u), w, h);
    // An 18-byte header, then three packets of 4 bytes each: one count byte and one 24-bit pixel.
    ASSERT_EQ(f.size(), 18u + 3 * 4);
    EXPECT_EQ(f[2], 10);
    EXPECT_EQ(u16At(f, 12), w);
    EXPECT_EQ(u16At(f, 14), h);
    EXPECT_EQ(f[16], 24);
    // A run packet's first byte is 0x80 plus the length less one: 128 pixels give 0xFF and 44 give
    // 0xAB. Pixels are stored blue, green, red, so 0x102030 appears as 30 20 10 and the alpha is
    // dropped.
    EXPECT_EQ(f.substr(18), "\xFF\x30\x20\x10\xFF\x30\x20\x10\xAB\x30\x20\x10"s);
}

TEST(GameLoopEncoders, TgaRawPacketsStopBeforeARun) {
    // Bottom row first: 1 2 3 3 -> raw (1 2), run (3 3).
    const std::vector<u32> px = {1, 2, 3, 3};
    const std::string f = encodeTga(px, 4, 1);
    // A raw packet also stores its length less one, but without the top bit: 01 announces two
    // separate pixels. The run of two 3s follows as 81 and a single pixel. Were the first 3 taken
    // into the raw packet, the run would be lost.
    EXPECT_EQ(f.substr(18), "\x01\x01\x00\x00\x02\x00\x00\x81\x03\x00\x00"s);
}

// --- the screenshots on the graphics layer, read back ---

class GameLoopShots : public FrontEnd {};

TEST_F(GameLoopShots, PrintScreenNamesTheNextFreeFileAndReadersAgree) {
    // Two names are taken in advance, so the shot has to step past both to SS00002. The TGA
    // further down still gets number 00000, which shows that the search looks at names with its
    // own extension only.
    ASSERT_TRUE(test_WriteFile(dir.file("SS00000.pcx"), "x"));
    ASSERT_TRUE(test_WriteFile(dir.file("SS00001.pcx"), "x"));
    Ghw.SetClearColor(0x00336699);
    Ghw.Clear(nullptr, 1 | 2);
    gameloop_TakeScreenshot();
    ASSERT_TRUE(file_Exists("SS00002.pcx"));
    Image32 img{};
    ASSERT_EQ(img_LoadPcx32Ex(&img, "SS00002.pcx"), IMG_OK);
    EXPECT_EQ(img.width, 800);
    EXPECT_EQ(img.height, 600);
    EXPECT_EQ(img.pixels[0] & 0xFFFFFF, 0x336699u);
    // The first and the last pixel are both checked, so a picture cut short or shifted at its end
    // does not pass on its first row alone. The mask leaves out the top byte.
    EXPECT_EQ(img.pixels[800 * 600 - 1] & 0xFFFFFF, 0x336699u);
    img_FreeImage32(&img);
    // ImageMagick reads the same picture.
    std::string cmd = "convert '" + dir.file("SS00002.pcx") + "' -format '%w %h %[pixel:p{0,0}]' info: 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, p));
    pclose(p);
    EXPECT_NE(std::string(line).find("800 600"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("(51,102,153)"), std::string::npos) << line;

    // With fixed stepping the picture is a TGA.
    mode_FixedStepping = 1;
    gameloop_TakeScreenshot();
    // The switch is global, so it is turned off directly after the shot.
    mode_FixedStepping = 0;
    ASSERT_TRUE(file_Exists("SS00000.tga"));
    cmd = "convert '" + dir.file("SS00000.tga") + "' -format '%w %h %[pixel:p{0,0}] %[pixel:p{799,599}]' info: 2>&1";
    p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char tga[256] = {};
    ASSERT_TRUE(fgets(tga, sizeof tga, p));
    pclose(p);
    EXPECT_EQ(std::string(tga), "800 600 srgb(51,102,153) srgb(51,102,153)") << tga;
}

// --- the object passes over a small table ---

class GameLoopPrep : public ::testing::Test {
protected:
    // Coordinates are 16.16 fixed point, so 10 << 16 is ten units. The model has two points, at
    // its origin and ten units along x; a decoration placed at x = 100 therefore offers 100 and
    // 110 in the world.
    void SetUp() override {
        dcb_ClearTables();
        GameSetup = GameSetupRecord{};
        GameSetup.authority = 1;
        snap.attrib = ATTR_SNAP;
        plain.attrib = 0;
        train.attrib = ATTR_TRAIN;
        points[0][0] = 0, points[0][1] = 0, points[0][2] = 0;
        points[1][0] = 10 << 16, points[1][1] = 0, points[1][2] = 0;
        cmodel.pointCount = 2;
        cmodel.points = points;
        model.cmodel = &cmodel;
    }
    // The global tables hold pointers to the definitions and the model inside this fixture, so
    // they are cleared before those members go away.
    void TearDown() override { dcb_ClearTables(); }
    // Fills a slot but leaves the table's count alone: the test has to set the count itself.
    // Fields not written here keep their values when a slot is used again.
    dcb* put(dcb* table, u32 slot, ItemDef* def, i32 x, i32 y, i32 z) {
        dcb* o = &table[slot];
        o->typeIndex = 1;
        o->def = def;
        o->place.x = x;
        o->place.y = y;
        o->place.z = z;
        return o;
    }
    ItemDef snap{}, plain{}, train{};
    CModel cmodel{};
    ModelHeader model{};
    i32 points[2][3];
};

TEST_F(GameLoopPrep, SnapTakesTheNearestPointWithin16Units) {
    // A decoration with points at (100, 0, 0) and (110, 0, 0) in the world.
    dcb* deco = put(dcb_Decorations, 0, &plain, 100 << 16, 0, 0);
    deco->model = &model;
    dcb_DecorationCount = 1;
    // A far decoration whose squared distance would wrap in 32 bits.
    dcb* far = put(dcb_Decorations, 1, &plain, 0x7F000000, 0x7F000000, 0);
    far->model = &model;
    dcb_DecorationCount = 2;
    struct Case {
        i32 x;
        i32 expectX;
    };
    // At 107 the points are 7 and 3 units away, so 110 wins; at 103 it is the other way round and
    // 100 wins. At 130 the nearest point is 20 units off, beyond the limit of 16, and the object
    // stays put.
    for (const Case& c : {Case{107 << 16, 110 << 16}, Case{103 << 16, 100 << 16}, Case{130 << 16, 130 << 16}}) {
        dcb* o = put(dcb_Items, 0, &snap, c.x, 0, 0);
        dcb_ItemCount = 1;
        gameloop_SnapToModelPoint(o);
        EXPECT_EQ(o->place.x, c.expectX) << (c.x >> 16);
        EXPECT_EQ(o->place.y, 0);
    }
    // From far away (more than 2^22 units off, squares past 2^44) nothing wins.
    dcb* o = put(dcb_Items, 0, &snap, -0x7F000000, -0x7F000000, 0);
    gameloop_SnapToModelPoint(o);
    EXPECT_EQ(o->place.x, -0x7F000000);
}

TEST_F(GameLoopPrep, OrganicsRiseAndTrainsLinkFirstAndLast) {
    dcb* low = put(dcb_Organics, 0, &plain, 0, 0, 5 << 16);
    dcb* high = put(dcb_Organics, 1, &plain, 0, 0, 99 << 16);
    dcb_OrganicCount = 2;
    dcb* engine = put(dcb_Items, 0, &train, 0, 0, 0);
    dcb* car1 = put(dcb_Items, 1, &plain, 0, 0, 0);
    // An item without a definition sits between the cars. It must be passed over without being
    // read or ending the train, so that the car in slot 3 is still found as the last one.
    put(dcb_Items, 2, nullptr, 0, 0, 0);
    dcb* car2 = put(dcb_Items, 3, &plain, 0, 0, 0);
    dcb_ItemCount = 4;
    gameloop_PrepareObjects();
    // Both organics rise by exactly one unit, from 5 to 6 and from 99 to 100, but only the high
    // one gets flag 0x20.
    EXPECT_EQ(low->place.z, 6 << 16);
    EXPECT_EQ(low->flags & 0x20, 0u);
    EXPECT_EQ(high->place.z, 100 << 16);
    EXPECT_EQ(high->flags & 0x20, 0x20u);
    EXPECT_EQ(engine->carrier, car1);
    EXPECT_EQ(engine->carriedItem, car2);
    // A client does not prepare.
    GameSetup.authority = 0;
    gameloop_PrepareObjects();
    EXPECT_EQ(low->place.z, 6 << 16);
}

// --- the recorded order of the restart and the end ---


class GameLoopRoads : public FrontEnd {
protected:
    // The mission's tables live in this test's arenas: they go with them.
    void TearDown() override {
        mission_ClearWorld();
        animmap_Shutdown();
        itemdef_FreeTable();
        FrontEnd::TearDown();
    }
};

TEST_F(GameLoopRoads, RestartInPlaceSkipsTheNewStartSteps) {
    ASSERT_NO_FATAL_FAILURE(bms("[Header]\nname = \"Patrol\"\n", "patrol.bms"));
    snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "patrol.bms");
    GameSetup.looseMission = 1;
    GameSetup.authority = 1;
    gameloop_GameState = 4;
    // Cleared after the set-up, so the record holds only the calls made by the frame under test.
    hookrec_Clear();
    mode_Current = &gameloop_Mode;
    mode_TicksThisPass = 1;
    // A pass of a single tick is both the first and the last, so this one call does the work of
    // the pass's beginning and end.
    mode_FirstTick = mode_LastTick = 1;
    // A message left from the last run: the restart clears the AI data.
    AiMessage left{};
    left.type = AIMSG_ALERT;
    ai_PostMessage(&left);
    // Game state 4 in single player restarts in place and the mode goes on.
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(ai_MessageCount, 0u);
    EXPECT_EQ(gameloop_GameState, 0u);
    EXPECT_EQ(gameloop_MissionTicks, 0u);
    // These three belong to a new start. A count of zero shows that the restart keeps the loaded
    // scene and shows no loading steps.
    EXPECT_EQ(hookrec_Count("gameloop_LoadingStep"), 0u);
    EXPECT_EQ(hookrec_Count("r3d_Init"), 0u);
    EXPECT_EQ(hookrec_Count("r3d_CreateEnvCubes"), 0u);
    // server_EnableMessageParsing stands in the list twice, early and again near the end after the
    // mission has started. The check of the last recorded call below fixes its final value at 1,
    // so parsing is left on.
    const std::vector<std::string> order = {
        "server_EndGameReset", "scar_Reset", "server_EnableMessageParsing",
        "client_ClearMissionTable", "polytrn_ResetForRestart", "ptl_LoadModels",
        "scene_ResetMissionState", "hud_Init",
        "client_ClearKillList", "overlay_LoadMissionNames",
        "client_SendActivatePlayer", "server_StartMission", "overlay_SetScorePage",
        "server_CreatePlayerOrganics", "hud_StartMission", "cmap_Reset",
        "polytrn_StartMission", "server_EnableMessageParsing", "objbehav_StartCutscenes"};
    const std::vector<std::string> got = recordedOf(order);
    EXPECT_EQ(got, order);
    // The comparison above already decides the result; this loop adds the index of each step that
    // is out of place.
    for (size_t i = 0; i < got.size() && i < order.size(); ++i) EXPECT_EQ(got[i], order[i]) << i;
    // The scene took the object detail of the set-up.
    EXPECT_EQ(scene_ObjectDetail, GameSetup.detail[1]);
    const HookCall* parsing = hookrec_Last("server_EnableMessageParsing");
    ASSERT_TRUE(parsing);
    EXPECT_EQ(parsing->value, 1);
}

TEST_F(GameLoopRoads, EndReleasesInOrderAndShowsTheReloadPicture) {
    hookrec_Clear();
    gameloop_GameState = 1;
    gameloop_ErrorScreen = 0;
    // State 1 with the post-menu mode pending is what the quit prompt's yes leaves behind, so the
    // end runs here as it does after a played game.
    mode_Push(&fe_PostMenuMode);
    gameloop_End();
    // Device objects go before the mission data of the same module, as with
    // polytrn_ReleaseDeviceObjects and polytrn_EndMission. scar_Reset is expected twice, once in
    // the middle and once as the last step.
    const std::vector<std::string> order = {
        "wake_ReleaseBuffers", "scene_ReleaseReflection", "hud_ReleaseImage",
        "scar_EndMission", "ptl_EndMission", "model_ReleaseDeviceObjects",
        "polytrn_ReleaseDeviceObjects", "wake_ReleaseDevice", "scar_ReleaseBuffers",
        "model_ReleaseVertexBuffers", "polytrn_ReleaseTextures", "cutscene_ReleaseDeviceObjects", "hud_ReleaseTargets",
        "polytrn_ReleaseLights", "server_EndGameReset", "cutscene_Reset",
        "scar_Reset", "polytrn_EndMission", "overlay_Release", "scar_ShutdownHook", "hud_ResetState",
        "cmap_FreeImages", "mapview_FreeHeightImage", "scar_Reset"};
    EXPECT_EQ(recordedOf(order), order);
    EXPECT_EQ(GameSetup.scriptNext, 0);
}

TEST_F(GameLoopRoads, TickCountsPausedAndUnpausedAndEscapeYesEnds) {
    client_ResetFrameCounters();
    gameloop_GameState = 0;
    gameloop_GameTick = gameloop_MissionTicks = 0;
    mode_Current = &gameloop_Mode;
    mode_Pending = nullptr;
    mode_TicksThisPass = 1;
    mode_FirstTick = mode_LastTick = 1;
    memset(&OverlayFlags, 0, sizeof OverlayFlags);
    input_Init();
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(gameloop_GameTick, 1u);
    // Pause: the game tick stands, the mission ticks go on.
    typeKey(PL_SC_PAUSE);
    // The tick that reads the Pause key began unpaused and still counts for both counters, giving
    // 2 and 2. Only the following frame is held: the mission ticks reach 3 while the game tick
    // stays at 2.
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(client_Counters.paused, 1u);
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(gameloop_GameTick, 2u);
    EXPECT_EQ(gameloop_MissionTicks, 3u);
    // While paused the first Escape only unpauses; the next one asks.
    typeKey(PL_SC_ESCAPE);
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(client_Counters.paused, 0u);
    EXPECT_EQ(OverlayFlags.quitPrompt, 0u);
    EXPECT_EQ(gameloop_GameTick, 2u);  // this tick began paused
    // Now that the game is unpaused, the same key opens the quit prompt. The frame still returns
    // 0, because leaving waits for the answer.
    typeKey(PL_SC_ESCAPE);
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(OverlayFlags.quitPrompt, 1u);
    typeKey(PL_SC_Y);
    EXPECT_EQ(gameloop_Frame(), 1u);
    EXPECT_EQ(gameloop_GameState, 1u);
    EXPECT_EQ(mode_GetPending(), &fe_PostMenuMode);
}

TEST_F(GameLoopRoads, TheGraveKeyOpensTheConsoleWhereTypedCommandsRun) {
    client_ResetFrameCounters();
    gameloop_GameState = 0;
    gameloop_GameTick = gameloop_MissionTicks = 0;
    mode_Current = &gameloop_Mode;
    mode_Pending = nullptr;
    mode_TicksThisPass = 1;
    mode_FirstTick = mode_LastTick = 1;
    memset(&OverlayFlags, 0, sizeof OverlayFlags);
    // A start value different from the expected 511, so that the later check proves the command
    // wrote it.
    GameSetup.mouseScale = 128;
    // The game's own strings: the console prompt and the mouse-scale message.
    const std::string strings = dir.file("gametext.bin");
    std::string log;
    ASSERT_EQ(test_RunDataTool("strtab compile \"" + std::string(GUNSHIP_SOURCE_DIR) + "/content/text/gametext.txt\" \"" +
                                   strings + "\"",
                               &log),
              0)
        << log;
    TextResource* saved = main_GameStrings;
    main_GameStrings = text_LoadResourceNoGroup(strings.c_str());
    ASSERT_NE(main_GameStrings, nullptr);
    input_Init();
    // The message list is emptied so that the command's answer lands in entry 0, where it is read
    // below.
    msglist_Clear();
    // "mousescale 600": clamped to 511, and the message says so.
    typeKey(PL_SC_GRAVE);
    EXPECT_EQ(gameloop_Frame(), 0u);
    // An ASSERT, because the typed text below only makes sense with the entry line open.
    ASSERT_EQ(input_IsTextEntryOpen(), 1u);
    EXPECT_STREQ(input_GetTextEntryPrompt(), "Command:");
    typeText("mousescale 600");
    EXPECT_EQ(gameloop_Frame(), 0u);
    // After this frame the text is in the buffer but nothing has run; the command is carried out
    // on Return, which also closes the line.
    EXPECT_STREQ(input_GetTextEntryBuffer(), "mousescale 600");
    typeKey(PL_SC_RETURN);
    EXPECT_EQ(gameloop_Frame(), 0u);
    EXPECT_EQ(input_IsTextEntryOpen(), 0u);
    EXPECT_EQ(GameSetup.mouseScale, 511);
    EXPECT_STREQ(msglist_SystemSource[0].text, "Mouse scale: 511");
    // "exit" leaves for the menus as the quit prompt's yes does.
    typeKey(PL_SC_GRAVE);
    EXPECT_EQ(gameloop_Frame(), 0u);
    typeText("exit");
    EXPECT_EQ(gameloop_Frame(), 0u);
    // The complete word alone does not leave the game: the state stays 0 until Return is read.
    EXPECT_EQ(gameloop_GameState, 0u);
    typeKey(PL_SC_RETURN);
    EXPECT_EQ(gameloop_Frame(), 1u);
    EXPECT_EQ(gameloop_GameState, 1u);
    EXPECT_EQ(mode_GetPending(), &fe_PostMenuMode);
    // The table loaded for this test is freed before the saved pointer returns, since the global
    // is the only handle to it.
    mem_FreeMem(main_GameStrings);
    main_GameStrings = saved;
}

TEST_F(GameLoopRoads, MouseMotionIsSharedOverThePassTicks) {
    client_ResetFrameCounters();
    gameloop_GameState = 0;
    mode_Current = &gameloop_Mode;
    mode_Pending = nullptr;
    // The previous share is added to each tick's motion, so it has to start at zero for the first
    // tick to show 13 alone.
    gameloop_PrevMouseShare[0] = gameloop_PrevMouseShare[1] = 0;
    SysSettings.hasFocus = 1;
    key_ReadMouseDelta();  // the cursor stands at the centre
    moveTo(330, 240);     // 10 pixels to the right
    mode_TicksThisPass = 3;
    // The move comes to 40 counts for the pass. 40 / 3 gives 13 for each tick, and the last takes
    // the remainder, 40 - 26 = 14, so nothing is lost to rounding.
    const i32 expected[3] = {13, 13, 14};
    i32 seen[3] = {0, 0, 0};
    for (int t = 0; t < 3; ++t) {
        mode_FirstTick = t == 0;
        mode_LastTick = t == 2;
        gameloop_Frame();
        EXPECT_EQ(gameloop_MouseShare[0], expected[t]) << t;
        // The motion handed on is this tick's share plus the one before, which smooths it over two
        // ticks: 13 + 0, 13 + 13 and 14 + 13 give 13, 26 and 27.
        seen[t] = MouseState.dx;
    }
    EXPECT_EQ(seen[0], 13);
    EXPECT_EQ(seen[1], 26);
    EXPECT_EQ(seen[2], 27);
}
