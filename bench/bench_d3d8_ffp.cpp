// The fixed-function pipeline's cost per draw: draws that switch among eight material
// set-ups (stage operations, textures, blending, alpha test, fog, lighting, texture
// coordinate generation), each picking another cached program, against the same draws with
// one fixed program, in the same run. Every draw moves the world matrix, as drawing
// objects does. A last benchmark measures building a program that is not in the cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"

namespace {

// Measures what the fixed-function path costs the calling thread and on the clock when material
// state changes between draws. A single Setup, made on first use, holds the device, one small
// indexed grid and two textures, and draws each of the eight set-ups once in advance so their
// programs exist before timing. Its frame() then issues 256 draws, either under set-up 0 or
// cycling through all eight, and waits for the card at the end. The last benchmark shrinks the
// program cache instead, so that alternating set-ups force a build.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u, v;
};
// The format fixes the order of the members: position, normal, diffuse colour, then one texture
// coordinate pair, 12 + 12 + 4 + 8 = 36 bytes. Changing the struct means changing this too.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kGrid = 2;               // a 2 x 2 grid: 8 triangles per draw
constexpr int kDrawsPerFrame = 256;
constexpr int kSetups = 8;

// Render states take a DWORD even where the value is a float, so the bits are copied unchanged:
// 1.0f becomes 0x3F800000, whereas a cast would pass 1.
DWORD f2d(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

struct Setup {
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* dev = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* tex[2] = {};
    UINT vertices = 0, triangles = 0;

    // Returns early when a resource cannot be made, leaving the pointers behind it null; ok()
    // looks at those pointers, so the benchmarks can skip with an error.
    Setup() {
        HWND wnd = bench_Window("D3D8FFPBENCH", 256);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!wnd || !d3d) return;
        dev = bench_Device(d3d, wnd, 256, true);
        if (!dev) return;

        // A small grid, a few pixels across on the screen, so the calls dominate.
        std::vector<Vertex> v;
        std::vector<u16> idx;
        for (int y = 0; y <= kGrid; y++)
            for (int x = 0; x <= kGrid; x++)
                v.push_back({x * 0.02f, y * 0.02f, 0, 0, 0, -1, 0xFF000000u | u32(x * 0x1F0000 + y * 0x1F00), x / 2.0f, y / 2.0f});
        for (int y = 0; y < kGrid; y++)
            for (int x = 0; x < kGrid; x++) {
                // Corners of one cell, with rows three vertices long: the first cell has a = 0, b
                // = 1, c = 3, d = 4 and gives triangles 0 1 3 and 1 4 3. The four cells make 24
                // indices.
                u16 a = u16(y * (kGrid + 1) + x), b = u16(a + 1), c = u16(a + kGrid + 1), d = u16(c + 1);
                u16 q[6] = {a, b, c, b, d, c};
                idx.insert(idx.end(), q, q + 6);
            }
        vertices = UINT(v.size());
        triangles = UINT(idx.size() / 3);
        BYTE* p = nullptr;
        dev->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb);
        dev->CreateIndexBuffer(UINT(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
        if (!vb || !ib) return;
        vb->Lock(0, 0, &p, 0);
        memcpy(p, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        memcpy(p, idx.data(), idx.size() * 2);
        ib->Unlock();
        for (int t = 0; t < 2; t++) {
            if (dev->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t]) != D3D_OK) return;
            // Asking for zero levels creates the full chain, 64 down to 1, and each level needs
            // its own contents because mip filtering is on.
            for (UINT l = 0; l < tex[t]->GetLevelCount(); l++) {
                D3DSURFACE_DESC d{};
                tex[t]->GetLevelDesc(l, &d);
                D3DLOCKED_RECT lr{};
                tex[t]->LockRect(l, &lr, nullptr, 0);
                // Pitch is in bytes and may exceed the width of a row, hence the division by 4 to
                // step in texels.
                for (UINT y = 0; y < d.Height; y++)
                    for (UINT x = 0; x < d.Width; x++)
                        static_cast<u32*>(lr.pBits)[y * UINT(lr.Pitch) / 4 + x] = 0x80000000u | ((x * 4 + t * 64) << 16) | ((y * 4) << 8);
                tex[t]->UnlockRect(l);
            }
        }

        // Depth comes out as (1.01 z - 0.101) / z, which puts the near plane at 0.1 and the far
        // plane at 10.1. The draws at z = 4 land at about 0.985.
        D3DMATRIX proj{};
        proj._11 = proj._22 = 1.5f;
        proj._33 = 1.01f;
        proj._34 = 1.0f;
        proj._43 = -0.101f;
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        D3DMATERIAL8 m{};
        m.Diffuse = {0.8f, 0.7f, 0.6f, 1};
        m.Ambient = {0.3f, 0.3f, 0.3f, 1};
        m.Specular = {0.5f, 0.5f, 0.5f, 1};
        m.Power = 8;
        dev->SetMaterial(&m);
        // Light 0 is directional and light 1 a point light. Both stay enabled throughout;
        // D3DRS_LIGHTING in apply() decides whether they count.
        for (DWORD i = 0; i < 2; i++) {
            D3DLIGHT8 l{};
            l.Type = i ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
            l.Diffuse = {0.7f, 0.6f, 0.5f, 0};
            l.Specular = {0.4f, 0.4f, 0.4f, 0};
            l.Direction = {0.3f, -0.5f, 0.8f};
            l.Position = {1, 2, 3};
            l.Range = 50;
            l.Attenuation0 = 1;
            l.Attenuation2 = 0.01f;
            dev->SetLight(i, &l);
            dev->LightEnable(i, TRUE);
        }
        dev->SetRenderState(D3DRS_AMBIENT, 0x00404040);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0x00808080);
        // The fog limits are float states, so they go through f2d. At the draws' depth of 4,
        // linear fog leaves (20 - 4) / (20 - 1), about 84 percent, of the surface colour.
        dev->SetRenderState(D3DRS_FOGSTART, f2d(1));
        dev->SetRenderState(D3DRS_FOGEND, f2d(20));
        dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF8090A0);
        for (DWORD s = 0; s < 2; s++) {
            dev->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
            dev->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_POINT);
            // The vertex has a single coordinate set, while stage 1 would by default read set 1,
            // so both stages are pointed at set 0.
            dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        }
        dev->SetVertexShader(kFvf);
        dev->SetStreamSource(0, vb, sizeof(Vertex));
        dev->SetIndices(ib, 0);
        // Every set-up once, so that the timed frames find their programs cached.
        frame(true);
        frame(false);
    }

    bool ok() const { return vb && ib && tex[0] && tex[1]; }

    // A material as the game's layers apply it: stage operations, textures and the state
    // the material flags select. Each set-up differs from the one before in its program.
    void apply(int n) {
        // Writes every state that any set-up varies, even when it goes back to a default, so the
        // outcome depends on n alone and not on the set-up drawn before. A state added for one
        // set-up must likewise be set for the others. n must be 0 to 7, as it indexes kOps.
        IDirect3DDevice8* d = dev;
        auto stage = [&](DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) { d->SetTextureStageState(s, t, v); };
        auto rs = [&](D3DRENDERSTATETYPE s, DWORD v) { d->SetRenderState(s, v); };
        const bool twoStages = n == 2 || n == 7;
        // Set-ups 3 and 6 select their second argument, the texture factor or the diffuse colour,
        // so they need no texture. The others take texture 0 when n is even and texture 1 when it
        // is odd.
        d->SetTexture(0, n == 3 || n == 6 ? nullptr : tex[n & 1]);
        d->SetTexture(1, twoStages ? tex[1] : nullptr);
        static const DWORD kOps[kSetups] = {D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE, D3DTOP_SELECTARG2,
                                            D3DTOP_ADD,      D3DTOP_DOTPRODUCT3, D3DTOP_SELECTARG2, D3DTOP_MODULATE};
        stage(0, D3DTSS_COLOROP, kOps[n]);
        stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        stage(0, D3DTSS_COLORARG2, n == 3 || n == 5 ? D3DTA_TFACTOR : D3DTA_DIFFUSE);
        stage(0, D3DTSS_ALPHAOP, n == 1 ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        stage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // Only set-ups 2 and 7 use a second stage, which multiplies the first stage's result by
        // texture 1 and doubles it. For the rest, disabling stage 1 ends the chain.
        stage(1, D3DTSS_COLOROP, twoStages ? D3DTOP_MODULATE2X : D3DTOP_DISABLE);
        stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        stage(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        stage(1, D3DTSS_ALPHAOP, twoStages ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        stage(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        // Set-up 1 is ordinary alpha blending. Set-up 4 adds source and destination at full
        // weight, and leaves depth unwritten so that it does not hide what is drawn behind it
        // later.
        rs(D3DRS_ALPHABLENDENABLE, n == 1 || n == 4);
        rs(D3DRS_SRCBLEND, n == 4 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        rs(D3DRS_DESTBLEND, n == 4 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        rs(D3DRS_ZWRITEENABLE, n != 4);
        rs(D3DRS_ALPHATESTENABLE, n == 3);
        rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        rs(D3DRS_FOGENABLE, n == 2 || n == 7);
        rs(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        rs(D3DRS_LIGHTING, n != 6);
        rs(D3DRS_SPECULARENABLE, n == 7);
        // Set-up 7 ignores the vertex's own coordinates and generates them from the position in
        // camera space, passing on two components. Index 0 and the disabled transform restore the
        // plain coordinates for the others.
        stage(0, D3DTSS_TEXCOORDINDEX, n == 7 ? D3DTSS_TCI_CAMERASPACEPOSITION : 0);
        stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, n == 7 ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    }

    // Lays the 256 draws out 16 to a row, a quarter unit apart from -2 to 1.75: draw 17 sits at
    // (-1.75, -1.75). At depth 4 all of them stay within the view, since 2 * 1.5 / 4 = 0.75.
    void world(int i) {
        D3DMATRIX w{};
        w._11 = w._22 = w._33 = w._44 = 1;
        w._41 = float(i % 16) * 0.25f - 2.0f;
        w._42 = float(i / 16) * 0.25f - 2.0f;
        w._43 = 4.0f;
        dev->SetTransform(D3DTS_WORLD, &w);
    }

    // One frame of draws, each with its own world matrix; switching material set-ups
    // before every draw, or keeping the first.
    void frame(bool switching, double* cpu = nullptr) {
        // The processor time covers the clear, the state calls and the draws but stops before the
        // wait for the card. A caller's wall clock around frame() includes that wait.
        double c0 = bench_ThreadCpuSeconds();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        dev->BeginScene();
        if (!switching) apply(0);
        for (int i = 0; i < kDrawsPerFrame; i++) {
            // Steps through the eight set-ups in turn, 32 rounds per frame, so every draw follows
            // a different one.
            if (switching) apply(i % kSetups);
            world(i);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, 0, triangles);
        }
        dev->EndScene();
        if (cpu) *cpu += bench_ThreadCpuSeconds() - c0;
        pl_D3D8Finish(dev);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void run(benchmark::State& state, bool switching) {
    Setup& s = setup();
    if (!s.ok()) {
        state.SkipWithError("no device");
        return;
    }
    // Read after setup(), so the programs built in the warm-up are left out. A final count of zero
    // means the timed frames found every program in the cache.
    u64 builds = pl_D3D8ProgramBuilds(s.dev);
    double cpu = 0;
    for (auto _ : state) s.frame(switching, &cpu);
    const double draws = double(state.iterations()) * kDrawsPerFrame;
    state.counters["draws/s"] = benchmark::Counter(draws, benchmark::Counter::kIsRate);
    state.counters["cpu us/draw"] = draws > 0 ? cpu / draws * 1e6 : 0;
    state.counters["programs built"] = double(pl_D3D8ProgramBuilds(s.dev) - builds);
}

void BM_FfpFixedProgram(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_FfpFixedProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfpStateChanges(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FfpStateChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in one loop, so drift of the machine touches both alike. The difference per draw is
// what changing material set-ups costs: the state calls, the program key, the program and
// uniform switch.
void BM_FfpStateChangeCost(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok()) {
        state.SkipWithError("no device");
        return;
    }
    using clock = std::chrono::steady_clock;
    double fixed = 0, switching = 0, fixedCpu = 0, switchingCpu = 0;
    // Each frame ends by waiting for the card, so work queued by the fixed frame is not charged to
    // the switching one.
    for (auto _ : state) {
        auto t0 = clock::now();
        s.frame(false, &fixedCpu);
        auto t1 = clock::now();
        s.frame(true, &switchingCpu);
        auto t2 = clock::now();
        fixed += std::chrono::duration<double>(t1 - t0).count();
        switching += std::chrono::duration<double>(t2 - t1).count();
    }
    // Totals become microseconds per draw: ten passes make 2560 draws, so 5.12 ms in total is 2 us
    // each.
    const double draws = double(state.iterations()) * kDrawsPerFrame;
    state.counters["wall us/draw fixed"] = draws > 0 ? fixed / draws * 1e6 : 0;
    state.counters["wall us/draw switching"] = draws > 0 ? switching / draws * 1e6 : 0;
    state.counters["cpu us/draw fixed"] = draws > 0 ? fixedCpu / draws * 1e6 : 0;
    state.counters["cpu us/draw switching"] = draws > 0 ? switchingCpu / draws * 1e6 : 0;
}
BENCHMARK(BM_FfpStateChangeCost)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// A program built from nothing: a cache of one, alternating two pipelines.
void BM_FfpProgramBuild(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok()) {
        state.SkipWithError("no device");
        return;
    }
    // The device is shared by all the benchmarks here, so the limit is remembered and put back
    // after the loop.
    const size_t limit = pl_D3D8ProgramCacheLimit(s.dev);
    pl_D3D8SetProgramCacheLimit(s.dev, 1);
    int n = 0;
    for (auto _ : state) {
        s.dev->BeginScene();
        // Alternates set-ups 0 and 1, which differ in their colour and alpha operations. With room
        // for one program, each draw displaces the program that the next one needs.
        s.apply(n++ & 1);
        s.world(0);
        s.dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s.vertices, 0, s.triangles);
        s.dev->EndScene();
        // Waiting inside the timed loop makes the measurement include the card finishing the draw,
        // not just the calls being queued.
        pl_D3D8Finish(s.dev);
    }
    pl_D3D8SetProgramCacheLimit(s.dev, limit);
}
BENCHMARK(BM_FfpProgramBuild)->Unit(benchmark::kMillisecond);

}  // namespace
