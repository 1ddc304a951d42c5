// Screen effects over the finished scene: the night-vision disc with its two noise
// textures, full-viewport and rectangle tints, and the user waypoint markers. All draw
// with screen vertices, depth test and depth write off. Main thread only.
#pragma once
#include "platform/types.h"

class GTexture;
class GMaterial;
struct Canvas2D;
struct dcb;

struct NightVision {
    GTexture* texture[2];  // "nvg1" scan lines, "nvg2" speckle
    GMaterial* material[2];
    u32 colour1, colour2;
};
extern NightVision scene_NightVision;

void scene_InitNightVision();
void scene_FreeNightVision();
void scene_DrawNightVision(i32 cx, i32 cy, i32 rx, i32 ry, i32 rim);
void scene_DrawNightVisionView();
void scene_FlashScreen(Canvas2D* canvas, i32 a, i32 b, u32 colour);
void scene_TintViewport(i32 a, i32 b, u32 colour);
void scene_TintRect(i32 x0, i32 y0, i32 x1, i32 y1, u32 colour);
void scene_DrawWaypoints();
// The team-mate tags, unless the game's options forbid them (bit 0x400).
void scene_DrawTeamTags();
// An object's tag at `height` (16.16 pixels) over its screen position, 25 canvas units
// higher: its name in the tag colour (tag display mode 1) or the marker glyph (mode 2).
// Nothing for an object without a state block or a name, or a height of half a pixel or
// less.
constexpr u32 SCENE_TAG_COLOUR = 0xFF00FF00u;
void scene_DrawObjectLabel(const dcb* object, i32 height);
// A waypoint's marker position on screen: false when it is behind the near plane.
bool scene_ProjectMarker(const i32* position, i32* x, i32* y, i32* pixelsPerUnit);
