// The vehicle binding rows: the player's helicopter and its missiles, the computer
// vehicle classes by their tags, and the render rows of the helicopters and ground
// vehicles.
#include "units/vehicle.h"

#include "ghw/ghw.h"
#include "render/objtype.h"
#include "render/r3ddraw.h"
#include "world/hookrec.h"
#include "render/render_hooks.h"
#include "units/cbot.h"
#include "units/chel.h"
#include "units/cpln.h"
#include "units/cveh.h"
#include "units/kstn.h"
#include "units/missile.h"
#include "world/objbehav.h"

namespace {

// Master copy of the rows, kept constant so that vehicle_RestoreTables can undo changes to the
// public table. A class may appear in only one list: tgrp and wham have no move row, cbbt and cjbt
// no think row.
const ObjThinkRow kThink[] = {
    {"kstn", kstn_Think, kstn_Init},     {"rokt", missile_Think, missile_Init}, {"stng", missile_Think, stng_Init},
    {"hlfr", missile_Think, missile_Init}, {"CHel", CHel_Think, CHel_Init},     {"cveh", cveh_Think, cveh_Init},
    {"cbot", cbot_Think, cbot_Init},     {"cpln", cpln_Think, cpln_Init},       {"ctrn", ctrn_Think, ctrn_Init},
    {"tgrp", tgrp_Think, tgrp_Init},     {"wham", wham_Think, wham_Init},
};
const ObjMoveRow kMove[] = {
    {"kstn", kstn_Move}, {"rokt", rokt_MoveFn}, {"stng", stng_Move}, {"hlfr", hlfr_Move},
    {"CHel", CHel_Move}, {"cveh", cveh_Move},   {"cbot", cbot_Move}, {"cbbt", cbbt_Move},
    {"cjbt", cjbt_Move}, {"cpln", cpln_Move},   {"ctrn", ctrn_Move},
};
constexpr i32 THINK_ROWS = static_cast<i32>(sizeof kThink / sizeof *kThink);
constexpr i32 MOVE_ROWS = static_cast<i32>(sizeof kMove / sizeof *kMove);
// Stops the build when a list outgrows its public table, whose size is a separate constant in the
// header.
static_assert(THINK_ROWS <= VEHICLE_THINK_ROWS && MOVE_ROWS <= VEHICLE_MOVE_ROWS, "the rows fit their tables");

}  // namespace

// The elements are written out because an array can't be initialised from another. A new row must
// be added here as well as in kThink, or the count would take in a blank entry.
ObjThinkRow vehicle_ThinkTable[VEHICLE_THINK_ROWS] = {kThink[0], kThink[1], kThink[2], kThink[3],
                                                      kThink[4], kThink[5], kThink[6], kThink[7],
                                                      kThink[8], kThink[9], kThink[10]};
i32 vehicle_ThinkCount = THINK_ROWS;
ObjMoveRow vehicle_MoveTable[VEHICLE_MOVE_ROWS] = {kMove[0], kMove[1], kMove[2], kMove[3], kMove[4], kMove[5],
                                                   kMove[6], kMove[7], kMove[8], kMove[9], kMove[10]};
i32 vehicle_MoveCount = MOVE_ROWS;

// Rewrites every slot, blanking those beyond the built-in rows, and resets the counts, so nothing
// added or replaced at run time survives.
void vehicle_RestoreTables() {
    for (i32 i = 0; i < VEHICLE_THINK_ROWS; ++i) vehicle_ThinkTable[i] = i < THINK_ROWS ? kThink[i] : ObjThinkRow{};
    for (i32 i = 0; i < VEHICLE_MOVE_ROWS; ++i) vehicle_MoveTable[i] = i < MOVE_ROWS ? kMove[i] : ObjMoveRow{};
    vehicle_ThinkCount = THINK_ROWS;
    vehicle_MoveCount = MOVE_ROWS;
}

// These are render tags, separate from the ai tags above: the draw row is "chel" where the think
// row is "CHel".
const VehicleDrawRow vehicle_DrawTable[VEHICLE_DRAW_ROWS] = {
    {"kstn", kstn_Draw, kstn_SetAnimChannels, kstn_GetTransform},
    {"chel", chel_Draw, chel_SetChannels, objtype_TransformGeneric},
    {"cveh", cveh_Draw, objtype_NoHook, kstn_GetTransform},
};

const VehicleDrawRow* vehicle_FindDrawRow(u32 code) {
    for (const VehicleDrawRow& r : vehicle_DrawTable)
        if (objclass_RenderCode(r.tag) == code) return &r;
    return nullptr;
}

void vehicle_DrawLevel(RModel* level) {
    // Noted before the checks, so the call is on record even when the level is null or no device
    // draws it.
    hookrec_Add("r3d_DrawObject", level);
    if (level && Ghw_Layer.initialised) r3d_DrawObject(level, objtype_NodeMatrices);
}
