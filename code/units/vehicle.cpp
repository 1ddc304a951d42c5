// The vehicle binding rows (none yet).
#include "units/vehicle.h"

ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS];
i32 vehicle_ThinkCount = 0;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS];
i32 vehicle_MoveCount = 0;
