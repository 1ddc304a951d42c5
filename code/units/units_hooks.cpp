// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// noted, and only the mission's own item types are really enabled here.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/kstn.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/farp.h"
#include "world/hookrec.h"
#include "world/itemdef.h"

// --- the helicopter's outside calls ---

void chasecam_RecordPosition(dcb* object) { hookrec_Add("chasecam_RecordPosition", object); }
void server_SendKillItem(dcb* object) { hookrec_Add("server_SendKillItem", object); }
i32 kstn_IsAuthority() { return 1; }

// The mission's own item types: the helicopter's store models (4500 to 4504), its
// flight constants and the rearm points.
void objbehav_EnableMissionItems() {
    hookrec_Add("objbehav_EnableMissionItems");
    for (i32 type = 4500; type <= 4504; ++type) {
        const i32 index = itemdef_FindByTypeId(type);
        if (index > 0) dcb_EnableItemType(index);
    }
    kstn_LoadControlFile();
    farp_EnableItemType();
}
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
// --- the in-game input's calls ---

i32 player_RecoilPitchKick = 0;
i32 player_FriendlySelectMode = 0;
