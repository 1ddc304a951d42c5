// Water wakes: short-lived discs laid on the water surface that fade in and out within
// half a second, drawn by the water pass on one static disc mesh; a second small list of
// hit-value markers that rounds add and only a debug overlay shows. The module also owns
// the creation and release of the shared dynamic buffers (render/dynbuf.h) together with
// its disc geometry. Main thread only.
#pragma once
#include "platform/types.h"

class GTexture;
class GMaterial;
class GFont;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

constexpr i32 WAKE_SLOTS = 128;
constexpr i32 WAKE_LIFE = 32;
constexpr i32 WAKE_MARKERS = 100;
constexpr i32 WAKE_MARKER_LIFE = 150;
constexpr u32 WAKE_DISC_FVF = 0x2C2;
constexpr u32 WAKE_DISC_STRIDE = 36;
constexpr i32 WAKE_DISC_VERTICES = 171;  // 9 rings of 19 points
constexpr i32 WAKE_DISC_INDICES = 864;
constexpr i32 WAKE_DISC_TRIANGLES = 288;

// Slots are kept compact: the used ones come first.
struct Wake {
    i32 used;
    i32 x, y;  // 16.16, multiples of 2.0
    i32 age;   // ticks since added
    f32 strength;
    f32 intensity;  // the opacity of this tick
};

struct WakeMarker {
    i32 value;
    i32 x, y, z;  // 16.16, z raised by 2.0
    i32 size;     // 16.16, 2.0 .. 48.0
    i32 life;     // ticks left
};

// The disc's vertex: position, diffuse, specular, two texture sets.
struct WakeVertex {
    f32 x, y, z;
    u32 diffuse, specular;
    f32 u0, v0, u1, v1;
};
static_assert(sizeof(WakeVertex) == WAKE_DISC_STRIDE, "the 36-byte two-texture vertex");

struct WakeState {
    Wake wakes[WAKE_SLOTS];
    WakeMarker markers[WAKE_MARKERS];
    i32 markerCount;
    GTexture* texture;
    GTexture* gradient;
    GMaterial* material;
    IDirect3DVertexBuffer8* discVB;
    IDirect3DIndexBuffer8* discIB;
};
extern WakeState wake;

// The disc mesh as it goes into its buffers.
void wake_DiscVertex(i32 ring, i32 point, WakeVertex* out);
void wake_DiscIndices(u16* out);

void wake_Add(i32 x, i32 y, f32 strength);
void wake_Tick();
void wake_DrawAll();
void wake_Draw(const Wake* w);
void wake_LoadTextures();
void wake_FreeTextures();
void wake_BuildGeometry();
void wake_ReleaseGeometry();
void wake_RestoreDevice();
void wake_ReleaseDevice();
void wake_AddHitMarker(i32 value, const i32* position, i32 size);
// The markers' values over the main view in the font: a black shadow one scale unit
// down and right, then the value in yellow, fading over the last 30 ticks. Markers
// outside the view or within 40 pixels of an edge are left out; the pass ends at the
// first marker nearer than the near plane. A debugging aid.
void wake_DrawHitValues(GFont* font);
// The one-instruction wrappers of the mission start and end: the wake material made and
// freed.
void wake_CreateBuffers();
void wake_ReleaseBuffers();
