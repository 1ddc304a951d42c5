// Ground grass: near the camera the terrain's finest cells are covered with tufts of a
// small model. Each visible cell gets a patch of up to 49 tufts placed, turned, sized
// and coloured from the height field and the colour map, kept in a fixed cache of
// slices of one vertex and one index buffer, built once and drawn from the cache until
// its slot is wanted for another cell.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

struct ModelHeader;
struct ModelMaterial;

constexpr u32 GRASS_FVF = 0x252;  // position, normal, diffuse, two texture pairs
constexpr i32 GRASS_SLOTS = 128;
constexpr i32 GRASS_NEW_CELLS = 64;
constexpr u32 GRASS_EMPTY_CELL = 0x80000000u;  // key bit: a cell that stays empty

struct GrassVertex {
    f32 x, y, z;
    f32 nx, ny, nz;
    u32 diffuse;
    f32 u0, v0, u1, v1;
};
static_assert(sizeof(GrassVertex) == 44, "grass vertex layout");

struct GrassSlot {
    i32 key;  // -1 empty
    u32 lastFrame;
    i32 startIndex;
    i32 indexCount;
    i32 vertexCount;
    i32 zero;
};

struct GrassState {
    i32 setIndex;
    IDirect3DVertexBuffer8* vertices;
    IDirect3DIndexBuffer8* indices;
    u32 usage;
    u32 lockFlags;
    i32 verticesPerPatch;
    i32 indicesPerPatch;
    i32 patchCount;
    GrassSlot slots[GRASS_SLOTS];
};

// The grass model's parts the patches are made of (set 0).
struct GrassSet {
    ModelHeader* model;
    const GrassVertex* vertices;
    i32 vertexCount;  // V
    const u16* indices;
    i32 indexCount;   // I
    ModelMaterial* material;
};

struct GrassPatch {
    IDirect3DVertexBuffer8* vertices;
    IDirect3DIndexBuffer8* indices;
    i32 baseVertex;
    i32 vertexCount;
    i32 startIndex;
    i32 indexCount;
    i32 zero;
};

extern GrassState grass_State;
extern GrassSet grass_Set;
extern u32 grass_Frame;

void grass_Init(i32 fieldSize, i32 tileSize);
// Uses the set as given (its arrays must outlive the grass): tests and tools.
void grass_UseSet(const GrassSet* set);
void grass_CreateBuffers(i32 set);
void grass_Release();
// Brings the cells (keys of the terrain render) into the cache.
void grass_Update(i32 set, const u32* keys, i32 count);
// 0 with the patch of the cell (its model material applied), -1 without.
i32 grass_GetPatch(i32 set, u32 key, GrassPatch* out);
void grass_ReleaseBuffers();
void grass_DeviceLost();
void grass_DeviceRestored();
// One patch into the locked slices; its index and vertex counts. The tufts are drawn
// from the standard generator.
void grass_FillPatch(u32 key, GrassVertex* vertices, u16* indices, i32* indexCount, i32* vertexCount);
// Patches that fit 16-bit indices over one buffer: min(128, 65534 / (49 V)).
i32 grass_PatchCountFor(i32 vertexCount);
// The near cells' grass of the main view, after the tiles (the terrain render).
void grass_DrawNear(const u32* keys, i32 count, const f32* eye);
