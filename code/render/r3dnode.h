// Node transforms: the matrices a level's mesh groups are drawn with, from one input
// matrix per node (spinning nodes, nodes turned by animation channels, scaled nodes and
// nodes facing the camera, each about its pivot and hung from its parent), and the
// animated 8-byte values (ValueSource) that node records and materials hold.
#pragma once
#include "core/fmat.h"
#include "platform/types.h"

struct RModel;
struct ValueSource;

constexpr i32 R3D_NODE_MATRICES = 64;

// The millisecond time of the current model draw (timeGetTime at its start).
extern u32 r3d_DrawTime;

// The matrices the groups are drawn with: the caller's own array when nothing changes,
// else module storage valid until the next call. A hidden input (element 15 = 0) stays
// hidden.
FloatMatrix* r3d_DrawObjectNodes(const RModel* level, FloatMatrix* nodes, const FloatMatrix* extra);
// The value at the draw time, in 1/256 of the source's units.
f64 r3d_EvalValueSource(const ValueSource* source);
