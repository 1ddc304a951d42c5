// What the game shell and the world need of the world renderer before it is built.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/model.h"

struct dcb;
// A particle effect (emitter) record.
struct Particle;

// Build the two fixed rotation matrices that object code uses later (start-up).
void objtype_InitFixedMatrixA();
void objtype_InitFixedMatrixB();

// Particle suppression (command line /NOPARTICLES, /NOBLOOD, /NOSMOKE): the particle
// system emits nothing of a kind while its flag is set.
extern u8 ptl_NoParticles;
extern u8 ptl_NoBlood;
extern u8 ptl_NoSmoke;

// --- object-type handlers ---

// The draw handler and channel hook of an object-type tag (first character in the top
// byte). Until the object types exist every tag gets the generic row's.
void objtype_GetDrawHandlers(u32 tag, ObjDrawFn* draw, ObjHookFn* hook);
ObjTransformFn objtype_GetTransformHandler(u32 tag);
// The generic row: nothing is drawn yet; the transform rebuilds the object's matrix
// from its placement (unless its matrix is fixed) with the object's scale, else its
// definition's, and gives it for every collision part.
i32 objtype_DrawGeneric(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
void objtype_NoHook(dcb* object);
FixMatrix* objtype_TransformGeneric(CModel* model, dcb* object, u32 unused);
// The shared transform array (word 15 of an entry: 1 = hidden node).
constexpr i32 OBJTYPE_TRANSFORMS = 50;
extern FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];

// The model reader's calls the weapons and the animation maps make are in model.h.

// --- particles, shadows, scars (noted in the call record) ---

// A particle definition's index by name; 0 while no definitions are loaded.
i32 ptl_FindDefinition(const char* name);
// Starts a particle effect (following the object when given); the emitter, or null.
Particle* ptl_SpawnAt(dcb* object, const void* aim, i32 x, i32 y, i32 z, i32 definition);
// Frees the object's emitter and clears its link.
void ptl_DetachEmitter(dcb* object);
// Frees the object's shadow caster and clears its id.
void shadow_RemoveCaster(dcb* object);
// Detaches the scorch decals of the object; how many there were.
i32 scar_UnbindObject(dcb* object);

// The model buffers, shaders and materials are in render/modelbuf.h.

// --- mission set-up (noted in the call record) ---

// The lighting mode of the models (model_SetLightingMode) is in model.h.
// A request to start a particle effect: mode 2 names the definition and gives a world
// position and an aim vector.
struct PtlEmitterRequest {
    u32 mode;
    i32 definition;
    const char* name;
    dcb* owner;
    i32 position[3];
    i32 aim[3];
};
void ptl_SpawnEmitter(const PtlEmitterRequest* request);
// Registers the object as a shadow caster: its shadow id, 0 when none was made.
u16 shadow_AddCaster(dcb* object, i32 kind);
// --- what the terrain reads of the renderer ---

// The view record of the current view, as far as the terrain reads it: the camera
// position (16.16) and the fixed-point view rotation (2.22, three rows).
struct ViewRecord {
    i32 position[3];
    i32 rotation[3][3];
};
extern ViewRecord r3d_CurrentView;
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
void ptl_CreateBuffers();
void scar_CreateBuffers();
void wake_RestoreDevice();
void wake_CreateBuffers();
void r3d_CreateSystemTextures();
void ptl_CreateTextures();
void scar_LoadTextures();
void scene_LoadNightVision();
void ptl_LoadModels();
void wake_ReleaseBuffers();
void scene_ReleaseReflection();
void scar_EndMission();
void ptl_EndMission();
void model_ReleaseDeviceObjects();
void wake_ReleaseDevice();
void scar_ReleaseBuffers();
void ptl_ReleaseBuffers();
void model_ReleaseVertexBuffers();
void scar_Reset();
void scar_ShutdownHook();
void r3d_FreeEnvCubes();
void ptl_ClearPool();
void ptl_PrepareFrame();
void r3d_ResetStateCache();
void ptl_BeginFrame();
void scar_BeginFrame();
void light_SetupFrame();
void light_ApplyFrame();
void r3d_SetupCamera();
void r3d_LightingOff();
void scene_DrawCentreOverlay();
void scene_DrawDebugLayer();
void scene_DrawMarkerPass();
void r3d_BeginFrame();
void r3d_RestoreDefaultState();
void r3d_FlushFrame();
// The 3-D renderer's start with its flags; the particle definitions (1 when loaded).
void r3d_Init(u32 flags);
i32 ptl_LoadDefinitions(u32 seed);
void model_SetDetail(i32 detail);
void ptl_UpdateAll(u32 tick);
// The main view: camera position (16.16), heading, pitch, roll (2^32 a turn), field of
// view (16.16 degrees) and the viewport rectangle in screen pixels.
void frustum_SetupView(const i32* position, const u32* angles, i32 fov, const i32* rect);
void r3d_SetFarClip(i32 units);
void r3d_SetViewport(const i32* rect);
void scene_RenderFrame(i32 firstPerson, i32 flags);
// A full-screen tint from row top to row bottom.
void scene_DrawTint(i32 top, i32 bottom, u32 colour);
void r3d_DrawScreenQuad(i32 width, i32 height);
// Starts a named particle effect at a point, following the object when given.
void ptl_SpawnEffectByName(dcb* object, i32 kind, i32 x, i32 y, i32 z, const char* name);
