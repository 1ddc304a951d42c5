// Fixed world to float graphics and back.
#include "core/conv.h"

namespace {

constexpr f32 kPosToFloat = 1.0f / 65536.0f;
constexpr f32 kTrigToFloat = 1.0f / 4194304.0f;

// Products with powers of two are exact in float, so only the truncation rounds.
i32 toFix(f32 v, f32 scale) {
    f32 s = v * scale;
    if (!(s > -2147483904.0f && s < 2147483648.0f)) return INT32_MIN;
    return static_cast<i32>(s);
}

i32 rot(f32 v) { return toFix(v, 4194304.0f); }
i32 pos(f32 v) { return toFix(v, 65536.0f); }
f32 rotF(i32 v) { return static_cast<f32>(v) * kTrigToFloat; }
f32 posF(i32 v) { return static_cast<f32>(v) * kPosToFloat; }

}  // namespace

void conv_FixMatrixToFloat(FloatMatrix* out, const FixMatrix* fix) {
    const i32* m = fix->m;
    FloatMatrix f;
    f.m[0][0] = rotF(m[5]);
    f.m[0][1] = -rotF(m[9]);
    f.m[0][2] = -rotF(m[1]);
    f.m[1][0] = -rotF(m[6]);
    f.m[1][1] = rotF(m[10]);
    f.m[1][2] = rotF(m[2]);
    f.m[2][0] = -rotF(m[4]);
    f.m[2][1] = rotF(m[8]);
    f.m[2][2] = rotF(m[0]);
    f.m[3][0] = -posF(m[7]);
    f.m[3][1] = posF(m[11]);
    f.m[3][2] = posF(m[3]);
    f.m[0][3] = f.m[1][3] = f.m[2][3] = 0.0f;
    f.m[3][3] = 1.0f;
    *out = f;
}

void conv_FloatMatrixToFix(FixMatrix* out, const FloatMatrix* fl) {
    const f32(*f)[4] = fl->m;
    FixMatrix m;
    m.m[0] = rot(f[2][2]);
    m.m[1] = rot(-f[0][2]);
    m.m[2] = rot(f[1][2]);
    m.m[3] = pos(f[3][2]);
    m.m[4] = rot(-f[2][0]);
    m.m[5] = rot(f[0][0]);
    m.m[6] = rot(-f[1][0]);
    m.m[7] = pos(-f[3][0]);
    m.m[8] = rot(f[2][1]);
    m.m[9] = rot(-f[0][1]);
    m.m[10] = rot(f[1][1]);
    m.m[11] = pos(f[3][1]);
    m.m[12] = m.m[13] = m.m[14] = m.m[15] = 0;
    *out = m;
}

void conv_FixPointToFloat(f32* out, const i32* p) {
    i32 x = p[0], y = p[1], z = p[2];
    out[0] = -posF(y);
    out[1] = posF(z);
    out[2] = posF(x);
}

void conv_FloatPointToFix(i32* out, const f32* p) {
    f32 gx = p[0], gy = p[1], gz = p[2];
    out[0] = pos(gz);
    out[1] = pos(-gx);
    out[2] = pos(gy);
}

void conv_PlacementToFloat(FloatPlacement* out, const Placement* p) {
    const i32 v[3] = {p->x, p->y, p->z};
    f32 g[3];
    conv_FixPointToFloat(g, v);
    FloatPlacement r = {g[0], g[1], g[2], p->yaw, p->pitch, p->roll};
    *out = r;
}

void conv_FloatToPlacement(Placement* out, const FloatPlacement* p) {
    const f32 g[3] = {p->x, p->y, p->z};
    i32 v[3];
    conv_FloatPointToFix(v, g);
    Placement r = {v[0], v[1], v[2], p->yaw, p->pitch, p->roll};
    *out = r;
}

void conv_FloatMatrixToPlacement(Placement* out, const FloatMatrix* f) {
    FixMatrix m;
    conv_FloatMatrixToFix(&m, f);
    fxmat_ToPlacement(out, &m);
}
