// The terrain's maps and textures: the four quadrant colour textures with their
// materials, the detail texture and its bump map, the full colour map and the reduced,
// water-darkened colour map kept in memory for the ground colour queries, the depth
// texture "depthspin" of the map view, the water-clip texture and the template texture
// of the tile-pass materials. Built by the first loading step of a mission.
#pragma once
#include "platform/types.h"

class GTexture;
class GMaterial;

constexpr i32 POLYTRN_COLOUR_SIDE = 1024;
constexpr i32 POLYTRN_COLOUR2_SIDE = 256;

struct PolytrnMaps {
    GTexture* colour[4];            // "Colormap0" .. "Colormap3"
    GMaterial* colourDetail[4];     // quadrant texture and detail texture
    GMaterial* colourSingle[4];     // quadrant texture alone
    GTexture* detail;
    GTexture* detailBump;
    u32* colourMap;   // "PolyTrn colormap": 1024 x 1024, premultiplied by alpha
    u32* colourMap2;  // "PolyTrn colormap2": 256 x 256, 4 x 4 averages, water-darkened
    GTexture* depthSpin;
    GMaterial* depthMaterial[2];
    GTexture* clip;  // "PolyTrnClip"
    GMaterial* clipMaterial;
    GMaterial* plain;
    GTexture* temp;  // "PolyTrnTemp"
    GMaterial* base;
    GMaterial* firstPass;
    GMaterial* pass1;
    GMaterial* pass2;  // the detail material
    GMaterial* shadow;
    GMaterial* levelMaterial[7];
    f32 levelColour[7][4];
    f32 levelScale[7];
    i32 vertexStreams;  // device capabilities when the maps were made
    i32 pixelShaders;
    i32 halfTint;       // the texture-operation capability: the half tint and the plain detail texture
};
extern PolytrnMaps polytrn_Maps;

// The maps step: everything above, then the burn textures, the tile strip texture and
// its data. Failures go to the mission error list and end the step.
void polytrn_LoadMaps();
// The premultiplied colour map and its reduced form from a 1024 x 1024 image and the
// depth bytes; false when memory runs out (the error recorded).
bool polytrn_BuildColourMaps(const u32* image, const u8* depth);
// Releases every texture and material above (the memory maps stay).
void polytrn_FreeMapTextures();
// Frees the two memory maps.
void polytrn_FreeColourMaps();
// Copies the four 512 x 512 quadrants of a size x size image one after another:
// top-left, bottom-left, top-right, bottom-right.
void polytrn_SplitQuadrants(const u32* source, u32* destination, i32 size);

u32 polytrn_GetColorTexel(i32 x, i32 y);
u32 polytrn_GetTintedColorTexel(i32 x, i32 y);
u32 polytrn_GetGroundColor(i32 x, i32 y);
u32 polytrn_GetGroundColorSmooth(i32 x, i32 y);
