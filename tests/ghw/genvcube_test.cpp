// GEnvCube: texel directions, the normalisation and light cubes read back from the card,
// faces rendered in turn, and the device reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ghw/genvcube.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gtarget.h"
#include "ghw_fixture.h"
#include "platform/d3dx8/d3dx8.h"

namespace {

constexpr u32 W = 64, H = 48;

class GEnvCubeTest : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        useRealD3D();
        ASSERT_EQ(initWindowed(W, H), GHW_OK);
    }
    void TearDown() override {
        while (GEnvCube_List) delete GEnvCube_List;
        GTarget_DestroyAll();
        GhwTest::TearDown();
    }
    std::vector<u32> face(GEnvCube& c, u32 f) {
        std::vector<u32> out;
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(c.m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, &s), D3D_OK);
        if (!s) return out;
        EXPECT_EQ(pl_D3D8ReadPixels(s, &out), D3D_OK);
        s->Release();
        return out;
    }
};

TEST_F(GEnvCubeTest, TexelDirectionsAndTheirColours) {
    struct Row {
        u32 face, row, column;
        f32 x, y, z;
        u32 normal;
    };
    const f32 k = 1.0f / std::sqrt(3.0f);
    const Row rows[] = {
        {0, 0, 0, k, k, k, 0xFFC9C9C9},  // normalise(1, 1, 1): bytes 201
        {4, 128, 128, 0, 0, 1, 0xFF8080FF},
        {0, 128, 128, 1, 0, 0, 0xFFFF8080},
        {1, 128, 128, -1, 0, 0, 0xFF008080},
        {2, 128, 128, 0, 1, 0, 0xFF80FF80},
        {3, 128, 128, 0, -1, 0, 0xFF800080},
        {5, 128, 128, 0, 0, -1, 0xFF808000},
        {0, 128, 0, 1, 0, 1, 0},     // left edge of +X looks towards +Z
        {1, 128, 0, -1, 0, -1, 0},   // of -X towards -Z
        {2, 0, 128, 0, 1, -1, 0},    // top edge of +Y towards -Z
        {3, 0, 128, 0, -1, 1, 0},    // of -Y towards +Z
        {4, 128, 0, -1, 0, 1, 0},    // left edge of +Z towards -X
        {5, 0, 128, 0, 1, -1, 0},    // top edge of -Z upwards
    };
    for (const Row& r : rows) {
        f32 v[3];
        GEnvCube::TexelDirection(r.face, 256, r.row, r.column, v);
        f32 len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        EXPECT_NEAR(v[0], r.x / len, 1e-6) << r.face << " " << r.row << " " << r.column;
        EXPECT_NEAR(v[1], r.y / len, 1e-6) << r.face << " " << r.row << " " << r.column;
        EXPECT_NEAR(v[2], r.z / len, 1e-6) << r.face << " " << r.row << " " << r.column;
        if (r.normal) {
            EXPECT_EQ(GEnvCube::NormalTexel(v), r.normal) << r.face;
        }
    }

    // Light texels: a light travelling down lights the +Y centre fully and not the -Y one.
    const f32 up[3] = {0, 1, 0}, down[3] = {0, -1, 0}, side[3] = {0.6f, 0.8f, 0};
    EnvLight sun{0, -1, 0, 0xFF804020, 1.0f, 1};
    EXPECT_EQ(GEnvCube::LightTexel(up, &sun, 1), 0xFF804020u);
    EXPECT_EQ(GEnvCube::LightTexel(down, &sun, 1), 0xFF000000u);
    EXPECT_EQ(GEnvCube::LightTexel(up, nullptr, 0), 0xFF000000u);
    // d = 0.8, squared 0.64, twice as bright: 0x80 * 1.28 = 163.84.
    EnvLight sq{0, -1, 0, 0xFF808080, 2.0f, 2};
    EXPECT_EQ(GEnvCube::LightTexel(side, &sq, 1), 0xFFA3A3A3u);
    // Sums are held to 255, and to 0 for lights of negative intensity.
    EnvLight two[2] = {{0, -1, 0, 0xFFC0C0C0, 1.0f, 1}, {0, -1, 0, 0xFF8000FF, 1.0f, 1}};
    EXPECT_EQ(GEnvCube::LightTexel(up, two, 2), 0xFFFFC0FFu);
    EnvLight dark{0, -1, 0, 0xFFFFFFFF, -3.0f, 1};
    EXPECT_EQ(GEnvCube::LightTexel(up, &dark, 1), 0xFF000000u);
}

TEST_F(GEnvCubeTest, NormalisationAndLightCubesReachTheCard) {
    GEnvCube cube(32, 7, 32);
    EXPECT_EQ(cube.m_header.kind, GHW_KIND_ENVCUBE);
    EXPECT_EQ(cube.m_nFaceSize, 32u);
    EXPECT_EQ(cube.m_nSize, 32u);
    EXPECT_EQ(cube.m_nColourBits, 32u);
    EXPECT_EQ(GEnvCube_List, &cube);
    ASSERT_EQ(cube.CreateDeviceObjects(), GHW_OK);
    ASSERT_NE(cube.m_pCube, nullptr);
    ASSERT_NE(cube.m_pDepth, nullptr);
    D3DSURFACE_DESC d{};
    cube.m_pDepth->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D16);  // an X8R8G8B8 back buffer takes D16 first
    EXPECT_EQ(d.Width, 32u);

    cube.FillNormalizationMap();
    for (u32 f = 0; f < 6; f++) {
        std::vector<u32> px = face(cube, f);
        ASSERT_EQ(px.size(), 32u * 32u);
        for (u32 j = 0; j < 32; j++)
            for (u32 i = 0; i < 32; i++) {
                f32 v[3];
                GEnvCube::TexelDirection(f, 32, j, i, v);
                ASSERT_EQ(px[j * 32 + i], GEnvCube::NormalTexel(v)) << f << " " << j << " " << i;
            }
    }
    // Looked up by direction, each face answers for its own side of the cube.
    const f32 dirs[18] = {1, 0.1f, 0.1f, -1, 0.1f, 0.1f, 0.1f, 1, 0.1f, 0.1f, -1, 0.1f, 0.1f, 0.1f, 1, 0.1f, 0.1f, -1};
    std::vector<u32> s;
    ASSERT_EQ(pl_D3D8SampleTexture(cube.m_pCube, 0, dirs, 6, &s), D3D_OK);
    ASSERT_EQ(s.size(), 6u);
    for (u32 f = 0; f < 6; f++) {
        int axis = f / 2;
        u32 byte = (s[f] >> (16 - 8 * axis)) & 0xFF;
        if (f % 2 == 0) EXPECT_GT(byte, 0xF0u) << f;
        else EXPECT_LT(byte, 0x10u) << f;
    }

    EnvLight sun{0, -1, 0, 0xFF804020, 1.0f, 1};
    cube.FillLightMap(&sun, 1, 0);
    EXPECT_EQ(face(cube, 2)[16 * 32 + 16], 0xFF804020u);
    EXPECT_EQ(face(cube, 3)[16 * 32 + 16], 0xFF000000u);
    cube.FillLightMap(nullptr, 0, 0);
    for (u32 p : face(cube, 2)) ASSERT_EQ(p, 0xFF000000u);

    EXPECT_EQ(cube.SetTexture(0), D3D_OK);
    dev()->SetTexture(0, nullptr);
    GEnvCube first(16);
    EXPECT_EQ(first.m_nFaceSize, 256u);
    EXPECT_EQ(first.m_nSize, 0u);
    EXPECT_EQ(first.m_nColourBits, 16u);
    EXPECT_EQ(first.m_pCube, nullptr);
    first.FillNormalizationMap();  // nothing to fill
}

// What the face callback saw.
struct FaceCall {
    u32 face;
    D3DMATRIX view, deviceView, projection, world;
    D3DVIEWPORT8 viewport;
    int stencilBits;
    int beginResult;
};
std::vector<FaceCall> g_faces;
const u32 kFaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

// As the game's face renderer does it: clear, then a scene of its own.
void faceCallback(const f32* view, u32 face) {
    FaceCall c{};
    c.face = face;
    memcpy(&c.view, view, sizeof c.view);
    IDirect3DDevice8* dev = Ghw_GetDevice();
    dev->GetTransform(D3DTS_VIEW, &c.deviceView);
    dev->GetTransform(D3DTS_PROJECTION, &c.projection);
    dev->GetTransform(D3DTS_WORLD, &c.world);
    dev->GetViewport(&c.viewport);
    c.stencilBits = Ghw_Device.m_stencilBits;
    Ghw.SetClearColor(kFaceColours[face % 6]);
    Ghw.SetClearDepth(1.0f);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    c.beginResult = Ghw.BeginScene();
    if (c.beginResult == GHW_OK) Ghw.EndScene();
    g_faces.push_back(c);
}

TEST_F(GEnvCubeTest, SixFacesRenderInTurn) {
    GEnvCube cube(16, 0, 32);
    ASSERT_EQ(cube.CreateDeviceObjects(), GHW_OK);
    D3DMATRIX marker{};
    marker._11 = 2;
    marker._22 = 3;
    marker._33 = 4;
    marker._44 = 1;
    dev()->SetTransform(D3DTS_WORLD, &marker);
    dev()->SetTransform(D3DTS_VIEW, &marker);
    dev()->SetTransform(D3DTS_PROJECTION, &marker);
    IDirect3DSurface8* back = nullptr;
    dev()->GetRenderTarget(&back);
    back->Release();
    const int stencilBits = Ghw_Device.m_stencilBits;

    g_faces.clear();
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);  // the caller's scene
    for (int i = 0; i < 7; i++) cube.RenderFace(1, 2, 3, faceCallback);
    EXPECT_EQ(Ghw_Layer.inScene, 1);  // open again afterwards
    Ghw.EndScene();

    ASSERT_EQ(g_faces.size(), 7u);
    const f32 dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (u32 i = 0; i < 7; i++) {
        const FaceCall& c = g_faces[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.face, i % 6);
        EXPECT_EQ(c.beginResult, GHW_OK);  // a scene of its own
        EXPECT_EQ(c.stencilBits, 0);
        EXPECT_EQ(memcmp(&c.view, &c.deviceView, sizeof c.view), 0);
        EXPECT_EQ(c.viewport.Width, 16u);
        EXPECT_EQ(c.viewport.Height, 16u);
        EXPECT_EQ(c.viewport.X, 0u);
        EXPECT_EQ(c.world._11, 1.0f);
        EXPECT_EQ(c.world._22, 1.0f);
        EXPECT_EQ(c.world._41, 0.0f);
        // The eye goes to the origin and the face's direction ahead of it to +z.
        const f32 eye[3] = {1, 2, 3};
        const f32* d = dirs[c.face];
        for (int k = 0; k < 2; k++) {
            const f32 p[3] = {eye[0] + k * d[0], eye[1] + k * d[1], eye[2] + k * d[2]};
            for (int col = 0; col < 3; col++) {
                f32 q = p[0] * c.view.m[0][col] + p[1] * c.view.m[1][col] + p[2] * c.view.m[2][col] + c.view.m[3][col];
                EXPECT_NEAR(q, col == 2 ? k : 0, 1e-5) << k << " " << col;
            }
        }
        // 90 degrees, aspect 1, near 0.5, far 1000.
        EXPECT_NEAR(c.projection._11, 1.0f, 1e-6);
        EXPECT_NEAR(c.projection._22, 1.0f, 1e-6);
        EXPECT_NEAR(c.projection._33, 1000.0f / 999.5f, 1e-6);
        EXPECT_NEAR(c.projection._43, -500.0f / 999.5f, 1e-5);
        EXPECT_EQ(c.projection._34, 1.0f);
    }
    // Each face holds its own colour.
    for (u32 f = 0; f < 6; f++) {
        std::vector<u32> px = face(cube, f);
        ASSERT_EQ(px.size(), 256u);
        EXPECT_EQ(px[0], kFaceColours[f]) << f;
        EXPECT_EQ(px[255], kFaceColours[f]) << f;
    }
    // Everything the caller had is back.
    D3DMATRIX m{};
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
        dev()->GetTransform(t, &m);
        EXPECT_EQ(memcmp(&m, &marker, sizeof m), 0) << t;
    }
    IDirect3DSurface8* now = nullptr;
    dev()->GetRenderTarget(&now);
    EXPECT_EQ(now, back);
    now->Release();
    i32 vp[4];
    Ghw.GetViewportRect(vp);
    EXPECT_EQ(vp[2], static_cast<i32>(W));
    EXPECT_EQ(vp[3], static_cast<i32>(H));
    EXPECT_EQ(Ghw_Device.m_stencilBits, stencilBits);

    // Outside a scene the callback's scene opens just the same, and none is left open.
    g_faces.clear();
    cube.RenderFace(0, 0, 0, faceCallback);
    ASSERT_EQ(g_faces.size(), 1u);
    EXPECT_EQ(g_faces[0].face, 1u);
    EXPECT_EQ(g_faces[0].beginResult, GHW_OK);
    EXPECT_EQ(Ghw_Layer.inScene, 0);
}

TEST_F(GEnvCubeTest, CubesAndTargetsAreBackAfterALostDevice) {
    GEnvCube cube(32, 0, 32);
    ASSERT_EQ(cube.CreateDeviceObjects(), GHW_OK);
    cube.FillNormalizationMap();
    GTarget* target = GTarget_CreateWithDepth(32, 32);

    pl_D3D8SimulateLoss(dev(), false);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);  // reset: skip this frame
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);

    ASSERT_NE(cube.m_pCube, nullptr);
    ASSERT_NE(cube.m_pDepth, nullptr);
    D3DSURFACE_DESC d{};
    cube.m_pCube->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(cube.m_pCube->GetLevelCount(), 1u);
    ASSERT_NE(target->m_pTex, nullptr);
    ASSERT_NE(target->m_pDepth, nullptr);

    // Filled again, as the world renderer's post-reset callback does.
    cube.FillNormalizationMap();
    f32 v[3];
    GEnvCube::TexelDirection(4, 32, 16, 16, v);
    EXPECT_EQ(face(cube, 4)[16 * 32 + 16], GEnvCube::NormalTexel(v));
    EXPECT_EQ(face(cube, 4)[16 * 32 + 16], 0xFF8080FFu);
}

}  // namespace
