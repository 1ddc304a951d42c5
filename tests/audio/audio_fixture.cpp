#include "tests/audio/audio_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/reverb.h"
#include "core/mem.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

namespace {

u8* makeBlock(u32 count, u32 rate, u32 width, u8 gainShift, const void* samples) {
    u8* b = static_cast<u8*>(mem_GetMemEx(16 + (count + 4) * width, 16, 0, "test sound"));
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    const u32 step = static_cast<u32>((static_cast<u64>(rate) * (1ull << 29) + 22050) / 44100);
    memcpy(b, "AUD1", 4);
    for (int i = 0; i < 4; i++) {
        b[4 + i] = static_cast<u8>(count >> (8 * i));
        b[8 + i] = static_cast<u8>(step >> (8 * i));
    }
    b[12] = gainShift;
    b[13] = b[14] = 0;
    b[15] = width == 2;
    memcpy(b + 16, samples, count * width);
    for (u32 i = 0; i < 4 * width; i++) b[16 + count * width + i] = b[16 + i % (count * width)];
    return b;
}

}  // namespace

u8* fixture_Sound16(const std::vector<i16>& samples, u32 rate, u8 gainShift) {
    return makeBlock(static_cast<u32>(samples.size()), rate, 2, gainShift, samples.data());
}

u8* fixture_Sound8(const std::vector<i8>& samples, u32 rate) {
    return makeBlock(static_cast<u32>(samples.size()), rate, 1, 0, samples.data());
}

std::vector<i16> fixture_Sine(u32 n, double hz, double amplitude, u32 rate) {
    std::vector<i16> v(n);
    for (u32 i = 0; i < n; i++) v[i] = static_cast<i16>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

std::vector<i16> fixture_Mix(u32 frames) {
    std::vector<i16> out(2 * frames);
    mixer_Mix(out.data(), frames);
    return out;
}

u8* fixture_Image(const std::string& bytes) {
    u8* b = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(bytes.size() + 1), 16, 0, "AudioWav"));
    if (b) memcpy(b, bytes.data(), bytes.size());
    return b;
}

std::string fixture_Sox(const std::string& outputOptions, const std::string& effects) {
    TempDir dir;
    const std::string out = dir.file("f.wav");
    // The same options on the null input, so that a length in samples counts at the rate.
    const std::string cmd = "sox -D " + outputOptions + " -n " + outputOptions + " " + out + " " + effects + " 2>/dev/null";
    if (system(cmd.c_str()) != 0) return std::string();
    return test_ReadFile(out);
}

void MixerTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x100000, 0x100000));
    Dsound.mode = DSOUND_MODE_NONE;
    Mixer.scalarPass = 0;
    mixer_Init();
    audio_SetReverb(0);
    // The pass's reverb ring outlives the mixer's start: every test begins without echo.
    memset(Mixer.core.history.reverbRing, 0, sizeof Mixer.core.history.reverbRing);
}

void MixerTest::TearDown() {
    mixer_StopAll();
    Mixer.ready = 0;
    test_StopArenas();
}
