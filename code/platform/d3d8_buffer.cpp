// Vertex and index buffers: a copy in memory that Lock hands out, brought to the OpenGL
// buffer by Unlock for the range written; DISCARD renews the OpenGL storage so the card
// keeps reading the old one, NOOVERWRITE writes in place. Also the rings behind the draws
// from the caller's memory.
#include <algorithm>
#include <new>

#include "platform/pl_gl.h"

namespace {

// Any usage bit outside this set makes checkBufferRequest refuse the buffer.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;
constexpr UINT kMaxBufferBytes = 1u << 30;

GLenum usageHint(DWORD usage) { return (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

HRESULT checkBufferRequest(UINT length, DWORD usage, D3DPOOL pool) {
    // The pools are numbered default, managed, system memory, so the comparison admits just those
    // three.
    if (length == 0 || (usage & ~kBufferUsages) || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    // Size is tested last, so a request that is both malformed and over 1 GiB is reported as an
    // invalid call, not as lack of memory.
    if (length > kMaxBufferBytes) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Storage

HRESULT PlBufferStore::create(UINT length, DWORD u) {
    // The copy in memory comes first, so running out of memory here leaves no OpenGL buffer
    // behind. The caller must have made the context current for the rest.
    try {
        data.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    usage = u;
    // Old errors are drained so that the test after the allocation reports on this buffer alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateBuffers(1, &gl);
    glNamedBufferData(gl, GLsizeiptr(length), data.data(), usageHint(usage));
    if (glGetError() == GL_OUT_OF_MEMORY) {
        // This also sets the name to 0, so the later destroy from the buffer's destructor does
        // nothing.
        destroy();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

void PlBufferStore::destroy() {
    if (gl) glDeleteBuffers(1, &gl);
    gl = 0;
}

HRESULT PlBufferStore::lock(UINT offset, UINT size, BYTE** out, DWORD flags) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const UINT len = length();
    if (offset > len) return D3DERR_INVALIDCALL;
    if (size == 0) size = len - offset;  // a size of 0 locks everything from the offset
    // Comparing with what remains after the offset avoids the wrap that offset + size could have.
    // In a buffer of 100 bytes, offset 60 leaves 40: size 0 locks those 40, and size 50 is
    // refused.
    if (size > len - offset) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_READONLY) && (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE))) return D3DERR_INVALIDCALL;
    // DISCARD and NOOVERWRITE are promises of dynamic buffers; others are locked plainly.
    if ((usage & D3DUSAGE_DYNAMIC) && (flags & D3DLOCK_DISCARD)) orphan = true;
    if (!(flags & D3DLOCK_READONLY)) {
        // A set readOnly means no writing lock is pending, so the range starts afresh. Further
        // writing locks widen it: 0 to 16 and then 64 to 80 upload as 0 to 80 in one piece.
        if (readOnly) {
            dirtyLo = offset;
            dirtyHi = offset + size;
            readOnly = false;
        } else {
            dirtyLo = std::min(dirtyLo, offset);
            dirtyHi = std::max(dirtyHi, offset + size);
        }
    }
    lockCount++;
    *out = data.data() + offset;
    return D3D_OK;
}

HRESULT PlBufferStore::unlock() {
    if (lockCount == 0) return D3DERR_INVALIDCALL;
    // Locks nest, and only the last unlock uploads.
    if (--lockCount) return D3D_OK;
    // The storage must be renewed before the range is uploaded, or the new data would go out with
    // the old storage. Passing null allocates without copying.
    if (gl && orphan) glNamedBufferData(gl, GLsizeiptr(length()), nullptr, usageHint(usage));
    if (gl && !readOnly && dirtyHi > dirtyLo)
        glNamedBufferSubData(gl, GLintptr(dirtyLo), GLsizeiptr(dirtyHi - dirtyLo), data.data() + dirtyLo);
    // Both flags go back to their resting state, so the next writing lock begins a new range and
    // renews nothing unless asked.
    orphan = false;
    readOnly = true;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Vertex buffers

HRESULT PlDevice8::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                      IDirect3DVertexBuffer8** ppVertexBuffer) {
    trace("CreateVertexBuffer", Length, Usage, FVF, Pool);
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    HRESULT hr = checkBufferRequest(Length, Usage, Pool);
    if (hr != D3D_OK) return hr;
    // An FVF of 0 is accepted as is. Any other must describe a vertex of nonzero size, and the
    // buffer must hold at least one.
    if (FVF && (pl_FvfSize(FVF) == 0 || Length < pl_FvfSize(FVF))) return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_INVALIDCALL;
    PlVertexBuffer8* vb = new PlVertexBuffer8();
    // The device is set before the store is created, because a failed create deletes the buffer
    // and its destructor works through m_dev.
    vb->m_dev = this;
    vb->m_pool = Pool;
    vb->m_fvf = FVF;
    hr = vb->m_store.create(Length, Usage);
    if (hr != D3D_OK) {
        delete vb;
        return hr;
    }
    PlD3DRefs::init(vb, this, 1);
    registerResource(vb, Pool);
    *ppVertexBuffer = vb;
    return D3D_OK;
}

PlVertexBuffer8::~PlVertexBuffer8() {
    if (!m_dev) return;
    // The OpenGL name can only be deleted with the context current; the device forgets the buffer
    // in either case.
    if (m_dev->makeCurrent()) m_store.destroy();
    m_dev->unregisterResource(this);
}

HRESULT PlVertexBuffer8::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
    m_dev->trace("VB.Lock", this, OffsetToLock, SizeToLock, Flags);
    return m_store.lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT PlVertexBuffer8::Unlock() {
    m_dev->trace("VB.Unlock", this);
    // Only the last unlock needs the context. Without it the lock ends and success is reported,
    // but the pending range stays marked, so the next writing lock widens it and a later unlock
    // uploads both. An unlock with no lock falls through and is refused by the store.
    if (m_store.lockCount == 1 && !m_dev->makeCurrent()) {
        m_store.lockCount = 0;
        return D3D_OK;
    }
    return m_store.unlock();
}

HRESULT PlVertexBuffer8::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_store.usage, m_pool, m_store.length(), m_fvf};
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Index buffers

HRESULT PlDevice8::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     IDirect3DIndexBuffer8** ppIndexBuffer) {
    trace("CreateIndexBuffer", Length, Usage, Format, Pool);
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    HRESULT hr = checkBufferRequest(Length, Usage, Pool);
    if (hr != D3D_OK) return hr;
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_INVALIDCALL;
    PlIndexBuffer8* ib = new PlIndexBuffer8();
    ib->m_dev = this;
    ib->m_pool = Pool;
    ib->m_format = Format;
    // The context was made current above because this issues OpenGL calls at once.
    hr = ib->m_store.create(Length, Usage);
    if (hr != D3D_OK) {
        delete ib;
        return hr;
    }
    PlD3DRefs::init(ib, this, 1);
    registerResource(ib, Pool);
    *ppIndexBuffer = ib;
    return D3D_OK;
}

PlIndexBuffer8::~PlIndexBuffer8() {
    if (!m_dev) return;
    if (m_dev->makeCurrent()) m_store.destroy();
    m_dev->unregisterResource(this);
}

HRESULT PlIndexBuffer8::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
    m_dev->trace("IB.Lock", this, OffsetToLock, SizeToLock, Flags);
    return m_store.lock(OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT PlIndexBuffer8::Unlock() {
    m_dev->trace("IB.Unlock", this);
    // As for vertex buffers, a last unlock without the context ends the lock and leaves the range
    // pending for a later upload.
    if (m_store.lockCount == 1 && !m_dev->makeCurrent()) {
        m_store.lockCount = 0;
        return D3D_OK;
    }
    return m_store.unlock();
}

HRESULT PlIndexBuffer8::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = {m_format, D3DRTYPE_INDEXBUFFER, m_store.usage, m_pool, m_store.length()};
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Rings for the draws from the caller's memory

void PlStreamRing::create(u32 bytes) {
    glCreateBuffers(1, &gl);
    // Allocates without contents; put fills the storage piece by piece from the start.
    glNamedBufferData(gl, bytes, nullptr, GL_STREAM_DRAW);
    size = bytes;
    pos = 0;
}

GLintptr PlStreamRing::put(const void* data, u32 bytes, u32 align) {
    // Rounds up to a multiple of align by division, so strides that are not powers of two work:
    // position 20 with align 12 gives 24. Align must not be 0.
    u32 at = (pos + align - 1) / align * align;
    if (bytes > size) {
        // Grows to at least double, or to the request rounded up to 64 KiB if that is more: a ring
        // of 65536 bytes asked for 200000 becomes 262144.
        size = std::max(size * 2, (bytes + 0xFFFFu) & ~0xFFFFu);
        glNamedBufferData(gl, size, nullptr, GL_STREAM_DRAW);
        at = 0;
    } else if (at > size || bytes > size - at) {
        glNamedBufferData(gl, size, nullptr, GL_STREAM_DRAW);  // renewed: earlier draws keep the old storage
        at = 0;
    }
    glNamedBufferSubData(gl, GLintptr(at), GLsizeiptr(bytes), data);
    pos = at + bytes;
    // The offset belongs to the present storage, so the draw that uses it must be issued before
    // another put, which may renew the ring.
    return GLintptr(at);
}

void PlStreamRing::destroy() {
    if (gl) glDeleteBuffers(1, &gl);
    gl = 0;
}
