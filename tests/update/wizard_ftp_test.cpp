// Whole runs of the wizard over FTP (pyftpdlib, and the scripted server where a real one
// will not misbehave), with the real packer and replacement program, and signed updates.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/crypto.h"
#include "tests/update/ftp_fake.h"
#include "tests/update/update_fixture.h"

namespace {

// The runs of blanks give the compression something to pack. A wizard that copied the file without
// expanding it would leave other bytes than these.
const std::string kNews = "news of the day\n  with blanks   and more blanks        to pack\n";

// One line of the command file, for example COPY=news.txt,1700000000,40 for a file that takes 40
// bytes on the server. The time is the one the installed file is to get.
std::string item(const std::string& key, const std::string& name, long time, size_t size) {
    return key + "=" + name + "," + std::to_string(time) + "," + std::to_string(size) + "\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// A signing key in the server's folder; its public half for SIGNKEY.
std::string makeKey(UpdateFolders& f) {
    std::string out;
    // The tool keeps the secret half in sign.key and prints the public half on its first line,
    // which the caller puts into UPDATE.WIZ.
    EXPECT_EQ(test_RunDataTool("wiz keygen \"" + f.server.file("sign.key") + "\"", &out), 0) << out;
    return out.substr(0, out.find('\n'));
}

// Signing adds the hashes of the listed files to the command file and puts the signature beside it
// as GUNSHIP.CMD.sig. It must therefore come after the last change to the command file and to the
// files it names.
void sign(UpdateFolders& f) {
    std::string out;
    EXPECT_EQ(test_RunDataTool("wiz sign \"" + f.server.file("sign.key") + "\" \"" + f.serverDir() + "/GUNSHIP.CMD\"", &out),
              0)
        << out;
}

// The entry as the game's reader loads it from the working folder's archive.
std::string archived(UpdateFolders& f, const std::string& name) {
    // The extracted copy goes to the server's folder, so the checks on the working folder do not
    // meet it.
    std::string out;
    if (test_RunDataTool("pff extract \"" + f.work.file("ravero.pff") + "\" " + name + " \"" + f.server.file("x.out") +
                             "\"",
                         &out) != 0)
        return "missing: " + out;
    return test_ReadFile(f.server.file("x.out"));
}

// The real packer on the server, a resource for it, news to copy, and the game's archive
// in the working folder.
void packerUpdate(UpdateFolders& f, const std::string& resource = "sky.tga") {
    // The packer itself is delivered by the update: RESEXE names it, and SRC names the list that
    // it compares with the archive. The sizes are those serve() returns, so they fit the
    // compressed files.
    const size_t pack = f.serve("pack", test_ReadFile(GUNSHIP_PACK), true);
    const size_t res = f.serve(resource, "the sky, in bytes", true);
    const size_t news = f.serve("news.txt", kNews, true);
    // The list is served as plain text. The archive made below has no entry for the resource, so
    // the packer has to ask for it.
    const size_t work = f.serve("work.lst", "[ADD]\r\nFILE=" + resource + ",1700000300," + std::to_string(res) + "\r\n", false);
    f.writeCommandFile("[HEADER]\nDST=ravero.pff\nPRODUCT=Gunship\n[PRECHECK]\n" + item("RESEXE", "pack", 1700000100, pack) +
                       item("SRC", "work.lst", 1700000200, work) + "[COPY]\n" + item("COPY", "news.txt", 1700000000, news));
    test_WriteFile(f.work.file("old.txt"), "in the archive before");
    std::string out;
    // The archive starts with one entry. Its loose file is removed afterwards, so old.txt can
    // later be found only inside the archive.
    EXPECT_EQ(test_RunDataTool("pff create \"" + f.work.file("ravero.pff") + "\" \"" + f.work.file("old.txt") + "\"", &out), 0)
        << out;
    unlink(f.work.file("old.txt").c_str());
}

}  // namespace

TEST(WizardFtp, AFullSignedRunOverFtpFetchesExpandsInstallsAndPacks) {
    if (!test_HavePyFtpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    UpdateFolders f;
    PyFtpd ftpd(f.server.path, 31, "unused", f.server.path);
    ASSERT_TRUE(ftpd.ready()) << test_ReadFile(f.server.file("ftpd.err"));
    f.writeFtpConfig(ftpd.url(), "SIGNKEY=" + makeKey(f) + "\n");
    // The order matters: the files and the command file have to be complete before sign() takes
    // their hashes.
    packerUpdate(f);
    sign(f);
    const long before = time(nullptr);
    const WizardRun r = f.run({}, kAcceptAll);
    ASSERT_EQ(r.exitCode, 0) << r.transcript << r.output;
    EXPECT_EQ(f.read("news.txt"), kNews) << "SZDD expanded";
    // The time comes from the command file's item, not from the moment of the download.
    EXPECT_EQ(f.mtime("news.txt"), 1700000000);
    // The packer arrives as plain data, so the wizard has to set the right to execute it.
    EXPECT_TRUE(executable(f.work.file("pack")));
    EXPECT_EQ(archived(f, "SKY.TGA"), "the sky, in bytes");
    EXPECT_EQ(archived(f, "old.txt"), "in the archive before");
    EXPECT_FALSE(f.exists("sky.tga")) << "the packed resource's loose file goes";
    // DAT moves at least 7 * 86400 = 604800 seconds, seven days, past the start of the run.
    EXPECT_GE(f.stateDat(), before + 7 * 86400);
    const std::string log = f.read("zentftp.log");
    EXPECT_TRUE(has(log, "RETR GUNSHIP.CMD\r\n")) << log;
    EXPECT_TRUE(has(log, "RETR GUNSHIP.CMD.sig\r\n")) << log;
    EXPECT_TRUE(has(log, "RETR sky.tga\r\n")) << log;
    EXPECT_TRUE(has(log, "PASS \r\n")) << log;
    EXPECT_FALSE(has(log, "anonymous@")) << "no password in the log";
}

// Each case makes a correct signed update in folders of its own, spoils one thing after the
// signing and expects exit code 2, its message and nothing installed. The update comes from drive
// U, as the signature has to hold there just as over FTP.
TEST(WizardFtp, SignedUpdatesRefuseWhatTheKeyDidNotSign) {
    struct Case {
        const char* what;
        std::function<void(UpdateFolders&)> spoil;
        const char* message;
        const char* script;  // the dialogs' answers up to the failure
    } cases[] = {
        {"a file changed on the server after signing",
         [](UpdateFolders& f) {
             std::string news = test_ReadFile(f.serverDir() + "/news.txt");
             // Turning over one bit keeps the length of the file, so only the hash can show the
             // change. This comes out once the file has been fetched, so the script has to answer
             // the pages up to the download.
             news.back() ^= 1;
             test_WriteFile(f.serverDir() + "/news.txt", news);
         },
         "ERROR: File (news.txt) is not the file the signed update lists.", kAcceptAll},
        {"a command file changed after signing",
         [](UpdateFolders& f) {
             // The added section would have the wizard remove the game's archive. The signature
             // covers the whole text, so the file is refused before the pages appear, and the
             // script needs no answer for them.
             test_WriteFile(f.serverDir() + "/GUNSHIP.CMD",
                            test_ReadFile(f.serverDir() + "/GUNSHIP.CMD") + "[REMOVE]\r\nREMOVE=ravero.pff\r\n");
         },
         "does not carry the update server's signature", "LICENSE 1\n"},
        {"no signature", [](UpdateFolders& f) { unlink((f.serverDir() + "/GUNSHIP.CMD.sig").c_str()); },
         "ERROR: File (GUNSHIP.CMD.sig) could not be found or opened.", "LICENSE 1\n"},
        {"an item without its hash",
         [](UpdateFolders& f) {
             // The text read here already has the hashes that sign() added for the other items, so
             // only the new EXE line lacks one.
             std::string cmd = test_ReadFile(f.serverDir() + "/GUNSHIP.CMD");
             cmd += "[EXECUTE]\r\nEXE=tool,1700000000,5\r\n";
             test_WriteFile(f.serverDir() + "/tool", "#!/bin/sh");
             test_WriteFile(f.serverDir() + "/GUNSHIP.CMD", cmd);
             // Signed by the key itself, as a signer of the server's own would: the file
             // names one without its hash.
             std::string key = test_ReadFile(f.server.file("sign.key"));
             u8 secret[PL_SIGN_SECRET_BYTES], sig[PL_SIGNATURE_BYTES];
             // The key file begins with the secret half in hex, two digits a byte. A failed ASSERT
             // here leaves only this lambda; the run after it still takes place.
             ASSERT_TRUE(pl_HexBytes(key.substr(0, 2 * PL_SIGN_SECRET_BYTES).c_str(), secret, sizeof secret));
             ASSERT_TRUE(pl_Sign(cmd.data(), cmd.size(), secret, sig));
             // The signature file holds the raw bytes of the signature, not hex.
             test_WriteFile(f.serverDir() + "/GUNSHIP.CMD.sig", std::string(reinterpret_cast<char*>(sig), sizeof sig));
         },
         "ERROR: The signed update gives no hash for a file (EXE: ", "LICENSE 1\n"},
    };
    for (const Case& c : cases) {
        UpdateFolders f;
        f.writeConfig("SIGNKEY=" + makeKey(f) + "\n");
        packerUpdate(f);
        sign(f);
        // Only now, after the signing, is the update spoiled; sign() would otherwise cover the
        // change.
        c.spoil(f);
        const WizardRun r = f.run({}, c.script);
        EXPECT_EQ(r.exitCode, 2) << c.what << r.transcript;
        EXPECT_TRUE(has(r.transcript, c.message)) << c.what << r.transcript;
        EXPECT_FALSE(f.exists("news.txt")) << c.what;
        EXPECT_FALSE(f.exists("tool")) << c.what;
    }
}

// The command file promises 5000 bytes of news.txt, but the server sends 2500 and resets the
// connection. The wizard has to report the reset and leave the older news.txt as it is.
TEST(WizardFtp, AFileCutInTheMiddleFailsAndTheInstalledOneStays) {
    UpdateFolders f;
    FakeFtp srv;
    const std::string cmd = "[HEADER]\r\nPRODUCT=Gunship\r\n[COPY]\r\nCOPY=news.txt,1700000000,5000\r\n";
    // The server expects the wizard's commands in just this order: log in, change folder, list the
    // names, then fetch the two files. A change in the order in which the wizard talks to a server
    // has to be made here too.
    srv.start([&](FakeFtpSession& s) {
        s.login();
        s.expect("CWD srv");
        s.send("250 ok\r\n");
        s.expect("TYPE A");
        s.send("200 ascii\r\n");
        s.expect("PORT");
        s.send("200 port ok\r\n");
        s.expect("NLST");
        s.send("150 listing\r\n");
        s.dataConnect();
        s.dataSend("GUNSHIP.CMD\r\nnews.txt\r\n");
        s.dataClose();
        s.send("226 listed\r\n");
        for (const char* name : {"GUNSHIP.CMD", "news.txt"}) {
            s.expect("TYPE I");
            s.send("200 binary\r\n");
            s.expect("PORT");
            s.send("200 port ok\r\n");
            s.expect((std::string("RETR ") + name).c_str());
            s.send("150 sending\r\n");
            s.dataConnect();
            // GUNSHIP.CMD is sent whole, since without it the wizard would not know of news.txt.
            // Only the second file is cut.
            if (name[0] == 'G') {
                s.dataSend(cmd);
                s.dataClose();
                s.send("226 sent\r\n");
            } else {
                s.dataSend(std::string(2500, 'n'));
                // Gives the wizard time to read the first half, because a reset can throw away
                // data that has not been read yet.
                s.pause(100);
                s.dataReset();
                s.send("426 connection lost\r\n");
            }
        }
        s.pause(500);
    });
    f.writeFtpConfig(srv.url());
    test_WriteFile(f.work.file("news.txt"), "yesterday's news");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(srv.finish(), "");
    EXPECT_EQ(r.exitCode, 2) << r.transcript << r.output;
    EXPECT_TRUE(has(r.transcript, "WS_ERR: The virtual circuit was reset by the remote side executing an abortive close."))
        << r.transcript;
    // The half that did arrive must not have been written over the installed file.
    EXPECT_EQ(f.read("news.txt"), "yesterday's news");
    // The state file is there, with DAT 0; without a DAT the result would be -1. A failed run does
    // not put the next check off.
    EXPECT_EQ(f.stateDat(), 0);
}

TEST(WizardFtp, AFailedEncodeKeepsItsLooseFile) {
    UpdateFolders f;
    f.writeConfig();
    // A name longer than an archive record holds: the packer refuses it.
    packerUpdate(f, "a_resource_name_too_long.tga");
    const WizardRun r = f.run({}, kAcceptAll);
    EXPECT_EQ(r.exitCode, 2) << r.transcript;
    EXPECT_TRUE(has(r.transcript, "ERROR: PACK returned error code 1. (pack ravero.pff a_resource_name_too_long.tga /ENCODE)"))
        << r.transcript;
    // With the entry not in the archive, the loose file is the only copy and must stay.
    EXPECT_EQ(f.read("a_resource_name_too_long.tga"), "the sky, in bytes");
    EXPECT_EQ(archived(f, "old.txt"), "in the archive before");
    // The files to copy are installed even though the packing failed.
    EXPECT_EQ(f.read("news.txt"), kNews);
}

TEST(WizardFtp, ANewWizardTakesTheOldOnesPlaceThroughWizswapAndRuns) {
    // The wizard runs from a copy, which the new one replaces; on the working folder's file
    // system and, where there is one, on another.
    std::vector<std::string> roots = {""};
    struct stat tmp, shm;
    // /dev/shm is of use only if it is another device than the temporary folder and can be written
    // to. A rename cannot cross file systems, so the exchange has to work there in some other way.
    if (stat("/dev/shm", &shm) == 0 && stat(std::filesystem::temp_directory_path().c_str(), &tmp) == 0 &&
        shm.st_dev != tmp.st_dev && access("/dev/shm", W_OK) == 0)
        roots.push_back("/dev/shm");
    for (const std::string& root : roots) {
        UpdateFolders f;
        // The process id keeps the folders of test runs at the same time apart.
        std::string bin = root.empty() ? f.server.file("bin") : root + "/gunship-wizswap-" + std::to_string(getpid());
        mkdir(bin.c_str(), 0755);
        const std::string wizard = bin + "/update";
        ASSERT_TRUE(test_WriteFile(wizard, test_ReadFile(GUNSHIP_UPDATE)));
        chmod(wizard.c_str(), 0755);
        // run() starts this copy, since the update writes over the program's own file, and the
        // built wizard is needed by the other tests.
        f.program = wizard;
        ASSERT_TRUE(test_WriteFile(f.work.file("wizswap"), test_ReadFile(GUNSHIP_WIZSWAP)));
        chmod(f.work.file("wizswap").c_str(), 0755);
        f.writeConfig();
        // The new wizard is a small script that notes its arguments in ran.txt. The file thus
        // shows that it was started, in which folder and with which switches.
        const std::string next = "#!/bin/sh\necho \"the new wizard $*\" > ran.txt\n";
        const size_t size = f.serve("update", next, true);
        f.writeCommandFile("[HEADER]\n[PRECHECK]\n" + item("UPD", "update", 1700000400, size));
        const WizardRun r = f.run({"/force", "/log"}, "LICENSE 1\n");
        // Exit code 3 is that of a wizard that has handed over to wizswap; no page came up, so the
        // script needs one step only.
        EXPECT_EQ(r.exitCode, 3) << root << r.transcript << r.output;
        std::string ran;
        // wizswap waits for the old wizard to end first; a loaded machine takes its time.
        for (int i = 0; i < 6000 && (ran = f.read("ran.txt")).empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The switches /force and /log are handed on in capitals, behind an added /RUN.
        EXPECT_EQ(ran, "the new wizard /RUN /FORCE /LOG\n") << root;
        EXPECT_TRUE(test_ReadFile(wizard) == next) << root << ": the wizard's file is not the new one";
        EXPECT_TRUE(executable(wizard)) << root;
        EXPECT_FALSE(f.exists("UPDATE.NEW")) << root;
        // The folder under /dev/shm does not go with the fixture, and rmdir takes only an empty
        // one. A leftover temporary file is therefore removed too, if there is one.
        unlink(wizard.c_str());
        unlink((wizard + ".$$$").c_str());
        rmdir(bin.c_str());
    }
}

// The wizard ends as soon as it has started wizswap, which on a loaded machine may look for
// it only afterwards, when another process has taken it over: the note of its creator still
// names the wizard. A note handed down from a process that still runs and is not the
// parent names no wizard of this run.
TEST(Wizswap, AWizardThatEndedBeforeTheLookIsStillReplacedAndAHandedDownNoteIsNot) {
    // The id of a process that has ended: the wizard, gone before wizswap looked.
    pid_t ended = 0;
    ASSERT_EQ(test_Spawn(&ended, "/bin/true", {}, test_EnvironmentWithout({}), "/"), 0);
    // Waiting for the process is part of the preparation: until then the system keeps its id, and
    // it would still count as present.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    // A process that runs on, not wizswap's parent.
    TempDir games;
    // The program is copied so that the running process has a file and a name of its own,
    // different from the wizard's path that the note gives.
    const std::string runner = games.file("gunship");
    ASSERT_TRUE(test_WriteFile(runner, test_ReadFile(GUNSHIP_DUMMY_GAME)));
    chmod(runner.c_str(), 0755);
    pid_t running = 0;
    ASSERT_EQ(test_Spawn(&running, runner, {}, test_EnvironmentWithout({}), games.path), 0);
    const struct {
        const char* what;
        pid_t creator;
        bool replaced;
    } cases[] = {{"the wizard ended", ended, true}, {"a note from further up", running, false}};
    for (const auto& c : cases) {
        UpdateFolders f;
        const std::string bin = f.server.file("bin");
        mkdir(bin.c_str(), 0755);
        const std::string wizard = bin + "/update";
        ASSERT_TRUE(test_WriteFile(wizard, "the old wizard"));
        chmod(wizard.c_str(), 0755);
        ASSERT_TRUE(test_WriteFile(f.work.file("wizswap"), test_ReadFile(GUNSHIP_WIZSWAP)));
        chmod(f.work.file("wizswap").c_str(), 0755);
        const std::string next = "#!/bin/sh\necho \"the new wizard $*\" > ran.txt\n";
        // The test takes the old wizard's part here: it lays the new file ready as UPDATE.NEW and
        // starts wizswap itself, so wizswap's parent is the test and not a wizard.
        ASSERT_TRUE(test_WriteFile(f.work.file("UPDATE.NEW"), next));
        // A note inherited from the test's own environment would compete with the one set next.
        std::vector<std::string> env = test_EnvironmentWithout({"GUNSHIP_"});
        // The note is a process id, a blank and the path of the program. Both cases give the same
        // path; they differ only in whether that process still runs.
        env.push_back("GUNSHIP_CREATOR=" + std::to_string(c.creator) + " " + wizard);
        pid_t swap = 0;
        ASSERT_EQ(test_Spawn(&swap, f.work.file("wizswap"), {"/RUN", "/FORCE"}, env, f.work.path, nullptr,
                             f.server.file("wizswap.err").c_str()),
                  0);
        int status = 0;
        ASSERT_TRUE(test_WaitFor([&] { return waitpid(swap, &status, WNOHANG) == swap; }, 120000)) << c.what;
        const std::string err = test_ReadFile(f.server.file("wizswap.err"));
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        if (c.replaced) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": " << err;
            std::string ran;
            // wizswap may be gone before the script has written its line, so the test waits for
            // the text.
            EXPECT_TRUE(test_WaitFor([&] { return !(ran = f.read("ran.txt")).empty(); })) << c.what;
            EXPECT_EQ(ran, "the new wizard /RUN /FORCE\n") << c.what;
            EXPECT_EQ(test_ReadFile(wizard), next) << c.what;
            EXPECT_FALSE(f.exists("UPDATE.NEW")) << c.what;
        } else {
            // In the refused case nothing may have moved: the old program is in its place and
            // UPDATE.NEW is still there for a later try.
            EXPECT_EQ(WEXITSTATUS(status), 1) << c.what << ": " << err;
            EXPECT_TRUE(has(err, "cannot find the update wizard's program")) << c.what << ": " << err;
            EXPECT_EQ(test_ReadFile(wizard), "the old wizard") << c.what;
            EXPECT_TRUE(f.exists("UPDATE.NEW")) << c.what;
        }
    }
    // The second process runs until it is told to end, and is then waited for so that it does not
    // stay behind.
    kill(running, SIGTERM);
    waitpid(running, nullptr, 0);
}

TEST(WizardFtp, FilesTheLocalFolderListsComeFromThereAndARerunFindsNothingNew) {
    if (!test_HavePyFtpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    UpdateFolders f;
    PyFtpd ftpd(f.server.path, 32, "unused", f.server.path);
    ASSERT_TRUE(ftpd.ready()) << test_ReadFile(f.server.file("ftpd.err"));
    // The configuration's folders are absolute, so that the wizard can change back.
    test_WriteFile(f.work.file("UPDATE.WIZ"),
                   "[HEADER]\r\nCMD=GUNSHIP.CMD\r\nURL=" + ftpd.url() + "\r\nDIR=/srv\r\nLOCAL=/srv/near\r\n");
    mkdir((f.serverDir() + "/near").c_str(), 0755);
    const size_t size = f.serve("news.txt", "news from far away", false);
    // Both texts of news.txt are 18 bytes long, so the one size in the command file fits either.
    // Only the content tells which folder the file came from.
    f.serve("near/news.txt", "news from near by!", false);
    const size_t other = f.serve("other.txt", "only far away", false);
    f.writeCommandFile("[HEADER]\nPRODUCT=Gunship\n[COPY]\n" + item("COPY", "news.txt", 1700000000, size) +
                       item("COPY", "other.txt", 1700000000, other));
    const WizardRun r = f.run({}, kAcceptAll);
    ASSERT_EQ(r.exitCode, 0) << r.transcript << r.output;
    EXPECT_EQ(f.read("news.txt"), "news from near by!");
    // The near folder has no other.txt, so this one has to come from /srv after the wizard has
    // changed back.
    EXPECT_EQ(f.read("other.txt"), "only far away");
    const std::string log = f.read("zentftp.log");
    EXPECT_TRUE(has(log, "CWD /srv/near\r\n")) << log;
    EXPECT_TRUE(has(log, "NLST\r\n")) << log;
    // Everything in place with its time: nothing is offered.
    // A script keeps the contact dialog open while the wizard waits for the server.
    const WizardRun again = f.run({"/check"}, "101 1026\n");
    EXPECT_EQ(again.exitCode, 0) << again.transcript;
    EXPECT_TRUE(has(again.transcript, "\"No update needed.\"")) << again.transcript;
}
