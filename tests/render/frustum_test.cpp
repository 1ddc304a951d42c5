// The view record, its frustum tests and the camera set-up, without a device.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/fx.h"
#include "render/frustum.h"
#include "render/r3dcam.h"
#include "render/r3dstate.h"
#include "terrain/terrain_hooks.h"

namespace {

constexpr i32 U = 65536;

CameraInput camera(i32 x, i32 y, i32 z, u32 yaw, u32 pitch, u32 roll, i32 w = 640, i32 h = 480, i32 fov = 0x410000) {
    CameraInput c = {};
    c.position[0] = x, c.position[1] = y, c.position[2] = z;
    c.angles[0] = yaw, c.angles[1] = pitch, c.angles[2] = roll;
    c.viewport[2] = w - 1, c.viewport[3] = h - 1;
    c.fov = fov;
    return c;
}

class FrustumTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx_BuildSinTable();
        memset(&v, 0, sizeof v);
        savedFog = env_FogDistance;
        env_FogDistance = 512 * U;
    }
    void TearDown() override { env_FogDistance = savedFog; }
    ViewRecord v;
    i32 savedFog = 0;
};

TEST_F(FrustumTest, FocalLengthPlanesAndTheirCache) {
    const CameraInput c = camera(0, 0, 0, 0, 0, 0);
    frustum_SetupView(&v, &c);
    EXPECT_EQ(v.focal, 502);
    EXPECT_EQ(v.centre[0], 320);
    EXPECT_EQ(v.centre[1], 240);
    EXPECT_EQ(v.centreFix[0], 320 * U);
    EXPECT_EQ(v.planes[0][0], 0x400000);
    EXPECT_EQ(v.planes[0][3], FRUSTUM_NEAR);
    // Left and right mirror each other; the vertical half angle is atan(240 / 502).
    EXPECT_EQ(v.planes[1][0], v.planes[2][0]);
    EXPECT_EQ(v.planes[1][1], -v.planes[2][1]);
    EXPECT_NEAR(v.planes[3][0] / 4194304.0, std::sin(std::atan(240.0 / 502.0)), 1e-6);
    // The same size and field of view again: the planes are not set up anew.
    v.planes[1][0] = 12345;
    v.focal = 77;
    const CameraInput moved = camera(5 * U, 0, 0, 0x10000000, 0, 0);
    frustum_SetupView(&v, &moved);
    EXPECT_EQ(v.planes[1][0], 12345);
    EXPECT_EQ(v.focal, 77);
    const CameraInput wider = camera(0, 0, 0, 0, 0, 0, 1024, 768);
    frustum_SetupView(&v, &wider);
    EXPECT_EQ(v.focal, 804);  // 512 / tan 32.5 + 0.5
}

TEST_F(FrustumTest, DegenerateViewportsAndFieldsOfViewAreClamped) {
    const struct {
        i32 w, h, fov;
    } cases[] = {{640, 480, 0}, {640, 480, -5 * U}, {640, 480, 180 * U}, {0, 480, 0x410000}, {640, -3, 0x410000}};
    for (const auto& c : cases) {
        memset(&v, 0, sizeof v);
        const CameraInput in = camera(0, 0, 0, 0, 0, 0, c.w, c.h, c.fov);
        frustum_SetupView(&v, &in);
        EXPECT_GE(v.fov, 1 * U);
        EXPECT_LE(v.fov, 179 * U);
        EXPECT_GE(v.size[0], 1);
        EXPECT_GE(v.size[1], 1);
        EXPECT_GT(v.focal, 0) << c.w << " " << c.h << " " << c.fov;
        i32 p[3] = {10 * U, 0, 0};
        EXPECT_NE(frustum_ClipSphere(&v, p, U), 1);
    }
}

TEST_F(FrustumTest, FixedAndFloatMatricesAgree) {
    const struct {
        u32 yaw, pitch, roll;
    } cases[] = {{0, 0, 0}, {0x40000000, 0, 0}, {0x20000000, 0x10000000, 0}, {0xC0000000, 0xF0000000, 0x08000000}};
    for (const auto& c : cases) {
        const CameraInput in = camera(10 * U, 20 * U, 5 * U, c.yaw, c.pitch, c.roll);
        frustum_SetupView(&v, &in);
        EXPECT_EQ(v.position[1], 20 * U - 1);
        const i32 world[3] = {30 * U, -7 * U, 12 * U};
        i32 cam[3];
        fxmat_TransformPoint(&v.matrix, world, cam);
        // Graphics axes: X = -world y, Y = world z, Z = world x; the view is left-handed
        // with X right, Y up and Z forward, so it is (-left, up, depth) of camera space.
        const f32 g[3] = {7.0f, 12.0f, 30.0f};
        f32 out[3];
        fmat_TransformPoint(&v.view, g, out);
        EXPECT_NEAR(out[2], cam[0] / 65536.0, 0.01) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(out[0], -cam[1] / 65536.0, 0.01) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(out[1], cam[2] / 65536.0, 0.01) << c.yaw << " " << c.pitch;
    }
    // Yaw a quarter turn looks along +y: a point there is straight ahead.
    const CameraInput in = camera(0, 0, 0, 0x40000000, 0, 0);
    frustum_SetupView(&v, &in);
    const i32 ahead[3] = {0, 50 * U, 0};
    i32 cam[3];
    fxmat_TransformPoint(&v.matrix, ahead, cam);
    EXPECT_NEAR(cam[0], 50 * U, 64);
    EXPECT_NEAR(cam[1], 0, 64);
}

TEST_F(FrustumTest, SphereTests) {
    const CameraInput in = camera(0, 0, 0, 0, 0, 0);
    frustum_SetupView(&v, &in);
    // The camera inside: 62, 1024 pixels, the point left as it was.
    i32 p[3] = {U / 2, 0, 0};
    EXPECT_EQ(frustum_ClipSphere(&v, p, U), FRUSTUM_INSIDE);
    EXPECT_EQ(v.projRadius, 0x4000000);
    EXPECT_EQ(p[0], U / 2);
    // Straight ahead, wholly inside: projected to the centre with radius r x f / depth.
    i32 q[3] = {100 * U, 0, 0};
    EXPECT_EQ(frustum_ClipSphere(&v, q, U), 0);
    EXPECT_EQ(q[0], 320 * U);
    EXPECT_EQ(q[1], 240 * U);
    EXPECT_EQ(q[2], 100 * U);
    // 2^32 / depth is a whole number: the scale keeps three figures.
    EXPECT_NEAR(v.projRadius, 502 * U / 100, 400);
    // A point to the left (camera y positive) lands left of the centre, one above higher.
    i32 l[3] = {100 * U, 10 * U, 5 * U};
    frustum_ClipSphere(&v, l, U);
    EXPECT_LT(l[0], 320 * U);
    EXPECT_LT(l[1], 240 * U);
    const struct {
        i32 x, y, z, r, result;
    } cases[] = {
        {-3 * U, 0, 0, U, 1},                 // behind
        {600 * U, 0, 0, 50 * U, 1},           // near side at 550, beyond the range of 512
        {560 * U, 0, 0, 50 * U, 0},           // near side 510 within the range
        {100 * U, 200 * U, 0, U, 1},          // far to the left
        {100 * U, -200 * U, 0, U, 1},         // far to the right
        {100 * U, 0, 200 * U, U, 1},          // far above
        {100 * U, 0, -200 * U, U, 1},         // far below
        {U / 64, 0, 0, 0, 1},                 // a point on the camera, no radius
    };
    for (const auto& c : cases) {
        i32 pt[3] = {c.x, c.y, c.z};
        const i32 r = frustum_ClipSphere(&v, pt, c.r);
        if (c.result == 1) EXPECT_EQ(r, 1) << c.x << " " << c.y << " " << c.z;
        else EXPECT_NE(r, 1) << c.x;
    }
    // Crossing the left plane and the near plane set their flags.
    const i32 edge = static_cast<i32>(100.0 * std::tan(32.5 * 3.14159265 / 180.0) * U);
    i32 e[3] = {100 * U, edge, 0};
    EXPECT_EQ(frustum_ClipSphere(&v, e, 2 * U) & 4, 4);
    i32 n[3] = {U / 2, 0, 0};
    EXPECT_EQ(frustum_ClipSphere(&v, n, U / 2) & 2, 2);
}

TEST_F(FrustumTest, SegmentClipping) {
    const CameraInput in = camera(0, 0, 0, 0, 0, 0);
    frustum_SetupView(&v, &in);
    i32 a[3] = {FRUSTUM_NEAR + 4, 0, 0}, b[3] = {FRUSTUM_NEAR + 10, U, 0};
    EXPECT_EQ(frustum_ClipSegment(&v, a, b), 0);
    // One end behind the camera: it moves onto the near plane.
    i32 c[3] = {-10 * U, 0, 0}, d[3] = {10 * U, 0, 0};
    EXPECT_EQ(frustum_ClipSegment(&v, c, d), 1);
    EXPECT_NEAR(c[0], FRUSTUM_NEAR, 64);
    EXPECT_EQ(d[0], 10 * U);
    // Across the left plane: the outside end moves onto it.
    i32 e[3] = {10 * U, 50 * U, 0}, f[3] = {10 * U, 0, 0};
    EXPECT_EQ(frustum_ClipSegment(&v, e, f), 1);
    EXPECT_NEAR(e[1], static_cast<i32>(10.0 * std::tan(32.5 * 3.14159265 / 180.0) * U), U / 50);
    // Wholly to the right.
    i32 g[3] = {10 * U, -50 * U, 0}, h[3] = {20 * U, -60 * U, 0};
    EXPECT_EQ(frustum_ClipSegment(&v, g, h), 0);
}

TEST(R3dCamera, ProjectionFogAndFarClip) {
    r3d_Init(1000, 0);
    r3d_SetViewport(0, 0, 640, 480);
    EXPECT_FLOAT_EQ(r3d_Viewport.MaxZ, 0.999969482421875f);
    EXPECT_EQ(r3d_SetFarClip(2048.0f), 1000.0f);
    EXPECT_EQ(r3d_SetFarClip(0.0f), 2048.0f);
    EXPECT_EQ(r3d.farClip, 1.0f);
    r3d_SetFarClip(1000.0f);
    FloatMatrix id;
    fmat_Identity(&id);
    r3d_SetupCamera(&id.m[0][0], 65.0f);
    // The vertical field of view of 65 degrees across 640 x 480 is 51.08 degrees.
    const f64 vfov = 2.0 * std::atan(1.0 / r3d.projection.m[1][1]) * 180.0 / 3.14159265358979;
    EXPECT_NEAR(vfov, 51.08, 0.01);
    EXPECT_NEAR(r3d.projection.m[0][0] / r3d.projection.m[1][1], 0.75, 1e-5);
    r3d_SetFog(0.5f, 0.5f, 1);
    for (const R3dFogRecord& f : r3d.fog) {
        EXPECT_EQ(f.tableMode, 0u);
        EXPECT_EQ(f.start, 1000.0f);
        EXPECT_EQ(f.end, 1001.0f);
    }
    r3d_SetFog(0.5f, 300.0f, 1);
    EXPECT_EQ(r3d.fog[0].rangeFog, 1u);
    EXPECT_EQ(r3d.fog[1].end, 900.0f);
    r3d_SetFog(0.5f, 64.0f, 0);
    EXPECT_NEAR(r3d.fog[0].density, std::log(64.0) / 64.0, 1e-6);
    EXPECT_EQ(r3d.fog[0].end, 300.0f);  // start and end kept
    // The texture cameras keep an inverse without their depth offset.
    const f32 down[3] = {0.0f, -1.0f, 0.2f};
    r3d_SetupOrthoAlong(down, 10.0f);
    EXPECT_FLOAT_EQ(r3d.camera.m[3][2], 0.0f);
    const FloatMatrix* m = r3d_LookAlongMatrix(down);
    f32 out[3];
    const f32 along[3] = {0.0f, -1.0f / std::sqrt(1.04f), 0.2f / std::sqrt(1.04f)};
    fmat_RotateVector(m, along, out);
    EXPECT_NEAR(out[2], 1.0f, 1e-5);
}

}  // namespace
