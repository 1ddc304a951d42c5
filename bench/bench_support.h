// What the benchmarks share: a window whose class answers 0 to every message, a windowed
// device on it, and the graphics layer brought up on one.
//
// Figures: a rate counter ("draws/s") is over wall time (the benchmarks that wait for the
// card run with UseRealTime); a "cpu" figure is the calling thread's own processor time,
// from bench_ThreadCpuSeconds, never divided by wall time. On a software renderer the
// raster runs on other threads, so wall time mostly measures the renderer while the
// calling thread's time is what the layer and the driver's front end cost.
#pragma once
#include <time.h>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "platform/d3d8/d3d8.h"
#include "platform/win/window.h"

// Processor time of the calling thread, in seconds.
inline double bench_ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline LRESULT bench_QuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A size x size window of the class (registered here); null when it cannot be made.
inline HWND bench_Window(const char* className, int size) {
    WNDCLASS wc{};
    wc.lpfnWndProc = bench_QuietProc;
    wc.lpszClassName = className;
    RegisterClass(&wc);
    return CreateWindowEx(0, className, "bench", 0, 0, 0, size, size, nullptr, nullptr, nullptr, nullptr);
}

// A windowed HAL device with a size x size X8R8G8B8 back buffer (and a D24S8 depth buffer
// when asked); null when there is none.
inline IDirect3DDevice8* bench_Device(IDirect3D8* d3d, HWND wnd, UINT size, bool depth) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = size;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = wnd;
    pp.Windowed = TRUE;
    if (depth) {
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    IDirect3DDevice8* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK)
        return nullptr;
    return dev;
}

// The layer's table filled and the layer up, windowed at size x size in 32 bits on a
// window of the class; false when it does not start.
inline bool bench_StartLayer(const char* className, u32 size) {
    HWND wnd = bench_Window(className, int(size));
    if (!wnd || Ghw_CreateD3D() != GHW_OK) return false;
    Ghw_FillInterface(&Ghw);
    return Ghw.Init(nullptr, wnd, 0, size, size, 1, 1, 32, 0) == GHW_OK;
}
