// Ammunition definitions: one record per kind of round (speed, life, mass, drag, damage,
// kill zone, guidance limits, lights, flags) and its effects table, which names the
// particle effect and sound set played for each kind of event (moving, passing the
// player, striking dirt, metal, flesh ...). "ammo.def" is read at mission start.
#pragma once
#include "core/def.h"
#include "platform/types.h"

struct SndTrigSet;
struct dcb;

// Flag bits (keyword `flag`).
constexpr u32 AMMO_IGNOREDMG = 0x1;
constexpr u32 AMMO_IGNORE = 0x2;  // also: a grenade at rest
constexpr u32 AMMO_MUZZLE0 = 0x4;
constexpr u32 AMMO_MUZZLE1 = 0x8;
constexpr u32 AMMO_SHRAPNEL = 0x10;
constexpr u32 AMMO_SILENCED = 0x20;
constexpr u32 AMMO_WATER = 0x40;
constexpr u32 AMMO_TRACER = 0x80;
constexpr u32 AMMO_NOSMOKE = 0x100;
constexpr u32 AMMO_NOCOLLIDE = 0x200;
constexpr u32 AMMO_NOGRAVITY = 0x400;
constexpr u32 AMMO_HASITEM = 0x800;
constexpr u32 AMMO_INSTANTKILLZONE = 0x1000;
constexpr u32 AMMO_OWNERIMMUNE = 0x2000;
constexpr u32 AMMO_DETONATE = 0x4000;  // set by guided rounds' move functions
constexpr u32 AMMO_M406HE = 0x8000;
constexpr u32 AMMO_LAWR = 0x10000;
constexpr u32 AMMO_FGRENADE = 0x20000;
constexpr u32 AMMO_TGRENADE = 0x40000;
constexpr u32 AMMO_SHOTGUN = 0x80000;
constexpr u32 AMMO_IGNORE_VS = 0x100000;

// Effect ids (the effects-table tags).
enum AmmoEffectId : i32 {
    AMMOFX_NULL = 0,
    AMMOFX_MOVE = 1,
    AMMOFX_PLAYER = 2,
    AMMOFX_ZIP = 3,
    AMMOFX_OBJ = 4,
    AMMOFX_DIRT = 5,
    AMMOFX_WATER = 11,
    AMMOFX_GLASS = 19,
    AMMOFX_FLESH = 23,
    AMMOFX_COUNT = 24,
};

constexpr i32 AMMODEF_DEFAULT_CAPACITY = 42;
constexpr i32 AMMODEF_MAX_CAPACITY = 75;
constexpr u32 AMMODEF_GROUP = 16384;

struct AmmoEffect {
    i32 id;
    u16 particle;  // particle definition index, 0 = none
    u16 zone;      // alert-zone half-size (always 0)
    SndTrigSet* sound;
};

struct AmmoDef {
    u32 flags;
    i32 velocity;     // units per second; -1 inherits
    i32 penetration;  // -1 when unset
    i32 maxAge;       // ticks; -1 inherits
    i32 armAge;       // ticks
    i32 typeId;       // item definition index drawing the round; 0 none
    i32 error;
    i32 drag;        // 16.16 factor per tick
    i32 bulletMass;  // 16.16; -1 inherits
    i32 impactDamage;
    u16 kzType;  // impact kind 1..13, 0 none
    u16 kzDamage;
    i32 kzMinRadius;  // 16.16
    i32 kzMaxRadius;
    SndTrigSet* launchSound;
    i32 turnRateMaxPit;  // turn units per tick
    i32 turnRateMaxYaw;
    i32 boresightMaxAng;  // turn units
    i32 climbAngle;
    i32 climbTime;  // ticks
    u16 heatDetRange, radarDetRange;  // whole units
    AmmoEffect* effects;
    i32 effectCount;
    i32 moveParticle;
    u16 scorchId;
    u16 scarType;
    i32 lightMoveRadius;  // 16.16, 0 = no light
    u32 lightMoveColour;  // 0x00RRGGBB
    u32 lightImpactColour;
    i32 lightImpactRadius;
    i32 lightImpactTime;  // ticks
    char name[16];
};

// What an effect is played for: {segment-test record or 0, object or 0, x, y, z, alert
// flags}.
struct AmmoEffectRequest {
    const void* segment;
    dcb* object;
    i32 x, y, z;
    u32 alertFlags;
};

extern AmmoDef* ammodef_Table;
extern i32 ammodef_Count;
extern i32 ammodef_Capacity;

// Reads the file with the start-up seed and enables the item type of every definition
// that names one: 0, or the loader's non-zero result.
i32 ammodef_LoadFile(const char* name);
// The same over bytes in memory (changed in place; one byte past the length written).
i32 ammodef_LoadBuffer(char* data, u32 length, const char* name, u32 seed);
i32 ammodef_ParseLine(DefTokens* tokens, i32 line);
void ammodef_FreeAll();

// The record of an index; the first record when it is out of range (null without any).
AmmoDef* ammodef_Get(i32 index);
i32 ammodef_IndexOf(const AmmoDef* def);
// The first record of that name (without case); 0 when none.
i32 ammodef_FindByName(const char* name);
// The sound set of the definition's `dirt` effect, else the first definition's; null for
// an index out of range.
SndTrigSet* ammodef_GetBlastSound(i32 index);
// The `ai_launch` sound set of an index; null for none.
SndTrigSet* ammodef_AiLaunchSet(i32 index);
// The entry of an effect id: the definition's own, else the first definition's, else null.
const AmmoEffect* ammodef_FindEffect(const AmmoDef* def, i32 id);
void ammodef_PlayEffect(const AmmoDef* def, i32 id, const AmmoEffectRequest* request);
