// Round hits: the segment tests over box models, glass, penetration, the direct-hit
// rules, the organics' part test and the shared hit record.
#include "tests/world/rounds_fixture.h"

#include "render/wake.h"
#include "world/los.h"

namespace {

class RoundHitsTest : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        ThinkLog::reset();
    }
    // A thin pane of glass (a building) across the x axis at x, 4 wide and 3 high.
    static dcb* pane(f64 x) {
        dcb* g = make(4402, x, 0, 0, 0.05, 2, 1.5, "pane");
        setMaterial(g, MAT_GLASS);
        return g;
    }
};

TEST_F(RoundHitsTest, TheSegmentTestFindsTheNearestFaceAndHonoursTheSideRules) {
    make(4130, 6, 0, 0, 1, 1, 1, "cube");
    make(4130, 3, 0, 0, 1, 1, 1, "cube");
    SegmentTest seg;
    const i32 a[3] = {0, 0, U}, b[3] = {10 * U, 0, U};
    rounds_BuildSegment(&seg, a, b, nullptr);
    ASSERT_EQ(rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &seg, 1), 0);
    EXPECT_EQ(seg.hitOwner, 1);
    EXPECT_NEAR(seg.hitDistance, 2 * U, 2);
    EXPECT_EQ(seg.hitSubowner, 0);
    // From inside the nearer cube: its one-sided faces are hit from behind only with
    // the either-side argument.
    const i32 inside[3] = {3 * U, 0, U};
    rounds_BuildSegment(&seg, inside, b, nullptr);
    ASSERT_EQ(rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &seg, 1), 0);
    EXPECT_EQ(seg.hitOwner, 1);
    EXPECT_NEAR(seg.hitDistance, U, 2);
    rounds_BuildSegment(&seg, inside, b, nullptr);
    ASSERT_EQ(rounds_TestObjectsAlongPath(dcb_Items, dcb_ItemCount, &seg), 0);
    EXPECT_EQ(seg.hitOwner, 0);  // front to back only: the far cube's near face
    EXPECT_NEAR(seg.hitDistance, 2 * U, 2);
    // Faces that are never hit, the ignored object and a segment that passes above.
    for (i32 t = 0; t < 12; ++t) dcb_Items[0].model->cmodel->parts[0].tris[t].flags = CTRI_NEVER_HIT;
    rounds_BuildSegment(&seg, a, b, &dcb_Items[1]);
    EXPECT_EQ(rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &seg, 1), 1);
    const i32 high[3] = {0, 0, 5 * U / 2}, highEnd[3] = {10 * U, 0, 5 * U / 2};
    rounds_BuildSegment(&seg, high, highEnd, nullptr);
    EXPECT_EQ(rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &seg, 1), 1);
    EXPECT_EQ(rounds_HitTestSpheres(dcb_Items, dcb_ItemCount, &seg), 0);  // within the bounding sphere
}

// Segments between any two points of the coordinates, even corner to corner, measure
// to the top of the length and keep their direction.
TEST_F(RoundHitsTest, ASegmentAcrossTheWholeCoordinateRangeKeepsItsLengthAtTheTop) {
    const i32 lo[3] = {INT32_MIN, INT32_MIN, INT32_MIN}, hi[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    const i32 mid[3] = {INT32_MIN, 0, 0}, far[3] = {INT32_MAX, 0, 0};
    SegmentTest seg;
    rounds_BuildSegment(&seg, lo, hi, nullptr);
    EXPECT_EQ(seg.length, INT32_MAX);
    for (i32 a = 0; a < 3; ++a) EXPECT_NEAR(seg.dir[a], 37837, 2);  // 1/sqrt(3) of a unit
    rounds_BuildSegment(&seg, far, mid, nullptr);
    EXPECT_EQ(seg.length, INT32_MAX);
    EXPECT_EQ(seg.dir[0], -65536);
    EXPECT_EQ(ray_Length(lo, hi), INT32_MAX);
    EXPECT_EQ(ray_Length(mid, mid), 0);
}

TEST_F(RoundHitsTest, ABulletPassesGlassAndHitsTheSoldierBehindInTheSameTick) {
    struct Case {
        const char* ammo;
    } cases[] = {{"default"}, {"he"}};
    for (const Case& c : cases) {
        dcb_ClearTables();
        models().clear();
        hookrec_Clear();
        dcb* glass = pane(4);
        dcb* man = soldier(7, 0);
        man->think = ThinkLog::think;
        ThinkLog::reset();
        dcb* r = fire(ammo(c.ammo), 0, 0, 1.2);
        rounds_UpdateAll();
        EXPECT_FALSE(rounds_IsLive(r)) << c.ammo;
        EXPECT_LT(man->hp, 100) << c.ammo;
        EXPECT_EQ(ThinkLog::calls[1], 1) << c.ammo;
        EXPECT_EQ(ThinkLog::last, man) << c.ammo;
        EXPECT_EQ(glass->hp, 800) << c.ammo;  // glass takes no direct damage
        EXPECT_EQ(hookrec_Count("ptl_SpawnAt", glass), 1u) << c.ammo;
    }
}

TEST_F(RoundHitsTest, PenetrationByEnergyAgainstArmourAndMaterial) {
    // Mass 0.5 at 10 units a tick: energy 50; cloth gives 5 per armour point + 1.
    struct Case {
        i32 factor, armour;
        bool goesOn;
        i32 speed;  // 16.16, when it goes on
    } cases[] = {
        {5 << 16, 9, false, 0},          // energy equal to the resistance: stopped
        {5 << 16, 8, true, 207243},      // sqrt((50 - 45) / 0.5) = 3.162
        {0, 100, true, 10 << 16},        // no factor: nothing happens
        {2000 << 16, 0, false, 0},       // heavy metal
    };
    for (const Case& c : cases) {
        rounds_ClearAll();
        dcb* r = fire(0, 0, 0, 5);
        rounds_Mass(r) = U / 2;
        rounds_Penetrate(c.factor, r, c.armour);
        EXPECT_EQ(rounds_IsLive(r), c.goesOn) << c.factor << " " << c.armour;
        if (c.goesOn) {
            EXPECT_NEAR(rounds_Speed(r->vel), c.speed, 300) << c.factor << " " << c.armour;
        }
    }
    // A grenade keeps its speed where it would stop.
    dcb* g = fire(ammo("toss"), 0, 0, 5);
    const i32 v = g->vel[0];
    rounds_Penetrate(2000 << 16, g, 5);
    EXPECT_TRUE(rounds_IsLive(g));
    EXPECT_EQ(g->vel[0], v);
}

TEST_F(RoundHitsTest, TheDirectHitRule) {
    dcb* shooter = soldier(-3, 0);
    shooter->group = 7;
    shooter->objectId = 40;
    dcb* crate = make(4130, 5, 0, 0, 1, 1, 1, "cube");
    crate->group = 9;
    crate->objectId = 41;
    crate->think = ThinkLog::think;
    dcb* bunker = make(4400, 8, 0, 0, 1, 1, 1, "cube");
    dcb* r = fire(0, 0, 0, 1, 0, 0, shooter);
    SegmentTest seg{};
    seg.material = MAT_METAL;
    seg.hitSubowner = 0;
    EXPECT_EQ(rounds_HitObject(r, crate, &seg), 1);
    EXPECT_EQ(crate->hp, 10);
    EXPECT_EQ(crate->lastAttacker, shooter);
    EXPECT_EQ(ThinkLog::calls[1], 1);
    EXPECT_EQ(rounds_Hit.damage, 40);
    EXPECT_EQ(rounds_Hit.object, crate);
    EXPECT_EQ(rounds_Hit.shooter, shooter);
    EXPECT_EQ(rounds_Hit.round, r);
    // The four attacked events of the mission.
    auto any = [](const u32* table, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (table[i]) return true;
        return false;
    };
    EXPECT_TRUE(any(event_GroupAttackedGroup, EVENT_GROUPS * 2));
    EXPECT_TRUE(any(event_ObjectAttackedGroup, EVENT_OBJECTS * 2));
    EXPECT_TRUE(any(event_GroupAttackedObject, EVENT_OBJECTS * 2));
    EXPECT_TRUE(any(event_ObjectAttackedObject, EVENT_OBJECTS * 10));
    // A second armour value: never damaged, and the round stops.
    EXPECT_EQ(rounds_HitObject(r, bunker, &seg), 1);
    EXPECT_EQ(bunker->hp, 2000);
    // Glass lets it go on; the object without a definition too.
    seg.material = MAT_GLASS;
    EXPECT_EQ(rounds_HitObject(r, crate, &seg), 0);
    dcb bare{};
    EXPECT_EQ(rounds_HitObject(r, &bare, &seg), 0);
}

TEST_F(RoundHitsTest, TheLocalPlayerScoresWhatItDestroys) {
    dcb* me = soldier(-3, 0);
    player_State.object = me;
    dcb* crate = make(4130, 5, 0, 0, 1, 1, 1, "cube");
    crate->hp = 30;
    dcb* r = fire(0, 0, 0, 1, 0, 0, me);
    SegmentTest seg{};
    wake.markerCount = 0;
    rounds_HitObject(r, crate, &seg);
    EXPECT_EQ(player_State.score, 500);  // hit points of its definition x 10
    // The value stands over the crate as a hit marker, at the smallest marker size.
    ASSERT_EQ(wake.markerCount, 1);
    const WakeMarker& m = wake.markers[0];
    EXPECT_EQ(m.value, 500);
    EXPECT_EQ(m.x, crate->place.x);
    EXPECT_EQ(m.y, crate->place.y);
    EXPECT_EQ(m.z, crate->place.z + 0x20000);
    EXPECT_EQ(m.size, 0x20000);
    EXPECT_EQ(m.life, WAKE_MARKER_LIFE);
    // A full marker list takes no more; the score still counts.
    wake.markerCount = WAKE_MARKERS;
    crate->hp = 30;
    rounds_HitObject(r, crate, &seg);
    EXPECT_EQ(player_State.score, 1000);
    EXPECT_EQ(wake.markerCount, WAKE_MARKERS);
    wake.markerCount = 0;
    // Hitting the player flashes its view.
    rounds_HitObject(r, me, &seg);
    EXPECT_EQ(player_State.hitFlash, 120);
}

TEST_F(RoundHitsTest, TheOrganicsPartTest) {
    dcb* a = soldier(5, 0);
    dcb* b = soldier(3, 0.4);
    SegmentTest seg;
    const i32 s[3] = {0, 0, U}, e[3] = {10 * U, 0, U};
    rounds_BuildSegment(&seg, s, e, nullptr);
    ASSERT_EQ(rounds_TestOrganicsAlongPath(dcb_Organics, dcb_OrganicCount, &seg), 0);
    EXPECT_EQ(seg.hitOwner, 1);  // the nearer one
    // Spawn protection, the ignored one and one behind the start are passed by.
    b->spawnProtection = 30;
    rounds_BuildSegment(&seg, s, e, a);
    EXPECT_EQ(rounds_TestOrganicsAlongPath(dcb_Organics, dcb_OrganicCount, &seg), 1);
    const i32 behind[3] = {6 * U, 0, U};
    rounds_BuildSegment(&seg, behind, e, nullptr);
    EXPECT_EQ(rounds_TestOrganicsAlongPath(dcb_Organics, dcb_OrganicCount, &seg), 1);
}

TEST_F(RoundHitsTest, DeflectionBendsTheVelocityOffTheFaceAndChecksItsIndexes) {
    dcb* crate = make(4130, 5, 0, 0, 1, 1, 1, "cube");
    dcb* r = fire(0, 0, 0, 1);
    SegmentTest seg;
    const i32 s[3] = {0, 0, U}, e[3] = {10 * U, 0, U};
    rounds_BuildSegment(&seg, s, e, nullptr);
    ASSERT_EQ(rounds_HitTestObjects(dcb_Items, dcb_ItemCount, &seg, 1), 0);
    rounds_Deflect(r, &seg, crate);
    EXPECT_LT(r->vel[0], 0);  // it comes back off the face
    EXPECT_NEAR(r->vel[0], -static_cast<i32>((10.0 * 0.27 * 0.9) * U), U / 50);
    const i32 v = r->vel[0];
    for (i32 bad : {-1, 12, 1000}) {
        seg.hitSsubowner = bad;
        rounds_Deflect(r, &seg, crate);
        EXPECT_EQ(r->vel[0], v) << bad;
    }
    seg.hitSsubowner = 0;
    seg.hitSubowner = 3;
    rounds_Deflect(r, &seg, crate);
    EXPECT_EQ(r->vel[0], v);
}

TEST_F(RoundHitsTest, AKillZoneRoundMarksItsImpactWhereItHits) {
    ASSERT_EQ(loadAmmo("ammo rocket\n kztype 8\n kz_damage 300\n kz_maxradius 5\n impact_damage 50\nend\n"), 0);
    dcb* crate = make(4130, 5, 0, 0, 1, 1, 1, "cube");
    dcb* r = fire(ammo("rocket"), 0, 0, 1);
    rounds_UpdateAll();
    EXPECT_FALSE(rounds_IsLive(r));
    ASSERT_EQ(rounds_ImpactCount, 1);
    EXPECT_EQ(rounds_Impacts[0].kind, 8);
    EXPECT_EQ(rounds_Impacts[0].direct, crate);  // its impact damage was dealt directly
}

TEST_F(RoundHitsTest, ThePerKindDirectHitRule) {
    dcb* shooter = soldier(-3, 0);
    shooter->flags |= DCB_HUMAN;
    dcb* man = soldier(5, 0);
    man->hp = 1000;
    man->think = ThinkLog::think;
    ASSERT_NE(dcb_AllocStateBlock(man), nullptr);
    dcb* hut = make(4402, 9, 0, 0, 1, 1, 1, "cube");
    SegmentTest seg{};
    seg.material = MAT_FLESH;
    struct Case {
        const char* ammo;
        i32 part;
        dcb* object;
        i32 damage;
    } cases[] = {
        {"default", 1, man, 50},    // mass 1 at 10 a tick: 100 / 2
        {"default", 2, man, 400},   // the head: eight times
        {"default", 0, hut, 80},    // a building: by the round's kind
        {"he", 0, hut, 640},
    };
    for (const Case& c : cases) {
        dcb* r = fire(ammo(c.ammo), 0, 0, 1, 0, 0, shooter);
        seg.hitSubowner = c.part;
        const i32 before = c.object->hp;
        EXPECT_EQ(rounds_HitObjectByKind(r, c.object, &seg), 1) << c.ammo << " " << c.part;
        EXPECT_EQ(before - c.object->hp, c.damage) << c.ammo << " " << c.part;
        EXPECT_EQ(rounds_Hit.damage, c.damage);
    }
    EXPECT_EQ(man->state->alert, 2);  // a computer soldier who is shot goes to red alert
    EXPECT_TRUE(man->flags & 0x8000);  // the head shot
    EXPECT_EQ(ThinkLog::calls[1], 2);
    // Glass and foliage let it through; a second armour value too.
    seg.material = MAT_GLASS;
    EXPECT_EQ(rounds_HitObjectByKind(fire(0, 0, 0, 1, 0, 0, shooter), hut, &seg), 0);
}

}  // namespace
