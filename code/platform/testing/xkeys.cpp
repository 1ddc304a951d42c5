// Keys typed at the X server, through a connection of their own.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/testing/input.h"

namespace {

KeySym keysymOf(u16 sc) {
    // Letter keysyms are consecutive, so PL_SC_A + 2 gives XK_c.
    if (sc >= PL_SC_A && sc <= PL_SC_Z) return XK_a + (sc - PL_SC_A);
    if (sc >= PL_SC_1 && sc <= PL_SC_9) return XK_1 + (sc - PL_SC_1);
    switch (sc) {
    case PL_SC_0: return XK_0;
    case PL_SC_RETURN: return XK_Return;
    case PL_SC_ESCAPE: return XK_Escape;
    case PL_SC_SPACE: return XK_space;
    default: return NoSymbol;
    }
}

}  // namespace

bool pl_TestTypeAtDisplay(u16 scancode) {
    const KeySym sym = keysymOf(scancode);
    if (sym == NoSymbol) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int event, error, major, minor;
    // Gives 0 when no key of the server's layout carries the symbol; the check on `code` below
    // then skips the typing.
    const KeyCode code = XKeysymToKeycode(d, sym);
    const bool ok = XTestQueryExtension(d, &event, &error, &major, &minor) && code &&
                    XTestFakeKeyEvent(d, code, True, CurrentTime) && XTestFakeKeyEvent(d, code, False, CurrentTime);
    // Waits until the server has handled both fake events, so they are done before the connection
    // closes.
    XSync(d, False);
    XCloseDisplay(d);
    return ok;
}
