// Alert zones: boxes of noise that make computer soldiers suspicious or hostile. Three
// lists of 255: frame zones (emptied every server frame), mission zones (kept for the
// mission) and timed zones (a lifetime counted down every server frame).
#pragma once
#include "platform/types.h"

struct dcb;

constexpr i32 ALERT_ZONES = 255;
constexpr u32 ALERT_OTHER_TEAMS = 0x2;  // timed zones: alerts soldiers of other teams
constexpr u32 ALERT_TIMED = 0x4;
constexpr u32 ALERT_SUSPICIOUS = 0x100;  // yellow rather than red
constexpr i32 ALERT_TIMED_LIFETIME = 31;

struct AlertZone {
    u32 flags;
    u32 team;
    i32 box[6];  // x min, x max, y min, y max, z min, z max
    dcb* source;
    i32 lifetime;  // timed zones; 0 = free slot
    u32 spare[4];
};

struct AlertZoneList {
    AlertZone zones[ALERT_ZONES];
    i32 count;
};

extern AlertZoneList alert_FrameZones;
extern AlertZoneList alert_MissionZones;
extern AlertZone alert_TimedZones[ALERT_ZONES];

// Only where this process runs the server. Flag 0x4: a timed zone of lifetime 31; else a
// mission zone when missionLong, else a frame zone. A full list ignores it.
void alert_AddZone(i32 x, i32 y, i32 z, i32 halfSize, u32 team, u32 flags, i32 missionLong, dcb* source);
// The first free timed slot; none free: ignored. The weapon code names the alerting kind
// (2: other teams) apart from further flags; both go into the zone's flags.
void alert_AddTimedZone(i32 x, i32 y, i32 z, i32 halfSize, u32 team, u32 kind, u32 flags, dcb* source,
                        i32 lifetime);
void alert_ClearTimedZones();
void alert_AgeTimedZones();
void alert_ResetFrameZones();
void alert_ResetMissionZones();
// Mission start: every list emptied.
void alert_ResetAll();
// 1 when the organic stands in a live timed zone of another team (and is alerted), else 0.
i32 alert_TestTimedZones(dcb* organic);
// 1 when the organic stands in a mission zone (and is alerted), else 0.
i32 alert_TestMissionZones(dcb* organic);
