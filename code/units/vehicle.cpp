// The vehicle binding rows: the computer vehicle classes by their tags.
#include "units/vehicle.h"

#include "units/cbot.h"
#include "units/chel.h"
#include "units/cpln.h"
#include "units/cveh.h"

namespace {

const ObjThinkRow kThink[] = {
    {"CHel", CHel_Think, CHel_Init}, {"cveh", cveh_Think, cveh_Init}, {"cbot", cbot_Think, cbot_Init},
    {"cpln", cpln_Think, cpln_Init}, {"ctrn", ctrn_Think, ctrn_Init},
};
const ObjMoveRow kMove[] = {
    {"CHel", CHel_Move}, {"cveh", cveh_Move}, {"cbot", cbot_Move}, {"cbbt", cbbt_Move},
    {"cjbt", cjbt_Move}, {"cpln", cpln_Move}, {"ctrn", ctrn_Move},
};
constexpr i32 THINK_ROWS = static_cast<i32>(sizeof kThink / sizeof *kThink);
constexpr i32 MOVE_ROWS = static_cast<i32>(sizeof kMove / sizeof *kMove);
static_assert(THINK_ROWS <= VEHICLE_THINK_ROWS && MOVE_ROWS <= VEHICLE_MOVE_ROWS, "the rows fit their tables");

}  // namespace

ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS] = {kThink[0], kThink[1], kThink[2], kThink[3], kThink[4]};
i32 vehicle_ThinkCount = THINK_ROWS;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS] = {kMove[0], kMove[1], kMove[2], kMove[3], kMove[4], kMove[5], kMove[6]};
i32 vehicle_MoveCount = MOVE_ROWS;

void vehicle_RestoreTables() {
    for (i32 i = 0; i < VEHICLE_THINK_ROWS; ++i) vehicle_ThinkTable[i] = i < THINK_ROWS ? kThink[i] : ObjThinkRow{};
    for (i32 i = 0; i < VEHICLE_MOVE_ROWS; ++i) vehicle_MoveTable[i] = i < MOVE_ROWS ? kMove[i] : ObjMoveRow{};
    vehicle_ThinkCount = THINK_ROWS;
    vehicle_MoveCount = MOVE_ROWS;
}
