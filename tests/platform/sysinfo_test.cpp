/*
 * Checks the Win32-style system queries on two levels. The parsers get fixed text, so exact
 * figures can be expected; calls that ask the running machine are held mostly to ranges and to
 * relations between their figures. pl_ClampToDword links the two memory calls, as the older
 * structure has only 32-bit fields for the 64-bit byte counts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sys/sysinfo.h"

TEST(PlatformSysinfo, MemoryFiguresComeFromMeminfo) {
    const char* text =
        "MemTotal:       8589934592 kB\n"  // 8 TiB: far beyond 32 bits
        "MemFree:        1000 kB\n"
        "MemAvailable:   2097152 kB\n"
        "Buffers:            3976 kB\n"
        "SwapTotal:      1048576 kB\n"
        "SwapFree:        524288 kB\n";
    MEMORYSTATUSEX ms{};
    ASSERT_TRUE(pl_MemoryStatusFromMeminfo(text, &ms));
    EXPECT_EQ(ms.ullTotalPhys, 8589934592ull * 1024);
    // MemAvailable wins over MemFree when both are given: 2097152 kB is 2 GiB.
    EXPECT_EQ(ms.ullAvailPhys, 2ull << 30);
    // The page file is the commit headroom: physical memory and swap together.
    EXPECT_EQ(ms.ullTotalPageFile, 8589934592ull * 1024 + (1ull << 30));
    EXPECT_EQ(ms.ullAvailPageFile, (2ull << 30) + (512ull << 20));
    // 2 GiB of 8 TiB is 1/4096, so about 99.98 percent is in use; the load is rounded down, not up
    // to 100.
    EXPECT_EQ(ms.dwMemoryLoad, 99u);
    EXPECT_EQ(pl_ClampToDword(ms.ullTotalPhys), 0xFFFFFFFFu);
    EXPECT_EQ(pl_ClampToDword(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_EQ(pl_ClampToDword(12345), 12345u);
}

TEST(PlatformSysinfo, MeminfoWithoutMemAvailableOrMemTotal) {
    MEMORYSTATUSEX ms{};
    ASSERT_TRUE(pl_MemoryStatusFromMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\n", &ms));
    // Without MemAvailable the estimate is free, buffers and cached together: 100 + 20 + 30 kB.
    EXPECT_EQ(ms.ullAvailPhys, 150u * 1024);
    EXPECT_EQ(ms.ullAvailPageFile, 150u * 1024);  // no swap lines
    EXPECT_FALSE(pl_MemoryStatusFromMeminfo("MemFree: 100 kB\n", &ms));
    EXPECT_FALSE(pl_MemoryStatusFromMeminfo("", &ms));
}

TEST(PlatformSysinfo, MemoryStatusOfThisMachine) {
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof(ex);
    ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
    EXPECT_GT(ex.ullTotalPhys, 0u);
    EXPECT_LE(ex.ullAvailPhys, ex.ullTotalPhys);
    EXPECT_GE(ex.ullAvailPageFile, ex.ullAvailPhys);
    EXPECT_LE(ex.dwMemoryLoad, 100u);
    MEMORYSTATUSEX wrongSize{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&wrongSize));

    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
    // Only the total is compared between the two calls, because the available figures can change
    // from one to the next.
    EXPECT_EQ(ms.dwTotalPhys, pl_ClampToDword(ex.ullTotalPhys));
    EXPECT_GT(ms.dwAvailPageFile, 0u);
}

TEST(PlatformSysinfo, KernelReleaseNumbers) {
    // A number ends at its first non-digit, a missing one is 0, and one too large for a DWORD
    // saturates without spoiling those after it.
    struct Case {
        const char* release;
        DWORD major, minor, build;
    } cases[] = {
        {"6.18.44-fc-v3296", 6, 18, 44},
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.10", 5, 10, 0},
        {"4.19.0rc1", 4, 19, 0},
        {"weird", 0, 0, 0},
        {"", 0, 0, 0},
        {"99999999999.1.2", 0xFFFFFFFFu, 1, 2},
    };
    for (const Case& c : cases) {
        // The outputs start at 7 so that a field the parser leaves unwritten shows up, even where
        // 0 is expected.
        DWORD a = 7, b = 7, d = 7;
        pl_ParseKernelRelease(c.release, &a, &b, &d);
        EXPECT_EQ(a, c.major) << c.release;
        EXPECT_EQ(b, c.minor) << c.release;
        EXPECT_EQ(d, c.build) << c.release;
    }
}

TEST(PlatformSysinfo, VersionProcessorsAndTime) {
    OSVERSIONINFOA os{};
    EXPECT_FALSE(GetVersionExA(&os));  // the size must be set
    os.dwOSVersionInfoSize = sizeof(os);
    ASSERT_TRUE(GetVersionExA(&os));
    EXPECT_EQ(os.dwPlatformId, DWORD{VER_PLATFORM_WIN32_NT});
    EXPECT_EQ(os.dwMajorVersion, 10u);  // never one of the old versions the game tells apart
    EXPECT_EQ(os.dwMinorVersion, 0u);
    EXPECT_EQ(std::strncmp(os.szCSDVersion, "Linux ", 6), 0);

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_GT(si.dwPageSize, 0u);

    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_TRUE(t.wMonth >= 1 && t.wMonth <= 12);
    EXPECT_TRUE(t.wDay >= 1 && t.wDay <= 31);
    EXPECT_LE(t.wHour, 23);
    EXPECT_LE(t.wDayOfWeek, 6);
}

TEST(PlatformSysinfo, CpuidReportsItsLeaves) {
    u32 r[4];
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_TRUE(pl_Cpuid(0, 0, r));
    u32 highest = r[0];
    EXPECT_GE(highest, 1u);
    // Leaf 0 gives the highest basic leaf in r[0]. Some processors answer a leaf beyond it with
    // data from another, so the call must refuse it and clear all four registers.
    EXPECT_FALSE(pl_Cpuid(highest + 1, 0, r));
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
    // The extended leaves have their own limit, reported the same way by their first leaf.
    ASSERT_TRUE(pl_Cpuid(0x80000000u, 0, r));
    EXPECT_FALSE(pl_Cpuid(r[0] + 1, 0, r));
    EXPECT_NE(pl_ReadTimeStampCounter(), 0u);
#else
    EXPECT_FALSE(pl_Cpuid(0, 0, r));
#endif
}
