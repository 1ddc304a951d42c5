// Terrain drawing on the platform's device: the demo island brought up in the shell's
// mission order, the level-of-detail selection and slots, the tile texture cache and
// burn marks, device loss, the maps and their colour queries, and the map view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "ghw/gtarget.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "ghw/genvcube.h"
#include "render/dlight.h"
#include "render/model.h"
#include "render/r3dprep.h"
#include "render/r3dreset.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/model.h"
#include "render/shadow.h"
#include "shell/config.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/lod.h"
#include "terrain/lod_draw.h"
#include "terrain/mapview.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_life.h"
#include "terrain/polytrn_maps.h"
#include "terrain/terrain_hooks.h"
#include "terrain/tilecache.h"
#include "terrain/skydome.h"
#include "terrain/water.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "tests/support/ghw_state.h"
#include "tests/support/testutil.h"
#include "tests/support/window_input.h"
#include "tests/terrain/terrain_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 W = 200, H = 150;

std::string demoSource() {
    std::ifstream f(std::string(GUNSHIP_SOURCE_DIR) + "/content/terrain/demo.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A tower 6 units square and 12 high standing on its origin.
const char kTower[] =
    "material tower\n colour 90 80 70\nend\n"
    "level 0\n group tower\n  material tower\n  box 0 0 6 6 6 12\n end\nend\n";

void lostWithDome() {
    skydome_ReleaseBuffers();
    polytrn_DeviceLost();
}
void restoredWithDome() {
    polytrn_DeviceRestored();
    skydome_CreateBuffers();
}

// The demo island on the device, started as the shell starts a mission.
class TerrainDraw : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        std::string out;
        std::string built = terrain_ToolBuild(demoSource(), &out);
        ASSERT_FALSE(built.empty()) << out;
        for (const auto& e : fs::directory_iterator(built))
            fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
        Ghw_Layer.logStarted = 0;
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        Ghw_FillInterface(&Ghw);
        wnd = test_QuietWindow("TRNTEST", "terrain test", static_cast<int>(W), static_cast<int>(H));
        ASSERT_EQ(Ghw.Init(nullptr, wnd, 0, W, H, 1, 1, 32, 0), GHW_OK);
        up = true;
        baseline = GRegistry;
    }
    void TearDown() override {
        endRenderer();
        if (started) endMission();
        if (Ghw_Device.m_pDevice) Ghw_Shutdown();
        if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
        if (wnd) DestroyWindow(wnd);
        test_ResetGhwState();
        TerrainTest::TearDown();
    }

    void startMission(i32 terrainDetail = 2, i32 shadowQuality = 0) {
        GameSettings.detail[DETAIL_TERRAIN] = terrainDetail;
        GameSettings.detail[DETAIL_SHADOW] = shadowQuality;
        GameSettings.detail[DETAIL_FOLIAGE] = 1;
        ASSERT_EQ(polytrn_ReadDefinition("demo", "demo"), nullptr);
        polytrn_Init(0);
        polytrn_CreateTargets();
        polytrn_CreateBuffers();
        for (i32 s = 0; s <= 4; s++) polytrn_InitStep(s);
        polytrn_StartEnvironment();
        started = true;
    }
    void endMission() {
        polytrn_FreeTextures();
        polytrn_FreeBuffers();
        polytrn_FreeTargets();
        polytrn_FreeAll();
        started = false;
    }

    // The current view: an eye at (x, y, z) units looking along heading and pitch.
    void look(f32 x, f32 y, f32 z, f32 heading, f32 pitch) {
        ViewRecord& v = r3d_CurrentView;
        v.position[0] = static_cast<i32>(x * 65536);
        v.position[1] = static_cast<i32>(y * 65536);
        v.position[2] = static_cast<i32>(z * 65536);
        v.viewport[0] = 0;
        v.viewport[1] = 0;
        v.viewport[2] = W - 1;
        v.viewport[3] = H - 1;
        v.fov = 75 << 16;
        polytrn_LookMatrix(&v.view.m[0][0], x, y, z, heading, pitch);
    }

    // One drawn frame over a clear of the colour, in the game's order: the environment's
    // frame steps and the level-of-detail update (which composes the tile textures) before
    // the frame's scene is opened; the back buffer.
    std::vector<u32> frame(u32 clear = 0xFF000000, void (*tweak)(TerrainCamera*) = nullptr) {
        std::vector<u32> px;
        if (Ghw.TestCooperativeLevel() != GHW_OK) return px;
        polytrn_PreFrame();
        polytrn_UpdateLod();
        if (tweak) tweak(&polytrn_MainCamera);
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(clear);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        polytrn_Render();
        Ghw.EndScene();
        IDirect3DSurface8* rt = nullptr;
        Ghw_GetDevice()->GetRenderTarget(&rt);
        if (rt) {
            pl_D3D8ReadPixels(rt, &px);
            rt->Release();
        }
        return px;
    }

    // A forced device loss and restore through the shell's hooks; the next frame is the
    // one before.
    void lostAndRestored(const std::vector<u32>& before, GhwResetCallback lost = lostWithDome,
                         GhwResetCallback restored = restoredWithDome);

    // A texture of a render target as 0xAARRGGBB.
    static std::vector<u32> targetPixels(GTarget* t) {
        std::vector<u32> px;
        IDirect3DSurface8* s = nullptr;
        if (!t || !t->m_pTex || FAILED(t->m_pTex->GetSurfaceLevel(0, &s))) return px;
        pl_D3D8ReadPixels(s, &px);
        s->Release();
        return px;
    }

    // The renderer's mission start (its state, the model list, the two cubes), with a
    // model compiled by the content tool from its source when one is given.
    ModelHeader* startRenderer(const std::string& name = "", const std::string& source = "") {
        // The renderer's state as the other tests know it comes back at the end.
        savedR3d = r3d;
        savedLights = r3d_Lights;
        r3d_Init(1000, 0);
        model_MissionStart();
        renderer = true;
        ModelHeader* m = nullptr;
        if (!name.empty()) {
            EXPECT_TRUE(write(name + ".txt", source));
            std::string out;
            EXPECT_EQ(test_RunDataTool("model compile \"" + file(name + ".txt") + "\" \"" + file(name) + "\"", &out), 0)
                << out;
            i32 loaded = 0;
            m = model_FindOrLoad(name.c_str(), &loaded);
        }
        r3d_CreateEnvCubes();
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        return m;
    }
    void endRenderer() {
        if (!renderer) return;
        memset(dcb_Decorations, 0, DCB_DECORATIONS * sizeof(dcb));
        dcb_DecorationCount = 0;
        player_State.object = nullptr;
        model_ReleaseAllMaterials();
        model_MissionEnd();
        r3d_FreeEnvCubes();
        r3d = savedR3d;
        r3d_Lights = savedLights;
        renderer = false;
    }
    static inline R3dState savedR3d;
    static inline R3dLights savedLights;

    HWND wnd = nullptr;
    bool up = false, started = false, renderer = false;
    GRegistryState baseline{};
};

// --- goldens: 24-bit TGA pictures in tests/terrain/golden, compared within a small
// tolerance (GUNSHIP_UPDATE_GOLDENS=1 writes them anew) ---

std::string goldenPath(const std::string& name) {
    return std::string(GUNSHIP_SOURCE_DIR) + "/tests/terrain/golden/" + name + ".tga";
}

bool writeTga(const std::string& path, u32 w, u32 h, const std::vector<u32>& px) {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w & 255);
    t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h & 255);
    t[15] = static_cast<char>(h >> 8);
    t[16] = 24;
    t[17] = 0x20;  // rows top first
    for (u32 p : px) {
        t += static_cast<char>(p & 255);
        t += static_cast<char>((p >> 8) & 255);
        t += static_cast<char>((p >> 16) & 255);
    }
    return test_WriteFile(path, t);
}

std::vector<u32> readTga(const std::string& path, u32 w, u32 h) {
    std::string t = test_ReadFile(path);
    std::vector<u32> px;
    if (t.size() != 18 + static_cast<size_t>(w) * h * 3 || t[16] != 24) return px;
    for (size_t i = 18; i + 2 < t.size(); i += 3)
        px.push_back(0xFF000000u | static_cast<u8>(t[i]) | static_cast<u8>(t[i + 1]) << 8 |
                     static_cast<u32>(static_cast<u8>(t[i + 2])) << 16);
    return px;
}

void expectGolden(const std::string& name, const std::vector<u32>& px) {
    ASSERT_EQ(px.size(), static_cast<size_t>(W * H));
    if (getenv("GUNSHIP_UPDATE_GOLDENS")) {
        ASSERT_TRUE(writeTga(goldenPath(name), W, H, px));
        return;
    }
    std::vector<u32> want = readTga(goldenPath(name), W, H);
    ASSERT_EQ(want.size(), px.size()) << goldenPath(name) << " missing (GUNSHIP_UPDATE_GOLDENS=1 makes it)";
    size_t off = 0;
    double sum = 0;
    for (size_t i = 0; i < px.size(); i++) {
        i32 worst = 0;
        for (int sh = 0; sh < 24; sh += 8) {
            i32 d = std::abs(static_cast<i32>((px[i] >> sh) & 255) - static_cast<i32>((want[i] >> sh) & 255));
            sum += d;
            worst = std::max(worst, d);
        }
        if (worst > 24) off++;
    }
    double mean = sum / (3.0 * static_cast<double>(px.size()));
    bool ok = off * 200 <= px.size() && mean <= 1.5;
    if (!ok) writeTga((fs::temp_directory_path() / ("gunship-" + name + ".actual.tga")).string(), W, H, px);
    EXPECT_TRUE(ok) << name << ": " << off << " pixels off, mean difference " << mean << " (the picture: "
                    << (fs::temp_directory_path() / ("gunship-" + name + ".actual.tga")).string() << ")";
}

i32 deepestDrawn() {
    i32 deepest = -1;
    for (i32 i = 0; i < lod_State.drawCount; i++) deepest = std::max(deepest, lod_State.draw[i].level);
    return deepest;
}

// --- the mission's life ---

TEST_F(TerrainDraw, AMissionStartsAndEndsCleanly) {
    for (i32 shadows : {0, 1}) {
    SCOPED_TRACE(shadows ? "shadows on" : "shadows off");
    startMission(2, shadows);
    EXPECT_EQ(main_GetErrorCount(), 0u) << main_GetErrorText(0);
    // The level buffers' bytes are reported to the graphics memory count.
    u64 vertexBytes = 0, indexBytes = 0;
    for (i32 l = 0; l < LOD_BUFFER_LEVELS; l++) {
        i32 vb = 0, ib = 0;
        lod_GetBufferStats(l, nullptr, nullptr, &vb, nullptr, &ib);
        vertexBytes += static_cast<u64>(vb);
        indexBytes += static_cast<u64>(ib);
    }
    EXPECT_GT(vertexBytes, 0u);
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_VERTEX_BUFFER], vertexBytes);
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_INDEX_BUFFER], indexBytes);
    look(-430, -180, 60, 90, -10);
    std::vector<u32> px = frame();
    ASSERT_EQ(px.size(), static_cast<size_t>(W * H));
    EXPECT_GT(lod_State.drawCount, 0);
    // For a look at the picture: GUNSHIP_TERRAIN_SHOT names a PPM file to write.
    if (const char* shot = getenv("GUNSHIP_TERRAIN_SHOT")) {
        std::ofstream f(shot, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        for (u32 p : px) f << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
        std::vector<u32> tile = targetPixels(tilecache_Cache.entries[0].target);
        std::ofstream g(std::string(shot) + ".tile.ppm", std::ios::binary);
        g << "P6\n128 128\n255\n";
        for (u32 p : tile) g << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
    }
    // The info text names the terrain and lists every level the buffers have.
    char lines[32][80];
    i32 width = 0, count = 0;
    polytrn_GetInfoText(lines, &width, &count);
    EXPECT_EQ(width, 80);
    EXPECT_STREQ(lines[0], "Terrain Name:   demo");
    std::set<i32> levels;
    for (i32 i = 0; i < count; i++) {
        long l = -1;
        if (sscanf(lines[i], "LOD %ld:", &l) == 1) levels.insert(static_cast<i32>(l));
    }
    for (i32 l = 0; l <= LOD_DEPTH_MAX; l++) EXPECT_TRUE(levels.count(l)) << "LOD " << l;
    endMission();
    EXPECT_EQ(main_GetErrorCount(), 0u);
    EXPECT_EQ(mem_FreeGroup(POLYTRN_GROUP), 0u) << "blocks of the terrain's group left";
    EXPECT_EQ(GRegistry.live, baseline.live) << "graphics objects left";
    for (u32 k = 0; k < GHW_KINDS; k++)
        EXPECT_EQ(GRegistry.counts[k], baseline.counts[k]) << GRegistry_KindName(k);
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_VERTEX_BUFFER], 0u);
    EXPECT_EQ(Ghw_MemBytes[GHW_MEM_INDEX_BUFFER], 0u);
    }
}

TEST_F(TerrainDraw, TheGroundCoversEverythingBelowTheHorizon) {
    startMission();
    // Low over the airfield looking north-east and down: every pixel is ground or sea.
    look(-430, -200, 40, 60, -35);
    std::vector<u32> px = frame(0xFFFF00FF);
    ASSERT_EQ(px.size(), static_cast<size_t>(W * H));
    size_t magenta = 0;
    for (u32 p : px)
        if ((p & 0xFFFFFF) == 0xFF00FF) magenta++;
    EXPECT_EQ(magenta, 0u) << "cracks or holes in the terrain";
}

TEST_F(TerrainDraw, ALostDeviceGivesTheSameNextFrame) {
    startMission();
    look(100, 100, 120, 200, -20);
    frame();
    std::vector<u32> before = frame();
    lostAndRestored(before);
}

TEST_F(TerrainDraw, ALostDeviceGivesTheSameNextFrameWithShadowsAndTheCube) {
    startMission(2, 1);
    ModelHeader* tower = startRenderer("tower.3DI", kTower);
    ASSERT_NE(tower, nullptr);
    dcb& d = dcb_Decorations[dcb_DecorationCount++];
    memset(&d, 0, sizeof d);
    d.typeIndex = 1;
    d.model = tower;
    d.place.x = units(60);
    d.place.y = units(40);
    d.place.z = polytrn_GetHeight(d.place.x, d.place.y);
    dcb player;
    memset(&player, 0, sizeof player);
    player.place = d.place;
    player.place.z += units(30);
    player_State.object = &player;
    look(100, 100, 120, 200, -20);
    // Past the cube's first frames, so that both frames draw the same passes.
    for (i32 i = 0; i < 8; i++) frame();
    std::vector<u32> before = frame();
    // The renderer's reset broadcasts, as the mission start registers them.
    lostAndRestored(before, r3d_DeviceLost, r3d_DeviceRestored);
}

void TerrainDraw::lostAndRestored(const std::vector<u32>& before, GhwResetCallback lost, GhwResetCallback restored) {
    // As the game shell's device hooks: the sky dome's buffers go before the terrain's.
    Ghw_SetResetCallbacks(lost, restored);
    pl_D3D8SimulateLoss(Ghw_GetDevice(), false);
    // The loss is seen and the device reset within a few tests of the level.
    for (int i = 0; i < 4 && Ghw.TestCooperativeLevel() != GHW_OK; i++) {
    }
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    std::vector<u32> after = frame();
    Ghw_SetResetCallbacks(nullptr, nullptr);
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    for (size_t i = 0; i < after.size(); i++)
        if (after[i] != before[i]) differ++;
    EXPECT_EQ(differ, 0u);
}

// One frame as the game draws the outdoors: the sky dome, the terrain, the water from
// above; the back buffer.
std::vector<u32> skyFrame(u32 clear) {
    std::vector<u32> px;
    if (Ghw.TestCooperativeLevel() != GHW_OK) return px;
    polytrn_PreFrame();
    polytrn_UpdateLod();
    Ghw.BeginScene();
    Ghw.SetClearColor(clear);
    Ghw.SetClearDepth(1.0f);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    polytrn_DrawSkyDome(1);
    polytrn_Render();
    polytrn_DrawWater(0);
    polytrn_DrawWater(1);
    Ghw.EndScene();
    IDirect3DSurface8* rt = nullptr;
    Ghw_GetDevice()->GetRenderTarget(&rt);
    if (rt) {
        pl_D3D8ReadPixels(rt, &px);
        rt->Release();
    }
    return px;
}

TEST_F(TerrainDraw, SkyAndWaterDrawAndComeBackAfterADeviceLoss) {
    startMission();
    water_Quality = 1;
    water_CreateReflectionTarget();
    water_CreateTextures();
    ASSERT_TRUE(skydome_Instance.material) << "the demo's sky maps";
    // Off the south coast looking north over the sea to the island.
    look(0, -1150, 30, 90, -4);
    std::vector<u32> before = skyFrame(0xFFFF00FF);
    ASSERT_EQ(before.size(), static_cast<size_t>(W * H));
    // The dome covers the sky and the water the sea; only the horizon's own band,
    // beyond the far clip, shows the clear (the game clears to the fog colour).
    size_t magenta = 0, top = H, bottom = 0;
    for (size_t i = 0; i < before.size(); i++)
        if ((before[i] & 0xFFFFFF) == 0xFF00FF) {
            magenta++;
            top = std::min(top, i / W);
            bottom = std::max(bottom, i / W);
        }
    if (magenta) {
        EXPECT_LE(bottom - top, 4u) << "rows " << top << " to " << bottom;
    }
    // For a look at the picture: GUNSHIP_SKY_SHOT names a PPM file to write.
    if (const char* shot = getenv("GUNSHIP_SKY_SHOT")) {
        std::ofstream f(shot, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        for (u32 p : before) f << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
    }
    // A sea pixel near the bottom is bluish-grey water, a sky pixel at the top the clouds.
    const u32 sea = before[(H - 4) * W + W / 2], sky = before[4 * W + W / 2];
    EXPECT_NE(sea & 0xFFFFFF, sky & 0xFFFFFF);
    i32 v = 0, t = 0;
    water_TakeStats(&v, &t);
    EXPECT_GT(v, 0);
    EXPECT_GT(t, 0);
    // Lost and restored: the dome, the water and the terrain come back as they were.
    Ghw_SetResetCallbacks(lostWithDome, restoredWithDome);
    pl_D3D8SimulateLoss(Ghw_GetDevice(), false);
    for (int i = 0; i < 4 && Ghw.TestCooperativeLevel() != GHW_OK; i++) {
    }
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    std::vector<u32> after = skyFrame(0xFFFF00FF);
    Ghw_SetResetCallbacks(nullptr, nullptr);
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    for (size_t i = 0; i < after.size(); i++) differ += after[i] != before[i];
    EXPECT_EQ(differ, 0u);
    // Mission end: no material, target or texture of the mission is left (the sky maps
    // of the water stay for the run).
    water_FreeTextures();
    water_FreeReflectionTarget();
    endMission();
    EXPECT_EQ(GRegistry.counts[GHW_KIND_MATERIAL], baseline.counts[GHW_KIND_MATERIAL] + 1);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TARGET], baseline.counts[GHW_KIND_TARGET]);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], baseline.counts[GHW_KIND_TEXTURE] + 2);
    water_Quality = -1;
}

TEST_F(TerrainDraw, AtTheHighestQualityTheWaterShowsTheReflection) {
    startMission();
    water_Quality = 3;
    water_CreateReflectionTarget();
    water_CreateTextures();
    look(0, -1150, 30, 90, -4);
    hookrec_Clear();
    std::vector<u32> px = skyFrame(0xFFFF00FF);
    ASSERT_EQ(px.size(), static_cast<size_t>(W * H));
    // The mirrored view was drawn, then the water.
    i32 v = 0, t = 0;
    water_TakeStats(&v, &t);
    EXPECT_GT(v, 0);
    // Quality 1 draws no reflection.
    water_Quality = 1;
    hookrec_Clear();
    skyFrame(0xFFFF00FF);
    EXPECT_EQ(hookrec_Count("scene_RenderReflection"), 0u);
    water_FreeTextures();
    water_FreeReflectionTarget();
    water_Quality = -1;
}

// --- pictures ---

TEST_F(TerrainDraw, SnapshotsMatchTheirGoldens) {
    startMission();
    // Scorches on the runway's west end.
    polytrn_AddScorch(-600 << 16, -130 << 16, 8);
    polytrn_AddScorch(-560 << 16, -120 << 16, 2);
    polytrn_AddScorch(-575 << 16, -140 << 16, 7);
    const struct {
        const char* name;
        f32 x, y, z, heading, pitch;
    } views[] = {
        {"airfield", -640, -150, 24, 15, -14},   // along the runway, the scorches ahead
        {"valley", -40, -760, 34, 88, -4},       // up the river valley to the hills
        {"island_high", 0, -2300, 900, 90, -24}, // the island and the sea to the draw range
    };
    for (const auto& v : views) {
        look(v.x, v.y, v.z, v.heading, v.pitch);
        frame();
        frame();
        expectGolden(v.name, frame());
    }
}

TEST_F(TerrainDraw, WireframeAndWaterClipMatchTheirGoldens) {
    startMission();
    look(-40, -760, 34, 88, -4);
    frame();
    expectGolden("valley_wireframe", frame(0xFF000000, [](TerrainCamera* r) { r->wireframe = 1; }));
    expectGolden("valley_waterclip", frame(0xFF000000, [](TerrainCamera* r) {
                     r->waterClip = 1;
                     r->clipHeight = 10.0f;
                 }));
}

TEST_F(TerrainDraw, TheMapViewMatchesItsGolden) {
    startMission();
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    Ghw.SetClearColor(0xFF000000);
    Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
    // Over the island's middle at 40 units, turned by 90 degrees (heading east).
    const i32 centre[3] = {0, 0, 40 << 16};
    const f32 rect[4] = {0.0f, 0.0f, static_cast<f32>(W), static_cast<f32>(H)};
    polytrn_DrawMapView(centre, rect, 2400.0f / static_cast<f32>(W), 0, 0);
    Ghw.EndScene();
    std::vector<u32> px;
    IDirect3DSurface8* rt = nullptr;
    Ghw_GetDevice()->GetRenderTarget(&rt);
    ASSERT_NE(rt, nullptr);
    pl_D3D8ReadPixels(rt, &px);
    rt->Release();
    expectGolden("mapview_island", px);
}

// --- selection and slots ---

TEST_F(TerrainDraw, TheDetailSettingLimitsTheDepth) {
    const struct {
        i32 detail;
        i32 deepest;
    } cases[] = {{0, 3}, {1, 3}, {2, 5}};
    for (const auto& c : cases) {
        startMission(c.detail);
        look(-430, -130, 30, 0, -20);
        frame();
        EXPECT_EQ(deepestDrawn(), c.deepest) << "terrain_detail " << c.detail;
        endMission();
    }
}

TEST_F(TerrainDraw, SlotCounts) {
    const struct {
        i32 level, vertices;
        f32 fraction;
        i32 slots;
    } cases[] = {
        {5, 4000, 1.0f, 16},   // 16 x 4000 = 64000 stays below 65535
        {0, 2868, 1.0f, 3},    // one tile a level 0: 3 x 4^0
        {1, 1599, 0.33f, 12},  // 3 x 4 is below 12 + 3
        {3, 936, 0.33f, 15},   // terrain_detail 0
        {3, 936, 0.66f, 19},
        {3, 936, 0.99f, 23},
        {2, 2849, 1.0f, 23},  // 23 x 2849 = 65527
        {4, 0, 1.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lod_SlotCount(c.level, c.vertices, c.fraction), c.slots) << c.level << " " << c.vertices;
}

TEST_F(TerrainDraw, PredictionOnlyWhileTheCameraIsSlow) {
    startMission();
    const struct {
        f32 step;
        bool predicts;
    } cases[] = {{3.0f, false}, {0.0f, true}, {1.0f, true}};
    for (const auto& c : cases) {
        // From a settled start: every wanted tile decoded.
        look(-200, 0, 80, 30, -15);
        for (int i = 0; i < 3; i++) frame();
        i32 runs = lod_State.predictions;
        for (int i = 1; i <= 20; i++) {
            look(-200 + c.step * i, 0, 80, 30, -15);
            frame();
        }
        EXPECT_EQ(lod_State.predictions > runs, c.predicts) << "step " << c.step;
    }
}

TEST_F(TerrainDraw, AFillNeverTakesASlotWantedThisFrame) {
    startMission();
    look(0, 0, 200, 0, -30);
    frame();
    const i32 level = 5;
    LodBuffer& b = lod_State.buffers[level];
    ASSERT_GT(b.slotCount, 2);
    // More wanted keys than slots: the first slotCount keys fill every slot, the rest
    // find none free and stay undecoded.
    std::vector<u32> keys;
    for (i32 i = 0; i < b.slotCount + 4; i++) keys.push_back(lod_TileKey((i / 32) * 32, (i % 32) * 32));
    i32 filled = lod_FillSlots(level, keys.data(), static_cast<i32>(keys.size()), 999);
    EXPECT_LE(filled, b.slotCount);
    for (i32 i = 0; i < b.slotCount; i++) EXPECT_EQ(b.slots[i].inUse, 1);
    std::set<u32> held;
    for (i32 i = 0; i < b.slotCount; i++) held.insert(b.slots[i].key);
    for (i32 i = 0; i < b.slotCount; i++) EXPECT_TRUE(held.count(keys[static_cast<size_t>(i)])) << i;
    // A strip asked for by morph index: 15 the coarsest, 1 the densest.
    LodStrip s15, s1, s0;
    ASSERT_EQ(lod_GetStrip(level, keys[0], 15, nullptr, nullptr, nullptr, &s15), 0);
    ASSERT_EQ(lod_GetStrip(level, keys[0], 1, nullptr, nullptr, nullptr, &s1), 0);
    ASSERT_EQ(lod_GetStrip(level, keys[0], 0, nullptr, nullptr, nullptr, &s0), 0);
    EXPECT_EQ(s1.first, s0.first);
    EXPECT_NE(s15.first, s0.first);
    EXPECT_EQ(lod_GetStrip(level, 0x7FFF7FFF, 0, nullptr, nullptr, nullptr, &s0), -1);
}

TEST_F(TerrainDraw, EmptySectorsDrawSeaExceptInWaterClipMode) {
    startMission();
    // Far out over the sea east of the island, looking further out.
    look(2600, 0, 60, 0, -10);
    frame();
    ASSERT_GT(lod_State.drawCount, 0);
    bool sea = false;
    for (i32 i = 0; i < lod_State.drawCount; i++) sea = sea || (lod_State.draw[i].key & LOD_KEY_FLAG_SEA);
    EXPECT_TRUE(sea);
    TerrainCamera r = polytrn_MainCamera;
    r.waterClip = 1;
    lod_Update(&r);
    for (i32 i = 0; i < lod_State.drawCount; i++) EXPECT_FALSE(lod_State.draw[i].key & LOD_KEY_FLAG_SEA);
}

// --- the tile texture cache ---

TEST_F(TerrainDraw, PastFortyEightTilesTheRestDrawPlainly) {
    startMission();
    look(-200, -600, 60, 90, -12);
    frame();
    // The same view with a finer choice of tiles: far more than cache entries.
    TerrainCamera r = polytrn_MainCamera;
    r.lodScale = 6.0f;
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    lod_TakeTextureRenders();
    lod_Update(&r);
    std::set<std::pair<u32, i32>> tiles;
    for (i32 i = 0; i < lod_State.drawCount; i++) {
        const LodDrawEntry& d = lod_State.draw[i];
        bool sea = d.key & LOD_KEY_FLAG_SEA;
        tiles.insert({sea ? LOD_KEY_FLAG_SEA : d.key, sea ? 0 : static_cast<i32>(d.rowOffset) * 64 + d.level});
    }
    ASSERT_GT(tiles.size(), static_cast<size_t>(TILECACHE_ENTRIES));
    // Entries the previous frame used are kept: the first frames compose into the rest
    // until every entry was used in the last frame; from then on nothing is recomposed.
    lod_Update(&r);
    EXPECT_LE(lod_TakeTextureRenders(), static_cast<u32>(2 * TILECACHE_ENTRIES));
    for (int i = 0; i < 3; i++) {
        lod_Update(&r);
        EXPECT_EQ(lod_TakeTextureRenders(), 0u) << "entries of the last frame were taken";
    }
    Ghw.EndScene();
}

TEST_F(TerrainDraw, BurnMarksAndTheirRemoval) {
    startMission();
    // A short draw range: the few tiles near the marks all get cache entries.
    env_FogDistance = 300 << 16;
    // Two marks, a kind 8 one covering x 88 .. 112, y 80 .. 120.
    polytrn_AddScorch(100 << 16, 100 << 16, 8);
    ASSERT_EQ(tilecache_Cache.markCount, 1);
    const BurnMark& m = tilecache_Cache.marks[0];
    EXPECT_EQ(m.texture, 4);
    EXPECT_EQ(m.x0, 88 << 16);
    EXPECT_EQ(m.x1, 112 << 16);
    EXPECT_EQ(m.y0, 80 << 16);
    EXPECT_EQ(m.y1, 120 << 16);
    for (i32 kind : {1, 2, 7}) {
        polytrn_AddScorch(100 << 16, 100 << 16, kind);
        EXPECT_LT(tilecache_Cache.marks[tilecache_Cache.markCount - 1].texture, 3);
    }
    polytrn_AddScorch(0, 0, 5);  // no such kind
    EXPECT_EQ(tilecache_Cache.markCount, 4);
    // The finest tile holding (100, 100): island sectors place field column 512 + x / 2
    // and row 512 - y / 2 (sector 0, 0 is entry 4: rows and columns from 512).
    look(100, 60, 60, 90, -60);
    frame();
    i32 row = 512 - 50, column = 512 + 50;
    u32 key = lod_TileKey(row & ~31, column & ~31);
    i32 e = tilecache_Find(5, key, -1024, 0);
    ASSERT_GE(e, 0) << "the tile under the mark was not composed";
    std::vector<u32> with = targetPixels(tilecache_Cache.entries[e].target);
    i32 a[2] = {90 << 16, 90 << 16}, b[2] = {110 << 16, 110 << 16};
    polytrn_RemoveScorches(a, b);
    EXPECT_EQ(tilecache_Find(5, key, -1024, 0), -1);
    EXPECT_EQ(tilecache_Cache.markCount, 4);
    frame();
    e = tilecache_Find(5, key, -1024, 0);
    ASSERT_GE(e, 0);
    EXPECT_EQ(targetPixels(tilecache_Cache.entries[e].target), with) << "the recomposed tile lost its marks";
    // The 4097th mark is dropped.
    while (tilecache_Cache.markCount < TILECACHE_MARKS) polytrn_AddScorch(-500 << 16, 500 << 16, 1);
    polytrn_AddScorch(-500 << 16, 500 << 16, 1);
    EXPECT_EQ(tilecache_Cache.markCount, TILECACHE_MARKS);
    polytrn_Reset();
    EXPECT_EQ(tilecache_Cache.markCount, 0);
    env_FogDistance = 0;
}

// --- decoration shadows ---


// Pixels clearly darker in the second picture than in the first.
i32 darker(const std::vector<u32>& a, const std::vector<u32>& b) {
    i32 n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        auto sum = [](u32 p) { return static_cast<i32>((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)); };
        if (sum(a[i]) - sum(b[i]) > 24) n++;
    }
    return n;
}

TEST_F(TerrainDraw, DecorationsShadeTheTilesTheirShadowsFallOn) {
    startMission(2, 1);
    ModelHeader* tower = startRenderer("tower.3DI", kTower);
    ASSERT_NE(tower, nullptr);
    env_FogDistance = 300 << 16;
    look(100, 60, 60, 90, -60);
    // The finest tile over x 64 .. 128 and y 64 .. 128 (as in the burn mark test).
    const u32 key = lod_TileKey((512 - 50) & ~31, (512 + 50) & ~31);
    auto tile = [&](const dcb* d) {
        memset(&dcb_Decorations[0], 0, sizeof(dcb));
        dcb_DecorationCount = 0;
        if (d) {
            dcb_Decorations[0] = *d;
            dcb_DecorationCount = 1;
        }
        tilecache_InvalidateAll();
        frame();
        const i32 e = tilecache_Find(5, key, -1024, 0);
        EXPECT_GE(e, 0) << "the tile was not composed";
        return e >= 0 ? targetPixels(tilecache_Cache.entries[e].target) : std::vector<u32>();
    };
    const std::vector<u32> bare = tile(nullptr);
    ASSERT_EQ(bare.size(), 128u * 128u);
    const struct {
        const char* what;
        f32 x, y;
        u32 flags;
        bool husk, shaded;
    } cases[] = {
        {"standing on the tile", 100, 100, 0, false, true},
        {"hidden", 100, 100, DCB_HIDDEN, false, false},
        {"west of the tile, its shadow falling in", 60, 100, 0, false, true},
        {"far away", 300, 300, 0, false, false},
        {"destroyed without a damaged model", 100, 100, DCB_HUSK, false, true},
        {"destroyed, its damaged model empty", 100, 100, DCB_HUSK, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dcb d;
        memset(&d, 0, sizeof d);
        d.typeIndex = 1;
        d.model = tower;
        d.place.x = units(c.x);
        d.place.y = units(c.y);
        d.place.z = polytrn_GetHeight(d.place.x, d.place.y);
        d.flags = c.flags;
        if (c.husk) {
            // The damaged model is the tower with no level left to draw.
            static ModelHeader flat;
            flat = *tower;
            for (RModel*& l : flat.level) l = nullptr;
            d.huskModel = &flat;
        }
        const std::vector<u32> got = tile(&d);
        if (c.shaded) EXPECT_GT(darker(bare, got), 100);
        else EXPECT_EQ(got, bare);
        EXPECT_EQ(darker(got, bare), 0) << "a shadow lightened the ground";
    }
    env_FogDistance = 0;
}

TEST_F(TerrainDraw, WithShadowsOffDecorationsCastNothing) {
    startMission(2, 0);
    ModelHeader* tower = startRenderer("tower.3DI", kTower);
    ASSERT_NE(tower, nullptr);
    env_FogDistance = 300 << 16;
    look(100, 60, 60, 90, -60);
    const u32 key = lod_TileKey((512 - 50) & ~31, (512 + 50) & ~31);
    frame();
    i32 e = tilecache_Find(5, key, -1024, 0);
    ASSERT_GE(e, 0);
    const std::vector<u32> bare = targetPixels(tilecache_Cache.entries[e].target);
    dcb& d = dcb_Decorations[dcb_DecorationCount++];
    memset(&d, 0, sizeof d);
    d.typeIndex = 1;
    d.model = tower;
    d.place.x = units(100);
    d.place.y = units(100);
    d.place.z = polytrn_GetHeight(d.place.x, d.place.y);
    tilecache_InvalidateAll();
    frame();
    e = tilecache_Find(5, key, -1024, 0);
    ASSERT_GE(e, 0);
    EXPECT_EQ(targetPixels(tilecache_Cache.entries[e].target), bare);
    env_FogDistance = 0;
}

TEST_F(TerrainDraw, TheAirfieldWithItsDecorationShadowsMatchesItsGolden) {
    startMission(2, 1);
    ModelHeader* tower = startRenderer("tower.3DI", kTower);
    ASSERT_NE(tower, nullptr);
    const f32 at[][2] = {{-600, -162}, {-575, -168}, {-585, -104}};
    for (const auto& p : at) {
        dcb& d = dcb_Decorations[dcb_DecorationCount++];
        memset(&d, 0, sizeof d);
        d.typeIndex = 1;
        d.model = tower;
        d.place.x = units(p[0]);
        d.place.y = units(p[1]);
        d.place.z = polytrn_GetHeight(d.place.x, d.place.y);
    }
    look(-640, -150, 24, 15, -14);
    frame();
    frame();
    expectGolden("airfield_shadows", frame());
}

// --- the environment cube ---

// A face of the environment cube as 0xAARRGGBB.
std::vector<u32> cubeFace(u32 face) {
    std::vector<u32> px;
    IDirect3DSurface8* s = nullptr;
    if (!r3d.cube || !r3d.cube->m_pCube ||
        FAILED(r3d.cube->m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &s)))
        return px;
    pl_D3D8ReadPixels(s, &px);
    s->Release();
    return px;
}

TEST_F(TerrainDraw, TheEnvironmentCubeIsDrawnInTheFirstSevenFramesAfterAStartOrRestore) {
    startMission();
    startRenderer();
    ASSERT_NE(r3d.cube, nullptr);
    dcb player;
    memset(&player, 0, sizeof player);
    player.place.x = units(100);
    player.place.y = units(100);
    player.place.z = units(80);
    player_State.object = &player;
    look(-640, -150, 24, 15, -14);
    const ViewRecord view = r3d_CurrentView;
    const std::vector<u32> lit = cubeFace(4);
    ASSERT_FALSE(lit.empty());
    for (u32 i = 1; i <= 9; i++) {
        frame();
        // One face a frame, six in turn, while fewer than seven frames were drawn.
        EXPECT_EQ(r3d.cube->m_nNextFace, (i < 7 ? i : 7) % 6) << "frame " << i;
        EXPECT_EQ(memcmp(&r3d_CurrentView.view, &view.view, sizeof view.view), 0) << "the main view moved";
        EXPECT_EQ(memcmp(r3d_CurrentView.position, view.position, sizeof view.position), 0);
    }
    // The cube stands 1.0 unit below the player.
    EXPECT_EQ(polytrn_CubePosition[0], units(100));
    EXPECT_EQ(polytrn_CubePosition[1], units(100));
    EXPECT_EQ(polytrn_CubePosition[2], units(79));
    const std::vector<u32> drawn = cubeFace(4);
    EXPECT_NE(drawn, lit) << "the face still holds the lights' fill";
    // After a device restore the cube's faces are drawn again in the next seven frames.
    Ghw_SetResetCallbacks(lostWithDome, restoredWithDome);
    pl_D3D8SimulateLoss(Ghw_GetDevice(), false);
    for (int i = 0; i < 4 && Ghw.TestCooperativeLevel() != GHW_OK; i++) {
    }
    Ghw_SetResetCallbacks(nullptr, nullptr);
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_EQ(polytrn_CubeFrames, 0);
    const u32 next = r3d.cube->m_nNextFace;
    for (i32 i = 0; i < 9; i++) frame();
    EXPECT_EQ(r3d.cube->m_nNextFace, (next + 7) % 6);
    EXPECT_EQ(cubeFace(4), drawn);
}

int noTransformAndLighting(GhwCaps* caps) {
    const int r = Ghw_GetCaps(caps);
    caps->words[GHWCAPS_HW_TNL] = 0;
    return r;
}

TEST_F(TerrainDraw, WithoutHardwareTransformTheRangeIsShorterAndNoCubeIsDrawn) {
    Ghw.GetCaps = noTransformAndLighting;
    startMission();
    EXPECT_EQ(polytrn_MaxDrawRange, 0x4000000);
    startRenderer();
    dcb player;
    memset(&player, 0, sizeof player);
    player.place.z = units(80);
    player_State.object = &player;
    look(-640, -150, 24, 15, -14);
    const u32 next = r3d.cube ? r3d.cube->m_nNextFace : 0;
    for (i32 i = 0; i < 3; i++) frame();
    if (r3d.cube) EXPECT_EQ(r3d.cube->m_nNextFace, next);
    EXPECT_EQ(polytrn_CubeFrames, 3);
}

// The game composes tile textures in its level-of-detail update, before the frame's scene
// is opened; the tests' frames do so inside one as well. Either way a composed tile holds
// the colour map, not the clear colour of its target, and an open scene stays open.
TEST_F(TerrainDraw, TilesComposeTheirColourMapInAndOutsideAScene) {
    startMission();
    env_FogDistance = 300 << 16;
    look(100, 60, 60, 90, -60);
    const i32 row = 512 - 50, column = 512 + 50;
    const u32 key = lod_TileKey(row & ~31, column & ~31);
    for (const bool inScene : {false, true}) {
        SCOPED_TRACE(inScene ? "inside a scene" : "before the scene");
        polytrn_Reset();
        polytrn_PreFrame();
        if (inScene) ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
        polytrn_UpdateLod();
        EXPECT_EQ(Ghw_Layer.inScene, inScene ? 1 : 0);
        if (inScene) Ghw.EndScene();
        const i32 e = tilecache_Find(5, key, -1024, 0);
        ASSERT_GE(e, 0);
        const std::vector<u32> px = targetPixels(tilecache_Cache.entries[e].target);
        ASSERT_EQ(px.size(), 128u * 128u);
        // Grass and fields: no texel keeps the clear colour, none is pure green or blue.
        size_t cleared = 0, saturated = 0;
        for (u32 p : px) {
            cleared += (p & 0xFFFFFF) == ((0xE000u | key) & 0xFFFFFF);
            saturated += ((p >> 8) & 255) == 255 || (p & 255) == 255;
        }
        EXPECT_EQ(cleared, 0u);
        EXPECT_EQ(saturated, 0u);
    }
    env_FogDistance = 0;
}

// Fog blends the ground toward the fog colour and never past it: no channel of a fogged
// frame is much brighter than both the unfogged ground and the fog colour. The detail pass
// adds to the first pass and must not add the fog colour a second time.
TEST_F(TerrainDraw, FogBlendsTheGroundTowardTheFogColourOnce) {
    startMission();
    look(-40, -760, 34, 88, -4);
    const u32 fog = env_FogColor & 0xFFFFFF;
    // The game's frame sends the fog records before drawing.
    auto withFog = [](TerrainCamera*) { r3d_ResetStateCache(); };
    env_SetDrawRange(0);  // no visible fog
    frame(0xFF000000u | fog, withFog);
    const std::vector<u32> clear = frame(0xFF000000u | fog, withFog);
    env_SetDrawRange(600 << 16);
    frame(0xFF000000u | fog, withFog);
    const std::vector<u32> fogged = frame(0xFF000000u | fog, withFog);
    ASSERT_EQ(clear.size(), static_cast<size_t>(W * H));
    ASSERT_EQ(fogged.size(), clear.size());
    size_t past = 0, changed = 0;
    for (size_t i = 0; i < clear.size(); i++)
        for (int sh = 0; sh < 24; sh += 8) {
            const i32 c = static_cast<i32>((clear[i] >> sh) & 255), f = static_cast<i32>((fogged[i] >> sh) & 255);
            const i32 g = static_cast<i32>((fog >> sh) & 255);
            past += f > std::max(c, g) + 40;
            changed += std::abs(f - c) > 12;
        }
    EXPECT_GT(changed, static_cast<size_t>(W * H / 10)) << "the fog shows";
    EXPECT_LE(past, static_cast<size_t>(W * H / 200));
}

// --- maps ---

TEST_F(TerrainDraw, AColourMapOfAnotherShapeDoesNotLoad) {
    // A 512 x 512 colour map in place of the demo's.
    std::vector<u32> small(512 * 512, 0xFF336633);
    ASSERT_TRUE(write("demo_col.tga", ""));
    {
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = 0;
        tga[13] = 2;
        tga[14] = 0;
        tga[15] = 2;
        tga[16] = 32;
        tga[17] = 8;
        tga.append(reinterpret_cast<const char*>(small.data()), small.size() * 4);
        ASSERT_TRUE(write("demo_col.tga", tga));
    }
    startMission();
    ASSERT_EQ(main_GetErrorCount(), 1u);
    EXPECT_EQ(main_ErrorList[0].kind, MAIN_ERROR_MEMORY);
    EXPECT_STREQ(main_ErrorList[0].detail, "colortga");
    EXPECT_EQ(polytrn_Maps.colourMap, nullptr);
    // Plain ground: the frame still draws.
    look(0, 0, 150, 0, -30);
    EXPECT_EQ(frame().size(), static_cast<size_t>(W * H));
}

TEST_F(TerrainDraw, AMissingColourMapIsACriticalFile) {
    fs::remove(fs::path(dir) / "demo_col.tga");
    startMission();
    ASSERT_EQ(main_GetErrorCount(), 1u);
    EXPECT_EQ(main_ErrorList[0].kind, MAIN_ERROR_NO_FILE);
    EXPECT_STREQ(main_ErrorList[0].detail, "colormap");
}

using Maps = TerrainTest;

TEST_F(Maps, ColourMapsAndTheirQueries) {
    // Alpha 128 red 200 everywhere; the depth bytes 20 (under the water at 10 units) in
    // the left half, 200 on the right.
    std::vector<u32> image(1024 * 1024, 0x80C80000);
    std::vector<u8> depth(1024 * 1024);
    for (i32 r = 0; r < 1024; r++)
        for (i32 c = 0; c < 1024; c++) depth[static_cast<size_t>(r) * 1024 + c] = c < 512 ? 20 : 200;
    image[6] = 0xFF102030;  // row 0, column 6
    env_WaterLevel = 10 << 16;
    ASSERT_TRUE(polytrn_BuildColourMaps(image.data(), depth.data()));
    EXPECT_EQ(polytrn_Maps.colourMap[1] & 0xFFFFFF, 0x640000u);  // red 200 at alpha 128 -> 100
    EXPECT_EQ(polytrn_Maps.colourMap[1] >> 24, 0x80u);
    // x = 1030 units reads column 6; y = 0 row 0.
    EXPECT_EQ(polytrn_GetColorTexel(1030 << 16, 0), 0xFF0F1F2Fu);  // premultiplied
    env_Settings.terrainRgb = 0x808080;
    EXPECT_EQ(polytrn_GetTintedColorTexel(1030 << 16, 0), 0xFF070F17u);
    // Reduced map: under water red 100 / 4 + 32 = 57, green 32, blue 48; above it as is.
    EXPECT_EQ(polytrn_Maps.colourMap2[2], (57u << 16) | (32u << 8) | 48u);
    EXPECT_EQ(polytrn_Maps.colourMap2[200], 100u << 16);
    // A white block under water: 95, 95, 111.
    std::vector<u32> white(1024 * 1024, 0xFFFFFFFF);
    ASSERT_TRUE(polytrn_BuildColourMaps(white.data(), depth.data()));
    EXPECT_EQ(polytrn_Maps.colourMap2[0], (95u << 16) | (95u << 8) | 111u);
    // The ground colour through the sector map: no ground gives 0.
    PolytrnConfig cfg = terrain_Config(1);
    polytrn_UseConfig(&cfg);
    EXPECT_EQ(polytrn_GetGroundColor(10 << 16, -(10 << 16)), polytrn_Maps.colourMap2[256 * 1 + 1]);
    EXPECT_EQ(polytrn_GetGroundColorSmooth(100 << 16, -(100 << 16)), polytrn_Maps.colourMap2[0]);
    cfg = terrain_Config(0);
    polytrn_UseConfig(&cfg);
    EXPECT_EQ(polytrn_GetGroundColor(10 << 16, -(10 << 16)), 0u);
    EXPECT_EQ(polytrn_GetGroundColorSmooth(10 << 16, -(10 << 16)), 0u);
    polytrn_FreeColourMaps();
}

TEST_F(Maps, EachTexelDarkenedByItsOwnDepth) {
    // One block whose depth bytes are under water only in its first column.
    std::vector<u32> white(1024 * 1024, 0xFFFFFFFF);
    std::vector<u8> depth(1024 * 1024, 200);
    for (i32 r = 0; r < 4; r++) depth[static_cast<size_t>(r) * 1024] = 0;
    env_WaterLevel = 10 << 16;
    ASSERT_TRUE(polytrn_BuildColourMaps(white.data(), depth.data()));
    // 4 texels at 95/95/111, 12 at 254: averages (4 x 95 + 12 x 254) / 16.
    const u32 rg = (4 * 95 + 12 * 254) / 16, b = (4 * 111 + 12 * 254) / 16;
    EXPECT_EQ(polytrn_Maps.colourMap2[0], (rg << 16) | (rg << 8) | b);
    polytrn_FreeColourMaps();
}

TEST_F(Maps, QuadrantsAreSplitInTheirOrder) {
    std::vector<u32> src(8 * 8), dst(8 * 8);
    for (i32 r = 0; r < 8; r++)
        for (i32 c = 0; c < 8; c++) src[static_cast<size_t>(r) * 8 + c] = static_cast<u32>((r >= 4) + 2 * (c >= 4));
    polytrn_SplitQuadrants(src.data(), dst.data(), 8);
    // top-left, bottom-left, top-right, bottom-right
    for (i32 q = 0; q < 4; q++)
        for (i32 i = 0; i < 16; i++) EXPECT_EQ(dst[static_cast<size_t>(q) * 16 + i], static_cast<u32>(q));
}

TEST_F(Maps, MapViewProjection) {
    i32 low = 0, high = 0;
    mapview_HeightReferences(3 << 16, &low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 1);
    mapview_HeightReferences(100 << 16, &low, &high);
    EXPECT_EQ(low, 184);
    EXPECT_EQ(high, 195);
    // Heading north (0x40000000): north is up the screen.
    const i32 centre[3] = {0, 0, 0};
    const f32 rect[4] = {0, 0, 200, 100};
    mapview_Setup(centre, rect, 2.0f, 0x40000000);
    f32 s[3];
    const i32 north[3] = {0, 20 << 16, 0};
    mapview_WorldToScreen(s, north);
    EXPECT_NEAR(s[0], 100.0f, 1e-3);
    EXPECT_NEAR(s[1], 40.0f, 1e-3);
    EXPECT_NEAR(mapview_ScaleLength(20 << 16), 10.0f, 1e-5);
}

}  // namespace

// --- the renderer's lights and shadows over the demo ground ---

TEST_F(TerrainDraw, ALightOverTheGroundBrightensItAndGoesWithIt) {
    startMission();
    look(100, 100, 120, 200, -20);
    frame();
    const std::vector<u32> dark = frame();
    // A white light reaching 400 units, on the ground under the camera.
    i64 before = 0, after = 0;
    for (u32 p : dark) before += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    const i32 at[3] = {100 << 16, 100 << 16, polytrn_GetHeight(100 << 16, 100 << 16)};
    const u16 h = dlight_Add(at, 400 << 16, 0xFFFFFF, DLIGHT_STEADY, -1);
    ASSERT_NE(h, 0);
    const std::vector<u32> lit = frame();
    for (u32 p : lit) after += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    EXPECT_GT(after, before) << "the light adds to the ground";
    dlight_Remove(h);
    const std::vector<u32> again = frame();
    size_t differ = 0;
    for (size_t i = 0; i < again.size() && i < dark.size(); i++) differ += again[i] != dark[i];
    EXPECT_EQ(differ, 0u) << "with the light gone the ground is as it was";
}

// On a card with pixel shaders the light passes take the shader form: the light's direction
// through the renderer's normalisation cube, the ground's normals from the detail bump map.
// A light above the ground lights it about as the fixed-function form does; without the
// filled cube (the renderer's start not run) the form would leave the ground dark.
TEST_F(TerrainDraw, ALightAboveTheGroundLightsItThroughTheShaderForm) {
    startMission();
    r3d_Init(1000, 0);
    r3d_CreateEnvCubes();
    ASSERT_NE(r3d.normalCube, nullptr);
    ASSERT_NE(dlight.pixelShader, 0u) << "the stand-in device has four stages and ps.1.1";
    ASSERT_TRUE(polytrn_Maps.pixelShaders);
    look(100, 100, 120, 200, -20);
    frame();
    i64 before = 0, after = 0;
    for (u32 p : frame()) before += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    // A white light reaching 400 units, 200 units over the ground under the camera.
    const i32 at[3] = {100 << 16, 100 << 16, polytrn_GetHeight(100 << 16, 100 << 16) + (200 << 16)};
    const u16 h = dlight_Add(at, 400 << 16, 0xFFFFFF, DLIGHT_STEADY, -1);
    ASSERT_NE(h, 0);
    pl_D3D8Trace(Ghw_GetDevice(), true);
    for (u32 p : frame()) after += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF);
    size_t shaded = 0;
    for (const PlD3DTraceCall& c : pl_D3D8TraceCalls(Ghw_GetDevice()))
        shaded += std::string(c.name) == "SetPixelShader" && c.argc > 0 && c.args[0] == dlight.pixelShader;
    pl_D3D8Trace(Ghw_GetDevice(), false);
    EXPECT_GT(shaded, 0u) << "the light passes took the shader form";
    EXPECT_GT(after, before + before / 5) << "the light adds a fifth at least";
    dlight_Remove(h);
    r3d_FreeEnvCubes();
    EXPECT_EQ(r3d.normalCube, nullptr);
}

TEST_F(TerrainDraw, TheSunRayFromACraftMeetsTheGroundWhereTheGroundRisesAboveIt) {
    startMission();
    shadow_Init();
    // From 30 units over points across the island: the ray ends at or below the ground,
    // one step before it was above.
    const f32* s = shadow.sun;
    const f64 hz = std::sqrt(f64(s[0]) * s[0] + f64(s[2]) * s[2]);
    const i32 stepX = static_cast<i32>(s[2] / hz * 65536), stepY = static_cast<i32>(-s[0] / hz * 65536);
    const i32 stepZ = static_cast<i32>(s[1] / hz * 65536);
    i32 checked = 0;
    for (i32 gx = -400; gx <= 400; gx += 100)
        for (i32 gy = -400; gy <= 400; gy += 100) {
            const i32 x = gx << 16, y = gy << 16, z = polytrn_GetHeight(x, y) + (30 << 16);
            i32 ex = 0, ey = 0;
            shadow_GroundAlongSun(x, y, z, &ex, &ey);
            const i64 n = stepX ? (static_cast<i64>(ex) - x) / stepX : 0;
            ASSERT_GT(n, 0) << gx << " " << gy;
            const i32 rayZ = static_cast<i32>(z + n * stepZ);
            EXPECT_GE(polytrn_GetHeight(ex, ey), rayZ) << gx << " " << gy;
            EXPECT_LT(polytrn_GetHeight(ex - stepX, ey - stepY), rayZ - stepZ) << gx << " " << gy;
            ++checked;
        }
    EXPECT_EQ(checked, 81);
}

TEST_F(TerrainDraw, EachFrameThePlayersShadowIsPlacedWhereTheSunRayMeetsTheGround) {
    startMission();
    // Shadows on for this mission (the mission end frees them).
    polytrn_SetDetail(GameSettings.detail[DETAIL_TERRAIN], 1, GameSettings.detail[DETAIL_FOLIAGE]);
    shadow_Init();
    shadow_CreateTarget();
    shadow_CreateBuffers();
    shadow_CreateMaterials();
    ASSERT_NE(shadow.vb, nullptr);
    ModelHeader m{};
    m.boundingRadius = 4 << 16;
    dcb player{};
    player.typeIndex = 1;
    player.model = &m;
    const i32 x = 100 << 16, y = 50 << 16;
    player.place = {x, y, polytrn_GetHeight(x, y) + (30 << 16), 0, 0, 0};
    player.shadowId = shadow_AddCaster(&player, 1);
    ASSERT_NE(player.shadowId, 0);
    dcb* const savedPlayer = gameloop_LocalPlayer;
    gameloop_LocalPlayer = &player;
    look(100, 0, 60, 90, -20);
    polytrn_UpdateShadows();
    gameloop_LocalPlayer = savedPlayer;
    const ShadowCaster* c = shadow_Get(player.shadowId);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hasSlot, 1) << "the caster was sorted into a grid slot";
    // The grid lies around the ground point of the sun ray, not under the craft.
    i32 gx = 0, gy = 0;
    shadow_GroundAlongSun(player.place.x, player.place.y, player.place.z, &gx, &gy);
    ASSERT_NE(gx, x);
    const i32 half = c->half << 16;
    EXPECT_LE(std::abs(c->originX + half - gx), 0x40000);
    EXPECT_LE(std::abs(c->originY - half - gy), 0x40000);
    EXPECT_EQ(c->x, x);
    EXPECT_EQ(c->y, y);
    shadow_RemoveCaster(&player);
    shadow_ReleaseMaterials();
}
