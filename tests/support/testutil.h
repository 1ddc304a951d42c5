// Helpers shared by the tests.
#pragma once
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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

// This process's environment, "NAME=value" each, without the entries that start with any
// of the prefixes.
std::vector<std::string> test_EnvironmentWithout(std::initializer_list<const char*> prefixes);
// Starts `program` with the arguments after it and the environment `env` in the folder
// `dir`; standard input comes from `input` and standard error goes to `error` (created or
// truncated), each this process's own when null. posix_spawn's result: 0 when started.
int test_Spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& dir, const char* input = nullptr,
               const char* error = nullptr);

// Looks every 10 ms until `done` holds, for `ms` milliseconds at most (generous: a loaded
// machine runs a sanitizer build's child processes late); whether it came to hold.
bool test_WaitFor(const std::function<bool()>& done, int ms = 30000);

// Whether this build runs under AddressSanitizer.
bool test_UnderAddressSanitizer();

// An X server of its own (Xvfb) on a free display, for the one test per toolkit that runs
// its real widgets; stopped when the object goes. `display` is empty when it did not start.
struct TestXvfb {
    pid_t pid = -1;
    std::string display;
    TestXvfb();
    ~TestXvfb();
    TestXvfb(const TestXvfb&) = delete;
    TestXvfb& operator=(const TestXvfb&) = delete;
};
