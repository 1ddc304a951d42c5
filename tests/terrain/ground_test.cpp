// The height field build and the ground queries, as exact 16.16 integers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render_hooks.h"
#include "shell/main.h"
#include "terrain/polytrn_ground.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

using Ground = TerrainTest;

// Quadrants of constant bytes: top-left 10, bottom-left 20, top-right 30, bottom-right 40.
u8 quadrantByte(i32 r, i32 c) { return static_cast<u8>(10 + (r >= 512 ? 10 : 0) + (c >= 512 ? 20 : 0)); }

// Row-major, 1024 samples to a row. A sample holds 256 steps to the unit, so multiplying it by 256
// gives a 16.16 height; at the usual scale of 128 a depth byte is worth half a unit.
i32 field(i32 r, i32 c) { return polytrn_Ground.field[r * 1024 + c]; }

TEST_F(Ground, MapEntriesPickTheirQuadrant) {
    struct Case {
        i32 entry, expected;
    } cases[] = {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {0, 0}};
    // Each entry gets a fresh build. Samples lie 2 units apart and rows grow as y falls, so x 14.5
    // and y -10.5 truncate to column 7, row 5.
    for (const Case& c : cases) {
        ASSERT_TRUE(terrain_Build(terrain_Config(c.entry), terrain_Depth(quadrantByte)));
        // Sample (row 5, column 7) of the sector: with entry 3, field row 5, column 519.
        EXPECT_EQ(polytrn_GetHeight(units(14.5), units(-10.5)), c.expected * 128 * 256) << c.entry;
    }
    // The last build used entry 0, whose height query gave 0, yet the top-right quadrant is still
    // in the field. The map entry acts when a height is asked for, not when the field is filled.
    EXPECT_EQ(field(5, 519), 30 * 128);
}

TEST_F(Ground, TheFieldIsSmoothedInsideEachQuadrantAwayFromItsEdges) {
    // Three single peaks of 16: one deep inside the quadrant, one on a row that is not smoothed
    // and one on a column that is not smoothed.
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32 r, i32 c) -> u8 {
        return (r == 100 && c == 100) || (r == 1 && c == 100) || (r == 600 && c == 511) ? 16 : 0;
    })));
    EXPECT_EQ(field(100, 100), 512);  // 16 x 4 x 128 >> 4
    // The weights are 4 for the centre, 2 beside it and 1 diagonally, over 16: here 16 x 2 x 128
    // >> 4 = 256.
    EXPECT_EQ(field(100, 101), 256);
    EXPECT_EQ(field(101, 101), 128);
    EXPECT_EQ(field(102, 102), 0);
    EXPECT_EQ(field(1, 100), 16 * 128);  // rows 0, 1 and 500..511 keep byte x scale
    // Row 2 is smoothed and draws on the raw peak in row 1, so an edge sample still feeds its
    // inner neighbour.
    EXPECT_EQ(field(2, 100), 256);
    EXPECT_EQ(field(600, 511), 16 * 128);
    // A smoothed column 510 would show 256 next to the peak, so the 0 proves the edge band is left
    // alone.
    EXPECT_EQ(field(600, 510), 0);
}

TEST_F(Ground, SamplesAndPyramidBytesSaturate) {
    PolytrnConfig c = terrain_Config(1);
    c.scale = 300;
    ASSERT_TRUE(terrain_Build(c, terrain_Depth([](i32 r, i32) -> u8 { return r < 512 ? 255 : 100; })));
    // 255 x 300 = 76500 does not fit 16 bits and has to stop at 0xFFFF instead of wrapping to
    // 10964.
    EXPECT_EQ(field(0, 0), 0xFFFF);
    EXPECT_EQ(field(200, 200), 0xFFFF);
    EXPECT_EQ(field(800, 200), 30000);
    // Each pyramid cell is a pair of bytes, minimum then maximum, in steps of 128 field counts.
    // The minimum rounds down and the maximum rounds up, so rounding never narrows the range.
    const u8* top = polytrn_PyramidLevel(1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top[0], 234);  // 30000 >> 7
    EXPECT_EQ(top[1], 255);  // (0xFFFF + 127) >> 7 would be 512
    const u8* fine = polytrn_PyramidLevel(512);
    // A cell of level 512 covers two samples each way, so cell row 10 lies in the saturated half
    // and cell row 400, from sample row 800, in the half of 30000.
    EXPECT_EQ(fine[(10 * 512 + 10) * 2], 255);
    EXPECT_EQ(fine[(400 * 512 + 10) * 2], 234);
    EXPECT_EQ(fine[(400 * 512 + 10) * 2 + 1], 235);  // (30000 + 127) >> 7
}

TEST_F(Ground, SmoothHeightIsBilinearAndBlendsAcrossTheQuadrantInTheField) {
    // A ramp of one byte a column: the smoothing keeps it.
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32, i32 c) -> u8 { return c < 256 ? c : 0; })));
    // One column is half a unit of height over 2 units of ground. At x 41.5 the position is sample
    // 20.75, so three quarters of the half unit is added: 0.375 x 65536 = 24576.
    struct Case {
        double x, y;
        i32 height;
    } ramp[] = {
        {40.0, -100.0, 20 * 128 * 256},          // on sample 20
        {41.0, -100.0, 20 * 128 * 256 + 16384},  // halfway to sample 21
        {41.5, -100.25, 20 * 128 * 256 + 24576},
        {100.0, -60.0, 50 * 128 * 256},
    };
    for (const Case& c : ramp) EXPECT_EQ(polytrn_GetHeightSmooth(units(c.x), units(c.y)), c.height) << c.x;
    // The plain query takes sample 20 without blending, where the smooth one adds the fraction.
    EXPECT_EQ(polytrn_GetHeight(units(41.5), units(-100.25)), 20 * 128 * 256);

    // At y -1023 the row is 511.5, so the result is the mean of bytes 10 and 20: 15 x 128 x 256 =
    // 491520. Repeating the quadrant's own first row would give 327680.
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth(quadrantByte)));
    // Halfway below the last row of the top-left quadrant: the first row of the
    // bottom-left one (20) in the field, not the quadrant's own first row (10).
    EXPECT_EQ(polytrn_GetHeightSmooth(units(100), units(-1023)), 491520);
    EXPECT_EQ(polytrn_GetHeightSmooth(units(100), units(-1022)), 10 * 128 * 256);
}

TEST_F(Ground, SectorsClampOrWrapOutsideTheMap) {
    PolytrnConfig c = terrain_Config(1);
    // Map column 0 must differ from the others, or a clamped lookup and a wrapped one would read
    // the same height.
    for (auto& line : c.sectorMap) line[0] = 2;
    ASSERT_TRUE(terrain_Build(c, terrain_Depth(quadrantByte)));
    const i32 west = -10 * 1024;  // ten sectors west of map column 0
    EXPECT_EQ(polytrn_GetHeight(units(west + 100), units(-100)), 20 * 128 * 256);
    c.wrapX = 1;  // column -10 & 15 = 6
    ASSERT_TRUE(terrain_Build(c, terrain_Depth(quadrantByte)));
    EXPECT_EQ(polytrn_GetHeight(units(west + 100), units(-100)), 10 * 128 * 256);
    // Sector 16 wraps to 16 & 15 = 0 and finds the 20; clamping would have stopped at the last
    // column and read 10.
    EXPECT_EQ(polytrn_GetHeight(units(16 * 1024 + 100), units(-100)), 20 * 128 * 256);
}

TEST_F(Ground, CoarseHeightAndSlope) {
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32, i32) -> u8 { return 20; })));
    EXPECT_EQ(polytrn_GetCoarseHeight(units(300), units(-300)), units(10));
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32, i32 c) -> u8 { return c < 256 ? c : 0; })));
    i32 dx, dy;
    polytrn_GetSlope(units(100), units(-100), &dx, &dy);
    EXPECT_EQ(dx, 0x4000);  // a quarter unit up for each unit east
    EXPECT_EQ(dy, 0);
    // The depth bytes still slope here, but map entry 0 stands for no ground, so slope and coarse
    // height both come out as 0.
    ASSERT_TRUE(terrain_Build(terrain_Config(0), terrain_Depth([](i32, i32 c) -> u8 { return c; })));
    polytrn_GetSlope(units(100), units(-100), &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(polytrn_GetCoarseHeight(units(300), units(-300)), 0);
}

// A flat field at 10 units.
class FlatGround : public TerrainTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base one, so it has to be called by hand. A failed
        // assertion here keeps the test body from running.
        TerrainTest::SetUp();
        ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32, i32) -> u8 { return 20; })));
    }
};

TEST_F(FlatGround, LineOfSightMarchesFourUnitsAStepOverTheCellMinima) {
    // A result of 0 means blocked and 1 means clear. The divisor is 80 units, so the 20-unit drop
    // does not count towards the length.
    const i32 A[3] = {0, 0, units(20)}, B[3] = {units(80), 0, 0};
    i32 H[3] = {1, 2, 3};
    EXPECT_EQ(polytrn_LineOfSight(A, B, H), 0);
    // k = 2^34 / 80.0 = 3276: steps of 262080 along x and -65520 in z; the 11th step is
    // the first at or below 10 units.
    EXPECT_EQ(H[0], 2882880);
    EXPECT_EQ(H[1], 0);
    // 20 x 65536 - 11 x 65520 = 590000. After ten steps z is 655520, still 160 above the ground's
    // 655360, because k was truncated.
    EXPECT_EQ(H[2], 590000);
    const i32 high[3] = {units(300), units(-200), units(10.01)};
    // The hit point is optional: a null pointer is accepted when just the answer is wanted.
    EXPECT_EQ(polytrn_LineOfSight(A, high, nullptr), 1);
    const i32 level[3] = {0, 0, units(10)};  // the start is tested: at the minimum blocks
    EXPECT_EQ(polytrn_LineOfSight(level, high, H), 0);
    EXPECT_EQ(H[0], 0);
    EXPECT_EQ(H[2], units(10));
}

TEST_F(FlatGround, AShortSegmentTestsItsEnds) {
    // The segments are 1.5 units long, less than one 4-unit step, so the ends decide. The first
    // one starts under the ground at 10 and returns its own start as the hit.
    const i32 below[3] = {units(5), units(-5), units(9)}, above[3] = {units(6.5), units(-5), units(12)};
    i32 H[3] = {0, 0, 0};
    EXPECT_EQ(polytrn_LineOfSight(below, above, H), 0);
    EXPECT_EQ(H[0], below[0]);
    EXPECT_EQ(H[1], below[1]);
    EXPECT_EQ(H[2], below[2]);
    const i32 up[3] = {units(5), units(-5), units(11)};
    EXPECT_EQ(polytrn_LineOfSight(up, above, H), 1);
}

TEST_F(FlatGround, SegmentMarchAndTheRefinementOnTheSmoothSurface) {
    const i32 A[3] = {0, 0, units(20)}, B[3] = {units(80), 0, 0};
    i32 H[3];
    // k = 2^32 / 80.0 = 819: steps of 65520 and -16380; the 41st reaches the ground.
    EXPECT_EQ(polytrn_TestSegmentHit(A, B, H), 0);
    // 41 x 65520 = 2686320, nearly a unit past the true crossing at x = 40 units. The march
    // reports the first step at or below the ground, without going back.
    EXPECT_EQ(H[0], 2686320);
    EXPECT_EQ(H[1], 0);
    EXPECT_EQ(H[2], 639140);
    EXPECT_EQ(polytrn_TestSegment(A, B), 0);
    EXPECT_EQ(polytrn_IntersectSegment(A, B, H), 0);
    // The refinement pulls that point back to within 2/65536 of the exact crossing, 2621440, and
    // puts z on the surface at 10 units.
    EXPECT_EQ(H[0], 2621442);
    EXPECT_EQ(H[1], 0);
    EXPECT_EQ(H[2], 655360);
    // Clear: the march's 1, the point untouched.
    const i32 C[3] = {0, 0, units(20)}, D[3] = {units(80), units(30), units(11)};
    // Distinct values show that a clear segment leaves the output alone, so callers may read it
    // only after a 0.
    i32 untouched[3] = {7, 8, 9};
    EXPECT_EQ(polytrn_IntersectSegment(C, D, untouched), 1);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[2], 9);
}

TEST_F(Ground, WithoutGroundOnlyZeroBlocks) {
    ASSERT_TRUE(terrain_Build(terrain_Config(0), terrain_Depth([](i32, i32) -> u8 { return 200; })));
    EXPECT_EQ(polytrn_GetHeight(units(10), units(-10)), 0);
    EXPECT_EQ(polytrn_GetHeightSmooth(units(10), units(-10)), 0);
    // The depth bytes are high but ignored, and the floor is z = 0: B stays a unit above it, while
    // C ends a unit below and is blocked.
    const i32 A[3] = {0, 0, units(1)}, B[3] = {units(100), 0, units(1)}, C[3] = {units(100), 0, units(-1)};
    EXPECT_EQ(polytrn_LineOfSight(A, B, nullptr), 1);
    EXPECT_EQ(polytrn_TestSegment(A, B), 1);
    EXPECT_EQ(polytrn_LineOfSight(A, C, nullptr), 0);
    EXPECT_EQ(polytrn_TestSegment(A, C), 0);
}

TEST_F(Ground, BeforeAnyTerrainTheQueriesReportNoGroundAndBlocked) {
    const i32 A[3] = {0, 0, units(50)}, B[3] = {units(100), 0, units(50)};
    i32 H[3] = {1, 1, 1};
    EXPECT_EQ(polytrn_GetHeightSmooth(units(5), units(5)), 0);
    // This level segment 50 units up is blocked for want of terrain, and no hit point comes with
    // that 0.
    EXPECT_EQ(polytrn_LineOfSight(A, B, H), 0);
    EXPECT_EQ(H[0], 1);  // not written
    EXPECT_EQ(polytrn_TestSegment(A, B), 0);
    EXPECT_EQ(polytrn_GetShadowDepth(0, 0, 0), 0);
}

// The shadow map as the build's rule states it, ray by ray.
std::vector<u16> plainShadowMap(const u16* h, i32 firstRow, i32 endRow) {
    std::vector<u16> s(1024 * 1024, 0);
    // Rows are independent, as a ray never leaves its row, so a few rows can be checked; the
    // others stay 0.
    for (i32 r = firstRow; r < endRow; r++)
        for (i32 e = 0; e < 1024; e++) {
            bool hit = false;
            for (i32 i = 1; i <= 256; i++) {
                // Each step moves 0.7 column east (45875 / 65536). 0xB33300 is 256 such steps, so
                // ray e ends on column e. With e = 320 and i = 1 the column is 141; the mask wraps
                // columns west of 0.
                i32 c = ((e * 65536 - 0xB33300 + i * 45875) >> 16) & 1023;
                i32 ray = 65536 - 256 * i;
                // Once high ground stops a ray, it stays stopped for all later steps, and its
                // falling height is the top of the shadow there.
                if (!hit && h[r * 1024 + c] >= ray) hit = true;
                // Several rays cross a column and the highest shadow wins. The last step has ray
                // 0, which never writes, and the first has 65280, so the cast loses nothing.
                if (hit && s[r * 1024 + c] < ray) s[r * 1024 + c] = static_cast<u16>(ray);
            }
        }
    return s;
}

TEST_F(Ground, TheShadowFallsEastOfHighGround) {
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32 r, i32 c) -> u8 {
        return (c >= 300 && c < 304 && r >= 100 && r < 400) ? 230 : (c * 7 + r * 3) % 11;
    })));
    // Rows across the wall's end and beside it.
    std::vector<u16> plain = plainShadowMap(polytrn_Ground.field, 380, 420);
    // Pointers advance in samples but memcmp counts bytes, hence the factor 2 in the length alone.
    EXPECT_EQ(memcmp(plain.data() + 380 * 1024, polytrn_Ground.shadow + 380 * 1024, 40 * 1024 * 2), 0);
    plain = plainShadowMap(polytrn_Ground.field, 195, 205);
    EXPECT_EQ(memcmp(plain.data() + 195 * 1024, polytrn_Ground.shadow + 195 * 1024, 10 * 1024 * 2), 0);
    const i32 s = polytrn_Ground.shadow[200 * 1024 + 320];
    EXPECT_GT(s, polytrn_Ground.field[200 * 1024 + 320]);
    const i32 x = units(641), y = units(-401);  // sample (row 200, column 320)
    // Shadow samples share the field's scale, so s x 256 is the shadow's top in 16.16. Three units
    // under it the depth is full, one unit under it is half, and just above it is none.
    EXPECT_EQ(polytrn_GetShadowDepth(x, y, s * 256 - units(3)), 0x10000);
    EXPECT_EQ(polytrn_GetShadowDepth(x, y, s * 256 - units(1)), 0x8000);
    EXPECT_EQ(polytrn_GetShadowDepth(x, y, s * 256 + 1), 0);
}

TEST_F(Ground, VisibleFromTheCameraOverTheTopOrBesideIt) {
    // A wall 60 units high across the field at columns 300..303.
    ASSERT_TRUE(terrain_Build(terrain_Config(1), terrain_Depth([](i32, i32 c) -> u8 {
        return (c >= 300 && c < 304) ? 120 : 0;
    })));
    // The view is a global, so it is put back at the end. The checks in between are EXPECTs, which
    // do not return early and skip that.
    ViewRecord saved = r3d_CurrentView;
    r3d_CurrentView.position[0] = units(500);
    r3d_CurrentView.position[1] = units(-500);
    r3d_CurrentView.position[2] = units(20);
    const i32 hidden[3] = {units(700), units(-500), units(2)};
    // The wall starts at x 600, halfway to the target, where the straight line from 20 down to 2
    // is at 11, well under the wall's 60.
    EXPECT_EQ(polytrn_IsVisibleFromCamera(hidden, units(1)), 0);
    EXPECT_EQ(polytrn_IsVisibleFromCamera(hidden, units(200)), 1);
    const i32 near[3] = {units(560), units(-500), units(2)};
    // This point is hardly above the ground but stands at x 560, on the camera's side of the wall.
    EXPECT_EQ(polytrn_IsVisibleFromCamera(near, units(1)), 1);
    r3d_CurrentView = saved;
}

TEST_F(Ground, ADepthMapOfAnotherSizeIsRefusedAndRecorded) {
    ASSERT_TRUE(write("short.raw", std::string(1000, '\x10')));
    const PolytrnConfig c = terrain_Config(1);
    polytrn_UseConfig(&c);
    // The return value is 0 for a refused, a missing and a good file alike, so the error list and
    // the heights have to tell them apart.
    ASSERT_EQ(polytrn_BuildGround("short.raw"), 0);
    EXPECT_EQ(polytrn_GetHeight(units(10), units(-10)), 0);
    ASSERT_EQ(main_GetErrorCount(), 1u);
    EXPECT_EQ(main_ErrorList[0].kind, MAIN_ERROR_NO_FILE);
    EXPECT_STREQ(main_ErrorList[0].source, "Polytrn");
    EXPECT_STREQ(main_ErrorList[0].detail, "depthmap");
    // A missing one reports nothing; a whole one is read.
    ASSERT_EQ(polytrn_BuildGround("missing.raw"), 0);
    EXPECT_EQ(main_GetErrorCount(), 1u);
    std::vector<u8> d = terrain_Depth(quadrantByte);
    ASSERT_TRUE(write("whole.raw", std::string(d.begin(), d.end())));
    ASSERT_EQ(polytrn_BuildGround("whole.raw"), 0);
    EXPECT_EQ(polytrn_GetHeight(units(10), units(-10)), 10 * 128 * 256);
}

TEST_F(Ground, NoSpecialSurfacesAndNoSignature) {
    // The two values start nonzero so that the zeros below must have been written by the call.
    i32 n[3], a = 5, b = 6;
    EXPECT_EQ(polytrn_GetNormal(n), n);
    EXPECT_EQ(n[2], 0x10000);
    EXPECT_EQ(polytrn_TestSurface(n, n, 3), 1);
    EXPECT_EQ(polytrn_GetAttribute(1, 2), 0);
    polytrn_GetMapSignature(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

}  // namespace
