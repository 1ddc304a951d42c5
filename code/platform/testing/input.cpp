/*
 * Plays the desktop's part for a window by queueing made-up SDL events. Each PlTestInput method
 * zeroes an event, fills in the fields for its kind, stamps it with the window's SDL id and passes
 * it to push, which queues it or aborts the process. Events only wait in the queue, so a test must
 * pump messages before it checks their effect.
 */
#include "platform/testing/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal/pl_sdl.h"

namespace {

// A handle without an SDL window gives 0, which SDL uses for no window, so the event is still
// queued.
Uint32 idOf(HWND wnd) {
    SDL_Window* w = pl_SdlWindowOf(wnd);
    return w ? SDL_GetWindowID(w) : 0;
}

// A test that cannot deliver its input cannot go on.
void push(SDL_Event& e) {
    // SDL_PushEvent returns 1 only when the event was queued; 0 means an event filter dropped it
    // and a negative value is an error, so both end the process.
    if (SDL_PushEvent(&e) == 1) return;
    fprintf(stderr, "PlTestInput: event 0x%x not queued: %s\n", e.type, SDL_GetError());
    abort();
}

}  // namespace

void PlTestInput::key(u16 scancode, bool down, bool repeat) const {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = idOf(wnd);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    // Only the scancode is set; keysym.sym and the modifiers stay zero.
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    push(e);
}

void PlTestInput::text(const char* utf8) const {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = idOf(wnd);
    // Copies at most 31 bytes into the zeroed 32-byte field, so the last byte remains the
    // terminator. Longer text is cut by bytes, possibly inside a UTF-8 character.
    strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    push(e);
}

void PlTestInput::motion(int x, int y) const {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = idOf(wnd);
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

void PlTestInput::button(u8 which, bool down, int x, int y, u8 clicks) const {
    // These equalities let the button number go into the event untranslated.
    static_assert(PL_BUTTON_LEFT == SDL_BUTTON_LEFT && PL_BUTTON_MIDDLE == SDL_BUTTON_MIDDLE &&
                  PL_BUTTON_RIGHT == SDL_BUTTON_RIGHT);
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = idOf(wnd);
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

void PlTestInput::wheel(int notches, bool flipped) const {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = idOf(wnd);
    // The count is passed on with its sign unchanged even when flipped; only the direction field
    // differs.
    e.wheel.y = notches;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    push(e);
}

void PlTestInput::windowEvent(PlTestWindowEvent event) const {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = idOf(wnd);
    switch (event) {
    case PL_WINDOW_FOCUS_GAINED: e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case PL_WINDOW_FOCUS_LOST: e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case PL_WINDOW_CLOSE: e.window.event = SDL_WINDOWEVENT_CLOSE; break;
    case PL_WINDOW_MINIMIZED: e.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case PL_WINDOW_RESTORED: e.window.event = SDL_WINDOWEVENT_RESTORED; break;
    }
    push(e);
}

void pl_TestQuitRequest() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
}

// The title belongs to SDL and must not be freed; without a window the result is an empty string,
// not null.
const char* pl_TestWindowTitle(HWND wnd) {
    SDL_Window* w = pl_SdlWindowOf(wnd);
    return w ? SDL_GetWindowTitle(w) : "";
}

bool pl_TestWindowShown(HWND wnd) {
    SDL_Window* w = pl_SdlWindowOf(wnd);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
}
