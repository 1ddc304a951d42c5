// The world's update of one game tick: every object's move and think functions, the
// projectiles and their impacts, the fragments and the doors, in the fixed order the
// classes rely on (organics first; decorations and markers in staggered slices).
#pragma once
#include "platform/types.h"

// Ticks since the infantry's neighbour lists were last rebuilt: 0 after every update.
extern u32 world_NeighbourAge;
// Calls that reached the items.
extern u32 world_ItemTicks;

// One tick of the world, with the game tick number.
void world_UpdateFrame(u32 tick);
// Mission start: the counters back to 0, so the lists are rebuilt on the first tick.
void world_Reset();
