// Fixed-point placements and 3x4 matrices.
//
// Rounding is part of the simulation: dot products of the transforms sum three 64-bit
// products and shift once; the placement builders, rotations, orthonormalisation and
// the angle read-back shift every product on its own. Additions of 32-bit words wrap.
#include "core/fxmat.h"

#include <cmath>

#include "core/fx.h"

namespace {

// Turns positions and turn angles into 3x4 integer matrices, combines, inverts and repairs them,
// and sends points through them. The placement builders start from a diagonal Work matrix, turn
// its rows with workRotate and copy it out with workStore, while products and point transforms go
// through dot22. An inverse from fxmat_Invert or fxmat_InvertScaled keeps a negated but unrotated
// translation, so it belongs with fxmat_InverseTransformPoint and gives wrong points in
// fxmat_TransformPoint. No state survives a call.
i32 wadd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 wsub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
i32 wneg(i32 a) { return static_cast<i32>(0u - static_cast<u32>(a)); }
// Takes a 16.16 value to 2^22: 1.0 = 65536 becomes 65536 * 64 = 4194304. Values of 512.0 and more
// no longer fit and wrap.
i32 shl6(i32 v) { return static_cast<i32>(static_cast<u32>(v) << 6); }

// One product at 2^22, shifted on its own.
i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }

// Three 64-bit products summed (wrapping, as 64-bit adds do) and shifted once.
i32 dot22(i32 a0, i32 a1, i32 a2, i32 b0, i32 b1, i32 b2) {
    // One shift at the end keeps the fractions of the three products together: three products of
    // 2^21 sum to 6291456 and give 1, where mul22 on each would give 0. Unsigned addition makes
    // overflow wrap instead of being undefined.
    u64 s = static_cast<u64>(static_cast<i64>(a0) * b0) + static_cast<u64>(static_cast<i64>(a1) * b1) +
            static_cast<u64>(static_cast<i64>(a2) * b2);
    return static_cast<i32>(static_cast<i64>(s) >> 22);
}

// Work matrix of the placement builders: three rows of {r0, r1, r2, t}.
struct Work {
    i32 w[3][4];
};

void workDiagonal(Work* k, i32 d0, i32 d1, i32 d2) {
    for (auto& row : k->w)
        for (i32& v : row) v = 0;
    k->w[0][0] = d0;
    k->w[1][1] = d1;
    k->w[2][2] = d2;
}

// Rows a and b of the work matrix turned by the elementary rotation with (c, s):
// row a' = c.row a - s.row b, row b' = s.row a + c.row b, over all four columns.
void workRotateRows(Work* k, int a, int b, u32 angle) {
    i32 s, c;
    fx_SinCos(angle, &s, &c);
    for (int j = 0; j < 4; ++j) {
        // Both old values are held in va and vb because the second row still needs the first row's
        // old entry. With c = 0 and s = 2^22, row a becomes minus row b and row b becomes the old
        // row a.
        i32 va = k->w[a][j];
        i32 vb = k->w[b][j];
        k->w[a][j] = wsub(mul22(c, va), mul22(s, vb));
        k->w[b][j] = wadd(mul22(s, va), mul22(c, vb));
    }
}

// Rz(yaw).Ry(pitch).Rx(roll) applied to the work matrix, zero angles skipped.
void workRotate(Work* k, u32 yaw, u32 pitch, u32 roll) {
    // Each turn multiplies from the left, so the one done first ends up rightmost: roll, then
    // pitch, then yaw gives Rz.Ry.Rx. Another order gives another rotation.
    if (roll != 0) workRotateRows(k, 1, 2, roll);
    if (pitch != 0) workRotateRows(k, 0, 2, pitch);
    if (yaw != 0) workRotateRows(k, 0, 1, yaw);
}

void workStore(const Work* k, FixMatrix* m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m->m[i * 4 + j] = k->w[i][j];
}

void placementMatrix(FixMatrix* m, const Placement* p, i32 d0, i32 d1, i32 d2) {
    Work k;
    // The diagonal goes in before the turns, so the scales act along the object's own axes: column
    // j of the result is scaled by dj.
    workDiagonal(&k, d0, d1, d2);
    workRotate(&k, p->yaw, p->pitch, p->roll);
    k.w[0][3] = p->x;
    k.w[1][3] = p->y;
    k.w[2][3] = p->z;
    workStore(&k, m);
}

// Column j = (a1 b2 - a2 b1, a2 b0 - a0 b2, a0 b1 - a1 b0) of columns ja and jb.
void crossColumns(i32* m, int j, int ja, int jb) {
    i32 a0 = m[ja], a1 = m[4 + ja], a2 = m[8 + ja];
    i32 b0 = m[jb], b1 = m[4 + jb], b2 = m[8 + jb];
    m[j] = wsub(mul22(a1, b2), mul22(a2, b1));
    m[4 + j] = wsub(mul22(a2, b0), mul22(a0, b2));
    m[8 + j] = wsub(mul22(a0, b1), mul22(a1, b0));
}

void normalizeColumn(i32* m, int j) {
    double x = m[j], y = m[4 + j], z = m[8 + j];
    double length = std::sqrt(x * x + y * y + z * z);
    // A zero column has no direction, so it is left as it is rather than divided by zero.
    if (length == 0.0) return;
    // |component| <= length, so the results stay within +-2^22.
    m[j] = static_cast<i32>(x * 4194304.0 / length);
    m[4 + j] = static_cast<i32>(y * 4194304.0 / length);
    m[8 + j] = static_cast<i32>(z * 4194304.0 / length);
}

void getColumn(const FixMatrix* m, int j, i32* out) {
    // The shift drops six bits and rounds down, so reading an axis and writing it back may change
    // it: 4194303 reads as 65535 and returns as 4194240.
    out[0] = m->m[j] >> 6;
    out[1] = m->m[4 + j] >> 6;
    out[2] = m->m[8 + j] >> 6;
}

void setColumn(FixMatrix* m, int j, const i32* v) {
    i32 v0 = v[0], v1 = v[1], v2 = v[2];
    m->m[j] = shl6(v0);
    m->m[4 + j] = shl6(v1);
    m->m[8 + j] = shl6(v2);
}

}  // namespace

void fxmat_Identity(FixMatrix* m) {
    for (i32& v : m->m) v = 0;
    m->m[0] = m->m[5] = m->m[10] = FX_TRIG_ONE;
}

void fxmat_Translation(FixMatrix* m, i32 x, i32 y, i32 z) {
    fxmat_Identity(m);
    m->m[3] = x;
    m->m[7] = y;
    m->m[11] = z;
}

void fxmat_TranslationFromVector(FixMatrix* m, const i32* v) {
    i32 x = v[0], y = v[1], z = v[2];
    fxmat_Translation(m, x, y, z);
}

void fxmat_Scale(FixMatrix* m, i32 sx, i32 sy, i32 sz) {
    for (i32& v : m->m) v = 0;
    m->m[0] = shl6(sx);
    m->m[5] = shl6(sy);
    m->m[10] = shl6(sz);
}

// The signs match workRotateRows, so axis 0, 1 and 2 give the turn that roll, pitch or yaw gives
// in a placement. The sine and cosine are not checked for unit length.
void fxmat_AxisRotation(FixMatrix* m, i32 axis, i32 cosine, i32 sine) {
    for (i32& v : m->m) v = 0;
    i32* r = m->m;
    if (axis == 0) {
        r[0] = FX_TRIG_ONE;
        r[5] = cosine;
        r[6] = wneg(sine);
        r[9] = sine;
        r[10] = cosine;
    } else if (axis == 1) {
        r[0] = cosine;
        r[2] = wneg(sine);
        r[5] = FX_TRIG_ONE;
        r[8] = sine;
        r[10] = cosine;
    } else {
        r[0] = cosine;
        r[1] = wneg(sine);
        r[4] = sine;
        r[5] = cosine;
        r[10] = FX_TRIG_ONE;
    }
}

void fxmat_FromPlacement(FixMatrix* m, const Placement* p) {
    placementMatrix(m, p, FX_TRIG_ONE, FX_TRIG_ONE, FX_TRIG_ONE);
}

void fxmat_FromPlacementScaled(FixMatrix* m, const Placement* p, i32 scale) {
    i32 s = shl6(scale);
    placementMatrix(m, p, s, s, s);
}

void fxmat_FromPlacementScaled3(FixMatrix* m, const Placement* p, i32 sx, i32 sy, i32 sz) {
    placementMatrix(m, p, shl6(sx), shl6(sy), shl6(sz));
}

void fxmat_FromPlacementTranslateFirst(FixMatrix* m, const Placement* p) {
    Work k;
    workDiagonal(&k, FX_TRIG_ONE, FX_TRIG_ONE, FX_TRIG_ONE);
    // Set before workRotate, which turns all four columns, so t comes out as R.position.
    // placementMatrix sets it afterwards and so keeps the position itself.
    k.w[0][3] = p->x;
    k.w[1][3] = p->y;
    k.w[2][3] = p->z;
    workRotate(&k, p->yaw, p->pitch, p->roll);
    workStore(&k, m);
}

void fxmat_ToPlacement(Placement* out, const FixMatrix* m) {
    const i32* r = m->m;
    Placement p;
    p.x = r[3];
    p.y = r[7];
    p.z = r[11];
    // Column 0 is (cos yaw cos pitch, sin yaw cos pitch, sin pitch), so its x and y give yaw. A
    // placement pitched beyond a quarter turn comes back as other angles for the same rotation.
    p.yaw = 0u - fx_AngleOfVector(r[0], wneg(r[4]));
    i32 sy, cy;
    fx_SinCos(p.yaw, &sy, &cy);
    // Turning column 0 back by yaw leaves cos pitch, and r[8] is sin pitch.
    p.pitch = fx_AngleOfVector(wadd(mul22(r[0], cy), mul22(r[4], sy)), r[8]);
    i32 sp, cp;
    fx_SinCos(p.pitch, &sp, &cp);
    // Column 2 turned back by yaw has x = -sin pitch cos roll. Turning that back by pitch leaves
    // cos roll, and the y part yields sin roll.
    i32 side = wadd(mul22(r[2], cy), mul22(r[6], sy));
    p.roll = fx_AngleOfVector(wsub(mul22(r[10], cp), mul22(side, sp)), wsub(mul22(r[2], sy), mul22(r[6], cy)));
    *out = p;
}

void fxmat_Multiply(const FixMatrix* a, const FixMatrix* b, FixMatrix* out) {
    const i32* x = a->m;
    const i32* y = b->m;
    i32 r[12];
    for (int i = 0; i < 3; ++i) {
        const i32* row = x + i * 4;
        for (int j = 0; j < 4; ++j) r[i * 4 + j] = dot22(row[0], row[1], row[2], y[j], y[4 + j], y[8 + j]);
        // The loop has already turned b's translation by a's row. The translation of a is added
        // unshifted, as the fourth row is taken as (0, 0, 0, 1).
        r[i * 4 + 3] = wadd(r[i * 4 + 3], row[3]);
    }
    for (int i = 0; i < 12; ++i) out->m[i] = r[i];
}

void fxmat_TransformPoint(const FixMatrix* m, const i32* p, i32* out) {
    const i32* r = m->m;
    i32 x = p[0], y = p[1], z = p[2];
    out[0] = wadd(dot22(r[0], r[1], r[2], x, y, z), r[3]);
    out[1] = wadd(dot22(r[4], r[5], r[6], x, y, z), r[7]);
    out[2] = wadd(dot22(r[8], r[9], r[10], x, y, z), r[11]);
}

void fxmat_TransformPoint2(const FixMatrix* m, const i32* p, i32* out) { fxmat_TransformPoint(m, p, out); }

void fxmat_RotateVector(const FixMatrix* m, const i32* v, i32* out) {
    const i32* r = m->m;
    i32 x = v[0], y = v[1], z = v[2];
    out[0] = dot22(r[0], r[1], r[2], x, y, z);
    out[1] = dot22(r[4], r[5], r[6], x, y, z);
    out[2] = dot22(r[8], r[9], r[10], x, y, z);
}

void fxmat_RotateVector2(const FixMatrix* m, const i32* v, i32* out) { fxmat_RotateVector(m, v, out); }

void fxmat_Invert(const FixMatrix* m, FixMatrix* out) {
    const i32* r = m->m;
    i32 t[12] = {r[0], r[4], r[8], wneg(r[3]), r[1], r[5], r[9], wneg(r[7]), r[2], r[6], r[10], wneg(r[11])};
    for (int i = 0; i < 12; ++i) out->m[i] = t[i];
}

void fxmat_InvertScaled(const FixMatrix* m, FixMatrix* out, i32 scale) {
    // The entries of m carry the scale s once, so the transpose must be divided by s squared to
    // give 1/s. For 2.0, q is 8388608, q2 is 16777216 and the factor is 2^44 / 2^24 = 1048576, a
    // quarter at 2^22.
    i64 q = shl6(scale);
    u64 q2 = static_cast<u64>((q * q) >> 22);
    // Below a scale of 1/32 the factor no longer fits 32 bits (and at 0 there is none):
    // it saturates there rather than fault on the division.
    u64 f = q2 == 0 ? 0xFFFFFFFFu : (u64{1} << 44) / q2;
    if (f > 0xFFFFFFFFu) f = 0xFFFFFFFFu;
    const i64 factor = static_cast<i64>(f);
    const i32* r = m->m;
    i32 t[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t[i * 4 + j] = static_cast<i32>((factor * r[j * 4 + i]) >> 22);
        // The translation is not multiplied by the factor: it is added to the point before the
        // rotation and scale are applied.
        t[i * 4 + 3] = wneg(r[i * 4 + 3]);
    }
    for (int i = 0; i < 12; ++i) out->m[i] = t[i];
    out->m[15] = FX_TRIG_ONE;
}

void fxmat_InverseTransformPoint(const FixMatrix* inv, const i32* p, i32* out) {
    const i32* r = inv->m;
    i32 x = wadd(p[0], r[3]), y = wadd(p[1], r[7]), z = wadd(p[2], r[11]);
    out[0] = dot22(r[0], r[1], r[2], x, y, z);
    out[1] = dot22(r[4], r[5], r[6], x, y, z);
    out[2] = dot22(r[8], r[9], r[10], x, y, z);
}

void fxmat_InverseTransformPoint2(const FixMatrix* inv, const i32* p, i32* out) {
    fxmat_InverseTransformPoint(inv, p, out);
}

void fxmat_RotateByAngles(FixMatrix* m, u32 yaw, u32 pitch, u32 roll) {
    Work k;
    workDiagonal(&k, FX_TRIG_ONE, FX_TRIG_ONE, FX_TRIG_ONE);
    workRotate(&k, yaw, pitch, roll);
    FixMatrix rot;
    for (i32& v : rot.m) v = 0;
    workStore(&k, &rot);
    // The new turn stands on the right, so it acts about the object's own axes, and its zero
    // translation leaves m's position unchanged.
    fxmat_Multiply(m, &rot, m);
}

void fxmat_Orthonormalize(FixMatrix* m) {
    i32* r = m->m;
    // Each column is the cross product of the next two in cyclic order, using columns already
    // replaced, so the order matters. Column 2 keeps its direction up to rounding, while 0 and 1
    // are moved to right angles with it. Lengths are set only at the end.
    crossColumns(r, 0, 1, 2);
    crossColumns(r, 1, 2, 0);
    crossColumns(r, 2, 0, 1);
    normalizeColumn(r, 0);
    normalizeColumn(r, 1);
    normalizeColumn(r, 2);
}

void fxmat_GetXAxis(const FixMatrix* m, i32* out) { getColumn(m, 0, out); }
void fxmat_GetYAxis(const FixMatrix* m, i32* out) { getColumn(m, 1, out); }
void fxmat_GetZAxis(const FixMatrix* m, i32* out) { getColumn(m, 2, out); }
void fxmat_SetXAxis(FixMatrix* m, const i32* v) { setColumn(m, 0, v); }
void fxmat_SetYAxis(FixMatrix* m, const i32* v) { setColumn(m, 1, v); }
void fxmat_SetZAxis(FixMatrix* m, const i32* v) { setColumn(m, 2, v); }

void fxmat_GetTranslation(const FixMatrix* m, i32* out) {
    out[0] = m->m[3];
    out[1] = m->m[7];
    out[2] = m->m[11];
}

void fxmat_SetTranslation(FixMatrix* m, const i32* v) {
    i32 x = v[0], y = v[1], z = v[2];
    m->m[3] = x;
    m->m[7] = y;
    m->m[11] = z;
}

void fxmat_AddTranslation(FixMatrix* m, const i32* v) {
    i32 x = v[0], y = v[1], z = v[2];
    m->m[3] = wadd(m->m[3], x);
    m->m[7] = wadd(m->m[7], y);
    m->m[11] = wadd(m->m[11], z);
}
