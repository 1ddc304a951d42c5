// PolyData files from outside: the index pass takes the file or refuses it whole; a
// file it takes has every tile of every level decoded, vertices and all eight strips,
// and every index must name one of the tile's vertices.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "terrain/lod.h"

// One field of values is filled at start-up and handed to lod_Setup in every run, before the input
// goes to the reader. Each level that exists afterwards is walked tile by tile: the vertices are
// decoded first, because their number is the limit for the indices in the strips. lod_Free then
// has to bring the block count back.
const char fuzz_TargetName[] = "fuzz_polydata";

namespace {
std::vector<u16> g_field(1024 * 1024);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x2000000, 0x100000, 0x100000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    // Spreads the values with no random source, so a failing input fails again in another process:
    // entry 1 is 40503 and entry 2 is 15470.
    for (size_t i = 0; i < g_field.size(); i++) g_field[i] = static_cast<u16>(i * 2654435761u >> 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const u32 blocks = fuzz_Blocks(mem_GetStats);
    lod_Setup(1024, 32, g_field.data(), nullptr);
    // The result is not looked at here; the loop below visits only the levels that exist.
    lod_ReadPolyDataBytes(data, static_cast<u32>(size));
    std::vector<TileVertex> v;
    std::vector<u16> idx;
    for (i32 l = 0; l < LOD_MAX_LEVELS; l++) {
        if (!lod_LevelExists(l)) continue;
        const LodLevel* lv = lod_GetLevel(l);
        // Level 2 has tiles of 256 and 16 of them, 4 by 4 over the 1024 square.
        fuzz_Check(lv->tileSize == 1024 >> l && lv->tileCount == (1 << (2 * l)), "a level of the wrong shape");
        // The extra element keeps data() on real storage when the maximum is 0.
        v.assign(static_cast<size_t>(lv->maxVertices) + 1, TileVertex{});
        idx.assign(static_cast<size_t>(lv->maxIndices) + 1, 0);
        const i32 s = lv->tileSize;
        for (i32 r = 0; r < 1024; r += s)
            for (i32 c = 0; c < 1024; c += s) {
                u32 key = lod_TileKey(r, c);
                i32 n = lod_DecodeVertices(lv, key, v.data());
                fuzz_Check(n <= lv->maxVertices, "more vertices than the level's largest");
                // Sets the reader to this tile. The strips then come one after another, each
                // stored behind the last at offset sum.
                lod_BeginStrips(lv, key);
                i32 sum = 0;
                for (i32 k = 0; k < LOD_STRIPS; k++) {
                    i32 m, x, f;
                    fuzz_Check(sum <= lv->maxIndices, "more indices than the level's largest");
                    lod_ReadStrip(idx.data() + sum, &m, &x, &f);
                    for (i32 i = 0; i < m; i++) fuzz_Check(idx[static_cast<size_t>(sum + i)] < n, "an index past the vertices");
                    sum += m;
                }
                // The check inside the loop runs before each strip, so the last strip's indices
                // are only counted here.
                fuzz_Check(sum <= lv->maxIndices, "more indices than the level's largest");
            }
    }
    if (lod_GetHeader()) fuzz_Check(lod_GetHeader()->name[63] == 0, "a name without its end");
    lod_Free();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == blocks, "a block was not given back");
    return 0;
}
