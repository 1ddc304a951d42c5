// SysMgr, the program frame: WinMain, the settings block, the one main window and its
// procedure, the 33 ms multimedia timer with its tick counter and 64-bit clock, the
// message pump, posted work for the window thread and the fatal error box.
//
// Everything runs on the main (window) thread except sys_TimerCallback, which runs on
// the timer's thread. The fields the two threads share are atomics: the timer writes
// the tick counter and the clock (low word before high word); the main thread writes
// the focus flag and the runs-unfocused flag; readers take them without locks.
#pragma once
#include <atomic>

#include "platform/crash/crash.h"
#include "platform/win/timer.h"
#include "platform/types.h"
#include "platform/win/window.h"

// Game hooks installed through the setters below.
typedef void (*SysHook)();
// Handles WM_USER with wParam 0: (0, lParam, result word holding lParam); non-zero
// when handled, and the result word is then the message's result.
typedef int (*SysPostedMessageHook)(WPARAM zero, LPARAM lParam, LRESULT* result);
// Sees every message first; a non-zero result is the message's result.
typedef LRESULT (*SysMessageHook)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posted work: PostMessage(main window, WM_USER, (WPARAM)function, argument) from any
// thread runs function(argument) on the main thread.
typedef void (*SysPostedWork)(LPARAM argument);

constexpr DWORD SYS_WINDOW_STYLE = 0x16CA0000;  // visible, clip siblings and children, caption, system menu, minimise box
constexpr u32 SYS_TIMER_PERIOD = 33;           // ms
constexpr const char* SYS_CLASS_NAME = "ZTGAMECLASS";

// The system settings block. Pointers and handles are native; the record never leaves
// the process.
struct SysSettingsRecord {
    const char* titleText;    // first part of the window title
    const char* versionText;  // second part
    u32 timerPeriod;          // ms; sys_StartTimer sets 33
    u32 memMgrSize;           // arena sizes in bytes
    u32 tempMemSize;
    u32 sysMemSize;
    HWND mainWindow;  // 0 before creation and after WM_DESTROY
    HINSTANCE instance;
    std::atomic<u32> hasFocus;
    u32 captureWanted;
    u32 captured;
    RECT windowRect;  // screen rectangle right after creation
    u32 displayWidth;
    u32 displayHeight;
    u32 windowed;  // 0 = full screen
    u32 waitForKeyOnCrash;
    u32 swallowTaskSwitching;  // SC_NEXTWINDOW, SC_PREVWINDOW, SC_TASKLIST
    u32 swallowMinimize;
    u32 swallowScreenSave;
    std::atomic<u32> timerRunsUnfocused;
    u32 dumpEnabled;
    const char* dumpFile;  // crash report file, 0 = none
    u32 dumpStackWords;
    u32 windowDestroyed;  // 1 once WM_DESTROY has been handled
    SysHook destroyHook;
    SysHook exceptionHook;
    SysHook exitHook;
    SysHook killFocusHook;
    SysHook setFocusHook;
    SysPostedMessageHook postedMessageHook;
    SysMessageHook messageHook;
    DWORD windowStyle;
    WNDCLASS windowClass;
};
extern SysSettingsRecord SysSettings;

// 1 at load; cleared by WM_CLOSE.
extern u32 sys_WindowOpen;
// 1 at load; set and cleared by WM_ACTIVATEAPP; the audio mixer reads it.
extern std::atomic<u32> sys_AppActive;
// The stack pointer at WinMain's entry: the top of the stack a crash report walks.
extern void* sys_EntryStack;

struct TimerBlockRecord {
    u32 timerId;
    u32 resolution;  // ms, as given to timeBeginPeriod
    std::atomic<u32> tickCounter;
    u32 tickStep;
    std::atomic<u32> clockHigh;  // counts 1/120 s
    std::atomic<u32> clockLow;
    u32 incrementHigh;  // per-tick increment of the 64-bit clock
    u32 incrementLow;
    u32 startTime;  // timeGetTime() at sys_InitSystem
    u32 running;
};
extern TimerBlockRecord TimerBlock;

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, char* cmdLine, int showCmd);

// What the frame calls in the subsystems above it. The game program hands WinMain its
// command-line parser (0 ends the program at once) and its game main before WinMain
// runs; the sound output sets its hooks when it starts and clears them (null) when it
// stops. A hook not set does nothing; a missing parser lets the program go on.
typedef int (*SysParseCommandLine)();
typedef void (*SysGameMain)(const char* cmdLine);
void sys_SetGameEntry(SysParseCommandLine parse, SysGameMain gameMain);
struct SysAudioHooks {
    SysHook tick;        // every timer tick, on the timer's thread: refills the output
    int (*pump)();       // after the message pump; its result is the pump's
    SysHook shutdown;    // WM_DESTROY
    SysHook activate;    // WM_ACTIVATEAPP on
    SysHook deactivate;  // WM_ACTIVATEAPP off
};
void sys_SetAudioHooks(const SysAudioHooks* hooks);
// WinMain's first step: the settings block cleared, the default arena sizes, the window
// style and the window class.
void sys_ClearSettings();
int sys_CreateMainWindow(HINSTANCE instance, int showCmd);
void sys_InitSystem();
void sys_StartTimer(HWND wnd);
void sys_StopTimer();
void sys_TimerCallback(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
// Dispatches every waiting message; non-zero when WM_QUIT was met (it is taken out of
// the queue, the messages behind it stay).
int sys_PumpMessages();
LRESULT sys_WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
void sys_OnDestroy();
// 1 to swallow the WM_SYSCOMMAND, 0 to pass it on.
int sys_FilterSysCommand(WPARAM wParam);
[[noreturn]] void sys_DestroyAndExit();
[[noreturn]] void sys_FatalError(const char* text);
// A formatted line for the debugger output (see OutputDebugString); the managers' debug
// texts all go this way.
void sys_DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// An OK box over the main window, for the managers' non-fatal complaints.
void sys_MessageBox(const char* text, const char* caption);
void sys_CaptureMouse();
void sys_ReleaseMouse();

void sys_SetDestroyHook(SysHook hook);
void sys_SetExceptionHook(SysHook hook);
void sys_SetExitHook(SysHook hook);
void sys_SetKillFocusHook(SysHook hook);
void sys_SetSetFocusHook(SysHook hook);
SysMessageHook sys_SetMessageHook(SysMessageHook hook);
SysPostedMessageHook sys_SetPostedMessageHook(SysPostedMessageHook hook);
void sys_SetTimerRunsUnfocused(u32 on);
void sys_SetWaitForKeyOnCrash(u32 on);
void sys_EnableDump(u32 on);
void sys_SetDumpStackWords(u32 count);
void sys_SetDumpFile(const char* name);
void sys_CallExceptionHook();
// The crash filter: acts on the first exception of the run only (writes the crash
// report when it is enabled and named, waits for a key when asked, shows the cursor,
// stops the timer, calls the exception hook) and lets the exception go on. WinMain
// installs it around the game main.
LONG sys_ExceptionFilter(EXCEPTION_POINTERS* info);
