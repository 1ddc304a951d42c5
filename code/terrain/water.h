// The water: one flat plane at the water level (none when the level is 0), drawn as
// screen-space rows from the horizon toward the viewer, seen from above or from below,
// with an animated ripple texture and, at the highest quality, a mirrored view of the
// world rendered into a 256 x 256 reflection texture. The same plane drawer draws the
// scope view's cloud plane.
#pragma once
#include "ghw/ghwvertex.h"
#include "platform/types.h"

constexpr i32 WATER_RIPPLE_SIDE = 128;
constexpr i32 WATER_REFLECTION_SIDE = 256;
constexpr i32 WATER_MAX_ROWS = 1024;

// The water's wave table (256 signed values, 64 x sin) and its phase, which the
// particles' drift on the water reads.
extern i32 water_WaveTable[256];
extern i32 water_WavePhase;
// The quality the passes follow (the water_quality setting, 0..3).
extern i32 water_Quality;

void water_CreateTextures();
void water_CreateReflectionTarget();
void water_FreeTextures();
void water_FreeReflectionTarget();
void water_RenderReflection();
// Pass 0 from above, 1 from below; ends with the wakes.
void water_DrawPass(i32 pass);
// The cloud plane for the scope view.
void water_DrawForSubview(i32 flag);
// Vertices and triangles drawn since the last call; both reset.
void water_TakeStats(i32* vertices, i32* triangles);
i32 water_HorizonRow();
i32 water_HorizonRowFromPitch();
void water_ShowReflection();

// The plane drawer: height (16.16), colour (mode 1), flag (1: rows 4 pixels apart),
// second texture scale, reflection height (16.16, 0 none), mode 1, 2 or 3.
void water_DrawPlane(i32 height, u32 colour, i32 flag, f32 secondScale, i32 reflectionHeight, i32 mode);
// The strip indices of one group of rows (8 x rows - 10 of them); their number.
i32 water_GroupIndices(i32 rows, u16* out);
// The ripple's 128 x 128 phase map, one frame of its texels at a game tick, and the
// wave table.
void water_SetupRipple();
void water_AnimateRipple(u32 tick, u32* texels);
// The rows of the last water_DrawPlane (for tests): screen-space vertices, 3 a row.
extern GhwVertex water_Rows[WATER_MAX_ROWS * 3];
extern i32 water_RowCount;
