// Fixed-point placements and 3x4 matrices of the world simulation.
//
// FixMatrix: rows {r0, r1, r2, t}, rotation entries at 1.0 = 2^22, translation 16.16,
// points are column vectors (p' = R.p + t). Column 0 is the object's forward (x) axis,
// column 1 its y axis, column 2 its z (up) axis. Words 12-15 are spare: the
// constructors zero them, the other operations leave them alone.
//
// Points and vectors are three consecutive i32 words. Every operation reads all of its
// inputs before it writes, so an output may be one of the inputs.
#pragma once
#include "platform/types.h"

struct Placement {
    i32 x, y, z;          // 16.16, z up
    u32 yaw, pitch, roll; // turn angles
};

struct FixMatrix {
    i32 m[16];
};

static_assert(sizeof(Placement) == 24 && sizeof(FixMatrix) == 64, "packed words, no padding");

void fxmat_Identity(FixMatrix* m);
void fxmat_Translation(FixMatrix* m, i32 x, i32 y, i32 z);
void fxmat_TranslationFromVector(FixMatrix* m, const i32* v);
// Scales in 16.16.
void fxmat_Scale(FixMatrix* m, i32 sx, i32 sy, i32 sz);
// axis 0 = x (roll), 1 = y (pitch), any other = z (yaw); cosine and sine at 2^22.
void fxmat_AxisRotation(FixMatrix* m, i32 axis, i32 cosine, i32 sine);

// R = Rz(yaw).Ry(pitch).Rx(roll), t = position; m's spare words are left as they were.
void fxmat_FromPlacement(FixMatrix* m, const Placement* p);
void fxmat_FromPlacementScaled(FixMatrix* m, const Placement* p, i32 scale);
void fxmat_FromPlacementScaled3(FixMatrix* m, const Placement* p, i32 sx, i32 sy, i32 sz);
// Rz.Ry.Rx.T(position): the translation column is the rotated position.
void fxmat_FromPlacementTranslateFirst(FixMatrix* m, const Placement* p);
// Position and angles of m; inverts fxmat_FromPlacement up to rounding while cos(pitch) > 0.
void fxmat_ToPlacement(Placement* out, const FixMatrix* m);

// out = a.b; out may be a or b. out's spare words are left alone.
void fxmat_Multiply(const FixMatrix* a, const FixMatrix* b, FixMatrix* out);
void fxmat_TransformPoint(const FixMatrix* m, const i32* p, i32* out);
void fxmat_TransformPoint2(const FixMatrix* m, const i32* p, i32* out);
void fxmat_RotateVector(const FixMatrix* m, const i32* v, i32* out);
void fxmat_RotateVector2(const FixMatrix* m, const i32* v, i32* out);

// Inverse of a rigid transform in the form the inverse point transforms expect:
// R transposed and t negated (out = R^T.(p - t) is then R'.(p + t')).
void fxmat_Invert(const FixMatrix* m, FixMatrix* out);
// The same for a matrix built with a uniform 16.16 scale well above 1/32.
void fxmat_InvertScaled(const FixMatrix* m, FixMatrix* out, i32 scale);
// out = R.(p + t) with the matrix made by fxmat_Invert or fxmat_InvertScaled.
void fxmat_InverseTransformPoint(const FixMatrix* inv, const i32* p, i32* out);
void fxmat_InverseTransformPoint2(const FixMatrix* inv, const i32* p, i32* out);

// m = m.(Rz(yaw).Ry(pitch).Rx(roll)); zero angles are skipped.
void fxmat_RotateByAngles(FixMatrix* m, u32 yaw, u32 pitch, u32 roll);
// Restores an orthonormal rotation after many small rotations.
void fxmat_Orthonormalize(FixMatrix* m);

// Axes as 16.16 vectors (the rotation column shifted by 6) and back.
void fxmat_GetXAxis(const FixMatrix* m, i32* out);
void fxmat_GetYAxis(const FixMatrix* m, i32* out);
void fxmat_GetZAxis(const FixMatrix* m, i32* out);
void fxmat_SetXAxis(FixMatrix* m, const i32* v);
void fxmat_SetYAxis(FixMatrix* m, const i32* v);
void fxmat_SetZAxis(FixMatrix* m, const i32* v);
void fxmat_GetTranslation(const FixMatrix* m, i32* out);
void fxmat_SetTranslation(FixMatrix* m, const i32* v);
void fxmat_AddTranslation(FixMatrix* m, const i32* v);
