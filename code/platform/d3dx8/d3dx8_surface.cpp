// D3DX surface loading: pixels from memory or from another surface into a rectangle of a
// surface, converted between formats (S3TC blocks decoded and encoded on the CPU) and
// scaled with the filter asked for. Same format and size: the bytes are copied as they are.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/d3dx8/pl_image.h"
#include "platform/internal/pl_pixel.h"

namespace {

// k counts from the low byte: 0 is blue, 1 green, 2 red, 3 alpha.
u32 chan(u32 c, int k) { return (c >> (8 * k)) & 0xFF; }

RECT wholeOf(const PlSurface8* s) { return RECT{0, 0, LONG(s->m_desc.Width), LONG(s->m_desc.Height)}; }

// Empty and reversed rectangles fail too, so widths and heights computed afterwards are at least
// 1.
bool inside(const PlSurface8* s, const RECT& r) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(s->m_desc.Width) &&
           r.bottom <= LONG(s->m_desc.Height);
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The smallest rectangle on block edges around r (the same rectangle for other formats).
RECT blockCover(const PlSurface8* s, RECT r) {
    if (pl_PixelIsBlock(s->m_format->format)) {
        // Columns 5 to 7 become 4 to 8. The far edges are clipped to the surface, because a level
        // smaller than a block, such as 2 x 2, still ends at its own size.
        r.left &= ~3;
        r.top &= ~3;
        r.right = std::min<LONG>((r.right + 3) & ~3, LONG(s->m_desc.Width));
        r.bottom = std::min<LONG>((r.bottom + 3) & ~3, LONG(s->m_desc.Height));
    }
    return r;
}

// peFlags serves as alpha. Without a palette the indices become an opaque grey ramp, so index 5
// gives 0xFF050505.
void paletteWords(const PALETTEENTRY* pal, u32 out[256]) {
    for (int i = 0; i < 256; i++)
        out[i] = pal ? (u32(pal[i].peFlags) << 24) | (u32(pal[i].peRed) << 16) | (u32(pal[i].peGreen) << 8) |
                           pal[i].peBlue
                     : 0xFF000000u | u32(i) * 0x010101u;
}

// Reads the block-aligned cover of r, converts it all and then copies out the part asked for,
// because blocks can only be decoded whole. r must lie inside the surface.
HRESULT readArgb(PlSurface8* s, const RECT& r, const u32* palette, PlArgb* out) {
    const RECT a = blockCover(s, r);
    const UINT row = s->rectRowBytes(a), rows = s->rectRows(a);
    std::vector<u8> bytes(size_t(row) * rows);
    HRESULT hr = s->readRect(a, bytes.data(), row);
    if (hr != D3D_OK) return hr;
    const u32 aw = u32(a.right - a.left), ah = u32(a.bottom - a.top);
    std::vector<u32> all(size_t(aw) * ah);
    pl_ImageToArgb(s->m_format->format, bytes.data(), row, aw, ah, all.data(), aw, palette);
    out->w = u32(r.right - r.left);
    out->h = u32(r.bottom - r.top);
    out->px.resize(size_t(out->w) * out->h);
    // r.top - a.top and r.left - a.left are the offset of the wanted part inside the cover, 0 to 3
    // for block formats and 0 otherwise.
    for (u32 y = 0; y < out->h; y++)
        std::memcpy(&out->px[size_t(y) * out->w], &all[size_t(y + u32(r.top - a.top)) * aw + u32(r.left - a.left)],
                    size_t(out->w) * 4);
    return D3D_OK;
}

// img must have exactly the size of r, which the callers ensure by scaling first.
HRESULT writeArgb(PlSurface8* s, const RECT& r, const PlArgb& img) {
    const RECT a = blockCover(s, r);
    const u32 aw = u32(a.right - a.left), ah = u32(a.bottom - a.top);
    PlArgb all;
    // Reading back is needed only when the cover is larger than r; otherwise every texel of the
    // buffer is overwritten below.
    if (!sameRect(a, r)) {
        // Blocks partly covered keep the texels outside the rectangle.
        HRESULT hr = readArgb(s, a, nullptr, &all);
        if (hr != D3D_OK) return hr;
    } else {
        all.w = aw;
        all.h = ah;
        all.px.resize(size_t(aw) * ah);
    }
    for (u32 y = 0; y < img.h; y++)
        std::memcpy(&all.px[size_t(y + u32(r.top - a.top)) * aw + u32(r.left - a.left)], &img.px[size_t(y) * img.w],
                    size_t(img.w) * 4);
    const UINT row = s->rectRowBytes(a), rows = s->rectRows(a);
    std::vector<u8> bytes(size_t(row) * rows);
    pl_ImageFromArgb(s->m_format->format, all.px.data(), aw, aw, ah, bytes.data(), row);
    return s->writeRect(a, bytes.data(), row);
}

// Matches all 32 bits, alpha included: the key 0xFFFF00FF leaves 0x80FF00FF alone. Matches become
// transparent black, and a key of 0 switches this off. It runs before scaling, while the key
// colour is still unblended.
void applyKey(PlArgb* img, D3DCOLOR key) {
    if (!key) return;
    for (u32& p : img->px)
        if (p == key) p = 0;
}

bool writable(const PlSurface8* s) { return !s->isDepth() && pl_PixelConvertible(s->m_format->format, true); }

// Source texels each destination texel covers along one axis, with their shares.
struct Span {
    u32 first = 0;
    std::vector<double> weight;
};

// Shrinking 3 texels to 2 makes each result cover 1.5: the first takes texel 0 with weight 1 and
// texel 1 with 0.5, the second texel 1 with 0.5 and texel 2 with 1. Both counts must be above
// zero.
std::vector<Span> spans(u32 from, u32 to) {
    std::vector<Span> out(to);
    const double scale = double(from) / to;
    for (u32 i = 0; i < to; i++) {
        const double a = i * scale, b = (i + 1) * scale;
        Span& s = out[i];
        // The limit keeps the start on a real texel if rounding pushes the position to the far
        // edge.
        s.first = std::min<u32>(u32(a), from - 1);
        for (u32 k = s.first; k < from && double(k) < b; k++) {
            double w = std::min<double>(b, k + 1) - std::max<double>(a, k);
            s.weight.push_back(w > 0 ? w : 0);
        }
        // Every span has at least one weight, so the averaging loop always has a texel to read.
        if (s.weight.empty()) s.weight.push_back(1);
    }
    return out;
}

}  // namespace

// Returns 0 for a filter that is not accepted, which both loaders turn into an invalid call.
// Unknown flag bits are refused; the mirror and dither flags pass but do not change the result.
u32 pl_FilterKind(DWORD filter, u32 fallback) {
    if (filter == D3DX_DEFAULT) return fallback;
    if (filter & ~DWORD(0xFFFF | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER)) return 0;
    const u32 kind = filter & 0xFFFF;
    return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX ? kind : 0;
}

PlArgb pl_ArgbScale(const PlArgb& src, u32 w, u32 h, u32 kind) {
    // At equal size every filter would give the picture back, so it is returned as it is.
    if (src.w == w && src.h == h) return src;
    PlArgb out;
    out.w = w;
    out.h = h;
    out.px.assign(size_t(w) * h, 0);
    const u32 sw = src.w, sh = src.h;
    auto at = [&](u32 x, u32 y) { return src.px[size_t(y) * sw + x]; };
    switch (kind) {
        case D3DX_FILTER_NONE:
            // No scaling: the top left part common to both sizes is copied, and the rest stays
            // transparent black.
            for (u32 y = 0; y < std::min(h, sh); y++)
                std::memcpy(&out.px[size_t(y) * w], &src.px[size_t(y) * sw], size_t(std::min(w, sw)) * 4);
            break;
        case D3DX_FILTER_POINT:
            for (u32 y = 0; y < h; y++)
                for (u32 x = 0; x < w; x++)
                    out.px[size_t(y) * w + x] =
                        at(u32((u64(2 * x + 1) * sw) / (2 * u64(w))), u32((u64(2 * y + 1) * sh) / (2 * u64(h))));
            break;
        case D3DX_FILTER_LINEAR:
            for (u32 y = 0; y < h; y++) {
                // Maps texel centres to centres. From 2 rows to 4 the positions are -0.25, 0.25,
                // 0.75 and 1.25, and clamping makes the outer two 0 and 1, so edges repeat instead
                // of reading outside.
                double fy = std::clamp((y + 0.5) * sh / h - 0.5, 0.0, double(sh - 1));
                // On the last row y1 equals y0, which keeps the second sample inside the picture.
                u32 y0 = u32(fy), y1 = std::min(y0 + 1, sh - 1);
                double ty = fy - y0;
                for (u32 x = 0; x < w; x++) {
                    double fx = std::clamp((x + 0.5) * sw / w - 0.5, 0.0, double(sw - 1));
                    u32 x0 = u32(fx), x1 = std::min(x0 + 1, sw - 1);
                    double tx = fx - x0;
                    u32 c = 0;
                    // Channels are blended one at a time, since arithmetic on the packed word
                    // would carry between them.
                    for (int k = 0; k < 4; k++) {
                        double top = chan(at(x0, y0), k) * (1 - tx) + chan(at(x1, y0), k) * tx;
                        double bottom = chan(at(x0, y1), k) * (1 - tx) + chan(at(x1, y1), k) * tx;
                        c |= u32(std::floor(top * (1 - ty) + bottom * ty + 0.5)) << (8 * k);
                    }
                    out.px[size_t(y) * w + x] = c;
                }
            }
            break;
        default: {
            // Triangle and box: the average of what each texel covers.
            const std::vector<Span> xs = spans(sw, w), ys = spans(sh, h);
            for (u32 y = 0; y < h; y++)
                for (u32 x = 0; x < w; x++) {
                    double sum[4] = {0, 0, 0, 0}, total = 0;
                    for (size_t j = 0; j < ys[y].weight.size(); j++)
                        for (size_t i = 0; i < xs[x].weight.size(); i++) {
                            // The weight of a texel is the product of its shares along both axes,
                            // so the spans need computing only once per column and row.
                            const double wgt = ys[y].weight[j] * xs[x].weight[i];
                            const u32 c = at(xs[x].first + u32(i), ys[y].first + u32(j));
                            for (int k = 0; k < 4; k++) sum[k] += wgt * chan(c, k);
                            total += wgt;
                        }
                    u32 c = 0;
                    // Dividing by the sum of the weights means they need not add up to 1, as when
                    // enlarging, where a texel covers only part of one source texel.
                    for (int k = 0; k < 4; k++)
                        c |= u32(std::clamp(std::floor(sum[k] / total + 0.5), 0.0, 255.0)) << (8 * k);
                    out.px[size_t(y) * w + x] = c;
                }
            break;
        }
    }
    return out;
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                  const void* pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                  const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                  D3DCOLOR ColorKey) {
    PlSurface8* d = static_cast<PlSurface8*>(pDestSurface);
    if (!d || !pSrcMemory || !pSrcRect || !writable(d) || !pl_PixelConvertible(SrcFormat, false))
        return D3DERR_INVALIDCALL;
    const u32 kind = pl_FilterKind(Filter, D3DX_FILTER_TRIANGLE);
    if (!kind) return D3DERR_INVALIDCALL;
    const RECT& sr = *pSrcRect;
    const bool block = pl_PixelIsBlock(SrcFormat);
    // The source must not be empty and, for block formats, must start on a block edge, because the
    // pointer below moves by whole blocks. Its right and bottom edges may fall inside one.
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom ||
        !(sr.right - sr.left <= LONG(PL_IMAGE_MAX_SIDE) && sr.bottom - sr.top <= LONG(PL_IMAGE_MAX_SIDE)) ||
        (block && ((sr.left & 3) || (sr.top & 3))))
        return D3DERR_INVALIDCALL;
    const RECT dr = pDestRect ? *pDestRect : wholeOf(d);
    if (!inside(d, dr)) return D3DERR_INVALIDCALL;
    const u32 sw = u32(sr.right - sr.left), sh = u32(sr.bottom - sr.top);
    const u8* src = static_cast<const u8*>(pSrcMemory);
    // For block formats SrcPitch is the size of a row of blocks: with DXT1, left 8 and top 4 skip
    // one pitch and two blocks of 8 bytes.
    src += block ? size_t(sr.top / 4) * SrcPitch + size_t(sr.left / 4) * pl_BlockBytes(SrcFormat)
                 : size_t(sr.top) * SrcPitch + size_t(sr.left) * pl_PixelBytes(SrcFormat);
    // The direct copy needs no colour key, which has to look at pixels, and a rectangle the
    // surface accepts. When validRect refuses it, the slower path below merges partly covered
    // blocks.
    if (SrcFormat == d->m_format->format && sw == u32(dr.right - dr.left) && sh == u32(dr.bottom - dr.top) &&
        !ColorKey && d->validRect(dr))
        return d->writeRect(dr, src, SrcPitch);
    u32 palette[256];
    paletteWords(pSrcPalette, palette);
    PlArgb img;
    img.w = sw;
    img.h = sh;
    img.px.resize(size_t(sw) * sh);
    pl_ImageToArgb(SrcFormat, src, SrcPitch, sw, sh, img.px.data(), sw, palette);
    // The order matters: decode, clear the key colour, then scale and encode.
    applyKey(&img, ColorKey);
    return writeArgb(d, dr, pl_ArgbScale(img, u32(dr.right - dr.left), u32(dr.bottom - dr.top), kind));
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                   IDirect3DSurface8* pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                   const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey) {
    PlSurface8* d = static_cast<PlSurface8*>(pDestSurface);
    PlSurface8* s = static_cast<PlSurface8*>(pSrcSurface);
    if (!d || !s || !writable(d) || s->isDepth() || !pl_PixelConvertible(s->m_format->format, false))
        return D3DERR_INVALIDCALL;
    const u32 kind = pl_FilterKind(Filter, D3DX_FILTER_TRIANGLE);
    if (!kind) return D3DERR_INVALIDCALL;
    const RECT sr = pSrcRect ? *pSrcRect : wholeOf(s);
    const RECT dr = pDestRect ? *pDestRect : wholeOf(d);
    if (!inside(s, sr) || !inside(d, dr)) return D3DERR_INVALIDCALL;
    const u32 sw = u32(sr.right - sr.left), sh = u32(sr.bottom - sr.top);
    // The same shortcut as when loading from memory, but both rectangles must be valid for their
    // surfaces.
    if (s->m_format == d->m_format && sw == u32(dr.right - dr.left) && sh == u32(dr.bottom - dr.top) && !ColorKey &&
        s->validRect(sr) && d->validRect(dr)) {
        const UINT row = s->rectRowBytes(sr), rows = s->rectRows(sr);
        // The whole source is read into a buffer before anything is written, so source and
        // destination may be overlapping parts of one surface.
        std::vector<u8> bytes(size_t(row) * rows);
        HRESULT hr = s->readRect(sr, bytes.data(), row);
        return hr == D3D_OK ? d->writeRect(dr, bytes.data(), row) : hr;
    }
    u32 palette[256];
    paletteWords(pSrcPalette, palette);
    PlArgb img;
    // Unlike the memory loader, the source rectangle need not start on a block edge, because
    // readArgb widens it and crops the result.
    HRESULT hr = readArgb(s, sr, palette, &img);
    if (hr != D3D_OK) return hr;
    applyKey(&img, ColorKey);
    return writeArgb(d, dr, pl_ArgbScale(img, u32(dr.right - dr.left), u32(dr.bottom - dr.top), kind));
}
