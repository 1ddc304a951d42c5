// Fixed-point matrix products and the three sine lookups.
#include <benchmark/benchmark.h>

#include "core/fx.h"
#include "core/fxmat.h"

namespace {

void BM_FxmatMultiply(benchmark::State& state) {
    // The table and both matrices are prepared ahead of the loop, so the product alone is timed.
    fx_BuildSinTable();
    const Placement pa = {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u};
    const Placement pb = {-0x40000, 0x50000, 0x60000, 0xE0000000u, 0x02000000u, 0x30000000u};
    FixMatrix a, b, out;
    fxmat_FromPlacement(&a, &pa);
    fxmat_FromPlacement(&b, &pb);
    for (auto _ : state) {
        fxmat_Multiply(&a, &b, &out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler finish the writes to out in each iteration instead of keeping them
        // back.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FxmatMultiply);

void BM_FxmatTransformPoint(benchmark::State& state) {
    fx_BuildSinTable();
    const Placement pa = {0x10000, 0x20000, 0x30000, 0x10000000u, 0x08000000u, 0x04000000u};
    FixMatrix m;
    fxmat_FromPlacement(&m, &pa);
    i32 p[3] = {0x12345, -0x23456, 0x34567};
    for (auto _ : state) {
        // The result is the next input, so each transform waits for the one before it, and source
        // and destination are the same array.
        fxmat_TransformPoint(&m, p, p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FxmatTransformPoint);

// The lookup is a template argument, so each instance calls its function directly and not through
// a run-time pointer.
template <void (*Fn)(u32, i32*, i32*)>
void sinCosLoop(benchmark::State& state) {
    fx_BuildSinTable();
    u32 angle = 0x01234567u;
    i32 sum = 0;
    for (auto _ : state) {
        i32 s, c;
        Fn(angle, &s, &c);
        sum += s ^ c;
        // The step is odd, so the wrapping 32-bit angle takes every value before one repeats, and
        // neighbouring iterations read distant entries.
        angle += 0x9E3779B9u;  // walks the whole table
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FxSinCos(benchmark::State& state) { sinCosLoop<fx_SinCos>(state); }
void BM_FxSinCosNearest(benchmark::State& state) { sinCosLoop<fx_SinCosNearest>(state); }
void BM_FxSinCosFine(benchmark::State& state) { sinCosLoop<fx_SinCosFine>(state); }
BENCHMARK(BM_FxSinCos);
BENCHMARK(BM_FxSinCosNearest);
BENCHMARK(BM_FxSinCosFine);

}  // namespace
