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

// --- the environment as the mission script meets it ---

// The fog distance in force (16.16 units), the fog colour's target (0xRRGGBB), the
// lightning flash values and the weather's wind value the scripts see; the fog distance's
// target is the environment's draw range target (terrain/env.h).
extern i32 env_FogDistance;
extern u32 env_FogColorTarget;
extern i32 env_FlashNear;
extern i32 env_FlashFar;
extern i32 weather_WindValue;

// The environment's mission steps, as far as the mission script takes part in them:
// the mission start's last step loads the scripts, the unpaused tick runs them, the
// drawn frame keeps the script's near sound going and the mission end unloads them.
void polytrn_StartEnvironment();
void polytrn_Tick();
void polytrn_PreFrame();
void polytrn_FreeAll();

// A terrain burn mark at (x, y) of a kind (the ammunition's scorch ids: 1 small, 2 and 7
// larger, 8 a big crater); noted in the call record until the marks are drawn.
void polytrn_AddScorch(i32 x, i32 y, i32 kind);
