// Helicopter and plane AI states.
#include "units/helo.h"

#include "core/fx.h"
#include "core/util.h"
#include "render/ptlpool.h"
#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "units/heli.h"
#include "units/units_hooks.h"
#include "world/ammodef.h"
#include "world/dcb.h"
#include "world/event.h"
#include "world/mission.h"

// Flies computer helicopters and planes through states that write wanted position, height,
// heading, speed and climb rate into the AiBlock. The step tables hold the manoeuvres: runStep
// picks an entry by the step number in b->steps, which the enter functions choose, and a step
// returning 0 ends the evade. In combat heloManoeuvre follows waypoints, flees or runs a step. A
// craft out of health posts itself dying or dead by its height; both of those enter functions can
// call heli_BreakUp, and the husk flag keeps the second from repeating it.
const AiStepEntry ai_EvadeStepTable[5] = {
    {0, ai_EvadeClimb}, {1, ai_EvadeBreak}, {2, ai_EvadeRun}, {3, ai_EvadeHover}, {4, ai_EvadeLevel},
};
// Entries are found by position, not by the number in them. ai_HeloCombatEnter picks 0 for
// helicopters and 5 for planes; the idle entries between just return 0.
const AiStepEntry ai_CombatStepTable[6] = {
    {0, ai_HeloAttackRun}, {1, ai_CombatStepIdle}, {2, ai_CombatStepIdle},
    {3, ai_CombatStepIdle}, {4, ai_CombatStepIdle}, {5, ai_PlaneAttackRun},
};

namespace {

constexpr i32 FIVE = 5 * FX_ONE;

bool isPlane(const AiBlock* b) { return b->profile->subtype == AIP_SUB_PLANE; }
const AiHeloFields& heloOf(const AiBlock* b) { return b->profile->helo; }

i32 standHeight(dcb* o) { return ai_HoverHeight(o, 0); }

void crashCheck(dcb* o) { ai_PostToSelf(o, standHeight(o) > o->place.z ? AIMSG_DEAD : AIMSG_DYING, 0); }

// The combat altitude as a height: over the ground for helicopters, raised to the
// lowest height allowed.
i32 combatHeight(dcb* o, AiBlock* b) {
    // With altitude 100, minAgl 30 and ground 50 a helicopter gets 150 and a plane 100, as a
    // plane's altitude is not counted from the ground. Over ground 80 the plane is raised to 110.
    const i32 g = ai_GroundHeight(o);
    i32 z = ai_Add(heloOf(b).combatAltitude, isPlane(b) ? 0 : g);
    const i32 floor = ai_Add(g, heloOf(b).minAgl);
    if (z < floor) z = floor;
    return z;
}

void flee(dcb* o, AiBlock* b, u32 bearing) {
    b->desiredHeading = bearing + AI_ABOUT_TURN;
    b->desiredZ = combatHeight(o, b);
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = b->combatSpeed;
    b->climbRate = heloOf(b).combatClimb;
}

// The threat an evade step faces: the target, else the attacker, else a new choice.
dcb* threatOf(dcb* o, AiBlock* b) {
    if (!b->target) b->target = b->attacker ? b->attacker : helo_SelectTarget(o);
    return b->target;
}

i32 evadeNext(const AiBlock* b) { return (b->profile->combatFlags & AIP_NO_ACTION) ? b->defaultState : AIS_HELO_COMBAT; }

i32 timeUp(AiBlock* b) {
    b->steps->step = 3;
    b->steps->timer = 0;
    return 0;
}

void evadePrelude(AiBlock* b) {
    // One and a half times the combat climb, halved first, so an odd rate loses its half: 2001
    // gives 3000. The unsigned product wraps where a signed one would be undefined.
    b->climbRate = static_cast<i32>(static_cast<u32>(heloOf(b).combatClimb / 2) * 3u);
    b->desiredPitch = b->desiredRoll = b->spare98 = 0;
}

i32 runStep(dcb* o, AiBlock* b, const AiStepEntry* table, i32 count) {
    const i32 s = b->steps->step;
    if (s < 0 || s >= count || !table[s].fn) return 0;
    return table[s].fn(o);
}

i32 flightMessage(dcb* o, const AiMessage* m, bool landing) {
    return ai_MovingStateMessage(o, m, AIS_HELO_EVADE, AIS_HELO_DYING, AIS_HELO_DEAD, !landing);
}

// Climb out or run: near the ground for the step's time.
i32 lowFor(dcb* o, i32 ticks) {
    AiBlock* b = o->ai;
    evadePrelude(b);
    // With the think period of 16 set on entry, a limit of 248 lets the timer run from 0 to 240,
    // so 16 calls fly low and the 17th ends the step. Heading and speed stay as ai_HeloEvadeEnter
    // left them.
    if (b->steps->timer >= ticks) return timeUp(b);
    b->desiredZ = ai_GroundHeight(o) + FIVE;
    b->steps->timer += b->thinkPeriod;
    return 1;
}

}  // namespace

dcb* helo_SelectTarget(dcb* o) { return ai_SelectTarget(o, true); }

void helo_FollowWaypoint(dcb* o, AiBlock* b) {
    const AiHeloFields& h = heloOf(b);
    const bool patrol = b->state == AIS_HELO_FOLLOWWP;
    i32 speed = patrol ? b->patrolSpeed : b->combatSpeed;
    const i32 climb = patrol ? h.patrolClimb : h.combatClimb;
    const i32 alt = patrol ? h.patrolAltitude : h.combatAltitude;
    if (ai_AdvanceWaypoint(o, b)) return;
    // Halves the speed when one think period would carry the craft past the waypoint's edge:
    // distance 1000, radius 200, period 16 and speed 60 give 800 < 960, so 30. The product is
    // taken in 64 bits to keep it from overflowing.
    if (static_cast<i64>(b->wpDistance) - b->wpRadius < static_cast<i64>(b->thinkPeriod) * speed) speed /= 2;
    b->desiredX = b->marker->place.x;
    b->desiredY = b->marker->place.y;
    const i32 g = ai_GroundHeight(o);
    // With bit 0 set the marker's own height is flown, raised to the hover floor; otherwise the
    // profile's altitude counts, raised to minAgl over the ground.
    if (!(b->flags & 1)) {
        i32 z = ai_Add(alt, isPlane(b) ? 0 : g);
        const i32 floor = ai_Add(g, h.minAgl);
        if (z < floor) z = floor;
        b->desiredZ = z;
    } else {
        const i32 floor = ai_HoverHeight(o, FIVE);
        b->desiredZ = b->marker->place.z < floor ? floor : b->marker->place.z;
    }
    b->desiredHeading = b->wpBearing;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = speed;
    b->climbRate = climb;
}

// --- manoeuvre steps ---

i32 ai_CombatStepIdle(dcb*) { return 0; }

namespace {

i32 attackRun(dcb* o, bool plane) {
    AiBlock* b = o->ai;
    if (!b) return 0;
    const AiHeloFields& h = heloOf(b);
    dcb* t = b->target;
    // At least 1, as it divides the closing distance below.
    const i32 period = b->thinkPeriod > 0 ? b->thinkPeriod : 1;
    if (!t) {
        if (b->outOfWeapons && !plane) {
            b->desiredX = o->place.x, b->desiredY = o->place.y;
            b->desiredZ = ai_Add(ai_HoverHeight(o, FIVE), FIVE);
            b->desiredHeading = o->place.yaw + AI_ABOUT_TURN;
            b->desiredSpeed = 0;
            b->climbRate = static_cast<i32>(static_cast<u32>(h.combatClimb / 2) * 3u);
        } else if (b->outOfWeapons) {
            flee(o, b, o->place.yaw);
        } else {
            const i32 lt = b->lostTimer;
            // Turns one way below 125, holds the yaw up to 434 and turns the other way after that.
            // Height is not set here: heloManoeuvre has stored it before running the step.
            b->desiredHeading = lt < 125 ? o->place.yaw + AI_QUARTER_TURN : lt > 434 ? o->place.yaw - AI_QUARTER_TURN : o->place.yaw;
            b->desiredSpeed = b->patrolSpeed;
            b->climbRate = h.patrolClimb;
        }
        return 1;
    }
    const i32 d = ai_Distance2(o, t);
    const u32 bearing = ai_BearingTo(o, t);
    const i32 g = ai_GroundHeight(o);
    b->desiredHeading = bearing;
    b->desiredZ = ai_Add(g, h.combatAltitude);
    if (b->outOfWeapons) {
        flee(o, b, bearing);
        if (!plane) b->desiredZ = ai_Add(g, h.combatAltitude);
        else b->desiredZ = h.combatAltitude;
        return 1;
    }
    i32 speed = b->desiredSpeed;
    // Too close to a target ahead the craft backs off, even from one that stands still:
    // the sign of a speed of 0 would be lost in the clamp below.
    bool backOff = false;
    if (d > b->profile->radarDist) {
        // Time beyond radarDist must be unbroken to count, as one step within range resets it.
        // Past 620 the target is dropped and the default state asked for.
        b->lostTimer += period;
        if (b->lostTimer > 620) {
            b->nextState = b->defaultState;
            b->target = nullptr;
            return 1;
        }
    } else {
        b->lostTimer = 0;
        if (d >= b->profile->maxChaseDist) {
            speed = b->combatSpeed;
        } else {
            b->desiredZ = t->place.z;
            if (plane) {
                speed = b->combatSpeed;
            } else if (d >= b->profile->minChaseDist) {
                speed = b->combatSpeed / 4;
                // Limits the speed to what reaches minChaseDist in one period, so the craft slows
                // into it. With 100 left, period 1 and a combat speed of 1000, the quarter is 250
                // and the result 100.
                const i64 closing = (static_cast<i64>(d) - b->profile->minChaseDist) / period;
                if (closing < speed) speed = static_cast<i32>(closing);
            } else {
                speed = ai_TargetSpeed(t);
                if (ai_RelativeAngle(o->place.yaw, bearing) < 65) {
                    // Against a target ahead the craft flies the target's speed backwards: 80
                    // becomes -80. A negative target speed turns positive, and then backOff stays
                    // false.
                    speed = ai_Neg(speed);
                    backOff = speed <= 0;
                }
            }
        }
    }
    if (b->desiredZ < ai_Add(g, h.minAgl)) b->desiredZ = ai_Add(g, h.minAgl);
    if (plane) {
        if (speed < h.minSpeed) speed = h.minSpeed;
        if (speed > b->combatSpeed) speed = b->combatSpeed;
    } else {
        const bool back = speed < 0 || (speed == 0 && backOff);
        i64 mag = back ? -static_cast<i64>(speed) : speed;
        // The limits act on the size alone, so backing off from a standing target with a minSpeed
        // of 50 gives -50. The upper limit comes last and wins if the two conflict.
        if (mag < h.minSpeed) mag = h.minSpeed;
        if (mag > b->combatSpeed) mag = b->combatSpeed;
        speed = static_cast<i32>(back ? -mag : mag);
    }
    b->desiredSpeed = speed;
    b->desiredX = b->desiredY = 0;
    b->desiredPitch = b->desiredRoll = 0;
    b->climbRate = h.combatClimb;
    return 1;
}

}  // namespace

i32 ai_HeloAttackRun(dcb* o) { return attackRun(o, false); }
i32 ai_PlaneAttackRun(dcb* o) { return attackRun(o, true); }

i32 ai_EvadeClimb(dcb* o) { return lowFor(o, 248); }

i32 ai_EvadeBreak(dcb* o) {
    AiBlock* b = o->ai;
    evadePrelude(b);
    b->desiredSpeed = b->combatSpeed;
    AiStepRecord* s = b->steps;
    if (s->timer >= 372) return timeUp(b);
    b->desiredZ = ai_GroundHeight(o) + FIVE;
    if (s->timer < 186) {
        // Runs once, on the call whose period takes the timer to 186 or more; with steps of 16
        // that is at 176. It undoes the quarter turn of ai_HeloEvadeEnter, whose signs are the
        // opposite, so the wanted heading is the first yaw again.
        if (s->timer + b->thinkPeriod >= 186) b->desiredHeading += s->side ? AI_QUARTER_TURN : 0u - AI_QUARTER_TURN;
    } else if (!(b->profile->combatFlags & AIP_NO_ACTION)) {
        if (dcb* t = threatOf(o, b)) b->desiredHeading = ai_BearingTo(o, t);
    }
    s->timer += b->thinkPeriod;
    return 1;
}

i32 ai_EvadeRun(dcb* o) { return lowFor(o, 434); }

i32 ai_EvadeHover(dcb* o) {
    AiBlock* b = o->ai;
    evadePrelude(b);
    b->desiredSpeed = 0;
    AiStepRecord* s = b->steps;
    if (s->timer >= 1302) {
        b->nextState = evadeNext(b);
        return 0;
    }
    b->desiredX = o->place.x, b->desiredY = o->place.y;
    // Stays low until 744, then adds the combat altitude to the hover height instead of 5.0.
    b->desiredZ = ai_Add(ai_HoverHeight(o, FIVE), s->timer < 744 ? FIVE : heloOf(b).combatAltitude);
    b->desiredHeading = o->place.yaw + AI_ABOUT_TURN;
    if (!(b->profile->combatFlags & AIP_NO_ACTION)) {
        if (dcb* t = threatOf(o, b)) {
            b->desiredHeading = ai_BearingTo(o, t);
            // With a threat the hover ends at the first call past 744; without one, or with
            // AIP_NO_ACTION, it lasts until 1302. The tick then writes evadeNext over nextState,
            // which is combat in this branch too.
            if (s->timer > 744) {
                b->nextState = AIS_HELO_COMBAT;
                return 0;
            }
        }
    }
    s->timer += b->thinkPeriod;
    return 1;
}

i32 ai_EvadeLevel(dcb* o) {
    AiBlock* b = o->ai;
    b->desiredSpeed = b->combatSpeed;
    b->climbRate = heloOf(b).combatClimb;
    // Not counted from the ground here; ai_HeloEvadeTick raises it to minAgl over the ground after
    // the step.
    b->desiredZ = heloOf(b).combatAltitude;
    b->desiredHeading = o->place.yaw;
    if (b->steps->timer >= 497) {
        b->nextState = evadeNext(b);
        return 0;
    }
    b->steps->timer += b->thinkPeriod;
    return 1;
}

// --- "HELO_LAND" ---

void ai_HeloLandEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_Calm(o);
    b->thinkPeriod = 8;
    const i32 h = standHeight(o);
    b->desiredX = o->place.x, b->desiredY = o->place.y, b->desiredZ = h;
    b->climbRate = heloOf(b).patrolClimb / 2;
    b->desiredSpeed = 0;
    if (h > o->place.z) ai_PostToSelf(o, AIMSG_DEAD, 0);
}

void ai_HeloLandTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    const i32 h = standHeight(o);
    b->desiredZ = h;
    b->desiredHeading = o->place.yaw;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = 0;
    if (h > o->place.z) ai_PostToSelf(o, AIMSG_DEAD, 0);
    // The change to the inert state needs exactly this height. Above it the rate is half the
    // patrol climb, and 2114 within the last 5.0.
    if (h == o->place.z) {
        b->climbRate = 0;
        b->nextState = AIS_HELO_PRETTY;
    } else {
        b->climbRate = static_cast<i64>(o->place.z) - h < FIVE ? 2114 : heloOf(b).patrolClimb / 2;
    }
}

i32 ai_HeloLandMessage(dcb* o, const AiMessage* m) { return o && o->ai ? flightMessage(o, m, true) : 0; }

// --- "HELO_FOLLOWWP" and "HELO_FORMATION" ---

void ai_HeloFollowWpEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    b->thinkPeriod = 16;
    b->desiredSpeed = b->patrolSpeed;
}

void ai_HeloFormationEnter(dcb* o) { ai_FormationEnter(o); }

void ai_HeloFollowWpTick(dcb* o) { ai_PatrolTick(o, crashCheck, helo_SelectTarget, AIS_HELO_COMBAT, helo_FollowWaypoint); }

void ai_HeloFormationTick(dcb* o) { ai_HeloFollowWpTick(o); }

i32 ai_HeloFollowWpMessage(dcb* o, const AiMessage* m) { return o && o->ai ? flightMessage(o, m, false) : 0; }
i32 ai_HeloFormationMessage(dcb* o, const AiMessage* m) { return o && o->ai ? flightMessage(o, m, false) : 0; }

// --- "HELO_COMBAT" ---

void ai_HeloCombatEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_RaiseAlarm(o);
    b->desiredSpeed = b->combatSpeed;
    b->steps->step = isPlane(b) ? 5 : 0;
    b->fireTimers = 0;
    b->thinkPeriod = 1;
    b->cadence = 16;
}

namespace {

void heloManoeuvre(dcb* o) {
    AiBlock* b = o->ai;
    const AiProfile* p = b->profile;
    ai_CounterCountDown(b, 16);
    ai_CounterFloor(b);
    dcb* t = b->target;
    if (t) {
        const u32 bearing = ai_BearingTo(o, t);
        if (p->combatFlags & AIP_FOLLOW_WP) helo_FollowWaypoint(o, b);
        else if (!(p->combatFlags & AIP_FLEE) && !b->outOfWeapons) runStep(o, b, ai_CombatStepTable, 6);
        else flee(o, b, bearing);
        return;
    }
    // These are defaults, written first because the waypoint, flee and step branches below
    // overwrite just some of them.
    b->desiredX = b->desiredY = 0;
    b->desiredZ = ai_Add(heloOf(b).combatAltitude, ai_GroundHeight(o));
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = b->combatSpeed;
    b->climbRate = heloOf(b).combatClimb;
    if (p->combatFlags & AIP_FOLLOW_WP) {
        helo_FollowWaypoint(o, b);
    } else if (p->combatFlags & AIP_FLEE) {
        b->desiredHeading = o->place.yaw;
        b->desiredZ = combatHeight(o, b);
    } else {
        runStep(o, b, ai_CombatStepTable, 6);
        if (dcb* n = helo_SelectTarget(o)) {
            ai_RecordSpotted(o, n);
            return;
        }
    }
    b->lostTimer += b->thinkPeriod;
    if (b->lostTimer > 620) b->nextState = b->defaultState;
}

}  // namespace

void ai_HeloCombatTick(dcb* o) { ai_CombatTick(o, crashCheck, heloManoeuvre); }

i32 ai_HeloCombatMessage(dcb* o, const AiMessage* m) { return o && o->ai ? flightMessage(o, m, false) : 0; }

// --- "HELO_EVADE" ---

void ai_HeloEvadeEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    const AiProfile* p = b->profile;
    ai_RaiseAlarm(o);
    b->desiredSpeed = b->combatSpeed;
    if (!b->target) b->target = b->attacker;
    if (p->evadeFlags & AIP_FOLLOW_WP) {
        ai_EnterNow(o, b->target || b->attacker ? AIS_HELO_COMBAT : AIS_HELO_FOLLOWWP);
        return;
    }
    if (p->evadeFlags & AIP_FLEE) {
        ai_EnterNow(o, AIS_HELO_COMBAT);
        return;
    }
    if (o->hp <= 0) {
        crashCheck(o);
        return;
    }
    b->lostTimer = 0;
    if (isPlane(b)) {
        ai_EnterNow(o, AIS_HELO_COMBAT);
        return;
    }
    AiStepRecord* s = b->steps;
    s->timer = s->result = 0;
    b->thinkPeriod = 16;
    dcb* threat = b->target ? b->target : b->attacker;
    if (!threat) {
        s->step = 3;
        return;
    }
    i32 raw = 0;
    const i32 r = ai_RelativeAngle(o->place.yaw, ai_BearingTo(o, threat), &raw);
    s->side = raw >= 128 ? 1 : 0;
    // A threat up to 10 off the nose gives the break, 11 to 31 the climb-out, 32 to 63 the run and
    // more the hover. An r of 40 thus gives step 2 with the AI_TURN_179 turn, and side picks its
    // direction.
    s->step = r <= 10 ? 1 : r <= 31 ? 0 : r <= 63 ? 2 : 3;
    if (s->step != 3) {
        const u32 turn = s->step == 2 ? AI_TURN_179 : AI_QUARTER_TURN;
        b->desiredHeading = s->side ? o->place.yaw - turn : o->place.yaw + turn;
    }
}

void ai_HeloEvadeTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_CounterCountDown(b, b->thinkPeriod);
    if (isPlane(b)) {
        ai_CounterFloor(b);
        return;
    }
    if (o->hp <= 0) {
        crashCheck(o);
        return;
    }
    ai_CounterFloor(b);
    const i32 r = runStep(o, b, ai_EvadeStepTable, 5);
    b->steps->result = r;
    if (r == 0) b->nextState = evadeNext(b);
    const i32 floor = ai_Add(ai_GroundHeight(o), heloOf(b).minAgl);
    if (b->desiredZ < floor) b->desiredZ = floor;
}

i32 ai_HeloEvadeMessage(dcb* o, const AiMessage* m) { return o && o->ai ? flightMessage(o, m, false) : 0; }

// --- "HELO_DYING" ---

void ai_HeloDyingEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    const AmmoDef* a = o->state ? ammodef_Get(static_cast<i32>(o->state->lastHitAmmo)) : nullptr;
    const bool gun = a && util_EqualNoCase(a->name, "20mm");
    // A craft last hit by 20mm stays whole in the air and breaks up on entering the dead state. A
    // break-up here sets the husk flag if there is a wreck model, and ai_HeloDeadEnter then skips
    // its own.
    if (!gun && !(o->flags & DCB_HUSK) && o->place.z > standHeight(o)) heli_BreakUp(o, 1);
    ai_RaiseAlarm(o);
    b->thinkPeriod = 16;
    b->climbRate = 1336;
    if (standHeight(o) > o->place.z) ai_PostToSelf(o, AIMSG_DEAD, 0);
}

void ai_HeloDyingTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    // Equality counts as down here, while crashCheck and the enter function treat it as still
    // flying.
    if (standHeight(o) >= o->place.z) {
        ai_PostToSelf(o, AIMSG_DEAD, 0);
        return;
    }
    // The move pointer is null once heli_WreckFall has settled the wreck, which ends the trail.
    if (o->place.z > env_WaterLevel && o->move) {
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_DebrisFlamem");
        ptl_SpawnEffectByName(o, nullptr, o->place.x, o->place.y, o->place.z, "Effect_DebrisSmokem");
    }
    b->turnOverride = 0x1800000;
    // Grows on each tick, so the fall gets faster: 1336 on entry, 2672 on the first tick, 4008 on
    // the next.
    b->climbRate = ai_Add(b->climbRate, 1336);
    b->desiredZ = -1;
    // Set anew from the present yaw, so the goal stays nearly half a turn ahead and the craft goes
    // on spinning.
    b->desiredHeading = o->place.yaw + 0x7FFFFFFFu;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = b->patrolSpeed;
}

i32 ai_HeloDyingMessage(dcb* o, const AiMessage* m) { return ai_DyingStateMessage(o, m, AIS_HELO_DEAD); }

// --- "HELO_DEAD" and "HELO_PRETTY" ---

void ai_HeloDeadEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    // Tested before the flag is set below, or the break-up would never run. The 0 asks for the
    // explosion effects of a crash as well.
    if (!(o->flags & DCB_HUSK)) heli_BreakUp(o, 0);
    ai_RaiseAlarm(o);
    // Needed even after the call above, as heli_BreakUp returns before setting the flags when
    // there is no wreck model.
    o->flags |= DCB_DESTROYED | DCB_HUSK;
    ai_SettleDead(o);
}

void ai_HeloDeadTick(dcb*) {}

i32 ai_HeloDeadMessage(dcb*, const AiMessage*) { return 1; }

void ai_HeloPrettyEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    b->thinkPeriod = 64;
    ai_Calm(o);
}

void ai_HeloPrettyTick(dcb* o) {
    // A parked craft skips the dying state: ai_HeloPrettyMessage answers this message with
    // AIS_HELO_DEAD.
    if (o && o->ai && o->hp <= 0) ai_PostToSelf(o, AIMSG_DESTROYED, 0);
}

i32 ai_HeloPrettyMessage(dcb* o, const AiMessage* m) {
    if (!o || !o->ai) return 0;
    if (ai_HandleCommonMessage(o, m)) return 1;
    if (m->type != AIMSG_DESTROYED) return 0;
    o->ai->nextState = AIS_HELO_DEAD;
    return 1;
}
