// Line of sight, the alert zones, explosions, the debris count, footsteps and bullet
// splashes.
#include "tests/world/rounds_fixture.h"

namespace {

class SightTest : public RoundsTest {};

TEST_F(SightTest, SightChecks) {
    // Both points lie at height 1 and 20 units apart along x. The obstacles below are placed
    // between them.
    const i32 a[3] = {0, 0, U}, b[3] = {20 * U, 0, U};
    EXPECT_EQ(los_Check(nullptr, a, nullptr, b), LOS_CLEAR);
    // Points less than 1/32 unit apart on every axis are always in sight.
    const i32 c[3] = {2000, 2000, U + 2000};
    // A thirty-second of a unit is 2048 in 16.16. The offsets of 2000 stay below that, and the
    // length counts as zero.
    EXPECT_EQ(ray_Length(a, c), 0);
    EXPECT_EQ(los_CheckNear(nullptr, a, nullptr, c), LOS_CLEAR);
    // 800 units or more is never in sight for the near check.
    const i32 far[3] = {800 * U, 0, U};
    // The distance is exactly 800 units, so the limit itself already counts as too far.
    EXPECT_EQ(los_CheckNear(nullptr, a, nullptr, far), LOS_TOO_FAR);
    // A wall between them: minus the distance at which it blocks.
    dcb* w = make(4403, 10, 0, 0, 0.5, 4, 2, "wall");
    const i32 r = los_Check(nullptr, a, nullptr, b);
    EXPECT_LT(r, 0);
    // The wall is centred on x = 10 and reaches 0.5 to each side, so its near face is at 9.5. An
    // eighth of a unit is allowed for error.
    EXPECT_NEAR(-r, static_cast<i32>(9.5 * U), U / 8);
    // With its flags and type index cleared the wall no longer blocks, so the results that follow
    // come from water and ground alone.
    w->flags = 0;
    // Water: only when a level is set.
    w->typeIndex = 0;
    // The level is above both points, which puts the whole line under water. A level of 0 means no
    // water at all.
    env_WaterLevel = 2 * U;
    EXPECT_EQ(los_Check(nullptr, a, nullptr, b), LOS_CLEAR_WATER);
    EXPECT_EQ(los_CheckNear(nullptr, a, nullptr, b), LOS_CLEAR_WATER);
    env_WaterLevel = 0;
    EXPECT_EQ(los_Check(nullptr, a, nullptr, b), LOS_CLEAR);
    // A ridge of ground in between (the march looks at cells of four samples).
    ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32 col) { return u8(col >= 2 && col < 9 ? 40 : 0); })), 0);
    // The ridge spans columns 2 to 8, which is x = 4 to 16, and its bytes of 40 make it 20 units
    // high, far above the line at height 1.
    EXPECT_EQ(los_Check(nullptr, a, nullptr, b), LOS_TERRAIN);
}

TEST_F(SightTest, ClothBlocksOnlyASightTestBetweenTwoObjects) {
    dcb* tent = make(4130, 10, 0, 0, 0.5, 4, 2, "tent");
    setMaterial(tent, MAT_CLOTH);
    dcb* other = make(4130, 30, 0, 0, 0.5, 0.5, 0.5, "small");
    const i32 a[3] = {0, 0, U}, b[3] = {20 * U, 0, U};
    EXPECT_EQ(los_Check(nullptr, a, nullptr, b), LOS_CLEAR);
    // The points are the same as before, and only the object given for the far end differs. It
    // stands at x = 30, past the end of the line at 20, so the tent is what blocks.
    EXPECT_LT(los_Check(nullptr, a, other, b), 0);
}

TEST_F(SightTest, TheCrossingTestAndTheHullTest) {
    CModelVertex v[3] = {{0, 0, 0, 0}, {1024, 0, 0, 0}, {0, 1024, 0, 0}};  // 4 units a side
    CModelTri t{};
    t.v[0] = 0;
    t.v[1] = 1;
    t.v[2] = 2;
    struct Case {
        f64 x, y;
        i32 inside;
    } cases[] = {{1, 1, 1}, {3.9, 0.05, 1}, {3, 3, 0}, {-1, 1, 0}, {1, -0.01, 0}};
    // Vertices use 256 steps to a unit while the points are 16.16. The slanted side runs along x +
    // y = 4, so (3.9, 0.05) is just inside with 3.95 and (3, 3) is outside with 6.
    for (const Case& c : cases) {
        const i32 p[3] = {static_cast<i32>(c.x * U), static_cast<i32>(c.y * U), 0};
        EXPECT_EQ(los_PointInTriangle(p, &t, v, 3, M3DI_PLANE_XY), c.inside) << c.x << " " << c.y;
    }
    t.v[2] = 7;  // an index outside the part's table
    const i32 p[3] = {U, U, 0};
    // The point (1, 1) was inside a moment ago, so the 0 comes from the bad index: 7 is refused
    // against a table of 3 vertices.
    EXPECT_EQ(los_PointInTriangle(p, &t, v, 3, M3DI_PLANE_XY), 0);
    make(4130, 10, 0, 0, 1, 1, 1, "cube");
    RayTest ray;
    const i32 a[3] = {0, 0, U}, b[3] = {20 * U, 0, U}, hi[3] = {20 * U, 0, 5 * U / 2};
    ASSERT_EQ(ray_Build(&ray, a, b), 0);
    // Here 0 means blocked and 1 means free. The ray at height 1 runs into the cube, and the one
    // at 2.5 passes over it.
    EXPECT_EQ(ray_TestObjectList(dcb_Items, dcb_ItemCount, &ray), 0);
    const i32 high[3] = {0, 0, 5 * U / 2};
    ASSERT_EQ(ray_Build(&ray, high, hi), 0);
    EXPECT_EQ(ray_TestObjectList(dcb_Items, dcb_ItemCount, &ray), 1);
    // A ray from a point to itself has no direction, and the builder reports that with 1.
    EXPECT_EQ(ray_Build(&ray, a, a), 1);
}

class AlertTest : public RoundsTest {};

TEST_F(AlertTest, TheListsAndTheirLimits) {
    for (i32 i = 0; i < 256; ++i) alert_AddZone(i * U, 0, 0, U, 0, 0, 0, nullptr);
    EXPECT_EQ(alert_FrameZones.count, 255);  // the 256th is dropped
    // The seventh argument sends a zone to the mission list and the ALERT_TIMED flag sends it to
    // the timed one. With neither, it goes to the frame list.
    alert_AddZone(0, 0, 0, 3 * U, 1, 0, 1, nullptr);
    EXPECT_EQ(alert_MissionZones.count, 1);
    EXPECT_EQ(alert_MissionZones.zones[0].box[0], -3 * U);
    alert_AddZone(0, 0, 0, U, 1, ALERT_TIMED, 0, nullptr);
    EXPECT_EQ(alert_TimedZones[0].lifetime, ALERT_TIMED_LIFETIME);
    // Each call takes one tick off the lifetime, so this many calls bring it exactly to 0, the
    // mark of a free slot.
    for (i32 t = 0; t < ALERT_TIMED_LIFETIME; ++t) alert_AgeTimedZones();
    EXPECT_EQ(alert_TimedZones[0].lifetime, 0);
    alert_ResetFrameZones();
    EXPECT_EQ(alert_FrameZones.count, 0);
    // Only where this process runs the server.
    GameSetup.authority = 0;
    alert_AddZone(0, 0, 0, U, 0, 0, 0, nullptr);
    EXPECT_EQ(alert_FrameZones.count, 0);
}

TEST_F(AlertTest, ZonesAlertTheSoldiersStandingInThem) {
    dcb* man = soldier(1, 1);
    man->team = 2;
    man->group = 5;
    // The alert level, its timer and the muting flags live in the state block, so it must exist
    // before a zone is tested.
    ASSERT_NE(dcb_AllocStateBlock(man), nullptr);
    alert_AddTimedZone(0, 0, 0, 5 * U, 2, 2, 0, nullptr, 62);
    EXPECT_EQ(alert_TestTimedZones(man), 0);  // his own team's noise
    alert_AddTimedZone(0, 0, 0, 5 * U, 1, 2, 0, nullptr, 62);
    EXPECT_EQ(alert_TestTimedZones(man), 1);
    EXPECT_EQ(man->state->alert, 1);
    // At 62 ticks to a second this is at least 50 seconds, or 3100 ticks.
    EXPECT_GE(man->state->alertTimer, 50 * 62);
    alert_AddZone(0, 0, 0, 5 * U, 1, 0, 1, nullptr);
    EXPECT_EQ(alert_TestMissionZones(man), 1);
    EXPECT_EQ(man->state->alert, 2);
    // The zones are still there and still reach him, so the zeros below are due to these two
    // flags.
    man->state->attrib |= OBJSTATE_NO_MISSION_ALERT | OBJSTATE_NO_TIMED_ALERT;
    EXPECT_EQ(alert_TestMissionZones(man), 0);
    EXPECT_EQ(alert_TestTimedZones(man), 0);
}

TEST_F(AlertTest, FootstepsMakeNoiseByStanceAndSurface) {
    struct Case {
        bool water;
        u32 stance;
        u8 posture;
        i32 radius;  // units x 2
    } cases[] = {
        {true, 3, 0, 30},     // crouched in water: 15 units
        {true, 0, 0, 60},
        {false, 0, 0, 0},     // the terrain answers no attribute: no sound, no noise
    };
    for (const Case& c : cases) {
        // Clearing both lists makes slot 0 the slot used by this case and removes the previous
        // case's soldier.
        alert_ResetAll();
        dcb_ClearTables();
        dcb* man = soldier(1, 1, 0);
        man->team = 2;
        man->stance = c.stance;
        man->posture = c.posture;
        env_WaterLevel = c.water ? U : 0;
        dcb_PlayFootstep(1, man);
        if (!c.radius) {
            EXPECT_EQ(alert_TimedZones[0].lifetime, 0);
            continue;
        }
        ASSERT_EQ(alert_TimedZones[0].lifetime, ALERT_TIMED_LIFETIME);
        EXPECT_EQ(alert_TimedZones[0].flags, 0x104u);
        // A box is twice its reach in width, so a reach of 15 units is checked as 30.
        EXPECT_EQ(alert_TimedZones[0].box[1] - alert_TimedZones[0].box[0], c.radius * U);
    }
    // A crate underfoot gives its surface.
    alert_ResetAll();
    dcb* man = soldier(0, 0, 1);
    dcb* crate = make(4130, 0, 0, 0, 1, 1, 0.4, "box");
    setMaterial(crate, MAT_WOOD);
    env_WaterLevel = 0;
    EXPECT_EQ(dcb_SurfaceUnderFoot(man), static_cast<i32>(MAT_WOOD));
    dcb_PlayFootstep(0, man);
    EXPECT_EQ(alert_TimedZones[0].box[1] - alert_TimedZones[0].box[0], 40 * U);
}

TEST_F(AlertTest, BulletSplashesByWater) {
    dcb_BulletSplash(5 * U, 5 * U, U);
    EXPECT_EQ(spawned("Effect_BullVHDirt"), 1u);
    EXPECT_EQ(alert_FrameZones.count, 1);
    // The same height of 1 is now two units below the surface. The last splash, at 2.5, is only
    // half a unit below and adds no zone, which leaves the count at 2.
    env_WaterLevel = 3 * U;
    dcb_BulletSplash(5 * U, 5 * U, U);  // deep under the water
    EXPECT_EQ(spawned("Effect_BullVMud"), 1u);
    dcb_BulletSplash(5 * U, 5 * U, 5 * U / 2);  // just below the surface: nothing
    EXPECT_EQ(alert_FrameZones.count, 2);
}

class ExplodeTest : public RoundsTest {};

TEST_F(ExplodeTest, TwoMachinesDrawTheSameFragments) {
    Placement at{5 * U, 5 * U, U, 0, 0, 0};
    fx_SeedRandom(11);
    dcb_ExplodeObject(nullptr, &at, 8);
    // The next number drawn serves as a fingerprint of how far, and from which seed, the explosion
    // moved the random sequence.
    const i32 after1 = fx_Random();
    // Only the impacts are cleared, so below there is one impact but two alert zones and two
    // effects, one from each explosion.
    rounds_ClearImpacts();
    fx_SeedRandom(4242);
    dcb_ExplodeObject(nullptr, &at, 8);
    // The seeds before the two explosions differ, 11 and 4242, yet the sequence ends at the same
    // place. The caller's seed therefore has no influence on the fragments.
    EXPECT_EQ(fx_Random(), after1);
    ASSERT_EQ(rounds_ImpactCount, 1);
    EXPECT_EQ(rounds_Impacts[0].kind, 1);
    EXPECT_EQ(alert_FrameZones.count, 2);
    EXPECT_EQ(alert_FrameZones.zones[0].box[1] - alert_FrameZones.zones[0].box[0], 400 * U);
    EXPECT_EQ(spawned("Effect_AirExp"), 2u);
    // A networked game skips a barrel's fragments, not a charge's.
    GameSetup.networked = 1;
    fx_SeedRandom(11);
    dcb_ExplodeObject(nullptr, &at, 8);
    const i32 without = fx_Random();
    EXPECT_NE(without, after1);
    fx_SeedRandom(11);
    dcb_ExplodeCharge(nullptr, &at, 8);
    EXPECT_EQ(rounds_Impacts[rounds_ImpactCount - 1].kind, 5);
    // Differing from the number left by the run without fragments shows that the charge still drew
    // its own in a networked game.
    EXPECT_NE(fx_Random(), without);
}

TEST_F(ExplodeTest, DebrisChunksByThePartsArea) {
    struct Case {
        f64 dx, dy, dz;
        i32 chunks;
    } cases[] = {{2, 3, 0.5, 100}, {1, 1, 0.1, 20}, {0.5, 0.5, 0.5, 5}, {0.1, 0.1, 0.1, 0}};
    // The count does not grow in proportion to the size: a 2 x 3 piece gives five times the chunks
    // of a 1 x 1 piece, and the smallest gives none.
    for (const Case& c : cases)
        EXPECT_EQ(dcb_DebrisChunkCount(static_cast<i32>(c.dx * U), static_cast<i32>(c.dy * U), static_cast<i32>(c.dz * U)),
                  c.chunks)
            << c.dx << " " << c.dy << " " << c.dz;
}

TEST_F(ExplodeTest, AnImpactObjectGoesToTheEffectRing) {
    dcb_EnableCommonItemTypes();
    dcb* o = dcb_SpawnImpact(EXPLODE_IMPACT_EFFECT, U, 2 * U, 0, nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    // The scale varies from one object to the next, so only its range is checked: from half a unit
    // up to, but not including, one and a half.
    EXPECT_GE(o->scale, U / 2);
    EXPECT_LT(o->scale, 3 * U / 2);
    EXPECT_EQ(o->place.y, 2 * U);
    EXPECT_EQ(dcb_SpawnImpact(3, 0, 0, 0, nullptr, nullptr), nullptr);
    // One call in total means that the refused spawn above started no effect.
    EXPECT_EQ(hookrec_Count("ptl_SpawnAt"), 1u);
}

}  // namespace
