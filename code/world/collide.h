// Object proximity and ray queries: which objects a sensor at a placement can see or
// hit, best first; the nearest object along a ray; whether the line between two objects
// is clear; the first new contact of a frame.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct RayTest;

// Query flags.
constexpr u32 SENSOR_RADAR = 0x1;
constexpr u32 SENSOR_HEAT = 0x2;
constexpr u32 SENSOR_VISUAL_ANGLE = 0x4;
constexpr u32 SENSOR_ANY_TEAM = 0x8;
constexpr u32 SENSOR_VISUAL_RANGE = 0x10;
constexpr u32 SENSOR_ORGANICS = 0x20;
constexpr u32 SENSOR_ITEMS = 0x40;
constexpr u32 SENSOR_DECORATIONS = 0x80;
constexpr u32 SENSOR_RENEGADES = 0x100;
constexpr u32 SENSOR_GATHERING = 0x8000;  // set by the query itself while it gathers

constexpr u32 COLLIDE_MAX_RESULTS = 128;
constexpr i32 COLLIDE_LEAVE_OUT = 0x7fffffff;
// A destroyed object stays findable for this many ticks after its destruction.
constexpr u32 COLLIDE_DESTROYED_GRACE = 128;

// Filled by the caller; the result count is written by the gathering.
struct SensorQuery {
    const Placement* origin;
    dcb* owner;
    u32 flags;
    u32 mode;  // ranking mode 0..10
    i32 heatRange;   // 16.16
    i32 radarRange;  // 16.16
    i32 visualRange;  // 16.16
    u32 visualAngle;  // turns; also the scale of ranking mode 5
    u32 heatAngle;
    u32 radarAngle;
    u16 team;
    i32 resultCount;
};

// The debug option that hides the local player from the AI's scans.
extern u32 collide_HidePlayer;

// One candidate of the gathering: its key (larger is better) and its object.
struct CollideCandidate {
    i32 key;
    dcb* object;
};

// The bearing of an object in the sensor's frame.
struct CollideBearing {
    i32 horizontal;  // 16.16
    i32 spare1;
    i32 distance;  // 16.16
    i32 yaw;       // signed turns
    i32 pitch;
    i32 spare5;
};

// The first object found (or null); with an array, up to maximum (at most 128)
// objects in rank order. The number written goes to the query's result count.
dcb* collide_GatherNearSegment(SensorQuery* query, dcb** out, i32 maximum);
// 1 when the object is inside an envelope of the query and, outside the gathering
// pass, in clear sight of the owner's aim point; the bearing and off-axis angle out.
i32 collide_SegmentTouchesObject(dcb* object, SensorQuery* query, CollideBearing* bearing, const FixMatrix* frame,
                                 const i32* start, u32* offAxis);
// The envelope test once from the query's origin and the owner's aim point; the bearing
// (six words) copied out when asked for.
i32 collide_TestAgainstObject(SensorQuery* query, dcb* object, i32* bearingOut);
// The ranking key; COLLIDE_LEAVE_OUT leaves the object out.
i32 collide_DistanceKey(const SensorQuery* query, dcb* object, i32 distance, u32 offAxis);
// Largest key first; equal keys keep their order.
void collide_SortByKey(CollideCandidate* list, i32 count);
// 1 when the line between the points is clear of the terrain and of every object but
// the two.
i32 collide_LineClear(dcb* from, dcb* to, const i32* fromPoint, const i32* toPoint);
// The nearest object the line from start to end hits (decorations, items, organics),
// or null; the end point becomes the hit point.
dcb* collide_RayNearestObject(dcb* excluded, const i32* start, i32* end);
// 0 when the ray hits an object of the table (the ray is shortened to the hit and the
// hit fields filled), else 1.
i32 collide_RayTestTable(dcb* table, u32 count, RayTest* ray);
// The first object of this frame's list not in last frame's list; when every one was
// there, last frame's list is cleared (capacity words) and this frame's first returned.
dcb* collide_FirstNewContact(i32 count, dcb** thisFrame, dcb** lastFrame, i32 capacity);
// The per-object filter of the gathering: 1.
i32 collide_AcceptAny();
