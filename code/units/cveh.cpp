// The ground vehicle's draw function.
#include "render/objtype.h"
#include "render/r3dstate.h"
#include "units/vehicle.h"
#include "units/cveh.h"

#include "render/animchan.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "units/chel.h"
#include "world/dcb.h"

namespace {

void setChannel(const char* name, i32 value) {
    const i32 c = animchan_FindByName(name);
    if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
}

}  // namespace

i32 cveh_Draw(RModel* level, u32, dcb* o, i32) {
    if (!o || !level) return 0;
    // The ground vehicles' driving (their wheel phase and steering) is not kept yet: the
    // wheels stand straight and still.
    setChannel("VEHICLE_WHEELS", 0);
    setChannel("VEHICLE_STEERING", 0);
    chel_SelectFrame(level);
    if (!chel_FillNodes(level, o, o->huskModel ? o->huskModel : o->model, o->brokenParts)) return 0;
    vehicle_DrawLevel(level);
    r3d.modelVar[1] = 0;
    return 0;
}
