// Stand-ins for the environment's fog and the weather: no mission has set a fog colour
// and no wind blows yet.
#include "terrain/terrain_hooks.h"

#include "world/hookrec.h"
#include "world/wac.h"

u32 env_FogColor = 0;
i32 weather_Wind[3] = {0, 0, 0};

i32 env_FogDistance = 0;
u32 env_FogColorTarget = 0;
i32 env_FlashNear = 0;
i32 env_FlashFar = 0;
i32 weather_WindValue = 0;

void polytrn_StartEnvironment() { wac_LoadScripts(); }

void polytrn_Tick() { wac_Tick(); }

void polytrn_PreFrame() { wac_UpdateNearWave(); }

void polytrn_FreeAll() { wac_Unload(); }

void polytrn_AddScorch(i32, i32, i32 kind) { hookrec_Add("polytrn_AddScorch", nullptr, nullptr, kind); }
