// Terrain drawing over the demo island on the platform's device, in one run: a frame at
// the draw range from the airfield (lod_Update and lod_Draw through Ghw and the device)
// against the same triangles drawn by one plain OpenGL draw of the platform testing
// library; and a tile composition with the demo's decals and 4096 burn marks against one
// with neither (whether decals need bucketing). Each pair reports its ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "terrain/lod.h"
#include "terrain/lod_draw.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_life.h"
#include "terrain/tilecache.h"
#include "terrain/tiledata.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 W = 640, H = 480;

LRESULT quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Island {
    bool ok = false;
    // Kept for the destructor, because the directory stays in use for the whole run.
    fs::path dir;
    Island() {
        dir = fs::temp_directory_path() / ("gunship-bench-draw-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" terrain build \"" + GUNSHIP_DEMO_TERRAIN +
                          "\" \"" + dir.string() + "\" > /dev/null";
        if (system(cmd.c_str()) != 0) return;
        // The definition is read below by bare name, with no directory given, so the built files
        // have to be in the current one.
        fs::current_path(dir);
        mem_SetArenaSizes(0x4000000, 0x100000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        WNDCLASS wc{};
        wc.lpfnWndProc = quiet;
        wc.lpszClassName = "TRNBENCH";
        RegisterClass(&wc);
        HWND wnd = CreateWindowEx(0, "TRNBENCH", "terrain bench", 0, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
        if (Ghw_CreateD3D() != GHW_OK) return;
        // Ghw is a table of functions: it must be filled before Init can be called through it.
        Ghw_FillInterface(&Ghw);
        if (Ghw.Init(nullptr, wnd, 0, W, H, 1, 1, 32, 0) != GHW_OK) return;
        GameSettings.detail[DETAIL_TERRAIN] = 2;
        GameSettings.detail[DETAIL_SHADOW] = 0;
        GameSettings.detail[DETAIL_FOLIAGE] = 1;
        if (polytrn_ReadDefinition("demo", "demo")) return;
        polytrn_Init(0);
        polytrn_CreateTargets();
        polytrn_CreateBuffers();
        for (i32 s = 0; s <= 4; s++) polytrn_InitStep(s);
        // Over the airfield looking along the runway to the hills.
        ViewRecord& v = r3d_CurrentView;
        // The eye in 16.16. polytrn_LookMatrix below takes the same position in whole units, so
        // the two must be changed together.
        v.position[0] = -600 << 16;
        v.position[1] = -140 << 16;
        v.position[2] = 45 << 16;
        // The viewport holds the last pixel, 639 and 479, not the size.
        v.viewport[2] = W - 1;
        v.viewport[3] = H - 1;
        // frameTriangles has the same 75 degrees written into its projection; a change here must
        // be made there too.
        v.fov = 75 << 16;
        polytrn_LookMatrix(&v.view.m[0][0], -600, -140, 45, 20, -6);
        ok = true;
    }
    // Runs at exit, and also after a constructor that returned early, so the directory goes in
    // both cases. The process leaves it before removing it, and the error codes keep a failure
    // from throwing here.
    ~Island() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(dir, ec);
    }
};

Island& island() {
    static Island i;
    return i;
}

// Hand a mean time from the first benchmark of a pair to the second. They stay 0 when the first
// did not run, and the second then reports no ratio.
double g_frameSeconds = 0, g_composeSeconds = 0;

void drawFrame() {
    Ghw.TestCooperativeLevel();
    Ghw.BeginScene();
    Ghw.SetClearColor(0xFF000000);
    Ghw.SetClearDepth(1.0f);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    // The update comes first because it settles the levels and the draw list that the render goes
    // through; frameTriangles reads that list afterwards.
    polytrn_UpdateLod();
    polytrn_Render();
    Ghw.EndScene();
    // Inside the frame, so the terrain's time includes the finish just as the plain draw's does.
    pl_D3D8Finish(Ghw_GetDevice());
}

void BM_TerrainFrame(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("no demo island on the device");
        return;
    }
    // Three frames before the clock starts keep first-use work out of the mean.
    for (int i = 0; i < 3; i++) drawFrame();
    i32 triangles = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lod_GetDrawStats(-1);
        drawFrame();
        triangles = lod_GetDrawStats(-1);
    }
    g_frameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    state.counters["triangles"] = triangles;
    state.counters["tiles"] = lod_State.drawCount;
}
BENCHMARK(BM_TerrainFrame)->Unit(benchmark::kMillisecond);

// The frame's triangles, projected here, as one plain list.
struct TVertex {
    // Screen position and reciprocal depth, already projected. The array is handed over as raw
    // memory, so the order and types of the fields are part of the contract with the baseline
    // draw.
    f32 x, y, z, rhw;
    u32 colour;
};

// Works from the draw list left by the latest drawFrame, so a frame must have been drawn first.
std::vector<TVertex> frameTriangles() {
    std::vector<TVertex> out;
    const f32* v = polytrn_MainCamera.view;
    // One over the tangent of half the angle: 75 * pi / 360 is 37.5 degrees in radians, which
    // gives about 1.303.
    const f32 f = 1.0f / std::tan(75.0f * 3.14159265f / 360.0f);
    std::vector<TileVertex> verts(4096);
    std::vector<u16> idx(65536);
    for (i32 i = 0; i < lod_State.drawCount; i++) {
        const LodDrawEntry& e = lod_State.draw[i];
        LodLevel* lv = lod_GetLevel(e.level);
        // The vertex buffer holds 4096 entries; a level that could decode to more is left out
        // rather than overrun it.
        if (!lv || lod_MaxVertices(e.level) > 4096) continue;
        i32 n = lod_DecodeVertices(lv, e.key, verts.data());
        lod_BeginStrips(lv, e.key);
        // The strips are read in order from 0 up to the one the morph asks for: a morph of 5 gives
        // 40 / 16 = 2, so three reads. What the last read leaves in m and fl describes the indices
        // used below.
        i32 want = (8 * e.morph) / 16, m = 0, x = 0, fl = 0;
        for (i32 s = 0; s <= want; s++) lod_ReadStrip(idx.data(), &m, &x, &fl);
        auto emit = [&](u16 a) {
            if (a >= n) return;
            const TileVertex& p = verts[a];
            // Tile vertices are local; the row offset moves them along x and the column offset
            // along z before the view is applied.
            f32 wx = p.x + e.rowOffset, wy = p.y, wz = p.z + e.columnOffset;
            f32 cx = wx * v[0] + wy * v[4] + wz * v[8] + v[12], cy = wx * v[1] + wy * v[5] + wz * v[9] + v[13],
                cz = wx * v[2] + wy * v[6] + wz * v[10] + v[14];
            // Points behind the eye or very near it are pulled to depth 1 instead of being
            // clipped, which keeps the divisions below away from zero and negative depths.
            if (cz < 1.0f) cz = 1.0f;
            // Both axes scale by half the width, so pixels stay square: cx / cz = 0.5 lands at 320
            // + 0.5 * 1.303 * 320, about 528. Screen y grows downwards, hence the minus.
            out.push_back(TVertex{W * 0.5f + cx / cz * f * W * 0.5f, H * 0.5f - cy / cz * f * W * 0.5f, 0.5f, 1.0f / cz,
                                  0xFF608040});
        };
        // A set flag means a strip, where each index from the third on closes a triangle: 6
        // indices give 4 triangles. Otherwise they form a plain list and give 2.
        if (fl) {
            for (i32 k = 2; k < m; k++) {
                emit(idx[k - 2]);
                emit(idx[k - 1]);
                emit(idx[k]);
            }
        } else {
            for (i32 k = 0; k + 2 < m; k += 3) {
                emit(idx[k]);
                emit(idx[k + 1]);
                emit(idx[k + 2]);
            }
        }
    }
    return out;
}

void BM_PlainGlSameTriangles(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("no demo island on the device");
        return;
    }
    // Draws a frame of its own so that the draw list exists even when the terrain benchmark was
    // filtered out.
    drawFrame();
    std::vector<TVertex> tris = frameTriangles();
    // The extra three vertices keep the requested capacity above zero when the list is empty.
    PlGlBaseline* gl = pl_GlBaselineCreate(Ghw_GetDevice(), static_cast<u32>(tris.size()) + 3);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Ghw.BeginScene();
        pl_GlBaselineBegin(gl);
        pl_GlBaselineDraw(gl, tris.data(), static_cast<u32>(tris.size()));
        pl_GlBaselineEnd(gl);
        Ghw.EndScene();
        pl_D3D8Finish(Ghw_GetDevice());
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations());
    pl_GlBaselineDestroy(gl);
    state.counters["triangles"] = static_cast<double>(tris.size() / 3);
    // Above 1 the terrain frame is the slower one. It needs the time left by BM_TerrainFrame,
    // which is registered first for that reason.
    if (s > 0 && g_frameSeconds > 0) state.counters["terrain_over_plain"] = g_frameSeconds / s;
}
BENCHMARK(BM_PlainGlSameTriangles)->Unit(benchmark::kMillisecond);

// One tile over the airfield composed again and again.
void compose(benchmark::State& state, bool loaded) {
    // Field sample (row 512 + 64, column 288): x -448, y -128 under the island layout.
    const u32 key = lod_TileKey(576 & ~63, 288 & ~63);
    // The run without decals sets the count in this global to zero, so the whole structure is kept
    // and put back after the loop.
    TileData saved = tiledata_Data;
    i32 marks = tilecache_Cache.markCount;
    if (loaded) {
        // Goes on from the current count, so a second entry finds the table full and adds nothing.
        // Marks land one unit apart in a 64 x 64 square: number 65 is at x -447, y -127. The loop
        // ends only because each call raises markCount.
        while (tilecache_Cache.markCount < TILECACHE_MARKS)
            polytrn_AddScorch((-448 + (tilecache_Cache.markCount % 64)) << 16, (-128 + (tilecache_Cache.markCount / 64 % 64)) << 16, 2);
    } else {
        tiledata_Data.count = 0;
        tilecache_Cache.markCount = 0;
    }
    Ghw.BeginScene();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Without this the later iterations could find the tile already composed and measure
        // nothing.
        tilecache_InvalidateAll();
        lod_State.tileFrame += 2;
        // The key's masks round down to a multiple of 64: row 576 stays and column 288 becomes
        // 256.
        tilecache_Compose(4, key, 0, -1024);
    }
    // Comes before the clock is read, so work still pending from the loop is counted.
    pl_D3D8Finish(Ghw_GetDevice());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations());
    Ghw.EndScene();
    tiledata_Data = saved;
    // Only the empty run gives its count back; the loaded run leaves the table full for later
    // entries.
    if (!loaded) tilecache_Cache.markCount = marks;
    // The saved data is already back here, so the empty run has to report 0 explicitly.
    state.counters["decals"] = loaded ? tiledata_Data.count : 0;
    state.counters["marks"] = loaded ? tilecache_Cache.markCount : 0;
    if (loaded) g_composeSeconds = s;
    else if (s > 0 && g_composeSeconds > 0) state.counters["loaded_over_empty"] = g_composeSeconds / s;
}

void BM_ComposeWithDecalsAndMarks(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("no demo island on the device");
        return;
    }
    compose(state, true);
}
// Must stay registered ahead of BM_ComposeEmpty, which divides this run's time by its own.
BENCHMARK(BM_ComposeWithDecalsAndMarks)->Unit(benchmark::kMicrosecond);

void BM_ComposeEmpty(benchmark::State& state) {
    if (!island().ok) {
        state.SkipWithError("no demo island on the device");
        return;
    }
    compose(state, false);
}
BENCHMARK(BM_ComposeEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace
