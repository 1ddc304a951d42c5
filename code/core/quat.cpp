// Quaternion conversions and interpolation.
#include "core/quat.h"

#include <cmath>

// Converts unit quaternions to 3x3 rotation matrices and back, and blends two quaternions. Both
// conversions rest on one sign layout: m[5] - m[7] is 4wx and m[3] + m[1] is 4xy, so a sign
// changed in one must change in the other. Nothing here normalises its input, so callers pass unit
// quaternions and pure rotations.
void quat_ToMatrix3(const Quat* q, FloatMatrix3* out) {
    f32 x = q->x, y = q->y, z = q->z, w = q->w;
    f32 x2 = x + x, y2 = y + y, z2 = z + z;
    f32* m = out->m;
    m[0] = 1.0f - (y * y2 + z * z2);
    m[1] = x * y2 + w * z2;
    m[2] = x * z2 - w * y2;
    m[3] = x * y2 - w * z2;
    m[4] = 1.0f - (x * x2 + z * z2);
    m[5] = y * z2 + w * x2;
    m[6] = x * z2 + w * y2;
    m[7] = y * z2 - w * x2;
    m[8] = 1.0f - (x * x2 + y * y2);
}

void quat_FromMatrix3(const FloatMatrix3* mat, Quat* q) {
    const f32* m = mat->m;
    f32 trace = m[0] + m[4] + m[8];
    Quat r;
    // The trace is 4ww - 1, so s is 2w, f is 1/(4w), and 4wx * f gives x.
    if (trace > 0.0f) {
        f32 s = std::sqrt(trace + 1.0f);
        f32 f = 0.5f / s;
        r.w = s * 0.5f;
        r.x = (m[5] - m[7]) * f;
        r.y = (m[6] - m[2]) * f;
        r.z = (m[1] - m[3]) * f;
    } else {
        // w may be near 0 here, so the largest diagonal term picks the divisor. A half turn about
        // z has diagonal -1, -1, 1: i = 2, s = 2, z = 1.
        int i;
        if (m[0] <= m[4])
            i = m[8] <= m[4] ? 1 : 2;
        else
            i = m[8] <= m[0] ? 0 : 2;
        if (i == 0) {
            f32 s = std::sqrt(m[0] - m[4] - m[8] + 1.0f);
            f32 f = 0.5f / s;
            r.x = s * 0.5f;
            r.y = (m[3] + m[1]) * f;
            r.z = (m[6] + m[2]) * f;
            r.w = (m[5] - m[7]) * f;
        } else if (i == 1) {
            f32 s = std::sqrt(m[4] - m[8] - m[0] + 1.0f);
            f32 f = 0.5f / s;
            r.y = s * 0.5f;
            r.z = (m[7] + m[5]) * f;
            r.x = (m[3] + m[1]) * f;
            r.w = (m[6] - m[2]) * f;
        } else {
            f32 s = std::sqrt(m[8] - m[0] - m[4] + 1.0f);
            f32 f = 0.5f / s;
            r.z = s * 0.5f;
            r.x = (m[6] + m[2]) * f;
            r.y = (m[7] + m[5]) * f;
            r.w = (m[1] - m[3]) * f;
        }
    }
    *q = r;
}

void quat_Slerp(const Quat* a, const Quat* b, f32 t, Quat* out) {
    Quat e = *b;
    f32 d = a->x * e.x + a->y * e.y + a->z * e.z + a->w * e.w;
    // q and -q are the same rotation, so flipping one end changes only the path.
    if (d < 0.0f) {
        e = Quat(-e.x, -e.y, -e.z, -e.w);
        d = -d;
    }
    f32 k0, k1;
    // Close inputs would divide by a sine near 0, and a d rounded above 1 would make acos return
    // NaN.
    if (1.0f - d <= 0.01f) {
        k0 = 1.0f - t;
        k1 = t;
    } else {
        f32 theta = std::acos(d);
        f32 s = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    }
    *out = Quat(k0 * a->x + k1 * e.x, k0 * a->y + k1 * e.y, k0 * a->z + k1 * e.z, k0 * a->w + k1 * e.w);
}
