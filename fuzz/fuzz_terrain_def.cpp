// Terrain definition and environment files from outside: the input's first part is the
// definition, the part after a line "--" the environment. Each is read as the mission
// start reads them, the checks run without ending the program (the fatal text is
// recorded), and a definition that passes must leave a full map of entries 0 .. 4.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "terrain/env.h"
#include "terrain/polytrn.h"

const char fuzz_TargetName[] = "fuzz_terrain_def";

namespace {
std::string g_dir;

void put(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (n) fwrite(data, 1, n, f);
    fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x400000, 0x200000, 0x200000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    char shm[] = "/dev/shm/fuzz_terrain_def.XXXXXX", tmp[] = "/tmp/fuzz_terrain_def.XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) abort();
    g_dir = dir;
    atexit([] {
        unlink((g_dir + "/t.trn").c_str());
        unlink((g_dir + "/t.env").c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t cut = text.find("\n--\n");
    size_t trnSize = cut == std::string::npos ? size : cut;
    put(g_dir + "/t.trn", data, trnSize);
    size_t envFrom = cut == std::string::npos ? size : cut + 4;
    put(g_dir + "/t.env", data + envFrom, size - envFrom);
    const u32 blocks = fuzz_Blocks(mem_GetStats);
    const std::string base = g_dir + "/t";
    const char* fault = polytrn_ReadDefinition(base.c_str(), base.c_str());
    fuzz_Check(fuzz_Blocks(mem_GetStats) == blocks, "a block was not given back");
    if (!fault) {
        for (const auto& line : polytrn_Config.sectorMap)
            for (i32 e : line) fuzz_Check(e >= 0 && e <= 4, "a map entry outside 0..4");
        fuzz_Check(polytrn_Config.colorMap[0] && polytrn_Config.polyData[0], "a passing definition without names");
    } else {
        fuzz_Check(!strncmp(fault, "!Polytrn ", 9), "a fault without its text");
    }
    for (const char* n : {polytrn_Config.depthMap, polytrn_Config.colorMap, polytrn_Config.tileStripData})
        fuzz_Check(memchr(n, 0, POLYTRN_NAME_SIZE) != nullptr, "a name slot without its end");
    for (const char* n : {env_Settings.skyMap1, env_Settings.skyMap2, env_Settings.sun3di})
        fuzz_Check(memchr(n, 0, ENV_NAME_SIZE) != nullptr, "a sky name slot without its end");
    fuzz_Check(env_Settings.drawRangeTarget >= 0 && env_Settings.drawRangeTarget <= ENV_MAX_DRAW_RANGE,
               "a draw range outside 0..2048 units");
    return 0;
}
