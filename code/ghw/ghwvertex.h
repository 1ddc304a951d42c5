// The one vertex of all screen-space drawing: lines, rectangles, glyph quads, image
// tiles and framed boxes are built from it and handed to the device as they stand.
#pragma once
#include <cstddef>

#include "platform/types.h"

// Transformed position with reciprocal w (0x004), diffuse (0x040), specular (0x080),
// two texture coordinate pairs (0x200).
constexpr u32 GHW_VERTEX_FVF = 0x2C4;
constexpr u32 GHW_VERTEX_STRIDE = 40;

struct GhwVertex {
    f32 x;        // screen x in pixels
    f32 y;        // screen y in pixels, down
    f32 z;        // depth, 0 near to 1 far
    f32 rhw;      // reciprocal of w; 1.0 for flat 2-D drawing
    u32 diffuse;  // ARGB, alpha in the top byte
    u32 specular; // ARGB; 2-D drawing puts 0xFF000000 or 0 here
    f32 tu0, tv0; // stage 0
    f32 tu1, tv1; // stage 1
};

// The device reads this layout straight from the vertex buffer.
static_assert(sizeof(GhwVertex) == GHW_VERTEX_STRIDE);
static_assert(offsetof(GhwVertex, x) == 0);
static_assert(offsetof(GhwVertex, y) == 4);
static_assert(offsetof(GhwVertex, z) == 8);
static_assert(offsetof(GhwVertex, rhw) == 12);
static_assert(offsetof(GhwVertex, diffuse) == 16);
static_assert(offsetof(GhwVertex, specular) == 20);
static_assert(offsetof(GhwVertex, tu0) == 24);
static_assert(offsetof(GhwVertex, tv0) == 28);
static_assert(offsetof(GhwVertex, tu1) == 32);
static_assert(offsetof(GhwVertex, tv1) == 36);
