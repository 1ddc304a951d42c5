// The impact list and its handlers: blasts, knife stabs, medic help and kill zones.
#include "world/rounds_impact.h"

#include <cstring>

#include "cockpit/cockpit_hooks.h"
#include "core/fx.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/render_hooks.h"
#include "shell/gamesetup.h"
#include "units/charattr.h"
#include "units/player.h"
#include "units/units_hooks.h"
#include "world/alert.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/explode.h"
#include "world/los.h"
#include "world/objbehav.h"
#include "world/rounds.h"
#include "world/rounds_hit.h"

// Collects impacts during a tick and turns each into damage, healing or broken parts on the
// objects near it. The two add functions append entries to the shared array, and
// rounds_ProcessImpacts reads each entry's kind to choose a radius, a handler and which of the
// organics, items and decorations tables to search. A handler gets one object at a time with its
// distance, and decides by itself on sight, armour, team and network authority. Entries hold plain
// pointers to objects and ammunition, so those must stay valid until the list has been processed.
RoundImpact rounds_Impacts[IMPACTS_MAX];
i32 rounds_ImpactCount = 0;

namespace {

typedef void (*ImpactHandler)(dcb*, const RoundImpact*, i32, i32);

// One world unit in 16.16 fixed point, so a radius of 10 * UNIT is 655360 and an impact one unit
// away has d = 65536.
constexpr i32 UNIT = 0x10000;

i32 absOf(i32 v) { return v < 0 ? -v : v; }
bool networked() { return GameSetup.networked != 0; }
bool authority() { return GameSetup.authority != 0; }
bool localPlayer(const dcb* o) { return o && o == player_State.object; }

// An ability of the source's character; an impact without a source has none.
bool hasAbility(const dcb* source, u32 bit) {
    return source && charattr_HasAbility(static_cast<i32>(source->characterId), bit) != 0;
}

// Without a source the answer is false, so an impact that belongs to nobody passes the team
// filters and affects both sides.
bool sameTeam(const dcb* o, const dcb* source) { return source && o->team == source->team; }

bool tagIs(const char* tag, const char* name) { return util_EqualNoCase(tag, name); }

// Hit points are stored in 16 bits, so the sum is made in 32 bits and clamped. With 100 hit points
// and 40000 damage the result -39900 is stored as -32768; cut to 16 bits unclamped it would come
// out as 25636 and bring the object back to life.
void takeHitPoints(dcb* o, i32 damage) {
    i32 hp = o->hp - damage;
    if (hp < -32768) hp = -32768;
    if (hp > 32767) hp = 32767;
    o->hp = static_cast<i16>(hp);
}

void think(dcb* o, i32 event) {
    if (o->think) o->think(o, event);
}

// A tree with hit points left remembers where the blast came from.
void treeBlast(dcb* o, const RoundImpact* e) {
    // rounds_ProcessImpacts calls this before the handler, so the hit points tested are those from
    // before this blast, and a tree felled by it still has the place stored.
    if (o->def && tagIs(o->def->aiTag, "tree") && o->hp > 0) {
        o->w95[2] = static_cast<u32>(e->x);
        o->w95[3] = static_cast<u32>(e->y);
        o->w95[4] = static_cast<u32>(e->z);
    }
}

// Sight from the object (and from half a unit above it) to the impact raised half a unit.
bool seesImpact(dcb* o, const RoundImpact* e) {
    const i32 at[3] = {e->x, e->y, e->z + UNIT / 2};
    i32 from[3] = {o->place.x, o->place.y, o->place.z};
    i32 r = los_Check(o, from, nullptr, at);
    if (r == LOS_CLEAR || r == LOS_CLEAR_WATER) return true;
    // A second look from higher up lets an object count as seen when something low hides only its
    // origin. Water between the two points does not block sight in either look.
    from[2] += UNIT / 2;
    r = los_Check(o, from, nullptr, at);
    return r == LOS_CLEAR || r == LOS_CLEAR_WATER;
}

// Blows off every breakable part whose centre lies within the cube of half-size r.
void breakParts(dcb* o, const RoundImpact* e, i32 r) {
    ModelHeader* model = rounds_HitModel(o);
    if (!model || !model->cmodel) return;
    FixMatrix* nodes = rounds_NodeMatrices(model, o);
    const CModel* cm = model->cmodel;
    for (i32 p = 0; p < cm->partCount && p < OBJTYPE_TRANSFORMS; ++p) {
        const CModelPart& part = cm->parts[p];
        if (!(part.flags & CPART_BREAKABLE)) continue;
        // The box holds a low and a high limit for each axis. They are added in 64 bits, so that
        // two large limits of the same sign cannot overflow before the halving.
        const i32 local[3] = {static_cast<i32>((static_cast<i64>(part.box[0]) + part.box[1]) / 2),
                              static_cast<i32>((static_cast<i64>(part.box[2]) + part.box[3]) / 2),
                              static_cast<i32>((static_cast<i64>(part.box[4]) + part.box[5]) / 2)};
        i32 c[3];
        fxmat_TransformPoint(&nodes[p], local, c);
        const i32 at[3] = {e->x, e->y, e->z};
        i32 d[3];
        bool inside = true;
        for (i32 a = 0; a < 3; ++a) {
            d[a] = c[a] - at[a];
            if (absOf(d[a]) > r) inside = false;
        }
        if (!inside) continue;
        // Only the direction from the impact to the part is wanted, so the low 8 bits are dropped
        // before normalising to keep the numbers small.
        i32 dir[3] = {d[0] >> 8, d[1] >> 8, d[2] >> 8};
        fx_Normalize3(&dir[0], &dir[1], &dir[2]);
        dcb_BlowOffPart(o, p, dir, e->x, e->y, e->z);
        alert_AddZone(c[0], c[1], c[2], 20 * UNIT, 0, 0, 0, nullptr);
        o->brokenParts |= 1u << (static_cast<u32>(p) % 32);
        nodes = rounds_NodeMatrices(model, o);  // the burst used the shared transforms
    }
}

void personHit(dcb* o, const RoundImpact* e, i32 d, i32 damage) {
    const u32 q = rounds_ImpactQuarter(o, e->x, e->y);
    // The number is drawn only between 4 and 8 units, because the && stops before fx_Random
    // otherwise. Callers that end up dealing no damage draw one for the same band, so the random
    // sequence advances alike whether or not the person is hurt.
    const u32 sub = (d >= 4 * UNIT && d < 8 * UNIT && fx_Random() < 0x4000) ? 3 : 2;
    takeHitPoints(o, damage);
    o->damageCause = dcb_DamageCauseCode(o, 1, q, sub);
    o->lastAttacker = e->source;
    o->flags |= DCB_HIT;
    // The callback comes after the hit points, cause, attacker and flag are set, so that it finds
    // the complete result of the hit.
    think(o, 2);
    if (localPlayer(o)) player_HitFlash();
}

}  // namespace

// Angles use the whole 32-bit range as one turn. Adding just under an eighth of a turn centres
// quarter 0 on the facing direction, and the top two bits are the quarter. A relative angle of 0
// gives 0x1FFFFFFF >> 30 = 0, 0x40000000 gives 0x5FFFFFFF >> 30 = 1, and 0xF0000000 wraps round to
// 0x0FFFFFFF and gives 0 again.
u32 rounds_ImpactQuarter(const dcb* o, i32 x, i32 y) {
    const u32 angle = fx_AngleOfVector(x - o->place.x, y - o->place.y);
    return (angle - o->place.yaw + 0x1FFFFFFFu) >> 30;
}

// Callers must make sure that this very hit took the hit points from above 0 to below 1, otherwise
// a wreck would score again on each later blast. The value comes from the definition, so damage
// done earlier does not lower it.
void rounds_ScoreKill(dcb* o, dcb* source, bool marker) {
    if (networked() || !localPlayer(source) || !o->def) return;
    const i32 value = o->def->hp * 10;
    player_AddScore(value);
    if (marker) {
        const i32 at[3] = {o->place.x, o->place.y, o->place.z};
        objbehav_AddScoreMarker(value, at, 0);
    }
}

// The entry has no ammunition, angles or direct hit. The returned pointer is good only until the
// list is processed or cleared, since the next tick fills the same slots again.
RoundImpact* rounds_AddImpact(i32 kind, i32 x, i32 y, i32 z, dcb* source) {
    if (rounds_ImpactCount >= IMPACTS_MAX) return nullptr;
    RoundImpact* e = &rounds_Impacts[rounds_ImpactCount++];
    *e = RoundImpact{x, y, z, 0, 0, 0, kind, nullptr, source, nullptr};
    return e;
}

// The placement is copied, so the round itself may be gone by the time the list is processed. The
// kind comes from the ammunition's kzType.
RoundImpact* rounds_AddRoundImpact(const AmmoDef* ammo, const Placement* p, dcb* shooter, dcb* direct) {
    if (rounds_ImpactCount >= IMPACTS_MAX || !ammo || !p) return nullptr;
    RoundImpact* e = &rounds_Impacts[rounds_ImpactCount++];
    *e = RoundImpact{p->x, p->y, p->z, p->yaw, p->pitch, p->roll, ammo->kzType, ammo, shooter, direct};
    return e;
}

// Unlike the end of rounds_ProcessImpacts, which only resets the count, this also wipes the
// entries, so no pointers to old objects stay behind.
void rounds_ClearImpacts() {
    rounds_ImpactCount = 0;
    memset(rounds_Impacts, 0, sizeof rounds_Impacts);
}

void rounds_ProcessImpacts() {
    // The count is read again on each pass, so an impact that a handler appends is dealt with in
    // the same call, as long as the list has room.
    for (i32 i = 0; i < rounds_ImpactCount; ++i) {
        const RoundImpact* e = &rounds_Impacts[i];
        i32 r = 0;
        ImpactHandler handler = nullptr;
        bool organics = false, items = false, decorations = false;
        // A kind not listed here, such as 0 or 4, leaves the handler null and is dropped below.
        // The same happens to medic help from a source without the ability and to a kill zone with
        // no ammunition or a zero radius.
        switch (e->kind) {
        case 1: case 3: case 7:
            r = 10 * UNIT, handler = rounds_BlastDamage, organics = items = decorations = true;
            break;
        case 5: r = 12 * UNIT, handler = rounds_BlastDamage, organics = items = decorations = true; break;
        case 9: r = 10 * UNIT, handler = rounds_BlastDamage, organics = true; break;
        case 10: r = 10 * UNIT, handler = rounds_BlastDamage, items = true; break;
        case 11: r = 10 * UNIT, handler = rounds_BlastDamage, decorations = true; break;
        case 2: r = hasAbility(e->source, 4) ? 2 * UNIT : UNIT, handler = rounds_KnifeDamage, organics = true; break;
        case 6:
            if (hasAbility(e->source, 8)) r = 2 * UNIT, handler = rounds_MedicHeal, organics = true;
            break;
        case 8: case 12:
            if (e->ammo && e->ammo->kzMaxRadius)
                r = e->ammo->kzMaxRadius, handler = rounds_KillZoneDamage, organics = items = decorations = true;
            break;
        case 13: r = UNIT, handler = rounds_BlastDamage, organics = true; break;
        default: break;
        }
        if (!handler) continue;
        // Kinds 9 to 11 reach as far as the source's model (an impact without a source
        // keeps the kind's radius).
        const ModelHeader* sourceModel = e->source ? rounds_HitModel(e->source) : nullptr;
        const bool sourceRadius = e->kind >= 9 && e->kind <= 11 && sourceModel;
        if (organics) {
            // This range is wider than the damage radius: a 10 unit blast gives b = 30 units. Hit
            // credit and the "org1" counters below apply out to b, while the handler runs only
            // within rr. The sum is 64-bit because a kill zone's radius comes from the ammunition
            // data.
            const i64 b = 2 * static_cast<i64>(r) + 10 * UNIT;
            const i32 rr = sourceRadius && e->kind == 9 ? sourceModel->boundingRadius : r;
            for (u32 k = 0; k < dcb_OrganicCount; ++k) {
                dcb* o = &dcb_Organics[k];
                if (!o->typeIndex || o == e->direct) continue;
                // With this option set, the source's team mates are left out but the source itself
                // is not. Kind 6 is exempt, since medic help works on team mates only.
                if ((GameSetup.optionBits & 0x200) && e->source && o != e->source && sameTeam(o, e->source) &&
                    e->kind != 6)
                    continue;
                const i32 d3[3] = {absOf(o->place.x - e->x), absOf(o->place.y - e->y), absOf(o->place.z - e->z)};
                if (d3[0] > b || d3[1] > b || d3[2] > b || o->spawnProtection) continue;
                const i32 d = fx_ApproxDist3(d3[0], d3[1], d3[2]);
                if (d > b) continue;
                // Credit is given before the handler runs, so a person killed by this impact still
                // counts as alive in the test.
                if ((o->flags & DCB_HUMAN) && !(o->flags & DCB_DESTROYED)) server_CreditHit(o, e->source);
                if (d < rr) handler(o, e, d, rr);
                if (o->def && tagIs(o->def->moveTag, "org1")) {
                    // Both steps test before they add, so the counters can end above their limits:
                    // the first can go from 3 to 5, and the second goes 0, 10, 20, 30 and then
                    // stops.
                    if (o->w131[0] < 4) o->w131[0] += 2;
                    if (o->w131[1] < 25) o->w131[1] += 10;
                }
            }
        }
        if (items) {
            const i32 rr = sourceRadius && e->kind == 10 ? sourceModel->boundingRadius : r;
            for (u32 k = 0; k < dcb_ItemCount; ++k) {
                dcb* o = &dcb_Items[k];
                ModelHeader* m = rounds_HitModel(o);
                if (!o->typeIndex || !m) continue;
                // rounds_BlastDamage has its own team test, but only after it has broken parts
                // off. Skipping the object here in network games spares the parts too.
                if (networked() && o->def && (o->def->attrib & ATTR_SND) && sameTeam(o, e->source)) continue;
                // The distance passed on is measured to the object's centre and can exceed rr:
                // half a width of 3 units and a radius of 10 let d reach 13. rounds_KillZoneDamage
                // then drops whatever lies beyond its own radius.
                const i64 reach = static_cast<i64>(m->halfWidth) + rr;
                const i32 d3[3] = {absOf(o->place.x - e->x), absOf(o->place.y - e->y), absOf(o->place.z - e->z)};
                if (d3[0] > reach || d3[1] > reach || d3[2] > reach) continue;
                const i32 d = fx_ApproxDist3(d3[0], d3[1], d3[2]);
                if (d > reach) continue;
                treeBlast(o, e);
                handler(o, e, d, rr);
            }
        }
        if (decorations) {
            const i32 rr = sourceRadius && e->kind == 11 ? sourceModel->boundingRadius : r;
            for (u32 k = 0; k < dcb_DecorationCount; ++k) {
                dcb* o = &dcb_Decorations[k];
                ModelHeader* m = rounds_HitModel(o);
                if (!o->typeIndex || !m) continue;
                if (networked() && o->def && (o->def->attrib & ATTR_SND) && sameTeam(o, e->source)) continue;
                // Decorations are measured to the edge of their box and not to the centre. A
                // centre 12 units away on one axis with a half width of 5 counts as 7, and an
                // impact within the box on all axes as 0. Yaw plays no part, as x and y share the
                // half width.
                auto outside = [](i32 d, i32 half) { return d > half ? d - half : 0; };
                const i32 d3[3] = {outside(absOf(o->place.x - e->x), m->halfWidth),
                                   outside(absOf(o->place.y - e->y), m->halfWidth),
                                   outside(absOf(o->place.z - e->z), m->halfHeight)};
                if (d3[0] > rr || d3[1] > rr || d3[2] > rr) continue;
                const i32 d = fx_ApproxDist3(d3[0], d3[1], d3[2]);
                if (d > rr) continue;
                treeBlast(o, e);
                handler(o, e, d, rr);
            }
        }
    }
    rounds_ImpactCount = 0;
}

void rounds_BlastDamage(dcb* o, const RoundImpact* e, i32 d, i32 r) {
    if (!rounds_HitModel(o) || !o->def) return;
    if (e->kind == 7 && localPlayer(o)) return;
    // On a networked machine without authority a person falls through to the code below, which may
    // break parts off and then returns before it touches hit points.
    if (o->def->kind == ITEM_PERSON && (!networked() || authority())) {
        if (o->flags & DCB_DESTROYED) return;
        if (!seesImpact(o, e)) {
            if (e->kind == 1) return;
            // Cover counts as double the distance, which often puts the person out of the radius
            // altogether. Large values go straight to the maximum, because doubling them would
            // overflow.
            d = d > 0x3FFFFFFF ? 0x7FFFFFFF : d * 2;
        }
        if (d < r) {
            const i64 m = e->kind == 5 ? 6144 : 1536;
            // Damage falls in a straight line from m at the centre to 0 at the radius. With r at
            // 10 units and m = 1536, a distance of 5 units gives 768; at 9.5 units the 76 is
            // raised to the minimum of 192.
            i32 damage = static_cast<i32>((static_cast<i64>(r) - d) * m / r);
            if (damage < 192) damage = 192;
            personHit(o, e, d, damage);
        } else {
            // The quarter and sub-index draw their number all the same.
            if (d >= 4 * UNIT && d < 8 * UNIT) fx_Random();
        }
        return;
    }
    // Parts break before the authority test, so a networked machine without authority shows them
    // flying off while it leaves the hit points alone.
    breakParts(o, e, r);
    if (networked() && !authority()) return;
    if (networked() && o->def->kind == ITEM_BUILDING && !GameSetup.destroyBuildings) return;
    if ((o->def->attrib & ATTR_SND) && sameTeam(o, e->source)) return;
    i32 level, damage;
    if (e->kind == 3) {
        level = 2;
        damage = 8192 - d / 64;
    } else if (e->kind == 5 || (e->kind >= 9 && e->kind <= 11)) {
        level = 3;
        damage = 32768 - d / 64;
    } else {
        level = 0;
        // The fall-off does not depend on the radius: this reaches 0 at 8 units, as the kind 3
        // line does, while the kind 5 line still gives 20480 at 12 units. Anything negative is
        // raised to 0 further down.
        damage = 2048 - d / 256;
    }
    // An impact within a building's box counts one level more than one outside; other objects
    // always get that level. A building with armour2 of 3 ignores a kind 3 impact outside (0 + 2)
    // but is hurt by one inside (1 + 2).
    i32 inside = 1;
    if (o->def->kind == ITEM_BUILDING) {
        inside = 0;
        ModelHeader* m = rounds_HitModel(o);
        if (m && m->cmodel) {
            FixMatrix mat, inv;
            // The object's own scale goes before the definition's, and 0 in both means unscaled.
            // The inverse matrix then brings the impact into model space, where the box can be
            // compared axis by axis.
            const i32 scale = o->scale ? o->scale : o->def->scale;
            if (scale) fxmat_FromPlacementScaled(&mat, &o->place, scale);
            else fxmat_FromPlacement(&mat, &o->place);
            if (scale) fxmat_InvertScaled(&mat, &inv, scale);
            else fxmat_Invert(&mat, &inv);
            const i32 at[3] = {e->x, e->y, e->z};
            i32 l[3];
            fxmat_InverseTransformPoint(&inv, at, l);
            const i32* b = m->cmodel->box;
            inside = l[0] > b[0] && l[0] < b[1] && l[1] > b[2] && l[1] < b[3] && l[2] > b[4] && l[2] < b[5];
        }
    }
    if (o->def->armour2 > inside + level) return;
    if (!seesImpact(o, e)) {
        if (e->kind == 1) return;
        damage /= 2;
    }
    if (damage < 0) damage = 0;
    const i32 before = o->hp;
    takeHitPoints(o, damage);
    o->lastAttacker = e->source;
    think(o, 2);
    if (!networked() && before > 0 && o->hp < 1) rounds_ScoreKill(o, e->source, true);
}

// The damage is fixed, so distance and radius go unused; the organics pass has already made sure
// the person is in reach. The one who stabs cannot hurt himself.
void rounds_KnifeDamage(dcb* o, const RoundImpact* e, i32, i32) {
    if (!o->def || o->def->kind != ITEM_PERSON || (o->flags & DCB_DESTROYED) || o == e->source) return;
    const u32 q = rounds_ImpactQuarter(o, e->x, e->y);
    takeHitPoints(o, 1536);
    o->lastAttacker = e->source;
    o->damageCause = dcb_DamageCauseCode(o, 2, q, 1);
    o->flags |= 0x10400;
    think(o, 3);
}

// Only a fallen team mate who has not been saved before can be helped, and only while the medic is
// on his feet. The rest is left to server_MedicArrived.
void rounds_MedicHeal(dcb* o, const RoundImpact* e, i32, i32) {
    dcb* medic = e->source;
    if (!medic || o == medic || !o->def || o->def->kind != ITEM_PERSON) return;
    if (o->team != medic->team || !(o->flags & DCB_DESTROYED) || o->medicSaved) return;
    if (medic->flags & DCB_DESTROYED) return;
    server_MedicArrived(o, medic);
}

void rounds_KillZoneDamage(dcb* o, const RoundImpact* e, i32 d, i32) {
    const AmmoDef* a = e->ammo;
    if (!a || !rounds_HitModel(o) || !o->def || (o->flags & DCB_DESTROYED)) return;
    if (networked() && !authority()) return;
    if (networked() && o->def->kind == ITEM_BUILDING && !GameSetup.destroyBuildings) return;
    if ((o->def->attrib & ATTR_SND) && sameTeam(o, e->source)) return;
    const i32 maxR = a->kzMaxRadius, minR = a->kzMinRadius;
    if (d > maxR) return;
    i64 damage = a->kzDamage;
    // Full damage holds out to the inner radius and then falls in a straight line to 0 at the
    // outer one. With kzDamage 1000, radii of 2 and 10 units and d at 6 units, 500 is left, and
    // armour of 100 brings it to 400.
    if (d > minR && maxR > minR) damage = damage * (static_cast<i64>(maxR) - d) / (static_cast<i64>(maxR) - minR);
    damage -= o->def->armour;
    if (damage < 0) damage = 0;
    if (o->def->kind == ITEM_PERSON) {
        // Armour can absorb all the damage. The person is then not marked as hit and gets no
        // event, but the number personHit would have drawn is still drawn.
        if (damage > 0) personHit(o, e, d, static_cast<i32>(damage));
        else if (d >= 4 * UNIT && d < 8 * UNIT) fx_Random();
        return;
    }
    breakParts(o, e, maxR);
    const i32 before = o->hp;
    takeHitPoints(o, static_cast<i32>(damage));
    o->lastAttacker = e->source;
    think(o, 2);
    const i32 at[3] = {e->x, e->y, e->z};
    static const char* const glass[4] = {"GLASS1", "GLASS2", "GLASS3", "GLASS4"};
    for (const char* g : glass) scar_BreakGlassInRadius(o, at, maxR, g);
    if (before > 0 && o->hp < 1) rounds_ScoreKill(o, e->source, false);
}
