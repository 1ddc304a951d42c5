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
HOOKREC_STANDIN(scene_DrawCentreOverlay)
HOOKREC_STANDIN(scene_DrawDebugLayer)
HOOKREC_STANDIN(r3d_FlushFrame)
void r3d_Init(u32 flags) { hookrec_Add("r3d_Init", nullptr, nullptr, flags); }
void ptl_UpdateAll(u32 tick) { hookrec_Add("ptl_UpdateAll", nullptr, nullptr, tick); }
void r3d_DrawScreenQuad(i32 width, i32) { hookrec_Add("r3d_DrawScreenQuad", nullptr, nullptr, width); }
void ptl_SpawnEffectByName(dcb* object, i32, i32, i32, i32, const char* name) {
    hookrec_Add("ptl_SpawnEffectByName", object, name);
}
void r3d_DrawFirstPersonWeapon(ModelHeader* model, const Placement* place, AnimController*, i32 flashFrame) {
    hookrec_Add("r3d_DrawFirstPersonWeapon", model, place, flashFrame);
}

// --- the terrain passes' renderer calls ---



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

void dlight_EnableForBox(const i32*, const i32*) {}
i32 shadow_TestReceiver(const i32*, i32) { return 0; }
void shadow_BeginReceiverPass() {}
void scar_GatherVisible() {}
void scar_DrawAll() {}
void scar_DrawForObject(dcb*, i32) {}
