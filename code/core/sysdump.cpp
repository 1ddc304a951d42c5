// SysMgr: the crash report.
#include "core/sysdump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/map.h"
#include "core/sys.h"
#include "platform/win/msgbox.h"

namespace {

// One exception code with the words that stand for it in the report. The text carries its own
// article, because it is dropped into "This program has caused %s exception at".
struct ExceptionName {
    DWORD code;
    const char* text;
};

// Searched by sys_DumpException. A code with no entry here is reported by its hexadecimal value
// instead, so adding a row only changes the wording.
const ExceptionName kExceptionNames[] = {
    {EXCEPTION_BREAKPOINT, "a breakpoint"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "a datatype misalignment"},
    {EXCEPTION_SINGLE_STEP, "a single step"},
    {EXCEPTION_IN_PAGE_ERROR, "an in page error"},
    {EXCEPTION_ACCESS_VIOLATION, "an access violation"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "an illegal instruction"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "an array bounds exceeded"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "a denormal float operand"},
    {EXCEPTION_INVALID_DISPOSITION, "an invalid dispostion"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "a noncontinuable"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "a floating-point divide by zero"},
    {EXCEPTION_FLT_INEXACT_RESULT, "a floating-point inexact result"},
    {EXCEPTION_FLT_INVALID_OPERATION, "a floating-point invalid operation"},
    {EXCEPTION_FLT_OVERFLOW, "a floating-point overflow"},
    {EXCEPTION_FLT_STACK_CHECK, "a floating-point stack check"},
    {EXCEPTION_FLT_UNDERFLOW, "a floating-point underflow"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "an integer divide by zero"},
    {EXCEPTION_INT_OVERFLOW, "an integer overflow"},
    {EXCEPTION_PRIV_INSTRUCTION, "a priv instruction"},
    {EXCEPTION_STACK_OVERFLOW, "a stack overflow"},
    // What abort() arrives as.
    {STATUS_FATAL_APP_EXIT, "a fatal application exit"},
};

// Stack words are read this many at a time.
constexpr u32 kWordChunk = 256;

typedef unsigned long long ull;

// A failed write is remembered in the report and stops all later ones, so the file ends at the
// failure rather than continuing with a hole. The buffer is emptied even then, which keeps room
// for reportPut to go on storing.
void reportFlush(SysReportFile* r) {
    if (r->used && !r->failed && !pl_SafeWrite(r->file, r->buffer, r->used)) r->failed = 1;
    r->used = 0;
}

// Text goes out as a text-mode stream writes it: LF as CR LF.
void reportPut(SysReportFile* r, const char* text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // Room for two bytes is asked for before each character, since a line feed takes two.
        if (r->used + 2 > sizeof r->buffer) reportFlush(r);
        if (text[i] == '\n') r->buffer[r->used++] = '\r';
        r->buffer[r->used++] = text[i];
    }
}

void reportText(SysReportFile* r, const char* text) { reportPut(r, text, std::strlen(text)); }

// Formats into a fixed buffer on the stack and hands the result to reportPut. Text that does not
// fit is cut, and a formatting error or an empty result adds nothing.
__attribute__((format(printf, 2, 3))) void reportPrintf(SysReportFile* r, const char* format, ...) {
    // Room for a map line's name and object file with the rest of a trace line.
    char line[MAP_LINE_SIZE + 512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the length the whole text would have had, so a cut line must be clamped to
    // the characters really stored, without the terminator.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    reportPut(r, line, len);
}

// Only makes the pointer; the address may be unreadable, so callers pass it to pl_SafeCopyMemory
// and never read through it directly.
const void* asPointer(u64 address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

// 128 code bytes, 16 to a line; false when not all of them could be read.
bool dumpCodeBytes(SysReportFile* r, u64 from) {
    u8 bytes[128];
    size_t n = pl_SafeCopyMemory(bytes, asPointer(from), sizeof bytes);
    // Bytes 15, 31, 47 and so on end a line. After a short read the bytes that did arrive are
    // still printed.
    for (size_t i = 0; i < n; i++) reportPrintf(r, (i % 16 == 15) ? "%02x\n" : "%02x ", bytes[i]);
    return n == sizeof bytes;
}

// An overflowed stack's pointer lies below the stack's pages, in the gap the system
// keeps free under them: its words start at the first page that can be read, which is
// never further away than the largest frame the fault is still told apart for.
u64 firstStackWord(u64 sp, u64 top) {
    const u64 page = 4096;
    // The first probe is the pointer itself, the later ones are page starts: from 0x12FF8, OR with
    // 0xFFF gives 0x12FFF and adding 1 gives 0x13000.
    for (u64 at = sp; at < top && at - sp < PL_STACK_OVERFLOW_REACH; at = (at | (page - 1)) + 1) {
        u64 word;
        if (pl_SafeCopyMemory(&word, asPointer(at), sizeof word) == sizeof word) return at;
    }
    // Nothing readable within reach, or a pointer not below the top: the caller goes on with the
    // pointer it had.
    return sp;
}

// Writes one trace line for a value that may or may not be a code address. The map holds addresses
// as linked, so the load bias is taken off for the lookup and added back for the symbol address
// printed.
void traceLine(SysReportFile* r, const char* prefix, LinkMap* map, u64 bias, u64 value) {
    u64 linked = value - bias;
    MapSymbol* s = map_FindNearestSymbol(map, linked);
    // The distance is unsigned: a symbol above the value would wrap to a huge number and be turned
    // down as well. Values too far from a symbol are printed without a name.
    if (s && linked - s->address < SYS_TRACE_NAME_RANGE) {
        u64 offset = linked - s->address;
        reportPrintf(r, "%s$%16.16llx : $%16.16llx %s (%s) (%lld bytes [$%llx])\n", prefix, static_cast<ull>(value),
                     static_cast<ull>(s->address + bias), s->name, s->object, static_cast<long long>(offset),
                     static_cast<ull>(offset));
    } else {
        reportPrintf(r, "%s$%16.16llx :\n", prefix, static_cast<ull>(value));
    }
}

// The title texts may still be null when a crash comes early, and %s must not be given a null
// pointer.
const char* textOr(const char* text) { return text ? text : ""; }

// The put functions store the low byte first, one byte at a time, so the target needs no
// alignment: 0x1234 becomes 34 12.
void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
void put64(u8* p, u64 v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

// Writes the binary report: a length byte, the title without terminator, the packed record and
// context, 512 code bytes, then the stack words. The first failure ends the writing and leaves a
// shorter file; a file that cannot be created is passed over silently.
void writeBinaryReport(const EXCEPTION_RECORD* record, const CONTEXT* context, u64 stack) {
    int file = pl_SafeCreateFile(SYS_DUMP_BINARY_FILE);
    if (file < 0) return;
    char title[256];
    int n = std::snprintf(title, sizeof title, "%s %s", textOr(SysSettings.titleText),
                          textOr(SysSettings.versionText));
    if (n < 0) n = 0;
    // snprintf may return more than it stored. 255 is both the most characters the buffer holds
    // beside its terminator and the largest value of the length byte.
    if (n > 255) n = 255;
    u8 length = static_cast<u8>(n);
    u8 packedRecord[SYS_DUMP_RECORD_SIZE];
    u8 packedContext[SYS_DUMP_CONTEXT_SIZE];
    sys_PackExceptionRecord(record, packedRecord);
    sys_PackContext(context, packedContext);
    bool ok = pl_SafeWrite(file, &length, 1) && pl_SafeWrite(file, title, length) &&
              pl_SafeWrite(file, packedRecord, sizeof packedRecord) &&
              pl_SafeWrite(file, packedContext, sizeof packedContext);
    // Keeps Rip - 256 from wrapping below zero. With a smaller RIP, as after a call through a null
    // pointer, the file ends after the context, without code or stack words.
    if (ok && context->Rip > 0x100) {
        u8 code[512];
        // 256 bytes on each side of RIP, all or nothing: a short read also leaves out the stack
        // words.
        ok = pl_SafeCopyMemory(code, asPointer(context->Rip - 256), sizeof code) == sizeof code &&
             pl_SafeWrite(file, code, sizeof code);
        u64 words[kWordChunk];
        // The count comes from the settings and is not limited by the stack's top. 600 words go
        // out as 256, 256 and 88; a chunk that cannot be read whole is not written.
        for (u64 done = 0, count = SysSettings.dumpStackWords; ok && done < count;) {
            u64 take = count - done < kWordChunk ? count - done : kWordChunk;
            size_t bytes = static_cast<size_t>(take) * 8;
            ok = pl_SafeCopyMemory(words, asPointer(stack + done * 8), bytes) == bytes &&
                 pl_SafeWrite(file, words, bytes);
            done += take;
        }
    }
    pl_SafeClose(file);
}

}  // namespace

// Lays the record out at fixed offsets, independent of the compiler's structure layout. The
// clearing first leaves the four padding bytes at offset 28 zero.
void sys_PackExceptionRecord(const EXCEPTION_RECORD* record, u8 out[SYS_DUMP_RECORD_SIZE]) {
    std::memset(out, 0, SYS_DUMP_RECORD_SIZE);
    put32(out + 0, record->ExceptionCode);
    put32(out + 4, record->ExceptionFlags);
    put64(out + 8, reinterpret_cast<uintptr_t>(record->ExceptionRecord));
    put64(out + 16, reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    put32(out + 24, record->NumberParameters);
    // Every parameter slot is copied, used or not; the count at offset 24 tells how many are
    // meaningful.
    for (u32 i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; i++) put64(out + 32 + 8 * i, record->ExceptionInformation[i]);
}

// Packs the registers at the offsets of the x64 CONTEXT record. Areas not filled below stay zero
// from the clearing.
void sys_PackContext(const CONTEXT* c, u8 out[SYS_DUMP_CONTEXT_SIZE]) {
    std::memset(out, 0, SYS_DUMP_CONTEXT_SIZE);
    // 0x00..0x2F: the six home words of the register parameters.
    put32(out + 0x30, c->ContextFlags);
    put32(out + 0x34, c->MxCsr);
    put16(out + 0x38, c->SegCs);
    put16(out + 0x3A, c->SegDs);
    put16(out + 0x3C, c->SegEs);
    put16(out + 0x3E, c->SegFs);
    put16(out + 0x40, c->SegGs);
    put16(out + 0x42, c->SegSs);
    put32(out + 0x44, c->EFlags);
    // Six values of 8 bytes from 0x48 end at 0x78, exactly where the general registers begin.
    const u64 debug[6] = {c->Dr0, c->Dr1, c->Dr2, c->Dr3, c->Dr6, c->Dr7};
    for (int i = 0; i < 6; i++) put64(out + 0x48 + 8 * i, debug[i]);
    // The order is part of the layout: registers by their x64 encoding number, then RIP. 17 values
    // from 0x78 end at 0x100, where the floating-point area starts.
    const u64 regs[17] = {c->Rax, c->Rcx, c->Rdx, c->Rbx, c->Rsp, c->Rbp, c->Rsi, c->Rdi, c->R8,
                          c->R9,  c->R10, c->R11, c->R12, c->R13, c->R14, c->R15, c->Rip};
    for (int i = 0; i < 17; i++) put64(out + 0x78 + 8 * i, regs[i]);
    std::memcpy(out + 0x100, c->FltSave, sizeof c->FltSave);
    // 0x300..0x4CF: vector registers and branch records, not kept.
}

// Builds the map file's path from the executable's: /opt/Game/Zoo.exe gives /opt/Game/zoo.map.
// Returns 0 when there is no path or the result does not fit.
int sys_GetMapFileName(char* out, u32 size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!pl_GetExecutablePath(out, size)) return 0;
    const char* slash = map_FindLastText(out, "/");
    char* base = slash ? out + (slash - out) + 1 : out;
    // Searched from the file name on, so a dot in a directory name is not taken for an extension.
    const char* dot = map_FindLastText(base, ".");
    // A name that starts with its only dot has no extension.
    char* end = dot && dot != base ? base + (dot - base) : base + std::strlen(base);
    // The size of ".map" includes its terminator, so 5 bytes must be free from the end of the base
    // name.
    if (static_cast<size_t>(end - out) + sizeof ".map" > size) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(end, ".map", sizeof ".map");
    // Only the file name is lowered; the directories keep their case, which matters on a
    // case-sensitive file system.
    map_LowerCase(base);
    return 1;
}

// Prints RIP and then each stack word through traceLine. Without a map file that can be read and
// parsed it adds nothing to the report.
void sys_DumpStackTrace(SysReportFile* report, u64 stack, u64 count, u64 eip) {
    char mapName[SYS_MAP_NAME_SIZE];
    if (!report || !sys_GetMapFileName(mapName, sizeof mapName)) return;
    // Paired with the call at the end. The only early return lies above this line, so the setting
    // cannot be left on.
    map_SetPageHeap(1);
    char* text = map_ReadWholeFile(mapName, nullptr);
    LinkMap* map = text ? map_Parse(mapName, text) : nullptr;
    map_FreeWholeFile(text);
    if (map) {
        u64 bias = pl_GetImageBias();
        traceLine(report, "RIP = ", map, bias, eip);
        reportText(report, "\n");
        reportText(report, "Stack:\n");
        u64 words[kWordChunk];
        for (u64 done = 0; done < count;) {
            u64 take = count - done < kWordChunk ? count - done : kWordChunk;
            size_t bytes = static_cast<size_t>(take) * 8;
            // Divided down to whole words: the words before an unreadable spot are still traced,
            // then the error line ends the loop.
            size_t got = pl_SafeCopyMemory(words, asPointer(stack + done * 8), bytes) / 8;
            for (size_t i = 0; i < got; i++) traceLine(report, "", map, bias, words[i]);
            if (got * 8 != bytes) {
                reportText(report, "\nTRACE STACK ERROR\n");
                break;
            }
            done += take;
        }
        map_Free(map);
    }
    pl_SafeReleaseAll();
    map_SetPageHeap(0);
}

// Writes the text report, closes it, and only then starts the binary one, so trouble there cannot
// cost the text. A null name means the default file. If the text file cannot be created, a message
// box is shown and neither report is written.
void sys_DumpException(EXCEPTION_POINTERS* info, const char* name) {
    if (!info || !info->ExceptionRecord || !info->ContextRecord) return;
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    const CONTEXT* c = info->ContextRecord;

    SysReportFile report;
    report.used = 0;
    report.failed = 0;
    report.file = pl_SafeCreateFile(name ? name : SYS_DUMP_FILE);
    if (report.file < 0) {
        MessageBox(SysSettings.mainWindow, "System Dump file could not be opened.", "SysMgr sys_DumpException", MB_OK);
        return;
    }
    SysReportFile* r = &report;

    char unknown[64];
    const char* exceptionName = nullptr;
    for (const ExceptionName& e : kExceptionNames)
        if (e.code == rec->ExceptionCode) exceptionName = e.text;
    if (!exceptionName) {
        std::snprintf(unknown, sizeof unknown, "an unknown exception: (%08xh)", rec->ExceptionCode);
        exceptionName = unknown;
    }

    SYSTEMTIME now;
    pl_SafeGetSystemTime(&now);
    reportPrintf(r, "Context dump of %s (%s) on %u/%u/%u \n\n", textOr(SysSettings.titleText),
                 textOr(SysSettings.versionText), now.wMonth, now.wDay, now.wYear);
    reportPrintf(r, "This program has caused %s exception at %016llxh\n", exceptionName,
                 static_cast<ull>(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)));
    // For an access violation the first parameter is the kind of access and the second the address
    // that was touched, which differs from the instruction's address in the line above.
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        // An instruction fetch is not a write, whatever the non-zero code says.
        ULONG_PTR access = rec->ExceptionInformation[0];
        const char* what = access == EXCEPTION_EXECUTE_FAULT ? "execute" : access ? "write" : "read";
        reportPrintf(r, "Attempting to %s from %016llxh\n\n", what, static_cast<ull>(rec->ExceptionInformation[1]));
    } else {
        reportText(r, "\n");
    }

    reportPrintf(r, "RAX: %016llxh\tRBX:%016llxh\n", static_cast<ull>(c->Rax), static_cast<ull>(c->Rbx));
    reportPrintf(r, "RCX: %016llxh\tRDX:%016llxh\n", static_cast<ull>(c->Rcx), static_cast<ull>(c->Rdx));
    reportPrintf(r, "RSI: %016llxh\tRDI:%016llxh\n", static_cast<ull>(c->Rsi), static_cast<ull>(c->Rdi));
    reportPrintf(r, "R8: %016llxh\tR9:%016llxh\n", static_cast<ull>(c->R8), static_cast<ull>(c->R9));
    reportPrintf(r, "R10: %016llxh\tR11:%016llxh\n", static_cast<ull>(c->R10), static_cast<ull>(c->R11));
    reportPrintf(r, "R12: %016llxh\tR13:%016llxh\n", static_cast<ull>(c->R12), static_cast<ull>(c->R13));
    reportPrintf(r, "R14: %016llxh\tR15:%016llxh\n\n", static_cast<ull>(c->R14), static_cast<ull>(c->R15));
    reportPrintf(r, "RBP: %016llxh\tRSP:%016llxh\n", static_cast<ull>(c->Rbp), static_cast<ull>(c->Rsp));
    reportPrintf(r, "RIP: %016llxh\tEFlags:%08xh\n", static_cast<ull>(c->Rip), c->EFlags);
    reportPrintf(r, "SegCS: %08xh\nSegSs: %08xh\n\n", c->SegCs, c->SegSs);
    reportPrintf(r, "Message = \"%s\"\n\n", "---");

    reportText(r, "Code bytes before RIP:\n");
    bool codeOk = dumpCodeBytes(r, c->Rip - 128);
    // The bytes at RIP are tried only when all 128 before it could be read; either failure gives
    // the one error mark.
    if (codeOk) {
        reportText(r, "\n");
        reportText(r, "Code bytes at RIP:\n");
        codeOk = dumpCodeBytes(r, c->Rip);
    }
    if (!codeOk) reportText(r, "<IP ERROR>");
    reportText(r, "\n\n");

    // The words from the stack pointer up to the stack address at the program's entry.
    u64 top = reinterpret_cast<uintptr_t>(sys_EntryStack);
    u64 stack = c->Rsp;
    if (rec->ExceptionCode == EXCEPTION_STACK_OVERFLOW) stack = firstStackWord(stack, top);
    // With top 0x7000 and stack 0x6000 this is 512 words. A pointer at or above the top gives none
    // instead of a wrapped, enormous count.
    u64 count = top > stack ? (top - stack) / 8 : 0;
    if (count > SYS_DUMP_MAX_STACK_BYTES / 8) count = SYS_DUMP_MAX_STACK_BYTES / 8;
    reportText(r, "Stack:");
    u64 words[kWordChunk];
    for (u64 done = 0; done < count;) {
        u64 take = count - done < kWordChunk ? count - done : kWordChunk;
        size_t bytes = static_cast<size_t>(take) * 8;
        size_t got = pl_SafeCopyMemory(words, asPointer(stack + done * 8), bytes) / 8;
        for (size_t i = 0; i < got; i++) {
            // The index runs on across chunks, so a new line starts before words 0, 8, 16 and so
            // on, the first one ending the "Stack:" line.
            if ((done + i) % 8 == 0) reportText(r, "\n");
            reportPrintf(r, "%016llx ", static_cast<ull>(words[i]));
        }
        if (got * 8 != bytes) {
            reportText(r, "\nSTACK ERROR\n");
            break;
        }
        done += take;
    }
    reportText(r, "\n\n");

    // Takes the same start and count as the dump above, so both cover the same words, including
    // the moved start after a stack overflow.
    sys_DumpStackTrace(r, stack, count, c->Rip);
    reportText(r, "\n\n");
    // The last part of the text is still in the buffer and must go out before the file is closed.
    reportFlush(r);
    pl_SafeClose(r->file);

    writeBinaryReport(rec, c, stack);
}
