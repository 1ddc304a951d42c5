// Linked into every test binary: the tests run headless, and the sanitizers know what
// the system libraries leave behind, whether the binary runs under ctest or by hand.
#include <cstdlib>

namespace {
struct HeadlessEnvironment {
    HeadlessEnvironment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} g_headless;
}  // namespace

extern "C" {
// Allocation stacks use the fast unwinder: the slow one deadlocks inside libgcc once
// llvmpipe's JIT registers the frames of a compiled shader. The platform layer keeps the
// OpenGL libraries loaded to the end, so allocations made by them keep their module names
// for the suppressions below.
const char* __asan_default_options() { return "fast_unwind_on_malloc=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Allocations that the system's window, graphics and font libraries keep to the end.
const char* __lsan_default_suppressions() {
    return "leak:libEGL\n"
           "leak:libGLX\n"
           "leak:libGL.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libSDL2\n"
           "leak:libdbus\n"
           "leak:libfontconfig\n";
}
}
