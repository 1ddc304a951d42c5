// The classes' think and move functions at the edges of their rules: building
// footprints and destruction steps, doors commanded and shot, a flag's return, towers,
// searchlights on a client, supports, effect points, lifts, knock-away objects and
// vehicles without an axle.
#include "net/net_hooks.h"
#include "render/render_hooks.h"
#include "shell/gameloop.h"
#include "tests/world/world_fixture.h"
#include "world/decor.h"
#include "world/door.h"
#include "world/objbehav.h"
#include "world/objclass_ground.h"
#include "world/objclass_move.h"
#include "world/world.h"
#include "world/hookrec.h"
#include "cockpit/cockpit_hooks.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "core/fx.h"

namespace {

// One world unit in 16.16 fixed point.
constexpr i32 U = 0x10000;

// The ids are written with 100000 added, so id 104600 is the type that store() and def() know as
// 4600. The ai_function and move_function names are what main_BindItemBehaviours() turns into the
// think and move pointers.
const char kClassItems[] =
    "begin dummy\n id 100000\nend\n"
    "begin depot\n id 104600\n type building\n hp 100\n ai_function bld2\n particle_death Effect_Dust\nend\n"
    "begin gate\n id 104601\n type building\n attrib: door\n num_doors 5\n open_rate 2\n ai_function target\n"
    " interrupt_sound 10\n interrupt_sound2 11\nend\n"
    "begin flag\n id 104602\n type object\n attrib: aidata\n ai_function flag\nend\n"
    "begin light\n id 104603\n type building\n attrib: aidata\n hp 10\n ai_function slgt\n move_function slgt\nend\n"
    "begin shelf\n id 101415\n type object\n move_function genx\nend\n"
    "begin crate\n id 104604\n type object\n move_function genx\nend\n"
    "begin lift\n id 104605\n type object\n attrib: aidata\n ai_function ele0\n move_function ele0\nend\n"
    "begin jeep\n id 104606\n type vehicle\n move_function herc\n acceleration 2\nend\n"
    "begin drum\n id 104607\n type object\n hp 10\n ai_function wham\nend\n"
    "begin chute\n id 104608\n type object\n move_function para\nend\n"
    "begin soldier\n id 105300\n type person\n hp 100\nend\n";

// The common ground for the class tests: one small item file, behaviours bound to it, no doors and
// a known game tick. The tests call think and move by hand, so time passes only as far as they
// say.
class Classes : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ASSERT_EQ(loadItems(kClassItems), 0);
        // Must follow the loading of the items, since it fills in the definitions' think and move,
        // and store() copies those into every record it makes.
        main_BindItemBehaviours();
        door_ClearAll();
        // A tick other than 0 lets the tests tell a recorded time, such as destroyedAt, from a
        // field that was never written.
        gameloop_GameTick = 100;
    }
    void TearDown() override {
        door_ClearAll();
        gameloop_GameTick = 0;
        WorldTest::TearDown();
    }
    // Takes whole units and shifts them to 16.16. What the definition supplies is copied into a
    // local record first, and the pointer returned is to the stored instance, so later changes
    // must go through it and not through the local.
    static dcb* store(i32 typeId, i32 x = 0, i32 y = 0, i32 z = 0) {
        dcb r = prepared(typeId, x << 16, y << 16, z << 16);
        r.think = r.def->think;
        r.move = r.def->move;
        r.hp = static_cast<i16>(r.def->hp);
        r.model = r.def->model;
        dcb* o = dcb_StoreInstance(&r, 0);
        EXPECT_NE(o, nullptr);
        return o;
    }
};

TEST_F(Classes, FootprintOfA30By12BuildingHas5PointsOnTheLongSides2OnTheShort) {
    i32 pts[64][3];
    // Both sides are cut into steps of 6 units: 30 / 6 gives 5 points and 12 / 6 gives 2. A side
    // leaves out its far corner, which is the next side's first point, so the total is 2 * (5 + 2)
    // = 14.
    const i32 n = objclass_FootprintPoints(-15 * U, -6 * U, 15 * U, 6 * U, pts, 64);
    ASSERT_EQ(n, 14);
    // Along x at min y from the corner, then up y at max x, back along x, back along y.
    EXPECT_EQ(pts[0][0], -15 * U);
    EXPECT_EQ(pts[0][1], -6 * U);
    EXPECT_EQ(pts[1][0], -9 * U);
    EXPECT_EQ(pts[5][0], 15 * U);
    EXPECT_EQ(pts[5][1], -6 * U);
    // Points 5 and 6 climb the short side from -6 to 0, and the corner at 6 is point 7, where the
    // way back begins.
    EXPECT_EQ(pts[6][1], 0);
    EXPECT_EQ(pts[7][0], 15 * U);
    EXPECT_EQ(pts[7][1], 6 * U);
    EXPECT_EQ(pts[12][0], -15 * U);
    EXPECT_EQ(pts[12][1], 6 * U);
    for (i32 i = 0; i < n; ++i) EXPECT_EQ(pts[i][2], 0);
    // A small side still has two points; the room given is never overrun.
    EXPECT_EQ(objclass_FootprintPoints(0, 0, U, U, pts, 64), 8);
    // With room for 3 the function stops there and returns the number written, not the 14 it would
    // need.
    EXPECT_EQ(objclass_FootprintPoints(-15 * U, -6 * U, 15 * U, 6 * U, pts, 3), 3);
}

TEST_F(Classes, BuildingDestroyedOnTheServerShowsItsHuskAndRuns64StepsOf8Ticks) {
    ItemDef* d = def(4600);
    // The model goes into the definition before store(), because the record takes its model from
    // there at that moment.
    d->model = model_BuildBox("depot", 15 * U, 6 * U, 2 * U);
    ASSERT_NE(d->model, nullptr);
    dcb* o = store(4600, 50, 50);
    ASSERT_TRUE(o);
    // Intact: the idle period.
    o->think(o, OBJEV_TICK);
    EXPECT_EQ(o->thinkTimer, 1920);
    EXPECT_EQ(o->flags & (DCB_DESTROYED | DCB_HUSK), 0u);
    // The test lowers the hit points itself; the think finds them at 0 on the hit event and
    // carries out the destruction.
    o->hp = 0;
    hookrec_Clear();
    o->think(o, OBJEV_HIT);
    EXPECT_EQ(o->flags & (DCB_DESTROYED | DCB_HUSK), DCB_DESTROYED | DCB_HUSK);
    EXPECT_EQ(hookrec_Count("server_SendKillItem", o), 1u);
    EXPECT_EQ(hookrec_Count("server_ObjectiveDestroyed", o), 1u);
    EXPECT_EQ(o->destroyedAt, 100u);
    // The first step waits 16 ticks, the following ones 8, and the think after the last step
    // leaves 64.
    EXPECT_EQ(o->thinkTimer, 16);
    const u32 zones = alert_FrameZones.count;
    i32 steps = 0;
    // The loop goes on while the timer holds the value due at that stage, 16 before the first step
    // and 8 from then on. The 65th think sets 64, which ends it with 64 steps counted; the 200 is
    // there only to stop a runaway.
    for (i32 i = 0; i < 200 && o->thinkTimer == (steps ? 8 : 16); ++i) {
        o->think(o, OBJEV_TICK);
        if (o->thinkTimer == 8) ++steps;
    }
    EXPECT_EQ(steps, 64);
    EXPECT_EQ(o->thinkTimer, 64);
    // The alert zone of raw half size 500 came once, at step 0.
    EXPECT_EQ(alert_FrameZones.count, zones + 1);
    EXPECT_EQ(hookrec_Count("server_SendKillItem", o), 1u);
    // A client shows a KillItem without deciding anything.
    dcb* other = store(4600, 90, 90);
    // With authority at 0 the same code runs as a client.
    GameSetup.authority = 0;
    hookrec_Clear();
    // The hit points are not lowered beforehand here: the killed event has to bring them to 0 and
    // show the husk by itself, without sending a kill of its own.
    other->think(other, OBJEV_KILLED);
    EXPECT_EQ(other->flags & (DCB_DESTROYED | DCB_HUSK), DCB_DESTROYED | DCB_HUSK);
    EXPECT_EQ(other->hp, 0);
    EXPECT_EQ(hookrec_Count("server_SendKillItem"), 0u);
}

// A gate with five doors followed directly by another gate's door record, so that an index running
// past the first gate's doors would show as a change in the neighbour's.
class Doors : public Classes {
protected:
    void SetUp() override {
        Classes::SetUp();
        gate = store(4601, 10, 10);
        ASSERT_TRUE(gate);
        // The first record is allocated here and the loop adds the other four. The five must lie
        // one after another, because a door is found as firstDoor plus its number less one.
        gate->firstDoor = static_cast<u32>(door_AllocRecord());
        for (u32 k = 0; k < 5; ++k) {
            if (k) door_AllocRecord();
            door_Records[gate->firstDoor + k] = DoorRecord{DOOR_CLOSED, 0, 528, 0x40000000, gate, k + 1};
        }
        // The next building's door records follow.
        neighbour = store(4601, 40, 10);
        neighbour->firstDoor = static_cast<u32>(door_AllocRecord());
        door_Records[neighbour->firstDoor] = DoorRecord{DOOR_CLOSED, 0, 528, 0, neighbour, 1};
    }
    // Doors are numbered from 1 and records from 0: door 4 is at firstDoor + 3.
    u32 state(u32 door) const { return door_Records[gate->firstDoor + door - 1].state; }
    // The struck part reaches the think through the global rounds_Hit, not as an argument. It is
    // cleared first so that nothing from the previous shot remains.
    void shoot(i32 part) {
        rounds_Hit = RoundHit{};
        rounds_Hit.part = part;
        gate->think(gate, OBJEV_HIT);
    }
    dcb* gate = nullptr;
    dcb* neighbour = nullptr;
};

TEST_F(Doors, ShootingThePartOpensThatDoorOnlyAndNeverAnotherObjectsDoor) {
    hookrec_Clear();
    shoot(4);
    // The part number serves as the door number, so part 4 opens door 4 and leaves the other four
    // closed.
    for (u32 d = 1; d <= 5; ++d) EXPECT_EQ(state(d), d == 4 ? DOOR_OPENING : DOOR_CLOSED) << d;
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus", gate), 1u);
    EXPECT_EQ(gate->thinkTimer, 1920);
    // Again while it opens: nothing.
    shoot(4);
    EXPECT_EQ(state(4), DOOR_OPENING);
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus", gate), 1u);
    // Parts past the object's doors reach no record (the next building's is there).
    for (i32 part : {0, 6, 30, 31, -1}) shoot(part);
    // Part 6 would be firstDoor + 5, which is exactly the neighbour's record; parts 0 and -1 would
    // fall before the gate's first.
    EXPECT_EQ(door_Records[neighbour->firstDoor].state, DOOR_CLOSED);
    EXPECT_EQ(hookrec_Count("server_SendDoorStatus"), 1u);
    // A client asks the server instead of announcing.
    GameSetup.authority = 0;
    // The client sets the door opening at once and sends its request as well, without waiting for
    // an answer.
    shoot(2);
    EXPECT_EQ(state(2), DOOR_OPENING);
    EXPECT_EQ(hookrec_Count("client_SendReqDoorStatus", gate), 1u);
}

TEST_F(Doors, CommandsByDoorState) {
    // A touch leaves a moving door alone, while the open-all and close-all commands turn round a
    // door that is moving the wrong way. A door already in the wanted state keeps it.
    struct Case {
        i32 event;
        u32 before, after;
    } cases[] = {
        {OBJEV_TOUCH, DOOR_CLOSED, DOOR_OPENING},   {OBJEV_TOUCH, DOOR_OPENING, DOOR_OPENING},
        {OBJEV_TOUCH, DOOR_OPEN, DOOR_CLOSING},     {OBJEV_TOUCH, DOOR_CLOSING, DOOR_CLOSING},
        {OBJEV_OPEN_ALL, DOOR_CLOSED, DOOR_OPENING}, {OBJEV_OPEN_ALL, DOOR_OPENING, DOOR_OPENING},
        {OBJEV_OPEN_ALL, DOOR_OPEN, DOOR_OPEN},     {OBJEV_OPEN_ALL, DOOR_CLOSING, DOOR_OPENING},
        {OBJEV_CLOSE_ALL, DOOR_CLOSED, DOOR_CLOSED}, {OBJEV_CLOSE_ALL, DOOR_OPENING, DOOR_CLOSING},
        {OBJEV_CLOSE_ALL, DOOR_OPEN, DOOR_CLOSING}, {OBJEV_CLOSE_ALL, DOOR_CLOSING, DOOR_CLOSING},
    };
    for (const Case& c : cases) {
        // Every door is put back to the starting state, since the previous case has moved some of
        // them.
        for (u32 d = 1; d <= 5; ++d) door_Records[gate->firstDoor + d - 1].state = c.before;
        // Touching toggles the selected doors only (doors 1 and 3).
        gate->doorMask = 0x5;
        door_Think(gate, c.event);
        for (u32 d = 1; d <= 5; ++d) {
            // Mask 0x5 has bits 0 and 2 set, which are doors 1 and 3. The two commands for all
            // doors ignore the mask.
            const bool acts = c.event != OBJEV_TOUCH || d == 1 || d == 3;
            EXPECT_EQ(state(d), acts ? c.after : c.before) << c.event << " " << c.before << " door " << d;
        }
        EXPECT_EQ(gate->thinkTimer, 1920);
    }
    // Any other event only sets the timer.
    gate->thinkTimer = 0;
    door_Think(gate, OBJEV_BLAST);
    EXPECT_EQ(gate->thinkTimer, 1920);
}

TEST_F(Classes, DroppedFlagReturnsAfterTheSettingsPeriodsAndAMoveRestartsTheCount) {
    GameSetup.flagReturnTime = 6;
    dcb* f = store(4602, 10, 10);
    ASSERT_TRUE(f && f->state);
    // Home is set by hand to the place where the flag was stored. Only x is changed afterwards, so
    // x alone tells whether the flag is back.
    f->state->home[0] = 10 * U, f->state->home[1] = 10 * U;
    f->place.x = 30 * U;  // dropped away from home
    hookrec_Clear();
    i32 thinks = 0;
    // Thinks until the flag is home or the limit is reached, adding to the count kept outside so
    // that the test can read how many it took.
    auto until = [&](i32 most) {
        for (i32 i = 0; i < most && f->place.x != 10 * U; ++i, ++thinks) f->think(f, OBJEV_TICK);
    };
    // Three thinks are fewer than the six still periods needed, so the flag must still lie where
    // it was dropped, with a count already begun.
    until(3);
    EXPECT_EQ(f->place.x, 30 * U);
    // Picked up and dropped elsewhere: the count starts again.
    f->place.x = 40 * U;
    thinks = 0;
    until(100);
    EXPECT_EQ(f->place.x, 10 * U);
    EXPECT_EQ(thinks, 7);  // the think that sees it moved, then six still periods
    EXPECT_EQ(f->thinkTimer, 64);
    EXPECT_EQ(hookrec_Count("server_FlagReturned", f), 1u);
    // A setting below 5 means 210 periods.
    GameSetup.flagReturnTime = 2;
    f->place.x = 50 * U;
    thinks = 0;
    until(1000);
    // One think to notice the new place and 210 still periods make 211. A setting of 2 taken
    // literally would have ended after 3.
    EXPECT_EQ(thinks, 211);
}

TEST_F(Classes, TowerSectionDamageWrapsAt256AndSectionsStopAt31) {
    ItemDef* d = def(4600);
    // With 40 sections, part 35 is a real section, so the check below shows the limit of the
    // 32-bit word and not merely a part the tower lacks.
    d->huskSubParts = 40;  // more sections than the fallen-sections word has bits
    dcb* t = store(4600, 0, 0);
    // Type 4600 is bound to an ordinary building's think; the tower's is put in its place for this
    // one record.
    t->think = towr_Think;
    rounds_Hit = RoundHit{};
    rounds_Hit.part = 3;
    rounds_Hit.damage = 10;
    t->think(t, OBJEV_HIT);
    EXPECT_EQ(t->sectionDamage[3], 10);
    rounds_Hit.damage = 250;
    t->think(t, OBJEV_HIT);
    // 260 wraps to 4: the section stands.
    EXPECT_EQ(t->sectionDamage[3], 4);
    EXPECT_EQ(t->fallenSections, 0u);
    // Damage to a section is kept apart from the tower's own hit points, which stay at 100.
    EXPECT_EQ(t->hp, 100);
    EXPECT_EQ(t->thinkTimer, 32);
    // A section past 31 is out of the tower's reach.
    rounds_Hit.part = 35;
    rounds_Hit.damage = 100;
    t->think(t, OBJEV_HIT);
    EXPECT_EQ(t->fallenSections, 0u);
    // Section 31 drops: a falling copy shows sections 31 up; the tower keeps those below.
    rounds_Hit.part = 31;
    t->think(t, OBJEV_HIT);
    EXPECT_EQ(t->fallenSections, 0x80000000u);
    dcb* copy = nullptr;
    // The falling part is a new decoration, found as an occupied slot other than the tower's own;
    // a typeIndex of 0 means a free slot.
    for (u32 i = 0; i < dcb_DecorationCount; ++i)
        if (&dcb_Decorations[i] != t && dcb_Decorations[i].typeIndex) copy = &dcb_Decorations[i];
    ASSERT_TRUE(copy);
    // The copy's word is the tower's turned round: bits 0 to 30 are marked as fallen, which leaves
    // section 31 and those above it to be drawn.
    EXPECT_EQ(copy->fallenSections, 0x7fffffffu);
    EXPECT_EQ(copy->move, towr_Move);
    // The copy moves but does not react to events, so a later hit on it can't drop further
    // sections.
    EXPECT_EQ(copy->think, objclass_NullThink);
    EXPECT_EQ(copy->hp, 20);
    EXPECT_EQ(copy->flags & (DCB_DESTROYED | DCB_HUSK | DCB_FALLING_SECTION), DCB_DESTROYED | DCB_HUSK | DCB_FALLING_SECTION);
    EXPECT_EQ(copy->fallSpeed, 0xb60b600);  // one section in the copy
}

TEST_F(Classes, SearchlightOnAClientOnlyTurns) {
    GameSetup.authority = 0;
    dcb* l = store(4603, 0, 0);
    // The soldier is written straight into slot 0, and the count is raised to 1 so that a search
    // through the organics would reach it. It stands 20 units away on the other team, which gives
    // the light somebody to pick.
    dcb* s = &dcb_Organics[0];
    *s = prepared(5300, 20 * U, 0, 0);
    dcb_OrganicCount = 1;
    s->team = 1;
    l->team = 2;
    for (i32 t = 0; t < 200; ++t) {
        l->think(l, OBJEV_TICK);
        l->move(l);
    }
    // Choosing a target is left to the server, so after 200 ticks with an enemy near the client's
    // light still has none.
    EXPECT_EQ(l->state->killTarget, nullptr);
    EXPECT_EQ(l->thinkTimer, 1024);
    EXPECT_NE(l->place.yaw, 0u);  // it swept
    (void)s;
}

TEST_F(Classes, SupportLossDropsObjectsButTypes1415And1416StayInPlace) {
    dcb* base = store(4600, 0, 0);
    dcb* shelf = store(1415, 0, 0, 5);
    dcb* crate = store(4604, 0, 0, 5);
    // Both objects rest on the same building, so the differing results below come from their types
    // alone.
    shelf->support = crate->support = base;
    shelf->move(shelf);
    crate->move(crate);
    // As long as the support stands, a move changes nothing about how the crate moves.
    EXPECT_EQ(crate->move, genx_Move);
    // Setting the flag is enough: the objects look at their support on their next move and need no
    // event from it.
    base->flags |= DCB_DESTROYED;
    shelf->move(shelf);
    crate->move(crate);
    EXPECT_EQ(shelf->move, genx_Move);
    EXPECT_EQ(shelf->vel[2], 0);
    // The crate changes to another move function and has already picked up downward speed within
    // the same call.
    EXPECT_NE(crate->move, genx_Move);
    EXPECT_EQ(crate->vel[2], -167);
    EXPECT_EQ(crate->bounce[1], 1);
}

TEST_F(Classes, EffectPointStartsOnceWhenTheBurnPassesItsThreshold) {
    ItemDef* d = def(4604);
    snprintf(d->effectPoints[2].name, sizeof d->effectPoints[2].name, "Effect_Flame");
    // Progress runs over the 100 ticks of destroyTiming from destroyedAt. At tick 150 it is 50 /
    // 100 = 0.5, which does not exceed the threshold; at 151 it is 0.51.
    d->effectPoints[2].threshold = 0.5f;
    d->destroyTiming[0] = 0;
    d->destroyTiming[1] = 100;
    dcb* o = store(4604, 0, 0);
    o->huskModel = model_BuildBox("wreck", U, U, U);
    o->flags |= DCB_DESTROYED | DCB_HUSK;
    o->destroyedAt = 100;
    u32 startedAt = 0;
    for (u32 t = 100; t < 300; ++t) {
        gameloop_GameTick = t;
        const u8 before = o->effectPointsStarted;
        upfx_Move(o);
        // Looks for the moment when bit 2, the bit of effect point 2, goes from clear to set. Were
        // it cleared and set again later, the check inside would report a second start.
        if (!(before & 4) && (o->effectPointsStarted & 4)) {
            EXPECT_EQ(startedAt, 0u) << "started twice";
            startedAt = t;
        }
    }
    EXPECT_EQ(startedAt, 151u);  // the first tick whose progress exceeds 0.5
    // The other four points have no effect named and must not be marked as started.
    EXPECT_EQ(o->effectPointsStarted & ~4u & 0x1f, 0u);
}

TEST_F(Classes, LiftWithNothingOnItReturnsToTravelZeroAndStops) {
    dcb* l = store(4605, 0, 0);
    ASSERT_TRUE(l->state);
    // Sets how far the lift may travel, which classC then reaches.
    l->state->engageMax = 4 * U;
    // Lift and rider point at each other. The rider is a local record outside the object tables,
    // so the lift learns of it through the link alone.
    dcb rider{};
    rider.linked = l;
    l->linked = &rider;
    for (i32 t = 0; t < 2000 && l->classD != 1; ++t) l->move(l);
    EXPECT_EQ(l->classC, 4 * U);
    // classD is 1 while the lift stands still, at the top as well as at the bottom, so it has to
    // be read together with classC.
    EXPECT_EQ(l->classD, 1);
    // It goes down again once nothing stands on it.
    rider.linked = nullptr;
    for (i32 t = 0; t < 2000 && l->classC > 0; ++t) l->move(l);
    EXPECT_EQ(l->classC, 0);
    // One more move after the travel reaches 0, and the lift then reads as stopped.
    l->move(l);
    EXPECT_EQ(l->classD, 1);
    EXPECT_EQ(l->place.z, 0);
    const i32 z = l->place.z;
    l->move(l);
    EXPECT_EQ(l->place.z, z);
}

TEST_F(Classes, KnockAwayObjectFliesAlongTheRoundsHeadingAndIsDestroyedOnLanding) {
    dcb* w = store(4607, 0, 0);
    w->think = wham_Think;
    wham_Init(w);
    // After its setup the object is parked, so it does not think by timer until something hits it.
    EXPECT_EQ(w->thinkTimer, OBJCLASS_PARKED);
    w->hp = 0;
    rounds_Hit = RoundHit{};
    // The fourth number of the hit's place is the round's heading, and 0 sends the object along
    // +x.
    rounds_Hit.place[3] = 0;  // heading +x
    w->think(w, OBJEV_HIT);
    EXPECT_EQ(w->move, wham_Move);
    EXPECT_EQ(w->thinkTimer, 310);
    EXPECT_GT(w->vel[0], 0);
    EXPECT_GT(w->vel[2], 0);
    // Once per hit record.
    const i32 vx = w->vel[0];
    // The same rounds_Hit is still in place, so a second call with it must not push the object
    // again.
    w->think(w, OBJEV_HIT);
    EXPECT_EQ(w->vel[0], vx);
    i32 ticks = 0;
    for (; ticks < 400 && w->move == wham_Move; ++ticks) {
        w->move(w);
        // The test counts the timer down itself, since wham_Move is called directly and no game
        // loop is running.
        --w->thinkTimer;
    }
    // Fewer than 310 ticks means that the landing ended the flight, not the timer.
    EXPECT_LT(ticks, 310);
    EXPECT_TRUE(w->flags & DCB_DESTROYED);
    EXPECT_GT(w->place.x, 10 * U);
}

TEST_F(Classes, ASupplyDropComesDownAndRestsOnTheGround) {
    dcb* o = store(4608, 5, 5, 2);
    o->thinkTimer = 0xfffffff;
    const i32 ground = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    // The height is set again from the terrain under the object, because the 2 given to store() is
    // absolute and the ground need not lie at 0.
    o->place.z = ground + 2 * U;
    for (i32 t = 0; t < 20; ++t) o->move(o);
    // The fall is 3/64 of a unit per tick, so 20 ticks take off 60/64, a little less than one
    // unit.
    EXPECT_EQ(o->place.z, ground + 2 * U - 20 * 3 * U / 64);
    for (i32 t = 0; t < 400; ++t) o->move(o);
    // Two units at that rate need about 43 ticks. The many moves left over show that it stops
    // exactly on the ground and does not sink.
    EXPECT_EQ(o->place.z, ground);
    EXPECT_EQ(o->place.pitch, 0x40000000u);
}

TEST_F(Classes, TheMissionStartPutsTheCameraOnThePlayerAndStartsTheCutscenes) {
    dcb* player = store(4604, 0, 0);
    dcb* was = gameloop_LocalPlayer;
    // The camera and the local player are shared globals, kept here and put back so that later
    // tests find them as they were.
    const ChaseCamera before = chasecam_State;
    gameloop_LocalPlayer = player;
    hookrec_Clear();
    objbehav_InitPlayerCamera();
    EXPECT_EQ(chasecam_State.target, player);
    EXPECT_EQ(chasecam_State.mode, static_cast<i32>(camera_Mode));
    EXPECT_EQ(chasecam_State.distance, 20 * U);
    // Read as a signed angle this is about -10 degrees; the pitch 0xFC000000 is -1/64 of a turn,
    // about -5.6 degrees.
    EXPECT_EQ(chasecam_State.yawOffset, 0xF8E38D40u);
    EXPECT_EQ(chasecam_State.pitch, 0xFC000000u);
    // Without a local player the camera is left alone.
    chasecam_State = before;
    gameloop_LocalPlayer = nullptr;
    objbehav_InitPlayerCamera();
    EXPECT_EQ(chasecam_State.target, before.target);
    gameloop_LocalPlayer = was;
    // The cut-scenes: cleared, the mission's started, the clock reset, one step.
    hookrec_Clear();
    objbehav_StartCutscenes();
    const char* order[] = {"objbehav_StartCutscenes", "cine_Clear", "cine_MissionStart", "cine_ResetClock", "cine_Update"};
    // The hook records are read in the order of the calls, so this checks the sequence and not
    // just that each call took place.
    for (u32 k = 0; k < 5; ++k) {
        const HookCall* c = hookrec_Get(k);
        ASSERT_NE(c, nullptr) << k;
        EXPECT_STREQ(c->name, order[k]);
    }
}

TEST_F(Classes, VehicleWithoutAnAxleDoesNotTurn) {
    dcb* j = store(4606, 0, 0);
    j->classA = 20 * U;
    j->playerNumber = 20 * U;
    j->desiredHeading = 0x40000000;
    for (i32 t = 0; t < 10; ++t) herc_Move(j);
    // The jeep's definition gives no axle_dist. Without one a desired heading of a quarter turn
    // has no effect, and the vehicle runs straight on along +x.
    EXPECT_EQ(j->place.yaw, 0u);
    EXPECT_GT(j->place.x, 0);
    // With an axle it turns toward the desired heading.
    def(4606)->cls.vehicle.axleDist = 3 * U;
    // One move is enough to show the turn, because the axle distance is read from the definition
    // during the move and not copied into the record.
    herc_Move(j);
    EXPECT_NE(j->place.yaw, 0u);
}

}  // namespace

// --- wrecks ---

#include "world/ammodef.h"
#include "world/debris.h"

namespace {

// Adds two kinds of ammunition and a boat floating at a water level of 20 units. How a boat breaks
// up depends on the ammunition that last hit it and on its speed.
class Wrecks : public Classes {
protected:
    void SetUp() override {
        Classes::SetUp();
        std::string ammo = "ammo 20mm\n velocity 900\nend\nammo rocket\n velocity 300\nend\n";
        // The length is taken before the closing zero is added, so the reader is told of the text
        // alone while the buffer still ends in a zero.
        const u32 n = static_cast<u32>(ammo.size());
        ammo.push_back('\0');
        ASSERT_EQ(ammodef_LoadBuffer(ammo.data(), n, "ammo.def", 0), 0);
        ASSERT_EQ(loadItems("begin skiff\n id 104700\n type vehicle\n attrib: aidata\n hp 50\n unit_type 5\nend\n", "more.def"), 0);
        env_WaterLevel = 20 * U;
    }
    void TearDown() override {
        // The water level is global and would otherwise stay raised for the tests that follow.
        env_WaterLevel = 0;
        Classes::TearDown();
    }
    dcb* boat(const char* ammo, i32 vx) {
        dcb* b = store(4700, 10, 10, 20);
        EXPECT_TRUE(b && b->state);
        b->huskModel = model_BuildBox("skiffx", 2 * U, U, U / 2);
        // The state holds the ammunition's index in the table and not its name, so the ammunition
        // must be loaded before a boat is made.
        b->state->lastHitAmmo = static_cast<u32>(ammodef_FindByName(ammo));
        b->vel[0] = vx;
        return b;
    }
};

TEST_F(Wrecks, A20mmBoatDriftsOnThenBreaksUpWhenAlmostStill) {
    EXPECT_EQ(def(4700)->unitType, 5);
    dcb* b = boat("20mm", U);
    gameloop_GameTick = 400;
    debris_OnObjectDying(b);
    ASSERT_EQ(b->move, debris_MoveBoatWreckSlow);
    b->move(b);
    // The product is cut off, not rounded: 65536 * 0.996 = 65273.856 becomes 65273.
    EXPECT_EQ(b->vel[0], static_cast<i32>(U * 0.996));
    EXPECT_FALSE(b->flags & DCB_HUSK);
    // Starts at 1 because one move has been made already.
    i32 ticks = 1;
    while (!(b->flags & DCB_HUSK) && ticks < 5000) b->move(b), ++ticks;
    // 0.996 a tick from 1.0 to below 0.125: about 520 ticks.
    EXPECT_GT(ticks, 500);
    EXPECT_LT(ticks, 540);
    EXPECT_LT(b->vel[0], U / 8);
    // Broken, it slows at 0.985.
    const i32 v = b->vel[0];
    b->move(b);
    // Speeds under 96 go straight to 0. Here v is just below 8192, a little short of an eighth of
    // a unit, so the factor applies.
    EXPECT_EQ(b->vel[0], v >= 96 ? static_cast<i32>(v * 0.985) : 0);
}

TEST_F(Wrecks, OtherAmmunitionOrAStillBoatBreaksUpAtOnce) {
    // Changes one condition at a time: a moving boat hit by a rocket, then a 20mm boat that is not
    // moving. The slow drift needs both 20mm and speed.
    for (auto [ammo, vx] : {std::pair<const char*, i32>{"rocket", U}, {"20mm", 0}}) {
        dcb* b = boat(ammo, vx);
        debris_OnObjectDying(b);
        ASSERT_EQ(b->move, debris_MoveBoatWreck) << ammo;
        b->move(b);
        EXPECT_TRUE(b->flags & DCB_HUSK) << ammo;
        EXPECT_EQ(b->vel[0], static_cast<i32>(vx * 0.97)) << ammo;
    }
}

TEST_F(Wrecks, AWrecksSpinsRepeatForTheSameTick) {
    dcb* a = boat("rocket", U);
    dcb* c = boat("rocket", U);
    gameloop_GameTick = 1234;
    // The two wrecks start from different random seeds, so equal spins show that the spin follows
    // from the game tick and not from the state the generator happened to be in.
    fx_SeedRandom2(1);
    debris_OnObjectDying(a);
    fx_SeedRandom2(999);
    debris_OnObjectDying(c);
    EXPECT_EQ(a->w27[0], c->w27[0]);
    EXPECT_EQ(a->w27[2], c->w27[2]);
    EXPECT_NE(a->w27[2], 0u);
    // An odd tick leans the other way.
    gameloop_GameTick = 1235;
    dcb* e = boat("rocket", U);
    debris_OnObjectDying(e);
    // The first wreck died at the even tick 1234 and has not been moved since, so its spin can
    // still be compared with the one from 1235.
    EXPECT_GT(static_cast<i32>(a->w27[2]), 0);
    EXPECT_LT(static_cast<i32>(e->w27[2]), 0);
}

}  // namespace

// --- goals ---

#include "world/mission.h"

namespace {

// The lift serves as the object with goals because its aidata attribute gives it a state block.
// One path with a single waypoint and one object to follow cover the cases.
class Goals : public Classes {
protected:
    void SetUp() override {
        Classes::SetUp();
        o = store(4605, 0, 0);
        ASSERT_TRUE(o && o->state);
        // Path 2: one waypoint at (30, 10), arrival radius 5 units, heading a quarter turn.
        dcb& m = dcb_Markers[7];
        m = prepared(4600, 30 * U, 10 * U, 0);
        m.classA = 5 * U;
        m.place.yaw = 0x40000000;
        // The marker sits in slot 7, so the count has to be 8 for that slot to be within the
        // table.
        dcb_MarkerCount = 8;
        mission_Paths[2] = MissionPath{};
        mission_Paths[2].count = 1;
        mission_Paths[2].points[0] = 7;
        other = store(4604, 0, 20, 15);
        other->objectId = 77;
    }
    void TearDown() override {
        mission_Paths[2] = MissionPath{};
        Classes::TearDown();
    }
    dcb* o = nullptr;
    dcb* other = nullptr;
};

TEST_F(Goals, EachGoalTypeGivesItsDistanceHeadingAndRadius) {
    const u32 north = 0x40000000;
    // For goal type 3 the waypoint field holds the id of the object to follow: 77 matches, 78 does
    // not. Types 5 and 7 follow without comparing ids, and their radius is 1 unit where type 3 has
    // 16.
    struct Case {
        u32 type, path, waypoint;
        bool follow;
        i32 got, distance, radius;
        u32 heading, waypointHeading;
    } cases[] = {
        // A waypoint: the larger axis plus half the smaller; the marker's radius and heading.
        {1, 2, 0, false, 1, 35 * U, 5 * U, fx_AngleOfVector(30 * U, 10 * U), north},
        {1, 2, 1, false, 0, 0, 0, 0, 0},    // past the path's waypoints
        {1, 200, 0, false, 0, 0, 0, 0, 0},  // no such path
        // Following: while the object still has the remembered id; a 3-D estimate.
        {3, 0, 77, true, 1, fx_ApproxDist3(0, 20 * U, 15 * U), 16 * U, north, 0},
        {3, 0, 78, true, 0, 0, 0, 0, 0},
        {5, 0, 0, true, 1, fx_ApproxDist3(0, 20 * U, 15 * U), U, north, 0},
        {7, 0, 0, true, 1, fx_ApproxDist3(0, 20 * U, 15 * U), U, north, 0},
        {6, 0, 0, false, 1, 0, U, 0, 0},  // holding: here
        {2, 0, 0, false, 0, 0, 0, 0, 0},
        {0, 0, 0, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        o->state->goalType = c.type;
        o->state->path = c.path;
        o->state->waypoint = c.waypoint;
        o->state->followed = c.follow ? other : nullptr;
        // The outputs start at 1 and -1, values that no case expects, so the zeros in the cases
        // without a goal prove that the function wrote them.
        u32 heading = 1, wh = 1;
        i32 d = -1, r = -1;
        EXPECT_EQ(objclass_GetGoalVector(o, &heading, &d, &r, &wh), c.got) << c.type << " " << c.waypoint;
        EXPECT_EQ(d, c.distance) << c.type;
        EXPECT_EQ(r, c.radius) << c.type;
        EXPECT_EQ(heading, c.heading) << c.type;
        EXPECT_EQ(wh, c.waypointHeading) << c.type;
    }
    // A followed object removed from its table is no goal.
    o->state->goalType = 5;
    o->state->followed = other;
    // A typeIndex of 0 marks the slot as free even though the pointer to it is still held.
    other->typeIndex = 0;
    // The outputs are optional: the function may be asked merely whether there is a goal.
    EXPECT_EQ(objclass_GetGoalVector(o, nullptr, nullptr, nullptr, nullptr), 0);
    // No state block, no goal.
    o->state = nullptr;
    EXPECT_EQ(objclass_GetGoalVector(o, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

// --- ground vehicles ---

#include "tests/world/rounds_fixture.h"
#include "world/objbehav.h"

namespace {

// A vehicle at the origin facing +x, with its gun's muzzle in the model, and an enemy soldier 20
// units ahead. The state block is filled in by hand so that the target search has no reason to
// refuse.
class GroundVehicle : public RoundsTest {
protected:
    void SetUp() override {
        RoundsTest::SetUp();
        GameSetup.authority = 1;
        ASSERT_EQ(loadItems("begin tankette\n id 104710\n type vehicle\n attrib: aidata EWeap\n hp 300\n"
                            " acceleration 2\n axle_dist 3\nend\n",
                            "more.def"),
                  0);
        // A reference into the table of models, so the assignment below also registers the new box
        // under that name.
        ModelHeader*& m = models()["tankette"];
        // The gun's muzzle 2 units ahead of the hull's centre, 1.5 up.
        m = model_BuildBox("tankette", U, U / 2, U / 2, "MUZZLE", 2 * U, 0, 3 * U / 2);
        ASSERT_NE(m, nullptr);
        def(4710)->model = m;
        dcb r = prepared(4710, 0, 0, 0);
        r.model = m;
        r.hp = 300;
        r.team = 2;
        v = dcb_StoreInstance(&r, 0);
        ASSERT_TRUE(v && v->state);
        v->state->alert = 2;           // awake: the whole cone
        v->state->facing = 90 << 16;   // a wide view
        v->state->fraction = U;        // scores in full
        v->state->angle = 16;          // a sweep width of 1/16 turn
        // The weapon number is an index into the ammunition table, so the fixture's ammunition
        // must be loaded by now.
        v->weaponNumber = ammodef_FindByName("default");
        target = soldier(20, 0);
        ASSERT_NE(target, nullptr);
        target->team = 1;
        target->centreOffset[2] = U;
        gameloop_GameTick = 1000;
    }
    void TearDown() override {
        GameSetup.authority = 0;
        RoundsTest::TearDown();
    }
    // Finds the first live round fired by this shooter; slots whose age has run out are passed
    // over.
    static dcb* roundOf(dcb* shooter) {
        for (dcb& r : rounds_Table)
            if (rounds_AgeLeft(&r) > 0 && rounds_Shooter(&r) == shooter) return &r;
        return nullptr;
    }
    dcb* v = nullptr;
    dcb* target = nullptr;
};

TEST_F(GroundVehicle, ATargetInRangeIsTakenSeenAimedAtAndFiredOn) {
    fx_SeedRandom(5);
    ASSERT_EQ(gveh_AcquireTarget(v), target);
    EXPECT_EQ(v->state->target, target);
    EXPECT_EQ(v->targetSeen[0], 20 * U);
    // The next check comes a random 32 to 95 ticks after tick 1000.
    EXPECT_GE(v->nextTargetCheck, 1032u);
    EXPECT_LT(v->nextTargetCheck, 1096u);
    // The sweep: a 16th of a turn, halved, scales a 1/256-turn offset.
    EXPECT_GT(std::abs(v->sweepOffset), 0);
    // The bound works out to 0x100000, which is 1/4096 of a turn.
    EXPECT_LE(std::abs(v->sweepOffset), 0x2000000 * 8 / 256);
    gveh_CheckTarget(v);
    // Bit 128 of attrib means that the target is in sight, bit 64 that it is destroyed.
    EXPECT_TRUE(v->state->attrib & 128);
    EXPECT_FALSE(v->state->attrib & 64);
    // The tick of this look, 1000, plus 193.
    EXPECT_EQ(v->nextSightCheck, 1193u);
    // The muzzle lies on the model's point through the hull's placement.
    i32 muzzle[3];
    gveh_MuzzlePoint(v, muzzle);
    // The hull stands unturned at the origin, so the world point equals the model's own muzzle
    // point.
    EXPECT_EQ(muzzle[0], 2 * U);
    EXPECT_EQ(muzzle[2], 3 * U / 2);
    hookrec_Clear();
    ASSERT_EQ(gveh_FireAtTarget(v), 1);
    EXPECT_EQ(v->thinkTimer, 10);
    EXPECT_EQ(hookrec_Count("client_FireRound", v), 1u);
    dcb* r = roundOf(v);
    ASSERT_NE(r, nullptr);
    // The round leaves the muzzle toward the target, within the gun's error and sweep.
    EXPECT_EQ(r->place.x, 2 * U);
    // Read as signed, an angle just below a full turn becomes a small negative one, and the error
    // can be measured on both sides of 0. The limit is about 4.2 degrees.
    const i32 off = static_cast<i32>(r->place.yaw);
    EXPECT_LT(std::abs(off), 0x3000000);
    // The turret swings toward its aim a step at a time.
    v->turretTarget[0] = 0x2000000;
    gveh_Move(v);
    // One move covers 0x200000, a sixteenth of the way to the target angle.
    EXPECT_EQ(v->turret[0], 0x200000);
}

TEST_F(GroundVehicle, TheGunHoldsFireOutsideItsLimitsAndTheSightCheckWaits) {
    v->state->target = target;
    struct Case {
        f64 x, y, z;
        i32 within;
    } cases[] = {
        {20, 0, 0, 1},     // ahead
        {-20, 1, 0, 0},    // behind: past 0x60000000 either way
        {-20, -1, 0, 0},
        {4, 0, 40, 0},     // too steep above
        {40, 0, -8, 0},    // too far below
        {20, 20, 0, 1},    // an eighth turn aside
    };
    for (const Case& c : cases) {
        const i32 at[3] = {static_cast<i32>(c.x * U), static_cast<i32>(c.y * U), static_cast<i32>(c.z * U)};
        EXPECT_EQ(gveh_AimAngles(v, at), c.within) << c.x << " " << c.y << " " << c.z;
        // The stored aim is held within the gun's limits even when the point is refused: 135
        // degrees to either side, about 5.6 down and 45 up.
        EXPECT_LE(std::abs(v->turretTarget[0]), 0x60000000);
        EXPECT_GE(v->turretTarget[1], -0x4000000);
        EXPECT_LE(v->turretTarget[1], 0x20000000);
        // The gun fires at the place where the target was last seen, so that is what has to be
        // moved, not the target itself.
        v->targetSeen[0] = at[0], v->targetSeen[1] = at[1], v->targetSeen[2] = at[2];
        hookrec_Clear();
        EXPECT_EQ(gveh_FireAtTarget(v), c.within);
        EXPECT_EQ(hookrec_Count("client_FireRound"), static_cast<u32>(c.within));
    }
    // A wall between hides the target.
    v->state->attrib |= 128;
    // The wall stands halfway to the target. The sight bit was set beforehand, so the check has to
    // clear it and not just leave it unset.
    dcb* wall = make(4403, 10, 0, 0, 0.5, 5, 3, "wall");
    ASSERT_NE(wall, nullptr);
    gveh_CheckTarget(v);
    EXPECT_FALSE(v->state->attrib & 128);
    gameloop_GameTick += 193;
    // A destroyed target is marked; the next look waits 193 ticks.
    target->flags |= DCB_DESTROYED;
    gveh_CheckTarget(v);
    EXPECT_TRUE(v->state->attrib & 64);
    // Cleared by hand, so that the bit returns only when another look is really taken: not after
    // 192 ticks, but after 193.
    v->state->attrib &= ~64u;
    gameloop_GameTick += 192;
    gveh_CheckTarget(v);
    EXPECT_FALSE(v->state->attrib & 64);
    gameloop_GameTick += 1;
    gveh_CheckTarget(v);
    EXPECT_TRUE(v->state->attrib & 64);
    // Nobody in front, nothing taken.
    v->state->target = nullptr;
    target->typeIndex = 0;
    EXPECT_EQ(gveh_AcquireTarget(v), nullptr);
    EXPECT_EQ(v->state->target, nullptr);
}

}  // namespace

// --- the weapon debug page and the glue's wrappers ---

#include "units/kstn.h"
#include "units/player.h"

namespace {

TEST_F(Classes, TheWeaponPageShowsTheCraftsAimGunAndLaunchPoint) {
    hookrec_Clear();
    player_State.object = nullptr;
    objbehav_WeaponDebugText();  // no craft: no page
    EXPECT_EQ(hookrec_Count("dbgpage_DrawText"), 0u);
    // The craft's slot number in the organics is also its index in kstn_Crafts, so both must use
    // 3.
    dcb* craft = &dcb_Organics[3];
    craft->typeIndex = 1;
    craft->weaponNumber = -1;
    player_State.object = craft;
    KstnCraft& k = kstn_Crafts[3];
    // The craft's record and the launch placement are globals, saved here and written back at the
    // end.
    const KstnCraft kept = k;
    const Placement launch = kstn_LaunchPlacement;
    k.aim[0] = 10 * U + U / 4, k.aim[1] = -3 * U, k.aim[2] = U / 2;
    // These angles are the upper 16 bits of a turn. 0xF8E4 is -1820 as a signed number, and -1820
    // * 65536 * 8.381904e-08 gives the -9.99756 shown.
    k.gunPitch = static_cast<i16>(0xF8E4);  // about -10 degrees (turn units x 8.381904e-08)
    k.gunYaw = 0x1000;                       // 22.5 degrees
    // The placement stores yaw before pitch, but the page prints pitch first: 0x20000000 is 45
    // degrees and 0x40000000 is 90.
    kstn_LaunchPlacement = Placement{U, 2 * U, -U / 2, 0x40000000, 0x20000000, 0};
    objbehav_WeaponDebugText();
    const char* const want[] = {"Kstn Tgt Pos(xyz):  10.25  -3.00   0.50", "20mm (pit,yaw): -9.997560 22.500002",
                                "LnchPt (xyz):   1.000   2.000  -0.500", "LnchPt (pit yaw): 45.0000 90.0000",
                                "Weapon(id -1): Unknown"};
    ASSERT_EQ(hookrec_Count("dbgpage_DrawText"), 5u);
    for (u32 i = 0; i < 5; ++i) {
        const HookCall* c = hookrec_Get(i);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(static_cast<const char*>(c->other), want[i]);
        // The recorded value packs the position: x 10 in the upper 32 bits and y in the lower,
        // going down the page by 20 from 20 to 100.
        EXPECT_EQ(c->value, static_cast<i64>(10) << 32 | (20 + 20 * i));
    }
    k = kept;
    kstn_LaunchPlacement = launch;
    player_State.object = nullptr;
    // Frees the slot again, since the craft was put there without going through the object table's
    // own functions.
    craft->typeIndex = 0;
}

}  // namespace
