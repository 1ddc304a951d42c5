// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"

i32 units_FarpRangeRatio = 0x7FFFFFFF;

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

HOOKREC_STANDIN(ai_ResetAll)
HOOKREC_STANDIN(objbehav_EnableMissionItems)
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;
