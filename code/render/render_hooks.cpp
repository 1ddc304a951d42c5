// Stand-ins for the world renderer: nothing is drawn yet. The calls the world makes are
// noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices.
#include "render/render_hooks.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ghw/ghw.h"

#include "units/vehicle.h"
#include "world/dcb.h"
#include "render/r3dstate.h"
#include "world/hookrec.h"
#include "shell/shell_hooks.h"

FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];

void objtype_InitFixedMatrixA() {}

void objtype_InitFixedMatrixB() {}

void objtype_GetDrawHandlers(u32 tag, ObjDrawFn* draw, ObjHookFn* hook) {
    const VehicleDrawRow* row = vehicle_FindDrawRow(tag);
    if (draw) *draw = row ? row->draw : objtype_DrawGeneric;
    if (hook) *hook = row ? row->hook : objtype_NoHook;
}

ObjTransformFn objtype_GetTransformHandler(u32 tag) {
    const VehicleDrawRow* row = vehicle_FindDrawRow(tag);
    return row ? row->transform : objtype_TransformGeneric;
}

i32 objtype_DrawGeneric(RModel*, u32, dcb*, i32) { return 0; }

void objtype_NoHook(dcb*) {}

FixMatrix* objtype_TransformGeneric(CModel* model, dcb* o, u32) {
    if (!o) return objtype_Transforms;
    if (!(o->flags & DCB_MATRIX_FIXED)) {
        i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
        if (scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
        else fxmat_FromPlacement(&o->matrix, &o->place);
    }
    i32 n = model && model->partCount > 0 ? model->partCount : 1;
    if (n > OBJTYPE_TRANSFORMS) n = OBJTYPE_TRANSFORMS;
    for (i32 i = 0; i < n; ++i) {
        objtype_Transforms[i] = o->matrix;
        objtype_Transforms[i].m[15] = 0;
    }
    return objtype_Transforms;
}


void ptl_SpawnEmitter(const PtlEmitterRequest* request) {
    hookrec_Add("ptl_SpawnEmitter", request ? request->owner : nullptr, request ? request->name : nullptr,
                request ? request->mode : 0);
}








// Until the renderer exists: a camera at the origin looking along its axes, no water to
// mark.
ViewRecord r3d_CurrentView = {{0, 0, 0},
                               {{0x400000, 0, 0}, {0, 0x400000, 0}, {0, 0, 0x400000}},
                               {0, 0, 0},
                               {0, 0, 639, 479},
                               60 << 16,
                               0,
                               {320, 240},
                               {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
                               0x800,
                               0,
                               0};
u16 shadow_AddCaster(dcb* object, i32 kind) {
    hookrec_Add("shadow_AddCaster", object, nullptr, kind);
    return 0;
}


i32 r3d_DrawRange = 1024 << 16;

HOOKREC_STANDIN(model_ResetAll)
HOOKREC_STANDIN(scene_ResetMissionState)
HOOKREC_STANDIN(ptl_CreateTextures)
HOOKREC_STANDIN(scene_LoadNightVision)
HOOKREC_STANDIN(scar_LoadTextures)
HOOKREC_STANDIN(ptl_LoadModels)
HOOKREC_STANDIN(scene_ReleaseReflection)
HOOKREC_STANDIN(ptl_EndMission)
HOOKREC_STANDIN(model_ReleaseDeviceObjects)
HOOKREC_STANDIN(model_ReleaseVertexBuffers)
HOOKREC_STANDIN(ptl_PrepareFrame)
HOOKREC_STANDIN(ptl_BeginFrame)
HOOKREC_STANDIN(r3d_SetupCamera)
HOOKREC_STANDIN(scar_BeginFrame)
HOOKREC_STANDIN(light_SetupFrame)
HOOKREC_STANDIN(light_ApplyFrame)
HOOKREC_STANDIN(scene_DrawCentreOverlay)
HOOKREC_STANDIN(scene_DrawDebugLayer)
HOOKREC_STANDIN(r3d_FlushFrame)
void r3d_Init(u32 flags) { hookrec_Add("r3d_Init", nullptr, nullptr, flags); }
void model_SetDetail(i32 detail) { hookrec_Add("model_SetDetail", nullptr, nullptr, detail); }
HOOKREC_STANDIN(scene_ObjectEffectsTick)

i32 husk_BurnProgress(const dcb* o) {
    if (!o || !o->def || !o->destroyedAt) return 0;
    const i64 since = static_cast<i64>(gameloop_GameTick) - o->destroyedAt - o->def->destroyTiming[0];
    if (since <= 0) return 0;
    const i64 length = o->def->destroyTiming[1] > 0 ? o->def->destroyTiming[1] : 1;
    return since >= length ? 0x10000 : static_cast<i32>((since << 16) / length);
}
void frustum_SetupView(const i32*, const u32*, i32 fov, const i32*) { hookrec_Add("frustum_SetupView", nullptr, nullptr, fov); }
void r3d_SetFarClip(i32 units) { hookrec_Add("r3d_SetFarClip", nullptr, nullptr, units); }
void r3d_SetViewport(const i32* rect) { hookrec_Add("r3d_SetViewport", nullptr, rect); }
void scene_RenderFrame(i32 firstPerson, i32) { hookrec_Add("scene_RenderFrame", nullptr, nullptr, firstPerson); }
void scene_DrawTint(i32, i32, u32 colour) { hookrec_Add("scene_DrawTint", nullptr, nullptr, colour); }
void ptl_UpdateAll(u32 tick) { hookrec_Add("ptl_UpdateAll", nullptr, nullptr, tick); }
void r3d_DrawScreenQuad(i32 width, i32) { hookrec_Add("r3d_DrawScreenQuad", nullptr, nullptr, width); }
void ptl_SpawnEffectByName(dcb* object, i32, i32, i32, i32, const char* name) {
    hookrec_Add("ptl_SpawnEffectByName", object, name);
}
void r3d_DrawFirstPersonWeapon(ModelHeader* model, const Placement* place, AnimController*, i32 flashFrame) {
    hookrec_Add("r3d_DrawFirstPersonWeapon", model, place, flashFrame);
}

// --- the terrain passes' renderer calls ---

f32 r3d_NearPlane = 1.0f;
f32 r3d_FarPlane = 4096.0f;

namespace {

IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

void setCamera(const f32* view, f32 fovDegrees) {
    IDirect3DDevice8* dev = device();
    if (!dev || !view) return;
    D3DMATRIX v;
    memcpy(&v._11, view, 16 * sizeof(f32));

    D3DVIEWPORT8 vp{};
    dev->GetViewport(&vp);
    f32 aspect = vp.Height ? static_cast<f32>(vp.Width) / static_cast<f32>(vp.Height) : 4.0f / 3.0f;
    if (fovDegrees <= 1.0f || fovDegrees >= 179.0f) fovDegrees = 60.0f;
    // The field of view spans the viewport's width.
    f32 xs = 1.0f / std::tan(fovDegrees * 3.14159265f / 360.0f), ys = xs * aspect;
    f32 n = r3d_NearPlane, f = r3d_FarPlane > n ? r3d_FarPlane : n + 1.0f;
    D3DMATRIX p;
    memset(&p, 0, sizeof p);
    p._11 = xs;
    p._22 = ys;
    p._33 = f / (f - n);
    p._34 = 1.0f;
    p._43 = -n * f / (f - n);
    // Stored with the camera matrix the light and shadow projections read.
    FloatMatrix fv, fp;
    memcpy(&fv, &v, sizeof fv);
    memcpy(&fp, &p, sizeof fp);
    r3d_SetViewMatrices(&fv, &fp);
    D3DMATRIX w;
    memset(&w, 0, sizeof w);
    w._11 = w._22 = w._33 = w._44 = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &w);
}

}  // namespace

void r3d_SetupCamera(const f32* viewMatrix, f32 fovDegrees) { setCamera(viewMatrix, fovDegrees); }

void r3d_SetupCameraScaled(const f32* viewMatrix, f32 fovDegrees, i32, i32) { setCamera(viewMatrix, fovDegrees); }

void r3d_SetViewport(i32 x, i32 y, i32 width, i32 height) {
    IDirect3DDevice8* dev = device();
    if (!dev || width <= 0 || height <= 0 || x < 0 || y < 0) return;
    D3DVIEWPORT8 vp{static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(width),
                    static_cast<DWORD>(height), 0.0f, 1.0f};
    dev->SetViewport(&vp);
}

void r3d_LightingOff() {
    IDirect3DDevice8* dev = device();
    if (dev) dev->SetRenderState(D3DRS_LIGHTING, FALSE);
}


void r3d_RenderEnvCube(f32, f32, f32, EnvCubeFaceFn) {}

// --- the camera's projections for the object shadows ---

namespace {

// Rows u, w, v: a point maps to (p . u, p . w, p . v) along the normalised direction v.
FloatMatrix lookAlong(const f32* d) {
    f32 v[3] = {d[0], d[1], d[2]};
    f32 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l <= 0.0f) v[1] = -1.0f, l = 1.0f;
    for (f32& c : v) c /= l;
    f32 u[3] = {v[2], 0.0f, -v[0]};
    l = std::sqrt(u[0] * u[0] + u[2] * u[2]);
    if (l <= 0.0f) u[0] = 1.0f, l = 1.0f;
    for (f32& c : u) c /= l;
    f32 w[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
    l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (l > 0.0f)
        for (f32& c : w) c /= l;
    FloatMatrix m;
    memset(&m, 0, sizeof m);
    for (int k = 0; k < 3; ++k) m.m[k][0] = u[k], m.m[k][1] = w[k], m.m[k][2] = v[k];
    m.m[3][3] = 1.0f;
    return m;
}

}  // namespace

void r3d_SetProjectedTexture(const f32* d, f32 size, const f32* centre) {
    IDirect3DDevice8* dev = device();
    if (!dev || !d || !centre || size <= 0.0f) return;
    const f32 s = 0.5f / size;
    FloatMatrix R = lookAlong(d);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R.m[r][c] *= s;
    for (int k = 0; k < 3; ++k)
        R.m[3][k] = -(centre[0] * R.m[0][k] + centre[1] * R.m[1][k] + centre[2] * R.m[2][k]);
    FloatMatrix P;
    fmat_MultiplyInto(&r3d.camera, &R, &P);
    for (int r = 0; r < 4; ++r) P.m[r][1] = -P.m[r][1];
    P.m[3][0] += 0.5f;
    P.m[3][1] += 0.5f;
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    dev->SetTransform(D3DTS_TEXTURE0, r3d_D3D(&P));
}

void r3d_SetupOrthoAlong(const f32* d, f32 size) {
    IDirect3DDevice8* dev = device();
    if (!dev || !d || size <= 0.0f) return;
    FloatMatrix V = lookAlong(d);
    r3d.view = V;
    r3d.camera = *fmat_Inverse(&V);
    V.m[3][2] = 2.0f * size;
    dev->SetTransform(D3DTS_VIEW, r3d_D3D(&V));
    FloatMatrix p;
    memset(&p, 0, sizeof p);
    p.m[0][0] = p.m[1][1] = 1.0f / size;
    p.m[2][2] = 0.0002f;
    p.m[3][2] = -0.00004f;
    p.m[3][3] = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, r3d_D3D(&p));
    D3DMATERIAL8 m;
    memset(&m, 0, sizeof m);
    m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.Ambient = {0.1f, 0.1f, 0.1f, 0.1f};
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
    dev->SetRenderState(D3DRS_AMBIENT, 0x00FFFFFF);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
}
void r3d_SetFog(f32 start, f32 end, i32 mode) {
    hookrec_Add("r3d_SetFog", nullptr, nullptr, static_cast<i64>(start * 65536.0f));
    hookrec_Add("r3d_SetFogEnd", nullptr, nullptr, static_cast<i64>(end * 65536.0f));
    hookrec_Add("r3d_SetFogMode", nullptr, nullptr, mode);
}

void r3d_SetFogColor(u32 colour) {
    hookrec_Add("r3d_SetFogColor", nullptr, nullptr, colour);
    if (Ghw_Layer.initialised) Ghw.SetFogColor(colour);
}

void scene_RenderReflection() { hookrec_Add("scene_RenderReflection"); }

void dlight_EnableForBox(const i32*, const i32*) {}
i32 shadow_TestReceiver(const i32*, i32) { return 0; }
void shadow_BeginReceiverPass() {}
void scar_GatherVisible() {}
void scar_DrawAll() {}
void scar_DrawForObject(dcb*, i32) {}
