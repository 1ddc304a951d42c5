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

// Measures the processor cost of small draws and of pen lines through the interface table. The
// layer and its vertex batches are built once and shared, so the timed loops do nothing but issue
// calls. Each iteration is one scene, followed by a finish call that counts towards real time but
// not towards the processor time per draw or line.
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
                // Quads are 2 pixels wide and wrap after 120 columns, so the far edge is at most
                // 240 and stays inside the 256-pixel target. Batch 20, quad 3 is number 163:
                // column 43, x = 86, y = 40.
                const f32 x = f32((b * kQuadsPerBatch + q) % 120) * 2, y = f32(b % 120) * 2;
                // For high batch numbers the product carries past 24 bits, but the carry falls
                // into an alpha byte that is already FF, so the quads stay opaque.
                const u32 c = 0xFF000000u | u32(b * 0x010203);
                const f32 x1 = x + 2, y1 = y + 2;
                // Two triangles that share the diagonal from (x1, y) to (x, y1), six vertices a
                // quad.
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
    double cpu = 0;
    for (auto _ : state) {
        double c0 = bench_ThreadCpuSeconds();
        Ghw.BeginScene();
        for (const std::vector<GhwVertex>& b : l.batches)
            Ghw.DrawPrimitive(D3DPT_TRIANGLELIST, b.data(), u32(b.size()));
        Ghw.EndScene();
        // The clock is read before the finish call, which keeps the wait for the device out of the
        // figure per draw.
        cpu += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(Ghw_GetDevice());
    }
    const double draws = double(state.iterations()) * kBatchesPerFrame;
    state.counters["draws/s"] = benchmark::Counter(draws, benchmark::Counter::kIsRate);
    state.counters["cpu us/draw"] = draws > 0 ? cpu / draws * 1e6 : 0;
}
BENCHMARK(BM_GhwDrawPrimitiveBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GhwPenLines(benchmark::State& state) {
    Layer& l = layer();
    if (!l.ok) {
        state.SkipWithError("no device");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        double c0 = bench_ThreadCpuSeconds();
        Ghw.BeginScene();
        Ghw.MoveToXY(0, 0);
        // The remainders keep both ends in 0 to 255: step 10 goes to (114, 142). The path repeats
        // every 256 steps, so a frame draws it four times.
        for (int i = 0; i < 1024; i++) Ghw.LineToXY((i * 37) % kSize, (i * 91) % kSize);
        Ghw.EndScene();
        cpu += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(Ghw_GetDevice());
    }
    const double lines = double(state.iterations()) * 1024;
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["cpu us/line"] = lines > 0 ? cpu / lines * 1e6 : 0;
}
BENCHMARK(BM_GhwPenLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
