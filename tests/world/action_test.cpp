// Actions: the block reader (names, reuse, the function's packed numbers, the errors
// that stop and those that do not), running an action and the register animators.
#include <cstdint>
#include <cstring>
#include <string>

#include "render/animchan.h"
#include "tests/world/world_fixture.h"
#include "units/kstn.h"
#include "units/units_hooks.h"

namespace {

// Reads action lines as a definition file would hand them over.
i32 readActions(const std::string& text, const char* prefix = nullptr) {
    static const char* g_prefix;
    g_prefix = prefix;
    std::string buf = text + '\0';
    return util_ParseDefBuffer(buf.data(), static_cast<u32>(text.size()),
                               [](DefTokens* t, i32 line) { return action_ParseLine(t, line, g_prefix); }, 0);
}

TEST_F(WorldTest, ABlockFillsItsSlot) {
    ASSERT_EQ(readActions("action pickup\n ctrlreg door_03\n ctrlreginc -4096\n delay 12\n anim anim_wave\n"
                          " function WPN_STD_FIRE 1 2 3\n mystery 5\nend\n particle ignored\n",
                          "medkit"),
              0);
    ActionSlot* a = action_FindByName("MEDKIT_PICKUP");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctrlReg, 16);
    EXPECT_EQ(a->ctrlRegInc, -4096);
    EXPECT_EQ(a->delay, 12);
    EXPECT_STREQ(a->anim, "anim_wave");
    EXPECT_EQ(a->function, wpn_std_fire);
    EXPECT_EQ(a->param, 0x00010203u);
    EXPECT_EQ(a->particle, 0);
    EXPECT_EQ(action_IsBlockOpen(), nullptr);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(WorldTest, FunctionNumbersArePackedByTheirCount) {
    struct Case {
        const char* numbers;
        u32 want;
    } cases[] = {
        {"", 0},
        {"7", 7},
        {"1 2", 0x00010002},
        {"1 0x1FF 0x1FF", 0x00010000},  // hexadecimal is not read: 0 and 0
        {"1 511 258", 0x0001FF02},
        {"1 2 3 4", 0x01020304},
        {"300 2 3 4", 0x2C020304},
        {"1 2 3 4 5", 0},  // more than four: unchanged
    };
    for (const Case& c : cases) {
        action_ResetTable();
        ASSERT_EQ(readActions(std::string("action a\n function null ") + c.numbers + "\nend\n"), 0);
        EXPECT_EQ(action_FindByName("a")->param, c.want) << c.numbers;
        EXPECT_EQ(action_FindByName("a")->function, action_Run);
    }
}

// The slot's reset values; an action named again is reset and filled from the new
// block, in the same slot.
TEST_F(WorldTest, AnActionNamedAgainIsResetAndRefilled) {
    ASSERT_EQ(readActions("action fire\n ctrlreg SWING\n delay 4\n function kstn_fire 9\nend\n"), 0);
    ActionSlot* first = action_FindByName("fire");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->function, kstn_fire);
    ASSERT_EQ(readActions("action FIRE\n anim shoot\nend\n"), 0);
    ActionSlot* again = action_FindByName("fire");
    EXPECT_EQ(again, first);
    EXPECT_STREQ(again->name, "FIRE");
    EXPECT_EQ(again->ctrlReg, 0);
    EXPECT_EQ(again->delay, 0);
    EXPECT_EQ(again->param, 0u);
    EXPECT_EQ(again->function, action_Run);
    EXPECT_EQ(again->soundSet, nullptr);
    EXPECT_EQ(again->animNumber, -1);
    EXPECT_EQ(again->ctrlRegInc, ACTION_DEFAULT_RATE);
    EXPECT_STREQ(again->anim, "shoot");
}

// Lookups that fail stop the loading with a message (what was read stays); an unknown
// function is only reported.
TEST_F(WorldTest, BadActionLinesAreReported) {
    struct Case {
        const char* lines;
        i32 result;
        const char* message;
    } cases[] = {
        {"action a\n ctrlreg NO_SUCH\n delay 3\nend\n", 1, "Couldn't find ctrlreg (NO_SUCH) for action (a)"},
        {"action a\n ctrlreg LOD_FRAC\nend\n", 1, "Couldn't find ctrlreg (LOD_FRAC) for action (a)"},
        {"action a\n particle Effect_Flame\nend\n", 1, "Couldn't find particle (Effect_Flame) for action (a)"},
        {"action a\n soundset BANG\nend\n", 1, "Couldn't find soundset (BANG) for action (a)"},
        {"action a\n function wpn_std_bogus 1\n delay 3\nend\n", 0, "Couldn't find function (wpn_std_bogus) for action (a)"},
        {"action a\n delay 3\naction b\nend\n", 1, "Error parsing action b: forgot an end"},
    };
    for (const Case& c : cases) {
        action_ResetTable();
        util_ResetErrorLog(1);
        EXPECT_EQ(readActions(c.lines), c.result) << c.lines;
        EXPECT_TRUE(logged(c.message)) << c.lines << "\n" << errorLog();
        ActionSlot* a = action_FindByName("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->function, action_Run);
        action_ParseLineNoPrefix(nullptr, 0);  // the file's end closes the block
        EXPECT_EQ(action_IsBlockOpen(), nullptr);
    }
    // The line read before the failing one stays; the one after it was never read.
    action_ResetTable();
    readActions("action a\n delay 3\n ctrlreg NO_SUCH\n delay 9\nend\n");
    EXPECT_EQ(action_FindByName("a")->delay, 3);
}

TEST_F(WorldTest, TheTableHolds255Actions) {
    std::string text;
    for (int i = 0; i < ACTION_SLOTS; ++i) text += "action a" + std::to_string(i) + "\nend\n";
    ASSERT_EQ(readActions(text), 0);
    EXPECT_EQ(action_FirstFreeSlot(), nullptr);
    EXPECT_EQ(readActions("action a0\n delay 5\nend\n"), 0);  // an existing one is still reused
    EXPECT_EQ(action_FindByName("a0")->delay, 5);
    EXPECT_EQ(readActions("action extra\nend\n"), 1);
    EXPECT_TRUE(logged("Error parsing action extra: ran out of action table space")) << errorLog();
}

// The default sweep: 65535 after 8 ticks, back down, and the animator ends on the tick
// it would fall below 0; the register keeps the last value written.
TEST_F(WorldTest, ASweepGoesUpAndBackOnce) {
    ASSERT_EQ(readActions("action open\n ctrlreg DOOR_00\nend\n"), 0);
    ActionSlot* a = action_FindByName("open");
    action_Run(a, 0, nullptr);
    std::vector<i32> seen;
    for (int tick = 0; tick < 20; ++tick) {
        action_UpdateCtrlRegAnims();
        seen.push_back(animchan_Values[13]);
    }
    EXPECT_EQ(seen[0], 8192);
    EXPECT_EQ(seen[6], 57344);
    EXPECT_EQ(seen[7], 65535);
    EXPECT_EQ(seen[8], 65535 - 8192);
    EXPECT_EQ(seen[14], 8191);
    for (int tick = 15; tick < 20; ++tick) EXPECT_EQ(seen[tick], 8191) << tick;
    for (const CtrlRegAnimator& r : action_Animators) EXPECT_EQ(r.action, nullptr);
}

TEST_F(WorldTest, SweepsStartFromTheirValue) {
    ASSERT_EQ(readActions("action hatch\n ctrlreg HIT\nend\n"), 0);
    ActionSlot* a = action_FindByName("hatch");
    // Started at 60000: clamped to 65535 on its first tick, then falling.
    action_StartCtrlRegAnim(a, 60000);
    action_UpdateCtrlRegAnims();
    EXPECT_EQ(animchan_Values[12], 65535);
    action_UpdateCtrlRegAnims();
    EXPECT_EQ(animchan_Values[12], 65535 - 8192);
    action_ClearCtrlRegAnims();
    // An object handed on as the value starts at the top of the range.
    dcb o{};
    action_StartCtrlRegAnim(a, reinterpret_cast<intptr_t>(&o));
    EXPECT_EQ(action_Animators[0].value, 65535);
    action_ClearCtrlRegAnims();
    action_StartCtrlRegAnim(a, -5);
    EXPECT_EQ(action_Animators[0].value, 0);
    action_ClearCtrlRegAnims();
    // Thirty sweeps at once; the thirty-first is not started.
    for (int i = 0; i < ACTION_ANIMATORS; ++i) EXPECT_EQ(action_AllocCtrlRegAnim(a, 1, 0), i);
    EXPECT_EQ(action_AllocCtrlRegAnim(a, 1, 0), -1);
}

TEST_F(WorldTest, RunningPlaysTheSoundAndParticleAtTheObject) {
    // A loaded default bank with one set of one sound, near the listener.
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    u8* sample = static_cast<u8*>(mem_GetMemEx(16 + 2 * 14, 16, 0, "test sound"));
    ASSERT_NE(sample, nullptr);
    memset(sample, 0, 16 + 2 * 14);
    memcpy(sample, "AUD1", 4);
    sample[4] = 10;
    sample[11] = 0x10;  // 22050 Hz
    sample[15] = 1;
    SndTrigEntry entry{};
    entry.sample = sample;
    entry.loaded = 1;
    SndTrigMember member{0, &entry, 0x10000, 0, 255, 255};
    SndTrigLayer layer{};
    layer.memberCount = 1;
    layer.flags = SNDTRIG_LAYER_COCKPIT | SNDTRIG_LAYER_OUTSIDE;
    layer.members[0] = &member;
    SndTrigSet set{};
    set.pitchBase = 0x10000;
    set.layerCount = 1;
    set.layers[0] = &layer;
    set.maxDistance = 100;
    sound_GameBank.loaded = 1;
    sound_SetListener(0, 0, 0, 0, 0);

    ActionSlot* a = action_FirstFreeSlot();
    action_InitSlot(a);
    snprintf(a->name, sizeof a->name, "boom");
    a->soundSet = &set;
    a->particle = 9;
    dcb o{};
    o.place.x = 0x30000;
    EXPECT_EQ(action_Run(a, 0, &o), 0);
    EXPECT_EQ(audio_CountPlaying(sample), 1u);
    const HookCall* spawned = hookrec_Last("ptl_SpawnAt");
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->object, &o);
    EXPECT_EQ(spawned->value, 9);
    // Without an object only the sweep runs; without a register no sweep.
    mixer_StopAll();
    hookrec_Clear();
    EXPECT_EQ(action_Run(a, 0, nullptr), 0);
    EXPECT_EQ(audio_CountPlaying(sample), 0u);
    EXPECT_EQ(action_Animators[0].action, nullptr);
    EXPECT_EQ(action_Run(nullptr, 0, &o), 0);
    sound_GameBank = SndTrigBank{};
    Mixer.ready = 0;
    audio_FreeSound(sample);
}

}  // namespace
