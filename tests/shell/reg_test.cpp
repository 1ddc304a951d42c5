// Registry key paths over the text store, the command-line split, and web pages opened
// with a stand-in xdg-open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/registry.h"
#include "shell/reg.h"
#include "shell_fixture.h"

namespace {

// Each test gets a fixture of its own, so `work` has already pointed XDG_CONFIG_HOME at a new
// folder when the test body makes its first registry call. `store()` reads the file those calls
// write, so a test can check the text on disk as well as the values read back.
class Registry : public ::testing::Test {
protected:
    WorkingFolder work;
    std::string store() { return test_ReadFile(work.config + "/gunship/registry.txt"); }
};

TEST_F(Registry, KeyPathsOpenByTheirRootWhateverItsCase) {
    // One call has to make the whole chain: the loop below opens the three-component parent with
    // no create flag.
    EXPECT_EQ(reg_CreateKeyPath("HKEY_CURRENT_USER\\Software\\Gunship\\Options"), 0);
    for (const char* path : {"HKEY_CURRENT_USER\\Software\\Gunship", "hkey_current_user\\software\\GUNSHIP\\options"}) {
        RegKeyPath* r = reg_OpenKeyPath(path, 0);
        ASSERT_NE(r, nullptr) << path;
        // The root counts as a component, so the first path has 3 parts and the second 4. The
        // search leaves out the first letter so that it finds both "Options" and "options".
        EXPECT_EQ(r->count, std::string(path).find("ptions") == std::string::npos ? 3u : 4u);
        // Part 1 is the component after the root, spelled as the caller wrote it and not as the
        // key was created: "Software" for the first path, "software" for the second.
        EXPECT_STREQ(r->parts[1].name, std::string(path).substr(std::string(path).find('\\') + 1, 8).c_str());
        reg_CloseKeyPath(r);
        EXPECT_EQ(reg_KeyExists(path), 1) << path;
    }
    // Fewer than two components, an unknown root, a key not there: nothing opens.
    EXPECT_EQ(reg_OpenKeyPath("HKEY_CURRENT_USER", 0), nullptr);
    EXPECT_EQ(reg_OpenKeyPath("", 0), nullptr);
    // Even the create flag makes no new root.
    EXPECT_EQ(reg_OpenKeyPath("HKEY_NOWHERE\\Software", REG_PATH_CREATE), nullptr);
    EXPECT_EQ(reg_KeyExists("HKEY_CURRENT_USER\\Software\\Other"), 0);
    EXPECT_EQ(reg_KeyExists("HKEY_LOCAL_MACHINE\\Software\\Gunship"), 0) << "each root has its own keys";
    // A path that cannot be resolved gives -1, which callers can tell from the 0 for a key that
    // was not deleted.
    EXPECT_EQ(reg_DeleteKeyPath("HKEY_NOWHERE\\Software"), -1);
    EXPECT_EQ(reg_DeleteKeyPath(""), -1);
    // A component longer than its buffer opens nothing.
    EXPECT_EQ(reg_CreateKeyPath(("HKEY_CURRENT_USER\\" + std::string(600, 'k')).c_str()), -1);
}

TEST_F(Registry, TextsComeBackAsStoredAndOnlyTextsReadAsTexts) {
    // Backslashes, quotes, a line break, brackets, an equals sign and a semicolon all mean
    // something in the store's own syntax, so the writer must escape the text for it to come back
    // unchanged.
    const std::string tricky = "C:\\Games\\\"Gunship\"\nsecond line = [x] ; not a comment";
    EXPECT_EQ(reg_WriteString("HKEY_CURRENT_USER\\Software\\Gunship", "InstallPath", tricky.c_str()), 0);
    // The empty name is the key's default value, and the next call stores a value really named
    // "@". The file writes the default as a bare @, so the two must stay distinct on disk too.
    EXPECT_EQ(reg_WriteString("HKEY_CURRENT_USER\\Software\\Gunship", "", "the default"), 0);
    EXPECT_EQ(reg_WriteString("HKEY_CURRENT_USER\\Software\\Gunship", "@", "a name of its own"), 0);
    RegKeyPath* r = reg_OpenKeyPath("HKEY_CURRENT_USER\\Software\\Gunship", 0);
    ASSERT_NE(r, nullptr);
    char buf[512];
    ASSERT_EQ(reg_GetString(r, "installpath", buf, sizeof buf), 0) << "value names have no case";
    EXPECT_EQ(std::string(buf), tricky);
    // A null name reads the same default value that was written under the empty name.
    ASSERT_EQ(reg_GetString(r, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "the default");
    ASSERT_EQ(reg_GetString(r, "@", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a name of its own");
    EXPECT_EQ(reg_GetString(r, "Missing", buf, sizeof buf), -1);
    char small[4];
    EXPECT_EQ(reg_GetString(r, "InstallPath", small, sizeof small), -1) << "a text longer than the buffer";
    const u32 number = 42;
    // Goes through the lower-level call on the opened key, since the store must also hold values
    // that are not texts. The last argument is the size of `number` in bytes.
    ASSERT_EQ(RegSetValueEx(r->key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    EXPECT_EQ(reg_GetString(r, "Count", buf, sizeof buf), -1) << "a number is no text";
    reg_CloseKeyPath(r);

    // The store is one text file, kept whole.
    const std::string text = store();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Gunship]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@ = sz:\"the default\"\n"), std::string::npos) << text;
    // The number in brackets is the value type, REG_DWORD being 4. The bytes follow in memory
    // order, lowest first, so 42, or 0x2a, becomes 2a000000.
    EXPECT_NE(text.find("Count = hex(4):2a000000\n"), std::string::npos) << text;
    EXPECT_EQ(test_ReadFile(work.config + "/gunship/registry.txt.new"), "");
    struct stat st;
    ASSERT_EQ(stat((work.config + "/gunship/registry.txt").c_str(), &st), 0);
    // The mask keeps the group and other permission bits: mode 0600 gives 0, while 0644 would give
    // 044 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the user's own";
}

TEST_F(Registry, AStoreEditedByHandKeepsItsGoodLines) {
    // `WorkingFolder` only names the configuration folder, so both levels are made here, the outer
    // one first. If this call failed, the checked one below would fail too.
    mkdir(work.config.c_str(), 0700);
    ASSERT_EQ(mkdir((work.config + "/gunship").c_str(), 0700), 0);
    // Mixes good and bad lines with Windows line ends. A bad line costs only itself, but a section
    // under an unknown root takes its values with it. The last header reopens the first key in
    // another case, so `Later` joins `Good` there.
    test_WriteFile(work.config + "/gunship/registry.txt",
                   "; written by hand\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Gunship]\r\n"
                   "Good = sz:\"kept\"\r\n"
                   "Broken = sz:\"no end\r\n"
                   "Escape = sz:\"\\q\"\r\n"
                   "no equals sign\r\n"
                   "Good = sz:\"a second Good is ignored\"\r\n"
                   "[HKEY_NOWHERE\\Key]\r\n"
                   "Lost = sz:\"under no root\"\r\n"
                   "[hkey_current_user\\software\\gunship]\r\n"
                   "Later = sz:\"same key\"\r\n");
    RegKeyPath* r = reg_OpenKeyPath("HKEY_CURRENT_USER\\Software\\Gunship", 0);
    ASSERT_NE(r, nullptr);
    char buf[64];
    // The first of two values with the same name wins.
    ASSERT_EQ(reg_GetString(r, "Good", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "kept");
    ASSERT_EQ(reg_GetString(r, "Later", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "same key");
    EXPECT_EQ(reg_GetString(r, "Broken", buf, sizeof buf), -1);
    EXPECT_EQ(reg_GetString(r, "Escape", buf, sizeof buf), -1);
    reg_CloseKeyPath(r);
    PlRegStore parsed;
    const std::string text = store();
    // The five are `Broken`, `Escape`, the line without an equals sign, the HKEY_NOWHERE section
    // and `Lost`. The comment line and the second `Good` are passed over without being counted.
    EXPECT_EQ(pl_RegParse(text.data(), text.size(), &parsed), 5u);  // two values, a line, a section and its value
}

TEST_F(Registry, TheContentToolWritesStoresTheGameReads) {
    mkdir(work.config.c_str(), 0700);
    ASSERT_EQ(mkdir((work.config + "/gunship").c_str(), 0700), 0);
    const std::string file = work.config + "/gunship/registry.txt";
    std::string log;
    // The value is escaped twice, once for C++ and once for the command line, so the tool receives
    // Ann "Ace" as one argument.
    ASSERT_EQ(test_RunDataTool("reg set \"" + file + "\" \"HKEY_CURRENT_USER\\Software\\Gunship\" Pilot \"Ann \\\"Ace\\\"\"", &log), 0)
        << log;
    // For the tool a bare @ names the default value, read below through the empty name. In
    // `reg_WriteString` the same "@" is an ordinary name.
    ASSERT_EQ(test_RunDataTool("reg set \"" + file + "\" \"HKEY_CURRENT_USER\\Software\\Gunship\" @ home", &log), 0) << log;
    // A refused root must give a failing exit code and leave the two values already stored
    // readable.
    EXPECT_NE(test_RunDataTool("reg set \"" + file + "\" \"HKEY_NOWHERE\\x\" a b", &log), 0);
    RegKeyPath* r = reg_OpenKeyPath("HKEY_CURRENT_USER\\Software\\Gunship", 0);
    ASSERT_NE(r, nullptr) << store();
    char buf[64];
    ASSERT_EQ(reg_GetString(r, "pilot", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Ann \"Ace\"");
    ASSERT_EQ(reg_GetString(r, "", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "home");
    reg_CloseKeyPath(r);
}

TEST_F(Registry, DeletingTakesALeafKeyOnly) {
    ASSERT_EQ(reg_CreateKeyPath("HKEY_CURRENT_USER\\Software\\Gunship\\Saves"), 0);
    // The order matters: the parent is tried while `Saves` still exists, so 0 here means refused,
    // not missing.
    EXPECT_EQ(reg_DeleteKeyPath("HKEY_CURRENT_USER\\Software\\Gunship"), 0) << "it has a key below it";
    EXPECT_EQ(reg_DeleteKeyPath("HKEY_CURRENT_USER\\Software\\Gunship\\Saves"), 1);
    EXPECT_EQ(reg_KeyExists("HKEY_CURRENT_USER\\Software\\Gunship\\Saves"), 0);
    EXPECT_EQ(reg_KeyExists("HKEY_CURRENT_USER\\Software\\Gunship"), 1) << "its parent stays";
    EXPECT_EQ(reg_DeleteKeyPath("HKEY_CURRENT_USER\\Software\\Gunship\\Saves"), 0) << "already gone";
    // Opening with the delete flag starts from an empty key.
    reg_WriteString("HKEY_CURRENT_USER\\Software\\Gunship\\Saves", "Last", "one");
    // The delete comes first and the create then makes the key again, so the open succeeds but the
    // value `Last` is gone.
    RegKeyPath* r = reg_OpenKeyPath("HKEY_CURRENT_USER\\Software\\Gunship\\Saves", REG_PATH_DELETE | REG_PATH_CREATE);
    ASSERT_NE(r, nullptr);
    char buf[16];
    EXPECT_EQ(reg_GetString(r, "Last", buf, sizeof buf), -1);
    reg_CloseKeyPath(r);
}

// The splitter copies tokens into the caller's buffer, each with its terminator, and points
// `tokens` at them. It stops at the first token that finds no slot or no room, and returns how
// many it stored.
TEST(SplitQuoted, TokensAreCutAtBlanksOutsideQuotes) {
    struct Case {
        const char* text;
        size_t room;
        u32 slots;
        std::vector<std::string> want;
    };
    // Quotes group characters and are dropped, even inside a word, while backslashes stay as they
    // are. In 8 bytes, "one" and "two" with their terminators take 4 each and fill the buffer. In
    // 2 bytes, "a" takes both, leaving none for the empty token's terminator.
    const Case cases[] = {
        {"\"C:\\Program Files\\Browser\\browser.exe\" -nohome", 256, 8, {"C:\\Program Files\\Browser\\browser.exe", "-nohome"}},
        {"  plain\ttabbed  words ", 256, 8, {"plain", "tabbed", "words"}},
        {"a\"b c\"d next", 256, 8, {"ab cd", "next"}},
        {"\"\" empty", 256, 8, {"", "empty"}},
        {"", 256, 8, {}},
        {"one two three", 256, 2, {"one", "two"}},
        {"one two three", 8, 8, {"one", "two"}},  // "three" does not fit
        {"a \"\"", 2, 8, {"a"}},                    // nor the terminator of an empty one
    };
    for (const Case& c : cases) {
        // The extra byte lies just past the room the splitter is told about. It must still be 'Z'
        // afterwards, or the splitter wrote beyond its limit.
        std::vector<char> buffer(c.room + 1, 'Z');
        char* tokens[9] = {};
        const u32 n = util_SplitQuoted(c.text, buffer.data(), c.room, tokens, c.slots);
        ASSERT_EQ(n, c.want.size()) << c.text;
        for (u32 i = 0; i < n; ++i) EXPECT_EQ(tokens[i], c.want[i]) << c.text;
        EXPECT_EQ(buffer[c.room], 'Z') << c.text;
    }
    char buffer[16];
    char* tokens[2];
    EXPECT_EQ(util_SplitQuoted(nullptr, buffer, sizeof buffer, tokens, 2), 0u);
}

// ---- web pages ----------------------------------------------------------------------------------

class WebPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything that can fail, because gtest calls `TearDown` even after a fatal
        // failure in `SetUp`.
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        const std::string bin = work.dir.file("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        const std::string fake = bin + "/xdg-open";
        // The script appends each argument in brackets on its own line. An address passed whole
        // gives one line, and one split in two would give two.
        ASSERT_TRUE(test_WriteFile(fake, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >> \"" +
                                             work.dir.file("opened.txt") + "\"\n"));
        ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
        // A relative entry before it would make the working folder a source of programs.
        setenv("PATH", ("bin:" + bin + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
    // Waits (bounded) until the started programs have ended.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (reg_RunningCommands() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A program still running at the deadline fails the test here instead of hanging it.
        EXPECT_EQ(reg_RunningCommands(), 0u);
    }
    // Call `settle()` first, or the programs may not have written their lines yet.
    std::string opened() { return test_ReadFile(work.dir.file("opened.txt")); }
    // The opened addresses, one a line, in sorted order: programs started one after the
    // other run side by side, and either may write first.
    std::vector<std::string> openedLines() {
        std::vector<std::string> lines;
        std::istringstream in(opened());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    WorkingFolder work;
    std::string oldPath;
};

TEST_F(WebPage, AnAddressOpensWithXdgOpenAsOneArgument) {
    // A shell would cut this address at the &, so finding it whole in the output shows it
    // travelled as a single argument.
    EXPECT_EQ(reg_OpenUrl("https://gunship.example.org/feedback?from=menu&x=1"), 0);
    EXPECT_EQ(reg_OpenUrl("HTTP://gunship.example.org/order"), 0);
    settle();
    // Capitals sort before small letters, so the HTTP line comes first although it was opened
    // second.
    EXPECT_EQ(openedLines(),
              (std::vector<std::string>{"[HTTP://gunship.example.org/order]", "[https://gunship.example.org/feedback?from=menu&x=1]"}))
        << opened();
}

TEST_F(WebPage, OnlyWebAddressesOpen) {
    // Covers options, other schemes, a missing scheme, and addresses holding a blank, a quote or a
    // line break, any of which could change what the opener receives.
    for (const char* bad : {"--help", "-x", "file:///etc/passwd", "javascript:alert(1)", "gunship.example.org",
                            "http://a b", "http://a\"b", "", "https://x\n--help"}) {
        EXPECT_EQ(reg_OpenUrl(bad), -1) << bad;
    }
    EXPECT_EQ(reg_OpenUrl(nullptr), -1);
    // Waiting first gives a wrongly started program time to write, so the empty file means
    // something.
    settle();
    EXPECT_EQ(opened(), "");
    // Without xdg-open nothing opens.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(reg_OpenUrl("https://gunship.example.org/"), -1);
}

TEST_F(WebPage, ACommandStartsItsProgramWithoutAShell) {
    const std::string out = work.dir.file("cmd.txt");
    // The outer quotes make the script one argument to /bin/sh, which runs here only because the
    // line names it as the program.
    const std::string line = "\"/bin/sh\" -c \"echo started > '" + out + "'; exit 0\"";
    EXPECT_EQ(reg_RunCommand(line.c_str()), 0);
    settle();
    EXPECT_EQ(test_ReadFile(out), "started\n");
    EXPECT_EQ(reg_RunCommand("\"/no/such/program\" arg"), -1);
    // Splitting at blanks makes the program name "echo;", which is not on the PATH, so the start
    // fails. A shell would have run echo.
    EXPECT_EQ(reg_RunCommand("echo; touch should-not-exist"), -1) << "no shell reads the line";
    EXPECT_EQ(test_ReadFile(work.dir.file("should-not-exist")), "");
}

}  // namespace
