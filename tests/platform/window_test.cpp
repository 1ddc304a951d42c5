// The window layer headless: SDL events injected with SDL_PushEvent come out as the
// window messages a Windows program expects.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/msgbox.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"
#include "tests/support/window_input.h"

namespace {

// One message as the window procedure received it. Tests inject input or post messages, pump()
// dispatches them to recordingProc, and the assertions then read g_seen in order of arrival.
struct Seen {
    HWND wnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;
bool g_recordDestroy = true;

// Records before calling DefWindowProc, so messages that the default handling sends in turn are
// listed after their cause. A close therefore shows as WM_CLOSE and then WM_DESTROY.
LRESULT recordingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_DESTROY || g_recordDestroy) g_seen.push_back({wnd, msg, wParam, lParam});
    return DefWindowProc(wnd, msg, wParam, lParam);
}

void registerTestClasses() {
    // SetUp calls this for every window test, but the classes outlive a single test, so they are
    // registered on the first call only.
    static bool done;
    if (done) return;
    done = true;
    WNDCLASS wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "PLTESTCLASS";
    ASSERT_NE(RegisterClass(&wc), 0);
    // The structure is reused with a new style and name. The procedure stays the same, so windows
    // of both classes record into g_seen.
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "PLTESTDBLCLASS";
    ASSERT_NE(RegisterClass(&wc), 0);
}

// Dispatches everything waiting, as a program's pump does.
void pump() {
    MSG m;
    // Runs until the queue is empty. WM_QUIT is removed and skipped, so it neither ends the loop
    // nor reaches a window.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) continue;
        // Must come before the dispatch. Any WM_CHAR made here is fetched on the next pass, which
        // places it after its key message in g_seen.
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Both ends of the range are included, so passing one message twice selects just that message. The
// copies keep their order of arrival.
std::vector<Seen> seenOf(UINT first, UINT last) {
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.msg >= first && s.msg <= last) out.push_back(s);
    return out;
}

class PlatformWindow : public ::testing::Test, protected PlTestInput {
protected:
    void SetUp() override {
        registerTestClasses();
        // The class was registered in upper case, so this creation also needs the class lookup to
        // ignore case.
        wnd = CreateWindowEx(0, "pltestclass", "test", WS_OVERLAPPED, 100, 50, 320, 200, nullptr, nullptr, nullptr,
                             nullptr);
        ASSERT_NE(wnd, nullptr);
        // The fixture's own wnd hides the inherited one, hence the qualified name. Injected input
        // goes to the window held in the inherited member, and a test may point it elsewhere.
        PlTestInput::wnd = wnd;
        // Key and lock states outlast a window, so all 256 entries are zeroed to keep one test's
        // held keys out of the next.
        BYTE none[256] = {};
        SetKeyboardState(none);
        // Messages caused by creating the window are dispatched first and then dropped, so a
        // test's indexes into g_seen start at its own first message.
        pump();
        g_seen.clear();
    }
    void TearDown() override {
        ReleaseCapture();
        // Some tests have already destroyed the window by now, so the handle is checked first.
        if (IsWindow(wnd)) DestroyWindow(wnd);
        // Whatever is still queued is thrown away without being dispatched, or the next test's
        // first pump would receive it.
        test_DiscardMessages();
        g_seen.clear();
    }

    HWND wnd = nullptr;
};

TEST_F(PlatformWindow, ClientAreaIsTheAskedSizeAndTheWindowHasNoFrame) {
    RECT rc{};
    ASSERT_TRUE(GetClientRect(wnd, &rc));
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
    ASSERT_TRUE(GetWindowRect(wnd, &rc));
    EXPECT_EQ(rc.left, 100);
    EXPECT_EQ(rc.top, 50);
    // With no frame the outer rectangle is the client size moved to the window's position: 100 +
    // 320 = 420 across and 50 + 200 = 250 down.
    EXPECT_EQ(rc.right, 420);
    EXPECT_EQ(rc.bottom, 250);
    RECT adj{0, 0, 639, 479};
    // Even a style that normally has a caption and borders must leave the rectangle unchanged,
    // because the window has no frame to add.
    ASSERT_TRUE(AdjustWindowRect(&adj, WS_OVERLAPPEDWINDOW, FALSE));
    EXPECT_EQ(adj.left, 0);
    EXPECT_EQ(adj.right, 639);
    POINT p{10, 20};
    ASSERT_TRUE(ClientToScreen(wnd, &p));
    // Client (10, 20) plus the window origin (100, 50) gives (110, 70).
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 70);
    // The offscreen display is 1024 x 768.
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &rc));
    EXPECT_EQ(rc.right - rc.left, 1024);
    EXPECT_EQ(rc.bottom - rc.top, 768);
}

TEST_F(PlatformWindow, DestroySendsDestroyAndDropsTheWindowsMessages) {
    // One message taken from SDL into the queue, one still waiting in SDL's queue.
    PostMessage(wnd, WM_USER + 5, 0, 0);
    key(PL_SC_A, true);
    MSG m;
    // Peeking without removal transfers the waiting events but leaves them queued. The post that
    // follows is not transferred yet, so DestroyWindow has to clear both places.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    PostMessage(wnd, WM_USER + 6, 0, 0);
    EXPECT_TRUE(DestroyWindow(wnd));
    // No pump has run since the destroy, so WM_DESTROY was sent directly to the procedure, and the
    // three pending messages were not delivered.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(wnd));
    // From here on the handle is stale: posting to it fails, sending to it yields 0 and destroying
    // it again fails.
    EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 0), 0);
    g_seen.clear();
    pump();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(DestroyWindow(wnd));
}

TEST_F(PlatformWindow, ClosingTheWindowGivesWmCloseAndDefaultProcedureDestroysIt) {
    windowEvent(PL_WINDOW_CLOSE);
    pump();
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(wnd));
}

TEST_F(PlatformWindow, QuitRequestClosesTheFirstWindow) {
    // A second window of the same class gives the quit request two possible targets; the older one
    // must be chosen.
    HWND second = CreateWindowEx(0, "pltestclass", "two", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    pl_TestQuitRequest();
    MSG m;
    // With equal filter bounds only WM_CLOSE is returned. It is removed but not dispatched, so the
    // default procedure does not destroy the window before the second peek.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(m.hwnd, wnd);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    DestroyWindow(second);
}

// One key press: the message and its lParam fields.
struct KeyCase {
    u16 sc;
    // Sets the Num Lock toggle before the press. Keypad 8 gives VK_UP when it is off and
    // VK_NUMPAD8 when it is on, with the same scan code.
    bool numLock;
    WPARAM vk;
    // Expected in bits 16 to 23 of lParam. Both Enter keys share 0x1C and both Ctrl keys share
    // 0x1D, so the extended flag in bit 24 is what tells each pair apart.
    u32 scan;
    bool extended;
};

TEST_F(PlatformWindow, KeysCarryVirtualKeyScanCodeAndExtendedBit) {
    const KeyCase cases[] = {
        {PL_SC_A, false, 'A', 0x1E, false},
        {PL_SC_Z, false, 'Z', 0x2C, false},
        {PL_SC_1, false, '1', 0x02, false},
        {PL_SC_0, false, '0', 0x0B, false},
        {PL_SC_F1, false, VK_F1, 0x3B, false},
        {PL_SC_F12, false, VK_F12, 0x58, false},
        {PL_SC_ESCAPE, false, VK_ESCAPE, 0x01, false},
        {PL_SC_RETURN, false, VK_RETURN, 0x1C, false},
        {PL_SC_KP_ENTER, false, VK_RETURN, 0x1C, true},
        {PL_SC_SPACE, false, VK_SPACE, 0x39, false},
        {PL_SC_SEMICOLON, false, VK_OEM_1, 0x27, false},
        {PL_SC_UP, false, VK_UP, 0x48, true},
        {PL_SC_LEFT, false, VK_LEFT, 0x4B, true},
        {PL_SC_INSERT, false, VK_INSERT, 0x52, true},
        {PL_SC_DELETE, false, VK_DELETE, 0x53, true},
        {PL_SC_HOME, false, VK_HOME, 0x47, true},
        {PL_SC_PAGEUP, false, VK_PRIOR, 0x49, true},
        {PL_SC_PAGEDOWN, false, VK_NEXT, 0x51, true},
        {PL_SC_KP_8, false, VK_UP, 0x48, false},
        {PL_SC_KP_8, true, VK_NUMPAD8, 0x48, false},
        {PL_SC_KP_0, true, VK_NUMPAD0, 0x52, false},
        {PL_SC_KP_PERIOD, true, VK_DECIMAL, 0x53, false},
        {PL_SC_KP_PLUS, false, VK_ADD, 0x4E, false},
        {PL_SC_KP_DIVIDE, false, VK_DIVIDE, 0x35, true},
        {PL_SC_LSHIFT, false, VK_SHIFT, 0x2A, false},
        {PL_SC_RSHIFT, false, VK_SHIFT, 0x36, false},
        {PL_SC_LCTRL, false, VK_CONTROL, 0x1D, false},
        {PL_SC_RCTRL, false, VK_CONTROL, 0x1D, true},
        {PL_SC_CAPSLOCK, false, VK_CAPITAL, 0x3A, false},
        {PL_SC_PRINTSCREEN, false, VK_SNAPSHOT, 0x37, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.sc);
        BYTE state[256] = {};
        // Bit 0 of an entry is the toggle and bit 7 means held. Replacing the whole table also
        // undoes toggles left by earlier cases, such as Caps Lock.
        state[VK_NUMLOCK] = c.numLock ? 1 : 0;
        SetKeyboardState(state);
        g_seen.clear();
        key(c.sc, true);
        key(c.sc, false);
        pump();
        // WM_KEYDOWN and WM_KEYUP are adjacent numbers, so the WM_CHAR that letters and digits
        // also produce stays out and two messages remain.
        std::vector<Seen> keys = seenOf(WM_KEYDOWN, WM_KEYUP);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].msg, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(keys[0].wParam, c.vk);
        // Narrowed to unsigned so that the shifts bring in zeros. Keypad Enter pressed without Alt
        // reads 0x011C0001: repeat count 1, scan code 0x1C and the extended bit.
        u32 lp = static_cast<u32>(keys[0].lParam);
        EXPECT_EQ(lp & 0xFFFF, 1u);
        EXPECT_EQ((lp >> 16) & 0xFF, c.scan);
        EXPECT_EQ((lp >> 24) & 1, c.extended ? 1u : 0u);
        // Bit 30 says the key was already down and bit 31 says it is being released; a first press
        // has neither.
        EXPECT_EQ(lp >> 30, 0u);
        EXPECT_EQ(keys[1].msg, static_cast<UINT>(WM_KEYUP));
        EXPECT_EQ(keys[1].wParam, c.vk);
        lp = static_cast<u32>(keys[1].lParam);
        EXPECT_EQ((lp >> 16) & 0xFF, c.scan);
        // A release sets both bits, so the same keypad Enter now starts with 0xC1 in its top byte.
        EXPECT_EQ(lp >> 30, 3u);
    }
}

TEST_F(PlatformWindow, HeldKeyRepeatsWithThePreviousStateBit) {
    key(PL_SC_W, true);
    // The third argument marks an automatic repeat, which arrives as another WM_KEYDOWN with no
    // WM_KEYUP in between.
    key(PL_SC_W, true, true);
    key(PL_SC_W, true, true);
    key(PL_SC_W, false);
    pump();
    std::vector<Seen> keys = seenOf(WM_KEYDOWN, WM_KEYUP);
    ASSERT_EQ(keys.size(), 4u);
    // Bit 30 is the key's state before the message: 0 for the first press, 1 for both repeats.
    EXPECT_EQ((keys[0].lParam >> 30) & 1, 0);
    EXPECT_EQ((keys[1].lParam >> 30) & 1, 1);
    EXPECT_EQ((keys[2].lParam >> 30) & 1, 1);
    // The high bit means held. It is clear because the release has been dispatched by now.
    EXPECT_EQ(GetKeyState('W') & 0x8000, 0);
}

TEST_F(PlatformWindow, AltMakesSystemKeysAndAltAloneAsksForTheMenu) {
    key(PL_SC_LALT, true);
    key(PL_SC_X, true);
    key(PL_SC_X, false);
    key(PL_SC_LALT, false);
    // Alt alone, then Ctrl+Alt+X (not a system key).
    key(PL_SC_RALT, true);
    key(PL_SC_RALT, false);
    key(PL_SC_LCTRL, true);
    key(PL_SC_LALT, true);
    key(PL_SC_X, true);
    key(PL_SC_X, false);
    key(PL_SC_LALT, false);
    key(PL_SC_LCTRL, false);
    pump();
    struct Want {
        UINT msg;
        WPARAM vk;
        // Bit 29 of lParam, set when Alt is down as the message is made.
        bool context;
    };
    // After Alt+X, the Alt release is a plain WM_KEYUP with no context bit. Right Alt pressed
    // alone ends in WM_SYSKEYUP instead, which the default procedure answers with the menu
    // command. With Ctrl held, Alt and X stay ordinary key messages but still carry the context
    // bit.
    const Want want[] = {
        {WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYDOWN, 'X', true},  {WM_SYSKEYUP, 'X', true},
        {WM_KEYUP, VK_MENU, false},     {WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYUP, VK_MENU, true},
        {WM_KEYDOWN, VK_CONTROL, false}, {WM_KEYDOWN, VK_MENU, true},  {WM_KEYDOWN, 'X', true},
        {WM_KEYUP, 'X', true},          {WM_KEYUP, VK_MENU, false},   {WM_KEYUP, VK_CONTROL, false},
    };
    // Picked out by name, because one range from WM_KEYDOWN to WM_SYSKEYUP would also take in the
    // WM_CHAR messages between them.
    std::vector<Seen> keys;
    for (const Seen& s : g_seen)
        if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP || s.msg == WM_SYSKEYDOWN || s.msg == WM_SYSKEYUP)
            keys.push_back(s);
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].msg, want[i].msg);
        EXPECT_EQ(keys[i].wParam, want[i].vk);
        EXPECT_EQ((keys[i].lParam >> 29) & 1, want[i].context ? 1 : 0);
    }
    // Right Alt is extended; releasing Alt alone sent SC_KEYMENU (and nothing opened).
    EXPECT_EQ((keys[4].lParam >> 24) & 1, 1);
    std::vector<Seen> sys = seenOf(WM_SYSCOMMAND, WM_SYSCOMMAND);
    // Three Alt releases took place but just one asked for the menu, so neither Alt+X nor
    // Ctrl+Alt+X counts as Alt alone.
    ASSERT_EQ(sys.size(), 1u);
    // The low four bits of a system command's wParam are reserved for the system, so they are
    // masked off before comparing.
    EXPECT_EQ(sys[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_KEYMENU));
}

TEST_F(PlatformWindow, AltF4Closes) {
    key(PL_SC_LALT, true);
    // With Alt held this is a system key. The default procedure turns it into WM_CLOSE, whose own
    // default handling destroys the window. Neither key is released here; the next SetUp clears
    // the key table.
    key(PL_SC_F4, true);
    pump();
    EXPECT_FALSE(IsWindow(wnd));
    ASSERT_FALSE(seenOf(WM_CLOSE, WM_CLOSE).empty());
}

TEST_F(PlatformWindow, TranslateMessageGivesTheTypedTextAndControlCharacters) {
    // Shift+A typed: SDL sends the key, then its text.
    key(PL_SC_LSHIFT, true);
    key(PL_SC_A, true);
    text("A");
    key(PL_SC_A, false);
    key(PL_SC_LSHIFT, false);
    // A letter of the code page, Enter, Backspace, Escape and Tab, which have no text.
    key(PL_SC_E, true);
    // The two bytes are UTF-8 for U+00E9, which must arrive as the single code page byte 0xE9.
    text("\xC3\xA9");
    key(PL_SC_E, false);
    key(PL_SC_RETURN, true);
    key(PL_SC_BACKSPACE, true);
    key(PL_SC_ESCAPE, true);
    key(PL_SC_TAB, true);
    // Ctrl+C, and an arrow key, which types nothing.
    key(PL_SC_LCTRL, true);
    // No text is injected for this key. Ctrl with a letter gives the letter's low five bits: 'C'
    // is 0x43, so the character is 3.
    key(PL_SC_C, true);
    key(PL_SC_LCTRL, false);
    key(PL_SC_DOWN, true);
    key(PL_SC_DOWN, false);
    // Text with no key (an input method): its own characters; outside the code page: '?'.
    text("\xE2\x82\xAC\xE4\xB8\x80");
    pump();
    std::vector<WPARAM> chars;
    for (size_t i = 0; i < g_seen.size(); i++) {
        if (g_seen[i].msg != WM_CHAR) continue;
        chars.push_back(g_seen[i].wParam);
        // Each character follows the message it was made from.
        if (i > 0 && chars.size() <= 7) {
            // The first seven characters stem from key presses. The last two come from text alone,
            // so they have no key message before them and are left out of this check.
            EXPECT_EQ(g_seen[i - 1].msg, static_cast<UINT>(WM_KEYDOWN));
        }
    }
    // In order: two typed letters, Enter, Backspace, Escape, Tab, Ctrl+C, then the euro sign as
    // 0x80 and a character the code page lacks. The Down arrow adds nothing.
    const std::vector<WPARAM> want = {'A', 0xE9, 13, 8, 27, 9, 3, 0x80, '?'};
    EXPECT_EQ(chars, want);
    // The character carries the key message's lParam.
    for (size_t i = 1; i < g_seen.size(); i++)
        if (g_seen[i].msg == WM_CHAR && g_seen[i].wParam == 'A') {
            // The scan code and repeat count thus travel with the character. The loop starts at 1
            // so that i - 1 is a valid index.
            EXPECT_EQ(g_seen[i].lParam, g_seen[i - 1].lParam);
        }
}

TEST_F(PlatformWindow, MouseMessagesCarryClientPositionAndButtonFlags) {
    motion(10, 20);
    key(PL_SC_LSHIFT, true);
    button(PL_BUTTON_LEFT, true, 11, 21);
    // Lies outside the client area, left of it and below it, so the negative x has to survive
    // being packed into 16 bits.
    motion(-5, 300);
    button(PL_BUTTON_RIGHT, true, 12, 22);
    button(PL_BUTTON_LEFT, false, 12, 22);
    key(PL_SC_LSHIFT, false);
    button(PL_BUTTON_RIGHT, false, 13, 23);
    button(PL_BUTTON_MIDDLE, true, 13, 23);
    button(PL_BUTTON_MIDDLE, false, 13, 23);
    pump();
    struct Want {
        UINT msg;
        WPARAM flags;
        int x, y;
    };
    // The flags describe the state after the event: a press includes its own button and a release
    // leaves it out. The left release at (12, 22) still shows the right button and Shift; the
    // right release shows nothing because Shift went up before it.
    const Want want[] = {
        {WM_MOUSEMOVE, 0, 10, 20},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 11, 21},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, -5, 300},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_SHIFT, 12, 22},
        {WM_LBUTTONUP, MK_RBUTTON | MK_SHIFT, 12, 22},
        {WM_RBUTTONUP, 0, 13, 23},
        {WM_MBUTTONDOWN, MK_MBUTTON, 13, 23},
        {WM_MBUTTONUP, 0, 13, 23},
    };
    std::vector<Seen> mouse = seenOf(WM_MOUSEFIRST, WM_MOUSELAST);
    ASSERT_EQ(mouse.size(), std::size(want));
    for (size_t i = 0; i < mouse.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mouse[i].msg, want[i].msg);
        EXPECT_EQ(mouse[i].wParam, want[i].flags);
        // This macro sign-extends the low word. Read as unsigned, -5 would be 65531.
        EXPECT_EQ(GET_X_LPARAM(mouse[i].lParam), want[i].x);
        EXPECT_EQ(GET_Y_LPARAM(mouse[i].lParam), want[i].y);
    }
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    // The cursor position is in screen coordinates: the last client point (13, 23) plus the window
    // origin (100, 50).
    EXPECT_EQ(p.x, 113);
    EXPECT_EQ(p.y, 73);
}

TEST_F(PlatformWindow, DoubleClicksOnlyForClassesThatAskForThem) {
    // The last argument is the click count. This window's class lacks CS_DBLCLKS, so even a second
    // click arrives as a plain WM_LBUTTONDOWN.
    button(PL_BUTTON_LEFT, true, 5, 5, 2);
    button(PL_BUTTON_LEFT, false, 5, 5, 2);
    pump();
    ASSERT_EQ(seenOf(WM_LBUTTONDOWN, WM_LBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(seenOf(WM_LBUTTONDBLCLK, WM_LBUTTONDBLCLK).empty());

    HWND dbl = CreateWindowEx(0, "PLTESTDBLCLASS", "d", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dbl, nullptr);
    HWND mainWnd = PlTestInput::wnd;
    // Redirects the injected input to the new window; the old target is put back before this one
    // is destroyed.
    PlTestInput::wnd = dbl;
    g_seen.clear();
    button(PL_BUTTON_LEFT, true, 5, 5, 1);
    button(PL_BUTTON_LEFT, false, 5, 5, 1);
    button(PL_BUTTON_LEFT, true, 5, 5, 2);
    button(PL_BUTTON_LEFT, false, 5, 5, 2);
    pump();
    // The range covers down, up and double click for the left button, so the two clicks give down,
    // up, double click, up, and index 2 is the second press.
    std::vector<Seen> m = seenOf(WM_LBUTTONDOWN, WM_LBUTTONDBLCLK);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[2].msg, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(m[2].wnd, dbl);
    PlTestInput::wnd = mainWnd;
    DestroyWindow(dbl);
}

TEST_F(PlatformWindow, WheelGivesDeltaInTheHighWord) {
    // Sets the position the wheel messages will carry: client (30, 40) becomes screen (130, 90).
    motion(30, 40);
    wheel(1);
    wheel(-2);
    // Passing true reverses the direction, so one step up arrives as -120. A step is worth 120,
    // which makes -2 steps -240.
    wheel(1, true);
    pump();
    std::vector<Seen> w = seenOf(WM_MOUSEWHEEL, WM_MOUSEWHEEL);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w[0].wParam), 120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w[1].wParam), -240);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w[2].wParam), -120);
    // The wheel's position is in screen coordinates.
    EXPECT_EQ(GET_X_LPARAM(w[0].lParam), 130);
    EXPECT_EQ(GET_Y_LPARAM(w[0].lParam), 90);
}

TEST_F(PlatformWindow, FocusGivesActivationAndFocusMessagesAndEndsTheCapture) {
    windowEvent(PL_WINDOW_FOCUS_GAINED);
    pump();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_ACTIVATEAPP));
    EXPECT_EQ(g_seen[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_SETFOCUS));

    // Capture is taken while the window has focus, so that losing focus has something to end.
    SetCapture(wnd);
    EXPECT_EQ(GetCapture(), wnd);
    g_seen.clear();
    windowEvent(PL_WINDOW_FOCUS_LOST);
    pump();
    ASSERT_EQ(g_seen.size(), 3u);
    // The capture ends first, before the application is told it is inactive and the window loses
    // focus.
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_ACTIVATEAPP));
    EXPECT_EQ(g_seen[1].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(g_seen[2].msg, static_cast<UINT>(WM_KILLFOCUS));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PlatformWindow, ReleaseCaptureTellsTheWindow) {
    // The return value is the previous holder, which is null because no window had the capture.
    EXPECT_EQ(SetCapture(wnd), nullptr);
    ReleaseCapture();
    // Nothing was pumped, so the message was sent directly to the procedure before ReleaseCapture
    // returned.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_CAPTURECHANGED));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PlatformWindow, MessagesPostedFromOtherThreadsKeepTheirPlaceAmongInput) {
    key(PL_SC_A, true);
    // Joining at once makes sure the post is finished before the next key is injected, which fixes
    // the expected order.
    std::thread([this] { PostMessage(wnd, WM_USER + 1, 1, 0); }).join();
    key(PL_SC_B, true);
    std::thread([this] { PostMessage(wnd, WM_USER + 1, 2, 0); }).join();
    key(PL_SC_C, true);
    pump();
    std::vector<WPARAM> order;
    for (const Seen& s : g_seen)
        if (s.msg == WM_KEYDOWN || s.msg == WM_USER + 1) order.push_back(s.wParam);
    // wParam holds the virtual key for key messages and the number 1 or 2 for the posted ones, so
    // one list shows how they interleave.
    const std::vector<WPARAM> want = {'A', 1, 'B', 2, 'C'};
    EXPECT_EQ(order, want);
    for (u16 sc : {PL_SC_A, PL_SC_B, PL_SC_C}) key(sc, false);
    pump();
}

TEST_F(PlatformWindow, ManyThreadsPostingLoseNothingAndKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([this, t] {
            // wParam names the thread and lParam numbers its messages from 0, which is what lets
            // the check below separate the four streams.
            for (int i = 0; i < kEach; i++) ASSERT_TRUE(PostMessage(wnd, WM_USER + 2, t, i));
        });
    for (std::thread& th : threads) th.join();
    pump();
    // The next number expected from each thread. Threads may interleave freely, but each one's
    // numbers must rise by one.
    int next[kThreads] = {};
    int count = 0;
    for (const Seen& s : g_seen) {
        if (s.msg != WM_USER + 2) continue;
        count++;
        EXPECT_EQ(s.lParam, next[s.wParam]);
        // Continues from the number that was seen, so a single gap is reported once: after 3, a 5
        // fails against 4 and then 6 is expected.
        next[s.wParam] = static_cast<int>(s.lParam) + 1;
    }
    EXPECT_EQ(count, kThreads * kEach);
}

TEST_F(PlatformWindow, PeekFiltersAndQuitWaitsInOrder) {
    PostMessage(wnd, WM_USER, 1, 0);
    motion(1, 1);
    // Quit goes in between two posts; the reads below must return the messages in this order.
    PostQuitMessage(7);
    PostMessage(wnd, WM_USER, 2, 0);
    MSG m;
    // Only the mouse range: the mouse message, the rest stays.
    ASSERT_TRUE(PeekMessage(&m, wnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_FALSE(PeekMessage(&m, wnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
    // Looking leaves the message in place.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    // The thread's own messages only.
    ASSERT_TRUE(PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
    // The -1 handle matches messages that belong to no window, so the window's earlier messages
    // are passed over to reach the quit.
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 1u);
    // GetMessage returns FALSE for WM_QUIT and still fills in the message, with the exit code in
    // wParam. The quit does not close the queue: the post made after it is returned next.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PlatformWindow, GetMessageWaitsForAPostFromAnotherThread) {
    std::thread poster([this] {
        // The delay gives GetMessage time to find the queue empty and start waiting.
        Sleep(50);
        PostMessage(wnd, WM_USER + 3, 0, 0);
    });
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    poster.join();
}

TEST_F(PlatformWindow, LockKeysAreKeptHereAndFlipOnAPress) {
    BYTE state[256] = {};
    SetKeyboardState(state);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
    key(PL_SC_CAPSLOCK, true);
    pump();
    // Bit 0 is the toggle and the high bit says the key is held, so both are set while Caps Lock
    // is still down.
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 0x8000, 0);
    key(PL_SC_CAPSLOCK, true, true);  // held: no further flip
    key(PL_SC_CAPSLOCK, false);
    pump();
    // Exactly 1 means switched on and no longer held. The repeat did not flip the toggle, or this
    // would be 0.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    key(PL_SC_CAPSLOCK, true);
    key(PL_SC_CAPSLOCK, false);
    pump();
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);

    // Synthesised presses reach the window and flip the toggle at once.
    g_seen.clear();
    INPUT in[2]{};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_NUMLOCK;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    // Checked before pump(), so the toggle has to come from SendInput itself and not from
    // dispatching the messages.
    EXPECT_EQ(GetKeyState(VK_NUMLOCK), 1);
    pump();
    std::vector<Seen> keys = seenOf(WM_KEYDOWN, WM_KEYUP);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_NUMLOCK));
}

TEST_F(PlatformWindow, CursorShowCountAndPosition) {
    // ShowCursor returns a running count that starts at 0; the cursor shows while it is not
    // negative. The calls balance, so the count ends where it began.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    ASSERT_TRUE(SetCursorPos(150, 80));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 80);
}

TEST(PlatformMessageBox, WithoutADisplayItGoesToStderrWithTheDefaultButton) {
    ::testing::internal::CaptureStderr();
    // Byte 0x80 is the euro sign in the code page and comes out as the three UTF-8 bytes looked
    // for below.
    EXPECT_EQ(MessageBox(nullptr, "Disk \x80 full", "Software Error", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "Go on?", "Question", MB_YESNO), IDYES);
    // The second button of a Yes/No box is No. Without this flag the first one, Yes, is the
    // answer.
    EXPECT_EQ(MessageBox(nullptr, "Go on?", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Software Error: Disk \xE2\x82\xAC full\n"), std::string::npos);
    EXPECT_NE(err.find("Question: Go on?\n"), std::string::npos);
}

}  // namespace
