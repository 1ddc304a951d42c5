// Bone players: channel stepping (looping, stopping, the file's own flags), the 5-tick
// blend, the interpolated motion, the pose matrices and the event dispatch.
#include <cmath>
#include <vector>

#include "core/quat.h"
#include "tests/units/units_fixture.h"

namespace {

class BonePlayerTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        ASSERT_EQ(bone_AllocBones(64, 60), 0);
        for (const char* n : {"walk8", "once4", "spin"}) ASSERT_NO_FATAL_FAILURE(bones(n));
        walk = bonefile_LoadBonesFile("walk8.bad");
        once = bonefile_LoadBonesFile("once4.bad");
        spin = bonefile_LoadBonesFile("spin.bad");
        ASSERT_TRUE(walk && once && spin);
        bone_ResetPlayer(&p);
    }
    void TearDown() override {
        bonefile_Free(walk);
        bonefile_Free(once);
        bonefile_Free(spin);
        bone_FreeBones();
        UnitsTest::TearDown();
    }
    void advance(int n) {
        for (int i = 0; i < n; ++i) bone_Advance(&p);
    }
    BonesFile *walk = nullptr, *once = nullptr, *spin = nullptr;
    BonePlayer p;
};

TEST_F(BonePlayerTest, AChannelLoopsStopsOrTakesTheFilesFlags) {
    struct Case {
        const char* what;
        bool looping;
        u32 flags;
        f32 afterFour;
        bool finished;
    } cases[] = {
        {"once4 without flags stops", false, 0, BONE_END_POSITION, true},
        {"once4 asked to loop wraps", false, BONE_LOOP, 0.0f, false},
        {"once4 with its own flags stops", false, BONE_OWN_FLAGS, BONE_END_POSITION, true},
        {"walk8 with its own flags loops", true, BONE_OWN_FLAGS, 0.5f, false},
    };
    for (const Case& c : cases) {
        bone_ResetPlayer(&p);
        bone_SetAnimation(&p, 1, c.looping ? walk : once, c.flags);
        // 60 ticks a second: once4 steps 1/4 a tick, walk8 1/8.
        advance(3);
        EXPECT_FLOAT_EQ(p.channel[0].position, c.looping ? 0.375f : 0.75f) << c.what;
        advance(1);
        EXPECT_FLOAT_EQ(p.channel[0].position, c.afterFour) << c.what;
        EXPECT_EQ(bone_IsFinished(&p.channel[0]), c.finished) << c.what;
        // A finished channel stays where it stopped.
        advance(2);
        if (c.finished) {
            EXPECT_FLOAT_EQ(p.channel[0].position, BONE_END_POSITION) << c.what;
        }
    }
    // The file's own flags: the loop bit of walk8, none of once4.
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    EXPECT_EQ(p.channel[0].state, BONEFILE_LOOP);
    bone_SetAnimation(&p, 1, once, BONE_OWN_FLAGS | BONE_LOOP);
    EXPECT_EQ(p.channel[0].state, 0u);
}

TEST_F(BonePlayerTest, AFiveTickBlendEndsWithTheNewAnimationAlone) {
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    advance(2);
    bone_BlendToAnimation(&p, once, 5, BONE_OWN_FLAGS);
    EXPECT_EQ(bone_ActiveChannel(&p), &p.channel[1]);
    std::vector<f32> weights;
    for (int i = 0; i < 4; ++i) {
        bone_Advance(&p);
        weights.push_back(p.blend);
    }
    EXPECT_NEAR(weights[0], 0.2f, 1e-6f);
    EXPECT_NEAR(weights[3], 0.8f, 1e-6f);
    EXPECT_EQ(p.channel[1].anim, once);
    EXPECT_FLOAT_EQ(p.channel[0].position, 0.75f);  // both channels ran on
    bone_Advance(&p);
    EXPECT_EQ(p.channel[0].anim, once);
    EXPECT_EQ(p.channel[1].anim, nullptr);
    EXPECT_EQ(p.blendTicks, 0);
    EXPECT_EQ(bone_ActiveChannel(&p), &p.channel[0]);
    // Nothing to blend to changes nothing.
    bone_BlendToAnimation(&p, nullptr, 5, 0);
    EXPECT_EQ(p.channel[1].anim, nullptr);
}

TEST_F(BonePlayerTest, MotionIsInterpolatedAndMixedByTheBlend) {
    BoneMotion m;
    bone_SetAnimation(&p, 1, once, 0);
    advance(1);  // frame 1: halfway from record 0 to record 1
    bone_GetFrameMotion(&p, &m);
    EXPECT_FLOAT_EQ(m.f0, 0.5f);
    EXPECT_FLOAT_EQ(m.f12, 0.5f);
    EXPECT_FLOAT_EQ(m.f16, 0.5f);
    advance(2);  // frame 3: halfway from record 1 to record 2
    bone_GetFrameMotion(&p, &m);
    EXPECT_FLOAT_EQ(m.f0, 1.5f);
    advance(1);  // finished: f0, f8 and the word are 0, the rest kept
    bone_GetFrameMotion(&p, &m);
    EXPECT_FLOAT_EQ(m.f0, 0.0f);
    EXPECT_GT(m.f12, 1.9f);

    bone_ResetPlayer(&p);
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    bone_GetFrameMotion(&p, &m);
    EXPECT_EQ(m.word, 0u);
    advance(2);  // frame 2: the record whose word is 16
    bone_GetFrameMotion(&p, &m);
    EXPECT_EQ(m.word, 16u);
    EXPECT_FLOAT_EQ(m.f8, 1.0f);
    // Blended 2 of 5 ticks into once4 (f8 0): the floats mixed, the word channel 1's.
    bone_BlendToAnimation(&p, once, 5, 0);
    advance(2);
    bone_GetFrameMotion(&p, &m);
    EXPECT_NEAR(m.f8, 0.6f, 1e-6f);
    EXPECT_EQ(m.word, 0u);  // walk8 at frame 4
}

TEST_F(BonePlayerTest, ThePoseTurnsEachBoneByItsKeys) {
    FloatMatrix out[64];
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    advance(2);  // frame 2: the arm halfway to 90 degrees about z
    ASSERT_EQ(bone_GetBoneMatrices(&p, out, 64), 2);
    const f32 s = std::sin(0.3926991f), c = std::cos(0.3926991f);
    Quat q(0, 0, s, c);
    FloatMatrix3 expect;
    quat_ToMatrix3(&q, &expect);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[1].m[r][k], expect.m[r * 3 + k], 1e-5f) << r << k;
    EXPECT_FLOAT_EQ(out[1].m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(out[1].m[3][3], 1.0f);
    EXPECT_NEAR(out[0].m[0][0], 1.0f, 1e-6f);

    // Per-frame positions become the translations.
    bone_SetAnimation(&p, 1, spin, BONE_OWN_FLAGS);
    ASSERT_EQ(bone_GetBoneMatrices(&p, out, 64), 4);
    EXPECT_FLOAT_EQ(out[0].m[3][2], 3.0f);
    advance(2);
    bone_GetBoneMatrices(&p, out, 64);
    EXPECT_FLOAT_EQ(out[0].m[3][0], 4.0f);
    EXPECT_NEAR(out[0].m[0][0], -1.0f, 1e-5f);  // half a turn about y at frame 2
    // The override's skeleton is posed: spin's four bones over walk8's two channels.
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    EXPECT_EQ(bone_SetOverrideSkeleton(&p, spin), nullptr);
    EXPECT_EQ(bone_GetBoneMatrices(&p, out, 64), 4);
    EXPECT_EQ(bone_GetBoneMatrices(&p, out, 3), 3);
}

TEST_F(BonePlayerTest, EventsFireOnceWhenTheEntryChanges) {
    std::vector<u32> ids;
    auto collect = [](u32 id, void* v) { static_cast<std::vector<u32>*>(v)->push_back(id); };
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    bone_DispatchEvents(&p, collect, &ids);  // entry 0 is the one stored when it started
    EXPECT_TRUE(ids.empty());
    advance(2);
    bone_DispatchEvents(&p, collect, &ids);
    advance(1);
    bone_DispatchEvents(&p, collect, &ids);  // still entry 1
    EXPECT_EQ(ids, (std::vector<u32>{2, 3}));
    advance(3);
    bone_DispatchEvents(&p, collect, &ids);  // frame 6: entry 3
    EXPECT_EQ(ids, (std::vector<u32>{2, 3, 4}));
    EXPECT_EQ(bone_FirstEvent(walk), &walk->events[0]);
    EXPECT_EQ(bone_LastEvent(walk), &walk->events[3]);
}

TEST_F(BonePlayerTest, FrameBitsAndChannelReset) {
    BoneChannelState c{walk, 0.5f, 0.125f, 0xFFFFu | BONE_FINISHED};
    bone_ClearFrame(&c);
    EXPECT_EQ(c.state, BONE_FINISHED);
    c.state = 0xFFFFu | BONE_FINISHED;
    bone_SetDefaultFrame(&c);
    EXPECT_EQ(c.state, BONE_OWN_FLAGS | BONE_FINISHED);
    bone_SetAnimation(&p, 1, walk, BONE_OWN_FLAGS);
    advance(3);
    bone_BlendToAnimation(&p, once, 5, 0);
    bone_ResetChannel(&p);
    EXPECT_FLOAT_EQ(p.channel[0].position, 0.0f);
    EXPECT_EQ(p.channel[0].state, BONEFILE_LOOP);
    EXPECT_EQ(p.channel[1].anim, nullptr);
}

TEST_F(BonePlayerTest, HierarchyPositionsFollowTheParents) {
    FloatMatrix out[64];
    bone_SetAnimation(&p, 1, spin, BONE_OWN_FLAGS);
    advance(2);
    bone_GetBoneMatrices(&p, out, 64);
    bone_HierarchyPositions(&p);
    const BoneWork* w = bone_WorkArea();
    EXPECT_FLOAT_EQ(w[0].position[1], 0.0f);
    // MID hangs 1 above ROOT, TIP 1 above MID (both untouched by the turn about y).
    EXPECT_NEAR(w[1].position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(w[2].position[1], 2.0f, 1e-6f);
    EXPECT_EQ(bone_WorkMatrix(spin, &spin->bones[2]), &w[2]);
}

}  // namespace
