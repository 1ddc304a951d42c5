// Textures by cache key: one family of loaders turns an image file (optionally with a
// second image) into a graphics-layer texture registered under a key that records the
// file name, how the image was treated and a variant character ('1' + variant). A
// second request with the same key returns the texture already made, before any file
// is touched. Keys live until the graphics layer destroys its textures (mission end).
//
// Readers by name: an upper-cased copy of the name containing ".TGA" is read as TGA,
// else containing ".PCX" as 32-bit PCX; anything else gives no texture. A ".dds" twin
// (the name from its last '.' replaced by ".dds") is handed over whole where noted.
// Every loader gives the texture, or 0 when the file is missing or unreadable.
#pragma once
#include "platform/types.h"

class GTexture;

// Flags added to the caller's.
constexpr u32 TEX_FLAG_TGA = 0x100000;       // the colour image was a TGA
constexpr u32 TEX_FLAG_NORMAL_MAP = 0x1000000;
constexpr u32 TEX_FLAG_DDS = 0x80000000;     // a ".dds" file handed over whole, in its own format

// "%s:%c": the general loader; the ".dds" twin first.
GTexture* tex_LoadCached(const char* name, i32 variant, u32 flags);
// "%s:%c": colour channels doubled (capped at 255); no ".dds" twin.
GTexture* tex_LoadBrightened(const char* name, i32 variant, u32 flags);
// "%s:%c": a PCX named as passed (".PCX" in the name, case-sensitive) becomes white with
// its blue bytes as alpha; no TGA flag; no ".dds" twin.
GTexture* tex_LoadAlphaMask(const char* name, i32 variant, u32 flags);
// "%s/%s:%c": a colour image with an optional 8-bit PCX whose palette greys become its
// alpha (an empty alpha name means none; an alpha image of another size is not used).
GTexture* tex_LoadWithAlphaImage(const char* colourName, const char* alphaName, i32 variant, u32 flags);
// "%s/%s:AC:%c": a grey picture of the alpha: of a TGA colour image, else of the alpha
// PCX's palette greys. 0 when neither is there.
GTexture* tex_LoadAlphaAsColour(const char* colourName, const char* alphaName, i32 variant, u32 flags);
// "%s:B:%c": a normal map of the image's blue bytes as heights (the name is cut at its
// first ':').
GTexture* tex_LoadBump(const char* name, i32 variant, u32 flags, f32 scale);
// "%s:BA:%c": a normal map with alpha: of an alpha PCX's greys, else of a TGA (or its
// ".dds" twin) whose alpha is the height and whose blue byte becomes the alpha.
GTexture* tex_LoadBumpAlpha(const char* name, const char* alphaName, i32 variant, u32 flags, f32 scale);
// In place: the pixels' blue bytes as heights turned into a normal map (alpha kept).
void tex_MakeNormalMap(u32* pixels, i32 width, i32 height, f32 scale);

// The normal map of a whole image into out (width x height pixels): heights are the
// blue bytes, neighbours wrap around the edges (by remainder, for any size), each
// pixel keeps its source's alpha.
void tex_NormalMap(const u32* pixels, i32 width, i32 height, f32 scale, u32* out);
// The ".dds" twin of a name, into out (size bytes); false when it does not fit.
bool tex_DdsTwin(const char* name, char* out, u32 size);
