// The shared dynamic buffers: one vertex ring of 1024 two-texture vertices (36 bytes,
// FVF 0x2C2) and one ring of 1024 16-bit indices, for everything that draws a few
// immediate primitives per frame. Callers set material, texture and transform state
// first. The device buffers exist from wake_RestoreDevice to wake_ReleaseDevice. Main
// thread only.
#pragma once
#include "ghw/ghwring.h"
#include "platform/types.h"

constexpr u32 DYNBUF_FVF = 0x2C2;
constexpr u32 DYNBUF_STRIDE = 36;
constexpr u32 DYNBUF_VERTICES = 1024;
constexpr u32 DYNBUF_INDICES = 1024;

extern GDynamicVB dynbuf_VertexBuffer;
extern GDynamicIB dynbuf_IndexBuffer;

// The primitive count of a count of vertices (or indices) by primitive type; -1 for a
// type that is not drawn.
i32 dynbuf_PrimitiveCount(u32 type, u32 count);
// The lock's error, or the draw's result.
i32 dynbuf_DrawFan(u32 count, const void* vertices);
i32 dynbuf_DrawPrimitive(u32 type, const void* vertices, u32 count);
i32 dynbuf_DrawIndexed(u32 type, const void* vertices, u32 vertexCount, const u16* indices, u32 indexCount);
