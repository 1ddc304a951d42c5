// The Direct3D object: creation, the adapter's identity, caps, modes and format checks.
#include <cstring>

#include "d3d8_fixture.h"

// Asks the Direct3D object what it supports and checks both the answers and the refusals. Apart
// from this first test, which makes its own objects, the tests use the fixture's d3d, and a device
// is built just where an answer has to be proved by drawing or where lifetimes are at stake. Two
// failures are kept apart: an adapter index past 0 gives D3DERR_INVALIDCALL, while a device type
// other than HAL gives D3DERR_NOTAVAILABLE. The format tables walk rows of inputs with their
// expected results, so a new rule is a new row.
TEST(D3D8Object, CreateTakesOnlySdkVersion120) {
    EXPECT_EQ(Direct3DCreate8(220), nullptr);
    EXPECT_EQ(Direct3DCreate8(0), nullptr);
    IDirect3D8* d = Direct3DCreate8(120);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->AddRef(), 2u);
    EXPECT_EQ(d->Release(), 1u);
    EXPECT_EQ(d->Release(), 0u);
}

TEST_F(D3D8Test, AdapterHasAnHonestStableIdentity) {
    // Fatal on purpose: the rest of these tests take adapter 0 as the one valid index and adapter
    // 1 as the first invalid one.
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER8 a{}, b{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &a), D3D_OK);
    EXPECT_GT(strlen(a.Description), 0u);
    EXPECT_GT(strlen(a.Driver), 0u);
    // Both ids are expected to be 0, so the strings and the GUID carry the identity.
    EXPECT_EQ(a.VendorId, 0u);
    EXPECT_EQ(a.DeviceId, 0u);
    EXPECT_EQ(a.WHQLLevel, 0u);
    // A name-based identifier (version 5, RFC 4122 variant): never one of a real card's.
    EXPECT_EQ(a.DeviceIdentifier.Data3 >> 12, 5);
    // The variant is the top two bits of this byte, so values from 0x80 to 0xBF pass; the version
    // above is the top four bits of Data3.
    EXPECT_EQ(a.DeviceIdentifier.Data4[0] & 0xC0, 0x80);

    // The same on a second object: a hash of the renderer strings, not a random number.
    IDirect3D8* other = Direct3DCreate8(120);
    ASSERT_NE(other, nullptr);
    // The flag differs from the first call's 0 on purpose: the identity must not depend on it.
    ASSERT_EQ(other->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &b), D3D_OK);
    EXPECT_EQ(memcmp(&a.DeviceIdentifier, &b.DeviceIdentifier, sizeof(GUID)), 0);
    EXPECT_STREQ(a.Description, b.Description);
    other->Release();

    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &a), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D8Test, CapsDescribeWhatTheDeviceDoes) {
    D3DCAPS8 c{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &c), D3D_OK);
    EXPECT_EQ(c.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_TRUE(c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(c.DevCaps & D3DDEVCAPS_DRAWPRIMTLVERTEX);
    // A pure device is not offered, although hardware transform is.
    EXPECT_FALSE(c.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_TRUE(c.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
    EXPECT_EQ(c.TextureOpCaps & 5, 5u);  // DISABLE and SELECTARG2
    EXPECT_EQ(c.PrimitiveMiscCaps & (D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW),
              DWORD(D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW));
    EXPECT_GE(c.MaxSimultaneousTextures, 4u);
    EXPECT_GE(c.MaxTextureBlendStages, 4u);
    EXPECT_GE(c.MaxTextureWidth, 2048u);
    EXPECT_GE(c.MaxStreams, 1u);
    EXPECT_GE(c.MaxStreamStride, 255u);
    // Indices above 16 bits must be usable, which agrees with the format test accepting
    // D3DFMT_INDEX32 for index buffers.
    EXPECT_GT(c.MaxVertexIndex, 0xFFFFu);
    // The eight low bits are the eight stencil operations, from KEEP to DECR.
    EXPECT_EQ(c.StencilCaps, 0xFFu);
    // vs.1.1 with the 96 constants the registers c0-c95 name, ps.1.1 in the [-1, 1] range.
    EXPECT_EQ(c.VertexShaderVersion, DWORD(D3DVS_VERSION(1, 1)));
    EXPECT_EQ(c.MaxVertexShaderConst, 96u);
    EXPECT_EQ(c.PixelShaderVersion, DWORD(D3DPS_VERSION(1, 1)));
    EXPECT_EQ(c.MaxPixelShaderValue, 1.0f);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &c), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &c), D3DERR_INVALIDCALL);
}

TEST_F(D3D8Test, ModesListTheGameResolutionsInBothDepths) {
    UINT n = d3d->GetAdapterModeCount(0);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(d3d->GetAdapterModeCount(1), 0u);
    // Walks the list until the mode is found, checking each entry it passes for a successful call
    // and a non-zero refresh rate. A mode that is missing makes it walk all n entries.
    auto has = [&](UINT w, UINT h, D3DFORMAT f) {
        for (UINT i = 0; i < n; i++) {
            D3DDISPLAYMODE m{};
            EXPECT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
            EXPECT_GT(m.RefreshRate, 0u);
            if (m.Width == w && m.Height == h && m.Format == f) return true;
        }
        return false;
    };
    // Two formats times five sizes: ten lookups, each a fresh walk through the list.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto wh : {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}})
            EXPECT_TRUE(has(wh.first, wh.second, f)) << wh.first << "x" << wh.second;
    D3DDISPLAYMODE m{};
    // Valid indices run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, n, &m), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &m), D3D_OK);
    EXPECT_GT(m.Width, 0u);
    EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
}

TEST_F(D3D8Test, DeviceTypeChecksFollowTheDisplayFormat) {
    // In a window the back buffer must equal the desktop format. Full screen it may add alpha to
    // the display format, as X8R8G8B8 with A8R8G8B8 or X1R5G5B5 with A1R5G5B5, but may not change
    // the colour depth.
    struct Case {
        D3DFORMAT display, backBuffer;
        BOOL windowed;
        HRESULT result;
    } cases[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE, D3DERR_NOTAVAILABLE},  // a window shows the desktop format
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE, D3DERR_NOTAVAILABLE},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE, D3D_OK},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE, D3DERR_NOTAVAILABLE},
        {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, FALSE, D3D_OK},
        {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, FALSE, D3DERR_NOTAVAILABLE},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3DERR_NOTAVAILABLE},  // not a display format
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, c.display, c.backBuffer, c.windowed), c.result)
            << c.display << " " << c.backBuffer << " " << c.windowed;
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_INVALIDCALL);
}

TEST_F(D3D8Test, FormatChecksOfferExactDepthFormatsOnly) {
    // Usage 0 asks for plain use of the resource. DXT3 shows why usage matters: it is accepted as
    // a texture and refused as a render target.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT result;
    } cases[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT3, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.result)
            << c.usage << " " << c.type << " " << c.format;
    // A display format with alpha is an invalid call here, whereas CheckDeviceType answers the
    // same display format with D3DERR_NOTAVAILABLE.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_INVALIDCALL);
    // Colour and depth sizes need not agree: a 16-bit target goes with a 32-bit depth-stencil
    // format.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D15S1),
              D3DERR_NOTAVAILABLE);
}

// Multisample answers come from the OpenGL sample counts; every type offered must give a
// working device, every other type must be refused by CreateDevice.
TEST_F(D3D8Test, MultisampleChecksMatchWhatDevicesAccept) {
    // No multisampling is always a valid question; 1 and 17 lie just outside the range of 2 to 16
    // samples and are invalid calls, not unsupported types.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(1)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(17)),
              D3DERR_INVALIDCALL);
    for (DWORD t = 2; t <= 16; t++) {
        auto type = D3DMULTISAMPLE_TYPE(t);
        // Colour and depth are asked separately because the device needs both: a count that just
        // one of them supports must still make createDevice fail.
        bool colour = d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, type) == D3D_OK;
        bool depth = d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, TRUE, type) == D3D_OK;
        HRESULT hr = createDevice(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8, type);
        EXPECT_EQ(hr, colour && depth ? D3D_OK : D3DERR_INVALIDCALL) << "type " << t;
        // A refused type is a correct outcome on this card, so the loop goes on; everything below
        // needs a live device.
        if (hr != D3D_OK) continue;
        IDirect3DSurface8* bb = nullptr;
        ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        D3DSURFACE_DESC d{};
        bb->GetDesc(&d);
        EXPECT_EQ(d.MultiSampleType, type);
        bb->Release();
        // A multisampled target draws and reads back through its resolve.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        // The quad covers 8 to 24 of a 32 x 32 target. The two pixels read, (16, 16) and (2, 2),
        // lie well away from its edges, where samples would blend.
        quadTl(8, 8, 24, 24, 0xFF00FF00);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        EXPECT_EQ(pixel(16, 16), 0xFF00FF00u);
        EXPECT_EQ(pixel(2, 2), 0xFF000000u);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
}

// Ghw_ReleaseD3D releases until the count reaches 0, also while the device still lives.
TEST_F(D3D8Test, ObjectOutlivesItsLastReleaseWhileADeviceUsesIt) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    // The count seen by callers reaches 0 here, but the device keeps the object alive, so d3d may
    // still be compared and used below.
    while (d3d->Release() > 0) {
    }
    IDirect3D8* again = nullptr;
    ASSERT_EQ(dev->GetDirect3D(&again), D3D_OK);
    EXPECT_EQ(again, d3d);
    EXPECT_EQ(again->GetAdapterCount(), 1u);
    // GetDirect3D took the count from 0 to 1 and this takes it back, which shows that the device's
    // own hold is not part of the returned count.
    EXPECT_EQ(again->Release(), 0u);
    d3d = nullptr;  // freed with the device
}
