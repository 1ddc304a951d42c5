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

i32 player_Score = 0;
i32 player_HitFlashA = 0, player_HitFlashB = 0;

void player_AddScore(i32 points) {
    player_Score += points;
    hookrec_Add("player_AddScore", player_State.object, nullptr, points);
}

void player_HitFlash() {
    player_HitFlashA = player_HitFlashA + 120 > 255 ? 255 : player_HitFlashA + 120;
    player_HitFlashB = player_HitFlashB + 100 > 255 ? 255 : player_HitFlashB + 100;
    hookrec_Add("player_HitFlash", player_State.object);
}
