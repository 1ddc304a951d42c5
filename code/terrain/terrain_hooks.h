// What the game shell and the world need of the environment before its lighting, fog and
// weather are built. The ground queries are the terrain's own (terrain/polytrn_ground.h)
// and the water level belongs to the environment settings (terrain/env.h).
#pragma once
#include "platform/types.h"

// The environment's fog colour (ARGB), handed to the graphics layer whenever the
// device is (re)created.
extern u32 env_FogColor;
// The weather's wind vector (x, y, z, 16.16).
extern i32 weather_Wind[3];
// The water's wave table (256 signed values) and its phase, which the water surface
// advances; until the water is built the surface lies still.
extern i32 water_WaveTable[256];
extern i32 water_WavePhase;
// A ring on the water surface at (x, y) of strength 0..1; noted in the call record until
// the water is built.
void water_AddRing(i32 x, i32 y, i32 unused, f32 strength);

// --- the environment as the mission script meets it ---

// The fog distance in force (16.16 units), the fog colour's target (0xRRGGBB), the
// lightning flash values and the weather's wind value the scripts see; the fog distance's
// target is the environment's draw range target (terrain/env.h).
extern i32 env_FogDistance;
extern u32 env_FogColorTarget;
extern i32 env_FlashNear;
extern i32 env_FlashFar;
extern i32 weather_WindValue;

// The environment's mission steps (terrain/polytrn_life.cpp): the mission start's last
// step loads the scripts and resets the lighting, the unpaused tick runs the scripts,
// the environment and the dynamic lights, the drawn frame's first pass keeps the
// script's near sound going, and the mission end frees the terrain and unloads them.
void polytrn_StartEnvironment();
void polytrn_Tick();
void polytrn_PreFrame();
void polytrn_FreeAll();

// --- the mission start, frame and end of the terrain and the environment (noted in the call record until built) ---
void weather_SetRandomWind();
void polytrn_ResetForRestart();
void sky_LoadObjects();
void polytrn_CreateDeviceObjects();
void water_CreateReflectionTarget();
void polytrn_RestoreDevice();
void water_LoadTextures();
void water_Release();
void polytrn_ReleaseDeviceObjects();
void polytrn_ReleaseTextures();
void water_ReleaseTarget();
void polytrn_ReleaseLights();
void weather_Clear();
void sky_Forget();
void env_UpdateLights();
void polytrn_UpdateShadows();
void skyobj_DrawSun();
void skyobj_DrawGlare();
void weather_SetWind(i32 direction, i32 speed);
void weather_SetMode(u32 mode);
// The terrain's mission load with two values of the mission header; 1 when loaded.
i32 polytrn_LoadTerrain(i32 heightOffset, u32 flag);
void polytrn_BuildStage(i32 stage);
void polytrn_DrawSkyDome(i32 full);
void weather_Update(const i32* position);
// The mission start's last and the mission end's terrain steps: they load and unload
// the environment scripts.
void polytrn_StartMission();
void polytrn_EndMission();
// --- the environment's lighting, water, sky dome and grass (stand-ins until they are
// built: no water, no dome, no grass; the lighting keeps the file's colours) ---

void env_ResetLighting();
void env_Tick();
void env_ApplyDrawRange();
void water_RenderReflection();
void water_DrawPass(i32 pass);
void skydome_CreateBuffers();
void skydome_ReleaseBuffers();
void skydome_LoadTextures();
void skydome_FreeTextures();
void skydome_Draw();
void grass_Init(i32 fieldSize, i32 tileSize);
void grass_ReleaseBuffers();
void grass_DeviceLost();
void grass_DeviceRestored();
// The near tiles of the main view (keys of 15-bit row and column with the key flags).
void grass_Update(const u32* keys, i32 count);

// --- what the scene render draws of the sky, water and weather (stand-ins until they are
// built: nothing drawn, flat unshaded ground) ---
struct ViewRecord;
struct dcb;
struct ModelHeader;
void skyobj_DrawStars();
void skyobj_DrawWaterGlint();
void skyobj_DrawLightPoints(dcb* object, ModelHeader* model);
// The water surface seen from above (pass 0) or below (pass 1).
void water_DrawSurface(i32 pass);
void weather_Draw(ViewRecord* view);
// The terrain's shade at a point: 0 fully lit, 0x10000 half sun.
i32 polytrn_GetShade(i32 x, i32 y);
