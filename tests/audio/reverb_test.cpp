// The reverb presets' reader: the file's numbers, its lines and its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/reverb.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/testutil.h"

namespace {

struct Parsed {
    int count;
    std::string reason;
    ReverbPreset p[REVERB_PRESETS];
};

// The built-in values are filled in before the text is read, so slots the text does not reach can
// still be checked with builtIn. reverb_Parse has to leave a terminated string in reason on
// success too, since it is copied either way.
Parsed parse(const std::string& text) {
    Parsed r;
    reverb_SetBuiltIn(r.p);
    char reason[128];
    r.count = reverb_Parse(text.data(), static_cast<u32>(text.size()), r.p, reason, sizeof reason);
    r.reason = reason;
    return r;
}

// Compares with built-in preset 0 whatever slot p came from, so the tests that pass slots 1 and up
// rely on the built-in presets being identical.
bool builtIn(const ReverbPreset& p) {
    ReverbPreset b[REVERB_PRESETS];
    reverb_SetBuiltIn(b);
    return memcmp(&p, &b[0], sizeof p) == 0;
}

// The five lines of a preset are input gains, tap A delay, tap B gains, tap B delay and, last, tap
// A gains. A gain has its low byte in both halves of 16 bits: -10 is 0xF6, so 0xF6F6, which is
// -2314. A delay is -(ms x 22).
TEST(ReverbDef, NumbersGainsAndDelays) {
    Parsed r = parse("Reverb presets\r\n10, 20\r\n180\r\n-1 64\r\n0\r\n1AH, -10\r\n<\r\n");
    ASSERT_EQ(r.count, 1) << r.reason;
    const ReverbPreset& p = r.p[0];
    EXPECT_EQ(p.inputGain[0], 10 * 256 + 10);
    EXPECT_EQ(p.inputGain[1], 20 * 256 + 20);
    EXPECT_EQ(p.tapADelay, -3960) << "180 ms";
    EXPECT_EQ(p.tapBGain[0], -1) << "-1 is 0xFFFF";
    EXPECT_EQ(p.tapBGain[1], 16448);
    EXPECT_EQ(p.tapBDelay, 0) << "0 ms reads the frame being written";
    EXPECT_EQ(p.tapAGain[0], 26 * 256 + 26) << "1AH is 26";
    EXPECT_EQ(p.tapAGain[1], -2314) << "-10";
    for (u32 i = 1; i < REVERB_PRESETS; i++) EXPECT_TRUE(builtIn(r.p[i])) << i;
}

TEST(ReverbDef, NumberForms) {
    struct Case {
        const char* number;
        i32 delay;  // as a delay: -(n x 22)
    };
    // Without a closing H the digits are summed in base ten even when one is a letter: 1A is 1 x
    // 10 + 10 = 20, while 1AH is 1 x 16 + 10 = 26. Leading commas and blanks are skipped.
    const Case cases[] = {{"1A", -20 * 22}, {"1AH", -26 * 22}, {"1ah", -26 * 22}, {"-10", 220},
                          {"0FFH", -255 * 22}, {"007", -7 * 22}, {",,  12", -12 * 22}};
    for (const Case& c : cases) {
        Parsed r = parse(std::string("x\n1 1\n") + c.number + "\n1 1\n1\n1 1\n");
        ASSERT_EQ(r.count, 1) << c.number << ": " << r.reason;
        EXPECT_EQ(r.p[0].tapADelay, c.delay) << c.number;
    }
}

TEST(ReverbDef, LinesCommentsAndTheEnd) {
    const std::string preset = "1 2\n3\n4 5\n6\n7 8\n";
    struct Case {
        const char* what;
        std::string text;
        int count;
    };
    const Case cases[] = {
        {"a preset on the first line is skipped", "1 1\n" + preset + "<\n", 1},
        {"three presets and '<'", "h\n" + preset + preset + preset + "<\n" + preset, 3},
        {"comments, labels, blank lines", "h\n; c\n\n>label\n" + preset + "\n\n; x\n" + preset + "<", 2},
        {"CR LF and lone LF alike", "h\r\n1 2\r\n3\n4 5\r\n6\n7 8\r\n<\r\n", 1},
        {"the end of the text ends the file", "h\n" + preset + preset, 2},
        {"twenty presets at most", [&] {
             std::string t = "h\n";
             for (int i = 0; i < 25; i++) t += preset;
             return t;
         }(),
         20},
        {"an empty file", "", 0},
    };
    for (const Case& c : cases) {
        Parsed r = parse(c.text);
        EXPECT_EQ(r.count, c.count) << c.what << ": " << r.reason;
    }
    Parsed r = parse("1 1\n2 3\n4\n5 6\n7\n8 9\n<\n");
    EXPECT_EQ(r.p[0].inputGain[0], 2 * 256 + 2) << "the preset starts one line later";
}

TEST(ReverbDef, ErrorsNameTheCharacterAndTheLine) {
    struct Case {
        std::string text;
        const char* reason;
    };
    // Line numbers count from 1 and include the title and blank lines. Text that ends inside a
    // preset is reported on the line after its last one, with ! in place of a character. An
    // overlong line is reported before its characters are judged, and the title has a length limit
    // too.
    const Case cases[] = {
        {"h\n1 2\nx\n", "REVERB: \"x\" Bad Number - Line #0003"},
        {"h\r\n\r\n1 2\r\n3\r\n4 ?\r\n", "REVERB: \"?\" Bad Number - Line #0005"},
        {"h\n1\t\x01\n", "REVERB: \"!\" Bad Number - Line #0002"},
        {"h\n1 2\n3\n4 5\n", "REVERB: \"!\" Bad Number - Line #0005"},  // the text ends in a preset
        {"h\n1 2\n3 " + std::string(160, 'x') + "\n", "REVERB: Error L - Line #0003 in 12345678.123"},
        {std::string(200, 'h') + "\n", "REVERB: Error L - Line #0001 in 12345678.123"},
    };
    for (const Case& c : cases) {
        Parsed r = parse(c.text);
        EXPECT_EQ(r.count, -1);
        EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_EQ(parse("h\n1 2\n3" + std::string(160, ' ') + "\n1 1\n1\n1 1\n").count, 1) << "160 is still a line";
}

// The reader looks for reverb.def in the current directory, so each test runs inside a temporary
// one. TearDown goes back while dir still exists, as Windows refuses to remove a directory that is
// a process's current one.
class ReverbFile : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        MixerTest::TearDown();
    }
    TempDir dir;
    std::filesystem::path old;
};

TEST_F(ReverbFile, ReadByTheMixerOrBuiltInWhenMissing) {
    // Spoils the preset first, so the check below passes only if reverb_ReadDef writes the
    // built-in values again when the file is missing.
    Reverb_Presets[0].tapADelay = 5;
    reverb_ReadDef();
    EXPECT_TRUE(builtIn(Reverb_Presets[0])) << "no reverb.def";
    test_WriteFile(dir.file("reverb.def"), "h\r\n1 2\r\n3\r\n4 5\r\n6\r\n7 8\r\n<\r\n");
    mixer_Init();
    EXPECT_EQ(Reverb_Presets[0].tapADelay, -66);
    EXPECT_TRUE(builtIn(Reverb_Presets[1]));
}

using ReverbFileDeathTest = ReverbFile;

TEST_F(ReverbFileDeathTest, AMalformedFileEndsTheProgram) {
    // The threadsafe style runs the test again from its start in a child process, which therefore
    // does SetUp and writes the bad file itself before it exits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_WriteFile(dir.file("reverb.def"), "h\r\n1 2\r\nq\r\n");
    EXPECT_EXIT(reverb_ReadDef(), ::testing::ExitedWithCode(255), "REVERB: \"q\" Bad Number - Line #0003");
}

}  // namespace
