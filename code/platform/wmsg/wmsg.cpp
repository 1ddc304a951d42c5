// Windows and the message queue on GLib's main context.
#include "platform/wmsg/wmsg.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/pl_ascii.h"
#include "platform/internal/pl_host.h"
#include "platform/process/process.h"

// Keeps windows as plain records and their messages in one queue, and leaves the waiting to GLib's
// default main context. PostMessage appends to the queue and wakes the context; PeekMessage and
// GetMessage run the context and take what passes their filter, and DispatchMessage then calls the
// window's procedure. SendMessage skips the queue and calls the procedure directly. One lock
// guards the window list and another the queue; no function here holds both, and procedures are
// called with neither held, since they may come back into these functions.
struct PlWindow {
    WNDPROC proc;
    UINT classStyle;
    DWORD style;
    DWORD exStyle;
    HWND parent;
    RECT rect;
    std::string title;
    // Goes false once, at the end of DestroyWindow, and is never set again for the same record.
    bool alive;
    // Set before WM_DESTROY goes out. From then on live() is false, so a second DestroyWindow or a
    // SendMessage to the window does nothing, while PostMessage still accepts it until alive
    // falls.
    bool destroying;
    bool desktop;
    DWORD foreignPid;  // a window of another process when non-zero
    std::string foreignProgram;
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

struct ClassRec {
    std::string name;
    WNDCLASS wc;
};

PlIcon g_appIcon{IDI_APPLICATION};
PlCursor g_arrow{IDC_ARROW};
// GetStockObject uses the object number as the index, so the order counts and BLACK_BRUSH must
// stay last.
PlBrush g_brushes[] = {{WHITE_BRUSH}, {1}, {2}, {3}, {BLACK_BRUSH}};

std::vector<ClassRec> g_classes;

// Records are never freed, so a stale handle stays a dead window and is never taken
// for a newer one. The list changes on the main thread; other threads read it to post.
std::mutex g_winLock;
std::vector<std::unique_ptr<PlWindow>> g_windows;
// Stands outside g_windows, so code that searches the list has to test for its address separately.
// It has no procedure, and a message sent to it returns 0.
PlWindow g_desktop{nullptr, 0, WS_VISIBLE, 0, nullptr, {0, 0, 1024, 768}, "", true, false, true, 0, ""};

std::mutex g_queueLock;
std::deque<MSG> g_queue;
// Guarded by g_queueLock, like the queue itself.
DWORD g_newKinds = 0;  // GetQueueStatus's low word

GSource* g_queueSource = nullptr;

// Ready while messages wait, so that a blocking iteration of the main context returns
// to the loop that takes them; it runs nothing itself.
gboolean queuePrepare(GSource*, gint* timeout) {
    *timeout = -1;
    // The timeout of -1 sets no time limit on the wait; a post from another thread ends it through
    // the wakeup in PostMessage.
    std::lock_guard<std::mutex> lock(g_queueLock);
    return !g_queue.empty();
}
gboolean queueCheck(GSource*) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    return !g_queue.empty();
}
// Returning G_SOURCE_REMOVE here would detach the source for good: g_queueSource would still be
// set, so ensureSource would not make another.
gboolean queueDispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
GSourceFuncs g_queueFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

// Attaches to the default context, the one the message functions iterate. The reference from
// g_source_new is kept, so the pointer stays valid.
void ensureSource() {
    if (g_queueSource) return;
    g_queueSource = g_source_new(&g_queueFuncs, sizeof(GSource));
    g_source_set_priority(g_queueSource, G_PRIORITY_DEFAULT);
    g_source_attach(g_queueSource, nullptr);
}

// Reads the record straight away, so the handle must be null or point at a real record. The
// special filter value (HWND)-1 has to be sorted out before this call.
bool live(HWND w) { return w && w->alive && !w->destroying; }

// Compares addresses before reading anything, so an unknown handle value gives false. Unlike
// live(), it still accepts a window that is in the middle of being destroyed.
bool liveLocked(HWND w) {
    std::lock_guard<std::mutex> lock(g_winLock);
    if (w == &g_desktop) return true;
    for (auto& p : g_windows)
        if (p.get() == w) return w->alive;
    return false;
}

bool matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    // Only two zeros mean no range. A minimum of 0x0100 with a maximum of 0 passes nothing, while
    // 0x0100 to 0x0108 passes 0x0104.
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// The first waiting message that passes the filter; messages for windows that died
// meanwhile are dropped on the way.
bool take(MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    // Erasing from a deque invalidates its iterators, so the loop goes on from the one erase
    // returns and steps forward only past messages it keeps.
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->hwnd && !it->hwnd->alive) {
            it = g_queue.erase(it);
            continue;
        }
        if (matches(*it, filter, lo, hi)) {
            *out = *it;
            // Without removal the message keeps its place, and the next look with the same filter
            // finds it again.
            if (remove) g_queue.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

// Monotonic time is not moved by changes to the system's date. For example, 5 s and 250000000 ns
// give 5250.
u64 nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

// The flag is a local variable of MsgWaitForMultipleObjects, which therefore has to destroy the
// timer before it returns.
gboolean timeoutFired(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

bool queueEmpty() {
    std::lock_guard<std::mutex> lock(g_queueLock);
    return g_queue.empty();
}

}  // namespace

// --- classes and windows ---

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    for (const ClassRec& c : g_classes)
        if (pl_EqualNoCase(c.name.c_str(), wc->lpszClassName)) return 0;
    // Class lookups use the copied name. The pointers inside the copied WNDCLASS are still the
    // caller's.
    g_classes.push_back(ClassRec{wc->lpszClassName, *wc});
    // The first class gets 0xC001, so a valid atom is not mistaken for the 0 of a failure.
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

HICON LoadIcon(HINSTANCE, int) { return &g_appIcon; }
HCURSOR LoadCursor(HINSTANCE, int) { return &g_arrow; }
HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object > BLACK_BRUSH) return nullptr;
    return &g_brushes[object];
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU, HINSTANCE, void* param) {
    const ClassRec* cls = nullptr;
    for (const ClassRec& c : g_classes)
        if (className && pl_EqualNoCase(c.name.c_str(), className)) cls = &c;
    if (!cls) return nullptr;
    if (parent && !live(parent) && parent != &g_desktop) return nullptr;
    ensureSource();
    // x alone decides for the position and width alone for the size: y and height are then
    // replaced whatever they hold.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    auto rec = std::make_unique<PlWindow>();
    rec->proc = cls->wc.lpfnWndProc;
    rec->classStyle = cls->wc.style;
    // The visible bit is held back so that ShowWindow below sees a change from hidden to shown and
    // sends WM_SHOWWINDOW.
    rec->style = style & ~WS_VISIBLE;
    rec->exStyle = exStyle;
    rec->parent = parent;
    rec->rect = RECT{x, y, x + width, y + height};
    rec->title = title ? title : "";
    rec->alive = true;
    rec->destroying = false;
    rec->desktop = false;
    rec->foreignPid = 0;
    // Moving the unique_ptr into the list leaves the record where it is, so this pointer stays
    // good as the handle.
    HWND w = rec.get();
    {
        // The lock ends with this block, before WM_CREATE: the procedure may create windows or
        // post messages, which take the same non-recursive lock.
        std::lock_guard<std::mutex> lock(g_winLock);
        g_windows.push_back(std::move(rec));
    }
    // The procedure gets param itself in lParam, not a creation structure. An answer of -1 refuses
    // the window, which then also receives WM_DESTROY.
    if (w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

BOOL DestroyWindow(HWND wnd) {
    if (!live(wnd) || wnd->foreignPid || wnd == &g_desktop) return FALSE;
    wnd->destroying = true;
    // The window hears of its end before its children do, as on Windows.
    wnd->proc(wnd, WM_DESTROY, 0, 0);
    // The children are gathered first and destroyed after the lock is released, because each
    // DestroyWindow takes the lock itself and runs a procedure that may add to the list.
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(g_winLock);
        for (auto& p : g_windows)
            if (p->parent == wnd && p->alive) children.push_back(p.get());
    }
    for (HWND c : children) DestroyWindow(c);
    std::lock_guard<std::mutex> lock(g_winLock);
    // From here take() drops whatever is still queued for this window.
    wnd->alive = false;
    return TRUE;
}

BOOL IsWindow(HWND wnd) {
    if (!wnd) return FALSE;
    if (!liveLocked(wnd)) return FALSE;
    // The record of another process's window stays alive for good, so the process has to be asked.
    if (wnd->foreignPid) return pl_ProcessAlive(wnd->foreignPid);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call worked. Minimising and
// restoring only change style bits here, and SW_SHOW leaves a minimised window minimised.
BOOL ShowWindow(HWND wnd, int showCmd) {
    if (!live(wnd) || wnd->foreignPid) return FALSE;
    const bool was = (wnd->style & WS_VISIBLE) != 0;
    const bool show = showCmd != SW_HIDE;
    if (show) wnd->style |= WS_VISIBLE;
    else wnd->style &= ~WS_VISIBLE;
    if (showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINIMIZED || showCmd == SW_SHOWMINNOACTIVE) wnd->style |= WS_MINIMIZE;
    else if (showCmd == SW_RESTORE || showCmd == SW_SHOWNORMAL) wnd->style &= ~WS_MINIMIZE;
    if (was != show) wnd->proc(wnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND wnd) { return live(wnd) ? TRUE : FALSE; }

BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL) {
    if (!live(wnd) || wnd->foreignPid) return FALSE;
    const RECT old = wnd->rect;
    // The new rectangle is stored before the procedure hears of it, and the comparisons use the
    // old copy. Moving a 100 by 50 window from (10, 10) to (20, 10) sends WM_MOVE alone.
    wnd->rect = RECT{x, y, x + width, y + height};
    if (old.left != x || old.top != y) wnd->proc(wnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if (old.right - old.left != width || old.bottom - old.top != height)
        wnd->proc(wnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return TRUE;
}

LONG GetWindowLong(HWND wnd, int index) {
    if (!live(wnd)) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(wnd->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(wnd->exStyle);
    return 0;
}

LONG SetWindowLong(HWND wnd, int index, LONG value) {
    if (!live(wnd) || wnd->foreignPid) return 0;
    // A return of 0 can be the old value as well as a refusal. Setting the style this way sends no
    // message, even when the visible bit changes.
    LONG old = GetWindowLong(wnd, index);
    if (index == GWL_STYLE) wnd->style = static_cast<DWORD>(value);
    else if (index == GWL_EXSTYLE) wnd->exStyle = static_cast<DWORD>(value);
    return old;
}

HWND GetParent(HWND wnd) { return live(wnd) ? wnd->parent : nullptr; }
HWND GetDesktopWindow() { return &g_desktop; }

BOOL GetWindowRect(HWND wnd, RECT* rc) {
    if (!rc || !(wnd == &g_desktop || live(wnd)) || (wnd && wnd->foreignPid)) return FALSE;
    *rc = wnd->rect;
    return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* rc) {
    // The window rectangle is read into the caller's own structure and then shifted to the origin:
    // {10, 20, 110, 70} becomes {0, 0, 100, 50}.
    if (!GetWindowRect(wnd, rc)) return FALSE;
    *rc = RECT{0, 0, rc->right - rc->left, rc->bottom - rc->top};
    return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* pt) {
    if (!pt || !live(wnd)) return FALSE;
    pt->x += wnd->rect.left;
    pt->y += wnd->rect.top;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rc, DWORD, BOOL) { return rc ? TRUE : FALSE; }
BOOL AdjustWindowRectEx(RECT* rc, DWORD, BOOL, DWORD) { return rc ? TRUE : FALSE; }

BOOL SetWindowText(HWND wnd, const char* text) {
    if (!live(wnd) || wnd->foreignPid) return FALSE;
    // The text travels as a bare pointer, which works because SendMessage returns only after the
    // procedure has run.
    return SendMessage(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND wnd, char* text, int size) {
    if (!text || size <= 0) return 0;
    // Emptied before the handle is checked, so the caller has a terminated string even when the
    // call gives 0.
    text[0] = 0;
    if (!live(wnd) || wnd->foreignPid) return 0;
    return static_cast<int>(SendMessage(wnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

// Gives one handle per process id, making the record on first request. Process id 0 is refused
// because a zero foreignPid marks the program's own windows. The record has no procedure.
HWND pl_ForeignWindow(DWORD pid, const char* programName) {
    if (!pid) return nullptr;
    std::lock_guard<std::mutex> lock(g_winLock);
    for (auto& p : g_windows)
        if (p->foreignPid == pid) return p.get();
    auto rec = std::make_unique<PlWindow>();
    rec->proc = nullptr;
    rec->classStyle = 0;
    rec->style = WS_VISIBLE;
    rec->exStyle = 0;
    rec->parent = nullptr;
    rec->rect = RECT{0, 0, 0, 0};
    rec->alive = true;
    rec->destroying = false;
    rec->desktop = false;
    rec->foreignPid = pid;
    rec->foreignProgram = programName ? programName : "";
    g_windows.push_back(std::move(rec));
    return g_windows.back().get();
}

void pl_SetDesktopSize(int width, int height) {
    if (width > 0 && height > 0) g_desktop.rect = RECT{0, 0, width, height};
}

// --- messages ---

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wnd && !liveLocked(wnd)) return FALSE;
    if (wnd && wnd->foreignPid) {
        if (msg != WM_CLOSE) return TRUE;  // the other program heeds WM_CLOSE alone
        char name[256];
        // The system can give a finished process's id to another program, so the name must still
        // match before that process is asked to end.
        if (!pl_ProcessProgramName(wnd->foreignPid, name, sizeof name) || wnd->foreignProgram != name) return FALSE;
        return pl_AskProcessToEnd(wnd->foreignPid) ? TRUE : FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        MSG m{};
        m.hwnd = wnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = GetTickCount();
        g_queue.push_back(m);
        g_newKinds |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    // A thread blocked in the main context would not notice the new message by itself. The wakeup
    // makes it run the source's check again, and comes after the queue lock is released because
    // that check takes it.
    g_main_context_wakeup(nullptr);
    return TRUE;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!live(wnd) || wnd->foreignPid || !wnd->proc) return 0;
    return wnd->proc(wnd, msg, wParam, lParam);
}

BOOL PeekMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    ensureSource();
    // One look at the toolkit's events and GLib's sources, then at the queue.
    g_main_context_iteration(nullptr, FALSE);
    return take(msg, wnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    if (wnd && wnd != reinterpret_cast<HWND>(-1) && !live(wnd)) return -1;
    ensureSource();
    while (!take(msg, wnd, filterMin, filterMax, true)) {
        // Callbacks run by the iteration may destroy the window being waited for; without this
        // test the wait could go on with no message able to arrive.
        if (wnd && wnd != reinterpret_cast<HWND>(-1) && !live(wnd)) return -1;
        g_main_context_iteration(nullptr, TRUE);
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Characters come from the toolkit's widgets: there is nothing to translate.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    // Messages posted to the thread, such as WM_QUIT, have no procedure to go to.
    if (!msg || !msg->hwnd) return 0;
    if (!live(msg->hwnd) || msg->hwnd->foreignPid || !msg->hwnd->proc) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!live(wnd)) return 0;
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(wnd);
            return 0;
        case WM_SETTEXT:
            wnd->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return TRUE;
        case WM_GETTEXT: {
            char* out = reinterpret_cast<char*>(lParam);
            const size_t size = static_cast<size_t>(wParam);
            if (!out || !size) return 0;
            // The size counts the terminating zero: the title "Hello" with a size of 4 gives "Hel"
            // and returns 3.
            const size_t n = wnd->title.size() < size - 1 ? wnd->title.size() : size - 1;
            memcpy(out, wnd->title.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(wnd->title.size());
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command, so 0xF063 counts as SC_CLOSE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Posted rather than sent, so the window is not destroyed while this call is
                    // still running in its procedure.
                    PostMessage(wnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(wnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(wnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

// The high word tells what waits now, the low word what was posted since these flags were last
// asked for. With one message posted and flags 0x0008, the first call gives 0x00080008 and a
// second, with the message still queued, 0x00080000.
DWORD GetQueueStatus(UINT flags) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    DWORD have = 0;
    for (const MSG& m : g_queue)
        if (!m.hwnd || m.hwnd->alive) have |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    const DWORD fresh = g_newKinds & flags;
    g_newKinds &= ~flags;
    return ((have & flags) << 16) | fresh;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const void*, BOOL, DWORD ms, DWORD) {
    if (count != 0) return 0xFFFFFFFFu;
    ensureSource();
    if (!queueEmpty()) return WAIT_OBJECT_0;
    // A wait of 0 counts as already over, so the loop is skipped. INFINITE gets no timer, and only
    // a message ends that wait.
    bool fired = ms == 0;
    GSource* timer = nullptr;
    if (ms != 0 && ms != INFINITE) {
        timer = g_timeout_source_new(ms);
        g_source_set_callback(timer, timeoutFired, &fired, nullptr);
        g_source_attach(timer, nullptr);
    }
    while (!fired && queueEmpty()) g_main_context_iteration(nullptr, TRUE);
    if (timer) {
        // Destroying detaches the timer if it has not fired yet, and the unref gives up the
        // reference from its creation.
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    // The queue decides, not the flag, so a message that arrives together with the timeout is
    // still reported.
    return queueEmpty() ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

// --- clocks ---

DWORD timeGetTime() { return static_cast<DWORD>(nowMs()); }
// Cut to 32 bits, the count wraps after about 49.7 days; unsigned subtraction of two readings
// still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(nowMs()); }

void Sleep(DWORD ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep writes the time left back into ts, so the repeat
    // sleeps only the rest. 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

u32 pl_UnixTime() {
    // The environment is read at the first call only. The setting counts if the number runs to the
    // end of the text; "12x" falls through to the real clock.
    static const char* fixed = getenv("GUNSHIP_FIXED_TIME");
    if (fixed && *fixed) {
        char* end = nullptr;
        unsigned long v = strtoul(fixed, &end, 10);
        if (end && !*end) return static_cast<u32>(v);
    }
    return static_cast<u32>(time(nullptr));
}

// --- for the dialogs ---

// GetMessage and PeekMessage run GLib's main context themselves: nothing else to pump.
void pl_SetForeignPump(void (*)()) {}
// The toolkit decides by the display it finds.
bool pl_WindowsCanBeSeen() { return true; }
