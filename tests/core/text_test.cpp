/*
 * Runs a small string source through the content tool's strtab command and checks what the text
 * module makes of the resulting table. Most tests follow the same path: compile writes source text
 * to a scratch folder, the tool turns it into a binary table, and text_LoadResource reads that
 * into a memory block which the test frees with mem_FreeMem. The checks then cover lookups by
 * group, name and index, block ids, a dump that compiles back, and the tool's error messages. The
 * last test skips the loader for most of its cases and hands altered bytes straight to text_FixUp.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/text.h"
#include "tests/core/pff_fixture.h"

namespace {

// Groups: a name in two groups, an empty group between others, a group after it.
const char kSource[] =
    "; fixture\r\n"
    "[Misc]\r\n"
    "STRMIS_LOADFAIL = Could not load the mission\r\n"
    "Shared = misc text\r\n"
    "[Item Names]\n"  // LF-only lines mixed in
    "shared = item text\n"
    "STR_ITM0001 = \"  Rifle \\\"M4\\\"  \"\n"
    "[Empty]\r\n"
    "[Tail]\r\n"
    "LAST = line one\\nline two\\ttab\\x7E\r\n";

// The fixture joins the content tool to the loader, so the tests describe tables as readable
// source and not as byte arrays.
class TextTest : public ArchiveTest {
protected:
    // Compiles a source with the content tool; the table's path.
    std::string compile(const std::string& source, const std::string& name = "t.bin") {
        // The checks here are EXPECT because gtest's ASSERT forms need a void function. After a
        // failed compile the path is still returned, and the tests that load it stop at their own
        // null check.
        std::string src = dir.file(name + ".txt"), out = dir.file(name);
        EXPECT_TRUE(test_WriteFile(src, source));
        std::string log;
        EXPECT_EQ(test_RunDataTool("strtab compile \"" + src + "\" \"" + out + "\"", &log), 0) << log;
        return out;
    }
    static MemBlockHeader header(void* data) { return test_MemHeader(data); }
    // A missing entry becomes a printable marker, so a failed comparison shows "<null>" and no
    // std::string is built from a null entry.
    static std::string textOf(const TextEntry* e) { return e ? text_GetText(e) : "<null>"; }
};

TEST_F(TextTest, LookupsByGroupAndNameAndByIndex) {
    TextResource* t = text_LoadResource(compile(kSource).c_str(), 4096);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(mem_GetTag(t), "TEXTMGR Resource");
    EXPECT_EQ(header(t).id, 4096u);
    ASSERT_EQ(text_GetCount(t), 5u);
    // The group without strings counts too: Misc, Item Names, Empty and Tail make four.
    ASSERT_EQ(text_GetGroupCount(t), 4u);

    struct Case {
        const char* group;
        const char* name;
        const char* text;  // null: not found
    } cases[] = {
        {"Misc", "STRMIS_LOADFAIL", "Could not load the mission"},
        {"mIsC", "strmis_loadfail", "Could not load the mission"},  // case never matters
        {"Misc", "SHARED", "misc text"},                             // a name in two groups:
        {"ITEM NAMES", "Shared", "item text"},                       // found in each
        {"Item Names", "STR_ITM0001", "  Rifle \"M4\"  "},
        {"Tail", "last", "line one\nline two\ttab~"},  // after the empty group
        {"Empty", "LAST", nullptr},
        {"Misc", "STR_ITM0001", nullptr},  // only in another group
        {"Nope", "Shared", nullptr},
        {"Misc", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.name);
        TextEntry* e = text_FindString(t, c.group, c.name);
        // Not-found cases compare the pointer itself, since textOf would turn a null entry into
        // ordinary text.
        if (c.text) EXPECT_EQ(textOf(e), c.text);
        else EXPECT_EQ(e, nullptr);
    }

    // By index and by name over all groups.
    EXPECT_STREQ(text_GetName(t, 0), "STRMIS_LOADFAIL");
    // Strings are numbered through the whole table in source order. Misc holds 0 and 1, so the
    // first string of Item Names is 2, and the name comes back in the case it was written in.
    EXPECT_STREQ(text_GetName(t, 2), "shared");
    EXPECT_STREQ(text_GetName(t, 4), "LAST");
    EXPECT_EQ(text_GetName(t, 5), nullptr);
    EXPECT_EQ(textOf(text_GetEntry(t, 4)), "line one\nline two\ttab~");
    EXPECT_EQ(text_GetEntry(t, 5), nullptr);
    EXPECT_EQ(text_IndexOfName(t, "SHARED"), 1);
    EXPECT_EQ(textOf(text_FindByName(t, "shared")), "misc text");  // the first of the two
    EXPECT_EQ(text_IndexOfName(t, "missing"), -1);
    EXPECT_EQ(text_FindByName(t, "missing"), nullptr);

    // Walks of one group: the group's own strings, not a same-named one elsewhere.
    TextGroup* items = text_GetGroup(t, 1);
    ASSERT_NE(items, nullptr);
    EXPECT_STREQ(text_GetGroupName(t, 1), "Item Names");
    // A group's first string is given as a table index: the two strings of Misc come before it,
    // hence 2.
    EXPECT_EQ(text_GetGroupFirst(t, items), 2u);
    EXPECT_EQ(textOf(text_GetGroupString(t, items, 0)), "item text");
    // Position 2 is one past this group's two strings, although table index 2 + 2 = 4 exists and
    // is LAST. The bound has to be the group's count, not the table's.
    EXPECT_EQ(text_GetGroupString(t, items, 2), nullptr);
    // The search compares texts, not names, ignores case, and returns the position within the
    // group: 0 here, although the string is number 2 in the table.
    EXPECT_EQ(text_FindTextInGroup(t, items, "ITEM TEXT"), 0);
    EXPECT_EQ(text_FindTextInGroup(t, items, "misc text"), -1);
    // The empty group keeps its own slot, so Tail is group 3 and index 4 is the first one past the
    // end.
    TextGroup* empty = text_GetGroup(t, 2);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(text_GetGroupString(t, empty, 0), nullptr);
    EXPECT_EQ(text_GetGroup(t, 4), nullptr);
    mem_FreeMem(t);

    // Null tables.
    EXPECT_EQ(text_GetCount(nullptr), 0u);
    EXPECT_EQ(text_GetEntry(nullptr, 0), nullptr);
    EXPECT_EQ(text_GetName(nullptr, 0), nullptr);
    EXPECT_EQ(text_FindString(nullptr, "Misc", "Shared"), nullptr);
    EXPECT_EQ(text_IndexOfName(nullptr, "Shared"), -1);
    EXPECT_EQ(text_GetText(nullptr), nullptr);
}

// A caller's id is kept up to 0xFFFFFF. From 0x1000000 on the block gets a sequence id instead,
// the same as when no group is given.
TEST_F(TextTest, GroupIdsOnlyBelowTheSequenceRange) {
    std::string path = compile(kSource);
    TextResource* a = text_LoadResource(path.c_str(), 0x1000000);
    TextResource* b = text_LoadResourceNoGroup(path.c_str());
    TextResource* c = text_LoadResource(path.c_str(), 0xFFFFFF);
    ASSERT_TRUE(a && b && c);
    EXPECT_GE(header(a).id, MEM_FIRST_ID);  // the sequence id the load gave it
    // Sequence ids grow with each load, so b, loaded after a, must have the larger one.
    EXPECT_GT(header(b).id, header(a).id);
    EXPECT_EQ(header(c).id, 0xFFFFFFu);
    mem_FreeMem(a);
    mem_FreeMem(b);
    mem_FreeMem(c);
    EXPECT_EQ(text_LoadResource("missing.bin", 1), nullptr);
}

TEST_F(TextTest, EmptyTablesAndSourcesWithOnlyEmptyGroups) {
    // Three ways to reach zero strings: no source at all, a comment alone, and groups with nothing
    // in them. Each must still give a real table that answers lookups with null or -1.
    for (const char* src : {"", "; nothing\r\n", "[A]\r\n[B]\r\n"}) {
        SCOPED_TRACE(src);
        TextResource* t = text_LoadResource(compile(src).c_str(), 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(text_GetCount(t), 0u);
        EXPECT_EQ(text_GetName(t, 0), nullptr);
        EXPECT_EQ(text_FindString(t, "A", "x"), nullptr);
        EXPECT_EQ(text_IndexOfName(t, "x"), -1);
        mem_FreeMem(t);
    }
}

TEST_F(TextTest, DumpCompilesBackToTheSameBytes) {
    std::string path = compile(kSource);
    std::string dump;
    ASSERT_EQ(test_RunDataTool("strtab dump \"" + path + "\"", &dump), 0) << dump;
    // This text starts and ends with blanks, so the dump has to keep the quotes and escape the
    // inner ones for the blanks to survive a second compile.
    EXPECT_NE(dump.find("STR_ITM0001 = \"  Rifle \\\"M4\\\"  \""), std::string::npos) << dump;
    std::string again = compile(dump, "again.bin");
    // Comparing whole files also covers group order, name case and layout, which lookups alone
    // would not show.
    EXPECT_EQ(test_ReadFile(again), test_ReadFile(path));
}

// Quoted names take the escapes of texts, so key names such as ";", "=" and "[" can be
// strings; the dump quotes the names that would not read back bare.
TEST_F(TextTest, QuotedNamesHoldAnyCharacter) {
    const char source[] =
        "[Keys]\r\n"
        "\";\" = semicolon\r\n"
        "  \"=\"  = equals = sign\r\n"
        "\"[\" = open\r\n"
        "\"]\" = close\r\n"
        "\"\\\\\\\\\" = backslashes\r\n"
        "\"a \\\"b\\\"\" = quotes\r\n"
        "\" pad \" = blanks kept\r\n"
        "` = grave\r\n"
        "\\ = bare backslash\r\n";
    std::string path = compile(source);
    TextResource* t = text_LoadResource(path.c_str(), 1);
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{";", "semicolon"}, {"=", "equals = sign"}, {"[", "open"}, {"]", "close"}, {"\\\\", "backslashes"},
                 {"a \"b\"", "quotes"}, {" pad ", "blanks kept"}, {"`", "grave"}, {"\\", "bare backslash"}};
    for (const Case& c : cases) EXPECT_EQ(textOf(text_FindString(t, "Keys", c.name)), c.text) << c.name;
    mem_FreeMem(t);
    std::string dump;
    ASSERT_EQ(test_RunDataTool("strtab dump \"" + path + "\"", &dump), 0) << dump;
    // The newlines on both sides pin the complete line. The name "=" must be quoted to be told
    // from the separator, while the grave accent reads back bare.
    EXPECT_NE(dump.find("\n\"=\" = equals = sign\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n` = grave\n"), std::string::npos) << dump;
    EXPECT_EQ(test_ReadFile(compile(dump, "again.bin")), test_ReadFile(path));
}

TEST_F(TextTest, SourceErrorsNameTheLine) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"NAME = x\r\n", "(1): a string before the first [group]"},
        {"[G]\r\nA = 1\r\na = 2\r\n", "(3): the name appears twice in its group"},
        {"[G]\r\n[g]\r\n", "(2): the group appears twice"},
        {"[G]\r\nA = bad \\q\r\n", "(2): unknown escape"},
        {"[G]\r\nA = \\x00\r\n", "(2): \\x needs two hex digits"},
        {"[G]\r\njust words\r\n", "(2): expected [group]"},
        {"[G\r\n", "(1): a group line is [name]"},
        {"[G]\r\n = text\r\n", "(2): a string needs a name"},
        {"[G]\r\n\"\" = text\r\n", "(2): a string needs a name"},
        {"[G]\r\n\"open = text\r\n", "(2): a quoted name needs its closing"},
        {"[G]\r\n\"a\" b = text\r\n", "(2): a quoted name is followed by '='"},
        {"\"a\" = text\r\n", "(1): a string before the first [group]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string src = dir.file("bad.txt"), log;
        ASSERT_TRUE(test_WriteFile(src, c.source));
        EXPECT_EQ(test_RunDataTool("strtab compile \"" + src + "\" \"" + dir.file("bad.bin") + "\"", &log), 1);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // A refused source must leave no output behind, or a later build step could pick up a
        // half-made table.
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.bin")));
    }
}

// Every way a table can lie about itself gives no table, and nothing is read outside it.
TEST_F(TextTest, MalformedTablesAreRefused) {
    std::string good = test_ReadFile(compile(kSource));
    ASSERT_GT(good.size(), 64u);
    // Runs text_FixUp on a private copy and tells whether it was accepted. The copy is freed here
    // in both cases, after the walk, because the lambda owns the buffer.
    auto fixUp = [](std::string bytes) {
        // An exact-size heap copy, so a read past the end is caught.
        u8* p = static_cast<u8*>(malloc(bytes.size() ? bytes.size() : 1));
        memcpy(p, bytes.data(), bytes.size());
        TextResource* t = text_FixUp(p, static_cast<u32>(bytes.size()));
        if (t) {
            // Whatever passed must be walkable.
            for (u32 i = 0; i <= text_GetCount(t); ++i) {
                text_GetName(t, i);
                text_GetText(text_GetEntry(t, i));
            }
            for (u32 g = 0; g < text_GetGroupCount(t); ++g) text_FindString(t, text_GetGroupName(t, g), "x");
        }
        free(p);
        return t != nullptr;
    };
    EXPECT_TRUE(fixUp(good));
    // Cuts the file at every length from 0 to one byte short, so each boundary between its parts
    // is tried.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(fixUp(good.substr(0, n))) << "cut at " << n;

    // The word at offset 4 is the offset of the group table. Reading it from the good file keeps
    // the patches below in place if the strings change.
    u32 gt;
    memcpy(&gt, good.data() + 4, 4);
    // Overwrites one 32-bit word in a fresh copy, so each case differs from the good table in one
    // place. memcpy allows an offset that is not aligned.
    auto patched = [&](size_t at, u32 value) {
        std::string b = good;
        memcpy(b.data() + at, &value, 4);
        return b;
    };
    // Offset 12 holds the string count and 16 the first entry's text offset. At gt stands the
    // group count, followed by the first group's record: name list, string count at +4, and name
    // position at +8. The source has five strings, two of them in Misc, so a total of 6 or a Misc
    // count of 3 no longer adds up.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"string count beyond the file", patched(12, 0x10000000)},
        {"string count one more", patched(12, 6)},
        {"group table past the end", patched(4, static_cast<u32>(good.size()))},
        {"group table inside the entries", patched(4, 32)},
        {"group table misaligned", patched(4, gt + 1)},
        {"group count huge", patched(gt, 0x20000000)},
        {"group counts do not add up", patched(gt + 4 + 4, 3)},
        {"name list out of step", patched(gt + 4 + 8, 1)},
        {"name list beyond the end", patched(gt + 4, 0x7FFFFFF0)},
        {"text offset beyond the end", patched(16, 0x7FFFFFF0)},
        {"last byte not a NUL", good.substr(0, good.size() - 1) + "x"},
    };
    for (const Case& c : cases) EXPECT_FALSE(fixUp(c.bytes)) << c.what;

    // A loaded file that is not a table is freed again.
    u32 before, used, gaps;
    // The first figure is compared before and after the refused load; used and gaps are needed
    // just to fill the call.
    mem_GetStats(&before, &used, &gaps);
    ASSERT_TRUE(test_WriteFile("junk.bin", std::string(100, 'x')));
    EXPECT_EQ(text_LoadResource("junk.bin", 1), nullptr);
    u32 after;
    mem_GetStats(&after, &used, &gaps);
    EXPECT_EQ(after, before);
}

}  // namespace
