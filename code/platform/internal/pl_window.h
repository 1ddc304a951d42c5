// Inside the platform layer only: key translation, text code pages, and the parts of
// the layer that are stopped when the process ends.
#pragma once
#include <SDL2/SDL.h>

#include <string>

#include "platform/types.h"

// What a physical key is in Windows terms.
struct PlKeyInfo {
    u8 vk;        // virtual key; 0 for keys the layer does not report
    u8 scan;      // set-1 scan code
    bool extended;  // the E0-prefixed keys: bit 24 of a key message's lParam
};
// The keypad's digit and point keys give VK_NUMPADn / VK_DECIMAL while Num Lock is on,
// else the navigation keys they carry (not extended, unlike the separate block).
PlKeyInfo pl_KeyOfScancode(SDL_Scancode sc, bool numLock);

// Windows-1252 text to UTF-8 (titles, message boxes) and back (typed text; characters
// outside the code page become '?').
std::string pl_Utf8FromAnsi(const char* text);
std::string pl_AnsiFromUtf8(const char* text);
// The code point of one Windows-1252 byte.
u32 pl_CodePointOfAnsi(u8 byte);

// Stops every multimedia timer and waits for their threads.
void pl_KillAllTimers();

// A full-screen device shows its back buffer (backWidth x backHeight) scaled into the
// rectangle (left, top, width, height) of its window, in window pixels. Mouse points in
// that window then arrive in back-buffer pixels, and SetCursorPos places the pointer the
// same way, as after a display mode change. A width of 0 turns the mapping off.
void pl_SetPointerMap(SDL_Window* window, int left, int top, int width, int height, int backWidth, int backHeight);
