// Soldiers: the neighbour lists and their cap, soldiers kept apart, ledges, jumps,
// ladders, riding a platform, standing on a landable object, touching traps and flags,
// and test rounds (impact distance, open sky, AutoLob) over flat test ground.
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/fx.h"
#include "render/scenewash.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "world/dcb_scan.h"
#include "world/hookrec.h"
#include "terrain/polytrn.h"
#include "terrain/polytrn_ground.h"
#include "tests/units/units_fixture.h"
#include "units/ballistic.h"
#include "units/organic.h"
#include "units/troop.h"
#include "world/ammodef.h"
#include "world/mission.h"
#include "world/world_hooks.h"

namespace {

constexpr i32 U = 0x10000;

class OrganicTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        std::string items =
            "begin dummy\n id 100000\nend\n"
            "begin soldier\n id 105300\n type person\n hp 100\n mana 50\nend\n"
            "begin crate\n id 104000\n type object\n attrib: Landable\nend\n"
            "begin lift\n id 104001\n type object\n move_function ele0\n attrib: Landable\nend\n"
            "begin punji\n id 104018\n type object\n attrib: movecb\nend\n"
            "begin flag1\n id 104093\n type object\n attrib: movecb\nend\n"
            "begin hut\n id 104002\n type building\nend\n";
        items.push_back('\0');
        ASSERT_EQ(itemdef_LoadBuffer(items.data(), static_cast<u32>(items.size() - 1), "items.def", 0), 0);
        GameSetup.authority = 1;
        polytrn_FreeGround();
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        polytrn_UseConfig(&c);
        ammodef_FreeAll();
    }
    void TearDown() override {
        polytrn_FreeGround();
        PolytrnConfig c;
        memset(&c, 0, sizeof c);
        polytrn_UseConfig(&c);
        ammodef_FreeAll();
        UnitsTest::TearDown();
    }
    // The ammunition table read from text as the mission start reads "ammo.def"; the
    // row number is the ammunition index. 620 units a second are 10 units a tick.
    static void ammo(const std::string& text) {
        ammodef_FreeAll();
        std::string buf = text + '\0';
        ASSERT_EQ(ammodef_LoadBuffer(buf.data(), static_cast<u32>(text.size()), "ammo.def", 0), 0);
    }
    dcb* soldier(u32 slot, i32 x, i32 y, i32 z) {
        dcb* o = &dcb_Organics[slot];
        memset(o, 0, sizeof *o);
        o->typeIndex = static_cast<u32>(itemdef_FindByTypeId(5300));
        o->def = itemdef_Get(static_cast<i32>(o->typeIndex));
        o->place = Placement{x, y, z, 0, 0, 0};
        o->hp = 100;
        o->mana = 50;
        o->state = dcb_AllocStateBlock(o);
        if (dcb_OrganicCount <= slot) dcb_OrganicCount = slot + 1;
        return o;
    }
    // A box object (a hull of six planes, z from 0 to 2 hz) of the type at the place.
    dcb* box(u32 slot, i32 typeId, i32 x, i32 y, i32 z, i32 hx, i32 hy, i32 hz) {
        const std::string name = "box" + std::to_string(slot);
        ModelHeader* m = model_BuildBox(name.c_str(), hx, hy, hz);
        EXPECT_NE(m, nullptr);
        dcb* o = &dcb_Items[slot];
        memset(o, 0, sizeof *o);
        o->typeIndex = static_cast<u32>(itemdef_FindByTypeId(typeId));
        o->def = itemdef_Get(static_cast<i32>(o->typeIndex));
        o->model = m;
        o->place = Placement{x, y, z, 0, 0, 0};
        o->hp = 10;
        if (dcb_ItemCount <= slot) dcb_ItemCount = slot + 1;
        return o;
    }
    static void tick(dcb* o, u32 n = 1) {
        for (u32 i = 0; i < n; ++i) {
            organic_UpdateNeighbourLists();
            org2(o);
            ++gameloop_GameTick;
        }
    }
};

TEST_F(OrganicTest, NeighbourListsStopAtTheirCap) {
    dcb* a = soldier(0, 0, 0, 0);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
        dcb* d = &dcb_Decorations[i];
        d->typeIndex = 1;
        d->def = itemdef_Get(1);
    }
    dcb_DecorationCount = DCB_DECORATIONS;
    ModelHeader* m = model_BuildBox("crate", U, U, U);
    ASSERT_NE(m, nullptr);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) dcb_Decorations[i].model = m;
    dcb* b = soldier(1, 5 * U, 0, 0);
    dcb* far = soldier(2, 40 * U, 0, 0);
    for (u32 i = 0; i < DCB_DECORATIONS; ++i) dcb_Decorations[i].place.x = (i % 2) ? 0 : 3 * U;
    organic_UpdateNeighbourListsPlain();
    EXPECT_EQ(a->neighbourCount, static_cast<i32>(DCB_DECORATIONS));
    EXPECT_EQ(b->neighbourCount, static_cast<i32>(ORGANIC_NEIGHBOURS - DCB_DECORATIONS));
    EXPECT_EQ(far->neighbourCount, 0);
    EXPECT_EQ(organic_NeighbourCount, ORGANIC_NEIGHBOURS);
    // Organics are never neighbours, and nothing outside the reach is.
    for (i32 i = 0; i < a->neighbourCount; ++i) EXPECT_GE(dcb_GlobalIndex(a->neighbours[i]), static_cast<i32>(DCB_FIRST_DECORATION));
}

TEST_F(OrganicTest, SoldiersArePushedApart) {
    dcb* a = soldier(0, 0, 0, 0);
    dcb* b = soldier(1, U / 2, 0, 0);
    // a moves away from b by (0.9375 - 0.5) / 2.
    organic_ResolveCollisions(a, 0);
    EXPECT_EQ(a->place.x, -(ORG_SEPARATION - U / 2) / 2);
    EXPECT_EQ(a->place.y, 0);
    // Tick by tick each halves what is left of the gap, toward 0.9375 and never past.
    for (i32 t = 0; t < 12; ++t) {
        organic_ResolveCollisions(b, 0);
        organic_ResolveCollisions(a, 0);
        EXPECT_LE(b->place.x - a->place.x, ORG_SEPARATION);
    }
    EXPECT_GE(b->place.x - a->place.x, ORG_SEPARATION - 64);
    // Far apart or at another height, nothing moves; nor is the local player pushed.
    b->place.x = a->place.x + U / 4;
    b->place.z = 2 * U;
    i32 ax = a->place.x;
    organic_ResolveCollisions(a, 0);
    EXPECT_EQ(a->place.x, ax);
    b->place.z = 0;
    player_State.object = a;
    organic_ResolveCollisions(a, 0);
    EXPECT_EQ(a->place.x, ax);
    // A dead soldier is not pushed either.
    player_State.object = nullptr;
    a->flags |= DCB_DESTROYED;
    organic_ResolveCollisions(a, 0);
    EXPECT_EQ(a->place.x, ax);
}

TEST_F(OrganicTest, StandingOnALandableObjectAndSteppingOffLedges) {
    struct Case {
        i32 height;  // the crate's top, 16.16
        bool falls;
    };
    const Case cases[] = {{3 * U / 2, true}, {U / 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        dcb_ClearTables();
        dcb* crate = box(0, 4000, 0, 0, 0, U, U, c.height / 2);
        dcb* o = soldier(0, 0, 0, c.height + U / 8);
        tick(o, 30);
        EXPECT_EQ(o->support, crate);
        EXPECT_NEAR(o->place.z, c.height, 0x1100);  // the lower sphere reaches 1/16 below the feet
        EXPECT_EQ(o->flags & ORG_AIRBORNE, 0u);
        // Off the edge.
        o->place.x = 3 * U;
        o->animSlot = 0;
        organic_UpdateNeighbourLists();
        org2(o);
        EXPECT_EQ((o->flags & ORG_AIRBORNE) != 0, c.falls);
        if (c.falls) {
            EXPECT_EQ(o->animSlot, ORGANIM_FALL);
        }
        tick(o, 60);
        EXPECT_EQ(o->place.z, 0);
        EXPECT_EQ(o->flags & ORG_AIRBORNE, 0u);
    }
}

TEST_F(OrganicTest, JumpingAndTheLadder) {
    dcb* o = soldier(0, 0, 0, 0);
    player_State.object = o;
    o->flags |= DCB_HUMAN;
    o->stance = STANCE_JUMP;
    tick(o);
    EXPECT_NE(o->flags & ORG_AIRBORNE, 0u);
    EXPECT_EQ(o->animSlot, ORGANIM_JUMP);
    EXPECT_EQ(o->animRequest, ORGANIM_FALL);
    const i32 vz = o->vel[2];
    tick(o);
    EXPECT_EQ(o->vel[2], vz - 167);  // airborne: no second jump
    o->stance = 0;
    tick(o, 80);
    EXPECT_EQ(o->flags & ORG_AIRBORNE, 0u);
    EXPECT_EQ(o->place.z, 0);

    // A ladder hull beside the soldier: forward and looking up climbs, looking down
    // descends, no jump.
    dcb* ladder = box(0, 4002, U / 2, 0, 0, U / 4, U / 2, 4 * U);
    ladder->model->cmodel->parts[0].volumes[0].kind = HULL_LADDER;
    o->place = Placement{U / 8, 0, 0, 0, 0x10000000u, 0};
    o->stance = 1u << 3;  // forward, walking
    tick(o);
    ASSERT_NE(o->flags & ORG_LADDER, 0u);
    const i32 z0 = o->place.z;
    tick(o, 10);
    EXPECT_GT(o->place.z, z0);
    EXPECT_EQ(o->animSlot, ORGANIM_LADDER_UP);
    const i32 z1 = o->place.z;
    o->place.pitch = static_cast<u32>(-0x10000000);
    o->place.x = U / 8;
    tick(o, 5);
    EXPECT_LT(o->place.z, z1);
    o->stance |= STANCE_JUMP;
    o->place.x = U / 8;
    tick(o);
    EXPECT_EQ(o->flags & ORG_AIRBORNE, 0u);
}

TEST_F(OrganicTest, RidingAPlatform) {
    dcb* lift = box(0, 4001, 0, 0, 0, 2 * U, 2 * U, U / 2);
    dcb* o = soldier(0, 0, 0, U + 0x100);
    tick(o, 5);
    ASSERT_EQ(o->support, lift);
    lift->vel[0] = 0x800;
    const i32 x = o->place.x;
    tick(o, 4);
    EXPECT_EQ(lift->rider, o);
    EXPECT_EQ(o->place.x, x + 4 * 0x800);
}

// The local player's soldier leaves its trail for the chase camera every tick and moves
// the sound listener on odd ticks; another soldier does neither.
TEST_F(OrganicTest, TheLocalSoldierFeedsTheChaseCameraAndTheListener) {
    flatGround(0);
    dcb* me = soldier(0, 3 * U, 4 * U, 0);
    dcb* other = soldier(1, 10 * U, 0, 0);
    player_State.object = me;
    dcb_ListenerOverride = 0;
    sound_Listener = SoundListener{};
    gameloop_GameTick = 10;
    hookrec_Clear();
    tick(me);  // an even tick: the listener stays
    EXPECT_EQ(sound_Listener.x, 0);
    tick(me, 3);
    EXPECT_EQ(sound_Listener.x, me->place.x);
    EXPECT_EQ(sound_Listener.y, me->place.y);
    tick(other, 4);
    EXPECT_EQ(sound_Listener.x, me->place.x);
    EXPECT_EQ(hookrec_Count("chasecam_RecordPosition", me), 4u);
    EXPECT_EQ(hookrec_Count("chasecam_RecordPosition", other), 0u);
    player_State.object = nullptr;
}

// A zone box of kind 3 names the next mission in its value and extra words: the soldier
// walking into it ends the mission into that one. Names that are not plain are refused
// and change nothing.
TEST_F(OrganicTest, AZoneBoxEndsTheMissionIntoTheOneItNames) {
    struct Case {
        const char name[9];
        const char* path;  // null: refused
    } cases[] = {
        {"patrol", "patrol.bms"}, {"demo_2-b", "demo_2-b.bms"}, {"", nullptr},
        {"../x", nullptr},        {"a b", nullptr},             {"x/y", nullptr},
    };
    for (const Case& c : cases) {
        MissionBox b{};
        b.values[0] = 3;
        u8 bytes[8] = {};
        memcpy(bytes, c.name, strlen(c.name));
        b.values[1] = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<u32>(bytes[3]) << 24;
        b.values[2] = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<u32>(bytes[7]) << 24;
        snprintf(GameSetup.missionPath, sizeof GameSetup.missionPath, "demo.bms");
        gameloop_GameState = 0;
        EXPECT_EQ(organic_ZoneNextMission(b), c.path ? 1 : 0) << c.name;
        EXPECT_STREQ(GameSetup.missionPath, c.path ? c.path : "demo.bms") << c.name;
        EXPECT_EQ(gameloop_GameState, c.path ? 8u : 0u) << c.name;
    }
    // Through the soldier's own update: inside the box on the 16-tick step.
    flatGround(0);
    dcb* o = soldier(0, 0, 0, 0);
    mission_BoxCount = 1;
    mission_Boxes[0] = MissionBox{{-U, -U, -U}, {U, U, U}, {3, 'p' | 'a' << 8 | 't' << 16 | static_cast<u32>('r') << 24, 'o' | 'l' << 8}};
    gameloop_GameState = 0;
    gameloop_GameTick = 16;
    tick(o);
    EXPECT_EQ(gameloop_GameState, 8u);
    EXPECT_STREQ(GameSetup.missionPath, "patrol.bms");
    mission_BoxCount = 0;
    gameloop_GameState = 0;
    GameSetup.missionPath[0] = 0;
}

TEST_F(OrganicTest, TouchingTrapsAndFlags) {
    dcb* o = soldier(0, 0, 0, 0);
    o->flags |= DCB_HUMAN;
    o->stance = 1u << 3;
    dcb* trap = box(0, 4018, 0, 0, 0, U, U, U / 4);
    hookrec_Clear();
    organic_TouchItem(o, trap);
    EXPECT_EQ(o->hp, 50);
    EXPECT_EQ(o->lastAttacker, trap);
    EXPECT_NE(hookrec_Last("server_SendBloodyPungi"), nullptr);
    // Standing still touches nothing; neither does a client.
    o->stance = 0;
    organic_TouchItem(o, trap);
    EXPECT_EQ(o->hp, 50);
    o->stance = 1u << 3;
    GameSetup.authority = 0;
    organic_TouchItem(o, trap);
    EXPECT_EQ(o->hp, 50);
    GameSetup.authority = 1;

    // A team-1 player and the team-1 flag: at its base nothing; away, it goes home.
    dcb* flag = box(1, 4093, 0, 0, 0, U / 4, U / 4, U);
    flag->state = dcb_AllocStateBlock(flag);
    o->team = 1;
    hookrec_Clear();
    organic_TouchItem(o, flag);
    EXPECT_EQ(hookrec_Last("server_FlagReturned"), nullptr);
    EXPECT_EQ(o->carriedItem, nullptr);
    flag->place.x = 9 * U;
    organic_TouchItem(o, flag);
    EXPECT_NE(hookrec_Last("server_FlagReturned"), nullptr);
    EXPECT_EQ(flag->place.x, 0);
    // A team-2 player takes it.
    o->team = 2;
    organic_TouchItem(o, flag);
    EXPECT_EQ(o->carriedItem, flag);
}

TEST_F(OrganicTest, ASoldierWalksItsPathAndSpotsAnEnemy) {
    flatGround(0);
    dcb* e = soldier(3, 0, 0, 0);
    e->move = org1;
    e->team = 2;
    e->state->goalType = 1;
    e->state->path = 0;
    e->state->engageMax = 40 * U;
    dcb* wp = &dcb_Markers[0];
    wp->typeIndex = 1;
    wp->place.x = 20 * U;
    mission_Paths[0].count = 1;
    mission_Paths[0].points[0] = 0;
    for (i32 t = 0; t < 64; ++t) {
        organic_UpdateNeighbourLists();
        org1(e);
        ++gameloop_GameTick;
    }
    EXPECT_EQ(e->desiredHeading, 0u);
    EXPECT_NE(e->stance & STANCE_SPEED, 0u);
    // An enemy within range is spotted on the 64-tick period.
    dcb* p = soldier(0, 10 * U, 0, 0);
    p->team = 1;
    // Both see from a body's centre a unit above the ground, which a line along the
    // ground itself would touch.
    ModelHeader* body = model_BuildBox("spotbody", 3 * U / 10, 3 * U / 10, 9 * U / 10);
    ASSERT_NE(body, nullptr);
    for (dcb* s : {e, p}) {
        s->model = body;
        s->centreOffset[2] = U;
    }
    for (i32 t = 0; t < 64; ++t) {
        org1(e);
        ++gameloop_GameTick;
    }
    EXPECT_EQ(e->state->target, p);
    EXPECT_GE(e->state->alertTimers[0], 12);
}

// A soldier attached to a vehicle walks to it (the vehicle has no "attach" point here, so
// its position is the point) and, within a unit, sits facing as the vehicle does.
TEST_F(OrganicTest, ASoldierAttachedToAVehicleWalksToItAndSits) {
    flatGround(0);
    dcb* e = soldier(3, 0, 0, 0);
    e->move = org1;
    dcb* truck = box(2, 4000, 0, 10 * U, 0, U, 2 * U, U / 2);
    truck->place.yaw = 0x40000000;
    e->state->vehicle = truck;
    gameloop_GameTick = 0;
    org1(e);
    EXPECT_EQ(e->desiredHeading, 0x40000000u);  // toward +y
    EXPECT_NE(e->stance & STANCE_SPEED, 0u);
    EXPECT_EQ(e->animSlot, ORGANIM_WALK);
    e->place.y = 10 * U - U / 2;
    e->place.yaw = 0x12345678;
    org1(e);
    EXPECT_EQ(e->animSlot, ORGANIM_SIT);
    EXPECT_EQ(e->place.yaw, 0x40000000u);
    EXPECT_EQ(e->stance & STANCE_SPEED, 0u);
    // A vehicle gone from its table is let go of.
    truck->typeIndex = 0;
    e->place.y = 0;
    e->animSlot = ORGANIM_STAND;
    org1(e);
    EXPECT_NE(e->animSlot, ORGANIM_WALK);
}

// Under a strong rotor wash within 17 units a standing or walking soldier braces; a weak
// or distant wash changes nothing.
TEST_F(OrganicTest, ASoldierBracesUnderARotorWash) {
    flatGround(0);
    struct Case {
        i32 anim, strength, height, expect;
    } cases[] = {
        {ORGANIM_STAND, 0x10000, 8, 132}, {ORGANIM_IDLE, 0x10000, 8, 132},     {ORGANIM_WALK, 0x10000, 8, 134},
        {ORGANIM_CROUCH_WALK, 0x10000, 8, 133}, {ORGANIM_STAND, 4096, 8, ORGANIM_STAND},
        {ORGANIM_STAND, 0x10000, 40, ORGANIM_STAND}, {ORGANIM_AIM, 0x10000, 8, ORGANIM_AIM},
    };
    for (const Case& c : cases) {
        dcb* e = soldier(3, 0, 0, 0);
        e->move = org1;
        scene_WashCount = 1;
        WashVolume& w = scene_WashVolumes[0];
        w = WashVolume{};
        w.centre[2] = c.height * U;
        w.strength = c.strength;
        w.reach = w.heightReach = w.radius = 20 * U;
        w.influence = 20 * U;
        gameloop_GameTick = 1;  // off every periodic step
        e->animSlot = c.anim;
        org1(e);
        EXPECT_EQ(e->animSlot, c.expect) << c.anim << " " << c.strength << " " << c.height;
    }
    scene_WashCount = 0;
}

TEST_F(OrganicTest, TestRounds) {
    flatGround(0);
    ammo("ammo PROBE\n velocity 620\n max_age 3.3\nend\n");  // 10 units a tick
    EXPECT_EQ(ballistic_ImpactDistance(nullptr, 0, 0), BALLISTIC_NO_HIT);
    dcb* o = soldier(0, 0, 0, 0);
    // Level or upward: open sky for 100 steps.
    o->place.pitch = 0x08000000;
    EXPECT_EQ(ballistic_ImpactDistance(o, 0, 0), BALLISTIC_NO_HIT);
    // Down at 45 degrees from 0.7 units up: the ground 0.7 ahead.
    o->place.pitch = static_cast<u32>(-0x20000000);
    const i32 d = ballistic_ImpactDistance(o, 0, 0);
    EXPECT_NEAR(d, 45875, 4096);
    // A probe of speed 0 never hits.
    ammo("ammo PROBE\n velocity 0\n max_age 3.3\nend\n");
    EXPECT_EQ(ballistic_ImpactDistance(o, 0, 0), BALLISTIC_NO_HIT);
}

TEST_F(OrganicTest, AutoLobLandsOnTheAimPoint) {
    flatGround(0);
    // The grenade: about 24 units a tick, slowed by nothing, for 620 ticks.
    ammo("ammo PROBE\n velocity 6200\n max_age 3.3\nend\n"
         "ammo GRENADE\n velocity 1500\n max_age 10\n flag fgrenade\nend\n");
    ASSERT_EQ(loadWeapons("weapon LAUNCHER\n category 4\n round_type 1\nend\n"), 0);
    charattr_Table[4].valid = 1;
    charattr_Table[4].classNumber = 5;
    charattr_Table[4].abilities = 16;
    dcb* o = soldier(0, 0, 0, 0);
    o->characterId = 5;
    o->weaponNumber = weapon_FindIndexByName("LAUNCHER");
    struct Case {
        u32 pitch;
        i32 result;
    };
    // Looking down at the ground 40 units ahead from 10 units up (a rise).
    o->place.z = 10 * U;
    o->place.pitch = fx_AngleOfVector(40 * U, -10 * U);
    u32 pitch = 0;
    ASSERT_EQ(ballistic_AutoLobPitch(o, &pitch), 1);
    // The chosen pitch lands within 4 units of the aim point.
    Placement from = o->place;
    from.pitch = pitch;
    TestRound r;
    ballistic_InitTestRound(o, &r, &from, 1);
    TestHit hit{};
    while (r.life > 0 && !hit.kind) ballistic_StepLobbed(&r, &hit);
    ASSERT_EQ(hit.kind, 1);
    EXPECT_LT(std::abs(hit.x - 40 * U), 4 * U);
    // Fired through the fire path by a weapon with the AutoLob flag, the round leaves at
    // the chosen pitch.
    weapon_FindDefByName("LAUNCHER")->flags |= WPN_AUTOLOB;
    client_FireRound(&o->place, o);
    EXPECT_EQ(client_LastFireRecord.pitch, pitch);
    // Closer than 30 units, without the ability, or a straight round: the pitch stays.
    o->place.pitch = fx_AngleOfVector(20 * U, -10 * U);
    EXPECT_EQ(ballistic_AutoLobPitch(o, &pitch), 0);
    EXPECT_EQ(pitch, o->place.pitch);
    o->place.pitch = fx_AngleOfVector(40 * U, -10 * U);
    o->characterId = 1;
    EXPECT_EQ(ballistic_AutoLobPitch(o, &pitch), 0);
    EXPECT_EQ(pitch, o->place.pitch);
    (void)sizeof(Case);
}

}  // namespace

namespace {

TEST_F(OrganicTest, TheGridGivesTheSameLists) {
    ModelHeader* small = model_BuildBox("small", U, U, U);
    ModelHeader* big = model_BuildBox("big", 30 * U, 20 * U, 5 * U);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    fx_SeedRandom(77);
    auto place = [](dcb* o, i32 spread) {
        o->place.x = (fx_Random() - 32768) * spread;
        o->place.y = (fx_Random() - 32768) * spread;
        o->place.z = fx_Random() * 4;
    };
    for (i32 spread : {16, 64, 1024}) {
        SCOPED_TRACE(spread);
        dcb_ClearTables();
        for (u32 i = 0; i < DCB_DECORATIONS; ++i) {
            dcb* d = &dcb_Decorations[i];
            d->typeIndex = 1;
            d->def = itemdef_Get(1);
            d->model = i % 97 ? small : big;
            d->flags = i % 31 ? 0 : DCB_HIDDEN;
            place(d, spread);
        }
        for (u32 i = 0; i < DCB_ITEMS; ++i) {
            dcb* d = &dcb_Items[i];
            d->typeIndex = static_cast<u32>(itemdef_FindByTypeId(i % 3 ? 4000 : 4002));
            d->def = itemdef_Get(static_cast<i32>(d->typeIndex));
            d->model = i % 5 ? small : nullptr;
            place(d, spread);
        }
        for (u32 i = 0; i < DCB_ORGANICS; ++i) place(soldier(i, 0, 0, 0), spread);
        dcb_DecorationCount = DCB_DECORATIONS;
        dcb_ItemCount = DCB_ITEMS;
        organic_UpdateNeighbourListsPlain();
        std::vector<std::vector<dcb*>> plain;
        for (u32 i = 0; i < DCB_FIRST_DECORATION; ++i) {
            const dcb& o = dcb_Objects[i];
            plain.emplace_back(o.neighbours, o.neighbours + o.neighbourCount);
        }
        const u32 count = organic_NeighbourCount;
        for (u32 i = 0; i < DCB_FIRST_DECORATION; ++i) dcb_Objects[i].neighbourCount = -1;
        organic_UpdateNeighbourLists();
        EXPECT_EQ(organic_NeighbourCount, count);
        for (u32 i = 0; i < DCB_FIRST_DECORATION; ++i) {
            const dcb& o = dcb_Objects[i];
            if (!o.typeIndex) continue;
            ASSERT_EQ(std::vector<dcb*>(o.neighbours, o.neighbours + o.neighbourCount), plain[i]) << i;
        }
    }
}

}  // namespace

namespace {

// A player soldier from the world's own constructor, driven only by commands queued for
// the input pass: it crouches (the request, then the acknowledgement), jumps, climbs a
// ladder, rides a platform, takes a rifle, switches weapons by a key, fires and drops;
// its record saved after 2000 ticks comes back whole over a fresh start.
TEST_F(OrganicTest, APlayerSoldierDrivenByCommands) {
    flatGround(0);
    weapon_ResetTable();
    ASSERT_EQ(loadWeapons("weapon PISTOL\n category 2\n startrounds 40\n clipsize 10\nend\n"
                          "weapon RIFLE\n category 1\n startrounds 60\n clipsize 30\nend\n"),
              0);
    client_LocalPlayerId = 0;
    dcb* me = dcb_CreatePlayerOrganic(nullptr, 0, 0, 1);
    ASSERT_NE(me, nullptr);
    me->flags &= ~DCB_HIDDEN;
    me->place = Placement{10 * U, 10 * U, 0, 0, 0, 0};
    ASSERT_EQ(player_initPlayer(), 1);
    WeaponSlot* rifle = &player_State.slotTable[5];
    WeaponSlot* pistol = &player_State.slotTable[10];
    wpnslots_InitSlot(rifle, nullptr, me);  // the rifle lies on the ground
    player_SelectFirstWeapon(-1);
    ASSERT_EQ(player_State.currentSlot, pistol);

    auto tick = [&](u32 n = 1) {
        for (u32 i = 0; i < n; ++i) {
            player_MovementRequest = 0;
            const u32 count = input_DeferredCount;
            GameCommand q[INPUT_DEFERRED_COMMANDS];
            memcpy(q, input_DeferredQueue, sizeof q);
            input_DeferredCount = 0;
            for (u32 k = 0; k < count; ++k) troop_Command(q[k].id, q[k].p1, q[k].p2, q[k].p3, 0);
            troop_UpdateControls(0, 0, 0, 0, 0);
            player_FrameUpdate();
            organic_UpdateNeighbourLists();
            org2(me);
            server_Frame();
            ++gameloop_GameTick;
        }
    };
    auto command = [](i32 id) { input_PostDeferredCommand(id, gameloop_GameTick, 0, 0, 0); };

    // Crouch: nothing on the tick of the request, crouched from the answer on.
    command(STANCE_CROUCH);
    tick();
    EXPECT_EQ(player_State.crouchSwitch, 1u);
    tick();
    EXPECT_NE(me->stance & STANCE_CROUCH_BIT, 0u);
    command(STANCE_STAND);
    tick(2);
    EXPECT_EQ(me->stance & STANCE_CROUCH_BIT, 0u);

    // Jump and land.
    command(144);
    tick();
    EXPECT_NE(me->flags & ORG_AIRBORNE, 0u);
    i32 top = 0;
    for (i32 t = 0; t < 80; ++t) {
        tick();
        top = me->place.z > top ? me->place.z : top;
    }
    EXPECT_GT(top, U / 2);
    EXPECT_EQ(me->place.z, 0);
    EXPECT_EQ(me->flags & ORG_AIRBORNE, 0u);

    // The ladder: forward, looking up.
    dcb* ladder = box(0, 4002, 10 * U + U / 2, 10 * U, 0, U / 4, U / 2, 4 * U);
    ladder->model->cmodel->parts[0].volumes[0].kind = HULL_LADDER;
    me->place.pitch = 0x10000000;
    for (i32 t = 0; t < 20; ++t) {
        command(143);
        me->place.x = 10 * U + U / 8;
        tick();
    }
    EXPECT_NE(me->flags & ORG_LADDER, 0u);
    EXPECT_GT(me->place.z, 20 * 2048 - 4096);
    ladder->typeIndex = 0;
    me->place.pitch = 0;
    tick(120);
    EXPECT_EQ(me->place.z, 0);

    // The platform carries him.
    dcb* lift = box(1, 4001, 30 * U, 10 * U, 0, 2 * U, 2 * U, U / 2);
    me->place.x = 30 * U;
    me->place.z = U + 0x100;
    tick(10);
    ASSERT_EQ(me->support, lift);
    lift->vel[0] = 0x1000;
    const i32 x0 = me->place.x;
    tick(8);
    EXPECT_EQ(me->place.x, x0 + 8 * 0x1000);
    lift->vel[0] = 0;

    // The rifle picked up comes into hand through the switch: 31 ticks down, 31 up.
    dcb* item = &dcb_Items[5];
    item->typeIndex = 1;
    item->def = itemdef_Get(1);
    item->weaponNumber = weapon_FindIndexByName("RIFLE");
    dcb_ItemCount = 6;
    ASSERT_EQ(player_OnAddWeap(me, item), 1);
    u32 ticks = 0;
    while (player_State.currentSlot != rifle && ticks < 100) tick(), ++ticks;
    EXPECT_EQ(player_State.currentSlot, rifle);
    EXPECT_LE(ticks, 34u);
    tick(40);
    EXPECT_EQ(player_State.raiseOffset, 0);

    // Key 2: back to the pistol.
    command(PLAYER_FIRST_WEAPON_KEY + 1);
    ticks = 0;
    while (player_State.currentSlot != pistol && ticks < 100) tick(), ++ticks;
    EXPECT_EQ(player_State.currentSlot, pistol);
    tick(40);

    // Fire, then drop it.
    hookrec_Clear();
    command(140);
    tick(3);
    EXPECT_NE(hookrec_Last("client_FireRound"), nullptr);
    EXPECT_EQ(pistol->rounds, 39);
    tick(60);
    ASSERT_EQ(player_DropWeapon(me), 1);
    EXPECT_NE(hookrec_Last("client_SendAddWeapReq"), nullptr);
    EXPECT_EQ(pistol->weapon, nullptr);
    EXPECT_EQ(player_State.currentSlot, rifle);

    // 2000 ticks in, the record saved; a fresh start with the saved record over it gives
    // every field back.
    while (gameloop_GameTick < 2000) tick();
    player_State.score = 340;
    u8 image[PLAYER_RECORD_SIZE];
    player_WriteRecord(image);
    ASSERT_EQ(player_initPlayer(), 1);
    ASSERT_EQ(player_ReadRecord(image, PLAYER_RECORD_SIZE), 1);
    u8 again[PLAYER_RECORD_SIZE];
    player_WriteRecord(again);
    EXPECT_EQ(memcmp(image, again, PLAYER_RECORD_SIZE), 0);
    EXPECT_EQ(player_State.currentSlot, rifle);
    EXPECT_EQ(player_State.score, 340);
}

}  // namespace

namespace {

// Every slot of the soldiers' map plays the walk fixture: a step of 1.0 along the facing
// in its motion records, the rifle-shot event on every other one.
TEST_F(OrganicTest, SoldiersWalkAndFireFromTheirAnimations) {
    ASSERT_NO_FATAL_FAILURE(bones("walk8"));
    ASSERT_NO_FATAL_FAILURE(startMaps());
    ASSERT_NO_FATAL_FAILURE(scrambled("man.adm", "anim anim_reset walk8.bad\n"));
    ASSERT_EQ(animmap_LoadModelMap("man", DEF_STARTUP_SEED), 1);
    flatGround(0);
    ammo("ammo default\n velocity 620\n max_age 1\nend\nammo spare\nend\n"
         "ammo AI_SMALLARMS\n velocity 620\n max_age 1\nend\nammo SMALLARMS\n velocity 620\n max_age 1\nend\n");
    organic_LookupAmmoIds();
    EXPECT_EQ(organic_AmmoIds[0], 2);
    EXPECT_EQ(organic_AmmoIds[1], 3);
    EXPECT_EQ(organic_AmmoIds[2], 0);

    dcb* e = soldier(3, 0, 0, 0);
    e->team = 2;
    animmap_AttachToObject(e);
    ASSERT_NE(e->anim, nullptr);
    hookrec_Clear();
    for (i32 t = 0; t < 32; ++t) {
        organic_UpdateNeighbourLists();
        org1(e);
        ++gameloop_GameTick;
    }
    ASSERT_GT(hookrec_Count("client_FireRound"), 0u);
    EXPECT_EQ(hookrec_Last("client_FireRound")->value, 2);  // a team-2 soldier fires AI_SMALLARMS
    EXPECT_EQ(e->weaponNumber, 0);
    EXPECT_GT(std::abs(e->place.x) + std::abs(e->place.y), U);
    EXPECT_EQ(e->place.z, 0);

    // The player's soldier walks by its animation too, forward and to its left.
    dcb* p = soldier(0, 50 * U, 0, 0);
    p->flags |= DCB_HUMAN;
    animmap_AttachToObject(p);
    player_State.object = p;
    p->stance = 1u << 3;
    tick(p, 30);
    const i32 forward = p->place.x - 50 * U, side = p->place.y;
    EXPECT_GT(std::abs(forward) + std::abs(side), U);
    EXPECT_EQ(p->place.z, 0);
    // Running doubles the step and costs mana; with 4 mana it is a walk.
    const i32 x0 = p->place.x, y0 = p->place.y;
    p->mana = 4;
    p->stance = 2u << 3;
    tick(p, 16);
    EXPECT_EQ(p->mana, 4);
    const i64 walked = std::abs(p->place.x - x0) + std::abs(p->place.y - y0);
    p->mana = 50;
    const i32 x1 = p->place.x, y1 = p->place.y;
    tick(p, 16);
    EXPECT_LT(p->mana, 50);
    const i64 ran = std::abs(p->place.x - x1) + std::abs(p->place.y - y1);
    EXPECT_GT(ran, walked + walked / 2);
}

}  // namespace

namespace {

// Spheres against a box hull (x -1..1, y -1..1, z 0..2) by its kind, turned and moved with
// its object.
TEST_F(OrganicTest, SpheresAgainstHullsByKind) {
    dcb* crate = box(0, 4002, 10 * U, 0, 0, U, U, U);
    CModelVolume& hull = crate->model->cmodel->parts[0].volumes[0];
    struct Case {
        u32 kind;
        i32 x, y, z;  // the sphere's centre, relative to the object
        i32 solid;
        u32 bits;
        i32 px, py, pz;  // the push, to within 1/256
    };
    const Case cases[] = {
        {1, U + U / 4, 0, U, 1, 0, U / 8, 0, 0},       // in the +x face by 1/8: out along +x
        {1, 0, -U - U / 8, U, 1, 0, 0, -U / 4, 0},     // the -y face by 1/4
        {1, 0, 0, 2 * U + U / 4, 1, 0, 0, 0, U / 8},   // on top: straight up
        {1, U + U / 2, 0, U, 0, 0, 0, 0, 0},           // just touching: nothing
        {4, U + U / 4, 0, U, 0, HULLBIT_LADDER, 0, 0, 0},
        {6, 0, 0, U, 0, HULLBIT_KIND6, 0, 0, 0},
        {7, 0, 0, U, 0, HULLBIT_EMPLACED, 0, 0, 0},
        {8, 0, 0, U, 0, HULLBIT_KIND8, 0, 0, 0},
        {9, 0, 0, U, 0, HULLBIT_TRIGGER, 0, 0, 0},
        {1, 30 * U, 0, U, 0, 0, 0, 0, 0},              // far away: not tested at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        hull.kind = c.kind;
        crate->zoneBits = 0;
        const i32 centre[1][3] = {{crate->place.x + c.x, c.y, c.z}};
        const i32 radius[1] = {U * 3 / 8};
        i32 push[3] = {9, 9, 9};
        u32 bits = 99;
        EXPECT_EQ(organic_SpheresVsModel(centre, radius, 1, crate, push, &bits), c.solid);
        EXPECT_EQ(bits, c.bits);
        EXPECT_NEAR(push[0], c.px, 256);
        EXPECT_NEAR(push[1], c.py, 256);
        EXPECT_NEAR(push[2], c.pz, 256);
        EXPECT_EQ(crate->zoneBits, c.bits ? 1u : 0u);
        // Every hull solid: the same place pushes out of any kind.
        if (c.bits) {
            EXPECT_EQ(organic_SpheresVsModelSolid(centre, radius, 1, crate, push), 1);
        }
    }
    // Turned a quarter turn, the +x face is the object's +y side.
    hull.kind = 1;
    crate->place.yaw = FX_QUARTER_TURN;
    const i32 centre[1][3] = {{crate->place.x, U + U / 4, U}};
    const i32 radius[1] = {U * 3 / 8};
    i32 push[3];
    ASSERT_EQ(organic_SpheresVsModel(centre, radius, 1, crate, push, nullptr), 1);
    EXPECT_NEAR(push[0], 0, 256);
    EXPECT_NEAR(push[1], U / 8, 256);
    // A model without hulls, or no model: nothing.
    hull.planeCount = 0;
    EXPECT_EQ(organic_SpheresVsModel(centre, radius, 1, crate, push, nullptr), 0);
    crate->model = nullptr;
    EXPECT_EQ(organic_SpheresVsModel(centre, radius, 1, crate, push, nullptr), 0);
}

TEST_F(OrganicTest, LooseItemsFallBounceAndSettle) {
    flatGround(0);
    dcb* item = box(0, 4000, 0, 0, 4 * U, U / 4, U / 4, U / 4);
    item->move = organic_MoveLooseItem;
    // Slow, it still falls, and comes to rest on the ground with its own mover back.
    item->vel[0] = 64;
    for (i32 t = 0; t < 200 && item->move == organic_MoveLooseItem; ++t) organic_MoveLooseItem(item);
    EXPECT_EQ(item->vel[2], 0);
    EXPECT_NEAR(item->place.z, 0, 2048);
    EXPECT_NE(item->move, organic_MoveLooseItem);
    // With bounces left it bounces off the ground, each bounce counted down.
    item->move = organic_MoveLooseItem;
    item->place.z = 4 * U;
    item->bounce[1] = 3;
    item->vel[0] = 0x2000;
    i32 up = 0;
    for (i32 t = 0; t < 400 && item->bounce[1] > 0; ++t) {
        organic_MoveLooseItem(item);
        if (item->vel[2] > 0) up = 1;
    }
    EXPECT_EQ(up, 1);
    EXPECT_EQ(item->bounce[1], 0);
    EXPECT_GE(item->place.z, 0);
    // A reflection off a plane keeps 0.9 of the speed and reverses the normal part.
    i32 v[3] = {0x1000, 0, -0x2000};
    const i32 n[3] = {0, 0, U};
    organic_ReflectVelocity(v, n);
    EXPECT_NEAR(v[0], 0x1000 * 9 / 10, 16);
    EXPECT_GT(v[2], 0);
    i32 w[3] = {0x1000, -0x800, 0};
    organic_ReflectVelocity(w, nullptr);
    EXPECT_EQ(w[0], -0x1000);
    EXPECT_EQ(w[1], 0x800);
}

TEST_F(OrganicTest, ANamedPointInTheWorld) {
    ModelHeader* m = model_BuildBox("gun", U, U, U, "attach", U, 0, U / 2);
    ASSERT_NE(m, nullptr);
    dcb* o = box(0, 4000, 0, 0, 0, U, U, U);
    o->model = m;
    o->place = Placement{5 * U, 6 * U, 7 * U, FX_QUARTER_TURN, 0, 0};
    i32 x = 1, y = 1, z = 1;
    organic_NamedPointWorld(o, "ATTACH", &x, &y, &z);
    EXPECT_NEAR(x, 5 * U, 64);
    EXPECT_NEAR(y, 7 * U, 64);
    EXPECT_NEAR(z, 7 * U + U / 2, 64);
    x = y = z = 1;
    organic_NamedPointWorld(o, "muzzle", &x, &y, &z);
    EXPECT_EQ(x + y + z, 3);
}

}  // namespace

// Positions and speeds read from a saved or mission file can lie anywhere in their words:
// a soldier at the edge of the coordinate range moving further out stays at the edge, on
// the player's path and on the computer soldiers' path alike.
TEST_F(OrganicTest, ASoldierAtTheEdgeOfTheCoordinatesStaysThere) {
    flatGround(0);
    struct Case {
        i32 x, y, z, vx, vy, vz;
    } cases[] = {
        {INT32_MAX - 4, 0, 0, 0x7FFF0000, 0, 0},
        {INT32_MIN + 4, INT32_MIN + 4, 0, INT32_MIN, INT32_MIN, 0},
        {0, 0, INT32_MAX - 4, 0, 0, INT32_MAX},
        {0, 0, INT32_MIN + 4, 0, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        for (const bool computer : {false, true}) {
            dcb* o = soldier(3, c.x, c.y, c.z);
            o->vel[0] = c.vx, o->vel[1] = c.vy, o->vel[2] = c.vz;
            for (i32 t = 0; t < 8; ++t) {
                organic_UpdateNeighbourLists();
                if (computer) org1(o);
                else org2(o);
                ++gameloop_GameTick;
            }
            if (c.vx > 0) EXPECT_GT(o->place.x, 0) << c.x;
            if (c.vx < 0) EXPECT_LT(o->place.x, 0) << c.x;
            if (c.vy < 0) EXPECT_LT(o->place.y, 0) << c.y;
        }
    }
}
