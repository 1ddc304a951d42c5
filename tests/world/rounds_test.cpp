// Rounds: the table and its ring, firing, pellets and the flight step with its
// sub-steps, pass-throughs, resting grenades, gravity, terrain and water.
#include "tests/world/rounds_fixture.h"

namespace {

TEST_F(RoundsTest, TheRingWrapsAndAnOverwrittenRoundGivesBackItsLight) {
    const i32 lit = ammo("lit");
    dcb* first = fire(lit, 0, 0, 10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rounds_SlotOf(first), 1);  // slot 0 comes only after slot 511
    const u32 firstLight = rounds_Light(first);
    EXPECT_NE(firstLight, 0u);
    dcb* r = nullptr;
    for (i32 i = 2; i <= 512; ++i) r = fire(lit, 0, 0, 10);
    EXPECT_EQ(rounds_SlotOf(r), 0);
    EXPECT_EQ(rounds_Id(r), 0u);
    hookrec_Clear();
    dcb* wrapped = fire(lit, 0, 0, 10, 0, 0, nullptr, 77);
    EXPECT_EQ(wrapped, first);  // the 513th overwrites the first
    EXPECT_EQ(rounds_Id(wrapped), 77u);
    ASSERT_NE(hookrec_Last("dlight_Remove"), nullptr);
    EXPECT_EQ(hookrec_Last("dlight_Remove")->value, static_cast<i64>(firstLight));
    EXPECT_EQ(hookrec_Count("dlight_Add"), 1u);  // the light was free again for the new round
}

TEST_F(RoundsTest, FiringTakesTheAmmunitionAndMarksTheShooter) {
    dcb* shooter = soldier(-5, 0);
    shooter->team = 2;
    shooter->flags |= DCB_ON_OBJECT;
    dcb* r = fire(0, 0, 0, 1, 90, 0, shooter, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rounds_Id(r), 5u);
    EXPECT_EQ(rounds_Tint(r), 0xB9FFA0A0u);
    EXPECT_NEAR(r->vel[1], 10 * U, 64);  // heading 90: along +y
    EXPECT_NEAR(r->vel[0], 0, 64);
    EXPECT_EQ(rounds_AgeLeft(r), 124);
    EXPECT_EQ(rounds_Mass(r), U);
    EXPECT_TRUE(rounds_Flags(r) & AMMO_NOCOLLIDE);  // its shooter rests on an object
    EXPECT_EQ(shooter->flags & (0x4000 | 0x8000000), 0x4000u | 0x8000000u);
    EXPECT_EQ(rounds_FindByOwnerAndId(shooter, 5), r);
    EXPECT_EQ(rounds_FindByOwnerAndId(shooter, 6), nullptr);
}

TEST_F(RoundsTest, AnInstantKillZoneMakesAnImpactAndNoRound) {
    Placement p{3 * U, 4 * U, 0, 0, 0, 0};
    EXPECT_EQ(rounds_Fire(&p, nullptr, ammo("zone"), 0), 0);
    ASSERT_EQ(rounds_ImpactCount, 1);
    EXPECT_EQ(rounds_Impacts[0].kind, 8);
    EXPECT_EQ(rounds_Impacts[0].x, 3 * U);
    EXPECT_EQ(rounds_AllocIndex, 0);
}

TEST_F(RoundsTest, PelletsCarryNoIdTintOrModelAndEveryRunDrawsTheSame) {
    dcb* shooter = soldier(0, 0);
    shooter->objectId = 12;
    shooter->team = 1;
    gameloop_GameTick = 300;
    Placement p{0, 0, 2 * U, 0, 0, 0};
    const i32 last = rounds_Fire(&p, shooter, ammo("buck"), 9);
    EXPECT_EQ(last, 12);
    i32 first[12][3];
    for (i32 s = 1; s <= 12; ++s) {
        dcb* r = &rounds_Table[s];
        EXPECT_EQ(rounds_Id(r), 0u);
        EXPECT_EQ(rounds_Tint(r), 0u);
        EXPECT_EQ(r->typeIndex, 0u);
        EXPECT_EQ(rounds_Shooter(r), shooter);
        memcpy(first[s - 1], r->vel, sizeof first[0]);
    }
    EXPECT_NE(memcmp(first[0], first[1], sizeof first[0]), 0);
    // Another machine (another random state) at the same tick draws the same pellets.
    rounds_ClearAll();
    fx_SeedRandom(999);
    rounds_Fire(&p, shooter, ammo("buck"), 9);
    for (i32 s = 1; s <= 12; ++s) EXPECT_EQ(memcmp(first[s - 1], rounds_Table[s].vel, sizeof first[0]), 0) << s;
}

TEST_F(RoundsTest, ARoundWithoutSpeedOnlyFalls) {
    dcb* crate = make(4130, 0, 0, 0, 2, 2, 2, "crate4");
    dcb* r = fire(ammo("still"), 0, 0, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rounds_Speed(r->vel), 0);
    rounds_UpdateAll();
    EXPECT_EQ(r->vel[2], -ROUNDS_GRAVITY);
    EXPECT_EQ(r->place.z, U);  // it is not moved that tick
    EXPECT_EQ(rounds_AgeLeft(r), 123);
    EXPECT_EQ(crate->hp, 50);
    // Below 1/256 unit a tick the step still counts the speed as 0.
    rounds_UpdateAll();
    EXPECT_EQ(r->place.z, U);
    EXPECT_EQ(r->vel[2], -2 * ROUNDS_GRAVITY);
    rounds_UpdateAll();
    EXPECT_EQ(r->place.z, U - 2 * ROUNDS_GRAVITY);
}

TEST_F(RoundsTest, FlightAddsGravityAndDragAndHitsTheNearestObject) {
    dcb* near = make(4130, 15, 0, 0, 1, 1, 1.5, "crate2");
    dcb* far = make(4130, 18, 0, 0, 1, 1, 1.5, "crate2");
    dcb* r = fire(0, 0, 0, 1);
    rounds_UpdateAll();
    EXPECT_EQ(r->place.x, 10 * U);
    EXPECT_EQ(r->vel[2], -ROUNDS_GRAVITY);
    rounds_UpdateAll();  // the second tick meets the near crate at x = 14
    EXPECT_FALSE(rounds_IsLive(r));
    EXPECT_EQ(near->hp, 10);
    EXPECT_EQ(far->hp, 50);
    EXPECT_EQ(hookrec_Count("ptl_SpawnAt", near), 1u);  // the obj effect at the crate
}

TEST_F(RoundsTest, TwentyPassThroughsKeepTheRoundWhereItStarted) {
    // Twenty soldiers 0.45 apart along the path: a heavy round that ignores damage
    // passes each one, and the sub-steps run out before the end of its path.
    for (i32 k = 0; k < 21; ++k) soldier(1.0 + 0.45 * k, 0);
    dcb* r = fire(ammo("heavy"), 0, 0, 1.0);
    ASSERT_NE(r, nullptr);
    const i32 age = rounds_AgeLeft(r);
    rounds_UpdateAll();
    ASSERT_TRUE(rounds_IsLive(r));
    EXPECT_EQ(r->place.x, 0);
    EXPECT_EQ(r->place.z, U);
    EXPECT_EQ(rounds_AgeLeft(r), age);
    // Fewer soldiers: it goes through them all and ends the tick at its segment's end.
    rounds_ClearAll();
    dcb_OrganicCount = 5;
    dcb* s = fire(ammo("heavy"), 0, 0, 1.0);
    rounds_UpdateAll();
    EXPECT_GT(s->place.x, 9 * U);
    EXPECT_EQ(rounds_AgeLeft(s), age - 1);
}

TEST_F(RoundsTest, RestingGrenades) {
    struct Case {
        u32 flags;
        i32 age;
        bool live;
        u32 dirt;
    } cases[] = {
        {AMMO_IGNORE | AMMO_TGRENADE, 11, false, 1},  // goes off with its dirt effect
        {AMMO_IGNORE | AMMO_TGRENADE, 12, true, 0},
        {AMMO_IGNORE, 11, true, 0},  // not a grenade: it only runs out
        {AMMO_IGNORE, 1, false, 0},
    };
    for (const Case& c : cases) {
        rounds_ClearAll();
        hookrec_Clear();
        dcb* r = fire(ammo("grenade"), 5, 5, 0);
        rounds_Flags(r) = c.flags;
        rounds_AgeLeft(r) = c.age;
        rounds_UpdateAll();
        if (c.age == 1) rounds_UpdateAll();
        EXPECT_EQ(rounds_IsLive(r), c.live) << c.flags << " " << c.age;
        EXPECT_EQ(spawned("Effect_BullVDirt"), c.dirt) << c.flags << " " << c.age;
    }
}

TEST_F(RoundsTest, AGuidedRoundDetonatesAtItsNextStep) {
    dcb* r = fire(ammo("grenade"), 5, 5, 3);
    rounds_Flags(r) |= AMMO_DETONATE;
    rounds_UpdateAll();
    EXPECT_FALSE(rounds_IsLive(r));
    ASSERT_EQ(rounds_ImpactCount, 1);
    EXPECT_EQ(rounds_Impacts[0].kind, 5);
    EXPECT_EQ(rounds_Impacts[0].z, 3 * U);
}

TEST_F(RoundsTest, TheGroundStopsARoundAndAGrenadeBouncesToRest) {
    // Flat ground 4 units high everywhere.
    ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32) { return u8{8}; })), 0);
    dcb* r = fire(0, 0, 0, 6, 0, -30);
    for (i32 t = 0; t < 3 && rounds_IsLive(r); ++t) rounds_UpdateAll();
    EXPECT_FALSE(rounds_IsLive(r));
    EXPECT_EQ(spawned("Effect_BullVDirt"), 1u);
    // A thrown grenade loses half its speed at each bounce and comes to rest on the ground.
    dcb* g = fire(ammo("toss"), 0, 0, 4.5, 0, -45);
    for (i32 t = 0; t < 400 && !(rounds_Flags(g) & AMMO_IGNORE); ++t) rounds_UpdateAll();
    ASSERT_TRUE(rounds_IsLive(g));
    EXPECT_TRUE(rounds_Flags(g) & AMMO_NOGRAVITY);
    EXPECT_EQ(rounds_Speed(g->vel), 0);
    EXPECT_EQ(g->place.z, 4 * U);
    // It bursts with its dirt effect ten ticks before its time is out.
    const u32 bounces = spawned("Effect_BullVDirt");
    const i32 left = rounds_AgeLeft(g);
    ASSERT_GT(left, 11);
    for (i32 t = 0; t < left - 11; ++t) rounds_UpdateAll();
    EXPECT_TRUE(rounds_IsLive(g));
    rounds_UpdateAll();
    EXPECT_FALSE(rounds_IsLive(g));
    EXPECT_EQ(spawned("Effect_BullVDirt"), bounces + 1);
}

TEST_F(RoundsTest, WaterStopsARoundWithItsSplash) {
    env_WaterLevel = 2 * U;
    dcb* r = fire(0, 0, 0, 4, 0, -20);  // the ground below the water lies beyond this tick's path
    rounds_UpdateAll();
    EXPECT_FALSE(rounds_IsLive(r));
    EXPECT_EQ(spawned("Effect_WaterSplash"), 1u);
    EXPECT_TRUE(rounds_Flags(r) & AMMO_IGNOREDMG);
}

TEST_F(RoundsTest, DragAndWind) {
    ASSERT_EQ(loadAmmo("ammo slowing\n drag 0.5\nend\n"), 0);
    dcb* r = fire(0, 0, 0, 10);
    r->ammoType = static_cast<u32>(ammo("slowing"));
    r->vel[0] = 4 * U;
    r->vel[1] = r->vel[2] = 0;
    weather_Wind[0] = 2 * U;
    rounds_ApplyDrag(r);
    EXPECT_EQ(r->vel[0], U);  // (4 + 2) x 0.5 - 2
    env_WaterLevel = 20 * U;   // under water the wind does not reach it
    rounds_ApplyDrag(r);
    EXPECT_EQ(r->vel[0], U / 2);
}

TEST_F(RoundsTest, AFlyByPlaysTheZipNearTheListener) {
    ASSERT_EQ(loadAmmo("ammo zipper\n effects_table\n  zip Effect_AirExp none 0\n end\nend\n"), 0);
    sound_ListenerPos[0] = 5 * U;
    sound_ListenerPos[1] = 2 * U;
    sound_ListenerPos[2] = U;
    fire(ammo("zipper"), 0, 0, 1);
    rounds_UpdateAll();
    EXPECT_EQ(spawned("Effect_AirExp"), 1u);
    // A listener 40 units off the path on both ends hears nothing.
    rounds_ClearAll();
    hookrec_Clear();
    sound_ListenerPos[1] = 41 * U;
    fire(ammo("zipper"), 0, 0, 1);
    rounds_UpdateAll();
    EXPECT_EQ(spawned("Effect_AirExp"), 0u);
}

TEST_F(RoundsTest, TrailPuffsAgeByTheTicksDrawn) {
    rounds_DrawSmokePuffs(100, 640, 0);
    dcb* r = fire(0, 0, 0, 1);
    const i32 a = rounds_AddTrailPuff(r, 0, 0, 0, U, 0, 0, 1, 2);
    EXPECT_EQ(a, 1);
    rounds_DrawSmokePuffs(110, 640, 0);
    EXPECT_EQ(rounds_Trail[a].life, 20);
    rounds_DrawSmokePuffs(200, 640, 1);  // a frozen world ages nothing
    EXPECT_EQ(rounds_Trail[a].life, 20);
    rounds_DrawSmokePuffs(220, 640, 0);
    EXPECT_EQ(rounds_Trail[a].life, 0);
}

}  // namespace
