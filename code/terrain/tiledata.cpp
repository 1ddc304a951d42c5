// Tile data file, decal overlap query and the join stream.
#include "terrain/tiledata.h"

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "terrain/polytrn.h"

// Holds one block of ground decals laid out as in the file, loaded whole on the host or filled
// piece by piece from stream records on a client. Each way in checks its bytes first and then
// hands a finished block to take, which frees the one held before, so refused input leaves the
// held decals as they were. tiledata_WriteStream cuts the block into records and
// tiledata_ReadStream puts them together again; the record with the header must arrive first, as
// it makes the block the others fill.
TileData tiledata_Data;

namespace {

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void wr16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// The count a file or header may hold: every entry inside `size` bytes.
bool countFits(u32 count, u64 size) {
    // The product is taken in 64 bits so a large count cannot wrap. Two entries need 16 + 2 * 12 =
    // 40 bytes; bytes after the last entry are accepted.
    return count <= TILEDATA_MAX_ENTRIES && TILEDATA_HEADER + static_cast<u64>(count) * TILEDATA_ENTRY <= size;
}

// Takes ownership of the block. A client's copy starts with no entry in use and grows as records
// arrive; a loaded file has its entries in use at once.
void take(u8* block, u32 count, u32 isCopy) {
    tiledata_Free();
    tiledata_Data.block = block;
    tiledata_Data.total = count;
    tiledata_Data.count = isCopy ? 0 : count;
    tiledata_Data.streamed = 0;
    tiledata_Data.isCopy = isCopy;
}

}  // namespace

i32 tiledata_LoadBytes(const void* data, u32 size) {
    const u8* d = static_cast<const u8*>(data);
    if (size < TILEDATA_HEADER || rd32(d) != TILEDATA_MAGIC) return -1;
    u32 count = rd32(d + 4);
    if (!countFits(count, size)) {
        util_ErrorLog("Polytrn: tile data count does not fit the file, dropped");
        return -1;
    }
    u8* block = static_cast<u8*>(mem_GetMemGroupEx(size, 4, 0, "PolyTrn TileData", POLYTRN_GROUP));
    if (!block) return -1;
    memcpy(block, d, size);
    take(block, count, 0);
    return 0;
}

i32 tiledata_Load(const char* name) {
    if (!name || !name[0] || !file_ExistsEx(name)) return -1;
    i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size < static_cast<i32>(TILEDATA_HEADER)) return -1;
    u8* block = static_cast<u8*>(mem_GetMemGroupEx(static_cast<u32>(size), 4, 0, "PolyTrn TileData", POLYTRN_GROUP));
    if (!block) return -1;
    if (file_RawLoadWholeEx(name, block, static_cast<u32>(size)) != size || rd32(block) != TILEDATA_MAGIC ||
        !countFits(rd32(block + 4), static_cast<u32>(size))) {
        if (rd32(block) == TILEDATA_MAGIC) util_ErrorLog("Polytrn: tile data count does not fit the file, dropped");
        mem_FreeMem(block);
        return -1;
    }
    take(block, rd32(block + 4), 0);
    return 0;
}

void tiledata_Free() {
    if (tiledata_Data.block) mem_FreeMem(tiledata_Data.block);
    tiledata_Data = TileData{nullptr, 0, 0, 0, 0};
}

TileEntry tiledata_GetEntry(u32 index) {
    TileEntry e{0, 0, 0, 0};
    // The bound is count, not total: entries a client has yet to receive read as zeros, as does an
    // index past the end.
    if (!tiledata_Data.block || index >= tiledata_Data.count) return e;
    const u8* p = tiledata_Data.block + TILEDATA_HEADER + index * TILEDATA_ENTRY;
    e.x = static_cast<i32>(rd32(p));
    e.y = static_cast<i32>(rd32(p + 4));
    e.cell = p[8];
    e.orientation = p[9];
    return e;
}

i32 tiledata_Overlaps(i32 x, i32 rowY, i32 r) {
    const TileData& t = tiledata_Data;
    if (!t.block) return 0;
    const i64 x0 = static_cast<i64>(x) - r, x1 = static_cast<i64>(x) + r;
    const i64 y0 = static_cast<i64>(rowY) - r, y1 = static_cast<i64>(rowY) + r;
    for (u32 i = 0; i < t.count; i++) {
        const u8* p = t.block + TILEDATA_HEADER + i * TILEDATA_ENTRY;
        // y is negated into the row direction, in 64 bits because the lowest i32 has no positive
        // i32. The square then covers ey to ey + 16 units (0x100000). Touching edges meet: in x, a
        // square at 0 and a box starting at 16 overlap.
        i64 ex = static_cast<i32>(rd32(p)), ey = -static_cast<i64>(static_cast<i32>(rd32(p + 4)));
        if (ex <= x1 && ex + 0x100000 >= x0 && ey <= y1 && ey + 0x100000 >= y0) return 1;
    }
    return 0;
}

// The caller repeats with the moved *next while the result is 0. With 10 entries and 100 bytes of
// room the first record takes 20 + 6 * 12 = 92 bytes and sets *next to 6; the second holds the
// other 4 in 52 bytes, returns 1 and leaves *next at 6.
i32 tiledata_WriteStream(u8* out, u32 room, i32* next, u32* length) {
    const TileData& t = tiledata_Data;
    *length = 0;
    i32 i = *next;
    if (!t.block || i < 0 || static_cast<u32>(i) > t.count || (i > 0 && static_cast<u32>(i) == t.count)) return 1;
    u32 at;
    // Without its header a client cannot take the first record.
    if (i == 0 && room < 4 + TILEDATA_HEADER) return -1;
    if (i == 0) {
        wr16(out, 0xFFFF);
        memcpy(out + 4, t.block, TILEDATA_HEADER);
        at = 4 + TILEDATA_HEADER;
    } else {
        if (room < 4) return -1;
        wr16(out, static_cast<u32>(i));
        at = 4;
    }
    u32 n = static_cast<u32>(i);
    // A record without room for one entry would never move on.
    while (room - at >= TILEDATA_ENTRY && n < t.count) {
        memcpy(out + at, t.block + TILEDATA_HEADER + n * TILEDATA_ENTRY, TILEDATA_ENTRY);
        at += TILEDATA_ENTRY;
        n++;
    }
    if (n == static_cast<u32>(i) && n < t.count) return -1;
    wr16(out + 2, n);
    *length = at;
    if (n < t.count) {
        *next = static_cast<i32>(n);
        return 0;
    }
    return 1;
}

i32 tiledata_ReadStream(const u8* record, u32 length) {
    if (!record || length < 4) return 1;
    u32 first = rd16(record), end = rd16(record + 2);
    const u8* entries;
    u32 total;
    bool header = first == 0xFFFF;
    if (header) {
        if (length < 4 + TILEDATA_HEADER || rd32(record + 4) != TILEDATA_MAGIC) return 1;
        total = rd32(record + 8);
        if (total > TILEDATA_MAX_ENTRIES) return 1;
        first = 0;
        entries = record + 4 + TILEDATA_HEADER;
    } else {
        // A later record fills only a client's copy; a file loaded on the host is not written
        // into.
        if (!tiledata_Data.block || !tiledata_Data.isCopy) return 1;
        total = tiledata_Data.total;
        entries = record + 4;
    }
    // Everything is checked before anything held is touched.
    if (first > end || end > total) return 1;
    if (static_cast<u64>(end - first) * TILEDATA_ENTRY > static_cast<u64>(record + length - entries)) return 1;
    if (header) {
        u64 bytes = TILEDATA_HEADER + static_cast<u64>(total) * TILEDATA_ENTRY;
        u8* block = static_cast<u8*>(
            mem_GetMemGroupEx(static_cast<u32>(bytes), 4, 0, "PolyTrn MP TileData", POLYTRN_GROUP));
        if (!block) return 1;
        memset(block, 0, bytes);
        memcpy(block, record + 4, TILEDATA_HEADER);
        take(block, total, 1);
    }
    TileData& t = tiledata_Data;
    memcpy(t.block + TILEDATA_HEADER + first * TILEDATA_ENTRY, entries, (end - first) * TILEDATA_ENTRY);
    // A record received twice adds to streamed twice, while count below only moves forward.
    t.streamed += end - first;
    // The host sends the entries in order: those received so far are in use.
    if (end > t.count) t.count = end;
    return 0;
}
