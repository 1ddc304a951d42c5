// The class-tag tables and the binding pass.
#include "world/objclass.h"

#include "core/util.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "units/organic.h"
#include "units/vehicle.h"
#include "world/dcb.h"
#include "world/decor.h"
#include "world/objbehav.h"
#include "world/objclass_ground.h"
#include "world/objclass_move.h"
#include "world/mission.h"

// Turns the tags in item definitions into function pointers, and function pointers back into tags.
// The binding pass walks the definitions and stores the results in them, so later code calls
// through the definition and needs no tag. Lookups go through the vehicle rows before the tables
// here, which lets a vehicle row hide a row of the same tag. A think or move tag that matches
// nothing ends at the null functions instead of a null pointer. The waypoint search at the end
// stands apart and reads the mission's paths and markers.
void objclass_NullThink(dcb* object, i32) {
    if (object) object->thinkTimer = OBJCLASS_PARKED;
}

void objclass_NullClassFn(dcb*) {}

#define NULL_THINK(tag) {tag, objclass_NullThink, nullptr}
#define NULL_MOVE(tag) {tag, objclass_NullClassFn}

// Row 0 has to stay the null row, because the search by tag starts from it. The row constant must
// match the rows written here: a larger one would add zeroed rows with an empty tag and a null
// think.
const ObjThinkRow objclass_ThinkTable[OBJCLASS_THINK_ROWS] = {
    NULL_THINK("null"), {"bld2", bld2_Think, nullptr}, {"cran", cran_Think, nullptr}, {"loco", loco_Think, nullptr},
    {"org0", org0_Think, org0_Init}, {"org1", org0_Think, org0_Init}, {"plyr", plyr_Think, nullptr},
    {"brrl", brrl_Think, nullptr}, {"clay", clay_Think, nullptr}, {"cly2", cly2_Think, nullptr},
    {"schg", schg_Think, nullptr}, {"dec0", dec0_Think, nullptr}, {"ibom", ibom_Think, nullptr},
    {"smok", smok_Think, nullptr}, {"snd0", snd0_Think, nullptr}, {"snd1", snd1_Think, nullptr},
    {"snd2", snd2_Think, nullptr}, {"snd3", snd3_Think, nullptr}, {"slgt", slgt_Think, nullptr},
    {"tree", tree_Think, nullptr}, {"ele0", ele0_Think, nullptr}, {"spar", spar_Think, nullptr},
    {"sgul", sgul_Think, nullptr}, {"btre", btre_Think, nullptr}, {"prnh", prnh_Think, nullptr},
    {"vult", vult_Think, nullptr}, {"mine", mine_Think, nullptr}, {"gnrc", gnrc_Think, nullptr},
    {"gnrl", gnrl_Think, nullptr}, {"gnl2", gnl2_Think, nullptr}, {"cact", cact_Think, nullptr},
    {"lamp", lamp_Think, nullptr}, {"palm", palm_Think, nullptr}, {"oakt", oakt_Think, nullptr},
    {"wdsm", wdsm_Think, nullptr}, {"wdmd", wdmd_Think, nullptr}, {"wdlg", wdlg_Think, nullptr},
    {"bldg", bldg_Think, nullptr}, {"peng", peng_Think, nullptr}, {"vtrg", vtrg_Think, nullptr},
    {"flag", flag_Think, nullptr}, {"door", door_Think, nullptr}, {"towr", towr_Think, nullptr},
    {"target", target_Think, nullptr},
};

const ObjMoveRow objclass_MoveTable[OBJCLASS_MOVE_ROWS] = {
    NULL_MOVE("null"), {"herc", herc_Move}, {"carg", carg_Move}, {"loco", loco_Move}, {"slgt", slgt_Move},
    {"ele0", ele0_MoveFn}, {"spar", spar_Move}, {"sgul", sgul_Move}, {"prnh", prnh_Move}, {"para", para_Move},
    {"vult", vult_Move}, {"gdeb", gdeb_Move}, {"lamp", lamp_Move}, {"psec", psec_Move}, {"peng", peng_Move},
    {"door", door_Move}, {"towr", towr_Move}, {"genx", genx_Move}, {"org0", org0}, {"org1", org1},
    {"org2", org2}, {"upfx", upfx_Move},
};

#undef NULL_THINK
#undef NULL_MOVE

namespace {

// The vehicle table's count, kept inside its rows whatever it says.
i32 rowsOf(i32 count, i32 size) { return count < 0 ? 0 : count > size ? size : count; }

}  // namespace

// A null tag skips both loops and gives the null row. Either output may be null. The init may come
// back null, since few rows have one, so test it before a call.
void objclass_FindByTag(const char* tag, ObjThinkFn* think, ObjInitFn* init) {
    const ObjThinkRow* row = &objclass_ThinkTable[0];
    bool found = false;
    for (i32 i = 0; tag && i < rowsOf(vehicle_ThinkCount, VEHICLE_THINK_ROWS) && !found; ++i)
        if (util_EqualNoCase(vehicle_ThinkTable[i].tag, tag)) row = &vehicle_ThinkTable[i], found = true;
    for (i32 i = 0; tag && i < OBJCLASS_THINK_ROWS && !found; ++i)
        if (util_EqualNoCase(objclass_ThinkTable[i].tag, tag)) row = &objclass_ThinkTable[i], found = true;
    if (think) *think = row->think;
    if (init) *init = row->init;
}

// Compares pointers, so tags that share a function cannot be told apart: org0_Think gives "org0"
// even for an object bound through "org1".
const char* objclass_TagOfHandler(ObjThinkFn think) {
    for (i32 i = 0; i < rowsOf(vehicle_ThinkCount, VEHICLE_THINK_ROWS); ++i)
        if (vehicle_ThinkTable[i].think == think) return vehicle_ThinkTable[i].tag;
    for (const ObjThinkRow& r : objclass_ThinkTable)
        if (r.think == think) return r.tag;
    return "null";
}

ObjMoveFn objclass_FindMoveFn(const char* tag) {
    for (i32 i = 0; tag && i < rowsOf(vehicle_MoveCount, VEHICLE_MOVE_ROWS); ++i)
        if (util_EqualNoCase(vehicle_MoveTable[i].tag, tag)) return vehicle_MoveTable[i].move;
    for (i32 i = 0; tag && i < OBJCLASS_MOVE_ROWS; ++i)
        if (util_EqualNoCase(objclass_MoveTable[i].tag, tag)) return objclass_MoveTable[i].move;
    return objclass_NullClassFn;
}

const char* objclass_TagOfMoveFn(ObjMoveFn move) {
    for (i32 i = 0; i < rowsOf(vehicle_MoveCount, VEHICLE_MOVE_ROWS); ++i)
        if (vehicle_MoveTable[i].move == move) return vehicle_MoveTable[i].tag;
    for (const ObjMoveRow& r : objclass_MoveTable)
        if (r.move == move) return r.tag;
    return "null";
}

u32 objclass_RenderCode(const char tag[4]) {
    // The inner cast to u8 stops a character above 127 from spreading its sign over the higher
    // bytes. "abcd" gives 0x61626364.
    return static_cast<u32>(static_cast<u8>(tag[0])) << 24 | static_cast<u32>(static_cast<u8>(tag[1])) << 16 |
           static_cast<u32>(static_cast<u8>(tag[2])) << 8 | static_cast<u8>(tag[3]);
}

void main_BindItemBehaviours() {
    for (u32 i = 0; i < itemdef_Count(); ++i) {
        ItemDef* d = itemdef_Get(static_cast<i32>(i));
        objclass_FindByTag(d->aiTag[0] ? d->aiTag : "Null", &d->think, &d->init);
        // Cleared first, so a definition without a render tag ends with null draw functions and
        // not with old ones.
        d->draw = nullptr;
        d->drawHook = nullptr;
        if (d->renderTag[0]) objtype_GetDrawHandlers(objclass_RenderCode(d->renderTag), &d->draw, &d->drawHook);
        d->move = objclass_FindMoveFn(d->moveTag[0] ? d->moveTag : "Null");
        input_BindByName(d->inputTag[0] ? d->inputTag : "Null", &d->inputCommand, &d->inputTick);
    }
}

i32 objclass_NearestWaypoint(dcb* o, i32 path) {
    if (!o || !o->state || path < 0 || static_cast<u32>(path) >= MISSION_PATHS) return 0;
    const MissionPath& p = mission_Paths[path];
    i32 best = 0;
    i64 bestDist = -1;
    for (u32 i = 0; i < p.count && i < MISSION_PATH_POINTS; ++i) {
        // An unusable marker number is passed over, but the result still counts it, because it is
        // a position in the path and not a marker number.
        if (p.points[i] >= DCB_MARKERS) continue;
        const dcb& m = dcb_Markers[p.points[i]];
        // Widened before the subtraction so that distant points cannot overflow. The shift drops
        // fractions, rounding down: 3.5 units becomes 3 and -3.5 becomes -4.
        const i64 dx = (static_cast<i64>(m.place.x) - o->place.x) >> 16;
        const i64 dy = (static_cast<i64>(m.place.y) - o->place.y) >> 16;
        const i64 dz = (static_cast<i64>(m.place.z) - o->place.z) >> 16;
        const i64 d = dx * dx + dy * dy + dz * dz;
        // On equal distances the later waypoint wins.
        if (bestDist < 0 || d <= bestDist) best = static_cast<i32>(i), bestDist = d;
    }
    return best;
}
