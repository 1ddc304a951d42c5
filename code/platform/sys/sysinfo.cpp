// Machine description on Linux: CPUID, the time-stamp counter, sysconf, /proc/meminfo
// with sysinfo as the fallback, uname and localtime.
#include "platform/sys/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Defined as 1 or 0 on every machine, so the code below tests its value with #if.
#define PL_HAVE_CPUID 1
#else
#define PL_HAVE_CPUID 0
#endif

// Gives false with all four registers zero when the processor lacks the leaf or there is no CPUID
// at all.
bool pl_Cpuid(u32 leaf, u32 subleaf, u32 regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if PL_HAVE_CPUID
    // Basic and extended leaves have separate limits, and the top bit picks which to ask: leaf
    // 0x80000004 is held against the extended limit, leaf 7 against the basic one.
    unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    // Checked first because a processor may answer a leaf beyond its limit with another leaf's
    // data.
    if (highest == 0 || leaf > highest) return false;
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    (void)subleaf;
    return false;
#endif
}

// Where there is no such counter both readings are 0, so a caller must not divide by their
// difference.
u64 pl_ReadTimeStampCounter() {
#if PL_HAVE_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    // Fields not set below stay 0, such as the processor type on ARM and the level and revision
    // without CPUID.
    std::memset(info, 0, sizeof(*info));
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FFFFFFEFFFFull));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) n = 1;
    info->dwNumberOfProcessors = static_cast<DWORD>(n);
    // Shifting a 64-bit one by 64 is undefined, so from 64 processors on the mask is all ones. 4
    // processors give 0xF.
    info->dwActiveProcessorMask = n >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << n) - 1);
    info->dwAllocationGranularity = 65536;
#if PL_HAVE_CPUID
    u32 r[4];
    if (pl_Cpuid(1, 0, r)) {
        // Signature 0x000906EA has family 6, low model 0xE and stepping 0xA; the extended model 9
        // makes the model 0x9E, and the revision becomes 0x9E0A.
        u32 family = (r[0] >> 8) & 0xF, model = (r[0] >> 4) & 0xF;
        // The extended family counts only when the base field is full: 0x00870F10 gives 0xF + 8 =
        // 0x17. The next test therefore uses >= 0xF, as family has already grown.
        if (family == 0xF) family += (r[0] >> 20) & 0xFF;
        if (family == 0x6 || family >= 0xF) model += ((r[0] >> 16) & 0xF) << 4;
        info->wProcessorLevel = static_cast<WORD>(family);
        info->wProcessorRevision = static_cast<WORD>((model << 8) | (r[0] & 0xF));
    }
#endif
}

// Saturates instead of wrapping: 8 GiB gives 0xFFFFFFFF, where a plain cast would give 0.
DWORD pl_ClampToDword(u64 value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value); }

namespace {

// The kB value of one "Name:   1234 kB" line of /proc/meminfo.
bool meminfoValue(const char* text, const char* name, u64* bytes) {
    size_t len = std::strlen(name);
    for (const char* p = text; p && *p;) {
        // The name must start the line and end at the colon, so "Cached" does not match
        // "SwapCached:". On false, bytes is left alone and callers keep their starting 0.
        if (std::strncmp(p, name, len) == 0 && p[len] == ':') {
            const char* v = p + len + 1;
            while (*v == ' ' || *v == '\t') v++;
            if (!std::isdigit(static_cast<unsigned char>(*v))) return false;
            // 16384 kB gives 16777216 bytes; a count above 2^54 - 1 would overflow the
            // multiplication and gives the largest u64 instead.
            u64 kb = std::strtoull(v, nullptr, 10);
            *bytes = kb > (~u64{0} >> 10) ? ~u64{0} : kb * 1024;
            return true;
        }
        p = std::strchr(p, '\n');
        if (p) p++;
    }
    return false;
}

// Percent in use, rounded down: 1000 in all with 255 available gives 74. The first test also
// prevents a division by zero.
DWORD memoryLoad(u64 total, u64 avail) {
    if (total == 0 || avail >= total) return 0;
    return static_cast<DWORD>((total - avail) * 100 / total);
}

// Reads until the end because files under /proc report no useful size. An unreadable file gives an
// empty text, and reading stops once about 1 MiB is held.
std::string readSmallFile(const char* path) {
    std::string text;
    FILE* f = std::fopen(path, "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace

// Only MemTotal is required; without it status is untouched. The length and the address space
// fields are left to the caller.
bool pl_MemoryStatusFromMeminfo(const char* text, MEMORYSTATUSEX* status) {
    if (!text || !status) return false;
    u64 total = 0, avail = 0, swapTotal = 0, swapFree = 0;
    if (!meminfoValue(text, "MemTotal", &total)) return false;
    if (!meminfoValue(text, "MemAvailable", &avail)) {
        // Kernels before 3.14 have no MemAvailable: free plus the page cache.
        u64 freeb = 0, buffers = 0, cached = 0;
        meminfoValue(text, "MemFree", &freeb);
        meminfoValue(text, "Buffers", &buffers);
        meminfoValue(text, "Cached", &cached);
        avail = freeb + buffers + cached;
    }
    // Keeps the available figure within the total, as the summed fallback above is only an
    // estimate.
    if (avail > total) avail = total;
    meminfoValue(text, "SwapTotal", &swapTotal);
    meminfoValue(text, "SwapFree", &swapFree);
    if (swapFree > swapTotal) swapFree = swapTotal;
    status->dwMemoryLoad = memoryLoad(total, avail);
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    // The page file figures count memory and swap together: 8 GiB with 2 GiB of swap gives 10 GiB.
    status->ullTotalPageFile = total + swapTotal;
    status->ullAvailPageFile = avail + swapFree;
    return true;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // The caller sets dwLength beforehand; a wrong one fails with the structure untouched.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
    // Clears everything after dwLength, which has to be the first member for this. If both sources
    // fail, the figures are left at 0.
    std::memset(reinterpret_cast<char*>(status) + sizeof(status->dwLength), 0,
                sizeof(*status) - sizeof(status->dwLength));
    std::string text = readSmallFile("/proc/meminfo");
    if (!pl_MemoryStatusFromMeminfo(text.c_str(), status)) {
        struct sysinfo si {};
        if (sysinfo(&si) != 0) return FALSE;
        // The counts come in units of mem_unit bytes, and 0 is taken as 1. They are widened to u64
        // before multiplying so that a 32-bit long cannot overflow.
        u64 unit = si.mem_unit ? si.mem_unit : 1;
        // sysinfo does not report the page cache, so this comes out lower than the figure from
        // /proc/meminfo.
        u64 total = u64{si.totalram} * unit, avail = (u64{si.freeram} + si.bufferram) * unit;
        if (avail > total) avail = total;
        status->dwMemoryLoad = memoryLoad(total, avail);
        status->ullTotalPhys = total;
        status->ullAvailPhys = avail;
        status->ullTotalPageFile = total + u64{si.totalswap} * unit;
        status->ullAvailPageFile = avail + u64{si.freeswap} * unit;
    }
    // The user part of a 47-bit address space, less what the process has mapped.
    const u64 userSpace = 0x7FFFFFFF0000ull;
    long page = sysconf(_SC_PAGESIZE);
    u64 mapped = 0;
    std::string statm = readSmallFile("/proc/self/statm");
    // The first number in statm is the mapped size in pages, and strtoull stops at the blank after
    // it: 1000 pages of 4096 give 4096000 bytes. If it cannot be read, the whole space counts as
    // available.
    if (!statm.empty() && page > 0) mapped = std::strtoull(statm.c_str(), nullptr, 10) * static_cast<u64>(page);
    status->ullTotalVirtual = userSpace;
    status->ullAvailVirtual = mapped < userSpace ? userSpace - mapped : 0;
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    // The result of the call below is not looked at: ex starts zeroed, so a failure gives zeros.
    // Unlike the Ex form, this one sets dwLength for the caller.
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof(ex);
    GlobalMemoryStatusEx(&ex);
    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwMemoryLoad = ex.dwMemoryLoad;
    status->dwTotalPhys = pl_ClampToDword(ex.ullTotalPhys);
    status->dwAvailPhys = pl_ClampToDword(ex.ullAvailPhys);
    status->dwTotalPageFile = pl_ClampToDword(ex.ullTotalPageFile);
    status->dwAvailPageFile = pl_ClampToDword(ex.ullAvailPageFile);
    status->dwTotalVirtual = pl_ClampToDword(ex.ullTotalVirtual);
    status->dwAvailVirtual = pl_ClampToDword(ex.ullAvailVirtual);
}

// "6.8.0-45-generic" gives 6, 8, 0 and "6.1-rc3" gives 6, 1, 0: parsing ends at the first
// character that is neither digit nor dot, and the parts not reached stay 0. Each output may be
// null.
void pl_ParseKernelRelease(const char* release, DWORD* major, DWORD* minor, DWORD* build) {
    DWORD parts[3] = {0, 0, 0};
    const char* p = release ? release : "";
    for (int i = 0; i < 3; i++) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        u64 v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + static_cast<u64>(*p - '0');
            // Clamped after each digit, so the next multiplication by 10 fits a u64 however long
            // the number is.
            if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
            p++;
        }
        parts[i] = static_cast<DWORD>(v);
        if (*p != '.') break;
        p++;
    }
    if (major) *major = parts[0];
    if (minor) *minor = parts[1];
    if (build) *build = parts[2];
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    struct utsname u {};
    if (uname(&u) != 0) return FALSE;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    DWORD kernelMajor = 0, kernelMinor = 0, kernelPatch = 0;
    pl_ParseKernelRelease(u.release, &kernelMajor, &kernelMinor, &kernelPatch);
    // The major version is a constant, not the kernel's. The kernel shows in the build number,
    // where 6.8 gives 6008, and in full in the text below.
    info->dwMajorVersion = PL_NT_MAJOR_VERSION;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = kernelMajor * 1000 + kernelMinor;
    std::string text = std::string(u.sysname) + " " + u.release;
    // A long text is cut to leave room for the terminator.
    size_t n = std::min(text.size(), sizeof(info->szCSDVersion) - 1);
    std::memcpy(info->szCSDVersion, text.data(), n);
    info->szCSDVersion[n] = '\0';
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    struct timespec ts {};
    // Seconds and milliseconds come from this one reading; two readings could straddle a second
    // and make the time jump.
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tmv {};
    localtime_r(&secs, &tmv);
    // tm counts years from 1900 and months from 0, so 124 and 4 become 2024 and 5. The weekday
    // needs no shift, as both start with Sunday at 0.
    time->wYear = static_cast<WORD>(tmv.tm_year + 1900);
    time->wMonth = static_cast<WORD>(tmv.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
    time->wDay = static_cast<WORD>(tmv.tm_mday);
    time->wHour = static_cast<WORD>(tmv.tm_hour);
    time->wMinute = static_cast<WORD>(tmv.tm_min);
    time->wSecond = static_cast<WORD>(tmv.tm_sec);
    // Rounded down, so 999999999 ns gives 999 and never 1000.
    time->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
