// The GTK back end on a real X server (Xvfb): the wizard's four dialogs are drawn and
// captured, and a scripted run writes the very transcript the headless run writes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/update/update_fixture.h"

namespace {

// Width and height from a PNG's header.
bool pngSize(const std::string& png, unsigned* w, unsigned* h) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return false;
    auto be = [&](size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    *w = be(16);
    *h = be(20);
    return true;
}

}  // namespace

TEST(GtkDialogs, UnderXvfbTheFourDialogsAreCapturedAndTheTranscriptIsTheHeadlessOne) {
    ASSERT_EQ(system("command -v Xvfb >/dev/null 2>&1"), 0) << "scripts/deps.sh test installs xvfb";
    TestXvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    UpdateFolders f;
    f.writeConfig();
    const size_t size = f.serve("news.txt", "news\n", true);
    f.writeCommandFile("[HEADER]\nPRODUCT=Gunship\n[COPY]\nCOPY=news.txt,1700000000," + std::to_string(size) + "\n");
    const char* script = "LICENSE 1\n101 1022\n101 1026\n102 1026\n";
    // A clock that stands still: the statistics are the same in both runs.
    const std::string fixed = "GUNSHIP_FIXED_TIME=1800000000";
    const WizardRun headless = f.run({}, script, {fixed});
    ASSERT_EQ(headless.exitCode, 0) << headless.transcript;
    std::filesystem::remove(f.work.file("news.txt"));
    std::filesystem::remove(f.work.file("update.inf"));
    const std::string captures = f.server.file("captures");
    std::filesystem::create_directory(captures);
    // The toolkit's start and four captures take their time in the sanitizer build on a busy
    // machine; no accessibility bus is looked for.
    const WizardRun gtk = f.run({}, script,
                                {fixed, "GUNSHIP_DIALOG=gtk", "DISPLAY=" + x.display, "GUNSHIP_DIALOG_CAPTURE=" + captures,
                                 "NO_AT_BRIDGE=1"},
                                240);
    ASSERT_EQ(gtk.exitCode, 0) << gtk.transcript << gtk.output;
    EXPECT_EQ(gtk.transcript, headless.transcript);
    EXPECT_EQ(f.read("news.txt"), "news\n");
    // Each dialog at its template's size: dialog units of 7/4 by 15/8 pixels.
    const struct {
        const char* name;
        unsigned w, h;
    } shots[] = {{"LICENSE", 525, 371}, {"110", 403, 173}, {"101", 560, 371}, {"102", 560, 409}};
    for (const auto& s : shots) {
        const std::string png = test_ReadFile(captures + "/" + s.name + ".png");
        unsigned w = 0, h = 0;
        ASSERT_TRUE(pngSize(png, &w, &h)) << s.name;
        EXPECT_EQ(w, s.w) << s.name;
        EXPECT_EQ(h, s.h) << s.name;
        EXPECT_GT(png.size(), 3000u) << s.name << ": a drawn dialog, not an empty picture";
    }
}
