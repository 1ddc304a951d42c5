// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/farp.h"
#include "world/hookrec.h"

// --- the helicopter's outside calls ---

void chasecam_RecordPosition(dcb* object) { hookrec_Add("chasecam_RecordPosition", object); }
void server_SendKillItem(dcb* object) { hookrec_Add("server_SendKillItem", object); }
i32 kstn_IsAuthority() { return 1; }

// Until the store models are built only the rearm points are enabled.
void objbehav_EnableMissionItems() {
    hookrec_Add("objbehav_EnableMissionItems");
    farp_EnableItemType();
}
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;
