/*
 * Draws models in several passes for two effects: planar mirrors, by stencil and a reflected copy
 * of the model, and projected textures, by redrawing the model once or more for each projector.
 * The passes change the shared draw state and then call the mesh loops, so each r3d_PushTransform
 * needs its matching pop and the order of passes matters. Rigid models read projectors from their
 * own level; skinned ones read r3d_Projectors, which r3d_QueueProjectors must fill beforehand.
 * Both projector paths replace the device lights and set the scene's lights again at the end.
 */
#include "render/r3dmirror.h"

#include <cstring>

#include "ghw/gmaterial.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"

R3dReflectionState r3d_Reflection;
R3dProjectorQueue r3d_Projectors;

namespace {

IDirect3DDevice8* device() { return Ghw_GetDevice(); }

void setMaterial(IDirect3DDevice8* dev, D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient) {
    D3DMATERIAL8 m{};
    m.Diffuse = diffuse;
    m.Ambient = ambient;
    dev->SetMaterial(&m);
}

void materialSources(IDirect3DDevice8* dev) {
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
}

// The caller must have checked the binding and its buffers; r3d_MirrorPasses does so at the top of
// its loop.
void drawMirror(IDirect3DDevice8* dev, const MirrorMesh& mm) {
    const RenderBinding::Half& h = mm.binding->fixed;
    dev->SetStreamSource(0, h.vertexBuffer, 44);
    dev->SetVertexShader(0x252);
    r3d_DrawIndexed(dev, h, mm.indexStart, mm.indexCount, mm.strip, mm.baseVertex, mm.highest);
}

// Gives u = 1 + k * (n.p - d), with v = 0: 1 on the mirror plane and falling behind it. With k =
// 0.5 it reaches 0 two units behind the plane, with k = 0.125 eight units. The camera matrix comes
// first because the stage supplies camera-space positions.
FloatMatrix fadeMatrix(const f32* n, f32 d, f32 k) {
    FloatMatrix t;
    memset(&t, 0, sizeof t);
    t.m[0][0] = k * n[0];
    t.m[1][0] = k * n[1];
    t.m[2][0] = k * n[2];
    t.m[3][0] = 1 - k * d;
    t.m[3][3] = 1;
    FloatMatrix out;
    fmat_MultiplyInto(&r3d.camera, &t, &out);
    return out;
}

void setWorld(IDirect3DDevice8* dev, const FloatMatrix& w) {
    FloatMatrix m = w;
    m.m[3][3] = 1;
    dev->SetTransform(D3DTS_WORLD, r3d_D3D(&m));
}

// Projection of a projector's texture: the texture animation of its material applied.
FloatMatrix withTexAnim(const FloatMatrix& base, const ModelMaterial* m) {
    if (!m || (!m->texU.kind && !m->texV.kind)) return base;
    f32 s[16];
    r3d_TexAnimMatrix(&m->texU, &m->texV, s);
    // The animation matrix has its offset in the third row, as two-component coordinates need.
    // Projected coordinates have w = 1 in the fourth place, so the offset moves to the fourth row;
    // left in the third, it would be scaled by the projected z.
    s[12] = s[8];
    s[13] = s[9];
    s[8] = s[9] = 0;
    FloatMatrix S, out;
    memcpy(&S, s, sizeof S);
    fmat_MultiplyInto(&base, &S, &out);
    return out;
}

void projectStages(IDirect3DDevice8* dev, const FloatMatrix& M) {
    // Both stages get the same matrix, so two textures of a projector's material line up.
    for (u32 st = 0; st < 2; ++st) {
        dev->SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(st, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
        dev->SetTransform(st == 0 ? D3DTS_TEXTURE0 : D3DTS_TEXTURE1, r3d_D3D(&M));
    }
}

}  // namespace

void r3d_SetReflectionCallback(R3dReflectionFn fn, u32 a, u32 b) {
    r3d_Reflection.callback = fn;
    r3d_Reflection.a = a;
    r3d_Reflection.b = b;
}

void r3d_ClearProjectorQueue() { r3d_Projectors.count = 0; }

void r3d_QueueProjectors(ModelHeader* model, const FloatMatrix* object) {
    // Each call replaces the previous object's projectors, and a missing model leaves the queue
    // empty.
    r3d_Projectors.count = 0;
    if (!model || !model->level[0]) return;
    const RModel* l = model->level[0];
    const FloatMatrix inv = *fmat_Inverse(object);
    // Projectors beyond the queue's capacity are left out.
    for (i32 i = 0; i < l->projectorCount && r3d_Projectors.count < R3D_PROJECTOR_QUEUE; ++i) {
        ProjectorQueueEntry& e = r3d_Projectors.entries[r3d_Projectors.count++];
        e.record = l->projectors[i];
        FloatMatrix pm;
        memcpy(&pm, l->projectors[i].matrix, sizeof pm);
        // World to object, then object to projector. The camera's inverse view is put in front
        // only when drawing, so the entry itself does not depend on the camera.
        fmat_MultiplyInto(&inv, &pm, &e.toProjector);
        fmat_RotateVector(&inv, l->projectors[i].direction, e.direction);
    }
}

void r3d_MirrorPasses(RModel* level, FloatMatrix* nodes) {
    IDirect3DDevice8* dev = device();
    if (!dev || !level->partCount) return;
    const i32 n = level->partCount < R3D_NODE_MATRICES ? level->partCount : R3D_NODE_MATRICES;
    FloatMatrix saved[R3D_NODE_MATRICES];
    // The mirror surfaces are placed from this copy, and it is written back at the end, so the
    // caller's matrices survive whatever the draws below do to the array.
    memcpy(saved, nodes, sizeof(FloatMatrix) * n);
    // The graphics layer sets the stencil modes; the test itself is the mirror's.
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    for (i32 i = 0; i < level->mirrorCount; ++i) {
        const MirrorMesh& mm = level->mirrors[i];
        if (mm.kind != 1 || !mm.binding || !mm.binding->fixed.vertexBuffer || !mm.binding->fixed.indexBuffer) continue;
        // The surface, marking the stencil where it is seen.
        setWorld(dev, saved[0]);
        // The stencil override takes three values in turn for each mirror: 2 to mark the surface,
        // 5 to draw inside the mark and 1 to clear it.
        Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, 2);
        // The reflected model lies behind the surface, so the surface must not write depth here or
        // it would hide the reflection.
        if (mm.material && mm.material->pass0) Ghw.ApplyMaterial(mm.material->pass0, GMAT_NO_DEPTH_WRITE);
        setMaterial(dev, {0, 0, 0, 0}, {0, 0, 0, 0});
        materialSources(dev);
        drawMirror(dev, mm);
        // The mirrored model, only inside the surface.
        r3d_ToggleMirrorCulling();
        // A reflection reverses the winding of triangles, so culling is flipped for the reflected
        // draws and flipped back before the surface is drawn again.
        Ghw_SetCullFlip(r3d.mirrorCulling);
        Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, 5);
        f32 P[3], N[3];
        fmat_TransformPoint(&saved[0], mm.point, P);
        fmat_RotateVector(&saved[0], mm.normal, N);
        const FloatMatrix R = *fmat_Reflection(P, N);
        // Plane distance along the world-space normal, which the fade matrices need.
        const f32 d = N[0] * P[0] + N[1] * P[1] + N[2] * P[2];
        r3d_PushTransform();
        // The bit is added, not or-ed in, so it must be clear beforehand; the pop below takes it
        // away again.
        r3d_Current()->exclude += R3D_MASK_NO_REFLECT;
        // Translucent parts at once: the queue is drawn after the stencil is gone.
        r3d_DrawMeshes(level, nodes, &R, R3D_DRAW_ALPHA_NOW);
        // Two fades by distance behind the mirror: T1 runs out after two units, T2 after eight.
        const FloatMatrix T1 = fadeMatrix(N, d, 0.5f), T2 = fadeMatrix(N, d, 0.125f);
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
        dev->SetTransform(D3DTS_TEXTURE0, r3d_D3D(&T1));
        dev->SetRenderState(D3DRS_AMBIENT, 0x7F7F7F);
        setMaterial(dev, {0, 0, 0, 1}, {1, 1, 1, 0});
        materialSources(dev);
        r3d_ResetTransform(2);
        // The slow-fade bit is first excluded, under T1, and then required, under T2, so a
        // material gets one fade or the other and not both.
        r3d_Current()->exclude += R3D_MASK_SLOW_FADE;
        r3d_DrawMeshes(level, nodes, &R, R3D_DRAW_ALPHA_NOW);
        dev->SetTransform(D3DTS_TEXTURE0, r3d_D3D(&T2));
        r3d_Current()->exclude -= R3D_MASK_SLOW_FADE;
        r3d_Current()->require += R3D_MASK_SLOW_FADE;
        r3d_DrawMeshes(level, nodes, &R, R3D_DRAW_ALPHA_NOW);
        r3d_PopTransform();
        // The callback draws other objects into the mirror. While running is set, r3d_DrawObject
        // and r3d_DrawSkinnedObject use this matrix, and the test keeps a second reflection from
        // starting inside the first.
        if (r3d_Reflection.callback && !r3d_Reflection.running) {
            r3d_Reflection.matrix = R;
            r3d_Reflection.fade = T1;
            r3d_Reflection.running = 1;
            r3d_PushTransform();
            r3d_Current()->exclude += R3D_MASK_NO_REFLECT;
            r3d_Reflection.callback(r3d_Reflection.a, r3d_Reflection.b);
            r3d_PopTransform();
            r3d_Reflection.running = 0;
        }
        // The surface over its reflection, clearing the stencil.
        Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, 1);
        r3d_ToggleMirrorCulling();
        Ghw_SetCullFlip(r3d.mirrorCulling);
        r3d_RestoreDefaultState();
        r3d_PushTransform();
        // Lifts the exclusion so that a mirror material with this bit is still drawn; the pop
        // brings it back.
        r3d_Current()->exclude &= ~R3D_MASK_PROJECTED_ONLY;
        setWorld(dev, saved[0]);
        if (mm.material && r3d_ApplyMaterial(mm.material, 0) == 0) drawMirror(dev, mm);
        r3d_PopTransform();
        Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, GMAT_OVERRIDE_OFF);
    }
    dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    memcpy(nodes, saved, sizeof(FloatMatrix) * n);
}

void r3d_ProjectorPasses(RModel* level, FloatMatrix* nodes) {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    r3d_PushTransform();
    // Holds these materials back from all the passes below. The final pass, after the matching
    // pop, requires the same bit and so draws only them.
    r3d_Current()->exclude += R3D_MASK_AFTER_LIGHTS;
    if (Ghw.GetStockMaterial) Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0);
    r3d_PushTransform();
    r3d_ResetTransform(1);
    r3d_Current()->materialLight = 1;
    r3d_DrawMeshes(level, nodes, nullptr, 0);
    r3d_PopTransform();
    for (i32 i = 0; i < level->projectorCount; ++i) {
        ProjectorRecord& pr = level->projectors[i];
        const FloatMatrix Minv = *fmat_Inverse(&nodes[0]);
        FloatMatrix pm, cm, M;
        memcpy(&pm, pr.matrix, sizeof pm);
        // Applied to row vectors from left to right: camera space to world, world to model, model
        // to projector texture.
        fmat_MultiplyInto(&r3d.camera, &Minv, &cm);
        fmat_MultiplyInto(&cm, &pm, &M);
        M = withTexAnim(M, pr.material);
        projectStages(dev, M);
        // All lights go off so that light 0, along the projector's direction, is the only one in
        // its pass.
        r3d_LightsOff();
        setMaterial(dev, {1, 1, 1, 1}, {0, 0, 0, 0});
        f32 dir[3];
        fmat_RotateVector(&Minv, pr.direction, dir);
        r3d_SetDirectionalLight(0, dir, 0x7F7F7F);
        r3d_PushTransform();
        r3d_ResetTransform(1);
        r3d_Current()->fixed = pr.material0;
        dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
        // Translucent parts are drawn at once, because a later flush would no longer find the
        // projector's texture matrices and light.
        r3d_DrawMeshes(level, nodes, nullptr, R3D_DRAW_ALPHA_NOW);
        r3d_PopTransform();
        setMaterial(dev, {0, 0, 0, 1}, {0.1f, 0.1f, 0.1f, 0});
        r3d_PushTransform();
        r3d_ResetTransform(1);
        r3d_Current()->fixed = pr.material1;
        // Materials marked as projected only are normally excluded, so the bit has to leave
        // exclude as well as enter require. With two projectors the whole function makes 1 + 2 * 2
        // + 1 + 1 = 7 mesh draws.
        r3d_Current()->exclude &= ~R3D_MASK_PROJECTED_ONLY;
        r3d_Current()->require |= R3D_MASK_PROJECTED_ONLY;
        r3d_DrawMeshes(level, nodes, nullptr, R3D_DRAW_ALPHA_NOW);
        r3d_PopTransform();
    }
    r3d_RestoreDefaultState();
    r3d_LightsOff();
    setMaterial(dev, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    r3d_PushTransform();
    // One more pass over the model, with the projector lights off and a flat ambient of 0.5.
    r3d_ResetTransform(3);
    r3d_DrawMeshes(level, nodes, nullptr, 0);
    r3d_PopTransform();
    r3d_RestoreDefaultState();
    r3d_PopTransform();
    r3d_PushTransform();
    r3d_Current()->require |= R3D_MASK_AFTER_LIGHTS;
    r3d_DrawMeshes(level, nodes, nullptr, 0);
    r3d_PopTransform();
    // The scene's lights again for whatever is drawn next.
    r3d_SetLights(&r3d_Lights.set);
}

void r3d_SkinnedProjectorPasses(RModel* level, FloatMatrix* nodes) {
    IDirect3DDevice8* dev = device();
    if (!dev) return;
    if (Ghw.GetStockMaterial) Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0);
    r3d_PushTransform();
    r3d_ResetTransform(1);
    r3d_Current()->materialLight = 1;
    // Environment layers are held back here and in the passes below, then drawn once by the
    // ENV_ONLY call at the end, over the finished lighting. Two queued projectors make 1 + 2 + 1 +
    // 1 = 5 skinned draws.
    r3d_DrawSkinnedMeshes(level, nodes, nullptr, R3D_DRAW_NO_ENV);
    r3d_PopTransform();
    for (i32 i = 0; i < r3d_Projectors.count; ++i) {
        ProjectorQueueEntry& e = r3d_Projectors.entries[i];
        FloatMatrix M;
        // toProjector already leads from world space to the texture, so only the step from camera
        // space to world is added.
        fmat_MultiplyInto(&r3d.camera, &e.toProjector, &M);
        M = withTexAnim(M, e.record.material);
        projectStages(dev, M);
        r3d_LightsOff();
        setMaterial(dev, {1, 1, 1, 1}, {0, 0, 0, 0});
        f32 dir[3];
        fmat_RotateVector(&r3d.camera, e.direction, dir);
        r3d_SetDirectionalLight(0, dir, 0x7F7F7F);
        r3d_PushTransform();
        r3d_ResetTransform(1);
        r3d_Current()->fixed = e.record.material0;
        r3d_DrawSkinnedMeshes(level, nodes, nullptr, R3D_DRAW_NO_ENV);
        r3d_PopTransform();
    }
    r3d_RestoreDefaultState();
    r3d_LightsOff();
    setMaterial(dev, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
    r3d_PushTransform();
    r3d_ResetTransform(3);
    r3d_DrawSkinnedMeshes(level, nodes, nullptr, R3D_DRAW_NO_ENV);
    r3d_PopTransform();
    r3d_DrawSkinnedMeshes(level, nodes, nullptr, R3D_DRAW_ENV_ONLY);
    r3d_RestoreDefaultState();
    // The projector passes replaced the device lights, so the scene's set is loaded again for the
    // next object.
    r3d_SetLights(&r3d_Lights.set);
}
