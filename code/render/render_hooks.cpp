// Stand-ins for the world renderer: nothing is drawn yet. The calls the world makes are
// noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices.
#include "render/render_hooks.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ghw/ghw.h"

#include "world/dcb.h"
#include "world/hookrec.h"

FixMatrix objtype_Transforms[OBJTYPE_TRANSFORMS];

void objtype_InitFixedMatrixA() {}

void objtype_InitFixedMatrixB() {}

void objtype_GetDrawHandlers(u32, ObjDrawFn* draw, ObjHookFn* hook) {
    if (draw) *draw = objtype_DrawGeneric;
    if (hook) *hook = objtype_NoHook;
}

ObjTransformFn objtype_GetTransformHandler(u32) { return objtype_TransformGeneric; }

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


void scar_Add(dcb* object, const void* segment, i32, i32, i32, i32 kind) {
    if (!object || !segment || !kind) return;
    if (object->flags & (DCB_HIDDEN | DCB_DESTROYED | DCB_HUSK)) return;
    hookrec_Add("scar_Add", object, segment, kind);
}

void scar_AddAtNamedPoint(dcb* object, const i32*, i32 radius, const char* pointName) {
    hookrec_Add("scar_AddAtNamedPoint", object, pointName, radius);
}

namespace {
// Which of the 256 light slots are taken.
u8 g_lights[256];
}  // namespace

u16 dlight_Add(const i32*, i32 radius, u32 colour, i32 intensity, i32 countdown) {
    for (u16 i = 1; i < 256; ++i)
        if (!g_lights[i]) {
            g_lights[i] = 1;
            hookrec_Add("dlight_Add", nullptr, nullptr,
                        static_cast<i64>(radius) << 32 | static_cast<i64>(colour & 0xFFFFFF) << 8 | (intensity & 0xFF));
            (void)countdown;
            return static_cast<u16>(0x8000 | i);
        }
    return 0;
}

void dlight_Move(u16 handle, const i32*) {
    if (handle & 0x8000) hookrec_Add("dlight_Move", nullptr, nullptr, handle);
}

void dlight_RemoveAll() { memset(g_lights, 0, sizeof g_lights); }

void dlight_Remove(u16 handle) {
    if (!(handle & 0x8000) || (handle & 0x7FFF) >= 256) return;
    g_lights[handle & 0x7FFF] = 0;
    hookrec_Add("dlight_Remove", nullptr, nullptr, handle);
}

void shadow_RemoveCaster(dcb* object) {
    hookrec_Add("shadow_RemoveCaster", object);
    if (object) object->shadowId = 0;
}

i32 scar_UnbindObject(dcb* object) {
    hookrec_Add("scar_UnbindObject", object);
    return 0;
}

void ptl_SpawnEmitter(const PtlEmitterRequest* request) {
    hookrec_Add("ptl_SpawnEmitter", request ? request->owner : nullptr, request ? request->name : nullptr,
                request ? request->mode : 0);
}








u16 shadow_AddCaster(dcb* object, i32 kind) {
    hookrec_Add("shadow_AddCaster", object, nullptr, kind);
    return 0;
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

i32 frustum_ClipSphere(ViewRecord*, i32*, i32) { return 0; }

FloatMatrix r3d_NodeMatrices[R3D_NODE_MATRICES];
i32 r3d_ModelVars[16];

void r3d_DrawObject(RModel* level, u32 flags) { hookrec_Add("r3d_DrawObject", level, nullptr, flags); }


void scene_ApplyEnvLights() {}

i32 r3d_DrawRange = 1024 << 16;

void wake_Add(i32, i32, i32) {}

HOOKREC_STANDIN(scene_ReleaseDeviceObjects)
HOOKREC_STANDIN(scene_RestoreDeviceObjects)
HOOKREC_STANDIN(model_ResetAll)
HOOKREC_STANDIN(scene_ResetMissionState)
HOOKREC_STANDIN(scar_AllocMemory)
HOOKREC_STANDIN(scar_CreateBuffers)
HOOKREC_STANDIN(wake_RestoreDevice)
HOOKREC_STANDIN(wake_CreateBuffers)
HOOKREC_STANDIN(ptl_CreateTextures)
HOOKREC_STANDIN(scar_LoadTextures)
HOOKREC_STANDIN(scene_LoadNightVision)
HOOKREC_STANDIN(ptl_LoadModels)
HOOKREC_STANDIN(wake_ReleaseBuffers)
HOOKREC_STANDIN(scene_ReleaseReflection)
HOOKREC_STANDIN(scar_EndMission)
HOOKREC_STANDIN(ptl_EndMission)
HOOKREC_STANDIN(model_ReleaseDeviceObjects)
HOOKREC_STANDIN(wake_ReleaseDevice)
HOOKREC_STANDIN(scar_ReleaseBuffers)
HOOKREC_STANDIN(model_ReleaseVertexBuffers)
HOOKREC_STANDIN(scar_Reset)
HOOKREC_STANDIN(scar_ShutdownHook)
HOOKREC_STANDIN(ptl_PrepareFrame)
HOOKREC_STANDIN(ptl_BeginFrame)
HOOKREC_STANDIN(scar_BeginFrame)
HOOKREC_STANDIN(light_SetupFrame)
HOOKREC_STANDIN(light_ApplyFrame)
HOOKREC_STANDIN(r3d_SetupCamera)
HOOKREC_STANDIN(scene_DrawCentreOverlay)
HOOKREC_STANDIN(scene_DrawDebugLayer)
HOOKREC_STANDIN(scene_DrawMarkerPass)
HOOKREC_STANDIN(r3d_FlushFrame)
void r3d_Init(u32 flags) { hookrec_Add("r3d_Init", nullptr, nullptr, flags); }
void model_SetDetail(i32 detail) { hookrec_Add("model_SetDetail", nullptr, nullptr, detail); }
void ptl_UpdateAll(u32 tick) { hookrec_Add("ptl_UpdateAll", nullptr, nullptr, tick); }
void frustum_SetupView(const i32*, const u32*, i32 fov, const i32*) { hookrec_Add("frustum_SetupView", nullptr, nullptr, fov); }
void r3d_SetFarClip(i32 units) { hookrec_Add("r3d_SetFarClip", nullptr, nullptr, units); }
void r3d_SetViewport(const i32* rect) { hookrec_Add("r3d_SetViewport", nullptr, rect); }
void scene_RenderFrame(i32 firstPerson, i32) { hookrec_Add("scene_RenderFrame", nullptr, nullptr, firstPerson); }
void scene_DrawTint(i32, i32, u32 colour) { hookrec_Add("scene_DrawTint", nullptr, nullptr, colour); }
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
    dev->SetTransform(D3DTS_VIEW, &v);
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
    dev->SetTransform(D3DTS_PROJECTION, &p);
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


i32 dlight_FindForBox(const f32*, DLight**, i32) { return 0; }

void dlight_SetupTerrainPass(DLight*, i32, void*) {}

void dlight_Reset() {}

void dlight_Release() {}

void dlight_Tick() {}

void shadow_Init() {}

void shadow_SortCasters() {}

void shadow_DrawAll() {}

void shadow_CreateTarget() {}

void shadow_ReleaseTarget() {}

void shadow_CreateBuffers() {}

void shadow_ReleaseBuffers() {}

void shadow_LoadTextures() {}

void shadow_ReleaseTextures() {}

void shadow_LoadAlphaTexture() {}

void r3d_RenderEnvCube(f32, f32, f32, EnvCubeFaceFn) {}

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

void wake_DrawAll() { hookrec_Add("wake_DrawAll"); }
