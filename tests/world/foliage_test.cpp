// Foliage clusters: their binding by tag, their matrices for game code, and their crowns
// swaying in a helicopter's rotor wash.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fmat.h"
#include "core/fx.h"
#include "render/objtype.h"
#include "render/scenewash.h"
#include "shell/gameloop.h"
#include "tests/world/world_fixture.h"
#include "world/objbehav.h"

namespace {

constexpr i32 U = 0x10000;

class Foliage : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        fx_BuildSinTable();
        scene_ClearWashVolumes();
        memset(groups, 0, sizeof groups);
        memset(&level, 0, sizeof level);
        groups[0].parent = -1;
        groups[1].parent = 0;
        groups[1].pivot[1] = 3.0f;  // the crown hangs 3 units up the trunk
        level.partCount = 2;
        level.groups = groups;
        gameloop_GameTick = 2000;
    }
    void TearDown() override {
        scene_ClearWashVolumes();
        gameloop_GameTick = 0;
        WorldTest::TearDown();
    }
    // A full-strength wash under a craft hovering 10 units over the origin.
    void hover() {
        const i32 h = scene_AddWashVolume(&craft, 12 * U, 15 * U, U);
        ASSERT_NE(h, 0);
        i32 m[16] = {};
        m[0] = m[5] = m[10] = 0x400000;
        m[11] = 10 * U;
        scene_UpdateWashVolume(h, &craft, m, 30 * U, U);
    }
    // How far the top of the crown (5 units above its pivot) stands from where the
    // still cluster has it.
    f32 crownOffset(dcb* o) {
        tgrp_Draw(&level, 0, o, 0);
        const f32 top[3] = {0.0f, 8.0f, 0.0f};
        FloatMatrix still;
        fmat_FromPlacement(&still, &o->place);
        f32 a[3], b[3];
        fmat_TransformPoint(&objtype_NodeMatrices[1], top, a);
        fmat_TransformPoint(&still, top, b);
        f32 d = 0.0f;
        for (int i = 0; i < 3; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
        return d;
    }
    MeshGroup groups[2];
    RModel level;
    dcb craft{};
};

TEST_F(Foliage, TheClusterTagBindsItsOwnHandlersAndClass) {
    ObjDrawFn draw = nullptr;
    ObjHookFn hook = nullptr;
    objtype_GetDrawHandlers(objtype_Tag("tgrp"), &draw, &hook);
    EXPECT_EQ(draw, tgrp_Draw);
    EXPECT_EQ(hook, objtype_EmptyHook);
    EXPECT_EQ(objtype_GetTransformHandler(objtype_Tag("tgrp")), tgrp_Transform);
    const struct {
        const char* tag;
        ObjThinkFn think;
        ObjInitFn init;
    } rows[] = {{"tgrp", tgrp_Think, tgrp_Init}, {"TGRP", tgrp_Think, tgrp_Init}, {"wham", wham_Think, wham_Init}};
    for (const auto& r : rows) {
        ObjThinkFn think = nullptr;
        ObjInitFn init = nullptr;
        objclass_FindByTag(r.tag, &think, &init);
        EXPECT_EQ(think, r.think) << r.tag;
        EXPECT_EQ(init, r.init) << r.tag;
    }
}

TEST_F(Foliage, TheTransformGivesTheScaledPlacementInEveryEntry) {
    CModel cm;
    memset(&cm, 0, sizeof cm);
    cm.partCount = 3;
    ItemDef def{};
    def.scale = 2 * U;
    dcb o{};
    o.def = &def;
    o.place = Placement{10 * U, -4 * U, U, 0x40000000, 0, 0};
    objtype_Transforms[3].m[0] = 12345;  // past the model's parts: left alone
    const FixMatrix* t = tgrp_Transform(&cm, &o, 0);
    ASSERT_EQ(t, objtype_Transforms);
    FixMatrix want{};
    fxmat_FromPlacementScaled(&want, &o.place, 2 * U);
    want.m[15] = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&t[i], &want, sizeof want), 0) << i;
    EXPECT_EQ(objtype_Transforms[3].m[0], 12345);
    // The object's own scale comes first.
    o.scale = U / 2;
    tgrp_Transform(&cm, &o, 0);
    want = FixMatrix{};
    fxmat_FromPlacementScaled(&want, &o.place, U / 2);
    want.m[15] = 0;
    EXPECT_EQ(memcmp(&objtype_Transforms[2], &want, sizeof want), 0);
}

TEST_F(Foliage, CrownsSwayMoreNearTheWashAxisAndNeverLeaveTheTrunk) {
    ASSERT_NO_FATAL_FAILURE(hover());
    dcb near{}, far{};
    near.place = Placement{2 * U, 0, 0, 0, 0, 0};
    far.place = Placement{0, 40 * U, 0, 0, 0, 0};
    f32 nearMost = 0.0f, farMost = 0.0f;
    for (int t = 0; t < 64; ++t, ++gameloop_GameTick) {
        const f32 n = crownOffset(&near), f = crownOffset(&far);
        // The crown turns about its pivot and only a little: the trunk keeps it.
        EXPECT_LT(n, 1.0f) << t;
        nearMost = std::max(nearMost, n);
        farMost = std::max(farMost, f);
    }
    EXPECT_GT(farMost, 0.0f);
    EXPECT_GT(nearMost, 4.0f * farMost);
    // The trunk node is the placement whatever the wash.
    FloatMatrix still;
    fmat_FromPlacement(&still, &near.place);
    tgrp_Draw(&level, 0, &near, 0);
    EXPECT_EQ(memcmp(&objtype_NodeMatrices[0], &still, sizeof still), 0);
    // Outside the wash the cluster stands still.
    dcb out{};
    out.place = Placement{0, 60 * U, 0, 0, 0, 0};
    EXPECT_EQ(crownOffset(&out), 0.0f);
}

TEST_F(Foliage, ALevelWithoutACrownDrawsItsOneNode) {
    ASSERT_NO_FATAL_FAILURE(hover());
    level.partCount = 1;
    dcb o{};
    o.place = Placement{2 * U, 0, 0, 0, 0, 0};
    memset(&objtype_NodeMatrices[1], 0x7F, sizeof objtype_NodeMatrices[1]);
    const FloatMatrix marker = objtype_NodeMatrices[1];
    EXPECT_EQ(tgrp_Draw(&level, 0, &o, 0), 1);
    EXPECT_EQ(memcmp(&objtype_NodeMatrices[1], &marker, sizeof marker), 0);
    EXPECT_EQ(tgrp_Draw(nullptr, 0, &o, 0), 0);
    EXPECT_EQ(tgrp_Draw(&level, 0, nullptr, 0), 0);
}

}  // namespace
