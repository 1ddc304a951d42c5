// Stand-ins for the vehicles, soldiers, weapons and AI: no weapons, animation maps or
// soldier movement exist yet, so each call is only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "world/hookrec.h"

void ai_ForgetTarget(dcb* object) {
    hookrec_Add("ai_ForgetTarget", object);
    if (!object) return;
    for (AiBlock& b : ai_Blocks) {
        if (b.target == object) b.target = nullptr;
        if (b.assigned == object) b.assigned = nullptr;
    }
}

void animmap_LoadModelMap(const char* name, ModelHeader* model) {
    hookrec_Add("animmap_LoadModelMap", model, name);
}

void animmap_SetBoneRenderHooks(ModelHeader* model) { hookrec_Add("animmap_SetBoneRenderHooks", model); }

void animmap_AttachToObject(dcb* object) { hookrec_Add("animmap_AttachToObject", object); }

void organic_MoveBody(dcb* object) { hookrec_Add("organic_MoveBody", object); }

void player_RefillWeapons() { hookrec_Add("player_RefillWeapons"); }

void wpnslots_AddFromItem(WeaponSlot* table, dcb* picker, dcb* item) {
    hookrec_Add("wpnslots_AddFromItem", picker, item, reinterpret_cast<intptr_t>(table));
}

WeaponDef* weapon_FindDefByName(const char*) { return nullptr; }

i32 weapon_IndexOf(const WeaponDef*) { return -1; }

namespace {
i32 note(const char* name, ActionSlot* action, dcb* object) {
    hookrec_Add(name, object, action);
    return 0;
}
}  // namespace

i32 wpn_std_idle(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_idle", a, o); }
i32 wpn_std_fire(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_fire", a, o); }
i32 wpn_std_recoil(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_recoil", a, o); }
i32 wpn_std_reload(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_reload", a, o); }
i32 wpn_std_empty(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_empty", a, o); }
i32 wpn_std_switchto(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_switchto", a, o); }
i32 wpn_std_switchfrom(ActionSlot* a, intptr_t, dcb* o) { return note("wpn_std_switchfrom", a, o); }
i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) { return note("kstn_fire", a, o); }

i32 animmap_NameToIndex(const char*) { return -1; }
