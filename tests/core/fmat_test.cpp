// Float matrices, quaternions and the conversions between the fixed world and the
// float graphics layer.
#include "core/fmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/conv.h"
#include "core/fx.h"
#include "core/quat.h"

namespace {

constexpr f32 kPi = std::numbers::pi_v<f32>;

// A tolerance of 0 asks for equal values, though 0 and -0 still match, and a NaN entry fails at
// any tolerance. EXPECT rather than ASSERT lets one run report each wrong entry with its indices.
void expectMatrixNear(const FloatMatrix& a, const FloatMatrix& b, f32 tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "[" << i << "][" << j << "]";
}

void expectIdentityNear(const FloatMatrix& a, f32 tolerance) {
    FloatMatrix id;
    fmat_Identity(&id);
    expectMatrixNear(a, id, tolerance);
}

// Arguments run row by row. The matrices act on row vectors, so x, y, z form the bottom row as the
// translation, and the last column is fixed at 0, 0, 0, 1.
FloatMatrix affine(f32 a, f32 b, f32 c, f32 d, f32 e, f32 f, f32 g, f32 h, f32 i, f32 x, f32 y, f32 z) {
    FloatMatrix m = {{{a, b, c, 0}, {d, e, f, 0}, {g, h, i, 0}, {x, y, z, 1}}};
    return m;
}

// Fields are x, y, z in 16.16, then yaw, pitch and roll with a whole turn as 2^32, so 0x40000000
// is a quarter turn. Several tests pick entries 1 and 2 by index for their general, non-zero
// angles, so new rows belong at the end. Entry 4 is the one with cos(pitch) = 0.
const Placement kPlacements[] = {
    {0, 0, 0, 0, 0, 0},
    {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u},
    {-0x123456, 0x654321, -0x10000, 0xE0000000u, 0x30000000u, 0xA0000000u},
    {0x7000000, 0, 0x100, 0x40000000u, 0, 0},
    {0, 0, 0, 0, 0x40000000u, 0},
    {0, 0, 0, 0, 0, 0x40000000u},
};

class FmatTest : public ::testing::Test {
protected:
    // Matrices built from a placement take their sines from this table, so it has to be filled
    // before a test body runs.
    void SetUp() override { fx_BuildSinTable(); }
};

TEST_F(FmatTest, FixMatrixToFloatAndBack) {
    FixMatrix m;
    fxmat_Translation(&m, 65536, 131072, 196608);
    FloatMatrix f;
    conv_FixMatrixToFloat(&f, &m);
    expectMatrixNear(f, affine(1, 0, 0, 0, 1, 0, 0, 0, 1, -2, 3, 1), 0.0f);
    FixMatrix back;
    // The filler exposes a word the conversion fails to write: all 16 are compared below,
    // including 12 to 15, which have no counterpart in the float rotation or translation.
    for (i32& w : back.m) w = 0x55;
    conv_FloatMatrixToFix(&back, &f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back.m[i], m.m[i]) << i;

    // Any fixed matrix whose words fit the float mantissa comes back exactly.
    for (const Placement& p : kPlacements) {
        FixMatrix a, b;
        fxmat_FromPlacement(&a, &p);
        // Words 12 to 15 do not travel through the float matrix, so they are set to the 0 that the
        // way back is expected to produce.
        a.m[12] = a.m[13] = a.m[14] = a.m[15] = 0;
        conv_FixMatrixToFloat(&f, &a);
        conv_FloatMatrixToFix(&b, &f);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b.m[i], a.m[i]) << i;
    }
}

TEST_F(FmatTest, FixMatrixToFloatWordMap) {
    FixMatrix m;
    // Word i holds i + 1 at the 2^22 scale of the rotation part, so each expected value names its
    // source word: 6 comes from word 5. Words 3, 7 and 11 are translations in 16.16, hence the
    // factor 2^22 / 2^16 = 64. A minus sign marks entries where the negated fixed y enters once;
    // in [0][0] it enters twice and cancels.
    for (int i = 0; i < 12; ++i) m.m[i] = (i + 1) << 22;
    FloatMatrix f;
    conv_FixMatrixToFloat(&f, &m);
    const f32 expect[4][4] = {{6, -10, -2, 0}, {-7, 11, 3, 0}, {-5, 9, 1, 0}, {-8 * 64, 12 * 64, 4 * 64, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(f.m[i][j], expect[i][j]) << i << j;
}

TEST_F(FmatTest, PointAxisMapping) {
    // Fixed (x, y, z) becomes graphics (-y, z, x). In the last case (-1.5, 2.5, 0.5) gives (-2.5,
    // 0.5, -1.5). The values are exact in a float, so both directions can be compared without a
    // tolerance.
    struct { i32 w[3]; f32 g[3]; } cases[] = {
        {{65536, 0, 0}, {0, 0, 1}},
        {{0, 65536, 0}, {-1, 0, 0}},
        {{0, 0, 65536}, {0, 1, 0}},
        {{-0x18000, 0x28000, 0x8000}, {-2.5f, 0.5f, -1.5f}},
    };
    for (auto& c : cases) {
        f32 g[3];
        conv_FixPointToFloat(g, c.w);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g[i], c.g[i]);
        i32 w[3];
        conv_FloatPointToFix(w, g);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w[i], c.w[i]);
    }
    // Float to fixed truncates toward zero; out of range gives 0x80000000.
    const f32 g[3] = {-1.0f / 131072.0f, 3.0f / 131072.0f, 1e6f};
    i32 w[3];
    conv_FloatPointToFix(w, g);
    EXPECT_EQ(w[0], INT32_MIN);  // gz = 1e6 units is past 32768
    EXPECT_EQ(w[1], 0);          // -gx = 0.5 / 65536
    EXPECT_EQ(w[2], 1);          // gy = 1.5 / 65536
    // Two different inputs end as INT32_MIN here: w[1] is the marker for the NaN, while w[2] is
    // the true value of -32768, the lowest that 16.16 holds. 32767 still fits and gives
    // 0x7FFF0000.
    const f32 nan[3] = {std::nanf(""), -32768.0f, 32767.0f};
    conv_FloatPointToFix(w, nan);
    EXPECT_EQ(w[0], 0x7FFF0000);
    EXPECT_EQ(w[1], INT32_MIN);
    EXPECT_EQ(w[2], INT32_MIN);
}

TEST_F(FmatTest, PlacementConversions) {
    // The angles stay integers in the float placement. 0xFFFFFFFF shows this, since a float with
    // its 24-bit mantissa would round it to 2^32.
    const Placement p = {-0x18000, 0x28000, 0x8000, 1, 2, 0xFFFFFFFFu};
    FloatPlacement f;
    conv_PlacementToFloat(&f, &p);
    EXPECT_EQ(f.x, -2.5f);
    EXPECT_EQ(f.y, 0.5f);
    EXPECT_EQ(f.z, -1.5f);
    EXPECT_EQ(f.yaw, 1u);
    EXPECT_EQ(f.pitch, 2u);
    EXPECT_EQ(f.roll, 0xFFFFFFFFu);
    Placement q;
    conv_FloatToPlacement(&q, &f);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
    EXPECT_EQ(q.z, p.z);
    EXPECT_EQ(q.roll, p.roll);

    // Going through a matrix loses a little: one 16.16 step in position, and up to 8192 / 2^32 of
    // a turn, about 0.0007 degrees, in the angles.
    for (const Placement& pl : kPlacements) {
        FloatMatrix m;
        fmat_FromPlacement(&m, &pl);
        Placement r;
        conv_FloatMatrixToPlacement(&r, &m);
        EXPECT_NEAR(r.x, pl.x, 1);
        EXPECT_NEAR(r.y, pl.y, 1);
        EXPECT_NEAR(r.z, pl.z, 1);
        if (pl.pitch == 0x40000000u) continue;  // cos(pitch) = 0: yaw and roll are not unique
        // The unsigned difference wraps before the cast to signed, so angles on either side of
        // zero count as close: 0xFFFFFFFF against 0 gives -1, not almost a full turn.
        EXPECT_LE(std::abs(static_cast<i32>(r.yaw - pl.yaw)), 8192);
        EXPECT_LE(std::abs(static_cast<i32>(r.pitch - pl.pitch)), 8192);
        EXPECT_LE(std::abs(static_cast<i32>(r.roll - pl.roll)), 8192);
    }
}

// The fixed matrix converted to float serves as the reference for the matrix built directly in
// float, so a change to the axis mapping has to be made on both paths.
TEST_F(FmatTest, FromPlacementMatchesFixedMatrix) {
    for (const Placement& p : kPlacements) {
        FixMatrix fix;
        fxmat_FromPlacement(&fix, &p);
        FloatMatrix expect, got;
        conv_FixMatrixToFloat(&expect, &fix);
        fmat_FromPlacement(&got, &p);
        expectMatrixNear(got, expect, 2e-5f);

        // The scale is 16.16: 0x18000 is 1.5, and the tolerance grows by the same factor, from
        // 2e-5 to 3e-5.
        fxmat_FromPlacementScaled(&fix, &p, 0x18000);
        conv_FixMatrixToFloat(&expect, &fix);
        fmat_FromPlacementScaled(&got, &p, 0x18000);
        expectMatrixNear(got, expect, 3e-5f);
    }
}

// Transforming in fixed point and then converting must land where converting first and
// transforming in float does.
TEST_F(FmatTest, TransformsAgreeAcrossTheConversion) {
    const i32 points[][3] = {{0x10000, 0, 0}, {0x12345, -0x23456, 0x34567}, {-0x400000, 0x100000, 0x20000}};
    for (const Placement& p : kPlacements) {
        FixMatrix fix;
        fxmat_FromPlacement(&fix, &p);
        FloatMatrix fl;
        conv_FixMatrixToFloat(&fl, &fix);
        for (auto& w : points) {
            i32 fw[3];
            fxmat_TransformPoint(&fix, w, fw);
            f32 g[3], fg[3], expect[3];
            conv_FixPointToFloat(g, w);
            fmat_TransformPoint(&fl, g, fg);
            conv_FixPointToFloat(expect, fw);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(fg[i], expect[i], 1e-3f);

            // The 16.16 point in graphics order through the float matrix.
            const i32 gw[3] = {-w[1], w[2], w[0]};
            i32 out[3];
            // The axes are permuted by hand because this call takes integers already in graphics
            // order. The result is undone the same way: out[2] is fixed x, -out[0] is y and out[1]
            // is z.
            fmat_TransformFixPoint(&fl, gw, out);
            EXPECT_NEAR(out[2], fw[0], 4);
            EXPECT_NEAR(-out[0], fw[1], 4);
            EXPECT_NEAR(out[1], fw[2], 4);
        }
    }
    // Truncation toward zero, and the translation in 16.16.
    FloatMatrix t;
    // A translation of 1.0 adds 65536 to the integer coordinate: 5 + 65536 = 65541, and 5 - 65536
    // = -65531.
    fmat_Translation(&t, 1.0f, -1.0f, 0.0f);
    const i32 p[3] = {5, 5, -5};
    i32 out[3];
    fmat_TransformFixPoint(&t, p, out);
    EXPECT_EQ(out[0], 65541);
    EXPECT_EQ(out[1], -65531);
    EXPECT_EQ(out[2], -5);
    FloatMatrix half;
    fmat_Identity(&half);
    half.m[0][0] = half.m[1][1] = 0.5f;
    // Halving 3 and -3 gives 1.5 and -1.5. Truncation makes them 1 and -1, where rounding down
    // would make the second -2.
    const i32 odd[3] = {3, -3, 0};
    fmat_TransformFixPoint(&half, odd, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
}

TEST_F(FmatTest, ElementaryRotations) {
    // Two basis vectors per axis pin the sign of both sine terms, so a transposed rotation fails.
    struct { int axis; f32 in[3]; f32 out[3]; } cases[] = {
        {0, {0, 1, 0}, {0, 0, 1}},
        {0, {0, 0, 1}, {0, -1, 0}},
        {1, {0, 0, 1}, {1, 0, 0}},
        {1, {1, 0, 0}, {0, 0, -1}},
        {2, {1, 0, 0}, {0, 1, 0}},
        {2, {0, 1, 0}, {-1, 0, 0}},
    };
    for (auto& c : cases) {
        FloatMatrix m;
        if (c.axis == 0) fmat_RotationX(&m, kPi / 2);
        if (c.axis == 1) fmat_RotationY(&m, kPi / 2);
        if (c.axis == 2) fmat_RotationZ(&m, kPi / 2);
        f32 out[3];
        fmat_RotateVector(&m, c.in, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << c.axis;
    }
    // The fixed-angle rotations: axis 0 about graphics z, 1 about x, 2 about y.
    FloatMatrix a, b;
    const i32 c = 3632376, s = 2097152;  // 30 degrees at 2^22
    fmat_AxisRotationFix(&a, 0, c, s);
    fmat_RotationZ(&b, kPi / 6);
    expectMatrixNear(a, b, 1e-6f);
    fmat_AxisRotationFix(&a, 1, c, s);
    fmat_RotationX(&b, kPi / 6);
    expectMatrixNear(a, b, 1e-6f);
    fmat_AxisRotationFix(&a, 2, c, s);
    fmat_RotationY(&b, kPi / 6);
    expectMatrixNear(a, b, 1e-6f);
    // An axis outside 0 to 2 yields the exact identity, whatever sine and cosine are passed.
    fmat_AxisRotationFix(&a, 3, c, s);
    expectIdentityNear(a, 0.0f);
}

TEST_F(FmatTest, StaticResults) {
    FloatMatrix a, b;
    fmat_FromPlacement(&a, &kPlacements[1]);
    fmat_FromPlacement(&b, &kPlacements[2]);
    const FloatMatrix* first = fmat_Multiply(&a, &b);
    // The copy has to be taken before the next fmat_Multiply, which reuses the storage that first
    // points to. Without it the two products below would be compared with themselves.
    FloatMatrix ab = *first;
    const FloatMatrix* second = fmat_Multiply(&b, &a);
    EXPECT_EQ(first, second);
    FloatMatrix ba = *second;
    EXPECT_NE(ab.m[3][0], ba.m[3][0]);
    EXPECT_EQ(first->m[3][0], ba.m[3][0]);  // the first result was overwritten

    // Each operation has its own result, and a result may be handed back in.
    const FloatMatrix* inv = fmat_Inverse(&a);
    EXPECT_NE(inv, first);
    EXPECT_NE(fmat_MultiplyFull(&a, &b), first);
    expectIdentityNear(*fmat_Multiply(inv, &a), 1e-5f);
    const FloatMatrix* r = fmat_Multiply(&a, &b);
    // Here r is both an input and the place the product is returned in, so the multiplication must
    // not write entries it still has to read. inv survives the calls between because the inverse
    // keeps its own storage.
    r = fmat_Multiply(r, inv);  // (a.b).a^-1 through the same result matrix
    FloatMatrix expect;
    fmat_MultiplyInto(&a, &b, &expect);
    fmat_MultiplyInto(&expect, inv, &expect);
    expectMatrixNear(*r, expect, 1e-5f);
}

TEST_F(FmatTest, ProductsOfAffineAndFullMatrices) {
    // Small integers keep the products exact, so the tolerance is 0. The bottom row shows the
    // order a then b: (1, -1, 2) turned by b is (1, 1, 4), plus (5, 6, 7) gives (6, 7, 11).
    FloatMatrix a = affine(1, 2, 3, 4, 5, 6, 7, 8, 10, 1, -1, 2);
    FloatMatrix b = affine(0, 1, 0, -1, 0, 0, 0, 0, 2, 5, 6, 7);
    FloatMatrix e = affine(-2, 1, 6, -5, 4, 12, -8, 7, 20, 6, 7, 11);
    expectMatrixNear(*fmat_Multiply(&a, &b), e, 0.0f);
    expectMatrixNear(*fmat_MultiplyFull(&a, &b), e, 0.0f);
    // A projective column takes part in the full product only.
    FloatMatrix p = b;
    // With this column the full product has [0][3] = 3 * 1 + 0 and [3][3] = 2 * 1 + 1 * 0 = 2. The
    // affine product ignores it and keeps 1 in the corner.
    p.m[2][3] = 1.0f;
    p.m[3][3] = 0.0f;
    const FloatMatrix* full = fmat_MultiplyFull(&a, &p);
    EXPECT_EQ(full->m[0][3], 3.0f);
    EXPECT_EQ(full->m[3][3], 2.0f);
    EXPECT_EQ(fmat_Multiply(&a, &p)->m[3][3], 1.0f);
    // Into one of its inputs.
    FloatMatrix c = a;
    fmat_MultiplyInto(&c, &b, &c);
    expectMatrixNear(c, e, 0.0f);
}

TEST_F(FmatTest, Inverses) {
    // The upper part is neither orthogonal nor of unit scale (its determinant is 21), so
    // transposing it would not invert it.
    FloatMatrix a = affine(2, 0, 1, 0, 3, 0, 1, 0, 4, 5, -6, 7);
    const FloatMatrix* inv = fmat_Inverse(&a);
    FloatMatrix i = *inv;
    expectIdentityNear(*fmat_Multiply(&a, &i), 1e-6f);
    expectIdentityNear(*fmat_Multiply(&i, &a), 1e-6f);

    FloatMatrix r;
    fmat_FromPlacement(&r, &kPlacements[2]);
    // The rigid inverse relies on unit, perpendicular rows. Its tolerance is wider because a
    // position of about 101 units multiplies any small error in the rotation.
    FloatMatrix rigid = *fmat_InverseRigid(&r);
    expectMatrixNear(rigid, *fmat_Inverse(&r), 5e-4f);  // interpolated sines are not quite unit
    expectIdentityNear(*fmat_Multiply(&r, &rigid), 1e-4f);
}

TEST_F(FmatTest, Reflections) {
    const f32 p[3] = {1, 2, 3};
    // The normal has unit length: 0.36 + 0.64 = 1. The point one normal above the plane, (1, 2.6,
    // 3.8), must come out as far below it, at (1, 1.4, 2.2).
    const f32 n[3] = {0, 0.6f, 0.8f};
    FloatMatrix m = *fmat_Reflection(p, n);
    f32 out[3];
    fmat_TransformPoint(&m, p, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], p[i], 1e-5f);
    const f32 above[3] = {p[0] + n[0], p[1] + n[1], p[2] + n[2]};
    fmat_TransformPoint(&m, above, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], p[i] - n[i], 1e-5f);
    // The same plane given as n.x + d = 0.
    f32 d = -(p[0] * n[0] + p[1] * n[1] + p[2] * n[2]);
    expectMatrixNear(*fmat_ReflectionPlane(n[0], n[1], n[2], d), m, 1e-5f);
    // Twice is the identity.
    FloatMatrix twice;
    fmat_MultiplyInto(&m, &m, &twice);
    expectIdentityNear(twice, 1e-5f);
}

TEST_F(FmatTest, OrthonormalizeRows) {
    FloatMatrix m;
    fmat_FromPlacement(&m, &kPlacements[1]);
    m.m[0][0] += 0.05f;
    m.m[1][2] -= 0.03f;
    m.m[2][1] += 0.02f;
    fmat_Orthonormalize(&m);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // The dot product of rows a and b is 1 for a row with itself, which checks its length,
            // and 0 for different rows, which checks that they are perpendicular.
            f32 d = m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-6f) << a << b;
        }
    // Rows of zero length cannot be normalised: they must stay 0 rather than become NaN, and the
    // translation row is left alone.
    FloatMatrix z = affine(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3);
    fmat_Orthonormalize(&z);
    EXPECT_EQ(z.m[0][0], 0.0f);
    EXPECT_EQ(z.m[3][2], 3.0f);
}

TEST_F(FmatTest, RotationAboutThePlacement) {
    const Placement p = {0x20000, -0x10000, 0x30000, 0x40000000u, 0, 0};
    FloatMatrix m;
    // The placement's position is the fixed point of this matrix; points around it turn by the
    // placement's angles.
    fmat_RotateAboutPlacement(&m, &p);
    f32 g[3], out[3];
    const i32 pos[3] = {p.x, p.y, p.z};
    conv_FixPointToFloat(g, pos);
    fmat_TransformPoint(&m, g, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], g[i], 1e-5f);
    // One unit forward of the position ends up one unit to the side (yaw a quarter turn).
    const i32 fwd[3] = {p.x + 0x10000, p.y, p.z};
    const i32 side[3] = {p.x, p.y + 0x10000, p.z};
    f32 gf[3], gs[3];
    conv_FixPointToFloat(gf, fwd);
    conv_FixPointToFloat(gs, side);
    fmat_TransformPoint(&m, gf, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], gs[i], 1e-5f);

    const i32 q[3] = {0x50000, 0x60000, -0x70000};
    // This matrix carries the position of p onto q. The check covers that one point, not how its
    // surroundings turn.
    fmat_MovePlacement(&m, &p, q);
    f32 gq[3];
    conv_FixPointToFloat(gq, q);
    fmat_TransformPoint(&m, g, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], gq[i], 1e-5f);
}

TEST_F(FmatTest, PointAndVectorTransforms) {
    FloatMatrix m = affine(0, 1, 0, -1, 0, 0, 0, 0, 2, 5, 6, 7);
    // The extra column entry shows which calls use it. TransformPoint gives z = 3 * 2 + 7 = 13
    // with no divide, and TransformPoint4 also returns w = 1 * 0.5 + 1 = 1.5, so out needs four
    // floats.
    m.m[0][3] = 0.5f;
    const f32 p[3] = {1, 2, 3};
    f32 out[4];
    fmat_TransformPoint(&m, p, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 7.0f);
    EXPECT_EQ(out[2], 13.0f);
    fmat_RotateVector(&m, p, out);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 6.0f);
    fmat_TransformPoint4(&m, p, out);
    EXPECT_EQ(out[2], 13.0f);
    EXPECT_EQ(out[3], 1.5f);
    f32 same[3] = {1, 2, 3};
    // Input and output may be the same array, so all three coordinates must be read before the
    // first is stored.
    fmat_TransformPoint(&m, same, same);
    EXPECT_EQ(same[2], 13.0f);
}

TEST_F(FmatTest, Matrix3Operations) {
    FloatMatrix3 a = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    FloatMatrix3 b = {{0, 1, 0, -1, 0, 0, 0, 0, 2}};
    FloatMatrix3 ab;
    fmat3_Multiply(&a, &b, &ab);
    const f32 e[9] = {-2, 1, 6, -5, 4, 12, -8, 7, 20};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ab.m[i], e[i]);
    fmat3_Multiply(&a, &b, &a);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.m[i], e[i]);

    FloatMatrix3 t;
    fmat3_Transpose(&ab, &t);
    EXPECT_EQ(t.m[1], -5.0f);
    EXPECT_EQ(t.m[3], 1.0f);
    // A vector of ones adds up the columns: -2 - 5 - 8 = -15. Using the matrix the other way round
    // would add the rows and give 5 first.
    const f32 v[3] = {1, 1, 1};
    f32 out[3];
    fmat3_TransformVector(v, &ab, out);
    EXPECT_EQ(out[0], -15.0f);
    EXPECT_EQ(out[1], 12.0f);
    EXPECT_EQ(out[2], 38.0f);

    FloatMatrix m4;
    // Both conversions between the sizes transpose, so going there and back restores the original
    // order.
    fmat3_ToMatrix4Transposed(&ab, &m4);
    EXPECT_EQ(m4.m[0][1], -5.0f);
    EXPECT_EQ(m4.m[3][3], 1.0f);
    EXPECT_EQ(m4.m[3][0], 0.0f);
    EXPECT_EQ(m4.m[0][3], 0.0f);
    FloatMatrix3 back;
    fmat_ToMatrix3Transposed(&m4, &back);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back.m[i], ab.m[i]);

    FloatMatrix3 id;
    fmat3_Identity(&id);
    fmat3_Multiply(&ab, &id, &t);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.m[i], ab.m[i]);
}

TEST_F(FmatTest, Matrix3Rotations) {
    f32 x = 1, y = 0;
    // The third argument is the sine and the fourth the cosine. The new y needs the old x: 1 * 1 +
    // 0 * 0 = 1, while an x already overwritten with 0 would give 0.
    fmat3_RotatePair(&x, &y, 1.0f, 0.0f);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 1.0f);

    // Row i is where axis i goes. About y the sense is opposite to fmat_RotationY: here x goes to
    // +z, there to -z. The x and z rotations agree with their 4x4 forms.
    struct { int axis; f32 row[3][3]; } cases[] = {
        {0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {1, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
        {2, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
    };
    for (auto& c : cases) {
        FloatMatrix3 m;
        fmat3_Identity(&m);
        if (c.axis == 0) fmat3_RotateXDeg(&m, 90.0f);
        if (c.axis == 1) fmat3_RotateYDeg(&m, 90.0f);
        if (c.axis == 2) fmat3_RotateZDeg(&m, 90.0f);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], c.row[i / 3][i % 3], 1e-6f) << c.axis << " " << i;
    }

    struct { f32 a1, a2, a3; } angles[] = {{20, 30, 40}, {-120, 10, 170}, {0, -45, 0}, {90, 0, -90}};
    for (auto& c : angles) {
        FloatMatrix3 m;
        fmat3_FromAnglesDeg(&m, c.a1, c.a2, c.a3);
        f32 a1, a2, a3;
        fmat3_ToAnglesDeg(&m, &a1, &a2, &a3);
        EXPECT_NEAR(a1, c.a1, 1e-3f);
        EXPECT_NEAR(a2, c.a2, 1e-3f);
        EXPECT_NEAR(a3, c.a3, 1e-3f);
        f32 only = 0;
        // A null output is skipped, and the angle that is asked for comes out the same as in the
        // full call.
        fmat3_ToAnglesDeg(&m, &only, nullptr, nullptr);
        EXPECT_EQ(only, a1);
        fmat3_ToAnglesDeg(&m, nullptr, nullptr, &only);
        EXPECT_EQ(only, a3);

        // The reverse order is the inverse rotation: the product is the identity.
        FloatMatrix3 r, p;
        // The same angles are passed, not negated ones; the reversing call has to turn the signs
        // itself.
        fmat3_FromAnglesDegReverse(&r, c.a1, c.a2, c.a3);
        fmat3_Multiply(&m, &r, &p);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(p.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST_F(FmatTest, QuaternionValues) {
    // A default quaternion is all zeros, which is not a rotation; the identity needs w = 1.
    Quat z;
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.w, 0.0f);
    Quat a(1, 2, 3, 4), b(0.5f, -1, 2, 8);
    Quat d = a - b;
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, 3.0f);
    EXPECT_EQ(d.z, 1.0f);
    EXPECT_EQ(d.w, -4.0f);
    a -= b;
    EXPECT_EQ(a.y, 3.0f);
    EXPECT_EQ(a.w, -4.0f);
}

TEST_F(FmatTest, QuaternionMatrices) {
    FloatMatrix3 m;
    Quat id(0, 0, 0, 1);
    quat_ToMatrix3(&id, &m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i % 4 == 0 ? 1.0f : 0.0f);

    // A quarter turn about z takes x to y in the row-vector convention.
    const f32 h = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle, so equal z and w of sqrt(1/2) mean
    // 45 degrees doubled, a quarter turn.
    Quat qz(0, 0, h, h);
    quat_ToMatrix3(&qz, &m);
    const f32 v[3] = {1, 0, 0};
    f32 out[3];
    fmat3_TransformVector(v, &m, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);

    // Every branch of the matrix-to-quaternion search: trace > 0, and x, y or z largest.
    const Quat cases[] = {
        Quat(0.1f, 0.2f, 0.3f, 0.927362f), Quat(1, 0, 0, 0),           Quat(0, 1, 0, 0),
        Quat(0, 0, 1, 0),                  Quat(0.9f, 0.3f, 0.1f, -0.3f), Quat(-0.2f, 0.9f, 0.3f, 0.2449f),
        Quat(0.1f, -0.3f, -0.9f, 0.2933f), Quat(h, h, 0, 0),
    };
    // The loop takes a copy because q is scaled to unit length, which the conversion to a matrix
    // needs. The trace is then 4w^2 - 1, so the cases with |w| below 0.5 go to the search for the
    // largest component.
    for (Quat q : cases) {
        f32 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = Quat(q.x / n, q.y / n, q.z / n, q.w / n);
        quat_ToMatrix3(&q, &m);
        Quat r;
        quat_FromMatrix3(&m, &r);
        // q and -q give the same matrix, so either may come back; the sign of the dot product
        // lines them up before comparing.
        f32 sign = (r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(r.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(r.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(r.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(r.w * sign, q.w, 1e-5f);
    }
}

TEST_F(FmatTest, QuaternionSlerp) {
    const f32 h = std::sqrt(0.5f);
    const Quat a(0, 0, 0, 1), b(0, 0, h, h);
    Quat out;
    quat_Slerp(&a, &b, 0.0f, &out);
    EXPECT_EQ(out.z, a.z);
    EXPECT_EQ(out.w, a.w);
    quat_Slerp(&a, &b, 1.0f, &out);
    EXPECT_EQ(out.z, b.z);
    EXPECT_EQ(out.w, b.w);
    // Halfway: an eighth of a turn about z, on the unit sphere.
    quat_Slerp(&a, &b, 0.5f, &out);
    // The half angles run from 0 to 45 degrees, so the midpoint is at 22.5 degrees, or pi / 8.
    EXPECT_NEAR(out.z, std::sin(kPi / 8), 1e-6f);
    EXPECT_NEAR(out.w, std::cos(kPi / 8), 1e-6f);

    // The shorter arc: a negative dot product interpolates toward -b.
    const Quat nb(0, 0, -h, -h);
    // At t = 1 the result is -nb, not nb: the same rotation with all signs flipped, so code that
    // compares components cannot expect the end point back.
    quat_Slerp(&a, &nb, 1.0f, &out);
    EXPECT_EQ(out.z, h);
    EXPECT_EQ(out.w, h);
    quat_Slerp(&a, &nb, 0.5f, &out);
    EXPECT_NEAR(out.z, std::sin(kPi / 8), 1e-6f);

    // Nearly equal: plain linear blend, not renormalised.
    const Quat c(0, 0.1f, 0, 0.995f);
    quat_Slerp(&a, &c, 0.5f, &out);
    EXPECT_FLOAT_EQ(out.y, 0.05f);
    EXPECT_FLOAT_EQ(out.w, 0.9975f);
}

}  // namespace
