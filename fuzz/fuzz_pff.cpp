// Archives from outside: every input is opened as both layouts, and every entry the
// reader keeps is loaded whole, read, sought and loaded in blocks. Nothing may read
// outside an entry or the file, and everything taken from the arenas must come back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "fuzz_support.h"

// Each run puts the input in a file, since the archive calls take a path, and opens it first with
// pff_Open and then with pff_OpenOld. A layout that opens goes through exercise and is closed; one
// that does not is skipped. The block counts of both arenas are taken before the first open and
// compared after the last close.
const char fuzz_TargetName[] = "fuzz_pff";

namespace {

std::string g_path;

void exercise(PffArchive* a, size_t fileSize) {
    u8 buf[256];
    for (u32 i = 0; i < a->header.count; ++i) {
        PffEntry e = a->entries[i];
        // Added in 64 bits, because offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
        // and pass.
        fuzz_Check(static_cast<u64>(e.offset) + e.size <= fileSize, "entry kept past the file");
        fuzz_Check(memchr(e.name, 0, PFF_NAME_SIZE) != nullptr, "name without an end");
        std::string name = e.name;
        // Two entries may share a name, so the lookup can give another one than entry i. The sizes
        // below therefore come from found or from the open entry, not from e.
        PffEntry* found = pff_FindEntry(name.c_str(), a);
        fuzz_Check(found != nullptr, "kept entry not found by its name");
        void* whole = pff_LoadEntry(name.c_str(), a);
        if (whole) {
            fuzz_Check(a->lastLoadSize == found->size, "whole load of the wrong size");
            mem_FreeMem(whole);
        }
        if (pff_OpenEntry(name.c_str(), a)) {
            u32 size = a->current->size;
            // The steps depend on each other: the seek back starts from the end reached here. Size
            // 100 gives position 90 with 10 bytes left, and size 6 stops at 0 with 6 left.
            fuzz_Check(pff_Seek(0, 2, a) == static_cast<i32>(size), "seek to the end");
            fuzz_Check(pff_Seek(-10, 1, a) == static_cast<i32>(size < 10 ? 0 : size - 10), "seek back");
            i32 n = pff_Read(buf, sizeof buf, a);
            fuzz_Check(n <= static_cast<i32>(size < 10 ? size : 10), "read past the entry");
            // An odd size rounds down: for 7 the position is 3 and at most 4 bytes remain.
            pff_Seek(static_cast<i32>(size / 2), 0, a);
            n = pff_Read(buf, sizeof buf, a);
            fuzz_Check(n <= static_cast<i32>(size - size / 2), "read past the entry");
        }
        i32 n = pff_RawLoadBlock(name.c_str(), buf, found->size / 3, sizeof buf, a);
        fuzz_Check(n <= static_cast<i32>(sizeof buf), "block load past the buffer");
    }
    pff_FindFirst(a);
    u32 listed = 0;
    while (pff_FindNext(a, "*")) ++listed;
    fuzz_Check(listed == a->header.count, "name search lost entries");
    file_MountArchive(0, a);
    if (a->header.count) {
        void* p = file_LoadFileEx(a->entries[0].name);
        if (p) mem_FreeMem(p);
    }
    // Must come before the caller closes the archive, or the file layer would keep a closed one
    // mounted.
    file_UnmountArchive(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x800000, 0x100000, 0x800000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) abort();
    file_Init();
    const char* tmp = getenv("TMPDIR");
    // The process number keeps fuzzers running side by side off each other's file. A path that
    // would not fit PFF_PATH_SIZE with its end falls back to /tmp.
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_pff_" + std::to_string(getpid()) + ".pff";
    if (g_path.size() >= PFF_PATH_SIZE) g_path = "/tmp/fuzz_pff_" + std::to_string(getpid()) + ".pff";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    u32 sys = fuzz_Blocks(mem_GetSysStats), main = fuzz_Blocks(mem_GetStats);
    for (int old = 0; old < 2; ++old) {
        PffArchive* a = old ? pff_OpenOld(g_path.c_str()) : pff_Open(g_path.c_str());
        if (!a) continue;
        exercise(a, size);
        pff_Close(a);
    }
    fuzz_Check(fuzz_Blocks(mem_GetSysStats) == sys && fuzz_Blocks(mem_GetStats) == main, "arena blocks left behind");
    unlink(g_path.c_str());
    return 0;
}
