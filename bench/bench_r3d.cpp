// The model draw against the device calls it makes: 500 instances of a 10-primitive model
// through r3d_DrawObject against the same indexed draws with the state set once, in one
// run (device calls and processor time a primitive, and their ratios); and the alpha
// queue's flush of 4096 entries against 512 (a stable sort: about 8 times, not 64).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "platform/testing/d3d8_test.h"
#include "render/model.h"
#include "render/modelbuf.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dstate.h"

namespace fs = std::filesystem;

namespace {

// Compares drawing one model 500 times through the renderer with bare device calls for the same
// primitives, then times flushing the queue of alpha primitives at two sizes. The fixture compiles
// a ten-box model with the data tool, opens a device and loads the model; if one of these fails,
// ok stays false and the benchmarks skip themselves. Results pass between benchmarks in file-level
// variables, so the ratios depend on the model draw running before the raw draws, and size 512
// before 4096.
constexpr int kInstances = 500;
constexpr int kPrims = 10;

struct Fixture {
    fs::path dir, was;
    ModelHeader* model = nullptr;
    bool ok = false;

    Fixture() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        dir = fs::temp_directory_path() / ("gunship-bench-r3d-" + std::to_string(getpid()));
        fs::create_directories(dir);
        was = fs::current_path();
        fs::current_path(dir);
        // Each group gets a material of its own and one box, which keeps the ten primitives apart.
        // Group g3 uses m3, colour 60 120 200, with its box at 0 3 0.
        std::string src;
        for (int i = 0; i < kPrims; ++i)
            src += "material m" + std::to_string(i) + "\n colour " + std::to_string(20 * i) + " 120 200\nend\n";
        src += "level 0\n";
        for (int i = 0; i < kPrims; ++i)
            src += " group g" + std::to_string(i) + "\n  material m" + std::to_string(i) + "\n  box 0 " +
                   std::to_string(i) + " 0 0.4 0.4 0.4\n end\n";
        src += "end\n";
        std::ofstream("bench.txt") << src;
        const std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" model compile bench.txt bench.3DI";
        if (system(cmd.c_str()) != 0) return;
        // The final 0 leaves a driver already set in the environment as it is.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!bench_StartLayer("BenchR3d", 256)) return;
        r3d_Init(1000, 0);
        r3d_CreateSystemTextures();
        model_MissionStart();
        i32 loaded = 0;
        model = model_FindOrLoad("bench.3DI", &loaded);
        if (!model) return;
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        FloatMatrix v, p;
        fmat_Translation(&v, 0, 0, 10);
        fmat_Identity(&p);
        // With Direct3D's row vectors these two entries make w equal to z, the perspective divide.
        // The view pushes the model 10 along z, so it is divided by about 10.
        p.m[2][3] = 1;
        p.m[3][3] = 0;
        r3d_SetViewMatrices(&v, &p);
        // The figures divide by kPrims and rawAll() indexes that many groups, so a model compiled
        // to another count is refused.
        ok = model->level[0]->partCount == kPrims;
    }
    ~Fixture() {
        // Model resources go before the device they were made on, the folder is left before it is
        // deleted, and the memory manager closes last.
        if (model) {
            model_ReleaseAllMaterials();
            model_MissionEnd();
        }
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        fs::current_path(was);
        std::error_code ec;
        fs::remove_all(dir, ec);
        mem_Shutdown();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Kept by one benchmark for a later one to compare with. Zero means the earlier one has not run,
// as when a filter selects a single benchmark.
double g_drawCpu = 0, g_drawCalls = 0, g_flush512 = 0;

std::vector<FloatMatrix> nodeArray() {
    std::vector<FloatMatrix> n(R3D_NODE_MATRICES);
    for (FloatMatrix& m : n) fmat_Identity(&m);
    return n;
}

// Tracing is on for one call of fn only, so recording does not slow the timed loops. The count is
// taken before the trace is switched off.
size_t callsOf(const std::function<void()>& fn) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    pl_D3D8Trace(dev, true);
    fn();
    const size_t n = pl_D3D8TraceCalls(dev).size();
    pl_D3D8Trace(dev, false);
    return n;
}

void drawAll(std::vector<FloatMatrix>& n) {
    for (int i = 0; i < kInstances; ++i) r3d_DrawObject(fixture().model->level[0], n.data());
}

void rawAll() {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    const RModel* l = fixture().model->level[0];
    // Group 0's binding stands for all ten groups, which holds only while they share one vertex
    // format and one pair of buffers.
    const RenderBinding& b = *l->groups[0].binding;
    dev->SetStreamSource(0, b.fixed.vertexBuffer, static_cast<UINT>(b.fixed.stride));
    dev->SetVertexShader(b.format);
    for (int i = 0; i < kInstances; ++i)
        for (int g = 0; g < kPrims; ++g) {
            const MeshPrim& p = l->groups[g].subMeshes[0].listA[0];
            // Direct3D 8 takes the base vertex together with the index buffer, so each primitive
            // costs two calls. A pass makes 2 + 2 * 5000 = 10002, just over 2 a primitive.
            dev->SetIndices(b.fixed.indexBuffer, static_cast<UINT>(b.fixed.firstVertex + p.baseVertex));
            // A strip of n indices holds n - 2 triangles and a list n / 3, so 12 triangles take 14
            // indices or 36.
            dev->DrawIndexedPrimitive(p.strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0,
                                      static_cast<UINT>(p.highest + 1),
                                      static_cast<UINT>(b.fixed.firstIndex + p.indexStart),
                                      p.strip ? p.indexCount - 2u : p.indexCount / 3u);
        }
}

void BM_DrawObject(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    auto n = nodeArray();
    Ghw.BeginScene();
    // One untimed pass gives the call count. Coming first, it also keeps first-draw work out of
    // the timed loop.
    const size_t calls = callsOf([&] { drawAll(n); });
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = bench_ThreadCpuSeconds();
        drawAll(n);
        cpu += bench_ThreadCpuSeconds() - t0;
    }
    Ghw.EndScene();
    const double prims = double(kInstances) * kPrims;
    g_drawCpu = cpu / double(state.iterations()) / prims;
    g_drawCalls = double(calls) / prims;
    state.counters["calls/prim"] = g_drawCalls;
    state.counters["cpu_us/prim"] = g_drawCpu * 1e6;
}
BENCHMARK(BM_DrawObject)->Unit(benchmark::kMillisecond);

void BM_RawIndexedDraws(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    Ghw.BeginScene();
    const size_t calls = callsOf(rawAll);
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = bench_ThreadCpuSeconds();
        rawAll();
        cpu += bench_ThreadCpuSeconds() - t0;
    }
    Ghw.EndScene();
    const double prims = double(kInstances) * kPrims;
    const double rawCpu = cpu / double(state.iterations()) / prims, rawCalls = double(calls) / prims;
    state.counters["calls/prim"] = rawCalls;
    state.counters["cpu_us/prim"] = rawCpu * 1e6;
    // The model draw's cost over the bare draws of the same run.
    if (rawCpu > 0) state.counters["draw_cpu_ratio"] = g_drawCpu / rawCpu;
    if (rawCalls > 0) state.counters["draw_calls_ratio"] = g_drawCalls / rawCalls;
}
BENCHMARK(BM_RawIndexedDraws)->Unit(benchmark::kMillisecond);

void BM_AlphaFlush(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const RModel* l = f.model->level[0];
    const MeshPrim* prim = &l->groups[0].subMeshes[0].listA[0];
    FloatMatrix w;
    fmat_Identity(&w);
    // The fixed seed gives the same depths each time. They are whole numbers below 200, so 512
    // entries must share some and the sort has ties to deal with.
    util_SRand(1);
    std::vector<f32> depths(static_cast<size_t>(count));
    for (f32& d : depths) d = static_cast<f32>(util_Rand() % 200);
    Ghw.BeginScene();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Refilled for each flush, with the library's clock paused and before t0. Entries differ
        // in depth alone, so the cost that grows with count is sorting and submitting, not a
        // change of model.
        for (int i = 0; i < count; ++i) r3d_QueueAlphaPrim(&w, l->groups[0].binding, prim, depths[size_t(i)]);
        state.ResumeTiming();
        const double t0 = bench_ThreadCpuSeconds();
        r3d_FlushAlphaQueue();
        cpu += bench_ThreadCpuSeconds() - t0;
    }
    Ghw.EndScene();
    const double per = cpu / double(state.iterations());
    state.counters["cpu_ms"] = per * 1e3;
    // Arg(512) is registered first and leaves the base for 4096; without it no ratio is reported.
    if (count == 512) g_flush512 = per;
    else if (g_flush512 > 0) state.counters["ratio_vs_512"] = per / g_flush512;
}
BENCHMARK(BM_AlphaFlush)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
