// The music stream player: tracks of the tool's SBF0 files stepped into channels 1 and
// 2 as the script picks them, fades and volumes, the mixer's stream buffers, and files
// and tracks the player refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/music.h"
#include "audio/script.h"
#include "core/util.h"
#include "tests/audio/audio_fixture.h"

namespace {

std::vector<u32> g_tracks;
void onTrack(u32 n, const MusicTrack*) { g_tracks.push_back(n); }

// A script that plays track M0 (slot 0) each time, after setting the fade target to M1.
const char kScript[] =
    "import GSDV\nscript t\nlocals 64\nstate s go\ninitial s\n"
    "go:\nldl 4\ncallimp GSDV\nclear\nldl 0\nswitch 5\ncase jmp t0\ncase jmp t1\ncase jmp t2\nendswitch\n"
    "t0:\nplayb 0\njmp go\nt1:\nplayb 1\njmp go\nt2:\nplayb 2\njmp go\n";

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

class MusicTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        g_tracks.clear();
        music_SetHook(MUSIC_HOOK_TRACK, reinterpret_cast<MusicHook>(onTrack));
        std::string log;
        const std::string bin = fixture_Pack("scr", kScript, {}, &log);
        ASSERT_FALSE(bin.empty()) << log;
        put("m.bin", bin);
    }
    void pack(const std::string& text, const std::vector<std::pair<std::string, std::string>>& files) {
        std::string log;
        sbf = fixture_Pack("sbf", text, files, &log);
        ASSERT_FALSE(sbf.empty()) << log;
        put("m.sbf", sbf);
    }
    // The count of the block queued last on channel 1.
    u32 lastQueued() {
        const MixerChannel& c = Mixer.core.channels[MIXER_MUSIC_LEFT];
        const u8* s = c.queueRead == c.queueWrite ? c.sound : c.queue[(c.queueWrite + MIXER_QUEUE_SIZE - 1) % MIXER_QUEUE_SIZE].sound;
        return rd32(s + 4);
    }
    std::string sbf;
};

TEST_F(MusicTest, AnAdpcmTrackIsQueuedAStepAtATimeThenTheScriptChoosesAgain) {
    pack("format ima\ntrack tone t.wav\n", {{"t.wav", fixture_Wave(fixture_Sine(10000, 440, 9000))}});
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    EXPECT_EQ(Music.tracks[0].bytes, 3u * 4096);
    EXPECT_EQ(Music.tracks[0].samples, 10000u);
    EXPECT_EQ(music_Step(), 1);  // nothing left: the script picks track 0
    EXPECT_EQ(g_tracks, std::vector<u32>{0});
    const u32 expect[] = {4068, 4068, 1864};
    for (u32 n : expect) {
        EXPECT_EQ(music_Step(), 1);
        EXPECT_EQ(lastQueued(), n);
    }
    EXPECT_EQ(Music.bytesLeft, 0u);
    EXPECT_EQ(music_Step(), 1);
    EXPECT_EQ(g_tracks.size(), 2u);
    // Both channels hold the same blocks, left at pan 64 and right at 192.
    EXPECT_EQ(Mixer.core.channels[MIXER_MUSIC_LEFT].pan, 64);
    EXPECT_EQ(Mixer.core.channels[MIXER_MUSIC_RIGHT].pan, 192);
    EXPECT_EQ(mixer_MusicQueued(), 2u);
}

TEST_F(MusicTest, TheStepWaitsWhileSevenBlocksAreQueued) {
    pack("format ima\ntrack long t.ima samples=162720\n", {{"t.ima", std::string(40 * 4096, '\0')}});
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    music_Step();
    for (int i = 0; i < 20; i++) music_Step();
    // One playing and seven waiting: the eight buffer pairs are all in use, none reused.
    EXPECT_EQ(mixer_MusicQueued(), 7u);
    EXPECT_EQ(Music.bytesLeft, (40u - 8) * 4096);
}

TEST_F(MusicTest, AFadeReachesItsTargetOverTheTrack) {
    pack("format ima\ntrack long t.ima samples=162720\n", {{"t.ima", std::string(40 * 4096, '\0')}});
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    music_SetVar(1, 0);  // fade target 0
    music_Step();
    EXPECT_EQ(Music.fadeStep, -417792);  // -6.375 a step
    music_Step();
    EXPECT_EQ(Music.fade, (255 << 16) - 417792);
    // Master 128 with the fade at 255: the volume byte is 127.
    music_SetFadeNow(255);
    music_SetVolume(128);
    EXPECT_EQ(music_VolumeByte(), 127u);
    music_Step();
    EXPECT_EQ(Mixer.musicVolume, 127u);
    struct Case {
        i32 v;
        i32 stored;
    } cases[] = {{-5, 0}, {0, 0}, {300, 255 << 16}, {100, 100 << 16}};
    for (const Case& c : cases) {
        music_SetVolume(c.v);
        EXPECT_EQ(Music.master, c.stored) << c.v;
    }
    music_SetFadeOut(2);
    EXPECT_EQ(Music.fadeOut, 2 << 16);
    music_SetFadeOut(0x8001);
    EXPECT_EQ(Music.fadeOut, 0);
    music_SetFadeOut(1000);
    EXPECT_EQ(Music.fadeOut, 0xFF0000);
}

TEST_F(MusicTest, PcmTracksQueueTheirFramesAndShortBlocksNot) {
    pack("format pcm\ntrack tone t.wav\n", {{"t.wav", fixture_Wave(fixture_Sine(5000, 440, 9000))}});
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    music_Step();
    music_Step();
    EXPECT_EQ(lastQueued(), 2048u);
    EXPECT_EQ(Mixer.core.channels[MIXER_MUSIC_LEFT].wide, 0);
    mixer_StopMusic();
    const u8 frames[6] = {128, 128, 130, 126, 140, 116};
    mixer_QueuePcmBlock(6, frames, 0);
    EXPECT_EQ(Mixer.core.channels[MIXER_MUSIC_LEFT].sound, mixer_SilentSound);
    // Stereo IMA of what was read only: two of four blocks give 2034 samples.
    std::vector<u8> blocks(2048, 0);
    mixer_QueueAdpcmBlock(4068, blocks.data(), 2048);
    EXPECT_EQ(lastQueued(), 2034u);
    mixer_QueueAdpcmBlock(4068, blocks.data(), 1024 + 8 + 16);
    EXPECT_EQ(lastQueued(), 1017u + 1 + 16);
}

TEST_F(MusicTest, TheMusicSoundsThroughTheMixer) {
    pack("format ima\ntrack tone t.wav\n", {{"t.wav", fixture_Wave(fixture_Sine(22050, 440, 12000))}});
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    music_SetVar(1, 255);
    double energy = 0;
    for (int frame = 0; frame < 60; frame++) {
        music_Step();
        const std::vector<i16> out = fixture_Mix(22050 / 60);
        for (size_t i = 0; i < out.size(); i++) energy += double(out[i]) * out[i];
    }
    EXPECT_GT(energy / (22050.0 * 2), 1e6);  // loud on both sides
}

TEST_F(MusicTest, TheScriptsVariablesOnlyWhileTheMusicPlays) {
    pack("format ima\ntrack tone t.wav\n", {{"t.wav", fixture_Wave(fixture_Sine(5000, 440, 9000))}});
    music_SetVar(3, 9);
    EXPECT_EQ(music_GetVar(3), 0);
    EXPECT_EQ(music_GetVarAddress(3), nullptr);
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    for (u32 slot = 0; slot < 15; slot++) {
        music_SetVar(slot, static_cast<i32>(slot * 3 + 1));
        EXPECT_EQ(music_GetVar(slot), static_cast<i32>(slot * 3 + 1));
        EXPECT_EQ(*music_GetVarAddress(slot), static_cast<i32>(slot * 3 + 1));
    }
    music_SetVar(15, 5);
    EXPECT_EQ(music_GetVar(15), 0);
    EXPECT_EQ(music_GetVarAddress(15), nullptr);
    EXPECT_EQ(music_Stop(), 1);
    EXPECT_EQ(music_GetVar(0), 0);
    EXPECT_EQ(music_IsSilent(), 1);
}

TEST_F(MusicTest, TheMusicDoesNotStartWithoutItsFilesOrTheMixer) {
    pack("format ima\ntrack tone t.wav\n", {{"t.wav", fixture_Wave(fixture_Sine(5000, 440, 9000))}});
    put("bad.sbf", "SBF1" + sbf.substr(4));
    put("bad.bin", "SCR1");
    const u32 before = fixture_Blocks();
    EXPECT_EQ(music_Start("none.sbf", "m.bin", "t"), 0);
    EXPECT_EQ(music_Start("m.sbf", "none.bin", "t"), 0);
    EXPECT_EQ(music_Start("bad.sbf", "m.bin", "t"), 0);
    EXPECT_EQ(music_Start("m.sbf", "bad.bin", "t"), 0);
    EXPECT_EQ(fixture_Blocks(), before);
    Audio_Initialised = 0;
    EXPECT_EQ(music_Start("m.sbf", "m.bin", "t"), 0);
    Audio_Initialised = 1;
    EXPECT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    music_Close();
    EXPECT_EQ(fixture_Blocks(), before);
    music_Close();  // harmless twice
}

// A header past the player's tables refuses the file; a track it cannot step through is
// empty, and choosing it lets the script choose again.
TEST_F(MusicTest, BadTracksAreEmptiedAndTooManyRefuseTheFile) {
    pack("format ima\ntrack a a.ima samples=4068\ntrack b b.ima samples=4068\ntrack c c.ima samples=4068\n"
         "track d d.ima samples=4068\n",
         {{"a.ima", std::string(4096, '\0')}, {"b.ima", std::string(4096, '\0')}, {"c.ima", std::string(4096, '\0')},
          {"d.ima", std::string(4096, '\0')}});
    auto set32 = [](std::string s, size_t at, u32 v) {
        for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    std::string bytes = set32(sbf, 24 + 32 * 1 + 24, 8192);        // b: blocks past the buffer
    bytes = set32(bytes, 24 + 32 * 2 + 20, 100);                   // c: fewer bytes than a block
    bytes = set32(bytes, 24 + 32 * 3 + 16, 0x7FFFFF00);            // d: data past the end
    put("m.sbf", bytes);
    ASSERT_EQ(music_Start("m.sbf", "m.bin", "t"), 1);
    EXPECT_EQ(Music.tracks[0].bytes, 4096u);
    for (u32 t = 1; t < 4; t++) EXPECT_EQ(Music.tracks[t].bytes, 0u) << t;
    music_SetVar(0, 1);
    music_Step();
    EXPECT_EQ(Music.bytesLeft, 0u);
    music_Step();
    EXPECT_EQ(g_tracks, (std::vector<u32>{1, 1}));
    // An index past the tracks plays track 0.
    music_PlayTrack(17);
    EXPECT_EQ(Music.current, 0u);
    music_Close();
    util_ResetErrorLog(1);
    put("m.sbf", set32(sbf, 20, 501));
    EXPECT_EQ(music_Start("m.sbf", "m.bin", "t"), 0);
    EXPECT_NE(test_ReadFile("errorlog.txt").find("more tracks than the player holds"), std::string::npos);
}

}  // namespace
