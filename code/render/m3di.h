// The 3DI model file as it lies on disk: block order, record sizes, field offsets and
// flag bits, shared by the reader (model.cpp), the writer (m3di.cpp, used by the content
// tool and the test box builder) and the code that reads the collision records. All
// numbers are little-endian; slot words hold nothing useful in a file and are written 0.
//
// File: header, points, texture table (count + records), CModel (descriptor + data),
// vertex array, one RModel per level (descriptor + data), CtrlReg table, RMatrix table,
// Lightinfo (header flag bit 0), VStream (header flag bit 1), each directly after the
// one before.
#pragma once
#include <cstring>

#include "platform/types.h"

// --- header (236 bytes) ---
constexpr u32 M3DI_HEADER_SIZE = 236;
constexpr u32 M3DI_VERSION = 2;
constexpr i32 M3DI_REVISION = 0x102;  // newest the reader takes (signed compare)
constexpr u8 M3DI_MESH_PLAIN = 'M';    // 44-byte vertices
constexpr u8 M3DI_MESH_SKINNED = 'S';  // 48-byte vertices with a blend weight
constexpr u32 M3DI_LEVELS = 4;
constexpr u32 M3DI_MAX_GROUPS = 50;  // mesh groups of a level: one node matrix each

enum : u32 {
    M3DI_H_MAGIC = 0,        // 'G', 'P'
    M3DI_H_MESH_TYPE = 2,    // 'M' or 'S'
    M3DI_H_VERSION = 3,      // 2
    M3DI_H_REVISION = 4,     // i32
    M3DI_H_FLAGS = 24,       // low byte: bit 0 Lightinfo, bit 1 VStream
    M3DI_H_LOD_COUNT = 28,   // 0..4
    M3DI_H_SWITCH = 32,      // 4 x i32, projected radius in 16.16 pixels, largest first
    M3DI_H_DRAW_TYPE = 64,   // 4 x u32 object-type codes
    M3DI_H_RADIUS = 96,      // i32 16.16 bounding radius
    M3DI_H_HALF_WIDTH = 100,   // i32 16.16 horizontal half-size
    M3DI_H_HALF_HEIGHT = 104,  // i32 16.16 vertical half-size
    M3DI_H_LOWEST = 108,       // i32 16.16 lowest point (z of the lowest vertex)
    M3DI_H_DRAW_SLOTS = 112,   // 4 run-time slots
    M3DI_H_TRANSFORM_SLOT = 128,
    M3DI_H_CMODEL_SLOT = 132,
    M3DI_H_VERTEX_COUNT = 136,
    M3DI_H_VERTEX_SLOT = 140,
    M3DI_H_LEVEL_SLOTS = 144,
    M3DI_H_POINT_COUNT = 176,
    M3DI_H_POINT_SLOT = 180,
    M3DI_H_LIGHTINFO_SLOT = 184,
    M3DI_H_CTRLREG_COUNT = 188,
    M3DI_H_CTRLREG_SLOT = 192,
    M3DI_H_RMATRIX_COUNT = 196,
    M3DI_H_RMATRIX_SLOT = 200,
    M3DI_H_VSTREAM_SLOT = 204,
};
constexpr u32 M3DI_FLAG_LIGHTINFO = 0x1;
constexpr u32 M3DI_FLAG_VSTREAM = 0x2;

// --- records ---
constexpr u32 M3DI_POINT_SIZE = 48;     // x, y, z, dx, dy, dz (i32), part, spare, name[16]
constexpr u32 M3DI_TEXREF_SIZE = 60;    // name[16], name2[16], 4 unused, id, flags, w, h, 4 run-time slots
constexpr u32 M3DI_RVERT_SIZE = 44;     // position, normal, diffuse, uv0, uv1
constexpr u32 M3DI_RSVERT_SIZE = 48;    // position, weight, normal, diffuse, uv0, uv1
constexpr u32 M3DI_DESC_SIZE = 136;     // CModel and RModel descriptors
constexpr u32 M3DI_CTRLREG_SIZE = 44;   // name[16], channel (i32), 24 spare
constexpr u32 M3DI_RMATRIX_SIZE = 64;   // 4x4 floats
constexpr u32 M3DI_LIGHTINFO_HEAD = 8;  // version, payload size
constexpr i32 M3DI_LIGHTINFO_MIN_VERSION = 0x100;
constexpr u32 M3DI_LIGHTINFO_MIN_PAYLOAD = 64;  // the word at 40 and byte 60 lie inside
constexpr u32 M3DI_VSTREAM_HEAD = 16;   // word, payload size, word, word
constexpr u32 M3DI_VSTREAM_STRIDE = 24; // tangent and binormal per vertex

// TextureRef flags.
constexpr u16 M3DI_TEX_SECOND_ALONE = 0x08;  // load the second name alone
constexpr u16 M3DI_TEX_IN_FOLDER = 0x100;    // the second name from the folder named by the first

// --- CModel (collision) ---
// Descriptor: 4 data size, 8 data slot, 24 box (6 x i32 16.16: min x, max x, min y,
// max y, min z, max z), then count / slot pairs of the seven arrays, which lie back to
// back in the data block in this order.
enum : u32 {
    M3DI_C_DATA_SIZE = 4,
    M3DI_C_BOX = 24,
    M3DI_C_VERTICES = 48,   // count at 48, slot at 52
    M3DI_C_NORMALS = 56,
    M3DI_C_TRIANGLES = 64,
    M3DI_C_PARTS = 72,
    M3DI_C_POINTS = 80,
    M3DI_C_PLANES = 88,
    M3DI_C_HULLS = 96,
};
constexpr u32 M3DI_CVERT_SIZE = 8;    // x, y, z (i16, 1/256 units), pad
constexpr u32 M3DI_CNORMAL_SIZE = 8;  // x, y, z (i16 at 2^14), plane selector (u16)
constexpr u32 M3DI_CTRI_SIZE = 44;
constexpr u32 M3DI_CPART_SIZE = 128;
constexpr u32 M3DI_CPOINT_SIZE = 12;  // x, y, z (i32 16.16)
constexpr u32 M3DI_CPLANE_SIZE = 16;  // unit normal (16.16), distance (16.16)
constexpr u32 M3DI_CHULL_SIZE = 96;

// Normal plane selector: the coordinate plane a face is tested in (its normal's largest
// component is the axis left out).
constexpr u16 M3DI_PLANE_XY = 1;
constexpr u16 M3DI_PLANE_XZ = 2;
constexpr u16 M3DI_PLANE_YZ = 4;

// Triangle: 0, 2, 4 vertex indices and 6 normal index (i16, within the part's ranges),
// 8 plane distance (16.16: normal . p >> 14 + distance is 0 on the face, positive in
// front), 12 box (as the descriptor's), 36 flags, 40 material byte.
enum : u32 {
    M3DI_T_VERTS = 0,
    M3DI_T_NORMAL = 6,
    M3DI_T_PLANE_DIST = 8,
    M3DI_T_BOX = 12,
    M3DI_T_FLAGS = 36,
    M3DI_T_MATERIAL = 40,
};
constexpr u32 CTRI_EITHER_SIDE = 0x1;
constexpr u32 CTRI_SEE_THROUGH = 0x2;
constexpr u32 CTRI_NEVER_HIT = 0x100;
constexpr u32 CTRI_NO_DECAL = 0x400;
constexpr u32 CTRI_FRONT_ONLY = 0x800;

// Part: 0 flags, 4/8 vertex count / slot, 12/16 triangles, 20/24 normals, 28/32 hulls
// (the ranges run on from the part before), 36 node (the bone or mesh node that moves
// it; for a skinned model the parent bone), 40 radius (16.16), 44 material byte, 52
// pivot (3 x i32 16.16), 64 box, 88 name (16 bytes).
enum : u32 {
    M3DI_P_FLAGS = 0,
    M3DI_P_VERTICES = 4,
    M3DI_P_TRIANGLES = 12,
    M3DI_P_NORMALS = 20,
    M3DI_P_HULLS = 28,
    M3DI_P_NODE = 36,
    M3DI_P_RADIUS = 40,
    M3DI_P_MATERIAL = 44,
    M3DI_P_PIVOT = 52,
    M3DI_P_BOX = 64,
    M3DI_P_NAME = 88,
};
constexpr u32 CPART_BREAKABLE = 0x2;

// Hull (convex hit volume): 0 kind, 4 zone, 8 box, 72 plane count, 76 plane slot (the
// ranges run on from the hull before). A point p is inside when n . p + d <= 0 for
// every plane (n a 16.16 unit normal pointing out of the hull).
enum : u32 {
    M3DI_V_KIND = 0,
    M3DI_V_ZONE = 4,
    M3DI_V_BOX = 8,
    M3DI_V_PLANES = 72,
};
constexpr u32 CVOLUME_PLANES = 1;

// --- RModel (one level of detail) ---
enum : u32 {
    M3DI_R_DATA_SIZE = 0,
    M3DI_R_MATERIALS = 8,   // count at 8, slot at 12
    M3DI_R_GROUPS = 16,     // count at 16, slot at 20
    M3DI_R_ENTRIES = 24,    // count at 24, slot at 28: 12-byte records at the start of the data
    M3DI_R_FRAME_COUNT = 34,   // i16
    M3DI_R_FRAME_PERIOD = 58,  // i16, ticks
    M3DI_R_FLAGS = 80,         // byte
    M3DI_R_SKIN_SLOT = 84,
    M3DI_R_NODEANIM_SLOT = 88,
    M3DI_R_RMATRIX_SLOT = 92,
    M3DI_R_MIRRORS = 96,       // count at 96, slot at 100
    M3DI_R_PROJECTORS = 104,   // count at 104, slot at 108
};
constexpr u32 RMODEL_SKINNED = 0x1;
constexpr u32 RMODEL_NODE_ANIM = 0x2;

constexpr u32 M3DI_ENTRY_SIZE = 12;
constexpr u32 M3DI_GROUP_SIZE = 72;
constexpr u32 M3DI_SKIN_HEAD = 28;
constexpr u32 M3DI_SUBMESH_SIZE = 32;
constexpr u32 M3DI_PRIM_HEAD = 40;
constexpr u32 M3DI_SKIN_PRIM_HEAD = 48;
constexpr u32 M3DI_MATERIAL_SIZE = 152;
constexpr u32 M3DI_NODEANIM_SIZE = 92;
constexpr u32 M3DI_MIRROR_HEAD = 88;
constexpr u32 M3DI_PROJECTOR_SIZE = 232;

// Mesh group: 0 first SubMesh slot, 4 SubMesh count, 8 binding slot, 12 parent or matrix
// index, 28/32/36 pivot (floats, graphics axes), 68 has ordinary primitives, 69 has
// shader primitives.
enum : u32 {
    M3DI_G_SUBMESH_COUNT = 4,
    M3DI_G_PARENT = 12,
    M3DI_G_PIVOT = 28,
    M3DI_G_HAS_ORDINARY = 68,
    M3DI_G_HAS_SHADER = 69,
};
// Sub-mesh: 0/4 list A slot / count (opaque), 8/12 list B slot / count (translucent).
// Primitive head: 0 material index, 4 index start, 8 index count (u16), 12 strip flag,
// 16 base vertex, 20 highest vertex index, skinned heads 24/28 the two matrix indices.

// ModelMaterial field offsets.
enum : u32 {
    M3DI_M_FLAGS = 16,
    M3DI_M_FRAME_TIME = 20,   // i16
    M3DI_M_FRAME_COUNT = 22,  // i8
    M3DI_M_FRAME_VAR = 23,    // i8
    M3DI_M_COLOUR = 24,       // u32 0x00RRGGBB, set by the reader
    M3DI_M_RGB = 31,          // 3 x {R, G, B}, lighting modes 0..2
    M3DI_M_TEXTURE_ID = 40,   // 3 x i8
    M3DI_M_LAYER_TEXTURE_ID = 43,
    M3DI_M_ENV_COLOUR = 44,
    M3DI_M_PASS = 48,
    M3DI_M_EXTRA = 49,
    M3DI_M_SHADER_KIND = 50,
    M3DI_M_STAGE0 = 56,
    M3DI_M_STAGE1 = 57,
    M3DI_M_ALPHA = 58,
    M3DI_M_ALPHA_REF = 59,
    M3DI_M_BLEND = 60,
    M3DI_M_LAYER = 61,
    M3DI_M_TEX_U = 80,        // ValueSource
    M3DI_M_TEX_V = 88,        // ValueSource
    M3DI_M_COLOUR_SRC = 96,   // 12-byte colour source
    M3DI_M_ALPHA_SRC = 108,   // ValueSource
};
constexpr u32 MAT_NO_CULL = 0x1;
constexpr u32 MAT_ALPHA_TEST_GT = 0x2;
constexpr u32 MAT_ALPHA_TEST_LE = 0x4;
constexpr u32 MAT_CLAMP0 = 0x8;
constexpr u32 MAT_FRAME_ANIM = 0x10;
constexpr u32 MAT_NO_DIFFUSE = 0x100;
constexpr u32 MAT_SHADER = 0x200;
constexpr u32 MAT_NO_DEPTH_WRITE = 0x100000;  // also the second fog record
constexpr u32 MAT_NO_DEPTH_TEST = 0x200000;

// ValueSource kinds: above 112 a channel named through the CtrlReg table.
constexpr u8 M3DI_VS_CONSTANT = 24;
constexpr u8 M3DI_VS_CHANNEL_FIRST = 113;

// NodeAnimRecord: 0 flags, 4 parent, 5 source, 8 RMatrix index (0 none), 12/16/20 spin
// rates about graphics Y, X, Z (floats, turns a second; flag 0x02) overlaid by three
// ValueSources at 12/20/28 (rotation about Y, X, Z; flag 0x04), 36/44/52 scale sources.
constexpr u32 NODE_ANIMATED = 0x01;
constexpr u32 NODE_SPIN = 0x02;
constexpr u32 NODE_CHANNEL_ROT = 0x04;
constexpr u32 NODE_ROT_ZXY = 0x08;
constexpr u32 NODE_SCALE = 0x10;
constexpr u32 NODE_SCALE_XYZ = 0x20;
constexpr u32 NODE_FACE_CAMERA = 0x100;
constexpr u32 NODE_FACE_UPRIGHT = 0x200;

// --- little-endian fields ---
inline u16 m3di_U16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline i16 m3di_I16(const u8* p) { return static_cast<i16>(m3di_U16(p)); }
inline u32 m3di_U32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
inline i32 m3di_I32(const u8* p) { return static_cast<i32>(m3di_U32(p)); }
inline f32 m3di_F32(const u8* p) {
    u32 u = m3di_U32(p);
    f32 f;
    memcpy(&f, &u, 4);
    return f;
}
inline void m3di_Put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void m3di_Put32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}
inline void m3di_PutF32(u8* p, f32 f) {
    u32 u;
    memcpy(&u, &f, 4);
    m3di_Put32(p, u);
}
