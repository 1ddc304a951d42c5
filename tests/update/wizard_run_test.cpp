// Whole runs of the update wizard program from a drive folder, its dialogs answered by a
// script: what it fetches, installs, runs and leaves behind, and how it ends.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "tests/update/update_fixture.h"

namespace {

// The runs of blanks give the compressor something to shorten, and comparing the whole text after
// a run shows that expansion restores each of them.
const std::string kNews = "news of the day\n  with blanks   and more blanks        to pack\n";

// Builds one list line: COPY, news.txt, 1700000000 and 5 give "COPY=news.txt,1700000000,5". The
// size is that of the file as the server holds it, so a compressed file is listed with its
// compressed size. The time becomes the installed file's modification time.
std::string item(const std::string& key, const std::string& name, long time, size_t size) {
    return key + "=" + name + "," + std::to_string(time) + "," + std::to_string(size) + "\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The news item alone, as the demo server has it.
void newsOnly(UpdateFolders& f, long time = 1700000000) {
    f.writeConfig();
    const size_t size = f.serve("news.txt", kNews, true);
    // The header has no DST, so tests built on this list need no archive in the folder.
    // EXE=gunship is the program name that the tests with a running game depend on.
    f.writeCommandFile("[HEADER]\nEXE=gunship\nPRODUCT=Gunship\n[COPY]\n" + item("COPY", "news.txt", time, size));
}

// Temporary files ("WIZ....TMP", "TMP....TMP") left in the working folder.
bool leftovers(const UpdateFolders& f) {
    // Looks at the working folder's top level only, and the match on ".TMP" is case-sensitive.
    for (const auto& e : std::filesystem::directory_iterator(f.work.path))
        if (e.path().extension() == ".TMP") return true;
    return false;
}

// A packer and one resource for it on the server, the archive in place.
void withPacker(UpdateFolders& f, const std::string& more = "") {
    // The order matters: each file is served first because its size goes into the list that names
    // it. The command file lists only the packer and work.lst; res1.txt is reached through the
    // [ADD] section of work.lst.
    f.writeConfig();
    const size_t pack = f.serve("pack", test_ReadFile(GUNSHIP_PACK_STUB), false);
    const size_t res = f.serve("res1.txt", "resource one\n", true);
    const size_t work = f.serve("work.lst", "[ADD]\r\nFILE=res1.txt,1700000300," + std::to_string(res) + "\r\n", false);
    f.writeCommandFile("[HEADER]\nDST=game.pff\nPRODUCT=Gunship\n[PRECHECK]\n" + item("RESEXE", "pack", 1700000100, pack) +
                       item("SRC", "work.lst", 1700000200, work) + more);
    // The header's DST names this file, and a run whose archive is missing stops with an error
    // before anything is packed.
    test_WriteFile(f.work.file("game.pff"), "the archive");
}

}  // namespace

// The working folder is left without an UPDATE.WIZ, and the empty script shows that no page has to
// be answered before the error.
TEST(WizardRun, WithoutAConfigurationItSaysSoAndEndsWithAnError) {
    UpdateFolders f;
    const WizardRun r = f.run({}, "");
    // Exit codes in these tests: 0 for an update done or not needed, 1 when the person gives up, 2
    // for an error, 3 when a new wizard takes over.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "\"Configuration file not found.  Aborting.\"")) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "An error occured during the update process.")) << r.transcript;
    EXPECT_EQ(f.stateDat(), 0);
}

TEST(WizardRun, AFirstRunFetchesExpandsInstallsPacksAndSetsTheNextCheckAWeekOn) {
    UpdateFolders f;
    f.writeConfig();
    const size_t news = f.serve("news.txt", kNews, true);
    const size_t pack = f.serve("pack", test_ReadFile(GUNSHIP_PACK_STUB), true);
    const size_t res = f.serve("res1.txt", "resource one\n", true);
    // The std::string in the middle is needed because two string literals cannot be joined with +.
    const size_t work = f.serve("work.lst", "[ADD]\r\n" + std::string("FILE=res1.txt,1700000300,") + std::to_string(res) +
                                                "\r\n",
                                false);
    f.writeCommandFile("[HEADER]\nEXE=gunship\nDST=game.pff\nPRODUCT=Gunship\n[PRECHECK]\n" +
                       item("RESEXE", "pack", 1700000100, pack) + item("SRC", "work.lst", 1700000200, work) +
                       "[COPY]\n" + item("COPY", "news.txt", 1700000000, news));
    test_WriteFile(f.work.file("game.pff"), "the archive");
    // The run uses the real clock, so the times taken before and after it bracket the moment from
    // which the wizard counts its week of 7 * 86400 = 604800 seconds.
    const long before = time(nullptr);
    const WizardRun r = f.run({}, "LICENSE 1\n101 1022\n101 1026\n102 1026\n");
    const long after = time(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.transcript << r.output;
    EXPECT_EQ(f.read("news.txt"), kNews);
    EXPECT_EQ(f.mtime("news.txt"), 1700000000);
    EXPECT_EQ(f.mtime("pack"), 1700000100);
    struct stat st;
    ASSERT_EQ(stat(f.work.file("pack").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the packer is installed as a program";
    // The whole log is compared, so an extra, missing or reordered call fails. The work list goes
    // in first, then the resource, and compacting comes last, once the archive has its new
    // content.
    EXPECT_EQ(f.read("stub.log"),
              "pack game.pff work.lst /WORK\n"
              "pack game.pff res1.txt /ENCODE\n"
              "pack game.pff /COMPACT\n");
    EXPECT_FALSE(f.exists("res1.txt")) << "a packed resource's loose file goes";
    EXPECT_FALSE(f.exists("update.lst"));
    EXPECT_FALSE(leftovers(f));
    const long dat = f.stateDat();
    EXPECT_GE(dat, before + 7 * 86400);
    EXPECT_LE(dat, after + 7 * 86400);
    // The total covers news.txt and res1.txt only. The packer and work.lst, both [PRECHECK] items,
    // are not part of the amount offered.
    EXPECT_TRUE(has(r.transcript, "text 101 1005 \"" + std::to_string(news + res) + " bytes will be downloaded.\""))
        << r.transcript;
}

TEST(WizardRun, ARerunFindsNothingNewAndSaysSo) {
    UpdateFolders f;
    newsOnly(f);
    ASSERT_EQ(f.run({}, kAcceptAll).exitCode, 0);
    // The first run has put the next check a week ahead. With /check the second run compares the
    // files with the list instead of stopping at that date, and it needs no script because no page
    // is offered.
    const WizardRun r = f.run({"/check"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(has(r.transcript, "\"No update needed.\"")) << r.transcript;
    EXPECT_FALSE(has(r.transcript, "open 101")) << "nothing is offered";
}

TEST(WizardRun, CancelOnTheWelcomePageEndsWithOneAndNoNextCheck) {
    UpdateFolders f;
    newsOnly(f);
    // The agreement is accepted first, so it is the Cancel on page 101 that ends the run.
    const WizardRun r = f.run({}, "LICENSE 1\n101 1025\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(f.stateDat(), 0);
    EXPECT_FALSE(f.exists("news.txt"));
}

TEST(WizardRun, RefusingTheAgreementEndsWithOneAndLeavesNoStateFile) {
    UpdateFolders f;
    newsOnly(f);
    // The script answers nothing after the refusal, which must end the run by itself before any
    // page is offered.
    const WizardRun r = f.run({}, "LICENSE 2\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(f.exists("update.inf"));
    EXPECT_FALSE(f.exists("news.txt"));
}

TEST(WizardRun, CancelOnTheProgressPageAsksAndThenStops) {
    UpdateFolders f;
    withPacker(f);
    // With /NOP1 the progress page opens at once; the packer's wait gives the script its
    // moment, and the question's Yes ends the run.
    const WizardRun r = f.run({"/force", "/nop1"}, "LICENSE 1\n102 1025\nbox YES\n");
    EXPECT_EQ(r.exitCode, 1) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "Are you sure you want to cancel?")) << r.transcript;
    // The welcome page never opened, which confirms that /nop1 went straight to the progress page
    // and that the Cancel was given there.
    EXPECT_FALSE(has(r.transcript, "open 101"));
    EXPECT_EQ(f.stateDat(), 0);
    // A cancelled run stops where it is and does not go on to the clean-up stage.
    EXPECT_FALSE(has(r.transcript, "Cleaning up")) << r.transcript;
}

TEST(WizardRun, AStateFileDueLaterEndsTheRunWithoutContactingTheServer) {
    UpdateFolders f;
    newsOnly(f);
    // 5000 seconds is far longer than a run takes, so the date cannot fall due while the test is
    // going on.
    const long due = time(nullptr) + 5000;
    f.writeState(static_cast<unsigned long>(due));
    // "0": no game, and a command line that is not empty (an empty one means /CHECK).
    const WizardRun r = f.run({"0"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(has(r.transcript, "open 110")) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "\"No update needed.\""));
    // A run that ends early leaves the date as it was; it does not push it a week further.
    EXPECT_EQ(f.stateDat(), due);
    // /CHECK asks all the same.
    EXPECT_EQ(f.run({"/check"}, "101 1026\n102 1026\n").exitCode, 0);
    EXPECT_EQ(f.read("news.txt"), kNews);
}

TEST(WizardRun, ThePeriodSetsTheNextCheck) {
    const struct {
        const char* prd;
        long days;
    } cases[] = {{"", 7}, {"PRD=0\n", 7}, {"PRD=2\n", 2}, {"PRD=30\n", 30}};
    for (const auto& c : cases) {
        UpdateFolders f;
        newsOnly(f);
        // This must follow newsOnly, which writes a configuration of its own without a period.
        f.writeConfig(c.prd);
        // A fixed clock allows an exact comparison: with PRD=2 the next check is 1800000000 +
        // 172800 = 1800172800.
        const WizardRun r = f.run({}, kAcceptAll, {"GUNSHIP_FIXED_TIME=1800000000"});
        EXPECT_EQ(r.exitCode, 0) << c.prd;
        EXPECT_EQ(f.stateDat(), 1800000000 + c.days * 86400) << c.prd;
    }
}

TEST(WizardRun, AnotherConfigurationKeepsItsOwnStateFile) {
    UpdateFolders f;
    newsOnly(f);
    // Renaming rather than copying leaves no UPDATE.WIZ behind, so a wizard that ignored the /WIZ
    // switch would end with an error.
    rename(f.work.file("UPDATE.WIZ").c_str(), f.work.file("OTHER.WIZ").c_str());
    const WizardRun r = f.run({"/WIZ:OTHER.WIZ"}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    // The state file takes its name from the configuration's, with the ending .inf.
    EXPECT_TRUE(f.exists("OTHER.inf"));
    EXPECT_FALSE(f.exists("update.inf"));
}

TEST(WizardRun, TheGameIsAskedToCloseBeforeTheInstallAndStartedAgain) {
    UpdateFolders f;
    newsOnly(f);
    // The file name has to match the EXE entry in the header, as the wizard signals a process only
    // if it runs that program.
    const std::string game = f.work.file("gunship");
    ASSERT_TRUE(test_WriteFile(game, test_ReadFile(GUNSHIP_DUMMY_GAME)));
    chmod(game.c_str(), 0755);
    pid_t pid = 0;
    ASSERT_EQ(test_Spawn(&pid, game, {}, test_EnvironmentWithout({}), f.work.path), 0);
    // The game has its signal handler once it has noted its start.
    ASSERT_TRUE(test_WaitFor([&] { return has(f.read("game.log"), "start " + std::to_string(pid) + "\n"); }));
    const WizardRun r = f.run({std::to_string(pid), "/force", "/log"}, kAcceptAll);
    int status = 0;
    // The game is a child of this test, so after its end it stays a zombie until collected. The
    // wizard has to count it as closed in that state, because this call comes only after the run.
    waitpid(pid, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "\"This process will attempt to close Gunship if open.\"")) << r.transcript;
    // The restarted game notes its start; then it is sent away.
    std::string log;
    test_WaitFor([&] {
        log = f.read("game.log");
        // Three lines are expected: the first start, its SIGTERM and the second start. The result
        // of the wait is not checked, since the comparisons below print the log if a line is
        // missing.
        return std::count(log.begin(), log.end(), '\n') >= 3;
    });
    const std::string p = std::to_string(pid);
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the substring is exactly the first two lines.
    EXPECT_EQ(log.substr(0, log.find('\n', log.find('\n') + 1) + 1), "start " + p + "\nSIGTERM " + p + "\n") << log;
    // Searching from position 1 skips the "start " at the very beginning and finds the restarted
    // game's line; the 6 added below is the length of that word with its blank.
    const size_t again = log.find("start ", 1);
    ASSERT_NE(again, std::string::npos) << log;
    const int restarted = std::stoi(log.substr(again + 6));
    EXPECT_NE(restarted, pid);
    // The wizard started this process, not the test, so there is no child to wait for.
    kill(restarted, SIGTERM);
    EXPECT_EQ(f.read("news.txt"), kNews);
}

TEST(WizardRun, AProcessThatIsNotTheGameIsNeverSignalled) {
    UpdateFolders f;
    newsOnly(f);
    // The same program under another name: the wizard asks, nothing closes, and the person
    // gives up on the wait.
    const std::string other = f.work.file("notgame");
    ASSERT_TRUE(test_WriteFile(other, test_ReadFile(GUNSHIP_DUMMY_GAME)));
    chmod(other.c_str(), 0755);
    pid_t pid = 0;
    ASSERT_EQ(test_Spawn(&pid, other, {}, test_EnvironmentWithout({}), f.work.path), 0);
    const WizardRun r = f.run({std::to_string(pid), "/force"}, "LICENSE 1\n101 1026\nbox CANCEL\n", {}, 90);
    EXPECT_EQ(r.exitCode, 1) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "Attempts to close down Gunship have failed. Please close down Gunship.")) << r.transcript;
    EXPECT_FALSE(f.exists("news.txt"));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0) << "still running";
    // SIGKILL cannot be handled, so ending the process this way adds no line to the log that is
    // searched next.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(f.read("game.log").find("SIGTERM"), std::string::npos);
}

TEST(WizardRun, ANewWizardArrivesAsUpdateNewAndIsHandedOver) {
    UpdateFolders f;
    f.writeConfig();
    const size_t wiz = f.serve("update", "the next wizard", true);
    const size_t news = f.serve("news.txt", kNews, true);
    f.writeCommandFile("[HEADER]\nEXE=gunship\n[PRECHECK]\n" + item("UPD", "update", 1700000400, wiz) + "[COPY]\n" +
                       item("COPY", "news.txt", 1700000000, news));
    // The swap program must already lie in the folder as an executable, since the wizard starts it
    // for the handover and it is not among the files served.
    ASSERT_TRUE(test_WriteFile(f.work.file("wizswap"), test_ReadFile(GUNSHIP_SWAP_STUB)));
    chmod(f.work.file("wizswap").c_str(), 0755);
    const WizardRun r = f.run({"/force", "/log"}, "LICENSE 1\n");
    EXPECT_EQ(r.exitCode, 3) << r.transcript;
    // The new wizard is stored beside the running one under its own name; replacing the old file
    // is left to wizswap.
    EXPECT_EQ(f.read("UPDATE.NEW"), "the next wizard");
    EXPECT_EQ(f.mtime("UPDATE.NEW"), 1700000400);
    EXPECT_TRUE(has(r.transcript, "A new version of the Update Wizard has been downloaded.")) << r.transcript;
    // The stub runs on its own and may write after the wizard has ended. Waiting for the line's
    // end avoids comparing half a line.
    test_WaitFor([&] { return f.read("stub.log").find('\n') != std::string::npos; });
    // The switches of the first run are passed on in capitals, after /RUN, so the next wizard
    // continues with the same options.
    EXPECT_EQ(f.read("stub.log"), "wizswap /RUN /FORCE /LOG\n");
    // A handover does not count as a finished update, so no next check is set.
    EXPECT_EQ(f.stateDat(), 0);
}

TEST(WizardRun, NamesThatLeadOutOfTheFolderAreRefusedAndNothingIsTouched) {
    // The names cover a climb at the start, a climb in the middle, an absolute path and both kinds
    // of slash. "-x" stays inside the folder but begins like a switch, and is refused too.
    const char* const bad[] = {"../x", "/tmp/x", "\\x", "-x", "a/../../x", "a\\..\\x"};
    for (const char* name : bad) {
        UpdateFolders f;
        f.writeConfig();
        // A good item stands before the bad one. Its absence afterwards shows that the whole list
        // is checked before the first file is installed.
        const size_t news = f.serve("news.txt", kNews, true);
        // The content is 3 bytes long, as listed below, so a wrong size cannot be what stops the
        // run.
        f.serve("x", "bad", false);
        f.writeCommandFile("[HEADER]\nEXE=gunship\n[COPY]\n" + item("COPY", "news.txt", 1700000000, news) +
                           item("COPY", name, 1700000000, 3));
        // What lies outside the folder is compared before and after: another program may
        // own a file of that name there, and it must be left as it was.
        const std::string outside[] = {f.work.path + "/../x", "/tmp/x"};
        // Joins content and modification time into one string, so even a rewrite with the same
        // bytes shows as a change.
        auto look = [](const std::string& p) {
            struct stat st;
            if (stat(p.c_str(), &st) != 0) return std::string("(none)");
            return S_ISREG(st.st_mode) ? test_ReadFile(p) + "@" + std::to_string(st.st_mtime) : std::string("(folder)");
        };
        const std::string before[] = {look(outside[0]), look(outside[1])};
        const WizardRun r = f.run({}, kAcceptAll);
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(has(r.transcript, "may not be written")) << name << r.transcript;
        EXPECT_FALSE(f.exists("news.txt")) << name;
        for (int i = 0; i < 2; i++) EXPECT_EQ(look(outside[i]), before[i]) << name << ": " << outside[i];
    }
}

TEST(WizardRun, AFileOfAnotherSizeThanListedIsNeverInstalled) {
    UpdateFolders f;
    f.writeConfig();
    const size_t news = f.serve("news.txt", kNews, true);
    // One byte more than the server holds is enough to reject the file.
    f.writeCommandFile("[HEADER]\n[COPY]\n" + item("COPY", "news.txt", 1700000000, news + 1));
    test_WriteFile(f.work.file("news.txt"), "the old news");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(f.read("news.txt"), "the old news");
    EXPECT_FALSE(leftovers(f));
}

TEST(WizardRun, ACutCompressedFileFailsItsItemAndLeavesTheOldFile) {
    UpdateFolders f;
    f.writeConfig();
    f.serve("news.txt", kNews, true);
    std::string cut = test_ReadFile(f.serverDir() + "/news.txt");
    // The cut is made on the server's copy after compression, so the stream breaks off before its
    // end.
    cut.resize(cut.size() - 5);
    test_WriteFile(f.serverDir() + "/news.txt", cut);
    // The list gives the cut size, so the size check passes and the failure comes from the
    // expansion.
    f.writeCommandFile("[HEADER]\n[COPY]\n" + item("COPY", "news.txt", 1700000000, cut.size()));
    test_WriteFile(f.work.file("news.txt"), "the old news");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "ERROR: An error during file decompression.")) << r.transcript;
    EXPECT_EQ(f.read("news.txt"), "the old news");
    EXPECT_FALSE(leftovers(f));
}

TEST(WizardRun, AFileNotInTheLzFormatArrivesByteForByte) {
    UpdateFolders f;
    f.writeConfig();
    std::string bytes;
    // As 7 is odd, the low byte of i * 7 runs through all 256 values every 256 steps. Zero bytes,
    // line ends and values above 127 all occur, so any handling as text would show.
    for (int i = 0; i < 3000; i++) bytes += static_cast<char>(i * 7);
    const size_t size = f.serve("data.bin", bytes, false);
    f.writeCommandFile("[HEADER]\n[COPY]\n" + item("COPY", "data.bin", 1700000000, size));
    EXPECT_EQ(f.run({}, kAcceptAll).exitCode, 0);
    EXPECT_EQ(f.read("data.bin"), bytes);
}

TEST(WizardRun, AResourceWhoseEncodeFailsKeepsItsLooseFile) {
    UpdateFolders f;
    withPacker(f);
    // The variable makes the packer stub fail on the call that names res1.txt. In a run that
    // succeeds the loose file is removed, so keeping it depends on the packer's return code.
    const WizardRun r = f.run({}, kAcceptAll, {"GUNSHIP_STUB_FAIL=res1.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "ERROR: PACK returned error code 3. (pack game.pff res1.txt /ENCODE)")) << r.transcript;
    EXPECT_EQ(f.read("res1.txt"), "resource one\n");
}

TEST(WizardRun, AMissingArchiveStopsTheRun) {
    UpdateFolders f;
    newsOnly(f);
    // Replaces the list from newsOnly with one that names an archive nobody has created. The
    // message is checked too, because exit code 2 alone would not tell this error from others.
    f.writeCommandFile("[HEADER]\nDST=game.pff\n[COPY]\nCOPY=news.txt,1700000000,5\n");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "ERROR: Resource file could not be found or opened.")) << r.transcript;
}

TEST(WizardRun, WithoutTheDriveFolderTheFetchFails) {
    UpdateFolders f;
    newsOnly(f);
    // With the drive setting emptied, the first fetch, that of the command file, already fails.
    const WizardRun r = f.run({}, kAcceptAll, {"GUNSHIP_DRIVE_U="});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "ERROR: File (GUNSHIP.CMD) could not be found or opened.")) << r.transcript;
}

TEST(WizardRun, AServerThatIsNotThereEndsTheRunWithTheSocketError) {
    UpdateFolders f;
    // Nothing listens at this loopback address.
    test_WriteFile(f.work.file("UPDATE.WIZ"), "[HEADER]\r\nCMD=GUNSHIP.CMD\r\nURL=127.0.0.77\r\nDIR=pub\r\n");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.transcript, "WS_ERR: Connection refused.")) << r.transcript;
    EXPECT_TRUE(has(f.read("zentftp.log"), "Connecting to ftp server")) << f.read("zentftp.log");
}
