/*
 * Hands out successive parts of a dynamic vertex or index buffer, so that new geometry can be
 * written while the device still reads what was drawn before. Locks append behind the write
 * position until a request no longer fits, then discard the buffer and start again at 0. Both
 * classes pass their element size to the same templates. The order is Create, then lock, fill,
 * unlock and draw, with one lock open at a time.
 */
#include "ghw/ghwring.h"

#include "ghw/ghw.h"

GDynamicVB Ghw_VertexRing;
GDynamicIB Ghw_IndexRing;

namespace {

// NOOVERWRITE promises the driver that data already handed out stays untouched, so it need not
// wait for the device; DISCARD asks for fresh memory in place of the old contents.
constexpr DWORD kAppendFlags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
constexpr DWORD kRestartFlags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;

// The two ring classes differ only in their buffer type and element size.
template <class Ring>
int ringLock(Ring& r, u32 elementSize, u32 count, u32* start, void** data) {
    // Cleared first, so a failed lock leaves a defined start.
    if (start) *start = 0;
    // A device lock of size 0 would hand out the whole rest of the buffer.
    if (count == 0 || count > r.m_capacity || r.m_locked) {
        if (data) *data = nullptr;
        return GHW_FAIL;
    }
    r.m_lastLockCount = count;
    if (!r.m_buffer || !data) return GHW_FAIL;
    u32 pos = r.m_writePos;
    DWORD flags = kAppendFlags;
    // With capacity 1000 and position 900, a count of 100 still fits and appends, while 200 would
    // reach 1100 and restarts at 0.
    const bool restart = r.m_discardNext || pos + count > r.m_capacity;
    if (restart) {
        pos = 0;
        flags = kRestartFlags;
    }
    BYTE* p = nullptr;
    // Direct3D wants bytes here, while positions and the returned start count elements.
    HRESULT hr = r.m_buffer->Lock(pos * elementSize, count * elementSize, &p, flags);
    if (FAILED(hr) || !p) {
        // The restart has not happened: the next lock must still discard.
        return GHW_FAIL;
    }
    if (restart) r.m_discardNext = 0;
    r.m_locked = 1;
    if (start) *start = pos;
    r.m_writePos = pos + count;
    *data = p;
    return GHW_OK;
}

template <class Ring>
int ringLockRemaining(Ring& r, u32 elementSize, u32* count, u32* start, void** data) {
    // This refusal comes before the outputs are cleared, so count and start keep the caller's
    // values.
    if (r.m_locked) {
        if (data) *data = nullptr;
        return GHW_FAIL;
    }
    if (count) *count = 0;
    if (start) *start = 0;
    if (!r.m_buffer || !data || r.m_capacity == 0) return GHW_FAIL;
    u32 pos = r.m_writePos;
    DWORD flags = kAppendFlags;
    // Restarts early when fewer than GHW_RING_MIN_REMAINING elements are left, so the caller gets
    // at least that many unless the whole ring is smaller.
    const bool restart = r.m_discardNext || pos + GHW_RING_MIN_REMAINING > r.m_capacity;
    if (restart) {
        pos = 0;
        flags = kRestartFlags;
    }
    const u32 n = r.m_capacity - pos;
    BYTE* p = nullptr;
    HRESULT hr = r.m_buffer->Lock(pos * elementSize, n * elementSize, &p, flags);
    if (FAILED(hr) || !p) return GHW_FAIL;
    if (restart) r.m_discardNext = 0;
    r.m_locked = 1;
    r.m_lastLockCount = n;
    if (start) *start = pos;
    // Claims the whole rest; without UnlockUsed the next lock therefore restarts the ring.
    r.m_writePos = r.m_capacity;
    if (count) *count = n;
    *data = p;
    return GHW_OK;
}

template <class Ring>
int ringUnlock(Ring& r) {
    if (!r.m_locked || !r.m_buffer) return GHW_FAIL;
    HRESULT hr = r.m_buffer->Unlock();
    // Cleared even if the device call fails, or the ring would refuse every later lock.
    r.m_locked = 0;
    return SUCCEEDED(hr) ? GHW_OK : GHW_FAIL;
}

template <class Ring>
int ringUnlockUsed(Ring& r, u32 used) {
    if (!r.m_locked || !r.m_buffer) return GHW_FAIL;
    int result = ringUnlock(r);
    // Gives back the unused tail: a lock of 400 at 600 moved the position to 1000, and with 150
    // used it returns to 750. A larger used count moves nothing.
    if (used < r.m_lastLockCount) r.m_writePos -= r.m_lastLockCount - used;
    return result;
}

template <class Ring>
int ringRelease(Ring& r) {
    // Without a buffer every lock fails until Create runs again.
    if (!r.m_buffer) return GHW_FAIL;
    r.m_buffer->Release();
    r.m_buffer = nullptr;
    return GHW_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GDynamicVB

int GDynamicVB::Create(u32 fvf, u32 stride, u32 count) {
    if (m_buffer) Release();
    m_capacity = count;
    m_stride = stride;
    m_writePos = 0;
    m_locked = 0;
    // A new buffer's first lock discards, whatever its size.
    m_discardNext = 1;
    m_buffer = nullptr;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    // The byte size must fit the 32-bit length Direct3D takes.
    if (!dev || count == 0 || stride == 0 || u64(count) * stride > 0xFFFFFFFFull) return GHW_FAIL;
    // Buffers in the default pool must be released before a device reset and created again after
    // it.
    if (FAILED(dev->CreateVertexBuffer(stride * count, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT,
                                       &m_buffer))) {
        m_buffer = nullptr;
        return GHW_FAIL;
    }
    return GHW_OK;
}

int GDynamicVB::Release() { return ringRelease(*this); }

int GDynamicVB::Lock(u32 count, u32* start, void** data) { return ringLock(*this, m_stride, count, start, data); }

int GDynamicVB::LockRemaining(u32* count, u32* start, void** data) {
    return ringLockRemaining(*this, m_stride, count, start, data);
}

int GDynamicVB::Unlock() { return ringUnlock(*this); }

int GDynamicVB::UnlockUsed(u32 used) { return ringUnlockUsed(*this, used); }

// ---------------------------------------------------------------------------------------
// GDynamicIB

int GDynamicIB::Create(u32 count) {
    if (m_buffer) Release();
    m_capacity = count;
    m_writePos = 0;
    m_locked = 0;
    m_discardNext = 1;
    m_buffer = nullptr;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    // The highest count allowed gives 0xFFFFFFFE bytes, so doubling cannot wrap.
    if (!dev || count == 0 || count > 0x7FFFFFFFu) return GHW_FAIL;
    if (FAILED(dev->CreateIndexBuffer(2 * count, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &m_buffer))) {
        m_buffer = nullptr;
        return GHW_FAIL;
    }
    return GHW_OK;
}

int GDynamicIB::Release() { return ringRelease(*this); }

// The 2 is the byte size of a D3DFMT_INDEX16 index.
int GDynamicIB::Lock(u32 count, u32* start, void** data) { return ringLock(*this, 2, count, start, data); }

int GDynamicIB::LockRemaining(u32* count, u32* start, void** data) {
    return ringLockRemaining(*this, 2, count, start, data);
}

int GDynamicIB::Unlock() { return ringUnlock(*this); }

int GDynamicIB::UnlockUsed(u32 used) { return ringUnlockUsed(*this, used); }
