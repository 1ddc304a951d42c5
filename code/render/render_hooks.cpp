// Stand-ins for the world renderer: nothing is drawn yet, so nothing needs its tables.
#include "render/render_hooks.h"

u8 ptl_NoParticles = 0;
u8 ptl_NoBlood = 0;
u8 ptl_NoSmoke = 0;

void objtype_InitFixedMatrixA() {}

void objtype_InitFixedMatrixB() {}
