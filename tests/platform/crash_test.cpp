// The calls a crash filter may make: guarded memory copies, page-backed blocks, the
// date, the executable's path and load bias; and the filter's installation.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crash/crash.h"

namespace {

// Checks the helpers meant for use inside a crash handler by giving them inputs whose right
// answers the tests can work out for themselves: an inaccessible page, sizes that break alignment,
// the system clock, the link to the running program. Failure has to come back as a short count, a
// null pointer or false, since a fault here would end the test run. The last test reads the signal
// actions first, then installs, replaces and removes a filter, and compares against that first
// reading.
TEST(PlatformCrash, SafeCopyStopsAtTheFirstUnreadableByte) {
    long page = sysconf(_SC_PAGESIZE);
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* pages = static_cast<char*>(mapped);
    // The second page loses all access, so pages[page - 1] is the last readable byte and one step
    // further faults.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // 7 is odd, so the pattern repeats only after 256 bytes; a copy taken from a slightly wrong
    // offset fails the memcmp.
    for (long i = 0; i < page; i++) pages[i] = static_cast<char>(i * 7);
    std::vector<char> out(200);
    // Across the edge: the readable part only.
    EXPECT_EQ(pl_SafeCopyMemory(out.data(), pages + page - 50, 200), 50u);
    EXPECT_EQ(std::memcmp(out.data(), pages + page - 50, 50), 0);
    EXPECT_EQ(pl_SafeCopyMemory(out.data(), pages + 10, 100), 100u);
    EXPECT_EQ(std::memcmp(out.data(), pages + 10, 100), 0);
    EXPECT_EQ(pl_SafeCopyMemory(out.data(), pages + page, 8), 0u);
    EXPECT_EQ(pl_SafeCopyMemory(out.data(), nullptr, 8), 0u);
    // This address is eight bytes below the top of the address space, so 64 bytes from it would
    // wrap past zero. The result must still be 0.
    EXPECT_EQ(pl_SafeCopyMemory(out.data(), reinterpret_cast<const void*>(~uintptr_t{0} - 7), 64), 0u);
    munmap(pages, 2 * page);
}

TEST(PlatformCrash, SafeAllocGivesAlignedZeroedBlocksUntilReleased) {
    std::vector<char*> blocks;
    // 1 and 17 are not multiples of 16, so the blocks after them show whether the allocator rounds
    // up. 3 MiB spans many pages.
    for (size_t size : {1u, 17u, 4096u, 3u * 1024 * 1024, 40u}) {
        char* p = static_cast<char*>(pl_SafeAlloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0);
        // Filling the block makes overlap visible: a later block sharing any of these bytes would
        // fail its zero check.
        std::memset(p, 0x5A, size);
        for (char* q : blocks) EXPECT_NE(p, q);
        blocks.push_back(p);
    }
    // The pointers in blocks dangle from here on and must not be read.
    pl_SafeReleaseAll();
    EXPECT_EQ(pl_SafeAlloc(size_t{1} << 50), nullptr);
    pl_SafeReleaseAll();
}

TEST(PlatformCrash, SystemTimeIsTheUtcDate) {
    for (int attempt = 0; attempt < 5; attempt++) {
        // time() reads a coarser clock that may lag the precise one across a second's
        // boundary, so both readings around the call come from the precise clock.
        auto now = [] {
            struct timespec ts {};
            clock_gettime(CLOCK_REALTIME, &ts);
            return ts.tv_sec;
        };
        time_t before = now();
        SYSTEMTIME st;
        pl_SafeGetSystemTime(&st);
        if (now() != before) continue;  // a second went by: the fields may differ
        struct tm tm;
        gmtime_r(&before, &tm);
        // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year
        // and months from 1. Both number Sunday as day 0.
        EXPECT_EQ(st.wYear, tm.tm_year + 1900);
        EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
        EXPECT_EQ(st.wDay, tm.tm_mday);
        EXPECT_EQ(st.wDayOfWeek, tm.tm_wday);
        EXPECT_EQ(st.wHour, tm.tm_hour);
        EXPECT_EQ(st.wMinute, tm.tm_min);
        EXPECT_EQ(st.wSecond, tm.tm_sec);
        EXPECT_LT(st.wMilliseconds, 1000);
        return;
    }
    FAIL() << "the clock never stood still for a reading";
}

TEST(PlatformCrash, ExecutablePathAndBias) {
    char exe[4096];
    // readlink adds no terminator, hence the byte kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // n characters and the terminator: the smallest buffer that can succeed.
    std::vector<char> out(static_cast<size_t>(n) + 1);
    ASSERT_TRUE(pl_GetExecutablePath(out.data(), out.size()));
    EXPECT_STREQ(out.data(), exe);
    // A buffer without room for the end: refused, with nothing written past it.
    std::vector<char> exact(static_cast<size_t>(n));
    EXPECT_FALSE(pl_GetExecutablePath(exact.data(), exact.size()));
    // A refusal leaves an empty string, not a truncated path.
    EXPECT_EQ(exact[0], 0);
    // The test program is position-independent: it lies somewhere above its bias.
    uintptr_t bias = pl_GetImageBias();
    EXPECT_EQ(bias % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_LE(bias, reinterpret_cast<uintptr_t>(&pl_GetImageBias));
}

LONG filterA(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
LONG filterB(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(PlatformCrash, InstallingAndRemovingTheFilterPutsTheOldActionsBack) {
    struct sigaction before[5];
    const int sigs[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    // A null new action makes sigaction read the current one without changing it.
    for (int i = 0; i < 5; i++) sigaction(sigs[i], nullptr, &before[i]);
    EXPECT_EQ(SetUnhandledExceptionFilter(filterA), nullptr);
    for (int sig : sigs) {
        struct sigaction now;
        sigaction(sig, nullptr, &now);
        EXPECT_TRUE(now.sa_flags & SA_SIGINFO) << sig;
        // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow
        // would leave it no room to run.
        EXPECT_TRUE(now.sa_flags & SA_ONSTACK) << sig;
    }
    stack_t alt;
    ASSERT_EQ(sigaltstack(nullptr, &alt), 0);
    EXPECT_FALSE(alt.ss_flags & SS_DISABLE);
    EXPECT_GE(alt.ss_size, 64u * 1024);
    EXPECT_EQ(SetUnhandledExceptionFilter(filterB), filterA);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), filterB);
    for (int i = 0; i < 5; i++) {
        struct sigaction now;
        sigaction(sigs[i], nullptr, &now);
        EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_ONSTACK), before[i].sa_flags & (SA_SIGINFO | SA_ONSTACK)) << sigs[i];
        // SIG_DFL and SIG_IGN can be stored here too, so the pointers are compared as plain
        // addresses.
        EXPECT_EQ(reinterpret_cast<void*>(now.sa_sigaction), reinterpret_cast<void*>(before[i].sa_sigaction));
    }
}

}  // namespace
