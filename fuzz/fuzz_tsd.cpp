// Tile strip data files from outside: every entry of the surface table must name one of
// the twenty surfaces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "terrain/tilestrip.h"

const char fuzz_TargetName[] = "fuzz_tsd";

namespace {
std::string g_dir, g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x400000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // mkdtemp writes the finished name over the X's, so each try needs a writable template of its
    // own; /tmp is used only when /dev/shm gives no folder.
    char shm[] = "/dev/shm/fuzz_tsd.XXXXXX", tmp[] = "/tmp/fuzz_tsd.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) abort();
    g_dir = dir;
    g_path = g_dir + "/t.TSD";
    atexit([] {
        // The file goes first because rmdir removes only an empty folder.
        unlink(g_path.c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mode "wb" empties the file, so a short input keeps no tail of a longer one before it, and an
    // empty input leaves an empty file.
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    const u32 blocks = fuzz_Blocks(mem_GetStats);
    tilestrip_LoadSurfaces(g_path.c_str());
    // The whole table is checked even after a load that failed.
    for (u8 e : tilestrip_Surfaces) fuzz_Check(e < TILESTRIP_SURFACES, "an entry past the surface names");
    fuzz_Check(fuzz_Blocks(mem_GetStats) == blocks, "a block was not given back");
    return 0;
}
