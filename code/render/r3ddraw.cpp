/*
 * Turns a model level and its node matrices into indexed device draws. r3d_DrawObject chooses
 * between mirror, projector and plain passes, which come back to r3d_DrawMeshes; that draws opaque
 * primitives group by group, then draws the translucent ones or puts them in r3d_AlphaQueue.
 * r3d_FlushAlphaQueue sorts the queue and empties it, and has to run while the pass's camera is
 * still in r3d, since the depths were measured with that view. Skinned models take a separate path
 * that blends two node matrices and does not use the queue.
 */
#include "render/r3ddraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ghw/gmaterial.h"
#include "platform/win/timer.h"
#include "render/r3dmirror.h"
#include "render/r3dnode.h"
#include "render/r3dstate.h"

R3dAlphaQueue r3d_AlphaQueue;

namespace {

IDirect3DDevice8* device() { return Ghw_GetDevice(); }

FloatMatrix transposed(const FloatMatrix& m) {
    FloatMatrix t;
    for (i32 i = 0; i < 4; ++i)
        for (i32 j = 0; j < 4; ++j) t.m[i][j] = m.m[j][i];
    return t;
}

// Built from r3d at each call, so it follows the camera in force at that moment.
FloatMatrix viewProjection() {
    FloatMatrix vp;
    fmat_MultiplyInto(&r3d.view, &r3d.projection, &vp);
    return vp;
}

// A world matrix as the device takes it: element 15 (the visibility mark) made 1.
FloatMatrix worldOf(const FloatMatrix& w) {
    FloatMatrix m = w;
    m.m[3][3] = 1;
    return m;
}

void setWorld(IDirect3DDevice8* dev, D3DTRANSFORMSTATETYPE which, const FloatMatrix& w) {
    const FloatMatrix m = worldOf(w);
    dev->SetTransform(which, r3d_D3D(&m));
}

}  // namespace

void r3d_DrawIndexed(IDirect3DDevice8* dev, const RenderBinding::Half& h, i32 indexStart, u16 indexCount, i32 strip,
                     i32 baseVertex, i32 highest) {
    // Fewer than three indices make no triangle, and the test also keeps indexCount - 2u below
    // from wrapping round.
    if (!h.vertexBuffer || !h.indexBuffer || indexCount < 3) return;
    // In Direct3D 8 the base vertex belongs to SetIndices and not to the draw call, so it is set
    // again for each primitive.
    dev->SetIndices(h.indexBuffer, static_cast<UINT>(h.firstVertex + baseVertex));
    // The largest index used, relative to the base, plus one: highest 23 means 24 vertices.
    const UINT count = static_cast<UINT>(highest + 1);
    const UINT start = static_cast<UINT>(h.firstIndex + indexStart);
    R3dFrameStats& s = r3d.stats;
    if (!strip) {
        // A list of 36 indices gives 12 triangles; the strip branch below gives 34 for the same
        // count.
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, count, start, indexCount / 3u);
        s.polygons += indexCount / 3u;
        s.lists++;
    } else {
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, count, start, indexCount - 2u);
        s.polygons += indexCount - 2u;
        s.strips++;
    }
    s.vertices += count;
}

void r3d_SetShaderMatrices(IDirect3DDevice8* dev, const FloatMatrix* world, const FloatMatrix* viewProj,
                           bool textureFactor) {
    const FloatMatrix w = worldOf(*world);
    FloatMatrix wvp;
    fmat_MultiplyInto(&w, viewProj, &wvp);
    // Matrices here work on row vectors; transposed, each shader constant holds one column, so one
    // dot product gives one output component. Constants 0 to 3 take world-view-projection and 4 to
    // 7 the world matrix.
    const FloatMatrix a = transposed(wvp), b = transposed(w);
    dev->SetVertexShaderConstant(0, &a, 4);
    dev->SetVertexShaderConstant(4, &b, 4);
    if (textureFactor && Ghw.SetTextureFactor) {
        const f32* amb = r3d_SceneAmbient();
        Ghw.SetTextureFactor(r3d_PackColor(amb[0], amb[1], amb[2]));
    }
}

void r3d_ClearAlphaQueue() { r3d_AlphaQueue.count = 0; }

void r3d_DrawObject(RModel* level, FloatMatrix* nodes) {
    if (!level || !nodes) return;
    r3d_DrawTime = timeGetTime();
    // While a mirror's callback runs, objects are drawn through its reflection matrix. Returning
    // here keeps mirrors and projectors from starting their own passes inside a reflection, and
    // translucent parts are drawn at once.
    if (r3d_Reflection.running) {
        r3d_DrawMeshes(level, nodes, &r3d_Reflection.matrix, R3D_DRAW_ALPHA_NOW);
        return;
    }
    // The mirror passes come first and put the node matrices back, so the model itself is then
    // drawn from unchanged nodes.
    if (level->mirrorCount > 0 && level->mirrors) r3d_MirrorPasses(level, nodes);
    Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, GMAT_OVERRIDE_OFF);
    if (level->projectorCount > 0 && level->projectors) r3d_ProjectorPasses(level, nodes);
    else r3d_DrawMeshes(level, nodes, nullptr, 0);
    r3d_RestoreDefaultState();
    r3d_ResetTextureStage(device(), 0);
}

void r3d_DrawMeshes(RModel* level, FloatMatrix* nodes, const FloatMatrix* extra, u32 flags) {
    IDirect3DDevice8* dev = device();
    if (!dev || !level || !level->groups) return;
    r3d_SetMaterialRange(level->materials, level->materialCount);
    // From here on the world matrices in W are used. Element [3][3] equal to 0 marks a hidden
    // node, so it has to be tested before worldOf overwrites it in a copy.
    FloatMatrix* W = r3d_DrawObjectNodes(level, nodes, extra);
    const i32 n = level->partCount < R3D_NODE_MATRICES ? level->partCount : R3D_NODE_MATRICES;
    const DrawState* d = r3d_Current();
    bool anyShader = false;
    // Stops at the first visible group with a shader; without one, the combined matrix and the
    // light constants are not needed.
    for (i32 g = 0; g < n && !anyShader; ++g) anyShader = W[g].m[3][3] != 0 && level->groups[g].hasShader;
    FloatMatrix vp;
    if (anyShader) {
        vp = viewProjection();
        r3d_SetShaderLightConstants();
    }
    const bool tl = r3d_HardwareTL();
    for (i32 g = 0; g < n; ++g) {
        const MeshGroup& grp = level->groups[g];
        if (W[g].m[3][3] == 0 || !grp.binding || !grp.subMeshes || grp.subMeshCount <= 0) continue;
        const RenderBinding& b = *grp.binding;
        if (grp.hasShader) {
            dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, b.shader.software);
            r3d_SetShaderMatrices(dev, &W[g], &vp, true);
        }
        // Fixed-function drawing takes the world matrix from the device and not from shader
        // constants. A group can hold both kinds of primitive, so both set-ups may run.
        if (grp.hasOrdinary || d->fixedFunction) {
            dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, b.fixed.software);
            setWorld(dev, D3DTS_WORLD, W[g]);
        }
        const SubMesh& s = grp.subMeshes[0];
        // The pass loop is outside the primitive loop: all of a group's first-pass primitives are
        // drawn before its second pass begins.
        for (i32 p = 0; p < r3d.passCount; ++p) {
            for (i32 k = 0; k < s.countA; ++k) {
                const MeshPrim& prim = s.listA[k];
                ModelMaterial* m = prim.material;
                // A nonzero result means that this material is not drawn in this pass.
                if (r3d_ApplyMaterial(m, p)) continue;
                const RenderBinding::Half* h;
                DWORD shader;
                i32 env;
                if (d->fixedFunction) {
                    h = &b.fixed;
                    shader = b.format;
                    env = 0;
                } else {
                    // Each pass has its own shader. Zero selects the fixed half of the binding,
                    // and the vertex format goes to SetVertexShader, which in Direct3D 8 takes
                    // either a shader handle or a format code.
                    const DWORD vs = p == 0 ? m->shader0 : m->shader1;
                    h = vs ? &b.shader : &b.fixed;
                    shader = vs ? vs : b.format;
                    env = p == 0 ? m->passByte0 : m->passByte1;
                }
                if (!h->vertexBuffer) continue;
                dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, h->software);
                dev->SetStreamSource(0, h->vertexBuffer, static_cast<UINT>(h->stride));
                dev->SetVertexShader(shader);
                // Environment passes are drawn only with hardware transform and lighting;
                // otherwise the primitive is left out of this pass.
                if (env && !tl) continue;
                if (env) r3d_SetEnvironmentPass(dev, m, env, p == 0 ? m->pass0 : m->pass1);
                r3d_DrawIndexed(dev, *h, prim.indexStart, prim.indexCount, prim.strip, prim.baseVertex, prim.highest);
            }
        }
    }
    // The translucent primitives.
    const bool now = (flags & R3D_DRAW_ALPHA_NOW) || d->immediateAlpha;
    // Remembers the bound buffer so that neighbouring primitives sharing it do not bind it again.
    IDirect3DVertexBuffer8* lastVb = nullptr;
    for (i32 g = 0; g < n; ++g) {
        const MeshGroup& grp = level->groups[g];
        if (W[g].m[3][3] == 0 || !grp.binding || !grp.subMeshes || grp.subMeshCount <= 0) continue;
        const SubMesh& s = grp.subMeshes[0];
        if (!s.countB) continue;
        const RenderBinding& b = *grp.binding;
        if (!now) {
            const FloatMatrix& v = r3d.view;
            // View-space z of the group's origin, so all of a group's primitives share one base
            // depth. Each later primitive is made 0.00001 nearer: from depth 10 the second gets
            // 9.99999 and is drawn after the first. Where that step is lost to float precision,
            // the stable sort still keeps their order.
            const f32 depth = W[g].m[3][0] * v.m[0][2] + W[g].m[3][1] * v.m[1][2] + W[g].m[3][2] * v.m[2][2] + v.m[3][2];
            // The material filter is applied now because the flush draws every queued entry
            // whatever r3d_ApplyMaterial returns.
            for (i32 k = 0; k < s.countB; ++k)
                if (!r3d_MaterialFiltered(s.listB[k].material))
                    r3d_QueueAlphaPrim(&W[g], &b, &s.listB[k], depth - static_cast<f32>(k) * 0.00001f);
            continue;
        }
        if (grp.hasShader) {
            if (!anyShader) vp = viewProjection();
            r3d_SetShaderMatrices(dev, &W[g], &vp, false);
        }
        // Set even for groups with shaders, since single primitives may still use the fixed half.
        setWorld(dev, D3DTS_WORLD, W[g]);
        for (i32 k = 0; k < s.countB; ++k) {
            const MeshPrim& prim = s.listB[k];
            ModelMaterial* m = prim.material;
            if (r3d_ApplyMaterial(m, 0)) continue;
            const RenderBinding::Half& h = m->shader0 ? b.shader : b.fixed;
            if (!h.vertexBuffer) continue;
            dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, h.software);
            if (h.vertexBuffer != lastVb) {
                dev->SetStreamSource(0, h.vertexBuffer, static_cast<UINT>(h.stride));
                lastVb = h.vertexBuffer;
            }
            dev->SetVertexShader(m->shader0 ? m->shader0 : b.format);
            r3d_DrawIndexed(dev, h, prim.indexStart, prim.indexCount, prim.strip, prim.baseVertex, prim.highest);
        }
    }
    // Leaves hardware vertex processing selected, whatever the last binding asked for.
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
}

void r3d_QueueAlphaPrim(const FloatMatrix* world, const RenderBinding* binding, const MeshPrim* prim, f32 depth) {
    R3dAlphaQueue& q = r3d_AlphaQueue;
    // When the queue is full the primitive is dropped without a report.
    if (q.count >= R3D_ALPHA_QUEUE || !prim || !prim->material) return;
    AlphaQueueEntry& e = q.entries[q.count];
    // The matrix is copied, so the caller may reuse its node array. Binding and primitive are kept
    // as pointers and must stay alive until the flush.
    e.world = *world;
    e.binding = binding;
    e.prim = prim;
    e.depth = depth;
    e.light = *r3d_MaterialLight(prim->material);
    // The animation frame is chosen at queue time, while the light above is looked up from the
    // primitive's own material.
    e.material = r3d_SelectFrame(prim->material);
    ++q.count;
}

void r3d_Flush() { r3d_FlushAlphaQueue(); }

void r3d_FlushAlphaQueue() {
    R3dAlphaQueue& q = r3d_AlphaQueue;
    IDirect3DDevice8* dev = device();
    // Without a device the entries are thrown away, so their pointers do not last into a later
    // flush.
    if (!dev || q.count == 0) {
        q.count = 0;
        return;
    }
    // Far to near; equal depths keep their queue order.
    std::vector<std::pair<const AlphaQueueEntry*, f32>> order(static_cast<size_t>(q.count));
    // Sorting pairs of pointer and depth avoids moving the large entries, each of which holds a
    // matrix and a light record.
    for (i32 i = 0; i < q.count; ++i) order[i] = {&q.entries[i], q.entries[i].depth};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The changes to the draw state below last only until the matching pop.
    r3d_PushTransform();
    // The entries carry their light records, and their materials are frame-selected.
    r3d_Current()->materialLight = 0;
    r3d_Current()->frameSelect = 0;
    const FloatMatrix vp = viewProjection();
    for (const auto& o : order) {
        const AlphaQueueEntry& e = *o.first;
        ModelMaterial* m = e.material;
        const RenderBinding::Half& h = m->shader0 ? e.binding->shader : e.binding->fixed;
        if (m->shader0) r3d_SetShaderMatrices(dev, &e.world, &vp, true);
        else setWorld(dev, D3DTS_WORLD, e.world);
        r3d_ApplyMaterial(m, 0);
        // Set after the material, so that the draw uses the light recorded when the primitive was
        // queued.
        r3d_SetMaterialLight(dev, &e.light);
        if (!h.vertexBuffer) continue;
        dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, h.software);
        dev->SetStreamSource(0, h.vertexBuffer, static_cast<UINT>(h.stride));
        dev->SetVertexShader(m->shader0 ? m->shader0 : e.binding->format);
        const MeshPrim& p = *e.prim;
        r3d_DrawIndexed(dev, h, p.indexStart, p.indexCount, p.strip, p.baseVertex, p.highest);
    }
    r3d_PopTransform();
    // Environment layers go on in a second walk in the same far-to-near order, after the base
    // layer of every entry has been drawn.
    if (r3d_HardwareTL()) {
        for (const auto& o : order) {
            const AlphaQueueEntry& e = *o.first;
            ModelMaterial* m = e.material;
            if (!m->pass) continue;
            const RenderBinding::Half& h = m->shader1 ? e.binding->shader : e.binding->fixed;
            if (!h.vertexBuffer) continue;
            setWorld(dev, D3DTS_WORLD, e.world);
            dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, h.software);
            r3d_SetEnvironmentPass(dev, m, m->pass, nullptr);
            dev->SetStreamSource(0, h.vertexBuffer, static_cast<UINT>(h.stride));
            dev->SetVertexShader(m->shader1 ? m->shader0 : e.binding->format);
            const MeshPrim& p = *e.prim;
            r3d_DrawIndexed(dev, h, p.indexStart, p.indexCount, p.strip, p.baseVertex, p.highest);
        }
    }
    r3d_ResetTextureStage(dev, 0);
    // Emptied only now, because the sorted list points into the entries.
    q.count = 0;
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
}

void r3d_DrawSkinnedObject(RModel* level, FloatMatrix* nodes) {
    if (!level || !nodes) return;
    r3d_DrawTime = timeGetTime();
    if (r3d_Reflection.running) {
        r3d_DrawSkinnedMeshes(level, nodes, &r3d_Reflection.matrix, 0);
        r3d_RestoreDefaultState();
        return;
    }
    // The queue filled by r3d_QueueProjectors decides the path here, not the level's own projector
    // list as in r3d_DrawObject.
    if (r3d_Projectors.count == 0) {
        r3d_DrawSkinnedMeshes(level, nodes, nullptr, 0);
        r3d_RestoreDefaultState();
        return;
    }
    r3d_SkinnedProjectorPasses(level, nodes);
}

void r3d_DrawSkinnedMeshes(RModel* level, FloatMatrix* nodes, const FloatMatrix* extra, u32 flags) {
    IDirect3DDevice8* dev = device();
    if (!dev || !level || !level->skin || !level->skin->binding) return;
    // Skinned meshes use the fixed half alone, so blending is done by the device's vertex blend
    // state and not by a vertex shader.
    const RenderBinding::Half& h = level->skin->binding->fixed;
    if (!h.vertexBuffer) return;
    r3d_SetMaterialRange(level->materials, level->materialCount);
    FloatMatrix* W = r3d_DrawObjectNodes(level, nodes, extra);
    // One stored weight per vertex blends two matrices: the second weight is 1 minus the first, so
    // 0.7 gives 0.7 and 0.3.
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    const bool tl = r3d_HardwareTL();
    if (level->skin->subMeshes && level->skin->subMeshCount > 0) {
        const SubMesh& s = level->skin->subMeshes[0];
        for (i32 k = 0; k < s.countA; ++k) {
            const MeshPrim& p = s.listA[k];
            ModelMaterial* m = p.material;
            // Each primitive names the two nodes it is stretched between, as indices into W.
            setWorld(dev, D3DTS_WORLDMATRIX(0), W[p.matrix[0]]);
            setWorld(dev, D3DTS_WORLDMATRIX(1), W[p.matrix[1]]);
            // The two flags split the work: ENV_ONLY skips this base draw, and NO_ENV skips the
            // environment draw below. With neither, a primitive gets both, one directly after the
            // other.
            if (!(flags & R3D_DRAW_ENV_ONLY) && r3d_ApplyMaterial(m, 0) == 0) {
                dev->SetStreamSource(0, h.vertexBuffer, 48);
                dev->SetVertexShader(0x256);
                r3d_DrawIndexed(dev, h, p.indexStart, p.indexCount, p.strip, p.baseVertex, p.highest);
            }
            if (tl && !(flags & R3D_DRAW_NO_ENV) && m->pass) {
                r3d_SetEnvironmentPass(dev, m, m->pass, nullptr);
                // The matrices are bound again, so the second draw does not depend on what the
                // environment set-up leaves in the device.
                setWorld(dev, D3DTS_WORLDMATRIX(0), W[p.matrix[0]]);
                setWorld(dev, D3DTS_WORLDMATRIX(1), W[p.matrix[1]]);
                dev->SetStreamSource(0, h.vertexBuffer, 48);
                dev->SetVertexShader(0x256);
                r3d_DrawIndexed(dev, h, p.indexStart, p.indexCount, p.strip, p.baseVertex, p.highest);
            }
        }
    }
    // Rigid meshes carry no weights for blending, so it must be off before the next model is
    // drawn.
    dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    r3d_ResetTextureStage(dev, 0);
}
