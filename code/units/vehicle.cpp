// The vehicle binding rows: the computer vehicle classes by their tags.
#include "units/vehicle.h"

#include "units/cbot.h"
#include "units/chel.h"
#include "units/cpln.h"
#include "units/cveh.h"

ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS] = {
    {"CHel", CHel_Think, CHel_Init}, {"cveh", cveh_Think, cveh_Init}, {"cbot", cbot_Think, cbot_Init},
    {"cpln", cpln_Think, cpln_Init}, {"ctrn", ctrn_Think, ctrn_Init},
};
i32 vehicle_ThinkCount = 5;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS] = {
    {"CHel", CHel_Move}, {"cveh", cveh_Move}, {"cbot", cbot_Move}, {"cbbt", cbbt_Move},
    {"cjbt", cjbt_Move}, {"cpln", cpln_Move}, {"ctrn", ctrn_Move},
};
i32 vehicle_MoveCount = 7;
