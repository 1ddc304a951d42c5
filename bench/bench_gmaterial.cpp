// Applying materials: the handle checks, the texture binds, the cached stage program and
// the state shadow, with few and with many live materials and textures (the cost of an
// apply must not grow with them), and the search a new description costs once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/gmaterial.h"
#include "platform/win/window.h"

namespace {

struct Layer {
    bool ok = bench_StartLayer("GMATBENCH", 64);
};

Layer& layer() {
    static Layer l;
    return l;
}

// Materials of a few descriptions over live textures; state.range(0) of them.
std::vector<GMaterial*> makeMaterials(u32 count) {
    Ghw.DestroyAllObjects();
    std::vector<u32> px(16, 0xFF808080u);
    const u32 flags[] = {0x621, 0x221, 0x631, 0x80200, 0x651};
    std::vector<GMaterial*> out;
    for (u32 i = 0; i < count; i++) {
        char name[16];
        snprintf(name, sizeof name, "t%u", i);
        GTexture* t = Ghw.CreateTextureFromPixels(name, px.data(), 4, 4, 0, i & 1);
        out.push_back(Ghw.CreateMaterial(t, flags[i % 5]));
    }
    return out;
}

void BM_GhwApplyMaterial(benchmark::State& state) {
    if (!layer().ok) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<GMaterial*> m = makeMaterials(u32(state.range(0)));
    // The same 64 applied in turn, whatever the number alive.
    size_t i = 0;
    Ghw.BeginScene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ghw.ApplyMaterial(m[i], GMAT_SCREEN_SPACE));
        i = (i + 1) % 64;
    }
    Ghw.EndScene();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GhwApplyMaterial)->Arg(64)->Arg(4096);

void BM_GstageSearchNewDescription(benchmark::State& state) {
    if (!layer().ok) {
        state.SkipWithError("no device");
        return;
    }
    u32 key = 0;
    for (auto _ : state) {
        if (GStage_Cache.count >= GSTAGE_CACHE_SIZE) {
            state.PauseTiming();
            GMaterial_DestroyAll();
            state.ResumeTiming();
        }
        // Every key and second word once: each call searches.
        benchmark::DoNotOptimize(GStage_FindDouble(key & 0x3FFF, key >> 14));
        key++;
    }
}
BENCHMARK(BM_GstageSearchNewDescription);

}  // namespace
