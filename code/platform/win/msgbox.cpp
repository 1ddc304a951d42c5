// Message boxes through SDL, or on stderr when nobody can see a box.
#include "platform/win/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files/pl_ascii.h"
#include "platform/internal/pl_host.h"
#include "platform/internal/pl_msgbox.h"
#include "platform/internal/pl_sdl.h"
#include "platform/internal/pl_window.h"

// The first pl_MsgBoxAnswerCount entries are valid, the oldest at index 0. MessageBox consumes
// them and the test functions fill and clear them.
int pl_MsgBoxAnswers[PL_MSGBOX_ANSWERS];
int pl_MsgBoxAnswerCount = 0;
int pl_MsgBoxShown = 0;

namespace {

struct Button {
    int id;
    const char* label;
};

// Buttons of each box type, left to right.
int buttonsOf(UINT type, Button out[3]) {
    // The low four bits hold the box type; MB_OK and unknown types share the single OK button of
    // the default case.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        out[0] = {IDOK, "OK"};
        out[1] = {IDCANCEL, "Cancel"};
        return 2;
    case MB_ABORTRETRYIGNORE:
        out[0] = {IDABORT, "Abort"};
        out[1] = {IDRETRY, "Retry"};
        out[2] = {IDIGNORE, "Ignore"};
        return 3;
    case MB_YESNOCANCEL:
        out[0] = {IDYES, "Yes"};
        out[1] = {IDNO, "No"};
        out[2] = {IDCANCEL, "Cancel"};
        return 3;
    case MB_YESNO:
        out[0] = {IDYES, "Yes"};
        out[1] = {IDNO, "No"};
        return 2;
    case MB_RETRYCANCEL:
        out[0] = {IDRETRY, "Retry"};
        out[1] = {IDCANCEL, "Cancel"};
        return 2;
    default:
        out[0] = {IDOK, "OK"};
        return 1;
    }
}

bool sameName(const char* a, const char* b) { return a && b && pl_EqualNoCase(a, b); }

}  // namespace

// True when a box could be seen: a real video driver and a display to put it on.
bool pl_WindowsCanBeSeen() {
    // Null until SDL's video is up; the driver asked for in the environment then decides instead.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = getenv("SDL_VIDEODRIVER");
    if (sameName(driver, "offscreen") || sameName(driver, "dummy") || sameName(driver, "evdev")) return false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    Button buttons[3];
    int count = buttonsOf(type, buttons);
    // Bits 8 to 11 hold the default button's index: MB_DEFBUTTON2 is 0x100, which gives 1. An
    // index past the last button falls back to the first.
    int def = static_cast<int>((type >> 8) & 0xF);
    if (def >= count) def = 0;
    std::string utext = pl_Utf8FromAnsi(text ? text : "");
    std::string ucaption = pl_Utf8FromAnsi(caption ? caption : "Error");
    // Counted before the ways part, so answered, shown and printed boxes all count.
    ++pl_MsgBoxShown;
    // A test's answer goes first, as a person's would.
    if (pl_MsgBoxAnswerCount > 0) {
        // The answer is returned as queued, without a check that the box has such a button.
        int answer = pl_MsgBoxAnswers[0];
        for (int i = 1; i < pl_MsgBoxAnswerCount; i++) pl_MsgBoxAnswers[i - 1] = pl_MsgBoxAnswers[i];
        --pl_MsgBoxAnswerCount;
        fprintf(stderr, "%s: %s\n", ucaption.c_str(), utext.c_str());
        return answer;
    }

    if (pl_WindowsCanBeSeen()) {
        SDL_MessageBoxButtonData data[3];
        for (int i = 0; i < count; i++) {
            data[i].flags = 0;
            if (i == def) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            // Escape presses Cancel, or the only button of an OK box. A Yes/No box gets no escape
            // button.
            if (buttons[i].id == IDCANCEL || (count == 1)) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data[i].buttonid = buttons[i].id;
            data[i].text = buttons[i].label;
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        // Bits 4 to 7 hold the icon; the question and information icons keep the information look.
        switch (type & 0xF0) {
        case MB_ICONHAND:
            flags = SDL_MESSAGEBOX_ERROR;
            break;
        case MB_ICONEXCLAMATION:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        default:
            break;
        }
        SDL_MessageBoxData box{};
        box.flags = flags;
        box.window = pl_SdlWindowOf(owner);
        box.title = ucaption.c_str();
        box.message = utext.c_str();
        box.numbuttons = count;
        box.buttons = data;
        int pressed = 0;
        // With one button the result is known beforehand, so SDL's simple box is enough. When
        // either SDL call fails, control falls through to the stderr path below.
        if (count == 1) {
            if (SDL_ShowSimpleMessageBox(flags, box.title, box.message, box.window) == 0) return IDOK;
        } else if (SDL_ShowMessageBox(&box, &pressed) == 0) {
            // Closing the box without a button (-1) counts as its escape button.
            if (pressed > 0) return pressed;
            for (int i = 0; i < count; i++)
                if (buttons[i].id == IDCANCEL) return IDCANCEL;
            // No Cancel button, so the last one stands in: closing an MB_YESNO box gives IDNO.
            return buttons[count - 1].id;
        }
    }
    // Reached without a display or after SDL failed to show the box. The flush gets the text out
    // even if the program ends right after.
    fprintf(stderr, "%s: %s\n", ucaption.c_str(), utext.c_str());
    fflush(stderr);
    return buttons[def].id;
}
