/*
 * Gives the fixed-function tests both halves of a pixel check: helpers that put a small device
 * into a known state and draw with it, and a software model in doubles of what the pixel should
 * be. A test sets its states first, draws through begin, fullQuad and end, and reads a pixel back
 * once the scene has ended. cascade works out the expected colour from the same Stage list that
 * setStages sends to the device, and colourMatches compares the two. Textures made here belong to
 * m_textures until TearDown releases them.
 */
#include "d3d8_ffp_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Rgba rgba(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

Rgba clamp01(Rgba c) {
    auto f = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

D3DCOLOR argb(const Rgba& c0) {
    Rgba c = clamp01(c0);
    // Clamping first keeps each channel within 0 to 255, so the shifted bytes cannot run into one
    // another. Ties go up: 0.5 gives 127.5, which becomes 128.
    auto q = [](double v) { return u32(std::floor(v * 255.0 + 0.5)); };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

// Works in levels from 0 to 255. With a slack of 0.02, an exact 0.5 is 127.5 levels and takes 127
// or 128, while 100.3 levels takes 100 alone.
bool channelMatches(u32 got, double exact, double slack) {
    double v = std::clamp(exact, 0.0, 1.0) * 255.0;
    double lo = std::floor(v), frac = v - lo;
    // A slack of half a level or more turns the check into a plain distance: slack 1 around 100.3
    // accepts 99, 100 and 101.
    if (slack >= 0.5) return std::fabs(double(got) - v) <= slack + 0.5;
    if (std::fabs(frac - 0.5) < slack) return got == u32(lo) || got == u32(lo) + 1;
    return got == u32(std::floor(v + 0.5));
}

bool colourMatches(D3DCOLOR got, const Rgba& e, double slack) {
    return channelMatches((got >> 16) & 0xFF, e.r, slack) && channelMatches((got >> 8) & 0xFF, e.g, slack) &&
           channelMatches(got & 0xFF, e.b, slack) && channelMatches(got >> 24, e.a, slack);
}

std::string str(const Rgba& c) {
    char b[96];
    // The decimals are printed before saturation, so an expectation above 1 or below 0 stays
    // visible beside the packed colour it clamps to.
    snprintf(b, sizeof b, "(%.4f %.4f %.4f %.4f = %s)", c.r, c.g, c.b, c.a, hex(argb(c)).c_str());
    return b;
}

float dwordFloat(DWORD d) {
    float f;
    // Copies the bits and does not convert the number: 0x3F800000 becomes 1.0f.
    std::memcpy(&f, &d, 4);
    return f;
}

DWORD floatDword(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// For row vectors, with zn and zf different. The depth after the divide by w is 0 at zn and 1 at
// zf, and _34 copies camera z into w. A fovY of 90 degrees gives ys = 1, so the view reaches as
// far up as it is deep.
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf) {
    D3DMATRIX m{};
    float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    m._11 = xs;
    m._22 = ys;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

void FfpTest::SetUp() {
    D3D8Test::SetUp();
    // Full screen, so the back buffer keeps alpha (A8R8G8B8).
    ASSERT_EQ(createDevice(kSize, kSize, false), D3D_OK);
}

void FfpTest::TearDown() {
    // GoogleTest runs TearDown even after a failed SetUp, so there may be no device. Bound
    // textures are referenced by the device, so the stages are emptied first; otherwise the
    // releases below would not reach zero.
    if (dev)
        for (DWORD s = 0; s < 8; s++) dev->SetTexture(s, nullptr);
    for (IDirect3DBaseTexture8* t : m_textures) EXPECT_EQ(t->Release(), 0u);
    m_textures.clear();
    D3D8Test::TearDown();
}

// Returns null, with the failure recorded, if creation fails. Otherwise m_textures holds the one
// reference, so a caller must not release the result.
IDirect3DTexture8* FfpTest::texture(UINT w, UINT h, UINT levels, const std::function<u32(UINT, UINT, UINT)>& texel,
                                    D3DFORMAT format) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
    if (!t) return nullptr;
    m_textures.push_back(t);
    // Asks the texture for its level count because a request for 0 levels means the full chain: a
    // 4x4 texture then has three.
    for (UINT l = 0; l < t->GetLevelCount(); l++) {
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(l, &d);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < d.Height; y++) {
            // Rows are found by the pitch, which may be larger than the width times the texel
            // size.
            u8* row = static_cast<u8*>(lr.pBits) + size_t(y) * size_t(lr.Pitch);
            for (UINT x = 0; x < d.Width; x++) {
                u32 c = texel(l, x, y);
                // Any other format is written as four bytes a texel, so it has to be a 32-bit one.
                if (format == D3DFMT_V8U8) {
                    std::memcpy(row + 2 * x, &c, 2);  // U in the low byte, V in the next
                } else {
                    std::memcpy(row + 4 * x, &c, 4);
                }
            }
        }
        EXPECT_EQ(t->UnlockRect(l), D3D_OK);
    }
    return t;
}

IDirect3DCubeTexture8* FfpTest::cubeTexture(UINT edge, const u32 faces[6]) {
    IDirect3DCubeTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateCubeTexture(edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    if (!t) return nullptr;
    m_textures.push_back(t);
    for (DWORD f = 0; f < 6; f++) {
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(D3DCUBEMAP_FACES(f), 0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < edge; y++)
            for (UINT x = 0; x < edge; x++)
                std::memcpy(static_cast<u8*>(lr.pBits) + size_t(y) * size_t(lr.Pitch) + 4 * x, &faces[f], 4);
        EXPECT_EQ(t->UnlockRect(D3DCUBEMAP_FACES(f), 0), D3D_OK);
    }
    return t;
}

void FfpTest::begin(D3DCOLOR clear) {
    // Depth is cleared to the far end, 1.0, so a quad at the default 0.5 lies in front of it. A
    // failed ASSERT leaves this helper alone; the calling test carries on.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

void FfpTest::end() { ASSERT_EQ(dev->EndScene(), D3D_OK); }

void FfpTest::fullQuad(D3DCOLOR d, D3DCOLOR s, float z, float rhw) {
    const float e = float(kSize);
    // Strip order: top left, top right, bottom left, bottom right. All corners share z and rhw, so
    // depth, fog distance and colours are constant over the target.
    FfpTlVertex v[4] = {{0, 0, z, rhw, d, s, 0, 0}, {e, 0, z, rhw, d, s, 1, 0}, {0, e, z, rhw, d, s, 0, 1}, {e, e, z, rhw, d, s, 1, 1}};
    ASSERT_EQ(dev->SetVertexShader(kFfpTlFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FfpTlVertex)), D3D_OK);
}

D3DCOLOR FfpTest::drawn(D3DCOLOR diffuse, D3DCOLOR specular) {
    begin();
    fullQuad(diffuse, specular);
    end();
    return pixel(kSize / 2, kSize / 2);
}

// Direct3D 8 takes float states as the float's bits in a DWORD. Passing 0.25f directly would
// convert it to 0.
void FfpTest::stateF(D3DRENDERSTATETYPE s, float v) { ASSERT_EQ(dev->SetRenderState(s, floatDword(v)), D3D_OK); }

void FfpTest::colourOp(DWORD s, DWORD op, DWORD a1, DWORD a2, DWORD a0) {
    stage(s, D3DTSS_COLOROP, op);
    stage(s, D3DTSS_COLORARG1, a1);
    stage(s, D3DTSS_COLORARG2, a2);
    stage(s, D3DTSS_COLORARG0, a0);
}

void FfpTest::alphaOp(DWORD s, DWORD op, DWORD a1, DWORD a2, DWORD a0) {
    stage(s, D3DTSS_ALPHAOP, op);
    stage(s, D3DTSS_ALPHAARG1, a1);
    stage(s, D3DTSS_ALPHAARG2, a2);
    stage(s, D3DTSS_ALPHAARG0, a0);
}

// ---------------------------------------------------------------------------------------
// The stage cascade by the documented formulas

namespace {

// One channel of an operation, as the Direct3D 8 documentation defines it. x0 to x2 are the
// arguments' values in that channel, alpha1 the alpha of argument 1; the blend weights are
// the alphas the BLEND operations read.
double apply(DWORD op, double x0, double x1, double x2, double alpha1, double da, double ta, double fa, double ca) {
    // Results are not saturated here; cascade does that once per stage.
    switch (op) {
        case D3DTOP_SELECTARG1: return x1;
        case D3DTOP_SELECTARG2: return x2;
        case D3DTOP_MODULATE: return x1 * x2;
        case D3DTOP_MODULATE2X: return 2 * x1 * x2;
        case D3DTOP_MODULATE4X: return 4 * x1 * x2;
        case D3DTOP_ADD: return x1 + x2;
        case D3DTOP_ADDSIGNED: return x1 + x2 - 0.5;
        case D3DTOP_ADDSIGNED2X: return 2 * (x1 + x2 - 0.5);
        case D3DTOP_SUBTRACT: return x1 - x2;
        case D3DTOP_ADDSMOOTH: return x1 + x2 - x1 * x2;
        case D3DTOP_BLENDDIFFUSEALPHA: return x1 * da + x2 * (1 - da);
        case D3DTOP_BLENDTEXTUREALPHA: return x1 * ta + x2 * (1 - ta);
        case D3DTOP_BLENDFACTORALPHA: return x1 * fa + x2 * (1 - fa);
        // The first argument is taken as already multiplied by its alpha, so only the second is
        // weighted.
        case D3DTOP_BLENDTEXTUREALPHAPM: return x1 + x2 * (1 - ta);
        case D3DTOP_BLENDCURRENTALPHA: return x1 * ca + x2 * (1 - ca);
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return x1 + alpha1 * x2;
        case D3DTOP_MODULATECOLOR_ADDALPHA: return x1 * x2 + alpha1;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - alpha1) * x2 + x1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - x1) * x2 + alpha1;
        case D3DTOP_MULTIPLYADD: return x0 + x1 * x2;
        case D3DTOP_LERP: return x0 * x1 + (1 - x0) * x2;
        // DOTPRODUCT3 needs three channels at once, so cascade handles it as a colour operation
        // before calling here. Operations without a case give 0.
        default: return 0;
    }
}

}  // namespace

// The cascade: stage 0 reads the diffuse colour as CURRENT, TEMP starts as zero, each stage
// saturates its result; a disabled colour operation ends the cascade, a disabled alpha
// operation keeps the current alpha, DOTPRODUCT3 puts its result into alpha as well.
Rgba cascade(const std::vector<Stage>& stages, const Inputs& in) {
    Rgba current = in.diffuse, temp{0, 0, 0, 0};
    // Inputs holds eight textures, so the list may have at most eight stages.
    for (size_t s = 0; s < stages.size(); s++) {
        const Stage& st = stages[s];
        if (st.cop == D3DTOP_DISABLE) break;
        auto value = [&](DWORD a) {
            Rgba v{};
            switch (a & D3DTA_SELECTMASK) {
                case D3DTA_DIFFUSE: v = in.diffuse; break;
                case D3DTA_CURRENT: v = current; break;
                case D3DTA_TEXTURE: v = in.texture[s]; break;
                case D3DTA_TFACTOR: v = in.factor; break;
                case D3DTA_SPECULAR: v = in.specular; break;
                case D3DTA_TEMP: v = temp; break;
            }
            // With both modifiers set, every channel becomes 1 minus the alpha: 0.25 reads as
            // 0.75.
            if (a & D3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
            if (a & D3DTA_COMPLEMENT) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
            return v;
        };
        // Taken before this stage writes its result, so ca is the alpha left by the stages before.
        const double da = in.diffuse.a, ta = in.texture[s].a, fa = in.factor.a, ca = current.a;
        Rgba c0 = value(st.ca0), c1 = value(st.ca1), c2 = value(st.ca2);
        Rgba out;
        if (st.cop == D3DTOP_DOTPRODUCT3) {
            // Arguments in 0 to 1 stand for -1 to 1, and 4(a - 0.5)(b - 0.5) equals (2a - 1)(2b -
            // 1). Two arguments of (0.5, 0.5, 1) give 1. The stage's alpha operation is not
            // consulted.
            double d = 4 * ((c1.r - 0.5) * (c2.r - 0.5) + (c1.g - 0.5) * (c2.g - 0.5) + (c1.b - 0.5) * (c2.b - 0.5));
            d = std::clamp(d, 0.0, 1.0);
            out = {d, d, d, d};
        } else {
            out.r = apply(st.cop, c0.r, c1.r, c2.r, c1.a, da, ta, fa, ca);
            out.g = apply(st.cop, c0.g, c1.g, c2.g, c1.a, da, ta, fa, ca);
            out.b = apply(st.cop, c0.b, c1.b, c2.b, c1.a, da, ta, fa, ca);
            if (st.aop == D3DTOP_DISABLE) {
                // This holds for a stage writing TEMP too: TEMP then receives the alpha of
                // current.
                out.a = current.a;
            } else {
                Rgba a0 = value(st.aa0), a1 = value(st.aa1), a2 = value(st.aa2);
                out.a = apply(st.aop, a0.a, a1.a, a2.a, a1.a, da, ta, fa, ca);
            }
        }
        // Saturating per stage matters to the next one: 4 x 0.5 x 1 is cut to 1, so halving it
        // afterwards gives 0.5 and not 1.
        out = clamp01(out);
        (st.result == D3DTA_TEMP ? temp : current) = out;
    }
    return current;
}

const char* opName(DWORD op) {
    // Indexed by the D3DTOP value, from DISABLE at 1 to LERP at 26, so the order must not change.
    static const char* kNames[] = {"?", "DISABLE", "SELECTARG1", "SELECTARG2", "MODULATE", "MODULATE2X", "MODULATE4X", "ADD",
                                   "ADDSIGNED", "ADDSIGNED2X", "SUBTRACT", "ADDSMOOTH", "BLENDDIFFUSEALPHA",
                                   "BLENDTEXTUREALPHA", "BLENDFACTORALPHA", "BLENDTEXTUREALPHAPM", "BLENDCURRENTALPHA",
                                   "PREMODULATE", "MODULATEALPHA_ADDCOLOR", "MODULATECOLOR_ADDALPHA",
                                   "MODULATEINVALPHA_ADDCOLOR", "MODULATEINVCOLOR_ADDALPHA", "BUMPENVMAP",
                                   "BUMPENVMAPLUMINANCE", "DOTPRODUCT3", "MULTIPLYADD", "LERP"};
    return op < 27 ? kNames[op] : "?";
}

void FfpTest::setStages(const std::vector<Stage>& stages) {
    for (DWORD s = 0; s < stages.size(); s++) {
        const Stage& st = stages[s];
        colourOp(s, st.cop, st.ca1, st.ca2, st.ca0);
        alphaOp(s, st.aop, st.aa1, st.aa2, st.aa0);
        stage(s, D3DTSS_RESULTARG, st.result);
    }
    // The device keeps stage states between draws, so a shorter list must switch off the stage
    // after it or an earlier, longer list would still run. Eight stages leave none to switch off.
    if (stages.size() < 8) colourOp(DWORD(stages.size()), D3DTOP_DISABLE);
}
