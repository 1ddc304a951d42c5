// The environment drawn over the demo island as the game draws a frame: the sky dome and
// its clouds, the sun and its glare, the water at its qualities and from below, the stars
// of a mission that asks for them and the grass near the camera; the grass cache under
// pressure and across a lost device, and the mission end giving everything back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fx.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/clock.h"
#include "platform/testing/d3d8_test.h"
#include "render/animchan.h"
#include "render/frustum.h"
#include "render/model.h"
#include "render/modelbuf.h"
#include "render/r3dcam.h"
#include "render/r3dreset.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/scene.h"
#include "shell/config.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/grass.h"
#include "terrain/lod.h"
#include "terrain/polytrn_ground.h"
#include "terrain/polytrn_life.h"
#include "terrain/polytrn_maps.h"
#include "terrain/skydome.h"
#include "terrain/skyobj.h"
#include "terrain/terrain_hooks.h"
#include "terrain/water.h"
#include "tests/render/golden.h"
#include "tests/support/ghw_state.h"
#include "tests/support/testutil.h"
#include "tests/support/window_input.h"
#include "tests/terrain/terrain_fixture.h"
#include "world/dcb.h"
#include "world/mission.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 W = 240, H = 180;
constexpr i32 U = 65536;

std::string contentText(const std::string& path) {
    std::ifstream f(std::string(GUNSHIP_SOURCE_DIR) + "/content/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Degrees as a 32-bit turn.
u32 turn(double degrees) { return static_cast<u32>(static_cast<i64>(degrees / 360.0 * 4294967296.0)); }

// The views of the pictures: eye x, y, z units, yaw and pitch degrees.
struct View {
    f32 x, y, z;
    double yaw, pitch;
    bool overGround = false;  // z counts from the ground below the eye
};
constexpr View kSunView{300, 0, 40, 180, 21};             // over the east, into the late sun
constexpr View kGlareView{300, 0, 40, 180, 45};           // straight into the sun
constexpr View kHiddenView{720, 200, 1.5f, 180, 30, true};  // at the foot of the east hill
constexpr View kWaterView{980, 260, 13, 180, -8};          // off the east coast at the hills
constexpr View kBelowView{0, -1150, 6, 90, 12};            // under the southern sea
constexpr View kStarView{0, 0, 80, 0, 60};                 // up at the sky away from the sun
constexpr View kGrassView{-300, 60, 1.5f, 0, -15, true};   // the western plain
constexpr View kRunwayView{-430, -130, 1.5f, 0, -20, true};
constexpr View kBeachView{200, -780, 6, -90, -25, true};   // the south beach and the sea

// The demo island with the sky models and the grass, started in the shell's order.
class EnvironmentDraw : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        pl_TestPinClock(1000);
        fx_BuildSinTable();
        std::string out;
        const std::string built = terrain_ToolBuild(contentText("terrain/demo.txt"), &out);
        ASSERT_FALSE(built.empty()) << out;
        for (const auto& e : fs::directory_iterator(built))
            fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
        // The sky models and the grass as the content build makes them.
        for (const char* m : {"fsun", "fglare", "fstar", "upl", "grass1"}) {
            ASSERT_EQ(test_RunDataTool("texture make \"" GUNSHIP_SOURCE_DIR "/content/textures/" + std::string(m) +
                                           ".txt\" \"" + file(std::string(m) + ".tga") + "\"",
                                       &out),
                      0)
                << out;
            ASSERT_EQ(test_RunDataTool("model compile \"" GUNSHIP_SOURCE_DIR "/content/models/" + std::string(m) +
                                           ".txt\" \"" + file(std::string(m) + ".3di") + "\"",
                                       &out),
                      0)
                << out;
        }
        Ghw_Layer.logStarted = 0;
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        Ghw_FillInterface(&Ghw);
        wnd = test_QuietWindow("ENVTEST", "environment test", static_cast<int>(W), static_cast<int>(H));
        ASSERT_EQ(Ghw.Init(nullptr, wnd, 0, W, H, 1, 1, 32, 0), GHW_OK);
        // The renderer's start, once a run.
        r3d_Init(1000, 0);
        r3d_CreateSystemTextures();
        baseline = GRegistry;
        savedHeader = mission_Header;
        dcb_ClearTables();
        skyobj_SunGlare = {};
        skyobj_WaterGlare = {};
        // The generators as at the program's start: the ripple, the tufts, the stars.
        util_SRand(1);
        fx_SeedRandom(0x10101010);
        fx_SeedStdRandom(1);
        skyobj_RandomState = SKYOBJ_SEED;
    }
    void TearDown() override {
        if (started) endMission();
        mission_Header = savedHeader;
        water_Quality = -1;
        if (Ghw_Device.m_pDevice) Ghw_Shutdown();
        if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
        if (wnd) DestroyWindow(wnd);
        test_ResetGhwState();
        pl_TestUnpinClock();
        TerrainTest::TearDown();
    }

    void startMission(i32 waterQuality = 1) {
        GameSettings.detail[DETAIL_TERRAIN] = 2;
        GameSettings.detail[DETAIL_SHADOW] = 0;
        GameSettings.detail[DETAIL_FOLIAGE] = 1;
        water_Quality = waterQuality;
        model_MissionStart();
        ASSERT_EQ(polytrn_ReadDefinition("demo", "demo"), nullptr);
        polytrn_Init(0);
        polytrn_CreateTargets();
        polytrn_CreateBuffers();
        for (i32 s = 0; s <= 4; s++) polytrn_InitStep(s);
        polytrn_StartEnvironment();
        skyobj_Load();
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        water_CreateReflectionTarget();
        water_CreateTextures();
        started = true;
        ASSERT_EQ(main_GetErrorCount(), 0u) << main_GetErrorText(0);
        ASSERT_NE(skyobj_Sun, nullptr);
        ASSERT_NE(skyobj_Glare, nullptr);
        ASSERT_NE(skyobj_Star, nullptr);
        ASSERT_NE(skyobj_Glow, nullptr);
        ASSERT_NE(grass_Set.model, nullptr);
    }
    void endMission() {
        water_FreeTextures();
        water_FreeReflectionTarget();
        skyobj_Forget();
        polytrn_FreeTextures();
        polytrn_FreeBuffers();
        polytrn_FreeTargets();
        polytrn_FreeAll();
        model_ReleaseVertexBuffers();
        model_ReleaseAllMaterials();
        model_MissionEnd();
        started = false;
    }

    void look(const View& v) {
        const i32 ground = v.overGround ? polytrn_GetHeight(static_cast<i32>(v.x * U), static_cast<i32>(v.y * U)) : 0;
        look(v.x, v.y, v.z + static_cast<f32>(ground) / U, v.yaw, v.pitch);
    }
    // The eye at (x, y, z) units turned by yaw (from +x toward +y) and pitch (up) degrees.
    void look(f32 x, f32 y, f32 z, double yaw, double pitch) {
        CameraInput c = {};
        c.position[0] = static_cast<i32>(x * U), c.position[1] = static_cast<i32>(y * U),
        c.position[2] = static_cast<i32>(z * U);
        c.angles[0] = turn(yaw), c.angles[1] = turn(pitch);
        c.screen[0] = W, c.screen[1] = H;
        c.viewport[2] = W - 1, c.viewport[3] = H - 1;
        c.fov = 0x410000;
        frustum_SetupView(&r3d_CurrentView, &c);
    }

    // One frame in the game's order; the back buffer.
    std::vector<u32> frame() {
        std::vector<u32> px;
        if (Ghw.TestCooperativeLevel() != GHW_OK) return px;
        polytrn_PreFrame();
        r3d_SetFarClip(static_cast<f32>(frustum_DrawRange() >> 16));
        polytrn_UpdateLod();
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(0xFF000000u | env_FogColor);
        Ghw.SetClearDepth(0.9999695f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        r3d_ResetStateCache();
        polytrn_DrawSkyDome(1);
        polytrn_Render();
        r3d_SetViewport(0, 0, W, H);
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], static_cast<f32>(r3d_CurrentView.fov) / 65536.0f);
        scene_RenderFrame(&r3d_CurrentView, 0, 1);
        r3d_LightingOff();
        Ghw.EndScene();
        IDirect3DSurface8* rt = nullptr;
        Ghw_GetDevice()->GetRenderTarget(&rt);
        if (rt) {
            pl_D3D8ReadPixels(rt, &px);
            rt->Release();
        }
        for (u32& p : px) p |= 0xFF000000u;
        return px;
    }

    void check(const std::string& name, const std::vector<u32>& px) { golden_Check("env_" + name, px, W, H); }

    HWND wnd = nullptr;
    bool started = false;
    GRegistryState baseline{};
    MissionHeader savedHeader{};
};

// Summed brightness of a rectangle of the picture.
i64 brightness(const std::vector<u32>& px, u32 x0, u32 y0, u32 x1, u32 y1) {
    i64 s = 0;
    for (u32 y = y0; y < y1; y++)
        for (u32 x = x0; x < x1; x++) {
            const u32 p = px[y * W + x];
            s += (p & 255) + (p >> 8 & 255) + (p >> 16 & 255);
        }
    return s;
}

// --- the grass cache ---

// Cell keys of distinct cells on the island's quadrant: row and column parts of sector 0.
u32 cellKey(i32 i) { return static_cast<u32>((i / 32) * 32) << 16 | static_cast<u32>((i % 32) * 32); }

i32 slotOf(u32 key) {
    for (i32 p = 0; p < grass_State.patchCount; p++)
        if (grass_State.slots[p].key == static_cast<i32>(key)) return p;
    return -1;
}

TEST_F(EnvironmentDraw, TheGrassCacheGivesTheLeastRecentlySeenSlotToANewCell) {
    ASSERT_NO_FATAL_FAILURE(startMission());
    ASSERT_EQ(grass_State.patchCount, GRASS_SLOTS);
    std::vector<u32> keys;
    for (i32 i = 0; i < GRASS_SLOTS + 2; i++) keys.push_back(cellKey(i));
    // Two frames fill the 128 slots, 64 new cells a frame.
    grass_Update(0, keys.data(), GRASS_NEW_CELLS);
    grass_Update(0, keys.data() + GRASS_NEW_CELLS, GRASS_NEW_CELLS);
    for (i32 i = 0; i < GRASS_SLOTS; i++) ASSERT_EQ(slotOf(keys[i]), i) << i;
    // Cells 0 to 31 seen again with a new one: the new cell takes the oldest slot, the
    // first of those last seen two frames ago.
    std::vector<u32> seen(keys.begin(), keys.begin() + 32);
    seen.push_back(keys[GRASS_SLOTS]);
    grass_Update(0, seen.data(), static_cast<i32>(seen.size()));
    EXPECT_EQ(slotOf(keys[GRASS_SLOTS]), 32);
    GrassPatch patch;
    EXPECT_EQ(grass_GetPatch(0, keys[32], &patch), -1) << "the evicted cell is not drawn";
    EXPECT_EQ(grass_GetPatch(0, keys[0], &patch), 0);
    EXPECT_EQ(patch.baseVertex, 0);
    // The evicted cell seen again is built anew in the next oldest slot.
    grass_Update(0, &keys[32], 1);
    EXPECT_EQ(slotOf(keys[32]), 33);
    EXPECT_EQ(slotOf(keys[33]), -1);
    EXPECT_EQ(grass_GetPatch(0, keys[32], &patch), 0);
    EXPECT_EQ(patch.baseVertex, 33 * grass_State.verticesPerPatch);
    EXPECT_EQ(patch.startIndex, 33 * grass_State.indicesPerPatch);
    // More than 64 new cells in one frame: the first 64 are built, the rest wait.
    std::vector<u32> many;
    for (i32 i = 0; i < GRASS_NEW_CELLS + 6; i++) many.push_back(cellKey(200 + i));
    grass_Update(0, many.data(), static_cast<i32>(many.size()));
    EXPECT_GE(slotOf(many[GRASS_NEW_CELLS - 1]), 0);
    EXPECT_EQ(slotOf(many[GRASS_NEW_CELLS]), -1);
    grass_Update(0, many.data(), static_cast<i32>(many.size()));
    EXPECT_GE(slotOf(many[GRASS_NEW_CELLS]), 0);
}

TEST_F(EnvironmentDraw, AForcedDeviceLossBringsBackDomeWaterAndGrass) {
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    // Low over the grass west of the runway, looking along the ground.
    look(-470, 60, 6, 0, -12);
    frame();
    const std::vector<u32> before = frame();
    i32 filled = 0;
    for (const GrassSlot& s : grass_State.slots) filled += s.key != -1 && s.indexCount > 0;
    ASSERT_GT(filled, 0) << "grass near the camera";
    // The game shell's device hooks: the renderer's broadcasts.
    Ghw_SetResetCallbacks(r3d_DeviceLost, r3d_DeviceRestored);
    pl_D3D8SimulateLoss(Ghw_GetDevice(), false);
    for (int i = 0; i < 4 && Ghw.TestCooperativeLevel() != GHW_OK; i++) {
    }
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_NE(grass_State.vertices, nullptr);
    for (const GrassSlot& s : grass_State.slots) ASSERT_EQ(s.key, -1) << "the cache starts empty";
    const std::vector<u32> after = frame();
    Ghw_SetResetCallbacks(nullptr, nullptr);
    i32 again = 0;
    for (const GrassSlot& s : grass_State.slots) again += s.key != -1 && s.indexCount > 0;
    EXPECT_EQ(again, filled) << "every visible cell rebuilt";
    ASSERT_EQ(after.size(), before.size());
    // The tufts turn anew (the generator moved on); the rest of the picture is the same.
    size_t differ = 0;
    for (size_t i = 0; i < after.size(); i++) differ += after[i] != before[i];
    EXPECT_LT(differ, after.size() / 4);
    EXPECT_NE(skydome_Instance.vertices, nullptr);
}

TEST_F(EnvironmentDraw, MissionEndLeavesNoGraphicsObjects) {
    for (i32 mission = 1; mission <= 2; mission++) {
        SCOPED_TRACE(mission);
        ASSERT_NO_FATAL_FAILURE(startMission(3));
        mission_Header.flags |= 0x100000u;
        look(kWaterView);
        frame();
        frame();
        endMission();
        EXPECT_EQ(grass_State.vertices, nullptr);
        EXPECT_EQ(grass_State.indices, nullptr);
        EXPECT_EQ(skydome_Instance.vertices, nullptr);
        EXPECT_EQ(skydome_Instance.indices, nullptr);
        EXPECT_EQ(skydome_Instance.material, nullptr);
        EXPECT_EQ(skyobj_Sun, nullptr);
        EXPECT_EQ(skyobj_Glare, nullptr);
        EXPECT_EQ(skyobj_Star, nullptr);
        EXPECT_EQ(skyobj_Glow, nullptr);
        // Left for the run: the water's sky maps (two textures and their material) and
        // the five model textures the graphics layer keeps by name, which the next
        // mission finds again.
        EXPECT_EQ(GRegistry.counts[GHW_KIND_TARGET], baseline.counts[GHW_KIND_TARGET]);
        EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], baseline.counts[GHW_KIND_TEXTURE] + 2 + 5);
        EXPECT_EQ(GRegistry.counts[GHW_KIND_MATERIAL], baseline.counts[GHW_KIND_MATERIAL] + 1);
        EXPECT_EQ(mem_FreeGroup(POLYTRN_GROUP), 0u) << "blocks of the terrain's group left";
    }
}

// --- pictures ---

// Tufts in the grass slots of the cells near the camera this frame.
i32 nearTufts() {
    i32 n = 0;
    for (i32 i = 0; i < lod_State.nearCount; i++) {
        const i32 p = slotOf(lod_State.nearKeys[i]);
        if (p >= 0 && grass_Set.vertexCount > 0) n += grass_State.slots[p].vertexCount / grass_Set.vertexCount;
    }
    return n;
}

TEST_F(EnvironmentDraw, TheIslandUnderItsCloudsWithTheSunAndItsGlare) {
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    look(kSunView);
    for (int i = 0; i < 19; i++) frame();
    const std::vector<u32> px = frame();
    EXPECT_EQ(skyobj_SunGlare.level, 256);
    EXPECT_GT(animchan_Values[SKYOBJ_INTENSITY_CHANNEL], 0);
    check("island_sun", px);
}

TEST_F(EnvironmentDraw, TheGlareFadesInOverSixteenFramesAndOutBehindAHill) {
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    look(kGlareView);
    // The glare is brightest around the sun, in the middle of the picture.
    std::vector<i64> glow;
    for (i32 n = 1; n <= 16; n++) {
        const std::vector<u32> px = frame();
        EXPECT_EQ(skyobj_SunGlare.level, 16 * n) << "frame " << n;
        glow.push_back(brightness(px, W / 4, H / 4, W * 3 / 4, H * 3 / 4));
        if (n == 8) check("glare_8", px);
        if (n == 16) check("glare_16", px);
    }
    EXPECT_GT(glow[15], glow[7]);
    EXPECT_GT(glow[7], glow[0]);
    // Behind the hill the probes are blocked: 16 frames later no glare is left.
    look(kHiddenView);
    for (i32 n = 1; n <= 16; n++) {
        const std::vector<u32> px = frame();
        EXPECT_EQ(skyobj_SunGlare.level, 256 - 16 * n) << "frame " << n;
        if (n == 16) check("glare_hidden", px);
    }
}

TEST_F(EnvironmentDraw, TheWaterAtItsQualitiesAndFromBelow) {
    // Off the east coast looking west over the sea to the hills.
    const struct {
        i32 quality;
        const char* name;
    } cases[] = {{1, "water_q1"}, {3, "water_q3"}};
    std::vector<std::vector<u32>> pictures;
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(startMission(c.quality));
        look(kWaterView);
        frame();
        pictures.push_back(frame());
        check(c.name, pictures.back());
        endMission();
    }
    // The hills mirrored at the highest quality: the water below the horizon differs.
    const i64 q1 = brightness(pictures[0], 0, H * 3 / 4, W, H), q3 = brightness(pictures[1], 0, H * 3 / 4, W, H);
    EXPECT_NE(q1, q3);
    // From below the surface, looking up at it.
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    look(kBelowView);
    frame();
    check("water_below", frame());
}

TEST_F(EnvironmentDraw, StarsShowOnAStarBitMission) {
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    look(kStarView);
    mission_Header.flags &= ~0x100000u;
    frame();
    const std::vector<u32> without = frame();
    mission_Header.flags |= 0x100000u;
    const std::vector<u32> with = frame();
    size_t brighter = 0;
    for (size_t i = 0; i < with.size(); i++) brighter += (with[i] & 255) > (without[i] & 255) + 40;
    EXPECT_GT(brighter, 20u) << "star points";
    check("stars", with);
}

TEST_F(EnvironmentDraw, GrassGrowsNearTheCameraOnGreenGroundOnly) {
    ASSERT_NO_FATAL_FAILURE(startMission(1));
    look(kGrassView);
    frame();
    const std::vector<u32> px = frame();
    EXPECT_GT(nearTufts(), 100) << "tufts on the green ground near the camera";
    check("grass", px);
    // On the runway and on the beach no tuft grows.
    const struct {
        const char* name;
        View view;
    } bare[] = {{"grass_runway", kRunwayView}, {"grass_beach", kBeachView}};
    for (const auto& b : bare) {
        look(b.view);
        frame();
        check(b.name, frame());
    }
}

}  // namespace
