/*
 * Builds the two folders a wizard test needs, runs the wizard program in one of them and reads
 * back what it left there. A test first writes UPDATE.WIZ into the working folder and fills the
 * server's srv folder with files and a command file, then calls run(). That call starts the
 * program with a cleaned environment, in which drive U is the server folder, and waits for its end
 * or for the time limit. The exit code, the transcript and stderr come back together, and the read
 * functions look at the working folder afterwards.
 */
#include "tests/update/update_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Tests that expect the wizard to stop before its pages pass only the first of these steps.
const char* const kAcceptAll = "LICENSE 1\n101 1026\n102 1026\n";

namespace {
// Gives each line a CR LF end. A CR already there is dropped first, so "a\r\nb\n" becomes
// "a\r\nb\r\n" with no CR doubled.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
}  // namespace

// serve() and writeCommandFile() write into this folder, so it has to be there before them.
UpdateFolders::UpdateFolders() { mkdir(serverDir().c_str(), 0755); }

void UpdateFolders::writeConfig(const std::string& extraHeader) {
    // The extra lines come last and so still belong to [HEADER]. Each must bring its own line end.
    test_WriteFile(work.file("UPDATE.WIZ"), crlf("[HEADER]\nCMD=GUNSHIP.CMD\nDLG=Gunship\nDRIVE=U\nDIR=srv\n" + extraHeader));
}

void UpdateFolders::writeFtpConfig(const std::string& url, const std::string& extraHeader) {
    test_WriteFile(work.file("UPDATE.WIZ"), crlf("[HEADER]\nCMD=GUNSHIP.CMD\nDLG=Gunship\nURL=" + url + "\nDIR=srv\n" + extraHeader));
}

size_t UpdateFolders::serve(const std::string& name, const std::string& bytes, bool compress) {
    const std::string path = serverDir() + "/" + name;
    if (!compress) {
        test_WriteFile(path, bytes);
    } else {
        // The uncompressed copy lies beside srv, not in it, so the wizard does not find it there.
        // A name with a folder in it, such as near/news.txt, can be served only uncompressed,
        // because the copy's folder would not exist.
        const std::string plain = server.file("plain-" + name);
        test_WriteFile(plain, bytes);
        std::string out;
        EXPECT_EQ(test_RunDataTool("szdd compress \"" + plain + "\" \"" + path + "\"", &out), 0) << out;
    }
    // The size after compression, which is what the command file has to give for the item.
    return test_ReadFile(path).size();
}

void UpdateFolders::writeCommandFile(const std::string& text) {
    test_WriteFile(serverDir() + "/GUNSHIP.CMD", crlf(text));
}

void UpdateFolders::writeState(unsigned long dat) {
    test_WriteFile(work.file("update.inf"), "[UPDATE]\r\nDAT=" + std::to_string(dat) + "\r\n");
}

std::string UpdateFolders::read(const std::string& name) const { return test_ReadFile(work.file(name)); }

bool UpdateFolders::exists(const std::string& name) const {
    struct stat st;
    return stat(work.file(name).c_str(), &st) == 0;
}

long UpdateFolders::mtime(const std::string& name) const {
    struct stat st;
    return stat(work.file(name).c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

long UpdateFolders::stateDat(const std::string& name) const {
    const std::string text = read(name);
    const size_t at = text.find("DAT=");
    // Takes the first DAT= in the text and the digits after it; stol throws if no number follows.
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 4));
}

WizardRun UpdateFolders::run(const std::vector<std::string>& args, const std::string& script,
                             const std::vector<std::string>& extraEnv, int timeoutSeconds) {
    WizardRun r;
    // These files are kept out of the working folder, which holds just what the test and the
    // wizard put there.
    const std::string scriptPath = server.file("script.txt"), transcriptPath = server.file("transcript.txt"),
                      errPath = server.file("stderr.txt");
    test_WriteFile(scriptPath, script);
    test_WriteFile(transcriptPath, "");
    // Variables of the developer's own session, a display or any GUNSHIP_ setting, must not change
    // the run.
    std::vector<std::string> env = test_EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "GUNSHIP_"});
    env.push_back("GUNSHIP_DIALOG=headless");
    env.push_back("GUNSHIP_DRIVE_U=" + server.path);
    env.push_back("GUNSHIP_DIALOG_TRANSCRIPT=" + transcriptPath);
    if (!script.empty()) env.push_back("GUNSHIP_DIALOG_SCRIPT=" + scriptPath);
    // An extra entry takes the place of one of the same name.
    for (const std::string& e : extraEnv) {
        // The name is compared with its equals sign, so an entry does not push out another whose
        // name only begins the same.
        const std::string name = e.substr(0, e.find('=') + 1);
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, name.size(), name) == 0 ? env.erase(it) : it + 1;
        env.push_back(e);
    }
    pid_t pid = 0;
    // If the program does not start, the result keeps its exit code of -1.
    if (test_Spawn(&pid, program, args, env, work.path, nullptr, errPath.c_str()) != 0) return r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > end) {
            // The killed program is waited for as well, so none is left behind. As a signal ended
            // it, the exit code below becomes -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the wizard did not end within " << timeoutSeconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.transcript = test_ReadFile(transcriptPath);
    r.output = test_ReadFile(errPath);
    return r;
}
