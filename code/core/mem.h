// MemMgr: the game's arenas. Three fixed arenas (MEMMGR, TEMPMEM, SYSMEM) and any
// number of caller-owned heaps, each one block of the process heap, carved first fit
// into blocks in address order. Every operation takes and returns data addresses;
// a block's header lies 16 bytes below its data. Under AddressSanitizer the headers and
// the free space are poisoned: only a block's own data may be touched from outside.
#pragma once
#include "platform/types.h"

// The header in front of every block. On a 64-bit machine the tag and the link do not
// fit beside each other as pointers, so the tag is an index into one table of tag
// texts (the texts themselves are never copied) and the link is the offset of the
// next header from the arena's base.
struct MemBlockHeader {
    u32 size;  // bytes of data, header not counted
    u32 id;    // sequence id (MEM_FIRST_ID and above) or group id (below)
    u32 tag;   // tag table index; 0 = no tag
    u32 next;  // offset of the next header from the arena's base; 0 = last block
};
static_assert(sizeof(MemBlockHeader) == 16, "block headers are 16 bytes");

typedef void (*MemFreeFn)(void* block);

struct MemFreeCallback {
    void* block;  // the data address watched; null marks an empty entry
    MemFreeFn fn;
};

struct MemArena {
    u8* base;
    u32 size;
    MemBlockHeader* first;       // the base block at `base`, never freed
    u32 nextId;
    MemFreeCallback* callbacks;  // MEM_CALLBACK_COUNT entries once the first is added
    u32 dumpDisabled;            // only MEMMGR's is read
};

constexpr u32 MEM_HEADER_SIZE = 16;
constexpr u32 MEM_FIRST_ID = 0x1000000;  // ids below it are group ids
constexpr u32 MEM_NO_GROUP = 0xFFFFFFFF;
constexpr u32 MEM_CALLBACK_COUNT = 2048;

extern MemArena g_MemMgr;
extern MemArena g_TempMem;
extern MemArena g_SysMem;
// The arena the plain operations act on: MEMMGR except inside the TEMPMEM and SYSMEM
// wrappers and the heap dump.
extern MemArena* g_MemCurrent;

// Sizes mem_Init, mem_InitTempMem and mem_InitSysMem take (the game's settings block
// holds them; 0 for MEMMGR means 0xF00000). Defaults 0xF00000, 0x100000, 0x100000.
void mem_SetArenaSizes(u32 memMgr, u32 tempMem, u32 sysMem);
// MemMgr's debug level (the MEMMGR section of the debug settings); 0 by default.
void mem_SetDebugLevel(i32 level);
// Gives the three arenas' memory back to the process heap (end of the program, tests).
void mem_Shutdown();

// Current arena.
int mem_Init();
int mem_InitTempMem();
int mem_InitSysMem();
void* mem_GetMemEx(u32 size, u32 alignment, u32 flags, const char* tag);
void* mem_GetMem(u32 size, u32 alignment, u32 flags);
void* mem_GetMemGroupEx(u32 size, u32 alignment, u32 flags, const char* tag, u32 group);
int mem_FreeMem(void* data);
// Keeps the id and tag; the contents move with an overlap-safe copy. When there is no
// room the old block stays as it was and the result is null. The old address's
// free-callbacks run, as for a free.
void* mem_ReallocMem(void* data, u32 size, u32 alignment);
void mem_SetGroup(void* data, u32 group);
void mem_SetTag(void* data, const char* tag);
const char* mem_GetTag(void* data);
i32 mem_GetSize(void* data);
u32 mem_FreeGroup(u32 id);
u32 mem_FreeGroupRange(u32 low, u32 high);
u32 mem_FreeBetweenBlocks(void* a, void* b);
u32 mem_FreeFromBlock(void* data);
u32 mem_RenameGroup(u32 oldId, u32 newId);
void mem_GetStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps);
MemFreeCallback* mem_AddFreeCallback(void* data, MemFreeFn fn);
void mem_RemoveFreeCallbacks(void* data);
void mem_DumpArenaToFile(const char* fileName);
void mem_DumpStatsToFile(const char* fileName);
void mem_SetDumpDisabled(u32 value);

// TEMPMEM and SYSMEM.
void* mem_GetTempMem(u32 size);
int mem_FreeTempMem(void* data);
void* mem_ReallocTempMem(void* data, u32 size);
void mem_ResetTempMem();
void mem_GetTempStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps);
void* mem_GetSysMem(u32 size);
void* mem_GetSysMemEx(u32 size, const char* tag);
int mem_FreeSysMem(void* data);
void mem_ResetSysMem();
void mem_GetSysStats(u32* blocks, u32* bytesUsed, u32* bytesInGaps);
void mem_DumpSysMemToFile(const char* fileName);

// Caller-owned heaps.
int mem_InitHeap(MemArena* heap, u32 firstId, u32 size, const char* baseTag);
// Gives a heap's memory back to the process heap and clears its record.
void mem_ReleaseHeap(MemArena* heap);
void* mem_GetHeapMem(MemArena* heap, u32 size, u32 alignment, u32 flags, const char* tag);
int mem_FreeHeapMem(MemArena* heap, void* data);
u32 mem_FreeHeapFromBlock(MemArena* heap, void* data);
void* mem_ReallocHeapMem(MemArena* heap, void* data, u32 size, u32 alignment);
u32 mem_CountHeapBlocks(MemArena* heap);
void mem_DumpHeapToFile(MemArena* heap, const char* fileName);
// Moves every block down to the lowest gap that holds it. The table receives one pair
// (old data address, new data address) per block moved, `length` entries in all; the
// blocks past what the table can record stay where they are.
int mem_CompactHeap(MemArena* heap, void** table, u32 length);
