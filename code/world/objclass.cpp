// The class-tag tables and the binding pass.
#include "world/objclass.h"

#include "core/util.h"
#include "render/render_hooks.h"
#include "shell/shell_hooks.h"
#include "units/organic.h"
#include "units/vehicle.h"
#include "world/dcb.h"
#include "world/mission.h"

void objclass_NullThink(dcb* object, i32) {
    if (object) object->thinkTimer = OBJCLASS_PARKED;
}

void objclass_NullClassFn(dcb*) {}

#define NULL_THINK(tag) {tag, objclass_NullThink, nullptr}
#define NULL_MOVE(tag) {tag, objclass_NullClassFn}

const ObjThinkRow objclass_ThinkTable[OBJCLASS_THINK_ROWS] = {
    NULL_THINK("null"), NULL_THINK("bld2"), NULL_THINK("cran"), NULL_THINK("loco"), NULL_THINK("org0"),
    NULL_THINK("org1"), NULL_THINK("plyr"), NULL_THINK("brrl"), NULL_THINK("clay"), NULL_THINK("cly2"),
    NULL_THINK("schg"), NULL_THINK("dec0"), NULL_THINK("ibom"), NULL_THINK("smok"), NULL_THINK("snd0"),
    NULL_THINK("snd1"), NULL_THINK("snd2"), NULL_THINK("snd3"), NULL_THINK("slgt"), NULL_THINK("tree"),
    NULL_THINK("ele0"), NULL_THINK("spar"), NULL_THINK("sgul"), NULL_THINK("btre"), NULL_THINK("prnh"),
    NULL_THINK("vult"), NULL_THINK("mine"), NULL_THINK("gnrc"), NULL_THINK("gnrl"), NULL_THINK("gnl2"),
    NULL_THINK("cact"), NULL_THINK("lamp"), NULL_THINK("palm"), NULL_THINK("oakt"), NULL_THINK("wdsm"),
    NULL_THINK("wdmd"), NULL_THINK("wdlg"), NULL_THINK("bldg"), NULL_THINK("peng"), NULL_THINK("vtrg"),
    NULL_THINK("flag"), NULL_THINK("door"), NULL_THINK("towr"), NULL_THINK("target"),
};

const ObjMoveRow objclass_MoveTable[OBJCLASS_MOVE_ROWS] = {
    NULL_MOVE("null"), NULL_MOVE("herc"), NULL_MOVE("carg"), NULL_MOVE("loco"), NULL_MOVE("slgt"),
    NULL_MOVE("ele0"), NULL_MOVE("spar"), NULL_MOVE("sgul"), NULL_MOVE("prnh"), NULL_MOVE("para"),
    NULL_MOVE("vult"), NULL_MOVE("gdeb"), NULL_MOVE("lamp"), NULL_MOVE("psec"), NULL_MOVE("peng"),
    NULL_MOVE("door"), NULL_MOVE("towr"), NULL_MOVE("genx"), {"org0", org0}, {"org1", org1},
    {"org2", org2}, NULL_MOVE("upfx"),
};

#undef NULL_THINK
#undef NULL_MOVE

namespace {

// The vehicle table's count, kept inside its rows whatever it says.
i32 rowsOf(i32 count, i32 size) { return count < 0 ? 0 : count > size ? size : count; }

}  // namespace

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
    return static_cast<u32>(static_cast<u8>(tag[0])) << 24 | static_cast<u32>(static_cast<u8>(tag[1])) << 16 |
           static_cast<u32>(static_cast<u8>(tag[2])) << 8 | static_cast<u8>(tag[3]);
}

void main_BindItemBehaviours() {
    for (u32 i = 0; i < itemdef_Count(); ++i) {
        ItemDef* d = itemdef_Get(static_cast<i32>(i));
        objclass_FindByTag(d->aiTag[0] ? d->aiTag : "Null", &d->think, &d->init);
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
        if (p.points[i] >= DCB_MARKERS) continue;
        const dcb& m = dcb_Markers[p.points[i]];
        const i64 dx = (static_cast<i64>(m.place.x) - o->place.x) >> 16;
        const i64 dy = (static_cast<i64>(m.place.y) - o->place.y) >> 16;
        const i64 dz = (static_cast<i64>(m.place.z) - o->place.z) >> 16;
        const i64 d = dx * dx + dy * dy + dz * dz;
        // On equal distances the later waypoint wins.
        if (bestDist < 0 || d <= bestDist) best = static_cast<i32>(i), bestDist = d;
    }
    return best;
}
