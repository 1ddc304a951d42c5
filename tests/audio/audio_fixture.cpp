/*
 * Makes sounds, wave files and packed data for the audio tests, and starts and stops the audio
 * code around each test. Sample vectors become blocks in the memory arenas, which must be running
 * first, and fixture_Mix brings the mixed result back as a vector. The helpers that run an outside
 * program work in a temporary folder and return the output file's bytes, or an empty string when
 * the program fails. SoundTest builds on MixerTest, whose set-up runs first and whose tear-down
 * runs last.
 */
#include "tests/audio/audio_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>

#include "audio/dlg.h"
#include "audio/music.h"
#include "audio/reverb.h"
#include "audio/script.h"
#include "audio/sound.h"
#include "shell/config.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "world/hookrec.h"
#include "core/mem.h"
#include "core/util.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

namespace {

// The block is a 16-byte header, the samples, then four more samples. Numbers are stored low byte
// first. count must be at least 1, because the tail is filled modulo the sample bytes.
u8* makeBlock(u32 count, u32 rate, u32 width, u8 gainShift, const void* samples) {
    u8* b = static_cast<u8*>(mem_GetMemEx(16 + (count + 4) * width, 16, 0, "test sound"));
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    // The step is the rate over 44100 with 29 fraction bits, rounded to nearest: 44100 gives
    // 0x20000000 and 22050 gives 0x10000000. The product needs 64 bits.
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
    // The tail repeats the sound from its start. The modulo keeps the source inside the real
    // samples even for a very short sound: one 16-bit sample has 2 bytes, which are copied four
    // times.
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

// The amplitude must fit 16 bits, so at most 32767. At a quarter of the rate, such as 11025 Hz at
// 44100, the values run 0, amplitude, 0, -amplitude.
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

// One byte more than the contents is asked for, so an empty string still requests memory; that
// byte is not set. Null comes back when the arena has no room.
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
    // If the arenas do not start, set-up returns here and the mixer is not started without memory.
    ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x100000, 0x100000));
    Dsound.mode = DSOUND_MODE_NONE;
    Mixer.scalarPass = 0;
    mixer_Init();
    audio_SetReverb(0);
    // The pass's reverb ring outlives the mixer's start: every test begins without echo.
    memset(Mixer.core.history.reverbRing, 0, sizeof Mixer.core.history.reverbRing);
}

void MixerTest::TearDown() {
    // Voices may still be playing blocks that live in the arenas, so they stop before the arenas
    // do.
    mixer_StopAll();
    Mixer.ready = 0;
    test_StopArenas();
}

std::string fixture_Pack(const std::string& kind, const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& files, std::string* log) {
    TempDir d;
    for (const auto& f : files) test_WriteFile(d.file(f.first), f.second);
    test_WriteFile(d.file("source.txt"), text);
    std::string out;
    const int code = test_RunDataTool(kind + " pack " + d.file("source.txt") + " " + d.file("out.bin"), &out);
    // The log is handed over before the exit code is judged, so a test of a refused source can
    // read the tool's messages.
    if (log) *log = out;
    return code == 0 ? test_ReadFile(d.file("out.bin")) : std::string();
}

std::string fixture_Synth(const std::string& recipe) {
    TempDir d;
    test_WriteFile(d.file("r.syn"), recipe);
    if (test_RunDataTool("sound synth " + d.file("r.syn") + " " + d.file("r.wav")) != 0) return std::string();
    return test_ReadFile(d.file("r.wav"));
}

// The header is 44 bytes, for one channel of 16-bit samples. The RIFF size leaves out its own
// first 8 bytes: 100 samples give 200 data bytes, a RIFF size of 236 and a file of 244.
std::string fixture_Wave(const std::vector<i16>& samples, u32 rate) {
    std::string w = "RIFF";
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; i++) w += static_cast<char>((v >> (8 * i)) & 255);
    };
    auto put16 = [&](u32 v) {
        w += static_cast<char>(v & 255);
        w += static_cast<char>((v >> 8) & 255);
    };
    put32(static_cast<u32>(36 + 2 * samples.size()));
    w += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    w += "data";
    put32(static_cast<u32>(2 * samples.size()));
    for (i16 v : samples) put16(static_cast<u16>(v));
    return w;
}

u32 fixture_Blocks() {
    u32 n = 0, used = 0, total = 0;
    mem_GetStats(&n, &used, &total);
    return n;
}

void SoundTest::SetUp() {
    MixerTest::SetUp();
    // The old folder is noted before the change, as TearDown has to go back to it.
    was = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);
    util_ResetErrorLog(1);
    hookrec_Clear();
    GameSettings.sfxLevel = 255;
    GameSettings.dialogueLevel = 255;
    GameSettings.musicVolume = 255;
    sndtrig_SetCondition(6);
    sound_SetListener(0, 0, 0, 0, 0);
    Audio_Initialised = 1;
}

void SoundTest::TearDown() {
    music_Close();
    // The loop counts from the first hook number to the last, inclusive, so that no pointer to a
    // test's own function stays behind.
    for (u32 h = MUSIC_HOOK_TRACK; h <= MUSIC_HOOK_STEP; h++) music_SetHook(h, nullptr);
    sound_EndMission();
    sound_FreeAmbientDefs();
    dlg_Unload();
    GameSetup.missionTextTable = nullptr;
    Audio_Initialised = 0;
    util_ResetErrorLog(0);
    // The test leaves its folder before the dir member goes away with the fixture.
    std::filesystem::current_path(was);
    // The base goes last, because the calls above release memory from the arenas it stops.
    MixerTest::TearDown();
}

// A failed ASSERT returns only from this function, so the calling test goes on. The folder is also
// the working folder, so tests can open the file by its bare name.
void SoundTest::put(const std::string& name, const std::string& bytes) { ASSERT_TRUE(test_WriteFile(dir.file(name), bytes)); }
