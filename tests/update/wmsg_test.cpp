// The message layer on GLib: the queue's order and filters, posts from other threads,
// window ends, and windows of other processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/wmsg/wmsg.h"
#include "tests/support/testutil.h"

namespace {

// Filled by recordProc and shared by all tests in the process, so a test that reads it has to
// clear it first.
std::vector<std::string> g_seen;

// Notes a user message as its offset from WM_USER and its wParam, so WM_USER + 1 with 3 becomes
// "1:3". DestroyWindow calls this procedure directly, so window ends are recorded without a
// message loop.
LRESULT recordProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER || msg == WM_USER + 1) g_seen.push_back(std::to_string(msg - WM_USER) + ":" + std::to_string(wp));
    // Only the handle's low 16 bits are noted; a test must apply the same mask to compare.
    if (msg == WM_DESTROY) g_seen.push_back("destroy " + std::to_string(reinterpret_cast<uintptr_t>(w) & 0xFFFF));
    return DefWindowProc(w, msg, wp, lp);
}

HWND makeWindow(HWND parent = nullptr) {
    // A class name can be registered only once in a process, while the tests call this many times.
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = recordProc;
        wc.lpszClassName = "WmsgTest";
        // ASSERT_NE would not compile here, as it returns without a value and this function
        // returns a handle.
        EXPECT_NE(RegisterClass(&wc), 0);
        registered = true;
    }
    return CreateWindowEx(0, "WmsgTest", "t", parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 10, 10, parent, nullptr, nullptr,
                          nullptr);
}

// The queue outlives a test, so each test that counts or orders messages empties it first.
void drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

TEST(Wmsg, PostedMessagesKeepTheirOrderAndFilters) {
    drain();
    HWND a = makeWindow(), b = makeWindow();
    PostMessage(a, WM_USER, 1, 0);
    PostMessage(b, WM_USER, 2, 0);
    PostMessage(a, WM_USER + 1, 3, 0);
    // Posted in the middle on purpose. Win32 holds WM_QUIT back until no posted message is left,
    // whereas this layer delivers it in its place in the queue.
    PostQuitMessage(7);
    PostMessage(a, WM_USER, 4, 0);
    MSG m;
    // Left in the queue, so message 2 has to turn up again in the loop below.
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    // The window and range filter reaches past message 1, which is older, and takes out message 3
    // alone.
    ASSERT_TRUE(PeekMessage(&m, a, WM_USER + 1, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    std::vector<WPARAM> order;
    // GetMessage returns 0 for WM_QUIT and -1 for an error, hence the comparison with 0. The queue
    // now holds 1, 2, the quit and 4, so the loop collects 1 and 2.
    BOOL r;
    while ((r = GetMessage(&m, nullptr, 0, 0)) > 0) order.push_back(m.wParam);
    EXPECT_EQ(r, 0) << "WM_QUIT comes in its turn";
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));
    // The quit is used up once it is read, and the queue goes on working: message 4, posted after
    // it, still arrives.
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 4u);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(Wmsg, APostFromAnotherThreadWakesTheLoop) {
    drain();
    HWND a = makeWindow();
    std::thread t([a] {
        // The pause gives the main thread time to block in GetMessage, so the post has to wake it
        // rather than be found waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessage(a, WM_USER, 9, 0);
    });
    MSG m;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    t.join();
    EXPECT_EQ(m.wParam, 9u);
    // The limit is generous so that a slow machine passes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The queue is empty again, so the wait must run its 30 milliseconds out.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessage(a, WM_USER, 1, 0);
    // The high word tells which kinds of message are in the queue now; the low word would tell
    // what is new since the last call.
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT) >> 16, QS_POSTMESSAGE);
    // The message is still unread, and having been reported by GetQueueStatus does not stop it
    // from ending the wait. With no handles given, WAIT_OBJECT_0 means that a message is there.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    DestroyWindow(a);
}

TEST(Wmsg, AWindowsEndDropsItsMessagesAndEndsItsChildrenAfterIt) {
    drain();
    HWND parent = makeWindow();
    HWND child = makeWindow(parent);
    PostMessage(parent, WM_USER, 1, 0);
    g_seen.clear();
    DestroyWindow(parent);
    // Exactly two entries, the parent's end and then the child's. The message posted to the parent
    // never reached the procedure.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "destroy " + std::to_string(reinterpret_cast<uintptr_t>(parent) & 0xFFFF));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessage(parent, WM_USER, 2, 0));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "the message for the dead window is gone";
    char title[16];
    HWND w = makeWindow();
    SetWindowText(w, "hello");
    // The length returned leaves out the closing zero: 5 for "hello".
    EXPECT_EQ(GetWindowText(w, title, sizeof title), 5);
    EXPECT_STREQ(title, "hello");
    DestroyWindow(w);
}

TEST(Wmsg, AnotherProcessIsClosedOnlyWhenItRunsTheProgramNamed) {
    TempDir dir;
    // One program under two names, so the name is the only thing that can make the layer treat the
    // two processes differently.
    const std::string dummy = test_ReadFile(GUNSHIP_DUMMY_GAME);
    for (const char* name : {"gunship", "other"}) {
        test_WriteFile(dir.file(name), dummy);
        chmod(dir.file(name).c_str(), 0755);
    }
    pid_t game = 0, other = 0;
    ASSERT_EQ(test_Spawn(&game, dir.file("gunship"), {}, test_EnvironmentWithout({}), dir.path), 0);
    // Both run in the same folder and so write to the same game.log, which is why each line
    // carries a process id.
    ASSERT_EQ(test_Spawn(&other, dir.file("other"), {}, test_EnvironmentWithout({}), dir.path), 0);
    // Each has its signal handler once it has noted its start.
    ASSERT_TRUE(test_WaitFor([&] {
        const std::string log = test_ReadFile(dir.file("game.log"));
        return log.find("start " + std::to_string(game) + "\n") != std::string::npos &&
               log.find("start " + std::to_string(other) + "\n") != std::string::npos;
    })) << test_ReadFile(dir.file("game.log"));
    HWND g = pl_ForeignWindow(static_cast<DWORD>(game), "gunship");
    // A handle is given even though this process does not run "gunship"; the mismatch shows only
    // when WM_CLOSE is posted.
    HWND o = pl_ForeignWindow(static_cast<DWORD>(other), "gunship");
    EXPECT_EQ(pl_ForeignWindow(static_cast<DWORD>(game), "gunship"), g);
    EXPECT_TRUE(IsWindow(g));
    // IsWindow tells whether the process is alive, not whether it is the program named.
    EXPECT_TRUE(IsWindow(o));
    EXPECT_TRUE(PostMessage(g, WM_SIZE, SIZE_MINIMIZED, 0)) << "dropped, as the game heeds WM_CLOSE alone";
    EXPECT_TRUE(PostMessage(g, WM_CLOSE, 0, 0));
    EXPECT_FALSE(PostMessage(o, WM_CLOSE, 0, 0)) << "not the game: never signalled";
    // The game ends on SIGTERM; ended but not yet collected, it is gone all the same.
    test_WaitFor([&] { return !IsWindow(g); });
    EXPECT_FALSE(IsWindow(g));
    EXPECT_TRUE(IsWindow(o));
    int status = 0;
    waitpid(game, &status, 0);
    // The game caught SIGTERM and exited by itself; a process killed by the signal would not count
    // as exited.
    EXPECT_TRUE(WIFEXITED(status));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // Unlike the game above, this process has been collected, so its id no longer exists at all.
    EXPECT_FALSE(IsWindow(o));
    EXPECT_EQ(test_ReadFile(dir.file("game.log")).find("SIGTERM " + std::to_string(other)), std::string::npos);
}
