// The option screens' actions and the display restart.
#include "shell/options.h"

#include <cstdio>
#include <cstdlib>

#include "audio/audio.h"
#include "audio/music.h"
#include "core/joy.h"
#include "core/key.h"
#include "core/sys.h"
#include "ghw/ghwdev.h"
#include "platform/win/timer.h"
#include "shell/config.h"
#include "shell/controls.h"
#include "shell/fe.h"
#include "shell/main.h"
#include "shell/mnuinput.h"
#include "shell/mode.h"
#include "shell/profile.h"
#include "shell/vidtest.h"

// Carries out the option screens' buttons and sliders, writing straight into GameSettings or the
// current player profile. Button actions take 0 as a request to show the stored value and other
// values as a click; sliders take -1 as a request for their range and starting position. Display
// choices are only stored by their buttons: options_RestartDisplay takes down menus, sound and
// device, creates the display from the settings and reopens the front end on the same screen.
// CB_Vidretest follows the same path with the video test in the middle.
u32 options_SoundPauseScale = 100;

namespace {

MnuButton* asButton(void* subject) { return static_cast<MnuButton*>(subject); }
i32 stepOf(const MnuButton* b) { return atoi(b->param1); }

// The button's second parameter names its label, which is kept in the same state as the button.
void disableWithText(MnuButton* b) {
    b->state = MNU_STATE_DISABLED;
    mnu_SetTextState(b->param2, MNU_STATE_DISABLED);
}
void enableWithText(MnuButton* b) {
    b->state = MNU_STATE_NORMAL;
    mnu_SetTextState(b->param2, MNU_STATE_NORMAL);
}
void check(MnuButton* b) {
    b->input |= MNU_IN_CHECKED;
    b->state = MNU_STATE_PRESSED;
}
// A selected button is unchecked and made normal.
void uncheck(MnuButton* b) {
    b->input &= ~MNU_IN_CHECKED;
    if (b->state == MNU_STATE_PRESSED) b->state = MNU_STATE_NORMAL;
}
void checkedWhen(MnuButton* b, bool on) {
    if (on) check(b);
    else uncheck(b);
}
// Enabled with text and checked when on; else disabled with text.
void enabledCheckedWhen(MnuButton* b, bool enabled, bool on) {
    if (!enabled) {
        disableWithText(b);
        return;
    }
    // Needed before uncheck, which changes only a pressed button: a disabled one that became
    // available would otherwise stay disabled.
    if (b->state == MNU_STATE_DISABLED) b->state = MNU_STATE_NORMAL;
    mnu_SetTextState(b->param2, MNU_STATE_NORMAL);
    checkedWhen(b, on);
}

PlayerProfile* profile() { return profile_Current; }
bool joystickPresent() { return joy_Mgr.caps[0] != 0; }
bool throttlePresent() { return joy_Mgr.caps[1] != 0; }
bool rudderPresent() { return joy_Mgr.caps[2] != 0; }

void soundPause(u32 ms) {
    // The scale is a percentage: 200 ms at 50 sleeps 100 ms, and a scale of 0 skips the sleep. The
    // product is taken in 64 bits so it cannot overflow.
    const u32 scaled = static_cast<u32>(static_cast<u64>(ms) * options_SoundPauseScale / 100);
    if (scaled) Sleep(scaled);
}

// The sound and the device go; the menus with them.
void tearDown(u32 settle) {
    // From here on the button or bar that led to the call is gone, so callers must not touch it
    // again.
    mnu_Destroy();
    fe_Active = 0;
    audio_StopAll();
    music_Close();
    // The pause is made twice, around the audio shutdown, so a settle time of 200 costs 400 ms at
    // full scale.
    soundPause(settle);
    audio_Shutdown();
    soundPause(settle);
    Ghw.Shutdown();
    fe_DeviceCreated = 0;
}

// The front end again on the screen at the top of the mode stack.
void restartFrontEnd() {
    fe_Started = 0;
    audio_Init();
    fe_PendingScreen = 1;
    fe_PendingScreenIndex = mode_StackTop;
    fe_MainMenuStart();
}

// The device for the settings' display; a mode the layer refuses gives the previous
// one back, in the settings too.
void makeDisplay(u32 previousIndex, u32 previousBits, u32 previousAntialias) {
    if (main_SetDisplayMode(static_cast<u32>(GameSettings.resolutionIndex))) return;
    sys_DebugPrintf("Display restart: mode %i refused, back to %u\n", GameSettings.resolutionIndex, previousIndex);
    // The settings are put back before config_Save, so the saved file names the mode that worked.
    // If mode 5 is refused and 3 was in use, 3 is what gets saved.
    GameSettings.resolutionIndex = static_cast<i32>(previousIndex);
    GameSettings.detail[DETAIL_BIT_DEPTH] = static_cast<i32>(previousBits);
    GameSettings.detail[DETAIL_ANTIALIAS] = static_cast<i32>(previousAntialias);
    // These two must hold the old values before main_SetDisplayMode is tried again, or the old
    // resolution would be paired with the refused depth and antialiasing.
    main_Display.bitsPerPixel = previousBits;
    main_Display.antialias = previousAntialias;
    config_Save();
    if (!main_SetDisplayMode(previousIndex)) main_FatalError("Unable to restore the display mode.");
}

// The volume a slider or its buttons edit.
i32* volume(int which) {
    switch (which) {
    case 0: return &GameSettings.mainVolume;
    case 1: return &GameSettings.sfxLevel;
    case 2: return &GameSettings.musicVolume;
    case 3: return &GameSettings.dialogueLevel;
    default: return &GameSettings.rotorVolume;
    }
}

i32 volumeSlider(void* subject, i32 value, int which) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    i32* v = volume(which);
    if (value == -1) {
        // Only the bar is limited to its range, so a stored 300 shows as 255 and stays 300 until
        // the slider reports another value.
        bar->position = *v < 0 ? 0 : *v > 255 ? 255 : *v;
        return 255;
    }
    if (value != *v) {
        *v = value;
        char text[16];
        // The rotor readout runs backwards: a slider at 55 shows 200, while the stored volume is
        // still 55.
        snprintf(text, sizeof text, "%3i", which == 4 ? 255 - value : value);
        mnu_SetText(bar->keptName, text);
    }
    return 0;
}

i32 volumeStep(void* subject, i32 value, int which) {
    MnuButton* b = asButton(subject);
    if (value == 0 || !b->scrollBar) return 0;
    // The bar does the moving and its resulting position becomes the volume, which keeps the two
    // equal.
    mnu_MoveScrollBar(b->scrollBar, stepOf(b));
    *volume(which) = b->scrollBar->position;
    return 0;
}

// A detail value stepped within 0 (or `low`) .. its recommended value, wrapping.
i32 detailStep(void* subject, i32 value, DetailValue which, i32 low) {
    MnuButton* b = asButton(subject);
    i32& v = GameSettings.detail[which];
    if (value != 0) {
        const i32 high = GameSettings.recommended[which];
        v += stepOf(b);
        if (v > high) v = low;
        else if (v < low) v = high;
    }
    b->stateIndex = v;
    return 0;
}

bool gammaSettable() { return GameSettings.caps.words[GHWCAPS_GAMMA] != 0; }

// value ^= the click value; the state index shows it.
i32 toggle(void* subject, i32 value, i32* field) {
    MnuButton* b = asButton(subject);
    // The exclusive-or flips the bits named by the click value, so a click of 1 switches the field
    // between 0 and 1.
    if (value != 0) *field ^= value;
    b->stateIndex = *field;
    return 0;
}

}  // namespace

// ---- display and detail -----------------------------------------------------------------------

i32 CB_Resolution(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    i32& index = GameSettings.resolutionIndex;
    if (value != 0) {
        const i32 step = stepOf(b);
        const i32 start = index;
        i32 i = index;
        // Looks through the ten resolution slots in the step's direction, wrapping at both ends
        // and skipping unavailable ones. If only 2 and 5 are available, a step of 1 from 2 passes
        // 3 and 4 and stops at 5. Coming back to the start leaves the index unchanged.
        for (int n = 0; n < 10; ++n) {
            i += step;
            if (i >= 10) i = 0;
            else if (i < 0) i = 9;
            if (i == start) break;
            if (config_AvailableResolution[i]) {
                index = i;
                break;
            }
        }
    }
    b->stateIndex = index;
    return 0;
}

i32 CB_FSAntiAlias(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    const u32 mask = GameSettings.caps.words[GHWCAPS_AA_MODES];
    i32& mode = GameSettings.detail[DETAIL_ANTIALIAS];
    if (value == 0) {
        // Resolutions from index 7 up offer no antialiasing. The button then shows 1 without
        // changing the stored mode; options_RestartDisplay is what stores 1 for them.
        if (mask != 0 && GameSettings.resolutionIndex < 7) {
            if (b->state == MNU_STATE_DISABLED) b->state = MNU_STATE_NORMAL;
            b->stateIndex = mode;
        } else {
            b->state = MNU_STATE_DISABLED;
            b->stateIndex = 1;
        }
        return 0;
    }
    const i32 step = stepOf(b);
    const i32 high = GameSettings.recommended[DETAIL_ANTIALIAS];
    const i32 start = mode;
    i32 m = mode;
    // Bit m of the mask says whether mode m exists. With mask 0x14 and a top of 4, a step of 1
    // from 2 skips 3 and takes 4; the next click wraps to 1, skips it and takes 2.
    for (int n = 0; n < 16; ++n) {
        m += step;
        if (m < 1) m = high;
        else if (m > high) m = 1;
        if (m == start) break;
        // The bounds keep the shift count below 32, beyond which the shift would be undefined.
        if (m >= 0 && m < 32 && ((mask >> m) & 1)) {
            mode = m;
            break;
        }
    }
    b->stateIndex = mode;
    return 0;
}

i32 CB_BitDepth(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    i32& bits = GameSettings.detail[DETAIL_BIT_DEPTH];
    if (value != 0) {
        const i32 high = GameSettings.recommended[DETAIL_BIT_DEPTH];
        bits += stepOf(b);
        // The lowest depth is 16. With a step of 16 and a top of 32, going up from 32 gives 48 and
        // wraps to 16, and going down from 16 gives 0 and wraps to 32.
        if (bits > high) bits = 16;
        else if (bits < 16) bits = high;
    }
    b->stateIndex = bits;
    return 0;
}

i32 CB_TerrainDetail(void* subject, i32 value) { return detailStep(subject, value, DETAIL_TERRAIN, 0); }
i32 CB_ObjectDetail(void* subject, i32 value) { return detailStep(subject, value, DETAIL_OBJECT, 0); }
i32 CB_ShadowQuality(void* subject, i32 value) { return detailStep(subject, value, DETAIL_SHADOW, 0); }
i32 CB_ParticleDensity(void* subject, i32 value) { return detailStep(subject, value, DETAIL_PARTICLES, 0); }
// Water starts at 1 where the other details start at 0, so stepping past the top returns to 1.
i32 CB_WaterQuality(void* subject, i32 value) { return detailStep(subject, value, DETAIL_WATER, 1); }

i32 CB_TextureQuality(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    i32& v = GameSettings.detail[DETAIL_TEXTURE_RES];
    if (value != 0) {
        // The recommended value is the best (lowest) allowed.
        const i32 best = GameSettings.recommended[DETAIL_TEXTURE_RES];
        v += stepOf(b);
        // The scale is reversed, with 2 as its coarse end. If the best allowed is 1, stepping down
        // from 1 gives 2 and stepping up from 2 gives 1.
        if (v < best) v = 2;
        else if (v >= 3) v = best;
    }
    b->stateIndex = v;
    return 0;
}

i32 CB_Gamma(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        if (!gammaSettable()) b->state = MNU_STATE_DISABLED;
        return 0;
    }
    if (!b->scrollBar) return 0;
    mnu_MoveScrollBar(b->scrollBar, stepOf(b));
    // Each position is worth 0.1 above a floor of 0.5, so position 5 means a gamma of 1.0.
    // Gamma_slider uses the same formula, and the two must stay alike.
    config_GammaInUse = static_cast<f32>(b->scrollBar->position) * 0.1f + 0.5f;
    return 0;
}

i32 Gamma_slider(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    if (value == -1) {
        if (!gammaSettable()) {
            // Without gamma support the bar is hidden and reports no items; CB_Gamma disables its
            // buttons on the same test.
            bar->hidden = 1;
            return 0;
        }
        // The inverse of the position formula: a gamma of 1.0 gives position 5, and values under
        // 0.5 end at 0.
        bar->position = static_cast<i32>((config_GammaInUse - 0.5f) * 10.0f);
        if (bar->position < 0) bar->position = 0;
        return 15;
    }
    const f32 gamma = static_cast<f32>(value) * 0.1f + 0.5f;
    // The device is called only when the value differs, so repeated reports of one position do no
    // work.
    if (gamma != config_GammaInUse) {
        config_GammaInUse = gamma;
        Ghw_SetGamma(gamma);
    }
    return 0;
}

// ---- volumes ------------------------------------------------------------------------------------

i32 MainVol_slider(void* s, i32 v) { return volumeSlider(s, v, 0); }
i32 FxVol_slider(void* s, i32 v) { return volumeSlider(s, v, 1); }
i32 MusVol_slider(void* s, i32 v) { return volumeSlider(s, v, 2); }
i32 DialVol_slider(void* s, i32 v) { return volumeSlider(s, v, 3); }
// Number 4 selects the rotor volume through the default case of volume() and also the reversed
// readout in volumeSlider.
i32 RotorVol_slider(void* s, i32 v) { return volumeSlider(s, v, 4); }
i32 Main_Volup(void* s, i32 v) { return volumeStep(s, v, 0); }
i32 FxVolup(void* s, i32 v) { return volumeStep(s, v, 1); }
i32 MusVolup(void* s, i32 v) { return volumeStep(s, v, 2); }
i32 DialVolup(void* s, i32 v) { return volumeStep(s, v, 3); }
i32 RotorVolup(void* s, i32 v) { return volumeStep(s, v, 4); }

// ---- the display restart and the video test again -------------------------------------------------

void options_RestartDisplay() {
    // The old values are taken from main_Display because GameSettings already holds the player's
    // new choice. makeDisplay needs them if that choice is refused.
    const u32 previousIndex = main_Display.resolutionIndex;
    const u32 previousBits = main_Display.bitsPerPixel;
    const u32 previousAntialias = main_Display.antialias;
    tearDown(200);
    // Must precede the copy into main_Display below, so that a high resolution is not requested
    // with antialiasing.
    if (GameSettings.resolutionIndex > 6) GameSettings.detail[DETAIL_ANTIALIAS] = 1;
    main_Display.bitsPerPixel = static_cast<u32>(GameSettings.detail[DETAIL_BIT_DEPTH]);
    main_Display.antialias = static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    makeDisplay(previousIndex, previousBits, previousAntialias);
    restartFrontEnd();
}

i32 CB_Vidretest(void*, i32 value) {
    if (value == 0) return 0;
    const u32 previousIndex = main_Display.resolutionIndex;
    const u32 previousBits = main_Display.bitsPerPixel;
    const u32 previousAntialias = main_Display.antialias;
    tearDown(500);
    // The cursor is shown for the test and hidden again once the front end is back.
    key_ShowCursor();
    vidtest_Run();
    // Runs after the test and before makeDisplay, which reads the resolution index from the
    // settings.
    config_CheckResolution();
    makeDisplay(previousIndex, previousBits, previousAntialias);
    restartFrontEnd();
    key_HideCursor();
    config_Clamp();
    return 0;
}

// ---- control options --------------------------------------------------------------------------

i32 flightctrl_set(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    const i32 set = atoi(b->param1);
    if (value == 0) {
        b->state = p->controlsSet == set ? MNU_STATE_PRESSED : MNU_STATE_NORMAL;
        return 0;
    }
    p->controlsSet = set;
    // Sets 1 to 3 are presets that also fix the view and targeting sets. Set 4 leaves both as they
    // are, and any other number is stored as 0, which initnewgame treats as controls not yet
    // chosen.
    switch (set) {
    case 1: p->viewSet = 2, p->targetingSet = 0; break;
    case 2: p->viewSet = 1, p->targetingSet = 1; break;
    case 3: p->viewSet = 0, p->targetingSet = 0; break;
    case 4: break;
    default: p->controlsSet = 0; break;
    }
    return 0;
}

i32 view_set(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    // The parameter counts from 1 and the stored set from 0, so a button with 3 stands for view
    // set 2.
    const i32 set = atoi(b->param1) - 1;
    if (value == 0) {
        b->state = p->viewSet == set ? MNU_STATE_PRESSED : MNU_STATE_NORMAL;
        return 0;
    }
    p->viewSet = set < 0 ? 0 : set > 2 ? 2 : set;
    // A view picked by itself moves the control set to 4, the one that implies no particular view
    // or targeting set.
    p->controlsSet = 4;
    b->stateIndex = p->viewSet;
    return 0;
}

i32 targeting_set(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    const i32 set = atoi(b->param1) - 1;
    if (value == 0) {
        b->state = p->targetingSet == set ? MNU_STATE_PRESSED : MNU_STATE_NORMAL;
        return 0;
    }
    // Stored from 0 like the view set, but with only two choices, so the value is limited to 0 or
    // 1.
    p->targetingSet = set < 0 ? 0 : set > 1 ? 1 : set;
    p->controlsSet = 4;
    b->stateIndex = p->targetingSet;
    return 0;
}

i32 flight_control(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    const i32 device = atoi(b->param1);
    if (value == 0) {
        if (joystickPresent()) {
            enableWithText(b);
            b->state = p->flightControlDevice == device ? MNU_STATE_PRESSED : MNU_STATE_NORMAL;
        } else {
            // Even the query changes the profile: with no joystick found, flight control falls
            // back to device 1, the mouse.
            p->flightControlDevice = 1;
            // Devices 2 and 3 both involve the joystick and share this bit, so one test disables
            // both buttons and leaves the mouse button pressed.
            if (device & 2) {
                disableWithText(b);
            } else if (device == 1) {
                mnu_SetTextState(b->param2, MNU_STATE_NORMAL);
                b->state = MNU_STATE_PRESSED;
            }
        }
        return 0;
    }
    p->flightControlDevice = device < 1 ? 1 : device > 3 ? 3 : device;
    // The on flags and the targeting device follow from the flight device: 1 is mouse alone, 2
    // joystick alone, 3 both. Targeting goes to device 2 whenever the joystick takes part.
    switch (p->flightControlDevice) {
    case 1: p->mouseOn = 1, p->joystickOn = 0, p->targetingDevice = 1; break;
    case 2: p->mouseOn = 0, p->joystickOn = 1, p->targetingDevice = 2; break;
    default: p->mouseOn = 1, p->joystickOn = 1, p->targetingDevice = 2; break;
    }
    return 0;
}

i32 target_device(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        checkedWhen(b, p->targetingDevice == 1);
        return 0;
    }
    // While the mouse flies, a click is ignored and targeting stays as it is. Otherwise a step of
    // 1 goes from 1 to 2 and then wraps back to 1; the mouse is switched on in both cases.
    if (p->flightControlDevice != 1) {
        p->targetingDevice += stepOf(b);
        if (p->targetingDevice > 2) p->targetingDevice = 1;
        p->mouseOn = 1;
    }
    return 0;
}

i32 mouseonoff(void* subject, i32 value) {
    PlayerProfile* p = profile();
    return p ? toggle(subject, value, &p->mouseOn) : 0;
}

i32 joystickonoff(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0 && !joystickPresent()) {
        b->state = MNU_STATE_DISABLED;
        // Cleared before toggle runs, so the button shows 0 and not a stale setting from when a
        // joystick was attached.
        p->joystickOn = 0;
    }
    return toggle(subject, value, &p->joystickOn);
}

namespace {
// The query of the options that only a device other than the mouse offers.
void flipQuery(MnuButton* b, bool enabled, bool on) { enabledCheckedWhen(b, enabled, on); }
}  // namespace

i32 flipmouse(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        // The option is available only while the mouse is the targeting device. A click changes
        // the flag and state index; the check mark is set by this query.
        flipQuery(b, p->targetingDevice == 1, p->flipMouse != 0);
        return 0;
    }
    return toggle(subject, value, &p->flipMouse);
}

i32 flipjoystick(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        flipQuery(b, p->flightControlDevice != 1, p->flipJoystick != 0);
        return 0;
    }
    return toggle(subject, value, &p->flipJoystick);
}

i32 throttleonoff(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        // Clearing the flag when no throttle is found also makes the next query of
        // reverse_throttle disable that button, since it depends on this flag.
        if (!throttlePresent()) p->throttleOn = 0;
        enabledCheckedWhen(b, throttlePresent() && p->flightControlDevice != 1, p->throttleOn != 0);
        return 0;
    }
    return toggle(subject, value, &p->throttleOn);
}

i32 reverse_throttle(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        enabledCheckedWhen(b, p->flightControlDevice != 1 && p->throttleOn, p->reverseThrottle != 0);
        return 0;
    }
    return toggle(subject, value, &p->reverseThrottle);
}

i32 rudderonoff(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        // A missing rudder disables the button but, unlike the throttle, leaves the stored flag
        // alone.
        enabledCheckedWhen(b, p->flightControlDevice != 1 && rudderPresent(), p->rudderOn != 0);
        return 0;
    }
    return toggle(subject, value, &p->rudderOn);
}

i32 reverse_rudder(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        enabledCheckedWhen(b, p->flightControlDevice != 1 && p->rudderOn, p->reverseRudder != 0);
        return 0;
    }
    return toggle(subject, value, &p->reverseRudder);
}

i32 mix_fantail(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        enabledCheckedWhen(b, p->flightControlDevice != 1, p->mixFantail != 0);
        return 0;
    }
    // The flip uses the button's first parameter, not the click value.
    p->mixFantail ^= stepOf(b);
    if (p->mixFantail) {
        // The two branches exchange the assignments: on pairs 269 with 0x1000 and 267 with 0x8000,
        // off pairs them the other way. Both calls are needed, or the two would end up on the same
        // axis value.
        controls_AssignAxis(269, 0x1000);
        controls_AssignAxis(267, 0x8000);
    } else {
        controls_AssignAxis(269, 0x8000);
        controls_AssignAxis(267, 0x1000);
    }
    return 0;
}

i32 hat_switch(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        enabledCheckedWhen(b, p->flightControlDevice != 1, p->hatSwitch != 0);
        return 0;
    }
    // Only the profile changes here; the button's check mark is brought up to date by its next
    // query.
    p->hatSwitch ^= value;
    return 0;
}

i32 target_friendlies(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == 0) {
        // There is no device condition, so this button is checked or unchecked but not disabled.
        checkedWhen(b, p->targetFriendlies != 0);
        return 0;
    }
    p->targetFriendlies ^= value;
    return 0;
}

// The altitude lock options live in GameSettings and not in the profile, so they work with no
// profile loaded.
i32 altaslagl(void* subject, i32 value) { return toggle(subject, value, &GameSettings.altLockType); }
i32 altlckonoff(void* subject, i32 value) { return toggle(subject, value, &GameSettings.altLock); }

namespace {
i32 checkedToggle(void* subject, i32 value, i32* field) {
    MnuButton* b = asButton(subject);
    if (value == 0) {
        // The query sets both the check mark and the state index, and only a field of exactly 1
        // counts as checked.
        checkedWhen(b, *field == 1);
        b->stateIndex = *field;
        return 0;
    }
    return toggle(subject, value, field);
}
}  // namespace

i32 slip_control(void* subject, i32 value) {
    PlayerProfile* p = profile();
    return p ? checkedToggle(subject, value, &p->slipControl) : 0;
}
i32 limit_cyclic(void* subject, i32 value) {
    PlayerProfile* p = profile();
    return p ? checkedToggle(subject, value, &p->limitCyclic) : 0;
}

i32 PIOC_scroll(void* subject, i32 value) {
    MnuScrollBar* bar = static_cast<MnuScrollBar*>(subject);
    PlayerProfile* p = profile();
    if (!p) return 0;
    if (value == -1) {
        // A negative stored value starts the bar at 0; the profile keeps it until the bar reports
        // a position.
        bar->position = p->oscillationCompensation < 0 ? 0 : p->oscillationCompensation;
        return 100;
    }
    p->oscillationCompensation = value;
    return 0;
}

i32 PIOC_adjust(void* subject, i32 value) {
    MnuButton* b = asButton(subject);
    PlayerProfile* p = profile();
    if (!p || value == 0) return 0;
    p->oscillationCompensation += stepOf(b);
    if (b->scrollBar) {
        mnu_MoveScrollBar(b->scrollBar, stepOf(b));
        // With a bar attached, its position replaces the sum made above, so the stored value
        // follows the bar's own limits. Without one the sum stands.
        p->oscillationCompensation = b->scrollBar->position;
    }
    return 0;
}

i32 playintro(void* subject, i32 value) {
    PlayerProfile* p = profile();
    return p ? toggle(subject, value, &p->playIntro) : 0;
}
i32 playcredits(void* subject, i32 value) {
    PlayerProfile* p = profile();
    return p ? toggle(subject, value, &p->playCredits) : 0;
}
