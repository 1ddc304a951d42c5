#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "tests/core/pff_fixture.h"

namespace {

// A menu-like file: CR LF and LF line ends mixed, tabs, repeated keys, every kind.
const char kConfig[] =
    "; menu resources\r\n"
    "TOPKEY = 1\r\n"  // before any section: belongs to none
    "[MENU_1]\r\n"
    "WIDTH = 640, 480 ; size\r\n"
    "TITLE\t=\tMain Menu\n"
    "BUTTON = Start, 10, 2.5\r\n"
    "BUTTON = Options, 20, 3.\r\n"
    "button = Quit, 30, -.5\r\n"
    "NAME = \"two words\"\r\n"
    "[Menu1]\r\n"  // stored as "m"
    "X = 1\r\n"
    "[abc]\r\n"  // opens nothing, ends MENU_1's neighbour
    "LOST = 5\r\n"
    "[SCREEN0]\r\n"
    "K = v\r\n"
    "[SCREEN1]\n"
    "[SCREEN3]\n"
    "[VALUES]\n"
    "V = 3.5, 3., .5, -7, +12, 1.2.3, 5-, 1e5, 0x10, +-5, 99999999999\n"
    "[MENU]\r\n"  // a string value that equals a name but for case
    "MENU = Menu, menu, MENU\r\n";

class CfgTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        cfg_ClearDefault();
    }
    void TearDown() override {
        cfg_FreeDefault();
        cfg_ClearDefault();
        ArchiveTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir.file(name);
        EXPECT_TRUE(test_WriteFile(p, bytes));
        return p;
    }
    std::string compileWithTool(const std::string& in, const std::string& out, const char* key) {
        std::string log, args = "cfg compile \"" + dir.file(in) + "\" \"" + dir.file(out) + "\"";
        if (key) args += std::string(" --key ") + key;
        EXPECT_EQ(test_RunDataTool(args, &log), 0) << log;
        return dir.file(out);
    }
    // A transcript of many lookups: equal transcripts, equal lookups.
    static std::string transcript(CfgFile* r) {
        std::string out;
        char text[64];
        i32 i;
        f32 f;
        auto note = [&](const char* what, int result) {
            out += std::string(what) + "=" + std::to_string(result) + ":" + text + ";";
            text[0] = 0;
        };
        text[0] = 0;
        note("sec", cfg_FindSectionIn("menu_1", r));
        note("w1", cfg_GetValueIn("WIDTH", text, sizeof text, &i, CFG_INTEGER, 1, r));
        out += std::to_string(i);
        note("w2", cfg_GetValueIn("width", text, sizeof text, &f, CFG_FLOAT, 2, r));
        out += std::to_string(f);
        for (int k = 0; k < 4; ++k) {
            note("b", cfg_FindValueIn("BUTTON", text, sizeof text, &f, CFG_FLOAT, 3, r));
            out += std::to_string(f);
        }
        note("sec", cfg_FindSectionIn("MENU_1", r));
        note("kv", cfg_GetKeyValueIn("TITLE", text, sizeof text, &i, r));
        note("kv", cfg_GetKeyValueIn("BUTTON", text, sizeof text, &i, r));
        out += std::to_string(i);
        out += std::to_string(cfg_CountKeysIn("menu_1", "button", r));
        out += std::to_string(cfg_SumValueLengthsIn("menu_1", "BUTTON", 5, 1, r));
        out += std::to_string(cfg_CountNumberedSectionsIn("SCREEN%d", 0, r));
        note("m", cfg_FindSectionValueIn("m", "X", text, sizeof text, &i, CFG_INTEGER, 1, r));
        note("abc", cfg_FindSectionValueIn("abc", "LOST", text, sizeof text, &i, CFG_INTEGER, 1, r));
        for (int n = 1; n <= 12; ++n) {
            note("v", cfg_FindSectionValueIn("values", "V", text, sizeof text, &i, CFG_INTEGER, n, r));
            out += std::to_string(i);
        }
        note("case", cfg_FindKeyValueIn("MENU", "MENU", text, sizeof text, &i, r));
        return out;
    }
};

TEST_F(CfgTest, TextSyntaxSectionsKeysAndKinds) {
    CfgFile r;
    ASSERT_NE(cfg_LoadBuffer(kConfig, sizeof kConfig - 1, "menu.cfg", &r), 0);
    EXPECT_STREQ(mem_GetTag(r.text), "menu.cfg");
    EXPECT_EQ(r.compiled, 0u);
    EXPECT_EQ(r.lineCount, 22u);  // LF-only lines count as lines too
    ASSERT_EQ(r.labelCount, 7u);
    const char* names[] = {"menu_1", "m", "screen0", "screen1", "screen3", "values", "menu"};
    for (u32 i = 0; i < 7; ++i) EXPECT_STREQ(r.labels[i].name, names[i]);
    EXPECT_EQ(r.labels[0].keyCount, 6u);
    EXPECT_EQ(r.labels[1].keyCount, 1u);  // LOST, after [abc], belongs to no section
    EXPECT_STREQ(r.labels[0].lineText, "WIDTH = 640, 480 ; size");
    EXPECT_EQ(cfg_FindSectionIn("abc", &r), 0);
    EXPECT_EQ(r.current, nullptr);

    // WIDTH = 640, 480 ; size: two integers.
    ASSERT_EQ(cfg_FindSectionIn("Menu_1", &r), 1);
    const CfgElement& w = r.labels[0].keys[0];
    EXPECT_STREQ(w.name, "WIDTH");
    ASSERT_EQ(w.valueCount, 2u);
    EXPECT_EQ(w.values[0].kind, CFG_INTEGER);
    EXPECT_EQ(w.values[1].value.i, 480);
    EXPECT_EQ(w.values[1].position, 2u);
    EXPECT_STREQ(w.values[1].section, "menu_1");

    // Tabs are blanks; double quotes are ordinary characters.
    EXPECT_STREQ(r.labels[0].keys[1].name, "TITLE");
    const CfgElement& q = r.labels[0].keys[5];
    ASSERT_EQ(q.valueCount, 2u);
    EXPECT_STREQ(q.values[0].value.s, "\"two");
    EXPECT_STREQ(q.values[1].value.s, "words\"");

    struct Kind {
        u32 kind;
        const char* text;
    } kinds[] = {
        {CFG_FLOAT, "3.500000"}, {CFG_FLOAT, "3.000000"}, {CFG_FLOAT, "0.500000"}, {CFG_INTEGER, "-7"},
        {CFG_INTEGER, "12"},     {CFG_STRING, "1.2.3"},   {CFG_STRING, "5-"},      {CFG_STRING, "1e5"},
        {CFG_STRING, "0x10"},    {CFG_STRING, "+-5"},     {CFG_INTEGER, "2147483647"},
    };
    const CfgElement& v = r.labels[5].keys[0];
    ASSERT_EQ(v.valueCount, 11u);
    for (u32 n = 0; n < 11; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(v.values[n].kind, kinds[n].kind);
        char text[32];
        ASSERT_EQ(cfg_FindSectionValueIn("VALUES", "v", text, sizeof text, nullptr, CFG_INTEGER, n + 1, &r), 1);
        EXPECT_STREQ(text, kinds[n].text);
    }
    cfg_Free(&r);
    EXPECT_EQ(r.text, nullptr);
}

TEST_F(CfgTest, CursorLookupsWalkRepeatedKeysInFileOrder) {
    CfgFile r;
    ASSERT_NE(cfg_LoadBuffer(kConfig, sizeof kConfig - 1, "menu.cfg", &r), 0);
    char text[32];
    i32 i = 99;
    f32 f = 0;
    ASSERT_EQ(cfg_FindSectionIn("MENU_1", &r), 1);
    // Right after the section: only the first key is there to get.
    EXPECT_EQ(cfg_GetValueIn("TITLE", text, sizeof text, &i, CFG_INTEGER, 1, &r), 0);
    EXPECT_EQ(cfg_GetValueIn("WIDTH", text, sizeof text, &i, CFG_INTEGER, 0, &r), 0);
    EXPECT_EQ(cfg_GetValueIn("WIDTH", text, sizeof text, &i, CFG_INTEGER, 2, &r), 1);
    EXPECT_EQ(i, 480);
    EXPECT_STREQ(text, "480");
    // The three button lines one after another, then no more.
    const char* buttons[] = {"Start", "Options", "Quit"};
    for (const char* b : buttons) {
        ASSERT_EQ(cfg_FindValueIn("button", text, sizeof text, nullptr, CFG_INTEGER, 1, &r), 1);
        EXPECT_STREQ(text, b);
        ASSERT_EQ(cfg_GetValueIn("BUTTON", text, sizeof text, &f, CFG_FLOAT, 3, &r), 1);
    }
    EXPECT_EQ(f, -0.5f);
    i = 99;
    EXPECT_EQ(cfg_FindValueIn("BUTTON", text, sizeof text, &i, CFG_INTEGER, 1, &r), 0);
    EXPECT_EQ(i, 0);  // cleared even when nothing is found
    // A float asked for as an integer is truncated; the text is cut to the buffer.
    ASSERT_EQ(cfg_FindSectionIn("MENU_1", &r), 1);
    ASSERT_EQ(cfg_FindValueIn("BUTTON", text, 4, &i, CFG_INTEGER, 3, &r), 1);
    EXPECT_EQ(i, 2);
    EXPECT_STREQ(text, "2.5");
    // Whole lines.
    ASSERT_EQ(cfg_FindKeyValueIn("menu_1", "BUTTON", text, sizeof text, &i, &r), 1);
    EXPECT_STREQ(text, "Start, 10, 2.500000");
    EXPECT_EQ(i, 0);  // a string first
    ASSERT_EQ(cfg_FindKeyValueIn("menu_1", "WIDTH", text, 8, &i, &r), 1);
    EXPECT_STREQ(text, "640, 48");
    EXPECT_EQ(i, 640);
    EXPECT_EQ(cfg_FindKeyValueIn("menu_1", "HEIGHT", text, sizeof text, &i, &r), 0);
    EXPECT_EQ(cfg_FindKeyValueIn("nosuch", "WIDTH", text, sizeof text, &i, &r), 0);

    EXPECT_EQ(cfg_CountKeysIn("MENU_1", "BUTTON", &r), 3u);
    EXPECT_EQ(cfg_CountKeysIn("nosuch", "BUTTON", &r), 0u);
    // "Start" cut to 4 + NUL, "Options" to 4 + NUL, "Quit" 4 + NUL.
    EXPECT_EQ(cfg_SumValueLengthsIn("MENU_1", "BUTTON", 5, 1, &r), 15u);
    EXPECT_EQ(cfg_SumValueLengthsIn("MENU_1", "BUTTON", 64, 1, &r), 6u + 8u + 5u);
    // SCREEN0, SCREEN1 and SCREEN3: two without a gap; a format without its number
    // cannot count for ever.
    EXPECT_EQ(cfg_CountNumberedSectionsIn("SCREEN%d", 0, &r), 2u);
    EXPECT_EQ(cfg_CountNumberedSectionsIn("SCREEN%d", 3, &r), 1u);
    EXPECT_EQ(cfg_CountNumberedSectionsIn("SCREEN0", 0, &r), r.labelCount);
    cfg_Free(&r);
}

TEST_F(CfgTest, DescriptorTablesFillTheirTargets) {
    CfgFile r;
    ASSERT_NE(cfg_LoadBuffer(kConfig, sizeof kConfig - 1, "menu.cfg", &r), 0);
    i32 width = -1, missingKey = -1, missingSection = -1;
    f32 scale = 0;
    char title[5] = "????";
    u32 letter = 0, lower = 0;
    CfgDescriptor table[] = {
        {&width, "MENU_1", "WIDTH", CFG_READ_INTEGER, 0, 2},
        {&scale, "MENU_1", "BUTTON", CFG_READ_FLOAT | CFG_READ_INTEGER, 0, 3},  // the first flag set decides
        {&scale, "MENU_1", "BUTTON", CFG_READ_FLOAT, 0, 3},
        {title, "MENU_1", "TITLE", CFG_READ_TEXT, sizeof title, 1},
        {&letter, "MENU_1", "TITLE", CFG_READ_CHAR, 0, 2},
        {&lower, "MENU_1", "TITLE", CFG_READ_CHAR | CFG_READ_LOWER, 0, 2},
        {&missingKey, "MENU_1", "HEIGHT", CFG_READ_INTEGER, 0, 1},
        {&missingSection, "NOSUCH", "HEIGHT", CFG_READ_INTEGER, 0, 1},
        {nullptr, nullptr, nullptr, 0, 0, 0},
    };
    EXPECT_EQ(cfg_ReadTableIn(table, &r), 1);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(scale, 2.5f);
    EXPECT_STREQ(title, "Main");
    EXPECT_EQ(letter, u32('M'));
    EXPECT_EQ(lower, u32('m'));
    EXPECT_EQ(missingKey, 0);        // a missing key clears the target
    EXPECT_EQ(missingSection, -1);   // a missing section leaves it
    EXPECT_EQ(cfg_ReadTableIn(nullptr, &r), 0);
    CfgDescriptor empty[] = {{nullptr, nullptr, nullptr, 0, 0, 0}};
    EXPECT_EQ(cfg_ReadTableIn(empty, &r), 1);
    cfg_Free(&r);

    write("table.cfg", kConfig);
    width = 0;
    EXPECT_EQ(cfg_LoadTable("table.cfg", table), 1);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(cfg_LoadTable("missing.cfg", table), 0);
}

// The same lookups from the text, from its CBIN with key word 0 and with another.
TEST_F(CfgTest, TextAndCompiledFormsReadTheSame) {
    write("menu.cfg", kConfig);
    std::string plain = compileWithTool("menu.cfg", "plain.bin", nullptr);
    std::string keyed = compileWithTool("menu.cfg", "keyed.bin", "0xC0FFEE11");
    std::string again = compileWithTool("keyed.bin", "again.bin", "0");
    std::string pb = test_ReadFile(plain), kb = test_ReadFile(keyed);
    ASSERT_EQ(pb.substr(0, 4), "CBIN");
    ASSERT_EQ(pb.size(), kb.size());
    EXPECT_EQ(pb.substr(4, 12), kb.substr(4, 12));
    EXPECT_NE(pb.substr(20), kb.substr(20));  // the body is scrambled
    EXPECT_EQ(test_ReadFile(again), pb);      // and unscrambled again
    EXPECT_NE(pb.find("Main"), std::string::npos);

    std::vector<std::string> results;
    for (const std::string& path : {dir.file("menu.cfg"), plain, keyed}) {
        CfgFile r;
        ASSERT_NE(cfg_Load(path.c_str(), &r), 0) << path;
        EXPECT_EQ(r.compiled, path != dir.file("menu.cfg"));
        results.push_back(transcript(&r));
        cfg_Free(&r);
    }
    EXPECT_EQ(results[0], results[1]) << results[0];
    EXPECT_EQ(results[0], results[2]);
    // Values equal to a name but for case keep their case through the string pool.
    EXPECT_NE(results[0].find("case=1:Menu, menu, MENU;"), std::string::npos) << results[0];

    // Sorted sections find the same, the first of equal names winning.
    cfg_SetSortLabels(1);
    CfgFile s;
    ASSERT_NE(cfg_Load(keyed.c_str(), &s), 0);
    EXPECT_STREQ(s.labels[0].name, "m");
    EXPECT_EQ(transcript(&s), results[0]);
    cfg_Free(&s);
    const char dup[] = "[B]\r\nK=1\r\n[A]\r\nK=2\r\n[B]\r\nK=3\r\n";
    ASSERT_NE(cfg_LoadBuffer(dup, sizeof dup - 1, "dup", &s), 0);
    i32 v = 0;
    ASSERT_EQ(cfg_FindKeyValueIn("b", "K", nullptr, 0, &v, &s), 1);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(cfg_FindKeyValueIn("A", "K", nullptr, 0, &v, &s), 1);
    EXPECT_EQ(v, 2);
    cfg_Free(&s);
}

TEST_F(CfgTest, LinesEndAtCrLfOrLoneLfAndReadOneByOne) {
    write("lines.cfg", "[A]\nK=1\r\n\r\nlast");
    ASSERT_NE(cfg_LoadDefault("lines.cfg"), 0);
    EXPECT_EQ(g_CfgDefault.lineCount, 4u);
    i32 v = 0;
    EXPECT_EQ(cfg_FindKeyValue("A", "K", nullptr, 0, &v), 1);
    EXPECT_EQ(v, 1);
    char buf[8];
    EXPECT_STREQ(cfg_ReadLine(buf, sizeof buf), "[A]");
    EXPECT_STREQ(cfg_ReadLine(buf, 3), "K=");
    EXPECT_STREQ(cfg_CopyLastLine(buf, sizeof buf), "K=1");
    EXPECT_STREQ(cfg_NextLine(), "last");
    EXPECT_STREQ(cfg_ReadLine(buf, sizeof buf), "last");
    EXPECT_EQ(cfg_ReadLine(buf, sizeof buf), nullptr);
    EXPECT_EQ(cfg_NextLine(), nullptr);
    // Reloading frees the old file first.
    u32 blocks, used, gaps;
    mem_GetTempStats(&blocks, &used, &gaps);
    ASSERT_NE(cfg_ReloadDefault("lines.cfg"), 0);
    u32 again;
    mem_GetTempStats(&again, &used, &gaps);
    EXPECT_EQ(again, blocks);
    EXPECT_EQ(cfg_FreeDefault(), 1);
    EXPECT_EQ(cfg_Free(nullptr), 0);
    EXPECT_EQ(cfg_ReadLine(buf, sizeof buf), nullptr);
    EXPECT_EQ(cfg_CopyLastLine(buf, sizeof buf), nullptr);
}

TEST_F(CfgTest, MissingEmptyAndMalformedFilesGiveNothing) {
    CfgFile r;
    EXPECT_EQ(cfg_Load("missing.cfg", &r), 0);
    write("empty.cfg", "");
    EXPECT_EQ(cfg_Load("empty.cfg", &r), 0);
    EXPECT_EQ(cfg_Load(nullptr, &r), 0);
    EXPECT_EQ(cfg_Load("empty.cfg", nullptr), 0);

    write("menu.cfg", kConfig);
    std::string good = test_ReadFile(compileWithTool("menu.cfg", "keyed.bin", "77"));
    u32 tb, sb, used, gaps;
    mem_GetTempStats(&tb, &used, &gaps);
    mem_GetSysStats(&sb, &used, &gaps);
    auto loads = [&](const std::string& bytes) {
        CfgFile c;
        int ok = cfg_LoadBuffer(bytes.data(), static_cast<u32>(bytes.size()), "fuzz", &c);
        if (ok) cfg_Free(&c);
        return ok != 0;
    };
    EXPECT_TRUE(loads(good));
    // Every cut of the compiled form short of its string table's end is refused.
    u32 strEnd;
    memcpy(&strEnd, good.data() + 4, 4);
    u32 strLen;
    memcpy(&strLen, good.data() + 8, 4);
    strEnd += strLen;
    for (size_t n = 4; n < strEnd; ++n) EXPECT_FALSE(loads(good.substr(0, n))) << "cut at " << n;

    // Patched words: they are scrambled with the key word, so patch the plain form.
    std::string plain = test_ReadFile(compileWithTool("menu.cfg", "plain.bin", nullptr));
    auto patched = [&](size_t at, u32 value) {
        std::string b = plain;
        memcpy(b.data() + at, &value, 4);
        return b;
    };
    u32 labels;
    memcpy(&labels, plain.data() + 20, 4);
    size_t firstKey = 24 + 8 * labels;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"string table past the end", patched(4, static_cast<u32>(plain.size()))},
        {"string table over the header", patched(4, 8)},
        {"more strings than the table holds", patched(12, 0x1000)},
        {"label count huge", patched(20, 0x10000000)},
        {"label name 0", patched(24, 0)},
        {"label name past the strings", patched(24, 0x1000)},
        {"key count huge", patched(28, 0x0FFFFFFF)},
        {"key name past the strings", patched(firstKey, 0x1000)},
        {"value count huge", patched(firstKey + 4, 0x0FFFFFFF)},
        {"terminator with a name", patched(firstKey + 8 * 6, 1)},
    };
    for (const Case& c : cases) EXPECT_FALSE(loads(c.bytes)) << c.what;
    u32 tb2, sb2;
    mem_GetTempStats(&tb2, &used, &gaps);
    mem_GetSysStats(&sb2, &used, &gaps);
    EXPECT_EQ(tb2, tb);  // nothing left behind by the failures
    EXPECT_EQ(sb2, sb);

    // Writing: the record and a name are needed, and a file that can be made.
    ASSERT_NE(cfg_LoadBuffer(kConfig, sizeof kConfig - 1, "menu.cfg", &r), 0);
    EXPECT_EQ(cfg_WriteCompiled("", &r), 0);
    EXPECT_EQ(cfg_WriteCompiled("out.bin", nullptr), 0);
    EXPECT_EQ(cfg_WriteCompiled("no/such/folder/out.bin", &r), 0);
    EXPECT_EQ(cfg_WriteCompiled("out.bin", &r), 1);
    cfg_Free(&r);
}

// An archive entry stored scrambled reads as its plain bytes, as whole loads give it.
TEST_F(CfgTest, ScrambledArchiveEntriesReadPlain) {
    ASSERT_TRUE(fixture_WriteArchive("c.pff", {{"packed.cfg", "[A]\r\nK = 5\r\n", PFF_FLAG_SCRAMBLED}}));
    PffArchive* a = pff_Open("c.pff");
    ASSERT_NE(a, nullptr);
    file_AddArchive(a);
    CfgFile r;
    ASSERT_NE(cfg_Load("packed.cfg", &r), 0);
    i32 v = 0;
    EXPECT_EQ(cfg_FindKeyValueIn("A", "K", nullptr, 0, &v, &r), 1);
    EXPECT_EQ(v, 5);
    cfg_Free(&r);
    pff_Close(a);
}

TEST_F(CfgTest, DebugSettingsSetTheManagersLevels) {
    memset(&g_DebugLevels, 0x55, sizeof g_DebugLevels);
    debug_LoadSettings();  // no file: all 0
    EXPECT_EQ(g_DebugLevels.memMgr, 0);
    EXPECT_EQ(g_DebugLevels.videoMgr, 0);

    // The default record belongs to the menu library and is left alone.
    write("menu.cfg", kConfig);
    ASSERT_NE(cfg_LoadDefault("menu.cfg"), 0);
    ASSERT_EQ(cfg_FindSection("MENU_1"), 1);
    write("debug.cfg",
          "[MEMMGR]\nDebugLevel = 3\n[PCXMGR]\r\nDEBUGLEVEL=2\r\n[FILEMGR]\r\nOther = 1\r\n[SNDTRIGMGR]\r\n"
          "DebugLevel = 7.9\r\n");
    debug_LoadSettings();
    EXPECT_EQ(g_DebugLevels.memMgr, 3);
    EXPECT_EQ(g_DebugLevels.pcxMgr, 2);
    EXPECT_EQ(g_DebugLevels.fileMgr, 0);
    EXPECT_EQ(g_DebugLevels.sndTrigMgr, 7);
    EXPECT_EQ(g_DebugLevels.audioMgr, 0);
    EXPECT_STREQ(g_CfgDefault.current->name, "menu_1");
    // The managers' levels are the whole program's: the tests after this one start quiet.
    g_DebugLevels = DebugLevels{};
    mem_SetDebugLevel(0);
}

}  // namespace
