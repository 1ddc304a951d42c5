// GImage: a picture of any size on the screen. Its 32-bit pixels are cut into
// power-of-two tiles no larger than the device's biggest texture, each tile with a
// texture and a material of its own; the tiles are drawn stretched into a rectangle,
// into any quadrilateral, or (for a vertical strip of animation frames) one frame at a
// time, optionally clipped by the screen-space clipper. Registry kind 3, on a list of
// its own that Ghw.Shutdown empties. Main thread only, inside a scene.
#pragma once
#include "ghw/ghw.h"
#include "ghw/ghwreg.h"
#include "platform/types.h"

// An image holds at most this many tiles (columns x rows); a bigger one is refused.
constexpr u32 GIMAGE_MAX_TILES = 32;
// Tile textures are always clamped.
constexpr u32 GIMAGE_TEXTURE_CLAMP = 1;
// GImage_ReadTga when memory runs out.
constexpr int GIMAGE_ERR_NO_MEMORY = static_cast<int>(0x80004005u);

struct GImageTile {
    u32 tileWidth, tileHeight;  // texture size, powers of two
    u32 usedWidth, usedHeight;  // the part covered by image pixels
    GTexture* texture;
    GMaterial* material;
};

class GImage {
public:
    GhwObjectHeader header;
    u32 created;  // 1 while the image has tiles
    u32 width, height;
    i32 userValue;  // the caller's; the strip-frame draws take it as the frame height
    GImageTile tiles[GIMAGE_MAX_TILES];  // row-major: row x columns + column
    u32 columns, rows;
    GImage* next;

    GImage();
    ~GImage();
    GImage(const GImage&) = delete;
    GImage& operator=(const GImage&) = delete;

    // Pixels are ARGB words, rows top first. 0; -1 when the size is refused (empty, or
    // more than GIMAGE_MAX_TILES tiles: the image is then unchanged) or when memory runs
    // out while cutting (the tiles made so far stay).
    int CreateFromPixels(const u32* pixels, u32 width, u32 height, u32 materialFlags, u32 textureFlags);
    int CreateFromPixelsEx(const u32* pixels, u32 width, u32 height, i32 userValue, u32 materialFlags,
                           u32 textureFlags);
    // Each pixel taken from the 256-entry ARGB palette.
    int CreateFromPalettized(const u8* pixels, const u32* palette, u32 width, u32 height, u32 materialFlags,
                             u32 textureFlags);
    // 0; -1 when the name does not end in ".tga" (any case) or the file cannot be read
    // (the image is then unchanged).
    int CreateFromTga(const char* name, u32 materialFlags);
    int CreateFromTgaEx(const char* name, i32 userValue, u32 materialFlags);

    // rect: x0, y0, x1, y1 in screen pixels. 0, or -1 when not created.
    int Draw(const i32* rect, u32 colour);
    // One frame of a vertical strip, userValue pixels high. 0; GHW_ERR_BAD_ADAPTER
    // (0xFFFF0100) when the frame lies outside the image; -1 when not created.
    int DrawFrame(const i32* rect, u32 colour, i32 frame);
    // quad: corners x, y of top-left, top-right, bottom-right, bottom-left.
    int DrawQuad(const f32* quad, u32 colour);
    // A strip frame in a quadrilateral, clipped to the clipper's rectangle.
    int DrawClipped(const f32* quad, u32 colour, i32 frame);
    // 0, or -1 when not created.
    int ReleaseTiles();
    int Reserved3(const i32* rect, u32 colour, i32 value);
    int Reserved1(i32 value);
};

// The head of the image list (newest first).
extern GImage* GImage_List;

// Replaces width and height by the tile size for the device; 1 when one tile covers the
// image.
int GImage_TileSize(u32* width, u32* height);
// The same against given largest texture sides.
int GImage_TileSizeFor(u32* width, u32* height, u32 maxWidth, u32 maxHeight);
// The bilinear point of (u, v) in the quadrilateral, written over u (x) and v (y).
void GImage_MapQuadPoint(const f32* quad, f32* u, f32* v);

// A Targa file as ARGB pixels, rows top first; the pixels are a new[] block for the
// caller to delete[]. 0; -1 for an unreadable, truncated or unsupported file (true
// colour, plain or run-length, 24 or 32 bits; run-length packets stay within their row);
// GIMAGE_ERR_NO_MEMORY when memory runs out.
int GImage_ReadTga(const char* name, u32** pixels, u32* width, u32* height, u32* depth);
// The same from a whole file in memory.
int GImage_DecodeTga(const u8* data, u32 size, u32** pixels, u32* width, u32* height, u32* depth);
// 0 when the file holds an 8- or 32-bit bitmap, else -1. Makes no pixels (*pixels = 0).
int GImage_LoadBmp(const char* name, u32** pixels);
// The same test on a whole file in memory.
int GImage_CheckBmp(const u8* data, u32 size);

// --- plain functions, the image first ---

GImage* GImage_New();
// -1 for a null image or one not on the list.
int GImage_Delete(GImage* image);
void GImage_DestroyAll();
int GImage_CreateFromPixels(GImage* image, const u32* pixels, u32 width, u32 height, u32 materialFlags,
                            u32 textureFlags);
int GImage_CreateFromPixelsEx(GImage* image, const u32* pixels, u32 width, u32 height, i32 userValue,
                              u32 materialFlags, u32 textureFlags);
int GImage_CreateFromPalettized(GImage* image, const u8* pixels, const u32* palette, u32 width, u32 height,
                                u32 materialFlags, u32 textureFlags);
int GImage_CreateFromTga(GImage* image, const char* name, u32 materialFlags);
int GImage_Draw(GImage* image, const i32* rect, u32 colour);
int GImage_DrawFrame(GImage* image, const i32* rect, u32 colour, i32 frame);
int GImage_DrawQuad(GImage* image, const f32* quad, u32 colour);
int GImage_DrawClipped(GImage* image, const f32* quad, u32 colour, i32 frame);
int GImage_ReleaseTiles(GImage* image);
int GImage_Reserved3(GImage* image, const i32* rect, u32 colour, i32 value);
int GImage_Reserved1(GImage* image, i32 value);
