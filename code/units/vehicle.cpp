// The vehicle binding rows: the player's helicopter and its missiles.
#include "units/vehicle.h"

#include "units/kstn.h"
#include "units/missile.h"

ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS] = {
    {"kstn", kstn_Think, kstn_Init},
    {"rokt", missile_Think, missile_Init},
    {"stng", missile_Think, stng_Init},
    {"hlfr", missile_Think, missile_Init},
};
i32 vehicle_ThinkCount = 4;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS] = {
    {"kstn", kstn_Move},
    {"rokt", rokt_MoveFn},
    {"stng", stng_Move},
    {"hlfr", hlfr_Move},
};
i32 vehicle_MoveCount = 4;
