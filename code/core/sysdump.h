// SysMgr's crash report: "SYSDUMP.TXT", readable (the exception, the registers, the
// code around the instruction pointer, the stack words and a trace naming each word by
// the nearest symbol of the program's link map), and "sysdump.bin", its raw companion.
//
// Written from inside the crash filter: every buffer is bounded, nothing comes from the
// heap, files are written through the platform's plain calls, and every read of memory
// that may be invalid goes through a guarded copy (a fault ends that block with its
// marker text and the report goes on).
//
// The program is 64-bit: the registers are the x86-64 ones, a stack word is 8 bytes,
// addresses are printed with 16 digits, and the binary report holds the x86-64 layouts
// of the exception record (152 bytes) and the register context (1232 bytes).
// The text is written with CR LF line ends.
#pragma once
#include <cstddef>

#include "platform/crash/crash.h"
#include "platform/types.h"

constexpr const char* SYS_DUMP_FILE = "SYSDUMP.TXT";
constexpr const char* SYS_DUMP_BINARY_FILE = "sysdump.bin";
constexpr u32 SYS_MAP_NAME_SIZE = 564;
// A stack word further than this past the nearest symbol is printed without a name.
constexpr u64 SYS_TRACE_NAME_RANGE = 16384;
// Sizes of the records in "sysdump.bin".
constexpr u32 SYS_DUMP_RECORD_SIZE = 152;
constexpr u32 SYS_DUMP_CONTEXT_SIZE = 1232;
// The stack walk stops after this many bytes, wherever the entry stack address lies.
constexpr u64 SYS_DUMP_MAX_STACK_BYTES = 16 * 1024 * 1024;

// An open crash report: its file and the text not yet written.
struct SysReportFile {
    int file;
    u32 used;
    u32 failed;
    char buffer[4096];
};

// Writes both reports for the exception; name is the text report's file (null for
// "SYSDUMP.TXT"). When the file cannot be created, a box says so and nothing is written.
void sys_DumpException(EXCEPTION_POINTERS* info, const char* name);
// The named trace: the instruction pointer, then count words read from the stack
// address upward. Writes nothing when the link map cannot be read.
void sys_DumpStackTrace(SysReportFile* report, u64 stack, u64 count, u64 eip);
// The link map's file name: the running executable's path with the extension of its
// file name (if any) replaced by ".map", the file name in lower case. 1, or 0 with an
// empty text when the path cannot be read or the name does not fit in size bytes.
int sys_GetMapFileName(char* out, u32 size);

// The record and the context as "sysdump.bin" lays them out, little-endian.
void sys_PackExceptionRecord(const EXCEPTION_RECORD* record, u8 out[SYS_DUMP_RECORD_SIZE]);
void sys_PackContext(const CONTEXT* context, u8 out[SYS_DUMP_CONTEXT_SIZE]);
