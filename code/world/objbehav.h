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
// The world update's per-tick effects after the fragments: the water wakes age and the
// rotor wash sprays.
void objbehav_WorldEffectsTick();
// True for the player helicopter's models ("kestrin", "kestrin2"), without case.
bool objbehav_IsKestrinModel(const char* name);
void gveh_Think(dcb* o, i32 event);
void gveh_Move(dcb* o);

// The most model handles a foliage cluster keeps.
constexpr i32 TGRP_MODELS = 6;  // dcb::clusterModels
