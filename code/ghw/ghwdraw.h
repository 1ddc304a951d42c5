// The immediate drawing slots: drawing parameters, lines from a pen, primitives of
// screen-space vertices from the caller's memory, a textured screen rectangle, the clear
// of the back and depth buffers, and a snapshot of the back buffer for screenshots. All
// geometry goes through the layer's vertex and index rings; when a ring cannot take it,
// primitives are drawn from the caller's memory and lines and rectangles are dropped.
#pragma once
#include "ghw/ghw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

struct GhwDrawState {
    u32 colour;       // lines, rectangles, image quads
    f32 depth;        // their z
    u32 clearColour;
    f32 clearDepth;
    u32 textureFactor;  // copied into the state shadow by every material apply
    GMaterial* lineMaterial;  // 0: stock material 1 without depth test or writes
    POINT pen;
};
extern GhwDrawState Ghw_Draw;

// Ghw.Clear flag bits.
constexpr u32 GHW_CLEAR_TARGET = 1;
constexpr u32 GHW_CLEAR_DEPTH = 2;

// Ghw.Snapshot output format that copies: 32-bit 0x00RRGGBB words.
constexpr u32 GHW_SNAPSHOT_32BIT = 1;

void Ghw_SetFogColor(u32 colour);
void Ghw_SetClearColor(u32 colour);
void Ghw_SetColor(u32 colour);
void Ghw_SetTextureFactor(u32 colour);
void Ghw_SetClearDepth(f32 z);
void Ghw_SetDepth(f32 z);
void Ghw_SetAlphaRef(i32 ref);
GMaterial* Ghw_SetLineMaterial(GMaterial* material);
int Ghw_Clear(const RECT* rect, u32 flags);
int Ghw_MoveTo(const POINT* point);
int Ghw_MoveToXY(i32 x, i32 y);
int Ghw_LineFromTo(const POINT* from, const POINT* to);
int Ghw_Line(i32 x0, i32 y0, i32 x1, i32 y1);
int Ghw_LineTo(const POINT* point);
int Ghw_LineToXY(i32 x, i32 y);
int Ghw_DrawPrimitive(u32 type, const GhwVertex* vertices, u32 count);
int Ghw_DrawIndexedPrimitive(u32 type, const GhwVertex* vertices, u32 vertexCount, const u16* indices,
                             u32 indexCount);
int Ghw_DrawRect(const f32* texRect, const f32* screenRect);
int Ghw_Snapshot(const RECT* rect, u32* out, u32 maxPixels, u32 format);

// Primitives a vertex count makes for a type (lists, strips and fans); 0 for other types
// and for strips and fans of fewer than three vertices.
u32 Ghw_PrimitiveCount(u32 type, u32 vertexCount);
// Primitives an index count makes (triangle lists, strips and fans only).
u32 Ghw_IndexedPrimitiveCount(u32 type, u32 indexCount);
// The snapshot's copy: width x height pixels from (x, y) of a surface held in its own
// layout (size bytes, pitch bytes a row), converted into the output row after row, at most
// maxPixels; rows that would reach past the buffer end the copy. Gives the number written;
// 0 for formats it does not know.
u32 Ghw_SnapshotCopy(const u8* bits, size_t size, u32 pitch, D3DFORMAT format, u32 x, u32 y, u32 width, u32 height,
                     u32* out, u32 maxPixels);
