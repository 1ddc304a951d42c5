#include "tests/support/testutil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/file.h"
#include "core/mem.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "gunship-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    path = made ? made : tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string TempDir::file(const std::string& name) const { return path + "/" + name; }

bool test_WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string test_ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int test_RunDataTool(const std::string& args, std::string* output) {
    std::string cmd = std::string("\"") + GUNSHIP_DATA_TOOL + "\" " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (output) *output = out;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

extern char** environ;

std::vector<std::string> test_EnvironmentWithout(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        bool drop = false;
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
    for (std::string& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (std::string& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    if (error) posix_spawn_file_actions_addopen(&actions, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int r = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

void test_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize) {
    mem_SetArenaSizes(mainSize, tempSize, sysSize);
    ASSERT_EQ(mem_Init(), 0);
    ASSERT_EQ(mem_InitTempMem(), 0);
    ASSERT_EQ(mem_InitSysMem(), 0);
    file_Init();
}

void test_StopArenas() {
    file_Init();
    mem_Shutdown();
}

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#ifdef TEST_ASAN
#define TEST_UNCHECKED __attribute__((no_sanitize_address, noinline))
#else
#define TEST_UNCHECKED
#endif

TEST_UNCHECKED MemBlockHeader test_MemHeader(const void* data) {
    const MemBlockHeader* h = reinterpret_cast<const MemBlockHeader*>(static_cast<const u8*>(data) - MEM_HEADER_SIZE);
    MemBlockHeader v;
    v.size = h->size;
    v.id = h->id;
    v.tag = h->tag;
    v.next = h->next;
    return v;
}

TEST_UNCHECKED void test_SetMemHeader(void* data, const MemBlockHeader& header) {
    MemBlockHeader* h = reinterpret_cast<MemBlockHeader*>(static_cast<u8*>(data) - MEM_HEADER_SIZE);
    h->size = header.size;
    h->id = header.id;
    h->tag = header.tag;
    h->next = header.next;
}

bool test_UnderAddressSanitizer() {
#ifdef TEST_ASAN
    return true;
#else
    return false;
#endif
}
