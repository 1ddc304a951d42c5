// The world's own later parts, as far as the start-up, the shutdown and the parts built
// so far call them.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct ActionSlot;
struct SndTrigSet;

// Frees every ammunition definition.
void ammodef_FreeAll();
// The ammunition index of a name, 0 when none (none are read yet).
i32 ammodef_FindByName(const char* name);
// The "ai_launch" sound set of an ammunition index; null for none.
SndTrigSet* ammodef_AiLaunchSet(i32 index);
// A timed alert zone around a point (authority only); noted in the call record.
void alert_AddTimedZone(i32 x, i32 y, i32 z, i32 halfSize, u32 team, u32 kind, u32 flags, dcb* source,
                        i32 lifetime);
// Empty hooks of the weapon actions: 0.
i32 objbehav_ReturnZeroA(ActionSlot* slot);
i32 objbehav_ReturnZeroB();
// Drops the item the object carries. Until carried items are handled, the carrier only
// lets go of it.
void dcb_DropCarriedItem(dcb* carrier);
// The local effects of a plain BigBoom (impact, effect, sound, alert zone, fragments);
// nothing yet.
void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size);

// The mission header's terrain texture name; empty when the mission names none.
const char* mission_GetTerrainTextureName();
