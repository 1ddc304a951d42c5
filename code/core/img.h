// ImgMgr: the two plain image records that carry pixels between files and their users,
// the PCX, TGA and raw image readers, and the two PCX writers.
//
// The "Ex" loaders read through the file manager (disk or archives); the plain forms read
// a loose disk file. Every reader first sees the file's opening bytes, allocates the
// pixels, and only then takes the whole file into a scratch block and decodes it from
// memory; the img_Decode* forms decode a file already in memory.
#pragma once
#include "platform/types.h"

// Loader results.
constexpr int IMG_OK = 0;
constexpr int IMG_MISSING = 1;    // the file is missing or cannot be opened or read
constexpr int IMG_NO_MEMORY = 2;
constexpr int IMG_BAD_FORMAT = 3;  // not a file of the kind, or a header or data that do not fit

constexpr u32 IMG_FLAG_HAS_ZERO = 0x1;  // some pixel has index 0 (8-bit images)
constexpr u32 IMG_FLAG_POW2 = 0x10;     // width and height are both powers of two
constexpr u32 IMG_NAME_SIZE = 16;
constexpr u32 IMG_PALETTE_BYTES = 1024;  // 256 entries {blue, green, red, 0}
constexpr i32 IMG_MAX_SIDE = 32767;      // width and height are 16-bit fields

struct Image8 {
    char name[IMG_NAME_SIZE];  // file name without directory
    i32 pixelCount;            // width x height
    u32 flags;
    u32 widthMask, heightMask;  // (1 << log2 side) - 1, or 0
    i16 width, height;
    i16 log2Width, log2Height;  // exponent when the side is a power of two from 2 to 16384, else 0
    u8* pixels;                 // one byte per pixel, rows top to bottom, stride = width
    u8* palette;                // 256 x {blue, green, red, 0}, right after the pixels in the same block
};

struct Image32 {
    char name[IMG_NAME_SIZE];
    i32 pixelCount;
    u32 flags;
    u32 widthMask, heightMask;
    i16 width, height;
    i16 log2Width, log2Height;
    u32* pixels;  // 0xAARRGGBB words: {blue, green, red, alpha} in memory, rows top to bottom
};

void img_ClearImage8(Image8* img);
void img_ClearImage32(Image32* img);
// Free the pixel block (current arena) and zero the record; 0.
int img_FreeImage8(Image8* img);
int img_FreeImage32(Image32* img);
// Free old pixels, zero the record, allocate zeroed pixels (and palette) for the size and
// set width, height, pixel count. IMG_OK, IMG_NO_MEMORY, or IMG_BAD_FORMAT for a side
// outside 1..IMG_MAX_SIDE.
int img_CreateImage8(Image8* img, i32 width, i32 height);
int img_CreateImage32(Image32* img, i32 width, i32 height);
// Pixel count + 1024, or pixel count x 4; 0 without pixels.
u32 img_Image8DataSize(const Image8* img);
u32 img_Image32DataSize(const Image32* img);
// Copies min(rows, height) rows of min(width, destStride) bytes.
void img_CopyPixels8(const Image8* img, u8* dest, i32 destStride, i32 rows);
// Shows the image on a device context. There is no device-independent bitmap drawing on
// this system: nothing is drawn and the result is 0 (no rows shown).
int img_DrawImage8(const Image8* img, void* deviceContext, i32 x, i32 y);

int img_LoadPcx8Ex(Image8* img, const char* name);
int img_LoadPcx32Ex(Image32* img, const char* name);
int img_LoadTgaEx(Image32* img, const char* name);
int img_LoadTga8Ex(Image8* img, const char* name);
// The whole file becomes the pixel block; pixel count = file size; no other field is set.
int img_LoadRawFileEx(Image32* img, const char* name);
// The file's first width x height bytes become the pixels of an image of that size.
int img_LoadRaw8Ex(Image8* img, const char* name, i32 width, i32 height);
// Any image file the graphics layer decodes (DDS among them), as 32-bit pixels of level
// 0: through a read-back texture "DXTTEMP" made in the game's interface table, so the
// layer must be up. A file it cannot decode (or no layer) gives IMG_BAD_FORMAT. Name and
// flags are not set.
int img_LoadViaGraphicsEx(Image32* img, const char* name);
// The graphics layer's decoder behind img_LoadViaGraphicsEx, set when the layer fills its
// interface table: a whole file in memory to the 32-bit pixels of level 0, in a block from
// mem_GetMem, each side 1..IMG_MAX_SIDE. IMG_OK, or an IMG_ error with nothing allocated.
typedef int (*ImgGraphicsDecoder)(const void* data, u32 size, u32** pixels, u32* width, u32* height);
void img_SetGraphicsDecoder(ImgGraphicsDecoder decoder);

// As the Ex forms, from a loose disk file.
int img_LoadPcx8(Image8* img, const char* name);
int img_LoadPcx32(Image32* img, const char* name);
int img_LoadTga8(Image8* img, const char* name);
// Reads only a PCX header (loose disk file): name, size, pixel count, masks, exponents and
// flag 16; the pixels are not touched.
int img_ReadPcxInfo(Image32* img, const char* name);

// The same readers over a whole file in memory; `name` (may be null) names the record.
int img_DecodePcx8(Image8* img, const void* data, u32 size, const char* name);
int img_DecodePcx32(Image32* img, const void* data, u32 size, const char* name);
int img_DecodeTga(Image32* img, const void* data, u32 size, const char* name);
int img_DecodeTga8(Image8* img, const void* data, u32 size, const char* name);

// Writers: 0; 1 the file cannot be created or written; 2 no pixels (the file is then not
// touched). `palette` (256 words 0x00RRGGBB) or null for the image's own palette.
int img_SavePcx8(const Image8* img, const char* name, const u32* palette);
// Also 3 when TEMPMEM has no room for a line, again before the file is touched.
int img_SavePcx24(const Image32* img, const char* name);

// Name (after the last '\' or '/', at most 15 characters), exponents, masks, flag 16, flag 1.
void img_SetInfo8(Image8* img, const char* name);
// Name (at most 8 characters, up to the first '.'), exponents, masks, flag 16.
void img_SetInfo32(Image32* img, const char* name);
