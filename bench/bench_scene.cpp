// The visible-object gathering over full object tables (every item, decoration and
// ring slot used, half of them in view) against the same pass over empty tables, and the
// frustum's sphere test on its own. The renderer's CPU time per gathered object is the
// difference of the first two.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/fx.h"
#include "render/frustum.h"
#include "render/scene.h"
#include "terrain/terrain_hooks.h"
#include "world/dcb.h"

namespace {

constexpr i32 U = 65536;

ItemDef g_def;
ModelHeader g_model;
CModel g_cmodel;

void setupView() {
    fx_BuildSinTable();
    env_FogDistance = 512 * U;
    CameraInput c = {};
    c.viewport[2] = 639, c.viewport[3] = 479;
    c.fov = 0x410000;
    frustum_SetupView(&r3d_CurrentView, &c);
}

void fill(dcb* table, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        dcb& o = table[i];
        memset(&o, 0, sizeof o);
        o.typeIndex = 1;
        o.def = &g_def;
        o.model = &g_model;
        // Half ahead of the camera, half behind it, spread across the view.
        const i32 ahead = (i & 1) ? 1 : -1;
        o.place = {ahead * static_cast<i32>(20 + (i % 400)) * U, static_cast<i32>(i % 61 - 30) * U, 0, 0, 0, 0};
    }
}

void BM_GatherFullTables(benchmark::State& state) {
    setupView();
    dcb_ClearTables();
    memset(&g_def, 0, sizeof g_def);
    g_def.kind = ITEM_OBJECT;
    memset(&g_model, 0, sizeof g_model);
    memset(&g_cmodel, 0, sizeof g_cmodel);
    g_model.boundingRadius = 2 * U;
    g_model.cmodel = &g_cmodel;
    const i32 box[6] = {-U, U, -U, U, 0, 2 * U};
    memcpy(g_cmodel.box, box, sizeof box);
    fill(dcb_Items, DCB_ITEMS);
    dcb_ItemCount = DCB_ITEMS;
    fill(dcb_Decorations, DCB_DECORATIONS);
    dcb_DecorationCount = DCB_DECORATIONS;
    fill(dcb_RingA.slots, DCB_RING);
    for (auto _ : state) {
        scene_GatherVisible();
        benchmark::DoNotOptimize(scene_SmallList.count);
    }
    state.counters["listed"] = scene_SmallList.count + scene_BigList.count;
    state.counters["dropped"] = scene_SmallList.dropped;
    dcb_ClearTables();
}
BENCHMARK(BM_GatherFullTables);

void BM_GatherEmptyTables(benchmark::State& state) {
    setupView();
    dcb_ClearTables();
    for (auto _ : state) {
        scene_GatherVisible();
        benchmark::DoNotOptimize(scene_SmallList.count);
    }
}
BENCHMARK(BM_GatherEmptyTables);

void BM_ClipSphere(benchmark::State& state) {
    setupView();
    i32 n = 0;
    for (auto _ : state) {
        i32 p[3] = {(50 + (n & 255)) * U, ((n * 7) % 80 - 40) * U, ((n * 3) % 40 - 20) * U};
        benchmark::DoNotOptimize(frustum_ClipSphere(&r3d_CurrentView, p, 2 * U));
        ++n;
    }
}
BENCHMARK(BM_ClipSphere);

}  // namespace
