// The player's helicopter, the Kestrin (class "kstn"): its class functions, the pilot
// commands, the flight model that turns the pilot controls into lift, attitude rates
// and velocity, the ground, water and platform contact, the rotor strikes, the gear,
// bay doors and rotor, the flight constants file "kxctrl.cfg" and the record the HUD
// reads. Only the local craft flies; a remote craft glides to its last network
// placement. Everything is integer 16.16 (positions, speeds), turn units (angles) and
// 2^22 (sines) with 64-bit products, except the shake and wobble sines, the sound
// range mapping and the two drag constants. Main thread, inside the game tick.
//
// The craft's own words live in a record per organic slot (kstn_Crafts), beside the
// object record.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "world/dcb.h"

// Craft flags.
constexpr u32 KSTN_GEAR_LEG_A = 0x1;
constexpr u32 KSTN_GEAR_LEG_C = 0x2;
constexpr u32 KSTN_GEAR_LEG_B = 0x4;
constexpr u32 KSTN_GEAR_DOWN = 0x8;
constexpr u32 KSTN_ENGINE_ON = 0x10;
constexpr u32 KSTN_LEFT_WING = 0x40;
constexpr u32 KSTN_RIGHT_WING = 0x80;
constexpr u32 KSTN_BAYS_OPEN = 0x400;
constexpr u32 KSTN_BAYS_FITTED = 0x800;
constexpr u32 KSTN_SET_AT_INIT = 0x1000;
constexpr u32 KSTN_SETUP_MIRROR = 0x2000;
constexpr u32 KSTN_LOOK_LOCK = 0x4000;
constexpr u32 KSTN_ON_GROUND = 0x10000;
constexpr u32 KSTN_ANALOG_COLLECTIVE = 0x20000;
constexpr u32 KSTN_REARMING = 0x40000;
constexpr u32 KSTN_INIT_FLAGS = 0x4381F;

constexpr i32 KSTN_ROTOR_FULL = 298261600;
// The slow blades show below two thirds of full speed, the blurred discs above one third.
constexpr i32 KSTN_ROTOR_SLOW = 198841066;
constexpr i32 KSTN_ROTOR_BLUR = 99420533;
constexpr i32 KSTN_COLLECTIVE_MAX = 8191;
constexpr i32 KSTN_COLLECTIVE_STEP = 2400;  // 16.16 height per collective step
constexpr i32 KSTN_GRAVITY = 1336;
constexpr i32 KSTN_MAX_SPEED = 64 * 65536;       // 16.16 per tick
constexpr i32 KSTN_WORLD_EDGE = 0x40000000;      // 16384 units from the origin
constexpr i32 KSTN_STATIONS = 14;
constexpr i32 KSTN_HUD_WORDS = 95;
constexpr i32 KSTN_HUD_OBJECTS = 64;
// The object flag the projectile code sets on a shooter of looping-sound ammunition.
constexpr u32 KSTN_LOOPING_FIRE = 0x800;

// Damage bits.
constexpr u16 KSTN_DAMAGE_ROTOR = 0x0004;
constexpr u16 KSTN_DAMAGE_IMPACT = 0x0100;

// Pilot controls of one tick. Word A: low 4 bits an altitude code 1..15 (codes of one
// tick OR together), KSTN_A_*; word B: KSTN_B_*.
constexpr u32 KSTN_A_ALT_CODE = 0xF;
constexpr u32 KSTN_A_LOOK_LOCK = 0x10;
constexpr u32 KSTN_A_STRAFE = 0x40;
constexpr u32 KSTN_A_COLLECTIVE = 0x100;
constexpr u32 KSTN_A_POP_UP = 0x200;
constexpr u32 KSTN_B_GEAR = 0x20;
constexpr u32 KSTN_B_BAYS = 0x40;

struct PilotControls {
    u32 a;
    u32 b;
    i16 pitch, spare, strafe, collective, turn, lookPitch, lookTurn;
    u8 pitchSet;  // a pitch key has set the pitch axis this tick
};
extern PilotControls kstn_Controls;

// The class words of a craft.
struct KstnCraft {
    u32 flags;
    i32 rotorSpeed;  // 0 .. KSTN_ROTOR_FULL
    u32 rotorAngle;
    i32 lastCollectiveAxis;
    i32 collective;        // 0 .. 8191
    i32 collectiveTarget;  // 0 = none
    i32 prevCollective;
    i32 clearance;  // 16.16 depth of the lowest point below the origin
    dcb* terrainAim;
    i16 rudder;
    u16 engineLevel;
    u16 gearDoor, gear, gearB;  // 0 up .. 65535 down
    u16 bays;                   // 0 open .. 65535 closed
    i16 lookYaw, lookPitch;     // high 16 bits of turn units
    i16 copilotYaw, copilotPitch;
    i16 gunYaw, gunPitch;
    u16 gunRounds;
    u8 stations[KSTN_STATIONS];  // low nibble store kind, high nibble count
    i32 aim[6];  // local: aim point x, y, z; remote: received placement
    u16 wash;
    u16 damageBits;
    u8 fireSoundTimer;
    dcb* platform;
    // Shared motion words of the craft.
    i32 yawRate, pitchRate, rollRate;  // turn units per tick
    u32 orthoStamp;                    // tick of the last orthonormalisation
    i16 selectedKind;                  // 1 Stinger, 3 rockets, 5 Hellfire, 6 cannon
    i32 steer;                         // this tick's steer amount (16-bit look units)
};
extern KstnCraft kstn_Crafts[DCB_ORGANICS];
// The craft record of an organic, null for any other object.
KstnCraft* kstn_CraftOf(const dcb* object);

// Flight constants, built-in defaults replaced by "kxctrl.cfg".
struct KstnFlightConstants {
    i32 maxVertSpeed, minVertSpeed, maxVertAccel, maxFwrdAccel;
    i32 maxForward, minForward, maxSide, minSide;
    i32 altAdjust, altTime;
    double fDrag, lDrag;
    i32 lowAlt, medAlt, highAlt;
    i32 spinUpTime, spinDownTime;  // seconds
    i32 medFadeInStart, medFadeInEnd, medFadeOutStart, medFadeOutEnd;
    i32 medPitchStart, medPitchEnd, medPitchStartP, medPitchEndP;
    i32 crsFadeInStart, crsFadeInEnd, crsPitchStartP, crsPitchEndP;
};
extern KstnFlightConstants kstn_Flight;
extern const KstnFlightConstants kstn_FlightDefaults;

// View state the flight model reads: view flags (1 cockpit, 2 gun view, 4 second eye
// point), the targeting mode (4 or 6), friendly targeting.
extern u32 kstn_ViewFlags;
extern i32 kstn_TargetingMode;
extern u32 kstn_TargetFriendlies;
// The game's debug flags (gameloop_DebugFlags) the commands switch.
constexpr u32 KSTN_DEBUG_UNLIMITED = 0x100;
constexpr u32 KSTN_DEBUG_NOT_TARGET = 0x800;
// The helicopter's weapon slot, re-initialised whenever the weapon changes.
struct WeaponSlot;
extern WeaponSlot kstn_HeliSlot;

// The constants file.
i32 kstn_LoadControlFile();
struct DefTokens;
i32 kstn_ReadControlLine(DefTokens* tokens, i32 line);
// The constants as "KEY value" lines, the keys in table order (the content tool's dump).
void kstn_WriteControlText(const KstnFlightConstants* c, char* out, u32 size);

// Single player: the mission's Kestrin (item type 5000, which its chosen-vehicle record
// becomes) is made the human player's object, with the local player's number, before
// the player is set up. The craft, or null when the mission has none.
constexpr u32 KSTN_PLAYER_TYPE = 5000;
dcb* kstn_ClaimForLocalPlayer();

// Class functions.
void kstn_Init(dcb* object);
void kstn_Think(dcb* object, i32 event);
void kstn_Move(dcb* object);
i32 kstn_PilotInput(i32 id, i32 p1, i32 p2, i32 p3, i32 p4);
i32 kstn_PilotInputTick(i32 id, i32 p1, i32 p2, i32 p3, i32 p4);
void kstn_FlightModel(dcb* object);
void kstn_UpdateRotorAndDoors(dcb* object);
void kstn_ClampToGround(dcb* object);
void kstn_UpdateClearance(dcb* object);
void kstn_Explode(dcb* object);
void kstn_RestoreHitPoints(dcb* object);
void kstn_SetEngineOn(dcb* object);
i32 kstn_IsEngineOff(const dcb* object);
i32 kstn_GetLiftFactor(dcb* object);
void kstn_GetHudData(i32* record, dcb* object);
void kstn_SetAnimChannels(dcb* object);
void kstn_SetChannel(const char* name, i32 value);
// The render hooks of the tag "ntsk": the draw (the 50 node slots filled for the parts
// to be seen, then the stores at their stations; a destroyed craft draws as a computer
// helicopter's wreck), the node slots of the exterior as bits, and the transforms.
struct RModel;
struct CModel;
i32 kstn_Draw(RModel* level, u32 clipFlags, dcb* object, i32 levelIndex);
u32 kstn_ExteriorSlots(const dcb* object);
FixMatrix* kstn_GetTransform(CModel* model, dcb* object, u32 unused);
// Objects the HUD lists around the craft (at most max); the count.
i32 kstn_GatherHudObjects(dcb* object, dcb** out, i32 max);

// Helpers of the flight model.
u16 kstn_DamageBits(i32 hp, i32 max);
i32 kstn_StepToward(i32* value, i32 target, i32 maxStep, i32 hi, i32 lo);
void kstn_MapRange(i32* out, i32 x, i32 x0, i32 x1, i32 y0, i32 y1);

// The weapon operations of the commands (stores, aim and lock).
void kstn_SelectWeapon(dcb* object, i32 kind);
void kstn_CycleWeapon(dcb* object, i32 backward);
void kstn_DefaultLoadout(dcb* object, i32 which);
void kstn_ToggleUnlimitedAmmo();
void kstn_LockTarget(dcb* object);
void kstn_BreakLock(dcb* object);
void kstn_ComputeAimPoint(dcb* object, u32 flags, i32* out);

// Stations: {name, node group, attach point}; entry 14 is the gun.
struct KstnStation {
    const char* name;
    i32 group;
    i32 attach;
};
extern const KstnStation kstn_StationTable[KSTN_STATIONS + 1];
// The result of the last aim-point computation, and the lock history.
extern Placement kstn_LaunchPlacement;
extern FixMatrix kstn_LaunchMatrix;
extern dcb* kstn_LockHistory[3];
extern i32 kstn_LockRing;
i32 kstn_SetHardpoint(dcb* object, i32 kind, i32 station);
void kstn_ReapplyLoadout(dcb* object);
i32 kstn_ReadLoadoutLine(DefTokens* tokens, i32 line);
i32 kstn_LoadLoadout(const char* name);
i32 kstn_GetStationKind(const dcb* object, i32 station);
i32 kstn_PickHardpoint(const KstnCraft* craft, i32 kind);
void kstn_GetLaunchPoint(dcb* object, i32 station, FixMatrix* out, Placement* place, i32 view);
void kstn_ClipToWater(const i32* from, const i32* to, i32* out);
const Placement* kstn_GetTargetPos(dcb* object, i32 unused, i32* out, dcb** target);
struct ActionSlot;
// The fire action (a row of the action-function table): one shot of the selected store
// from the station the balancing rule picks, the value the helicopter's weapon slot.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* object);
void kstn_FireFromStation(dcb* object, i32 station, ActionSlot* action);
i32 kstn_GatherLockCandidates(dcb* object, dcb** out, i32 max);
// Object data: 0 from the pack; the unpack gives 2 (relay to every other player) for a
// lock on the host, 3 (back to the sender) for stations of the host's own craft, else
// 0. Unpacked target numbers and station bytes are checked; `size` is the bytes left.
i32 kstn_PackObjData(dcb* object, u8* packet, i32* length, i32 kind);
i32 kstn_UnpackObjData(dcb* object, const u8* packet, i32* length, i32 kind, i32 size);
