// KeyMgr: key ring, key-down table, mouse state and callback, cursor and lock keys.
#include "core/key.h"

#include <cstring>

#include "core/sys.h"

// Keeps the keyboard and mouse state that window messages feed and game code reads later. Key
// downs mark a table of held keys and enter a ring of events; a following character message fills
// in the newest stored event, and a reader takes events out oldest first. Mouse messages update
// one shared record before the single callback is called with a code and the button word. Further
// functions measure motion relative to a fixed client point, move the cursor's show count and flip
// the lock keys.
KeyBlockRecord KeyBlock;
// A reference to the array inside KeyBlock, not a copy, so both names read and write the same
// bytes.
u8 (&KeyDownTable)[256] = KeyBlock.keyDown;
MouseStateRecord MouseState;

namespace {

constexpr LPARAM kExtendedBit = 1 << 24;
constexpr LPARAM kPreviousStateBit = 1 << 30;

// The cast to i16 keeps the sign: 0xFFFE becomes -2. Client coordinates go negative when a
// captured mouse leaves the window to the left or top.
i32 lowSigned(uintptr_t v) { return static_cast<i16>(v & 0xFFFF); }
i32 highSigned(uintptr_t v) { return static_cast<i16>((v >> 16) & 0xFFFF); }

void callMouse(u32 code) { MouseState.callback(code, MouseState.buttons); }

}  // namespace

KeyEvent* key_PushKeyEvent(WPARAM key, LPARAM lParam) {
    // An event that is not stored must not take the character of the next WM_CHAR
    // away from an older event.
    if (KeyBlock.inputDisabled) {
        KeyBlock.lastEvent = nullptr;
        return nullptr;
    }
    // A full ring keeps what it holds and drops the new event (one slot stays free, so
    // that a full ring is not mistaken for an empty one).
    u32 next = (KeyBlock.writeIndex + 1) & (KEY_RING_SIZE - 1);
    // Indices wrap by the mask, so 127 + 1 becomes 0. With read at 0 and write at 127 the ring
    // holds 127 events and counts as full.
    if (next == KeyBlock.readIndex) {
        KeyBlock.lastEvent = nullptr;
        return nullptr;
    }
    KeyEvent* ev = &KeyBlock.ring[KeyBlock.writeIndex];
    KeyBlock.writeIndex = next;
    KeyBlock.lastEvent = ev;
    ev->key = static_cast<u8>(key);
    ev->ch = 0;
    // Ctrl and Shift come from the key-down table, which key_OnKeyDown updates before the push;
    // the press of Ctrl itself therefore carries KEY_FLAG_CTRL. Each flag is a separate bit added
    // at most once, so adding equals or-ing.
    u16 flags = KeyBlock.keyDown[VK_CONTROL] ? KEY_FLAG_CTRL : 0;
    if (KeyBlock.keyDown[VK_SHIFT]) flags += KEY_FLAG_SHIFT;
    if (lParam & kExtendedBit) flags += KEY_FLAG_EXTENDED;
    if (lParam & kPreviousStateBit) flags += KEY_FLAG_REPEAT;
    ev->flags = flags;
    return ev;
}

void key_OnKeyDown(WPARAM key, LPARAM lParam) {
    KeyBlock.keyDown[key & 0xFF] = 1;
    key_PushKeyEvent(key, lParam);
}

void key_OnKeyUp(WPARAM key, LPARAM) { KeyBlock.keyDown[key & 0xFF] = 0; }

void key_OnChar(WPARAM ch) {
    if (KeyBlock.lastEvent) KeyBlock.lastEvent->ch = static_cast<u8>(ch);
}

// Packs the oldest event and frees its slot. Shift+A with its character already delivered gives
// 0x02004141: flags 0x200, character 0x41, key 0x41.
u32 key_GetKeyEvent() {
    if (KeyBlock.readIndex == KeyBlock.writeIndex) return 0;
    const KeyEvent& ev = KeyBlock.ring[KeyBlock.readIndex];
    KeyBlock.readIndex = (KeyBlock.readIndex + 1) & (KEY_RING_SIZE - 1);
    return static_cast<u32>(ev.key) | (static_cast<u32>(ev.ch) << 8) | (static_cast<u32>(ev.flags) << 16);
}

// Drops waiting events only; the held keys and the disabled switch stay, unlike in key_ResetAll.
void key_FlushKeyEvents() {
    KeyBlock.readIndex = 0;
    KeyBlock.writeIndex = 0;
}

void key_ResetAll() {
    KeyBlock.readIndex = 0;
    KeyBlock.writeIndex = 0;
    KeyBlock.inputDisabled = 0;
    memset(KeyBlock.keyDown, 0, sizeof KeyBlock.keyDown);
    KeyBlock.lastEvent = nullptr;
    memset(KeyBlock.ring, 0, sizeof KeyBlock.ring);
}

void key_ClearKeyStates() { memset(KeyBlock.keyDown, 0, sizeof KeyBlock.keyDown); }

// Stops only the storing of new events: the key-down table is still kept up to date, and events
// already in the ring can still be read.
void key_SetKeyRingDisabled(u32 disabled) { KeyBlock.inputDisabled = disabled; }

void key_OnMouseMessage(WPARAM buttons, LPARAM lParam, UINT message, int updatePosition) {
    if (updatePosition) {
        MouseState.x = lowSigned(static_cast<uintptr_t>(lParam));
        MouseState.y = highSigned(static_cast<uintptr_t>(lParam));
    }
    MouseState.buttons = static_cast<u32>(buttons);
    // Recorded before the callback test, so a click counts even when no callback is set.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) MouseState.pressedSince |= 1;
    if (!MouseState.callback) return;
    switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
        callMouse(KEY_MOUSE_LEFT_DOWN);
        break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
        callMouse(KEY_MOUSE_LEFT_UP);
        break;
    case WM_NCRBUTTONDOWN:
    case WM_RBUTTONDOWN:
        callMouse(KEY_MOUSE_RIGHT_DOWN);
        break;
    case WM_NCRBUTTONUP:
    case WM_RBUTTONUP:
        callMouse(KEY_MOUSE_RIGHT_UP);
        break;
    case WM_NCMBUTTONDOWN:
    case WM_MBUTTONDOWN:
        callMouse(KEY_MOUSE_MIDDLE_DOWN);
        break;
    case WM_NCMBUTTONUP:
    case WM_MBUTTONUP:
        callMouse(KEY_MOUSE_MIDDLE_UP);
        break;
    case WM_MOUSEMOVE:
        callMouse(KEY_MOUSE_MOVE);
        break;
    case WM_MOUSEWHEEL:
        // The high word of wParam is the signed wheel delta. Fine-grained wheels send parts of a
        // notch, so the rest is carried over: a delta of 200 gives one forward call and leaves 80,
        // and a further 40 gives the second.
        MouseState.wheelRemainder += highSigned(buttons);
        while (MouseState.wheelRemainder >= WHEEL_DELTA) {
            MouseState.wheelRemainder -= WHEEL_DELTA;
            callMouse(KEY_MOUSE_WHEEL_FORWARD);
        }
        while (MouseState.wheelRemainder <= -WHEEL_DELTA) {
            MouseState.wheelRemainder += WHEEL_DELTA;
            callMouse(KEY_MOUSE_WHEEL_BACK);
        }
        break;
    default:
        callMouse(message);
        break;
    }
}

void key_SetMouseCallback(KeyMouseCallback callback) { MouseState.callback = callback; }

// Clears the callback too, so it has to be set again afterwards.
void key_ResetMouse() { MouseState = MouseStateRecord{}; }

void key_CenterCursor() {
    POINT origin{0, 0};
    RECT rc{0, 0, 0, 0};
    ClientToScreen(SysSettings.mainWindow, &origin);
    GetClientRect(SysSettings.mainWindow, &rc);
    SetCursorPos(origin.x + (rc.right >> 1), origin.y + (rc.bottom >> 1));
}

i32 key_ReadMouseDelta() {
    MSG msg;
    // The range ends at WM_MBUTTONDBLCLK, so wheel messages stay queued for the normal message
    // loop.
    while (PeekMessage(&msg, SysSettings.mainWindow, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE))
        key_OnMouseMessage(msg.wParam, msg.lParam, msg.message, 1);
    POINT centre{320, 240};
    ClientToScreen(SysSettings.mainWindow, &centre);
    SetCursorPos(centre.x, centre.y);
    // Motion is the distance from the point where the last call left the cursor: a last position
    // of (330, 236) gives dx 10 and dy -4. Storing 320, 240 afterwards makes a call without new
    // messages yield 0.
    MouseState.dx = MouseState.x - 320;
    MouseState.dy = MouseState.y - 240;
    MouseState.x = 320;
    MouseState.y = 240;
    return MouseState.dy;
}

// Windows shows the cursor while its count is 0 or more, so this lowers the count until it is
// negative. It lowers it at least once, even when the cursor is already hidden.
int key_HideCursor() {
    int count;
    do {
        count = ShowCursor(FALSE);
    } while (count >= 0);
    return count;
}

int key_HideCursorAgain() { return key_HideCursor(); }

int key_ShowCursor() {
    int count;
    do {
        count = ShowCursor(TRUE);
    } while (count < 0);
    return count;
}

// Raises the count by one step, which shows the cursor only if the count thereby reaches 0.
void key_ShowCursorOnce() { ShowCursor(TRUE); }

namespace {
// A lock key is on by its toggle bit; the down bit only says it is held.
u32 lockState(u32 vk) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return 0;
    return state[vk & 0xFF] & 1;
}
}  // namespace

u32 key_GetScrollLock() { return lockState(VK_SCROLL); }
u32 key_GetCapsLock() { return lockState(VK_CAPITAL); }
u32 key_GetNumLock() { return lockState(VK_NUMLOCK); }

void key_SetScrollLock(u32 on) { key_SetLockKey(VK_SCROLL, on); }
void key_SetCapsLock(u32 on) { key_SetLockKey(VK_CAPITAL, on); }
void key_SetNumLock(u32 on) { key_SetLockKey(VK_NUMLOCK, on); }

void key_SetLockKey(u32 vk, u32 on) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return;
    u32 want = on ? 1 : 0;
    // The simulated press toggles the key, so sending it when the state already matches would turn
    // the lock the wrong way.
    if ((state[vk & 0xFF] & 1) == want) return;
    INPUT in[2]{};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = static_cast<WORD>(vk);
    in[0].ki.wScan = static_cast<WORD>(vk);
    in[0].ki.dwFlags = 0;
    in[0].ki.time = 0;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    in[1].ki.time = 10;
    SendInput(2, in, sizeof(INPUT));
    // SendInput only queues the press; writing the toggle bit here lets a lock query on this
    // thread see the new state before those messages are handled.
    state[vk & 0xFF] = static_cast<BYTE>(want);
    SetKeyboardState(state);
}
