// Class tags and behaviour binding. An item definition names a tag for each of four
// roles (ai, render, move, input); fixed tables bind each tag to its functions, the
// vehicle classes' rows first. Tags are texts of up to 7 characters compared without
// case; a tag found in no row binds the table's first row ("null").
#pragma once
#include "platform/types.h"
#include "world/itemdef.h"

struct ObjThinkRow {
    char tag[8];
    ObjThinkFn think;
    ObjInitFn init;
};

struct ObjMoveRow {
    char tag[8];
    ObjMoveFn move;
};

constexpr i32 OBJCLASS_THINK_ROWS = 44;
constexpr i32 OBJCLASS_MOVE_ROWS = 22;
// The think timer value that parks an object's thinking for good.
constexpr i32 OBJCLASS_PARKED = 0x1000000;

// The world's rows, the fallback first. A row whose class is not built yet binds the
// fallback's functions.
extern const ObjThinkRow objclass_ThinkTable[OBJCLASS_THINK_ROWS];
extern const ObjMoveRow objclass_MoveTable[OBJCLASS_MOVE_ROWS];

// The "null" class: no thinking (the timer parked), no moving.
void objclass_NullThink(dcb* object, i32 event);
void objclass_NullClassFn(dcb* object);

// The first row, vehicle rows first, whose tag equals the tag; else the "null" row.
void objclass_FindByTag(const char* tag, ObjThinkFn* think, ObjInitFn* init);
// The tag of the first row (vehicle rows first) with that think function, or "null".
const char* objclass_TagOfHandler(ObjThinkFn think);
ObjMoveFn objclass_FindMoveFn(const char* tag);
const char* objclass_TagOfMoveFn(ObjMoveFn move);

// The render tag as a four-character code, first character in the top byte.
u32 objclass_RenderCode(const char tag[4]);

// Binds every item definition's think, init, draw, move and input functions (start-up,
// after the definitions and their names are read).
void main_BindItemBehaviours();

// The index of the path's waypoint nearest to the object (squared distance in whole
// units; on equal distances the later one); 0 without a state block or waypoints.
i32 objclass_NearestWaypoint(dcb* object, i32 path);
