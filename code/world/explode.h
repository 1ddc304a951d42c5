// Explosions, impacts, debris bursts and noise: what the world does when something
// blows up, is hit or makes a sound, on behalf of the classes, the rounds and the network
// messages that replay explosions.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct PtlRound;

constexpr i32 EXPLODE_IMPACT_EFFECT = 17;  // makes an impact object instead of a particle effect
constexpr u32 EXPLODE_SEED = 1532;

// Effect 17 makes an impact object (item type 7017) in effect ring A and returns it;
// any other effect starts that particle effect at the point (turned to the struck face
// or along the aim when given) and returns null.
dcb* dcb_SpawnImpact(i32 effect, i32 x, i32 y, i32 z, dcb* object, const PtlRound* aim);
void dcb_ExplodeObject(dcb* object, const Placement* where, i32 fragments);
void dcb_ExplodeCharge(dcb* object, const Placement* where, i32 fragments);
void dcb_ExplodeDirectional(dcb* object, const Placement* where);
void dcb_ExplodeGround(dcb* object, const Placement* where, i32 scale);
// The debris burst of a hit model part; impactVelocity is three 16.16 words.
void dcb_BlowOffPart(dcb* object, i32 part, const i32* impactVelocity, i32 x, i32 y, i32 z);
dcb* dcb_DropAlternativeMarker(dcb* object);
void dcb_PlayFootstep(i32 rightFoot, dcb* organic);
// -2 no footstep, 1 a soft organic, a surface code from an object below, -1 nothing.
i32 dcb_SurfaceUnderFoot(dcb* organic);
void dcb_BulletSplash(i32 x, i32 y, i32 z);
// The chunk count of a part's box extents (16.16), as the burst takes it.
i32 dcb_DebrisChunkCount(i32 dx, i32 dy, i32 dz);
