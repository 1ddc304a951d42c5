// Small dynamic batches through the Direct3D-8-shaped device, against the same batches drawn
// with plain OpenGL on the same context in the same run. Reported apart: the wall-time ratio
// (device over OpenGL, which on a software renderer mostly measures the renderer), and the
// calling thread's processor time per draw on each path, whose difference is the device's
// own cost per draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr UINT kRing = 16384;          // vertices in the dynamic buffer
constexpr int kQuadsPerBatch = 8;      // 48 vertices, 960 bytes: a line of text or a few sprites
constexpr int kBatchesPerFrame = 256;

struct Setup {
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    PlGlBaseline* gl = nullptr;
    UINT pos = 0;
    std::vector<std::vector<Vertex>> batches;

    Setup() {
        HWND wnd = bench_Window("D3D8BENCH", 256);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!wnd || !d3d) return;
        dev = bench_Device(d3d, wnd, 256, false);
        if (!dev) return;
        dev->CreateVertexBuffer(kRing * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFvf,
                                D3DPOOL_DEFAULT, &vb);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetVertexShader(kFvf);
        dev->SetStreamSource(0, vb, sizeof(Vertex));
        gl = pl_GlBaselineCreate(dev, kRing);
        // Two-pixel quads, so the rasteriser's share stays small beside the calls'.
        for (int b = 0; b < kBatchesPerFrame; b++) {
            std::vector<Vertex> v;
            for (int q = 0; q < kQuadsPerBatch; q++) {
                float x = float((b * 7 + q * 13) % 250), y = float((b * 3 + q * 29) % 250);
                D3DCOLOR c = 0xFF000000u | u32(b * 0x010203 + q * 0x300000);
                Vertex quad[6] = {{x, y, 0, 1, c},     {x + 2, y, 0, 1, c},     {x, y + 2, 0, 1, c},
                                  {x + 2, y, 0, 1, c}, {x + 2, y + 2, 0, 1, c}, {x, y + 2, 0, 1, c}};
                v.insert(v.end(), quad, quad + 6);
            }
            batches.push_back(v);
        }
    }

    // One frame of batches through the device: lock (appending, or discarding when the ring
    // is full), copy, unlock, draw.
    void submitD3D() {
        dev->BeginScene();
        for (const std::vector<Vertex>& v : batches) {
            const UINT n = UINT(v.size());
            DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
            if (pos + n > kRing) {
                pos = 0;
                flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
            }
            BYTE* p = nullptr;
            vb->Lock(pos * sizeof(Vertex), n * sizeof(Vertex), &p, flags);
            memcpy(p, v.data(), n * sizeof(Vertex));
            vb->Unlock();
            dev->DrawPrimitive(D3DPT_TRIANGLELIST, pos, n / 3);
            pos += n;
        }
        dev->EndScene();
    }

    void submitGl() {
        pl_GlBaselineBegin(gl);
        for (const std::vector<Vertex>& v : batches) pl_GlBaselineDraw(gl, v.data(), u32(v.size()));
        pl_GlBaselineEnd(gl);
    }

    // A frame, then the wait for the card; the calling thread's time of the submission
    // alone is added to *cpu.
    void frameD3D(double* cpu) {
        double c0 = bench_ThreadCpuSeconds();
        submitD3D();
        *cpu += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(dev);
    }
    void frameGl(double* cpu) {
        double c0 = bench_ThreadCpuSeconds();
        submitGl();
        *cpu += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(dev);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void reportCpu(benchmark::State& state, double cpu) {
    const double draws = double(state.iterations()) * kBatchesPerFrame;
    state.counters["cpu us/draw"] = draws > 0 ? cpu / draws * 1e6 : 0;
    state.counters["draws/s"] = benchmark::Counter(draws, benchmark::Counter::kIsRate);
}

void BM_D3D8DynamicBatches(benchmark::State& state) {
    Setup& s = setup();
    if (!s.vb || !s.gl) {
        state.SkipWithError("no device");
        return;
    }
    double cpu = 0;
    for (auto _ : state) s.frameD3D(&cpu);
    reportCpu(state, cpu);
}
BENCHMARK(BM_D3D8DynamicBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlDynamicBatches(benchmark::State& state) {
    Setup& s = setup();
    if (!s.vb || !s.gl) {
        state.SkipWithError("no device");
        return;
    }
    double cpu = 0;
    for (auto _ : state) s.frameGl(&cpu);
    reportCpu(state, cpu);
}
BENCHMARK(BM_GlDynamicBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both paths alternately in one loop, so drift of the machine touches both alike.
void BM_D3D8OverheadRatio(benchmark::State& state) {
    Setup& s = setup();
    if (!s.vb || !s.gl) {
        state.SkipWithError("no device");
        return;
    }
    using clock = std::chrono::steady_clock;
    double d3dWall = 0, glWall = 0, d3dCpu = 0, glCpu = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        s.frameD3D(&d3dCpu);
        auto t1 = clock::now();
        s.frameGl(&glCpu);
        auto t2 = clock::now();
        d3dWall += std::chrono::duration<double>(t1 - t0).count();
        glWall += std::chrono::duration<double>(t2 - t1).count();
    }
    const double draws = double(state.iterations()) * kBatchesPerFrame;
    state.counters["wall d3d8/gl"] = glWall > 0 ? d3dWall / glWall : 0;
    state.counters["cpu us/draw d3d8"] = draws > 0 ? d3dCpu / draws * 1e6 : 0;
    state.counters["cpu us/draw gl"] = draws > 0 ? glCpu / draws * 1e6 : 0;
    state.counters["cpu us/draw device"] = draws > 0 ? (d3dCpu - glCpu) / draws * 1e6 : 0;
}
BENCHMARK(BM_D3D8OverheadRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
