// Stand-ins for the terrain's mission steps the game shell calls before the terrain's
// own lifecycle takes them over, and for the rings on the water.
#include "terrain/terrain_hooks.h"

#include "render/frustum.h"
#include "render/r3dcam.h"
#include "terrain/env.h"
#include "terrain/polytrn_life.h"
#include "world/hookrec.h"
#include "world/wac.h"

void water_AddRing(i32 x, i32 y, i32, f32 strength) {
    hookrec_Add("water_AddRing", nullptr, nullptr, static_cast<i64>(strength * 65536.0f));
    (void)x;
    (void)y;
}

HOOKREC_STANDIN(polytrn_ResetForRestart)
HOOKREC_STANDIN(polytrn_CreateDeviceObjects)
HOOKREC_STANDIN(polytrn_RestoreDevice)
HOOKREC_STANDIN(polytrn_ReleaseDeviceObjects)
HOOKREC_STANDIN(polytrn_ReleaseTextures)
HOOKREC_STANDIN(sky_LoadObjects)
void polytrn_CreateDeviceObjects() {
    hookrec_Add("polytrn_CreateDeviceObjects");
    polytrn_CreateTargets();
    polytrn_CreateBuffers();
}
HOOKREC_STANDIN(water_CreateReflectionTarget)
HOOKREC_STANDIN(polytrn_RestoreDevice)
HOOKREC_STANDIN(water_LoadTextures)
HOOKREC_STANDIN(water_Release)
void polytrn_ReleaseDeviceObjects() {
    hookrec_Add("polytrn_ReleaseDeviceObjects");
    polytrn_FreeBuffers();
    polytrn_FreeTargets();
}
void polytrn_ReleaseTextures() {
    hookrec_Add("polytrn_ReleaseTextures");
    polytrn_FreeTextures();
}
HOOKREC_STANDIN(water_ReleaseTarget)
HOOKREC_STANDIN(polytrn_ReleaseLights)
HOOKREC_STANDIN(env_UpdateLights)
HOOKREC_STANDIN(polytrn_UpdateShadows)
HOOKREC_STANDIN(skyobj_DrawSun)
HOOKREC_STANDIN(skyobj_DrawGlare)
void weather_SetWind(i32 direction, i32 speed) {
    hookrec_Add("weather_SetWind", nullptr, nullptr, static_cast<i64>(direction) << 32 | static_cast<u32>(speed));
}
void weather_SetMode(u32 mode) { hookrec_Add("weather_SetMode", nullptr, nullptr, mode); }
// The terrain's mission load over the terrain's own set-up: the definition read by
// polytrn_LoadDefinition, the ground, maps and tiles built in the five stages.
i32 polytrn_LoadTerrain(i32 heightOffset, u32) {
    hookrec_Add("polytrn_LoadTerrain", nullptr, nullptr, heightOffset);
    polytrn_Init(heightOffset);
    return 1;
}
void polytrn_BuildStage(i32 stage) { hookrec_Add("polytrn_BuildStage", nullptr, nullptr, stage); }
void polytrn_BuildStage(i32 stage) {
    hookrec_Add("polytrn_BuildStage", nullptr, nullptr, stage);
    polytrn_InitStep(stage);
}
void weather_Update(const i32* position) { hookrec_Add("weather_Update", nullptr, position); }
void polytrn_StartMission() {
    hookrec_Add("polytrn_StartMission");
    polytrn_StartEnvironment();
}
void polytrn_EndMission() {
    hookrec_Add("polytrn_EndMission");
    polytrn_FreeAll();
}
void env_ResetLighting() {}
void env_Tick() {}
// Until the environment exists: the fog of the draw range in force, of the file's type.
void env_ApplyDrawRange() {
    r3d_SetFog(0.5f, static_cast<f32>(frustum_DrawRange() >> 16), env_Settings.fogType);
}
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

void skyobj_DrawStars() {}
void skyobj_DrawWaterGlint() {}
void skyobj_DrawLightPoints(dcb*, ModelHeader*) {}
void water_DrawSurface(i32) {}
void weather_Draw(ViewRecord*) {}
i32 polytrn_GetShade(i32, i32) { return 0; }
