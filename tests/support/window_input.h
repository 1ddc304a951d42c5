// Input for the tests that drive the window layer headless: SDL events pushed to a window
// as the offscreen driver would deliver them, and the message queue emptied.
#pragma once
#include "platform/pl_sdl.h"
#include "platform/window.h"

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
