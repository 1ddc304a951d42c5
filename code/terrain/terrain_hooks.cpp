// Stand-ins for the terrain's mission steps the game shell calls before the terrain's
// own lifecycle takes them over, and for the rings on the water.
#include "terrain/terrain_hooks.h"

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
HOOKREC_STANDIN(polytrn_ReleaseLights)
HOOKREC_STANDIN(env_UpdateLights)
HOOKREC_STANDIN(polytrn_UpdateShadows)
i32 polytrn_LoadTerrain(i32 heightOffset, u32) {
    hookrec_Add("polytrn_LoadTerrain", nullptr, nullptr, heightOffset);
    return 1;
}
void polytrn_BuildStage(i32 stage) { hookrec_Add("polytrn_BuildStage", nullptr, nullptr, stage); }
void polytrn_StartMission() {
    hookrec_Add("polytrn_StartMission");
    polytrn_StartEnvironment();
}
void polytrn_EndMission() {
    hookrec_Add("polytrn_EndMission");
    polytrn_FreeAll();
}
void grass_Update(const u32*, i32) {}
