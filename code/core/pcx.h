// PcxMgr: the older image module. Reads 8-bit PCX files and uncompressed BMP files into a
// bare pixel block, optionally turning palette colours into 16-bit or 32-bit pixels with
// configurable channel masks; writes 8-bit PCX files; builds colour-and-alpha pairs.
// All state lives in one module block, so one image is handled at a time and the result's
// size is read back from the block.
#pragma once
#include "platform/types.h"

struct PcxChannel {
    u32 mask;
    u32 shift;  // trailing zero bits of the mask
    u32 width;  // one bits of the mask
};

struct PcxPixelFormat {
    PcxChannel red, green, blue;
};

struct PcxState {
    u8 palette[768];  // 256 x {red, green, blue}: of the last file read, or the one written
    i32 width;        // pixels per row of the last image (PCX: the header's bytes per line)
    i32 height;
    u32 size;         // bytes of the decoded image at the output depth
    u32 colours;      // palette entries of a BMP file
    u32 sourceDepth;  // bits per pixel of the file (8 for PCX)
    PcxPixelFormat format16;
    PcxPixelFormat format32;
    u32 outputDepth;   // 8, 16 or 32 (a BMP of fewer bits keeps its own)
    u32 writtenBytes;  // encoded bytes of the last pcx_SaveImage8
};

extern PcxState g_PcxState;
extern u16 g_PcxTable16[256];
extern u32 g_PcxTable32[256];

void pcx_Init();
void pcx_SetMasks16(u32 red, u32 green, u32 blue);
void pcx_SetMasks32(u32 red, u32 green, u32 blue);
// A pixel block of the current arena (the caller frees it with mem_FreeMem), or null. At
// PcxMgr's debug level 2 or more the block's tag names the file.
void* pcx_LoadImage8(const char* name);
void* pcx_LoadImage(const char* name, u32 depth);
// A whole PCX file in memory; the block is also stored in *out when out is given.
void* PCXReadImageBuffer(const void* buffer, u32 size, u32 depth, void** out);
// Writes width x height bytes (module block) and the module palette: 0, or -1 (also
// when the last image read was a packed 1-bit or 4-bit BMP).
int pcx_SaveImage8(const char* name, const u8* pixels);
// Keeps every second pixel of every second row, in place; width and height are halved.
// Does nothing when the last image read was a packed BMP.
void pcx_HalveImage8(u8* pixels);
// Width x height pairs {colour byte, alpha byte} of the colour file's size, or null (also
// when either file is a packed BMP).
void* pcx_LoadAlphaImage(const char* colourName, const char* alphaName);
