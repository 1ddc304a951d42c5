// After the stages: blending with every pair of factors, the alpha test in every sense,
// depth bias and user clip planes.
#include "d3d8_ffp_fixture.h"

namespace {

// The factor a blend factor stands for, per channel of (source, destination).
Rgba factor(DWORD f, const Rgba& s, const Rgba& d) {
    switch (f) {
        case D3DBLEND_ZERO: return {0, 0, 0, 0};
        case D3DBLEND_ONE: return {1, 1, 1, 1};
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
        case D3DBLEND_SRCALPHA: return {s.a, s.a, s.a, s.a};
        case D3DBLEND_INVSRCALPHA: return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
        case D3DBLEND_DESTALPHA: return {d.a, d.a, d.a, d.a};
        case D3DBLEND_INVDESTALPHA: return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
        case D3DBLEND_SRCALPHASAT: {
            double v = std::min(s.a, 1 - d.a);
            return {v, v, v, 1};
        }
        default: return {0, 0, 0, 0};
    }
}

Rgba blend(DWORD src, DWORD dst, const Rgba& s, const Rgba& d) {
    // The two "both" factors set the destination factor too.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        src = D3DBLEND_SRCALPHA;
        dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        src = D3DBLEND_INVSRCALPHA;
        dst = D3DBLEND_SRCALPHA;
    }
    Rgba fs = factor(src, s, d), fd = factor(dst, s, d);
    return clamp01({s.r * fs.r + d.r * fd.r, s.g * fs.g + d.g * fd.g, s.b * fs.b + d.b * fd.b, s.a * fs.a + d.a * fd.a});
}

}  // namespace

TEST_F(FfpTest, EveryBlendFactorPairFollowsTheBlendEquation) {
    // Colours whose products stay off the halfway points between levels.
    const D3DCOLOR under = 0x6AC0388E, over = 0x9E5AD21C;
    state(D3DRS_ALPHABLENDENABLE, TRUE);
    int cases = 0;
    for (DWORD src = D3DBLEND_ZERO; src <= D3DBLEND_BOTHINVSRCALPHA; src++) {
        for (DWORD dst = D3DBLEND_ZERO; dst <= D3DBLEND_SRCALPHASAT; dst++) {
            // SRCALPHASAT is a source factor only; the "both" factors ignore the destination one.
            if (dst == D3DBLEND_SRCALPHASAT || (src >= D3DBLEND_BOTHSRCALPHA && dst != D3DBLEND_ZERO)) continue;
            state(D3DRS_SRCBLEND, src);
            state(D3DRS_DESTBLEND, dst);
            begin(under);
            fullQuad(over);
            end();
            Rgba want = blend(src, dst, rgba(over), rgba(under));
            D3DCOLOR got = pixel(3, 5);
            // The blender works in the target's own fixed point, whose products may round
            // either way: one level.
            EXPECT_TRUE(colourMatches(got, want, 1.0)) << src << "/" << dst << ": " << hex(got) << ", want " << str(want);
            cases++;
        }
    }
    EXPECT_EQ(cases, 11 * 10 + 2);
}

TEST_F(FfpTest, AlphaTestPassesByItsFunctionAgainstTheReference) {
    const DWORD ref = 0x80;
    state(D3DRS_ALPHATESTENABLE, TRUE);
    state(D3DRS_ALPHAREF, ref);
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; func++) {
        state(D3DRS_ALPHAFUNC, func);
        for (DWORD a : {ref - 1, ref, ref + 1}) {
            bool pass = false;
            switch (func) {
                case D3DCMP_NEVER: pass = false; break;
                case D3DCMP_LESS: pass = a < ref; break;
                case D3DCMP_EQUAL: pass = a == ref; break;
                case D3DCMP_LESSEQUAL: pass = a <= ref; break;
                case D3DCMP_GREATER: pass = a > ref; break;
                case D3DCMP_NOTEQUAL: pass = a != ref; break;
                case D3DCMP_GREATEREQUAL: pass = a >= ref; break;
                default: pass = true; break;
            }
            D3DCOLOR c = (a << 24) | 0x00336699;
            EXPECT_EQ(drawn(c), pass ? c : 0xFF000000u) << "function " << func << ", alpha " << a;
        }
    }
    // The test reads the alpha the stages produced, not the vertex's.
    state(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    state(D3DRS_TEXTUREFACTOR, 0x40FFFFFF);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    EXPECT_EQ(drawn(0xFF336699), 0xFF000000u);
    state(D3DRS_ALPHATESTENABLE, FALSE);
    EXPECT_EQ(drawn(0xFF336699), 0x40336699u);
}

TEST_F(FfpTest, DepthBiasDrawsCoplanarGeometryInFront) {
    state(D3DRS_ZFUNC, D3DCMP_LESS);
    begin();
    fullQuad(0xFFFF0000, 0, 0.5f);
    fullQuad(0xFF00FF00, 0, 0.5f);  // the same depth fails LESS
    end();
    EXPECT_EQ(pixel(8, 8), 0xFFFF0000u);
    begin();
    fullQuad(0xFFFF0000, 0, 0.5f);
    state(D3DRS_ZBIAS, 1);
    fullQuad(0xFF00FF00, 0, 0.5f);
    state(D3DRS_ZBIAS, 0);
    fullQuad(0xFF0000FF, 0, 0.5f);  // no bias: behind the biased one again
    end();
    EXPECT_EQ(pixel(8, 8), 0xFF00FF00u);
}

TEST_F(FfpTest, UserClipPlanesCutTransformedGeometryInWorldSpace) {
    // Camera space is world space moved 8 units left; the projection maps camera x and y
    // onto target pixels.
    D3DMATRIX view = identityMatrix(), proj = pixelProjection(kSize, kSize);
    view._41 = -8.0f;
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    state(D3DRS_LIGHTING, FALSE);
    auto draw = [&]() {
        XyzVertex v[4] = {{8, 0, 0.5f, 0xFFFFFFFF}, {24, 0, 0.5f, 0xFFFFFFFF}, {8, 16, 0.5f, 0xFFFFFFFF}, {24, 16, 0.5f, 0xFFFFFFFF}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    };
    const float keepRight[4] = {1, 0, 0, -20.5f};  // world x >= 20.5: target x >= 12.5
    const float keepTop[4] = {0, -1, 0, 4.5f};     // world y <= 4.5
    ASSERT_EQ(dev->SetClipPlane(0, keepRight), D3D_OK);
    ASSERT_EQ(dev->SetClipPlane(3, keepTop), D3D_OK);
    draw();
    RECT all = coverage(0xFF000000);
    EXPECT_EQ(all.left, 0);
    EXPECT_EQ(all.right, LONG(kSize));
    state(D3DRS_CLIPPLANEENABLE, 1u << 0);
    draw();
    RECT r = coverage(0xFF000000);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.bottom, LONG(kSize));
    state(D3DRS_CLIPPLANEENABLE, (1u << 0) | (1u << 3));
    draw();
    r = coverage(0xFF000000);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(r.bottom, 5);
    // Pre-transformed vertices are already on the screen: no plane cuts them.
    begin();
    fullQuad(0xFFFFFFFF);
    end();
    EXPECT_EQ(count(0xFFFFFFFF), int(kSize * kSize));
    // Without clipping there are no user planes either.
    state(D3DRS_CLIPPING, FALSE);
    draw();
    r = coverage(0xFF000000);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, LONG(kSize));
}
