// The sky's models: the sun, a glare that brightens while the sun is in view and not
// hidden, a field of 256 stars on missions that ask for them and a small glow drawn at
// the light points of the objects near the camera. Loaded at mission start, drawn by
// the world renderer's model draw in the scene's passes.
#pragma once
#include "platform/types.h"

struct ModelHeader;
struct dcb;

constexpr i32 SKYOBJ_STARS = 256;
constexpr u32 SKYOBJ_SEED = 0xA55B1EED;
// The controller channel the glare and glow models take their brightness from.
constexpr i32 SKYOBJ_INTENSITY_CHANNEL = 29;  // "UPL_INTENSITY"

struct StarRecord {
    i32 offset[3];  // 16.16, relative to the camera
    i32 scale;      // 16.16
    i32 base;       // brightness 1..255 - amplitude
    i32 amplitude;  // 31, 15, 7 or 3
    i32 brightness;
    i32 direction[3];  // the offset as a 16.16 unit vector
};

struct SkyGlare {
    u32 counter;
    u32 history;  // 4 bits, newest in bit 3
    i32 level;    // 0..256
};

extern ModelHeader* skyobj_Sun;
extern ModelHeader* skyobj_Glare;
extern ModelHeader* skyobj_Star;
extern ModelHeader* skyobj_Glow;
extern StarRecord skyobj_Stars[SKYOBJ_STARS];
extern u32 skyobj_RandomState;
extern SkyGlare skyobj_SunGlare;
extern SkyGlare skyobj_WaterGlare;

void skyobj_Load();
void skyobj_Forget();
// One step of the star field's own generator: 0..65535.
i32 skyobj_Random();
void skyobj_BuildStarField();
void skyobj_DrawSun();
void skyobj_DrawStars();
void skyobj_DrawGlare();
void skyobj_DrawWaterGlare();
void skyobj_DrawCubeGlare();
void skyobj_DrawLightPoints(dcb* object, ModelHeader* model);
// The glare's strength toward its target: 64 per clear probe among the last four, the
// level moving 16 a frame.
i32 skyobj_StepLevel(i32 level, u32 history);
// A 16.16 vector scaled to the length (16.16) as a colour: red from y, green from z,
// blue from -x, opaque.
u32 skyobj_NormalToColor(const i32* v, i32 length);
// The sphere textures and their materials; no other part of the game uses them.
void skyobj_BuildSphereTextures();
// 16.16 unit vector of a 16.16 vector (zero stays zero).
void skyobj_Normalise(const i32* v, i32* out);
