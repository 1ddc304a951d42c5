// Object glue: lifts, foliage clusters, knock-away objects, the foliage explosion and
// the ground-vehicle behaviour set.
#pragma once
#include "platform/types.h"

struct dcb;

void ele0_Think(dcb* o, i32 event);
void ele0_MoveFn(dcb* o);
void tgrp_Init(dcb* o);
void tgrp_Think(dcb* o, i32 event);
void wham_Init(dcb* o);
void wham_Think(dcb* o, i32 event);
void wham_Move(dcb* o);
void objbehav_FoliageExplosion(dcb* o);
// Before a draw: the AI's applied turret yaw and pitch (top 16 bits) go to the helicopter
// or the ground vehicle gun channels by its profile, its two ramps to the two special
// channels. Nothing without an AI block.
void objbehav_AimToCtrlRegs(dcb* o);
// True for the player helicopter's models ("kestrin", "kestrin2"), without case.
bool objbehav_IsKestrinModel(const char* name);
void gveh_Think(dcb* o, i32 event);
void gveh_Move(dcb* o);

// The most model handles a foliage cluster keeps.
constexpr i32 TGRP_MODELS = 6;  // dcb::clusterModels
