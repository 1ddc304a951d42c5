// The game sound layer: the id table, loop.def, the binding at mission start, the play
// calls with pan and distance, the delayed one-shots, a scene of 3-D loops on stub
// objects sharing the six loop channels, and the lightning's thunder.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/sound.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "tests/audio/audio_fixture.h"
#include "world/dcb.h"

namespace {

constexpr i32 kUnit = 0x10000;

// The columns are name, file, volume, cap, range, two extra numbers and the flags. The lines also
// carry edge cases: flag words in mixed case, two definitions sharing blds, a name too long to be
// kept whole, and a range of 40000 that 16.16 cannot hold.
const char kLoopDef[] =
    "; loops\n"
    "version 3\n"
    "elp_kstrn_blds blds 255 200 1000 7 9 UseRPM usedoppler\n"
    "elp_kstrn_med_e blds 200 100 500 0 0\n"
    "wind_with_a_long_name_cut wind 100 50 40000 0 0 UseDoppler\n";

// An idle channel points at mixer_SilentSound and not at null, so the comparison with it is what
// tells busy from free.
u32 busyOneShots() {
    u32 n = 0;
    for (u32 ch = 10; ch < MIXER_CHANNELS; ch++) n += Mixer.core.channels[ch].sound != mixer_SilentSound;
    return n;
}

class GameSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        put("blds.wav", fixture_Wave(fixture_Sine(2205, 440, 8000)));
        put("wind.wav", fixture_Wave(fixture_Sine(2205, 300, 8000)));
        put("loop.def", kLoopDef);
        put("a.wav", fixture_Wave(fixture_Sine(500, 600, 8000)));
        // The distances differ on purpose: 5000 leaves THUNDER audible in the far tests, while 99
        // gives BULLET_DIRT a limit that can be tested on both sides.
        put("kxgame.lwf", fixture_Pack("lwf",
                                       "bank stored\nsound A a.wav\n"
                                       "set THUNDER distance=5000\n layer flags=cockpit,outside,pan\n  member A\n"
                                       "set BULLET_DIRT distance=99\n layer flags=cockpit,outside,pan\n  member A\n"
                                       "set FARP_DONE distance=100\n layer flags=cockpit,outside\n  member A\n",
                                       {{"a.wav", fixture_Wave(fixture_Sine(500, 600, 8000))}}));
        sound_Init("loop.def");
        memset(objects, 0, sizeof objects);
        // A nonzero typeIndex makes the zeroed stub count as a live object; with 0 its loops would
        // be dropped at the next update.
        for (dcb& o : objects) o.typeIndex = 1;
    }
    // SetUp writes no kxnew.lwf, so sets come from the game bank unless a test puts a mission bank
    // first. Any bank a test replaces must be in place before this call.
    void mission() { sound_StartMission("kxgame.lwf", "kxnew.lwf"); }
    // Every object's loop refreshed at 500 units, as the objects do each frame.
    void refresh(u32 count, u32 gain = 0xFFFF) {
        const i32 p[3] = {500 * kUnit, 0, 0};
        // The two zeros after the position are the slot and the hold time. With no hold the loop
        // depends on being refreshed before each update.
        for (u32 i = 0; i < count; i++) sound_SetObjectLoop(&objects[i], 147, p, 0, 0, 0x10000, gain);
    }
    dcb objects[8];
};

TEST_F(GameSoundTest, EveryEntrySitsAtItsIdAndTheFourLateIdsAreFree) {
    // Starts at 1 because 0 is the answer for an unknown name, never a real sound.
    for (u32 p = 1; p < SOUND_IDS; p++) {
        if (sound_Ids[p].id) {
            EXPECT_EQ(sound_Ids[p].id, static_cast<i16>(p)) << sound_Ids[p].name;
        }
    }
    struct Case {
        const char* name;
        int id;
    } cases[] = {{"blackhawk", 1},   {"ELP_KSTRN_BLDS", 147}, {"LP_ BRDM", 219},  {"LP_M1A2", 216},
                 {"LP_737", 240},    {"LP_LANDROVER", 243},   {"ENG_747_START", 189}, {"DMAC10", 48},
                 {"AMAC8", 53},      {"ENV_VULTURE_DEATH", 146}, {"no such sound", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(sound_GetIdByName(c.name), c.id) << c.name;
        EXPECT_EQ(sound_IndexOfName(c.name), c.id) << c.name;
    }
    EXPECT_EQ(sound_IndexOfName(""), 0);
    for (u32 p : {155u, 184u, 244u, 249u}) EXPECT_EQ(sound_Ids[p].id, 0) << p;
}

TEST_F(GameSoundTest, LoopDefLinesBecomeDefinitions) {
    // Five lines give three definitions: the comment and the version line are not counted.
    ASSERT_EQ(sound_AmbientCount, 3u);
    EXPECT_EQ(sound_DefVersion, 3u);
    // The file has this name in lower case, so the lookup must ignore case.
    const AmbientDef* b = sound_FindAmbient("ELP_KSTRN_BLDS");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->file, "blds");
    EXPECT_EQ(b->volume, 255);
    EXPECT_EQ(b->cap, 200);
    EXPECT_EQ(b->range, 1000 * kUnit);
    EXPECT_EQ(b->extra[0], 7);
    EXPECT_EQ(b->extra[1], 9);
    EXPECT_EQ(b->flags, AMBIENT_USE_RPM | AMBIENT_USE_DOPPLER);
    // Only the first 15 characters of the long name are kept, and the cut form is what finds it.
    const AmbientDef* w = sound_FindAmbient("wind_with_a_lon");
    ASSERT_NE(w, nullptr);
    // Ranges are kept in 16.16, so whole units stop at 32767.
    EXPECT_EQ(w->range, 32767 * kUnit);
    EXPECT_EQ(w->flags, AMBIENT_USE_DOPPLER);
    // A missing file empties the definitions left from the earlier load, while the id table goes
    // on answering.
    sound_Init("missing.def");
    EXPECT_EQ(sound_AmbientCount, 0u);
    EXPECT_EQ(sound_GetIdByName("LP_737"), 240);
}

TEST_F(GameSoundTest, TheMissionBankWinsForItsSetsAndIdsPastTheTablePlayNothing) {
    // This bank holds THUNDER alone, so BULLET_DIRT has to fall back to the game bank.
    put("kxnew.lwf", fixture_Pack("lwf", "bank stored\nsound A a.wav\nset THUNDER distance=10\n layer flags=cockpit,outside\n  member A\n",
                                  {{"a.wav", fixture_Wave(fixture_Sine(500, 900, 8000))}}));
    mission();
    ASSERT_NE(sound_DefaultBank, nullptr);
    const SoundIdEntry& thunder = sound_Ids[142];
    EXPECT_EQ(thunder.flags & SOUND_ID_MISSION, SOUND_ID_MISSION);
    EXPECT_EQ(thunder.set, sndtrig_FindSet("THUNDER", &sound_MissionBank));
    const SoundIdEntry& dirt = sound_Ids[62];
    EXPECT_EQ(dirt.flags & SOUND_ID_MISSION, 0);
    EXPECT_EQ(dirt.set, sndtrig_FindSet("BULLET_DIRT", &sound_GameBank));
    EXPECT_EQ(sound_Ids[147].ambient, sound_FindAmbient("elp_kstrn_blds"));
    // Ids come unchecked from callers; zero, negative and too large ones must be ignored by each
    // play call instead of indexing the table.
    for (int id : {0, -1, 256, 100000}) {
        sound_Play(id);
        sound_PlayAtPoint(id, 0, 0, 0);
        sound_PlayToward(id, kUnit, 0);
    }
    EXPECT_EQ(busyOneShots(), 0u);
    sound_Play(142);
    EXPECT_EQ(busyOneShots(), 1u);
    // The first one-shot lands on channel 19. Both banks have an entry A, so comparing the sample
    // pointer shows which bank was used.
    EXPECT_EQ(Mixer.core.channels[19].sound, sndtrig_FindEntry("A", &sound_MissionBank)->sample);
    sound_EndMission();
    EXPECT_EQ(sound_DefaultBank, nullptr);
    EXPECT_EQ(sound_Ids[142].set, nullptr);
    sound_Play(142);
    // Zero covers two things: the new play finds no set, and the thunder started before
    // sound_EndMission no longer sounds.
    EXPECT_EQ(busyOneShots(), 0u);
}

TEST_F(GameSoundTest, OneShotsAreSilentPastTheSetsDistance) {
    mission();
    // The set's distance is inclusive: at 99 units the sound still plays, at 100 it does not.
    struct Case {
        i32 units;
        u32 plays;
    } cases[] = {{98, 1}, {99, 1}, {100, 0}};
    for (const Case& c : cases) {
        // Clears the voice of the previous case, which would otherwise still be counted.
        mixer_StopAll();
        sound_PlayAtVol(62, c.units * kUnit, 0, 0, 255);
        EXPECT_EQ(busyOneShots(), c.plays) << c.units;
    }
}

TEST_F(GameSoundTest, AtTheListenersSpotAOneShotPansTo255AndALoopTo0) {
    mission();
    // Listener and sound share one spot, so there is no bearing to pan by, and the two paths
    // settle on different fixed values whatever the heading.
    sound_SetListener(5 * kUnit, 5 * kUnit, 0, 0x40000000, 0);
    sound_PlayAtPoint(142, 5 * kUnit, 5 * kUnit, 0);
    EXPECT_EQ(Mixer.core.channels[19].pan, 255);
    const i32 p[3] = {5 * kUnit, 5 * kUnit, 0};
    sound_SetObjectLoop(&objects[0], 147, p, 0, 0, 0x10000, 0xFFFF);
    sound_UpdateLoops(1);
    ASSERT_NE(sound_LoopSlots[0].handle, 0u);
    EXPECT_EQ(Mixer.core.channels[4].pan, 0);
    // Off to the side the pan follows the bearing against the heading.
    sound_SetListener(0, 0, 0, 0, 0);
    sound_PlayAtPoint(142, 0, 100 * kUnit, 0);
    // The subtraction wraps to 0xC0000000, whose top byte is 192, so the pan is 255 - 192 = 63.
    // Channel 18 is used because the first one-shot still holds 19.
    EXPECT_EQ(Mixer.core.channels[18].pan, 255 - ((0u - 0x40000000u) >> 24));
}

TEST_F(GameSoundTest, SevenEqualLoopsPutTheFirstSixOnChannelsFourToNine) {
    mission();
    // All seven have the same distance and gain, so only their order can decide which one is left
    // out.
    refresh(7);
    sound_UpdateLoops(10);
    const u8* sample = sound_FindAmbient("elp_kstrn_blds")->sample;
    ASSERT_NE(sample, nullptr);
    for (u32 s = 0; s < SOUND_LOOP_SLOTS; s++) {
        EXPECT_EQ(sound_LoopSlots[s].owner, &objects[s]) << s;
        EXPECT_EQ(Mixer.core.channels[4 + s].sound, sample) << s;
    }
    EXPECT_EQ(audio_CountPlaying(sample), 6u);
    // They stay on their channels in later updates, changed in place.
    SoundHandle before[SOUND_LOOP_SLOTS];
    // Keeping the handles lets the later updates show that the voices were not replaced.
    for (u32 s = 0; s < SOUND_LOOP_SLOTS; s++) before[s] = sound_LoopSlots[s].handle;
    for (u32 now = 20; now < 60; now += 10) {
        refresh(7);
        sound_UpdateLoops(now);
        for (u32 s = 0; s < SOUND_LOOP_SLOTS; s++) EXPECT_EQ(sound_LoopSlots[s].handle, before[s]) << now << " " << s;
    }
    // A louder seventh comes in: the exchange that brings it to the front sends the first
    // to the back, so the first one goes.
    refresh(7);
    const i32 near[3] = {kUnit, 0, 0};
    // Overrides the 500 units just set by refresh() with 1 unit, for the same object and slot.
    sound_SetObjectLoop(&objects[6], 147, near, 0, 0, 0x10000, 0xFFFF);
    sound_UpdateLoops(70);
    // Searches all slots, since which one the newcomer gets is not part of the rule.
    bool seventh = false, first = false;
    for (const SoundLoopSlot& s : sound_LoopSlots) {
        seventh |= s.owner == &objects[6];
        first |= s.owner == &objects[0];
    }
    EXPECT_TRUE(seventh);
    EXPECT_FALSE(first);
    EXPECT_EQ(sound_LoopSlots[1].handle, before[1]);
    EXPECT_EQ(audio_CountPlaying(sample), 6u);
}

TEST_F(GameSoundTest, ALoopLeftWithAHoldTimePlaysOnUntilItRunsOut) {
    mission();
    const i32 p[3] = {10 * kUnit, 0, 0};
    // The 100 is the hold time, counted on the clock passed to sound_UpdateLoops.
    sound_SetObjectLoop(&objects[0], 147, p, 0, 100, 0x10000, 0xFFFF);
    sound_UpdateLoops(0);
    // Not refreshed again: 100 units of the update clock, in steps of 25.
    for (u32 now = 25; now <= 100; now += 25) {
        sound_UpdateLoops(now);
        EXPECT_NE(sound_Emitters[0].def, nullptr) << now;
        EXPECT_TRUE(audio_IsPlaying(sound_LoopSlots[0].handle)) << now;
    }
    sound_UpdateLoops(125);
    EXPECT_EQ(sound_Emitters[0].def, nullptr);
    EXPECT_EQ(sound_LoopSlots[0].handle, 0u);
    EXPECT_EQ(Mixer.core.channels[4].sound, mixer_SilentSound);
}

TEST_F(GameSoundTest, GainZeroRemovesOnlyThatSlotsLoop) {
    mission();
    const i32 p[3] = {10 * kUnit, 0, 0};
    sound_SetObjectLoop(&objects[0], 147, p, 0, 0, 0x10000, 0xFFFF);
    // Slot 1 lets the same object carry a second loop beside the one in slot 0.
    sound_SetObjectLoop(&objects[0], 150, p, 1, 0, 0x10000, 0xFFFF);
    // An emitter with a null def is free, so its owner must not be counted.
    auto loops = [&] {
        u32 n = 0;
        for (const SoundEmitter& e : sound_Emitters) n += e.def && e.owner == &objects[0];
        return n;
    };
    ASSERT_EQ(loops(), 2u);
    // Removal through a zero gain takes effect at once, with no sound_UpdateLoops in between.
    sound_SetObjectLoop(&objects[0], 147, p, 0, 0, 0x10000, 0);
    EXPECT_EQ(loops(), 1u);
    for (const SoundEmitter& e : sound_Emitters) {
        if (e.def) {
            EXPECT_EQ(e.slot, 1);
        }
    }
    // Both definitions share one sound file: one sample, owned by the first.
    EXPECT_EQ(sound_FindAmbient("elp_kstrn_med_e")->sample, sound_FindAmbient("elp_kstrn_blds")->sample);
    // An owner whose record is gone loses its loops at the next update.
    objects[0].typeIndex = 0;
    sound_UpdateLoops(1);
    EXPECT_EQ(loops(), 0u);
}

TEST_F(GameSoundTest, FarSoundsWaitForTheSpeedOfSound) {
    mission();
    SndTrigSet* thunder = sndtrig_FindSet("THUNDER", &sound_GameBank);
    const i32 far[3] = {700 * kUnit, 0, 0};
    sound_PlaySetDelayed(thunder, far, &objects[0]);
    EXPECT_EQ(busyOneShots(), 0u);
    EXPECT_EQ(sound_Delayed[0].ticks, 124u);  // 700 units at 350 a second, 62 ticks a second
    // Updates 1 to 123 must stay silent; the 124th, after the loop, plays the sound and frees the
    // entry.
    for (u32 tick = 1; tick < 124; tick++) {
        sound_UpdateDelayed();
        ASSERT_EQ(busyOneShots(), 0u) << tick;
    }
    sound_UpdateDelayed();
    EXPECT_EQ(busyOneShots(), 1u);
    EXPECT_FALSE(sound_Delayed[0].inUse);
    mixer_StopAll();
    // By the same sum 20 units would be about 3 ticks, but a sound this near starts at once.
    const i32 near[3] = {20 * kUnit, 0, 0};
    sound_PlaySetDelayed(thunder, near, &objects[0]);
    EXPECT_EQ(busyOneShots(), 1u);
    // Past the set's distance nothing is queued.
    const i32 beyond[3] = {6000 * kUnit, 0, 0};
    sound_PlaySetDelayed(thunder, beyond, &objects[0]);
    // The near sound's voice is still busy here, so the queue entry is what shows that nothing was
    // added.
    EXPECT_FALSE(sound_Delayed[0].inUse);
}

TEST_F(GameSoundTest, TheEngineLoopFollowsTheItemsDefinition) {
    mission();
    ItemDef def{};
    def.soundLoops[0] = 147;
    objects[0].def = &def;
    objects[0].model = reinterpret_cast<ModelHeader*>(&def);  // any model: only its presence counts
    objects[0].place.x = 10 * kUnit;
    sound_UpdateEngineLoop(&objects[0], 0, 0x12000);
    ASSERT_NE(sound_Emitters[0].def, nullptr);
    // 0x12000 is 1.125 in 16.16 and must reach the emitter unchanged.
    EXPECT_EQ(sound_Emitters[0].pitch, 0x12000u);
    objects[0].model = nullptr;
    // Losing the model removes the loop in this very call, without waiting for sound_UpdateLoops.
    sound_UpdateEngineLoop(&objects[0], 0, 0x12000);
    EXPECT_EQ(sound_Emitters[0].def, nullptr);
}

// The lightning's thunder: the far flash's sounds ten units off with pan 100, 32 ticks
// after the flash started; the near flash's at one unit in the middle. A layer with a
// range makes the distance heard in the voice's volume and reverb.
TEST_F(GameSoundTest, TheLightningsThunderPlaysAtItsDistanceAndPan) {
    // Replaces the fixture's bank before mission() loads it; range=40 is what makes 10 units and 1
    // unit sound different.
    put("kxgame.lwf", fixture_Pack("lwf",
                                   "bank stored\nsound A a.wav\n"
                                   "set THUNDER distance=5000\n layer flags=cockpit,outside,pan range=40\n  member A\n",
                                   {{"a.wav", fixture_Wave(fixture_Sine(500, 600, 8000))}}));
    mission();
    env_SetDefaults();
    env_ResetLighting();
    struct Voice {
        u32 pan, volume, reverb;
        bool operator==(const Voice& o) const { return pan == o.pan && volume == o.volume && reverb == o.reverb; }
    };
    auto playing = [] {
        for (u32 ch = 10; ch < MIXER_CHANNELS; ch++)
            if (Mixer.core.channels[ch].sound != mixer_SilentSound) {
                const MixerChannel& c = Mixer.core.channels[ch];
                return Voice{c.pan, c.volume, c.reverb};
            }
        return Voice{0, 0, 0};
    };
    // The voice of a play with the given distance and pan.
    auto voiceOf = [&](i32 distance, u32 pan) {
        // Stopping before the play leaves one voice for playing() to find; stopping after it keeps
        // the reference voice out of the later counts.
        mixer_StopAll();
        sound_PlayPanDist(142, distance, pan);
        const Voice v = playing();
        mixer_StopAll();
        return v;
    };
    // 0xA0000 is ten units and 0x10000 one. These direct plays are the references for what
    // env_Tick starts.
    const Voice far = voiceOf(0xA0000, 100), near = voiceOf(0x10000, 0);
    EXPECT_EQ(far.pan, 100u);
    // If both voices were alike, the comparisons below could not tell the far thunder from the
    // near one.
    EXPECT_FALSE(far == near) << "the distance and the pan are heard";
    const struct {
        const char* flash;
        i32* counter;
        i32 start, ticks;
        Voice voice;
    } cases[] = {{"far", &env_FlashFar, 32, 32, far}, {"near", &env_FlashNear, 16, 16, near}};
    for (const auto& c : cases) {
        mixer_StopAll();
        *c.counter = c.start;
        // The far flash stays silent for 31 ticks and sounds on the 32nd, the near one for 15 and
        // sounds on the 16th.
        for (i32 t = 1; t < c.ticks; t++) {
            env_Tick();
            ASSERT_EQ(busyOneShots(), 0u) << c.flash << " tick " << t;
        }
        env_Tick();
        EXPECT_EQ(busyOneShots(), 1u) << c.flash;
        EXPECT_TRUE(playing() == c.voice) << c.flash;
    }
}

}  // namespace
