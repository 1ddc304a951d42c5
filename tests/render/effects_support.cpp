// What the effects' draw tests set through the renderer's hook declarations (kept apart:
// those declarations and the node transforms' cannot share a file).
#include <cmath>
#include <initializer_list>

#include "render/frustum.h"
#include "render/render_hooks.h"

// The main view record for an eye looking at a target (16.16 world units) on a screen
// of the size, with a vertical field of view of 60 degrees: the angles are those that
// put the target straight ahead along the view record's depth axis.
void effects_SetView(const i32* eye, const i32* target, i32 width, i32 height) {
    const f64 dx = target[0] - static_cast<f64>(eye[0]), dy = target[1] - static_cast<f64>(eye[1]),
              dz = target[2] - static_cast<f64>(eye[2]);
    const f64 turn = 4294967296.0 / (2.0 * 3.14159265358979);
    const f64 yaw = std::atan2(dy, dx), pitch = std::atan2(dz, std::sqrt(dx * dx + dy * dy));
    const f64 hfov = 2.0 * std::atan(std::tan(3.14159265358979 / 6.0) * width / height) * 180.0 / 3.14159265358979;
    CameraInput c{};
    for (int k = 0; k < 3; ++k) c.position[k] = eye[k];
    c.screen[0] = width;
    c.screen[1] = height;
    c.viewport[2] = width - 1;
    c.viewport[3] = height - 1;
    c.fov = static_cast<i32>(hfov * 65536.0);
    // The engine's angle conventions are tried in turn; the right one puts the target on
    // the depth axis.
    const f64 yaws[4] = {yaw, -yaw, yaw - 3.14159265358979 / 2, 3.14159265358979 / 2 - yaw};
    f64 best = 1e300;
    CameraInput chosen = c;
    for (f64 y : yaws)
        for (f64 p : {pitch, -pitch}) {
            CameraInput t = c;
            t.angles[0] = static_cast<u32>(static_cast<i64>(std::llround(y * turn)));
            t.angles[1] = static_cast<u32>(static_cast<i64>(std::llround(p * turn)));
            frustum_SetupView(&r3d_CurrentView, &t);
            const FixMatrix& m = r3d_CurrentView.matrix;
            f64 v[3];
            for (int r = 0; r < 3; ++r) v[r] = (dx * m.m[4 * r] + dy * m.m[4 * r + 1] + dz * m.m[4 * r + 2]) / 4194304.0;
            const f64 off = (v[0] > 0 ? 0 : 1e200) + v[1] * v[1] + v[2] * v[2];
            if (off < best) best = off, chosen = t;
        }
    frustum_SetupView(&r3d_CurrentView, &chosen);
}

void effects_BindTransform(ModelHeader* model) {
    if (model) model->transformHandler = objtype_GetTransformHandler(model->drawType[0]);
}
