// Stand-ins for the world's later parts: carried items, the object queries and the
// object workers.
#include "world/world_hooks.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fx.h"
#include "core/util.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/hookrec.h"
#include "world/los.h"
#include "world/mission.h"
#include "cockpit/cockpit_hooks.h"

dcb* dcb_FindInTableById(dcb* table, u32 count, u32 id) {
    for (u32 i = 0; table && i < count; ++i)
        if (table[i].typeIndex && table[i].netId == id) return &table[i];
    return nullptr;
}


i32 objbehav_ReturnZeroA(ActionSlot*) { return 0; }

i32 objbehav_ReturnZeroB() { return 0; }

namespace {

i32 absOf(i32 v) { return v < 0 ? static_cast<i32>(0u - static_cast<u32>(v)) : v; }

}  // namespace

u32 world_Frozen = 0;

i32 objclass_GetGoalVector(dcb* o, i32* dx, i32* dy) {
    if (!o || !o->state || o->state->goalType != 1) return 0;
    ObjState* s = o->state;
    for (i32 tries = 0; tries < 2; ++tries) {
        i32 x = 0, y = 0;
        if (s->path >= MISSION_PATHS || !mission_GetPathPoint(static_cast<i32>(s->path), static_cast<i32>(s->waypoint), &x, &y)) {
            s->goalType = 0;
            return 0;
        }
        const i32 ex = x - o->place.x, ey = y - o->place.y;
        if (fx_ApproxDist3(absOf(ex), absOf(ey), 0) > FX_ONE) {
            if (dx) *dx = ex;
            if (dy) *dy = ey;
            return 1;
        }
        event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
        const MissionPath& p = mission_Paths[s->path];
        if (++s->waypoint >= p.count) {
            if (!(p.flags & 2)) {
                s->goalType = 0;
                return 0;
            }
            s->waypoint = 0;
        }
    }
    return 0;
}
// --- the in-game input's calls ---

i32 objbehav_FilterGameCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    return cine_FilterCommand(id, p1, p2, p3, reverse);
}

