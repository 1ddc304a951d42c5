// The model draw's tests: the renderer's fixture with a device (offscreen, 320 x 240), the
// clock pinned, a capability profile, models compiled by the content tool, a camera and a
// light set, and read-back of what was drawn.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/testing/clock.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"
#include "render/modelbuf.h"
#include "render/r3ddraw.h"
#include "render/r3dmirror.h"
#include "render/r3dnode.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"
#include "tests/render/render_fixture.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"

inline std::string hex8(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// What the renderer is allowed to see of the card.
enum class Profile { Full, NoShaders, NoTL };

inline Profile g_profile = Profile::Full;

inline int profileCaps(GhwCaps* caps) {
    const int r = Ghw_GetCaps(caps);
    if (g_profile != Profile::Full) caps->words[GHWCAPS_VERTEX_SHADERS] = caps->words[GHWCAPS_PIXEL_SHADERS] = 0;
    if (g_profile == Profile::NoTL) caps->words[GHWCAPS_HW_TNL] = 0;
    return r;
}

class DrawTest : public RenderTest {
protected:
    static constexpr u32 kW = 320, kH = 240;

    void SetUp() override {
        RenderTest::SetUp();
        pl_TestPinClock(1000);
        util_SRand(1);
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        wnd = test_QuietWindow("R3DTEST", "r3d test", kW, kH);
        Ghw_FillInterface(&Ghw);
        ASSERT_EQ(Ghw.Init(nullptr, wnd, 0, kW, kH, 1, 1, 32, 0), GHW_OK);
        g_profile = Profile::Full;
        Ghw.GetCaps = profileCaps;
        up = true;
    }
    void TearDown() override {
        if (up) endMission();
        if (Ghw_Device.m_pDevice) Ghw_Shutdown();
        if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
        if (wnd) DestroyWindow(wnd);
        test_ResetGhwState();
        pl_TestUnpinClock();
        RenderTest::TearDown();
    }

    // The mission start's renderer steps, with the models of the sources loaded between.
    void startMission(Profile p, const std::vector<std::pair<std::string, std::string>>& models) {
        g_profile = p;
        r3d_Init(1000, 0);
        r3d_CreateSystemTextures();
        model_MissionStart();
        // The lighting tables of shader kinds 3 and 6, made from the demo content's sources.
        for (const char* t : {"illumgray", "illumaniso"}) {
            const std::string name = std::string(t) == "illumgray" ? "IllumMap_GrayGradient.tga" : "IllumMap_Aniso.tga";
            std::string out;
            ASSERT_EQ(test_RunDataTool("texture make \"" GUNSHIP_SOURCE_DIR "/content/textures/" + std::string(t) +
                                           ".txt\" \"" + dir.file(name) + "\"",
                                       &out),
                      0)
                << out;
        }
        for (const auto& m : models) {
            compile(m.second, m.first);
            i32 loaded = 0;
            ASSERT_NE(model_FindOrLoad(m.first.c_str(), &loaded), nullptr) << log();
        }
        r3d_CreateEnvCubes();
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        r3d.fog[0] = {D3DFOG_LINEAR, D3DFOG_NONE, 0, 500.0f, 1000.0f, 0};
        r3d.fog[1] = r3d.fog[0];
        lookFrom(0, 1.8f, -4, 0, 1, 0);
        LightSet l{};
        l.sunOn = 1;
        // Colours on the lighting's scale: the textured stages and the shaders double
        // what the lights give, so a sun of about a half is full daylight.
        l.sun[0] = l.sun[1] = l.sun[2] = 0.5f;
        for (i32 c = 0; c < 3; ++c) l.upper[c] = 0.36f, l.lower[c] = 0.18f;
        l.hemisphere = 1.0f;
        r3d_SetLights(&l);
        started = true;
    }
    void endMission() {
        if (!started) return;
        model_ReleaseAllMaterials();
        model_MissionEnd();
        r3d_FreeEnvCubes();
        started = false;
    }
    // A camera at (x, y, z) in graphics axes looking at (ax, ay, az), 60 degrees.
    void lookFrom(f32 x, f32 y, f32 z, f32 ax, f32 ay, f32 az) {
        D3DXMATRIX v, p;
        D3DXVECTOR3 eye(x, y, z), at(ax, ay, az), upv(0, 1, 0);
        D3DXMatrixLookAtLH(&v, &eye, &at, &upv);
        D3DXMatrixPerspectiveFovLH(&p, 1.0471976f, static_cast<f32>(kW) / kH, 0.5f, 500.0f);
        FloatMatrix fv, fp;
        memcpy(&fv, &v, sizeof fv);
        memcpy(&fp, &p, sizeof fp);
        r3d_SetViewMatrices(&fv, &fp);
    }
    ModelHeader* model(const std::string& name) { return model_FindByName(name.c_str()); }
    // Node matrices: the identity for every group.
    std::vector<FloatMatrix> nodes(f32 x = 0, f32 y = 0, f32 z = 0) {
        std::vector<FloatMatrix> n(R3D_NODE_MATRICES);
        for (FloatMatrix& m : n) fmat_Translation(&m, x, y, z);
        return n;
    }
    void begin(u32 colour = 0xFF203040) {
        ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
        ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(colour);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        Ghw_GetDevice()->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        r3d_BeginFrame();
        r3d_ResetStateCache();
        r3d_SetViewMatrices(&r3d.view, &r3d.projection);
        r3d_SetLights(&r3d_Lights.set);
        r3d_RestoreDefaultState();
    }
    void draw(ModelHeader* h, i32 lod, std::vector<FloatMatrix>& n) {
        RModel* l = h->level[lod];
        if (l->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(l, n.data());
        else r3d_DrawObject(l, n.data());
    }
    std::vector<u32> end() {
        r3d_FlushAlphaQueue();
        std::vector<u32> out;
        IDirect3DSurface8* rt = nullptr;
        Ghw_GetDevice()->GetRenderTarget(&rt);
        if (rt) {
            pl_D3D8ReadPixels(rt, &out);
            rt->Release();
        }
        Ghw.EndScene();
        if (const char* dump = getenv("R3D_TEST_DUMP")) dumpTga(std::string(dump) + "/" + testName() + "_" +
                                                               std::to_string(shots++) + ".tga", out);
        return out;
    }
    static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    // A picture for looking at a failure (R3D_TEST_DUMP=folder): 32-bit TGA, top first.
    static void dumpTga(const std::string& path, const std::vector<u32>& px) {
        if (px.size() != size_t(kW * kH)) return;
        std::string b(18, '\0');
        b[2] = 2;
        b[12] = char(kW & 255), b[13] = char(kW >> 8), b[14] = char(kH & 255), b[15] = char(kH >> 8);
        b[16] = 32, b[17] = 0x28;
        for (u32 c : px) b.append(reinterpret_cast<const char*>(&c), 4);
        test_WriteFile(path, b);
    }
    static u32 at(const std::vector<u32>& px, u32 x, u32 y) { return px.at(y * kW + x); }
    static i32 ch(u32 c, i32 s) { return static_cast<i32>((c >> s) & 255); }
    // Pixels differing from the background.
    static i32 covered(const std::vector<u32>& px, u32 bg) {
        i32 n = 0;
        for (u32 c : px) n += (c & 0xFFFFFF) != (bg & 0xFFFFFF);
        return n;
    }
    // Tracing on; off keeps what was recorded for traced().
    void trace(bool on) {
        if (!on) calls = pl_D3D8TraceCalls(Ghw_GetDevice());
        pl_D3D8Trace(Ghw_GetDevice(), on);
    }
    i32 traced(const char* name, i64 arg0 = -1) {
        i32 n = 0;
        for (const PlD3DTraceCall& c : calls)
            if (!strcmp(c.name, name) && (arg0 < 0 || c.args[0] == static_cast<u64>(arg0))) ++n;
        return n;
    }

    i32 shots = 0;
    std::vector<PlD3DTraceCall> calls;
    HWND wnd = nullptr;
    bool up = false, started = false;
};

// A lit box on the ground, a translucent pane in front of it and a spinning blade above.
inline const char kScene[] =
    "material red\n colour 220 40 30\nend\n"
    "material grey\n colour 160 160 170\nend\n"
    "material glass\n colour 60 120 255\n alpha 100\n blend 2\n translucent\nend\n"
    "level 0\n"
    " group body\n  material red\n  box 0 0 1 1 1 1\n end\n"
    " group pane\n  material glass\n  quad 1.2 -1.5 0.2 1.2 1.5 0.2 1.2 1.5 1.8 1.2 -1.5 1.8\n end\n"
    " group blade\n  pivot 0 0 2.4\n  spin z 0.5\n  material grey\n  box 0 0 2.4 2.4 0.15 0.05\n end\n"
    "end\n";
