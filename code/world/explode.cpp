// Explosions, impact objects, debris bursts, footsteps and bullet splashes.
#include "world/explode.h"

#include <cstring>

#include "audio/audio_hooks.h"
#include "core/fx.h"
#include "render/model.h"
#include "render/ptlpool.h"
#include "render/render_hooks.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "world/alert.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/itemdef.h"
#include "world/rounds.h"
#include "world/rounds_hit.h"
#include "world/rounds_impact.h"

namespace {

// Turns an event in the world, such as a blast, a broken part, a step or a bullet, into some mix
// of particle effect, sound, impact record and alert zone. The explosions share the small helpers
// below, and three of them also throw fragments through rounds_FragmentHook. Impact objects and
// debris are filled in on the stack and handed to dcb_StoreInstance. Positions, scales and radii
// are 16.16, angles are 32-bit turns that wrap, and random draws come from one shared generator,
// so their number and order shape the result.
constexpr i32 BLAST_ZONE = 200 << 16;
// A whole turn is 2^32, so a degree is 2^32 / 360 cut to a whole number; sums past a full turn
// wrap in u32.
constexpr i32 DEGREE = 11930464;  // turn units

i32 absOf(i32 v) { return v < 0 ? -v : v; }

void startEffect(const char* name, i32 x, i32 y, i32 z, dcb* object, const PtlRound* aim) {
    ptl_SpawnAt(object, aim, x, y, z, ptl_FindDefinition(name));
}

void blastSound(dcb* object, i32 x, i32 y, i32 z) {
    const i32 p[3] = {x, y, z};
    // Without an object the sound of ammo type 0 is used; a type with no set stays silent.
    SndTrigSet* set = ammodef_GetBlastSound(object ? static_cast<i32>(object->ammoType) : 0);
    if (set) sound_PlaySetDelayed(set, p, object);
}

void fragment(dcb* object, const Placement* where, u32 heading, u32 pitch, i32 speed) {
    // Works on a copy, so the caller's placement stays as it was and can be used for the next
    // fragment.
    Placement p = *where;
    p.yaw = heading;
    p.pitch = pitch;
    rounds_FragmentHook(&p, object, speed);
}

// An effect object of a definition index in ring A.
dcb* ringObject(i32 index, i32 x, i32 y, i32 z, u32 heading, i32 scale, i32 lifetime) {
    ItemDef* d = itemdef_Get(index);
    // An unknown type makes nothing, so callers must be ready for null.
    if (!d) return nullptr;
    dcb r{};
    r.typeIndex = static_cast<u32>(index);
    r.def = d;
    r.model = d->model;
    r.place.x = x;
    r.place.y = y;
    r.place.z = z;
    r.place.yaw = heading;
    r.scale = scale;
    r.think = d->think;
    r.move = d->move;
    // For these ring objects the damageCause field carries the lifetime.
    r.damageCause = static_cast<u32>(lifetime);
    return dcb_StoreInstance(&r, 1);
}

}  // namespace

dcb* dcb_SpawnImpact(i32 effect, i32 x, i32 y, i32 z, dcb* object, const PtlRound* aim) {
    if (effect != EXPLODE_IMPACT_EFFECT) {
        ptl_SpawnAt(object, aim, x, y, z, effect);
        return nullptr;
    }
    ItemDef* d = itemdef_Get(dcb_ImpactType);
    const u32 heading = static_cast<u32>(fx_Random()) << 16;
    // The random value runs from 0 to 65535, so the scale lies between 0.5 and just under 1.5.
    const i32 scale = fx_Random() + 32768;
    return ringObject(dcb_ImpactType, x, y, z, heading, scale, d ? d->lifetime : 0);
}

void dcb_ExplodeObject(dcb* object, const Placement* where, i32 count) {
    if (!where) return;
    // Restarting the generator from a fixed seed makes the spread independent of the draws made
    // before this call.
    fx_SeedRandom(EXPLODE_SEED);
    startEffect("Effect_AirExp", where->x, where->y, where->z, nullptr, nullptr);
    rounds_AddImpact(1, where->x, where->y, where->z, object);
    blastSound(object, where->x, where->y, where->z);
    alert_AddZone(where->x, where->y, where->z, BLAST_ZONE, 0, 0, 0, nullptr);
    // In a network game the effect, impact, sound and alert have been made by now, but no
    // fragments are thrown from here.
    if (GameSetup.networked) return;
    // Each of the two kinds gets half, at most 8 in all: a count of 5 gives 2 + 2 = 4, a count of
    // 1 or less gives none.
    const i32 n = (count < 8 ? count : 8) / 2;
    for (i32 kind = 0; kind < 2; ++kind)
        for (i32 i = 0; i < n; ++i) {
            // Three draws per fragment in a fixed order; adding or moving one changes the
            // fragments after it.
            const u32 r1 = static_cast<u32>(fx_Random()), r2 = static_cast<u32>(fx_Random());
            const i32 r3 = fx_Random();
            // Kind 0 pitches within half a turn, kind 1 within a full one. The OR with 256 keeps
            // the speed from falling below 256 * 20 = 5120.
            fragment(object, where, where->yaw + (r1 << 16), kind == 0 ? r2 << 15 : r2 << 16, (r3 | 256) * 20);
        }
}

// Unlike dcb_ExplodeObject, this throws its fragments in network games too, and the whole count,
// up to 8, goes into one loop.
void dcb_ExplodeCharge(dcb* object, const Placement* where, i32 count) {
    if (!where) return;
    fx_SeedRandom(EXPLODE_SEED);
    startEffect("Effect_DirtExp", where->x, where->y, where->z, nullptr, nullptr);
    rounds_AddImpact(5, where->x, where->y, where->z, object);
    blastSound(object, where->x, where->y, where->z);
    alert_AddZone(where->x, where->y, where->z, BLAST_ZONE, 0, 0, 0, nullptr);
    const i32 n = count < 8 ? count : 8;
    for (i32 i = 0; i < n; ++i) {
        const u32 r1 = static_cast<u32>(fx_Random()), r2 = static_cast<u32>(fx_Random());
        const i32 r3 = fx_Random();
        // The shift by 14 keeps the pitch within a quarter turn; the lowest speed is 256 * 30 =
        // 7680.
        fragment(object, where, where->yaw + (r1 << 16), r2 << 14, (r3 | 256) * 30);
    }
}

// Does not seed the generator: the 16 directions are fixed by the heading, but the speeds depend
// on earlier draws.
void dcb_ExplodeDirectional(dcb* object, const Placement* where) {
    if (!where) return;
    rounds_AddImpact(1, where->x, where->y, where->z, object);
    blastSound(object, where->x, where->y, where->z);
    alert_AddZone(where->x, where->y, where->z, BLAST_ZONE, 0, 0, 0, nullptr);
    // Adds about 14 degrees to the pitch. Only the first effect is aimed; the second starts at the
    // point itself without an aim.
    const PtlRound aim{where->yaw, where->pitch + 0x9fffff6, {0, 0, 0}, -1, -1};
    startEffect("Effect_Claymore", where->x, where->y, where->z + 13107, object, &aim);
    startEffect("Effect_GroundExp", where->x, where->y, where->z, object, nullptr);
    for (i32 h = 0; h < 4; ++h)
        for (i32 p = 0; p < 4; ++p) {
            // Headings lie -30, -15, 0 and 15 degrees from where->yaw. A negative offset wraps in
            // u32, which subtracts the angle.
            const u32 heading = where->yaw + static_cast<u32>((-30 + 15 * h) * DEGREE);
            // Pitches are -2, 3, 8 and 13 degrees and do not add where->pitch.
            const u32 pitch = static_cast<u32>((-2 + 5 * p) * DEGREE);
            fragment(object, where, heading, pitch, (fx_Random() | 256) * 30);
        }
}

void dcb_ExplodeGround(dcb* object, const Placement* where, i32 scale) {
    if (!where) return;
    fx_SeedRandom(EXPLODE_SEED);
    // An object comes back only when the effect's index is EXPLODE_IMPACT_EFFECT; the given scale
    // then replaces the random one. Otherwise the scale has no use.
    dcb* o = dcb_SpawnImpact(ptl_FindDefinition("Effect_GroundExp"), where->x, where->y, where->z, object, nullptr);
    if (o) o->scale = scale;
    rounds_AddImpact(1, where->x, where->y, where->z, object);
    alert_AddZone(where->x, where->y, where->z, BLAST_ZONE, 0, 0, 0, nullptr);
}

// Measures the part by one face of its box, the two larger of three different extents. The
// products are 64-bit because two 16.16 values overflow 32 bits.
i32 dcb_DebrisChunkCount(i32 dx, i32 dy, i32 dz) {
    i64 area;
    if (dy > dx && dz > dx) area = (static_cast<i64>(dy) * dz) >> 16;
    else if (dy >= dx || dy >= dz) area = (static_cast<i64>(dy) * dx) >> 16;
    else area = (static_cast<i64>(dz) * dx) >> 16;
    // Comes to 20 chunks per square unit: a face of 2 by 1 units has area 131072, and 131072 * 5 /
    // 16384 = 40. The cap of 100 is reached at 5 square units.
    const i32 n = static_cast<i16>(static_cast<i32>(area * 5 / 16384));
    return n > 100 ? 100 : n;
}

// Scatters chunks through the part's box, faster and smaller near the point of impact. It tests
// the broken bit but does not set it, so marking the part is up to the caller.
void dcb_BlowOffPart(dcb* object, i32 part, const i32* vel, i32 x, i32 y, i32 z) {
    if (!object || part <= 0 || !object->def) return;
    if (part < 32 && (object->brokenParts & (1u << part))) return;
    // Higher parts share the 32 bits: part 33 is tested with bit 1.
    if (part >= 32 && (object->brokenParts & (1u << (part % 32)))) return;
    ModelHeader* model = rounds_HitModel(object);
    // These bounds protect both nodes[part] and parts[part] below.
    if (!model || !model->cmodel || part >= model->cmodel->partCount || part >= OBJTYPE_TRANSFORMS) return;
    const i32 chunkDefs[3] = {itemdef_FindByTypeId(7079), itemdef_FindByTypeId(7080), itemdef_FindByTypeId(7081)};
    FixMatrix* nodes = rounds_NodeMatrices(model, object);
    // Copied, so later calls cannot change the matrix while the chunks are placed.
    const FixMatrix m = nodes[part];
    const CModelPart& p = model->cmodel->parts[part];
    const i32 lo[3] = {p.box[0], p.box[2], p.box[4]}, hi[3] = {p.box[1], p.box[3], p.box[5]};
    const i32 ext[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const i32 count = dcb_DebrisChunkCount(ext[0], ext[1], ext[2]);
    i32 wlo[3], whi[3];
    fxmat_TransformPoint(&m, lo, wlo);
    fxmat_TransformPoint(&m, hi, whi);
    const i32 at[3] = {x, y, z};
    i32 r = 0;
    // Each bit of c picks the low or high side of one axis: c = 5 takes high x, low y, high z. The
    // farthest corner from the impact sets r, the distance at which the falloff reaches zero.
    for (i32 c = 0; c < 8; ++c) {
        i32 d[3];
        for (i32 a = 0; a < 3; ++a) d[a] = absOf(((c >> a) & 1 ? whi[a] : wlo[a]) - at[a]);
        const i32 e = fx_ApproxDist3(d[0], d[1], d[2]);
        if (e > r) r = e;
    }
    const i64 r2 = static_cast<i64>(r) * r;
    const i32 v[3] = {vel ? vel[0] : 0, vel ? vel[1] : 0, vel ? vel[2] : 0};
    for (i32 k = 0; k < count; ++k) {
        i32 local[3], world[3];
        // A random point in the part's own box; it is turned into world space only afterwards, so
        // chunks follow the part's rotation.
        for (i32 a = 0; a < 3; ++a) local[a] = lo[a] + static_cast<i32>((static_cast<i64>(fx_Random()) * ext[a]) >> 16);
        fxmat_TransformPoint(&m, local, world);
        i32 dd[3];
        for (i32 a = 0; a < 3; ++a) dd[a] = absOf(world[a] - at[a]);
        const i32 d = fx_ApproxDist3(dd[0], dd[1], dd[2]);
        // Falls with the square of the distance: 12032 at the impact, 9024 at half of r, 0 at r.
        // The test on r2 avoids dividing by zero.
        const i64 falloff = r2 ? 12032 - 12032 * (static_cast<i64>(d) * d) / r2 : 12032;
        const i32 type = chunkDefs[(fx_Random() * 3) >> 16];
        ItemDef* def = itemdef_Get(type);
        dcb chunk{};
        chunk.typeIndex = static_cast<u32>(type);
        chunk.def = def;
        chunk.model = def ? def->model : nullptr;
        chunk.place.x = world[0];
        chunk.place.y = world[1];
        chunk.place.z = world[2];
        for (i32 a = 0; a < 3; ++a) {
            const i64 base = (static_cast<i64>(v[a]) * falloff) >> 16;
            // Each axis gets its own factor from 0.9375 to just under 1.0625. A velocity of 65536
            // at the impact gives 12032, then at least 11280.
            chunk.vel[a] = static_cast<i32>((base * ((fx_Random() & 0x1fff) + 61440)) >> 16);
        }
        chunk.place.yaw = static_cast<u32>(fx_Random()) << 16;
        // Scale grows from 0.5 at the impact through 1.0 at half of r to 1.5 at r.
        chunk.scale = 32768 + (r ? static_cast<i32>(static_cast<i64>(d) * 65536 / r) : 0);
        chunk.think = def ? def->think : nullptr;
        chunk.move = def ? def->move : nullptr;
        chunk.damageCause = 360;
        dcb_StoreInstance(&chunk, 1);
    }
    sound_PlayAt(115, x, y, z, object);
}

dcb* dcb_DropAlternativeMarker(dcb* object) {
    if (!object) return nullptr;
    // An object without a definition counts as not having the attribute and gets 7038.
    const bool pfoil = object->def && (object->def->attrib & ATTR_PFOIL);
    return ringObject(itemdef_FindByTypeId(pfoil ? 7037 : 7038), object->place.x, object->place.y, object->place.z,
                      object->place.yaw, 0x10000, 1800);
}

// Looks from the object's origin to 3 units below it, first among decorations, then items, and
// keeps the nearer hit. A result of -1 sends dcb_PlayFootstep on to the terrain.
i32 dcb_SurfaceUnderFoot(dcb* o) {
    if (!o || (o->flags & 0x2000)) return -2;
    if (o->flags & 0x400000) return 1;
    const i32 foot[3] = {o->place.x, o->place.y, o->place.z};
    const i32 below[3] = {o->place.x, o->place.y, o->place.z - (3 << 16)};
    SegmentTest seg;
    rounds_BuildSegment(&seg, foot, below, o);
    i32 code = -1, best = 0x7FFFFFFF;
    if (!rounds_TestObjectsAlongPath(dcb_Decorations, dcb_DecorationCount, &seg)) {
        code = static_cast<i32>(seg.material);
        best = seg.hitDistance;
    }
    // The first test leaves its result in the segment, so it is built afresh for the items.
    rounds_BuildSegment(&seg, foot, below, o);
    // A zero return means a hit. At equal distance the decoration keeps its material.
    if (!rounds_TestObjectsAlongPath(dcb_Items, dcb_ItemCount, &seg) && seg.hitDistance < best)
        code = static_cast<i32>(seg.material);
    return code;
}

void dcb_PlayFootstep(i32 right, dcb* o) {
    if (!o) return;
    // Noise factor in 16.16. Stance and posture can each halve it once, so a step of 20 units
    // shrinks to 5 at the least.
    i32 s = 0x10000;
    if (o->stance == 3) s /= 2;
    const u8 posture = o->posture;
    if (posture & 0x40) s /= 2;
    else if (((posture >> 3) & 3) == 1 || (posture & 0x20)) s /= 2;
    const i32 x = o->place.x, y = o->place.y, z = o->place.z;
    auto noise = [&](i32 units) {
        const i32 radius = static_cast<i32>((static_cast<i64>(units) * s));
        alert_AddZone(x, y, z, radius, o->team, 0x104, 0, o);
    };
    const i32 w = env_WaterLevel;
    // Water counts up to 0.8 units below the foot, and a level of 0 means no water. This comes
    // before the surface test, so a result of -2 cannot silence a wading step.
    if (w && w > z - 52429) {
        startEffect("Effect_Sploosh", x, y, w, o, nullptr);
        sound_PlayAt(right ? 112 : 111, x, y, z, o);
        noise(30);
        return;
    }
    const i32 surface = dcb_SurfaceUnderFoot(o);
    if (surface == -2) return;
    i32 rightId = 0, leftId = 0, units = 20;
    if (surface >= 0) {
        switch (surface) {
        case 14: case 18: rightId = 102; leftId = 101; break;
        case 12: rightId = 110; leftId = 109; break;
        case 17: rightId = 100; leftId = 99; break;
        case 16: rightId = 96; leftId = 95; break;
        default: rightId = 114; leftId = 113; break;  // 13 and the rest
        }
    } else {
        // Right and left sound for each terrain attribute. Row 0 is a filler, since attributes
        // outside 1 to 14 return without sound or noise.
        static const i16 table[15][2] = {{0, 0},     {98, 97},   {100, 99},  {108, 107}, {110, 109},
                                         {106, 105}, {98, 97},   {112, 111}, {98, 97},   {104, 103},
                                         {108, 107}, {104, 103}, {110, 109}, {114, 113}, {102, 101}};
        const i32 a = polytrn_GetAttribute(x, y);
        if (a < 1 || a > 14) return;
        rightId = table[a][0];
        leftId = table[a][1];
        if (a == 5) units = 10;
    }
    sound_PlayAt(right ? rightId : leftId, x, y, z, o);
    noise(units);
}

void dcb_BulletSplash(i32 x, i32 y, i32 z) {
    const i32 w = env_WaterLevel;
    // A hit from the water level down to 1 unit below it makes nothing. With water at 10, a hit at
    // 9.5 returns here, while one at 8 goes on.
    if (z >= w - 0x10000 && z <= w) return;
    struct Row {
        const char* effect;
        i32 sound, radius;
    };
    static const Row rows[18] = {
        {"Effect_BullVHDirt", 62, 10}, {"Effect_BullVDirt", 62, 5},   {"Effect_BullVGrass", 63, 2},
        {"Effect_BullVSnow", 65, 2},   {"Effect_BullVStone", 66, 10}, {"Effect_BullVSand", 65, 5},
        {"Effect_BullVHDirt", 62, 10}, {"Effect_WaterSplash", 67, 10}, {"Effect_BullVMetal", 64, 10},
        {"Effect_BullVMud", 62, 5},    {"Effect_BullVIce", 65, 5},    {"Effect_BullVSand", 62, 2},
        {"Effect_BullVStone", 66, 5},  {"Effect_BullVWood", 68, 5},   {"Effect_BullVMetal", 64, 5},
        {"Effect_BullVMetal", 64, 5},  {"Effect_BullVCloth", 63, 5},  {"Effect_BullVGrass", 63, 5}};
    const i32 a = polytrn_GetAttribute(x, y);
    const Row& r = a >= 1 && a <= 17 && a != 6 ? rows[a] : rows[0];
    // Deeper than 1 unit only the effect changes; sound and alert radius still come from the
    // terrain row. The 64-bit difference cannot overflow.
    const char* effect = static_cast<i64>(w) - z > 0x10000 ? "Effect_BullVMud" : r.effect;
    startEffect(effect, x, y, z, nullptr, nullptr);
    sound_PlayAt(r.sound, x, y, z, nullptr);
    alert_AddZone(x, y, z, r.radius << 16, 0, 0, 0, nullptr);
}
