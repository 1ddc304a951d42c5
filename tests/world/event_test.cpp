// Mission events: the schedule and its phases, start and end events, re-arming and
// delays, trigger chains and the relaxed mode of listed missions, the interaction
// records and the bounds of their arguments, box markers, the actions, and events
// sections that do not fit their file.
#include <string>
#include <vector>

#include "net/net_hooks.h"
#include "tests/world/mission_fixture.h"
#include "world/dcb_work.h"

namespace {

class EventTest : public MissionTest {
protected:
    // A mission of the events given (each a block of lines under its [Event] head).
    i32 loadEvents(const std::vector<std::string>& events, const std::string& more = "",
                   const std::string& name = "m.bms") {
        std::string src = std::string(kHeader) + more;
        for (const std::string& e : events) src += "[Event]\n" + e + "\n";
        return load(src, name);
    }
    // The mission's string table, built by the content tool, as the mission start
    // loads it.
    void missionStrings(const std::string& text) {
        ASSERT_TRUE(test_WriteFile(dir.file("strings.txt"), text));
        ASSERT_EQ(test_RunDataTool("strtab compile '" + dir.file("strings.txt") + "' '" + dir.file("m.bin") + "'"), 0);
        GameSetup.missionTextTable = text_LoadResourceNoGroup("m.bin");
        ASSERT_NE(GameSetup.missionTextTable, nullptr);
    }
    void TearDown() override {
        if (GameSetup.missionTextTable) mem_FreeMem(GameSetup.missionTextTable);
        GameSetup.missionTextTable = nullptr;
        MissionTest::TearDown();
    }
    static u32 fired(const char* name = "dlg_StartNumbered") { return hookrec_Count(name); }
};

// With events 0 to 9, each evaluation looks at the events of its phase: event 3 only at
// phase 3, events 0 and 8 at phase 0.
TEST_F(EventTest, EachPhaseEvaluatesEveryEighthEvent) {
    std::vector<std::string> events;
    for (int i = 0; i < 10; ++i) events.push_back("action = kind 5 a " + std::to_string(i) + " b 1");
    ASSERT_EQ(loadEvents(events), 1);
    EXPECT_EQ(event_Phase, 0u);
    const u32 expected[8] = {0x101, 0x202, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
    u32 before = 0;
    for (int phase = 0; phase < 8; ++phase) {
        event_EvaluateSome();
        EXPECT_EQ(event_MissionFlags & ~before, expected[phase]) << "phase " << phase;
        before = event_MissionFlags;
        EXPECT_EQ(event_Phase, static_cast<u32>((phase + 1) % 8));
    }
    // The server frame runs one evaluation a frame; with three events the phases past
    // them only move on.
    ASSERT_EQ(loadEvents({"action = kind 7 a 1", "action = kind 7 a 2", "action = kind 7 a 3"}), 1);
    hookrec_Clear();
    for (int frame = 0; frame < 16; ++frame) server_Frame();
    EXPECT_EQ(fired(), 3u);
    EXPECT_EQ(event_Phase, 0u);
}

TEST_F(EventTest, StartAndEndEventsRunOnceInFileOrder) {
    ASSERT_EQ(loadEvents({"flags = 0x2\naction = kind 7 a 1", "action = kind 7 a 2", "flags = 0x4\naction = kind 7 a 3",
                          "flags = 0x2\naction = kind 7 a 4"}),
              1);
    for (int i = 0; i < 8; ++i) event_EvaluateSome();
    ASSERT_EQ(fired(), 1u);  // only the plain event
    EXPECT_EQ(hookrec_Last("dlg_StartNumbered")->value, 2);
    hookrec_Clear();
    event_EvaluateStartEvents();
    ASSERT_EQ(fired(), 2u);
    EXPECT_EQ(hookrec_Last("dlg_StartNumbered")->value, 4);
    event_EvaluateEndEvents();
    EXPECT_EQ(fired(), 3u);
    EXPECT_EQ(hookrec_Last("dlg_StartNumbered")->value, 3);
}

TEST_F(EventTest, RepeatingAndReArming) {
    struct Case {
        const char* event;
        u32 evaluations, fires;
    };
    const Case cases[] = {
        {"action = kind 7", 6, 1},                                  // fires once, at the first look
        {"flags = 0x1\naction = kind 7", 6, 6},                     // re-arm time 0: every look
        {"flags = 0x1\nrearm_time = 1000\naction = kind 7", 10, 2},  // 8 looks (1024 ms) to re-arm
        {"flags = 0x1\nrearm_time = 1000\naction = kind 7", 9, 1},
        {"flags = 0x1\nrearm_time = 1000\ntrigger = kind 4 a 9\naction = kind 7", 10, 0},
        // A countdown below one step, computed signed, ends at the next look.
        {"triggered = 1\nrearm_countdown = 100\naction = kind 7", 2, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadEvents({c.event}), 1);
        hookrec_Clear();
        for (u32 i = 0; i < c.evaluations; ++i) event_Evaluate(&event_Events[0]);
        EXPECT_EQ(fired(), c.fires) << c.event << " over " << c.evaluations;
    }
    // After the first look the countdown of 100 is 0, not 65508.
    ASSERT_EQ(loadEvents({"triggered = 1\nrearm_countdown = 100\naction = kind 7"}), 1);
    event_Evaluate(&event_Events[0]);
    EXPECT_EQ(event_Events[0].rearmCountdown, 0);
    EXPECT_EQ(event_Events[0].triggered, 0);
}

// A delay of 1000 ms runs the actions 8 looks (1024 ms) after the triggers held, and
// only when they still hold then.
TEST_F(EventTest, ADelayRunsTheActionsOnlyIfTheTriggersStillHold) {
    ASSERT_EQ(loadEvents({"delay = 1000\ntrigger = kind 4 a 0\naction = kind 7"}), 1);
    MissionEvent& e = event_Events[0];
    event_SetMissionFlag(0, 1);
    event_Evaluate(&e);
    EXPECT_EQ(e.triggered, 1);
    EXPECT_EQ(e.delayCountdown, 1000);
    for (int i = 0; i < 7; ++i) event_Evaluate(&e);
    EXPECT_EQ(fired(), 0u);
    EXPECT_EQ(e.delayCountdown, 104);
    event_Evaluate(&e);
    EXPECT_EQ(fired(), 1u);
    EXPECT_EQ(e.delayCountdown, 0);
    for (int i = 0; i < 10; ++i) event_Evaluate(&e);
    EXPECT_EQ(fired(), 1u);  // not repeatable

    ASSERT_EQ(loadEvents({"delay = 1000\ntrigger = kind 4 a 0\naction = kind 7"}), 1);
    hookrec_Clear();
    for (int i = 0; i < 8; ++i) event_Evaluate(&event_Events[0]);
    event_SetMissionFlag(0, 0);  // no longer true when the delay ends
    event_Evaluate(&event_Events[0]);
    EXPECT_EQ(fired(), 0u);
    EXPECT_EQ(event_Events[0].triggered, 0);
    event_SetMissionFlag(0, 1);
    event_Evaluate(&event_Events[0]);  // free to start again
    EXPECT_EQ(event_Events[0].triggered, 1);
}

// Triggers combine left to right by the operator in the flags of the one before: a
// first with OR and a second with neither give (first or second) and third.
TEST_F(EventTest, TriggerChainsCombineLeftToRight) {
    const char* chain = "trigger = kind 4 a 0 flags 0x2\ntrigger = kind 4 a 1\ntrigger = kind 4 a 2";
    const char* xorChain = "trigger = kind 4 a 0 flags 0x4\ntrigger = kind 4 a 1\ntrigger = kind 4 a 2";
    const char* negated = "trigger = kind 4 a 0\ntrigger = kind 4 a 1 flags 0x1";
    ASSERT_EQ(loadEvents({chain, xorChain, negated, ""}), 1);
    for (u32 f = 0; f < 8; ++f) {
        event_MissionFlags = f;
        bool a = f & 1, b = f & 2, c = f & 4;
        EXPECT_EQ(event_TestTriggers(&event_Events[0]), (a || b) && c) << f;
        EXPECT_EQ(event_TestTriggers(&event_Events[1]), (a != b) && c) << f;
        EXPECT_EQ(event_TestTriggers(&event_Events[2]), a && !b) << f;
        EXPECT_EQ(event_TestTriggers(&event_Events[3]), 1) << f;  // no triggers: true
    }
}

// A listed mission's chains of at least five destroyed conditions also hold when 72 in
// 100 of them do and every other trigger holds.
TEST_F(EventTest, RelaxedModeOfTheListedMissions) {
    std::string chain;
    for (int g = 1; g <= 10; ++g) chain += "trigger = kind 1 sub 4 a " + std::to_string(g) + "\n";
    chain += "trigger = kind 4 a 0\n";
    std::string four;
    for (int g = 1; g <= 4; ++g) four += "trigger = kind 1 sub 4 a " + std::to_string(g) + "\n";
    struct Case {
        const char* name;
        u32 destroyed;
        bool flag;
        i32 ten, fourOf;
    };
    const Case cases[] = {
        {"d05m08.bms", 10, true, 1, 1}, {"d05m08.bms", 8, true, 1, 1}, {"d05m08.bms", 7, true, 0, 1},
        {"d05m08.bms", 8, false, 0, 1}, {"d05m08.bms", 3, true, 0, 0}, {"plain.bms", 8, true, 0, 1},
        {"plain.bms", 10, true, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadEvents({chain, four}, "", c.name), 1);
        for (u32 g = 1; g <= 10; ++g) mission_Groups[g].living = g <= c.destroyed ? 0 : 1;
        event_SetMissionFlag(0, c.flag);
        EXPECT_EQ(event_TestTriggers(&event_Events[0]), c.ten) << c.name << " " << c.destroyed << " " << c.flag;
        EXPECT_EQ(event_TestTriggers(&event_Events[1]), c.fourOf) << c.name << " " << c.destroyed;
    }
}

// The conditions read the bit their setter sets; arguments outside the records read
// false and are never set.
TEST_F(EventTest, InteractionRecordsAndTheirBounds) {
    struct Case {
        void (*set)();
        const char* trigger;
        i32 expected;
    };
    const Case cases[] = {
        {[] { event_SetGroupSpottedGroup(3, 40); }, "kind 1 sub 1 a 3 b 40", 1},
        {[] { event_SetGroupSpottedGroup(64, 1); }, "kind 1 sub 1 a 64 b 1", 0},
        {[] { event_SetGroupSpottedGroup(1, 64); }, "kind 1 sub 1 a 1 b 64", 0},
        {[] { event_SetGroupAttackedGroup(63, 0); }, "kind 1 sub 13 a 63 b 0", 1},
        {[] { event_SetGroupSpottedObject(5, 300); }, "kind 1 sub 16 a 5 b 300", 1},
        {[] { event_SetGroupAttackedObject(5, 320); }, "kind 1 sub 17 a 5 b 320", 0},
        {[] { event_SetGroupReachedWaypoint(2, 127, 31); }, "kind 1 sub 7 a 2 b 127 c 31", 1},
        {[] { event_SetGroupReachedWaypoint(2, 128, 0); }, "kind 1 sub 7 a 2 b 128 c 0", 0},
        {[] { event_SetGroupReachedWaypoint(2, 1, 32); }, "kind 1 sub 7 a 2 b 1 c 32", 0},
        {[] { event_SetObjectSpottedGroup(319, 63); }, "kind 2 sub 1 a 319 b 63", 1},
        {[] { event_SetObjectAttackedGroup(10, 63); }, "kind 2 sub 13 a 10 b 63", 1},
        {[] { event_SetObjectSpottedObject(319, 319); }, "kind 2 sub 16 a 319 b 319", 1},
        {[] { event_SetObjectSpottedObject(320, 1); }, "kind 2 sub 16 a 320 b 1", 0},
        {[] { event_SetObjectAttackedObject(7, 9); }, "kind 2 sub 17 a 7 b 9", 1},
        {[] { event_SetObjectReachedWaypoint(319, 0, 0); }, "kind 2 sub 7 a 319 b 0 c 0", 1},
        {[] { event_SetObjectReachedWaypoint(-1, 0, 0); }, "kind 2 sub 7 a -1 b 0 c 0", 0},
        {[] {}, "kind 1 sub 2 a 1", 0},   // never
        {[] {}, "kind 1 sub 19 a 1", 0},  // no such condition
        {[] {}, "kind 9 a 1", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadEvents({std::string("trigger = ") + c.trigger}), 1);
        c.set();
        EXPECT_EQ(event_TestTriggers(&event_Events[0]), c.expected) << c.trigger;
    }
    // The layout saved missions store: object x 2 + group / 32, bit group mod 32.
    event_Free();
    event_SetGroupSpottedObject(5, 300);
    event_SetObjectAttackedGroup(10, 63);
    event_SetGroupReachedWaypoint(2, 127, 31);
    EXPECT_EQ(event_GroupSpottedObject[600], 1u << 5);
    EXPECT_EQ(event_ObjectAttackedGroup[21], 1u << 31);
    EXPECT_EQ(event_GroupReachedWaypoint[2 * 128 + 127], 1u << 31);
}

TEST_F(EventTest, GroupRowsAndOtherConditions) {
    ASSERT_EQ(loadEvents({"trigger = kind 1 sub 4 a 3", "trigger = kind 1 sub 5 a 3", "trigger = kind 1 sub 6 a 3 b 2",
                          "trigger = kind 1 sub 9 a 3", "trigger = kind 1 sub 12 a 3 b 2", "trigger = kind 1 sub 3 a 3",
                          "trigger = kind 1 sub 14 a 3", "trigger = kind 3 a 0", "trigger = kind 5",
                          "trigger = kind 6", "trigger = kind 1 sub 18"}),
              1);
    auto test = [](int e) { return event_TestTriggers(&event_Events[e]); };
    mission_Groups[3].members = 3;
    mission_Groups[3].living = 1;
    mission_Groups[3].alert = 2;
    EXPECT_EQ(test(0), 0);
    EXPECT_EQ(test(1), 1);
    EXPECT_EQ(test(2), 1);  // two of three lost
    EXPECT_EQ(test(3), 0);
    EXPECT_EQ(test(4), 0);
    EXPECT_EQ(test(5), 1);
    EXPECT_EQ(test(6), 0);
    mission_Groups[3].living = 0;
    EXPECT_EQ(test(0), 1);
    EXPECT_EQ(test(7), 0);
    event_Events[0].triggered = 1;
    EXPECT_EQ(test(7), 1);
    // The restart parity flag starts at 1 and flips with every events section read.
    EXPECT_EQ(test(8), 0);
    ASSERT_EQ(mission_Load("m.bms", 1), 1);
    EXPECT_EQ(test(8), 1);
    EXPECT_EQ(test(9), 1);
    GameSetup.optionBits = 0x20;
    EXPECT_EQ(test(9), 0);
    GameSetup.optionBits = 0;
    GameSetup.networked = 1;
    EXPECT_EQ(test(9), 0);
    // Without a player object the player is hostile to no one.
    EXPECT_EQ(test(10), 0);
    dcb player{};
    ObjState block{};
    block.attrib = 0x200;
    player.state = &block;
    player_State.object = &player;
    EXPECT_EQ(test(10), 1);
    player_State.object = nullptr;
}

// A box trigger finds its two corner markers by number; a box action spans every corner
// of its number. Missing corners disable them.
TEST_F(EventTest, BoxMarkersAreResolvedWhenTheSectionIsRead) {
    const std::string markers =
        "[Marker]\ntype = 6005\n"
        "[Marker]\ntype = 6013\nmarker_number = 1\nposition = 10 -5 0\n"
        "[Marker]\ntype = 6013\nmarker_number = 2\nposition = 50 50 0\n"
        "[Marker]\ntype = 6013\nmarker_number = 1\nposition = -3 20 2\n"
        "[Marker]\ntype = 6013\nmarker_number = 1\nposition = 4 4 0\n";
    ASSERT_EQ(loadEvents({"trigger = kind 1 sub 10 a 4 b 1\naction = kind 12 code 9 a 1 b 7",
                          "trigger = kind 2 sub 10 a 40 b 2\naction = kind 13 code 9 a 3",
                          "trigger = kind 2 sub 10 a 40 b 1\naction = kind 13 code 0 a 2"},
                         markers),
              1);
    const MissionTrigger& t = event_Triggers[0];
    EXPECT_EQ(t.kind, 1u);
    EXPECT_EQ(t.b, 1);  // the first two corners' slots
    EXPECT_EQ(t.c, 3);
    EXPECT_TRUE(t.flags & TRIGGER_HEIGHT);  // one corner above 0
    EXPECT_EQ(event_Triggers[1].kind, 0u);  // one corner only
    EXPECT_EQ(event_Triggers[1].subKind, 0u);
    const MissionAction& a = event_Actions[0];
    EXPECT_EQ(a.kind, 12u);
    EXPECT_EQ(a.a, -3 << 16);
    EXPECT_EQ(a.c, 10 << 16);
    EXPECT_EQ(a.d, -5 << 16);
    EXPECT_EQ(a.e, 20 << 16);
    EXPECT_EQ(a.b, 7);
    EXPECT_EQ(event_Actions[1].kind, 0u);  // no corner of number 3
    EXPECT_EQ(event_Actions[2].c, 50 << 16);

    // The box conditions: a soldier of group 4 (object 40) inside the corners' box, its
    // heights included, then above it.
    dcb* s = &dcb_Organics[0];
    s->typeIndex = 1;
    s->group = 4;
    s->team = 1;
    s->objectId = 40;
    s->place = Placement{0, 0, 1 << 16, 0, 0, 0};
    dcb_OrganicCount = 1;
    ASSERT_NE(dcb_AllocStateBlock(s), nullptr);
    EXPECT_EQ(event_TestCondition(&event_Triggers[0]), 1);
    EXPECT_EQ(event_TestCondition(&event_Triggers[2]), 1);
    s->place.z = 3 << 16;
    EXPECT_EQ(event_TestCondition(&event_Triggers[0]), 0);
    EXPECT_EQ(event_TestCondition(&event_Triggers[2]), 0);
    s->place.z = 1 << 16;
    // The area action acts on team 2 inside the box; one with code 0 does nothing.
    event_RunAction(&event_Actions[0]);
    EXPECT_EQ(s->state->fraction, 0);
    s->team = 2;
    event_RunAction(&event_Actions[2]);
    EXPECT_EQ(s->state->fraction, 0);
    event_RunAction(&event_Actions[0]);
    EXPECT_EQ(s->state->fraction, 7 * 65536 / 100);
}

// Actions 14 and 15 show the message of the header's condition number A (1..4).
TEST_F(EventTest, WinAndLoseConditions) {
    missionStrings("[WinConditions]\nSTRWINMSG007 = Bridge held.\n[LoseConditions]\nSTRLOSEMSG009 = Bridge lost.\n");
    // The header's lists: win 0 7 0 0, lose 9 0 0 3.
    ASSERT_EQ(load(std::string("[Header]\nwin_conditions = 0 7 0 0\nlose_conditions = 9 0 0 3\n") +
                   "[Event]\naction = kind 14 a 2\n[Event]\naction = kind 15 a 1\n"
                   "[Event]\naction = kind 14 a 0\naction = kind 14 a 5\n[Event]\naction = kind 15 a 4\n"),
              1);
    event_Evaluate(&event_Events[0]);
    const HookCall* shown = hookrec_Last("overlay_ShowWinLoseText");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(static_cast<const char*>(shown->other), "Bridge held.");
    EXPECT_EQ(shown->value, 1);
    EXPECT_EQ(event_WinMask, 1u << 2);
    event_Evaluate(&event_Events[1]);
    EXPECT_EQ(lastText("overlay_ShowWinLoseText"), "Bridge lost.");
    EXPECT_EQ(hookrec_Last("overlay_ShowWinLoseText")->value, 0);
    EXPECT_EQ(event_LoseMask, 1u << 1);
    hookrec_Clear();
    event_Evaluate(&event_Events[2]);  // A outside 1..4: nothing
    EXPECT_EQ(hookrec_Count("overlay_ShowWinLoseText"), 0u);
    EXPECT_EQ(event_WinMask, 1u << 2);
    event_Evaluate(&event_Events[3]);  // "STRLOSEMSG003" is not in the table: an empty text
    EXPECT_EQ(lastText("overlay_ShowWinLoseText"), "");
    u32 win = 0, lose = 0;
    event_GetWinLoseMasks(&win, &lose);
    EXPECT_EQ(win, 1u << 2);
    EXPECT_EQ(lose, (1u << 1) | (1u << 4));
}

// Each action kind reaches its worker or its neighbour with the action's arguments.
TEST_F(EventTest, ActionsReachTheirWorkers) {
    missionStrings("[Triggered Text]\nID004 = Convoy sighted.\n");
    struct Case {
        const char* action;
        const char* call;  // a neighbour's noted call, or null: the check tells
        i64 value;
        bool (*check)();
    };
    // Object 40: a soldier of group 3 and a vehicle; a soldier of group 4; move marker 5.
    static dcb* soldier;
    static dcb* vehicle;
    static dcb* other;
    const Case cases[] = {
        {"kind 1 a 4 b 2", nullptr, 0, [] { return other->state->goalType == 1 && other->state->path == 2; }},
        {"kind 2 a 3", nullptr, 0, [] { return soldier->hp == 0 && other->hp == 100; }},
        {"kind 4 a 4", "server_DeleteItem", 0, [] { return other->typeIndex == 0 && soldier->typeIndex != 0; }},
        {"kind 7 a 12", "dlg_StartNumbered", 12, nullptr},
        {"kind 8", "server_GameOver", 1, nullptr},
        {"kind 9", "server_GameOver", 2, nullptr},
        {"kind 10", "server_GameOver", 0, nullptr},
        {"kind 11 a 3 b 36", nullptr, 0, [] { return mission_Groups[3].speed == 655360; }},
        {"kind 16 a 3 b 5", nullptr, 0, [] { return soldier->team == 5 && other->team == 2; }},
        {"kind 17 a 3 b 9", nullptr, 0, [] { return soldier->group == 9 && mission_Groups[9].members == 1; }},
        {"kind 18 a 3 b 5", nullptr, 0, [] { return soldier->place.x == 7 << 16 && soldier->place.z == 9 << 16; }},
        {"kind 19 a 40 b 1", nullptr, 0, [] { return soldier->state->goalType == 1 && soldier->state->path == 1; }},
        {"kind 20 a 40", nullptr, 0, [] { return soldier->hp == 0 && vehicle->hp == 100; }},
        {"kind 22 a 40", "server_DeleteItem", 0, [] { return soldier->typeIndex == 0 && vehicle->typeIndex != 0; }},
        {"kind 23 a 40 b 50", nullptr, 0, [] { return vehicle->playerNumber == static_cast<u32>(dcb_KmhToSpeed(50)); }},
        {"kind 24 a 40 b 1", nullptr, 0, [] { return soldier->team == 1 && vehicle->team == 2; }},
        {"kind 25 a 40 b 8", nullptr, 0, [] { return soldier->group == 8; }},
        {"kind 26 a 40 b 5", nullptr, 0, [] { return soldier->place.y == 8 << 16; }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadEvents({std::string("action = ") + c.action},
                             "[Marker]\ntype = 6088\nmarker_number = 5\nposition = 7 8 9\n"),
                  1);
        auto make = [](dcb* o, u32 group) {
            o->typeIndex = 1;
            o->objectId = 40;
            o->group = static_cast<u16>(group);
            o->team = 2;
            o->hp = 100;
            EXPECT_NE(dcb_AllocStateBlock(o), nullptr);
            return o;
        };
        soldier = make(&dcb_Organics[0], 3);
        other = make(&dcb_Organics[1], 4);
        other->objectId = 41;
        dcb_OrganicCount = 2;
        vehicle = make(&dcb_Items[0], 7);
        dcb_ItemCount = 1;
        hookrec_Clear();
        event_Evaluate(&event_Events[0]);
        if (c.call) {
            const HookCall* call = hookrec_Last(c.call);
            ASSERT_NE(call, nullptr) << c.action;
            if (!c.check) EXPECT_EQ(call->value, c.value) << c.action;
        }
        if (c.check) EXPECT_TRUE(c.check()) << c.action;
    }
    EXPECT_EQ(gameloop_GameState, 3u);  // the game-over road of the stand-in server
    gameloop_GameState = 0;

    ASSERT_EQ(loadEvents({"action = kind 3 code 5 a 3", "action = kind 3 a 3", "action = kind 21 code 7 a 40 b 90",
                          "action = kind 6 a 4", "action = kind 6 a 5", "action = kind 27 a 2", "action = kind 5 a 33 b 1"},
                         "[Marker]\ntype = 6088\nmarker_number = 1\ntext = \"Effect_Smoke\"\n"
                         "[Marker]\ntype = 6088\nmarker_number = 2\nposition = 3 4 5\ntext = \"Effect_Flame\"\n"),
              1);
    dcb* g = &dcb_Organics[0];
    g->typeIndex = 1;
    g->group = 3;
    g->objectId = 40;
    dcb_OrganicCount = 1;
    ASSERT_NE(dcb_AllocStateBlock(g), nullptr);
    hookrec_Clear();
    msglist_Clear();
    for (u32 i = 0; i < event_EventCount; ++i) event_Evaluate(&event_Events[i]);
    // Red alert for group 3 and its soldier; a field of view of 90 degrees for object 40.
    EXPECT_EQ(mission_Groups[3].alert, 2u);
    EXPECT_EQ(g->state->alert, 2);
    EXPECT_EQ(g->state->facing, 16384);
    EXPECT_EQ(messageCount(msglist_SystemSource), 1u);  // text 5 is not in the table
    EXPECT_EQ(lastText("msglist_AddSystem"), "Convoy sighted.");
    EXPECT_EQ(lastText("ptl_SpawnEmitter"), "Effect_Flame");
    EXPECT_EQ(event_MissionFlags, 1u << 1);  // bit 33 mod 32
}

// Counts whose records do not fit the file fail the load; a first trigger or action
// whose run passes its array gives the event none of them.
TEST_F(EventTest, EventRecordsAreHeldToTheirArrays) {
    std::string file = bytes(std::string(kHeader) + "[Event]\ntrigger = kind 4 a 0\naction = kind 7 a 1\n"
                                                    "[Event]\ntrigger = kind 4 a 1\naction = kind 7 a 2\n");
    const size_t events = eventsAt(0);
    put32(file, events + 12 + 24 + 4, 1);  // event 1's first trigger: 1 + 1 fits
    file[events + 12 + 24 + 21] = 2;       // ... its two do not
    put32(file, events + 12 + 8, 5);       // event 0's first action past the two
    ASSERT_TRUE(test_WriteFile(dir.file("runs.bms"), file));
    ASSERT_EQ(mission_Load("runs.bms", 1), 1);
    EXPECT_EQ(event_Events[1].triggerCount, 0);
    EXPECT_EQ(event_Events[1].actionCount, 1);
    EXPECT_EQ(event_Events[0].triggerCount, 1);
    EXPECT_EQ(event_Events[0].actionCount, 0);
    // Event 1 now holds at once and runs its action; event 0 waits for its flag.
    event_Evaluate(&event_Events[1]);
    EXPECT_EQ(fired(), 1u);
    event_SetMissionFlag(0, 1);
    event_Evaluate(&event_Events[0]);
    EXPECT_EQ(event_Events[0].triggered, 1);
    EXPECT_EQ(fired(), 1u);

    i32 value = -1;
    EXPECT_EQ(event_GetTriggeredFlag(0, &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(event_GetTriggeredFlag(2, &value), 0);
    EXPECT_EQ(event_GetTriggeredFlag(-1, &value), 0);
}

}  // namespace
