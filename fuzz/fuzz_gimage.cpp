// Targa and bitmap files from outside through the screen images' own readers: every
// input is decoded as a Targa file and checked as a bitmap. Nothing may read outside the
// input, a refused file leaves no pixels, and a decoded one holds exactly its size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "ghw/gimage.h"

const char fuzz_TargetName[] = "fuzz_gimage";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    u32* pixels = nullptr;
    u32 w = 0, h = 0, depth = 0;
    const int r = GImage_DecodeTga(data, static_cast<u32>(size), &pixels, &w, &h, &depth);
    if (r == 0) {
        fuzz_Check(pixels && w > 0 && h > 0 && (depth == 24 || depth == 32), "decoded image without size");
        // Touch every pixel: the block must hold width x height words.
        u32 sum = 0;
        for (size_t i = 0; i < size_t(w) * h; i++) sum += pixels[i];
        if (depth == 24)
            for (size_t i = 0; i < size_t(w) * h; i++) fuzz_Check((pixels[i] >> 24) == 0xFF, "24-bit pixel not opaque");
        (void)sum;
    } else {
        fuzz_Check(r == -1 || r == GIMAGE_ERR_NO_MEMORY, "unknown result");
        fuzz_Check(!pixels && !w && !h && !depth, "refused file left outputs");
    }
    delete[] pixels;
    const int b = GImage_CheckBmp(data, static_cast<u32>(size));
    fuzz_Check(b == 0 || b == -1, "bitmap check result");
    return 0;
}
