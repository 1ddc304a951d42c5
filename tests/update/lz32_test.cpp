// SZDD expansion: the wizard's expander against the content tool's compressor and
// against Debian's mscompress and msexpand, and what it makes of damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/lz32/lz32.h"
#include "tests/support/testutil.h"

namespace {

// Expands SZDD data in memory and through file handles, and compares the bytes or error codes with
// what is expected. Inputs come from the repeatable generator here, packed by the content tool or
// by mscompress, or are built by hand from header() and a few stream bytes. Results above zero are
// lengths and negative ones are errors, so the expand helper hands back the code beside the text.
std::string sample(size_t n, unsigned seed) {
    std::string s;
    unsigned x = seed;
    for (size_t i = 0; i < n; i++) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The top four bits
        // range from 0 to 15: below 6 they select a letter of the ten-character phrase by
        // position, otherwise a byte from the middle of x is used.
        x = x * 1103515245u + 12345u;
        // Runs and repeats for the compressor, noise for its literals.
        s += (x >> 28) < 6 ? "the rotor " [i % 10] : static_cast<char>(x >> 16);
    }
    return s;
}

std::string expand(const std::string& data, LONG* result) {
    // A copy takes two bytes and yields at most 15 + 3 = 18, so nine times the input is enough
    // room. The extra 64 bytes keep the buffer from being empty.
    std::vector<u8> out(data.size() * 9 + 64);
    *result = pl_LzExpandBuffer(reinterpret_cast<const u8*>(data.data()), static_cast<u32>(data.size()), out.data(),
                                static_cast<u32>(out.size()));
    return *result > 0 ? std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(*result)) : "";
}

// Builds the 14 header bytes: eight of signature, the method, one more character, and the length
// with its lowest byte first. A length of 5 becomes 05 00 00 00.
std::string header(u32 length, char method = 'A') {
    std::string h("SZDD\x88\xF0\x27\x33", 8);
    h += method;
    h += 'x';
    for (int i = 0; i < 4; i++) h += static_cast<char>((length >> (8 * i)) & 0xFF);
    return h;
}

bool have(const char* program) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

}  // namespace

TEST(Lz32, TheToolsCompressionExpandsToTheSameBytes) {
    TempDir dir;
    for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(4096), size_t(70000)}) {
        // The added blanks give the compressor a long run, for example 23333 of them after 70000
        // sample bytes.
        const std::string data = sample(n, static_cast<unsigned>(n) + 1) + std::string(n / 3, ' ');
        test_WriteFile(dir.file("in"), data);
        ASSERT_EQ(test_RunDataTool("szdd compress " + dir.file("in") + " " + dir.file("in.sz")), 0);
        const std::string packed = test_ReadFile(dir.file("in.sz"));
        // The signature has to be there even when the input was empty.
        EXPECT_TRUE(pl_LzIsCompressed(reinterpret_cast<const u8*>(packed.data()), static_cast<u32>(packed.size())));
        LONG r = 0;
        EXPECT_EQ(expand(packed, &r), data) << n;
        EXPECT_EQ(r, static_cast<LONG>(data.size()));
        // And through the file calls.
        ASSERT_EQ(test_RunDataTool("szdd expand " + dir.file("in.sz") + " " + dir.file("out")), 0);
        EXPECT_EQ(test_ReadFile(dir.file("out")), data) << n;
    }
}

TEST(Lz32, HandMadeStreams) {
    // Each flag byte governs up to eight steps, lowest bit first: 1 is a literal, 0 a two-byte
    // copy. In F0 F1 the position is FF0 and the count 1 + 3 = 4. Flag 03 therefore gives "ab" and
    // then a copy starting at that "a", which reads bytes it has just written.
    const struct {
        const char* what;
        // Streams holding zero bytes need an explicit length, or the string would end at the first
        // one.
        std::string data;
        LONG result;
        std::string out;
    } cases[] = {
        // A copy from the blank-filled window before anything was written.
        {"blanks of the start", header(5) + std::string("\x00\xF0\xF2", 3), 5, "     "},
        // A copy that overlaps what it writes: "ab" then 4 more from its own start.
        {"overlapping copy", header(6) + std::string("\x03" "ab" "\xF0\xF1", 5), 6, "ababab"},
        // The header's length ends the output even where the data go on.
        {"stops at the length", header(2) + std::string("\xFF" "abcdefgh", 9), 2, "ab"},
        {"cut in the data", header(10) + std::string("\xFF" "abc", 4), LZERROR_READ, ""},
        {"cut in a copy", header(10) + std::string("\x00\xF0", 2), LZERROR_READ, ""},
        {"cut in the header", header(10).substr(0, 11), LZERROR_READ, ""},
        {"another method", header(3, 'B') + "abc", LZERROR_UNKNOWNALG, ""},
        {"not compressed", "plain text", 10, "plain text"},
        {"almost a signature", "SZDD\x88\xF0\x27", 7, "SZDD\x88\xF0\x27"},
    };
    for (const auto& c : cases) {
        LONG r = 0;
        const std::string out = expand(c.data, &r);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST(Lz32, ALengthBeyondTheBufferIsRefused) {
    // The header promises 1000000 bytes while the buffer has 64, so the call reports an error
    // instead of a shortened result.
    const std::string data = header(1000000) + "\xFF" "abcdefgh";
    u8 out[64];
    EXPECT_EQ(pl_LzExpandBuffer(reinterpret_cast<const u8*>(data.data()), static_cast<u32>(data.size()), out, sizeof out),
              LZERROR_BADVALUE);
}

TEST(Lz32, FileHandlesCopyAndReportBadHandles) {
    TempDir dir;
    // Flag 07 marks three literals, which matches the length of 3 in the header.
    test_WriteFile(dir.file("a"), header(3) + "\x07xyz");
    OFSTRUCT of;
    const int in = LZOpenFile(dir.file("a").c_str(), &of, OF_READ);
    const int out = LZOpenFile(dir.file("b").c_str(), &of, OF_CREATE);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // The source comes first, so here the handles are swapped, and one opened for creating is no
    // valid source.
    EXPECT_EQ(LZCopy(out, in), LZERROR_BADINHANDLE);
    EXPECT_EQ(LZCopy(in, 12345), LZERROR_BADOUTHANDLE);
    // The two failed calls must leave both handles usable and the source unread, or this copy
    // would not give 3 bytes.
    EXPECT_EQ(LZCopy(in, out), 3);
    // Both files are closed before the output is read back.
    LZClose(in);
    LZClose(out);
    EXPECT_EQ(test_ReadFile(dir.file("b")), "xyz");
    EXPECT_EQ(LZOpenFile(dir.file("missing").c_str(), &of, OF_READ), LZERROR_BADINHANDLE);
}

TEST(Lz32, DebiansCompressorAndExpanderAgreeBothWays) {
    ASSERT_TRUE(have("mscompress") && have("msexpand")) << "scripts/deps.sh test installs mscompress";
    TempDir dir;
    // Two mixed stretches around 2000 blanks make 55000 bytes, so literals, repeats and a long run
    // are all exchanged between the programs.
    const std::string data = sample(50000, 7) + std::string(2000, ' ') + sample(3000, 8);
    test_WriteFile(dir.file("ours.txt"), data);
    test_WriteFile(dir.file("theirs.txt"), data);
    // Theirs to ours.
    ASSERT_EQ(system(("cd " + dir.path + " && mscompress theirs.txt >/dev/null 2>&1").c_str()), 0);
    LONG r = 0;
    EXPECT_EQ(expand(test_ReadFile(dir.file("theirs.txt_")), &r), data);
    // Ours to theirs.
    ASSERT_EQ(test_RunDataTool("szdd compress " + dir.file("ours.txt") + " " + dir.file("ours.sz")), 0);
    // msexpand reads from standard input here, so the name of the packed file plays no part.
    ASSERT_EQ(system(("cd " + dir.path + " && msexpand < ours.sz > ours.out 2>/dev/null").c_str()), 0);
    EXPECT_EQ(test_ReadFile(dir.file("ours.out")), data);
}
