// The command line's switches, the territory and the state file's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/testutil.h"
#include "update/wizard.h"
#include "update/wizcfg.h"

namespace {

// Zeroes the whole of g_wiz first, so no switch carries over from one case to the next. The parser
// takes no argument: it reads the line from g_wiz.commandLine.
void parse(const char* line) {
    memset(&g_wiz, 0, sizeof g_wiz);
    snprintf(g_wiz.commandLine, sizeof g_wiz.commandLine, "%s", line);
    wiz_ParseCommandLine();
}

}  // namespace

TEST(Config, TheSwitchesAreFoundAnywhereInAnyCase) {
    // An empty line turns check on, and /pack brings compress with it. Switches may follow each
    // other without a space, as in /link/nop1, and the name after /wiz: comes out in capitals.
    // 99999999999 does not fit in 32 bits (at most 4294967295) and has to give pid 0.
    const struct {
        const char* line;
        u32 pid;
        bool force, check, local, pack, compress;
        u32 switches;
        const char* config;
    } cases[] = {
        {"", 0, false, true, false, false, false, 0, "UPDATE.WIZ"},
        {"1234 /force /log", 1234, true, false, false, false, false, 0, "UPDATE.WIZ"},
        {"0 /FORCE", 0, true, false, false, false, false, 0, "UPDATE.WIZ"},
        {"/check", 0, false, true, false, false, false, 0, "UPDATE.WIZ"},
        {"/pack /local", 0, false, false, true, true, true, 0, "UPDATE.WIZ"},
        {"/link/nop1 /noexec /norev", 0, false, false, false, false, false, 0x1 | 0x2 | 0x8 | 0x10, "UPDATE.WIZ"},
        {"77 /run /wiz:other.wiz", 77, false, false, false, false, false, 0x4, "OTHER.WIZ"},
        {"99999999999 /force", 0, true, false, false, false, false, 0, "UPDATE.WIZ"},
    };
    for (const auto& c : cases) {
        parse(c.line);
        EXPECT_EQ(g_wiz.gamePid, c.pid) << c.line;
        EXPECT_EQ(g_wiz.gameWindow != nullptr, c.pid != 0) << c.line;
        EXPECT_EQ(g_wiz.force, c.force) << c.line;
        EXPECT_EQ(g_wiz.check, c.check) << c.line;
        EXPECT_EQ(g_wiz.local, c.local) << c.line;
        EXPECT_EQ(g_wiz.packOnly, c.pack) << c.line;
        EXPECT_EQ(g_wiz.compress, c.compress) << c.line;
        EXPECT_EQ(g_wiz.switches, c.switches) << c.line;
        EXPECT_STREQ(g_wiz.configName, c.config) << c.line;
    }
    parse("5 /RUN");
    EXPECT_TRUE(g_wiz.restartProduct);
}

TEST(Config, TheTerritoryReplacesThePlaceholderOnce) {
    // One occurrence is replaced, in the case it was found in. A lower-case match wins even over
    // an earlier upper-case one, so QQ/qq becomes QQ/de. Mixed case such as Qq matches neither
    // form.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"pub/qq", "pub/de"}, {"PUB/QQ", "PUB/DE"}, {"qq/qq", "de/qq"},         {"QQ/qq", "QQ/de"},
        {"pub", "pub"},       {"Qq", "Qq"},         {"UPDATE_QQ.WIZ", "UPDATE_DE.WIZ"},
    };
    for (const auto& c : cases) {
        char text[128];
        snprintf(text, sizeof text, "%s", c.text);
        ApplyTerritory(text, sizeof text, "DE", "QQ");
        EXPECT_STREQ(text, c.result) << c.text;
    }
}

TEST(Config, TheTerritoryFileGivesCodeAndPlaceholder) {
    // The first two bytes are the code and the next two the placeholder; anything after them is
    // ignored. A file that is refused gives US and QQ.
    const struct {
        const char* bytes;
        size_t size;
        const char* code;
        const char* placeholder;
    } cases[] = {
        {nullptr, 0, "US", "QQ"},  // no file
        {"DEQQ", 4, "DE", "QQ"},   {"FRXX", 4, "FR", "XX"}, {"DEQQ----", 8, "DE", "QQ"},
        {"DE", 2, "US", "QQ"},     // short
        {"..QQ", 4, "US", "QQ"},   // would lead out of a folder
        {"D/QQ", 4, "US", "QQ"},
    };
    TempDir dir;
    // ReadTerritoryFile takes no path, so the test moves to the folder where it writes cc.bin.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const auto& c : cases) {
        unlink("cc.bin");
        if (c.bytes) test_WriteFile("cc.bin", std::string(c.bytes, c.size));
        char code[3], place[3];
        ReadTerritoryFile(code, place);
        EXPECT_STREQ(code, c.code) << (c.bytes ? c.bytes : "none");
        EXPECT_STREQ(place, c.placeholder) << (c.bytes ? c.bytes : "none");
    }
    // Leaves the folder before `dir` is destroyed at the end of the test.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(Config, TheStateFileIsNamedAfterTheConfiguration) {
    char name[128];
    StateFileName("UPDATE.WIZ", false, name, sizeof name);
    EXPECT_STREQ(name, "update.inf");
    StateFileName("OTHER.WIZ", true, name, sizeof name);
    EXPECT_STREQ(name, "OTHER.inf");
    // The name is cut at its first dot, so the B is lost as well.
    StateFileName("A.B.WIZ", true, name, sizeof name);
    EXPECT_STREQ(name, "A.inf");
}
