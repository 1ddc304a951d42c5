// Faults in Windows shape: the unhandled-exception filter over POSIX fault signals, the
// exception and register-context records it is handed, and the few calls a filter may
// make while the program is broken (raw files, guarded memory reads, page-backed
// memory, the date, the executable's path and where it was loaded).
//
// The filter runs inside a signal handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT, on the faulting thread, once per run: a second fault, on any thread, goes
// straight to the default action. After the filter the signal's default action is put
// back and the process dies by that signal, whatever the filter answered. The thread
// that installs the filter gets an alternate signal stack, so a stack overflow there
// still reaches the filter.
//
// Signal to exception code:
// - SIGSEGV: EXCEPTION_STACK_OVERFLOW when the fault address lies at the stack pointer
//   (a page below it to PL_STACK_OVERFLOW_REACH above) or in the guard gap below the
//   installing thread's stack limit; else EXCEPTION_ACCESS_VIOLATION with parameter 0 the access (0 read,
//   1 write, 8 execute, from the page-fault error code) and parameter 1 the address.
// - SIGBUS: EXCEPTION_DATATYPE_MISALIGNMENT for a misaligned access, else
//   EXCEPTION_IN_PAGE_ERROR (parameters as for an access violation).
// - SIGILL: EXCEPTION_PRIV_INSTRUCTION for a privileged opcode or register, else
//   EXCEPTION_ILLEGAL_INSTRUCTION.
// - SIGFPE: the integer and floating-point codes by si_code; an invalid operation with
//   the x87 stack-fault bit set is EXCEPTION_FLT_STACK_CHECK.
// - SIGABRT: Windows has no exception for abort(); it is reported as
//   STATUS_FATAL_APP_EXIT, the status of a program ending itself on a fatal error.
// The exception address is the instruction pointer.
#pragma once
#include "platform/sys/sysinfo.h"
#include "platform/types.h"

typedef uintptr_t ULONG_PTR;

// How far above the stack pointer a fault still counts as a stack overflow: the
// largest frame that a function sets up before it touches it.
constexpr uintptr_t PL_STACK_OVERFLOW_REACH = 64 * 1024;
typedef uint64_t DWORD64;

// Exception codes (the published NTSTATUS values).
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_SINGLE_STEP 0x80000004u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define EXCEPTION_INVALID_DISPOSITION 0xC0000026u
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#define STATUS_FATAL_APP_EXIT 0x40000015u

// Filter results.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_MAXIMUM_PARAMETERS 15

// Access kinds in parameter 0 of an access violation or in-page error.
#define EXCEPTION_READ_FAULT 0
#define EXCEPTION_WRITE_FAULT 1
#define EXCEPTION_EXECUTE_FAULT 8

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// Which parts of a CONTEXT are filled (the x86-64 values).
#define CONTEXT_AMD64 0x00100000u
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1u)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2u)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4u)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x8u)

// The x86-64 register context. Native layout; whoever writes it to a file lays it out
// field by field.
struct CONTEXT {
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    BYTE FltSave[512];  // the FXSAVE image: x87, MMX and SSE state
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* info);

// Installs the filter (null removes it and gives the signals their earlier actions
// back); returns the filter it replaces. The calling thread gets the alternate stack.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// --- calls that are safe inside the filter: no locks, no heap ---

// A plain file by its Linux path (no case matching, no `\` mapping): created or
// truncated for writing, or opened for reading. HFILE_ERROR (-1) when it fails.
int pl_SafeCreateFile(const char* path);
int pl_SafeOpenFile(const char* path);
// Writes all bytes (retrying short writes); false when the write fails.
bool pl_SafeWrite(int file, const void* data, size_t size);
// Bytes read (fewer only at the end), or -1.
long pl_SafeRead(int file, void* buffer, size_t size);
// The size of an open file, or -1.
long long pl_SafeFileSize(int file);
void pl_SafeClose(int file);

// Copies memory that may not be readable: the number of bytes copied from the start of
// the range before the first unreadable byte (size when all of it was readable).
// Never faults.
size_t pl_SafeCopyMemory(void* to, const void* from, size_t size);

// Memory from fresh pages, zero-filled, 16-byte aligned; null when none is left.
// Blocks are not freed one by one: pl_SafeReleaseAll gives every page back.
void* pl_SafeAlloc(size_t size);
void pl_SafeReleaseAll();

// The current date and time in UTC.
void pl_SafeGetSystemTime(SYSTEMTIME* time);

// Waits for one key on the terminal when standard input is one; else returns at once.
void pl_SafeWaitForKey();

// The running executable's path (from /proc/self/exe) into a buffer of size bytes;
// false, with an empty text, when it cannot be read or does not fit.
bool pl_GetExecutablePath(char* out, size_t size);
// How far the executable was moved from the addresses its link gave it (its load
// address when it is position-independent, 0 when it is not).
uintptr_t pl_GetImageBias();
