// A helicopter's death: the break-up into one flying piece per wreck-model part, the
// pieces' flight and bounces, the main wreck's fall, and the death effects of the other
// vehicles by their unit type. The player's craft and the computer helicopters share it.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct Fragment;
struct ModelHeader;

constexpr i32 HELI_GRAVITY = 334;

// A flying piece is a record of the world's fragment ring (world/frag.h): the wreck
// model with one part shown, turning about that part's pivot, its velocity, two spin
// rates (yaw and pitch) and the bounces left; its random word is the record's first
// spare word.
void heli_BreakUp(dcb* object, i32 airborne);
// 0 when the piece ends (its record cleared).
i32 heli_PieceTick(Fragment* piece);
// The pieces of the ring that are a helicopter's (their move is heli_PieceTick's).
u32 heli_CountPieces();
// The pieces' move function in the ring.
void heli_MovePiece(Fragment* piece);
void heli_WreckFall(dcb* object);
// The parts of a model (its collision model's part count), 0 without one.
i32 heli_PartCount(const ModelHeader* model);
