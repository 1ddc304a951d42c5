// Mirror surfaces and projected lights, the two optional features of a level that change
// how r3d_DrawObject draws it: a flat mirror shows the model (and, through the scene's
// callback, the world) reflected in its plane, faded with the distance from the plane,
// inside the surface only; a projector draws the model once plainly and once more per
// projected light with its texture mapped on through a projection.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"
#include "render/model.h"

typedef void (*R3dReflectionFn)(u32 a, u32 b);

struct R3dReflectionState {
    i32 running;         // a reflection callback is drawing the world mirrored
    FloatMatrix matrix;  // the reflection of the mirror being drawn
    FloatMatrix fade;    // its fade texture matrix, for the callback
    R3dReflectionFn callback;
    u32 a, b;
};
extern R3dReflectionState r3d_Reflection;

constexpr i32 R3D_PROJECTOR_QUEUE = 8;

struct ProjectorQueueEntry {
    ProjectorRecord record;
    FloatMatrix toProjector;  // object to projector
    f32 direction[3];         // in object space
};
struct R3dProjectorQueue {
    ProjectorQueueEntry entries[R3D_PROJECTOR_QUEUE];
    i32 count;
};
extern R3dProjectorQueue r3d_Projectors;

void r3d_SetReflectionCallback(R3dReflectionFn fn, u32 a, u32 b);
void r3d_ClearProjectorQueue();
void r3d_QueueProjectors(ModelHeader* model, const FloatMatrix* objectMatrix);

// Steps of the model draws.
void r3d_MirrorPasses(RModel* level, FloatMatrix* nodes);
void r3d_ProjectorPasses(RModel* level, FloatMatrix* nodes);
void r3d_SkinnedProjectorPasses(RModel* level, FloatMatrix* nodes);
