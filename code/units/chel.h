// Computer helicopters ("CHel") and planes ("cpln"): init, think and move functions.
#pragma once
#include "platform/types.h"

struct dcb;

void CHel_Init(dcb* object);
void CHel_Think(dcb* object, i32 event);
void CHel_Move(dcb* object);
