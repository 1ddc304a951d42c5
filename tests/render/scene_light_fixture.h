// The demo's daylight for the scene pictures: the sun, sky and ambient colours, a 512-unit
// fog and no water, set for each test and put back after it, over the drawing fixture.
#pragma once

#include "core/fx.h"
#include "render/scene.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "tests/render/draw_fixture.h"
#include "world/dcb.h"

class SceneLightTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        fx_BuildSinTable();
        dcb_ClearTables();
        savedEnv = env_Settings;
        savedFog = env_FogDistance;
        savedWater = env_WaterLevel;
        env_FogDistance = 512 * 65536;
        env_WaterLevel = 0;
        env_Settings.sunRgb = 0x807868;
        env_Settings.skyRgb = 0x5C6470;
        env_Settings.ambientRgb = 0x30303A;
        savedColours[0] = env_SunColor, savedColours[1] = env_SkyColor, savedColours[2] = env_AmbientColor;
        env_SunColor = env_Settings.sunRgb, env_SkyColor = env_Settings.skyRgb, env_AmbientColor = env_Settings.ambientRgb;
        model_SetDetail(2);
    }
    void TearDown() override {
        dcb_ClearTables();
        env_Settings = savedEnv;
        env_FogDistance = savedFog;
        env_WaterLevel = savedWater;
        env_SunColor = savedColours[0], env_SkyColor = savedColours[1], env_AmbientColor = savedColours[2];
        DrawTest::TearDown();
    }

private:
    EnvSettings savedEnv;
    i32 savedFog = 0, savedWater = 0;
    u32 savedColours[3] = {};
};
