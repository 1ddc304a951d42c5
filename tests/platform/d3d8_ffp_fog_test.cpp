// Fog: the vertex's own factor in its specular alpha, vertex fog from depth or range, table
// fog from z or w, in each of the three formulas; applied after the stages and the
// specular add.
#include <cmath>

#include "d3d8_ffp_fixture.h"

namespace {

constexpr D3DCOLOR kFog = 0x0020C040, kColour = 0xC8E04A10;

double fogFactor(DWORD mode, double d, double start, double end, double density) {
    switch (mode) {
        case D3DFOG_LINEAR: return std::clamp((end - d) / (end - start), 0.0, 1.0);
        case D3DFOG_EXP: return 1.0 / std::exp(d * density);
        case D3DFOG_EXP2: return 1.0 / std::exp((d * density) * (d * density));
        default: return 1.0;
    }
}

Rgba fogged(const Rgba& c, double f) {
    Rgba fog = rgba(kFog);
    return {c.r * f + fog.r * (1 - f), c.g * f + fog.g * (1 - f), c.b * f + fog.b * (1 - f), c.a};
}

}  // namespace

class FfpFog : public FfpTest {
protected:
    void SetUp() override {
        FfpTest::SetUp();
        state(D3DRS_FOGCOLOR, kFog);
        state(D3DRS_FOGENABLE, TRUE);
        state(D3DRS_LIGHTING, FALSE);
    }
    void fogRange(float start, float end, float density) {
        stateF(D3DRS_FOGSTART, start);
        stateF(D3DRS_FOGEND, end);
        stateF(D3DRS_FOGDENSITY, density);
    }
    void modes(DWORD table, DWORD vertex, bool range = false) {
        state(D3DRS_FOGTABLEMODE, table);
        state(D3DRS_FOGVERTEXMODE, vertex);
        state(D3DRS_RANGEFOGENABLE, range);
    }
    // A camera-facing quad at camera depth z covering the target, under a perspective
    // projection with w = camera z.
    D3DCOLOR drawAtDepth(float z, float half) {
        D3DMATRIX proj = perspective(1.5707964f, 1.0f, 1.0f, 100.0f);
        EXPECT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
        XyzVertex v[4] = {{-half, half, z, kColour}, {half, half, z, kColour}, {-half, -half, z, kColour}, {half, -half, z, kColour}};
        begin();
        EXPECT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
        return pixel(kSize / 2, kSize / 2);
    }
};

TEST_F(FfpFog, PretransformedVerticesCarryTheFactorInTheirSpecularAlpha) {
    // The vertex mode is for vertices the device transforms; these keep their own factor.
    modes(D3DFOG_NONE, D3DFOG_LINEAR);
    fogRange(0, 1, 1);
    for (DWORD a : {0x00u, 0x3Cu, 0xA5u, 0xFFu}) {
        D3DCOLOR got = drawn(kColour, a << 24);
        Rgba want = fogged(rgba(kColour), a / 255.0);
        EXPECT_TRUE(colourMatches(got, want)) << a << ": " << hex(got) << ", want " << str(want);
    }
    state(D3DRS_FOGENABLE, FALSE);
    EXPECT_EQ(drawn(kColour, 0), kColour);
}

TEST_F(FfpFog, TableFogFromZOrFromW) {
    struct Case {
        DWORD mode;
        float start, end, density;
    } cases[] = {{D3DFOG_LINEAR, 0.1f, 0.9f, 0}, {D3DFOG_EXP, 0, 0, 2.3f}, {D3DFOG_EXP2, 0, 0, 1.7f}};
    for (const Case& c : cases) {
        modes(c.mode, D3DFOG_NONE);
        // Without a perspective projection, depth z (0 to 1) is the fog distance.
        fogRange(c.start, c.end, c.density);
        begin();
        fullQuad(kColour, 0xFF000000, 0.3f);
        end();
        Rgba want = fogged(rgba(kColour), fogFactor(c.mode, 0.3, c.start, c.end, c.density));
        EXPECT_TRUE(colourMatches(pixel(4, 4), want)) << "z fog " << c.mode << ": " << hex(pixel(4, 4)) << " " << str(want);
        // With one, eye depth w (here 1 / rhw), in eye units.
        D3DMATRIX proj = perspective(1.0f, 1.0f, 1.0f, 100.0f);
        ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
        fogRange(c.start * 10, c.end * 10, c.density / 10);
        begin();
        fullQuad(kColour, 0xFF000000, 0.3f, 0.25f);
        end();
        want = fogged(rgba(kColour), fogFactor(c.mode, 4.0, c.start * 10, c.end * 10, c.density / 10));
        EXPECT_TRUE(colourMatches(pixel(4, 4), want)) << "w fog " << c.mode << ": " << hex(pixel(4, 4)) << " " << str(want);
        D3DMATRIX id = identityMatrix();
        ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &id), D3D_OK);
    }
}

TEST_F(FfpFog, VertexFogFromCameraDepthOrRange) {
    const float z = 5.0f, half = 5.0f;
    const double range = std::sqrt(2.0 * half * half + z * z);
    struct Case {
        DWORD mode;
        float start, end, density;
    } cases[] = {{D3DFOG_LINEAR, 2, 12, 0}, {D3DFOG_EXP, 0, 0, 0.13f}, {D3DFOG_EXP2, 0, 0, 0.11f}};
    for (const Case& c : cases) {
        fogRange(c.start, c.end, c.density);
        for (bool useRange : {false, true}) {
            modes(D3DFOG_NONE, c.mode, useRange);
            // Every corner lies at the same depth and the same range, so the factor is the
            // same all over.
            D3DCOLOR got = drawAtDepth(z, half);
            Rgba want = fogged(rgba(kColour), fogFactor(c.mode, useRange ? range : z, c.start, c.end, c.density));
            EXPECT_TRUE(colourMatches(got, want)) << c.mode << (useRange ? " range" : " depth") << ": " << hex(got) << " "
                                                  << str(want);
        }
    }
    // The table mode wins over the vertex mode, and ignores range fog.
    fogRange(2, 12, 0);
    modes(D3DFOG_LINEAR, D3DFOG_EXP, true);
    D3DCOLOR got = drawAtDepth(z, half);
    Rgba want = fogged(rgba(kColour), fogFactor(D3DFOG_LINEAR, z, 2, 12, 0));
    EXPECT_TRUE(colourMatches(got, want)) << hex(got) << " " << str(want);
}

TEST_F(FfpFog, FogComesAfterTheStagesAndTheSpecularAdd) {
    const D3DCOLOR factor = 0x80402010, specular = 0x66102030;
    state(D3DRS_TEXTUREFACTOR, factor);
    colourOp(0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    state(D3DRS_SPECULARENABLE, TRUE);
    modes(D3DFOG_NONE, D3DFOG_NONE);
    Rgba f = rgba(factor), d = rgba(kColour), s = rgba(specular);
    Rgba lit = clamp01({f.r * d.r + s.r, f.g * d.g + s.g, f.b * d.b + s.b, f.a});
    D3DCOLOR got = drawn(kColour, specular);
    Rgba want = fogged(lit, s.a);
    EXPECT_TRUE(colourMatches(got, want)) << hex(got) << " " << str(want);
}
