// Quaternions of the bone animation: {x, y, z, w} floats, rotations as 3x3 float
// matrices in the row-vector convention of fmat.h.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"

class Quat {
public:
    Quat() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Quat(f32 qx, f32 qy, f32 qz, f32 qw) : x(qx), y(qy), z(qz), w(qw) {}

    Quat operator-(const Quat& o) const { return Quat(x - o.x, y - o.y, z - o.z, w - o.w); }
    Quat& operator-=(const Quat& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        w -= o.w;
        return *this;
    }

    f32 x, y, z, w;
};

void quat_ToMatrix3(const Quat* q, FloatMatrix3* out);
void quat_FromMatrix3(const FloatMatrix3* m, Quat* q);
// Along the shorter arc; the result is not renormalised.
void quat_Slerp(const Quat* a, const Quat* b, f32 t, Quat* out);
