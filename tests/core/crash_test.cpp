// The crash report: the link-map reader, the report written for a made-up exception,
// and child programs that really fault under the crash filter.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/map.h"
#include "core/sys.h"
#include "core/sysdump.h"
#include "platform/crash/crash.h"
#include "tests/support/testutil.h"

namespace {

// Drops every CR, so expected texts can be written with plain "\n". A lone CR would vanish here
// too, which is why the test of the whole report checks the CR LF pairs on the raw bytes first.
std::string withoutCr(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// The text with its line ends as the report writes them.
std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Sixteen lowercase digits with leading zeros, the form addresses and registers take in the
// report: 0x1234 gives "0000000000001234".
std::string hex16(u64 v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Reads four bytes, low byte first, by starting at the highest and shifting down: 46 02 00 00
// gives 0x246. The cast to u8 keeps a byte of 0x80 or more from being sign-extended over the bytes
// already read. The caller must know that the string reaches at + 3.
u32 le32(const std::string& s, size_t at) {
    u32 v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<u8>(s[at + i]);
    return v;
}

// The same for eight bytes; here the string must reach at + 7.
u64 le64(const std::string& s, size_t at) {
    u64 v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | static_cast<u8>(s[at + i]);
    return v;
}

// --- the link map ---

TEST(LinkMap, ReadsTheSymbolLinesOfTheSymbolSection) {
    // Each line tests one rule. "_early" stands before the "Address" heading, so it is not taken.
    // After the heading, lines of three or six tokens and a line whose first token has no colon
    // are passed over. Line ends are mixed, and the last line has none.
    const char* text =
        " play\r\n"
        "\r\n"
        " Preferred load address is 00400000\r\n"
        " 0001:00000000       _early     00400000 f   early.obj\r\n"
        "  Address         Publics by Value              Rva+Base       Lib:Object\r\n"
        "\r\n"
        " 0001:00000000       _main                      00401000 f   main.obj\n"
        " 0003:00000010       _table                     00402000     data.obj\n"
        " 0001:00000020       \"draw(int, char const*)\"   00403000 f   lib:draw.o\r"
        " 0001:00000030       three tokens\n"
        " 0001:00000040       _six  00404000 f main.obj extra\n"
        " nocolon             _plain                     00405000 f   main.obj\n"
        " Static symbols\n"
        " 0001:00000050       _last                      1aF f last.obj";
    // The module name is derived from the file name without its extension: "play.map" gives
    // "play".
    LinkMap* map = map_Parse("play.map", text);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->name, "play.map");
    EXPECT_STREQ(map->module, "play");
    struct Expect {
        const char* name;
        u64 address;
        const char* object;
    };
    // The address is the third token, not the offset after the colon: "_table" gets 0x402000, not
    // 0x10. Its line also lacks the "f", so four tokens are as good as five. "_last" shows that
    // the two-word line "Static symbols" does not end the section.
    const Expect expected[] = {
        {"_main", 0x401000, "main.obj"},
        {"_table", 0x402000, "data.obj"},
        {"draw(int, char const*)", 0x403000, "lib:draw.o"},
        {"_last", 0x1AF, "last.obj"},
    };
    ASSERT_EQ(map->count, 4u);
    // Walks forward while checking each back link against the symbol just left, so both directions
    // of the list and its two ends are proved in one pass.
    MapSymbol* s = map->first;
    MapSymbol* prev = nullptr;
    for (const Expect& e : expected) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, e.name);
        EXPECT_EQ(s->address, e.address);
        EXPECT_STREQ(s->object, e.object);
        EXPECT_EQ(s->prev, prev);
        EXPECT_EQ(s->map, map);
        prev = s;
        s = s->next;
    }
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(map->last, prev);
    map_Free(map);
}

// D is added last but lies between A and B, so the order of the list is not the order of the
// addresses. B and B2 share an address, and the one added first must win.
TEST(LinkMap, NearestSymbolIsTheFirstOfTheClosestAtOrBelow) {
    LinkMap* map = map_Parse("t.map", nullptr);
    ASSERT_NE(map, nullptr);
    MapSymbol* a = map_AddSymbol(map, "A", 0x1000, "a.o");
    MapSymbol* b = map_AddSymbol(map, "B", 0x2000, "b.o");
    MapSymbol* b2 = map_AddSymbol(map, "B2", 0x2000, "b.o");
    MapSymbol* c = map_AddSymbol(map, "C", 0x3000, "c.o");
    MapSymbol* d = map_AddSymbol(map, "D", 0x1800, "d.o");
    struct Case {
        u64 address;
        MapSymbol* symbol;
    };
    // An address below the lowest symbol has no answer: 0xFFF gives null. 0x17FF is still A's, one
    // byte before D takes over at 0x1800. There is no upper limit, so the highest possible address
    // belongs to C.
    for (const Case& k : {Case{0xFFF, nullptr}, Case{0x1000, a}, Case{0x17FF, a}, Case{0x1800, d}, Case{0x2000, b},
                          Case{0x2FFF, b}, Case{0x3000, c}, Case{~u64{0}, c}}) {
        SCOPED_TRACE(k.address);
        EXPECT_EQ(map_FindNearestSymbol(map, k.address), k.symbol);
    }
    // Changes after a search are seen by the next one.
    EXPECT_EQ(map_SetSymbolAddress(a, 0x2500), 0);
    // With A moved to 0x2500 the lowest symbol is D at 0x1800, so 0x1000 has nothing at or below
    // it. 0x2600 now finds A, 0x100 away, rather than B, 0x600 away.
    EXPECT_EQ(map_FindNearestSymbol(map, 0x1000), nullptr);
    EXPECT_EQ(map_FindNearestSymbol(map, 0x2600), a);
    map_RemoveSymbol(b);
    EXPECT_EQ(map_FindNearestSymbol(map, 0x2000), b2);
    // E ties with B2 at 0x2000 but was added later, so it is found once B2 is gone. That leaves A,
    // C, D and E, the four counted below.
    MapSymbol* e = map_AddSymbol(map, "E", 0x2000, "e.o");
    EXPECT_EQ(map_FindNearestSymbol(map, 0x2001), b2);
    map_RemoveSymbol(b2);
    EXPECT_EQ(map_FindNearestSymbol(map, 0x2001), e);
    EXPECT_EQ(map->count, 4u);
    map_Free(map);
}

// The sorted search agrees with a walk of the list on many symbols with repeated addresses.
TEST(LinkMap, NearestSymbolAgreesWithAWalkOfTheList) {
    // The fixed seed makes each run draw the same symbols and questions, so a failure can be
    // repeated.
    std::mt19937 rng(1532);
    LinkMap* map = map_Parse("t.map", nullptr);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 600; i++) {
        std::string name = "s" + std::to_string(i);
        ASSERT_NE(map_AddSymbol(map, name.c_str(), rng() % 5000, "o.o"), nullptr);
    }
    for (int q = 0; q < 3000; q++) {
        // Addresses up to 5199 are asked for while symbols stop at 4999, so questions above the
        // last symbol occur as well.
        u64 address = rng() % 5200;
        MapSymbol* best = nullptr;
        // The strict "<" keeps the earlier of two symbols at the same distance. That is the tie
        // rule the sorted search has to keep, and "<=" would pick the last one instead.
        for (MapSymbol* s = map->first; s; s = s->next)
            if (s->address <= address && (!best || address - s->address < address - best->address)) best = s;
        ASSERT_EQ(map_FindNearestSymbol(map, address), best) << address;
        // Every 500 questions the second symbol of the list is removed, so a sorted order kept
        // from earlier searches would give wrong answers if it were not renewed.
        if (q % 500 == 0) map_RemoveSymbol(map->first->next);
    }
    map_Free(map);
}

// CR LF counts as one line end, while two LFs in a row enclose an empty line.
TEST(LinkMap, ReadLineEndsAtEveryKindOfLineEnd) {
    const char* text = "one\r\ntwo\nthree\rfour\n\nlast";
    const char* cursor = text;
    char line[16];
    std::vector<std::string> lines;
    int n;
    // An empty line returns length 0, so the end of the text has to be a negative result; a test
    // for "> 0" would stop at the empty line before "last". The cursor is both the start of this
    // line and the place where the start of the next one is stored.
    while ((n = map_ReadLine(cursor, &cursor, line, sizeof line)) >= 0) {
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(line));
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
    EXPECT_EQ(*cursor, 0);

    // A longer line is cut to the buffer and the rest of it is skipped.
    std::string longText = std::string(3000, 'x') + "\r\nnext";
    // Eight bytes hold seven characters and the NUL. The result is the length kept, 7, not the
    // 3000 of the line, and the cursor still passes the whole line and its CR LF.
    std::vector<char> small(8);
    n = map_ReadLine(longText.c_str(), &cursor, small.data(), static_cast<u32>(small.size()));
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(small.data(), "xxxxxxx");
    EXPECT_STREQ(cursor, "next");
}

TEST(LinkMap, SplitTokensKeepsQuotedBlanksAndStaysInItsBuffers) {
    char text[64];
    char* tokens[8];
    // The quotes are taken off and the blank between them stays, so a C++ name with its argument
    // list remains one token. Blanks at either end add no token.
    ASSERT_EQ(map_SplitTokens("  0001:0 \"a b\"\tc  ", text, sizeof text, tokens, 8), 3u);
    EXPECT_STREQ(tokens[0], "0001:0");
    EXPECT_STREQ(tokens[1], "a b");
    EXPECT_STREQ(tokens[2], "c");
    // An empty pair of quotes is a token of its own, whereas a text of blanks alone has none.
    ASSERT_EQ(map_SplitTokens("\"\" x", text, sizeof text, tokens, 8), 2u);
    EXPECT_STREQ(tokens[0], "");
    EXPECT_STREQ(tokens[1], "x");
    EXPECT_EQ(map_SplitTokens("   ", text, sizeof text, tokens, 8), 0u);

    // Exactly sized buffers: every token is counted, none is written past the ends.
    std::vector<char> tiny(8);
    std::vector<char*> two(2);
    // The result is the number of tokens in the text, 4, though the array takes two. A caller must
    // therefore compare it with the array's size before using a token. The first token is cut to
    // seven characters and its NUL fills the last byte, so the second comes out empty.
    EXPECT_EQ(map_SplitTokens("abcdefghij k l m", tiny.data(), 8, two.data(), 2), 4u);
    EXPECT_STREQ(two[0], "abcdefg");
    EXPECT_STREQ(two[1], "");
}

TEST(LinkMap, TextHelpers) {
    // Both cases of digit are read without a "0x" in front, and reading stops at the first
    // character that is not a hex digit: "12xyz" gives 0x12. Text without digits gives 0, which
    // cannot be told from a real zero.
    EXPECT_EQ(map_ParseHex("00401000"), 0x401000u);
    EXPECT_EQ(map_ParseHex("1aF"), 0x1AFu);
    EXPECT_EQ(map_ParseHex("12xyz"), 0x12u);
    EXPECT_EQ(map_ParseHex(""), 0u);
    EXPECT_EQ(map_ParseHex("ffffffffffffffff"), ~u64{0});
    EXPECT_EQ(map_TextEqualNoCase("Address", "aDDRESS"), 1);
    // A common beginning is not enough: both texts must end together. A null text equals nothing
    // here and is not an error.
    EXPECT_EQ(map_TextEqualNoCase("Address", "Addresses"), 0);
    EXPECT_EQ(map_TextEqualNoCase(nullptr, "a"), 0);
    const char* path = "a.b.c";
    // The results point into the searched text itself. The dots of "a.b.c" are at 1 and 3, so the
    // first and the last search must part here.
    EXPECT_EQ(map_FindText(path, "."), path + 1);
    EXPECT_EQ(map_FindLastText(path, "."), path + 3);
    EXPECT_EQ(map_FindText(path, "/"), nullptr);
    EXPECT_EQ(map_FindLastText(path, "/"), nullptr);
    // An array and not a pointer to a literal, because the text is changed in place.
    char name[] = "D:\\GAMES\\PLAY.MAP";
    map_LowerCase(name);
    EXPECT_STREQ(name, "d:\\games\\play.map");
}

TEST(LinkMap, SettersCopyInPlaceReallocateOrFree) {
    LinkMap* map = map_Parse("t.map", nullptr);
    ASSERT_NE(map, nullptr);
    // A symbol needs both a name and an object; without either, none is made.
    EXPECT_EQ(map_AddSymbol(map, nullptr, 1, "x.o"), nullptr);
    EXPECT_EQ(map_AddSymbol(map, "x", 1, nullptr), nullptr);
    MapSymbol* s = map_AddSymbol(map, "abc", 1, "x.o");
    ASSERT_NE(s, nullptr);
    // "xyz" is as long as "abc", so it must be written into the same memory and the pointer stays
    // as it was. The longer name after it may move the text, so a pointer kept from before such a
    // call must not be used.
    char* before = s->name;
    EXPECT_EQ(map_SetSymbolName(s, "xyz"), 0);
    EXPECT_EQ(s->name, before);
    EXPECT_STREQ(s->name, "xyz");
    EXPECT_EQ(map_SetSymbolName(s, "a longer name"), 0);
    EXPECT_STREQ(s->name, "a longer name");
    // Null is a valid value that removes the text and leaves the field null. Code that walks the
    // symbols must therefore expect a null name.
    EXPECT_EQ(map_SetSymbolName(s, nullptr), 0);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(map_SetSymbolObject(s, "y.o"), 0);
    EXPECT_STREQ(s->object, "y.o");
    EXPECT_EQ(map_SetModule(map, "game"), 0);
    EXPECT_STREQ(map->module, "game");
    EXPECT_EQ(map_SetName(map, nullptr), 0);
    EXPECT_EQ(map->name, nullptr);
    // A null symbol is refused with -1, while success is 0.
    EXPECT_EQ(map_SetSymbolName(nullptr, "x"), -1);
    EXPECT_EQ(map_SetSymbolAddress(nullptr, 1), -1);
    map_Free(map);
}

TEST(LinkMap, WholeFileOnTheHeapAndOnPages) {
    TempDir dir;
    std::string name = dir.file("play.map");
    ASSERT_TRUE(test_WriteFile(name, " play\n Address\n 0001:0 _main 401000 f main.obj\n"));
    // Runs the same reading with either kind of memory. The setting is global, so it is put back
    // to 0 at the end of each round.
    for (u32 pages : {0u, 1u}) {
        SCOPED_TRACE(pages);
        map_SetPageHeap(pages);
        u32 size = 0;
        char* text = map_ReadWholeFile(name.c_str(), &size);
        ASSERT_NE(text, nullptr);
        // The size is that of the file alone, 6 + 9 + 32 bytes for its three lines. The NUL that
        // the parser relies on follows it and is not counted.
        EXPECT_EQ(size, 47u);
        EXPECT_EQ(text[size], 0);
        LinkMap* map = map_Parse(name.c_str(), text);
        // The text is given back before the map is used, so the lookups below also show that the
        // symbols hold copies and not pointers into the file's text.
        map_FreeWholeFile(text);
        ASSERT_NE(map, nullptr);
        MapSymbol* s = map_FindNearestSymbol(map, 0x401234);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, "_main");
        map_Free(map);
        if (pages) pl_SafeReleaseAll();
        map_SetPageHeap(0);
    }
    // Starts at 1 so that the failed read can be seen to set it to 0.
    u32 size = 1;
    EXPECT_EQ(map_ReadWholeFile(dir.file("missing.map").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// --- the report for a made-up exception ---

TEST(CrashMapName, IsBuiltFromTheExecutablePath) {
    char exe[4096];
    // readlink writes no NUL, so one byte of the buffer is held back for it and it is added by
    // hand.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string expected = std::string(exe) + ".map";  // the test binary's name has no dot
    ASSERT_EQ(std::filesystem::path(exe).filename().string().find('.'), std::string::npos);

    // Room for the name and its NUL exactly, which is the smallest buffer that must succeed.
    std::vector<char> out(expected.size() + 1);
    EXPECT_EQ(sys_GetMapFileName(out.data(), static_cast<u32>(out.size())), 1);
    EXPECT_EQ(std::string(out.data()), expected);
    // One byte short: no name, and nothing written past the buffer.
    std::vector<char> shortOut(expected.size());
    EXPECT_EQ(sys_GetMapFileName(shortOut.data(), static_cast<u32>(shortOut.size())), 0);
    EXPECT_EQ(shortOut[0], 0);
    std::vector<char> tiny(3);
    // Failure leaves an empty string, not a cut name: the beginning of a path could be the name of
    // some other file.
    EXPECT_EQ(sys_GetMapFileName(tiny.data(), 3), 0);
    EXPECT_EQ(tiny[0], 0);
}

// Used for its address alone, as the place of the made-up exception. The reports then read real
// code bytes on both sides of it.
__attribute__((noinline)) int someCode(int x) { return x * 3 + 1; }

// A report written in a temporary working folder from a made-up record and context
// whose stack is an array of known words.
class CrashReport : public ::testing::Test {
protected:
    // The report is written to the working folder and reads global settings, so all of these are
    // saved before they are changed and put back in TearDown.
    void SetUp() override {
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        oldEntry = sys_EntryStack;
        oldTitle = SysSettings.titleText;
        oldVersion = SysSettings.versionText;
        oldWords = SysSettings.dumpStackWords;
        SysSettings.titleText = "Gunship";
        SysSettings.versionText = "0.0.7.8";
        // Sets how many words go into the binary report. The text report runs to sys_EntryStack
        // instead, so the same stack gives 16 words there and 20 here.
        SysSettings.dumpStackWords = 16;
        // Every word differs, word 3 being 0x3ABC, so a skipped or repeated word shows up in the
        // comparison.
        for (u64 i = 0; i < kWords; i++) stack[i] = 0x1000 * i + 0xABC;
        sys_EntryStack = &stack[kWords];
        std::memset(&record, 0, sizeof record);
        std::memset(&context, 0, sizeof context);
        record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        // An access violation carries two parameters: the kind of access, here 1 for a write, and
        // the address that was touched.
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = 1;
        record.ExceptionInformation[1] = 0x1234;
        // Each register repeats a single digit, from 1 in RAX to f in RBP, so two registers
        // swapped in the report are seen at once. The order of the list below decides which gets
        // which.
        u64 regs = 0x1111111111111111ull;
        u64* fields[] = {&context.Rax, &context.Rbx, &context.Rcx, &context.Rdx, &context.Rsi, &context.Rdi,
                         &context.R8,  &context.R9,  &context.R10, &context.R11, &context.R12, &context.R13,
                         &context.R14, &context.R15, &context.Rbp};
        for (u64* f : fields) {
            *f = regs;
            regs += 0x1111111111111111ull;
        }
        context.Rsp = reinterpret_cast<uintptr_t>(&stack[0]);
        context.Rip = reinterpret_cast<uintptr_t>(&someCode);
        context.EFlags = 0x246;
        context.SegCs = 0x33;
        context.SegSs = 0x2B;
        record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    }
    void TearDown() override {
        // Leaves the temporary folder before the dir member is destroyed and the folder goes with
        // it.
        std::filesystem::current_path(oldDir);
        sys_EntryStack = oldEntry;
        SysSettings.titleText = oldTitle;
        SysSettings.versionText = oldVersion;
        SysSettings.dumpStackWords = oldWords;
    }
    std::string dump() {
        // Holds pointers to the two members, so a test changes the record or the context first and
        // then calls dump().
        EXCEPTION_POINTERS info{&record, &context};
        sys_DumpException(&info, nullptr);
        return test_ReadFile(dir.file("SYSDUMP.TXT"));
    }

    // Twenty words make two full rows of eight and a short one, and are more than the 16 of the
    // binary report.
    static constexpr u64 kWords = 20;
    TempDir dir;
    std::filesystem::path oldDir;
    void* oldEntry;
    const char* oldTitle;
    const char* oldVersion;
    u32 oldWords;
    u64 stack[kWords + 1];
    EXCEPTION_RECORD record;
    CONTEXT context;
};

TEST_F(CrashReport, WritesTheExceptionRegistersCodeAndStack) {
    std::string raw = dump();
    ASSERT_FALSE(raw.empty());
    // Text lines end in CR LF.
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << i;
        }
    }
    std::string text = withoutCr(raw);

    // The rest of this line is the time, which the test cannot know. It is matched by its
    // beginning, and the search for " \n\n" below finds its end, from which everything is compared
    // exactly.
    ASSERT_EQ(text.rfind("Context dump of Gunship (0.0.7.8) on ", 0), 0u);
    std::string head = "This program has caused an access violation exception at " + hex16(context.Rip) +
                       "h\nAttempting to write from 0000000000001234h\n\n"
                       "RAX: 1111111111111111h\tRBX:2222222222222222h\n"
                       "RCX: 3333333333333333h\tRDX:4444444444444444h\n"
                       "RSI: 5555555555555555h\tRDI:6666666666666666h\n"
                       "R8: 7777777777777777h\tR9:8888888888888888h\n"
                       "R10: 9999999999999999h\tR11:aaaaaaaaaaaaaaaah\n"
                       "R12: bbbbbbbbbbbbbbbbh\tR13:cccccccccccccccch\n"
                       "R14: ddddddddddddddddh\tR15:eeeeeeeeeeeeeeeeh\n\n"
                       "RBP: ffffffffffffffffh\tRSP:" +
                       hex16(context.Rsp) + "h\nRIP: " + hex16(context.Rip) +
                       "h\tEFlags:00000246h\n"
                       "SegCS: 00000033h\nSegSs: 0000002bh\n\n"
                       "Message = \"---\"\n\n";
    size_t at = text.find(" \n\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at + 3, head.size()), head);

    // Builds eight rows of sixteen bytes straight from memory. The line end takes the place of the
    // blank after every sixteenth byte, while the stack rows further down keep the blank after
    // their last word.
    auto bytesAt = [](u64 from) {
        std::string out;
        const u8* p = reinterpret_cast<const u8*>(from);
        for (int i = 0; i < 128; i++) {
            char b[8];
            snprintf(b, sizeof b, i % 16 == 15 ? "%02x\n" : "%02x ", p[i]);
            out += b;
        }
        return out;
    };
    std::string code = "Code bytes before RIP:\n" + bytesAt(context.Rip - 128) + "\nCode bytes at RIP:\n" +
                       bytesAt(context.Rip) + "\n\n";
    EXPECT_NE(text.find(code), std::string::npos);

    std::string words = "Stack:";
    for (u64 i = 0; i < kWords; i++) words += (i % 8 == 0 ? "\n" : "") + hex16(stack[i]) + " ";
    words += "\n\n";
    size_t stackAt = text.find(words);
    ASSERT_NE(stackAt, std::string::npos);
    // This test program has no link map: the report ends after the stack words.
    char mapName[SYS_MAP_NAME_SIZE];
    ASSERT_EQ(sys_GetMapFileName(mapName, sizeof mapName), 1);
    ASSERT_FALSE(std::filesystem::exists(mapName));
    EXPECT_EQ(text.substr(stackAt + words.size()), "\n\n");

    std::string bin = test_ReadFile(dir.file("sysdump.bin"));
    // The binary report is a 16-byte title, the record and the context in their 64-bit Windows
    // layout, 512 code bytes and then the stack words. Each offset below is counted from the start
    // of its own part.
    const size_t rec = 16, ctx = rec + SYS_DUMP_RECORD_SIZE, codeAt = ctx + SYS_DUMP_CONTEXT_SIZE;
    ASSERT_EQ(bin.size(), codeAt + 512 + 16 * 8);
    EXPECT_EQ(bin.substr(0, 16), std::string("\x0FGunship 0.0.7.8"));
    EXPECT_EQ(le32(bin, rec), EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(le64(bin, rec + 16), context.Rip);
    EXPECT_EQ(le32(bin, rec + 24), 2u);
    EXPECT_EQ(le64(bin, rec + 32), 1u);
    EXPECT_EQ(le64(bin, rec + 40), 0x1234u);
    EXPECT_EQ(le32(bin, ctx + 0x44), 0x246u);
    EXPECT_EQ(static_cast<u8>(bin[ctx + 0x38]), 0x33);
    // The context stores RAX, RCX, RDX, RBX in this order, unlike the text report, where RBX comes
    // second.
    EXPECT_EQ(le64(bin, ctx + 0x78), context.Rax);
    EXPECT_EQ(le64(bin, ctx + 0x80), context.Rcx);
    EXPECT_EQ(le64(bin, ctx + 0x90), context.Rbx);
    EXPECT_EQ(le64(bin, ctx + 0x98), context.Rsp);
    EXPECT_EQ(le64(bin, ctx + 0xF0), context.R15);
    EXPECT_EQ(le64(bin, ctx + 0xF8), context.Rip);
    // 256 bytes before RIP and 256 from it on, twice as far each way as the text report shows.
    EXPECT_EQ(bin.substr(codeAt, 512), std::string(reinterpret_cast<const char*>(context.Rip - 256), 512));
    for (int i = 0; i < 16; i++) EXPECT_EQ(le64(bin, codeAt + 512 + 8 * i), stack[i]);
}

TEST_F(CrashReport, NamesEveryException) {
    struct Case {
        DWORD code;
        const char* name;
    };
    const Case cases[] = {
        {0x80000003, "a breakpoint"},
        {0x80000002, "a datatype misalignment"},
        {0x80000004, "a single step"},
        {0xC0000006, "an in page error"},
        {0xC000001D, "an illegal instruction"},
        {0xC000008C, "an array bounds exceeded"},
        {0xC000008D, "a denormal float operand"},
        {0xC0000026, "an invalid dispostion"},
        {0xC0000025, "a noncontinuable"},
        {0xC000008E, "a floating-point divide by zero"},
        {0xC000008F, "a floating-point inexact result"},
        {0xC0000090, "a floating-point invalid operation"},
        {0xC0000091, "a floating-point overflow"},
        {0xC0000092, "a floating-point stack check"},
        {0xC0000093, "a floating-point underflow"},
        {0xC0000094, "an integer divide by zero"},
        {0xC0000095, "an integer overflow"},
        {0xC0000096, "a priv instruction"},
        {0xC00000FD, "a stack overflow"},
        {0x40000015, "a fatal application exit"},
        {0x12345678, "an unknown exception: (12345678h)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.ExceptionCode = c.code;
        std::string text = withoutCr(dump());
        // The blank line directly after the address shows that no access line is written for these
        // codes, even though the record still holds the two parameters of an access violation.
        EXPECT_NE(text.find(std::string("This program has caused ") + c.name + " exception at " + hex16(context.Rip) +
                            "h\n\nRAX: "),
                  std::string::npos);
    }
    // The access of an access violation.
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // The first parameter picks the word: 0, 1 or 8. The second, the address 0x1234 from SetUp,
    // stays the same in all three.
    for (auto [access, word] : {std::pair<ULONG_PTR, const char*>{0, "read"}, {1, "write"}, {8, "execute"}}) {
        record.ExceptionInformation[0] = access;
        EXPECT_NE(withoutCr(dump()).find(std::string("Attempting to ") + word + " from 0000000000001234h\n\nRAX"),
                  std::string::npos)
            << word;
    }
}

// An exception at 0x50: no code can be read, and "sysdump.bin" holds no code or stack.
TEST_F(CrashReport, UnreadableCodeEndsItsBlock) {
    // The block before RIP would start at 0x50 - 0x80, which wraps round to the top of the address
    // space. One marker stands for both code blocks, and the stack is still written after it.
    context.Rip = 0x50;
    std::string text = withoutCr(dump());
    EXPECT_NE(text.find("Code bytes before RIP:\n<IP ERROR>\n\nStack:\n" + hex16(stack[0]) + " "), std::string::npos);
    EXPECT_EQ(text.find("Code bytes at RIP"), std::string::npos);
    EXPECT_EQ(test_ReadFile(dir.file("sysdump.bin")).size(), 16u + SYS_DUMP_RECORD_SIZE + SYS_DUMP_CONTEXT_SIZE);
}

// Stack words that run into an unmapped page end the block with its marker.
TEST_F(CrashReport, UnreadableStackEndsItsBlock) {
    // Maps two pages and gives the second back, so the first is followed by a gap that is sure to
    // fault when read.
    long page = sysconf(_SC_PAGESIZE);
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* pages = static_cast<char*>(mapped);
    ASSERT_EQ(munmap(pages + page, page), 0);
    // The last two words of the page that is left. The stack is said to be ten words long, so the
    // third read runs into the gap.
    u64* words = reinterpret_cast<u64*>(pages + page) - 2;
    words[0] = 0x1111;
    words[1] = 0x2222;
    context.Rsp = reinterpret_cast<uintptr_t>(words);
    sys_EntryStack = words + 10;
    std::string text = withoutCr(dump());
    // The text keeps the two words it could read and then puts the marker. The binary report takes
    // its stack words as one block and holds none of them.
    EXPECT_NE(text.find("Stack:\n0000000000001111 0000000000002222 \nSTACK ERROR\n\n\n"), std::string::npos);
    // The binary report stops at the stack words it cannot read.
    EXPECT_EQ(test_ReadFile(dir.file("sysdump.bin")).size(), 16u + SYS_DUMP_RECORD_SIZE + SYS_DUMP_CONTEXT_SIZE + 512);
    munmap(pages, page);
}

TEST_F(CrashReport, AReportThatCannotBeCreatedShowsABox) {
    EXCEPTION_POINTERS info{&record, &context};
    // Capturing has to start before the dump, as the box's text is looked for in the standard
    // error output.
    testing::internal::CaptureStderr();
    // The folder "missing" does not exist and is not made, so the file cannot be created. The
    // binary report is then not begun either.
    sys_DumpException(&info, dir.file("missing/SYSDUMP.TXT").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SysMgr sys_DumpException: System Dump file could not be opened."), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("sysdump.bin")));
}

// --- real faults in a child program ---

struct Child {
    // A folder for each child, because the report names are fixed and several children run at
    // once.
    TempDir dir;
    // Stays at -1 until a child is started. waitpid would take -1 to mean any child, so waitChild
    // insists on a positive number.
    pid_t pid = -1;
    int status = 0;
    // As written, with CR LF line ends (the stack overflow's report is tens of megabytes).
    std::string report() const { return test_ReadFile(dir.file("SYSDUMP.TXT")); }
    // The hook's calls are counted by the line ends in this file.
    int hookCalls() const {
        std::string h = test_ReadFile(dir.file("hook.txt"));
        return static_cast<int>(std::count(h.begin(), h.end(), '\n'));
    }
};

// Starts the child in its own folder, without the sanitizer settings of this process.
void startChild(Child& c, const std::vector<std::string>& args) {
    const std::vector<std::string> env = test_EnvironmentWithout({"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="});
    // A failed ASSERT leaves this helper and not the test, which goes on to waitChild.
    ASSERT_EQ(test_Spawn(&c.pid, GUNSHIP_CRASH_CHILD, args, env, c.dir.path, "/dev/null", "/dev/null"), 0);
}

void waitChild(Child& c) {
    ASSERT_GT(c.pid, 0);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Asks without blocking, so that a child that hangs can be ended after the time limit. 0
        // means it is still running; any other answer but its own pid is an error.
        pid_t done = waitpid(c.pid, &c.status, WNOHANG);
        if (done == c.pid) return;
        ASSERT_EQ(done, 0);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(240)) {
            kill(c.pid, SIGKILL);
            // Collects the killed child, so that no zombie is left behind.
            waitpid(c.pid, &c.status, 0);
            FAIL() << "the child did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The trace after its RIP line, and that line.
std::string traceOf(const std::string& report, std::string* ripLine) {
    // The "RIP: " of the register block does not match this; the line with "= $" belongs to the
    // trace. Without it ripLine is left untouched, and an empty ripLine is how the callers notice
    // that there is no trace.
    size_t rip = report.find("\nRIP = $");
    if (rip == std::string::npos) return "";
    // Starts after the line end that the match itself begins with. With rip at 10 and end at 50,
    // the line is the 38 characters from 11 to 48, and its CR at 49 is left out.
    size_t end = report.find('\n', rip + 1);
    *ripLine = report.substr(rip + 1, end - rip - 2);  // without its CR LF
    return report.substr(end);
}

// Goes on behind each match, so overlapping ones are not counted twice. The part must not be
// empty, or the search would stay at one place for ever.
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The functions of the child's own source file, as the map names them.
const char* const kChildFunctions[] = {
    "main",          "crash_NullRead()", "crash_NullWrite()", "crash_DivideByZero()", "crash_IllegalInstruction()",
    "crash_Recurse(int)", "crash_Abort()", "crash_HookFault()", "crash_CountHook()",
};

TEST(CrashChild, EveryFaultLeavesAReportWhoseTraceNamesItsFunction) {
    struct Case {
        const char* fault;
        int signal;
        const char* exception;
        const char* access;  // the access-violation line, when there is one
        const char* function;
        bool atRip;  // the function holds the faulting instruction (else a return address into it)
    };
    const Case cases[] = {
        {"nullread", SIGSEGV, "an access violation", "Attempting to read from 0000000000000000h", "crash_NullRead()",
         true},
        {"nullwrite", SIGSEGV, "an access violation", "Attempting to write from 0000000000000000h",
         "crash_NullWrite()", true},
        {"divide", SIGFPE, "an integer divide by zero", nullptr, "crash_DivideByZero()", true},
        {"illegal", SIGILL, "an illegal instruction", nullptr, "crash_IllegalInstruction()", true},
        {"overflow", SIGSEGV, "a stack overflow", nullptr, "crash_Recurse(int)", true},
        {"abort", SIGABRT, "a fatal application exit", nullptr, "crash_Abort()", false},
    };
    // All at once: the stack overflow's report is long.
    Child children[std::size(cases)];
    // All children are started before the first is waited for, and the index ties each to its
    // case.
    for (size_t i = 0; i < std::size(cases); i++) startChild(children[i], {cases[i].fault});
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& k = cases[i];
        Child& c = children[i];
        SCOPED_TRACE(k.fault);
        waitChild(c);
        // After the report the signal's default action still has to end the child, so that whoever
        // started it sees the real cause and not an exit code.
        ASSERT_TRUE(WIFSIGNALED(c.status)) << "exit code " << WEXITSTATUS(c.status);
        EXPECT_EQ(WTERMSIG(c.status), k.signal);
        EXPECT_EQ(c.hookCalls(), 1);

        std::string report = c.report();
        std::string caused = std::string("This program has caused ") + k.exception + " exception at ";
        ASSERT_NE(report.find(caused), std::string::npos) << report.substr(0, 400);
        if (k.access) {
            // The report keeps its CR LF here, so the expected text is converted instead of
            // copying a report of many megabytes. The leading "h" ends the exception's address and
            // ties the access line to the one above it.
            EXPECT_NE(report.find(crlf(std::string("h\n") + k.access + "\n\nRAX: ")), std::string::npos);
        }
        std::string ripLine;
        std::string trace = traceOf(report, &ripLine);
        ASSERT_FALSE(ripLine.empty()) << "no trace";
        // The blank in front and the bracket behind make the whole name match, not a part of a
        // longer one. For "abort" the RIP lies outside the function, so its name is looked for
        // among the return addresses.
        std::string named = std::string(" ") + k.function + " (crash_child.cpp.o) (";
        if (k.atRip)
            EXPECT_NE(ripLine.find(named), std::string::npos) << ripLine;
        else
            EXPECT_NE(trace.find(named), std::string::npos);
        // Every process also names main on its way down.
        EXPECT_NE(trace.find(" main (crash_child.cpp.o) ("), std::string::npos);
        // Wherever the report names one of the child's own functions, it names the
        // child's object with it, never another module's.
        const std::string lines = ripLine + trace;
        for (const char* own : kChildFunctions) {
            SCOPED_TRACE(own);
            // The first count takes the name with any object, the second with the child's own.
            // They are equal just when no mention carries another object, and a function that is
            // not mentioned passes with 0 on both sides.
            EXPECT_EQ(countOf(lines, std::string(" ") + own + " ("),
                      countOf(lines, std::string(" ") + own + " (crash_child.cpp.o) ("));
        }
        // The recursion's return addresses fill the stack: each one lies in the
        // recursing function.
        if (!std::strcmp(k.fault, "overflow")) {
            EXPECT_GT(countOf(trace, named), 1000u);
        }

        std::string bin = test_ReadFile(c.dir.file("sysdump.bin"));
        // A lower limit, with room for at least 64 stack words.
        ASSERT_GE(bin.size(), 16u + SYS_DUMP_RECORD_SIZE + SYS_DUMP_CONTEXT_SIZE + 512 + 64 * 8);
        EXPECT_EQ(bin.substr(0, 16), std::string("\x0FGunship 0.0.7.8"));
        std::string address = report.substr(report.find(caused) + caused.size(), 16);
        // The record starts at 16 and its address field another 16 bytes in. Both reports must
        // give the same place, so the sixteen digits of the text are compared with it.
        EXPECT_EQ(hex16(le64(bin, 16 + 16)), address);
    }
}

// The filter's steps run once: a second fault, here in the exception hook, goes straight
// to the default action; the report is only written while it is enabled; and the wait
// for a key does not hold up a program without a terminal.
TEST(CrashChild, FilterStepsRunOnceAndOnlyAsEnabled) {
    struct Case {
        const char* fault;
        const char* option;
        int signal;
        const char* exception;  // null: no report
    };
    // In the "second" rows the signal is that of the hook's own fault and the exception is the
    // first one: a division by zero is reported, yet the child ends with SIGSEGV.
    const Case cases[] = {
        {"divide", "second", SIGSEGV, "an integer divide by zero"},
        {"nullread", "second", SIGSEGV, "an access violation"},
        {"illegal", "nodump", SIGILL, nullptr},
        {"divide", "waitkey", SIGFPE, "an integer divide by zero"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.fault) + " " + k.option);
        Child c;
        startChild(c, {k.fault, k.option});
        waitChild(c);
        ASSERT_TRUE(WIFSIGNALED(c.status));
        EXPECT_EQ(WTERMSIG(c.status), k.signal);
        // Holds for "nodump" as well: turning the report off does not turn off the hook.
        EXPECT_EQ(c.hookCalls(), 1);
        std::string report = c.report();
        if (!k.exception) {
            EXPECT_FALSE(std::filesystem::exists(c.dir.file("SYSDUMP.TXT")));
            EXPECT_FALSE(std::filesystem::exists(c.dir.file("sysdump.bin")));
            continue;
        }
        EXPECT_NE(report.find(std::string("This program has caused ") + k.exception), std::string::npos);
        // The first report is whole: the second fault wrote nothing over it.
        std::string ripLine;
        traceOf(report, &ripLine);
        EXPECT_FALSE(ripLine.empty());
        // Guards the two reads from the end below, which need seven characters.
        ASSERT_GE(report.size(), 7u);
        // A complete report ends in exactly three line ends: six characters of CR LF, with no
        // further LF before them. A report broken off in the middle would not end this way.
        EXPECT_EQ(report.substr(report.size() - 6), "\r\n\r\n\r\n");
        EXPECT_NE(report[report.size() - 7], '\n');
    }
}

}  // namespace
