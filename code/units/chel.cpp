// The computer helicopter's draw function and the shared part-hiding model draw.
#include "render/objtype.h"
#include "render/r3dstate.h"
#include "units/vehicle.h"
#include "units/chel.h"

#include <cstring>

#include "core/fmat.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "units/ai.h"
#include "units/kstn.h"
#include "world/dcb.h"

namespace {

void setChannel(const char* name, i32 value) {
    const i32 c = animchan_FindByName(name);
    if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
}

const AiBlock* aiOf(const dcb* o) {
    for (const AiBlock& b : ai_Blocks)
        if (b.owner == o) return &b;
    return nullptr;
}

i32 scaleOf(const dcb* o) { return o->scale ? o->scale : o->def && o->def->scale ? o->def->scale : 0; }

}  // namespace

void chel_SelectFrame(const RModel* level) {
    if (level && level->framePeriod > 0 && level->frameCount > 0)
        r3d.modelVar[1] = static_cast<i32>((gameloop_MissionTicks / static_cast<u32>(level->framePeriod)) %
                                            static_cast<u32>(level->frameCount));
}

i32 chel_FillNodes(RModel* level, dcb* o, const ModelHeader* pivots, u32 mask) {
    if (!level || !o) return 0;
    FloatMatrix world;
    const i32 scale = scaleOf(o);
    if (scale)
        fmat_FromPlacementScaled(&world, &o->place, scale);
    else
        fmat_FromPlacement(&world, &o->place);
    if (mask) {
        // The first part still attached is the anchor: the model turns about its pivot,
        // which sits at the object's position.
        i32 anchor = 0;
        while (anchor < 32 && (mask & (1u << anchor))) ++anchor;
        if (anchor == 32) anchor = 0;
        const CModel* c = pivots ? pivots->cmodel : nullptr;
        if (c && anchor < c->partCount && c->parts) {
            const i32* p = c->parts[anchor].pivot;
            FloatMatrix shift;
            // Graphics axes: gx = -y, gy = z, gz = x.
            fmat_Translation(&shift, static_cast<f32>(p[1]) / 65536.0f, -static_cast<f32>(p[2]) / 65536.0f,
                             -static_cast<f32>(p[0]) / 65536.0f);
            world = *fmat_Multiply(&shift, &world);
        }
    }
    const i32 nodes = level->partCount < R3D_NODE_MATRICES ? level->partCount : R3D_NODE_MATRICES;
    memset(objtype_NodeMatrices, 0, sizeof objtype_NodeMatrices);
    for (i32 n = 0; n < (nodes > 0 ? nodes : 1); ++n) {
        objtype_NodeMatrices[n] = world;
        if (n < 32 && (mask & (1u << n))) objtype_NodeMatrices[n].m[3][3] = 0.0f;  // hidden
    }
    return 1;
}

void chel_SetChannels(dcb* o) {
    if (!o) return;
    const KstnCraft* k = kstn_CraftOf(o);
    const AiBlock* ai = aiOf(o);
    setChannel("HELO_ROTOR", k ? static_cast<i32>(k->rotorAngle >> 16) : 0);
    const i32 yaw = ai ? ai->turret[0] >> 16 : k ? k->gunYaw : 0;
    const i32 pitch = ai ? ai->turret[1] >> 16 : k ? k->gunPitch : 0;
    setChannel("HELO_GUNYAW", yaw);
    setChannel("HELO_GUNPITCH", pitch);
}

i32 chel_Draw(RModel* level, u32, dcb* o, i32 levelIndex) {
    if (!o) return 0;
    chel_SetChannels(o);
    // The wreck's parts when it has one, else the craft's own model.
    const ModelHeader* pivots = o->huskModel ? o->huskModel : o->model;
    if (!pivots) return 0;
    RModel* drawn = level;
    if ((o->flags & DCB_HUSK) && o->huskModel) {
        const i32 n = o->huskModel->lodCount;
        const i32 at = levelIndex < 0 ? 0 : levelIndex >= n ? n - 1 : levelIndex;
        drawn = n > 0 ? o->huskModel->level[at] : nullptr;
    }
    if (!drawn) return 0;
    chel_SelectFrame(drawn);
    if (!chel_FillNodes(drawn, o, pivots, o->brokenParts)) return 0;
    vehicle_DrawLevel(drawn);
    r3d.modelVar[1] = 0;
    return 0;
}
