// Particle definitions: the ".ptl" texts of emitter definitions and curve tables, read
// into the definition tables at every mission start; the effect and curve
// cross-references, the well-known effects and the casing table; the particle graphics
// (card images or 3DI models) and the card packer that puts every card image on a few
// 256 x 256 card textures.
//
// Units: angles are 32-bit turns, speeds 16.16 units per tick, intervals 1/16 ticks,
// ages ticks, scales 16.16 (1.0 = 65536). The records live in memory only.
#pragma once
#include "core/def.h"
#include "platform/types.h"

struct Particle;
struct ModelHeader;
class GTexture;
class GMaterial;

typedef void (*PtlMoveFn)(Particle* p);
typedef void (*PtlRenderFn)(Particle* p);

constexpr i32 PTL_SLOTS = 5;           // emitter graphic, then particle graphics 1 to 4
constexpr u32 PTL_NAME_SIZE = 32;      // names, ids, move functions
constexpr u32 PTL_SHORT_NAME_SIZE = 16;  // graphics, render functions, curve references
constexpr u32 PTL_CURVE_ID_SIZE = 31;
constexpr i32 PTL_CURVE_VALUES = 64;
constexpr i32 PTL_MAX_GRAPHICS = 256;
constexpr i32 PTL_CARD_SIDE = 256;
constexpr i32 PTL_MAX_CARDS = 64;
constexpr i32 PTL_SINE_ENTRIES = 640;

// Flags of `myflags` and `particleflags`.
constexpr u32 PARTICLE_COLLIDE = 0x1;
constexpr u32 PARTICLE_ROTP = 0x2;
constexpr u32 PARTICLE_ROTF = 0x4;
constexpr u32 PARTICLE_CHASE = 0x8;
constexpr u32 PARTICLE_FORCE = 0x10;
constexpr u32 PARTICLE_FORWARD = 0x20;
constexpr u32 PARTICLE_BACK = 0x40;
constexpr u32 PARTICLE_SMOKE = 0x80;
constexpr u32 PARTICLE_ONLYONE = 0x100;
constexpr u32 PARTICLE_ONEFRAME = 0x400;
constexpr u32 PARTICLE_VECTOR = 0x800;
constexpr u32 PARTICLE_DIRECTION = 0x1000;
constexpr u32 PARTICLE_ZCLIP = 0x2000;
constexpr u32 PARTICLE_NV_BLOOD = 0x4000;
constexpr u32 PARTICLE_BLOOD = 0x8000;
constexpr u32 PARTICLE_SETROTS = 0x10000;
constexpr u32 PARTICLE_LOCKROTS = 0x20000;
constexpr u32 PARTICLE_SURF = 0x40000;
constexpr u32 PARTICLE_WIND = 0x80000;
constexpr u32 PARTICLE_WIND2 = 0x100000;
constexpr u32 PARTICLE_RWASH = 0x200000;
constexpr u32 PARTICLE_CORESCALE = 0x400000;
constexpr u32 PARTICLE_ALLBELOW = 0x800000;
constexpr u32 PARTICLE_LIEFLAT = 0x20000000;
constexpr u32 PARTICLE_PERSISTS = 0x80000000u;

// Blend keywords of the graphic lines.
constexpr u32 PTL_BLEND = 0x1;
constexpr u32 PTL_ADDITIVE = 0x2;
constexpr u32 PTL_PREMULT = 0x4;
constexpr u32 PTL_BUMP = 0x100;

// Curve slots of a definition.
enum PtlCurveSlot { PTL_CURVE_ALPHA = 0, PTL_CURVE_RED, PTL_CURVE_GREEN, PTL_CURVE_BLUE, PTL_CURVE_SCALE, PTL_CURVES };

// A particle graphic: an image on a card.
struct PtlGraphic {
    char name[PTL_SHORT_NAME_SIZE];
    u32 blend;
    i32 width, height;
    GTexture* texture;
    GMaterial* material;
    i32 card;      // card number, -1 = none
    i32 x, y;      // its place on the card
    f32 u[4], v[4];  // top-left, top-right, bottom-left, bottom-right
};

// One "emitter" block.
struct PtlDef {
    char name[PTL_NAME_SIZE];
    i32 effect;  // index of the id in the effect cross-reference
    char id[PTL_NAME_SIZE];
    i32 spawnEffect;
    char spawnName[PTL_NAME_SIZE];
    u32 emitterFlags;
    u32 particleFlags;  // bit 31 always clear
    u32 yawRange, pitchRange, yawSkip, pitchSkip;
    i32 energy, energyAdj;
    i32 emitInterval, spawnInterval;  // 1/16 ticks
    i32 emitDelay;                    // ticks
    i32 scale, scaleAdj;
    i32 maxAge, particleMaxAge, particleMaxAgeAdj;
    i32 elasticity, newElasticity;
    i32 gravity, particleGravity;
    u32 rollMin, rollAdd, pitchMin, pitchAdd, yawMin, yawAdd;  // turns per second
    i32 drag, zOffset;
    char graphic[PTL_SLOTS][PTL_SHORT_NAME_SIZE];
    char second[PTL_SLOTS][PTL_SHORT_NAME_SIZE];
    PtlRenderFn render[PTL_SLOTS];
    ModelHeader* model[PTL_SLOTS];
    PtlGraphic* card[PTL_SLOTS];
    u32 color[PTL_SLOTS];
    u32 blend[PTL_SLOTS];
    char curveName[PTL_CURVES][PTL_SHORT_NAME_SIZE];
    u8 archive;  // 0 from a loose file, 1 from the archive
    i32 curve[PTL_CURVES];  // curve table indexes, 0 = none
    char particleMoveName[PTL_NAME_SIZE];
    char emitterMoveName[PTL_NAME_SIZE];
    PtlMoveFn emitterMove;
    PtlMoveFn particleMove;
};

struct PtlCurve {
    char name[PTL_NAME_SIZE];
    char id[PTL_CURVE_ID_SIZE];
    u8 archive;
    u8 values[PTL_CURVE_VALUES];
};

struct PtlXref {
    char id[PTL_NAME_SIZE];
    i32 self;
    i32 first;  // the first definition (curve table) with the id
};

// The tables. Index 0 of each is the empty entry.
extern PtlDef* ptl_Defs;
extern i32 ptl_DefCount;
extern PtlCurve* ptl_Curves;
extern i32 ptl_CurveCount;
extern PtlXref* ptl_EffectXref;
extern i32 ptl_EffectCount;
extern PtlXref* ptl_CurveXref;
extern i32 ptl_CurveXrefCount;
extern PtlGraphic ptl_Graphics[PTL_MAX_GRAPHICS];
extern i32 ptl_GraphicCount;
extern f32 ptl_SineTable[PTL_SINE_ENTRIES];
// 768, 384 or 256 from the particle density setting.
extern i32 ptl_DensityFactor;

// The 78 well-known effects: a global effect index each, filled by ptl_LoadDefinitions.
#define PTL_WELL_KNOWN_EFFECTS(X) \
    X(AirExp) X(BigSplash) X(Bubble) X(BullVArmor) X(BullVCloth) X(BullVDirt) X(BullVFlesh) X(BullVFoliage) \
    X(BullVGrass) X(BullVHDirt) X(BullVIce) X(BullVMetal) X(BullVMud) X(BullVSand) X(BullVSnow) X(BullVStone) \
    X(BullVWood) X(Claymore) X(DirtExp) X(EjectBlast) X(EjectBlast2) X(Flame) X(GroundExp) X(PoolOfBlood) \
    X(pover_bana) X(pover_cact) X(pover_cbls) X(pover_mrsh) X(pover_palm) X(pover_pine) X(pover_scrb) \
    X(pover_spin) X(Shell_Attach) X(Shell_Down) X(Shell_Right) X(SmkTrail) X(Smoke) X(SmokeOrg) X(SmokePuff) \
    X(Sploosh) X(TreeFoliageExp) X(TreeWoodExp) X(WaterExp) X(sboatwake) X(sboatwakef) X(sboatwakeb) \
    X(sboatwakew) X(WaterSplash) X(AirBoom) X(Boatexp_Bub2m) X(Boatexp_Bub2s) X(Boatexp_Bubm) X(Boatexp_Bubs) \
    X(Boatexp_Lastbubm) X(Boatexp_Lastbubs) X(Boatexp_Oilm) X(Boatexp_Shockm) X(Boatexp_Shocks) X(DebrisExp) \
    X(DebrisFlamel) X(DebrisFlamem) X(DebrisFlames) X(DebrisSmokel) X(DebrisSmokem) X(DebrisSmokes) \
    X(DemoDust) X(DemoDustM) X(DemoDustS) X(GiantExp) X(ManFire) X(ManFires) X(MedSplash) X(RwDust) X(RwWater) \
    X(ShipSmoke) X(ShipSmokeS) X(SmlSplash) X(SmlWatExp)

#define PTL_DECLARE_EFFECT(n) extern i32 Effect_##n;
PTL_WELL_KNOWN_EFFECTS(PTL_DECLARE_EFFECT)
#undef PTL_DECLARE_EFFECT

constexpr i32 PTL_WELL_KNOWN_COUNT = 78;
struct PtlWellKnown {
    const char* id;
    i32* index;
};
extern const PtlWellKnown ptl_WellKnown[PTL_WELL_KNOWN_COUNT];

// The casing of each weapon number.
constexpr i32 PTL_CASINGS = 57;
struct PtlCasing {
    u8 kind;   // 0 none, 1 sideways, 3 upwards, 4 and 6 along a direction, 5
    char id[32];
    i32 effect;
    i32 speed;  // 16.16 per tick
    u8 casingClass;
};
extern PtlCasing ptl_Casings[PTL_CASINGS];

// --- loading ---

// Reads every ".ptl" file (loose ones first with the /D switch, then the game archive's,
// descrambled with the seed). 1, or 0 when a table cannot be had.
i32 ptl_LoadDefinitions(u32 seed);
// Loose ".ptl" files are read before the archive's with the /D switch, from this folder
// ("" = the working folder), in name order; a list set here is read instead of the
// folder (the content tool names its files).
extern char ptl_LooseFolder[260];
extern const char* const* ptl_LooseFileList;
extern i32 ptl_LooseFileCount;
// Frees the four tables and zeroes the counts; forgets the definition table only.
void ptl_FreeDefinitions();
void ptl_ResetDefinitionTables();
// The whole chain at run time (pool, definitions, graphics, cards).
void ptl_ReloadAll(u32 seed);

// Loads the models and registers the card images of every definition.
void ptl_LoadGraphics();
// Packs the card images and makes the card textures and materials.
void ptl_BuildCards();
void ptl_RestoreCards();
// The mission start's names for the two: the definitions' models and card images
// after the mission's models are loaded, and the card textures with the device objects.
void ptl_LoadModels();
void ptl_CreateTextures();
// Lets the card textures and materials go (mission end).
void ptl_ReleaseCards();

// A packed card: ARGB pixels, rows top first, 256 x 256.
struct PtlCard {
    u32* pixels;
    i32 bump;
    char name[16];
};
extern PtlCard ptl_Cards[PTL_MAX_CARDS];
extern i32 ptl_CardCount;
// The packer without the device: loads each graphic's image, places it and fills the
// card pixels; bumpAllowed 0 turns BUMP graphics into BLEND ones. The card count.
i32 ptl_PackCards(i32 bumpAllowed);
void ptl_FreeCardPixels();

// --- lookups ---

i32 ptl_FindDefinition(const char* id);
i32 ptl_FindCurve(const char* id);
PtlMoveFn ptl_FindMoveFunction(const char* name);
PtlRenderFn ptl_FindRenderFunction(const char* name, const char* defId);
PtlGraphic* ptl_RegisterGraphic(const char* name, u32 blend);
// The first definition of the effect, or null.
PtlDef* ptl_EffectDefinition(i32 effect);

// --- the reader's pieces ---

// The line callbacks of the counting and the loading pass.
i32 ptl_CountDefinitionLine(DefTokens* tokens, i32 line);
i32 ptl_ReadDefinitionLine(DefTokens* tokens, i32 line);
u32 ptl_ParseFlags(const DefTokens* tokens);
u32 ptl_ParseBlend(const DefTokens* tokens, i32 first);

// Conversions of the key values.
u32 ptl_TruncLow32(double v);
u32 ptl_DegreesToTurn(double degrees);
i32 ptl_RateToInterval(double perSecond);

// --- the log ---

// "particle.log", only while the error log is on. "<BREAK>" writes the rule line.
void ptl_Log(const char* text);
void ptl_Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every line written this run, kept for the content tool and the tests (not written
// anywhere); cleared by ptl_ClearLogCopy.
const char* ptl_LogCopy();
void ptl_ClearLogCopy();
// 1: every line is also kept by ptl_LogCopy, whether the log is on or not.
extern u32 ptl_KeepLogCopy;
