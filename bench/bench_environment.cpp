// The environment's costs in one run: the water pass at 1024 x 768 over the demo sea
// (the ripple, the rows and their groups through Ghw and the device) against one plain
// Ghw indexed draw of the same vertices and indices; and one grass cell fill against
// copying its 49 x V vertices. Each pair reports its ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/fx.h"
#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "terrain/env.h"
#include "terrain/grass.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_life.h"
#include "terrain/polytrn_maps.h"
#include "terrain/water.h"

namespace fs = std::filesystem;

namespace {

// Compares the water pass with a plain draw of its own output, and a grass cell fill with a memory
// copy of the same size. The water pair shares one lazily built scene, made by running the terrain
// tool into a temporary folder, opening a device and placing a fixed view; the grass pair needs
// neither the device nor the terrain files. In each pair the first benchmark leaves its mean
// seconds in a global and the second divides by its own, so the ratio appears only when both have
// run, in that order.
constexpr u32 W = 1024, H = 768;

// Answers each message with 0 and does no default handling; the benchmark needs the window only as
// a target for the device.
LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Sea {
    bool ok = false;
    fs::path dir;
    Sea() {
        dir = fs::temp_directory_path() / ("gunship-bench-env-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" terrain build \"" + GUNSHIP_DEMO_TERRAIN +
                          "\" \"" + dir.string() + "\" > /dev/null";
        if (system(cmd.c_str()) != 0) return;
        // The definition is later read by the bare name "demo", so the folder the tool filled must
        // be current by then.
        fs::current_path(dir);
        mem_SetArenaSizes(0x4000000, 0x100000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        WNDCLASS wc{};
        wc.lpfnWndProc = quiet;
        wc.lpszClassName = "ENVBENCH";
        RegisterClass(&wc);
        HWND wnd = CreateWindowEx(0, "ENVBENCH", "environment bench", 0, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
        if (Ghw_CreateD3D() != GHW_OK) return;
        Ghw_FillInterface(&Ghw);
        if (Ghw.Init(nullptr, wnd, 0, W, H, 1, 1, 32, 0) != GHW_OK) return;
        if (polytrn_ReadDefinition("demo", "demo")) return;
        env_ResetLighting();
        water_Quality = 1;
        water_CreateTextures();
        // Off the south coast, 12 units over the sea, looking out to the horizon.
        ViewRecord& v = r3d_CurrentView;
        v.position[0] = 0;
        // Positions here are 16.16 fixed point, so 900 units south is -900 << 16.
        v.position[1] = -900 << 16;
        v.position[2] = env_WaterLevel + (12 << 16);
        // The viewport holds the last pixel, not the size: 1023 and 767.
        v.viewport[2] = W - 1;
        v.viewport[3] = H - 1;
        v.fov = 65 << 16;
        // The eye is given twice, in fixed point in the record and in floats here, and the two
        // must agree. Dividing the height by 65536 turns it back into units.
        polytrn_LookMatrix(&v.view.m[0][0], 0, -900, static_cast<f32>(v.position[2]) / 65536.0f, -90, -8);
        ok = true;
    }
    ~Sea() {
        std::error_code ec;
        // Steps out of the folder before deleting it; both calls take an error code so that
        // nothing is thrown from the destructor.
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(dir, ec);
    }
};

Sea& sea() {
    static Sea s;
    return s;
}

double g_passSeconds = 0, g_fillSeconds = 0;

void BM_WaterPass(benchmark::State& state) {
    if (!sea().ok) {
        state.SkipWithError("no demo sea on the device");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Ghw.BeginScene();
        water_DrawPass(0);
        Ghw.EndScene();
        // The finish call is inside the timed span here and in the plain draw, so both sides of
        // the ratio include it.
        pl_D3D8Finish(Ghw_GetDevice());
    }
    g_passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
    state.counters["rows"] = water_RowCount;
}
BENCHMARK(BM_WaterPass)->Unit(benchmark::kMillisecond);

void BM_PlainIndexedDrawSameRows(benchmark::State& state) {
    if (!sea().ok) {
        state.SkipWithError("no demo sea on the device");
        return;
    }
    Ghw.BeginScene();
    // One untimed pass fills water_Rows and water_RowCount, so this benchmark has its rows even
    // when it runs alone.
    water_DrawPass(0);
    Ghw.EndScene();
    const i32 rows = water_RowCount;
    // Each row has three vertices. They are copied out so that the timed loop draws fixed data:
    // 100 rows give 300 vertices and room for 808 indices, of which the first n are drawn.
    std::vector<GhwVertex> v(water_Rows, water_Rows + rows * 3);
    std::vector<u16> idx(static_cast<size_t>(8 * rows + 8));
    const i32 n = water_GroupIndices(rows, idx.data());
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Ghw.BeginScene();
        Ghw.ApplyMaterial(Ghw.GetStockMaterial(2), 0x100000);
        Ghw.DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, v.data(), static_cast<u32>(v.size()), idx.data(),
                                 static_cast<u32>(n));
        Ghw.EndScene();
        pl_D3D8Finish(Ghw_GetDevice());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    state.counters["vertices"] = static_cast<double>(v.size());
    if (s > 0 && g_passSeconds > 0) state.counters["pass_over_plain"] = g_passSeconds / s;
}
BENCHMARK(BM_PlainIndexedDrawSameRows)->Unit(benchmark::kMillisecond);

// A grass cell on green ground with a 12-vertex tuft.
struct Meadow {
    // The terrain globals are given raw pointers into these vectors, so the object must outlive
    // each fill; the benchmark keeps it static for that.
    std::vector<u32> map = std::vector<u32>(1024 * 1024, 0xFF2E7D32);
    std::vector<u16> field = std::vector<u16>(1024 * 1024, 256 * 4);
    std::vector<GrassVertex> tuft = std::vector<GrassVertex>(12);
    std::vector<u16> tuftIndices = std::vector<u16>(18);
    // Room for exactly 49 copies of the tuft: 588 vertices here and 882 indices below.
    std::vector<GrassVertex> out = std::vector<GrassVertex>(49 * 12);
    std::vector<u16> outIndices = std::vector<u16>(49 * 18);
    Meadow() {
        // Lays the vertices out as 3 rows of 4, half a unit apart and centred on x = 0. Vertex 6
        // has column 2 and row 1, which gives (0.25, 0.5).
        for (i32 i = 0; i < 12; i++) tuft[i] = GrassVertex{(i % 4) * 0.5f - 0.75f, (i / 4) * 0.5f, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        // 18 indices over 12 vertices: the remainder wraps the last six to 0 to 5 and keeps them
        // in range.
        for (i32 i = 0; i < 18; i++) tuftIndices[i] = static_cast<u16>(i % 12);
        polytrn_Maps.colourMap = map.data();
        polytrn_Ground.field = field.data();
        GrassSet set = {nullptr, tuft.data(), 12, tuftIndices.data(), 18, nullptr};
        grass_UseSet(&set);
    }
};

void BM_GrassCellFill(benchmark::State& state) {
    static Meadow m;
    // A fixed seed starts the standard random sequence at the same place in each run, which keeps
    // the fills comparable.
    fx_SeedStdRandom(1);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The counts go back to 0 before each fill, as the output buffers have room for one cell
        // only.
        i32 ic = 0, vc = 0;
        // The cell is packed into one word, 64 in the high half and 96 in the low half.
        grass_FillPatch((64u << 16) | 96u, m.out.data(), m.outIndices.data(), &ic, &vc);
        benchmark::DoNotOptimize(vc);
    }
    g_fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_GrassCellFill);

void BM_CopyCellVertices(benchmark::State& state) {
    std::vector<GrassVertex> src(49 * 12), dst(49 * 12);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size() * sizeof(GrassVertex));
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the copy as
        // unused.
        benchmark::ClobberMemory();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    if (s > 0 && g_fillSeconds > 0) state.counters["fill_over_copy"] = g_fillSeconds / s;
}
BENCHMARK(BM_CopyCellVertices);

}  // namespace
