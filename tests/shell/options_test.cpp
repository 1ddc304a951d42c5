// The option screens' actions on buttons of their own: the display and detail steps
// with their wrap rules, the volume and gamma sliders, and the control options with
// the devices they enable.
#include "shell/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/joy.h"
#include "shell/config.h"
#include "shell/mnu.h"
#include "shell/profile.h"
#include "tests/shell/tables_fixture.h"

namespace {

// Calls the option handlers directly on buttons and scroll bars made in the test, then reads the
// setting and the control's own state. A button handler called with 0 only brings its button up to
// date, while a click applies the step or choice in param1; a slider called with -1 reports its
// range and takes its start position, and a later call passes the new position. The handlers work
// on global settings, the current profile and the joystick capabilities, so SetUp puts these in a
// known state with no resolution available and no joystick.
class Options : public ShellTables {
protected:
    void SetUp() override {
        ShellTables::SetUp();
        config_SetDefaults();
        memset(config_AvailableResolution, 0, sizeof config_AvailableResolution);
        profile_SetDefaults(&profile_List[0]);
        profile_Current = &profile_List[0];
        memset(joy_Mgr.caps, 0, sizeof joy_Mgr.caps);
    }
    void TearDown() override {
        // The globals are cleared before the base class takes down its own part, so nothing later
        // finds this test's profile or joystick.
        profile_Current = nullptr;
        memset(joy_Mgr.caps, 0, sizeof joy_Mgr.caps);
        ShellTables::TearDown();
    }
    // The button starts zeroed, so a state or stateIndex found later was set by the handler.
    // param1 is text even for numbers, such as "-1".
    static MnuButton button(const char* param1) {
        MnuButton b{};
        snprintf(b.param1, sizeof b.param1, "%s", param1);
        return b;
    }
};

using Handler = i32 (*)(void*, i32);

// One click: start is put in the setting, the handler runs with clickValue, and want must show in
// both the setting and the button's stateIndex.
struct StepCase {
    const char* what;
    Handler handler;
    i32* (*field)();
    i32 start;
    const char* step;
    i32 clickValue;
    i32 want;
};

// These accessors give the table one way to reach a setting, whether it is a member of its own or
// an entry of the detail array.
i32* resolution() { return &GameSettings.resolutionIndex; }
i32* antialias() { return &GameSettings.detail[DETAIL_ANTIALIAS]; }
i32* bitDepth() { return &GameSettings.detail[DETAIL_BIT_DEPTH]; }
i32* water() { return &GameSettings.detail[DETAIL_WATER]; }
i32* texture() { return &GameSettings.detail[DETAIL_TEXTURE_RES]; }
i32* terrain() { return &GameSettings.detail[DETAIL_TERRAIN]; }

TEST_F(Options, DisplayAndDetailStepsWrapWithinWhatTheCardAllows) {
    // The wrap depends on the option. Water skips 0, so 1 - 1 goes to its best, 2, while terrain
    // accepts 0. Texture counts the other way, with 0 as the best and 2 as the other end. The
    // texture rows click with -1, yet the step still follows the sign of param1: 2 + 1 makes 3,
    // which wraps to 0.
    const StepCase cases[] = {
        {"resolution 8 + 1, only 4 and 5: through 9, 0..3 to 4", CB_Resolution, resolution, 8, "1", 1, 4},
        {"resolution 4 - 1, only 4 and 5: round to 5", CB_Resolution, resolution, 4, "-1", 1, 5},
        {"resolution 5 + 1, only 4 and 5: 4", CB_Resolution, resolution, 5, "1", 1, 4},
        {"anti-aliasing 1 + 1, modes 1, 2, 4: 2", CB_FSAntiAlias, antialias, 1, "1", 1, 2},
        {"anti-aliasing 2 + 1 skips 3: 4", CB_FSAntiAlias, antialias, 2, "1", 1, 4},
        {"anti-aliasing 4 + 1 above the best: 1", CB_FSAntiAlias, antialias, 4, "1", 1, 1},
        {"anti-aliasing 1 - 1 below 1: the best", CB_FSAntiAlias, antialias, 1, "-1", 1, 4},
        {"bit depth 16 + 16: 32", CB_BitDepth, bitDepth, 16, "16", 1, 32},
        {"bit depth 32 + 16: back to 16", CB_BitDepth, bitDepth, 32, "16", 1, 16},
        {"water 2 + 1 above the best: 1, never 0", CB_WaterQuality, water, 2, "1", 1, 1},
        {"water 1 - 1: the best", CB_WaterQuality, water, 1, "-1", 1, 2},
        {"terrain 2 + 1: 0", CB_TerrainDetail, terrain, 2, "1", 1, 0},
        {"texture 0 - 1 below the best: 2", CB_TextureQuality, texture, 0, "-1", -1, 2},
        {"texture 2 + 1 at 3: the best", CB_TextureQuality, texture, 2, "1", -1, 0},
        {"a query changes nothing", CB_Resolution, resolution, 8, "1", 0, 8},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        memset(config_AvailableResolution, 0, sizeof config_AvailableResolution);
        config_AvailableResolution[4] = config_AvailableResolution[5] = 1;
        // Bit n stands for mode n. Bit 3 is clear, so a step up from 2 passes over 3 and stops at
        // 4.
        GameSettings.caps.words[GHWCAPS_AA_MODES] = (1u << 1) | (1u << 2) | (1u << 4);
        // Anti-aliasing is disabled at resolutions 7 and 8, so its rows need a lower one. The
        // resolution rows overwrite this with their own start.
        GameSettings.resolutionIndex = 5;
        // The recommended values act as the best the card allows, which is where the steps wrap.
        GameSettings.recommended[DETAIL_ANTIALIAS] = 4;
        GameSettings.recommended[DETAIL_BIT_DEPTH] = 32;
        GameSettings.recommended[DETAIL_WATER] = 2;
        GameSettings.recommended[DETAIL_TERRAIN] = 2;
        GameSettings.recommended[DETAIL_TEXTURE_RES] = 0;
        *c.field() = c.start;
        MnuButton b = button(c.step);
        c.handler(&b, c.clickValue);
        EXPECT_EQ(*c.field(), c.want);
        EXPECT_EQ(b.stateIndex, c.want);
    }
}

TEST_F(Options, AntiAliasingIsOffAboveTheLargestMultisampledModeAndWithoutModes) {
    GameSettings.caps.words[GHWCAPS_AA_MODES] = 6;
    GameSettings.detail[DETAIL_ANTIALIAS] = 2;
    // Mask 6 has bits 1 and 2 set, so modes 1 and 2 exist: resolution 6 may use them, 7 and 8 may
    // not. Mask 0 disables the button even at resolution 5. The row that expects 2 comes first
    // because the setting is given once, before the loop.
    const struct {
        i32 resolution;
        u32 mask;
        bool disabled;
    } cases[] = {{6, 6, false}, {7, 6, true}, {8, 6, true}, {5, 0, true}};
    for (const auto& c : cases) {
        GameSettings.resolutionIndex = c.resolution;
        GameSettings.caps.words[GHWCAPS_AA_MODES] = c.mask;
        MnuButton b = button("1");
        CB_FSAntiAlias(&b, 0);
        EXPECT_EQ(b.state == MNU_STATE_DISABLED, c.disabled) << c.resolution;
        EXPECT_EQ(b.stateIndex, c.disabled ? 1 : 2) << c.resolution;
    }
}

TEST_F(Options, VolumeSlidersStartAtTheVolumeAndTakeTheirPosition) {
    GameSettings.musicVolume = 40;
    GameSettings.rotorVolume = 10;
    MnuScrollBar bar{};
    // The -1 call returns the top of the range and moves the bar to the stored volume; a volume of
    // 0 or more is a position to take over.
    EXPECT_EQ(MusVol_slider(&bar, -1), 255);
    EXPECT_EQ(bar.position, 40);
    MusVol_slider(&bar, 255);
    EXPECT_EQ(GameSettings.musicVolume, 255);
    MnuScrollBar rotor{};
    RotorVol_slider(&rotor, -1);
    EXPECT_EQ(rotor.position, 10);
    RotorVol_slider(&rotor, 200);
    EXPECT_EQ(GameSettings.rotorVolume, 200);
}

TEST_F(Options, GammaFollowsItsSliderOnlyWhereTheCardSetsIt) {
    GameSettings.caps.words[GHWCAPS_GAMMA] = 0;
    MnuScrollBar bar{};
    // Without gamma support the slider reports a range of 0 and hides itself, and the button is
    // disabled.
    EXPECT_EQ(Gamma_slider(&bar, -1), 0);
    EXPECT_TRUE(bar.hidden);
    MnuButton g = button("1");
    CB_Gamma(&g, 0);
    EXPECT_EQ(g.state, MNU_STATE_DISABLED);

    GameSettings.caps.words[GHWCAPS_GAMMA] = 1;
    config_GammaInUse = 1.0f;
    MnuScrollBar on{};
    // The range is 15 positions. Position 5 stands for gamma 1.0 and position 10 for 1.5, so
    // between them one position is worth 0.1.
    EXPECT_EQ(Gamma_slider(&on, -1), 15);
    EXPECT_EQ(on.position, 5);
    Gamma_slider(&on, 10);
    EXPECT_FLOAT_EQ(config_GammaInUse, 1.5f);
}

TEST_F(Options, TheJoystickAsFlightControlTurnsTheMouseOffAndDisablesItsFlip) {
    joy_Mgr.caps[0] = 1;
    PlayerProfile& p = *profile_Current;
    MnuButton device = button("2");
    // Choosing device 2 changes four profile fields in one click: the targeting device follows the
    // flight device, and the mouse and joystick switches are set to match.
    flight_control(&device, 1);
    EXPECT_EQ(p.flightControlDevice, 2);
    EXPECT_EQ(p.mouseOn, 0);
    EXPECT_EQ(p.joystickOn, 1);
    EXPECT_EQ(p.targetingDevice, 2);
    MnuButton flip = button("1");
    flipmouse(&flip, 0);
    EXPECT_EQ(flip.state, MNU_STATE_DISABLED);
    MnuButton fantail = button("1");
    mix_fantail(&fantail, 0);
    // The fantail option doesn't depend on the mouse and stays usable.
    EXPECT_NE(fantail.state, MNU_STATE_DISABLED);
}

TEST_F(Options, WithoutAJoystickOnlyTheMouseFlies) {
    PlayerProfile& p = *profile_Current;
    // Device 3 needs a joystick that isn't there. A query, not a click, is enough to bring the
    // profile back to 1, and it happens before the mouse button's state is chosen, as that button
    // shows as pressed.
    p.flightControlDevice = 3;
    MnuButton mouse = button("1"), joystick = button("2"), both = button("3");
    flight_control(&mouse, 0);
    flight_control(&joystick, 0);
    flight_control(&both, 0);
    EXPECT_EQ(p.flightControlDevice, 1);
    EXPECT_EQ(mouse.state, MNU_STATE_PRESSED);
    EXPECT_EQ(joystick.state, MNU_STATE_DISABLED);
    EXPECT_EQ(both.state, MNU_STATE_DISABLED);
    MnuButton on = button("1");
    // The switch is turned on by hand to show that the query both disables the button and clears
    // the profile's value.
    p.joystickOn = 1;
    joystickonoff(&on, 0);
    EXPECT_EQ(on.state, MNU_STATE_DISABLED);
    EXPECT_EQ(p.joystickOn, 0);
    MnuButton throttle = button("1");
    p.throttleOn = 1;
    throttleonoff(&throttle, 0);
    EXPECT_EQ(p.throttleOn, 0);
    EXPECT_EQ(throttle.state, MNU_STATE_DISABLED);
}

TEST_F(Options, BasicControlSetsChooseViewAndTargetingAndAnUnknownOneClears) {
    PlayerProfile& p = *profile_Current;
    const struct {
        const char* set;
        // Each set writes view and targeting along with its own number: set 1 gives view 2 and
        // targeting 0. The unknown 9 leaves all three at 0 and not at the values of set 3 before
        // it.
        i32 controls, view, targeting;
    } cases[] = {{"1", 1, 2, 0}, {"2", 2, 1, 1}, {"3", 3, 0, 0}, {"9", 0, 0, 0}};
    for (const auto& c : cases) {
        MnuButton b = button(c.set);
        flightctrl_set(&b, 1);
        EXPECT_EQ(p.controlsSet, c.controls) << c.set;
        EXPECT_EQ(p.viewSet, c.view) << c.set;
        EXPECT_EQ(p.targetingSet, c.targeting) << c.set;
    }
    // Picking a view by itself moves controlsSet to 4, outside the basic sets 1 to 3. The 7 ends
    // up as view 2.
    MnuButton view = button("7");
    view_set(&view, 1);
    EXPECT_EQ(p.viewSet, 2);
    EXPECT_EQ(p.controlsSet, 4);
}

}  // namespace
