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

// A particle definition's index by name, 0 when none has it. Until the particle
// definitions are read, the effects the world's own code starts (explosions, impacts,
// splashes and the bullet-versus-surface set) answer 1 and up in the order of
// ptl_WorldEffectNames, every other name 0. Index 17 is "Effect_Impact": the impact
// spawner makes an impact object for it rather than a particle effect.
i32 ptl_FindDefinition(const char* name);
extern const char* const ptl_WorldEffectNames[];
constexpr i32 PTL_WORLD_EFFECTS = 18;
// Starts a particle effect (following the object when given); the emitter, or null.
Particle* ptl_SpawnAt(dcb* object, const void* aim, i32 x, i32 y, i32 z, i32 definition);
// Frees the object's emitter and clears its link.
void ptl_DetachEmitter(dcb* object);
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

// --- the model buffers, shaders and materials (stand-ins until they are built) ---

struct ModelRecord;
// Empty both buffer tables; sort the models not yet placed into buffers and build them;
// release every model buffer.
void model_ResetBufferTables();
void model_BuildAllBuffers();
// Create and delete the model vertex shaders.
void model_CreateVertexShaders();
void model_DeleteVertexShaders();
// Turn a model's materials into graphics-layer materials with their textures, and let
// them go again.
void model_CreateMaterials(ModelRecord* model);
void model_ReleaseMaterials(ModelRecord* model);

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
// The view's draw range (16.16 units); sight tests reach no farther.
extern i32 r3d_DrawRange;
// The vertex tint of the models loaded from now on is model_SetVertexTint (model.h).
// A water wake at (x, y), snapped to 2.0 units.
void wake_Add(i32 x, i32 y, i32 value);
