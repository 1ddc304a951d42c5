// AI profiles (".aip"): how one kind of computer unit sees, picks targets, fights,
// evades and drives or flies. Each file is read once per mission; every unit that names
// the same profile shares its record.
#pragma once
#include "core/def.h"
#include "platform/types.h"

constexpr i32 AIP_PROFILES = 128;
// Room for the whole "%s.aip" name a 15-character mission name gives, and its end.
constexpr i32 AIP_NAME_CHARS = 20;

// Profile types and subtypes.
constexpr i32 AIP_TYPE_HELO = 1;
constexpr i32 AIP_TYPE_GROUND = 2;
constexpr i32 AIP_TYPE_ORGANIC = 3;
constexpr i32 AIP_SUB_STD = 0;
constexpr i32 AIP_SUB_BOAT = 1;
constexpr i32 AIP_SUB_PLANE = 2;
constexpr i32 AIP_SUB_TRAIN = 3;

// The flag words ("EVADE_FLAGS", "COMBAT_FLAGS").
constexpr i32 AIP_FOLLOW_WP = 0x1;
constexpr i32 AIP_NO_ACTION = 0x2;
constexpr i32 AIP_FLEE = 0x4;
constexpr i32 AIP_NO_CAP = 0x8;
constexpr i32 AIP_COUNTER = 0x10;

// Weapon flags.
constexpr i32 AIP_WEAPON_TURRET = 0x1;
constexpr i32 AIP_WEAPON_SLOW = 0x2;

// Target categories.
constexpr i32 AIP_CAT_AIR = 0;
constexpr i32 AIP_CAT_GROUND = 1;
constexpr i32 AIP_CAT_PERSONS = 2;
constexpr i32 AIP_CAT_DECORATIONS = 3;

struct AiWeapon {
    i32 weapon;  // ammunition definition index, 0 = none
    i32 rounds;  // negative = unlimited
    i32 interval;  // ticks between shots
    i32 cone;    // full width, turns
    i32 range;   // 16.16
    i32 flags;   // AIP_WEAPON_*
    i32 facing;  // yaw offset of the muzzle, turns
};

struct AiGroundFields {
    i32 patrolSpeed, combatSpeed;  // 16.16 units per tick
    i32 turnRate;                  // turns per tick
    i32 accelTime;                 // ticks
    i32 radioDistance, radioDelay;
    i32 spare[8];
};

struct AiHeloFields {
    i32 huntFlags, huntLimit;
    i32 patrolSpeed, patrolAltitude, patrolClimb;
    i32 combatSpeed, combatAltitude, combatClimb;
    i32 turnRate;
    i32 accelTime;
    i32 minAgl;
    i32 minSpeed;
    i32 radioDistance, radioDelay;
};

struct AiProfile {
    char name[AIP_NAME_CHARS];
    i32 type;
    i32 subtype;
    i32 defaultState;
    i32 aimSkill;
    i32 driveSkill;
    i32 alert;
    i32 order[4];  // target categories by falling priority
    i32 spare12[3];
    i32 useWaypointZ;
    i32 rank;
    i32 viewFov, viewDist;    // turns, 16.16
    i32 radarFov, radarDist;
    i32 priority[4];          // by category; 0 = never
    i32 evadeFlags;
    i32 combatFlags;
    i32 reactTime;
    i32 checkSixRate;
    i32 targetEvalRate;
    i32 tetherDist;
    AiWeapon primary;
    AiWeapon secondary;
    i32 minChaseDist, maxChaseDist;
    union {
        AiGroundFields ground;
        AiHeloFields helo;
    };
};

extern AiProfile aip_Profiles[AIP_PROFILES];
extern i32 aip_Count;

// The loaded profile of that name (without case), else a new one read from the file of
// that name; null when the table is full. A missing file leaves a profile of zeros and
// a line in the error log.
AiProfile* ai_LoadProfile(const char* name);
// The same over the bytes of a file in memory (changed in place, one byte past the
// length written), stored scrambled with the seed when it is non-zero.
AiProfile* aip_LoadBuffer(const char* name, char* data, u32 length, u32 seed);
// The line callback: one keyword and its values into the profile being read. 0.
i32 aip_ParseLine(DefTokens* tokens, i32 line);
// Fills the category order from the priorities.
void aip_ComputeOrder(AiProfile* profile);
void aip_Clear();

// The conversions of the profile files (exposed for the content tool and the tests).
i32 aip_Int(const char* text);
f64 aip_Real(const char* text);
// A double truncated toward zero in 64 bits and kept to its low 32 (a full-circle cone
// of 360 degrees is 0xFFFFFF00); beyond 64 bits, or not a number, INT32_MIN.
i32 aip_Trunc(f64 value);
i32 aip_KmhToSpeed(f64 kmh);
i32 aip_TurnRate(i32 degreesPerSecond);
