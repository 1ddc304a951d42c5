// Line of sight: whether a straight line between two points is clear of the terrain, of
// decorations and items (their model polygons) and of objects' convex hit volumes.
#pragma once
#include "platform/types.h"

struct dcb;
struct CModelTri;
struct CModelVertex;

struct RayTest {
    i32 start[4];
    i32 end[4];
    i32 dir[4];  // unit direction, 16.16
    i32 length;
    i32 box[6];
    dcb* ignore[4];  // the first two are objects A and B of a sight test
    u32 flags;       // of the polygon hit
    u32 material;
    i32 hit;
    i32 hitDistance;
    i32 hitObject;
    i32 hitPart;
    i32 spare29;
};

// Sight results.
constexpr i32 LOS_TOO_FAR = 0;
constexpr i32 LOS_CLEAR = 1;
constexpr i32 LOS_CLEAR_WATER = 2;
constexpr i32 LOS_TERRAIN = 3;
constexpr i32 LOS_NEAR_RANGE = 800 << 16;

// Clears the record and fills start, end, length, direction and box: 1 (nothing more
// filled) when the length is below 1.0, else 0.
i32 ray_Build(RayTest* ray, const i32* start, const i32* end);
// The length as ray_Build takes it: the squared components each shifted right by 22.
i32 ray_Length(const i32* start, const i32* end);
// 1 when the point lies in the triangle, projected onto the plane the selector names
// (1 x-y, 2 x-z, 4 y-z); vertex indices outside the part's table count as outside.
i32 los_PointInTriangle(const i32* point, const CModelTri* tri, const CModelVertex* vertices, i32 vertexCount,
                        u32 plane);
// 0 at the first object whose model polygons block the ray (hit fields filled), else 1.
i32 los_TestObjectList(dcb* table, u32 count, RayTest* ray);
// 0 at the first object whose convex hit volumes the ray enters, else 1.
i32 ray_TestObjectList(dcb* table, u32 count, RayTest* ray);
// Sight between two points on behalf of two objects (either may be null).
i32 los_Check(dcb* a, const i32* start, dcb* b, const i32* end);
i32 los_CheckNear(dcb* a, const i32* start, dcb* b, const i32* end);
// The line between the two objects' aim points is clear (the object queries).
i32 dcb_LineOfSightBetween(dcb* a, dcb* b);
