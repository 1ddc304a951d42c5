// What the game shell needs of the world renderer before it is built.
#pragma once
#include "platform/types.h"

// Build the two fixed rotation matrices that object code uses later (start-up).
void objtype_InitFixedMatrixA();
void objtype_InitFixedMatrixB();

// Particle suppression (command line /NOPARTICLES, /NOBLOOD, /NOSMOKE): the particle
// system emits nothing of a kind while its flag is set.
extern u8 ptl_NoParticles;
extern u8 ptl_NoBlood;
extern u8 ptl_NoSmoke;

// --- what the terrain reads of the renderer ---

// The view record of the current view, as far as the terrain reads it: the camera
// position (16.16) and the fixed-point view rotation (2.22, three rows).
struct ViewRecord {
    i32 position[3];
    i32 rotation[3][3];
};
extern ViewRecord r3d_CurrentView;
// Tint applied to the vertex colours of the models loaded from now on (0x00RRGGBB).
void model_SetVertexTint(u32 rgb);
// A water wake at (x, y), snapped to 2.0 units.
void wake_Add(i32 x, i32 y, i32 value);
