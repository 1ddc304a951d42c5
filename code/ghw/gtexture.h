// Named textures. A texture is found by name before one is made, so asking twice for the
// same name gives the same object. Textures are made from 32-bit or 8-bit palettized
// pixels, from image files on disk or in memory, through the Direct3D extension library,
// in the managed pool so that they survive a lost device; only files decoded for reading
// back go to system memory. The creation flags choose clamping and point filtering (read
// when a material binds the texture), reduction to a half or a quarter, the mip levels,
// 16-bit formats on the cards that need them, and for files keeping their own format.
// Main thread only.
#pragma once
#include "ghw/ghw.h"
#include "ghw/ghwreg.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// Texture flag word.
enum : u32 {
    GTEX_CLAMP = 0x00000001,
    GTEX_POINT = 0x00000002,
    GTEX_HALF = 0x00010000,
    GTEX_QUARTER = 0x00020000,  // wins over GTEX_HALF
    GTEX_ONE_LEVEL = 0x00040000,
    GTEX_THREE_LEVELS = 0x00080000,  // at most three
    GTEX_16BIT_ALPHA4 = 0x00100000,  // cards with 16-bit textures: A4R4G4B4
    GTEX_16BIT_KEEP32 = 0x00200000,  // cards with 16-bit textures: stay A8R8G8B8 (else R5G6B5)
    GTEX_DECODE_ONLY = 0x40000000,   // files in memory with GTEX_OWN_FORMAT: system memory only
    GTEX_OWN_FORMAT = 0x80000000,    // files: keep the file's format and all its levels
};

// The decode user's flags: the file's own format in system memory, for reading back.
constexpr u32 GTEX_READ_BACK = GTEX_OWN_FORMAT | GTEX_DECODE_ONLY;

constexpr u32 GTEXTURE_NAME_SIZE = 64;

class GTexture {
public:
    GhwObjectHeader m_header;  // {1, serial}
    char m_name[GTEXTURE_NAME_SIZE];
    char* m_longName;  // a name that does not fit m_name, kept whole; else null
    u32 m_width, m_height;  // level 0, after any reduction
    u32 m_bytes;            // width x height x 4 whatever the real format
    u32 m_levels;           // asked for at creation (0: the full chain)
    u32 m_lastUsedFrame;
    u32 m_flags;
    IDirect3DTexture8* m_pTexture;  // null when creation failed
    GTexture* m_next;

    const char* Name() const { return m_longName ? m_longName : m_name; }
};

struct GTextureState {
    GTexture* head;   // newest first
    u32 maxWidth, maxHeight;  // 0: no limit
    u64 liveBytes;
    u64 frameBytes;   // distinct textures bound since the last Present
    u64 bindBytes;    // every bind since the last Present
};
extern GTextureState GTexture_State;

// --- creation and use (the table's slots 16 to 19, 21 and 25) ---

// Each gives the texture of that name when there is one, as it is; else a new texture
// (without a Direct3D texture when Direct3D failed); 0 for bad arguments or no memory.
GTexture* Ghw_CreateTextureFromFile(const char* name, u32 ignored, u32 flags);
GTexture* Ghw_CreateTextureFromPixels(const char* name, const u32* pixels, u32 width, u32 height, u32 ignored,
                                      u32 flags);
GTexture* Ghw_NewTextureFromFileInMemory(const char* name, const void* data, u32 size, u32 ignored, u32 flags);
GTexture* Ghw_CreateTextureFromPalettized(const char* name, const u8* pixels, const u32* palette, u32 width,
                                          u32 height, u32 ignored, u32 flags);
// New level-0 pixels of the texture's (reduced) size; the other levels follow.
int Ghw_UpdateTexture(GTexture* texture, const u32* pixels);
int Ghw_ReleaseTexture(GTexture* texture);
int Ghw_GetTextureSize(GTexture* texture, u32* width, u32* height);
// Level L as 32-bit pixels, (width >> L) x (height >> L), rows top first.
int Ghw_ReadTexturePixels(GTexture* texture, u32* out, u32 level);

// --- the layer's texture operations ---

void GTexture_SetMaxSize(u32 width, u32 height);
void GTexture_DestroyAll();
int GTexture_IsLive(const GTexture* texture);
// The texture by exact name, newest first; null when there is none.
GTexture* GTexture_FindByName(const char* name);
GTexture* Ghw_FindTexture(const char* name);
void GTexture_MarkUsed(GTexture* texture, u32 frame);
void GTexture_ResetFrameStats();
u32 Ghw_GetTextureMemory(u32 which);

// --- the rules of creation ---

// Halvings for the reduction flags and the card's maximum size; the size they give.
u32 GTexture_Reduction(u32 flags, u32 width, u32 height, u32* outWidth, u32* outHeight);
// One halving: each output pixel the average of the 2 x 2 block below it, per 8-bit
// channel (the sum of four shifted right by 2). Sides of 1 stay 1. The output holds
// max(1, width / 2) x max(1, height / 2) pixels.
void GTexture_BoxReduce(const u32* pixels, u32 width, u32 height, u32* out);
// Mip levels asked for: from pixels by the smaller side (0 = the full chain), else 4;
// then the level flags.
u32 GTexture_LevelCount(u32 flags, u32 width, u32 height, bool fromPixels);
// The format of textures made from pixels and decoded files.
D3DFORMAT GTexture_PixelFormat(u32 flags, bool sixteenBitCard);

// The image library's decoder for img_LoadViaGraphicsEx (set by Ghw_FillInterface): the
// file goes through a read-back texture "DXTTEMP" made in the game's interface table,
// which lives only for the call.
int GTexture_DecodeForImage(const void* data, u32 size, u32** pixels, u32* width, u32* height);
