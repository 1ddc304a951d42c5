// The terrain map view of the HUD: the terrain seen from above, turned with the
// helicopter's heading, coloured by the colour map and banded by how the ground's
// height compares with the helicopter's; and the map projection the HUD draws its
// symbols with.
#pragma once
#include "platform/types.h"

struct MapView {
    i32 centre[2];     // x, y (16.16)
    i32 height;        // 16.16
    i32 screen[2];     // the middle of the map rectangle, pixels
    f32 zoom;          // world units a pixel
    f32 sine, cosine;  // of the heading turned by -90 degrees
};
extern MapView mapview_View;

void mapview_Setup(const i32* centre, const f32* rect, f32 zoom, i32 heading);
void mapview_WorldToScreen(f32* out, const i32* world);
f32 mapview_ScaleLength(i32 length);
// The height references (half-unit steps) of the two band passes: low = h - 16 and
// high = h - 5 with h = z >> 15, each held to 1 .. 254.
void mapview_HeightReferences(i32 z, i32* low, i32* high);
void polytrn_DrawMapView(const i32* centre, const f32* rect, f32 zoom, i32 heading, i32 flag);
