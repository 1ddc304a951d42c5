// Object shadows on the terrain, each drawn on a small grid mesh that follows the ground
// under its object: blob shadows (kind 0) for ground objects whose item names a shadow
// texture, laid flat and turned with the heading; projected shadows (other kinds, the
// player's craft) whose silhouette is rendered each frame into a target as seen from the
// sun and laid where the sun ray from the craft meets the ground. Buildings in reach
// are drawn again with the silhouette (the receiver pass). Runs only with
// shadow_quality above 0. Main thread only.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"

struct dcb;
struct ItemDef;
struct RModel;
struct ModelHeader;
class GMaterial;
class GTarget;
class GImage;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

constexpr i32 SHADOW_CASTERS = 256;
constexpr i32 SHADOW_SLOTS = 32;
constexpr i32 SHADOW_GRID_VERTICES = 225;  // 15 x 15
constexpr i32 SHADOW_MAX_HALF = 14;
constexpr u32 SHADOW_FVF = 0x212;
constexpr u32 SHADOW_STRIDE = 40;
constexpr i32 SHADOW_TARGET_SIZE = 256;
constexpr i32 SHADOW_INDEX_COUNT = 6090;  // 6 n^2 for n = 1..14

struct ShadowCaster {
    i32 kind;  // 0 blob, else projected
    dcb* object;  // null in a free record
    i32 hasSlot;
    i32 x, y;  // 16.16, at the last position update
    i32 half;  // grid half width in units, 2..14
    i32 gridSize;  // half + 1
    i32 slot;
    i32 firstVertex;
    i32 originX, originY;  // -1, -1: must build
    f32 centre[3];  // graphics axes
    f32 extent;     // half size of the projection square, units
    i32 radius;     // 16.16, of the last silhouette
};

struct ShadowVertex {
    f32 x, y, z;
    f32 nx, ny, nz;
    f32 u0, v0, u1, v1;
};
static_assert(sizeof(ShadowVertex) == SHADOW_STRIDE, "the grid vertex is 40 bytes");

struct ShadowState {
    ShadowCaster casters[SHADOW_CASTERS];
    i32 count;  // records handed out
    i32 order[SHADOW_CASTERS];  // the records by distance, nearest first
    i32 slots[SHADOW_SLOTS];
    f32 sun[3];
    u32 caps6;  // capability word 6: darker shadows when set
    IDirect3DVertexBuffer8* vb;
    IDirect3DIndexBuffer8* ib;
    GTarget* target;
    GMaterial* unused;
    GMaterial* projected;
    GMaterial* receiver;
    i32 indexStart[SHADOW_MAX_HALF + 1];
    i32 primitives[SHADOW_MAX_HALF + 1];
    i32 vertexCount[SHADOW_MAX_HALF + 1];
    i32 started;  // shadow_Init ran this mission
    GImage* mapIcons;  // the map icons as white with their alpha; kept, not drawn
};
extern ShadowState shadow;

void shadow_Init();
// A handle (record | 0x8000), 0 when all 256 records hold casters.
u16 shadow_AddCaster(dcb* object, i32 kind);
void shadow_RemoveCaster(dcb* object);
void shadow_SetCasterPosition(u16 handle, i32 x, i32 y, i32 z);
void shadow_SortByDistance();
void shadow_BuildGrid(ShadowCaster* c, i32 x, i32 y);
// The silhouette of a projected caster: its world matrix, the level to draw and its
// model; null and null for a destroyed object.
void shadow_RenderCasterImage(u16 handle, const FloatMatrix* world, RModel* level, ModelHeader* model);
void shadow_DrawAll();
i32 shadow_TestReceiver(const i32* position, i32 radius);
void shadow_BeginReceiverPass();
void shadow_EndReceiverPass();
void shadow_CreateTarget();
void shadow_DeleteTarget();
void shadow_CreateBuffers();
void shadow_ReleaseBuffers();
void shadow_CreateMaterials();
void shadow_ReleaseMaterials();
// The map icons picture ("kxmapicn.pcx") as a 2-D image, white with the picture's low
// byte as its alpha; nothing when the picture is missing. Freed at mission end.
void shadow_LoadMapIcons();
void shadow_FreeMapIcons();
// The grid's half size for the item's shadow sizes (units).
i32 shadow_HalfSize(f32 a, f32 b);
// The record of a handle; null for 0, a handle without bit 15 or past the count.
ShadowCaster* shadow_Get(u16 handle);
// Where the sun ray from (x, y, z) first reaches the ground (16.16 world): x and y.
void shadow_GroundAlongSun(i32 x, i32 y, i32 z, i32* outX, i32* outY);
// The blob material of an item (made once from its shadow texture name); null when it
// has none or the texture is missing.
GMaterial* shadow_ItemMaterial(ItemDef* def);
