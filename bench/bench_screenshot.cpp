// Screenshot encoding of a 1600 x 1200 frame, PCX and TGA, each against copying the
// same bytes into a file: the "ratio" counter is the encoder's time over the copy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/imgenc.h"

namespace {

constexpr u32 kW = 1600, kH = 1200;

// A frame like a game picture: smooth sky rows, noisy ground, flat HUD panels.
const std::vector<u32>& frame() {
    static std::vector<u32> px = [] {
        std::vector<u32> p(kW * kH);
        u32 seed = 12345;
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW; ++x) {
                seed = seed * 1664525u + 1013904223u;
                u32 c;
                if (y < kH / 2) c = 0xFF000000u | (40 + y / 8) << 16 | (60 + y / 6) << 8 | 160;
                else c = 0xFF000000u | ((seed >> 8) & 0x3F3F3F) | 0x202010;
                if (y > kH - 120 && x < 400) c = 0xFF101810;
                p[y * kW + x] = c;
            }
        return p;
    }();
    return px;
}

template <typename Encode>
void ratioRun(benchmark::State& state, Encode encode) {
    const std::vector<u32>& px = frame();
    using clock = std::chrono::steady_clock;
    double enc = 0, copy = 0;
    for (auto _ : state) {
        FILE* f = tmpfile();
        const auto a = clock::now();
        encode(f, px);
        const auto b = clock::now();
        rewind(f);
        fwrite(px.data(), 4, px.size(), f);
        fflush(f);
        const auto c = clock::now();
        fclose(f);
        enc += std::chrono::duration<double>(b - a).count();
        copy += std::chrono::duration<double>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["encode_ms"] = enc / n * 1e3;
    state.counters["copy_ms"] = copy / n * 1e3;
    state.counters["ratio"] = copy > 0 ? enc / copy : 0;
}

void BM_PcxOverCopy(benchmark::State& state) {
    std::vector<u8> scratch(imgenc_PcxRowBufferSize(kW));
    ratioRun(state, [&](FILE* f, const std::vector<u32>& px) {
        imgenc_WritePcx(f, px.data(), kW, kH, scratch.data());
        fflush(f);
    });
}
BENCHMARK(BM_PcxOverCopy)->Unit(benchmark::kMillisecond);

void BM_TgaOverCopy(benchmark::State& state) {
    ratioRun(state, [](FILE* f, const std::vector<u32>& px) {
        imgenc_WriteTga(f, px.data(), kW, kH);
        fflush(f);
    });
}
BENCHMARK(BM_TgaOverCopy)->Unit(benchmark::kMillisecond);

}  // namespace
