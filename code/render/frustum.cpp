/*
 * Builds a view record from a camera and clips spheres and segments against it in fixed point.
 * frustum_SetupView must run first, because the clip functions read its planes, focal length and
 * centre. They take points in camera space, where x is depth, y points left and z points up, and
 * change them in place. Plane normals are scaled so that 0x400000 is 1.0.
 */
#include "render/frustum.h"

#include <cmath>
#include <cstdlib>

#include "core/fx.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"

ViewRecord r3d_CurrentView;

namespace {

// The 64-bit product keeps large coordinates from overflowing before the shift.
inline i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }
inline i32 mul16(i64 a, i64 b) { return static_cast<i32>((a * b) >> 16); }

// The distances of a camera-space point to planes 1..4 (left, right, upper, lower).
void sideDistances(const ViewRecord* v, const i32* p, i32* d) {
    // The left and right planes have no z part and the upper and lower ones no y part, so two
    // products are enough.
    for (i32 k = 1; k <= 2; ++k) d[k - 1] = mul22(v->planes[k][0], p[0]) + mul22(v->planes[k][1], p[1]);
    for (i32 k = 3; k <= 4; ++k) d[k - 1] = mul22(v->planes[k][0], p[0]) + mul22(v->planes[k][2], p[2]);
}

void setupPlanes(ViewRecord* v, i32 w, i32 h, i32 fov) {
    // The factor is pi / 180 / 65536, so fov is in 16.16 degrees. For 90 degrees and a width of
    // 640, the half angle is 45 degrees and focal is 320; a height of 480 then gives a vertical
    // half angle of about 36.9 degrees.
    const f64 ha = static_cast<f64>(fov >> 1) * 2.663160705566406e-7;
    const i32 focal = static_cast<i32>(w * 0.5 / std::tan(ha) + 0.5);
    const f64 va = std::atan(static_cast<f64>((h + 1) >> 1) / (focal > 0 ? focal : 1));
    const f64 k = 4194304.0;
    const i32 sh = static_cast<i32>(std::sin(ha) * k), ch = static_cast<i32>(std::cos(ha) * k);
    const i32 sv = static_cast<i32>(std::sin(va) * k), cv = static_cast<i32>(std::cos(va) * k);
    // The normals point inwards, so a positive distance is inside.
    const i32 planes[5][4] = {{0x400000, 0, 0, FRUSTUM_NEAR}, {sh, -ch, 0, 0}, {sh, ch, 0, 0}, {sv, 0, -cv, 0}, {sv, 0, cv, 0}};
    for (i32 i = 0; i < 5; ++i)
        for (i32 j = 0; j < 4; ++j) v->planes[i][j] = planes[i][j];
    v->focal = focal;
}

}  // namespace

i32 frustum_DrawRange() { return env_FogDistance > 0 ? env_FogDistance : ENV_MAX_DRAW_RANGE; }

void frustum_SetupView(ViewRecord* v, const CameraInput* c) {
    // A viewport side of at least one pixel and a field of view of 1 to 179 degrees keep
    // the plane set-up away from tan 0 and tan 90.
    i32 w = c->viewport[2] - c->viewport[0] + 1, h = c->viewport[3] - c->viewport[1] + 1;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    i32 fov = c->fov;
    if (fov < (1 << 16)) fov = 1 << 16;
    if (fov > (179 << 16)) fov = 179 << 16;
    // The trigonometry is redone only when the size or the clamped field of view changes; a focal
    // of 0 marks a record not yet set up.
    if (w != v->size[0] || h != v->size[1] || fov != v->fov || v->focal == 0) setupPlanes(v, w, h, fov);
    v->size[0] = w;
    v->size[1] = h;
    v->centre[0] = c->viewport[0] + (w >> 1);
    v->centre[1] = c->viewport[1] + (h >> 1);
    v->centreFix[0] = static_cast<i32>(static_cast<u32>(v->centre[0]) << 16);
    v->centreFix[1] = static_cast<i32>(static_cast<u32>(v->centre[1]) << 16);
    v->spare = c->spare;
    for (i32 i = 0; i < 3; ++i) v->position[i] = c->position[i], v->angles[i] = c->angles[i];
    for (i32 i = 0; i < 2; ++i) v->screen[i] = c->screen[i];
    for (i32 i = 0; i < 4; ++i) v->viewport[i] = c->viewport[i];
    v->fov = fov;
    for (i32 i = 0; i < 3; ++i) fx_SinCos(v->angles[i], &v->trig[2 * i + 1], &v->trig[2 * i]);

    // Translate, then turn by -yaw, -pitch and -roll.
    FixMatrix r;
    fxmat_Translation(&v->matrix, -v->position[0], -v->position[1], -v->position[2]);
    // Negating the second value of each trig pair reverses the turn.
    fxmat_AxisRotation(&r, 2, v->trig[0], -v->trig[1]);
    fxmat_Multiply(&r, &v->matrix, &v->matrix);
    fxmat_AxisRotation(&r, 1, v->trig[2], -v->trig[3]);
    fxmat_Multiply(&r, &v->matrix, &v->matrix);
    fxmat_AxisRotation(&r, 0, v->trig[4], -v->trig[5]);
    fxmat_Multiply(&r, &v->matrix, &v->matrix);
    // Drops the translation, leaving a pure rotation.
    v->matrix.m[12] = v->matrix.m[13] = v->matrix.m[14] = 0;
    v->matrix.m[15] = 0;

    v->position[1] -= 1;
    FloatMatrix t, m;
    // The negated eye position in graphics axes, which are (-y, z, x) of the world.
    fmat_Translation(&t, static_cast<f32>(v->position[1]) / 65536.0f, -static_cast<f32>(v->position[2]) / 65536.0f,
                     -static_cast<f32>(v->position[0]) / 65536.0f);
    m = t;
    const i32 axes[3] = {2, 1, 0};
    for (i32 i = 0; i < 3; ++i) {
        fmat_AxisRotationFix(&t, axes[i], v->trig[2 * i], v->trig[2 * i + 1]);
        m = *fmat_Multiply(&m, &t);
    }
    v->view = m;
}

i32 frustum_ClipSphere(ViewRecord* v, i32* p, i32 r) {
    v->clipFlags = 1;
    // 1.25 times the radius: a sphere fully inside but close to a plane is still flagged for
    // clipping.
    const i32 r2 = mul16(r, 0x14000);
    const i32 d0 = mul22(p[0], 0x400000) - FRUSTUM_NEAR;
    // A return of 1 means out of view, 0 means clear of the planes; otherwise bit 1 stands for the
    // near plane and bits 2 to 5 for the sides.
    if (d0 < -r) return 1;
    i32 flags = d0 <= r2 ? 2 : 0;
    if (static_cast<i64>(d0) - r > frustum_DrawRange()) return 1;
    i32 d[4];
    sideDistances(v, p, d);
    for (i32 k = 0; k < 4; ++k) {
        if (d[k] < -r) return 1;
        if (d[k] <= r2) flags |= 4 << k;
    }
    // The sphere reaches the camera's own depth, where projection is meaningless, so fixed values
    // are returned and p stays in camera space.
    if (p[0] < r) {
        v->clipFlags = FRUSTUM_INSIDE;
        v->projRadius = FRUSTUM_INSIDE_RADIUS;
        return FRUSTUM_INSIDE;
    }
    // 2^32 / depth in 16.16, then times the focal length.
    const i64 inv = (static_cast<i64>(1) << 32) / p[0];
    // Pixels per unit at this depth, in 16.16: focal 320 at depth 2.0 gives 160.0, so a radius of
    // 0.5 projects to 80 pixels.
    const i64 s = (inv * (static_cast<i64>(v->focal) << 16)) >> 16;
    v->clipFlags = flags;
    v->projRadius = static_cast<i32>((static_cast<i64>(r) * s) >> 16);
    const i32 x = p[0], y = p[1], z = p[2];
    // Subtracted because screen coordinates grow to the right and downwards.
    p[0] = static_cast<i32>(static_cast<i64>(v->centreFix[0]) - ((static_cast<i64>(y) * s) >> 16));
    p[1] = static_cast<i32>(static_cast<i64>(v->centreFix[1]) - ((static_cast<i64>(z) * s) >> 16));
    p[2] = x;
    return flags;
}

void frustum_ClipToPlane(i32* p, const i32* q, i32 dp, i32 dq) {
    const i64 a = llabs(dp), b = llabs(dq);
    // Moves p towards q by its share of the two distances: dp = -100 and dq = 300 give t = 16384,
    // a quarter of the way. Two zero distances leave p where it is.
    i64 t = a + b ? (a << 16) / (a + b) : 0;
    if (t > 65536) t = 65536;
    for (i32 i = 0; i < 3; ++i) p[i] = static_cast<i32>(p[i] + ((static_cast<i64>(q[i]) - p[i]) * t >> 16));
}

i32 frustum_ClipSegment(ViewRecord* v, i32* a, i32* b) {
    const i32 da = mul22(a[0], 0x400000) - FRUSTUM_NEAR, db = mul22(b[0], 0x400000) - FRUSTUM_NEAR;
    if (da < 16 && db < 16) return 0;
    if (da < 16) frustum_ClipToPlane(a, b, da, db);
    else if (db < 16) frustum_ClipToPlane(b, a, db, da);
    for (i32 k = 0; k < 4; ++k) {
        i32 ea[4], eb[4];
        // Measured afresh for each plane, since the previous cut may have moved an end.
        sideDistances(v, a, ea);
        sideDistances(v, b, eb);
        if (ea[k] < 0 && eb[k] < 0) return 0;
        if (ea[k] < 0) frustum_ClipToPlane(a, b, ea[k], eb[k]);
        else if (eb[k] < 0) frustum_ClipToPlane(b, a, eb[k], ea[k]);
    }
    return 1;
}
