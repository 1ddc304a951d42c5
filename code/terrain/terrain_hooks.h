// What the game shell needs of the terrain and environment before they are built.
#pragma once
#include "platform/types.h"

// The environment's fog colour (ARGB), handed to the graphics layer whenever the
// device is (re)created.
extern u32 env_FogColor;
