// The unhandled-exception filter on POSIX signals, and the calls a filter may make.
#include "platform/crash/crash.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/internal/pl_io.h"

namespace {

// Turns fatal POSIX signals into Windows-style exception records and hands them to a registered
// filter, and supplies the file, memory, time and terminal calls such a filter can use. Installing
// a filter first gathers what the handler will need (page size, load bias, stack limit, alternate
// stack) and then hooks the signals. On a fault, onFault copies the registers into a CONTEXT,
// derives the EXCEPTION_RECORD from that and the signal details, calls the filter, and lets the
// signal's default action end the process. The helpers share state only through a cached page
// size, a list of mapped chunks and one pipe.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The report writer formats lines and reads the link map on this stack.
constexpr size_t kAltStackSize = 256 * 1024;
// Below a thread's lowest stack address the kernel keeps a gap of this size unmapped.
constexpr uintptr_t kStackGuardGap = 1024 * 1024;

// Atomic because the handler can read it on any faulting thread while another thread swaps the
// filter.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_faultSeen{false};
bool g_installed;
// The actions found at installation, index for index with kFaultSignals, so that removing the
// filter can put each one back.
struct sigaction g_oldActions[kSignalCount];
void* g_altStack;

// The installing thread's lowest stack address (0 when unknown).
uintptr_t g_stackLimit;
std::atomic<uintptr_t> g_imageBias{0};
std::atomic<bool> g_imageBiasKnown{false};

// The zero start value is a constant, so this static needs no initialisation lock. The first call
// comes from SetUnhandledExceptionFilter, and the handler then finds the value cached.
size_t pageSize() {
    static size_t size = 0;
    if (!size) {
        long s = sysconf(_SC_PAGESIZE);
        size = s > 0 ? static_cast<size_t>(s) : 4096;
    }
    return size;
}

// A callback for dl_iterate_phdr: data points to the uintptr_t that receives the load bias, and
// the nonzero result ends the walk after one object.
int firstObject(struct dl_phdr_info* info, size_t, void* data) {
    *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
    return 1;  // the executable comes first
}

// Runs at installation because pthread_getattr_np is not async-signal-safe. On failure
// g_stackLimit keeps its value, and while that is 0 isStackOverflow relies on the stack pointer
// alone.
void findStackLimit() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) g_stackLimit = reinterpret_cast<uintptr_t>(low);
    pthread_attr_destroy(&attr);
}

// The stack is mapped once and kept, while sigaltstack runs on every call because the kernel
// records the alternate stack per thread. If mapping fails nothing is registered, and a handler
// then runs on the faulting thread's ordinary stack.
void setAltStack() {
    if (!g_altStack) {
        size_t guard = pageSize();
        void* p = mmap(nullptr, kAltStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        // A report that overruns its stack dies on the guard page instead of corrupting memory.
        mprotect(p, guard, PROT_NONE);
        // Stacks grow downwards, so the guard is the lowest page and the usable area starts just
        // above it. With 4096-byte pages, 260 KiB are mapped and 256 KiB are used.
        g_altStack = static_cast<char*>(p) + guard;
    }
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
}

bool isStackOverflow(uintptr_t addr, uintptr_t sp) {
    uintptr_t page = pageSize();
    // With 4096-byte pages and sp = 0x20000, addresses from 0x1F000 to 0x30000 count. The page is
    // added to addr, not taken from sp, so a tiny sp cannot wrap below zero.
    if (addr + page >= sp && addr <= sp + PL_STACK_OVERFLOW_REACH) return true;
    // Catches a fault in the guard gap, or in the lowest stack page, even when the stack pointer
    // is far from the address touched.
    if (g_stackLimit && addr + kStackGuardGap >= g_stackLimit && addr < g_stackLimit + page) return true;
    return false;
}

void setAccess(EXCEPTION_RECORD* rec, ULONG_PTR access, const siginfo_t* si) {
    rec->NumberParameters = 2;
    rec->ExceptionInformation[0] = access;
    // A positive si_code means the kernel raised the signal. For one sent with kill or raise,
    // si_addr holds no fault address, so 0 is stored.
    rec->ExceptionInformation[1] = si->si_code > 0 ? reinterpret_cast<ULONG_PTR>(si->si_addr) : 0;
}

// Needs ctx already filled: the instruction pointer, the stack pointer and the x87 status word are
// all taken from it, not from the signal context.
void fillRecord(int sig, const siginfo_t* si, const ucontext_t* uc, const CONTEXT* ctx, EXCEPTION_RECORD* rec) {
    rec->ExceptionFlags = 0;
    rec->ExceptionRecord = nullptr;
    rec->ExceptionAddress = reinterpret_cast<void*>(ctx->Rip);
    rec->NumberParameters = 0;
    ULONG_PTR access = EXCEPTION_READ_FAULT;
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    greg_t err = uc->uc_mcontext.gregs[REG_ERR];
    // The fetch bit is tested first, so an instruction fetch is reported as execute whatever the
    // write bit says. With neither bit set, access stays a read.
    if (err & 0x10)
        access = EXCEPTION_EXECUTE_FAULT;
    else if (err & 0x2)
        access = EXCEPTION_WRITE_FAULT;
#else
    (void)uc;
#endif
    switch (sig) {
    case SIGSEGV:
        // A stack overflow, like an access violation, gives the access and the address.
        rec->ExceptionCode = si->si_code > 0 && isStackOverflow(reinterpret_cast<uintptr_t>(si->si_addr), ctx->Rsp)
                                 ? EXCEPTION_STACK_OVERFLOW
                                 : EXCEPTION_ACCESS_VIOLATION;
        setAccess(rec, access, si);
        break;
    case SIGBUS:
        // A misaligned access carries no parameters, so NumberParameters keeps the 0 set above.
        if (si->si_code == BUS_ADRALN) {
            rec->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            rec->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            setAccess(rec, access, si);
        }
        break;
    case SIGILL:
        rec->ExceptionCode = (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                                      : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTDIV:
            rec->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
            break;
        case FPE_INTOVF:
            rec->ExceptionCode = EXCEPTION_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            rec->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
            break;
        case FPE_FLTOVF:
            rec->ExceptionCode = EXCEPTION_FLT_OVERFLOW;
            break;
        case FPE_FLTUND:
            rec->ExceptionCode = EXCEPTION_FLT_UNDERFLOW;
            break;
        case FPE_FLTRES:
            rec->ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT;
            break;
        case FPE_FLTSUB:
            rec->ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
            break;
        default: {
            rec->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
            // The x87 status word's stack-fault bit tells a register-stack over- or underflow.
            u16 status = static_cast<u16>(ctx->FltSave[2] | (ctx->FltSave[3] << 8));
            // The whole mask is compared because CONTEXT_FLOATING_POINT also contains the
            // CONTEXT_AMD64 bit. Without saved floating-point state the flags are 0x100007, and a
            // plain AND with 0x100008 would still be nonzero. A status word of 0x0041 has bit 0x40
            // set and so gives the stack check.
            if (si->si_code == FPE_FLTINV && (ctx->ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT &&
                (status & 0x40))
                rec->ExceptionCode = EXCEPTION_FLT_STACK_CHECK;
            break;
        }
        }
        break;
    // Of the hooked signals only SIGABRT gets here.
    default:
        rec->ExceptionCode = STATUS_FATAL_APP_EXIT;
        break;
    }
}

void fillContext(const ucontext_t* uc, CONTEXT* ctx) {
    // Fields the signal context does not supply, such as the debug registers, stay 0, and
    // ContextFlags does not claim them.
    memset(ctx, 0, sizeof *ctx);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    ctx->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    ctx->Rax = static_cast<DWORD64>(g[REG_RAX]);
    ctx->Rbx = static_cast<DWORD64>(g[REG_RBX]);
    ctx->Rcx = static_cast<DWORD64>(g[REG_RCX]);
    ctx->Rdx = static_cast<DWORD64>(g[REG_RDX]);
    ctx->Rsi = static_cast<DWORD64>(g[REG_RSI]);
    ctx->Rdi = static_cast<DWORD64>(g[REG_RDI]);
    ctx->Rbp = static_cast<DWORD64>(g[REG_RBP]);
    ctx->Rsp = static_cast<DWORD64>(g[REG_RSP]);
    ctx->R8 = static_cast<DWORD64>(g[REG_R8]);
    ctx->R9 = static_cast<DWORD64>(g[REG_R9]);
    ctx->R10 = static_cast<DWORD64>(g[REG_R10]);
    ctx->R11 = static_cast<DWORD64>(g[REG_R11]);
    ctx->R12 = static_cast<DWORD64>(g[REG_R12]);
    ctx->R13 = static_cast<DWORD64>(g[REG_R13]);
    ctx->R14 = static_cast<DWORD64>(g[REG_R14]);
    ctx->R15 = static_cast<DWORD64>(g[REG_R15]);
    ctx->Rip = static_cast<DWORD64>(g[REG_RIP]);
    ctx->EFlags = static_cast<DWORD>(g[REG_EFL]);
    // cs, gs, fs and (since Linux 4.8) ss, 16 bits each.
    u64 segs = static_cast<u64>(g[REG_CSGSFS]);
    ctx->SegCs = static_cast<WORD>(segs);
    ctx->SegGs = static_cast<WORD>(segs >> 16);
    ctx->SegFs = static_cast<WORD>(segs >> 32);
    ctx->SegSs = static_cast<WORD>(segs >> 48);
    // The data segments are the same flat ones in every 64-bit thread.
    u16 ds = 0, es = 0, ss = 0;
    __asm__ volatile("movw %%ds, %0" : "=r"(ds));
    __asm__ volatile("movw %%es, %0" : "=r"(es));
    __asm__ volatile("movw %%ss, %0" : "=r"(ss));
    ctx->SegDs = ds;
    ctx->SegEs = es;
    // Without this flag the kernel did not save ss in the top 16 bits, so the handler's own ss
    // takes its place.
    if (!(uc->uc_flags & 0x2)) ctx->SegSs = ss;  // UC_SIGCONTEXT_SS
    // The pointer may be null when no floating-point state was saved. FltSave then stays zero and
    // the flag stays clear, which fillRecord checks before it trusts the status word.
    if (uc->uc_mcontext.fpregs) {
        static_assert(sizeof ctx->FltSave == sizeof *uc->uc_mcontext.fpregs, "the FXSAVE image");
        memcpy(ctx->FltSave, uc->uc_mcontext.fpregs, sizeof ctx->FltSave);
        ctx->MxCsr = uc->uc_mcontext.fpregs->mxcsr;
        ctx->ContextFlags |= CONTEXT_FLOATING_POINT;
    }
#else
    (void)uc;
#endif
}

// The default action back, then the signal again: it is blocked while the handler runs,
// so it arrives as the handler returns and ends the process the way it would have.
void dieBy(int sig) {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

void onFault(int sig, siginfo_t* si, void* ucv) {
    // The exchange is atomic, so when two threads fault together exactly one goes on to the
    // filter. It also stops a fault inside the filter from calling the filter again.
    if (g_faultSeen.exchange(true)) {
        dieBy(sig);
        return;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
    EXCEPTION_RECORD rec;
    CONTEXT ctx;
    memset(&rec, 0, sizeof rec);
    // The context must be filled before the record, which is derived from it.
    fillContext(uc, &ctx);
    fillRecord(sig, si, uc, &ctx, &rec);
    EXCEPTION_POINTERS info{&rec, &ctx};
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    // Every answer ends the same way: the process cannot go on past a fault here.
    if (filter) filter(&info);
    dieBy(sig);
}

// --- the heap of pages ---

struct PageChunk {
    PageChunk* next;
    size_t size;  // bytes mapped, this header included
    size_t used;
};
PageChunk* g_chunks;
constexpr size_t kChunkSize = 1024 * 1024;

// The pipe through which memory is copied where process_vm_readv is refused.
int g_copyPipe[2] = {-1, -1};

// Lets the kernel read the source: write() on an unreadable address fails with an error where a
// direct read would raise a signal. The pipe is opened on first use and kept, and being
// non-blocking it cannot hang the caller.
size_t copyThroughPipe(void* to, uintptr_t from, size_t size) {
    if (g_copyPipe[0] < 0 && pipe2(g_copyPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    size_t done = 0;
    size_t page = pageSize();
    while (done < size) {
        uintptr_t at = from + done;
        // Each piece ends at a page boundary, since readability changes only there. With 4096-byte
        // pages, 0x30 bytes from 0x1FF0 go as 16 and then 32, so an unreadable second page still
        // yields the first 16.
        size_t n = page - at % page;
        if (n > size - done) n = size - done;
        ssize_t w = write(g_copyPipe[1], reinterpret_cast<const void*>(at), n);
        if (w <= 0) break;
        // Draining the pipe after each write leaves it empty for the next piece.
        ssize_t r = read(g_copyPipe[0], static_cast<char*>(to) + done, static_cast<size_t>(w));
        if (r != w) break;
        done += static_cast<size_t>(w);
        if (static_cast<size_t>(w) != n) break;
    }
    return done;
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER old = g_filter.exchange(filter);
    if (filter) {
        // What the handler needs but may not look up itself.
        pageSize();
        pl_GetImageBias();
        findStackLimit();
        setAltStack();
        // Handlers are hooked only once. Doing it again would save onFault itself as the old
        // action, and removal could no longer restore the earlier ones.
        if (!g_installed) {
            struct sigaction sa;
            memset(&sa, 0, sizeof sa);
            sa.sa_sigaction = onFault;
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
            // No other signals are blocked during the handler, so a different fault inside the
            // filter enters onFault again and meets the g_faultSeen check.
            sigemptyset(&sa.sa_mask);
            for (int i = 0; i < kSignalCount; i++) sigaction(kFaultSignals[i], &sa, &g_oldActions[i]);
            g_installed = true;
        }
    } else if (g_installed) {
        // g_filter is already null here, so a fault during this loop skips the filter and takes
        // the default action.
        for (int i = 0; i < kSignalCount; i++) sigaction(kFaultSignals[i], &g_oldActions[i], nullptr);
        g_installed = false;
    }
    return old;
}

int pl_SafeCreateFile(const char* path) {
    if (!path) return -1;
    int fd;
    do fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

int pl_SafeOpenFile(const char* path) {
    if (!path) return -1;
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

bool pl_SafeWrite(int file, const void* data, size_t size) {
    return pl_WriteFully(file, data, size) == static_cast<long>(size);
}

long pl_SafeRead(int file, void* buffer, size_t size) { return pl_ReadFully(file, buffer, size); }

long long pl_SafeFileSize(int file) {
    struct stat st;
    if (fstat(file, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

void pl_SafeClose(int file) {
    // A negative handle is ignored, so the result of a failed open can be passed in.
    if (file >= 0) close(file);
}

size_t pl_SafeCopyMemory(void* to, const void* from, size_t size) {
    uintptr_t start = reinterpret_cast<uintptr_t>(from);
    // From 0xFFFFFFFFFFFFF000 with size 0x2000 the sum wraps to 0x1000, and the size is cut to
    // 0x1000.
    if (start + size < start) size = ~start + 1;  // up to the end of the address space
    if (size == 0) return 0;
    struct iovec local{to, size};
    struct iovec remote{const_cast<void*>(from), size};
    // The process reads itself through the kernel, so a bad address comes back as a result and not
    // as a fault.
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EFAULT) return 0;
    // Refused (no such call, or a sandbox): a pipe refuses to take unreadable bytes too.
    return copyThroughPipe(to, start, size);
}

void* pl_SafeAlloc(size_t size) {
    size = (size + 15) & ~size_t{15};
    const size_t header = (sizeof(PageChunk) + 15) & ~size_t{15};
    // The limit keeps the header and page-rounding sums below from overflowing.
    if (size > (size_t{1} << 40)) return nullptr;
    // When the newest chunk is too full a new one is mapped, and what was left in the old one
    // stays unused. A first request of 100 bytes becomes 112, maps 1 MiB, returns offset 32 and
    // leaves used at 144.
    if (!g_chunks || g_chunks->size - g_chunks->used < size) {
        size_t page = pageSize();
        size_t want = header + size;
        if (want < kChunkSize) want = kChunkSize;
        want = (want + page - 1) / page * page;
        void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        PageChunk* c = static_cast<PageChunk*>(p);
        c->next = g_chunks;
        c->size = want;
        c->used = header;
        g_chunks = c;
    }
    void* block = reinterpret_cast<char*>(g_chunks) + g_chunks->used;
    g_chunks->used += size;
    return block;
}

void pl_SafeReleaseAll() {
    while (g_chunks) {
        // The link lies inside the mapping, so it must be read before munmap. Every block handed
        // out earlier is invalid afterwards, and the next allocation starts a new chunk.
        PageChunk* next = g_chunks->next;
        munmap(g_chunks, g_chunks->size);
        g_chunks = next;
    }
}

// The date is worked out by hand because gmtime and its relatives are not async-signal-safe.
void pl_SafeGetSystemTime(SYSTEMTIME* out) {
    struct timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    i64 secs = ts.tv_sec;
    // Rounds down for times before 1970 too: secs = -1 gives days = -1 and rem = 86399, which is
    // 23:59:59 of the day before.
    i64 days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    i64 rem = secs - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    i64 z = days + 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 y = yoe + era * 400;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 d = doy - (153 * mp + 2) / 5 + 1;
    i64 m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, so the calendar
    // year is one higher: 1969 becomes 1970 in the example above.
    if (m <= 2) y++;
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(m);
    out->wDay = static_cast<WORD>(d);
    i64 dow = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // Sunday is 0. The remainder can be negative before 1970: days = -5 gives -1, which becomes 6,
    // a Saturday.
    out->wDayOfWeek = static_cast<WORD>(dow < 0 ? dow + 7 : dow);
    out->wHour = static_cast<WORD>(rem / 3600);
    out->wMinute = static_cast<WORD>(rem / 60 % 60);
    out->wSecond = static_cast<WORD>(rem % 60);
    out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void pl_SafeWaitForKey() {
    if (!isatty(STDIN_FILENO)) return;
    struct termios old;
    bool raw = tcgetattr(STDIN_FILENO, &old) == 0;
    if (raw) {
        struct termios t = old;
        // Without line mode and echo, one key is enough: no Enter is needed and nothing is
        // printed. VMIN 1 with VTIME 0 makes read block until a byte arrives.
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    char c;
    // Only an interrupted read is repeated; end of input or any other error ends the wait.
    while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

bool pl_GetExecutablePath(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    // readlink writes no terminating zero, so the code adds it once the length is known to leave
    // room.
    ssize_t n = readlink("/proc/self/exe", out, size);
    // A link that fills the buffer may have been cut, and leaves no room for the end.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = 0;
        return false;
    }
    out[n] = 0;
    return true;
}

// The first call belongs outside a signal handler, because dl_iterate_phdr takes the loader's
// lock; later calls only read the atomics.
uintptr_t pl_GetImageBias() {
    if (!g_imageBiasKnown.load()) {
        uintptr_t bias = 0;
        dl_iterate_phdr(firstObject, &bias);
        g_imageBias = bias;
        // Set after the bias, so a thread that sees the flag also sees the value. Two threads
        // racing here store the same result.
        g_imageBiasKnown = true;
    }
    return g_imageBias.load();
}
