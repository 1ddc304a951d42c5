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

// --- object-type handlers ---

// The draw handler and channel hook of an object-type tag (first character in the top
// byte): the unit types' rows (units/vehicle.h) first; until the object types exist
// every other tag gets the generic row's.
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

// --- shadows, scars (noted in the call record) ---

// The scars (scar_AddImpact, scar_BreakGlassInRadius, scar_ClearForObject) are render/scar.h.
// The dynamic lights (dlight_Add, dlight_Move, dlight_Remove) are render/dlight.h.

// The model buffers, shaders and materials are in render/modelbuf.h.

// --- mission set-up (noted in the call record) ---

// The lighting mode of the models (model_SetLightingMode) is in model.h.
// The object shadows (shadow_AddCaster, shadow_RemoveCaster) are render/shadow.h.
// --- what the terrain reads of the renderer ---

// The view record of the current view: the camera position (16.16), the fixed-point
// view rotation (2.22, three rows), the angles, the viewport rectangle (left, top,
// right, bottom), the field of view (16.16 degrees), the focal length, the screen
// centre, the float view matrix (row vectors, graphics axes) and the near plane (0x800).
struct ViewRecord {
    i32 position[3];
    i32 rotation[3][3];
    i32 angles[3];
    i32 viewport[4];
    i32 fov;
    i32 focal;
    i32 centre[2];
    // The float view matrix (world to view, graphics axes), the near plane (16.16) and
    // the camera's yaw and pitch.
    FloatMatrix view;
    i32 nearPlane;
    u32 yaw, pitch;
};
extern ViewRecord r3d_CurrentView;
// 1 when the sphere lies wholly outside the view's frustum; the point is left projected
// with its depth as the third value. Until the frustum is built nothing is outside.
i32 frustum_ClipSphere(ViewRecord* view, i32* point, i32 radius);

// --- what the particle drawing needs of the model draw and the scene ---

// The shared node matrices of a model draw (element 15 = 0 hides a group).
constexpr i32 R3D_NODE_MATRICES = 50;
extern FloatMatrix r3d_NodeMatrices[R3D_NODE_MATRICES];
// The model variables object draws set before a model draw.
extern i32 r3d_ModelVars[16];
// Draws one level of a model with the node matrices; noted in the call record until the
// model draw is built.
void r3d_DrawObject(RModel* level, u32 flags);
// The direction of the fixed light (world axes, 16.16).
void r3d_GetDefaultDirection(i32* out);
// Sets the device's lights from the environment's.
void scene_ApplyEnvLights();

// --- what the terrain's passes ask of the renderer (stand-ins: no lights, shadows or
// environment cube; the camera, viewport and state calls act on the device) ---

// VIEW and PROJECTION from a float view matrix and a field of view in degrees, with the
// near and far planes of r3d_NearPlane and r3d_FarPlane; the default lighting state.
extern f32 r3d_NearPlane;
extern f32 r3d_FarPlane;
void r3d_SetupCamera(const f32* viewMatrix, f32 fovDegrees);
void r3d_SetupCameraScaled(const f32* viewMatrix, f32 fovDegrees, i32 a, i32 b);
void r3d_SetViewport(i32 x, i32 y, i32 width, i32 height);
void r3d_RestoreDefaultState();
void r3d_ResetStateCache();
// The dynamic lights of the terrain passes are render/dlight.h.
// The object shadows on the terrain are render/shadow.h.
// A projected texture on stage 0 along a direction (graphics axes) over a square of
// twice the size around a centre; an orthographic camera looking along a direction.
void r3d_SetProjectedTexture(const f32* direction, f32 size, const f32* centre);
void r3d_SetupOrthoAlong(const f32* direction, f32 size);
// The environment cube at a point (graphics axes), each face drawn by the function.
typedef void (*EnvCubeFaceFn)(i32 face);
void r3d_RenderEnvCube(f32 x, f32 y, f32 z, EnvCubeFaceFn face);
// The view's draw range (16.16 units); sight tests reach no farther.
extern i32 r3d_DrawRange;
// The vertex tint of the models loaded from now on is model_SetVertexTint (model.h).
// The water wakes (wake_Add) are render/wake.h.

// --- the mission start, frame and end of the renderer (noted in the call record until built) ---
void model_ResetAll();
void scene_ResetMissionState();
void r3d_CreateEnvCubes();
void r3d_CreateSystemTextures();
void ptl_CreateTextures();
void scene_LoadNightVision();
void ptl_LoadModels();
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
void r3d_DrawScreenQuad(i32 width, i32 height);
// Starts a named particle effect at a point, following the object when given.
void ptl_SpawnEffectByName(dcb* object, i32 kind, i32 x, i32 y, i32 z, const char* name);
// The first-person weapon model at its placement, posed by its controller, with the
// muzzle-flash frame (-1: none); noted until the scene render is built.
struct AnimController;
void r3d_DrawFirstPersonWeapon(ModelHeader* model, const Placement* place, AnimController* anim, i32 flashFrame);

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
