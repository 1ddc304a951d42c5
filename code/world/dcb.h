// Object records and tables. Every thing in the world is one dcb in one of six fixed
// tables: organics, items, decorations and markers (one array of 3168 records, in that
// order, so an object's place in it is its global index), and two effect rings of 1024
// records that overwrite their oldest entries. Objects that the AI or the missions
// drive carry an object state block from a pool of 1456.
//
// The records live in memory only; the words whose meaning belongs to the vehicle,
// renderer and network code keep the numbers of the record's word table (w21 is words
// 21 to 23, and so on) until those subsystems name them.
#pragma once
#include <cstdio>

#include "core/fxmat.h"
#include "platform/types.h"
#include "world/itemdef.h"

struct AiBlock;
struct AnimController;
struct Particle;
struct ServerPlayer;
struct dcb;

// Table sizes and their places in the one array.
constexpr u32 DCB_ORGANICS = 256;
constexpr u32 DCB_ITEMS = 1200;
constexpr u32 DCB_DECORATIONS = 1200;
constexpr u32 DCB_MARKERS = 512;
constexpr u32 DCB_FIRST_ITEM = DCB_ORGANICS;
constexpr u32 DCB_FIRST_DECORATION = DCB_FIRST_ITEM + DCB_ITEMS;
constexpr u32 DCB_FIRST_MARKER = DCB_FIRST_DECORATION + DCB_DECORATIONS;
constexpr u32 DCB_OBJECTS = DCB_FIRST_MARKER + DCB_MARKERS;  // 3168
constexpr u32 DCB_RING = 1024;
constexpr u32 DCB_STATE_BLOCKS = 1456;

// Flags (word 51).
constexpr u32 DCB_HUMAN = 0x1;            // a human player's object
constexpr u32 DCB_HIDDEN = 0x2;           // not in play: skipped by every scan and query
constexpr u32 DCB_DESTROYED = 0x4;
constexpr u32 DCB_HUSK = 0x8;             // the wreck model is shown
constexpr u32 DCB_FROM_MARKER = 0x20;     // copied from a marker by a mission action
constexpr u32 DCB_CHANGED = 0x100;        // position or state changed since last sent
constexpr u32 DCB_HIT = 0x400;            // a damage cause has been recorded
constexpr u32 DCB_HIGH_VALUE = 0x4000;    // six-fold target value
constexpr u32 DCB_FALLING_SECTION = 0x10000;
constexpr u32 DCB_MATRIX_FIXED = 0x80000;
constexpr u32 DCB_NOT_TARGET = 0x100000;
constexpr u32 DCB_NET_DIRTY = 0x200000;
constexpr u32 DCB_ON_OBJECT = 0x20000000;  // rests on another object, not the ground
constexpr u32 DCB_IGNORE_MOVE = 0x80000000u;

// Object state block attribute bits.
constexpr u32 OBJSTATE_LOS = 0x80;
constexpr u32 OBJSTATE_HOSTILE_TO_ALL = 0x200;
constexpr u32 OBJSTATE_NO_TIMED_ALERT = 0x40000;
constexpr u32 OBJSTATE_NO_SPOTTING = 0x80000;
constexpr u32 OBJSTATE_NO_MISSION_ALERT = 0x200000;

// The mission state of an AI-driven or scripted object.
struct ObjState {
    dcb* owner;  // null: the block is free
    u32 attrib;  // "Attrib": behaviour switches of the mission actions
    u32 continueAction;
    u32 continueTimer;
    u32 noLosTimer;
    u32 accuracyTimer;
    u32 nextCheck;  // tick of the next line-of-sight check
    dcb* killTarget;
    i32 home[3];
    i32 homeHeading;
    i32 behaviourValue;
    i32 speedScale;  // 16.16, 65536 / (percent / 100)
    i32 fraction;    // 16.16, percent x 65536 / 100
    i32 angle;       // degrees x 256 / 360
    i32 engageMin;   // 16.16
    i32 engageMax;
    i32 moveTimer;  // ticks
    i32 secondTimer;
    i32 attention;
    u32 lastDamage;
    i32 alertTimer;  // ticks left in yellow alert
    i32 facing;      // degrees x 65536 / 360
    u8 alert;        // 0 green, 1 yellow, 2 red
    u8 pad[3];
    u32 teamOrder;  // 0..3
    u32 pause;      // waypoint pause
    u32 goalType;   // 0 none, 1 follow a path, 3 follow an object, 5 and 7 go to a target object, 6 hold
    u32 path;       // path number, or the followed object's id ...
    u32 waypoint;   // ... and waypoint index
    dcb* followed;  // the object of goal type 3
    // What the AI and the network layer keep here.
    char aiProfile[16];  // empty = none
    dcb* target;         // the locked target
    u32 targetFlags;     // bit 0 on target, bit 1 outside the turret limits
    u32 lastHitAmmo;
    i32 impact[3];
    u32 stateValue;
    u8 charOptions[6];
    u8 pad2[2];
    char plan[32];
    // The rest of what a mission record gives the block.
    i32 speedRest;  // 100 - the speed percentage, at least 0
    i32 fraction2;  // 16.16, percent x 65536 / 100
    i32 behaviourValue2;
    i32 fourthTimer;  // ticks
    i32 fifthTimer;   // ticks
    i8 formation[2];
    u8 formationMember;
    i8 order;  // the unit's order; its class word is then 5
    // A soldier's fighting words (soldiers carry no AI block): its range is engageMax,
    // its fire delay secondTimer, its spread behaviourValue2 (tenths of a degree).
    u32 aiFlags;        // OBJSTATE_AI_*
    i32 fireCountdown;  // ticks / 8 until it may fire again
    i32 alertTimers[2];
    i32 burstCount;  // rounds left of an emplaced weapon's burst
    dcb* vehicle;    // the vehicle a soldier is attached to: he goes to its "attach" point
};
constexpr u32 OBJSTATE_AI_CROUCH = 0x1;
constexpr u32 OBJSTATE_AI_LADDERS = 0x400;         // may climb ladders
constexpr u32 OBJSTATE_AI_AIR_SPOTTER = 0x40000;   // spots aircraft
constexpr u32 OBJSTATE_AI_STINGER = 0x80000;       // fires anti-air rounds

struct dcb {
    u32 typeIndex;  // the ItemDef's index; 0 marks a free slot
    ItemDef* def;
    u32 netId;     // the player's number for a player's object, else an object id
    u32 objectId;  // "DCB_ID", as missions, events and scripts name the object
    ObjState* state;
    ModelHeader* model;  // copied from the definition
    ModelHeader* huskModel;
    ModelHeader* huskVariantModel;
    u32 spare9;
    AiBlock* ai;
    i32 loopPitch;  // 16.16, handed to the looping sounds
    Placement place;  // words 12-17
    i32 hitOrigin[3];  // where the last hit came from (all 0 = none)
    u32 w21[3];
    i32 vel[3];  // units per tick
    u32 w27[4];
    FixMatrix matrix;  // object to world; rebuilt from the placement unless DCB_MATRIX_FIXED
    char name[16];
    u32 flags;
    u32 w52;
    u16 team;
    u16 group;  // mission group row
    i16 hp;     // dead at 0 or below
    u16 mana;
    u32 w55[1];
    i32 spawnProtection;  // ticks: a player's organic new in the game is not hit; 0 = none
    u32 medicSaved;  // a medic has revived this downed player (the server sets it)
    u32 w58[3];
    u8 posture;  // low 3 bits body state, bits 3-6 movement bits
    u8 pad61[3];
    u32 brokenParts;     // bit n: model part n blown off
    u32 fallenSections;  // bit n: tower section n fallen
    u32 characterId;     // words 64-65: a player soldier's character and its alternate voice
    u32 altVoice;
    i32 removalCountdown;  // ticks until the world update removes it; 0 = none
    i32 waitTicks;
    u8 bounce[4];  // [1] counts the bounces of a falling object
    u32 unitType;
    i32 scale;  // 16.16, 0 = the definition's
    dcb* mannedWeapon;
    u16 hitRadiusA, hitRadiusB;  // whole units
    u32 desiredHeading;
    u32 destroyedAt;  // game tick
    u32 huskDelay;    // ticks before the husk burns
    u16 shadowWord;
    u16 shadowId;  // shadow caster, 0 = none
    i32 classA;    // per class: speed, destruction step, last x
    i32 classB;
    u32 damageCause;  // or the lifetime in ticks of a ring object
    u32 playerNumber;  // or a vehicle's target speed
    u32 ammoType;
    dcb* carrier;      // the object this one rides on
    dcb* carriedItem;  // the flag or other item a soldier carries
    u32 carriedKey;    // the key id a powerup gave
    u32 w83[6];
    u32 firstDoor;  // index of the first door record
    u32 w90;
    dcb* linked;  // partner object
    i32 fallSpeed, fallDepth;
    i32 respawnCountdown;  // word 94: a powerup's ticks until it comes back, -1 = none
    u32 w95[21];
    dcb* lastAttacker;
    i32 thinkTimer;  // ticks until the think function runs again
    dcb* support;    // the object it stands on
    dcb** neighbours;  // its run in the shared neighbour list
    i32 neighbourCount;
    ObjMoveFn move;
    ObjThinkFn think;
    Particle* emitter;
    u32 stance;  // 5 at creation from a mission record
    u32 restartCounter;
    i32 weaponNumber;  // weapon table index of the weapon in hand, or of a weapon item
    i32 itemRounds;    // a dropped weapon item: the slot it was dropped from (rounds,
    i32 itemTicks;     // ticks left and state); all 0 for a pick-up placed by the mission
    i32 itemState;
    i32 scriptMove;  // the mission script's "NearMove" of this soldier when it was the one near
    u32 w131[2];
    i32 centreOffset[3];  // aim point in model space when the model has no TARGET point
    i32 animRequest;  // animation slot to change to when the playing one ends; 0 = none
    i32 animSlot;     // animation slot playing
    AnimController* anim;
    u32 w139;
    u8 effectPointsStarted;  // bit i: effect point i started
    u8 pad140[3];
    u32 w141[2];
    // Set by the mission start from the model and the definition.
    i32 boundRadius;  // 16.16
    u16 radarSig;
    u16 heatSig;
    char markerText[32];  // a move marker's effect name, from the mission file
    // The soldier and player code's words.
    u32 faceNumber;          // the face chosen in the player's profile
    i32 pendingSlotIndex;    // the slot (category x 5 + rank) of the weapon just dropped
    u8 objectiveConditions[4];  // an objective marker's win-condition numbers (0 = none)
    u32 zoneBits;            // nodes whose zone hulls the soldier is inside
    i32 prevPos[3];          // position before this tick's move
    u32 smoothHeading;       // follows the heading (the body's facing)
    i32 headingRate;
    u32 desiredPitch;
    i32 idleCounter;         // idle animation periods stood still
    dcb* rider;              // a platform's soldier riding it this tick
    i32 bodyTilt, bodyRoll;  // a dead soldier lying along the ground
    i32 manningCountdown;
    // The classes' own words: a door object's selected doors (bit d-1: door d), a tower's
    // damage byte of every section, a lift's travel and last state, a flag's last place
    // and countdown, an animal's speed and a light's sweep.
    u32 doorMask;
    u8 sectionDamage[32];
    i32 classC, classD, classE;
    u32 homeHeading, homePitch, aimHeading, aimPitch;
    // A ground vehicle's gun: the turret's heading and pitch and the angles they follow
    // (turn units, relative to the hull), the sweep offset of its aim, where it last saw
    // its target, and the ticks of its next target choice and of its next sight check.
    i32 turret[2], turretTarget[2];
    i32 sweepOffset;
    i32 targetSeen[3];
    u32 nextTargetCheck, nextSightCheck;
    // A foliage cluster's models, one for each named point of its model (six at most).
    ModelHeader* clusterModels[6];
    i32 clusterCount;
    // The renderer's words: the bounding sphere (centre offset in model space and radius,
    // 16.16; radius 0 = not computed yet), the terrain recheck counter, and a person's
    // weapon model as last gathered.
    i32 sphereCentre[3];
    i32 sphereRadius;
    u8 visRecheck;
    u8 pad_vis[3];
    ModelHeader* weaponModel;
    // The hidden-node masks of the draw (bit n: node n not drawn): the first for buildings,
    // the second for skeletons.
    u32 hiddenNodes[2];
    // The draw's other words: the collision node a broken-off building piece was split at
    // (0 = whole), a punji trap's bloodied word (set once by the server), a soldier's skin
    // number, and a posed soldier's body pitch and its offset (its body yaw is the
    // smoothed heading).
    i32 breakNode;
    u32 bloodied;
    u32 skinNumber;
    u32 bodyPitch, bodyPitchOffset;
};

// The four tables as one array, and their views.
extern dcb dcb_Objects[DCB_OBJECTS];
extern dcb* const dcb_Organics;
extern dcb* const dcb_Items;
extern dcb* const dcb_Decorations;
extern dcb* const dcb_Markers;
// High-water marks: loops run from slot 0 to count - 1 and skip free slots.
extern u32 dcb_OrganicCount;
extern u32 dcb_ItemCount;
extern u32 dcb_DecorationCount;
extern u32 dcb_MarkerCount;

struct DcbRing {
    dcb slots[DCB_RING];
    u32 next;  // write index
    u32 count;  // high-water mark
};
extern DcbRing dcb_RingA;  // impacts, debris chunks, splinters
extern DcbRing dcb_RingB;  // records the network layer stores

extern ObjState dcb_StateBlocks[DCB_STATE_BLOCKS];

// Remembered by dcb_EnableCommonItemTypes: the two impact types and the two
// alternative display types (definition indexes).
extern i32 dcb_ImpactType;
extern i32 dcb_ImpactType2;
extern i32 dcb_AltDisplayTypeA;
extern i32 dcb_AltDisplayTypeB;

// Mission end (and the tests): every table, ring and state block cleared.
void dcb_ClearTables();

// The object's place in the four tables (0-3167), -1 for any other record.
i32 dcb_GlobalIndex(const dcb* object);
dcb* dcb_FromGlobalIndex(i32 index);

// Copies a prepared record in: mode 1 into ring A, mode 2 into ring B, otherwise by its
// definition's kind into the items (kinds 6 and 1) or decorations (5 and 2). The stored
// record, or null when its type index names no definition, the table is full, or it
// needs a state block and none is free (then nothing is stored).
dcb* dcb_StoreInstance(const dcb* prepared, i32 mode);
// Binds a record whose type index is set to its definition: 0, or -1 for a bad index.
i32 dcb_BindItemDef(dcb* object);
// A human player's soldier (item type 5300) in the first free organic slot, or null.
dcb* dcb_CreatePlayerOrganic(ServerPlayer* player, u32 playerNumber, u32 altVoice, u32 characterId);
// A state block for the object: its first free block, owned by it, or null.
ObjState* dcb_AllocStateBlock(dcb* object);
void dcb_FreeStateBlock(dcb* object);
void dcb_RemoveObject(dcb* object);
void dcb_RemoveObjectQuiet(dcb* object);
void dcb_ClearAttachedScars(dcb* object);

// Loads a definition's models once for the mission.
void dcb_EnableItemType(i32 index);
void dcb_EnableCommonItemTypes();

ModelHeader* dcb_GetModel(const dcb* object);
ModelHeader* dcb_AltDisplayModel(const dcb* object);
// World aim point: 1 from the model's TARGET point, 2 from the centre offset, 3 the
// position (no model).
i32 dcb_GetTargetPoint(i32* out, dcb* object);
// 1 the centre offset through the model's matrix, 2 the position (no model).
i32 dcb_GetCentrePoint(i32* out, dcb* object);
u32 dcb_DamageCauseCode(const dcb* object, u32 weapon, u32 sub, u32 kind);
i32 dcb_FadeToward(i32 a, i32 b, i32 t);
i32 dcb_HeadingGapScale(const dcb* a, const dcb* b, i32 far);
void dcb_RandomOffset(const dcb* ignored, i32* x, i32* y);
u32 dcb_GetUnitType(const dcb* object);
