/*
 * Isolates the shell tests from the user's files and from each other. `WorkingFolder` moves the
 * whole process, its directory and environment, so two must not overlap unless nested.
 * `test_RunGame` leaves the process alone and gives the child its own directory and environment,
 * then polls it until it exits or time runs out.
 */
#include "tests/shell/shell_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// The leak checker's hook, called here directly so that the child gets the same suppressions
// through a file.
extern "C" const char* __lsan_default_suppressions();

WorkingFolder::WorkingFolder() {
    char buf[4096];
    oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
    const char* x = getenv("XDG_CONFIG_HOME");
    // Kept apart from the text because a variable that was unset must be unset again, not set to
    // empty.
    hadXdg = x != nullptr;
    oldXdg = x ? x : "";
    config = dir.file("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (chdir(dir.path.c_str()) != 0) abort();
}

WorkingFolder::~WorkingFolder() {
    // Leaves the folder before `dir` is destroyed, which happens after this body.
    if (chdir(oldCwd.c_str()) != 0) abort();
    if (hadXdg)
        setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

bool test_BuildDemoContent(const std::string& dir) {
    std::string out;
    // The demo update server goes inside the folder too: tests build side by side.
    int rc = test_RunDataTool(std::string("build \"") + GUNSHIP_SOURCE_DIR + "/content\" \"" + dir +
                                  "\" --update-server \"" + dir + "/.update-server\"",
                              &out);
    return rc == 0;
}

namespace {
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

GameRun test_RunGame(const std::string& cwd, const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const char* readyText) {
    GameRun run;
    std::string supp = cwd + "/.lsan.supp", errFile = cwd + "/.stderr";
    test_WriteFile(supp, __lsan_default_suppressions());
    std::vector<std::string> envs =
        test_EnvironmentWithout({"LSAN_OPTIONS=", "ASAN_OPTIONS=", "GUNSHIP_", "HOME=", "XDG_CONFIG_HOME="});
    envs.push_back("LSAN_OPTIONS=suppressions=" + supp);
    // The slow unwinder deadlocks once llvmpipe registers the frames of a compiled shader.
    envs.push_back("ASAN_OPTIONS=fast_unwind_on_malloc=1");
    envs.push_back("SDL_VIDEODRIVER=offscreen");
    envs.push_back("SDL_AUDIODRIVER=dummy");
    // The game's per-user files stay in the test's folder.
    bool ownXdg = false;
    // A caller's XDG_CONFIG_HOME is noted so that the default is not added as a second entry.
    for (const std::string& e : env) {
        envs.push_back(e);
        ownXdg = ownXdg || e.rfind("XDG_CONFIG_HOME=", 0) == 0;
    }
    envs.push_back("HOME=" + cwd);
    if (!ownXdg) envs.push_back("XDG_CONFIG_HOME=" + cwd + "/.config");

    pid_t pid;
    // A failed start returns the initial result: exit code -1 and no error text.
    if (test_Spawn(&pid, GUNSHIP_GAME, args, envs, cwd, "/dev/null", errFile.c_str()) != 0) return run;

    int status = 0;
    pid_t done = 0;
    // Without a ready text there is nothing to wait for, so no SIGTERM is ever sent.
    bool signalled = !readyText;
    for (double start = now(); now() - start < 120.0 && done == 0;) {
        done = waitpid(pid, &status, WNOHANG);
        if (done) break;
        // Reads the whole file each time, so a text written in pieces is still found.
        if (!signalled && test_ReadFile(errFile).find(readyText) != std::string::npos) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // Collects the killed child so no zombie stays; `exitCode` remains -1.
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.err = test_ReadFile(errFile);
    return run;
}
