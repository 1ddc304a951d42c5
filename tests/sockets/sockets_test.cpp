// The Winsock-shaped sockets layer: start and stop, errors in Winsock's numbers, stream and
// datagram traffic, options, addresses, the host database, and the notifications posted
// through the GLib message layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets/watch.h"
#include "platform/sockets/winsock.h"
#include "platform/testing/sockets.h"
#include "platform/wmsg/wmsg.h"

namespace {

// The two numbers must differ, since proc tells a socket notification from a lookup's answer by
// the message alone.
constexpr UINT kSocketMsg = WM_USER + 25;
constexpr UINT kLookupMsg = WM_USER + 27;

// One socket notification taken apart: the socket comes from wParam, the event from the low word
// of lParam and the error from its high word, 0 meaning success.
struct Note {
    SOCKET s;
    int event;
    int error;
};
// Both lists grow only while messages are dispatched, so a test sees nothing new here until it
// pumps.
std::vector<Note> g_notes;
std::vector<MSG> g_lookups;

LRESULT proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kSocketMsg) g_notes.push_back(Note{static_cast<SOCKET>(wp), WSAGETSELECTEVENT(lp), WSAGETSELECTERROR(lp)});
    if (msg == kLookupMsg) g_lookups.push_back(MSG{w, msg, wp, lp, 0, {0, 0}, 0});
    return DefWindowProc(w, msg, wp, lp);
}

// The static is initialised on the first call only, so the class is registered once and all the
// tests share one window.
HWND window() {
    static HWND w = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "SocketsTest";
        RegisterClass(&wc);
        return CreateWindowEx(0, "SocketsTest", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }();
    return w;
}

// Pumps messages until `done` holds or `ms` have gone by (ample: a busy machine runs the
// lookup threads and the loop late).
bool pumpUntil(const std::function<bool()>& done, int ms = 30000) {
    // The steady clock keeps a change of the system time from moving the deadline.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG m;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // One message per turn, so that `done` is asked again after each. With an empty queue the
        // wait ends after 10 ms at the latest, because some conditions, such as the count of
        // resolver calls, change without any message.
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        else MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Pumps for a while, for notifications that must not come.
void pumpFor(int ms) { pumpUntil([] { return false; }, ms); }

// Goes by socket as well as event, because a listener and the sockets accepted from it notify the
// same window.
int count(SOCKET s, int event) {
    int n = 0;
    for (const Note& x : g_notes) n += x.s == s && x.event == event;
    return n;
}

// Gives the first match or null. The pointer leads into g_notes, so it must not be kept across
// pumping, which can make the vector grow and move.
const Note* find(SOCKET s, int event) {
    for (const Note& x : g_notes)
        if (x.s == s && x.event == event) return &x;
    return nullptr;
}

// Takes the port in host order. inet_addr already answers in network order, so only the port is
// swapped.
sockaddr_in addr(const char* text, u16 port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(text);
    a.sin_port = htons(port);
    return a;
}

const sockaddr* sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// Each test runs between one WSAStartup and one WSACleanup. Sockets in open_ are closed at the
// end; a test that closes one itself must also call forget, or the teardown closes that handle a
// second time. A socket that comes from accept has to be added by hand.
class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA wd;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wd), 0);
        pl_WatchSocketsOnGLib();
        window();
        g_notes.clear();
        g_lookups.clear();
    }
    void TearDown() override {
        // The sockets go first, while the layer is still started. The test resolver is removed
        // after every test, whether or not it was installed.
        for (SOCKET s : open_) closesocket(s);
        pl_TestResolverRemove();
        WSACleanup();
    }
    SOCKET make(int type = SOCK_STREAM) {
        SOCKET s = socket(AF_INET, type, 0);
        // EXPECT, because gtest's fatal assertions need a function returning void. A failed socket
        // is therefore still stored and returned, and the test goes on.
        EXPECT_NE(s, INVALID_SOCKET);
        open_.push_back(s);
        return s;
    }
    // A listening socket on 127.0.0.1 at a free port.
    SOCKET listener(u16* port) {
        SOCKET s = make();
        // Port 0 lets bind choose a free port; getsockname below then reads back which one it was.
        sockaddr_in a = addr("127.0.0.1", 0);
        EXPECT_EQ(bind(s, sa(a), sizeof a), 0);
        EXPECT_EQ(listen(s, 5), 0);
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        *port = ntohs(a.sin_port);
        return s;
    }
    // A connected pair on loopback (blocking).
    void pair(SOCKET* client, SOCKET* server) {
        u16 port;
        SOCKET l = listener(&port);
        *client = make();
        sockaddr_in a = addr("127.0.0.1", port);
        // One thread is enough: the connection completes in the listener's queue, so a blocking
        // connect returns before accept is called. A fatal failure here leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(connect(*client, sa(a), sizeof a), 0);
        *server = accept(l, nullptr, nullptr);
        ASSERT_NE(*server, INVALID_SOCKET);
        open_.push_back(*server);
    }
    void forget(SOCKET s) { std::erase(open_, s); }
    std::vector<SOCKET> open_;
};

}  // namespace

// Stands outside the fixture because its first calls need a layer that is not started. It must
// leave starts and cleanups balanced for the tests that follow.
TEST(SocketsStart, VersionsCountsAndCallsBeforeTheStart) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA wd;
    // A refused version does not count as a start: after the two good starts below, the third
    // cleanup already fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &wd), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wd), 0);
    EXPECT_EQ(wd.wVersion, MAKEWORD(1, 1));
    // A version above the highest supported is not refused but answered with 2.2, and it counts as
    // the second start.
    ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &wd), 0);
    EXPECT_EQ(wd.wVersion, MAKEWORD(2, 2));
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // The first cleanup leaves the sockets of the second start alone; the last closes them.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(closesocket(s), 0);
    // Left open on purpose, so that the last cleanup has a socket to close.
    s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    // Started again so that the stale handle is judged as a handle; without a start the error
    // would be WSANOTINITIALISED.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wd), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSACleanup();
}

TEST_F(Sockets, ErrorsComeInWinsockNumbers) {
    u16 used;
    SOCKET l = listener(&used);
    // A port nobody listens on: the listener's, once it is closed.
    u16 closedPort;
    {
        SOCKET t = listener(&closedPort);
        closesocket(t);
        forget(t);
    }
    // Each call sets up its own sockets and makes the failing call last, so that the error number
    // read afterwards belongs to it. Calls that return a SOCKET have INVALID_SOCKET turned into
    // SOCKET_ERROR, which lets one loop check them all.
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    } cases[] = {
        {"connect to a port without listener",
         [&] {
             SOCKET s = make();
             sockaddr_in a = addr("127.0.0.1", closedPort);
             return connect(s, sa(a), sizeof a);
         },
         WSAECONNREFUSED},
        {"bind to a port in use",
         [&] {
             SOCKET s = make();
             sockaddr_in a = addr("127.0.0.1", used);
             return bind(s, sa(a), sizeof a);
         },
         WSAEADDRINUSE},
        {"bind to an address of another machine",
         [&] {
             SOCKET s = make();
             // This address is from a range reserved for documentation, so no interface of the
             // machine should carry it.
             sockaddr_in a = addr("192.0.2.1", 0);
             return bind(s, sa(a), sizeof a);
         },
         WSAEADDRNOTAVAIL},
        {"recv on a socket that is not connected",
         [&] {
             char c;
             return recv(make(), &c, 1, 0);
         },
         WSAENOTCONN},
        {"a handle that is no socket",
         [&] {
             char c;
             return recv(static_cast<SOCKET>(12345678), &c, 1, 0);
         },
         WSAENOTSOCK},
        {"a non-blocking recv with nothing waiting",
         [&] {
             SOCKET c, s;
             pair(&c, &s);
             // Without this the recv would wait for ever, as the client sends nothing.
             unsigned long on = 1;
             ioctlsocket(s, FIONBIO, &on);
             char b;
             return recv(s, &b, 1, 0);
         },
         WSAEWOULDBLOCK},
        {"send after shutting down sending",
         [&] {
             SOCKET c, s;
             pair(&c, &s);
             shutdown(c, SD_SEND);
             return send(c, "x", 1, 0);
         },
         WSAESHUTDOWN},
        {"send to a peer that reset the connection",
         [&] {
             SOCKET c, s;
             pair(&c, &s);
             // Lingering switched on with a time of 0 makes closesocket reset the connection
             // instead of ending it in order.
             linger lg{1, 0};
             setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
             closesocket(s);
             forget(s);
             // Gives the reset time to reach the client; a send made before that could still
             // succeed.
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             return send(c, "x", 1, 0);
         },
         WSAECONNRESET},
        {"accept on a socket that does not listen",
         [&] { return accept(make(), nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
         WSAEINVAL},
        {"listen on a datagram socket", [&] { return listen(make(SOCK_DGRAM), 1); }, WSAEOPNOTSUPP},
        {"an address family other than IPv4",
         [&] { return socket(23, SOCK_STREAM, 0) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
         WSAEAFNOSUPPORT},
    };
    for (const Case& c : cases) {
        // Cleared so that a number left by the case before cannot pass for this one's.
        WSASetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    closesocket(l);
    forget(l);
}

TEST_F(Sockets, StreamTrafficNamesAndFreshHandles) {
    SOCKET c, s;
    pair(&c, &s);
    const char text[] = "hello, server";
    // The size counts the closing zero, 14 bytes in all, so the received bytes form a complete
    // string.
    ASSERT_EQ(send(c, text, sizeof text, 0), static_cast<int>(sizeof text));
    char buf[64] = {};
    int got = 0;
    // A stream keeps no message borders: the 14 bytes may come in several pieces, and each recv
    // appends after those already there.
    while (got < static_cast<int>(sizeof text)) {
        int n = recv(s, buf + got, sizeof buf - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ(buf, text);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    unsigned long waiting = 99;
    ASSERT_EQ(ioctlsocket(s, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0u);
    sockaddr_in mine, theirs;
    int a = sizeof mine, b = sizeof theirs;
    ASSERT_EQ(getsockname(c, reinterpret_cast<sockaddr*>(&mine), &a), 0);
    ASSERT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&theirs), &b), 0);
    // Both name the client's end, once seen from itself and once from the server. They are
    // compared in network order, which equality does not mind.
    EXPECT_EQ(mine.sin_port, theirs.sin_port);
    EXPECT_STREQ(inet_ntoa(theirs.sin_addr), "127.0.0.1");
    // A peer's orderly close reads as 0 bytes.
    closesocket(c);
    forget(c);
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);
    // Handles are not taken again within a run.
    SOCKET next = make();
    EXPECT_NE(next, c);
}

TEST_F(Sockets, DatagramsTooLargeForTheBufferAreCut) {
    SOCKET r = make(SOCK_DGRAM), w = make(SOCK_DGRAM);
    sockaddr_in a = addr("127.0.0.1", 0);
    ASSERT_EQ(bind(r, sa(a), sizeof a), 0);
    int len = sizeof a;
    ASSERT_EQ(getsockname(r, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ASSERT_EQ(sendto(w, "0123456789", 10, 0, sa(a), sizeof a), 10);
    ASSERT_EQ(sendto(w, "ab", 2, 0, sa(a), sizeof a), 2);
    unsigned long waiting = 0;
    // FIONREAD does not block, so the deadline of pumpUntil applies should no datagram arrive.
    ASSERT_TRUE(pumpUntil([&] { return ioctlsocket(r, FIONREAD, &waiting) == 0 && waiting > 0; }));
    // Four bytes against a datagram of ten: "0123" is stored although the call fails, and "456789"
    // is dropped.
    char buf[4] = {};
    sockaddr_in from;
    int fromLen = sizeof from;
    EXPECT_EQ(recvfrom(r, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    // The length is given because the full buffer has no closing zero.
    EXPECT_EQ(std::string(buf, 4), "0123");
    // The rest of the cut datagram is gone; the next one is whole.
    EXPECT_EQ(recvfrom(r, buf, sizeof buf, 0, nullptr, nullptr), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // The socket was never connected, so without an address there is nowhere to send.
    EXPECT_EQ(sendto(w, "x", 1, 0, nullptr, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEDESTADDRREQ);
}

TEST_F(Sockets, OptionsReadBackAsSet) {
    SOCKET s = make();
    // getsockopt reads len as the room available and writes back the size used, so it is set anew
    // whenever the next value has another type.
    int size = 65536, got = 0, len = sizeof got;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size), 0);
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&got), &len), 0);
    // The Linux kernel doubles this size for its own bookkeeping and would report 131072, yet the
    // caller must get back the 65536 it set.
    EXPECT_EQ(got, size);
    linger l{1, 7}, back{};
    len = sizeof back;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l), 0);
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
    EXPECT_EQ(back.l_onoff, 1);
    EXPECT_EQ(back.l_linger, 7);
    BOOL on = TRUE;
    int flag = 0;
    len = sizeof flag;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on), 0);
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&flag), &len), 0);
    EXPECT_EQ(flag, 1);
    len = sizeof flag;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&flag), &len), 0);
    EXPECT_EQ(flag, SOCK_STREAM);
    // One byte is less than the BOOL this option takes, which counts as a bad argument rather than
    // as a short form of it.
    char small = 0;
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &small, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // A socket under notifications may not go back to blocking.
    ASSERT_EQ(WSAAsyncSelect(s, window(), kSocketMsg, FD_READ), 0);
    unsigned long blocking = 0;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &blocking), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // Asking for no events ends the notifications, and with them the ban: the same ioctlsocket
    // call now succeeds.
    ASSERT_EQ(WSAAsyncSelect(s, window(), 0, 0), 0);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &blocking), 0);
}

// Runs without WSAStartup, as converting addresses and byte orders needs no started layer.
TEST(SocketsAddress, DottedTextBothWays) {
    struct Case {
        const char* text;
        const char* back;  // null: INADDR_NONE
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"10.1", "10.0.0.1"},      {"0x7f.1", "127.0.0.1"},
        {"192.168.1.255", "192.168.1.255"}, {"256.1.1.1", nullptr}, {"1.2.3.4.5", nullptr},
        {"update.example", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        u32 a = inet_addr(c.text);
        if (!c.back) {
            EXPECT_EQ(a, INADDR_NONE) << c.text;
            continue;
        }
        EXPECT_STREQ(inet_ntoa(in_addr{a}), c.back) << c.text;
    }
    // Holds on a little-endian machine, where the two bytes change places.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
}

TEST_F(Sockets, HostNamesThroughTheResolver) {
    // Dotted text is answered without the test resolver, which is installed only further down.
    hostent* h = gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr)), "127.0.0.1");
    pl_TestResolverInstall();
    pl_TestResolverAdd("updates.example", inet_addr("127.0.0.9"));
    // The hostent belongs to the layer and a later call may overwrite it, so everything is checked
    // before the next lookup.
    h = gethostbyname("updates.example");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "updates.example");
    EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr_list[0])), "127.0.0.9");
    // The address list ends with a null pointer, here after its single entry.
    EXPECT_EQ(h->h_addr_list[1], nullptr);
    EXPECT_EQ(gethostbyname("nowhere.example"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    char name[256];
    EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
    EXPECT_GT(strlen(name), 0u);
}

TEST_F(Sockets, LookupOnItsOwnThreadPostsTheAnswer) {
    pl_TestResolverInstall();
    pl_TestResolverAdd("updates.example", inet_addr("127.0.0.9"));
    // The answer is a hostent built at the start of this buffer and read in place, so the bytes
    // need that type's alignment.
    alignas(hostent) char buf[MAXGETHOSTSTRUCT];
    HANDLE_ASYNC task = WSAAsyncGetHostByName(window(), kLookupMsg, "updates.example", buf, sizeof buf);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(pumpUntil([] { return !g_lookups.empty(); }));
    // The message carries the task handle, by which a caller with several lookups running can tell
    // the answers apart.
    EXPECT_EQ(g_lookups[0].wParam, reinterpret_cast<WPARAM>(task));
    EXPECT_EQ(WSAGETASYNCERROR(g_lookups[0].lParam), 0);
    const hostent* h = reinterpret_cast<const hostent*>(buf);
    EXPECT_STREQ(inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr)), "127.0.0.9");
    // Finished: it cannot be cancelled any more.
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);

    // Emptied before each new lookup, since both the wait and the checks look at the first entry.
    g_lookups.clear();
    task = WSAAsyncGetHostByName(window(), kLookupMsg, "nowhere.example", buf, sizeof buf);
    ASSERT_TRUE(pumpUntil([] { return !g_lookups.empty(); }));
    EXPECT_EQ(WSAGETASYNCERROR(g_lookups[0].lParam), WSAHOST_NOT_FOUND);

    // Too small a buffer: the error, and the size it needs.
    g_lookups.clear();
    // Sixteen bytes cannot hold the hostent with its name and address. The message then has the
    // error in the high word of lParam and the needed size in the low word.
    char tiny[16];
    task = WSAAsyncGetHostByName(window(), kLookupMsg, "updates.example", tiny, sizeof tiny);
    ASSERT_TRUE(pumpUntil([] { return !g_lookups.empty(); }));
    EXPECT_EQ(WSAGETASYNCERROR(g_lookups[0].lParam), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(g_lookups[0].lParam), sizeof tiny);
}

TEST_F(Sockets, ACancelledLookupNeverWritesTheBufferNorPosts) {
    pl_TestResolverInstall();
    pl_TestResolverAdd("updates.example", inet_addr("127.0.0.9"));
    // Holds the lookup inside the resolver, so that the cancel surely comes before the answer.
    pl_TestResolverHold(true);
    // The buffer goes before the lookup ends: the thread must keep to its own copy.
    auto* buf = new char[MAXGETHOSTSTRUCT];
    // A known pattern makes a write to the buffer visible in the check after the cancel.
    memset(buf, 0x5A, MAXGETHOSTSTRUCT);
    std::string name = "updates.example";
    HANDLE_ASYNC task = WSAAsyncGetHostByName(window(), kLookupMsg, name.c_str(), buf, MAXGETHOSTSTRUCT);
    ASSERT_NE(task, nullptr);
    // Overwrites the caller's name while the lookup is pending, which is allowed only because the
    // layer took its own copy.
    name.assign(name.size(), 'x');
    // Waits until the thread has entered the resolver, so that a running lookup is cancelled and
    // not one still to begin.
    ASSERT_TRUE(pumpUntil([] { return pl_TestResolverCalls() == 1; }));
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    for (int i = 0; i < MAXGETHOSTSTRUCT; ++i) ASSERT_EQ(buf[i], 0x5A);
    delete[] buf;
    pl_TestResolverHold(false);
    // Once no lookup thread is left, nothing more can be posted; the pumping after it brings out a
    // message that might already be queued.
    ASSERT_TRUE(pumpUntil([] { return pl_TestLookupThreads() == 0; }));
    pumpFor(100);
    EXPECT_TRUE(g_lookups.empty());
}

TEST_F(Sockets, AcceptReadAndCloseAreToldOnceEach) {
    u16 port;
    SOCKET l = listener(&port);
    ASSERT_EQ(WSAAsyncSelect(l, window(), kSocketMsg, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
    SOCKET c = make();
    sockaddr_in a = addr("127.0.0.1", port);
    ASSERT_EQ(connect(c, sa(a), sizeof a), 0);
    ASSERT_TRUE(pumpUntil([&] { return count(l, FD_ACCEPT) == 1; }));
    // Not again until accept is called.
    pumpFor(100);
    EXPECT_EQ(count(l, FD_ACCEPT), 1);
    SOCKET s = accept(l, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    open_.push_back(s);

    // The accepted socket has the listener's notifications. Two sends, one read
    // notification until recv; a partial recv brings the next one.
    ASSERT_EQ(send(c, "0123456789", 10, 0), 10);
    ASSERT_TRUE(pumpUntil([&] { return count(s, FD_READ) == 1; }));
    ASSERT_EQ(send(c, "abcdef", 6, 0), 6);
    pumpFor(100);
    EXPECT_EQ(count(s, FD_READ), 1);
    char buf[8];
    // Takes 4 of the 16 bytes sent. The 12 left over are what brings the second notification.
    ASSERT_EQ(recv(s, buf, 4, 0), 4);
    ASSERT_TRUE(pumpUntil([&] { return count(s, FD_READ) == 2; }));

    // The close is told once the data before it are read, with no error.
    closesocket(c);
    forget(c);
    // The close has time to arrive while 12 bytes are still unread, and it must be held back until
    // they are taken.
    pumpFor(100);
    EXPECT_EQ(count(s, FD_CLOSE), 0);
    // Starts at the 4 bytes already read. The loop takes the other 12, at most 8 at a time, and
    // ends when recv gives 0 for the close.
    int total = 4, n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) total += n;
    EXPECT_EQ(total, 16);
    ASSERT_TRUE(pumpUntil([&] { return count(s, FD_CLOSE) == 1; }));
    EXPECT_EQ(find(s, FD_CLOSE)->error, 0);
    pumpFor(100);
    EXPECT_EQ(count(s, FD_CLOSE), 1);
}

TEST_F(Sockets, AResetConnectionClosesWithItsError) {
    SOCKET c, s;
    pair(&c, &s);
    ASSERT_EQ(WSAAsyncSelect(s, window(), kSocketMsg, FD_READ | FD_CLOSE), 0);
    // The zero linger time turns the close into a reset, which must reach the window as an error
    // and not as an orderly end.
    linger lg{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
    closesocket(c);
    forget(c);
    ASSERT_TRUE(pumpUntil([&] { return count(s, FD_CLOSE) == 1; }));
    EXPECT_EQ(find(s, FD_CLOSE)->error, WSAECONNRESET);
}

TEST_F(Sockets, ConnectOutcomesAreToldWithTheirErrors) {
    u16 port;
    SOCKET l = listener(&port);
    SOCKET c = make();
    ASSERT_EQ(WSAAsyncSelect(c, window(), kSocketMsg, FD_CONNECT | FD_WRITE), 0);
    sockaddr_in a = addr("127.0.0.1", port);
    int r = connect(c, sa(a), sizeof a);
    // WSAAsyncSelect made the socket non-blocking, so connect normally reports WSAEWOULDBLOCK;
    // success at once is accepted too. The outcome comes with FD_CONNECT either way.
    if (r == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    ASSERT_TRUE(pumpUntil([&] { return count(c, FD_CONNECT) == 1 && count(c, FD_WRITE) == 1; }));
    EXPECT_EQ(find(c, FD_CONNECT)->error, 0);

    // With the listener gone, the same address now refuses, which gives the second half its
    // failing connect.
    closesocket(l);
    forget(l);
    SOCKET d = make();
    ASSERT_EQ(WSAAsyncSelect(d, window(), kSocketMsg, FD_CONNECT | FD_WRITE), 0);
    EXPECT_EQ(connect(d, sa(a), sizeof a), SOCKET_ERROR);
    ASSERT_TRUE(pumpUntil([&] { return count(d, FD_CONNECT) == 1; }));
    EXPECT_EQ(find(d, FD_CONNECT)->error, WSAECONNREFUSED);
    // Leaves time for a wrong FD_WRITE, since a socket whose connect failed must not be reported
    // as writable.
    pumpFor(50);
    EXPECT_EQ(count(d, FD_WRITE), 0);
}

TEST_F(Sockets, NoEventsStopTheNotifications) {
    SOCKET c, s;
    pair(&c, &s);
    ASSERT_EQ(WSAAsyncSelect(s, window(), kSocketMsg, FD_READ), 0);
    // The second call replaces the first before any data are sent, so even the pending byte stays
    // unannounced.
    ASSERT_EQ(WSAAsyncSelect(s, window(), 0, 0), 0);
    ASSERT_EQ(send(c, "x", 1, 0), 1);
    pumpFor(150);
    EXPECT_EQ(count(s, FD_READ), 0);
    // Asked again, what holds already is told at once.
    ASSERT_EQ(WSAAsyncSelect(s, window(), kSocketMsg, FD_READ), 0);
    ASSERT_TRUE(pumpUntil([&] { return count(s, FD_READ) == 1; }));
}
