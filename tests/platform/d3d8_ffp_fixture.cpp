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
    auto q = [](double v) { return u32(std::floor(v * 255.0 + 0.5)); };
    return (q(c.a) << 24) | (q(c.r) << 16) | (q(c.g) << 8) | q(c.b);
}

bool channelMatches(u32 got, double exact, double slack) {
    double v = std::clamp(exact, 0.0, 1.0) * 255.0;
    double lo = std::floor(v), frac = v - lo;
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
    snprintf(b, sizeof b, "(%.4f %.4f %.4f %.4f = %s)", c.r, c.g, c.b, c.a, hex(argb(c)).c_str());
    return b;
}

float dwordFloat(DWORD d) {
    float f;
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

void FfpTest::begin(D3DCOLOR clear) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
}

void FfpTest::end() { ASSERT_EQ(dev->EndScene(), D3D_OK); }

void FfpTest::fullQuad(D3DCOLOR d, D3DCOLOR s, float z, float rhw) {
    const float e = float(kSize);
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
