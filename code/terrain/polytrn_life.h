// The terrain's face toward the game shell: bringing the terrain and its environment up
// at mission start (in the shell's order), taking them down at mission end, surviving a
// lost graphics device, the environment tick, and the per-camera passes of a drawn
// frame (shadows, reflection, level-of-detail update, sky, terrain, water).
#pragma once
#include "platform/types.h"
#include "terrain/lod_draw.h"

// The largest draw range (16.16): 2048 units with hardware transform and lighting,
// else 1024.
extern i32 polytrn_MaxDrawRange;
// Frames drawn since the last initialisation or device restore (the environment cube is
// drawn while below 7).
extern i32 polytrn_CubeFrames;
// Where the environment cube was last drawn (16.16 world units): the face renderer's
// camera stands there.
extern i32 polytrn_CubePosition[3];
// The terrain camera record of the main view, as the last polytrn_UpdateLod filled it.
extern TerrainCamera polytrn_MainCamera;

// The detail values from the game settings.
void polytrn_SetDetail(i32 terrainDetail, i32 shadowQuality, i32 foliage);
// The mission file whose tile data ("TIL" extension) is read first.
void polytrn_SetMissionFile(const char* path);

// --- mission start ---
void polytrn_Init(i32 waterOverride);
void polytrn_ApplyConfig();
void polytrn_CreateTargets();
void polytrn_CreateBuffers();
void polytrn_InitStep(i32 step);
// polytrn_StartEnvironment, polytrn_Tick, polytrn_PreFrame and polytrn_FreeAll are
// declared with the environment's calls in terrain/terrain_hooks.h.
// The local player's projected shadow: its silhouette rendered along the sun (none for a
// destroyed craft) and its caster placed at the object.
void polytrn_PlayerShadow();
void polytrn_Reset();
void polytrn_DeviceLost();
void polytrn_DeviceRestored();

// --- mission end ---
void polytrn_FreeTextures();
void polytrn_FreeBuffers();
void polytrn_FreeTargets();

// --- per camera ---
void polytrn_UpdateLod();
void polytrn_DrawSkyDome(i32 main);
void polytrn_Render();
void polytrn_RenderCine(i32 a, i32 b);
void polytrn_UpdateLodReflection();
void polytrn_RenderReflection();
void polytrn_DrawWater(i32 pass);
void polytrn_SubviewPass();
// The current view to the renderer's camera, near 0.1 and far 100 (cube faces).
void polytrn_SetViewCamera();
// Viewport, projection and camera from the current view.
void polytrn_SetViewport3d();
// A terrain camera record from the current view (scale, draw range, main-view flag).
void polytrn_FillCamera(TerrainCamera* camera, f32 scale, f32 drawRange, i32 mainView);
// The float view matrix (graphics axes, row vectors) of an eye at a world position
// (units) looking along a heading (degrees, 0 east, 90 north) and a pitch (degrees, up
// positive).
void polytrn_LookMatrix(f32* out, f32 x, f32 y, f32 z, f32 headingDegrees, f32 pitchDegrees);
