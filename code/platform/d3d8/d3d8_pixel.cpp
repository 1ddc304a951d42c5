// Pixel formats on the CPU: rows of every format the textures use to and from
// 0xAARRGGBB, and S3TC blocks (DXT1 to DXT5) decoded and encoded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal/pl_pixel.h"

namespace {

// Converts pixels between their stored layouts and words with alpha in the top byte, the common
// form that both directions pass through. The image functions walk a surface: linear formats go a
// row at a time through the row converters, DXT formats in 4x4 tiles through the block decoder and
// encoder. Both DXT directions build their palettes with the same helpers, so the encoder chooses
// indices against the colours the decoder will produce. Nothing is kept between calls and callers
// supply the buffers. Pitches count bytes on the stored side but whole pixels on the ARGB side.
u32 argb(u32 a, u32 r, u32 g, u32 b) { return (a << 24) | (r << 16) | (g << 8) | b; }
u32 chA(u32 c) { return c >> 24; }
u32 chR(u32 c) { return (c >> 16) & 0xFF; }
u32 chG(u32 c) { return (c >> 8) & 0xFF; }
u32 chB(u32 c) { return c & 0xFF; }

// Rec. 709 weights, as luminance formats are meant.
u32 luminance(u32 c) { return (chR(c) * 2126 + chG(c) * 7152 + chB(c) * 722 + 5000) / 10000; }

u32 from565(u32 v) {
    return argb(0xFF, pl_Widen8((v >> 11) & 31, 5), pl_Widen8((v >> 5) & 63, 6), pl_Widen8(v & 31, 5));
}
u32 to565(u32 c) { return (pl_Narrow8(chR(c), 5) << 11) | (pl_Narrow8(chG(c), 6) << 5) | pl_Narrow8(chB(c), 5); }

// --- DXT ---------------------------------------------------------------------------------

// The four colours of a colour block; `three` selects the three-colour mode with
// transparent black (DXT1 when c0 <= c1).
void colourPalette(u32 c0, u32 c1, bool three, u32 out[4]) {
    u32 a = from565(c0), b = from565(c1);
    out[0] = a;
    out[1] = b;
    if (!three) {
        // Adding 1 before dividing by 3 rounds to nearest: channels 255 and 0 give 511 / 3 = 170
        // here and 256 / 3 = 85 below.
        out[2] = argb(0xFF, (2 * chR(a) + chR(b) + 1) / 3, (2 * chG(a) + chG(b) + 1) / 3, (2 * chB(a) + chB(b) + 1) / 3);
        out[3] = argb(0xFF, (chR(a) + 2 * chR(b) + 1) / 3, (chG(a) + 2 * chG(b) + 1) / 3, (chB(a) + 2 * chB(b) + 1) / 3);
    } else {
        out[2] = argb(0xFF, (chR(a) + chR(b) + 1) / 2, (chG(a) + chG(b) + 1) / 2, (chB(a) + chB(b) + 1) / 2);
        out[3] = 0;
    }
}

// A colour block is 8 bytes: two little-endian 565 endpoints, then sixteen 2-bit indices with
// texel 0 in the lowest bits.
void decodeColour(const u8* p, bool dxt1, u32 t[16]) {
    u32 c0 = pl_GetLe16(p), c1 = pl_GetLe16(p + 2), bits = pl_GetLe32(p + 4);
    u32 pal[4];
    // Endpoint order selects the mode in DXT1 alone. The other formats store alpha separately and
    // use four colours whatever the order.
    colourPalette(c0, c1, dxt1 && c0 <= c1, pal);
    for (int i = 0; i < 16; i++) t[i] = pal[(bits >> (2 * i)) & 3];
}

// The endpoint order is the mode switch: a0 > a1 gives six values in between, otherwise (equal
// included) four, plus fixed 0 and 255.
void alphaPalette(u32 a0, u32 a1, u32 out[8]) {
    out[0] = a0;
    out[1] = a1;
    if (a0 > a1) {
        // The 3 is half the divisor, for rounding: a0 = 255, a1 = 0 gives 1533 / 7 = 219 at i = 1,
        // stored in out[2].
        for (u32 i = 1; i <= 6; i++) out[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (u32 i = 1; i <= 4; i++) out[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        out[6] = 0;
        out[7] = 255;
    }
}

// Squared RGB distance, alpha ignored. The channels become signed first because an unsigned
// difference would wrap; the largest result, 3 * 255 * 255 = 195075, fits easily.
u32 dist2(u32 a, u32 b) {
    int dr = int(chR(a)) - int(chR(b)), dg = int(chG(a)) - int(chG(b)), db = int(chB(a)) - int(chB(b));
    return u32(dr * dr + dg * dg + db * db);
}

// Endpoints at the ends of the block's colours along their main axis (the principal
// component of their spread), each texel on the nearest palette colour.
void encodeColour(const u32 t[16], bool dxt1, u8* out) {
    bool transparent[16];
    bool anyTransparent = false, anyOpaque = false;
    for (int i = 0; i < 16; i++) {
        // Only DXT1 expresses transparency through the colour indices. For the other formats every
        // flag stays false, so texels of any alpha shape the colours.
        transparent[i] = dxt1 && chA(t[i]) < 128;
        anyTransparent |= transparent[i];
        anyOpaque |= !transparent[i];
    }
    // Leaving here also guarantees n >= 1 for the mean's division below.
    if (!anyOpaque) {
        // All transparent: three-colour mode, every texel on index 3.
        pl_PutLe16(out, 0);
        // Equal endpoints satisfy c0 <= c1, which is what makes the decoder read index 3 as
        // transparent.
        pl_PutLe16(out + 2, 0);
        pl_PutLe32(out + 4, 0xFFFFFFFFu);
        return;
    }
    // Transparent texels are left out of the mean and the spread, so their unseen colour does not
    // pull the endpoints.
    float mean[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < 16; i++)
        if (!transparent[i]) {
            mean[0] += float(chR(t[i]));
            mean[1] += float(chG(t[i]));
            mean[2] += float(chB(t[i]));
            n++;
        }
    for (float& m : mean) m /= float(n);
    // Plain sums, not divided by n: only the direction of the spread matters, and scaling does not
    // change it.
    float cov[3][3] = {};
    for (int i = 0; i < 16; i++) {
        if (transparent[i]) continue;
        const float d[3] = {float(chR(t[i])) - mean[0], float(chG(t[i])) - mean[1], float(chB(t[i])) - mean[2]};
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) cov[j][k] += d[j] * d[k];
    }
    // Power iteration from the widest channel's direction.
    float axis[3] = {0, 0, 0};
    int widest = 0;
    for (int k = 1; k < 3; k++)
        if (cov[k][k] > cov[widest][widest]) widest = k;
    axis[widest] = 1;
    // Each multiplication by the covariance turns the axis further towards the principal
    // component; eight rounds give an approximation, not an exact answer.
    for (int it = 0; it < 8; it++) {
        float v[3];
        for (int j = 0; j < 3; j++) v[j] = cov[j][0] * axis[0] + cov[j][1] * axis[1] + cov[j][2] * axis[2];
        // Scaling by the largest component keeps the numbers bounded but does not give a unit
        // vector, hence the division by norm later.
        const float len = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
        // A block of one colour has an all-zero matrix. Stopping keeps the starting axis and
        // avoids dividing by zero.
        if (len <= 0) break;
        for (int j = 0; j < 3; j++) axis[j] = v[j] / len;
    }
    // Zero is the mean's own projection, and deviations from the mean lie on both sides of it, so
    // it is a valid start for both ends.
    float lo = 0, hi = 0;
    for (int i = 0; i < 16; i++) {
        if (transparent[i]) continue;
        const float p = (float(chR(t[i])) - mean[0]) * axis[0] + (float(chG(t[i])) - mean[1]) * axis[1] +
                        (float(chB(t[i])) - mean[2]) * axis[2];
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    const float norm = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    int a[3], b[3];
    for (int k = 0; k < 3; k++) {
        // The projections were taken on an axis that is not unit length, so dividing by its
        // squared length restores the scale. With axis (1, 1, 0) and deviation (10, 10, 0), p =
        // 20, norm = 2 and step = 0.5, giving back 10 per channel.
        const float step = norm > 0 ? axis[k] / norm : 0;
        // The ends of the line can fall outside the colour cube, even when the texels do not, so
        // each channel is clamped.
        a[k] = std::clamp(int(std::lround(mean[k] + hi * step)), 0, 255);
        b[k] = std::clamp(int(std::lround(mean[k] + lo * step)), 0, 255);
    }
    u32 c0 = to565(argb(0xFF, u32(a[0]), u32(a[1]), u32(a[2])));
    u32 c1 = to565(argb(0xFF, u32(b[0]), u32(b[1]), u32(b[2])));
    bool three = anyTransparent;
    // The stored order tells a DXT1 decoder the mode: c0 <= c1 for three colours, c0 > c1 for
    // four. The swap must come before the palette is built, or the indices would refer to the
    // wrong ends.
    if (three ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    u32 pal[4];
    // Equal endpoints cannot signal four-colour mode in DXT1, so the palette follows the decoder
    // into three colours.
    colourPalette(c0, c1, three || c0 == c1, pal);
    u32 bits = 0;
    for (int i = 0; i < 16; i++) {
        u32 best = 0;
        if (transparent[i]) {
            best = 3;
        } else {
            u32 bestD = ~0u;
            // Index 3 is transparent black in three-colour mode, so opaque texels may not choose
            // it, however dark they are.
            for (u32 j = 0; j < (three || c0 == c1 ? 3u : 4u); j++) {
                u32 d = dist2(t[i], pal[j]);
                // The strict comparison keeps the lowest index on a tie.
                if (d < bestD) {
                    bestD = d;
                    best = j;
                }
            }
        }
        bits |= best << (2 * i);
    }
    pl_PutLe16(out, c0);
    pl_PutLe16(out + 2, c1);
    pl_PutLe32(out + 4, bits);
}

// Writes the 8-byte alpha half of DXT4 and DXT5. With the maximum in a0 and the minimum in a1, any
// block whose alpha varies gets the mode with six values in between.
void encodeAlpha5(const u32 t[16], u8* out) {
    u32 a0 = 0, a1 = 255;
    for (int i = 0; i < 16; i++) {
        a0 = std::max(a0, chA(t[i]));
        a1 = std::min(a1, chA(t[i]));
    }
    u64 bits = 0;
    // With a single alpha value all indices stay 0, which names a0 in either mode.
    if (a0 != a1) {
        u32 pal[8];
        alphaPalette(a0, a1, pal);
        for (int i = 0; i < 16; i++) {
            u32 best = 0, bestD = ~0u;
            for (u32 j = 0; j < 8; j++) {
                u32 d = u32(std::abs(int(pal[j]) - int(chA(t[i]))));
                if (d < bestD) {
                    bestD = d;
                    best = j;
                }
            }
            // Sixteen 3-bit indices take 48 bits, so they are gathered in a u64 and then written
            // lowest byte first.
            bits |= u64(best) << (3 * i);
        }
    }
    out[0] = u8(a0);
    out[1] = u8(a1);
    for (int i = 0; i < 6; i++) out[2 + i] = u8(bits >> (8 * i));
}

}  // namespace

// Zero means there is no whole-byte texel size here, as for the DXT formats; pl_PixelConvertible
// takes it as unsupported once blocks are ruled out.
u32 pl_PixelBytes(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8: return 2;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_P8: return 1;
        default: return 0;
    }
}

bool pl_PixelIsBlock(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

bool pl_PixelConvertible(D3DFORMAT f, bool write) {
    if (pl_PixelIsBlock(f)) return true;
    // Palettised texels can be read but not written: pl_PixelsFromArgb does no search for a
    // matching palette entry.
    if (f == D3DFMT_P8) return !write;
    return pl_PixelBytes(f) != 0;
}

// Answers for the format, not the contents. DXT1 counts because its three-colour mode has a
// transparent index.
bool pl_PixelHasAlpha(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_A8L8:
        case D3DFMT_P8:  // through the palette's flags
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return true;
        default: return false;
    }
}

void pl_PixelsToArgb(D3DFORMAT f, const u8* s, u32* d, u32 n, const u32* palette) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
            for (u32 i = 0; i < n; i++) d[i] = pl_GetLe32(s + 4 * i);
            break;
        case D3DFMT_X8R8G8B8:
            for (u32 i = 0; i < n; i++) d[i] = pl_GetLe32(s + 4 * i) | 0xFF000000u;
            break;
        case D3DFMT_R8G8B8:
            // The bytes are stored blue first.
            for (u32 i = 0; i < n; i++) d[i] = argb(0xFF, s[3 * i + 2], s[3 * i + 1], s[3 * i]);
            break;
        case D3DFMT_R5G6B5:
            for (u32 i = 0; i < n; i++) d[i] = from565(pl_GetLe16(s + 2 * i));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            for (u32 i = 0; i < n; i++) {
                u32 v = pl_GetLe16(s + 2 * i);
                u32 a = f == D3DFMT_X1R5G5B5 ? 0xFF : pl_Widen8(v >> 15, 1);
                d[i] = argb(a, pl_Widen8((v >> 10) & 31, 5), pl_Widen8((v >> 5) & 31, 5), pl_Widen8(v & 31, 5));
            }
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            for (u32 i = 0; i < n; i++) {
                u32 v = pl_GetLe16(s + 2 * i);
                u32 a = f == D3DFMT_X4R4G4B4 ? 0xFF : pl_Widen8(v >> 12, 4);
                d[i] = argb(a, pl_Widen8((v >> 8) & 15, 4), pl_Widen8((v >> 4) & 15, 4), pl_Widen8(v & 15, 4));
            }
            break;
        case D3DFMT_A8:
            // Alpha-only texels get black as their colour.
            for (u32 i = 0; i < n; i++) d[i] = u32(s[i]) << 24;
            break;
        case D3DFMT_L8:
            for (u32 i = 0; i < n; i++) d[i] = argb(0xFF, s[i], s[i], s[i]);
            break;
        case D3DFMT_A8L8:
            for (u32 i = 0; i < n; i++) d[i] = argb(s[2 * i + 1], s[2 * i], s[2 * i], s[2 * i]);
            break;
        case D3DFMT_P8:
            // Without a palette the index itself becomes an opaque grey level.
            for (u32 i = 0; i < n; i++) d[i] = palette ? palette[s[i]] : argb(0xFF, s[i], s[i], s[i]);
            break;
        default:
            // Formats with no row layout, DXT included, give transparent black, so d is filled in
            // every case.
            for (u32 i = 0; i < n; i++) d[i] = 0;
            break;
    }
}

// The reverse of pl_PixelsToArgb, except that a format without a case here leaves d untouched.
void pl_PixelsFromArgb(D3DFORMAT f, const u32* s, u8* d, u32 n) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
            for (u32 i = 0; i < n; i++) pl_PutLe32(d + 4 * i, s[i]);
            break;
        case D3DFMT_X8R8G8B8:
            for (u32 i = 0; i < n; i++) pl_PutLe32(d + 4 * i, s[i] | 0xFF000000u);
            break;
        case D3DFMT_R8G8B8:
            for (u32 i = 0; i < n; i++) {
                d[3 * i] = u8(chB(s[i]));
                d[3 * i + 1] = u8(chG(s[i]));
                d[3 * i + 2] = u8(chR(s[i]));
            }
            break;
        case D3DFMT_R5G6B5:
            for (u32 i = 0; i < n; i++) pl_PutLe16(d + 2 * i, to565(s[i]));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            for (u32 i = 0; i < n; i++) {
                // One bit of alpha, split at the middle: 127 becomes 0 and 128 becomes 1, the same
                // threshold the DXT1 encoder uses.
                u32 a = f == D3DFMT_X1R5G5B5 ? 1 : chA(s[i]) >= 128;
                pl_PutLe16(d + 2 * i, (a << 15) | (pl_Narrow8(chR(s[i]), 5) << 10) | (pl_Narrow8(chG(s[i]), 5) << 5) |
                                    pl_Narrow8(chB(s[i]), 5));
            }
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            for (u32 i = 0; i < n; i++) {
                u32 a = f == D3DFMT_X4R4G4B4 ? 15 : pl_Narrow8(chA(s[i]), 4);
                pl_PutLe16(d + 2 * i, (a << 12) | (pl_Narrow8(chR(s[i]), 4) << 8) | (pl_Narrow8(chG(s[i]), 4) << 4) |
                                    pl_Narrow8(chB(s[i]), 4));
            }
            break;
        case D3DFMT_A8:
            for (u32 i = 0; i < n; i++) d[i] = u8(chA(s[i]));
            break;
        case D3DFMT_L8:
            for (u32 i = 0; i < n; i++) d[i] = u8(luminance(s[i]));
            break;
        case D3DFMT_A8L8:
            for (u32 i = 0; i < n; i++) {
                d[2 * i] = u8(luminance(s[i]));
                d[2 * i + 1] = u8(chA(s[i]));
            }
            break;
        default: break;
    }
}

void pl_DxtDecodeBlock(D3DFORMAT f, const u8* b, u32 t[16]) {
    if (f == D3DFMT_DXT1) {
        decodeColour(b, true, t);
        return;
    }
    // The colour half follows 8 bytes of alpha. It is decoded first and yields opaque texels,
    // whose top byte is then replaced.
    decodeColour(b + 8, false, t);
    // DXT2 is handled as DXT3, and DXT4 as DXT5: colours pass through as stored, with no
    // premultiplication undone.
    if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
        for (int i = 0; i < 16; i++) {
            // Two texels share a byte, the even one in the low four bits: texel 5 is the high half
            // of b[2].
            u32 a = (b[i / 2] >> (4 * (i & 1))) & 15;
            t[i] = (t[i] & 0xFFFFFF) | (pl_Widen8(a, 4) << 24);
        }
    } else {
        u32 pal[8];
        alphaPalette(b[0], b[1], pal);
        u64 bits = 0;
        for (int i = 0; i < 6; i++) bits |= u64(b[2 + i]) << (8 * i);
        for (int i = 0; i < 16; i++) t[i] = (t[i] & 0xFFFFFF) | (pal[(bits >> (3 * i)) & 7] << 24);
    }
}

void pl_DxtEncodeBlock(D3DFORMAT f, const u32 t[16], u8* b) {
    if (f == D3DFMT_DXT1) {
        encodeColour(t, true, b);
        return;
    }
    if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
        for (int i = 0; i < 8; i++)
            b[i] = u8(pl_Narrow8(chA(t[2 * i]), 4) | (pl_Narrow8(chA(t[2 * i + 1]), 4) << 4));
    } else {
        encodeAlpha5(t, b);
    }
    // Passing false keeps the colour half in four-colour terms, since alpha has already been
    // written in front of it.
    encodeColour(t, false, b + 8);
}

void pl_ImageToArgb(D3DFORMAT f, const u8* src, UINT srcPitch, u32 w, u32 h, u32* dst, u32 dstPitch,
                    const u32* palette) {
    if (pl_PixelIsBlock(f)) {
        const u32 bb = f == D3DFMT_DXT1 ? 8 : 16;
        for (u32 by = 0; by < h; by += 4) {
            const u8* row = src + size_t(by / 4) * srcPitch;
            for (u32 bx = 0; bx < w; bx += 4) {
                u32 t[16];
                // The block is always decoded whole, then clipped to the image: at w = 6 the
                // second block supplies only its first two columns.
                pl_DxtDecodeBlock(f, row + size_t(bx / 4) * bb, t);
                for (u32 y = 0; y < 4 && by + y < h; y++)
                    for (u32 x = 0; x < 4 && bx + x < w; x++) dst[size_t(by + y) * dstPitch + bx + x] = t[y * 4 + x];
            }
        }
        return;
    }
    for (u32 y = 0; y < h; y++) pl_PixelsToArgb(f, src + size_t(y) * srcPitch, dst + size_t(y) * dstPitch, w, palette);
}

void pl_ImageFromArgb(D3DFORMAT f, const u32* src, u32 srcPitch, u32 w, u32 h, u8* dst, UINT dstPitch) {
    if (pl_PixelIsBlock(f)) {
        const u32 bb = f == D3DFMT_DXT1 ? 8 : 16;
        for (u32 by = 0; by < h; by += 4) {
            u8* row = dst + size_t(by / 4) * dstPitch;
            for (u32 bx = 0; bx < w; bx += 4) {
                u32 t[16];
                for (u32 y = 0; y < 4; y++)
                    for (u32 x = 0; x < 4; x++) {
                        // Blocks reaching past the edge repeat the last row or column, so no
                        // foreign colours enter the palette: at w = 5, columns 5 to 7 copy column
                        // 4. An empty image never gets here, so h - 1 and w - 1 cannot wrap.
                        u32 sy = std::min(by + y, h - 1), sx = std::min(bx + x, w - 1);
                        t[y * 4 + x] = src[size_t(sy) * srcPitch + sx];
                    }
                pl_DxtEncodeBlock(f, t, row + size_t(bx / 4) * bb);
            }
        }
        return;
    }
    for (u32 y = 0; y < h; y++) pl_PixelsFromArgb(f, src + size_t(y) * srcPitch, dst + size_t(y) * dstPitch, w);
}
