// A program that faults as it is told, under the game's crash filter, so that a test
// can read the report it leaves in its working folder and see how it ended.
//
// Usage: crash_child FAULT [second|nodump|waitkey]
//   FAULT: nullread, nullwrite, divide, illegal, overflow, abort
//   The exception hook adds a line to "hook.txt"; with "second" it then faults again
//   (a null write); with "nodump" the crash report is switched off; with "waitkey" the
//   filter waits for a key (at once over, without a terminal).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sys.h"
#include "platform/crash/crash.h"

// The child's own faults must reach the filter, not a sanitizer's report.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:"
           "allow_user_segv_handler=1:detect_leaks=0";
}

namespace {

volatile int g_zero = 0;
volatile int g_sink;
int* volatile g_null = nullptr;
volatile int g_stop = 0;
void (*volatile g_abort)() = std::abort;

}  // namespace

__attribute__((noinline)) void crash_NullRead() { g_sink = *g_null; }

__attribute__((noinline)) void crash_NullWrite() { *g_null = 1; }

__attribute__((noinline)) void crash_DivideByZero() { g_sink = 1000 / g_zero; }

__attribute__((noinline)) void crash_IllegalInstruction() {
    __asm__ volatile("ud2");
    g_sink = 1;
}

__attribute__((noinline)) int crash_Recurse(int depth) {
    volatile char frame[256];
    frame[depth & 255] = static_cast<char>(depth);
    if (g_stop) return 0;
    return crash_Recurse(depth + 1) + frame[(depth * 7) & 255];
}

// Called through a pointer, so that code follows the call and the return address on
// the stack lies inside this function.
__attribute__((noinline)) void crash_Abort() {
    g_abort();
    g_sink = 2;
}

__attribute__((noinline)) void crash_HookFault() {
    FILE* f = std::fopen("hook.txt", "ab");
    if (f) {
        std::fputs("hook\n", f);
        std::fclose(f);
    }
    *g_null = 2;
}

void crash_CountHook() {
    FILE* f = std::fopen("hook.txt", "ab");
    if (f) {
        std::fputs("hook\n", f);
        std::fclose(f);
    }
}

int main(int argc, char** argv) {
    volatile char stackTop = 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: crash_child nullread|nullwrite|divide|illegal|overflow|abort"
                             " [second|nodump|waitkey]\n");
        return 2;
    }
    sys_ClearSettings();
    sys_EntryStack = const_cast<char*>(&stackTop);
    sys_InitSystem();
    sys_SetDumpFile("SYSDUMP.TXT");
    SysSettings.titleText = "Gunship";
    SysSettings.versionText = "0.0.7.8";
    bool second = argc > 2 && std::strcmp(argv[2], "second") == 0;
    if (argc > 2 && std::strcmp(argv[2], "nodump") == 0) sys_EnableDump(0);
    if (argc > 2 && std::strcmp(argv[2], "waitkey") == 0) sys_SetWaitForKeyOnCrash(1);
    sys_SetExceptionHook(second ? crash_HookFault : crash_CountHook);
    SetUnhandledExceptionFilter(sys_ExceptionFilter);

    const char* what = argv[1];
    if (!std::strcmp(what, "nullread")) crash_NullRead();
    if (!std::strcmp(what, "nullwrite")) crash_NullWrite();
    if (!std::strcmp(what, "divide")) crash_DivideByZero();
    if (!std::strcmp(what, "illegal")) crash_IllegalInstruction();
    if (!std::strcmp(what, "overflow")) g_sink = crash_Recurse(0);
    if (!std::strcmp(what, "abort")) crash_Abort();
    std::fprintf(stderr, "crash_child: no fault for %s\n", what);
    return 3;
}
