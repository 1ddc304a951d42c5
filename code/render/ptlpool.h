// The particle pool: 4096 live particles in one fixed array with a ring cursor, the
// spawn calls that turn an effect's definitions into particles, and the game tick that
// ages and moves them (drag, gravity, wind and wash, spin, life curves, emission,
// collisions with objects, ground and water). Emitters are particles too.
//
// Everything here is fixed point and draws its random numbers from fx_Random2 only, so
// two runs from the same seeds leave identical pools.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"
#include "render/ptl.h"

struct dcb;
struct ModelHeader;

constexpr i32 PTL_POOL_SIZE = 4096;

// Particle state bits.
constexpr u32 PTL_STATE_HIDDEN = 0x2;
constexpr u32 PTL_STATE_BASE = 0x100;
constexpr u32 PTL_STATE_NOTERRAIN = 0x20000000;
constexpr u32 PTL_STATE_SEEN = 0x40000000;

struct Particle {
    u32 flags;
    PtlGraphic* graphic;
    ModelHeader* model;
    PtlRenderFn render;
    u32 colour;  // ARGB of the definition's slot
    u32 state;
    i32 scale;
    i32 x, y, z;
    u32 yaw, pitch, roll;
    i32 birthZ;
    i32 vx, vy, vz;
    u32 yawRate, pitchRate, rollRate;
    PtlMoveFn move;
    PtlMoveFn childMove;
    dcb* owner;
    i32 maxAge, age;
    i32 size;  // radius x scale
    u32 curColour;  // 0x00RRGGBB from the curves
    u8 curAlpha;
    u8 started;   // emitted on the previous tick
    u8 spare;
    u8 bounces;
    const PtlDef* def;
    i32 wash;  // the wash volume's handle, 0 = none
    i32 emitInterval;  // 1/16 ticks
    i32 energy, drag;
    i32 radius;
    i32 gravity;
    i32 scaleCurve;  // curve table index
    u16 scaleStep, scalePhase;
    u16 colourStep, colourPhase;
    i32 baseScale, scaleAdj;
    i32 nextEmit;  // 1/16 ticks, against game tick x 16
    i32 particleGravity;
};

// A round as the spawns read it: its direction, its velocity and the face it hit. A
// direction-only aim has no velocity and no face (group -1).
struct PtlRound {
    u32 yaw, pitch;
    i32 velocity[3];
    i32 hitGroup, hitFace;
};

// What game code passes to ptl_SpawnEmitter. Mode bit 0: aim along the vector; bit 1:
// aim along it turned a half turn in yaw and a quarter turn down; neither: no aim.
// Definition 0: the name is looked up and the index stored here.
struct PtlEmitterRequest {
    u32 mode;
    i32 definition;
    const char* name;
    dcb* owner;
    i32 position[3];
    i32 aim[3];
};

struct PtlSpawnRequest {
    const Placement* place;
    const PtlRound* round;
    dcb* owner;
    Particle* parent;
    u32 ownerFlags;
    i32 x, y, z;
    i32 effect;
    u32 noOwner;
};

// The input of ptl_CreateParticle.
struct PtlTemplate {
    PtlGraphic* graphic;
    ModelHeader* model;
    PtlRenderFn render;
    u32 colour;
    u32 flags;
    u32 state;
    i32 x, y, z;
    u32 yaw, pitch, roll;
    i32 vx, vy, vz;
    u32 yawRate, pitchRate, rollRate;
    i32 emitInterval;
    i32 energy, drag;
    i32 maxAge;
    i32 scaleCurve;
    u16 scaleStep, colourStep;
    i32 baseScale, scaleAdj;
    i32 gravity, particleGravity;
    PtlMoveFn move, childMove;
    dcb* owner;
};

extern Particle ptl_Pool[PTL_POOL_SIZE];
extern u8 ptl_Used[PTL_POOL_SIZE];
extern i32 ptl_Cursor;
extern i32 ptl_HighWater;
// The particle of the last definition of the last spawn (none when it failed).
extern Particle* ptl_LastParticle;
// Particle suppression of the command line (/NOPARTICLES, /NOBLOOD, /NOSMOKE).
extern u8 ptl_NoParticles;
extern u8 ptl_NoBlood;
extern u8 ptl_NoSmoke;

// --- spawning ---

Particle* ptl_SpawnAt(dcb* owner, const PtlRound* round, i32 x, i32 y, i32 z, i32 effect);
Particle* ptl_SpawnEffectByName(dcb* owner, const PtlRound* round, i32 x, i32 y, i32 z, const char* id);
Particle* ptl_SpawnEmitter(PtlEmitterRequest* request);
Particle* ptl_SpawnFromParticle(Particle* parent, const PtlRound* round, i32 x, i32 y, i32 z, i32 effect);
void server_SpawnParticleEffect(dcb* owner, i32 x, i32 y, i32 z);
void ptl_SpawnAtModelPoints(dcb* object, ModelHeader* model, const char* pointName, const char* id);
void ptl_UpdateAttachedEmitter(dcb* object);
void ptl_DetachEmitter(dcb* object);
Particle* ptl_SpawnBetween(i32 x1, i32 y1, i32 z1, i32 x2, i32 y2, i32 z2, i32 effect);
Particle* ptl_EjectCasing(dcb* object, const Placement* place, i32 weapon);
Particle* ptl_SpawnEffect(const PtlSpawnRequest* request);
Particle* ptl_CreateParticle(const PtlDef* def, const PtlTemplate* t);
const PtlDef* ptl_NextEmitterOfEffect(i32 effect);
void ptl_OnRoundFired();
void ptl_EndHook();

// --- the pool ---

void ptl_Tick();
void ptl_ClearPool();
void ptl_FreeParticle(Particle* p);
Particle* ptl_AllocParticle(const Particle* record);
i32 ptl_CountLive();
const char* ptl_GetEmitterId(i32 effect, i32 n);
void ptl_ClearSeenFlags();
i32 ptl_SlotOf(const Particle* p);
// A hash over every used slot (the determinism check).
u32 ptl_PoolHash();

// --- the move functions and their parts ---

void Particle_Spew_mfunc(Particle* p);
void Particle_Blood_mfunc(Particle* p);
void Particle_Shell_mfunc(Particle* p);
void Particle_Leaf_mfunc(Particle* p);
void Particle_Buble_mfunc(Particle* p);
void ptl_KillBelowGround(Particle* p);
// Mode 0 bounces, 1 settles. 1 on a hit.
i32 ptl_Collide(Particle* p, i32 mode);
void ptl_CollisionResponse(Particle* p, dcb* hit, i32 kind, i32 length, i32 mode, i32 group, i32 face);
i32 ptl_BounceOffObject(Particle* p, dcb* hit, i32 group, i32 face, i32 mode);
i32 ptl_BounceOffGround(Particle* p, i32 mode);

// The spreads, for the tests.
i32 ptl_Spread(u32 range, u32 skip, i32 r);
