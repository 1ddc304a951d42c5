// What the game asks of the machine: processor identification and time-stamp counter,
// processor count, memory status, operating-system version and local time.
#pragma once
#include "platform/types.h"

typedef uint64_t DWORDLONG;
typedef uintptr_t DWORD_PTR;

// --- processor ---

// Runs CPUID for a leaf (and sub-leaf); regs receive EAX, EBX, ECX, EDX. False (regs
// zeroed) when the processor has no CPUID instruction or the leaf is above the highest
// one it reports (basic or extended range alike).
bool pl_Cpuid(u32 leaf, u32 subleaf, u32 regs[4]);
// The processor's 64-bit time-stamp counter (0 where there is none).
u64 pl_ReadTimeStampCounter();

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
void GetSystemInfo(SYSTEM_INFO* info);

// --- memory ---

// Byte counts as a 32-bit program saw them: each figure is cut to 0xFFFFFFFF.
// The "page file" is the commit headroom: total = MemTotal + SwapTotal,
// available = MemAvailable + SwapFree.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
struct MEMORYSTATUSEX {
    DWORD dwLength;  // set to sizeof(MEMORYSTATUSEX) by the caller
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
// The physical and page-file figures from the text of /proc/meminfo (values in kB);
// false when MemTotal is missing. Virtual figures are left as they are.
bool pl_MemoryStatusFromMeminfo(const char* text, MEMORYSTATUSEX* status);
// A byte count as a 32-bit field: 0xFFFFFFFF when it does not fit.
DWORD pl_ClampToDword(u64 value);

// --- operating system ---

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
constexpr DWORD PL_NT_MAJOR_VERSION = 10;

// Linux reports itself as a current NT platform, version 10.0, whatever the kernel, so
// code that tells old Windows versions apart behaves the same on every machine; the build
// number is the kernel's major x 1000 + minor and the service-pack text is
// "<sysname> <release>".
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // set to sizeof(OSVERSIONINFOA) by the caller
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
BOOL GetVersionExA(OSVERSIONINFOA* info);
// The leading "major.minor.build" numbers of a kernel release text; missing ones are 0.
void pl_ParseKernelRelease(const char* release, DWORD* major, DWORD* minor, DWORD* build);

// --- time ---

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;  // 1 = January
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);
