// The vehicle binding rows: the player's helicopter.
#include "units/vehicle.h"

#include "units/kstn.h"

ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS] = {
    {"kstn", kstn_Think, kstn_Init},
};
i32 vehicle_ThinkCount = 1;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS] = {
    {"kstn", kstn_Move},
};
i32 vehicle_MoveCount = 1;
