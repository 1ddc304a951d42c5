// The demo scene (its village houses, trees, tank, boat and gun nest as the demo places
// them, levels as the scene chooses) drawn through scene_RenderFrame against the same
// triangles transformed once into one vertex buffer and drawn with one plain draw per
// material, in the same run on the same target: the ratio of the frame times, the
// renderer's processor time and the device calls of a frame (on a software rasteriser the
// raster dominates the ratio). Then the visible-object gathering over full object tables
// (every item, decoration and ring slot used, half of them in view) against the same pass
// over empty tables, and the frustum's sphere test on its own. The renderer's CPU time per
// gathered object is the difference of the two gatherings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/mem.h"
#include "ghw/ghwdraw.h"
#include "platform/testing/d3d8_test.h"
#include "render/frustum.h"
#include "render/model.h"
#include "render/objtype.h"
#include "render/r3dcam.h"
#include "render/r3ddraw.h"
#include "render/r3dstate.h"
#include "render/scene.h"
#include "render/scenedraw.h"
#include "render/scenegather.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "world/dcb.h"

namespace fs = std::filesystem;

namespace {

// The demo's target is square, and its size goes to the device window, the camera's screen and the
// viewport alike; the gathering benchmarks set up a 640 by 480 view instead.
constexpr u32 kSide = 320;
// Each name serves three times: as the content source, as the compiled .3DI file and, with that
// extension, as the key place() looks up. A model must be listed here before it can be placed.
const char* const kModels[] = {"eurhr2", "jtree", "tank", "boat", "mgnest"};
const char* const kTextures[] = {"eurhr2", "bark", "leaves", "tank", "boat", "sandbag", "flash"};

// One world unit in 16.16 fixed point.
constexpr i32 U = 65536;

// Every object fill() writes points at g_def and g_model, so these must outlive the contents of
// the tables.
ItemDef g_def;
ModelHeader g_model;
CModel g_cmodel;

// Overwrites r3d_CurrentView, which the demo scene sets only once, in its constructor. The demo
// benchmarks therefore have to run before those that call this, as their registration order has
// it.
void setupView() {
    fx_BuildSinTable();
    env_FogDistance = 512 * U;
    CameraInput c = {};
    // Viewport corners are inclusive: 639 and 479 give 640 by 480 pixels.
    c.viewport[2] = 639, c.viewport[3] = 479;
    c.fov = 0x410000;
    frustum_SetupView(&r3d_CurrentView, &c);
}

// Overwrites the first count slots whatever they held. A nonzero typeIndex marks a slot as used;
// the table's own object count is left to the caller.
void fill(dcb* table, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        dcb& o = table[i];
        memset(&o, 0, sizeof o);
        o.typeIndex = 1;
        o.def = &g_def;
        o.model = &g_model;
        // Half ahead of the camera, half behind it, spread across the view.
        const i32 ahead = (i & 1) ? 1 : -1;
        // Slot 1 lands at x = 21, y = -29 and slot 0 at x = -20, y = -30. Distances stay within 20
        // to 419 units, short of the 512 unit fog distance.
        o.place = {ahead * static_cast<i32>(20 + (i % 400)) * U, static_cast<i32>(i % 61 - 30) * U, 0, 0, 0, 0};
    }
}

// The demo scene loaded on a device of its own.
struct DemoScene {
    // The tool's output and the model loads use bare file names, so the process works inside dir
    // until the destructor goes back to was.
    fs::path dir, was;
    // Placed objects keep pointers into this array, so it has to live as long as the tables hold
    // them.
    ItemDef defs[5];
    // Stays false when the constructor returns early. The object still counts as constructed then,
    // so the benchmarks test this flag and the destructor runs in full at exit.
    bool ok = false;
    // The baseline: the drawn triangles in world space, one run of the buffer a material.
    struct Run {
        GMaterial* material;
        // first counts vertices, triangles counts primitives, as DrawPrimitive expects: after an
        // opening run of 10 triangles the next run has first = 30.
        u32 first, triangles;
    };
    std::vector<Run> runs;
    // Owned here: created by buildBaseline() and released by the destructor while the device still
    // exists.
    IDirect3DVertexBuffer8* buffer = nullptr;

    // Only the tool's path is quoted here; callers quote any argument that may hold spaces.
    // Standard output is discarded, error output still shows, and exit status 0 means success.
    static bool tool(const std::string& args) {
        return system(("\"" + std::string(GUNSHIP_DATA_TOOL) + "\" " + args + " >/dev/null").c_str()) == 0;
    }
    // Appends at *count and advances it. x and y are whole units, converted to 16.16, and the
    // height is 0. The model is looked up by name, so it must have been loaded already.
    void place(dcb* table, u32* count, i32 def, const char* m, i32 x, i32 y, u32 yaw) {
        dcb* o = &table[(*count)++];
        memset(o, 0, sizeof *o);
        o->typeIndex = 1;
        o->def = &defs[def];
        o->model = model_FindByName(m);
        o->place = {x * 65536, y * 65536, 0, yaw, 0, 0};
    }
    DemoScene() {
        mem_SetArenaSizes(0x4000000, 0x200000, 0x100000);
        mem_Init();
        mem_InitTempMem();
        mem_InitSysMem();
        file_Init();
        fx_BuildSinTable();
        dir = fs::temp_directory_path() / ("gunship-bench-scene-" + std::to_string(getpid()));
        fs::create_directories(dir);
        was = fs::current_path();
        fs::current_path(dir);
        const std::string src = std::string(GUNSHIP_SOURCE_DIR) + "/content/";
        for (const char* t : kTextures)
            if (!tool("texture make \"" + src + "textures/" + t + ".txt\" " + t + ".tga")) return;
        for (const char* m : kModels)
            if (!tool("model compile \"" + src + "models/" + m + ".txt\" " + m + ".3DI")) return;
        // The final 0 keeps a driver already chosen in the environment; otherwise SDL runs without
        // a window. It has to be set before the layer starts SDL's video.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!bench_StartLayer("BenchScene", kSide)) return;
        r3d_Init(1000, 0);
        r3d_CreateSystemTextures();
        model_MissionStart();
        for (const char* m : kModels) {
            i32 loaded = 0;
            ModelHeader* h = model_FindOrLoad((std::string(m) + ".3DI").c_str(), &loaded);
            if (!h) return;
            // Draw handlers go by each level's own type, while the single transform handler
            // follows level 0.
            for (i32 i = 0; i < MODEL_LEVELS; ++i) objtype_GetDrawHandlers(h->drawType[i], &h->drawHandler[i], nullptr);
            h->transformHandler = objtype_GetTransformHandler(h->drawType[0]);
        }
        r3d_CreateEnvCubes();
        // Buffers, textures and materials are made once, after the loop, so that they cover every
        // model loaded above.
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        env_FogDistance = 512 * 65536;
        env_WaterLevel = 0;
        env_SunColor = 0x807868, env_SkyColor = 0x5C6470, env_AmbientColor = 0x30303A;
        model_SetDetail(2);
        // The indices are what place() receives below: 0 houses, 1 trees, 2 tank, 3 boat, 4 gun
        // nest.
        memset(defs, 0, sizeof defs);
        defs[0].kind = ITEM_BUILDING;
        defs[1].kind = ITEM_DECORATION;
        defs[2].kind = ITEM_VEHICLE;
        defs[2].unitType = 2;
        defs[3].kind = ITEM_VEHICLE;
        defs[3].unitType = 5;
        defs[4].kind = ITEM_OBJECT;
        dcb_ClearTables();
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 20, 6, 0xA0000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 30, 6, 0xA0000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 0, "eurhr2.3DI", 25, -7, 0x20000000u);
        place(dcb_Decorations, &dcb_DecorationCount, 1, "jtree.3DI", 14, -6, 0);
        place(dcb_Decorations, &dcb_DecorationCount, 1, "jtree.3DI", 38, 9, 0x30000000u);
        place(dcb_Items, &dcb_ItemCount, 2, "tank.3DI", 16, 0, 0x10000000u);
        place(dcb_Items, &dcb_ItemCount, 4, "mgnest.3DI", 44, -2, 0x80000000u);
        place(dcb_Items, &dcb_ItemCount, 3, "boat.3DI", 24, -20, 0x40000000u);
        CameraInput c = {};
        // The eye is 2 units up at the origin looking along positive x, where the objects stand
        // between 14 and 44 units away.
        c.position[2] = 2 * 65536;
        c.screen[0] = c.screen[1] = kSide;
        c.viewport[2] = c.viewport[3] = kSide - 1;
        c.fov = 0x410000;
        frustum_SetupView(&r3d_CurrentView, &c);
        // One frame fills the render lists the baseline takes its triangles from.
        frame();
        ok = buildBaseline() && !runs.empty();
    }
    // Device resources go before the device, and the arenas last. The working directory is
    // restored before the temporary one is deleted, and the error code keeps a failed deletion
    // from throwing out of a destructor.
    ~DemoScene() {
        if (buffer) buffer->Release();
        dcb_ClearTables();
        model_ReleaseAllMaterials();
        model_MissionEnd();
        r3d_FreeEnvCubes();
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        fs::current_path(was);
        std::error_code ec;
        fs::remove_all(dir, ec);
        mem_Shutdown();
    }
    // Shared by frame() and plainFrame(), so clearing, state reset and camera setup weigh equally
    // on both sides of the ratio.
    void begin() {
        Ghw.BeginScene();
        Ghw.SetClearColor(0xFF8090A0);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        r3d_BeginFrame();
        // plainFrame() sets transforms and render states on the device directly, so cached state
        // from an earlier frame may no longer match it.
        r3d_ResetStateCache();
        r3d_SetFarClip(512.0f);
        r3d_SetViewport(0, 0, kSide, kSide);
        // 65 degrees is the same angle as the camera's fov of 0x410000, since 0x41 is 65 in 16.16.
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], 65.0f);
    }
    // The frame ends on the card: the picture is presented, so the raster has finished.
    void finish() {
        Ghw.EndScene();
        Ghw.Present();
    }
    // Queued transparent draws must be flushed before finish() closes the scene. The render lists
    // stay filled afterwards; buildBaseline() and the "objects" counter read them.
    void frame() {
        begin();
        scene_RenderFrame(&r3d_CurrentView, 0, 1);
        r3d_FlushAlphaQueue();
        finish();
    }
    // The field order must match kFormat: position, colour, one texture coordinate pair, 24 bytes
    // in all.
    struct Vertex {
        f32 pos[3];
        u32 diffuse;
        f32 uv[2];
    };
    // Rebuilds from the last frame's render lists the triangles of each listed object, collected
    // by material and then joined into one buffer. Returns false when nothing was collected or the
    // buffer can't be created or locked.
    bool buildBaseline() {
        std::map<GMaterial*, std::vector<Vertex>> byMaterial;
        for (const RenderList* list : {&scene_BigList, &scene_SmallList, &scene_PeopleList})
            for (i32 i = 0; i < list->count; ++i) {
                const dcb* o = list->entries[i].object;
                ModelHeader* h = o ? o->model : nullptr;
                if (!h || !h->vertices) continue;
                // The radius stored in the list entry picks the level; an object with no usable
                // level adds nothing to the baseline.
                const i32 level = scene_ChooseLevel(h, list->entries[i].radius);
                if (level < 0 || !h->level[level]) continue;
                const RModel* l = h->level[level];
                FloatMatrix w;
                fmat_FromPlacement(&w, &o->place);
                const RVert* verts = static_cast<const RVert*>(h->vertices);
                if (h->meshType != 'M') continue;
                for (i32 g = 0; g < l->partCount; ++g)
                    for (i32 sm = 0; sm < l->groups[g].subMeshCount; ++sm) {
                        const SubMesh& sub = l->groups[g].subMeshes[sm];
                        for (i32 k = 0; k < sub.countA + sub.countB; ++k) {
                            // Treats the two lists as one sequence: with countA = 3, k = 3 reads
                            // listB[0].
                            const MeshPrim& p = k < sub.countA ? sub.listA[k] : sub.listB[k - sub.countA];
                            if (!p.indices || !p.material) continue;
                            // Keyed by the first pass alone, so primitives sharing it fall into
                            // one run, and the baseline draws no further passes.
                            std::vector<Vertex>& out = byMaterial[p.material->pass0];
                            auto put = [&](u16 index) {
                                const i32 at = p.baseVertex + index;
                                if (at < 0 || at >= h->vertexCount) return;
                                Vertex v;
                                fmat_TransformPoint(&w, verts[at].pos, v.pos);
                                v.diffuse = verts[at].diffuse;
                                v.uv[0] = verts[at].uv0[0], v.uv[1] = verts[at].uv0[1];
                                out.push_back(v);
                            };
                            const u32 n = p.indexCount;
                            if (p.strip) {
                                // A strip of n indices yields n - 2 triangles. Writing the test as
                                // t + 2 < n avoids unsigned wraparound when n is below 2.
                                for (u32 t = 0; t + 2 < n; ++t) {
                                    const u16 a = p.indices[t], b = p.indices[t + 1], c = p.indices[t + 2];
                                    // Every second strip triangle runs the other way round, so its
                                    // first two corners are swapped to keep the winding: indices 0
                                    // 1 2 3 become 0 1 2 and 2 1 3.
                                    if (t & 1) put(b), put(a), put(c);
                                    else put(a), put(b), put(c);
                                }
                            } else {
                                for (u32 t = 0; t + 2 < n; t += 3) put(p.indices[t]), put(p.indices[t + 1]), put(p.indices[t + 2]);
                            }
                        }
                    }
            }
        std::vector<Vertex> all;
        for (auto& [material, verts] : byMaterial) {
            verts.resize(verts.size() / 3 * 3);
            if (verts.empty()) continue;
            // Must come before the insert, because all.size() is at this point the run's first
            // vertex.
            runs.push_back({material, static_cast<u32>(all.size()), static_cast<u32>(verts.size() / 3)});
            all.insert(all.end(), verts.begin(), verts.end());
        }
        if (all.empty()) return false;
        IDirect3DDevice8* dev = Ghw_GetDevice();
        const UINT bytes = static_cast<UINT>(all.size() * sizeof(Vertex));
        if (dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFormat, D3DPOOL_MANAGED, &buffer) != D3D_OK) return false;
        BYTE* dst = nullptr;
        if (buffer->Lock(0, bytes, &dst, 0) != D3D_OK) return false;
        memcpy(dst, all.data(), bytes);
        buffer->Unlock();
        return true;
    }
    static constexpr u32 kFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    void plainFrame() {
        begin();
        IDirect3DDevice8* dev = Ghw_GetDevice();
        // The vertices are already in world space, so the world transform is the identity.
        D3DMATRIX id{};
        id._11 = id._22 = id._33 = id._44 = 1.0f;
        dev->SetTransform(D3DTS_WORLD, &id);
        dev->SetStreamSource(0, buffer, sizeof(Vertex));
        dev->SetVertexShader(kFormat);
        for (const Run& r : runs) {
            Ghw.ApplyMaterial(r.material, 0);
            // Set after each ApplyMaterial so that it holds whatever the material sets; the
            // vertices carry colours but no normals.
            dev->SetRenderState(D3DRS_LIGHTING, FALSE);
            dev->DrawPrimitive(D3DPT_TRIANGLELIST, r.first, r.triangles);
        }
        finish();
    }
};

// Built on first use, so a run filtered to the gathering benchmarks never compiles models or opens
// a device.
DemoScene& demo() {
    static DemoScene d;
    return d;
}

// Traces one frame outside the timed loop, keeping the cost of recording out of the times. The
// device is fetched before demo() is called, so callers must have built the scene already, which
// their ok test does.
size_t callsOf(void (DemoScene::*fn)()) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    pl_D3D8Trace(dev, true);
    (demo().*fn)();
    const size_t n = pl_D3D8TraceCalls(dev).size();
    pl_D3D8Trace(dev, false);
    return n;
}

// Carried from the scene benchmark to the plain one. Zero means the scene benchmark hasn't run,
// and the ratios are then left out.
double g_sceneWall = 0, g_sceneCpu = 0, g_sceneCalls = 0;

// Wall time and this thread's processor time of a frame, averaged over the run.
void runFrames(benchmark::State& state, void (DemoScene::*fn)(), double* wall, double* cpu) {
    double w = 0, c = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The processor clock is read inside the wall clock interval at both ends, so reading it
        // counts towards wall time.
        const double c0 = bench_ThreadCpuSeconds();
        (demo().*fn)();
        c += bench_ThreadCpuSeconds() - c0;
        w += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    *wall = w / double(state.iterations());
    *cpu = c / double(state.iterations());
}

void BM_DemoSceneRenderFrame(benchmark::State& state) {
    if (!demo().ok) {
        state.SkipWithError("no device or demo models");
        return;
    }
    g_sceneCalls = double(callsOf(&DemoScene::frame));
    runFrames(state, &DemoScene::frame, &g_sceneWall, &g_sceneCpu);
    state.counters["calls/frame"] = g_sceneCalls;
    state.counters["cpu_ms/frame"] = g_sceneCpu * 1e3;
    state.counters["objects"] = scene_BigList.count + scene_SmallList.count + scene_PeopleList.count;
}
// Real time makes the library judge the run length by wall time, not by this thread's processor
// time.
BENCHMARK(BM_DemoSceneRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoScenePlainDraws(benchmark::State& state) {
    if (!demo().ok) {
        state.SkipWithError("no device or demo models");
        return;
    }
    const double calls = double(callsOf(&DemoScene::plainFrame));
    double wall = 0, cpu = 0;
    runFrames(state, &DemoScene::plainFrame, &wall, &cpu);
    u32 triangles = 0;
    for (const DemoScene::Run& r : demo().runs) triangles += r.triangles;
    state.counters["calls/frame"] = calls;
    state.counters["cpu_ms/frame"] = cpu * 1e3;
    state.counters["materials"] = double(demo().runs.size());
    state.counters["triangles"] = triangles;
    // The scene render's cost over the plain draws of the same triangles.
    if (wall > 0 && g_sceneWall > 0) state.counters["scene_time_ratio"] = g_sceneWall / wall;
    // Above 1 the scene renderer costs more than the plain draws: 3 ms against 2 ms gives 1.5.
    if (cpu > 0 && g_sceneCpu > 0) state.counters["scene_cpu_ratio"] = g_sceneCpu / cpu;
    if (calls > 0 && g_sceneCalls > 0) state.counters["scene_calls_ratio"] = g_sceneCalls / calls;
}
BENCHMARK(BM_DemoScenePlainDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GatherFullTables(benchmark::State& state) {
    setupView();
    dcb_ClearTables();
    memset(&g_def, 0, sizeof g_def);
    g_def.kind = ITEM_OBJECT;
    memset(&g_model, 0, sizeof g_model);
    memset(&g_cmodel, 0, sizeof g_cmodel);
    g_model.boundingRadius = 2 * U;
    g_model.cmodel = &g_cmodel;
    // Low and high pairs: two units across each way, and from the ground to two units up.
    const i32 box[6] = {-U, U, -U, U, 0, 2 * U};
    memcpy(g_cmodel.box, box, sizeof box);
    fill(dcb_Items, DCB_ITEMS);
    dcb_ItemCount = DCB_ITEMS;
    fill(dcb_Decorations, DCB_DECORATIONS);
    dcb_DecorationCount = DCB_DECORATIONS;
    // The ring gets no count, unlike the two tables above; its slots are simply all marked used.
    fill(dcb_RingA.slots, DCB_RING);
    for (auto _ : state) {
        scene_GatherVisible();
        benchmark::DoNotOptimize(scene_SmallList.count);
    }
    state.counters["listed"] = scene_SmallList.count + scene_BigList.count;
    state.counters["dropped"] = scene_SmallList.dropped;
    dcb_ClearTables();
}
BENCHMARK(BM_GatherFullTables);

void BM_GatherEmptyTables(benchmark::State& state) {
    setupView();
    dcb_ClearTables();
    for (auto _ : state) {
        scene_GatherVisible();
        benchmark::DoNotOptimize(scene_SmallList.count);
    }
}
BENCHMARK(BM_GatherEmptyTables);

void BM_ClipSphere(benchmark::State& state) {
    setupView();
    i32 n = 0;
    for (auto _ : state) {
        // Moves the sphere each pass so the test sees varied positions: n = 0 gives (50, -40, -20)
        // and n = 10 gives (60, 30, 10). x stays within 50 to 305 units.
        i32 p[3] = {(50 + (n & 255)) * U, ((n * 7) % 80 - 40) * U, ((n * 3) % 40 - 20) * U};
        benchmark::DoNotOptimize(frustum_ClipSphere(&r3d_CurrentView, p, 2 * U));
        ++n;
    }
}
BENCHMARK(BM_ClipSphere);

}  // namespace
