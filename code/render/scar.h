// Scars: the marks rounds and blasts leave on objects. Surface decals are single quads
// laid on the plane of the hit triangle, kept in a ring of 1024; attached decals are
// copies of the object's own model triangles (every level) around the point with new
// texture coordinates, kept in a private 1 MB arena that evicts the least recently
// marked object when full. Window glass is found through the glass table (pane groups of
// building models and the model points that mark the panes). Main thread only.
#pragma once
#include "core/mem.h"
#include "platform/types.h"

struct dcb;
struct SegmentTest;
class GTexture;
class GMaterial;
struct ModelHeader;
struct RModel;

constexpr i32 SCAR_TEXTURES = 26;
constexpr i32 SCAR_RING = 1024;
constexpr i32 SCAR_GLASS_ROWS = 29;
constexpr u32 SCAR_ARENA_SIZE = 0x100000;
constexpr i32 SCAR_LEVELS = 8;

struct ScarTexture {
    char name[16];
    GTexture* texture;
    GMaterial* material;
    u32 flags;
};

struct ScarType {
    i32 type;
    i32 first, last;  // texture rows
    i32 half;         // 16.16
};

struct GlassPane {
    char group[16];
    char point[16];
    char model[32];
    char effects[3][32];
    u8 type;
    i32 hitBox;  // 16.16 half size
    i32 usePanePoint;
    i32 attach;
};

struct SurfaceDecal {
    i32 normal[3];
    i32 tangent[3];
    i32 bitangent[3];
    i32 position[3];
    i32 half;
    ScarTexture* row;  // null = empty record
    dcb* object;       // null = detached
};

// The attached vertex (44 bytes, FVF 0x252).
struct ScarVertex {
    f32 pos[3];
    f32 normal[3];
    u32 diffuse;
    f32 uv0[2];
    f32 uv1[2];
};
static_assert(sizeof(ScarVertex) == 44, "the attached vertex is 44 bytes");

struct SurfaceVertex {
    f32 pos[3];
    u32 diffuse;
    f32 uv[2];
};
static_assert(sizeof(SurfaceVertex) == 24, "the surface vertex is 24 bytes");

struct AttachedDecal {
    ScarTexture* row;
    i32 position[3];
    i32 half;
    i32 levelCount;
    i32 faceCount[SCAR_LEVELS];
    i32 vertexCount[SCAR_LEVELS];
    i32 faceRoom[SCAR_LEVELS];    // entries the arrays hold (they grow by doubling)
    i32 vertexRoom[SCAR_LEVELS];
    u16* faces[SCAR_LEVELS];      // 3 indices a face
    ScarVertex* vertices[SCAR_LEVELS];
    i32 drawn;
    AttachedDecal* next;
};

// An object's decal list ("SCAR RNDR INFO") and the tick of its latest decal, by object
// slot.
struct ScarObjectInfo {
    i32 count;
    AttachedDecal* first;
    u32 latestTick;
    i32 hasHeader;
};

struct ScarState {
    SurfaceDecal ring[SCAR_RING];
    i32 writePos;
    SurfaceDecal* visible[SCAR_RING];
    i32 visibleCount;
    MemArena arena;
    i32 arenaOk;
    dcb* protectedObject;
};
extern ScarState scar;
extern ScarTexture scar_Textures[SCAR_TEXTURES];
extern const GlassPane scar_GlassTable[SCAR_GLASS_ROWS];

// The hit test of a decal: a collision result (node = hitSubowner, triangle within it
// = hitSsubowner).
void scar_AddImpact(dcb* object, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type);
i32 scar_HitGlass(const char* group, dcb* object, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type);
void scar_BreakGlassInRadius(dcb* object, const i32* centre, i32 radius, const char* group);
void scar_AddSurface(dcb* object, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type, i32 randomTurn);
i32 scar_AddToObject(dcb* object, const SegmentTest* hit, i32 x, i32 y, i32 z, i32 type, i32 useTypeSize);
i32 scar_ClearForObject(dcb* object);
void scar_FreeObjectScars(dcb* object);
i32 scar_ExistsAt(dcb* object, const i32* point);
void scar_GatherVisible();
void scar_DrawAll();
void scar_DrawForObject(dcb* object, i32 level);
void scar_NewFrame();
i32 scar_MissionStart();
void scar_LoadTextures();
void scar_CreateBuffers();
void scar_ReleaseBuffers();
void scar_Reset();
void scar_EndMission();
void scar_ShutdownHook();

// The type's texture row (a random one of its rows), null for a type without texture;
// the type's half size (16.16).
ScarTexture* scar_PickTexture(i32 type);
i32 scar_TypeSize(i32 type);
const GlassPane* scar_FindGlass(const char* group, const char* model);
ScarObjectInfo* scar_InfoOf(const dcb* object);
i32 scar_TriangleTouchesCube(const dcb* object, const f32* const* corners, const i32* point, i32 half);
// The planar texture coordinates of a triangle's three corners (model space, graphics
// axes) for a decal centred at c (model space, graphics axes) of half size s units.
void scar_PlanarUV(const f32* c, const f32* const* corners, f32 s, f32 (*uv)[2]);

// The level of the deepest of the model's levels (at most 8) whose switch size the
// distance exceeds; null when it exceeds none.
RModel* scar_PickMeshByDistance(const ModelHeader* model, i32 distance);
// The value paired with the key in count {key, value} pairs, or the key itself.
i32 scar_FindPair(i32 key, const i32* pairs, i32 count);

// Vector routines for the whole program.
void fxvec_Cross(const i32* a, const i32* b, i32* out);
void fvec_Cross(const f32* a, const f32* b, f32* out);
f32 fvec_Dot(const f32* a, const f32* b);
f32 fvec_Length(const f32* a);
void fvec_Sub(const f32* a, const f32* b, f32* out);
void fvec_Add(const f32* a, const f32* b, f32* out);
f32 scar_VecNormalize(const f32* in, f32* out);
