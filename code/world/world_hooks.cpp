// Stand-ins for the world's later parts: there are no ammunition definitions, carried
// items or explosions yet.
#include "world/world_hooks.h"

#include "world/dcb.h"
#include "world/hookrec.h"

void ammodef_FreeAll() {}

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    hookrec_Add("dcb_DropCarriedItem", carrier, carrier->carriedItem);
    carrier->carriedItem = nullptr;
}

void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size) {
    hookrec_Add("dcb_ExplodeObject", attacker, where, size);
}
