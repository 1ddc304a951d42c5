// The world's own later parts, as far as the start-up, the shutdown and the parts built
// so far call them.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;

// Frees every ammunition definition.
void ammodef_FreeAll();
// Drops the item the object carries. Until carried items are handled, the carrier only
// lets go of it.
void dcb_DropCarriedItem(dcb* carrier);
// The local effects of a plain BigBoom (impact, effect, sound, alert zone, fragments);
// nothing yet.
void dcb_ExplodeObject(dcb* attacker, const Placement* where, i32 size);

// The loaded mission's name and its own dialogue name ("" when the mission name is
// used). Until missions load, the name is the set-up mission path without its folder
// and extension.
const char* mission_GetName();
const char* mission_GetDialogueName();
