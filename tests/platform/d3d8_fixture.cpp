/*
 * Creates a Direct3D 8 device on a test window and reads back what was drawn, as colours, depths
 * or sampled texels. SetUp makes only the Direct3D object; a test calls createDevice before it
 * draws or reads, and this also records the target size that the pixel lookups index by. The
 * drawing helpers leave BeginScene and EndScene to their caller. Teardown goes device, window,
 * Direct3D object, and expects both reference counts to reach zero, so an interface still holding
 * a reference fails the test.
 */
#include "d3d8_fixture.h"

#include <algorithm>
#include <cstdio>

#include "tests/support/window_input.h"

std::string hex(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Samples at texel centres, row by row, so the texel at x, y is element y * w + x. With w = 4 the
// u values are 0.125, 0.375, 0.625 and 0.875.
std::vector<u32> sampleTexels(IDirect3DBaseTexture8* t, UINT level, UINT w, UINT h) {
    std::vector<float> uv;
    for (UINT y = 0; y < h; y++)
        for (UINT x = 0; x < w; x++) {
            uv.push_back((x + 0.5f) / float(w));
            uv.push_back((y + 0.5f) / float(h));
        }
    std::vector<u32> all, part;
    const size_t n = uv.size() / 2;
    // Batches hold at most 256 points: 300 texels go as 256 and then 44.
    for (size_t i = 0; i < n; i += 256) {
        UINT k = UINT(std::min<size_t>(256, n - i));
        EXPECT_EQ(pl_D3D8SampleTexture(t, level, uv.data() + i * 2, k, &part), D3D_OK);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// For row vectors: x from 0 to w becomes -1 to 1, and y is flipped so that 0 is the top. With w =
// 16, x = 4 gives 4 * 2 / 16 - 1 = -0.5.
D3DMATRIX pixelProjection(float w, float h, float zScale) {
    D3DMATRIX m{};
    m._11 = 2.0f / w;
    m._22 = -2.0f / h;
    m._33 = zScale;
    m._41 = -1.0f;
    m._42 = 1.0f;
    m._44 = 1.0f;
    return m;
}

void D3D8Test::SetUp() {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
}

void D3D8Test::TearDown() {
    releaseDevice();
    if (d3d) {
        EXPECT_EQ(d3d->Release(), 0u);
    }
    d3d = nullptr;
}

HWND D3D8Test::makeWindow(int w, int h) {
    return test_QuietWindow("D3D8TEST", "d3d8 test", w, h);
}

D3DPRESENT_PARAMETERS D3D8Test::params(UINT w, UINT h, bool windowed, D3DFORMAT bb, D3DFORMAT depth,
                                       D3DMULTISAMPLE_TYPE ms) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = windowed ? D3DFMT_X8R8G8B8 : bb;  // a window shows the desktop's format
    pp.BackBufferCount = 1;
    pp.MultiSampleType = ms;
    // Direct3D 8 allows multisampling only with the discard swap effect.
    pp.SwapEffect = (windowed && ms == D3DMULTISAMPLE_NONE) ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = wnd;
    pp.Windowed = windowed;
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth;
    pp.FullScreen_PresentationInterval = windowed ? 0 : D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

HRESULT D3D8Test::createDevice(UINT w, UINT h, bool windowed, D3DFORMAT bb, D3DFORMAT depth,
                               D3DMULTISAMPLE_TYPE ms) {
    // Lets a test create a device repeatedly, since the old device and window go first.
    releaseDevice();
    wnd = makeWindow(int(w), int(h));
    if (!wnd) return E_FAIL;
    D3DPRESENT_PARAMETERS pp = params(w, h, windowed, bb, depth, ms);
    HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev);
    width = w;
    height = h;
    return hr;
}

void D3D8Test::releaseDevice() {
    if (dev) {
        EXPECT_EQ(dev->Release(), 0u);
    }
    dev = nullptr;
    if (wnd) DestroyWindow(wnd);
    wnd = nullptr;
}

std::vector<u32> D3D8Test::pixels() {
    std::vector<u32> out;
    IDirect3DSurface8* rt = nullptr;
    EXPECT_EQ(dev->GetRenderTarget(&rt), D3D_OK);
    EXPECT_EQ(pl_D3D8ReadPixels(rt, &out), D3D_OK);
    rt->Release();
    return out;
}

std::vector<float> D3D8Test::depths() {
    std::vector<float> out;
    IDirect3DSurface8* ds = nullptr;
    EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    if (!ds) return out;
    EXPECT_EQ(pl_D3D8ReadDepth(ds, &out), D3D_OK);
    ds->Release();
    return out;
}

u32 D3D8Test::pixel(int x, int y) { return pixels()[size_t(y) * width + size_t(x)]; }

// Right and bottom are exclusive: a lone differing pixel at 3, 5 gives 3, 5, 4, 6.
RECT D3D8Test::coverage(u32 background) {
    std::vector<u32> p = pixels();
    RECT r{LONG(width), LONG(height), 0, 0};
    for (UINT y = 0; y < height; y++)
        for (UINT x = 0; x < width; x++)
            if (p[y * width + x] != background) {
                r.left = std::min<LONG>(r.left, LONG(x));
                r.top = std::min<LONG>(r.top, LONG(y));
                r.right = std::max<LONG>(r.right, LONG(x) + 1);
                r.bottom = std::max<LONG>(r.bottom, LONG(y) + 1);
            }
    // Any differing pixel makes right at least 1, so 0 means none was found.
    if (r.right == 0) r = {0, 0, 0, 0};
    return r;
}

int D3D8Test::count(u32 colour) {
    int n = 0;
    for (u32 p : pixels()) n += p == colour;
    return n;
}

void D3D8Test::drawTl(D3DPRIMITIVETYPE type, const std::vector<TlVertex>& v, UINT primitives) {
    ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(type, primitives, v.data(), sizeof(TlVertex)), D3D_OK);
}

void D3D8Test::quadTl(float x0, float y0, float x1, float y1, D3DCOLOR c, float z) {
    drawTl(D3DPT_TRIANGLESTRIP, {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y1, z, 1, c}}, 2);
}
