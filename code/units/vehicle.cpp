// The vehicle binding rows: the player's helicopter and its missiles, and the render
// rows of the helicopters and ground vehicles.
#include "units/vehicle.h"

#include "ghw/ghw.h"
#include "render/objtype.h"
#include "render/r3ddraw.h"
#include "world/hookrec.h"
#include "render/render_hooks.h"
#include "units/chel.h"
#include "units/cveh.h"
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
    hookrec_Add("r3d_DrawObject", level);
    if (level && Ghw_Layer.initialised) r3d_DrawObject(level, objtype_NodeMatrices);
}
