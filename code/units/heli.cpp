// Helicopter break-up, flying pieces, the wreck's fall and the vehicles' death effects.
#include "units/heli.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/sndtrig.h"
#include "audio/sound.h"
#include "core/fx.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"
#include "world/dcb.h"
#include "world/frag.h"
#include "world/hookrec.h"
#include "world/itemdef.h"

namespace {

// Turns a destroyed helicopter into a main wreck and flying pieces, and moves both. heli_BreakUp
// plays the effects, throws a fragment for each wreck part after part 0 and installs the move
// functions: heli_MovePiece on the pieces, heli_WreckFall on the object. These apply gravity, meet
// ground or water and end themselves, a piece by clearing its record and the wreck by clearing its
// move pointer. Positions are summed in 64 bits and clamped by sat, so an extreme value stops at
// the i32 limit instead of wrapping.
i32 sat(i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// A death effect at a point: "Effect_..." names are particle effects, "scorch" a burn
// mark on the ground, "death sound" the object's own death sound, any other name a set
// of the game's sound bank. The call is noted too.
void effectAt(const char* name, const void* who, const i32* at, const ItemDef* def) {
    hookrec_Add(name, who);
    if (!strncmp(name, "Effect_", 7)) {
        ptl_SpawnEffectByName(nullptr, nullptr, at[0], at[1], at[2], name);
        return;
    }
    if (!strcmp(name, "scorch")) {
        polytrn_AddScorch(at[0], at[1], 7);
        return;
    }
    const char* set = name;
    if (!strcmp(name, "death sound")) set = def ? def->deathSound : "";
    if (!set[0]) return;
    if (SndTrigSet* t = sndtrig_FindSet(set, sound_DefaultBank)) sound_PlaySetAt(t, at, 255);
}

void effect(const char* name, const dcb* o) {
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    effectAt(name, o, at, o->def);
}

void effect(const char* name, const Fragment* f) { effectAt(name, f, f->pos, nullptr); }

void rebuild(dcb* o) {
    const i32 scale = o->scale ? o->scale : (o->def && o->def->scale ? o->def->scale : 0);
    if (scale)
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    else
        fxmat_FromPlacement(&o->matrix, &o->place);
}

// The piece's matrix: its part turned about the part's pivot, which sits at the
// piece's position.
void placePiece(Fragment* f) {
    Placement pl{f->pos[0], f->pos[1], f->pos[2], f->heading, f->pitch, f->roll};
    fxmat_FromPlacement(&f->matrix, &pl);
    const CModel* c = f->model ? f->model->cmodel : nullptr;
    if (!c || !c->parts || f->part >= c->partCount) return;
    i32 pivot[3];
    fxmat_RotateVector(&f->matrix, c->parts[f->part].pivot, pivot);
    // Moves the origin back by the turned pivot, so that the pivot itself lands on pos: with pos x
    // 100 and a turned pivot x of 30 the origin is 70.
    f->matrix.m[3] = sat(static_cast<i64>(f->matrix.m[3]) - pivot[0]);
    f->matrix.m[7] = sat(static_cast<i64>(f->matrix.m[7]) - pivot[1]);
    f->matrix.m[11] = sat(static_cast<i64>(f->matrix.m[11]) - pivot[2]);
}

}  // namespace

i32 heli_PartCount(const ModelHeader* m) { return m && m->cmodel ? std::max(0, m->cmodel->partCount) : 0; }

void heli_BreakUp(dcb* o, i32 airborne) {
    if (!o) return;
    // Ties the fx_Random2 draws below to the game tick, so their order matters: one more draw
    // ahead of the loop changes how the pieces fly.
    fx_SeedRandom2(gameloop_GameTick);
    ModelHeader* wreck = o->huskModel;
    // Without a wreck model nothing is thrown and the flags at the end stay unset;
    // ai_HeloDeadEnter sets them itself.
    if (!wreck) return;
    if (!airborne) {
        effect("Effect_DebrisFlamel", o);
        if (o->place.z > env_WaterLevel) {
            effect("Effect_DemoDustM", o);
            effect("Effect_ManFires", o);
            effect("EXPLO_HELO_Air", o);
        } else {
            effect("Effect_RwDust", o);
            effect("EXPLO_HELO_LAND", o);
        }
    }
    // Must precede the piece loop, which turns the part pivots by this matrix.
    if (!(o->flags & DCB_MATRIX_FIXED)) rebuild(o);
    effect("death sound", o);
    // Keeps the pieces from being thrown twice, as the flag is set at the end of the function.
    if (!(o->flags & DCB_HUSK)) {
        i32 impact[3] = {0, 0, 0};
        if (o->state)
            for (int i = 0; i < 3; ++i) impact[i] = o->state->impact[i];
        double n[3] = {impact[0] / 65536.0, impact[1] / 65536.0, impact[2] / 65536.0};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0)
            for (double& c : n) c /= len;
        effect("Effect_Boatexp_Bub2m", o);
        // Part numbers are used as bits of 32-bit masks, hence the limit. The loop starts at 1
        // because part 0 stays with the object as the main wreck.
        const i32 parts = std::min(heli_PartCount(wreck), 32);
        for (i32 part = 1; part < parts; ++part) {
            Fragment* f = frag_Alloc();
            f->model = wreck;
            f->part = static_cast<u8>(part);
            // Hides the other parts: part 3 gives 0xFFFFFFF7, with just bit 3 clear.
            f->hiddenParts = ~(1u << part);
            f->radius = wreck->boundingRadius;
            f->heading = o->place.yaw, f->pitch = o->place.pitch, f->roll = o->place.roll;
            for (int a = 0; a < 2; ++a) {
                const double r = fx_Random2();
                const i32 r2 = fx_Random2();
                // Three quarters of the craft's speed, to which a push along the impact and a
                // random spread are added. With vel 65536, n 1, r 0 and r2 32768 the result is
                // 49152 + 36044 + 0 = 85196.
                const i64 base = (static_cast<i64>(o->vel[a]) >> 2) + (static_cast<i64>(o->vel[a]) >> 1);
                f->vel[a] = sat(base - static_cast<i64>((r * 3.8146973e-6 + 0.55) * n[a] * -65536.0) + ((r2 - 32768) >> 1));
            }
            f->vel[2] = fx_Random2() * 2 - 65536;
            f->spinYaw = frag_RandomAngle(1.5, 16.0);
            f->spinPitch = frag_RandomAngle(1.5, 16.0);
            f->bouncesLeft = 2;
            // The lowest bit decides in heli_PieceTick whether the piece trails smoke on even
            // ticks.
            f->spare[0] = static_cast<u32>(fx_Random2());
            const CModelPart& mp = wreck->cmodel->parts[part];
            i32 pivot[3];
            fxmat_RotateVector(&o->matrix, mp.pivot, pivot);
            f->pos[0] = sat(static_cast<i64>(o->place.x) + pivot[0]);
            f->pos[1] = sat(static_cast<i64>(o->place.y) + pivot[1]);
            f->pos[2] = sat(static_cast<i64>(o->place.z) + pivot[2]);
            placePiece(f);
            f->move = heli_MovePiece;
            f->draw = frag_DrawDefault;
        }
        o->move = heli_WreckFall;
        o->bounce[0] = 1;  // pieces thrown
        // 4 parts give 15 with bit 0 taken out, so 14. The count of 32 is a case of its own
        // because shifting a 32-bit value by 32 is undefined.
        if (parts > 1) o->brokenParts |= (parts >= 32 ? 0xFFFFFFFFu : (1u << parts) - 1) & ~1u;
    }
    o->flags |= DCB_DESTROYED | DCB_HUSK;
}

i32 heli_PieceTick(Fragment* p) {
    if (!p || !p->model) return 0;
    const i32 before = p->pos[2];
    p->vel[2] -= HELI_GRAVITY;
    for (int a = 0; a < 3; ++a) p->pos[a] = sat(static_cast<i64>(p->pos[a]) + p->vel[a]);
    p->heading += p->spinYaw;
    p->pitch += p->spinPitch;
    const i32 g = polytrn_GetHeightSmooth(p->pos[0], p->pos[1]), w = env_WaterLevel;
    auto end = [p] {
        memset(p, 0, sizeof *p);
        return 0;
    };
    // A water level of 0 counts as no water, so the ground test then applies at any height.
    if (!w || p->pos[2] >= w) {
        if (p->pos[2] < g + 1024) {
            effect("Effect_DemoDustS", p);
            effect("IMP_VCL_DROP", p);
            if (p->bouncesLeft <= 0) {
                effect("scorch", p);
                return end();
            }
            --p->bouncesLeft;
            p->vel[0] /= 4, p->vel[1] /= 4;
            // Halved as signed values: an unsigned division would turn a small negative spin into
            // a large positive one.
            p->spinYaw = static_cast<u32>(static_cast<i32>(p->spinYaw) / 2);
            p->spinPitch = static_cast<u32>(static_cast<i32>(p->spinPitch) / 2);
            // Rebounds with an eighth of the falling speed: -8000 becomes 1000.
            p->vel[2] = -(p->vel[2] >> 3);
            p->pos[2] = g + 1024;
        } else if (gameloop_GameTick & 1) {
            effect("Effect_DemoDust", p);
        } else if (p->spare[0] & 1) {
            effect("Effect_DebrisSmokel", p);
        }
        placePiece(p);
        return 1;
    }
    // True just in the tick that crosses the surface, as before is the height ahead of the move.
    if (before >= w) {
        effect("Effect_SmlWatExp", p);
        effect("IMP_DEBLRG_LAND", p);
        return end();
    }
    placePiece(p);
    return 1;
}

u32 heli_CountPieces() {
    u32 n = 0;
    for (const Fragment& f : frag_Pool) n += f.model && f.move == heli_MovePiece;
    return n;
}

void heli_MovePiece(Fragment* p) { heli_PieceTick(p); }

void heli_WreckFall(dcb* o) {
    if (!o) return;
    const i32 w = env_WaterLevel;
    const bool under = w && o->place.z < w;
    const i32 before = o->place.z;
    if (under) {
        // Water halves the sideways speed on each call and fixes the sinking rate, so gravity does
        // not build up below the surface.
        o->vel[0] /= 2, o->vel[1] /= 2;
        o->vel[2] = -4096;
    } else {
        o->vel[2] -= HELI_GRAVITY;
    }
    for (int i = 0; i < 3; ++i) (&o->place.x)[i] = sat(static_cast<i64>((&o->place.x)[i]) + o->vel[i]);
    const ModelHeader* wreck = o->huskModel;
    i32 clear = 0;
    if (wreck && wreck->cmodel && wreck->cmodel->partCount > 0) clear = std::abs(wreck->cmodel->parts[0].box[4]);
    const i32 g = sat(static_cast<i64>(polytrn_GetHeightSmooth(o->place.x, o->place.y)) + clear);
    const bool nowUnder = w && o->place.z < w;
    auto settle = [&] {
        // Ends the fall; ai_HeloDyingTick also stops its flame and smoke trail on the null
        // pointer.
        o->move = nullptr;
        o->vel[0] = o->vel[1] = o->vel[2] = 0;
        o->place.z = g;
    };
    if (nowUnder) {
        if (before >= w) effect("Effect_RwDust", o), effect("EXPLO_HELO_LAND", o);
        if (o->place.z < g) settle();
    } else if (o->place.z > g) {
        effect((gameloop_GameTick & 1) ? "Effect_DebrisSmokes" : "Effect_DebrisFlames", o);
    } else {
        effect("Effect_DemoDustS", o);
        settle();
        effect("Effect_ManFires", o);
        effect("Effect_DebrisFlamel", o);
        effect("EXPLO_HELO_WATER", o);
    }
    if (o->flags & DCB_MATRIX_FIXED) rebuild(o);
}

