#include "tests/support/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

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
