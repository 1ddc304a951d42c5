// The mixer's channels and play calls, and the mixing pass: its tables, its chaining,
// the bass split, the reverb and the channel-0 level; the packed pass against the
// plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "audio/reverb.h"
#include "tests/audio/audio_fixture.h"

namespace {

// Pitch is 16.16 fixed point, so this is the sound's own speed. A 22050 Hz sound then moves 512
// position units, one sample, per output frame.
const u32 kPitch1 = 0x10000;

// Columns 0 and 1 are the left and right gains for a pan of 0-255, which runs once round the
// listener: 64 is full left, 128 the rear, 192 full right. The listed rows must match exactly; the
// loops after them hold the rest to the curve, the fall towards the rear and the mirror rule.
TEST(PanTable, GivenRowsExactOthersOnTheCurveAndMirrored) {
    struct Row {
        int pan, left, right;
    };
    const Row given[] = {{0, 90, 90},     {1, 91, 89},     {32, 110, 64},  {48, 119, 45},  {63, 127, 11},
                         {64, 127, 0},    {65, 117, -10},  {96, 81, -46},  {127, 64, -63}, {128, 64, -64},
                         {129, -63, 64},  {160, -46, 81},  {176, -35, 92}, {191, -10, 117}, {192, 0, 127},
                         {193, 11, 127},  {224, 64, 110},  {255, 89, 91}};
    for (const Row& r : given) {
        EXPECT_EQ(mixer_PanTable[r.pan][0], r.left) << "pan " << r.pan;
        EXPECT_EQ(mixer_PanTable[r.pan][1], r.right) << "pan " << r.pan;
    }
    // The two gains share constant power on this quarter. At pan 32 the curve gives 90 * sqrt(1.5)
    // = 110.2 and 90 * sqrt(0.5) = 63.6, stored as 110 and 64. The left side would end at 127.3,
    // hence the cap at 127.
    for (int k = 0; k <= 64; k++) {
        EXPECT_NEAR(mixer_PanTable[k][0], std::min(127.0, 90 * std::sqrt(1 + k / 64.0)), 1.0) << k;
        EXPECT_NEAR(mixer_PanTable[k][1], 90 * std::sqrt(1 - k / 64.0), 1.0) << k;
    }
    for (int k = 64; k < 128; k++) {
        // Towards the rear both sides fall: the rear is heard in anti-phase.
        EXPECT_GE(mixer_PanTable[k][0], mixer_PanTable[k + 1][0]) << k;
        EXPECT_GE(mixer_PanTable[k][1], mixer_PanTable[k + 1][1]) << k;
    }
    // Pan 256 - k is pan k with the sides swapped: row 32 is 110, 64 and row 224 is 64, 110. The
    // loop leaves out 128, which would have to mirror itself but holds 64 and -64.
    for (int k = 1; k < 128; k++) {
        EXPECT_EQ(mixer_PanTable[256 - k][0], mixer_PanTable[k][1]) << k;
        EXPECT_EQ(mixer_PanTable[256 - k][1], mixer_PanTable[k][0]) << k;
    }
    // The last two columns do not depend on the pan.
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(mixer_PanTable[k][2], 90);
        EXPECT_EQ(mixer_PanTable[k][3], 90);
    }
}

// The pan sets the left and right gains, while bass stays at 23128 for pans 0, 64 and 128 at the
// same volume. A sound's shift of 1 halves the four gains, 23128 to 11564. Results are pinned as
// exact integers because they are not symmetrical: the table holds 64 and -64 for pan 128, yet the
// gains are 16446 and -16192.
TEST_F(MixerTest, LaneGainsOfVolumePanReverbAndGainShift) {
    struct Case {
        u32 pan, volume, reverb;
        u8 shift;
        i16 left, right, bass, rev;
    };
    const Case cases[] = {
        {0, 255, 255, 0, 23128, 23128, 23128, 23128}, {64, 255, 0, 0, 32636, 0, 23128, 0},
        {128, 255, 0, 0, 16446, -16192, 23128, 0},     {0, 255, 255, 1, 11564, 11564, 11564, 11564},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u8* s = fixture_Sound16({1, 2, 3}, 22050, c.shift);
        i16 g[MIXER_LANES];
        mixer_LaneGains(s, c.pan, c.volume, c.reverb, g);
        EXPECT_EQ(g[MIXER_LEFT], c.left) << "pan " << c.pan << " shift " << +c.shift;
        EXPECT_EQ(g[MIXER_RIGHT], c.right) << "pan " << c.pan;
        EXPECT_EQ(g[MIXER_BASS], c.bass) << "pan " << c.pan;
        EXPECT_EQ(g[MIXER_REVERB], c.rev) << "pan " << c.pan;
    }
}

// The step is 512 * rate / 22050 * pitch / 0x10000, held between 1 and MIXER_STEP_MAX. So 11025 Hz
// at normal pitch gives 256, and 44100 Hz at 16 times the pitch would give 16384 and is cut to the
// maximum.
TEST_F(MixerTest, ResamplingStepOfRateAndPitchStaysWhereTheGuardHolds) {
    struct Case {
        u32 rate, pitch, step;
    };
    const Case cases[] = {
        {22050, kPitch1, 512},     {11025, kPitch1, 256}, {44100, kPitch1, 1024}, {22050, 2 * kPitch1, 1024},
        {22050, 0, 1},             // pitch 0 would never end
        {44100, 16 * kPitch1, MIXER_STEP_MAX},  // beyond it the taps pass the guard
    };
    for (const Case& c : cases) {
        u8* s = fixture_Sound16({1, 2, 3, 4}, c.rate);
        EXPECT_EQ(mixer_StepOf(s, c.pitch), c.step) << c.rate << " Hz, pitch 0x" << std::hex << c.pitch;
    }
    // The silent sound is the exception to the lower bound of 1. With a step of 0 a channel
    // playing it stands still and does not reach an end.
    EXPECT_EQ(mixer_StepOf(mixer_SilentSound, MIXER_PITCH_SILENT), 0u);
}

// Output frames are the mean of four taps spaced a quarter of the step apart. Sample i of the ramp
// is worth 100 * (i + 1), so a mean tells which samples were read.
TEST_F(MixerTest, TapsAQuarterStepApartReadIntoTheGuard) {
    std::vector<i16> ramp(8);
    for (int i = 0; i < 8; i++) ramp[i] = static_cast<i16>(100 * (i + 1));
    u8* s = fixture_Sound16(ramp);
    struct Case {
        u32 pitch;
        int frame;
        i32 mean;
    };
    // Step 1024: taps at p, p + 256, p + 512, p + 768 (two samples, two each); step 512:
    // all four within one sample.
    const Case cases[] = {{2 * kPitch1, 0, (100 + 100 + 200 + 200) / 4},
                          {2 * kPitch1, 1, (300 + 300 + 400 + 400) / 4},
                          {kPitch1, 0, 100},
                          {kPitch1, 7, 800},
                          // Past the last sample the guard repeats the first ones.
                          {2 * kPitch1, 3, (700 + 700 + 800 + 800) / 4}};
    for (const Case& c : cases) {
        mixer_PlayOnce(5, s, 0, 255, 0, c.pitch);
        MixerChannel ch = Mixer.core.channels[5];
        // Positions are negative and count up to 0 at the sound's end, 512 units to a sample. A
        // play starts one step before the first sample and the step is added before reading, hence
        // frame + 1. For 8 samples at step 1024, frame 1 reads from -4096 + 1024 = -3072, which is
        // the third sample.
        const i64 p = ch.position + static_cast<i64>(ch.step) * (c.frame + 1);
        EXPECT_EQ(mixer_TapsAt(ch, p), c.mean) << "pitch 0x" << std::hex << c.pitch << " frame " << c.frame;
    }
    // Played again at double pitch so that the taps are 256 units apart for the two positions
    // tried below.
    mixer_PlayOnce(5, s, 0, 255, 0, 2 * kPitch1);
    MixerChannel ch = Mixer.core.channels[5];
    // The last frame's last taps lie in the guard: samples 1 and 2 again.
    EXPECT_EQ(mixer_TapsAt(ch, -512), (800 + 800 + 100 + 100) / 4);
    // The last position before the end. The taps fall at -1, 255, 511 and 767, which is the last
    // sample, the first guard sample twice and the second guard sample once.
    EXPECT_EQ(mixer_TapsAt(ch, -1), (800 + 100 + 100 + 200) / 4);
}

// A handle's low six bits are its channel, which is how the choice is read here. Nothing is mixed
// in this test, so no sound ends by itself and volumes alone change between the rounds.
TEST_F(MixerTest, FreeChannelIsTheQuietestThenTheOneWithTheSameSound) {
    u8* a = fixture_Sound16(std::vector<i16>(5000, 1));
    u8* b = fixture_Sound16(std::vector<i16>(5000, 1));
    for (u32 ch = 10; ch < 20; ch++) mixer_PlayOnce(ch, b, 0, 100, 0, kPitch1);
    mixer_PlayOnce(12, b, 0, 50, 0, kPitch1);
    mixer_PlayOnce(17, b, 0, 50, 0, kPitch1);
    // Channels 12 and 17 are equally quiet, and the higher number wins.
    EXPECT_EQ(mixer_PlayFree(a, 0, 200, 0, kPitch1) & 63, 17u);

    for (u32 ch = 10; ch < 20; ch++) mixer_PlayOnce(ch, b, 0, 100, 0, kPitch1);
    mixer_PlayOnce(12, a, 0, 50, 0, kPitch1);
    mixer_PlayOnce(17, b, 0, 50, 0, kPitch1);
    // Same volumes as before, but 12 already plays this very sound, and that outweighs the higher
    // number.
    EXPECT_EQ(mixer_PlayFree(a, 0, 200, 0, kPitch1) & 63, 12u);

    for (u32 ch = 10; ch < 20; ch++) mixer_PlayOnce(ch, b, 0, 100, 0, kPitch1);
    mixer_StopChannel(15);
    // A stopped channel counts as quieter than those still playing at 100.
    EXPECT_EQ(mixer_PlayFree(a, 0, 200, 0, kPitch1) & 63, 15u);

    mixer_StopAll();
    // With everything silent the tie goes to the highest channel, 19.
    EXPECT_EQ(mixer_PlayFree(a, 0, 200, 0, kPitch1) & 63, 19u);
    // Channels 4-9 are never taken by a free play.
    for (u32 i = 0; i < 30; i++) EXPECT_GE(mixer_PlayFree(a, 0, 255, 0, kPitch1) & 63, 10u);
}

// The first call finds the channel idle and starts the sound without using a queue place. The next
// 15 fill the queue, and the one after that returns 0.
TEST_F(MixerTest, QueueHoldsFifteenAndPlaysAtOnceOnAnIdleChannel) {
    u8* s = fixture_Sound16(std::vector<i16>(100, 5));
    EXPECT_EQ(mixer_Queue(3, s, 0, 255, 0, kPitch1), 1);
    EXPECT_EQ(Mixer.core.channels[3].sound, s) << "an idle channel plays at once";
    for (int i = 0; i < 15; i++) EXPECT_EQ(mixer_Queue(3, s, 0, 255, 0, kPitch1), 1) << i;
    EXPECT_EQ(mixer_Queue(3, s, 0, 255, 0, kPitch1), 0) << "the 16th entry";
    const MixerChannel before = Mixer.core.channels[3];
    EXPECT_EQ(mixer_Queue(3, s, 0, 255, 0, kPitch1), 0);
    // A refused call must leave the queue as it was; a write index that moved would lose or repeat
    // entries.
    EXPECT_EQ(Mixer.core.channels[3].queueWrite, before.queueWrite);
}

// The follow entry is what a channel goes on to when its current sound ends. For a loop it is the
// same sound again, so a change has to be written there as well as to the running channel, or the
// next round would fall back to the old values.
TEST_F(MixerTest, ChangeReachesTheRepeatsOfALoopOnly) {
    u8* s = fixture_Sound16(std::vector<i16>(100, 5));
    SoundHandle loop = audio_PlayLooped(s, 0, 100, 0, kPitch1, 4);
    SoundHandle once = audio_PlayOnChannel(5, s, 0, 100, 0, kPitch1);
    EXPECT_EQ(audio_ChangeSound(loop, 64, 200, 30, 2 * kPitch1), loop);
    EXPECT_EQ(audio_ChangeSound(once, 64, 200, 30, 2 * kPitch1), once);
    const MixerChannel& l = Mixer.core.channels[4];
    const MixerChannel& o = Mixer.core.channels[5];
    EXPECT_EQ(l.volume, 200);
    EXPECT_EQ(l.step, 1024u);
    EXPECT_EQ(l.follow.sound, s);
    EXPECT_EQ(l.follow.pan, 64);
    EXPECT_EQ(l.follow.volume, 200);
    EXPECT_EQ(l.follow.pitch, 2 * kPitch1);
    EXPECT_EQ(o.volume, 200);
    // For a one-shot the follow entry is the silent sound at volume 0. It must stay so, although
    // the volume now playing has changed.
    EXPECT_EQ(o.follow.sound, mixer_SilentSound);
    EXPECT_EQ(o.follow.volume, 0);
    // The repeat plays with the new values.
    fixture_Mix(100);
    // At the new step of 1024 the 100 samples last about 50 frames, so 100 frames carry the loop
    // past its end and into the copied follow values. l is a reference and sees the state after
    // mixing.
    EXPECT_EQ(l.volume, 200);
    EXPECT_EQ(l.pan, 64);
}

// A handle combines the sound with its channel number, and it is valid while that channel plays
// that sound. The same pair gives the same handle again, whatever the volume, so a handle that
// went stale comes back to life when its sound returns to the channel.
TEST_F(MixerTest, HandlesNameTheSoundOnItsChannel) {
    u8* a = fixture_Sound16(std::vector<i16>(1000, 5));
    u8* b = fixture_Sound16(std::vector<i16>(1000, 5));
    SoundHandle ha = audio_PlayOnChannel(0, a, 0, 255, 0, kPitch1);
    EXPECT_NE(ha, 0u);
    EXPECT_EQ(ha & 63, 0u);
    EXPECT_EQ(audio_IsPlaying(ha), ha);
    EXPECT_EQ(audio_PlayOnChannel(0, a, 0, 100, 0, kPitch1), ha) << "same sound, same channel";
    SoundHandle hb = audio_PlayOnChannel(0, b, 0, 255, 0, kPitch1);
    EXPECT_NE(hb, ha);
    EXPECT_EQ(audio_IsPlaying(ha), 0u) << "stale once the channel moved on";
    EXPECT_EQ(audio_ChangeSound(ha, 0, 1, 0, kPitch1), 0u);
    EXPECT_EQ(audio_StopHandle(ha), 0u);
    EXPECT_EQ(Mixer.core.channels[0].sound, b) << "a stale handle changes nothing";
    EXPECT_EQ(audio_PlayOnChannel(0, a, 0, 255, 0, kPitch1), ha);
    EXPECT_EQ(audio_IsPlaying(ha), ha) << "valid again with the same sound back";
    EXPECT_EQ(audio_StopHandle(ha), ha);
    EXPECT_EQ(audio_IsPlaying(ha), 0u);
    EXPECT_EQ(audio_IsPlaying(0), 0u);
    // ha is on channel 0, so the OR turns its low six bits into 25, a number those bits can hold
    // but that has no channel behind it.
    EXPECT_EQ(audio_IsPlaying(ha | 25), 0u) << "no channel 25";
    // A one-shot that ends leaves its handle invalid.
    SoundHandle hc = audio_PlayOnChannel(7, a, 0, 255, 0, kPitch1);
    // At one sample per frame, 999 frames leave the 1000-sample sound on its last one; two more
    // carry it past the end.
    fixture_Mix(999);
    EXPECT_EQ(audio_IsPlaying(hc), hc);
    fixture_Mix(2);
    EXPECT_EQ(audio_IsPlaying(hc), 0u);
    EXPECT_EQ(audio_CountPlaying(a), 0u);
}

// A constant sound: any frame without it would show as a step in the output.
TEST_F(MixerTest, LoopsAndQueuesJoinWithoutAGap) {
    // At normal pitch a lasts 37 frames, and b, 23 samples at half the rate, lasts 46. The odd
    // lengths put the joins at uneven places in the output.
    u8* a = fixture_Sound16(std::vector<i16>(37, 12000));
    u8* b = fixture_Sound16(std::vector<i16>(23, 12000), 11025);
    // Pan 64 sounds on the left alone and 192 on the right alone, so the two sides of the output
    // show the loop and the queue separately.
    mixer_PlayLoop(4, a, 64, 255, 0, kPitch1);
    mixer_PlayOnce(6, a, 192, 255, 0, kPitch1);
    // 37 frames, then 7 x 46 and 7 x 37 from the queue.
    for (int i = 0; i < 14; i++) ASSERT_EQ(mixer_Queue(6, i % 2 ? a : b, 192, 255, 0, kPitch1), 1);
    std::vector<i16> out = fixture_Mix(1500);
    // The comparison starts at frame 300, once the bass split has settled on the constant input;
    // indices 600 and 601 are that frame's two sides. It stops at 37 + 7 * 46 + 7 * 37 = 618,
    // where the queue runs out.
    for (u32 f = 300; f < 618; f++) {
        ASSERT_EQ(out[2 * f], out[600]) << "left, frame " << f;
        ASSERT_EQ(out[2 * f + 1], out[601]) << "right, frame " << f;
    }
    EXPECT_NE(out[2 * 1499 + 1], out[601]) << "the queue ran out, and silence followed";
    EXPECT_EQ(Mixer.core.channels[6].sound, mixer_SilentSound);
    EXPECT_EQ(Mixer.core.channels[4].sound, a);
}

TEST_F(MixerTest, RefusesSoundsOfNoSamples) {
    u8* s = fixture_Sound16({1});
    // The sample count is stored little-endian from byte 4, so clearing its low byte turns the
    // count of 1 into 0. Four ways to start a sound must then return 0 and leave the channels
    // alone.
    s[4] = 0;
    EXPECT_EQ(mixer_PlayOnce(2, s, 0, 255, 0, kPitch1), 0u);
    EXPECT_EQ(mixer_PlayLoop(2, s, 0, 255, 0, kPitch1), 0u);
    EXPECT_EQ(mixer_PlayFree(s, 0, 255, 0, kPitch1), 0u);
    EXPECT_EQ(mixer_Queue(2, s, 0, 255, 0, kPitch1), 0);
    EXPECT_EQ(audio_CountPlaying(s), 0u);
}

TEST_F(MixerTest, LongSoundsKeepTheirPosition) {
    // 5 million samples times 512 is past 32 bits.
    const u32 count = 5000000;
    std::vector<i8> samples(count, 1);
    u8* s = fixture_Sound8(samples);
    ASSERT_NE(s, nullptr);
    SoundHandle h = mixer_PlayOnce(8, s, 0, 255, 0, kPitch1);
    fixture_Mix(1000);
    EXPECT_EQ(audio_IsPlaying(h), h);
    // The position stands on the last sample read, number 999 counted from 0, which is why one
    // more 512 is taken off. The value is -2559488512, below what a signed 32-bit integer holds,
    // so a narrower position would have wrapped.
    EXPECT_EQ(Mixer.core.channels[8].position, -static_cast<i64>(count - 1000) * 512 - 512);
}

// Covers the ways a channel can hold a sound: playing it once, looping it, or having it in its
// queue behind another sound. Channel 11 plays just b and must go on undisturbed.
TEST_F(MixerTest, StopSoundLetsGoOfEveryChannelThatMayPlayIt) {
    u8* a = fixture_Sound16(std::vector<i16>(100, 5));
    u8* b = fixture_Sound16(std::vector<i16>(100, 5));
    mixer_PlayOnce(10, a, 0, 255, 0, kPitch1);
    mixer_PlayLoop(11, b, 0, 255, 0, kPitch1);
    mixer_PlayOnce(12, b, 0, 255, 0, kPitch1);
    mixer_Queue(12, a, 0, 255, 0, kPitch1);
    mixer_PlayLoop(13, a, 0, 255, 0, kPitch1);
    mixer_StopSound(a);
    EXPECT_EQ(Mixer.core.channels[10].sound, mixer_SilentSound);
    EXPECT_EQ(Mixer.core.channels[11].sound, b);
    EXPECT_EQ(Mixer.core.channels[12].sound, mixer_SilentSound) << "a queued entry would play it later";
    EXPECT_EQ(Mixer.core.channels[13].sound, mixer_SilentSound);
    // Far longer than the 100-sample sounds, so a follow or queue entry left behind would have
    // started by now.
    fixture_Mix(5000);
    EXPECT_EQ(audio_CountPlaying(a), 0u);
    mixer_PlayLoop(14, b, 0, 255, 0, kPitch1);
    // Freeing has to stop the sound on both channels that loop it, 11 and 14, as they would
    // otherwise read memory that is gone.
    audio_FreeSound(b);
    EXPECT_EQ(audio_CountPlaying(b), 0u) << "freed only once stopped";
    EXPECT_EQ(Mixer.core.channels[11].sound, mixer_SilentSound);
}

// The level runs from 0 for silence to 2048 for a constant full-scale sound, with a sine in
// between.
TEST_F(MixerTest, ChannelZeroPublishesItsLevelEvery2048Frames) {
    struct Case {
        std::vector<i16> samples;
        u32 low, high;
    };
    const Case cases[] = {
        {std::vector<i16>(64, 32767), 2048, 2048},
        {std::vector<i16>(64, 0), 0, 0},
        {fixture_Sine(441, 50, 32000), 1, 2047},
    };
    for (const Case& c : cases) {
        mixer_PlayLoop(0, fixture_Sound16(c.samples), 0, 255, 0, kPitch1);
        // Past a publication: frames are counted from the mixer's start.
        const u32 next = 2048 - Mixer.core.history.frame % 2048 + 1;
        fixture_Mix(next);
        fixture_Mix(2048);
        EXPECT_GE(audio_Channel0Level(), c.low);
        EXPECT_LE(audio_Channel0Level(), c.high);
    }
}

// Likeness of the two sides over frames from up to but not including to: 1 when they move
// together, -1 when they are opposite. Both sides must carry some sound there, as silence on one
// of them would divide zero by zero.
double correlation(const std::vector<i16>& out, u32 from, u32 to) {
    double lr = 0, ll = 0, rr = 0;
    for (u32 f = from; f < to; f++) {
        const double l = out[2 * f], r = out[2 * f + 1];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return lr / std::sqrt(ll * rr);
}

// At pan 128 the left and right gains have opposite signs, which would cancel bass when the sides
// add up. The bass lane goes to both sides with the same sign, so 30 Hz must correlate near 1 and
// 3000 Hz near -1.
TEST_F(MixerTest, RearSoundsKeepTheirBassInPhase) {
    struct Case {
        double hz;
        double low, high;
    };
    const Case cases[] = {{30, 0.9, 1.0}, {3000, -1.0, -0.9}};
    for (const Case& c : cases) {
        mixer_PlayLoop(10, fixture_Sound16(fixture_Sine(22050, c.hz, 20000)), 128, 255, 0, kPitch1);
        // The first 2000 frames are left out of the comparison, as the filters still settle then
        // and hold the tail of the case before.
        std::vector<i16> out = fixture_Mix(8000);
        EXPECT_GT(correlation(out, 2000, 8000), c.low) << c.hz << " Hz";
        EXPECT_LT(correlation(out, 2000, 8000), c.high) << c.hz << " Hz";
    }
}

TEST_F(MixerTest, ReverbFeedsNothingAtLevelZeroAndHalvesWhenSilent) {
    mixer_PlayLoop(10, fixture_Sound16(fixture_Sine(1000, 440, 20000)), 0, 255, 0, kPitch1);
    fixture_Mix(3000);
    EXPECT_EQ(Mixer.core.history.reverbLast[0], 0);
    EXPECT_EQ(Mixer.core.history.reverbLast[1], 0);
    // With a reverb level of 0 not one cell of the ring may be written with anything but zero,
    // even though a loud sound was playing.
    for (auto& f : Mixer.core.history.reverbRing) ASSERT_TRUE(f[0] == 0 && f[1] == 0);

    mixer_StopAll();
    fixture_Mix(300);  // the bass split settles to silence
    // Plants a last reverb value by hand, with no sound running that could feed it, so the output
    // is nothing but its decay.
    Mixer.core.history.reverbLast[0] = 1000;
    Mixer.core.history.reverbLast[1] = -1000;
    std::vector<i16> out = fixture_Mix(5);
    // Halving rounds half up: 62.5 becomes 63, while -62.5 becomes -62. That is why the two sides
    // part at the fifth frame.
    const i16 left[] = {1000, 500, 250, 125, 63}, right[] = {-1000, -500, -250, -125, -62};
    for (int f = 0; f < 5; f++) {
        EXPECT_EQ(out[2 * f], left[f]) << f;
        EXPECT_EQ(out[2 * f + 1], right[f]) << f;
    }
}

TEST_F(MixerTest, ReverbTapsCrossOver) {
    mixer_StopAll();
    fixture_Mix(300);
    // p refers to the shared preset table, so the edits reach the mixer, and the saved copy must
    // be put back before the test ends. Tap A is left as the sole source, fed from the left side,
    // 100 frames back.
    ReverbPreset& p = Reverb_Presets[3];
    const ReverbPreset saved = p;
    p.tapAGain[0] = 32639;
    p.tapAGain[1] = 0;
    p.tapBGain[0] = p.tapBGain[1] = 0;
    p.tapADelay = -100;
    audio_SetReverb(3);
    const u32 n = Mixer.core.history.frame;
    // The ring has 4096 places, so masking with 4095 wraps the index. It also holds when n - 100
    // drops below zero, as the unsigned result wraps by a multiple of 4096.
    Mixer.core.history.reverbRing[(n - 100) & 4095][0] = 16384;
    Mixer.core.history.reverbRing[(n - 100) & 4095][1] = 0;
    fixture_Mix(1);
    EXPECT_EQ(Mixer.core.history.reverbLast[0], 0);
    // 16384 * 32639 >> 16 is 8159. It shows up in entry 1 although it was planted in entry 0,
    // whose own last value stays 0.
    EXPECT_EQ(Mixer.core.history.reverbLast[1], (16384 * 32639) >> 16) << "the left tap feeds the right";
    p = saved;
    audio_SetReverb(25);
    EXPECT_EQ(Mixer.reverbIndex.load(), 3u) << "an index past the presets is ignored";
}

// Sound blocks on the heap, sized exactly: a read past the guard is an error the
// sanitizer sees.
struct HeapSound {
    std::unique_ptr<u8[]> bytes;
};

// Builds a random sound block: a 16-byte header, 1 to 3000 samples of 8 or 16 bits, and a guard of
// 4 samples. keep owns the memory and must outlive any channel playing it. When the vector grows
// it moves the pointers and not the blocks, so earlier results stay valid.
u8* heapSound(std::vector<HeapSound>& keep, std::mt19937& rng) {
    const bool wide = rng() & 1;
    const u32 count = 1 + rng() % 3000;
    const u32 width = wide ? 2 : 1;
    const u32 rates[] = {8000, 11025, 22050, 44100, 48000};
    const u32 rate = rates[rng() % 5];
    HeapSound h{std::make_unique<u8[]>(16 + (count + 4) * width)};
    u8* b = h.bytes.get();
    // The rate as a fraction of 44100 Hz scaled by 2^29, with 22050 added to round to nearest.
    // 22050 Hz gives 2^28. The product needs 64 bits before the division.
    const u32 step = static_cast<u32>((static_cast<u64>(rate) * (1ull << 29) + 22050) / 44100);
    memcpy(b, "AUD1", 4);
    for (int i = 0; i < 4; i++) {
        b[4 + i] = static_cast<u8>(count >> (8 * i));
        b[8 + i] = static_cast<u8>(step >> (8 * i));
    }
    b[12] = static_cast<u8>(rng() % 3);
    b[13] = b[14] = 0;
    b[15] = wide;
    for (u32 i = 0; i < count * width; i++) b[16 + i] = static_cast<u8>(rng());
    // The guard repeats the sound's start. The modulo matters for sounds shorter than the guard:
    // with a single 8-bit sample, the four guard bytes are copies of it.
    for (u32 i = 0; i < 4 * width; i++) b[16 + count * width + i] = b[16 + i % (count * width)];
    keep.push_back(std::move(h));
    return b;
}

// Sets up a random mixer state for a seed, saves it, and runs both passes from that same state
// over the same lengths. Output, channel-0 level and the final state must agree to the bit.
TEST_F(MixerTest, PackedPassMatchesThePlainOneBitForBit) {
    for (u32 seed = 1; seed <= 24; seed++) {
        std::mt19937 rng(seed);
        // Declared inside the seed loop, so the blocks are freed at the end of a round; the
        // channels have to be stopped before that.
        std::vector<HeapSound> keep;
        // One pitch in four is spread from 0 to 8 times normal, which reaches both limits of the
        // step. The others lie between half and two and a half times normal.
        auto pitch = [&] { return rng() % 4 == 0 ? rng() % (8 * kPitch1) : kPitch1 / 2 + rng() % (2 * kPitch1); };
        for (u32 ch = 0; ch < MIXER_CHANNELS; ch++) {
            switch (rng() % 4) {
            case 0:
                break;
            case 1:
                // C++ leaves the order of these rng calls open, so another compiler may draw other
                // sounds for the same seed. The comparison does not suffer, as both runs start
                // from one saved state.
                mixer_PlayOnce(ch, heapSound(keep, rng), rng(), rng(), rng(), pitch());
                break;
            case 2:
                mixer_PlayLoop(ch, heapSound(keep, rng), rng(), rng(), rng(), pitch());
                break;
            default:
                // Between 1 and 15 entries: the first plays at once on the idle channel and at
                // most 14 wait, within what the queue takes.
                for (u32 q = rng() % 15 + 1; q-- > 0;)
                    mixer_Queue(ch, heapSound(keep, rng), rng(), rng(), rng(), pitch());
            }
        }
        ReverbPreset& p = Reverb_Presets[seed % REVERB_PRESETS];
        for (int s = 0; s < 2; s++) {
            p.tapAGain[s] = static_cast<i16>(rng() % 30000 - 15000);
            p.tapBGain[s] = static_cast<i16>(rng() % 30000 - 15000);
            p.inputGain[s] = static_cast<i16>(rng());
        }
        // Delays reach to 4999 frames, beyond the ring's 4096, so the wrap of the index is
        // compared too.
        p.tapADelay = -static_cast<i32>(rng() % 5000);
        p.tapBDelay = -static_cast<i32>(rng() % 5000);
        audio_SetReverb(seed % REVERB_PRESETS);
        MixerHistory& hs = Mixer.core.history;
        for (auto& f : hs.reverbRing) f[0] = static_cast<i16>(rng()), f[1] = static_cast<i16>(rng());
        // A random frame count starts the ring index and the level's 2048-frame window at odd
        // places.
        hs.frame = rng();

        auto start = std::make_unique<MixerCore>();
        // A byte copy takes the padding along, which lets the memcmp below compare the whole
        // struct. The copy holds plain pointers into keep.
        memcpy(static_cast<void*>(start.get()), &Mixer.core, sizeof(MixerCore));
        std::vector<u32> pieces;
        // Random lengths of 1 to 3000 frames, drawn once for both runs, so that calls end at
        // uneven places inside sounds and inside whatever group of frames the packed pass takes at
        // a time.
        for (u32 total = 0; total < 30000;) pieces.push_back(1 + rng() % 3000), total += pieces.back();

        auto run = [&](u32 scalar, std::vector<i16>* out, u32* level) {
            memcpy(static_cast<void*>(&Mixer.core), start.get(), sizeof(MixerCore));
            // This switch lies outside the core, so restoring the saved state does not undo it.
            Mixer.scalarPass = scalar;
            out->clear();
            for (u32 n : pieces) {
                std::vector<i16> part = fixture_Mix(n);
                out->insert(out->end(), part.begin(), part.end());
            }
            *level = audio_Channel0Level();
        };
        std::vector<i16> packed, plain;
        u32 levelPacked, levelPlain;
        run(0, &packed, &levelPacked);
        // The packed run's end state has to be copied now, because the next run begins by
        // overwriting the core.
        auto after = std::make_unique<MixerCore>();
        memcpy(static_cast<void*>(after.get()), &Mixer.core, sizeof(MixerCore));
        run(1, &plain, &levelPlain);
        Mixer.scalarPass = 0;
        ASSERT_EQ(packed.size(), plain.size());
        for (size_t i = 0; i < packed.size(); i++) ASSERT_EQ(packed[i], plain[i]) << "seed " << seed << " at " << i;
        EXPECT_EQ(levelPacked, levelPlain) << "seed " << seed;
        EXPECT_EQ(memcmp(after.get(), &Mixer.core, sizeof(MixerCore)), 0) << "seed " << seed;
        // Must come before keep goes out of scope, or channels would be left pointing at freed
        // blocks.
        mixer_StopAll();
        // The preset table was overwritten above and is shared with the other tests, so it is set
        // up anew for them.
        reverb_SetBuiltIn(Reverb_Presets);
    }
}

using MixerDeathTest = MixerTest;

// Bad arguments here are not answered with 0, as an empty sound is, but end the program with code
// 255 and a message. The suite's name ends in DeathTest, which makes googletest run it ahead of
// the ordinary suites.
TEST_F(MixerDeathTest, NoSoundAndNoChannelEndTheProgram) {
    // In this style the child process starts the test program afresh and does not go on from a
    // fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u8* s = fixture_Sound16({1, 2});
    // Readable memory with a tag other than AUD1, so it is the content that gets refused and not
    // the address.
    u8 notSound[32] = {'R', 'I', 'F', 'F'};
    EXPECT_EXIT(mixer_PlayOnce(1, notSound, 0, 255, 0, kPitch1), ::testing::ExitedWithCode(255),
                "AUDIOMGR: Invalid Sound Pointer");
    EXPECT_EXIT(mixer_PlayFree(nullptr, 0, 255, 0, kPitch1), ::testing::ExitedWithCode(255),
                "AUDIOMGR: Invalid Sound Pointer");
    // The sound is valid here, so the channel is what fails: 20 is the first number after the last
    // channel, 19.
    EXPECT_EXIT(mixer_Queue(20, s, 0, 255, 0, kPitch1), ::testing::ExitedWithCode(255),
                "AUDIOMGR: Bad Channel Register");
}

}  // namespace
