/*
 * Gives the tests scratch folders, whole-file reads and writes, child processes, a polling wait
 * and a private X server. The classes own what they make: one object holds one folder or one
 * server process and gives it up in its destructor. The functions keep no state between calls and
 * report failure through their results, so a test has to check them. The content tool is run
 * through the shell and waited for, while a spawned program is left running and its pid is the
 * caller's to wait for.
 */
#include "tests/support/testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>


namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "gunship-test-XXXXXX").string();
    // mkdtemp writes the unique suffix over the X's in place, so it needs the string's own
    // writable buffer.
    char* made = mkdtemp(tmpl.data());
    path = made ? made : tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which would end the program
    // inside a destructor.
    fs::remove_all(path, ec);
}

std::string TempDir::file(const std::string& name) const { return path + "/" + name; }

bool test_WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// A missing file and an empty one both give an empty string; a test that must tell them apart has
// to check for the file itself.
std::string test_ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int test_RunDataTool(const std::string& args, std::string* output) {
    // The redirection puts standard error into the same pipe, so error messages are captured in
    // order with the normal output.
    std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (output) *output = out;
    // pclose gives a wait status, not an exit code: exit code 3 has to be unpacked by the macros.
    // An end other than a normal exit gives -1, like a pipe that could not be opened.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

extern char** environ;

std::vector<std::string> test_EnvironmentWithout(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        bool drop = false;
        // Entries are compared from their start, name and value together: "SDL_" drops
        // "SDL_VIDEODRIVER=offscreen", while "HOME=" with its equals sign drops HOME alone and
        // keeps HOMEDRIVE.
        for (const char* p : prefixes) drop = drop || strncmp(*e, p, strlen(p)) == 0;
        if (!drop) env.push_back(*e);
    }
    return env;
}

int test_Spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& dir, const char* input, const char* error) {
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once the vector holds all its strings, since growing it afterwards could
    // move them and leave the pointers dangling.
    for (std::string& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (std::string& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so relative input and error paths are looked
    // up in `dir`, not in this process's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    if (error) posix_spawn_file_actions_addopen(&actions, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int r = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

bool test_WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The condition is tested before the clock, so it is looked at once even with ms at 0, and
        // once more after the sleep that crosses the deadline.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool test_UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

TestXvfb::TestXvfb() {
    int fds[2];
    // On this return pid is still -1 and display empty, which callers read as no server and the
    // destructor as nothing to stop.
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached when Xvfb could not be run. _exit skips the exit handlers and stdio buffers
        // copied from the test process, which must not run or be flushed twice.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies makes read return 0 at
    // once instead of leaving the wait to time out.
    close(fds[1]);
    // The display's number comes once the server takes connections, its line end in a
    // write of its own: the pipe stays open until the whole line is read, as the server
    // ends when it cannot write it. A server that never gets there is given up on.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && line.size() < 32) {
        // The time left is worked out anew on each pass, so output arriving in pieces cannot
        // stretch the wait past 60 seconds in all.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // A line "99\n" gives ":99". Without a line end, or with nothing before it, display stays
    // empty.
    if (line.find('\n') != std::string::npos && line.find('\n') > 0) display = ":" + line.substr(0, line.find('\n'));
}

TestXvfb::~TestXvfb() {
    // The guard matters beyond tidiness: kill with a pid of -1 would signal every process this
    // user may signal.
    if (pid > 0) {
    kill(pid, SIGTERM);
    // Waiting reaps the child, so no zombie is left and the server is gone before the test goes
    // on.
    waitpid(pid, nullptr, 0);
    }
}
