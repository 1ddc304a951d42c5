// The renderer's module state and its arithmetic without a device: the draw-state stack,
// waveforms, value sources, texture animation matrices, material light records, node
// matrices, material flag words and the batching of model buffers.
#include <cmath>

#include "render/render_hooks.h"
#include "render/scene.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "tests/render/draw_fixture.h"
#include "world/hookrec.h"

namespace {

class R3dTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        memset(&Ghw, 0, sizeof Ghw);
        util_SRand(1);
        r3d_Init(1000, 0);
    }
};

TEST_F(R3dTest, InitClampsTheFarClipAndBuildsTheWaveforms) {
    for (i32 v : {0, -5}) {
        r3d_Init(v, 0);
        EXPECT_EQ(r3d.farClip, 1.0f);
    }
    const struct {
        i32 kind, index, value;
    } cases[] = {{2, 0, 127}, {2, 64, 255}, {3, 127, 254}, {3, 128, 254}, {8, 0, 0},   {9, 64, 0},
                 {1, 127, 255}, {1, 128, 0}, {4, 200, 200}, {5, 200, 55}, {15, 48, 255}, {15, 255, 22}};
    for (const auto& c : cases) EXPECT_EQ(r3d_WaveValue(c.kind, c.index), c.value) << c.kind << " " << c.index;
    // Kind 6 draws from the game's generator; the noise table is smooth.
    const u32 state = util_RandState();
    const i32 r = r3d_WaveValue(6, 0);
    util_SRand(state);
    EXPECT_EQ(r, (util_Rand() >> 4) & 255);
    for (i32 i = 0; i < 256; ++i) EXPECT_LE(std::abs(r3d.wave[7][i] - r3d.wave[7][(i + 1) & 255]), 96) << i;
}

TEST_F(R3dTest, DrawStateStackModesAndRefusedPush) {
    EXPECT_EQ(r3d_Current()->exclude, R3D_MASK_PROJECTED_ONLY);
    r3d_PushPlainDraw();
    EXPECT_EQ(r3d.top, 1);
    EXPECT_EQ(r3d_Current()->exclude, R3D_MASK_PROJECTED_ONLY | R3D_MASK_AFTER_LIGHTS);
    EXPECT_EQ(r3d_Current()->ownMaterial, 0);
    EXPECT_EQ(r3d_Current()->materialLight, 0);
    r3d_PushTransform();
    r3d_ResetTransform(3);
    EXPECT_EQ(r3d_Current()->altMaterial, 1);
    EXPECT_EQ(r3d_Current()->exclude, R3D_MASK_PROJECTED_ONLY | R3D_MASK_AFTER_LIGHTS);
    r3d_PopTransform();
    r3d_PopTransform();
    r3d_PopTransform();  // stays at entry 0
    EXPECT_EQ(r3d.top, 0);
    EXPECT_EQ(r3d_Current()->ownMaterial, 1);
    for (i32 i = 0; i < R3D_STACK_SIZE - 1; ++i) r3d_PushTransform();
    EXPECT_EQ(r3d.top, R3D_STACK_SIZE - 1);
    EXPECT_DEBUG_DEATH(r3d_PushTransform(), "draw state stack full");
    EXPECT_EQ(r3d.top, R3D_STACK_SIZE - 1);
    r3d_Init(1000, 0);
}

ValueSource vs(u8 kind, u8 index, u16 speed, i16 mn, i16 mx) { return ValueSource{kind, index, speed, mn, mx, index}; }

TEST_F(R3dTest, ValueSourcesAtPinnedTimes) {
    animchan_Values[5] = 0x8000;
    const struct {
        ValueSource s;
        u32 ms;
        f64 value;
    } cases[] = {
        {vs(24, 0, 0, 4096, 0), 0, 4096.0 * 256},             // constant quarter turn
        {vs(113, 5, 0, 0, 256), 0, (0x8000 * 256 >> 8)},      // half a channel
        {vs(0x14, 0, 256, 0, 256), 500, 128 * 256},           // ramp up, half way after half a second
        {vs(0x14, 0, 256, 0, 256), 1000, 0},                  // a cycle a second
        {vs(0x14, 0, 1, 0, 256), 1000, 1 * 256},              // one step a second at speed 1
        {vs(0x12, 64, 0, 0, 1), 0, 255},                      // the index offsets the phase
        {vs(10, 0, 256, 0, 256), 0, 0},                       // kinds below 16 give nothing
        {vs(0x1B, 0, 256, 0, 256), 0, 0},                     // nor unused kinds
    };
    for (const auto& c : cases) {
        r3d_DrawTime = c.ms;
        EXPECT_EQ(r3d_EvalValueSource(&c.s), c.value) << int(c.s.kind) << " at " << c.ms;
    }
    animchan_Values[5] = 0;
}

TEST_F(R3dTest, TextureMatricesScrollSpinAndScale) {
    f32 m[16];
    const ValueSource none = vs(0, 0, 0, 0, 0);
    const struct {
        ValueSource u, v;
        u32 ms;
        i32 element;
        f32 value;
    } cases[] = {
        {vs(16, 0, 256, 0, 0), none, 500, 8, 0.5f},     // speed 256 scrolls once a second
        {vs(16, 0, 256, 0, 0), none, 1000, 8, 0.0f},
        {vs(17, 0, 256, 0, 0), none, 250, 8, -0.25f},
        {vs(16, 0, 1, 0, 0), none, 128000, 8, 0.5f},    // speed 1: 256 seconds a scroll
        {vs(32, 0, 128, 0, 0), none, 1000, 0, -1.0f},  // half a turn: cos = -1
        {vs(32, 0, 128, 0, 0), none, 1000, 8, 1.0f},   // about the centre
        {none, vs(0x64, 0, 0, 512, 512), 0, 5, 2.0f},  // scale by a constant 2
        {none, vs(0x54, 0, 0, 128, 128), 0, 1, 0.5f},  // shear
        {none, none, 0, 5, 1.0f},
    };
    for (const auto& c : cases) {
        r3d_DrawTime = c.ms;
        r3d_TexAnimMatrix(&c.u, &c.v, m);
        EXPECT_NEAR(m[c.element], c.value, 1e-3) << int(c.u.kind) << "/" << int(c.v.kind) << " at " << c.ms;
        EXPECT_EQ(m[10], 1.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

TEST_F(R3dTest, MaterialLightAlphaAndColourSources) {
    ModelMaterial m{};
    m.stage0 = 1;
    m.stage1 = 1;
    m.alpha = 200;
    m.colour = 0x804020;
    LightSet l{};
    l.upper[0] = l.upper[1] = l.upper[2] = 0.4f;
    l.lower[0] = l.lower[1] = l.lower[2] = 0.2f;
    l.noVertexEmission = 1;
    r3d_Lights.set = l;
    for (i32 c = 0; c < 3; ++c) r3d_Lights.set.ambient[c] = 0.3f;
    const MaterialLight* r = r3d_MaterialLight(&m);
    EXPECT_NEAR(r->material.Diffuse.a, 200 / 255.0f, 1e-6);
    EXPECT_NEAR(r->material.Diffuse.r, 0x80 / 255.0f, 1e-6);
    EXPECT_NEAR(r->material.Ambient.g, 0.3f * 0x40 / 255.0f, 1e-6);
    EXPECT_EQ(r->emissiveSource, u32(D3DMCS_MATERIAL));
    // Kind 24 with minimum 128 halves the alpha.
    m.alpha = 255;
    m.alphaSrc = vs(24, 0, 0, 128, 0);
    EXPECT_NEAR(r3d_MaterialLight(&m)->material.Diffuse.a, 128 / 255.0f, 1e-6);
    // Vertex colour as emission unless the light set says no.
    m.alphaSrc = vs(0, 0, 0, 0, 0);
    r3d_Lights.set.noVertexEmission = 0;
    EXPECT_EQ(r3d_MaterialLight(&m)->emissiveSource, u32(D3DMCS_COLOR1));
    // A constant colour source is the emission.
    m.colourSrc = ColourSource{24, 0, 0, 0xFF0000, 0, 0};
    r = r3d_MaterialLight(&m);
    EXPECT_EQ(r->material.Emissive.r, 1.0f);
    EXPECT_EQ(r->emissiveSource, u32(D3DMCS_MATERIAL));
}

TEST_F(R3dTest, FrameSelectionStaysWithinTheLevel) {
    ModelMaterial mats[3]{};
    mats[0].flags = MAT_FRAME_ANIM;
    mats[0].frameCount = 4;  // more frames than the level holds
    mats[0].frameVar = 2;
    r3d_SetMaterialRange(mats, 3);
    const struct {
        i32 var;
        i32 chosen;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {6, 2}, {-1, 0}};
    for (const auto& c : cases) {
        r3d.modelVar[2] = c.var;
        EXPECT_EQ(r3d_SelectFrame(&mats[0]) - mats, c.chosen) << c.var;
    }
    r3d_Current()->frameSelect = 0;
    r3d.modelVar[2] = 1;
    EXPECT_EQ(r3d_SelectFrame(&mats[0]), &mats[0]);
    r3d_SetMaterialRange(nullptr, 0);
    r3d_ClearModelVariables();
}

TEST_F(R3dTest, MaterialFlagWords) {
    ModelRecord rec{};
    rec.andMask = 0xFFFFFFFF;
    const struct {
        u8 stage0, stage1, blend;
        u32 flags;
        u32 word;
    } cases[] = {
        {1, 1, 0, 0, 0x220 | 0x20000},
        {2, 2, 2, 0, 0x650 | 0x1 | 0x100000 | 0x20000},
        {2, 1, 3, MAT_ALPHA_TEST_GT, 0x620 | 0xB | 0x100000 | 0x40000},
        {0, 0, 4, MAT_NO_CULL | MAT_CLAMP0, 0x20 | 0x2 | 0x100000 | 0x400000 | 0x1000000},
        {1, 0, 5, MAT_ALPHA_TEST_LE, 0x220 | 0x8 | 0x100000 | 0x40000},
    };
    for (const auto& c : cases) {
        ModelMaterial m[2]{};
        m[0].stage0 = c.stage0;
        m[0].stage1 = c.stage1;
        m[0].blend = c.blend;
        m[0].flags = c.flags;
        EXPECT_EQ(model_MaterialFlags(&rec, m), c.word) << int(c.stage0) << int(c.stage1) << int(c.blend);
    }
    ModelMaterial m[2]{};
    m[0].layer = 1;
    m[1].flags = MAT_CLAMP0;
    rec.andMask = ~0x20000u;
    rec.orMask = 0x1;
    EXPECT_EQ(model_MaterialFlags(&rec, m), 0x20u | 0x2000000 | 0x1);
}

TEST_F(R3dTest, NodesSpinAboutTheirPivotAndHiddenNodesStayHidden) {
    RModel level{};
    MeshGroup groups[2]{};
    NodeAnimRecord anims[2]{};
    level.partCount = 2;
    level.groups = groups;
    level.nodeAnims = anims;
    level.flags = RMODEL_NODE_ANIM;
    groups[1].pivot[0] = 1;
    anims[0].parent = anims[0].source = 0;
    anims[1].parent = 0;
    anims[1].source = 1;
    anims[1].flags = NODE_ANIMATED | NODE_SPIN;
    anims[1].spin[2] = 0.5f;  // half a turn a second about z
    FloatMatrix in[2];
    fmat_Identity(&in[0]);
    fmat_Identity(&in[1]);
    r3d_DrawTime = 1000;
    FloatMatrix* out = r3d_DrawObjectNodes(&level, in, nullptr);
    // A point beside the pivot turns half way round it.
    const f32 p[3] = {2, 0, 0};
    f32 q[3];
    fmat_TransformPoint(&out[1], p, q);
    EXPECT_NEAR(q[0], 0, 1e-4);
    EXPECT_NEAR(q[1], 0, 1e-4);
    fmat_TransformPoint(&out[0], p, q);
    EXPECT_NEAR(q[0], 2, 1e-6);
    // A hidden input stays hidden through an extra matrix; without records and without an
    // extra matrix the caller's array comes back.
    in[1].m[3][3] = 0;
    FloatMatrix extra;
    fmat_Translation(&extra, 0, 5, 0);
    out = r3d_DrawObjectNodes(&level, in, &extra);
    EXPECT_EQ(out[1].m[3][3], 0.0f);
    EXPECT_NE(out[0].m[3][3], 0.0f);
    EXPECT_NEAR(out[0].m[3][1], 5, 1e-6);
    level.flags = 0;
    level.nodeAnims = nullptr;
    EXPECT_EQ(r3d_DrawObjectNodes(&level, in, nullptr), in);
}

}  // namespace

// Buffers on the device: batches below 32767 vertices, a model too large refused.
TEST_F(DrawTest, BuffersBatchBelow32767Vertices) {
    std::vector<std::vector<RVert>> verts;
    auto make = [&](const char* name, i32 n) {
        ModelHeader* h = model_BuildBox(name, 0x10000, 0x10000, 0x10000);
        ModelRecord* r = model_RecordOf(h);
        verts.emplace_back(static_cast<size_t>(n));
        r->header.vertexCount = n;
        r->header.vertices = verts.back().data();
        return r;
    };
    const struct {
        std::vector<i32> sizes;
        i32 buffers;
    } cases[] = {{{20000, 20000}, 2}, {{10000, 10000, 10000}, 1}, {{32767, 100}, 1}, {{32766}, 1}};
    for (const auto& c : cases) {
        r3d_Init(1000, 0);
        model_MissionStart();
        std::vector<std::pair<ModelRecord*, void*>> made;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "m" + std::to_string(i) + ".3DI";
            ModelRecord* r = model_RecordOf(model_BuildBox(name.c_str(), 0x10000, 0x10000, 0x10000));
            made.push_back({r, r->header.vertices});
            verts.emplace_back(static_cast<size_t>(c.sizes[i]));
            r->header.vertexCount = c.sizes[i];
            r->header.vertices = verts.back().data();
        }
        model_CreateVertexBuffers();
        EXPECT_EQ(model_Buffers.vertexCount, c.buffers) << c.sizes.size();
        for (auto& m : made) {
            EXPECT_EQ(m.first->placed, 1u);
            const bool tooBig = m.first->header.vertexCount >= MODEL_BATCH_VERTICES;
            EXPECT_EQ(m.first->binding.fixed.vertexBuffer == nullptr, tooBig);
        }
        if (c.sizes[0] >= MODEL_BATCH_VERTICES) EXPECT_NE(log().find("more than a vertex buffer holds"), std::string::npos);
        model_ReleaseBuffers();
        for (auto& m : made) {
            m.first->header.vertices = m.second;
            m.first->header.vertexCount = 8;
        }
        model_FreeAll();
    }
    (void)make;
}

// Past the 64 entries of the buffer tables the build stops with a log line: the models
// left over get no binding and stay unplaced.
TEST_F(DrawTest, BufferTablesStopTheBuildWhenFull) {
    r3d_Init(1000, 0);
    model_MissionStart();
    // Each model too large to share a buffer with another.
    const i32 n = MODEL_BATCH_VERTICES / 2 + 1, count = MODEL_BUFFER_TABLE + 2;
    std::vector<RVert> verts(static_cast<size_t>(n));
    std::vector<std::pair<ModelRecord*, void*>> made;
    for (i32 i = 0; i < count; ++i) {
        const std::string name = "t" + std::to_string(i) + ".3DI";
        ModelRecord* r = model_RecordOf(model_BuildBox(name.c_str(), 0x10000, 0x10000, 0x10000));
        made.push_back({r, r->header.vertices});
        r->header.vertexCount = n;
        r->header.vertices = verts.data();
    }
    model_CreateVertexBuffers();
    EXPECT_EQ(model_Buffers.vertexCount, MODEL_BUFFER_TABLE);
    EXPECT_NE(log().find("buffer tables are full"), std::string::npos) << log();
    i32 bound = 0, unplaced = 0;
    for (auto& m : made) {
        bound += m.first->binding.fixed.vertexBuffer != nullptr;
        unplaced += m.first->placed == 0;
    }
    EXPECT_EQ(bound, MODEL_BUFFER_TABLE);
    EXPECT_EQ(unplaced, count - MODEL_BUFFER_TABLE);
    model_ReleaseBuffers();
    EXPECT_EQ(model_Buffers.vertexCount, 0);
    for (auto& m : made) {
        m.first->header.vertices = m.second;
        m.first->header.vertexCount = 8;
    }
    model_FreeAll();
}

// The game shell starts the renderer through r3d_Init with its far clip in whole units:
// the renderer's own state runs, so the draw state applies each material (the model
// manager's start is the shell's next call; see the game loop's tests).
TEST_F(DrawTest, TheShellsRendererStartSetsUpTheDrawState) {
    memset(&r3d.stack[0], 0, sizeof r3d.stack[0]);
    const size_t noted = hookrec_Count("r3d_Init");
    r3d_Init(0x800u);
    EXPECT_EQ(hookrec_Count("r3d_Init"), noted + 1);
    EXPECT_FLOAT_EQ(r3d.farClip, 2048.0f);
    const DrawState* d = r3d_Current();
    EXPECT_EQ(d->frameSelect, 1);
    EXPECT_EQ(d->ownMaterial, 1);
    EXPECT_EQ(d->materialLight, 1);
    EXPECT_EQ(d->exclude, 0x10000u);
}

// The scene lights follow the environment's working colours, so a lightning flash lights
// the objects: with isky 255 255 255 a full flash turns a sun of 100 100 64 white and an
// ambient of 32 32 32 into 95 95 95; the sky colour stays.
TEST_F(DrawTest, AFlashBrightensTheSceneLights) {
    const EnvSettings saved = env_Settings;
    env_Settings.sunRgb = 0x646440;
    env_Settings.ambientRgb = 0x202020;
    env_Settings.skyRgb = 0x404064;
    env_Settings.iskyRgb = 0xFFFFFF;
    env_ResetLighting();
    const struct {
        i32 flash;  // -1: none
        f32 sun[3], upper[3], lower[3];
    } cases[] = {
        {-1, {100, 100, 64}, {64, 64, 100}, {32, 32, 32}},
        {0, {255, 255, 255}, {64, 64, 100}, {95, 95, 95}},
        {8, {100, 100, 64}, {64, 64, 100}, {32, 32, 32}},
    };
    for (const auto& c : cases) {
        if (c.flash >= 0) env_Flash(c.flash);
        scene_ApplyEnvLights();
        const LightSet& s = r3d_Lights.set;
        for (i32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(s.sun[i] * 255.0f, c.sun[i], 0.01f) << c.flash << " " << i;
            EXPECT_NEAR(s.upper[i] * 255.0f, c.upper[i], 0.01f) << c.flash << " " << i;
            EXPECT_NEAR(s.lower[i] * 255.0f, c.lower[i], 0.01f) << c.flash << " " << i;
        }
    }
    env_Settings = saved;
    env_ResetLighting();
}
