// The object workers, the scans, emplaced weapons, carried items, the clear-heading
// search and the rearm points, on small fixtures.
#include <string>

#include "audio/sound.h"
#include "tests/world/rounds_fixture.h"
#include "units/units_hooks.h"
#include "world/dcb_scan.h"
#include "world/dcb_work.h"
#include "world/event.h"
#include "units/kstn.h"
#include "world/farp.h"
#include "world/mission.h"
#include "world/objclass.h"

namespace {

const char kWorkerItems[] =
    "begin gun\n id 104902\n type object\n hp 50\n attrib: EWeap\nend\n"
    "begin jeep\n id 104901\n type vehicle\n hp 100\nend\n"
    "begin rearm\n id 104356\n type decoration\nend\n"
    "begin marker\n id 106088\n type marker\nend\n"
    "begin corner\n id 106013\n type marker\nend\n"
    "begin waypoint\n id 106005\n type marker\nend\n"
    "begin flag\n id 104091\n type object\nend\n";

class WorkersTest : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        ASSERT_EQ(loadItems(kWorkerItems, "workers.def"), 0);
        mission_ClearWorldTables();
        ai_MessageCount = 0;
        farp_Open = 0;
        farp_TypeIndex = 0;
    }
    void TearDown() override {
        farp_Open = 0;
        RoundsTest::TearDown();
    }
    static void mission_ClearWorldTables() {
        for (MissionPath& p : mission_Paths) p = MissionPath{};
        for (MissionGroupRow& g : mission_Groups) g = MissionGroupRow{};
    }
    // A soldier with a state block and a body whose centre is a unit above the ground.
    static dcb* trooper(f64 x, f64 y, u16 team, u16 group = 0) {
        dcb* o = soldier(x, y);
        o->team = team;
        o->group = group;
        o->centreOffset[2] = U;
        EXPECT_NE(dcb_AllocStateBlock(o), nullptr);
        return o;
    }
    static dcb* marker(i32 slot, f64 x, f64 y, f64 z = 0, i32 typeId = 6088) {
        dcb* m = &dcb_Markers[slot];
        *m = prepared(typeId, static_cast<i32>(x * U), static_cast<i32>(y * U), static_cast<i32>(z * U));
        if (dcb_MarkerCount <= static_cast<u32>(slot)) dcb_MarkerCount = slot + 1;
        return m;
    }
    static MissionAction attribute(u32 code, i32 v, i32 second = 0, i32 third = 0) {
        MissionAction a{};
        a.kind = 21;
        a.code = code;
        a.b = v;
        a.c = second;
        a.d = third;
        return a;
    }
};

TEST_F(WorkersTest, SpeedsPathsAndWaypoints) {
    struct Case {
        i32 kmh, stored;
    } const speeds[] = {{36, 655360}, {0, 0}, {1, 18201}, {-36, -655360}, {100, 1820441}};
    for (const Case& c : speeds) EXPECT_EQ(dcb_KmhToSpeed(c.kmh), c.stored) << c.kmh;

    // Path 3: waypoints at 0 and 20 units; a soldier at 10 is as near to both.
    marker(0, 0, 0, 0, 6005);
    marker(1, 20, 0, 0, 6005);
    mission_Paths[3].count = 2;
    mission_Paths[3].points[0] = 0;
    mission_Paths[3].points[1] = 1;
    dcb* a = trooper(10, 0, 1, 2);
    dcb* b = trooper(3, 0, 1, 5);
    EXPECT_EQ(objclass_NearestWaypoint(a, 3), 1);  // equal distances: the later waypoint
    EXPECT_EQ(objclass_NearestWaypoint(b, 3), 0);
    dcb_GroupFollowPath(2, 3);  // groups 0, 1 and 2 are never sent
    EXPECT_EQ(a->state->goalType, 0u);
    dcb_GroupFollowPath(5, 3);
    EXPECT_EQ(b->state->goalType, 1u);
    EXPECT_EQ(b->state->path, 3u);
    EXPECT_EQ(b->state->waypoint, 0u);
    // Paths outside the table do nothing.
    a->objectId = 77;
    dcb_ObjectFollowPath(77, 128);
    EXPECT_EQ(a->state->goalType, 0u);
    dcb_ObjectFollowPath(77, 3);
    EXPECT_EQ(a->state->waypoint, 1u);
    dcb_SetGroupSpeed(5, 36);
    EXPECT_EQ(mission_Groups[5].speed, 655360);
    dcb_SetGroupSpeed(64, 36);  // outside the rows: nothing
}

TEST_F(WorkersTest, MarkerBoxesAndMarkerMoves) {
    dcb* s = trooper(5, 5, 1, 7);
    s->objectId = 50;
    marker(0, 0, 0, 0, 6013);
    marker(1, 10, 10, 2, 6013);
    marker(2, 0, 20, 0, 6013);  // shares x with slot 0
    MissionTrigger t{};
    t.a = 7;
    t.b = 0;
    t.c = 1;
    EXPECT_EQ(dcb_GroupInMarkerBox(&t), 1);
    t.a = 50;
    EXPECT_EQ(dcb_ObjectInMarkerBox(&t), 1);
    s->place.z = 5 * U;
    EXPECT_EQ(dcb_ObjectInMarkerBox(&t), 1);  // any height without the height flag
    t.flags = TRIGGER_HEIGHT;
    EXPECT_EQ(dcb_ObjectInMarkerBox(&t), 0);
    t.flags = 0;
    t.c = 2;
    s->place.x = 0;
    EXPECT_EQ(dcb_ObjectInMarkerBox(&t), 0);  // corners at the same x hold nothing
    t.c = 600;
    EXPECT_EQ(dcb_ObjectInMarkerBox(&t), 0);

    // Move marker 4 (the second marker of that number is never used).
    dcb* m = marker(3, 40, 50, 1);
    m->classA = 4;
    m->flags = DCB_FROM_MARKER;
    m->place.yaw = 0x40000000;
    marker(4, 90, 90)->classA = 4;
    dcb_MoveGroupToMarker(7, 4);
    EXPECT_EQ(s->place.x, 40 * U);
    EXPECT_EQ(s->place.yaw, 0x40000000u);
    EXPECT_TRUE(s->flags & DCB_FROM_MARKER);
    dcb_MoveObjectToMarker(50, 9);  // no such marker
    EXPECT_EQ(s->place.x, 40 * U);
}

TEST_F(WorkersTest, AttributeCodes) {
    dcb* s = trooper(0, 0, 2, 9);
    s->ai = &ai_Blocks[5];
    ai_Blocks[5].owner = s;
    struct Case {
        MissionAction a;
        bool (*check)(const dcb*);
    } const cases[] = {
        {attribute(7, 90), [](const dcb* o) { return o->state->facing == 16384; }},
        {attribute(8, 50), [](const dcb* o) { return o->state->speedScale == 131072; }},
        {attribute(9, 25), [](const dcb* o) { return o->state->fraction == 16384; }},
        {attribute(10, 2), [](const dcb* o) { return o->state->moveTimer == 124; }},
        {attribute(13, 90), [](const dcb* o) { return o->state->angle == 64; }},
        {attribute(16, 1), [](const dcb* o) { return (o->state->attrib & 0x200) != 0; }},
        {attribute(16, 0), [](const dcb* o) { return (o->state->attrib & 0x200) == 0; }},
        {attribute(21, 1), [](const dcb* o) { return (o->state->attrib & 0x30000) == 0x10000; }},
        {attribute(22, 0), [](const dcb* o) { return o->state->alert == 1 && o->state->alertTimer == 3720; }},
        {attribute(33, 0), [](const dcb* o) { return o->ai->flags == 0; }},
        {attribute(32, 0), [](const dcb* o) { return o->ai->flags == 1; }},
        // The sweep rate: 65536 x 0.016 / (word 6 / 65536) in integers; no word 6 gives 1.
        {attribute(34, 1, 1, 65536), [](const dcb* o) { return o->ai->sweepDir[0] == 1 && o->ai->sweepRate[0] == 1048; }},
        {attribute(34, 2, -1, 0), [](const dcb* o) { return o->ai->sweepDir[1] == -1 && o->ai->sweepRate[1] == 1; }},
        {attribute(34, 2, 0, 0x7fffffff), [](const dcb* o) { return o->ai->sweepRate[1] == 1; }},
    };
    for (const Case& c : cases) {
        dcb_ApplyAttribute(&c.a, s);
        EXPECT_TRUE(c.check(s)) << "code " << c.a.code << " value " << c.a.b;
    }
    // The alert codes post AI message 6 with the level; 26..30 pass their value on.
    ai_MessageCount = 0;
    for (u32 code : {5u, 6u, 22u, 27u}) {
        MissionAction a = attribute(code, 3);
        dcb_ApplyAttribute(&a, s);
    }
    ASSERT_EQ(ai_MessageCount, 4u);
    const u32 kinds[4][2] = {{6, 2}, {6, 0}, {6, 1}, {8, 3}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(ai_Messages[i].type, kinds[i][0]);
        EXPECT_EQ(ai_Messages[i].param, kinds[i][1]);
        EXPECT_EQ(ai_Messages[i].block, 5u);
    }
    // A group attribute sets the group's row too; an object one the object's state.
    MissionAction g = attribute(5, 0);
    g.kind = 3;
    g.a = 9;
    dcb_ApplyGroupAttribute(&g);
    EXPECT_EQ(mission_Groups[9].alert, 2u);
    g.code = 22;
    dcb_ApplyGroupAttribute(&g);
    EXPECT_EQ(mission_Groups[9].alert, 1u);
    // Without a state block the codes that need one do nothing.
    dcb* bare = soldier(30, 0);
    MissionAction f = attribute(7, 90);
    dcb_ApplyAttribute(&f, bare);
    EXPECT_EQ(bare->state, nullptr);
}

TEST_F(WorkersTest, KillDeleteAndTheConditions) {
    dcb* a = trooper(0, 0, 2, 4);
    dcb* b = trooper(5, 0, 2, 4);
    a->objectId = 60;
    a->think = ThinkLog::think;
    ThinkLog::reset();
    rounds_CurrentHit()->damage = 77;
    EXPECT_EQ(dcb_ObjectUndamaged(60), 1);
    EXPECT_EQ(dcb_ObjectHitPointsAtLeast(60, 100), 1);
    dcb_KillGroup(4);
    EXPECT_EQ(a->hp, 0);
    EXPECT_EQ(b->hp, 0);
    EXPECT_EQ(ThinkLog::calls[1], 1);
    EXPECT_EQ(rounds_CurrentHit()->damage, 0);
    EXPECT_EQ(dcb_ObjectHitPointsBelow(60, 1), 1);
    EXPECT_EQ(dcb_ObjectUndamaged(60), 0);
    EXPECT_EQ(dcb_ObjectAlive(60), 1);  // hit points 0, not yet destroyed
    a->flags |= DCB_DESTROYED;
    EXPECT_EQ(dcb_ObjectAlive(60), 0);
    EXPECT_EQ(dcb_ObjectAlive(61), 0);  // no such object
    a->state->alert = 2;
    EXPECT_EQ(dcb_ObjectAlertIs(60, 2), 1);
    // Carrying: a live soldier of group 4 with an item of group 8.
    dcb* flag = make(4091, 0, 0, 0, 0.2, 0.2, 0.5, "flag");
    ASSERT_NE(flag, nullptr);
    flag->group = 8;
    b->carriedItem = flag;
    b->objectId = 61;
    EXPECT_EQ(dcb_GroupCarriesGroup(4, 8), 1);
    EXPECT_EQ(dcb_ObjectCarriesGroup(61, 8), 1);
    EXPECT_EQ(dcb_ObjectCarriesGroup(61, 9), 0);
    b->flags |= DCB_DESTROYED;
    EXPECT_EQ(dcb_GroupCarriesGroup(4, 8), 0);
    // Deleting goes through the server.
    dcb_DeleteObject(60);
    EXPECT_EQ(hookrec_Count("server_DeleteItem"), 1u);
    EXPECT_EQ(a->typeIndex, 0u);
    dcb_SetObjectTeam(61, 3);
    dcb_RenumberGroup(4, 12);
    EXPECT_EQ(b->team, 3);
    EXPECT_EQ(b->group, 12);
}

TEST_F(WorkersTest, ThreatScanTakesTheConeAndTheSightLine) {
    dcb* scanner = trooper(0, 0, 2, 3);
    scanner->state->facing = 90 * 65536 / 360;  // a 90-degree field of view
    scanner->state->fraction = 65536;
    scanner->state->alert = 2;
    dcb* player = trooper(20, 3, 1);
    player->flags |= DCB_HUMAN;
    player_State.object = player;
    i32 score = 0, nearest = 0;
    EXPECT_EQ(dcb_ScoreThreats(scanner, &score, &nearest), player);
    EXPECT_GT(score, 0);
    EXPECT_NEAR(nearest, 20 << 16, 2 << 16);
    // Behind the scanner: outside the cone.
    player->place.x = -20 * U;
    EXPECT_EQ(dcb_ScoreThreats(scanner, &score, &nearest), nullptr);
    EXPECT_EQ(nearest, 1024 << 16);
    // In the cone with a wall between: no clear sight.
    player->place.x = 20 * U;
    dcb* wall = make(4403, 10, 0, 0, 0.5, 6, 3, "wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(dcb_ScoreThreats(scanner, &score, nullptr), nullptr);
    EXPECT_EQ(score, 0);
    wall->typeIndex = 0;
    // A relaxed scanner scores a quarter.
    i32 red = 0, green = 0;
    dcb_ScoreThreats(scanner, &red, nullptr);
    scanner->state->alert = 0;
    dcb_ScoreThreats(scanner, &green, nullptr);
    EXPECT_LT(green, red);
    // A fallen teammate in sight puts a relaxed scanner and its group on red alert.
    dcb* mate = trooper(10, -5, 2);
    mate->flags |= DCB_DESTROYED;
    dcb_ScoreThreats(scanner, nullptr, nullptr);
    EXPECT_EQ(scanner->state->alert, 2);
    EXPECT_EQ(mission_Groups[3].alert, 2u);
    // Team-less scanners score nothing.
    scanner->team = 0;
    EXPECT_EQ(dcb_ScoreThreats(scanner, &score, nullptr), nullptr);
}

TEST_F(WorkersTest, ClaymoreTrigger) {
    dcb* clay = make(4130, 0, 0, 0, 0.2, 0.2, 0.2, "clay");
    ASSERT_NE(clay, nullptr);
    // An item slot in use without a definition is passed over, not removed.
    dcb* odd = &dcb_Items[dcb_ItemCount++];
    odd->typeIndex = 99;
    odd->place.x = 3 * U;
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 0);
    EXPECT_EQ(odd->typeIndex, 99u);
    dcb* s = trooper(10, 1, 1);
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 1);
    s->place.x = -10 * U;  // behind it
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 0);
    s->place.x = 16 * U;  // beyond 15 units
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 0);
    s->typeIndex = 0;
    // A vehicle counts only while it moves at 0.2 unit or more.
    dcb* jeep = make(4901, 8, 0, 0, 1, 1, 1, "jeep");
    ASSERT_NE(jeep, nullptr);
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 0);
    jeep->classA = U / 4;
    EXPECT_EQ(dcb_ClaymoreTriggered(clay), 1);
}

TEST_F(WorkersTest, EmplacedWeaponsAndCarriedItems) {
    ModelHeader*& m = models()["gunpost"];
    m = model_BuildBox("gunpost", U / 2, U / 2, U / 2, "SEAT", -U, 0, 0);
    ASSERT_NE(m, nullptr);
    def(4902)->model = m;
    dcb r = prepared(4902, 10 * U, 0, 0);
    r.model = m;
    dcb* gun = dcb_StoreInstance(&r, 0);
    ASSERT_NE(gun, nullptr);
    dcb* a = trooper(9, 0, 2);
    dcb* b = trooper(11, 0, 2);
    dcb_ManEmplacedWeapon(a, gun);
    EXPECT_EQ(a->mannedWeapon, gun);
    EXPECT_EQ(gun->linked, a);
    EXPECT_EQ(a->place.x, 9 * U);  // at the model's first point, behind the gun
    dcb_ManEmplacedWeapon(b, gun);  // manned already
    EXPECT_EQ(b->mannedWeapon, nullptr);
    a->posture = 4;  // a body state that cannot man it
    dcb_ManEmplacedWeapon(a, gun);
    EXPECT_EQ(a->mannedWeapon, nullptr);
    EXPECT_EQ(gun->linked, nullptr);
    dcb_ManNearestEmplacedWeapon(b);
    EXPECT_EQ(b->mannedWeapon, gun);
    // Firing: not from under water (unless the weapon may), else one round.
    env_WaterLevel = 5 * U;
    hookrec_Clear();
    const Placement low{10 * U, 0, 4 * U, 0, 0, 0}, high{10 * U, 0, 6 * U, 0, 0, 0};
    EXPECT_EQ(dcb_FireEmplacedWeapon(b, &low), 0);
    EXPECT_EQ(hookrec_Count("client_FireRound"), 0u);
    EXPECT_EQ(dcb_FireEmplacedWeapon(b, &high), 1);
    EXPECT_EQ(hookrec_Count("client_FireRound"), 1u);
    env_WaterLevel = 0;
    // A crate is no emplaced weapon.
    dcb* crate = make(4130, 12, 0, 0, 0.3, 0.3, 0.3, "crate");
    a->posture = 0;
    dcb_ManEmplacedWeapon(a, crate);
    EXPECT_EQ(a->mannedWeapon, nullptr);

    // A flag picked up is hidden and carried; dropped, it lies half a unit ahead.
    dcb* flag = make(4091, 0, 0, 0, 0.2, 0.2, 0.5, "flag");
    ASSERT_NE(flag, nullptr);
    dcb_PickUpCarriedItem(a, flag);
    EXPECT_EQ(a->carriedItem, flag);
    EXPECT_TRUE(flag->flags & DCB_HIDDEN);
    a->place.yaw = 0;
    dcb_DropCarriedItem(a);
    EXPECT_EQ(a->carriedItem, nullptr);
    EXPECT_FALSE(flag->flags & DCB_HIDDEN);
    EXPECT_NEAR(flag->place.x, a->place.x + U / 2, 4);
    EXPECT_EQ(flag->place.z, a->place.z + U / 4);
    EXPECT_EQ(flag->place.yaw, 0x40000000u);
    EXPECT_EQ(flag->bounce[0], 16);
    EXPECT_NEAR(flag->vel[0], 1024, 2);
    // Home again.
    ASSERT_NE(dcb_AllocStateBlock(flag), nullptr);
    flag->state->home[0] = 50 * U;
    EXPECT_EQ(dcb_IsAwayFromHome(flag), 1);
    EXPECT_EQ(dcb_ReturnToHome(flag), 1);
    EXPECT_EQ(dcb_ReturnToHome(flag), 0);
    EXPECT_EQ(flag->place.x, 50 * U);
}

TEST_F(WorkersTest, ClearHeadingSearchIsBounded) {
    dcb* s = trooper(0, 0, 1);
    s->state->angle = -1;  // a mission value far outside 0..255
    s->state->attrib |= 0x4;
    // Flat ground: the first heading tried fits.
    EXPECT_EQ(dcb_FindClearHeading(s), s->place.yaw + (255u << 24));
    // A wall of ground all round: every heading fails and the heading is kept.
    ASSERT_EQ(world_InstallGround(world_GroundBytes([](i32, i32) { return u8{200}; })), 0);
    s->place.yaw = 0x12345678;
    EXPECT_EQ(dcb_FindClearHeading(s), 0x12345678u);
}

TEST_F(WorkersTest, RearmPointsRangeAndTheScreen) {
    farp_EnableItemType();
    ASSERT_GT(farp_TypeIndex, 0);
    dcb* heli = trooper(0, 0, 1);
    heli->def->hp = 100;
    player_State.object = heli;
    i32 p[3] = {0, 0, 0};
    EXPECT_EQ(farp_PlayerRangeRatio(heli), FARP_NO_POINT);
    EXPECT_EQ(farp_FindNearest(p), 0);
    dcb r = prepared(4356, 0, static_cast<i32>(87.5 * U), 3 * U);
    dcb* pad = dcb_StoreInstance(&r, 0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(farp_IsRearmPoint(pad));
    pad->boundRadius = 0;
    EXPECT_EQ(farp_PlayerRangeRatio(heli), 0x10000);
    EXPECT_EQ(farp_PlayerRangeRatio(pad), FARP_NO_POINT);  // the local player only
    EXPECT_EQ(farp_FindNearest(p), 1);
    EXPECT_EQ(p[1], static_cast<i32>(87.5 * U));
    EXPECT_EQ(p[2], 3 * U);
    // Out of reach the screen stays shut; at the point it opens and rearms.
    farp_CheckOpen(heli);
    EXPECT_EQ(farp_Open, 0u);
    heli->place.y = static_cast<i32>(87.5 * U);
    heli->hp = 10;
    farp_CheckOpen(heli);
    EXPECT_EQ(farp_Open, 1u);
    EXPECT_EQ(heli->hp, 100);
    kstn_CraftOf(heli)->gunRounds = 3;
    kstn_CraftOf(heli)->flags &= ~KSTN_ENGINE_ON;
    // While open every command is taken; Escape leaves.
    EXPECT_EQ(farp_FilterCommand(5), 1);  // fire
    EXPECT_EQ(farp_Open, 1u);
    EXPECT_EQ(objbehav_FilterGameCommand(21), 1);
    EXPECT_EQ(farp_Open, 0u);
    EXPECT_EQ(farp_FilterCommand(21), 0);
    // Leaving gave the craft its gun rounds back and started its engine.
    EXPECT_EQ(kstn_CraftOf(heli)->gunRounds, 512);
    EXPECT_FALSE(kstn_IsEngineOff(heli));
    // Command 60 leaves (twice) too.
    farp_CheckOpen(heli);
    EXPECT_EQ(farp_Open, 1u);
    EXPECT_EQ(farp_FilterCommand(60), 1);
    EXPECT_EQ(farp_Open, 0u);
    struct Store {
        i32 kind, index;
    } const stores[] = {{1, 2}, {3, 1}, {5, 3}, {0, 0}, {6, 0}};
    for (const Store& s : stores) EXPECT_EQ(farp_StoreNameIndex(s.kind), s.index) << s.kind;
}

TEST_F(WorkersTest, LayoutFileKeepsItsDefaultsOnBadLines) {
    std::string text =
        "FARPPOSX 100.75\nFARPPOSY 40\n"
        "displaypiece 0 farpback\ndisplaypiece 9 toomany\ndisplaypiece 3\n"
        "icon2pos 10 20\nicon6pos 5\nFARPPOSY\nwibble 3\ndisplaypiece x name\n";
    std::string buf = text + '\0';
    // From the defaults, as the mission start reads the file: an earlier mission's layout
    // must not show through.
    memset(&farp_Layout, 0, sizeof farp_Layout);
    EXPECT_EQ(farp_LoadLayoutBuffer(buf.data(), static_cast<u32>(text.size()), "farppos.def", 0), 0);
    EXPECT_EQ(farp_Layout.originX, 100);
    EXPECT_EQ(farp_Layout.originY, 40);
    EXPECT_STREQ(farp_Layout.pieces[0].name, "farpback");
    EXPECT_STREQ(farp_Layout.pieces[3].name, "");
    EXPECT_EQ(farp_Layout.icons[2][0], 10);
    EXPECT_EQ(farp_Layout.icons[2][1], 20);
    EXPECT_EQ(farp_Layout.icons[6][0], 0);
    for (const char* line : {"farppos.def(4)", "farppos.def(5)", "farppos.def(7)", "farppos.def(8)", "farppos.def(9)",
                             "farppos.def(10)"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_FALSE(logged("farppos.def(1)"));
}

TEST_F(WorkersTest, BoxKillSparesBuildingsAndMarkedSoldiers) {
    dcb* s1 = trooper(1, 1, 1);
    dcb* s2 = trooper(2, 2, 1);
    s2->w58[1] = 1;
    dcb* crate = make(4130, 3, 3, 0, 0.3, 0.3, 0.3, "crate");
    dcb* hut = make(4402, 4, 4, 0, 1, 1, 1, "hut");
    dcb* far = trooper(20, 20, 1);
    ASSERT_TRUE(crate && hut);
    server_ZeroHitPointsInBox(0, 0, 0, 4 * U, 4 * U, 2 * U);
    EXPECT_EQ(s1->hp, 0);
    EXPECT_NE(s2->hp, 0);
    EXPECT_EQ(crate->hp, 0);
    EXPECT_NE(hut->hp, 0);
    EXPECT_NE(far->hp, 0);
}

}  // namespace
