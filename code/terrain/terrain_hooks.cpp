// Stand-ins for the terrain's mission steps the game shell calls before the terrain's
// own lifecycle takes them over, and for the rings on the water. The device objects,
// textures, load and build stages run the terrain's own set-up.
#include "terrain/terrain_hooks.h"

#include "terrain/polytrn_life.h"
#include "world/hookrec.h"
#include "world/wac.h"

void water_AddRing(i32 x, i32 y, i32, f32 strength) {
    hookrec_Add("water_AddRing", nullptr, nullptr, static_cast<i64>(strength * 65536.0f));
    (void)x;
    (void)y;
}

HOOKREC_STANDIN(polytrn_ResetForRestart)
void polytrn_CreateDeviceObjects() {
    hookrec_Add("polytrn_CreateDeviceObjects");
    polytrn_CreateTargets();
    polytrn_CreateBuffers();
}
HOOKREC_STANDIN(polytrn_RestoreDevice)
void polytrn_ReleaseDeviceObjects() {
    hookrec_Add("polytrn_ReleaseDeviceObjects");
    polytrn_FreeBuffers();
    polytrn_FreeTargets();
}
void polytrn_ReleaseTextures() {
    hookrec_Add("polytrn_ReleaseTextures");
    polytrn_FreeTextures();
}
HOOKREC_STANDIN(polytrn_ReleaseLights)
HOOKREC_STANDIN(env_UpdateLights)
// The game shell's per-frame terrain step is the terrain's own.
void polytrn_UpdateShadows() {
    hookrec_Add("polytrn_UpdateShadows");
    polytrn_PreFrame();
}
// The terrain's mission load over the terrain's own set-up: the definition read by
// polytrn_LoadDefinition, the ground, maps and tiles built in the five stages.
i32 polytrn_LoadTerrain(i32 heightOffset, u32) {
    hookrec_Add("polytrn_LoadTerrain", nullptr, nullptr, heightOffset);
    polytrn_Init(heightOffset);
    return 1;
}
void polytrn_BuildStage(i32 stage) {
    hookrec_Add("polytrn_BuildStage", nullptr, nullptr, stage);
    polytrn_InitStep(stage);
}
void polytrn_StartMission() {
    hookrec_Add("polytrn_StartMission");
    polytrn_StartEnvironment();
}
void polytrn_EndMission() {
    hookrec_Add("polytrn_EndMission");
    polytrn_FreeAll();
}
void grass_Update(const u32*, i32) {}
i32 polytrn_GetShade(i32, i32) { return 0; }
