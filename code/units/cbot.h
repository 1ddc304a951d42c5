// Computer boats ("cbot", with the move classes "cbbt" and "cjbt"): they steer towards
// the AI's desired heading and speed, ride the waves on water and follow the ground on
// land, and throw wake and spray from their named points.
#pragma once
#include "platform/types.h"

struct dcb;
struct ModelHeader;

void cbot_Init(dcb* object);
void cbot_Think(dcb* object, i32 event);
void cbot_Move(dcb* object);
void cbbt_Move(dcb* object);
void cjbt_Move(dcb* object);
// Spawns the effect at every point of that name (without case) through the object's
// matrix, aimed along the point's direction.
void boat_EmitAtPoints(dcb* object, ModelHeader* model, const char* pointName, const char* effect);
