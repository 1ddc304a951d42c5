// The view record of a 3-D view and its frustum tests. frustum_SetupView fills a record
// from a camera record (position, angles, viewport, field of view): the focal length,
// the screen centre, five planes in 2.22 fixed point, the fixed world-to-camera matrix
// the culling code uses and the float view matrix the device gets. Camera space has x
// along the view (depth), y to the left of the screen and z up. Main thread only.
#pragma once
#include "core/fmat.h"
#include "core/fxmat.h"
#include "platform/types.h"

// What the caller fills before a view is set up.
struct CameraInput {
    u32 spare;
    i32 position[3];  // 16.16
    u32 angles[3];    // yaw, pitch, roll (turns)
    i32 screen[2];    // screen width and height (copied)
    i32 viewport[4];  // left, top, right, bottom, inclusive
    i32 unused[2];
    i32 fov;  // horizontal, 16.16 degrees
};

constexpr i32 FRUSTUM_NEAR = 0x800;  // the near plane's distance, 1/32 unit
constexpr i32 FRUSTUM_INSIDE = 62;   // clip flags of a camera inside the sphere
constexpr i32 FRUSTUM_INSIDE_RADIUS = 0x4000000;  // 1024 pixels

struct ViewRecord {
    u32 spare;
    i32 position[3];  // y one 1/65536 unit below the camera's
    u32 angles[3];
    i32 screen[2];
    i32 viewport[4];
    i32 size[2];  // viewport width and height of the last plane set-up
    i32 fov;      // 16.16 degrees, as clamped
    i32 focal;    // pixels
    i32 centre[2];
    i32 centreFix[2];  // 16.16 pixels
    i32 trig[6];       // cos, sin of yaw, pitch and roll (2.22)
    i32 planes[5][4];  // near, left, right, upper, lower: normal (2.22), d (16.16)
    FixMatrix matrix;  // world to camera
    FloatMatrix view;  // world to view, graphics axes
    i32 clipFlags;     // of the last frustum_ClipSphere
    i32 projRadius;    // 16.16 pixels, of the last frustum_ClipSphere
};

// The main view's record.
extern ViewRecord r3d_CurrentView;

// The draw range the views cull against (16.16): the fog distance in force.
i32 frustum_DrawRange();

void frustum_SetupView(ViewRecord* view, const CameraInput* camera);
// 1 when the camera-space sphere lies outside, else its clip flags (2 near, 4 left,
// 8 right, 16 upper, 32 lower; 62 the camera inside it). Unless the camera is inside,
// the point becomes its projection {x, y in 16.16 pixels, depth}.
i32 frustum_ClipSphere(ViewRecord* view, i32* point, i32 radius);
// 0 when the camera-space segment lies wholly outside, else 1 with its ends moved onto
// the visible part.
i32 frustum_ClipSegment(ViewRecord* view, i32* a, i32* b);
void frustum_ClipToPlane(i32* p, const i32* q, i32 dp, i32 dq);
