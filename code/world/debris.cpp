// Debris, husks and wreck effects.
#include "world/debris.h"

#include <cstring>

#include "audio/sndtrig.h"
#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "shell/gamesetup.h"
#include "shell/mode.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/frag.h"
#include "world/objclass.h"
#include "world/rounds_impact.h"

namespace {

// Turns a dying object into a wreck plus flying pieces. debris_OnObjectDying plays the sound,
// seeds the second generator and finds a row by unit type; the row's effect throws model parts as
// fragments and installs a wreck function in o->move. Each wreck function advances one step per
// call, keeps its state in vel, w27, bounce and w131, and clears o->move once the wreck rests.
// Fragments have their own callbacks built on debris_Step, which treat the matrix translation as
// the true position. throwPart and debris_BubbleLine read o->matrix, so buildMatrix has to run
// before them.
constexpr i32 UNIT = 0x10000;

i32 iabs(i32 v) { return v < 0 ? -v : v; }

void playNamed(const char* name, const i32* at) {
    if (SndTrigSet* s = sndtrig_FindSet(name, sound_DefaultBank)) sound_PlaySetAt(s, at, 255);
}

void effect(const char* name, i32 x, i32 y, i32 z) { ptl_SpawnEffectByName(nullptr, nullptr, x, y, z, name); }

// Model parts past 31 are neither thrown nor hidden: the masks have 32 bits.
i32 partCount(const ModelHeader* m) {
    const i32 n = m && m->cmodel ? m->cmodel->partCount : 0;
    return n > 32 ? 32 : n;
}

// Checks against the model's full part count, not the capped one, so a caller that builds a bit
// mask from the index must take its range from partCount.
const CModelPart* partOf(const ModelHeader* m, i32 p) {
    return m && m->cmodel && p >= 0 && p < m->cmodel->partCount ? &m->cmodel->parts[p] : nullptr;
}

void buildMatrix(dcb* o) {
    // A zero scale means unscaled. Passing it to the scaled builder would shrink the model to
    // nothing.
    if (o->scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, o->scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
}

// A fragment of one part of the object's model, at the part's pivot in the world.
Fragment* throwPart(dcb* o, i32 part) {
    ModelHeader* m = o->model;
    const CModelPart* p = partOf(m, part);
    // The part is checked before frag_Alloc, so a bad index costs no fragment and leaves
    // brokenParts alone.
    if (!p) return nullptr;
    Fragment* f = frag_Alloc();
    f->model = m;
    f->part = static_cast<u8>(part);
    f->radius = m->boundingRadius;
    f->draw = frag_DrawPart;
    i32 w[3];
    fxmat_TransformPoint(&o->matrix, p->pivot, w);
    f->matrix = o->matrix;
    // Elements 3, 7 and 11 are the translation. The rotation is the object's, but the origin moves
    // to the part's pivot so that the piece spins about itself and not about the object's centre.
    f->matrix.m[3] = w[0], f->matrix.m[7] = w[1], f->matrix.m[11] = w[2];
    f->pos[0] = w[0], f->pos[1] = w[1], f->pos[2] = w[2];
    f->heading = o->place.yaw, f->pitch = o->place.pitch, f->roll = o->place.roll;
    memcpy(f->vel, o->vel, sizeof f->vel);
    // Marks the part as gone from the object. The shift needs part below 32, which the callers get
    // by looping up to partCount.
    o->brokenParts |= 1u << part;
    return f;
}

// The effect and sound names for one size of debris. moveDebris takes its behaviour from this row,
// and large also changes how a piece enters water and what it leaves on landing.
struct SmallKind {
    const char* air;
    const char* airStyled;  // style bit 0 set
    const char* dustA;
    const char* dustB;
    const char* landSound;
    const char* odd;
    const char* oddStyled;
    const char* splash;
    const char* waterSound;
    bool large;
};

const SmallKind kSmall{"Effect_DebrisFlames", "Effect_DebrisFlames", "Effect_DemoDustS", "Effect_DebrisFlames",
                       "IMP_DEBSML_LAND", "Effect_DebrisSmokes", "Effect_DebrisSmokes", "Effect_SmlSplash",
                       "IMP_DEBSML_WATER", false};
const SmallKind kMedium{"Effect_DebrisFlames", "Effect_DebrisFlamem", "Effect_DemoDustM", "Effect_DebrisFlamem",
                        "IMP_DEBMED_LAND", "Effect_DebrisSmokem", "Effect_DebrisSmokes", "Effect_SmlSplash",
                        "IMP_DEBMED_WATER", false};
const SmallKind kLarge{"Effect_DebrisFlamem", "Effect_DebrisFlamem", "Effect_DemoDustM", "Effect_DebrisFlamem",
                       "IMP_DEBLRG_LAND", "Effect_DebrisSmokem", "Effect_DebrisSmokem", "Effect_MedSplash",
                       "IMP_DEBLRG_WATER", true};

// One step of a bouncing piece: water first, then air, bounce or final landing. A finished piece
// is wiped to zero, so nothing may read the fragment after that; the effects use the copies in x,
// y, z and g.
void moveDebris(Fragment* f, const SmallKind& k) {
    const i32 before = f->matrix.m[11];
    debris_Step(f);
    const i32 x = f->matrix.m[3], y = f->matrix.m[7], z = f->matrix.m[11];
    const i32 at[3] = {x, y, z};
    if (z < env_WaterLevel) {
        // A splash needs the piece to cross the surface in this step. A small or medium piece that
        // was already below just goes on sinking, while a large one splashes and is wiped in
        // either case.
        if (before >= env_WaterLevel || k.large) {
            effect(k.splash, x, y, env_WaterLevel);
            const i32 s[3] = {x, y, env_WaterLevel};
            playNamed(k.waterSound, s);
            memset(f, 0, sizeof *f);
        }
        return;
    }
    const bool styled = (f->style & 1) != 0;
    const i32 g = polytrn_GetHeightSmooth(x, y);
    // Height 1024 above the ground (1/64 unit) still counts as contact, so a piece skimming the
    // surface bounces instead of flying on.
    if (z >= g + UNIT / 64) {
        effect(styled ? k.airStyled : k.air, x, y, z);
    } else if (f->bouncesLeft > 0) {
        // Dust shows only for the early bounces. With 16 at the start, 16/16, 15/16 and 14/16 pass
        // and 13/16 = 0.8125 does not, so three bounces raise dust. The test for a start count
        // above zero prevents a division by zero.
        if (f->bouncesAtStart > 0 && static_cast<f64>(f->bouncesLeft) / f->bouncesAtStart > 0.85) {
            effect(k.dustA, x, y, z);
            effect(k.dustB, x, y, z);
        }
        --f->bouncesLeft;
        // Spins are stored unsigned but may be negative. Halving them as signed keeps the
        // direction; an unsigned halving would turn a small backward spin into a huge forward one.
        f->spinYaw = static_cast<u32>(static_cast<i32>(f->spinYaw) / 2);
        f->spinPitch = static_cast<u32>(static_cast<i32>(f->spinPitch) / 2);
        f->vel[0] = static_cast<i32>(f->vel[0] * 0.95);
        f->vel[1] = static_cast<i32>(f->vel[1] * 0.95);
        // The negative factor turns the fall into a rise with 65% of the speed: -1000 becomes 650.
        f->vel[2] = static_cast<i32>(f->vel[2] * -0.65);
        // Puts the piece at the contact limit, so the next step starts from above the ground and
        // not from inside it.
        f->matrix.m[11] = g + 1024;
    } else {
        playNamed(k.landSound, at);
        f->matrix.m[11] = g + 33792;  // 0.515625
        polytrn_AddScorch(x, y, 7);
        if (k.large) {
            rounds_AddImpact(9, x, y, g, nullptr);
            rounds_AddImpact(10, x, y, g, nullptr);
        } else {
            rounds_AddImpact(13, x, y, g, nullptr);
        }
        effect(k.large ? "Effect_ManFire" : "Effect_ManFires", x, y, g);
        memset(f, 0, sizeof *f);
        return;
    }
    if (gameloop_GameTick & 1) effect(styled ? k.oddStyled : k.odd, x, y, z);
    // Read back from the matrix because a bounce has changed the height since z was copied.
    f->pos[0] = f->matrix.m[3], f->pos[1] = f->matrix.m[7], f->pos[2] = f->matrix.m[11];
}

}  // namespace

// The search stops at the row with unit type 0, so that row must stay last and 0 can't be a real
// entry. Type 8 has flags but no effect function.
const DebrisDeathRow debris_DeathTable[] = {
    {5, 4, debris_DeathSmallBoat}, {6, 12, debris_DeathShip}, {7, 12, debris_DeathLargeVessel}, {8, 12, nullptr},
    {1, 12, debris_DeathVehicle},  {2, 12, debris_DeathTank},  {0, 0, nullptr},
};

const DebrisDeathRow* ai_FindDeathEffect(u32 unitType) {
    for (const DebrisDeathRow* r = debris_DeathTable; r->unitType; ++r)
        if (r->unitType == unitType) return r;
    return nullptr;
}

void ai_StartDeathEffect(dcb* o) {
    // An object without a definition looks up type 0, which finds no row, so it gets neither flags
    // nor effect.
    const DebrisDeathRow* r = ai_FindDeathEffect(o->def ? o->def->unitType : 0);
    if (!r) return;
    // The flags are set before the effect runs, so an effect that tests o->flags already sees
    // them.
    o->flags |= r->flags;
    if (r->effect) r->effect(o);
}

void debris_OnObjectDying(dcb* o) {
    if (!o) return;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    if (o->def && o->def->deathSound[0]) playNamed(o->def->deathSound, at);
    // Seeded with the game tick: a wreck's spins repeat on every machine and in a replay.
    fx_SeedRandom2(gameloop_GameTick);
    ai_StartDeathEffect(o);
}

// Moves and turns a fragment by one step. Only the matrix and the angles change; f->pos is left to
// the calling move function, which may still correct the height.
void debris_Step(Fragment* f) {
    if (f->matrix.m[11] < env_WaterLevel) {
        // Under water the sideways speed halves each step and the sink rate is fixed at 4096 (1/16
        // unit), replacing gravity. The choice rests on the height before the step.
        f->vel[0] /= 2;
        f->vel[1] /= 2;
        f->vel[2] = -4096;
    } else {
        f->vel[2] -= 334;
    }
    f->matrix.m[3] += f->vel[0];
    f->matrix.m[7] += f->vel[1];
    f->matrix.m[11] += f->vel[2];
    f->heading += f->spinYaw;
    f->pitch += f->spinPitch;
    fxmat_RotateByAngles(&f->matrix, f->spinYaw, f->spinPitch, 0);
}

void debris_MoveSmall(Fragment* f) { moveDebris(f, kSmall); }
void debris_MoveMedium(Fragment* f) { moveDebris(f, kMedium); }
void debris_MoveLarge(Fragment* f) { moveDebris(f, kLarge); }

// For a piece that should come to rest and remain, such as part 1 of a tank. It has no bounces:
// the first ground contact ends the flight, and any step that ends under water wipes the piece.
void debris_MoveMediumLand(Fragment* f) {
    const i32 before = f->matrix.m[11];
    debris_Step(f);
    const i32 x = f->matrix.m[3], y = f->matrix.m[7], z = f->matrix.m[11];
    if (z < env_WaterLevel) {
        if (before >= env_WaterLevel) effect("Effect_MedSplash", x, y, env_WaterLevel);
        memset(f, 0, sizeof *f);
        return;
    }
    const i32 g = polytrn_GetHeightSmooth(x, y);
    if (z >= g + UNIT / 64) {
        effect("Effect_DebrisFlamem", x, y, z);
        if (gameloop_GameTick & 1) effect("Effect_DebrisSmokem", x, y, z);
        f->pos[0] = x, f->pos[1] = y, f->pos[2] = z;
        return;
    }
    // Lands and stays.
    effect("Effect_DemoDust", x, y, g);
    effect("Effect_DebrisFlamem", x, y, g);
    const i32 at[3] = {x, y, g};
    playNamed("IMP_DEBMED_LAND", at);
    polytrn_AddScorch(x, y, 7);
    rounds_AddImpact(13, x, y, g, nullptr);
    f->matrix.m[11] = g + UNIT / 64;
    f->pitch = 0;
    // Without a move function the piece stays where it landed. The record isn't wiped, so its
    // model and draw callback are kept.
    f->move = nullptr;
    f->pos[0] = x, f->pos[1] = y, f->pos[2] = f->matrix.m[11];
}

// --- wrecks ---

void debris_MoveVehicleDrop(dcb* o) {
    if (o->place.z < env_WaterLevel) {
        o->vel[0] /= 2, o->vel[1] /= 2, o->vel[2] = -4096;
    } else {
        o->vel[2] -= 334;
    }
    o->place.x += o->vel[0], o->place.y += o->vel[1], o->place.z += o->vel[2];
    o->place.yaw += o->w27[0];
    o->place.pitch += o->w27[1];
    const ModelHeader* husk = o->huskModel ? o->huskModel : o->model;
    // The resting height is corrected by the model's lowest point so that the wreck's underside,
    // not its origin, meets the ground. With ground at 10 units and a lowest point of -2, the
    // origin rests at 12.
    const i32 g = polytrn_GetHeightSmooth(o->place.x, o->place.y) - (husk ? husk->lowestPoint : 0);
    if (o->place.z > g) {
        effect("Effect_DebrisFlames", o->place.x, o->place.y, o->place.z);
    } else {
        effect("Effect_DemoDustM", o->place.x, o->place.y, g);
        effect("Effect_DebrisFlamem", o->place.x, o->place.y, g);
        o->place.z = g;
        // The tank and vehicle effects set this count to 1, so the wreck hops once at a tenth of
        // its fall speed and settles on the next contact.
        if (o->bounce[1] > 0) {
            --o->bounce[1];
            o->w27[0] = static_cast<u32>(static_cast<i32>(o->w27[0]) / 2);
            o->w27[1] = static_cast<u32>(static_cast<i32>(o->w27[1]) / 2);
            o->vel[0] = static_cast<i32>(o->vel[0] * 0.75);
            o->vel[1] = static_cast<i32>(o->vel[1] * 0.75);
            o->vel[2] = static_cast<i32>(o->vel[2] * -0.1);
        } else {
            o->emitter = ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_ManFire");
            // Ends the drop. The return below also skips the smoke trail, since the fire emitter
            // now stands for the burning wreck.
            o->move = nullptr;
            polytrn_AddScorch(o->place.x, o->place.y, 7);
            const i32 at[3] = {o->place.x, o->place.y, o->place.z};
            playNamed("IMP_VCL_DROP", at);
            rounds_AddImpact(9, o->place.x, o->place.y, o->place.z, o);
            rounds_AddImpact(10, o->place.x, o->place.y, o->place.z, o);
            return;
        }
    }
    if (gameloop_GameTick & 1) effect("Effect_DebrisSmokes", o->place.x, o->place.y, o->place.z);
}

namespace {

// The boat's break-up: its parts fly off as small debris and are hidden on the wreck.
void breakUp(dcb* o, bool slow) {
    buildMatrix(o);
    const i32 s = env_WaterLevel;
    if (!slow) effect("Effect_Boatexp_Lastbubs", o->place.x, o->place.y, s);
    effect("Effect_DebrisExp", o->place.x, o->place.y, s);
    effect("Effect_Boatexp_Shocks", o->place.x, o->place.y, s);
    o->flags |= DCB_HUSK;
    // Starts at 1 because part 0 stays behind as the body of the wreck. The same holds in the
    // other death effects.
    for (i32 p = 1; p < partCount(o->model); ++p) {
        Fragment* f = throwPart(o, p);
        if (!f) continue;
        const i32 r1 = fx_Random2(), r2 = fx_Random2();
        // Both forms come to about r1/4 - r2/2 and differ only in truncation: r1 = 4 and r2 = 1
        // give 0 when slow and 1 otherwise.
        const i32 v = slow ? (r1 / 2 - r2) / 2 : r1 / 4 - r2 / 2;
        f->vel[0] = v;
        f->vel[1] = slow ? (fx_Random2() / 2 - fx_Random2()) / 2 : fx_Random2() / 4 - fx_Random2() / 2;
        f->vel[2] = fx_Random2() / 4 + UNIT / 32;
        f->spinYaw = frag_RandomAngle(16, 24) / 62;
        f->spinPitch = frag_RandomAngle(16, 24) / 62;
        // With no bounces left the piece ends at its first touch of the ground.
        f->bouncesLeft = 0;
        f->bouncesAtStart = 1;
        f->style = 1;
        // A part that starts below the surface is lifted one unit above it. Otherwise moveDebris
        // would see no crossing, and the small piece would sink without splash or removal.
        if (f->matrix.m[11] < s) f->matrix.m[11] = s + UNIT;
        f->move = debris_MoveSmall;
    }
    // Makes the break-up happen once; boatWreck tests this before calling and also picks its drag
    // by it.
    o->w131[0] = 1;  // broken
}

// Drifts to a stop, then leans, sinks and settles. The fast wreck breaks up on its first step; the
// slow one first coasts until it has nearly stopped.
void boatWreck(dcb* o, bool slow) {
    if (mode_LastTick && !(o->flags & DCB_DESTROYED) && o->def && o->def->soundLoops[0]) {
        const i32 at[3] = {o->place.x, o->place.y, o->place.z};
        sound_SetObjectLoop(o, static_cast<int>(o->def->soundLoops[0]), at, 0, 32, 0x10000, 0xFFFF);
    }
    o->place.x += o->vel[0], o->place.y += o->vel[1];
    const bool broken = o->w131[0] != 0;
    // The slow wreck loses 0.4% of its speed per step while whole and 1.5% once broken; the fast
    // one loses 3%.
    const f64 keep = !slow ? 0.97 : broken ? 0.985 : 0.996;
    for (i32 a = 0; a < 2; ++a) {
        o->vel[a] = static_cast<i32>(o->vel[a] * keep);
        // Cuts off the long tail of the decay. The later stages wait for both speeds to be exactly
        // zero.
        if (iabs(o->vel[a]) < 96) o->vel[a] = 0;
    }
    if (!broken && (!slow || iabs(o->vel[0]) + iabs(o->vel[1]) < UNIT / 8)) breakUp(o, slow);
    const bool moving = o->vel[0] || o->vel[1];
    if (moving) {
        if (o->place.z < env_WaterLevel) o->place.z = env_WaterLevel;
        if (o->emitter) ptl_UpdateAttachedEmitter(o);
        return;
    }
    if (o->emitter) ptl_DetachEmitter(o);
    // Leaning over by the tilt rate until the target is passed.
    const u32 target = o->w27[2];
    bool tilting = target != 0;
    if (tilting) {
        o->place.roll += o->w27[0];
        // Multiplying by the sign of the rate makes one test serve both directions. With rate -5
        // and target -100, a roll of -95 gives -5 and goes on, and -105 gives 5 and stops. The
        // zeroed target marks the lean as finished.
        if (static_cast<i32>(o->place.roll - target) * (static_cast<i32>(o->w27[0]) < 0 ? -1 : 1) >= 0) o->w27[2] = 0, tilting = false;
    }
    // The fast wreck sinks while it leans; the slow one waits until the lean is done.
    if (!slow || !tilting) {
        o->vel[2] -= 10;
        o->place.z += o->vel[2];
    }
    const i32 ground = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    if (o->place.z <= ground) {
        o->place.z = ground;
        o->move = nullptr;
        // In water deeper than 10 units the settled wreck is removed, and in shallower water it
        // stays. The authority sends the kill before the object is removed, while it can still be
        // named.
        if (env_WaterLevel - ground > 10 * UNIT) {
            if (GameSetup.authority) server_SendKillItem(o, 0);
            dcb_RemoveObject(o);
        }
    }
}

// The ship's sinking: it drifts to a stop, leans to the target in w27[2], and then either settles
// in shallow water or tips over and goes down in deep water.
void sinking(dcb* o, bool large) {
    if (mode_LastTick && o->def && o->def->soundLoops[0]) {
        const i32 at[3] = {o->place.x, o->place.y, o->place.z};
        sound_SetObjectLoop(o, static_cast<int>(o->def->soundLoops[0]), at, 0, 32, 0x10000, 0xFFFF);
    }
    const bool wasAbove = o->place.z >= env_WaterLevel;
    o->place.x += o->vel[0], o->place.y += o->vel[1];
    for (i32 a = 0; a < 2; ++a) {
        o->vel[a] = static_cast<i32>(o->vel[a] * 0.995);
        if (iabs(o->vel[a]) < 8) o->vel[a] = 0;
    }
    const i32 ground = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    const i32 depth = env_WaterLevel - ground;
    // The pattern is for debris_BubbleLine. 0x10001 puts bubbles at the centre and one step
    // behind; 0x30001 adds one step ahead; 0x10000 leaves only the centre.
    u32 pattern = 0x10001;
    if (!(o->vel[0] || o->vel[1])) {
        if (o->w27[2]) {
            o->place.roll += o->w27[0];
            if (static_cast<i32>(o->place.roll - o->w27[2]) * (static_cast<i32>(o->w27[0]) < 0 ? -1 : 1) >= 0) o->w27[2] = 0;
            pattern = 0x30001;
        } else if (depth <= 10 * UNIT) {
            o->vel[2] -= 10;
            pattern = 0x10000;
        } else {
            // In deep water the pitch gathers speed up to a quarter turn and the roll goes on
            // towards a half turn. Sinking starts only once the pitch is past 1/16 turn.
            if (o->place.pitch < 0x40000000u) {
                o->w27[1] += 0x400;
                o->place.pitch += o->w27[1];
            }
            if (o->place.roll < 0x80000000u) o->place.roll += static_cast<u32>(static_cast<i32>(o->w27[0]) * 3 / 4);
            if (o->place.pitch > 0x10000000u) {
                o->vel[2] -= 10;
                const u32 since = gameloop_GameTick - o->destroyedAt;
                // For the first 62 ticks this passes once in eight, when the low three bits are
                // set. After that it tests bit 5, giving 32 ticks on and 32 off: ticks 32 to 63
                // pass, 64 to 95 do not.
                if ((gameloop_GameTick & (since < 62 ? 7 : 0x20)) == (since < 62 ? 7u : 0x20u))
                    effect(large ? "Effect_Boatexp_Bub2m" : "Effect_Boatexp_Bub2s", o->place.x, o->place.y, env_WaterLevel);
                if ((gameloop_GameTick & 7) == 0)
                    effect(large ? "Effect_Boatexp_Bubm" : "Effect_Boatexp_Bubs", o->place.x, o->place.y, env_WaterLevel);
            }
        }
        o->place.z += o->vel[2];
    }
    if (large && wasAbove && o->place.z < env_WaterLevel) effect("Effect_OilFire", o->place.x, o->place.y, env_WaterLevel);
    if ((gameloop_GameTick & 7) == 7) {
        // debris_BubbleLine turns its spacing by o->matrix, which the changes to the placement
        // above have left out of date.
        buildMatrix(o);
        debris_BubbleLine(o, large ? "Effect_BoatExp_BubM" : "Effect_BoatExp_BubS", o->model ? o->model->boundingRadius / 2 : UNIT,
                          pattern, env_WaterLevel);
    }
    // Only the authority ends the sinking; elsewhere the wreck goes on until told otherwise.
    if (!GameSetup.authority) return;
    if (depth <= 10 * UNIT && o->place.z <= ground) {
        o->place.z = ground;
        effect("Effect_Boatexp_Lastbubs", o->place.x, o->place.y, env_WaterLevel);
        o->move = nullptr;
    } else if (depth > 10 * UNIT && o->place.z < ground - 50 * UNIT) {
        effect(large ? "Effect_Boatexp_Lastbubm" : "Effect_Boatexp_Lastbubs", o->place.x, o->place.y, env_WaterLevel);
        server_DeleteItem(o);
    }
}

}  // namespace

void debris_MoveBoatWreck(dcb* o) { boatWreck(o, false); }
void debris_MoveBoatWreckSlow(dcb* o) { boatWreck(o, true); }
void debris_MoveSinkingShip(dcb* o) { sinking(o, false); }
void debris_MoveSinkingVessel(dcb* o) { sinking(o, true); }

void debris_BubbleLine(dcb* o, const char* name, i32 spacing, u32 pattern, i32 height) {
    const i32 v[3] = {spacing, 0, 0};
    i32 step[3];
    fxmat_RotateVector(&o->matrix, v, step);
    // The high 16 bits place effects ahead, bit 16 being the centre itself; the low 16 place them
    // behind, bit 0 being one step back. The centre thus has a single bit. The slope of the step
    // is ignored in favour of the given height.
    for (i32 i = 0; i < 16; ++i) {
        if (pattern >> (16 + i) & 1)
            effect(name, o->place.x + i * step[0], o->place.y + i * step[1], height);
        if (pattern >> i & 1) effect(name, o->place.x - (i + 1) * step[0], o->place.y - (i + 1) * step[1], height);
    }
}

// --- the death effects ---

void debris_DeathSmallBoat(dcb* o) {
    if (!o->huskModel) return;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    playNamed("EXPLO_SHIP_TINY", at);
    const AmmoDef* last = o->state ? ammodef_Get(static_cast<i32>(o->state->lastHitAmmo)) : nullptr;
    const bool twenty = last && strcmp(last->name, "20mm") == 0;
    const bool still = !o->vel[0] && !o->vel[1];
    // Only a boat killed under way by this ammunition gets the slow, smoking wreck. One that
    // stands still has no way to coast off, so it breaks up at once.
    if (twenty && !still) {
        o->move = debris_MoveBoatWreckSlow;
        o->emitter = ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z + UNIT / 4, "Effect_ShipSmokeS");
    } else {
        o->move = debris_MoveBoatWreck;
    }
    o->vel[2] = 0;
    o->w27[0] = frag_RandomAngle(8, 12) / 62;
    o->w27[2] = frag_RandomAngle(25, 75);
    rounds_AddImpact(9, o->place.x, o->place.y, o->place.z, o);
    if (gameloop_GameTick & 1) {
        // Odd ticks lean the boat to the other side. Rate and target must change sign together, or
        // the roll would run away from its target.
        o->w27[0] = static_cast<u32>(-static_cast<i32>(o->w27[0]));
        o->w27[2] = static_cast<u32>(-static_cast<i32>(o->w27[2]));
    }
}

namespace {

void shipDeath(dcb* o, bool large) {
    const i32 s = env_WaterLevel;
    const i32 q = o->model ? o->model->boundingRadius / 4 : 0;
    i32 sh, ch;
    fx_SinCos(o->place.yaw, &sh, &ch);
    // The sine and cosine carry 22 fraction bits, so a cosine of 4194304 gives dx = q. The 64-bit
    // product keeps the multiplication from overflowing.
    const i32 dx = static_cast<i32>((static_cast<i64>(q) * ch) >> 22), dy = static_cast<i32>((static_cast<i64>(q) * sh) >> 22);
    for (i32 k = -1; k <= 1; ++k) {
        if (large) effect("Effect_Boatexp_Oilm", o->place.x + k * dx, o->place.y + k * dy, s);
        effect(large ? "Effect_Boatexp_Bubm" : "Effect_Boatexp_Bubs", o->place.x + k * dx, o->place.y + k * dy, s);
    }
    effect(large ? "Effect_Boatexp_Shockm" : "Effect_Boatexp_Shocks", o->place.x, o->place.y, s);
    effect("Effect_GiantExp", o->place.x, o->place.y, o->place.z);
    if (!(o->flags & DCB_HUSK)) {
        buildMatrix(o);
        for (i32 p = 1; p < partCount(o->model); ++p) {
            Fragment* f = throwPart(o, p);
            if (!f) continue;
            f->vel[0] = fx_Random2() / 4 - fx_Random2() / 2;
            f->vel[1] = fx_Random2() / 4 - fx_Random2() / 2;
            f->vel[2] = fx_Random2() / 2 + 6144;
            f->spinYaw = frag_RandomAngle(16, 24) / 62;
            f->spinPitch = frag_RandomAngle(16, 24) / 62;
            // Bit 0 of this draw decides between the plain and the styled trail effects in
            // moveDebris.
            f->style = static_cast<u32>(fx_Random2());
            f->move = large ? debris_MoveLarge : debris_MoveMedium;
        }
        const i32 at[3] = {o->place.x, o->place.y, o->place.z};
        playNamed(large ? "EXPLO_VEHCL_LG" : "EXPLO_SHIP_SM", at);
    }
    o->move = large ? debris_MoveSinkingVessel : debris_MoveSinkingShip;
    o->w27[0] = frag_RandomAngle(8, 12) / 62;
    o->w27[2] = frag_RandomAngle(25, 75);
}

// The hit direction as a vector of length about 1 in 16.16: an impact of 3 along x with length 3
// gives 65536. Without state or impact it stays zero, and the parts then get no push from the hit.
void directionOfHit(const dcb* o, i32* d) {
    d[0] = d[1] = d[2] = 0;
    if (!o->state) return;
    i32 v[3] = {o->state->impact[0], o->state->impact[1], o->state->impact[2]};
    const i32 len = fx_ApproxDist3(iabs(v[0]), iabs(v[1]), iabs(v[2]));
    if (!len) return;
    for (i32 a = 0; a < 3; ++a) d[a] = static_cast<i32>((static_cast<i64>(v[a]) << 16) / len);
}

}  // namespace

void debris_DeathShip(dcb* o) { shipDeath(o, false); }
void debris_DeathLargeVessel(dcb* o) { shipDeath(o, true); }

void debris_DeathTank(dcb* o) {
    rounds_AddImpact(9, o->place.x, o->place.y, o->place.z, o);
    if (!(o->flags & DCB_HUSK)) {
        buildMatrix(o);
        i32 d[3];
        directionOfHit(o, d);
        for (i32 p = 1; p < partCount(o->model); ++p) {
            Fragment* f = throwPart(o, p);
            if (!f) continue;
            // Part 1 goes nearly straight up with a small push from the hit, and stays on the
            // ground where it lands. The other parts scatter and are wiped after landing.
            if (p == 1) {
                f->vel[0] = o->vel[0] + static_cast<i32>(d[0] * 0.15);
                f->vel[1] = o->vel[1] + static_cast<i32>(d[1] * 0.15);
                f->vel[2] = 0x2700;
                f->spinPitch = frag_RandomAngle(0.5, 1.0);
                f->move = debris_MoveMediumLand;
            } else {
                for (i32 a = 0; a < 3; ++a) {
                    const i32 r = fx_Random2();
                    // The push is at least 13107/65536 = 0.2 of the hit direction, and the draw
                    // adds to it: r = 32768 makes it 21299/65536, about 0.325.
                    f->vel[a] = o->vel[a] / 2 + static_cast<i32>((static_cast<i64>(d[a]) * (13107 + r / 4)) >> 16);
                }
                f->vel[0] += (fx_Random2() - 32768) / 4;
                f->vel[1] += (fx_Random2() - 32768) / 4;
                f->vel[2] += fx_Random2() / 2 + 0x1F00;
                f->spinYaw = frag_RandomAngle(1.5, 24);
                f->spinPitch = frag_RandomAngle(1.5, 24);
                f->move = debris_MoveMedium;
            }
        }
    }
    o->move = debris_MoveVehicleDrop;
    o->bounce[1] = 1;
    // Replaces the vertical speed, so the hull hops by the same amount however it was moving.
    // debris_DeathVehicle adds to it instead.
    o->vel[2] = 0x1BF0;
}

void debris_DeathVehicle(dcb* o) {
    rounds_AddImpact(9, o->place.x, o->place.y, o->place.z, o);
    const i32 parts = partCount(o->model);
    if (parts >= 2) {
        buildMatrix(o);
        i32 d[3];
        directionOfHit(o, d);
        for (i32 p = 1; p < parts; ++p) {
            // Parts 1 to 4 come off only when the remainder is 0 to 25, about one time in four.
            // The test stands before throwPart, so a part that stays is not marked broken.
            if (p <= 4 && fx_Random2() % 100 > 25) continue;
            Fragment* f = throwPart(o, p);
            if (!f) continue;
            if (p <= 4) {
                f->vel[0] = o->vel[0] + (fx_Random2() - 32768) / 8;
                f->vel[1] = o->vel[1] + (fx_Random2() - 32768) / 8;
                f->vel[2] = o->vel[2] + fx_Random2() / 4 + 7936;
                // Gives 16 to 47 bounces, which fits the signed byte. Both counts must start
                // equal, since moveDebris compares them for its dust.
                f->bouncesLeft = f->bouncesAtStart = static_cast<i8>(16 + (fx_Random2() & 31));
                f->spinYaw = frag_RandomAngle(3.5, 14);
                f->spinPitch = frag_RandomAngle(3.5, 14);
            } else {
                for (i32 a = 0; a < 2; ++a)
                    f->vel[a] = o->vel[a] / 2 + static_cast<i32>((static_cast<i64>(d[a]) * (32768 + (fx_Random2() - 32768) / 2)) >> 16);
                f->vel[2] = fx_Random2() / 4 + 7936;
                f->spinYaw = frag_RandomAngle(1.5, 24);
                f->spinPitch = frag_RandomAngle(1.5, 24);
            }
            f->move = debris_MoveMedium;
        }
    }
    o->move = debris_MoveVehicleDrop;
    o->bounce[1] = 1;
    o->vel[2] += fx_Random2() / 16 + 5119;
}
