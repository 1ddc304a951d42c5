// The shared dynamic buffers' three draw calls.
#include "render/dynbuf.h"

#include <cstring>

#include "ghw/ghw.h"

// Copies a caller's vertices, and indices where given, into shared ring buffers and draws them at
// once. Each draw locks room in the ring, copies, unlocks and then draws from the start position
// the lock returned. Results are 0 or the device's own code, the lock's error, or GHW_FAIL for a
// missing device or pointer.
GDynamicVB dynbuf_VertexBuffer;
GDynamicIB dynbuf_IndexBuffer;

namespace {

IDirect3DDevice8* device() { return Ghw_Layer.initialised ? Ghw_GetDevice() : nullptr; }

// Reserves and fills the vertices; the first reserved one, or the lock's error.
i32 putVertices(const void* vertices, u32 count, u32* start) {
    void* p = nullptr;
    const int r = dynbuf_VertexBuffer.Lock(count, start, &p);
    // A lock that reports success but hands back no pointer is turned into GHW_FAIL, so a return
    // of 0 means the data is in place and start is set.
    if (r != 0 || !p) return r != 0 ? r : GHW_FAIL;
    memcpy(p, vertices, static_cast<size_t>(count) * DYNBUF_STRIDE);
    dynbuf_VertexBuffer.Unlock();
    return 0;
}

}  // namespace

i32 dynbuf_PrimitiveCount(u32 type, u32 n) {
    switch (type) {
        // Leftover vertices are dropped: 7 in a triangle list make 2 triangles, while 5 in a strip
        // make 3. Short strips give 0 or less, which the draw calls take as nothing to draw.
        case D3DPT_TRIANGLELIST: return static_cast<i32>(n / 3);
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return static_cast<i32>(n) - 2;
        case D3DPT_LINELIST: return static_cast<i32>(n / 2);
        case D3DPT_LINESTRIP: return static_cast<i32>(n) - 1;
        default: return -1;
    }
}

i32 dynbuf_DrawFan(u32 count, const void* vertices) {
    IDirect3DDevice8* dev = device();
    if (!dev || !vertices) return GHW_FAIL;
    dev->SetVertexShader(DYNBUF_FVF);
    dev->SetStreamSource(0, dynbuf_VertexBuffer.m_buffer, DYNBUF_STRIDE);
    u32 start = 0;
    const i32 r = putVertices(vertices, count, &start);
    if (r != 0) return r;
    return dev->DrawPrimitive(D3DPT_TRIANGLEFAN, start, count - 2);
}

i32 dynbuf_DrawPrimitive(u32 type, const void* vertices, u32 count) {
    IDirect3DDevice8* dev = device();
    if (!dev || !vertices) return GHW_FAIL;
    dev->SetVertexShader(DYNBUF_FVF);
    dev->SetStreamSource(0, dynbuf_VertexBuffer.m_buffer, DYNBUF_STRIDE);
    u32 start = 0;
    const i32 r = putVertices(vertices, count, &start);
    if (r != 0) return r;
    const i32 n = dynbuf_PrimitiveCount(type, count);
    // Tested after the copy, so ring space is used even when nothing is drawn.
    if (n <= 0) return 0;
    return dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(type), start, static_cast<UINT>(n));
}

i32 dynbuf_DrawIndexed(u32 type, const void* vertices, u32 vertexCount, const u16* indices, u32 indexCount) {
    IDirect3DDevice8* dev = device();
    if (!dev || !vertices || !indices) return GHW_FAIL;
    u32 vstart = 0, istart = 0;
    void* vp = nullptr;
    void* ip = nullptr;
    i32 r = dynbuf_VertexBuffer.Lock(vertexCount, &vstart, &vp);
    if (r != 0 || !vp) return r != 0 ? r : GHW_FAIL;
    r = dynbuf_IndexBuffer.Lock(indexCount, &istart, &ip);
    if (r != 0 || !ip) {
        // Without this the vertex buffer would stay locked after a failed index lock.
        dynbuf_VertexBuffer.Unlock();
        return r != 0 ? r : GHW_FAIL;
    }
    memcpy(vp, vertices, static_cast<size_t>(vertexCount) * DYNBUF_STRIDE);
    memcpy(ip, indices, static_cast<size_t>(indexCount) * sizeof(u16));
    dynbuf_VertexBuffer.Unlock();
    dynbuf_IndexBuffer.Unlock();
    dev->SetVertexShader(DYNBUF_FVF);
    dev->SetStreamSource(0, dynbuf_VertexBuffer.m_buffer, DYNBUF_STRIDE);
    // vstart is the base added to each index, so callers number their vertices from 0: with vstart
    // 100, index 2 reads vertex 102.
    dev->SetIndices(dynbuf_IndexBuffer.m_buffer, vstart);
    const i32 n = dynbuf_PrimitiveCount(type, indexCount);
    if (n <= 0) return 0;
    return dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(type), 0, vertexCount, istart,
                                     static_cast<UINT>(n));
}
