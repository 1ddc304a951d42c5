// The fragment ring.
#include "ghw/ghw.h"
#include "render/objtype.h"
#include "render/r3ddraw.h"
#include "world/hookrec.h"
#include "world/frag.h"

#include <cstdlib>
#include <cstring>

#include "core/conv.h"
#include "core/fmat.h"
#include "core/fx.h"
#include "render/frustum.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "render/scene.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"

// Keeps loose model pieces in a fixed ring and carries them from launch to rest. frag_Launch fills
// a slot, frag_UpdateAll moves the live ones, frag_CullVisible lists those in view, and
// frag_DrawVisible draws that list. A null model marks a free slot throughout. The visible list
// points into the pool, so it must be rebuilt after fragments have moved and before they are
// drawn.
Fragment frag_Pool[FRAG_POOL];
u32 frag_Next = 0;
FragVisible frag_Visible[FRAG_POOL];
u32 frag_VisibleCount = 0;

void frag_ClearAll() {
    memset(frag_Pool, 0, sizeof frag_Pool);
    frag_Next = 0;
    frag_VisibleCount = 0;
}

// Does not look for a free slot: when the ring comes round, the oldest fragment is overwritten,
// even if still moving. It therefore cannot fail.
Fragment* frag_Alloc() {
    Fragment* f = &frag_Pool[frag_Next];
    memset(f, 0, sizeof *f);
    frag_Next = (frag_Next + 1) % FRAG_POOL;
    return f;
}

void frag_UpdateAll() {
    for (Fragment& f : frag_Pool)
        if (f.model && f.move) f.move(&f);
}

u32 frag_RandomAngle(f64 minimum, f64 maximum) {
    // The game's own second generator, so every machine and a replay spin alike.
    const i32 r = fx_Random2() % 100;
    const i64 top = static_cast<i64>(maximum * 11930464.0);
    const i64 low = static_cast<i64>(minimum * 11930464.0);
    // Takes r percent of the maximum and lifts it to the minimum, so the spread is not even. For
    // 1.5 to 3.0 degrees, an r up to 50 gives 1.5 and an r of 80 gives 2.4.
    i64 a = static_cast<i64>(r * 0.01 * static_cast<f64>(top));
    if (a < low) a = low;
    return static_cast<u32>(a);
}

Fragment* frag_Launch(ModelHeader* model, i32 part, const i32* v, const i32* p, i32 k) {
    Fragment* f = frag_Alloc();
    f->model = model;
    f->part = static_cast<u8>(part);
    f->radius = model ? model->boundingRadius : 0;
    f->move = frag_MovePart;
    f->draw = frag_DrawPart;
    for (i32 a = 0; a < 3; ++a) {
        f->pos[a] = p[a];
        // k is a plain whole multiplier, not 16.16: a velocity of 1000 with k = 3 gives 3000.
        f->vel[a] = static_cast<i32>(static_cast<i64>(v[a]) * k);
    }
    Placement pl{p[0], p[1], p[2], 0, 0, 0};
    fxmat_FromPlacement(&f->matrix, &pl);
    // With no bounces the fragment ends at its first ground contact, unless the caller raises the
    // count on the returned record. The effect slots are zero as well.
    f->bouncesLeft = 0;
    f->spinYaw = frag_RandomAngle(1.5, 3.0);
    f->spinPitch = frag_RandomAngle(1.5, 3.0);
    f->spinRoll = frag_RandomAngle(1.5, 3.0);
    return f;
}

namespace {

void effectAt(const Fragment* f, i32 slot, i32 x, i32 y, i32 z) {
    // Slot value 0 means no effect.
    if (f->effects[slot]) ptl_SpawnAt(nullptr, nullptr, x, y, z, f->effects[slot]);
}

}  // namespace

// Moves by one tick, then handles ground and water. The matrix holds the true position; pos is
// copied from it at the end for frag_CullVisible.
void frag_MovePart(Fragment* f) {
    // 1.
    f->matrix.m[3] += f->vel[0];
    f->matrix.m[7] += f->vel[1];
    // Gravity is applied before the height changes, so it already acts in the first tick.
    f->vel[2] -= 334;
    f->matrix.m[11] += f->vel[2];
    f->heading += f->spinYaw;
    f->pitch += f->spinPitch;
    fxmat_RotateByAngles(&f->matrix, f->spinYaw, f->spinPitch, f->spinRoll);
    const i32 x = f->matrix.m[3], y = f->matrix.m[7];
    i32 z = f->matrix.m[11];
    // 2.
    const i32 ground = polytrn_GetHeightSmooth(x, y);
    const i32 g = ground + 1638;
    if (z >= env_WaterLevel) {
        // 3.
        if (z >= g) {
            effectAt(f, FRAG_FX_TRAIL, x, y, z);
        } else if (f->bouncesLeft > 0) {
            // Effects come only with the early bounces: of 10, those with 10 and 9 left pass,
            // while 8 / 10 = 0.8 does not. The first test avoids dividing by zero.
            if (f->bouncesAtStart > 0 && static_cast<f64>(f->bouncesLeft) / f->bouncesAtStart > 0.85) {
                effectAt(f, FRAG_FX_BOUNCE_A, x, y, z);
                effectAt(f, FRAG_FX_BOUNCE_B, x, y, z);
            }
            --f->bouncesLeft;
            // Halved as a signed value, so a backward spin of -2 becomes -1 and not a huge forward
            // one.
            f->spinYaw = static_cast<u32>(static_cast<i32>(f->spinYaw) / 2);
            f->spinPitch = static_cast<u32>(static_cast<i32>(f->spinPitch) / 2);
            f->vel[0] = static_cast<i32>(f->vel[0] * 0.95);
            f->vel[1] = static_cast<i32>(f->vel[1] * 0.95);
            f->vel[2] -= 642252;
            z = g;
            f->matrix.m[11] = z;
        } else {
            f->matrix.m[11] = ground + 0x8000;
            polytrn_AddScorch(x, y, 7);
            effectAt(f, FRAG_FX_REST, x, y, ground + 0x8000);
            // Clearing the record frees the slot. The return must follow, or the code below would
            // write into it again.
            memset(f, 0, sizeof *f);
            return;
        }
        if (gameloop_GameTick & 1) effectAt(f, FRAG_FX_ODD, x, y, z);
    } else {
        // 4.
        if (z - f->vel[2] >= env_WaterLevel) effectAt(f, FRAG_FX_SPLASH, x, y, z);
        // A fragment that sinks to the bottom goes without a scorch or rest effect.
        if (z < g) {
            memset(f, 0, sizeof *f);
            return;
        }
    }
    // 5.
    f->pos[0] = f->matrix.m[3];
    f->pos[1] = f->matrix.m[7];
    f->pos[2] = f->matrix.m[11];
}

void frag_CullVisible() {
    frag_VisibleCount = 0;
    ViewRecord* view = &r3d_CurrentView;
    const i64 range = frustum_DrawRange();
    for (Fragment& f : frag_Pool) {
        if (!f.model) continue;
        const i64 reach = static_cast<i64>(f.radius) + range;
        const i64 dx = static_cast<i64>(f.pos[0]) - view->position[0];
        const i64 dy = static_cast<i64>(f.pos[1]) - view->position[1];
        const i64 dz = static_cast<i64>(f.pos[2]) - view->position[2];
        // A cheap square test in 64 bits spares far fragments the rotation and the sphere test.
        if (llabs(dx) > reach || llabs(dy) > reach) continue;
        // View space: the rotation rows (2.22) applied to the offset.
        i64 v[3];
        for (i32 r = 0; r < 3; ++r)
            v[r] = (dx * view->matrix.m[4 * r] + dy * view->matrix.m[4 * r + 1] + dz * view->matrix.m[4 * r + 2]) >> 22;
        if (llabs(v[0]) >= reach) continue;
        i32 point[3] = {static_cast<i32>(v[0]), static_cast<i32>(v[1]), static_cast<i32>(v[2])};
        const i32 clip = frustum_ClipSphere(view, point, f.radius);
        if (clip == 1) continue;
        // Cannot overflow, since each pool slot adds at most one entry to a list of the same size.
        FragVisible& e = frag_Visible[frag_VisibleCount++];
        e.fragment = &f;
        // The sphere's projected radius, the size the detail levels switch on.
        e.viewScale = view->projRadius;
        e.clip = clip;
        e.viewX = static_cast<i16>(v[0] >> 16);
        e.viewY = static_cast<i16>(v[1] >> 16);
        e.viewZ = static_cast<i32>(v[2]);
    }
}

void frag_DrawVisible() {
    for (u32 i = 0; i < frag_VisibleCount; ++i) {
        FragVisible* e = &frag_Visible[i];
        const ModelHeader* m = e->fragment->model;
        // The slot may have been cleared since the list was built.
        if (!m) continue;
        // The detail setting scales the apparent size: 0 gives 0.34 and 2 gives 1.0, so higher
        // detail switches to coarser levels later.
        const i32 metric = static_cast<i32>(e->viewScale * (scene_ObjectDetail * 0.33 + 0.34));
        if (metric <= 0xC000) continue;
        i32 level = 3;
        if (m->lodCount <= 1 || metric > m->switchSize[0]) level = 0;
        else if (m->lodCount >= 2 && metric > m->switchSize[1]) level = 1;
        else if (m->lodCount >= 3 && metric > m->switchSize[2]) level = 2;
        // Level 3 stands for smaller than the switch sizes tested and is pulled back to the last
        // level there is: with two levels it becomes 1.
        if (level >= m->lodCount) level = m->lodCount > 0 ? m->lodCount - 1 : 0;
        if (e->fragment->draw) e->fragment->draw(e, level);
        else frag_DrawDefault(e, level);
    }
}

namespace {

void drawWith(Fragment* f, i32 level, u32 hidden) {
    ModelHeader* m = f->model;
    if (!m || level < 0 || level >= MODEL_LEVELS || !m->level[level]) return;
    RModel* r = m->level[level];
    FloatMatrix fm;
    conv_FixMatrixToFloat(&fm, &f->matrix);
    const i32 n = r->partCount < R3D_NODE_MATRICES ? r->partCount : R3D_NODE_MATRICES;
    for (i32 i = 0; i < n; ++i) {
        // All parts get the same matrix, so the fragment moves as one rigid piece.
        objtype_NodeMatrices[i] = fm;
        // A zero in this corner marks the part as hidden. The mask has 32 bits, so later parts
        // cannot be hidden.
        if (i < 32 && (hidden >> i & 1)) objtype_NodeMatrices[i].m[3][3] = 0.0f;
    }
    hookrec_Add("r3d_DrawObject", r);
    if (Ghw_Layer.initialised) r3d_DrawObject(r, objtype_NodeMatrices);
}

}  // namespace

void frag_DrawDefault(FragVisible* e, i32 level) { drawWith(e->fragment, level, e->fragment->hiddenParts); }

void frag_DrawPart(FragVisible* e, i32 level) {
    Fragment* f = e->fragment;
    u32 hidden = 0;
    // Hides all parts but its own: part 3 gives 0xFFFFFFF7. Part 0 hides nothing and draws the
    // whole model; part 32 and above hides the first 32.
    if (f->part) hidden = ~(f->part < 32 ? 1u << f->part : 0u);
    drawWith(f, level, hidden);
}
