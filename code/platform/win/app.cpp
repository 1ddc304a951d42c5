// The process's command line and its end.
#include "platform/win/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/internal/pl_sdl.h"
#include "platform/internal/pl_window.h"

namespace {
std::string g_commandLine;
}

const char* GetCommandLineA() { return g_commandLine.c_str(); }

void pl_SetCommandLine(int argc, char** argv) {
    g_commandLine.clear();
    for (int i = 0; i < argc; i++) {
        if (i > 0) g_commandLine += ' ';
        std::string a = argv[i] ? argv[i] : "";
        // An empty argument gets no quotes and leaves just its separating blank.
        if (a.find_first_of(" \t") != std::string::npos) a = "\"" + a + "\"";
        g_commandLine += a;
    }
}

void OutputDebugString(const char* text) {
    // Read once, at the first call; changing the variable later has no effect.
    static const bool on = getenv("GUNSHIP_DEBUG") != nullptr;
    if (on && text) fputs(text, stderr);
}

bool pl_WindowSizeOverride(u32* width, u32* height) {
    const char* v = getenv("GUNSHIP_WINDOW");
    if (!v) return false;
    char* end = nullptr;
    unsigned long w = strtoul(v, &end, 10);
    // For "1280x720" the first number stops at the x and the second starts after it.
    if (end == v || (*end != 'x' && *end != 'X')) return false;
    const char* hs = end + 1;
    unsigned long h = strtoul(hs, &end, 10);
    // The check of *end refuses trailing characters, as in "640x480a". The outputs are written
    // only on success.
    if (end == hs || *end || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    *width = static_cast<u32>(w);
    *height = static_cast<u32>(h);
    return true;
}

void pl_Shutdown() {
    // Timer callbacks must have ended before SDL is closed under them.
    pl_KillAllTimers();
    if (SDL_WasInit(0)) SDL_Quit();
}

void ExitProcess(UINT exitCode) {
    pl_Shutdown();
    // _Exit does not flush stdio, so buffered output would be lost without this.
    fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}
