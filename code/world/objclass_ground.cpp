// The ground-object classes.
#include "world/objclass_ground.h"

#include <cstring>
#include <strings.h>

#include "audio/sndtrig.h"
#include "audio/sound.h"
#include "core/fx.h"
#include "core/fxmat.h"
#include "cockpit/cockpit_hooks.h"
#include "net/net_hooks.h"
#include "render/model.h"
#include "render/ptl.h"
#include "render/ptlpool.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/shell_hooks.h"
#include "terrain/polytrn_ground.h"
#include "terrain/tilecache.h"
#include "world/alert.h"
#include "world/door.h"
#include "world/event.h"
#include "world/explode.h"
#include "world/mission.h"
#include "world/objclass.h"
#include "world/objclass_move.h"
#include "world/rounds.h"
#include "world/rounds_impact.h"
#include "world/world_hooks.h"
#include "world/dcb.h"

namespace {

// Runs the life of ground objects: buildings, towers, doors, explosives, sound sources, trees, the
// locomotive and soldiers. A think function receives an event, takes one step and sets thinkTimer
// to the ticks until its next turn. The side with authority finds deaths from the hit points and
// reports them through the server calls, while the other side mostly waits for the killed event
// and shows the result. DCB_DESTROYED and DCB_HUSK record how far a death has gone, so later calls
// do not repeat its steps. The class words of an object are reused, with a different meaning in
// different classes.
constexpr i32 UNIT = 0x10000;

i32 iabs(i32 v) { return v < 0 ? -v : v; }
// Dead means the hit points are used up, destroyed means the death has been handled. The think
// functions look for dead but not yet destroyed to run the death steps once.
bool dead(const dcb* o) { return o->hp <= 0; }
bool destroyed(const dcb* o) { return (o->flags & DCB_DESTROYED) != 0; }
// A 16-bit random value shifted by 14 gives 0 to 3, so the period is 320, 384, 448 or 512 ticks.
i32 randomPeriod() { return ((fx_Random() >> 14) + 5) * 64; }

// The blast is credited to the last attacker, or to the object itself when there is none. The
// raise goes into a copy of the placement, so the object stays where it is.
void bigBoom(dcb* o, i32 size, i32 raise) {
    Placement p = o->place;
    p.z += raise;
    server_SendBigBoom(o->lastAttacker ? o->lastAttacker : o, &p, size);
}

}  // namespace

bool objclass_Authority() { return GameSetup.authority != 0; }

void objclass_DeathSound(dcb* o) {
    if (!o->def || !o->def->deathSound[0]) return;
    SndTrigSet* s = sndtrig_FindSet(o->def->deathSound, sound_DefaultBank);
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    if (s) sound_PlaySetAt(s, at, 255);
}

void objclass_DeathParticles(dcb* o) {
    if (o->def && o->def->particleDeath[0])
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, o->def->particleDeath);
}

// Zero means not stamped yet, so tick 0 is stored as 1. A second call keeps the first time.
void objclass_Stamp(dcb* o) {
    if (!o->destroyedAt) o->destroyedAt = gameloop_GameTick ? gameloop_GameTick : 1;
}

void objclass_KillItem(dcb* o, i32 kind) { server_SendKillItem(o, kind); }

void objclass_Objective(dcb* o) { server_ObjectiveDestroyed(o->lastAttacker, o); }

void objclass_InterruptSound(dcb* o, i32 second) {
    if (!o->def) return;
    const u32 id = second ? o->def->interruptSound2 : o->def->interruptSound;
    if (id) sound_PlayAt(static_cast<int>(id), o->place.x, o->place.y, o->place.z + 4 * UNIT, o);
}

// Returns 1 when there is a goal. Without one all four outputs are zero, and a caller may pass
// null for those it does not want. The goal type decides where the goal comes from and whether
// height counts in the distance.
i32 objclass_GetGoalVector(dcb* o, u32* heading, i32* distance, i32* radius, u32* waypointHeading) {
    u32 h = 0, wh = 0;
    i32 d = 0, r = 0, got = 0;
    const ObjState* s = o ? o->state : nullptr;
    if (s) {
        const dcb* goal = nullptr;
        i32 flat = 0;
        switch (s->goalType) {
            case 1:
                // A path marker is a flat goal: height is ignored, and the marker's classA is the
                // radius within which it counts as reached.
                if (const dcb* m = mission_GetPathMarker(static_cast<i32>(s->path), static_cast<i32>(s->waypoint))) {
                    goal = m, flat = 1;
                    r = m->classA;
                    wh = m->place.yaw;
                }
                break;
            case 3:
                // For this goal type the waypoint word holds an object id. Comparing it with the
                // followed object's id rejects a slot that has since been given to another object.
                if (s->followed && s->followed->typeIndex && s->followed->objectId == s->waypoint) goal = s->followed;
                r = 16 * UNIT;
                break;
            case 5:
            case 7:
                if (s->followed && s->followed->typeIndex) goal = s->followed;
                r = UNIT;
                break;
            case 6:
                // This goal has no target object, so it reports success with heading and distance
                // zero, which lies within the radius of one unit.
                got = 1;
                r = UNIT;
                break;
            default:
                break;
        }
        if (goal) {
            const i32 dx = goal->place.x - o->place.x, dy = goal->place.y - o->place.y;
            const i32 ax = iabs(dx), ay = iabs(dy);
            // The flat distance is the longer side plus half the shorter: 4 and 3 units give 5.5
            // where the true value is 5. It can be too long but not too short.
            d = flat ? (ax > ay ? ax + ay / 2 : ay + ax / 2) : fx_ApproxDist3(ax, ay, iabs(goal->place.z - o->place.z));
            h = fx_AngleOfVector(dx, dy);
            got = 1;
        }
        // Types that set a radius before their target was checked must not report it when that
        // target is gone.
        if (!got) r = 0;
    }
    if (heading) *heading = h;
    if (distance) *distance = d;
    if (radius) *radius = r;
    if (waypointHeading) *waypointHeading = wh;
    return got;
}

// Sets the next think and moves the state timers on by the same ticks. Four of them count up, two
// count down and stop at zero, and the last pair depends on whether the target is in sight.
void objclass_PlayerTimers(dcb* o, i32 ticks) {
    o->thinkTimer = ticks;
    if (ObjState* s = o->state) {
        s->continueTimer += static_cast<u32>(ticks);
        s->nextCheck += static_cast<u32>(ticks);
        s->fourthTimer += ticks;
        s->fifthTimer += ticks;
        s->moveTimer = s->moveTimer > ticks ? s->moveTimer - ticks : 0;
        s->secondTimer = s->secondTimer > ticks ? s->secondTimer - ticks : 0;
        // A value of 128 or more means the target is in sight. The accuracy timer then gains three
        // quarters of the ticks, 48 for 64, and the other timer restarts; out of sight the roles
        // swap.
        if (s->attrib >= 128) {
            s->accuracyTimer += static_cast<u32>(ticks * 3 / 4);
            s->noLosTimer = 0;
        } else {
            s->accuracyTimer = 0;
            s->noLosTimer += static_cast<u32>(ticks);
        }
    }
    o->flags |= DCB_CHANGED;
}

namespace {

// The centre of a face of a collision part in model space (16.16).
void faceCentre(const CModelPart& part, const CModelTri& t, i32* out) {
    // Vertices are in 1/256 units, so a shift by 8 makes 16.16, done in 64 bits to avoid overflow.
    // With x values 256, 512 and 768 the sum 1536 becomes 393216, and a third of it is 131072, or
    // 2 units. A vertex index out of range adds nothing, yet the division stays by three.
    i32 sum[3] = {0, 0, 0};
    for (i32 k = 0; k < 3; ++k) {
        const i32 v = t.v[k];
        if (v < 0 || v >= part.vertexCount) continue;
        sum[0] += part.vertices[v].x, sum[1] += part.vertices[v].y, sum[2] += part.vertices[v].z;
    }
    // 1/256 units, three vertices.
    for (i32 a = 0; a < 3; ++a) out[a] = static_cast<i32>((static_cast<i64>(sum[a]) << 8) / 3);
}

// Gives null for a missing model, a missing collision model or a part number out of range, so
// callers can treat all three as nothing to do.
const CModelPart* partOf(const ModelHeader* m, i32 part) {
    if (!m || !m->cmodel || part < 0 || part >= m->cmodel->partCount) return nullptr;
    return &m->cmodel->parts[part];
}

// An object with a fixed matrix keeps the one it has. Otherwise the matrix is rebuilt from the
// placement, and a scale of zero means no scaling.
void matrixOf(dcb* o) {
    if (o->flags & DCB_MATRIX_FIXED) return;
    if (o->scale) fxmat_FromPlacementScaled(&o->matrix, &o->place, o->scale);
    else fxmat_FromPlacement(&o->matrix, &o->place);
}

}  // namespace

void objclass_SpawnPartFlamesSparse(dcb* o, i32 part, i32 step) {
    // The husk's parts are used when there is a husk, so the part number has to make sense in that
    // model too.
    ModelHeader* m = o->huskModel ? o->huskModel : o->model;
    const CModelPart* p = partOf(m, part);
    if (!p || p->triCount <= 0 || step < 1) return;
    matrixOf(o);
    i32 w[3] = {o->place.x, o->place.y, o->place.z};
    // A random first face varies which faces burn. With 10 faces, step 4 and start 1, the flames
    // stand on faces 1, 5 and 9. A start beyond the last face lights none and leaves the smoke at
    // the object's origin.
    const i32 start = step > 1 ? fx_Random() % step : 0;
    for (i32 f = start; f < p->triCount; f += step) {
        i32 c[3];
        faceCentre(*p, p->tris[f], c);
        fxmat_TransformPoint(&o->matrix, c, w);
        ptl_SpawnEffectByName(o, nullptr, w[0], w[1], w[2], "Effect_Flame");
    }
    // After the loop the point still holds the last burning face, so the smoke rises from there.
    ptl_SpawnEffectByName(o, nullptr, w[0], w[1], w[2], "Effect_Smoke");
}

// Works as the sparse version with a step of 1: a flame on each face of the part, and the smoke at
// the last one.
void objclass_SpawnPartFlames(dcb* o, i32 part) {
    ModelHeader* m = o->huskModel ? o->huskModel : o->model;
    const CModelPart* p = partOf(m, part);
    if (!p || p->triCount <= 0) return;
    matrixOf(o);
    i32 w[3] = {o->place.x, o->place.y, o->place.z};
    for (i32 f = 0; f < p->triCount; ++f) {
        i32 c[3];
        faceCentre(*p, p->tris[f], c);
        fxmat_TransformPoint(&o->matrix, c, w);
        ptl_SpawnEffectByName(o, nullptr, w[0], w[1], w[2], "Effect_Flame");
    }
    ptl_SpawnEffectByName(o, nullptr, w[0], w[1], w[2], "Effect_Smoke");
}

void objclass_TreeFallPieces(dcb* tree, i32 part) {
    const CModelPart* p = partOf(tree->model, part);
    if (!p || p->triCount <= 0) return;
    matrixOf(tree);
    // An origin of all zeros counts as no known hit, and the pieces then fly outward from the
    // tree's own position.
    const bool fromHit = tree->hitOrigin[0] || tree->hitOrigin[1] || tree->hitOrigin[2];
    // 150 pieces spread evenly over the faces, in 1/256 faces.
    const i64 stepFaces = static_cast<i64>(p->triCount) * 256 / 150;
    // Works for few faces and for many. With 300 faces the step is 512, so every second face
    // throws a piece; with 30 it is 51, so a face throws about five. The remainder keeps the index
    // in range.
    i64 at = 0;
    for (i32 n = 0; n < 150; ++n, at += stepFaces) {
        const CModelTri& t = p->tris[(at >> 8) % p->triCount];
        i32 c[3], w[3];
        faceCentre(*p, t, c);
        fxmat_TransformPoint(&tree->matrix, c, w);
        PtlRound aim{};
        if (fromHit) {
            // The piece flies away from the hit: yaw along the flat line from the hit origin to
            // the face, pitch from that line's length and the height difference.
            const i32 dx = w[0] - tree->hitOrigin[0], dy = w[1] - tree->hitOrigin[1];
            aim.yaw = fx_AngleOfVector(dx, dy);
            aim.pitch = fx_AngleOfVector(fx_ApproxDist3(iabs(dx), iabs(dy), 0), w[2] - tree->hitOrigin[2]);
        } else {
            aim.yaw = fx_AngleOfVector(w[0] - tree->place.x, w[1] - tree->place.y);
            aim.pitch = 0x2cffffd3;
        }
        // Material 17 picks the foliage effect, which is also given the tree as its source; other
        // faces throw wood without a source.
        const bool foliage = t.material == 17;
        ptl_SpawnEffectByName(foliage ? tree : nullptr, &aim, w[0], w[1], w[2],
                              foliage ? "Effect_TreeFoliageExp" : "Effect_TreeWoodExp");
    }
}

// The pieces are thrown before the flags change. Setting DCB_HUSK here is what keeps tree_Think on
// the authority side from felling the tree again. The scorch box comes from classA: at 3 units it
// reaches 6 units to each side and 3 up and down.
void objclass_DestroyTree(dcb* tree) {
    const i32 parts = tree->model && tree->model->cmodel ? tree->model->cmodel->partCount : 0;
    for (i32 p = 0; p < parts; ++p) objclass_TreeFallPieces(tree, p);
    objclass_SpawnPartFlames(tree, 1);
    dcb_ClearAttachedScars(tree);
    tree->flags |= DCB_DESTROYED | DCB_HUSK;
    objclass_Stamp(tree);
    tree->thinkTimer = 1024;
    const i32 a = tree->classA;
    const i32 lo[3] = {tree->place.x - 2 * a, tree->place.y - 2 * a, tree->place.z - a};
    const i32 hi[3] = {tree->place.x + 2 * a, tree->place.y + 2 * a, tree->place.z + a};
    polytrn_RemoveScorches(lo, hi);
}

// Walks round the rectangle and returns how many points were written, at most the given limit.
// Heights are zero, so the points lie on the model's base plane.
i32 objclass_FootprintPoints(i32 minX, i32 minY, i32 maxX, i32 maxY, i32 (*out)[3], i32 most) {
    i32 n = 0;
    auto side = [&](i32 x0, i32 y0, i32 x1, i32 y1) {
        // Sides run along the axes, so the sum of the differences is the length. A side gets a
        // point per 6 whole units but at least two, and leaves out its end because the next side
        // starts there. A 30 by 12 unit box gives 5 + 2 + 5 + 2 = 14 points.
        const i64 len = static_cast<i64>(iabs(x1 - x0)) + iabs(y1 - y0);
        i32 steps = static_cast<i32>(len / (6 * UNIT));
        if (steps < 2) steps = 2;
        for (i32 k = 0; k < steps && n < most; ++k, ++n) {
            out[n][0] = static_cast<i32>(x0 + (static_cast<i64>(x1 - x0) * k) / steps);
            out[n][1] = static_cast<i32>(y0 + (static_cast<i64>(y1 - y0) * k) / steps);
            out[n][2] = 0;
        }
    };
    side(minX, minY, maxX, minY);
    side(maxX, minY, maxX, maxY);
    side(maxX, maxY, minX, maxY);
    side(minX, maxY, minX, minY);
    return n;
}

// --- buildings ---

namespace {

constexpr i32 kFootprintMost = 512;

void buildingDeathEffect(dcb* o) {
    if (!o->def || !o->def->particleDeath[0] || !o->model || !o->model->cmodel) return;
    // The box stores the smaller and larger x first and then the two y values, hence the order 0,
    // 2, 1, 3 in the call below.
    const i32* b = o->model->cmodel->box;
    // Static to keep the 6 KB off the stack, so this function must not run twice at the same time.
    static i32 pts[kFootprintMost][3];
    const i32 n = objclass_FootprintPoints(b[0], b[2], b[1], b[3], pts, kFootprintMost);
    const i32 effect = ptl_FindDefinition(o->def->particleDeath);
    if (!effect) return;
    for (i32 i = 0; i < n; ++i) {
        i32 w[3];
        // Relies on the object's matrix being current; buildingThink rebuilds it before coming
        // here.
        fxmat_TransformPoint(&o->matrix, pts[i], w);
        dcb_SpawnImpact(effect, w[0], w[1], w[2], o, nullptr);
    }
}

// The building family's steps after the event handling; `crane` hooks the partner fall.
void buildingThink(dcb* o, i32 event, bool crane) {
    if (!o->model || !o->model->cmodel) return;
    // 1.
    if (event == OBJEV_KILLED) {
        // A death reported by event: the flags are set and the hit points cleared here, so the
        // authority branch further down does not treat it as a new death and report it again.
        objclass_DeathSound(o);
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED | DCB_HUSK;
        o->hp = 0;
        o->destroyedAt = gameloop_GameTick;
        if (crane) cran_PartnerFalls(o);
    } else if (event == OBJEV_TICK && !destroyed(o) && !dead(o)) {
        // A live building with an ambient sound plays it on its tick and leaves early, so the
        // random period is not replaced by the idle time set at the end.
        if (o->def && o->def->interruptSound) {
            sound_PlayAt(static_cast<int>(o->def->interruptSound), o->place.x, o->place.y, o->place.z + 4 * UNIT, o);
            o->thinkTimer = randomPeriod();
            return;
        }
        o->thinkTimer = 16;
    }
    // 2.
    fxmat_FromPlacement(&o->matrix, &o->place);
    // 3, 4.
    if (destroyed(o)) {
        // classA counts the steps of the collapse. Step 0 starts the effect and raises the alert,
        // and the next think comes 8 ticks later. After 64 steps, about 512 ticks, the building
        // turns into a resting husk that thinks every 64 ticks.
        if (o->classA < 64) {
            if (o->classA == 0) {
                buildingDeathEffect(o);
                alert_AddZone(o->place.x, o->place.y, o->place.z, 500, o->team, 0, 0, o);
            }
            ++o->classA;
            o->thinkTimer = 8;
        } else {
            o->flags |= DCB_HUSK;
            objclass_Stamp(o);
            o->thinkTimer = 64;
        }
    }
    // 5.
    if (!objclass_Authority()) return;
    // 6, 7.
    if (!destroyed(o) && dead(o)) {
        // The death as found by the side with authority. DCB_DESTROYED is set last among the
        // reports and classA goes back to 0, so the collapse steps above begin at the next think,
        // 16 ticks on.
        objclass_DeathSound(o);
        rounds_AddImpact(9, o->place.x, o->place.y, o->place.z, o);
        rounds_AddImpact(10, o->place.x, o->place.y, o->place.z, o);
        dcb_ClearAttachedScars(o);
        objclass_KillItem(o, 0);
        objclass_Objective(o);
        o->flags |= DCB_DESTROYED | DCB_HUSK | DCB_CHANGED;
        objclass_Stamp(o);
        o->classA = 0;
        o->thinkTimer = 16;
        if (crane) cran_PartnerFalls(o);
    } else if (!destroyed(o)) {
        o->thinkTimer = 1920;
    }
}

// The name must end, or continue with a dot, right after the match. Without that test "scrane"
// would also accept "scrane2", and a crane half could pair with its own kind.
bool modelNamed(const ModelHeader* m, const char* name) {
    if (!m) return false;
    const size_t n = strlen(name);
    return strncasecmp(m->name, name, n) == 0 && (m->name[n] == 0 || m->name[n] == '.');
}

}  // namespace

void bld2_Think(dcb* o, i32 event) { buildingThink(o, event, false); }

// Pairs the two halves of a crane: a decoration at exactly the same x and y with the other half's
// model. Both sides are linked at once, so the partner skips its own search. An unpaired half
// searches all decorations again at its next think.
void cran_Link(dcb* o) {
    if (o->linked) return;
    const char* want = modelNamed(o->model, "scrane") ? "scrane2" : modelNamed(o->model, "scrane2") ? "scrane" : nullptr;
    if (!want) return;
    for (u32 i = 0; i < dcb_DecorationCount; ++i) {
        dcb* c = &dcb_Decorations[i];
        if (c == o || !c->typeIndex || c->place.x != o->place.x || c->place.y != o->place.y) continue;
        if (!modelNamed(c->model, want)) continue;
        o->linked = c;
        c->linked = o;
        return;
    }
}

// Acts just for the "scrane" half, which brings its partner down by replacing the partner's move
// function. The type index test guards against a partner whose slot has been emptied.
void cran_PartnerFalls(dcb* o) {
    if (!modelNamed(o->model, "scrane") || !o->linked || !o->linked->typeIndex) return;
    o->linked->move = crane_TopFall;
}

void cran_Think(dcb* o, i32 event) {
    // Linking comes first, so that a death handled in this same call already finds the partner.
    cran_Link(o);
    buildingThink(o, event, true);
}

// --- towers ---

namespace {

// Sections are numbered from 1, so five husk sub-parts give sections 1 to 4. The result is kept
// between 0 and the size limit, which protects the damage array.
i32 towerSections(const dcb* o) {
    i32 n = o->def ? o->def->huskSubParts - 1 : 0;
    if (n > OBJCLASS_TOWER_SECTIONS) n = OBJCLASS_TOWER_SECTIONS;
    return n < 0 ? 0 : n;
}

void towerDamage(dcb* o, const RoundHit* hit) {
    const i32 s = hit->part;
    if (s <= 0 || s > towerSections(o)) return;
    // The damage byte wraps at 256.
    o->sectionDamage[s] = static_cast<u8>(o->sectionDamage[s] + static_cast<u8>(hit->damage));
    // The bit test keeps a section that is already down from being dropped a second time by
    // further hits.
    if (o->sectionDamage[s] > 14 && !(o->fallenSections >> s & 1)) {
        objclass_DropTowerSection(o, s, hit);
        o->flags |= DCB_HUSK;
    }
}

}  // namespace

void towr_Think(dcb* o, i32 event) {
    const RoundHit* hit = rounds_CurrentHit();
    // Without authority the hit is still added up and sections may fall on screen, but whether the
    // tower is destroyed is not decided here.
    if (!objclass_Authority()) {
        if (event == OBJEV_HIT && hit) towerDamage(o, hit);
        o->thinkTimer = 32;
        return;
    }
    if (destroyed(o)) {
        o->thinkTimer = 1024;
        return;
    }
    if (event == OBJEV_HIT && hit) {
        // A part number beyond the husk's sub-parts is no section, so the hit is ignored.
        if (hit->part > (o->def ? o->def->huskSubParts : 0)) {
            o->thinkTimer = 32;
            return;
        }
        towerDamage(o, hit);
    }
    // Searches from the top down for a section with damage below 14. One is enough to keep the
    // tower alive.
    i32 standing = -1;
    for (i32 s = towerSections(o); s >= 1; --s)
        if (o->sectionDamage[s] < 14) {
            standing = s;
            break;
        }
    if (standing < 0) {
        objclass_KillItem(o, -1);
        o->flags |= DCB_DESTROYED;
        o->thinkTimer = 1024;
        o->hp = 0;
    } else {
        // The hit points go back to 100 while a section stands, so the tower's fate depends on the
        // section damage and not on its own hit points.
        o->flags &= ~DCB_DESTROYED;
        o->thinkTimer = 32;
        o->hp = 100;
    }
    objclass_InterruptSound(o, 0);
}

// Splits the tower at a section: a new object takes that section and those above it, and the tower
// keeps the rest. Both use the same model and differ in their fallen-section bits. Returns null
// for a section out of range.
dcb* objclass_DropTowerSection(dcb* t, i32 section, const void* hitRecord) {
    const RoundHit* hit = static_cast<const RoundHit*>(hitRecord);
    const i32 count = towerSections(t);
    if (section < 1 || section > count) return nullptr;
    dcb c{};
    c.typeIndex = t->typeIndex;
    c.def = t->def;
    c.model = t->model;
    c.huskModel = t->huskModel;
    c.huskVariantModel = t->huskVariantModel;
    c.scale = t->scale;
    c.flags = DCB_DESTROYED | DCB_HUSK | DCB_FALLING_SECTION;
    c.hp = 20;
    // The piece does no thinking; towr_Move alone drives its fall.
    c.think = objclass_NullThink;
    c.move = towr_Move;
    // The section's pivot is taken through the tower's matrix, so the piece starts at the joint
    // where it broke off. Without a matching part it starts at the tower's origin.
    fxmat_FromPlacement(&t->matrix, &t->place);
    i32 pivot[3] = {0, 0, 0};
    if (const CModelPart* p = partOf(t->model, section)) memcpy(pivot, p->pivot, sizeof pivot);
    i32 w[3];
    fxmat_TransformPoint(&t->matrix, pivot, w);
    c.place = t->place;
    c.place.x = w[0], c.place.y = w[1], c.place.z = w[2];
    // Bit s marks section s as absent. For section 3 of 5, below is 0b000111 and all is 0b111111,
    // so the piece lacks 0 to 2 and the tower lacks 3 to 5. The comparisons avoid a shift by 32,
    // which the language leaves undefined.
    const u32 below = section >= 32 ? 0xffffffffu : (1u << section) - 1;
    const u32 all = count >= 31 ? 0xffffffffu : (1u << (count + 1)) - 1;
    // Has to come before the tower's own bits change. Otherwise the piece would inherit the
    // sections it is about to carry as already fallen and show nothing.
    c.fallenSections = t->fallenSections | below;
    t->fallenSections |= all & ~below;
    // The number of sections in the piece, 3 in that example. A piece of one section gets the
    // fastest push sideways, and one of three or more the slowest.
    const i32 n = count - section + 1;
    c.fallSpeed = n == 1 ? 0xb60b600 : n == 2 ? 0x16c16c0 : 0x1000000;
    // Falls along the round's heading, or the tower's own without a hit. A full circle is 2^32, so
    // 11930464 is one degree, and the random term turns the fall by -10 to 9 degrees.
    const u32 heading = (hit ? static_cast<u32>(hit->place[3]) : t->place.yaw) +
                        static_cast<u32>((fx_Random() % 20 - 10) * 11930464);
    c.place.yaw = heading;
    const i32 speed = n == 1 ? 4 * UNIT : n == 2 ? 2 * UNIT : UNIT;
    i32 sine = 0, cosine = 0;
    fx_SinCos(heading, &sine, &cosine);
    c.vel[0] = static_cast<i32>((static_cast<i64>(cosine) * speed) >> 22);
    c.vel[1] = static_cast<i32>((static_cast<i64>(sine) * speed) >> 22);
    if (fx_Random() & 0x8000) c.bounce[2] = 240;
    c.bounce[3] = static_cast<u8>(section);
    const i32 half = t->model ? t->model->halfWidth : 0;
    const i32 lo[3] = {t->place.x - half, t->place.y - half, t->place.z};
    const i32 hi[3] = {t->place.x + half, t->place.y + half, t->place.z + (t->model ? t->model->halfHeight * 2 : 0)};
    polytrn_RemoveScorches(lo, hi);
    return dcb_StoreInstance(&c, 0);
}

// --- doors ---

namespace {

// The sound comes from the pivot of the door's own part, or from the object's origin when the
// model has no such part.
void doorSound(dcb* o, const DoorRecord& d, bool opening) {
    i32 at[3] = {o->place.x, o->place.y, o->place.z};
    if (const CModelPart* p = partOf(o->model, static_cast<i32>(d.number))) {
        fxmat_FromPlacement(&o->matrix, &o->place);
        fxmat_TransformPoint(&o->matrix, p->pivot, at);
    }
    if (!o->def) return;
    const u32 id = opening ? o->def->interruptSound : o->def->interruptSound2;
    if (id) sound_PlayAt(static_cast<int>(id), at[0], at[1], at[2], o);
}

}  // namespace

// Changes door states on three events; other events just set the idle time. The movement itself is
// not done here.
void door_Think(dcb* o, i32 event) {
    if (event != OBJEV_TOUCH && event != OBJEV_OPEN_ALL && event != OBJEV_CLOSE_ALL) {
        o->thinkTimer = 1920;
        return;
    }
    const i32 doors = o->def ? (o->def->cls.door.count > ITEMDEF_DOORS_MAX ? ITEMDEF_DOORS_MAX : o->def->cls.door.count) : 0;
    if (doors == 0 || o->firstDoor >= DOOR_RECORDS) {
        o->thinkTimer = 1920;
        return;
    }
    // A touch acts on the doors in the object's mask, bit k for its k-th door. The two events for
    // all doors use a full mask.
    const u32 mask = event == OBJEV_TOUCH ? o->doorMask : 0xffffffffu;
    for (i32 k = 0; k < doors; ++k) {
        const u32 index = o->firstDoor + static_cast<u32>(k);
        if (!(mask >> k & 1) || index >= door_Count) continue;
        DoorRecord& d = door_Records[index];
        // The record must still name this object as its owner. States beyond closing are left
        // alone.
        if (d.owner != o || d.state > DOOR_CLOSING) continue;
        u32 next = d.state;
        switch (event) {
        // A touch works on a door at rest and leaves a moving one alone, whereas the events for
        // all doors also turn a moving door round.
        case OBJEV_TOUCH: next = d.state == DOOR_CLOSED ? DOOR_OPENING : d.state == DOOR_OPEN ? DOOR_CLOSING : d.state; break;
        case OBJEV_OPEN_ALL: next = d.state == DOOR_CLOSED || d.state == DOOR_CLOSING ? DOOR_OPENING : d.state; break;
        case OBJEV_CLOSE_ALL: next = d.state == DOOR_OPENING || d.state == DOOR_OPEN ? DOOR_CLOSING : d.state; break;
        }
        if (next == d.state) continue;
        d.state = next;
        doorSound(o, d, next == DOOR_OPENING);
        // The state has already changed locally on either side. The side with authority then
        // announces it, and the other side sends it as a request.
        if (objclass_Authority()) server_SendDoorStatus(o, d.number, d.state);
        else client_SendReqDoorStatus(o, d.number, d.state);
    }
    o->thinkTimer = 1920;
}

void target_Think(dcb* o, i32 event) {
    if (event != OBJEV_HIT) {
        door_Think(o, event);
        return;
    }
    const RoundHit* hit = rounds_CurrentHit();
    const i32 p = hit ? hit->part : 0;
    const i32 doors = o->def ? o->def->cls.door.count : 0;
    // Only a part that is one of this object's own doors acts.
    if (p >= 1 && p <= ITEMDEF_DOORS_MAX && p <= doors && o->firstDoor < DOOR_RECORDS) {
        const u32 index = o->firstDoor + static_cast<u32>(p - 1);
        if (index < door_Count && door_Records[index].owner == o && door_Records[index].state == DOOR_CLOSED) {
            o->doorMask = 1u << (p - 1);
            door_Think(o, OBJEV_TOUCH);
            return;
        }
    }
    o->thinkTimer = 1920;
}

// --- explosive and simple objects ---

void ibom_Think(dcb* o, i32) {
    if (!objclass_Authority() || destroyed(o)) {
        o->thinkTimer = OBJCLASS_PARKED;
        return;
    }
    // The blast goes off before the flag is set. The next call finds the flag and parks the object
    // for good.
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        bigBoom(o, 60, 0);
        o->flags |= DCB_DESTROYED;
    }
    o->thinkTimer = 32;
}

void flag_Think(dcb* o, i32) {
    o->thinkTimer = 64;
    if (!objclass_Authority()) return;
    // classC and classD hold the position seen at the last think, and classE the thinks left. A
    // flag that moved, or that is at home, gets the full time again, so the count runs just while
    // it lies still away from home.
    const bool still = o->place.x == o->classC && o->place.y == o->classD;
    if (still && dcb_IsAwayFromHome(o)) {
        --o->classE;
    } else {
        // With 64 ticks a second and a think every 64 ticks, the setting counts seconds. Values
        // below 5 are replaced by 210.
        const i32 setting = GameSetup.flagReturnTime;
        o->classE = setting < 5 ? 210 : setting;
    }
    o->classC = o->place.x;
    o->classD = o->place.y;
    if (o->classE > 0) return;
    // Carriers let go before the flag is moved, so nobody still counts as holding a flag that is
    // back home.
    for (u32 i = 0; i < dcb_OrganicCount; ++i)
        if (dcb_Organics[i].typeIndex && dcb_Organics[i].carriedItem == o) dcb_Organics[i].carriedItem = nullptr;
    dcb_ReturnToHome(o);
    server_FlagReturned(o, o->place.x, o->place.y);
    // The count and the remembered position start afresh from home. Otherwise the next think would
    // see a count that has already run out.
    const i32 setting = GameSetup.flagReturnTime;
    o->classE = setting < 5 ? 210 : setting;
    o->classC = o->place.x;
    o->classD = o->place.y;
}

namespace {

// The result tells the caller how soon to think again: after 16 ticks to renew the loop at the
// current place, or after 1920 when there is no loop.
bool refreshLoop(dcb* o) {
    if (!o->def || !o->def->interruptSound2) return false;
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    sound_SetObjectLoop(o, static_cast<int>(o->def->interruptSound2), at, 0, 32, static_cast<u32>(o->loopPitch), 0xFFFF);
    return true;
}

void genericShowDeath(dcb* o) {
    o->flags |= DCB_DESTROYED | DCB_HUSK;
    objclass_Stamp(o);
    objclass_SpawnPartFlames(o, 1);
    dcb_ClearAttachedScars(o);
    objclass_DeathSound(o);
    objclass_DeathParticles(o);
}

// With one stage the death is complete in a single call. With two, the first call marks it
// destroyed, plays sound and particles and waits 32 ticks; the second sets off the blast, lights
// the flames, reports the kill and makes the husk.
void generalThink(dcb* o, i32 event, bool twoStage) {
    if (!objclass_Authority()) {
        if (event == OBJEV_KILLED) {
            genericShowDeath(o);
            o->thinkTimer = 1024;
        } else if (!destroyed(o)) {
            o->thinkTimer = refreshLoop(o) ? 16 : 1920;
        } else {
            o->thinkTimer = 1024;
        }
        return;
    }
    // Tested before the destroyed flag because a husk carries both flags; the other order would
    // report the kill at each think.
    if (o->flags & DCB_HUSK) {
        o->thinkTimer = 1024;
        return;
    }
    if (destroyed(o)) {
        if (twoStage) {
            bigBoom(o, 60, UNIT);
            objclass_SpawnPartFlames(o, 1);
        }
        objclass_KillItem(o, 0);
        o->flags |= DCB_HUSK;
        objclass_Stamp(o);
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        if (!twoStage) objclass_SpawnPartFlames(o, 1);
        dcb_ClearAttachedScars(o);
        o->flags |= twoStage ? DCB_DESTROYED : DCB_DESTROYED | DCB_HUSK;
        objclass_Objective(o);
        objclass_DeathSound(o);
        objclass_DeathParticles(o);
        if (!twoStage) {
            objclass_KillItem(o, 0);
            objclass_Stamp(o);
            o->thinkTimer = 1024;
        } else {
            o->thinkTimer = 32;
        }
        return;
    }
    o->thinkTimer = refreshLoop(o) ? 16 : 1920;
}

}  // namespace

void gnrl_Think(dcb* o, i32 event) { generalThink(o, event, false); }
void gnl2_Think(dcb* o, i32 event) { generalThink(o, event, true); }

void brrl_Think(dcb* o, i32) {
    if (!objclass_Authority()) {
        o->thinkTimer = 1920;
        return;
    }
    // Reached 10 ticks after the barrel died. The object is deleted here, so the function returns
    // without touching its timer.
    if (destroyed(o)) {
        bigBoom(o, 10, 0);
        server_SpawnParticleEffect(o, o->place.x, o->place.y, o->place.z);
        server_DeleteItem(o);
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED;
        o->thinkTimer = 10;
        return;
    }
    o->thinkTimer = 1920;
}

namespace {

void claymoreThink(dcb* o, i32 aliveTimer, bool charge) {
    if (!objclass_Authority()) {
        o->thinkTimer = aliveTimer;
        return;
    }
    // The blast went off in the previous call, two ticks earlier; now the object is removed.
    if (destroyed(o)) {
        server_DeleteItem(o);
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        Placement p = o->place;
        dcb* by = o->lastAttacker ? o->lastAttacker : o;
        // A satchel charge blasts with size 60, a claymore with 30.
        if (charge) server_SendBigBoom(by, &p, 60);
        else server_SendBigBoom(by, &p, 30);
        o->flags |= DCB_DESTROYED;
        o->thinkTimer = 2;
        return;
    }
    o->thinkTimer = aliveTimer;
}

}  // namespace

void clay_Think(dcb* o, i32) { claymoreThink(o, 1024, false); }

void cly2_Think(dcb* o, i32 event) {
    // A trigger just takes the hit points away, and the shared code below then sets off the blast
    // in the same call. It thinks every 32 ticks instead of 1024 so that it notices a trigger in
    // time.
    if (objclass_Authority() && !destroyed(o) && !dead(o) && dcb_ClaymoreTriggered(o)) o->hp = 0;
    claymoreThink(o, 32, false);
    (void)event;
}

void schg_Think(dcb* o, i32) { claymoreThink(o, 1024, true); }

// Other events than the tick stay silent but still draw a new waiting time.
void dec0_Think(dcb* o, i32 event) {
    if (event == OBJEV_TICK) objclass_InterruptSound(o, 0);
    o->thinkTimer = randomPeriod();
}

void smok_Think(dcb* o, i32 event) {
    if (!objclass_Authority()) {
        if (event == OBJEV_KILLED) {
            dcb_ClearAttachedScars(o);
            ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_SmokePuff");
            o->flags |= DCB_DESTROYED | DCB_HUSK;
        }
        o->thinkTimer = (o->flags & DCB_HUSK) ? 1024 : 1920;
        return;
    }
    // With authority a death takes three thinks: the flag first, the puff and the kill report 32
    // ticks later, then rest as a husk.
    if (o->flags & DCB_HUSK) {
        o->thinkTimer = 1024;
    } else if (destroyed(o)) {
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_SmokePuff");
        objclass_KillItem(o, 0);
        o->flags |= DCB_HUSK;
        o->thinkTimer = 32;
    } else if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED;
        o->thinkTimer = 32;
    } else {
        o->thinkTimer = 1920;
    }
}

namespace {

void soundAt(dcb* o, i32 event) {
    if (event == OBJEV_TICK && o->def && o->def->interruptSound)
        sound_PlayAt(static_cast<int>(o->def->interruptSound), o->place.x, o->place.y, o->place.z, o);
}

}  // namespace

void snd0_Think(dcb* o, i32 event) {
    soundAt(o, event);
    // The product shifted by 16 gives 0 to 5, so the sound returns after 20 to 25 times 64 ticks,
    // that is 1280 to 1600.
    o->thinkTimer = (((fx_Random() * 6) >> 16) + 20) * 64;
}

void snd1_Think(dcb* o, i32 event) {
    soundAt(o, event);
    // 8 to 11 times 64 ticks, 512 to 704.
    o->thinkTimer = ((fx_Random() >> 14) + 8) * 64;
}

void snd2_Think(dcb* o, i32 event) {
    soundAt(o, event);
    // One random bit chooses between 192 and 256 ticks.
    o->thinkTimer = (((fx_Random() >> 15) & 1) + 3) * 64;
}

void snd3_Think(dcb* o, i32 event) {
    if (!o->def) {
        o->thinkTimer = 1920;
        return;
    }
    soundAt(o, event);
    // "acceleration" n (stored << 10) and "axle_dist" m (16.16): n x 64 plus up to m x 64 ticks.
    const i64 w1 = static_cast<u32>(o->def->cls.word[1]);
    const i64 w3 = static_cast<u32>(o->def->cls.word[3]);
    // An acceleration of 10 is stored as 10240, and the shift by 4 gives 640 ticks. An axle
    // distance of 2 adds up to 127 more. The product needs 64 bits.
    o->thinkTimer = static_cast<i32>((w1 >> 4) + ((static_cast<i64>(fx_Random()) * w3) >> 26));
}

void tree_Think(dcb* o, i32 event) {
    // This branch has already set the timer for a live tree with a sound; the last line repeats
    // the test in reverse so as not to draw a second period.
    if (event == OBJEV_TICK && !destroyed(o) && o->def && o->def->interruptSound) {
        objclass_InterruptSound(o, 0);
        o->thinkTimer = randomPeriod();
    }
    if (!objclass_Authority()) {
        // A tree already destroyed ignores a repeated killed event, so its pieces do not burst
        // twice.
        if (event == OBJEV_KILLED && !destroyed(o)) objclass_DestroyTree(o);
        if (destroyed(o)) o->thinkTimer = 1024;
        else if (event != OBJEV_TICK || !o->def || !o->def->interruptSound) o->thinkTimer = randomPeriod();
        return;
    }
    if (o->flags & DCB_HUSK) {
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        objclass_KillItem(o, 0);
        objclass_DestroyTree(o);
        return;
    }
    if (event != OBJEV_TICK || !o->def || !o->def->interruptSound) o->thinkTimer = randomPeriod();
}

// --- the locomotive ---

void loco_Think(dcb* o, i32) {
    const i32 at[3] = {o->place.x, o->place.y, o->place.z};
    auto engine = [&] {
        if (o->def && o->def->soundLoops[0])
            sound_SetObjectLoop(o, static_cast<int>(o->def->soundLoops[0]), at, 0, 32, static_cast<u32>(o->loopPitch), 0xFFFF);
    };
    if (!objclass_Authority()) {
        engine();
        o->thinkTimer = 16;
        return;
    }
    if (destroyed(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_HUSK | DCB_CHANGED;
        objclass_Stamp(o);
        o->thinkTimer = 1024;
        return;
    }
    if (dead(o)) {
        dcb_ClearAttachedScars(o);
        o->flags |= DCB_DESTROYED | DCB_CHANGED;
        bigBoom(o, 60, UNIT);
        server_SpawnParticleEffect(o, o->place.x, o->place.y, o->place.z);
        o->classB = 0;
        o->thinkTimer = 16;
        return;
    }
    ObjState* s = o->state;
    const MissionGroupRow* g = o->group < MISSION_GROUPS ? &mission_Groups[o->group] : nullptr;
    const i32 groupSpeed = g ? g->speed : 0;
    u32 heading = 0;
    i32 dist = 0;
    if (s && objclass_GetGoalVector(o, &heading, &dist, nullptr, nullptr)) {
        // classA holds units per second, so a 64th of it is the way covered in one tick.
        const i32 speed = o->classA / 64;
        // The speed words hold units per second; a 64th is travelled per tick.
        o->playerNumber = static_cast<u32>(groupSpeed);
        // A waypoint counts as reached within 16 units, or within two ticks of travel when that is
        // more, which needs a speed above 8 units a tick. Just path goals advance.
        if (!(dist > 16 * UNIT && dist >= 2 * iabs(speed)) && s->goalType == 1 && s->path < MISSION_PATHS) {
            const MissionPath& p = mission_Paths[s->path];
            // Both events are raised before the waypoint number moves on, so they name the point
            // that was reached.
            event_SetGroupReachedWaypoint(o->group, static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
            event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(s->path), static_cast<i32>(s->waypoint));
            bool wrapped = false;
            if (++s->waypoint >= p.count) s->waypoint = 0, wrapped = true;
            // With bit 0 set in its flags the path ends at its last point: the goal is dropped and
            // the wanted speed set to zero. Otherwise the engine starts again at the first point.
            if (wrapped && (p.flags & 1)) {
                s->goalType = 0;
                s->path = 0;
                o->playerNumber = 0;
                o->thinkTimer = 16;
                return;
            }
            // The goal is now the next waypoint, so heading and distance have to be fetched again
            // before the direction is chosen.
            objclass_GetGoalVector(o, &heading, &dist, nullptr, nullptr);
        }
        // The engine runs along its line (north or south): the goal's side of it.
        o->desiredHeading = heading < 0x80000000u ? 0x40000000u : 0xC0000000u;
    } else if (s) {
        s->goalType = 0;
        o->playerNumber = 0;
    }
    // classB remembers the group speed of the last think, so the starting sound plays when it goes
    // from zero to something else and not while the engine keeps running.
    if (o->classB == 0 && groupSpeed != 0) sound_PlayAt(143, o->place.x, o->place.y, o->place.z, o);
    o->classB = groupSpeed;
    o->flags |= DCB_CHANGED;
    o->thinkTimer = 64;
    engine();
}

// --- soldiers ---

void org0_Init(dcb* o) { o->desiredHeading = o->place.yaw; }

void org0_Think(dcb* o, i32 event) {
    o->thinkTimer = 15;
    if (event != OBJEV_HIT && event != OBJEV_KILLED) return;
    const RoundHit* hit = rounds_CurrentHit();
    // The shooter of the current hit comes first; without a hit record the last attacker stands
    // in.
    dcb* attacker = hit ? hit->shooter : o->lastAttacker;
    if (event == OBJEV_HIT) {
        // A hit on a soldier not played by a human alerts him and his whole group.
        if (!(o->flags & DCB_HUMAN)) {
            if (o->state) o->state->alert = 2;
            mission_SetGroupAlert(o->group);
        }
        if (attacker && attacker->typeIndex) {
            o->lastAttacker = attacker;
            o->vel[0] += attacker->vel[0] / 128;
            o->vel[1] += attacker->vel[1] / 128;
        }
    }
    // DCB_HIT marks that the cause of death is stored, so later hits on the body do not change it.
    if (dead(o) && !(o->flags & DCB_HIT)) {
        // A human who kills a member of his own team is marked as hostile to all.
        if (attacker && (attacker->flags & DCB_HUMAN) && attacker->team == o->team && attacker->state)
            attacker->state->attrib |= OBJSTATE_HOSTILE_TO_ALL;
        u32 quadrant = 0;
        // The top two bits of the angle give the quarter. The line runs from attacker to victim,
        // so relative to the victim's facing 0 begins at a shot from straight behind, and
        // 0x90000000 gives 2. The unsigned subtraction wraps round the circle correctly.
        if (attacker) quadrant = ((fx_AngleOfVector(o->place.x - attacker->place.x, o->place.y - attacker->place.y) - o->place.yaw) >> 30) & 3;
        o->damageCause = dcb_DamageCauseCode(o, attacker ? static_cast<u32>(attacker->weaponNumber > 0 ? attacker->weaponNumber : 0) : 0, quadrant, 1);
        o->flags |= DCB_HIT;
    }
}

void plyr_Think(dcb* o, i32) {
    if (destroyed(o)) return;
    if (dead(o) && objclass_Authority()) {
        if (!(o->flags & DCB_HIT)) o->damageCause = dcb_DamageCauseCode(o, 0, 0, 1);
        o->flags |= 0x204;
        o->classB = static_cast<i32>(o->damageCause);
        dcb_DropCarriedItem(o);
        dcb_ClearAttachedScars(o);
        server_SendKillItem(o, 1);
    }
    o->flags &= ~(0x8000u | 0x10000u | 0x2000000u | 0x10000000u);
    if (o->state && o->state->goalType == 1 && (o->team == 1 || o->team == 2) && o->state->path < MISSION_PATHS) {
        const MissionPath& p = mission_Paths[o->state->path];
        // All waypoints of the path are tested and not just the current one, so a player may reach
        // them in any order. The team number serves as the group in the event.
        for (u32 w = 0; w < p.count && w < MISSION_PATH_POINTS; ++w) {
            const u32 m = p.points[w];
            if (m >= DCB_MARKERS) continue;
            const dcb& mk = dcb_Markers[m];
            const i32 r = mk.classA;
            const i32 dx = iabs(mk.place.x - o->place.x), dy = iabs(mk.place.y - o->place.y);
            const i32 big = dx > dy ? dx : dy, small = dx > dy ? dy : dx;
            // The two side tests are cheap and come first. The distance is again the longer side
            // plus half the shorter: with radius 10, offsets 8 and 6 give 11 and do not count,
            // though the true distance is 10.
            if (dx <= r && dy <= r && big + small / 2 <= r) {
                event_SetGroupReachedWaypoint(o->team, static_cast<i32>(o->state->path), static_cast<i32>(w));
                event_SetObjectReachedWaypoint(dcb_GlobalIndex(o), static_cast<i32>(o->state->path), static_cast<i32>(w));
            }
        }
    }
    objclass_PlayerTimers(o, 64);
}

void objclass_SetTeamOrder(dcb* o, i32 order) {
    // Orders apply to team 1 soldiers not played by a human. An unchanged order leaves here too,
    // so its message is not repeated. The range test protects the two text tables.
    if (!o || order < 0 || order > 3 || !o->def || o->def->kind != ITEM_PERSON || (o->flags & DCB_HUMAN) || o->team != 1 ||
        !o->state || o->state->teamOrder == static_cast<u32>(order))
        return;
    static const char* const misc[4] = {"STRMISC34", "STRMISC35", "STRMISC36", "STRMISC37"};
    static const char* const labels[4] = {"L_NONE", "L_HPHF", "L_HPCM", "L_HP"};
    o->state->teamOrder = static_cast<u32>(order);
    msglist_AddSystem(lang_GetText("Misc", misc[order]), 0x00FF00);
    // The order's label also becomes the soldier's plan text, cut off if it does not fit.
    snprintf(o->state->plan, sizeof o->state->plan, "%s", lang_GetText("TeamOrders", labels[order]));
}
