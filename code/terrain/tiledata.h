// Tile data (".TIL"): the ground decals, 16 x 16-unit squares placed in the world, each
// painted from one atlas cell. Loaded on the machine that runs the game server and
// streamed to joining clients in records.
//
// File (little-endian): magic 0x74696C30, u32 entry count, two u32 not read, then 12
// bytes an entry: i32 x, i32 y (16.16, the square's north-west corner: it covers x .. x
// + 16 and world y - 16 .. y), cell index, orientation, two bytes not read.
// Stream record: u16 first entry (0xFFFF: the 16-byte file header follows, entries
// from 0), u16 end (one past the last entry), [header], entries.
#pragma once
#include "platform/types.h"

constexpr u32 TILEDATA_MAGIC = 0x74696C30;
constexpr u32 TILEDATA_HEADER = 16;
constexpr u32 TILEDATA_ENTRY = 12;
constexpr u32 TILEDATA_MAX_ENTRIES = 65534;  // the stream's 16-bit indices, 0xFFFF marking the header

struct TileEntry {
    i32 x, y;
    u8 cell;
    u8 orientation;
};

struct TileData {
    u8* block;       // header and entries as the file lays them out
    u32 count;       // entries in use
    u32 total;       // the header's count (a client's copy fills up to it)
    u32 streamed;    // a client's copy: entries taken from records
    u32 isCopy;      // 1 on a client ("PolyTrn MP TileData")
};

extern TileData tiledata_Data;

// 0 when loaded; -1 when the file is missing, its magic is wrong or its count does not
// fit the file (nothing is kept then).
i32 tiledata_Load(const char* name);
// The same from a whole file in memory.
i32 tiledata_LoadBytes(const void* data, u32 size);
void tiledata_Free();
TileEntry tiledata_GetEntry(u32 index);
// 1 when some entry's square meets the closed box x - r .. x + r by row Y - r .. Y + r.
i32 tiledata_Overlaps(i32 x, i32 rowY, i32 r);
// Fills a record of at most `room` bytes from entry *next on: 0 while entries remain
// (*next moved on), 1 when the last entry went out or there is no tile data (length 0),
// -1 when the room holds no entry, or the first record not its header (length 0).
i32 tiledata_WriteStream(u8* out, u32 room, i32* next, u32* length);
// Takes a record of `length` bytes from a peer: 0 taken, 1 refused (what was held is
// kept).
i32 tiledata_ReadStream(const u8* record, u32 length);
