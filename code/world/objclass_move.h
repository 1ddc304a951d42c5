// The world's move functions: driven vehicles, cargo, locomotives, parachutes, door
// parts, falling tower sections and crane tops, objects that fall when their support
// goes, and the effect points that light up as a wreck burns. Each runs once a tick.
#pragma once
#include "platform/types.h"

struct dcb;

void herc_Move(dcb* o);
void carg_Move(dcb* o);
void loco_Move(dcb* o);
void para_Move(dcb* o);
void door_Move(dcb* o);
void towr_Move(dcb* o);
void towr_Settle(dcb* o);
void genx_Move(dcb* o);
void upfx_Move(dcb* o);
// The top half of a crane falling once its partner is destroyed.
void crane_TopFall(dcb* o);
// Crane halves: the two halves find each other; a destroyed "scrane" half drops the top.
void cran_Link(dcb* o);
void cran_PartnerFalls(dcb* o);
