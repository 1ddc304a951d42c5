// The particle tick with 4096 live particles against a plain loop that applies the same
// fixed-point drag, gravity and motion to the same records; and drawing 4000 card
// particles on one card (about one draw per 250 particles) against the same quads written
// into one buffer and drawn with one plain draw. Each pair in one run, with the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "render/ptl.h"
#include "render/ptldraw.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "world/dcb.h"

namespace fs = std::filesystem;

namespace {

// Measures the particle tick and the particle drawing, each beside a plain version working on the
// same pool in the same iteration. The fixture writes a particle definition and a card image into
// a temporary folder, loads them, fills the pool and keeps a copy of it, which restore() puts
// back. The tick benchmark runs without a device, while the drawing one is skipped. The counters
// are the figures to read, since the library's own time covers both versions together.
struct Fixture {
    fs::path dir, was;
    bool device = false;
    std::vector<Particle> saved;

    Fixture() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        dir = fs::temp_directory_path() / ("gunship-bench-ptl-" + std::to_string(getpid()));
        fs::create_directories(dir);
        was = fs::current_path();
        // bench.ptl, src.txt and card.tga are named without a folder, also in the tool's command,
        // so the working directory has to change before they are written or loaded.
        fs::current_path(dir);
        FILE* f = fopen("bench.ptl", "wb");
        fputs("begintable fade\n tableid FADE\n tl1 255 250 240 230 220 210 200 190\nendtable\n"
              "emitter puff\n id PUFF\n move_func Normal\n max_age 1000\n drag 3\n gravity 50\n scale 50\n"
              " graphic card.tga BLEND\n alpha_func FADE\n scale_func FADE\nend\n",
              f);
        fclose(f);
        const std::string cmd = std::string(GUNSHIP_DATA_TOOL) + " texture make src.txt card.tga > /dev/null";
        f = fopen("src.txt", "wb");
        fputs("size 32 32\nfill 80C0C0C0\ncircle 16 16 12 FFFFFFFF\n", f);
        fclose(f);
        if (system(cmd.c_str()) != 0) fprintf(stderr, "the card image could not be made\n");
        main_Switches.diskFirst = 1;
        ptl_LoadDefinitions(0);
        device = bench_StartLayer("BENCHPTL", 256);
        ptl_LoadGraphics();
        // Cards and buffers need the device. The destructor tests the same flag, so it releases
        // only what was made here.
        if (device) {
            ptl_BuildCards();
            ptl_CreateBuffers();
        }
        gameloop_LocalPlayer = &dcb_Objects[0];
        fx_SeedRandom2(1);
        for (i32 i = 0; i < PTL_POOL_SIZE; ++i) {
            // A grid 64 wide in 16.16 units: x runs from 20 to 83 and y climbs half a unit a row
            // from -16. Particle 130 is column 2 of row 2, so x = 22 and y = (2 - 32) / 2 = -15.
            Particle* p = ptl_SpawnAt(nullptr, nullptr, (20 + (i & 63)) << 16, ((i >> 6) - 32) << 15, 0x400000,
                                      ptl_FindDefinition("PUFF"));
            if (!p) break;
            p->state |= PTL_STATE_NOTERRAIN;
            p->vx = (fx_Random2() - 32768) >> 4;
            p->vy = (fx_Random2() - 32768) >> 4;
            p->vz = fx_Random2() >> 3;
        }
        saved.assign(ptl_Pool, ptl_Pool + PTL_POOL_SIZE);
        ViewRecord& v = r3d_CurrentView;
        // Clearing first leaves zeros off the diagonal, so v.view.m ends up as the identity.
        memset(&v, 0, sizeof v);
        v.matrix.m[0] = v.matrix.m[5] = v.matrix.m[10] = 0x400000;
        v.view.m[0][0] = v.view.m[1][1] = v.view.m[2][2] = v.view.m[3][3] = 1;
    }
    // Puts back the records only; ptl_Used is not in the copy. Ages return too, so ticks do not
    // add up towards max_age.
    void restore() { memcpy(ptl_Pool, saved.data(), sizeof ptl_Pool); }
    ~Fixture() {
        if (device) {
            ptl_ReleaseBuffers();
            ptl_ReleaseCards();
        }
        ptl_FreeDefinitions();
        fs::current_path(was);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The same motion as the move function's, done plainly.
void plainTick(Particle* pool, i32 n) {
    for (i32 i = 0; i < n; ++i) {
        Particle& p = pool[i];
        ++p.age;
        // Drag comes first, then the move, then gravity, so a tick's gravity reaches the position
        // one tick later. The products need 64 bits: vx = 0x20000 with drag = 0x4000 gives
        // 0x80000000, too big for an i32, and the shift leaves 0x8000 to subtract.
        p.vx -= static_cast<i32>((static_cast<i64>(p.vx) * p.drag) >> 16);
        p.vy -= static_cast<i32>((static_cast<i64>(p.vy) * p.drag) >> 16);
        p.vz -= static_cast<i32>((static_cast<i64>(p.vz) * p.drag) >> 16);
        p.x += p.vx;
        p.y += p.vy;
        p.z += p.vz;
        p.vz -= p.gravity;
        p.roll += p.rollRate;
    }
}

void BM_TickVsPlainLoop(benchmark::State& state) {
    Fixture& f = fixture();
    double game = 0, plain = 0;
    for (auto _ : state) {
        f.restore();
        auto t0 = std::chrono::steady_clock::now();
        ptl_Tick();
        auto t1 = std::chrono::steady_clock::now();
        // The tick has moved the pool, so it is put back before the plain loop. The copy falls
        // between t1 and t2, where neither total counts it.
        f.restore();
        auto t2 = std::chrono::steady_clock::now();
        plainTick(ptl_Pool, PTL_POOL_SIZE);
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ptl_Pool[7].x);
        game += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["live"] = ptl_CountLive();
    state.counters["tick_us"] = game * 1e6 / static_cast<double>(state.iterations());
    state.counters["plain_us"] = plain * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
BENCHMARK(BM_TickVsPlainLoop);

void BM_RenderAllVsOneDraw(benchmark::State& state) {
    Fixture& f = fixture();
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!f.device || !dev) {
        state.SkipWithError("no device");
        return;
    }
    f.restore();
    const i32 n = 4000;
    // Hiding slots 4000 and up holds both drawings to the same particles; the next restore()
    // clears the flag again.
    for (i32 i = n; i < PTL_POOL_SIZE; ++i) ptl_Pool[i].state |= PTL_STATE_HIDDEN;
    const f32 right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, light[3] = {0, 0, 1};
    std::vector<PtlVertex> verts(static_cast<size_t>(n) * 4);
    std::vector<u16> idx(static_cast<size_t>(n) * 6);
    double game = 0, plain = 0, draws = 0;
    for (auto _ : state) {
        Ghw.BeginScene();
        ptl_RequestFrame();
        auto t0 = std::chrono::steady_clock::now();
        ptl_GatherVisible();
        ptl_RenderAll();
        // Each side is timed up to its own Present, so both include handing the frame over.
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        draws += ptl_DrawStats.cardDraws;
        i32 q = 0;
        // Starts at slot 1, so with 4000 and up hidden at most 3999 quads come out. The q < n test
        // keeps the writes inside verts and idx.
        for (i32 i = 1; i < PTL_POOL_SIZE && q < n; ++i) {
            if (!ptl_Used[i] || (ptl_Pool[i].state & PTL_STATE_HIDDEN)) continue;
            ptl_BuildQuad(&ptl_Pool[i], right, up, light, &verts[q * 4]);
            // Four vertices a quad: the quad with q = 3998 starts at 15992. Sixteen bits can
            // address 16384 quads, the ceiling if n is raised.
            const u16 b = static_cast<u16>(q * 4);
            u16* ix = &idx[q * 6];
            // The triangles share the edge between b + 1 and b + 2 and run along it in opposite
            // directions, which gives both the same winding.
            ix[0] = b, ix[1] = b + 1, ix[2] = b + 2, ix[3] = b + 1, ix[4] = b + 3, ix[5] = b + 2;
            ++q;
        }
        Ghw.ApplyMaterial(ptl_Graphics[0].material, 0x100000);
        dev->SetVertexShader(PTL_VERTEX_FVF);
        dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, q * 4, q * 2, idx.data(), D3DFMT_INDEX16, verts.data(),
                                    PTL_VERTEX_STRIDE);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        auto t2 = std::chrono::steady_clock::now();
        Ghw.EndScene();
        game += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["draws"] = draws / static_cast<double>(state.iterations());
    state.counters["render_ms"] = game * 1e3 / static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = plain > 0 ? game / plain : 0;
}
// Wall time sets the iteration count, in keeping with the steady_clock counters.
BENCHMARK(BM_RenderAllVsOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
