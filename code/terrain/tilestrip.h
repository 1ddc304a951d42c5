// The tile strip texture: the atlas of 64 x 64-pixel cells that the ground decals are
// painted from, the surface table of its tile strip data file (".TSD"), and the drawing
// of one cell as a 2-D quad.
#pragma once
#include "platform/types.h"

class GTexture;
class GMaterial;

constexpr i32 TILESTRIP_CELL = 64;
constexpr i32 TILESTRIP_SURFACES = 20;

struct TileStrip {
    GTexture* texture;
    GMaterial* material;
    i32 width, height;         // pixels; 0 without an atlas
    i32 cellsPerRow, cellsPerColumn;
    f32 cellWidth, cellHeight;  // 1 / cells per row and column
    f32 texelWidth, texelHeight;  // 1 / width and 1 / height
};

extern TileStrip tilestrip_Atlas;
// Entry n: the index of a surface name in tilestrip_SurfaceNames.
extern u8 tilestrip_Surfaces[256];
extern const char* const tilestrip_SurfaceNames[TILESTRIP_SURFACES];

// Loads the atlas as a texture with its material (when the graphics layer is up) and
// keeps its cell values; an atlas missing, unreadable or under 64 pixels a side gives no
// decals (one cell per row).
void tilestrip_LoadTexture(const char* name);
// Releases the atlas texture and material.
void tilestrip_FreeTexture();
// Clears the surface table, then reads the file when it exists.
void tilestrip_LoadSurfaces(const char* name);
// The surface name's index in the table, 0 when it is none of them.
i32 tilestrip_SurfaceIndex(const char* name);
// The four corners of a cell quad as drawn: texture rectangle (ua, va, ub, vb) and
// orientation (bit 0 mirror u, bit 1 mirror v, bit 2 a quarter turn) to the (u, v) of
// the vertices (xa, ya), (xb, ya), (xa, yb), (xb, yb), half-texel shift included.
void tilestrip_CellCoords(const f32* texRect, u32 orientation, f32 uv[4][2]);
// Draws the cell as a triangle strip of four screen-space vertices.
void tilestrip_DrawCell(const f32* texRect, const f32* screenRect, u32 colour, u32 orientation);
