// The vehicle classes' binding rows, searched before the world's own: think and init
// functions by ai tag, move functions by move tag, and the unit types' render rows (draw
// handler, channel hook and transform by render tag) that the object types' search
// looks at first.
#pragma once
#include "platform/types.h"
#include "render/model.h"
#include "world/objclass.h"

constexpr i32 VEHICLE_THINK_ROWS = 11;
constexpr i32 VEHICLE_MOVE_ROWS = 11;

extern ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS];
extern i32 vehicle_ThinkCount;
extern ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS];
extern i32 vehicle_MoveCount;

struct VehicleDrawRow {
    char tag[5];  // as item definitions and models name it
    ObjDrawFn draw;
    ObjHookFn hook;
    ObjTransformFn transform;
};
constexpr i32 VEHICLE_DRAW_ROWS = 3;
extern const VehicleDrawRow vehicle_DrawTable[VEHICLE_DRAW_ROWS];
// The row of a render code (first character in the top byte), null for none.
const VehicleDrawRow* vehicle_FindDrawRow(u32 code);
// Draws one model level with the shared node matrices (objtype_NodeMatrices) on the
// device in use, noted in the call record; nothing is drawn without a device.
void vehicle_DrawLevel(RModel* level);
// The built-in rows back in both tables (tests that change them put them back).
void vehicle_RestoreTables();
