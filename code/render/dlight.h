// Dynamic lights: short-lived coloured point lights carried by rounds in flight and
// flashing at impacts. A fixed table of 256 records; each light lights the objects near it
// through a device light (6 + slot) and the terrain through extra passes per tile, either
// fixed-function over two attenuation textures or a ps.1.1 shader with the tile's normal
// map. Main thread only.
#pragma once
#include "platform/types.h"

class GTexture;
class GMaterial;

constexpr i32 DLIGHT_SLOTS = 256;
constexpr i32 DLIGHT_FIRST_DEVICE_LIGHT = 6;  // 0..5 are the renderer's own
constexpr i32 DLIGHT_PER_OBJECT = 5;
constexpr i32 DLIGHT_PER_TILE = 4;
constexpr u16 DLIGHT_HANDLE_BIT = 0x8000;

enum : i32 {
    DLIGHT_STEADY = 1,
    DLIGHT_FADING = 2,
};

// One light; a record that is all zero is free.
struct DynLight {
    i32 used;
    i32 x, y, z;           // 16.16 world
    i32 minX, minY, minZ;  // position minus radius
    i32 maxX, maxY, maxZ;  // position plus radius
    i32 radius;
    f32 red, green, blue;  // colour byte / 256
    f32 brightness;        // refreshed by the terrain passes
    i32 kind;              // DLIGHT_STEADY, DLIGHT_FADING; others keep 1.0
    i32 countdown;         // ticks; counts only while positive, 0 frees
    i32 initialCountdown;
};

struct DlightState {
    DynLight lights[DLIGHT_SLOTS];
    i32 count;  // slots in use counting from 0 (freed slots inside stay counted)
    GTexture* tex2d;
    GTexture* tex1d;
    GTexture* texSpot;
    GMaterial* first;
    GMaterial* additive;
    GMaterial* spot;
    GMaterial* shaderFirst;
    GMaterial* shaderAdditive;
    u32 pixelShader;  // 0 = none
    u8 enabled[DLIGHT_SLOTS];  // the device light's on state as last sent
};
extern DlightState dlight;

// The pixel shader's text, as assembled.
extern const char dlight_ShaderText[];

// position: x, y, z 16.16. Colour 0x00RRGGBB. Countdown in ticks, 0 or negative = until
// removed. The handle (slot | 0x8000), 0 when the table is full.
u16 dlight_Add(const i32* position, i32 radius, u32 colour, i32 kind, i32 countdown);
void dlight_Remove(u16 handle);
void dlight_Move(u16 handle, const i32* position);
void dlight_Tick();
// The handles of at most 4 lights whose boxes meet the box (16.16 world min and max);
// a static list.
const u16* dlight_CollectInBox(const i32* boxMin, const i32* boxMax, i32* count);
void dlight_SetupFrame();
void dlight_DisableAll();
void dlight_EnableForBox(const i32* boxMin, const i32* boxMax);
void dlight_ApplyTerrainPass(u16 handle, i32 first);
void dlight_ApplyTerrainPassPS(u16 handle, i32 first, GTexture* normalMap);
void dlight_Init();
void dlight_Shutdown();
void dlight_DeviceLost();
void dlight_CreateResources();
void dlight_CreateResourcesEntry();

// The texel of each light texture (for the tests): column c, row r, ARGB.
u32 dlight_Texel2D(i32 c, i32 r);
u32 dlight_Texel1D(i32 c, i32 r);
u32 dlight_TexelSpot(i32 c, i32 r);
// The record of a handle, or null when the handle fails its checks.
DynLight* dlight_Get(u16 handle);
