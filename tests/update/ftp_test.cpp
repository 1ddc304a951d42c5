// The wizard's FTP client in this process, against the scripted server: replies cut and run
// together, failures, data connections that end badly or come from elsewhere, the log, the
// data ports and the host-name lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets/winsock.h"
#include "platform/testing/sockets.h"
#include "platform/wmsg/wmsg.h"
#include "tests/support/testutil.h"
#include "tests/update/ftp_fake.h"
#include "update/ftp.h"

namespace {

// The client runs on the test's own thread, driven by window messages, while FakeFtp plays a
// script as the server. A test connects, starts a transfer that returns 0 once under way, pumps
// messages in waitDone until the window procedure has stored the result here, and then looks at
// files, log and last error. Calling finish() comes before reading what the script recorded, and
// its text has to be empty where a script should run to its end. The results outlive a transfer,
// so a test with several transfers clears them in between.
std::vector<LPARAM> g_done;
u32 g_progress = 0;

// Socket events go back to the client from here, so a transfer advances only while messages are
// dispatched. Results are appended, not overwritten, which lets waitDone report the first one even
// if another follows.
LRESULT proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == FTP_MSG_SOCKET) ftp_OnSocketEvent(w, wp, lp);
    if (msg == FTP_MSG_EVENT && wp == FTP_EV_DONE) g_done.push_back(lp);
    if (msg == FTP_MSG_EVENT && wp == FTP_EV_PROGRESS) g_progress = static_cast<u32>(lp);
    return DefWindowProc(w, msg, wp, lp);
}

HWND window() {
    // The static local registers the class and creates the window on the first call only. Later
    // tests share that window, so messages left by one test could reach the next.
    static HWND w = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "FtpTest";
        RegisterClass(&wc);
        return CreateWindowEx(0, "FtpTest", "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }();
    return w;
}

// The transfer's end as FTP_EV_DONE reports it: 1 success, 0x20002 failure, 0 none in time.
LPARAM waitDone(int ms = 30000) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG m;
    while (g_done.empty() && std::chrono::steady_clock::now() < end) {
        // One message is handled per turn, so the loop sees a result straight after the dispatch
        // that stored it. With an empty queue and no handles to wait on, the thread sleeps until a
        // message comes or 10 ms pass.
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        else MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return g_done.empty() ? 0 : g_done.front();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test runs in a folder of its own (the log goes to the working folder) with the
// module started.
class Ftp : public ::testing::Test {
protected:
    // The folder is changed before the module starts, since the log goes to the working folder.
    void SetUp() override {
        ASSERT_TRUE(getcwd(old_, sizeof old_));
        ASSERT_EQ(chdir(dir_.path.c_str()), 0);
        g_done.clear();
        g_progress = 0;
        MSG m;
        // Messages left over from an earlier test are removed without being dispatched, so none of
        // them can change the results just cleared or reach the new client session.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        ASSERT_EQ(ftp_Init(window(), true), 0u);
    }
    void TearDown() override {
        // The module is shut down while the test's folder is still the working one. The old folder
        // is restored last, before the fixture's members, and with them the temporary folder, are
        // destroyed.
        ftp_Shutdown();
        pl_TestResolverRemove();
        ASSERT_EQ(chdir(old_), 0);
    }
    std::string log() const { return test_ReadFile(dir_.file("zentftp.log")); }
    std::string path(const char* name) const { return dir_.file(name); }
    // The pointer stays valid until the fixture is destroyed, because adding at the end of a deque
    // does not move the strings already in it. In a vector, growth would move them and could leave
    // earlier pointers dangling.
    const char* file(const char* name) {
        paths_.push_back(dir_.file(name));
        return paths_.back().c_str();
    }
    // With these arguments the client logs in as USER anonymous with PASS anonymous@, as the first
    // test checks.
    u32 connect(FakeFtp& srv) { return ftp_Connect(window(), srv.url().c_str(), 0, nullptr, nullptr); }
    TempDir dir_;
    char old_[4096];
    std::deque<std::string> paths_;
};

// A file transfer answered with the script's replies and data.
void serveFile(FakeFtpSession& s, const std::string& retrReply, const std::function<void(FakeFtpSession&)>& data,
               const std::string& finalReply) {
    // The script holds the client to this order: binary mode, then the data port, then the
    // request, with a reply after each command.
    s.expect("TYPE I");
    s.send("200 binary\r\n");
    s.expect("PORT");
    s.send("200 port ok\r\n");
    s.expect("RETR");
    s.send(retrReply);
    data(s);
    // An empty final reply means that the script has already sent it, together with retrReply.
    if (!finalReply.empty()) s.send(finalReply);
}

}  // namespace

TEST_F(Ftp, AGreetingSplitOverTwoReceivesIsReadWhole) {
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) {
        // A reply that opens with "220-" runs on until a line that starts with "220 ", and lines
        // between need no code. The client must not take the banner line for the end.
        s.send("220-Welcome to the update server\r\nHi, there: a banner line\r\n");
        // The pause makes the closing line arrive in a later receive, so the client has to keep
        // the unfinished reply and wait.
        s.pause(150);
        s.send("220 ready\r\n");
        s.expect("USER anonymous");
        s.send("331 password please\r\n");
        s.expect("PASS");
        s.send("230 in\r\n");
    });
    EXPECT_EQ(connect(srv), 0u) << ftp_LastError();
    EXPECT_EQ(srv.finish(), "");
    // Exactly two commands show that the split greeting was not counted as two replies.
    EXPECT_EQ(srv.commands(), (std::vector<std::string>{"USER anonymous", "PASS anonymous@"}));
    // The log keeps everything but the password.
    EXPECT_TRUE(has(log(), "220 ready")) << log();
    EXPECT_TRUE(has(log(), "PASS \r\n")) << log();
    EXPECT_FALSE(has(log(), "anonymous@")) << log();
    EXPECT_TRUE(has(log(), "Received ftp server control connection from 127.0.0.1:")) << log();
}

TEST_F(Ftp, RepliesArrivingTogetherAreQueuedAndAnswerTheNextRead) {
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) {
        s.login();
        serveFile(
            s, "150 opening\r\n226 done\r\n",
            [](FakeFtpSession& d) {
                d.dataConnect();
                d.dataSend("payload bytes");
                d.dataClose();
            },
            "");
        // The client needs nothing more: the 226 came with the 150.
        s.pause(200);
    });
    ASSERT_EQ(connect(srv), 0u) << ftp_LastError();
    // The size passed is 100 but only 13 bytes come.
    ASSERT_EQ(ftp_GetFile(window(), "data.bin", file("data.bin"), 100), 0u) << ftp_LastError();
    EXPECT_EQ(waitDone(), 1);
    EXPECT_EQ(srv.finish(), "");
    EXPECT_EQ(test_ReadFile(path("data.bin")), "payload bytes") << "cut to what arrived";
    EXPECT_TRUE(has(log(), "Using Server response queue data")) << log();
    // "payload bytes" is 7 + 1 + 5 = 13 characters, so progress counts the bytes received, not the
    // expected size.
    EXPECT_EQ(g_progress, 13u);
}

TEST_F(Ftp, TransfersSucceedOnlyWhenTheDataEndInOrderAndTheServerSaysSo) {
    struct Case {
        const char* what;
        std::function<void(FakeFtpSession&)> data;
        const char* finalReply;
        LPARAM result;
        const char* error;
    } cases[] = {
        {"a whole file",
         [](FakeFtpSession& d) {
             d.dataConnect();
             d.dataSend(std::string(3000, 'x'));
             d.dataClose();
         },
         "226 done\r\n", 1, nullptr},
        {"a drop in the middle of the file",
         [](FakeFtpSession& d) {
             d.dataConnect();
             // These 3000 bytes are the full size passed to ftp_GetFile, so the failure comes from
             // the reset and not from a short count.
             d.dataSend(std::string(3000, 'x'));
             // The pause gives the client time to read the bytes first, since a reset can discard
             // data still waiting.
             d.pause(50);
             d.dataReset();
         },
         "426 connection lost\r\n", 0x20002, "WS_ERR: The virtual circuit was reset"},
        {"the data in order, then a failure reply",
         [](FakeFtpSession& d) {
             d.dataConnect();
             d.dataSend("partial");
             d.dataClose();
         },
         "451 local error\r\n", 0x20002, "451 local error"},
        {"the data in order, then a reply that is no final one",
         [](FakeFtpSession& d) {
             d.dataConnect();
             d.dataSend("partial");
             d.dataClose();
         },
         "350 pending\r\n", 0x20002, "350 pending"},
    };
    for (const Case& c : cases) {
        // Without this, waitDone would return the previous case's result at once.
        g_done.clear();
        FakeFtp srv;
        srv.start([&](FakeFtpSession& s) {
            s.login();
            serveFile(s, "150 opening\r\n", c.data, c.finalReply);
            s.pause(300);
        });
        ASSERT_EQ(connect(srv), 0u) << c.what << ftp_LastError();
        ASSERT_EQ(ftp_GetFile(window(), "f", file("f"), 3000), 0u) << c.what;
        EXPECT_EQ(waitDone(), c.result) << c.what;
        if (c.error) {
            EXPECT_TRUE(has(ftp_LastError(), c.error)) << c.what << ": " << ftp_LastError();
        }
        EXPECT_EQ(srv.finish(), "") << c.what;
        // The module stays started across the cases, so each connection is dropped before the next
        // server is used.
        ftp_Disconnect();
    }
}

TEST_F(Ftp, FailureRepliesAndABrokenControlConnection) {
    struct Case {
        const char* what;
        std::function<void(FakeFtpSession&)> script;
        // A reply the client cannot accept gives 10. A socket failure gives FTP_ERR_WINSOCK
        // combined with the Winsock code.
        u32 connectResult;
        // Only a part of the error text has to match. For the busy server the 20 bytes are the 18
        // characters of "421 too many users" plus CR and LF.
        const char* error;
    } cases[] = {
        {"a busy server", [](FakeFtpSession& s) { s.send("421 too many users\r\n"); }, 10,
         "FTP_ERR: Server response 421 too many users (20 bytes)"},
        {"a refused login",
         [](FakeFtpSession& s) {
             s.send("220 hi\r\n");
             s.expect("USER");
             s.send("331 pw\r\n");
             s.expect("PASS");
             s.send("530 not you\r\n");
         },
         10, "530 not you"},
        {"a hang-up in the middle of a reply",
         [](FakeFtpSession& s) {
             s.send("220-first part\r\n");
             // The first part should be received before the hang-up, so that the client is in the
             // middle of a reply when the connection ends.
             s.pause(50);
             s.closeControl();
         },
         FTP_ERR_WINSOCK | WSAEDISCON, "WS_ERR: Graceful shutdown in progress."},
        {"a reply without an end",
         [](FakeFtpSession& s) {
             // Neither a line end nor a closing "220 " line follows, so the client has to give up
             // on the amount received instead of waiting for more.
             std::string junk = "220-" + std::string(70000, 'z');
             s.send(junk);
             s.pause(300);
         },
         10, "FTP_ERR: Server response"},
    };
    for (const Case& c : cases) {
        FakeFtp srv;
        srv.start(c.script);
        EXPECT_EQ(connect(srv), c.connectResult) << c.what;
        EXPECT_TRUE(has(ftp_LastError(), c.error)) << c.what << ": " << ftp_LastError();
        srv.finish();
        // A failed login leaves no connection behind.
        EXPECT_EQ(ftp_ListDir(window(), "x"), 4u) << c.what;
    }
}

TEST_F(Ftp, AMissingFileIsABadReplyAndLeavesNoFileBehind) {
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) {
        s.login();
        s.expect("TYPE I");
        s.send("200 binary\r\n");
        s.expect("PORT");
        s.send("200 port ok\r\n");
        s.expect("RETR gone.txt");
        s.send("550 gone.txt: no such file\r\n");
    });
    ASSERT_EQ(connect(srv), 0u);
    // The refusal comes back as the call's own result, so there is no transfer to wait for.
    EXPECT_EQ(ftp_GetFile(window(), "gone.txt", file("gone.txt"), 8192), 10u);
    EXPECT_TRUE(has(ftp_LastError(), "550 gone.txt")) << ftp_LastError();
    struct stat st;
    EXPECT_NE(stat(path("gone.txt").c_str(), &st), 0);
    EXPECT_EQ(srv.finish(), "");
}

TEST_F(Ftp, ADataConnectionFromAnotherAddressIsRefused) {
    FakeFtp srv;
    bool refused = false;
    srv.start([&](FakeFtpSession& s) {
        s.login();
        serveFile(
            s, "150 opening\r\n",
            [&](FakeFtpSession& d) {
                d.dataConnect("127.0.0.2");
                d.dataOffer("hijacked");
                refused = d.dataClosedByClient(30000);
                // The client must go on listening after the refusal, or the real data could not
                // arrive.
                d.dataConnect();
                d.dataSend("the real data");
                d.dataClose();
            },
            "226 done\r\n");
    });
    ASSERT_EQ(connect(srv), 0u);
    ASSERT_EQ(ftp_GetFile(window(), "f", file("f"), 10), 0u);
    EXPECT_EQ(waitDone(), 1);
    EXPECT_EQ(srv.finish(), "");
    // The script sets this flag, so it is read only after finish().
    EXPECT_TRUE(refused);
    EXPECT_EQ(test_ReadFile(path("f")), "the real data");
    EXPECT_TRUE(has(log(), "Refused ftp data connection from 127.0.0.2:")) << log();
}

TEST_F(Ftp, ALocalPathTooLongIsRefusedBeforeAnyCommand) {
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) {
        s.login();
        // The pause leaves time for a stray command to arrive and be counted.
        s.pause(300);
    });
    ASSERT_EQ(connect(srv), 0u);
    // This is one character more than the 260 of the Windows limit MAX_PATH. The local name hides
    // the fixture's path() in this test.
    std::string path(261, 'p');
    EXPECT_EQ(ftp_GetFile(window(), "f", path.c_str(), 10), 6u);
    EXPECT_EQ(std::string(ftp_LastError()), "FTP_ERR: File name " + path + " too long.");
    EXPECT_EQ(srv.finish(), "");
    EXPECT_EQ(srv.commands().size(), 2u) << "nothing after USER and PASS";
}

TEST_F(Ftp, ListingsFindNamesAndTheDataPortWraps) {
    // Starting at the last port makes the second of the two listings go past the end of the range.
    ftp_SetDataPort(FTP_PORT_LAST);
    FakeFtp srv;
    std::vector<std::string> ports;
    srv.start([&](FakeFtpSession& s) {
        s.login();
        for (int i = 0; i < 2; ++i) {
            s.expect("CWD pub");
            s.send("250 ok\r\n");
            s.expect("TYPE A");
            s.send("200 ascii\r\n");
            ports.push_back(s.expect("PORT"));
            s.send("200 port ok\r\n");
            s.expect("NLST");
            s.send("150 here it comes\r\n");
            s.dataConnect();
            s.dataSend("GUNSHIP.CMD\r\nnews.txt\r\nsub/deeper.txt\r\n");
            s.dataClose();
            s.send("226 listed\r\n");
        }
    });
    ASSERT_EQ(connect(srv), 0u);
    for (int i = 0; i < 2; ++i) {
        g_done.clear();
        ASSERT_EQ(ftp_ListDir(window(), "pub"), 0u) << ftp_LastError();
        ASSERT_EQ(waitDone(), 1);
    }
    EXPECT_EQ(srv.finish(), "");
    ASSERT_EQ(ports.size(), 2u);
    auto portOf = [](const std::string& cmd) {
        unsigned a, b, c, d, hi, lo;
        sscanf(cmd.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &hi, &lo);
        // The port travels as two decimal bytes, high one first: 73,186 is 73 * 256 + 186 = 18874,
        // and after the wrap 15,35 is 15 * 256 + 35 = 3875.
        return hi * 256 + lo;
    };
    EXPECT_EQ(portOf(ports[0]), 18874u);
    EXPECT_EQ(portOf(ports[1]), 3875u);
    EXPECT_TRUE(ftp_FindInListing("news.txt"));
    EXPECT_TRUE(ftp_FindInListing("GUNSHIP.CMD"));
    // A name has to match whole and in the same case, so the beginning of "news.txt" does not
    // count.
    EXPECT_FALSE(ftp_FindInListing("news"));
    EXPECT_FALSE(ftp_FindInListing("NEWS.TXT"));
}

TEST_F(Ftp, ArgumentsWithLineEndsAreNeverSent) {
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) {
        s.login();
        s.pause(300);
    });
    ASSERT_EQ(connect(srv), 0u);
    // Sent as it stands, this argument would reach the server as two lines, the second one a DELE
    // command.
    EXPECT_EQ(ftp_ListDir(window(), "pub\r\nDELE x"), 10u);
    EXPECT_EQ(srv.finish(), "");
    EXPECT_EQ(srv.commands().size(), 2u);
}

TEST_F(Ftp, HostNamesAreLookedUpAndALookupCanBeCancelled) {
    pl_TestResolverInstall();
    EXPECT_EQ(ftp_Connect(window(), "nowhere.example", 0, nullptr, nullptr), FTP_ERR_WINSOCK | WSAHOST_NOT_FOUND);
    EXPECT_STREQ(ftp_LastError(), "WS_ERR: Host not found.");
    EXPECT_TRUE(has(log(), "Attempting DNS lookup on nowhere.example")) << log();

    // Cancelled while the lookup waits: 4 at once, and the thread ends by itself later.
    pl_TestResolverAdd("updates.example", inet_addr("127.0.0.1"));
    // While held, a lookup stays unanswered, which keeps ftp_Connect waiting long enough to be
    // cancelled.
    pl_TestResolverHold(true);
    // The count is taken before the thread starts, so the lookup made by the next connect cannot
    // be missed.
    int before = pl_TestResolverCalls();
    // The abort needs a second thread because ftp_Connect keeps this one busy until it returns.
    std::thread canceller([&] {
        // Bounded: should the lookup never reach the resolver, the abort still ends the wait.
        test_WaitFor([&] { return pl_TestResolverCalls() != before; });
        PostMessage(window(), FTP_MSG_ABORT, 0, 0);
    });
    EXPECT_EQ(ftp_Connect(window(), "updates.example", 0, nullptr, nullptr), FTP_ERR_CANCELLED);
    canceller.join();
    EXPECT_STREQ(ftp_LastError(), "FTP_ERR: Cancelling connection due to user abort.");
    pl_TestResolverHold(false);
    // The abandoned lookup thread can end only once the hold is lifted, and the test waits for
    // that before it connects again.
    test_WaitFor([] { return pl_TestLookupThreads() == 0; });
    EXPECT_EQ(pl_TestLookupThreads(), 0);

    // Looked up, the name leads to the server.
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) { s.login(); });
    std::string url = "updates.example:" + std::to_string(srv.port());
    EXPECT_EQ(ftp_Connect(window(), url.c_str(), 0, nullptr, nullptr), 0u) << ftp_LastError();
    EXPECT_EQ(srv.finish(), "");
    // The address is logged as one hexadecimal number: the bytes 7F 00 00 01 read as a
    // little-endian value give 0100007F, printed without the leading zero.
    EXPECT_TRUE(has(log(), "IP address for updates.example is: $100007F")) << log();
}

TEST_F(Ftp, TheLogKeepsItsLastPartOnly) {
    std::string old(98290, 'o');
    old += "\n";
    // The module was already started in SetUp, so the cut has to happen during later logging and
    // not only at the start.
    test_WriteFile(path("zentftp.log"), old);
    FakeFtp srv;
    srv.start([](FakeFtpSession& s) { s.login(); });
    ASSERT_EQ(connect(srv), 0u);
    EXPECT_EQ(srv.finish(), "");
    std::string text = log();
    // The allowance is 65536 bytes of kept log plus 2048 for entries written since the cut, well
    // below the 98291 bytes put there.
    EXPECT_LE(text.size(), 65536u + 2048u);
    EXPECT_LT(text.size(), old.size());
    EXPECT_TRUE(has(text, "230 logged in")) << "the newest entries stay";
}

TEST_F(Ftp, StartingTwiceAndCommandsBeforeAConnection) {
    // SetUp has already started the module, so this is the second start.
    EXPECT_EQ(ftp_Init(window(), true), 8u);
    EXPECT_STREQ(ftp_LastError(), "FTP_ERR: Attempt to reinitialize FTP module.");
    EXPECT_EQ(ftp_ListDir(window(), "x"), 4u);
    // Without a connection ftp_GetFile returns the same code 4 as ftp_ListDir, but with the top
    // bit set.
    EXPECT_EQ(ftp_GetFile(window(), "x", "x", 1), 0x80000004u);
    EXPECT_STREQ(ftp_LastError(), "FTP_ERR: Cannot invoke FTP commands until connected.");
    EXPECT_STREQ(ftp_WinsockText(10061), "WS_ERR: Connection refused.");
    EXPECT_STREQ(ftp_WinsockText(12345), "WS_ERR: Unknown Winsock error");
}
