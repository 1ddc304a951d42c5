// Stand-ins for the parts of the vehicles, soldiers and AI not built yet: each call is
// only noted.
#include "units/units_hooks.h"

#include "units/ai.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/hookrec.h"

void heli_BreakUp(dcb* o, i32 airborne) {
    hookrec_Add("heli_BreakUp", o, nullptr, airborne);
    if (o) o->flags |= DCB_DESTROYED | DCB_HUSK;
}


i32 kstn_fire(ActionSlot* a, intptr_t, dcb* o) {
    hookrec_Add("kstn_fire", o, a);
    return 0;
}

HOOKREC_STANDIN(objbehav_EnableMissionItems)
void organic_LookupAmmoIds(dcb* organic) { hookrec_Add("organic_LookupAmmoIds", organic); }
