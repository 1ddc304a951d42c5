// The dynamic lights and the attached decals against their plain costs, each pair in one
// run: 1000 objects drawn with the light selection before each (dlight_EnableForBox and
// the model draw) with 256 live lights against the same with 8 (device calls and
// processor time an object; enable calls go out only for lights whose state changes);
// and an attached decal built on a 1000-triangle building against a plain loop running
// the cube test over the same triangles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "platform/testing/d3d8_test.h"
#include "render/dlight.h"
#include "render/model.h"
#include "render/modelbuf.h"
#include "render/r3ddraw.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/scar.h"
#include "terrain/env.h"
#include "world/dcb.h"

namespace fs = std::filesystem;

namespace {

// Times four benchmarks in two pairs over one shared fixture, which compiles and loads two models
// and starts the device on first use. Each pair passes its result through globals, so the order of
// registration matters: the 8-light run leaves its figures for the 256-light run, and the decal
// run leaves its time for the cube test loop. Processor time is summed by hand around the measured
// calls only, so the custom counters leave out set-up that the library's own time includes. If the
// fixture fails to start, each benchmark reports itself skipped.
constexpr int kObjects = 1000;
constexpr i32 U = 0x10000;
constexpr int kNodes = 64;

struct Fixture {
    fs::path dir, was;
    ModelHeader* box = nullptr;
    ModelHeader* building = nullptr;
    // Stays false after an early return from the constructor; the benchmarks test it before they
    // touch a model or the device.
    bool ok = false;

    Fixture() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        dir = fs::temp_directory_path() / ("gunship-bench-effects-" + std::to_string(getpid()));
        fs::create_directories(dir);
        was = fs::current_path();
        // The model sources and the compiled .3DI files are written and loaded by bare name, so
        // this folder must be current before any of them is made.
        fs::current_path(dir);
        std::ofstream("box.txt") << "material m\n colour 200 200 200\nend\nlevel 0\n group g\n  material m\n"
                                    "  box 0 0 0 1 1 1\n end\nend\n";
        // 84 boxes of 12 triangles: 1008 triangles in a 20 x 20 x 8 block.
        std::string src = "material wall\n colour 200 190 170\nend\nlevel 0\n group walls\n  material wall\n";
        // The three terms count in mixed base, 7 x 4 x 3 = 84, so no two boxes share a centre. Box
        // 40, for example, has 40 % 7 = 5 and x = 6, 40 / 7 % 4 = 1 and y = -3, 40 / 28 = 1 and z
        // = 4.
        for (int i = 0; i < 84; ++i)
            src += "  box " + std::to_string(-9 + (i % 7) * 3) + " " + std::to_string(-9 + (i / 7 % 4) * 6) + " " +
                   std::to_string(1 + i / 28 * 3) + " 2.5 2.5 2.5\n";
        src += " end\nend\n";
        std::ofstream("building.txt") << src;
        for (const char* n : {"box", "building"}) {
            const std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" model compile " + n + ".txt " + n +
                                    ".3DI";
            if (system(cmd.c_str()) != 0) return;
        }
        // The last argument, 0, keeps a video driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!bench_StartLayer("BenchEffects", 256)) return;
        r3d_Init(1000, 0);
        r3d_CreateSystemTextures();
        model_MissionStart();
        i32 loaded = 0;
        box = model_FindOrLoad("box.3DI", &loaded);
        building = model_FindOrLoad("building.3DI", &loaded);
        if (!box || !building) return;
        building->transformHandler = objtype_GetTransformHandler(building->drawType[0]);
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        FloatMatrix v, p;
        fmat_Translation(&v, 0, 0, 10);
        fmat_Identity(&p);
        // These two entries turn the identity into a perspective projection: with Direct3D's row
        // vectors, w becomes z instead of 1. A point at the origin is moved to z = 10 by the view
        // and so gets w = 10, in front of the eye.
        p.m[2][3] = 1;
        p.m[3][3] = 0;
        r3d_SetViewMatrices(&v, &p);
        ok = true;
    }
    ~Fixture() {
        scar_Reset();
        // The constructor's early returns still leave a finished object, so this destructor also
        // runs after a partial start. A null box means that there are no model materials to
        // release.
        if (box) {
            model_ReleaseAllMaterials();
            model_MissionEnd();
        }
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        // The old folder is restored before the temporary one is removed, and the error code
        // overload keeps a failed removal from throwing out of a destructor.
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

// n lights over a 100 x 100 unit field, each of radius 12, and the objects on a grid
// across it.
void placeLights(int n) {
    memset(&dlight, 0, sizeof dlight);
    // The fixed seed gives each run the same positions, and the 8 lights stand where the first 8
    // of the 256 do. The clear before it drops the lights of an earlier benchmark.
    util_SRand(3);
    for (int i = 0; i < n; ++i) {
        const i32 p[3] = {(util_Rand() % 100) * U, (util_Rand() % 100) * U, 2 * U};
        dlight_Add(p, 12 * U, 0xFFA040, DLIGHT_STEADY, -1);
    }
}

void drawObjects() {
    static FloatMatrix nodes[kNodes];
    for (FloatMatrix& m : nodes) fmat_Identity(&m);
    dlight_SetupFrame();
    dlight_DisableAll();
    for (int i = 0; i < kObjects; ++i) {
        // Rows of 32 objects, 3 units apart: object 100 lies at x = 12, y = 9. Both coordinates
        // end at 93, which keeps the grid inside the field of lights.
        const i32 x = (i % 32) * 3 * U, y = (i / 32) * 3 * U;
        const i32 mn[3] = {x - U, y - U, 0}, mx[3] = {x + U, y + U, 2 * U};
        // The grid position reaches only the light selection. The draw gets the same identity
        // matrices for each object, so the selected lights are what differs from one object to the
        // next.
        dlight_EnableForBox(mn, mx);
        r3d_DrawObject(fixture().box->level[0], nodes);
    }
}

double g_cpu8 = 0, g_calls8 = 0, g_decalCpu = 0;

void lit(benchmark::State& state, int lights, bool report) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    placeLights(lights);
    Ghw.BeginScene();
    IDirect3DDevice8* dev = Ghw_GetDevice();
    // Calls are counted in one extra pass before the timed loop, and tracing is turned off again
    // so that recording adds nothing to the measured time.
    pl_D3D8Trace(dev, true);
    drawObjects();
    const double calls = double(pl_D3D8TraceCalls(dev).size()) / kObjects;
    size_t enables = 0;
    for (const PlD3DTraceCall& c : pl_D3D8TraceCalls(dev)) enables += !strcmp(c.name, "LightEnable");
    pl_D3D8Trace(dev, false);
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = bench_ThreadCpuSeconds();
        drawObjects();
        cpu += bench_ThreadCpuSeconds() - t0;
    }
    Ghw.EndScene();
    cpu /= double(state.iterations()) * kObjects;
    state.counters["calls/object"] = calls;
    state.counters["enables/object"] = double(enables) / kObjects;
    state.counters["cpu_us/object"] = cpu * 1e6;
    if (!report) {
        g_cpu8 = cpu, g_calls8 = calls;
    } else {
        // The ratios are left out when the 8-light run stored nothing, as when a filter selects
        // this benchmark alone.
        if (g_cpu8 > 0) state.counters["cpu_ratio_vs_8"] = cpu / g_cpu8;
        if (g_calls8 > 0) state.counters["calls_ratio_vs_8"] = calls / g_calls8;
    }
}

void BM_ObjectsWith8Lights(benchmark::State& state) { lit(state, 8, false); }
BENCHMARK(BM_ObjectsWith8Lights)->Unit(benchmark::kMillisecond);

void BM_ObjectsWith256Lights(benchmark::State& state) { lit(state, 256, true); }
BENCHMARK(BM_ObjectsWith256Lights)->Unit(benchmark::kMillisecond);

dcb* building() {
    dcb* o = &dcb_Decorations[0];
    memset(o, 0, sizeof *o);
    // With the rest of the record zeroed, the placement puts the building at the origin, which
    // both decal benchmarks count on when they aim at (0, 0, 4).
    o->typeIndex = 1;
    o->model = fixture().building;
    return o;
}

void BM_AttachedDecal(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    // Keeps the water level far below the building and the decal's point.
    env_WaterLevel = -100 * U;
    dcb* o = building();
    double cpu = 0;
    i32 faces = 0;
    for (auto _ : state) {
        // Each iteration starts the decals afresh, so that it builds one decal instead of adding
        // to the last. This happens before the clock is read and is not part of cpu_us/decal.
        scar_MissionStart();
        const double t0 = bench_ThreadCpuSeconds();
        // Type 13: a 32-unit cube, every triangle of the building in it.
        scar_AddToObject(o, nullptr, 0, 0, 4 * U, 13, 1);
        cpu += bench_ThreadCpuSeconds() - t0;
        faces = scar_InfoOf(o)->first ? scar_InfoOf(o)->first->faceCount[0] : 0;
    }
    g_decalCpu = cpu / double(state.iterations());
    state.counters["faces"] = faces;
    state.counters["cpu_us/decal"] = g_decalCpu * 1e6;
}
BENCHMARK(BM_AttachedDecal)->Unit(benchmark::kMillisecond);

void BM_CubeTestLoop(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no device or model");
        return;
    }
    dcb* o = building();
    // The cube test is handed the object, so its matrix is derived from the placement once,
    // outside the timed loop.
    fxmat_FromPlacement(&o->matrix, &o->place);
    const RVert* v = static_cast<const RVert*>(f.building->vertices);
    const MeshPrim& p = f.building->level[0]->groups[0].subMeshes[0].listA[0];
    const i32 point[3] = {0, 0, 4 * U};
    double cpu = 0;
    i32 hits = 0;
    for (auto _ : state) {
        const double t0 = bench_ThreadCpuSeconds();
        hits = 0;
        // A strip of n indices holds n - 2 triangles and a list n / 3. Triangle 5 therefore starts
        // at index 5 in a strip and at index 15 in a list.
        const int tris = p.strip ? p.indexCount - 2 : p.indexCount / 3;
        for (int t = 0; t < tris; ++t) {
            const int i = p.strip ? t : t * 3;
            const f32* c[3] = {v[p.baseVertex + p.indices[i]].pos, v[p.baseVertex + p.indices[i + 1]].pos,
                               v[p.baseVertex + p.indices[i + 2]].pos};
            // The point and the 32-unit size repeat those of the attached decal, so both
            // benchmarks cover the same triangles.
            hits += scar_TriangleTouchesCube(o, c, point, 32 * U);
        }
        benchmark::DoNotOptimize(hits);
        cpu += bench_ThreadCpuSeconds() - t0;
    }
    cpu /= double(state.iterations());
    state.counters["triangles"] = hits;
    state.counters["cpu_us/loop"] = cpu * 1e6;
    if (cpu > 0) state.counters["decal_ratio"] = g_decalCpu / cpu;
}
BENCHMARK(BM_CubeTestLoop)->Unit(benchmark::kMillisecond);

}  // namespace
