// Input as the desktop delivers it to a window, for tests: events pushed into the window
// layer's queue behind what is already there, turned into window messages by the next
// message pump. Keys are physical keys by their USB usage numbers, the numbering the
// window layer translates from.
#pragma once
#include "platform/types.h"

enum PlTestScancode : u16 {
    PL_SC_A = 4,
    PL_SC_B = 5,
    PL_SC_C = 6,
    PL_SC_D = 7,
    PL_SC_E = 8,
    PL_SC_F = 9,
    PL_SC_G = 10,
    PL_SC_H = 11,
    PL_SC_I = 12,
    PL_SC_J = 13,
    PL_SC_K = 14,
    PL_SC_L = 15,
    PL_SC_M = 16,
    PL_SC_N = 17,
    PL_SC_O = 18,
    PL_SC_P = 19,
    PL_SC_Q = 20,
    PL_SC_R = 21,
    PL_SC_S = 22,
    PL_SC_T = 23,
    PL_SC_U = 24,
    PL_SC_V = 25,
    PL_SC_W = 26,
    PL_SC_X = 27,
    PL_SC_Y = 28,
    PL_SC_Z = 29,
    PL_SC_1 = 30,
    PL_SC_2 = 31,
    PL_SC_3 = 32,
    PL_SC_4 = 33,
    PL_SC_5 = 34,
    PL_SC_6 = 35,
    PL_SC_7 = 36,
    PL_SC_8 = 37,
    PL_SC_9 = 38,
    PL_SC_0 = 39,
    PL_SC_RETURN = 40,
    PL_SC_ESCAPE = 41,
    PL_SC_BACKSPACE = 42,
    PL_SC_TAB = 43,
    PL_SC_SPACE = 44,
    PL_SC_MINUS = 45,
    PL_SC_EQUALS = 46,
    PL_SC_LEFTBRACKET = 47,
    PL_SC_RIGHTBRACKET = 48,
    PL_SC_BACKSLASH = 49,
    PL_SC_SEMICOLON = 51,
    PL_SC_APOSTROPHE = 52,
    PL_SC_GRAVE = 53,
    PL_SC_COMMA = 54,
    PL_SC_PERIOD = 55,
    PL_SC_SLASH = 56,
    PL_SC_CAPSLOCK = 57,
    PL_SC_F1 = 58,
    PL_SC_F2 = 59,
    PL_SC_F3 = 60,
    PL_SC_F4 = 61,
    PL_SC_F5 = 62,
    PL_SC_F6 = 63,
    PL_SC_F7 = 64,
    PL_SC_F8 = 65,
    PL_SC_F9 = 66,
    PL_SC_F10 = 67,
    PL_SC_F11 = 68,
    PL_SC_F12 = 69,
    PL_SC_PRINTSCREEN = 70,
    PL_SC_SCROLLLOCK = 71,
    PL_SC_PAUSE = 72,
    PL_SC_INSERT = 73,
    PL_SC_HOME = 74,
    PL_SC_PAGEUP = 75,
    PL_SC_DELETE = 76,
    PL_SC_END = 77,
    PL_SC_PAGEDOWN = 78,
    PL_SC_RIGHT = 79,
    PL_SC_LEFT = 80,
    PL_SC_DOWN = 81,
    PL_SC_UP = 82,
    PL_SC_NUMLOCK = 83,
    PL_SC_KP_DIVIDE = 84,
    PL_SC_KP_MULTIPLY = 85,
    PL_SC_KP_MINUS = 86,
    PL_SC_KP_PLUS = 87,
    PL_SC_KP_ENTER = 88,
    PL_SC_KP_1 = 89,
    PL_SC_KP_2 = 90,
    PL_SC_KP_3 = 91,
    PL_SC_KP_4 = 92,
    PL_SC_KP_5 = 93,
    PL_SC_KP_6 = 94,
    PL_SC_KP_7 = 95,
    PL_SC_KP_8 = 96,
    PL_SC_KP_9 = 97,
    PL_SC_KP_0 = 98,
    PL_SC_KP_PERIOD = 99,
    PL_SC_LCTRL = 224,
    PL_SC_LSHIFT = 225,
    PL_SC_LALT = 226,
    PL_SC_LGUI = 227,
    PL_SC_RCTRL = 228,
    PL_SC_RSHIFT = 229,
    PL_SC_RALT = 230,
    PL_SC_RGUI = 231,
};

enum PlTestButton : u8 { PL_BUTTON_LEFT = 1, PL_BUTTON_MIDDLE = 2, PL_BUTTON_RIGHT = 3 };

enum PlTestWindowEvent : u8 {
    PL_WINDOW_FOCUS_GAINED,
    PL_WINDOW_FOCUS_LOST,
    PL_WINDOW_CLOSE,
    PL_WINDOW_MINIMIZED,
    PL_WINDOW_RESTORED,
};

// The events of one window. A push the queue refuses ends the process with a message.
struct PlTestInput {
    HWND wnd = nullptr;

    void key(u16 scancode, bool down, bool repeat = false) const;
    // UTF-8 text as typed (at most 31 bytes).
    void text(const char* utf8) const;
    void motion(int x, int y) const;
    void button(u8 which, bool down, int x, int y, u8 clicks = 1) const;
    // Wheel notches away from the user; `flipped` as a natural-scrolling device reports them.
    void wheel(int notches, bool flipped = false) const;
    void windowEvent(PlTestWindowEvent event) const;
};

// The desktop's request to end the program (not aimed at a window).
void pl_TestQuitRequest();
// What the desktop shows of a window: its title (UTF-8) and whether it is shown.
const char* pl_TestWindowTitle(HWND wnd);
bool pl_TestWindowShown(HWND wnd);

// A key typed at the X server the windows are on (DISPLAY), pressed and released as a
// person at the display types it (XTEST): the server, not the test, decides which window
// gets it, the one holding its input focus. Letters, digits, Return, Escape and Space;
// false for another key or without an X server that offers XTEST.
bool pl_TestTypeAtDisplay(u16 scancode);
