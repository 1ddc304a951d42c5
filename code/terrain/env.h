// The environment settings: light, sky, fog and water colours, the water level, the draw
// range target, and the sky maps and sky models, read from the environment file (".env")
// and from environment keys of the terrain definition. They are not cleared between
// missions: env_SetDefaults puts the defaults back at the start of every load.
#pragma once
#include "core/def.h"
#include "platform/types.h"

constexpr u32 ENV_NAME_SIZE = 16;  // sky map and model name slots
constexpr i32 ENV_MAX_DRAW_RANGE = 0x8000000;  // 2048 units

struct EnvSettings {
    u32 sunRgb;       // 0x00RRGGBB
    u32 ambientRgb;
    u32 skyRgb;
    u32 isunRgb;
    u32 iambientRgb;
    u32 iskyRgb;      // added by lightning flashes
    u32 terrainRgb;   // terrain tint
    u32 vertexRgb;    // model vertex tint at load
    u32 waterRgb;     // tint over the view while the camera is under water
    u32 murkRgb;
    u32 fogRgb;
    u32 ifogRgb;
    i32 sunSlope;
    i32 skyHeight;    // height of the sky plane seen in the water
    i32 skySpeed;     // added to the sky scroll offset every tick
    i32 waterOpacity; // 16.16
    i32 fogType;
    i32 lightning;
    i32 drawRangeTarget;  // 16.16; 0 = no fog. Kept across loads without a fog_level key
    i32 maxDrawRange;     // 16.16
    i32 lightningScale;
    i32 fadeShift;
    char skyMap1[ENV_NAME_SIZE];
    char skyMap2[ENV_NAME_SIZE];
    char sun3di[ENV_NAME_SIZE];
    char glare3di[ENV_NAME_SIZE];
    char star3di[ENV_NAME_SIZE];
};

extern EnvSettings env_Settings;
// The water level (16.16 height; 0 = no water), part of the environment settings:
// water_height x 0.5 units. Heights are raised to it and rounds drift above it.
extern i32 env_WaterLevel;

// A line handler offered every line before the environment keys; non-zero ends the line.
typedef i32 (*EnvKeyHook)(DefTokens* tokens, i32 line);

void env_SetDefaults();
// Reads "<terrain>.trn" and then "<environment>.env" with env_ParseKey, the hook
// seeing each line first. -1 when a file is missing or cannot be read (a missing terrain
// definition: the environment file is not read), else 0.
i32 env_ReadFiles(const char* terrainName, const char* environmentName, EnvKeyHook hook);
// The loader's line callback; always 0.
i32 env_ParseKey(DefTokens* tokens, i32 line);
// A token as the files' integers read: decimal with an optional sign, up to the first
// non-digit; values wrap as 32-bit integers.
i32 env_ParseInt(const char* text);
