// Drawing one model: one level of detail of a loaded 3DI model and one world matrix per
// node turned into device calls. Opaque primitives are drawn at once; translucent ones
// go into the alpha queue, drawn far to near when the scene flushes it at the end of a
// pass. Every model draw takes the millisecond time as its draw time and leaves the
// device in the default 3-D state. Main thread only; not re-entrant.
#pragma once
#include "core/fmat.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"
#include "render/model.h"
#include "render/r3dprep.h"

// Draw flags of the mesh loops.
constexpr u32 R3D_DRAW_ALPHA_NOW = 0x8;   // translucent primitives at once, not queued
constexpr u32 R3D_DRAW_NO_ENV = 0x10;     // skinned: no environment pass
constexpr u32 R3D_DRAW_ENV_ONLY = 0x20;   // skinned: the environment pass only

constexpr i32 R3D_ALPHA_QUEUE = 4096;

struct AlphaQueueEntry {
    FloatMatrix world;
    const RenderBinding* binding;
    const MeshPrim* prim;
    f32 depth;
    ModelMaterial* material;  // frame-selected
    MaterialLight light;      // of the primitive's own material, when queued
};

struct R3dAlphaQueue {
    AlphaQueueEntry entries[R3D_ALPHA_QUEUE];
    i32 count;
};
extern R3dAlphaQueue r3d_AlphaQueue;

// Node matrix arrays hold at least 50 matrices (one per possible mesh group).
void r3d_DrawObject(RModel* level, FloatMatrix* nodes);
void r3d_DrawSkinnedObject(RModel* level, FloatMatrix* nodes);
void r3d_DrawMeshes(RModel* level, FloatMatrix* nodes, const FloatMatrix* extra, u32 flags);
void r3d_DrawSkinnedMeshes(RModel* level, FloatMatrix* nodes, const FloatMatrix* extra, u32 flags);
void r3d_QueueAlphaPrim(const FloatMatrix* world, const RenderBinding* binding, const MeshPrim* prim, f32 depth);
void r3d_FlushAlphaQueue();
void r3d_Flush();
void r3d_ClearAlphaQueue();

// The indexed draw of a primitive's index range through one binding half, counted in the
// frame statistics.
void r3d_DrawIndexed(IDirect3DDevice8* dev, const RenderBinding::Half& half, i32 indexStart, u16 indexCount,
                     i32 strip, i32 baseVertex, i32 highest);
// The vertex shader matrix constants of a group (and the texture factor when asked).
void r3d_SetShaderMatrices(IDirect3DDevice8* dev, const FloatMatrix* world, const FloatMatrix* viewProj,
                           bool textureFactor);
