// Vertex and index buffers: a copy in memory that Lock hands out, brought to the OpenGL
// buffer by Unlock for the range written; DISCARD renews the OpenGL storage so the card
// keeps reading the old one, NOOVERWRITE writes in place. Also the rings behind the draws
// from the caller's memory.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/internal/pl_gl.h"

namespace {

constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;
constexpr UINT kMaxBufferBytes = 1u << 30;

HRESULT checkBufferRequest(UINT length, DWORD usage, D3DPOOL pool) {
    if (length == 0 || (usage & ~kBufferUsages) || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    if (length > kMaxBufferBytes) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Storage

namespace {
constexpr size_t kMaxSlices = 8;
constexpr GLuint64 kWaitStep = 100000000;  // 0.1 s per wait, repeated until the card is done

void waitFence(GLsync f) {
    while (glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitStep) == GL_TIMEOUT_EXPIRED) {
    }
}
}  // namespace

HRESULT PlBufferStore::create(UINT length, DWORD u, bool canRead) {
    size = length;
    usage = u;
    dynamic = u & D3DUSAGE_DYNAMIC;
    readable = canRead;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (dynamic) {
        if (!addSlice()) return D3DERR_OUTOFVIDEOMEMORY;
        std::memset(slices[0].map, 0, length);
        gl = slices[0].gl;
        return D3D_OK;
    }
    try {
        data.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    glCreateBuffers(1, &gl);
    glNamedBufferData(gl, GLsizeiptr(length), data.data(), GL_STATIC_DRAW);
    if (glGetError() == GL_OUT_OF_MEMORY) {
        destroy();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

bool PlBufferStore::addSlice() {
    const GLbitfield flags =
        GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | (readable ? GL_MAP_READ_BIT : 0);
    Slice sl;
    glCreateBuffers(1, &sl.gl);
    glNamedBufferStorage(sl.gl, GLsizeiptr(size), nullptr, flags);
    sl.map = static_cast<u8*>(glMapNamedBufferRange(sl.gl, 0, GLsizeiptr(size), flags));
    if (!sl.map) {
        glDeleteBuffers(1, &sl.gl);
        while (glGetError() != GL_NO_ERROR) {
        }
        return false;
    }
    slices.push_back(sl);
    return true;
}

// DISCARD: leave the current slice to the card and take one it has done with, or a new one.
void PlBufferStore::discard() {
    Slice& left = slices[current];
    if (left.fence) glDeleteSync(left.fence);
    left.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const u32 n = u32(slices.size());
    for (u32 i = 1; i < n; i++) {
        Slice& c = slices[(current + i) % n];
        if (c.fence) {
            GLenum r = glClientWaitSync(c.fence, 0, 0);
            if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) continue;
            glDeleteSync(c.fence);
            c.fence = nullptr;
        }
        current = (current + i) % n;
        gl = slices[current].gl;
        return;
    }
    if (slices.size() < kMaxSlices && addSlice()) {
        current = u32(slices.size() - 1);
    } else {
        // Every slice is still being read: wait for the one left longest ago.
        current = (current + 1) % n;
        Slice& c = slices[current];
        waitFence(c.fence);
        glDeleteSync(c.fence);
        c.fence = nullptr;
    }
    gl = slices[current].gl;
}

void PlBufferStore::destroy() {
    for (Slice& sl : slices) {
        if (sl.fence) glDeleteSync(sl.fence);
        glUnmapNamedBuffer(sl.gl);
        glDeleteBuffers(1, &sl.gl);
    }
    slices.clear();
    if (!dynamic && gl) glDeleteBuffers(1, &gl);
    gl = 0;
}

HRESULT PlBufferStore::lock(UINT offset, UINT n, BYTE** out, DWORD flags, bool glCurrent) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (offset > size) return D3DERR_INVALIDCALL;
    if (n == 0) n = size - offset;  // a size of 0 locks everything from the offset
    if (n > size - offset) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_READONLY) && (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE))) return D3DERR_INVALIDCALL;
    if (dynamic) {
        // DISCARD and NOOVERWRITE never wait; a plain lock waits until the card is done, as
        // it would have to for memory the card reads directly.
        if (!glCurrent) {
            // Without the context (its window is gone) nothing is drawn any more anyway.
        } else if (lockCount == 0 && (flags & D3DLOCK_DISCARD)) {
            discard();
        } else if (!(flags & (D3DLOCK_NOOVERWRITE | D3DLOCK_READONLY | D3DLOCK_DISCARD))) {
            GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            waitFence(f);
            glDeleteSync(f);
        }
        lockCount++;
        *out = slices[current].map + offset;
        return D3D_OK;
    }
    if (!(flags & D3DLOCK_READONLY)) {
        if (readOnly) {
            dirtyLo = offset;
            dirtyHi = offset + n;
            readOnly = false;
        } else {
            dirtyLo = std::min(dirtyLo, offset);
            dirtyHi = std::max(dirtyHi, offset + n);
        }
    }
    lockCount++;
    *out = data.data() + offset;
    return D3D_OK;
}

HRESULT PlBufferStore::unlock() {
    if (lockCount == 0) return D3DERR_INVALIDCALL;
    if (--lockCount || dynamic) return D3D_OK;  // mapped storage is coherent: nothing to send
    if (gl && !readOnly && dirtyHi > dirtyLo)
        glNamedBufferSubData(gl, GLintptr(dirtyLo), GLsizeiptr(dirtyHi - dirtyLo), data.data() + dirtyLo);
    readOnly = true;
    return D3D_OK;
}

namespace {

// A buffer's Lock: dynamic storage is mapped OpenGL storage, so it needs the context.
HRESULT lockOn(PlDevice8* dev, PlBufferStore& store, UINT offset, UINT size, BYTE** out, DWORD flags) {
    return store.lock(offset, size, out, flags, !store.dynamic || dev->makeCurrent());
}

// A buffer's Unlock: once the window is gone, the last unlock of a static buffer has no
// OpenGL buffer to bring up to date and only ends the lock.
HRESULT unlockOn(PlDevice8* dev, PlBufferStore& store) {
    if (store.lockCount == 1 && !store.dynamic && !dev->makeCurrent()) {
        store.lockCount = 0;
        return D3D_OK;
    }
    return store.unlock();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Vertex buffers

HRESULT PlDevice8::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                      IDirect3DVertexBuffer8** ppVertexBuffer) {
    trace("CreateVertexBuffer", Length, Usage, FVF, Pool);
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    HRESULT hr = checkBufferRequest(Length, Usage, Pool);
    if (hr != D3D_OK) return hr;
    if (FVF && (pl_FvfSize(FVF) == 0 || Length < pl_FvfSize(FVF))) return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_INVALIDCALL;
    PlVertexBuffer8* vb = new PlVertexBuffer8();
    vb->m_dev = this;
    vb->m_pool = Pool;
    vb->m_fvf = FVF;
    hr = vb->m_store.create(Length, Usage, !(Usage & D3DUSAGE_WRITEONLY));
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
    if (m_dev->makeCurrent()) m_store.destroy();
    m_dev->unregisterResource(this);
}

HRESULT PlVertexBuffer8::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
    m_dev->trace("VB.Lock", this, OffsetToLock, SizeToLock, Flags);
    return lockOn(m_dev, m_store, OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT PlVertexBuffer8::Unlock() {
    m_dev->trace("VB.Unlock", this);
    return unlockOn(m_dev, m_store);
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
    hr = ib->m_store.create(Length, Usage, true);  // index checks and line ends read it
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
    return lockOn(m_dev, m_store, OffsetToLock, SizeToLock, ppbData, Flags);
}

HRESULT PlIndexBuffer8::Unlock() {
    m_dev->trace("IB.Unlock", this);
    return unlockOn(m_dev, m_store);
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
    glNamedBufferData(gl, bytes, nullptr, GL_STREAM_DRAW);
    size = bytes;
    pos = 0;
}

GLintptr PlStreamRing::put(const void* data, u32 bytes, u32 align) {
    u32 at = (pos + align - 1) / align * align;
    if (bytes > size) {
        size = std::max(size * 2, (bytes + 0xFFFFu) & ~0xFFFFu);
        glNamedBufferData(gl, size, nullptr, GL_STREAM_DRAW);
        at = 0;
    } else if (at > size || bytes > size - at) {
        glNamedBufferData(gl, size, nullptr, GL_STREAM_DRAW);  // renewed: earlier draws keep the old storage
        at = 0;
    }
    glNamedBufferSubData(gl, GLintptr(at), GLsizeiptr(bytes), data);
    pos = at + bytes;
    return GLintptr(at);
}

void PlStreamRing::destroy() {
    if (gl) glDeleteBuffers(1, &gl);
    gl = 0;
}
