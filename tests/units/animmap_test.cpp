// Animation maps: the slot names, maps read from scrambled .adm files (slot 0 filling,
// the fallback for a missing map or a missing slot 0), controllers per object over
// shared bones files, requests that wait for the playing cycle, the motion step, skin
// matrices, the shutdown that frees everything once, and the demo soldier's map.
#include <cstring>
#include <string>

#include "core/fx.h"
#include "tests/units/scenario.h"
#include "tests/units/units_fixture.h"

namespace {

class AnimMapTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        for (const char* n : {"walk8", "once4", "spin"}) ASSERT_NO_FATAL_FAILURE(bones(n));
        ASSERT_NO_FATAL_FAILURE(startMaps());
    }
    // The map that holds the controller's slots.
    static const AnimMap* mapOf(const AnimController* c) {
        for (const AnimMap* m = animmap_Root->first; m; m = m->next)
            if (m->slots == c->slots) return m;
        return nullptr;
    }
    dcb objects[4] = {};
};

TEST(AnimMapNames, SlotNamesGiveTheirNumbers) {
    struct Case {
        const char* name;
        i32 slot;
    } cases[] = {
        {"anim_reset", 0},
        {"anim_idle", 1},
        {"anim_idle_10", 10},
        {"anim_idle_crouch", 11},
        {"anim_jump_loop", 13},
        {"anim_alert", 15},
        {"anim_taunt_3", 18},
        {"anim_attack_14", 32},
        {"anim_climb_left", 36},
        {"ANIM_RUN_FORWARD", 37},
        {"anim_run_forwardleft", 44},
        {"anim_run_fast", 45},
        {"anim_damage_2", 47},
        {"anim_walk_back", 68},
        {"anim_walk_crouch_left", 78},
        {"anim_walk_prone_forwardleft", 87},
        {"anim_misc_climb_up_from_ground", 128},
        {"anim_cover_attack", 139},
        {"anim_death_bullet_hip_forward", 168},
        {"anim_death_bullet_head_back", 178},
        {"anim_death_bullet_leftfoot_left", 227},
        {"anim_death_grenade_left", 231},
        {"anim_death_drown", 234},
        {"anim_idle_11", -1},
        {"anim_run", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(animmap_NameToIndex(c.name), c.slot) << c.name;
    EXPECT_EQ(animmap_NameToIndex(nullptr), -1);
    i32 named = 0;
    for (i32 i = 0; i < ANIMMAP_SLOTS; ++i) named += animmap_SlotName(i)[0] != 0;
    EXPECT_EQ(named, 150);
    for (i32 unnamed : {14, 48, 63, 88, 127, 140, 167, 235, 255}) EXPECT_STREQ(animmap_SlotName(unnamed), "") << unnamed;
}

TEST_F(AnimMapTest, SlotZeroFillsEverySlotTheMapDoesNotName) {
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm",
                                      "// a test map\n"
                                      "anim anim_run_forward once4.bad\n"
                                      "anim anim_reset walk8.bad\n"
                                      "anim no_such_slot once4.bad\n"
                                      "anim anim_idle\n"));
    EXPECT_EQ(animmap_LoadModelMap("man.3di", DEF_STARTUP_SEED), 1);
    animmap_AttachToObject(&objects[0]);
    AnimController* c = objects[0].anim;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owner, &objects[0]);
    ASSERT_NE(c->slots[0], nullptr);
    EXPECT_STREQ(c->slots[0]->name, "walk8.bad");
    EXPECT_STREQ(c->slots[37]->name, "once4.bad");
    for (i32 i : {1, 2, 36, 38, 255}) EXPECT_EQ(c->slots[i], c->slots[0]) << i;
    EXPECT_STREQ(mapOf(c)->name, "man.adm");
    // The object plays slot 0 from its start, with slot 0's bone set-up.
    EXPECT_EQ(c->player.channel[0].anim, c->slots[0]->bones);
    EXPECT_EQ(c->player.skeleton, c->slots[0]->bones);
    EXPECT_EQ(c->player.channel[0].state, BONEFILE_LOOP);
    EXPECT_EQ(c->entry, c->slots[0]);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(AnimMapTest, AMissingMapOrSlotZeroPlaysTheFallback) {
    EXPECT_EQ(animmap_LoadModelMap("ghost", DEF_STARTUP_SEED), 0);
    animmap_AttachToObject(&objects[0]);
    AnimController* c = objects[0].anim;
    ASSERT_NE(c, nullptr);
    for (i32 i : {0, 1, 128, 255}) {
        ASSERT_NE(c->slots[i], nullptr);
        EXPECT_STREQ(c->slots[i]->name, "failsafe.bad");
        EXPECT_EQ(c->slots[i]->bones, animmap_Root->fallback);
    }
    // A map without anim_reset: slot 0, and every slot it leaves open, play the fallback.
    ASSERT_NO_FATAL_FAILURE(scrambled("nozero.adm", "anim anim_idle once4.bad\n"));
    EXPECT_EQ(animmap_LoadModelMap("nozero", DEF_STARTUP_SEED), 1);
    animmap_AttachToObject(&objects[1]);
    c = objects[1].anim;
    EXPECT_EQ(c->slots[0]->bones, animmap_Root->fallback);
    EXPECT_STREQ(c->slots[1]->name, "once4.bad");
    EXPECT_EQ(c->slots[2]->bones, animmap_Root->fallback);
    EXPECT_EQ(c->player.channel[0].anim, animmap_Root->fallback);
    // A bones file that is not there gives the fallback's entry in its slot.
    ASSERT_NO_FATAL_FAILURE(scrambled("holes.adm", "anim anim_reset walk8.bad\nanim anim_idle gone.bad\n"));
    animmap_LoadModelMap("holes", DEF_STARTUP_SEED);
    animmap_AttachToObject(&objects[2]);
    EXPECT_STREQ(objects[2].anim->slots[1]->name, "failsafe.bad");
    EXPECT_TRUE(logged("bonefile_LoadBonesFile: Couldn't find gone.bad")) << errorLog();
}

TEST_F(AnimMapTest, ObjectsOfOneModelShareTheFilesWithAControllerEach) {
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm", "anim anim_reset walk8.bad\nanim anim_run_forward once4.bad\n"));
    ASSERT_NO_FATAL_FAILURE(scrambled("dog.adm", "anim anim_reset once4.bad\n"));
    EXPECT_EQ(animmap_LoadModelMap("man", DEF_STARTUP_SEED), 1);
    animmap_AttachToObject(&objects[0]);
    const u32 loaded = blocks();
    EXPECT_EQ(animmap_LoadModelMap("man", DEF_STARTUP_SEED), 1);
    animmap_AttachToObject(&objects[1]);
    EXPECT_EQ(animmap_LoadModelMap("dog", DEF_STARTUP_SEED), 1);
    animmap_AttachToObject(&objects[2]);
    AnimController *a = objects[0].anim, *b = objects[1].anim, *d = objects[2].anim;
    ASSERT_TRUE(a && b && d);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->slots, b->slots);
    EXPECT_EQ(mapOf(a), mapOf(b));
    EXPECT_EQ(b->owner, &objects[1]);
    // The dog's map reuses the entry (and so the one loaded file) the man's map made.
    EXPECT_EQ(d->slots[0], a->slots[37]);
    EXPECT_EQ(d->slots[0]->bones, a->slots[37]->bones);
    // The second object cost a controller, the third a controller and a map: no file.
    EXPECT_EQ(blocks(), loaded + 3);
    // Each controller plays on its own.
    objects[0].animSlot = 37;
    i32 step[3];
    animmap_UpdateObjectMotion(step, a, &objects[0]);
    EXPECT_EQ(a->player.channel[1].anim, a->slots[37]->bones);
    EXPECT_EQ(b->player.channel[1].anim, nullptr);
}

// A request lets the looping animation finish its cycle, then becomes the playing slot,
// which is blended in over 10 ticks.
TEST_F(AnimMapTest, ARequestWaitsForTheCycleThenBlends) {
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm", "anim anim_reset walk8.bad\nanim anim_run_forward once4.bad\n"));
    animmap_LoadModelMap("man", DEF_STARTUP_SEED);
    animmap_AttachToObject(&objects[0]);
    AnimController* c = objects[0].anim;
    Scenario s;
    s.add(&objects[0]);
    s.at(3, "request 0 37");
    std::vector<std::string> lines = s.run(20, [&](u32 t) {
        char text[80];
        snprintf(text, sizeof text, "%u: slot %d request %d %s%s", t, objects[0].animSlot, objects[0].animRequest,
                 c->player.channel[0].anim == c->slots[37]->bones ? "once4" : "walk8",
                 c->player.channel[1].anim ? " blending" : "");
        return std::string(text);
    });
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[3], "3: slot 0 request 37 walk8");
    EXPECT_EQ(lines[7], "7: slot 0 request 37 walk8");  // the cycle ends this tick
    EXPECT_EQ(lines[8], "8: slot 37 request 0 walk8");
    EXPECT_EQ(lines[9], "9: slot 37 request 0 walk8 blending");
    EXPECT_EQ(lines[17], "17: slot 37 request 0 walk8 blending");
    EXPECT_EQ(lines[18], "18: slot 37 request 0 once4");
    // Cleared so it ended: walk8 lost its loop flag when asked to change.
    EXPECT_EQ(c->player.channel[0].state & BONE_LOOP, 0u);
}

TEST_F(AnimMapTest, TheMotionBecomesAWorldStepAlongTheHeading) {
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm", "anim anim_reset walk8.bad\nanim anim_idle once4.bad\n"));
    animmap_LoadModelMap("man", DEF_STARTUP_SEED);
    animmap_AttachToObject(&objects[0]);
    AnimController* c = objects[0].anim;
    const i32 unit = static_cast<i32>(0.30855f * 65536.0f);  // f8 of 1.0 at full weight
    struct Case {
        u32 heading;
        i32 x, y;
    } cases[] = {{0, unit >> 1, 0}, {0x40000000u, 0, unit >> 1}, {0x80000000u, -(unit >> 1), 0}};
    for (const Case& k : cases) {
        objects[0].place.yaw = k.heading;
        i32 step[3];
        animmap_UpdateObjectMotion(step, c, &objects[0]);
        EXPECT_NEAR(step[0], k.x, 1) << k.heading;
        EXPECT_NEAR(step[1], k.y, 1) << k.heading;
        EXPECT_EQ(step[2], 0);
    }
    // walk8's second record carries the word 16 into the shared motion flags.
    EXPECT_EQ(animmap_MotionFlags, 16u);
    // once4 (played through slot 1) rises along f12, and its root offset follows f16 and f12.
    objects[0].place.yaw = 0;
    objects[0].animSlot = 1;
    bone_SetAnimation(&c->player, 1, c->slots[1]->bones, 0);
    c->entry = c->slots[1];
    i32 step[3];
    animmap_UpdateObjectMotion(step, c, &objects[0]);
    EXPECT_EQ(step[2], static_cast<i32>(0.5f * 0.30855f * 65536.0f));
    i32 x, y;
    animmap_GetRootOffsetXY(&objects[0], &x, &y);
    EXPECT_EQ(x, static_cast<i32>(0.5f * 20221.133f));
    EXPECT_EQ(y, static_cast<i32>(0.5f * -20221.133f));
}

TEST_F(AnimMapTest, SkinMatricesComeFromTheSkinnedBonesAndTheParts) {
    AnimController* c = animmap_NewController();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(animmap_LoadSlot(c, "spin", 0), 1);
    // Three parts: part 1 hangs on node 0, 1.0 ahead; part 2 on node 1, 1.0 up; part 3
    // names a node that is not a part.
    CModelPart parts[4] = {};
    parts[1].pivot[0] = 0x10000;
    parts[2].node = 1;
    parts[2].pivot[2] = 0x10000;
    parts[3].node = 9;
    CModel model{};
    model.partCount = 4;
    model.parts = parts;
    FloatMatrix out[ANIMMAP_SKIN_MATRICES];
    for (FloatMatrix& m : out) fmat_Identity(&m);
    out[3].m[3][0] = 42.0f;
    // ROOT (skin 0) at frame 0 sits at (1, 2, 3); MID (2) and TIP (5) at their offsets;
    // LOOSE drives no skin matrix.
    EXPECT_EQ(animmap_BuildSkinMatrices(c, out, &model), 3);
    auto t = [&](int i) { return std::vector<f32>{out[i].m[3][0], out[i].m[3][1], out[i].m[3][2]}; };
    EXPECT_EQ(t(0), (std::vector<f32>{1, 2, 3}));
    EXPECT_EQ(t(1), (std::vector<f32>{1, 2, 4}));  // own pivot (0, 0, 1) through part 0's matrix
    EXPECT_EQ(t(2), (std::vector<f32>{1, 4, 3}));  // node 1's pivot taken off, its own (0, 1, 0) added
    EXPECT_EQ(t(3), (std::vector<f32>{42, 0, 0}));  // skipped
    EXPECT_EQ(t(5), (std::vector<f32>{0, 1, 0}));
    // The renderer's axes: half a turn of the root about y at frame 2 flips x and z.
    animmap_StepController(c);
    animmap_StepController(c);
    animmap_BuildSkinMatrices(c, out, nullptr);
    EXPECT_NEAR(out[0].m[0][0], -1.0f, 1e-5f);
    EXPECT_NEAR(out[0].m[2][2], -1.0f, 1e-5f);
    EXPECT_NEAR(out[0].m[1][1], 1.0f, 1e-5f);
    // A float-vertex level has no mesh groups until the model reader gives them.
    RModel level{};
    EXPECT_EQ(animmap_BuildSkinMatricesFloat(c, out, &level), 3);
}

TEST_F(AnimMapTest, AWeaponControllerFillsItsOwnSlots) {
    AnimController* c = animmap_NewController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owner, nullptr);
    EXPECT_STREQ(c->slots[0]->name, "failsafe.bad");
    EXPECT_EQ(animmap_LoadSlot(c, "walk8.bad", 0), 1);
    EXPECT_EQ(c->player.channel[0].anim, c->slots[0]->bones);
    EXPECT_EQ(animmap_LoadSlot(c, "once4", 3), 1);
    EXPECT_STREQ(animmap_GetSlot(c, 3)->name, "once4.bad");
    EXPECT_EQ(animmap_LoadSlot(c, "", 1), 0);
    EXPECT_EQ(animmap_LoadSlot(c, "gone", 2), 0);
    EXPECT_STREQ(animmap_GetSlot(c, 2)->name, "failsafe.bad");
    EXPECT_EQ(animmap_LoadSlot(c, "once4", 256), 0);
    EXPECT_EQ(animmap_GetSlot(c, -1), nullptr);
    // Two weapons get maps of their own.
    AnimController* d = animmap_NewController();
    EXPECT_NE(d->slots, c->slots);
}

TEST_F(AnimMapTest, MissionEndFreesEverythingOnce) {
    animmap_Shutdown();
    const u32 before = blocks();
    animmap_Start();
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm", "anim anim_reset walk8.bad\nanim anim_run_forward once4.bad\n"));
    ASSERT_NO_FATAL_FAILURE(scrambled("dog.adm", "anim anim_reset once4.bad\nanim anim_idle walk8.bad\n"));
    for (int i = 0; i < 2; ++i) {
        animmap_LoadModelMap("man", DEF_STARTUP_SEED);
        animmap_AttachToObject(&objects[i]);
    }
    animmap_LoadModelMap("dog", DEF_STARTUP_SEED);
    animmap_AttachToObject(&objects[2]);
    animmap_LoadModelMap("ghost", DEF_STARTUP_SEED);
    animmap_AttachToObject(&objects[3]);
    AnimController* w = animmap_NewController();
    animmap_LoadSlot(w, "once4", 0);
    animmap_LoadSlot(w, "spin", 1);
    EXPECT_GT(blocks(), before);
    animmap_Shutdown();
    EXPECT_EQ(blocks(), before);
    EXPECT_EQ(animmap_Root, nullptr);
    for (const dcb& o : objects) EXPECT_EQ(o.anim, nullptr);
    // Without the maps started the loaders give nothing.
    EXPECT_EQ(animmap_LoadModelMap("man", DEF_STARTUP_SEED), 0);
    EXPECT_EQ(animmap_NewController(), nullptr);
    animmap_AttachToObject(&objects[0]);
    EXPECT_EQ(objects[0].anim, nullptr);
    // The next mission start begins again.
    animmap_Start();
    EXPECT_NE(animmap_Root, nullptr);
}

TEST_F(AnimMapTest, ModelsAreDrawnAsBoneObjects) {
    ModelHeader* m = model_BuildBox("man", 0x8000, 0x8000, 0x10000);
    ASSERT_NE(m, nullptr);
    m->drawHandler[0] = nullptr;
    m->transformHandler = nullptr;
    animmap_SetBoneRenderHooks(m);
    EXPECT_EQ(m->drawType[0], u32('b') << 24 | u32('o') << 16 | u32('n') << 8 | u32('e'));
    EXPECT_NE(m->drawHandler[0], nullptr);
    EXPECT_NE(m->transformHandler, nullptr);
    animmap_SetBoneRenderHooks(nullptr);
}

// The demo soldier: its map in ravero.pff, scrambled, names a bones file for every slot
// the infantry plays, and two soldiers made by the world share them with a controller each.
TEST_F(AnimMapTest, TheDemoSoldiersShareTheirMap) {
    animmap_Shutdown();
    ASSERT_NO_FATAL_FAILURE(mountDemo());
    ASSERT_EQ(itemdef_LoadFile("items.def", DEF_STARTUP_SEED), 0);
    animmap_Start();
    ASSERT_NE(animmap_Root->fallback, nullptr);
    dcb* a = dcb_CreatePlayerOrganic(nullptr, 1, 0, 1);
    dcb* b = dcb_CreatePlayerOrganic(nullptr, 2, 0, 2);
    ASSERT_TRUE(a && b && a->anim && b->anim);
    EXPECT_NE(a->anim, b->anim);
    EXPECT_EQ(a->anim->slots, b->anim->slots);
    EXPECT_STREQ(mapOf(a->anim)->name, "soldier.adm");
    AnimEntry** slots = a->anim->slots;
    std::vector<i32> played = {1, 2, 3, 11, 12, 13, 19, 20, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139};
    for (i32 i = 33; i <= 44; ++i) played.push_back(i);
    for (i32 i = 64; i <= 87; ++i) played.push_back(i);
    for (i32 i = 168; i <= 234; ++i) played.push_back(i);
    for (i32 i : played) {
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_STRNE(slots[i]->name, "failsafe.bad") << animmap_SlotName(i);
        EXPECT_NE(slots[i]->bones, nullptr) << animmap_SlotName(i);
    }
    EXPECT_STREQ(slots[37]->name, "sold_run.bad");
    EXPECT_EQ(slots[37]->bones->boneCount, 15u);
    // One runs, one walks: each moves by its own animation's motion.
    a->animSlot = 37;
    b->animSlot = 64;
    Scenario s;
    s.add(a);
    s.add(b);
    s.run(40, [](u32) { return std::string(); });
    EXPECT_GT(a->place.x, b->place.x);
    EXPECT_GT(b->place.x, 0);
    EXPECT_EQ(errorLog().find("bonefile"), std::string::npos) << errorLog();
}

}  // namespace
