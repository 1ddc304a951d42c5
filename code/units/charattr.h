// Character attributes: every player-controlled soldier belongs to a class 1..8 whose
// record ("charattr.def", sections CHARACTER1 to CHARACTER8) holds strength, stealth,
// hit-point and mana bonuses, four speed factors, five handling factors, three
// camouflage item types, up to five preferred weapons and special abilities. Any
// attribute can be switched off for every class at once; the host decides which are
// allowed and tells its clients (AllowableAttribSet). A client answers the server's
// challenge with a CRC of its class record's 160-byte image.
//
// A class number n selects record ((n - 1) AND 7) + 1, so 0 and 9 select 8 and 1.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr i32 CHARATTR_CLASSES = 8;
constexpr i32 CHARATTR_SWITCHES = 22;
constexpr u32 CHARATTR_IMAGE_SIZE = 160;
constexpr u32 CHARATTR_ALLOWABLE_SIZE = 10;
constexpr i32 CHARATTR_PREF_WEAPONS = 5;

// Attribute indexes.
enum CharAttrIndex : i32 {
    CHARATTR_ABILITIES = 0,
    CHARATTR_STRENGTH = 1,
    CHARATTR_STEALTH = 2,
    CHARATTR_HPBONUS = 3,
    CHARATTR_MANABONUS = 4,
    CHARATTR_CRAWL_SPEED = 5,
    CHARATTR_RUN_SPEED = 6,
    CHARATTR_WALK_SPEED = 7,
    CHARATTR_SWIM_SPEED = 8,
    CHARATTR_RECOIL_MUTE = 9,
    CHARATTR_XHAIR_MUTE = 10,
    CHARATTR_SCOPE_MUTE = 11,
    CHARATTR_XHAIRDX_MUTE = 12,
    CHARATTR_RELOAD_MUTE = 13,
    CHARATTR_JUNGLE_CAMMO = 14,
    CHARATTR_DESERT_CAMMO = 15,
    CHARATTR_ARCTIC_CAMMO = 16,
    CHARATTR_PREF_WEAP1 = 17,  // to 21
};

// Ability bits (ATTRIBUTES names).
constexpr u32 CHARATTR_AUTOSCOPE = 1;
constexpr u32 CHARATTR_SPREADBONUS = 2;
constexpr u32 CHARATTR_KNIFEBONUS = 4;
constexpr u32 CHARATTR_MEDIC = 8;
constexpr u32 CHARATTR_AUTOLOB = 16;
constexpr u32 CHARATTR_WATERGIRL = 32;

// One class. The floats are in record order: STRENGTH, STEALTH, HPBONUS, MANABONUS,
// CRAWL_SPEED, RUN_SPEED, WALK_SPEED, SWIM_SPEED, RECOIL_MUTE, RELOAD_MUTE, XHAIR_MUTE,
// XHAIRDX_MUTE, SCOPE_MUTE.
struct CharAttr {
    u32 valid;  // 1 when its section was found
    u8 classNumber;
    f32 value[13];
    u32 abilities;
    u32 cammo[3];  // jungle, desert, arctic item type ids
    i32 prefWeap[CHARATTR_PREF_WEAPONS];
};

// Records 1..8 at [0..7].
extern CharAttr charattr_Table[CHARATTR_CLASSES];
// Non-zero: the attribute is disabled for every class.
extern u32 charattr_Switches[CHARATTR_SWITCHES];

// Clears the table and reads "charattr.def": 1, or 0 (all classes invalid) after "Server
// ERROR! Could not load charattr definitions." in the error log.
i32 charattr_Load();
// The same over the file's bytes in memory.
i32 charattr_LoadBuffer(const void* data, u32 length);
// The bit of an ability name (without case); 0 for another or an empty name.
u32 charattr_FindAbility(const char* name);
// Index 1..21 of a valid record whose switch is clear: 1 and the value, else 0.
i32 charattr_GetAttrib(i32 cls, i32 index, f32* out);
// Index 0..13 of a valid record whose switch is clear (0 takes the value truncated as
// the ability mask): 1 when stored.
i32 charattr_SetAttrib(i32 cls, i32 index, f32 value);
void charattr_EnableAttrib(i32 index, i32 enable);
i32 charattr_HasAbility(i32 cls, u32 bit);
i32 charattr_AbilitiesEnabled();
i32 charattr_RecoilAttribEnabled();
// The 10-byte AllowableAttribSet body packed from the switches, and applied to them.
void charattr_GetAllowable(u8* out);
void charattr_SetAllowable(const u8* in);
// The scope sway factor of the object's class: 1 and the factor, or 0 with *out = 1.0.
i32 charattr_GetScopeSway(const dcb* object, f32* out);
// The record image (CHARATTR_IMAGE_SIZE bytes, little-endian at the fixed offsets) and
// its CRC-32 XOR value; 0 for an invalid record or one whose class byte is not cls.
void charattr_BuildImage(i32 cls, u8* image);
u32 charattr_RecordCrc(i32 cls, u32 value);

// Derived factors for the soldiers' code (the class is the one kept in the object).
i32 charattr_SpeedFactor(const dcb* object, i32 value);
i32 charattr_HpBonus(const dcb* object);
i32 charattr_ManaBonus(const dcb* object);
f32 charattr_RecoilFor(const dcb* object, i32 weapon);
f32 charattr_XhairFactor(const dcb* object);
i32 charattr_ReloadTime(const dcb* object, i32 value);
// 1.0 + the object's tick counter / 620 into *out, the counter being its think timer (the
// per-object tick count the world update runs); 1.0 without an object.
void charattr_TimeFactor(const dcb* object, f32* out);

// The developer page of the local player's class: line 0 the title, 1 the heading,
// 2..23 attributes 0..21; and the page drawn.
void charattr_DebugPageText(i32 line, char* out, u32 size);
void charattr_DrawDebugPage();
