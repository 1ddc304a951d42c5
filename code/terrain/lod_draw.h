// Level-of-detail selection and tile drawing: the quadtree over the 1024 x 1024 field,
// the per-frame choice of the tiles to draw for a terrain camera, the per-level vertex
// and index buffers whose slots hold decoded tiles (least recently used first), the
// prediction of one tile while the camera moves slowly, and the drawing of the chosen
// tiles on the device with their composed tile textures and the detail pass.
//
// Graphics axes: x' = map row coordinate (-world y), y' = height, z' = map column
// coordinate (world x), in world units.
#pragma once
#include "platform/types.h"

class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

constexpr i32 LOD_DRAW_LIMIT = 224;
constexpr i32 LOD_WANTED_LIMIT = 32;
constexpr i32 LOD_NEAR_LIMIT = 128;
constexpr i32 LOD_SELECT_LEVELS = 7;
constexpr i32 LOD_BUFFER_LEVELS = 8;
constexpr i32 LOD_MAX_SLOTS = 24;  // 12 + 12 at the full detail fraction
constexpr i32 LOD_SLOT_STRIPS = 16;
constexpr i32 LOD_DEPTH_MAX = 6;
constexpr u32 LOD_KEY_FLAG_SEA = 0x80000000;  // flat sea tile from the first quadrant's meshes
constexpr u32 LOD_TILE_FVF = 0x242;           // position, diffuse, two texture pairs

// The terrain camera record (27 words) the per-camera passes fill.
struct TerrainCamera {
    f32 view[16];     // view matrix, row vectors
    f32 position[3];  // graphics axes
    f32 clipHeight;
    f32 lodScale;     // 1.0 main view, 0.1 reflections and cube faces
    f32 drawRange;    // world units; 0 keeps the previous far distance
    i32 wireframe;
    i32 noTexture;    // 1 skips the tile texture passes
    i32 waterClip;    // 1 draws only terrain above the clip height, no sea tiles
    i32 mainView;     // 1 collects grass tiles
    i32 depthCap;     // 100
};
static_assert(sizeof(TerrainCamera) == 27 * 4);

struct LodNode {
    u8 leaf;
    u8 finer;  // below the finest tiles: grass only
    u8 depth;
    i32 row, column, size;  // samples
    f32 box[6];             // x0, y0, z0, x1, y1, z1 within the quadrant
    f32 centre[3];
    f32 radius;
    LodNode* child[4];
};

struct LodManager {
    LodNode* nodes;  // "PolyTrn LOD Nodes"
    i32 count;
    i32 fieldSize, finest;
    f32 planes[4][3];
};

struct LodDrawEntry {
    u32 key;
    i32 level;
    i32 morph;
    f32 rowOffset, columnOffset;  // sector index x 1024
    const LodNode* node;
};

struct LodStrip {
    i32 first;  // index, from the buffer start
    i32 count;  // M
    i32 value;  // X
    i32 flag;   // F: 1 strip, 0 list
};

struct LodSlot {
    u32 key;  // 0xFFFFFFFF free
    u32 stamp;
    i32 strips;
    u8 inUse;
    LodStrip strip[LOD_SLOT_STRIPS];
};

struct LodBuffer {
    i32 level;
    IDirect3DVertexBuffer8* vertices;
    IDirect3DIndexBuffer8* indices;
    u32 usage, lockFlags;
    i32 verticesPerSlot, indicesPerSlot;
    i32 slotCount;
    i32 fills;  // in the last lod_FillSlots
    u32 vertexBytes, indexBytes;
    u32 frame;
    LodSlot slots[LOD_MAX_SLOTS];
};

// The selection and drawing state of the running mission.
struct LodState {
    LodManager manager;
    f32 farDistance;  // 2000 until a camera with a draw range sets it
    u32 tileFrame;
    LodDrawEntry draw[LOD_DRAW_LIMIT];
    i32 drawCount;
    u32 wanted[LOD_SELECT_LEVELS][LOD_WANTED_LIMIT];
    i32 wantedCount[LOD_SELECT_LEVELS];
    u32 nearKeys[LOD_NEAR_LIMIT];
    i32 nearCount;
    i32 levelDraws[LOD_BUFFER_LEVELS];
    i32 triangles;
    i32 filled;       // tiles decoded by the last lod_Update
    i32 predictions;  // prediction runs since the buffers were made
    i32 predicted;    // tiles decoded by prediction, likewise
    u32 textureBinds, textureRenders;
    f32 lastView[16];
    f32 lastPosition[3];
    i32 haveLast;
    f32 detailFraction;
    LodBuffer buffers[LOD_BUFFER_LEVELS];
};
extern LodState lod_State;

// Detail values the lifecycle sets (polytrn_SetDetail) and the selection reads.
struct LodDetail {
    f32 fraction;  // clamp((terrain_detail + 1) x 0.33, 0, 1)
    f32 density;   // fraction x 0.75 + 0.25
    i32 fine;      // terrain_detail 2 or more: tiles down to depth 6
    i32 foliage;
    i32 shadows;
};
extern LodDetail lod_Detail;

i32 lod_CreateManager(i32 fieldSize, i32 finest);
void lod_DestroyManager();
// Slots of a level for its vertices per slot at a detail fraction: min(3 x 4^level,
// 12 + trunc(12 f)), cut so that the slots' vertices stay below 65535.
i32 lod_SlotCount(i32 level, i32 verticesPerSlot, f32 fraction);
void lod_CreateBuffers(f32 fraction);
void lod_ReleaseBuffers();
void lod_Update(const TerrainCamera* camera);
void lod_Draw(const TerrainCamera* camera);
i32 lod_FillSlots(i32 level, const u32* keys, i32 count, i32 mostNew);
// -1 when the key has no slot; else 0 with the buffers, first vertex and strip record.
i32 lod_GetStrip(i32 level, u32 key, i32 morph, IDirect3DVertexBuffer8** vertices, IDirect3DIndexBuffer8** indices,
                 i32* firstVertex, LodStrip* strip);
// -1 for a level without a buffer record; else 0 with the five values.
i32 lod_GetBufferStats(i32 level, i32* fills, i32* slots, i32* vertexBytes, i32* verticesPerSlot, i32* indexBytes);
// Draws of the level this frame (-1 past the deepest level); with -1 the triangle count,
// which is then reset.
i32 lod_GetDrawStats(i32 level);
u32 lod_TakeTextureBinds();
u32 lod_TakeTextureRenders();
// Clears the per-level statistics (the level-of-detail update of the main camera).
void lod_ClearStats();
// The terrain information lines (80 characters each, at most 32).
void polytrn_GetInfoText(char (*lines)[80], i32* lineWidth, i32* lineCount);
