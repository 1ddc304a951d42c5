// Fixed-point placements and matrices.
#include "core/fxmat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fx.h"

namespace {

// Rotation entries hold 1.0 as FX_TRIG_ONE, while points, placements and scale arguments hold it
// as 0x10000, so expected rotation words are written in terms of ONE and translation words are
// not.
constexpr i32 ONE = FX_TRIG_ONE;

// Presets all sixteen words with one value, so a test can tell a word that the called function
// wrote from one that it left alone.
FixMatrix filled(i32 v) {
    FixMatrix m;
    for (i32& w : m.m) w = v;
    return m;
}

// Compares only the nine rotation words: indices 3, 7 and 11 hold the translation and are skipped,
// and the loop stops before the four spare words. The tolerance is in raw units of 1/ONE, so 0
// demands equality.
void expectRotationNear(const FixMatrix& a, const FixMatrix& b, i32 tolerance) {
    for (int i = 0; i < 12; ++i) {
        if (i % 4 == 3) continue;
        EXPECT_LE(std::abs(a.m[i] - b.m[i]), tolerance) << "word " << i << ": " << a.m[i] << " vs " << b.m[i];
    }
}

// Dot product of columns ja and jb over the three rows. Two entries near 2^22 multiply to about
// 2^44, so the operands are widened before the multiplication. A unit column times itself gives
// about ONE * ONE.
i64 dot(const FixMatrix& m, int ja, int jb) {
    return static_cast<i64>(m.m[ja]) * m.m[jb] + static_cast<i64>(m.m[4 + ja]) * m.m[4 + jb] +
           static_cast<i64>(m.m[8 + ja]) * m.m[8 + jb];
}

// A full turn is 2^32, so the unsigned subtraction wraps and the signed reading gives the short
// way round: 0x00000010 against 0xFFFFFFF0 is 32, not almost a whole turn.
i32 angleDiff(u32 a, u32 b) { return static_cast<i32>(a - b); }

class FxmatTest : public ::testing::Test {
protected:
    // Runs before each test, so the sine table exists by the time angles are turned into matrices.
    void SetUp() override { fx_BuildSinTable(); }
};

// All sixteen words are compared after a preset of 0x55, so these constructors must also clear the
// last row. Word 15 becomes 0 there, not ONE.
TEST_F(FxmatTest, Constructors) {
    FixMatrix m = filled(0x55);
    fxmat_Identity(&m);
    const i32 identity[16] = {ONE, 0, 0, 0, 0, ONE, 0, 0, 0, 0, ONE, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], identity[i]) << i;

    m = filled(0x55);
    fxmat_Translation(&m, 1, -2, 3);
    const i32 translation[16] = {ONE, 0, 0, 1, 0, ONE, 0, -2, 0, 0, ONE, 3, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], translation[i]) << i;

    const i32 v[3] = {1, -2, 3};
    FixMatrix n = filled(0x55);
    fxmat_TranslationFromVector(&n, v);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(n.m[i], translation[i]) << i;

    m = filled(0x55);
    // The arguments are 2.0, 0.5 and -1.0 with 0x10000 as one, and they land on the diagonal in
    // units of ONE.
    fxmat_Scale(&m, 0x20000, 0x8000, -0x10000);
    const i32 scale[16] = {2 * ONE, 0, 0, 0, 0, ONE / 2, 0, 0, 0, 0, -ONE, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], scale[i]) << i;
}

TEST_F(FxmatTest, AxisRotationLayouts) {
    // These are no real cosine and sine. The function only places the two numbers, so small
    // distinct values show which word received which one and with what sign.
    const i32 c = 3, s = 5;
    struct { i32 axis; i32 w[12]; } cases[] = {
        {0, {ONE, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0}},
        {1, {c, 0, -s, 0, 0, ONE, 0, 0, s, 0, c, 0}},
        {2, {c, -s, 0, 0, s, c, 0, 0, 0, 0, ONE, 0}},
        {7, {c, -s, 0, 0, s, c, 0, 0, 0, 0, ONE, 0}},
    };
    // Axis 7 expects the same words as axis 2, so a number outside 0 to 2 is taken as a turn about
    // z. In the axis 1 layout the minus sign sits in the first row, which makes a positive angle
    // carry x towards +z.
    for (auto& k : cases) {
        FixMatrix m = filled(0x55);
        fxmat_AxisRotation(&m, k.axis, c, s);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], k.w[i]) << "axis " << k.axis << " word " << i;
        for (int i = 12; i < 16; ++i) EXPECT_EQ(m.m[i], 0);
    }
}

// Unlike the simple constructors, fxmat_FromPlacement writes only the first twelve words, so the
// preset must survive in the last four.
TEST_F(FxmatTest, FromPlacementZeroAnglesKeepsSpareWords) {
    FixMatrix m = filled(0x55);
    Placement p = {0x10000, -0x20000, 0x30000, 0, 0, 0};
    fxmat_FromPlacement(&m, &p);
    const i32 expect[12] = {ONE, 0, 0, 0x10000, 0, ONE, 0, -0x20000, 0, 0, ONE, 0x30000};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], expect[i]) << i;
    for (int i = 12; i < 16; ++i) EXPECT_EQ(m.m[i], 0x55);
}

TEST_F(FxmatTest, QuarterTurnsMapTheAxes) {
    struct { u32 yaw, pitch, roll; i32 in[3]; i32 out[3]; } cases[] = {
        {0x40000000u, 0, 0, {65536, 0, 0}, {0, 65536, 0}},
        {0, 0x40000000u, 0, {65536, 0, 0}, {0, 0, 65536}},
        {0, 0, 0x40000000u, {0, 65536, 0}, {0, 0, 65536}},
        {0x80000000u, 0, 0, {65536, 0, 0}, {-65536, 0, 0}},
        {0x40000000u, 0x40000000u, 0, {0, 0, 65536}, {0, -65536, 0}},
    };
    // 0x40000000 is a quarter turn. In the last case pitch acts first and takes +z to -x, then yaw
    // takes -x to -y, hence {0, -65536, 0}. The opposite order would leave the point on -x.
    for (auto& c : cases) {
        Placement p = {0, 0, 0, c.yaw, c.pitch, c.roll};
        FixMatrix m;
        fxmat_FromPlacement(&m, &p);
        i32 out[3];
        fxmat_TransformPoint(&m, c.in, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 2) << std::hex << c.yaw << " " << c.pitch << " " << c.roll;
    }
}

TEST_F(FxmatTest, FromPlacementIsYawPitchRollProduct) {
    const Placement places[] = {
        {0, 0, 0, 0x10000000u, 0x08000000u, 0x04000000u},
        {5, 6, 7, 0xE0000000u, 0x30000000u, 0xA0000000u},
        {0, 0, 0, 0x12345678u, 0xF0000000u, 0x0ABCDEF0u},
    };
    for (const Placement& p : places) {
        FixMatrix m, rz, ry, rx, t;
        fxmat_FromPlacement(&m, &p);
        i32 s, c;
        fx_SinCos(p.yaw, &s, &c);
        fxmat_AxisRotation(&rz, 2, c, s);
        fx_SinCos(p.pitch, &s, &c);
        fxmat_AxisRotation(&ry, 1, c, s);
        fx_SinCos(p.roll, &s, &c);
        fxmat_AxisRotation(&rx, 0, c, s);
        // Builds yaw * pitch * roll, so a point is rolled first and yawed last. The second call
        // writes its result over its own left input, which fxmat_Multiply has to allow.
        fxmat_Multiply(&rz, &ry, &t);
        fxmat_Multiply(&t, &rx, &t);
        // The two ways round their intermediate products differently, so the rotation may differ
        // by a few units. The position is copied and must match exactly.
        expectRotationNear(m, t, 3);
        EXPECT_EQ(m.m[3], p.x);
        EXPECT_EQ(m.m[7], p.y);
        EXPECT_EQ(m.m[11], p.z);
    }
}

TEST_F(FxmatTest, ScaledBuilders) {
    const Placement p = {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u};
    FixMatrix m, s, s3;
    fxmat_FromPlacement(&m, &p);
    fxmat_FromPlacementScaled(&s, &p, 0x20000);
    fxmat_FromPlacementScaled3(&s3, &p, 0x20000, 0x20000, 0x20000);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.m[i], s3.m[i]) << i;
    // Scaling touches the rotation words only: the position in words 3, 7 and 11 stays that of the
    // unscaled matrix.
    for (int i = 0; i < 12; ++i) {
        if (i % 4 == 3)
            EXPECT_EQ(s.m[i], m.m[i]);
        else
            EXPECT_NEAR(s.m[i], 2 * m.m[i], 4) << i;
    }
    // Per-axis scales land on the columns: R.diag(sx, sy, sz).
    fxmat_FromPlacementScaled3(&s3, &p, 0x10000, 0x8000, 0x30000);
    // Column 1 is halved and column 2 tripled in each row, which means that a point is scaled
    // along its own axes before it is rotated. Scaling rows instead would stretch the rotated
    // result.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(s3.m[r * 4 + 0], m.m[r * 4 + 0], 2);
        EXPECT_NEAR(s3.m[r * 4 + 1], m.m[r * 4 + 1] / 2, 2);
        EXPECT_NEAR(s3.m[r * 4 + 2], m.m[r * 4 + 2] * 3, 4);
    }
    // Without angles the diagonal is the scale.
    const Placement flat = {0, 0, 0, 0, 0, 0};
    fxmat_FromPlacementScaled3(&s3, &flat, 0x10000, 0x8000, 0x30000);
    EXPECT_EQ(s3.m[0], ONE);
    EXPECT_EQ(s3.m[5], ONE / 2);
    EXPECT_EQ(s3.m[10], 3 * ONE);
}

TEST_F(FxmatTest, TranslateFirstRotatesThePosition) {
    const Placement p = {0x50000, -0x30000, 0x20000, 0x30000000u, 0x0C000000u, 0xF8000000u};
    FixMatrix m, f;
    // Here the position is added before the rotation, R(p + t) = Rp + Rt, so the translation words
    // must hold the rotated position while the rotation words equal those of fxmat_FromPlacement
    // exactly.
    fxmat_FromPlacementTranslateFirst(&m, &p);
    fxmat_FromPlacement(&f, &p);
    expectRotationNear(m, f, 0);
    const i32 pos[3] = {p.x, p.y, p.z};
    i32 t[3];
    fxmat_RotateVector(&f, pos, t);
    EXPECT_NEAR(m.m[3], t[0], 3);
    EXPECT_NEAR(m.m[7], t[1], 3);
    EXPECT_NEAR(m.m[11], t[2], 3);
}

TEST_F(FxmatTest, ToPlacementRoundTrip) {
    const Placement cases[] = {
        {0x123456, -0x654321, 0x10000, 0x10000000u, 0x08000000u, 0x04000000u},
        {0, 0, 0, 0xF0000000u, 0xF8000000u, 0xFC000000u},
        {1, 2, 3, 0x90000000u, 0x30000000u, 0x70000000u},
        {0, 0, 0, 0x00000000u, 0x00000000u, 0xC0000000u},
        {0, 0, 0, 0x40000000u, 0x00000000u, 0x00000000u},
        {0, 0, 0, 0, 0, 0},
    };
    // The pitches stay within a quarter turn either way. Beyond that, a second set of yaw, pitch
    // and roll gives the same matrix, and the original angles could not be told from it.
    for (const Placement& p : cases) {
        FixMatrix m;
        fxmat_FromPlacement(&m, &p);
        Placement q;
        fxmat_ToPlacement(&q, &m);
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
        EXPECT_EQ(q.z, p.z);
        // A unit of the 2^22 entries is about 1024 units of angle.
        EXPECT_LE(std::abs(angleDiff(q.yaw, p.yaw)), 4096) << std::hex << p.yaw;
        EXPECT_LE(std::abs(angleDiff(q.pitch, p.pitch)), 4096) << std::hex << p.pitch;
        EXPECT_LE(std::abs(angleDiff(q.roll, p.roll)), 4096) << std::hex << p.roll;
    }
}

TEST_F(FxmatTest, MultiplyMayWriteOverAnInput) {
    const Placement pa = {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u};
    const Placement pb = {-0x40000, 0x50000, 0x60000, 0xE0000000u, 0x02000000u, 0x30000000u};
    FixMatrix a, b, c;
    fxmat_FromPlacement(&a, &pa);
    fxmat_FromPlacement(&b, &pb);
    fxmat_Multiply(&a, &b, &c);
    // The copies are overwritten one by one: a2 as left operand, b2 as right operand, a3 as both.
    // Writing result words before all inputs are read would spoil later words of the product.
    FixMatrix a2 = a, b2 = b, a3 = a;
    fxmat_Multiply(&a2, &b, &a2);
    fxmat_Multiply(&a, &b2, &b2);
    fxmat_Multiply(&a3, &a3, &a3);
    FixMatrix sq;
    fxmat_Multiply(&a, &a, &sq);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(a2.m[i], c.m[i]) << i;
        EXPECT_EQ(b2.m[i], c.m[i]) << i;
        EXPECT_EQ(a3.m[i], sq.m[i]) << i;
    }
    // The product transforms as one transform after the other.
    const i32 p[3] = {0x12345, -0x23456, 0x34567};
    i32 q[3], r[3], s[3];
    // c is a * b, so b has to act first and a second. The chained path rounds twice and the
    // combined one rounds differently, hence the margin of 4.
    fxmat_TransformPoint(&b, p, q);
    fxmat_TransformPoint(&a, q, r);
    fxmat_TransformPoint(&c, p, s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], s[i], 4);
}

TEST_F(FxmatTest, PointOperations) {
    const Placement pl = {0x10000, 0x20000, 0x30000, 0x40000000u, 0, 0};
    FixMatrix m;
    fxmat_FromPlacement(&m, &pl);
    i32 p[3] = {0x10000, 0, 0};
    i32 a[3], b[3], v[3], w[3];
    fxmat_TransformPoint(&m, p, a);
    fxmat_TransformPoint2(&m, p, b);
    fxmat_RotateVector(&m, p, v);
    fxmat_RotateVector2(&m, p, w);
    // The position is added after the rotated value has been rounded, so transforming and rotating
    // differ by exactly the translation word. The quarter yaw turns (1, 0, 0) into (0, 1, 0), and
    // adding (1, 2, 3) gives (1, 3, 3).
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(v[i], w[i]);
        EXPECT_EQ(a[i], v[i] + m.m[i * 4 + 3]);
    }
    EXPECT_NEAR(a[0], 0x10000, 1);
    EXPECT_NEAR(a[1], 0x30000, 1);
    EXPECT_EQ(a[2], 0x30000);
    // In place.
    fxmat_TransformPoint(&m, p, p);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], a[i]);
    // Additions wrap instead of overflowing.
    fxmat_Translation(&m, INT32_MAX, 0, 0);
    const i32 step[3] = {2, 0, 0};
    fxmat_TransformPoint(&m, step, a);
    EXPECT_EQ(a[0], INT32_MIN + 1);
}

TEST_F(FxmatTest, InverseUndoesTransform) {
    const Placement cases[] = {
        {0x123456, -0x654321, 0x10000, 0x10000000u, 0x08000000u, 0x04000000u},
        {-0x7000000, 0x7000000, 0x100, 0xC1234567u, 0xE0000000u, 0x87654321u},
    };
    const i32 points[][3] = {{0, 0, 0}, {0x10000, 0x20000, -0x30000}, {0x1000000, -0x800000, 0x400000}};
    for (const Placement& pl : cases) {
        FixMatrix m, inv = filled(0x55);
        fxmat_FromPlacement(&m, &pl);
        fxmat_Invert(&m, &inv);
        for (int i = 12; i < 16; ++i) EXPECT_EQ(inv.m[i], 0x55);
        // The allowed error grows with the point: 8 units at the origin, about 679 for the point
        // whose largest coordinate is 0x1000000.
        for (auto& p : points) {
            // Interpolated sines sit up to 4.7e-6 inside the unit circle, three times over.
            double tolerance = 8 + 4e-5 * std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
            i32 q[3], r[3], r2[3];
            fxmat_TransformPoint(&m, p, q);
            // An inverse keeps the negated position unrotated, so it belongs with the inverse
            // transforms, which add it first and rotate afterwards. fxmat_TransformPoint works in
            // the other order and would not undo the move.
            fxmat_InverseTransformPoint(&inv, q, r);
            fxmat_InverseTransformPoint2(&inv, q, r2);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(r[i], p[i], tolerance) << i;
                EXPECT_EQ(r[i], r2[i]);
            }
        }
    }
    // In place.
    FixMatrix m;
    fxmat_FromPlacement(&m, &cases[0]);
    FixMatrix inv;
    fxmat_Invert(&m, &inv);
    FixMatrix self = m;
    fxmat_Invert(&self, &self);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(self.m[i], inv.m[i]);
}

TEST_F(FxmatTest, InvertScaledUndoesScaledTransform) {
    const Placement pl = {0x123456, -0x54321, 0x10000, 0x10000000u, 0x08000000u, 0x04000000u};
    const i32 scales[] = {0x8000, 0xC000, 0x10000, 0x18000, 0x30000};
    const i32 p[3] = {0x40000, -0x20000, 0x30000};
    for (i32 scale : scales) {
        FixMatrix m, inv = filled(0x55);
        fxmat_FromPlacementScaled(&m, &pl, scale);
        fxmat_InvertScaled(&m, &inv, scale);
        // Word 15 becomes ONE here while word 12 keeps its preset. fxmat_Invert leaves both alone,
        // which is why the comparison of the two inverses further down stops at twelve words.
        EXPECT_EQ(inv.m[15], ONE);
        EXPECT_EQ(inv.m[12], 0x55);
        EXPECT_EQ(inv.m[3], -pl.x);
        i32 q[3], r[3];
        fxmat_TransformPoint(&m, p, q);
        fxmat_InverseTransformPoint(&inv, q, r);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], p[i], 32) << "scale " << scale << " axis " << i;
    }
    // A scale of 1.0 gives the plain inverse.
    FixMatrix m, a, b;
    fxmat_FromPlacement(&m, &pl);
    fxmat_Invert(&m, &a);
    fxmat_InvertScaled(&m, &b, 0x10000);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a.m[i], b.m[i]) << i;
    // Far too small a scale saturates its factor instead of faulting.
    fxmat_InvertScaled(&m, &b, 0);
    // Nothing is asserted about b after these two calls: the test only needs them to return.
    fxmat_InvertScaled(&m, &b, 1);
}

TEST_F(FxmatTest, RotateByAnglesComposes) {
    // From the identity it builds exactly the placement's rotation and keeps t.
    const Placement pl = {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u};
    FixMatrix m, f;
    fxmat_Translation(&m, pl.x, pl.y, pl.z);
    fxmat_RotateByAngles(&m, pl.yaw, pl.pitch, pl.roll);
    fxmat_FromPlacement(&f, &pl);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], f.m[i]) << i;
    // Yaw steps add up.
    Placement a = {0, 0, 0, 0x10000000u, 0, 0};
    fxmat_FromPlacement(&m, &a);
    // 0x10000000 and 0x20000000 add up to the yaw of 0x30000000 that is read back below.
    fxmat_RotateByAngles(&m, 0x20000000u, 0, 0);
    Placement q;
    fxmat_ToPlacement(&q, &m);
    EXPECT_LE(std::abs(angleDiff(q.yaw, 0x30000000u)), 2048);
    // Zero angles change nothing.
    FixMatrix before = m;
    // The match must be exact, so a call without any turn adds no rounding drift however often it
    // is made.
    fxmat_RotateByAngles(&m, 0, 0, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], before.m[i]);
}

TEST_F(FxmatTest, OrthonormalizeIsStable) {
    const Placement pl = {0, 0, 0, 0x10000000u, 0x08000000u, 0x04000000u};
    FixMatrix m;
    fxmat_FromPlacement(&m, &pl);
    FixMatrix n = m;
    // Ten passes over a matrix that is already orthonormal may move its entries by 4 units at
    // most, so the repair can be repeated without wearing the rotation out itself.
    for (int k = 0; k < 10; ++k) fxmat_Orthonormalize(&n);
    expectRotationNear(m, n, 4);
}

TEST_F(FxmatTest, OrthonormalizeRepairsDrift) {
    // Many small turns wear the rotation out; the repair restores unit, orthogonal columns.
    FixMatrix m;
    fxmat_Identity(&m);
    for (int k = 0; k < 2000; ++k) fxmat_RotateByAngles(&m, 0x00123456u, 0x00034567u, 0xFFF45678u);
    // Each knock is nearly one percent of ONE or less, yet thousands of times the 4e-6 allowed
    // below, so the checks cannot pass unless the columns are really rebuilt.
    m.m[0] += 40000;  // and a knock
    m.m[9] -= 30000;
    fxmat_Orthonormalize(&m);
    const i64 one2 = static_cast<i64>(ONE) * ONE;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(static_cast<double>(dot(m, j, j)) / one2, 1.0, 4e-6) << j;
    EXPECT_NEAR(static_cast<double>(dot(m, 0, 1)) / one2, 0.0, 4e-6);
    EXPECT_NEAR(static_cast<double>(dot(m, 0, 2)) / one2, 0.0, 4e-6);
    EXPECT_NEAR(static_cast<double>(dot(m, 1, 2)) / one2, 0.0, 4e-6);
    // A column of length 0 stays as it is.
    FixMatrix z;
    // A zero column has no length to divide by, so it must come back as zeros.
    for (i32& w : z.m) w = 0;
    fxmat_Orthonormalize(&z);
    for (i32 w : z.m) EXPECT_EQ(w, 0);
}

TEST_F(FxmatTest, AxesAndTranslation) {
    const Placement pl = {0x10000, 0x20000, 0x30000, 0x40000000u, 0, 0};
    FixMatrix m;
    fxmat_FromPlacement(&m, &pl);
    i32 x[3], y[3], z[3];
    fxmat_GetXAxis(&m, x);
    fxmat_GetYAxis(&m, y);
    fxmat_GetZAxis(&m, z);
    // The axes are the columns of the rotation, converted back so that 1.0 reads 0x10000. A
    // quarter yaw sends x to +y and y to -x.
    EXPECT_NEAR(x[0], 0, 1);
    EXPECT_EQ(x[1], 0x10000);
    EXPECT_NEAR(y[0], -0x10000, 1);
    EXPECT_EQ(z[2], 0x10000);

    const i32 v[3] = {0x8000, -0x10000, -1};
    fxmat_SetXAxis(&m, v);
    fxmat_SetYAxis(&m, v);
    fxmat_SetZAxis(&m, v);
    // Setting an axis multiplies by 64: 0x8000 becomes 0x200000 and -1 becomes -64. No bits are
    // lost, so reading the axis back gives the input exactly.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(m.m[j], 0x200000);
        EXPECT_EQ(m.m[4 + j], -0x400000);
        EXPECT_EQ(m.m[8 + j], -64);
    }
    fxmat_GetZAxis(&m, z);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(z[i], v[i]);

    i32 t[3];
    fxmat_GetTranslation(&m, t);
    EXPECT_EQ(t[0], 0x10000);
    EXPECT_EQ(t[1], 0x20000);
    EXPECT_EQ(t[2], 0x30000);
    // The vector is added in raw position units and is not turned by the axes just set: 0x10000 +
    // 0x8000 is 0x18000, and 0x30000 - 1 is 0x2FFFF.
    fxmat_AddTranslation(&m, v);
    fxmat_GetTranslation(&m, t);
    EXPECT_EQ(t[0], 0x18000);
    EXPECT_EQ(t[1], 0x10000);
    EXPECT_EQ(t[2], 0x2FFFF);
    fxmat_SetTranslation(&m, v);
    fxmat_GetTranslation(&m, t);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i], v[i]);
}

}  // namespace
