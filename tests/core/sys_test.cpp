// The program frame headless: the main window, the timer and its clock, the window
// procedure's routing, posted work, closing; and the game binary ending on a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/key.h"
#include "core/sys.h"
#include "tests/core/frame_fixture.h"
#include "tests/support/testutil.h"
#include "tests/support/window_input.h"

// Declared here so that the last test can call it and hand the same leak suppressions to the game
// process. C linkage matches the name the sanitizer runtime looks for.
extern "C" const char* __lsan_default_suppressions();

namespace {

// Seconds on a clock that is not affected by changes to the system time. Only differences between
// two calls mean something.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Queues an event for the main window. The tests call sys_PumpMessages afterwards, since that is
// what delivers it to the window procedure.
void pushWindowEvent(PlTestWindowEvent event) { PlTestInput{SysSettings.mainWindow}.windowEvent(event); }

// The frame as WinMain sets it up, without the game main.
class SysFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside the helper would otherwise just return from it, and the set-up
        // would go on without a window.
        ASSERT_NO_FATAL_FAILURE(fixture_OpenFrame());
        sys_WindowOpen = 1;
        sys_AppActive = 1;
        SysSettings.windowed = 1;
        test_DiscardMessages();
    }
    void TearDown() override {
        sys_StopTimer();
        // A test that closed the window leaves mainWindow null, so there may be nothing to
        // destroy. Messages are discarded last, to keep what the destruction queues out of the
        // next test.
        if (SysSettings.mainWindow) DestroyWindow(SysSettings.mainWindow);
        test_DiscardMessages();
    }
};

TEST_F(SysFrame, MainWindowHasTheClientSizeCentredOnTheDesktop) {
    HWND wnd = SysSettings.mainWindow;
    RECT rc{};
    ASSERT_TRUE(GetClientRect(wnd, &rc));
    EXPECT_EQ(rc.right, 639);
    EXPECT_EQ(rc.bottom, 479);
    // The offscreen desktop is 1024 x 768 and the window has no frame of its own.
    EXPECT_EQ(SysSettings.windowRect.left, 192);
    // Centring rounds down: (1024 - 639) / 2 gives 192 and (768 - 479) / 2 gives 144.
    EXPECT_EQ(SysSettings.windowRect.top, 144);
    EXPECT_EQ(SysSettings.windowRect.right, 192 + 639);
    EXPECT_STREQ(pl_TestWindowTitle(wnd), "Frame 1.2");
    EXPECT_TRUE(pl_TestWindowShown(wnd));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(wnd, GWL_STYLE)), SYS_WINDOW_STYLE);
    EXPECT_EQ(SysSettings.hasFocus, 1u);
    EXPECT_EQ(SysSettings.dumpStackWords, 64u);
    EXPECT_EQ(SysSettings.dumpEnabled, 1u);
}

// Samples of (time, tick counter, clock high word) at each change of the counter.
struct Sample {
    double t;
    double ticks;
    double clock;
};

// Slope of the least-squares line through the samples, with y choosing the column set against
// time. For (0, 0), (1, 30), (2, 60) the means are 1 and 30, the sums 60 and 2, and the slope 30.
// The samples need at least two different times, or the division is 0 / 0.
double slope(const std::vector<Sample>& s, double Sample::*y) {
    double mt = 0, my = 0;
    for (const Sample& p : s) mt += p.t, my += p.*y;
    mt /= static_cast<double>(s.size());
    my /= static_cast<double>(s.size());
    double num = 0, den = 0;
    for (const Sample& p : s) num += (p.t - mt) * (p.*y - my), den += (p.t - mt) * (p.t - mt);
    return num / den;
}

TEST_F(SysFrame, TimerTicksThirtyTimesASecondAndTheClockCounts120) {
    sys_StartTimer(SysSettings.mainWindow);
    // 1000 / 30 cut to whole milliseconds, so the true rate is 1000 / 33, about 30.3 ticks a
    // second.
    EXPECT_EQ(SysSettings.timerPeriod, 33u);
    EXPECT_EQ(TimerBlock.running, 1u);
    // One tick of 33 ms is worth 120 * 0.033 = 3.96 clock units: 3 in the high word and 0.96 as a
    // fraction in the low word. 0.96 * 2^24 cut to a whole number is 0xF5C28F, and moved up by 8
    // bits that is the value below.
    EXPECT_EQ(TimerBlock.incrementHigh, 3u);
    EXPECT_EQ(TimerBlock.incrementLow, 0xF5C28F00u);
    // The long-run rate, fitted over every change seen in four seconds, so that the
    // lateness of single wake-ups on a busy machine averages out.
    std::vector<Sample> samples;
    u32 last = TimerBlock.tickCounter;
    double start = now();
    while (now() - start < 4.0) {
        u32 c = TimerBlock.tickCounter;
        // Only changes are recorded, so a sample's time is close to the tick that caused it. The
        // polling pause of half a millisecond is short against the 33 ms period.
        if (c != last) {
            samples.push_back({now(), static_cast<double>(c), static_cast<double>(TimerBlock.clockHigh.load())});
            last = c;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Four seconds hold about 121 ticks. The low bound leaves room for a slow machine while still
    // giving the fit enough points.
    ASSERT_GT(samples.size(), 20u);
    double tickRate = slope(samples, &Sample::ticks);
    double clockRate = slope(samples, &Sample::clock);
    // Both rates may be off by one percent: 0.3 ticks and 1.2 clock units a second.
    EXPECT_NEAR(tickRate, 1000.0 / 33.0, 1000.0 / 33.0 * 0.01);
    EXPECT_NEAR(clockRate, 120.0, 1.2);
    sys_StopTimer();
    EXPECT_EQ(TimerBlock.running, 0u);
    u32 stopped = TimerBlock.tickCounter;
    // 100 ms is about three periods, enough for a timer that is still running to show itself.
    Sleep(100);
    EXPECT_EQ(TimerBlock.tickCounter, stopped);
}

// True when the counter moves within a second.
bool tickerMoves() {
    // Returns at the first change. A running timer needs about 33 ms for that, so the full second
    // is used up only when it stands still.
    u32 a = TimerBlock.tickCounter;
    double start = now();
    while (now() - start < 1.0) {
        if (TimerBlock.tickCounter != a) return true;
        Sleep(2);
    }
    return false;
}

// True when neither the counter nor the clock moves in 300 ms.
bool tickerStands() {
    Sleep(50);  // a tick already under way finishes
    u32 a = TimerBlock.tickCounter;
    u32 c = TimerBlock.clockHigh;
    // 300 ms cover about nine periods, and the clock is compared as well as the counter, so
    // neither may advance on its own.
    Sleep(300);
    return TimerBlock.tickCounter == a && TimerBlock.clockHigh == c;
}

TEST_F(SysFrame, TimerStandsStillWithoutFocusUnlessToldToRun) {
    pushWindowEvent(PL_WINDOW_FOCUS_GAINED);  // the offscreen driver gives no focus by itself
    sys_PumpMessages();
    sys_StartTimer(SysSettings.mainWindow);
    ASSERT_TRUE(tickerMoves());
    pushWindowEvent(PL_WINDOW_FOCUS_LOST);
    sys_PumpMessages();
    EXPECT_EQ(SysSettings.hasFocus, 0u);
    EXPECT_EQ(sys_AppActive, 0u);
    EXPECT_TRUE(tickerStands());
    pushWindowEvent(PL_WINDOW_FOCUS_GAINED);
    sys_PumpMessages();
    EXPECT_EQ(SysSettings.hasFocus, 1u);
    EXPECT_EQ(sys_AppActive, 1u);
    EXPECT_TRUE(tickerMoves());
    // From here on a loss of focus is still recorded in hasFocus but no longer holds the timer.
    sys_SetTimerRunsUnfocused(1);
    pushWindowEvent(PL_WINDOW_FOCUS_LOST);
    sys_PumpMessages();
    EXPECT_EQ(SysSettings.hasFocus, 0u);
    EXPECT_TRUE(tickerMoves());
}

// Set last in postedWork, after the thread id and the argument. Whoever sees true therefore sees
// those two as well, whichever thread ran the work.
std::atomic<bool> g_workRan;
std::thread::id g_workThread;
LPARAM g_workArg;

void postedWork(LPARAM arg) {
    g_workThread = std::this_thread::get_id();
    g_workArg = arg;
    g_workRan = true;
}

TEST_F(SysFrame, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    g_workRan = false;
    std::thread poster([] {
        // WM_USER carries a function in wParam and its argument in lParam; the window procedure
        // calls the one with the other.
        PostMessage(SysSettings.mainWindow, WM_USER, reinterpret_cast<WPARAM>(&postedWork), 77);
    });
    // Joining first means the message is already queued when pumping starts, and the posting
    // thread is gone, so the work can run only on a thread that pumps.
    poster.join();
    double start = now();
    while (!g_workRan && now() - start < 10.0) {
        sys_PumpMessages();
        Sleep(1);
    }
    ASSERT_TRUE(g_workRan);
    EXPECT_EQ(g_workThread, std::this_thread::get_id());
    EXPECT_EQ(g_workArg, 77);
}

int g_postedHookCalls;
// Receives the result preset to lParam and may change it. The return value says whether the
// message was handled; here 5 is the one argument that is turned down.
int postedHook(WPARAM zero, LPARAM lParam, LRESULT* result) {
    g_postedHookCalls++;
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(*result, lParam);
    *result = lParam + 1;
    return lParam != 5;
}

TEST_F(SysFrame, UserMessageWithoutFunctionGoesToThePostedMessageHook) {
    HWND wnd = SysSettings.mainWindow;
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 41), 0);
    g_postedHookCalls = 0;
    // The setter returns the hook that was in place before, null here. The last line of the test
    // uses the same call to take the hook out again.
    EXPECT_EQ(sys_SetPostedMessageHook(postedHook), nullptr);
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 41), 42);
    // The hook wrote 6 into the result but returned 0, so its value is thrown away and the message
    // answers 0, as it does without a hook.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 5), 0);  // not handled
    EXPECT_EQ(g_postedHookCalls, 2);
    EXPECT_EQ(sys_SetPostedMessageHook(nullptr), &postedHook);
}

std::vector<UINT> g_hooked;
// A result other than 0 ends the handling and becomes the answer to the message. 0 passes it on to
// the window procedure, after the message has been logged.
LRESULT messageHook(HWND, UINT msg, WPARAM, LPARAM) {
    g_hooked.push_back(msg);
    return msg == WM_USER + 9 ? 99 : 0;
}

TEST_F(SysFrame, MessageHookSeesEveryMessageFirst) {
    HWND wnd = SysSettings.mainWindow;
    g_hooked.clear();
    EXPECT_EQ(sys_SetMessageHook(messageHook), nullptr);
    EXPECT_EQ(SendMessage(wnd, WM_USER + 9, 0, 0), 99);
    // The hook returned 0 for this one, so the 1 comes from the window procedure itself.
    EXPECT_EQ(SendMessage(wnd, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(sys_SetMessageHook(nullptr), &messageHook);
    const std::vector<UINT> want = {WM_USER + 9, WM_ERASEBKGND};
    EXPECT_EQ(g_hooked, want);
}

int g_destroyHookCalls;
void destroyHook() {
    g_destroyHookCalls++;
    // The hook runs while the window is not yet marked destroyed; the flag is 1 only once closing
    // is done.
    EXPECT_EQ(SysSettings.windowDestroyed, 0u);
}

TEST_F(SysFrame, ClosingRunsCloseDestroyTheHookAndEndsTheLoop) {
    sys_StartTimer(SysSettings.mainWindow);
    g_destroyHookCalls = 0;
    sys_SetDestroyHook(destroyHook);
    HWND wnd = SysSettings.mainWindow;
    pushWindowEvent(PL_WINDOW_CLOSE);
    int loops = 0;
    while (!sys_PumpMessages() && loops++ < 1000) Sleep(1);
    // If the pump never reports the end, loops finishes at 1001. A smaller value means it returned
    // non-zero in time.
    EXPECT_LT(loops, 1000);
    EXPECT_EQ(sys_WindowOpen, 0u);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(g_destroyHookCalls, 1);
    EXPECT_EQ(SysSettings.windowDestroyed, 1u);
    EXPECT_EQ(SysSettings.mainWindow, nullptr);
    // The test does not stop the timer itself, so this shows that closing the window does.
    EXPECT_EQ(TimerBlock.running, 0u);
}

TEST_F(SysFrame, PumpStopsAtQuitAndLeavesTheRest) {
    // The quit is queued ahead of WM_USER + 3. Finding that message still waiting afterwards
    // proves that the pump returned at the quit and did not drain the queue.
    PostQuitMessage(0);
    PostMessage(SysSettings.mainWindow, WM_USER + 3, 0, 0);
    EXPECT_NE(sys_PumpMessages(), 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    // The quit was used up by the first call, so pumping works normally again.
    EXPECT_EQ(sys_PumpMessages(), 0);
}

TEST_F(SysFrame, SystemCommandFilter) {
    struct Case {
        WPARAM cmd;
        u32 SysSettingsRecord::*flag;  // the flag that swallows it, or null
        int always;
    };
    // Windows uses the low four bits of a system command for itself, which is why SC_KEYMENU
    // appears a second time with 5 added: the filter has to mask them off before comparing.
    const Case cases[] = {
        {SC_KEYMENU, nullptr, 1},
        {SC_KEYMENU | 0x5, nullptr, 1},
        {SC_MINIMIZE, &SysSettingsRecord::swallowMinimize, 0},
        {SC_NEXTWINDOW, &SysSettingsRecord::swallowTaskSwitching, 0},
        {SC_PREVWINDOW, &SysSettingsRecord::swallowTaskSwitching, 0},
        {SC_TASKLIST, &SysSettingsRecord::swallowTaskSwitching, 0},
        {SC_SCREENSAVE, &SysSettingsRecord::swallowScreenSave, 0},
        {SC_CLOSE, nullptr, 0},
        {SC_RESTORE, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        // Cases before this one may have set a flag, so the three are cleared to make the first
        // check see the filter's default answer.
        SysSettings.swallowMinimize = SysSettings.swallowTaskSwitching = SysSettings.swallowScreenSave = 0;
        EXPECT_EQ(sys_FilterSysCommand(c.cmd), c.always);
        if (c.flag) {
            SysSettings.*c.flag = 1;
            EXPECT_EQ(sys_FilterSysCommand(c.cmd), 1);
        }
    }
}

TEST_F(SysFrame, AltAloneDoesNothingAndAltF4Closes) {
    HWND wnd = SysSettings.mainWindow;
    // In lParam, bit 29 says Alt is down, 0x38 is the scan code of Alt and the low word is the
    // repeat count. The key-up adds bits 30 and 31. F4 below has scan code 0x3E.
    SendMessage(wnd, WM_SYSKEYDOWN, VK_MENU, 0x20380001);
    SendMessage(wnd, WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xE0380001u));
    EXPECT_TRUE(IsWindow(wnd));
    SendMessage(wnd, WM_SYSKEYDOWN, VK_MENU, 0x20380001);
    SendMessage(wnd, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(sys_WindowOpen, 0u);
}

int g_focusHookCalls;
void focusHook() { g_focusHookCalls++; }

TEST_F(SysFrame, FocusLossClearsHeldKeysAndFocusGainRecapturesTheMouse) {
    HWND wnd = SysSettings.mainWindow;
    g_focusHookCalls = 0;
    sys_SetKillFocusHook(focusHook);
    sys_SetSetFocusHook(focusHook);
    sys_CaptureMouse();
    EXPECT_EQ(GetCapture(), wnd);
    // The key code of 'Q' is 0x51, the index used in KeyDownTable. No key-up follows, as when the
    // focus goes away while a key is held.
    SendMessage(wnd, WM_KEYDOWN, 'Q', 0x100001);
    EXPECT_EQ(KeyDownTable[0x51], 1);
    pushWindowEvent(PL_WINDOW_FOCUS_LOST);
    sys_PumpMessages();
    EXPECT_EQ(KeyDownTable[0x51], 0);
    EXPECT_EQ(SysSettings.captured, 0u);
    // captured tells whether the mouse is held now, captureWanted whether it should be. The wish
    // survives the loss of focus, and that is how the gain below knows to capture again.
    EXPECT_EQ(SysSettings.captureWanted, 1u);
    EXPECT_EQ(GetCapture(), nullptr);
    pushWindowEvent(PL_WINDOW_FOCUS_GAINED);
    sys_PumpMessages();
    EXPECT_EQ(SysSettings.captured, 1u);
    EXPECT_EQ(GetCapture(), wnd);
    // One call for the loss and one for the gain, since the same function is set for both.
    EXPECT_EQ(g_focusHookCalls, 2);
    sys_ReleaseMouse();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SysSettings.captureWanted, 0u);
    EXPECT_EQ(SysSettings.captured, 0u);
}

std::vector<WPARAM> g_sysCommands;
// Logs system commands and returns 0 for every message, so the window procedure still carries the
// commands out.
LRESULT sysCommandHook(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_SYSCOMMAND) g_sysCommands.push_back(wParam);
    return 0;
}

TEST_F(SysFrame, FullScreenMinimisesOnDeactivationAndRestoresOnActivation) {
    HWND wnd = SysSettings.mainWindow;
    sys_SetMessageHook(sysCommandHook);
    struct Case {
        u32 windowed;
        u32 windowOpen;
        WPARAM active;
        std::vector<WPARAM> commands;
    };
    // In windowed mode activation sends no command. In full-screen mode a deactivated window is
    // minimised only while sys_WindowOpen is set, but activation restores it either way.
    const Case cases[] = {
        {0, 1, FALSE, {SC_MINIMIZE}}, {0, 1, TRUE, {SC_RESTORE}}, {0, 0, FALSE, {}},
        {0, 0, TRUE, {SC_RESTORE}},   {1, 1, FALSE, {}},          {1, 1, TRUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowed << c.windowOpen << c.active);
        SysSettings.windowed = c.windowed;
        sys_WindowOpen = c.windowOpen;
        g_sysCommands.clear();
        SendMessage(wnd, WM_ACTIVATEAPP, c.active, 0);
        EXPECT_EQ(g_sysCommands, c.commands);
        EXPECT_EQ(sys_AppActive, c.active ? 1u : 0u);
    }
    sys_SetMessageHook(nullptr);
}

int g_exceptionHookCalls;
void exceptionHook() { g_exceptionHookCalls++; }

TEST_F(SysFrame, ExceptionFilterActsOnTheFirstExceptionOnly) {
    sys_StartTimer(SysSettings.mainWindow);
    g_exceptionHookCalls = 0;
    sys_SetExceptionHook(exceptionHook);
    EXPECT_EQ(sys_ExceptionFilter(nullptr), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(g_exceptionHookCalls, 1);
    EXPECT_EQ(TimerBlock.running, 0u);
    // Started again so that the second call has something it could stop. The timer still running
    // and the hook count still at 1 show that the filter did nothing but pass the exception on.
    sys_StartTimer(SysSettings.mainWindow);
    EXPECT_EQ(sys_ExceptionFilter(nullptr), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(g_exceptionHookCalls, 1);
    EXPECT_EQ(TimerBlock.running, 1u);
}

TEST_F(SysFrame, FatalErrorShowsSoftwareErrorAndEndsWithMinusOne) {
    // The "threadsafe" style starts the test program afresh for the child instead of relying on a
    // bare fork, which copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process ends with -1, but the system reports only the low eight bits of an exit code,
    // which makes it 255.
    EXPECT_EXIT(sys_FatalError("Out of cheese"), ::testing::ExitedWithCode(255), "Software Error: Out of cheese");
}

// The built game, run headless in a folder with the demo content, ends with 0 on
// SIGTERM and SIGINT.
TEST(GunshipBinary, EndsCleanlyOnTerminationSignals) {
    TempDir dir;
    ASSERT_EQ(test_RunDataTool(std::string("build \"") + GUNSHIP_SOURCE_DIR + "/content\" \"" + dir.path +
                               "\" --update-server \"" + dir.path + "/.update-server\""),
              0);
    std::string supp = dir.file("lsan.supp");
    ASSERT_TRUE(test_WriteFile(supp, __lsan_default_suppressions()));
    // The two sanitizer variables are taken out before new ones are added, so inherited settings
    // cannot stand beside them in the child's environment.
    std::vector<std::string> env = test_EnvironmentWithout({"LSAN_OPTIONS=", "ASAN_OPTIONS="});
    env.push_back("LSAN_OPTIONS=suppressions=" + supp);
    env.push_back("ASAN_OPTIONS=fast_unwind_on_malloc=1");
    // Lets SDL open the game's window without a display.
    env.push_back("SDL_VIDEODRIVER=offscreen");

    // A signal ends the game, so the second one needs a process of its own.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        pid_t pid;
        ASSERT_EQ(test_Spawn(&pid, GUNSHIP_GAME, {}, env, dir.path), 0);

        // Wait until the game has its window and handles the signal itself.
        std::string status = "/proc/" + std::to_string(pid) + "/status";
        bool ready = false;
        int wstatus = 0;
        for (double start = now(); now() - start < 120.0 && !ready;) {
            // With WNOHANG, 0 means the child is still running. This stops the wait at once if the
            // game dies during start-up.
            ASSERT_EQ(waitpid(pid, &wstatus, WNOHANG), 0) << "the game ended before the signal";
            std::ifstream f(status);
            std::string line;
            // SigCgt is a hexadecimal mask of the signals the process handles, with signal n at
            // bit n - 1: SIGTERM (15) is 0x4000 and SIGINT (2) is 0x2. A signal sent before its
            // bit is set would kill the game by default action, and the test would fail for the
            // wrong reason.
            while (std::getline(f, line))
                if (line.rfind("SigCgt:", 0) == 0) ready = (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
            if (!ready) Sleep(10);
        }
        ASSERT_TRUE(ready);
        ASSERT_EQ(kill(pid, sig), 0);
        pid_t done = 0;
        for (double start = now(); now() - start < 120.0 && done == 0;) {
            done = waitpid(pid, &wstatus, WNOHANG);
            if (done == 0) Sleep(10);
        }
        // The child is killed and then waited for, so a hanging game leaves neither a running
        // process nor a zombie behind.
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            FAIL() << "the game did not end";
        }
        // Separates a normal exit from death by the signal itself; the exit code has a meaning
        // only in the first case.
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    }
}

}  // namespace
