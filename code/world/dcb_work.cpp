// The object workers of mission events and scripts: lookups by id and group, the speed
// conversion, marker moves and boxes, the attribute codes with their AI messages and
// the group alert rows.
#include "world/dcb_work.h"

#include "net/net_hooks.h"
#include "units/ai.h"
#include "units/organic.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/rounds.h"

namespace {

// A typeIndex of 0 marks an empty slot. The tables are walked up to their count and may have such
// gaps, so every scan tests this before it trusts any other field.
bool inUse(const dcb& o) { return o.typeIndex != 0; }

// Every decoration, organic and item of the group, in that order.
template <typename F>
void forGroup(i32 group, F f) {
    // The counts are copied on entry, so a slot added by the callback is not visited. Each slot is
    // tested once, just before its call, so the callback may change the group of the object it is
    // given.
    struct Table {
        dcb* base;
        u32 count;
    } const tables[3] = {{dcb_Decorations, dcb_DecorationCount}, {dcb_Organics, dcb_OrganicCount},
                         {dcb_Items, dcb_ItemCount}};
    for (const Table& t : tables)
        for (u32 i = 0; i < t.count; ++i)
            if (inUse(t.base[i]) && t.base[i].group == group) f(&t.base[i]);
}

// The first match in table order wins when ids repeat. An id left behind in an empty slot cannot
// match.
dcb* findIn(dcb* table, u32 count, i32 id) {
    for (u32 i = 0; i < count; ++i)
        if (inUse(table[i]) && static_cast<i32>(table[i].objectId) == id) return &table[i];
    return nullptr;
}

// The first organic, else item, with the id.
dcb* findOrganicOrItem(i32 id) {
    dcb* o = findIn(dcb_Organics, dcb_OrganicCount, id);
    return o ? o : findIn(dcb_Items, dcb_ItemCount, id);
}

// The shared hit record is zeroed before think runs, so a handler that reads it finds no damage
// from an earlier round. DCB_DESTROYED is not set here, so dcb_ObjectAlive changes its answer only
// once other code sets that flag.
void kill(dcb* o) {
    o->hp = 0;
    rounds_CurrentHit()->damage = 0;
    if (o->think) o->think(o, 1);
}

// Sends the object along the path from its nearest waypoint.
void followPath(dcb* o, i32 path) {
    // An object without a state block cannot hold a goal and is left alone. Where there is an AI
    // block, it gets the same goal, path and waypoint, so the two records agree.
    ObjState* s = o->state;
    if (!s) return;
    s->goalType = 1;
    s->path = static_cast<u32>(path);
    s->waypoint = static_cast<u32>(objclass_NearestWaypoint(o, path));
    s->attrib &= ~(0x4000u | 0x08000000u);
    if (o->ai) {
        o->ai->goalType = s->goalType;
        o->ai->path = s->path;
        o->ai->waypoint = s->waypoint;
    }
}

bool validPath(i32 path) { return path >= 0 && static_cast<u32>(path) < MISSION_PATHS; }

// The number is matched against the marker's classA, not its place in the table. markerBox
// differs: it uses its numbers as direct indices into dcb_Markers.
dcb* moveMarker(i32 number) {
    for (u32 i = 0; i < dcb_MarkerCount; ++i) {
        dcb* m = &dcb_Markers[i];
        if (inUse(*m) && m->def && m->def->typeId == DCB_MOVE_MARKER_TYPE && m->classA == number) return m;
    }
    return nullptr;
}

// DCB_FROM_MARKER is only ever added: a marker without it leaves the object's own flag as it was.
void moveToMarker(dcb* o, const dcb* m) {
    o->place = m->place;
    if (m->flags & DCB_FROM_MARKER) o->flags |= DCB_FROM_MARKER;
    o->flags |= DCB_CHANGED;
}

void postAi(const dcb* o, u32 kind, u32 value) {
    if (!o->ai) return;
    AiMessage m{};
    m.type = kind;
    // The message names the AI block by index, so o->ai must point into ai_Blocks for the
    // subtraction to be valid.
    m.block = static_cast<u16>(o->ai - ai_Blocks);
    m.param = value;
    ai_PostMessage(&m);
}

void setBit(u32* word, u32 bit, i32 on) {
    if (on) *word |= bit;
    else *word &= ~bit;
}

// The box of a marker box condition: 0 when it holds nothing.
bool markerBox(const MissionTrigger* t, i32* box) {
    // The indices are checked against the table's capacity, not its count, and inUse then rejects
    // empty slots. Two markers sharing an x or a y enclose no area and give no box.
    if (t->b < 0 || t->c < 0 || static_cast<u32>(t->b) >= DCB_MARKERS || static_cast<u32>(t->c) >= DCB_MARKERS)
        return false;
    const dcb& a = dcb_Markers[t->b];
    const dcb& b = dcb_Markers[t->c];
    if (!inUse(a) || !inUse(b) || a.place.x == b.place.x || a.place.y == b.place.y) return false;
    // The markers may be any two opposite corners, since each axis is sorted here: x values of 10
    // and 4 give the range 4 to 10.
    box[0] = a.place.x < b.place.x ? a.place.x : b.place.x;
    box[1] = a.place.x < b.place.x ? b.place.x : a.place.x;
    box[2] = a.place.y < b.place.y ? a.place.y : b.place.y;
    box[3] = a.place.y < b.place.y ? b.place.y : a.place.y;
    if (t->flags & TRIGGER_HEIGHT) {
        box[4] = a.place.z < b.place.z ? a.place.z : b.place.z;
        box[5] = a.place.z < b.place.z ? b.place.z : a.place.z;
    } else {
        // Without the height flag, z runs from -16384 to 16384 units in 16.16, so inBox can test
        // six bounds in either case. The product is 2^30, which still fits an i32.
        box[4] = -16384 * 65536;
        box[5] = 16384 * 65536;
    }
    return true;
}

bool inBox(const dcb& o, const i32* box) {
    return o.place.x >= box[0] && o.place.x <= box[1] && o.place.y >= box[2] && o.place.y <= box[3] &&
           o.place.z >= box[4] && o.place.z <= box[5];
}

}  // namespace

i32 dcb_KmhToSpeed(i32 kmh) {
    // The first step gives 1/256 metres per minute, the second 16.16 metres per second. For 36
    // km/h: 36 * 256000 / 60 = 153600, then 153600 * 256 / 60 = 655360, which is 10.0. Above 1966
    // km/h the second product would overflow 32 bits, hence the i64.
    const i64 perMinute = static_cast<i64>(kmh) * 256000 / 60;
    return static_cast<i32>(perMinute * 256 / 60);
}

dcb* dcb_FindByObjectId(i32 id) {
    dcb* o = findOrganicOrItem(id);
    return o ? o : findIn(dcb_Decorations, dcb_DecorationCount, id);
}

void dcb_RenumberGroup(i32 group, i32 newGroup) {
    forGroup(group, [&](dcb* o) { o->group = static_cast<u16>(newGroup); });
    // The recount comes after the whole walk, when every member already has its new number.
    mission_CountGroupMembers();
}

void dcb_SetGroupTeam(i32 group, i32 team) {
    forGroup(group, [&](dcb* o) { o->team = static_cast<u16>(team); });
}

void dcb_KillGroup(i32 group) { forGroup(group, kill); }

void dcb_KillObject(i32 id) {
    if (dcb* o = dcb_FindByObjectId(id)) kill(o);
}

void dcb_GroupFollowPath(i32 group, i32 path) {
    // Groups 0, 1 and 2 are refused as a whole. dcb_ObjectFollowPath has no such test, so a member
    // can still be sent alone by its id.
    if (group >= 0 && group <= 2) return;
    if (!validPath(path)) return;
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (inUse(dcb_Organics[i]) && dcb_Organics[i].group == group) followPath(&dcb_Organics[i], path);
    for (u32 i = 0; i < dcb_ItemCount; ++i)
        if (inUse(dcb_Items[i]) && dcb_Items[i].group == group) followPath(&dcb_Items[i], path);
}

void dcb_ObjectFollowPath(i32 id, i32 path) {
    if (!validPath(path)) return;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb& o = dcb_Organics[i];
        // The state block is part of the match: an object with the id but no block is passed over
        // and the search goes on, into the items if need be.
        if (inUse(o) && static_cast<i32>(o.objectId) == id && o.state) return followPath(&o, path);
    }
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb& o = dcb_Items[i];
        if (inUse(o) && static_cast<i32>(o.objectId) == id && o.state) return followPath(&o, path);
    }
}

void dcb_SetGroupSpeed(i32 group, i32 kmh) {
    if (group < 0 || static_cast<u32>(group) >= MISSION_GROUPS) return;
    mission_Groups[group].speed = dcb_KmhToSpeed(kmh);
}

void dcb_SetObjectSpeed(i32 id, i32 kmh) {
    // Organics are not searched. For items and decorations the speed is kept in playerNumber.
    dcb* o = findIn(dcb_Items, dcb_ItemCount, id);
    if (!o) o = findIn(dcb_Decorations, dcb_DecorationCount, id);
    if (o) o->playerNumber = static_cast<u32>(dcb_KmhToSpeed(kmh));
}

void dcb_SetObjectGroup(i32 id, i32 group) {
    if (dcb* o = dcb_FindByObjectId(id)) o->group = static_cast<u16>(group);
}

void dcb_SetObjectTeam(i32 id, i32 team) {
    if (dcb* o = dcb_FindByObjectId(id)) o->team = static_cast<u16>(team);
}

void dcb_DeleteGroup(i32 group) {
    forGroup(group, [](dcb* o) { server_DeleteItem(o); });
}

void dcb_DeleteObject(i32 id) {
    if (dcb* o = dcb_FindByObjectId(id)) server_DeleteItem(o);
}

void dcb_MoveGroupToMarker(i32 group, i32 marker) {
    const dcb* m = moveMarker(marker);
    if (!m) return;
    // Only organics are moved, and each gets the marker's exact placement with no spacing between
    // members.
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (inUse(dcb_Organics[i]) && dcb_Organics[i].group == group) moveToMarker(&dcb_Organics[i], m);
}

void dcb_MoveObjectToMarker(i32 id, i32 marker) {
    const dcb* m = moveMarker(marker);
    dcb* o = findIn(dcb_Organics, dcb_OrganicCount, id);
    if (m && o) moveToMarker(o, m);
}

void dcb_ApplyAttribute(const MissionAction* a, dcb* o) {
    if (!a || !o) return;
    ObjState* sb = o->state;
    const i32 v = a->b;
    const u32 code = a->code;
    // Codes 26 to 34 work through the AI block or the link and never touch sb. A case that uses sb
    // must stay outside this range, or it could run with a null pointer.
    const bool needsBlock = !(code >= 26 && code <= 34);
    if (needsBlock && !sb) return;
    switch (code) {
    case 1: sb->behaviourValue = v; break;
    case 2: setBit(&sb->attrib, 0x2, v); break;
    case 3: setBit(&sb->attrib, 0x10, v); break;
    case 4: setBit(&sb->attrib, 0x20, v); break;
    case 5:
        // Alert is 0, 1 or 2 for codes 6, 22 and 5. Each stores the level in the state block and
        // also posts it to the AI as message kind 6.
        sb->alert = 2;
        postAi(o, 6, 2);
        break;
    case 6:
        sb->alert = 0;
        postAi(o, 6, 0);
        break;
    // Degrees become 65536ths of a turn: 90 gives 16384.
    case 7: sb->facing = static_cast<i32>(static_cast<i64>(v) * 65536 / 360); break;
    // The stored scale is the inverse of the percentage in 16.16: 50 gives 131072 (2.0) and 200
    // gives 32768 (0.5). A value of 0 keeps the earlier scale.
    case 8:
        // 65536 / (v / 100), kept in integers: a percentage below 100 does not divide by 0.
        if (v) sb->speedScale = static_cast<i32>(6553600LL / v);
        break;
    case 9: sb->fraction = static_cast<i32>(static_cast<i64>(v) * 65536 / 100); break;
    case 10: sb->moveTimer = v * 62; break;
    case 11: sb->secondTimer = v * 62; break;
    case 12: sb->attention = v * 62; break;
    // This angle has 256 steps to a turn, unlike the facing of code 7: 90 degrees gives 64.
    case 13: sb->angle = static_cast<i32>(static_cast<i64>(v) * 256 / 360); break;
    case 14: setBit(&sb->attrib, 0x100, v); break;
    case 15: setBit(&sb->attrib, 0x1, v); break;
    case 16: setBit(&sb->attrib, 0x200, v); break;
    case 17: setBit(&sb->attrib, 0x400, v); break;
    case 18: setBit(&sb->attrib, 0x800, v); break;
    case 19: setBit(&sb->attrib, 0x200000, v); break;
    case 20: setBit(&sb->attrib, 0x8000, v); break;
    case 21:
        // Bit 0x20000 is cleared whatever the value, so a value of 0 leaves both bits off.
        sb->attrib &= ~0x20000u;
        setBit(&sb->attrib, 0x10000, v);
        break;
    case 22:
        sb->alert = 1;
        sb->alertTimer = DCB_YELLOW_ALERT_TICKS;
        postAi(o, 6, 1);
        break;
    case 23: setBit(&sb->attrib, 0x40000, v); break;
    case 24: setBit(&sb->attrib, 0x80000, v); break;
    case 25: setBit(&sb->attrib, 0x100000, v); break;
    // The message kinds do not follow the order of the codes: 26, 27 and 28 post 9, 8 and 7, while
    // 29 and 30 post 10 and 11.
    case 26: postAi(o, 9, static_cast<u32>(v)); break;
    case 27: postAi(o, 8, static_cast<u32>(v)); break;
    case 28: postAi(o, 7, static_cast<u32>(v)); break;
    case 29: postAi(o, 10, static_cast<u32>(v)); break;
    case 30: postAi(o, 11, static_cast<u32>(v)); break;
    case 31:
        if (o->ai && v == 0) o->ai->assigned = nullptr;
        // The value is an item's object id. When no item has it, the lookup returns null and the
        // old link is dropped.
        if (o->move == org1) o->linked = findIn(dcb_Items, dcb_ItemCount, v);
        break;
    case 32:
        if (o->ai) o->ai->flags = 1;
        break;
    case 33:
        if (o->ai) o->ai->flags = 0;
        break;
    case 34: {
        if (!o->ai || (v != 1 && v != 2)) break;
        // Values 1 and 2 select entries 0 and 1 of the sweep arrays.
        const i32 axis = v - 1;
        i32 dir = a->c;
        if (dir < -1) dir = -1;
        if (dir > 1) dir = 1;
        // 65536 x 0.016 / (word 6 / 65536), in integers; no word 6 is the slowest rate.
        i64 rate = 1;
        // With d = 65536 (1.0) this is 68719476736 / 65536000 = 1048, the whole part of 65536 x
        // 0.016. A larger d gives a smaller rate.
        if (a->d) rate = (4294967296LL * 16) / (1000LL * a->d);
        // A d above 68719476 truncates to 0 and is raised to 1, so a rate of 0 is never stored.
        if (rate == 0) rate = 1;
        if (rate > 0x7fffffff) rate = 0x7fffffff;
        if (rate < -0x7fffffff) rate = -0x7fffffff;
        o->ai->sweepDir[axis] = dir;
        o->ai->sweepRate[axis] = static_cast<i32>(rate);
        break;
    }
    default: break;
    }
}

void dcb_ApplyGroupAttribute(const MissionAction* a) {
    if (!a) return;
    forGroup(a->a, [&](dcb* o) { dcb_ApplyAttribute(a, o); });
    // The group's own alert row is set as well as its members, and only for the three alert codes.
    if (a->code == 5) mission_SetGroupAlert(a->a);
    else if (a->code == 6) mission_SetGroupAlertGreen(a->a);
    else if (a->code == 22) mission_SetGroupAlertYellow(a->a);
}

void dcb_ApplyAreaAttribute(const MissionAction* a) {
    if (!a) return;
    const u32 team = a->kind == ACTION_AREA_TEAM2 ? 2 : 1;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb& o = dcb_Organics[i];
        if (!inUse(o) || o.team != team) continue;
        // The bounds skip a->b because that field carries the attribute's value. They are
        // inclusive, must already be in ascending order, and leave height out.
        if (o.place.x < a->a || o.place.x > a->c || o.place.y < a->d || o.place.y > a->e) continue;
        dcb_ApplyAttribute(a, &o);
    }
}

void dcb_ApplyObjectAttribute(const MissionAction* a) {
    if (!a) return;
    dcb* o = dcb_FindByObjectId(a->a);
    if (!o) return;
    dcb_ApplyAttribute(a, o);
    // For objects other than human players the level is written again after the message is posted,
    // so the state block ends with this value whatever the posting did.
    if ((o->flags & DCB_HUMAN) || !o->state) return;
    if (a->code == 5) o->state->alert = 2;
    else if (a->code == 6) o->state->alert = 0;
    else if (a->code == 22) {
        o->state->alert = 1;
        o->state->alertTimer = DCB_YELLOW_ALERT_TICKS;
    }
}

i32 dcb_GroupInMarkerBox(const MissionTrigger* t) {
    i32 box[6];
    if (!t || !markerBox(t, box)) return 0;
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (inUse(dcb_Organics[i]) && dcb_Organics[i].group == t->a && inBox(dcb_Organics[i], box)) return 1;
    for (u32 i = 0; i < dcb_ItemCount; ++i)
        if (inUse(dcb_Items[i]) && dcb_Items[i].group == t->a && inBox(dcb_Items[i], box)) return 1;
    return 0;
}

i32 dcb_ObjectInMarkerBox(const MissionTrigger* t) {
    i32 box[6];
    if (!t || !markerBox(t, box)) return 0;
    const dcb* o = findOrganicOrItem(t->a);
    // Only one object is tested: if an organic and an item share the id, the organic decides.
    return o && inBox(*o, box) ? 1 : 0;
}

i32 dcb_GroupCarriesGroup(i32 group, i32 carried) {
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        const dcb& o = dcb_Organics[i];
        if (!inUse(o) || o.group != group || (o.flags & DCB_DESTROYED) || !o.carriedItem) continue;
        // The pointer alone is not enough: a typeIndex of 0 means the carried item's slot is
        // empty, and it does not count.
        if (o.carriedItem->typeIndex && o.carriedItem->group == carried) return 1;
    }
    return 0;
}

i32 dcb_ObjectCarriesGroup(i32 id, i32 group) {
    const dcb* o = findIn(dcb_Organics, dcb_OrganicCount, id);
    return o && o->carriedItem && o->carriedItem->typeIndex && o->carriedItem->group == group ? 1 : 0;
}

i32 dcb_ObjectHitPointsAtLeast(i32 id, i32 value) {
    const dcb* o = findOrganicOrItem(id);
    return o && o->hp >= value ? 1 : 0;
}

// An unknown id gives 0 here and in dcb_ObjectHitPointsAtLeast, so the two are not opposites.
i32 dcb_ObjectHitPointsBelow(i32 id, i32 value) {
    const dcb* o = findOrganicOrItem(id);
    return o && o->hp < value ? 1 : 0;
}

i32 dcb_ObjectUndamaged(i32 id) {
    const dcb* o = findOrganicOrItem(id);
    // Hit points above the definition's value also count as undamaged.
    return o && o->def && o->hp >= static_cast<i32>(o->def->hp) ? 1 : 0;
}

i32 dcb_ObjectAlive(i32 id) {
    const dcb* o = dcb_FindByObjectId(id);
    // The flag decides, not the hit points, and decorations are searched too. An unknown id counts
    // as not alive.
    return o && !(o->flags & DCB_DESTROYED) ? 1 : 0;
}

i32 dcb_ObjectAlertIs(i32 id, i32 state) {
    const dcb* o = findOrganicOrItem(id);
    return o && o->state && o->state->alert == state ? 1 : 0;
}
