// The vehicle classes' binding rows, searched before the world's own: think and init
// functions by ai tag, move functions by move tag. Each class brings its own rows.
#pragma once
#include "platform/types.h"
#include "world/objclass.h"

constexpr i32 VEHICLE_THINK_ROWS = 11;
constexpr i32 VEHICLE_MOVE_ROWS = 11;

extern ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS];
extern i32 vehicle_ThinkCount;
extern ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS];
extern i32 vehicle_MoveCount;
// The built-in rows back in both tables (tests that change them put them back).
void vehicle_RestoreTables();
