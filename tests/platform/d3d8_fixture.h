// A window, the Direct3D object and a device for the device tests, with read-back helpers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"

// Pre-transformed vertex with a colour (D3DFVF_XYZRHW | D3DFVF_DIFFUSE).
struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Untransformed vertex with a colour (D3DFVF_XYZ | D3DFVF_DIFFUSE).
struct XyzVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kXyzFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class D3D8Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HWND makeWindow(int w, int h);
    // A device on a fresh window; windowed unless told otherwise.
    HRESULT createDevice(UINT w, UINT h, bool windowed = true, D3DFORMAT bb = D3DFMT_A8R8G8B8,
                         D3DFORMAT depth = D3DFMT_D24S8, D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE);
    D3DPRESENT_PARAMETERS params(UINT w, UINT h, bool windowed, D3DFORMAT bb, D3DFORMAT depth,
                                 D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE);
    void releaseDevice();

    // The back buffer (or the current render target) as 0xAARRGGBB, rows top first.
    std::vector<u32> pixels();
    std::vector<float> depths();
    u32 pixel(int x, int y);
    // The rectangle of pixels that differ from the background; empty when none does.
    RECT coverage(u32 background);
    int count(u32 colour);

    void drawTl(D3DPRIMITIVETYPE type, const std::vector<TlVertex>& v, UINT primitives);
    void quadTl(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f);

    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    HWND wnd = nullptr;
    UINT width = 0, height = 0;
};

std::string hex(u32 v);

// What the card samples at the centre of each texel of a level, rows top first.
std::vector<u32> sampleTexels(IDirect3DBaseTexture8* t, UINT level, UINT w, UINT h);

// Row-vector matrix taking target pixels to clip space (y down), so transformed vertices
// land where pre-transformed ones with the same numbers do; z is scaled by zScale.
D3DMATRIX pixelProjection(float w, float h, float zScale = 1.0f);
