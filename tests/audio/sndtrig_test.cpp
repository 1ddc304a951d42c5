// Sound trigger banks: loading what the content tool packs, the member picks, the view
// filter, pitch and distance levels, and banks that must be refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/sndtrig.h"
#include "core/util.h"
#include "tests/audio/audio_fixture.h"

namespace {

const std::string kTone = fixture_Wave(fixture_Sine(200, 500, 9000));
const std::string kTone2 = fixture_Wave(fixture_Sine(300, 700, 9000));
const std::string kTone3 = fixture_Wave(fixture_Sine(400, 900, 9000));

std::string bankOf(const std::string& text) {
    std::string log;
    const std::string b = fixture_Pack("lwf", text, {{"a.wav", kTone}, {"b.wav", kTone2}, {"c.wav", kTone3}}, &log);
    EXPECT_FALSE(b.empty()) << log;
    return b;
}

// Which of the three sounds plays on the one-shot channels.
const u8* playing(const SndTrigBank& bank) {
    // Answers the lowest busy channel from 10 up, so it identifies the sound just started only
    // when the other voices were stopped first.
    for (u32 ch = 10; ch < MIXER_CHANNELS; ch++)
        if (Mixer.core.channels[ch].sound != mixer_SilentSound) return Mixer.core.channels[ch].sound;
    (void)bank;
    return nullptr;
}

u32 busy() {
    u32 n = 0;
    for (u32 ch = 10; ch < MIXER_CHANNELS; ch++) n += Mixer.core.channels[ch].sound != mixer_SilentSound;
    return n;
}

class BankTest : public SoundTest {
protected:
    void load(const std::string& text) {
        image = bankOf(text);
        ASSERT_EQ(sndtrig_LoadBankImage(reinterpret_cast<const u8*>(image.data()), static_cast<u32>(image.size()), "t.lwf",
                                        &bank, SNDTRIG_NO_GROUP),
                  1);
    }
    // FreeingTheBankStopsItsSounds frees the bank itself, so sndtrig_FreeBank has to accept a bank
    // that is already freed.
    void TearDown() override {
        sndtrig_FreeBank(&bank);
        SoundTest::TearDown();
    }
    // Pitch stays 0, which plays as 1.0. Distance is 16.16 fixed point, 100 units being 100 << 16.
    SoundPlayRequest request(u32 volume = 255, i32 distance = 0) {
        SoundPlayRequest r{};
        r.volume = volume;
        r.distance = distance;
        return r;
    }
    std::string image;
    SndTrigBank bank{};
};

// The layer keeps its position between plays, and the fourth play shows it going from C back to A.
// Stopping the mixer before each play leaves one voice for playing() to find.
TEST_F(BankTest, OrderModePlaysEachMemberInTurn) {
    load("bank stored\nsound A a.wav\nsound B b.wav\nsound C c.wav\n"
         "set S\n layer flags=cockpit,outside,order\n  member A\n  member B\n  member C\n");
    SndTrigSet* s = sndtrig_FindSet("s", &bank);  // names without case
    ASSERT_NE(s, nullptr);
    const char* expect[] = {"A", "B", "C", "A"};
    for (const char* name : expect) {
        mixer_StopAll();
        const SoundPlayRequest r = request();
        EXPECT_EQ(sndtrig_PlaySet(s, &r, &bank), 1);
        EXPECT_EQ(playing(bank), sndtrig_FindEntry(name, &bank)->sample) << name;
    }
}

// A shuffle draws its start, then runs on from the layer's position until it comes back
// round to the start, and draws again.
TEST_F(BankTest, ShuffleRunsFromItsDrawnStartBackRoundToIt) {
    load("bank stored\nsound A a.wav\nsound B b.wav\nsound C c.wav\n"
         "set S\n layer flags=cockpit,outside,shuffle\n  member A\n  member B\n  member C\n");
    SndTrigSet* s = sndtrig_FindSet("S", &bank);
    // Looks for a seed whose first draw from three is 2, the index of C, then seeds with it again
    // so that the set repeats that draw. This works as long as the shuffle's first use of the
    // generator is one draw over its three members.
    u32 seed = 1;
    for (;; seed++) {
        sndtrig_SeedRandom(seed);
        if (sndtrig_Random(3) == 2) break;
    }
    sndtrig_SeedRandom(seed);
    const char* expect[] = {"C", "A", "B"};
    for (const char* name : expect) {
        mixer_StopAll();
        const SoundPlayRequest r = request();
        sndtrig_PlaySet(s, &r, &bank);
        EXPECT_EQ(playing(bank), sndtrig_FindEntry(name, &bank)->sample) << name;
    }
    // After C, A and B the position is back at the start, so the round is over and the next play
    // draws a new start.
    EXPECT_EQ(s->layers[0]->flags & SNDTRIG_LAYER_CYCLING, 0u);
}

TEST_F(BankTest, TheViewChoosesTheLayers) {
    load("bank stored\nsound A a.wav\nsound B b.wav\nsound C c.wav\n"
         "set S\n layer flags=cockpit,outside\n  member A\n layer flags=outside\n  member B\n"
         " layer flags=cockpit\n  member C\n"
         "set M flags=matchview\n layer flags=cockpit,outside,viewbit\n  member A\n layer flags=cockpit,outside\n  member B\n");
    SndTrigSet* s = sndtrig_FindSet("S", &bank);
    // The condition is a mask of views, and a layer plays when it shares a bit with it. The layer
    // flagged for both views plays for 2 and for 4, joined by one of the single-view layers; 6
    // brings in all three and 0 none.
    struct Case {
        u32 condition;
        int voices;
    } cases[] = {{2, 2}, {4, 2}, {6, 3}, {0, 0}};
    for (const Case& c : cases) {
        mixer_StopAll();
        sndtrig_SetCondition(c.condition);
        const SoundPlayRequest r = request();
        EXPECT_EQ(sndtrig_PlaySet(s, &r, &bank), c.voices) << c.condition;
        EXPECT_EQ(busy(), static_cast<u32>(c.voices)) << c.condition;
    }
    // With the set's flag a layer plays only when its bit 5 is the view's.
    SndTrigSet* m = sndtrig_FindSet("M", &bank);
    // 0x20 is the bit that the viewbit flag is compared with: when it is set the flagged layer
    // plays A, when it is clear the other layer plays B. Bit 2 stays set in both conditions so
    // that the view filter lets both layers through.
    sndtrig_SetCondition(2 | 0x20);
    SoundPlayRequest r = request();
    mixer_StopAll();
    EXPECT_EQ(sndtrig_PlaySet(m, &r, &bank), 1);
    EXPECT_EQ(playing(bank), sndtrig_FindEntry("A", &bank)->sample);
    sndtrig_SetCondition(2);
    mixer_StopAll();
    EXPECT_EQ(sndtrig_PlaySet(m, &r, &bank), 1);
    EXPECT_EQ(playing(bank), sndtrig_FindEntry("B", &bank)->sample);
}

TEST_F(BankTest, PitchIsTheProductOfSetMemberAndRequest) {
    load("bank stored\nsound A a.wav\nset S pitch=1.0\n layer flags=cockpit,outside\n  member A pitch=0.5\n");
    SndTrigSet* s = sndtrig_FindSet("S", &bank);
    struct Case {
        u32 request;
        u32 pitch;
    } cases[] = {{0, 0x8000}, {0x10000, 0x8000}, {0x20000, 0x10000}};
    for (const Case& c : cases) {
        mixer_StopAll();
        SoundPlayRequest r = request();
        r.pitch = c.request;
        sndtrig_PlaySet(s, &r, &bank);
        // A single voice started after mixer_StopAll is expected on channel 19.
        const MixerChannel& ch = Mixer.core.channels[19];
        EXPECT_EQ(ch.pitch, c.pitch) << c.request;
        // Half pitch of a 22050 Hz sound: half a source sample a frame.
        EXPECT_EQ(ch.step, c.pitch == 0x8000 ? 256u : 512u);
    }
}

// The result packs the volume above an 8-bit reverb level. Volume is maximum x (1 - d/r) squared,
// held to the cap: at a quarter of the range 200 x 9/16 gives 112. Reverb is twice the cap x (1 -
// d/r), also held to the cap, so it falls in a straight line from halfway on: at three quarters 2
// x 100 x 1/4 = 50. The factor just under 1 turns an exact 50 into 49.
TEST(DistanceLevels, FallWithTheSquareAndReverbHoldsToHalfway) {
    const i64 r = 1000ll << 16;
    struct Case {
        i64 d;
        u32 maximum, cap, volume, reverb;
    } cases[] = {
        {0, 200, 255, 199, 255},       // the maximum x 0.99997; the reverb the cap
        {r / 4, 200, 200, 112, 200},   // the reverb stays at the cap ...
        {r / 2, 200, 100, 49, 99},     // ... to halfway, where the volume is a quarter
        {r * 3 / 4, 200, 100, 12, 49}, // then it falls
        {0, 200, 60, 60, 60},          // the cap holds the volume too
        {r, 200, 100, 0, 0},           // at the range nothing
        {r + 1, 200, 100, 0, 0},
    };
    for (const Case& c : cases) {
        const u32 levels = sndtrig_DistanceLevels(c.d, r, c.maximum, c.cap);
        EXPECT_EQ(levels >> 8, c.volume) << c.d;
        EXPECT_EQ(levels & 255, c.reverb) << c.d;
    }
    // Ranges past 32767 units are formed in 64 bits: still audible, never negative.
    EXPECT_GT(sndtrig_DistanceLevels(100ll << 16, 40000ll << 16, 255, 255) >> 8, 250u);
    EXPECT_GT(sndtrig_DistanceLevels(30000ll << 16, 40000ll << 16, 255, 255) >> 8, 0u);
}

TEST_F(BankTest, AttenuationRangesPast32767UnitsStillPlay) {
    // 40000 units in 16.16 are 2621440000, more than an i32 can hold, so the range needs 64 bits.
    // At a distance of 100 units 255 x (1 - 1/400) squared is about 253, which passes the check
    // for more than 240.
    load("bank stored\nsound A a.wav\nset S distance=50000\n layer flags=cockpit,outside range=40000\n  member A\n");
    const SoundPlayRequest r = request(255, 100 << 16);
    ASSERT_EQ(sndtrig_PlaySet(sndtrig_FindSet("S", &bank), &r, &bank), 1);
    EXPECT_GT(Mixer.core.channels[19].volume, 240);
}

TEST_F(BankTest, MembersIndexEntriesAndTriggersPlayTheirs) {
    load("bank stored\nsound A a.wav\nsound B b.wav\n"
         "set S\n layer flags=cockpit,outside\n  member #7\n"
         "trigger 1 2 3 entry B\ntrigger 4 5 6 set S\n");
    // An index past the entries names entry 0.
    SoundPlayRequest r = request();
    EXPECT_EQ(sndtrig_PlaySet(sndtrig_FindSet("S", &bank), &r, &bank), 1);
    EXPECT_EQ(playing(bank), sndtrig_FindEntry("A", &bank)->sample);
    mixer_StopAll();
    // A trigger is found by its three keys together: 1 2 3 plays entry B, while 9 2 3 matches
    // neither trigger and answers -1.
    SoundTriggerRequest t{r, {1, 2, 3}};
    EXPECT_GT(sndtrig_PlayTrigger(&t, &bank), 0);
    EXPECT_EQ(playing(bank), sndtrig_FindEntry("B", &bank)->sample);
    t.keys[0] = 9;
    EXPECT_EQ(sndtrig_PlayTrigger(&t, &bank), -1);
    // Without a set header every set name answers 0.
    SndTrigBank plain{};
    const std::string none = bankOf("bank stored\nsound A a.wav\n");
    ASSERT_EQ(sndtrig_LoadBankImage(reinterpret_cast<const u8*>(none.data()), static_cast<u32>(none.size()), "n", &plain,
                                    SNDTRIG_NO_GROUP),
              1);
    // A is an entry here and not a set, so the set lookup answers 0 while sndtrig_PlayByName
    // reaches the entry itself.
    EXPECT_EQ(sndtrig_PlaySetByName("A", &r, &plain), 0);
    EXPECT_GT(sndtrig_PlayByName("A", &r, &plain), 0);
    sndtrig_FreeBank(&plain);
}

// An index out of range falls back to entry 0, but here there is no entry 0 either. The bank must
// still load, and its set plays no voice.
TEST_F(SoundTest, ABankWithoutEntriesGivesItsMembersNone) {
    const std::string b = fixture_Pack("lwf", "bank stored\nset S\n layer flags=cockpit,outside\n  member #0\n");
    ASSERT_FALSE(b.empty());
    SndTrigBank bank{};
    ASSERT_EQ(sndtrig_LoadBankImage(reinterpret_cast<const u8*>(b.data()), static_cast<u32>(b.size()), "e", &bank,
                                    SNDTRIG_NO_GROUP),
              1);
    const SoundPlayRequest r{0, 0, 255, 0, 0, nullptr, nullptr};
    EXPECT_EQ(sndtrig_PlaySet(sndtrig_FindSet("S", &bank), &r, &bank), 0);
    sndtrig_FreeBank(&bank);
}

TEST_F(SoundTest, ABankOfSeparateFilesLoadsThemByName) {
    put("x.wav", kTone);
    put("m.lwf", fixture_Pack("lwf", "bank files\nsound X x.wav\nsound Y missing.wav\n"
                                     "set S\n layer flags=cockpit,outside,preload\n  member X\n"));
    SndTrigBank bank{};
    ASSERT_EQ(sndtrig_Load("m.lwf", &bank), 1);
    SndTrigEntry* x = sndtrig_FindEntry("X", &bank);
    ASSERT_NE(x, nullptr);
    // Preloaded with the bank.
    EXPECT_TRUE(x->loaded);
    EXPECT_NE(x->sample, nullptr);
    EXPECT_EQ(sndtrig_GetEntrySample("Y", &bank), nullptr);
    const SoundPlayRequest r{0, 0, 255, 0, 0, nullptr, nullptr};
    EXPECT_EQ(sndtrig_PlaySetByName("S", &r, &bank), 1);
    sndtrig_FreeBank(&bank);
    // The freed bank is used again for a load that fails, which has to leave it marked as not
    // loaded.
    EXPECT_EQ(sndtrig_Load("absent.lwf", &bank), 0);
    EXPECT_FALSE(bank.loaded);
}

// Each damage refuses the bank with a line in the error log and keeps none of it.
TEST_F(SoundTest, MalformedBanksAreRefusedWhole) {
    const std::string good = bankOf("bank stored\nsound A a.wav\nsound B b.wav\nset S\n layer flags=cockpit,outside\n"
                                    "  member A\n  member B\ntrigger 1 1 1 set S\n");
    auto set32 = [](std::string s, size_t at, u32 v) {
        for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    auto rd32 = [&](size_t at) { return static_cast<u32>(static_cast<u8>(good[at]) | static_cast<u8>(good[at + 1]) << 8 |
                                                       static_cast<u8>(good[at + 2]) << 16 | static_cast<u8>(good[at + 3]) << 24); };
    // Follows the image's own offsets, counted from its start: word 16 gives the set header, whose
    // word 8 gives the set records, whose word 40 gives the first layer. The cases below then
    // damage the right fields wherever the tool placed them.
    const u32 sets = rd32(16), setRecords = rd32(sets + 8), layer0 = rd32(setRecords + 40);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated header", good.substr(0, 20)},
        {"header length past the end", set32(good, 0, 0x7FFFFFFF)},
        {"header length below the header", set32(good, 0, 8)},
        {"entries past the end", set32(good, 8, 0x10000000)},
        {"triggers past the end", set32(good, 12, 0xFFFFFFFF)},
        {"set header past the end", set32(good, 16, static_cast<u32>(good.size()) - 4)},
        {"sets past the end", set32(good, sets + 4, 0x08000000)},
        {"a layer past the end", set32(good, setRecords + 40, static_cast<u32>(good.size()))},
        {"a member past the end", set32(good, layer0 + 16, 0xFFFFFFF0)},
        {"a stored sound past the end", set32(good, 24 + 28, 0x7FFFFFFF)},
        {"cut inside the sounds", good.substr(0, good.size() - 10)},
    };
    const u32 before = fixture_Blocks();
    for (const Case& c : cases) {
        SndTrigBank bank{};
        // The text looked for below is the same for each case, so a line left by an earlier one
        // would satisfy the check if the log were not emptied.
        util_ResetErrorLog(1);
        EXPECT_EQ(sndtrig_LoadBankImage(reinterpret_cast<const u8*>(c.bytes.data()), static_cast<u32>(c.bytes.size()),
                                        "bad.lwf", &bank, SNDTRIG_NO_GROUP),
                  0)
            << c.what;
        EXPECT_FALSE(bank.loaded) << c.what;
        EXPECT_EQ(fixture_Blocks(), before) << c.what;
        EXPECT_NE(test_ReadFile("errorlog.txt").find("SNDTRIG: bad.lwf"), std::string::npos) << c.what;
    }
}

TEST_F(BankTest, FreeingTheBankStopsItsSounds) {
    load("bank stored\nsound A a.wav\nset S\n layer flags=cockpit,outside\n  member A\n");
    const SoundPlayRequest r = request();
    sndtrig_PlaySetByName("S", &r, &bank);
    ASSERT_EQ(busy(), 1u);
    const u32 before = fixture_Blocks();
    // The channel holds a pointer to the bank's sample, so the voice has to be stopped before that
    // memory is released; otherwise the mixer would go on reading freed memory.
    sndtrig_FreeBank(&bank);
    EXPECT_EQ(busy(), 0u);
    EXPECT_LT(fixture_Blocks(), before);
    EXPECT_EQ(sndtrig_PlaySetByName("S", &r, &bank), 0);
}

}  // namespace
