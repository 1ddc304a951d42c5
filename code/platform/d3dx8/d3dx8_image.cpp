// Image files for the D3DX loaders: DDS (with its levels, compressed or not), BMP and TGA
// read here, PNG through libpng, JPEG through libjpeg. Every size, count and offset from
// the file is checked against the data before it is used; a damaged file is refused.
#include <png.h>
#include <stdio.h>  // before jpeglib.h, which needs FILE and size_t
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "platform/d3dx8/pl_image.h"
#include "platform/internal/pl_pixel.h"

namespace {

// Lets a decoder refuse a file in one statement: the call stores the text, when the caller gave a
// string for it, and yields the error code to return.
struct Fail {
    std::string* why;
    HRESULT operator()(const char* what) const {
        if (why) *why = what;
        return D3DXERR_INVALIDDATA;
    }
};

// Zero sides are refused here, and later code relies on it: the BMP and TGA readers compute height
// - 1 and divide by the width. The arguments are 64 bits wide, so the product of two 32-bit sides
// cannot wrap.
bool sizeOk(u64 w, u64 h) {
    return w > 0 && h > 0 && w <= PL_IMAGE_MAX_SIDE && h <= PL_IMAGE_MAX_SIDE && w * h <= PL_IMAGE_MAX_PIXELS;
}

// Each channel must already lie in 0 to 255, since a larger value would spill into the channel
// above it.
u32 argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// An A8R8G8B8 level of w x h for the decoders to fill.
PlImageLevel& argbLevel(PlImage* img, u32 w, u32 h) {
    // Callers pass a size that went through sizeOk. The returned reference points into
    // img->levels, so it holds only until that vector is resized again.
    img->format = D3DFMT_A8R8G8B8;
    img->levels.resize(1);
    PlImageLevel& l = img->levels[0];
    l.width = w;
    l.height = h;
    l.pitch = w * 4;
    l.bytes.assign(size_t(w) * h * 4, 0);
    return l;
}

// There is no bounds check, so callers must keep x and y inside the level. The bytes land in
// memory as blue, green, red, alpha.
void put(PlImageLevel& l, u32 x, u32 y, u32 c) {
    pl_PutLe32(l.bytes.data() + size_t(y) * l.pitch + size_t(x) * 4, c);
}

// One channel of a masked pixel, widened to 8 bits; 0xFF for an empty mask when `full`.
struct MaskChannel {
    // For the mask 0x7E0, shift becomes 5 and max 0x3F, the largest value the channel can hold.
    u32 mask = 0, shift = 0, max = 0;
    explicit MaskChannel(u32 m) : mask(m) {
        // An empty mask has no set bit, so the loop below would never find one and would shift too
        // far.
        if (!m) return;
        while (!((m >> shift) & 1)) shift++;
        max = m >> shift;
    }
    // A run of ones plus one shares no bit with itself: 0x3F & 0x40 is 0. A mask with a hole
    // fails, as 5 & 6 gives 4. Values in between would make max meaningless as a scale.
    bool contiguous() const { return mask == 0 || (max & (max + 1)) == 0; }
    // The caller chooses what a missing channel reads as: 0xFF for alpha, so the pixel is opaque,
    // and 0 for a colour.
    u32 get(u32 px, u32 empty) const {
        if (!mask) return empty;
        u32 v = (px & mask) >> shift;
        // Scales with rounding: a 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. The
        // product is 64 bits wide because a mask may be wider than 8 bits, up to all 32.
        return max == 0xFF ? v : u32((u64(v) * 255 + max / 2) / max);
    }
};

// --- DDS ---------------------------------------------------------------------------------

constexpr u32 DDSD_MIPMAPCOUNT = 0x20000;
constexpr u32 DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
              DDPF_LUMINANCE = 0x20000;
constexpr u32 DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;

// The D3DFORMAT of an uncompressed DDS pixel layout when it is one of those the textures
// use as they are; D3DFMT_UNKNOWN when only the masks can read it.
D3DFORMAT ddsMaskFormat(u32 flags, u32 bits, u32 r, u32 g, u32 b, u32 a) {
    // An alpha mask counts only when a flag announces alpha, so a leftover mask does not stop a
    // file from matching an X format.
    if (!(flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA))) a = 0;
    struct Known {
        D3DFORMAT f;
        u32 bits, r, g, b, a;
        bool lum;
    };
    // A match here lets the file's bytes be used unchanged, so a row must describe exactly the
    // layout of its format.
    static const Known kKnown[] = {
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, false},
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, false},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, false},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, false},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, false},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, false},
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, false},
        {D3DFMT_L8, 8, 0xFF, 0, 0, 0, true},
        {D3DFMT_A8L8, 16, 0xFF, 0, 0, 0xFF00, true},
    };
    const bool lum = flags & DDPF_LUMINANCE;
    // Alpha-only files have no colour flag and would match no row of the table, so they are picked
    // out first.
    if (!lum && !(flags & DDPF_RGB) && (flags & DDPF_ALPHA) && bits == 8 && a == 0xFF) return D3DFMT_A8;
    // Luminance rows compare only the red and alpha masks, so it does not matter what a writer
    // left in green and blue.
    for (const Known& k : kKnown)
        if (k.lum == lum && k.bits == bits && k.r == r && (lum || (k.g == g && k.b == b)) && k.a == a) return k.f;
    return D3DFMT_UNKNOWN;
}

HRESULT decodeDds(const u8* d, size_t size, PlImage* img, const Fail& fail) {
    // 128 bytes are the 4 of the signature and the 124 of the header. Every fixed offset read
    // below stays within them, so this one test covers them all.
    if (size < 128) return fail("DDS: the header is cut short");
    // Offsets from h count from the start of the header, after the signature.
    const u8* h = d + 4;
    if (pl_GetLe32(h) != 124 || pl_GetLe32(h + 72) != 32) return fail("DDS: not a DDS header");
    const u32 flags = pl_GetLe32(h + 4), height = pl_GetLe32(h + 8), width = pl_GetLe32(h + 12),
              mips = pl_GetLe32(h + 24);
    const u32 pf = pl_GetLe32(h + 76), fourcc = pl_GetLe32(h + 80), bits = pl_GetLe32(h + 84);
    const u32 rm = pl_GetLe32(h + 88), gm = pl_GetLe32(h + 92), bm = pl_GetLe32(h + 96), am = pl_GetLe32(h + 100);
    const u32 caps2 = pl_GetLe32(h + 108);
    if (!sizeOk(width, height)) return fail("DDS: impossible size");
    // Counts the levels of a full chain down to 1 x 1 from the longer side: 256 x 64 gives 9.
    u32 full = 1;
    for (u32 m = std::max(width, height); m > 1; m >>= 1) full++;
    // The count is used only when its flag is set and it is not zero; otherwise the file holds the
    // one top level.
    u32 levels = (flags & DDSD_MIPMAPCOUNT) && mips > 0 ? mips : 1;
    // Besides refusing nonsense, this limit keeps the shifts by the level number below 32 bits and
    // the levels vector small.
    if (levels > full) return fail("DDS: more levels than the size allows");

    img->info.Width = width;
    img->info.Height = height;
    img->info.Depth = 1;
    img->info.MipLevels = levels;
    img->info.ImageFileFormat = D3DXIFF_DDS;
    img->info.ResourceType = (caps2 & DDSCAPS2_VOLUME)    ? D3DRTYPE_VOLUMETEXTURE
                             : (caps2 & DDSCAPS2_CUBEMAP) ? D3DRTYPE_CUBETEXTURE
                                                          : D3DRTYPE_TEXTURE;
    if (img->info.ResourceType != D3DRTYPE_TEXTURE) return fail("DDS: cube and volume files are not textures");

    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool masked = false;
    // The four-character code takes precedence: when its flag is set, the masks and the bit count
    // are not used to choose the format.
    if (pf & DDPF_FOURCC) {
        switch (fourcc) {
            case D3DFMT_DXT1:
            case D3DFMT_DXT2:
            case D3DFMT_DXT3:
            case D3DFMT_DXT4:
            case D3DFMT_DXT5: format = D3DFORMAT(fourcc); break;
            default:
                // Some writers put the format's number where the four characters go.
                if (fourcc < 256 && pl_PixelConvertible(D3DFORMAT(fourcc), true)) format = D3DFORMAT(fourcc);
                break;
        }
        if (format == D3DFMT_UNKNOWN) return fail("DDS: unknown compressed format");
    } else if (pf & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)) {
        // Only whole-byte pixels go on, so bits / 8 is exact and at most 4 bytes are gathered per
        // pixel.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail("DDS: unknown pixel size");
        format = ddsMaskFormat(pf, bits, rm, gm, bm, am);
        // With no matching format each pixel is unpacked through its masks, which must be unbroken
        // and lie within the pixel. The bits < 32 test comes first because shifting a 32-bit value
        // by 32 is undefined.
        if (format == D3DFMT_UNKNOWN) {
            for (u32 m : {rm, gm, bm, am})
                if (!MaskChannel(m).contiguous() || (bits < 32 && (m >> bits))) return fail("DDS: bad channel mask");
            masked = true;
        }
    } else {
        return fail("DDS: unknown pixel layout");
    }
    const bool alpha = (pf & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) && am;
    // This reports what the file holds, while img->format below says what the decoded bytes hold.
    // A masked file without alpha is reported as X8R8G8B8 although its level is stored as A8R8G8B8
    // with alpha 0xFF.
    img->info.Format = masked ? (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8) : format;

    // Bytes per 4 x 4 block; zero marks a format stored pixel by pixel and selects the other
    // branch of the size sums below.
    const u32 bb = pl_PixelIsBlock(format) ? (format == D3DFMT_DXT1 ? 8 : 16) : 0;
    const u32 bpp = masked ? bits / 8 : pl_PixelBytes(format);
    // The first level starts right after the header; from there on, at never passes size.
    size_t at = 128;
    img->format = masked ? D3DFMT_A8R8G8B8 : format;
    img->levels.resize(levels);
    for (u32 l = 0; l < levels; l++) {
        // Each side halves on its own and stops at 1, so 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1.
        const u32 w = std::max<u32>(1, width >> l), hh = std::max<u32>(1, height >> l);
        // Partly filled blocks count whole: a DXT1 level 5 texels wide has 2 blocks and 16 bytes
        // per row. Rows are taken as tightly packed; the header's pitch is not consulted.
        const u64 row = bb ? u64((w + 3) / 4) * bb : u64(w) * bpp;
        const u64 rows = bb ? (hh + 3) / 4 : hh;
        // Tested before the level is allocated or read. Since at is at most size, the subtraction
        // cannot wrap.
        if (row * rows > size - at) return fail("DDS: the levels are cut short");
        PlImageLevel& lv = img->levels[l];
        lv.width = w;
        lv.height = hh;
        const u8* src = d + at;
        if (!masked) {
            lv.pitch = UINT(row);
            lv.bytes.assign(src, src + row * rows);
        } else {
            // Alpha gets an empty mask when the flags do not announce it, so get returns 0xFF and
            // the level comes out opaque.
            const MaskChannel r(rm), g(gm), b(bm), a(alpha ? am : 0);
            const bool lum = pf & DDPF_LUMINANCE;
            lv.pitch = w * 4;
            lv.bytes.resize(size_t(w) * hh * 4);
            for (u32 y = 0; y < hh; y++)
                for (u32 x = 0; x < w; x++) {
                    const u8* p = src + size_t(y) * row + size_t(x) * bpp;
                    u32 v = 0;
                    // Gathers the pixel low byte first and reads only bpp bytes, so the last pixel
                    // of a 24-bit file is not read past its end.
                    for (u32 k = 0; k < bpp; k++) v |= u32(p[k]) << (8 * k);
                    u32 rr = r.get(v, 0);
                    // Luminance sits in the red mask and is repeated into all three colours.
                    u32 c = lum ? argb(a.get(v, 0xFF), rr, rr, rr) : argb(a.get(v, 0xFF), rr, g.get(v, 0), b.get(v, 0));
                    put(lv, x, y, c);
                }
        }
        // Levels follow one another without gaps, largest first, so the next one starts where this
        // one ended.
        at += size_t(row * rows);
    }
    return D3D_OK;
}

// --- BMP ---------------------------------------------------------------------------------

HRESULT decodeBmp(const u8* d, size_t size, PlImage* img, const Fail& fail) {
    // 26 bytes are the 14 of the file header and the 12 of the smallest picture header.
    if (size < 26) return fail("BMP: the header is cut short");
    const u32 offBits = pl_GetLe32(d + 10), hdr = pl_GetLe32(d + 14);
    if (hdr != 12 && hdr < 40) return fail("BMP: unknown header");
    // Added in 64 bits, because a header length close to the 32-bit limit would otherwise wrap and
    // pass.
    if (u64(14) + hdr > size) return fail("BMP: the header is cut short");
    const u8* h = d + 14;
    // Wide enough that negating the most negative 32-bit height below does not overflow.
    i64 width, height;
    u32 bitCount, compression = 0, clrUsed = 0;
    // The 12-byte header has unsigned 16-bit sides and neither a compression field nor a colour
    // count, so those two keep their zeros.
    if (hdr == 12) {
        width = pl_GetLe16(h + 4);
        height = pl_GetLe16(h + 6);
        bitCount = pl_GetLe16(h + 10);
    } else {
        width = i32(pl_GetLe32(h + 4));
        height = i32(pl_GetLe32(h + 8));
        bitCount = pl_GetLe16(h + 14);
        compression = pl_GetLe32(h + 16);
        clrUsed = pl_GetLe32(h + 32);
    }
    // A negative height means the top row comes first in the file. The sign is kept here, and the
    // rest works with the positive height.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || !sizeOk(u64(width), u64(height))) return fail("BMP: impossible size");
    const u32 w = u32(width), hgt = u32(height);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return fail("BMP: unknown bits per pixel");
    // Channel masks: the defaults, or those after a version 3 header or inside a later one.
    u32 rm = 0, gm = 0, bm = 0, am = 0;
    // Without masks in the file, 16-bit pixels are read as five bits per colour and 32-bit pixels
    // as eight, both with no alpha.
    if (bitCount == 16) rm = 0x7C00, gm = 0x3E0, bm = 0x1F;
    if (bitCount == 32) rm = 0xFF0000, gm = 0xFF00, bm = 0xFF;
    if (compression == 3 || compression == 6) {
        if (bitCount != 16 && bitCount != 32) return fail("BMP: channel masks at this pixel size");
        // Compression 6 brings four masks, 16 bytes, and 3 brings three, 12 bytes.
        const u32 n = compression == 6 ? 16 : 12;
        const u8* m = h + 40;
        // After a 40-byte header the masks are extra bytes, so they are checked against the file
        // size. A longer header contains them at the same offset and is already known to fit, so
        // only its own length matters.
        if (hdr == 40) {
            if (u64(14) + 40 + n > size) return fail("BMP: the masks are cut short");
        } else if (hdr < 40 + n) {
            return fail("BMP: the masks are missing");
        }
        rm = pl_GetLe32(m);
        gm = pl_GetLe32(m + 4);
        bm = pl_GetLe32(m + 8);
        // The fourth mask is read only where it was checked to exist: with compression 6, or in a
        // header of at least 56 bytes.
        am = (compression == 6 || hdr >= 56) ? pl_GetLe32(m + 12) : 0;
    } else if (compression != 0) {
        return fail("BMP: compressed pictures are not read");
    }
    for (u32 m : {rm, gm, bm, am})
        if (!MaskChannel(m).contiguous() || (bitCount < 32 && (m >> bitCount))) return fail("BMP: bad channel mask");

    // The palette follows the header (and a version 3 header's masks).
    u32 palette[256] = {};
    // Stays 0 above 8 bits per pixel, where no palette is read.
    u32 colours = 0;
    if (bitCount <= 8) {
        // A count of zero means the full palette, 16 colours at 4 bits. The limit below also keeps
        // i inside both 256-entry palettes.
        colours = clrUsed ? clrUsed : 1u << bitCount;
        if (colours > (1u << bitCount)) return fail("BMP: more colours than the pixels can name");
        // Entries are blue, green, red, with a fourth byte except after the 12-byte header. That
        // byte is ignored and every colour is made opaque.
        const u32 entry = hdr == 12 ? 3 : 4;
        const u64 start = u64(14) + hdr;  // no masks at these sizes
        if (start + u64(colours) * entry > size) return fail("BMP: the palette is cut short");
        for (u32 i = 0; i < colours; i++) {
            const u8* p = d + start + u64(i) * entry;
            palette[i] = argb(0xFF, p[2], p[1], p[0]);
            img->palette[i] = {p[2], p[1], p[0], 0xFF};
        }
        img->hasPalette = true;
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits use 15 bytes and take 16.
    const u64 stride = (u64(w) * bitCount + 31) / 32 * 4;
    // The bytes the last row really needs; a file may end without that row's padding.
    const u64 lastRow = (u64(w) * bitCount + 7) / 8;
    // The offset is compared first so that size - offBits cannot wrap. After this test the pixel
    // loop reads every row without further checks.
    if (offBits > size || stride * (hgt - 1) + lastRow > size - offBits) return fail("BMP: the pixels are cut short");

    img->info.Width = w;
    img->info.Height = hgt;
    img->info.Depth = 1;
    img->info.MipLevels = 1;
    img->info.ResourceType = D3DRTYPE_TEXTURE;
    img->info.ImageFileFormat = D3DXIFF_BMP;
    switch (bitCount) {
        case 16:
            // The format reported to the caller only; the pixels themselves are always unpacked to
            // A8R8G8B8 below.
            img->info.Format = (rm == 0xF800 && gm == 0x7E0 && bm == 0x1F) ? D3DFMT_R5G6B5
                               : am                                         ? D3DFMT_A1R5G5B5
                                                                            : D3DFMT_X1R5G5B5;
            break;
        case 24: img->info.Format = D3DFMT_R8G8B8; break;
        case 32: img->info.Format = am ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
        default: img->info.Format = D3DFMT_P8; break;
    }

    PlImageLevel& l = argbLevel(img, w, hgt);
    const MaskChannel r(rm), g(gm), b(bm), a(am);
    for (u32 y = 0; y < hgt; y++) {
        // Stored row 0 is the bottom of the picture unless the height was negative. With 10 rows,
        // y = 0 then reads stored row 9.
        const u8* row = d + offBits + stride * (topDown ? y : hgt - 1 - y);
        for (u32 x = 0; x < w; x++) {
            u32 c;
            if (bitCount <= 8) {
                const u32 perByte = 8 / bitCount;
                // The leftmost pixel is in the highest bits. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0.
                const u32 idx = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bitCount)) & ((1u << bitCount) - 1);
                // A file may give fewer colours than its indices can express, so each index is
                // checked and not only the size.
                if (idx >= colours) return fail("BMP: a pixel names a colour beyond the palette");
                c = palette[idx];
            } else if (bitCount == 24) {
                const u8* p = row + size_t(x) * 3;
                c = argb(0xFF, p[2], p[1], p[0]);
            } else {
                const u8* p = row + size_t(x) * (bitCount / 8);
                const u32 v = bitCount == 16 ? pl_GetLe16(p) : pl_GetLe32(p);
                c = argb(a.get(v, 0xFF), r.get(v, 0), g.get(v, 0), b.get(v, 0));
            }
            put(l, x, y, c);
        }
    }
    return D3D_OK;
}

// --- TGA ---------------------------------------------------------------------------------

// The colour of one TGA colour-map or true-colour value of `bits` bits.
u32 tgaColour(const u8* p, u32 bits, bool alpha) {
    // 15 and 16 bits share the 5-5-5 layout, and only the 16-bit form can use the top bit as
    // alpha. The default case is 32 bits, as tgaPlausible lets no other depth through.
    switch (bits) {
        case 15:
        case 16: {
            u32 v = pl_GetLe16(p);
            u32 a = (bits == 16 && alpha) ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
            return argb(a, pl_Widen8((v >> 10) & 31, 5), pl_Widen8((v >> 5) & 31, 5), pl_Widen8(v & 31, 5));
        }
        case 24: return argb(0xFF, p[2], p[1], p[0]);
        default: return argb(alpha ? p[3] : 0xFF, p[2], p[1], p[0]);
    }
}

// Nothing in a TGA header marks it as one, so the fields have to agree with each other: a known
// picture type, sides that are not zero, and depths that go with the type.
bool tgaPlausible(const u8* d, size_t size) {
    if (size < 18) return false;
    const u32 cmType = d[1], type = d[2], cmBits = d[7], depth = d[16];
    if (cmType > 1 || pl_GetLe16(d + 12) == 0 || pl_GetLe16(d + 14) == 0) return false;
    if (cmType == 1 && cmBits != 15 && cmBits != 16 && cmBits != 24 && cmBits != 32) return false;
    // Types 1, 2 and 3 are mapped, true-colour and grey pictures; 9, 10 and 11 are the same with
    // run lengths.
    switch (type) {
        case 1:
        case 9: return cmType == 1 && depth == 8;
        case 2:
        case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
        case 3:
        case 11: return depth == 8 || depth == 16;
        default: return false;
    }
}

HRESULT decodeTga(const u8* d, size_t size, PlImage* img, const Fail& fail) {
    if (!tgaPlausible(d, size)) return fail("not an image file this loader reads");
    const u32 idLen = d[0], cmType = d[1], type = d[2], cmFirst = pl_GetLe16(d + 3), cmLen = pl_GetLe16(d + 5),
              cmBits = d[7];
    const u32 w = pl_GetLe16(d + 12), hgt = pl_GetLe16(d + 14), depth = d[16], desc = d[17];
    // The low four bits of the descriptor give the number of alpha bits; zero makes the fourth
    // byte or top bit count for nothing.
    const u32 alphaBits = desc & 15;
    if (!sizeOk(w, hgt)) return fail("TGA: impossible size");
    size_t at = 18 + idLen;
    // Measured for every picture with a map, even a true-colour one, because the pixels start
    // after it. Entries of 15 bits take 2 bytes.
    const u64 cmBytes = cmType ? u64(cmLen) * ((cmBits + 7) / 8) : 0;
    if (at + cmBytes > size) return fail("TGA: the colour map is cut short");
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
    std::vector<u32> cmap;
    if (mapped) {
        // Pixels index with one byte and the palette has 256 places, so entries beyond that are
        // refused.
        if (cmFirst + cmLen > 256) return fail("TGA: a colour map beyond 256 entries");
        cmap.resize(cmLen);
        for (u32 i = 0; i < cmLen; i++) cmap[i] = tgaColour(d + at + size_t(i) * ((cmBits + 7) / 8), cmBits, cmBits == 32 || (cmBits == 16 && alphaBits));
        for (u32 i = 0; i < cmLen && cmFirst + i < 256; i++) {
            // Splits the colour into a palette entry, with the alpha in its last field.
            u32 c = cmap[i];
            img->palette[cmFirst + i] = {u8(c >> 16), u8(c >> 8), u8(c), u8(c >> 24)};
        }
        img->hasPalette = true;
    }
    at += size_t(cmBytes);

    img->info.Width = w;
    img->info.Height = hgt;
    img->info.Depth = 1;
    img->info.MipLevels = 1;
    img->info.ResourceType = D3DRTYPE_TEXTURE;
    img->info.ImageFileFormat = D3DXIFF_TGA;
    if (mapped)
        img->info.Format = D3DFMT_P8;
    else if (grey)
        img->info.Format = depth == 16 ? D3DFMT_A8L8 : D3DFMT_L8;
    else if (depth == 15 || depth == 16)
        img->info.Format = (depth == 16 && alphaBits) ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    else if (depth == 24)
        img->info.Format = D3DFMT_R8G8B8;
    else
        img->info.Format = alphaBits ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

    const u32 bpp = (depth + 7) / 8;
    const u64 count = u64(w) * hgt;
    // Each pixel takes at least one byte of a run every 128 pixels.
    if (!rle && count * bpp > size - at) return fail("TGA: the pixels are cut short");
    // An upper bound that costs nothing to test: 1000 bytes can never give more than 128000
    // pixels. It keeps a tiny file from causing a huge allocation; the exact check is made for
    // each packet below.
    if (rle && count > u64(size - at) * 128) return fail("TGA: the pixels are cut short");

    // Turns the value at p into a colour; it fails only for a mapped pixel whose index is outside
    // the map.
    auto colourOf = [&](const u8* p, u32* out) -> bool {
        if (mapped) {
            u32 idx = p[0];
            // The map covers cmFirst up to cmFirst + cmLen - 1: with first 16 and length 16, only
            // 16 to 31 pass. The first comparison keeps the subtraction from wrapping.
            if (idx < cmFirst || idx - cmFirst >= cmLen) return false;
            *out = cmap[idx - cmFirst];
        } else if (grey) {
            *out = argb(depth == 16 ? p[1] : 0xFF, p[0], p[0], p[0]);
        } else {
            *out = tgaColour(p, depth, alphaBits != 0);
        }
        return true;
    };
    PlImageLevel& l = argbLevel(img, w, hgt);
    const bool topDown = desc & 0x20, rightToLeft = desc & 0x10;
    // Places pixel i, counted in file order, by the descriptor's direction bits. By default rows
    // run upward: in a 4 x 3 picture, i = 1 goes to x = 1, y = 2.
    auto store = [&](u64 i, u32 c) {
        u32 x = u32(i % w), y = u32(i / w);
        if (!topDown) y = hgt - 1 - y;
        if (rightToLeft) x = w - 1 - x;
        put(l, x, y, c);
    };
    u64 i = 0;
    while (i < count) {
        // An uncompressed picture goes through the same loop as packets of one literal pixel with
        // no head byte.
        u32 n = 1;
        bool run = false;
        if (rle) {
            if (at >= size) return fail("TGA: the pixels are cut short");
            const u8 head = d[at++];
            // The low seven bits hold the length less one and the top bit marks a run: 0x83 is one
            // value repeated 4 times, 0x03 is 4 separate values.
            n = (head & 0x7F) + 1u;
            run = head & 0x80;
        }
        const u32 values = run ? 1 : n;
        if (u64(values) * bpp > size - at) return fail("TGA: the pixels are cut short");
        // The test on i cuts off a last packet that runs past the picture. Packets may cross row
        // ends, since i counts over the whole picture.
        for (u32 k = 0; k < n && i < count; k++, i++) {
            u32 c;
            if (!colourOf(d + at + (run ? 0 : size_t(k) * bpp), &c)) return fail("TGA: a pixel names a colour beyond the map");
            store(i, c);
        }
        at += size_t(values) * bpp;
    }
    return D3D_OK;
}

// --- PNG ---------------------------------------------------------------------------------

HRESULT decodePng(const u8* d, size_t size, PlImage* img, const Fail& fail) {
    png_image p;
    // libpng's simplified reader expects a cleared structure with only the version set.
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&p, d, size)) return fail("PNG: the header does not read");
    if (!sizeOk(p.width, p.height)) {
        // A successful begin leaves memory held in p, so leaving before finish_read has to free
        // it.
        png_image_free(&p);
        return fail("PNG: impossible size");
    }
    // Kept before p.format is overwritten with the output layout, because info.Format describes
    // the file.
    const u32 natural = p.format;
    img->info.Width = p.width;
    img->info.Height = p.height;
    img->info.Depth = 1;
    img->info.MipLevels = 1;
    img->info.ResourceType = D3DRTYPE_TEXTURE;
    img->info.ImageFileFormat = D3DXIFF_PNG;
    // Tested first, since a palette picture can carry the colour and alpha flags too.
    if (natural & PNG_FORMAT_FLAG_COLORMAP)
        img->info.Format = D3DFMT_P8;
    else if (!(natural & PNG_FORMAT_FLAG_COLOR))
        img->info.Format = (natural & PNG_FORMAT_FLAG_ALPHA) ? D3DFMT_A8L8 : D3DFMT_L8;
    else
        img->info.Format = (natural & PNG_FORMAT_FLAG_ALPHA) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    PlImageLevel& l = argbLevel(img, p.width, p.height);
    // BGRA byte order is that of a little-endian A8R8G8B8 pixel. libpng expands palettes and grey
    // and fills in opaque alpha, so no conversion pass is needed.
    p.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&p, nullptr, l.bytes.data(), png_int_32(l.pitch), nullptr)) {
        png_image_free(&p);
        return fail("PNG: the pixels do not read");
    }
    return D3D_OK;
}

// --- JPEG --------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: jpegExit gets a pointer to mgr and casts it to the whole record.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. The jump
// goes back to the setjmp in jpegRead.
void jpegExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Damaged data the decoder steps over are no error; data that end before the picture does
// are, and stop it at once rather than after decoding the rest from nothing.
void jpegMessage(j_common_ptr c, int level) {
    // Negative levels are warnings; trace messages and the other warnings are swallowed without
    // output.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpegExit(c);
}

// Plain C data only between setjmp and longjmp: nothing here has a destructor to skip.
bool jpegRead(const u8* d, size_t size, PlImage* img, const char** why) {
    jpeg_decompress_struct c;
    std::memset(&c, 0, sizeof c);
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegExit;
    err.mgr.emit_message = jpegMessage;
    // Must be set before the first libjpeg call that can fail. A later error comes back here with
    // a nonzero value, and the decoder is destroyed on this one path.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        *why = "JPEG: the data do not decode";
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, d, static_cast<unsigned long>(size));
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c);
        *why = "JPEG: the header does not read";
        return false;
    }
    // Checked after the header and before jpeg_start_decompress, which allocates working memory by
    // the picture size.
    if (!sizeOk(c.image_width, c.image_height)) {
        jpeg_destroy_decompress(&c);
        *why = "JPEG: impossible size";
        return false;
    }
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&c);
        *why = "JPEG: CMYK pictures are not read";
        return false;
    }
    img->info.Format = c.num_components == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    // Has to follow jpeg_read_header, which sets the default output colour space. Grey pictures
    // are widened to four bytes per pixel as well.
    c.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    PlImageLevel& l = argbLevel(img, c.output_width, c.output_height);
    // Reading a row advances output_scanline, which is both the loop counter and the row to fill
    // next.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = l.bytes.data() + size_t(c.output_scanline) * l.pitch;
        if (jpeg_read_scanlines(&c, &row, 1) != 1) break;
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// Runs jpegRead and fills in the rest of info. The error text comes back as a plain pointer, so
// the std::string is written only here, outside the reach of longjmp.
HRESULT decodeJpeg(const u8* d, size_t size, PlImage* img, const Fail& fail) {
    const char* why = nullptr;
    if (!jpegRead(d, size, img, &why)) return fail(why);
    img->info.Width = img->levels[0].width;
    img->info.Height = img->levels[0].height;
    img->info.Depth = 1;
    img->info.MipLevels = 1;
    img->info.ResourceType = D3DRTYPE_TEXTURE;
    img->info.ImageFileFormat = D3DXIFF_JPG;
    return D3D_OK;
}

}  // namespace

// Chooses the decoder by the first bytes, testing the length before each comparison. Data that
// match no signature go to the TGA reader, whose plausibility test then refuses what is not an
// image.
HRESULT pl_ImageDecode(const void* data, size_t size, PlImage* out, std::string* why) {
    *out = PlImage{};
    Fail fail{why};
    if (!data || size == 0) return fail("no data");
    const u8* d = static_cast<const u8*>(data);
    HRESULT hr;
    if (size >= 4 && std::memcmp(d, "DDS ", 4) == 0)
        hr = decodeDds(d, size, out, fail);
    else if (size >= 2 && d[0] == 'B' && d[1] == 'M')
        hr = decodeBmp(d, size, out, fail);
    else if (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        hr = decodePng(d, size, out, fail);
    else if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        hr = decodeJpeg(d, size, out, fail);
    else
        hr = decodeTga(d, size, out, fail);  // the one format without a signature
    // A decoder may fail after filling in part of the picture, so the result is emptied and the
    // caller never sees half of one.
    if (hr != D3D_OK) *out = PlImage{};
    return hr;
}
