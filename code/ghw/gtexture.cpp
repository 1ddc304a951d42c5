#include "ghw/gtexture.h"

#include <cstring>
#include <new>

#include "ghw/ghwdev.h"

GTextureState GTexture_State;

namespace {

u32 clampBytes(u64 v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(v); }

// A new named texture at the head of the list; null when there is no memory for it.
GTexture* newTexture(const char* name, u32 flags) {
    GTexture* t = new (std::nothrow) GTexture();
    if (!t) return nullptr;
    const size_t len = std::strlen(name);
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

void freeTexture(GTexture* t) {
    GTextureState& s = GTexture_State;
    s.liveBytes = s.liveBytes >= t->m_bytes ? s.liveBytes - t->m_bytes : 0;
    if (t->m_pTexture) t->m_pTexture->Release();
    t->m_pTexture = nullptr;
    GRegistry_Remove(&t->m_header);
    delete[] t->m_longName;
    delete t;
}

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
    u32 r = (flags & GTEX_QUARTER) ? 2 : (flags & GTEX_HALF) ? 1 : 0;
    auto half = [](u32 v, u32 n) { return v >> n ? v >> n : (v ? 1u : 0u); };
    u32 w = half(width, r), h = half(height, r);
    const GTextureState& s = GTexture_State;
    // Halving stops at 1 x 1, whatever the card claims.
    while (((s.maxWidth && w > s.maxWidth) || (s.maxHeight && h > s.maxHeight)) && (w > 1 || h > 1)) {
        w = half(w, 1);
        h = half(h, 1);
        r++;
    }
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
    return r;
}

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
            for (u32 shift = 0; shift < 32; shift += 8) {
                u32 sum = 0;
                for (u32 q : p) sum += (q >> shift) & 0xFF;
                v |= (sum >> 2) << shift;
            }
            out[size_t(y) * ow + x] = v;
        }
    }
}

u32 GTexture_LevelCount(u32 flags, u32 width, u32 height, bool fromPixels) {
    u32 levels = 4;
    if (fromPixels) {
        u32 m = width < height ? width : height;
        if (m < 3) {
            levels = 0;  // the full chain
        } else {
            levels = 0;
            while (m > 2 && levels < 4) {
                m >>= 1;
                levels++;
            }
        }
    }
    if (flags & GTEX_ONE_LEVEL) return 1;
    if ((flags & GTEX_THREE_LEVELS) && (levels == 0 || levels > 3)) levels = 3;
    return levels;
}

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
    GTexture_State.head = nullptr;
    while (t) {
        GTexture* next = t->m_next;
        freeTexture(t);
        t = next;
    }
    GTexture_State.liveBytes = 0;
}

int GTexture_IsLive(const GTexture* texture) {
    return texture && GRegistry_Find(texture, GHW_KIND_TEXTURE) ? 1 : 0;
}

GTexture* GTexture_FindByName(const char* name) {
    if (!name) return nullptr;
    for (GTexture* t = GTexture_State.head; t; t = t->m_next)
        if (std::strcmp(t->Name(), name) == 0) return t;
    return nullptr;
}

GTexture* Ghw_FindTexture(const char* name) { return GTexture_FindByName(name); }

void GTexture_MarkUsed(GTexture* t, u32 frame) {
    GTextureState& s = GTexture_State;
    s.bindBytes += t->m_bytes;
    if (t->m_lastUsedFrame != frame) {
        t->m_lastUsedFrame = frame;
        s.frameBytes += t->m_bytes;
    }
}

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
// Creation through the table

GTexture* Ghw_CreateTextureFromFile(const char* name, u32, u32 flags) {
    if (!name) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    return newTexture(name, flags);
}

GTexture* Ghw_CreateTextureFromPixels(const char* name, const u32* pixels, u32 width, u32 height, u32, u32 flags) {
    if (!name || !pixels) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    u32 w, h;
    GTexture_Reduction(flags, width, height, &w, &h);
    countBytes(t, w, h);
    t->m_levels = GTexture_LevelCount(flags, w, h, true);
    return t;
}

GTexture* Ghw_NewTextureFromFileInMemory(const char* name, const void* data, u32 size, u32, u32 flags) {
    if (!name || !data || !size) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    return newTexture(name, flags);
}

GTexture* Ghw_CreateTextureFromPalettized(const char* name, const u8* pixels, const u32*, u32 width, u32 height,
                                          u32, u32 flags) {
    if (!name || !pixels) return nullptr;
    if (GTexture* t = GTexture_FindByName(name)) return t;
    GTexture* t = newTexture(name, flags);
    if (!t) return nullptr;
    countBytes(t, width, height);
    t->m_levels = GTexture_LevelCount(flags, width, height, true);
    return t;
}

int Ghw_UpdateTexture(GTexture* texture, const u32* pixels) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    if (!pixels) return GHW_FAIL;
    return GHW_OK;
}

int Ghw_ReleaseTexture(GTexture* texture) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    for (GTexture** link = &GTexture_State.head; *link; link = &(*link)->m_next) {
        if (*link != texture) continue;
        *link = texture->m_next;
        break;
    }
    freeTexture(texture);
    return GHW_OK;
}

int Ghw_GetTextureSize(GTexture* texture, u32* width, u32* height) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    if (width) *width = texture->m_width;
    if (height) *height = texture->m_height;
    return GHW_OK;
}

int Ghw_ReadTexturePixels(GTexture* texture, u32* out, u32) {
    if (!GTexture_IsLive(texture)) return GHW_ERR_UNKNOWN_OBJECT;
    if (!out || !texture->m_pTexture) return GHW_FAIL;
    return GHW_FAIL;
}
