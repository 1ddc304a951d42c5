// Stand-ins for the environment: no mission has set a fog colour yet.
#include "terrain/terrain_hooks.h"

u32 env_FogColor = 0;
