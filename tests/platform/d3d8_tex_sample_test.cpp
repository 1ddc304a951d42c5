// Textures drawn through the pipeline: a render target sampled the right way up, S3TC
// files drawn whether the driver decodes them or the layer does, and managed textures
// drawn after a reset.
#include "d3dx8_fixture.h"

namespace {

// Each test fills a texture with known colours, stretches it over the back buffer as one
// pre-transformed quad and compares single pixels exactly. The fixture holds the back buffer and
// depth surface, so drawTextured can make them the target again after a test has rendered
// elsewhere. The reset test gives both up before Reset and fetches them afterwards, because
// TearDown releases whatever the two fields hold.
struct TexVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// The flags must describe the members of TexVertex in their order: position with rhw, diffuse, one
// pair of texture coordinates.
constexpr DWORD kTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class TexDrawTest : public D3DXTest {
protected:
    void SetUp() override {
        D3DXTest::SetUp();
        ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    }
    void TearDown() override {
        // Either pointer is still null if an assertion ended SetUp early.
        if (bb) bb->Release();
        if (depth) depth->Release();
        D3DXTest::TearDown();
    }
    // The texture over the whole 64 x 64 back buffer, modulated with white.
    void drawTextured(IDirect3DBaseTexture8* t) {
        // Takes a texture that was just rendered to off the target before it is sampled, and
        // resets the viewport to the full target.
        ASSERT_EQ(dev->SetRenderTarget(bb, depth), D3D_OK);
        ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        // No test expects this grey, so a quad that misses a checked pixel fails the comparison.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040u, 1.0f, 0), D3D_OK);
        // Strip order: top left, top right, bottom left, bottom right. v is 0 at the top, so
        // texture row 0 belongs on screen row 0.
        const TexVertex q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                {64, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                {0, 64, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                                {64, 64, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
        ASSERT_EQ(dev->SetVertexShader(kTexFvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexVertex)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        ASSERT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    }
    IDirect3DSurface8 *bb = nullptr, *depth = nullptr;
};

}  // namespace

TEST_F(TexDrawTest, RenderedTexturesDrawTheRightWayUp) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
    // There is no depth surface here, so the Clear below names the colour target alone.
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    level->Release();
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    quadTl(0, 0, 32, 8, 0xFFFFFF00u);    // the top rows
    quadTl(0, 16, 8, 32, 0xFFFF0000u);   // the left of the bottom half
    ASSERT_EQ(dev->EndScene(), D3D_OK);

    drawTextured(t);
    // The 32 texels are doubled on screen, so y 6 is texel row 3, inside the yellow rows 0 to 7.
    // Upside down it would be row 28 and blue.
    EXPECT_EQ(hex(pixel(32, 6)), hex(0xFFFFFF00u));
    EXPECT_EQ(hex(pixel(6, 50)), hex(0xFFFF0000u));
    // Texel (25, 25) is right of the red strip; upside down it would land in the yellow rows.
    EXPECT_EQ(hex(pixel(50, 50)), hex(0xFF0000FFu));
    EXPECT_EQ(hex(pixel(50, 24)), hex(0xFF0000FFu));
    t->Release();
}

TEST_F(TexDrawTest, CompressedFilesDrawWhoeverDecodesThem) {
    // Four solid blocks: red, green / blue, white.
    const u16 colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<u8> blocks;
    for (u16 c : colours) {
        // A DXT1 block is two 565 colours, low byte first, then sixteen 2-bit indices. Zero
        // indices pick the first colour everywhere: 0xF800 becomes 00 F8 00 F8 and four zeros.
        const u8 b[8] = {u8(c), u8(c >> 8), u8(c), u8(c >> 8), 0, 0, 0, 0};
        blocks.insert(blocks.end(), b, b + 8);
    }
    const Bytes file = ddsFile(8, 8, 1, ddsFourcc(D3DFMT_DXT1), blocks);
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decoded by the layer" : "decoded by the driver");
        pl_D3D8TestDecodeBlocks(decode);
        IDirect3DTexture8* t = load(file, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, nullptr, 1);
        // Switched off before the assertion, which could leave the test early; both draws below
        // also run with it off.
        pl_D3D8TestDecodeBlocks(false);
        ASSERT_NE(t, nullptr);
        D3DSURFACE_DESC d;
        ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Format, D3DFMT_DXT1);
        // The memory copy keeps the blocks either way.
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(lr.pBits, blocks.data(), blocks.size()), 0);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        drawTextured(t);
        // Each texel covers 8 pixels and each block 32 x 32, so the four points are block centres,
        // away from any blending at the edges.
        EXPECT_EQ(hex(pixel(16, 16)), hex(0xFFFF0000u));
        EXPECT_EQ(hex(pixel(48, 16)), hex(0xFF00FF00u));
        EXPECT_EQ(hex(pixel(16, 48)), hex(0xFF0000FFu));
        EXPECT_EQ(hex(pixel(48, 48)), hex(0xFFFFFFFFu));
        // A block written later reaches the card the same way.
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // These four bytes are both colours of the first block. The indices stay 0, so the red
        // block turns opaque black.
        static_cast<u8*>(lr.pBits)[0] = 0x00;
        static_cast<u8*>(lr.pBits)[1] = 0x00;
        static_cast<u8*>(lr.pBits)[2] = 0x00;
        static_cast<u8*>(lr.pBits)[3] = 0x00;
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        drawTextured(t);
        EXPECT_EQ(hex(pixel(16, 16)), hex(0xFF000000u));
        t->Release();
    }
}

TEST_F(TexDrawTest, ManagedTexturesDrawAfterAReset) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev, 4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t), D3D_OK);
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    const u32 green[16] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u,
                           0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u,
                           0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    RECT r = {0, 0, 4, 4};
    // The source pitch is 16 bytes: 4 pixels of 4 bytes.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, green, D3DFMT_A8R8G8B8, 16, nullptr, &r, D3DX_FILTER_NONE, 0),
              D3D_OK);
    s->Release();
    // Left bound on purpose of the sequence below, so the loss and the reset happen with a managed
    // texture on the device.
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    pl_D3D8SimulateLoss(dev, false);
    // Reset fails while references to the back buffer or the depth surface are held.
    bb->Release();
    depth->Release();
    D3DPRESENT_PARAMETERS pp = params(64, 64, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
    drawTextured(t);
    // Nothing refills the texture after the reset, so the green has to come from its managed copy.
    EXPECT_EQ(hex(pixel(32, 32)), hex(0xFF00FF00u));
    t->Release();
}
