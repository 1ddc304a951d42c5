// Shared by the tests of the command table, the key texts, the stored bindings and the
// profiles: a working folder, the game's arenas, the command table as the start-up
// leaves it (declared, sorted, the default set built from it), no joystick, default
// settings, and the string tables compiled by the content tool from the demo content.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "tests/shell/shell_fixture.h"

class ShellTables : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // content/text/NAME.txt compiled into the working folder as NAME.bin and loaded.
    TextResource* loadContentTable(const std::string& name);
    // "keyhelp.bin" and "game.bin" of the demo content, in use.
    void loadKeyHelp();
    void loadGameStrings();
    // A profile source built into a file of the working folder by the content tool.
    void buildProfileFile(const std::string& source, const std::string& name);
    WorkingFolder work;
};
