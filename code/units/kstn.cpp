// The player's helicopter: class functions, pilot commands, flight model, constants file.
#include "render/objtype.h"
#include "render/r3dstate.h"
#include "units/vehicle.h"
#include "units/kstn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "render/animchan.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "render/shadow.h"
#include "render/ptlpool.h"
#include "render/scenewash.h"
#include "core/def.h"
#include "core/scramble.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/chel.h"
#include "units/heli.h"
#include "units/missile.h"
#include "units/organic.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/hookrec.h"
#include "world/dcb_scan.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include "world/world_hooks.h"

// Flies the player's helicopter: pilot commands gather in kstn_Controls, and kstn_Move runs the
// flight model on them once per tick, then the rotor and doors, and clears them. A craft that is
// not the local player's skips the flight model and is eased towards the position and angles that
// kstn_UnpackObjData left in its aim words. The extra state of a craft lives in kstn_Crafts and is
// reached through kstn_CraftOf. Aiming, the HUD and firing share the aim words and the launch
// placement that kstn_ComputeAimPoint writes, so that call comes before they are read.
PilotControls kstn_Controls;
// Runs parallel to dcb_Organics: the craft at index i of that table owns entry i here, whatever
// its type.
KstnCraft kstn_Crafts[DCB_ORGANICS];
// Bit 0 draws the cockpit model from the seat and holds the look pitch at zero there; command 17
// flips bit 1.
u32 kstn_ViewFlags = 0;
// Mode 4 steps through the nearest candidates on repeated locks, mode 6 takes the nearest one
// every time. Command 172 switches between the two.
i32 kstn_TargetingMode = 4;
u32 kstn_TargetFriendlies = 0;

// These are working units, as they stand after kstn_ReadControlLine has scaled the file's numbers.
// A vertical speed of 2100 in the file becomes 12137 (2100 * 21501 / 3720, truncated), a low
// altitude of 10 becomes 655360, and half a second becomes 31 ticks at 62 a second.
const KstnFlightConstants kstn_FlightDefaults = {
    12137, -8091, 334, 5548, 117000, -46800, 35100, -46800, 131072, 31, 0.98, 0.96, 655360, 1638400, 4915200, 8, 30,
    13100, 19650, 39300, 58950, 13100, 52400, 13100, 98250, 39300, 52400, 51090, 65500,
};
// The live set. Reading the constants file overwrites single fields, so a key that the file lacks
// keeps the value it had before.
KstnFlightConstants kstn_Flight = kstn_FlightDefaults;
// One slot is enough because only the local player's craft uses it: kstn_SelectWeapon prepares it
// and command 140 asks it to fire.
WeaponSlot kstn_HeliSlot;

namespace {

// The full circle is 2^32 units, so this is truncated and 360 * DEG falls a little short of it.
// 180 * DEG is 2147483520 and still fits a signed word.
constexpr i32 DEG = 11930464;  // turn units per degree
constexpr i32 UNIT = FX_ONE;

i32 clampI(i64 v, i64 lo, i64 hi) { return static_cast<i32>(v < lo ? lo : v > hi ? hi : v); }
// INT32_MIN has no positive counterpart, so it becomes INT32_MAX instead of overflowing.
i32 absI(i32 v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
// Sines and cosines carry 22 fraction bits, so a factor of 1 << 22 leaves the other operand
// unchanged. The shift rounds down, which makes a tiny negative product -1 and not 0.
i32 mul22(i32 a, i32 b) { return static_cast<i32>((static_cast<i64>(a) * b) >> 22); }
i32 sat(i64 v) { return clampI(v, INT32_MIN, INT32_MAX); }
// x * n / d rounded to nearest (halves away from zero).
i32 scaleRound(i32 x, i32 n, i32 d) {
    // The product is formed in 64 bits because a position or speed times n can pass the 32-bit
    // range.
    const i64 p = static_cast<i64>(x) * n;
    return static_cast<i32>(p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d));
}
// Halves go away from zero, so 3 gives 2 and -3 gives -2. A plain shift would round the two signs
// differently and let a rate creep to one side.
i32 roundedHalf(i32 v) { return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2); }
// 6 gives 2, 5 gives 1 and -6 gives -2.
i32 roundedQuarter(i32 v) { return v >= 0 ? (v + 2) / 4 : -((-v + 2) / 4); }

// Never returns zero, because the HUD divides by it. A class without hit points counts as having
// 256.
i32 hpMax(const dcb* o) { return o->def && o->def->hp ? o->def->hp : 256; }

bool isLocal(const dcb* o) { return o && o == player_State.object; }

bool chaseCam() { return camera_Mode != 0; }

// Items (powerups, traps, flags) take a touch; everything else is pushed against.
bool hasContact(const dcb* c) {
    const i32 g = dcb_GlobalIndex(c);
    return g >= static_cast<i32>(DCB_FIRST_ITEM) && g < static_cast<i32>(DCB_FIRST_DECORATION);
}

void playSet(const char* name, dcb* o) { hookrec_Add(name, o, nullptr, 0); }

// Hit points stop at zero here. The explosion itself is left to kstn_UpdateRotorAndDoors, which
// looks for a craft below 1.
void loseHp(dcb* o, i32 n) {
    const i32 hp = o->hp - n;
    o->hp = static_cast<i16>(hp < 0 ? 0 : hp);
}

// The sum is capped at 255, so three hard knocks of 100 in a row leave 255 and not 300.
void addShake(i32 n) { player_State.viewShake = std::min(255, player_State.viewShake + n); }

// Ground under a probe offset: terrain or a landable object among the neighbours.
i32 probeGround(dcb* o, i32 dx, i32 dy, dcb** support) {
    const i32 g = organic_GroundHeight(o, dx, dy, UNIT, 4096, 0);
    // Support is written only when this probe found an object, so a later probe over bare ground
    // does not erase what an earlier one found. If several probes find one, the last wins.
    if (o->support) *support = o->support;
    return g;
}

// The lowest of an angle's two readings as a signed value.
i32 sgn(u32 angle) { return static_cast<i32>(angle); }

// The weapon record of the craft's weapon number.
const WeaponDef* craftWeapon(const dcb* o) { return weapon_GetDef(o->weaponNumber); }

// A one-line angle (16-bit look units) from a full angle, rounded.
i16 hi16(i32 full) { return static_cast<i16>((static_cast<i64>(full) + 0x8000) >> 16); }

// Bearing of a world point in the craft's frame: yaw and pitch, turn units.
void targetBearing(const dcb* o, const i32* p, i32* yaw, i32* pitch) {
    // The difference of two 32-bit coordinates needs 33 bits. Dividing by 16 afterwards brings it
    // back into a word, and the angle is unaffected because all three axes shrink alike.
    const i64 dx = static_cast<i64>(p[0]) - o->place.x, dy = static_cast<i64>(p[1]) - o->place.y;
    const i64 dz = static_cast<i64>(p[2]) - o->place.z;
    const i32 sx = static_cast<i32>(dx >> 4), sy = static_cast<i32>(dy >> 4), sz = static_cast<i32>(dz >> 4);
    *yaw = static_cast<i32>(fx_AngleOfVector(sx, sy) - o->place.yaw);
    *pitch = static_cast<i32>(fx_AngleOfVector(fx_Hypot(absI(sx), absI(sy)), sz)) - sgn(o->place.pitch);
}

// Turret aiming of one tick (the cannon and the rockets lead their target).
void aimTurret(dcb* o, KstnCraft* k) {
    // Bits 0 and 1 are this tick's aiming result: on target, and stopped by a turret limit. They
    // are cleared first because the code below only ever sets them.
    if (o->state) o->state->targetFlags &= ~3u;
    dcb* target = o->state ? o->state->target : nullptr;
    i32 a[3];
    if (!target) {
        kstn_ComputeAimPoint(o, 0, a);
        // Flag 1 keeps the point at its full distance instead of stopping it at water or ground.
        // Flag 2 takes the line of sight in place of the gun's own line, here for the local craft
        // in the chase view.
        kstn_ComputeAimPoint(o, chaseCam() && isLocal(o) ? 3 : 1, a);
        k->terrainAim = nullptr;
    } else {
        dcb_GetTargetPoint(a, target);
    }
    const i32 kind = k->selectedKind;
    dcb* lead = target ? target : k->terrainAim;
    const WeaponDef* w = craftWeapon(o);
    // Only the cannon (6) and the rockets (3) are led. The other kinds are pointed at the target's
    // present position.
    if (lead && (kind == 6 || kind == 3) && w) {
        i32 v[3] = {lead->vel[0], lead->vel[1], lead->vel[2]};
        // A target riding on another object moves with it, so the carrier's speed is added to the
        // target's own before the lead is worked out.
        if (lead->support) for (int i = 0; i < 3; ++i) v[i] = sat(static_cast<i64>(v[i]) + lead->support->vel[i]);
        const i32 from[3] = {o->place.x, o->place.y, o->place.z};
        i32 off[3];
        missile_LeadOffset(off, from, v, a, w->roundType);
        for (int i = 0; i < 3; ++i) a[i] = sat(static_cast<i64>(a[i]) + off[i]);
    }
    i32 yaw, pitch;
    targetBearing(o, a, &yaw, &pitch);
    // The gun angles are kept as 16-bit words. Shifting them up by 16 gives full turn units, in
    // which the limits and bearings are expressed.
    i32 gy = static_cast<i32>(k->gunYaw) << 16, gp = static_cast<i32>(k->gunPitch) << 16;
    const i32 ymax = w ? w->targetYawMax : INT32_MAX, ymin = w ? w->targetYawMin : INT32_MIN;
    const i32 pmax = w ? w->targetPitchMax : INT32_MAX, pmin = w ? w->targetPitchMin : INT32_MIN;
    // The largest possible step lets the gun reach the bearing within the tick unless a limit
    // stops it. A limit of zero in the weapon record is read as no limit.
    const i32 ry = kstn_StepToward(&gy, yaw, INT32_MAX, ymax ? ymax : INT32_MAX, ymin ? ymin : INT32_MIN);
    const i32 rp = kstn_StepToward(&gp, pitch, INT32_MAX, pmax ? pmax : INT32_MAX, pmin ? pmin : INT32_MIN);
    k->gunYaw = static_cast<i16>(gy >> 16);
    k->gunPitch = static_cast<i16>(gp >> 16);
    if (o->state) {
        // Both axes must have reached the bearing. One that was clamped returns -1, so a target
        // outside the turret's range never counts as aimed at.
        if (target && ry == 1 && rp == 1) o->state->targetFlags |= 1;
        if (ry < 0 || rp < 0) o->state->targetFlags |= 2;
    }
    for (int i = 0; i < 3; ++i) k->aim[i] = a[i];
}

// The rotor probes against the neighbours: tail and nose together, then the three discs.
void rotorStrike(dcb* o, KstnCraft* k) {
    // Tests five spheres around the craft against each neighbour. The spheres are placed once from
    // the matrix, before any push, so they all describe the same position.
    if (o->neighbourCount <= 0 || !o->neighbours) return;
    i32 sn, cs;
    fx_SinCosNearest(o->place.yaw, &sn, &cs);
    i32 m[3];
    fxmat_GetTranslation(&o->matrix, m);
    // Gives the point dist away from the craft's centre along a horizontal unit vector, lowered by
    // down. Distances are 16.16, so -475136 is 7.25 units backwards.
    auto along = [&](i32 dist, i32 ux, i32 uy, i32 down, i32* out) {
        out[0] = m[0] + static_cast<i32>((static_cast<i64>(dist) * ux) >> 22);
        out[1] = m[1] + static_cast<i32>((static_cast<i64>(dist) * uy) >> 22);
        out[2] = m[2] - down;
    };
    i32 body[2][3];
    along(-475136, cs, sn, UNIT, body[0]);     // 7.25 behind, 1.0 below
    along(278528, cs, sn, 81920, body[1]);     // 4.25 ahead, 1.25 below
    // Radii of 2.0 behind and 1.25 ahead.
    const i32 bodyR[2] = {2 * UNIT, 81920};
    i32 disc[3][3];
    along(278528, -sn, cs, 16384, disc[0]);  // left
    along(278528, sn, -cs, 16384, disc[1]);  // right
    along(278528, cs, sn, 16384, disc[2]);   // front
    // Radii of 1.5 for the side discs and 1.25 for the front one. Each centre lies 4.25 units out
    // from the craft's middle.
    const i32 discR[3] = {98304, 98304, 81920};
    const u32 discYaw[3] = {o->place.yaw + 0x3FFFFFC0u, o->place.yaw - 0x3FFFFFC0u, o->place.yaw};
    const i32 count = o->neighbourCount;
    for (i32 n = 0; n < count; ++n) {
        dcb* c = o->neighbours[n];
        if (!c || c == o || !c->model) continue;
        i32 push[3] = {0, 0, 0};
        // Both body spheres share one test and one push, so a wall touching nose and tail together
        // moves the craft once and not twice.
        if (organic_SpheresVsModelSolid(body, bodyR, 2, c, push)) {
            if (hasContact(c)) {
                organic_TouchItem(o, c);
            } else {
                o->place.x += push[0], o->place.y += push[1], o->place.z += push[2];
            }
        }
        // The discs are tested one by one, since each strike costs hit points and throws its own
        // blade from its own place.
        for (int d = 0; d < 3; ++d) {
            i32 p[3] = {0, 0, 0};
            if (!organic_SpheresVsModelSolid(&disc[d], &discR[d], 1, c, p)) continue;
            if (hasContact(c)) {
                organic_TouchItem(o, c);
                continue;
            }
            // The vertical part of the push is dropped, so a rotor strike shifts the craft
            // sideways only.
            i32 dx = p[0], dy = p[1];
            o->place.x += dx, o->place.y += dy;
            // The position has already taken the whole push. For the velocity it is halved up to
            // twice while it exceeds one unit, so a push of 3.2 units counts as 0.8.
            if (absI(dx) + absI(dy) > UNIT) dx /= 2, dy /= 2;
            if (absI(dx) + absI(dy) > UNIT) dx /= 2, dy /= 2;
            o->vel[0] = sat(o->vel[0] / 2 - 2 * static_cast<i64>(dx));
            o->vel[1] = sat(o->vel[1] / 2 - 2 * static_cast<i64>(dy));
            // The kick stops once the rudder reaches 12000. The largest result is 15999, well
            // inside the 16-bit word.
            if (k->rudder < 12000) k->rudder = static_cast<i16>(k->rudder + 4000);
            k->damageBits |= KSTN_DAMAGE_ROTOR;
            loseHp(o, 6);
            addShake(100);
            hookrec_Add("Effect_BullVMud", o, c, 0);
            const i32 blade = weapon_FindIndexByName("WPN_ROTOR_BLADE");
            if (blade > 0) {
                const Placement rec = {disc[d][0], disc[d][1], disc[d][2], discYaw[d], 0, 0};
                // The blade is fired as a round, so the craft's weapon number is lent to it for
                // this one call. Without the restore the pilot's chosen weapon would be lost.
                const i32 keep = o->weaponNumber;
                o->weaponNumber = blade;
                client_FireRound(&rec, o);
                o->weaponNumber = keep;
            }
        }
    }
}

// An angle in turn units, wrapped as the angle words wrap (a saved shake can be huge).
u32 turnWord(double v) { return static_cast<u32>(static_cast<i64>(v)); }

// The amplitude is 32768 turn units per point of shake: 100 points swing by up to 3276800 units,
// about 0.27 degrees. Three sines take their phase from the shake value itself, and two more
// follow the game tick at a quarter of the amplitude.
void applyShake(dcb* o) {
    const i32 shake = player_State.viewShake;
    if (!isLocal(o) || shake <= 0) return;
    const double a = static_cast<double>(shake) * 32768.0;
    const double t = static_cast<double>(gameloop_GameTick);
    o->place.yaw += turnWord(fx_SinD(0.4 * shake) * a);
    o->place.pitch += turnWord(fx_SinD(0.2857143 * shake) * a);
    o->place.roll += turnWord(fx_SinD(0.18181819 * shake) * a);
    o->place.pitch -= static_cast<u32>(static_cast<i64>(fx_SinD(0.7352941 * t) * a) >> 2);
    o->place.roll -= static_cast<u32>(static_cast<i64>(fx_CosD(0.862069 * t) * a) >> 2);
}

void wobble(dcb* o, KstnCraft* k) {
    // The limit is 128 hit points whatever the craft's maximum. The swing grows with the
    // shortfall, so at 28 points each wave has 100 times its base amplitude.
    if (o->hp >= 128) return;
    const double n = 128 - o->hp, t = static_cast<double>(gameloop_GameTick);
    const i64 roll = static_cast<i64>(fx_SinD(0.2197802 * t) * 2958 * n) + static_cast<i64>(fx_CosD(1.25 * t) * 4740 * n) +
                     static_cast<i64>(fx_CosD(0.625 * t) * 4740 * n);
    const i64 pitch = static_cast<i64>(fx_SinD(0.19417475 * t) * 2700 * n) +
                      static_cast<i64>(fx_CosD(1.4285715 * t) * 4500 * n) +
                      static_cast<i64>(fx_SinD(0.6666667 * t) * 4500 * n);
    // Added to the rates and not assigned, so it has to come after the stick has set them in the
    // same tick.
    k->rollRate = sat(k->rollRate + roll);
    k->pitchRate = sat(k->pitchRate + pitch);
}

void rebuildMatrix(dcb* o) {
    // The object's own scale wins over the class's. Zero in both selects the plain, unscaled
    // matrix.
    const i32 scale = o->scale ? o->scale : (o->def && o->def->scale ? o->def->scale : 0);
    if (scale)
        fxmat_FromPlacementScaled(&o->matrix, &o->place, scale);
    else
        fxmat_FromPlacement(&o->matrix, &o->place);
}

}  // namespace

// The index is the distance from the start of the organics table, so a null or any object of
// another table gives null. The callers use that result as their test for a bad object.
KstnCraft* kstn_CraftOf(const dcb* o) {
    if (!o || o < dcb_Organics || o >= dcb_Organics + DCB_ORGANICS) return nullptr;
    return &kstn_Crafts[o - dcb_Organics];
}

// --- helpers ---

u16 kstn_DamageBits(i32 hp, i32 max) {
    // A craft without hit points shows every damage bit at once.
    if (hp < 1) return 0xFFFF;
    if (hp >= max) return 0;
    // Thresholds are in 64ths of the maximum and add up. With 100 of 256 points the rows for 48,
    // 40 and 32 apply (192, 160 and 128) but 24 does not (96), which gives 0x5400.
    static const struct {
        i32 k;
        u16 bit;
    } rows[] = {{48, 0x4000}, {40, 0x1000}, {32, 0x0400}, {24, 0x0040}, {16, 0x8000}, {11, 0x0001}, {6, 0x0010}, {3, 0x0080}};
    u16 bits = 0;
    for (const auto& r : rows)
        if (static_cast<i64>(hp) <= static_cast<i64>(max) * r.k / 64) bits |= r.bit;
    return bits;
}

// Moves the value by at most maxStep and returns 1 when it arrives, 0 while it is on the way and
// -1 when a limit held it. From 10 towards 100 with a step of 25 and an upper limit of 30, it ends
// at 30 and returns -1.
i32 kstn_StepToward(i32* value, i32 target, i32 maxStep, i32 hi, i32 lo) {
    i64 v = *value;
    const i64 d = static_cast<i64>(target) - v;
    i32 r = 0;
    if (d > maxStep)
        v += maxStep;
    else if (d < -static_cast<i64>(maxStep))
        v -= maxStep;
    else
        v = target, r = 1;
    // The limits come after the step, so even an arrival is reported as -1 if the target lay
    // outside them.
    if (v > hi) v = hi, r = -1;
    if (v < lo) v = lo, r = -1;
    *value = static_cast<i32>(v);
    return r;
}

void kstn_MapRange(i32* out, i32 x, i32 x0, i32 x1, i32 y0, i32 y1) {
    // An empty or reversed range leaves the output alone, so callers give it a sensible value
    // beforehand.
    if (!out || x1 <= x0) return;
    if (x < x0) {
        *out = y0;
    } else if (x > x1) {
        *out = y1;
    } else {
        // With x from 13100 to 19650 and y from 0 to 65535, an x of 16375 is half way and gives
        // 32767.
        const double f = (static_cast<double>(x) - x0) / (static_cast<double>(x1) - x0);
        *out = y0 + static_cast<i32>(f * (static_cast<double>(y1) - y0));
    }
}

// --- the constants file ---

i32 kstn_ReadControlLine(DefTokens* t, i32) {
    // Every line returns 0, including blank and unknown ones, so a strange key is passed over
    // without reporting an error.
    if (!t || t->count < 1) return 0;
    const char* key = t->token[0];
    // A key without a number sets its field as if 0 had been written.
    const double v = t->count > 1 ? atof(t->token[1]) : 0.0;
    // Converting a double that does not fit an i32 is undefined, so NaN becomes 0 and values
    // beyond the range stop at its ends.
    auto trunc = [](double x) -> i32 {
        if (!(x == x)) return 0;
        if (x >= 2147483647.0) return INT32_MAX;
        if (x <= -2147483648.0) return INT32_MIN;
        return static_cast<i32>(x);
    };
    KstnFlightConstants& c = kstn_Flight;
    struct Row {
        const char* name;
        i32* field;
        double factor;
    };
    // Each row joins a key to its field and to the factor from file units to working units. The
    // loop values are percentages: 20 times 655 is 13100, and 100 is 65500, just under 1.0 in
    // 16.16.
    const Row rows[] = {
        {"KEST_MAX_VERT_SPEED", &c.maxVertSpeed, 21501.0 / 3720.0},
        {"KEST_MIN_VERT_SPEED", &c.minVertSpeed, 21501.0 / 3720.0},
        {"KEST_MAX_VERT_ACCEL", &c.maxVertAccel, 167.24973985431842},
        {"KEST_MAX_FWRD_ACCEL", &c.maxFwrdAccel, 21501.0 / 62.0},
        {"KEST_MAX_FORWARD", &c.maxForward, 130640076.0 / 223200.0},
        {"KEST_MIN_FORWARD", &c.minForward, 130640076.0 / 223200.0},
        {"KEST_ALT_ADJST", &c.altAdjust, 65536.0},
        {"KEST_LOW_ALT", &c.lowAlt, 65536.0},
        {"KEST_MED_ALT", &c.medAlt, 65536.0},
        {"KEST_HIGH_ALT", &c.highAlt, 65536.0},
        {"RotorSpinUpTime", &c.spinUpTime, 1.0},
        {"RotorSpinDnTime", &c.spinDownTime, 1.0},
        {"medloopfadeinstart", &c.medFadeInStart, 655.0},
        {"medloopfadeinend", &c.medFadeInEnd, 655.0},
        {"medloopfadeoutstart", &c.medFadeOutStart, 655.0},
        {"medloopfadeoutend", &c.medFadeOutEnd, 655.0},
        {"medlooppitchstart", &c.medPitchStart, 655.0},
        {"medlooppitchend", &c.medPitchEnd, 655.0},
        {"medlooppitchstartp", &c.medPitchStartP, 655.0},
        {"medlooppitchendp", &c.medPitchEndP, 655.0},
        {"crsloopfadeinstart", &c.crsFadeInStart, 655.0},
        {"crsloopfadeinend", &c.crsFadeInEnd, 655.0},
        {"crslooppitchstartp", &c.crsPitchStartP, 655.0},
        {"crslooppitchendp", &c.crsPitchEndP, 655.0},
    };
    for (const Row& r : rows)
        if (util_EqualNoCase(key, r.name)) {
            *r.field = trunc(v * r.factor);
            return 0;
        }
    // These keys need more than a factor, so they stand outside the table.
    if (util_EqualNoCase(key, "KEST_MAX_SIDE")) {
        c.maxSide = trunc(v * (130640076.0 / 223200.0));
        // The left limit mirrors the right one. Negating INT32_MIN would overflow, hence the
        // special case.
        c.minSide = c.maxSide == INT32_MIN ? INT32_MAX : -c.maxSide;
    } else if (util_EqualNoCase(key, "KEST_ALT_TIME")) {
        // Time is kept in ticks, 62 to the second, and never less than one.
        c.altTime = std::max(1, trunc(v * 62.0));
    } else if (util_EqualNoCase(key, "KEST_FDRAG_CONST")) {
        c.fDrag = v;
    } else if (util_EqualNoCase(key, "KEST_LDRAG_CONST")) {
        c.lDrag = v;
    }
    return 0;
}

i32 kstn_LoadControlFile() { return util_LoadDefFileStd("kxctrl.cfg", kstn_ReadControlLine); }

// Applies the reader's factors backwards, so the text can be read in again. The %g format keeps
// six digits, so a value may come back slightly changed. minSide is not written because the reader
// derives it from KEST_MAX_SIDE.
void kstn_WriteControlText(const KstnFlightConstants* c, char* out, u32 size) {
    if (!out || !size) return;
    const double k = 130640076.0 / 223200.0, v = 21501.0 / 3720.0;
    snprintf(out, size,
             "KEST_MAX_VERT_SPEED %g\nKEST_MIN_VERT_SPEED %g\nKEST_MAX_VERT_ACCEL %g\nKEST_MAX_FWRD_ACCEL %g\n"
             "KEST_MAX_FORWARD %g\nKEST_MIN_FORWARD %g\nKEST_MAX_SIDE %g\nKEST_ALT_ADJST %g\nKEST_ALT_TIME %g\n"
             "KEST_FDRAG_CONST %g\nKEST_LDRAG_CONST %g\nKEST_LOW_ALT %g\nKEST_MED_ALT %g\nKEST_HIGH_ALT %g\n"
             "RotorSpinUpTime %d\nRotorSpinDnTime %d\n"
             "medloopfadeinstart %g\nmedloopfadeinend %g\nmedloopfadeoutstart %g\nmedloopfadeoutend %g\n"
             "medlooppitchstart %g\nmedlooppitchend %g\nmedlooppitchstartp %g\nmedlooppitchendp %g\n"
             "crsloopfadeinstart %g\ncrsloopfadeinend %g\ncrslooppitchstartp %g\ncrslooppitchendp %g\n",
             c->maxVertSpeed / v, c->minVertSpeed / v, c->maxVertAccel / 167.24973985431842, c->maxFwrdAccel / (21501.0 / 62),
             c->maxForward / k, c->minForward / k, c->maxSide / k, c->altAdjust / 65536.0, c->altTime / 62.0, c->fDrag,
             c->lDrag, c->lowAlt / 65536.0, c->medAlt / 65536.0, c->highAlt / 65536.0, c->spinUpTime, c->spinDownTime,
             c->medFadeInStart / 655.0, c->medFadeInEnd / 655.0, c->medFadeOutStart / 655.0, c->medFadeOutEnd / 655.0,
             c->medPitchStart / 655.0, c->medPitchEnd / 655.0, c->medPitchStartP / 655.0, c->medPitchEndP / 655.0,
             c->crsFadeInStart / 655.0, c->crsFadeInEnd / 655.0, c->crsPitchStartP / 655.0, c->crsPitchEndP / 655.0);
}

// --- the flight model ---

void kstn_UpdateClearance(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    const ModelHeader* m = dcb_GetModel(o);
    // The clearance is how far the craft's origin stands above the ground at rest. It comes from
    // the model's lowest point, made positive, or is 2 units without a model.
    k->clearance = m ? absI(m->lowestPoint) : 2 * UNIT;
}

// One tick of flight for the local craft. The numbered steps depend on their order: controls and
// probes come first, forces use the probed heights, the rates are set from the stick before later
// steps add to them, and the matrix is turned by those rates at the very end.
void kstn_FlightModel(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    PilotControls& pc = kstn_Controls;
    const i32 max = hpMax(o);
    // The craft stays inside the world's coordinate range and under 64 units a tick,
    // whatever a packet or a collision left in its words.
    for (i32& v : o->vel) v = std::clamp(v, -KSTN_MAX_SPEED, KSTN_MAX_SPEED);
    for (i32* c : {&o->place.x, &o->place.y, &o->place.z}) *c = std::clamp(*c, -KSTN_WORLD_EDGE, KSTN_WORLD_EDGE);
    // 1.
    k->damageBits = kstn_DamageBits(o->hp, max) | (o->hp < max ? k->damageBits & (KSTN_DAMAGE_ROTOR | KSTN_DAMAGE_IMPACT) : 0);
    k->copilotPitch = static_cast<i16>(sgn(o->place.pitch) >> 16);
    kstn_UpdateClearance(o);
    // Kept before the collective changes, because the engine load in step 16 uses the difference
    // between the two.
    k->prevCollective = k->collective;
    const i32 clear = k->clearance;
    // 2. The pilot's head: the look axes are in the look angles' own 16-bit units.
    const i32 lookPitchFull = clampI((static_cast<i64>(k->lookPitch) << 16) + (static_cast<i64>(pc.lookPitch) << 16),
                                     -30LL * DEG, 35LL * DEG);
    // The look is held within 100 degrees to each side, and within -30 and +35 degrees in pitch.
    // The sums are formed in 64 bits because two shifted 16-bit values together can pass a word.
    const i32 lookYawFull = clampI((static_cast<i64>(k->lookYaw) << 16) + (static_cast<i64>(pc.lookTurn) << 16),
                                   -100LL * DEG, 100LL * DEG);
    k->lookPitch = hi16(lookPitchFull);
    k->lookYaw = hi16(lookYawFull);
    // 3. The look yaw steers unless the look is locked.
    if (pc.a & KSTN_A_LOOK_LOCK) k->flags ^= KSTN_LOOK_LOCK;
    i32 v = 0;
    if (!(k->flags & KSTN_LOOK_LOCK)) {
        v = lookYawFull;
        // In the chase view an eighth of the look angle steers, limited to about 3.5 degrees a
        // tick. Looking 16 degrees aside therefore turns the craft by 2.
        if (isLocal(o) && chaseCam()) v = clampI(v >= 0 ? (v + 4) / 8 : -((-v + 4) / 8), -0x2800000, 0x2800000);
    }
    // The opposite of the look's turn, in 16-bit units. Step 25 adds it to the look and gun yaw,
    // which cancels the craft's own turn for them.
    k->steer = -((v + 0x8000) >> 16);
    if (k->flags & KSTN_LOOK_LOCK) k->steer = 0;
    // 4. Rudder.
    const bool onGround = k->flags & KSTN_ON_GROUND;
    // At 3/64 of the maximum or less, which is 12 of 256 points, an airborne craft drifts into a
    // slow spin. The decay below balances the push of 60 near a rudder of -420.
    if (static_cast<i64>(o->hp) <= static_cast<i64>(max) * 3 / 64 && !onGround)
        k->rudder = static_cast<i16>(std::max(-32768, k->rudder - 60));
    i32 r = pc.turn + k->rudder;
    // An eighth of the rudder fades each tick, so the turn dies out once the pedal is released.
    r -= (r + 4) >> 3;
    k->rudder = static_cast<i16>(clampI(r, -32768, 32767));
    const i64 rudderRate = static_cast<i64>(r) * 3072;
    // Rudder and look do not add up. The stronger of the two turns the craft, so a firm pedal
    // overrides the look.
    k->yawRate = (rudderRate < 0 ? -rudderRate : rudderRate) > absI(v) ? sat(rudderRate) : v;
    // 5.
    if (pc.b & KSTN_B_GEAR) k->flags ^= KSTN_GEAR_DOWN;
    if (pc.b & KSTN_B_BAYS) k->flags ^= KSTN_BAYS_OPEN;
    // 6. Ground probes.
    i32 sn, cs;
    fx_SinCosNearest(o->place.yaw, &sn, &cs);
    auto off = [](i32 dist, i32 u) { return static_cast<i32>((static_cast<i64>(dist) * u) >> 22); };
    dcb* support = nullptr;
    // The probes reach 5.5 units ahead and behind and 1.375 to each side, along the craft's
    // heading.
    const i32 ahead = probeGround(o, off(360448, cs), off(360448, sn), &support);
    const i32 behind = probeGround(o, off(-360448, cs), off(-360448, sn), &support);
    const i32 left = probeGround(o, off(90112, -sn), off(90112, cs), &support);
    const i32 right = probeGround(o, off(90112, sn), off(90112, -cs), &support);
    // Assigned after all four probes, because each of them works through o->support. It is null
    // when none of them found an object.
    o->support = support;
    k->platform = support;
    // A height difference becomes an approximate angle by a shift: one unit over the 11 between
    // the probes gives 67108864, about 5.6 degrees. Clamping before the shift keeps the result
    // inside a word.
    const i32 pitchSlope = clampI(static_cast<i64>(behind) - ahead, -10 * UNIT, 10 * UNIT) << 10;
    const i32 rollSlope = clampI(static_cast<i64>(right) - left, -163840, 163840) << 12;
    const i64 sum4 = static_cast<i64>(ahead) + behind + left + right;
    const i32 average = static_cast<i32>(sum4 >= 0 ? (sum4 + 2) / 4 : -((-sum4 + 2) / 4));
    // The height at which the craft rests on the probed ground. Water plays no part in it, whereas
    // the lift's floor below does count it.
    const i32 landing = sat(static_cast<i64>(average) + clear);
    i64 floor64 = std::max<i64>(average, env_WaterLevel);
    const i32 x = o->place.x, y = o->place.y;
    // Terrain 8 units away on four sides raises the floor too, so the lift starts to respond to a
    // slope before the craft is above it.
    floor64 = std::max<i64>(floor64, polytrn_GetHeightSmooth(x + 8 * UNIT, y));
    floor64 = std::max<i64>(floor64, polytrn_GetHeightSmooth(x - 8 * UNIT, y));
    floor64 = std::max<i64>(floor64, polytrn_GetHeightSmooth(x, y + 8 * UNIT));
    floor64 = std::max<i64>(floor64, polytrn_GetHeightSmooth(x, y - 8 * UNIT));
    const i32 floor = sat(floor64 + clear);
    // 7. Altitude codes.
    const u32 code = pc.a & KSTN_A_ALT_CODE;
    // Codes 1 to 8 are fixed settings 819 apart, from 0 up to 5733. Like the other manual codes
    // they cancel an altitude hold by zeroing its target.
    if (code >= 1 && code <= 8) {
        k->collective = static_cast<i32>(code - 1) * 819, k->collectiveTarget = 0;
    } else if (code == 9 || code == 10) {
        k->collective = clampI(k->collective + (code == 9 ? 15 : -15), 0, KSTN_COLLECTIVE_MAX), k->collectiveTarget = 0;
    } else if (code == 11 || code == 12) {
        // Steps are finer in the lower range, where the craft is close to the ground. Code 11
        // lowers and code 12 raises.
        const i32 step = k->collective < 512 ? 3 : 5;
        k->collective = clampI(k->collective + (code == 12 ? step : -step), 0, KSTN_COLLECTIVE_MAX);
        k->collectiveTarget = 0;
    } else if (code >= 13) {
        // The band is a height. Dividing by the height of one collective step gives the setting
        // that asks for it, and step 9 then moves there gradually.
        const i32 band = code == 13 ? kstn_Flight.lowAlt : code == 14 ? kstn_Flight.medAlt : kstn_Flight.highAlt;
        k->collectiveTarget = band / KSTN_COLLECTIVE_STEP;
    }
    // Any code takes the collective away from the analog axis, which gets it back only by moving.
    if (code) k->flags &= ~KSTN_ANALOG_COLLECTIVE;
    // 8. The analog collective.
    if (pc.a & KSTN_A_COLLECTIVE) {
        const i32 axis = pc.collective;
        // The axis must move by more than 100 from its last used value before it takes over, so a
        // lever lying still does not undo a key press.
        if (!(k->flags & KSTN_ANALOG_COLLECTIVE) && absI(axis - k->lastCollectiveAxis) > 100)
            k->flags |= KSTN_ANALOG_COLLECTIVE;
        if (k->flags & KSTN_ANALOG_COLLECTIVE) {
            // A larger divisor means a gentler response. At a collective of 0 the formula gives
            // 405: lowering (a positive axis) uses it, while raising is limited to 150.
            i32 div = 125;
            if (k->collective < 512)
                div = std::min(125 + (((512 - k->collective) * 140) >> 8), axis > 0 ? 450 : 150);
            k->lastCollectiveAxis = axis;
            k->collective = clampI(k->collective - (axis + div / 2) / div, 0, KSTN_COLLECTIVE_MAX);
            k->collectiveTarget = 0;
        }
    }
    // 9. Altitude hold.
    if (k->collectiveTarget) {
        if (k->collectiveTarget == k->collective) {
            k->collectiveTarget = 0;
        } else {
            const i32 e = sat(static_cast<i64>(o->place.z) - landing);
            // The step is about three quarters of the height above the landing level in units, so
            // 12 units up gives 3 + 6 = 9. Near the ground the collective changes more slowly.
            i32 step = (e >> 18) + (e >> 17);
            // While the craft is already sinking, the step is cut to two thirds and may fall below
            // 3, down to the minimum of 1 set underneath.
            if (o->vel[2] <= -512)
                step = std::min(2 * step / 3, 9);
            else
                step = std::clamp(step, 3, 9);
            step = std::max(step, 1);
            // The change never exceeds the distance left, so the collective lands exactly on its
            // target and the hold ends in the next tick.
            const i32 d = std::max(std::min(k->collectiveTarget - k->collective, step), -step);
            k->collective += d;
        }
    }
    // 10. Turret.
    aimTurret(o, k);
    // 11.
    if (isLocal(o) && !chaseCam() && !(k->flags & KSTN_LOOK_LOCK) && (kstn_ViewFlags & 1)) k->lookPitch = 0;
    // 12. Lift.
    i64 H = static_cast<i64>(k->collective) * KSTN_COLLECTIVE_STEP;
    if (pc.a & KSTN_A_POP_UP) H = 300LL * UNIT;
    // Without the engine the wanted height is zero, even during a pop-up, so this test follows the
    // pop-up's.
    if (!(k->flags & KSTN_ENGINE_ON)) H = 0;
    // Up to 150 units the wanted height blends with the ground. With a floor of 30 and H at 75, T
    // is 60 and the craft is steered to 90; at H = 0 it is steered to the floor itself.
    const i64 T = H > 150LL * UNIT ? H : (150LL * UNIT - floor) * H / (150LL * UNIT);
    const i64 z = o->place.z;
    // Lift is the larger of two terms. The first reaches its limit of 2560 when the craft is 10
    // units too low; the second acts only within 15 units of the floor. Neither goes below zero,
    // so gravity does the descending.
    i64 climb = std::max<i64>(std::clamp<i64>((T - z + floor) >> 8, 0, 2560),
                              std::clamp<i64>((std::min<i64>(H, 15LL * UNIT) - z + floor) >> 9, 0, 1280));
    // Thin air: lift fades from full at 180 units to half at 340 and none at 500.
    if (z > 180LL * UNIT && climb > 0) climb = climb * (500LL * UNIT - z) / (320LL * UNIT);
    // 13. Sideslip.
    const i32 slip = static_cast<i32>(o->place.yaw - fx_AngleOfVector(o->vel[0], o->vel[1]));
    i32 coTarget = slip > static_cast<i32>(FX_QUARTER_TURN)    ? 0x3000
                   : slip < -static_cast<i32>(FX_QUARTER_TURN) ? -0x3000
                                                               : (slip >> 16);
    const i32 speed = fx_ApproxDist3(absI(o->vel[0]), absI(o->vel[1]), 0);
    // At low speed the direction of travel means little, so the copilot's head turns a quarter as
    // far below 0x800 and a sixteenth below 0x400.
    if (speed < 0x800) coTarget /= 4;
    if (speed < 0x400) coTarget /= 4;
    // The head covers a sixteenth of the remaining angle each tick instead of snapping round.
    k->copilotYaw = static_cast<i16>(k->copilotYaw + ((coTarget - k->copilotYaw + 8) >> 4));
    i32 ss, sc;
    fx_SinCos(static_cast<u32>(slip), &ss, &sc);
    // Speed counts up to one unit per tick here, which bounds the bank, the damping and the nose
    // term at high speed.
    const i32 sp1 = std::min(speed, UNIT);
    const i32 side = mul22(ss, sp1), forward = mul22(sc, sp1);
    // The craft banks against a sideways slide (in this frame a positive roll pushes
    // toward -y, the side a positive slip moves to), which brings the slide to rest.
    o->place.roll -= static_cast<u32>(side) * 8192u;
    // 3/128 of the sideways speed, taken off the side force in step 17.
    const i32 slipDamp = (side >> 7) + (side >> 6);
    // 14. Pop-up bonus.
    if ((pc.a & KSTN_A_POP_UP) && climb > 0) {
        i32 bonus = (absI(forward) >> 6) + (absI(forward) >> 5);
        // The bonus fades with height: above 16 units at most 1 is left of it, and above 32
        // nothing.
        const i64 above = (z - landing) >> 16;
        if (above > 16) bonus = bonus > 1 ? 1 : 0;
        if (above > 32) bonus = bonus > 1 ? 1 : 0;
        if (above > 48) bonus = bonus > 1 ? 1 : 0;
        climb += bonus;
    }
    // 15. Nose term.
    i32 sp, cp;
    fx_SinCos(o->place.pitch, &sp, &cp);
    i32 p = mul22(sp, forward);
    if (p < 0) {
        // Sinking from a lowered nose is softened near the ground. It keeps a sixteenth below 20
        // units, an eighth below 40 and a quarter higher up, so low fast flight does not dive into
        // the terrain.
        if (z - landing < 20LL * UNIT) p /= 2;
        if (z - landing < 40LL * UNIT) p /= 2;
        p /= 4;
    }
    climb += p >> 2;
    // 16. Engine level.
    i32 load = absI(slipDamp >> 6) + 6 * (k->collective - k->prevCollective) + 65 + (p >> 8);
    load = (pc.a & KSTN_A_POP_UP) ? 100 : std::clamp(load, 35, 100);
    // Rotor speed as a 16.16 share of full speed. Both the engine level and the lift are scaled by
    // it, so a slow rotor carries less.
    const i32 fraction = k->rotorSpeed / 4551;
    const i32 levelTarget = static_cast<i32>((static_cast<i64>(load) * fraction) >> 16);
    // The level follows by at most 3 a tick, which keeps the engine sound and the gauge from
    // jumping.
    k->engineLevel = static_cast<u16>(std::clamp(k->engineLevel + std::clamp((levelTarget - k->engineLevel + 4) >> 3, -3, 3), 0, 65535));
    // 17. Forces.
    i32 sr, cr;
    fx_SinCos(o->place.roll, &sr, &cr);
    // Lowering the nose drives the craft forward: at 30 degrees down the pull is half of 3340, or
    // 1670. Banking weakens it by the square of the roll's cosine.
    const i32 fwdAcc = -mul22(mul22(mul22(sp, 3340 << 0) , cr), cr);
    // Three squarings give the eighth power of the pitch's cosine. At 45 degrees the side force is
    // down to a sixteenth.
    i32 cp8 = cp;
    for (int i = 0; i < 3; ++i) cp8 = mul22(cp8, cp8);
    const i32 sideAcc = mul22(mul22(sr, 2505), cp8) - slipDamp;
    i32 sh, ch;
    fx_SinCos(o->place.yaw, &sh, &ch);
    // Turns forward and side force from the craft's frame into world axes. A positive side force
    // points to the craft's right, which is -y at yaw zero.
    o->vel[0] = sat(o->vel[0] + ((static_cast<i64>(sh) * sideAcc + static_cast<i64>(ch) * fwdAcc) >> 22));
    o->vel[1] = sat(o->vel[1] + ((static_cast<i64>(sh) * fwdAcc - static_cast<i64>(ch) * sideAcc) >> 22));
    // Only the lift depends on the rotor. Gravity always acts in full, so a stopped rotor means a
    // fall.
    o->vel[2] = sat(o->vel[2] + ((climb * fraction) >> 16) - KSTN_GRAVITY);
    // 18. Stick rates.
    k->rollRate = static_cast<i32>(pc.strafe) << 15;
    // Both rates are assigned and not added to, which drops last tick's values. Levelling, water,
    // wobble and contact then adjust them.
    k->pitchRate = static_cast<i32>(pc.pitch) * 16384;
    // During a pop-up a sixteenth of the pitch is taken back each tick on top of the normal
    // levelling.
    if (pc.a & KSTN_A_POP_UP) k->pitchRate -= (sgn(o->place.pitch) + 8) >> 4;
    // 19. Rotor strikes.
    rotorStrike(o, k);
    // 20. View shake.
    applyShake(o);
    // 21. Water.
    if (env_WaterLevel && static_cast<i64>(o->matrix.m[11]) < static_cast<i64>(env_WaterLevel) + clear) {
        // Water takes about 16 percent of the horizontal speed a tick. Vertically it halves a fall
        // but leaves three quarters of a climb, so the craft can still pull itself out.
        o->vel[0] = scaleRound(o->vel[0], 216, 256);
        o->vel[1] = scaleRound(o->vel[1], 216, 256);
        o->vel[2] = o->vel[2] < 0 ? o->vel[2] / 2 : static_cast<i32>((static_cast<i64>(o->vel[2]) * 192) >> 8);
        k->pitchRate -= (sgn(o->place.pitch) + 4) >> 3;
        k->rollRate -= (sgn(o->place.roll) + 8) >> 4;
        k->yawRate = roundedHalf(k->yawRate);
        k->steer = roundedHalf(k->steer);
        // Touching the surface only brakes. Hit points are lost from an eighth of a unit deeper, 2
        // in each tick.
        if (static_cast<i64>(o->matrix.m[11]) < static_cast<i64>(env_WaterLevel) + clear - UNIT / 8) {
            loseHp(o, 2);
            addShake(6);
        }
        k->damageBits |= KSTN_DAMAGE_IMPACT;
        // The wake appears above a sixteenth of a unit per tick on either axis.
        if (absI(o->vel[0]) > 0x1000 || absI(o->vel[1]) > 0x1000) hookrec_Add("Effect_sboatwake", o, nullptr, 0);
    }
    // 22. Self-levelling and vertical drag.
    k->pitchRate -= (sgn(o->place.pitch) + 4) >> 3;
    // A sixteenth of the roll is removed per tick, against an eighth of the pitch. With the stick
    // released the craft returns to level by itself.
    k->rollRate -= (sgn(o->place.roll) + 8) >> 4;
    // Keeps 15/16 of the vertical speed, so under a steady force it settles at 15 times the gain
    // per tick.
    o->vel[2] = static_cast<i32>((static_cast<i64>(o->vel[2]) * 240) >> 8);
    // Height moves before the contact test, which then sees the new position. Horizontal movement
    // waits until the craft is known to be airborne.
    o->place.z = sat(static_cast<i64>(o->place.z) + o->vel[2]);
    // 23. Damage wobble.
    wobble(o, k);
    // 24. Contact.
    k->flags &= ~KSTN_ON_GROUND;
    if (o->place.z > landing) {
        // Light air drag. Because of the rounding it has no effect on speeds of 64 or less: 64
        // stays 64, while 65 becomes 64.
        o->vel[0] = scaleRound(o->vel[0], 254, 256);
        o->vel[1] = scaleRound(o->vel[1], 254, 256);
        o->place.x = sat(static_cast<i64>(o->place.x) + o->vel[0]);
        o->place.y = sat(static_cast<i64>(o->place.y) + o->vel[1]);
    } else {
        // Vertical speed counts for a quarter, so a hard landing hurts less than flying into a
        // hillside.
        const i32 impact = fx_ApproxDist3(absI(o->vel[0]), absI(o->vel[1]), absI(o->vel[2]) / 4);
        if (impact > 0x4000) {
            // Damage starts at a quarter of a unit per tick, where it is 64 points. An impact of
            // 0x8000 costs 128.
            loseHp(o, std::min(impact >> 8, 5000));
            k->damageBits |= KSTN_DAMAGE_IMPACT;
            addShake(100);
        }
        o->place.z = landing;
        // Only a craft within 15 degrees of level on both axes comes to rest. Otherwise it keeps
        // most of its speed and is not counted as on the ground.
        if (absI(sgn(o->place.roll)) < 15 * DEG && absI(sgn(o->place.pitch)) < 15 * DEG) {
            o->vel[0] = o->vel[1] = 0;
            // A drop faster than 0x800 bounces back at half speed, while slower ones stop dead.
            if (o->vel[2] < -0x800)
                o->vel[2] = absI(o->vel[2]) / 2;
            else if (o->vel[2] < 0)
                o->vel[2] = 0;
            k->flags |= KSTN_ON_GROUND;
        } else {
            for (i32& c : o->vel) c = static_cast<i32>((static_cast<i64>(c) * 120) / 128);
        }
        // A quarter of the way per tick towards the ground's slope, with the nose 2 degrees up.
        // This replaces the stick's pitch rate.
        k->pitchRate = sat((2LL * DEG - sgn(o->place.pitch) - pitchSlope) >> 2);
        k->rollRate = sat((-2LL - sgn(o->place.roll) - rollSlope) >> 2);
        k->yawRate = roundedQuarter(k->yawRate);
        k->steer = roundedQuarter(k->steer);
        // A craft resting on a moving object is carried along by that object's velocity, after its
        // own has been stopped.
        if (support && (k->flags & KSTN_ON_GROUND)) {
            o->place.x = sat(static_cast<i64>(o->place.x) + support->vel[0]);
            o->place.y = sat(static_cast<i64>(o->place.y) + support->vel[1]);
            o->place.z = sat(static_cast<i64>(o->place.z) + support->vel[2]);
            KstnCraft* pk = kstn_CraftOf(support);
            // If the carrier is a helicopter that turns, the offset from its centre is rotated by
            // its yaw rate and the rates are copied. Without this the rider would stay behind as
            // the deck swings round.
            if (pk && pk->yawRate) {
                i32 ps, pcs;
                fx_SinCos(static_cast<u32>(pk->yawRate), &ps, &pcs);
                const i64 dx = static_cast<i64>(o->place.x) - support->place.x, dy = static_cast<i64>(o->place.y) - support->place.y;
                o->place.x = sat(support->place.x + ((dx * pcs - dy * ps) >> 22));
                o->place.y = sat(support->place.y + ((dx * ps + dy * pcs) >> 22));
                k->yawRate = pk->yawRate, k->pitchRate = pk->pitchRate, k->rollRate = pk->rollRate;
            }
        }
    }
    // 25. The gun keeps its world direction; the view re-centres.
    if (!(o->state && o->state->target)) k->gunYaw = static_cast<i16>(k->gunYaw + k->steer);
    k->lookYaw = static_cast<i16>(k->lookYaw + k->steer);
    // 26. Move the matrix by the rates.
    rebuildMatrix(o);
    fxmat_RotateByAngles(&o->matrix, static_cast<u32>(k->yawRate), static_cast<u32>(k->pitchRate),
                         static_cast<u32>(k->rollRate));
    // The angles are read back from the turned matrix, so that placement and matrix agree for the
    // next tick.
    fxmat_ToPlacement(&o->place, &o->matrix);
    // Rounding slowly skews the axes, so they are squared up again after more than 310 ticks, 5
    // seconds.
    if (gameloop_GameTick - k->orthoStamp > 310) {
        fxmat_Orthonormalize(&o->matrix);
        k->orthoStamp = gameloop_GameTick;
    }
    // Marks the matrix as already built for this tick. kstn_Move clears the flag for craft that
    // are not flown here.
    o->flags |= DCB_MATRIX_FIXED;
    // 27.-29. Fire-sound timer and the engine loops.
    if (o->flags & KSTN_LOOPING_FIRE) k->fireSoundTimer = 10;
    if (k->flags & KSTN_ENGINE_ON) {
        const i32 f = std::min(fraction, 65536);
        i32 medGain = 0, medPitch = f, crsGain = 0, crsPitch = f;
        const KstnFlightConstants& c = kstn_Flight;
        // The medium loop rises and later falls. With the defaults it grows from 13100 to 19650
        // and fades from 39300 to 58950, while the cruise loop comes in between 39300 and 52400.
        if (f < c.medFadeOutStart)
            kstn_MapRange(&medGain, f, c.medFadeInStart, c.medFadeInEnd, 0, 65535);
        else
            kstn_MapRange(&medGain, f, c.medFadeOutStart, c.medFadeOutEnd, 65535, 0);
        kstn_MapRange(&medPitch, f, c.medPitchStart, c.medPitchEnd, c.medPitchStartP, c.medPitchEndP);
        kstn_MapRange(&crsGain, f, c.crsFadeInStart, c.crsFadeInEnd, 0, 65535);
        kstn_MapRange(&crsPitch, f, c.crsFadeInStart, c.crsFadeInEnd, c.crsPitchStartP, c.crsPitchEndP);
        const i32 vol = GameSetup.effectsVolume;
        // From the seat the loops use channels of their own (1, 2 and 5), in the chase view 3, 4
        // and 6.
        const bool inside = isLocal(o) && !chaseCam();
        sound_SetObjectLoop(o, inside ? 2 : 4, &o->place.x, inside ? 2 : 4, 0, static_cast<u32>(crsPitch),
                            static_cast<u32>((static_cast<i64>(crsGain) * vol + 128) >> 8));
        sound_SetObjectLoop(o, inside ? 1 : 3, &o->place.x, inside ? 1 : 3, 0, static_cast<u32>(medPitch),
                            static_cast<u32>((static_cast<i64>(medGain) * vol + 128) >> 8));
        const i32 lv = static_cast<i32>(std::min(k->engineLevel * 655.36 - 2048, 65535.0)) & 0xFFFF;
        sound_SetObjectLoop(o, 0, &o->place.x, 0, 0, static_cast<u32>(f), static_cast<u32>((static_cast<i64>(lv) * vol + 128) >> 8));
    }
    if (k->fireSoundTimer > 0) {
        const bool inside = isLocal(o) && !chaseCam();
        sound_SetObjectLoop(o, inside ? 5 : 6, &o->place.x, inside ? 5 : 6, 0, 65536, 65535);
        // The firing loop plays on for 10 ticks after the last one with the fire flag. The closing
        // sound then starts once, as the timer runs out.
        if (--k->fireSoundTimer == 0) playSet("GS_20MMTAIL", o);
    }
}

// Runs for local and remote craft alike, after they have moved. Doors and gear are animated from
// the flags alone, so a remote craft only needs those sent.
void kstn_UpdateRotorAndDoors(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    const bool dead = o->flags & DCB_DESTROYED;
    if (dead) {
        k->pitchRate -= 0x100000;
        k->flags &= ~KSTN_ENGINE_ON;
    } else if (o->hp < 1 && kstn_IsAuthority()) {
        kstn_Explode(o);
    }
    // 65535 / 1598 makes 42 ticks for each gear stage, and the bay doors take 32. Lowering the
    // whole gear takes 126 ticks, about two seconds.
    constexpr i32 GEAR_STEP = 1598, BAY_STEP = 2114;
    // The sum is formed as an int and capped before it goes back into 16 bits, where it would
    // otherwise wrap to nearly zero.
    auto up = [](u16& s, i32 step) { s = static_cast<u16>(std::min(65535, s + step)); };
    auto down = [](u16& s, i32 step) { s = static_cast<u16>(std::max(0, s - step)); };
    // Lowering runs the doors first, then gear, then gearB, and raising goes the opposite way. A
    // reversal half way picks up from the values as they are, so the gear does not pass through
    // closed doors.
    if (k->flags & KSTN_GEAR_DOWN) {
        if (k->gearDoor < 65535) {
            if (k->gearDoor == 0) playSet("KESTRN_GEAR_DOWN", o);
            up(k->gearDoor, GEAR_STEP);
        } else if (k->gear < 65535) {
            up(k->gear, GEAR_STEP);
        } else if (k->gearB < 65535) {
            up(k->gearB, GEAR_STEP);
            if (k->gearB == 65535 && isLocal(o)) playSet("OCV_GEARDOWN", o);
        }
    } else {
        if (k->gearB > 0) {
            if (k->gearB == 65535) playSet("KESTRN_GEAR_UP", o);
            down(k->gearB, GEAR_STEP);
        } else if (k->gear > 0) {
            down(k->gear, GEAR_STEP);
        } else if (k->gearDoor > 0) {
            down(k->gearDoor, GEAR_STEP);
            if (k->gearDoor == 0 && isLocal(o)) playSet("OCV_GEARUP", o);
        }
    }
    // The bays count the other way round from the gear: 65535 is shut and 0 is fully open.
    if (k->flags & KSTN_BAYS_OPEN) {
        if (k->bays > 0) {
            if (k->bays == 65535) playSet("KESTRN_BAY_OPEN", o);
            down(k->bays, BAY_STEP);
            if (k->bays == 0 && isLocal(o)) playSet("OCV_BAYOPEN", o);
        }
    } else if (k->bays < 65535) {
        if (k->bays == 0) playSet("KESTRN_BAY_CLOSE", o);
        up(k->bays, BAY_STEP);
        if (k->bays == 65535 && isLocal(o)) playSet("OCV_BAYCLOSED", o);
    }
    if (o->flags & DCB_DESTROYED) {
        k->rotorSpeed = 0;  // a destroyed craft's rotor stops at once, in the tick it explodes too
    } else if ((k->flags & KSTN_ENGINE_ON) && o->hp > 0) {
        // Rounded up: 8 s gives full speed on the 496th tick.
        const i64 ticks = static_cast<i64>(std::max(1, kstn_Flight.spinUpTime)) * 62;
        const i32 step = static_cast<i32>((KSTN_ROTOR_FULL + ticks - 1) / ticks);
        // A step of at least 1 guarantees progress even with a very long time in the constants
        // file.
        k->rotorSpeed = std::min(KSTN_ROTOR_FULL, k->rotorSpeed + std::max(1, step));
    } else {
        const i64 ticks = static_cast<i64>(std::max(1, kstn_Flight.spinDownTime)) * 62;
        const i32 step = static_cast<i32>((KSTN_ROTOR_FULL + ticks - 1) / ticks);
        k->rotorSpeed = std::max(0, k->rotorSpeed - std::max(1, step));
    }
    // Above half speed the drawn angle advances by only half of the rotor speed. The word wraps at
    // a full turn by itself.
    k->rotorAngle += static_cast<u32>(k->rotorSpeed > KSTN_ROTOR_FULL / 2 ? k->rotorSpeed / 2 : k->rotorSpeed);
}

// --- class functions ---

void kstn_ClampToGround(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    kstn_UpdateClearance(o);
    // Water counts as ground here, so a craft placed over a lake starts on the surface and not on
    // its bed.
    const i64 ground = std::max<i64>(polytrn_GetHeightSmooth(o->place.x, o->place.y), env_WaterLevel);
    if (o->place.z < ground + k->clearance) {
        o->place.z = sat(ground + k->clearance);
        rebuildMatrix(o);
    }
    // Set even when nothing moved, as the matrix is taken to be current either way.
    o->flags |= DCB_MATRIX_FIXED;
}

// Puts a craft into its starting state. The whole record is reset first, so everything after it
// has to follow that line, and the flags come before the loadout because a store is accepted only
// where its bay or wing is fitted.
void kstn_Init(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    dcb_PrepareObject(o);
    *k = KstnCraft{};
    k->flags = KSTN_INIT_FLAGS;
    o->group = 1;
    k->orthoStamp = gameloop_GameTick;
    // Starts with the gear fully down and the bays shut.
    k->gearDoor = k->gear = k->gearB = k->bays = 65535;
    k->selectedKind = 6;
    k->gunRounds = 512;
    kstn_DefaultLoadout(o, 0);
    // For a remote craft the aim words are the position it is eased towards. Starting them at its
    // own place keeps it from gliding off to the origin.
    if (!isLocal(o))
        for (int i = 0; i < 3; ++i) k->aim[i] = (&o->place.x)[i];
    rebuildMatrix(o);
    kstn_ClampToGround(o);
    if (isLocal(o)) playSet("ENG_KSTRN_STRT", o);
    // The local craft casts the projected shadow.
    if (isLocal(o) && !o->shadowId && GameSetup.detail[DETAIL_SHADOW] > 0) o->shadowId = shadow_AddCaster(o, 1);
    o->thinkTimer = 8;
}

void kstn_Think(dcb* o, i32 event) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    o->thinkTimer = 8;
    // Event 4 destroys the craft, remote ones included. The rest of the method serves the local
    // player only.
    if (event == 4) {
        kstn_Explode(o);
        return;
    }
    if (!isLocal(o)) return;
    kstn_UpdateClearance(o);
    // Speed below one unit per tick on each axis is enough to count as standing.
    const bool still = absI(o->vel[0]) < UNIT && absI(o->vel[1]) < UNIT && absI(o->vel[2]) < UNIT;
    if (!(o->flags & DCB_DESTROYED) && (k->flags & KSTN_ON_GROUND) && still && farp_PlayerRangeRatio(o) < 4096 &&
        !(k->flags & KSTN_REARMING)) {
        farp_BeginRearm(o);
        // Remembers that rearming has begun, so one landing starts it once. Taking off clears the
        // flag and allows the next.
        k->flags |= KSTN_REARMING;
    }
    if (!(k->flags & KSTN_ON_GROUND)) k->flags &= ~KSTN_REARMING;
}

void kstn_Move(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    if (!isLocal(o)) {
        // The matrix of a remote craft has to follow its eased placement, so the mark that it is
        // already built is removed.
        o->flags &= ~DCB_MATRIX_FIXED;
        if (!(o->flags & DCB_DESTROYED)) {
            // The reported position moves on with the last known velocity, so the craft keeps
            // flying between packets. It then closes a sixteenth of the gap each tick, which hides
            // small corrections.
            for (int i = 0; i < 3; ++i) k->aim[i] = sat(static_cast<i64>(k->aim[i]) + o->vel[i]);
            i32* pos = &o->place.x;
            for (int i = 0; i < 3; ++i) pos[i] = sat(pos[i] + ((static_cast<i64>(k->aim[i]) - pos[i]) >> 4));
            u32* ang = &o->place.yaw;
            // The wrapped difference is read as signed, which picks the shorter way round: from
            // 350 to 10 degrees it turns 20 forward and not 340 back.
            for (int i = 0; i < 3; ++i) ang[i] += static_cast<u32>(static_cast<i32>(static_cast<u32>(k->aim[3 + i]) - ang[i]) >> 4);
        }
        kstn_UpdateRotorAndDoors(o);
        return;
    }
    // Recorded before the flight model runs, so the chase camera gets the place the craft is about
    // to leave.
    if (!(o->flags & DCB_DESTROYED)) chasecam_RecordPosition(o);
    kstn_FlightModel(o);
    kstn_UpdateRotorAndDoors(o);
    dcb_UpdateListener();
    // The rotor wash follows the craft: its strength is the rotor's share of full speed.
    const i32 fraction = k->rotorSpeed / 4551;
    // A zero handle means that no volume exists yet, so the request is repeated each tick until
    // one is given.
    if (k->wash == 0) k->wash = static_cast<u16>(scene_AddWashVolume(o, 12 * FX_ONE, 15 * FX_ONE, fraction));
    if (k->wash) scene_UpdateWashVolume(k->wash, o, o->matrix.m, 30 * FX_ONE, fraction);
    // kstn_Think sets the timer back to 8, so it runs on every eighth tick.
    if (o->thinkTimer < 1) kstn_Think(o, 0);
    o->thinkTimer -= 1;
    // Every command lasts a single tick. One that should continue has to be sent again.
    kstn_Controls = PilotControls{};
}

// Takes the first craft of the player's type in the table and marks it as human with the local
// player's number. Returns null if the mission holds none.
dcb* kstn_ClaimForLocalPlayer() {
    for (u32 i = 0; i < dcb_OrganicCount && i < DCB_ORGANICS; ++i) {
        dcb* c = &dcb_Organics[i];
        if (!c->typeIndex || !c->def || c->def->typeId != static_cast<i32>(KSTN_PLAYER_TYPE)) continue;
        c->flags |= DCB_HUMAN;
        c->playerNumber = client_LocalPlayerId;
        return c;
    }
    return nullptr;
}

void kstn_Explode(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    // A craft is destroyed once. A second call, such as a late kill message, ends here before any
    // effect is repeated.
    if (!k || (o->flags & DCB_DESTROYED)) return;
    // Break-up differs by height: the second argument is true when the craft is above its hover
    // height.
    heli_BreakUp(o, o->place.z > ai_HoverHeight(o, 0));
    hookrec_Add("Effect_AirExp", o, nullptr, 0);
    ptl_SpawnEffectByName(nullptr, nullptr, o->place.x, o->place.y, o->place.z, "Effect_AirExp");
    dcb_ClearAttachedScars(o);
    o->flags |= 0x10C;
    o->hp = 0;
    // Clients destroy their copy without announcing it. Only the authority sends the kill on.
    if (kstn_IsAuthority()) server_SendKillItem(o);
    // An earlier time of destruction is kept.
    if (!o->destroyedAt) o->destroyedAt = gameloop_GameTick;
    farp_EndRearm(o);
}

void kstn_RestoreHitPoints(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    o->hp = static_cast<i16>(hpMax(o));
    // Also clears the rotor and impact bits, which otherwise persist for as long as hit points are
    // missing.
    k->damageBits = 0;
}

void kstn_SetEngineOn(dcb* o) {
    if (KstnCraft* k = kstn_CraftOf(o)) k->flags |= KSTN_ENGINE_ON;
}

i32 kstn_IsEngineOff(const dcb* o) {
    const KstnCraft* k = kstn_CraftOf(o);
    // An object that is no craft gives 0, the same as a running engine.
    return k && !(k->flags & KSTN_ENGINE_ON);
}

i32 kstn_GetLiftFactor(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return UNIT;
    const bool bays = k->flags & KSTN_BAYS_OPEN;
    // In 16.16 the factor is 1.0 when clean, 1.25 with open bays, 1.5 with a wing and 1.875 with
    // both. Lowered gear adds another quarter.
    i64 f = (k->flags & (KSTN_LEFT_WING | KSTN_RIGHT_WING)) ? (bays ? 122880 : 98304) : (bays ? 81920 : UNIT);
    if (k->flags & KSTN_GEAR_DOWN) f = f * 5 / 4;
    const i64 h = static_cast<i64>(o->place.z) - k->clearance -
                  std::max<i64>(polytrn_GetHeightSmooth(o->place.x, o->place.y), env_WaterLevel);
    if (h >= 430021) {
        // 0.3048 turns feet into metres, and the shift counts steps of two metres at 3 percent
        // each. At 100 units of height there are 15 steps, so the factor grows by 45 percent.
        const i64 n = static_cast<i64>(static_cast<double>(h) * 0.3048) >> 17;
        f = static_cast<i64>(static_cast<double>(f) * (1.0 + 0.03 * static_cast<double>(n)));
    }
    return sat(f);
}

// --- pilot commands ---

i32 kstn_PilotInput(i32 id, i32 p1, i32 p2, i32, i32 p4) {
    PilotControls& c = kstn_Controls;
    dcb* me = player_State.object;
    // Negating -32768 gives 32768, which does not fit the 16-bit field, so the value is limited
    // first.
    auto axis = [](i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); };
    switch (id) {
        case 17: kstn_ViewFlags ^= 2; return 1;
        case 27: player_HudDetail = (player_HudDetail + 1) % 3; return 1;
        case 120: kstn_DefaultLoadout(me, p1); return 1;
        case 121:
            kstn_ToggleUnlimitedAmmo();
            if (gameloop_DebugFlags & KSTN_DEBUG_UNLIMITED) msglist_AddSystem(lang_GetText("Misc", "STRMISC26"), 0xFFFFFFFFu);
            return 1;
        // Far above the normal maximum, which the damage bits treat as unharmed and the HUD shows
        // as full.
        case 122: if (me) me->hp = 16384; return 1;
        case 123: gameloop_DebugFlags ^= KSTN_DEBUG_NOT_TARGET; return 1;
        case 124: server_SetFireMissionsAvailable(8); return 1;
        // Only raises a request. kstn_fire does the shooting later, when the slot acts on it.
        case 140: {
            KstnCraft* k = kstn_CraftOf(me);
            if (k) wpnslots_RequestFire(&kstn_HeliSlot);
            return 1;
        }
        case 144: c.a |= KSTN_A_POP_UP; return 1;
        case 155: c.lookPitch = axis(p1); return 1;
        case 156: c.lookPitch = axis(-p1); return 1;
        case 166: c.lookTurn = axis(-p1); return 1;
        case 170: kstn_LockTarget(me); return 1;
        case 171: kstn_BreakLock(me); return 1;
        case 172: kstn_TargetingMode = kstn_TargetingMode == 4 ? 6 : 4; return 1;
        case 173: kstn_TargetFriendlies ^= 1; return 1;
        // Commands 181 to 184 become weapon numbers 1 to 4.
        case 181: case 182: case 183: case 184: kstn_SelectWeapon(me, id - 180); return 1;
        case 191: kstn_CycleWeapon(me, p4 != 0); return 1;
        case 251: c.b |= KSTN_B_GEAR; return 1;
        case 252: {
            KstnCraft* k = kstn_CraftOf(me);
            if (k) k->flags ^= KSTN_ENGINE_ON;
            return 1;
        }
        case 253: c.b |= KSTN_B_BAYS; return 1;
        // These commands place a code from 9 to 15 in the low bits of a, where step 7 of the
        // flight model reads it.
        case 254: c.a |= 13; return 1;
        case 255: c.a |= 14; return 1;
        case 256: c.a |= 15; return 1;
        case 257: c.a |= 11; return 1;
        case 258: c.a |= 12; return 1;
        case 271: c.a |= 9; return 1;
        case 272: c.a |= 10; return 1;
        // A pitch key marks the pitch as set, so the analog axis of command 265 leaves it alone
        // for the rest of the tick, whichever arrives first.
        case 259: c.pitch = axis(p2), c.pitchSet = 1; return 1;
        case 260: c.pitch = axis(-p2), c.pitchSet = 1; return 1;
        case 261: c.strafe = axis(-p2); return 1;
        case 262: c.strafe = axis(p2); return 1;
        case 263: c.turn = axis(p2); return 1;
        case 264: c.turn = axis(-p2); return 1;
        case 265: if (!c.pitchSet) c.pitch = axis(p1); return 1;
        case 266: c.a |= KSTN_A_STRAFE, c.spare = axis(p1); return 1;
        case 267: c.turn = axis(-p1); return 1;
        case 268: c.a |= KSTN_A_COLLECTIVE, c.collective = axis(p1); return 1;
        case 269: c.a |= KSTN_A_STRAFE, c.strafe = axis(p1); return 1;
        case 270: c.a |= KSTN_A_LOOK_LOCK; return 1;
        case 299: kstn_LoadControlFile(); return 1;
        // A result of 0 tells the caller that the command was not one of these.
        default: return 0;
    }
}

i32 kstn_PilotInputTick(i32, i32, i32, i32, i32) { return 0; }

// --- the HUD record ---

void kstn_GetHudData(i32* r, dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!r) return;
    // Cleared before the craft is checked, so the HUD reads zeros and not old values when there is
    // none.
    memset(r, 0, sizeof(i32) * KSTN_HUD_WORDS);
    if (!k) return;
    const u32 tf = o->state ? o->state->targetFlags : 0;
    dcb* target = o->state ? o->state->target : nullptr;
    r[0] = tf & 1;
    r[1] = farp_PlayerRangeRatio(o) < 98304;
    r[2] = target != nullptr;
    r[3] = (tf >> 1) & 1;
    // Passed in as the craft's place, from which the search starts.
    i32 nearest[3] = {o->place.x, o->place.y, o->place.z};
    r[4] = farp_FindNearest(nearest);
    const i64 ground = polytrn_GetHeightSmooth(o->place.x, o->place.y);
    const i64 water = env_WaterLevel;
    const i64 base = static_cast<i64>(o->place.z) - k->clearance;
    // Height above ground or water, whichever is higher. A wreck is measured against the ground
    // alone, as it can sink.
    r[5] = sat(base - ((o->flags & DCB_DESTROYED) ? ground : std::max(ground, water)));
    r[6] = sat(base - water);
    r[7] = r[8] = o->vel[2];
    r[9] = 2150100;
    r[10] = k->engineLevel;
    r[11] = 70;
    if (k->selectedKind == 6) {
        r[12] = k->gunRounds;
    } else {
        // Adds up the rounds of the selected kind over all stations: the low four bits are the
        // kind, the high four the count.
        for (u8 s : k->stations)
            if ((s & 15) == k->selectedKind) r[12] += s >> 4;
    }
    // 585 undoes the scale of KEST_MAX_FORWARD, so the HUD shows speed in the file's units.
    r[13] = fx_ApproxDist3(absI(o->vel[0]), absI(o->vel[1]), 0) / 585;
    i32 aim[3];
    // Leaves the far point of the view line in k->aim, which the distance and words 89 to 91 below
    // report.
    kstn_ComputeAimPoint(o, 3, aim);
    dcb* found[KSTN_HUD_OBJECTS];
    const i32 n = kstn_GatherHudObjects(o, found, KSTN_HUD_OBJECTS);
    r[14] = n;
    r[15] = farp_PlayerRangeRatio(o);
    r[16] = k->damageBits;
    // Share of full health in 16.16, capped at 1.0 for a craft holding more than its maximum.
    r[17] = std::min<i64>(UNIT, (static_cast<i64>(o->hp) << 16) / hpMax(o));
    for (i32 i = 0; i < n && i < KSTN_HUD_OBJECTS; ++i) r[18 + i] = dcb_GlobalIndex(found[i]);
    r[82] = dcb_GlobalIndex(o);
    r[83] = o->weaponNumber;
    r[84] = k->selectedKind - 1;
    dcb* shown = target ? target : k->terrainAim;
    r[85] = shown ? dcb_GlobalIndex(shown) : -1;
    const i64 dx = static_cast<i64>(k->aim[0]) - o->place.x, dy = static_cast<i64>(k->aim[1]) - o->place.y,
              dz = static_cast<i64>(k->aim[2]) - o->place.z;
    const double len = static_cast<double>(fx_ApproxDist3(sat(dx < 0 ? -dx : dx), sat(dy < 0 ? -dy : dy), sat(dz < 0 ? -dz : dz)));
    r[86] = static_cast<i32>(len * 2048.0 / 65536.0);
    r[87] = 0;  // the name is looked up by the HUD from word 86
    u32 bits = 0;
    // 1 means down and locked, 8 still going down and 9 going up. With the gear fully stowed
    // neither bit is set. The bays use 2, 16 and 18 in the same way.
    if (k->flags & KSTN_GEAR_DOWN) bits |= k->gearB == 65535 ? 1 : 8;
    else if (k->gearDoor) bits |= 9;
    if (k->flags & KSTN_BAYS_OPEN) bits |= k->bays == 0 ? 2 : 16;
    else if (k->bays != 65535) bits |= 18;
    if (k->flags & KSTN_LOOK_LOCK) bits |= 32;
    if (k->flags & (KSTN_LEFT_WING | KSTN_RIGHT_WING)) bits |= 4;
    r[88] = static_cast<i32>(bits);
    r[89] = k->aim[0], r[90] = k->aim[1], r[91] = k->aim[2];
    r[92] = o->place.x, r[93] = o->place.y, r[94] = o->place.z;
}

void kstn_SetChannel(const char* name, i32 value) {
    const i32 c = animchan_FindByName(name);
    // An unknown name, and index 0 with it, is ignored, so a model without that channel does no
    // harm.
    if (c > 0 && c < ANIMCHAN_COUNT) animchan_Values[c] = value;
}

void kstn_SetAnimChannels(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    // The rear wheel is centred at 32768 and turns with the yaw rate, but only on the ground. The
    // clamp keeps it within 1 to 65535.
    const i32 rear = (k->flags & KSTN_ON_GROUND) ? std::clamp(k->yawRate >> 8, -32767, 32767) + 32768 : 32768;
    kstn_SetChannel("HELO_REAR_GEAR", rear);
    kstn_SetChannel("HELO_GEARDOORS", k->gearDoor);
    kstn_SetChannel("HELO_GEAR", k->gear);
    kstn_SetChannel("HELO_GEARB", k->gearB);
    kstn_SetChannel("HELO_BAYDOORS", k->bays);
    // The upper 16 bits of the angle are the whole turn as a 16-bit channel value.
    kstn_SetChannel("HELO_ROTOR", static_cast<i32>(k->rotorAngle >> 16));
    kstn_SetChannel("HELO_PILOTYAW", k->lookYaw);
    kstn_SetChannel("HELO_PILOTPITCH", k->lookPitch);
    kstn_SetChannel("HELO_CPILOTYAW", k->copilotYaw);
    kstn_SetChannel("HELO_CPILOTPITCH", k->copilotPitch);
    kstn_SetChannel("HELO_GUNYAW", k->gunYaw);
    // The drawn barrel stops at 1404, about 7.7 degrees up, though the aim may be higher.
    kstn_SetChannel("HELO_GUNPITCH", k->gunPitch >= 1405 && k->gunPitch <= 32766 ? 1404 : k->gunPitch);
}

// --- stores, aim and fire ---

const KstnStation kstn_StationTable[KSTN_STATIONS + 1] = {
    {"BAY_L1", 10, 27},  {"BAY_L2", 10, 28},  {"BAY_L3", 10, 29},  {"BAY_R1", 11, 24},  {"BAY_R2", 11, 25},
    {"BAY_R3", 11, 26},  {"EFAM_L1", 12, 30}, {"EFAM_L2", 12, 31}, {"EFAM_L3", 12, 32}, {"EFAM_L4", 12, 33},
    {"EFAM_R1", 13, 35}, {"EFAM_R2", 13, 34}, {"EFAM_R3", 13, 37}, {"EFAM_R4", 13, 36}, {"gun", 18, 38},
};
// Scratch results of the latest kstn_ComputeAimPoint. kstn_GetTargetPos hands out a pointer to
// this placement, so what it points at changes with the next aim.
Placement kstn_LaunchPlacement;
FixMatrix kstn_LaunchMatrix;
// The last three targets held, written in a ring, so that repeated locking moves on to fresh ones.
dcb* kstn_LockHistory[3];
i32 kstn_LockRing = 0;

namespace {

// Stations 0 to 5 are in the bays, 6 to 9 on the left wing and 10 to 13 on the right.
u32 stationNeeds(i32 s) { return s < 6 ? KSTN_BAYS_FITTED : s < 10 ? KSTN_LEFT_WING : KSTN_RIGHT_WING; }
// A station byte holds the count in its high four bits and the kind in the low ones: 0x43 is four
// rockets, 0x21 two Stingers, 0x15 one Hellfire. Zero marks a kind that cannot be carried.
i32 fullCode(i32 kind) { return kind == 1 ? 0x21 : kind == 3 ? 0x43 : kind == 5 ? 0x15 : 0; }
i32 roundWeight(i32 kind) { return kind == 1 ? 2 : kind == 3 ? 1 : kind == 5 ? 3 : 0; }
const char* kindWeapon(i32 kind) {
    return kind == 3 ? "WPN_HYDRA70" : kind == 1 ? "WPN_Stinger" : kind == 5 ? "WPN_Hellfire" : "WPN_20MM";
}

// The world point of a model point through the craft's matrix; the origin for a point
// beyond the model's list.
void modelPointWorld(dcb* o, const ModelHeader* m, i32 point, i32* out) {
    // The index is checked because the attach numbers are fixed here while the models differ in
    // their point lists.
    if (m && m->points && point >= 0 && point < m->pointCount) {
        const i32 p[3] = {m->points[point].x, m->points[point].y, m->points[point].z};
        fxmat_TransformPoint(&o->matrix, p, out);
    } else {
        out[0] = o->place.x, out[1] = o->place.y, out[2] = o->place.z;
    }
}

}  // namespace

// Returns 0 when the store was fitted and 1 when it was refused. Whatever hung there before is
// replaced by a full load.
i32 kstn_SetHardpoint(dcb* o, i32 kind, i32 station) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return 1;
    if (kind == 6) {
        // For the gun the station argument is the number of rounds, and anything outside 1 to
        // 65535 means 512.
        k->gunRounds = static_cast<u16>(station > 0 && station <= 65535 ? station : 512);
        return 0;
    }
    if (!fullCode(kind) || station < 0 || station >= KSTN_STATIONS || !(k->flags & stationNeeds(station))) return 1;
    k->stations[station] = static_cast<u8>(fullCode(kind));
    return 0;
}

void kstn_DefaultLoadout(dcb* o, i32 mode) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    k->gunRounds = 512;
    // Both wings go on first, as their stations would otherwise refuse the stores.
    k->flags |= KSTN_LEFT_WING | KSTN_RIGHT_WING;
    // Rockets in all six bay stations, then two Hellfires and two pairs of Stingers on each wing.
    // Modes 2, 3 and 4 fill every station with rockets, Hellfires or Stingers.
    static const u8 standard[KSTN_STATIONS] = {3, 3, 3, 3, 3, 3, 5, 5, 1, 1, 5, 5, 1, 1};
    for (i32 s = 0; s < KSTN_STATIONS; ++s)
        kstn_SetHardpoint(o, mode == 2 ? 3 : mode == 3 ? 5 : mode == 4 ? 1 : standard[s], s);
}

void kstn_ToggleUnlimitedAmmo() {
    gameloop_DebugFlags ^= KSTN_DEBUG_UNLIMITED;
    kstn_DefaultLoadout(player_State.object, 0);
}

// Refills what is fitted without changing its kind. An emptied station still has its kind in the
// low bits, so it is filled again too.
void kstn_ReapplyLoadout(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    k->gunRounds = 512;
    for (i32 s = 0; s < KSTN_STATIONS; ++s)
        if ((k->flags & stationNeeds(s)) && fullCode(k->stations[s] & 15)) k->stations[s] = static_cast<u8>(fullCode(k->stations[s] & 15));
}

i32 kstn_ReadLoadoutLine(DefTokens* t, i32) {
    if (!t || t->count < 1) return 0;
    dcb* o = player_State.object;
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return 1;
    if (util_EqualNoCase(t->token[0], "WPN_20MM")) {
        const i32 n = t->count > 1 ? atoi(t->token[1]) : 0;
        // Zero is passed for a missing or impossible number, which kstn_SetHardpoint turns into
        // 512 rounds.
        kstn_SetHardpoint(o, 6, n > 0 && n <= 65535 ? n : 0);
        return 0;
    }
    i32 station = -1;
    for (i32 s = 0; s < KSTN_STATIONS; ++s)
        if (util_EqualNoCase(t->token[0], kstn_StationTable[s].name)) station = s;
    if (station < 0 || t->count < 2) return 1;
    // Naming a wing station in the file fits that wing, so the store is then accepted.
    if (station >= 6) k->flags |= station < 10 ? KSTN_LEFT_WING : KSTN_RIGHT_WING;
    const char* store = t->token[1];
    const i32 kind = util_EqualNoCase(store, "WPN_HYDRA70")    ? 3
                     : util_EqualNoCase(store, "WPN_STINGER")  ? 1
                     : util_EqualNoCase(store, "WPN_HELLFIRE") ? 5
                                                               : 0;
    if (!kind) return 1;
    kstn_SetHardpoint(o, kind, station);
    return 0;
}

i32 kstn_LoadLoadout(const char* name) {
    // Refused before the name goes into the 256-byte buffer, leaving room for the extension.
    if (!name || !name[0] || strlen(name) > 200) return 1;
    char file[256];
    snprintf(file, sizeof file, "%s.ldo", name);
    return util_LoadDefFile(file, kstn_ReadLoadoutLine, DEF_STARTUP_SEED);
}

i32 kstn_GetStationKind(const dcb* o, i32 station) {
    const KstnCraft* k = kstn_CraftOf(o);
    return k && station >= 0 && station < KSTN_STATIONS ? k->stations[station] & 15 : 0;
}

// Chooses the station to fire from so that the craft stays balanced. Wings are emptied before
// bays, and the heavier side goes first. With the standard load both sides weigh 54, so the first
// Stinger leaves from the right (station 12); the right then weighs 52 and the next comes from the
// left (station 8).
i32 kstn_PickHardpoint(const KstnCraft* k, i32 kind) {
    if (!k) return -1;
    // 14 is the gun's row in the station table.
    if (kind == 6) return k->gunRounds ? 14 : -1;
    i32 offered[4] = {0, 0, 0, 0}, load[4] = {0, 0, 0, 0}, first[4] = {-1, -1, -1, -1};
    for (i32 s = 0; s < KSTN_STATIONS; ++s) {
        const i32 count = k->stations[s] >> 4, sk = k->stations[s] & 15;
        if (!count) continue;
        // The groups are left bay, right bay, left wing and right wing.
        const i32 g = s < 3 ? 0 : s < 6 ? 1 : s < 10 ? 2 : 3;
        // Every loaded station counts, not just the wanted kind, with 4 for the launcher itself.
        // Four rockets make 8 and one Hellfire makes 7.
        load[g] += roundWeight(sk) * count + 4;
        if (sk == kind) {
            offered[g] += count;
            if (first[g] < 0) first[g] = s;
        }
    }
    if (!(offered[0] + offered[1] + offered[2] + offered[3])) return -1;
    const i32 leftLoad = load[0] + load[2], rightLoad = load[1] + load[3];
    if (!offered[2] && !offered[3]) {
        if (!offered[0] || !offered[1]) return offered[0] ? first[0] : first[1];
        if (leftLoad != rightLoad) return leftLoad > rightLoad ? first[0] : first[1];
        // At equal weight the bay with more rounds fires, and the right one if those are equal
        // too.
        return offered[1] >= offered[0] ? first[1] : first[0];
    }
    if (!offered[2] || !offered[3]) return offered[2] ? first[2] : first[3];
    return leftLoad > rightLoad ? first[2] : first[3];
}

void kstn_GetLaunchPoint(dcb* o, i32 station, FixMatrix* out, Placement* place, i32 view) {
    KstnCraft* k = kstn_CraftOf(o);
    // Returns without touching the outputs if the craft has no weapon record. kstn_ComputeAimPoint
    // fills in the launch matrix itself in that case.
    if (!k || !craftWeapon(o)) return;
    kstn_SetAnimChannels(o);
    const ModelHeader* m = dcb_GetModel(o);
    i32 point = kstn_StationTable[14].attach;
    // An empty or invalid station falls back to the gun's attach point.
    if (station >= 0 && station < KSTN_STATIONS && (k->stations[station] >> 4)) point = kstn_StationTable[station].attach;
    i32 at[3];
    if (view) {
        const ModelHeader* cockpit = o->def ? o->def->virtualDisplayModel : nullptr;
        if (cockpit)
            modelPointWorld(o, cockpit, 2, at);
        else
            modelPointWorld(o, m, 0, at);
    } else {
        modelPointWorld(o, m, point, at);
    }
    FixMatrix mx;
    rebuildMatrix(o);
    mx = o->matrix;
    u32 yaw = static_cast<u32>(static_cast<i32>(k->gunYaw) << 16), pitch = static_cast<u32>(static_cast<i32>(k->gunPitch) << 16);
    if (view) {
        yaw = static_cast<u32>(static_cast<i32>(k->lookYaw) << 16), pitch = static_cast<u32>(static_cast<i32>(k->lookPitch) << 16);
    } else if (o->state && o->state->target && (o->state->targetFlags & 1)) {
        i32 tp[3], by, bp;
        dcb_GetTargetPoint(tp, o->state->target);
        // A copy of the craft moved to the launch point lets targetBearing measure from there
        // without disturbing the real one.
        const dcb probe = [&] {
            dcb d = *o;
            d.place.x = at[0], d.place.y = at[1], d.place.z = at[2];
            return d;
        }();
        targetBearing(&probe, tp, &by, &bp);
        yaw = static_cast<u32>(by), pitch = static_cast<u32>(bp);
    }
    fxmat_RotateByAngles(&mx, yaw, pitch, 0);
    mx.m[3] = at[0], mx.m[7] = at[1], mx.m[11] = at[2];
    fxmat_SetTranslation(&mx, at);
    if (out) *out = mx;
    if (place) fxmat_ToPlacement(place, &mx);
}

// Shortens a line to where it meets the water and leaves the output alone if it does not. From
// height 30 to -10 with water at 10 it stops half way. The output may be the end point itself, as
// the ratio is taken before anything is written.
void kstn_ClipToWater(const i32* from, const i32* to, i32* out) {
    const i64 w = env_WaterLevel;
    // A level of zero means no water, and a horizontal line has no height difference to divide by.
    if (!env_WaterLevel || from[2] == to[2]) return;
    const i64 lo = std::min(from[2], to[2]), hi = std::max(from[2], to[2]);
    if (w < lo || w > hi) return;
    const i64 num = w - from[2], den = static_cast<i64>(to[2]) - from[2];
    out[0] = sat(from[0] + (static_cast<i64>(to[0]) - from[0]) * num / den);
    out[1] = sat(from[1] + (static_cast<i64>(to[1]) - from[1]) * num / den);
    out[2] = static_cast<i32>(w);
}

// Flag 1 skips the target, water and ground and returns the plain far point. Flag 2 looks along
// the pilot's view and not the gun. The result also goes into k->aim, even when out is null.
void kstn_ComputeAimPoint(dcb* o, u32 flags, i32* out) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    const i32 station = kstn_PickHardpoint(k, k->selectedKind);
    kstn_GetLaunchPoint(o, station, &kstn_LaunchMatrix, &kstn_LaunchPlacement, (flags & 2) != 0);
    if (!craftWeapon(o)) {
        rebuildMatrix(o);
        kstn_LaunchMatrix = o->matrix;
        fxmat_ToPlacement(&kstn_LaunchPlacement, &kstn_LaunchMatrix);
    }
    k->aim[3] = k->aim[4] = k->aim[5] = 0;
    // A point 750 units straight ahead in the launch frame, moved into the world by the launch
    // matrix.
    const i32 far[3] = {750 * UNIT, 0, 0};
    i32 a[3];
    fxmat_TransformPoint(&kstn_LaunchMatrix, far, a);
    if (!(flags & 1)) {
        if (o->state && o->state->target) {
            dcb_GetTargetPoint(a, o->state->target);
        } else {
            const i32 from[3] = {kstn_LaunchPlacement.x, kstn_LaunchPlacement.y, kstn_LaunchPlacement.z};
            // Water comes first, so the ground test runs only up to the surface and the nearer of
            // the two hits remains.
            kstn_ClipToWater(from, a, a);
            i32 hit[3];
            if (polytrn_IntersectSegment(from, a, hit)) a[0] = hit[0], a[1] = hit[1], a[2] = hit[2];
        }
    }
    for (int i = 0; i < 3; ++i) k->aim[i] = a[i];
    if (out) out[0] = a[0], out[1] = a[1], out[2] = a[2];
}

const Placement* kstn_GetTargetPos(dcb* o, i32, i32* out, dcb** target) {
    KstnCraft* k = kstn_CraftOf(o);
    if (k && out) {
        // The whole aim array is copied, angle words included, so out needs room for all of it.
        memcpy(out, k->aim, sizeof k->aim);
        if (target) *target = o->state && o->state->target ? o->state->target : k->terrainAim;
    }
    return &kstn_LaunchPlacement;
}

void kstn_SelectWeapon(dcb* o, i32 n) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    const i32 kind = n == 2 ? 3 : n == 3 ? 1 : n == 4 ? 5 : 6;
    i32 index = weapon_FindIndexByName(kindWeapon(kind));
    // If the data lacks the weapon's record, the cannon's is used, though the selected kind stays
    // as asked.
    if (index < 0) index = weapon_FindIndexByName("WPN_20MM");
    o->weaponNumber = index;
    k->selectedKind = static_cast<i16>(kind);
    WeaponDef* w = weapon_GetDef(index);
    // Remote craft get the weapon number only, since the slot and the current weapon belong to the
    // local player.
    if (isLocal(o)) {
        wpnslots_InitSlot(&kstn_HeliSlot, w, o);
        player_State.currentSlot = w ? &kstn_HeliSlot : nullptr;
    }
    if (w && !(o->state && o->state->target)) {
        // std::clamp needs its upper limit at or above the lower one. Taking the larger of both
        // ensures that even with reversed limits in the weapon record.
        const i32 y = std::clamp(static_cast<i32>(k->lookYaw) << 16, w->targetYawMin, std::max(w->targetYawMin, w->targetYawMax));
        const i32 p = std::clamp(static_cast<i32>(k->lookPitch) << 16, w->targetPitchMin, std::max(w->targetPitchMin, w->targetPitchMax));
        k->gunYaw = static_cast<i16>(y >> 16), k->gunPitch = static_cast<i16>(p >> 16);
    }
}

void kstn_CycleWeapon(dcb* o, i32 backward) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k) return;
    static const i32 order[4] = {6, 3, 1, 5};  // cannon, rockets, Stinger, Hellfire
    i32 at = 0;
    for (i32 i = 0; i < 4; ++i)
        if (order[i] == k->selectedKind) at = i;
    // Adding 3 modulo 4 is one step back, so from the cannon going backwards reaches the Hellfire.
    at = (at + (backward ? 3 : 1)) % 4;
    kstn_SelectWeapon(o, at == 0 ? 1 : at + 1);
}

// Returns 1 only when a round left the craft. The value argument carries the weapon slot as a
// pointer.
i32 kstn_fire(ActionSlot* action, intptr_t value, dcb* o) {
    WeaponSlot* slot = reinterpret_cast<WeaponSlot*>(value);
    KstnCraft* k = kstn_CraftOf(o);
    if (!k || !slot || !wpn_ConsumeRound(slot)) return 0;
    const i32 station = kstn_PickHardpoint(k, k->selectedKind);
    // The slot allowed the shot but no station holds that kind, so the slot is told that it is
    // empty.
    if (station < 0) {
        slot->requested = WPN_EMPTY;
        return 0;
    }
    const i32 attach = kstn_StationTable[station].attach;
    // Bay rounds (attach points 24 to 29) leave only through fully open doors. Until then the
    // doors are told to open, the fire command is posted again and the slot is reset, so the shot
    // goes off by itself once the doors are through.
    if (attach >= 24 && attach <= 29 && (!(k->flags & KSTN_BAYS_OPEN) || k->bays != 0)) {
        k->flags |= KSTN_BAYS_OPEN;
        input_PostDeferredCommand(140, gameloop_GameTick, 0, 0, 0);
        slot->state = slot->requested = 0;
        return 0;
    }
    // Refreshes the launch placement for the station about to fire.
    kstn_ComputeAimPoint(o, 1, nullptr);
    kstn_FireFromStation(o, station, action);
    return 1;
}

void kstn_FireFromStation(dcb* o, i32 station, ActionSlot* action) {
    KstnCraft* k = kstn_CraftOf(o);
    // The upper bound is included because index 14 is the gun.
    if (!k || station < 0 || station > KSTN_STATIONS) return;
    FixMatrix m;
    Placement p;
    kstn_GetLaunchPoint(o, station, &m, &p, 0);
    if (station < KSTN_STATIONS) {
        const i32 count = k->stations[station] >> 4;
        // One round less with the kind kept, so 0x43 becomes 0x33. The unlimited setting leaves
        // the stores untouched.
        if (count > 0 && !(gameloop_DebugFlags & KSTN_DEBUG_UNLIMITED))
            k->stations[station] = static_cast<u8>(((count - 1) << 4) | (k->stations[station] & 15));
    } else if (k->gunRounds) {
        --k->gunRounds;
    }
    const i32 kind = k->selectedKind;
    // Guided kinds leave along the craft's own heading. The cannon and the rockets follow the
    // turret's direction.
    if (kind == 1 || kind == 2 || kind == 5) p.yaw = o->place.yaw, p.pitch = o->place.pitch;
    client_FireRound(&p, o);
    if (action) hookrec_Add("kstn_FireFromStation", o, action, station);
}

void kstn_LockTarget(dcb* o) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k || !o->state) return;
    dcb* before = o->state->target;
    // The present target goes into the history before the search, so pressing again moves on to
    // another.
    kstn_LockHistory[kstn_LockRing] = before;
    kstn_LockRing = (kstn_LockRing + 1) % 3;
    kstn_ComputeAimPoint(o, 3, nullptr);
    dcb* cands[8] = {};
    const i32 n = kstn_GatherLockCandidates(o, cands, 8);
    auto inHistory = [](dcb* c) { return c == kstn_LockHistory[0] || c == kstn_LockHistory[1] || c == kstn_LockHistory[2]; };
    // With nothing in reach the lock is dropped and the history forgotten.
    if (n <= 0) {
        o->state->target = nullptr;
        memset(kstn_LockHistory, 0, sizeof kstn_LockHistory);
    } else {
        dcb* chosen = nullptr;
        if (kstn_TargetingMode == 6) {
            chosen = cands[0];
        } else {
            // Mode 4 goes round the three nearest candidates, skipping those held lately.
            const i32 span = kstn_TargetingMode == 4 ? 3 : 8;
            bool found = false;
            for (i32 i = 0; i < span && !found; ++i)
                if (!inHistory(cands[i])) chosen = cands[i], found = true;
            // All of them have had their turn, so the round starts again at the nearest.
            if (!found) {
                memset(kstn_LockHistory, 0, sizeof kstn_LockHistory);
                chosen = cands[0];
            }
        }
        o->state->target = chosen;
        k->terrainAim = nullptr;
    }
    // Sent only on a change, so locking the same object again causes no traffic.
    if (o->state->target != before) hookrec_Add("objdata_SendObjectEvent", o, o->state->target, 1);
}

void kstn_BreakLock(dcb* o) {
    if (!o || !o->state) return;
    dcb* before = o->state->target;
    o->state->target = nullptr;
    // The on-target bit goes with the lock, or the HUD would show it until the next aiming.
    o->state->targetFlags &= ~1u;
    if (isLocal(o)) memset(kstn_LockHistory, 0, sizeof kstn_LockHistory);
    // Breaking a lock that did not exist sends nothing.
    if (before) hookrec_Add("objdata_SendObjectEvent", o, nullptr, 1);
}

namespace {
// Objects in reach of the craft (organics and items, not hidden, not destroyed, not the
// craft), nearest first: the plain search the HUD and the lock use until the world's
// segment query takes its place.
i32 gatherNear(dcb* o, dcb** out, i32 max, i32 reach, bool enemiesOnly) {
    struct Near {
        dcb* d;
        i64 dist;
    } found[64];
    i32 n = 0;
    const u32 counts[2] = {dcb_OrganicCount, dcb_ItemCount};
    dcb* tables[2] = {dcb_Organics, dcb_Items};
    const i64 r = static_cast<i64>(reach) * UNIT;
    for (int t = 0; t < 2; ++t)
        for (u32 i = 0; i < counts[t]; ++i) {
            dcb* c = &tables[t][i];
            if (!c->typeIndex || c == o || (c->flags & (DCB_HIDDEN | DCB_DESTROYED | DCB_NOT_TARGET))) continue;
            // Teammates are left out of locking unless command 173 has allowed them.
            if (enemiesOnly && !kstn_TargetFriendlies && c->team == o->team) continue;
            const i64 dx = static_cast<i64>(c->place.x) - o->place.x, dy = static_cast<i64>(c->place.y) - o->place.y,
                      dz = static_cast<i64>(c->place.z) - o->place.z;
            // Distance is the largest difference on any one axis, so the reach is a cube and not a
            // sphere. It needs no root.
            const i64 d = std::max({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, dz < 0 ? -dz : dz});
            if (d > r) continue;
            i32 at = n < 64 ? n++ : 63;
            if (at == 63 && n == 64 && found[63].dist <= d) continue;
            found[at] = {c, d};
            while (at > 0 && found[at - 1].dist > found[at].dist) std::swap(found[at - 1], found[at]), --at;
        }
    // The list is sorted by then, so a smaller limit keeps the nearest.
    const i32 m = std::min(n, max);
    for (i32 i = 0; i < m; ++i) out[i] = found[i].d;
    return m;
}
}  // namespace

i32 kstn_GatherHudObjects(dcb* o, dcb** out, i32 max) { return gatherNear(o, out, max, 2000, false); }
i32 kstn_GatherLockCandidates(dcb* o, dcb** out, i32 max) { return gatherNear(o, out, max, 2000, true); }

// --- object data ---

i32 kstn_PackObjData(dcb* o, u8* p, i32* length, i32 kind) {
    KstnCraft* k = kstn_CraftOf(o);
    i32 n = 0;
    // Copies bytes, since p need not be aligned for a word.
    auto put = [&](i32 v) { memcpy(p + n, &v, 4), n += 4; };
    if (k && p) {
        if (kind == 1) {
            // The index is sent plus one, which leaves zero to mean no target.
            put(o->state && o->state->target ? dcb_GlobalIndex(o->state->target) + 1 : 0);
        } else if (kind == 2) {
            memcpy(p, k->stations, KSTN_STATIONS), n = KSTN_STATIONS;
        } else if (!(o->flags & DCB_DESTROYED)) {
            // The state takes eleven words, 44 bytes: place, angles, velocity, flags and both gun
            // angles in one word. The order must match kstn_UnpackObjData, which reads them back
            // one by one. A destroyed craft sends none.
            put(o->place.x), put(o->place.y), put(o->place.z);
            put(static_cast<i32>(o->place.yaw)), put(static_cast<i32>(o->place.pitch)), put(static_cast<i32>(o->place.roll));
            put(o->vel[0]), put(o->vel[1]), put(o->vel[2]);
            put(static_cast<i32>(k->flags));
            put(static_cast<i32>(static_cast<u32>(static_cast<u16>(k->gunPitch)) << 16 | static_cast<u16>(k->gunYaw)));
        }
    }
    if (length) *length = n;
    return 0;
}

i32 kstn_UnpackObjData(dcb* o, const u8* p, i32* length, i32 kind, i32 size) {
    KstnCraft* k = kstn_CraftOf(o);
    i32 n = 0, result = 0;
    auto get = [&]() {
        i32 v = 0;
        // Reading past the end gives zero and still advances, so a short packet cannot reach
        // beyond its own bytes.
        if (n + 4 <= size) memcpy(&v, p + n, 4);
        n += 4;
        return v;
    };
    if (k && p) {
        if (kind == 1) {
            const i32 t = get();
            // A number that names no object in use drops the lock.
            dcb* d = t > 0 ? dcb_FromGlobalIndex(t - 1) : nullptr;
            // Unused entries and the craft itself are turned down as targets.
            if (o->state) o->state->target = d && d->typeIndex && d != o ? d : nullptr;
            if (kstn_IsAuthority()) result = 2;
        } else if (kind == 2) {
            if (size >= KSTN_STATIONS) {
                for (i32 s = 0; s < KSTN_STATIONS; ++s) {
                    const u8 b = p[s];
                    const i32 kd = b & 15, count = b >> 4;
                    // Zero empties a station. Otherwise the kind must exist and the count may not
                    // exceed a full load, so 0x43 passes and 0x53 does not.
                    const bool ok = b == 0 || (fullCode(kd) && count <= (fullCode(kd) >> 4));
                    if (ok) k->stations[s] = b;  // a byte outside the stores' kinds and counts is left out
                }
            }
            n = KSTN_STATIONS;
            // The results 2 and 3 are given only on the authority, the latter only for its own
            // player's craft.
            if (kstn_IsAuthority() && isLocal(o)) result = 3;
        } else if (size >= 44) {
            o->flags &= ~DCB_MATRIX_FIXED;
            // Place and angles go into the aim words and not into the placement. kstn_Move then
            // eases the craft there, so it does not jump with each packet.
            for (int i = 0; i < 6; ++i) k->aim[i] = get();
            for (int i = 0; i < 3; ++i) o->vel[i] = std::clamp(get(), -KSTN_MAX_SPEED, KSTN_MAX_SPEED);
            k->flags = static_cast<u32>(get());
            const u32 gun = static_cast<u32>(get());
            k->gunYaw = static_cast<i16>(gun & 0xFFFF), k->gunPitch = static_cast<i16>(gun >> 16);
        }
    }
    // Never reports more than was received, nor a negative length.
    if (length) *length = std::min(n, std::max(size, 0));
    return result;
}

// --- drawing ---

namespace {

void worldMatrixOf(const dcb* o, FloatMatrix* out) {
    const i32 scale = o->scale ? o->scale : (o->def && o->def->scale ? o->def->scale : 0);
    if (scale)
        fmat_FromPlacementScaled(out, &o->place, scale);
    else
        fmat_FromPlacement(out, &o->place);
}

RModel* levelOf(const ModelHeader* m, i32 index) {
    if (!m || m->lodCount < 1) return nullptr;
    // A level outside the list shows the nearest one that exists, so a model with few levels can
    // be asked for any.
    const i32 at = index < 0 ? 0 : index >= m->lodCount ? m->lodCount - 1 : index;
    return m->level[at];
}

// The model a station shows: the loaded launcher for Stingers and rockets, the single
// round for a Hellfire pair whose count is odd; null for none.
const ModelHeader* storeModel(i32 kind, i32 count) {
    i32 type = 0;
    if (kind == 1) type = 4503;
    else if (kind == 3) type = 4501;
    else if (kind == 5 && (count & 1)) type = 4500;
    // An even Hellfire count or an unknown kind has no model, and the station is drawn empty.
    if (!type) return nullptr;
    const ItemDef* d = itemdef_Get(itemdef_FindByTypeId(static_cast<u32>(type)));
    return d ? d->model : nullptr;
}

}  // namespace

// Each set bit names a node of the outside model that kstn_Draw gives a matrix. The first group is
// always shown; the rest follow the fitted parts, the rotor speed and the gear.
u32 kstn_ExteriorSlots(const dcb* o) {
    const KstnCraft* k = kstn_CraftOf(o);
    if (!k) return 0;
    u32 s = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 9 | 1u << 18 | 1u << 19;
    if (k->flags & KSTN_LEFT_WING) s |= 1u << 12;
    if (k->flags & KSTN_RIGHT_WING) s |= 1u << 13;
    if (k->rotorSpeed < KSTN_ROTOR_SLOW) s |= 1u << 14 | 1u << 16;
    if (k->rotorSpeed > KSTN_ROTOR_BLUR) s |= 1u << 15 | 1u << 17;
    // The gear legs are left out while the doors are completely shut.
    if (k->gearDoor != 0) {
        if (k->flags & KSTN_GEAR_LEG_A) s |= 1u << 3;
        if (k->flags & KSTN_GEAR_LEG_B) s |= 1u << 6;
        if (k->flags & KSTN_GEAR_LEG_C) s |= 1u << 8;
    }
    if (k->flags & KSTN_BAYS_FITTED) s |= 1u << 10 | 1u << 11;
    return s;
}

i32 kstn_Draw(RModel* level, u32 clipFlags, dcb* o, i32 levelIndex) {
    KstnCraft* k = kstn_CraftOf(o);
    if (!k || !level) return 0;
    if (o->flags & DCB_DESTROYED) return chel_Draw(level, clipFlags, o, levelIndex);
    // Nodes left at zero have no matrix from this draw, so remains of the last model cannot show
    // up.
    memset(objtype_NodeMatrices, 0, sizeof objtype_NodeMatrices);
    kstn_SetAnimChannels(o);
    FloatMatrix world;
    worldMatrixOf(o, &world);
    if (isLocal(o) && !chaseCam()) {
        // From the seat: the cockpit model, its frame and the rotor seen through the canopy.
        if (kstn_ViewFlags & 1) {
            RModel* cockpit = levelOf(o->def ? o->def->virtualDisplayModel : nullptr, levelIndex);
            if (cockpit) {
                objtype_NodeMatrices[0] = world;
                // Node 1 is the rotor below half speed, node 2 from there on.
                objtype_NodeMatrices[k->rotorSpeed < KSTN_ROTOR_FULL / 2 ? 1 : 2] = world;
                vehicle_DrawLevel(cockpit);
            }
        }
        kstn_SetChannel("HELO_ROTOR", 0);
        return 0;
    }
    const u32 slots = kstn_ExteriorSlots(o);
    for (i32 n = 0; n < 32; ++n)
        if (slots & (1u << n)) objtype_NodeMatrices[n] = world;
    const u32 tick = gameloop_GameTick & 3;
    // While firing the value runs 1, 1, 2, 3 over four ticks, and 0 means no firing.
    r3d.modelVar[1] = (o->flags & KSTN_LOOPING_FIRE) ? static_cast<i32>(tick ? tick : 1) : 0;
    vehicle_DrawLevel(level);
    // The stores, at their stations' attach points.
    const bool bays = (k->flags & KSTN_BAYS_FITTED) && k->bays != 65535;
    // Bay stores are skipped while the doors are shut, as they cannot be seen then.
    for (i32 s = bays ? 0 : 6; s < KSTN_STATIONS; ++s) {
        if (s >= 6 && s < 10 && !(k->flags & KSTN_LEFT_WING)) continue;
        if (s >= 10 && !(k->flags & KSTN_RIGHT_WING)) continue;
        const i32 kind = k->stations[s] & 15, count = k->stations[s] >> 4;
        if (!count) continue;
        const ModelHeader* m = storeModel(kind, count);
        RModel* store = levelOf(m, levelIndex);
        if (!store) continue;
        i32 at[3];
        modelPointWorld(o, dcb_GetModel(o), kstn_StationTable[s].attach, at);
        Placement p = o->place;
        p.x = at[0], p.y = at[1], p.z = at[2];
        FloatMatrix sm;
        fmat_FromPlacement(&sm, &p);
        // Cleared again for each store, since its nodes are counted from zero like the craft's.
        memset(objtype_NodeMatrices, 0, sizeof objtype_NodeMatrices);
        const i32 parts = std::min(store->partCount > 0 ? store->partCount : 1, R3D_NODE_MATRICES);
        // A launcher shows as many rounds as the station holds.
        const i32 shown = kind == 5 ? parts : std::min(parts, count + 1);
        // One node more than the count, for the launcher itself. With three rockets left that
        // makes four, if the model has as many.
        for (i32 n = 0; n < shown; ++n) objtype_NodeMatrices[n] = sm;
        vehicle_DrawLevel(store);
        r3d.modelVar[1] = 0;
    }
    // Variable and rotor channel are put back to zero, because both are shared with whatever is
    // drawn next.
    r3d.modelVar[1] = 0;
    kstn_SetChannel("HELO_ROTOR", 0);
    return 0;
}

FixMatrix* kstn_GetTransform(CModel* model, dcb* o, u32 unused) {
    // The flight model keeps the craft's matrix; a craft not flown here gets it rebuilt.
    return objtype_TransformGeneric(model, o, unused);
}
