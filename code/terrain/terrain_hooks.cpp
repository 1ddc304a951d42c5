// Stand-ins for the environment's fog, weather, lighting, water, sky dome and grass: no
// mission has set a fog colour, no wind blows, nothing of them is drawn yet.
#include "terrain/terrain_hooks.h"

#include "world/hookrec.h"
#include "world/wac.h"

u32 env_FogColor = 0;
i32 weather_Wind[3] = {0, 0, 0};
i32 water_WaveTable[256] = {};
i32 water_WavePhase = 0;

void water_AddRing(i32 x, i32 y, i32, f32 strength) {
    hookrec_Add("water_AddRing", nullptr, nullptr, static_cast<i64>(strength * 65536.0f));
    (void)x;
    (void)y;
}

i32 env_FogDistance = 0;
u32 env_FogColorTarget = 0;
i32 env_FlashNear = 0;
i32 env_FlashFar = 0;
i32 weather_WindValue = 0;

void env_ResetLighting() {}
void env_Tick() {}
void env_ApplyDrawRange() {}
void water_RenderReflection() {}
void water_DrawPass(i32) {}
void skydome_CreateBuffers() {}
void skydome_ReleaseBuffers() {}
void skydome_LoadTextures() {}
void skydome_FreeTextures() {}
void skydome_Draw() {}
void grass_Init(i32, i32) {}
void grass_ReleaseBuffers() {}
void grass_DeviceLost() {}
void grass_DeviceRestored() {}
void grass_Update(const u32*, i32) {}
