// Inside the platform layer only: how a window handle maps onto SDL.
#pragma once
#include <SDL2/SDL.h>

#include "platform/types.h"

// Starts SDL's video and event subsystems once; false when no video driver is available.
bool pl_EnsureVideo();
// The SDL window behind a window handle, or null.
SDL_Window* pl_SdlWindowOf(HWND wnd);
