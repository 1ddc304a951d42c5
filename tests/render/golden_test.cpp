// Golden images of tool-made scenes: shader kinds 0 to 6 on each capability profile (the
// fallbacks), a frame-animated material, a spinning node at two times, a mirror, a
// projector and a two-bone skinned model.
#include "tests/render/draw_fixture.h"
#include "tests/render/golden.h"

namespace {

// Renders small models given as source text and hands each picture to golden_Check. A test writes
// the textures its source names, starts a mission with a profile and the sources, sets a view
// where it needs one, then draws between begin and end, whose pixels go to check under the
// reference's name. What a picture depends on, such as the clock, a model variable or a node
// matrix, is set before its begin.
class GoldenTest : public DrawTest {
protected:
    void check(const std::string& name, const std::vector<u32>& px) { golden_Check(name, px, kW, kH); }
    // A striped grey texture of the working folder.
    void metalTexture() {
        std::vector<u32> px(kW * kH);
        // Stripes three pixels wide in five shades. The largest step, 4 * 0x080808 = 0x202020,
        // takes 0xB0B0C0 to 0x9090A0, so no channel borrows from the next.
        for (u32 i = 0; i < px.size(); ++i) px[i] = 0xFFB0B0C0u - ((i / 3) % 5) * 0x080808u;
        dumpTga(dir.file("metal.tga"), px);
    }
};

std::string kindsSource() {
    std::string src = "texture 1 metal.tga size 32 32\n";
    for (i32 k = 0; k <= 6; ++k)
        src += "material k" + std::to_string(k) + "\n texture 1\n colour 200 200 200\n flags shader\n shaderkind " +
               std::to_string(k) + "\nend\n";
    src += "level 0\n";
    // The sphere's second number runs from -3 for kind 0 to 3 for kind 6, which sets the kinds
    // side by side. Groups name the materials made above, so both loops must cover the same kinds.
    for (i32 k = 0; k <= 6; ++k)
        src += " group g" + std::to_string(k) + "\n  material k" + std::to_string(k) + "\n  sphere 0 " +
               std::to_string(k - 3) + " 1 0.45 sides 20 rings 12\n end\n";
    return src + "end\n";
}

TEST_F(GoldenTest, ShaderKindsOnEachProfile) {
    metalTexture();
    const struct {
        Profile p;
        const char* name;
    } cases[] = {{Profile::Full, "kinds_full"}, {Profile::NoShaders, "kinds_noshaders"}, {Profile::NoTL, "kinds_notl"}};
    for (const auto& c : cases) {
        // A fatal failure inside a helper leaves only that helper; the wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(startMission(c.p, {{"kinds.3DI", kindsSource()}}));
        lookFrom(0, 2.5f, -6, 0, 0.8f, 0);
        auto n = nodes();
        begin(0xFF202830);
        draw(model("kinds.3DI"), 0, n);
        check(c.name, end());
        endMission();
    }
}

TEST_F(GoldenTest, SpinningBladeAtTwoTimes) {
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"scene.3DI", kScene}}));
    lookFrom(2.5f, 4.5f, -3.5f, 0, 1.2f, 0);
    auto n = nodes();
    for (DWORD t : {1000u, 1250u}) {
        // Only the clock changes between the two pictures, so a difference between them comes from
        // the animation.
        pl_TestPinClock(t);
        begin(0xFF202830);
        draw(model("scene.3DI"), 0, n);
        check("spin_" + std::to_string(t), end());
    }
}

TEST_F(GoldenTest, FrameAnimatedMaterial) {
    // The colours lie far apart so that a wrong frame fails: f1 against f2 differs by 230 in green
    // and in blue, well beyond 64.
    const char src[] =
        "material f0\n colour 250 20 20\n frames 3 10 f1 f2 f3\nend\n"
        "material f1\n colour 20 250 20\nend\n"
        "material f2\n colour 20 20 250\nend\n"
        "material f3\n colour 250 250 20\nend\n"
        "level 0\n group body\n  material f0\n  box 0 0 1 1 1 1\n end\nend\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"frames.3DI", src}}));
    auto n = nodes();
    r3d.modelVar[3] = 6;
    begin(0xFF202830);
    draw(model("frames.3DI"), 0, n);
    check("frames_var6", end());
    // The variables are shared state, so the 6 is taken out again. A mismatch in check does not
    // leave this test, so this line still runs.
    r3d_ClearModelVariables();
}

TEST_F(GoldenTest, MirrorAndProjector) {
    const char mirror[] =
        "material floor\n colour 40 40 50\n alpha 90\n blend 2\nend\n"
        "material red\n colour 220 40 30\nend\n"
        "level 0\n group body\n  material red\n  box 0 0 1.2 0.6 0.6 0.6\n end\n"
        " mirror floor -2 -2 0 2 -2 0 2 2 0 -2 2 0\nend\n";
    const char proj[] =
        "texture 1 spot.tga size 16 16\n"
        "material red\n colour 200 60 40\nend\n"
        "material spot\n texture 1\n colour 255 255 255\nend\n"
        "level 0\n group body\n  material red\n  box 0 0 0.5 2 2 0.5\n end\n"
        " projector spot 0 0 3 0 0 -1 2\nend\n";
    // The projected light: a bright disc.
    std::vector<u32> spot(kW * kH);
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW; ++x) {
            const f32 dx = (x - kW / 2.0f) / (kW / 2.0f), dy = (y - kH / 2.0f) / (kH / 2.0f);
            // The sum is 0 at the centre and 1 at the middle of an edge; the disc ends at 0.5,
            // about 0.71 of the way out.
            spot[y * kW + x] = dx * dx + dy * dy < 0.5f ? 0xFFFFF0C0u : 0xFF000000u;
        }
    dumpTga(dir.file("spot.tga"), spot);
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"mirror.3DI", mirror}, {"proj.3DI", proj}}));
    lookFrom(0, 3, -6, 0, 0, 0);
    auto n = nodes();
    begin(0xFF202830);
    draw(model("mirror.3DI"), 0, n);
    check("mirror", end());
    begin(0xFF202830);
    draw(model("proj.3DI"), 0, n);
    check("projector", end());
}

TEST_F(GoldenTest, TwoBoneSkinnedModel) {
    const char src[] =
        "mesh S\n"
        "material red\n colour 220 40 30\nend\n"
        "level 0\n"
        " group lower\n  pivot 0 0 0\n  material red\n  box 0 0 0.5 0.4 0.4 1\n end\n"
        " group upper\n  parent lower\n  pivot 0 0 1\n  blend lower z 1.2 0.9\n  material red\n  box 0 0 1.5 0.4 0.4 1\n end\n"
        "end\n";
    ASSERT_NO_FATAL_FAILURE(startMission(Profile::Full, {{"skin.3DI", src}}));
    lookFrom(0, 1, -5, 0, 1, 0);
    auto n = nodes();
    // n[1] belongs to the second group, upper. Moving it by 1 while n[0] stays pulls the blended
    // vertices between the two; moving both alike would only shift the model.
    fmat_Translation(&n[1], 1.0f, 0, 0);
    begin(0xFF202830);
    draw(model("skin.3DI"), 0, n);
    check("skinned", end());
}

}  // namespace
