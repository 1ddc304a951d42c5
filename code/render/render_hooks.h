// What the game shell and the world need of the world renderer before it is built.
#pragma once
#include "core/fmat.h"
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/frustum.h"
#include "render/objtype.h"
#include "render/r3dcam.h"
#include "render/scene.h"

struct dcb;


// The model reader's calls the weapons and the animation maps make are in model.h.

// --- shadows, scars (noted in the call record) ---

// Frees the object's shadow caster and clears its id.
void shadow_RemoveCaster(dcb* object);
// Adds a scar to an object at a hit point; nothing for a removed, destroyed or husk
// object, or without a segment record or kind.
void scar_Add(dcb* object, const void* segment, i32 x, i32 y, i32 z, i32 kind);
// A blast scar at the object's named model point when it lies within the radius of the
// impact point.
void scar_AddAtNamedPoint(dcb* object, const i32* impact, i32 radius, const char* pointName);
// Dynamic point lights: the handle (index with bit 0x8000), 0 when the 256 are used; a
// countdown of -1 keeps the light until it is removed. Move and remove ignore handles
// without bit 0x8000.
u16 dlight_Add(const i32* position, i32 radius, u32 colour, i32 intensity, i32 countdown);
void dlight_Move(u16 handle, const i32* position);
void dlight_Remove(u16 handle);
// Every light removed (mission end).
void dlight_RemoveAll();
// Detaches the scorch decals of the object; how many there were.
i32 scar_UnbindObject(dcb* object);

// The model buffers, shaders and materials are in render/modelbuf.h.

// --- mission set-up (noted in the call record) ---

// The lighting mode of the models (model_SetLightingMode) is in model.h.
// Registers the object as a shadow caster: its shadow id, 0 when none was made.
u16 shadow_AddCaster(dcb* object, i32 kind);
// --- what the terrain reads of the renderer ---


// --- what the particle drawing needs of the model draw and the scene ---


// --- what the terrain's passes ask of the renderer (stand-ins: no lights, shadows or
// environment cube; the camera, viewport and state calls act on the device) ---

void r3d_RestoreDefaultState();
void r3d_ResetStateCache();
// A dynamic light; the terrain holds only handles.
struct DLight;
// The dynamic lights whose boxes meet a box (x0, y0, z0, x1, y1, z1 in graphics axes),
// at most `room`; their number.
i32 dlight_FindForBox(const f32* box, DLight** out, i32 room);
void dlight_SetupTerrainPass(DLight* light, i32 firstPass, void* bumpMap);
void dlight_Reset();
void dlight_Release();
void dlight_Tick();
// Object shadows on the terrain (shadow_RemoveCaster above).
void shadow_Init();
void shadow_SortCasters();
void shadow_DrawAll();
void shadow_CreateTarget();
void shadow_ReleaseTarget();
void shadow_CreateBuffers();
void shadow_ReleaseBuffers();
void shadow_LoadTextures();
void shadow_ReleaseTextures();
void shadow_LoadAlphaTexture();
// The environment cube at a point (graphics axes), each face drawn by the function.
typedef void (*EnvCubeFaceFn)(i32 face);
void r3d_RenderEnvCube(f32 x, f32 y, f32 z, EnvCubeFaceFn face);
// The view's draw range (16.16 units); sight tests reach no farther.
extern i32 r3d_DrawRange;
// The vertex tint of the models loaded from now on is model_SetVertexTint (model.h).
// A water wake at (x, y), snapped to 2.0 units.
void wake_Add(i32 x, i32 y, i32 value);

// --- the mission start, frame and end of the renderer (noted in the call record until built) ---
void scene_ReleaseDeviceObjects();
void scene_RestoreDeviceObjects();
void model_ResetAll();
void scene_ResetMissionState();
void scar_AllocMemory();
void r3d_CreateEnvCubes();
void scar_CreateBuffers();
void wake_RestoreDevice();
void wake_CreateBuffers();
void r3d_CreateSystemTextures();
void ptl_CreateTextures();
void scar_LoadTextures();
void ptl_LoadModels();
void wake_ReleaseBuffers();
void scene_ReleaseReflection();
void scar_EndMission();
void ptl_EndMission();
void model_ReleaseDeviceObjects();
void wake_ReleaseDevice();
void scar_ReleaseBuffers();
void model_ReleaseVertexBuffers();
void scar_Reset();
void scar_ShutdownHook();
void r3d_FreeEnvCubes();
void ptl_PrepareFrame();
void r3d_ResetStateCache();
void ptl_BeginFrame();
void scar_BeginFrame();
void light_SetupFrame();
void light_ApplyFrame();
void scene_DrawCentreOverlay();
void scene_DrawDebugLayer();
void r3d_BeginFrame();
void r3d_RestoreDefaultState();
void r3d_FlushFrame();
// The 3-D renderer's start with its flags; the particle definitions (1 when loaded).
void r3d_Init(u32 flags);
i32 ptl_LoadDefinitions(u32 seed);
void ptl_UpdateAll(u32 tick);
void r3d_DrawScreenQuad(i32 width, i32 height);
// Starts a named particle effect at a point, following the object when given.
void ptl_SpawnEffectByName(dcb* object, i32 kind, i32 x, i32 y, i32 z, const char* name);
// The first-person weapon model at its placement, posed by its controller, with the
// muzzle-flash frame (-1: none); noted until the scene render is built.
struct AnimController;
void r3d_DrawFirstPersonWeapon(ModelHeader* model, const Placement* place, AnimController* anim, i32 flashFrame);

// --- what the object passes ask of the lights, shadows and scorch decals (stand-ins: no
// lights, no receivers, no decals) ---
// Enables the dynamic lights whose boxes meet the box (16.16 world corners).
void dlight_EnableForBox(const i32* lo, const i32* hi);
i32 shadow_TestReceiver(const i32* position, i32 radius);
void shadow_BeginReceiverPass();
void scar_GatherVisible();
void scar_DrawAll();
void scar_DrawForObject(dcb* object, i32 level);
