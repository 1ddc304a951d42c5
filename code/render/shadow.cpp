// Object shadows: the caster table, the grid slots of the 32 nearest casters, the grids
// over the ground, the silhouette target and the three draws.
#include "render/shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/conv.h"
#include "core/fx.h"
#include "core/img.h"
#include "ghw/ghw.h"
#include "ghw/gimage.h"
#include "ghw/gmaterial.h"
#include "ghw/gtarget.h"
#include "render/r3ddraw.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "render/tex.h"
#include "terrain/polytrn_ground.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"

ShadowState shadow;

namespace {

// Null until the layer is up, so callers test the result before they draw or create.
IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

// World x, y, z in 16.16 become graphics -y, z, x in float units, so height is the second
// component there. shadow.sun is in these axes too.
void toGraphics(i32 x, i32 y, i32 z, f32* g) {
    g[0] = -static_cast<f32>(y) / 65536.0f;
    g[1] = static_cast<f32>(z) / 65536.0f;
    g[2] = static_cast<f32>(x) / 65536.0f;
}

// Frees the slot for another caster and marks the grid as not built: shadow_DrawAll passes over an
// origin of -1.
void dropSlot(ShadowCaster* c) {
    if (c->hasSlot && c->slot >= 0 && c->slot < SHADOW_SLOTS) shadow.slots[c->slot] = 0;
    c->hasSlot = 0;
    c->slot = 0;
    c->firstVertex = 0;
    c->originX = c->originY = -1;
}

// One caster's distance for the sort.
i32 distanceOf(const ShadowCaster& c) {
    const i64 dx = std::llabs(static_cast<i64>(c.x) - r3d_CurrentView.position[0]);
    const i64 dy = std::llabs(static_cast<i64>(c.y) - r3d_CurrentView.position[1]);
    const i64 d = (dx > dy ? dx : dy) + (dx > dy ? dy : dx) / 2;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(d);
}

// The item blob materials, one per definition.
struct ItemShadow {
    ItemDef* def;
    GMaterial* material;
};
// Filled on first use, with a null material where the texture could not be had.
ItemShadow g_items[SHADOW_CASTERS];
i32 g_itemCount;

void commonState(IDirect3DDevice8* dev) {
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    // The colours come from the material, so its Ambient under a full white ambient light sets the
    // shade.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
}

void drawGrid(IDirect3DDevice8* dev, const ShadowCaster& c) {
    // Cells per side, one less than the vertices per side; the index range for each grid size is
    // looked up by it.
    const i32 n = c.gridSize - 1;
    if (n < 1 || n > SHADOW_MAX_HALF) return;
    dev->SetStreamSource(0, shadow.vb, SHADOW_STRIDE);
    // Direct3D 8 adds this base to each index, so all slots share one set of index lists.
    dev->SetIndices(shadow.ib, static_cast<UINT>(c.firstVertex));
    dev->SetVertexShader(SHADOW_FVF);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(shadow.vertexCount[n]),
                              static_cast<UINT>(shadow.indexStart[n]), static_cast<UINT>(shadow.primitives[n]));
}

void drawSetup(IDirect3DDevice8* dev) {
    commonState(dev);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    const f32 a = shadow.caps6 ? 0.5f : 1.0f;
    m.Ambient = {a, a, a, 1.0f};
    dev->SetMaterial(&m);
    D3DMATRIX w;
    memset(&w, 0, sizeof w);
    // The grid vertices are stored in world coordinates already, so the world matrix is the
    // identity.
    w._11 = w._22 = w._33 = w._44 = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &w);
}

void drawBlob(IDirect3DDevice8* dev, const ShadowCaster& c) {
    ItemDef* def = c.object->def;
    GMaterial* mat = shadow_ItemMaterial(def);
    if (!mat) return;
    drawSetup(dev);
    // A size of zero or less becomes 1.0, as both sizes are divisors below.
    const f32 A = def->shadowParams[0] > 0.0f ? def->shadowParams[0] : 1.0f;
    const f32 B = def->shadowParams[1] > 0.0f ? def->shadowParams[1] : 1.0f;
    // A full circle is 2^32; the unsigned subtraction turns the yaw by half a circle and wraps.
    const f64 angle = static_cast<f64>(c.object->place.yaw - 0x80000000u) * (2.0 * 3.14159265358979323846 / 4294967296.0);
    const f32 s = static_cast<f32>(std::sin(angle)), co = static_cast<f32>(std::cos(angle));
    const f32 cx = c.centre[0], cz = c.centre[2];
    // World (graphics axes) to the texture: the offset from the centre, turned and scaled.
    FloatMatrix T;
    memset(&T, 0, sizeof T);
    T.m[0][0] = co / A, T.m[0][1] = -s / B;
    T.m[2][0] = s / A, T.m[2][1] = co / B;
    // Chosen so that the centre lands on 0.5 plus the definition's offsets: the turned centre is
    // taken off and the middle of the texture added.
    T.m[3][0] = -(cx * co + cz * s) / A + def->shadowParams[2] + 0.5f;
    T.m[3][1] = (cx * s - cz * co) / B + def->shadowParams[3] + 0.5f;
    T.m[3][3] = 1.0f;
    FloatMatrix M;
    // The stage is fed camera-space positions, so r3d.camera comes first in the product, to bring
    // them back to world axes before T applies.
    fmat_MultiplyInto(&r3d.camera, &T, &M);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    dev->SetTransform(D3DTS_TEXTURE0, r3d_D3D(&M));
    Ghw.ApplyMaterial(mat, 0x100000);
    drawGrid(dev, c);
    // Back to the vertices' own coordinates, or the next draw on this stage would still be
    // projected.
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

void drawProjected(IDirect3DDevice8* dev, const ShadowCaster& c) {
    if (!shadow.projected || !shadow.target) return;
    drawSetup(dev);
    r3d_SetProjectedTexture(shadow.sun, c.extent, c.centre);
    Ghw.ApplyMaterial(shadow.projected, 0x100000);
    // The projected material is created without a texture, so the silhouette target is bound after
    // it.
    GTarget_SetTexture(shadow.target, 0);
    drawGrid(dev, c);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    if (GMaterial* stock = Ghw.GetStockMaterial(1)) Ghw.ApplyMaterial(stock, 0);
}

// The first record of a projected kind.
ShadowCaster* firstProjected() {
    // Receivers are tested and drawn against this one caster only.
    for (i32 i = 0; i < shadow.count; ++i)
        if (shadow.casters[i].kind != 0 && shadow.casters[i].object) return &shadow.casters[i];
    return nullptr;
}

}  // namespace

// --- records ---

i32 shadow_HalfSize(f32 a, f32 b) {
    // Half the larger side plus one for margin: 10 units give 6. No size at all gives 1, raised to
    // the smallest grid of 2.
    const f32 m = a > b ? a : b;
    i32 h = 1 + static_cast<i32>(0.5f * m);
    return h < 2 ? 2 : h > SHADOW_MAX_HALF ? SHADOW_MAX_HALF : h;
}

// A removed record still resolves, with a null object, so callers that need the object test it.
ShadowCaster* shadow_Get(u16 handle) {
    if (!(handle & 0x8000)) return nullptr;
    const i32 i = handle & 0x7FFF;
    return i < shadow.count ? &shadow.casters[i] : nullptr;
}

void shadow_Init() {
    GhwCaps caps;
    memset(&caps, 0, sizeof caps);
    if (Ghw_Layer.initialised) Ghw.GetCaps(&caps);
    shadow.caps6 = caps.words[GHWCAPS_TEXOP_DISABLE];
    const f32 s[3] = {0.15f, -1.0f, 0.7f};
    const f32 l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Unit length and pointing down: the length before is about 1.23, which gives roughly 0.12,
    // -0.81, 0.57.
    for (i32 k = 0; k < 3; ++k) shadow.sun[k] = s[k] / l;
    memset(shadow.slots, 0, sizeof shadow.slots);
    memset(shadow.casters, 0, sizeof shadow.casters);
    shadow.count = 0;
    // shadow_CreateBuffers does nothing before this is set.
    shadow.started = 1;
}

// Gives a handle, or 0 when there is no object or no room. Kind 0 is a textured blob sized by the
// item definition; any other kind is a projected silhouette on the largest grid. The new caster
// has no slot yet: shadow_SortByDistance hands it one, and the next shadow_SetCasterPosition
// builds its grid.
u16 shadow_AddCaster(dcb* object, i32 kind) {
    hookrec_Add("shadow_AddCaster", object, nullptr, kind);
    if (!object) return 0;
    // A removed record is taken again before a new one, so objects that come and go do
    // not use up the table within a mission.
    i32 i = -1;
    for (i32 k = 0; k < shadow.count; ++k)
        if (!shadow.casters[k].object) {
            i = k;
            break;
        }
    if (i < 0) {
        if (shadow.count >= SHADOW_CASTERS) return 0;
        i = shadow.count++;
    }
    ShadowCaster* c = &shadow.casters[i];
    memset(c, 0, sizeof *c);
    c->object = object;
    c->kind = kind;
    c->originX = c->originY = -1;
    if (kind == 0) {
        const ItemDef* d = object->def;
        c->half = shadow_HalfSize(d ? d->shadowParams[0] : 0.0f, d ? d->shadowParams[1] : 0.0f);
    } else {
        c->half = SHADOW_MAX_HALF;
    }
    c->gridSize = c->half + 1;
    return static_cast<u16>(i | 0x8000);
}

void shadow_RemoveCaster(dcb* object) {
    hookrec_Add("shadow_RemoveCaster", object);
    if (!object) return;
    ShadowCaster* c = shadow_Get(object->shadowId);
    object->shadowId = 0;
    // The record may belong to another object by now, and then it is left alone.
    if (!c || c->object != object) return;
    // Comes before the clearing, which would lose the slot number and leave the slot taken. The
    // count stays as it is, so other casters' handles keep their index.
    dropSlot(c);
    memset(c, 0, sizeof *c);
}

// Walks from the point along the sun ray, one unit horizontally per step, until it is at or under
// the ground. With shadow_Init's sun a step drops about 1.4 units. A point already on the ground
// comes back unchanged.
void shadow_GroundAlongSun(i32 x, i32 y, i32 z, i32* outX, i32* outY) {
    const f32 sx = shadow.sun[0], sy = shadow.sun[1], sz = shadow.sun[2];
    const f32 h = std::sqrt(sx * sx + sz * sz);
    i32 stepX = 0, stepY = 0, stepZ = -0x8000;
    if (h > 0.0f) {
        // The inverse of toGraphics: graphics z is world x, and graphics x is minus world y.
        stepX = static_cast<i32>(sz / h * 65536.0f);
        stepY = static_cast<i32>(-sx / h * 65536.0f);
        stepZ = static_cast<i32>(sy / h * 65536.0f);
    }
    // A level ray would not come down to flat ground.
    if (stepZ == 0) stepZ = -0x8000;
    // Bounded: a ray that never meets the ground stops after 4096 steps.
    for (i32 n = 0; n < 4096 && polytrn_GetHeight(x, y) < z; ++n) {
        x += stepX;
        y += stepY;
        z += stepZ;
    }
    *outX = x;
    *outY = y;
}

void shadow_SetCasterPosition(u16 handle, i32 x, i32 y, i32 z) {
    ShadowCaster* c = shadow_Get(handle);
    if (!c) return;
    toGraphics(x, y, z, c->centre);
    c->x = x;
    c->y = y;
    // A default that shadow_RenderCasterImage replaces with the model's own size, so the position
    // has to be set before the image is rendered.
    c->extent = 10.0f;
    // The position is kept even without a slot, because the sort needs it to hand one out.
    if (!c->hasSlot || !c->object) return;
    if (c->kind == 0) {
        shadow_BuildGrid(c, x, y);
        return;
    }
    // A projected shadow falls away from its object, so its grid is laid where the sun ray meets
    // the ground.
    i32 gx = x, gy = y;
    shadow_GroundAlongSun(x, y, z, &gx, &gy);
    shadow_BuildGrid(c, gx, gy);
}

// Hands the grid slots to the nearest casters. It sorts indices and not the records themselves,
// since a handle is a record's index.
void shadow_SortByDistance() {
    const i32 n = shadow.count;
    i32 dist[SHADOW_CASTERS];
    for (i32 i = 0; i < n; ++i) {
        shadow.order[i] = i;
        dist[i] = distanceOf(shadow.casters[i]);
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (i32 i = 0; i + 1 < n; ++i)
            if (dist[shadow.order[i]] > dist[shadow.order[i + 1]]) {
                const i32 t = shadow.order[i];
                shadow.order[i] = shadow.order[i + 1];
                shadow.order[i + 1] = t;
                swapped = true;
            }
    }
    // Far casters give up their slots before the near ones ask, so there is a free slot for each
    // near caster that lacks one.
    for (i32 i = SHADOW_SLOTS; i < n; ++i) {
        ShadowCaster* c = &shadow.casters[shadow.order[i]];
        if (c->hasSlot) dropSlot(c);
    }
    for (i32 i = 0; i < n && i < SHADOW_SLOTS; ++i) {
        ShadowCaster* c = &shadow.casters[shadow.order[i]];
        if (c->hasSlot || !c->object) continue;
        for (i32 s = 0; s < SHADOW_SLOTS; ++s)
            if (!shadow.slots[s]) {
                shadow.slots[s] = 1;
                c->hasSlot = 1;
                c->slot = s;
                c->firstVertex = s * SHADOW_GRID_VERTICES;
                // The slot may still hold another caster's vertices, so the grid counts as not
                // built.
                c->originX = c->originY = -1;
                break;
            }
    }
}

void shadow_BuildGrid(ShadowCaster* c, i32 x, i32 y) {
    const i32 h = c->half;
    // Origins move in steps of 2 units, or 4 for large grids, while cells are 2 units wide. The
    // vertices therefore keep to fixed ground points instead of sliding with the object, and the
    // heights are read again only when a step is crossed.
    const i32 step = h < 10 ? 0x20000 : 0x40000;
    auto snap = [step](i32 v) { return static_cast<i32>((static_cast<u32>(v) + static_cast<u32>(step / 2)) & ~static_cast<u32>(step - 1)); };
    // With h = 6 and x at 100.3, x - h is 94.3; adding 1 and clearing the low bits gives 94, and
    // the seven vertices of a row run from 94 to 106.
    const i32 x0 = snap(x - (h << 16)), y0 = snap(y + (h << 16));
    if (x0 == c->originX && y0 == c->originY) return;
    if (!shadow.vb) return;
    BYTE* p = nullptr;
    // A failed lock keeps the old origin, so the grid is built again next frame.
    if (FAILED(shadow.vb->Lock(static_cast<UINT>(c->firstVertex) * SHADOW_STRIDE,
                               SHADOW_GRID_VERTICES * SHADOW_STRIDE, &p, 0)) ||
        !p)
        return;
    c->originX = x0;
    c->originY = y0;
    ShadowVertex* v = reinterpret_cast<ShadowVertex*>(p);
    const i32 g = c->gridSize;
    for (i32 i = 0; i < g; ++i)
        for (i32 j = 0; j < g; ++j) {
            const i32 wx = x0 + i * 0x20000, wy = y0 - j * 0x20000;
            ShadowVertex& o = v[i * g + j];
            memset(&o, 0, sizeof o);
            // Raised 0.2 units, so the grid does not fight with the ground for depth.
            toGraphics(wx, wy, polytrn_GetHeight(wx, wy) + static_cast<i32>(0.2 * 65536), &o.x);
            o.ny = 1.0f;
        }
    shadow.vb->Unlock();
}

// --- the silhouette ---

void shadow_RenderCasterImage(u16 handle, const FloatMatrix* world, RModel* level, ModelHeader* model) {
    ShadowCaster* c = shadow_Get(handle);
    IDirect3DDevice8* dev = device();
    if (!c || !c->object || c->kind == 0 || !shadow.target || !dev) return;
    // A failed select returns before BeginScene, so the scene and target calls stay paired.
    if (GTarget_Select(shadow.target, 0xFFFFFF, 0.99995f) != 0) return;
    Ghw.BeginScene();
    if (level && model && world) {
        // A tenth more than the bounding radius leaves a border round the silhouette: a radius of
        // 2.0 gives 2.2.
        c->extent = static_cast<f32>(model->boundingRadius) / 65536.0f * 1.1f;
        c->radius = model->boundingRadius;
        r3d_SetupOrthoAlong(shadow.sun, c->extent);
        LightSet none;
        memset(&none, 0, sizeof none);
        r3d_SetLights(&none);
        static FloatMatrix nodes[R3D_NODE_MATRICES];
        i32 n = level->partCount + 1;
        if (n > R3D_NODE_MATRICES) n = R3D_NODE_MATRICES;
        for (i32 i = 0; i < n; ++i) {
            // Each node starts from the caster's own matrix without its translation: the sun view
            // is given only a direction and an extent, so the figure has to stand at the origin.
            nodes[i] = *world;
            nodes[i].m[3][0] = nodes[i].m[3][1] = nodes[i].m[3][2] = 0.0f;
        }
        for (i32 i : {14, 16})
            if (i < n) nodes[i].m[3][3] = 0.0f;
        if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, nodes);
        else r3d_DrawObject(level, nodes);
        r3d_FlushAlphaQueue();
    } else if (world) {
        // Without a model there is no figure to draw, but the centre still follows the matrix.
        c->centre[0] = world->m[3][0];
        c->centre[1] = world->m[3][1];
        c->centre[2] = world->m[3][2];
    }
    // Lighten the whole silhouette: the shadow is a shade, not black.
    const f32 tex[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const f32 rect[4] = {0.0f, 0.0f, static_cast<f32>(SHADOW_TARGET_SIZE), static_cast<f32>(SHADOW_TARGET_SIZE)};
    if (GMaterial* m2 = Ghw.GetStockMaterial(2)) Ghw.ApplyMaterial(m2, 0x300000);
    // Alpha 0xC0 is 192 of 255, so with ordinary blending a black pixel ends about three quarters
    // white and the shadow takes roughly a quarter of the light.
    Ghw.SetColor(0xC0FFFFFF);
    Ghw.SetDepth(0.5f);
    Ghw.DrawRect(tex, rect);
    Ghw.SetColor(0xFFFFFF);
    if (GMaterial* m1 = Ghw.GetStockMaterial(1)) Ghw.ApplyMaterial(m1, 0);
    Ghw.EndScene();
    GTarget_Deselect(shadow.target);
}

// --- drawing ---

void shadow_DrawAll() {
    IDirect3DDevice8* dev = device();
    if (!dev || !shadow.vb || !shadow.ib) return;
    for (i32 i = 0; i < shadow.count; ++i) {
        const ShadowCaster& c = shadow.casters[i];
        if (!c.hasSlot || !c.object || c.half < 2 || c.originX == -1) continue;
        if (c.kind) drawProjected(dev, c);
        else drawBlob(dev, c);
    }
}

i32 shadow_TestReceiver(const i32* position, i32 radius) {
    const ShadowCaster* c = firstProjected();
    if (!c || !position) return 0;
    f32 p[3];
    toGraphics(position[0], position[1], position[2], p);
    const f32* s = shadow.sun;
    const f32 d[3] = {p[0] - c->centre[0], p[1] - c->centre[1], p[2] - c->centre[2]};
    // t is the distance along the sun from the caster's centre to q, the point of that line
    // nearest the receiver. The sun vector has unit length, so no division is needed.
    const f32 t = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    f32 e = 0.0f;
    for (i32 k = 0; k < 3; ++k) {
        const f32 q = c->centre[k] + t * s[k];
        e += (p[k] - q) * (p[k] - q);
    }
    // The distance counts half, so the test errs towards accepting: a receiver of radius 1 with an
    // extent of 10 passes up to 22 units from the line.
    return static_cast<f32>(radius) / 65536.0f + c->extent >= 0.5f * std::sqrt(e) ? 1 : 0;
}

// Receivers drawn after this call take the first projected caster's silhouette on stage 0, cast
// along the sun.
void shadow_BeginReceiverPass() {
    IDirect3DDevice8* dev = device();
    const ShadowCaster* c = firstProjected();
    if (!dev || !c) return;
    r3d_SetProjectedTexture(shadow.sun, c->extent, c->centre);
    if (shadow.receiver) Ghw.ApplyMaterial(shadow.receiver, 0);
    if (shadow.target) GTarget_SetTexture(shadow.target, 0);
    commonState(dev);
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    dev->SetMaterial(&m);
    r3d_PushPlainDraw();
}

void shadow_EndReceiverPass() { r3d_PopPlainDraw(); }

// --- resources ---

void shadow_CreateTarget() {
    if (!shadow.target && Ghw_Layer.initialised) shadow.target = GTarget_Create(SHADOW_TARGET_SIZE, SHADOW_TARGET_SIZE, 0);
}

void shadow_DeleteTarget() {
    if (shadow.target) GTarget_Delete(shadow.target);
    shadow.target = nullptr;
}

void shadow_CreateBuffers() {
    IDirect3DDevice8* dev = device();
    if (!dev || !shadow.started) return;
    i32 start = 0;
    for (i32 n = 1; n <= SHADOW_MAX_HALF; ++n) {
        // One index buffer holds the lists of all sizes one after another. Size 1 has 2 triangles,
        // its 6 indices at 0; size 2 has 8 triangles, its 24 indices at 6; size 3 starts at 30.
        shadow.indexStart[n] = start;
        shadow.primitives[n] = 2 * n * n;
        shadow.vertexCount[n] = (n + 1) * (n + 1);
        start += 6 * n * n;
    }
    // Buffers in the default pool do not survive a Direct3D 8 device reset, so
    // shadow_ReleaseBuffers goes before one and this function after it.
    if (!shadow.vb && FAILED(dev->CreateVertexBuffer(SHADOW_SLOTS * SHADOW_GRID_VERTICES * SHADOW_STRIDE,
                                                     D3DUSAGE_WRITEONLY, SHADOW_FVF, D3DPOOL_DEFAULT, &shadow.vb)))
        shadow.vb = nullptr;
    if (!shadow.ib) {
        if (FAILED(dev->CreateIndexBuffer(SHADOW_INDEX_COUNT * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                          &shadow.ib)))
            shadow.ib = nullptr;
        BYTE* p = nullptr;
        if (shadow.ib && SUCCEEDED(shadow.ib->Lock(0, 0, &p, 0)) && p) {
            u16* o = reinterpret_cast<u16*>(p);
            for (i32 n = 1; n <= SHADOW_MAX_HALF; ++n)
                for (i32 r = 0; r < n; ++r)
                    for (i32 c = 0; c < n; ++c) {
                        // Row times n + 1 plus column is the layout in which shadow_BuildGrid
                        // writes its vertices; the two must change together.
                        auto v = [n](i32 rr, i32 cc) { return static_cast<u16>(rr * (n + 1) + cc); };
                        // Two triangles per cell, sharing the diagonal from (r, c) to (r + 1, c +
                        // 1).
                        const u16 t[6] = {v(r, c), v(r + 1, c + 1), v(r + 1, c), v(r, c), v(r, c + 1), v(r + 1, c + 1)};
                        for (u16 k : t) *o++ = k;
                    }
            shadow.ib->Unlock();
        }
    }
    // The new buffer holds nothing yet: every grid is built again at its next position.
    for (i32 i = 0; i < shadow.count; ++i) shadow.casters[i].originX = shadow.casters[i].originY = -1;
}

void shadow_ReleaseBuffers() {
    if (shadow.vb) shadow.vb->Release();
    if (shadow.ib) shadow.ib->Release();
    shadow.vb = nullptr;
    shadow.ib = nullptr;
}

void shadow_CreateMaterials() {
    if (!Ghw_Layer.initialised) return;
    // Keeps a second call from losing the earlier materials.
    shadow_ReleaseMaterials();
    shadow.unused = Ghw.CreateMaterial(nullptr, 0x1000600);
    shadow.projected = Ghw.CreateMaterial(nullptr, 0x1400606);
    shadow.receiver = Ghw.CreateMaterial(nullptr, 0x1100606);
}

void shadow_ReleaseMaterials() {
    if (Ghw_Layer.initialised) {
        for (GMaterial* m : {shadow.unused, shadow.projected, shadow.receiver})
            if (m) Ghw.ReleaseMaterial(m);
        for (i32 i = 0; i < g_itemCount; ++i)
            if (g_items[i].material) Ghw.ReleaseMaterial(g_items[i].material);
    }
    shadow.unused = shadow.projected = shadow.receiver = nullptr;
    // Emptying the cache makes shadow_ItemMaterial load each blob again at its next draw.
    g_itemCount = 0;
}

GMaterial* shadow_ItemMaterial(ItemDef* def) {
    if (!def || !def->shadowName[0]) return nullptr;
    for (i32 i = 0; i < g_itemCount; ++i)
        if (g_items[i].def == def) return g_items[i].material;
    if (g_itemCount >= SHADOW_CASTERS || !Ghw_Layer.initialised) return nullptr;
    // Item files name the texture without its extension.
    char name[24];
    // A name that is longer than 23 characters with its extension is cut, not written past the
    // buffer.
    snprintf(name, sizeof name, "%s%s", def->shadowName, strchr(def->shadowName, '.') ? "" : ".tga");
    GTexture* t = tex_LoadCached(name, 0, 0);
    GMaterial* m = t ? Ghw.CreateMaterial(t, 0x1400606) : nullptr;
    // A failed load is stored too, so a missing texture is looked for once and not on each draw.
    g_items[g_itemCount++] = {def, m};
    return m;
}

// --- the map icons ---

void shadow_LoadMapIcons() {
    shadow_FreeMapIcons();
    if (!Ghw_Layer.initialised) return;
    Image32 pic{};
    // On failure there are simply no icons: shadow.mapIcons is already null from the call above.
    if (img_LoadPcx32Ex(&pic, "kxmapicn.pcx") != IMG_OK || !pic.pixels || pic.width <= 0 || pic.height <= 0) {
        img_FreeImage32(&pic);
        return;
    }
    // White, with the picture's low byte as the alpha.
    const i32 n = static_cast<i32>(pic.width) * pic.height;
    // A pixel of 0x00808080 becomes 0x80FFFFFF.
    for (i32 i = 0; i < n; ++i) pic.pixels[i] = (pic.pixels[i] << 24) | 0xFFFFFFu;
    GImage* image = GImage_New();
    if (image && GImage_CreateFromPixelsEx(image, pic.pixels, static_cast<u32>(pic.width), static_cast<u32>(pic.height),
                                           12, 0x231, 0x200000) < 0) {
        GImage_Delete(image);
        image = nullptr;
    }
    shadow.mapIcons = image;
    // The pixels are freed only after the image has been created from them.
    img_FreeImage32(&pic);
}

void shadow_FreeMapIcons() {
    if (shadow.mapIcons && Ghw_Layer.initialised) GImage_Delete(shadow.mapIcons);
    shadow.mapIcons = nullptr;
}
