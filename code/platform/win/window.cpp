// Windows on SDL. A window handle points at a record owned by this file; SDL's events
// become window messages when the window thread looks at its queue.
#include "platform/win/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/pl_ascii.h"
#include "platform/internal/pl_host.h"
#include "platform/internal/pl_sdl.h"
#include "platform/internal/pl_window.h"
#include "platform/win/timer.h"

// The record behind an HWND. An ordinary window has an SDL window and its id; bare windows and the
// desktop have a null sdl, so SDL calls need a check of sdl or an earlier branch for those kinds.
// CreateWindowEx allocates the record and DestroyWindow deletes it, so a handle from outside has
// to pass live() or liveWindow() before it is read.
struct PlWindow {
    SDL_Window* sdl;
    Uint32 sdlId;
    WNDPROC proc;
    UINT classStyle;
    DWORD style;
    DWORD exStyle;
    HWND parent;
    bool desktop;
    // Set before WM_DESTROY is sent. A nested DestroyWindow then returns FALSE, and the window is
    // no longer picked as a fallback target or successor.
    bool destroying;
    // The picture of a full-screen device in the window, and its back buffer's size
    // (pl_SetPointerMap); mapW 0 = window pixels are client pixels.
    int mapX, mapY, mapW, mapH, backW, backH;
    // A window without an SDL window (PL_CS_BARE): its rectangle is kept here.
    bool bare = false;
    RECT rect{0, 0, 0, 0};
    std::string text;
};
struct PlIcon {
    int id;
};
struct PlCursor {
    int id;
};
struct PlBrush {
    int id;
};

namespace {

// The name is a copy of its own, and findClass compares this one; wc.lpszClassName still points at
// the memory of whoever registered the class.
struct ClassRec {
    std::string name;
    WNDCLASS wc;
};

// MSG.lPrivate of key messages: the id of the text that came with the key press, and
// the modifiers held when the key went down.
constexpr DWORD kTextIdMask = 0x00FFFFFF;
// The text id takes the low 24 bits and the modifiers the top three. Bits 24 to 28 stay clear, so
// a key message cannot look like kDropped.
constexpr DWORD kModShift = 1u << 29;
constexpr DWORD kModCtrl = 1u << 30;
constexpr DWORD kModAlt = 1u << 31;
// MSG.lPrivate of a posted message whose window died before its turn came.
constexpr DWORD kDropped = 0xFFFFFFFF;

// A message with a number of its own, so a key press can be found again after other messages were
// added or removed around it.
struct Queued {
    MSG msg;
    u64 serial;
};

// Text waiting for its key message. The slot is chosen by id % 32, and the stored id tells whether
// the slot still belongs to that message.
struct KeyText {
    DWORD id;
    std::string bytes;
};

// Not part of g_windows; liveLocked() knows it by its address.
PlWindow g_desktop{nullptr, 0, nullptr, 0, 0, 0, nullptr, true, false, 0, 0, 0, 0, 0, 0, false, {0, 0, 0, 0}, {}};
PlIcon g_appIcon{IDI_APPLICATION};
PlCursor g_arrow{IDC_ARROW};
PlBrush g_blackBrush{BLACK_BRUSH};

std::vector<ClassRec> g_classes;

// The window list changes on the window thread; PostMessage reads it from any thread.
std::mutex g_winLock;
// The order matters: firstWindow() takes the oldest, successorOf() looks from the newest back.
std::vector<PlWindow*> g_windows;  // in creation order

// Posted messages wait here, in order, while a marker event of the same order waits in
// SDL's queue; so they take their place among the input events.
std::mutex g_postLock;
std::deque<MSG> g_posted;
// The SDL event type of the markers, handed out by SDL_RegisterEvents; the largest Uint32 means
// not registered.
Uint32 g_postEvent = static_cast<Uint32>(-1);

std::mutex g_initLock;
std::atomic<bool> g_eventsUp;
bool g_videoUp;
// Stays set after a failure, so pl_EnsureVideo() gives up at once from then on and the message is
// printed once.
bool g_videoFailed;

// The window thread's queue.
std::deque<Queued> g_queue;
u64 g_serial;

// Input state as the messages taken from SDL so far leave it.
BYTE g_keys[256];
bool g_altAlone;     // Alt went down and no other key since
u64 g_lastKeyDown;   // serial of the key-down message just made; 0 after any other key message
UINT g_buttons;      // MK_ button bits
POINT g_cursor;
int g_showCount;
HWND g_capture;
HWND g_focus;
bool g_appActive;

KeyText g_texts[32];

void (*g_foreignPump)() = nullptr;
DWORD g_nextTextId = 1;

// The system's own class "STATIC" for windows of the top level (a black rectangle,
// SS_BLACKRECT, behind full-screen trials): a plain window whose procedure is the default.
LRESULT staticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(wnd, msg, wParam, lParam); }

// Names compare without regard to case. "STATIC" is registered on its first lookup, so
// RegisterClass refuses that name as already taken. The result points into g_classes and is good
// only until another class is added.
const ClassRec* findClass(const char* name) {
    for (const ClassRec& c : g_classes)
        if (name && pl_EqualNoCase(c.name.c_str(), name)) return &c;
    if (name && pl_EqualNoCase(name, "STATIC")) {
        WNDCLASS wc{};
        wc.lpfnWndProc = staticProc;
        wc.lpszClassName = "STATIC";
        wc.hbrBackground = &g_blackBrush;
        g_classes.push_back({"STATIC", wc});
        return &g_classes.back();
    }
    return nullptr;
}

// Under g_winLock.
bool liveLocked(HWND wnd) {
    if (!wnd) return false;
    if (wnd == &g_desktop) return true;
    // Compares addresses without reading through wnd, so a handle whose record is already deleted
    // can be asked about.
    for (PlWindow* w : g_windows)
        if (w == wnd) return true;
    return false;
}

// The lock covers the check alone; the pointer returned is good until DestroyWindow deletes the
// record.
PlWindow* live(HWND wnd) {
    std::lock_guard<std::mutex> lock(g_winLock);
    return liveLocked(wnd) ? wnd : nullptr;
}

// A live window of the program (not the desktop), or null.
PlWindow* liveWindow(HWND wnd) {
    PlWindow* w = live(wnd);
    return w && !w->desktop ? w : nullptr;
}

HWND firstWindow() {
    std::lock_guard<std::mutex> lock(g_winLock);
    for (PlWindow* w : g_windows)
        if (!w->destroying && !w->bare) return w;
    return nullptr;
}

// Hands back a copy, so callers can go through the windows without holding g_winLock.
std::vector<HWND> topLevelWindows() {
    std::lock_guard<std::mutex> lock(g_winLock);
    std::vector<HWND> out;
    for (PlWindow* w : g_windows)
        if (!w->parent && !w->destroying && !w->bare) out.push_back(w);
    return out;
}

HWND windowOfSdlId(Uint32 id) {
    std::lock_guard<std::mutex> lock(g_winLock);
    for (PlWindow* w : g_windows)
        if (w->sdlId == id) return w;
    return nullptr;
}

// Brings SDL's events up, and does so again if SDL was closed since the last call. The locks nest
// in a fixed order: g_postLock is taken inside g_initLock here and inside g_winLock in PostMessage
// and DestroyWindow.
bool ensureEvents() {
    std::lock_guard<std::mutex> lock(g_initLock);
    if (g_eventsUp && SDL_WasInit(SDL_INIT_EVENTS)) return true;
    // Only signals and the program itself end the run, not the last window closing.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    g_postEvent = SDL_RegisterEvents(1);
    if (g_postEvent == static_cast<Uint32>(-1)) return false;
    {
        // Markers of an earlier SDL session are gone with it.
        std::lock_guard<std::mutex> plock(g_postLock);
        // Messages left over would be matched with the new session's markers, and each marker
        // would deliver an older message than its own.
        g_posted.clear();
    }
    // Set last: the pumping and waiting code reads this flag without the lock.
    g_eventsUp = true;
    return true;
}

bool isLockKey(u8 vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

// The left or right code of a modifier, from the scan code and extended bit.
u8 sidedOf(u8 vk, u8 scan, bool extended) {
    switch (vk) {
    case VK_SHIFT:
        // The Shift keys are told apart by scan code, as the extended bit does not mark the right
        // one.
        return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
        return vk;
    default:
        return 0;
    }
}

u8 genericOf(u8 vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// Changes bit 7 alone; bit 0 is the toggle state and has to survive presses and releases.
void setDown(u8 vk, bool down) {
    if (down)
        g_keys[vk] |= 0x80;
    else
        g_keys[vk] &= 0x7F;
}

bool isDown(u8 vk) { return (g_keys[vk] & 0x80) != 0; }

// Stored with each key message, since TranslateMessage may run after the modifiers have changed.
DWORD modifiers() {
    return (isDown(VK_SHIFT) ? kModShift : 0) | (isDown(VK_CONTROL) ? kModCtrl : 0) | (isDown(VK_MENU) ? kModAlt : 0);
}

UINT mkFlags() { return g_buttons | (isDown(VK_SHIFT) ? MK_SHIFT : 0) | (isDown(VK_CONTROL) ? MK_CONTROL : 0); }

// Stamps the message with the present time and cursor, so mouse handlers update g_cursor first.
// Serials start at 1, which leaves 0 free to mean no message.
u64 enqueue(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD priv = 0) {
    g_queue.push_back({MSG{wnd, message, wParam, lParam, timeGetTime(), g_cursor, priv}, ++g_serial});
    return g_serial;
}

// The lock keys start as SDL finds them, once; after that they are the program's own.
void readLockToggles() {
    static bool done;
    if (done) return;
    done = true;
    SDL_Keymod mod = SDL_GetModState();
    // Keeps the down bit and replaces the toggle bit.
    g_keys[VK_CAPITAL] = (g_keys[VK_CAPITAL] & 0x80) | ((mod & KMOD_CAPS) ? 1 : 0);
    g_keys[VK_NUMLOCK] = (g_keys[VK_NUMLOCK] & 0x80) | ((mod & KMOD_NUM) ? 1 : 0);
    g_keys[VK_SCROLL] = (g_keys[VK_SCROLL] & 0x80) | ((mod & KMOD_SCROLL) ? 1 : 0);
}

// One key going down or up, from SDL or from SendInput: the key state, then the message.
void keyInput(HWND target, u8 vk, u8 scan, bool extended, bool down, bool repeat) {
    // Comes before the first change to g_keys; a later read from SDL would overwrite a toggle made
    // here.
    readLockToggles();
    u8 sided = sidedOf(vk, scan, extended);
    u8 msgVk = genericOf(vk);
    // Taken from the sided key and before the state changes, so pressing the right Shift while the
    // left is held counts as a new press.
    bool wasDown = isDown(sided ? sided : msgVk);
    // Only a fresh press flips the lock; auto-repeat while the key is held does not.
    if (down && !wasDown && isLockKey(msgVk)) g_keys[msgVk] ^= 1;
    if (sided) {
        setDown(sided, down);
        u8 other = sided ^ 1;  // the sided codes come in left/right pairs
        // The generic code stays down while the other side is held: letting go of the left Shift
        // with the right still pressed leaves VK_SHIFT down.
        setDown(msgVk, down || isDown(other));
    } else {
        setDown(msgVk, down);
    }
    bool alt = isDown(VK_MENU);
    bool ctrl = isDown(VK_CONTROL);
    bool context = alt;
    UINT message;
    if (down) {
        if (msgVk == VK_MENU) {
            // Auto-repeat of a held Alt must not set this again after another key was pressed with
            // it.
            if (!wasDown) g_altAlone = true;
        } else {
            g_altAlone = false;
        }
        // Alt makes a key a system key, but Ctrl with Alt does not, since that pair is how AltGr
        // types characters. F10 is a system key on its own.
        message = ((alt && !ctrl) || msgVk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    } else if (msgVk == VK_MENU) {
        // Alt released on its own is a system key (it would open the menu bar).
        bool alone = g_altAlone && !ctrl;
        message = alone ? WM_SYSKEYUP : WM_KEYUP;
        // Alt is already up in g_keys at this point, so the context bit has to come from `alone`.
        context = alone;
        g_altAlone = false;
    } else {
        message = ((alt && !ctrl) || msgVk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
    }
    // The Windows layout: repeat count 1 in the low word, scan code from bit 16, then extended
    // (24), Alt context (29), previously down (30) and release (31). A fresh press of scan code
    // 0x1E gives 0x001E0001 and its release 0xC01E0001.
    DWORD lp = 1u | (static_cast<DWORD>(scan) << 16) | (extended ? 1u << 24 : 0) | (context ? 1u << 29 : 0) |
               ((!down || wasDown || repeat) ? 1u << 30 : 0) | (!down ? 1u << 31 : 0);
    // Cleared before the early return, so text that follows a release, or a press without a
    // window, is not attached to an older key.
    g_lastKeyDown = 0;
    if (!target) return;
    u64 serial = enqueue(target, message, msgVk, static_cast<LPARAM>(lp), modifiers());
    if (down) g_lastKeyDown = serial;
}

Queued* findQueued(u64 serial) {
    // Searched from the back, because text follows closely on its key press. Null means the
    // message has already been taken off the queue. The pointer is for use at once; a later erase
    // can invalidate it.
    for (auto it = g_queue.rbegin(); it != g_queue.rend(); ++it)
        if (it->serial == serial) return &*it;
    return nullptr;
}

KeyText* textSlot(DWORD id) {
    // Ids 5 and 37 share slot 5; once 37 has been stored, asking for 5 gives null.
    KeyText& t = g_texts[id % 32];
    return t.id == id ? &t : nullptr;
}

// Text typed with a key press goes with that key's message for TranslateMessage; text
// without one (an input method finishing a word) arrives as characters of its own.
void textInput(const char* utf8) {
    std::string bytes = pl_AnsiFromUtf8(utf8);
    if (bytes.empty()) return;
    // No key is found after a release or once the press has left the queue; the text then goes out
    // as WM_CHAR messages below.
    Queued* key = g_lastKeyDown ? findQueued(g_lastKeyDown) : nullptr;
    if (key) {
        DWORD id = key->msg.lPrivate & kTextIdMask;
        KeyText* slot = id ? textSlot(id) : nullptr;
        if (slot) {
            // One press can bring several text events; their bytes add up in the same slot.
            slot->bytes += bytes;
            return;
        }
        id = g_nextTextId;
        // Ids run from 1 to 0xFFFFFF and skip 0, which means a key without text.
        g_nextTextId = (g_nextTextId + 1) & kTextIdMask;
        if (!g_nextTextId) g_nextTextId = 1;
        g_texts[id % 32] = {id, bytes};
        // Replaces the low 24 bits only; the modifiers in the top bits are still needed by
        // controlChar().
        key->msg.lPrivate = (key->msg.lPrivate & ~kTextIdMask) | id;
        return;
    }
    HWND target = g_focus ? g_focus : firstWindow();
    if (!target) return;
    // No key stands behind these characters, so lParam holds just a repeat count of 1.
    for (char c : bytes) enqueue(target, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Windows' characters for keys that type no text.
int controlChar(WPARAM vk, DWORD mods) {
    bool ctrl = (mods & kModCtrl) != 0;
    bool alt = (mods & kModAlt) != 0;
    switch (vk) {
    case VK_BACK:
        return ctrl ? 0x7F : 0x08;
    case VK_TAB:
        return ctrl ? 0 : 0x09;
    case VK_RETURN:
        return ctrl ? 0x0A : 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    case VK_CANCEL:
        return ctrl ? 0x03 : 0;
    default:
        break;
    }
    // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 'C' - 'A' + 1 = 3. With Alt
    // held as well nothing is made up, because AltGr combinations bring their own text.
    if (ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z') return static_cast<int>(vk - 'A' + 1);
        if (vk == VK_OEM_4) return 0x1B;
        if (vk == VK_OEM_5) return 0x1C;
        if (vk == VK_OEM_6) return 0x1D;
    }
    return 0;
}

// The screen position of the client area's top left corner. Null and the desktop give 0,0, so
// screen and client coordinates are the same for them.
POINT windowOrigin(HWND wnd) {
    POINT p{0, 0};
    if (wnd && wnd->bare) return POINT{wnd->rect.left, wnd->rect.top};
    if (wnd && !wnd->desktop && wnd->sdl) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(wnd->sdl, &x, &y);
        p = {x, y};
    }
    return p;
}

// The window an SDL input event belongs to: the one it names, else the focus window,
// else the first window.
HWND inputWindow(Uint32 sdlId, bool* named) {
    *named = false;
    if (sdlId) {
        // A named window that no longer exists gives null and not a fallback, so late events of a
        // destroyed window do not reach another one.
        HWND w = windowOfSdlId(sdlId);
        *named = true;
        return w;
    }
    return g_focus ? g_focus : firstWindow();
}

// Moves the cursor to a mouse event's point in its window; the window the message goes to
// (the capture window while there is one), or null when the event has no window.
HWND pointerTarget(Uint32 sdlId, int x, int y) {
    bool named;
    HWND src = inputWindow(sdlId, &named);
    if (!src) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        if (src->mapW > 0 && src->mapH > 0) {
            // Scales a window point to the back buffer. With a picture 1440 wide at 240 and a back
            // buffer 640 wide, x = 960 becomes 720 * 640 / 1440 = 320. Points on the borders
            // beside the picture are clamped to its edge, and the 64-bit product cannot overflow.
            x = std::clamp(int((i64(x) - src->mapX) * src->backW / src->mapW), 0, src->backW - 1);
            y = std::clamp(int((i64(y) - src->mapY) * src->backH / src->mapH), 0, src->backH - 1);
        }
    }
    POINT o = windowOrigin(src);
    // While a map is set this is the window's origin plus back buffer coordinates, not the
    // physical pointer position. cursorIn() takes the same origin off again, so client coordinates
    // come out in back buffer pixels.
    g_cursor = {o.x + x, o.y + y};
    return g_capture ? g_capture : src;
}

// The cursor in a window's client coordinates, as mouse messages carry it.
LPARAM cursorIn(HWND target) {
    POINT t = windowOrigin(target);
    // Under capture the pointer may be left of or above the window; the differences are then
    // negative and are packed as 16-bit values.
    return MAKELPARAM(g_cursor.x - t.x, g_cursor.y - t.y);
}

void mouseMotion(const SDL_MouseMotionEvent& e) {
    HWND target = pointerTarget(e.windowID, e.x, e.y);
    if (!target) return;
    enqueue(target, WM_MOUSEMOVE, mkFlags(), cursorIn(target));
}

void mouseButton(const SDL_MouseButtonEvent& e, bool down) {
    UINT bit, downMsg, upMsg, dblMsg;
    WPARAM extra = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT:
        bit = MK_LBUTTON, downMsg = WM_LBUTTONDOWN, upMsg = WM_LBUTTONUP, dblMsg = WM_LBUTTONDBLCLK;
        break;
    case SDL_BUTTON_RIGHT:
        bit = MK_RBUTTON, downMsg = WM_RBUTTONDOWN, upMsg = WM_RBUTTONUP, dblMsg = WM_RBUTTONDBLCLK;
        break;
    case SDL_BUTTON_MIDDLE:
        bit = MK_MBUTTON, downMsg = WM_MBUTTONDOWN, upMsg = WM_MBUTTONUP, dblMsg = WM_MBUTTONDBLCLK;
        break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
        bit = e.button == SDL_BUTTON_X1 ? MK_XBUTTON1 : MK_XBUTTON2;
        downMsg = WM_XBUTTONDOWN, upMsg = WM_XBUTTONUP, dblMsg = WM_XBUTTONDBLCLK;
        // The number of the X button travels in the high word, where the flags of the low word
        // leave room for it.
        extra = MAKEWPARAM(0, e.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2);
        break;
    default:
        return;
    }
    // Done before the target is looked up, so the button state stays right even for an event
    // without a window. It also makes the flags of a press include its own button and those of a
    // release leave it out.
    if (down)
        g_buttons |= bit;
    else
        g_buttons &= ~bit;
    HWND target = pointerTarget(e.windowID, e.x, e.y);
    if (!target) return;
    UINT message = upMsg;
    // SDL counts clicks onward, so presses 2 and 4 are double clicks while 3 starts a new pair. A
    // window whose class lacks CS_DBLCLKS gets plain presses.
    if (down) message = (e.clicks >= 2 && e.clicks % 2 == 0 && (target->classStyle & CS_DBLCLKS)) ? dblMsg : downMsg;
    enqueue(target, message, mkFlags() | extra, cursorIn(target));
}

void mouseWheel(const SDL_MouseWheelEvent& e) {
    // The precise value keeps part steps of smooth wheels: half a notch is sent as half of
    // WHEEL_DELTA.
    long delta = e.preciseY != 0.0f ? std::lround(e.preciseY * WHEEL_DELTA) : static_cast<long>(e.y) * WHEEL_DELTA;
    // SDL marks reversed scrolling and reports the turned value, so the sign is put back.
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
    if (delta == 0) return;
    // The distance travels as a signed 16-bit value in the high word.
    if (delta > 32767) delta = 32767;
    if (delta < -32768) delta = -32768;
    bool named;
    HWND src = inputWindow(e.windowID, &named);
    HWND target = g_capture ? g_capture : (g_focus ? g_focus : src);
    if (!target) return;
    // The position is in screen coordinates here, unlike in the other mouse messages.
    enqueue(target, WM_MOUSEWHEEL, MAKEWPARAM(mkFlags(), static_cast<SHORT>(delta)), MAKELPARAM(g_cursor.x, g_cursor.y));
}

void endCapture() {
    // Used while SDL events are being translated, so the notice is queued; ReleaseCapture() sends
    // it directly.
    HWND old = g_capture;
    g_capture = nullptr;
    if (g_videoUp) SDL_CaptureMouse(SDL_FALSE);
    if (old) enqueue(old, WM_CAPTURECHANGED, 0, 0);
}

void focusGained(HWND wnd) {
    // WM_ACTIVATEAPP concerns the whole program and goes to its top-level windows only when the
    // state changes, ahead of WM_SETFOCUS.
    if (!g_appActive) {
        g_appActive = true;
        for (HWND w : topLevelWindows()) enqueue(w, WM_ACTIVATEAPP, TRUE, 0);
    }
    g_focus = wnd;
    enqueue(wnd, WM_SETFOCUS, 0, 0);
}

void focusLost(HWND wnd) {
    // Capture cannot outlive the focus, so its end is announced first, then the deactivation, then
    // WM_KILLFOCUS.
    if (g_capture) endCapture();
    if (g_appActive) {
        g_appActive = false;
        for (HWND w : topLevelWindows()) enqueue(w, WM_ACTIVATEAPP, FALSE, 0);
    }
    enqueue(wnd, WM_KILLFOCUS, 0, 0);
    // Only cleared if the focus is still this window's, so a focus already given to another window
    // stays.
    if (g_focus == wnd) g_focus = nullptr;
}

// The window holds the keyboard, as this layer or SDL last heard from the desktop.
bool holdsKeyboard(const PlWindow* w) {
    // g_focus lags behind until the focus event is translated, so SDL is asked too.
    return w->sdl && (g_focus == w || (g_videoUp && SDL_GetKeyboardFocus() == w->sdl));
}

// A window the keyboard can go to: shown, enabled, with a surface of its own, staying.
bool canTakeKeyboard(const PlWindow* w) {
    return w && !w->desktop && !w->bare && w->sdl && !w->destroying && (w->style & WS_VISIBLE) &&
           !(w->style & WS_DISABLED);
}

// Where activation goes when the active window `gone` is hidden or destroyed, as on
// Windows: its nearest owner that can take it, else another top-level window, the newest
// first; null when none can.
HWND successorOf(const PlWindow* gone) {
    std::lock_guard<std::mutex> lock(g_winLock);
    // Each owner is checked to be alive before it is read, since a parent pointer can outlast the
    // window it names. Owners come before the list, so closing a dialog returns to the window that
    // opened it.
    for (PlWindow* o = gone->parent; o && liveLocked(o); o = o->parent)
        if (canTakeKeyboard(o)) return o;
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (*it != gone && !(*it)->parent && canTakeKeyboard(*it)) return *it;
    return nullptr;
}

// Makes `next` the active window. The desktop is asked for the keyboard only: nothing is
// raised, so what stays above it (a dialog, a box) keeps its place and its clicks. A
// desktop without a window manager moves the focus nowhere by itself: when the window
// that held it goes, the keyboard would go with it.
void handKeyboardTo(HWND next) {
    if (next && next->sdl) SDL_SetWindowInputFocus(next->sdl);
}

void windowEvent(const SDL_WindowEvent& e) {
    // Events still waiting for a destroyed window find no record and are dropped.
    HWND w = windowOfSdlId(e.windowID);
    if (!w) return;
    int cw = 0, ch = 0;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // Merely a request: the window goes only if its procedure passes the message on to
        // DefWindowProc or destroys it itself.
        enqueue(w, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focusGained(w);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focusLost(w);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        enqueue(w, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Size and state are read from the window as it is now, so one change reported by several
        // SDL events gives WM_SIZE messages that agree.
        SDL_GetWindowSize(w->sdl, &cw, &ch);
        bool maximized = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
        enqueue(w, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(cw, ch));
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
        enqueue(w, WM_MOVE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    default:
        break;
    }
}

void keyEvent(const SDL_KeyboardEvent& e) {
    readLockToggles();
    // The NumLock toggle goes into the lookup, which is why the lock keys are read first. Keys
    // without a virtual key code are ignored.
    PlKeyInfo k = pl_KeyOfScancode(e.keysym.scancode, (g_keys[VK_NUMLOCK] & 1) != 0);
    if (!k.vk) return;
    bool named;
    HWND target = inputWindow(e.windowID, &named);
    keyInput(target, k.vk, k.scan, k.extended, e.type == SDL_KEYDOWN, e.repeat != 0);
}

void translate(const SDL_Event& e) {
    if (e.type == g_postEvent) {
        MSG m;
        {
            std::lock_guard<std::mutex> lock(g_postLock);
            // Can happen when ensureEvents() or a failed push removed the message.
            if (g_posted.empty()) return;
            m = g_posted.front();
            g_posted.pop_front();
        }
        // The marker is used up together with its dropped message, which keeps the following
        // markers matched with their own messages.
        if (m.lPrivate == kDropped) return;
        // Put in as it was posted, with the time of posting, and not stamped again by enqueue().
        g_queue.push_back({m, ++g_serial});
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        // SIGINT, SIGTERM or the session ending: the program is asked to close.
        if (HWND w = firstWindow()) enqueue(w, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        windowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        keyEvent(e.key);
        break;
    case SDL_TEXTINPUT:
        textInput(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        mouseMotion(e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouseButton(e.button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_MOUSEWHEEL:
        mouseWheel(e.wheel);
        break;
    default:
        break;
    }
}

// Moves every waiting SDL event into the queue as messages.
void pumpSdl() {
    // pl_Shutdown() may have closed SDL since the flag was set, so both are asked.
    if (!g_eventsUp || !SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();
    SDL_Event ev[64];
    int n;
    // Takes up to 64 events at a time until none is left, including those pushed while earlier
    // ones are translated.
    while ((n = SDL_PeepEvents(ev, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < n; i++) translate(ev[i]);
}

bool isChildOf(HWND wnd, HWND parent) {
    // Starts at the parent, so a window is not its own child; a null window has no parent chain
    // and gives false.
    for (HWND w = wnd ? wnd->parent : nullptr; w; w = w->parent)
        if (w == parent) return true;
    return false;
}

bool matches(const MSG& m, HWND wnd, UINT filterMin, UINT filterMax) {
    // The handle value -1 asks for messages that have no window, such as the WM_QUIT of
    // PostQuitMessage().
    if (wnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (wnd) {
        // A window filter also lets its descendants' messages through. A WM_QUIT without a window
        // does not match and stays in the queue until a call without a window filter.
        if (m.hwnd != wnd && !isChildOf(m.hwnd, wnd)) return false;
    }
    // Both limits zero mean no filter on the message number.
    if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) return false;
    return true;
}

void showCursorNow() {
    // The cursor shows while the count is zero or more. Before video is up only the count changes;
    // pl_EnsureVideo() applies it later.
    if (g_videoUp) SDL_ShowCursor(g_showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

bool pl_EnsureVideo() {
    {
        std::lock_guard<std::mutex> lock(g_initLock);
        // SDL is asked as well, so video starts anew after SDL_Quit().
        if (g_videoUp && SDL_WasInit(SDL_INIT_VIDEO)) return true;
        if (g_videoFailed) return false;
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            fprintf(stderr, "gunship: no video: %s\n", SDL_GetError());
            g_videoFailed = true;
            return false;
        }
        // Without a display SDL falls back to drawing nowhere; that is for the tests
        // and must be asked for, else the program would run with no window to see.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (!asked) asked = getenv("SDL_VIDEODRIVER");
        bool headless = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
        // The variable may name several drivers, as in "x11,offscreen", so the driver in use is
        // looked for within it.
        if (headless && !(asked && strcasestr(asked, driver))) {
            fprintf(stderr, "gunship: no display (SDL_VIDEODRIVER=offscreen runs without one)\n");
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            g_videoFailed = true;
            return false;
        }
        // Windows made for OpenGL load the driver and unload it with the last of them;
        // held here, it stays loaded to the end, so what it allocates keeps its module's
        // name for the leak checker and nothing is loaded again for every window.
        SDL_GL_LoadLibrary(nullptr);
        g_videoUp = true;
    }
    // After the block, because ensureEvents() takes g_initLock itself and a std::mutex cannot be
    // locked twice by one thread.
    if (!ensureEvents()) return false;
    readLockToggles();
    // Without this SDL may send no SDL_TEXTINPUT events, and textInput() would have nothing to
    // attach to the keys.
    SDL_StartTextInput();
    showCursorNow();
    return true;
}

SDL_Window* pl_SdlWindowOf(HWND wnd) {
    PlWindow* w = liveWindow(wnd);
    return w ? w->sdl : nullptr;
}

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || findClass(wc->lpszClassName)) return 0;
    g_classes.push_back({wc->lpszClassName, *wc});
    // Counts from the table size, so the value is nonzero; 0 is the failure result for a missing
    // or taken name.
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

HICON LoadIcon(HINSTANCE, int resourceId) { return resourceId == IDI_APPLICATION ? &g_appIcon : nullptr; }

HCURSOR LoadCursor(HINSTANCE, int resourceId) { return resourceId == IDC_ARROW ? &g_arrow : nullptr; }

HGDIOBJ GetStockObject(int object) { return object == BLACK_BRUSH ? &g_blackBrush : nullptr; }

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU, HINSTANCE, void*) {
    const ClassRec* cls = findClass(className);
    if (!cls) return nullptr;
    if (cls->wc.style & PL_CS_BARE) {
        // A bare window needs no video, just the event queue that carries its posted messages.
        if (!ensureEvents()) return nullptr;
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        // The record starts hidden whatever the style says, so ShowWindow below finds a change and
        // sends WM_SHOWWINDOW. A parent that is dead or the desktop becomes null, which makes this
        // a top-level window.
        PlWindow* w = new PlWindow{nullptr, 0, cls->wc.lpfnWndProc, cls->wc.style, style & ~WS_VISIBLE, exStyle,
                                   liveWindow(parent), false, false, 0, 0, 0, 0, 0, 0, true, {0, 0, 0, 0}, {}};
        w->rect = RECT{x, y, x + width, y + height};
        w->text = title ? title : "";
        {
            std::lock_guard<std::mutex> lock(g_winLock);
            g_windows.push_back(w);
        }
        // Only after the window is in the list, since ShowWindow refuses handles that are not
        // live.
        if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
        return w;
    }
    if (!pl_EnsureVideo()) return nullptr;
    // Created hidden, so nothing appears before the record exists and ShowWindow is called.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    // WS_CAPTION is made of two bits, so the test compares with the whole mask; one of the bits
    // alone is not a title bar.
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    // The default in x stands for both coordinates and the default in width for both sizes,
    // whatever y and height say.
    if (x == CW_USEDEFAULT) x = y = SDL_WINDOWPOS_UNDEFINED;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    std::string utitle = pl_Utf8FromAnsi(title ? title : "");
    SDL_Window* sdl = SDL_CreateWindow(utitle.c_str(), x, y, width, height, flags);
    if (!sdl) return nullptr;
    PlWindow* w = new PlWindow{sdl,
                               SDL_GetWindowID(sdl),
                               cls->wc.lpfnWndProc,
                               cls->wc.style,
                               style & ~WS_VISIBLE,
                               exStyle,
                               liveWindow(parent),
                               false,
                               false,
                               0, 0, 0, 0, 0, 0, false, {0, 0, 0, 0}, {}};
    w->text = title ? title : "";
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        g_windows.push_back(w);
    }
    if (style & WS_VISIBLE) ShowWindow(w, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return w;
}

BOOL IsWindow(HWND wnd) { return live(wnd) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND wnd) {
    PlWindow* w = liveWindow(wnd);
    if (!w || w->destroying) return FALSE;
    // Asked first, because the window procedure and the steps below may move the focus.
    const bool active = holdsKeyboard(w);
    w->destroying = true;
    if (g_capture == w) {
        g_capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    // The record is still live here, so the procedure can read the window's text, size and style
    // while it handles the message.
    SendMessage(w, WM_DESTROY, 0, 0);
    // The children go after their parent has heard of its end, as on Windows.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        // Collected under the lock but destroyed after it: DestroyWindow takes the lock itself and
        // runs window procedures.
        for (PlWindow* c : g_windows)
            if (c->parent == w && !c->destroying) children.push_back(c);
    }
    for (HWND c : children) DestroyWindow(c);
    bool none;
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        // Removal from the list and marking of posted messages happen under both locks, taken in
        // PostMessage's order. A message from another thread is thus either already queued and
        // marked here, or refused because the window is gone.
        std::erase(g_windows, w);
        none = g_windows.empty();
        std::lock_guard<std::mutex> plock(g_postLock);
        // Marked and not erased, because each message's marker event is still in SDL's queue and
        // would otherwise take the next message.
        for (MSG& m : g_posted)
            if (m.hwnd == w) m.lPrivate = kDropped;
    }
    for (auto it = g_queue.begin(); it != g_queue.end();)
        it = it->msg.hwnd == w ? g_queue.erase(it) : it + 1;
    if (g_focus == w) g_focus = nullptr;
    if (none) g_appActive = false;
    // The active window going hands activation on (its owner first), once it is gone.
    HWND next = active ? successorOf(w) : nullptr;
    // The successor is chosen before this, as the search reads the record's parent; the keyboard
    // is handed over once the old window no longer holds it.
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    delete w;
    handKeyboardTo(next);
    return TRUE;
}

BOOL ShowWindow(HWND wnd, int showCmd) {
    PlWindow* w = liveWindow(wnd);
    if (!w) return FALSE;
    // The result is whether the window was visible before, not whether the call worked.
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    if (w->bare) {
        const bool show = showCmd != SW_HIDE;
        if (show) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        // Sent only on a real change, so showing a visible window again stays silent.
        if (show != (wasVisible != FALSE)) SendMessage(w, WM_SHOWWINDOW, show ? 1 : 0, 0);
        return wasVisible;
    }
    switch (showCmd) {
    case SW_HIDE: {
        // Asked before hiding, since SDL may take the keyboard from the window as it disappears.
        const bool active = wasVisible && holdsKeyboard(w);
        SDL_HideWindow(w->sdl);
        w->style &= ~WS_VISIBLE;
        if (active) handKeyboardTo(successorOf(w));
        return wasVisible;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
        break;
    case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(w->sdl);
        SDL_MaximizeWindow(w->sdl);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        SDL_ShowWindow(w->sdl);
        SDL_RestoreWindow(w->sdl);
        break;
    default:
        SDL_ShowWindow(w->sdl);
        break;
    }
    // Also set for a minimized window, which still counts as visible.
    w->style |= WS_VISIBLE;
    return wasVisible;
}

BOOL UpdateWindow(HWND wnd) { return liveWindow(wnd) ? TRUE : FALSE; }

BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL) {
    PlWindow* w = liveWindow(wnd);
    if (!w) return FALSE;
    if (w->bare) {
        const RECT old = w->rect;
        // Stored before the messages go out, so a handler that asks for the rectangle gets the new
        // one. Each message is sent only if its part changed.
        w->rect = RECT{x, y, x + width, y + height};
        if (old.left != x || old.top != y) SendMessage(w, WM_MOVE, 0, MAKELPARAM(x, y));
        if (old.right - old.left != width || old.bottom - old.top != height)
            SendMessage(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
        return TRUE;
    }
    // No messages are sent here; WM_MOVE and WM_SIZE follow from SDL's events. Sizes below 1 are
    // raised to 1.
    SDL_SetWindowPosition(w->sdl, x, y);
    SDL_SetWindowSize(w->sdl, width < 1 ? 1 : width, height < 1 ? 1 : height);
    return TRUE;
}

LONG GetWindowLong(HWND wnd, int index) {
    PlWindow* w = liveWindow(wnd);
    if (!w) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLong(HWND wnd, int index, LONG value) {
    PlWindow* w = liveWindow(wnd);
    if (!w) return 0;
    DWORD v = static_cast<DWORD>(value);
    if (index == GWL_EXSTYLE) {
        DWORD old = w->exStyle;
        w->exStyle = v;
        return static_cast<LONG>(old);
    }
    if (index != GWL_STYLE) return 0;
    DWORD old = w->style;
    // A window without a surface takes the style whole: its library shows it by the style.
    if (w->bare) {
        w->style = v;
        return static_cast<LONG>(old);
    }
    // Visibility changes only through ShowWindow, as on Windows.
    w->style = (v & ~WS_VISIBLE) | (old & WS_VISIBLE);
    bool borderless = (v & WS_POPUP) && (v & WS_CAPTION) != WS_CAPTION;
    // Pushes the new style to SDL, by the same rules for frame and resizing as CreateWindowEx.
    SDL_SetWindowBordered(w->sdl, borderless ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w->sdl, (v & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    return static_cast<LONG>(old);
}

HWND GetParent(HWND wnd) {
    PlWindow* w = liveWindow(wnd);
    return w ? w->parent : nullptr;
}

HWND GetDesktopWindow() { return &g_desktop; }

BOOL GetWindowRect(HWND wnd, RECT* rc) {
    if (!rc || !IsWindow(wnd)) return FALSE;
    if (wnd->desktop) {
        SDL_Rect b{0, 0, 0, 0};
        // Without video the rectangle is empty, yet the call still succeeds.
        if (!pl_EnsureVideo() || SDL_GetDisplayBounds(0, &b) != 0) b = {0, 0, 0, 0};
        *rc = {b.x, b.y, b.x + b.w, b.y + b.h};
        return TRUE;
    }
    if (wnd->bare) {
        *rc = wnd->rect;
        return TRUE;
    }
    int x = 0, y = 0, w = 0, h = 0;
    // SDL's position and size describe the client area, so the rectangle leaves the frame out.
    SDL_GetWindowPosition(wnd->sdl, &x, &y);
    SDL_GetWindowSize(wnd->sdl, &w, &h);
    *rc = {x, y, x + w, y + h};
    return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* rc) {
    if (!rc || !IsWindow(wnd)) return FALSE;
    if (wnd->desktop) {
        if (!GetWindowRect(wnd, rc)) return FALSE;
        *rc = {0, 0, rc->right - rc->left, rc->bottom - rc->top};
        return TRUE;
    }
    if (wnd->bare) {
        *rc = {0, 0, wnd->rect.right - wnd->rect.left, wnd->rect.bottom - wnd->rect.top};
        return TRUE;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(wnd->sdl, &w, &h);
    *rc = {0, 0, w, h};
    return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* pt) {
    if (!pt || !IsWindow(wnd)) return FALSE;
    POINT o = windowOrigin(wnd);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

// Leaves the rectangle as it is: window and client size are the same in this layer, so there is no
// frame to add.
BOOL AdjustWindowRect(RECT* rc, DWORD, BOOL) { return rc ? TRUE : FALSE; }

BOOL AdjustWindowRectEx(RECT* rc, DWORD, BOOL, DWORD) { return rc ? TRUE : FALSE; }

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!ensureEvents()) return FALSE;
    // The window is checked and the message queued under the window lock, so a window
    // destroyed meanwhile finds and drops it.
    std::lock_guard<std::mutex> lock(g_winLock);
    // A null window is allowed and makes a message of the thread, such as WM_QUIT.
    if (wnd && !liveLocked(wnd)) return FALSE;
    std::lock_guard<std::mutex> plock(g_postLock);
    // Stored before its marker is pushed; the window thread takes both under g_postLock, so it
    // cannot find the marker without the message.
    g_posted.push_back(MSG{wnd, msg, wParam, lParam, timeGetTime(), POINT{0, 0}, 0});
    SDL_Event e{};
    e.type = g_postEvent;
    if (SDL_PushEvent(&e) != 1) {
        // The lock has been held since the push, so the last entry is this call's own.
        g_posted.pop_back();
        return FALSE;
    }
    return TRUE;
}

// Goes through the posted queue, so messages posted before it are seen first.
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

// Calls the window procedure at once, on the calling thread and past the queue. The procedure may
// destroy the window, so w is not touched after the call.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PlWindow* w = liveWindow(wnd);
    if (!w) return 0;
    WNDPROC proc = w->proc ? w->proc : DefWindowProc;
    return proc(w, msg, wParam, lParam);
}

BOOL PeekMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    // Runs before SDL is pumped, so messages it posts can be found by this same call.
    if (g_foreignPump) g_foreignPump();
    pumpSdl();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!matches(it->msg, wnd, filterMin, filterMax)) continue;
        if (msg) *msg = it->msg;
        // Erasing ends the iterator's life, which is fine as the function returns right away.
        // Without PM_REMOVE the same message is found again next time.
        if (removeFlags & PM_REMOVE) g_queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax) {
    // An invalid handle gives -1, which is not FALSE; a loop that tests the plain result would go
    // on.
    if (wnd && wnd != reinterpret_cast<HWND>(-1) && !IsWindow(wnd)) return -1;
    MSG m{};
    for (;;) {
        if (PeekMessage(&m, wnd, filterMin, filterMax, PM_REMOVE)) break;
        // The null event leaves what arrives in SDL's queue for the next PeekMessage. Waiting at
        // most 10 ms at a time keeps the foreign pump running while SDL is quiet.
        if (g_eventsUp && SDL_WasInit(SDL_INIT_EVENTS))
            SDL_WaitEventTimeout(nullptr, 10);
        else
            Sleep(10);
    }
    if (msg) *msg = m;
    return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    std::string chars;
    DWORD id = msg->lPrivate & kTextIdMask;
    if (KeyText* slot = id ? textSlot(id) : nullptr) {
        // Moves the text out and frees the slot, so translating the same message twice does not
        // type it twice.
        chars.swap(slot->bytes);
        slot->id = 0;
    }
    if (chars.empty()) {
        // Only a key without text gets a made-up character, judged by the modifiers held at the
        // press and not by those held now.
        int c = controlChar(msg->wParam, msg->lPrivate);
        if (c) chars = static_cast<char>(c);
    }
    UINT charMsg = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    for (size_t i = 0; i < chars.size(); i++) {
        MSG c{msg->hwnd, charMsg, static_cast<unsigned char>(chars[i]), msg->lParam, msg->time, msg->pt, 0};
        // Placed at the front, in order, so the characters come before messages that were already
        // waiting behind the key.
        g_queue.insert(g_queue.begin() + static_cast<long>(i), Queued{c, ++g_serial});
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    // Messages without a window, WM_QUIT among them, have no procedure to go to.
    if (!msg || !msg->hwnd) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETTEXT: {
        PlWindow* w = liveWindow(wnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        // The record keeps the text in the code page of the game; SDL gets a UTF-8 copy.
        if (w->sdl) SDL_SetWindowTitle(w->sdl, pl_Utf8FromAnsi(w->text.c_str()).c_str());
        return TRUE;
    }
    case WM_GETTEXT: {
        PlWindow* w = liveWindow(wnd);
        char* out = reinterpret_cast<char*>(lParam);
        const size_t size = static_cast<size_t>(wParam);
        if (!w || !out || !size) return 0;
        // One byte is kept for the terminator: "hello" into a buffer of 4 copies "hel" and returns
        // 3.
        const size_t n = std::min(w->text.size(), size - 1);
        memcpy(out, w->text.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        PlWindow* w = liveWindow(wnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(wnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(wnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(wnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(wnd, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(wnd, SW_RESTORE);
            break;
        default:
            // No menus, no task list, no screen saver to start.
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 says Alt was held. Alt+F4 thus goes through WM_SYSCOMMAND and WM_CLOSE to
        // DestroyWindow, and the window's procedure can step in at each stage.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessage(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
        // Sent through the window's own procedure, which may act on it; this default does nothing
        // with SC_KEYMENU.
        if (wParam == VK_MENU || wParam == VK_F10) SendMessage(wnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCHAR:
        if (lParam & (1 << 29)) SendMessage(wnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    default:
        return 0;
    }
}

int ShowCursor(BOOL show) {
    g_showCount += show ? 1 : -1;
    showCursorNow();
    return g_showCount;
}

BOOL SetCursorPos(int x, int y) {
    // Set at once, so GetCursorPos answers with the new place before SDL reports the motion.
    g_cursor = {x, y};
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        for (PlWindow* w : g_windows) {
            if (!w->sdl) continue;
            int wx, wy, ww, wh;
            SDL_GetWindowPosition(w->sdl, &wx, &wy);
            SDL_GetWindowSize(w->sdl, &ww, &wh);
            if (x >= wx && y >= wy && x < wx + ww && y < wy + wh) {
                target = w;
                break;
            }
        }
    }
    // After the lock is released, since firstWindow() takes it too. A point outside the windows is
    // warped relative to the focus window.
    if (!target) target = g_focus ? g_focus : firstWindow();
    if (target) {
        POINT o = windowOrigin(target);
        int wx = x - o.x, wy = y - o.y;
        {
            std::lock_guard<std::mutex> lock(g_winLock);
            if (target->mapW > 0 && target->mapH > 0 && target->backW > 0 && target->backH > 0) {
                // The reverse of the scaling in pointerTarget(): with the same numbers, 320
                // becomes 240 + 320 * 1440 / 640 = 960.
                wx = target->mapX + int(i64(wx) * target->mapW / target->backW);
                wy = target->mapY + int(i64(wy) * target->mapH / target->backH);
            }
        }
        if (target->sdl) SDL_WarpMouseInWindow(target->sdl, wx, wy);
    }
    return TRUE;
}

void pl_SetPointerMap(SDL_Window* window, int left, int top, int width, int height, int backWidth, int backHeight) {
    if (!window) return;
    const Uint32 id = SDL_GetWindowID(window);
    std::lock_guard<std::mutex> lock(g_winLock);
    for (PlWindow* w : g_windows) {
        if (w->sdlId != id) continue;
        // All or nothing: one size of zero or less clears the whole map, so a positive mapW also
        // vouches for the other sizes and the scaling cannot divide by zero.
        const bool on = width > 0 && height > 0 && backWidth > 0 && backHeight > 0;
        w->mapX = on ? left : 0;
        w->mapY = on ? top : 0;
        w->mapW = on ? width : 0;
        w->mapH = on ? height : 0;
        w->backW = on ? backWidth : 0;
        w->backH = on ? backHeight : 0;
    }
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    *pt = g_cursor;
    return TRUE;
}

BOOL ClipCursor(const RECT* rc) {
    HWND target = g_focus ? g_focus : firstWindow();
    if (!rc) {
        // Lifts the limit from all windows, because the focus may have moved since it was set.
        std::lock_guard<std::mutex> lock(g_winLock);
        for (PlWindow* w : g_windows)
            if (w->sdl) SDL_SetWindowMouseRect(w->sdl, nullptr);
        return TRUE;
    }
    if (!target || !target->sdl) return FALSE;
    POINT o = windowOrigin(target);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(target->sdl, &cw, &ch);
    // Cuts the rectangle to the client area, in window coordinates. For a 640x480 window at
    // 200,150 the rectangle 100,100 to 500,400 becomes 0,0 to 300,250.
    int left = rc->left - o.x > 0 ? rc->left - o.x : 0;
    int top = rc->top - o.y > 0 ? rc->top - o.y : 0;
    int right = rc->right - o.x < cw ? rc->right - o.x : cw;
    int bottom = rc->bottom - o.y < ch ? rc->bottom - o.y : ch;
    // Nothing in common with the window: the limit is lifted and the call still succeeds.
    if (right <= left || bottom <= top) {
        SDL_SetWindowMouseRect(target->sdl, nullptr);
        return TRUE;
    }
    SDL_Rect r{left, top, right - left, bottom - top};
    SDL_SetWindowMouseRect(target->sdl, &r);
    return TRUE;
}

HWND SetCapture(HWND wnd) {
    HWND prev = g_capture;
    if (!liveWindow(wnd)) return prev;
    g_capture = wnd;
    SDL_CaptureMouse(SDL_TRUE);
    // Sent once g_capture holds the new window, so a handler that asks sees the new owner; lParam
    // names it.
    if (prev && prev != wnd) SendMessage(prev, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(wnd));
    return prev;
}

BOOL ReleaseCapture() {
    HWND prev = g_capture;
    // Cleared before the message is sent, so a handler that releases again finds no capture and
    // sends nothing further.
    g_capture = nullptr;
    if (g_videoUp) SDL_CaptureMouse(SDL_FALSE);
    if (prev) SendMessage(prev, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return g_capture; }

BOOL GetKeyboardState(BYTE* state) {
    if (!state) return FALSE;
    readLockToggles();
    memcpy(state, g_keys, sizeof g_keys);
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state) {
    if (!state) return FALSE;
    // The one-time read from SDL must be over before the copy, or a later call would overwrite the
    // toggles set here.
    readLockToggles();
    memcpy(g_keys, state, sizeof g_keys);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    readLockToggles();
    BYTE b = g_keys[vk & 0xFF];
    // A key held down makes the result negative and bit 0 carries the toggle: down and toggled
    // gives 0xFF81, toggled alone 1.
    return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 1));
}

UINT SendInput(UINT count, const INPUT* inputs, int size) {
    if (!inputs || size != static_cast<int>(sizeof(INPUT))) return 0;
    // Input already waiting in SDL comes first.
    pumpSdl();
    UINT taken = 0;
    for (UINT i = 0; i < count; i++) {
        if (inputs[i].type != INPUT_KEYBOARD) continue;
        const KEYBDINPUT& ki = inputs[i].ki;
        u8 vk = static_cast<u8>(ki.wVk);
        if (!vk) continue;
        // Looked up for each key. Without a window the key state still changes and the key counts
        // as taken, but no message is made.
        HWND target = g_focus ? g_focus : firstWindow();
        keyInput(target, vk, static_cast<u8>(ki.wScan), (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0,
                 (ki.dwFlags & KEYEVENTF_KEYUP) == 0, false);
        taken++;
    }
    return taken;
}

BOOL SetWindowText(HWND wnd, const char* text) {
    if (!liveWindow(wnd)) return FALSE;
    // Goes through the window's procedure, which may treat WM_SETTEXT in its own way before the
    // default stores the text.
    return SendMessage(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND wnd, char* text, int size) {
    if (!text || size <= 0) return 0;
    // Ended first, so a dead window leaves an empty string in the caller's buffer.
    text[0] = 0;
    if (!liveWindow(wnd)) return 0;
    return static_cast<int>(SendMessage(wnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

DWORD GetQueueStatus(UINT flags) {
    DWORD have = 0;
    {
        std::lock_guard<std::mutex> lock(g_postLock);
        // Posted messages whose markers have not been translated yet are not in g_queue, so they
        // are looked for here.
        if (!g_posted.empty()) have |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    for (const Queued& q : g_queue) {
        const UINT m = q.msg.message;
        have |= m >= WM_KEYFIRST && m <= WM_KEYLAST       ? QS_KEY
                : m >= WM_MOUSEFIRST && m <= WM_MOUSELAST ? QS_MOUSEBUTTON
                                                          : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    // Events still inside SDL have no message type yet and are reported as input in general.
    if (g_eventsUp && SDL_WasInit(SDL_INIT_EVENTS) && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) have |= QS_INPUT;
    have &= flags;
    // Windows keeps what is in the queue in the high word and what is new in the low word; here
    // both words hold the same bits.
    return (have << 16) | have;
}

// Null takes the pump out again, as PeekMessage checks before calling.
void pl_SetForeignPump(void (*pump)()) { g_foreignPump = pump; }
