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

// --- the helicopter's outside calls ---

void chasecam_RecordPosition(dcb* object) { hookrec_Add("chasecam_RecordPosition", object); }
i32 ai_HoverHeight(dcb* object, i32) { return object ? object->place.z - 0x100000 : 0; }
void server_SendKillItem(dcb* object) { hookrec_Add("server_SendKillItem", object); }
i32 kstn_IsAuthority() { return 1; }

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
// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;
