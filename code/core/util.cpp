// Shared small routines.
#include "core/util.h"

#include <array>
#include <cstdio>
#include <cstring>


u32 util_ErrorLogSwitch = 0;
// The lows start at the largest value and the highs at 0, so the first reading replaces them
// through the ordinary comparisons.
UtilMemExtremes util_MemExtremes = {0, ~u64{0}, 0, ~u64{0}, 0};
UtilProfile util_Profile = {};

namespace {

const char kErrorLogName[] = "errorlog.txt";

// Writes bytes as a text-mode stream does: every LF goes out as CR LF.
bool writeText(FILE* f, const char* text, size_t len) {
    // start marks the first byte not yet written; each LF flushes the bytes before it and is
    // itself replaced. A CR already in front of an LF is kept, so CR LF goes out as CR CR LF.
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '\n') continue;
        if (std::fwrite(text + start, 1, i - start, f) != i - start) return false;
        if (std::fwrite("\r\n", 1, 2, f) != 2) return false;
        start = i + 1;
    }
    return std::fwrite(text + start, 1, len - start, f) == len - start;
}

}  // namespace

// --- error log ---

void util_ResetErrorLog(u32 on) {
    std::remove(kErrorLogName);
    util_ErrorLogSwitch = on;
}

int util_ErrorLogAt(const char* text, const SYSTEMTIME& time) {
    if (!util_ErrorLogSwitch) return 0;
    // Binary append mode leaves line ends to writeText; text mode on Windows would convert them a
    // second time. The file is opened and closed for each entry, so none stays buffered in the
    // program between calls.
    FILE* f = std::fopen(kErrorLogName, "ab");
    if (!f) return 0;
    char stamp[64];
    // Even with all six 16-bit fields at 65535 the stamp is 40 characters long, so n stays below
    // the buffer size and can be used as the length.
    int n = std::snprintf(stamp, sizeof(stamp), " - %i/%i/%i, %i:%02i:%02i\n", time.wMonth, time.wDay, time.wYear,
                          time.wHour, time.wMinute, time.wSecond);
    bool ok = true;
    if (text) ok = writeText(f, text, std::strlen(text));
    // The call stands before "&& ok" so that the stamp is written even when the text failed. The
    // close below follows the same pattern, which keeps the file from staying open.
    ok = writeText(f, stamp, n > 0 ? static_cast<size_t>(n) : 0) && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

int util_ErrorLog(const char* text) {
    if (!util_ErrorLogSwitch) return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    return util_ErrorLogAt(text, now);
}

namespace {
void (*g_puntLogWriter)();
}

void util_SetPuntLogWriter(void (*writer)()) { g_puntLogWriter = writer; }

void util_WritePuntLog() {
    if (util_ErrorLogSwitch && g_puntLogWriter) g_puntLogWriter();
}

void util_DebugMessage(const char*) {}

// --- CRC ---

namespace {

// Each entry is the effect of one byte, placed in the top 8 bits, after eight shifts. For i = 1
// the bit reaches the top after seven shifts, and the eighth gives 0x04C11DB7. The table is built
// at compile time.
constexpr std::array<u32, 256> makeCrcTable() {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i << 24;
        for (int k = 0; k < 8; k++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<u32, 256> kCrcTable = makeCrcTable();

}  // namespace

u32 util_Crc32(const void* buffer, size_t length) {
    const u8* p = static_cast<const u8*>(buffer);
    u32 crc = 0xFFFFFFFFu;
    // A null buffer gives the start value, whatever the length.
    if (!p) return crc;
    // The register's top byte combined with the next input byte selects the entry, which stands
    // for eight single-bit steps.
    for (size_t i = 0; i < length; i++) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ p[i]];
    return crc;
}

// --- file-name extensions ---

namespace {

// The last '.' of the last path component, or null.
const char* extensionDot(const char* name) {
    // A separator clears the dot found so far, so "dir.v1/readme" has no extension although its
    // folder name has a dot.
    const char* dot = nullptr;
    for (const char* p = name; *p; p++) {
        if (*p == '\\' || *p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot;
}

}  // namespace

int util_HasExtension(const char* name, const char* ext) {
    if (!name || !ext) return (!name && !ext) ? 1 : 0;
    const char* dot = extensionDot(name);
    // Without a dot the comparison starts at the terminator, so only an empty ext matches. Here
    // ext includes its dot, whereas util_SetExtension takes it without one.
    const char* own = dot ? dot : name + std::strlen(name);
    for (;; own++, ext++) {
        if (util_LowerAscii(static_cast<unsigned char>(*own)) != util_LowerAscii(static_cast<unsigned char>(*ext))) return 0;
        // Both characters are equal at this point, so a terminator in one means both texts have
        // ended.
        if (!*own) return 1;
    }
}

char* util_SetExtension(char* name, const char* ext, size_t size) {
    if (!name) return nullptr;
    if (!ext) ext = "";
    size_t nameLen = strnlen(name, size);
    if (nameLen == size) {  // no terminator within the buffer
        if (size) name[0] = '\0';
        return nullptr;
    }
    const char* dot = extensionDot(name);
    size_t stem = dot ? static_cast<size_t>(dot - name) : nameLen;
    size_t extLen = std::strlen(ext);
    // Stem, dot, extension and terminator must fit: "hero.tga" with "bms" needs 4 + 1 + 3 + 1 = 9
    // bytes.
    if (stem + 1 + extLen + 1 > size) {
        name[0] = '\0';
        return nullptr;
    }
    // memmove allows ext to point into name itself. The dot is written afterwards because it could
    // otherwise overwrite part of such an ext before it is copied.
    std::memmove(name + stem + 1, ext, extLen + 1);
    name[stem] = '.';
    return name;
}

// --- processor and system description ---

bool util_DecodeCacheDescriptors(const u32 regs[4], CpuInfo* info) {
    // Example: EAX 0x00000C01 skips the count byte 01, then 0x0C sets the data cache to 16 KB, and
    // the zero bytes match no case. Unlisted descriptors leave the fields alone, and a later match
    // overwrites an earlier one.
    bool useLeaf4 = false;
    for (int r = 0; r < 4; r++) {
        u32 v = regs[r];
        if (v & 0x80000000u) continue;  // this register holds no descriptors
        for (int b = (r == 0) ? 1 : 0; b < 4; b++) {  // AL is the repeat count
            switch ((v >> (8 * b)) & 0xFF) {
                case 0x06: info->l1InstructionCache = 8; break;
                case 0x08: info->l1InstructionCache = 16; break;
                case 0x0A: info->l1DataCache = 8; break;
                case 0x0C: info->l1DataCache = 16; break;
                case 0x40: info->l2Cache = 0; break;
                case 0x41: info->l2Cache = 128; break;
                case 0x42: info->l2Cache = 256; break;
                case 0x43: info->l2Cache = 512; break;
                case 0x44: info->l2Cache = 1024; break;
                case 0x45: info->l2Cache = 2048; break;
                case 0xFF: useLeaf4 = true; break;
                default: break;
            }
        }
    }
    return useLeaf4;
}

namespace {

// Deterministic cache parameters (leaf 4), for processors whose leaf 2 names no sizes.
void readLeaf4Caches(CpuInfo* info, UtilCpuidFunc cpuid) {
    u32 r[4];
    // The limit of 32 ends the loop even if the source never reports kind 0.
    for (u32 index = 0; index < 32; index++) {
        if (!cpuid(4, index, r)) return;
        u32 kind = r[0] & 0x1F;  // 0 no more caches, 1 data, 2 instruction, 3 unified
        if (kind == 0) return;
        u32 level = (r[0] >> 5) & 0x7;
        // The register fields hold each value minus one. Fields 7, 0 and 63 with r[2] = 63 mean 8
        // ways, 1 partition, 64-byte lines and 64 sets: 8 * 64 * 64 / 1024 = 32 KB.
        u64 ways = ((r[1] >> 22) & 0x3FF) + 1, partitions = ((r[1] >> 12) & 0x3FF) + 1;
        u64 line = (r[1] & 0xFFF) + 1, sets = u64{r[2]} + 1;
        u64 kb = ways * partitions * line * sets / 1024;
        u32 size = kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(kb);
        if (level == 1 && kind == 1) info->l1DataCache = size;
        if (level == 1 && kind == 2) info->l1InstructionCache = size;
        if (level == 2 && (kind == 3 || kind == 1)) info->l2Cache = size;
    }
}

void readLeaf1(CpuInfo* info, const u32 r[4]) {
    // Only the basic 4-bit family and model are taken; the extended fields higher up in EAX are
    // not added.
    info->type = (r[0] >> 12) & 0x3;
    info->family = (r[0] >> 8) & 0xF;
    info->model = (r[0] >> 4) & 0xF;
    info->stepping = r[0] & 0xF;
    info->mmx = (r[3] >> 23) & 1;
    info->sse = (r[3] >> 25) & 1;
    info->serialNumber = (r[3] >> 18) & 1;
}

}  // namespace

void util_ReadCpuFields(CpuInfo* info, UtilCpuidFunc cpuid) {
    if (!info || !cpuid) return;
    u32 r[4];
    // If leaf 0 cannot be read, the record stays untouched, vendor included. For a vendor other
    // than the two below, only the vendor text is set.
    if (!cpuid(0, 0, r)) return;
    u32 highest = r[0];
    std::memset(info->vendor, 0, sizeof(info->vendor));
    std::memcpy(info->vendor + 0, &r[1], 4);
    std::memcpy(info->vendor + 4, &r[3], 4);
    std::memcpy(info->vendor + 8, &r[2], 4);

    if (std::strcmp(info->vendor, "GenuineIntel") == 0) {
        if (highest >= 1 && cpuid(1, 0, r)) readLeaf1(info, r);
        info->amd3dnow = 0;
        if (highest >= 2 && cpuid(2, 0, r)) {
            info->cacheInfoValid = 1;
            // AL says how many times leaf 2 must be read for the whole list.
            u32 rounds = r[0] & 0xFF;
            // Must follow the reading of rounds, because the loop below reuses r for the further
            // leaf 2 results.
            bool useLeaf4 = util_DecodeCacheDescriptors(r, info);
            // The decoder is called on the left of || so that it still runs, and fills in sizes,
            // once useLeaf4 is true.
            for (u32 i = 1; i < rounds && cpuid(2, 0, r); i++) useLeaf4 = util_DecodeCacheDescriptors(r, info) || useLeaf4;
            if (useLeaf4 && highest >= 4) readLeaf4Caches(info, cpuid);
        }
    } else if (std::strcmp(info->vendor, "AuthenticAMD") == 0) {
        if (highest >= 1 && cpuid(1, 0, r)) readLeaf1(info, r);
        // The extended leaves have their own highest number, so each is compared with it before
        // use; a failed read counts as 0 and rules them all out.
        u32 highestExt = cpuid(0x80000000u, 0, r) ? r[0] : 0;
        if (highestExt >= 0x80000001u && cpuid(0x80000001u, 0, r)) info->amd3dnow = (r[3] >> 31) & 1;
        if (highestExt >= 0x80000005u && cpuid(0x80000005u, 0, r)) {
            info->cacheInfoValid = 1;
            info->l1DataCache = r[2] >> 24;
            info->l1InstructionCache = r[3] >> 24;
        }
        if (highestExt >= 0x80000006u && cpuid(0x80000006u, 0, r)) info->l2Cache = r[2] >> 16;
    }
}

void util_GetCpuInfo(CpuInfo* info) {
    if (!info) return;
    // Cleared first because the steps below fill their fields only when their source answers; what
    // they skip reads as 0.
    std::memset(info, 0, sizeof(*info));
    util_ReadCpuFields(info, pl_Cpuid);

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    info->processors = si.dwNumberOfProcessors;

    MEMORYSTATUS ms{};
    ms.dwLength = sizeof(ms);
    GlobalMemoryStatus(&ms);
    info->totalPhysical = ms.dwTotalPhys;
    info->availPhysical = ms.dwAvailPhys;
    info->totalPageFile = ms.dwTotalPageFile;
    info->availPageFile = ms.dwAvailPageFile;

    OSVERSIONINFOA os{};
    os.dwOSVersionInfoSize = sizeof(os);
    if (GetVersionExA(&os)) {
        info->platform = os.dwPlatformId;
        info->majorVersion = os.dwMajorVersion;
        info->minorVersion = os.dwMinorVersion;
        info->build = os.dwBuildNumber;
        std::memcpy(info->servicePack, os.szCSDVersion, sizeof(info->servicePack));
        // Ends the text even if the copied bytes hold no terminator.
        info->servicePack[sizeof(info->servicePack) - 1] = '\0';
    }
}

// --- memory-status extremes ---

void util_RecordMemoryStatus(u64 availPhysical, u64 availPageFile) {
    UtilMemExtremes& m = util_MemExtremes;
    // Four separate tests rather than else branches: the first reading has to set both the high
    // and the low.
    if (availPhysical > m.highPhysical) m.highPhysical = availPhysical;
    if (availPhysical < m.lowPhysical) m.lowPhysical = availPhysical;
    if (availPageFile > m.highPageFile) m.highPageFile = availPageFile;
    if (availPageFile < m.lowPageFile) m.lowPageFile = availPageFile;
    m.samples++;
}

void util_SampleMemoryStatus() {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    // A failed query adds no sample, so it cannot distort the extremes.
    if (!GlobalMemoryStatusEx(&ms)) return;
    util_RecordMemoryStatus(ms.ullAvailPhys, ms.ullAvailPageFile);
}

u32 util_GetPageFileSwing() {
    const UtilMemExtremes& m = util_MemExtremes;
    if (!m.samples || m.highPageFile < m.lowPageFile) return 0;
    return pl_ClampToDword(m.highPageFile - m.lowPageFile);
}

// --- time-stamp profiling ---

u64 util_ReadTimeStamp(u32* hi, u32* lo) {
    u64 t = pl_ReadTimeStampCounter();
    if (hi) *hi = static_cast<u32>(t >> 32);
    if (lo) *lo = static_cast<u32>(t);
    return t;
}

u32 util_ProfileSwitchAt(u32 slot, u32 t) {
    UtilProfile& p = util_Profile;
    u32 previous = p.current;
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 0x20 units.
    // The remainder keeps the index inside the array even if the shared current field holds a
    // larger value.
    p.accumulated[p.current % UTIL_PROFILE_SLOTS] += t - p.last;
    p.last = t;
    if (slot < UTIL_PROFILE_SLOTS) p.current = slot;
    return previous;
}

u32 util_ProfileSwitch(u32 slot) {
    u32 hi, lo;
    util_ReadTimeStamp(&hi, &lo);
    // Joins bits 10 to 41 of the counter, which is the counter divided by 1024, modulo 2^32. With
    // hi = 1 and lo = 0 this gives 4194304.
    return util_ProfileSwitchAt(slot, (hi << 22) + (lo >> 10));
}

void util_SmoothProfile() {
    UtilProfile& p = util_Profile;
    for (int i = 0; i < UTIL_PROFILE_SLOTS; i++) {
        // Example: shown 0 and accumulated 3200 give 48000 >> 5 = 1500 in both. With no new time
        // the next call gives 1406, a decay of about 1/16. The product fits in 32 bits while the
        // sum is at most 286331153.
        u32 v = ((p.shown[i] + p.accumulated[i]) * 3 * 5) >> 5;
        p.shown[i] = v;
        p.accumulated[i] = v;
    }
}

// --- voice ---

i32 von_VoiceOn = 1;

i32 von_SetEnabled(i32 value) {
    von_VoiceOn = value;
    return value;
}

// Neither text may be null. Bytes outside A-Z, including those from 0x80 up, must match exactly.
bool util_EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = util_LowerAscii(static_cast<unsigned char>(*a)), y = util_LowerAscii(static_cast<unsigned char>(*b));
        if (x != y) return false;
        if (!x) return true;
    }
}

namespace {
u32 g_randState = 1;
}  // namespace

i32 util_Rand() {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From state 1 the new
    // state is 2745024, and its upper half gives 41; results range from 0 to 32767.
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<i32>((g_randState >> 16) & 0x7FFF);
}

// The seed becomes the state unchanged, so passing back a value from util_RandState resumes the
// sequence at that point.
void util_SRand(u32 seed) { g_randState = seed; }

u32 util_RandState() { return g_randState; }
