// D3DX matrix and vector functions: the documented left-handed formulas, row vectors,
// outputs that are also inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx8/d3dx8.h"

namespace {

D3DXVECTOR3 transform(const D3DXMATRIX& m, const D3DXVECTOR3& v, float* wOut = nullptr) {
    float r[4];
    for (int j = 0; j < 4; j++) r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
    if (wOut) *wOut = r[3];
    return {r[0], r[1], r[2]};
}

void expectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

D3DXMATRIX numbered() {
    D3DXMATRIX m;
    for (int i = 0; i < 16; i++) m.m[i / 4][i % 4] = float(i + 1);
    return m;
}

}  // namespace

TEST(D3DXMath, Vec3NormalizeGivesUnitVectorsAndKeepsZero) {
    D3DXVECTOR3 v(3, 4, 0), out;
    EXPECT_EQ(D3DXVec3Normalize(&out, &v), &out);
    expectNear(out, {0.6f, 0.8f, 0.0f});
    D3DXVec3Normalize(&v, &v);  // in place
    expectNear(v, {0.6f, 0.8f, 0.0f});
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&out, &zero);
    expectNear(out, {0, 0, 0});
}

TEST(D3DXMath, MultiplyAndTransposeAllowTheOutputAsAnInput) {
    D3DXMATRIX a = numbered(), b, r, t;
    for (int i = 0; i < 16; i++) b.m[i / 4][i % 4] = (i % 5 == 0) ? 2.0f : 0.0f;  // 2 x identity
    b.m[3][0] = 1.0f;                                                              // and a shift along x
    D3DXMatrixMultiply(&r, &a, &b);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(r.m[i][0], 2 * a.m[i][0] + a.m[i][3]);
        EXPECT_FLOAT_EQ(r.m[i][1], 2 * a.m[i][1]);
    }
    D3DXMATRIX c = a;
    EXPECT_EQ(D3DXMatrixMultiply(&c, &c, &b), &c);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(c.m[i / 4][i % 4], r.m[i / 4][i % 4]);

    D3DXMatrixTranspose(&t, &a);
    EXPECT_FLOAT_EQ(t.m[0][3], 13.0f);
    EXPECT_FLOAT_EQ(t.m[3][0], 4.0f);
    D3DXMatrixTranspose(&a, &a);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(a.m[i / 4][i % 4], t.m[i / 4][i % 4]);
}

TEST(D3DXMath, LookAtPutsTheTargetAheadAndUpUp) {
    // The view of a cube face: from a point towards +x with +y up.
    D3DXVECTOR3 eye(1, 2, 3), at(2, 2, 3), up(0, 1, 0);
    D3DXMATRIX v;
    EXPECT_EQ(D3DXMatrixLookAtLH(&v, &eye, &at, &up), &v);
    expectNear(transform(v, eye), {0, 0, 0});
    expectNear(transform(v, {2, 2, 3}), {0, 0, 1});   // ahead is +z
    expectNear(transform(v, {1, 3, 3}), {0, 1, 0});   // up stays up
    expectNear(transform(v, {1, 2, 2}), {1, 0, 0});   // left-handed: -z of the world is to the right
    // Looking down with the up vector along -z, as for the +y face.
    D3DXVECTOR3 o(0, 0, 0), down(0, 1, 0), upZ(0, 0, -1);
    D3DXMatrixLookAtLH(&v, &o, &down, &upZ);
    expectNear(transform(v, {0, 5, 0}), {0, 0, 5});
    expectNear(transform(v, {0, 0, -1}), {0, 1, 0});
}

TEST(D3DXMath, PerspectiveFovMapsTheDepthRangeOntoZeroToOne) {
    const float pi = 3.14159265358979f;
    D3DXMATRIX p;
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&p, pi / 2, 1.0f, 0.5f, 1000.0f), &p);
    EXPECT_NEAR(p._11, 1.0f, 1e-6f);
    EXPECT_NEAR(p._22, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p._33, 1000.0f / 999.5f);
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    EXPECT_FLOAT_EQ(p._43, -0.5f * 1000.0f / 999.5f);
    EXPECT_FLOAT_EQ(p._44, 0.0f);
    float w = 0;
    D3DXVECTOR3 nearPt = transform(p, {0, 0, 0.5f}, &w);
    EXPECT_NEAR(nearPt.z / w, 0.0f, 1e-6f);
    D3DXVECTOR3 farPt = transform(p, {0, 0, 1000.0f}, &w);
    EXPECT_NEAR(farPt.z / w, 1.0f, 1e-6f);
    // A wider picture: x shrinks by the aspect.
    D3DXMatrixPerspectiveFovLH(&p, pi / 3, 2.0f, 1.0f, 10.0f);
    EXPECT_NEAR(p._22, 1.0f / std::tan(pi / 6), 1e-5f);
    EXPECT_NEAR(p._11, p._22 / 2.0f, 1e-6f);
}
