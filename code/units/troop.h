// The "troop" input binding: the command handler and the per-tick control function that
// an item definition names for soldiers. Commands set the movement request bits of the
// tick; the control function turns them into the player object's stance word.
#pragma once
#include "platform/types.h"

// 1 when the command was taken. last: the fifth argument (the reverse flag).
i32 troop_Command(i32 command, i32 p1, i32 p2, i32 p3, i32 last);
// Each tick for the player object (the arguments are unused).
i32 troop_UpdateControls(i32, i32, i32, i32, i32);
// The stance word bits that the request bits and the two stance switches give.
u32 troop_StanceFromRequest(u32 request, u32 prone, u32 crouch);
