// The ground: the 1024 x 1024 height field built from the depth map, its shadow map and
// min/max pyramid, and the queries the whole simulation asks of them, in 16.16 fixed
// point. Positions are world coordinates {x, y, z}; the terrain works in map
// coordinates, column X = x and row Y = -y. A sector is 1024 units and shows one
// 512 x 512 quadrant of the field, 2.0 units a sample; a sample h is h / 256 units.
#pragma once
#include "platform/types.h"
#include "terrain/polytrn.h"

constexpr i32 POLYTRN_FIELD_SIDE = 1024;
constexpr u32 POLYTRN_DEPTH_BYTES = 1024 * 1024;
constexpr u32 POLYTRN_PYRAMID_BYTES = 699052;
constexpr i32 POLYTRN_PYRAMID_LEVELS = 10;  // 512 cells a side down to 1

// The configuration in force: what the ground was built with.
struct PolytrnGround {
    i32 wrapMaskX, wrapMaskY;  // 0 with wrap, -16 without
    i32 sectorMap[POLYTRN_MAP_SIDE][POLYTRN_MAP_SIDE];
    i32 originX, originY;
    i32 scale;
    u16* field;   // [row][column], "PolyTrn Depth"
    u16* shadow;  // height below which a sample lies in shadow, "PolyTrn Shd"
    u8* pyramid;  // {min, max} byte pairs in 0.5 units, "PolyTrn mips"
    // Level starts: from the 256 level down to the 1 level, and from the 1 level up
    // to the 512 level.
    u8* levelDown[POLYTRN_PYRAMID_LEVELS - 1];
    u8* levelUp[POLYTRN_PYRAMID_LEVELS];
    i32 lastStep[3];  // column, row and height step of the last march that hit ground
};

extern PolytrnGround polytrn_Ground;

// Takes the sector map, origin, scale and wrap of a definition into force.
void polytrn_UseConfig(const PolytrnConfig* config);
// Height field (from the depth map file), shadow map and pyramid. A missing depth map
// leaves the field at 0; one of another size than 1048576 bytes is refused the same
// way and recorded in the mission error list. 0, or -1 when a block could not be had.
i32 polytrn_BuildGround(const char* depthMapName);
// The same from depth bytes in memory (1048576 bytes, row-major).
i32 polytrn_BuildGroundFromBytes(const u8* depth);
// The three build steps.
i32 polytrn_BuildHeightField(const u8* depth);
void polytrn_BuildShadowMap();
i32 polytrn_BuildPyramid();
// Frees the field, the shadow map and the pyramid.
void polytrn_FreeGround();

// The sector map entry (0 no ground, 1..4) under map point (X, Y) (16.16, row Y = -y),
// with the row and column base of its quadrant in the field (0 or 512).
i32 polytrn_SectorAt(i32 X, i32 Y, i32* rowBase, i32* columnBase);

// Pyramid cell {min, max} of a level given by its cells a side (1 .. 512), or null.
const u8* polytrn_PyramidLevel(i32 side);

// Nearest sample x 256; 0 where the sector has no ground.
i32 polytrn_GetHeight(i32 x, i32 y);
// Bilinear height; 0 without ground or height field.
i32 polytrn_GetHeightSmooth(i32 x, i32 y);
// polytrn_GetHeight (x, -Y).
i32 polytrn_GetHeightMapCoords(i32 x, i32 rowY);
// Bilinear over the maxima of the 64 level; 0 without ground.
i32 polytrn_GetCoarseHeight(i32 x, i32 y);
// 1 clear, 0 blocked (the hit point written when asked for). Marches 4 units a step
// through the cell minima of the 256 level: blocked only where the segment certainly
// passes below the ground.
i32 polytrn_LineOfSight(const i32* start, const i32* end, i32* hit);
// A march 1 unit a step over the nearest samples: 1 clear, 0 hit.
i32 polytrn_TestSegment(const i32* start, const i32* end);
i32 polytrn_TestSegmentHit(const i32* start, const i32* end, i32* hit);
// The march, then the hit refined on the smooth surface: 0 with the point written, else
// the march's non-zero result (the point untouched).
i32 polytrn_IntersectSegment(const i32* start, const i32* end, i32* hit);
// 1 when the point raised by the radius, or one of two points beside it, is in sight of
// the current view's camera.
i32 polytrn_IsVisibleFromCamera(const i32* point, i32 radius);
// Height change per world unit along +x and along the row direction (southward), 16.16;
// both 0 without ground.
void polytrn_GetSlope(i32 x, i32 y, i32* dx, i32* dy);
// clamp(((shadow x 256) - z) >> 1, 0, 0x10000): 0 lit, 0x10000 deep in shadow.
i32 polytrn_GetShadowDepth(i32 x, i32 y, i32 z);
i32 polytrn_GetShadowDepthSmooth(i32 x, i32 y, i32 z);
i32* polytrn_GetNormal(i32* out);
// No special surfaces: always 1 and 0.
i32 polytrn_TestSurface(const i32* position, i32* out, i32 value);
i32 polytrn_GetAttribute(i32 x, i32 y);
void polytrn_GetMapSignature(i32* a, i32* b);
void polytrn_AddWake(i32 x, i32 y, i32 unused, i32 value);
