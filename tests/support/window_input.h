// Windows for the tests that drive the window layer headless: plain windows, SDL events
// pushed to them as the offscreen driver would deliver them, and the queue emptied.
#pragma once
#include "platform/pl_sdl.h"
#include "platform/window.h"

// A window of the class, w x h at the origin; the class (registered on first use) answers
// 0 to every message. Null when the window cannot be made.
HWND test_QuietWindow(const char* className, const char* title, int w, int h);

// Takes every waiting message off the queue without dispatching it.
void test_DiscardMessages();

// Events for the SDL window `id`; each push is checked.
struct SdlInput {
    Uint32 id = 0;

    void key(SDL_Scancode sc, bool down, bool repeat = false);
    void text(const char* utf8);
    void motion(int x, int y);
    void button(Uint8 which, bool down, int x, int y, Uint8 clicks = 1);
    void wheel(int notches, bool flipped = false);
    void windowEvent(Uint8 event);
};
