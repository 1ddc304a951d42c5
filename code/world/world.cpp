// The world's update of one game tick.
#include "world/world.h"

#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "net/net_hooks.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "units/organic.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/decor.h"
#include "world/door.h"
#include "world/frag.h"
#include "world/objbehav.h"
#include "world/objclass.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"

u32 world_NeighbourAge = 0;
u32 world_ItemTicks = 0;

void world_Reset() {
    decor_FindSplinterTypes();
    world_NeighbourAge = 64;
    world_ItemTicks = 0;
}

namespace {

bool moves(ObjMoveFn f) { return f && f != objclass_NullClassFn; }

// The attached emitter and the shadow caster follow the object.
void follow(dcb* o, bool shadows) {
    if (o->emitter) ptl_UpdateAttachedEmitter(o);
    if (shadows && o->shadowId) shadow_SetCasterPosition(o->shadowId, o->place.x, o->place.y, o->place.z);
}

// A dedicated host has no player of its own; its world moves for its clients.
bool dedicatedHost() { return GameSetup.networked && GameSetup.authority && !GameSetup.notDedicated; }

void stepRing(DcbRing& ring) {
    for (dcb& o : ring.slots) {
        if (!o.typeIndex) continue;
        // The think timer counts a ring object's age, the damage-cause word holds its lifetime.
        if (static_cast<u32>(++o.thinkTimer) >= o.damageCause) {
            if (o.emitter) ptl_DetachEmitter(&o);
            memset(&o, 0, sizeof o);
            continue;
        }
        if (moves(o.move)) {
            o.move(&o);
            if (o.typeIndex && o.emitter) ptl_UpdateAttachedEmitter(&o);
        }
    }
}

}  // namespace

void world_UpdateFrame(u32 tick) {
    // 1. The infantry's neighbour lists, every tick: a helicopter crosses a soldier's
    // reach within a few ticks, and older lists miss what it strikes or lands on.
    organic_UpdateNeighbourLists();
    world_NeighbourAge = 0;
    // 2.
    if (client_Counters.paused) return;
    if (!player_State.object && !dedicatedHost()) return;
    const bool shadows = GameSetup.detail[DETAIL_SHADOW] > 0;
    // 3.
    for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i) {
        dcb* o = &dcb_Organics[i];
        if (!o->typeIndex || !moves(o->move)) continue;
        o->move(o);
        if (o->typeIndex) follow(o, shadows);
    }
    // 4.
    if (client_Counters.prompting) return;
    // 5, 6.
    ++world_ItemTicks;
    for (u32 i = 0; i < dcb_ItemCount && i < DCB_ITEMS; ++i) {
        dcb* o = &dcb_Items[i];
        if (!o->typeIndex) continue;
        if (o->removalCountdown && --o->removalCountdown == 0) {
            server_DeleteItem(o);
            continue;
        }
        if (o->thinkTimer <= 0 && o->think) {
            o->think(o, 0);
            if (!o->typeIndex) continue;
        }
        if (moves(o->move)) {
            o->move(o);
            if (!o->typeIndex) continue;
            follow(o, shadows);
        }
        --o->thinkTimer;
    }
    // 7.
    stepRing(dcb_RingA);
    stepRing(dcb_RingB);
    // 8.
    frag_UpdateAll();
    objbehav_WorldEffectsTick();
    scene_ObjectEffectsTick();
    rounds_UpdateAll();
    rounds_ProcessImpacts();
    // 9.
    for (u32 i = tick % 8; i < dcb_DecorationCount && i < DCB_DECORATIONS; i += 8) {
        dcb* o = &dcb_Decorations[i];
        if (!o->typeIndex) continue;
        if (o->thinkTimer > 0) o->thinkTimer -= 8;
        else if (o->think) o->think(o, 0);
        if (o->typeIndex && o->def && moves(o->move)) {
            o->move(o);
            if (o->typeIndex && o->emitter) ptl_UpdateAttachedEmitter(o);
        }
    }
    // 10.
    door_StepAll();
    // 11.
    for (u32 i = tick % 64; i < dcb_MarkerCount && i < DCB_MARKERS; i += 64) {
        dcb* o = &dcb_Markers[i];
        if (!o->typeIndex) continue;
        if (o->thinkTimer > 0) o->thinkTimer -= 64;
        else if (o->think) o->think(o, 0);
    }
}
