// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include "world/dcb.h"
#include "world/hookrec.h"

void ammodef_FreeAll() {}

i32 ammodef_FindByName(const char*) { return 0; }

SndTrigSet* ammodef_AiLaunchSet(i32) { return nullptr; }

void alert_AddTimedZone(i32, i32, i32, i32 halfSize, u32, u32, u32, dcb* source, i32) {
    hookrec_Add("alert_AddTimedZone", source, nullptr, halfSize);
}

i32 objbehav_ReturnZeroA(ActionSlot*) { return 0; }

i32 objbehav_ReturnZeroB() { return 0; }

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    hookrec_Add("dcb_DropCarriedItem", carrier, carrier->carriedItem);
    carrier->carriedItem = nullptr;
}

void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size) {
    hookrec_Add("dcb_ExplodeObject", attacker, where, size);
}

// No mission header is loaded yet: no terrain texture of its own.
const char* mission_GetTerrainTextureName() { return ""; }
