// The sky dome's buffers, material and draw.
#include "terrain/skydome.h"

#include <cmath>
#include <cstring>

#include "core/conv.h"
#include "ghw/ghw.h"
#include "render/render_hooks.h"
#include "render/tex.h"
#include "terrain/env.h"

// Builds and draws a textured cap around the camera. Textures and material come from LoadTextures,
// and the device buffers from Restore, which fills them through BuildVertices and BuildIndices.
// The two pairs of calls are independent, and Draw does nothing until both the material and the
// buffers are there. The buffers live in the default pool, so they have to be released before a
// device reset and made again after it.
SkyDome skydome_Instance;

namespace {
constexpr u32 SKY_MATERIAL_FLAGS = 0x20600;  // fog on: the device fog reaches the dome
}

void SkyDome::BuildVertices(SkyDomeVertex* out) {
    // This is the sphere's height at the rim: 7680 squared less 2560 squared is 52428800.
    // Subtracting it puts ring 16 at y = 0 and the top at about 439 units.
    const long double rim = std::sqrt(52428800.0L);
    const f32 angleStep = 0.3926991f;
    const f32 k1 = 0.0010416667f;
    for (i32 i = 0; i < 17; i++) {
        const long double r = 160.0L * i;
        const f32 y = static_cast<f32>(std::sqrt(58982400.0L - r * r) - rim);
        for (i32 j = 0; j < 17; j++) {
            // The step is a sixteenth of a turn, so column 16 lands on column 0 again and closes
            // the ring. All 17 vertices of ring 0 share the top point.
            const f32 a = static_cast<f32>(j) * angleStep;
            SkyDomeVertex& v = out[17 * i + j];
            v.x = std::sin(a) * static_cast<f32>(i) * 160.0f;
            v.y = y;
            v.z = std::cos(a) * static_cast<f32>(i) * 160.0f;
            v.diffuse = 0xFF606060;
            v.specular = 0;
            // Texture coordinates follow x and z, not the angle, so they match across the seam.
            // The first pair repeats every 960 units, the second every 2048.
            v.u0 = v.x * k1;
            v.v0 = v.z * k1;
            v.u1 = v.x / 2048.0f;
            v.v1 = v.z / 2048.0f;
        }
    }
}

void SkyDome::BuildIndices(u16* out) {
    i32 n = 0;
    for (i32 i = 0; i < 16; i++)
        for (i32 j = 0; j < 16; j++) {
            // Two triangles join each cell to the next ring; cell 0 gives 0, 18, 17 and 0, 1, 18.
            // The highest index is 255 + 15 + 18 = 288, the last vertex.
            const i32 a = 17 * i + j;
            const i32 tri[6] = {a, a + 18, a + 17, a, a + 1, a + 18};
            for (i32 t : tri) out[n++] = static_cast<u16>(t);
        }
}

// Overwrites the handles without releasing them, so FreeTextures has to come before a reload.
void SkyDome::LoadTextures() {
    const char* names[2] = {env_Settings.skyMap1, env_Settings.skyMap2};
    GTexture** slots[2] = {&texture1, &texture2};
    for (int k = 0; k < 2; k++) {
        if (Ghw_Layer.initialised) Ghw_Log("%-30s sky\n", names[k]);
        *slots[k] = names[k][0] && Ghw_Layer.initialised ? tex_LoadCached(names[k], 0, 0x100000) : nullptr;
    }
    // The first texture is required; a second one alone draws nothing.
    if (!texture1) material = nullptr;
    else if (texture2) material = Ghw.CreateMaterial2(texture1, texture2, SKY_MATERIAL_FLAGS, 2);
    else material = Ghw.CreateMaterial(texture1, SKY_MATERIAL_FLAGS);
}

void SkyDome::FreeTextures() {
    if (Ghw_Layer.initialised) {
        Ghw.ReleaseMaterial(material);
        Ghw.ReleaseTexture(texture1);
        Ghw.ReleaseTexture(texture2);
    }
    material = nullptr;
    texture1 = texture2 = nullptr;
}

void SkyDome::Restore() {
    IDirect3DDevice8* dev = Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr;
    if (!dev) return;
    // Old buffers go first, so calling this again does not lose them.
    Release();
    // A buffer that cannot be made stays null and the dome is not drawn.
    if (FAILED(dev->CreateIndexBuffer(SKYDOME_INDICES * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                      &indices)))
        indices = nullptr;
    vertices = nullptr;
    if (FAILED(dev->CreateVertexBuffer(SKYDOME_VERTICES * sizeof(SkyDomeVertex), D3DUSAGE_WRITEONLY, SKYDOME_FVF,
                                       D3DPOOL_DEFAULT, &vertices)))
        vertices = nullptr;
    BYTE* data = nullptr;
    if (indices && SUCCEEDED(indices->Lock(0, 0, &data, 0)) && data) {
        BuildIndices(reinterpret_cast<u16*>(data));
        indices->Unlock();
    }
    data = nullptr;
    if (vertices && SUCCEEDED(vertices->Lock(0, 0, &data, 0)) && data) {
        BuildVertices(reinterpret_cast<SkyDomeVertex*>(data));
        vertices->Unlock();
    }
}

// Clearing the pointers allows repeated calls and makes Draw return early.
void SkyDome::Release() {
    if (indices) {
        indices->Release();
        indices = nullptr;
    }
    if (vertices) {
        vertices->Release();
        vertices = nullptr;
    }
}

void SkyDome::Draw() {
    if (!material || !vertices || !indices || !Ghw_Layer.initialised) return;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return;
    // Colours are taken from the material, so the grey stored in the vertices has no effect on the
    // lighting. White ambient light times 0.4 gives an even grey, and the black diffuse colour
    // keeps lights from adding to it.
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENT, 0x00FFFFFF);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Diffuse.a = 1.0f;
    m.Ambient.r = m.Ambient.g = m.Ambient.b = 0.4f;
    dev->SetMaterial(&m);
    // The dome follows the camera across and rises by a quarter of its height.
    const ViewRecord& v = r3d_CurrentView;
    const i32 at[3] = {v.position[0], v.position[1], v.position[2] >> 2};
    f32 t[3];
    conv_FixPointToFloat(t, at);
    D3DMATRIX w;
    memset(&w, 0, sizeof w);
    w._11 = w._22 = w._33 = w._44 = 1.0f;
    // Row vectors put the translation in the fourth row. A camera 400 units up places the dome's
    // base at 100.
    w._41 = t[0];
    w._42 = t[1];
    w._43 = t[2];
    dev->SetTransform(D3DTS_WORLD, &w);
    Ghw.ApplyMaterial(material, 0x300000);
    dev->SetStreamSource(0, vertices, sizeof(SkyDomeVertex));
    dev->SetIndices(indices, 0);
    dev->SetVertexShader(SKYDOME_FVF);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, SKYDOME_VERTICES, 0, SKYDOME_INDICES / 3);
    // The render states and world matrix set above are not put back here.
    Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0);
}

void skydome_Draw() { skydome_Instance.Draw(); }
void skydome_LoadTextures() { skydome_Instance.LoadTextures(); }
void skydome_FreeTextures() { skydome_Instance.FreeTextures(); }
void skydome_CreateBuffers() { skydome_Instance.Restore(); }
void skydome_ReleaseBuffers() { skydome_Instance.Release(); }
