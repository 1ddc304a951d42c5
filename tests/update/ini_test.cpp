// The INI reader: sections, keys, values and comments as the wizard's files write them.
#include <gtest/gtest.h>

#include <string>

#include "update/ini.h"

namespace {

// Loads a text into the reader's single shared store and queries it by section and key, by
// repeated key or line by line. Loaded frees the text at the end of its scope, so each case starts
// with nothing left from the one before. Repeated keys and lines are read from a position that
// moves on with each call, and ini_FindSection has to set it before the first ini_NextKey.
struct Loaded {
    explicit Loaded(const std::string& text) { EXPECT_EQ(ini_LoadText(text.data(), static_cast<u32>(text.size())), 1); }
    ~Loaded() { ini_Free(); }
};

std::string get(const char* section, const char* key, bool* found = nullptr) {
    char buf[128] = "?";
    const int r = ini_GetKey(section, key, buf, sizeof buf, nullptr);
    if (found) *found = r == 1;
    return r ? buf : "<none>";
}

}  // namespace

TEST(Ini, KeysAndValuesAsTheFilesWriteThem) {
    // The names asked for are turned to upper case but the file's are not, so "header" finds
    // [HEADER] and a key written as "cmd" is not found. A semicolon ends the value and the blank
    // before it stays.
    const struct {
        const char* text;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"[HEADER]\r\nCMD=GUNSHIP.CMD\r\n", "HEADER", "CMD", "GUNSHIP.CMD"},
        {"[HEADER]\nCMD=GUNSHIP.CMD\n", "HEADER", "CMD", "GUNSHIP.CMD"},  // lone LF ends
        {"[HEADER]\r\nCMD=GUNSHIP.CMD", "HEADER", "CMD", "GUNSHIP.CMD"},  // no end on the last line
        {"[HEADER]\r\nCMD = GUNSHIP.CMD\r\n", "HEADER", "CMD", "GUNSHIP.CMD"},
        {"[HEADER]\r\nCMD=GUNSHIP.CMD ;the server's file\r\n", "HEADER", "CMD", "GUNSHIP.CMD "},
        {"[HEADER]\r\nCMD=;nothing\r\n", "HEADER", "CMD", ""},
        {"[header]\r\nCMD=a\r\n[HEADER]\r\nCMD=b\r\n", "header", "cmd", "b"},  // names are looked up in upper case
        {"[HEADER]\r\ncmd=a\r\n", "HEADER", "CMD", "<none>"},                // a key written in lower case
        {"[HEADER]\r\nDIR=x\r\n[HEADER]\r\nCMD=b\r\n", "HEADER", "CMD", "<none>"},  // the next section line ends it
        {"[HEADER]\r\n[OTHER]\r\nCMD=b\r\n", "HEADER", "CMD", "<none>"},
        {"[A_1]\r\nK=v\r\n", "A_1", "K", "v"},
        {"[UPDATE]\r\nDAT=1700000000\r\n", "UPDATE", "DAT", "1700000000"},
        {"[UPDATE]\r\nDAT=12=34\r\n", "UPDATE", "DAT", "12=34"},
        {"", "HEADER", "CMD", "<none>"},
    };
    for (const auto& c : cases) {
        Loaded l(c.text);
        EXPECT_EQ(get(c.section, c.key), c.value) << c.text;
    }
}

TEST(Ini, NumbersAreTheLeadingDigits) {
    const struct {
        const char* text;
        // A value without a leading digit, such as "-3", gives 0, and one too large for 32 bits
        // stops at 0xFFFFFFFF.
        u32 number;
    } cases[] = {{"7", 7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", 0}, {"4294967295", 4294967295u}, {"99999999999", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        const std::string text = "[H]\r\nPRD=" + std::string(c.text) + "\r\n";
        Loaded l(text);
        // No case expects 123, so a number left unwritten would fail the comparison.
        u32 n = 123;
        EXPECT_EQ(ini_GetKey("H", "PRD", nullptr, 0, &n), 1);
        EXPECT_EQ(n, c.number) << c.text;
    }
}

TEST(Ini, RepeatedKeysComeInFileOrderUpToTheNextSection) {
    Loaded l("[COPY]\r\nCOPY=a,1,2\r\nOTHER=x\r\nCOPY=b,3,4\r\n[REMOVE]\r\nCOPY=c\r\n");
    ASSERT_TRUE(ini_FindSection("COPY"));
    char buf[128];
    std::string seen;
    while (ini_NextKey("COPY", buf, sizeof buf, nullptr)) seen += std::string(buf) + ";";
    // OTHER is passed over, and the COPY line under [REMOVE] is not reached.
    EXPECT_EQ(seen, "a,1,2;b,3,4;");
}

TEST(Ini, LongLinesAreCutAndValuesFitTheirBuffer) {
    const std::string longValue(300, 'x');
    Loaded l("[H]\r\nK=" + longValue + "\r\nNEXT=1\r\n");
    char buf[128];
    ASSERT_EQ(ini_GetKey("H", "K", buf, sizeof buf, nullptr), 1);
    EXPECT_EQ(std::string(buf), std::string(125, 'x'));  // 127 characters of the line, "K=" included
    char small[4];
    // Four bytes hold three characters and the terminating zero.
    ASSERT_EQ(ini_GetKey("H", "K", small, sizeof small, nullptr), 1);
    EXPECT_EQ(std::string(small), "xxx");
    // The rest of the overlong line is skipped, so the next line is still read as a line of its
    // own.
    EXPECT_EQ(get("H", "NEXT"), "1");
}

TEST(Ini, LinesComeOutWithoutTheirEnds) {
    Loaded l("one\r\ntwo\nthree");
    char buf[16];
    std::string lines;
    while (ini_NextLine(buf, sizeof buf)) lines += std::string(buf) + "|";
    EXPECT_EQ(lines, "one|two|three|");
}

TEST(Ini, MissingFilesDoNotLoad) {
    EXPECT_EQ(ini_Load("/nonexistent/update.inf"), 0);
    char buf[8];
    // After a failed load a lookup finds nothing, as with an empty text.
    EXPECT_EQ(ini_GetKey("UPDATE", "DAT", buf, sizeof buf, nullptr), 0);
}
