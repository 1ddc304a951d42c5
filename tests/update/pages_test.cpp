// The welcome page's estimates and the progress page's statistics, on a clock of the
// test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "update/pages.h"
#include "update/wizard.h"

namespace {

// The time the wizard sees, in seconds. It moves only when a test sets it, so a test decides
// whether two calls of UpdateProgress fall into the same second.
u32 g_now = 0;
u32 testClock() { return g_now; }

std::string item(HWND dlg, int id) {
    char buf[256];
    GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

// A progress page of its own, headless, never pumped (its opening steps wait in the queue
// and go with it).
struct Page {
    HWND dlg = nullptr;
    Page() {
        // Headless mode is set, and a script or transcript left in the environment is taken out,
        // before the dialogs restart.
        setenv("GUNSHIP_DIALOG", "headless", 1);
        unsetenv("GUNSHIP_DIALOG_SCRIPT");
        unsetenv("GUNSHIP_DIALOG_TRANSCRIPT");
        pl_DialogRestart();
        // g_wiz is shared by the whole program, so it is cleared before the page opens and again
        // when it goes. Each test then fills in just the fields it needs.
        memset(&g_wiz, 0, sizeof g_wiz);
        dlg = page_OpenProgress();
        wiz_SetClock(testClock);
    }
    ~Page() {
        // The wizard must not keep the test's clock or a pointer to the closed dialog, so both are
        // taken back here.
        wiz_SetClock(nullptr);
        DestroyWindow(dlg);
        memset(&g_wiz, 0, sizeof g_wiz);
    }
};

}  // namespace

// The two numbers passed with a total are the bytes in an hour and in a minute: 28.8K gives 138240
// a minute and 60 times that, 8294400, an hour. Parts of a minute are dropped: 345600 / 138240 is
// 2.5 and shows 2. On ISDN 2 * 8294400 + 5 * 138240 = 17280000 bytes take 17280000 / 345600 = 50
// minutes.
TEST(Pages, DownloadTimeEstimates) {
    const struct {
        u32 total;
        const char* at288;
        const char* isdn;
    } cases[] = {
        {0, "less than 1 minute.", "less than 1 minute."},
        {138239, "less than 1 minute.", "less than 1 minute."},
        {138240, "1 minute(s)", "less than 1 minute."},
        {345600, "2 minute(s)", "1 minute(s)"},
        {8294400, "1 hour 0 minute(s)", "24 minute(s)"},
        {2 * 8294400 + 5 * 138240, "2 hours 5 minute(s)", "50 minute(s)"},
        {20736000, "2 hours 30 minute(s)", "1 hour 0 minute(s)"},
    };
    for (const auto& c : cases) {
        char line[128];
        page_EstimateText("Est. download time at 28.8K: ", c.total, 8294400, 138240, line, sizeof line);
        // The label ends in one blank and two are expected, as the function puts one of its own
        // before the time.
        EXPECT_EQ(std::string(line), std::string("Est. download time at 28.8K:  ") + c.at288) << c.total;
        page_EstimateText("Est. download time on ISDN: ", c.total, 20736000, 345600, line, sizeof line);
        EXPECT_EQ(std::string(line), std::string("Est. download time on ISDN:  ") + c.isdn) << c.total;
    }
}

TEST(Pages, TheStatisticsRefreshOnceAClockSecond) {
    Page p;
    ASSERT_TRUE(p.dlg);
    g_wiz.currentDialog = p.dlg;
    g_wiz.phaseStarted = true;
    g_wiz.phaseStart = 1000;
    g_wiz.downloadTotal = 10000;
    g_wiz.fileSize = 4000;
    g_now = 1000;
    UpdateProgress();  // the first call notes the time only
    g_wiz.fileBytes = 2000;
    UpdateProgress();  // the same second: nothing
    EXPECT_EQ(item(p.dlg, 1014), "Bytes remaining on this file:");
    EXPECT_EQ(item(p.dlg, 1011), "0%");

    // Two seconds on, the figures are filled in: 2000 of 4000 bytes are 50% of the file, 2000 of
    // 10000 are 20% of the whole, and 8000 remain.
    g_now = 1002;
    UpdateProgress();
    EXPECT_EQ(item(p.dlg, 1011), "50%");
    EXPECT_EQ(SendDlgItemMessage(p.dlg, 1010, PBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(item(p.dlg, 1014), "Bytes remaining on this file: 2000");
    EXPECT_EQ(item(p.dlg, 1013), "20%");
    EXPECT_EQ(item(p.dlg, 1015), "Bytes total remaining: \t\t8000");
    // 2000 bytes in 2 seconds give a sample of 1000 over 2 seconds: 500 bytes a second.
    EXPECT_EQ(item(p.dlg, 1017), "Transfer rate: \t\t0.50   k/sec");
    // 8000 bytes at 500 a second take 16 seconds, which shows as 1 minute and not as 0. In the
    // rate above, k is 1000 bytes.
    EXPECT_EQ(item(p.dlg, 1016), "Estimated time left: \t1 minute(s)");
    EXPECT_EQ(item(p.dlg, 1021), "Time Elapsed: \t\t00:00:02");

    // A second file: the total counts the finished bytes too, (4000 + 3000) / 10000 = 70%, while
    // the file's own share is 3000 / 6000 = 50%. The 3725 seconds are 1 hour, 2 minutes and 5
    // seconds.
    g_wiz.finishedBytes = 4000;
    g_wiz.fileSize = 6000;
    g_wiz.fileBytes = 3000;
    g_now = 1000 + 3725;
    UpdateProgress();
    EXPECT_EQ(item(p.dlg, 1011), "50%");
    EXPECT_EQ(item(p.dlg, 1013), "70%");
    EXPECT_EQ(item(p.dlg, 1021), "Time Elapsed: \t\t01:02:05");
}

// The sizes stay 0 from the clearing in Page. No percentage may be divided by them, and the 10
// bytes beyond the size must not turn the remaining count negative or wrap it round.
TEST(Pages, NothingToCountShowsNoPercent) {
    Page p;
    g_wiz.currentDialog = p.dlg;
    g_wiz.phaseStarted = true;
    g_now = 50;
    UpdateProgress();
    g_wiz.fileBytes = 10;  // more than a file of size 0, of a total of 0
    g_now = 51;
    UpdateProgress();
    EXPECT_EQ(item(p.dlg, 1011), "0%");
    EXPECT_EQ(item(p.dlg, 1013), "0%");
    EXPECT_EQ(item(p.dlg, 1014), "Bytes remaining on this file: 0");
    EXPECT_EQ(item(p.dlg, 1015), "Bytes total remaining: \t\t0");
}

// phaseStarted stays false. The second call comes in a later second, so the page is not empty
// merely because a first call only notes the time.
TEST(Pages, BeforeTheDownloadPhaseNothingIsShown) {
    Page p;
    g_wiz.currentDialog = p.dlg;
    g_now = 10;
    UpdateProgress();
    g_now = 20;
    UpdateProgress();
    EXPECT_EQ(item(p.dlg, 1021), "Time Elapsed:");
}
