// D3DX textures: creation fitted to the device, loading from image files on disk or in
// memory (a DDS file's own levels kept, the others filtered down), and mip filtering.
#include <algorithm>
#include <vector>

#include "platform/files/files.h"
#include "platform/internal/pl_gl.h"
#include "platform/d3dx8/pl_image.h"
#include "platform/internal/pl_pixel.h"

namespace {

// Fits a requested size and format to what the device offers, creates the texture through the
// device and fills its levels. Loading from disk reads the whole file into memory and hands it to
// the in-memory loader, which decodes it, creates the texture and then fills the levels from 0
// down, because a level may be made from the one above it. Creation and loading share the same
// format and size fitting. The caller's texture pointer is set to null before the other arguments
// are checked, so a failed call leaves null there.
constexpr UINT kMaxFileBytes = 256u << 20;

// Counts the halvings of the larger side down to 1: 256 x 64 gives 8 halvings and so 9 levels.
// Sides of 0 or 1 give 1.
u32 fullChain(UINT w, UINT h) {
    u32 n = 1;
    for (UINT m = std::max(w, h); m > 1; m >>= 1) n++;
    return n;
}

// `filled`: the texture is to be filled from a file, so its format needs a converter.
bool usable(D3DFORMAT f, DWORD usage, bool filled) {
    const PlFormat* p = pl_FindFormat(f);
    // Render target support is demanded only when the usage asks for it, so a format that can
    // merely be sampled still passes for ordinary textures.
    return p && (p->uses & PL_FMT_TEXTURE) && (!(usage & D3DUSAGE_RENDERTARGET) || (p->uses & PL_FMT_RENDERTARGET)) &&
           (!filled || pl_PixelConvertible(f, true));
}

// The format the device has nearest to the one asked for: itself, or a 32-bit, then a
// 16-bit one with alpha where it has alpha, without where it has none.
D3DFORMAT fitFormat(D3DFORMAT f, DWORD usage, bool filled) {
    if (f == D3DFMT_UNKNOWN) f = D3DFMT_A8R8G8B8;
    if (usable(f, usage, filled)) return f;
    const D3DFORMAT withAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
    const D3DFORMAT without[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    // The order of the lists is the preference, as the first usable entry wins.
    for (D3DFORMAT c : pl_PixelHasAlpha(f) ? withAlpha : without)
        if (usable(c, usage, filled)) return c;
    // Both callers treat this as a refusal and return before the device is asked for anything.
    return D3DFMT_UNKNOWN;
}

// The floor of 1 keeps a zero or negative limit from turning into a side of 0 or a huge unsigned
// number.
UINT maxSide() { return UINT(std::max(1, pl_GlAdapter().maxTexture)); }

// Level `first` is only read. With first 0 and 4 levels, each face gets level 1 from 0, 2 from 1
// and 3 from 2, so the inner loop must run upwards. When `first` is the last level nothing is
// done.
HRESULT filterLevels(PlTexCore* c, UINT first, DWORD filter) {
    for (u32 face = 0; face < c->faces; face++)
        for (u32 l = first + 1; l < c->levels; l++) {
            HRESULT hr = D3DXLoadSurfaceFromSurface(c->surface(face, l), nullptr, nullptr, c->surface(face, l - 1),
                                                    nullptr, nullptr, filter, 0);
            if (hr != D3D_OK) return hr;
        }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (!pDevice) return D3DERR_INVALIDCALL;
    if (Width == 0 || Width == D3DX_DEFAULT) Width = 256;
    if (Height == 0 || Height == D3DX_DEFAULT) Height = 256;
    // The sides are cut separately, so the shape may change: with a limit of 4096, 8192 x 1024
    // becomes 4096 x 1024.
    Width = std::min(Width, maxSide());
    Height = std::min(Height, maxSide());
    const D3DFORMAT f = fitFormat(Format, Usage, false);
    if (f == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
    // 0 is Direct3D's request for a full chain and passes the limit below unchanged; 20 levels for
    // 256 x 256 are cut to 9.
    if (MipLevels == D3DX_DEFAULT) MipLevels = 0;
    MipLevels = std::min(MipLevels, fullChain(Width, Height));
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, f, Pool, ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* pDevice, const void* pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            IDirect3DTexture8** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (!pDevice || !pSrcData || SrcDataSize == 0) return D3DERR_INVALIDCALL;
    // The filter words are checked before decoding, so a refused one costs no work on the image.
    const u32 filter = pl_FilterKind(Filter, D3DX_FILTER_TRIANGLE);
    const u32 mipFilter = pl_FilterKind(MipFilter, D3DX_FILTER_BOX);
    if (!filter || !mipFilter) return D3DERR_INVALIDCALL;
    PlImage img;
    HRESULT hr = pl_ImageDecode(pSrcData, SrcDataSize, &img);
    if (hr != D3D_OK) return hr;

    // Sizes as stored unless asked otherwise; the file's own format unless asked otherwise.
    UINT w = (Width == 0 || Width == D3DX_DEFAULT) ? img.info.Width : Width;
    UINT h = (Height == 0 || Height == D3DX_DEFAULT) ? img.info.Height : Height;
    w = std::min(w, maxSide());
    h = std::min(h, maxSide());
    D3DFORMAT want = Format;
    if (want == D3DFMT_UNKNOWN) {
        want = img.info.Format;
        // These replacements apply only when the caller left the format open; an explicit P8 or
        // R8G8B8 goes to fitFormat as it is.
        if (want == D3DFMT_P8) want = D3DFMT_A8R8G8B8;
        if (want == D3DFMT_R8G8B8) want = D3DFMT_X8R8G8B8;
    }
    const D3DFORMAT f = fitFormat(want, Usage, true);
    if (f == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
    UINT levels = (MipLevels == 0 || MipLevels == D3DX_DEFAULT) ? 0 : std::min(MipLevels, fullChain(w, h));
    IDirect3DTexture8* tex = nullptr;
    hr = pDevice->CreateTexture(w, h, levels, Usage, f, Pool, &tex);
    if (hr != D3D_OK) return hr;

    PlTexCore* core = pl_TexCore(tex);
    // Runs over the levels the texture really has, which may differ from the number asked for, and
    // stops at the first failure.
    for (u32 l = 0; l < core->levels && hr == D3D_OK; l++) {
        PlSurface8* s = core->surface(0, l);
        // A level of the file of this very size goes in as it is; level 0 otherwise comes
        // from the file's first, scaled, and the rest from the level above.
        const PlImageLevel* from = nullptr;
        // Matching goes by size, not by position: a file with levels 256, 128 and 64 loaded at 128
        // x 128 puts its second level into texture level 0 and its third into level 1.
        for (const PlImageLevel& il : img.levels)
            if (il.width == s->m_desc.Width && il.height == s->m_desc.Height) {
                from = &il;
                break;
            }
        if (!from && l == 0) from = &img.levels[0];
        if (from) {
            RECT sr = {0, 0, LONG(from->width), LONG(from->height)};
            hr = D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, from->bytes.data(), img.format, from->pitch,
                                           img.hasPalette ? img.palette : nullptr, &sr, filter, ColorKey);
        } else {
            // Reached only for l above 0, so level l - 1 exists and is already filled. The colour
            // key is 0, meaning none, because it was applied when the file's pixels went in.
            hr = D3DXLoadSurfaceFromSurface(s, nullptr, nullptr, core->surface(0, l - 1), nullptr, nullptr, mipFilter,
                                            0);
        }
    }
    if (hr != D3D_OK) {
        // The texture still belongs to this function here, so it must be released before the error
        // is returned.
        tex->Release();
        return hr;
    }
    // Describes the file as stored, not the texture, whose size and format may have been fitted.
    // Both optional outputs are written only on success.
    if (pSrcInfo) *pSrcInfo = img.info;
    if (pPalette && img.hasPalette) std::copy(img.palette, img.palette + 256, pPalette);
    *ppTexture = tex;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, const char* pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture8** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (!pDevice || !pSrcFile) return D3DERR_INVALIDCALL;
    HFILE f = _lopen(pSrcFile, OF_READ);
    if (f == HFILE_ERROR) return D3DERR_NOTFOUND;
    LONG size = _llseek(f, 0, FILE_END);
    std::vector<u8> data;
    // An empty file and a failed seek (-1) both fail the first test, which must precede the
    // unsigned cast. The seek back to the start is needed because measuring left the position at
    // the end.
    bool ok = size > 0 && UINT(size) <= kMaxFileBytes && _llseek(f, 0, FILE_BEGIN) == 0;
    if (ok) {
        data.resize(size_t(size));
        // A short read counts as failure, so the decoder never gets a partly filled buffer.
        ok = _lread(f, data.data(), UINT(size)) == UINT(size);
    }
    _lclose(f);
    if (!ok) return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, data.data(), UINT(data.size()), Width, Height, MipLevels,
                                               Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, pPalette,
                                               ppTexture);
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture8* pBaseTexture, const PALETTEENTRY*, UINT SrcLevel, DWORD Filter) {
    PlTexCore* c = pl_TexCore(pBaseTexture);
    if (!c) return D3DERR_INVALIDCALL;
    // Must come before the range test, which the large default value would fail.
    if (SrcLevel == D3DX_DEFAULT) SrcLevel = 0;
    if (SrcLevel >= c->levels) return D3DERR_INVALIDCALL;
    const u32 kind = pl_FilterKind(Filter, D3DX_FILTER_BOX);
    if (!kind) return D3DERR_INVALIDCALL;
    return filterLevels(c, SrcLevel, kind);
}
