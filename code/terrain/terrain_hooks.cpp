// Stand-ins for the environment's fog and the weather: no mission has set a fog colour
// and no wind blows yet.
#include "terrain/terrain_hooks.h"

u32 env_FogColor = 0;
i32 weather_Wind[3] = {0, 0, 0};
