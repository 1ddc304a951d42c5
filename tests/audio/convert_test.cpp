// Sound files into AUD1 blocks: WAVE files from sox and the content tool, SAMP and AUD1
// images, and what the converter refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Builds sound files as strings, hands them to the converter and checks the AUD1 block that comes
// back, or the refusal. Helpers assemble or patch the bytes, convert() moves them into an arena
// block for audio_ConvertSoundEx, and the tests read the result by offset: sample count at 4, rate
// step at 8, gain shift at 12, the 16-bit flag at 15, samples from 16. Multi-byte numbers are
// joined low byte first. The last two tests go through audio_LoadWav and a file on disk instead.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u32 rd32(const std::string& s, size_t at) { return rd32(reinterpret_cast<const u8*>(s.data()) + at); }
i16 sample16(const u8* sound, u32 i) { return static_cast<i16>(sound[16 + 2 * i] | sound[17 + 2 * i] << 8); }
std::string le32(u32 v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// The size field counts the body alone, without the eight bytes of id and size. The id needs no
// terminator but must have at least four characters.
std::string chunk(const char* id, const std::string& body) { return std::string(id, 4) + le32(static_cast<u32>(body.size())) + body; }

// Where the "data" chunk of a sox file starts (its id).
size_t dataAt(const std::string& wav) { return wav.find("data", 12); }

// A WAVE file with extra chunks spliced in ahead of "data".
std::string spliced(const std::string& wav, const std::string& extra) {
    std::string w = wav.substr(0, dataAt(wav)) + extra + wav.substr(dataAt(wav));
    // The RIFF size leaves out its own id and size field, hence the 8; it is written again because
    // the splice made the file longer.
    const std::string size = le32(static_cast<u32>(w.size() - 8));
    w.replace(4, 4, size);
    return w;
}

// A null sound means the conversion failed. The reason is then the converter's message, or null,
// which the tests report as a lack of memory.
struct Converted {
    u8* sound;
    const char* reason;
};

// The result may be the image block itself, as with an AUD1 image that already has its guard, so
// the two must not be treated as separate blocks. Neither is freed here; they stay in the arena
// until the fixture takes it down.
Converted convert(const std::string& bytes) {
    Converted c;
    u8* image = fixture_Image(bytes);
    c.sound = audio_ConvertSoundEx(image, static_cast<u32>(bytes.size()), &c.reason);
    return c;
}

class Convert : public MixerTest {};

TEST_F(Convert, WaveFilesOfEveryWidthRateAndChannelCount) {
    struct Case {
        const char* options;
        const char* effects;
        u32 count, rateStep, wide;
    };
    // The rate step is the rate over 44100 in units of 2^29, so 22050 Hz gives 2^28. For 8000 Hz
    // the quotient is 97391548.66; adding half the divisor first rounds it to 97391549. The
    // product passes 32 bits, which is why it is worked out in 64.
    const Case cases[] = {
        {"-r 22050 -b 16 -c 1", "synth 2205s sine 500", 2205, 0x10000000, 1},
        {"-r 11025 -b 16 -c 1", "synth 300s sine 500", 300, 0x08000000, 1},
        {"-r 44100 -b 16 -c 1", "synth 300s sine 500", 300, 0x20000000, 1},
        {"-r 22050 -b 8 -c 1", "synth 777s sine 500", 777, 0x10000000, 0},
        {"-r 8000 -b 8 -c 2", "synth 500s sine 500 sine 3000", 500, static_cast<u32>((8000ull * (1ull << 29) + 22050) / 44100), 0},
        // 4000 data bytes of 16-bit stereo: 1000 samples.
        {"-r 22050 -b 16 -c 2", "synth 1000s sine 500 sine 3000", 1000, 0x10000000, 1},
    };
    for (const Case& c : cases) {
        const std::string wav = fixture_Sox(c.options, c.effects);
        ASSERT_FALSE(wav.empty()) << "sox " << c.options;
        const u32 channels = static_cast<u8>(wav[22]), width = c.wide ? 2 : 1;
        // Samples start after the chunk's id and size, four bytes each.
        const size_t data = dataAt(wav) + 8;
        Converted r = convert(wav);
        ASSERT_NE(r.sound, nullptr) << c.options << ": " << (r.reason ? r.reason : "no memory");
        EXPECT_EQ(memcmp(r.sound, "AUD1", 4), 0);
        EXPECT_EQ(rd32(r.sound + 4), c.count) << c.options;
        EXPECT_EQ(rd32(r.sound + 8), c.rateStep) << c.options;
        EXPECT_EQ(r.sound[12], 0);
        EXPECT_EQ(r.sound[15], c.wide);
        for (u32 i = 0; i < c.count; i++) {
            // The left channel, signed.
            const u8* in = reinterpret_cast<const u8*>(wav.data()) + data + i * channels * width;
            // 8-bit WAVE samples are unsigned with silence at 0x80, so flipping the top bit makes
            // them signed: 0x80 becomes 0 and 0x00 becomes -128. The 16-bit ones are signed
            // already.
            const i32 want = c.wide ? static_cast<i16>(in[0] | in[1] << 8) : static_cast<i8>(in[0] ^ 0x80);
            const i32 got = c.wide ? sample16(r.sound, i) : static_cast<i8>(r.sound[16 + i]);
            ASSERT_EQ(got, want) << c.options << " sample " << i;
        }
        // The guard: the first four samples again.
        EXPECT_EQ(memcmp(r.sound + 16 + c.count * width, r.sound + 16, 4 * width), 0) << c.options;
    }
}

TEST_F(Convert, ChunkWalk) {
    const std::string wav = fixture_Sox("-r 22050 -b 16 -c 1", "synth 100s sine 500");
    ASSERT_FALSE(wav.empty());
    // The fmt chunk directly follows the 12-byte RIFF header: 8 bytes of id and size and 16 of
    // fields.
    const std::string fmt = wav.substr(12, 24);
    const std::string data = wav.substr(dataAt(wav));
    const std::string riff = "RIFF" + le32(0) + "WAVE";
    struct Case {
        const char* what;
        std::string file;
        bool accepted;
    };
    // The 2048 and 2049 byte rows fix the size limit on an unknown chunk, while the 5000 byte LIST
    // shows that LIST is exempt from it. In the row with the cut file the data chunk still
    // declares 200 bytes and 199 are left.
    const Case cases[] = {
        {"a LIST ahead of data is stepped over", spliced(wav, chunk("LIST", "INFOICMT" + le32(6) + "hello!")), true},
        {"a long LIST too", spliced(wav, chunk("LIST", std::string(5000, 'L'))), true},
        {"an empty data chunk, then the real one", spliced(wav, chunk("data", "")), true},
        {"a chunk over 2048 bytes", spliced(wav, chunk("junk", std::string(2049, 'j'))), false},
        {"a chunk of 2048 bytes", spliced(wav, chunk("junk", std::string(2048, 'j'))), true},
        {"two fmt chunks", spliced(wav, fmt), false},
        {"data before fmt", riff + data + fmt, false},
        {"no WAVE", "RIFF" + le32(0) + "WAVX" + fmt + data, false},
        {"twelve chunks before data", spliced(wav, [] {
             std::string s;
             // Eleven here, and the file's own fmt chunk makes twelve ahead of data.
             for (int i = 0; i < 11; i++) s += chunk("junk", "x");
             return s;
         }()), false},
        {"a data size past the file", wav.substr(0, wav.size() - 1), false},
        {"a fmt chunk too short for its fields", riff + chunk("fmt ", std::string(8, '\1')) + data, false},
        {"an unknown magic", "WAVE" + wav.substr(4), false},
    };
    for (const Case& c : cases) {
        Converted r = convert(c.file);
        EXPECT_EQ(r.sound != nullptr, c.accepted) << c.what;
        if (r.sound) {
            // The count shows which data chunk was taken: the empty one would not give 100.
            EXPECT_EQ(rd32(r.sound + 4), 100u) << c.what;
        } else {
            EXPECT_STREQ(r.reason, "AUDIOMGR: Unknown Sound File .PWF") << c.what;
        }
    }
}

TEST_F(Convert, EveryCutOfAFileIsRefused) {
    const std::string wav = fixture_Sox("-r 22050 -b 8 -c 2", "synth 40s sine 500 sine 3000");
    ASSERT_FALSE(wav.empty());
    // The cuts run from an empty image to one byte short, so they fall inside the RIFF header, the
    // chunk headers and the samples.
    for (size_t n = 0; n < wav.size(); n++) {
        Converted r = convert(wav.substr(0, n));
        ASSERT_EQ(r.sound, nullptr) << n << " bytes";
        ASSERT_NE(r.reason, nullptr);
    }
    // The uncut file must pass, or the refusals above would prove nothing about the cuts.
    EXPECT_NE(convert(wav).sound, nullptr);
}

TEST_F(Convert, ImaAdpcmFromTheContentTool) {
    TempDir dir;
    // 1500 samples: a whole block of 1017 and 483 of the next.
    const std::string pcm = fixture_Sox("-r 22050 -b 16 -c 1", "synth 1500s sine 440 vol 0.6");
    ASSERT_TRUE(test_WriteFile(dir.file("in.wav"), pcm));
    ASSERT_EQ(test_RunDataTool("sound ima " + dir.file("in.wav") + " " + dir.file("ima.wav")), 0);
    const std::string ima = test_ReadFile(dir.file("ima.wav"));
    Converted r = convert(ima);
    ASSERT_NE(r.sound, nullptr) << (r.reason ? r.reason : "no memory");
    EXPECT_EQ(rd32(r.sound + 4), 1500u) << "the fact count ends inside a block";
    EXPECT_EQ(r.sound[15], 1);
    EXPECT_EQ(rd32(r.sound + 8), 0x10000000u);
    const size_t data = dataAt(pcm) + 8;
    for (u32 i = 0; i < 1500; i++) {
        // The low byte goes through u8 so that its sign does not spread over the high byte; the
        // cast to i16 drops whatever the high byte's sign adds above 16 bits.
        const i16 want = static_cast<i16>(static_cast<u8>(pcm[data + 2 * i]) | pcm[data + 2 * i + 1] << 8);
        // Past the first samples, where the step size is still catching up.
        if (i >= 64) {
            ASSERT_NEAR(sample16(r.sound, i), want, 700) << i;
        }
        // An IMA block opens with its first sample stored whole, and the rest are 4-bit
        // differences. Sample 1017 opens the second block, so an exact match there shows that the
        // decoder starts afresh from the block header.
        if (i == 0 || i == 1017) {
            EXPECT_EQ(sample16(r.sound, i), want) << "a block's first sample is exact";
        }
    }
    EXPECT_EQ(memcmp(r.sound + 16 + 3000, r.sound + 16, 8), 0);

    // A fact count beyond the blocks present decodes only what is there.
    std::string cut = ima.substr(0, ima.size() - 200);
    const size_t d = dataAt(cut);
    // The data size shrinks with the file; left alone it would reach past the end and the file
    // would be refused for that instead.
    cut.replace(d + 4, 4, le32(rd32(cut, d + 4) - 200));
    r = convert(cut);
    ASSERT_NE(r.sound, nullptr);
    // A byte holds two 4-bit samples, so 200 bytes fewer take away 400 samples and leave 1100,
    // though the fact chunk still says 1500.
    EXPECT_EQ(rd32(r.sound + 4), 1500u - 400);

    std::string noFact = ima;
    // Renaming the id keeps every offset and size, so the missing fact chunk is the one
    // difference.
    noFact.replace(noFact.find("fact"), 4, "junk");
    EXPECT_EQ(convert(noFact).sound, nullptr) << "IMA needs its fact chunk";
    std::string stereo = ima;
    // Byte 22 is the low byte of the channel count in the fmt chunk.
    stereo[22] = 2;
    EXPECT_EQ(convert(stereo).sound, nullptr) << "IMA is mono only";
}

// Lays out the 16 bytes that SAMP and AUD1 images both start with. In an AUD1 image the last byte
// is 0 for 8-bit samples and 1 for 16-bit; in a SAMP image it does not choose the width, as the 7
// below shows.
std::string header(const char* magic, u32 count, u32 rateStep, u8 shift, u8 format) {
    std::string h = std::string(magic, 4) + le32(count) + le32(rateStep);
    h += static_cast<char>(shift);
    h += std::string(2, '\0');
    h += static_cast<char>(format);
    return h;
}

TEST_F(Convert, SampAndAud1Images) {
    // SAMP: unsigned 8-bit samples, given a guard in a block of its own.
    Converted r = convert(header("SAMP", 6, 0x8000000, 2, 7) + std::string("\x80\x81\x7f\x00\xff\x90", 6));
    ASSERT_NE(r.sound, nullptr);
    EXPECT_EQ(memcmp(r.sound, "AUD1", 4), 0);
    EXPECT_EQ(r.sound[12], 2) << "the gain shift comes from the file";
    EXPECT_EQ(r.sound[15], 0);
    // Six samples with the top bit flipped, 0x90 becoming 16 for one, and then the first four
    // again as the guard.
    const i8 want[] = {0, 1, -1, -128, 127, 16, 0, 1, -1, -128};
    for (int i = 0; i < 10; i++) EXPECT_EQ(static_cast<i8>(r.sound[16 + i]), want[i]) << i;

    // AUD1 with its guard is used as it is; without, it moves to a block with one.
    const std::string samples16("\x01\x00\x02\x00\x03\x00", 6);
    u8* image = fixture_Image(header("AUD1", 3, 0x10000000, 0, 1) + samples16 + std::string(8, '\x55'));
    const char* reason;
    // The size is 16 of header, 6 of samples and 8 of guard. The call is made directly because the
    // test needs the image's own address to compare.
    EXPECT_EQ(audio_ConvertSoundEx(image, 30, &reason), image);
    // Offset 22 is the first guard byte. The filler differs from the first sample, so a guard
    // written anew would show.
    EXPECT_EQ(image[22], 0x55) << "unchanged";
    r = convert(header("AUD1", 3, 0x10000000, 0, 1) + samples16);
    ASSERT_NE(r.sound, nullptr);
    // With three samples the four of the guard go round past the end: 1, 2, 3 and then 1 again.
    const i16 guard[] = {1, 2, 3, 1, 2, 3, 1};
    for (int i = 0; i < 7; i++) EXPECT_EQ(sample16(r.sound, i), guard[i]) << i;

    struct Bad {
        const char* what;
        std::string file;
    };
    // The huge count is picked to overflow: 0xFFFFFFF0 plus the 16 header bytes is 0 in 32 bits,
    // so a bounds check on that sum would let it through.
    const Bad bad[] = {
        {"SAMP count past the image", header("SAMP", 7, 0x10000000, 0, 0) + std::string(6, 'x')},
        {"AUD1 count past the image", header("AUD1", 4, 0x10000000, 0, 1) + samples16},
        {"no samples", header("AUD1", 0, 0x10000000, 0, 0) + std::string(8, 'x')},
        {"no samples (SAMP)", header("SAMP", 0, 0x10000000, 0, 0)},
        {"an unknown sample format", header("AUD1", 3, 0x10000000, 0, 2) + std::string(12, 'x')},
        {"a cut header", header("AUD1", 3, 0x10000000, 0, 0).substr(0, 10)},
        {"a huge count", header("SAMP", 0xFFFFFFF0u, 0x10000000, 0, 0) + std::string(20, 'x')},
    };
    for (const Bad& b : bad) EXPECT_EQ(convert(b.file).sound, nullptr) << b.what;
}

TEST_F(Convert, LoadWavFromTheFileLayer) {
    TempDir dir;
    const std::string wav = fixture_Sox("-r 22050 -b 16 -c 1", "synth 64s sine 500");
    ASSERT_TRUE(test_WriteFile(dir.file("beep.wav"), wav));
    u8* s = audio_LoadWav(dir.file("beep.wav").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rd32(s + 4), 64u);
    EXPECT_STREQ(mem_GetTag(s), "AudioWav");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);

    // Set beforehand so that the drop to 0 can be seen. A missing file gives null and the program
    // goes on, unlike a file of the wrong kind, which ends it in the test below.
    g_FileState.reportSwitch = 1;
    EXPECT_EQ(audio_LoadWav(dir.file("missing.wav").c_str()), nullptr);
    EXPECT_EQ(g_FileState.reportSwitch, 0u) << "a missing sound turns the error boxes off";
}

using ConvertDeathTest = Convert;

TEST_F(ConvertDeathTest, AFileItCannotTakeEndsTheProgram) {
    // In this style the child process runs the test again from its start, so the fixture and the
    // file are set up there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("bad.wav"), "RIFF\x10\0\0\0WAVEjunk\xff\xff\0\0"));
    // Both the exit status and the text on standard error have to match.
    EXPECT_EXIT(audio_LoadWav(dir.file("bad.wav").c_str()), ::testing::ExitedWithCode(255),
                "AUDIOMGR: Unknown Sound File .PWF");
}

}  // namespace
