// A helicopter's death: the break-up into one flying piece per wreck-model part, the
// pieces' flight and bounces, the main wreck's fall, and the death effects of the other
// vehicles by their unit type. The player's craft and the computer helicopters share it.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct dcb;
struct ModelHeader;

// A flying piece: the wreck model with one part shown.
struct HeliPiece {
    ModelHeader* model;  // null: free
    i32 part;
    u32 hiddenMask;  // every part below 32 but `part`
    Placement place;
    i32 vel[3];
    i32 spin[2];
    i32 bounces;
    u32 random;
};
constexpr u32 HELI_PIECES = 64;
extern HeliPiece heli_Pieces[HELI_PIECES];
extern u32 heli_PieceNext;

constexpr i32 HELI_GRAVITY = 334;

void heli_BreakUp(dcb* object, i32 airborne);
// 0 when the piece ends.
i32 heli_PieceTick(HeliPiece* piece);
void heli_WreckFall(dcb* object);
// The parts of a model (its collision model's part count), 0 without one.
i32 heli_PartCount(const ModelHeader* model);
