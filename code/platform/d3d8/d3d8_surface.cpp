// Surfaces: render targets, depth-stencil surfaces, image surfaces in memory and the levels
// of textures; their locks, the moving of pixels between memory and OpenGL, and CopyRects.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_pixel.h"

namespace {

// True for the formats stored as blocks of 4 by 4 pixels, whose addresses, row counts and uploads
// all need a path of their own below.
bool isBlock(const PlFormat* f) { return pl_BlockBytes(f->format) != 0; }

// Makes a pixel row of an X format opaque, as render targets of those formats keep it.
void forceOpaque(D3DFORMAT f, u8* row, u32 n) {
    // Works on the stored bytes, low byte first, so alpha sits in the last byte of a pixel. An
    // X1R5G5B5 red of 0x7C00 lies in memory as 00 7C and becomes 00 FC, which is 0xFC00. Formats
    // not listed pass through unchanged.
    switch (f) {
        case D3DFMT_X8R8G8B8:
            for (u32 i = 0; i < n; i++) row[4 * i + 3] = 0xFF;
            break;
        case D3DFMT_X1R5G5B5:
            for (u32 i = 0; i < n; i++) row[2 * i + 1] |= 0x80;
            break;
        case D3DFMT_X4R4G4B4:
            for (u32 i = 0; i < n; i++) row[2 * i + 1] |= 0xF0;
            break;
        default: break;
    }
}

// The layer of a cube face, 0 for the other targets.
GLint faceOf(GLenum target) {
    // The six face targets are consecutive numbers in the order of the cube's layers, so the
    // difference is the layer: 0 for positive X, 5 for negative Z.
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
               ? GLint(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X)
               : 0;
}

// Needed beside faceOf, whose 0 stands both for the positive X face and for a target that is no
// cube face at all.
bool isCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Each side steps by its own pitch, and only rowBytes of each row are touched, so the padding or
// neighbouring pixels between rows survive. Both pitches must be at least rowBytes and the two
// areas must not overlap. The offsets are widened first, so that large images don't wrap in 32
// bits.
void copyRows(u8* dst, UINT dstPitch, const u8* src, UINT srcPitch, UINT rowBytes, UINT rows) {
    for (UINT y = 0; y < rows; y++) std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, rowBytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Formats

u32 pl_BlockBytes(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_DXT1: return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 16;
        default: return 0;
    }
}

// Bytes in one row without padding, where a row of a block format is a row of blocks. Widths round
// up to whole blocks: 10 pixels of DXT1 take (10 + 3) / 4 = 3 blocks, 24 bytes, and a level 1
// pixel wide still takes a full block.
UINT pl_FormatPitch(const PlFormat* f, UINT width) {
    u32 bb = pl_BlockBytes(f->format);
    return bb ? (width + 3) / 4 * bb : width * f->bytesPerPixel;
}

// Counts the rows that go with pl_FormatPitch: a height of 10 gives 3 rows of blocks in a block
// format and 10 rows otherwise. The product of the two is the size of an image.
UINT pl_FormatRows(const PlFormat* f, UINT height) { return pl_BlockBytes(f->format) ? (height + 3) / 4 : height; }

PlGlTexStore::~PlGlTexStore() {
    // Deleting a name needs the context it belongs to, so nothing is deleted when that context
    // can't be made current.
    if (name && dev && dev->makeCurrent()) glDeleteTextures(1, &name);
}

// ---------------------------------------------------------------------------------------
// Surfaces

PlSurface8::~PlSurface8() {
    // Without a device there is nothing to sign off from, and no context in which OpenGL storage
    // could be deleted.
    if (!m_dev) return;
    m_dev->forgetSurface(this);
    // Levels are left out here: only the surfaces the device makes itself are registered one by
    // one, in finish and CreateImageSurface.
    if (m_role == ROLE_RENDERTARGET || m_role == ROLE_DEPTHSTENCIL || m_role == ROLE_IMAGE)
        m_dev->unregisterResource(this);
    // Level surfaces share their texture's storage; the others own theirs.
    if (m_gl && !m_tex && m_dev->makeCurrent()) {
        if (m_glTarget == GL_RENDERBUFFER)
            glDeleteRenderbuffers(1, &m_gl);
        else
            glDeleteTextures(1, &m_gl);
    }
}

HRESULT PlSurface8::GetDevice(IDirect3DDevice8** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it.
    m_dev->AddRef();
    *ppDevice = m_dev;
    return D3D_OK;
}

HRESULT PlSurface8::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

// Hooks the surface's level into a framebuffer object. A cube face goes in as a single layer,
// because attaching the cube map by name alone would attach all six faces as a layered target.
void PlSurface8::attach(GLuint fbo, GLenum attachment) const {
    if (m_glTarget == GL_RENDERBUFFER)
        glNamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, m_gl);
    else if (m_glTarget == GL_TEXTURE_2D)
        glNamedFramebufferTexture(fbo, attachment, m_gl, m_level);
    else  // a cube face: its layer of the cube map
        glNamedFramebufferTextureLayer(fbo, attachment, m_gl, m_level, faceOf(m_glTarget));
}

// The gate for the rectangles that reach offsetOf, glRead and glWrite, which don't check them
// again. Empty and inverted rectangles are refused along with those that leave the surface.
bool PlSurface8::validRect(const RECT& r) const {
    const LONG w = LONG(m_desc.Width), h = LONG(m_desc.Height);
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > w || r.bottom > h) return false;
    if (isBlock(m_format)) {
        // Whole blocks only, but for the partial blocks at the right and bottom edges.
        if ((r.left & 3) || (r.top & 3)) return false;
        // With a width of 10, a block format accepts a right edge of 4, 8 or 10, but not 6, which
        // would cut through a block that has further pixels in it.
        if ((r.right & 3) && r.right != w) return false;
        if ((r.bottom & 3) && r.bottom != h) return false;
    }
    return true;
}

// Byte position of a pixel, or of the block that holds it. In a DXT1 image 16 wide the pitch is
// 32, so pixel (8, 4) lies at 1 * 32 + 2 * 8 = 48. The rectangle must have passed validRect, since
// negative values would turn into huge offsets.
size_t PlSurface8::offsetOf(LONG x, LONG y, UINT pitch) const {
    u32 bb = pl_BlockBytes(m_format->format);
    if (bb) return size_t(y / 4) * pitch + size_t(x / 4) * bb;
    return size_t(y) * pitch + size_t(x) * m_format->bytesPerPixel;
}

UINT PlSurface8::rectRowBytes(const RECT& r) const { return pl_FormatPitch(m_format, UINT(r.right - r.left)); }
UINT PlSurface8::rectRows(const RECT& r) const { return pl_FormatRows(m_format, UINT(r.bottom - r.top)); }

// Reads through a tightly packed buffer, then spreads the rows out to the caller's pitch. The
// caller has checked r, and out must have room for its rows at that pitch.
HRESULT PlSurface8::glRead(const RECT& r, u8* out, UINT pitch) {
    // Block formats never live in OpenGL alone (only render targets do, and those cannot
    // be compressed); depth is not read this way.
    if (!m_gl || isDepth() || isBlock(m_format) || !m_format->glFormat) return D3DERR_INVALIDCALL;
    if (!m_dev->makeCurrent()) return D3DERR_DEVICELOST;
    const GLsizei w = GLsizei(r.right - r.left), h = GLsizei(r.bottom - r.top);
    const UINT row = rectRowBytes(r);
    std::vector<u8> tight(size_t(row) * size_t(h));
    // Rows have to arrive without padding. With OpenGL's default alignment of 4, a row of three
    // 16-bit pixels would take 8 bytes instead of the 6 that the buffer allows for.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (m_glTarget == GL_RENDERBUFFER || m_samples) {
        // Renderbuffers (and multisampled ones, resolved) are copied into a texture first.
        GLuint tmp = 0, fbo[2] = {0, 0};
        glCreateTextures(GL_TEXTURE_2D, 1, &tmp);
        // Same internal format and same size as the rectangle: resolving samples by a blit allows
        // neither conversion nor scaling.
        glTextureStorage2D(tmp, 1, m_format->internal, w, h);
        glCreateFramebuffers(2, fbo);
        attach(fbo[0], GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(fbo[0], GL_COLOR_ATTACHMENT0);
        glNamedFramebufferTexture(fbo[1], GL_COLOR_ATTACHMENT0, tmp, 0);
        glNamedFramebufferDrawBuffer(fbo[1], GL_COLOR_ATTACHMENT0);
        // Whatever the scissor says: blits are clipped by it.
        glDisable(GL_SCISSOR_TEST);
        glBlitNamedFramebuffer(fbo[0], fbo[1], r.left, r.top, r.right, r.bottom, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
        glGetTextureSubImage(tmp, 0, 0, 0, 0, w, h, 1, m_format->glFormat, m_format->glType, GLsizei(tight.size()),
                             tight.data());
        glDeleteFramebuffers(2, fbo);
        glDeleteTextures(1, &tmp);
        // The blit left the scissor test off without the device's knowledge, so the device has to
        // be told that the OpenGL state has changed.
        m_dev->invalidateGl();
    } else {
        // For a cube map the z offset picks the face; for a plain texture faceOf gives the 0 that
        // is needed there.
        glGetTextureSubImage(m_gl, m_level, r.left, r.top, faceOf(m_glTarget), w, h, 1, m_format->glFormat,
                             m_format->glType, GLsizei(tight.size()), tight.data());
    }
    // Whatever alpha the storage holds, readers of these formats see opaque pixels.
    if (m_format->alphaLocked)
        for (GLsizei y = 0; y < h; y++) forceOpaque(m_format->format, tight.data() + size_t(y) * row, u32(w));
    copyRows(out, pitch, tight.data(), row, row, UINT(h));
    return D3D_OK;
}

// Sends one rectangle to the texture, with in pointing at its first pixel or block, not at the
// start of the surface. Renderbuffers and multisampled storage are refused, as OpenGL has no pixel
// upload for them.
HRESULT PlSurface8::glWrite(const RECT& r, const u8* in, UINT pitch) {
    if (!m_gl || isDepth() || m_samples || m_glTarget == GL_RENDERBUFFER) return D3DERR_INVALIDCALL;
    if (!m_dev->makeCurrent()) return D3DERR_DEVICELOST;
    const GLsizei w = GLsizei(r.right - r.left), h = GLsizei(r.bottom - r.top);
    const bool cube = isCubeFace(m_glTarget);
    const GLint z = faceOf(m_glTarget);
    const UINT row = rectRowBytes(r), rows = rectRows(r);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Direct state access treats a cube map as six layers, so one face is written as a box of
    // depth 1 at layer z.
    auto upload = [&](GLenum format, GLenum type, const void* data) {
        if (cube)
            glTextureSubImage3D(m_gl, m_level, r.left, r.top, z, w, h, 1, format, type, data);
        else
            glTextureSubImage2D(m_gl, m_level, r.left, r.top, w, h, format, type, data);
    };
    if (isBlock(m_format)) {
        // Here the texture's storage holds plain pixels in place of blocks, so they are unpacked
        // before the upload. A u32 of ARGB has blue in its lowest byte, which is the order GL_BGRA
        // with unsigned bytes expects.
        if (m_tex && m_tex->decodeBlocks) {
            std::vector<u32> argb(size_t(w) * size_t(h));
            pl_ImageToArgb(m_format->format, in, pitch, u32(w), u32(h), argb.data(), u32(w), nullptr);
            upload(GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
        } else {
            // Compressed uploads take the byte count of the whole data, so the rows are packed
            // together first. The size still counts whole blocks where w and h don't: a 2 by 2
            // level of DXT1 sends 8 bytes.
            std::vector<u8> tight(size_t(row) * rows);
            copyRows(tight.data(), row, in, pitch, row, rows);
            if (cube)
                glCompressedTextureSubImage3D(m_gl, m_level, r.left, r.top, z, w, h, 1, m_format->internal,
                                              GLsizei(tight.size()), tight.data());
            else
                glCompressedTextureSubImage2D(m_gl, m_level, r.left, r.top, w, h, m_format->internal,
                                              GLsizei(tight.size()), tight.data());
        }
        return D3D_OK;
    }
    // Only render targets need this on the way in. It forces the slower path below, because the
    // caller's pixels are const and alpha can be set only in a copy.
    const bool opaque = m_format->alphaLocked && (m_desc.Usage & D3DUSAGE_RENDERTARGET);
    const u32 bpp = m_format->bytesPerPixel;
    // OpenGL counts the row length in pixels, so the direct upload works only if the pitch is a
    // whole number of them: 32 bytes of a 2-byte format are 16 pixels, while a pitch of 10 with
    // 4-byte pixels must be repacked.
    if (!opaque && pitch % bpp == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bpp));
        upload(m_format->glFormat, m_format->glType, in);
        // Put back at once, since uploads of tightly packed rows count on 0.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        std::vector<u8> tight(size_t(row) * rows);
        copyRows(tight.data(), row, in, pitch, row, rows);
        if (opaque)
            for (UINT y = 0; y < rows; y++) forceOpaque(m_format->format, tight.data() + size_t(y) * row, u32(w));
        upload(m_format->glFormat, m_format->glType, tight.data());
    }
    return D3D_OK;
}

// Surfaces with a copy in memory are served from it, without touching OpenGL; the rest are read
// back from the card. The rows arrive at out in the caller's pitch.
HRESULT PlSurface8::readRect(const RECT& r, u8* out, UINT pitch) {
    if (!validRect(r) || !out) return D3DERR_INVALIDCALL;
    if (m_mem.empty()) return glRead(r, out, pitch);
    copyRows(out, pitch, m_mem.data() + offsetOf(r.left, r.top, m_pitch), m_pitch, rectRowBytes(r), rectRows(r));
    return D3D_OK;
}

HRESULT PlSurface8::writeRect(const RECT& r, const u8* in, UINT pitch) {
    if (!validRect(r) || !in) return D3DERR_INVALIDCALL;
    if (m_mem.empty()) return glWrite(r, in, pitch);
    // The copy in memory is written first and then serves as the source of the upload, which keeps
    // both in step. Surfaces without an OpenGL name, such as image surfaces, are done after the
    // first half.
    u8* at = m_mem.data() + offsetOf(r.left, r.top, m_pitch);
    copyRows(at, m_pitch, in, pitch, rectRowBytes(r), rectRows(r));
    return m_gl ? glWrite(r, at, m_pitch) : D3D_OK;
}

HRESULT PlSurface8::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    // One lock at a time: a second one fails until UnlockRect, as there is room for just one
    // rectangle and one buffer.
    if (!pLockedRect || m_locked || isDepth()) return D3DERR_INVALIDCALL;
    RECT r = pRect ? *pRect : RECT{0, 0, LONG(m_desc.Width), LONG(m_desc.Height)};
    if (!validRect(r)) return D3DERR_INVALIDCALL;
    if (!m_mem.empty()) {
        // The default pool keeps textures where only the card reaches them.
        if (m_role == ROLE_LEVEL && m_desc.Pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
        // The caller writes straight into the surface's memory, so the pitch is that of the whole
        // surface, even when only a part is locked.
        pLockedRect->pBits = m_mem.data() + offsetOf(r.left, r.top, m_pitch);
        pLockedRect->Pitch = INT(m_pitch);
    } else if (m_lockable) {
        const UINT row = rectRowBytes(r);
        // This buffer holds the locked rectangle alone, so its pitch is shorter than a full row
        // when the rectangle is. It is filled from the card because unlocking sends the whole
        // rectangle back, and pixels the caller leaves alone must keep their values.
        m_lockBuf.assign(size_t(row) * rectRows(r), 0);
        HRESULT hr = glRead(r, m_lockBuf.data(), row);
        if (hr != D3D_OK) return hr;
        pLockedRect->pBits = m_lockBuf.data();
        pLockedRect->Pitch = INT(row);
    } else {
        return D3DERR_INVALIDCALL;
    }
    // Set only once nothing can fail any more, so a failed lock needs no unlock.
    m_locked = true;
    m_lockRect = r;
    m_lockFlags = Flags;
    return D3D_OK;
}

HRESULT PlSurface8::UnlockRect() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    // Cleared before the upload, so the surface is unlocked even if that fails.
    m_locked = false;
    HRESULT hr = D3D_OK;
    if (!(m_lockFlags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE))) {
        if (!m_mem.empty()) {
            // Only the locked rectangle goes up, starting at the same offset that LockRect handed
            // out. Surfaces without an OpenGL name have nothing to send.
            if (m_gl) hr = glWrite(m_lockRect, m_mem.data() + offsetOf(m_lockRect.left, m_lockRect.top, m_pitch), m_pitch);
        } else {
            hr = glWrite(m_lockRect, m_lockBuf.data(), rectRowBytes(m_lockRect));
        }
    }
    // Gives the memory back between locks, where clear alone would keep it reserved.
    m_lockBuf.clear();
    m_lockBuf.shrink_to_fit();
    // A window gone takes the card's copy with it; the lock itself went well.
    return hr == D3DERR_DEVICELOST ? D3D_OK : hr;
}

// ---------------------------------------------------------------------------------------
// Surfaces the device makes

namespace {

// Fills in what all three kinds have in common. Storage, pitch, lockability and the reference
// count are left to the caller. The described size is that of a single sample: 640 by 480 at 4
// bytes gives 1228800.
PlSurface8* newSurface(PlDevice8* dev, PlSurface8::Role role, const PlFormat* f, UINT w, UINT h, DWORD usage,
                       D3DPOOL pool, D3DMULTISAMPLE_TYPE ms) {
    PlSurface8* s = new PlSurface8();
    s->m_dev = dev;
    s->m_role = role;
    s->m_format = f;
    s->m_samples = ms >= 2 ? u32(ms) : 0;
    s->m_desc = {f->format, D3DRTYPE_SURFACE, usage, pool, pl_FormatPitch(f, w) * pl_FormatRows(f, h), ms, w, h};
    return s;
}

// Zero sizes are refused here too, so the storage calls get sizes of at least 1.
bool sizeFits(UINT w, UINT h, GLint limit) { return w > 0 && h > 0 && w <= UINT(limit) && h <= UINT(limit); }

// Takes a new surface into the device's books, or gives it back when OpenGL could not
// make its storage.
HRESULT finish(PlDevice8* dev, PlSurface8* s, D3DPOOL pool, IDirect3DSurface8** out) {
    // Must directly follow the storage calls, and the caller must have emptied the error queue
    // before them, or an older failure would be blamed on this surface. On failure the destructor
    // deletes the OpenGL name, and the caller's pointer stays null.
    if (glGetError() == GL_OUT_OF_MEMORY) {
        delete s;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    PlD3DRefs::init(s, dev, 1);
    dev->registerResource(s, pool);
    *out = s;
    return D3D_OK;
}

}  // namespace

HRESULT PlDevice8::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      BOOL Lockable, IDirect3DSurface8** ppSurface) {
    trace("CreateRenderTarget", Width, Height, Format, MultiSample, Lockable);
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const PlFormat* f = pl_FindFormat(Format);
    if (!f || !(f->uses & PL_FMT_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (!sizeFits(Width, Height, pl_GlAdapter().maxRenderbuffer)) return D3DERR_INVALIDCALL;
    // A multisampled target can't be lockable, because glWrite refuses samples and an unlock would
    // have no way to put the pixels back.
    if (MultiSample != D3DMULTISAMPLE_NONE &&
        (Lockable || m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, Format, m_pp.Windowed, MultiSample) != D3D_OK))
        return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_DEVICELOST;
    // Empties OpenGL's error queue, so that finish sees only errors of the calls below.
    while (glGetError() != GL_NO_ERROR) {
    }
    PlSurface8* s =
        newSurface(this, PlSurface8::ROLE_RENDERTARGET, f, Width, Height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, MultiSample);
    s->m_lockable = Lockable != 0;
    // Multisampled pixels live in a renderbuffer and can be read only through the resolving blit
    // in glRead.
    if (s->m_samples) {
        s->m_glTarget = GL_RENDERBUFFER;
        glCreateRenderbuffers(1, &s->m_gl);
        glNamedRenderbufferStorageMultisample(s->m_gl, GLsizei(s->m_samples), f->internal, GLsizei(Width),
                                              GLsizei(Height));
    } else {
        // A texture, so that its pixels can be read and written directly.
        s->m_glTarget = GL_TEXTURE_2D;
        glCreateTextures(GL_TEXTURE_2D, 1, &s->m_gl);
        glTextureStorage2D(s->m_gl, 1, f->internal, GLsizei(Width), GLsizei(Height));
    }
    return finish(this, s, D3DPOOL_DEFAULT, ppSurface);
}

HRESULT PlDevice8::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                             D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface) {
    trace("CreateDepthStencilSurface", Width, Height, Format, MultiSample);
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const PlFormat* f = pl_FindFormat(Format);
    if (!f || !(f->uses & PL_FMT_DEPTH)) return D3DERR_INVALIDCALL;
    if (!sizeFits(Width, Height, pl_GlAdapter().maxRenderbuffer)) return D3DERR_INVALIDCALL;
    if (MultiSample != D3DMULTISAMPLE_NONE &&
        m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, Format, m_pp.Windowed, MultiSample) != D3D_OK)
        return D3DERR_INVALIDCALL;
    if (!makeCurrent()) return D3DERR_DEVICELOST;
    while (glGetError() != GL_NO_ERROR) {
    }
    PlSurface8* s = newSurface(this, PlSurface8::ROLE_DEPTHSTENCIL, f, Width, Height, D3DUSAGE_DEPTHSTENCIL,
                               D3DPOOL_DEFAULT, MultiSample);
    // A renderbuffer in both cases: depth is neither locked nor copied here, so nothing needs the
    // direct access a texture would give.
    s->m_glTarget = GL_RENDERBUFFER;
    glCreateRenderbuffers(1, &s->m_gl);
    if (s->m_samples)
        glNamedRenderbufferStorageMultisample(s->m_gl, GLsizei(s->m_samples), f->internal, GLsizei(Width),
                                              GLsizei(Height));
    else
        glNamedRenderbufferStorage(s->m_gl, f->internal, GLsizei(Width), GLsizei(Height));
    return finish(this, s, D3DPOOL_DEFAULT, ppSurface);
}

HRESULT PlDevice8::CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) {
    trace("CreateImageSurface", Width, Height, Format);
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const PlFormat* f = pl_FindFormat(Format);
    if (!f || !(f->uses & (PL_FMT_TEXTURE | PL_FMT_RENDERTARGET))) return D3DERR_INVALIDCALL;
    // The image may serve as partner of a texture or of a render target in CopyRects, so the
    // greater of the two limits applies.
    if (!sizeFits(Width, Height, std::max(pl_GlAdapter().maxTexture, pl_GlAdapter().maxRenderbuffer)))
        return D3DERR_INVALIDCALL;
    PlSurface8* s = newSurface(this, PlSurface8::ROLE_IMAGE, f, Width, Height, 0, D3DPOOL_SYSTEMMEM,
                               D3DMULTISAMPLE_NONE);
    s->m_pitch = pl_FormatPitch(f, Width);
    // Lives in memory alone and starts out zeroed. As no OpenGL object is made, this works without
    // a current context, and writeRect ends after its copy in memory.
    s->m_mem.assign(size_t(s->m_pitch) * pl_FormatRows(f, Height), 0);
    PlD3DRefs::init(s, this, 1);
    registerResource(s, D3DPOOL_SYSTEMMEM);
    *ppSurface = s;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// CopyRects

HRESULT PlDevice8::CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                             IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) {
    trace("CopyRects", pSourceSurface, cRects, pDestinationSurface);
    PlSurface8* s = static_cast<PlSurface8*>(pSourceSurface);
    PlSurface8* d = static_cast<PlSurface8*>(pDestinationSurface);
    if (!s || !d || s == d || s->m_dev != this || d->m_dev != this) return D3DERR_INVALIDCALL;
    // No stretching, no conversion, no depth; multisampled sources are resolved.
    if (s->m_format != d->m_format || s->isDepth() || d->m_samples || s->m_locked || d->m_locked)
        return D3DERR_INVALIDCALL;
    // Without source rectangles the whole surface is copied once and cRects is ignored. With an
    // array and a count of 0, nothing is copied and the call succeeds.
    const UINT n = pSourceRectsArray ? cRects : 1;
    std::vector<RECT> src(n), dst(n);
    // Every rectangle is checked before the first is copied, so an invalid one leaves the
    // destination untouched.
    for (UINT i = 0; i < n; i++) {
        RECT r = pSourceRectsArray ? pSourceRectsArray[i] : RECT{0, 0, LONG(s->m_desc.Width), LONG(s->m_desc.Height)};
        if (!s->validRect(r)) return D3DERR_INVALIDCALL;
        POINT p = pDestPointsArray ? pDestPointsArray[i] : POINT{r.left, r.top};
        RECT q = {p.x, p.y, LONG(i64(p.x) + (r.right - r.left)), LONG(i64(p.y) + (r.bottom - r.top))};
        // The sums are made in 64 bits because the LONG edges in q may have wrapped: x =
        // 2147483640 with a width of 16 gives 2147483656, which is refused here before validRect
        // looks at q. Negative points are left to validRect.
        if (i64(p.x) + (r.right - r.left) > i64(d->m_desc.Width) || i64(p.y) + (r.bottom - r.top) > i64(d->m_desc.Height) ||
            !d->validRect(q))
            return D3DERR_INVALIDCALL;
        src[i] = r;
        dst[i] = q;
    }
    std::vector<u8> buf;
    for (UINT i = 0; i < n; i++) {
        const RECT& r = src[i];
        const RECT& q = dst[i];
        // Direct copies need both surfaces to live only on the card. If either has a copy in
        // memory, the pixels must pass through it to keep it current, and a multisampled source
        // has to be resolved by glRead first.
        if (s->m_mem.empty() && d->m_mem.empty() && !s->m_samples && s->m_gl && d->m_gl) {
            // Card to card.
            if (!makeCurrent()) return D3DERR_DEVICELOST;
            // The copy wants the cube map itself as target, with the face given as the z position,
            // and doesn't accept the target of a single face.
            auto target = [](const PlSurface8* x) {
                return x->m_glTarget == GL_RENDERBUFFER || x->m_glTarget == GL_TEXTURE_2D ? x->m_glTarget
                                                                                           : GLenum(GL_TEXTURE_CUBE_MAP);
            };
            glCopyImageSubData(s->m_gl, target(s), s->m_level, r.left, r.top, faceOf(s->m_glTarget), d->m_gl,
                               target(d), d->m_level, q.left, q.top, faceOf(d->m_glTarget), r.right - r.left,
                               r.bottom - r.top, 1);
            continue;
        }
        const UINT row = s->rectRowBytes(r), rows = s->rectRows(r);
        // One buffer serves all rectangles in turn. It is packed tightly with the source's row
        // size, which fits the destination too, since formats and rectangle sizes are equal.
        buf.resize(size_t(row) * rows);
        HRESULT hr = s->readRect(r, buf.data(), row);
        if (hr == D3D_OK) hr = d->writeRect(q, buf.data(), row);
        // A failure stops here, and rectangles already copied stay copied.
        if (hr != D3D_OK) return hr;
    }
    return D3D_OK;
}
