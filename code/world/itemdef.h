// Item definitions: one ItemDef for every kind of world object, read from "items.def"
// at start-up. Objects point to their definition and take their behaviour from it.
//
// The table is reached by index only: the first 1000 definitions lie in one block and
// every further 50 in a block of their own, so a definition never moves and pointers to
// it stay good while definitions are appended (the weapon definitions add theirs).
#pragma once
#include <cstdio>

#include "core/def.h"
#include "core/text.h"
#include "platform/types.h"
#include "render/model.h"

struct dcb;
struct ActionSlot;

// Behaviour functions bound by tag (objclass).
typedef void (*ObjThinkFn)(dcb* object, i32 event);
typedef void (*ObjInitFn)(dcb* object);
typedef void (*ObjMoveFn)(dcb* object);
// Input functions bound by name: the command handler (command id, three parameters, the
// reverse flag; non-zero when it took the command) and the per-tick function, called the
// same way with zeros.
typedef i32 (*ItemInputFn)(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
// Object-data callbacks of the network layer: (object, packet position, out length,
// packet kind).
typedef i32 (*ObjDataFn)(dcb* object, u8* packet, i32* length, i32 kind);

// Kinds.
constexpr u32 ITEM_VEHICLE = 1;
constexpr u32 ITEM_DECORATION = 2;  // decorations and foliage
constexpr u32 ITEM_PERSON = 3;
constexpr u32 ITEM_MARKER = 4;
constexpr u32 ITEM_BUILDING = 5;
constexpr u32 ITEM_OBJECT = 6;
constexpr u32 ITEM_EFFECT = 8;

// Attribute bits ("attrib:" words).
constexpr u32 ATTR_GOOD = 0x1;
constexpr u32 ATTR_EVIL = 0x2;
constexpr u32 ATTR_AIDATA = 0x4;
constexpr u32 ATTR_FO = 0x8;
constexpr u32 ATTR_MOVECB = 0x10;
constexpr u32 ATTR_POWERUP = 0x20;
constexpr u32 ATTR_FLESH = 0x40;
constexpr u32 ATTR_NOAK = 0x80;
constexpr u32 ATTR_NOTOOL = 0x100;
constexpr u32 ATTR_SNAP = 0x200;
constexpr u32 ATTR_PFOIL = 0x400;
constexpr u32 ATTR_TRAIN = 0x800;
constexpr u32 ATTR_SND = 0x1000;  // "S&D": a team objective
constexpr u32 ATTR_NOCTOOL = 0x2000;
constexpr u32 ATTR_4TEAM = 0x4000;
constexpr u32 ATTR_EWEAP = 0x8000;
constexpr u32 ATTR_DOOR = 0x10000;
constexpr u32 ATTR_NOTARGET = 0x20000;
constexpr u32 ATTR_LANDABLE = 0x40000;
constexpr u32 ATTR_REFLECT = 0x80000;
constexpr u32 ATTR_MISSILE = 0x100000;

constexpr u32 ITEMDEF_FIRST_CHUNK = 1000;
constexpr u32 ITEMDEF_GROWTH = 50;
constexpr u32 ITEMDEF_MAX_CHUNKS = 401;  // 21000 definitions
constexpr i32 ITEMDEF_DOORS_MAX = 30;

struct ItemEffectPoint {
    char name[35];    // effect started at model point "fx00".."fx04"
    f32 threshold;    // fraction of the hit points
};

// Eight class words, laid out by class; keywords of different classes share them.
union ItemClassArea {
    u32 word[8];
    struct {
        u32 phraseSet;
        u32 faceSet;
    } person;
    struct {
        i32 acceleration;  // "acceleration" << 10
        i32 turnRate;      // 1024 units a turn
        i32 axleDist;      // 16.16
    } vehicle;
    struct {
        u8 count;  // 0..30
        u8 pad[3];
        u32 spare;
        u32 dirBits;   // bit i: door i opens the other way
        u32 typeBits;  // bit i: the type of door i
        i32 openRate;  // travel per tick, 65536 = fully open
        u32 maxAngle;  // turns
    } door;
    struct {
        char pickup[16];   // action names
        char respawn[16];
    } powerup;
};
static_assert(sizeof(ItemClassArea) == 32, "eight class words");

struct ItemDef {
    char name[32];  // definition name; the display name once the item names are read
    i32 typeId;     // "id" - 100000
    u32 attrib;
    u32 kind;
    char graphicName[16];
    char huskName[16];  // lower case once its models are loaded
    char shadowName[16];
    char huskShadowName[16];
    char animName[16];
    char virtualDisplayName[16];
    ModelHeader* model;
    ModelHeader* huskModel;
    ModelHeader* huskVariantModel;
    u8 huskSubParts;  // tower sections
    u8 pad0[3];
    u32 spare0;
    ModelHeader* shadowModel;
    // The four numbers after the shadow name: the shadow's sizes A and B and its
    // texture offsets u and v.
    f32 shadowParams[4];
    ModelHeader* fourthModel;
    u32 spare1;
    ModelHeader* virtualDisplayModel;  // the cockpit model
    char aiTag[8];
    ObjThinkFn think;
    char renderTag[4];  // four-character code, not terminated
    ObjDrawFn draw;     // draw handler and channel hook bound to the render tag
    ObjHookFn drawHook;
    ObjInitFn init;
    char moveTag[8];
    ObjMoveFn move;
    u32 spare2[2];
    char inputTag[8];
    ItemInputFn inputCommand;
    ItemInputFn inputTick;
    u16 radarSig;
    u16 heatSig;
    u16 hp;
    u16 mana;
    i32 armour;
    i32 armour2;  // the second armour value; the minimum blast level of powerups
    u8 unitType;
    u8 pad1[3];
    f32 huskSwapAt;    // ticks (after "husk_swap_at_sec") or a fraction of 1
    f32 huskSwapTime;  // seconds x 62, never 0
    i32 destroyTiming[3];  // ticks; the husk delay first
    u16 reverb;
    u16 music;
    i32 lifetime;  // ticks, effect objects with a model
    i32 scale;     // 16.16, 0 = none
    u32 soundLoops[7];
    u32 interruptSound;
    u32 interruptSound2;
    u32 foliageDebris;  // 1..8 for the eight foliage effects, 0 = none
    char particleFx[32];
    char particleFx2[16];
    char particleDeath[32];
    char textId[32];
    char deathSound[33];
    ItemEffectPoint effectPoints[5];
    char pointEffect[39];
    u8 targetPoint;  // index + 1 of the model's TARGET point, 0 = none
    ItemClassArea cls;
    ActionSlot* pickupAction;
    ActionSlot* respawnAction;
    u32 spare3;
    // Powerups.
    i32 respawnTime;  // seconds; -1 or 0: never comes back
    u8 keyId;         // given to the picker
    u8 weapon;        // weapon table index; 0xFF all; 0 none
    u8 pad2[2];
    // The network layer's object data (helicopters, missiles).
    ObjDataFn packObjData;
    ObjDataFn unpackObjData;
};

// The eight foliage debris words and their particle effects, in index order 1..8.
extern const char* const itemdef_FoliageDebrisNames[8];
extern const char* const itemdef_FoliageDebrisEffects[8];

// An empty table with room for the first 1000 definitions. The table it replaces is
// not freed (the start-up makes one table for the run).
void itemdef_InitTable();
// Gives the table's blocks back and empties it.
void itemdef_FreeTable();
// The number of definitions; a definition by index (null outside the table); the index
// of a definition of the table (-1 for any other pointer).
u32 itemdef_Count();
ItemDef* itemdef_Get(i32 index);
i32 itemdef_IndexOf(const ItemDef* def);
// Appends a cleared definition: its index, or -1 when no more fit or memory runs out.
i32 itemdef_NewIndex();
ItemDef* itemdef_AllocDef();

// Reads the definitions (the seed: see util_LoadDefFile): with loose files first (/D)
// every "*.nsi" file of the working folder, then the named file. 0 when the named
// file was read, 1 when it is missing, 2 without memory.
i32 itemdef_LoadFile(const char* name, u32 seed);
// Reads one more file's worth of definitions from bytes in memory (they are changed;
// one byte past the length is written), for the loader and the tests. As util_ParseDefBuffer.
i32 itemdef_LoadBuffer(char* data, u32 length, const char* name, u32 seed);
// The readers' numbers: a decimal integer from its leading digits (optional sign; 0
// without digits; saturating), and a decimal fraction from its leading characters.
i32 itemdef_ReadInt(const char* text);
f64 itemdef_ReadReal(const char* text);
// The line callback.
i32 itemdef_ParseLine(DefTokens* tokens, i32 line);
// Replaces each definition's name with its text "STR_ITM%04i" of section "Item Names".
void itemdef_LoadNames(TextResource* strings);
i32 itemdef_FindByName(const char* name);
// The index of the first definition with that type id, or 0 when none has it.
i32 itemdef_FindByTypeId(i32 typeId);
// Mission end: every definition forgets its models (the renderer frees them).
void itemdef_ReleaseModels();

void itemdef_DumpDef(FILE* file, const ItemDef* def);
void itemdef_DumpDcb(FILE* file, const dcb* object);
