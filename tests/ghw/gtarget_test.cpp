// GTarget: drawing into a render target and sampling it back, the depth formats, the
// selection rules and the device reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gtarget.h"
#include "ghw_fixture.h"

namespace {

// Width and height differ from each other and from the targets' sizes, so a viewport left over
// from the wrong surface shows.
constexpr u32 W = 96, H = 64;
// Three colours that cannot be confused: the back buffer's, a target's after its clear, and that
// of what is drawn.
constexpr u32 kBack = 0xFF203040u, kClear = 0xFF00FF00u, kRed = 0xFFFF0000u;

// Runs each test on a real windowed device, since targets are judged by the pixels and device
// state they leave.
class GTargetTest : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        useRealD3D();
        ASSERT_EQ(initWindowed(W, H), GHW_OK);
    }
    void TearDown() override {
        // Targets hold default-pool surfaces of the device, so they are released before the base
        // class takes the device down.
        GTarget_DestroyAll();
        GhwTest::TearDown();
    }
    // Draws two triangles into whatever surface is selected at the moment. Right and bottom edges
    // are exclusive: 4 to 12 covers pixels 4 to 11.
    void quad(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
        const GhwVertex v[6] = {gv(x0, y0, colour), gv(x1, y0, colour), gv(x0, y1, colour),
                                gv(x1, y0, colour), gv(x1, y1, colour), gv(x0, y1, colour)};
        ASSERT_EQ(Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, v, 6), GHW_OK);
    }
    // Copies level 0 of the target's texture, row by row from the top. When the surface cannot be
    // had it returns an empty vector, so a caller should check the size before indexing.
    std::vector<u32> targetPixels(GTarget* t) {
        std::vector<u32> out;
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(t->m_pTex->GetSurfaceLevel(0, &s), D3D_OK);
        if (!s) return out;
        EXPECT_EQ(pl_D3D8ReadPixels(s, &out), D3D_OK);
        s->Release();
        return out;
    }
    // The getter adds a reference, which is given back at once. The pointer returned owns nothing
    // and serves only to be compared, as with the two helpers below.
    IDirect3DSurface8* currentTarget() {
        IDirect3DSurface8* s = nullptr;
        dev()->GetRenderTarget(&s);
        if (s) s->Release();  // only compared
        return s;
    }
    IDirect3DSurface8* backBuffer() {
        IDirect3DSurface8* s = nullptr;
        dev()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s);
        if (s) s->Release();
        return s;
    }
    IDirect3DSurface8* levelOf(GTarget* t) {
        IDirect3DSurface8* s = nullptr;
        t->m_pTex->GetSurfaceLevel(0, &s);
        if (s) s->Release();
        return s;
    }
    std::vector<i32> viewport() {
        std::vector<i32> r(4);
        Ghw.GetViewportRect(r.data());
        return r;
    }
    DWORD zEnable() {
        // 99 is no value of this state, so a read that failed cannot pass for on or off.
        DWORD v = 99;
        dev()->GetRenderState(D3DRS_ZENABLE, &v);
        return v;
    }
};

TEST_F(GTargetTest, DrawnIntoAndSampledBack) {
    GTarget* t = GTarget_Create(32, 32, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->m_pTex, nullptr);
    EXPECT_EQ(t->m_pDepth, nullptr);
    EXPECT_EQ(t->m_header.kind, GHW_KIND_TARGET);
    EXPECT_EQ(GTarget_List, t);
    // On an X8R8G8B8 back buffer the target is A8R8G8B8.
    ASSERT_EQ(Ghw_Device.m_presentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->m_pTex->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(d.Height, 32u);
    EXPECT_EQ(d.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(t->m_pTex->GetLevelCount(), 1u);

    beginCleared(kBack);
    // The depth test must be on beforehand, or the 0 after Select and the 1 after Deselect would
    // prove nothing.
    ASSERT_EQ(zEnable(), 1u);
    ASSERT_EQ(GTarget_Select(t, kClear, 1.0f), GHW_OK);
    EXPECT_EQ(currentTarget(), levelOf(t));
    EXPECT_EQ(viewport(), (std::vector<i32>{0, 0, 32, 32}));
    EXPECT_EQ(zEnable(), 0u);  // no depth of its own: the depth test is off
    quad(4, 4, 12, 12, kRed);
    // Puts back the surface, the viewport and the depth test that Select found.
    ASSERT_EQ(GTarget_Deselect(t), GHW_OK);
    EXPECT_EQ(currentTarget(), backBuffer());
    EXPECT_EQ(viewport(), (std::vector<i32>{0, 0, static_cast<i32>(W), static_cast<i32>(H)}));
    EXPECT_EQ(zEnable(), 1u);
    Ghw.EndScene();

    std::vector<u32> px = targetPixels(t);
    ASSERT_EQ(px.size(), 32u * 32u);
    int red = 0;
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++) {
            // The same half-open range as the quad's, so the square has 8 * 8 = 64 pixels.
            bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
            red += in;
            ASSERT_EQ(px[y * 32 + x], in ? kRed : kClear) << x << "," << y;
        }
    EXPECT_EQ(red, 64);
    // The back buffer kept its own picture.
    std::vector<u32> back = pixels();
    // Pixel 5,5 lies inside the red square in the target, so red here would mean the drawing went
    // to the wrong surface. The mask drops the top byte, which means nothing in X8R8G8B8.
    EXPECT_EQ(back[5 * W + 5] & 0xFFFFFF, kBack & 0xFFFFFF);

    // Sampled as a texture.
    const f32 uv[4] = {5.5f / 32, 6.5f / 32, 20.5f / 32, 20.5f / 32};
    std::vector<u32> s;
    // The coordinates are texel centres: 5.5/32 and 6.5/32 hit texel 5,6 in the square, 20.5/32
    // hits one outside it.
    ASSERT_EQ(pl_D3D8SampleTexture(t->m_pTex, 0, uv, 2, &s), D3D_OK);
    EXPECT_EQ(s, (std::vector<u32>{kRed, kClear}));
    EXPECT_EQ(GTarget_SetTexture(t, 1), D3D_OK);
    IDirect3DBaseTexture8* bound = nullptr;
    ASSERT_EQ(dev()->GetTexture(1, &bound), D3D_OK);
    EXPECT_EQ(bound, t->m_pTex);
    if (bound) bound->Release();
    // A bound texture is still referenced by the device, so it is unbound before the target is
    // deleted.
    dev()->SetTexture(1, nullptr);
    EXPECT_EQ(GTarget_Delete(t), GHW_OK);
    EXPECT_EQ(GTarget_List, nullptr);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TARGET], 0u);
}

TEST_F(GTargetTest, ATargetWithDepthClearsItsOwnDepthSurface) {
    // On before the target is made, so that the attempts at a depth surface are recorded.
    trace(true);
    GTarget* t = GTarget_CreateWithDepth(16, 16);
    ASSERT_NE(t->m_pTex, nullptr);
    ASSERT_NE(t->m_pDepth, nullptr);
    // The depth formats of an A8R8G8B8 target, tried in order until one is made.
    const D3DFORMAT* list = nullptr;
    ASSERT_EQ(Ghw_DepthFormatsFor(D3DFMT_A8R8G8B8, &list), 4u);
    EXPECT_EQ(std::vector<D3DFORMAT>(list, list + 4),
              (std::vector<D3DFORMAT>{D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D16}));
    ASSERT_EQ(Ghw_DepthFormatsFor(D3DFMT_R5G6B5, &list), 2u);
    EXPECT_EQ(std::vector<D3DFORMAT>(list, list + 2), (std::vector<D3DFORMAT>{D3DFMT_D16, D3DFMT_D15S1}));
    std::vector<PlD3DTraceCall> tries = traced("CreateDepthStencilSurface");
    ASSERT_FALSE(tries.empty());
    EXPECT_EQ(tries[0].args[2], static_cast<u64>(D3DFMT_D24S8));
    D3DSURFACE_DESC d{};
    t->m_pDepth->GetDesc(&d);
    // The attempts end with the first success, so the last one recorded names the format the
    // surface has.
    EXPECT_EQ(d.Format, static_cast<D3DFORMAT>(tries.back().args[2]));
    trace(false);

    beginCleared(kBack);
    // Select leaves this state alone for a target with its own depth, so the test has to turn it
    // on itself.
    dev()->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(t->Select(kClear, 0.25f), GHW_OK);
    EXPECT_EQ(zEnable(), 1u);  // left alone
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev()->GetDepthStencilSurface(&ds), D3D_OK);
    EXPECT_EQ(ds, t->m_pDepth);
    if (ds) ds->Release();
    // A quad nearer than the cleared depth lands, one farther does not (the layer's 2-D
    // state tests no depth; this draws with the test on).
    dev()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    quad(0, 0, 8, 16, kRed);  // z 0
    // At depth 0.5 this half fails against the cleared 0.25, while the quad at 0 passes.
    const GhwVertex far[6] = {gv(8, 0, kRed, 0.5f),  gv(16, 0, kRed, 0.5f),  gv(8, 16, kRed, 0.5f),
                              gv(16, 0, kRed, 0.5f), gv(16, 16, kRed, 0.5f), gv(8, 16, kRed, 0.5f)};
    Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, far, 6);
    ASSERT_EQ(t->Deselect(), GHW_OK);
    Ghw.EndScene();
    std::vector<u32> px = targetPixels(t);
    EXPECT_EQ(px[4 * 16 + 4], kRed);
    EXPECT_EQ(px[4 * 16 + 12], kClear);
    std::vector<float> depth;
    ASSERT_EQ(pl_D3D8ReadDepth(t->m_pDepth, &depth), D3D_OK);
    // A rejected pixel writes no depth either, so the cleared value is still there.
    EXPECT_FLOAT_EQ(depth[4 * 16 + 12], 0.25f);
}

TEST_F(GTargetTest, SelectionsNestAndAreNotRepeated) {
    GTarget* a = GTarget_Create(16, 16, 0);
    GTarget* b = GTarget_Create(8, 8, 1);
    beginCleared(kBack);
    ASSERT_EQ(a->Select(kClear, 1.0f), GHW_OK);
    clearLog();
    // Selected again before Deselect: refused, the first selection stands.
    EXPECT_EQ(a->Select(kRed, 1.0f), GHW_FAIL);
    EXPECT_NE(logText().find("GTarget::Select()   already selected"), std::string::npos);
    // The refused call neither changed the surface nor cleared it to red.
    EXPECT_EQ(currentTarget(), levelOf(a));

    // Another target nests inside it.
    ASSERT_EQ(b->Select(kRed, 1.0f), GHW_OK);
    EXPECT_EQ(currentTarget(), levelOf(b));
    EXPECT_EQ(viewport(), (std::vector<i32>{0, 0, 8, 8}));
    // Nested selections are undone from the inside out, since each one puts back what it found
    // when it was selected.
    ASSERT_EQ(b->Deselect(), GHW_OK);
    EXPECT_EQ(currentTarget(), levelOf(a));
    EXPECT_EQ(viewport(), (std::vector<i32>{0, 0, 16, 16}));
    // b found the depth test already off and restores just that. Only a's Deselect turns it on
    // again.
    EXPECT_EQ(zEnable(), 0u);  // a's own setting stays
    ASSERT_EQ(a->Deselect(), GHW_OK);
    EXPECT_EQ(currentTarget(), backBuffer());
    EXPECT_EQ(zEnable(), 1u);

    // A second Deselect does nothing.
    dev()->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The depth test was turned off just before. A Deselect that restored its saved state a second
    // time would turn it on and move the viewport.
    EXPECT_EQ(a->Deselect(), GHW_FAIL);
    EXPECT_EQ(b->Deselect(), GHW_FAIL);
    EXPECT_EQ(currentTarget(), backBuffer());
    EXPECT_EQ(viewport(), (std::vector<i32>{0, 0, static_cast<i32>(W), static_cast<i32>(H)}));
    EXPECT_EQ(zEnable(), 0u);
    dev()->SetRenderState(D3DRS_ZENABLE, TRUE);

    // A target without its texture (as when making it failed): logged, refused, drawing
    // stays put.
    GTarget* bad = new GTarget(16, 16, 0);
    ASSERT_EQ(bad->m_pTex, nullptr);
    clearLog();
    EXPECT_EQ(GTarget_Select(bad, kRed, 1.0f), GHW_FAIL);
    EXPECT_NE(logText().find("GTarget::Select()   m_pTex is NULL"), std::string::npos);
    EXPECT_EQ(currentTarget(), backBuffer());
    EXPECT_EQ(GTarget_Deselect(bad), GHW_FAIL);
    Ghw.EndScene();

    EXPECT_EQ(GTarget_Delete(nullptr), GHW_FAIL);
    EXPECT_EQ(GTarget_Select(nullptr, 0, 0), GHW_FAIL);
    // a, b and the one without a texture. The list owns all three, so DestroyAll frees the last
    // one too and it must not be deleted by hand.
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TARGET], 3u);
    GTarget_DestroyAll();
    EXPECT_EQ(GTarget_List, nullptr);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TARGET], 0u);
}

TEST_F(GTargetTest, TargetsAreMadeAgainAfterALostDevice) {
    GTarget* plain = GTarget_Create(32, 16, 0);
    GTarget* deep = GTarget_CreateWithDepth(64, 64);
    beginCleared(kBack);
    // One is even selected when the device goes.
    ASSERT_EQ(plain->Select(kClear, 1.0f), GHW_OK);
    // The scene ends without a Deselect, so the loss comes with the selection still marked.
    Ghw.EndScene();

    pl_D3D8SimulateLoss(dev(), true);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_ERR_DEVICE_LOST);
    pl_D3D8EndLoss(dev());
    // This call does the reset and makes the targets again. It still returns a failure, so the
    // caller draws nothing until the next call says OK.
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);  // reset: skip this frame
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);

    for (GTarget* t : {plain, deep}) {
        ASSERT_NE(t->m_pTex, nullptr);
        D3DSURFACE_DESC d{};
        t->m_pTex->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Width, t->m_width);
        EXPECT_EQ(d.Height, t->m_height);
        // The reset drops the selection mark. If it stayed, the next Select of this target would
        // be refused as a repeat.
        EXPECT_EQ(t->m_bSelected, 0u);
    }
    EXPECT_EQ(plain->m_pDepth, nullptr);
    // Each target comes back in its own form: the one with depth gets a depth surface again, the
    // plain one does not.
    EXPECT_NE(deep->m_pDepth, nullptr);

    // Drawn into again before use.
    beginCleared(kBack);
    ASSERT_EQ(deep->Select(kClear, 1.0f), GHW_OK);
    // Covers rows 0 to 31 of 64, so row 10 must be red and row 40 must show the clear colour. The
    // new surface is both cleared and drawn into.
    quad(0, 0, 64, 32, kRed);
    ASSERT_EQ(deep->Deselect(), GHW_OK);
    Ghw.EndScene();
    std::vector<u32> px = targetPixels(deep);
    EXPECT_EQ(px[10 * 64 + 10], kRed);
    EXPECT_EQ(px[40 * 64 + 10], kClear);
}

}  // namespace
