/*
 * Builds the matrices a model level's mesh groups are drawn with. r3d_DrawObjectNodes walks the
 * node records in index order, applies scale, spin or channel rotation about a pivot and hangs the
 * result from the parent's finished matrix, while nodes facing the camera take its axes instead.
 * r3d_EvalValueSource supplies the animated scales and angles from wave tables or channels. Both
 * read r3d_DrawTime, and computed matrices go to one static array that the next call reuses.
 */
#include "render/r3dnode.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/r3dstate.h"

u32 r3d_DrawTime = 0;

namespace {

constexpr f64 kTwoPi = 6.283185307179586;

FloatMatrix g_out[R3D_NODE_MATRICES];

void rotationPart(const FloatMatrix* in, FloatMatrix* out) {
    *out = *in;
    // Element 3,3 can hold the hidden mark 0, so it goes back to 1 before the matrix enters a
    // product.
    out->m[3][0] = out->m[3][1] = out->m[3][2] = 0;
    out->m[3][3] = 1;
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0;
}

void mul(FloatMatrix* acc, const FloatMatrix* b) { *acc = *fmat_Multiply(acc, b); }

void rotate(FloatMatrix* acc, i32 axis, f32 angle) {
    FloatMatrix r;
    if (axis == 0) fmat_RotationX(&r, angle);
    else if (axis == 1) fmat_RotationY(&r, angle);
    else fmat_RotationZ(&r, angle);
    mul(acc, &r);
}

// Adds the pivot placed by the parent's matrix to the translation.
void hang(FloatMatrix* m, const f32* pivot, const FloatMatrix* parent) {
    f32 p[3];
    fmat_TransformPoint(parent, pivot, p);
    m->m[3][0] += p[0];
    m->m[3][1] += p[1];
    m->m[3][2] += p[2];
}

}  // namespace

f64 r3d_EvalValueSource(const ValueSource* s) {
    if (s->kind < 16) return 0;
    const u32 t = static_cast<u32>(r3d_DrawTime * 256u) / 1000u;
    // With 256 ticks a second, a speed of 256 plays the 256-entry table once a second; index
    // shifts the starting phase.
    const u32 ts = t * s->speed;
    const u32 phase = (((ts & 0xFFFF) >> 8) + s->index) & 255;
    const i64 frac = ts & 255;
    const i64 range = static_cast<i64>(s->maximum) - s->minimum;
    const i64 base = static_cast<i64>(s->minimum) * 256;
    if (s->kind == M3DI_VS_CONSTANT) return static_cast<f64>(base);
    // A channel at 65536 gives the full range: minimum 0 and maximum 10 yield 65536 x 10 >> 8 =
    // 2560, or 10 in 1/256 units.
    if (s->kind == 113) return static_cast<f64>(((static_cast<i64>(animchan_Values[s->index]) * range) >> 8) + base);
    const i32 k = s->kind & 15;
    switch (k) {
        case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 15:
            return static_cast<f64>(r3d.wave[k][phase] * range + base);
        case 6: return static_cast<f64>((util_Rand() & 255) * range + base);
        case 7: case 10: {
            const u8* w = r3d.wave[k];
            const i64 v = (static_cast<i64>(w[(phase + 1) & 255]) - w[phase]) * frac + static_cast<i64>(w[phase]) * 256;
            return static_cast<f64>(((v * range) >> 8) + base);
        }
        default: return 0;
    }
}

FloatMatrix* r3d_DrawObjectNodes(const RModel* level, FloatMatrix* in, const FloatMatrix* extra) {
    const i32 n = level->partCount < R3D_NODE_MATRICES ? level->partCount : R3D_NODE_MATRICES;
    if (!level->nodeAnims || !(level->flags & RMODEL_NODE_ANIM)) {
        if (!extra) return in;
        for (i32 i = 0; i < n; ++i) {
            if (in[i].m[3][3] != 0) g_out[i] = *fmat_Multiply(&in[i], extra);
            else g_out[i].m[3][3] = 0;
        }
        return g_out;
    }
    const f32 t = static_cast<f32>(static_cast<f64>(r3d_DrawTime) * kTwoPi / 1000.0);
    for (i32 i = 0; i < n; ++i) {
        const NodeAnimRecord& r = level->nodeAnims[i];
        // A parent must come before its children, because g_out[p] is read while the array is
        // being filled. An index past the end falls back to the node itself.
        const i32 p = r.parent < n ? r.parent : i;
        const i32 s = r.source < n ? r.source : i;
        const f32* P = level->groups[s].pivot;
        g_out[i] = in[i];
        const FloatMatrix* RM = nullptr;
        FloatMatrix RMinv;
        if (r.rmatrix > 0 && r.rmatrix < level->matrixCount && level->matrices) {
            RM = reinterpret_cast<const FloatMatrix*>(&level->matrices[r.rmatrix]);
            RMinv = *fmat_Inverse(RM);
        }
        FloatMatrix rot;
        rotationPart(&in[s], &rot);
        FloatMatrix M;
        if (!(r.flags & NODE_ANIMATED)) {
            // The pivot goes to the origin, the node turns, and hang puts the pivot where the
            // parent's matrix places it.
            fmat_Translation(&M, -P[0], -P[1], -P[2]);
            mul(&M, &rot);
            hang(&M, P, &g_out[p]);
        } else {
            f32 sx = 1, sy = 1, sz = 1;
            // Kind 0 keeps the factor 1. A constant 512 evaluates to 131072, and 131072 / 65536 is
            // a scale of 2.
            if ((r.flags & NODE_SCALE) && r.scale[0].kind) {
                sx = sy = sz = static_cast<f32>(r3d_EvalValueSource(&r.scale[0]) / 65536.0);
            } else if (r.flags & NODE_SCALE_XYZ) {
                if (r.scale[0].kind) sx = static_cast<f32>(r3d_EvalValueSource(&r.scale[0]) / 65536.0);
                if (r.scale[1].kind) sy = static_cast<f32>(r3d_EvalValueSource(&r.scale[1]) / 65536.0);
                if (r.scale[2].kind) sz = static_cast<f32>(r3d_EvalValueSource(&r.scale[2]) / 65536.0);
            }
            FloatMatrix A;
            fmat_Translation(&A, -sx * P[0], -sy * P[1], -sz * P[2]);
            A.m[0][0] = sx;
            A.m[1][1] = sy;
            A.m[2][2] = sz;
            if (r.flags & (NODE_FACE_CAMERA | NODE_FACE_UPRIGHT) && !(r.flags & (NODE_SPIN | NODE_CHANNEL_ROT))) {
                // A facing node drops its scale, parent and input rotation; Q is its own pivot as
                // the input matrix places it.
                const f32* own = level->groups[i].pivot;
                f32 Q[3], pr[3];
                fmat_TransformPoint(&in[i], own, Q);
                FloatMatrix cam = r3d.camera;
                fmat_RotateVector(&cam, own, pr);
                if (r.flags & NODE_FACE_UPRIGHT && !(r.flags & NODE_FACE_CAMERA)) {
                    // Row 1 becomes straight up and row 2 a level vector square to row 0: m00 =
                    // 0.6 and m02 = 0.8 give (-0.8, 0, 0.6).
                    const f32 m00 = cam.m[0][0], m02 = cam.m[0][2];
                    cam.m[1][0] = 0, cam.m[1][1] = 1, cam.m[1][2] = 0;
                    cam.m[2][0] = -m02, cam.m[2][1] = 0, cam.m[2][2] = m00;
                }
                cam.m[3][0] = Q[0] - pr[0];
                cam.m[3][1] = Q[1] - pr[1];
                cam.m[3][2] = Q[2] - pr[2];
                cam.m[3][3] = in[s].m[3][3];
                g_out[i] = cam;
                continue;
            }
            M = A;
            if (r.flags & NODE_SPIN) {
                // RM and its inverse bracket the turns, so they happen about RM's axes; the
                // inverse must follow the last turn.
                if (RM) mul(&M, RM);
                if (r.spin[2] != 0) rotate(&M, 2, t * r.spin[2]);
                if (r.spin[1] != 0) rotate(&M, 0, t * r.spin[1]);
                if (r.spin[0] != 0) rotate(&M, 1, t * r.spin[0]);
                if (RM) mul(&M, &RMinv);
            } else if (r.flags & NODE_CHANNEL_ROT) {
                if (RM) mul(&M, RM);
                // 4194304 is 16384 x 256, so 16384 source units make a full turn and a constant
                // 4096 a quarter.
                const f64 k = kTwoPi / 4194304.0;
                auto turn = [&](i32 which, i32 axis) {
                    if (r.rot[which].kind) rotate(&M, axis, static_cast<f32>(r3d_EvalValueSource(&r.rot[which]) * k));
                };
                if (r.flags & NODE_ROT_ZXY) {
                    turn(2, 2);
                    turn(1, 0);
                    turn(0, 1);
                } else {
                    turn(0, 1);
                    turn(1, 0);
                    turn(2, 2);
                }
                if (RM) mul(&M, &RMinv);
            }
            mul(&M, &rot);
            hang(&M, P, &g_out[p]);
        }
        M.m[3][3] = in[s].m[3][3];
        g_out[i] = M;
    }
    if (extra) {
        for (i32 i = 0; i < n; ++i) {
            if (in[i].m[3][3] != 0) {
                // The product needs 1 in the element that holds the mark, so the mark is set aside
                // and restored.
                const f32 mark = g_out[i].m[3][3];
                g_out[i].m[3][3] = 1;
                g_out[i] = *fmat_Multiply(&g_out[i], extra);
                g_out[i].m[3][3] = mark;
            } else {
                g_out[i].m[3][3] = 0;
            }
        }
    }
    return g_out;
}
