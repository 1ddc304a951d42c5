// The keyboard and mouse manager, fed through the frame's window procedure by SDL
// events injected into the offscreen driver.
#include <gtest/gtest.h>

#include <vector>

#include "core/key.h"
#include "core/sys.h"
#include "tests/core/frame_fixture.h"
#include "tests/support/window_input.h"

namespace {

// SetUp empties this before each KeyMgr test; a test that checks several stages clears it again in
// between, so the expected lists start from nothing.
std::vector<std::pair<u32, u32>> g_mouse;  // (code, buttons) handed to the callback
void mouseCallback(u32 code, u32 buttons) { g_mouse.emplace_back(code, buttons); }

// Builds the packed event word that key_GetKeyEvent returns: key code in bits 0-7, character in
// bits 8-15, flags from bit 16 up. For example word('A', 'A', 0) is 0x4141, and a key without a
// character leaves the second byte zero.
u32 word(u8 key, u8 ch, u16 flags) { return key | (static_cast<u32>(ch) << 8) | (static_cast<u32>(flags) << 16); }

class KeyMgr : public ::testing::Test, protected PlTestInput {
protected:
    // The order matters. The window has to exist before its handle is handed to the input helper,
    // and the messages that opening it left behind are pumped before the resets, so that they
    // leave no trace in the ring, the key table or the mouse state.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(fixture_OpenFrame());
        SysSettings.windowed = 1;
        PlTestInput::wnd = SysSettings.mainWindow;
        // Zeroing the whole state clears the toggle bits as well as the down bits, so a lock key
        // switched on by an earlier test does not carry over.
        BYTE none[256] = {};
        SetKeyboardState(none);
        sys_PumpMessages();
        key_ResetAll();
        key_ResetMouse();
        g_mouse.clear();
    }
    void TearDown() override {
        // The callback goes first, so messages sent while the window is destroyed add nothing to
        // g_mouse. What is still queued afterwards is thrown away for the sake of the next test.
        key_SetMouseCallback(nullptr);
        if (SysSettings.mainWindow) DestroyWindow(SysSettings.mainWindow);
        test_DiscardMessages();
    }

    // Empties the ring, oldest event first. A zero word means that nothing is left, so a test must
    // not push an event whose word would be zero: the loop would stop there.
    std::vector<u32> events() {
        std::vector<u32> out;
        for (u32 w; (w = key_GetKeyEvent()) != 0;) out.push_back(w);
        return out;
    }
};

TEST_F(KeyMgr, ShiftAPressedAndTypedGivesKeyCharacterAndShiftFlag) {
    // Five inputs give two events. The typed text joins the event of the A press instead of making
    // its own, and the releases store nothing in the ring; they show only in KeyDownTable, which
    // is back at 0 for both keys.
    key(PL_SC_LSHIFT, true);
    key(PL_SC_A, true);
    text("A");
    key(PL_SC_A, false);
    key(PL_SC_LSHIFT, false);
    sys_PumpMessages();
    const std::vector<u32> want = {word(VK_SHIFT, 0, KEY_FLAG_SHIFT), word('A', 'A', KEY_FLAG_SHIFT)};
    EXPECT_EQ(events(), want);
    EXPECT_EQ(KeyDownTable[0x41], 0);
    EXPECT_EQ(KeyDownTable[VK_SHIFT], 0);
}

TEST_F(KeyMgr, CtrlExtendedAndRepeatFlags) {
    // Seven key calls give five events, because the two releases add none. Ctrl is still held
    // during both Home presses, so they carry its flag. It is up again before Return, whose words
    // have character 13 and no Ctrl flag.
    key(PL_SC_RCTRL, true);
    key(PL_SC_HOME, true);
    key(PL_SC_HOME, true, true);
    key(PL_SC_HOME, false);
    key(PL_SC_RCTRL, false);
    key(PL_SC_RETURN, true);
    key(PL_SC_RETURN, true, true);
    sys_PumpMessages();
    const u16 ext = KEY_FLAG_EXTENDED;
    const std::vector<u32> want = {
        word(VK_CONTROL, 0, KEY_FLAG_CTRL | ext),
        word(VK_HOME, 0, KEY_FLAG_CTRL | ext),
        word(VK_HOME, 0, KEY_FLAG_CTRL | ext | KEY_FLAG_REPEAT),
        word(VK_RETURN, 13, 0),
        word(VK_RETURN, 13, KEY_FLAG_REPEAT),
    };
    EXPECT_EQ(events(), want);
    // Return was pressed and repeated but not released, so it still counts as down.
    EXPECT_EQ(KeyDownTable[VK_RETURN], 1);
}

TEST_F(KeyMgr, FullRingDropsTheNewestAndKeepsWhatItHolds) {
    // The ring holds one event less than KEY_RING_SIZE, so the last four of these pushes fail.
    // Keys start at 1 because a word of zero would end events() early.
    for (u32 i = 0; i < KEY_RING_SIZE + 3; i++) {
        KeyEvent* ev = key_PushKeyEvent(1 + i, 0);
        if (i < KEY_RING_SIZE - 1)
            EXPECT_NE(ev, nullptr) << i;
        else
            EXPECT_EQ(ev, nullptr) << i;
    }
    // A character for a dropped key does not land on an older event.
    key_OnChar('x');
    std::vector<u32> got = events();
    ASSERT_EQ(got.size(), KEY_RING_SIZE - 1);
    // Had the 'x' been attached to the newest stored event, that word would have 'x' in its second
    // byte and differ from 1 + i.
    for (u32 i = 0; i < got.size(); i++) EXPECT_EQ(got[i], 1 + i) << i;
    // Reading made room again.
    EXPECT_NE(key_PushKeyEvent('Z', 0), nullptr);
    EXPECT_EQ(key_GetKeyEvent(), static_cast<u32>('Z'));
}

TEST_F(KeyMgr, DisabledRingStoresNothing) {
    key_PushKeyEvent('A', 0);
    key_SetKeyRingDisabled(1);
    EXPECT_EQ(key_PushKeyEvent('B', 0), nullptr);
    // The newest stored event is still 'A' here. While the ring is disabled the character must not
    // be added to it, which is why the expected word has a zero character byte.
    key_OnChar('b');
    key_SetKeyRingDisabled(0);
    const std::vector<u32> want = {word('A', 0, 0)};
    EXPECT_EQ(events(), want);
    key_PushKeyEvent('C', 0);
    key_FlushKeyEvents();
    EXPECT_EQ(key_GetKeyEvent(), 0u);
}

TEST_F(KeyMgr, HeldKeysStayDownUntilReleasedOrTheFocusGoes) {
    // S stays held while D goes down and up, so the two table entries differ. Losing the focus
    // then clears S although no release for it was ever sent.
    key(PL_SC_S, true);
    key(PL_SC_D, true);
    key(PL_SC_D, false);
    sys_PumpMessages();
    EXPECT_EQ(KeyDownTable[0x53], 1);
    EXPECT_EQ(KeyDownTable[0x44], 0);
    windowEvent(PL_WINDOW_FOCUS_LOST);
    sys_PumpMessages();
    EXPECT_EQ(KeyDownTable[0x53], 0);
}

TEST_F(KeyMgr, MouseMessagesGiveCallbackCodesAndKeepPositionAndButtons) {
    key_SetMouseCallback(mouseCallback);
    motion(15, 25);
    button(PL_BUTTON_LEFT, true, 16, 26);
    button(PL_BUTTON_LEFT, false, 16, 26);
    button(PL_BUTTON_RIGHT, true, 17, 27);
    button(PL_BUTTON_RIGHT, false, 17, 27);
    button(PL_BUTTON_MIDDLE, true, 18, 28);
    // The injected events reach the window procedure during this pump. The button word given with
    // each one is the state after the change: MK_LBUTTON on the press, 0 on the release.
    sys_PumpMessages();
    const std::vector<std::pair<u32, u32>> want = {
        {KEY_MOUSE_MOVE, 0},         {KEY_MOUSE_LEFT_DOWN, MK_LBUTTON}, {KEY_MOUSE_LEFT_UP, 0},
        {KEY_MOUSE_RIGHT_DOWN, MK_RBUTTON}, {KEY_MOUSE_RIGHT_UP, 0},   {KEY_MOUSE_MIDDLE_DOWN, MK_MBUTTON},
    };
    EXPECT_EQ(g_mouse, want);
    EXPECT_EQ(MouseState.x, 18);
    EXPECT_EQ(MouseState.y, 28);
    EXPECT_EQ(MouseState.buttons, static_cast<u32>(MK_MBUTTON));

    // Non-client buttons come with the procedure's own button word and leave the position.
    g_mouse.clear();
    HWND wnd = SysSettings.mainWindow;
    // SendMessage runs the window procedure before it returns, so no pump is needed. The buttons
    // overlap on purpose: left, then left and right, then right, right and middle, right, none.
    // Each callback shows the set still held at that moment.
    SendMessage(wnd, WM_NCLBUTTONDOWN, 0, MAKELPARAM(500, 500));
    SendMessage(wnd, WM_NCRBUTTONDOWN, 0, MAKELPARAM(500, 500));
    SendMessage(wnd, WM_NCLBUTTONUP, 0, MAKELPARAM(500, 500));
    SendMessage(wnd, WM_NCMBUTTONDOWN, 0, MAKELPARAM(500, 500));
    SendMessage(wnd, WM_NCMBUTTONUP, 0, MAKELPARAM(500, 500));
    SendMessage(wnd, WM_NCRBUTTONUP, 0, MAKELPARAM(500, 500));
    const std::vector<std::pair<u32, u32>> nc = {
        {KEY_MOUSE_LEFT_DOWN, KEY_NC_LEFT},   {KEY_MOUSE_RIGHT_DOWN, KEY_NC_LEFT | KEY_NC_RIGHT},
        {KEY_MOUSE_LEFT_UP, KEY_NC_RIGHT},    {KEY_MOUSE_MIDDLE_DOWN, KEY_NC_RIGHT | KEY_NC_MIDDLE},
        {KEY_MOUSE_MIDDLE_UP, KEY_NC_RIGHT},  {KEY_MOUSE_RIGHT_UP, 0},
    };
    EXPECT_EQ(g_mouse, nc);
    // The position is still the one from the middle press; the 500 sent with the non-client
    // messages was not taken over.
    EXPECT_EQ(MouseState.x, 18);

    // Any other mouse message handed over comes as its number.
    g_mouse.clear();
    key_OnMouseMessage(MK_LBUTTON, MAKELPARAM(1, 2), WM_LBUTTONDBLCLK, 1);
    ASSERT_EQ(g_mouse.size(), 1u);
    EXPECT_EQ(g_mouse[0].first, static_cast<u32>(WM_LBUTTONDBLCLK));
}

TEST_F(KeyMgr, WheelNotchesAccumulate) {
    key_SetMouseCallback(mouseCallback);
    HWND wnd = SysSettings.mainWindow;
    // A notch is 120 units. Two turns of 40 make 80 and stay silent, the third reaches 120 and
    // gives one callback. The -240 that follows is two notches back, hence two callbacks and a
    // remainder of 0.
    SendMessage(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 40), 0);
    SendMessage(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 40), 0);
    EXPECT_TRUE(g_mouse.empty());
    SendMessage(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 40), 0);
    ASSERT_EQ(g_mouse.size(), 1u);
    EXPECT_EQ(g_mouse[0].first, KEY_MOUSE_WHEEL_FORWARD);
    g_mouse.clear();
    SendMessage(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -240), 0);
    ASSERT_EQ(g_mouse.size(), 2u);
    EXPECT_EQ(g_mouse[0].first, KEY_MOUSE_WHEEL_BACK);
    EXPECT_EQ(g_mouse[1].first, KEY_MOUSE_WHEEL_BACK);
    EXPECT_EQ(MouseState.wheelRemainder, 0);
    // A notch of a real wheel.
    g_mouse.clear();
    wheel(1);
    sys_PumpMessages();
    ASSERT_EQ(g_mouse.size(), 1u);
    EXPECT_EQ(g_mouse[0].first, KEY_MOUSE_WHEEL_FORWARD);
}

TEST_F(KeyMgr, MouseDeltaPutsTheCursorBackAtTheCentre) {
    // Motion is measured from the centre, (320, 240): a cursor at (330, 230) gives dx 10 and dy
    // -10. The return value is the vertical part; the horizontal one is read from MouseState.
    motion(330, 230);
    EXPECT_EQ(key_ReadMouseDelta(), -10);
    EXPECT_EQ(MouseState.dx, 10);
    EXPECT_EQ(MouseState.dy, -10);
    EXPECT_EQ(MouseState.x, 320);
    EXPECT_EQ(MouseState.y, 240);
    // GetCursorPos answers in screen coordinates, so the expected client point is converted first.
    POINT want{320, 240};
    ClientToScreen(SysSettings.mainWindow, &want);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, want.x);
    EXPECT_EQ(p.y, want.y);
    // The move that putting the cursor back makes is no motion.
    EXPECT_EQ(key_ReadMouseDelta(), 0);
    EXPECT_EQ(MouseState.dx, 0);
    // Other messages stay in the queue.
    PostMessage(SysSettings.mainWindow, WM_USER + 1, 0, 0);
    motion(300, 250);
    // Measured from the centre again, not from (330, 230): 300 - 320 is -20 and 250 - 240 is 10.
    // This holds only if the previous read really put the cursor back.
    EXPECT_EQ(key_ReadMouseDelta(), 10);
    EXPECT_EQ(MouseState.dx, -20);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
}

TEST_F(KeyMgr, CenterCursorPutsItInTheMiddleOfTheClientArea) {
    key_CenterCursor();
    // One less in each direction than the (320, 240) to which key_ReadMouseDelta returns the
    // cursor.
    POINT want{319, 239};
    ClientToScreen(SysSettings.mainWindow, &want);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, want.x);
    EXPECT_EQ(p.y, want.y);
}

TEST_F(KeyMgr, CursorShowCount) {
    // The values are the system's show count, with the cursor visible from 0 up. One
    // key_ShowCursor brings -2 back to 0, and one key_HideCursor still reaches -1 after
    // key_ShowCursorOnce. The test ends at 0, where it began.
    EXPECT_EQ(key_HideCursor(), -1);
    EXPECT_EQ(key_HideCursorAgain(), -2);
    EXPECT_EQ(key_ShowCursor(), 0);
    key_ShowCursorOnce();
    EXPECT_EQ(key_HideCursor(), -1);
    EXPECT_EQ(key_ShowCursor(), 0);
}

TEST_F(KeyMgr, LockKeysAreOnByTheirToggleAndSetWithoutTheDesktop) {
    key_SetNumLock(1);
    EXPECT_EQ(key_GetNumLock(), 1u);
    // Setting a lock to the state it already has must not press the key, since a press would
    // toggle it off. The list of keys below confirms it, with two Num Lock presses for three
    // calls.
    key_SetNumLock(1);
    EXPECT_EQ(key_GetNumLock(), 1u);
    key_SetNumLock(0);
    EXPECT_EQ(key_GetNumLock(), 0u);
    key_SetScrollLock(1);
    EXPECT_EQ(key_GetScrollLock(), 1u);
    EXPECT_EQ(key_GetCapsLock(), 0u);
    // Caps Lock held but off reads as off, and switching it on works.
    BYTE state[256];
    GetKeyboardState(state);
    // In a key's state byte 0x80 means held down and the lowest bit means toggled on. Here only
    // the first is set, so a getter that tested the whole byte would wrongly report Caps Lock as
    // on.
    state[VK_CAPITAL] = 0x80;
    SetKeyboardState(state);
    EXPECT_EQ(key_GetCapsLock(), 0u);
    key_SetCapsLock(1);
    EXPECT_EQ(key_GetCapsLock(), 1u);
    // The synthesised presses reach the window like typed ones.
    sys_PumpMessages();
    std::vector<u32> keys;
    // Only the key codes are compared; characters and flags are masked away.
    for (u32 w : events()) keys.push_back(w & 0xFF);
    const std::vector<u32> want = {VK_NUMLOCK, VK_NUMLOCK, VK_SCROLL, VK_CAPITAL};
    EXPECT_EQ(keys, want);
    // The keypad follows Num Lock.
    key(PL_SC_KP_5, true);
    key(PL_SC_KP_5, false);
    sys_PumpMessages();
    EXPECT_EQ(key_GetKeyEvent() & 0xFF, static_cast<u32>(VK_CLEAR));
    key_SetNumLock(1);
    key(PL_SC_KP_5, true);
    sys_PumpMessages();
    // The press that switched Num Lock on is in the ring ahead of the keypad key.
    EXPECT_EQ(key_GetKeyEvent() & 0xFF, static_cast<u32>(VK_NUMLOCK));
    EXPECT_EQ(key_GetKeyEvent() & 0xFF, static_cast<u32>(VK_NUMPAD5));
}

// The start-up switches Num Lock on before the window exists; opening it keeps that.
TEST(KeyMgrStartUp, LockKeysSetBeforeTheWindowSurviveItsCreation) {
    key_SetNumLock(1);
    key_SetScrollLock(0);
    // Clearing comes before the frame texts are set and the class registered, as it would wipe
    // both settings. No fixture is at work here, so the test also destroys its own window and
    // drops the messages.
    sys_ClearSettings();
    fixture_SetFrameTexts();
    RegisterClass(&SysSettings.windowClass);
    ASSERT_EQ(sys_CreateMainWindow(nullptr, SW_SHOWNORMAL), 1);
    EXPECT_EQ(key_GetNumLock(), 1u);
    EXPECT_EQ(key_GetScrollLock(), 0u);
    DestroyWindow(SysSettings.mainWindow);
    test_DiscardMessages();
}

}  // namespace
