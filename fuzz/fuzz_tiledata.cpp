// Tile data from outside: the first byte picks the reader. 0: the input is a TIL file;
// a file that loads is asked about squares and streamed out in records of a room the
// second byte sets, and the records must rebuild it on the client's side. Else: the
// input is a run of stream records from a peer (each a 16-bit length and its bytes);
// every record is taken or refused, and what is held must stay consistent.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "fuzz_support.h"
#include "terrain/tiledata.h"

const char fuzz_TargetName[] = "fuzz_tiledata";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mem_SetArenaSizes(0x2000000, 0x100000, 0x100000);
    mem_Init();
    mem_InitTempMem();
    mem_InitSysMem();
    file_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u32 blocks = fuzz_Blocks(mem_GetStats);
    if (data[0] == 0) {
        const u32 room = 16u + data[1] * 8u;
        if (tiledata_LoadBytes(data + 2, static_cast<u32>(size - 2)) == 0) {
            const TileData held = tiledata_Data;
            fuzz_Check(TILEDATA_HEADER + static_cast<u64>(held.count) * TILEDATA_ENTRY <= size - 2, "entries past the file");
            for (i32 q = -3; q <= 3; q++) tiledata_Overlaps(q * 0x123456, q * -0x654321, q * 0x10000);
            std::vector<std::vector<u8>> records;
            i32 next = 0, done = 0;
            for (int guard = 0; guard < 70000 && done == 0; guard++) {
                std::vector<u8> out(room);
                u32 length = 0;
                done = tiledata_WriteStream(out.data(), room, &next, &length);
                fuzz_Check(length <= room, "a record longer than its room");
                if (done < 0) break;
                out.resize(length);
                records.push_back(out);
            }
            fuzz_Check(done != 0, "the stream never ended");
            std::vector<u8> file(held.block, held.block + TILEDATA_HEADER + held.count * TILEDATA_ENTRY);
            tiledata_Free();
            if (done == 1) {
                for (const auto& r : records)
                    fuzz_Check(tiledata_ReadStream(r.data(), static_cast<u32>(r.size())) == 0, "a host's record refused");
                fuzz_Check(tiledata_Data.count == held.count, "the copy lost entries");
                fuzz_Check(!memcmp(tiledata_Data.block, file.data(), file.size()), "the copy differs from the file");
            }
        }
    } else {
        size_t at = 1;
        while (at + 2 <= size) {
            u32 n = data[at] | data[at + 1] << 8;
            at += 2;
            if (n > size - at) n = static_cast<u32>(size - at);
            const TileData before = tiledata_Data;
            i32 r = tiledata_ReadStream(data + at, n);
            if (r != 0) {
                fuzz_Check(tiledata_Data.block == before.block && tiledata_Data.count == before.count,
                           "a refused record changed the copy");
            }
            fuzz_Check(tiledata_Data.count <= tiledata_Data.total, "more entries in use than the header holds");
            at += n;
        }
        tiledata_Overlaps(0, 0, 0x7FFFFFFF);
    }
    tiledata_Free();
    fuzz_Check(fuzz_Blocks(mem_GetStats) == blocks, "a block was not given back");
    return 0;
}
