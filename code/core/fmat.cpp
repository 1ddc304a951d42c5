// Float 4x4 and 3x3 matrices.
#include "core/fmat.h"

#include <cmath>
#include <numbers>

#include "core/fx.h"

namespace {

constexpr f32 kFixToFloat = 1.0f / 65536.0f;
// Sines and cosines come as integers with 22 fraction bits: 4194304 becomes 1.0 and 2097152
// becomes 0.5.
constexpr f32 kTrigToFloat = 1.0f / 4194304.0f;
constexpr f32 kDegToRad = std::numbers::pi_v<f32> / 180.0f;
constexpr f32 kRadToDeg = 180.0f / std::numbers::pi_v<f32>;

// The x86 truncating conversion: out-of-range values and NaN give 0x80000000.
i32 truncToI32(double v) {
    // The test is written as a negated range so that NaN, which fails both comparisons, also takes
    // this exit. The lower bound lies one below INT32_MIN because truncation goes toward zero:
    // -2147483648.5 still gives a valid -2147483648.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<i32>(v);
}

// Points are row vectors, so the product applies a first and b second. The fourth column of both
// inputs is taken as 0, 0, 0, 1 whatever it holds. The result is built in a local, which lets out
// be a or b; placementRotation and aboutPoint rely on that.
void mulAffine(const FloatMatrix* a, const FloatMatrix* b, FloatMatrix* out) {
    FloatMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
    // The implied 1 at the end of a's last row carries b's translation into the product; the other
    // rows have an implied 0 there.
    for (int j = 0; j < 3; ++j) r.m[3][j] += b->m[3][j];
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    *out = r;
}

// Unlike mulAffine this uses the fourth columns, so a projective matrix keeps its effect. The
// local result again lets out be one of the inputs.
void mulFull(const FloatMatrix* a, const FloatMatrix* b, FloatMatrix* out) {
    FloatMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
}

// Rotation of a placement in graphics axes, starting from a uniform scale.
void placementRotation(FloatMatrix* w, const Placement* p, f32 scale) {
    fmat_Identity(w);
    w->m[0][0] = w->m[1][1] = w->m[2][2] = scale;
    // The order matters: each turn is multiplied on the right, so a row vector meets roll first,
    // then pitch, then yaw. The index doubles as the axis number of fmat_AxisRotationFix, where 0
    // is the graphics Z axis, 1 is X and 2 is Y.
    const u32 angles[3] = {p->roll, p->pitch, p->yaw};
    for (int axis = 0; axis < 3; ++axis) {
        if (angles[axis] == 0) continue;
        i32 s, c;
        fx_SinCos(angles[axis], &s, &c);
        FloatMatrix r;
        // The negated sine turns by the opposite angle: the axis change in graphicsPoint mirrors
        // space, which reverses the sense of a turn.
        fmat_AxisRotationFix(&r, axis, c, -s);
        mulAffine(w, &r, w);
    }
}

// A 16.16 world point in graphics axes.
void graphicsPoint(i32 x, i32 y, i32 z, f32* out) {
    // World x becomes graphics z, world z becomes graphics y, and world y becomes negated graphics
    // x. The world point (65536, 131072, 196608), that is (1, 2, 3), gives (-2, 3, 1).
    out[0] = -(static_cast<f32>(y) * kFixToFloat);
    out[1] = static_cast<f32>(z) * kFixToFloat;
    out[2] = static_cast<f32>(x) * kFixToFloat;
}

// T(-p).R.T(q), p and q in graphics axes.
void aboutPoint(FloatMatrix* out, const Placement* p, const f32* q) {
    f32 g[3];
    graphicsPoint(p->x, p->y, p->z, g);
    FloatMatrix r, t;
    placementRotation(&r, p, 1.0f);
    // Moving p to the origin first makes the rotation turn about p; the last translation then puts
    // p exactly on q. The matrix t is reused once its first value has gone into r.
    fmat_Translation(&t, -g[0], -g[1], -g[2]);
    mulAffine(&t, &r, &r);
    fmat_Translation(&t, q[0], q[1], q[2]);
    mulAffine(&r, &t, out);
}

void normalizeRow(f32* r) {
    f32 length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // A zero row has no direction, so it stays zero instead of being divided by zero.
    if (length == 0.0f) return;
    r[0] /= length;
    r[1] /= length;
    r[2] /= length;
}

void cross(const f32* a, const f32* b, f32* out) {
    // All three components are computed before the first store, so out may be a or b.
    f32 x = a[1] * b[2] - a[2] * b[1];
    f32 y = a[2] * b[0] - a[0] * b[2];
    f32 z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Rows i and j of a 3x3 turned in place by the negated angle.
void rotateRows3(FloatMatrix3* m, int i, int j, f32 degrees) {
    f32 s = std::sin(degrees * kDegToRad);
    f32 c = std::cos(degrees * kDegToRad);
    f32* ri = m->m + i * 3;
    f32* rj = m->m + j * 3;
    for (int k = 0; k < 3; ++k) {
        // Both old values are needed for both results. At 90 degrees row i takes the old row j,
        // and row j takes the old row i negated.
        f32 a = ri[k], b = rj[k];
        ri[k] = b * s + a * c;
        rj[k] = b * c - a * s;
    }
}

// Columns i and j of every row through fmat3_RotatePair by the angle.
void rotateColumns3(FloatMatrix3* m, int i, int j, f32 degrees) {
    f32 s = std::sin(degrees * kDegToRad);
    f32 c = std::cos(degrees * kDegToRad);
    for (int r = 0; r < 3; ++r) fmat3_RotatePair(&m->m[r * 3 + i], &m->m[r * 3 + j], s, c);
}

// Each function that returns a pointer has its own result here, shared by all its callers and
// overwritten by its next call. Copy a result that must outlive that call. Feeding a result back
// into the same function works, because the new value is finished in a local before it is stored.
FloatMatrix multiplyResult;
FloatMatrix multiplyFullResult;
FloatMatrix inverseResult;
FloatMatrix inverseRigidResult;
FloatMatrix reflectionResult;
FloatMatrix reflectionPlaneResult;

}  // namespace

void fmat_Identity(FloatMatrix* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m->m[i][j] = i == j ? 1.0f : 0.0f;
}

void fmat_Translation(FloatMatrix* m, f32 x, f32 y, f32 z) {
    fmat_Identity(m);
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}

// The angle is in radians. With row vectors a quarter turn takes +y to +z; fmat_RotationY takes +z
// to +x and fmat_RotationZ takes +x to +y.
void fmat_RotationX(FloatMatrix* m, f32 angle) {
    f32 c = std::cos(angle), s = std::sin(angle);
    fmat_Identity(m);
    m->m[1][1] = c;
    m->m[1][2] = s;
    m->m[2][1] = -s;
    m->m[2][2] = c;
}

void fmat_RotationY(FloatMatrix* m, f32 angle) {
    f32 c = std::cos(angle), s = std::sin(angle);
    fmat_Identity(m);
    m->m[0][0] = c;
    m->m[0][2] = -s;
    m->m[2][0] = s;
    m->m[2][2] = c;
}

void fmat_RotationZ(FloatMatrix* m, f32 angle) {
    f32 c = std::cos(angle), s = std::sin(angle);
    fmat_Identity(m);
    m->m[0][0] = c;
    m->m[0][1] = s;
    m->m[1][0] = -s;
    m->m[1][1] = c;
}

// The axis numbers do not follow x, y, z: 0 matches fmat_RotationZ, 1 matches fmat_RotationX and 2
// matches fmat_RotationY. Another number leaves the identity.
void fmat_AxisRotationFix(FloatMatrix* m, i32 axis, i32 cosine, i32 sine) {
    f32 c = static_cast<f32>(cosine) * kTrigToFloat;
    f32 s = static_cast<f32>(sine) * kTrigToFloat;
    fmat_Identity(m);
    if (axis == 0) {
        m->m[0][0] = c;
        m->m[0][1] = s;
        m->m[1][0] = -s;
        m->m[1][1] = c;
    } else if (axis == 1) {
        m->m[1][1] = c;
        m->m[1][2] = s;
        m->m[2][1] = -s;
        m->m[2][2] = c;
    } else if (axis == 2) {
        m->m[0][0] = c;
        m->m[0][2] = -s;
        m->m[2][0] = s;
        m->m[2][2] = c;
    }
}

const FloatMatrix* fmat_Multiply(const FloatMatrix* a, const FloatMatrix* b) {
    mulAffine(a, b, &multiplyResult);
    return &multiplyResult;
}

const FloatMatrix* fmat_MultiplyFull(const FloatMatrix* a, const FloatMatrix* b) {
    mulFull(a, b, &multiplyFullResult);
    return &multiplyFullResult;
}

void fmat_MultiplyInto(const FloatMatrix* a, const FloatMatrix* b, FloatMatrix* out) { mulFull(a, b, out); }

// Divides the cofactors of the upper 3x3 by its determinant, so scale and shear are undone too.
// The fourth column of m is ignored and taken as 0, 0, 0, 1.
const FloatMatrix* fmat_Inverse(const FloatMatrix* m) {
    const f32(*a)[4] = m->m;
    FloatMatrix r;
    f32 c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    f32 c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    f32 c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    f32 det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // The upper 3x3 must be invertible; a zero determinant gives no finite k.
    f32 k = 1.0f / det;
    r.m[0][0] = c00 * k;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
    r.m[1][0] = c01 * k;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
    r.m[2][0] = c02 * k;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
    // The old translation is negated and sent through the inverted 3x3. With scale 2 and
    // translation 6 the inverse has 0.5 and -3: 1 maps to 8, and 8 maps back to 4 - 3 = 1.
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(a[3][0] * r.m[0][j] + a[3][1] * r.m[1][j] + a[3][2] * r.m[2][j]);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    inverseResult = r;
    return &inverseResult;
}

// The transpose equals the inverse only while the upper rows are of unit length and at right
// angles. A matrix with scale needs fmat_Inverse: a scale of 2 would stay 2 here instead of
// becoming 0.5.
const FloatMatrix* fmat_InverseRigid(const FloatMatrix* m) {
    FloatMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m->m[j][i];
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(m->m[3][0] * r.m[0][j] + m->m[3][1] * r.m[1][j] + m->m[3][2] * r.m[2][j]);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    inverseRigidResult = r;
    return &inverseRigidResult;
}

namespace {
// Maps x to x - 2(n.x)n + kn, so n must have unit length for a true mirror. The factor k places
// the plane; zero puts it through the origin.
void reflection(FloatMatrix* r, f32 nx, f32 ny, f32 nz, f32 k) {
    const f32 n[3] = {nx, ny, nz};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r->m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * n[i] * n[j];
        r->m[i][3] = 0.0f;
        r->m[3][i] = k * n[i];
    }
    r->m[3][3] = 1.0f;
}
}  // namespace

const FloatMatrix* fmat_Reflection(const f32* p, const f32* n) {
    FloatMatrix r;
    // This k keeps p in place. For p = (0, 3, 0) and n = (0, 1, 0) it is 6, so a point at y = 5
    // goes to -5 + 6 = 1.
    reflection(&r, n[0], n[1], n[2], 2.0f * (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]));
    reflectionResult = r;
    return &reflectionResult;
}

const FloatMatrix* fmat_ReflectionPlane(f32 nx, f32 ny, f32 nz, f32 d) {
    FloatMatrix r;
    // The plane is n.x + d = 0, so its points have n.x = -d. The plane y = 3 has d = -3, which
    // gives k = 6 as in the point form.
    reflection(&r, nx, ny, nz, -2.0f * d);
    reflectionPlaneResult = r;
    return &reflectionPlaneResult;
}

void fmat_Orthonormalize(FloatMatrix* m) {
    // The old row 0 is discarded and rebuilt from rows 1 and 2. Row 2 keeps its direction, and row
    // 1 loses the part that lies along row 2. The result is right-handed, so a mirrored input
    // loses its mirroring. If row 1 or row 2 is zero, all three end as zero.
    cross(m->m[1], m->m[2], m->m[0]);
    cross(m->m[2], m->m[0], m->m[1]);
    cross(m->m[0], m->m[1], m->m[2]);
    normalizeRow(m->m[0]);
    normalizeRow(m->m[1]);
    normalizeRow(m->m[2]);
}

void fmat_FromPlacement(FloatMatrix* out, const Placement* p) {
    FloatMatrix w, t;
    placementRotation(&w, p, 1.0f);
    f32 g[3];
    graphicsPoint(p->x, p->y, p->z, g);
    fmat_Translation(&t, g[0], g[1], g[2]);
    mulAffine(&w, &t, out);
}

void fmat_FromPlacementScaled(FloatMatrix* out, const Placement* p, i32 scale) {
    FloatMatrix w, t;
    // The scale is 16.16, so 32768 halves the object. It enters before the translation, which
    // therefore keeps its full size.
    placementRotation(&w, p, static_cast<f32>(scale) * kFixToFloat);
    f32 g[3];
    graphicsPoint(p->x, p->y, p->z, g);
    fmat_Translation(&t, g[0], g[1], g[2]);
    mulAffine(&w, &t, out);
}

void fmat_RotateAboutPlacement(FloatMatrix* out, const Placement* p) {
    f32 g[3];
    graphicsPoint(p->x, p->y, p->z, g);
    // Passing the placement's own point as the target leaves that point fixed while the rest turns
    // around it.
    aboutPoint(out, p, g);
}

void fmat_MovePlacement(FloatMatrix* out, const Placement* p, const i32* q) {
    f32 g[3];
    graphicsPoint(q[0], q[1], q[2], g);
    aboutPoint(out, p, g);
}

void fmat_TransformPoint(const FloatMatrix* m, const f32* p, f32* out) {
    f32 x = p[0], y = p[1], z = p[2];
    for (int j = 0; j < 3; ++j) out[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j] + m->m[3][j];
}

void fmat_RotateVector(const FloatMatrix* m, const f32* v, f32* out) {
    f32 x = v[0], y = v[1], z = v[2];
    // The translation row is left out, as suits directions. The result is not normalized, so a
    // scale in m changes its length.
    for (int j = 0; j < 3; ++j) out[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j];
}

void fmat_TransformPoint4(const FloatMatrix* m, const f32* p, f32* out) {
    f32 x = p[0], y = p[1], z = p[2];
    // Four values are written, so out needs room for four. The last is the homogeneous coordinate,
    // and no division by it is done here.
    f32 r[4];
    for (int j = 0; j < 4; ++j) r[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j] + m->m[3][j];
    for (int j = 0; j < 4; ++j) out[j] = r[j];
}

void fmat_TransformFixPoint(const FloatMatrix* m, const i32* p, i32* out) {
    // In double: the 16.16 words and their products with the entries stay exact enough
    // that the truncation sees the true value, as the x87 unit's wide registers did.
    double x = p[0], y = p[1], z = p[2];
    i32 r[3];
    // The point stays in 16.16 units, so the float translation is brought to the same scale: 1.5
    // adds 98304. The axes are used as given, without the exchange of graphicsPoint.
    for (int j = 0; j < 3; ++j)
        r[j] = truncToI32(x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j] + m->m[3][j] * 65536.0);
    for (int j = 0; j < 3; ++j) out[j] = r[j];
}

void fmat3_Identity(FloatMatrix3* m) {
    // In row-major order the diagonal sits at indices 0, 4 and 8, the multiples of 4.
    for (int i = 0; i < 9; ++i) m->m[i] = i % 4 == 0 ? 1.0f : 0.0f;
}

void fmat3_TransformVector(const f32* v, const FloatMatrix3* m, f32* out) {
    f32 x = v[0], y = v[1], z = v[2];
    const f32* a = m->m;
    f32 r[3];
    for (int j = 0; j < 3; ++j) r[j] = x * a[j] + y * a[3 + j] + z * a[6 + j];
    for (int j = 0; j < 3; ++j) out[j] = r[j];
}

void fmat3_Multiply(const FloatMatrix3* a, const FloatMatrix3* b, FloatMatrix3* out) {
    FloatMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = a->m[i * 3] * b->m[j] + a->m[i * 3 + 1] * b->m[3 + j] + a->m[i * 3 + 2] * b->m[6 + j];
    *out = r;
}

void fmat3_Transpose(const FloatMatrix3* m, FloatMatrix3* out) {
    FloatMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m->m[j * 3 + i];
    *out = r;
}

void fmat3_ToMatrix4Transposed(const FloatMatrix3* m, FloatMatrix* out) {
    FloatMatrix r;
    fmat_Identity(&r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m->m[j * 3 + i];
    *out = r;
}

// The translation and the fourth column are dropped; fmat3_ToMatrix4Transposed fills them from the
// identity on the way back.
void fmat_ToMatrix3Transposed(const FloatMatrix* m, FloatMatrix3* out) {
    FloatMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m->m[j][i];
    *out = r;
}

void fmat3_RotatePair(f32* a, f32* b, f32 sine, f32 cosine) {
    // Both inputs are saved because each output needs both. The pair (1, 0) with sine 1 and cosine
    // 0 becomes (0, 1).
    f32 x = *a, y = *b;
    *a = x * cosine - y * sine;
    *b = x * sine + y * cosine;
}

// Turning rows multiplies on the left, so the new turn acts before what m already holds. The X and
// Z forms turn the same way as fmat_RotationX and fmat_RotationZ, the Y form the opposite way to
// fmat_RotationY.
void fmat3_RotateXDeg(FloatMatrix3* m, f32 degrees) { rotateRows3(m, 1, 2, degrees); }
void fmat3_RotateYDeg(FloatMatrix3* m, f32 degrees) { rotateRows3(m, 0, 2, degrees); }
void fmat3_RotateZDeg(FloatMatrix3* m, f32 degrees) { rotateRows3(m, 0, 1, degrees); }

void fmat3_FromAnglesDeg(FloatMatrix3* m, f32 a1, f32 a2, f32 a3) {
    fmat3_Identity(m);
    rotateColumns3(m, 0, 1, -a3);
    rotateColumns3(m, 1, 2, -a2);
    rotateColumns3(m, 0, 2, -a1);
}

// Applies the turns of fmat3_FromAnglesDeg in the opposite order with opposite signs, so the same
// three angles give its inverse, which is also its transpose.
void fmat3_FromAnglesDegReverse(FloatMatrix3* m, f32 a1, f32 a2, f32 a3) {
    fmat3_Identity(m);
    rotateColumns3(m, 0, 2, a1);
    rotateColumns3(m, 1, 2, a2);
    rotateColumns3(m, 0, 1, a3);
}

// Recovers the angles of fmat3_FromAnglesDeg by peeling its turns off a copy, last one first. The
// middle angle comes out between -90 and 90: a middle angle of 120 returns as 60, with the outer
// two half a turn away. Any output may be null.
void fmat3_ToAnglesDeg(const FloatMatrix3* m, f32* a1, f32* a2, f32* a3) {
    FloatMatrix3 w = *m;
    f32 r1 = std::atan2(w.m[6], w.m[8]);
    if (a1) *a1 = r1 * kRadToDeg;
    if (!a2 && !a3) return;
    f32 s = std::sin(r1), c = std::cos(r1);
    // Undoes the a1 turn in rows 1 and 2; row 0 is not read later, so it is left alone. This
    // clears m[6] and leaves the sine and cosine of a2 in m[7] and m[8].
    fmat3_RotatePair(&w.m[3], &w.m[5], s, c);
    fmat3_RotatePair(&w.m[6], &w.m[8], s, c);
    f32 r2 = std::atan2(w.m[7], w.m[8]);
    if (a2) *a2 = r2 * kRadToDeg;
    // Needed even when a2 is null, because a3 can be read from row 1 only after the a2 turn is
    // undone.
    fmat3_RotatePair(&w.m[4], &w.m[5], std::sin(r2), std::cos(r2));
    f32 r3 = std::atan2(w.m[3], w.m[4]);
    if (a3) *a3 = r3 * kRadToDeg;
}
