// Windows-shaped windows: classes, windows and their procedures, on SDL.
#pragma once
#include "platform/types.h"

typedef LRESULT (*WNDPROC)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    const void* hIcon;
    const void* hCursor;
    const void* hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

u16 RegisterClass(const WNDCLASS* wc);
// Creates a window of a registered class. The size is the outer size; the client area
// is what AdjustWindowRect leaves inside it.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND wnd);
BOOL IsWindow(HWND wnd);
BOOL GetClientRect(HWND wnd, RECT* rc);
