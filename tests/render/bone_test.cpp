// Bones files and the bone player: loading with every offset checked, playing, blending,
// posing, motion and events.
#include <cmath>

#include "render/bone.h"
#include "render/bonefile.h"
#include "tests/render/render_fixture.h"

namespace {

// Two bones, 10 frames at 20 a second; the child turns 90 degrees about x over the
// first 5 frames and back over the next 5.
const char kArm[] =
    "rate 20\nframes 10\nflags loop\nmotionframes 5\neventframes 5\n"
    "bone root - 0 1 0 skin 0\n"
    "bone arm root 0 0.5 0 skin 1\n"
    "key root 10 0 0 0 1\n"
    "turn arm 5 x 0\nturn arm 5 x 90\nturn arm 1 x 0\n"
    "motion 1 7 2 3 4\nmotion 3 8 4 5 6\nmotion 5 9 6 7 8\n"
    "event 1 2\nevent\nevent 3\n";

// Each test turns a text description into a bones file with the data tool, loads it and checks the
// result or plays it through a BonePlayer. The bone storage is set up around every test.
class BoneTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        bone_AllocBones(64, 60.0f);
        // Taken after the bone storage is allocated, so that storage is part of the baseline. A
        // later equal count means a load or a refusal has left nothing behind.
        blocks = memBlocks();
    }
    void TearDown() override {
        // Released before the base fixture is torn down, in the reverse order of SetUp.
        bone_FreeBones();
        RenderTest::TearDown();
    }
    // The source built by the tool; the file's bytes.
    std::string build(const std::string& source, const std::string& name = "probe.bad") {
        const std::string src = dir.file(name + ".txt");
        test_WriteFile(src, source);
        std::string out;
        // An EXPECT, because a function that returns a value cannot use ASSERT. A failure prints
        // the tool's output and the test goes on.
        EXPECT_EQ(test_RunDataTool("bad build \"" + src + "\" \"" + dir.file(name) + "\"", &out), 0) << out;
        return test_ReadFile(dir.file(name));
    }
    BonesFile* load(const std::string& source, const std::string& name = "probe.bad") {
        build(source, name);
        // Loads by bare name, not by the path the file was built under.
        return bonefile_LoadBonesFile(name.c_str());
    }
};

TEST_F(BoneTest, LoadsAndResolves) {
    BonesFile* f = load(kArm);
    ASSERT_NE(f, nullptr) << errorLog();
    EXPECT_EQ(f->boneCount, 2u);
    EXPECT_STREQ(bonefile_BoneName(f, 1), "ARM");
    EXPECT_EQ(bonefile_Parent(f, 1), 0);
    // The result -1 means no parent here, and no match in the lookup below.
    EXPECT_EQ(bonefile_Parent(f, 0), -1);
    EXPECT_EQ(bonefile_FindBone(f, "arm"), 1);
    EXPECT_EQ(bonefile_FindBone(f, "leg"), -1);
    // The three turn lines for the arm became three keys, and the second of them lasts 5 frames.
    EXPECT_EQ(bonefile_KeyCount(f, 1), 3u);
    EXPECT_EQ(bonefile_KeyDuration(f, 1, 1), 5u);
    bonefile_Free(f);
    EXPECT_EQ(bonefile_LoadBonesFile("none.bad"), nullptr);
    EXPECT_NE(errorLog().find("bonefile_LoadBonesFile: Couldn't find none.bad"), std::string::npos);
    EXPECT_EQ(memBlocks(), blocks);
}

// Bone 0's parent in the file is ignored; its name is upper-cased on load.
TEST_F(BoneTest, BoneZerosParentIsIgnored) {
    std::string bytes = build(kArm);
    const u32 bonesAt = get32(bytes, 24);
    // Points the root's parent field at the arm, whose own parent is the root. Were the field
    // followed, the two bones would form a loop.
    put32(bytes, bonesAt + 44, bonesAt + BONEFILE_BONE_SIZE);
    BonesFile* f = bonefile_LoadBonesImage(bytes.data(), static_cast<u32>(bytes.size()), "probe");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bonefile_Parent(f, 0), -1);
    bonefile_Free(f);
}

TEST_F(BoneTest, MalformedFilesAreRefused) {
    const std::string good = build(kArm);
    // The table positions are read from the built file's header, so the cases below can aim at
    // fields inside the records.
    const u32 bonesAt = get32(good, 24), channelsAt = get32(good, 28), eventsAt = get32(good, 32);
    struct Case {
        const char* what;
        // Byte position of one 32-bit field and the value written over it. Values close to 2^32
        // test for wrap-around: 0xFFFFFFF0 plus 32 bytes is 16 in 32 bits, which would look like a
        // place inside the file.
        u32 at, value;
    } cases[] = {
        {"frame rate 0", 8, 0},
        {"frame count 0", 12, 0},
        {"frames per motion record 0", 56, 0},
        {"frames per event entry 0", 68, 0},
        {"no bones", 20, 0},
        {"more bones than the file", 20, 1000},
        {"bone records outside", 24, 0xFFFFFF00},
        {"channels outside", 28, static_cast<u32>(good.size())},
        {"events outside", 32, static_cast<u32>(good.size()) - 4},
        {"more event entries than the file", 36, 100000},
        {"motion records outside", 64, static_cast<u32>(good.size()) - 8},
        {"a parent inside a bone record", bonesAt + BONEFILE_BONE_SIZE + 44, bonesAt + 4},
        {"a related bone past the bones", bonesAt + 40, bonesAt + 2 * BONEFILE_BONE_SIZE},
        {"negative keys", channelsAt + BONEFILE_CHANNEL_SIZE, 0xFFFFFFFF},
        {"key durations outside", channelsAt + BONEFILE_CHANNEL_SIZE + 4, 0xFFFFFFF0},
        {"key rotations outside", channelsAt + BONEFILE_CHANNEL_SIZE + 8, static_cast<u32>(good.size()) - 16},
        {"event ids outside", eventsAt + 4, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so one field alone is wrong and the refusal can be tied to it.
        std::string bad = good;
        put32(bad, c.at, c.value);
        EXPECT_EQ(bonefile_LoadBonesImage(bad.data(), static_cast<u32>(bad.size()), "probe"), nullptr) << c.what;
        EXPECT_EQ(memBlocks(), blocks) << c.what;
    }
    // Cuts the file at every seventh length, from empty up to just short of the full size; all of
    // these must be refused.
    for (size_t n = 0; n < good.size(); n += 7)
        EXPECT_EQ(bonefile_LoadBonesImage(good.data(), static_cast<u32>(n), "cut"), nullptr) << n;
    EXPECT_NE(errorLog().find("a frame rate, frame count or frames per record of 0"), std::string::npos);
}

TEST_F(BoneTest, PlayingOnceAndLooping) {
    BonesFile* f = load(kArm);
    ASSERT_NE(f, nullptr);
    BonePlayer p;
    bone_ResetPlayer(&p);
    // 20 frames a second over 10 frames at 60 ticks: one pass in 30 ticks.
    bone_SetAnimation(&p, 1, f, 0);
    // At 20 frames a second and 60 ticks a second, a tick is a third of a frame, or 1/30 of the
    // 10-frame pass.
    EXPECT_FLOAT_EQ(p.ch1.step, 20.0f / 60.0f / 10.0f);
    for (int t = 0; t < 29; ++t) bone_Advance(&p);
    EXPECT_FALSE(bone_Finished(&p.ch1));
    bone_Advance(&p);
    EXPECT_TRUE(bone_Finished(&p.ch1));
    // A finished channel rests just below 1, so position times frame count is 9.99 and still falls
    // in the last frame, 9.
    EXPECT_FLOAT_EQ(p.ch1.position, 0.999f);
    // The file's own flags (loop) with 0x1000.
    bone_SetAnimation(&p, 1, f, BONE_OWN_FLAGS);
    EXPECT_EQ(p.ch1.state & 0xFFFF, BONEFILE_LOOP);
    for (int t = 0; t < 31; ++t) bone_Advance(&p);
    EXPECT_FALSE(bone_Finished(&p.ch1));
    // The 31st tick takes the position to 31/30, which wraps to 1/30 instead of finishing.
    EXPECT_NEAR(p.ch1.position, 1.0f / 30.0f, 1e-5f);
    bonefile_Free(f);
}

TEST_F(BoneTest, BlendingOverFiveTicks) {
    BonesFile* a = load(kArm, "a.bad");
    // Same content under another name, so the two pointers differ and show which animation a
    // channel holds.
    BonesFile* b = load(kArm, "b.bad");
    ASSERT_TRUE(a && b);
    BonePlayer p;
    bone_ResetPlayer(&p);
    bone_SetAnimation(&p, 1, a, BONE_LOOP);
    bone_BlendToAnimation(&p, b, 5, BONE_LOOP);
    for (int t = 1; t < 5; ++t) {
        bone_Advance(&p);
        // Five ticks of blending add 0.2 each, and the new animation stays in the second channel
        // meanwhile.
        EXPECT_NEAR(p.blendFactor, 0.2f * t, 1e-5f) << t;
        EXPECT_EQ(p.ch2.anim, b);
    }
    bone_Advance(&p);
    // On the fifth tick the new animation moves into the first channel and the second becomes
    // empty.
    EXPECT_EQ(p.ch1.anim, b);
    EXPECT_EQ(p.ch2.anim, nullptr);
    bone_BlendToAnimation(&p, nullptr, 5, 0);  // nothing without an animation
    EXPECT_EQ(p.ch2.anim, nullptr);
    bonefile_Free(a);
    bonefile_Free(b);
}

TEST_F(BoneTest, PosesMotionAndEvents) {
    BonesFile* f = load(kArm);
    ASSERT_NE(f, nullptr);
    BonePlayer p;
    bone_ResetPlayer(&p);
    bone_SetAnimation(&p, 1, f, BONE_LOOP);
    // Halfway through the first key: 45 degrees about x.
    for (int t = 0; t < 7; ++t) bone_Advance(&p);  // 7/30 of the way: frame 2.33 of 10
    FloatMatrix m[64];
    ASSERT_EQ(bone_GetBoneMatrices(&p, m), 2u);
    // Seven ticks are 7/3 frames, and the first key turns 90 degrees over 5 frames, so the angle
    // is 90 * (7/3) / 5 = 42 degrees.
    const f32 angle = static_cast<f32>(2.0 * std::acos(-1.0) / 4.0 * (7.0 / 3.0) / 5.0);
    EXPECT_NEAR(m[1].m[1][1], std::cos(angle), 1e-3f);
    // The absolute value accepts either sign of the sine, leaving the direction of rotation open.
    EXPECT_NEAR(std::fabs(m[1].m[1][2]), std::sin(angle), 1e-3f);
    EXPECT_NEAR(m[0].m[0][0], 1.0f, 1e-6f);
    // Motion: record 0 and 1 mixed at 2.33 / 5; the word from record 0.
    BoneMotion mo = bone_GetFrameMotion(&p);
    // The first value goes from 1 in record 0 to 3 in record 1; at 7/15 of the way it is about
    // 1.93. The word is not mixed.
    EXPECT_NEAR(mo.a, 1.0f + 2.0f * (7.0f / 3.0f / 5.0f), 1e-4f);
    EXPECT_EQ(mo.word, 7u);
    // Events: entry 0 (ids 1 and 2) until frame 5, then entry 1 (none).
    std::vector<u16> seen;
    // The callbacks capture nothing, so they reach the local vector through this static pointer.
    static std::vector<u16>* out;
    out = &seen;
    p.event = nullptr;
    bone_DispatchEvents(&p, [](BonePlayer*, u16 id) { out->push_back(id); });
    EXPECT_EQ(seen, (std::vector<u16>{1, 2}));
    bone_DispatchEvents(&p, [](BonePlayer*, u16 id) { out->push_back(id); });
    // The player has not moved since the first dispatch, so the same entry must not be delivered
    // again.
    EXPECT_EQ(seen.size(), 2u);
    bonefile_Free(f);
}

}  // namespace
