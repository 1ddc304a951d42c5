// Picture encoders over a buffer of 32-bit pixels (0xAARRGGBB words, rows top to
// bottom): a 24-bit run-length PCX file (three planes, no palette after the rows) and a
// run-length true-colour TGA file (bottom row first). The screenshots and the content
// tool write with them.
#pragma once
#include <cstdio>

#include "platform/types.h"

constexpr u32 IMGENC_PCX_HEADER = 128;
constexpr u32 IMGENC_TGA_HEADER = 18;

// Bytes of one PCX plane: the width rounded up to an even number.
u32 imgenc_PcxBytesPerLine(u32 width);
// The scratch a PCX row needs: its three planes and the worst-case encoding of them.
u32 imgenc_PcxRowBufferSize(u32 width);
void imgenc_PcxHeader(u8* out, u32 width, u32 height);
// Encodes one row through `scratch` (imgenc_PcxRowBufferSize bytes); the encoded bytes
// start at *encoded and their count is the result.
u32 imgenc_EncodePcxRow(const u32* row, u32 width, u8* scratch, const u8** encoded);
// Header and rows; 1 when every byte was written.
i32 imgenc_WritePcx(FILE* file, const u32* pixels, u32 width, u32 height, u8* scratch);

void imgenc_TgaHeader(u8* out, u32 width, u32 height);
// Header and packets; 1 when every byte was written.
i32 imgenc_WriteTga(FILE* file, const u32* pixels, u32 width, u32 height);
