// The sky: a textured spherical cap drawn first in every outdoor view, behind everything,
// travelling with the camera so that its rim is never reached. The cap is cut from a
// sphere of radius 7680 units at a horizontal radius of 2560 units: 17 rings of 17
// vertices and 512 triangles in its own vertex and index buffers on the device.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

class GTexture;
class GMaterial;

constexpr u32 SKYDOME_FVF = 0x2C2;  // position, diffuse, specular, two texture pairs
constexpr i32 SKYDOME_VERTICES = 289;
constexpr i32 SKYDOME_INDICES = 1536;

struct SkyDomeVertex {
    f32 x, y, z;
    u32 diffuse;
    u32 specular;
    f32 u0, v0;
    f32 u1, v1;
};
static_assert(sizeof(SkyDomeVertex) == 36, "dome vertex layout");

class SkyDome {
public:
    IDirect3DVertexBuffer8* vertices;
    IDirect3DIndexBuffer8* indices;
    GTexture* texture1;
    GTexture* texture2;
    GMaterial* material;  // 0 when texture 1 is missing: nothing is drawn

    SkyDome() : vertices(nullptr), indices(nullptr), texture1(nullptr), texture2(nullptr), material(nullptr) {}

    void LoadTextures();
    void FreeTextures();
    void Restore();
    void Release();
    void Draw();

    // The dome's geometry, as the buffers receive it.
    static void BuildVertices(SkyDomeVertex* out);
    static void BuildIndices(u16* out);
};

extern SkyDome skydome_Instance;

// SkyDome::Draw on the static instance.
void skydome_Draw();
// The terrain's lifecycle calls on the static instance.
void skydome_LoadTextures();
void skydome_FreeTextures();
void skydome_CreateBuffers();
void skydome_ReleaseBuffers();
