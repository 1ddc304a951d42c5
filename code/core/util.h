// Shared small routines: the error log, CRC-32, file-name extensions, the processor and
// system description, memory-status extremes, time-stamp profiling, the voice switch.
#pragma once
#include <cstddef>

#include "platform/sys/sysinfo.h"
#include "platform/types.h"

// --- error log ---

// Non-zero while "errorlog.txt" is written (command-line /L). Also gates other logs.
extern u32 util_ErrorLogSwitch;

// Deletes "errorlog.txt" and sets the switch.
void util_ResetErrorLog(u32 on);
// Appends text (as it stands, not a format) and " - month/day/year, h:mm:ss" with a line
// end. 1 when the entry was written; 0 when the log is off or the file cannot be opened.
int util_ErrorLog(const char* text);
// The same with a given time instead of the local time.
int util_ErrorLogAt(const char* text, const SYSTEMTIME& time);
// While the error log is on, has the game server write "punt.log" through the writer the
// network subsystem sets at start-up (none set: nothing is written).
void util_WritePuntLog();
void util_SetPuntLogWriter(void (*writer)());
// Debug texts of the managers; the release game shows them nowhere.
void util_DebugMessage(const char* text);

// --- CRC ---

// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, starting at
// 0xFFFFFFFF, no final inversion. Length 0 gives 0xFFFFFFFF.
u32 util_Crc32(const void* buffer, size_t length);

// --- file-name extensions ---

// The room util_SetExtension assumes when the caller gives none (a Windows path buffer).
#define UTIL_MAX_PATH 260

// 1 when the name's extension (from the last '.' after the last '\' or '/'; empty when
// there is none) equals ext (".bms") without regard to case. Two nulls give 1, one 0.
int util_HasExtension(const char* name, const char* ext);
// Replaces the name's extension (the last '.' after the last folder separator and what
// follows) with "." + ext, or appends it; ext "" leaves the name ending in the dot.
// Returns name; when the result with its terminator needs more than size bytes the
// name is emptied and null is returned.
char* util_SetExtension(char* name, const char* ext, size_t size = UTIL_MAX_PATH);

// --- processor and system description ---

struct CpuInfo {
    char vendor[48];  // the 12 characters of CPUID leaf 0 (EBX, EDX, ECX), rest zero
    u32 type;  // leaf 1 EAX bits 12-13
    u32 family;  // bits 8-11
    u32 model;  // bits 4-7
    u32 stepping;  // bits 0-3
    u32 mmx;
    u32 amd3dnow;
    u32 sse;
    u32 serialNumber;
    u32 cacheInfoValid;
    u32 l1DataCache;  // KB
    u32 l1InstructionCache;  // KB
    u32 l2Cache;  // KB
    u32 processors;
    u32 totalPhysical;  // bytes, cut to 32 bits
    u32 availPhysical;
    u32 totalPageFile;
    u32 availPageFile;
    u32 platform;
    u32 majorVersion;
    u32 minorVersion;
    u32 build;
    char servicePack[128];
};

// A CPUID source: fills EAX, EBX, ECX, EDX of a leaf; false when the leaf is not there.
typedef bool (*UtilCpuidFunc)(u32 leaf, u32 subleaf, u32 regs[4]);

// Clears the record and fills the processor, memory and operating-system fields.
void util_GetCpuInfo(CpuInfo* info);
// The processor fields only, from the given CPUID source (the rest is left as it is).
void util_ReadCpuFields(CpuInfo* info, UtilCpuidFunc cpuid);
// Applies the cache descriptors of one CPUID leaf 2 result (EAX with its count byte,
// EBX, ECX, EDX). True when a descriptor says the sizes are in leaf 4 instead.
bool util_DecodeCacheDescriptors(const u32 regs[4], CpuInfo* info);

// --- memory-status extremes ---

// Highest and lowest available physical memory and page file seen, in bytes. Before
// the first sample the highest are 0 and the lowest are all ones.
struct UtilMemExtremes {
    u64 highPhysical;
    u64 lowPhysical;
    u64 highPageFile;
    u64 lowPageFile;
    u32 samples;
};
extern UtilMemExtremes util_MemExtremes;

void util_SampleMemoryStatus();
// Applies one reading to the extremes.
void util_RecordMemoryStatus(u64 availPhysical, u64 availPageFile);
// Highest minus lowest available page file seen (0 before any sample), cut to 32 bits.
u32 util_GetPageFileSwing();

// --- time-stamp profiling ---

// The processor's time-stamp counter; hi and lo (either may be null) get its halves.
u64 util_ReadTimeStamp(u32* hi, u32* lo);

#define UTIL_PROFILE_SLOTS 64

// Time in units of 1024 processor cycles, per slot.
struct UtilProfile {
    u32 accumulated[UTIL_PROFILE_SLOTS];
    u32 shown[UTIL_PROFILE_SLOTS];
    u32 current;
    u32 last;
};
extern UtilProfile util_Profile;

// Charges the time since the last switch to the current slot and makes slot current;
// returns the previous slot. A slot outside 0-63 charges the time and changes nothing.
u32 util_ProfileSwitch(u32 slot);
// Charges time t (in 1024-cycle units) and switches, as util_ProfileSwitch.
u32 util_ProfileSwitchAt(u32 slot, u32 t);
// shown = accumulated = (shown + accumulated) * 15 / 32 for every slot.
void util_SmoothProfile();

// --- voice ---

// The voice layer's "voice on" switch (starts at 1); while it is 0 the voice functions
// do nothing.
extern i32 von_VoiceOn;
// Stores the switch; returns the value.
i32 von_SetEnabled(i32 value);

// Names in archives, tables, configuration files and definitions compare without
// regard to ASCII letter case.
inline int util_LowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
bool util_EqualNoCase(const char* a, const char* b);

// --- the game's pseudo-random generator ---

// One generator for every random choice that has to repeat: state = state x 214013 +
// 2531011, value = (state >> 16) & 0x7FFF. Seeded with 1 at start-up.
i32 util_Rand();
void util_SRand(u32 seed);
u32 util_RandState();
