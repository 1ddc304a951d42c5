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

void organic_MoveBody(dcb* object) { hookrec_Add("organic_MoveBody", object); }

void player_RefillWeapons() { hookrec_Add("player_RefillWeapons"); }

void player_UpdateWeaponPose() {
    hookrec_Add("player_UpdateWeaponPose", player_State.object);
    if (player_State.object) player_State.weaponPlace = player_State.object->place;
}

i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) {
    hookrec_Add("kstn_fire", o, a);
    return 0;
}

HOOKREC_STANDIN(ai_ResetAll)
HOOKREC_STANDIN(player_PreloadCammoSkins)
HOOKREC_STANDIN(player_initPlayer)
HOOKREC_STANDIN(player_SaveWeaponSlots)
HOOKREC_STANDIN(player_UpdateScoreDisplay)
HOOKREC_STANDIN(objbehav_EnableMissionItems)
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
