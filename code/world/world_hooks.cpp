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

u32 world_Frozen = 0;

// --- the in-game input's calls ---

i32 objbehav_FilterGameCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse) {
    return cine_FilterCommand(id, p1, p2, p3, reverse);
}

