// The particle pool, the spawns and the move functions.
#include "render/ptlpool.h"

#include <cstdlib>
#include <cstring>

#include "core/fx.h"
#include "core/util.h"
#include "render/model.h"
#include "render/scenewash.h"
#include "shell/config.h"
#include "shell/gameloop.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/terrain_hooks.h"
#include "world/dcb.h"
#include "world/hookrec.h"
#include "world/itemdef.h"
#include "world/rounds_hit.h"
#include "world/world_hooks.h"

// Holds the particles in a fixed pool and runs them from spawn to death. A spawn call resolves an
// effect to its definitions, fills a PtlTemplate for each and passes it to ptl_CreateParticle,
// which copies a finished record into a free slot. ptl_Tick then ages the slots in use and calls
// each particle's move function, which moves it, steps its curves and may emit children, collide
// or free it. Emitters mostly depend on the seen mark that drawing sets. The definition cursor,
// ptl_LastParticle and the slot cursor are shared state, so spawns must not be interleaved.
Particle ptl_Pool[PTL_POOL_SIZE];
// Runs parallel to ptl_Pool; a record counts as live only while its entry here is nonzero.
u8 ptl_Used[PTL_POOL_SIZE];
// The slot handed out or tried last; the next search starts one after it.
i32 ptl_Cursor = 0;
// One past the highest slot the allocator has tried, so the per-tick and drawing loops can stop
// early.
i32 ptl_HighWater = 0;
// Result of the latest spawn, null when it made nothing. emit() reads it after spawning a chase
// effect.
Particle* ptl_LastParticle = nullptr;
u8 ptl_NoParticles = 0;
u8 ptl_NoBlood = 0;
u8 ptl_NoSmoke = 0;

namespace {

// Position of the running definition search. A spawn sets it to 0 before its first
// ptl_NextEmitterOfEffect call; without that the search would go on where the previous one ended.
i32 g_emitterCursor = 0;
// Speed below which a particle counts as at rest: 0x210 is 528 / 65536, about 0.008 units per
// tick.
constexpr i32 kRestLimit = 0x210;
// 64 angle steps short of a quarter turn, where a full turn is 2 to the 32nd.
constexpr u32 kLyingFlat = 0x3FFFFFC0;

i32 high32(i64 v) { return static_cast<i32>(v >> 32); }
i32 mul16(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 16); }
// Emission times count sixteenths of a tick, so an interval of 4 yields four particles per tick.
i32 now16() { return static_cast<i32>(gameloop_GameTick * 16u); }

// The signed draw: q = r << 16 as a signed word (1 for 0) and its sign.
struct SignedDraw {
    // The magnitude is 64-bit because the lowest i32 has no positive counterpart in 32 bits.
    i64 q, mag;
    i32 sign;
};
// The low 16 bits of the draw become the top half of a signed word: 0x4000 gives q = 0x40000000
// with sign 1, and 0xC000 gives the same magnitude with sign -1.
SignedDraw signedDraw() {
    i32 q = static_cast<i32>(static_cast<u32>(fx_Random2()) << 16);
    if (q == 0) q = 1;
    SignedDraw d;
    d.q = q;
    d.mag = q < 0 ? -static_cast<i64>(q) : q;
    d.sign = q < 0 ? -1 : 1;
    return d;
}

// Sums and products of the definitions' values wrap in 32 bits, as the words they are
// (a definition may give any value).
i32 wrapAdd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 wrapMul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
i32 wrapSub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
// The size of a speed, for any word.
i64 mag(i32 v) { return v < 0 ? -static_cast<i64>(v) : v; }

// Varies the energy by up to half of adj either way, since the magnitude reaches at most 2 to the
// 31st and the product is divided by 2 to the 32nd. With adj 1000, a draw of 0x4000 adds 250 and
// 0xC000 subtracts 250.
i32 varyEnergy(i32 energy, i32 adj) {
    SignedDraw d = signedDraw();
    return wrapAdd(energy, wrapMul(d.sign, high32(d.mag * adj)));
}

// Varies the age by up to half of itself either way: age 100 becomes 125 for a draw of 0x4000 and
// 75 for 0xC000.
i32 varyAge(i32 age) {
    SignedDraw d = signedDraw();
    return wrapAdd(age, wrapMul(d.sign, static_cast<i32>((((d.mag >> 16)) * age) >> 16)));
}

u32 spinRate(u32 min, u32 add, bool positive) {
    // A minimum of 0 means no spin even when an add is given, and it uses up no random number.
    if (!min) return 0;
    SignedDraw d = signedDraw();
    // Without the positive flag the draw's sign also picks the direction: min 6200 with add 0
    // gives 100 or -100.
    i32 rate = wrapAdd(static_cast<i32>(min), high32(d.q * static_cast<i32>(add))) / 62;
    return static_cast<u32>(positive ? rate : wrapMul(rate, d.sign));
}

void spins(const PtlDef* def, u32 flags, u32* roll, u32* pitch, u32* yaw) {
    // The flags come from the caller, since an emitter and the particles it emits carry separate
    // flag words in the definition.
    const bool positive = (flags & PARTICLE_ROTP) != 0;
    *roll = spinRate(def->rollMin, def->rollAdd, positive);
    *pitch = spinRate(def->pitchMin, def->pitchAdd, positive);
    *yaw = spinRate(def->yawMin, def->yawAdd, positive);
}

// The emission vector of yaw, pitch and speed: pitch 0 is straight up, or horizontal
// with PARTICLE_VECTOR.
void emissionVector(u32 yaw, u32 pitch, i32 speed, bool vector, i32* vx, i32* vy, i32* vz) {
    i32 sy, cy, sp, cp;
    fx_SinCos(yaw, &sy, &cy);
    fx_SinCos(pitch, &sp, &cp);
    // Adds to the three values instead of setting them, so a child can start from its emitter's
    // velocity. The sines carry 22 fraction bits: without the vector flag, pitch 0 and speed
    // 0x10000 add 0x10000 to vz and nothing sideways.
    if (vector) {
        *vx += static_cast<i32>(((static_cast<i64>(cy) * cp >> 22) * speed) >> 22);
        *vy += static_cast<i32>(((static_cast<i64>(sy) * cp >> 22) * speed) >> 22);
        *vz += static_cast<i32>((static_cast<i64>(sp) * speed) >> 22);
    } else {
        *vx += static_cast<i32>(((static_cast<i64>(speed) * sp >> 22) * cy) >> 22);
        *vy += static_cast<i32>(((static_cast<i64>(speed) * sp >> 22) * sy) >> 22);
        *vz += static_cast<i32>((static_cast<i64>(speed) * cp) >> 22);
    }
}

// The graphic of a slot; an empty particle slot takes particle graphic 1, so a
// definition that names fewer than four still draws every particle.
void takeGraphic(const PtlDef* def, i32 slot, PtlTemplate* t) {
    // Slot 0 is the emitter's own look and slots 1 to 4 belong to its particles. The colour and
    // render function follow the replaced slot too.
    if (slot > 1 && !def->card[slot] && !def->model[slot]) slot = 1;
    t->graphic = def->card[slot];
    t->model = def->model[slot];
    t->render = def->render[slot];
    t->colour = def->color[slot];
}

// Index 0 is reserved for no curve, so callers get null for an unset index as well as for one past
// the table.
const u8* curveOf(i32 index) {
    if (index <= 0 || index >= ptl_CurveCount || !ptl_Curves) return nullptr;
    return ptl_Curves[index].values;
}

// The test for 0 keeps an empty effect from matching one of the two effect numbers while that is
// itself 0.
bool isFlesh(i32 effect) { return effect && (effect == Effect_PoolOfBlood || effect == Effect_BullVFlesh); }

i32 groundAndWater(i32 x, i32 y) {
    i32 g = polytrn_GetHeight(x, y);
    return g > env_WaterLevel ? g : env_WaterLevel;
}

// Keeps a phase within the 64 curve entries, whose index is phase >> 8: 0x3F00 is entry 63. The
// sum is clamped as an i32 before it is stored in 16 bits, so 0x3EFF + 0x104 ends at 0x3F00 rather
// than running past the curve.
void capPhase(u16* phase, i32 add) {
    i32 v = *phase + add;
    if (v > 0x3F00) v = 0x3F00;
    if (v < 0) v = 0;
    *phase = static_cast<u16>(v);
}

// Drag is the 16.16 share of speed lost per tick: drag 0x1000 takes a sixteenth, so 16000 becomes
// 15000.
void applyDrag(Particle* p) {
    p->vx = wrapSub(p->vx, mul16(p->vx, p->drag));
    p->vy = wrapSub(p->vy, mul16(p->vy, p->drag));
    p->vz = wrapSub(p->vz, mul16(p->vz, p->drag));
}

void spin(Particle* p) {
    p->yaw += p->yawRate;
    p->pitch += p->pitchRate;
    p->roll += p->rollRate;
}

i32 windStep(i32 w) {
    i32 v = w / 5;
    return v < 0x50A529 ? v : 0x50A529;
}

// Steps x and y by the first matching flag, in the order wind, wave, rotor push, plain. The caller
// steps z, although the PARTICLE_RWASH push may change z here as well.
void horizontalMotion(Particle* p) {
    const i32 slot = ptl_SlotOf(p);
    if (p->flags & PARTICLE_WIND) {
        // Wind goes into the position and not the velocity, so it carries the particle along
        // without building up speed.
        p->x = wrapAdd(wrapAdd(p->x, p->vx), windStep(weather_Wind[0]));
        p->y = wrapAdd(wrapAdd(p->y, p->vy), windStep(weather_Wind[1]));
        // Adding the slot spreads the costly volume search over the ticks: slot 5 searches at age
        // 58 and slot 6 at age 57, then again every 64 ticks of age.
        const i32 phase = slot + p->age;
        if ((phase & 63) == 63) {
            i32 pos[3] = {p->x, p->y, p->z};
            p->wash = scene_FindWashVolume(pos);
        }
        if (p->wash && (static_cast<i64>(p->z) + p->vz + p->size <= static_cast<i64>(groundAndWater(p->x, p->y)) + 0x20000 || (phase & 63) != 0)) {
            i32 pos[3] = {p->x, p->y, p->z};
            i32 v[3] = {0, 0, 0};
            i32 f = 0;
            scene_WashPushObject(p->wash, pos, v, &f);
            p->vx = wrapAdd(p->vx, v[0]);
            p->vy = wrapAdd(p->vy, v[1]);
            p->vz = wrapAdd(p->vz, v[2]);
            // The push also ages the particle, and both curve phases advance by the same factor to
            // stay in step with the age: f = 0x40000 adds one tick of age and one extra step to
            // each phase.
            p->age += f >> 18;
            capPhase(&p->scalePhase, static_cast<i32>((static_cast<i64>(p->scaleStep) * f) >> 18));
            capPhase(&p->colourPhase, static_cast<i32>((static_cast<i64>(p->colourStep) * f) >> 18));
        }
    } else if (p->flags & PARTICLE_WIND2) {
        // The wave depends on position, so neighbours drift alike. The y lookup runs 32 of 256
        // entries ahead, an eighth of a cycle, which keeps x and y from swaying in unison.
        const i32 i = (p->x >> 14) + (p->y >> 14) + (p->z >> 14) + water_WavePhase;
        p->x = wrapAdd(wrapAdd(p->x, p->vx), water_WaveTable[i & 255] >> 5);
        p->y = wrapAdd(wrapAdd(p->y, p->vy), water_WaveTable[(i + 32) & 255] >> 5);
    } else if (p->flags & PARTICLE_RWASH) {
        // The push works on copies of position and velocity, and both are written back, z
        // included. The volume is the one found at creation, as this branch does not search again.
        p->x = wrapAdd(wrapAdd(p->x, p->vx), windStep(weather_Wind[0]));
        p->y = wrapAdd(wrapAdd(p->y, p->vy), windStep(weather_Wind[1]));
        i32 pos[3] = {p->x, p->y, p->z};
        i32 vel[3] = {p->vx, p->vy, p->vz};
        scene_WashPushParticle(p->wash, pos, vel);
        p->x = pos[0], p->y = pos[1], p->z = pos[2];
        p->vx = vel[0], p->vy = vel[1], p->vz = vel[2];
    } else {
        p->x = wrapAdd(p->x, p->vx);
        p->y = wrapAdd(p->y, p->vy);
    }
}

// Blends between two neighbouring curve entries by the low byte of the phase. A curve value of 128
// means full size: 128 * 16 = 2048, and (base >> 4) * 2048 >> 7 gives the base back. Without a
// curve, scale and size stay as they were.
void scaleCurveStep(Particle* p) {
    const u8* c = curveOf(p->scaleCurve);
    if (!c) return;
    const i32 ph = p->scalePhase;
    // At the last phase, 0x3F00, the second index wraps round to entry 0, but the blend fraction
    // there is 0.
    const i32 a = c[(ph >> 8) & 63] * 16, b = c[((ph + 256) >> 8) & 63] * 16;
    const i32 value = dcb_FadeToward(a, b, ph & 255);
    i32 s = static_cast<i32>((static_cast<i64>(p->baseScale >> 4) * value) >> 7);
    // The floor of 0x800, a thirty-second of full scale, keeps a particle from shrinking to
    // nothing, and size must follow each change of scale.
    p->scale = s < 0x800 ? 0x800 : s;
    p->size = mul16(p->radius, p->scale);
}

// Alpha and colour from the curves at the colour phase; a missing channel gives `none`.
void colourCurves(Particle* p, u32 none) {
    // Takes the curve entry at the phase without blending. The fallback passed in covers red,
    // green and blue; a missing alpha curve gives 255 regardless.
    const PtlDef* d = p->def;
    const i32 i = (p->colourPhase >> 8) & 63;
    const u8* a = d ? curveOf(d->curve[PTL_CURVE_ALPHA]) : nullptr;
    const u8* r = d ? curveOf(d->curve[PTL_CURVE_RED]) : nullptr;
    const u8* g = d ? curveOf(d->curve[PTL_CURVE_GREEN]) : nullptr;
    const u8* b = d ? curveOf(d->curve[PTL_CURVE_BLUE]) : nullptr;
    p->curAlpha = a ? a[i] : 255;
    const u32 rr = r ? r[i] : none, gg = g ? g[i] : none, bb = b ? b[i] : none;
    p->curColour = bb | gg << 8 | rr << 16;
}

void curveStep(Particle* p) {
    capPhase(&p->scalePhase, p->scaleStep);
    capPhase(&p->colourPhase, p->colourStep);
    scaleCurveStep(p);
    colourCurves(p, 255);
}

// A hit face of an object's model: its normal (16.16, world axes), surface class and
// flags. False when the object has no such face.
bool hitFace(const dcb* o, i32 group, i32 face, i32* n, u32* surface, u32* flags) {
    // Checks each index against the model, since callers may pass -1 for an unknown face. The
    // outputs are written only on success, so n must not be read after a false return.
    if (!o || !o->def) return false;
    ModelHeader* m = (o->flags & DCB_HUSK) && o->def->huskModel ? o->def->huskModel : o->def->model;
    if (!m || !m->cmodel) return false;
    const CModel* cm = m->cmodel;
    if (group < 0 || group >= cm->partCount) return false;
    const CModelPart& part = cm->parts[group];
    if (face < 0 || face >= part.triCount || !part.tris) return false;
    const CModelTri& tri = part.tris[face];
    if (tri.normal < 0 || tri.normal >= part.normalCount || !part.normals) return false;
    const CModelNormal& cn = part.normals[tri.normal];
    // Stored normals have 14 fraction bits: 16384 * 4 = 65536, which is 1.0 in 16.16.
    i32 local[3] = {cn.x * 4, cn.y * 4, cn.z * 4};
    fxmat_RotateVector(&o->matrix, local, n);
    if (surface) *surface = tri.material;
    if (flags) *flags = tri.flags;
    return true;
}

// Yaw and pitch along a face normal: pitch 0 is straight up (the emission vector's).
bool orientToHitFace(PtlTemplate* t, const dcb* owner, const PtlRound* round, i32 x, i32 y, i32 z) {
    // On failure the template is left untouched, so the caller can fall back to the owner's
    // placement.
    if (!round) return false;
    i32 n[3];
    if (!hitFace(owner, round->hitGroup, round->hitFace, n, nullptr, nullptr)) return false;
    t->x = x, t->y = y, t->z = z;
    t->yaw = fx_AngleOfVector(n[0], n[1]);
    const i32 h = 2 * fx_Hypot(n[0] / 2, n[1] / 2);
    // The angle above the horizon minus a quarter turn: a normal pointing straight up ends at
    // pitch 0.
    t->pitch = fx_AngleOfVector(h, n[2]) - FX_QUARTER_TURN;
    return true;
}

// Clearing the flags ends collision tests and wind for this particle. It also drops
// PARTICLE_PERSISTS, so a resting particle still ages and is freed.
void restParticle(Particle* p) {
    p->gravity = 0;
    p->vx = p->vy = p->vz = 0;
    p->pitch = kLyingFlat;
    p->flags = 0;
    p->yawRate = p->pitchRate = p->rollRate = 0;
}

// FNV-1a over the four bytes of v, lowest byte first, so the result does not depend on the
// machine's byte order.
u32 crcStep(u32 h, u32 v) {
    for (i32 i = 0; i < 4; ++i) {
        h ^= (v >> (i * 8)) & 0xFF;
        h *= 16777619u;
    }
    return h;
}

}  // namespace

// Doubles as the ownership test for the pool: null or a pointer outside the array gives -1.
i32 ptl_SlotOf(const Particle* p) {
    if (!p || p < ptl_Pool || p >= ptl_Pool + PTL_POOL_SIZE) return -1;
    return static_cast<i32>(p - ptl_Pool);
}

i32 ptl_Spread(u32 range, u32 skip, i32 r) {
    // Maps a 16-bit draw onto minus range to just under plus range. With range 0x10000000, r = 0
    // gives -0x10000000 and r = 0x8000 gives 0.
    if (!skip) return static_cast<i32>(static_cast<u32>(static_cast<i64>(r) * (range >> 16) * 2 - range));
    const i32 d = static_cast<i32>(static_cast<i64>(r - 1) * (static_cast<i32>(range - skip) >> 15));
    // A skip widens the gap around zero by moving the value outwards on its own side.
    return d < 0 ? d - static_cast<i32>(skip) : d + static_cast<i32>(skip);
}

// --- the pool ---

void ptl_ClearPool() {
    memset(ptl_Pool, 0, sizeof ptl_Pool);
    ptl_LastParticle = nullptr;
}

void ptl_FreeParticle(Particle* p) {
    const i32 slot = ptl_SlotOf(p);
    if (slot < 0) return;
    // Zeroing also clears the owner, which is how an object still holding this pointer can tell
    // that the emitter is no longer its own.
    memset(p, 0, sizeof *p);
    ptl_Used[slot] = 0;
}

// Searches round the pool from the slot after the last one, so a slot just freed is usually not
// reused at once. Returns null when the search comes back to where it began.
Particle* ptl_AllocParticle(const Particle* record) {
    const i32 start = ptl_Cursor;
    for (;;) {
        // The mask wraps the cursor and works only while PTL_POOL_SIZE is a power of two.
        ptl_Cursor = (ptl_Cursor + 1) & (PTL_POOL_SIZE - 1);
        if (ptl_Cursor == start) return nullptr;
        if (ptl_Cursor + 1 > ptl_HighWater) ptl_HighWater = ptl_Cursor + 1;
        if (!ptl_Used[ptl_Cursor]) break;
    }
    Particle* p = &ptl_Pool[ptl_Cursor];
    *p = *record;
    ptl_Used[ptl_Cursor] = 1;
    return p;
}

i32 ptl_CountLive() {
    i32 n = 0;
    for (i32 i = 0; i < PTL_POOL_SIZE; ++i) n += ptl_Used[i] ? 1 : 0;
    return n;
}

// Finds the match numbered n, counting from 0, and n goes down only on entries of this effect.
// Definition 0 is reserved, as effect 0 means none.
const char* ptl_GetEmitterId(i32 effect, i32 n) {
    if (effect <= 0 || !ptl_Defs) return nullptr;
    for (i32 i = 1; i < ptl_DefCount; ++i)
        if (ptl_Defs[i].effect == effect && n-- == 0) return ptl_Defs[i].id;
    return nullptr;
}

// Drawing sets the mark again for what it gathers, so an emitter that has left the view stops
// emitting once this has run.
void ptl_ClearSeenFlags() {
    for (i32 i = 0; i < ptl_HighWater; ++i)
        if (ptl_Used[i]) ptl_Pool[i].state &= ~PTL_STATE_SEEN;
}

u32 ptl_PoolHash() {
    u32 h = 2166136261u;
    // Both cursors are hashed because they decide which slots later spawns will get.
    h = crcStep(h, static_cast<u32>(ptl_Cursor));
    h = crcStep(h, static_cast<u32>(ptl_HighWater));
    for (i32 i = 0; i < ptl_HighWater; ++i) {
        if (!ptl_Used[i]) continue;
        const Particle& p = ptl_Pool[i];
        const u32 words[] = {static_cast<u32>(i), p.flags, p.state, static_cast<u32>(p.scale), static_cast<u32>(p.x),
                             static_cast<u32>(p.y), static_cast<u32>(p.z), p.yaw, p.pitch, p.roll,
                             static_cast<u32>(p.vx), static_cast<u32>(p.vy), static_cast<u32>(p.vz),
                             static_cast<u32>(p.age), static_cast<u32>(p.maxAge), p.curColour, p.curAlpha,
                             static_cast<u32>(p.nextEmit), p.bounces};
        for (u32 w : words) h = crcStep(h, w);
        // Hashes the index of the definition and not its address, so equal pools give equal hashes
        // in different runs.
        h = crcStep(h, p.def ? static_cast<u32>(p.def - ptl_Defs) : 0);
    }
    return h;
}

void ptl_OnRoundFired() {}
void ptl_EndHook() {}

// Hands out the next definition of the effect at each call and null at the end, leaving the cursor
// behind the one returned.
const PtlDef* ptl_NextEmitterOfEffect(i32 effect) {
    if (!ptl_Defs) return nullptr;
    if (g_emitterCursor < 1) g_emitterCursor = 1;
    const bool noBlood = GameSettings.noBlood || ptl_NoBlood || config_ForeignFlag;
    const bool noSmoke = GameSettings.noSmoke || ptl_NoSmoke;
    while (g_emitterCursor < ptl_DefCount) {
        const PtlDef* d = &ptl_Defs[g_emitterCursor++];
        if (d->effect != effect) continue;
        if ((d->emitterFlags & PARTICLE_BLOOD) && noBlood) continue;
        // The foreign flag swaps the two blood sets: it turns PARTICLE_BLOOD definitions off and
        // is the condition for PARTICLE_NV_BLOOD ones.
        if ((d->emitterFlags & PARTICLE_NV_BLOOD) && !config_ForeignFlag) continue;
        if ((d->emitterFlags & PARTICLE_SMOKE) && noSmoke) continue;
        return d;
    }
    return nullptr;
}

// Builds the whole record on the stack and copies it into a slot near the end, so a full pool
// leaves no half-made particle. The steps after the copy depend on the final position.
Particle* ptl_CreateParticle(const PtlDef* def, const PtlTemplate* t) {
    Particle r;
    memset(&r, 0, sizeof r);
    r.flags = t->flags;
    r.graphic = t->graphic;
    // A card takes precedence over a model, and clearing both model and render keeps the two kinds
    // apart for drawing and for the size below.
    r.model = t->graphic ? nullptr : t->model;
    r.render = t->graphic ? nullptr : t->render;
    r.colour = t->colour;
    r.x = t->x, r.y = t->y, r.z = t->z;
    r.yaw = t->yaw, r.pitch = t->pitch, r.roll = t->roll;
    r.birthZ = t->z;
    r.vx = t->vx, r.vy = t->vy, r.vz = t->vz;
    r.yawRate = t->yawRate, r.pitchRate = t->pitchRate, r.rollRate = t->rollRate;
    r.move = t->move;
    r.childMove = t->childMove;
    r.owner = t->owner;
    r.maxAge = t->maxAge;
    r.emitInterval = t->emitInterval;
    r.energy = t->energy;
    r.drag = t->drag;
    r.gravity = t->gravity;
    r.scaleCurve = t->scaleCurve;
    r.scaleStep = t->scaleStep;
    r.colourStep = t->colourStep;
    r.scaleAdj = t->scaleAdj;
    r.particleGravity = t->particleGravity;
    r.def = def;
    r.state = PTL_STATE_BASE;
    r.nextEmit = now16();
    // Pitch is kept; roll and yaw are replaced by random ones. For an emitter this also changes
    // the heading its later children start from.
    if (!(t->flags & (PARTICLE_SETROTS | PARTICLE_LOCKROTS))) {
        r.roll = static_cast<u32>(fx_Random2()) << 16;
        r.yaw = static_cast<u32>(fx_Random2()) << 16;
    }
    i32 base = t->baseScale;
    if (t->scaleAdj) {
        // Varies the scale by up to scaleAdj either way: scaleAdj 0x4000 with a draw of 0xC000
        // adds 0x2000.
        base += static_cast<i32>((static_cast<i64>(t->scaleAdj) * (2 * fx_Random2() - 65536)) >> 16);
        if (base < 0x800) base = 0x800;
    }
    r.baseScale = base;
    r.scale = base;
    if (const u8* c = curveOf(t->scaleCurve)) {
        r.scale = static_cast<i32>((static_cast<i64>(c[0]) * base) >> 7);
        if (r.scale < 0x800) r.scale = 0x800;
    }
    const u8* a = def ? curveOf(def->curve[PTL_CURVE_ALPHA]) : nullptr;
    const u8* cr = def ? curveOf(def->curve[PTL_CURVE_RED]) : nullptr;
    const u8* cg = def ? curveOf(def->curve[PTL_CURVE_GREEN]) : nullptr;
    const u8* cb = def ? curveOf(def->curve[PTL_CURVE_BLUE]) : nullptr;
    r.curAlpha = a ? a[0] : 255;
    r.curColour = static_cast<u32>(cr ? cr[0] : 255) << 16 | static_cast<u32>(cg ? cg[0] : 255) << 8 | (cb ? cb[0] : 255);
    if (!r.model) {
        // A card counts as a sphere of radius one half at scale 1, which agrees with the radius
        // times scale that scaleCurveStep uses later.
        r.radius = 0x8000;
        r.size = r.scale / 2;
    } else {
        const i64 hw = r.model->halfWidth, hh = r.model->halfHeight;
        // Half the diagonal of a box with two half widths and one half height. The root of a 16.16
        // value has 8 fraction bits, hence the shift: both halves at 1.0 give a sum of 196608,
        // root 443 and radius 113408, about 1.73.
        const i64 sum = ((hw * hw) >> 16) * 2 + ((hh * hh) >> 16);
        r.radius = fx_Sqrt(static_cast<i32>(sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum)) << 8;
        r.size = r.radius ? mul16(r.radius, r.scale) : 0x10000;
    }
    Particle* p = ptl_AllocParticle(&r);
    if (!p) return nullptr;
    p->state |= t->state;
    if (!(p->state & PTL_STATE_NOTERRAIN)) {
        const i32 h = polytrn_GetHeight(p->x, p->y);
        // Less than one unit under the ground the particle is lifted onto it; deeper down it is
        // taken out of terrain tests. With ground at 5.0, a z of 4.5 becomes 5.0, while 3.0 stays
        // and gets PTL_STATE_NOTERRAIN, so it is not freed at once.
        if (p->z < h) {
            if (h < static_cast<i64>(p->z) + 0x10000) p->z = h;
            else p->state |= PTL_STATE_NOTERRAIN;
        }
    }
    // Looked up now because a wind particle searches again only once in 64 ticks of age and a
    // PARTICLE_RWASH particle does not search later at all.
    if (p->flags & (PARTICLE_WIND | PARTICLE_RWASH)) {
        i32 pos[3] = {p->x, p->y, p->z};
        p->wash = scene_FindWashVolume(pos);
    }
    return p;
}

// Makes one emitter for each definition that passes the settings and returns the last one, which
// is null if that creation found the pool full.
Particle* ptl_SpawnEffect(const PtlSpawnRequest* q) {
    g_emitterCursor = 0;
    ptl_LastParticle = nullptr;
    if (ptl_NoParticles || !q || q->effect == 0) return nullptr;
    Particle* last = nullptr;
    while (const PtlDef* d = ptl_NextEmitterOfEffect(q->effect)) {
        PtlTemplate t;
        memset(&t, 0, sizeof t);
        t.x = q->x, t.y = q->y, t.z = q->z;
        if (q->owner && q->place) {
            // The hit face gives the best direction; without a round or a known face the owner's
            // own yaw and pitch serve.
            if (!q->round || !orientToHitFace(&t, q->owner, q->round, q->x, q->y, q->z)) {
                t.yaw = q->place->yaw;
                t.pitch = q->place->pitch;
            }
        }
        // These definitions follow the flight direction instead, so the round's angles replace the
        // ones chosen above.
        if (d->emitterFlags & (PARTICLE_VECTOR | PARTICLE_DIRECTION)) {
            t.x = q->x, t.y = q->y, t.z = q->z;
            if (q->round) {
                t.yaw = q->round->yaw;
                t.pitch = q->round->pitch;
            }
        }
        // The position is the same for each definition, so a flesh effect under water stops at the
        // first one with nothing spawned.
        if (isFlesh(q->effect) && env_WaterLevel && t.z < env_WaterLevel) return nullptr;
        if (q->effect == Effect_PoolOfBlood) t.yaw = t.pitch = 0;
        t.flags = d->emitterFlags;
        t.energy = d->energy;
        t.move = d->emitterMove;
        t.childMove = d->particleMove;
        t.emitInterval = d->emitInterval;
        t.maxAge = d->maxAge;
        t.gravity = d->gravity;
        t.particleGravity = d->particleGravity;
        t.drag = d->drag;
        t.owner = q->owner;
        t.baseScale = d->scale;
        t.scaleAdj = d->scaleAdj;
        t.scaleCurve = d->curve[PTL_CURVE_SCALE];
        // The owner's flags and a parent particle's state share this bit, so one mask serves both
        // sources.
        t.state = q->ownerFlags & PTL_STATE_NOTERRAIN;
        if ((d->emitterFlags & PARTICLE_VECTOR) && q->round) {
            // The round's speed replaces the definition's energy, limited first from above and
            // then from below, so energyAdj wins if it exceeds energy. A speed of 0 keeps the
            // definition's energy.
            i32 speed = fx_ApproxDist3(abs(q->round->velocity[0]), abs(q->round->velocity[1]),
                                       abs(q->round->velocity[2])) / 64;
            if (speed) {
                if (speed > d->energy) speed = d->energy;
                if (speed < d->energyAdj) speed = d->energyAdj;
                t.energy = speed;
            }
        }
        takeGraphic(d, 0, &t);
        // Such an emitter is itself the particle, so it takes one of the four particle looks and
        // gets a velocity of its own.
        if (d->emitterFlags & PARTICLE_ONLYONE) {
            takeGraphic(d, ((fx_Random2() >> 2) & 3) + 1, &t);
            t.yaw += static_cast<u32>(ptl_Spread(d->yawRange, d->yawSkip, fx_Random2()));
            t.pitch += d->pitchSkip ? d->pitchSkip : static_cast<u32>(ptl_Spread(d->pitchRange, 0, fx_Random2()));
            if (d->particleMaxAgeAdj) t.maxAge = varyAge(t.maxAge);
            const i32 speed = varyEnergy(t.energy, d->energyAdj);
            emissionVector(t.yaw, t.pitch, speed, (d->emitterFlags & PARTICLE_VECTOR) != 0, &t.vx, &t.vy, &t.vz);
        }
        spins(d, d->emitterFlags, &t.rollRate, &t.pitchRate, &t.yawRate);
        if (d->particleMaxAgeAdj && t.emitInterval == 0) t.maxAge = varyAge(t.maxAge);
        // Spreads the curve over the life: maxAge 128 gives steps of 128, and capPhase holds the
        // last entry at the end. An age of 0 leaves the step at 0 and avoids the division.
        if (t.maxAge > 0) t.scaleStep = t.colourStep = static_cast<u16>(0x4000 / t.maxAge);
        t.z += d->zOffset;
        Particle* p = ptl_CreateParticle(d, &t);
        last = p;
        if (!p) continue;
        p->nextEmit += d->emitDelay * 16;
        // The drop stays hidden while it falls; the collision code makes it visible where it
        // lands.
        if (q->effect == Effect_PoolOfBlood) p->state |= PTL_STATE_HIDDEN;
        if (d->particleFlags & PARTICLE_FORCE) {
            p->state |= PTL_STATE_SEEN;
            p->started = 1;
            // One interval in the past makes the first emission due on the next move, overriding
            // the delay set above.
            p->nextEmit = now16() - p->emitInterval;
        }
        if (d->particleFlags & PARTICLE_COLLIDE) p->state |= q->ownerFlags & PTL_STATE_NOTERRAIN;
    }
    ptl_LastParticle = last;
    return last;
}

namespace {

i32 foliageOverride(const dcb* owner, i32 effect) {
    if (!owner || !owner->def || !effect) return effect;
    if (effect != Effect_BullVFoliage && effect != Effect_TreeFoliageExp) return effect;
    // The owner's item definition may name its own debris for the two foliage effects. Its values
    // 1 to 8 select table entries 0 to 7, and a name with no definition keeps the general effect.
    const u32 f = owner->def->foliageDebris;
    if (f < 1 || f > 8) return effect;
    const i32 own = ptl_FindDefinition(itemdef_FoliageDebrisEffects[f - 1]);
    return own ? own : effect;
}

}  // namespace

// The three entries the world calls are noted in its call record, so the world's own
// checks see what it asked for whether or not any definitions are loaded.
Particle* ptl_SpawnAt(dcb* owner, const PtlRound* round, i32 x, i32 y, i32 z, i32 effect) {
    hookrec_Add("ptl_SpawnAt", owner, nullptr, effect);
    PtlSpawnRequest q;
    memset(&q, 0, sizeof q);
    q.round = round;
    q.x = x, q.y = y, q.z = z;
    if (owner) {
        q.place = &owner->place;
        q.owner = owner;
        q.ownerFlags = owner->flags;
    } else {
        q.noOwner = 1;
    }
    q.effect = foliageOverride(owner, effect);
    return ptl_SpawnEffect(&q);
}

Particle* ptl_SpawnEffectByName(dcb* owner, const PtlRound* round, i32 x, i32 y, i32 z, const char* id) {
    const i32 e = ptl_FindDefinition(id);
    // Effect number 0 means not found, and ptl_LastParticle is cleared so that no caller picks up
    // an older spawn.
    if (!e) {
        ptl_LastParticle = nullptr;
        ptl_Logf("Request for effect by name %s Failed, effect not found", id ? id : "");
        return nullptr;
    }
    ptl_SpawnAt(owner, round, x, y, z, e);
    return ptl_LastParticle;
}

Particle* ptl_SpawnEmitter(PtlEmitterRequest* r) {
    ptl_LastParticle = nullptr;
    hookrec_Add("ptl_SpawnEmitter", r ? r->owner : nullptr, r ? r->name : nullptr, r ? r->mode : 0);
    if (!r) return nullptr;
    // The number found is stored in the request, so a request used again skips the search by name.
    if (!r->definition) r->definition = ptl_FindDefinition(r->name);
    if (!r->definition) return nullptr;
    PtlRound aim;
    memset(&aim, 0, sizeof aim);
    // A group and face of -1 make hitFace fail, so an aim does not pass for a real hit and the
    // owner's placement is used instead.
    aim.hitGroup = aim.hitFace = -1;
    const PtlRound* round = nullptr;
    if (r->mode & 3) {
        const i64 l2 = static_cast<i64>(r->aim[0]) * r->aim[0] + static_cast<i64>(r->aim[1]) * r->aim[1] +
                       static_cast<i64>(r->aim[2]) * r->aim[2];
        // The length without floating point: the integer root of the squares.
        i64 lo = 0, hi = 0xB504F334LL;
        // Halves the interval until lo is the largest number whose square does not exceed l2: an
        // aim of 3, 4, 0 gives l2 = 25 and a length of 5.
        while (lo < hi) {
            const i64 mid = (lo + hi + 1) / 2;
            if (mid * mid <= l2) lo = mid;
            else hi = mid - 1;
        }
        const i32 len = static_cast<i32>(lo > 0x7FFFFFFF ? 0x7FFFFFFF : lo);
        aim.yaw = fx_AngleOfVector(r->aim[0], r->aim[1]);
        aim.pitch = fx_AngleOfVector(len, r->aim[2]);
        // Converts the pitch to the convention where 0 is straight up. Taking off the quarter turn
        // makes its sine negative for horizontal aims, and the half turn of yaw reverses the sign
        // again, so the direction survives.
        if (!(r->mode & 1)) {
            aim.yaw -= FX_HALF_TURN;
            aim.pitch -= FX_QUARTER_TURN;
        }
        round = &aim;
    }
    PtlSpawnRequest q;
    memset(&q, 0, sizeof q);
    q.round = round;
    q.x = r->position[0], q.y = r->position[1], q.z = r->position[2];
    q.owner = r->owner;
    if (r->owner) {
        q.place = &r->owner->place;
        q.ownerFlags = r->owner->flags;
    } else {
        q.noOwner = 1;
    }
    q.effect = foliageOverride(r->owner, r->definition);
    return ptl_SpawnEffect(&q);
}

Particle* ptl_SpawnFromParticle(Particle* parent, const PtlRound* round, i32 x, i32 y, i32 z, i32 effect) {
    PtlSpawnRequest q;
    memset(&q, 0, sizeof q);
    q.round = round;
    q.parent = parent;
    // Passing the parent's state lets the child inherit PTL_STATE_NOTERRAIN. The parent's owner is
    // not passed on.
    q.ownerFlags = parent ? parent->state : 0;
    q.x = x, q.y = y, q.z = z;
    q.effect = effect;
    q.noOwner = 1;
    return ptl_SpawnEffect(&q);
}

void server_SpawnParticleEffect(dcb* owner, i32 x, i32 y, i32 z) { ptl_SpawnAt(owner, nullptr, x, y, z, Effect_Smoke); }

namespace {

void objectMatrix(dcb* o) {
    // A fixed matrix is kept as it is. Otherwise the object's own scale comes before the
    // definition's, and 0 in both means unscaled.
    if (o->flags & DCB_MATRIX_FIXED) return;
    const i32 scale = o->scale ? o->scale : o->def ? o->def->scale : 0;
    if (scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
}

// Estimates the length as the larger side plus 5/16 of the smaller: 300 and 400 give 400 + 93 =
// 493, where the exact value is 500. The sum is formed in 64 bits and capped.
i32 approxLength(i32 dx, i32 dy) {
    const i64 a = mag(dx), b = mag(dy);
    const i64 big = a > b ? a : b, small = a > b ? b : a;
    const i64 v = big + ((small * 5) >> 4);
    return v > INT32_MAX ? INT32_MAX : static_cast<i32>(v);
}

}  // namespace

void ptl_SpawnAtModelPoints(dcb* object, ModelHeader* model, const char* pointName, const char* id) {
    if (!object || !model || !pointName || !model->points) return;
    // The points are in model space, so the matrix must match the current placement before they
    // are transformed.
    objectMatrix(object);
    for (i32 i = 0; i < model->pointCount; ++i) {
        const ModelPoint& pt = model->points[i];
        if (strcasecmp(pt.name, pointName)) continue;
        i32 local[3] = {pt.x, pt.y, pt.z}, dir[3] = {pt.dx, pt.dy, pt.dz};
        PtlEmitterRequest r;
        memset(&r, 0, sizeof r);
        // Mode 2 aims along the point's direction. The request names no owner, so the emitter does
        // not follow the object afterwards.
        r.mode = 2;
        r.name = id;
        fxmat_TransformPoint(&object->matrix, local, r.position);
        fxmat_RotateVector(&object->matrix, dir, r.aim);
        ptl_SpawnEmitter(&r);
    }
}

void ptl_UpdateAttachedEmitter(dcb* object) {
    if (!object || !object->emitter) return;
    Particle* e = object->emitter;
    // The slot may have been freed and given to another effect since the pointer was stored; a
    // different owner shows that, and the particle is then left alone.
    if (e->owner != object) return;
    ModelHeader* m = object->def ? object->def->model : nullptr;
    ModelPoint* pt = m && object->def->pointEffect[0] ? model_FindPoint(m, object->def->pointEffect) : nullptr;
    if (!pt) {
        // Without a named point the emitter sits at the object's position and keeps its angles.
        e->x = object->place.x, e->y = object->place.y, e->z = object->place.z;
        return;
    }
    objectMatrix(object);
    i32 local[3] = {pt->x, pt->y, pt->z}, world[3];
    fxmat_TransformPoint(&object->matrix, local, world);
    e->x = world[0], e->y = world[1], e->z = world[2];
    e->yaw = fx_AngleOfVector(pt->dx, pt->dy);
    e->pitch = fx_AngleOfVector(approxLength(pt->dx, pt->dy), pt->dz);
}

void ptl_DetachEmitter(dcb* object) {
    hookrec_Add("ptl_DetachEmitter", object);
    if (!object) return;
    // Frees the slot only while it still belongs to this object, but the pointer is dropped in
    // either case.
    if (object->emitter && object->emitter->owner == object) ptl_FreeParticle(object->emitter);
    object->emitter = nullptr;
}

// Stretches a model from one point to the other: it is centred between them, turned along the line
// and scaled to the distance.
Particle* ptl_SpawnBetween(i32 x1, i32 y1, i32 z1, i32 x2, i32 y2, i32 z2, i32 effect) {
    g_emitterCursor = 0;
    ptl_LastParticle = nullptr;
    Particle* last = nullptr;
    while (const PtlDef* d = ptl_NextEmitterOfEffect(effect)) {
        if (!d->model[0]) break;
        const i32 dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
        const i32 h = approxLength(dx, dy);
        PtlTemplate t;
        memset(&t, 0, sizeof t);
        t.x = x1 + dx / 2, t.y = y1 + dy / 2, t.z = z1 + dz / 2;
        t.yaw = fx_AngleOfVector(dx, dy);
        t.pitch = fx_AngleOfVector(h, dz);
        takeGraphic(d, 0, &t);
        const i32 extent = d->model[0]->halfWidth * 2;
        // Scales the model so that its full width covers the horizontal distance: 8.0 units over a
        // model 2.0 wide gives 0x40000, four times. A model with no width uses the definition's
        // scale, and half scale is the least.
        i32 base = extent ? static_cast<i32>((static_cast<i64>(h) << 16) / extent) : d->scale;
        if (base < 0x8000) base = 0x8000;
        t.baseScale = base;
        t.flags = d->emitterFlags;
        t.move = d->emitterMove;
        t.childMove = d->particleMove;
        t.emitInterval = d->emitInterval;
        t.maxAge = d->maxAge;
        t.gravity = d->gravity;
        t.particleGravity = d->particleGravity;
        t.drag = d->drag;
        t.scaleCurve = d->curve[PTL_CURVE_SCALE];
        t.rollRate = d->rollMin;
        if (t.maxAge > 0) t.scaleStep = t.colourStep = static_cast<u16>(0x4000 / t.maxAge);
        last = ptl_CreateParticle(d, &t);
    }
    ptl_LastParticle = last;
    return last;
}

// Makes a single particle from the first definition of the weapon's casing effect; a weapon
// outside the table or without a casing gives null.
Particle* ptl_EjectCasing(dcb* object, const Placement* place, i32 weapon) {
    ptl_LastParticle = nullptr;
    if (!object || weapon < 0 || weapon >= PTL_CASINGS) return nullptr;
    const PtlCasing& c = ptl_Casings[weapon];
    if (!c.kind || !c.effect) return nullptr;
    g_emitterCursor = 0;
    const PtlDef* d = ptl_NextEmitterOfEffect(c.effect);
    if (!d) return nullptr;
    PtlTemplate t;
    memset(&t, 0, sizeof t);
    const Placement& at = place ? *place : object->place;
    t.x = at.x, t.y = at.y, t.z = at.z;
    // A full turn of 2 to the 32nd divided by 360, rounded down.
    const u32 degree = 11930464u;
    if (c.kind == 1) {
        const bool cockpit = object == gameloop_LocalPlayer;
        // Kind 1 throws the casing 100 degrees to one side of the object's heading, and to the
        // opposite side for the local player.
        t.yaw = object->place.yaw + (cockpit ? -(100 * degree) : 100 * degree);
        t.pitch = 20 * degree;
    } else if (c.kind == 3) {
        t.yaw = object->place.yaw;
        t.pitch = 0;
    } else {
        t.yaw = at.yaw;
        t.pitch = at.pitch;
    }
    t.yaw += static_cast<u32>(ptl_Spread(d->yawRange, d->yawSkip, fx_Random2()));
    t.pitch += static_cast<u32>(ptl_Spread(d->pitchRange, d->pitchSkip, fx_Random2()));
    takeGraphic(d, 1, &t);
    spins(d, d->particleFlags, &t.rollRate, &t.pitchRate, &t.yawRate);
    const i32 speed = c.speed + d->energyAdj;
    // The vector form is used, so a pitch of 0 sends the casing out level.
    emissionVector(t.yaw, t.pitch, speed, true, &t.vx, &t.vy, &t.vz);
    t.flags = d->particleFlags;
    t.maxAge = d->particleMaxAge ? d->particleMaxAge : d->maxAge;
    t.gravity = d->particleGravity ? d->particleGravity : d->gravity;
    t.drag = d->drag;
    t.baseScale = d->scale;
    t.move = d->particleMove ? d->particleMove : Particle_Shell_mfunc;
    // A life of 63 ticks gives a step of 256, one curve entry per tick.
    if (t.maxAge > 0) t.scaleStep = t.colourStep = static_cast<u16>(0x3F00 / t.maxAge);
    if (c.kind != 4) {
        // Starts three ticks of travel along the path, clear of the point of ejection.
        t.x += 3 * t.vx, t.y += 3 * t.vy, t.z += 3 * t.vz;
    }
    // With the gun hidden, its casing starts hidden too; ptl_CollisionResponse shows it once it
    // hits something.
    if (object == gameloop_LocalPlayer && !GameSettings.showGun) t.state |= PTL_STATE_HIDDEN;
    Particle* p = ptl_CreateParticle(d, &t);
    ptl_LastParticle = p;
    return p;
}

// --- the tick ---

void ptl_Tick() {
    if (client_Counters.paused || client_Counters.prompting || !gameloop_LocalPlayer) return;
    // The limit is read afresh on each pass, so a particle spawned during the loop into a higher
    // slot already moves in this tick, while one in a lower slot waits for the next.
    for (i32 i = 0; i < ptl_HighWater; ++i) {
        if (!ptl_Used[i]) continue;
        Particle* p = &ptl_Pool[i];
        if (!(p->flags & PARTICLE_PERSISTS)) {
            ++p->age;
            // Checked before the move, so a particle with maxAge 10 that nothing else ages moves
            // nine times and is freed on the tenth tick.
            if (p->age >= p->maxAge) {
                ptl_FreeParticle(p);
                continue;
            }
        }
        if (p->move) p->move(p);
    }
}

namespace {

void emit(Particle* p) {
    const PtlDef* d = p->def;
    const i32 now = now16();
    const bool seen = (p->state & PTL_STATE_SEEN) != 0;
    if (((p->flags & PARTICLE_FORCE) || seen) && p->emitInterval >= 1 && d) {
        // Drops the emissions missed while unseen, which would otherwise come out in one burst.
        // With now 1600, interval 32 and nextEmit 800, nextEmit becomes 1568 and a single particle
        // is emitted.
        if (!p->started && p->nextEmit < now - p->emitInterval) p->nextEmit = now - p->emitInterval;
        while (p->nextEmit < now) {
            if (p->flags & PARTICLE_ONLYONE) p->nextEmit = now + d->spawnInterval;
            PtlTemplate t;
            memset(&t, 0, sizeof t);
            t.x = p->x, t.y = p->y, t.z = p->z;
            t.yaw = p->yaw + static_cast<u32>(ptl_Spread(d->yawRange, d->yawSkip, fx_Random2()));
            t.pitch = p->pitch + static_cast<u32>(ptl_Spread(d->pitchRange, d->pitchSkip, fx_Random2()));
            const i32 speed = varyEnergy(p->energy, d->energyAdj);
            // The child starts with the emitter's velocity, and emissionVector adds its own on
            // top.
            t.vx = p->vx, t.vy = p->vy, t.vz = p->vz;
            emissionVector(t.yaw, t.pitch, speed, (p->flags & PARTICLE_VECTOR) != 0, &t.vx, &t.vy, &t.vz);
            takeGraphic(d, ((fx_Random2() >> 2) & 3) + 1, &t);
            t.flags = d->particleFlags;
            t.state = p->state & PTL_STATE_NOTERRAIN;
            t.energy = p->energy;
            t.drag = p->drag;
            t.maxAge = d->particleMaxAgeAdj ? varyAge(d->particleMaxAge) : d->particleMaxAge;
            t.scaleCurve = p->scaleCurve;
            // With PARTICLE_CORESCALE the child takes the emitter's size of this moment, otherwise
            // the size before the scale curve.
            t.baseScale = (d->particleFlags & PARTICLE_CORESCALE) ? p->scale : p->baseScale;
            t.scaleAdj = p->scaleAdj;
            t.gravity = p->particleGravity;
            t.move = p->childMove ? p->childMove : p->move;
            t.childMove = p->childMove;
            t.owner = p->owner;
            if (p->flags & PARTICLE_ROTF) {
                t.rollRate = p->rollRate, t.pitchRate = p->pitchRate, t.yawRate = p->yawRate;
            } else {
                spins(d, d->particleFlags, &t.rollRate, &t.pitchRate, &t.yawRate);
            }
            if (t.maxAge > 0) t.scaleStep = t.colourStep = static_cast<u16>(0x3F00 / t.maxAge);
            Particle* c = ptl_CreateParticle(d, &t);
            if (c) {
                c->state |= p->state & PTL_STATE_NOTERRAIN;
                if (d->spawnInterval) c->nextEmit = static_cast<i32>((gameloop_GameTick + d->emitDelay) * 16u);
                // The chase effect copies the new child's place, motion and size, so the two
                // travel together. This applies to the last emitter the effect made.
                if ((p->flags & PARTICLE_CHASE) && d->spawnEffect) {
                    ptl_SpawnFromParticle(p, nullptr, c->x, c->y, c->z, d->spawnEffect);
                    if (Particle* e = ptl_LastParticle) {
                        e->x = c->x, e->y = c->y, e->z = c->z;
                        e->yaw = c->yaw, e->pitch = c->pitch, e->roll = c->roll;
                        e->vx = c->vx, e->vy = c->vy, e->vz = c->vz;
                        e->yawRate = c->yawRate, e->pitchRate = c->pitchRate, e->rollRate = c->rollRate;
                        e->scale = c->scale, e->baseScale = c->baseScale;
                        e->drag = c->drag;
                    }
                }
            }
            p->nextEmit += p->emitInterval;
            if (p->flags & PARTICLE_ONLYONE) break;
        }
        p->started = 1;
        // An interval of 0 ends this kind of emission, so later ticks take the spawnInterval
        // branch below, and ptl_KillBelowGround no longer spares the particle.
        if (p->flags & PARTICLE_ONLYONE) p->emitInterval = 0;
    } else if (seen && d && d->spawnInterval >= 1) {
        while (p->nextEmit < now) {
            Particle* s = ptl_SpawnFromParticle(p, nullptr, p->x, p->y, p->z, d->spawnEffect);
            if (s && (s->flags & PARTICLE_CORESCALE)) s->baseScale = p->scale;
            p->nextEmit += d->spawnInterval;
        }
        p->started = 1;
    } else {
        // Makes the next emission start afresh and skip the backlog.
        p->started = 0;
    }
}

}  // namespace

void Particle_Spew_mfunc(Particle* p) {
    // Waits for the seen mark before freeing, so the particle is not removed before drawing has
    // reached it.
    if ((p->flags & PARTICLE_ONEFRAME) && (p->state & PTL_STATE_SEEN)) {
        ptl_FreeParticle(p);
        return;
    }
    applyDrag(p);
    // Decided before the step: with its underside within two units of the ground the particle then
    // rides on the smoothed terrain, otherwise it moves by its own vertical speed.
    bool near = false;
    if (p->flags & PARTICLE_SURF) {
        const i32 g = polytrn_GetHeight(p->x, p->y);
        near = std::llabs(static_cast<i64>(p->z) - p->size - g) < 0x20000;
    }
    horizontalMotion(p);
    if (near) p->z = wrapAdd(polytrn_GetHeightSmooth(p->x, p->y), p->size);
    else p->z = wrapAdd(p->z, p->vz);
    p->vz = wrapSub(p->vz, p->gravity);
    spin(p);
    if ((p->flags & PARTICLE_ZCLIP) && p->z < p->birthZ) {
        ptl_FreeParticle(p);
        return;
    }
    curveStep(p);
    emit(p);
    if (!ptl_Used[ptl_SlotOf(p)]) return;
    if (p->flags & PARTICLE_COLLIDE) ptl_Collide(p, 0);
    // This may free the particle, so nothing may use it afterwards.
    ptl_KillBelowGround(p);
}

void Particle_Blood_mfunc(Particle* p) {
    horizontalMotion(p);
    p->z = wrapAdd(p->z, p->vz);
    p->vz = wrapSub(p->vz, p->gravity);
    capPhase(&p->scalePhase, p->scaleStep);
    spin(p);
    capPhase(&p->colourPhase, p->colourStep);
    scaleCurveStep(p);
    colourCurves(p, 255);
    if (!(p->flags & PARTICLE_COLLIDE)) {
        ptl_KillBelowGround(p);
        return;
    }
    // Mode 1 lays the drop against the surface instead of bouncing it; without a contact it keeps
    // flying.
    if (!ptl_Collide(p, 1)) return;
    // The drop becomes a splat where it landed.
    p->flags = (p->flags & ~PARTICLE_COLLIDE) | PARTICLE_LOCKROTS;
    // Replaces the short life that ptl_CollisionResponse has just set.
    p->maxAge = 1240;
    p->state &= ~PTL_STATE_HIDDEN;
    p->gravity = 0;
    // 1240 ticks times 13 is 16120, just under the last phase of 16128, so the colour curve lasts
    // for the splat's whole life.
    p->colourStep = 13;
    p->colourPhase = 0;
    const i64 signedPitch = static_cast<i32>(p->pitch);
    const i64 mag = signedPitch < 0 ? -signedPitch : signedPitch;
    const u8* c = curveOf(p->scaleCurve);
    // Holds for pitches within about 45 degrees of a quarter turn either way, which is what level
    // surfaces give. There the splat grows along its scale curve from the start; on steeper ones
    // the curve is dropped and the splat is simply made three times larger.
    if (c && mag >= 0x1FFFFFE0 && mag <= 0x5FFFFFA0) {
        p->scaleStep = 13;
        p->scalePhase = 0;
        p->scale = static_cast<i32>((static_cast<i64>(c[0]) * p->baseScale) >> 7);
        if (p->scale < 0x800) p->scale = 0x800;
    } else {
        p->scaleCurve = 0;
    }
    if (!p->scaleCurve) {
        p->baseScale *= 3;
        p->scale *= 3;
        if (p->baseScale < 0x800) p->baseScale = 0x800;
        if (p->scale < 0x800) p->scale = 0x800;
    }
    p->size = mul16(p->radius, p->scale);
}

void Particle_Shell_mfunc(Particle* p) {
    applyDrag(p);
    p->x = wrapAdd(p->x, p->vx), p->y = wrapAdd(p->y, p->vy), p->z = wrapAdd(p->z, p->vz);
    p->vz = wrapSub(p->vz, p->gravity);
    spin(p);
    capPhase(&p->colourPhase, p->colourStep);
    // Missing colour curves count as 0 here, unlike the 255 used for spew and blood.
    colourCurves(p, 0);
    if (p->flags & PARTICLE_COLLIDE) ptl_Collide(p, 0);
}

void Particle_Leaf_mfunc(Particle* p) {
    applyDrag(p);
    horizontalMotion(p);
    p->z = wrapAdd(p->z, p->vz);
    p->vz = wrapSub(p->vz, p->gravity);
    // Limits the upward speed only; falling is left to gravity and drag.
    if (p->vz > 0xA7) p->vz = 0xA7;
    const i32 m = p->maxAge - p->age;
    // Counted from the remaining life, so the sway falls on every 32nd tick before the end. The
    // nudge is at most 167 either way, half of 0x14E, and goes only to an axis slower than that.
    if (m > 0 && (m & 31) == 0) {
        if (mag(p->vx) < 167) p->vx += high32(static_cast<i64>(static_cast<i32>(static_cast<u32>(fx_Random2()) << 16)) * 0x14E);
        if (mag(p->vy) < 167) p->vy += high32(static_cast<i64>(static_cast<i32>(static_cast<u32>(fx_Random2()) << 16)) * 0x14E);
        // On every second sway the leaf turns over and reverses its drift, with the vertical speed
        // halved and a fast drift cut to a third.
        if ((m & 63) == 0) {
            p->vz /= 2;
            p->yaw += FX_HALF_TURN, p->pitch += FX_HALF_TURN, p->roll += FX_HALF_TURN;
            p->vx = wrapSub(0, p->vx), p->vy = wrapSub(0, p->vy);
            if (approxLength(p->vx, p->vy) > 0x1F5) {
                p->vx /= 3;
                p->vy /= 3;
            }
        }
    }
    spin(p);
    p->curAlpha = 0;
    p->curColour = 0;
    if (p->flags & PARTICLE_COLLIDE) ptl_Collide(p, 0);
    if (ptl_Used[ptl_SlotOf(p)]) ptl_KillBelowGround(p);
}

void Particle_Buble_mfunc(Particle* p) {
    applyDrag(p);
    horizontalMotion(p);
    p->z = wrapAdd(p->z, p->vz);
    p->vz = wrapSub(p->vz, p->gravity);
    // With a negative gravity the bubble speeds up as it rises, and this caps the climb.
    if (p->vz > 0xA7) p->vz = 0xA7;
    capPhase(&p->colourPhase, p->colourStep);
    p->roll += p->rollRate;
    capPhase(&p->scalePhase, p->scaleStep);
    scaleCurveStep(p);
    colourCurves(p, 0);
}

void ptl_KillBelowGround(Particle* p) {
    // Particles that ignore terrain and emitters that still emit are spared.
    if ((p->state & PTL_STATE_NOTERRAIN) || p->emitInterval) return;
    const i32 g = polytrn_GetHeight(p->x, p->y);
    // With PARTICLE_ALLBELOW the top must be under the ground as well, otherwise the centre
    // decides. In both cases a rising particle is kept, so it can still come out of the ground.
    if (p->flags & PARTICLE_ALLBELOW) {
        if (static_cast<i64>(p->z) + p->size < g && p->vz < 0) ptl_FreeParticle(p);
    } else if (p->z < g && p->vz < 0) {
        ptl_FreeParticle(p);
    }
}

i32 ptl_Collide(Particle* p, i32 mode) {
    const i64 sq = static_cast<i64>(p->vx) * p->vx + static_cast<i64>(p->vy) * p->vy + static_cast<i64>(p->vz) * p->vz;
    const i64 s16 = sq >> 16;
    // The root of the shifted square sum has 8 fraction bits, so the shift brings it back to
    // 16.16: a velocity of 0x10000 gives 65536, root 256 and speed 0x10000. Very slow particles,
    // such as one under 256 on a single axis, come out as 0 and skip the test.
    const i32 speed = fx_Sqrt(static_cast<i32>(s16 > 0x7FFFFFFF ? 0x7FFFFFFF : s16)) << 8;
    if (speed <= 0) return 0;
    const i32 length = p->size;
    const i32 from[3] = {p->x, p->y, p->z};
    // The tested path runs from the centre one particle size ahead in the direction of travel,
    // whatever the speed.
    const i32 to[3] = {wrapAdd(p->x, static_cast<i32>((static_cast<i64>(p->vx) * length) / speed)),
                       wrapAdd(p->y, static_cast<i32>((static_cast<i64>(p->vy) * length) / speed)),
                       wrapAdd(p->z, static_cast<i32>((static_cast<i64>(p->vz) * length) / speed))};
    SegmentTest q;
    rounds_BuildSegment(&q, from, to, p->owner);
    // The particle's own size around the step.
    for (i32 a = 0; a < 3; ++a) {
        q.box[2 * a] = wrapSub(q.box[2 * a], p->size / 2);
        q.box[2 * a + 1] = wrapAdd(q.box[2 * a + 1], p->size / 2);
    }
    dcb* hit = nullptr;
    // The test writes its result into the segment, so each list gets a fresh copy of q. A return
    // of 0 means a hit, and the first list with one decides.
    SegmentTest s = q;
    if (!rounds_TestObjectsAlongPath(dcb_Decorations, dcb_DecorationCount, &s)) hit = &dcb_Decorations[s.hitOwner];
    else if (s = q, !rounds_TestObjectsAlongPath(dcb_Items, dcb_ItemCount, &s)) hit = &dcb_Items[s.hitOwner];
    else if (s = q, !rounds_TestObjectsAlongPath(dcb_Organics, dcb_OrganicCount, &s)) hit = &dcb_Organics[s.hitOwner];
    i32 t = hit ? s.hitDistance : length;
    bool ground = false;
    if (!hit && !(p->state & PTL_STATE_NOTERRAIN)) {
        const i32 h = polytrn_GetHeightSmooth(p->x, p->y);
        if (p->z < h) {
            p->z = h;
            ground = true;
            t = length;
        }
    }
    if (env_WaterLevel && !(p->state & PTL_STATE_NOTERRAIN) && mode == 0) {
        // The ground test may have raised the particle, so the water segment is shifted to its
        // present height.
        SegmentTest w = q;
        w.x2[2] = wrapAdd(w.x2[2], wrapSub(p->z, w.x1[2]));
        w.x1[2] = p->z;
        if (!rounds_CrossesWaterLevel(&w) && w.hitDistance < length) {
            p->vz /= 2;
            p->vx = p->vy = 0;
            p->yawRate = p->pitchRate = p->rollRate = 0;
            if (mag(p->vz) < kRestLimit) {
                p->gravity = 0;
                p->pitch = kLyingFlat;
                p->flags = 0;
            }
        }
    }
    if (hit && t < length) {
        // Stops 0x400, a sixty-fourth of a unit, short of the face so that the particle does not
        // end up inside it.
        const i32 m = t - 0x400;
        p->x = wrapAdd(p->x, mul16(q.dir[0], m)), p->y = wrapAdd(p->y, mul16(q.dir[1], m)), p->z = wrapAdd(p->z, mul16(q.dir[2], m));
        ptl_CollisionResponse(p, hit, 1, t, mode, s.hitSubowner, s.hitSsubowner);
        return 1;
    }
    if (ground) {
        const i32 m = t - 0x1000;
        p->x = wrapAdd(p->x, mul16(q.dir[0], m)), p->y = wrapAdd(p->y, mul16(q.dir[1], m)), p->z = wrapAdd(p->z, mul16(q.dir[2], m));
        ptl_CollisionResponse(p, nullptr, 0, t, mode, -1, -1);
        return 1;
    }
    return 0;
}

void ptl_CollisionResponse(Particle* p, dcb* hit, i32 kind, i32, i32 mode, i32 group, i32 face) {
    // After a contact at most 124 ticks of life remain; a particle with less left keeps its age.
    if (p->maxAge - p->age > 124) {
        p->maxAge = 124;
        p->age = 0;
    }
    p->state &= ~PTL_STATE_HIDDEN;
    // Stays 0 when the face cannot be found or the particle is not falling onto the ground, and
    // then no bounce is counted.
    i32 surface = 0;
    if (kind && hit) surface = ptl_BounceOffObject(p, hit, group, face, mode);
    else if (!kind && p->vz < 0) surface = ptl_BounceOffGround(p, mode);
    if (surface && mode == 0) {
        if (p->bounces < 255) ++p->bounces;
        // The first six bounces run freely. From the seventh on, speeds under the rest limit are
        // cut to 0 so that the particle does not tremble on the spot.
        if (p->bounces > 6) {
            if (mag(p->vx) < kRestLimit) p->vx = 0;
            if (mag(p->vy) < kRestLimit) p->vy = 0;
            if (mag(p->vz) < kRestLimit) p->vz = 0;
            p->yawRate = p->pitchRate = p->rollRate = 0;
            if (p->vz < kRestLimit) restParticle(p);
        }
    }
}

i32 ptl_BounceOffObject(Particle* p, dcb* hit, i32 group, i32 face, i32 mode) {
    i32 n[3];
    u32 surface = 0, flags = 0;
    if (!hitFace(hit, group, face, n, &surface, &flags)) return 0;
    // Reported values are 7 and 12 to 17: 18 becomes 14 and other numbers become 7, so a found
    // face never returns 0.
    i32 reported = surface == 18 ? 14 : static_cast<i32>(surface);
    if (reported != 7 && (reported < 12 || reported > 17)) reported = 7;
    if (mode == 1) {
        if (!(flags & 0x400)) {
            p->yaw = fx_AngleOfVector(n[0], n[1]);
            // A face pointing straight up gives a quarter turn minus a half turn, which
            // Particle_Blood_mfunc accepts as level.
            p->pitch = fx_AngleOfVector(fx_Hypot(n[0], n[1]), n[2]) - FX_HALF_TURN;
            p->vx = p->vy = p->vz = 0;
            p->yawRate = p->pitchRate = p->rollRate = 0;
        }
        return reported;
    }
    const i32 e = p->def ? p->def->elasticity : 0x10000;
    // The part of the velocity along the normal. Taking it off once stops the motion into the
    // face, and more than once turns it back: with normal z 1.0, vz -1000 and elasticity 0x18000,
    // k is -1000 and vz becomes 500. Without a definition there is no rebound.
    const i32 k = static_cast<i32>((static_cast<i64>(n[0]) * p->vx + static_cast<i64>(n[1]) * p->vy +
                                    static_cast<i64>(n[2]) * p->vz) >> 16);
    p->vx = wrapSub(p->vx, mul16(mul16(n[0], k), e));
    p->vy = wrapSub(p->vy, mul16(mul16(n[1], k), e));
    p->vz = wrapSub(p->vz, mul16(mul16(n[2], k), e));
    p->rollRate -= static_cast<u32>(mul16(mul16(n[0], k), e));
    p->yawRate -= static_cast<u32>(mul16(mul16(n[1], k), e));
    p->pitchRate -= static_cast<u32>(mul16(mul16(n[2], k), e));
    return reported;
}

i32 ptl_BounceOffGround(Particle* p, i32 mode) {
    i32 attribute = polytrn_GetAttribute(p->x, p->y);
    // A ground attribute of 0 is reported as 6, because 0 would tell ptl_CollisionResponse that
    // nothing was hit.
    if (!attribute) attribute = 6;
    if (mode == 0) {
        const i32 e = p->def ? p->def->elasticity : 0x10000;
        p->vz = wrapSub(p->vz, mul16(p->vz, e));
        // The same elasticity slows the slide by its part above 1.0: at 0x18000 a vx of 1000 drops
        // to 500, while at 0x10000 it is unchanged.
        p->vx = wrapSub(p->vx, mul16(p->vx, wrapSub(e, 0x10000)));
        p->vy = wrapSub(p->vy, mul16(p->vy, wrapSub(e, 0x10000)));
        p->x = wrapAdd(p->x, p->vx), p->y = wrapAdd(p->y, p->vy), p->z = wrapAdd(p->z, p->vz);
        return attribute;
    }
    p->vx = p->vy = p->vz = 0;
    i32 s, c;
    fx_SinCos(p->roll, &s, &c);
    const i32 h0 = polytrn_GetHeightSmooth(p->x, p->y);
    // Samples the ground one unit away along the roll direction, then a quarter turn round from
    // it; the shift by 6 takes the sines from 22 to 16 fraction bits.
    const i32 h1 = polytrn_GetHeightSmooth(wrapAdd(p->x, c >> 6), wrapAdd(p->y, s >> 6));
    fx_SinCos(p->roll + FX_QUARTER_TURN, &s, &c);
    const i32 h2 = polytrn_GetHeightSmooth(wrapAdd(p->x, c >> 6), wrapAdd(p->y, s >> 6));
    p->pitch = fx_AngleOfVector(0x10000, h1 - h0) - FX_QUARTER_TURN;
    // The roll was the heading of the samples, so it has to move into yaw before it is overwritten
    // by the sideways slope.
    p->yaw = p->roll;
    p->roll = fx_AngleOfVector(0x10000, h0 - h2);
    p->z = h0;
    return attribute;
}
