// The camera and 3-D pass set-up: the device viewport, the view and projection of a
// pass with the default material and lighting states, the special cameras of shadow and
// ground textures, the projected texture of stage 0, and the fog records and colour the
// draw state applies. The view, its inverse (camera space to world) and the projection
// are kept in r3d (r3dstate.h) for the renderer's other parts. Main thread only.
#pragma once
#include "core/fmat.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// The viewport last given to the device (z 0 .. 0.999969482421875).
extern D3DVIEWPORT8 r3d_Viewport;
constexpr f32 R3D_NEAR_PLANE = 0.2f;
constexpr f32 R3D_MAX_Z = 0.999969482421875f;

void r3d_SetViewport(i32 x, i32 y, i32 width, i32 height);
// View matrix in graphics axes (row vectors), horizontal field of view in degrees.
void r3d_SetupCamera(const f32* view, f32 fovDegrees);
void r3d_SetupCameraScaled(const f32* view, f32 fovDegrees, f32 widthFactor, f32 heightFactor);
// The far plane of the perspective projection (at least 1); the previous one.
f32 r3d_SetFarClip(f32 farClip);
void r3d_SetWorldTransform(const FloatMatrix* m);
void r3d_LightingOff();
// A rotation whose third axis is the direction (the module's own result buffer).
const FloatMatrix* r3d_LookAlongMatrix(const f32* direction);
void r3d_SetProjectedTexture(const f32* direction, f32 size, const f32* centre);
void r3d_SetupOrthoAlong(const f32* direction, f32 size);
void r3d_SetupGroundProjection(const f32* direction, f32 size);
// Start equal to end switches fog off; linear nonzero: linear range fog, else
// exponential (1/64 left at the end).
void r3d_SetFog(f32 start, f32 end, i32 linear);
void r3d_SetFogColor(u32 colour);
