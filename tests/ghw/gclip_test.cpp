// Screen-space clipper: triangles, edge crossings, lines, the depth plane, fan indices
// and the quad map.
#include "ghw/gclip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Builds a vertex from the fields the tests vary. The rest are derived or fixed, so a crossing
// that takes a value from the wrong vertex shows up. Note that z is the last parameter, after the
// texture pair.
GhwVertex vtx(f32 x, f32 y, u32 diffuse = 0xFF000000u, f32 rhw = 1.0f, f32 tu = 0.0f, f32 tv = 0.0f,
              f32 z = 0.5f) {
    GhwVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.rhw = rhw;
    v.diffuse = diffuse;
    // Inverting the low 24 bits makes the two colours differ for each diffuse value: 0xFFFF0000
    // gives 0xFF00FFFF. A clipper that mixed up the two fields would fail the colour checks.
    v.specular = diffuse ^ 0x00FFFFFFu;
    v.tu0 = tu;
    v.tv0 = tv;
    v.tu1 = 0.25f;
    v.tv1 = 0.75f;
    return v;
}

// Compares raw bytes, not float values, so 0.0f and -0.0f differ while two NaNs with the same bits
// match. That suits checks that a vertex was copied or left alone, not checks of computed values.
bool sameBytes(const GhwVertex& a, const GhwVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Doubles hold each f32 coordinate exactly and let the tables state expected values such as 10.0 /
// 3 without rounding them to f32 first.
struct Pt {
    f64 x, y;
};

// A triangle clip on a buffer with the room the clipper asks for.
struct Clip {
    std::vector<GhwVertex> verts;
    i32 count = 0;
    u16 out[GCLIP_MAX_NEW_VERTICES] = {};
    int result = 0;

    explicit Clip(std::initializer_list<GhwVertex> tri) : verts(tri) {
        // The count must be taken before the resize: it tells the clipper how many vertices are
        // real, while the slots added after them are only room for new corners.
        count = static_cast<i32>(verts.size());
        verts.resize(verts.size() + GCLIP_MAX_NEW_VERTICES);
    }
    // Passes count by pointer, so corners appended by one run are part of the input of the next. A
    // second run therefore needs verts enlarged again first.
    int run(u16 i0 = 0, u16 i1 = 1, u16 i2 = 2, i32 firstShared = 0) {
        result = gclip_ClipTriangle(verts.data(), &count, i0, i1, i2, out, firstShared);
        return result;
    }
    // Resolves the indices of the last run into positions, in the order returned. It is empty
    // before a run and after a result of 0.
    std::vector<Pt> polygon() const {
        std::vector<Pt> p;
        for (int i = 0; i < result; ++i) p.push_back({verts[out[i]].x, verts[out[i]].y});
        return p;
    }
};

// Compares corner by corner within tol. With anyRotation the list may start at another corner, but
// the walking direction must still match. A size mismatch returns from this helper only; the
// calling test goes on.
void expectPolygon(const std::vector<Pt>& got, const std::vector<Pt>& want, f64 tol, bool anyRotation) {
    ASSERT_EQ(got.size(), want.size());
    size_t n = want.size();
    // r is the offset of the corner in got that is matched with want[0]. Without anyRotation only
    // offset 0 is tried, so the starting corner is part of the check.
    for (size_t r = 0; r < (anyRotation ? n : 1); ++r) {
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i)
            ok = std::fabs(got[(i + r) % n].x - want[i].x) <= tol && std::fabs(got[(i + r) % n].y - want[i].y) <= tol;
        if (ok) return;
    }
    std::string s;
    for (auto p : got) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
    ADD_FAILURE() << "polygon was " << s;
}

class GclipTest : public ::testing::Test {
protected:
    // The clip rectangle is state that gclip keeps between calls, since the triangle and line
    // clippers take no rectangle argument. Setting it before each test body keeps one test from
    // depending on another.
    void SetUp() override { gclip_SetRectXY(0.0f, 0.0f, 100.0f, 100.0f); }
};

// --- triangles ---

TEST_F(GclipTest, TrianglesWhollyInsideComeBackUnchanged) {
    const f32 rect[4] = {0.0f, 0.0f, 100.0f, 100.0f};
    // These are the same bounds SetUp gave through gclip_SetRectXY, here passed as an array, so
    // the cases below exercise this setter too.
    gclip_SetRect(rect);
    struct { Pt a, b, c; } cases[] = {
        {{10, 10}, {90, 20}, {50, 80}},
        {{0, 0}, {100, 0}, {100, 100}},  // every vertex on the border
        {{0, 50}, {50, 0}, {100, 100}},
        {{0, 0}, {0, 100}, {0, 50}},     // degenerate, on the left edge
    };
    for (auto c : cases) {
        Clip k{vtx(c.a.x, c.a.y), vtx(c.b.x, c.b.y), vtx(c.c.x, c.c.y)};
        // The copy includes the spare slots after the three vertices, so the byte comparison below
        // also catches a write into the room for new corners.
        std::vector<GhwVertex> before = k.verts;
        EXPECT_EQ(k.run(), 3);
        EXPECT_EQ(k.count, 3);
        EXPECT_EQ(k.out[0], 0);
        EXPECT_EQ(k.out[1], 1);
        EXPECT_EQ(k.out[2], 2);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(sameBytes(before[i], k.verts[i]));
    }
    // Indices other than 0, 1, 2 are handed back as given.
    Clip k{vtx(500, 500), vtx(10, 10), vtx(90, 20), vtx(50, 80)};
    // Vertex 0 lies outside the rectangle but is not named by the indices, so it must not affect
    // the result.
    EXPECT_EQ(k.run(3, 1, 2), 3);
    EXPECT_EQ(k.out[0], 3);
    EXPECT_EQ(k.out[1], 1);
    EXPECT_EQ(k.out[2], 2);
}

TEST_F(GclipTest, TrianglesWhollyOutsideGiveNothing) {
    // The last two cases need more than a bounds test. The edge from (-50,20) to (20,-50) is the
    // line x + y = -30, short of corner (0,0). The edge from (-10,215) to (215,-10) is x + y =
    // 205, beyond corner (100,100), whose sum is 200.
    struct { Pt a, b, c; } cases[] = {
        {{-30, 10}, {-1, 50}, {-20, 90}},      // left of xmin
        {{101, 10}, {150, 50}, {120, 90}},     // right of xmax
        {{10, -30}, {50, -0.5}, {90, -20}},    // above ymin
        {{10, 100.5}, {50, 130}, {90, 200}},   // beyond the bottom
        {{-50, 20}, {20, -50}, {-50, -50}},    // bounds overlap, the triangle misses the corner
        {{-10, 215}, {215, -10}, {300, 300}},  // bounds cover the square, the triangle misses it
    };
    for (auto c : cases) {
        Clip k{vtx(c.a.x, c.a.y), vtx(c.b.x, c.b.y), vtx(c.c.x, c.c.y)};
        // A marker value: a result of 0 must leave the index output unwritten as well as the
        // vertex count.
        k.out[0] = 0xBEEF;
        EXPECT_EQ(k.run(), 0);
        EXPECT_EQ(k.count, 3);
        EXPECT_EQ(k.out[0], 0xBEEF);
    }
}

TEST_F(GclipTest, CrossingOneEdgeGivesAQuadrilateralInWalkOrder) {
    Clip k{vtx(-50, 50, 0xFFFF0000u), vtx(50, 0, 0xFF00FF00u), vtx(50, 100, 0xFF0000FFu)};
    // Both cuts are half way along their edges: C->A meets x = 0 at y = 75 and A->B meets it at y
    // = 25. Two vertices are appended, so count goes from 3 to 5.
    ASSERT_EQ(k.run(), 4);
    EXPECT_EQ(k.count, 5);
    // Crossings of C->A and A->B, then B and C themselves.
    expectPolygon(k.polygon(), {{0, 75}, {0, 25}, {50, 0}, {50, 100}}, 0.0, false);
    // New vertices are numbered in the order the walk meets them, starting with the edge C->A that
    // leads into the first vertex. Kept vertices B and C retain their own indices.
    EXPECT_EQ(k.out[0], 3);
    EXPECT_EQ(k.out[1], 4);
    EXPECT_EQ(k.out[2], 1);
    EXPECT_EQ(k.out[3], 2);
    // A crossing keeps the colours of its edge's first vertex: C for C->A, A for A->B.
    EXPECT_EQ(k.verts[3].diffuse, 0xFF0000FFu);
    EXPECT_EQ(k.verts[3].specular, 0xFF0000FFu ^ 0x00FFFFFFu);
    EXPECT_EQ(k.verts[4].diffuse, 0xFFFF0000u);
    EXPECT_EQ(k.verts[4].specular, 0xFFFF0000u ^ 0x00FFFFFFu);
}

TEST_F(GclipTest, CrossingTwoEdgesCutsTheCorner) {
    // A->B is the line x + y = 30, so it enters at (0,30) and leaves at (30,0). C->A meets x = 0
    // at y = 56 and B->C meets y = 0 at x = 56. That makes four new vertices, and C is the only
    // original left.
    Clip k{vtx(-20, 50), vtx(50, -20), vtx(80, 80)};
    ASSERT_EQ(k.run(), 5);
    EXPECT_EQ(k.count, 7);
    expectPolygon(k.polygon(), {{0, 56}, {0, 30}, {30, 0}, {56, 0}, {80, 80}}, 1e-4, false);
    EXPECT_EQ(k.out[4], 2);
}

TEST_F(GclipTest, TriangleCoveringTheRectangleGivesItsFourCorners) {
    // The long edge is the line x + y = 300, which clears the far corner (100,100), so no triangle
    // edge enters the rectangle and the four corners are all new vertices.
    Clip k{vtx(-100, -100), vtx(400, -100), vtx(-100, 400)};
    ASSERT_EQ(k.run(), 4);
    EXPECT_EQ(k.count, 7);
    // Exactly the corners: each is cut on both coordinates.
    expectPolygon(k.polygon(), {{0, 100}, {0, 0}, {100, 0}, {100, 100}}, 0.0, false);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k.out[i], 3 + i);
}

TEST_F(GclipTest, CrossingFourEdgesGivesSevenCorners) {
    // Three edges each cut one corner; the bottom-left corner lies inside.
    Clip k{vtx(110.0f / 3, -100.0f / 3), vtx(400.0f / 3, 190.0f / 3), vtx(-60, 160)};
    ASSERT_EQ(k.run(), 7);
    EXPECT_EQ(k.count, 3 + 7);
    // The thirds in the input are not exact in f32, hence the tolerance. Any starting corner is
    // accepted here.
    expectPolygon(k.polygon(), {{70, 0}, {100, 30}, {100, 80}, {60, 100}, {0, 100}, {0, 40}, {20, 0}}, 1e-3,
                  true);
}

TEST_F(GclipTest, VertexOnAnEdgeIsReusedNotCopied) {
    // A sits on the left edge; the edge A->B leaves the rectangle, so its crossing is A.
    GhwVertex a = vtx(0, 10, 0xFF112233u, 0.3f, 0.7f, 0.1f, 0.35f);
    GhwVertex b = vtx(-50, 50, 0xFF445566u, 0.9f, 0.2f, 0.6f, 0.8f);
    GhwVertex c = vtx(50, 90, 0xFF778899u, 0.55f, 0.4f, 0.9f, 0.6f);
    {
        // The two unrelated vertices in front move A, B and C to indices 2, 3 and 4, so the test
        // can tell real index handling from an assumption that the triangle starts at 0.
        Clip k{vtx(900, 900), vtx(-900, 900), a, b, c};
        ASSERT_EQ(k.run(2, 3, 4), 4);
        EXPECT_EQ(k.count, 6);  // only the crossing of B->C is new
        // Index 2 appears twice: once as the vertex A and once as the crossing of A->B that falls
        // on it. Callers must accept repeated indices, which give a fan triangle of no area.
        EXPECT_EQ(k.out[0], 2);
        EXPECT_EQ(k.out[1], 2);
        EXPECT_EQ(k.out[2], 5);
        EXPECT_EQ(k.out[3], 4);
    }
    {
        // Lookups start at the first shared index: A lies before it, so it is copied.
        Clip k{vtx(900, 900), vtx(-900, 900), a, b, c};
        ASSERT_EQ(k.run(2, 3, 4, 5), 4);
        // Two vertices are new this time: the copy of A at index 5 and the crossing of B->C after
        // it.
        EXPECT_EQ(k.count, 7);
        EXPECT_EQ(k.out[1], 5);
        EXPECT_EQ(k.verts[5].x, a.x);
        EXPECT_EQ(k.verts[5].y, a.y);
        EXPECT_EQ(k.verts[5].tu0, a.tu0);
        EXPECT_EQ(k.verts[5].tv0, a.tv0);
    }
}

TEST_F(GclipTest, ClippingAgainReusesTheCornersAppendedBefore) {
    Clip k{vtx(-20, 50, 0xFF000001u, 0.5f, 0.1f, 0.2f), vtx(50, -20, 0xFF000002u, 0.8f, 0.9f, 0.3f),
           vtx(80, 80, 0xFF000003u, 0.25f, 0.5f, 1.0f)};
    ASSERT_EQ(k.run(), 5);
    std::vector<u16> first(k.out, k.out + 5);
    // The first run used up four of the spare slots, so the buffer is enlarged to offer full room
    // again. The resize may move the storage, which is harmless because run() fetches the pointer
    // on each call.
    k.verts.resize(k.verts.size() + GCLIP_MAX_NEW_VERTICES);
    ASSERT_EQ(k.run(), 5);
    // With the first shared index at 0, the second run finds its four crossings at indices 3 to 6
    // and appends nothing.
    EXPECT_EQ(k.count, 7);
    EXPECT_EQ(std::vector<u16>(k.out, k.out + 5), first);
}

TEST_F(GclipTest, CrossingsBlendTextureByRhwAndKeepFirstColours) {
    // Edge from A (outside, left) to B (inside); the cut at x = 0 is half way.
    GhwVertex a = vtx(-50, 10, 0xFFFF0000u, 1.0f, 0.0f, 1.0f, 0.2f);
    GhwVertex b = vtx(50, 30, 0xFF00FF00u, 0.25f, 1.0f, 0.0f, 0.6f);
    Clip k{a, b, vtx(50, 90, 0xFF0000FFu, 0.25f, 1.0f, 1.0f, 0.6f)};
    ASSERT_EQ(k.run(), 4);
    const GhwVertex& cut = k.verts[k.out[1]];  // the crossing of A->B
    // The cut coordinate must equal the limit exactly, with no rounding from the blend, whereas
    // the other fields are compared with a float tolerance.
    EXPECT_EQ(cut.x, 0.0f);
    EXPECT_FLOAT_EQ(cut.y, 20.0f);
    EXPECT_FLOAT_EQ(cut.z, 0.4f);
    EXPECT_FLOAT_EQ(cut.rhw, 0.625f);
    // (0.5 * 0 * 1 + 0.5 * 1 * 0.25) / 0.625, not the linear 0.5
    EXPECT_FLOAT_EQ(cut.tu0, 0.2f);
    // The same weighting for v: (0.5 * 1 * 1 + 0.5 * 0 * 0.25) / 0.625 = 0.8.
    EXPECT_FLOAT_EQ(cut.tv0, 0.8f);
    EXPECT_EQ(cut.diffuse, 0xFFFF0000u);
}

TEST_F(GclipTest, BadIndicesAndFullIndexRangeGiveNothing) {
    Clip k{vtx(-50, 50), vtx(50, 0), vtx(50, 100)};
    // Index 3 has storage behind it, but it equals count, so it names no real vertex. The bound is
    // the count, not the size of the buffer.
    EXPECT_EQ(k.run(0, 1, 3), 0);
    EXPECT_EQ(k.count, 3);
    EXPECT_EQ(gclip_ClipTriangle(nullptr, &k.count, 0, 1, 2, k.out, 0), 0);

    // New corners would need indices past 65535: nothing is appended.
    std::vector<GhwVertex> big(0x10000 + GCLIP_MAX_NEW_VERTICES, vtx(1000, 1000));
    big[0] = vtx(-50, 50);
    big[1] = vtx(50, 0);
    big[2] = vtx(50, 100);
    // The triangle needs two new corners, at 0xFFFF and 0x10000, and the second does not fit a
    // u16. The call must give up as a whole rather than append the first one.
    i32 count = 0xFFFF;
    u16 out[GCLIP_MAX_NEW_VERTICES];
    EXPECT_EQ(gclip_ClipTriangle(big.data(), &count, 0, 1, 2, out, 3), 0);
    EXPECT_EQ(count, 0xFFFF);
    // One vertex fewer, and the corners take 0xFFFE and 0xFFFF, the last usable index. The count
    // itself may then reach 0x10000 because it is an i32.
    count = 0xFFFE;
    EXPECT_EQ(gclip_ClipTriangle(big.data(), &count, 0, 1, 2, out, 3), 4);
    EXPECT_EQ(count, 0x10000);
    EXPECT_EQ(out[1], 0xFFFF);
}

// Sampled points agree with the triangle itself: inside the triangle and the
// rectangle exactly when inside the returned fan.
TEST_F(GclipTest, RandomTrianglesCoverWhatTheyShould) {
    // A fixed seed makes the run repeatable, so the triangle number in a failure message can be
    // found again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> coord(-150.0f, 250.0f);
    std::uniform_real_distribution<f64> inRect(0.0, 100.0);
    // The cross product of a->b seen from o: its sign tells on which side of the line o-a the
    // point b lies, and dividing by the edge length turns it into a distance.
    auto cross = [](Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    // Signed distance-like test with a margin: 1 inside, -1 outside, 0 too close to tell.
    auto side = [&](const std::vector<Pt>& poly, Pt p) {
        f64 area = 0;
        for (size_t i = 0; i < poly.size(); ++i) area += cross({0, 0}, poly[i], poly[(i + 1) % poly.size()]);
        // Taking the sign from the area makes the test work for either winding, as the random
        // triangles come in both.
        f64 sign = area >= 0 ? 1.0 : -1.0;
        int result = 1;
        for (size_t i = 0; i < poly.size(); ++i) {
            Pt a = poly[i], b = poly[(i + 1) % poly.size()];
            f64 len = std::hypot(b.x - a.x, b.y - a.y);
            // A polygon may repeat a corner, and the zero-length edge would otherwise divide by
            // zero.
            if (len < 1e-9) continue;
            f64 d = sign * cross(a, b, p) / len;
            if (d < -0.01) return -1;
            // Being close to one edge does not end the loop, because a later edge may still show
            // that the point is clearly outside. The test relies on the polygon being convex.
            if (d < 0.01) result = 0;
        }
        return result;
    };
    int clipped = 0;
    for (int n = 0; n < 400; ++n) {
        Clip k{vtx(coord(rng), coord(rng)), vtx(coord(rng), coord(rng)), vtx(coord(rng), coord(rng))};
        std::vector<Pt> tri = {{k.verts[0].x, k.verts[0].y}, {k.verts[1].x, k.verts[1].y}, {k.verts[2].x, k.verts[2].y}};
        int r = k.run();
        // One or two corners would not make a fan, so the only valid results are 0 and 3 upwards.
        ASSERT_TRUE(r == 0 || (r >= 3 && r <= GCLIP_MAX_NEW_VERTICES)) << r;
        ASSERT_LE(k.count, 3 + GCLIP_MAX_NEW_VERTICES);
        if (r > 3) ++clipped;
        std::vector<Pt> poly = k.polygon();
        for (auto p : poly) {
            EXPECT_GE(p.x, -1e-3);
            EXPECT_LE(p.x, 100 + 1e-3);
            EXPECT_GE(p.y, -1e-3);
            EXPECT_LE(p.y, 100 + 1e-3);
        }
        for (int s = 0; s < 60; ++s) {
            Pt p = {inRect(rng), inRect(rng)};
            int inTri = side(tri, p);
            if (inTri == 0) continue;
            // This case needs its own branch: side() on an empty polygon has no edge to fail and
            // would report every point as inside. The samples all lie in the rectangle, so a point
            // clearly inside the triangle should have been visible.
            if (r == 0) {
                EXPECT_EQ(inTri, -1) << "visible point dropped, triangle " << n;
                continue;
            }
            int inPoly = side(poly, p);
            if (inPoly != 0) {
                EXPECT_EQ(inPoly, inTri) << "triangle " << n;
            }
        }
    }
    // Guards against a test that passes without testing: enough triangles must really have gained
    // corners.
    EXPECT_GT(clipped, 50);
}

// Slivers, vertices a hair from the corners, huge and non-finite values: the result
// stays within the work area and the caller's room.
TEST_F(GclipTest, DegenerateTrianglesStayWithinTheirRoom) {
    std::mt19937 rng(99);
    // The nextafter values are the closest floats on either side of the limits 0 and 100, where an
    // inside test and a computed crossing are likeliest to disagree.
    const f32 special[] = {0.0f, 100.0f, std::nextafter(0.0f, -1.0f), std::nextafter(100.0f, 200.0f),
                           std::nextafter(0.0f, 1.0f), std::nextafter(100.0f, 0.0f), 1e30f, -1e30f,
                           std::numeric_limits<f32>::infinity(), std::numeric_limits<f32>::quiet_NaN(), 50.0f,
                           -1e-30f};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(special)) - 1);
    std::uniform_real_distribution<f32> rhw(0.0f, 2.0f);
    for (int n = 0; n < 20000; ++n) {
        Clip k{vtx(special[pick(rng)], special[pick(rng)], 0, rhw(rng)),
               vtx(special[pick(rng)], special[pick(rng)], 0, rhw(rng)),
               vtx(special[pick(rng)], special[pick(rng)], 0, rhw(rng))};
        int r = k.run();
        ASSERT_TRUE(r == 0 || (r >= 3 && r <= GCLIP_MAX_NEW_VERTICES)) << r;
        ASSERT_LE(k.count, 3 + GCLIP_MAX_NEW_VERTICES);
        // Positions mean little for NaN and infinite input, so only the indices are checked: each
        // must name a vertex the clipper counts as present.
        for (int i = 0; i < r; ++i) ASSERT_LT(k.out[i], k.count);
    }
}

// --- edge routines ---

TEST(GclipIntersect, ResultCodesAndInclusiveLimit) {
    using Fn = int (*)(const GhwVertex*, const GhwVertex*, GhwVertex*, f32);
    // axis selects the coordinate a routine tests, and min tells whether values below or above the
    // limit are outside. One loop can then drive all six.
    struct { Fn fn; int axis; bool min; } routines[] = {
        {gclip_IntersectXMin, 0, true}, {gclip_IntersectXMax, 0, false}, {gclip_IntersectYMin, 1, true},
        {gclip_IntersectYMax, 1, false}, {gclip_IntersectZMin, 2, true}, {gclip_IntersectZMax, 2, false},
    };
    for (auto r : routines) {
        // Only the tested coordinate changes. The others stay the same for both ends, so the
        // result can depend on this axis alone.
        auto at = [&](f32 q) {
            GhwVertex v = vtx(5, 5, 0xFF123456u, 1.0f, 0.5f, 0.5f, 0.5f);
            (r.axis == 0 ? v.x : r.axis == 1 ? v.y : v.z) = q;
            return v;
        };
        f32 in = r.min ? 2.0f : 0.0f, out = r.min ? 0.0f : 2.0f;
        // Results 0 and -1 must not write the output vertex, and an unlikely vertex compared by
        // bytes shows whether they did.
        GhwVertex sentinel = vtx(-7, -7, 0xDEADBEEFu);
        GhwVertex o = sentinel;
        GhwVertex vin = at(in), vout = at(out), von = at(1.0f);
        EXPECT_EQ(r.fn(&vin, &vin, &o, 1.0f), 0);
        EXPECT_EQ(r.fn(&von, &vin, &o, 1.0f), 0);  // on the limit counts as inside
        EXPECT_EQ(r.fn(&vout, &vout, &o, 1.0f), -1);
        EXPECT_TRUE(sameBytes(o, sentinel));
        // The two crossing codes tell the direction: 1 when the edge comes in from outside, 2 when
        // it goes out. The polygon walk needs this to know which end to keep.
        EXPECT_EQ(r.fn(&vout, &vin, &o, 1.0f), 1);
        EXPECT_EQ(r.fn(&vin, &vout, &o, 1.0f), 2);
        EXPECT_EQ(r.axis == 0 ? o.x : r.axis == 1 ? o.y : o.z, 1.0f);
    }
}

TEST(GclipIntersect, InterpolationRules) {
    // A and B differ in every field; the limit sits half way (t = 0.5).
    GhwVertex a = vtx(0, 0, 0xFFFF0000u, 1.0f, 0.0f, 1.0f, 0.0f);
    GhwVertex b = vtx(4, 8, 0xFF00FF00u, 0.25f, 1.0f, 0.0f, 1.0f);
    // The second texture pair and the specular colour are moved far from A's, so that any blending
    // with B would be visible in the output.
    b.tu1 = 9.0f;
    b.tv1 = 9.0f;
    b.specular = 0x12345678u;
    struct Want { f32 x, y, z, rhw, tu, tv; };
    const Want perspective_x = {2.0f, 4.0f, 0.5f, 0.625f, 0.2f, 0.8f};
    const Want perspective_y = {2.0f, 4.0f, 0.5f, 0.625f, 0.2f, 0.8f};
    // The depth routines blend texture coordinates without rhw, so half way gives 0.5. The x and y
    // routines give (0.5 * 1 * 0.25) / 0.625 = 0.2 for the same edge.
    const Want linear_z = {2.0f, 4.0f, 0.5f, 0.625f, 0.5f, 0.5f};
    struct { const char* name; int (*fn)(const GhwVertex*, const GhwVertex*, GhwVertex*, f32); f32 limit;
             bool aInside; Want want; } cases[] = {
        {"XMin", gclip_IntersectXMin, 2.0f, false, perspective_x},
        {"XMax", gclip_IntersectXMax, 2.0f, true, perspective_x},
        {"YMin", gclip_IntersectYMin, 4.0f, false, perspective_y},
        {"YMax", gclip_IntersectYMax, 4.0f, true, perspective_y},
        {"ZMin", gclip_IntersectZMin, 0.5f, false, linear_z},
        {"ZMax", gclip_IntersectZMax, 0.5f, true, linear_z},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        GhwVertex o;
        // A has the smaller coordinate on each axis, so it is outside a minimum limit (code 1) and
        // inside a maximum limit (code 2).
        EXPECT_EQ(c.fn(&a, &b, &o, c.limit), c.aInside ? 2 : 1);
        EXPECT_FLOAT_EQ(o.x, c.want.x);
        EXPECT_FLOAT_EQ(o.y, c.want.y);
        EXPECT_FLOAT_EQ(o.z, c.want.z);
        EXPECT_FLOAT_EQ(o.rhw, c.want.rhw);
        EXPECT_FLOAT_EQ(o.tu0, c.want.tu);
        EXPECT_FLOAT_EQ(o.tv0, c.want.tv);
        // Colours are A's, never a blend; the second pair is not computed (left as A's).
        EXPECT_EQ(o.diffuse, a.diffuse);
        EXPECT_EQ(o.specular, a.specular);
        EXPECT_EQ(o.tu1, a.tu1);
        EXPECT_EQ(o.tv1, a.tv1);
    }
}

TEST(GclipIntersect, EqualRhwReducesToTheLinearBlendAndZeroRhwStaysFinite) {
    GhwVertex a = vtx(-30, 0, 0, 0.5f, 0.2f, 0.9f);
    GhwVertex b = vtx(10, 40, 0, 0.5f, 0.6f, 0.1f);
    GhwVertex o;
    ASSERT_EQ(gclip_IntersectXMin(&a, &b, &o, 0.0f), 1);  // t = 0.75
    EXPECT_FLOAT_EQ(o.tu0, 0.5f);
    EXPECT_FLOAT_EQ(o.tv0, 0.3f);
    EXPECT_FLOAT_EQ(o.y, 30.0f);
    // With both weights zero the perspective formula would be 0 / 0. The expected values are those
    // of the linear blend: 0.2 + 0.75 * 0.4 = 0.5 and 0.9 - 0.75 * 0.8 = 0.3.
    a.rhw = b.rhw = 0.0f;
    ASSERT_EQ(gclip_IntersectXMin(&a, &b, &o, 0.0f), 1);
    EXPECT_FLOAT_EQ(o.tu0, 0.5f);
    EXPECT_FLOAT_EQ(o.tv0, 0.3f);
    EXPECT_EQ(o.rhw, 0.0f);
    // Opposite weights that cancel at the cut.
    a.rhw = -3.0f;
    // At t = 0.75 the blended rhw is 0.25 * -3 + 0.75 * 1 = 0, although neither end is zero.
    // Checking the two inputs for zero would not catch this, so the divisor itself matters.
    b.rhw = 1.0f;
    ASSERT_EQ(gclip_IntersectXMin(&a, &b, &o, 0.0f), 1);
    EXPECT_TRUE(std::isfinite(o.tu0));
    EXPECT_TRUE(std::isfinite(o.tv0));
}

// --- lines ---

TEST_F(GclipTest, LineClipTable) {
    // q0 and q1 are the end points after the call, which edits them in place. A rejected line can
    // still be changed: (-30,10) is first moved to (0,-20), and only then are both ends above the
    // rectangle. Offsets are truncated when P0 is above, but not when P1 is above or P0 is below.
    struct { Pt p0, p1; int result; Pt q0, q1; } cases[] = {
        {{10, 10}, {90, 90}, 0, {10, 10}, {90, 90}},
        {{0, 0}, {100, 100}, 0, {0, 0}, {100, 100}},           // on the corners: inside
        {{10, -5}, {90, -20}, -1, {10, -5}, {90, -20}},        // both above, untouched
        {{-5, 10}, {-1, 90}, -1, {-5, 10}, {-1, 90}},          // both left
        {{10, 101}, {90, 130}, -1, {10, 101}, {90, 130}},      // both below
        {{-30, 10}, {10, -30}, -1, {0, -20}, {10, -30}},       // passes outside the corner
        {{-10, 10}, {10, 30}, 0, {0, 20}, {10, 30}},           // P0 left
        {{10, 30}, {-10, 10}, 0, {10, 30}, {0, 20}},           // P1 left
        {{-50, 50}, {150, 50}, 0, {0, 50}, {100, 50}},         // both x edges
        {{0, -10}, {10, 20}, 0, {3, 0}, {10, 20}},             // P0 above: offset 3.33 truncated
        {{10, -10}, {0, 20}, 0, {7, 0}, {0, 20}},              // toward zero: -3.33 gives -3
        {{10, 20}, {0, -10}, 0, {10, 20}, {10.0 / 3, 0}},      // P1 above: unrounded
        {{40, 160}, {50, 70}, 0, {40 + 20.0 / 3, 100}, {50, 70}},  // P0 below: unrounded
        {{50, 50}, {150, 80}, 0, {50, 50}, {100, 65}},         // P1 right
    };
    for (auto c : cases) {
        f32 p0[2] = {static_cast<f32>(c.p0.x), static_cast<f32>(c.p0.y)};
        f32 p1[2] = {static_cast<f32>(c.p1.x), static_cast<f32>(c.p1.y)};
        SCOPED_TRACE(testing::Message() << "(" << c.p0.x << "," << c.p0.y << ")-(" << c.p1.x << "," << c.p1.y << ")");
        EXPECT_EQ(gclip_ClipLine(p0, p1), c.result);
        EXPECT_FLOAT_EQ(p0[0], static_cast<f32>(c.q0.x));
        EXPECT_FLOAT_EQ(p0[1], static_cast<f32>(c.q0.y));
        EXPECT_FLOAT_EQ(p1[0], static_cast<f32>(c.q1.x));
        EXPECT_FLOAT_EQ(p1[1], static_cast<f32>(c.q1.y));
    }
}

// --- depth plane ---

TEST(GclipPolygonZ, KeepsTheNearOrFarSide) {
    // The first two vertices have z = 0.2 and the last two 0.8, so a plane at 0.5 cuts V1->V2 and
    // V3->V0 exactly half way.
    GhwVertex quad[4] = {
        vtx(0, 0, 0xFF000000u, 1.0f, 0.0f, 0.0f, 0.2f),
        vtx(10, 0, 0xFF000001u, 1.0f, 1.0f, 0.0f, 0.2f),
        vtx(10, 10, 0xFF000002u, 0.5f, 1.0f, 1.0f, 0.8f),
        vtx(0, 10, 0xFF000003u, 0.5f, 0.0f, 1.0f, 0.8f),
    };
    GhwVertex out[8];
    ASSERT_EQ(gclip_ClipPolygonZMin(4, quad, out, 0.5f), 4);
    // The crossing of V3->V0, the crossing of V1->V2, V2, V3.
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[0].y, 5.0f);
    EXPECT_EQ(out[0].z, 0.5f);
    EXPECT_FLOAT_EQ(out[0].rhw, 0.75f);
    EXPECT_FLOAT_EQ(out[0].tv0, 0.5f);  // linear, not weighted by rhw
    EXPECT_EQ(out[0].diffuse, 0xFF000003u);
    EXPECT_EQ(out[1].x, 10.0f);
    EXPECT_FLOAT_EQ(out[1].y, 5.0f);
    EXPECT_EQ(out[1].diffuse, 0xFF000001u);
    EXPECT_TRUE(sameBytes(out[2], quad[2]));
    EXPECT_TRUE(sameBytes(out[3], quad[3]));

    // Keeping the other side uses the same walk, starting with the edge V3->V0: its crossing, V0,
    // V1, then the crossing of V1->V2.
    ASSERT_EQ(gclip_ClipPolygonZMax(4, quad, out, 0.5f), 4);
    EXPECT_FLOAT_EQ(out[0].y, 5.0f);
    EXPECT_EQ(out[0].diffuse, 0xFF000003u);
    EXPECT_TRUE(sameBytes(out[1], quad[0]));
    EXPECT_TRUE(sameBytes(out[2], quad[1]));
    EXPECT_FLOAT_EQ(out[3].y, 5.0f);
    EXPECT_EQ(out[3].x, 10.0f);

    // Wholly kept (the limit itself is inside), wholly cut, empty.
    EXPECT_EQ(gclip_ClipPolygonZMin(4, quad, out, 0.2f), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameBytes(out[i], quad[i]));
    EXPECT_EQ(gclip_ClipPolygonZMax(4, quad, out, 0.1f), 0);
    EXPECT_EQ(gclip_ClipPolygonZMin(4, quad, out, 0.9f), 0);
    EXPECT_EQ(gclip_ClipPolygonZMin(0, quad, out, 0.5f), 0);

    // A triangle with one vertex beyond the plane grows a corner; with two, it stays one.
    EXPECT_EQ(gclip_ClipPolygonZMin(3, quad + 1, out, 0.5f), 4);
    // Here only V1, at z = 0.2, is kept, together with the crossings of the two edges that meet
    // there.
    EXPECT_EQ(gclip_ClipPolygonZMax(3, quad + 1, out, 0.5f), 3);
}

// --- fan to list ---

TEST(GclipFan, FanToList) {
    const u16 fan[5] = {10, 11, 12, 13, 14};
    // A fan of n corners gives n - 2 triangles of three indices, so five corners need nine slots.
    // The function returns the number of triangles, not of indices.
    u16 out[9];
    EXPECT_EQ(gclip_FanToList(fan, out, 5), 3);
    const u16 want[9] = {10, 11, 12, 10, 12, 13, 10, 13, 14};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(gclip_FanToList(fan, out, 3), 1);
    u16 untouched[3] = {7, 7, 7};
    // Fewer than three corners form no triangle. Negative counts must also return 0, not n - 2.
    for (i32 n : {2, 1, 0, -4}) {
        EXPECT_EQ(gclip_FanToList(fan, untouched, n), 0);
        EXPECT_EQ(untouched[0], 7);
    }
}

// --- quad map ---

TEST(GclipQuad, MapsCornersCentreAndTruncates) {
    const f32 p0[2] = {10, 20}, p1[2] = {110, 30}, p2[2] = {130, 150}, p3[2] = {0, 120};
    // The setter returns its first argument. The quad is stored state that the mapping calls below
    // read.
    EXPECT_EQ(gclip_SetQuad(p0, p1, p2, p3), p0);
    // u runs from p0 towards p1 and v from p0 towards p3, with 65536 as the full length. For u =
    // 16384, a quarter, x = 10 + 0.25 * 100 = 35 and y = 20 + 0.25 * 10 = 22.5.
    struct { f32 u, v, x, y; } cases[] = {
        {0, 0, 10, 20}, {65536, 0, 110, 30}, {65536, 65536, 130, 150}, {0, 65536, 0, 120},
        {32768, 32768, 62.5f, 80},                 // the mean of the corners
        {16384, 0, 35, 22.5f},                     // along p0-p1
    };
    for (auto c : cases) {
        f32 x, y;
        gclip_MapQuadPoint(&x, &y, c.u, c.v);
        EXPECT_FLOAT_EQ(x, c.x) << c.u << "," << c.v;
        EXPECT_FLOAT_EQ(y, c.y) << c.u << "," << c.v;
    }
    i32 ix, iy;
    gclip_MapQuadPointInt(&ix, &iy, 32768, 32768);
    EXPECT_EQ(ix, 62);
    EXPECT_EQ(iy, 80);

    // Toward zero on the negative side too; values no integer holds are clamped.
    const f32 n0[2] = {-10.75f, -3.5f}, n1[2] = {5, -3.5f}, n2[2] = {5, 9}, n3[2] = {-10.75f, 9};
    gclip_SetQuad(n0, n1, n2, n3);
    gclip_MapQuadPointInt(&ix, &iy, 0, 0);
    EXPECT_EQ(ix, -10);
    EXPECT_EQ(iy, -3);
    const f32 h0[2] = {0, 0}, h1[2] = {1e20f, 0}, h2[2] = {1e20f, -1e20f}, h3[2] = {0, -1e20f};
    gclip_SetQuad(h0, h1, h2, h3);
    gclip_MapQuadPointInt(&ix, &iy, 65536, 65536);
    // Converting a float outside the range of i32 is undefined in C++, so 1e20 has to be clamped
    // before the cast; -1e20 likewise gives the minimum.
    EXPECT_EQ(ix, INT32_MAX);
    EXPECT_EQ(iy, INT32_MIN);
}

TEST(GclipQuad, LinesClipAgainstTheParameterRectangle) {
    const f32 p0[2] = {0, 0}, p1[2] = {1, 0}, p2[2] = {1, 1}, p3[2] = {0, 1};
    gclip_SetQuad(p0, p1, p2, p3);
    // The line is given in quad parameters, not pixels, so the tiny quad set above does not limit
    // it. After gclip_SetQuad the range is 0 to 65536 on both axes.
    f32 x0 = -100, y0 = 100, x1 = 70000, y1 = 100;
    EXPECT_EQ(gclip_ClipQuadLine(&x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, 0.0f);
    EXPECT_EQ(x1, 65536.0f);
    EXPECT_FLOAT_EQ(y0, 100.0f);

    gclip_SetQuadClip(100, 200, 300, 400);
    // y0 is 100 short of the limit 200 on a line that rises 300 while x grows by 100, so x moves
    // by 33.3, cut to 33.
    x0 = 100, y0 = 100, x1 = 200, y1 = 400;  // first point above: offset 33.3 truncated
    EXPECT_EQ(gclip_ClipQuadLine(&x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, 133.0f);
    EXPECT_EQ(y0, 200.0f);
    EXPECT_EQ(x1, 200.0f);
    EXPECT_EQ(y1, 400.0f);
    // Both ends have x below 100, so the line is rejected even though its y range lies within 200
    // to 400.
    x0 = 0, y0 = 250, x1 = 50, y1 = 350;
    EXPECT_EQ(gclip_ClipQuadLine(&x0, &y0, &x1, &y1), -1);

    // A new quad resets the parameter rectangle.
    gclip_SetQuad(p0, p1, p2, p3);
    // These points lie outside the narrower rectangle set before, so being accepted unchanged
    // proves that the full range is back.
    x0 = 10, y0 = 10, x1 = 20, y1 = 20;
    EXPECT_EQ(gclip_ClipQuadLine(&x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, 10.0f);
}

}  // namespace
