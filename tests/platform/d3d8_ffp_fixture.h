// A small device for the fixed-function tests, with pixel expectations that allow for
// the one rounding a driver may choose: a channel whose exact value lies halfway between
// two levels may land on either.
#pragma once
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "d3d8_fixture.h"

// Pre-transformed vertex with both colours and one texture coordinate pair.
struct FfpTlVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
constexpr DWORD kFfpTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// A colour as four channels in [0, 1] (r, g, b, a), for the documented formulas.
struct Rgba {
    double r, g, b, a;
};
Rgba rgba(D3DCOLOR c);
D3DCOLOR argb(const Rgba& c);  // saturated and rounded, ties up
Rgba clamp01(Rgba c);

// Whether an 8-bit channel is what the exact value gives: the nearest level, or either of the
// two when the value sits within `slack` levels of halfway (or within `slack` when filtered).
bool channelMatches(u32 got, double exact, double slack);
// All four channels; slack in levels as above.
bool colourMatches(D3DCOLOR got, const Rgba& exact, double slack = 0.02);
std::string str(const Rgba& c);

// One texture stage: colour operation and arguments 1, 2, 0, the same for alpha, result.
struct Stage {
    DWORD cop, ca1, ca2, ca0;
    DWORD aop, aa1, aa2, aa0;
    DWORD result = D3DTA_CURRENT;
};

// What the stage arguments read.
struct Inputs {
    Rgba diffuse, specular, factor;
    Rgba texture[8];
};

// The stage cascade as the documentation defines it.
Rgba cascade(const std::vector<Stage>& stages, const Inputs& in);
const char* opName(DWORD op);

class FfpTest : public D3D8Test {
protected:
    static constexpr UINT kSize = 16;
    void SetUp() override;
    void TearDown() override;
    // A managed texture filled level by level from texel(level, x, y) (0xAARRGGBB); released
    // with the fixture.
    IDirect3DTexture8* texture(UINT w, UINT h, UINT levels, const std::function<u32(UINT, UINT, UINT)>& texel,
                               D3DFORMAT format = D3DFMT_A8R8G8B8);
    IDirect3DTexture8* plainTexture(u32 colour) {
        return texture(4, 4, 1, [=](UINT, UINT, UINT) { return colour; });
    }
    // A managed cube texture, each face one colour (in D3DCUBEMAP_FACES order).
    IDirect3DCubeTexture8* cubeTexture(UINT edge, const u32 faces[6]);
    std::vector<IDirect3DBaseTexture8*> m_textures;
    // Clears the target (and depth) and opens a scene.
    void begin(D3DCOLOR clear = 0xFF000000);
    void end();
    // The whole target as one pre-transformed quad of flat colours.
    void fullQuad(D3DCOLOR diffuse, D3DCOLOR specular = 0, float z = 0.5f, float rhw = 1.0f);
    // The colour of the centre pixel after drawing fullQuad with these colours.
    D3DCOLOR drawn(D3DCOLOR diffuse, D3DCOLOR specular = 0);
    void stage(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) { ASSERT_EQ(dev->SetTextureStageState(s, t, v), D3D_OK); }
    void state(D3DRENDERSTATETYPE s, DWORD v) { ASSERT_EQ(dev->SetRenderState(s, v), D3D_OK); }
    void stateF(D3DRENDERSTATETYPE s, float v);
    // Stage s: colour and alpha operations with their arguments.
    void colourOp(DWORD s, DWORD op, DWORD a1 = D3DTA_TEXTURE, DWORD a2 = D3DTA_CURRENT, DWORD a0 = D3DTA_CURRENT);
    void alphaOp(DWORD s, DWORD op, DWORD a1 = D3DTA_TEXTURE, DWORD a2 = D3DTA_CURRENT, DWORD a0 = D3DTA_CURRENT);
    // Sends the stages (and disables the one after them).
    void setStages(const std::vector<Stage>& stages);
};

float dwordFloat(DWORD d);
DWORD floatDword(float f);
D3DMATRIX identityMatrix();
// A left-handed perspective projection as the game builds it (w = camera-space z).
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf);
