// Textures and cube textures: immutable OpenGL storage with every level, a copy of each
// level in memory for all but render targets (locks write there; unlocks upload), level
// surfaces that keep their texture alive, and the pools: the system-memory pool never
// reaches OpenGL, the managed one survives Reset, the default one must be released first.
#include <algorithm>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_gltex.h"
#include "platform/internal/pl_pixel.h"

namespace {

// Read by PlTexCore::create only while a texture is being made, so flipping it changes textures
// created afterwards and leaves existing ones as they are.
bool g_decodeBlocks = false;  // a test hook's: as if the driver had no S3TC

// Counts the levels down to 1x1 by halving the longer side: 256x64 takes eight halvings from 256
// to 1, so the full chain has 9 levels.
u32 fullChain(UINT w, UINT h) {
    u32 n = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1) n++;
    return n;
}

// Sampling reads what the format holds: missing alpha is one, luminance is grey.
void setSwizzle(GLuint tex, D3DFORMAT f) {
    // Entry i names the stored channel that output component i reads. A8L8 ends as red, red, red,
    // green: luminance comes from the first channel and alpha from the second. Formats not listed
    // return early and keep OpenGL's default one-to-one mapping.
    GLint s[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (f) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_R5G6B5:
        case D3DFMT_R8G8B8: s[3] = GL_ONE; break;
        case D3DFMT_L8: s[1] = s[2] = GL_RED, s[3] = GL_ONE; break;
        case D3DFMT_A8L8: s[1] = s[2] = GL_RED, s[3] = GL_GREEN; break;
        case D3DFMT_A8: s[0] = s[1] = s[2] = GL_ZERO, s[3] = GL_RED; break;
        default: return;
    }
    glTextureParameteriv(tex, GL_TEXTURE_SWIZZLE_RGBA, s);
}

// The part of a level that a rectangle of level 0 covers, on block edges for block formats.
bool levelRect(const PlSurface8* s, const RECT* r0, u32 level, RECT* out) {
    // The result is false when nothing of this level is covered, and callers must then skip the
    // level. A null r0 means the whole level.
    const LONG w = LONG(s->m_desc.Width), h = LONG(s->m_desc.Height);
    RECT r = {0, 0, w, h};
    if (r0) {
        r.left = std::clamp<LONG>(r0->left >> level, 0, w);
        r.top = std::clamp<LONG>(r0->top >> level, 0, h);
        // Left and top round down while right and bottom round up, so texels that are only partly
        // covered are included: columns 5 to 9 of level 0 become 2 to 5 at level 1. The sum is
        // done in 64 bits because a right edge near the LONG maximum would overflow before the
        // clamp.
        r.right = std::clamp<LONG>(LONG((i64(r0->right) + (i64(1) << level) - 1) >> level), 0, w);
        r.bottom = std::clamp<LONG>(LONG((i64(r0->bottom) + (i64(1) << level) - 1) >> level), 0, h);
    }
    // Blocks are 4x4 texels, so the edges move outward to multiples of 4: columns 5 to 9 become 4
    // to 12. The far edges stop at the level size, since a 2x2 level still holds one block but is
    // only 2 texels wide.
    if (pl_BlockBytes(s->m_format->format)) {
        r.left &= ~3;
        r.top &= ~3;
        r.right = std::min<LONG>((r.right + 3) & ~3, w);
        r.bottom = std::min<LONG>((r.bottom + 3) & ~3, h);
    }
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Uploads the given part of every level of one face from the copies in memory. The face must
// exist, because the result of surface is used without a null test.
HRESULT addDirty(PlTexCore& c, u32 face, const RECT* r0) {
    // Negative, empty or inverted rectangles are refused. One that reaches past the texture is
    // accepted, and levelRect clamps it for each level.
    if (r0 && (r0->left < 0 || r0->top < 0 || r0->left >= r0->right || r0->top >= r0->bottom))
        return D3DERR_INVALIDCALL;
    // A system-memory texture has no OpenGL store, so there is nothing to bring up to date.
    if (!c.gl) return D3D_OK;
    for (u32 l = 0; l < c.levels; l++) {
        PlSurface8* s = c.surface(face, l);
        RECT r;
        // Render targets have no copy in memory to upload from, so their levels are skipped.
        if (s->m_mem.empty() || !levelRect(s, r0, l, &r)) continue;
        s->glWrite(r, s->m_mem.data() + s->offsetOf(r.left, r.top, s->m_pitch), s->m_pitch);
    }
    return D3D_OK;
}

// Checks a creation request before anything is allocated. The level count is also an output: 0 is
// replaced by the full chain, so create can rely on at least one level.
HRESULT checkTexture(PlDevice8*, UINT w, UINT h, UINT* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    const PlFormat* f = pl_FindFormat(format);
    if (!f || !(f->uses & PL_FMT_TEXTURE)) return D3DERR_INVALIDCALL;
    if (usage & ~DWORD(D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Render targets must be in the default pool, and the format must allow rendering as well as
    // texturing.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !(f->uses & PL_FMT_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    const UINT limit = UINT(pl_GlAdapter().maxTexture);
    if (w == 0 || h == 0 || w > limit || h > limit) return D3DERR_INVALIDCALL;
    const u32 full = fullChain(w, h);
    if (*levels == 0) *levels = full;
    if (*levels > full) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// A texture or cube texture (T) with its storage and level surfaces, handed out with one
// public reference; nothing is handed out when it cannot be made.
template <class T, class I>
HRESULT makeTexture(PlDevice8* dev, UINT w, UINT h, UINT faces, UINT levels, DWORD usage, D3DFORMAT format,
                    D3DPOOL pool, I** out) {
    // Levels is this function's own copy, so the count that checkTexture fills in is the one
    // passed on to create.
    HRESULT hr = checkTexture(dev, w, h, &levels, usage, format, pool);
    if (hr != D3D_OK) return hr;
    T* t = new T();
    // The device must be set before create runs: on failure the delete below runs the destructor,
    // which reaches destroy and unregisterResource through m_dev.
    t->m_dev = dev;
    t->m_pool = pool;
    hr = t->m_core.create(dev, t, w, h, faces, levels, usage, format, pool);
    if (hr != D3D_OK) {
        delete t;
        return hr;
    }
    PlD3DRefs::init(t, dev, 1);
    dev->registerResource(t, pool);
    *out = t;
    return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The shared part

HRESULT PlTexCore::create(PlDevice8* dev, PlD3DObject* owner, u32 w, u32 h, u32 faceCount, u32 levelCount,
                          DWORD use, D3DFORMAT fmt, D3DPOOL where) {
    // The format was already looked up in checkTexture, so it is known to exist here.
    format = pl_FindFormat(fmt);
    usage = use;
    pool = where;
    levels = levelCount;
    faces = faceCount;
    width = w;
    height = h;
    const bool rt = use & D3DUSAGE_RENDERTARGET;
    const bool block = pl_BlockBytes(fmt) != 0;
    const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // For the system-memory pool gl stays null, and the other functions use that as the sign that
    // there is nothing on the card.
    if (pool != D3DPOOL_SYSTEMMEM) {
        if (!dev->makeCurrent()) return D3DERR_DEVICELOST;
        // Old errors are drained first, so that the out-of-memory test below sees only what this
        // creation raised.
        while (glGetError() != GL_NO_ERROR) {
        }
        gl = std::make_shared<PlGlTexStore>();
        gl->dev = dev;
        gl->target = target;
        GLenum internal = format->internal;
        if (block && (!pl_GlAdapter().s3tc || g_decodeBlocks)) {
            // Without S3TC in the driver the levels are kept decoded on the card.
            internal = GL_RGBA8;
            gl->decodeBlocks = true;
        }
        glCreateTextures(target, 1, &gl->name);
        // One call allocates all levels, and for a cube map all six faces. The size and format of
        // this storage cannot be changed afterwards.
        glTextureStorage2D(gl->name, GLsizei(levels), internal, GLsizei(w), GLsizei(h));
        setSwizzle(gl->name, fmt);
        if (glGetError() == GL_OUT_OF_MEMORY) {
            // No level surfaces exist yet at this point, so dropping the store is the whole
            // cleanup, and destroy will later find an empty list.
            gl.reset();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // Surfaces are stored face by face with the levels in order inside each: in a cube with 9
    // levels, level 3 of face 2 is entry 2 * 9 + 3 = 21.
    for (u32 face = 0; face < faces; face++)
        for (u32 l = 0; l < levels; l++) {
            // The shorter side reaches zero first and is held at 1: level 2 of an 8x2 texture is
            // 2x1.
            const UINT lw = std::max<UINT>(1, w >> l), lh = std::max<UINT>(1, h >> l);
            PlSurface8* s = new PlSurface8();
            s->m_dev = dev;
            s->m_role = PlSurface8::ROLE_LEVEL;
            s->m_format = format;
            s->m_desc = {fmt,  D3DRTYPE_SURFACE, use, pool, pl_FormatPitch(format, lw) * pl_FormatRows(format, lh),
                         D3DMULTISAMPLE_NONE, lw, lh};
            s->m_container = owner;
            if (gl) {
                s->m_tex = gl;
                s->m_gl = gl->name;
                s->m_glTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                s->m_level = GLint(l);
            }
            // Render targets get no copy in memory, since their contents are made on the card. An
            // empty m_mem is what addDirty tests for.
            if (!rt) {
                s->m_pitch = pl_FormatPitch(format, lw);
                s->m_mem.assign(size_t(s->m_pitch) * pl_FormatRows(format, lh), 0);
            }
            // The surface starts with no public references and is kept by the texture's hold
            // alone, which destroy gives back.
            PlD3DRefs::init(s, owner, 0);
            PlD3DRefs::hold(s);
            surfaces.push_back(s);
        }
    if (gl) {
        // OpenGL leaves new storage undefined; Direct3D users find zeros in memory, and the
        // card's copy says the same.
        for (u32 l = 0; l < levels; l++) {
            // glClearTexImage does not accept compressed storage, so block formats are filled by
            // writing the zeroed memory, one face at a time. The same path serves blocks that are
            // kept decoded.
            if (block) {
                for (u32 face = 0; face < faces; face++) {
                    PlSurface8* s = surface(face, l);
                    s->glWrite(RECT{0, 0, LONG(s->m_desc.Width), LONG(s->m_desc.Height)}, s->m_mem.data(), s->m_pitch);
                }
            } else {
                // Render targets of X formats keep alpha at one.
                const u8 zero[4] = {0, 0, 0, u8(format->alphaLocked && rt ? 0xFF : 0)};
                // For a cube map this one call clears the level on all six faces.
                glClearTexImage(gl->name, GLint(l), GL_RGBA, GL_UNSIGNED_BYTE, zero);
            }
        }
    }
    return D3D_OK;
}

void PlTexCore::destroy(PlDevice8* dev) {
    for (PlSurface8* s : surfaces) {
        // A level still held (the render target) lives on without its texture.
        s->m_container = nullptr;
        // The surface is handed to the device before the hold is given up, because unhold may free
        // it and nothing may touch it after that.
        PlD3DRefs::reown(s, dev);
        PlD3DRefs::unhold(s);
    }
    surfaces.clear();
    gl.reset();
}

DWORD PlTexCore::setLod(DWORD lodNew) {
    // Only managed textures have a level-of-detail setting; for the other pools the call changes
    // nothing and returns 0.
    if (pool != D3DPOOL_MANAGED) return 0;
    DWORD old = lod;
    // The value is limited to the last level: asking for 20 on a texture with 9 levels stores 8.
    // As the base level in OpenGL it keeps sampling away from the larger levels.
    lod = std::min<DWORD>(lodNew, levels - 1);
    if (gl && gl->dev->makeCurrent()) glTextureParameteri(gl->name, GL_TEXTURE_BASE_LEVEL, GLint(lod));
    return old;
}

void pl_D3D8TestDecodeBlocks(bool decode) { g_decodeBlocks = decode; }

PlTexCore* pl_TexCore(IDirect3DBaseTexture8* t) {
    if (!t) return nullptr;
    // The type each object reports decides the cast, because the shared core sits in two unrelated
    // classes. Anything else gives null.
    switch (t->GetType()) {
        case D3DRTYPE_TEXTURE: return &static_cast<PlTexture8*>(t)->m_core;
        case D3DRTYPE_CUBETEXTURE: return &static_cast<PlCubeTexture8*>(t)->m_core;
        default: return nullptr;
    }
}

// Out is cleared first, so after a false result (a null texture or one in system memory) it holds
// default values and nothing stale.
bool pl_GlTexInfo(IDirect3DBaseTexture8* texture, PlGlTexInfo* out) {
    *out = PlGlTexInfo{};
    PlTexCore* c = pl_TexCore(texture);
    if (!c || !c->gl) return false;
    out->name = c->gl->name;
    out->target = c->gl->target;
    out->levels = c->levels;
    out->width = c->width;
    out->height = c->height;
    out->format = c->format->format;
    return true;
}

// ---------------------------------------------------------------------------------------
// Textures

PlTexture8::~PlTexture8() {
    // The levels are let go while the device is still at hand, since surviving ones are passed to
    // it.
    m_core.destroy(m_dev);
    m_dev->unregisterResource(this);
}

HRESULT PlTexture8::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    PlSurface8* s = m_core.surface(0, Level);
    return s ? s->GetDesc(pDesc) : D3DERR_INVALIDCALL;
}

HRESULT PlTexture8::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) {
    PlSurface8* s = m_core.surface(0, Level);
    if (!s || !ppSurfaceLevel) return D3DERR_INVALIDCALL;
    // The texture's hold is not a public reference, so the caller gets one of its own and must
    // release it.
    s->AddRef();
    *ppSurfaceLevel = s;
    return D3D_OK;
}

HRESULT PlTexture8::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    PlSurface8* s = m_core.surface(0, Level);
    return s ? s->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT PlTexture8::UnlockRect(UINT Level) {
    PlSurface8* s = m_core.surface(0, Level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT PlTexture8::AddDirtyRect(const RECT* pDirtyRect) { return addDirty(m_core, 0, pDirtyRect); }

// ---------------------------------------------------------------------------------------
// Cube textures

PlCubeTexture8::~PlCubeTexture8() {
    m_core.destroy(m_dev);
    m_dev->unregisterResource(this);
}

HRESULT PlCubeTexture8::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    // All faces have the same level sizes and format, so face 0 answers for the six.
    PlSurface8* s = m_core.surface(0, Level);
    return s ? s->GetDesc(pDesc) : D3DERR_INVALIDCALL;
}

HRESULT PlCubeTexture8::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface8** ppCubeMapSurface) {
    PlSurface8* s = m_core.surface(FaceType, Level);
    if (!s || !ppCubeMapSurface) return D3DERR_INVALIDCALL;
    s->AddRef();
    *ppCubeMapSurface = s;
    return D3D_OK;
}

HRESULT PlCubeTexture8::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                 DWORD Flags) {
    PlSurface8* s = m_core.surface(FaceType, Level);
    return s ? s->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT PlCubeTexture8::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) {
    PlSurface8* s = m_core.surface(FaceType, Level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT PlCubeTexture8::AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect) {
    // The face is checked here because addDirty does not test for a missing surface.
    if (FaceType >= m_core.faces) return D3DERR_INVALIDCALL;
    return addDirty(m_core, FaceType, pDirtyRect);
}

// ---------------------------------------------------------------------------------------
// Creation

HRESULT PlDevice8::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                 IDirect3DTexture8** ppTexture) {
    trace("CreateTexture", Width, Height, Levels, Usage, Format, Pool);
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    return makeTexture<PlTexture8>(this, Width, Height, 1, Levels, Usage, Format, Pool, ppTexture);
}

HRESULT PlDevice8::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     IDirect3DCubeTexture8** ppCubeTexture) {
    trace("CreateCubeTexture", EdgeLength, Levels, Usage, Format, Pool);
    if (!ppCubeTexture) return D3DERR_INVALIDCALL;
    *ppCubeTexture = nullptr;
    // The edge length serves as both width and height, and the face count of 6 is what makes
    // create choose the cube map target.
    return makeTexture<PlCubeTexture8>(this, EdgeLength, EdgeLength, 6, Levels, Usage, Format, Pool, ppCubeTexture);
}
