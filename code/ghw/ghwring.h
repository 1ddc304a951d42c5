// Dynamic vertex and index buffers used as rings: each lock appends behind the last one
// without waiting for the card (NOOVERWRITE); when the ring is full, or first in a scene,
// a lock starts again at the front with DISCARD so the driver hands out fresh memory
// while the card still reads the old. Plain values: a zeroed ring has no buffer.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

class GDynamicVB {
public:
    IDirect3DVertexBuffer8* m_buffer;
    u32 m_capacity;  // vertices
    u32 m_stride;    // bytes per vertex
    u32 m_writePos;  // first free vertex
    int m_locked;
    int m_discardNext;  // the next lock starts at 0 with DISCARD
    u32 m_lastLockCount;

    int Create(u32 fvf, u32 stride, u32 count);
    int Release();
    // Reserves count vertices; start is where they begin in the ring (the start vertex of
    // the draw). A count of 0 or above the capacity is refused.
    int Lock(u32 count, u32* start, void** data);
    // Reserves the rest of the ring, starting over when fewer than 16 vertices are left.
    int LockRemaining(u32* count, u32* start, void** data);
    int Unlock();
    // Unlocks and hands the part not filled back to the next lock.
    int UnlockUsed(u32 used);
};

class GDynamicIB {
public:
    IDirect3DIndexBuffer8* m_buffer;
    u32 m_capacity;  // 16-bit indices
    u32 m_writePos;
    int m_locked;
    int m_discardNext;
    u32 m_lastLockCount;

    int Create(u32 count);
    int Release();
    int Lock(u32 count, u32* start, void** data);
    int LockRemaining(u32* count, u32* start, void** data);
    int Unlock();
    int UnlockUsed(u32 used);
};

// Fewer elements than this left make LockRemaining start over.
constexpr u32 GHW_RING_MIN_REMAINING = 16;

// The graphics layer's own rings, made by Ghw.Init for GhwVertex and 16-bit indices.
constexpr u32 GHW_VERTEX_RING_SIZE = 1600;
constexpr u32 GHW_INDEX_RING_SIZE = 8192;
extern GDynamicVB Ghw_VertexRing;
extern GDynamicIB Ghw_IndexRing;
