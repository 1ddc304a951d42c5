// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"

void ai_ForgetTarget(dcb* object) {
    hookrec_Add("ai_ForgetTarget", object);
    if (!object) return;
    for (AiBlock& b : ai_Blocks) {
        if (b.target == object) b.target = nullptr;
        if (b.assigned == object) b.assigned = nullptr;
    }
}


i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) {
    hookrec_Add("kstn_fire", o, a);
    return 0;
}

HOOKREC_STANDIN(ai_ResetAll)
HOOKREC_STANDIN(objbehav_EnableMissionItems)
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;
PilotControls kstn_Controls = {};

i32 kstn_PilotInput(i32, i32, i32, i32, i32) { return 0; }
i32 kstn_PilotInputTick(i32, i32, i32, i32, i32) { return 0; }
