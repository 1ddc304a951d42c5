// The AI of computer units: AI blocks (the state of one unit's mind), the state table
// of 24 handler sets, the message queue, the think protocol, and what the mission, the
// world and the debug page ask of them.
//
// Nothing of it reaches a file or the network: the blocks hold native words, and object
// references in messages are global object indexes.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "units/aip.h"

struct dcb;
struct ModelPoint;

constexpr u32 AI_BLOCKS = 256;
constexpr u32 AI_MESSAGES = 1024;
// The most messages one dispatch pass looks at: a handler posting to itself without
// delay would otherwise keep the pass going for ever; the rest wait a tick.
constexpr u32 AI_DISPATCH_LIMIT = 2048;
constexpr i32 AI_POINTS = 10;

// State ids.
enum AiState : i32 {
    AIS_NULL = 0,
    AIS_HELO_LAND = 6,
    AIS_HELO_FOLLOWWP = 7,
    AIS_HELO_COMBAT = 8,
    AIS_HELO_HUNT = 9,
    AIS_HELO_EVADE = 10,
    AIS_HELO_FORMATION = 11,
    AIS_HELO_RETURNTOBASE = 12,
    AIS_HELO_DYING = 13,
    AIS_HELO_PRETTY = 14,
    AIS_HELO_DEAD = 15,
    AIS_GROUND_FOLLOWWP = 16,
    AIS_GROUND_COMBAT = 17,
    AIS_GROUND_EVADE = 18,
    AIS_GROUND_FORMATION = 19,
    AIS_GROUND_RETURNTOBASE = 20,
    AIS_GROUND_DYING = 21,
    AIS_GROUND_PRETTY = 22,
    AIS_GROUND_DEAD = 23,
    AIS_COUNT = 24,
};

// Message types.
constexpr u32 AIMSG_ATTACKED = 1;
constexpr u32 AIMSG_DYING = 3;
constexpr u32 AIMSG_DEAD = 4;
constexpr u32 AIMSG_DESTROYED = 5;
constexpr u32 AIMSG_ALERT = 6;
constexpr u32 AIMSG_MODE = 7;
constexpr u32 AIMSG_AIMSKILL = 8;
constexpr u32 AIMSG_DRIVESKILL = 9;
constexpr u32 AIMSG_COMBATSPEED = 10;
constexpr u32 AIMSG_PATROLSPEED = 11;
constexpr u32 AIMSG_ALARM = 12;

struct AiMessage {
    u32 type;
    u16 unused;
    u16 block;    // AI block number
    f32 delay;    // seconds; 0 = at the next dispatch
    u32 param;    // an object is passed as its global index
    u32 unused2;
};
static_assert(sizeof(AiMessage) == 20, "the message record");

// A manoeuvre step: {step number, function}; the function's result ends the step at 0.
typedef i32 (*AiStepFn)(dcb* object);
struct AiStepEntry {
    i32 step;
    AiStepFn fn;
};

struct AiStepRecord {
    i32 step;     // index into the state's step table (the ground evade keeps 1)
    i32 angle;    // heading offset of the ground evade
    i32 flag;     // turning flag of the ground evade
    i32 result;   // of the last step call
    i32 timer;    // ticks
    i32 side;     // 1 turns one way, 0 the other
    u16 wash;     // rotor-wash handle
    u16 pad;
};

struct AiBlock {
    dcb* owner;  // null = free
    AiProfile* profile;
    AiStepRecord* steps;
    i32 state;
    i32 nextState;
    i32 defaultState;
    i32 thinkPeriod;
    i32 cadence;
    i32 counterTimer;
    i32 thinkCount;
    i32 clearance;
    i32 wreckClearance;
    u32 goalType;  // waypoint kind: 0 none, 1 path waypoint (2, 3 carry no position)
    u32 path;
    u32 waypoint;
    dcb* marker;
    i32 turnOverride;  // spare: a turn rate that replaces the profile's (a dying aircraft)
    i32 spare18[2];
    u32 wpBearing;
    i32 wpDistance;
    i32 wpRadius;
    u32 wpHeading;
    i32 spare24[11];
    dcb* assigned;
    dcb* target;
    dcb* attacker;
    i32 lostTimer;
    i32 aimSkill;
    i32 driveSkill;
    i32 requestedAlert;
    i32 alert;
    i32 outOfWeapons;
    i32 combatSpeed;
    i32 patrolSpeed;
    u32 fireTimers;  // low half primary, high half secondary
    i32 primaryRounds;
    i32 secondaryRounds;
    i32 primaryPointCount;
    ModelPoint* primaryPoints[AI_POINTS];
    i32 secondaryPointCount;
    ModelPoint* secondaryPoints[AI_POINTS];
    i32 lastWeapon;  // 0 none, 1 primary, 2 secondary
    u32 muzzleCountdown;
    u32 flags;       // 1 = fly at the waypoint markers' heights
    i32 sweepDir[2];   // the two ramps: +1 rising, -1 falling, 0 still
    i32 sweepRate[2];  // per tick, at least 1
    i32 sweepValue[2]; // 0 .. 65536
    i32 aim[6];        // applied aim (word 3 turret yaw, word 4 turret pitch)
    i32 latestAim[6];
    i32 desiredX, desiredY, desiredZ;
    u32 desiredHeading;
    i32 desiredPitch, desiredRoll;
    i32 spare98;
    i32 desiredSpeed;
    i32 climbRate;
    i32 spare101;
};

struct AiStateHandlers {
    void (*enter)(dcb* object);
    void (*tick)(dcb* object);
    void (*exit)(dcb* object);
    i32 (*message)(dcb* object, const AiMessage* message);
};

// The pool; a block's number is its place in it.
extern AiBlock ai_Blocks[AI_BLOCKS];
extern AiStepRecord ai_StepRecords[AI_BLOCKS];
extern AiMessage ai_Messages[AI_MESSAGES];
extern u32 ai_MessageCount;
extern AiStateHandlers ai_StateTable[AIS_COUNT];
// Cycles 0..15, one step per unit created: spreads the first think over 16 ticks.
extern i32 ai_ThinkStagger;

void ai_ResetAll();
// The first free block for the object with its profile ("%s.aip" or "XYZ.txt" as
// named); nothing when all are taken. A full profile table leaves the block with an
// empty profile of its own.
AiBlock* ai_AttachBlock(dcb* object, const char* profileName);
// The block's number (0..255), -1 for a record outside the pool.
i32 ai_BlockIndex(const AiBlock* block);

void ai_PostMessage(const AiMessage* message);
// Posts a message of the type to the object's own block.
void ai_PostToSelf(dcb* object, u32 type, u32 param, f32 delay = 0.0f);
void ai_DispatchMessages();
void ai_DispatchTick();
i32 ai_HandleCommonMessage(dcb* object, const AiMessage* message);
// Completes a pending switch: exit of the current state, enter of the next.
void ai_SwitchState(dcb* object);
// The think protocol of the two classes (evade state 10 or 18, pretty state 14 or 22).
void ai_Think(dcb* object, i32 event, i32 evadeState, i32 prettyState);

void ai_SetMode(AiBlock* block, i32 mode);
void ai_AlertFriends(dcb* object);
void ai_ForgetTarget(dcb* object);
void ai_ClearAssignedObject(AiBlock* block, i32 objectId);
const char* ai_StateName(i32 id);
i32 ai_StateIdByName(const char* name);
void ai_GetDebugLines(dcb* object, char** lines, i32* width, i32* count);
void ai_StepRamps(dcb* object);
// Starts a ramp: direction -1, 0 or +1 over the seconds (16.16).
void ai_StartRamp(AiBlock* block, i32 ramp, i32 direction, i32 seconds);
i32 ai_HoverHeight(dcb* object, i32 radius);
i32 ai_GroundHeight(dcb* object);
i32 ai_UpdateWaypoint(AiBlock* block, dcb* object);
// Every desired word set to staying where the object is.
void ai_HoldPosition(dcb* object, AiBlock* block);
// The waypoint-following step shared by the air and ground states: a waypoint reached is
// recorded and the next one taken (a one-way path ends at its last); 1, with the unit
// told to hold its position, when there is no waypoint to head for.
i32 ai_AdvanceWaypoint(dcb* object, AiBlock* block);
// The platform-aware height under a point offset from the object, over an extent.
i32 ai_ProbeHeight(dcb* object, i32 dx, i32 dy, i32 extent);

// Words add and subtract as the 32-bit registers they were: profile values and far
// flights wrap instead of overflowing.
inline i32 ai_Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 ai_Sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 ai_Neg(i32 a) { return static_cast<i32>(0u - static_cast<u32>(a)); }
// v clamped to plus or minus the limit's magnitude.
inline i32 ai_Clamp(i32 v, i32 limit) {
    const i64 l = limit < 0 ? -static_cast<i64>(limit) : limit;
    return v > l ? static_cast<i32>(l) : v < -l ? static_cast<i32>(-l) : v;
}

// Shared helpers of the states.
void ai_RaiseAlarm(dcb* object);
// The state block's alert byte and the requested and current alert back to 0.
void ai_Calm(dcb* object);
// Sets the next state and runs its enter handler at once.
void ai_EnterNow(dcb* object, i32 state);
// The message handler of the moving states: the common messages, then an attack
// stores the attacker and (unless the profile's evade flags hold NO_ACTION, or evade is
// false) asks for the evade state, and the dying and dead messages ask for theirs.
i32 ai_MovingStateMessage(dcb* object, const AiMessage* message, i32 evadeState, i32 dyingState, i32 deadState,
                          bool evade);
// The dying states' handler: only the dead message, which asks for the dead state.
i32 ai_DyingStateMessage(dcb* object, const AiMessage* message, i32 deadState);
// The patrol ticks (following waypoints or in formation): without hit points the death
// check; else, unless the combat flags hold NO_ACTION, a target found is recorded as
// spotted and taken and the combat state asked for; else the waypoint step.
void ai_PatrolTick(dcb* object, void (*deathCheck)(dcb* object), dcb* (*select)(dcb* object), i32 combatState,
                   void (*follow)(dcb* object, AiBlock* block));
// The formation states' enter: think period 16, calm.
void ai_FormationEnter(dcb* object);
// The combat ticks: without hit points the death check; a target without hit points is
// dropped; otherwise the fire cadence with the manoeuvre.
void ai_CombatTick(dcb* object, void (*deathCheck)(dcb* object), void (*manoeuvre)(dcb* object));
// The counter timer goes down by the step while it is positive.
void ai_CounterCountDown(AiBlock* block, i32 step);
// COUNTER in the evade flags keeps the counter timer from going below 0.
void ai_CounterFloor(AiBlock* block);
// The end of the dead states' enter: the time of death kept, the object forgotten as a
// target, its own target dropped, a slow think.
void ai_SettleDead(dcb* object);
// The turn rate in force: the block's override, else the profile's.
i32 ai_TurnRate(const AiBlock* block);
// Moving: the approximate horizontal speed is at least 1057 (about 1 m/s).
bool ai_IsMoving(const dcb* object);
i32 ai_HorizontalSpeed(const dcb* object);
u32 ai_BearingTo(const dcb* from, const dcb* to);
i32 ai_Distance2(const dcb* a, const dcb* b);
i32 ai_Distance3(const dcb* a, const dcb* b);
// Relative angle in 1/256 turns (0 ahead, 128 behind); the unfolded value through raw.
i32 ai_RelativeAngle(u32 heading, u32 bearing, i32* raw = nullptr);
void ai_RecordSpotted(dcb* object, dcb* target);
// The speed of an object as the chase code sees it.
i32 ai_TargetSpeed(const dcb* target);

// Target choice (signedCone: the air units' cone rule) and gunnery.
dcb* ai_SelectTarget(dcb* object, bool signedCone);
i32 ai_AimWeapon(dcb* object, Placement* place, i32 pointCount, ModelPoint** points, const AiWeapon* weapon,
                 i32 rounds, i32 quick);
// The fire cadence of the combat ticks: the manoeuvre runs on its ticks; 1 when this was
// a manoeuvre tick.
i32 ai_FireCadence(dcb* object, void (*manoeuvre)(dcb* object));
