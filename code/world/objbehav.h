// Object glue: lifts, foliage clusters, knock-away objects, the foliage explosion and
// the ground-vehicle behaviour set.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct CModel;
struct RModel;
struct dcb;

void ele0_Think(dcb* o, i32 event);
void ele0_MoveFn(dcb* o);
void tgrp_Init(dcb* o);
void tgrp_Think(dcb* o, i32 event);
// A cluster's matrices for game code: its placement with the scale, in every entry.
FixMatrix* tgrp_Transform(CModel* model, dcb* o, u32 unused);
// Draws one level of a cluster; in rotor wash its second node sways about its pivot.
i32 tgrp_Draw(RModel* level, u32 clipFlags, dcb* o, i32 levelIndex);
void wham_Init(dcb* o);
void wham_Think(dcb* o, i32 event);
void wham_Move(dcb* o);
void objbehav_FoliageExplosion(dcb* o);
// True for the player helicopter's models ("kestrin", "kestrin2"), without case.
bool objbehav_IsKestrinModel(const char* name);
void gveh_Think(dcb* o, i32 event);
void gveh_Move(dcb* o);

// The most model handles a foliage cluster keeps.
constexpr i32 TGRP_MODELS = 6;  // dcb::clusterModels
