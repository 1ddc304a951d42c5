// Windows on SDL. A window handle points at a record owned by this file.
#include "platform/window.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/pl_sdl.h"

// Ties window handles to SDL windows: CreateWindowEx finds a registered class by name, makes a
// hidden SDL window with OpenGL support and lists a record whose address is the handle. The
// functions that take a handle search that list by address before they read the record, so a null
// or unlisted handle is turned away unread. The class and window lists have no lock of their own.
struct PlWindow {
    SDL_Window* sdl;
    WNDPROC proc;
    std::string className;
};

namespace {

struct ClassRec {
    std::string name;
    WNDCLASS wc;
};

std::vector<ClassRec> g_classes;
std::vector<PlWindow*> g_windows;
bool g_videoUp;

const ClassRec* findClass(const char* name) {
    for (const ClassRec& c : g_classes)
        if (name && strcasecmp(c.name.c_str(), name) == 0) return &c;
    return nullptr;
}

}  // namespace

bool pl_EnsureVideo() {
    if (g_videoUp) return true;
    // A failed start leaves the flag false, so the next call tries SDL again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    g_videoUp = true;
    return true;
}

SDL_Window* pl_SdlWindowOf(HWND wnd) { return IsWindow(wnd) ? wnd->sdl : nullptr; }

u16 RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || findClass(wc->lpszClassName)) return 0;
    g_classes.push_back({wc->lpszClassName, *wc});
    // The count is taken after the class is added: the first class gets 1, and 0 is left to mean
    // failure.
    return static_cast<u16>(g_classes.size());
}

HWND CreateWindowEx(DWORD, const char* className, const char* title, DWORD, int x, int y, int width, int height,
                    HWND, void*, HINSTANCE, void*) {
    const ClassRec* cls = findClass(className);
    if (!cls || !pl_EnsureVideo()) return nullptr;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!sdl) return nullptr;
    PlWindow* w = new PlWindow{sdl, cls->wc.lpfnWndProc, cls->name};
    g_windows.push_back(w);
    return w;
}

BOOL IsWindow(HWND wnd) {
    for (PlWindow* w : g_windows)
        if (w == wnd) return TRUE;
    return FALSE;
}

BOOL DestroyWindow(HWND wnd) {
    for (size_t i = 0; i < g_windows.size(); i++) {
        if (g_windows[i] != wnd) continue;
        // The record leaves the list before it is freed, so later lookups cannot find it.
        g_windows.erase(g_windows.begin() + static_cast<long>(i));
        SDL_DestroyWindow(wnd->sdl);
        delete wnd;
        return TRUE;
    }
    return FALSE;
}

BOOL GetClientRect(HWND wnd, RECT* rc) {
    if (!IsWindow(wnd) || !rc) return FALSE;
    int w = 0, h = 0;
    SDL_GetWindowSize(wnd->sdl, &w, &h);
    *rc = {0, 0, w, h};
    return TRUE;
}
