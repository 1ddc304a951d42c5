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

// --- the working light and fog, the draw range and the lightning ---

// Working colours (0x00RRGGBB) the renderer lights the frame with: the file's base
// colours, brightened by lightning flashes, the fog easing toward its target. The
// working fog colour is env_FogColor (terrain/terrain_hooks.h).
extern u32 env_SunColor;
extern u32 env_AmbientColor;
extern u32 env_SkyColor;
// 0x8000000 / (current range in whole units); kept for the renderer's fog tables.
extern i32 env_FogScale;
// The flicker rings (256 values each, one write index): ring 1 is read by the
// renderer, ring 2 holds the spring-smoothed value.
extern i32 env_FlickerRing1[256];
extern i32 env_FlickerRing2[256];
extern i32 env_FlickerIndex;
// Advanced by sky_speed every tick; the water and cloud planes scroll by it.
extern i32 env_SkyScroll;
// The lightning noise generator's state.
extern u32 env_NoiseSeed;

// Working colours from the base ones, no flash, noise reset, the draw range from its
// target and the fog colour to the renderer (mission start).
void env_ResetLighting();
// Range and target to r (16.16) with its fog and fade shift. A range below 1.0 unit
// means 2048 units without visible fog.
void env_SetDrawRange(i32 range);
// Each drawn frame: the fog colour to the renderer and the fog of the current range.
void env_ApplyDrawRange();
// Working colours = base + the lightning colour scaled by 2^-n (n 0 full, 1 half, 8
// or more none).
void env_Flash(i32 n);
// One game tick: the flicker, the range easing, the fog colour easing, the flashes
// with their thunder and the sky scroll.
void env_Tick();
// 25 - floor(log2(range - 1)): the renderer's distance fade maps 0 .. range onto 0 .. 256.
i32 env_FadeShiftOf(i32 range);
