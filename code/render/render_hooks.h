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
