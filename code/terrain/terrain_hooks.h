// What the game shell and the world need of the terrain and environment before they are
// built. The ground is a height field: flat at height 0 until a test installs a grid of
// samples, so that falls, hits and sight lines meet real geometry.
#pragma once
#include "platform/types.h"

// The environment's fog colour (ARGB), handed to the graphics layer whenever the
// device is (re)created.
extern u32 env_FogColor;
// The water level (16.16 height; 0 = no water).
extern i32 env_WaterLevel;
// The weather's wind vector (x, y, z, 16.16).
extern i32 weather_Wind[3];

// Ground height at the nearest sample, and bilinear between the samples (16.16).
i32 polytrn_GetHeight(i32 x, i32 y);
i32 polytrn_GetHeightSmooth(i32 x, i32 y);
// 1 when the segment clears the ground (every point tested but the end lies above the
// smooth height), 0 when the ground blocks it; the first blocked point goes to *hit
// when given.
i32 polytrn_LineOfSight(const i32* from, const i32* to, i32* hit);
// 0 when the segment meets the ground, with the meeting point in *hit (when given),
// else 1.
i32 polytrn_IntersectSegment(const i32* from, const i32* to, i32* hit);
// No special surfaces: always 0 and 1.
i32 polytrn_GetAttribute(i32 x, i32 y);
i32 polytrn_TestSurface(const i32* position, i32* out, i32 value);

constexpr i32 POLYTRN_TEST_SIDE = 256;
// A grid of columns x rows heights (16.16, row-major, at most 256 x 256); sample
// (0, 0) lies at (x0, y0), columns run along +x and rows along +y, `spacing` apart
// (16.16). Outside the grid the border samples continue. Returns 0, or -1 when the
// grid does not fit (then the ground stays as it was).
i32 polytrn_SetTestField(const i32* heights, i32 columns, i32 rows, i32 x0, i32 y0, i32 spacing);
// Back to flat ground at height 0.
void polytrn_ClearTestField();

// --- the environment as the mission script meets it ---

// Fog distance (16.16 units) and its target, the fog colour's target (0xRRGGBB), the
// lightning flash values and the weather's wind value the scripts see.
extern i32 env_FogDistance;
extern i32 env_FogDistanceTarget;
extern u32 env_FogColorTarget;
extern i32 env_FlashNear;
extern i32 env_FlashFar;
extern i32 weather_WindValue;

// The environment's mission steps, as far as the mission script takes part in them:
// the mission start's last step loads the scripts, the unpaused tick runs them, the
// drawn frame keeps the script's near sound going and the mission end unloads them.
void polytrn_StartEnvironment();
void polytrn_Tick();
void polytrn_PreFrame();
void polytrn_FreeAll();
