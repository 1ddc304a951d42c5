// Particle drawing on the device: gathering and its depth keys, card runs and their
// draws, the quad colours, and the card atlas of the demo's particles as a golden image.
#include <cstring>
#include <string>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/fx.h"
#include "core/img.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "platform/win/window.h"
#include "render/ptl.h"
#include "render/ptldraw.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"
#include "tests/render/render_fixture.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"
#include "world/dcb.h"
#include "world/hookrec.h"

namespace {

// Drives the particle drawing against a real device behind a quiet 64 by 48 window. SetUp builds
// two small textures and three emitters on disk and loads them as the game would; card and model
// then put particles straight into the pool, so each test decides what gathering, sorting and quad
// building see. The pool, the draw list and the current view are globals, so they are reset or
// saved here and put back in TearDown.
class PtlDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        window = test_QuietWindow("PTLTEST", "particle test", 64, 48);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        Ghw_FillInterface(&Ghw);
        ASSERT_EQ(Ghw.Init(nullptr, window, 0, 64, 48, 1, 1, 32, 0), GHW_OK);
        for (const char* n : {"a.tga", "b.tga"}) {
            ASSERT_TRUE(test_WriteFile(dir.file(std::string(n) + ".txt"), "size 8 8\nfill 80FFFFFF\n"));
            ASSERT_EQ(test_RunDataTool("texture make \"" + dir.file(std::string(n) + ".txt") + "\" \"" + dir.file(n) + "\""),
                      0);
        }
        // The table is 128 in all 64 entries, so the curve gives the same alpha at any age and the
        // expected colours don't depend on time. A and ADD share a.tga and differ only in blend
        // mode, which lets the colour test compare the two rules on the same picture.
        ASSERT_TRUE(test_WriteFile(
            dir.file("d.ptl"),
            "begintable half\n tableid HALF\n tl1 128 128 128 128 128 128 128 128\n tl2 128 128 128 128 128 128 128 128\n"
            " tl3 128 128 128 128 128 128 128 128\n tl4 128 128 128 128 128 128 128 128\n"
            " tl5 128 128 128 128 128 128 128 128\n tl6 128 128 128 128 128 128 128 128\n"
            " tl7 128 128 128 128 128 128 128 128\n tl8 128 128 128 128 128 128 128 128\nendtable\n"
            "emitter a\n id A\n graphic a.tga BLEND\n alpha_func HALF\nend\n"
            "emitter add\n id ADD\n graphic a.tga ADDITIVE\n alpha_func HALF\nend\n"
            "emitter b\n id B\n graphic b.tga BUMP\nend\n"));
        main_Switches.diskFirst = 1;
        GameSettings.detail[DETAIL_PARTICLES] = 2;
        // The pool is emptied before loading, so particles of an earlier test can't be gathered.
        // With the cursor and high-water mark at 0 the first allocation also starts a fresh pool,
        // which the draw list positions checked below rely on.
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_Cursor = ptl_HighWater = 0;
        // The order matters: the definitions name the graphics, the cards are built from the
        // loaded graphics, and card() below reads a definition's first card.
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        ptl_LoadGraphics();
        ptl_BuildCards();
        ptl_CreateBuffers();
        view = r3d_CurrentView;
        ViewRecord& v = r3d_CurrentView;
        memset(&v, 0, sizeof v);
        // Both matrices hold only equal diagonal terms, so the camera sits at the origin unrotated
        // and a particle's x is its depth: x of 10 << 16 gathers with depth 10 << 16.
        v.matrix.m[0] = v.matrix.m[5] = v.matrix.m[10] = 0x400000;
        v.view.m[0][0] = v.view.m[1][1] = v.view.m[2][2] = v.view.m[3][3] = 1;
        box = model_BuildBox("pbox", 0x8000, 0x8000, 0x8000);
        hookrec_Clear();
    }
    void TearDown() override {
        r3d_CurrentView = view;
        // Teardown runs from users to owners: particle buffers and cards first, then materials and
        // textures, then the device, and the window it draws to last.
        ptl_ReleaseBuffers();
        ptl_ReleaseCards();
        ptl_FreeDefinitions();
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_HighWater = 0;
        main_Switches.diskFirst = 0;
        GMaterial_DestroyAll();
        GTexture_DestroyAll();
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        // GoogleTest runs TearDown even after a fatal assertion in SetUp, so the window may still
        // be null here.
        if (window) DestroyWindow(window);
        test_ResetGhwState();
        RenderTest::TearDown();
    }
    const PtlDef* def(const char* id) { return ptl_EffectDefinition(ptl_FindDefinition(id)); }
    // A particle straight ahead at that distance.
    Particle* card(const char* id, i32 units, u32 flags = 0) {
        Particle r;
        memset(&r, 0, sizeof r);
        r.def = def(id);
        r.graphic = r.def->card[0];
        r.x = units << 16;
        r.scale = r.baseScale = 0x10000;
        r.size = 0x8000;
        r.flags = flags;
        r.maxAge = 100;
        return ptl_AllocParticle(&r);
    }
    // Has a model in place of a definition and card, so it takes a place in the depth order but
    // can't join a card run.
    Particle* model(i32 units) {
        Particle r;
        memset(&r, 0, sizeof r);
        r.model = box;
        r.render = ptl1;
        r.x = units << 16;
        r.scale = 0x10000;
        r.size = 0x8000;
        r.maxAge = 100;
        return ptl_AllocParticle(&r);
    }

    HWND window = nullptr;
    ViewRecord view;
    ModelHeader* box = nullptr;
};

TEST_F(PtlDrawTest, ARunOfOneCardIsOneDrawAndAModelSplitsIt) {
    ASSERT_NE(def("A")->card[0]->material, nullptr);
    card("A", 30);
    card("A", 20);
    card("A", 10);
    ptl_GatherVisible();
    ASSERT_EQ(ptl_DrawCount, 3);
    ptl_RenderAll();
    EXPECT_EQ(ptl_DrawStats.cardDraws, 1);
    EXPECT_EQ(ptl_DrawStats.quads, 3);
    // Rendering empties the draw list, so the next gather starts from nothing. The particles stay
    // in the pool, and the second pass finds the same three cards plus the model.
    EXPECT_EQ(ptl_DrawCount, 0);
    // Drawn far to near the order is 30, model 25, 20, 10. The model cuts the cards into the runs
    // {30} and {20, 10}, hence two card draws. It is allocated last, so the split shows up only if
    // rendering sorts by depth.
    model(25);
    ptl_GatherVisible();
    ptl_RenderAll();
    EXPECT_EQ(ptl_DrawStats.cardDraws, 2);
    EXPECT_EQ(ptl_DrawStats.models, 1);
    // Every particle drawn was marked seen.
    for (i32 i = 0; i < ptl_HighWater; ++i) {
        if (ptl_Used[i]) {
            EXPECT_TRUE(ptl_Pool[i].state & PTL_STATE_SEEN) << i;
        }
    }
}

TEST_F(PtlDrawTest, DepthKeysNudgeBackAndForwardAndTheNearPlaneCulls) {
    Particle* back = card("A", 10, PARTICLE_BACK);
    Particle* fwd = card("A", 10, PARTICLE_FORWARD);
    Particle* plain = card("A", 10);
    Particle* tooNear = card("A", 0);
    // The size is 0x8000, so this is one fixed-point step short of the near plane plus the size,
    // the closest value that must still be culled.
    tooNear->x = FRUSTUM_NEAR + 0x7FFF;  // nearer than the near plane plus its size
    Particle r;
    memset(&r, 0, sizeof r);
    r.x = 5 << 16;
    r.maxAge = 10;
    Particle* emitter = ptl_AllocParticle(&r);
    ptl_GatherVisible();
    // Five particles are in the pool; the near one is culled and the emitter has nothing to draw,
    // which leaves three.
    ASSERT_EQ(ptl_DrawCount, 3);
    // Before sorting, the list keeps the order of allocation: back, forward, plain.
    EXPECT_EQ(ptl_DrawList[0].particle, back);
    EXPECT_EQ(ptl_DrawList[0].depth, (10 << 16) + PTL_DEPTH_NUDGE);
    EXPECT_EQ(ptl_DrawList[1].depth, (10 << 16) - PTL_DEPTH_NUDGE);
    EXPECT_EQ(ptl_DrawList[2].depth, 10 << 16);
    // An emitter in view is seen (and so emits); it is not drawn.
    EXPECT_TRUE(emitter->state & PTL_STATE_SEEN);
    // Sorting puts the greatest depth first. All three stand at 10 units, so the nudges alone
    // decide: back, then plain, then forward.
    ptl_SortDrawList();
    EXPECT_EQ(ptl_DrawList[0].particle, back);
    EXPECT_EQ(ptl_DrawList[1].particle, plain);
    EXPECT_EQ(ptl_DrawList[2].particle, fwd);
    // Nothing is rendered in this test, so the list is emptied by hand; otherwise its entries
    // would carry over into a later test.
    ptl_DrawCount = 0;
    (void)tooNear;
}

TEST_F(PtlDrawTest, QuadColoursFollowTheBlendRule) {
    const f32 right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, light[3] = {0, 0, 1};
    PtlVertex v[4];
    Particle* p = card("A", 10);
    ptl_BuildQuad(p, right, up, light, v);
    // Alpha 128 from the curve: the halved white halved again.
    EXPECT_EQ(v[0].diffuse, 0x803F3F3Fu);
    EXPECT_EQ(v[0].specular, 0xFF000000u);
    // Side 1.0: corners half a unit out along the camera's axes.
    EXPECT_FLOAT_EQ(v[3].x - v[0].x, 1.0f);
    // Texture coordinates come from the card's own corner arrays, in the same corner order as the
    // vertices.
    EXPECT_FLOAT_EQ(v[0].u, p->graphic->u[0]);
    EXPECT_FLOAT_EQ(v[3].v, p->graphic->v[3]);
    Particle* a = card("ADD", 10);
    ptl_BuildQuad(a, right, up, light, v);
    // The additive card is halved only once: FF becomes 7F where the blended card gave 3F.
    EXPECT_EQ(v[0].diffuse, 0x807F7F7Fu);
    // A particle's own colour is scaled by the curves.
    a->colour = 0xFF804020;
    ptl_BuildQuad(a, right, up, light, v);
    // Each channel ends just under half of its own value: FF gives 7F, 80 gives 3F, 40 gives 1F
    // and 20 gives 0F.
    EXPECT_EQ(v[0].diffuse, 0x7F3F1F0Fu);
    Particle* b = card("B", 10);
    ptl_BuildQuad(b, right, up, light, v);
    // The light direction is packed into the colours only for a card that carries the bump flag,
    // so these values are checked only then.
    if (b->graphic->blend & PTL_BUMP) {
        EXPECT_EQ(v[0].specular, 0xFF7F7F7Fu);
        EXPECT_EQ(v[0].diffuse & 0xFF, 127u);  // the light is straight along z: k is 0
    }
}

}  // namespace

namespace {

// The demo's air explosion drawn on the device, 12 ticks after it started from a pinned
// seed, seen from 15 units away: the picture must match the golden image (a few levels
// of rounding allowed per channel). A missing golden image is written for review.
class PtlExplosionTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        window = test_QuietWindow("PTLEXP", "particle explosion", 128, 128);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        Ghw_FillInterface(&Ghw);
        ASSERT_EQ(Ghw.Init(nullptr, window, 0, 128, 128, 1, 1, 32, 0), GHW_OK);
        const std::filesystem::path src = std::filesystem::path(GUNSHIP_SOURCE_DIR) / "content" / "particles";
        // Each card description becomes a TGA with the same stem in the test's directory, while
        // the .ptl files are read where they are.
        for (const auto& e : std::filesystem::directory_iterator(src / "cards"))
            ASSERT_EQ(test_RunDataTool("texture make \"" + e.path().string() + "\" \"" +
                                       dir.file(e.path().stem().string() + ".tga") + "\""),
                      0);
        for (const auto& e : std::filesystem::directory_iterator(src))
            if (e.path().extension() == ".ptl") files.push_back(e.path().string());
        // Directory iteration has no defined order; sorting makes the load order the same on every
        // machine.
        std::sort(files.begin(), files.end());
        // The pointers are taken only once the list is complete and sorted, since growing or
        // sorting it would move the strings and leave them dangling. Both vectors are members
        // because the loader's global list points into them.
        for (const std::string& f : files) names.push_back(f.c_str());
        ptl_LooseFileList = names.data();
        ptl_LooseFileCount = static_cast<i32>(names.size());
        main_Switches.diskFirst = 1;
        GameSettings.detail[DETAIL_PARTICLES] = 2;
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_Cursor = ptl_HighWater = 0;
        ASSERT_EQ(ptl_LoadDefinitions(0), 1);
        ptl_LoadGraphics();
        ptl_BuildCards();
        ptl_CreateBuffers();
        view = r3d_CurrentView;
        ViewRecord& v = r3d_CurrentView;
        memset(&v, 0, sizeof v);
        v.matrix.m[0] = v.matrix.m[5] = v.matrix.m[10] = 0x400000;
        v.view.m[0][0] = v.view.m[1][1] = v.view.m[2][2] = v.view.m[3][3] = 1;
    }
    void TearDown() override {
        r3d_CurrentView = view;
        // The global list must not outlive the fixture's vectors it points into.
        ptl_LooseFileList = nullptr;
        ptl_LooseFileCount = 0;
        ptl_ReleaseBuffers();
        ptl_ReleaseCards();
        ptl_FreeDefinitions();
        memset(ptl_Used, 0, sizeof ptl_Used);
        ptl_ClearPool();
        ptl_HighWater = 0;
        main_Switches.diskFirst = 0;
        // Set by the test body, but cleared here so that it is also reset when an assertion ends
        // the test early.
        gameloop_LocalPlayer = nullptr;
        GMaterial_DestroyAll();
        GTexture_DestroyAll();
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        if (window) DestroyWindow(window);
        test_ResetGhwState();
        RenderTest::TearDown();
    }
    static std::string tga(const std::vector<u32>& px, int w, int h) {
        std::string f(18, '\0');
        // Type 2 is uncompressed true colour. Width and height follow low byte first, so 128 is
        // stored as 80 00.
        f[2] = 2;
        f[12] = char(w & 0xFF), f[13] = char(w >> 8), f[14] = char(h & 0xFF), f[15] = char(h >> 8);
        f[16] = 32;
        f[17] = 0x28;  // top row first, 8 alpha bits
        // TGA stores blue, green, red, alpha. Alpha is written as FF whatever the snapshot held,
        // so the picture opens as opaque.
        for (u32 p : px) f += std::string{char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF), char(0xFF)};
        return f;
    }

    HWND window = nullptr;
    ViewRecord view;
    std::vector<std::string> files;
    std::vector<const char*> names;
};

TEST_F(PtlExplosionTest, TheAirExplosionMatchesItsGoldenImage) {
    gameloop_LocalPlayer = &dcb_Objects[0];
    gameloop_GameTick = 3000;
    // Seeded before the spawn, so any random draws from this generator in the spawn and the ticks
    // repeat from run to run.
    fx_SeedRandom2(2718);
    ASSERT_NE(ptl_SpawnAt(nullptr, nullptr, 15 << 16, 0, 0, Effect_AirExp), nullptr);
    for (int t = 0; t < 12; ++t) {
        ptl_ClearSeenFlags();
        // The clock moves before the particles do, so the twelve steps run at ticks 3001 to 3012.
        ++gameloop_GameTick;
        ptl_Tick();
    }
    IDirect3DDevice8* dev = Ghw_GetDevice();
    ASSERT_NE(dev, nullptr);
    D3DMATRIX id = {}, proj = {};
    id.m[0][0] = id.m[1][1] = id.m[2][2] = id.m[3][3] = 1;
    const f32 zn = 0.5f, zf = 1000.0f;
    proj.m[0][0] = proj.m[1][1] = 1;  // 90 degrees across
    // Maps depth zn to 0 and zf to 1 after the division by w, which the 1 in m[2][3] sets to the
    // view depth. At 15 units the view is 30 units wide, so one unit covers about 4.3 of the 128
    // pixels.
    proj.m[2][2] = zf / (zf - zn);
    proj.m[2][3] = 1;
    proj.m[3][2] = -zn * zf / (zf - zn);
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    // The pixel count below takes this clear colour, 102030, as background, so the two must stay
    // equal.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    ptl_RequestFrame();
    ptl_GatherVisible();
    ptl_RenderAll();
    EXPECT_GT(ptl_DrawStats.quads, 10);
    Ghw.EndScene();
    std::vector<u32> px(128 * 128);
    RECT r = {0, 0, 128, 128};
    // The buffer size is passed in pixels, 16384, not in bytes.
    ASSERT_EQ(Ghw.Snapshot(&r, px.data(), static_cast<u32>(px.size()), GHW_SNAPSHOT_32BIT), GHW_OK);
    const std::string path = std::string(GUNSHIP_SOURCE_DIR) + "/tests/render/golden/airexp12.tga";
    // Written before any comparison, so the picture is there to look at when a later check fails.
    test_WriteFile(dir.file("airexp12.tga"), tga(px, 128, 128));
    if (!std::filesystem::exists(path)) {
        test_WriteFile(path, tga(px, 128, 128));
        // Fails even though the image now exists, so a newly made picture can't pass unseen; the
        // next run compares against it.
        FAIL() << "no golden image: the picture was written to " << path << " for review";
    }
    Image32 golden;
    img_ClearImage32(&golden);
    ASSERT_EQ(img_LoadTgaEx(&golden, path.c_str()), IMG_OK) << "the picture is in " << dir.file("airexp12.tga");
    ASSERT_EQ(golden.width, 128);
    i32 off = 0, lit = 0;
    for (i32 i = 0; i < 128 * 128; ++i) {
        // Alpha is masked off: the file holds a constant FF there, which says nothing about the
        // snapshot.
        const u32 a = golden.pixels[i] & 0xFFFFFF, b = px[i] & 0xFFFFFF;
        lit += b != 0x102030;
        for (i32 s = 0; s < 24; s += 8) {
            const i32 d = static_cast<i32>((a >> s) & 0xFF) - static_cast<i32>((b >> s) & 0xFF);
            // A difference of 6 passes and 7 counts. The break counts a pixel once, however many
            // of its channels differ.
            if (d > 6 || d < -6) {
                ++off;
                break;
            }
        }
    }
    img_FreeImage32(&golden);
    // Guards against a blank picture matching a blank golden image.
    EXPECT_GT(lit, 500);
    // Allows half a percent of the pixels, 81 of 16384, to be off.
    EXPECT_LE(off, 128 * 128 / 200) << "the picture is in " << dir.file("airexp12.tga");
}

}  // namespace
