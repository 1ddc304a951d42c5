// AI blocks: the state of a computer-controlled unit, pointed to by its object. The
// fields here are the ones the world reads and writes; the AI state machine adds the
// rest.
#pragma once
#include "platform/types.h"

struct dcb;

constexpr u32 AI_BLOCKS = 256;

struct AiBlock {
    dcb* owner;
    u32 profileType;  // of its AI profile: 1 ground, 2 helicopter
    u32 flags;
    u32 goalType;
    u32 path;
    u32 waypoint;
    i32 sweepDir[2];
    i32 sweepRate[2];
    u32 aimHeading;  // turns
    u32 aimPitch;
    i32 turret[2];
    dcb* target;
    dcb* assigned;
};

// The pool; a block's number is its place in it.
extern AiBlock ai_Blocks[AI_BLOCKS];
