// What the game shell and the world call of the terrain and its environment: the
// environment's own headers (light and fog, sky dome, sky objects, water, grass,
// weather), the values the mission script meets, and the mission steps the shell calls
// before the terrain's lifecycle takes them over. The ground queries are the terrain's
// own (terrain/polytrn_ground.h) and the water level belongs to the environment
// settings (terrain/env.h).
#pragma once
#include "platform/types.h"
#include "terrain/env.h"
#include "terrain/grass.h"
#include "terrain/skydome.h"
#include "terrain/skyobj.h"
#include "terrain/water.h"
#include "terrain/weather.h"

// The environment's working fog colour (0x00RRGGBB), handed to the graphics layer
// whenever the device is (re)created and to the renderer every frame.
extern u32 env_FogColor;
// The weather's wind drift (weather_Wind) and its script value are terrain/weather.h,
// the water's wave table and phase terrain/water.h.
// A ring on the water surface at (x, y) of strength 0..1; noted in the call record until
// the water is built.
void water_AddRing(i32 x, i32 y, i32 unused, f32 strength);

// --- the environment as the mission script meets it ---

// The fog distance in force (the current draw range, 16.16 units), the fog colour's
// target (0xRRGGBB: the environment's base fog colour, toward which the working one
// eases), the lightning flash counters (near and far) and the weather's wind value the
// scripts see; the fog distance's target is the environment's draw range target
// (terrain/env.h).
extern i32 env_FogDistance;
extern u32& env_FogColorTarget;
extern i32 env_FlashNear;
extern i32 env_FlashFar;

// The environment's mission steps (terrain/polytrn_life.cpp): the mission start's last
// step loads the scripts and resets the lighting, the unpaused tick runs the scripts,
// the environment and the dynamic lights, the drawn frame's first pass keeps the
// script's near sound going, and the mission end frees the terrain and unloads them.
void polytrn_StartEnvironment();
void polytrn_Tick();
void polytrn_PreFrame();
void polytrn_FreeAll();

// --- the mission start, frame and end of the terrain and the environment (noted in the call record until built) ---
void polytrn_ResetForRestart();
void polytrn_CreateDeviceObjects();
void polytrn_RestoreDevice();
void polytrn_ReleaseDeviceObjects();
void polytrn_ReleaseTextures();
void polytrn_ReleaseLights();
void env_UpdateLights();
void polytrn_UpdateShadows();
// The terrain's mission load with two values of the mission header; 1 when loaded.
i32 polytrn_LoadTerrain(i32 heightOffset, u32 flag);
void polytrn_BuildStage(i32 stage);
void polytrn_DrawSkyDome(i32 full);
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

// --- what the scene render asks of the ground (a stand-in until the terrain's shade
// map is built: unshaded ground) ---
// The terrain's shade at a point: 0 fully lit, 0x10000 half sun.
i32 polytrn_GetShade(i32 x, i32 y);
