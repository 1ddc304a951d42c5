// Drawing a helicopter flown by the computer, and the player's craft once it is
// destroyed: the turret and rotor go into the model's animation channels, the parts
// that broke off are hidden, and the rest of the model is drawn about the first part
// still attached. Main thread, inside the scene's object pass.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"

struct dcb;
struct RModel;
struct ModelHeader;

// The draw function of the render tag "chel": what the model draw returned (0).
i32 chel_Draw(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
// The tag's channel hook: "HELO_ROTOR", "HELO_GUNYAW" and "HELO_GUNPITCH".
void chel_SetChannels(dcb* object);

// Shared with the ground vehicles: the world matrix of a model drawn about its first
// part not hidden by `mask` (bit n hides part n; the pivot is the collision part's of
// `pivots`), the object's scaled placement matrix without a mask; every node entry of
// the level gets it, hidden parts marked. 0 when the level cannot be drawn.
i32 chel_FillNodes(RModel* level, dcb* object, const ModelHeader* pivots, u32 mask);
// Frame animation of the level for one draw (model variable 1; 0 afterwards).
void chel_SelectFrame(const RModel* level);
// Computer helicopters ("CHel") and planes ("cpln"): init, think and move functions.
#include "platform/types.h"

struct dcb;

void CHel_Init(dcb* object);
void CHel_Think(dcb* object, i32 event);
void CHel_Move(dcb* object);
