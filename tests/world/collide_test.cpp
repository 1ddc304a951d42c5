// The object queries: the sensor gathering (envelopes, teams, ranking, the candidate
// list and its overflow, the line-clear walk), the ray tests and the contact history.
#include <cmath>
#include <vector>

#include "tests/world/rounds_fixture.h"
#include "world/collide.h"

namespace {

const char kQueryItems[] =
    "begin missile\n id 104900\n type vehicle\n hp 10\n attrib: Missile\nend\n"
    "begin truck\n id 104901\n type vehicle\n hp 100\nend\n";

class CollideTest : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        ASSERT_EQ(loadItems(kQueryItems, "query.def"), 0);
    }
    // A sensor 1 unit above the origin, facing +x, of team 2, that sees every direction
    // up to 500 units.
    SensorQuery query(u32 mode, u32 flags = SENSOR_VISUAL_RANGE | SENSOR_ORGANICS | SENSOR_ITEMS) {
        SensorQuery q{};
        q.origin = &eye;
        q.flags = flags;
        q.mode = mode;
        q.visualRange = 500 * U;
        q.visualAngle = 0x7FFFFF80;
        q.team = 2;
        return q;
    }
    // A team-1 object that sees and is seen from its centre a unit above the ground.
    static dcb* target(dcb* o, u16 team = 1) {
        o->team = team;
        o->centreOffset[2] = U;
        return o;
    }
    // A plain organic without a model (so no line test meets it) a unit above the ground.
    static dcb* marker(f64 x, f64 y, u16 team = 1) {
        dcb* o = &dcb_Organics[dcb_OrganicCount++];
        *o = prepared(5300, static_cast<i32>(x * U), static_cast<i32>(y * U), U);
        o->hp = 100;
        o->team = team;
        return o;
    }
    Placement eye{0, 0, U, 0, 0, 0};
};

TEST_F(CollideTest, RankingModesAndScanOrder) {
    dcb* nearTruck = target(make(4901, 20, 0, 0, 1, 1, 1, "truck"));
    dcb* farMissile = target(make(4900, 300, 90, 0, 0.2, 0.2, 0.2, "missile"));
    dcb* left = target(soldier(40, 10, 0));
    dcb* right = target(soldier(40, -10, 0));  // the same distance, a later slot
    ASSERT_TRUE(nearTruck && farMissile && left && right);
    struct Case {
        u32 mode;
        std::vector<dcb*> order;
    } const cases[] = {
        {0, {left, right, nearTruck, farMissile}},   // scan order: organics, then items
        {1, {nearTruck, left, right, farMissile}},   // nearest first, equal keys in scan order
        {2, {farMissile, nearTruck, left, right}},   // every missile before the rest
    };
    for (const Case& c : cases) {
        SensorQuery q = query(c.mode);
        dcb* out[8];
        dcb* first = collide_GatherNearSegment(&q, out, 8);
        ASSERT_EQ(q.resultCount, static_cast<i32>(c.order.size())) << c.mode;
        EXPECT_EQ(first, c.order[0]) << c.mode;
        for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(out[i], c.order[i]) << c.mode << " " << i;
        EXPECT_EQ(out[c.order.size()], nullptr);
    }
    // Without an array: the first only, and no count.
    SensorQuery q = query(1);
    EXPECT_EQ(collide_GatherNearSegment(&q, nullptr, 8), nearTruck);
    EXPECT_EQ(q.resultCount, 0);
}

TEST_F(CollideTest, TeamsHiddenObjectsAndTheOwnerAreLeftOut) {
    dcb* friendly = marker(10, 0, 2);
    dcb* neutral = marker(12, 0, 0);
    dcb* hidden = marker(14, 0);
    hidden->flags |= DCB_HIDDEN;
    dcb* notTarget = marker(16, 0);
    notTarget->flags |= DCB_NOT_TARGET;
    dcb* enemy = marker(18, 0);
    SensorQuery q = query(1);
    dcb* out[8];
    collide_GatherNearSegment(&q, out, 8);
    ASSERT_EQ(q.resultCount, 1);
    EXPECT_EQ(out[0], enemy);
    q = query(1, SENSOR_VISUAL_RANGE | SENSOR_ORGANICS | SENSOR_ANY_TEAM);
    q.owner = friendly;
    collide_GatherNearSegment(&q, out, 8);
    ASSERT_EQ(q.resultCount, 2);  // the owner is never returned
    EXPECT_EQ(out[0], neutral);
    EXPECT_EQ(out[1], enemy);
    // An owner with a state block and no team finds nothing unless it is a renegade.
    q = query(1);
    q.owner = friendly;
    q.team = 0;
    ASSERT_NE(dcb_AllocStateBlock(friendly), nullptr);
    EXPECT_EQ(collide_GatherNearSegment(&q, out, 8), nullptr);
    friendly->state->attrib |= OBJSTATE_HOSTILE_TO_ALL;
    q.flags |= SENSOR_RENEGADES;
    collide_GatherNearSegment(&q, out, 8);
    EXPECT_EQ(q.resultCount, 2);  // the renegade owner sees both teams
}

TEST_F(CollideTest, TheCandidateListKeepsTheBest127OnEachOverflow) {
    // 200 candidates, the farthest first, on separate bearings.
    std::vector<dcb*> all;
    for (i32 i = 0; i < 200; ++i) {
        const f64 d = 300 - i, a = i * 0.0314;
        all.push_back(marker(d * cos(a), d * sin(a)));
    }
    std::vector<dcb*> out(300, reinterpret_cast<dcb*>(&eye));
    SensorQuery q = query(1);
    collide_GatherNearSegment(&q, out.data(), 300);
    ASSERT_EQ(q.resultCount, 127);
    for (i32 i = 0; i < 127; ++i) EXPECT_EQ(out[i], all[199 - i]) << i;  // the nearest 127, nearest first
    EXPECT_EQ(out[127], nullptr);                                          // cleared up to 128 ...
    EXPECT_EQ(out[128], reinterpret_cast<dcb*>(&eye));                     // ... and no further
}

TEST_F(CollideTest, ADestroyedObjectStaysFindableFor128Ticks) {
    dcb* tank = target(make(4901, 30, 0, 0, 1, 1, 1, "truck"));
    tank->flags |= DCB_DESTROYED;
    tank->hp = 0;
    tank->destroyedAt = 1000;
    for (const auto& [tick, found] : {std::pair{1000u, true}, {1128u, true}, {1129u, false}}) {
        gameloop_GameTick = tick;
        SensorQuery q = query(1);
        EXPECT_EQ(collide_GatherNearSegment(&q, nullptr, 1) == tank, found) << tick;
    }
}

TEST_F(CollideTest, EnvelopesAndTheNearAcceptance) {
    dcb* owner = marker(0, 0, 2);
    dcb* wall = make(4403, 2.5, 0, 0, 0.2, 4, 2, "wall");
    ASSERT_NE(wall, nullptr);
    dcb* t = target(soldier(4.9, 0));
    SensorQuery q = query(1);
    q.owner = owner;
    // 4.9 units: accepted without a sight test, whatever stands between.
    EXPECT_EQ(collide_TestAgainstObject(&q, t, nullptr), 1);
    t->place.x = 8 * U;
    i32 bearing[6];
    EXPECT_EQ(collide_TestAgainstObject(&q, t, bearing), 0);  // the wall blocks
    EXPECT_NEAR(bearing[2], 8 * U, U / 8);
    wall->typeIndex = 0;
    EXPECT_EQ(collide_TestAgainstObject(&q, t, nullptr), 1);
    // A visual angle limit: behind the sensor is refused ...
    t->place.x = -8 * U;
    t->place.y = 3 * U;
    q.flags |= SENSOR_VISUAL_ANGLE;
    q.visualAngle = 0x10000000;
    EXPECT_EQ(collide_TestAgainstObject(&q, t, nullptr), 0);
    // ... unless a heat envelope takes it: within its range, angle and the signature.
    q.flags |= SENSOR_HEAT;
    q.heatAngle = 0x7FFFFF80;
    q.heatRange = 100 * U;
    t->heatSig = 5;
    EXPECT_EQ(collide_TestAgainstObject(&q, t, nullptr), 0);  // 8.5 units, a signature of 5
    t->heatSig = 20;
    EXPECT_EQ(collide_TestAgainstObject(&q, t, nullptr), 1);
}

TEST_F(CollideTest, LineClearAndTheNearestObjectAlongARay) {
    const i32 a[3] = {0, 0, U}, b[3] = {30 * U, 0, U};
    EXPECT_EQ(collide_LineClear(nullptr, nullptr, a, b), 1);
    dcb* crate = make(4130, 20, 0, 0, 1, 1, 1, "crate");
    dcb* wall = make(4403, 10, 0, 0, 0.5, 4, 2, "wall");
    ASSERT_TRUE(crate && wall);
    EXPECT_EQ(collide_LineClear(nullptr, nullptr, a, b), 0);
    EXPECT_EQ(collide_LineClear(nullptr, wall, a, b), 0);  // the crate still blocks
    i32 end[3] = {b[0], b[1], b[2]};
    EXPECT_EQ(collide_RayNearestObject(nullptr, a, end), wall);
    EXPECT_NEAR(end[0], static_cast<i32>(9.5 * U), U / 8);
    i32 end2[3] = {b[0], b[1], b[2]};
    EXPECT_EQ(collide_RayNearestObject(wall, a, end2), crate);
    EXPECT_NEAR(end2[0], 19 * U, U / 8);
    // A line shorter than a unit is clear and finds nothing.
    const i32 c[3] = {U / 2, 0, U};
    EXPECT_EQ(collide_LineClear(nullptr, nullptr, a, c), 1);
    i32 end3[3] = {c[0], c[1], c[2]};
    EXPECT_EQ(collide_RayNearestObject(nullptr, a, end3), nullptr);
    // A ridge of ground blocks first.
    wall->typeIndex = crate->typeIndex = 0;
    ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32 col) { return u8(col >= 2 && col < 9 ? 40 : 0); })), 0);
    EXPECT_EQ(collide_LineClear(nullptr, nullptr, a, b), 0);
}

TEST_F(CollideTest, FirstNewContact) {
    dcb x{}, y{}, z{};
    struct Case {
        i32 count;
        std::vector<dcb*> now, last;
        dcb* expect;
        bool cleared;
    } const cases[] = {
        {3, {&x, &y, &z}, {&x, nullptr, nullptr}, &y, false},
        {3, {&x, &y, nullptr}, {&x, &y, &z}, nullptr, false},  // a null entry is new too
        {3, {&x, &y, &z}, {&z, &y, &x}, &x, true},                  // all seen: the history goes
        {9, {&x, &y, &z}, {&x, &y, &z}, &x, true},                  // the count held to the lists
    };
    for (const Case& c : cases) {
        std::vector<dcb*> now = c.now, last = c.last;
        EXPECT_EQ(collide_FirstNewContact(c.count, now.data(), last.data(), 3), c.expect);
        if (c.cleared) EXPECT_EQ(last, (std::vector<dcb*>{nullptr, nullptr, nullptr}));
        else EXPECT_EQ(last, c.last);
    }
}

}  // namespace
