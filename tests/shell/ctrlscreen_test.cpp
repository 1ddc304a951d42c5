// The controls screen over a small profile: which inputs are free, what an assignment
// takes from the other bindings, the key capture driven by queued key events, the
// defaults, and the sorted list staying put after a rebinding.
#include <gtest/gtest.h>

#include <cstring>

#include "core/key.h"
#include "platform/win/vkeys.h"
#include "shell/controls.h"
#include "shell/input.h"
#include "shell/mnu.h"
#include "shell/options.h"
#include "shell/profile.h"
#include "tests/shell/tables_fixture.h"

namespace {

constexpr u32 BINDABLE = INPUT_FLAG_BINDABLE;

// The id doubles as the command-table row, so a test that needs a row off the table must set it
// afterwards. A name longer than the field is cut and still terminated.
StoredBinding binding(i16 id, u32 flags, u16 key, u16 mouse = 0, u8 joy = 0, const char* name = "") {
    StoredBinding s{};
    s.id = id;
    s.row = id;
    s.flags = flags;
    s.key = key;
    s.mouse = mouse;
    s.joy = joy;
    snprintf(s.consoleName, sizeof s.consoleName, "%s", name);
    return s;
}

class ControlsScreen : public ShellTables {
protected:
    // The profile starts from its defaults and slots 0 to 4 are then overwritten; the count of 5
    // hides whatever the defaults put behind them. The list is built last because rowOf() reads
    // it, and queued key events are flushed so that a pump sees just the keys the test pushes.
    void SetUp() override {
        ShellTables::SetUp();
        profile_SetDefaults(&profile_List[0]);
        profile_Current = &profile_List[0];
        PlayerProfile& p = *profile_Current;
        // 0 fixed: Escape and the left button; 1..4 the player's.
        p.bindings[0] = binding(1, 0, VK_ESCAPE, INPUT_MOUSE_LEFT, 0, "escape");
        p.bindings[1] = binding(2, BINDABLE, VK_F5, 0, 3, "dropcam");
        p.bindings[2] = binding(3, BINDABLE, 'A', INPUT_MOUSE_RIGHT, 0, "fire");
        p.bindings[3] = binding(4, BINDABLE, 'B', 0, 0, "brake");
        p.bindings[3].modMouse = INPUT_MOUSE_RIGHT;
        p.bindings[4] = binding(5, BINDABLE, 'C', 0, 5, "camera");
        p.bindingCount = 5;
        // The same five bindings serve as the default set, which gives Key_default known values to
        // bring back.
        memcpy(controls_DefaultKeys, p.bindings, 5 * sizeof(StoredBinding));
        controls_DefaultKeyCount = 5;
        memset(&controls_Screen, 0, sizeof controls_Screen);
        controls_BuildKeyList();
        key_FlushKeyEvents();
    }
    void TearDown() override {
        // A test may finish while a capture still waits, as the refused 'Q' does. Ending it here
        // releases the menu locks before the profile pointer is cleared.
        if (controls_Screen.capturing) controls_EndCapture();
        profile_Current = nullptr;
        ShellTables::TearDown();
    }
    StoredBinding& stored(u32 i) { return profile_Current->bindings[i]; }
    // The row of the list showing stored binding i.
    u32 rowOf(u32 i) {
        // The list is sorted, so a stored index says nothing about its row and has to be searched
        // for. A miss records a failure and returns row 0, which lets the test run on to its other
        // checks.
        for (u32 r = 0; r < controls_Screen.rowCount; ++r)
            if (controls_KeyList[r].stored == i) return r;
        ADD_FAILURE() << "no row for " << i;
        return 0;
    }
    // Input_remap learns which binding to change from the button's stateIndex, which is a row of
    // the sorted list and not a stored index.
    void startCapture(u32 storedIndex, i32 value) {
        MnuButton b{};
        b.stateIndex = static_cast<i32>(rowOf(storedIndex));
        Input_remap(&b, value);
    }
};

// Being held by a player's binding does not make a key unavailable: F5 belongs to dropcam and
// still counts as free, because assigning it just moves it. Escape sits in the fixed binding 0 and
// is refused, both as a key and as a modifier.
TEST_F(ControlsScreen, FreedomFollowsTheFixedBindingsAndTheModifiers) {
    const struct {
        const char* what;
        i32 (*test)(u16);
        u16 input;
        i32 free;
    } cases[] = {
        {"a fixed binding's key", controls_KeyFree, VK_ESCAPE, 0},
        {"a player's key", controls_KeyFree, VK_F5, 1},
        {"an unused key", controls_KeyFree, 'Z', 1},
        {"a fixed key as modifier", controls_ModKeyFree, VK_ESCAPE, 0},
        {"a key nobody holds as modifier", controls_ModKeyFree, 'Q', 1},
        {"the fixed left button", controls_MouseFree, INPUT_MOUSE_LEFT, 0},
        {"the right button, another's modifier", controls_MouseFree, INPUT_MOUSE_RIGHT, 0},
        {"the middle button", controls_MouseFree, INPUT_MOUSE_MIDDLE, 1},
        {"the right button as modifier (held as one already)", controls_ModMouseFree, INPUT_MOUSE_RIGHT, 1},
        {"the fixed left button as modifier", controls_ModMouseFree, INPUT_MOUSE_LEFT, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.test(c.input), c.free) << c.what;
    // The fixed binding now holds joystick button 7, which refuses it in both roles. Button 3 is
    // dropcam's, a player's binding, and so stays available.
    stored(0).joy = 7;
    EXPECT_EQ(controls_JoyFree(7), 0);
    EXPECT_EQ(controls_JoyFree(3), 1);
    EXPECT_EQ(controls_ModJoyFree(7), 0);
    stored(0).modKey = VK_SHIFT;
    EXPECT_EQ(controls_JoyFree(7), 1);  // the fixed one needs Shift with it
}

TEST_F(ControlsScreen, AnAssignmentMovesTheInputFromTheOthers) {
    const struct {
        const char* what;
        void (*assign)(u32, u16);
        u32 target;
        u16 input;
        u16 StoredBinding::*field;
        u32 loser;
        u16 StoredBinding::*lost;
    } cases[] = {
        {"F5 to brake, off dropcam", controls_AssignKey, 3, VK_F5, &StoredBinding::key, 1, &StoredBinding::key},
        {"right button to camera, off fire and brake's modifier", controls_AssignMouse, 4, INPUT_MOUSE_RIGHT,
         &StoredBinding::mouse, 3, &StoredBinding::modMouse},
        {"A as dropcam's modifier, off fire's key", controls_AssignModKey, 1, 'A', &StoredBinding::modKey, 2,
         &StoredBinding::key},
    };
    for (const auto& c : cases) {
        // Each case starts from the five fresh bindings; without this the first case would leave
        // dropcam without F5 for those that follow.
        SetUp();
        c.assign(c.target, c.input);
        EXPECT_EQ(stored(c.target).*c.field, c.input) << c.what;
        // The loser's field is a different member from the winner's where roles cross: 'A' becomes
        // dropcam's modifier and disappears as fire's main key.
        EXPECT_EQ(stored(c.loser).*c.lost, 0) << c.what;
        EXPECT_EQ(stored(0).key, VK_ESCAPE) << c.what;
        EXPECT_EQ(stored(0).mouse, INPUT_MOUSE_LEFT) << c.what;
    }
    // Joystick button 5 starts with camera, stored binding 4, and moves to brake. This runs on the
    // state the last case left, which touched no joystick button.
    controls_AssignJoy(3, 5);
    EXPECT_EQ(stored(3).joy, 5);
    EXPECT_EQ(stored(4).joy, 0);
}

// Brake's row is noted before the rebinding and compared afterwards, so a list that reorders
// itself by the new key would fail here.
TEST_F(ControlsScreen, PressingF5OnARowMovesItFromDropcamAndTheListStaysSorted) {
    const u32 brakeRow = rowOf(3);
    startCapture(3, 1);
    ASSERT_TRUE(controls_Screen.capturing);
    EXPECT_TRUE(mnu_State.keyLock);
    EXPECT_TRUE(mnu_State.inputLock);
    key_PushKeyEvent(VK_ESCAPE + 0, 0);  // taken by the first step: ends it
    pumpctrlremap(nullptr, 0);
    EXPECT_FALSE(controls_Screen.capturing);
    EXPECT_EQ(stored(3).key, 'B');

    startCapture(3, 1);
    // F5 is dropcam's at this point. One pump takes it for brake, clears it from dropcam, ends the
    // capture and releases both locks.
    key_PushKeyEvent(VK_F5, 0);
    pumpctrlremap(nullptr, 0);
    EXPECT_FALSE(controls_Screen.capturing);
    EXPECT_FALSE(mnu_State.keyLock);
    EXPECT_FALSE(mnu_State.inputLock);
    EXPECT_EQ(stored(3).key, VK_F5);
    EXPECT_EQ(stored(1).key, 0);
    EXPECT_EQ(rowOf(3), brakeRow);
    // The list holds its own copy of the key, so it has to be refreshed along with the profile.
    EXPECT_EQ(controls_KeyList[brakeRow].key, VK_F5);
}

// A refused key is consumed without ending the capture, so the second pump finds an empty queue
// and brake keeps 'B'.
TEST_F(ControlsScreen, AKeyThatIsNotFreeKeepsTheCaptureGoing) {
    stored(0).key = 'Q';  // fixed
    startCapture(3, 1);
    key_PushKeyEvent('Q', 0);
    pumpctrlremap(nullptr, 0);
    EXPECT_TRUE(controls_Screen.capturing);
    pumpctrlremap(nullptr, 0);  // nothing queued: still waiting
    EXPECT_TRUE(controls_Screen.capturing);
    EXPECT_EQ(stored(3).key, 'B');
}

TEST_F(ControlsScreen, TheMouseCaptureTakesTheRecordedButtonWhenFree) {
    // The page button's param1 of "1" selects the mouse page, and it has to come before the
    // capture starts, since the capture then installs the mouse callback.
    MnuButton page{};
    snprintf(page.param1, sizeof page.param1, "1");
    select_control(&page, 1);
    startCapture(3, 1);
    EXPECT_EQ(MouseState.callback, controls_MouseCapture);
    // The callback merely records the button; the following pump decides. The left button belongs
    // to fixed binding 0, so the capture goes on, while the middle one is unused and ends it.
    controls_MouseCapture(KEY_MOUSE_LEFT_DOWN, 0);  // fixed: refused, forgotten
    pumpctrlremap(nullptr, 0);
    EXPECT_TRUE(controls_Screen.capturing);
    controls_MouseCapture(KEY_MOUSE_MIDDLE_DOWN, 0);
    pumpctrlremap(nullptr, 0);
    EXPECT_FALSE(controls_Screen.capturing);
    EXPECT_EQ(stored(3).mouse, INPUT_MOUSE_MIDDLE);
    EXPECT_NE(MouseState.callback, controls_MouseCapture);
}

TEST_F(ControlsScreen, DefaultsComeBackInTheProfileAndTheTable) {
    // This changes two bindings at once, brake gaining F5 and dropcam losing it, so the defaults
    // have to repair both, and the list as well.
    controls_AssignKey(3, VK_F5);
    MnuButton b{};
    Key_default(&b, 1);
    EXPECT_EQ(stored(3).key, 'B');
    EXPECT_EQ(stored(1).key, VK_F5);
    EXPECT_EQ(controls_KeyList[rowOf(1)].key, VK_F5);
}

TEST_F(ControlsScreen, DefaultsWithARowOutsideTheTableAreNotWrittenThrough) {
    controls_DefaultKeys[1].row = 100000;
    controls_DefaultKeys[2].row = -3;
    MnuButton b{};
    Key_default(&b, 1);  // the sanitizer build catches a write past the table
    EXPECT_EQ(stored(1).key, VK_F5);
}

TEST_F(ControlsScreen, MixedFantailSwapsTheStrafeAndRudderAxes) {
    PlayerProfile& p = *profile_Current;
    // Bindings 269 and 267 start with axis flags 0x8000 and 0x1000. The first press exchanges them
    // and clears the joystick modifier 4 on 267; the second press exchanges them back.
    p.bindings[5] = binding(269, BINDABLE | 0x8000, 0);
    p.bindings[6] = binding(267, BINDABLE | 0x1000, 0);
    p.bindings[6].modJoy = 4;
    p.bindingCount = 7;
    p.flightControlDevice = 2;
    p.mixFantail = 0;
    MnuButton b{};
    snprintf(b.param1, sizeof b.param1, "1");
    mix_fantail(&b, 1);
    EXPECT_EQ(p.bindings[5].flags & INPUT_FLAG_AXES, 0x1000u);
    EXPECT_EQ(p.bindings[6].flags & INPUT_FLAG_AXES, 0x8000u);
    EXPECT_EQ(p.bindings[6].modJoy, 0);
    mix_fantail(&b, 1);
    EXPECT_EQ(p.bindings[5].flags & INPUT_FLAG_AXES, 0x8000u);
    EXPECT_EQ(p.bindings[6].flags & INPUT_FLAG_AXES, 0x1000u);
}

}  // namespace
