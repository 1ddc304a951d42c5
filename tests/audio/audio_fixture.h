// What the audio tests share: the arenas, a mixer with or without its output, and sound
// blocks made in the arena.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "platform/types.h"
#include "tests/support/testutil.h"

// An AUD1 block of 16-bit samples at the rate (Hz), with its guard, in the arena.
u8* fixture_Sound16(const std::vector<i16>& samples, u32 rate = 22050, u8 gainShift = 0);
// The same with 8-bit samples.
u8* fixture_Sound8(const std::vector<i8>& samples, u32 rate = 22050);
// n samples of a sine of the frequency and amplitude at the rate.
std::vector<i16> fixture_Sine(u32 n, double hz, double amplitude, u32 rate = 22050);
// Frames of the pass: left, right, left, right...
std::vector<i16> fixture_Mix(u32 frames);
// A file image in an arena block (for the converter), with its size.
u8* fixture_Image(const std::string& bytes);
// The bytes of a WAVE file made by sox with the arguments after the output file name
// (e.g. "-r 22050 -b 16 -c 1 ... synth 0.1 sine 500"); empty when sox fails.
std::string fixture_Sox(const std::string& outputOptions, const std::string& effects);

// A file the content tool packs from a text (`gunship-data KIND pack`, KIND lwf, sbf,
// scr or dlg), with other files beside the text; empty when the tool refuses it (its
// words in *log).
std::string fixture_Pack(const std::string& kind, const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& files = {}, std::string* log = nullptr);
// A recipe rendered by `gunship-data sound synth`; empty on failure.
std::string fixture_Synth(const std::string& recipe);
// A mono 16-bit WAVE of the samples.
std::string fixture_Wave(const std::vector<i16>& samples, u32 rate = 22050);
// Blocks in use in the main arena.
u32 fixture_Blocks();

// A mixer on fresh arenas, output off (mode 0): the tests drive the pass themselves.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The game sound on a mixer, in a fresh working folder: the sound layer, the banks, the
// music and the dialogue let go of at the end; effects and speech at full volume.
class SoundTest : public MixerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the working folder.
    void put(const std::string& name, const std::string& bytes);
    TempDir dir;
    std::string was;
};
