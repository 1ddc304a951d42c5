// Helpers shared by the tests.
#pragma once
#include <string>

#include "platform/types.h"

// A fresh empty folder for one test, removed when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    // path + "/" + name
    std::string file(const std::string& name) const;
};

// Writes bytes to a file; false on failure.
bool test_WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string test_ReadFile(const std::string& path);
// Runs the content tool with the given arguments (each quoted); returns its exit code.
// Its output goes to *output when given.
int test_RunDataTool(const std::string& args, std::string* output = nullptr);

// The game's arenas at those sizes, each one started (a fatal failure when one cannot
// be), and a clean file manager.
void test_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize);
// The file manager cleared and the arenas given back.
void test_StopArenas();
