// Water wakes and hit-value markers; the shared dynamic buffers are made and released
// with the wake disc. The mission start and end steps are noted in the call record.
#include "render/wake.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/conv.h"
#include "ghw/gfont.h"
#include "ghw/ghw.h"
#include "render/frustum.h"
#include "render/dynbuf.h"
#include "render/tex.h"
#include "shell/gameloop.h"
#include "terrain/env.h"
#include "world/hookrec.h"

// Keeps a compact list of fading water discs and a list of floating numbers, ages both in
// wake_Tick and draws them with Direct3D 8. New discs enter through wake_Add, wake_Tick sets their
// opacity and closes gaps, and wake_DrawAll passes them to wake_Draw. Drawing needs the material
// from wake_LoadTextures and the mesh from wake_BuildGeometry; while either is absent wake_Draw
// returns at once. Device buffers have their own release and restore pair, which leaves the lists
// untouched.
WakeState wake;

namespace {

IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

i32 findFree() {
    for (i32 i = 0; i < WAKE_SLOTS; ++i)
        if (!wake.wakes[i].used) return i;
    return -1;
}

}  // namespace

// Ring j has radius (j + 0.1) * 2.5, so the rings run from 0.25 to 20.25 and leave a small hole in
// the middle. Points are 20 degrees apart: j = 2, k = 9 gives x about 0 and z = -5.25. The first
// texture set repeats four times around, the second once.
void wake_DiscVertex(i32 j, i32 k, WakeVertex* v) {
    const f64 a = k * 20.0 * 3.14159265358979323846 / 180.0;
    const f64 r = (j + 0.1) * 2.5;
    v->x = static_cast<f32>(std::sin(a) * r);
    v->y = 0.0f;
    v->z = static_cast<f32>(std::cos(a) * r);
    v->diffuse = 0xFF606060;
    v->specular = 0;
    v->u0 = static_cast<f32>(k) * 4.0f / 18.0f;
    v->v0 = static_cast<f32>(j) * 0.25f;
    v->u1 = static_cast<f32>(k) / 18.0f;
    v->v1 = static_cast<f32>(j) * 0.125f;
    // The last point repeats the first; its coordinates run on.
    if (k == 18) v->x = static_cast<f32>(std::sin(0.0) * r), v->z = static_cast<f32>(r);
}

// Splits 8 bands of 18 cells into two triangles per cell, 8 * 18 * 6 = 864 indices. Rows are 19
// points apart, so the cell j = 7, k = 17 starts at 150 and reaches 170, the last of the 171
// vertices.
void wake_DiscIndices(u16* out) {
    i32 n = 0;
    for (i32 j = 0; j < 8; ++j)
        for (i32 k = 0; k < 18; ++k) {
            const u16 b = static_cast<u16>(19 * j + k);
            const u16 t[6] = {b, static_cast<u16>(b + 19), static_cast<u16>(b + 20),
                              b, static_cast<u16>(b + 20), static_cast<u16>(b + 1)};
            for (u16 i : t) out[n++] = i;
        }
}

// --- the list ---

void wake_Add(i32 x, i32 y, f32 strength) {
    const i32 i = findFree();
    if (i < 0) return;
    Wake* w = &wake.wakes[i];
    w->used = 1;
    // Clearing the low 17 bits rounds down to a multiple of 2.0, for negative values too: 3.5
    // (0x38000) becomes 2.0 (0x20000).
    w->x = x & ~0x1FFFF;
    w->y = y & ~0x1FFFF;
    w->strength = strength;
    w->age = 0;
    w->intensity = 0.0f;
}

void wake_Tick() {
    for (i32 i = 0; i < WAKE_SLOTS;) {
        Wake* w = &wake.wakes[i];
        if (!w->used) {
            ++i;
            continue;
        }
        w->age += 1;
        // Opacity climbs to 11/12 of the strength at age 11, reaches full strength at age 12 with
        // 20 * 0.05, then falls to 0.05 of it at age 31. At 32 the slot is dropped.
        if (w->age < 12) {
            w->intensity = static_cast<f32>(w->age) * (1.0f / 12.0f) * w->strength;
        } else if (w->age < WAKE_LIFE) {
            w->intensity = static_cast<f32>(WAKE_LIFE - w->age) * 0.05f * w->strength;
        } else {
            // Gone: the later slots move down and this slot is looked at again.
            memmove(&wake.wakes[i], &wake.wakes[i + 1], sizeof(Wake) * static_cast<size_t>(WAKE_SLOTS - 1 - i));
            // The move leaves a copy of the last wake in the final slot; without the clearing a
            // full list would keep a duplicate there.
            memset(&wake.wakes[WAKE_SLOTS - 1], 0, sizeof(Wake));
            continue;
        }
        ++i;
    }
    for (i32 i = 0; i < wake.markerCount;) {
        WakeMarker* m = &wake.markers[i];
        // The last marker fills the hole, so marker order is not kept. The index stays put because
        // the marker moved in has yet to lose its tick.
        if (--m->life <= 0) {
            *m = wake.markers[--wake.markerCount];
            continue;
        }
        ++i;
    }
}

void wake_AddHitMarker(i32 value, const i32* position, i32 size) {
    if (wake.markerCount >= WAKE_MARKERS || !position) return;
    WakeMarker* m = &wake.markers[wake.markerCount++];
    m->value = value;
    m->x = position[0];
    m->y = position[1];
    m->z = position[2] + 0x20000;
    m->size = size < 0x20000 ? 0x20000 : size > 0x300000 ? 0x300000 : size;
    m->life = WAKE_MARKER_LIFE;
}

// --- drawing ---

void wake_Draw(const Wake* w) {
    IDirect3DDevice8* dev = device();
    if (!wake.material || !dev || !wake.discVB || !wake.discIB) return;
    // Colour and opacity must come from the material set below, not from the grey of the vertices,
    // so that one static mesh serves wakes of differing intensity.
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Diffuse = {0.0f, 0.0f, 0.0f, w->intensity};
    m.Ambient = {0.4f, 0.4f, 0.4f, 0.0f};
    dev->SetMaterial(&m);
    const i32 at[3] = {w->x, w->y, env_WaterLevel};
    f32 g[3];
    conv_FixPointToFloat(g, at);
    D3DMATRIX world;
    memset(&world, 0, sizeof world);
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    world._41 = g[0], world._42 = g[1], world._43 = g[2];
    dev->SetTransform(D3DTS_WORLD, &world);
    Ghw.ApplyMaterial(wake.material, 0x100000);
    const u32 t = gameloop_GameTick;
    D3DMATRIX tm;
    memset(&tm, 0, sizeof tm);
    tm._11 = tm._22 = tm._33 = tm._44 = 1.0f;
    // Two coordinates: the offsets sit in the third row.
    tm._31 = static_cast<f32>(t & 511) / 512.0f;
    // 1024 * 0.01171875 is exactly 12, and the offset above covers one repeat in 512 ticks, so
    // both wrap on a whole repeat and the scroll does not jump.
    tm._32 = -static_cast<f32>(t & 1023) * 0.01171875f;
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    dev->SetTransform(D3DTS_TEXTURE0, &tm);
    dev->SetStreamSource(0, wake.discVB, WAKE_DISC_STRIDE);
    dev->SetIndices(wake.discIB, 0);
    dev->SetVertexShader(WAKE_DISC_FVF);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, WAKE_DISC_VERTICES, 0, WAKE_DISC_TRIANGLES);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    if (GMaterial* stock = Ghw.GetStockMaterial(1)) Ghw.ApplyMaterial(stock, 0);
}

void wake_DrawAll() {
    for (i32 i = 0; i < WAKE_SLOTS && wake.wakes[i].used; ++i) wake_Draw(&wake.wakes[i]);
}

// --- resources ---

void wake_LoadTextures() {
    // The material needs both textures; if one fails to load it stays null and wake_Draw draws
    // nothing. Old pointers are overwritten without a release, so call wake_FreeTextures before
    // loading again.
    wake.texture = tex_LoadWithAlphaImage("wake5.tga", "", 0, 0x100000);
    wake.gradient = tex_LoadWithAlphaImage("wakegrad.tga", "", 0, 0x100000);
    wake.material = wake.texture && wake.gradient ? Ghw.CreateMaterial2(wake.texture, wake.gradient, 0x651, 2)
                                                  : nullptr;
}

void wake_FreeTextures() {
    // With the graphics layer down the release calls are skipped and the pointers just dropped.
    if (!Ghw_Layer.initialised) {
        wake.material = nullptr, wake.texture = wake.gradient = nullptr;
        return;
    }
    if (wake.material) Ghw.ReleaseMaterial(wake.material);
    if (wake.texture) Ghw.ReleaseTexture(wake.texture);
    if (wake.gradient) Ghw.ReleaseTexture(wake.gradient);
    wake.material = nullptr;
    wake.texture = wake.gradient = nullptr;
}

void wake_CreateBuffers() {
    hookrec_Add("wake_CreateBuffers");
    wake_LoadTextures();
}
void wake_ReleaseBuffers() {
    hookrec_Add("wake_ReleaseBuffers");
    wake_FreeTextures();
}

// Existing buffers are kept but filled again. A failed creation leaves a null pointer, which
// wake_Draw checks. Both buffers are in the default pool, so Direct3D 8 requires their release
// before a device reset, and they must be rebuilt afterwards.
void wake_BuildGeometry() {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    if (!wake.discVB &&
        FAILED(dev->CreateVertexBuffer(WAKE_DISC_VERTICES * WAKE_DISC_STRIDE, D3DUSAGE_WRITEONLY, WAKE_DISC_FVF,
                                       D3DPOOL_DEFAULT, &wake.discVB)))
        wake.discVB = nullptr;
    if (!wake.discIB && FAILED(dev->CreateIndexBuffer(WAKE_DISC_INDICES * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                     D3DPOOL_DEFAULT, &wake.discIB)))
        wake.discIB = nullptr;
    BYTE* p = nullptr;
    if (wake.discVB && SUCCEEDED(wake.discVB->Lock(0, 0, &p, 0)) && p) {
        WakeVertex* v = reinterpret_cast<WakeVertex*>(p);
        for (i32 j = 0; j < 9; ++j)
            for (i32 k = 0; k < 19; ++k) wake_DiscVertex(j, k, &v[j * 19 + k]);
        wake.discVB->Unlock();
    }
    p = nullptr;
    if (wake.discIB && SUCCEEDED(wake.discIB->Lock(0, 0, &p, 0)) && p) {
        wake_DiscIndices(reinterpret_cast<u16*>(p));
        wake.discIB->Unlock();
    }
}

void wake_ReleaseGeometry() {
    if (wake.discIB) wake.discIB->Release();
    if (wake.discVB) wake.discVB->Release();
    wake.discIB = nullptr;
    wake.discVB = nullptr;
}

void wake_RestoreDevice() {
    wake_BuildGeometry();
    if (!device()) return;
    if (!dynbuf_VertexBuffer.m_buffer) dynbuf_VertexBuffer.Create(DYNBUF_FVF, DYNBUF_STRIDE, DYNBUF_VERTICES);
    if (!dynbuf_IndexBuffer.m_buffer) dynbuf_IndexBuffer.Create(DYNBUF_INDICES);
}

void wake_ReleaseDevice() {
    hookrec_Add("wake_ReleaseDevice");
    dynbuf_IndexBuffer.Release();
    dynbuf_VertexBuffer.Release();
    wake_ReleaseGeometry();
}

// --- the hit values on the screen ---

void wake_DrawHitValues(GFont* font) {
    if (!font) return;
    ViewRecord* v = &r3d_CurrentView;
    for (i32 i = 0; i < wake.markerCount; ++i) {
        const WakeMarker& m = wake.markers[i];
        // 64 bits, because the difference of two distant 16.16 coordinates, and its product with a
        // matrix entry, can exceed 32. The shift by 22 takes off the fraction bits of the matrix:
        // an entry of 0x400000 counts as 1.0.
        const i64 d[3] = {static_cast<i64>(m.x) - v->position[0], static_cast<i64>(m.y) - v->position[1],
                          static_cast<i64>(m.z) - v->position[2]};
        i32 p[3];
        for (i32 k = 0; k < 3; ++k)
            p[k] = static_cast<i32>((d[0] * v->matrix.m[4 * k] + d[1] * v->matrix.m[4 * k + 1] + d[2] * v->matrix.m[4 * k + 2]) >> 22);
        // Saved before frustum_ClipSphere, since p[0] and p[1] are read afterwards as 16.16 screen
        // coordinates.
        const i32 depth = p[0];
        const i32 clip = frustum_ClipSphere(v, p, 0x20000);
        if (clip == 1) continue;
        if (depth < FRUSTUM_NEAR) break;
        if (clip == FRUSTUM_INSIDE) continue;  // not projected
        const i32 x = p[0] >> 16, y = p[1] >> 16;
        if (x < 40 || y < 40 || x > v->screen[0] - 40 || y > v->screen[1] - 40) continue;
        // Size and depth are both 16.16, so their scales cancel: size 2.0 at depth 16.0 gives
        // focal / 64.
        f32 scale = static_cast<f32>(m.size) * static_cast<f32>(v->focal) / static_cast<f32>(depth) / 8.0f;
        if (scale < 0.5f) scale = 0.5f;
        else if (scale > 5.0f) scale = 4.0f;
        // Full opacity down to 30 ticks left, then linear: 15 ticks give 127, 1 tick gives 8.
        const u32 a = m.life < 31 ? static_cast<u32>(m.life * 255 / 30) : 255u;
        char text[16];
        snprintf(text, sizeof text, "%ld", static_cast<long>(m.value));
        font->DrawText(static_cast<f32>(x) + scale, static_cast<f32>(y) + scale, a << 24, text, scale, scale,
                       GFONT_DRAW_CENTRE, 0.5f);
        font->DrawText(static_cast<f32>(x), static_cast<f32>(y), a << 24 | 0x7F7720u, text, scale, scale, GFONT_DRAW_CENTRE,
                       0.5f);
    }
}
