// Processes on posix_spawn and waitpid. A handle is a record of the child's id and, once
// it has been collected, its exit code.
#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct PlProcess {
    pid_t pid;
    bool ended;
    DWORD code;
};

// Collects the child when it has ended; true once it has.
bool reap(PlProcess* p, bool block) {
    if (p->ended) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(p->pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    p->ended = true;
    if (r < 0) p->code = 0xFFFFFFFFu;  // not ours to collect: it is gone all the same
    else if (WIFEXITED(status)) p->code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) p->code = 128u + static_cast<DWORD>(WTERMSIG(status));
    else p->code = 0xFFFFFFFFu;
    return true;
}

// The environment entry in which a child started by this layer finds its creator:
// "<pid> <program path>".
constexpr const char kCreatorEntry[] = "GUNSHIP_CREATOR=";

// This process's environment for a child: its own creator entry in place of any other.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, kCreatorEntry, sizeof kCreatorEntry - 1) != 0) env.push_back(*e);
    char self[4096];
    if (pl_ProcessProgramPath(static_cast<DWORD>(getpid()), self, sizeof self))
        env.push_back(std::string(kCreatorEntry) + std::to_string(getpid()) + " " + self);
    return env;
}

u64 nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

}  // namespace

namespace {

// Starts argv[0] with the file actions given; the handle into info.
BOOL spawn(const char* const* argv, posix_spawn_file_actions_t* actions, PROCESS_INFORMATION* info) {
    std::string program;
    char resolved[4096];
    program = pl_ResolvePath(argv[0], resolved, sizeof resolved) ? resolved : argv[0];
    // A program given by a bare name would be a file of the working folder to Windows; it
    // is here too, and never one found on PATH.
    if (program.find('/') == std::string::npos) program = "./" + program;
    std::vector<std::string> envStore = childEnvironment();
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), actions, nullptr, const_cast<char* const*>(argv), envp.data());
    if (rc != 0) {
        errno = rc;
        return FALSE;
    }
    PlProcess* p = new PlProcess{pid, false, STILL_ACTIVE};
    if (info) *info = PROCESS_INFORMATION{p, static_cast<DWORD>(pid)};
    else delete p;
    return TRUE;
}

}  // namespace

size_t pl_SplitCommandLine(const char* text, char* buffer, size_t bufferSize, char** tokens, size_t maxTokens) {
    if (!text || !buffer || !tokens || !bufferSize || !maxTokens) return 0;
    size_t count = 0, used = 0;
    bool quoted = false;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        if (count == maxTokens) break;
        const size_t start = used;
        bool fits = true;
        for (; *p; ++p) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) break;
            if (used + 1 >= bufferSize) {
                fits = false;
                break;
            }
            buffer[used++] = *p;
        }
        // An empty token ("") needs room for its terminator all the same.
        if (!fits || used >= bufferSize) break;
        buffer[used++] = 0;
        tokens[count++] = buffer + start;
    }
    return count;
}

BOOL CreateProcess(const char* applicationName, const char* commandLine, const STARTUPINFO* startup,
                   PROCESS_INFORMATION* info) {
    if (info) *info = PROCESS_INFORMATION{nullptr, 0};
    if (!commandLine) commandLine = "";
    const size_t length = strlen(commandLine);
    std::string buffer(length + 1, '\0');
    std::vector<char*> argv(length / 2 + 2, nullptr);
    size_t n = pl_SplitCommandLine(commandLine, buffer.data(), buffer.size(), argv.data(), argv.size() - 1);
    if (applicationName && applicationName[0]) {
        if (n == 0) n = 1;
        argv[0] = const_cast<char*>(applicationName);
    }
    if (n == 0) return FALSE;
    argv[n] = nullptr;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return FALSE;
    bool ok = true;
    if (startup && (startup->dwFlags & STARTF_USESTDHANDLES) && startup->hStdOutput >= 0)
        ok = posix_spawn_file_actions_adddup2(&actions, startup->hStdOutput, STDOUT_FILENO) == 0;
    // No handle of this process reaches the program beyond the three standard ones.
    if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    BOOL started = ok ? spawn(argv.data(), &actions, info) : FALSE;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

bool pl_FindProgram(const char* name, char* path, size_t size) {
    if (!name || !name[0] || !path || !size) return false;
    auto take = [&](const std::string& candidate) {
        struct stat st;
        if (candidate.size() >= size || stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            access(candidate.c_str(), X_OK) != 0)
            return false;
        memcpy(path, candidate.c_str(), candidate.size() + 1);
        return true;
    };
    if (strchr(name, '/')) return take(name);
    const char* list = getenv("PATH");
    std::string dirs = list ? list : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty or relative entry would make the working folder a source of programs.
        if (!dir.empty() && dir[0] == '/' && take(dir + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

BOOL pl_CreateProcess(const char* const* argv, const char* stdoutPath, PROCESS_INFORMATION* info) {
    if (info) *info = PROCESS_INFORMATION{nullptr, 0};
    if (!argv || !argv[0] || !argv[0][0]) return FALSE;
    char resolved[4096];
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return FALSE;
    std::string out;
    if (stdoutPath) {
        out = pl_ResolvePath(stdoutPath, resolved, sizeof resolved) ? resolved : stdoutPath;
        if (posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return FALSE;
        }
    }
    BOOL started = spawn(argv, &actions, info);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

DWORD WaitForSingleObject(HANDLE process, DWORD ms) {
    PlProcess* p = static_cast<PlProcess*>(process);
    if (!p) return WAIT_FAILED;
    if (ms == INFINITE) {
        reap(p, true);
        return WAIT_OBJECT_0;
    }
    const u64 end = nowMs() + ms;
    for (;;) {
        if (reap(p, false)) return WAIT_OBJECT_0;
        const u64 now = nowMs();
        if (now >= end) return WAIT_TIMEOUT;
        const u64 step = end - now < 5 ? end - now : 5;
        timespec ts{0, static_cast<long>(step * 1000000u)};
        nanosleep(&ts, nullptr);
    }
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* code) {
    PlProcess* p = static_cast<PlProcess*>(process);
    if (!p || !code) return FALSE;
    *code = reap(p, false) ? p->code : STILL_ACTIVE;
    return TRUE;
}

BOOL CloseHandle(HANDLE process) {
    PlProcess* p = static_cast<PlProcess*>(process);
    if (!p) return FALSE;
    reap(p, false);
    delete p;
    return TRUE;
}

bool pl_ProcessAlive(DWORD pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    // kill() also reaches a process that has ended but not been collected; its state in
    // /proc tells (Z, or X while it goes).
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // "pid (name) S ...": the name may hold blanks and parentheses, so the state follows
    // the last ')'.
    const char* close = strrchr(buf, ')');
    if (!close || close[1] != ' ') return false;
    const char state = close[2];
    return state != 'Z' && state != 'X' && state != 'x';
}

bool pl_ProcessProgramPath(DWORD pid, char* out, size_t size) {
    if (!out || !size || pid == 0 || pid > 0x7FFFFFFFu) return false;
    char path[64], target[4096];
    snprintf(path, sizeof path, "/proc/%u/exe", pid);
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    // A program replaced on disk while it runs reads "... (deleted)".
    const char* deleted = " (deleted)";
    size_t len = static_cast<size_t>(n), dl = strlen(deleted);
    if (len > dl && !strcmp(target + len - dl, deleted)) target[len -= dl] = 0;
    if (len >= size) return false;
    memcpy(out, target, len + 1);
    return true;
}

bool pl_ProcessProgramName(DWORD pid, char* name, size_t size) {
    char target[4096];
    if (!name || !size || !pl_ProcessProgramPath(pid, target, sizeof target)) return false;
    const char* slash = strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    if (strlen(base) >= size) return false;
    memcpy(name, base, strlen(base) + 1);
    return true;
}

bool pl_AskProcessToEnd(DWORD pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return false;
    return kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD pl_ParentProcessId() { return static_cast<DWORD>(getppid()); }

bool pl_CreatorProcess(DWORD* pid, char* path, size_t size) {
    const char* v = getenv("GUNSHIP_CREATOR");
    if (!v || !pid || !path || !size) return false;
    char* end = nullptr;
    const unsigned long id = strtoul(v, &end, 10);
    if (end == v || *end != ' ' || id == 0 || id > 0x7FFFFFFFu) return false;
    const char* program = end + 1;
    // An entry handed down from further up names a process that is not this one's parent;
    // it is still running, or this process would have been taken over.
    if (id != static_cast<unsigned long>(getppid()) && pl_ProcessAlive(static_cast<DWORD>(id))) return false;
    const size_t len = strlen(program);
    if (!len || len >= size) return false;
    memcpy(path, program, len + 1);
    *pid = static_cast<DWORD>(id);
    return true;
}
