// A helicopter's death: the break-up into one flying piece per wreck-model part, the
// pieces' flight and bounces, the main wreck's fall, and the death effects of the other
// vehicles by their unit type. The player's craft and the computer helicopters share it.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct ModelHeader;
struct Fragment;

constexpr i32 HELI_GRAVITY = 334;

// The pieces fly in the world's fragment ring: the wreck model with one part shown,
// its position and angles, velocity, two spin rates (yaw and pitch), the bounces left
// and a random word (the first spare word).
void heli_BreakUp(dcb* object, i32 airborne);
// 0 when the piece ends (its record cleared).
i32 heli_PieceTick(Fragment* piece);
// The pieces' move function in the ring.
void heli_MovePiece(Fragment* piece);
void heli_WreckFall(dcb* object);
// The parts of a model (its collision model's part count), 0 without one.
i32 heli_PartCount(const ModelHeader* model);
