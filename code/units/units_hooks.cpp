// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/farp.h"
#include "world/hookrec.h"

void ai_ForgetTarget(dcb* object) {
    hookrec_Add("ai_ForgetTarget", object);
    if (!object) return;
    for (AiBlock& b : ai_Blocks) {
        if (b.target == object) b.target = nullptr;
        if (b.assigned == object) b.assigned = nullptr;
    }
}

AiMessage ai_MessageQueue[AI_MESSAGE_QUEUE];
u32 ai_MessageCount = 0;

void ai_PostMessage(const AiMessage* m) {
    hookrec_Add("ai_PostMessage", nullptr, nullptr, m ? static_cast<i64>(m->kind) * 1000 + m->value : 0);
    if (m && ai_MessageCount < AI_MESSAGE_QUEUE) ai_MessageQueue[ai_MessageCount++] = *m;
}

void kstn_SetHardpoint(dcb* o, i32 kind, i32 count) { hookrec_Add("kstn_SetHardpoint", o, nullptr, kind * 1000 + count); }
void kstn_RestoreHitPoints(dcb* o) {
    hookrec_Add("kstn_RestoreHitPoints", o);
    if (o && o->def) o->hp = static_cast<i16>(o->def->hp);
}
void kstn_ReapplyLoadout(dcb* o, i32 full) { hookrec_Add("kstn_ReapplyLoadout", o, nullptr, full); }
void kstn_SetEngineOn(dcb* o) { hookrec_Add("kstn_SetEngineOn", o); }

i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) {
    hookrec_Add("kstn_fire", o, a);
    return 0;
}

void ai_ResetAll() {
    hookrec_Add("ai_ResetAll");
    ai_MessageCount = 0;
}
// Until the store models are built only the rearm points are enabled.
void objbehav_EnableMissionItems() {
    hookrec_Add("objbehav_EnableMissionItems");
    farp_EnableItemType();
}
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
