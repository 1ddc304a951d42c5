// Threat scans, the claymore trigger, the along-view finders, squad target sharing,
// emplaced weapons, carried items and the other per-object services.
#include "world/dcb_scan.h"

#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "core/util.h"
#include "render/model.h"
#include "shell/gamesetup.h"
#include "terrain/env.h"
#include "terrain/polytrn_ground.h"
#include "units/organic.h"
#include "units/player.h"
#include "units/weapon.h"
#include "units/wpnslots.h"
#include "world/action.h"
#include "world/collide.h"
#include "world/dcb.h"
#include "world/los.h"
#include "world/mission.h"
#include "world/powerup.h"
#include "world/rounds_hit.h"

namespace {

// Answers per-object questions for the AI, weapons and player code by walking the tables up to
// their high-water marks and testing distance, angle and then sight. Threat scans and target
// sharing read and write the state blocks, so objects without one are passed over there. Emplaced
// weapons rest on a two-way link between gunner and weapon, which the firing functions follow to
// find the weapon, its muzzle and its burst length. Carried items stay in their table, hidden,
// until they are dropped. Positions are 16.16 fixed point, with U as one unit, and headings use
// the whole 32-bit range for one turn.
constexpr i32 U = 0x10000;
// Travels with a kill target: dcb_ShareTargetWithSquad passes it on and dcb_ResetOnRestart clears
// it with the target.
constexpr u32 ATTRIB_ALERTED = 0x40;

i32 absOf(i32 v) { return v < 0 ? -v : v; }
i64 abs64(i64 v) { return v < 0 ? -v : v; }

// Hidden objects pass this test; callers that must skip them check DCB_HIDDEN themselves.
bool live(const dcb& o) { return o.typeIndex && !(o.flags & DCB_DESTROYED); }

bool sees(dcb* a, const i32* from, dcb* b, const i32* to) {
    const i32 r = los_Check(a, from, b, to);
    return r == LOS_CLEAR || r == LOS_CLEAR_WATER;
}

// The unit view direction of a heading and pitch (16.16).
void viewDirection(u32 heading, u32 pitch, i32* d) {
    i32 sh, ch, sp, cp;
    fx_SinCos(heading, &sh, &ch);
    fx_SinCos(pitch, &sp, &cp);
    // The sines carry 22 fraction bits, so a product has 44 and a shift by 28 leaves 16. The lone
    // sine below needs a shift by 6.
    d[0] = static_cast<i32>((static_cast<i64>(ch) * cp) >> 28);
    d[1] = static_cast<i32>((static_cast<i64>(sh) * cp) >> 28);
    d[2] = sp >> 6;
}

// The angle between a heading and the bearing to a point, in 1/256 turns folded to
// 0..128.
u32 coneAngle(u32 heading, i32 dx, i32 dy) {
    // Unsigned subtraction wraps at a full turn, so headings on both sides of zero compare
    // correctly: a raw gap of 250 folds to 6.
    const u32 gap = (fx_AngleOfVector(dx, dy) - heading) >> 24;
    return gap > 128 ? 256 - gap : gap;
}

i32 wholeDistance(const dcb* a, const dcb* b) {
    // Works in whole units, so two objects less than one unit apart can be at distance 0, which
    // callers must not divide by.
    return fx_ApproxDist3(absOf((a->place.x - b->place.x) >> 16), absOf((a->place.y - b->place.y) >> 16),
                          absOf((a->place.z - b->place.z) >> 16));
}

// The first organic passing the filter that lies along the view line from the object.
template <typename F>
dcb* alongView(dcb* o, i32 range, i32 fixedTolerance, F accept) {
    if (!o) return nullptr;
    i32 dir[3];
    viewDirection(o->place.yaw, o->place.pitch, dir);
    const i64 eye[3] = {o->place.x, o->place.y, static_cast<i64>(o->place.z) + 3 * U / 4};
    // The first match in table order wins, not the nearest one, and no sight test is made, so
    // walls do not matter here.
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* c = &dcb_Organics[i];
        if (c == o || !c->typeIndex || !accept(c)) continue;
        const i64 r[3] = {c->place.x - eye[0], c->place.y - eye[1], c->place.z - eye[2]};
        if (abs64(r[0]) > 1024LL * U || abs64(r[1]) > 1024LL * U) continue;
        // The distance along the view line, in 16.16 like range. Anything behind the eye is
        // negative and drops out at the next test.
        const i64 proj = (r[0] * dir[0] + r[1] * dir[1] + r[2] * dir[2]) >> 16;
        if (proj < U / 256 || proj > range) continue;
        i64 off[3];
        for (i32 a = 0; a < 3; ++a) off[a] = abs64(r[a] - ((proj * dir[a]) >> 16));
        // Height error counts half, so a target standing taller or lower than the eye is still
        // matched.
        off[2] /= 2;
        // The distance function takes 32-bit values, so larger offsets are rejected before the
        // casts.
        if (off[0] > 0x7fffffff || off[1] > 0x7fffffff || off[2] > 0x7fffffff) continue;
        const i32 gap = fx_ApproxDist3(static_cast<i32>(off[0]), static_cast<i32>(off[1]), static_cast<i32>(off[2]));
        i32 tolerance = fixedTolerance;
        // Without a fixed tolerance the beam widens with distance: half a unit below 3 units, one
        // below 6, two beyond. An organic 0.8 units to the side is found at 5 units but missed at
        // 2.
        if (tolerance <= 0) tolerance = proj < 3 * U ? U / 2 : proj < 6 * U ? U : 2 * U;
        if (gap <= tolerance) return c;
    }
    return nullptr;
}

bool isEmplaced(const dcb* w) { return w && w->typeIndex && w->def && (w->def->attrib & ATTR_EWEAP); }

// Sets both ends of the link together, since the rest of the code compares one against the other
// to tell whether a weapon is really manned.
void link(dcb* soldier, dcb* weapon) {
    soldier->mannedWeapon = weapon;
    weapon->linked = soldier;
    dcb_PlaceGunner(soldier, weapon);
}

i32 weaponIndexOf(const dcb* weapon) {
    // The record's own number takes precedence, and 0 means that it has none.
    if (weapon->weaponNumber) return weapon->weaponNumber;
    return weapon->def ? weapon->def->weapon : 0;
}

// A named point of the model (by its place in the list) in the frame, or the frame's
// position when the model has none.
void modelPoint(const dcb* o, i32 index, const Placement* frame, i32* out) {
    const ModelHeader* m = o->model;
    if (!m || m->pointCount <= 0 || !m->points) {
        out[0] = frame->x, out[1] = frame->y, out[2] = frame->z;
        return;
    }
    // An index past the end uses the last point, so the default muzzle index 1 works on a model
    // with a single point.
    if (index >= m->pointCount) index = m->pointCount - 1;
    FixMatrix mat;
    fxmat_FromPlacement(&mat, frame);
    const i32 p[3] = {m->points[index].x, m->points[index].y, m->points[index].z};
    fxmat_TransformPoint(&mat, p, out);
}

// The weapon model's muzzle: its "MUZZLE" point, else its second point.
i32 muzzleIndex(const dcb* w) {
    const ModelHeader* m = w->model;
    for (i32 i = 0; m && m->points && i < m->pointCount; ++i)
        if (util_EqualNoCase(m->points[i].name, "MUZZLE")) return i;
    return 1;
}

// Whether the ground at the point lies within the limits of the height (and the water
// surface no more than the limit above the ground).
bool groundFits(i32 x, i32 y, i32 z, i32 above, i32 below, i32 water) {
    const i32 g = polytrn_GetHeight(x, y);
    if (g > static_cast<i64>(z) + above || g < static_cast<i64>(z) - below) return false;
    // A negative limit switches the water test off, and a water level of 0 means that there is no
    // water.
    if (water >= 0 && env_WaterLevel && env_WaterLevel > static_cast<i64>(g) + water) return false;
    return true;
}

void pointAhead(const dcb* o, u32 heading, i32 distance, i32* x, i32* y) {
    i32 s, c;
    fx_SinCos(heading, &s, &c);
    *x = o->place.x + static_cast<i32>((static_cast<i64>(c) * distance) >> 22);
    *y = o->place.y + static_cast<i32>((static_cast<i64>(s) * distance) >> 22);
}

}  // namespace

// While nonzero, dcb_UpdateListener takes the ear's place from the placement below instead of from
// the player.
u32 dcb_ListenerOverride = 0;
Placement dcb_ListenerOverridePlace{};

// --- threats and triggers ---

dcb* dcb_ScoreThreats(dcb* scanner, i32* scoreOut, i32* nearestOut) {
    // Scores every organic in the scanner's view cone and returns the best one in sight. The
    // outputs are set first, so early returns leave a score of 0 and a distance of 1024 units. It
    // also changes state: a relaxed scanner may be raised to red alert.
    if (scoreOut) *scoreOut = 0;
    if (nearestOut) *nearestOut = 1024 * U;
    if (!scanner || !scanner->state) return nullptr;
    ObjState* sb = scanner->state;
    const bool green = sb->alert == 0;
    const bool renegade = sb->attrib & OBJSTATE_HOSTILE_TO_ALL;
    // Half the facing angle in 1/256 turn, with the lowest bit forced on so that it is never 0 and
    // can be divided by. A facing of 16384 (90 degrees) gives 33, and a relaxed scanner narrows
    // that to 17.
    u32 h = (static_cast<u32>(sb->facing) | 512) >> 9;
    if (green) h = (h | 2) >> 1;
    if ((!scanner->team && !renegade) || (sb->attrib & 0x1)) return nullptr;
    const i32 eye[3] = {scanner->place.x, scanner->place.y, scanner->place.z + U};
    const i32 from[3] = {scanner->place.x, scanner->place.y, scanner->place.z};
    dcb* best = nullptr;
    i64 bestScore = 0;
    i32 nearest = -1;
    for (u32 i = 0; i < DCB_ORGANICS && i < dcb_OrganicCount; ++i) {
        dcb* o = &dcb_Organics[i];
        if (o == scanner || !o->typeIndex) continue;
        if (o->team == scanner->team && !renegade) {
            // A fallen teammate in sight wakes a relaxed scanner.
            if ((o->flags & DCB_DESTROYED) && sb->alert == 0 &&
                fx_Hypot(o->place.x - scanner->place.x, o->place.y - scanner->place.y) <= 50 * U) {
                i32 seer[3], seen[3];
                dcb_GetTargetPoint(seer, scanner);
                dcb_GetTargetPoint(seen, o);
                if (sees(scanner, seer, o, seen)) {
                    sb->alert = 2;
                    mission_SetGroupAlert(scanner->group);
                }
            }
            continue;
        }
        if ((!o->team && !renegade) || (o->flags & DCB_DESTROYED)) continue;
        if (o == player_State.object && collide_HidePlayer) continue;
        const u32 a = coneAngle(scanner->place.yaw, o->place.x - scanner->place.x, o->place.y - scanner->place.y);
        if (a > h) continue;
        const i64 s = ((static_cast<i64>(a) * 65535 + h) << 16) / h;
        const i32 d = wholeDistance(scanner, o);
        // 100 divided by the distance, in 16.16: 50 units gives 131072, or 2.0. Distance 0 counts
        // as 1.
        const i64 r = d ? 6553600 / d : 6553600;
        // Taken before the range and sight tests, so the nearest human inside the cone is reported
        // even when he is hidden behind something.
        if ((o->flags & DCB_HUMAN) && (nearest < 0 || d < nearest)) nearest = d;
        if (d >= 1000) continue;
        i32 aim[3];
        dcb_GetTargetPoint(aim, o);
        if (!sees(scanner, eye, o, aim)) continue;
        i64 score = (s * r) >> 16;
        if (o->flags & DCB_HIGH_VALUE) score *= 6;
        if (sb->teamOrder == 2 && o->state && player_State.object && o->state->killTarget == player_State.object)
            score *= 2;
        // Applies to every candidate alike, so it raises the returned score without changing who
        // is chosen.
        if ((GameSetup.optionBits & 0x10) && scanner->team == 2) score *= 4;
        // The comparison is strict, so of two equal scores the lower slot is kept.
        if (score > bestScore) bestScore = score, best = o;
    }
    // The scanner's percentage scales only the final score: a best of 400000 at 50 percent (32768)
    // gives 200000, and a relaxed scanner returns a quarter of that, 50000.
    i64 out = (bestScore * sb->fraction) >> 16;
    if (green) out /= 4;
    if (scoreOut) *scoreOut = out > 0x7fffffff ? 0x7fffffff : static_cast<i32>(out);
    // The distance was in whole units. Above 32767 the shift to 16.16 would overflow, so the
    // largest value is returned.
    if (nearestOut && nearest >= 0) *nearestOut = nearest > 32767 ? 0x7fffffff : nearest << 16;
    return best;
}

// A variant of dcb_ScoreThreats that leaves the scanner's alert alone: fallen teammates do not
// wake it, the cone is not narrowed when relaxed, and sight is tested from its position rather
// than one unit higher. Organics that are not human players score double here.
dcb* dcb_ScoreThreatsSimple(dcb* scanner, i32* scoreOut) {
    if (scoreOut) *scoreOut = 0;
    if (!scanner || !scanner->state) return nullptr;
    ObjState* sb = scanner->state;
    const bool renegade = sb->attrib & OBJSTATE_HOSTILE_TO_ALL;
    const u32 h = (static_cast<u32>(sb->facing) | 512) >> 9;
    if ((!scanner->team && !renegade) || (sb->attrib & 0x1)) return nullptr;
    const i32 from[3] = {scanner->place.x, scanner->place.y, scanner->place.z};
    dcb* best = nullptr;
    i64 bestScore = 0;
    for (u32 i = 0; i < DCB_ORGANICS && i < dcb_OrganicCount; ++i) {
        dcb* o = &dcb_Organics[i];
        if (o == scanner || !o->typeIndex || (o->flags & DCB_DESTROYED)) continue;
        if ((!o->team || o->team == scanner->team) && !renegade) continue;
        if (o == player_State.object && collide_HidePlayer) continue;
        const u32 a = coneAngle(scanner->place.yaw, o->place.x - scanner->place.x, o->place.y - scanner->place.y);
        if (a > h) continue;
        const i64 s = ((static_cast<i64>(a) * 65535 + h) << 16) / h;
        const i32 d = wholeDistance(scanner, o);
        const i64 r = d ? 6553600 / d : 6553600;
        if (d >= 1000) continue;
        i32 aim[3];
        dcb_GetTargetPoint(aim, o);
        if (!sees(scanner, from, o, aim)) continue;
        i64 score = (s * r) >> 16;
        if (o->flags & DCB_HIGH_VALUE) score *= 6;
        if (!(o->flags & DCB_HUMAN)) score *= 2;
        if (score > bestScore) bestScore = score, best = o;
    }
    i64 out = (bestScore * sb->fraction) >> 16;
    if (sb->alert == 0) out /= 4;
    if (scoreOut) *scoreOut = out > 0x7fffffff ? 0x7fffffff : static_cast<i32>(out);
    return best;
}

i32 dcb_ClaymoreTriggered(dcb* c) {
    if (!c) return 0;
    const i32 eye[3] = {c->place.x, c->place.y, c->place.z + 3 * U / 10};
    auto inFront = [&](const dcb* o) {
        const i32 dx = o->place.x - c->place.x, dy = o->place.y - c->place.y;
        // The per-axis test comes first, so most distant objects are dismissed without the
        // distance and angle work.
        if (absOf(dx) > 15 * U || absOf(dy) > 15 * U) return false;
        if (fx_ApproxDist3(absOf(dx), absOf(dy), absOf(o->place.z - c->place.z)) > 15 * U) return false;
        // 25/256 of a turn is about 35 degrees to each side of the mine's heading.
        return coneAngle(c->place.yaw, dx, dy) <= 25;
    };
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* o = &dcb_Organics[i];
        // Neither team nor death is tested, so teammates and fallen soldiers in front also set it
        // off.
        if (!o->typeIndex || (o->flags & DCB_HIDDEN) || !inFront(o)) continue;
        const i32 at[3] = {o->place.x, o->place.y, o->place.z};
        if (sees(c, eye, o, at)) return 1;
    }
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb* o = &dcb_Items[i];
        // An item without a definition is left alone here; removing it in the middle of
        // a scan would change the table under the sight tests.
        if (!o->typeIndex || !o->def || o == c) continue;
        // A parked vehicle does not trigger it: the speed must be at least 0.2 units per tick,
        // forwards or in reverse.
        if (o->def->kind != ITEM_VEHICLE || absOf(o->classA) < U / 5 || !inFront(o)) continue;
        const i32 at[3] = {o->place.x, o->place.y, o->place.z + U};
        if (sees(c, eye, o, at)) return 1;
    }
    return 0;
}

dcb* dcb_FindOrganicAlongView(dcb* o, i32 range) {
    // Passing 0 selects the tolerance that grows with distance. Team 0 is accepted along with the
    // object's own team.
    return alongView(o, range, 0, [&](const dcb* c) {
        return live(*c) && (c->team == o->team || c->team == 0);
    });
}

dcb* dcb_FindTeammateAlongView(dcb* o, i32 range, i32 tolerance) {
    return alongView(o, range, tolerance > 0 ? tolerance : U, [&](const dcb* c) {
        return c->team == o->team && !(c->flags & (DCB_HIDDEN | DCB_DESTROYED));
    });
}

dcb* dcb_FindOrganicAlongLine(dcb* o, i32 range, i32 tolerance) {
    // Accepts any team, and the fallen too; only hidden organics are skipped.
    return alongView(o, range, tolerance > 0 ? tolerance : U, [](const dcb* c) { return !(c->flags & DCB_HIDDEN); });
}

i32 dcb_ShareTargetWithSquad(dcb* o) {
    // Spreads a red-alert soldier's kill target to living teammates within 50 units. The result is
    // 0 for nothing of note, 1 for a target handed over, 2 for one shared by an alerted soldier
    // and 3 for a long-lost target refreshed. With several teammates, the last one in the table
    // that sets it decides.
    if (!o || !o->state || o->state->alert != 2 || !o->state->killTarget) return 0;
    ObjState* me = o->state;
    i32 result = 0;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb* m = &dcb_Organics[i];
        if (m == o || !live(*m) || m->team != o->team || !m->state) continue;
        if (m->state->attrib & OBJSTATE_NO_SPOTTING) continue;
        const i32 dx = absOf(m->place.x - o->place.x), dy = absOf(m->place.y - o->place.y);
        if (dx >= 50 * U || dy >= 50 * U || fx_Hypot(dx, dy) >= 50 * U) continue;
        ObjState* it = m->state;
        if (it->killTarget == me->killTarget) {
            if ((me->attrib & ATTRIB_ALERTED) && !(it->attrib & ATTRIB_ALERTED)) {
                it->attrib |= ATTRIB_ALERTED;
                result = 2;
            } else if (me->noLosTimer < it->noLosTimer) {
                // Measured before the timer is overwritten: 600 against 50 ticks is a gap of 550,
                // above 496, and yields 3. A smaller gap still refreshes the teammate's target
                // without changing the result.
                const u32 gap = it->noLosTimer - me->noLosTimer;
                it->noLosTimer = me->noLosTimer;
                it->target = me->target;
                it->targetFlags = me->targetFlags;
                if (gap > 496) result = 3;
            }
        } else if (!it->killTarget) {
            const bool alerted = me->attrib & ATTRIB_ALERTED;
            // Without the alerted bit, the sighting must be more recent than the teammate's
            // attention value: 100 ticks against 300 is shared, 400 is not. The cast keeps a
            // negative attention from turning into a huge unsigned number.
            if (!alerted && !(static_cast<i64>(me->noLosTimer) < it->attention)) continue;
            // The alerted bit itself is not copied here. A later call finds both on the same
            // target and passes it on then.
            it->killTarget = me->killTarget;
            it->alert = 2;
            mission_SetGroupAlert(m->group);
            result = alerted ? 2 : 1;
        }
    }
    return result;
}

i32 dcb_NoOrganicNear(dcb* o) {
    if (!o) return 1;
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        const dcb& c = dcb_Organics[i];
        // Hidden and fallen organics count as well, since only empty slots are skipped.
        if (&c == o || !c.typeIndex) continue;
        if (absOf(c.place.x - o->place.x) <= 2 * U && absOf(c.place.y - o->place.y) <= 2 * U &&
            absOf(c.place.z - o->place.z) <= 2 * U)
            return 0;
    }
    return 1;
}

// --- emplaced weapons ---

void dcb_ManEmplacedWeapon(dcb* soldier, dcb* weapon) {
    // Links the two only where the game has authority. It can be called repeatedly: an existing
    // link is left as it is, and a soldier on another weapon is not moved over.
    if (!GameSetup.authority || !soldier || !weapon || !isEmplaced(weapon)) return;
    if (soldier->mannedWeapon && soldier->mannedWeapon != weapon) return;
    const u32 body = soldier->posture & 7;
    if (body == 3 || body == 4 || body == 5 || (soldier->flags & DCB_DESTROYED) || (weapon->flags & DCB_DESTROYED)) {
        // Each side is cleared only if it points at the other, so a link to a third object
        // survives.
        if (soldier->mannedWeapon == weapon) soldier->mannedWeapon = nullptr;
        if (weapon->linked == soldier) weapon->linked = nullptr;
        return;
    }
    if (soldier->mannedWeapon == weapon) return;
    // The weapon counts as taken only while its gunner's record is in use and points back at it. A
    // stale link from a gunner who has gone does not block the next one.
    if (weapon->linked && weapon->linked != soldier && weapon->linked->typeIndex &&
        weapon->linked->mannedWeapon == weapon)
        return;
    link(soldier, weapon);
}

void dcb_PlaceGunner(dcb* soldier, dcb* weapon) {
    if (!soldier || !weapon || (soldier->flags & DCB_DESTROYED) || !weapon->model) return;
    // The frame sits at the weapon but turns with the soldier, so he swings round it as he turns,
    // and the model's first point marks where he stands.
    Placement frame{weapon->place.x, weapon->place.y, weapon->place.z, soldier->place.yaw, 0, 0};
    i32 p[3];
    modelPoint(weapon, 0, &frame, p);
    soldier->place.x = p[0];
    soldier->place.y = p[1];
    soldier->place.z = p[2];
    soldier->flags |= DCB_CHANGED;
}

void dcb_ManNearestEmplacedWeapon(dcb* soldier) {
    if (!soldier) return;
    dcb* best = nullptr;
    i64 bestDist = 0;
    for (u32 i = 0; i < dcb_ItemCount; ++i) {
        dcb* w = &dcb_Items[i];
        if (!isEmplaced(w)) continue;
        // The shift leaves eighths of a unit, so the limit of 256 * 8 is 256 units on each axis
        // and the squares stay small.
        const i64 dx = abs64(static_cast<i64>(w->place.x) - soldier->place.x) >> 13;
        const i64 dy = abs64(static_cast<i64>(w->place.y) - soldier->place.y) >> 13;
        const i64 dz = abs64(static_cast<i64>(w->place.z) - soldier->place.z) >> 13;
        if (dx > 256 * 8 || dy > 256 * 8 || dz > 256 * 8) continue;
        const i64 d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestDist) best = w, bestDist = d;
    }
    if (best) link(soldier, best);
}

void dcb_FireBurstRound(dcb* gunner, const Placement* aim, dcb* weapon, i32 burst) {
    if (!gunner || !aim || !weapon) return;
    // A count of 0 starts a new burst. With a burst of 3, successive calls leave 2, 1 and 0, and
    // the next call starts again at 2.
    if (gunner->state) gunner->state->burstCount = (gunner->state->burstCount ? gunner->state->burstCount : burst) - 1;
    // The round leaves as the gunner's, of the emplaced weapon's type.
    const i32 held = gunner->weaponNumber;
    // The firing call is given the gunner but not the weapon, so his weapon number is swapped for
    // the call and then restored; otherwise he would keep the emplaced weapon's number in hand.
    gunner->weaponNumber = weaponIndexOf(weapon);
    Placement record = *aim;
    wpnslots_FireRoundSound(&record, gunner);
    gunner->weaponNumber = held;
}

i32 dcb_FireEmplacedWeapon(dcb* gunner, const Placement* aim) {
    if (!gunner || !aim) return 0;
    dcb* weapon = gunner->mannedWeapon;
    if (!isEmplaced(weapon)) return 0;
    const WeaponDef* w = weapon_GetDef(weaponIndexOf(weapon));
    const u32 flags = w ? w->flags : 0;
    // A muzzle more than 1/64 unit under water does not fire unless the weapon allows it. The
    // empty sound plays instead, and a player's burst is ended.
    if (env_WaterLevel && aim->z < env_WaterLevel - U / 64 && !(flags & WPN_UNDERWATER)) {
        const i32 at[3] = {gunner->place.x, gunner->place.y, gunner->place.z};
        if (w && w->actions[WPN_ACT_EMPTY]) action_PlaySound(w->actions[WPN_ACT_EMPTY], 0, gunner, at);
        if (gunner == player_State.object && gunner->state) gunner->state->burstCount = 0;
        return 0;
    }
    i32 burst = 1;
    // The burst flag is looked at first, so a weapon with both flags fires 3. An automatic weapon
    // gives the player one round at a time and other gunners 7.
    if (flags & WPN_BURST) burst = 3;
    else if (flags & WPN_AUTO) burst = gunner == player_State.object ? 1 : 7;
    dcb_FireBurstRound(gunner, aim, weapon, burst);
    return 1;
}

void dcb_FireMannedWeapon(dcb* soldier) {
    if (!soldier || !isEmplaced(soldier->mannedWeapon)) return;
    dcb* weapon = soldier->mannedWeapon;
    Placement aim{0, 0, 0, soldier->place.yaw, soldier->place.pitch, 0};
    // The muzzle turns with the soldier's heading but not with his pitch, which affects only the
    // direction of the shot.
    const Placement frame{weapon->place.x, weapon->place.y, weapon->place.z, soldier->place.yaw, 0, 0};
    i32 muzzle[3];
    modelPoint(weapon, muzzleIndex(weapon), &frame, muzzle);
    aim.x = muzzle[0], aim.y = muzzle[1], aim.z = muzzle[2];
    dcb_FireEmplacedWeapon(soldier, &aim);
}

void dcb_FireWeaponObject(dcb* weapon) {
    if (!isEmplaced(weapon)) return;
    Placement aim = weapon->place;
    // A destroyed weapon may lie tilted, so the shot follows its matrix's forward axis rather than
    // the heading of its placement.
    if (weapon->flags & DCB_DESTROYED) {
        i32 x[3];
        fxmat_GetXAxis(&weapon->matrix, x);
        aim.yaw = fx_AngleOfVector(x[0], x[1]);
        aim.pitch = fx_AngleOfVector(fx_Hypot(x[0], x[1]), x[2]);
    }
    i32 muzzle[3];
    modelPoint(weapon, muzzleIndex(weapon), &weapon->place, muzzle);
    aim.x = muzzle[0], aim.y = muzzle[1], aim.z = muzzle[2];
    dcb* held = weapon->mannedWeapon;
    // The weapon acts as its own gunner: dcb_FireEmplacedWeapon looks the weapon up through
    // mannedWeapon, which is pointed at itself for the call and then put back.
    weapon->mannedWeapon = weapon;
    dcb_FireEmplacedWeapon(weapon, &aim);
    weapon->mannedWeapon = held;
}

// --- carried objects and powerups ---

void dcb_PickUpPowerup(dcb* organic, dcb* powerup) {
    if (!organic || !powerup) return;
    powerup_RunPickup(organic, powerup);
    dcb_ClearAttachedScars(powerup);
}

void dcb_PickUpCarriedItem(dcb* organic, dcb* item) {
    if (!organic || !item || !item->def) return;
    organic->carriedItem = item;
    // The item keeps its slot and is only hidden, so dcb_DropCarriedItem can show the same record
    // again.
    item->flags |= DCB_HIDDEN | DCB_CHANGED | DCB_NET_DIRTY;
    const i32 id = item->def->typeId;
    if (id == 4091 || id == 4093 || id == 4095) {
        dcb_ClearAttachedScars(item);
        // Dropping replaced the move function with organic_MoveLooseItem, so these types get their
        // own back.
        item->move = item->def->move;
    }
    sound_PlayToward(125, organic->place.x, organic->place.y);
}

void dcb_DropCarriedItem(dcb* carrier) {
    if (!carrier || !carrier->carriedItem) return;
    dcb* it = carrier->carriedItem;
    // Cleared first, so a second call for the same carrier finds nothing to drop.
    carrier->carriedItem = nullptr;
    it->flags &= ~(DCB_HIDDEN | DCB_ON_OBJECT);
    it->flags |= DCB_CHANGED;
    if (carrier->flags & DCB_ON_OBJECT) it->flags |= DCB_ON_OBJECT;
    i32 sh, ch, sp, cp;
    fx_SinCos(carrier->place.yaw, &sh, &ch);
    fx_SinCos(carrier->place.pitch, &sp, &cp);
    // The throw follows the carrier's view at 1/64 unit per tick: 44 fraction bits less 34 leave
    // 10, so a full component is 1024 in 16.16.
    it->vel[0] = static_cast<i32>((static_cast<i64>(ch) * cp) >> 34);
    it->vel[1] = static_cast<i32>((static_cast<i64>(sh) * cp) >> 34);
    it->vel[2] = sp >> 12;
    it->bounce[0] = 16;
    it->move = organic_MoveLooseItem;
    it->place.yaw = carrier->place.yaw + 0x40000000u;
    // Starts half a unit ahead of the carrier and a quarter unit up.
    it->place.x = carrier->place.x + static_cast<i32>((static_cast<i64>(ch) * (U / 2)) >> 22);
    it->place.y = carrier->place.y + static_cast<i32>((static_cast<i64>(sh) * (U / 2)) >> 22);
    it->place.z = carrier->place.z + U / 4;
    if (it->def && (it->def->typeId == 4130 || it->def->typeId == 4086))
        sound_PlayAtPoint(86, it->place.x, it->place.y, it->place.z);
}

i32 dcb_IsAwayFromHome(const dcb* item) {
    if (!item || !item->state) return 0;
    // Height is ignored, so an item that only settled lower still counts as being at home.
    return item->place.x != item->state->home[0] || item->place.y != item->state->home[1];
}

// --- other services ---

void dcb_ResetOnRestart(dcb* o, i32 code) {
    if (!o) return;
    o->classA = code;
    o->damageCause = 0;
    o->restartCounter = 0;
    // Living organics hunting this object forget it, so that a restarted player is not pursued for
    // his former life. Their alert level stays as it was.
    for (u32 i = 0; i < dcb_OrganicCount; ++i) {
        dcb& c = dcb_Organics[i];
        if (&c == o || !live(c) || !c.state || c.state->killTarget != o) continue;
        c.state->killTarget = nullptr;
        c.state->attrib &= ~ATTRIB_ALERTED;
    }
    organic_UpdateNeighbourLists();
}

i32 dcb_ReturnToHome(dcb* o) {
    if (!o || !o->state) return 0;
    const ObjState* s = o->state;
    // Returning early when nothing has moved avoids marking the object for sending again.
    if (o->place.x == s->home[0] && o->place.y == s->home[1] && o->place.z == s->home[2] &&
        o->place.yaw == static_cast<u32>(s->homeHeading))
        return 0;
    o->place.x = s->home[0];
    o->place.y = s->home[1];
    o->place.z = s->home[2];
    o->place.yaw = static_cast<u32>(s->homeHeading);
    o->flags |= DCB_CHANGED | DCB_NET_DIRTY;
    return 1;
}

void dcb_UpdateListener() {
    const dcb* p = player_State.object;
    if (dcb_ListenerOverride) {
        sound_Listener.x = dcb_ListenerOverridePlace.x;
        sound_Listener.y = dcb_ListenerOverridePlace.y;
        sound_Listener.z = dcb_ListenerOverridePlace.z;
        sound_Listener.heading = dcb_ListenerOverridePlace.yaw;
    } else if (p) {
        sound_Listener.x = p->place.x;
        sound_Listener.y = p->place.y;
        sound_Listener.z = p->place.z;
        sound_Listener.heading = p->place.yaw;
    } else {
        // With neither an override nor a player object, the listener keeps its last place.
        return;
    }
    sound_ListenerPos[0] = sound_Listener.x;
    sound_ListenerPos[1] = sound_Listener.y;
    sound_ListenerPos[2] = sound_Listener.z;
}

i32 dcb_FindSupport(dcb* o) {
    // Finds the clearance below the object, up to 8 units, and records what it stands on. Only its
    // neighbour list is searched, so that list has to be up to date.
    if (!o) return 8 * U;
    const i32 from[3] = {o->place.x, o->place.y, o->place.z};
    const i32 to[3] = {o->place.x, o->place.y, o->place.z - 8 * U};
    i32 clearance = 8 * U;
    dcb* support = nullptr;
    for (i32 k = 0; o->neighbours && k < o->neighbourCount; ++k) {
        dcb* n = o->neighbours[k];
        if (!n || n == o || !n->typeIndex) continue;
        // Built anew for each neighbour, so one test's result does not carry into the next.
        SegmentTest seg;
        rounds_BuildSegment(&seg, from, to, o);
        // A nonzero result means no hit; hitDistance is read only after a zero.
        if (rounds_HitTestObjects(n, 1, &seg, 0)) continue;
        if (seg.hitDistance < clearance) {
            clearance = seg.hitDistance;
            // Something further down than 1.125 units limits the clearance but does not count as
            // support.
            if (clearance < 9 * U / 8) support = n;
        }
    }
    o->support = support;
    if (!(o->flags & DCB_ON_OBJECT)) {
        const i32 above = o->place.z - polytrn_GetHeight(o->place.x, o->place.y);
        // Ground nearer than any object wins and removes the support: with an object 1 unit below
        // and the ground half a unit below, the result is half a unit and no support. An object
        // flagged as resting on another skips this.
        if (above < clearance) {
            clearance = above;
            o->support = nullptr;
        }
    }
    return clearance;
}

i32 dcb_FindSupportBelow(dcb* o) {
    if (!o) return 16 * U;
    const i32 from[3] = {o->place.x, o->place.y, o->place.z};
    const i32 to[3] = {o->place.x, o->place.y, o->place.z - 16 * U};
    struct Table {
        dcb* base;
        u32 count;
    } const tables[2] = {{dcb_Decorations, dcb_DecorationCount}, {dcb_Items, dcb_ItemCount}};
    for (const Table& t : tables) {
        SegmentTest seg;
        rounds_BuildSegment(&seg, from, to, o);
        // Decorations come first and a hit there ends the search, even if an item lies closer.
        // With no hit in either table, o->support is left unchanged.
        if (rounds_HitTestSpheres(t.base, t.count, &seg)) continue;
        o->support = &t.base[seg.hitOwner];
        return seg.hitDistance;
    }
    return 16 * U;
}

u32 dcb_FindClearHeading(dcb* o) {
    if (!o) return 0;
    ObjState* s = o->state;
    const u32 angle = s ? static_cast<u32>(s->angle) & 0xFF : 0;  // a mission value cannot run the search on
    // The turning side is drawn once and stored, so later calls keep turning the same way instead
    // of wavering.
    if (s && !(s->attrib & (0x4 | 0x8))) s->attrib |= (fx_Random() & 1) ? 0x4 : 0x8;
    const bool left = !s || (s->attrib & 0x4);
    const u32 step = 1u << 26;  // 1/64 turn
    const u32 start = o->place.yaw + (left ? angle << 24 : 0u - (angle << 24));
    const i32 water = s && (s->attrib & 0x800) ? U / 4 : -1;
    // Steps are 4/256 of a turn, so this covers the mission angle once more plus an eighth of a
    // turn. An angle of 64 allows 24 tries, from 64 to 156 past the current heading.
    const u32 tries = angle / 4 + 8;
    for (u32 k = 0; k < tries; ++k) {
        const u32 h = left ? start + k * step : start - k * step;
        i32 x, y;
        pointAhead(o, h, 8 * U, &x, &y);
        // The near probe allows ground from 1 unit below to half a unit above; the one at 16 units
        // allows 4 below to 3 above, as a slope has longer to climb.
        if (!groundFits(x, y, o->place.z, U / 2, U, water)) continue;
        pointAhead(o, h, 16 * U, &x, &y);
        if (!groundFits(x, y, o->place.z, 3 * U, 4 * U, water)) continue;
        return h;
    }
    // The second search begins 1/16 turn further on and goes all the way round with wider limits,
    // near probe only, and always with a water limit of 0.75 units.
    const u32 second = left ? start + (1u << 28) : start - (1u << 28);
    for (u32 k = 0; k < 128; ++k) {
        const u32 h = left ? second + k * step : second - k * step;
        i32 x, y;
        pointAhead(o, h, 8 * U, &x, &y);
        if (groundFits(x, y, o->place.z, 2 * U, 4 * U, 3 * U / 4)) return h;
    }
    // With no way clear the current heading is returned, which a caller cannot tell from a heading
    // that was found.
    return o->place.yaw;
}
