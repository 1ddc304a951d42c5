// The three alert-zone lists and the tests that alert computer soldiers standing in them.
#include "world/alert.h"

#include <cstring>

#include "core/fx.h"
#include "shell/gamesetup.h"
#include "world/dcb.h"
#include "world/mission.h"

// Keeps boxes that alert computer soldiers and tests a soldier's position against them. Zones
// enter through alert_AddZone or alert_AddTimedZone, only in the process that runs the server; the
// two tests set the soldier's alert state, pass it on to its group and turn the soldier towards
// the box's centre. The frame and mission lists are filled up to a count, while a timed slot is
// free when its lifetime is 0.
AlertZoneList alert_FrameZones;
AlertZoneList alert_MissionZones;
AlertZone alert_TimedZones[ALERT_ZONES];

namespace {

// The box is the centre minus and plus half on each axis: 1000 with half 200 gives 800..1200. The
// whole zone is reset first, so a lifetime has to be set after this call.
void fillZone(AlertZone* z, i32 x, i32 y, i32 zz, i32 half, u32 team, u32 flags, dcb* source) {
    *z = AlertZone{};
    z->flags = flags;
    z->team = team;
    const i32 c[3] = {x, y, zz};
    for (i32 a = 0; a < 3; ++a) {
        z->box[2 * a] = c[a] - half;
        z->box[2 * a + 1] = c[a] + half;
    }
    z->source = source;
}

bool holds(const AlertZone& z, const dcb* o) {
    return o->place.x >= z.box[0] && o->place.x <= z.box[1] && o->place.y >= z.box[2] && o->place.y <= z.box[3] &&
           o->place.z >= z.box[4] && o->place.z <= z.box[5];
}

void faceCentre(dcb* o, const AlertZone& z) {
    // Adds in 64 bits, as two large coordinates could overflow 32. Height plays no part in the
    // heading.
    const i32 cx = static_cast<i32>((static_cast<i64>(z.box[0]) + z.box[1]) / 2);
    const i32 cy = static_cast<i32>((static_cast<i64>(z.box[2]) + z.box[3]) / 2);
    o->desiredHeading = fx_AngleOfVector(cx - o->place.x, cy - o->place.y);
}

}  // namespace

void alert_AddZone(i32 x, i32 y, i32 z, i32 half, u32 team, u32 flags, i32 missionLong, dcb* source) {
    if (!GameSetup.authority) return;
    // The timed flag wins over missionLong. The kind is passed as 0 because flags already carries
    // its bits.
    if (flags & ALERT_TIMED) {
        alert_AddTimedZone(x, y, z, half, team, 0, flags, source, ALERT_TIMED_LIFETIME);
        return;
    }
    AlertZoneList& list = missionLong ? alert_MissionZones : alert_FrameZones;
    if (list.count >= ALERT_ZONES) return;
    fillZone(&list.zones[list.count++], x, y, z, half, team, flags, source);
}

void alert_AddTimedZone(i32 x, i32 y, i32 z, i32 half, u32 team, u32 kind, u32 flags, dcb* source, i32 lifetime) {
    // A lifetime of 0 would leave the slot marked free, and a negative one would never count down.
    if (!GameSetup.authority || lifetime <= 0) return;
    for (AlertZone& t : alert_TimedZones)
        if (t.lifetime == 0) {
            fillZone(&t, x, y, z, half, team, kind | flags, source);
            t.lifetime = lifetime;
            return;
        }
}

void alert_ClearTimedZones() { memset(alert_TimedZones, 0, sizeof alert_TimedZones); }

void alert_AgeTimedZones() {
    for (AlertZone& t : alert_TimedZones)
        if (t.lifetime > 0) --t.lifetime;
}

// Resetting the count is enough: alert_AddZone overwrites the old entries from the start.
void alert_ResetFrameZones() { alert_FrameZones.count = 0; }

void alert_ResetMissionZones() { alert_MissionZones.count = 0; }

void alert_ResetAll() {
    alert_ResetFrameZones();
    alert_ResetMissionZones();
    alert_ClearTimedZones();
}

i32 alert_TestTimedZones(dcb* o) {
    if (!o || !o->state) return 0;
    if ((o->state->attrib & OBJSTATE_NO_TIMED_ALERT) || (o->flags & 0x20000)) return 0;
    for (const AlertZone& z : alert_TimedZones) {
        if (z.lifetime <= 0 || !(z.flags & ALERT_OTHER_TEAMS) || z.team == o->team) continue;
        if (o->place.x < z.box[0] || o->place.x > z.box[1] || o->place.y < z.box[2] || o->place.y > z.box[3] ||
            o->place.z < z.box[4] || o->place.z > z.box[5])
            continue;
        // A soldier already at 2 is not lowered to 1 and keeps its timer, but still turns to the
        // zone. For the others the timer is drawn anew: a remainder of 7 gives 57 x 62 = 3534.
        if (o->state->alert != 2) {
            o->state->alert = 1;
            o->state->alertTimer = (fx_Random() % 20 + 50) * 62;
            mission_SetGroupAlertYellow(o->group);
        }
        faceCentre(o, z);
        return 1;
    }
    return 0;
}

// The first zone that holds the soldier decides. Unlike in the timed test, the zone's team is not
// compared.
i32 alert_TestMissionZones(dcb* o) {
    if (!o || !o->state || (o->state->attrib & OBJSTATE_NO_MISSION_ALERT)) return 0;
    for (i32 i = 0; i < alert_MissionZones.count; ++i) {
        const AlertZone& z = alert_MissionZones.zones[i];
        if (!holds(z, o)) continue;
        // A soldier already at 2 stays there even in a suspicious zone, and its group is alerted
        // again.
        if (!(z.flags & ALERT_SUSPICIOUS) || o->state->alert == 2) {
            o->state->alert = 2;
            mission_SetGroupAlert(o->group);
        } else {
            o->state->alert = 1;
            o->state->alertTimer = (fx_Random() % 20 + 30) * 62;
            mission_SetGroupAlertYellow(o->group);
        }
        faceCentre(o, z);
        return 1;
    }
    return 0;
}
