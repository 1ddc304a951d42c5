// Inside the platform layer only: pixels of the Direct3D formats to and from 0xAARRGGBB
// words, and the S3TC (DXT) blocks decoded and encoded on the CPU.
#pragma once
#include "platform/d3d8/d3d8.h"

// Bytes per pixel of the formats the converters know (P8 included); 0 for the others and
// for block formats.
u32 pl_PixelBytes(D3DFORMAT f);
// True when rows of the format can be read into 0xAARRGGBB words; written back, when
// `write` is set (P8 can only be read).
bool pl_PixelConvertible(D3DFORMAT f, bool write);
bool pl_PixelIsBlock(D3DFORMAT f);
// Whether the format keeps an alpha channel of its own.
bool pl_PixelHasAlpha(D3DFORMAT f);

// Little-endian words in pixel rows and file headers.
inline u16 pl_GetLe16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
inline u32 pl_GetLe32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
inline void pl_PutLe16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
inline void pl_PutLe32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Narrows an 8-bit channel to `bits` bits, rounding; widens by repeating the top bits, so
// that every value survives the round trip.
inline u32 pl_Narrow8(u32 c, u32 bits) { return (c * ((1u << bits) - 1) + 127) / 255; }
// (Widths 1 and 4 to 8.)
inline u32 pl_Widen8(u32 c, u32 bits) {
    if (bits >= 8) return c;
    if (bits == 1) return c ? 0xFF : 0;
    return (c << (8 - bits)) | (c >> (2 * bits - 8));
}

// `count` pixels of one row. Formats without alpha read alpha 0xFF; `palette` (256 words of
// 0xAARRGGBB) is read for P8 only.
void pl_PixelsToArgb(D3DFORMAT f, const u8* src, u32* dst, u32 count, const u32* palette);
void pl_PixelsFromArgb(D3DFORMAT f, const u32* src, u8* dst, u32 count);

// One 4 x 4 block, texels in rows.
void pl_DxtDecodeBlock(D3DFORMAT f, const u8* block, u32 texels[16]);
void pl_DxtEncodeBlock(D3DFORMAT f, const u32 texels[16], u8* block);

// A rectangle of pixels (block formats: whole blocks; the rectangle is w x h texels and
// partial blocks at its right and bottom edges are cut) into 0xAARRGGBB rows `dstPitch`
// words apart, and back.
void pl_ImageToArgb(D3DFORMAT f, const u8* src, UINT srcPitch, u32 w, u32 h, u32* dst, u32 dstPitch,
                    const u32* palette);
// Block formats: texels beyond w x h repeat the last column and row of the block.
void pl_ImageFromArgb(D3DFORMAT f, const u32* src, u32 srcPitch, u32 w, u32 h, u8* dst, UINT dstPitch);
