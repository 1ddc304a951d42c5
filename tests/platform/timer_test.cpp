// The multimedia timer and the millisecond clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/timer.h"

namespace {

// Callbacks write these while the test bodies poll them, so they are atomic. Tests that count
// calls set g_calls to 0 before starting a timer.
std::atomic<int> g_calls;
std::atomic<UINT> g_lastId;
std::atomic<DWORD_PTR> g_lastUser;

// The id and user value are stored before the count goes up, so a test that sees the new count
// also sees the values from that call.
void countingCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    g_lastId = id;
    g_lastUser = user;
    g_calls++;
}

// The pre-increment yields the new count, so the kill comes on the third call; one more call would
// leave 4.
void killsItself(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (++g_calls == 3) timeKillEvent(id);
}

TEST(PlatformTimer, MillisecondsFollowTheMonotonicClock) {
    DWORD a = timeGetTime();
    Sleep(120);
    DWORD b = timeGetTime();
    // Unsigned subtraction stays right across the wrap at 2^32: from 0xFFFFFFF0 to 0x70 is 128.
    EXPECT_GE(b - a, 120u);
    EXPECT_LT(b - a, 5000u);
    DWORD c = GetTickCount();
    // If GetTickCount were 1 ms behind timeGetTime, this would be 4294967295 and fail.
    EXPECT_LT(c - b, 1000u);
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeBeginPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), static_cast<UINT>(TIMERR_NOERROR));
    EXPECT_EQ(timeBeginPeriod(0), static_cast<UINT>(TIMERR_NOCANDO));
}

TEST(PlatformTimer, PeriodicTimerRunsUntilKilledAndNotAfter) {
    g_calls = 0;
    UINT id = timeSetEvent(5, 0, countingCallback, 1234, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // The deadline makes a timer that does not fire fail the count check instead of hanging the
    // run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_calls < 5 && std::chrono::steady_clock::now() < deadline) Sleep(1);
    EXPECT_EQ(timeKillEvent(id), static_cast<UINT>(TIMERR_NOERROR));
    // Read after the kill has returned; the 40 ms wait below spans eight periods, enough to expose
    // a late call.
    int after = g_calls;
    EXPECT_GE(after, 5);
    EXPECT_EQ(g_lastId, id);
    EXPECT_EQ(g_lastUser, 1234u);
    Sleep(40);
    EXPECT_EQ(g_calls, after);
    EXPECT_EQ(timeKillEvent(id), static_cast<UINT>(TIMERR_NOCANDO));
}

TEST(PlatformTimer, OneShotFiresOnce) {
    g_calls = 0;
    UINT id = timeSetEvent(10, 0, countingCallback, 0, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_calls < 1 && std::chrono::steady_clock::now() < deadline) Sleep(1);
    Sleep(60);
    EXPECT_EQ(g_calls, 1);
    timeKillEvent(id);
}

TEST(PlatformTimer, CallbackMayKillItsOwnTimer) {
    g_calls = 0;
    UINT id = timeSetEvent(2, 0, killsItself, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_calls < 3 && std::chrono::steady_clock::now() < deadline) Sleep(1);
    Sleep(30);
    EXPECT_EQ(g_calls, 3);
    // The callback's own kill already ended this id, so a second kill finds nothing.
    EXPECT_EQ(timeKillEvent(id), static_cast<UINT>(TIMERR_NOCANDO));
}

TEST(PlatformTimer, BadArgumentsStartNothing) {
    EXPECT_EQ(timeSetEvent(0, 0, countingCallback, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
}

}  // namespace
