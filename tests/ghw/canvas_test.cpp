// The 2-D canvas: the virtual-screen scaling, the line clip, and what each drawing call
// hands to the interface table (recorded, not drawn).
#include "ghw/draw2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas_recorder.h"
#include "core/fx.h"

namespace {

// Checks the 2-D canvas by comparing what its drawing calls leave in a recorder with expected
// segments worked out by hand. The scaling, clip-line and circle helpers are called directly and
// judged by their results. The drawing routines run through a fixture whose recorder stands in the
// interface table, so each test draws, then reads the recorded calls back as integer segments and
// colours. A test that draws several shapes clears the recorder between them, because the calls
// pile up in one list. Coordinates are inclusive pixels throughout, so a canvas 100 wide ends at
// 99.
struct Seg {
    i32 x0, y0, x1, y1;
    // Direction counts: a segment drawn from the other end is not equal. The expected lists
    // therefore fix the order of the end points as well as the order of the lines.
    bool operator==(const Seg& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::ostream& operator<<(std::ostream& os, const Seg& s) {
    return os << "(" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1 << ")";
}

// The recorder is a member, so it covers the interface table for one test, and each test starts
// with an empty call list. The canvas is 100 x 100 with its clip at the full inclusive rectangle,
// which makes 99 the largest coordinate a recorded line can have.
class CanvasTest : public ::testing::Test {
protected:
    Canvas2D canvas{100, 100, 0, 0, 99, 99};
    GhwRecorder rec;

    std::vector<Seg> lines() const {
        std::vector<Seg> out;
        // Only calls recorded as "Line" are picked up. Routines that send two vertices through
        // "Draw" leave this list empty, and their tests read the vertices instead.
        for (const GhwCall& c : rec.calls)
            if (c.op == "Line") out.push_back({i32(c.rect[0]), i32(c.rect[1]), i32(c.rect[2]), i32(c.rect[3])});
        return out;
    }
    // The colour set before each Ghw line.
    std::vector<u32> lineColours() const {
        std::vector<u32> out;
        // The colour carries over from one line to the next until another SetColor, as it does in
        // the interface's own state. A run of lines may thus set its colour once or before every
        // line and give the same result; 0 stands for a line with no colour set before it.
        u32 colour = 0;
        for (const GhwCall& c : rec.calls) {
            if (c.op == "SetColor") colour = c.value;
            if (c.op == "Line") out.push_back(colour);
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// Scaling

TEST(CanvasScale, VirtualUnitsToPixelsAndBack) {
    struct Case {
        i32 w, h, vx, vy, sx, sy;
    } toScreen[] = {
        {1024, 768, 0, 0, 0, 0},       {1024, 768, 1023, 767, 1023, 767}, {1024, 768, 517, 33, 517, 33},
        {640, 480, 1023, 767, 639, 479}, {640, 480, 4, 4, 2, 3},          {640, 480, 512, 384, 320, 240},
        {640, 480, -1, -1, 0, 0},      {640, 480, -4, -4, -2, -2},        {1280, 720, 1023, 767, 1279, 719},
        {1280, 720, 512, 384, 640, 360}, {1280, 720, 64, 172, 80, 161},
    };
    // The halves fix the rounding: at 640 x 480, 4 virtual units are 2.5 pixels on both axes, yet
    // x gives 2 and y gives 3, while -4 gives -2 on both. The far corner must land on the last
    // pixel: 1023 at 1280 wide is 1278.75 and becomes 1279.
    for (const Case& c : toScreen) {
        Canvas2D k{c.w, c.h, 0, 0, c.w - 1, c.h - 1};
        i32 x = c.vx, y = c.vy;
        draw2d_ToScreen(&k, &x, &y);
        EXPECT_EQ(x, c.sx) << c.w << "x" << c.h << " " << c.vx;
        EXPECT_EQ(y, c.sy) << c.w << "x" << c.h << " " << c.vy;
    }
    Case fromScreen[] = {
        {640, 480, 1022, 766, 639, 479}, {1024, 768, 300, 200, 300, 200}, {1280, 720, 1023, 766, 1279, 719},
        {640, 480, 0, 0, 0, 0},
    };
    // Here sx and sy are the input and vx and vy the expected result. Fractions are dropped: 719 x
    // 768 / 720 is 766.9 and gives 766. The trip is not exact, since virtual 767 goes to pixel 719
    // at 1280 x 720 and comes back as 766.
    for (const Case& c : fromScreen) {
        Canvas2D k{c.w, c.h, 0, 0, c.w - 1, c.h - 1};
        i32 x = c.sx, y = c.sy;
        draw2d_FromScreen(&k, &x, &y);
        EXPECT_EQ(x, c.vx) << c.w << "x" << c.h << " " << c.sx;
        EXPECT_EQ(y, c.vy) << c.w << "x" << c.h << " " << c.sy;
    }
}

TEST(CanvasClip, ResetAndSet) {
    // The clip starts at values that are wrong on every side, so an edge that the reset failed to
    // write would show. Right and bottom are the size less one because the clip includes its
    // border.
    Canvas2D k{640, 480, 5, 5, 5, 5};
    draw2d_ResetClip(&k);
    EXPECT_EQ(k.clipLeft, 0);
    EXPECT_EQ(k.clipTop, 0);
    EXPECT_EQ(k.clipRight, 639);
    EXPECT_EQ(k.clipBottom, 479);
    draw2d_SetClip(&k, 10, 20, 30, 40);
    EXPECT_EQ(k.clipLeft, 10);
    EXPECT_EQ(k.clipBottom, 40);
}

// ---------------------------------------------------------------------------------------
// The line clip

TEST(CanvasClip, LinesAgainstTheInclusiveRectangle) {
    // An end outside is moved along the line, with the offset truncated toward zero. In "across
    // both sides" the left end becomes (0,5); the right end then goes back 11 of 110 columns, 5.5
    // rows cut to 5, so 60 becomes 55. In "moved again" the left edge gives (0,100), still one row
    // below, so a second move gives (1,99). The huge cases have differences of 4,000,000,000, more
    // than 32 signed bits hold.
    const Canvas2D k{100, 100, 0, 0, 99, 99};
    struct Case {
        const char* what;
        Seg in;
        bool drawn;
        Seg out;
    } cases[] = {
        {"inside", {10, 10, 50, 60}, true, {10, 10, 50, 60}},
        {"on the border", {0, 0, 99, 99}, true, {0, 0, 99, 99}},
        {"from the left", {-10, 5, 20, 5}, true, {0, 5, 20, 5}},
        {"both left", {-5, -5, -1, 50}, false, {}},
        {"both below", {5, 100, 50, 300}, false, {}},
        {"to the right", {90, 10, 120, 40}, true, {90, 10, 99, 19}},
        {"across both sides", {-10, 0, 110, 60}, true, {0, 5, 99, 55}},
        {"left then bottom", {-10, 50, 40, 150}, true, {0, 70, 15, 99}},
        {"left, then below, moved again", {-100, 200, 50, 50}, true, {1, 99, 50, 50}},
        {"passes outside a corner", {-10, 2, 2, -10}, false, {}},
        {"from above, offset truncated", {50, -10, 53, 20}, true, {51, 0, 53, 20}},
        {"to above", {53, 20, 50, -10}, true, {53, 20, 51, 0}},
        {"clips to a point", {-10, -10, 0, 0}, false, {}},
        {"a point inside", {5, 5, 5, 5}, false, {}},
        {"huge coordinates", {-2000000000, 5, 2000000000, 5}, true, {0, 5, 99, 5}},
        {"huge slope", {-2000000000, -2000000000, 2000000000, 2000000000}, true, {0, 0, 99, 99}},
    };
    for (const Case& c : cases) {
        Seg s = c.in;
        EXPECT_EQ(draw2d_ClipLine(&k, &s.x0, &s.y0, &s.x1, &s.y1), c.drawn) << c.what;
        // The end points are compared only for a line that survives. A rejected line may already
        // have had an end moved, so callers can't count on its coordinates.
        if (c.drawn) {
            EXPECT_EQ(s, c.out) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Lines through the table

TEST_F(CanvasTest, EachLineRoutineHandsOnItsOwnVertices) {
    // The arguments are x, y, z for each end, then the colour. This routine uses the table's line
    // call with SetColor before it; the ones below apply a material and draw two vertices.
    draw2d_Line(&canvas, -10, 5, 0, 20, 5, 0, 0x80112233);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].op, "SetColor");
    EXPECT_EQ(rec.calls[0].value, 0x80112233u);
    EXPECT_EQ(lines(), (std::vector<Seg>{{0, 5, 20, 5}}));

    struct Case {
        const char* what;
        void (*draw)(const Canvas2D*);
        u32 type;
        GMaterial* material;
        u32 flags;
        u32 diffuse;
        f32 z;
        Seg at;
    } cases[] = {
        {"virtual line", [](const Canvas2D* c) { draw2d_VirtualLine(c, 0, 0, 9, 1023, 767, 9, 0x10204080); },
         D3DPT_LINESTRIP, GhwRecorder::stock(1), 0x300000, 0xFF204080, 0.5f, {0, 0, 99, 99}},
        {"virtual alpha line",
         [](const Canvas2D* c) { draw2d_VirtualLineAlpha(c, 512, 0, 512, 2000, 0xFF204080, 0x40); },
         D3DPT_LINESTRIP, GhwRecorder::stock(2), 0x300000, 0x40204080, 0.5f, {50, 0, 50, 99}},
        {"alpha line", [](const Canvas2D* c) { draw2d_LineAlpha(c, 1, 2, 3, 4, 0x00ABCDEF, 0x7F); },
         D3DPT_LINELIST, GhwRecorder::stock(2), 0x300000, 0x7FABCDEF, 0.5f, {1, 2, 3, 4}},
        {"material line",
         [](const Canvas2D* c) { draw2d_LineMaterial(c, 1, 2, 300, 2, 0x00ABCDEF, GhwRecorder::stock(4), 0.75f); },
         D3DPT_LINESTRIP, GhwRecorder::stock(4), 0, 0xFFABCDEF, 0.75f, {1, 2, 99, 2}},
    };
    // The opaque routines replace the colour's top byte with FF (0x10204080 becomes 0xFF204080),
    // and the alpha ones with their alpha argument (0x00ABCDEF with 0x7F becomes 0x7FABCDEF). The
    // virtual line is given z 9 and still draws at 0.5. Virtual 512 on this canvas is pixel 50,
    // and virtual y 2000 falls near 260 before the clip brings it to 99.
    for (const Case& c : cases) {
        rec.clear();
        c.draw(&canvas);
        ASSERT_EQ(rec.calls.size(), 2u) << c.what;
        EXPECT_EQ(rec.calls[0].op, "Apply") << c.what;
        EXPECT_EQ(rec.calls[0].handle, c.material) << c.what;
        EXPECT_EQ(rec.calls[0].value, c.flags) << c.what;
        const GhwCall& d = rec.calls[1];
        EXPECT_EQ(d.type, c.type) << c.what;
        ASSERT_EQ(d.vertices.size(), 2u);
        // The conversion drops any fraction of a pixel, so this compares whole pixels and says
        // nothing about a sub-pixel offset in the vertices.
        const Seg got{i32(d.vertices[0].x), i32(d.vertices[0].y), i32(d.vertices[1].x), i32(d.vertices[1].y)};
        EXPECT_EQ(got, c.at) << c.what;
        for (const GhwVertex& v : d.vertices) {
            EXPECT_EQ(v.diffuse, c.diffuse) << c.what;
            EXPECT_EQ(v.z, c.z) << c.what;
            EXPECT_EQ(v.rhw, 1.0f);
            EXPECT_EQ(v.specular, 0u);
            EXPECT_EQ(v.tu0, 0.0f);
            EXPECT_EQ(v.tv1, 0.0f);
        }
    }
    // Nothing for lines the clip leaves nothing of.
    rec.clear();
    // One line lies wholly to the right, one is a single point and one lies wholly to the left.
    // The list must be empty, not just free of lines: the clip has to come before the colour or
    // material is set.
    draw2d_VirtualLine(&canvas, 2000, 0, 0, 3000, 10, 0, 0xFFFFFFFF);
    draw2d_LineAlpha(&canvas, 5, 5, 5, 5, 0xFFFFFFFF, 0xFF);
    draw2d_Line(&canvas, -5, -5, 0, -1, 50, 0, 0xFFFFFFFF);
    EXPECT_TRUE(rec.calls.empty());
}

// ---------------------------------------------------------------------------------------
// Rectangles

TEST_F(CanvasTest, RectanglesAsLines) {
    draw2d_RectOutline(&canvas, 10, 20, 30, 40, 0, 0xFF00FF00);
    EXPECT_EQ(lines(), (std::vector<Seg>{{10, 20, 30, 20}, {30, 20, 30, 40}, {30, 40, 10, 40}, {10, 40, 10, 20}}));

    rec.clear();
    // Half the virtual size in each direction, so every coordinate halves exactly: 1020 becomes
    // 510 and 760 becomes 380. The virtual outline arrives as "Draw" calls, hence the separate
    // reading below.
    Canvas2D half{512, 384, 0, 0, 511, 383};
    draw2d_VirtualRectOutline(&half, 2, 4, 1020, 760, 0, 0xFF00FF00);
    std::vector<Seg> virt;
    for (const GhwCall& d : rec.of("Draw"))
        virt.push_back({i32(d.vertices[0].x), i32(d.vertices[0].y), i32(d.vertices[1].x), i32(d.vertices[1].y)});
    EXPECT_EQ(virt, (std::vector<Seg>{{1, 2, 510, 2}, {510, 2, 510, 380}, {510, 380, 1, 380}, {1, 380, 1, 2}}));

    struct Case {
        const char* what;
        i32 x0, y0, x1, y1;
        std::vector<Seg> want;
    } fills[] = {
        {"3 by 10: columns", 0, 0, 2, 9, {{0, 0, 0, 9}, {1, 0, 1, 9}, {2, 0, 2, 9}}},
        {"10 by 3: rows", 0, 0, 9, 2, {{0, 0, 9, 0}, {0, 1, 9, 1}, {0, 2, 9, 2}}},
        {"square: columns", 5, 5, 6, 6, {{5, 5, 5, 6}, {6, 5, 6, 6}}},
        {"columns given right to left", 6, 0, 4, 9, {}},
        {"rows given bottom up", 0, 6, 9, 4, {}},
    };
    // Both corners are included, so 0 to 2 is three columns. Lines run along the longer side to
    // keep their number small, and a square takes columns. Corners given in reverse along the
    // stepping direction fill nothing.
    for (const auto& f : fills) {
        rec.clear();
        draw2d_FillRect(&canvas, f.x0, f.y0, f.x1, f.y1, 0, 0xFFFFFFFF);
        EXPECT_EQ(lines(), f.want) << f.what;
    }

    // Only the columns inside the clip cost anything, whatever the rectangle's size.
    rec.clear();
    // The rectangle is taller than wide, so it is filled by columns: 100 of them, 0 to 99, each
    // cut to rows 0 to 99.
    draw2d_FillRect(&canvas, -1000000, -5000000, 1000000, 5000000, 0, 0xFFFFFFFF);
    std::vector<Seg> l = lines();
    ASSERT_EQ(l.size(), 100u);
    EXPECT_EQ(l.front(), (Seg{0, 0, 0, 99}));
    EXPECT_EQ(l.back(), (Seg{99, 0, 99, 99}));

    rec.clear();
    // The outline colour comes before the fill colour in the arguments, but the fill is drawn
    // first. It covers columns 11 and 12 over the full height, and the outline then paints over
    // their ends at rows 10 and 30.
    draw2d_FillRectOutlined(&canvas, 10, 10, 13, 30, 0, 0xFFFF0000, 0xFF0000FF);
    EXPECT_EQ(lines(), (std::vector<Seg>{{11, 10, 11, 30},
                                         {12, 10, 12, 30},
                                         {10, 10, 13, 10},
                                         {13, 10, 13, 30},
                                         {13, 30, 10, 30},
                                         {10, 30, 10, 10}}));
    const u32 fill = 0xFF0000FF, outline = 0xFFFF0000;
    EXPECT_EQ(lineColours(), (std::vector<u32>{fill, fill, outline, outline, outline, outline}));
}

// ---------------------------------------------------------------------------------------
// Circles

TEST(CanvasCircle, HalfWidthsMatchTheThirtyTwoBitFormulaAndGoOnAbove181) {
    for (i32 r = 0; r <= 181; r++)
        for (i32 i = -r; i < r; i++) {
            // The root is taken of a value scaled by 65536, so it is 256 times the half width;
            // adding 64 adds a quarter before the fraction is dropped. The old product fits 32
            // signed bits up to 65536 x 181 x 181 = 2,147,024,896; radius 182 would pass the
            // limit.
            const i32 old = (fx_Sqrt(65536 * r * r - 65536 * i * i) + 64) >> 8;
            ASSERT_EQ(draw2d_CircleHalfWidth(r, i), old) << r << " " << i;
        }
    struct Case {
        i32 r, i, h;
    } cases[] = {{182, 0, 182}, {1000, 0, 1000}, {1000, 600, 800}, {40000, 0, 40000}, {40000, -39999, 283},
                 {1000000, 0, 1000000}};
    // For radius 40000 and row -39999 the difference of squares is 79999, its root 282.84, and
    // with the quarter added 283.09, which gives 283.
    for (const Case& c : cases) {
        const f64 exact = std::sqrt(f64(c.r) * c.r - f64(c.i) * c.i) + 0.25;
        EXPECT_EQ(draw2d_CircleHalfWidth(c.r, c.i), c.h) << c.r << " " << c.i;
        EXPECT_NEAR(draw2d_CircleHalfWidth(c.r, c.i), exact, 1.0) << c.r << " " << c.i;
    }
    struct Off {
        i32 r, s, want;
    } offsets[] = {{10, 1 << 22, 10}, {10, -(1 << 22), -10}, {10, 1 << 21, 5}, {3, 1 << 21, 2},
                   {3, -(1 << 21), -1}, {100000, 1 << 22, 100000}, {0, 1 << 22, 0}};
    // The scale has 1 << 22 as one. Halves round upward: 3 times a half is 1.5 and gives 2, while
    // -1.5 gives -1. Radius 100000 needs a product wider than 32 bits.
    for (const Off& o : offsets) EXPECT_EQ(draw2d_CircleOffset(o.r, o.s), o.want) << o.r << " " << o.s;
}

TEST_F(CanvasTest, CirclesFillBeforeTheirOutline) {
    fx_BuildSinTable();
    // A colour of 0 switches its part off, so this circle draws nothing in spite of its radius.
    Circle2D none{50, 50, 0, 10, 0, 0};
    draw2d_Circle(&canvas, &none);
    Circle2D zero{50, 50, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    draw2d_Circle(&canvas, &zero);  // its one outline segment is a point
    EXPECT_TRUE(rec.calls.empty());

    Circle2D c{50, 50, 0, 10, 0xFFFF0000, 0xFF00FF00};
    draw2d_Circle(&canvas, &c);
    std::vector<Seg> l = lines();
    std::vector<u32> colours = lineColours();
    // Fill rows -9 to 9 (row -10 has no width), each centred; then 20 outline segments.
    ASSERT_EQ(l.size(), 19u + 20u);
    // Row -10 has a half width of 0.25 cut to 0, a single point that the clip rejects, and the
    // rows stop before +10. Equal distance from column 50 makes the two x values add up to 100.
    for (int k = 0; k < 19; k++) {
        EXPECT_EQ(colours[k], 0xFF00FF00u);
        EXPECT_EQ(l[k].y0, 50 - 9 + k);
        EXPECT_EQ(l[k].x0 + l[k].x1, 100);
    }
    EXPECT_EQ(l[9], (Seg{40, 50, 60, 50}));  // the middle row: 10 + 0.25, truncated
    EXPECT_EQ(l[19].x0, 50);
    EXPECT_EQ(l[19].y0, 60);  // the outline starts at (cx, cy + r)
    EXPECT_EQ(l.back().x1, 50);
    EXPECT_EQ(l.back().y1, 60);  // and closes there
    for (int k = 19; k < 39; k++) {
        EXPECT_EQ(colours[k], 0xFFFF0000u);
        // Rounding both coordinates to whole pixels can move a point by up to 0.71, which is why
        // the tolerance is 0.75.
        const f64 d = std::hypot(l[k].x1 - 50.0, l[k].y1 - 50.0);
        EXPECT_NEAR(d, 10.0, 0.75);
    }

    // A large radius draws only the rows inside the clip.
    rec.clear();
    // The outline colour is 0, so only the fill is recorded. So close to the middle of the circle
    // every row is far wider than the canvas and is cut to columns 0 to 99.
    Circle2D big{50, 50, 0, 100000, 0, 0xFF00FF00};
    draw2d_Circle(&canvas, &big);
    l = lines();
    ASSERT_EQ(l.size(), 100u);
    EXPECT_EQ(l[0], (Seg{0, 0, 99, 0}));
}

// ---------------------------------------------------------------------------------------
// Markers

TEST_F(CanvasTest, MarkersAreRunsOfLines) {
    // The centre is (50,50) and the size 5, so the points lie between 45 and 55. The diamond and
    // the triangle end where they began; the plus and the cross are two separate lines.
    struct Case {
        const char* what;
        void (*draw)(const Canvas2D*);
        std::vector<Seg> want;
    } cases[] = {
        {"diamond", [](const Canvas2D* c) { draw2d_Diamond(c, 50, 50, 0, 5, 1); },
         {{45, 50, 50, 55}, {50, 55, 55, 50}, {55, 50, 50, 45}, {50, 45, 45, 50}}},
        {"triangle", [](const Canvas2D* c) { draw2d_Triangle(c, 50, 50, 0, 5, 1); },
         {{45, 45, 55, 50}, {55, 50, 45, 55}, {45, 55, 45, 45}}},
        {"plus", [](const Canvas2D* c) { draw2d_Plus(c, 50, 50, 0, 5, 1); }, {{45, 50, 55, 50}, {50, 55, 50, 45}}},
        {"cross", [](const Canvas2D* c) { draw2d_Cross(c, 50, 50, 0, 5, 1); }, {{45, 45, 55, 55}, {45, 55, 55, 45}}},
    };
    for (const Case& c : cases) {
        rec.clear();
        c.draw(&canvas);
        EXPECT_EQ(lines(), c.want) << c.what;
    }
    // The octagon's diagonal corners sit at 45/64 of the size: with a big canvas nothing is cut.
    Canvas2D wide{1000, 1000, 0, 0, 999, 999};
    // Size 64 makes the diagonal offset exactly 45, giving 455 and 545. The ratio 45/64 is 0.703,
    // close to the 0.707 of a true eighth turn.
    rec.clear();
    draw2d_Octagon(&wide, 500, 500, 0, 64, 1);
    EXPECT_EQ(lines(), (std::vector<Seg>{{436, 500, 455, 545},
                                         {455, 545, 500, 564},
                                         {500, 564, 545, 545},
                                         {545, 545, 564, 500},
                                         {564, 500, 545, 455},
                                         {545, 455, 500, 436},
                                         {500, 436, 455, 455},
                                         {455, 455, 436, 500}}));
}

}  // namespace
