// The AI state machine: the message queue's timing and limits, state switches, the
// common messages, the think protocol, the debug page, target clean-up, and the air and
// ground states' main turns.
#include <string>
#include <vector>

#include "core/fx.h"
#include "tests/units/ai_fixture.h"
#include "units/chel.h"
#include "units/cpln.h"
#include "units/cveh.h"
#include "units/ground.h"
#include "units/helo.h"
#include "world/los.h"

namespace {

// Filled by the recording handlers below in the order they are called, and emptied in SetUp. Tests
// that go through several cases clear it themselves.
std::vector<std::string> g_log;

void recEnter2(dcb*) { g_log.push_back("enter2"); }
void recEnter3(dcb*) { g_log.push_back("enter3"); }
// Logs the state as it stands at the call, which shows that a state is left before the block's
// state number changes.
void recExit(dcb* o) { g_log.push_back("exit" + std::to_string(o->ai->state)); }
void recTick(dcb*) {}
// Types 98 and 99 are this recorder's own commands. Type 98 only asks for a state through
// nextState and leaves the switch itself to the dispatch.
i32 recMessage(dcb* o, const AiMessage* m) {
    g_log.push_back("msg" + std::to_string(m->param));
    if (m->type == 99) ai_PostToSelf(o, 99, m->param);  // posts itself again at once
    if (m->type == 98) o->ai->nextState = static_cast<i32>(m->param);
    return 1;
}

// Names no weapon, so a test that wants shots sets primary.weapon and the rounds itself. The chase
// distances of 50 and 300 decide how the attack tests place their targets.
const char* kHeli =
    "type HELO\ndefault_state HELO_FOLLOWWP\nview_fov 120\nview_dist 800\nradar_fov 60\nradar_dist 1000\n"
    "priority_air 3\npriority_ground 2\nprimary_ammo -1\nprimary_rate 0.5\nprimary_fov 30\ncombat_speed 100\n"
    "patrol_speed 80\ncombat_altitude 30\npatrol_altitude 40\nturn_rate 90\nmin_chase_dist 50\nmax_chase_dist 300\n"
    "min_agl 5\nmin_speed 10\ncombat_climb 4\npatrol_climb 3\n";
const char* kTank =
    "type GROUND\ndefault_state GROUND_FOLLOWWP\nview_fov 180\nview_dist 600\nradar_fov 90\nradar_dist 600\n"
    "priority_ground 2\npriority_air 1\nprimary_ammo 20\nprimary_rate 2\nprimary_fov 20\ncombat_speed 30\n"
    "patrol_speed 20\nturn_rate 45\nmin_chase_dist 40\n";

// Puts recording handlers in states 1 to 3, while higher states keep the game's own. Tests of the
// queue use the recorders; tests of behaviour use units in real states.
class AiStateTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        g_log.clear();
        // The index is the state number, so slot 0 of saved stays unused. The table is global, and
        // without the copy the recorders would stay in it for later tests.
        for (i32 i = 1; i <= 3; ++i) saved[i] = ai_StateTable[i];
        // States 1 and 2 share an enter handler, so "enter2" in the log tells them apart only
        // together with the exit line.
        ai_StateTable[1] = {recEnter2, recTick, recExit, recMessage};
        ai_StateTable[2] = {recEnter2, recTick, recExit, recMessage};
        ai_StateTable[3] = {recEnter3, recTick, recExit, recMessage};
        profile("heli.aip", kHeli);
        profile("tank.aip", kTank);
    }
    void TearDown() override {
        for (i32 i = 1; i <= 3; ++i) ai_StateTable[i] = saved[i];
        AiTest::TearDown();
    }
    // The object must already have its AI block, since the message is addressed by the block's
    // index and not by the object.
    static AiMessage message(dcb* o, u32 type, u32 param, f32 delay) {
        AiMessage m{};
        m.type = type;
        m.block = static_cast<u16>(ai_BlockIndex(o->ai));
        m.delay = delay;
        m.param = param;
        return m;
    }
    // One tick of the world for these units: think when due, move, then the dispatch.
    static void step(const std::vector<dcb*>& units) {
        // Thinking comes before moving, so a new decision takes effect in the same tick. The
        // dispatch waits until the whole list has moved; a message posted without delay is then
        // handled before the tick ends.
        for (dcb* o : units) {
            if (o->thinkTimer <= 0) {
                if (o->ai && o->ai->profile->type == AIP_TYPE_HELO) CHel_Think(o, 0);
                else cveh_Think(o, 0);
            }
            --o->thinkTimer;
            // Planes think with the helicopter code but have their own mover, chosen by the
            // profile's subtype.
            if (o->ai && o->ai->profile->type == AIP_TYPE_HELO)
                (o->ai->profile->subtype == AIP_SUB_PLANE ? cpln_Move : CHel_Move)(o);
            else
                cveh_Move(o);
        }
        ai_DispatchMessages();
        ++gameloop_GameTick;
    }
    AiStateHandlers saved[4];
};

// A dispatch takes 0.016 off first and delivers when nothing is left. A delay of 0.02 goes to
// 0.004 and then below zero, so the second dispatch delivers it; 0.05 still has 0.002 after three
// and needs the fourth.
TEST_F(AiStateTest, DelaysCountDownBySixteenMillisecondsADispatch) {
    struct Case {
        f32 delay;
        i32 dispatch;  // the dispatch that delivers it, 1-based
    } cases[] = {{0.0f, 1}, {0.01f, 1}, {0.016f, 1}, {0.02f, 2}, {0.05f, 4}};
    for (const Case& c : cases) {
        ai_ResetAll();
        profile("heli.aip", kHeli);
        g_log.clear();
        dcb* o = object(1, 0, 0, 0);
        ASSERT_NE(ai_AttachBlock(o, "heli.aip"), nullptr);
        // Both fields are set alike so that no switch is pending. Otherwise enter and exit lines
        // would fill the log before the message arrives.
        o->ai->state = o->ai->nextState = 2;
        const AiMessage m = message(o, 50, 7, c.delay);
        ai_PostMessage(&m);
        i32 at = 0;
        // Stops at the first delivery. If ten dispatches bring nothing, at stays 0, which matches
        // no case.
        for (i32 d = 1; d <= 10 && !at; ++d) {
            ai_DispatchMessages();
            if (!g_log.empty()) at = d;
        }
        EXPECT_EQ(at, c.dispatch) << c.delay;
        EXPECT_EQ(ai_MessageCount, 0u);
    }
}

TEST_F(AiStateTest, QueueLimitsAndPassesEnd) {
    dcb* o = object(1, 0, 0, 0);
    ASSERT_NE(ai_AttachBlock(o, "heli.aip"), nullptr);
    o->ai->state = o->ai->nextState = 2;
    // One more message than the queue holds: the last is dropped and the count stays at the limit.
    // Their delay does not matter, as no dispatch runs before the reset.
    for (u32 i = 0; i < AI_MESSAGES + 1; ++i) {
        const AiMessage m = message(o, 50, i, 1.0f);
        ai_PostMessage(&m);
    }
    EXPECT_EQ(ai_MessageCount, AI_MESSAGES);
    ai_ResetAll();
    profile("heli.aip", kHeli);
    o = object(1, 0, 0, 0);
    ASSERT_NE(ai_AttachBlock(o, "heli.aip"), nullptr);
    o->ai->state = o->ai->nextState = 2;
    // A handler that posts itself again without delay: the pass still ends, the message
    // waits for the next tick.
    const AiMessage self = message(o, 99, 1, 0.0f);
    ai_PostMessage(&self);
    ai_DispatchMessages();
    EXPECT_EQ(ai_MessageCount, 1u);
    // One log line for each message handled: the handler ran up to the limit, and its last repost
    // is the one message still queued.
    EXPECT_EQ(g_log.size(), AI_DISPATCH_LIMIT);
    // A message for a block no longer in use goes unread.
    ai_MessageCount = 0;
    g_log.clear();
    // The message is made while the block is still owned and posted after the owner is gone. It
    // must leave the queue without reaching a handler, or it would sit there for good.
    const AiMessage lost = message(o, 50, 3, 0.0f);
    o->ai->owner = nullptr;
    ai_PostMessage(&lost);
    ai_DispatchMessages();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(ai_MessageCount, 0u);
}

// A switch runs right after the message that asked for it. Message 2 moves the unit from 1 to 2,
// and only then is message 3 read, which leaves state 2 again. Were switches held back to the end
// of the pass, state 2 would never be entered and "msg3" would follow "msg2" directly.
TEST_F(AiStateTest, TwoSwitchesInOnePassRunInQueueOrder) {
    dcb* o = object(1, 0, 0, 0);
    ASSERT_NE(ai_AttachBlock(o, "heli.aip"), nullptr);
    o->ai->state = o->ai->nextState = 1;
    const AiMessage a = message(o, 98, 2, 0.0f), b = message(o, 98, 3, 0.0f);
    ai_PostMessage(&a);
    ai_PostMessage(&b);
    ai_DispatchMessages();
    // The second message moved into the first slot after the first was removed.
    const std::vector<std::string> expect = {"msg2", "exit1", "enter2", "msg3", "exit2", "enter3"};
    EXPECT_EQ(g_log, expect);
    EXPECT_EQ(o->ai->state, 3);
}

TEST_F(AiStateTest, CommonMessages) {
    dcb* t = unit(1, "tank.aip", 0, 0, 0);
    ASSERT_EQ(t->ai->state, AIS_GROUND_FOLLOWWP);
    // An alert of 1 is enough to send the unit into evade, and it ends with both alert fields at
    // 2.
    const AiMessage alert = message(t, AIMSG_ALERT, 1, 0.0f);
    ai_PostMessage(&alert);
    ai_DispatchMessages();
    EXPECT_EQ(t->ai->alert, 2);
    EXPECT_EQ(t->ai->requestedAlert, 2);
    EXPECT_EQ(t->ai->state, AIS_GROUND_EVADE);
    // One pass handles the three: the skill of 9 is held at its top value of 4, and the mode
    // changes the default state as well as the present one, so the unit will not drift back to its
    // waypoints.
    const AiMessage skill = message(t, AIMSG_AIMSKILL, 9, 0.0f), speed = message(t, AIMSG_PATROLSPEED, 36, 0.0f),
                    mode = message(t, AIMSG_MODE, 3, 0.0f);
    ai_PostMessage(&skill);
    ai_PostMessage(&speed);
    ai_PostMessage(&mode);
    ai_DispatchMessages();
    EXPECT_EQ(t->ai->aimSkill, 4);
    // 36 * 1000 * 4.4444446e-6 is 0.16 units a tick, which is 10485 in 16.16 after the fraction is
    // cut. The factor is widened from a float here, since a double constant could round
    // differently.
    EXPECT_EQ(t->ai->patrolSpeed, static_cast<i32>(36 * 1000 * static_cast<f64>(4.4444446e-6f) * 65536.0));
    EXPECT_EQ(t->ai->state, AIS_GROUND_PRETTY);
    EXPECT_EQ(t->ai->defaultState, AIS_GROUND_PRETTY);
    // Mode 4 means nothing to a ground unit.
    ai_SetMode(t->ai, 4);
    EXPECT_EQ(t->ai->nextState, AIS_GROUND_PRETTY);
    // NO_ACTION in the evade flags keeps a unit out of its evade state.
    profile("calm.aip", "type GROUND\ndefault_state GROUND_FOLLOWWP\nEVADE_FLAGS NO_ACTION\n");
    dcb* c = unit(2, "calm.aip", 0, 0, 0);
    // The alert level still rises to 2; only the change of state is held back.
    const AiMessage a2 = message(c, AIMSG_ALERT, 2, 0.0f);
    ai_PostMessage(&a2);
    ai_DispatchMessages();
    EXPECT_EQ(c->ai->state, AIS_GROUND_FOLLOWWP);
    EXPECT_EQ(c->ai->alert, 2);
}

// The profile starts at yellow, level 1, with no weapon. The first think notes the lack of
// weapons, raises the alert to 2 and enters evade in one go, then loads the timer with the period
// so the next think is that many ticks away.
TEST_F(AiStateTest, ThinkSetsOutOfWeaponsAndStartsAlertedUnitsEvading) {
    profile("bare.aip", "type GROUND\ndefault_state GROUND_FOLLOWWP\nalert YELLOW\n");
    dcb* o = unit(1, "bare.aip", 0, 0, 0);
    EXPECT_EQ(o->ai->alert, 1);
    EXPECT_EQ(o->ai->requestedAlert, 0);
    cveh_Think(o, 0);
    EXPECT_EQ(o->ai->outOfWeapons, 1);
    EXPECT_EQ(o->ai->alert, 2);
    EXPECT_EQ(o->ai->state, AIS_GROUND_EVADE);
    EXPECT_EQ(o->ai->thinkCount, 1);
    EXPECT_EQ(o->thinkTimer, o->ai->thinkPeriod);
}

// The page has five lines for a unit with an AI block and none for an object without one. Here
// count starts at -1 and later at 9, values that show the call writes it in both cases.
TEST_F(AiStateTest, DebugLines) {
    dcb* o = unit(1, "heli.aip", 0, 0, 0);
    char* lines[5];
    i32 width = 0, count = -1;
    ai_GetDebugLines(o, lines, &width, &count);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(width, 80);
    EXPECT_STREQ(lines[0], "AI Def:     heli.aip");
    EXPECT_STREQ(lines[1], "State:      HELO_FOLLOWWP  (0)");
    EXPECT_STREQ(lines[2], "Waypoint: None");
    EXPECT_STREQ(lines[3], "");
    EXPECT_STREQ(lines[4], "Msg Queue:    0 entries");
    o->ai->state = AIS_HELO_DYING;
    // The distance carries a small fraction on purpose: 42 * U + 5 has to print as 42m.
    o->ai->goalType = 1, o->ai->path = 3, o->ai->waypoint = 2, o->ai->wpDistance = 42 * U + 5;
    ai_GetDebugLines(o, lines, &width, &count);
    EXPECT_STREQ(lines[1], "State:      ?  (0)");
    EXPECT_STREQ(lines[2], "Waypoint: 3:2     dist:42m");
    dcb* plain = object(2, 0, 0, 0);
    count = 9;
    ai_GetDebugLines(plain, lines, &width, &count);
    EXPECT_EQ(count, 0);
    // Names are found in lower case too. The name that ends the list gives 0 like an unknown one
    // would, and a number without a name prints as a question mark.
    EXPECT_EQ(ai_StateIdByName("ground_dead"), 23);
    EXPECT_EQ(ai_StateIdByName("STATE_END_OF_LIST"), 0);
    EXPECT_STREQ(ai_StateName(21), "?");
    EXPECT_STREQ(ai_StateName(99), "?");
}

// The two units hold x and y in opposite roles, so each of the three AI fields is seen once with
// the object to forget and once with another. The target in the general state block has to go too,
// not just the one in the AI block.
TEST_F(AiStateTest, ForgetTargetClearsOnlyWhatPointsAtTheObject) {
    dcb* a = unit(1, "tank.aip", 0, 0, 0);
    dcb* b = unit(2, "tank.aip", 0, 0, 0);
    dcb* x = object(3, 0, 0, 0, 2);
    dcb* y = object(4, 0, 0, 0, 2);
    a->ai->target = x, a->ai->assigned = y, a->ai->attacker = x;
    a->state->target = x;
    b->ai->target = y, b->ai->assigned = x, b->ai->attacker = y;
    ai_ForgetTarget(x);
    EXPECT_EQ(a->ai->target, nullptr);
    EXPECT_EQ(a->state->target, nullptr);
    EXPECT_EQ(a->ai->attacker, nullptr);
    EXPECT_EQ(a->ai->assigned, y);
    EXPECT_EQ(b->ai->target, y);
    EXPECT_EQ(b->ai->assigned, nullptr);
    EXPECT_EQ(b->ai->attacker, y);
    // With 5 the assignment stays; with 0 it is cleared, whatever object it held.
    ai_ClearAssignedObject(a->ai, 5);
    EXPECT_EQ(a->ai->assigned, y);
    ai_ClearAssignedObject(a->ai, 0);
    EXPECT_EQ(a->ai->assigned, nullptr);
}

// The attacker is still recorded, so the unit knows who hit it, but landing is not broken off for
// evasion.
TEST_F(AiStateTest, HelicopterHitWhileLandingKeepsLanding) {
    dcb* h = unit(1, "heli.aip", 0, 0, 20 * U);
    dcb* shooter = object(2, 100 * U, 0, 0, 2);
    // Setting nextState and calling ai_SwitchState enters the state at once, without a message or
    // a think.
    h->ai->nextState = AIS_HELO_LAND;
    ai_SwitchState(h);
    ASSERT_EQ(h->ai->state, AIS_HELO_LAND);
    const AiMessage hit = message(h, AIMSG_ATTACKED, static_cast<u32>(dcb_GlobalIndex(shooter)), 0.0f);
    ai_PostMessage(&hit);
    ai_DispatchMessages();
    EXPECT_EQ(h->ai->attacker, shooter);
    EXPECT_EQ(h->ai->state, AIS_HELO_LAND);
}

// The nearer the threat is to the nose, the sharper the answer: within about 7 degrees step 1, at
// 28 step 0, each turning a quarter to the side the threat is on. At 56 degrees the unit turns
// nearly about, and at 141 it keeps its heading.
TEST_F(AiStateTest, EvadeStepByTheThreatsAngle) {
    struct Case {
        i32 raw;  // bearing of the threat, 1/256 turns from the nose
        i32 step;
        u32 turn;  // heading change asked for (0 = unchanged)
    } cases[] = {
        {5, 1, AI_QUARTER_TURN},       {251, 1, 0u - AI_QUARTER_TURN}, {20, 0, AI_QUARTER_TURN},
        {236, 0, 0u - AI_QUARTER_TURN}, {40, 2, AI_TURN_179},          {100, 3, 0},
    };
    for (const Case& c : cases) {
        ai_ResetAll();
        profile("heli.aip", kHeli);
        dcb* h = unit(1, "heli.aip", 0, 0, 40 * U);
        i32 s, co;
        // Shifting by 24 makes 1/256 of a turn a 32-bit angle, so 251 is the same as -5. The sine
        // and cosine then place the threat 200 units away at that bearing.
        fx_SinCos(static_cast<u32>(c.raw) << 24, &s, &co);
        dcb* t = object(2, static_cast<i32>((static_cast<i64>(co) * 200) >> 6), static_cast<i32>((static_cast<i64>(s) * 200) >> 6),
                        40 * U, 2);
        // The unit faces heading 0, so with this start value the desired heading afterwards is the
        // turn itself. A left or right turn below zero wraps round, hence the unsigned 0u -
        // AI_QUARTER_TURN.
        h->ai->desiredHeading = 0;
        const AiMessage hit = message(h, AIMSG_ATTACKED, static_cast<u32>(dcb_GlobalIndex(t)), 0.0f);
        ai_PostMessage(&hit);
        ai_DispatchMessages();
        ASSERT_EQ(h->ai->state, AIS_HELO_EVADE) << c.raw;
        EXPECT_EQ(h->ai->steps->step, c.step) << c.raw;
        EXPECT_EQ(h->ai->desiredHeading, c.turn) << c.raw;
        EXPECT_EQ(h->ai->target, t);
        EXPECT_EQ(h->ai->thinkPeriod, 16);
    }
    // A plane goes straight on to combat.
    profile("plane.aip", "type HELO\nsubtype PLANE\ndefault_state HELO_FOLLOWWP\n");
    dcb* p = unit(3, "plane.aip", 0, 0, 100 * U);
    p->ai->nextState = AIS_HELO_EVADE;
    // Entering evade leads straight to another switch inside this one call, so the state read
    // afterwards is already combat.
    ai_SwitchState(p);
    EXPECT_EQ(p->ai->state, AIS_HELO_COMBAT);
    EXPECT_EQ(p->ai->steps->step, 5);
}

// The difference between headings is taken round the circle: from 5 to 0xFFFFFFFB is 10, inside a
// rate of 20. The limit itself counts as done, 100 but not 101. A rate of 0 counts as done too, or
// such a unit would stay in evade for ever.
TEST_F(AiStateTest, GroundEvadeTurnEndsWithinTheTurnRate) {
    struct Case {
        u32 heading, desired;
        i32 rate;
        bool done;
    } cases[] = {
        {0x80000000u, 0x7FFFFFFFu, 1000, true}, {0x10000000u, 0x7FFFFFFFu, 1000, false},
        {5, 0xFFFFFFFBu, 20, true},               // across heading 0
        {0x12345678u, 0x92345678u, 0, true},      // a unit that cannot turn
        {100, 0, 100, true},                       {101, 0, 100, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ground_TurnDone(c.heading, c.desired, c.rate), c.done) << c.heading;
    // Hit while following waypoints: an about-turn at combat speed, then combat.
    dcb* t = unit(1, "tank.aip", 0, 0, 0);
    dcb* shooter = object(2, 300 * U, 0, 0, 2);
    const AiMessage hit = message(t, AIMSG_ATTACKED, static_cast<u32>(dcb_GlobalIndex(shooter)), 0.0f);
    ai_PostMessage(&hit);
    ai_DispatchMessages();
    ASSERT_EQ(t->ai->state, AIS_GROUND_EVADE);
    // One step short of half a turn, which keeps the value positive when read as a signed angle.
    EXPECT_EQ(t->ai->desiredHeading, 0x7FFFFFFFu);
    EXPECT_EQ(t->ai->desiredSpeed, t->ai->combatSpeed);
    std::vector<dcb*> units = {t};
    // The count only bounds the loop. A turn that never ends leaves the unit in evade and fails
    // the next check.
    for (i32 i = 0; i < 4000 && t->ai->state == AIS_GROUND_EVADE; ++i) step(units);
    EXPECT_EQ(t->ai->state, AIS_GROUND_COMBAT);
    // The size of the remaining turn, made positive in 64 bits because the lowest 32-bit value has
    // no positive counterpart. Evade ends when less than one tick of turning is left, so the
    // heading need not be exact.
    EXPECT_LE(static_cast<i32>(t->place.yaw - 0x7FFFFFFFu) < 0 ? -static_cast<i64>(static_cast<i32>(t->place.yaw - 0x7FFFFFFFu))
                                                              : static_cast<i32>(t->place.yaw - 0x7FFFFFFFu),
              ai_TurnRate(t->ai));
}

// Candidates are added or spoiled one after another on the same unit, so each check depends on the
// changes before it. The radar cone is 0, which leaves sight as the only sense.
TEST_F(AiStateTest, TargetChoiceScores) {
    profile("eyes.aip", "type GROUND\nview_fov 180\nview_dist 1000\nradar_fov 0\npriority_ground 1\n");
    // Sight over the flat ground at 0 needs height above it.
    dcb* o = unit(1, "eyes.aip", 0, 0, U);
    // Two alike: the first in scan order stays best.
    dcb* a = object(2, 100 * U, 10 * U, U, 2);
    dcb* b = object(3, 100 * U, -10 * U, U, 2);
    EXPECT_EQ(ground_SelectTarget(o), a);
    // Six-fold value wins over the same place.
    b->flags |= DCB_HIGH_VALUE;
    EXPECT_EQ(ground_SelectTarget(o), b);
    // At distance 0 the distance factor is 100.0.
    dcb* c = object(4, 0, 0, U, 2);
    EXPECT_EQ(ground_SelectTarget(o), c);
    c->flags |= DCB_NOT_TARGET;
    // Two ways to drop out at once: c by its flag and a by having no hit points, which leaves b.
    a->hp = 0;
    EXPECT_EQ(ground_SelectTarget(o), b);
    // Friends and sides of 0 are no targets unless the unit is hostile to all.
    b->team = 1;
    EXPECT_EQ(ground_SelectTarget(o), nullptr);
    o->state->attrib |= OBJSTATE_HOSTILE_TO_ALL;
    EXPECT_EQ(ground_SelectTarget(o), b);
    // Heat signature range.
    o->state->attrib = 0;
    // Back on the enemy side, so the low heat signature alone is the reason that b is not seen 100
    // units away.
    b->team = 2;
    b->heatSig = 50;
    EXPECT_EQ(ground_SelectTarget(o), nullptr);
}

// Sight is switched off in both profiles, so the radar has to find the target. The same 360 degree
// cone finds it for a ground unit and finds nothing for a helicopter.
TEST_F(AiStateTest, FullCircleRadarBlindsHelicoptersOnly) {
    profile("hr.aip", "type HELO\nview_fov 0\nview_dist 0\nradar_fov 360\nradar_dist 1000\npriority_ground 1\n");
    profile("gr.aip", "type GROUND\nview_fov 0\nview_dist 0\nradar_fov 360\nradar_dist 1000\npriority_ground 1\n");
    dcb* h = unit(1, "hr.aip", 0, 0, U);
    dcb* g = unit(2, "gr.aip", 0, 0, U);
    dcb* t = object(3, 200 * U, 0, U, 2);
    EXPECT_EQ(helo_SelectTarget(h), nullptr);
    EXPECT_EQ(ground_SelectTarget(g), t);
    // Only the assigned object can then be had.
    h->ai->assigned = t;
    EXPECT_EQ(helo_SelectTarget(h), t);
}

TEST_F(AiStateTest, FireIntervalsInCombat) {
    dcb* h = unit(1, "heli.aip", 0, 0, 40 * U);
    // Set after unit() has run, when the block already holds 0 rounds; so the rounds must be set
    // as well.
    h->ai->profile->primary.weapon = 1;
    h->ai->primaryRounds = -1;
    dcb* t = object(2, 200 * U, 0, 40 * U, 2);
    h->ai->target = t;
    h->ai->nextState = AIS_HELO_COMBAT;
    ai_SwitchState(h);
    ASSERT_EQ(h->ai->thinkPeriod, 1);
    std::vector<u32> shots;
    for (u32 tick = 0; tick < 200; ++tick) {
        const u32 before = hookrec_Count("client_FireRound");
        // Put back before each think, so that range and aim stay the same and only the timers
        // decide when a round goes out.
        h->place.x = 0, h->place.y = 0, h->place.yaw = 0;
        CHel_Think(h, 0);
        // Shots are seen through the recorded hook: the count rises during a think when a round
        // was fired.
        if (hookrec_Count("client_FireRound") != before) shots.push_back(tick);
    }
    // With 32 ticks between shots, 200 ticks have room for at least five. The check also keeps the
    // loop below from passing on an empty list.
    ASSERT_GE(shots.size(), 5u);
    // At most once per 31 ticks of fire timer: a manoeuvre tick that finds the timer
    // short clears the last weapon, so the next shot waits for a manoeuvre tick.
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_EQ(shots[i] - shots[i - 1], 32u) << i;
}

// The target is 10 degrees off the nose. Three calls only turn the turret towards it and return 0;
// the fourth finds it lined up and returns 1, and it stays so.
TEST_F(AiStateTest, SlowTurretSlewsBeforeItFires) {
    profile("slow.aip", "type GROUND\nview_fov 180\nview_dist 1000\nradar_dist 1000\nprimary_fov 60\n"
                        "primary_flags WEAPON_SLOW\n");
    dcb* o = unit(1, "slow.aip", 0, 0, U);
    o->ai->thinkPeriod = 1;
    i32 s, c;
    // One degree is 2^32 / 360, about 11930464, in 32-bit angles.
    fx_SinCos(static_cast<u32>(10 * 11930464.0), &s, &c);
    dcb* t = object(2, static_cast<i32>((static_cast<i64>(c) * 300) >> 6), static_cast<i32>((static_cast<i64>(s) * 300) >> 6), U, 2);
    o->ai->target = t;
    const AiWeapon w = o->ai->profile->primary;
    std::vector<i32> results;
    for (i32 i = 0; i < 5; ++i) {
        // A fresh copy for each call, because aiming writes into the placement. How far the turret
        // has turned is kept elsewhere, or the fourth result could not differ from the first.
        Placement pl = o->place;
        results.push_back(ai_AimWeapon(o, &pl, 0, nullptr, &w, -1, 0));
    }
    const std::vector<i32> expect = {0, 0, 0, 1, 1};
    EXPECT_EQ(results, expect);
    // A fixed weapon fires only inside its cone.
    AiWeapon fixed = w;
    // Without the slow flag there is no slewing: the answer comes on the first call from the cone
    // alone. Ten degrees leaves this target out, thirty takes it in.
    fixed.flags = 0;
    fixed.cone = static_cast<i32>(10 * 11930464.0);
    Placement pl = o->place;
    EXPECT_EQ(ai_AimWeapon(o, &pl, 0, nullptr, &fixed, -1, 0), 0);
    fixed.cone = static_cast<i32>(30 * 11930464.0);
    pl = o->place;
    EXPECT_EQ(ai_AimWeapon(o, &pl, 0, nullptr, &fixed, -1, 0), 1);
    EXPECT_EQ(pl.z, 3 * U);  // no points: the muzzle is 2.0 above the unit
}

// The target is 20 units ahead, inside the minimum of 50. The helicopter backs off at the target's
// speed but no slower than its own minimum: 20000 gives -20000, while 100 and 0 give the minimum
// speed reversed.
TEST_F(AiStateTest, HelicopterReversesInsideMinimumChaseDistance) {
    dcb* h = unit(1, "heli.aip", 0, 0, 40 * U);
    h->ai->profile->primary.weapon = 1;
    h->ai->primaryRounds = -1;
    h->ai->outOfWeapons = 0;
    dcb* t = object(2, 20 * U, 0, 40 * U, 2);
    t->vel[0] = 20000;
    h->ai->target = t;
    h->ai->thinkPeriod = 1;
    ai_HeloAttackRun(h);
    EXPECT_EQ(h->ai->desiredSpeed, -20000);
    t->vel[0] = 100;
    ai_HeloAttackRun(h);
    EXPECT_EQ(h->ai->desiredSpeed, -h->ai->profile->helo.minSpeed);
    // From a target that stands still it backs off as well, rather than hovering over it.
    t->vel[0] = 0;
    ai_HeloAttackRun(h);
    EXPECT_EQ(h->ai->desiredSpeed, -h->ai->profile->helo.minSpeed);
    // Behind the nose it follows.
    t->place.x = -20 * U;
    t->vel[0] = 20000;
    ai_HeloAttackRun(h);
    EXPECT_EQ(h->ai->desiredSpeed, 20000);
}

// The vehicle has to pass through the dying state while it rolls out, and reach the dead state
// only at rest.
TEST_F(AiStateTest, GroundVehicleDiesRolling) {
    dcb* t = unit(1, "tank.aip", 0, 0, 0);
    ItemDef tank{};
    tank.unitType = 2;  // its death is the tank's: destroyed, showing its wreck
    t->def = &tank;
    std::vector<dcb*> units = {t};
    // Rolling at about 2 m/s.
    veh_Speed(t) = 2100;
    t->ai->desiredSpeed = 2100;
    cveh_Move(t);
    ASSERT_TRUE(ai_IsMoving(t));
    t->hp = 0;
    // Only changes are added, so a state held for many ticks appears once and a skipped state
    // would be missing from the list.
    std::vector<i32> states = {t->ai->state};
    for (i32 i = 0; i < 3000 && t->ai->state != AIS_GROUND_DEAD; ++i) {
        step(units);
        if (states.empty() || states.back() != t->ai->state) states.push_back(t->ai->state);
    }
    const std::vector<i32> expect = {AIS_GROUND_FOLLOWWP, AIS_GROUND_DYING, AIS_GROUND_DEAD};
    EXPECT_EQ(states, expect);
    EXPECT_FALSE(ai_IsMoving(t));
    EXPECT_TRUE(t->flags & DCB_DESTROYED);
    EXPECT_TRUE(t->flags & DCB_HUSK);
}

TEST_F(AiStateTest, MoversKeepTheirLimits) {
    // A ground vehicle asked for no speed does not turn.
    dcb* t = unit(1, "tank.aip", 0, 0, 0);
    t->ai->desiredSpeed = 0;
    t->ai->desiredHeading = AI_QUARTER_TURN;
    cveh_Move(t);
    EXPECT_EQ(t->place.yaw, 0u);
    // A plane's pitch stays within 0 .. 25 degrees.
    profile("plane.aip", "type HELO\nsubtype PLANE\ndefault_state HELO_FOLLOWWP\ncombat_climb 10\nturn_rate 30\n");
    dcb* p = unit(2, "plane.aip", 0, 0, 200 * U);
    for (i32 i = 0; i < 300; ++i) {
        // The wanted height jumps between 400 and 0 units every 50 ticks, starting from 200, which
        // drives the plane into climbs as well as dives.
        p->ai->desiredZ = (i / 50) % 2 ? 0 : 400 * U;
        p->ai->desiredSpeed = 20000;
        p->ai->climbRate = 10000;
        cpln_Move(p);
        // 25 degrees is 25 * 11930464 = 298261600. The pitch is unsigned, so a nose below level
        // would wrap to a huge value and fail the same check.
        EXPECT_LE(p->place.pitch, 298261600u) << i;
        ++gameloop_GameTick;
    }
    // A plane meeting the ground outside its landing state is dead; a helicopter only
    // stops falling.
    ai_MessageCount = 0;
    // One unit below the flat ground at 0.
    p->place.z = -U;
    gameloop_GameTick = 7;
    cpln_Move(p);
    ASSERT_EQ(ai_MessageCount, 1u);
    EXPECT_EQ(ai_Messages[0].type, AIMSG_DEAD);
    // Emptied again, so that the count of 0 at the end speaks for the helicopter alone.
    ai_MessageCount = 0;
    dcb* h = unit(3, "heli.aip", 50 * U, 50 * U, -U);
    h->vel[2] = -5000;
    // A wanted height below the ground must not pull it under: the place is lifted to 0 and the
    // downward speed is taken away.
    h->ai->desiredZ = -10 * U;
    gameloop_GameTick = 7;
    CHel_Move(h);
    EXPECT_EQ(h->place.z, 0);
    EXPECT_GE(h->vel[2], 0);
    EXPECT_EQ(ai_MessageCount, 0u);
}

// Flying straight and level, the pitch that drives a helicopter forward is taken back
// by its forward speed above the desired one: it settles above the desired speed but
// below twice it, at a unit a tick and faster as well as at patrol speeds.
TEST_F(AiStateTest, AHelicopterSettlesWithinTwiceItsDesiredSpeed) {
    // The third value is just under one unit a tick, which is 65536, and the fourth is well over
    // it.
    for (i32 desired : {30000, 46603, 64079, 90000}) {
        dcb* h = unit(3, "heli.aip", 0, 0, 50 * U);
        for (i32 i = 0; i < 2000; ++i) {
            // Set again before each move so that height, heading and climb stay fixed and the
            // forward speed is free to settle over the 2000 ticks.
            h->ai->desiredZ = 50 * U;
            h->ai->desiredHeading = 0;
            h->ai->desiredSpeed = desired;
            h->ai->climbRate = 10000;
            CHel_Move(h);
            ++gameloop_GameTick;
        }
        const i32 speed = ai_HorizontalSpeed(h);
        EXPECT_GT(speed, desired) << desired;
        EXPECT_LT(speed, 2 * desired) << desired;
        // Ends each speed with a clean area; the next one starts with a new unit at rest.
        ai_ResetAll();
        profile("heli.aip", kHeli);
    }
}

// The two are 10 units apart where 17 are wanted, so 7 are missing. The push is that shortfall
// shifted by 5: 7 * 65536 / 32 = 14336 a tick, along x and away from the other helicopter, hence
// negative.
TEST_F(AiStateTest, HelicoptersPushApart) {
    dcb* a = unit(1, "heli.aip", 0, 0, 50 * U);
    dcb* b = unit(2, "heli.aip", 10 * U, 0, 50 * U);
    a->flags |= VEH_HIGH;
    a->ai->desiredZ = a->place.z;
    a->ai->climbRate = 10000;
    a->ai->desiredHeading = 0;
    gameloop_GameTick = 1;
    const i32 before = a->vel[0];
    veh_PushApart(a, 17 * U, 5, false, 0);
    EXPECT_EQ(a->vel[0] - before, -((7 * U) >> 5));
    (void)b;
}

}  // namespace
