// Computer planes ("cpln"): the helicopter's AI with a plane's flight model.
#pragma once
#include "platform/types.h"

struct dcb;

void cpln_Init(dcb* object);
void cpln_Think(dcb* object, i32 event);
void cpln_Move(dcb* object);
