// SysMgr: WinMain, the main window and its procedure, the multimedia timer, the pump.
#include "core/sys.h"

#include <cstdarg>
#include <cstdio>

#include "core/key.h"
#include "core/sysdump.h"
#include "platform/win/app.h"
#include "platform/win/msgbox.h"

// Runs the program's shell around a game main supplied from outside: it creates the window, starts
// a periodic timer, calls the game, then closes the window and drains its messages. The game calls
// sys_PumpMessages to feed sys_WindowProc, which passes input to the key module and focus,
// activation and destruction to the hooks. SysSettings and TimerBlock are shared by all of this;
// the timer callback runs on another thread, so what it shares with the main thread is atomic.
// Settings must be cleared before the command line is parsed, and TimerBlock before the timer
// starts.
SysSettingsRecord SysSettings;
TimerBlockRecord TimerBlock;
// Stays 1 until WM_CLOSE; it tells a deactivation during play from one caused by closing.
u32 sys_WindowOpen = 1;
std::atomic<u32> sys_AppActive{1};
void* sys_EntryStack;

namespace {

// Kept outside SysSettings, so sys_ClearSettings in WinMain does not wipe what sys_SetGameEntry
// stored earlier.
SysParseCommandLine g_parseCommandLine;
SysGameMain g_gameMain;
// The timer thread reads the tick hook while the main thread may set it.
std::atomic<SysHook> g_audioTick;
// The timer thread never reads this plain copy; its tick hook is published separately through
// g_audioTick.
SysAudioHooks g_audio;

// The non-client mouse buttons held (KEY_NC_ bits).
u32 g_ncButtons;
// Set by the first exception to reach sys_ExceptionFilter and never cleared, so the crash steps
// run once per process.
std::atomic<bool> g_exceptionSeen;

// Runs the exit hook and stops the timer when the game main returns or is unwound.
struct GameMainGuard {
    GameMainGuard() = default;
    GameMainGuard(const GameMainGuard&) = delete;
    GameMainGuard& operator=(const GameMainGuard&) = delete;
    ~GameMainGuard() {
        // The exit hook comes first, so the timer is still ticking while it runs, unless
        // destroying the window has already stopped it.
        if (SysSettings.exitHook) SysSettings.exitHook();
        sys_StopTimer();
    }
};

// An exception that nobody catches ends the process without unwinding, through the
// process's fault handling and so through sys_ExceptionFilter.
void runGameMain(const char* cmdLine) {
    // Declared before the call so that its destructor runs after the game main, on a return as
    // well as on a caught exception's unwinding.
    GameMainGuard guard;
    if (g_gameMain) g_gameMain(cmdLine);
}

// Must not run while the timer is live: it zeroes `running` and the id without stopping anything,
// and sys_StopTimer would then return early.
void clearTimerBlock() {
    TimerBlock.timerId = 0;
    TimerBlock.resolution = 0;
    TimerBlock.tickCounter = 0;
    TimerBlock.tickStep = 0;
    TimerBlock.clockHigh = 0;
    TimerBlock.clockLow = 0;
    TimerBlock.incrementHigh = 0;
    TimerBlock.incrementLow = 0;
    TimerBlock.startTime = 0;
    TimerBlock.running = 0;
}

// For non-client messages wParam holds a hit-test code, not the button mask client messages carry,
// so the held buttons are tracked in g_ncButtons. DefWindowProc still gets the message, which
// keeps title-bar dragging and the caption buttons working.
LRESULT ncButton(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, u32 bit, bool down) {
    if (down)
        g_ncButtons |= bit;
    else
        g_ncButtons &= ~bit;
    key_OnMouseMessage(g_ncButtons, lParam, msg, 0);
    return DefWindowProc(wnd, msg, wParam, lParam);
}

}  // namespace

void sys_SetGameEntry(SysParseCommandLine parse, SysGameMain gameMain) {
    g_parseCommandLine = parse;
    g_gameMain = gameMain;
}

void sys_SetAudioHooks(const SysAudioHooks* hooks) {
    // The struct is copied, so the caller's need not outlive the call; null removes every hook,
    // the tick included.
    g_audio = hooks ? *hooks : SysAudioHooks{};
    g_audioTick.store(g_audio.tick);
}

// Resets hooks along with values, so anything set through the sys_Set functions before WinMain
// calls this is lost. The values are defaults that the command-line parser, which runs next, can
// replace before the window is made.
void sys_ClearSettings() {
    SysSettingsRecord& s = SysSettings;
    s.titleText = nullptr;
    s.versionText = nullptr;
    s.timerPeriod = 0;
    s.memMgrSize = 0xF00000;
    s.tempMemSize = 0x100000;
    s.sysMemSize = 0x100000;
    s.mainWindow = nullptr;
    s.instance = nullptr;
    s.hasFocus = 0;
    s.captureWanted = 0;
    s.captured = 0;
    s.windowRect = {0, 0, 0, 0};
    s.displayWidth = 0;
    s.displayHeight = 0;
    s.windowed = 0;
    s.waitForKeyOnCrash = 0;
    s.swallowTaskSwitching = 0;
    s.swallowMinimize = 0;
    s.swallowScreenSave = 0;
    s.timerRunsUnfocused = 0;
    s.dumpEnabled = 0;
    s.dumpFile = nullptr;
    s.dumpStackWords = 0;
    s.windowDestroyed = 0;
    s.destroyHook = nullptr;
    s.exceptionHook = nullptr;
    s.exitHook = nullptr;
    s.killFocusHook = nullptr;
    s.setFocusHook = nullptr;
    s.postedMessageHook = nullptr;
    s.messageHook = nullptr;
    s.windowStyle = SYS_WINDOW_STYLE;
    s.windowClass = WNDCLASS{};
    s.windowClass.style = 0;
    s.windowClass.lpfnWndProc = sys_WindowProc;
    s.windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    s.windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    s.windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    s.windowClass.lpszMenuName = nullptr;
    s.windowClass.lpszClassName = SYS_CLASS_NAME;
}

int WinMain(HINSTANCE instance, HINSTANCE, char* cmdLine, int showCmd) {
    // A local of the outermost function marks where the game's part of the stack begins; volatile
    // keeps it in memory with a real address.
    volatile char stackTop = 0;
    sys_EntryStack = const_cast<char*>(&stackTop);

    sys_ClearSettings();
    SysSettings.instance = instance;
    SysSettings.windowClass.hInstance = instance;

    // A parser that returns 0 ends the program here, before a window or timer exists to clean up.
    if (g_parseCommandLine && !g_parseCommandLine()) return 0;
    RegisterClass(&SysSettings.windowClass);
    if (!sys_CreateMainWindow(instance, showCmd)) return 0;
    sys_InitSystem();
    sys_StartTimer(SysSettings.mainWindow);

    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(sys_ExceptionFilter);
    runGameMain(cmdLine);
    SetUnhandledExceptionFilter(previousFilter);

    MSG msg{};
    // The window is still there only when the game returned by itself. WM_CLOSE then leads through
    // DestroyWindow and WM_DESTROY to WM_QUIT, which ends the loop. If sys_PumpMessages already
    // took WM_QUIT, mainWindow is null, and waiting here would hang; msg stays zeroed and the exit
    // code is 0.
    if (SysSettings.mainWindow && IsWindow(SysSettings.mainWindow)) {
        PostMessage(SysSettings.mainWindow, WM_CLOSE, 0, 0);
        while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

int sys_CreateMainWindow(HINSTANCE instance, int showCmd) {
    static char title[256];
    if (SysSettings.titleText && SysSettings.versionText)
        snprintf(title, sizeof title, "%s %s", SysSettings.titleText, SysSettings.versionText);
    else
        title[0] = 0;

    RECT desktop{0, 0, 0, 0};
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Centres a 640x480 area: a 1920x1080 desktop gives left 640 and top 300. AdjustWindowRect
    // makes rc.left and rc.top negative, so adding them below moves the window's corner out by the
    // frame.
    int left = ((desktop.right - desktop.left) >> 1) - 320;
    int top = ((desktop.bottom - desktop.top) >> 1) - 240;

    RECT rc{0, 0, 639, 479};
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    HWND wnd = CreateWindowEx(0, SYS_CLASS_NAME, title, SysSettings.windowStyle, left + rc.left, top + rc.top,
                              rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, instance, nullptr);
    // Messages sent during CreateWindowEx reach sys_WindowProc before this assignment, so a
    // handler must use its wnd argument there and not mainWindow.
    SysSettings.mainWindow = wnd;
    if (!wnd) return 0;
    GetWindowRect(wnd, &SysSettings.windowRect);
    ShowWindow(wnd, showCmd);
    UpdateWindow(wnd);
    return 1;
}

// Has to come before sys_StartTimer, whose TimerBlock values it would wipe. It also resets the
// dump settings, so a dump file named by the command-line parser is dropped; it must be set from
// the game main.
void sys_InitSystem() {
    clearTimerBlock();
    SysSettings.hasFocus = 1;
    TimerBlock.tickStep = 1;
    key_ResetMouse();
    TimerBlock.startTime = timeGetTime();
    SysSettings.dumpFile = nullptr;
    SysSettings.dumpStackWords = 64;
    SysSettings.dumpEnabled = 1;
}

void sys_StartTimer(HWND) {
    SysSettings.timerPeriod = SYS_TIMER_PERIOD;
    TIMECAPS caps{0, 0};
    timeGetDevCaps(&caps, sizeof caps);
    u32 resolution = caps.wPeriodMin;
    if (resolution < 1) resolution = 1;
    if (resolution >= caps.wPeriodMax) resolution = caps.wPeriodMax;
    // Kept because timeEndPeriod must be given the same value as timeBeginPeriod.
    TimerBlock.resolution = resolution;
    timeBeginPeriod(resolution);

    // The increment and the cleared clock are in place before the timer thread starts,
    // so its first tick already counts.
    i64 q64 = static_cast<i64>(0x78000000) * static_cast<i64>(SysSettings.timerPeriod) / 1000;
    u32 q = static_cast<u32>(q64);
    TimerBlock.incrementHigh = q >> 24;
    TimerBlock.incrementLow = q << 8;
    TimerBlock.clockHigh = 0;
    TimerBlock.clockLow = 0;

    TimerBlock.timerId =
        timeSetEvent(SysSettings.timerPeriod, 0, sys_TimerCallback, TimerBlock.startTime, TIME_PERIODIC);
    TimerBlock.running = 1;
}

void sys_StopTimer() {
    // The guard, sys_OnDestroy and the exception filter may each call this in one run; the flag
    // makes the later calls do nothing.
    if (!TimerBlock.running) return;
    timeEndPeriod(TimerBlock.resolution);
    timeKillEvent(TimerBlock.timerId);
    TimerBlock.running = 0;
}

void sys_TimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    // Without focus the tick is dropped whole, so counter, audio tick and clock all pause together
    // unless timerRunsUnfocused is set.
    if (!SysSettings.hasFocus.load() && !SysSettings.timerRunsUnfocused.load()) return;
    TimerBlock.tickCounter.fetch_add(TimerBlock.tickStep);
    // Runs on the timer thread, after the counter has moved and before the clock does, so a hook
    // must not take long or assume the main thread.
    if (SysHook tick = g_audioTick.load()) tick();
    u32 low = TimerBlock.clockLow.load();
    u32 newLow = low + TimerBlock.incrementLow;
    // An unsigned sum that wrapped is smaller than its operand: 0xFFFFFF00 + 0x33333300 gives
    // 0x33333200, so 1 carries into the high word.
    u32 carry = newLow < low ? 1 : 0;
    u32 high = TimerBlock.clockHigh.load();
    TimerBlock.clockLow.store(newLow);
    TimerBlock.clockHigh.store(high + TimerBlock.incrementHigh + carry);
}

int sys_PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PM_REMOVE takes WM_QUIT off the queue, so it is reported once; the caller has to leave
        // its loop on a non-zero result. Messages behind it stay unread and the audio pump is
        // skipped.
        if (msg.message == WM_QUIT) return 1;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return g_audio.pump ? g_audio.pump() : 0;
}

void sys_OnDestroy() {
    if (g_audio.shutdown) g_audio.shutdown();
    sys_StopTimer();
    // Called while mainWindow is still set, since WM_DESTROY clears it only after this function
    // returns.
    if (SysSettings.destroyHook) SysSettings.destroyHook();
    SysSettings.windowDestroyed = 1;
}

LRESULT sys_WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A non-zero result replaces the handling below, for WM_CLOSE and WM_DESTROY too. A hook
    // cannot answer a message with 0, because 0 means "go on".
    if (SysSettings.messageHook) {
        LRESULT r = SysSettings.messageHook(wnd, msg, wParam, lParam);
        if (r) return r;
    }
    switch (msg) {
    case WM_DESTROY:
        sys_OnDestroy();
        PostQuitMessage(0);
        SysSettings.mainWindow = nullptr;
        return 0;
    case WM_SETFOCUS:
        SysSettings.hasFocus = 1;
        // WM_CAPTURECHANGED clears `captured` but leaves `captureWanted`, so a capture lost to
        // another window is taken back here.
        if (SysSettings.captureWanted && !SysSettings.captured) sys_CaptureMouse();
        if (SysSettings.setFocusHook) SysSettings.setFocusHook();
        return 0;
    case WM_KILLFOCUS:
        // The key-up of a key held now will go to another window, so it would otherwise stay down.
        key_ClearKeyStates();
        SysSettings.hasFocus = 0;
        if (SysSettings.killFocusHook) SysSettings.killFocusHook();
        return 0;
    case WM_CLOSE:
        // Cleared before DestroyWindow, so that a deactivation sent during destruction does not
        // minimise the dying window.
        sys_WindowOpen = 0;
        DestroyWindow(wnd);
        return 0;
    case WM_ERASEBKGND:
        // Non-zero tells Windows the background is done, so the class's black brush does not paint
        // over the picture.
        return 1;
    case WM_ACTIVATEAPP:
        if (wParam) {
            if (!SysSettings.windowed) SendMessage(wnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            sys_AppActive = 1;
            if (g_audio.activate) g_audio.activate();
        } else {
            // The command comes back through this procedure and sys_FilterSysCommand, so
            // swallowMinimize blocks this minimise as well.
            if (!SysSettings.windowed && sys_WindowOpen) SendMessage(wnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            sys_AppActive = 0;
            if (g_audio.deactivate) g_audio.deactivate();
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_LEFT, true);
    case WM_NCLBUTTONUP:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_LEFT, false);
    case WM_NCRBUTTONDOWN:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_RIGHT, true);
    case WM_NCRBUTTONUP:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_RIGHT, false);
    case WM_NCMBUTTONDOWN:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_MIDDLE, true);
    case WM_NCMBUTTONUP:
        return ncButton(wnd, msg, wParam, lParam, KEY_NC_MIDDLE, false);
    case WM_KEYDOWN:
        key_OnKeyDown(wParam, lParam);
        return 0;
    case WM_KEYUP:
        key_OnKeyUp(wParam, lParam);
        return 0;
    case WM_CHAR:
        key_OnChar(wParam);
        return 0;
    case WM_SYSKEYDOWN:
        key_OnKeyDown(wParam, lParam);
        // Passed on after recording, so that system keys keep their meaning: Alt+F4, for one,
        // comes back as a close command.
        return DefWindowProc(wnd, msg, wParam, lParam);
    case WM_SYSKEYUP:
        key_OnKeyUp(wParam, lParam);
        return DefWindowProc(wnd, msg, wParam, lParam);
    case WM_COMMAND:
        return 0;
    case WM_SYSCOMMAND:
        if (sys_FilterSysCommand(wParam)) return 0;
        return DefWindowProc(wnd, msg, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        key_OnMouseMessage(wParam, lParam, msg, 1);
        return 0;
    case WM_MOUSEWHEEL:
        // The last argument is 1 only for messages whose lParam holds client coordinates; the
        // wheel's position is in screen coordinates.
        key_OnMouseMessage(wParam, lParam, msg, 0);
        return 0;
    case WM_CAPTURECHANGED:
        SysSettings.captured = 0;
        return 0;
    case WM_USER:
        if (wParam) {
            // A non-zero wParam is taken as a function address and called with lParam on the
            // window's thread, so posters must pass a SysPostedWork or 0.
            reinterpret_cast<SysPostedWork>(wParam)(lParam);
            return 0;
        }
        if (SysSettings.postedMessageHook) {
            // The result starts as lParam, but it is returned only when the hook answers non-zero;
            // otherwise the message yields 0.
            LRESULT result = lParam;
            if (SysSettings.postedMessageHook(0, lParam, &result)) return result;
        }
        return 0;
    default:
        return DefWindowProc(wnd, msg, wParam, lParam);
    }
}

int sys_FilterSysCommand(WPARAM wParam) {
    // Windows uses the low four bits itself: a title-bar drag arrives as 0xF012 and must be masked
    // to 0xF010 (SC_MOVE) to compare.
    switch (wParam & 0xFFF0) {
    case SC_KEYMENU:
        // Always swallowed, since the menu mode it starts would hold up the game's loop.
        return 1;
    case SC_MINIMIZE:
        return SysSettings.swallowMinimize ? 1 : 0;
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
    case SC_TASKLIST:
        return SysSettings.swallowTaskSwitching ? 1 : 0;
    case SC_SCREENSAVE:
        return SysSettings.swallowScreenSave ? 1 : 0;
    default:
        return 0;
    }
}

void sys_DestroyAndExit() {
    // DestroyWindow runs the WM_DESTROY handling before it returns, so audio, timer and destroy
    // hook are finished first. ExitProcess does not unwind the stack, so GameMainGuard's exit hook
    // is not called. Windows only lets the thread that created the window destroy it.
    DestroyWindow(SysSettings.mainWindow);
    ExitProcess(static_cast<UINT>(-1));
}

void sys_FatalError(const char* text) {
    // Brings the cursor back before the box needs it. The box runs its own message loop, so
    // sys_WindowProc and its hooks can still be called until it closes.
    key_ShowCursor();
    MessageBox(SysSettings.mainWindow, text, "Software Error", MB_OK);
    sys_DestroyAndExit();
}

void sys_CaptureMouse() {
    SetCapture(SysSettings.mainWindow);
    SysSettings.captureWanted = 1;
    // Set after SetCapture, so a WM_CAPTURECHANGED sent during that call cannot leave it at 0.
    SysSettings.captured = 1;
}

void sys_ReleaseMouse() {
    ReleaseCapture();
    SysSettings.captureWanted = 0;
    SysSettings.captured = 0;
}

void sys_SetDestroyHook(SysHook hook) { SysSettings.destroyHook = hook; }
void sys_SetExceptionHook(SysHook hook) { SysSettings.exceptionHook = hook; }
void sys_SetExitHook(SysHook hook) { SysSettings.exitHook = hook; }
void sys_SetKillFocusHook(SysHook hook) { SysSettings.killFocusHook = hook; }
void sys_SetSetFocusHook(SysHook hook) { SysSettings.setFocusHook = hook; }

SysMessageHook sys_SetMessageHook(SysMessageHook hook) {
    // The old hook is returned so that the caller can chain to it or put it back.
    SysMessageHook old = SysSettings.messageHook;
    SysSettings.messageHook = hook;
    return old;
}

SysPostedMessageHook sys_SetPostedMessageHook(SysPostedMessageHook hook) {
    SysPostedMessageHook old = SysSettings.postedMessageHook;
    SysSettings.postedMessageHook = hook;
    return old;
}

void sys_SetTimerRunsUnfocused(u32 on) { SysSettings.timerRunsUnfocused = on; }
void sys_SetWaitForKeyOnCrash(u32 on) { SysSettings.waitForKeyOnCrash = on; }
void sys_EnableDump(u32 on) { SysSettings.dumpEnabled = on; }
void sys_SetDumpStackWords(u32 count) { SysSettings.dumpStackWords = count; }
// Only the pointer is kept, so the name must stay valid until a crash might use it.
void sys_SetDumpFile(const char* name) { SysSettings.dumpFile = name; }

void sys_CallExceptionHook() {
    if (SysSettings.exceptionHook) SysSettings.exceptionHook();
}

LONG sys_ExceptionFilter(EXCEPTION_POINTERS* info) {
    // A second exception, from another thread or from the steps below, skips straight to the
    // default handling instead of starting them again.
    if (g_exceptionSeen.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;
    // The dump comes first, before the later steps change the state it records; without a file
    // name none is written.
    if (SysSettings.dumpEnabled && SysSettings.dumpFile && info) sys_DumpException(info, SysSettings.dumpFile);
    if (SysSettings.waitForKeyOnCrash) pl_SafeWaitForKey();
    key_ShowCursor();
    sys_StopTimer();
    sys_CallExceptionHook();
    // Lets the system's own handling of the fault follow, so this filter adds to the crash path
    // without ending the process itself.
    return EXCEPTION_CONTINUE_SEARCH;
}

void sys_DebugPrintf(const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut, and the line is still NUL-terminated.
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    OutputDebugString(line);
}

void sys_MessageBox(const char* text, const char* caption) { MessageBox(SysSettings.mainWindow, text, caption, MB_OK); }
