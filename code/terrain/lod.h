// Level-of-detail storage: the PolyData file indexed once at load (a record and a strip
// offset for every tile of every level), and one tile decoded on demand into vertices
// and index strips.
//
// PolyData (little-endian): u16 level count at 6, the terrain name (64 bytes) at 16, the
// author (80 bytes) at 80, and from 160 a bit stream of tile records, level by level,
// tiles row-major. A record: 4-byte aligned; 10 + 10 bits not read; N (16 bits), vertex
// field width W (4), strip count S (7), shared flag (1), chunk length L (8); N vertices
// of two W-bit fields (column, row offsets from the tile's corner); 4-byte aligned
// strips, each byte aligned: M (16), value X (15), flag F (1: triangle strip, 0: list),
// then the M indices in chunks of min(remaining, L): width w (4), base (12), w-bit
// fields, index = base + field.
#pragma once
#include "platform/types.h"
#include "terrain/bitstream.h"

constexpr i32 LOD_MAX_LEVELS = 8;
constexpr i32 LOD_MAX_TILES = 1024;
constexpr u32 LOD_HEADER_BYTES = 160;
constexpr i32 LOD_STRIPS = 8;            // every tile's strips, densest first
constexpr u32 LOD_KEY_SEA = 0xF0000000;  // key bits 28-31: a tile of flat sea

// Tile key: bits 0-11 the row and bits 16-27 the column of the tile's corner sample.
inline u32 lod_TileKey(i32 row, i32 column) { return (static_cast<u32>(column) << 16) | static_cast<u32>(row); }

struct LodLevel {
    i32 tileSize;   // samples
    i32 tileCount;
    u32 recordOffset[LOD_MAX_TILES];  // row-major by tile
    u32 stripOffset[LOD_MAX_TILES];
    void* decoded;
    u32 shared;     // one record serves every tile of the level
    f32 scale;
    i32 maxVertices;
    i32 maxIndices;  // largest sum over a tile's strips
};

struct LodStorage {
    i32 levelCount;
    i32 fieldSize, fieldMask;
    const u16* field;
    u8* stream;
    u32 streamSize;  // the file's bytes
    i32 locks[8];    // top-left x, y, top-right x, y, bottom-left x, y, bottom-right x, y
    i32 chunkLength;
    LodLevel levels[LOD_MAX_LEVELS];
};

// The header as read: the bytes not named are kept as they are.
struct LodHeader {
    u8 head[6];
    u16 levels;
    u8 reserved[8];
    char name[64];
    char author[80];
};

// 32 bytes, the tile vertex of the renderer: position in the quadrant's world units,
// colour, the tile and the colour-map texture coordinates.
struct TileVertex {
    f32 x, y, z;
    u32 colour;
    f32 tu0, tv0, tu1, tv1;
};
static_assert(sizeof(TileVertex) == 32);

extern LodStorage lod_Storage;

void lod_Setup(i32 fieldSize, i32 finestTile, const u16* field, const char* polyDataName);
// Indexes the file; a file that does not hold together is refused (logged): no level
// has tiles.
void lod_ReadPolyData(const char* name);
// The same over a whole file in memory (copied into the stream block).
void lod_ReadPolyDataBytes(const void* data, u32 size);
void lod_SetLocks(const i32* locks);
i32 lod_LevelExists(i32 level);
LodLevel* lod_GetLevel(i32 level);
void lod_SetLevelScale(LodLevel* level, f32 value);
i32 lod_MaxVertices(i32 level);
i32 lod_MaxIndices(i32 level);
const LodHeader* lod_GetHeader();
// The tile's vertices into out (room for the level's largest count); their number.
i32 lod_DecodeVertices(const LodLevel* level, u32 key, TileVertex* out);
void lod_BeginStrips(const LodLevel* level, u32 key);
// The next strip's indices into out (room for the level's largest index sum).
void lod_ReadStrip(u16* out, i32* m, i32* x, i32* f);
void lod_Free();
