// KeyMgr: the keyboard and mouse manager. The window procedure hands it the key and
// mouse messages; it keeps a ring of key events, the table of keys held down, the
// mouse position, buttons and relative motion, calls one mouse callback with small
// event codes, and offers the cursor's visibility and the lock keys. Main thread only.
#pragma once
#include "platform/types.h"
#include "platform/win/window.h"

// One key press, read as a 32-bit word: byte 0 the virtual key, byte 1 the character
// WM_CHAR delivered for it (0 until then), bits 16-31 the flags.
struct KeyEvent {
    u8 key;
    u8 ch;
    u16 flags;
};
constexpr u16 KEY_FLAG_CTRL = 0x800;
constexpr u16 KEY_FLAG_SHIFT = 0x200;
constexpr u16 KEY_FLAG_EXTENDED = 0x100;  // bit 24 of the key message's lParam
constexpr u16 KEY_FLAG_REPEAT = 0x80;     // bit 30: the key was already down

constexpr u32 KEY_RING_SIZE = 128;

struct KeyBlockRecord {
    u32 readIndex;  // 0..127
    u32 writeIndex;
    u32 inputDisabled;
    u8 keyDown[256];  // by virtual key, 1 = down
    KeyEvent* lastEvent;  // the most recently pushed event, for its WM_CHAR
    KeyEvent ring[KEY_RING_SIZE];
};
extern KeyBlockRecord KeyBlock;
// The key-down table, by virtual key.
extern u8 (&KeyDownTable)[256];

// Mouse event codes handed to the callback; any other mouse message is passed as its
// message number.
constexpr u32 KEY_MOUSE_MOVE = 1;
constexpr u32 KEY_MOUSE_LEFT_DOWN = 2;
constexpr u32 KEY_MOUSE_LEFT_UP = 4;
constexpr u32 KEY_MOUSE_RIGHT_DOWN = 8;
constexpr u32 KEY_MOUSE_RIGHT_UP = 16;
constexpr u32 KEY_MOUSE_MIDDLE_DOWN = 32;
constexpr u32 KEY_MOUSE_MIDDLE_UP = 64;
constexpr u32 KEY_MOUSE_WHEEL_FORWARD = 256;  // one notch, 120 units of wheel delta
constexpr u32 KEY_MOUSE_WHEEL_BACK = 512;

// Non-client button word bits (kept by the window procedure).
constexpr u32 KEY_NC_LEFT = 1;
constexpr u32 KEY_NC_RIGHT = 2;
constexpr u32 KEY_NC_MIDDLE = 16;

typedef void (*KeyMouseCallback)(u32 code, u32 buttons);

struct MouseStateRecord {
    i32 x;  // client coordinates of the last position message
    i32 y;
    u32 buttons;  // wParam of the last mouse message, or the non-client button word
    i32 dx;       // relative motion, from key_ReadMouseDelta
    i32 dy;
    i32 wheelRemainder;
    KeyMouseCallback callback;
    // Buttons pressed since the menus last looked (bit 0 left), so that a click whose
    // press and release both arrive between two frames (a touchpad tap) still counts.
    u32 pressedSince;
};
extern MouseStateRecord MouseState;

void key_OnKeyDown(WPARAM key, LPARAM lParam);
void key_OnKeyUp(WPARAM key, LPARAM lParam);
void key_OnChar(WPARAM ch);
// The stored event, or null when nothing was stored (ring disabled or full).
KeyEvent* key_PushKeyEvent(WPARAM key, LPARAM lParam);
// The next event as a 32-bit word, 0 when the ring is empty.
u32 key_GetKeyEvent();
void key_FlushKeyEvents();
void key_ResetAll();
void key_ClearKeyStates();
void key_SetKeyRingDisabled(u32 disabled);

void key_OnMouseMessage(WPARAM buttons, LPARAM lParam, UINT message, int updatePosition);
void key_SetMouseCallback(KeyMouseCallback callback);
void key_ResetMouse();
void key_CenterCursor();
// Takes the waiting mouse messages, puts the cursor back at client (320, 240) and
// keeps the motion in dx, dy; returns dy.
i32 key_ReadMouseDelta();

// Cursor visibility through the show count; each returns the count.
int key_HideCursor();
int key_HideCursorAgain();
int key_ShowCursor();
void key_ShowCursorOnce();

// Lock keys: 1 when on (toggled), else 0.
u32 key_GetScrollLock();
u32 key_GetCapsLock();
u32 key_GetNumLock();
void key_SetScrollLock(u32 on);
void key_SetCapsLock(u32 on);
void key_SetNumLock(u32 on);
void key_SetLockKey(u32 vk, u32 on);
