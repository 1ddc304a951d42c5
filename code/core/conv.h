// Exact conversions between the fixed-point world and the float graphics layer.
//
// World axes: x forward, y to the side, z up. Graphics axes: gx = -y, gy = z, gz = x.
// Rotation entries scale by 2^-22, positions by 2^-16. Float to fixed truncates toward
// zero; a value outside the i32 range (or NaN) gives 0x80000000, as the x86 conversion.
#pragma once
#include "core/fmat.h"
#include "core/fxmat.h"
#include "platform/types.h"

// A placement with its position in graphics axes and float units.
struct FloatPlacement {
    f32 x, y, z;
    u32 yaw, pitch, roll;
};

void conv_FixMatrixToFloat(FloatMatrix* out, const FixMatrix* m);
// The spare words of out become 0.
void conv_FloatMatrixToFix(FixMatrix* out, const FloatMatrix* f);
void conv_FixPointToFloat(f32* out, const i32* p);
void conv_FloatPointToFix(i32* out, const f32* p);
void conv_PlacementToFloat(FloatPlacement* out, const Placement* p);
void conv_FloatToPlacement(Placement* out, const FloatPlacement* p);
// Position and angles of a float matrix, the angles as fxmat_ToPlacement derives them.
void conv_FloatMatrixToPlacement(Placement* out, const FloatMatrix* f);
