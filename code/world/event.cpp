// Mission events: the section reader, the schedule, the trigger chains and the actions.
#include "world/event.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/mem.h"
#include "net/net_hooks.h"
#include "render/render_hooks.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "units/player.h"
#include "world/dcb.h"
#include "world/mission.h"
#include "world/world_hooks.h"

// Loads a mission's events and plays them: event_ReadSection turns the section's bytes into three
// arrays, whose events name runs of triggers and actions by index. event_EvaluateSome then steps
// an eighth of the ordinary events per call through event_Evaluate, which tests the trigger chain,
// waits out delays and runs the actions. Conditions read group rows, object queries and the bit
// tables that the event_Set functions fill during play. The marker table must be filled before a
// read, since box numbers are resolved against it there. With no section held the counts are 0 and
// the evaluation loops do nothing.
MissionEvent* event_Events = nullptr;
MissionTrigger* event_Triggers = nullptr;
MissionAction* event_Actions = nullptr;
u32 event_EventCount = 0;
u32 event_TriggerCount = 0;
u32 event_ActionCount = 0;

u32 event_MissionFlags = 0;
u32 event_WinMask = 0;
u32 event_LoseMask = 0;
u32 event_RestartParity = 1;
u32 event_Phase = 0;

// One word per path within each group's block, one bit per waypoint: group 2, path 5, waypoint 3
// is bit 3 of word 2 * 128 + 5 = 261.
u32 event_GroupReachedWaypoint[EVENT_GROUPS * EVENT_PATHS];
u32 event_ObjectReachedWaypoint[EVENT_OBJECTS * EVENT_PATHS];
u32 event_GroupSpottedGroup[EVENT_GROUPS * 2];
u32 event_GroupAttackedGroup[EVENT_GROUPS * 2];
u32 event_ObjectSpottedGroup[EVENT_OBJECTS * 2];
u32 event_ObjectAttackedGroup[EVENT_OBJECTS * 2];
// Rows are objects here although the group does the spotting: 320 rows of 64 group bits, so
// readers and writers must both pass the object first.
u32 event_GroupSpottedObject[EVENT_OBJECTS * 2];
u32 event_GroupAttackedObject[EVENT_OBJECTS * 2];
// Ten words per row, since 320 object columns need 320 / 32 = 10.
u32 event_ObjectSpottedObject[EVENT_OBJECTS * 10];
u32 event_ObjectAttackedObject[EVENT_OBJECTS * 10];

namespace {

// Destroyed conditions needed before a listed mission's chains are judged by share.
constexpr u32 RELAXED_MIN_DESTROYED = 5;
// At least 72 in 100 of them.
constexpr i64 RELAXED_SHARE = 72;
constexpr u32 PLAYER_HOSTILE_ATTRIB = 0x200;
constexpr u32 SINGLE_PLAYER_OPTION = 0x20;

// Little-endian, byte by byte, so the result does not depend on the host's byte order and p may
// have any alignment.
u32 rd32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }

void clearRecords() {
    memset(event_GroupReachedWaypoint, 0, sizeof event_GroupReachedWaypoint);
    memset(event_ObjectReachedWaypoint, 0, sizeof event_ObjectReachedWaypoint);
    memset(event_GroupSpottedGroup, 0, sizeof event_GroupSpottedGroup);
    memset(event_GroupAttackedGroup, 0, sizeof event_GroupAttackedGroup);
    memset(event_ObjectSpottedGroup, 0, sizeof event_ObjectSpottedGroup);
    memset(event_ObjectAttackedGroup, 0, sizeof event_ObjectAttackedGroup);
    memset(event_GroupSpottedObject, 0, sizeof event_GroupSpottedObject);
    memset(event_GroupAttackedObject, 0, sizeof event_GroupAttackedObject);
    memset(event_ObjectSpottedObject, 0, sizeof event_ObjectSpottedObject);
    memset(event_ObjectAttackedObject, 0, sizeof event_ObjectAttackedObject);
}

// The setters and conditions apply these four checks before indexing the tables; setBit and
// testBit check nothing themselves.
bool isGroup(i32 g) { return g >= 0 && static_cast<u32>(g) < EVENT_GROUPS; }
bool isObject(i32 o) { return o >= 0 && static_cast<u32>(o) < EVENT_OBJECTS; }
bool isPath(i32 p) { return p >= 0 && static_cast<u32>(p) < EVENT_PATHS; }
bool isWaypoint(i32 w) { return w >= 0 && static_cast<u32>(w) < EVENT_WAYPOINTS; }

void setBit(u32* words, u32 word, u32 bit) { words[word] |= 1u << bit; }
i32 testBit(const u32* words, u32 word, u32 bit) { return (words[word] >> bit) & 1; }

// A pair of a first party (row) and a group or object column (col) whose rows hold
// `per` words.
i32 pairBit(const u32* words, i32 row, i32 col, u32 per) {
    // With per = 2, row 5 and column 40 fall in word 5 * 2 + 1 = 11, bit 8; with per = 10, row 5
    // and column 100 fall in word 53, bit 4.
    return testBit(words, static_cast<u32>(row) * per + static_cast<u32>(col) / 32, static_cast<u32>(col) % 32);
}
void setPair(u32* words, i32 row, i32 col, u32 per) {
    setBit(words, static_cast<u32>(row) * per + static_cast<u32>(col) / 32, static_cast<u32>(col) % 32);
}

// Null means either a count of 0 or no memory; the caller tells them apart by the count. The
// product cannot wrap, since each struct is as large as its file record and the reader has already
// held the total against the section's 32-bit size.
void* allocArray(u32 count, u32 size, const char* tag) {
    if (!count) return nullptr;
    void* block = mem_GetMemEx(count * size, 16, 0, tag);
    if (block) memset(block, 0, count * size);
    return block;
}

// Also works on a half-built set, as when the second allocation failed, and leaves nulls and zero
// counts so that a second call does nothing.
void freeArrays() {
    if (event_Events) mem_FreeMem(event_Events);
    if (event_Triggers) mem_FreeMem(event_Triggers);
    if (event_Actions) mem_FreeMem(event_Actions);
    event_Events = nullptr;
    event_Triggers = nullptr;
    event_Actions = nullptr;
    event_EventCount = event_TriggerCount = event_ActionCount = 0;
}

// The box-corner markers by number (a byte of their record, so 0..255): the table slots
// of the first two and the rectangle around all of them. Built once per section read,
// so a section of many box triggers is resolved in one pass over the markers.
constexpr i32 CORNER_NUMBERS = 256;
// slot holds indexes into dcb_Markers, filled for the first two markers only, while count runs on
// past two.
struct CornerSet {
    i32 count;
    i32 slot[2];
    i32 x0, x1, y0, y1;
};

// A marker's classA is its number. The first one seen for a number sets all four bounds, as the
// zeroed set would otherwise pull the rectangle to 0; later ones only widen it.
void indexCorners(CornerSet* sets) {
    memset(sets, 0, CORNER_NUMBERS * sizeof *sets);
    for (u32 i = 0; i < dcb_MarkerCount; ++i) {
        const dcb* m = &dcb_Markers[i];
        if (!m->typeIndex || !m->def || m->def->typeId != MISSION_BOX_CORNER) continue;
        if (m->classA < 0 || m->classA >= CORNER_NUMBERS) continue;
        CornerSet& c = sets[m->classA];
        if (c.count < 2) c.slot[c.count] = static_cast<i32>(i);
        if (!c.count || m->place.x < c.x0) c.x0 = m->place.x;
        if (!c.count || m->place.x > c.x1) c.x1 = m->place.x;
        if (!c.count || m->place.y < c.y0) c.y0 = m->place.y;
        if (!c.count || m->place.y > c.y1) c.y1 = m->place.y;
        ++c.count;
    }
}

// Null both for a number outside 0..255 and for one with no marker, so callers need a single test.
const CornerSet* cornersOf(const CornerSet* sets, i32 number) {
    return number >= 0 && number < CORNER_NUMBERS && sets[number].count ? &sets[number] : nullptr;
}

// A box trigger takes the first two corner markers of its number (B) as its corners.
void resolveBoxTrigger(MissionTrigger* t, const CornerSet* sets) {
    const CornerSet* c = cornersOf(sets, t->b);
    // With fewer than two corners there is no box. Kind 0 makes event_TestCondition give 0, so the
    // trigger reads false, or true when it is negated.
    if (!c || c->count < 2) {
        t->kind = 0;
        t->subKind = 0;
        return;
    }
    // b changes here from marker number to table slot, so this must run only once per trigger.
    // Number 7 with markers in slots 12, 40 and 55 gives b = 12 and c = 40.
    t->b = c->slot[0];
    t->c = c->slot[1];
    // Height counts as soon as one of the two corners lies off z = 0; a flag already set in the
    // file stays set.
    if (dcb_Markers[c->slot[0]].place.z != 0 || dcb_Markers[c->slot[1]].place.z != 0) t->flags |= TRIGGER_HEIGHT;
}

// An area action takes the rectangle around every corner marker of its number (A).
void resolveBoxAction(MissionAction* a, const CornerSet* sets) {
    const CornerSet* c = cornersOf(sets, a->a);
    // One marker is enough here, giving a rectangle of no extent; with none, kind 0 makes
    // event_RunAction skip the action.
    if (!c) {
        a->kind = 0;
        return;
    }
    // Corners at (100, 500) and (300, 200) give a = 100, c = 300, d = 200 and e = 500.
    a->a = c->x0;
    a->c = c->x1;
    a->d = c->y0;
    a->e = c->y1;
}

// The group number is checked before mission_Groups is indexed, so a group outside 0..63 fails
// every condition but the player one, even COND_DESTROYED.
i32 groupCondition(const MissionTrigger* t) {
    // Sub-kind 18 asks about the local player and reads no argument.
    if (t->subKind == COND_PLAYER_HOSTILE) {
        const dcb* p = player_State.object;
        return p && p->state && (p->state->attrib & PLAYER_HOSTILE_ATTRIB) ? 1 : 0;
    }
    if (!isGroup(t->a)) return 0;
    const MissionGroupRow& g = mission_Groups[t->a];
    switch (t->subKind) {
    case COND_SPOTTED_GROUP: return isGroup(t->b) && pairBit(event_GroupSpottedGroup, t->a, t->b, 2);
    case COND_ALERT_RED: return g.alert == 2;
    // Also holds for a row that never had members, which passes COND_UNHARMED as well.
    case COND_DESTROYED: return g.living == 0;
    case COND_ALIVE: return g.living >= 1;
    // Eight members with five living are three losses, enough for b = 3. In 64 bits the difference
    // can go below 0 without wrapping.
    case COND_LOSSES: return static_cast<i64>(g.members) - g.living >= t->b;
    case COND_REACHED:
        return isPath(t->b) && isWaypoint(t->c) &&
               testBit(event_GroupReachedWaypoint, static_cast<u32>(t->a) * EVENT_PATHS + static_cast<u32>(t->b),
                       static_cast<u32>(t->c));
    case COND_UNHARMED: return g.members == g.living;
    case COND_IN_BOX: return dcb_GroupInMarkerBox(t) ? 1 : 0;
    case COND_CARRIES: return dcb_GroupCarriesGroup(t->a, t->b) ? 1 : 0;
    case COND_AT_LEAST: return static_cast<i64>(g.living) >= t->b;
    case COND_ATTACKED_GROUP: return isGroup(t->b) && pairBit(event_GroupAttackedGroup, t->a, t->b, 2);
    case COND_ALERT_YELLOW: return g.alert == 1;
    // Object first, then group, to match the rows of this table and the next.
    case COND_SPOTTED_OBJECT: return isObject(t->b) && pairBit(event_GroupSpottedObject, t->b, t->a, 2);
    case COND_ATTACKED_OBJECT: return isObject(t->b) && pairBit(event_GroupAttackedObject, t->b, t->a, 2);
    default: return 0;
    }
}

// Takes the same sub-kinds as groups, but COND_LOSSES and COND_AT_LEAST weigh hit points against
// b. The first switch hands the object id to the dcb queries as it is; the second indexes the
// tables and so needs it below 320.
i32 objectCondition(const MissionTrigger* t) {
    if (t->subKind == COND_PLAYER_HOSTILE) return groupCondition(t);
    switch (t->subKind) {
    case COND_ALERT_RED: return dcb_ObjectAlertIs(t->a, 2) ? 1 : 0;
    case COND_DESTROYED: return dcb_ObjectAlive(t->a) ? 0 : 1;
    case COND_ALIVE: return dcb_ObjectAlive(t->a) ? 1 : 0;
    case COND_LOSSES: return dcb_ObjectHitPointsBelow(t->a, t->b) ? 1 : 0;
    case COND_UNHARMED: return dcb_ObjectUndamaged(t->a) ? 1 : 0;
    case COND_IN_BOX: return dcb_ObjectInMarkerBox(t) ? 1 : 0;
    case COND_CARRIES: return dcb_ObjectCarriesGroup(t->a, t->b) ? 1 : 0;
    case COND_AT_LEAST: return dcb_ObjectHitPointsAtLeast(t->a, t->b) ? 1 : 0;
    case COND_ALERT_YELLOW: return dcb_ObjectAlertIs(t->a, 1) ? 1 : 0;
    default: break;
    }
    // The rest read the interaction records.
    if (!isObject(t->a)) return 0;
    switch (t->subKind) {
    case COND_SPOTTED_GROUP: return isGroup(t->b) && pairBit(event_ObjectSpottedGroup, t->a, t->b, 2);
    case COND_REACHED:
        return isPath(t->b) && isWaypoint(t->c) &&
               testBit(event_ObjectReachedWaypoint, static_cast<u32>(t->a) * EVENT_PATHS + static_cast<u32>(t->b),
                       static_cast<u32>(t->c));
    case COND_ATTACKED_GROUP: return isGroup(t->b) && pairBit(event_ObjectAttackedGroup, t->a, t->b, 2);
    case COND_SPOTTED_OBJECT: return isObject(t->b) && pairBit(event_ObjectSpottedObject, t->a, t->b, 10);
    case COND_ATTACKED_OBJECT: return isObject(t->b) && pairBit(event_ObjectAttackedObject, t->a, t->b, 10);
    default: return 0;
    }
}

// TRIGGER_NEGATE is bit 0, so the exclusive OR flips the result; this needs event_TestCondition to
// return exactly 0 or 1.
i32 negated(const MissionTrigger* t) { return event_TestCondition(t) ^ static_cast<i32>(t->flags & TRIGGER_NEGATE); }

// The header's condition number (win or lose list, 1..4) shown with its message.
void showCondition(i32 n, bool win) {
    if (n < 1 || n > 4) return;
    // Bit 0 stays unused: condition 1 sets 0x2 and condition 4 sets 0x10.
    u32 bit = 1u << n;
    if (win) event_WinMask |= bit;
    else event_LoseMask |= bit;
    // Win conditions 1..4 read header bytes 188..191, lose conditions bytes 192..195. A byte of 7
    // gives the key STRWINMSG007 or STRLOSEMSG007.
    u8 number = mission_Header.bytes[(win ? 187 : 191) + n];
    char key[24];
    snprintf(key, sizeof key, win ? "STRWINMSG%03i" : "STRLOSEMSG%03i", number);
    const char* text = lang_GetMissionMsg(win ? "WinConditions" : "LoseConditions", key);
    overlay_ShowWinLoseText(text, win ? 1 : 0);
}

void runActions(const MissionEvent* e) {
    // The ranges were checked when the section was read.
    for (u32 i = 0; i < e->actionCount; ++i) event_RunAction(&event_Actions[e->firstAction + i]);
}

// Counts down by one evaluation step, computed signed: 0 or below ends it.
u16 countDown(u16 value, bool* ended) {
    // Put straight back into a u16, 100 - 128 would become 65508 and the wait would start over; as
    // an i32 it is -28 and ends as 0.
    i32 v = static_cast<i32>(value) - EVENT_STEP_MS;
    *ended = v <= 0;
    return static_cast<u16>(v <= 0 ? 0 : v);
}

}  // namespace

// The layout is three 32-bit counts, then all events, all triggers and all actions. The old
// section goes first, so a failed read leaves none, with used at 0. Box numbers are resolved last,
// once every record is in its array.
i32 event_ReadSection(const u8* data, u32 size, u32* used, const char** why) {
    event_Free();
    event_Phase = 0;
    if (used) *used = 0;
    const char* fault = nullptr;
    if (size < 12) {
        fault = "the events section is cut short";
    } else {
        u32 e = rd32(data), t = rd32(data + 4), a = rd32(data + 8);
        // Added up in 64 bits: a count of 0x10000000 times 32 would come to 0 in 32 bits and slip
        // past the size test.
        u64 need = 12 + static_cast<u64>(e) * EVENT_RECORD + static_cast<u64>(t) * EVENT_TRIGGER_RECORD +
                   static_cast<u64>(a) * EVENT_ACTION_RECORD;
        if (need > size) {
            fault = "the events section's counts run past the file";
        } else {
            event_Events = static_cast<MissionEvent*>(allocArray(e, sizeof(MissionEvent), "Events"));
            event_Triggers = static_cast<MissionTrigger*>(allocArray(t, sizeof(MissionTrigger), "Triggers"));
            event_Actions = static_cast<MissionAction*>(allocArray(a, sizeof(MissionAction), "Actions"));
            // A null array is a failure only where its count is above 0.
            if ((e && !event_Events) || (t && !event_Triggers) || (a && !event_Actions)) {
                fault = "no memory for the mission events";
                freeArrays();
            } else {
                event_EventCount = e;
                event_TriggerCount = t;
                event_ActionCount = a;
                const u8* p = data + 12;
                for (u32 i = 0; i < e; ++i, p += EVENT_RECORD) {
                    MissionEvent& v = event_Events[i];
                    v.flags = rd32(p);
                    v.firstTrigger = rd32(p + 4);
                    v.firstAction = rd32(p + 8);
                    // Countdowns and the triggered byte come from the file too, so an event can
                    // start out already triggered or in the middle of a wait.
                    v.rearmCountdown = rd16(p + 12);
                    v.rearmTime = rd16(p + 14);
                    v.delayCountdown = rd16(p + 16);
                    v.delay = rd16(p + 18);
                    v.triggered = p[20];
                    v.triggerCount = p[21];
                    v.actionCount = p[22];
                    v.reserved = p[23];
                    // A run past its array gives the event none of that kind.
                    if (static_cast<u64>(v.firstTrigger) + v.triggerCount > t) v.firstTrigger = 0, v.triggerCount = 0;
                    // Later code indexes by these runs without a further check. With 10 actions in
                    // all, first 8 and count 3 make 11 and the run is dropped, while count 2 is
                    // kept.
                    if (static_cast<u64>(v.firstAction) + v.actionCount > a) v.firstAction = 0, v.actionCount = 0;
                }
                for (u32 i = 0; i < t; ++i, p += EVENT_TRIGGER_RECORD) {
                    MissionTrigger& v = event_Triggers[i];
                    v.flags = rd32(p);
                    v.kind = rd32(p + 4);
                    v.subKind = rd32(p + 8);
                    v.a = static_cast<i32>(rd32(p + 12));
                    v.b = static_cast<i32>(rd32(p + 16));
                    v.c = static_cast<i32>(rd32(p + 20));
                    v.reserved[0] = rd32(p + 24);
                    v.reserved[1] = rd32(p + 28);
                }
                for (u32 i = 0; i < a; ++i, p += EVENT_ACTION_RECORD) {
                    MissionAction& v = event_Actions[i];
                    v.reserved = rd32(p);
                    v.kind = rd32(p + 4);
                    v.code = rd32(p + 8);
                    v.a = static_cast<i32>(rd32(p + 12));
                    v.b = static_cast<i32>(rd32(p + 16));
                    v.c = static_cast<i32>(rd32(p + 20));
                    v.d = static_cast<i32>(rd32(p + 24));
                    v.e = static_cast<i32>(rd32(p + 28));
                }
                // Static to keep the 256 sets off the stack; indexCorners refills them on each
                // read, so two reads must not overlap.
                static CornerSet corners[CORNER_NUMBERS];
                indexCorners(corners);
                for (u32 i = 0; i < t; ++i) {
                    MissionTrigger& v = event_Triggers[i];
                    if ((v.kind == TRIGGER_GROUP || v.kind == TRIGGER_OBJECT) && v.subKind == COND_IN_BOX)
                        resolveBoxTrigger(&v, corners);
                }
                for (u32 i = 0; i < a; ++i) {
                    MissionAction& v = event_Actions[i];
                    if (v.kind == ACTION_AREA_TEAM2 || v.kind == ACTION_AREA_TEAM1) resolveBoxAction(&v, corners);
                }
                if (used) *used = static_cast<u32>(need);
            }
        }
    }
    // Only a successful read flips it: from 1 at program start the first gives 0 and the second 1,
    // so a TRIGGER_PARITY condition holds on every second one.
    if (!fault) event_RestartParity ^= 1;
    if (why) *why = fault;
    return fault ? 0 : 1;
}

// Leaves the phase, the restart parity and the mission flags as they are; event_ReadSection resets
// the phase itself.
void event_Free() {
    freeArrays();
    clearRecords();
    event_WinMask = 0;
    event_LoseMask = 0;
}

// With 20 events, phase 3 covers events 3, 11 and 19. Each event is thus reached once in eight
// calls, the pace that EVENT_STEP_MS assumes.
void event_EvaluateSome() {
    u32 p = event_Phase;
    if (p < event_EventCount) {
        for (u32 i = p; i < event_EventCount; i += EVENT_PHASES) {
            MissionEvent* e = &event_Events[i];
            if (!(e->flags & (EVENT_AT_START | EVENT_AT_END))) event_Evaluate(e);
        }
    }
    // Moves on even when no event falls in this phase, or the other phases would never get their
    // turn.
    event_Phase = (p + 1) % EVENT_PHASES;
}

// Events run in index order, so one left triggered here is already seen by a TRIGGER_EVENT
// condition of a later one in the same pass.
void event_EvaluateStartEvents() {
    for (u32 i = 0; i < event_EventCount; ++i)
        if (event_Events[i].flags & EVENT_AT_START) event_Evaluate(&event_Events[i]);
}

void event_EvaluateEndEvents() {
    for (u32 i = 0; i < event_EventCount; ++i)
        if (event_Events[i].flags & EVENT_AT_END) event_Evaluate(&event_Events[i]);
}

// An event is either waiting out its delay, ready to be tested, or waiting to rearm. The delay is
// looked at first, so the triggers are not tested for a new start while one is pending.
void event_Evaluate(MissionEvent* e) {
    bool ended;
    if (e->delayCountdown != 0) {
        // A delay of 300 goes to 172, 44 and 0, so the actions run on the third step after the
        // triggers held.
        e->delayCountdown = countDown(e->delayCountdown, &ended);
        if (ended) {
            // The chain must still hold when the delay ends; otherwise the event drops back to
            // untriggered and can start afresh on a later step.
            if (event_TestTriggers(e)) {
                runActions(e);
            } else {
                e->triggered = 0;
                e->rearmCountdown = 0;
            }
        }
    } else if (e->rearmCountdown == 0) {
        // Triggered with no rearm wait means the event has had its turn, and it stays that way.
        if (e->triggered || !event_TestTriggers(e)) return;
        // Set before the actions and any delay, so TRIGGER_EVENT conditions see the event as
        // triggered while it is still waiting.
        e->triggered = 1;
        if (e->delay) e->delayCountdown = e->delay;
        else runActions(e);
        if (e->flags & EVENT_REPEATABLE) {
            // A rearm time of 1000 takes eight steps, since seven count off only 896. With none,
            // the event can be tested again on its next step, or after its pending delay.
            if (e->rearmTime) e->rearmCountdown = e->rearmTime;
            else e->triggered = 0;
        }
        // Leaves before the countdown below, so a fresh rearm time is not shortened in the step
        // that set it.
        return;
    }
    // Also reached from the delay branch, so the rearm time runs alongside the delay, not after
    // it.
    if (e->rearmCountdown != 0) {
        e->rearmCountdown = countDown(e->rearmCountdown, &ended);
        if (ended) e->triggered = 0;
    }
}

// Folds the chain from left to right without precedence: A OR B AND C is (A OR B) AND C. Every
// trigger is tested even when the result is settled, because the relaxed rule needs the full
// counts.
i32 event_TestTriggers(const MissionEvent* e) {
    u32 n = e->triggerCount;
    // An event without triggers is true at once; returning here also keeps a null trigger array
    // from being indexed.
    if (n == 0) return 1;
    const MissionTrigger* t = &event_Triggers[e->firstTrigger];
    u32 destroyedConds = 0;
    for (u32 i = 0; i < n; ++i)
        if (t[i].subKind == COND_DESTROYED) ++destroyedConds;
    // The relaxed rule needs a listed mission and at least five such conditions, and it can only
    // turn a false chain true.
    bool relaxed = mission_Header.listed && destroyedConds >= RELAXED_MIN_DESTROYED;

    i32 r = negated(&t[0]);
    u32 trueCount = r, trueDestroyed = r && t[0].subKind == COND_DESTROYED;
    for (u32 i = 1; i < n; ++i) {
        i32 ri = negated(&t[i]);
        // The operator sits on the trigger before this one, and OR wins where both bits are set.
        u32 op = t[i - 1].flags;
        if (op & TRIGGER_OR) r |= ri;
        else if (op & TRIGGER_XOR) r ^= ri;
        else r &= ri;
        if (ri) {
            ++trueCount;
            if (t[i].subKind == COND_DESTROYED) ++trueDestroyed;
        }
    }
    if (!relaxed || r) return r;
    // Enough of the destroyed conditions, counted in whole numbers, and all the others.
    bool share = static_cast<i64>(trueDestroyed) * 100 >= RELAXED_SHARE * destroyedConds;
    // Of five destroyed conditions four are enough (400 >= 360) and three are not (300 < 360),
    // while every other trigger must hold, whatever operators join them.
    bool others = trueCount - trueDestroyed == n - destroyedConds;
    return share && others ? 1 : 0;
}

// Returns 0 or 1 for every kind; an unknown kind, or the 0 left by resolveBoxTrigger, is false.
i32 event_TestCondition(const MissionTrigger* t) {
    switch (t->kind) {
    case TRIGGER_GROUP: return groupCondition(t);
    case TRIGGER_OBJECT: return objectCondition(t);
    case TRIGGER_EVENT:
        return t->a >= 0 && static_cast<u32>(t->a) < event_EventCount && event_Events[t->a].triggered ? 1 : 0;
    // Wraps the number as event_SetMissionFlag does, so both take 33 as flag 1.
    case TRIGGER_FLAG: return static_cast<i32>((event_MissionFlags >> (static_cast<u32>(t->a) & 31)) & 1);
    case TRIGGER_PARITY: return event_RestartParity == 1;
    case TRIGGER_SINGLE_PLAYER: return !GameSetup.networked && !(GameSetup.optionBits & SINGLE_PLAYER_OPTION);
    default: return 0;
    }
}

// An unknown kind does nothing, which is how an area action without corners is switched off. Kinds
// 3, 12, 13 and 21 are passed on whole, and only when code is not 0.
void event_RunAction(const MissionAction* a) {
    switch (a->kind) {
    case ACTION_FOLLOW_PATH: dcb_GroupFollowPath(a->a, a->b); break;
    case ACTION_KILL_GROUP: dcb_KillGroup(a->a); break;
    case ACTION_GROUP_ATTRIBUTE:
        if (a->code) dcb_ApplyGroupAttribute(a);
        break;
    case ACTION_DELETE_GROUP: dcb_DeleteGroup(a->a); break;
    case ACTION_MISSION_FLAG: event_SetMissionFlag(a->a, a->b); break;
    case ACTION_TEXT: gameloop_ShowTriggeredText(a->a); break;
    case ACTION_DIALOGUE: dlg_StartNumbered(a->a); break;
    case ACTION_GAME_OVER_1: server_GameOver(1); break;
    case ACTION_GAME_OVER_2: server_GameOver(2); break;
    case ACTION_GAME_OVER_0: server_GameOver(0); break;
    case ACTION_GROUP_SPEED: dcb_SetGroupSpeed(a->a, a->b); break;
    case ACTION_AREA_TEAM2:
    case ACTION_AREA_TEAM1:
        if (a->code) dcb_ApplyAreaAttribute(a);
        break;
    case ACTION_WIN: showCondition(a->a, true); break;
    case ACTION_LOSE: showCondition(a->a, false); break;
    case 16: dcb_SetGroupTeam(a->a, a->b); break;
    case 17: dcb_RenumberGroup(a->a, a->b); break;
    case 18: dcb_MoveGroupToMarker(a->a, a->b); break;
    // From here up to kind 26, a names a single object, where the kinds just before took a group.
    case 19: dcb_ObjectFollowPath(a->a, a->b); break;
    case 20: dcb_KillObject(a->a); break;
    case 21:
        if (a->code) dcb_ApplyObjectAttribute(a);
        break;
    case 22: dcb_DeleteObject(a->a); break;
    case 23: dcb_SetObjectSpeed(a->a, a->b); break;
    case 24: dcb_SetObjectTeam(a->a, a->b); break;
    case 25: dcb_SetObjectGroup(a->a, a->b); break;
    case 26: dcb_MoveObjectToMarker(a->a, a->b); break;
    case ACTION_SPAWN_EFFECT: event_SpawnMarkerEffect(a->a); break;
    default: break;
    }
}

// The return value says whether the event exists, not whether it has triggered; value is left
// untouched when it does not.
i32 event_GetTriggeredFlag(i32 event, i32* value) {
    if (event < 0 || static_cast<u32>(event) >= event_EventCount) return 0;
    if (value) *value = event_Events[event].triggered;
    return 1;
}

void event_GetWinLoseMasks(u32* win, u32* lose) {
    if (win) *win = event_WinMask;
    if (lose) *lose = event_LoseMask;
}

// A shift by 32 or more is undefined, so the number is cut to 0..31 first.
void event_SetMissionFlag(i32 bit, i32 on) {
    u32 mask = 1u << (static_cast<u32>(bit) & 31);
    if (on) event_MissionFlags |= mask;
    else event_MissionFlags &= ~mask;
}

// Takes the first marker of the right type and number in table order and stops there; without one
// nothing is spawned.
void event_SpawnMarkerEffect(i32 number) {
    for (u32 i = 0; i < dcb_MarkerCount; ++i) {
        dcb* m = &dcb_Markers[i];
        if (!m->typeIndex || !m->def || m->def->typeId != MISSION_MOVE_MARKER || m->classA != number) continue;
        PtlEmitterRequest r{};
        r.mode = 2;
        r.name = m->markerText;
        r.position[0] = m->place.x;
        r.position[1] = m->place.y;
        r.position[2] = m->place.z;
        ptl_SpawnEmitter(&r);
        return;
    }
}

void event_SetGroupReachedWaypoint(i32 group, i32 path, i32 waypoint) {
    if (!isGroup(group) || !isPath(path) || !isWaypoint(waypoint)) return;
    setBit(event_GroupReachedWaypoint, static_cast<u32>(group) * EVENT_PATHS + static_cast<u32>(path),
           static_cast<u32>(waypoint));
}

// Kept apart from the group table: an object's arrival recorded here does not satisfy a group's
// COND_REACHED.
void event_SetObjectReachedWaypoint(i32 object, i32 path, i32 waypoint) {
    if (!isObject(object) || !isPath(path) || !isWaypoint(waypoint)) return;
    setBit(event_ObjectReachedWaypoint, static_cast<u32>(object) * EVENT_PATHS + static_cast<u32>(path),
           static_cast<u32>(waypoint));
}

// One direction only: that a has spotted b does not record that b has spotted a, which needs its
// own call.
void event_SetGroupSpottedGroup(i32 a, i32 b) {
    if (isGroup(a) && isGroup(b)) setPair(event_GroupSpottedGroup, a, b, 2);
}

void event_SetGroupAttackedGroup(i32 a, i32 b) {
    if (isGroup(a) && isGroup(b)) setPair(event_GroupAttackedGroup, a, b, 2);
}

void event_SetObjectSpottedGroup(i32 object, i32 group) {
    if (isObject(object) && isGroup(group)) setPair(event_ObjectSpottedGroup, object, group, 2);
}

void event_SetObjectAttackedGroup(i32 object, i32 group) {
    if (isObject(object) && isGroup(group)) setPair(event_ObjectAttackedGroup, object, group, 2);
}

// Takes the group first but stores by object row, the order in which groupCondition reads it back.
void event_SetGroupSpottedObject(i32 group, i32 object) {
    if (isObject(object) && isGroup(group)) setPair(event_GroupSpottedObject, object, group, 2);
}

void event_SetGroupAttackedObject(i32 group, i32 object) {
    if (isObject(object) && isGroup(group)) setPair(event_GroupAttackedObject, object, group, 2);
}

// The row width must be the 10 that objectCondition reads with; with 2, the rows would overlap.
void event_SetObjectSpottedObject(i32 a, i32 b) {
    if (isObject(a) && isObject(b)) setPair(event_ObjectSpottedObject, a, b, 10);
}

void event_SetObjectAttackedObject(i32 a, i32 b) {
    if (isObject(a) && isObject(b)) setPair(event_ObjectAttackedObject, a, b, 10);
}
