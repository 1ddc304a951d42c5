// The per-frame scene render: everything of the 3-D world that is not terrain or sky, for
// one view, in a fixed order of passes and translucent flushes; the reduced reflection
// pass the water calls; the object light sets; the under-water tint. Main thread only,
// inside the device's scene.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"
#include "render/frustum.h"
#include "render/scenedraw.h"
#include "render/scenegather.h"
#include "render/scenenv.h"

// (object_detail x 0.33 + 0.34) x 640 / screen width, set by every scene_RenderFrame.
extern f32 scene_LodScale;
// 0 in scene_RenderFrame, 1 from the middle of scene_RenderReflection.
extern i32 scene_Reflection;
extern FloatMatrix scene_WaterMatrix;
// The run-time copy of object_detail.
extern i32 scene_ObjectDetail;
// The view-effect flags (value 8: no water passes), cleared at mission start.
extern u32 scene_ViewEffectFlags;

void scene_RenderFrame(ViewRecord* view, i32 drawOwnWeapon, i32 skipHook);
void scene_RenderReflection();
void scene_PrepareWaterMatrix();
void scene_ApplyEnvLights();
void scene_SetObjectLights(const i32* position, i32 shade);
void scene_SetShadedLights(i32 shade);
void scene_DrawUnderwaterTint(const ViewRecord* view, u32 colour, u32 alpha);
void scene_FrameHook(i32 value);
// Sets the object_detail copy.
void model_SetDetail(i32 detail);

// The full back buffer's size, and the fog shift of the far-person mark.
i32 scene_ScreenWidth();
i32 scene_ScreenHeight();
i32 scene_FogShift();
