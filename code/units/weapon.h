// The weapon table: every weapon in the game, the helicopter's cannon and stores as well
// as the soldiers' guns, is one of 25 rows filled at each mission start from
// "weapon.def" (stored scrambled). Row 0 is the built-in "null"; rows 1-24 hold the
// file's weapons, and the row number is the weapon index used everywhere (objects,
// messages, slots). Each weapon names seven action slots of the world's action table
// (idle, fire, recoil, reload, empty, switchto, switchfrom), written as action blocks in
// weapon.def or made with the standard functions, and becomes a pick-up item
// ("NAME-pwrup", type ids from 4400) the first time the file is read in a run.
//
// A weapon.def block:
//   weapon WPN_NAME            opens a row (a name defined again is rebuilt in its row)
//     category 0..9, rank 0..4, clipsize, startrounds (negative: unlimited), round_type
//     (an ammunition name, or its index), flags NAME (one a line), attachpt,
//     recoil_bobble, pos X Y Z A B C (degrees), targetpitchmax, targetpitchmin,
//     targetyawrange (degrees), gfx1 / gfx3 MODEL [nocheckdepth], crosshair IMAGE
//     (.tga or .pcx), animcal BONES
//     action fire ... end     an action block (the world's action keywords)
//   end
#pragma once
#include "core/def.h"
#include "platform/types.h"
#include "render/model.h"
#include "world/action.h"

struct AnimController;
class GMaterial;
class GTexture;

constexpr i32 WEAPON_ROWS = 25;
constexpr i32 WEAPON_ACTIONS = 7;
constexpr i32 WEAPON_NAME = 32;
constexpr i32 WEAPON_ANIMCAL_NAME = 256;
constexpr u32 WEAPON_CHECK_IMAGE_SIZE = 168;
// Degrees to turn units (2^32 / 360, rounded down).
constexpr u32 WEAPON_DEGREE = 11930464u;
// Pick-up item type ids: from 4400, below 4500 (the store models begin there).
constexpr i32 WEAPON_PICKUP_FIRST = 4400;
constexpr i32 WEAPON_PICKUP_END = 4500;

// Flags.
constexpr u32 WPN_SCOPED = 0x1;
constexpr u32 WPN_SILENCED = 0x2;
constexpr u32 WPN_1HANDED = 0x4;
constexpr u32 WPN_2HANDED = 0x8;
constexpr u32 WPN_SLAUNCHED = 0x10;
constexpr u32 WPN_UNDERWATER = 0x20;   // fires with its owner under water
constexpr u32 WPN_AUTOLOB = 0x40;      // the fire path corrects a lobbed round's pitch
constexpr u32 WPN_KNIFE = 0x80;
constexpr u32 WPN_NOCLIPSNODRAW = 0x100;
constexpr u32 WPN_BURST = 0x200;       // three rounds a trigger pull
constexpr u32 WPN_NOTDROPABLE = 0x400;
constexpr u32 WPN_EMPLACED = 0x800;
constexpr u32 WPN_AUTO = 0x1000;       // fire repeats while the fire key is held

// Action slots and the weapon slot states that run them.
enum WeaponAction : i32 {
    WPN_ACT_IDLE = 0,
    WPN_ACT_FIRE,
    WPN_ACT_RECOIL,
    WPN_ACT_RELOAD,
    WPN_ACT_EMPTY,
    WPN_ACT_SWITCHTO,
    WPN_ACT_SWITCHFROM,
};

struct WeaponDef {
    i32 category;     // 0..9
    i32 rank;         // 0..4
    i32 clipsize;     // rounds a clip; 0 or less: no clip
    i32 startrounds;  // negative: unlimited
    i32 roundType;    // ammunition index
    u32 flags;
    i32 attachpt;     // point of the gfx1 model the first-person view attaches at
    i32 reserved;     // never read from the file
    i32 zoomLimit;    // never read from the file; the scope's highest zoom
    i32 recoilBobble;
    i32 itemTypeId;   // of the pick-up item, 0 none
    i32 pos[3];
    u32 posAngles[3];  // turn units
    i32 targetPitchMax;  // turret limits, turn units
    i32 targetPitchMin;
    i32 targetYawMax;
    i32 targetYawMin;
    ModelHeader* gfx1;  // first-person model
    ModelHeader* gfx3;  // world model
    AnimController* anim;  // from animcal
    GMaterial* crosshair;
    i32 crosshairWidth;
    i32 crosshairHeight;
    ActionSlot* actions[WEAPON_ACTIONS];
    char name[WEAPON_NAME];
};

struct WeaponParser {
    WeaponDef* open;
    u32 inAction;
    ActionSlot* action;
    u32 report;
    char animcal[WEAPON_ANIMCAL_NAME];
};

extern WeaponDef weapon_Table[WEAPON_ROWS];
extern WeaponParser weapon_Parser;
// Set after the first complete read in the run; pick-up items are made only before.
extern u32 weapon_Loaded;
// The type id base of the pick-up items (4400 for the run, raised past taken ids).
extern i32 weapon_PickupBase;

// Mission start: every row cleared, row 0 named "null" with the default actions.
void weapon_ResetTable();
// Reads the file (with the start-up seed): 0, 1 missing, 2 no memory, or the value a line
// stopped the read with.
i32 weapon_LoadDefs(const char* name);
// The same over bytes in memory (changed in place; one byte past the length is written)
// with the seed given; the tests, the fuzz target and the content tool read this way.
i32 weapon_LoadBuffer(char* data, u32 length, u32 seed);
i32 weapon_ParseDefLine(DefTokens* tokens, i32 line);
void weapon_ClearDef(WeaponDef* weapon);
WeaponDef* weapon_FirstFreeRow();
void weapon_ResetParser(u32 report);
void weapon_FinishDef(WeaponDef* weapon);
void weapon_AddPowerupItem(WeaponDef* weapon);
// "weapon.def: NAME[ in item KEYWORD][ with param PARAM]: MESSAGE" to the error log,
// only while the report flag is on.
void weapon_ReportError(const char* weapon, const char* keyword, const char* param, const char* message);
// A fresh run: no pick-up items made yet (the tests and the content tool).
void weapon_ResetRun();

// Weapon 1..24 with a name, else null.
WeaponDef* weapon_GetDef(i32 index);
// The first named row of that name (without case): 0..24, -1 none. Row 0 is found too.
i32 weapon_FindIndexByName(const char* name);
WeaponDef* weapon_FindDefByName(const char* name);
// 0..24, -1 for null or a record outside the table.
i32 weapon_IndexOf(const WeaponDef* weapon);
// Row fields of index 0..24; 0 for any other index.
i32 weapon_GetRoundType(i32 index);
u32 weapon_GetFlags(i32 index);
i32 weapon_GetRecoilBobble(i32 index);
// The names of the named rows 1..24 in row order; how many.
i32 weapon_ListNames(char (*names)[WEAPON_NAME]);
// The 168-byte check image of a row; its CRC (0 when weapon_GetDef gives null for the
// index); and the check value standing for no weapon: the CRC of the images of all 25
// rows, so both ends of the weapon-data check agree exactly when their tables do.
void weapon_BuildCheckImage(const WeaponDef* weapon, u8* image);
u32 weapon_RecordCrc(i32 index);
u32 weapon_CheckValueNone();
// A crosshair or HUD image (".tga", or ".pcx" whose pixels become white with the low byte
// as alpha) as a texture with its size; null for another kind or a read failure.
GTexture* weapon_LoadImageTexture(const char* name, i32* width, i32* height);
// The flag of a name (without case), 0 none; the name of action slot i.
u32 weapon_FlagByName(const char* name);
const char* weapon_ActionName(i32 action);
