// The world's tests stand on the terrain's real ground: the height field, shadow map and
// pyramid built by the terrain itself from depth bytes in memory, every sector of the
// map showing the top-left quadrant. A depth byte is half a unit of height; sample
// (row, column) of the quadrant lies at x = 2 column, y = -2 row (16.16: column << 17)
// in sector 0, and the quadrant repeats in every sector.
#pragma once
#include <functional>
#include <vector>

#include "platform/types.h"

// 0, or -1 when the bytes are not a 1024 x 1024 depth map or the build failed (the
// ground is then as it was).
i32 world_InstallGround(const std::vector<u8>& depth);
// Depth bytes of the quadrant pattern given by (row, column) within the quadrant, the
// same in all four quadrants of the field.
std::vector<u8> world_GroundBytes(const std::function<u8(i32 row, i32 column)>& byte);
// No ground at all: every query answers as before the first terrain.
void world_ClearGround();
