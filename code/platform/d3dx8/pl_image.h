// Inside the platform layer only: image files decoded in memory (the D3DX loaders' DDS,
// BMP and TGA readers, libpng and libjpeg), and 32-bit pictures moved in and out of surfaces
// with scaling, as the D3DX surface loaders do it.
#pragma once
#include <string>
#include <vector>

#include "platform/d3dx8/d3dx8.h"

// Largest side and pixel count a file may claim; beyond them it is refused before any
// memory is taken for it.
constexpr u32 PL_IMAGE_MAX_SIDE = 16384;
constexpr u64 PL_IMAGE_MAX_PIXELS = u64(1) << 26;

struct PlImageLevel {
    u32 width = 0, height = 0;
    UINT pitch = 0;  // bytes per row (of blocks, for block formats)
    std::vector<u8> bytes;
};

struct PlImage {
    D3DXIMAGE_INFO info{};  // as the file stores it
    // Format of the levels below: a DDS file's own, else A8R8G8B8 (opaque where the file
    // has no alpha).
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<PlImageLevel> levels;
    bool hasPalette = false;
    PALETTEENTRY palette[256]{};
};

// Decodes a whole image file; D3DXERR_INVALIDDATA, with the reason in `why`, when it is
// not one this layer reads or is damaged.
HRESULT pl_ImageDecode(const void* data, size_t size, PlImage* out, std::string* why = nullptr);

// A picture of 0xAARRGGBB words, rows top first, no padding.
struct PlArgb {
    u32 w = 0, h = 0;
    std::vector<u32> px;
};

// The filter word's kind (1 none .. 5 box), D3DX_DEFAULT as given; 0 for words D3DX refuses.
u32 pl_FilterKind(DWORD filter, u32 fallback);
// Scales to w x h: none copies and pads with transparent black, point takes the nearest
// texel, linear interpolates between the four nearest, triangle and box average what each
// new texel covers.
PlArgb pl_ArgbScale(const PlArgb& src, u32 w, u32 h, u32 kind);
