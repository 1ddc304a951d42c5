// Windows-shaped windows and messages on GLib's main context, for a program that has no
// SDL window (the update wizard, whose dialogs are GTK's). It serves the window and
// message calls declared in platform/win/window.h and the clock of platform/win/timer.h;
// a program links this layer or the SDL one (platform_win), never both.
//
// Windows here have no surface: a window is a procedure, a style, a rectangle and a title.
// Something drawn (a dialog) is drawn by its own library, which learns of changes through
// the window's messages. Messages are kept in one queue of the main thread; PostMessage
// may be called from any thread and wakes the main context. GetMessage and PeekMessage
// run GLib's main context while they look, so GTK's events and GLib's sources are served
// by the program's own message loop, and a nested loop (a modal dialog) serves them too.
//
// What differs from Windows:
// - No input messages: keyboard and mouse belong to the toolkit's widgets.
// - ShowWindow and MoveWindow change the record and tell the window (WM_SHOWWINDOW,
//   WM_MOVE and WM_SIZE); nothing is shown by this layer.
// - The desktop window is 1024 x 768 unless told otherwise (pl_SetDesktopSize).
// - A window of another process is a foreign handle (pl_ForeignWindow): the other program
//   is found by its process id. WM_CLOSE posted to it asks it to end (SIGTERM), and only
//   while it still runs the program named when the handle was made; every other message
//   is dropped. IsWindow on it tells whether the process is alive.
#pragma once
#include "platform/types.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

#define WHITE_BRUSH 0
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_SHOWWINDOW 0x0018

// GetQueueStatus and MsgWaitForMultipleObjects: what is waiting. Posted messages are the
// only kind this layer queues.
#define QS_POSTMESSAGE 0x0008u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLINPUT 0x04FFu
#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0u
#endif
#ifndef WAIT_TIMEOUT
#define WAIT_TIMEOUT 258u
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// High word: the kinds of message in the queue; low word: those that arrived since the
// last look. Looks at the queue only; runs nothing.
DWORD GetQueueStatus(UINT flags);
// With no handles: returns WAIT_OBJECT_0 as soon as a message is queued, WAIT_TIMEOUT after
// `ms`; runs GLib's main context meanwhile.
DWORD MsgWaitForMultipleObjects(DWORD count, const void* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
BOOL SetWindowText(HWND wnd, const char* text);
int GetWindowText(HWND wnd, char* text, int size);

// The handle of a window of process `pid`, which runs the program `programName` (the file
// name of its executable); one handle per process id, kept for the run.
HWND pl_ForeignWindow(DWORD pid, const char* programName);
// The desktop's size, for a toolkit that knows the screen.
void pl_SetDesktopSize(int width, int height);

// Wall-clock time in Unix seconds. GUNSHIP_FIXED_TIME=SECONDS in the environment holds it
// at that value, so that runs under test do not depend on when they run.
u32 pl_UnixTime();
