// The Direct3D object and its one adapter: identity, capabilities, display modes and the
// format checks, all from what the OpenGL driver reports. Also the reference counting that
// every Direct3D-shaped object shares.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_sdl.h"

// ---------------------------------------------------------------------------------------
// Reference counts

ULONG PlD3DObject::AddRef() {
    // Going from zero to one reference also takes a reference on the owner, so an object in use
    // keeps its owner alive. Further references leave the owner's count alone.
    if (m_refs++ == 0 && m_owner) m_owner->AddRef();
    return m_refs;
}

ULONG PlD3DObject::Release() {
    if (m_refs == 0) return 0;  // one Release too many: ignored rather than freeing twice
    ULONG left = --m_refs;
    if (left == 0) {
        // The owner is read before the delete, because the members are gone afterwards. Releasing
        // the owner comes last and may destroy it in turn, so nothing past this point touches a
        // member; the return value is a local.
        PlD3DObject* owner = m_owner;
        // An object with holds survives at zero references. It can be revived by AddRef, or is
        // deleted by the final unhold.
        if (m_holds == 0) delete this;
        if (owner) owner->Release();
    }
    return left;
}

// Starting with zero references takes none on the owner; the first AddRef does that later. This
// keeps one owner reference for as long as the object's own count is above zero.
void PlD3DRefs::init(PlD3DObject* o, PlD3DObject* owner, u32 refs) {
    o->m_owner = owner;
    o->m_refs = refs;
    if (refs && owner) owner->AddRef();
}

void PlD3DRefs::unhold(PlD3DObject* o) {
    if (o->m_holds == 0) return;
    // Deletes only when references are gone too. The owner needs no release here, as Release gave
    // that reference back when the count reached zero.
    if (--o->m_holds == 0 && o->m_refs == 0) delete o;
}

// ---------------------------------------------------------------------------------------
// Formats

namespace {

// One row per known format: its permitted uses, bytes per pixel (0 for the block-compressed ones),
// depth and stencil bits, and the OpenGL formats. The flag is set for the three colour formats
// whose X bits land in the alpha channel of their OpenGL format. Rows with no uses can be looked
// up but fail the use checks below.
const PlFormat g_formats[] = {
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", PL_FMT_DISPLAY | PL_FMT_BACKBUFFER | PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 4,
     0, 0, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", PL_FMT_BACKBUFFER | PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 4, 0, 0, false,
     GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", PL_FMT_DISPLAY | PL_FMT_BACKBUFFER | PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 2, 0,
     0, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", PL_FMT_DISPLAY | PL_FMT_BACKBUFFER | PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 2,
     0, 0, true, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", PL_FMT_BACKBUFFER | PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 2, 0, 0, false,
     GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 2, 0, 0, false, GL_RGBA4, GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", PL_FMT_RENDERTARGET | PL_FMT_TEXTURE, 2, 0, 0, true, GL_RGBA4, GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", PL_FMT_TEXTURE, 3, 0, 0, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE},
    {D3DFMT_A8, "D3DFMT_A8", PL_FMT_TEXTURE, 1, 0, 0, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {D3DFMT_L8, "D3DFMT_L8", PL_FMT_TEXTURE, 1, 0, 0, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {D3DFMT_A8L8, "D3DFMT_A8L8", PL_FMT_TEXTURE, 2, 0, 0, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {D3DFMT_V8U8, "D3DFMT_V8U8", PL_FMT_TEXTURE, 2, 0, 0, false, GL_RG8_SNORM, GL_RG, GL_BYTE},
    {D3DFMT_DXT1, "D3DFMT_DXT1", PL_FMT_TEXTURE, 0, 0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {D3DFMT_DXT2, "D3DFMT_DXT2", PL_FMT_TEXTURE, 0, 0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {D3DFMT_DXT3, "D3DFMT_DXT3", PL_FMT_TEXTURE, 0, 0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {D3DFMT_DXT4, "D3DFMT_DXT4", PL_FMT_TEXTURE, 0, 0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    {D3DFMT_DXT5, "D3DFMT_DXT5", PL_FMT_TEXTURE, 0, 0, 0, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
    // Depth formats whose bits OpenGL keeps exactly; D15S1 and D24X4S4 would need their
    // narrow stencil emulated and are not offered.
    {D3DFMT_D16, "D3DFMT_D16", PL_FMT_DEPTH, 2, 16, 0, false, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT,
     GL_UNSIGNED_SHORT},
    {D3DFMT_D24X8, "D3DFMT_D24X8", PL_FMT_DEPTH, 4, 24, 0, false, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
     GL_UNSIGNED_INT},
    {D3DFMT_D24S8, "D3DFMT_D24S8", PL_FMT_DEPTH, 4, 24, 8, false, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8},
    {D3DFMT_D32, "D3DFMT_D32", PL_FMT_DEPTH, 4, 32, 0, false, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {D3DFMT_D15S1, "D3DFMT_D15S1", 0, 2, 15, 1, false, 0, 0, 0},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", 0, 4, 24, 4, false, 0, 0, 0},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", 0, 2, 16, 0, false, 0, 0, 0},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16", PL_FMT_INDEX, 2, 0, 0, false, 0, 0, 0},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32", PL_FMT_INDEX, 4, 0, 0, false, 0, 0, 0},
};
constexpr size_t kFormatCount = sizeof g_formats / sizeof g_formats[0];
static_assert(kFormatCount <= 32, "sample masks are kept per table entry");

// The pointer must come from g_formats, as those of pl_FindFormat do. The result is also the index
// into the adapter's sampleMasks, so the table's order ties the two together.
size_t formatIndex(const PlFormat* f) { return static_cast<size_t>(f - g_formats); }

}  // namespace

const PlFormat* pl_FindFormat(D3DFORMAT f) {
    for (const PlFormat& e : g_formats)
        if (e.format == f) return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The adapter

namespace {

// The running hash is a parameter so that a caller can choose the seed. Multiplication wraps at 64
// bits by design, and reading unsigned char keeps bytes above 127 from being sign-extended.
u64 fnv1a(const std::string& s, u64 h) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A stable identifier from the renderer strings, shaped as a name-based (version 5) UUID so
// it can never equal one of the identifiers of real cards of the time.
GUID hashGuid(const std::string& vendor, const std::string& renderer) {
    // The separator keeps the two strings apart: "AB" with "C" and "A" with "BC" would otherwise
    // hash alike.
    std::string s = vendor + "\n" + renderer;
    u64 a = fnv1a(s, 1469598103934665603ull);
    // Seeding the second pass from the first yields another 64 bits from the same text, enough to
    // fill the 128-bit identifier.
    u64 b = fnv1a(s, a ^ 0x9E3779B97F4A7C15ull);
    GUID g{};
    g.Data1 = static_cast<u32>(a >> 32);
    g.Data2 = static_cast<u16>(a >> 16);
    // The top four bits hold the UUID version, so the hash supplies the lower twelve: 0xABCD
    // becomes 0x0BCD | 0x5000 = 0x5BCD.
    g.Data3 = static_cast<u16>((a & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; i++) g.Data4[i] = static_cast<u8>(b >> (56 - 8 * i));
    // The top two bits are the UUID variant and must be binary 10; a byte of 0xFF becomes 0x3F |
    // 0x80 = 0xBF.
    g.Data4[0] = static_cast<u8>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

// The driver's own version: the last dotted number in the version string
// ("4.5 (Core Profile) Mesa 22.3.6" gives 22.3.6), packed as Direct3D packs it.
void parseDriverVersion(const std::string& v, DWORD* high, DWORD* low) {
    // Stays all zero when the string holds no dotted number, which then reports version 0.0.0.0.
    unsigned best[4] = {0, 0, 0, 0};
    size_t i = 0;
    while (i < v.size()) {
        if (v[i] < '0' || v[i] > '9') {
            i++;
            continue;
        }
        unsigned part[4] = {0, 0, 0, 0};
        int n = 0;
        while (i < v.size() && n < 4) {
            // Each part is capped at 0xFFFF because it is packed into 16 bits below. The cap at
            // every digit also keeps a long run of digits from overflowing.
            unsigned x = 0;
            size_t start = i;
            while (i < v.size() && v[i] >= '0' && v[i] <= '9') x = std::min(x * 10 + unsigned(v[i++] - '0'), 0xFFFFu);
            if (i == start) break;
            part[n++] = x;
            // A dot continues the number only when a digit follows, so a full stop after a version
            // ends it.
            if (i < v.size() && v[i] == '.' && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9')
                i++;
            else
                break;
        }
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') i++;
        // Single numbers are skipped, and a later dotted number replaces an earlier one. In the
        // example above 4.5 is stored first, then overwritten by 22, 3, 6, 0, giving high = 22 <<
        // 16 | 3 and low = 6 << 16.
        if (n >= 2) std::copy(part, part + 4, best);
    }
    *high = (best[0] << 16) | best[1];
    *low = (best[2] << 16) | best[3];
}

// Depths other than 15 and 16 bits are reported as X8R8G8B8. CheckDeviceType compares windowed
// requests with this result.
D3DFORMAT formatOfSdl(u32 sdlFormat) {
    int bits = SDL_BITSPERPIXEL(sdlFormat);
    if (bits == 16) return D3DFMT_R5G6B5;
    if (bits == 15) return D3DFMT_X1R5G5B5;
    return D3DFMT_X8R8G8B8;
}

void listModes(PlAdapterInfo* info) {
    static const int kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                                    {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
                                    {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
                                    {1920, 1080}, {1920, 1200}};
    std::vector<std::pair<int, int>> sizes;
    for (auto& s : kSizes) sizes.push_back({s[0], s[1]});
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) sizes.push_back({m.w, m.h});
    }
    // The desktop's size is added separately so that it is listed even if SDL does not enumerate
    // it.
    if (info->desktop.Width) sizes.push_back({int(info->desktop.Width), int(info->desktop.Height)});
    // unique removes only neighbouring duplicates, so the sort has to come first. It also orders
    // the modes by width, then height.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Full screen is a desktop-wide window showing the back buffer scaled, so every size
    // works; the list stops where render buffers do.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto& s : sizes)
            if (s.first <= info->maxRenderbuffer && s.second <= info->maxRenderbuffer)
                info->modes.push_back({UINT(s.first), UINT(s.second), info->desktop.RefreshRate, f});
}

// Fills the adapter record from a hidden window with a temporary context. The desktop mode is set
// first, so it is present even when no window or context can be made; ok then keeps its initial
// value and no modes are listed.
void probe(PlAdapterInfo* info) {
    SDL_DisplayMode d;
    if (SDL_GetDesktopDisplayMode(0, &d) == 0) {
        info->desktop.Width = UINT(d.w);
        info->desktop.Height = UINT(d.h);
        // SDL reports 0 when the refresh rate is unknown, and 60 is used instead.
        info->desktop.RefreshRate = d.refresh_rate > 0 ? UINT(d.refresh_rate) : 60;
        info->desktop.Format = formatOfSdl(d.format);
    } else {
        info->desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    }

    // Creating a context makes it current, so whatever was current before is remembered here and
    // put back at the end.
    SDL_Window* prevWin = SDL_GL_GetCurrentWindow();
    SDL_GLContext prevCtx = SDL_GL_GetCurrentContext();
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return;
    SDL_GLContext ctx = pl_GlCreateContext(w);
    if (ctx) {
        info->vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        info->renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        info->version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        info->guid = hashGuid(info->vendor, info->renderer);
        parseDriverVersion(info->version, &info->versionHigh, &info->versionLow);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info->maxTexture);
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &info->maxRenderbuffer);
        glGetIntegerv(GL_MAX_SAMPLES, &info->maxSamples);
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &info->maxVertexAttribs);
        glGetIntegerv(GL_MAX_VERTEX_ATTRIB_STRIDE, &info->maxAttribStride);
        glGetIntegerv(GL_MAX_VERTEX_ATTRIB_BINDINGS, &info->maxAttribBindings);
        float range[2] = {1, 1};
        glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
        info->maxPointSize = range[1];
        // Either extension allows the query; without both, asking would raise an OpenGL error, so
        // the field keeps its initial value.
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &info->maxAnisotropy);
        info->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
            GLint kb = 0;
            glGetIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &kb);
            // Widened before multiplying: 8 GB is 8388608 KB, and times 1024 that no longer fits
            // in 32 bits.
            info->videoMemory = u64(kb) * 1024;
        } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
            // This query writes four integers, so the array must hold four even though one is
            // used.
            GLint kb[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, kb);
            info->videoMemory = u64(kb[0]) * 1024;
        }
        for (const PlFormat& f : g_formats) {
            if (!(f.uses & (PL_FMT_RENDERTARGET | PL_FMT_DEPTH | PL_FMT_BACKBUFFER)) || !f.internal) continue;
            GLint n = 0;
            glGetInternalformativ(GL_RENDERBUFFER, f.internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
            GLint counts[32] = {};
            // Limits the count to the size of the array that the next query fills.
            n = std::clamp(n, 0, 32);
            if (n) glGetInternalformativ(GL_RENDERBUFFER, f.internal, GL_SAMPLES, n, counts);
            u32 mask = 0;
            // Bit n stands for n samples, matching the numeric values of D3DMULTISAMPLE_TYPE. A
            // driver offering 8, 4 and 2 samples gives 0x114. Larger counts have no Direct3D 8
            // type and are dropped, which also keeps the shift within 32 bits.
            for (int i = 0; i < n; i++)
                if (counts[i] >= 2 && counts[i] <= 16) mask |= 1u << counts[i];
            info->sampleMasks[formatIndex(&f)] = mask;
        }
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // OpenGL 4.5 is the minimum. If this is false the adapter count is 0 and Direct3DCreate8
        // returns null.
        info->ok = major > 4 || (major == 4 && minor >= 5);
        SDL_GL_DeleteContext(ctx);
    }
    SDL_DestroyWindow(w);
    if (prevCtx) SDL_GL_MakeCurrent(prevWin, prevCtx);
    // Must follow the queries above, since the list is cut off at maxRenderbuffer. It needs SDL
    // but no OpenGL context.
    if (info->ok) listModes(info);
}

bool isDisplayFormat(D3DFORMAT f) {
    const PlFormat* p = pl_FindFormat(f);
    return p && (p->uses & PL_FMT_DISPLAY);
}

// Back buffers a display format can show: the same layout, with or without alpha.
bool backBufferFits(D3DFORMAT display, D3DFORMAT bb) {
    switch (display) {
        case D3DFMT_X8R8G8B8: return bb == D3DFMT_X8R8G8B8 || bb == D3DFMT_A8R8G8B8;
        case D3DFMT_R5G6B5: return bb == D3DFMT_R5G6B5;
        case D3DFMT_X1R5G5B5: return bb == D3DFMT_X1R5G5B5 || bb == D3DFMT_A1R5G5B5;
        default: return false;
    }
}

}  // namespace

SDL_GLContext pl_GlCreateContext(SDL_Window* w) {
    // SDL reads these attributes when the context is created, so they have to be set before the
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
        // Robust buffer access keeps stray indices from reading outside buffers; without it
        // the draw calls' own range checks are what is left.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        c = SDL_GL_CreateContext(w);
    }
    // SDL attributes persist between calls, so the robust flag is cleared here to keep it from
    // reaching contexts created elsewhere.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    return c;
}

const PlAdapterInfo& pl_GlAdapter() {
    static PlAdapterInfo info;
    static bool probed = false;
    if (!probed) {
        // Set before probing, so a failure is remembered and not retried; later calls return the
        // same record with whatever was filled in.
        probed = true;
        // SDL unloads the OpenGL driver with the last OpenGL window and loads it again with
        // the next; the layer keeps it loaded for the whole run instead.
        if (pl_EnsureVideo() && SDL_GL_LoadLibrary(nullptr) == 0) probe(&info);
    }
    return info;
}

u32 pl_GlSampleMask(D3DFORMAT f) {
    const PlFormat* p = pl_FindFormat(f);
    // An unknown format gives an empty mask, which callers read as no multisampling.
    return p ? pl_GlAdapter().sampleMasks[formatIndex(p)] : 0;
}

// Starts from an all-zero structure, so a capability not named below is reported as absent. Limits
// that depend on the driver come from the probed adapter record.
void pl_GlFillCaps(D3DCAPS8* c) {
    const PlAdapterInfo& a = pl_GlAdapter();
    *c = D3DCAPS8{};
    c->DeviceType = D3DDEVTYPE_HAL;
    c->AdapterOrdinal = 0;
    c->Caps = 0;
    c->Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANRENDERWINDOWED;
    c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c->CursorCaps = 0;
    c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                 D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                 D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                           D3DPMISCCAPS_BLENDOP;
    c->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                    D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE |
                    D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE;
    // An anisotropy of 1 is ordinary filtering, so the capability is claimed only above that, here
    // and in the filter flags below.
    if (a.maxAnisotropy > 1) c->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
    c->SrcBlendCaps = c->DestBlendCaps = 0x1FFF;
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                   D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    // No power-of-two flag is set, so textures of any size are allowed. Volume textures are not
    // claimed, in line with CheckDeviceFormat, which turns them down.
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                     D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                    D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (a.maxAnisotropy > 1) filters |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c->TextureFilterCaps = c->CubeTextureFilterCaps = filters;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                            D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                  D3DLINECAPS_FOG;
    c->MaxTextureWidth = c->MaxTextureHeight = DWORD(a.maxTexture);
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = DWORD(a.maxTexture);
    c->MaxAnisotropy = DWORD(a.maxAnisotropy);
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -8192.0f;
    c->GuardBandRight = c->GuardBandBottom = 8192.0f;
    c->StencilCaps = 0xFF;
    c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c->TextureOpCaps = 0x03FFFFFF;  // every operation from DISABLE to LERP
    c->MaxTextureBlendStages = PL_MAX_STAGES;
    c->MaxSimultaneousTextures = PL_MAX_STAGES;
    // Tweening is not claimed, as the fixed-function vertex shader has no path for it.
    c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c->MaxActiveLights = 8;
    c->MaxUserClipPlanes = PL_MAX_CLIPPLANES;
    // Matches the generated vertex shader, whose weight array has four entries. The zero index
    // limit below means that indexed blending is not offered.
    c->MaxVertexBlendMatrices = 4;
    c->MaxVertexBlendMatrixIndex = 0;
    c->MaxPointSize = a.maxPointSize;
    c->MaxPrimitiveCount = 0x7FFFFFFF;
    c->MaxVertexIndex = 0x00FFFFFF;
    // The smaller of the layer's own limit and the driver's, so an application that obeys the
    // capabilities stays within both.
    c->MaxStreams = std::min<DWORD>(PL_MAX_STREAMS, DWORD(a.maxAttribBindings));
    c->MaxStreamStride = std::min<DWORD>(2048, DWORD(a.maxAttribStride));
    // Shader programs are translated to GLSL (pl_glshader.h); pixel shader registers keep
    // the ps.1.1 range of [-1, 1].
    c->VertexShaderVersion = D3DVS_VERSION(1, 1);
    c->MaxVertexShaderConst = PL_VS_CONSTS;
    c->PixelShaderVersion = D3DPS_VERSION(1, 1);
    c->MaxPixelShaderValue = 1.0f;
}

// ---------------------------------------------------------------------------------------
// IDirect3D8

PlD3D8::PlD3D8() { PlD3DRefs::init(this, nullptr, 1); }

// With a count of 0 every adapter number fails the "Adapter >= GetAdapterCount()" tests below,
// which is how the methods refuse to work without a usable driver.
UINT PlD3D8::GetAdapterCount() { return pl_GlAdapter().ok ? 1 : 0; }

HRESULT PlD3D8::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER8* p) {
    const PlAdapterInfo& a = pl_GlAdapter();
    if (Adapter >= GetAdapterCount() || !p) return D3DERR_INVALIDCALL;
    *p = D3DADAPTER_IDENTIFIER8{};
    // The fields are fixed-size arrays; snprintf cuts long driver strings and still terminates
    // them. Passing them through "%s" keeps a percent sign in a name from being read as a format.
    snprintf(p->Driver, sizeof p->Driver, "%s", a.vendor.c_str());
    snprintf(p->Description, sizeof p->Description, "%s", a.renderer.c_str());
    p->DriverVersion.HighPart = LONG(a.versionHigh);
    p->DriverVersion.LowPart = a.versionLow;
    p->VendorId = 0;
    p->DeviceId = 0;
    p->DeviceIdentifier = a.guid;
    p->WHQLLevel = 0;  // no Windows driver certification stands behind an OpenGL driver
    return D3D_OK;
}

UINT PlD3D8::GetAdapterModeCount(UINT Adapter) {
    // Counts both colour depths together: 20 usable sizes give 40 modes, the X8R8G8B8 ones first
    // and then R5G6B5. EnumAdapterModes indexes the same list.
    return Adapter < GetAdapterCount() ? UINT(pl_GlAdapter().modes.size()) : 0;
}

HRESULT PlD3D8::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* p) {
    if (Adapter >= GetAdapterCount() || !p || Mode >= pl_GlAdapter().modes.size()) return D3DERR_INVALIDCALL;
    *p = pl_GlAdapter().modes[Mode];
    return D3D_OK;
}

HRESULT PlD3D8::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* p) {
    if (Adapter >= GetAdapterCount() || !p) return D3DERR_INVALIDCALL;
    *p = pl_GlAdapter().desktop;
    return D3D_OK;
}

HRESULT PlD3D8::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                D3DFORMAT BackBufferFormat, BOOL Windowed) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (CheckType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!isDisplayFormat(DisplayFormat)) return D3DERR_NOTAVAILABLE;
    // Windowed mode is stricter than full screen: the back buffer must equal the desktop format,
    // so A8R8G8B8 on an X8R8G8B8 desktop is refused here but accepted by backBufferFits.
    if (Windowed) {
        // A window shows the desktop's own format.
        if (DisplayFormat != pl_GlAdapter().desktop.Format || BackBufferFormat != DisplayFormat)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    return backBufferFits(DisplayFormat, BackBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT PlD3D8::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                  D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    // A format that cannot be displayed is an invalid call here, while CheckDeviceType answers the
    // same case with not available.
    if (Adapter >= GetAdapterCount() || !isDisplayFormat(AdapterFormat)) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const PlFormat* f = pl_FindFormat(CheckFormat);
    if (!f) return D3DERR_NOTAVAILABLE;
    bool rt = Usage & D3DUSAGE_RENDERTARGET, ds = Usage & D3DUSAGE_DEPTHSTENCIL;
    u32 need = 0;
    switch (RType) {
        case D3DRTYPE_SURFACE:
            // Depth wins if both usage flags are given. A plain surface asks for two uses, and
            // since the final test needs just one shared bit, either is enough: DXT1 passes as a
            // texture format although it cannot be a render target.
            need = ds ? PL_FMT_DEPTH : rt ? PL_FMT_RENDERTARGET : (PL_FMT_RENDERTARGET | PL_FMT_TEXTURE);
            break;
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_CUBETEXTURE:
            // Depth formats are offered as surfaces only, not as textures.
            if (ds) return D3DERR_NOTAVAILABLE;
            need = rt ? PL_FMT_RENDERTARGET : PL_FMT_TEXTURE;
            break;
        case D3DRTYPE_VERTEXBUFFER: return CheckFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
        case D3DRTYPE_INDEXBUFFER: return (f->uses & PL_FMT_INDEX) ? D3D_OK : D3DERR_NOTAVAILABLE;
        default: return D3DERR_NOTAVAILABLE;
    }
    return (f->uses & need) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT PlD3D8::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                           D3DMULTISAMPLE_TYPE MultiSampleType) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // Rendering without multisampling is accepted before the format or device type is looked at.
    if (MultiSampleType == D3DMULTISAMPLE_NONE) return D3D_OK;
    // This range check also guards the shift below, which uses the type as a bit number.
    if (MultiSampleType < 2 || MultiSampleType > 16) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // With a mask of 0x114, type 4 shifts it to 0x11 and the low bit says yes; type 3 gives 0x22
    // and says no.
    return (pl_GlSampleMask(SurfaceFormat) >> MultiSampleType) & 1 ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT PlD3D8::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                       D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
    if (Adapter >= GetAdapterCount() || !isDisplayFormat(AdapterFormat)) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Either lookup may return null for an unknown format, so both pointers are tested before
    // their uses are read.
    const PlFormat* rt = pl_FindFormat(RenderTargetFormat);
    const PlFormat* ds = pl_FindFormat(DepthStencilFormat);
    // Framebuffer objects take any depth format beside any colour format.
    if (rt && ds && (rt->uses & (PL_FMT_RENDERTARGET | PL_FMT_BACKBUFFER)) && (ds->uses & PL_FMT_DEPTH))
        return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

HRESULT PlD3D8::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
    if (Adapter >= GetAdapterCount() || !pCaps) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    pl_GlFillCaps(pCaps);
    return D3D_OK;
}

HRESULT PlD3D8::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                             D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out) {
    // The result is cleared before the other checks, so a failing call leaves the caller with null
    // and not a stale pointer. That requires testing out itself first.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (Adapter >= GetAdapterCount() || !pp) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    return PlDevice8::create(this, Adapter, hFocusWindow, BehaviorFlags, pp, out);
}

IDirect3D8* Direct3DCreate8(UINT SDKVersion) {
    // A mismatched SDK version is turned away before the adapter is touched, so it does not start
    // the probe.
    if (SDKVersion != D3D_SDK_VERSION) return nullptr;
    // The first call to get here runs the probe, including its hidden window. The object returned
    // below starts with one reference, which the caller gives back through Release.
    if (!pl_GlAdapter().ok) return nullptr;
    return new PlD3D8();
}
