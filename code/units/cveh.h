// Drawing a ground vehicle: the turret, wheels and steering go into the model's
// animation channels and the model is drawn as a computer helicopter is, about its
// first part not blown off. Main thread, inside the scene's object pass.
#pragma once
#include "platform/types.h"

struct dcb;
struct RModel;

// The draw function of the render tag "cveh": what the model draw returned (0).
i32 cveh_Draw(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
