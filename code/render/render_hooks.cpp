// Stand-ins for the world renderer: nothing is drawn yet, so nothing needs its tables.
#include "render/render_hooks.h"

u8 ptl_NoParticles = 0;
u8 ptl_NoBlood = 0;
u8 ptl_NoSmoke = 0;

void objtype_InitFixedMatrixA() {}

void objtype_InitFixedMatrixB() {}

// Until the renderer exists: a camera at the origin looking along its axes, no models
// to tint, no water to mark.
ViewRecord r3d_CurrentView = {{0, 0, 0}, {{0x400000, 0, 0}, {0, 0x400000, 0}, {0, 0, 0x400000}}};

void model_SetVertexTint(u32) {}

void wake_Add(i32, i32, i32) {}
