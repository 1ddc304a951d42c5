// Float matrices of the graphics layer, and the 3x3 float matrices of bone animation.
//
// FloatMatrix: 4x4 f32 in row order, row vectors (p' = p.M with p = (x, y, z, 1)); rows
// 0-2 are the images of the axes, row 3 the translation. Graphics axes are gx = -y,
// gy = z, gz = x of the world's (see conv.h).
//
// The operations that return a matrix return one of their own (one per operation),
// valid until that operation's next call: callers copy it at once. They read all of
// their inputs first, so a returned matrix may be handed straight back in.
#pragma once
#include "core/fxmat.h"
#include "platform/types.h"

struct FloatMatrix {
    f32 m[4][4];
};

// Nine f32 in row order, row vectors (v' = v.M).
struct FloatMatrix3 {
    f32 m[9];
};

void fmat_Identity(FloatMatrix* m);
void fmat_Translation(FloatMatrix* m, f32 x, f32 y, f32 z);
// Angles in radians.
void fmat_RotationX(FloatMatrix* m, f32 angle);
void fmat_RotationY(FloatMatrix* m, f32 angle);
void fmat_RotationZ(FloatMatrix* m, f32 angle);
// Fixed cosine and sine (2^22); axis 0 turns about graphics z, 1 about graphics x,
// 2 about graphics y, any other gives the identity.
void fmat_AxisRotationFix(FloatMatrix* m, i32 axis, i32 cosine, i32 sine);

// a.b of affine matrices (a acts first).
const FloatMatrix* fmat_Multiply(const FloatMatrix* a, const FloatMatrix* b);
// Full 4x4 products.
const FloatMatrix* fmat_MultiplyFull(const FloatMatrix* a, const FloatMatrix* b);
void fmat_MultiplyInto(const FloatMatrix* a, const FloatMatrix* b, FloatMatrix* out);
// Inverse of an affine matrix (a singular one gives IEEE infinities and NaNs).
const FloatMatrix* fmat_Inverse(const FloatMatrix* m);
// Inverse of a rotation plus translation.
const FloatMatrix* fmat_InverseRigid(const FloatMatrix* m);
// Reflection about the plane through point p with unit normal n.
const FloatMatrix* fmat_Reflection(const f32* p, const f32* n);
// Reflection about the plane nx.x + ny.y + nz.z + d = 0 (unit normal).
const FloatMatrix* fmat_ReflectionPlane(f32 nx, f32 ny, f32 nz, f32 d);
void fmat_Orthonormalize(FloatMatrix* m);

// The graphics matrix of fxmat_FromPlacement, optionally with a uniform 16.16 scale.
void fmat_FromPlacement(FloatMatrix* out, const Placement* p);
void fmat_FromPlacementScaled(FloatMatrix* out, const Placement* p, i32 scale);
// T(-p).R.T(p): the placement's rotation about its own position.
void fmat_RotateAboutPlacement(FloatMatrix* out, const Placement* p);
// T(-p).R.T(q) with q a 16.16 world point.
void fmat_MovePlacement(FloatMatrix* out, const Placement* p, const i32* q);

void fmat_TransformPoint(const FloatMatrix* m, const f32* p, f32* out);
void fmat_RotateVector(const FloatMatrix* m, const f32* v, f32* out);
// (x, y, z, 1).M, four floats out.
void fmat_TransformPoint4(const FloatMatrix* m, const f32* p, f32* out);
// A 16.16 point already in graphics axis order through m, truncated back to 16.16.
void fmat_TransformFixPoint(const FloatMatrix* m, const i32* p, i32* out);

void fmat3_Identity(FloatMatrix3* m);
void fmat3_TransformVector(const f32* v, const FloatMatrix3* m, f32* out);
void fmat3_Multiply(const FloatMatrix3* a, const FloatMatrix3* b, FloatMatrix3* out);
void fmat3_Transpose(const FloatMatrix3* m, FloatMatrix3* out);
void fmat3_ToMatrix4Transposed(const FloatMatrix3* m, FloatMatrix* out);
void fmat_ToMatrix3Transposed(const FloatMatrix* m, FloatMatrix3* out);
// (a, b) = (a.cos - b.sin, a.sin + b.cos).
void fmat3_RotatePair(f32* a, f32* b, f32 sine, f32 cosine);
// Rows (1, 2), (0, 2) or (0, 1) turned in place by the negated angle (degrees).
void fmat3_RotateXDeg(FloatMatrix3* m, f32 degrees);
void fmat3_RotateYDeg(FloatMatrix3* m, f32 degrees);
void fmat3_RotateZDeg(FloatMatrix3* m, f32 degrees);
// Column pairs (0, 1) by -a3, (1, 2) by -a2, (0, 2) by -a1; fmat3_ToAnglesDeg undoes it.
void fmat3_FromAnglesDeg(FloatMatrix3* m, f32 a1, f32 a2, f32 a3);
// Column pairs (0, 2) by a1, (1, 2) by a2, (0, 1) by a3.
void fmat3_FromAnglesDegReverse(FloatMatrix3* m, f32 a1, f32 a2, f32 a3);
// Each out pointer may be null.
void fmat3_ToAnglesDeg(const FloatMatrix3* m, f32* a1, f32* a2, f32* a3);
