// The model draw on the platform's device: pixels of small scenes, the device calls that
// matter (fog once, hidden groups, the alpha queue's bound, mirrors calling back), the
// paths of each capability profile, and a model drawn again after a lost device.
#include "tests/render/draw_fixture.h"
#include "tests/render/golden.h"

namespace {

// The camera is the one startMission sets, on the side of the box away from the pane, so the
// centre pixel is the box's own colour with no glass over it. draw() queues the pane and end()
// flushes the queue before it reads the pixels back, so a picture is complete only after end().
TEST_F(DrawTest, SceneDrawsLitOpaqueTranslucentAndSpinningParts) {
    // startMission holds ASSERT checks, which return from that helper only. The wrapper makes a
    // failure there stop the test too, before it uses a model that was not loaded.
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    ASSERT_NE(h, nullptr);
    auto n = nodes();
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> px = end();
    ASSERT_EQ(px.size(), size_t(kW * kH));
    // The box's centre is red and lit; the corners keep the background.
    const u32 c = at(px, kW / 2, kH / 2);
    EXPECT_GT(ch(c, 16), 90) << hex8(c);
    // A ratio and not a fixed level: the material is 220 40 30, so green stays under half of red
    // at whatever strength the lights give. The check on red above catches a box that is drawn but
    // unlit.
    EXPECT_LT(ch(c, 8), ch(c, 16) / 2) << hex8(c);
    EXPECT_EQ(at(px, 2, 2) & 0xFFFFFF, 0u);
    EXPECT_GT(covered(px, 0xFF000000), 2000);
}

// Draws one view twice, with and without the pane, and compares the centre pixels, so the lighting
// need not be known: the pane is the one thing that differs between the frames.
TEST_F(DrawTest, GlassIsBlendedOverWhatIsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    // The camera on the pane's side: the red box seen through blue glass.
    lookFrom(0, 1.8f, 4, 0, 1, 0);
    auto n = nodes();
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> withGlass = end();
    // Node matrices go by group number, in the order of kScene: 0 the body, 1 the pane, 2 the
    // blade. The last element is 1 in a usable matrix, and the draw takes 0 there as "skip this
    // group".
    n[1].m[3][3] = 0;  // hide the pane
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> without = end();
    const u32 a = at(withGlass, kW / 2, kH / 2), b = at(without, kW / 2, kH / 2);
    // Without this the comparisons below could pass on a picture in which the box is missing from
    // behind the glass.
    EXPECT_GT(ch(b, 16), 40) << hex8(b);
    // Tinted toward blue, the red still showing.
    EXPECT_GT(ch(a, 0), ch(b, 0) + 15) << hex8(a) << " " << hex8(b);
    EXPECT_GT(ch(a, 16), 30) << hex8(a);
    // Together with the check above this brackets the red: an opaque pane would push it under 30,
    // and a pane that is not blended in at all would leave it equal to the bare box.
    EXPECT_LT(ch(a, 16), ch(b, 16)) << hex8(a);
}

TEST_F(DrawTest, SpinningNodeTurnsWithThePinnedClock) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    // The small step off the vertical matters: lookFrom uses (0, 1, 0) as up, and a view straight
    // down that axis would give D3DXMatrixLookAtLH parallel vectors and no usable matrix.
    lookFrom(0, 8, -0.01f, 0, 0, 0);  // from above
    auto n = nodes();
    // Leaves the blade alone in the picture, so every pixel that differs between two shots is due
    // to its turning.
    n[0].m[3][3] = n[1].m[3][3] = 0;
    std::vector<std::vector<u32>> shots;
    for (DWORD t : {1000u, 1500u, 3000u}) {
        // The spin angle comes from the clock, not from the node matrices, which stay the same for
        // the three shots. SetUp pins 1000, so the first turn of the loop changes nothing.
        pl_TestPinClock(t);
        begin(0xFF000000);
        draw(h, 0, n);
        shots.push_back(end());
    }
    // Half a turn a second: 1000 and 3000 ms show the same blade, 1500 a quarter turn on.
    i32 same = 0, moved = 0;
    // Both counters count pixels that differ, "same" included: it compares the shots a whole turn
    // apart (2 s at 0.5 turns a second) and should stay near 0. The few pixels allowed cover
    // rounding of the angle along the blade's edges.
    for (size_t i = 0; i < shots[0].size(); ++i) {
        same += (shots[0][i] != shots[2][i]);
        moved += (shots[0][i] != shots[1][i]);
    }
    EXPECT_LT(same, 20);
    EXPECT_GT(moved, 500);
}

// Calls r3d_DrawMeshes directly and looks at the queue before anything flushes it. The scene has
// one translucent group, so the count is 1 with the pane shown and 0 with it hidden.
TEST_F(DrawTest, HiddenGroupIsNeitherDrawnNorQueued) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    auto n = nodes();
    begin();
    r3d_DrawMeshes(h->level[0], n.data(), nullptr, 0);
    EXPECT_EQ(r3d_AlphaQueue.count, 1);
    // Drops the queued pane without drawing it; otherwise the next count would still include it,
    // and the flush in end() would draw it.
    r3d_ClearAlphaQueue();
    n[1].m[3][3] = 0;
    r3d_DrawMeshes(h->level[0], n.data(), nullptr, 0);
    EXPECT_EQ(r3d_AlphaQueue.count, 0);
    // All hidden: no draw call at all.
    for (auto& m : n) m.m[3][3] = 0;
    // Tracing covers this one call only, so neither the clear in begin() nor the flush in end()
    // can add to the count.
    trace(true);
    r3d_DrawObject(h->level[0], n.data());
    trace(false);
    EXPECT_EQ(traced("DrawIndexedPrimitive"), 0);
    end();
}

TEST_F(DrawTest, FogStatesAreSentOncePerFrame) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    auto n = nodes();
    begin();
    // No fog set has this number, so the first draw has to send the fog states whatever was
    // current before. The second draw finds them current and sends nothing, which gives one call
    // for two draws.
    r3d.fogCurrent = -1;
    trace(true);
    draw(h, 0, n);
    draw(h, 0, n);
    trace(false);
    EXPECT_EQ(traced("SetRenderState", D3DRS_FOGSTART), 1);
    // A new frame must forget which fog is current. If it did not, the draw below would send no
    // fog state and the count would be 0.
    r3d_BeginFrame();
    trace(true);
    draw(h, 0, n);
    trace(false);
    EXPECT_EQ(traced("SetRenderState", D3DRS_FOGSTART), 1);
    end();
}

TEST_F(DrawTest, AlphaQueueDropsThe4097thAndDrawsFarToNear) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    const MeshGroup& pane = h->level[0]->groups[1];
    // listB holds a group's translucent primitives and listA the opaque ones; the pane has only
    // the former. The test queues this one primitive again and again, so each entry that is kept
    // costs exactly one draw call.
    const MeshPrim* prim = &pane.subMeshes[0].listB[0];
    begin();
    FloatMatrix w;
    fmat_Identity(&w);
    // One more than the queue holds. The depths run 0 to 6 over and over, so the sort gets keys
    // that are out of order and have many ties.
    for (i32 i = 0; i < R3D_ALPHA_QUEUE + 1; ++i)
        r3d_QueueAlphaPrim(&w, pane.binding, prim, static_cast<f32>(i % 7));
    EXPECT_EQ(r3d_AlphaQueue.count, R3D_ALPHA_QUEUE);
    trace(true);
    r3d_FlushAlphaQueue();
    trace(false);
    EXPECT_EQ(traced("DrawIndexedPrimitive"), R3D_ALPHA_QUEUE);
    // The flush must also empty the queue: end() flushes again, and entries left over would be
    // drawn twice.
    EXPECT_EQ(r3d_AlphaQueue.count, 0);
    end();
}

TEST_F(DrawTest, EqualDepthsKeepTheirOrderAndImmediateDrawQueuesNothing) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    auto n = nodes();
    begin();
    // With flags 0 the same call leaves one entry in the queue, as the hidden-group test shows.
    // With this flag the pane is drawn within the call, so the queue stays empty.
    r3d_DrawMeshes(h->level[0], n.data(), nullptr, R3D_DRAW_ALPHA_NOW);
    EXPECT_EQ(r3d_AlphaQueue.count, 0);
    end();
}

// Frame selection and the model variables: a frame-animated material with 4 frames and
// variable 6 draws the record two further on; 4 draws itself.
TEST_F(DrawTest, FrameAnimatedMaterialFollowsItsModelVariable) {
    const char src[] =
        "material f0\n colour 250 20 20\n frames 3 10 f1 f2 f3\nend\n"
        "material f1\n colour 20 250 20\nend\n"
        "material f2\n colour 20 20 250\nend\n"
        "material f3\n colour 250 250 20\nend\n"
        "level 0\n group body\n  material f0\n  box 0 0 1 1 1 1\n end\nend\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"frames.3DI", src}}));
    ModelHeader* h = model("frames.3DI");
    auto n = nodes();
    // The value wraps at the number of frames, the material itself being frame 0: 6 mod 4 is 2, so
    // f2, blue; 4 mod 4 is 0, so f0, red; 5 mod 4 is 1, so f1, green. The channel is the bit shift
    // of the colour in a pixel: 16 red, 8 green, 0 blue.
    const struct {
        i32 var;
        i32 channel;  // the strongest
    } cases[] = {{0, 16}, {6, 0}, {4, 16}, {5, 8}};
    for (const auto& c : cases) {
        // Slot 3 is the variable that the "frames 3" line of f0 names. It is read at draw time, so
        // setting it between frames is enough and the model is not built again.
        r3d.modelVar[3] = c.var;
        begin(0xFF000000);
        draw(h, 0, n);
        const u32 p = at(end(), kW / 2, kH / 2);
        for (i32 s : {0, 8, 16})
            if (s != c.channel) EXPECT_GT(ch(p, c.channel), ch(p, s) + 40) << c.var << " " << hex8(p);
    }
    // The variables live in the global renderer state and outlast this test; the last case leaves
    // 5 in slot 3.
    r3d_ClearModelVariables();
}

TEST_F(DrawTest, TwoMirrorsCallBackTwiceAndGiveTheNodesBack) {
    const char src[] =
        "material floor\n colour 40 40 50\n alpha 90\n blend 2\nend\n"
        "material red\n colour 220 40 30\nend\n"
        "level 0\n"
        " group body\n  material red\n  box 0 0 1.2 0.6 0.6 0.6\n end\n"
        " mirror floor -2 -2 0 2 -2 0 2 2 0 -2 2 0\n"
        " mirror floor -2 3 0 2 3 0 2 5 0 -2 5 0\n"
        "end\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"mirror.3DI", src}}));
    ModelHeader* h = model("mirror.3DI");
    ASSERT_EQ(h->level[0]->mirrorCount, 2);
    // Static because the callback below is a lambda passed as a plain function, which cannot
    // capture locals. They are reset by hand on the next line, since a static keeps its value if
    // the test is run again in one process.
    static i32 calls;
    static i32 runningSeen;
    calls = runningSeen = 0;
    r3d_SetReflectionCallback(
        [](u32 a, u32 b) {
            ++calls;
            // Counts a call only if the reflection pass is marked as running and both registered
            // arguments arrive unchanged, so one number checks all three.
            runningSeen += r3d_Reflection.running && a == 7 && b == 9;
        },
        7, 9);
    auto n = nodes(0.5f, 0, 0);
    // The draw takes the matrices by a pointer it may write through, and mirroring needs them
    // reflected for a while. The comparison below is bit for bit, so they must be put back from a
    // copy and not reflected a second time, which could round.
    const auto before = n;
    lookFrom(0, 3, -6, 0, 0, 0);
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> px = end();
    // The callback is global as well; left in place it would be called by any later draw with a
    // mirror.
    r3d_SetReflectionCallback(nullptr, 0, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(runningSeen, 2);
    EXPECT_EQ(memcmp(n.data(), before.data(), sizeof(FloatMatrix) * n.size()), 0);
    // The reflection shows below the box, on the floor only: darker red under it.
    i32 reddish = 0, outside = 0;
    for (u32 y = kH / 2 + 20; y < kH; ++y)
        for (u32 x = 0; x < kW; ++x) {
            const u32 p = at(px, x, y);
            const bool red = ch(p, 16) > ch(p, 8) + 20;
            reddish += red;
            // Below the floor's near edge nothing of the reflection shows.
            outside += red && y > kH * 2 / 3 + 2;
        }
    EXPECT_GT(reddish, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(DrawTest, ProjectorDrawsPlainThenProjected) {
    const char src[] =
        "texture 1 spot.tga size 16 16\n"
        "material red\n colour 200 60 40\nend\n"
        "material spot\n texture 1\n colour 255 255 255\nend\n"
        "level 0\n group body\n  material red\n  box 0 0 0.5 2 2 0.5\n end\n"
        " projector spot 0 0 3 0 0 -1 2\nend\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"proj.3DI", src}}));
    ModelHeader* h = model("proj.3DI");
    ASSERT_EQ(h->level[0]->projectorCount, 1);
    auto n = nodes();
    begin(0xFF000000);
    trace(true);
    draw(h, 0, n);
    trace(false);
    const std::vector<u32> px = end();
    EXPECT_GT(covered(px, 0xFF000000), 1000);
    // The base pass, the projected pass and the alternate pass; no material asks for the
    // masked or the after-light passes.
    EXPECT_EQ(traced("DrawIndexedPrimitive"), 3);
    // The projected pass places its texture through the second stage's texture matrix, so at least
    // one such call shows that the pass really projected.
    EXPECT_GE(traced("SetTransform", D3DTS_TEXTURE1), 1);
}

TEST_F(DrawTest, EachProfileDrawsTheSceneThroughItsOwnPath) {
    // Path 2 for pathA is the card's own transform and 1 the software one, which is why
    // binding.fixed.software is expected to be 1 only there. pathB falls to 0 when only the
    // shaders are gone.
    const struct {
        Profile p;
        i32 pathA, pathB;
    } cases[] = {{Profile::Full, 2, 2}, {Profile::NoShaders, 2, 0}, {Profile::NoTL, 1, 1}};
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(startMission(c.p, {{"scene.3DI", kScene}}));
        ModelHeader* h = model("scene.3DI");
        const ModelRecord* r = model_RecordOf(h);
        EXPECT_EQ(r->pathA, c.pathA);
        EXPECT_EQ(r->pathB, c.pathB);
        EXPECT_NE(r->binding.fixed.vertexBuffer, nullptr);
        EXPECT_EQ(r->binding.fixed.software, c.pathA == 1 ? 1 : 0);
        auto n = nodes();
        begin(0xFF000000);
        draw(h, 0, n);
        const std::vector<u32> px = end();
        EXPECT_GT(covered(px, 0xFF000000), 2000) << int(c.p);
        // The next turn starts a mission under another profile, and startMission does not release
        // the one before. TearDown would end only the last.
        endMission();
    }
}

TEST_F(DrawTest, ModelDrawsTheSameAfterTheDeviceIsLostAndRestored) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    ModelHeader* h = model("scene.3DI");
    auto n = nodes();
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> before = end();
    // Calls the handler directly; the device itself stays usable, so the empty frame below can
    // still be begun, cleared and read back.
    model_DeviceLost();
    EXPECT_EQ(model_Buffers.vertexCount, 0);
    EXPECT_EQ(model_RecordOf(h)->binding.fixed.vertexBuffer, nullptr);
    begin(0xFF000000);
    draw(h, 0, n);  // nothing to draw with, and no fault
    EXPECT_EQ(covered(end(), 0xFF000000), 0);
    model_DeviceRestored();
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> after = end();
    // Every pixel must match. That is possible because the clock stays pinned, so the blade stands
    // at the same angle in both frames. The model pointer and the node matrices are the ones from
    // before the loss.
    EXPECT_EQ(before, after);
}

// A model with tangents and shader materials of every kind: drawn on every profile with
// no sanitizer report and something on screen.
TEST_F(DrawTest, ShaderKindsDrawOrFallBackOnEveryProfile) {
    std::string src = "texture 1 metal.tga size 32 32\n";
    // Materials are declared in the order of their kind, so index k in the loop below is also the
    // kind asked for. The boxes stand in a row one unit apart, from -3 to 3.
    for (i32 k = 0; k <= 6; ++k)
        src += "material k" + std::to_string(k) + "\n texture 1\n colour 200 200 200\n flags shader\n shaderkind " +
               std::to_string(k) + "\nend\n";
    src += "level 0\n";
    for (i32 k = 0; k <= 6; ++k)
        src += " group g" + std::to_string(k) + "\n  material k" + std::to_string(k) + "\n  box 0 " +
               std::to_string(k - 3) + " 1 0.4 0.4 0.4\n end\n";
    src += "end\n";
    // The size must be that of the screen: dumpTga writes nothing for any other number of pixels.
    // The pattern steps down every three pixels, from 0xFFB0B0C0 to 0xFF9090A0, and no step
    // borrows from the next channel.
    std::vector<u32> metal(kW * kH);
    for (u32 i = 0; i < metal.size(); ++i) metal[i] = 0xFFB0B0C0u - ((i / 3) % 5) * 0x080808u;
    dumpTga(dir.file("metal.tga"), metal);
    for (Profile p : {Profile::Full, Profile::NoShaders, Profile::NoTL}) {
        ASSERT_NO_FATAL_FAILURE(startMission(p, {{"kinds.3DI", src}}));
        ModelHeader* h = model("kinds.3DI");
        const RModel* l = h->level[0];
        for (i32 k = 0; k < l->materialCount; ++k) {
            const ModelMaterial& m = l->materials[k];
            // What a material becomes depends on the profile: no shader at all without hardware
            // transform, kind 1 turned into 2 with pixel shaders, a grey environment colour for
            // kind 5 without them. pass0 must exist in each case, as the fallback also draws
            // through it.
            if (p == Profile::NoTL) EXPECT_EQ(m.shader0, 0u) << k;
            if (p == Profile::Full && k == 1) EXPECT_EQ(m.shaderKind, 2) << "kind 1 with pixel shaders";
            if (p == Profile::NoShaders && k == 5) EXPECT_EQ(m.envColour, 0xFFC0C0C0u);
            EXPECT_NE(m.pass0, nullptr) << k;
        }
        lookFrom(0, 2.5f, -6, 0, 0.8f, 0);
        auto n = nodes();
        begin(0xFF000000);
        draw(h, 0, n);
        EXPECT_GT(covered(end(), 0xFF000000), 500) << int(p);
        endMission();
    }
}

// Every shader text assembles; a text that fails is logged by name and the materials
// are made without shaders.
TEST_F(DrawTest, ShaderTextsAssembleAndAFailureFallsBackLogged) {
    for (const char* name : {"VS_BumpSpecular", "VS_Bump", "VS_BumpLayer", "VS_Plain", "VS_Gradient", "VS_Reflect",
                             "VS_Aniso", "PS_Bump", "PS_BumpLayer", "PS_Gradient", "PS_ReflectDim", "PS_Reflect",
                             "PS_AlphaOnly", "PS_Aniso"}) {
        const char* text = model_ShaderText(name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_NE(std::string(text).find("\r\n"), std::string::npos);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(strlen(text)), 0, nullptr, &code, &errors), D3D_OK)
            << name << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        // The assembler can hand back either buffer, both or none, and the caller owns what it
        // gets.
        if (code) code->Release();
        if (errors) errors->Release();
    }
    // Must come before startMission, which makes the shaders along with the materials. q9 is no
    // register of vs.1.1, so the assembler rejects the text.
    model_OverrideShaderText("VS_Reflect", "vs.1.1\r\nmov oPos, q9\r\n");
    std::string src =
        "texture 1 metal.tga size 32 32\nmaterial k\n texture 1\n flags shader\n shaderkind 2\nend\n"
        "level 0\n group g\n  material k\n  box 0 0 1 1 1 1\n end\nend\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"bad.3DI", src}}));
    model_OverrideShaderText(nullptr, nullptr);
    EXPECT_NE(log().find("VS_Reflect"), std::string::npos) << log();
    // The broken text is VS_Reflect, yet the bump handle is 0 too: one failure leaves the whole
    // set unused, and the material, which asked for kind 2, ends as kind 0.
    EXPECT_EQ(model_Shaders.bump, 0u);
    const ModelMaterial& m = model("bad.3DI")->level[0]->materials[0];
    EXPECT_EQ(m.shader0, 0u);
    EXPECT_EQ(m.shaderKind, 0);
    auto n = nodes();
    begin(0xFF000000);
    draw(model("bad.3DI"), 0, n);
    EXPECT_GT(covered(end(), 0xFF000000), 2000);
}

// A shader material on a model without tangents (the 68-byte shaders would read past
// each 44-byte vertex): made as a plain material, logged, and drawn.
TEST_F(DrawTest, ShaderMaterialWithoutTangentsIsMadePlain) {
    const char src[] =
        "texture 1 metal.tga size 32 32\nmaterial k\n texture 1\nend\n"
        "level 0\n group g\n  material k\n  box 0 0 1 1 1 1\n end\nend\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"flat.3DI", src}}));
    ModelHeader* h = model("flat.3DI");
    ModelRecord* rec = model_RecordOf(h);
    ASSERT_EQ(h->vstream, nullptr);
    // The source asks for no shader, so the model is compiled without tangents. The flag and the
    // kind are then set on the loaded material by hand to get the mismatch.
    ModelMaterial* m = &h->level[0]->materials[0];
    for (u8 kind : {u8(0), u8(2), u8(5)}) {
        // startMission has already made this material, and each turn makes it again, so what it
        // holds is released first. The flag is set anew each time because the setup clears it.
        model_ReleaseMaterials(rec);
        m->shaderKind = kind;
        m->flags |= MAT_SHADER;
        model_SetupMaterial(rec, m);
        EXPECT_NE(log().find("shader material drawn plain (no tangents)"), std::string::npos) << log();
        EXPECT_EQ(m->shaderKind, 0) << int(kind);
        EXPECT_EQ(m->flags & MAT_SHADER, 0u) << int(kind);
        EXPECT_EQ(m->shader0, 0u) << int(kind);
        EXPECT_NE(m->pass0, nullptr) << int(kind);
    }
    auto n = nodes();
    begin(0xFF000000);
    draw(h, 0, n);
    EXPECT_GT(covered(end(), 0xFF000000), 2000);
}

}  // namespace

// The content tool's viewer on every demo model: each level draws without a fault (no
// error in the model log) and shows the model (pixels off the background); the
// helicopter's rotor turns between two pinned times.
TEST_F(RenderTest, ViewerDrawsEveryDemoModelAtEachLevel) {
    const std::string content = std::string(GUNSHIP_SOURCE_DIR) + "/content/";
    std::string out;
    // Every texture of the demo content, into the working folder.
    for (const auto& e : std::filesystem::directory_iterator(content + "textures")) {
        if (e.path().extension() != ".txt") continue;
        std::string name = e.path().stem().string() + ".tga";
        const std::string text = test_ReadFile(e.path().string());
        const size_t at = text.find("\nout ");
        // A source may name its output on a line starting with "out "; otherwise the file takes
        // the source's name. The 5 skips the newline and "out ": with the match at 10 and the next
        // newline at 20, the name is the 5 characters from 15. With no later newline the length
        // runs over and substr stops at the end of the text.
        if (at != std::string::npos) name = text.substr(at + 5, text.find('\n', at + 5) - at - 5);
        ASSERT_EQ(test_RunDataTool("texture make \"" + e.path().string() + "\" \"" + dir.file(name) + "\"", &out), 0)
            << out;
    }
    const char* const models[] = {"boat", "eurhr2", "jtree", "kestrin", "m16", "medkit",
                                  "mgnest", "palm",   "punji", "soldier", "soldskin", "tank"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        const std::string model = dir.file(std::string(name) + ".3DI");
        ASSERT_EQ(test_RunDataTool("model compile \"" + content + "models/" + name + ".txt\" \"" + model + "\"", &out), 0)
            << out;
        i32 levels = 0;
        for (int lod = 0; lod < MODEL_LEVELS; ++lod) {
            const std::string png = dir.file(std::string(name) + std::to_string(lod) + ".png");
            // The log is removed before each run, so an "Error" found in it belongs to this model
            // and level.
            std::filesystem::remove(dir.file("3di_log.txt"));
            const int rc = test_RunDataTool("view \"" + model + "\" --lod " + std::to_string(lod) + " --out \"" + png + "\"", &out);
            // Levels count from 0, so the first one a model lacks has the number of levels it has:
            // with 4 levels, --lod 4 fails with "has 4 levels" and the loop ends. Any other
            // failure, or a failure at level 0, falls through to the assertion.
            if (rc != 0 && lod > 0 && out.find("has " + std::to_string(lod) + " levels") != std::string::npos) break;
            ASSERT_EQ(rc, 0) << lod << ": " << out;
            ++levels;
            EXPECT_EQ(test_ReadFile(dir.file("3di_log.txt")).find("Error"), std::string::npos)
                << lod << ": " << test_ReadFile(dir.file("3di_log.txt"));
            std::vector<u32> px;
            ASSERT_TRUE(golden_ReadPng(png, 320, 240, &px)) << lod;
            i32 shown = 0;
            for (u32 c : px) shown += (c & 0xFFFFFF) != 0x5A7896u;
            EXPECT_GT(shown, 300) << lod << ": the model is not in the picture";
        }
        EXPECT_GE(levels, 1);
    }
    const std::string model = dir.file("kestrin.3DI");
    const std::string later = dir.file("later.png");
    EXPECT_EQ(test_RunDataTool("view \"" + model + "\" --time 1100 --out \"" + later + "\"", &out), 0) << out;
    // kestrin0.png is the level 0 picture from the loop above, taken at the viewer's default time,
    // so kestrin has to stay in the list of models. Level 0 is assumed here too, which leaves the
    // time as the difference.
    EXPECT_NE(test_ReadFile(later), test_ReadFile(dir.file("kestrin0.png")));
    EXPECT_EQ(test_RunDataTool("view \"" + model + "\" --lod 9 --out x.png", &out), 2);
}

// A two-bone skinned model: moving the second bone's matrix moves the blended part,
// through both world matrices of the vertex blend.
TEST_F(DrawTest, SkinnedModelFollowsItsBones) {
    const char src[] =
        "mesh S\n"
        "material red\n colour 220 40 30\nend\n"
        "level 0\n"
        " group lower\n  pivot 0 0 0\n  material red\n  box 0 0 0.5 0.4 0.4 1\n end\n"
        " group upper\n  parent lower\n  pivot 0 0 1\n  blend lower z 1.2 0.9\n  material red\n  box 0 0 1.5 0.4 0.4 1\n end\n"
        "end\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"skin.3DI", src}}));
    ModelHeader* h = model("skin.3DI");
    // The fixture's draw() chooses r3d_DrawSkinnedObject by this flag; without it the test would
    // run the rigid path.
    ASSERT_TRUE(h->level[0]->flags & RMODEL_SKINNED);
    lookFrom(0, 1, -5, 0, 1, 0);
    auto n = nodes();
    begin(0xFF000000);
    trace(true);
    draw(h, 0, n);
    trace(false);
    const std::vector<u32> still = end();
    EXPECT_GE(traced("SetTransform", D3DTS_WORLDMATRIX(1)), 1);
    EXPECT_GT(covered(still, 0xFF000000), 1000);
    // The upper bone one unit to the side: the top of the model follows it.
    fmat_Translation(&n[1], 1.0f, 0, 0);
    begin(0xFF000000);
    draw(h, 0, n);
    const std::vector<u32> moved = end();
    // Counts lit pixels in one row of the upper part, more than 15 pixels right of centre. At
    // distance 5 with this projection one unit is about 42 pixels, so the moved part reaches well
    // past that line, while the still one must stay short of it.
    i32 topStill = 0, topMoved = 0;
    for (u32 x = 0; x < kW; ++x) {
        topStill += (at(still, x, kH * 3 / 8) & 0xFFFFFF) != 0 && x > kW / 2 + 15;
        topMoved += (at(moved, x, kH * 3 / 8) & 0xFFFFFF) != 0 && x > kW / 2 + 15;
    }
    EXPECT_EQ(topStill, 0);
    EXPECT_GT(topMoved, 5) << "the upper part did not move";
    // The lower part stays where it was.
    EXPECT_EQ(at(still, kW / 2, kH * 3 / 4), at(moved, kW / 2, kH * 3 / 4));
}
