// What the game shell and the world need of the world renderer before it is built.
#pragma once
#include "core/fmat.h"
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/dlight.h"
#include "render/r3dreset.h"
#include "render/scar.h"
#include "render/shadow.h"
#include "render/wake.h"

struct dcb;

// Build the two fixed rotation matrices that object code uses later (start-up).
void objtype_InitFixedMatrixA();
void objtype_InitFixedMatrixB();

// The particles (suppression switches, spawns, emitters) are render/ptlpool.h.

#include "render/frustum.h"
#include "render/objtype.h"
#include "render/r3dcam.h"
#include "render/scene.h"

struct dcb;


// The model reader's calls the weapons and the animation maps make are in model.h.

// --- shadows, scars (noted in the call record) ---

// The scars (scar_AddImpact, scar_BreakGlassInRadius, scar_ClearForObject) are render/scar.h.
// The dynamic lights (dlight_Add, dlight_Move, dlight_Remove) are render/dlight.h.

// The model buffers, shaders and materials are in render/modelbuf.h.

// --- mission set-up (noted in the call record) ---

// The lighting mode of the models (model_SetLightingMode) is in model.h.
// The object shadows (shadow_AddCaster, shadow_RemoveCaster) are render/shadow.h.
// --- what the terrain reads of the renderer ---


// --- what the particle drawing needs of the model draw and the scene ---


// --- what the terrain's passes ask of the renderer (stand-ins: no lights, shadows or
// environment cube; the camera, viewport and state calls act on the device) ---

void r3d_RestoreDefaultState();
void r3d_ResetStateCache();
// The dynamic lights of the terrain passes are render/dlight.h.
// The object shadows on the terrain are render/shadow.h.
// A projected texture on stage 0 along a direction (graphics axes) over a square of
// twice the size around a centre; an orthographic camera looking along a direction.
void r3d_SetProjectedTexture(const f32* direction, f32 size, const f32* centre);
void r3d_SetupOrthoAlong(const f32* direction, f32 size);
// The environment cube (r3d_RenderEnvCube) is render/r3dstate.h.
// The view's draw range (16.16 units); sight tests reach no farther.
extern i32 r3d_DrawRange;
// The vertex tint of the models loaded from now on is model_SetVertexTint (model.h).
// The water wakes (wake_Add) are render/wake.h.

// --- the mission start, frame and end of the renderer (noted in the call record until built) ---
void model_ResetAll();
void scene_ResetMissionState();
void r3d_CreateEnvCubes();
void r3d_CreateSystemTextures();
void scene_LoadNightVision();
void scar_LoadTextures();
void scene_ReleaseReflection();
void ptl_EndMission();
void model_ReleaseDeviceObjects();
void model_ReleaseVertexBuffers();
void r3d_FreeEnvCubes();
void ptl_PrepareFrame();
void r3d_ResetStateCache();
void ptl_BeginFrame();
void r3d_SetupCamera();
void r3d_LightingOff();
void scar_BeginFrame();
void light_SetupFrame();
void light_ApplyFrame();
void scene_DrawCentreOverlay();
void scene_DrawDebugLayer();
void r3d_BeginFrame();
void r3d_RestoreDefaultState();
void r3d_FlushFrame();
// The 3-D renderer's start with its far clip (whole units): the renderer's state
// (render/r3dstate.h r3d_Init); the particle definitions (1 when loaded).
void r3d_Init(u32 farClip);
i32 ptl_LoadDefinitions(u32 seed);
void model_SetDetail(i32 detail);
// Places the shadow caster of that id at the point (16.16).
void shadow_SetCasterPosition(u16 id, i32 x, i32 y, i32 z);
// The husk's burn progress (16.16, 0 to 1.0) from the definition's destroy timing and
// the destroyed-at tick: 0 while the husk delay runs.
i32 husk_BurnProgress(const dcb* object);
// The renderer's per-tick effect step for objects (the world update calls it).
void scene_ObjectEffectsTick();
// The main view: camera position (16.16), heading, pitch, roll (2^32 a turn), field of
// view (16.16 degrees) and the viewport rectangle in screen pixels.
void frustum_SetupView(const i32* position, const u32* angles, i32 fov, const i32* rect);
void r3d_SetFarClip(i32 units);
void r3d_SetViewport(const i32* rect);
void scene_RenderFrame(i32 firstPerson, i32 flags);
// A full-screen tint from row top to row bottom.
void scene_DrawTint(i32 top, i32 bottom, u32 colour);
void ptl_UpdateAll(u32 tick);
// Starts a named particle effect at a point, following the object when given.
void ptl_SpawnEffectByName(dcb* object, i32 kind, i32 x, i32 y, i32 z, const char* name);

// --- the scene fog (noted in the call record until the renderer's fog is built) ---

// Fog for the following frames: linear from start to end (units) with the environment's
// fog type; the fog colour (0x00RRGGBB), passed on to the graphics layer.
void r3d_SetFog(f32 start, f32 end, i32 mode);
void r3d_SetFogColor(u32 colour);

// --- what the water asks of the scene (noted in the call record until built) ---

// The scene's objects into the water's reflection view.
void scene_RenderReflection();
// The water wakes, drawn after the water surface.
void wake_DrawAll();
// --- what the object passes ask of the lights, shadows and scorch decals (stand-ins: no
// lights, no receivers, no decals) ---
// Enables the dynamic lights whose boxes meet the box (16.16 world corners).
void dlight_EnableForBox(const i32* lo, const i32* hi);
i32 shadow_TestReceiver(const i32* position, i32 radius);
void shadow_BeginReceiverPass();
void scar_GatherVisible();
void scar_DrawAll();
void scar_DrawForObject(dcb* object, i32 level);
