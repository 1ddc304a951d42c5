// Animation channels: 256 named values that game code writes before it draws an object
// (a door's opening, a turret's yaw, a hatch swept by an action) and that the models'
// value sources read.
#pragma once
#include "platform/types.h"

constexpr i32 ANIMCHAN_COUNT = 256;

// The channel value table, indexed by channel number.
extern i32 animchan_Values[ANIMCHAN_COUNT];

// The number of the first channel of that name (without case); 0 when none has it (0 is
// also "LOD_FRAC").
i32 animchan_FindByName(const char* name);
// The name of a channel; "" for an unnamed or out-of-range number.
const char* animchan_Name(i32 channel);
// Every value to 0.
void animchan_Clear();
