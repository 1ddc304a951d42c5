// Stand-ins for the world renderer's calls that are not built yet: the calls the world makes
// are noted in the call record; the generic transform is the real one, since hits and
// launch points need object matrices, and the renderer's start runs the real one.
#include "render/render_hooks.h"

#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ghw/ghw.h"

#include "units/vehicle.h"
#include "world/dcb.h"
#include "render/model.h"
#include "render/r3dstate.h"
#include "world/hookrec.h"
#include "shell/shell_hooks.h"

void ptl_SpawnEmitter(const PtlEmitterRequest* request) {
    hookrec_Add("ptl_SpawnEmitter", request ? request->owner : nullptr, request ? request->name : nullptr,
                request ? request->mode : 0);
}

i32 r3d_DrawRange = 1024 << 16;

HOOKREC_STANDIN(model_ResetAll)
HOOKREC_STANDIN(scene_ResetMissionState)
HOOKREC_STANDIN(scene_ReleaseReflection)
HOOKREC_STANDIN(ptl_EndMission)
HOOKREC_STANDIN(model_ReleaseDeviceObjects)
HOOKREC_STANDIN(model_ReleaseVertexBuffers)
HOOKREC_STANDIN(ptl_PrepareFrame)
HOOKREC_STANDIN(ptl_BeginFrame)
HOOKREC_STANDIN(scene_DrawCentreOverlay)
HOOKREC_STANDIN(scene_DrawDebugLayer)
HOOKREC_STANDIN(r3d_FlushFrame)
// The renderer's start at a new mission: its own state with the far clip (the shell then
// starts the model manager).
void r3d_Init(u32 farClip) {
    hookrec_Add("r3d_Init", nullptr, nullptr, farClip);
    r3d_Init(static_cast<i32>(farClip), 0);
}
HOOKREC_STANDIN(scene_ObjectEffectsTick)

i32 husk_BurnProgress(const dcb* o) {
    if (!o || !o->def || !o->destroyedAt) return 0;
    const i64 since = static_cast<i64>(gameloop_GameTick) - o->destroyedAt - o->def->destroyTiming[0];
    if (since <= 0) return 0;
    const i64 length = o->def->destroyTiming[1] > 0 ? o->def->destroyTiming[1] : 1;
    return since >= length ? 0x10000 : static_cast<i32>((since << 16) / length);
}
void ptl_SpawnEffectByName(dcb* object, i32, i32, i32, i32, const char* name) {
    hookrec_Add("ptl_SpawnEffectByName", object, name);
}



