// MemMgr: first-fit arenas with address-ordered block lists and no free lists.
#include "core/mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sys.h"
#include "platform/files/files.h"

// Under AddressSanitizer every arena is one allocation of the process heap, so the
// sanitizer alone would let a block overrun into the next. The arena poisons its
// headers and free space and unpoisons only the bytes a block hands out; its own header
// accesses go through accessors the sanitizer does not check, so they leave the
// poisoning as it was.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_ASAN 1
#endif
#endif
#ifdef MEM_ASAN
#include <sanitizer/asan_interface.h>
#define MEM_UNCHECKED __attribute__((no_sanitize_address, noinline))
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define MEM_UNCHECKED
#endif

MemArena g_MemMgr;
MemArena g_TempMem;
MemArena g_SysMem;
MemArena* g_MemCurrent = &g_MemMgr;

namespace {

u32 g_sizeMemMgr = 0xF00000;
u32 g_sizeTempMem = 0x100000;
u32 g_sizeSysMem = 0x100000;
i32 g_debugLevel;

constexpr u32 kNoBlock = 0xFFFFFFFF;

// ---- Tag table ------------------------------------------------------------------
// Tags are kept by address, as the owners hand them in: each distinct address gets
// an index once, for the life of the program. Owners use constant texts and a few
// name buffers, so the table stays small; past kTagLimit new tags are not recorded.

constexpr u32 kTagLimit = 1u << 20;
const char** g_tagText;  // index -> text; index 0 is "no tag"
u32 g_tagCount = 1;
u32 g_tagCap;
u32* g_tagHash;  // open addressing over addresses; 0 = empty slot
u32 g_hashCap;

u32 tagHashOf(const char* p) {
    u64 v = reinterpret_cast<uintptr_t>(p);
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return static_cast<u32>(v);
}

bool tagGrow() {
    u32 cap = g_tagCap ? g_tagCap * 2 : 256;
    const char** text = static_cast<const char**>(realloc(g_tagText, cap * sizeof(const char*)));
    if (!text) return false;
    g_tagText = text;
    g_tagCap = cap;
    u32 hcap = cap * 2;
    u32* hash = static_cast<u32*>(calloc(hcap, sizeof(u32)));
    if (!hash) return false;
    for (u32 i = 1; i < g_tagCount; ++i) {
        u32 h = tagHashOf(g_tagText[i]) & (hcap - 1);
        while (hash[h]) h = (h + 1) & (hcap - 1);
        hash[h] = i;
    }
    free(g_tagHash);
    g_tagHash = hash;
    g_hashCap = hcap;
    return true;
}

u32 tagIndex(const char* tag) {
    if (!tag) return 0;
    if (g_hashCap) {
        u32 h = tagHashOf(tag) & (g_hashCap - 1);
        while (u32 i = g_tagHash[h]) {
            if (g_tagText[i] == tag) return i;
            h = (h + 1) & (g_hashCap - 1);
        }
    }
    if (g_tagCount >= kTagLimit) return 0;
    if (g_tagCount >= g_tagCap && !tagGrow()) return 0;
    u32 i = g_tagCount++;
    g_tagText[i] = tag;
    u32 h = tagHashOf(tag) & (g_hashCap - 1);
    while (g_tagHash[h]) h = (h + 1) & (g_hashCap - 1);
    g_tagHash[h] = i;
    return i;
}

const char* tagText(u32 index) { return index && index < g_tagCount ? g_tagText[index] : nullptr; }

// ---- Blocks -----------------------------------------------------------------------

// Headers are read and written whole, by these alone: they lie in poisoned memory.
MEM_UNCHECKED MemBlockHeader loadHeader(const u8* at) {
    const MemBlockHeader* h = reinterpret_cast<const MemBlockHeader*>(at);
    MemBlockHeader v;
    v.size = h->size;
    v.id = h->id;
    v.tag = h->tag;
    v.next = h->next;
    return v;
}

MEM_UNCHECKED void storeHeader(u8* at, const MemBlockHeader& v) {
    MemBlockHeader* h = reinterpret_cast<MemBlockHeader*>(at);
    h->size = v.size;
    h->id = v.id;
    h->tag = v.tag;
    h->next = v.next;
}

u8* hdrAt(const MemArena* a, u32 off) { return a->base + off; }
u8* hdrOf(void* data) { return static_cast<u8*>(data) - MEM_HEADER_SIZE; }
MemBlockHeader hdr(const MemArena* a, u32 off) { return loadHeader(hdrAt(a, off)); }
void putHdr(const MemArena* a, u32 off, const MemBlockHeader& v) { storeHeader(hdrAt(a, off), v); }
u32 nextOf(const MemArena* a, u32 off) { return hdr(a, off).next; }
void setNext(const MemArena* a, u32 off, u32 next) {
    MemBlockHeader h = hdr(a, off);
    h.next = next;
    putHdr(a, off, h);
}
u8* dataAt(const MemArena* a, u32 off) { return hdrAt(a, off) + MEM_HEADER_SIZE; }

// The block at `off` is gone: its header and data are poisoned. Only its own bytes: the
// gap around it is poisoned already.
void poisonBlock(const MemArena* a, u32 off, u32 size) {
    ASAN_POISON_MEMORY_REGION(hdrAt(a, off), static_cast<size_t>(MEM_HEADER_SIZE) + size);
}

// A link the walks may follow: forward, and a whole header inside the arena. A link
// that is not one ends every walk (the dump reports it).
bool linkOk(const MemArena* a, u32 from, u32 next) {
    return next > from && static_cast<u64>(next) + MEM_HEADER_SIZE <= a->size;
}

// The offset of the header whose data lie at `data`, or kNoBlock when the address
// cannot be a block of this arena (the base block's data included).
u32 offsetOf(const MemArena* a, void* data) {
    if (!a->base || !data) return kNoBlock;
    uintptr_t p = reinterpret_cast<uintptr_t>(data), b = reinterpret_cast<uintptr_t>(a->base);
    if (p < b + 2 * MEM_HEADER_SIZE || p - b > a->size) return kNoBlock;
    return static_cast<u32>(p - b - MEM_HEADER_SIZE);
}

// Finds the block before `off` (the block at `off` must be linked): its offset, or
// kNoBlock when no block's link leads to `off`.
u32 predecessorOf(const MemArena* a, u32 off) {
    u32 cur = 0;
    for (;;) {
        u32 next = nextOf(a, cur);
        if (!next || !linkOk(a, cur, next) || next > off) return kNoBlock;
        if (next == off) return cur;
        cur = next;
    }
}

// First fit for `n` bytes aligned to `align`, as if the block at `skip` were already
// gone. Gives the data address and the block after which the new one goes (*after),
// or 0 when nothing fits.
uintptr_t findFit(const MemArena* a, u32 n, u32 align, u32 skip, u32* after) {
    uintptr_t base = reinterpret_cast<uintptr_t>(a->base);
    uintptr_t limit = base + a->size;
    u32 cur = 0;
    for (;;) {
        MemBlockHeader h = hdr(a, cur);
        u32 next = h.next;
        if (next && next == skip) next = nextOf(a, skip);
        if (next && !linkOk(a, cur, next)) return 0;
        uintptr_t end = base + cur + MEM_HEADER_SIZE + h.size + MEM_HEADER_SIZE;
        uintptr_t p = (end + align - 1) / align * align;
        uintptr_t stop = next ? base + next : limit;
        if (p + n <= stop) {
            *after = cur;
            return p;
        }
        if (!next) return 0;
        cur = next;
    }
}

u32 alignOf(u32 alignment) { return alignment < 4 ? 4 : alignment; }

void runFreeCallbacks(MemArena* a, void* data) {
    if (!a->callbacks) return;
    for (u32 i = 0; i < MEM_CALLBACK_COUNT; ++i) {
        MemFreeCallback& c = a->callbacks[i];
        if (c.block == data && c.fn) c.fn(data);
    }
}

void* arenaAlloc(MemArena* a, u32 n, u32 alignment, const char* tag) {
    if (g_debugLevel >= 10) sys_DebugPrintf("mem_GetMemEx(): %ld bytes ('%s')\n", static_cast<long>(n), tag ? tag : "(null)");
    u32 after = 0;
    uintptr_t p = a->base ? findFit(a, n, alignOf(alignment), kNoBlock, &after) : 0;
    if (!p) {
        if (g_debugLevel >= 2)
            sys_DebugPrintf("mem_GetMemEx(): Failed to allocate %ld bytes ('%s')", static_cast<long>(n), tag ? tag : "(null)");
        return nullptr;
    }
    u32 off = static_cast<u32>(p - MEM_HEADER_SIZE - reinterpret_cast<uintptr_t>(a->base));
    MemBlockHeader h;
    h.size = n;
    h.id = a->nextId++;
    h.tag = tagIndex(tag);
    h.next = nextOf(a, after);
    putHdr(a, off, h);
    setNext(a, after, off);
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(p), n);
    return reinterpret_cast<void*>(p);
}

// Unlinks the block at `off` (after `prev`) and runs its free-callbacks. The callbacks
// are told the address; its bytes are poisoned by then.
void unlinkBlock(MemArena* a, u32 prev, u32 off) {
    MemBlockHeader h = hdr(a, off);
    setNext(a, prev, h.next);
    poisonBlock(a, off, h.size);
    runFreeCallbacks(a, dataAt(a, off));
}

int arenaFree(MemArena* a, void* data) {
    if (!data) {
        if (g_debugLevel >= 2) sys_DebugPrintf("mem_FreeMem(): Cannot free NULL pointer\n");
        return -1;
    }
    u32 off = offsetOf(a, data);
    u32 prev = off == kNoBlock ? kNoBlock : predecessorOf(a, off);
    if (prev == kNoBlock) {
        if (g_debugLevel >= 2) sys_DebugPrintf("mem_FreeMem(): Failed to free pointer 0x%p\n", data);
        return -1;
    }
    unlinkBlock(a, prev, off);
    return 0;
}

// Moves the block at `off` (linked after `prev`) to the first gap that holds `n`
// bytes aligned to `align`, the block itself counted as free space. The data are
// moved before the new header is written, so a header landing inside the old data
// destroys nothing. Nothing changes when there is no room.
void* moveBlock(MemArena* a, u32 prev, u32 off, u32 n, u32 align) {
    u32 after = 0;
    uintptr_t p = findFit(a, n, align, off, &after);
    if (!p) return nullptr;
    MemBlockHeader saved = hdr(a, off);
    u8* src = dataAt(a, off);
    a->nextId++;  // the new block takes a sequence id before it gets the old one back
    setNext(a, prev, saved.next);
    u8* dst = reinterpret_cast<u8*>(p);
    ASAN_UNPOISON_MEMORY_REGION(dst, n);
    if (dst != src) memmove(dst, src, saved.size < n ? saved.size : n);
    u32 newOff = static_cast<u32>(p - MEM_HEADER_SIZE - reinterpret_cast<uintptr_t>(a->base));
    MemBlockHeader h;
    h.size = n;
    h.id = saved.id;
    h.tag = saved.tag;
    h.next = nextOf(a, after);
    putHdr(a, newOff, h);
    setNext(a, after, newOff);
    // The old place is free now, except where the new block lies over it.
    poisonBlock(a, off, saved.size);
    ASAN_UNPOISON_MEMORY_REGION(dst, n);
    runFreeCallbacks(a, src);
    return dst;
}

void* arenaRealloc(MemArena* a, void* data, u32 n, u32 alignment) {
    if (!data) return arenaAlloc(a, n, alignment, nullptr);
    u32 off = offsetOf(a, data);
    u32 prev = off == kNoBlock ? kNoBlock : predecessorOf(a, off);
    if (prev == kNoBlock) {
        if (g_debugLevel >= 2) sys_DebugPrintf("mem_FreeMem(): Failed to free pointer 0x%p\n", data);
        return nullptr;
    }
    void* r = moveBlock(a, prev, off, n, alignOf(alignment));
    if (!r && g_debugLevel >= 2) {
        const char* tag = tagText(hdr(a, off).tag);
        sys_DebugPrintf("mem_GetMemEx(): Failed to allocate %ld bytes ('%s')", static_cast<long>(n), tag ? tag : "(null)");
    }
    return r;
}

// Frees every block after the base block that `test` picks; gives the count.
template <typename Test>
u32 arenaSweep(MemArena* a, Test test) {
    if (!a->base) return 0;
    u32 count = 0, cur = 0;
    for (;;) {
        u32 next = nextOf(a, cur);
        if (!next || !linkOk(a, cur, next)) return count;
        if (test(hdr(a, next))) {
            unlinkBlock(a, cur, next);
            ++count;
        } else {
            cur = next;
        }
    }
}

void arenaStats(const MemArena* a, u32* blocks, u32* used, u32* gaps) {
    u32 n = 0, u = 0, g = 0;
    if (a->base) {
        u32 cur = 0;
        for (;;) {
            MemBlockHeader h = hdr(a, cur);
            ++n;
            u += h.size;
            u32 next = h.next;
            if (!next || !linkOk(a, cur, next)) break;
            g += next - (cur + MEM_HEADER_SIZE + h.size);
            cur = next;
        }
    }
    if (blocks) *blocks = n;
    if (used) *used = u;
    if (gaps) *gaps = g;
}

int arenaInit(MemArena* a, u32 size, u32 firstId, const char* baseTag) {
    memset(a, 0, sizeof *a);
    a->nextId = firstId;
    if (g_debugLevel) sys_DebugPrintf("mem_Init()\n");
    u8* mem = size >= MEM_HEADER_SIZE ? static_cast<u8*>(malloc(size)) : nullptr;
    if (!mem) {
        if (g_debugLevel) sys_DebugPrintf("mem_Init(): failed\n");
        return -1;
    }
    a->base = mem;
    a->size = size;
    a->first = reinterpret_cast<MemBlockHeader*>(mem);
    putHdr(a, 0, MemBlockHeader{0, firstId, tagIndex(baseTag), 0});
    a->nextId = firstId + 1;
    ASAN_POISON_MEMORY_REGION(mem, size);
    return 0;
}

void arenaRelease(MemArena* a) {
    if (a->base) ASAN_UNPOISON_MEMORY_REGION(a->base, a->size);
    free(a->base);
    free(a->callbacks);
    memset(a, 0, sizeof *a);
}

// Drops every block but the base block.
void resetArena(MemArena* a) {
    if (!a->first) return;
    setNext(a, 0, 0);
    ASAN_POISON_MEMORY_REGION(a->base, a->size);
}

int initOwned(MemArena* a, u32 size) {
    arenaRelease(a);
    return arenaInit(a, size ? size : 0xF00000, MEM_FIRST_ID, "MemMgr Base");
}

// ---- Dump -------------------------------------------------------------------------

// Text written as the game's text-mode files are: every line end becomes CR LF.
void dumpText(HFILE f, const char* fmt, ...) {
    char line[512], out[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        if (line[i] == '\n') out[o++] = '\r';
        out[o++] = line[i];
    }
    _lwrite(f, out, static_cast<UINT>(o));
}

unsigned long long addr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

void dumpArena(HFILE f, const MemArena* a) {
    bool corrupt = false;
    if (a->base) {
        u32 cur = 0;
        for (;;) {
            MemBlockHeader h = hdr(a, cur);
            u8* data = dataAt(a, cur);
            u32 next = h.next;
            bool bad = next && !linkOk(a, cur, next);
            // The last block's column shows 10: a null link plus the header size.
            unsigned long long nextShown = (next ? addr(a->base) + next : 0) + MEM_HEADER_SIZE;
            dumpText(f, "ptr %7llx, size = %7x, end = %7llx, next = %7llx, id = %7x", addr(data), h.size,
                     addr(data) + h.size, nextShown, h.id);
            const char* tag = tagText(h.tag);
            if (tag && !bad) dumpText(f, ", \"%s\"", tag);
            if (next && !bad && cur + MEM_HEADER_SIZE + h.size > next) sys_MessageBox("Memory Overlap", "module_CheckMem");
            if (bad) {
                dumpText(f, " **** Corrupt PTR %llx ****", addr(data));
                corrupt = true;
            }
            dumpText(f, "\n");
            if (!next || bad) break;
            cur = next;
        }
    }
    u32 blocks = 0, used = 0, gaps = 0;
    if (!corrupt) arenaStats(a, &blocks, &used, &gaps);
    dumpText(f, "\nMax Pointers used = %d. Total Memory used = %u bytes (%.2f megs)\n", static_cast<int>(blocks), used,
             used / 1048576.0);
    dumpText(f, "Bytes Wasted = %d bytes (%.2fk)\n", static_cast<int>(gaps), gaps / 1024.0);
}

HFILE openDump(const char* fileName) {
    HFILE f = fileName ? _lcreat(fileName, 0) : HFILE_ERROR;
    if (f == HFILE_ERROR) sys_MessageBox("Could not open file for writing", "mem_DumpStatsToFile");
    return f;
}

// Runs one operation on another arena as the current one, then back to MEMMGR.
template <typename Op>
auto inArena(MemArena* a, Op op) {
    g_MemCurrent = a;
    auto r = op();
    g_MemCurrent = &g_MemMgr;
    return r;
}

}  // namespace

void mem_SetArenaSizes(u32 memMgr, u32 tempMem, u32 sysMem) {
    g_sizeMemMgr = memMgr;
    g_sizeTempMem = tempMem;
    g_sizeSysMem = sysMem;
}

void mem_SetDebugLevel(i32 level) { g_debugLevel = level; }

void mem_Shutdown() {
    arenaRelease(&g_MemMgr);
    arenaRelease(&g_TempMem);
    arenaRelease(&g_SysMem);
    g_MemCurrent = &g_MemMgr;
}

int mem_Init() { return initOwned(g_MemCurrent, g_sizeMemMgr); }
int mem_InitTempMem() { return initOwned(&g_TempMem, g_sizeTempMem); }
int mem_InitSysMem() { return initOwned(&g_SysMem, g_sizeSysMem); }

void* mem_GetMemEx(u32 size, u32 alignment, u32, const char* tag) { return arenaAlloc(g_MemCurrent, size, alignment, tag); }

void* mem_GetMem(u32 size, u32 alignment, u32 flags) { return mem_GetMemEx(size, alignment, flags, nullptr); }

void* mem_GetMemGroupEx(u32 size, u32 alignment, u32 flags, const char* tag, u32 group) {
    void* p = mem_GetMemEx(size, alignment, flags, tag);
    mem_SetGroup(p, group);
    return p;
}

int mem_FreeMem(void* data) { return arenaFree(g_MemCurrent, data); }

void* mem_ReallocMem(void* data, u32 size, u32 alignment) { return arenaRealloc(g_MemCurrent, data, size, alignment); }

void mem_SetGroup(void* data, u32 group) {
    if (!data || group >= MEM_FIRST_ID) return;
    MemBlockHeader h = loadHeader(hdrOf(data));
    h.id = group;
    storeHeader(hdrOf(data), h);
}

void mem_SetTag(void* data, const char* tag) {
    if (!data) return;
    MemBlockHeader h = loadHeader(hdrOf(data));
    h.tag = tagIndex(tag);
    storeHeader(hdrOf(data), h);
}

const char* mem_GetTag(void* data) { return data ? tagText(loadHeader(hdrOf(data)).tag) : nullptr; }

i32 mem_GetSize(void* data) { return data ? static_cast<i32>(loadHeader(hdrOf(data)).size) : -1; }

u32 mem_FreeGroup(u32 id) {
    return arenaSweep(g_MemCurrent, [id](const MemBlockHeader& h) { return h.id == id; });
}

u32 mem_FreeGroupRange(u32 low, u32 high) {
    return arenaSweep(g_MemCurrent, [low, high](const MemBlockHeader& h) { return h.id >= low && h.id <= high; });
}

u32 mem_FreeBetweenBlocks(void* a, void* b) {
    if (!a || !b) return 0;
    return mem_FreeGroupRange(loadHeader(hdrOf(a)).id, loadHeader(hdrOf(b)).id);
}

u32 mem_FreeFromBlock(void* data) {
    if (!data) return 0;
    u32 from = loadHeader(hdrOf(data)).id;
    return arenaSweep(g_MemCurrent, [from](const MemBlockHeader& h) { return h.id >= from; });
}

u32 mem_RenameGroup(u32 oldId, u32 newId) {
    MemArena* a = g_MemCurrent;
    if (!a->base) return 0;
    u32 count = 0, cur = 0;
    for (;;) {
        u32 next = nextOf(a, cur);
        if (!next || !linkOk(a, cur, next)) return count;
        MemBlockHeader h = hdr(a, next);
        if (h.id == oldId) {
            h.id = newId;
            putHdr(a, next, h);
            ++count;
        }
        cur = next;
    }
}

void mem_GetStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps) { arenaStats(g_MemCurrent, blocks, bytesUsed, bytesInGaps); }

MemFreeCallback* mem_AddFreeCallback(void* data, MemFreeFn fn) {
    MemArena* a = g_MemCurrent;
    if (!a->callbacks) {
        a->callbacks = static_cast<MemFreeCallback*>(calloc(MEM_CALLBACK_COUNT, sizeof(MemFreeCallback)));
        if (!a->callbacks) return nullptr;
    }
    for (u32 i = 0; i < MEM_CALLBACK_COUNT; ++i) {
        MemFreeCallback& c = a->callbacks[i];
        if (!c.block) {
            c.block = data;
            c.fn = fn;
            return &c;
        }
    }
    return nullptr;
}

void mem_RemoveFreeCallbacks(void* data) {
    MemArena* a = g_MemCurrent;
    if (!a->callbacks || !data) return;
    for (u32 i = 0; i < MEM_CALLBACK_COUNT; ++i)
        if (a->callbacks[i].block == data) a->callbacks[i] = MemFreeCallback{nullptr, nullptr};
}

void mem_DumpArenaToFile(const char* fileName) {
    if (g_MemMgr.dumpDisabled) return;
    HFILE f = openDump(fileName);
    if (f == HFILE_ERROR) return;
    dumpArena(f, g_MemCurrent);
    _lclose(f);
}

void mem_DumpStatsToFile(const char* fileName) {
    MemArena* was = g_MemCurrent;
    HFILE f = openDump(fileName);
    if (f == HFILE_ERROR) return;
    dumpText(f, "[MEMMGR]\n");
    g_MemCurrent = &g_MemMgr;
    dumpArena(f, g_MemCurrent);
    dumpText(f, "[SYSMEM]\n");
    g_MemCurrent = &g_SysMem;
    dumpArena(f, g_MemCurrent);
    dumpText(f, "[TEMPMEM]\n");
    g_MemCurrent = &g_TempMem;
    dumpArena(f, g_MemCurrent);
    g_MemCurrent = was;
    _lclose(f);
}

void mem_SetDumpDisabled(u32 value) { g_MemMgr.dumpDisabled = value; }

void* mem_GetTempMem(u32 size) {
    if (!g_TempMem.base) return nullptr;
    return inArena(&g_TempMem, [size] { return mem_GetMemEx(size, 32, 0, nullptr); });
}

int mem_FreeTempMem(void* data) {
    return inArena(&g_TempMem, [data] { return mem_FreeMem(data); });
}

void* mem_ReallocTempMem(void* data, u32 size) {
    if (!g_TempMem.base) return nullptr;
    return inArena(&g_TempMem, [data, size] { return mem_ReallocMem(data, size, 4); });
}

void mem_ResetTempMem() {
    resetArena(&g_TempMem);
}

void mem_GetTempStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps) {
    arenaStats(&g_TempMem, blocks, bytesUsed, bytesInGaps);
}

void* mem_GetSysMem(u32 size) { return mem_GetSysMemEx(size, nullptr); }

void* mem_GetSysMemEx(u32 size, const char* tag) {
    if (!g_SysMem.base) return nullptr;
    return inArena(&g_SysMem, [size, tag] { return mem_GetMemEx(size, 32, 0, tag); });
}

int mem_FreeSysMem(void* data) {
    return inArena(&g_SysMem, [data] { return mem_FreeMem(data); });
}

void mem_ResetSysMem() {
    resetArena(&g_SysMem);
}

void mem_GetSysStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps) { arenaStats(&g_SysMem, blocks, bytesUsed, bytesInGaps); }

void mem_DumpSysMemToFile(const char* fileName) {
    inArena(&g_SysMem, [fileName] {
        mem_DumpArenaToFile(fileName);
        return 0;
    });
}

int mem_InitHeap(MemArena* heap, u32 firstId, u32 size, const char* baseTag) {
    if (!heap) return -1;
    return arenaInit(heap, size, firstId, baseTag);
}

void mem_ReleaseHeap(MemArena* heap) {
    if (heap) arenaRelease(heap);
}

void* mem_GetHeapMem(MemArena* heap, u32 size, u32 alignment, u32, const char* tag) {
    return heap ? arenaAlloc(heap, size, alignment, tag) : nullptr;
}

int mem_FreeHeapMem(MemArena* heap, void* data) { return heap ? arenaFree(heap, data) : -1; }

u32 mem_FreeHeapFromBlock(MemArena* heap, void* data) {
    if (!heap || !heap->first || !data) return 0;
    u32 from = loadHeader(hdrOf(data)).id;
    return arenaSweep(heap, [from](const MemBlockHeader& h) { return h.id >= from; });
}

void* mem_ReallocHeapMem(MemArena* heap, void* data, u32 size, u32 alignment) {
    return heap ? arenaRealloc(heap, data, size, alignment) : nullptr;
}

u32 mem_CountHeapBlocks(MemArena* heap) {
    u32 blocks = 0;
    if (heap) arenaStats(heap, &blocks, nullptr, nullptr);
    return blocks;
}

void mem_DumpHeapToFile(MemArena* heap, const char* fileName) {
    if (!heap) return;
    MemArena* was = g_MemCurrent;
    g_MemCurrent = heap;
    mem_DumpArenaToFile(fileName);
    g_MemCurrent = was;
}

int mem_CompactHeap(MemArena* heap, void** table, u32 length) {
    if (!heap || !heap->first || !table) return 0;
    memset(table, 0, static_cast<size_t>(length) * sizeof(void*));
    u32 used = 0, prev = 0;
    for (;;) {
        u32 off = nextOf(heap, prev);
        if (!off || !linkOk(heap, prev, off) || used + 2 > length) break;
        MemBlockHeader h = hdr(heap, off);
        u32 next = h.next;
        void* old = dataAt(heap, off);
        void* moved = moveBlock(heap, prev, off, h.size, 4);
        if (!moved) moved = old;  // cannot happen: its own place is always free to it
        table[used++] = old;
        table[used++] = moved;
        if (!next) break;
        // A small block may have dropped into a gap before earlier ones.
        prev = predecessorOf(heap, next);
        if (prev == kNoBlock) break;
    }
    return 1;
}
