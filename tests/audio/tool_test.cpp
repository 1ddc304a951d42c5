// The content tool's sound commands through the game's mixer and output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/audio/audio_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Runs the content tool's sound commands and judges them by exit code, printed text and the audio
// they produce. Test tones go into a temporary directory, run() calls the tool, and for a rendered
// mix frames() turns the WAV into samples that rms() and the gap check measure. frames() searches
// from byte 12, past the RIFF header, skips the chunk's 8 bytes of id and size, and joins
// little-endian byte pairs up to the end of the file. The data chunk must therefore exist and come
// last.
std::vector<i16> frames(const std::string& wav) {
    const size_t data = wav.find("data", 12) + 8;
    std::vector<i16> out((wav.size() - data) / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<i16>(static_cast<u8>(wav[data + 2 * i]) | wav[data + 2 * i + 1] << 8);
    return out;
}

// Samples are interleaved, so side 0 is left and 1 is right. The bounds count stereo frames, with
// to left out, and to must be greater than from or the mean divides by zero.
double rms(const std::vector<i16>& f, int side, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; i++) s += double(f[2 * i + side]) * f[2 * i + side];
    return std::sqrt(s / double(to - from));
}

std::string run(const std::string& args, int* code = nullptr) {
    std::string out;
    int c = test_RunDataTool(args, &out);
    if (code) *code = c;
    return out;
}

TEST(SoundTool, MixRendersTimedEventsThroughTheMixer) {
    TempDir dir;
    // 0.1 s of 1 kHz is exactly 100 periods: looped, the tone must run on unbroken.
    ASSERT_TRUE(test_WriteFile(dir.file("k1.wav"), fixture_Sox("-r 22050 -b 16 -c 1", "synth 2205s sine 1000 vol 0.5")));
    ASSERT_TRUE(test_WriteFile(dir.file("k2.wav"), fixture_Sox("-r 22050 -b 16 -c 1", "synth 0.5 sine 2000 vol 0.5")));
    // A constant offset instead of a tone: looped, it holds the channel at a steady level, so the
    // reading at 1800 ms does not depend on the phase.
    ASSERT_TRUE(test_WriteFile(dir.file("dc.wav"), fixture_Sox("-r 22050 -b 16 -c 1", "synth 0.05 sine 0 dcshift 0.99")));
    // Times are in milliseconds. The 64 in the k2 line pans it fully to the left, and dc is
    // metered once while looping and once after its stop.
    ASSERT_TRUE(test_WriteFile(dir.file("a.mix"),
                               "sound k1 k1.wav\nsound k2 k2.wav\nsound dc dc.wav\n"
                               "at 0 loop 10 k1 0 255 0 1.0\n"
                               "at 1000 stop 10\n"
                               "at 1000 play 11 k2 64 255 0 1.0\n"
                               "at 1500 loop 0 dc 0 255 0 1.0\n"
                               "at 1800 level\n"
                               "at 1800 stop 0\n"
                               "at 2100 level\n"
                               "length 2200\n"));
    int code;
    const std::string out = run("sound mix " + dir.file("a.mix") + " " + dir.file("a.wav"), &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("0 ms: loop k1: handle 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("1800 ms: channel 0 level 2048"), std::string::npos) << out;
    EXPECT_NE(out.find("2100 ms: channel 0 level 0"), std::string::npos) << out;
    std::vector<i16> f = frames(test_ReadFile(dir.file("a.wav")));
    // 2.2 seconds at 22050 frames, two samples each: 97020.
    ASSERT_EQ(f.size(), 2u * 22050 * 22 / 10);
    // Gapless: no frame of the looped tone jumps more than the tone's own slope allows.
    const double slope = 16384 * 2 * M_PI * 1000 / 22050;
    // The slope is about 4669 a frame, so the limit is about 5135. Index 2 * i - 2 is the previous
    // frame on the same side. The range begins after the onset and ends before the stop at frame
    // 22050.
    for (size_t i = 300; i < 22000; i++) ASSERT_LT(std::abs(f[2 * i] - f[2 * i - 2]), 1.1 * slope) << i;
    EXPECT_GT(rms(f, 0, 300, 22000), 4000);
    // Full left: the right side all but silent.
    EXPECT_GT(rms(f, 0, 22300, 32000), 8000);
    // Frames 22300 to 32000 lie inside k2's half second, from 22050 to 33075, so k1 and dc do not
    // disturb the measurement.
    EXPECT_LT(rms(f, 1, 22300, 32000), rms(f, 0, 22300, 32000) / 20);
}

TEST(SoundTool, InfoAndSampDescribeAndRewriteThroughTheConverter) {
    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("s.wav"), fixture_Sox("-r 11025 -b 8 -c 2", "synth 1000s sine 300")));
    std::string out = run("sound info " + dir.file("s.wav"));
    // The stereo input counts as 1000 samples, not 2000, and 1000 / 11025 s is 90.7 ms, printed as
    // 90.
    EXPECT_NE(out.find("RIFF, 1000 samples, 8-bit, rate step 0x08000000 (11025 Hz), gain shift 0, 90 ms, guard ok"),
              std::string::npos)
        << out;
    // Length, sample width and rate step must survive the rewrite to each type, and each result
    // must be readable by the info command again.
    for (const char* ext : {"samp", "aud", "wav"}) {
        const std::string file = dir.file(std::string("s.") + ext);
        ASSERT_EQ(test_RunDataTool("sound samp " + dir.file("s.wav") + " " + file), 0) << ext;
        out = run("sound info " + file);
        EXPECT_NE(out.find("1000 samples, 8-bit, rate step 0x08000000"), std::string::npos) << ext << ": " << out;
    }
    int code;
    out = run("sound info " + dir.file("nothing.wav"), &code);
    EXPECT_EQ(code, 1);
    // The form type is WAVX where WAVE belongs, so the file exists but is refused with a message.
    ASSERT_TRUE(test_WriteFile(dir.file("bad.wav"), "RIFF????WAVX"));
    out = run("sound info " + dir.file("bad.wav"), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("AUDIOMGR: Unknown Sound File .PWF"), std::string::npos) << out;
}

// The disk driver without its delay asks for sound as fast as it can write: the output
// still plays in real time.
TEST(SoundTool, PlayThroughTheDiskDriverMeasuresRight) {
    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("t.wav"), fixture_Sox("-r 22050 -b 16 -c 1", "synth 0.6 sine 1000 vol 0.5")));
    const std::string raw = dir.file("out.raw");
    // The variables are set for this one command: SDL's disk driver writes the raw output to a
    // file, here with no delay between writes.
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" + raw + " " + GUNSHIP_DATA_TOOL +
                            " sound play " + dir.file("t.wav") + " >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const size_t bytes = test_ReadFile(raw).size();
    // 88200 bytes are one second: 22050 frames of two 16-bit samples. The 0.6 s tone needs 52920
    // bytes, and the upper bound allows three seconds.
    EXPECT_GT(bytes, 88200u * 6 / 10) << "the whole tone";
    EXPECT_LT(bytes, 88200u * 3) << "no faster than real time";
    // sox prints its statistics on the error stream, hence the redirect into the pipe; remix 1
    // measures the left channel alone.
    const std::string stat = "sox -t raw -r 22050 -e signed -b 16 -c 2 " + raw + " -n remix 1 stat 2>&1";
    FILE* p = popen(stat.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    // Reads the number after the first colon following the name. A missing field gives -1, which
    // fails both checks below.
    auto field = [&](const char* name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1.0 : atof(text.c_str() + text.find(':', at) + 1);
    };
    EXPECT_NEAR(field("Rough   frequency"), 1000, 40) << text;
    // 0.5 of full scale at the centre: two lanes of 23128/65536, doubled.
    EXPECT_NEAR(field("Maximum amplitude"), 0.5 * 23128 / 32768, 0.03) << text;
}

}  // namespace
