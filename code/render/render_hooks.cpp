// Stand-ins for the world renderer: nothing is drawn yet. The calls the world makes are
// noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices.
#include "render/render_hooks.h"

#include "world/dcb.h"
#include "world/hookrec.h"

u8 ptl_NoParticles = 0;
u8 ptl_NoBlood = 0;
u8 ptl_NoSmoke = 0;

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


i32 ptl_FindDefinition(const char*) { return 0; }

Particle* ptl_SpawnAt(dcb* object, const void*, i32, i32, i32, i32 definition) {
    hookrec_Add("ptl_SpawnAt", object, nullptr, definition);
    return nullptr;
}

void ptl_DetachEmitter(dcb* object) {
    hookrec_Add("ptl_DetachEmitter", object);
    if (object) object->emitter = nullptr;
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
ViewRecord r3d_CurrentView = {{0, 0, 0}, {{0x400000, 0, 0}, {0, 0x400000, 0}, {0, 0, 0x400000}}};

void wake_Add(i32, i32, i32) {}

HOOKREC_STANDIN(scene_ReleaseDeviceObjects)
HOOKREC_STANDIN(scene_RestoreDeviceObjects)
HOOKREC_STANDIN(model_ResetAll)
HOOKREC_STANDIN(scene_ResetMissionState)
HOOKREC_STANDIN(scar_AllocMemory)
HOOKREC_STANDIN(ptl_CreateBuffers)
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
HOOKREC_STANDIN(ptl_ReleaseBuffers)
HOOKREC_STANDIN(model_ReleaseVertexBuffers)
HOOKREC_STANDIN(scar_Reset)
HOOKREC_STANDIN(scar_ShutdownHook)
HOOKREC_STANDIN(ptl_ClearPool)
HOOKREC_STANDIN(ptl_PrepareFrame)
HOOKREC_STANDIN(ptl_BeginFrame)
HOOKREC_STANDIN(scar_BeginFrame)
HOOKREC_STANDIN(light_SetupFrame)
HOOKREC_STANDIN(light_ApplyFrame)
HOOKREC_STANDIN(r3d_SetupCamera)
HOOKREC_STANDIN(r3d_LightingOff)
HOOKREC_STANDIN(scene_DrawCentreOverlay)
HOOKREC_STANDIN(scene_DrawDebugLayer)
HOOKREC_STANDIN(scene_DrawMarkerPass)
HOOKREC_STANDIN(r3d_FlushFrame)
void r3d_Init(u32 flags) { hookrec_Add("r3d_Init", nullptr, nullptr, flags); }
i32 ptl_LoadDefinitions(u32 seed) {
    hookrec_Add("ptl_LoadDefinitions", nullptr, nullptr, seed);
    return 1;
}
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
