// PolyData index pass and tile decoding.
#include "terrain/lod.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"
#include "terrain/polytrn.h"

// Checks a PolyData stream once when it is loaded, then turns single tiles of it into vertices and
// index strips on request. Loading walks the bit stream and stores where the tiles' records and
// strips begin; decoding seeks straight to those offsets and relies on that walk instead of
// checking again. The block, the offsets and the current chunk length sit in lod_Storage, and one
// bit reader serves both loading and decoding. So lod_BeginStrips must come directly before its
// run of lod_ReadStrip calls, with no vertex decoding in between. A refused stream leaves no
// tiles, and the decoders then yield nothing.
LodStorage lod_Storage;

namespace {

BitStream g_reader;
LodHeader g_header;

void refuse(const char* why, i32 level, i32 tile) {
    char msg[128];
    snprintf(msg, sizeof msg, "Polytrn: PolyData refused: %s (level %d, tile %d)", why, level, tile);
    util_ErrorLog(msg);
}

// Zeroes whole levels, so a scale set through lod_SetLevelScale is lost on a reload, and tileCount
// 0 marks the level as absent.
void clearLevels() {
    for (LodLevel& l : lod_Storage.levels) {
        if (l.decoded) mem_FreeMem(l.decoded);
        memset(&l, 0, sizeof l);
    }
}

void freeStream() {
    g_reader.Attach(nullptr, 0);
    if (lod_Storage.stream) mem_FreeMem(lod_Storage.stream);
    lod_Storage.stream = nullptr;
    lod_Storage.streamSize = 0;
}

u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }

// Reads every record of the stream, checking that it holds together: every count
// inside the file, every index below the tile's vertex count, chunks that move on, the
// eight strips the decoder reads. False after a log line.
bool indexPass(i32 levels) {
    LodStorage& s = lod_Storage;
    BitStream& b = g_reader;
    const u64 end = static_cast<u64>(s.streamSize) * 8;
    b.Seek(LOD_HEADER_BYTES, 0);
    for (i32 l = 0; l < levels; l++) {
        LodLevel& lv = s.levels[l];
        i32 size = s.fieldSize >> l;
        i32 side = s.fieldSize / size;
        i32 maxN = 0, maxIndices = 0;
        u32 shared = 0;
        for (i32 t = 0; t < side * side && !shared; t++) {
            b.Align4();
            u32 record = b.bytePos;
            b.Skip(20);
            u32 n = b.ReadBits(16), w = b.ReadBits(4), strips = b.ReadBits(7);
            // A shared record ends the level's loop: the next level's records follow it directly,
            // and the decoders use entry 0 for any key.
            shared = b.ReadBits(1);
            u32 chunk = b.ReadBits(8);
            b.Skip(n * 2 * w);
            // The limit is the file's own size: the four zero bytes behind it may be loaded by the
            // reader but must not count as data.
            if (b.BitOffset() > end) return refuse("vertices past the end", l, t), false;
            b.Align4();
            u32 stripPart = b.bytePos;
            if (strips != LOD_STRIPS) return refuse("strip count not 8", l, t), false;
            i64 sum = 0;
            for (u32 k = 0; k < strips; k++) {
                b.AlignByte();
                u32 m = b.ReadBits(16);
                b.Skip(16);
                if (b.BitOffset() > end) return refuse("strip past the end", l, t), false;
                // With a chunk length of 0 the loop below would take 0 indices a turn and never
                // end.
                if (m > 0 && chunk == 0) return refuse("chunk length 0", l, t), false;
                for (u32 left = m; left > 0;) {
                    u32 c = left < chunk ? left : chunk;
                    u32 fw = b.ReadBits(4), base = b.ReadBits(12);
                    if (b.BitOffset() + static_cast<u64>(c) * fw > end)
                        return refuse("indices past the end", l, t), false;
                    for (u32 i = 0; i < c; i++)
                        if (base + b.ReadBits(fw) >= n) return refuse("index beyond the vertices", l, t), false;
                    left -= c;
                }
                // The sum over the eight strips matters, not the longest strip, because
                // lod_FillSlots packs all eight one after another into a slot.
                sum += m;
            }
            lv.recordOffset[t] = record;
            lv.stripOffset[t] = stripPart;
            if (static_cast<i32>(n) > maxN) maxN = static_cast<i32>(n);
            if (sum > maxIndices) maxIndices = static_cast<i32>(sum);
        }
        lv.tileSize = size;
        lv.tileCount = side * side;
        lv.shared = shared;
        lv.maxVertices = maxN;
        lv.maxIndices = maxIndices;
    }
    return true;
}

void readStream(i32 levels) {
    LodStorage& s = lod_Storage;
    g_reader.Attach(s.stream, s.streamSize + 4);
    if (levels > s.levelCount) levels = s.levelCount;
    if (levels < 1) return;
    if (!indexPass(levels)) {
        // Levels accepted before the bad record are dropped too: their offsets point into a block
        // that is about to be freed.
        clearLevels();
        freeStream();
    }
}

// Bits above the low ten of row and column, the sea bits among them, drop out, so flagged and
// plain keys reach the same record. For a 1024 field with 256-sample tiles, row 300 and column 600
// give 4 * 1 + 2 = tile 6.
u32 tileIndex(const LodLevel* level, u32 key) {
    i32 row = static_cast<i32>(key & 1023), column = static_cast<i32>((key >> 16) & 1023);
    i32 size = level->tileSize;
    return static_cast<u32>((lod_Storage.fieldSize / size) * (row / size) + column / size);
}

}  // namespace

void lod_Setup(i32 fieldSize, i32 finestTile, const u16* field, const char* polyDataName) {
    LodStorage& s = lod_Storage;
    lod_Free();
    s.fieldSize = fieldSize;
    s.fieldMask = fieldSize - 1;
    s.field = field;
    s.levelCount = 0;
    // Each level halves the tile; at most 8 levels and 1024 tiles a level are kept.
    for (i32 size = fieldSize; finestTile > 0 && size >= finestTile && s.levelCount < LOD_MAX_LEVELS; size >>= 1) {
        i32 side = fieldSize / size;
        // side is the number of tiles along one edge, so a 1024 field stops after its 32-sample
        // tiles: 32 * 32 = 1024 still fits the offset arrays, 64 * 64 does not.
        if (side * side > LOD_MAX_TILES) break;
        s.levelCount++;
    }
    lod_ReadPolyData(polyDataName);
}

void lod_ReadPolyData(const char* name) {
    if (!name || !name[0] || !file_ExistsEx(name)) return;
    i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size < 0) return;
    LodStorage& s = lod_Storage;
    freeStream();
    clearLevels();
    // Four bytes more: the reader loads 32 bits at a time.
    s.stream = static_cast<u8*>(
        mem_GetMemGroupEx(static_cast<u32>(size) + 4, 4, 0, "LodStorageStream", POLYTRN_STREAM_GROUP));
    if (!s.stream) return;
    memset(s.stream + size, 0, 4);
    if (file_RawLoadWholeEx(name, s.stream, static_cast<u32>(size)) != size || size < static_cast<i32>(LOD_HEADER_BYTES)) {
        if (size < static_cast<i32>(LOD_HEADER_BYTES)) refuse("shorter than its header", -1, -1);
        freeStream();
        return;
    }
    s.streamSize = static_cast<u32>(size);
    readStream(rd16(s.stream + 6));
}

void lod_ReadPolyDataBytes(const void* data, u32 size) {
    LodStorage& s = lod_Storage;
    // The old block is freed before the copy, so data must not point into it.
    freeStream();
    clearLevels();
    if (size < LOD_HEADER_BYTES || size > 0x7FFFFFF0u) {
        refuse("shorter than its header", -1, -1);
        return;
    }
    s.stream = static_cast<u8*>(mem_GetMemGroupEx(size + 4, 4, 0, "LodStorageStream", POLYTRN_STREAM_GROUP));
    if (!s.stream) return;
    memcpy(s.stream, data, size);
    memset(s.stream + size, 0, 4);
    s.streamSize = size;
    readStream(rd16(s.stream + 6));
}

void lod_SetLocks(const i32* locks) { memcpy(lod_Storage.locks, locks, sizeof lod_Storage.locks); }

i32 lod_LevelExists(i32 level) {
    return level >= 0 && level < LOD_MAX_LEVELS && lod_Storage.levels[level].tileCount != 0;
}

LodLevel* lod_GetLevel(i32 level) {
    return level >= 0 && level < LOD_MAX_LEVELS ? &lod_Storage.levels[level] : nullptr;
}

void lod_SetLevelScale(LodLevel* level, f32 value) {
    if (level) level->scale = value;
}

i32 lod_MaxVertices(i32 level) { return lod_LevelExists(level) ? lod_Storage.levels[level].maxVertices : 0; }

i32 lod_MaxIndices(i32 level) { return lod_LevelExists(level) ? lod_Storage.levels[level].maxIndices : 0; }

// Fills one static header on each call, so a pointer returned earlier shows the newer file after
// the next call. The last byte of both texts is forced to 0 because the file need not end them.
const LodHeader* lod_GetHeader() {
    const u8* p = lod_Storage.stream;
    if (!p) return nullptr;
    memcpy(g_header.head, p, 6);
    g_header.levels = rd16(p + 6);
    memcpy(g_header.reserved, p + 8, 8);
    memcpy(g_header.name, p + 16, 64);
    memcpy(g_header.author, p + 80, 80);
    g_header.name[63] = 0;
    g_header.author[79] = 0;
    return &g_header;
}

i32 lod_DecodeVertices(const LodLevel* level, u32 key, TileVertex* out) {
    const LodStorage& s = lod_Storage;
    if (!level || !level->tileCount || !s.stream) return 0;
    BitStream& b = g_reader;
    u32 t = level->shared ? 0 : tileIndex(level, key);
    b.Seek(level->recordOffset[t], 0);
    b.Skip(20);
    i32 n = static_cast<i32>(b.ReadBits(16));
    u32 w = b.ReadBits(4);
    b.Skip(16);
    i32 row = static_cast<i32>(key & 1023), column = static_cast<i32>((key >> 16) & 1023);
    // Locks come in pairs per 512-sample quadrant, picked by the tile's corner: row 600, column
    // 100 uses locks 4 and 5.
    const i32* lock = s.locks + (column < 512 ? (row < 512 ? 0 : 4) : (row < 512 ? 2 : 6));
    const bool sea = (key & LOD_KEY_SEA) != 0;
    const f32 size = static_cast<f32>(level->tileSize);
    for (i32 i = 0; i < n; i++) {
        i32 f1 = static_cast<i32>(b.ReadBits(w)), f2 = static_cast<i32>(b.ReadBits(w));
        // A locked axis wraps inside its own quadrant, an open one across the field. Column 448
        // with offset 64 reads sample column 0 when locked and 512 when open.
        i32 ci = lock[0] ? ((column + f1) & 511) + (column & 512) : (column + f1) & 1023;
        i32 ri = lock[1] ? ((row + f2) & 511) + (row & 512) : (row + f2) & 1023;
        TileVertex& v = out[i];
        // The offset is added after the mask, so the far edge of a quadrant's last tile lies at
        // 1024 rather than jumping back to 0.
        v.x = static_cast<f32>(2 * ((row & 511) + f2));
        v.z = static_cast<f32>(2 * ((column & 511) + f1));
        v.y = s.field ? static_cast<f32>(s.field[ri * 1024 + ci]) / 256.0f : 0.0f;
        v.colour = 0xFFFFFFFF;
        v.tu0 = static_cast<f32>(f1) / size;
        v.tv0 = static_cast<f32>(f2) / size;
        v.tu1 = static_cast<f32>(column + f1) * 0.125f;
        v.tv1 = static_cast<f32>(row + f2) * 0.125f;
        if (sea) {
            v.y = 0.0f;
            v.tu0 = v.tv0 = 0.0f;
        }
    }
    return n;
}

void lod_BeginStrips(const LodLevel* level, u32 key) {
    if (!level || !level->tileCount || !lod_Storage.stream) {
        // Chunk length 0 tells lod_ReadStrip to report empty strips instead of reading on from an
        // earlier position.
        lod_Storage.chunkLength = 0;
        return;
    }
    BitStream& b = g_reader;
    u32 t = level->shared ? 0 : tileIndex(level, key);
    b.Seek(level->recordOffset[t], 0);
    // 48 bits are the 20 unread ones plus N, W, S and the shared flag (16 + 4 + 7 + 1); the chunk
    // length follows.
    b.Skip(48);
    lod_Storage.chunkLength = static_cast<i32>(b.ReadBits(8));
    b.Seek(level->stripOffset[t], 0);
}

void lod_ReadStrip(u16* out, i32* m, i32* x, i32* f) {
    BitStream& b = g_reader;
    b.AlignByte();
    u32 count = b.ReadBits(16);
    *m = static_cast<i32>(count);
    *x = static_cast<i32>(b.ReadBits(15));
    *f = static_cast<i32>(b.ReadBits(1));
    u32 chunk = static_cast<u32>(lod_Storage.chunkLength);
    if (!chunk || !lod_Storage.stream) {
        *m = 0;
        return;
    }
    for (u32 done = 0; done < count;) {
        // With 20 indices and a chunk length of 8 the chunks hold 8, 8 and 4, each with its own
        // width and base.
        u32 c = count - done < chunk ? count - done : chunk;
        u32 w = b.ReadBits(4), base = b.ReadBits(12);
        for (u32 i = 0; i < c; i++) out[done++] = static_cast<u16>(base + b.ReadBits(w));
    }
}

void lod_Free() {
    LodStorage& s = lod_Storage;
    for (LodLevel& l : s.levels) {
        if (!l.tileCount) break;
        if (l.decoded) mem_FreeMem(l.decoded);
        l.decoded = nullptr;
    }
    clearLevels();
    s.levelCount = 0;
    freeStream();
}
