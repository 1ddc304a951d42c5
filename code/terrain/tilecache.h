// The tile texture cache: every drawn terrain tile gets a 128 x 128 texture composed on
// the card from its quadrant's colour texture, the ground decals of the tile data, the
// burn marks of explosions and (with shadows on) the shadows of decorations standing on
// it. The 48 most recently used compositions are kept; entries used in this or the
// previous frame are never taken, so a frame with more tiles draws the rest plainly.
#pragma once
#include "platform/types.h"

class GTarget;
class GTexture;
class GMaterial;

constexpr i32 TILECACHE_ENTRIES = 48;
constexpr i32 TILECACHE_SIDE = 128;
constexpr i32 TILECACHE_MARKS = 4096;
constexpr i32 TILECACHE_BURN_TEXTURES = 5;
constexpr i32 TILECACHE_NEVER = 0x12345678;

struct TileCacheEntry {
    i32 level;  // -1 free
    u32 key;    // 0xFFFFFFFF free
    i32 rowOffset, columnOffset;  // world units
    u32 frame;
    GTarget* target;
};

struct BurnMark {
    i32 texture;
    i32 x0, y0, x1, y1;  // 16.16; y0 the southern edge
};

struct TileCache {
    TileCacheEntry entries[TILECACHE_ENTRIES];
    GTarget* shadowTarget;
    BurnMark marks[TILECACHE_MARKS];
    i32 markCount;
    GTexture* burn[TILECACHE_BURN_TEXTURES];
    GMaterial* burnMaterial[TILECACHE_BURN_TEXTURES];
    u32 compositions;  // since the targets were made
    u32 tint, halfTint;  // the terrain tint and its half (polytrn_SetTint)
};
extern TileCache tilecache_Cache;

extern const char* const tilecache_BurnNames[TILECACHE_BURN_TEXTURES];

void polytrn_AddScorch(i32 x, i32 y, i32 kind);
void polytrn_AddScorchSized(i32 x, i32 y, i32 kind, i32 halfSize);
// Frees every entry whose tile meets the rectangle; the marks stay.
void polytrn_RemoveScorches(const i32* a, const i32* b);
void polytrn_SetTint(u32 rgb);
void polytrn_LoadBurnTextures();
void polytrn_FreeBurnTextures();

void tilecache_Compose(i32 level, u32 key, i32 rowOffset, i32 columnOffset);
void lod_BindTileTexture(i32 level, u32 key, i32 rowOffset, i32 columnOffset, i32 pass, i32 waterClip);
void tilecache_CreateTargets();
void tilecache_ReleaseTargets();
void tilecache_Reset();
void tilecache_InvalidateAll();
// The entry of a tile, or -1.
i32 tilecache_Find(i32 level, u32 key, i32 rowOffset, i32 columnOffset);
