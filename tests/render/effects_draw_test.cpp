// The effects on a device: the dynamic lights' device lights and their enable calls, the
// shared buffers' draws, the shadow grids and silhouette, a forced device reset, and the
// golden pictures of an impact flash, scars and glass, the Kestrin's shadow and wakes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "core/img.h"
#include "ghw/gfont.h"
#include "ghw/gimage.h"
#include "ghw/gtarget.h"
#include "ghw/gtexture.h"
#include "render/dlight.h"
#include "render/dynbuf.h"
#include "render/r3dreset.h"
#include "render/scene.h"
#include "render/scenedraw.h"
#include "render/scenegather.h"
#include "render/scar.h"
#include "render/shadow.h"
#include "render/wake.h"
#include "shell/config.h"
#include "terrain/env.h"
#include "tests/render/draw_fixture.h"
#include "tests/render/golden.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/objbehav.h"
#include "world/rounds_hit.h"

// Runs the effects code against a Direct3D 8 device and checks it from three sides: the device
// calls recorded between trace(true) and trace(false), the effect modules' own state, and pixels
// read back from a frame or a render target. A drawing test typically starts a mission, creates
// the resources of the effect in hand, sets the view, and then draws between begin() and end().
// The modules keep their state in globals such as dlight, shadow, scar and wake, so the fixture's
// teardown releases and clears them between tests. World positions are 16.16 fixed point with z as
// height.
void effects_SetView(const i32* eye, const i32* target, i32 width, i32 height);
void effects_BindTransform(ModelHeader* model);

namespace {

constexpr i32 U = 0x10000;

// Converts units to 16.16 and cuts toward zero instead of rounding: 4.55 * 65536 is 298188.8 and
// gives 298188. The product must fit an i32, so v has to stay below 32768 units in size.
i32 fix(f64 v) { return static_cast<i32>(v * 65536.0); }

// A wall across x = 3 (world) facing the camera at the origin, and a ground slab.
const char kWall[] =
    "material wall\n colour 200 200 200\nend\n"
    "level 0\n group wall\n  material wall\n  box 3 0 2 0.2 8 4\n end\nend\n";
// A box is given by its centre and size, so a thickness of 0.1 about z = -0.05 puts the top face
// at exactly z = 0. The house stands on that plane. The slab reaches 40 units from the origin
// along x and y.
const char kGround[] =
    "material ground\n colour 120 150 90\nend\n"
    "level 0\n group ground\n  material ground\n  box 0 0 -0.05 80 80 0.1\n end\nend\n";
// The same slab with a water colour. Its top is at z = 0, the value the wake picture gives to
// env_WaterLevel, so the drawn surface and the wakes share one plane.
const char kWater[] =
    "material water\n colour 40 80 120\nend\n"
    "level 0\n group water\n  material water\n  box 0 0 -0.05 80 80 0.1\n end\nend\n";

// Returns the text of a content source, for example content/models/kestrin.txt. The tests hand it
// to startMission paired with the model file name that they later pass to model().
std::string content(const char* folder, const char* name) {
    return test_ReadFile(std::string(GUNSHIP_SOURCE_DIR) + "/content/" + folder + "/" + name + ".txt");
}

// What the object passes drew: each object with whether device light 6 (the first
// dynamic light) was on as it was drawn.
struct PassDraw {
    const dcb* object;
    bool light6;
};
std::vector<PassDraw> g_passDraws;
// Stands in for a model's draw handler. It draws nothing and asks the device for the light's state
// at the moment the pass would draw, since the pass may switch the light again before the next
// object. The flag starts as FALSE, so a query that fails counts as off.
i32 notePassDraw(RModel*, u32, dcb* o, i32) {
    BOOL on = FALSE;
    Ghw_GetDevice()->GetLightEnable(DLIGHT_FIRST_DEVICE_LIGHT, &on);
    g_passDraws.push_back({o, on != FALSE});
    return 1;
}
// Counts the notes since g_passDraws was last cleared; an object drawn a second time for the
// shadow gives 2.
i32 drawsOf(const dcb* o) {
    i32 n = 0;
    for (const PassDraw& d : g_passDraws) n += d.object == o;
    return n;
}

// A one-level model whose draws the pass notes, with a radius of one unit.
struct NotedModel {
    // The header points at the level stored beside it, so a NotedModel must stay where it was
    // built: a copy's header would still point into the first one. It must also outlive the
    // objects whose model is &h.
    ModelHeader h;
    RModel level;
    NotedModel() {
        memset(&h, 0, sizeof h);
        memset(&level, 0, sizeof level);
        h.lodCount = 1;
        h.level[0] = &level;
        h.drawHandler[0] = notePassDraw;
        h.boundingRadius = 0x10000;
    }
};

// The render list holds these objects, each as large as a 10-pixel sphere on screen.
void listObjects(RenderList& list, std::initializer_list<dcb*> objects) {
    // Starting from zero replaces whatever an earlier call listed. The entries keep plain
    // pointers, so the objects must live until the pass has run, and the same object may be listed
    // more than once.
    list.count = 0;
    for (dcb* o : objects) {
        RenderListEntry& e = list.entries[list.count++];
        // Clears what an earlier list left in this slot, so only the object and the radius differ
        // from zero.
        memset(&e, 0, sizeof e);
        e.object = o;
        e.radius = 10 * 0x10000;
    }
}

class EffectsDraw : public DrawTest {
protected:
    // Runs after the test body has returned, whether it passed or stopped at a failed ASSERT, so
    // it must cope with a test that created only some of the resources. The base fixture's
    // teardown comes last, after the effects have let go of their buffers, textures and materials.
    void TearDown() override {
        scar_ReleaseBuffers();
        scar_Reset();
        wake_ReleaseDevice();
        wake_FreeTextures();
        shadow_ReleaseBuffers();
        shadow_DeleteTarget();
        shadow_ReleaseMaterials();
        dlight_Shutdown();
        // The tests put their scarred and glazed objects in the first four decoration slots only.
        // A test that uses a higher slot has to widen this loop, or its object would stay behind
        // for the next test.
        for (i32 i = 0; i < 4; ++i) memset(&dcb_Decorations[i], 0, sizeof(dcb));
        // The render lists may still hold pointers to objects that were locals of the finished
        // test body; clearing them keeps a later pass from following those.
        scene_ClearLists();
        GameSettings.detail[DETAIL_SHADOW] = savedShadow;
        g_passDraws.clear();
        env_WaterLevel = savedWater;
        DrawTest::TearDown();
    }
    // The demo texture of a content source, made into the working folder.
    void texture(const char* name, const char* ext = "tga") {
        // Runs the data tool, so texture("kxmapicn", "pcx") turns content/textures/kxmapicn.txt
        // into kxmapicn.pcx in the working folder. It must come before the effect's own load call,
        // which otherwise finds no picture. A failed ASSERT here leaves only this helper: the test
        // is marked as failed but goes on.
        std::string out;
        ASSERT_EQ(test_RunDataTool("texture make \"" GUNSHIP_SOURCE_DIR "/content/textures/" + std::string(name) +
                                       ".txt\" \"" + dir.file(std::string(name) + "." + ext) + "\"",
                                   &out),
                  0)
            << out;
    }
    // The camera in world axes: eye and target (units), through the graphics axes.
    void look(f32 ex, f32 ey, f32 ez, f32 tx, f32 ty, f32 tz) {
        // World (x, y, z) becomes graphics (-y, z, x): an eye at (12, -3, 3.5) is passed on as (3,
        // 3.5, 12). The effects get the same view in world axes and fixed point, and both calls
        // are needed so that models and effects are seen from one place.
        lookFrom(-ey, ez, ex, -ty, tz, tx);
        const i32 eye[3] = {fix(ex), fix(ey), fix(ez)}, target[3] = {fix(tx), fix(ty), fix(tz)};
        effects_SetView(eye, target, static_cast<i32>(kW), static_cast<i32>(kH));
    }
    // Node matrices for a model standing at a world position, with the same turn of axes as
    // look(). Height is the third argument here but the second in graphics axes, so a craft at
    // height 6 is at(0, 0, 6) and fmat_Translation(&world, 0, 6, 0).
    std::vector<FloatMatrix> at(f32 x, f32 y, f32 z) { return nodes(-y, z, x); }
    // Google Test builds a new fixture object for each test, so these initialisers take the values
    // before the test body changes them, and TearDown puts them back.
    i32 savedWater = env_WaterLevel;
    i32 savedShadow = GameSettings.detail[DETAIL_SHADOW];
};

}  // namespace

// --- lights ---

TEST_F(EffectsDraw, FiveOfSixLightsInReachAndOnlyChangesReachTheDevice) {
    startMission(Profile::NoShaders, {});
    // Starts with no lights at all, so the lights added below are the only ones and the first
    // device light belongs to the first of them.
    memset(&dlight, 0, sizeof dlight);
    // Six lights in a row at x = 0 to 5, each with a reach of 4. The colour 0xFF8000 gives a red
    // of 255/256 and a green of 128/256, both scaled by 1.5 in the values checked below, so green
    // comes to 0.75.
    for (i32 i = 0; i < 6; ++i) {
        const i32 p[3] = {i * U, 0, 0};
        dlight_Add(p, 4 * U, 0xFF8000, DLIGHT_STEADY, -1);
    }
    const i32 far[3] = {100 * U, 0, 0};
    dlight_Add(far, U, 0xFFFFFF, DLIGHT_STEADY, -1);
    // Sets the device lights up from the list and then switches them off, so the box test below
    // starts from a known state and its enable calls can be counted.
    dlight_SetupFrame();
    dlight_DisableAll();
    IDirect3DDevice8* dev = Ghw_GetDevice();
    D3DLIGHT8 l{};
    ASSERT_EQ(dev->GetLight(DLIGHT_FIRST_DEVICE_LIGHT + 1, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 255.0f / 256.0f * 1.5f);
    EXPECT_FLOAT_EQ(l.Diffuse.g, 128.0f / 256.0f * 1.5f);
    EXPECT_FLOAT_EQ(l.Position.z, 1.0f);  // world x is graphics z
    EXPECT_FLOAT_EQ(l.Range, 4.0f);
    // The squared term is 6 divided by the square of the reach: 6 / (4 * 4) = 0.375.
    EXPECT_FLOAT_EQ(l.Attenuation2, 6.0f / 16.0f);
    // An object touching the sixth light's box on a face: all six reach, five light it.
    const i32 mn[3] = {-U, -U, -U}, mx[3] = {U, U, U};
    dlight_EnableForBox(mn, mx);
    for (i32 i = 0; i < 7; ++i) {
        // Set on every turn because an index without a device light may leave it untouched; it
        // then reads as off, as the last two must.
        BOOL on = FALSE;
        dev->GetLightEnable(DLIGHT_FIRST_DEVICE_LIGHT + i, &on);
        EXPECT_EQ(on != FALSE, i < 5) << i;
    }
    // The same box again sends nothing; a box beyond them all switches the five off.
    trace(true);
    dlight_EnableForBox(mn, mx);
    trace(false);
    EXPECT_EQ(traced("LightEnable"), 0);
    const i32 mn2[3] = {99 * U, 0, 0}, mx2[3] = {99 * U, 0, 0};
    trace(true);
    dlight_EnableForBox(mn2, mx2);
    trace(false);
    // Five calls switch the old lights off and the sixth switches one on: the light at x = 100
    // with a reach of 1 just touches the box at x = 99.
    EXPECT_EQ(traced("LightEnable"), 6);
}

TEST_F(EffectsDraw, TheLightResourcesAreMadeOnceAndAgainAfterALoss) {
    startMission(Profile::Full, {});
    dlight_Init();
    ASSERT_NE(dlight.tex2d, nullptr);
    ASSERT_NE(dlight.first, nullptr);
    ASSERT_NE(dlight.additive, nullptr);
    ASSERT_NE(dlight.spot, nullptr);
    ASSERT_NE(dlight.pixelShader, 0u) << "the card has four stages";
    EXPECT_NE(dlight.shaderFirst, nullptr);
    // The pixels are stored row by row, so texel (x, y) is at y * 64 + x. The second point, (20,
    // 10) at index 660, has unequal coordinates and would show a picture with x and y exchanged.
    std::vector<u32> px(64 * 64);
    ASSERT_EQ(Ghw_ReadTexturePixels(dlight.tex2d, px.data(), 0), 0);
    EXPECT_EQ(px[32 * 64 + 32], dlight_Texel2D(32, 32));
    EXPECT_EQ(px[10 * 64 + 20], dlight_Texel2D(20, 10));
    GTexture* before = dlight.tex1d;
    // A loss gives up the pixel shader but not the texture. Creating the resources again must
    // therefore make a new shader, while tex1d comes back as the same pointer and not as a second
    // copy.
    dlight_DeviceLost();
    EXPECT_EQ(dlight.pixelShader, 0u);
    dlight_CreateResources();
    EXPECT_EQ(dlight.tex1d, before) << "found again by name";
    EXPECT_NE(dlight.pixelShader, 0u);
}

// --- shared buffers ---

TEST_F(EffectsDraw, TheSharedBuffersDrawFansListsAndStrips) {
    startMission(Profile::Full, {});
    wake_RestoreDevice();
    ASSERT_NE(dynbuf_VertexBuffer.m_buffer, nullptr);
    ASSERT_NE(dynbuf_IndexBuffer.m_buffer, nullptr);
    // More vertices than the 1025 asked for below, so the refused calls are still given an array
    // that really is that long.
    std::vector<WakeVertex> v(1100);
    for (size_t i = 0; i < v.size(); ++i) v[i] = {f32(i % 7), f32(i % 5), 1.0f, 0xFFFFFFFF, 0, 0, 0, 0, 0};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    begin();
    trace(true);
    // A fan of 4 vertices makes 4 - 2 = 2 triangles, a list of 6 indices makes 6 / 3 = 2, and a
    // line strip of 5 indices makes 5 - 1 = 4 lines. These are the counts expected of the device.
    // The two calls with 1025 vertices must return an error and leave no draw in the trace.
    EXPECT_EQ(dynbuf_DrawFan(4, v.data()), 0);
    EXPECT_EQ(dynbuf_DrawIndexed(D3DPT_TRIANGLELIST, v.data(), 4, idx, 6), 0);
    EXPECT_EQ(dynbuf_DrawIndexed(D3DPT_LINESTRIP, v.data(), 4, idx, 5), 0);
    EXPECT_NE(dynbuf_DrawFan(1025, v.data()), 0) << "more than the buffer holds";
    EXPECT_NE(dynbuf_DrawPrimitive(D3DPT_TRIANGLELIST, v.data(), 1025), 0);
    trace(false);
    end();
    std::vector<std::vector<u64>> draws;
    // Keeps the primitive type and the primitive count of each draw. The count is the third
    // argument of DrawPrimitive but the fifth of DrawIndexedPrimitive, hence index 2 or 4.
    for (const PlD3DTraceCall& c : calls)
        if (!strcmp(c.name, "DrawPrimitive") || !strcmp(c.name, "DrawIndexedPrimitive"))
            draws.push_back({c.args[0], c.args[strcmp(c.name, "DrawPrimitive") ? 4 : 2]});
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0], (std::vector<u64>{D3DPT_TRIANGLEFAN, 2}));
    EXPECT_EQ(draws[1], (std::vector<u64>{D3DPT_TRIANGLELIST, 2}));
    EXPECT_EQ(draws[2], (std::vector<u64>{D3DPT_LINESTRIP, 4}));
}

// --- shadows ---

TEST_F(EffectsDraw, AGridFollowsItsCasterOnlyPastTheSnappingStep) {
    startMission(Profile::Full, {});
    shadow_Init();
    shadow_CreateBuffers();
    ASSERT_NE(shadow.vb, nullptr);
    ItemDef def{};
    def.shadowParams[0] = def.shadowParams[1] = 4.0f;
    dcb car{};
    car.def = &def;
    const u16 h = shadow_AddCaster(&car, 0);
    // The caster is expected to hold a slot once the casters are sorted, so the sort comes before
    // the slot and the grid are looked at.
    shadow_SortByDistance();
    ShadowCaster* c = shadow_Get(h);
    ASSERT_TRUE(c->hasSlot);
    EXPECT_EQ(c->half, 3);
    struct Step {
        f64 x, y;
        bool rebuilt;
    } steps[] = {{10.0, 10.0, true}, {10.4, 10.6, false}, {10.9, 10.2, false}, {12.2, 10.0, true}, {12.2, 13.1, true}};
    i32 ox = c->originX, oy = c->originY;
    // Each step is compared with the origin the step before left. An x of 10.0, 10.4 and 10.9
    // gives one origin and 12.2 the next; the last step moves only y, from 10.0 to 13.1, so each
    // axis is seen to start a rebuild by itself.
    for (const Step& s : steps) {
        shadow_SetCasterPosition(h, fix(s.x), fix(s.y), 0);
        EXPECT_EQ(c->originX != ox || c->originY != oy, s.rebuilt) << s.x << " " << s.y;
        ox = c->originX, oy = c->originY;
    }
    // Origins are snapped to 2 units below half size 10.
    EXPECT_EQ(c->originX % (2 * U), 0);
    EXPECT_EQ(c->originY % (2 * U), 0);
    // A reset makes the buffer anew and builds the grid again at the next position.
    shadow_ReleaseBuffers();
    shadow_CreateBuffers();
    // The origin of -1 marks a grid that is not built. Setting the position of the last step once
    // more must then build it, and at the same origin as before the release.
    EXPECT_EQ(c->originX, -1);
    shadow_SetCasterPosition(h, fix(12.2), fix(13.1), 0);
    EXPECT_EQ(c->originX, ox);
}

TEST_F(EffectsDraw, ADestroyedCraftRendersNoSilhouette) {
    startMission(Profile::Full, {{"kestrin.3DI", content("models", "kestrin")}});
    shadow_Init();
    shadow_CreateTarget();
    shadow_CreateMaterials();
    ASSERT_NE(shadow.target, nullptr);
    dcb heli{};
    const u16 h = shadow_AddCaster(&heli, 1);
    shadow_SetCasterPosition(h, 0, 0, 20 * U);
    FloatMatrix world;
    fmat_Translation(&world, 0, 20, 0);
    // Counts the target's dark pixels, those whose lowest byte is below 0xE0; an empty target must
    // give 0. GetSurfaceLevel adds a reference to the surface, so it is released after each
    // reading.
    auto silhouette = [&]() {
        std::vector<u32> px;
        IDirect3DSurface8* s = nullptr;
        shadow.target->m_pTex->GetSurfaceLevel(0, &s);
        pl_D3D8ReadPixels(s, &px);
        s->Release();
        i32 dark = 0;
        for (u32 p : px) dark += (p & 0xFF) < 0xE0;
        return dark;
    };
    ModelHeader* k = model("kestrin.3DI");
    ASSERT_NE(k, nullptr);
    // Takes the second level of detail where the model has one and the first otherwise. The extent
    // checked below is the bounding radius in units with a tenth added.
    shadow_RenderCasterImage(h, &world, k->level[k->lodCount > 1 ? 1 : 0], k);
    EXPECT_GT(silhouette(), 500);
    EXPECT_FLOAT_EQ(shadow_Get(h)->extent, static_cast<f32>(k->boundingRadius) / 65536.0f * 1.1f);
    // With no level and no model the image must still be wiped: a count of 0 shows that the craft
    // drawn just before is gone from the target.
    shadow_RenderCasterImage(h, &world, nullptr, nullptr);
    EXPECT_EQ(silhouette(), 0);
}

// --- the object passes ---

TEST_F(EffectsDraw, TheObjectPassesLightEachObjectOnlyByTheLightsInItsReach) {
    startMission(Profile::NoShaders, {});
    memset(&dlight, 0, sizeof dlight);
    const i32 flash[3] = {20 * U, 0, 2 * U};
    // The light reaches x from 17 to 23, y from -3 to 3 and z from -1 to 5. With a radius of one,
    // the near crate covers x from 20 to 22 and the near house 17 to 19, while the far crate
    // starts at y = 19 and the far house lies at x = -20.
    dlight_Add(flash, 3 * U, 0xFFA040, DLIGHT_STEADY, -1);
    dlight_SetupFrame();
    dlight_DisableAll();
    NotedModel m;
    ItemDef def{};
    def.kind = ITEM_OBJECT;
    dcb near{}, far{}, houseNear{}, houseFar{};
    for (dcb* o : {&near, &far, &houseNear, &houseFar}) {
        o->typeIndex = 1;
        o->def = &def;
        o->model = &m.h;
    }
    // The light's box reaches the near crate and the near house (both within a unit and a
    // radius), not the others 20 units away.
    near.place = {21 * U, 0, U, 0, 0, 0};
    far.place = {21 * U, 20 * U, U, 0, 0, 0};
    houseNear.place = {18 * U, 0, 0, 0, 0, 0};
    houseFar.place = {-20 * U, 0, 0, 0, 0, 0};
    scene_LodScale = 1.0f;
    scene_Reflection = 0;
    // With shadows on, a building may be drawn a second time, and the list of five expected draws
    // would no longer match.
    GameSettings.detail[DETAIL_SHADOW] = 0;
    // Lit objects first and last, so a light left on from the one before shows too.
    listObjects(scene_SmallList, {&near, &far, &near});
    listObjects(scene_BigList, {&houseNear, &houseFar});
    scene_DrawSmallObjects();
    scene_DrawBigObjects();
    const struct {
        const dcb* object;
        bool lit;
    } want[] = {{&near, true}, {&far, false}, {&near, true}, {&houseNear, true}, {&houseFar, false}};
    // The size is asserted first because the loop indexes both lists. The order matters too: the
    // small objects are drawn before the big ones, each pass in list order.
    ASSERT_EQ(g_passDraws.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(g_passDraws[i].object, want[i].object) << i;
        EXPECT_EQ(g_passDraws[i].light6, want[i].lit) << i;
    }
}

TEST_F(EffectsDraw, ABuildingInTheCraftsSunRayIsDrawnAgainWithTheShadow) {
    startMission(Profile::Full, {});
    shadow_Init();
    shadow_CreateTarget();
    shadow_CreateBuffers();
    shadow_CreateMaterials();
    dcb heli{};
    heli.typeIndex = 1;
    const u16 h = shadow_AddCaster(&heli, 1);
    shadow_SortByDistance();
    // The craft hangs 6 units above the origin. One building stands 8 units from it along x, the
    // other 200 units away along y, so only the first can lie in its shadow.
    shadow_SetCasterPosition(h, 0, 0, 6 * U);
    NotedModel m;
    ItemDef def{};
    def.kind = ITEM_BUILDING;
    dcb inReach{}, beyond{};
    for (dcb* o : {&inReach, &beyond}) {
        o->typeIndex = 1;
        o->def = &def;
        o->model = &m.h;
    }
    inReach.place = {8 * U, 0, 0, 0, 0, 0};
    beyond.place = {0, 200 * U, 0, 0, 0, 0};
    scene_LodScale = 1.0f;
    scene_Reflection = 0;
    listObjects(scene_BigList, {&inReach, &beyond});
    // The draws expected for each shadow setting: at 1 the near building is drawn twice and the
    // far one once, at 0 both once.
    const struct {
        i32 quality, inReach, beyond;
    } cases[] = {{1, 2, 1}, {0, 1, 1}};
    for (const auto& c : cases) {
        GameSettings.detail[DETAIL_SHADOW] = c.quality;
        // The notes pile up across calls, so the second case would otherwise count the draws of
        // the first as well.
        g_passDraws.clear();
        trace(true);
        scene_DrawBigObjects();
        trace(false);
        EXPECT_EQ(drawsOf(&inReach), c.inReach) << c.quality;
        EXPECT_EQ(drawsOf(&beyond), c.beyond) << c.quality;
        // The second draw is made with the receiver material's texture: the silhouette.
        EXPECT_EQ(traced("SetTexture", 0) > 0, c.quality > 0) << c.quality;
    }
}

TEST_F(EffectsDraw, AnObjectWithScarsDrawsThemAfterItsModel) {
    for (const char* t : {"bigscar", "brkglsa", "brkglsb", "brkglsc", "brkglsd"}) texture(t);
    startMission(Profile::Full, {{"eurhr2.3DI", content("models", "eurhr2")}});
    env_WaterLevel = -100 * U;
    scar_MissionStart();
    scar_LoadTextures();
    scar_CreateBuffers();
    ItemDef def{};
    def.kind = ITEM_BUILDING;
    dcb* scarred = &dcb_Decorations[0];
    dcb* clean = &dcb_Decorations[1];
    for (dcb* o : {scarred, clean}) {
        memset(o, 0, sizeof *o);
        o->typeIndex = 1;
        o->def = &def;
        o->model = model("eurhr2.3DI");
    }
    clean->place.y = 30 * U;
    // Binds the model's transform before the scar is added, as the other scar tests also do.
    effects_BindTransform(scarred->model);
    SegmentTest seg{};
    ASSERT_EQ(scar_AddToObject(scarred, &seg, fix(4.55), fix(1.0), fix(0.6), 2, 1), 1);
    ASSERT_NE(scar_InfoOf(scarred)->first, nullptr);
    scene_LodScale = 1.0f;
    scene_Reflection = 0;
    GameSettings.detail[DETAIL_SHADOW] = 0;
    look(12, -3, 3.5, 0, 0, 3);
    // One reason for decals to be drawn or left out in each case: an object with a scar, one
    // without, and the scarred one again at a radius of 0x8000, half a pixel on screen.
    const struct {
        dcb* object;
        i32 radius;
        bool drawn;
    } cases[] = {{scarred, 200 * U, true}, {clean, 200 * U, false}, {scarred, 0x8000, false}};
    for (const auto& c : cases) {
        begin();
        listObjects(scene_BigList, {c.object});
        // Replaces the 10-pixel radius from listObjects, so it must follow that call.
        scene_BigList.entries[0].radius = c.radius;
        trace(true);
        scene_DrawBigObjects();
        trace(false);
        end();
        // The attached decals' vertex format.
        EXPECT_EQ(traced("SetVertexShader", 0x252) > 0, c.drawn) << (c.object == scarred) << " " << c.radius;
    }
}

TEST_F(EffectsDraw, TheWorldTickAgesTheWakes) {
    memset(wake.wakes, 0, sizeof wake.wakes);
    wake.markerCount = 0;
    wake_Add(0, 0, 1.0f);
    const i32 at[3] = {0, 0, 0};
    wake_AddHitMarker(50, at, U);
    // Goes through the world's own tick, not wake_Tick, so it also proves that the tick passes the
    // call on. Six ticks bring the new wake to half strength and take 6 from the marker's life;
    // the second loop continues at 6, so the wake gets WAKE_LIFE ticks in all and is then free.
    for (i32 t = 0; t < 6; ++t) objbehav_WorldEffectsTick();
    EXPECT_FLOAT_EQ(wake.wakes[0].intensity, 0.5f);
    EXPECT_EQ(wake.markers[0].life, WAKE_MARKER_LIFE - 6);
    for (i32 t = 6; t < WAKE_LIFE; ++t) objbehav_WorldEffectsTick();
    EXPECT_EQ(wake.wakes[0].used, 0);
}

// --- the reset ---

TEST_F(EffectsDraw, AForcedResetGivesTheSameNextFrame) {
    startMission(Profile::Full, {{"wall.3DI", kWall}, {"eurhr2.3DI", content("models", "eurhr2")}});
    for (const char* t : {"scorch1", "scorch2", "scorch3", "scorch4", "wake5", "wakegrad", "brkglsa", "brkglsb",
                          "brkglsc", "brkglsd"})
        texture(t);
    env_WaterLevel = -100 * U;
    dlight_Init();
    scar_MissionStart();
    scar_LoadTextures();
    scar_CreateBuffers();
    wake_CreateBuffers();
    wake_RestoreDevice();
    ItemDef def{};
    def.kind = 5;
    dcb* o = &dcb_Decorations[0];
    memset(o, 0, sizeof *o);
    o->def = &def;
    o->model = model("eurhr2.3DI");
    effects_BindTransform(o->model);
    o->place.x = fix(10.0);
    const i32 blast[3] = {fix(16.0), 0, fix(3.0)};
    // The blast is at x = 16 and reaches 4 units. The front panes lie about 4.5 units from the
    // middle of a house at x = 10, so near x = 14.5 and well inside the blast.
    scar_BreakGlassInRadius(o, blast, 4 * U, "GLASS1");
    const i32 flash[3] = {fix(13.0), 0, fix(2.0)};
    dlight_Add(flash, 6 * U, 0xFFA040, DLIGHT_FADING, 62);
    for (i32 i = 0; i < 3; ++i) wake_Add(fix(2.0 + i * 4), fix(-6.0), 1.0f);
    for (i32 t = 0; t < 8; ++t) wake_Tick();
    look(-2, 0, 4, 10, 0, 3);
    // Draws one whole frame without ticking anything, so two calls must give the same pixels. The
    // lights are set up and chosen before the model is drawn, and the model's queued alpha parts
    // are flushed before the scars and wakes go on top.
    auto frame = [&]() {
        begin();
        dlight_SetupFrame();
        dlight_DisableAll();
        std::vector<FloatMatrix> n = at(10, 0, 0);
        const i32 mn[3] = {fix(5), fix(-5), 0}, mx[3] = {fix(15), fix(5), fix(10)};
        dlight_EnableForBox(mn, mx);
        draw(o->model, 0, n);
        r3d_FlushAlphaQueue();
        scar_DrawForObject(o, 0);
        wake_DrawAll();
        return end();
    };
    // This first picture is thrown away, so work that happens only on a first draw cannot make the
    // compared frames differ.
    frame();
    const std::vector<u32> before = frame();
    // The callbacks must be in place before the loss, since they release and remake the renderer's
    // resources around the reset. They are taken out again after the last frame.
    Ghw_SetResetCallbacks(r3d_DeviceLost, r3d_DeviceRestored);
    pl_D3D8SimulateLoss(Ghw_GetDevice(), false);
    // The reset is driven by polling: the loop's condition does the work, and it gives up after
    // four tries so that a device which never comes back fails the ASSERT instead of hanging.
    for (int i = 0; i < 4 && Ghw.TestCooperativeLevel() != GHW_OK; i++) {
    }
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_NE(dynbuf_VertexBuffer.m_buffer, nullptr);
    EXPECT_NE(wake.discVB, nullptr);
    const std::vector<u32> after = frame();
    Ghw_SetResetCallbacks(nullptr, nullptr);
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    // No tolerance is allowed; a single differing pixel fails the test.
    for (size_t i = 0; i < after.size(); i++) differ += after[i] != before[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(EffectsDraw, MissingTexturesLeaveTheMaterialsEmptyAndDrawNothing) {
    startMission(Profile::Full, {});
    wake_LoadTextures();
    scar_MissionStart();
    scar_LoadTextures();
    EXPECT_EQ(wake.material, nullptr);
    for (const ScarTexture& t : scar_Textures) EXPECT_EQ(t.material, nullptr) << t.name;
    // Makes the shared buffers, so the missing material is what has to stop the drawing, not a
    // missing buffer. A live wake is added next so that there is something to draw.
    wake_RestoreDevice();
    memset(wake.wakes, 0, sizeof wake.wakes);
    wake_Add(0, 0, 1.0f);
    wake_Tick();
    begin();
    trace(true);
    wake_DrawAll();
    trace(false);
    end();
    EXPECT_EQ(traced("DrawIndexedPrimitive"), 0);
}

// --- the debugging aids ---

TEST_F(EffectsDraw, TheMapIconsBecomeWhiteWithThePicturesLowByteAsAlpha) {
    startMission(Profile::Full, {});
    shadow_LoadMapIcons();
    // No picture has been made yet, so the load must leave the pointer null. The second load,
    // after texture(), shows that the first failure is not remembered.
    EXPECT_EQ(shadow.mapIcons, nullptr) << "no picture, no image";
    texture("kxmapicn", "pcx");
    shadow_LoadMapIcons();
    ASSERT_NE(shadow.mapIcons, nullptr);
    // A separate copy of the picture to compare with; it has its own pixels and is freed at the
    // end of the test.
    Image32 pic{};
    ASSERT_EQ(img_LoadPcx32Ex(&pic, "kxmapicn.pcx"), IMG_OK);
    EXPECT_EQ(shadow.mapIcons->width, static_cast<u32>(pic.width));
    EXPECT_EQ(shadow.mapIcons->height, static_cast<u32>(pic.height));
    const GImageTile& t = shadow.mapIcons->tiles[0];
    ASSERT_NE(t.texture, nullptr);
    IDirect3DSurface8* surf = nullptr;
    ASSERT_EQ(t.texture->m_pTexture->GetSurfaceLevel(0, &surf), D3D_OK);
    std::vector<u32> px;
    pl_D3D8ReadPixels(surf, &px);
    surf->Release();
    ASSERT_EQ(px.size(), static_cast<size_t>(t.tileWidth * t.tileHeight));
    i32 opaque = 0, clear = 0;
    // Only the used part of the tile holds the picture. The tile's rows are tileWidth apart and
    // the picture's are pic.width apart, so each side needs its own stride.
    for (u32 y = 0; y < t.usedHeight; ++y)
        for (u32 x = 0; x < t.usedWidth; ++x) {
            const u32 got = px[y * t.tileWidth + x], src = pic.pixels[y * pic.width + x];
            // A source pixel of 0x00204080 must become 0x80FFFFFF: its low byte moves up to alpha
            // and the colour is white.
            ASSERT_EQ(got, (src << 24) | 0xFFFFFFu) << x << " " << y;
            opaque += (got >> 24) == 0xFF;
            clear += (got >> 24) == 0;
        }
    // Checks that the picture has both fully opaque and fully clear pixels; a picture of one value
    // could pass the comparison without showing much.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    img_FreeImage32(&pic);
    shadow_FreeMapIcons();
    EXPECT_EQ(shadow.mapIcons, nullptr);
}

TEST_F(EffectsDraw, HitValuesShowInsideTheScreenUntilAMarkerAtTheCamera) {
    startMission(Profile::Full, {});
    GFont* font = GFont_New();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->Create("Arial", 16, 0), 0);
    look(-20, 0, 2, 0, 0, 2);
    // Yellow text pixels of the frame.
    auto yellow = [&](const std::vector<std::array<f64, 3>>& at) {
        wake.markerCount = 0;
        for (const auto& a : at) {
            // The height is lowered by the same 2 units that are passed as the last argument, so
            // the value appears at the point listed in the case.
            const i32 p[3] = {fix(a[0]), fix(a[1]), fix(a[2]) - 2 * U};
            wake_AddHitMarker(500, p, 2 * U);
        }
        begin(0xFF000000);
        wake_DrawHitValues(font);
        i32 n = 0;
        for (u32 c : end()) n += ch(c, 16) > 0x30 && ch(c, 8) > 0x30 && ch(c, 0) < ch(c, 16) / 2;
        return n;
    };
    // At 20 units the half screen is about 15 units wide: 8 units aside is well inside,
    // 13 units within 40 pixels of the edge, 40 units out of the view.
    const std::array<f64, 3> ahead = {0, 0, 2}, aside = {0, 8, 2}, nearEdge = {0, 13, 2}, outside = {0, 40, 2},
                             atCamera = {-20, 0, 2};
    const struct {
        std::vector<std::array<f64, 3>> markers;
        bool shown;
    } cases[] = {{{ahead}, true},  {{aside}, true},           {{nearEdge}, false},
                 {{outside}, false}, {{atCamera, ahead}, false}, {{ahead, atCamera}, true}};
    // The last two cases hold the same markers in a different order. A marker at the camera ends
    // the drawing, so the one listed after it is lost and the one listed before it still shows.
    // More than 20 yellow pixels count as text.
    for (const auto& c : cases) EXPECT_EQ(yellow(c.markers) > 20, c.shown) << c.markers.size();
    // A marker in its last ticks fades.
    wake.markerCount = 0;
    const i32 p[3] = {0, 0, 0};
    wake_AddHitMarker(500, p, 2 * U);
    // Set by hand in place of ticking the marker down; at 3 ticks left even the brightest red must
    // be under 0x20.
    wake.markers[0].life = 3;
    begin(0xFF000000);
    wake_DrawHitValues(font);
    i32 brightest = 0;
    for (u32 c : end()) brightest = std::max(brightest, ch(c, 16));
    EXPECT_LT(brightest, 0x20);
    // The font's pages are released before the font itself is deleted.
    font->ReleasePages();
    GFont_Delete(font);
}

// --- pictures ---

class EffectsGolden : public EffectsDraw {
protected:
    // Compares the frame with the stored picture of that name, at the fixture's frame size.
    void check(const std::string& name, const std::vector<u32>& px) { golden_Check(name, px, kW, kH); }
};

TEST_F(EffectsGolden, AnImpactFlashLightsTheWallAndFades) {
    startMission(Profile::NoShaders, {{"wall.3DI", kWall}});
    // A dim evening over a wall lit by its materials, not by its vertex colours.
    LightSet l = r3d_Lights.set;
    l.noVertexEmission = 1;
    for (f32& c : l.sun) c = 0.15f;
    r3d_SetLights(&l);
    memset(&dlight, 0, sizeof dlight);
    // The flash two units out from the wall (the wall is lit at its corners).
    const i32 flash[3] = {fix(1.0), fix(-1.0), fix(1.5)};
    const u16 h = dlight_Add(flash, 8 * U, 0xFF9030, DLIGHT_FADING, 62);
    look(-3, 0, 2, 3, 0, 2);
    auto frame = [&]() {
        begin();
        // The terrain pass is what refreshes a fading light's brightness.
        dlight_ApplyTerrainPass(h, 1);
        r3d_RestoreDefaultState();
        dlight_SetupFrame();
        dlight_DisableAll();
        // Exactly the wall's extent: 0.2 thick about x = 3, 8 wide about y = 0 and 4 high from the
        // ground. The flash at x = 1 with a reach of 8 touches it easily.
        const i32 mn[3] = {fix(2.9), fix(-4), 0}, mx[3] = {fix(3.1), fix(4), fix(4)};
        dlight_EnableForBox(mn, mx);
        std::vector<FloatMatrix> n = at(0, 0, 0);
        draw(model("wall.3DI"), 0, n);
        return end();
    };
    check("effects_flash_0", frame());
    // Only the light is ticked between the pictures, so its fading is the sole difference between
    // them.
    for (i32 t = 0; t < 40; ++t) dlight_Tick();
    check("effects_flash_40", frame());
}

TEST_F(EffectsGolden, ScorchesAndCrackedGlassOnTheRowHouse) {
    for (const char* t : {"scorch1", "scorch2", "scorch3", "scorch4", "bigscar", "brkglsa", "brkglsb", "brkglsc",
                          "brkglsd", "eurhr2"})
        texture(t);
    startMission(Profile::Full, {{"eurhr2.3DI", content("models", "eurhr2")}});
    env_WaterLevel = -100 * U;
    // A fixed seed before any scar is made, so random choices come out the same on each run and
    // the picture can be compared.
    util_SRand(7);
    scar_MissionStart();
    scar_LoadTextures();
    scar_CreateBuffers();
    ItemDef def{};
    def.kind = 5;
    dcb* o = &dcb_Decorations[0];
    memset(o, 0, sizeof *o);
    o->def = &def;
    o->model = model("eurhr2.3DI");
    effects_BindTransform(o->model);
    // Two panes cracked by rounds, one big scar on the plinth, bullet scorches along the
    // front wall (the wall's triangle of the collision model).
    SegmentTest seg{};
    seg.hitSubowner = 0;
    seg.hitSsubowner = 0;
    scar_HitGlass("GLASS1", o, &seg, fix(4.52), fix(-2.0), fix(1.9), 1);
    scar_HitGlass("GLASS1", o, &seg, fix(4.52), fix(0.2), fix(4.3), 1);
    scar_AddToObject(o, &seg, fix(4.55), fix(1.0), fix(0.6), 2, 1);
    // A burst of rounds along the front wall: quads on the plane of the wall's face.
    const CModelPart& walls = o->model->cmodel->parts[0];
    // Looks for the first triangle whose normal points well along +x and stops there, so just nine
    // scars are added. Its index goes into the hit record, which tells scar_AddSurface which face
    // was struck. The nine run from y = -3.4 to 3.0 in steps of 0.8, at heights of 2.9, 3.4 and
    // 3.9 in turn.
    for (i32 t = 0; t < walls.triCount; ++t) {
        const CModelNormal& nm = walls.normals[walls.tris[t].normal];
        if (nm.x < 0x3000) continue;  // facing +x
        seg.hitSsubowner = t;
        for (i32 i = 0; i < 9; ++i) scar_AddSurface(o, &seg, fix(4.51), fix(-3.4 + i * 0.8), fix(2.9 + (i % 3) * 0.5), 1, 1);
        break;
    }
    look(12, -3, 3.5, 0, 0, 3);
    begin();
    std::vector<FloatMatrix> n = at(0, 0, 0);
    draw(o->model, 0, n);
    r3d_FlushAlphaQueue();
    scar_DrawForObject(o, 0);
    // Gathers the surface scars that scar_DrawAll then draws. The count is 9 and not 12: the two
    // cracked panes and the big scar are attached to the house and were drawn by
    // scar_DrawForObject.
    scar_GatherVisible();
    EXPECT_EQ(scar.visibleCount, 9);
    scar_DrawAll();
    check("effects_scars", end());
}

TEST_F(EffectsGolden, TheKestrinsShadowOnTheGroundAndOnAHouse) {
    for (const char* t : {"kestrin", "rotorblr", "eurhr2"}) texture(t);
    startMission(Profile::Full, {{"kestrin.3DI", content("models", "kestrin")},
                                 {"eurhr2.3DI", content("models", "eurhr2")},
                                 {"ground.3DI", kGround}});
    shadow_Init();
    shadow_CreateTarget();
    shadow_CreateBuffers();
    shadow_CreateMaterials();
    dcb heli{};
    heli.typeIndex = 1;
    const u16 h = shadow_AddCaster(&heli, 1);
    shadow_SortByDistance();
    const i32 pos[3] = {0, 0, 6 * U};
    FloatMatrix world;
    fmat_Translation(&world, 0, 6, 0);
    ModelHeader* k = model("kestrin.3DI");
    // The lights are saved before the silhouette is rendered and set again after it, so whatever
    // that step does to them does not reach the picture. It draws into its own target and is done
    // before begin().
    const LightSet lights = r3d_Lights.set;
    shadow_RenderCasterImage(h, &world, k->level[k->lodCount > 1 ? 1 : 0], k);
    r3d_SetLights(&lights);
    look(-14, -10, 14, 6, 0, 0);
    shadow_SetCasterPosition(h, pos[0], pos[1], pos[2]);
    begin();
    std::vector<FloatMatrix> g = at(0, 0, 0), heliNodes = at(0, 0, 6), house = at(8, 0, 0);
    draw(model("ground.3DI"), 0, g);
    r3d_FlushAlphaQueue();
    // The ground shadow is laid down after the ground but before the craft and the house, so they
    // are drawn over it. The default state is restored in between for the models that follow.
    shadow_DrawAll();
    r3d_RestoreDefaultState();
    draw(k, 0, heliNodes);
    draw(model("eurhr2.3DI"), 0, house);
    r3d_FlushAlphaQueue();
    const i32 centre[3] = {8 * U, 0, 4 * U};
    // The house is drawn again with the silhouette only if the craft's shadow can reach a sphere
    // of 6 units about (8, 0, 4). The pushes and begins are undone in reverse order, so the state
    // is as before when the frame ends.
    if (shadow_TestReceiver(centre, 6 * U)) {
        shadow_BeginReceiverPass();
        r3d_PushFixedFunction();
        draw(model("eurhr2.3DI"), 0, house);
        r3d_PopFixedFunction();
        shadow_EndReceiverPass();
    }
    check("effects_shadow", end());
}

TEST_F(EffectsGolden, WakesFadeInAndOutOnFlatWater) {
    startMission(Profile::Full, {{"water.3DI", kWater}});
    texture("wake5");
    texture("wakegrad");
    env_WaterLevel = 0;
    wake_CreateBuffers();
    // The two textures are made before this call, and the material must exist after it; without
    // one the picture would show bare water.
    wake_RestoreDevice();
    ASSERT_NE(wake.material, nullptr);
    memset(wake.wakes, 0, sizeof wake.wakes);
    // Four wakes of different ages: rising, full, fading, nearly gone.
    const i32 ages[4] = {28, 20, 12, 4};
    for (i32 i = 0; i < 4; ++i) {
        // The wakes lie on a slanting line, at x = -18, -6, 6 and 18 and y = 0, 4, 8 and 12, so
        // that they stay apart in the picture.
        wake_Add(fix(i * 12.0 - 18.0), fix(i * 4.0), 1.0f);
        for (i32 t = 0; t < 4 + (i ? ages[i - 1] - ages[i] : 0) && i; ++t) {
        }
    }
    for (i32 t = 0; t < 4; ++t) wake_Tick();
    look(-24, -30, 26, 0, 0, 0);
    begin();
    std::vector<FloatMatrix> n = at(0, 0, 0);
    draw(model("water.3DI"), 0, n);
    r3d_FlushAlphaQueue();
    wake_DrawAll();
    check("effects_wakes", end());
}
