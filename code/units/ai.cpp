// AI blocks, the message queue, the think protocol and the shared queries of the states.
#include "units/ai.h"

#include <cstdio>
#include <cstring>

#include "core/fx.h"
#include "core/util.h"
#include "render/animchan.h"
#include "render/model.h"
#include "units/wpnslots.h"
#include "world/los.h"
#include "world/world_hooks.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/ground.h"
#include "units/helo.h"
#include "units/organic.h"
#include "world/collide.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/mission.h"
#include "world/rounds.h"

// Runs the state machines of computer-driven units. A unit gets a block from a fixed table, its
// settings from a profile and its behaviour from ai_StateTable, indexed by the block's state.
// Thinks and queued messages both call the current state's handler, which asks for a change by
// writing nextState; ai_SwitchState then runs the exit and enter handlers after it has returned.
// Messages name a block by its index and wait in one shared queue until their delay runs out. The
// states also share the waypoint, target choice, aiming and firing code found here.
AiBlock ai_Blocks[AI_BLOCKS];
AiStepRecord ai_StepRecords[AI_BLOCKS];
AiMessage ai_Messages[AI_MESSAGES];
u32 ai_MessageCount = 0;
i32 ai_ThinkStagger = 0;

namespace {

void defaultEnter(dcb*) {}
void defaultTick(dcb*) {}
void noExit(dcb*) {}
i32 defaultMessage(dcb*, const AiMessage*) { return 0; }

// Fills the table entries that have no handlers of their own, so callers can call through the
// table without null checks. Its message handler returns 0, not handled.
constexpr AiStateHandlers kDefault = {defaultEnter, defaultTick, noExit, defaultMessage};

struct StateName {
    const char* name;
    i32 id;
};
// The negative id ends the list for ai_StateIdByName; new names must go before it.
const StateName kNames[] = {
    {"NULL", 0},
    {"HELO_LAND", 6},
    {"HELO_FOLLOWWP", 7},
    {"HELO_COMBAT", 8},
    {"HELO_HUNT", 9},
    {"HELO_EVADE", 10},
    {"HELO_FORMATION", 11},
    {"HELO_RETURNTOBASE", 12},
    {"HELO_DYING", 13},
    {"HELO_PRETTY", 14},
    {"HELO_DEAD", 15},
    {"GROUND_FOLLOWWP", 16},
    {"GROUND_COMBAT", 17},
    {"GROUND_EVADE", 18},
    {"GROUND_FORMATION", 19},
    {"GROUND_RETURNTOBASE", 20},
    {"GROUND_DYING", 21},
    {"GROUND_PRETTY", 22},
    {"GROUND_DEAD", 23},
    {"STATE_END_OF_LIST", -1},
};

// Negating as unsigned avoids signed overflow: INT32_MIN comes back unchanged, still negative.
i32 absOf(i32 v) { return v < 0 ? static_cast<i32>(0u - static_cast<u32>(v)) : v; }
i64 abs64(i64 v) { return v < 0 ? -v : v; }

AiBlock* blockOf(dcb* o) { return o ? o->ai : nullptr; }

// A state number outside the table gets the do-nothing handlers instead of an out-of-range read.
const AiStateHandlers& handlersOf(i32 state) {
    return state >= 0 && state < AIS_COUNT ? ai_StateTable[state] : kDefault;
}

// An empty profile for a unit whose own could not be had (the table was full).
AiProfile g_emptyProfile;

}  // namespace

// The position in this table is the state id, so the order must follow the AIS_ numbers. Entries 0
// to 5, 9, 12 and 20 hold the do-nothing handlers.
AiStateHandlers ai_StateTable[AIS_COUNT] = {
    kDefault, kDefault, kDefault, kDefault, kDefault, kDefault,
    {ai_HeloLandEnter, ai_HeloLandTick, noExit, ai_HeloLandMessage},
    {ai_HeloFollowWpEnter, ai_HeloFollowWpTick, noExit, ai_HeloFollowWpMessage},
    {ai_HeloCombatEnter, ai_HeloCombatTick, noExit, ai_HeloCombatMessage},
    kDefault,
    {ai_HeloEvadeEnter, ai_HeloEvadeTick, noExit, ai_HeloEvadeMessage},
    {ai_HeloFormationEnter, ai_HeloFormationTick, noExit, ai_HeloFormationMessage},
    kDefault,
    {ai_HeloDyingEnter, ai_HeloDyingTick, noExit, ai_HeloDyingMessage},
    {ai_HeloPrettyEnter, ai_HeloPrettyTick, noExit, ai_HeloPrettyMessage},
    {ai_HeloDeadEnter, ai_HeloDeadTick, noExit, ai_HeloDeadMessage},
    {ai_GroundFollowWpEnter, ai_GroundFollowWpTick, noExit, ai_GroundFollowWpMessage},
    {ai_GroundCombatEnter, ai_GroundCombatTick, noExit, ai_GroundCombatMessage},
    {ai_GroundEvadeEnter, ai_GroundEvadeTick, noExit, ai_GroundEvadeMessage},
    {ai_GroundFormationEnter, ai_GroundFormationTick, noExit, ai_GroundFormationMessage},
    kDefault,
    {ai_GroundDyingEnter, ai_GroundDyingTick, noExit, ai_GroundDyingMessage},
    {ai_GroundPrettyEnter, ai_GroundPrettyTick, noExit, ai_GroundPrettyMessage},
    {ai_GroundDeadEnter, ai_GroundDeadTick, noExit, ai_GroundDeadMessage},
};

// Zeroing the blocks also frees them, since a slot counts as free when its owner is null.
void ai_ResetAll() {
    memset(ai_Messages, 0, sizeof ai_Messages);
    ai_MessageCount = 0;
    aip_Clear();
    memset(ai_Blocks, 0, sizeof ai_Blocks);
    memset(ai_StepRecords, 0, sizeof ai_StepRecords);
    memset(&g_emptyProfile, 0, sizeof g_emptyProfile);
    ai_ThinkStagger = 0;
}

// The index is how messages address a unit. Null or a pointer from outside the table gives -1,
// which callers must check before using it.
i32 ai_BlockIndex(const AiBlock* b) {
    if (!b || b < ai_Blocks || b >= ai_Blocks + AI_BLOCKS) return -1;
    return static_cast<i32>(b - ai_Blocks);
}

namespace {

// Folds ASCII letters only. The test for a zero character stops a string shorter than the prefix
// from being read past its end; "PRIM01" matches "prim", "PR" does not.
bool startsWithNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        char a = *s, b = *prefix;
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (!a || a != b) return false;
    }
    return true;
}

}  // namespace

// Takes the first block without an owner and ties it to the object in both directions; the step
// record with the same index goes with it. Returns null, leaving the object as it was, when the
// table is full. Both round counts start at 0 here and must be filled in before the first think,
// or ai_Think marks the unit as out of weapons.
AiBlock* ai_AttachBlock(dcb* o, const char* profileName) {
    if (!o) return nullptr;
    u32 n = 0;
    while (n < AI_BLOCKS && ai_Blocks[n].owner) ++n;
    if (n >= AI_BLOCKS) return nullptr;
    AiBlock* b = &ai_Blocks[n];
    memset(b, 0, sizeof *b);
    memset(&ai_StepRecords[n], 0, sizeof ai_StepRecords[n]);
    b->owner = o;
    b->steps = &ai_StepRecords[n];
    o->ai = b;
    AiProfile* p = ai_LoadProfile(profileName);
    // The shared empty profile keeps b->profile non-null, which lets most of the code here read it
    // unchecked.
    b->profile = p ? p : &g_emptyProfile;
    p = b->profile;
    // With state and nextState equal, ai_SwitchState sees no change, so the default state's enter
    // handler does not run from here.
    b->state = b->nextState = b->defaultState = p->defaultState;
    b->aimSkill = p->aimSkill;
    b->driveSkill = p->driveSkill;
    b->alert = p->alert;
    b->flags = p->useWaypointZ ? 1u : 0u;
    const ModelHeader* m = o->model;
    if (m && m->points && m->pointCount > 0) {
        for (i32 i = 0; i < m->pointCount; ++i) {
            ModelPoint* pt = &m->points[i];
            // Muzzles are found by the prefix of the model point's name and kept in model order,
            // which is the order ai_AimWeapon cycles through. Points beyond AI_POINTS are ignored.
            if (startsWithNoCase(pt->name, "prim")) {
                if (b->primaryPointCount < AI_POINTS) b->primaryPoints[b->primaryPointCount++] = pt;
            } else if (startsWithNoCase(pt->name, "sec")) {
                if (b->secondaryPointCount < AI_POINTS) b->secondaryPoints[b->secondaryPointCount++] = pt;
            }
        }
    }
    return b;
}

// --- messages ---

void ai_PostMessage(const AiMessage* m) {
    // A full queue drops the message without telling the caller.
    if (!m || ai_MessageCount >= AI_MESSAGES) return;
    ai_Messages[ai_MessageCount++] = *m;
}

// The message carries the block's index, not the object, so it reaches whoever owns that block
// when the delay ends. An object without a block posts nothing.
void ai_PostToSelf(dcb* o, u32 type, u32 param, f32 delay) {
    const i32 n = ai_BlockIndex(blockOf(o));
    if (n < 0) return;
    AiMessage m{};
    m.type = type;
    m.block = static_cast<u16>(n);
    m.delay = delay;
    m.param = param;
    ai_PostMessage(&m);
}

void ai_SwitchState(dcb* o) {
    AiBlock* b = blockOf(o);
    if (!b || b->nextState == b->state) return;
    // b->state still names the old state while both handlers run; it changes only after enter has
    // returned.
    handlersOf(b->state).exit(o);
    handlersOf(b->nextState).enter(o);
    // An enter handler that went on at once to another state has entered that one itself.
    b->state = b->nextState;
}

// Ages and delivers the queue. One call takes 0.016 off the delay of a message it examines, so a
// delay of 1.0 is delivered on the 63rd call. Waiting and delivered messages both count toward
// AI_DISPATCH_LIMIT, which also bounds handlers that keep posting; messages beyond the limit do
// not age in that call.
void ai_DispatchMessages() {
    u32 examined = 0;
    for (u32 i = 0; i < ai_MessageCount && examined < AI_DISPATCH_LIMIT; ++examined) {
        AiMessage& m = ai_Messages[i];
        m.delay -= 0.016f;
        if (m.delay > 0.0f) {
            ++i;
            continue;
        }
        // The handler works on a copy, so it can change the queue without altering the message it
        // is reading.
        const AiMessage msg = m;
        if (msg.block < AI_BLOCKS) {
            AiBlock* b = &ai_Blocks[msg.block];
            if (b->owner) {
                handlersOf(b->state).message(b->owner, &msg);
                // Switching right after each message lets the next one for the same unit meet the
                // new state.
                ai_SwitchState(b->owner);
            }
        }
        // The last message takes the slot and is examined next (a message the handler
        // posted comes straight after).
        if (ai_MessageCount > 0) {
            // With A, B, C queued and A due, C moves into A's slot and is examined before B, so
            // delivery does not follow posting order. The count is tested first because a handler
            // may have emptied the queue, and lowering 0 would wrap.
            ai_Messages[i] = ai_Messages[ai_MessageCount - 1];
            --ai_MessageCount;
        }
    }
}

void ai_DispatchTick() { ai_DispatchMessages(); }

// Handles the messages that mean the same in different states. Returns 1 when the message is dealt
// with, or when the object has no block, and 0 when the state's own handler should go on with it.
// The range test relies on AIMSG_ALERT to AIMSG_ALARM being consecutive.
i32 ai_HandleCommonMessage(dcb* o, const AiMessage* m) {
    AiBlock* b = blockOf(o);
    if (!b) return 1;
    if (!m || m->type < AIMSG_ALERT || m->type > AIMSG_ALARM) return 0;
    const AiProfile* p = b->profile;
    const bool helo = p->type == AIP_TYPE_HELO;
    const i32 evade = helo ? AIS_HELO_EVADE : AIS_GROUND_EVADE;
    // States that alerts do not break off: a helicopter that is landing or in its PRETTY state,
    // and a ground unit in its PRETTY state.
    auto calm = [&]() {
        return helo ? (b->state == AIS_HELO_PRETTY || b->state == AIS_HELO_LAND) : b->state == AIS_GROUND_PRETTY;
    };
    switch (m->type) {
    case AIMSG_ALERT: {
        const i32 v = static_cast<i32>(m->param);
        i32 level = v < 0 ? 0 : v > 2 ? 2 : v;
        if (level != b->alert) {
            if (!(p->evadeFlags & AIP_NO_ACTION) && !calm()) b->nextState = evade;
            level = 2;
        }
        // Both fields are set together because ai_Think takes a difference between them as a new
        // alert and would send the unit to evade once more.
        b->alert = b->requestedAlert = level;
        break;
    }
    case AIMSG_MODE: ai_SetMode(b, static_cast<i32>(m->param)); break;
    case AIMSG_AIMSKILL:
    case AIMSG_DRIVESKILL: {
        // Held to 0..4, the range that tryWeapon turns into an aiming spread.
        const i32 v = static_cast<i32>(m->param);
        (m->type == AIMSG_AIMSKILL ? b->aimSkill : b->driveSkill) = v < 0 ? 0 : v > 4 ? 4 : v;
        break;
    }
    case AIMSG_COMBATSPEED:
    case AIMSG_PATROLSPEED: {
        // The small factor is 0.016 / 3600, so the result is 16.16 distance per 0.016 s step: a
        // param of 36 gives 0.16, stored as 10485.
        const i32 s = aip_Trunc(static_cast<f64>(m->param) * 1000.0 * static_cast<f64>(4.4444446e-6f) * 65536.0);
        (m->type == AIMSG_COMBATSPEED ? b->combatSpeed : b->patrolSpeed) = s;
        break;
    }
    case AIMSG_ALARM:
        // Only profiles with the counter flag, and without the no-action flag, react. In a calm
        // state the alert levels, the group and the friends are still raised; just the move to
        // evade is left out.
        if ((p->evadeFlags & AIP_COUNTER) && !(p->evadeFlags & AIP_NO_ACTION)) {
            if (!calm()) b->nextState = evade;
            b->alert = b->requestedAlert = 2;
            mission_SetGroupAlert(o->group);
            ai_AlertFriends(o);
            b->counterTimer = 186;
        }
        break;
    default: break;
    }
    return 1;
}

// One think of a unit: event 0 is the regular one and runs the state's tick, event 1 reports a
// hit. Both end in ai_SwitchState, so a tick asks for another state by setting nextState.
void ai_Think(dcb* o, i32 event, i32 evadeState, i32 prettyState) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    const AiProfile* p = b->profile;
    // A count of exactly 0 means empty. A negative count is not lowered by tryWeapon and so lasts
    // for good.
    if ((b->primaryRounds == 0 && b->secondaryRounds == 0) || (!p->primary.weapon && !p->secondary.weapon))
        b->outOfWeapons = 1;
    // This is where an alert requested by ai_AlertFriends takes effect. It comes before the tick,
    // so the old state's tick still runs and can overrule the move to evade.
    if (b->requestedAlert != b->alert) {
        if (!(p->evadeFlags & AIP_NO_ACTION) && b->state != prettyState) b->nextState = evadeState;
        b->alert = 2;
    }
    if (event == 0) {
        handlersOf(b->state).tick(o);
        ++b->thinkCount;
        // Read after the tick, which may have changed the period. A period set by an enter handler
        // in the switch below is picked up here at the next regular think.
        o->thinkTimer = b->thinkPeriod;
    } else if (event == 1) {
        RoundHit* hit = rounds_CurrentHit();
        // An unknown shooter travels as -1 through the unsigned param and is turned back into a
        // signed index in ai_MovingStateMessage.
        const i32 shooter = hit ? dcb_GlobalIndex(hit->shooter) : -1;
        ai_PostToSelf(o, AIMSG_ATTACKED, static_cast<u32>(shooter));
    }
    ai_SwitchState(o);
}

// --- mission hooks ---

void ai_SetMode(AiBlock* b, i32 mode) {
    // Turns a mode of 1 to 5 into a state for the profile's type; mode 3, for example, gives the
    // PRETTY state of either type. Ground units have no state for mode 4, and an unmapped mode
    // changes nothing. The state also becomes the default one, and is entered at the next
    // ai_SwitchState.
    if (!b || !b->profile) return;
    i32 s = -1;
    if (b->profile->type == AIP_TYPE_HELO) {
        static const i32 k[] = {AIS_HELO_FORMATION, AIS_HELO_RETURNTOBASE, AIS_HELO_PRETTY, AIS_HELO_LAND, AIS_HELO_FOLLOWWP};
        if (mode >= 1 && mode <= 5) s = k[mode - 1];
    } else if (b->profile->type == AIP_TYPE_GROUND) {
        static const i32 k[] = {AIS_GROUND_FORMATION, AIS_GROUND_RETURNTOBASE, AIS_GROUND_PRETTY, -1, AIS_GROUND_FOLLOWWP};
        if (mode >= 1 && mode <= 5) s = k[mode - 1];
    }
    if (s < 0) return;
    b->nextState = b->defaultState = s;
}

// Asks living items of the same team within 100 units to go on alert. It writes just
// requestedAlert: each friend reacts in its own ai_Think, which raises its level without calling
// this again, so the alarm does not run on from unit to unit there.
void ai_AlertFriends(dcb* o) {
    if (!o || !o->ai || !o->state) return;
    const u32 n = dcb_ItemCount < DCB_ITEMS ? dcb_ItemCount : DCB_ITEMS;
    for (u32 i = 0; i < n; ++i) {
        dcb* v = &dcb_Items[i];
        if (!v->typeIndex || v == o || v->team != o->team || (v->flags & (DCB_DESTROYED | 0x1)) || v->hp <= 0) continue;
        if (fx_ApproxDist3(absOf(ai_Sub(v->place.x, o->place.x)), absOf(ai_Sub(v->place.y, o->place.y)),
                           absOf(ai_Sub(v->place.z, o->place.z))) > 100 * FX_ONE)
            continue;
        if (v->ai) v->ai->requestedAlert = 2;
    }
}

// Clears only what points at the removed object, in every block: a wiped assignment or
// a target left pointing into a reused slot would each be wrong.
void ai_ForgetTarget(dcb* o) {
    if (!o) return;
    for (AiBlock& b : ai_Blocks) {
        if (!b.owner) continue;
        if (b.target == o) {
            b.target = nullptr;
            // The object's state holds a second copy of the target, which has to go along with the
            // block's.
            if (b.owner->state && b.owner->state->target == o) b.owner->state->target = nullptr;
        }
        if (b.assigned == o) b.assigned = nullptr;
        if (b.attacker == o) b.attacker = nullptr;
    }
    // Persons without a block keep their target in the object state alone, so the loop over the
    // blocks misses them.
    for (u32 i = 0; i < DCB_ORGANICS; ++i) {
        dcb* p = &dcb_Organics[i];
        if (p->typeIndex && !p->ai && p->state && p->state->target == o) p->state->target = nullptr;
    }
}

void ai_ClearAssignedObject(AiBlock* b, i32 id) {
    if (b && id == 0) b->assigned = nullptr;
}

// Gives "?" for the two dying states although kNames lists them, so those names can be turned into
// ids but not back. The test on s.id keeps the end marker's text from being returned for -1.
const char* ai_StateName(i32 id) {
    if (id == AIS_HELO_DYING || id == AIS_GROUND_DYING) return "?";
    for (const StateName& s : kNames)
        if (s.id == id && s.id >= 0) return s.name;
    return "?";
}

// Returns 0 for null and for unknown names, which is also the id of "NULL", so a caller cannot
// tell these apart.
i32 ai_StateIdByName(const char* name) {
    if (!name) return 0;
    for (const StateName& s : kNames) {
        if (s.id < 0) return 0;
        if (util_EqualNoCase(s.name, name)) return s.id;
    }
    return 0;
}

// The lines point into static buffers that the next call overwrites, and the caller's array needs
// room for five pointers. Without a block, count becomes 0 and the other outputs are left alone.
void ai_GetDebugLines(dcb* o, char** lines, i32* width, i32* count) {
    static char buf[5][80];
    AiBlock* b = blockOf(o);
    if (!b) {
        if (count) *count = 0;
        return;
    }
    snprintf(buf[0], 80, "AI Def:     %s", b->profile ? b->profile->name : "");
    snprintf(buf[1], 80, "State:      %s  (%ld)", ai_StateName(b->state), static_cast<long>(b->thinkCount));
    if (b->goalType == 0)
        snprintf(buf[2], 80, "Waypoint: None");
    else
        snprintf(buf[2], 80, "Waypoint: %ld:%ld     dist:%ldm", static_cast<long>(b->path), static_cast<long>(b->waypoint),
                 static_cast<long>(b->wpDistance >> 16));
    buf[3][0] = 0;
    snprintf(buf[4], 80, "Msg Queue:    %ld entries", static_cast<long>(ai_MessageCount));
    if (lines)
        for (i32 i = 0; i < 5; ++i) lines[i] = buf[i];
    if (width) *width = 80;
    if (count) *count = 5;
}

// Moves the two sweep values by one step within 0..65536. A ramp that passes its end is clamped
// there and its direction set to 0, which stops it.
void ai_StepRamps(dcb* o) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    for (i32 i = 0; i < 2; ++i) {
        if (b->sweepDir[i] > 0) {
            b->sweepValue[i] += b->sweepRate[i];
            if (b->sweepValue[i] > 65536) b->sweepValue[i] = 65536, b->sweepDir[i] = 0;
        } else if (b->sweepDir[i] < 0) {
            b->sweepValue[i] -= b->sweepRate[i];
            if (b->sweepValue[i] < 0) b->sweepValue[i] = 0, b->sweepDir[i] = 0;
        }
    }
}

// Starts a ramp from its present value, with the time for the full range in 16.16 seconds. For 2
// seconds (131072) the step is 65536 / 2 * 0.016 = 524, finished after 126 steps. A time of 0 or
// less covers the range in one step, and a very long one still moves by 1. Direction 0 halts the
// ramp.
void ai_StartRamp(AiBlock* b, i32 ramp, i32 direction, i32 seconds) {
    if (!b || ramp < 0 || ramp > 1) return;
    b->sweepDir[ramp] = direction < 0 ? -1 : direction > 0 ? 1 : 0;
    const f64 s = static_cast<f64>(seconds) / 65536.0;
    i32 step = s > 0.0 ? aip_Trunc(65536.0 / s * 0.016) : 65536;
    if (step < 1) step = 1;
    b->sweepRate[ramp] = step;
}

// --- heights and waypoints ---

i32 ai_ProbeHeight(dcb* o, i32 dx, i32 dy, i32 extent) {
    if (!o) return 0;
    i32 top = extent > 0 ? extent : FX_ONE;
    return organic_GroundHeight(o, dx, dy, top, 4096, 1);
}

i32 ai_HoverHeight(dcb* o, i32 radius) {
    // Takes the highest ground under the object and, with a radius, at four points that far out
    // along the world axes, then adds clearance. Ground at 10 with 12 on one side, water at 0 and
    // a clearance of 3 gives 15.
    if (!o) return 0;
    i32 h;
    if (radius == 0) {
        h = ai_ProbeHeight(o, 0, 0, FX_ONE);
    } else {
        h = ai_ProbeHeight(o, 0, 0, radius);
        const i32 dx[4] = {radius, -radius, 0, 0}, dy[4] = {0, 0, radius, -radius};
        for (i32 i = 0; i < 4; ++i) {
            const i32 g = polytrn_GetHeightSmooth(o->place.x + dx[i], o->place.y + dy[i]);
            if (g > h) h = g;
        }
    }
    // The water is applied before the clearance, so a unit keeps the same distance above water as
    // above ground.
    if (h < env_WaterLevel) h = env_WaterLevel;
    if (AiBlock* b = o->ai) {
        const bool dead = (o->flags & DCB_DESTROYED) || o->hp <= 0;
        // The wreck clearance is for a dead object that has a husk model; a dead one without a
        // husk keeps the normal value.
        h = ai_Add(h, dead && (o->huskModel || o->huskVariantModel) ? b->wreckClearance : b->clearance);
    }
    return h;
}

i32 ai_GroundHeight(dcb* o) {
    if (!o) return 0;
    i32 h = polytrn_GetCoarseHeight(o->place.x, o->place.y);
    // This height already includes the clearance, while the coarse terrain height does not, so the
    // coarse one wins only where it rises above the cleared height.
    const i32 hover = ai_HoverHeight(o, 32 * FX_ONE);
    if (hover > h) h = hover;
    if (env_WaterLevel > h) h = env_WaterLevel;
    return h;
}

// Refreshes marker, distance, bearing, radius and heading for a unit on a path (goal type 1).
// Returns 0 on success and -1 when there is no usable waypoint, in which case the old values stay.
// Goal types 2 and 3 return 0 without refreshing anything. Path 0 counts as no path.
i32 ai_UpdateWaypoint(AiBlock* b, dcb* o) {
    if (!b || !o) return -1;
    if (b->goalType == 2 || b->goalType == 3) return 0;
    if (b->goalType != 1) return -1;
    if (b->path == 0 || b->path >= MISSION_PATHS) return -1;
    const MissionPath& p = mission_Paths[b->path];
    const u32 count = p.count < MISSION_PATH_POINTS ? p.count : MISSION_PATH_POINTS;
    if (count == 0 || b->waypoint >= count) return -1;
    const u32 slot = p.points[b->waypoint];
    if (slot >= DCB_MARKERS) return -1;
    dcb* m = &dcb_Markers[slot];
    b->marker = m;
    const i64 dx = abs64(static_cast<i64>(m->place.x) - o->place.x), dy = abs64(static_cast<i64>(m->place.y) - o->place.y),
              dz = abs64(static_cast<i64>(m->place.z) - o->place.z);
    const i64 small = dx < dy ? dx : dy;
    const i64 dist = (dx > dy ? dx : dy) + (((small + dz) * 5) >> 16);
    b->wpDistance = dist > INT32_MAX ? INT32_MAX : static_cast<i32>(dist);
    b->wpBearing = fx_AngleOfVector(ai_Sub(m->place.x, o->place.x), ai_Sub(m->place.y, o->place.y));
    // A waypoint marker keeps its arrival radius (16.16) from its mission record.
    b->wpRadius = m->classA > 0 ? m->classA : m->boundRadius > 0 ? m->boundRadius : 8 * FX_ONE;
    b->wpHeading = m->place.yaw;
    return 0;
}

// --- shared helpers ---

void ai_RaiseAlarm(dcb* o) {
    // Sets the block's two levels together, so ai_Think finds no difference and does not start an
    // evade for the unit that raised the alarm.
    AiBlock* b = blockOf(o);
    if (!b) return;
    if (o->state) o->state->alert = 2;
    b->requestedAlert = b->alert = 2;
    mission_SetGroupAlert(o->group);
    ai_AlertFriends(o);
}

// Resets this unit alone; the group's alert and the friends' levels stay as they are.
void ai_Calm(dcb* o) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    if (o->state) o->state->alert = 0;
    b->requestedAlert = b->alert = 0;
}

// For an enter handler that goes on at once to another state. It runs the new enter handler but
// leaves b->state to the ai_SwitchState in progress. Called outside a switch, it would have the
// same enter handler run a second time at the next one.
void ai_EnterNow(dcb* o, i32 state) {
    AiBlock* b = blockOf(o);
    if (!b || state < 0 || state >= AIS_COUNT) return;
    b->nextState = state;
    if (ai_StateTable[state].enter) ai_StateTable[state].enter(o);
}

// Message handling for states in which the unit is alive. The common messages go first; the rest
// choose nextState from the ids passed in, so both unit types can share it. Returns 0 for a
// message it does not know.
i32 ai_MovingStateMessage(dcb* o, const AiMessage* m, i32 evadeState, i32 dyingState, i32 deadState, bool evade) {
    AiBlock* b = blockOf(o);
    if (!b || !m) return 0;
    if (ai_HandleCommonMessage(o, m)) return 1;
    switch (m->type) {
    case AIMSG_ATTACKED:
        // The attacker is recorded even when the state or the profile rules out evading.
        b->attacker = dcb_FromGlobalIndex(static_cast<i32>(m->param));
        if (evade && !(b->profile->evadeFlags & AIP_NO_ACTION)) b->nextState = evadeState;
        return 1;
    case AIMSG_DYING: b->nextState = dyingState; return 1;
    case AIMSG_DEAD: b->nextState = deadState; return 1;
    default: return 0;
    }
}

i32 ai_DyingStateMessage(dcb* o, const AiMessage* m, i32 deadState) {
    AiBlock* b = blockOf(o);
    // Being dead is the one message a dying unit accepts. The common ones are refused too, so a
    // late mode or alarm message cannot pull it out of dying.
    if (!b || !m || m->type != AIMSG_DEAD) return 0;
    b->nextState = deadState;
    return 1;
}

void ai_PatrolTick(dcb* o, void (*deathCheck)(dcb*), dcb* (*select)(dcb*), i32 combatState,
                   void (*follow)(dcb*, AiBlock*)) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    // Death is checked before anything else, so a unit with no hit points neither picks a target
    // nor moves on.
    if (o->hp <= 0) {
        deathCheck(o);
        return;
    }
    if (!(b->profile->combatFlags & AIP_NO_ACTION)) {
        if (dcb* t = select(o)) {
            // Sets the block's target before the switch, so the combat state's enter handler
            // already finds it.
            ai_RecordSpotted(o, t);
            b->nextState = combatState;
            return;
        }
    }
    follow(o, b);
}

void ai_FormationEnter(dcb* o) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    b->thinkPeriod = 16;
    ai_Calm(o);
}

void ai_CombatTick(dcb* o, void (*deathCheck)(dcb*), void (*manoeuvre)(dcb*)) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    if (o->hp <= 0) {
        deathCheck(o);
        return;
    }
    // A dead target ends this tick without a shot. The next tick calls the manoeuvre with no
    // target, which it must be able to handle.
    if (b->target && b->target->hp <= 0) {
        b->target = nullptr;
        return;
    }
    ai_FireCadence(o, manoeuvre);
}

void ai_CounterCountDown(AiBlock* b, i32 step) {
    if (b && b->counterTimer > 0) b->counterTimer -= step;
}

// The countdown can step past 0: 186 in steps of 16 reaches -6 after twelve. This brings it back
// to 0 for profiles that use the counter.
void ai_CounterFloor(AiBlock* b) {
    if (b && (b->profile->evadeFlags & AIP_COUNTER) && b->counterTimer < 0) b->counterTimer = 0;
}

void ai_SettleDead(dcb* o) {
    AiBlock* b = blockOf(o);
    if (!b) return;
    // The time of death is stamped once, 0 meaning not yet set, so settling again does not move
    // it.
    if (o->destroyedAt == 0) o->destroyedAt = gameloop_GameTick;
    ai_ForgetTarget(o);
    b->target = nullptr;
    b->thinkPeriod = 128;
}

// A non-zero override beats the profile, so 0 means no override. Types other than ground read the
// helicopter's rate.
i32 ai_TurnRate(const AiBlock* b) {
    if (!b) return 0;
    if (b->turnOverride) return b->turnOverride;
    return b->profile->type == AIP_TYPE_GROUND ? b->profile->ground.turnRate : b->profile->helo.turnRate;
}

i32 ai_HorizontalSpeed(const dcb* o) { return o ? fx_ApproxDist3(absOf(o->vel[0]), absOf(o->vel[1]), 0) : 0; }

// 1057 is about 0.016 units per tick in 16.16, or close to 1 unit per second at 0.016 s a tick.
// Slower drift counts as standing still.
bool ai_IsMoving(const dcb* o) { return ai_HorizontalSpeed(o) >= 1057; }

u32 ai_BearingTo(const dcb* a, const dcb* b) {
    return fx_AngleOfVector(ai_Sub(b->place.x, a->place.x), ai_Sub(b->place.y, a->place.y));
}

i32 ai_Distance2(const dcb* a, const dcb* b) {
    return fx_ApproxDist3(absOf(ai_Sub(b->place.x, a->place.x)), absOf(ai_Sub(b->place.y, a->place.y)), 0);
}

i32 ai_Distance3(const dcb* a, const dcb* b) {
    return fx_ApproxDist3(absOf(ai_Sub(b->place.x, a->place.x)), absOf(ai_Sub(b->place.y, a->place.y)),
                          absOf(ai_Sub(b->place.z, a->place.z)));
}

// Angle between two headings in 1/256 turns, folded to 0..128. Heading 0x10000000 and bearing
// 0xF0000000 differ by 224, which folds to 32. The unfolded 224 goes to raw, from which a caller
// can tell the side.
i32 ai_RelativeAngle(u32 heading, u32 bearing, i32* raw) {
    const i32 r = static_cast<i32>((bearing - heading) >> 24);
    if (raw) *raw = r;
    return r >= 128 ? 256 - r : r;
}

// Reports the sighting for each pairing of group and object, then makes t the target and restarts
// the lost timer.
void ai_RecordSpotted(dcb* o, dcb* t) {
    if (!o || !t) return;
    const i32 oi = dcb_GlobalIndex(o), ti = dcb_GlobalIndex(t);
    event_SetGroupSpottedGroup(o->group, t->group);
    event_SetObjectSpottedGroup(oi, t->group);
    event_SetGroupSpottedObject(o->group, ti);
    event_SetObjectSpottedObject(oi, ti);
    if (o->ai) o->ai->target = t, o->ai->lostTimer = 0;
}

// A target with a block is judged by the speed it wants, not by the one it has reached.
i32 ai_TargetSpeed(const dcb* t) {
    if (!t) return 0;
    if (t->ai) return t->ai->desiredSpeed;
    return ai_HorizontalSpeed(t);
}

// --- target choice ---

namespace {

// AIR takes items except those whose profile is not a helicopter's, so an item without a block
// passes. AIRBORNE_PERSON needs flag bit 0, and GROUND_FILTER needs it clear and refuses
// helicopters.
enum Filter { AIR, AIRBORNE_PERSON, GROUND_FILTER };

constexpr u32 AI_AIRBORNE = 0x1;  // object flag bit 0, as the target filters read it

// A cone's width in 1/256 turns; the air units take it signed (half a turn or more: -1).
i32 coneOf(i32 w, bool signedCone) {
    // Setting bit 24 keeps the width from being 0. A quarter turn (0x40000000) gives 65; three
    // quarters (0xC0000000) give 193, or -63 when signed.
    const u32 v = static_cast<u32>(w) | 0x1000000u;
    return signedCone ? static_cast<i32>(v) >> 24 : static_cast<i32>(v >> 24);
}

// Compares an angle with half the cone: a width of 65 lets 0 to 32 through, 45 degrees to either
// side. A negative width becomes huge as unsigned and lets every angle through.
bool passes(i32 r, i32 w256) { return static_cast<u32>(r) < (static_cast<u32>(w256 | 2) >> 1); }

// Carried through the scans of one choice, so best and bestScore make a later category compete
// with the earlier ones. ai_SelectTarget fills it by position, so the field order matters.
struct Chooser {
    dcb* self;
    AiBlock* block;
    const AiProfile* profile;
    bool hostileAll;
    bool signedCone;
    dcb* best;
    i64 bestScore;
    dcb* assignedSeen;
};

// Returns true when the assigned object was found in sight (the choice ends).
bool scan(Chooser& c, dcb* table, u32 count, Filter f) {
    dcb* o = c.self;
    for (u32 i = 0; i < count; ++i) {
        dcb* t = &table[i];
        if (!t->typeIndex) continue;
        // Team 0 is passed over, as is the unit's own team, unless the unit is hostile to all.
        if (t->team == 0 && !c.hostileAll) continue;
        if (t->team == o->team && !c.hostileAll) continue;
        if ((t->flags & DCB_DESTROYED) || t->hp <= 0 || t == o || (t->flags & DCB_NOT_TARGET)) continue;
        if (f == AIR) {
            if (t->ai && t->ai->profile && t->ai->profile->type != AIP_TYPE_HELO) continue;
        } else if (f == AIRBORNE_PERSON) {
            if (!(t->flags & AI_AIRBORNE)) continue;
            if (t == gameloop_LocalPlayer && (gameloop_ServerOptions & 0x800)) continue;
        } else {
            if (t->flags & AI_AIRBORNE) continue;
            if (t->ai && t->ai->profile && t->ai->profile->type == AIP_TYPE_HELO) continue;
        }
        const i32 r = ai_RelativeAngle(o->place.yaw, ai_BearingTo(o, t));
        const i32 d = ai_Distance3(o, t) >> 16;
        const AiProfile* p = c.profile;
        i32 w;
        // Radar is tried first, then sight. The target must be inside both the sensor's range and
        // its own signature: with a radar range of 500 and a radarSig of 300 it shows up to 300
        // units away.
        if (passes(r, coneOf(p->radarFov, c.signedCone)) && d <= (p->radarDist >> 16) && d <= t->radarSig) {
            w = coneOf(p->radarFov, c.signedCone);
        } else if (passes(r, coneOf(p->viewFov, c.signedCone)) && d <= (p->viewDist >> 16) && d <= t->heatSig) {
            w = coneOf(p->viewFov, c.signedCone);
        } else {
            continue;
        }
        const u32 uw = static_cast<u32>(w);
        // Weight for the angle, 65536 straight ahead and falling toward the cone's edge: width 65
        // at angle 32 gives 33272, about half.
        const u32 af = uw ? static_cast<u32>((static_cast<u32>(w - r)) << 16) / uw : 0;
        // Weight for the distance, 100 / d in 16.16, with 0 treated as 1. Straight ahead, a plain
        // target at 50 units scores 131072, and a high-value one at 200 units scores 32768 * 6 =
        // 196608 and wins.
        const i64 df = d == 0 ? 6553600 : 6553600 / d;
        const i64 kind = (t->flags & DCB_HIGH_VALUE) ? 6 * FX_ONE : FX_ONE;
        const i64 score = (((df * af) >> 16) * kind) >> 16;
        // An assigned object that is detected and in clear sight wins whatever its score. Out of
        // sight it is passed over, not weighed like the others.
        if (c.block->assigned == t) {
            if (dcb_LineOfSightBetween(o, t)) {
                c.assignedSeen = t;
                return true;
            }
            continue;
        }
        // The line of sight comes last, so it is traced only for a candidate that would take the
        // lead. On equal scores the earlier one stays.
        if (score > c.bestScore && dcb_LineOfSightBetween(o, t)) c.best = t, c.bestScore = score;
    }
    return false;
}

}  // namespace

dcb* ai_SelectTarget(dcb* o, bool signedCone) {
    // Scans the object tables in the profile's category order and returns the assigned object if
    // it is seen, otherwise the best score, or null. A unit of team 0 chooses nothing unless it is
    // hostile to all.
    AiBlock* b = blockOf(o);
    if (!b || !b->profile) return nullptr;
    Chooser c{o, b, b->profile, o->state && (o->state->attrib & OBJSTATE_HOSTILE_TO_ALL), signedCone, nullptr, 0, nullptr};
    if (o->team == 0 && !c.hostileAll) return nullptr;
    const u32 items = dcb_ItemCount < DCB_ITEMS ? dcb_ItemCount : DCB_ITEMS;
    const u32 persons = dcb_OrganicCount < DCB_ORGANICS ? dcb_OrganicCount : DCB_ORGANICS;
    const u32 decos = dcb_DecorationCount < DCB_DECORATIONS ? dcb_DecorationCount : DCB_DECORATIONS;
    for (i32 k = 0; k < 4; ++k) {
        // The mask keeps the category within the four priorities. A priority of 0 leaves a
        // category out; other values do not affect the score.
        const i32 cat = c.profile->order[k] & 3;
        if (c.profile->priority[cat] == 0) continue;
        bool done = false;
        switch (cat) {
        case AIP_CAT_AIR:
            done = scan(c, dcb_Items, items, AIR) || scan(c, dcb_Organics, persons, AIRBORNE_PERSON);
            break;
        case AIP_CAT_GROUND: done = scan(c, dcb_Items, items, GROUND_FILTER); break;
        case AIP_CAT_PERSONS: done = scan(c, dcb_Organics, persons, GROUND_FILTER); break;
        default: done = scan(c, dcb_Decorations, decos, GROUND_FILTER); break;
        }
        if (done) return c.assignedSeen;
    }
    return c.best;
}

// --- gunnery ---

i32 ai_AimWeapon(dcb* o, Placement* pl, i32 n, ModelPoint** pts, const AiWeapon* w, i32 rounds, i32 quick) {
    // Works out whether the weapon can hit the target now, and returns 1 with pl holding the
    // muzzle position and the aimed angles. On 0, pl may already be changed, so the caller must
    // pass a copy of the unit's placement.
    AiBlock* b = blockOf(o);
    if (!b || !b->target || !pl || !w) return 0;
    const bool turret = (w->flags & (AIP_WEAPON_TURRET | AIP_WEAPON_SLOW)) != 0;
    const ModelPoint* pt = nullptr;
    const CModelPart* part = nullptr;
    FixMatrix m;
    fxmat_FromPlacement(&m, &o->place);
    if (n > 0 && pts) {
        if (n > AI_POINTS) n = AI_POINTS;
        u32 idx;
        // The remaining rounds pick the muzzle, so it changes with each shot: with two muzzles, 7
        // rounds use point 1 and 6 use point 0.
        if (rounds > 0) {
            idx = static_cast<u32>(rounds) % static_cast<u32>(n);
        } else {
            // Without a positive count a counter running down does the same. It moves on with each
            // attempt, even one that ends without a shot.
            if (b->muzzleCountdown == 0) b->muzzleCountdown = 0xFFFFFFFFu;
            idx = b->muzzleCountdown % static_cast<u32>(n);
            --b->muzzleCountdown;
        }
        pt = pts[idx];
        const CModel* cm = o->model ? o->model->cmodel : nullptr;
        if (pt && cm && cm->parts && pt->part >= 0 && pt->part < cm->partCount) part = &cm->parts[pt->part];
    }
    if (pt) {
        const i32 local[3] = {pt->x, pt->y, pt->z};
        i32 out[3];
        // A turret aims from its pivot, since the muzzle moves as the turret turns; its muzzle
        // position is worked out at the end.
        fxmat_TransformPoint(&m, turret && part ? part->pivot : local, out);
        pl->x = out[0], pl->y = out[1], pl->z = out[2];
    } else {
        pl->z = ai_Add(pl->z, 2 * FX_ONE);
    }
    // The weapon's facing is added before the query, so the offsets in c count from where the
    // weapon points, not from the unit's nose.
    pl->yaw += static_cast<u32>(w->facing);
    const AiProfile* p = b->profile;
    // The weapon's query: the view and radar distances, the near distance unused, then
    // the view, radar and weapon cones, in the order of the sensor record's words.
    SensorQuery q{};
    q.origin = pl;
    q.owner = o;
    q.flags = quick ? 0x806Fu : 0x6Fu;
    q.heatRange = p->viewDist;
    q.radarRange = p->radarDist;
    q.visualAngle = static_cast<u32>(p->viewFov);
    q.heatAngle = static_cast<u32>(p->radarFov);
    q.radarAngle = static_cast<u32>(w->cone);
    q.team = o->team;
    i32 c[6] = {};
    if (!collide_TestAgainstObject(&q, b->target, c)) return 0;
    pl->yaw += static_cast<u32>(c[3]);
    pl->pitch += static_cast<u32>(c[4]);
    // Half the weapon's cone in 1/256 turns, at least 1. A cone of 0x20000000 gives 17, so offsets
    // up to 16, or 22.5 degrees, pass in yaw and in pitch.
    const u32 half = static_cast<u32>(static_cast<i32>(static_cast<u32>(w->cone) | 0x2000000u) >> 25);
    if (static_cast<u32>(ai_RelativeAngle(0, static_cast<u32>(c[3]))) >= half ||
        static_cast<u32>(ai_RelativeAngle(0, static_cast<u32>(c[4]))) >= half)
        return 0;
    if (!turret) return 1;
    memcpy(b->latestAim, c, sizeof c);
    // The turret yaw is kept with the opposite sign and without the facing: an offset of
    // 0x10000000 with facing 0 is stored as 0xEFFFFFFF.
    b->latestAim[3] = static_cast<i32>(static_cast<u32>(-1 - c[3]) - static_cast<u32>(w->facing));
    if (w->flags & AIP_WEAPON_SLOW) {
        // The signed difference gives the shorter way round. While the gap is at least 17318416
        // per tick of the think period, about 23 degrees for a period of 16, the turret turns by
        // 34636833 (2.9 degrees) and holds fire. Once closer, it takes the new aim in one go and
        // may shoot.
        const i32 diff = static_cast<i32>(static_cast<u32>(b->latestAim[3]) - static_cast<u32>(b->aim[3]));
        const u32 gap = diff < 0 ? 0u - static_cast<u32>(diff) : static_cast<u32>(diff);
        if (gap >= static_cast<u32>(b->thinkPeriod) * 17318416u) {
            b->aim[3] = static_cast<i32>(static_cast<u32>(b->aim[3]) + (diff < 0 ? 0u - 34636833u : 34636833u));
            return 0;
        }
    }
    memcpy(b->aim, b->latestAim, sizeof b->aim);
    const bool helo = p->type == AIP_TYPE_HELO;
    const i32 cy = animchan_FindByName(helo ? "HELO_GUNYAW" : "VEHICLE_GUNYAW");
    const i32 cp = animchan_FindByName(helo ? "HELO_GUNPITCH" : "VEHICLE_GUNPITCH");
    // Channels take the upper 16 bits of the angle: a quarter turn, 0x40000000, becomes 0x4000.
    if (cy >= 0 && cy < ANIMCHAN_COUNT) animchan_Values[cy] = static_cast<i32>(static_cast<u32>(b->aim[3]) >> 16);
    if (cp >= 0 && cp < ANIMCHAN_COUNT) animchan_Values[cp] = static_cast<i32>(static_cast<u32>(b->aim[4]) >> 16);
    // The muzzle swings with the turret about its part's pivot.
    if (pt && part) {
        i32 s, co;
        fx_SinCos(static_cast<u32>(b->aim[3]), &s, &co);
        // Turns the muzzle's offset from the pivot in model space, with sine and cosine carrying
        // 22 fraction bits. A quarter turn takes an offset of (2, 0) to (0, 2). The height stays,
        // as pitch is not applied here.
        const i64 lx = pt->x - part->pivot[0], ly = pt->y - part->pivot[1];
        const i32 local[3] = {part->pivot[0] + static_cast<i32>((lx * co - ly * s) >> 22),
                              part->pivot[1] + static_cast<i32>((lx * s + ly * co) >> 22), pt->z};
        i32 out[3];
        fxmat_TransformPoint(&m, local, out);
        pl->x = out[0], pl->y = out[1], pl->z = out[2];
    }
    return 1;
}

namespace {

// Fires weapon 1 (primary) or 2 (secondary) if it has rounds, its interval has passed and the aim
// succeeds; returns true only when a round went off. The caller must make sure the object has a
// block.
bool tryWeapon(dcb* o, i32 which, i32 quick) {
    AiBlock* b = o->ai;
    const AiProfile* p = b->profile;
    const AiWeapon& w = which == 1 ? p->primary : p->secondary;
    i32& rounds = which == 1 ? b->primaryRounds : b->secondaryRounds;
    // Both times since the last shot share one word, the primary in the low half and the secondary
    // in the high half.
    const u32 timer = which == 1 ? (b->fireTimers & 0xFFFFu) : (b->fireTimers >> 16);
    if (rounds == 0 || timer < static_cast<u32>(w.interval)) return false;
    o->weaponNumber = w.weapon;
    Placement pl = o->place;
    if (!ai_AimWeapon(o, &pl, which == 1 ? b->primaryPointCount : b->secondaryPointCount,
                      which == 1 ? b->primaryPoints : b->secondaryPoints, &w, rounds, quick))
        return false;
    if (rounds > 0) --rounds;
    // The spread runs from 6 at skill 0 down to 2 at skill 4. The remainder counts steps of
    // 11930464, one degree each, so the worst gunner is up to 5 degrees off and the best at most
    // 1. Bit 15 of the same random value picks the side.
    const i32 spread = 6 - (b->aimSkill < 0 ? 0 : b->aimSkill > 4 ? 4 : b->aimSkill);
    for (i32 k = 0; k < 2; ++k) {
        const i32 r = fx_Random();
        const u32 dev = static_cast<u32>(aip_Trunc(static_cast<f64>(r % spread) * 11930464.0));
        u32& a = k == 0 ? pl.yaw : pl.pitch;
        a = (r & 0x8000) ? a - dev : a + dev;
    }
    wpnslots_FireRoundSound(&pl, o);
    // Clears the fired weapon's half alone, so the other weapon keeps its own waiting time.
    b->fireTimers = which == 1 ? (b->fireTimers & 0xFFFF0000u) : (b->fireTimers & 0xFFFFu);
    // Quick shots repeat the weapon of the last full shot, so they leave this choice as it is.
    if (!quick) b->lastWeapon = which;
    return true;
}

}  // namespace

// Fire control for one think: a full step at intervals of 16 ticks, quick repeat shots in between.
// With a think period of 4, three quick thinks are followed by a full one. Returns true when the
// full step fell due.
i32 ai_FireCadence(dcb* o, void (*manoeuvre)(dcb*)) {
    AiBlock* b = blockOf(o);
    if (!b) return 0;
    const u32 period = static_cast<u32>(b->thinkPeriod);
    // The halves are added and masked separately, so an overflow of the primary's time cannot
    // carry into the secondary's.
    const u32 lo = ((b->fireTimers & 0xFFFFu) + period) & 0xFFFFu, hi = ((b->fireTimers >> 16) + period) & 0xFFFFu;
    b->fireTimers = lo | (hi << 16);
    b->cadence += b->thinkPeriod;
    bool tick = false;
    if (b->cadence >= 16) b->cadence = 0, tick = true;
    // A unit out of weapons manoeuvres at every think, yet the return value still follows the
    // 16-tick step.
    if (tick || b->outOfWeapons) {
        if (manoeuvre) manoeuvre(o);
        // Read after the manoeuvre, which may have changed or dropped the target.
        dcb* t = b->target;
        if (!t) return tick;
        const bool helo = b->profile->type == AIP_TYPE_HELO;
        if (!passes(ai_RelativeAngle(o->place.yaw, ai_BearingTo(o, t)), coneOf(b->profile->viewFov, helo))) return tick;
        // The secondary is tried when the primary did not fire. If neither did, clearing
        // lastWeapon stops the quick shots until a full shot succeeds again.
        if (!tryWeapon(o, 1, 0) && !tryWeapon(o, 2, 0)) b->lastWeapon = 0;
    } else if (b->target && b->target->hp > 0 && b->lastWeapon) {
        tryWeapon(o, b->lastWeapon, 1);
    }
    return tick;
}

// Makes the present place and heading the goal, level and at speed 0, so no earlier goal keeps
// pulling the unit along.
void ai_HoldPosition(dcb* o, AiBlock* b) {
    b->desiredX = o->place.x, b->desiredY = o->place.y, b->desiredZ = o->place.z;
    b->desiredHeading = o->place.yaw;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = 0;
}

// Returns 0 while there is a waypoint to head for and 1 when the unit was told to hold. Goal types
// 2 and 3 pass ai_UpdateWaypoint but are no path to follow, so they hold as well.
i32 ai_AdvanceWaypoint(dcb* o, AiBlock* b) {
    if (ai_UpdateWaypoint(b, o) != 0 || b->goalType != 1 || !b->marker) {
        ai_HoldPosition(o, b);
        return 1;
    }
    if (b->wpDistance < b->wpRadius) {
        // The events carry the waypoint just reached, so they must go out before the index moves
        // on.
        event_SetGroupReachedWaypoint(o->group, static_cast<i32>(b->path), static_cast<i32>(b->waypoint));
        event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(b->path), static_cast<i32>(b->waypoint));
        const MissionPath& p = mission_Paths[b->path];
        // On a path of three, leaving waypoint 2 makes the index 3: a looping path goes back to 0,
        // a one-way path stays at 2.
        if (++b->waypoint >= p.count) {
            if (p.flags & 1) {
                // A one-way path ends at its last waypoint.
                b->waypoint = p.count ? p.count - 1 : 0;
                // With no goal left, later calls fail in ai_UpdateWaypoint and keep the unit
                // holding, so the arrival is not reported again.
                b->goalType = 0;
                ai_HoldPosition(o, b);
                return 1;
            }
            b->waypoint = 0;
        }
        // Distance and bearing still describe the waypoint just reached, so they are refreshed for
        // the new one before the caller steers by them.
        if (ai_UpdateWaypoint(b, o) != 0) {
            ai_HoldPosition(o, b);
            return 1;
        }
    }
    return 0;
}
