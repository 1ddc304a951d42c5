// The mode loop on a clock the tests move: 16 ms ticks, the 1000 ms cap, the first and
// last tick flags, the sleep rule, mode changes; and the mode stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/mode.h"
#include "shell/shell_hooks.h"

namespace {

u32 g_now;
u32 g_sleeps;
u32 fakeTick() { return g_now; }
void fakeSleep(u32 ms) {
    g_now += ms;
    ++g_sleeps;
}

// What each frame call saw: (pass, first, last, ticks this pass).
struct Tick {
    int pass;
    u32 first, last, ticks;
    bool operator==(const Tick&) const = default;
};

// A mode whose draw moves the clock by the next step of a script; its frame is done on
// a chosen call.
struct Script {
    std::vector<u32> steps;  // the clock moves by steps[k] in the k-th draw
    int doneOnCall = -1;     // 0-based frame call that reports done
    ModeRecord* next = nullptr;
    int pass = 0, calls = 0, draws = 0;
    std::vector<Tick> ticks;
    std::vector<std::string> events;
};
Script* g_a;
Script* g_b;

u32 frameOf(Script& s, const char* name) {
    s.ticks.push_back({s.pass, mode_FirstTick, mode_LastTick, mode_TicksThisPass});
    s.events.push_back(std::string(name) + " frame");
    if (s.calls++ == s.doneOnCall) {
        mode_Push(s.next);
        return 1;
    }
    return 0;
}
void drawOf(Script& s, const char* name) {
    s.events.push_back(std::string(name) + " draw");
    g_now += s.draws < static_cast<int>(s.steps.size()) ? s.steps[s.draws] : 1;
    ++s.draws;
    ++s.pass;
}

ModeRecord g_modeA = {"A", [] { g_a->events.push_back("A start"); }, [] { return frameOf(*g_a, "A"); },
                      [] { drawOf(*g_a, "A"); }, [] { g_a->events.push_back("A end"); }, "screen a"};
ModeRecord g_modeB = {"B", [] { g_b->events.push_back("B start"); }, [] { return frameOf(*g_b, "B"); },
                      [] { drawOf(*g_b, "B"); }, [] { g_b->events.push_back("B end"); }, "screen b"};

class ModeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_sleeps = 0;
        fe_Active = 0;
        mode_SetClock(fakeTick, fakeSleep);
        g_a = &a;
        g_b = &b;
    }
    void TearDown() override {
        mode_SetClock(nullptr, nullptr);
        fe_Active = 0;
        mode_FixedStepping = 0;
        mode_PlaybackFlag = 0;
    }
    Script a, b;
};

TEST_F(ModeLoop, FortyMillisecondsRunTwoTicksAndKeepEight) {
    // Pass 0 runs the one tick owed at the start; 40 ms later pass 1 runs two; 7 more
    // ms make 15 (no tick, only a draw); 1 more makes 16.
    a.steps = {40, 7, 1};
    a.doneOnCall = 3;
    mode_RunLoop(&g_modeA);
    std::vector<Tick> want = {{0, 1, 1, 1}, {1, 1, 0, 2}, {1, 0, 1, 2}, {3, 1, 1, 1}};
    EXPECT_EQ(a.ticks, want);
    EXPECT_EQ(a.draws, 3);
    EXPECT_EQ(g_sleeps, 0u);
}

TEST_F(ModeLoop, AStallIsCappedAtOneSecond) {
    a.steps = {5000, 7, 1};
    a.doneOnCall = 63;
    mode_RunLoop(&g_modeA);
    ASSERT_EQ(a.ticks.size(), 64u);
    // 1000 = 62 x 16 + 8: 62 ticks, and 8 ms are left for the passes after.
    for (int i = 1; i <= 62; ++i) {
        EXPECT_EQ(a.ticks[i].pass, 1);
        EXPECT_EQ(a.ticks[i].ticks, 62u);
    }
    EXPECT_EQ(a.ticks[1].first, 1u);
    EXPECT_EQ(a.ticks[62].last, 1u);
    EXPECT_EQ(a.ticks[61].last, 0u);
    EXPECT_EQ(a.ticks[63].pass, 3);  // 8 + 7 < 16 < 8 + 7 + 1
}

TEST_F(ModeLoop, ADoneTickEndsTheModeAndTheRestRunInTheNext) {
    a.steps = {48};
    a.doneOnCall = 1;  // the first of the three ticks of pass 1
    a.next = &g_modeB;
    b.doneOnCall = 1;
    mode_RunLoop(&g_modeA);
    std::vector<std::string> want = {"A start", "A frame", "A draw", "A frame", "A end",
                                     "B start", "B frame", "B frame", "B end"};
    std::vector<std::string> got = a.events;
    got.insert(got.end(), b.events.begin(), b.events.end());
    EXPECT_EQ(got, want);
    // B's first pass ran the two ticks A left.
    EXPECT_EQ(b.ticks[0].ticks, 2u);
    EXPECT_EQ(b.ticks[1].last, 1u);
    EXPECT_EQ(mode_GetCurrent(), nullptr);
}

TEST_F(ModeLoop, TheFrontEndSleepsUntilATickIsDueAndTheGameDoesNot) {
    // The clock only moves when the loop sleeps (or a draw moves it).
    fe_Active = 1;
    a.steps = {0, 0, 0, 0};
    a.doneOnCall = 4;
    mode_RunLoop(&g_modeA);
    EXPECT_EQ(a.ticks.size(), 5u);
    EXPECT_EQ(g_sleeps, 4u * 16u);  // the first tick was owed at once
    EXPECT_EQ(a.draws, 4);

    // Without the front end a pass with less than 16 ms owed only draws.
    Script c;
    g_a = &c;
    fe_Active = 0;
    g_sleeps = 0;
    c.steps = {5, 5, 5, 5, 5, 5, 5, 5};
    c.doneOnCall = 2;
    mode_RunLoop(&g_modeA);
    EXPECT_EQ(g_sleeps, 0u);
    ASSERT_EQ(c.ticks.size(), 3u);
    EXPECT_EQ(c.ticks[1].pass, 4);  // 5 x 4 = 20 >= 16 after four draws
    EXPECT_EQ(c.ticks[2].pass, 7);  // 4 + 5 x 3 = 19
}

TEST_F(ModeLoop, FixedSteppingRunsTheStepCountWhateverTheClock) {
    mode_FixedStepping = 1;
    mode_PlaybackFlag = 1;
    a.steps = {1000, 0};
    a.doneOnCall = 4;
    mode_RunLoop(&g_modeA);
    ASSERT_EQ(a.ticks.size(), 5u);
    for (const Tick& t : a.ticks) EXPECT_EQ(t.ticks, 2u);
}

TEST_F(ModeLoop, AModeWithoutFrameRunsStartAndEndBackToBack) {
    std::vector<std::string> events;
    static std::vector<std::string>* ev;
    ev = &events;
    ModeRecord bare = {"Bare", [] { ev->push_back("start"); }, nullptr, [] { ev->push_back("draw"); },
                       [] { ev->push_back("end"); }, "no menu"};
    mode_RunLoop(&bare);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    mode_RunLoop(nullptr);
    EXPECT_EQ(mode_GetCurrent(), nullptr);
}

TEST(ModeStack, PushKeepsFiftyEntriesAndGoBackFindsScreens) {
    mode_RunLoop(nullptr);
    static ModeRecord records[51];
    for (int i = 0; i < 51; ++i) {
        records[i] = ModeRecord{};
        snprintf(records[i].menu, sizeof records[i].menu, "screen%02d", i);
        mode_Push(&records[i]);
        EXPECT_EQ(mode_GetPending(), &records[i]);
    }
    EXPECT_EQ(mode_StackTop, 49);
    EXPECT_STREQ(mode_Stack[48].menu, "screen47");
    EXPECT_STREQ(mode_Stack[49].menu, "screen50");  // the last push replaced entry 49

    mode_GoBack("no such screen");
    EXPECT_EQ(mode_StackTop, 48);
    EXPECT_EQ(mode_GetPending(), nullptr);
    mode_GoBack("SCREEN10");  // entry 11, found without case: the top goes below it
    EXPECT_EQ(mode_StackTop, 10);
    mode_GoBack(nullptr);
    EXPECT_EQ(mode_StackTop, 9);
    snprintf(mode_Stack[0].menu, sizeof mode_Stack[0].menu, "startup");
    mode_GoBack("startup");
    EXPECT_EQ(mode_StackTop, 0);
    mode_GoBack(nullptr);
    EXPECT_EQ(mode_StackTop, 0);
    mode_Push(nullptr);
    EXPECT_EQ(mode_StackTop, 0);
    EXPECT_EQ(mode_GetPending(), nullptr);
}

}  // namespace
