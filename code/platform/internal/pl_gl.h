// Inside the platform layer only: the Direct3D-8-shaped device over OpenGL 4.5.
//
// Conventions kept in every render target: rows are stored top first and OpenGL renders
// with glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so Direct3D's upper-left origin, its
// viewport rectangles and its 0..1 depth need no flipping anywhere but in the present
// pass; pixel centres are moved onto integers by the generated vertex programs; colours in
// vertex data are read as BGRA; the front face is the clockwise one on screen.
#pragma once
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/internal/pl_glprog.h"
#include "platform/d3d8/pl_glshader.h"
#include "platform/testing/d3d8_test.h"

class PlD3D8;
class PlDevice8;

// ---------------------------------------------------------------------------------------
// Reference counts (PlD3DObject keeps them; this is the layer's side door).

struct PlD3DRefs {
    // Sets the starting public count; an object with public references holds one on its owner.
    static void init(PlD3DObject* o, PlD3DObject* owner, u32 refs);
    static void hold(PlD3DObject* o) { o->m_holds++; }
    // Drops an internal hold; deletes the object when nothing keeps it any more.
    static void unhold(PlD3DObject* o);
    // A new owner for an object without public references (a level whose texture goes).
    static void reown(PlD3DObject* o, PlD3DObject* owner) { o->m_owner = owner; }
    static u32 refs(const PlD3DObject* o) { return o->m_refs; }
    static u32 holds(const PlD3DObject* o) { return o->m_holds; }
};

// Replaces an internally held pointer, holding the new object before letting the old go.
template <class T>
void pl_SetHeld(T*& slot, T* obj) {
    if (slot == obj) return;
    if (obj) PlD3DRefs::hold(obj);
    T* old = slot;
    slot = obj;
    if (old) PlD3DRefs::unhold(old);
}

// ---------------------------------------------------------------------------------------
// Formats

enum : u32 {
    PL_FMT_DISPLAY = 1u << 0,       // a full-screen display format
    PL_FMT_BACKBUFFER = 1u << 1,    // usable as a back buffer
    PL_FMT_RENDERTARGET = 1u << 2,  // colour render target (surface, texture, cube)
    PL_FMT_DEPTH = 1u << 3,         // depth-stencil surface
    PL_FMT_TEXTURE = 1u << 4,       // sampled texture and cube texture
    PL_FMT_INDEX = 1u << 5,
};

struct PlFormat {
    D3DFORMAT format;
    const char* name;
    u32 uses;
    u8 bytesPerPixel;  // 0 for block-compressed formats
    u8 depthBits;
    u8 stencilBits;
    bool alphaLocked;  // X formats: alpha is kept at one and never written
    GLenum internal;   // storage of surfaces and render targets
    GLenum glFormat;   // pixel transfer of the Direct3D memory layout
    GLenum glType;
};

const PlFormat* pl_FindFormat(D3DFORMAT f);

// Block-compressed formats keep 4 x 4 texels in 8 (DXT1) or 16 bytes; 0 for other formats.
u32 pl_BlockBytes(D3DFORMAT f);
// Bytes from one row (of blocks, for block formats) to the next at this width, and the
// number of such rows at this height, as LockRect hands them out.
UINT pl_FormatPitch(const PlFormat* f, UINT width);
UINT pl_FormatRows(const PlFormat* f, UINT height);

// ---------------------------------------------------------------------------------------
// The one adapter: what OpenGL reports, probed once on a hidden window.

struct PlAdapterInfo {
    bool ok = false;
    std::string vendor, renderer, version;
    GUID guid{};
    DWORD versionHigh = 0, versionLow = 0;
    GLint maxTexture = 0, maxRenderbuffer = 0, maxSamples = 0, maxVertexAttribs = 0;
    GLint maxAttribStride = 0, maxAttribBindings = 0;
    float maxAnisotropy = 1, maxPointSize = 1;
    bool s3tc = false;
    u64 videoMemory = 0;  // bytes reported by the driver, 0 when it does not say
    u32 sampleMasks[32]{};  // per entry of the format table: bit n when n samples work
    D3DDISPLAYMODE desktop{};
    std::vector<D3DDISPLAYMODE> modes;
};

const PlAdapterInfo& pl_GlAdapter();
// Bit n set when the format renders with n samples (n >= 2).
u32 pl_GlSampleMask(D3DFORMAT f);
void pl_GlFillCaps(D3DCAPS8* caps);
// Creates an OpenGL 4.5 core context on the window (robust buffer access when offered).
SDL_GLContext pl_GlCreateContext(SDL_Window* w);

// ---------------------------------------------------------------------------------------
// The Direct3D object

class PlD3D8 final : public IDirect3D8 {
public:
    PlD3D8();
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter) override;
    HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat,
                            BOOL Windowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override;
};

// ---------------------------------------------------------------------------------------
// Resources

// Resource methods common to buffers and textures.
template <class Iface>
class PlResource : public Iface {
public:
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    DWORD SetPriority(DWORD p) override {
        DWORD old = m_priority;
        if (m_pool == D3DPOOL_MANAGED) m_priority = p;
        return old;
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}

    PlDevice8* m_dev = nullptr;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    DWORD m_priority = 0;
};

// The storage of a vertex or index buffer.
// Static buffers keep a copy in memory that locks hand out; the unlock brings the OpenGL
// buffer up to date for the range written.
// Dynamic buffers hand out OpenGL storage mapped once for good: NOOVERWRITE writes in place,
// DISCARD moves on to another slice of storage that the card has finished reading (a fence
// tells), so neither waits for the card nor copies anything.
struct PlBufferStore {
    struct Slice {
        GLuint gl = 0;
        u8* map = nullptr;
        GLsync fence = nullptr;  // set when the slice was left, cleared once passed
    };
    GLuint gl = 0;  // the storage draws read from now
    UINT size = 0;
    DWORD usage = 0;
    bool dynamic = false;
    std::vector<u8> data;       // static buffers
    std::vector<Slice> slices;  // dynamic buffers
    u32 current = 0;
    u32 lockCount = 0;
    u32 dirtyLo = 0, dirtyHi = 0;
    bool readOnly = true;  // every lock of the current nesting was READONLY

    HRESULT create(UINT length, DWORD usage, bool readable);
    // glCurrent: the context is current, so fences can be set and waited for.
    HRESULT lock(UINT offset, UINT size, BYTE** out, DWORD flags, bool glCurrent);
    HRESULT unlock();
    void destroy();
    UINT length() const { return size; }
    // The bytes draws read now (for index checks and line ends).
    const u8* bytes() const { return dynamic ? slices[current].map : data.data(); }

private:
    bool addSlice();
    void discard();
    bool readable = false;
};

class PlVertexBuffer8 final : public PlResource<IDirect3DVertexBuffer8> {
public:
    ~PlVertexBuffer8() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }

    PlBufferStore m_store;
    DWORD m_fvf = 0;
};

class PlIndexBuffer8 final : public PlResource<IDirect3DIndexBuffer8> {
public:
    ~PlIndexBuffer8() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }

    PlBufferStore m_store;
    D3DFORMAT m_format = D3DFMT_INDEX16;
};

// OpenGL texture storage shared by a texture and its level surfaces; deleted with the last
// of them (a level may outlive its texture while it is the render target).
struct PlGlTexStore {
    PlDevice8* dev = nullptr;
    GLuint name = 0;
    GLenum target = 0;          // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    bool decodeBlocks = false;  // DXT levels are stored decoded (no S3TC in the driver)
    ~PlGlTexStore();
};

// A colour or depth-stencil surface: a renderbuffer, a level (and face) of an OpenGL
// texture, or memory only (system-memory surfaces). The back buffer and the automatic
// depth-stencil surface belong to the device; level surfaces to their texture, which
// holds them and whose public count their own public references keep up.
class PlSurface8 final : public IDirect3DSurface8 {
public:
    enum Role { ROLE_BACKBUFFER, ROLE_AUTODEPTH, ROLE_RENDERTARGET, ROLE_DEPTHSTENCIL, ROLE_IMAGE, ROLE_LEVEL };
    ~PlSurface8() override;
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    // Attaches the storage to a framebuffer object.
    void attach(GLuint fbo, GLenum attachment) const;
    bool isDepth() const { return m_format->depthBits != 0; }

    // A rectangle's pixels in the surface's own format, rows `pitch` bytes apart, whatever
    // keeps them (memory, texture, renderbuffer; multisampled ones are resolved). Block
    // formats take rectangles on block edges (or reaching the surface's edge).
    bool validRect(const RECT& r) const;
    size_t offsetOf(LONG x, LONG y, UINT pitch) const;
    UINT rectRowBytes(const RECT& r) const;
    UINT rectRows(const RECT& r) const;
    HRESULT readRect(const RECT& r, u8* out, UINT pitch);
    HRESULT writeRect(const RECT& r, const u8* in, UINT pitch);
    // The OpenGL side alone.
    HRESULT glRead(const RECT& r, u8* out, UINT pitch);
    HRESULT glWrite(const RECT& r, const u8* in, UINT pitch);

    PlDevice8* m_dev = nullptr;
    Role m_role = ROLE_BACKBUFFER;
    D3DSURFACE_DESC m_desc{};
    const PlFormat* m_format = nullptr;
    GLenum m_glTarget = 0;  // GL_RENDERBUFFER, GL_TEXTURE_2D or a cube face; 0 for memory only
    GLuint m_gl = 0;
    GLint m_level = 0;
    u32 m_samples = 0;
    std::shared_ptr<PlGlTexStore> m_tex;  // level surfaces: their texture's storage
    PlD3DObject* m_container = nullptr;   // level surfaces: their texture, while it exists
    // The copy in memory that locks hand out: system-memory surfaces, and the levels of
    // every texture that is not a render target (uploaded when unlocked or written).
    std::vector<u8> m_mem;
    UINT m_pitch = 0;
    bool m_lockable = false;  // a lockable render target or back buffer
    bool m_locked = false;
    RECT m_lockRect{};
    DWORD m_lockFlags = 0;
    std::vector<u8> m_lockBuf;  // locks of render targets: their pixels read back
};

// What a texture and a cube texture share: the level surfaces (held, face-major), the
// OpenGL storage (none in the system-memory pool), usage, format and size.
struct PlTexCore {
    std::vector<PlSurface8*> surfaces;
    std::shared_ptr<PlGlTexStore> gl;
    const PlFormat* format = nullptr;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    u32 levels = 0, faces = 1, width = 0, height = 0;
    DWORD lod = 0;

    PlSurface8* surface(u32 face, u32 level) const {
        return face < faces && level < levels ? surfaces[face * levels + level] : nullptr;
    }
    // Makes the storage and the level surfaces; the owner is the texture.
    HRESULT create(PlDevice8* dev, PlD3DObject* owner, u32 w, u32 h, u32 faceCount, u32 levelCount, DWORD usage,
                   D3DFORMAT format, D3DPOOL pool);
    void destroy(PlDevice8* dev);
    DWORD setLod(DWORD lod);
};

class PlTexture8 final : public PlResource<IDirect3DTexture8> {
public:
    ~PlTexture8() override;
    DWORD SetLOD(DWORD LODNew) override { return m_core.setLod(LODNew); }
    DWORD GetLOD() override { return m_core.lod; }
    DWORD GetLevelCount() override { return m_core.levels; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;

    PlTexCore m_core;
};

class PlCubeTexture8 final : public PlResource<IDirect3DCubeTexture8> {
public:
    ~PlCubeTexture8() override;
    DWORD SetLOD(DWORD LODNew) override { return m_core.setLod(LODNew); }
    DWORD GetLOD() override { return m_core.lod; }
    DWORD GetLevelCount() override { return m_core.levels; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface8** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect) override;

    PlTexCore m_core;
};

// The texture behind a base-texture pointer of this layer; null for null.
PlTexCore* pl_TexCore(IDirect3DBaseTexture8* t);

// ---------------------------------------------------------------------------------------
// Vertex input

struct PlVertexElement {
    u8 stream;
    u8 reg;
    u8 type;  // D3DVSDT_*
    u16 offset;
};

// One vertex layout (an FVF or a stream declaration) with its vertex array object and the
// buffer bindings last made on it.
struct PlVertexLayout {
    PlVertexElement elements[PL_REG_COUNT];
    u32 count = 0;
    u16 streamBytes[16]{};  // bytes per vertex read from each stream
    u16 streamMask = 0;
    bool pretransformed = false;
    GLuint vao = 0;
    GLuint boundBuffer[16]{};
    u32 boundStride[16]{};
    GLintptr boundOffset[16]{};
    GLuint boundIndices = 0;

    void fillKey(PlProgramKey* key) const;
};

// Decodes an FVF into a layout (without the vertex array); false for codes that are not
// valid vertex formats.
bool pl_FvfLayout(DWORD fvf, PlVertexLayout* out);
// Bytes per vertex of an FVF code; 0 for an invalid one.
u32 pl_FvfSize(DWORD fvf);

struct PlVertexShader {
    DWORD handle = 0;
    DWORD usage = 0;
    PlVertexLayout layout;
    std::vector<DWORD> declaration;
    // Constants the declaration loads into the constant registers when the shader is set.
    struct Const {
        u32 reg;
        float v[4];
    };
    std::vector<Const> constants;
    u32 function = 0;  // serial of its function (pl_glshader.h); 0: fixed-function processing
};

// A buffer written front to back for draws from the caller's memory; renewed (orphaned)
// when it wraps, so the card can go on reading what was written before.
struct PlStreamRing {
    GLuint gl = 0;
    u32 size = 0;
    u32 pos = 0;
    void create(u32 bytes);
    // Copies the data in and gives its offset in the buffer.
    GLintptr put(const void* data, u32 bytes, u32 align);
    void destroy();
};

// ---------------------------------------------------------------------------------------
// The device

constexpr u32 PL_MAX_STAGES = 8;
constexpr u32 PL_MAX_STREAMS = 16;
constexpr u32 PL_RS_LIMIT = 256;
constexpr u32 PL_TSS_LIMIT = 32;
constexpr u32 PL_MAX_WORLD = 256;
constexpr u32 PL_MAX_CLIPPLANES = 6;
constexpr u32 PL_MAX_VS_CONSTANTS = 96;
constexpr u32 PL_MAX_LIGHT_INDEX = 1u << 16;

// a times b, row vectors as Direct3D multiplies them (a first).
D3DMATRIX pl_MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b);

// Groups of state that reach OpenGL together; a change marks its group and the next draw
// (or clear) sends it.
enum : u32 {
    PL_DIRTY_TARGET = 1u << 0,
    PL_DIRTY_VIEWPORT = 1u << 1,
    PL_DIRTY_DEPTH = 1u << 2,
    PL_DIRTY_STENCIL = 1u << 3,
    PL_DIRTY_BLEND = 1u << 4,
    PL_DIRTY_CULL = 1u << 5,
    PL_DIRTY_FILL = 1u << 6,
    PL_DIRTY_COLORMASK = 1u << 7,
    PL_DIRTY_RASTER = 1u << 8,     // dither, multisampling, point size
    PL_DIRTY_PROGRAM = 1u << 9,    // anything in the program key
    PL_DIRTY_UNIFORMS = 1u << 10,  // anything in the uniform block
    PL_DIRTY_TRANSFORM = 1u << 11, // world, view or projection matrices
    PL_DIRTY_TEXTURES = 1u << 12,
    PL_DIRTY_SAMPLERS = 1u << 13,
    PL_DIRTY_ALL = 0xFFFFFFFFu,
};

struct PlLight {
    D3DLIGHT8 light;
    bool enabled;
};

// Everything Direct3D calls device state; Reset puts it back to the defaults.
struct PlDeviceState {
    DWORD rs[PL_RS_LIMIT]{};
    DWORD tss[PL_MAX_STAGES][PL_TSS_LIMIT]{};
    D3DMATRIX view{}, projection{};
    D3DMATRIX texture[PL_MAX_STAGES]{};
    D3DMATRIX world[PL_MAX_WORLD]{};
    D3DVIEWPORT8 viewport{};
    D3DMATERIAL8 material{};
    std::unordered_map<DWORD, PlLight> lights;
    float clipPlanes[PL_MAX_CLIPPLANES][4]{};
    IDirect3DBaseTexture8* textures[PL_MAX_STAGES]{};  // held
    PlVertexBuffer8* streams[PL_MAX_STREAMS]{};        // held
    u32 strides[PL_MAX_STREAMS]{};
    PlIndexBuffer8* indices = nullptr;                 // held
    u32 baseVertex = 0;
    DWORD vertexShader = 0;  // an FVF code, or a shader handle (odd)
    DWORD pixelShader = 0;
    float vsConstants[PL_MAX_VS_CONSTANTS][4]{};
    float psConstants[PL_PS_CONSTS][4]{};
};

// The documented default of a render state for a device; false for numbers that are not
// render states.
bool pl_RenderStateDefault(D3DRENDERSTATETYPE state, bool autoDepth, bool softwareVp, DWORD* out);
bool pl_TextureStageStateDefault(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* out);

class PlDevice8 final : public IDirect3DDevice8 {
public:
    static HRESULT create(PlD3D8* d3d, UINT adapter, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* pp,
                          IDirect3DDevice8** out);
    ~PlDevice8() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
    HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) override;
    void SetGammaRamp(DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture8** ppCubeTexture) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer8** ppIndexBuffer) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               BOOL Lockable, IDirect3DSurface8** ppSurface) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      IDirect3DSurface8** ppSurface) override;
    HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) override;
    HRESULT CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                      IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL8* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT8* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT8* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices, UINT StartIndex,
                                 UINT PrimitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle,
                               DWORD Usage) override;
    HRESULT SetVertexShader(DWORD Handle) override;
    HRESULT GetVertexShader(DWORD* pHandle) override;
    HRESULT DeleteVertexShader(DWORD Handle) override;
    HRESULT SetVertexShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) override;
    HRESULT GetVertexShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, DWORD* pHandle) override;
    HRESULT SetPixelShader(DWORD Handle) override;
    HRESULT GetPixelShader(DWORD* pHandle) override;
    HRESULT DeletePixelShader(DWORD Handle) override;
    HRESULT SetPixelShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) override;
    HRESULT GetPixelShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) override;

    // --- the layer's own side -----------------------------------------------------------
    // Makes this device's context current (cheap when it is); false once its window is gone.
    bool makeCurrent();
    void registerResource(PlD3DObject* obj, D3DPOOL pool);
    void unregisterResource(PlD3DObject* obj);
    // A surface is going away: forget the framebuffers built on it.
    void forgetSurface(PlSurface8* s);
    // Marks every piece of OpenGL state as unknown (after someone else drew on the context).
    void invalidateGl();
    // Sends the state that changed since the last draw.
    void applyDirty();
    // Read-back for the tests: the surface's pixels through a framebuffer of its own.
    HRESULT readSurface(PlSurface8* s, GLenum format, GLenum type, u32 bytesPerPixel, std::vector<u8>* out);

    template <class... A>
    void trace(const char* name, A... args) {
        if (m_traceOn) traceCall(name, {traceArg(args)...});
    }
    void traceCall(const char* name, std::initializer_list<u64> args);
    static u64 traceFloat(float f);
    template <class T>
    static u64 traceArg(T v) {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(v);
        else if constexpr (std::is_floating_point_v<T>)
            return traceFloat(static_cast<float>(v));
        else
            return static_cast<u64>(v);
    }

    bool m_traceOn = false;
    std::vector<PlD3DTraceCall> m_trace;

    // Loss: the full-screen window minimised or unfocused, or a test hook.
    enum Loss { LOSS_NONE, LOSS_LOST, LOSS_NOTRESET };
    void updateLoss();
    bool lost() {
        updateLoss();
        return m_loss != LOSS_NONE;
    }
    Loss m_loss = LOSS_NONE;
    bool m_forcedLoss = false, m_forcedHold = false;
    std::atomic<bool> m_focused{true}, m_minimised{false};
    std::atomic<u32> m_windowId{0};  // read by the event watch, which may run on any thread

    // ValidateDevice's own judgement, by the caps.
    HRESULT validateByCaps(DWORD* pNumPasses);
    // Bounds the program cache; the programs beyond the bound go at once.
    void setProgramCacheLimit(size_t limit);
    // A test's replacement for ValidateDevice's judgement (d3d8_test.h).
    PlD3DValidateHook m_validateHook = nullptr;
    void* m_validateUser = nullptr;
    PlProgramCache m_programs;

    // Shader programs (d3d8_shader_device.cpp): the program key of the shaders set, the
    // constants their programs read, and the functions' serials.
    void shaderProgramKey(PlProgramKey* key);
    void applyShaders(bool glUnknown);
    void releaseShaderFunction(u32 serial);
    void destroyShaders();
    u32 vertexFunction() const;
    struct PixelShaderSlot {
        DWORD handle;
        u32 function;  // 0: a free slot
    };
    std::vector<PixelShaderSlot> m_pixelShaders;
    std::vector<u16> m_pixelShaderGeneration;
    u32 m_psFunction = 0;  // of the pixel shader set
    // What the shader uniforms hold now (vertex constants, clip planes, pixel constants at
    // their locations from PL_SHADER_VC_LOCATION), and versions as for the fixed-function
    // block.
    static constexpr u32 kShaderImage = PL_SHADER_PC_LOCATION - PL_SHADER_VC_LOCATION + PL_PS_CONSTS;
    float m_shaderImage[kShaderImage][4]{};
    u64 m_shaderVersion = 1;
    u32 m_shaderChangeLo = 0, m_shaderChangeHi = kShaderImage;
    int m_programPointSize = -1;  // GL_PROGRAM_POINT_SIZE as last set (-1: unknown)

    bool m_capturePresents = false;
    GLuint m_captureFbo = 0, m_captureRb = 0;
    int m_captureW = 0, m_captureH = 0;
    PlDeviceState m_state;

private:
    PlDevice8() = default;
    static int eventWatch(void* self, SDL_Event* e);
    HRESULT checkPresentParameters(D3DPRESENT_PARAMETERS* pp, D3DPRESENT_PARAMETERS* out);
    HRESULT createSwapChain();
    void destroySwapChain();
    void applyWindowMode();
    void resetState();
    void releaseStateHolds();
    GLuint framebufferFor(PlSurface8* colour, PlSurface8* depth);
    void applyTarget();
    void applyViewport();
    void applyDepthRange();
    void applyRasterGroups(u32 dirty);
    // The fixed-function pipeline (d3d8_ffp_apply.cpp).
    void computeProgramKey(PlProgramKey* key);
    void computeTransforms();
    void computeUniforms();
    void updateUniforms();
    void sendUniforms();
    void applyTextures();
    void applySamplers();
    void invalidateFfp();
    void destroyFfp();
    bool setMatrix(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& m);
    D3DMATRIX* matrixSlot(D3DTRANSFORMSTATETYPE state);
    PlVertexLayout* fvfLayout(DWORD fvf);
    bool createLayoutVao(PlVertexLayout* layout);
    bool prepareDraw(PlVertexLayout* layout);
    HRESULT drawCommon(D3DPRIMITIVETYPE type, u32 primitives, GLenum* mode, u32* vertices);
    void lastPixelsArrays(PlVertexLayout* layout, const void* source, D3DPRIMITIVETYPE type, u32 start,
                          u32 primitives);
    void lastPixelsIndexed(PlVertexLayout* layout, D3DPRIMITIVETYPE type, const u8* indices, u32 indexSize,
                           u32 startIndex, u32 primitives, GLuint indexBuffer, GLintptr indexOffset,
                           GLint baseVertex);
    void presentPass(SDL_Window* win, GLuint targetFbo, int targetW, int targetH, const RECT* src,
                     const RECT* dst);
    bool buildPresentObjects();
    void uploadGamma();

    PlD3D8* m_d3d = nullptr;
    HWND m_hwnd = nullptr;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_gl = nullptr;
    bool m_windowGone = false;
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    D3DPRESENT_PARAMETERS m_pp{};
    bool m_softwareVp = false, m_mixedVp = false;
    bool m_inScene = false;

    struct ResourceEntry {
        PlD3DObject* obj;
        D3DPOOL pool;
    };
    std::vector<ResourceEntry> m_resources;

    PlSurface8* m_backBuffer = nullptr;  // held
    PlSurface8* m_autoDepth = nullptr;   // held
    PlSurface8* m_rt = nullptr;          // held: the current render target
    PlSurface8* m_ds = nullptr;          // held: the current depth-stencil surface
    struct FboEntry {
        PlSurface8* colour;
        PlSurface8* depth;
        GLuint fbo;
    };
    std::vector<FboEntry> m_fbos;
    GLuint m_resolveFbo = 0, m_resolveTex = 0;  // single-sample copy of a multisampled back buffer

    u32 m_dirty = PL_DIRTY_ALL;
    PlUniforms m_uniforms{};
    PlUniforms m_uniformsSent{};  // the uniforms of the current version
    u64 m_uniformVersion = 1;     // programs start at 0: behind it
    u32 m_uniformChangeLo = 0, m_uniformChangeHi = PL_UNIFORM_VEC4S;  // vec4 the last version changed
    PlProgramCache::Entry* m_programEntry = nullptr;  // of the current key
    D3DMATRIX m_viewInverse{};
    // The lights of the current key, in their uniform slots.
    const PlLight* m_keyLights[PL_FFP_LIGHTS]{};
    DWORD m_keyLightIndex[PL_FFP_LIGHTS]{};
    u32 m_keyLightCount = 0;
    u32 m_textureStagesDirty = (1u << PL_MAX_STAGES) - 1;  // stages to bind again
    GLuint m_samplers[PL_MAX_STAGES]{};
    struct SamplerShadow {
        bool valid = false;
        GLint mag = 0, min = 0, wrap[3]{};
        DWORD border = 0;
        float bias = 0, minLod = 0, aniso = 1;
    };
    SamplerShadow m_samplerShadow[PL_MAX_STAGES];
    bool m_samplersBound = false;
    PlProgramKey m_key{};
    GLuint m_program = 0;       // program the current key selected
    GLuint m_boundProgram = 0;  // program bound on the context
    GLuint m_boundFbo = 0;
    bool m_drawPretransformed = false;  // the layout the applied viewport depth range was made for
    PlVertexLayout* m_layout = nullptr;       // of the current vertex shader or FVF
    PlVertexLayout* m_boundLayout = nullptr;  // whose vertex array is bound
    bool m_robust = false;                    // the context has robust buffer access
    std::vector<u8> m_lastPixelIndices;
    PlVertexLayout* m_keyLayout = nullptr;
    std::unordered_map<DWORD, PlVertexLayout*> m_fvfLayouts;
    std::vector<PlVertexShader*> m_shaders;  // slot-indexed, null when free
    std::vector<u16> m_shaderGeneration;
    PlStreamRing m_upVertices, m_upIndices;

    D3DGAMMARAMP m_gamma{};
    bool m_gammaIdentity = true, m_gammaDirty = true;
    GLuint m_presentProgram = 0, m_presentVao = 0, m_gammaTex = 0, m_presentSampler[2]{};
    GLint m_presentUniform[3]{};

    friend class PlD3D8;
    friend struct PlGlBaseline;
};

// The device behind an interface pointer handed out by this layer.
inline PlDevice8* pl_Device(IDirect3DDevice8* d) { return static_cast<PlDevice8*>(d); }

template <class Iface>
HRESULT PlResource<Iface>::GetDevice(IDirect3DDevice8** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_dev->AddRef();
    *ppDevice = m_dev;
    return D3D_OK;
}
