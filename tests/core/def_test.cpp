/*
 * Checks how def text becomes callback calls, from the splitting of one line up to whole files
 * read from disk or an archive. The loader tests hand record() to a loader, which passes it tokens
 * and a line number; record() turns these into text in g_calls, and the test compares that list
 * with the expected one. Since g_calls grows until it is cleared, a test that loads twice has to
 * clear it in between. Other tests pin the size limits, the return codes and the scrambled form
 * made by the data tool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/scramble.h"
#include "tests/core/pff_fixture.h"

namespace {

// What the loader handed on, one text per call: "LINE:tok|tok" and "end LINE".
std::vector<std::string> g_calls;
// Line number at which record() returns 77 to stop the loader. Lines count from 1, so 0 lets a
// load run to its end.
i32 g_stopAt;

i32 record(DefTokens* t, i32 line) {
    if (!t) {
        g_calls.push_back("end " + std::to_string(line));
        return 0;
    }
    std::string s = std::to_string(line) + ":";
    for (i32 i = 0; i < t->count; ++i) s += (i ? "|" : "") + std::string(t->token[i]);
    g_calls.push_back(s);
    return line == g_stopAt ? 77 : 0;
}

// Copies the tokens into strings, because t dies with this call. It also checks that slots from
// count up to the third hold empty strings, so a short line may have its first three slots read
// without a look at count.
std::vector<std::string> tokens(const char* line) {
    DefTokens t;
    EXPECT_EQ(util_Tokenize(&t, line), &t);
    std::vector<std::string> out;
    for (i32 i = 0; i < t.count; ++i) out.push_back(t.token[i]);
    for (i32 i = t.count; i < 3; ++i) EXPECT_STREQ(t.token[i], "");
    return out;
}

class DefTest : public ArchiveTest {
protected:
    void SetUp() override {
        // The globals outlive a test, so what the last one recorded must go before the next one
        // loads.
        ArchiveTest::SetUp();
        g_calls.clear();
        g_stopAt = 0;
    }
};

TEST(DefTokenize, SplitsAsTheGameDoes) {
    using V = std::vector<std::string>;
    // Spaces, tabs and commas separate, and a run of them counts once. In the line that starts
    // with a quote and ';', the cut leaves a lone open quote, which gives one empty token, while a
    // closed empty pair gives none. A null line gives no tokens, like an empty one.
    struct Case {
        const char* line;
        V want;
    } cases[] = {
        {"KEY = 5 ; note", {"KEY", "=", "5", ""}},  // a separator before ';' gives a final empty token
        {"NAME \"two words\",x", {"NAME", "two words", "x"}},
        {"  \t lead\tand,trail", {"lead", "and", "trail"}},
        {"a,,b", {"a", "b"}},
        {"a \"\" b", {"a", "b"}},                    // an empty pair of quotes is no token
        {"wo\"rd\"s", {"wo", "rd", "s"}},            // a quote splits a word
        {"\"; not a comment\" x", {""}},             // ';' cuts even inside quotes
        {"\"open, quote", {"open, quote"}},
        {"", {}},
        {"   \t ", {}},
        {"; only a comment", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.line), c.want) << (c.line ? c.line : "(null)");
}

TEST(DefTokenize, ThirtyTokensAndAThousandCharacters) {
    std::string thirty, forty;
    // w1 to w30 go into the first string and w31 to w40 into the second. The space after w30 is
    // then dropped so that the first line ends on a token; the joined line puts it back.
    for (int i = 1; i <= 40; ++i) (i <= 30 ? thirty : forty) += "w" + std::to_string(i) + " ";
    thirty.pop_back();
    std::vector<std::string> t30 = tokens(thirty.c_str());
    ASSERT_EQ(t30.size(), 30u);
    EXPECT_EQ(t30[29], "w30");
    std::vector<std::string> t40 = tokens((thirty + " " + forty).c_str());
    ASSERT_EQ(t40.size(), 30u);  // the 31st token and the rest are dropped
    EXPECT_EQ(t40[29], "w30");

    // The limit applies to the line, not to a token: the first 1000 letters survive, and the other
    // 200 go together with "tail".
    std::string longLine = std::string(1200, 'a') + " tail";
    std::vector<std::string> t = tokens(longLine.c_str());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].size(), 1000u);
}

TEST(DefParseHex, Values) {
    // A prefix of 0x or 0X and leading spaces are accepted, and a space ends the number. A bad
    // digit voids the whole value, so "12G" gives 0 and not 0x12. Nine digits keep the low 32
    // bits: 123456789 becomes 0x23456789. A result of 0 therefore does not tell a failure from a
    // real zero.
    struct Case {
        const char* text;
        u32 value;
    } cases[] = {
        {"1F", 31},         {"0x00ff", 255},     {"0XAbC", 0xABC},   {"  7f trailing", 0x7F},
        {"12G", 0},         {"F", 0},            {"0x", 0},          {"", 0},
        {nullptr, 0},       {"123456789", 0x23456789}, {"-1", 0},    {"FFFFFFFF", 0xFFFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(util_ParseHex(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST_F(DefTest, LinesEndAtCrLfOrLfAndCommentsCountAsLines) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> calls;
    } cases[] = {
        {"CR LF, last line open", "P Q\r\nR S", {"1:P|Q", "2:R|S", "end 3"}},
        {"LF only", "P Q\nR S\n", {"1:P|Q", "2:R|S", "end 3"}},
        {"blank and comment lines", "\r\n// note\r\n; note\r\n/x y\r\nA\r\n", {"5:A", "end 6"}},
        {"a lone CR is a character", "A\rB\r\n", {"1:A\rB", "end 2"}},
        {"empty file", "", {"end 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_WriteFile("f.def", c.bytes));
        g_calls.clear();
        EXPECT_EQ(util_LoadDefFile("f.def", record, 0), 0);
        EXPECT_EQ(g_calls, c.calls);
        g_calls.clear();
        EXPECT_EQ(util_LoadDefFileStd("f.def", record), 0);
        EXPECT_EQ(g_calls, c.calls);
    }
}

TEST_F(DefTest, ACallbackResultStopsTheLoader) {
    ASSERT_TRUE(test_WriteFile("f.def", "A\r\nB\r\nC\r\n"));
    // The call for B returns 77, which the loader hands back at once: neither C nor the end call
    // arrives.
    g_stopAt = 2;
    EXPECT_EQ(util_LoadDefFile("f.def", record, 0), 77);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:A", "2:B"}));
    g_calls.clear();
    EXPECT_EQ(util_LoadDefFileStd("f.def", record), 77);
    EXPECT_EQ(g_calls.size(), 2u);
    // A file that cannot be found gives 1, from both loaders.
    EXPECT_EQ(util_LoadDefFile("missing.def", record, 0), 1);
    EXPECT_EQ(util_LoadDefFileStd("missing.def", record), 1);
}

TEST_F(DefTest, TheStdReaderCutsLongLinesIntoChunks) {
    std::string line = std::string(699, 'a') + std::string(10, 'b') + "\r\nlast";
    ASSERT_TRUE(test_WriteFile("f.def", line));
    EXPECT_EQ(util_LoadDefFileStd("f.def", record), 0);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0], "1:" + std::string(699, 'a'));
    EXPECT_EQ(g_calls[1], "2:" + std::string(10, 'b'));
    EXPECT_EQ(g_calls[2], "3:last");
    EXPECT_EQ(g_calls[3], "end 4");
}

// The last line ends in the byte the loader adds; nothing past the data is read.
TEST_F(DefTest, TheLastLineEndsInsideTheBuffer) {
    std::string text = "X " + std::string(50, 'y');
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('#');  // the one byte the loader may overwrite
    // The heap block has exactly the 52 bytes of text plus one, so a memory checker can see an
    // access beyond it. The size passed to the parser leaves out the extra byte.
    char* heap = new char[exact.size()];
    memcpy(heap, exact.data(), exact.size());
    EXPECT_EQ(util_ParseDefBuffer(heap, static_cast<u32>(text.size()), record, 0), 0);
    // The block can go before the comparison because record() has made its own copies.
    delete[] heap;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:X|" + std::string(50, 'y'), "end 2"}));
}

TEST_F(DefTest, ScrambledFilesReadAsTheirPlainText) {
    std::string plain = "// items\r\nITEM \"Big Gun\", 5\nEND\r\n";
    ASSERT_TRUE(test_WriteFile("p.def", plain));
    std::string log;
    // No seed is given here, and the load below succeeds with DEF_STARTUP_SEED, so that is the
    // tool's default.
    ASSERT_EQ(test_RunDataTool("def scramble \"" + dir.file("p.def") + "\" \"" + dir.file("s.def") + "\"", &log), 0)
        << log;
    std::string scrambled = test_ReadFile("s.def");
    // Scrambling adds a header and leaves the length of the text unchanged.
    ASSERT_EQ(scrambled.size(), plain.size() + DEF_SCRAMBLE_HEADER);
    EXPECT_EQ(scrambled.find("ITEM"), std::string::npos);

    EXPECT_EQ(util_LoadDefFile("p.def", record, 0), 0);
    std::vector<std::string> want = g_calls;
    EXPECT_EQ(want, (std::vector<std::string>{"2:ITEM|Big Gun|5", "3:END", "end 4"}));
    g_calls.clear();
    // A seed other than 0 makes the loader unscramble first; the plain file above was read with 0.
    EXPECT_EQ(util_LoadDefFile("s.def", record, DEF_STARTUP_SEED), 0);
    EXPECT_EQ(g_calls, want);

    // Round trip through the tool, with a seed of its own.
    ASSERT_EQ(test_RunDataTool("def scramble \"" + dir.file("p.def") + "\" \"" + dir.file("s2.def") + "\" --seed 12345"),
              0);
    ASSERT_EQ(test_RunDataTool("def unscramble \"" + dir.file("s2.def") + "\" \"" + dir.file("back.def") +
                               "\" --seed 12345"),
              0);
    EXPECT_EQ(test_ReadFile("back.def"), plain);
    // Same text, other seed: the two scrambled files must differ.
    EXPECT_NE(test_ReadFile("s2.def"), scrambled);

    // The tool's token listing is the loader's.
    ASSERT_EQ(test_RunDataTool("def tokens \"" + dir.file("s.def") + "\" --scrambled", &log), 0);
    EXPECT_EQ(log, "2 (3): [ITEM] [Big Gun] [5]\n3 (1): [END]\nend 4\n");

    // A scrambled file of the header alone, or less, holds no lines.
    for (const char* bytes : {"abcd", "abc", ""}) {
        ASSERT_TRUE(test_WriteFile("h.def", bytes));
        g_calls.clear();
        EXPECT_EQ(util_LoadDefFile("h.def", record, DEF_STARTUP_SEED), 0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"end 1"}));
    }
}

// An archive entry stored scrambled reads as its plain bytes, as whole loads give it.
TEST_F(DefTest, ScrambledArchiveEntriesReadPlain) {
    ASSERT_TRUE(fixture_WriteArchive("d.pff", {{"packed.def", "A B\r\nC\r\n", PFF_FLAG_SCRAMBLED}}));
    PffArchive* a = pff_Open("d.pff");
    ASSERT_NE(a, nullptr);
    file_AddArchive(a);
    // The seed is 0 although the entry is scrambled: the archive's own scrambling is undone when
    // the file is read, before the def loader sees the bytes.
    EXPECT_EQ(util_LoadDefFile("packed.def", record, 0), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:A|B", "2:C", "end 3"}));
    pff_Close(a);
}

// A file larger than the block its size was taken for (it grew meanwhile) is refused,
// from disk and from an archive, and nothing is written past the block.
TEST_F(DefTest, WholeReadsStayInsideTheirBlock) {
    ASSERT_TRUE(test_WriteFile("grown.def", "0123456789"));
    ASSERT_TRUE(fixture_WriteArchive("g.pff", {{"packed.def", "0123456789", PFF_FLAG_SCRAMBLED}}));
    PffArchive* a = pff_Open("g.pff");
    ASSERT_NE(a, nullptr);
    for (const char* name : {"grown.def", "packed.def"}) {
        SCOPED_TRACE(name);
        if (!strcmp(name, "packed.def")) file_AddArchive(a);  // with an archive the disk is not searched
        // Ten bytes are on offer for a block of four. The block is sized exactly, so a write
        // beyond it lands outside the allocation.
        char* block = new char[4];
        memset(block, '#', 4);
        EXPECT_EQ(file_RawLoadWholeEx(name, block, 4), -1);
        delete[] block;
        char whole[10];
        EXPECT_EQ(file_RawLoadWholeEx(name, whole, sizeof whole), 10);
        // The buffer has no room for a terminator, so the length is given.
        EXPECT_EQ(std::string(whole, 10), "0123456789");
    }
    EXPECT_EQ(file_RawLoadWholeEx("missing.def", nullptr, 0), -1);
    pff_Close(a);
}

TEST_F(DefTest, NoMemoryForTheFileGivesTwo) {
    ASSERT_TRUE(test_WriteFile("big.def", std::string(0x500000, 'a')));  // above the 4 MiB arena
    // 5 MiB cannot fit, and the result 2 sets this apart from a missing file, which gives 1. The
    // callback is not called, not even for the end.
    EXPECT_EQ(util_LoadDefFile("big.def", record, 0), 2);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
