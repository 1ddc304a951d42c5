// The device-lost and device-restored broadcasts. Each step is noted in the call record
// as it runs, so the order can be checked.
#include "render/r3dreset.h"

#include "ghw/genvcube.h"
#include "render/dlight.h"
#include "render/model.h"
#include "render/ptldraw.h"
#include "render/r3dstate.h"
#include "render/scar.h"
#include "render/shadow.h"
#include "render/wake.h"
#include "terrain/polytrn_life.h"
#include "terrain/terrain_hooks.h"
#include "world/hookrec.h"

namespace {

// Refills the normalization cube after a reset; the pointer is null until r3d_CreateEnvCubes has
// run.
void fillNormalCube() {
    if (r3d.normalCube) r3d.normalCube->FillNormalizationMap();
}

void resetCubeFrames() { polytrn_CubeFrames = 0; }

// A name for the call record, paired with the function to call.
struct Step {
    const char* name;
    void (*run)();
};

// The release order. kRestored takes the same modules in exactly the opposite order, from polytrn
// back to dlight, so a module added here belongs at the mirrored place there.
const Step kLost[] = {
    {"dlight_DeviceLost", dlight_DeviceLost},
    {"skydome_ReleaseBuffers", skydome_ReleaseBuffers},
    {"shadow_ReleaseBuffers", shadow_ReleaseBuffers},
    {"wake_ReleaseDevice", wake_ReleaseDevice},
    {"scar_ReleaseBuffers", scar_ReleaseBuffers},
    {"ptl_ReleaseBuffers", ptl_ReleaseBuffers},
    {"model_DeviceLost", model_DeviceLost},
    {"polytrn_DeviceLost", polytrn_DeviceLost},
};

// The three steps between skydome and dlight have no partner in kLost: they put back device state,
// a counter and cube contents rather than buffers.
const Step kRestored[] = {
    {"polytrn_DeviceRestored", polytrn_DeviceRestored},
    {"model_DeviceRestored", model_DeviceRestored},
    {"ptl_CreateBuffers", ptl_CreateBuffers},
    {"scar_CreateBuffers", scar_CreateBuffers},
    {"wake_RestoreDevice", wake_RestoreDevice},
    {"shadow_CreateBuffers", shadow_CreateBuffers},
    {"skydome_CreateBuffers", skydome_CreateBuffers},
    {"r3d_RestoreDefaultState", r3d_RestoreDefaultState},
    {"polytrn_CubeFrames", resetCubeFrames},
    {"FillNormalizationMap", fillNormalCube},
    {"dlight_CreateResources", dlight_CreateResources},
};

void run(const Step* steps, int n) {
    for (int i = 0; i < n; ++i) {
        // Noted before the call, so a step that fails is still the last name in the record.
        hookrec_Add(steps[i].name, nullptr, nullptr, 0x3D);
        steps[i].run();
    }
}

}  // namespace

// The count comes from the array size, so a new row needs no other change.
void r3d_DeviceLost() { run(kLost, sizeof kLost / sizeof kLost[0]); }

void r3d_DeviceRestored() { run(kRestored, sizeof kRestored / sizeof kRestored[0]); }

void r3d_LightPointHook() {}
