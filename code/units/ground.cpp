// Ground-unit AI states.
#include "units/ground.h"

#include "shell/shell_hooks.h"
#include "terrain/env.h"
#include "units/helo.h"
#include "units/units_hooks.h"
#include "world/dcb.h"
#include "world/debris.h"
#include "world/event.h"
#include "world/mission.h"
#include "world/world_hooks.h"

namespace {

// Runs the AI states of ground units, which steer by writing a wanted heading, speed and position
// into the object's AiBlock. A state changes by nextState, or by a message the unit posts to
// itself and its message function turns into the next state. The patrol and combat ticks hand
// deathCheck, the target choice and the manoeuvre to common helpers as callbacks. A destroyed unit
// that still rolls is sent to dying, one at rest to dead. lostTimer serves both the chase and the
// search.
void deathCheck(dcb* o) { ai_PostToSelf(o, ai_IsMoving(o) ? AIMSG_DYING : AIMSG_DEAD, 0); }

i32 groundMessage(dcb* o, const AiMessage* m) {
    return ai_MovingStateMessage(o, m, AIS_GROUND_EVADE, AIS_GROUND_DYING, AIS_GROUND_DEAD, true);
}

void groundManoeuvre(dcb* o) {
    AiBlock* b = o->ai;
    const AiProfile* p = b->profile;
    ai_CounterCountDown(b, 16);
    ai_CounterFloor(b);
    dcb* t = b->target;
    if (t) {
        const u32 bearing = ai_BearingTo(o, t);
        i32 speed = b->desiredSpeed;
        if (p->combatFlags & AIP_FOLLOW_WP) {
            ground_FollowWaypoint(o, b);
            speed = b->desiredSpeed;
        } else if (!(p->combatFlags & AIP_FLEE) && !b->outOfWeapons) {
            b->desiredHeading = bearing;
            const i32 d = ai_Distance2(o, t);
            if (d > p->radarDist) {
                // Time out of radar range adds up by think periods and is reset once the target is
                // back within radarDist. Past 620 the target is dropped, and the return leaves
                // desiredSpeed as it was.
                b->lostTimer += b->thinkPeriod;
                if (b->lostTimer > 620) {
                    b->nextState = b->defaultState;
                    b->target = nullptr;
                    return;
                }
            } else {
                b->lostTimer = 0;
                // Inside minChaseDist the unit takes the target's own speed instead of closing at
                // combat speed; a value of -40 would become 0 in the clamp below.
                speed = d < p->minChaseDist ? ai_TargetSpeed(t) : b->combatSpeed;
            }
        } else {
            b->desiredHeading = bearing + AI_ABOUT_TURN;
        }
        // A ground unit never reverses.
        if (speed < 0) speed = 0;
        if (speed > b->combatSpeed) speed = b->combatSpeed;
        b->desiredSpeed = speed;
        b->desiredX = b->desiredY = 0;
        b->desiredPitch = b->desiredRoll = 0;
        b->climbRate = 0;
        return;
    }
    b->desiredX = b->desiredY = 0;
    if (p->combatFlags & AIP_FOLLOW_WP) {
        ground_FollowWaypoint(o, b);
    } else if (p->combatFlags & AIP_FLEE) {
        b->desiredHeading = o->place.yaw;
    } else {
        const i32 lt = b->lostTimer;
        // The search turns relative to the present yaw, so it goes on turning for as long as the
        // timer is in a turning span: 0 to 124 turn, 125 to 434 straight on, 435 to 620 turn
        // again.
        b->desiredHeading = lt <= 124 || lt > 434 ? o->place.yaw + AI_QUARTER_TURN : o->place.yaw;
        b->desiredPitch = b->desiredRoll = 0;
        b->desiredSpeed = b->patrolSpeed;
        if (dcb* n = ground_SelectTarget(o)) {
            ai_RecordSpotted(o, n);
            return;
        }
    }
    b->lostTimer += b->thinkPeriod;
    if (b->lostTimer > 620) b->nextState = b->defaultState;
}

}  // namespace

dcb* ground_SelectTarget(dcb* o) { return ai_SelectTarget(o, false); }

void ground_FollowWaypoint(dcb* o, AiBlock* b) {
    const i32 speed = b->state == AIS_GROUND_FOLLOWWP ? b->patrolSpeed : b->combatSpeed;
    // True ends the call with the wanted values untouched. On false the marker is read without a
    // test, so it must be set by then.
    if (ai_AdvanceWaypoint(o, b)) return;
    b->desiredX = b->marker->place.x;
    b->desiredY = b->marker->place.y;
    b->desiredHeading = b->wpBearing;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = speed;
}

// Signed: an unsigned window never closes with a rate of 0, nor across heading 0.
bool ground_TurnDone(u32 heading, u32 desired, i32 turnRate) {
    // A unit that cannot turn has done its turn at once.
    if (turnRate == 0) return true;
    // The 32-bit subtraction wraps, which keeps the difference right across heading 0: 0x10
    // against 0xFFFFFFF0 gives 32. The sizes are taken in 64 bits because the lowest i32 has no
    // positive counterpart.
    const i32 diff = static_cast<i32>(heading - desired);
    const i64 d = diff < 0 ? -static_cast<i64>(diff) : diff;
    const i64 r = turnRate < 0 ? -static_cast<i64>(turnRate) : turnRate;
    return d <= r;
}

// --- "GROUND_FOLLOWWP" and "GROUND_FORMATION" ---

void ai_GroundFollowWpEnter(dcb* o) {
    if (o && o->ai) o->ai->thinkPeriod = 16;
}

void ai_GroundFormationEnter(dcb* o) { ai_FormationEnter(o); }

void ai_GroundFollowWpTick(dcb* o) {
    ai_PatrolTick(o, deathCheck, ground_SelectTarget, AIS_GROUND_COMBAT, ground_FollowWaypoint);
}

void ai_GroundFormationTick(dcb* o) { ai_GroundFollowWpTick(o); }

i32 ai_GroundFollowWpMessage(dcb* o, const AiMessage* m) { return o && o->ai ? groundMessage(o, m) : 0; }
i32 ai_GroundFormationMessage(dcb* o, const AiMessage* m) { return o && o->ai ? groundMessage(o, m) : 0; }

// --- "GROUND_COMBAT" ---

void ai_GroundCombatEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_RaiseAlarm(o);
    b->fireTimers = 0;
    b->thinkPeriod = 1;
    b->cadence = 16;
    b->desiredSpeed = b->combatSpeed;
}

void ai_GroundCombatTick(dcb* o) { ai_CombatTick(o, deathCheck, groundManoeuvre); }

i32 ai_GroundCombatMessage(dcb* o, const AiMessage* m) { return o && o->ai ? groundMessage(o, m) : 0; }

// --- "GROUND_EVADE" ---

void ai_GroundEvadeEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    const AiProfile* p = b->profile;
    ai_RaiseAlarm(o);
    // Both hand-overs return at once, so the evade's step record and heading are not written after
    // another state has been entered.
    if (p->evadeFlags & AIP_FOLLOW_WP) {
        ai_EnterNow(o, b->target ? AIS_GROUND_COMBAT : AIS_GROUND_FOLLOWWP);
        return;
    }
    if (p->evadeFlags & AIP_FLEE) {
        ai_EnterNow(o, AIS_GROUND_COMBAT);
        return;
    }
    if (o->hp <= 0) {
        deathCheck(o);
        return;
    }
    AiStepRecord* s = b->steps;
    s->step = 1;
    s->angle = 0x7FFFFFFF;
    s->flag = 1;
    b->lostTimer = 0;
    // One unit short of half a turn. It is stored once, so ai_GroundEvadeTick measures against a
    // fixed heading and not one that moves along with the yaw.
    b->desiredHeading = o->place.yaw + 0x7FFFFFFFu;
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = b->combatSpeed;
    b->thinkPeriod = 16;
}

void ai_GroundEvadeTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    if (o->hp <= 0) {
        deathCheck(o);
        return;
    }
    AiStepRecord* s = b->steps;
    if (s->flag && ground_TurnDone(o->place.yaw, b->desiredHeading, ai_TurnRate(b))) s->flag = 0;
    if (!s->flag) b->nextState = (b->profile->combatFlags & AIP_NO_ACTION) ? b->defaultState : AIS_GROUND_COMBAT;
}

i32 ai_GroundEvadeMessage(dcb* o, const AiMessage* m) { return o && o->ai ? groundMessage(o, m) : 0; }

// --- "GROUND_DYING", "GROUND_DEAD" and "GROUND_PRETTY" ---

void ai_GroundDyingEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    // A unit that is already a husk throws no debris again; ai_GroundDeadEnter has the same guard
    // for units that skip this state.
    if (!(o->flags & DCB_HUSK)) debris_OnObjectDying(o);
    ai_RaiseAlarm(o);
    b->thinkPeriod = 16;
    if (!ai_IsMoving(o)) ai_PostToSelf(o, AIMSG_DEAD, 0);
}

void ai_GroundDyingTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    if (!ai_IsMoving(o)) {
        ai_PostToSelf(o, AIMSG_DEAD, 0);
        return;
    }
    b->desiredPitch = b->desiredRoll = 0;
    b->desiredSpeed = 0;
}

i32 ai_GroundDyingMessage(dcb* o, const AiMessage* m) { return ai_DyingStateMessage(o, m, AIS_GROUND_DEAD); }

void ai_GroundDeadEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_RaiseAlarm(o);
    if (!(o->flags & DCB_HUSK)) debris_OnObjectDying(o);
    ai_SettleDead(o);
}

void ai_GroundDeadTick(dcb*) {}

// Reports each message as handled and changes nothing, so none leads out of the dead state from
// here.
i32 ai_GroundDeadMessage(dcb*, const AiMessage*) { return 1; }

void ai_GroundPrettyEnter(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    ai_Calm(o);
    b->thinkPeriod = 64;
}

void ai_GroundPrettyTick(dcb* o) {
    AiBlock* b = o ? o->ai : nullptr;
    if (!b) return;
    if (b->profile->subtype == AIP_SUB_BOAT) {
        if (o->hp > 0) {
            ai_HoldPosition(o, b);
            b->desiredZ = env_WaterLevel;
        } else {
            // A boat goes through the dying state, while other subtypes post AIMSG_DESTROYED and
            // go to dead; ai_GroundPrettyMessage tells the two apart.
            ai_PostToSelf(o, AIMSG_DYING, 0);
        }
    } else if (o->hp <= 0) {
        ai_PostToSelf(o, AIMSG_DESTROYED, 0);
    }
}

i32 ai_GroundPrettyMessage(dcb* o, const AiMessage* m) {
    if (!o || !o->ai) return 0;
    if (ai_HandleCommonMessage(o, m)) return 1;
    if (m->type == AIMSG_DYING) o->ai->nextState = AIS_GROUND_DYING;
    else if (m->type == AIMSG_DESTROYED) o->ai->nextState = AIS_GROUND_DEAD;
    else return 0;
    return 1;
}
