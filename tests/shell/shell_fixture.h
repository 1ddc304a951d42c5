// Shared by the shell tests: a temporary working folder with its own per-user
// configuration folder, and the game binary run as a child process.
#pragma once
#include <string>
#include <vector>

#include "tests/support/testutil.h"

// Makes a temporary folder the working directory and XDG_CONFIG_HOME a folder inside
// it for the test's life; restores both afterwards.
struct WorkingFolder {
    WorkingFolder();
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    TempDir dir;
    std::string config;  // the XDG_CONFIG_HOME in force
    std::string oldCwd;
    std::string oldXdg;
    bool hadXdg;
};

struct GameRun {
    int exitCode = -1;  // -1 when it ended by a signal or did not end
    std::string err;    // standard error
};

// Runs the game headless in `cwd` with the arguments; `env` adds NAME=value entries.
// HOME is `cwd`, and XDG_CONFIG_HOME `cwd`/.config unless `env` names one.
// When `readyText` is given, waits until it appears on standard error, then sends
// SIGTERM (the window is closed). Gives up after two minutes.
GameRun test_RunGame(const std::string& cwd, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const char* readyText = nullptr);
// Builds the demo content into a folder with the content tool; true when it worked.
bool test_BuildDemoContent(const std::string& dir);
