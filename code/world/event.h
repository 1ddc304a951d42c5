// Mission events: each event has a chain of triggers (conditions on groups, objects,
// other events and mission flags) and a list of actions. The mission file carries them
// in its events section; the server frame evaluates an eighth of them each frame, so
// every event is looked at every 8th frame (128 ms), start and end events once.
//
// The interaction records remember who has spotted, attacked or reached what: one bit
// per pair, set by the AI, the rounds and the path followers, never cleared during a
// mission. Groups are 0..63, object ids below 320, paths below 128 and waypoints below
// 32; anything outside reads false and is never set.
#pragma once
#include "platform/types.h"

constexpr u32 EVENT_RECORD = 24;
constexpr u32 EVENT_TRIGGER_RECORD = 32;
constexpr u32 EVENT_ACTION_RECORD = 32;
constexpr u32 EVENT_GROUPS = 64;
constexpr u32 EVENT_OBJECTS = 320;
constexpr u32 EVENT_PATHS = 128;
constexpr u32 EVENT_WAYPOINTS = 32;
constexpr u32 EVENT_PHASES = 8;
constexpr i32 EVENT_STEP_MS = 128;  // what every evaluation counts down

// Event flags.
constexpr u32 EVENT_REPEATABLE = 0x1;
constexpr u32 EVENT_AT_START = 0x2;
constexpr u32 EVENT_AT_END = 0x4;
// Trigger flags.
constexpr u32 TRIGGER_NEGATE = 0x1;
constexpr u32 TRIGGER_OR = 0x2;   // combines with the next trigger by OR
constexpr u32 TRIGGER_XOR = 0x4;  // ... by exclusive OR (neither: AND)
constexpr u32 TRIGGER_HEIGHT = 0x8;  // the box test includes height

// Trigger kinds and the sub-kinds of kinds 1 and 2.
constexpr u32 TRIGGER_GROUP = 1;
constexpr u32 TRIGGER_OBJECT = 2;
constexpr u32 TRIGGER_EVENT = 3;
constexpr u32 TRIGGER_FLAG = 4;
constexpr u32 TRIGGER_PARITY = 5;
constexpr u32 TRIGGER_SINGLE_PLAYER = 6;
constexpr u32 COND_SPOTTED_GROUP = 1;
constexpr u32 COND_ALERT_RED = 3;
constexpr u32 COND_DESTROYED = 4;
constexpr u32 COND_ALIVE = 5;
constexpr u32 COND_LOSSES = 6;
constexpr u32 COND_REACHED = 7;
constexpr u32 COND_UNHARMED = 9;
constexpr u32 COND_IN_BOX = 10;
constexpr u32 COND_CARRIES = 11;
constexpr u32 COND_AT_LEAST = 12;
constexpr u32 COND_ATTACKED_GROUP = 13;
constexpr u32 COND_ALERT_YELLOW = 14;
constexpr u32 COND_SPOTTED_OBJECT = 16;
constexpr u32 COND_ATTACKED_OBJECT = 17;
constexpr u32 COND_PLAYER_HOSTILE = 18;

// Action kinds (1..27).
constexpr u32 ACTION_FOLLOW_PATH = 1;
constexpr u32 ACTION_KILL_GROUP = 2;
constexpr u32 ACTION_GROUP_ATTRIBUTE = 3;
constexpr u32 ACTION_DELETE_GROUP = 4;
constexpr u32 ACTION_MISSION_FLAG = 5;
constexpr u32 ACTION_TEXT = 6;
constexpr u32 ACTION_DIALOGUE = 7;
constexpr u32 ACTION_GAME_OVER_1 = 8;
constexpr u32 ACTION_GAME_OVER_2 = 9;
constexpr u32 ACTION_GAME_OVER_0 = 10;
constexpr u32 ACTION_GROUP_SPEED = 11;
constexpr u32 ACTION_AREA_TEAM2 = 12;
constexpr u32 ACTION_AREA_TEAM1 = 13;
constexpr u32 ACTION_WIN = 14;
constexpr u32 ACTION_LOSE = 15;
constexpr u32 ACTION_SPAWN_EFFECT = 27;

// An event as the file has it; the first-trigger and first-action words stay indexes
// into the trigger and action arrays.
struct MissionEvent {
    u32 flags;
    u32 firstTrigger;
    u32 firstAction;
    u16 rearmCountdown;  // ms; run-time state
    u16 rearmTime;       // ms
    u16 delayCountdown;  // ms; run-time state
    u16 delay;           // ms
    u8 triggered;  // run-time state
    u8 triggerCount;
    u8 actionCount;
    u8 reserved;
};

// The words of a trigger record: flags, kind, sub-kind, arguments A, B and C. A box
// trigger's B and C hold its two corner markers' table slots once the section is read.
struct MissionTrigger {
    u32 flags;
    u32 kind;
    u32 subKind;
    i32 a, b, c;
    u32 reserved[2];
};

// The words of an action record: kind, attribute code, arguments A and B, and three
// more (the attribute kinds' second and third values; the area kinds' box: x min in A,
// x max in C, y min in D, y max in E once the section is read).
struct MissionAction {
    u32 reserved;
    u32 kind;
    u32 code;
    i32 a, b, c, d, e;
};

extern MissionEvent* event_Events;
extern MissionTrigger* event_Triggers;
extern MissionAction* event_Actions;
extern u32 event_EventCount;
extern u32 event_TriggerCount;
extern u32 event_ActionCount;

// The 32 mission flags (action 5), the win and lose masks (bit n for condition n),
// the restart parity flag (1 at program start, flipped by every section read) and the
// evaluation phase 0..7 (0 after every read).
extern u32 event_MissionFlags;
extern u32 event_WinMask;
extern u32 event_LoseMask;
extern u32 event_RestartParity;
extern u32 event_Phase;

// The interaction records, word for word as saved missions store them.
extern u32 event_GroupReachedWaypoint[EVENT_GROUPS * EVENT_PATHS];
extern u32 event_ObjectReachedWaypoint[EVENT_OBJECTS * EVENT_PATHS];
extern u32 event_GroupSpottedGroup[EVENT_GROUPS * 2];
extern u32 event_GroupAttackedGroup[EVENT_GROUPS * 2];
extern u32 event_ObjectSpottedGroup[EVENT_OBJECTS * 2];
extern u32 event_ObjectAttackedGroup[EVENT_OBJECTS * 2];
extern u32 event_GroupSpottedObject[EVENT_OBJECTS * 2];
extern u32 event_GroupAttackedObject[EVENT_OBJECTS * 2];
extern u32 event_ObjectSpottedObject[EVENT_OBJECTS * 10];
extern u32 event_ObjectAttackedObject[EVENT_OBJECTS * 10];

// Reads the events section from the bytes at data (size bytes available): frees the
// previous section and clears the records, masks and counts first, then resolves the
// box markers against the marker table and flips the restart parity flag. 1 with the
// bytes used; 0 with a reason when the section does not fit the bytes or memory runs
// out (then no section is held).
i32 event_ReadSection(const u8* data, u32 size, u32* used, const char** why);
// Frees the section and clears the interaction records, counts and masks.
void event_Free();

void event_EvaluateSome();
void event_EvaluateStartEvents();
void event_EvaluateEndEvents();
// One event's evaluation step, as the schedule runs it.
void event_Evaluate(MissionEvent* event);
// The result of an event's trigger chain (1 or 0).
i32 event_TestTriggers(const MissionEvent* event);
// The result of one trigger, its negation not applied.
i32 event_TestCondition(const MissionTrigger* trigger);
void event_RunAction(const MissionAction* action);

// 1 with the event's triggered byte, 0 for an event outside the section.
i32 event_GetTriggeredFlag(i32 event, i32* value);
void event_GetWinLoseMasks(u32* win, u32* lose);
void event_SetMissionFlag(i32 bit, i32 on);
// The particle effect named by the type-6088 marker with that number, at the marker.
void event_SpawnMarkerEffect(i32 number);

void event_SetGroupReachedWaypoint(i32 group, i32 path, i32 waypoint);
void event_SetObjectReachedWaypoint(i32 object, i32 path, i32 waypoint);
void event_SetGroupSpottedGroup(i32 a, i32 b);
void event_SetGroupAttackedGroup(i32 a, i32 b);
void event_SetObjectSpottedGroup(i32 object, i32 group);
void event_SetObjectAttackedGroup(i32 object, i32 group);
void event_SetGroupSpottedObject(i32 group, i32 object);
void event_SetGroupAttackedObject(i32 group, i32 object);
void event_SetObjectSpottedObject(i32 a, i32 b);
void event_SetObjectAttackedObject(i32 a, i32 b);
