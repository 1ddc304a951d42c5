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
