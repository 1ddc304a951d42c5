// The music script file and its machine.
#include "audio/script.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/music.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"

// Loads compiled music scripts, checks them and interprets their bytecode. checkFile tests a
// file's tables once at load, so later code follows them without testing again, while addresses a
// running script computes go through resolve at each access. script_StartIn allocates zeroed
// variables, enters the initial state and sets the run pointer; script_Run then steps a fresh
// Machine from the saved ip and stores the new ip when the run ends. Only the context lasts
// between runs, not the evaluation stack or the return addresses. Built-ins must be registered
// before a file is loaded, since import names are bound to functions at that point.
ScriptFile* Music_ScriptFile;
ScriptContext Music_Script;
u32 script_DebugHook;
void (*script_DebugStep)(u32 ip, ScriptContext* context);
// Counts passes of the loop in script_Run, so a switch and the instruction it runs from its slot
// count as one.
u32 script_LastRunInstructions;

namespace {

const ScriptBuiltin* g_builtins;
u32 g_builtinCount;
// A copy of the registered table; a null entry, or an index past g_nativeCount, makes opcode 51
// push 0.
ScriptNativeFn g_natives[SCRIPT_NATIVES];
u32 g_nativeCount;
// One generator state shared by all scripts: starting or stopping a script does not reset it, only
// script_SeedGGRnd does.
u32 g_ggrnd = 0xBABEFACE;
char g_lastName[260];

// Assembled byte by byte because offsets in the file need not be aligned. The top byte is widened
// to u32 before its shift, as a value of 128 or more would not fit a signed int.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void wr32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
u32 rotl(u32 v, int n) { return v << n | v >> (32 - n); }

// Testing at <= size first keeps size - at from wrapping. With at 8, length 4 and size 10 it
// compares 4 with 2 and fails; a length of 0 passes even at the very end.
bool fits(u64 at, u64 length, u64 size) { return at <= size && length <= size - at; }

// The precisions bound both parts: 14 + 255 + 3 + 200 characters stay below the 512 of the buffer.
void logLine(const char* file, const char* why) {
    char line[512];
    snprintf(line, sizeof line, "MUSIC SCRIPT: %.255s - %.200s", file, why);
    util_ErrorLog(line);
}

// Checks every offset of the file that the machine and the debugger follow.
bool checkFile(ScriptFile* f, const char** why) {
    const u8* b = f->block;
    const u64 size = f->size;
    // Each failing return sets the reason first and then yields false through the comma operator.
    // The size test must come before memcmp and the header reads.
    if (size < SCRIPT_HEADER_SIZE || memcmp(b, "SCR0", 4) != 0) return *why = "not an SCR0 file", false;
    f->scriptCount = rd32(b + 8);
    f->scriptTable = rd32(b + 12);
    f->importCount = rd32(b + 16);
    f->importNames = rd32(b + 20);
    f->importTable = rd32(b + 24);
    if (!fits(f->scriptTable, 4ull * f->scriptCount, size)) return *why = "script table past the end", false;
    if (f->importCount > SCRIPT_IMPORTS) return *why = "too many imports", false;
    if (!fits(f->importTable, 4ull * f->importCount, size)) return *why = "import table past the end", false;
    u64 at = f->importNames;
    for (u32 i = 0; i < f->importCount; i++) {
        if (!fits(at, 2, size)) return *why = "import names past the end", false;
        // The length byte counts itself, the name and the NUL, so "GSV" has length 5. A length
        // under 2 is refused because it has no room for a terminator, and 0 would never move on to
        // the next entry.
        const u32 length = b[at];
        if (length < 2 || !fits(at, length, size) || b[at + length - 1] != 0) return *why = "bad import name", false;
        at += length;
    }
    for (u32 s = 0; s < f->scriptCount; s++) {
        // Offsets are held in 64 bits from here on, so adding a 32-bit offset from the record
        // cannot wrap back into the file.
        const u64 r = rd32(b + f->scriptTable + 4 * s);
        if (!fits(r, SCRIPT_RECORD_SIZE, size)) return *why = "script record past the end", false;
        const u8* p = b + r;
        if (memchr(p + 8, 0, SCRIPT_NAME_SIZE) == nullptr) return *why = "script name without its end", false;
        // This bound also lets script_StartIn add the two sizes in 32 bits without overflow.
        if (static_cast<u64>(rd32(p + 24)) + rd32(p + 28) > SCRIPT_MAX_DATA) return *why = "data areas too large", false;
        if (!fits(r + rd32(p + 32), 1, size)) return *why = "code past the end", false;
        const u64 states = rd32(p + 40);
        const u64 stateTable = r + rd32(p + 36);
        if (!fits(stateTable, 4 * states, size)) return *why = "state table past the end", false;
        for (u64 i = 0; i < states; i++) {
            // A zero entry marks a state with no code and is accepted here; goToState refuses it
            // if the script tries to enter it.
            const u32 e = rd32(b + stateTable + 4 * i);
            if (e && !fits(r + e, 1, size)) return *why = "state past the end", false;
        }
        const u64 constants = rd32(p + 52);
        const u64 constTable = r + rd32(p + 48);
        if (!fits(constTable, 4 * constants, size)) return *why = "constant table past the end", false;
        // Only the start of a constant is checked, with length 0, as its size is not in the table.
        // The bytes are checked by resolve when the script reads through the address.
        for (u64 i = 0; i < constants; i++)
            if (!fits(r + rd32(b + constTable + 4 * i), 0, size)) return *why = "constant past the end", false;
        if (const u32 d = rd32(p + 56)) {
            const u64 debug = r + d;
            if (!fits(debug, 300, size)) return *why = "debug information past the end", false;
            const u8* g = b + debug;
            if (memchr(g, 0, 256) == nullptr) return *why = "listing name without its end", false;
            const u64 watchSize = rd32(g + 256), watches = rd32(g + 272), lines = rd32(g + 296);
            // The name in a watch entry starts at byte 16, so an entry needs at least 17 bytes;
            // this also keeps watchSize - 16 below from wrapping. With no watches the entry size
            // and the table offset are ignored.
            if (watches && (watchSize < 17 || !fits(r + rd32(g + 268), watches * watchSize, size)))
                return *why = "watch table past the end", false;
            for (u64 w = 0; w < watches; w++)
                if (memchr(b + r + rd32(g + 268) + w * watchSize + 16, 0, watchSize - 16) == nullptr)
                    return *why = "watch name without its end", false;
            if (!fits(r + rd32(g + 292), 8 * lines, size)) return *why = "line map past the end", false;
        }
        if (const u32 e = rd32(p + 64))
            if (!fits(r + e, 1, size)) return *why = "event start past the end", false;
    }
    return true;
}

// Binds each import name to a registered function by exact, case-sensitive match. An unknown name
// does not fail the load: its slot stays null and opcode 64 pushes 0 for it. If the registered
// table holds a name twice, the later entry wins. Relies on checkFile having proved that each name
// ends in a NUL.
void resolveImports(ScriptFile* f) {
    memset(f->imports, 0, sizeof f->imports);
    u64 at = f->importNames;
    for (u32 i = 0; i < f->importCount; i++) {
        const char* name = reinterpret_cast<const char*>(f->block + at + 1);
        for (u32 k = 0; k < g_builtinCount; k++)
            if (!strcmp(g_builtins[k].name, name)) f->imports[i] = g_builtins[k].function;
        at += f->block[at];
    }
}

// Takes ownership of block in every case: it is freed with the ScriptFile, or here when the load
// fails, so callers must not free it after the call.
ScriptFile* fromBlock(u8* block, u32 size, const char* name) {
    ScriptFile* f = static_cast<ScriptFile*>(mem_GetMemEx(sizeof(ScriptFile), 8, 0, "Script File"));
    if (!f) {
        mem_FreeMem(block);
        return nullptr;
    }
    memset(f, 0, sizeof *f);
    f->block = block;
    f->size = size;
    snprintf(f->name, sizeof f->name, "%s", name ? name : "");
    const char* why = nullptr;
    if (!checkFile(f, &why)) {
        logLine(f->name, why);
        script_FreeFile(f);
        return nullptr;
    }
    resolveImports(f);
    return f;
}

// --- the machine ---

enum Outcome { GO_ON, END_RUN, FAULT };

// The working state of a single run. ip is a file offset, sp and cp count the used entries (the
// top cell is stack[sp - 1]), and depth counts switches being executed inside one another.
// Whatever must survive the run has to be in ctx.
struct Machine {
    ScriptContext* ctx;
    const u8* b;
    u32 size;
    i32 stack[SCRIPT_STACK];
    u32 sp;
    u32 calls[SCRIPT_CALLS];
    u32 cp;
    u32 ip;
    const char* fault;
    u32 depth;
};

// The context as the script reads it (one script machine runs at a time, on the main
// thread): made afresh at every read.
u32 g_contextImage[SCRIPT_CONTEXT_WORDS];

Outcome fail(Machine& m, const char* why) {
    m.fault = why;
    return FAULT;
}

bool byteAt(Machine& m, u8* v) {
    if (m.ip >= m.size) return false;
    *v = m.b[m.ip++];
    return true;
}

bool wordAt(Machine& m, u32* v) {
    if (!fits(m.ip, 4, m.size)) return false;
    *v = rd32(m.b + m.ip);
    m.ip += 4;
    return true;
}

bool push(Machine& m, i32 v) {
    if (m.sp >= SCRIPT_STACK) return false;
    m.stack[m.sp++] = v;
    return true;
}

bool pop(Machine& m, i32* v) {
    if (m.sp == 0) return false;
    *v = m.stack[--m.sp];
    return true;
}

// The ip shown to the script is the one last saved in the context, not the machine's current one.
// Pointers are given as virtual addresses, so the script never sees a real one.
void buildContextImage(const Machine& m) {
    const ScriptContext& c = *m.ctx;
    const u32 words[SCRIPT_CONTEXT_WORDS] = {c.run ? 1u : 0u,
                                             SCRIPT_FILE | c.record,
                                             SCRIPT_LOCAL,
                                             SCRIPT_LOCAL,
                                             SCRIPT_GLOBAL,
                                             SCRIPT_FILE | (c.file ? c.file->importTable : 0),
                                             SCRIPT_FILE | c.ip,
                                             c.state};
    memcpy(g_contextImage, words, sizeof words);
}

// The bytes at a virtual address, or null when they lie outside their region (or the
// region cannot be written).
u8* resolve(Machine& m, u32 address, u32 bytes, bool write) {
    // The top four bits choose the region and the rest is the offset. For example 0x20000010 is
    // byte 16 of the global area, which lies at data + localSize + 16. File and context are
    // read-only to the script.
    const u32 region = address & SCRIPT_REGION, off = address & ~SCRIPT_REGION;
    ScriptContext& c = *m.ctx;
    switch (region) {
    case SCRIPT_LOCAL:
        return fits(off, bytes, c.localSize) ? c.data + off : nullptr;
    case SCRIPT_GLOBAL:
        return fits(off, bytes, c.globalSize) ? c.data + c.localSize + off : nullptr;
    case SCRIPT_FILE:
        return !write && fits(off, bytes, m.size) ? const_cast<u8*>(m.b) + off : nullptr;
    case SCRIPT_CONTEXT:
        if (write || !fits(off, bytes, sizeof g_contextImage)) return nullptr;
        // The image is rebuilt in a shared buffer, so the returned pointer shows the context as it
        // was at this call and the next context read overwrites it.
        buildContextImage(m);
        return reinterpret_cast<u8*>(g_contextImage) + off;
    default:
        return nullptr;
    }
}

// The offset counts from base, not from the current instruction: jumps pass the start of the code,
// calls the start of the record. The sum is made in 64 bits so that a large offset fails instead
// of wrapping.
bool jumpTo(Machine& m, u32 base, u32 offset) {
    const u64 target = static_cast<u64>(base) + offset;
    if (target >= m.size) return false;
    m.ip = static_cast<u32>(target);
    return true;
}

// Sets both the context's state and the machine's ip, leaving both untouched on failure. Callers
// end the run afterwards, and script_Run saves this ip, so the new state's first instruction
// executes in the next run.
bool goToState(Machine& m, u32 state) {
    ScriptContext& c = *m.ctx;
    const u8* r = m.b + c.record;
    if (state >= rd32(r + 40)) return false;
    const u32 e = rd32(m.b + c.record + rd32(r + 36) + 4 * state);
    if (!e) return false;
    c.state = state;
    m.ip = c.record + e;
    return true;
}

Outcome step(Machine& m);

// A switch has a five-byte head (opcode, slot count, a skipped byte, slot width, total length)
// followed by slots of equal width, each holding one instruction. Only the chosen slot is
// executed, through a nested step. With at 100, 3 slots of width 5 and total 20, value 1 selects
// the slot at 110 and the switch ends at 120.
Outcome doSwitch(Machine& m, u32 at) {
    u8 n, unused, width, total;
    if (!byteAt(m, &n) || !byteAt(m, &unused) || !byteAt(m, &width) || !byteAt(m, &total))
        return fail(m, "switch past the end");
    // The total must cover the head and all slots, and fit in the file, which makes the slot reads
    // below need no further bounds test.
    if (total < 5u + static_cast<u32>(n) * width || !fits(at, total, m.size)) return fail(m, "bad switch");
    const u32 after = at + total;
    i32 v;
    if (!pop(m, &v)) return fail(m, "stack empty");
    // Compared unsigned, so negative values are treated like those past the last slot: the switch
    // does nothing.
    if (static_cast<u32>(v) >= n) {
        m.ip = after;
        return GO_ON;
    }
    const u32 c = at + 5 + static_cast<u32>(v) * width;
    // A slot starting with byte 0 is empty and skips to the end of the switch.
    if (width == 0 || m.b[c] == 0) {
        m.ip = after;
        return GO_ON;
    }
    // Bounds the recursion between step and doSwitch: four levels are allowed, the fifth fails.
    if (++m.depth > 4) return fail(m, "switch nested too deeply");
    m.ip = c;
    const Outcome o = step(m);
    --m.depth;
    if (o != GO_ON) return o;
    // Ending exactly at the slot's end means execution fell through, so it leaves the switch: in
    // the example 115 becomes 120. An instruction that jumped elsewhere keeps its target.
    if (m.ip == c + width) m.ip = after;
    return GO_ON;
}

// Two operands: second (under the top) and top; the result replaces both.
bool binary(Machine& m, u8 op) {
    if (m.sp < 2) return false;
    // The operand pushed first is the left one: pushing 7 then 5 and subtracting gives 2.
    // Arithmetic is done unsigned so overflow wraps. Comparisons and logical operators give -1 for
    // true, all bits set, so the bitwise operators also work on truth values.
    const i32 t = m.stack[m.sp - 1], s = m.stack[m.sp - 2];
    const u32 ut = static_cast<u32>(t), us = static_cast<u32>(s);
    i32 r = 0;
    switch (op) {
    case 16: r = static_cast<i32>(us + ut); break;
    case 17: r = static_cast<i32>(us - ut); break;
    case 18: r = static_cast<i32>(us * ut); break;
    case 19:
        if (t == 0) return false;
        // The lowest integer divided by -1 does not fit in 32 bits and would be undefined in C++;
        // the quotient is fixed to the wrapped value and the remainder to 0.
        r = (s == INT32_MIN && t == -1) ? INT32_MIN : s / t;
        break;
    case 20:
        if (t == 0) return false;
        r = (s == INT32_MIN && t == -1) ? 0 : s % t;
        break;
    case 21: r = (s && t) ? -1 : 0; break;
    case 22: r = (s || t) ? -1 : 0; break;
    case 23: r = s & t; break;
    case 24: r = s | t; break;
    case 25: r = s ^ t; break;
    // Shift counts as the processor takes them: the low five bits.
    case 28: r = static_cast<i32>(us << (ut & 31)); break;
    case 29: r = s >> (ut & 31); break;
    case 32: r = s == t ? -1 : 0; break;
    case 33: r = s != t ? -1 : 0; break;
    case 34: r = s >= t ? -1 : 0; break;
    case 35: r = s <= t ? -1 : 0; break;
    case 36: r = s > t ? -1 : 0; break;
    case 37: r = s < t ? -1 : 0; break;
    }
    m.sp -= 1;
    m.stack[m.sp - 1] = r;
    return true;
}

// Executes one instruction. ip moves past the opcode and operands as they are read, so without a
// jump it ends at the following instruction. END_RUN also leaves ip where the next run is to
// continue; FAULT leaves the reason in m.fault.
Outcome step(Machine& m) {
    ScriptContext& c = *m.ctx;
    const u32 at = m.ip;
    u8 op;
    if (!byteAt(m, &op)) return fail(m, "code past the end");
    u8 a = 0, b2 = 0;
    u32 w = 0;
    i32 v = 0;
    switch (op) {
    case 0: case 13: case 14: case 31: case 38: case 39: case 44: case 45: case 46: case 47:
    case 54: case 55: case 60:
        return GO_ON;
    case 1:
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        return push(m, a) ? GO_ON : fail(m, "stack full");
    case 2:
        if (!wordAt(m, &w)) return fail(m, "operand past the end");
        return push(m, static_cast<i32>(w)) ? GO_ON : fail(m, "stack full");
    case 3: case 4: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        // The operand is a byte offset, not a slot number: 8 reads the third 32-bit variable. One
        // byte of operand reaches only the first 256 bytes plus the rest of the word.
        const u8* p = resolve(m, (op == 3 ? SCRIPT_LOCAL : SCRIPT_GLOBAL) | a, 4, false);
        if (!p) return fail(m, "bad address");
        return push(m, static_cast<i32>(rd32(p))) ? GO_ON : fail(m, "stack full");
    }
    case 5: case 6:
        // Pushes the address rather than the value. The second operand byte is stepped over, so
        // the instruction is three bytes long.
        if (!byteAt(m, &a) || !byteAt(m, &b2)) return fail(m, "operand past the end");
        return push(m, static_cast<i32>((op == 5 ? SCRIPT_LOCAL : SCRIPT_GLOBAL) | a)) ? GO_ON : fail(m, "stack full");
    case 7: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        const u8* r = m.b + c.record;
        if (a >= rd32(r + 52)) return fail(m, "no such constant");
        // Table entries count from the record, so the record's offset is added to make a file
        // address. The address is pushed, not the constant itself.
        const u32 e = rd32(m.b + c.record + rd32(r + 48) + 4 * a);
        return push(m, static_cast<i32>(SCRIPT_FILE | (c.record + e))) ? GO_ON : fail(m, "stack full");
    }
    case 8: case 9: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        u8* p = resolve(m, (op == 8 ? SCRIPT_LOCAL : SCRIPT_GLOBAL) | a, 4, true);
        if (!p) return fail(m, "bad address");
        if (!pop(m, &v)) return fail(m, "stack empty");
        wr32(p, static_cast<u32>(v));
        return GO_ON;
    }
    case 10: case 11: {
        if (!byteAt(m, &a) || !byteAt(m, &b2)) return fail(m, "operand past the end");
        if (!pop(m, &v)) return fail(m, "stack empty");
        // The byte count is rounded up to whole words: 5 gives (5 + 3) / 4 = 2 words, so 8 bytes
        // are checked and copied.
        const u32 words = (b2 + 3u) / 4;
        const u8* from = resolve(m, static_cast<u32>(v), 4 * words, false);
        u8* to = resolve(m, (op == 10 ? SCRIPT_LOCAL : SCRIPT_GLOBAL) | a, 4 * words, true);
        if (!from || !to) return fail(m, "bad address");
        // Copying the last word first keeps the source intact when the destination overlaps it at
        // a higher address.
        for (u32 k = words; k-- > 0;) memmove(to + 4 * k, from + 4 * k, 4);
        return GO_ON;
    }
    case 12:
        return push(m, static_cast<i32>(SCRIPT_CONTEXT)) ? GO_ON : fail(m, "stack full");
    case 15:
        m.sp = 0;
        return GO_ON;
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
    case 28: case 29: case 32: case 33: case 34: case 35: case 36: case 37:
        // binary leaves sp alone when it fails, so the depth still tells which of its two failures
        // occurred.
        return binary(m, op) ? GO_ON : fail(m, m.sp < 2 ? "stack empty" : "division by zero");
    case 26: case 27: case 30:
        if (m.sp == 0) return fail(m, "stack empty");
        v = m.stack[m.sp - 1];
        // Negation goes through unsigned so that the lowest integer wraps to itself. Opcode 27
        // flips the bits, while 30 is a logical not giving -1 or 0.
        m.stack[m.sp - 1] = op == 26 ? static_cast<i32>(0u - static_cast<u32>(v)) : op == 27 ? ~v : (v == 0 ? -1 : 0);
        return GO_ON;
    case 40: case 41: case 42: case 43: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        u8* p = resolve(m, (op < 42 ? SCRIPT_LOCAL : SCRIPT_GLOBAL) | a, 1, true);
        if (!p) return fail(m, "bad address");
        *p = static_cast<u8>((op == 40 || op == 42) ? *p + 1 : *p - 1);
        return GO_ON;
    }
    case 48:
        if (!wordAt(m, &w)) return fail(m, "operand past the end");
        return jumpTo(m, c.code, w) ? GO_ON : fail(m, "bad jump");
    case 49: case 50:
        if (!wordAt(m, &w)) return fail(m, "operand past the end");
        if (!pop(m, &v)) return fail(m, "stack empty");
        // Opcode 49 jumps on zero and 50 on non-zero. The tested cell has been popped either way.
        if ((op == 49) == (v == 0)) return jumpTo(m, c.code, w) ? GO_ON : fail(m, "bad jump");
        return GO_ON;
    case 51: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        const i32 r = a < g_nativeCount && g_natives[a] ? g_natives[a]() : 0;
        return push(m, r) ? GO_ON : fail(m, "stack full");
    }
    case 52:
        if (!wordAt(m, &w)) return fail(m, "operand past the end");
        if (m.cp >= SCRIPT_CALLS) return fail(m, "calls too deep");
        // ip is already past the operand, so this is the instruction after the call.
        m.calls[m.cp++] = m.ip;
        return jumpTo(m, c.record, w) ? GO_ON : fail(m, "bad call");
    case 53:
        // Passes the opcode's own offset because the switch's total length counts from there.
        return doSwitch(m, at);
    case 56: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        if (m.sp < a) return fail(m, "stack empty");
        u8* p = resolve(m, SCRIPT_GLOBAL | rd32(m.b + c.record + 60), 4u * a, true);
        if (a && !p) return fail(m, "bad address");
        // The deepest of the cells goes to the lowest address, so they land in the order they were
        // pushed. For a of 3 these are stack[sp - 3] to stack[sp - 1].
        for (u32 k = 0; k < a; k++) wr32(p + 4 * k, static_cast<u32>(m.stack[m.sp - a + k]));
        m.sp -= a;
        return GO_ON;
    }
    case 57: {
        if (m.cp == 0) return fail(m, "return without a call");
        const u32 to = m.calls[--m.cp];
        m.ip = to;
        return static_cast<i32>(to) <= 0 ? END_RUN : GO_ON;
    }
    case 58:
        return END_RUN;
    case 59:
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        return goToState(m, a) ? END_RUN : fail(m, "no such state");
    case 61: {
        if (!byteAt(m, &a) || !byteAt(m, &b2)) return fail(m, "operand past the end");
        // Saved before the call so that the context already holds the resume position while the
        // player works. The run ends after queuing the track; the number is low byte first, so
        // 0x34, 0x12 plays 0x1234.
        c.ip = m.ip;
        music_PlayTrack(a | b2 << 8);
        return END_RUN;
    }
    case 62:
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        c.ip = m.ip;
        music_PlayTrack(a);
        return END_RUN;
    case 63:
        return goToState(m, rd32(m.b + c.record + 44)) ? END_RUN : fail(m, "no such state");
    case 64: {
        if (!byteAt(m, &a)) return fail(m, "operand past the end");
        i32 r = 0;
        // An index past the imports or an unbound import is no error and yields 0. Arguments are
        // not popped: the result goes on top of them, and the script must clear the stack itself,
        // for instance with opcode 15.
        const ScriptBuiltinFn f = c.file && a < c.file->importCount ? c.file->imports[a] : nullptr;
        if (f) {
            c.ip = m.ip;
            if (!f(&c, m.stack, m.sp, &r)) return fail(m, "bad built-in call");
        }
        return push(m, r) ? GO_ON : fail(m, "stack full");
    }
    default:
        return fail(m, "unknown opcode");
    }
}

void stopWithError(ScriptContext* c, u32 ip, const char* why) {
    char text[160];
    // Needs c->record still set, so the message is made before anything in the context changes.
    snprintf(text, sizeof text, "%s at %08X in script %.15s", why, ip,
             c->file ? reinterpret_cast<const char*>(c->file->block + c->record + 8) : "?");
    logLine(c->file ? c->file->name : "?", text);
    // The variables stay where the game may hold them; only the runs end.
    c->run = nullptr;
    c->error = 1;
}

// GGRnd's own generator.
u32 nextGGRnd() {
    // Zero maps to zero, so the generator never leaves that state once it is there.
    g_ggrnd = rotl(rotl(g_ggrnd, 11) + g_ggrnd, 2);
    return g_ggrnd;
}

// The address in the top cell and the mask under it, resolved for a 32-bit variable.
u8* flagArgs(ScriptContext* c, const i32* cells, u32 count, u32* mask, bool write) {
    if (count < 2) return nullptr;
    // A throwaway machine that serves only to give resolve its context and file; c->file must
    // therefore be set. On failure callers must not use mask, as it may be unset.
    Machine m{};
    m.ctx = c;
    m.b = c->file->block;
    m.size = c->file->size;
    *mask = static_cast<u32>(cells[count - 2]);
    return resolve(m, static_cast<u32>(cells[count - 1]), 4, write);
}

bool bGEcho(ScriptContext*, const i32* cells, u32 count, i32* result) {
    if (count < 1) return false;
    music_Echo(cells[count - 1]);
    *result = 0;
    return true;
}

bool bGGRnd(ScriptContext*, const i32* cells, u32 count, i32* result) {
    if (count < 2) return false;
    const i32 lo = cells[count - 2], hi = cells[count - 1];
    // Drawn before the range is examined, so each call with enough arguments advances the
    // sequence.
    const u32 state = nextGGRnd();
    // The size of the range with both ends included, computed unsigned to wrap. From 3 to 6 it is
    // 4, and a draw whose low 16 bits are 10 gives 3 + 10 % 4 = 5. A full 32-bit range wraps to 0,
    // handled below because a remainder by 0 is undefined.
    const i32 n = static_cast<i32>(static_cast<u32>(hi) - static_cast<u32>(lo) + 1u);
    if (n == 0) {
        *result = lo;
        return true;
    }
    const u32 an = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
    *result = static_cast<i32>(static_cast<u32>(lo) + (state & 0xFFFF) % an);
    return true;
}

bool bGSV(ScriptContext*, const i32* cells, u32 count, i32* result) {
    if (count < 1) return false;
    music_SetFadeNow(cells[count - 1]);
    *result = 0;
    return true;
}

bool bGSDV(ScriptContext*, const i32* cells, u32 count, i32* result) {
    if (count < 1) return false;
    music_SetFadeTarget(cells[count - 1]);
    *result = 0;
    return true;
}

bool bFSet(ScriptContext* c, const i32* cells, u32 count, i32* result) {
    u32 mask;
    u8* p = flagArgs(c, cells, count, &mask, true);
    if (!p) return false;
    wr32(p, rd32(p) | mask);
    *result = 0;
    return true;
}

bool bFClear(ScriptContext* c, const i32* cells, u32 count, i32* result) {
    u32 mask;
    u8* p = flagArgs(c, cells, count, &mask, true);
    if (!p) return false;
    wr32(p, rd32(p) & ~mask);
    *result = 0;
    return true;
}

// True only when all bits of the mask are set, whereas FIsClear needs all of them clear. With
// value 4 and mask 6 both answer 0, so one is not the negation of the other.
bool bFIsSet(ScriptContext* c, const i32* cells, u32 count, i32* result) {
    u32 mask;
    const u8* p = flagArgs(c, cells, count, &mask, false);
    if (!p) return false;
    *result = (rd32(p) & mask) == mask ? -1 : 0;
    return true;
}

bool bFIsClear(ScriptContext* c, const i32* cells, u32 count, i32* result) {
    u32 mask;
    const u8* p = flagArgs(c, cells, count, &mask, false);
    if (!p) return false;
    *result = (rd32(p) & mask) == 0 ? -1 : 0;
    return true;
}

}  // namespace

// The names are what a file's import list is matched against; the table takes effect once passed
// to script_SetBuiltins.
const ScriptBuiltin script_MusicBuiltins[SCRIPT_BUILTINS] = {
    {"GEcho", bGEcho}, {"GGRnd", bGGRnd}, {"GSV", bGSV},         {"GSDV", bGSDV},
    {"FSet", bFSet},   {"FClear", bFClear}, {"FIsSet", bFIsSet}, {"FIsClear", bFIsClear},
};

u32 script_GGRndState() { return g_ggrnd; }

void script_SeedGGRnd(u32 state) { g_ggrnd = state; }

// The caller keeps image and may free it after the call. A size of 0 still allocates a byte and is
// then rejected by checkFile with a log line. Does not touch Music_ScriptFile.
ScriptFile* script_LoadImage(const u8* image, u32 size, const char* name) {
    if (!image) return nullptr;
    u8* block = static_cast<u8*>(mem_GetMemEx(size ? size : 1, 4, 0, "Script File Image"));
    if (!block) return nullptr;
    memcpy(block, image, size);
    return fromBlock(block, size, name);
}

ScriptFile* music_LoadScript(const char* name) {
    snprintf(g_lastName, sizeof g_lastName, "%s", name ? name : "");
    if (!name || !file_ExistsEx(name)) return nullptr;
    const i32 size = file_FileSizeEx(name);
    if (size < 0) return nullptr;
    u8* block = static_cast<u8*>(mem_GetMemEx(size ? static_cast<u32>(size) : 1, 4, 0, "Script File Image"));
    if (!block) return nullptr;
    const i32 got = file_RawLoadWholeEx(name, block, static_cast<u32>(size));
    if (got < 0) {
        mem_FreeMem(block);
        return nullptr;
    }
    // The current file is dropped only now, after the new one has been read, so a missing or
    // unreadable file leaves the running script alone. A file that was read but fails the checks
    // leaves Music_ScriptFile null.
    script_FreeFile(Music_ScriptFile);
    Music_ScriptFile = fromBlock(block, static_cast<u32>(got), name);
    return Music_ScriptFile;
}

void script_FreeFile(ScriptFile* file) {
    if (!file) return;
    // The context points into the file's block, so the music script is stopped before the block
    // goes. Other contexts started on this file must be stopped by their owner first.
    if (Music_Script.file == file) script_Stop(&Music_Script);
    if (file->block) mem_FreeMem(file->block);
    mem_FreeMem(file);
}

void music_FreeScript() {
    script_FreeFile(Music_ScriptFile);
    Music_ScriptFile = nullptr;
}

// Prepares a script without executing any of it; the first instruction runs at the next
// script_Run. Any script already in the context is stopped first, even if the new one cannot be
// started, and its variables are lost.
void script_StartIn(ScriptContext* c, const ScriptFile* f, const char* name) {
    script_Stop(c);
    if (!f || f->scriptCount == 0) return;
    u32 record = rd32(f->block + f->scriptTable);
    for (u32 s = 0; s < f->scriptCount; s++) {
        const u32 r = rd32(f->block + f->scriptTable + 4 * s);
        if (name && !strcmp(reinterpret_cast<const char*>(f->block + r + 8), name)) {
            record = r;
            break;
        }
    }
    const u8* r = f->block + record;
    const u32 local = rd32(r + 24), global = rd32(r + 28);
    u8* data = static_cast<u8*>(mem_GetMemEx(local + global ? local + global : 4, 4, 0, "Script Data Block"));
    if (!data) return;
    // Variables start at zero. A script without any still gets four bytes, so data is non-null for
    // every started script.
    memset(data, 0, local + global ? local + global : 4);
    c->file = f;
    c->record = record;
    c->code = record + rd32(r + 32);
    c->data = data;
    c->localSize = local;
    c->globalSize = global;
    c->error = 0;
    Machine m{};
    m.ctx = c;
    m.b = f->block;
    m.size = f->size;
    if (!goToState(m, rd32(r + 44))) {
        stopWithError(c, c->code, "no initial state");
        return;
    }
    c->ip = m.ip;
    // Set last: a non-null run marks the script as runnable, which must not be true before ip is
    // valid.
    c->run = script_Run;
}

void script_Start(const char* name) { script_StartIn(&Music_Script, Music_ScriptFile, name); }

// Does nothing for a context that is stopped or has failed. A run ends at an instruction that ends
// it, at a fault, or at the first moment after the slice when the stack is empty.
void script_Run(ScriptContext* c) {
    if (!c || !c->run || !c->file) return;
    Machine m{};
    m.ctx = c;
    m.b = c->file->block;
    m.size = c->file->size;
    m.ip = c->ip;
    i32 slice = SCRIPT_SLICE;
    u32 done = 0;
    for (;;) {
        if (script_DebugHook && script_DebugStep) script_DebugStep(m.ip, c);
        const u32 at = m.ip;
        const Outcome o = step(m);
        ++done;
        if (o == FAULT) {
            script_LastRunInstructions = done;
            stopWithError(c, at, m.fault);
            return;
        }
        if (o == END_RUN) break;
        if (--slice > 0) continue;
        // The stack is discarded with the machine, so a run may not pause with cells on it. If two
        // cells remain after instruction 32, it goes on one instruction at a time until they are
        // gone.
        if (m.sp == 0) break;
        // Limits that extension, so a loop that never empties its stack stops with an error
        // instead of hanging the caller.
        if (done >= SCRIPT_BUDGET) {
            script_LastRunInstructions = done;
            stopWithError(c, m.ip, "runs on without emptying its stack");
            return;
        }
    }
    script_LastRunInstructions = done;
    c->ip = m.ip;
}

// Frees the variables and zeroes the context, so pointers from script_LocalSlot become invalid.
// The file is not freed. The context must be zeroed or previously started, as data is freed when
// non-null.
void script_Stop(ScriptContext* c) {
    if (!c) return;
    if (c->data) mem_FreeMem(c->data);
    memset(c, 0, sizeof *c);
}

// Keeps the pointer, so the table must stay alive while files are loaded. Files loaded earlier
// keep the functions they were bound to.
void script_SetBuiltins(const ScriptBuiltin* table, u32 count) {
    g_builtins = table;
    g_builtinCount = table ? count : 0;
}

// Copies the entries, so the caller's table may go away and a change applies at once to running
// scripts. Entries past SCRIPT_NATIVES are ignored, and a null table clears them all.
void script_SetNatives(const ScriptNativeFn* table, u32 count) {
    memset(g_natives, 0, sizeof g_natives);
    g_nativeCount = count > SCRIPT_NATIVES ? SCRIPT_NATIVES : count;
    for (u32 i = 0; table && i < g_nativeCount; i++) g_natives[i] = table[i];
}

const char* script_GetName(u32 index) {
    const ScriptFile* f = Music_ScriptFile;
    if (!f || index >= f->scriptCount) return nullptr;
    // Points into the file's block and is valid until that file is freed.
    return reinterpret_cast<const char*>(f->block + rd32(f->block + f->scriptTable + 4 * index) + 8);
}

void script_SetDebugHook(u32 flag) { script_DebugHook = flag; }

u32 script_DebugInfo(const ScriptContext* c) {
    if (!c || !c->file) return 0;
    const u32 d = rd32(c->file->block + c->record + 56);
    return d ? c->record + d : 0;
}

// Still works after a script stopped with an error, since its variables are kept. The slot must
// lie below MUSIC_VARS and inside the script's own local area: slot 14 needs a local size of at
// least 60 bytes.
i32* script_LocalSlot(ScriptContext* c, u32 slot) {
    if (!c || !c->data || slot >= MUSIC_VARS || 4ull * slot + 4 > c->localSize) return nullptr;
    return reinterpret_cast<i32*>(c->data + 4 * slot);
}
