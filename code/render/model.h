// The model manager as the world meets it: loaded models found by name, with the parts,
// hit polygons, convex volumes, levels of detail and named points that hits, sight and
// falls read. Until models are read from their files, the models a mission can load
// are the ones registered by name; model_BuildBox makes a simple box model and
// registers it (the tests' and the demo's stand-in geometry).
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct RModel;
struct CModel;

// The handlers an object-type tag selects (draw, channel hook, transform).
typedef i32 (*ObjDrawFn)(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
typedef void (*ObjHookFn)(dcb* object);
// One fixed matrix per collision node of the model, in the shared transform array.
typedef FixMatrix* (*ObjTransformFn)(CModel* model, dcb* object, u32 unused);

constexpr i32 MODEL_LEVELS = 4;

// A named point: position and direction in model space (16.16), the collision part it
// moves with, and its name.
struct ModelPoint {
    i32 x, y, z;
    i32 dx, dy, dz;
    i32 part;
    u32 spare;
    char name[16];
};

// Collision vertex, 1/256 units.
struct CModelVertex {
    i16 x, y, z;
    i16 pad;
};

// Face normal at 2^14 and the plane selector (the axis of the normal's largest part).
struct CModelNormal {
    i16 x, y, z;
    u16 plane;
};

// Hit polygon flag bits.
constexpr u32 CTRI_EITHER_SIDE = 0x1;
constexpr u32 CTRI_SEE_THROUGH = 0x2;
constexpr u32 CTRI_NEVER_HIT = 0x100;
constexpr u32 CTRI_FRONT_ONLY = 0x800;

// A hit polygon: three vertex indices of its part, its normal, the plane distance
// (16.16, normal . p for points p of the face), its box (min x, max x, min y, max y,
// min z, max z, 16.16), flags and surface material.
struct CModelTri {
    i16 v[3];
    i16 normal;
    i32 planeDist;
    i32 box[6];
    u32 flags;
    u8 material;
    u8 pad[3];
};

// A plane of a convex volume: inward normal at 2^14, distance 16.16 (inside where
// n . p >= d).
struct CModelPlane {
    i32 nx, ny, nz;
    i32 d;
};

constexpr u32 CVOLUME_PLANES = 1;

struct CModelVolume {
    u32 kind;  // 1: a list of planes
    i32 planeCount;
    CModelPlane* planes;
};

constexpr u32 CPART_BREAKABLE = 0x2;

struct CModelPart {
    u32 flags;
    i32 vertexCount;
    CModelVertex* vertices;
    i32 triCount;
    CModelTri* tris;
    i32 normalCount;
    CModelNormal* normals;
    i32 volumeCount;
    CModelVolume* volumes;
    i32 node;      // the node that moves the part
    i32 pivot[3];  // 16.16
};

// The collision side of a model.
struct CModel {
    i32 box[6];  // min x, max x, min y, max y, min z, max z (16.16)
    i32 partCount;
    CModelPart* parts;
    i32 pointCount;  // the point list the mission start snaps with
    i32 (*points)[3];
};

constexpr u32 RMODEL_SKINNED = 0x1;

// One level of detail.
struct RModel {
    u32 flags;
    i32 partCount;
};

struct ModelHeader {
    char name[32];  // with its ".3DI" extension
    i32 lodCount;
    i32 switchSize[MODEL_LEVELS];  // level distance thresholds, largest first
    u32 drawType[MODEL_LEVELS];    // the four object-type tags
    i32 boundingRadius;            // 16.16
    i32 halfWidth;                 // horizontal half-size, 16.16
    i32 halfHeight;                // vertical half-size, 16.16
    i32 lowestPoint;               // offset of the lowest point below the origin, 16.16
    ObjDrawFn drawHandler[MODEL_LEVELS];  // bound to the tags when the model is loaded
    ObjTransformFn transformHandler;      // bound to the first tag
    CModel* cmodel;
    RModel* level[MODEL_LEVELS];
    i32 pointCount;
    ModelPoint* points;
};

// Finds a model by name (".3DI" replaces an extension or is added); *loaded is 1 only
// when this call loaded it. Null when there is no such model.
ModelHeader* model_FindOrLoad(const char* name, i32* loaded);
// The model's first point of that name (without case), or null.
ModelPoint* model_FindPoint(ModelHeader* model, const char* name);
// A non-zero value lifts the texture size cap for the following load; 0 restores it.
void model_SetTextureSizeCap(i32 lift);
// Frees every model loaded for the mission; the registered models go with them.
void model_FreeAll();

// Makes the model loadable by its name (the caller keeps it); 0, or -1 when the list
// is full or the name is empty.
i32 model_Register(ModelHeader* model);
// A box model of the given half sizes (16.16, centred on the origin in x and y, from
// z = 0 up to 2 x hz): one part of 8 vertices and 12 hit polygons, one convex volume
// of 6 planes, one level, tags "gnrc", and a named point when pointName is given.
// Registered under name; null when the pool of built models is used up.
ModelHeader* model_BuildBox(const char* name, i32 hx, i32 hy, i32 hz, const char* pointName = nullptr,
                            i32 px = 0, i32 py = 0, i32 pz = 0);
