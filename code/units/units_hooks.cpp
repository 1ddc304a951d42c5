// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include <algorithm>

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"

i32 units_FarpRangeRatio = 0x7FFFFFFF;
#include "world/hookrec.h"

void ai_ForgetTarget(dcb* object) {
    hookrec_Add("ai_ForgetTarget", object);
    if (!object) return;
    for (AiBlock& b : ai_Blocks) {
        if (b.target == object) b.target = nullptr;
        if (b.assigned == object) b.assigned = nullptr;
    }
}

// --- the helicopter's outside calls ---

i32 farp_PlayerRangeRatio(dcb* object) {
    hookrec_Add("farp_PlayerRangeRatio", object);
    return units_FarpRangeRatio;
}
i32 farp_FindNearest(i32, i32, i32) { return -1; }
void farp_BeginRearm(dcb* object) { hookrec_Add("farp_BeginRearm", object); }
void farp_EndRearm(dcb* object) { hookrec_Add("farp_EndRearm", object); }
void chasecam_RecordPosition(dcb* object) { hookrec_Add("chasecam_RecordPosition", object); }
i32 ai_HoverHeight(dcb* object, i32) { return object ? object->place.z - 0x100000 : 0; }
void server_SendKillItem(dcb* object) { hookrec_Add("server_SendKillItem", object); }
i32 kstn_IsAuthority() { return 1; }

// --- the missiles' round words ---

dcb* rounds_Launcher(dcb* round) { return round ? round->linked : nullptr; }
i32 rounds_AmmoIndex(const dcb* round) { return round ? static_cast<i32>(round->ammoType) : 0; }
i32 rounds_Age(const dcb* round) { return round ? round->waitTicks : 0; }
void rounds_SetFlags(dcb* round, u32 flags) {
    if (round) round->w52 |= flags;
}
u32 rounds_Flags(const dcb* round) { return round ? round->w52 : 0; }
i32 rounds_TurnPitch(i32) { return 0; }
i32 rounds_TurnYaw(i32) { return 0; }
i32 rounds_HeatRange(i32) { return 2000; }
i32 rounds_RadarRange(i32) { return 2000; }
u32 rounds_Boresight(i32) { return 0x20000000u; }
dcb* rounds_SearchTarget(dcb* round, u32, i32, i32 heatRange, i32, u32, u32 team) {
    hookrec_Add("rounds_SearchTarget", round);
    if (!round) return nullptr;
    dcb* best = nullptr;
    i64 bestD = static_cast<i64>(heatRange) << 16;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* c = &dcb_Organics[i];
        if (!c->typeIndex || c == round || c->team == team || c->hp < 1 || (c->flags & DCB_HIDDEN)) continue;
        const i64 dx = static_cast<i64>(c->place.x) - round->place.x, dy = static_cast<i64>(c->place.y) - round->place.y,
                  dz = static_cast<i64>(c->place.z) - round->place.z;
        const i64 d = std::max({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, dz < 0 ? -dz : dz});
        if (d <= bestD) bestD = d, best = c;
    }
    return best;
}
