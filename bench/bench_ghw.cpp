// The graphics layer's immediate drawing: small batches of screen vertices through the
// interface table and the layer's vertex ring (one lock and one draw a call, no
// allocation), and pen lines. Writes "ghw.txt" in the working folder as the game does.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"

namespace {

constexpr u32 kSize = 256;
constexpr int kQuadsPerBatch = 8;  // 48 vertices: a line of text or a few sprites
constexpr int kBatchesPerFrame = 256;

struct Layer {
    bool ok = false;
    std::vector<std::vector<GhwVertex>> batches;

    Layer() {
        if (!bench_StartLayer("GHWBENCH", kSize)) return;
        for (int b = 0; b < kBatchesPerFrame; b++) {
            std::vector<GhwVertex> v;
            for (int q = 0; q < kQuadsPerBatch; q++) {
                const f32 x = f32((b * kQuadsPerBatch + q) % 120) * 2, y = f32(b % 120) * 2;
                const u32 c = 0xFF000000u | u32(b * 0x010203);
                const f32 x1 = x + 2, y1 = y + 2;
                for (auto [px, py] : {std::pair{x, y}, {x1, y}, {x, y1}, {x1, y}, {x1, y1}, {x, y1}}) {
                    GhwVertex g{};
                    g.x = px;
                    g.y = py;
                    g.rhw = 1.0f;
                    g.diffuse = c;
                    v.push_back(g);
                }
            }
            batches.push_back(std::move(v));
        }
        ok = true;
    }
};

Layer& layer() {
    static Layer l;
    return l;
}

void BM_GhwDrawPrimitiveBatches(benchmark::State& state) {
    Layer& l = layer();
    if (!l.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        Ghw.BeginScene();
        for (const std::vector<GhwVertex>& b : l.batches)
            Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, b.data(), u32(b.size()));
        Ghw.EndScene();
        pl_D3D8Finish(Ghw_GetDevice());
    }
    state.counters["draws/s"] = benchmark::Counter(double(state.iterations()) * kBatchesPerFrame,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GhwDrawPrimitiveBatches)->Unit(benchmark::kMillisecond);

void BM_GhwPenLines(benchmark::State& state) {
    Layer& l = layer();
    if (!l.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        Ghw.BeginScene();
        Ghw.MoveToXY(0, 0);
        for (int i = 0; i < 1024; i++) Ghw.LineToXY((i * 37) % kSize, (i * 91) % kSize);
        Ghw.EndScene();
        pl_D3D8Finish(Ghw_GetDevice());
    }
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * 1024, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GhwPenLines)->Unit(benchmark::kMillisecond);

}  // namespace
