/*
 * Creates, finds, refills, reads back and frees the named textures, and keeps the byte counts
 * behind the memory statistics. Each creation path first looks the name up and returns an existing
 * texture unchanged; otherwise it links a new object, works out size, level count and format from
 * the flags and the card, and then asks Direct3D for the texture. A Direct3D failure still yields
 * an object, only without a texture behind it, so callers must not take a non-null result as proof
 * of a picture. Objects belong to the list until they are released or all destroyed.
 */
#include "ghw/gtexture.h"

#include <cstring>
#include <new>

#include "core/img.h"
#include "core/mem.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "platform/d3dx8/d3dx8.h"

GTextureState GTexture_State;

namespace {

// Byte counts are worked out in 64 bits and held at the 32-bit maximum instead of wrapping: 65536
// x 65536 x 4 would otherwise come out as 0.
u32 clampBytes(u64 v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(v); }

// A new named texture at the head of the list; null when there is no memory for it.
GTexture* newTexture(const char* name, u32 flags) {
    // Nothing is registered or linked until the name is stored, so a failed name allocation needs
    // only a plain delete.
    GTexture* t = new (std::nothrow) GTexture();
    if (!t) return nullptr;
    const size_t len = std::strlen(name);
    // Strictly less, because the terminating zero must fit in the field too.
    if (len < GTEXTURE_NAME_SIZE) {
        std::memcpy(t->m_name, name, len + 1);
    } else {
        // Cut to the field, two long names could meet in one texture; kept whole they
        // stay apart.
        t->m_longName = new (std::nothrow) char[len + 1];
        if (!t->m_longName) {
            delete t;
            return nullptr;
        }
        std::memcpy(t->m_longName, name, len + 1);
    }
    t->m_flags = flags;
    // Not bound in the current frame yet, whatever frame that is.
    t->m_lastUsedFrame = Ghw_Device.m_frameCounter - 1;
    GRegistry_Add(&t->m_header, GHW_KIND_TEXTURE);
    t->m_next = GTexture_State.head;
    GTexture_State.head = t;
    return t;
}

// Does not touch the list. The caller must have unlinked the texture, or detached the whole list
// as GTexture_DestroyAll does, or the list would keep a dangling pointer.
void freeTexture(GTexture* t) {
    GTextureState& s = GTexture_State;
    // Held at 0, since an unsigned subtraction below it would wrap to a huge total.
    s.liveBytes = s.liveBytes >= t->m_bytes ? s.liveBytes - t->m_bytes : 0;
    if (t->m_pTexture) t->m_pTexture->Release();
    t->m_pTexture = nullptr;
    GRegistry_Remove(&t->m_header);
    delete[] t->m_longName;
    delete t;
}

IDirect3DDevice8* device() { return Ghw_Device.m_pDevice; }

bool sixteenBitCard() { return Ghw_Device.m_b16BitTextures != 0; }

// The reduction flags' halvings alone (the card's maximum adds more).
u32 flagHalvings(u32 flags) { return (flags & GTEX_QUARTER) ? 2 : (flags & GTEX_HALF) ? 1 : 0; }

// Divides by 2 to the power n, rounding down, but never takes a side that exists to 0: 5 halved
// once is 2, 1 halved three times is 1, and 0 stays 0. Shifting a 32-bit value by 32 or more is
// undefined in C++, hence the separate case.
u32 halve(u32 v, u32 n) {
    if (n >= 32) return v ? 1 : 0;
    return v >> n ? v >> n : (v ? 1u : 0u);
}

// Halves a size further while it is above the card's maximum; the halvings it took.
// Halving stops at 1 x 1, whatever the card claims.
u32 fitHalvings(u32* w, u32* h) {
    const GTextureState& s = GTexture_State;
    u32 n = 0;
    while (((s.maxWidth && *w > s.maxWidth) || (s.maxHeight && *h > s.maxHeight)) && (*w > 1 || *h > 1)) {
        *w = halve(*w, 1);
        *h = halve(*h, 1);
        n++;
    }
    return n;
}

// Counts four bytes a pixel for the top level alone, whatever the real format or number of levels:
// 256 x 256 counts as 262144. Call it once per texture, because m_bytes is replaced while the
// total is added to, and freeTexture takes off only the last value.
void countBytes(GTexture* t, u32 width, u32 height) {
    t->m_width = width;
    t->m_height = height;
    t->m_bytes = clampBytes(u64(width) * height * 4);
    GTexture_State.liveBytes += t->m_bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The rules of creation

u32 GTexture_Reduction(u32 flags, u32 width, u32 height, u32* outWidth, u32* outHeight) {
    // The flags' halvings come first and the card's limit is applied to what is left. A 1024 x 512
    // picture with GTEX_HALF and a maximum of 256 becomes 512 x 256, then 256 x 128, and the
    // result is 2.
    const u32 r = flagHalvings(flags);
    u32 w = halve(width, r), h = halve(height, r);
    const u32 total = r + fitHalvings(&w, &h);
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
    return total;
}

// Averages each 2 x 2 block into one pixel, channel by channel. Both sides must be at least 1. An
// odd last row or column is left out, so 5 x 5 gives 2 x 2, while a side of 1 stays 1 and its
// pixels are counted twice.
void GTexture_BoxReduce(const u32* pixels, u32 width, u32 height, u32* out) {
    const u32 ow = width / 2 ? width / 2 : 1, oh = height / 2 ? height / 2 : 1;
    for (u32 y = 0; y < oh; y++) {
        const u32 y0 = 2 * y < height ? 2 * y : height - 1;
        const u32 y1 = y0 + 1 < height ? y0 + 1 : y0;
        for (u32 x = 0; x < ow; x++) {
            const u32 x0 = 2 * x < width ? 2 * x : width - 1;
            const u32 x1 = x0 + 1 < width ? x0 + 1 : x0;
            const u32 p[4] = {pixels[size_t(y0) * width + x0], pixels[size_t(y0) * width + x1],
                              pixels[size_t(y1) * width + x0], pixels[size_t(y1) * width + x1]};
            u32 v = 0;
            // Each 8-bit channel is summed apart so that no carry reaches its neighbour. The
            // division rounds down: 255, 255, 255 and 254 give 254.
            for (u32 shift = 0; shift < 32; shift += 8) {
                u32 sum = 0;
                for (u32 q : p) sum += (q >> shift) & 0xFF;
                v |= (sum >> 2) << shift;
            }
            out[size_t(y) * ow + x] = v;
        }
    }
}

// A result of 0 asks Direct3D for the full chain. For pixels, 32 x 8 follows the smaller side, 8
// to 4 to 2, and gives 2 levels; 64 x 64 stops at 4. File textures ignore the size and start from
// 4.
u32 GTexture_LevelCount(u32 flags, u32 width, u32 height, bool fromPixels) {
    u32 levels = 4;
    if (fromPixels) {
        // The halvings of the smaller side down to 2, at most 4; none for sides below 3,
        // which means the full chain.
        u32 m = width < height ? width : height;
        for (levels = 0; m > 2 && levels < 4; levels++) m >>= 1;
    }
    if (flags & GTEX_ONE_LEVEL) return 1;
    // Lowers 4 to 3 and replaces the full chain by 3, but a count of 1 or 2 is left as it is.
    if ((flags & GTEX_THREE_LEVELS) && (levels == 0 || levels > 3)) levels = 3;
    return levels;
}

// The flags matter only when sixteenBitCard is set, and the alpha flag is tested before the one
// that keeps 32 bits. With neither, R5G6B5 drops the alpha channel.
D3DFORMAT GTexture_PixelFormat(u32 flags, bool sixteenBitCard) {
    if (!sixteenBitCard) return D3DFMT_A8R8G8B8;
    if (flags & GTEX_16BIT_ALPHA4) return D3DFMT_A4R4G4B4;
    if (flags & GTEX_16BIT_KEEP32) return D3DFMT_A8R8G8B8;
    return D3DFMT_R5G6B5;
}

// ---------------------------------------------------------------------------------------
// The list and the statistics

void GTexture_SetMaxSize(u32 width, u32 height) {
    GTexture_State.maxWidth = width;
    GTexture_State.maxHeight = height;
}

void GTexture_DestroyAll() {
    GTexture* t = GTexture_State.head;
    // The list is detached first, so it never shows a texture that is being freed.
    GTexture_State.head = nullptr;
    while (t) {
        // Read before freeTexture deletes the object that holds it.
        GTexture* next = t->m_next;
        freeTexture(t);
        t = next;
    }
    GTexture_State.liveBytes = 0;
}

// The public calls below use this to turn away stale pointers: it asks the registry about the
// address and does not read the object here.
int GTexture_IsLive(const GTexture* texture) {
    return texture && GRegistry_Find(texture, GHW_KIND_TEXTURE) ? 1 : 0;
}

// The comparison is exact and case-sensitive. The newest texture is met first.
GTexture* GTexture_FindByName(const char* name) {
    if (!name) return nullptr;
    for (GTexture* t = GTexture_State.head; t; t = t->m_next)
        if (std::strcmp(t->Name(), name) == 0) return t;
    return nullptr;
}

GTexture* Ghw_FindTexture(const char* name) { return GTexture_FindByName(name); }

// bindBytes grows with each call, frameBytes once per texture and frame. A texture of 1000 bytes
// marked three times in one frame adds 3000 to the first and 1000 to the second.
void GTexture_MarkUsed(GTexture* t, u32 frame) {
    GTextureState& s = GTexture_State;
    s.bindBytes += t->m_bytes;
    if (t->m_lastUsedFrame != frame) {
        t->m_lastUsedFrame = frame;
        s.frameBytes += t->m_bytes;
    }
}

// Only the two running sums are cleared; each texture's own frame number decides whether it counts
// again.
void GTexture_ResetFrameStats() {
    GTexture_State.frameBytes = 0;
    GTexture_State.bindBytes = 0;
}

u32 Ghw_GetTextureMemory(u32 which) {
    if (which == 1) return clampBytes(GTexture_State.liveBytes);
    if (which == 2) return clampBytes(GTexture_State.frameBytes);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Creation paths

namespace {

// Gives back the reference that GetSurfaceLevel adds, on the early error returns as well.
struct Surface {
    IDirect3DSurface8* s = nullptr;
    ~Surface() {
        if (s) s->Release();
    }
};

// Owns a texture until it is handed on. A function that succeeds copies the pointer out and sets t
// to null, or the destructor would release what it returns.
struct TempTexture {
    IDirect3DTexture8* t = nullptr;
    ~TempTexture() {
        if (t) t->Release();
    }
};

// Direct3DX converts from the given format to that of the level. No filter is applied, so the
// width and height must be those of the level itself; the palette matters only for palettized
// pixels.
HRESULT loadLevelFromMemory(IDirect3DTexture8* tex, u32 level, const void* pixels, D3DFORMAT format, u32 pitch,
                            const PALETTEENTRY* palette, u32 width, u32 height) {
    Surface dst;
    HRESULT hr = tex->GetSurfaceLevel(level, &dst.s);
    if (FAILED(hr)) return hr;
    const RECT src{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return D3DXLoadSurfaceFromMemory(dst.s, nullptr, nullptr, pixels, format, pitch, palette, &src, D3DX_FILTER_NONE,
                                     0);
}

HRESULT loadLevelFromLevel(IDirect3DTexture8* dstTex, u32 dstLevel, IDirect3DTexture8* srcTex, u32 srcLevel,
                           DWORD filter) {
    Surface dst, src;
    HRESULT hr = dstTex->GetSurfaceLevel(dstLevel, &dst.s);
    if (SUCCEEDED(hr)) hr = srcTex->GetSurfaceLevel(srcLevel, &src.s);
    if (FAILED(hr)) return hr;
    return D3DXLoadSurfaceFromSurface(dst.s, nullptr, nullptr, src.s, nullptr, nullptr, filter, 0);
}

// CopyRects neither converts nor stretches, so both levels must have the same format and size. Use
// loadLevelFromLevel where they differ.
HRESULT copyLevel(IDirect3DTexture8* dstTex, u32 dstLevel, IDirect3DTexture8* srcTex, u32 srcLevel) {
    Surface dst, src;
    HRESULT hr = dstTex->GetSurfaceLevel(dstLevel, &dst.s);
    if (SUCCEEDED(hr)) hr = srcTex->GetSurfaceLevel(srcLevel, &src.s);
    if (FAILED(hr)) return hr;
    return device()->CopyRects(src.s, nullptr, 0, dst.s, nullptr);
}

// The other levels made from level 0.
void filterLevels(IDirect3DTexture8* tex) {
    // With a single level there is nothing to fill. This must follow each new load of level 0, or
    // the smaller levels would go on showing the old picture.
    if (tex->GetLevelCount() > 1) D3DXFilterTexture(tex, nullptr, 0, D3DX_FILTER_BOX);
}

// A texture of the reduced size from the caller's pixels, which stay as they are.
IDirect3DTexture8* createFromPixels(const u32* pixels, u32 width, u32 height, u32 halvings, u32 levels,
                                    D3DFORMAT format) {
    IDirect3DDevice8* dev = device();
    if (!dev || !width || !height) return nullptr;
    // Halved into buffers of our own, one after the other.
    const u32* src = pixels;
    u32* owned = nullptr;
    u32 w = width, h = height;
    // Halving one step at a time ends at the same size that GTexture_Reduction gave, because
    // rounding down repeatedly equals one larger shift.
    for (u32 i = 0; i < halvings; i++) {
        const u32 ow = halve(w, 1), oh = halve(h, 1);
        u32* next = new (std::nothrow) u32[size_t(ow) * oh];
        if (!next) {
            delete[] owned;
            return nullptr;  // no memory for the reduction: made without a Direct3D texture
        }
        GTexture_BoxReduce(src, w, h, next);
        // Freed only after the reduction, since src points into this buffer from the second round
        // on. In the first round it is null and the caller's pixels are left alone.
        delete[] owned;
        owned = next;
        src = next;
        w = ow;
        h = oh;
    }
    TempTexture tex;
    if (SUCCEEDED(D3DXCreateTexture(dev, w, h, levels, 0, format, D3DPOOL_MANAGED, &tex.t)) &&
        SUCCEEDED(loadLevelFromMemory(tex.t, 0, src, D3DFMT_A8R8G8B8, w * 4, nullptr, w, h)))
        filterLevels(tex.t);
    delete[] owned;
    IDirect3DTexture8* made = tex.t;
    tex.t = nullptr;
    return made;
}

// A level count of 0 asks for the full chain and D3DFMT_UNKNOWN keeps the file's format. info
// describes the file, and its size is what the callers record.
IDirect3DTexture8* fileInMemory(const void* data, u32 size, u32 levels, D3DFORMAT format, D3DPOOL pool,
                                D3DXIMAGE_INFO* info) {
    IDirect3DTexture8* tex = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device(), data, size, D3DX_DEFAULT, D3DX_DEFAULT, levels, 0, format,
                                                   pool, D3DX_FILTER_NONE, D3DX_FILTER_LINEAR, 0, info, nullptr,
                                                   &tex)))
        return nullptr;
    return tex;
}

// A file held in its own levels, reduced by taking its smaller levels, level L of the
// file becoming level L - halvings: converted into the layer's format, or (convert false)
// copied in the file's own. A file without those levels gives its smallest one, scaled.
IDirect3DTexture8* reducedFileLevels(IDirect3DTexture8* file, u32 halvings, bool convert, u32 flags, u32 w, u32 h) {
    const u32 fileLevels = file->GetLevelCount();
    D3DSURFACE_DESC desc{};
    if (FAILED(file->GetLevelDesc(0, &desc))) return nullptr;
    const D3DFORMAT format = convert ? GTexture_PixelFormat(flags, sixteenBitCard()) : desc.Format;
    TempTexture tex;
    // A file with 9 levels and 2 halvings gives a texture of 7, whose level 0 is the file's level
    // 2. With 0 halvings and convert set, this is a plain change of format.
    if (fileLevels > halvings) {
        if (FAILED(D3DXCreateTexture(device(), w, h, fileLevels - halvings, 0, format, D3DPOOL_MANAGED, &tex.t)))
            return nullptr;
        const u32 levels = tex.t->GetLevelCount();
        // Also bounded by the levels the new texture really has, as Direct3DX may make fewer than
        // were asked for.
        for (u32 L = halvings; L < fileLevels && L - halvings < levels; L++) {
            HRESULT hr = convert ? loadLevelFromLevel(tex.t, L - halvings, file, L, D3DX_FILTER_NONE)
                                 : copyLevel(tex.t, L - halvings, file, L);
            if (FAILED(hr)) return nullptr;
        }
    } else if (FAILED(D3DXCreateTexture(device(), w, h, 1, 0, format, D3DPOOL_MANAGED, &tex.t)) ||
               FAILED(loadLevelFromLevel(tex.t, 0, file, fileLevels - 1, D3DX_FILTER_BOX))) {
        return nullptr;
    }
    IDirect3DTexture8* made = tex.t;
    tex.t = nullptr;
    return made;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation through the table

GTexture* Ghw_CreateTextureFromFile(const char* name, u32, u32 flags) {
    if (!name) return nullptr;
    // The name alone is the key: a second request with other flags gets the first texture as it
    // was made.
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    const bool own = flags & GTEX_OWN_FORMAT;
    t->m_levels = own ? 0 : GTexture_LevelCount(flags, 0, 0, false);
    D3DXIMAGE_INFO info{};
    if (IDirect3DDevice8* dev = device()) {
        if (FAILED(D3DXCreateTextureFromFileExA(dev, name, D3DX_DEFAULT, D3DX_DEFAULT, t->m_levels, 0,
                                                own ? D3DFMT_UNKNOWN : D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_FILTER_LINEAR, 0, &info, nullptr,
                                                &t->m_pTexture))) {
            t->m_pTexture = nullptr;
            // Direct3DX may have filled this in before it failed; zeroing it records a size of 0 x
            // 0 and no bytes.
            info = D3DXIMAGE_INFO{};
        }
    }
    countBytes(t, info.Width, info.Height);
    return t;
}

GTexture* Ghw_CreateTextureFromPixels(const char* name, const u32* pixels, u32 width, u32 height, u32, u32 flags) {
    if (!name || !pixels) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    u32 w, h;
    const u32 halvings = GTexture_Reduction(flags, width, height, &w, &h);
    // Recorded before Direct3D is asked, so the size and the byte count stand even if no texture
    // can be made.
    countBytes(t, w, h);
    t->m_levels = GTexture_LevelCount(flags, w, h, true);
    t->m_pTexture =
        createFromPixels(pixels, width, height, halvings, t->m_levels, GTexture_PixelFormat(flags, sixteenBitCard()));
    return t;
}

// Takes one of several routes: system memory for reading back, a managed texture built from the
// file's smaller levels, or the file loaded straight into a managed texture. The route depends on
// the flags and on m_bDxt3.
GTexture* Ghw_NewTextureFromFileInMemory(const char* name, const void* data, u32 size, u32, u32 flags) {
    if (!name || !data || !size) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    const bool own = flags & GTEX_OWN_FORMAT, decodeOnly = flags & GTEX_DECODE_ONLY;
    // The flags' part alone decides the route; the card's maximum is added only on the route that
    // reduces.
    const u32 halvings = flagHalvings(flags);
    D3DXIMAGE_INFO info{};
    u32 w = 0, h = 0;
    if (!device()) {
        // No device: nothing to make the texture on.
    } else if (!own || decodeOnly) {
        // For reading back: system memory, the file's size.
        t->m_levels = own ? 0 : GTexture_LevelCount(flags, 0, 0, false);
        t->m_pTexture = fileInMemory(data, size, t->m_levels, own ? D3DFMT_UNKNOWN : D3DFMT_A8R8G8B8,
                                     D3DPOOL_SYSTEMMEM, &info);
        w = info.Width;
        h = info.Height;
    } else if (!Ghw_Device.m_bDxt3 || halvings > 0) {
        // All the file's levels in its own format first; the texture takes the smaller ones.
        TempTexture file;
        // Held in system memory because its levels serve only as a source for the copies, and
        // released when this branch ends.
        file.t = fileInMemory(data, size, 0, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM, &info);
        if (file.t) {
            const bool convert = !Ghw_Device.m_bDxt3;
            w = halve(info.Width, halvings);
            h = halve(info.Height, halvings);
            const u32 total = halvings + fitHalvings(&w, &h);
            // The file's own levels (the temporary has the full chain, made where missing).
            if (!convert && info.MipLevels <= total + 1) {
                // Too few levels to take smaller ones from: the file as it is.
                file.t->Release();
                // Cleared after the release, or the destructor would release it a second time.
                file.t = nullptr;
                t->m_pTexture = fileInMemory(data, size, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info);
                w = info.Width;
                h = info.Height;
            } else {
                t->m_pTexture = reducedFileLevels(file.t, total, convert, flags, w, h);
                t->m_levels = t->m_pTexture ? t->m_pTexture->GetLevelCount() : 0;
            }
        }
    } else {
        t->m_pTexture = fileInMemory(data, size, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info);
        w = info.Width;
        h = info.Height;
    }
    // Without a texture the size is 0 x 0, which GTexture_DecodeForImage takes as a failed decode.
    if (!t->m_pTexture) w = h = 0;
    countBytes(t, w, h);
    return t;
}

GTexture* Ghw_CreateTextureFromPalettized(const char* name, const u8* pixels, const u32* palette, u32 width,
                                          u32 height, u32, u32 flags) {
    if (!name || !pixels) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    // The size is taken as given: the reduction flags and the card's maximum are not applied to
    // palettized pixels.
    countBytes(t, width, height);
    t->m_levels = GTexture_LevelCount(flags, width, height, true);
    IDirect3DDevice8* dev = device();
    if (!dev || !width || !height) return t;
    PALETTEENTRY entries[256];
    for (u32 i = 0; i < 256; i++) {
        // Palette words hold alpha in the top byte, then red, green and blue, while PALETTEENTRY
        // starts with red and carries alpha last. Without a palette the index fills all four
        // channels, so 0x80 becomes 0x80808080, alpha included.
        const u32 c = palette ? palette[i] : (i << 24) | (i << 16) | (i << 8) | i;
        entries[i] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c),
                      static_cast<BYTE>(c >> 24)};
    }
    TempTexture tex;
    if (SUCCEEDED(D3DXCreateTexture(dev, width, height, t->m_levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex.t)) &&
        SUCCEEDED(loadLevelFromMemory(tex.t, 0, pixels, D3DFMT_P8, width, entries, width, height)))
        filterLevels(tex.t);
    t->m_pTexture = tex.t;
    tex.t = nullptr;
    return t;
}

// The pixels must match the stored size, which is the reduced one, not the size first passed in. A
// 512 x 512 picture made with GTEX_HALF is refilled from 256 x 256 pixels.
int Ghw_UpdateTexture(GTexture* texture, const u32* pixels) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    if (!pixels) return GHW_FAIL;
    IDirect3DTexture8* tex = texture->m_pTexture;
    // A texture that Direct3D could not make counts as success, so the caller need not treat it
    // apart.
    if (!tex) return GHW_OK;
    const u32 w = texture->m_width, h = texture->m_height;
    if (SUCCEEDED(loadLevelFromMemory(tex, 0, pixels, D3DFMT_A8R8G8B8, w * 4, nullptr, w, h))) filterLevels(tex);
    return GHW_OK;
}

int Ghw_ReleaseTexture(GTexture* texture) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    // Unlinked first, because freeTexture deletes the object that holds the link.
    GRegistry_Unlink(&GTexture_State.head, texture, &GTexture::m_next);
    freeTexture(texture);
    return GHW_OK;
}

int Ghw_GetTextureSize(GTexture* texture, u32* width, u32* height) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    if (width) *width = texture->m_width;
    if (height) *height = texture->m_height;
    return GHW_OK;
}

// out needs room for the level's own size, as A8R8G8B8 words: level 2 of a 256 x 64 texture is 64
// x 16, so 1024 words.
int Ghw_ReadTexturePixels(GTexture* texture, u32* out, u32 level) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    IDirect3DTexture8* tex = texture->m_pTexture;
    // A level the texture does not have would be read past; no pixels to give.
    if (!out || !tex || !device() || level >= tex->GetLevelCount()) return GHW_FAIL;
    const u32 w = halve(texture->m_width, level), h = halve(texture->m_height, level);
    // Goes through a system-memory copy, which can be locked whatever pool the texture is in and
    // has Direct3DX convert other formats to A8R8G8B8.
    TempTexture copy;
    if (FAILED(D3DXCreateTexture(device(), w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy.t)) ||
        FAILED(loadLevelFromLevel(copy.t, 0, tex, level, D3DX_FILTER_NONE)))
        return GHW_FAIL;
    D3DLOCKED_RECT lr{};
    if (FAILED(copy.t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return GHW_FAIL;
    // Row by row, because the locked pitch can be wider than the row, while out is packed tightly.
    for (u32 y = 0; y < h; y++)
        std::memcpy(out + size_t(y) * w, static_cast<const u8*>(lr.pBits) + size_t(y) * lr.Pitch, size_t(w) * 4);
    copy.t->UnlockRect(0);
    return GHW_OK;
}

// Decodes a file by making a temporary texture and reading its level 0 back. On success the caller
// owns the pixels, which come from mem_GetMem; on failure the three outputs are left untouched.
int GTexture_DecodeForImage(const void* data, u32 size, u32** pixels, u32* width, u32* height) {
    // The name is the same for each decode, so each way out must release the texture, or the next
    // call would find it by name and return the previous picture.
    GTexture* t = Ghw.CreateTextureFromFileInMemory("DXTTEMP", data, size, 0, GTEX_READ_BACK);
    u32 w = 0, h = 0;
    if (!t || Ghw_GetTextureSize(t, &w, &h) != GHW_OK || !w || !h || w > u32(IMG_MAX_SIDE) ||
        h > u32(IMG_MAX_SIDE)) {
        if (t) Ghw.ReleaseTexture(t);
        return IMG_BAD_FORMAT;
    }
    u32* out = static_cast<u32*>(mem_GetMem(w * h * 4, 16, 0));
    if (!out) {
        Ghw.ReleaseTexture(t);
        return IMG_NO_MEMORY;
    }
    if (Ghw_ReadTexturePixels(t, out, 0) != GHW_OK) {
        mem_FreeMem(out);
        Ghw.ReleaseTexture(t);
        return IMG_BAD_FORMAT;
    }
    Ghw.ReleaseTexture(t);
    *pixels = out;
    *width = w;
    *height = h;
    return IMG_OK;
}
