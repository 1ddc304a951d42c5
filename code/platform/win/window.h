// Windows-shaped windows on SDL: classes, windows and their procedures, one message
// queue, the cursor, mouse capture and the keyboard state.
//
// The program has one window thread (the one that creates the windows). SDL's events
// are turned into window messages when that thread looks at its queue (PeekMessage,
// GetMessage); PostMessage may be called from any thread and its messages arrive in
// the same queue, in order with the input messages. SendMessage calls the window
// procedure at once and belongs to the window thread.
//
// What the layer makes of SDL:
// - keys: WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held (not
//   with Ctrl), for F10, and for Alt itself; wParam the virtual key (vkeys.h), lParam
//   repeat count 1, the set-1 scan code in bits 16-23, bit 24 extended key, bit 29 Alt
//   held, bit 30 key was down, bit 31 key released. The numeric keypad follows Num Lock.
// - characters: TranslateMessage makes WM_CHAR (WM_SYSCHAR with Alt) from the text SDL
//   delivers with a key press, in the Windows-1252 code page; keys that SDL gives no
//   text for give the control characters Windows gives (Backspace 8, Tab 9, Enter 13,
//   Esc 27, Ctrl+letter 1..26).
// - mouse: WM_MOUSEMOVE and the button messages with the MK_ flags in wParam and client
//   coordinates in lParam; double clicks only for classes with CS_DBLCLKS; WM_MOUSEWHEEL
//   with the delta (120 a notch) in the high word of wParam and screen coordinates.
// - focus: WM_ACTIVATEAPP and WM_SETFOCUS when a window gains the focus; on a loss the
//   capture ends (WM_CAPTURECHANGED), then WM_ACTIVATEAPP and WM_KILLFOCUS.
// - a window closed by the user, and SIGINT / SIGTERM, give WM_CLOSE (the signals to the
//   first window still open); minimising and restoring give WM_SIZE.
// - Caps, Num and Scroll Lock: their toggle state is kept here, for the program's own
//   windows, starting from what SDL reports at its first use; a press flips it, and
//   SetKeyboardState and SendInput change it, never the desktop's lights.
//
// Windows have no frame of their own: the desktop's window manager draws the frame
// outside the SDL window, so AdjustWindowRect leaves a rectangle as it is and the
// window rectangle is the client rectangle in screen coordinates.
#pragma once
#include "platform/types.h"
#include "platform/win/vkeys.h"

struct PlIcon;
struct PlCursor;
struct PlBrush;
typedef PlIcon* HICON;
typedef PlCursor* HCURSOR;
typedef PlBrush* HBRUSH;
typedef void* HGDIOBJ;
typedef void* HMENU;
typedef u16 ATOM;
typedef int16_t SHORT;

typedef LRESULT (*WNDPROC)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- messages ---
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_ACTIVATEAPP 0x001C
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_MOUSELAST 0x020D
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

// WM_SYSCOMMAND commands (wParam AND 0xFFF0).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse message wParam flags.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040
#define WHEEL_DELTA 120
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002

#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKEWPARAM(lo, hi) ((WPARAM)(DWORD)MAKELONG(lo, hi))
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((SHORT)HIWORD(wp))

// --- window classes and windows ---
#define CS_DBLCLKS 0x0008

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u

#define CW_USEDEFAULT ((int)0x80000000)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Resource ids of the stock icon and cursor, and the stock brush.
#define IDI_APPLICATION 32512
#define IDC_ARROW 32512
#define BLACK_BRUSH 4

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

// Returns the class atom, 0 when the name is taken or missing. Names compare without case.
ATOM RegisterClass(const WNDCLASS* wc);
// The program has no resources: these give handles that stand for the stock icon,
// the stock cursor and the stock brush, good for filling a class.
HICON LoadIcon(HINSTANCE instance, int resourceId);
HCURSOR LoadCursor(HINSTANCE instance, int resourceId);
HGDIOBJ GetStockObject(int object);

// Creates a window of a registered class at (x, y) in screen coordinates; the size is
// the window's outer size, which is also its client size (see above). WS_VISIBLE shows
// it at once; WS_THICKFRAME makes it resizable; a popup without caption has no border.
// Text is in the Windows-1252 code page.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then the handle is dead: messages still queued for it are dropped.
BOOL DestroyWindow(HWND wnd);
// True for a live window handle; the desktop window counts. Safe from any thread.
BOOL IsWindow(HWND wnd);
BOOL ShowWindow(HWND wnd, int showCmd);
BOOL UpdateWindow(HWND wnd);
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
LONG GetWindowLong(HWND wnd, int index);
LONG SetWindowLong(HWND wnd, int index, LONG value);
HWND GetParent(HWND wnd);
// The desktop: its rectangle is display 0's bounds.
HWND GetDesktopWindow();
BOOL GetWindowRect(HWND wnd, RECT* rc);
BOOL GetClientRect(HWND wnd, RECT* rc);
BOOL ClientToScreen(HWND wnd, POINT* pt);
// Leaves the rectangle unchanged: SDL windows have no frame of their own.
BOOL AdjustWindowRect(RECT* rc, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL menu, DWORD exStyle);

// --- the message queue ---
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    DWORD lPrivate;  // the layer's own: which key text and modifiers go with a key message
};

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Queues a message for a window (or, with no window, for the thread, as WM_QUIT is).
// Any thread; FALSE for a dead window or a full queue.
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure now; 0 for a dead window. Window thread only.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Looks for a message for the window (null: any window and the thread's own messages;
// (HWND)-1: the thread's own only) in the range min..max (both 0: every message).
// WM_QUIT waits in the queue in order like any posted message.
BOOL PeekMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message; 0 for WM_QUIT, -1 for a dead window filter, else 1.
BOOL GetMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax);
// Puts the WM_CHAR / WM_SYSCHAR of a key press at the head of the queue.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// WM_CLOSE destroys the window; WM_SYSCOMMAND minimises, maximises, restores and closes;
// Alt+F4 closes; releasing Alt alone or F10 sends SC_KEYMENU (there are no menus).
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Window texts (the title of a top-level window). WM_SETTEXT and WM_GETTEXT reach the
// window's procedure; DefWindowProc keeps the text.
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_SHOWWINDOW 0x0018
BOOL SetWindowText(HWND wnd, const char* text);
int GetWindowText(HWND wnd, char* text, int size);

// What waits in the queue, by kind: the kinds in the high word, and (this layer keeps no
// record of earlier looks) the same in the low word. Runs nothing.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_INPUT 0x0407u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLINPUT 0x04FFu
DWORD GetQueueStatus(UINT flags);

// --- cursor and capture ---
// The show count starts at 0; the cursor shows while it is 0 or more. Returns the count.
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
// The position of the last mouse message taken from SDL, or of the last SetCursorPos.
BOOL GetCursorPos(POINT* pt);
// Keeps the cursor inside the part of the focus window covered by the screen rectangle
// (null: free).
BOOL ClipCursor(const RECT* rc);
HWND SetCapture(HWND wnd);
BOOL ReleaseCapture();
HWND GetCapture();

// --- keyboard state ---
// 256 bytes by virtual key: bit 7 down, bit 0 toggled (lock keys).
BOOL GetKeyboardState(BYTE* state);
BOOL SetKeyboardState(const BYTE* state);
SHORT GetKeyState(int vk);

#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002

struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    uintptr_t dwExtraInfo;
};
struct INPUT {
    DWORD type;
    union {
        KEYBDINPUT ki;
    };
};
// Keyboard input as if typed into the program: updates the key state (a lock key's
// press flips its toggle) and queues the key messages for the focus window. Returns
// how many inputs were taken.
UINT SendInput(UINT count, const INPUT* inputs, int size);
