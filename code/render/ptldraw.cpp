// Particle drawing: gathering, the far-to-near sort, card batches and the model render
// functions.
#include "render/ptldraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/conv.h"
#include "core/fmat.h"
#include "ghw/ghw.h"
#include "ghw/gmaterial.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/r3ddraw.h"
#include "render/r3dstate.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"

// Turns the live particles of the pool into draw calls for one view. ptl_GatherVisible appends
// visible particles with a depth key to ptl_DrawList; ptl_RenderAll then sorts the list, walks it
// and empties it, so the gather has to run first. Entries with a graphic become quads from
// ptl_BuildQuad, batched by material through the two dynamic buffers. The others go through their
// own render pointer, which places a model in the shared objtype_NodeMatrices. Both passes also
// mark particles as seen, which the pool's emitters wait for.
PtlDrawEntry ptl_DrawList[PTL_POOL_SIZE];
i32 ptl_DrawCount = 0;
GDynamicVB ptl_VertexBuffer;
GDynamicIB ptl_IndexBuffer;
PtlDrawStats ptl_DrawStats;

namespace {

i32 drawRange() { return env_FogDistance > 0 ? env_FogDistance : ENV_MAX_DRAW_RANGE; }

const u8* curveOf(i32 index) {
    if (index <= 0 || index >= ptl_CurveCount || !ptl_Curves) return nullptr;
    return ptl_Curves[index].values;
}

// A missing definition or curve reads as 255, the full value, so the callers need no special case.
u32 curveValue(const PtlDef* d, i32 slot, i32 i) {
    const u8* c = d ? curveOf(d->curve[slot]) : nullptr;
    return c ? c[i] : 255;
}

void setChannels(const Particle* p) {
    static i32 alphaChannel = -1, rgbChannel = -1;
    if (alphaChannel < 0) {
        alphaChannel = animchan_FindByName("PARTICLE_ALPHA");
        rgbChannel = animchan_FindByName("PARTICLE_RGB");
    }
    if (alphaChannel > 0) animchan_Values[alphaChannel] = p->curAlpha * 256;
    if (rgbChannel > 0) animchan_Values[rgbChannel] = static_cast<i32>(p->curColour & 0xFF) * 256;
    r3d.modelVar[1] = static_cast<i32>(gameloop_MissionTicks);
}

// Builds node matrix 0 from the particle's position and the angles; 0 when the model has
// no first level.
RModel* placeModel(Particle* p, u32 yaw, u32 pitch, u32 roll) {
    if (!p->model || !p->model->level[0]) return nullptr;
    setChannels(p);
    Placement pl = {p->x, p->y, p->z, yaw, pitch, roll};
    // A scale of 0 means unscaled, not a model shrunk to nothing.
    if (p->scale) fmat_FromPlacementScaled(&objtype_NodeMatrices[0], &pl, p->scale);
    else fmat_FromPlacement(&objtype_NodeMatrices[0], &pl);
    return p->model->level[0];
}

void drawPlaced(Particle* p, RModel* level, bool back) {
    // The shift equals PTL_DEPTH_NUDGE, 0x2666 / 65536 = 0.15, the amount by which the sort key of
    // a PARTICLE_BACK particle was raised.
    if (back && (p->flags & PARTICLE_BACK)) objtype_NodeMatrices[0].m[3][2] += 0.15f;
    r3d_DrawObject(level, objtype_NodeMatrices);
    ++ptl_DrawStats.models;
}

}  // namespace

// --- buffers ---

void ptl_CreateBuffers() {
    // A quad takes four vertices and six indices, so the vertices run out first: 250 quads fill
    // the 1000 vertices but use 1500 of the 2000 indices.
    ptl_VertexBuffer.Create(PTL_VERTEX_FVF, PTL_VERTEX_STRIDE, PTL_VERTICES);
    ptl_IndexBuffer.Create(PTL_INDICES);
}

void ptl_ReleaseBuffers() {
    ptl_IndexBuffer.Release();
    ptl_VertexBuffer.Release();
}

void ptl_RequestFrame() {
    ptl_VertexBuffer.m_discardNext = 1;
    ptl_IndexBuffer.m_discardNext = 1;
}

// --- gathering ---

void ptl_GatherVisible() {
    ViewRecord* view = &r3d_CurrentView;
    const i64 range = drawRange();
    for (i32 i = 0; i < ptl_HighWater && ptl_DrawCount < PTL_POOL_SIZE; ++i) {
        if (!ptl_Used[i]) continue;
        Particle* p = &ptl_Pool[i];
        if (p->state & PTL_STATE_HIDDEN) continue;
        // Taken in 64 bits, because two far-apart 32-bit positions can differ by more than an i32
        // holds.
        const i64 dx = static_cast<i64>(p->x) - view->position[0], dy = static_cast<i64>(p->y) - view->position[1],
                  dz = static_cast<i64>(p->z) - view->position[2];
        if (llabs(dx) > p->size + range || llabs(dy) > p->size + range) continue;
        (void)dz;
        const i32 at[3] = {p->x, p->y, p->z};
        i32 point[3];
        fxmat_TransformPoint(&view->matrix, at, point);
        const i64 d = point[0];
        // point[0] is the depth along the view. The near test adds the particle's size, so a
        // particle whose sphere reaches over the near plane is dropped.
        if (llabs(d) >= p->size + range || d < static_cast<i64>(FRUSTUM_NEAR) + p->size) continue;
        if (frustum_ClipSphere(view, point, p->size) == 1) continue;
        // An emitter with no look of its own still has to count as seen, since emit() in the pool
        // stays idle for an unseen emitter without PARTICLE_FORCE.
        if (!p->graphic && !p->model) {
            p->state |= PTL_STATE_SEEN;
            continue;
        }
        i32 key = static_cast<i32>(d);
        // A larger key is drawn earlier, so PARTICLE_BACK moves a particle behind others at its
        // depth. With both flags set, PARTICLE_BACK wins.
        if (p->flags & PARTICLE_BACK) key += PTL_DEPTH_NUDGE;
        else if (p->flags & PARTICLE_FORWARD) key -= PTL_DEPTH_NUDGE;
        ptl_DrawList[ptl_DrawCount++] = {p, key};
    }
}

void ptl_SortDrawList() {
    // Farther first; equal depths keep their gathering order.
    std::stable_sort(ptl_DrawList, ptl_DrawList + ptl_DrawCount,
                     [](const PtlDrawEntry& a, const PtlDrawEntry& b) { return a.depth > b.depth; });
}

// --- card quads ---

void ptl_BuildQuad(const Particle* p, const f32* right, const f32* up, const f32* light, PtlVertex* out) {
    // The top nine bits of the angle index a 512-step turn, and the entry 128 steps on is the
    // cosine: roll 0x40000000 gives i = 128. The table must reach index 639.
    const i32 i = static_cast<i32>(p->roll >> 23);
    // Converts 16.16 to float and halves it, since the corners lie at plus and minus one: scale
    // 0x10000 gives k = 0.5 and a card one unit wide.
    const f32 k = p->scale * (1.0f / 131072.0f);
    const f32 sn = k * ptl_SineTable[i], cs = k * ptl_SineTable[i + 128];
    f32 a[3], b[3];
    if (p->flags & PARTICLE_LIEFLAT) {
        a[0] = sn, a[1] = 0, a[2] = cs;
        b[0] = cs, b[1] = 0, b[2] = -sn;
    } else {
        for (i32 c = 0; c < 3; ++c) {
            a[c] = cs * right[c] + sn * up[c];
            b[c] = cs * up[c] - sn * right[c];
        }
    }
    f32 c[3];
    const i32 pos[3] = {p->x, p->y, p->z};
    conv_FixPointToFloat(c, pos);
    const PtlGraphic* g = p->graphic;
    u32 diffuse, specular;
    const i32 phase = (p->colourPhase >> 8) & 63;
    const u32 ca = curveValue(p->def, PTL_CURVE_ALPHA, phase);
    // A bump card carries the light direction in its diffuse colour, turned by the roll into the
    // card's own frame and packed around 127.5. White gives kk = 0.7, so red and green stay within
    // 127.5 plus or minus 53.55 and the casts to u32 see no negative value.
    if (g && (g->blend & PTL_BUMP)) {
        const u32 col = p->colour & 0xFFFFFF;
        const f32 kk = 0.7f * static_cast<f32>(((col >> 16) & 0xFF) + ((col >> 8) & 0xFF) + (col & 0xFF)) / 765.0f;
        const f32 sc = 0.6f * ptl_SineTable[i] / 1.0f, cc = 0.6f * ptl_SineTable[i + 128];
        const u32 red = static_cast<u32>(127.5f + 127.5f * kk * (cc * light[0] - sc * light[1]));
        const u32 green = static_cast<u32>(127.5f + 127.5f * kk * (cc * light[1] + sc * light[0]));
        const u32 blue = static_cast<u32>(127.5f - 127.5f * kk * light[2]);
        const u32 alpha = p->colour ? ((p->colour >> 24) * ca) >> 8 : ca;
        diffuse = alpha << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
        specular = 0xFF000000u | (col ? (col >> 1) & 0x7F7F7F : 0x7F7F7F);
    } else {
        const u32 cr = curveValue(p->def, PTL_CURVE_RED, phase), cg = curveValue(p->def, PTL_CURVE_GREEN, phase),
                  cb = curveValue(p->def, PTL_CURVE_BLUE, phase);
        u32 colour, alpha;
        // Colour 0 means untinted and takes the curves as they are. Otherwise tint and curve
        // multiply with a shift by 8, so 255 times 255 gives 254.
        if (p->colour == 0) {
            colour = cr << 16 | cg << 8 | cb;
            alpha = ca;
        } else {
            colour = (((p->colour >> 16) & 0xFF) * cr >> 8) << 16 | (((p->colour >> 8) & 0xFF) * cg >> 8) << 8 |
                     ((p->colour & 0xFF) * cb >> 8);
            alpha = (p->colour >> 24) * ca >> 8;
        }
        u32 half = (colour >> 1) & 0x7F7F7F;
        // Multiplies the colour by alpha. Full alpha is left out because 127 * 255 >> 8 would
        // darken 127 to 126.
        if (g && (g->blend & PTL_BLEND) && alpha != 255) {
            half = (((half >> 16) & 0xFF) * alpha >> 8) << 16 | (((half >> 8) & 0xFF) * alpha >> 8) << 8 |
                   ((half & 0xFF) * alpha >> 8);
        }
        diffuse = alpha << 24 | half;
        specular = 0xFF000000u;
    }
    // The index pattern 0 1 2, 1 3 2 in ptl_RenderAll relies on this corner order.
    static const f32 su[4] = {-1, 1, -1, 1}, sv[4] = {-1, -1, 1, 1};
    for (i32 v = 0; v < 4; ++v) {
        PtlVertex& o = out[v];
        o.x = c[0] + su[v] * a[0] + sv[v] * b[0];
        o.y = c[1] + su[v] * a[1] + sv[v] * b[1];
        o.z = c[2] + su[v] * a[2] + sv[v] * b[2];
        o.diffuse = diffuse;
        o.specular = specular;
        o.u = g ? g->u[v] : 0;
        o.v = g ? g->v[v] : 0;
    }
}

// --- drawing ---

void ptl_RenderAll() {
    memset(&ptl_DrawStats, 0, sizeof ptl_DrawStats);
    ptl_SortDrawList();
    const FloatMatrix& vm = r3d_CurrentView.view;
    const f32 right[3] = {vm.m[0][0], vm.m[1][0], vm.m[2][0]};
    const f32 up[3] = {-vm.m[0][1], -vm.m[1][1], -vm.m[2][1]};
    scene_ApplyEnvLights();
    i32 dir[3];
    r3d_GetDefaultDirection(dir);
    f32 g[3];
    conv_FixPointToFloat(g, dir);
    // Rotates the light into view space for the bump colours. A zero vector stays zero instead of
    // being divided by its length.
    f32 light[3] = {g[0] * vm.m[0][0] + g[1] * vm.m[1][0] + g[2] * vm.m[2][0],
                    g[0] * vm.m[0][1] + g[1] * vm.m[1][1] + g[2] * vm.m[2][1],
                    g[0] * vm.m[0][2] + g[1] * vm.m[1][2] + g[2] * vm.m[2][2]};
    const f32 len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    if (len > 0) light[0] /= len, light[1] /= len, light[2] /= len;

    IDirect3DDevice8* dev = Ghw_GetDevice();
    // Once a lock fails, the remaining cards of this call are skipped, but they are still marked
    // seen and models are still drawn.
    bool cardsFailed = false;
    i32 n = 0;
    while (n < ptl_DrawCount) {
        Particle* p = ptl_DrawList[n].particle;
        p->state |= PTL_STATE_SEEN;
        if (!p->graphic) {
            if (p->model && p->render) p->render(p);
            ++n;
            continue;
        }
        if (cardsFailed || !dev || !ptl_VertexBuffer.m_buffer || !ptl_IndexBuffer.m_buffer) {
            cardsFailed = true;
            ++n;
            continue;
        }
        // A run of card particles.
        D3DMATRIX identity = {};
        identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
        // Set for each run of cards, because models drawn between two runs may leave other device
        // state behind.
        dev->SetTransform(D3DTS_WORLD, &identity);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetVertexShader(PTL_VERTEX_FVF);
        dev->SetStreamSource(0, ptl_VertexBuffer.m_buffer, PTL_VERTEX_STRIDE);
        dev->SetIndices(ptl_IndexBuffer.m_buffer, 0);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFC0C0C0);
        while (n < ptl_DrawCount && ptl_DrawList[n].particle->graphic) {
            u32 vCount = 0, vStart = 0, iCount = 0, iStart = 0;
            void* vData = nullptr;
            void* iData = nullptr;
            if (ptl_VertexBuffer.LockRemaining(&vCount, &vStart, &vData) != 0) {
                cardsFailed = true;
                break;
            }
            if (ptl_IndexBuffer.LockRemaining(&iCount, &iStart, &iData) != 0) {
                // The vertex buffer is already locked here and has to be released, with nothing
                // used, before giving up.
                ptl_VertexBuffer.UnlockUsed(0);
                cardsFailed = true;
                break;
            }
            PtlVertex* verts = static_cast<PtlVertex*>(vData);
            u16* idx = static_cast<u16*>(iData);
            GMaterial* material = ptl_DrawList[n].particle->graphic->material;
            u32 quads = 0;
            // A batch ends at a full buffer, a model particle or another material. Entries are not
            // regrouped by material, as that would break the far-to-near order.
            while (vCount - quads * 4 >= 4 && iCount - quads * 6 >= 6 && n < ptl_DrawCount) {
                Particle* q = ptl_DrawList[n].particle;
                if (!q->graphic || q->graphic->material != material) break;
                q->state |= PTL_STATE_SEEN;
                ptl_BuildQuad(q, right, up, light, verts + quads * 4);
                // Indices count from the start of the vertex buffer because SetIndices uses base
                // 0: with vStart 8, the second quad gets b = 12 and the indices 12 13 14, 13 15
                // 14.
                const u16 b = static_cast<u16>(vStart + quads * 4);
                u16* ix = idx + quads * 6;
                ix[0] = b, ix[1] = static_cast<u16>(b + 1), ix[2] = static_cast<u16>(b + 2);
                ix[3] = static_cast<u16>(b + 1), ix[4] = static_cast<u16>(b + 3), ix[5] = static_cast<u16>(b + 2);
                ++quads;
                ++n;
            }
            ptl_VertexBuffer.UnlockUsed(quads * 4);
            ptl_IndexBuffer.UnlockUsed(quads * 6);
            // These entries are already consumed, so a null material or a failed apply drops the
            // batch and the walk goes on.
            if (quads && material && Ghw.ApplyMaterial(material, 0x100000) == 0) {
                dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vStart, quads * 4, iStart, quads * 2);
                ++ptl_DrawStats.cardDraws;
                ptl_DrawStats.quads += static_cast<i32>(quads);
            }
        }
        dev->SetRenderState(D3DRS_LIGHTING, 1);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    }
    // The entries point at pool slots that may be freed or reused before the next view, so the
    // list must not carry over.
    ptl_DrawCount = 0;
}

// --- the model render functions ---

void ptl1(Particle* p) {
    // Faces the camera by taking the view's yaw and pitch, and keeps the particle's own roll.
    RModel* level = placeModel(p, r3d_CurrentView.angles[0], r3d_CurrentView.angles[1], p->roll);
    if (level) drawPlaced(p, level, true);
}

void ptlf(Particle* p) {
    const bool own = (p->flags & PARTICLE_LOCKROTS) != 0;
    RModel* level = placeModel(p, own ? p->yaw : r3d_CurrentView.angles[0], own ? p->pitch : r3d_CurrentView.angles[1], p->roll);
    if (level) drawPlaced(p, level, true);
}

// Turns with the camera in yaw but keeps the particle's own pitch, without roll.
void ptl2(Particle* p) {
    RModel* level = placeModel(p, r3d_CurrentView.angles[0], p->pitch, 0);
    if (level) drawPlaced(p, level, true);
}

void ptl3(Particle* p) {
    RModel* level = placeModel(p, p->yaw, p->pitch, (p->flags & PARTICLE_LOCKROTS) ? p->roll : 0);
    if (!level) return;
    // The particle has one placement, so the parts after the first get a copy of matrix 0, limited
    // to the size of the shared matrix array.
    const i32 groups = level->partCount < OBJTYPE_NODE_MATRICES ? level->partCount : OBJTYPE_NODE_MATRICES;
    for (i32 i = 1; i < groups; ++i) objtype_NodeMatrices[i] = objtype_NodeMatrices[0];
    drawPlaced(p, level, false);
}
