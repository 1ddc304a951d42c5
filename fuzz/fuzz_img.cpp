// Image files from outside: every input goes through each reader of ImgMgr from memory,
// through PcxMgr from memory and from a file (PCX and BMP), and what decodes is written
// back by the PCX writers. Nothing may read outside the input or the records, and every
// block taken from the arenas must come back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "fuzz_support.h"

const char fuzz_TargetName[] = "fuzz_img";

namespace {

std::string g_in, g_out;

void check8(const Image8& img, int r) {
    if (r != IMG_OK) {
        fuzz_Check(img.pixels == nullptr, "failed 8-bit read left pixels");
        return;
    }
    fuzz_Check(img.width > 0 && img.height > 0 && img.pixelCount == img.width * img.height, "8-bit size");
    fuzz_Check(img.palette == img.pixels + img.pixelCount, "palette not after the pixels");
    // The arena is one block to the sanitizer: the record's block must hold what it claims.
    fuzz_Check(mem_GetSize(img.pixels) >= img.pixelCount + static_cast<i32>(IMG_PALETTE_BYTES),
               "8-bit block too small");
}

void check32(const Image32& img, int r) {
    if (r != IMG_OK) {
        fuzz_Check(img.pixels == nullptr, "failed 32-bit read left pixels");
        return;
    }
    fuzz_Check(img.width > 0 && img.height > 0 && img.pixelCount == img.width * img.height, "32-bit size");
    fuzz_Check(static_cast<i64>(mem_GetSize(img.pixels)) >= static_cast<i64>(img.pixelCount) * 4,
               "32-bit block too small");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small arenas: headers that claim huge pictures fail fast instead of filling memory.
    mem_SetArenaSizes(0x800000, 0x200000, 0x100000);
    if (mem_Init() || mem_InitTempMem() || mem_InitSysMem()) abort();
    file_Init();
    pcx_Init();
    pcx_SetMasks16(0xF800, 0x07E0, 0x001F);
    pcx_SetMasks32(0xFF0000, 0xFF00, 0xFF);
    const char* tmp = getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    g_in = dir + "/fuzz_img_" + std::to_string(getpid()) + ".in";
    g_out = dir + "/fuzz_img_" + std::to_string(getpid()) + ".pcx";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    const u32 n = static_cast<u32>(size);
    const u32 main = fuzz_Blocks(mem_GetStats), temp = fuzz_Blocks(mem_GetTempStats);

    Image8 a{};
    Image32 b{};
    int r = img_DecodePcx8(&a, data, n, "fuzz.pcx");
    check8(a, r);
    if (r == IMG_OK && a.pixelCount <= 0x40000)
        fuzz_Check(img_SavePcx8(&a, g_out.c_str(), nullptr) == 0, "8-bit write");
    r = img_DecodeTga8(&a, data, n, "fuzz.tga");
    check8(a, r);
    img_FreeImage8(&a);

    r = img_DecodePcx32(&b, data, n, "fuzz.pcx");
    check32(b, r);
    if (r == IMG_OK && b.pixelCount <= 0x40000) fuzz_Check(img_SavePcx24(&b, g_out.c_str()) == 0, "24-bit write");
    r = img_DecodeTga(&b, data, n, "fuzz.tga");
    check32(b, r);
    img_FreeImage32(&b);

    for (u32 depth : {8u, 16u, 32u}) {
        if (void* p = PCXReadImageBuffer(data, n, depth, nullptr)) {
            fuzz_Check(g_PcxState.size == static_cast<u64>(g_PcxState.width) * g_PcxState.height * (depth / 8),
                       "buffer size");
            fuzz_Check(static_cast<u32>(mem_GetSize(p)) >= g_PcxState.size, "PcxMgr block too small");
            mem_FreeMem(p);
        }
    }
    // The file path: BMP as well as PCX.
    if (FILE* f = fopen(g_in.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
        for (u32 depth : {8u, 32u}) {
            void* p = pcx_LoadImage(g_in.c_str(), depth);
            if (!p) continue;
            fuzz_Check(static_cast<u32>(mem_GetSize(p)) >= g_PcxState.size, "PcxMgr block too small");
            mem_FreeMem(p);
        }
        if (void* p = pcx_LoadAlphaImage(g_in.c_str(), g_in.c_str())) mem_FreeMem(p);
        unlink(g_in.c_str());
    }
    unlink(g_out.c_str());
    fuzz_Check(fuzz_Blocks(mem_GetStats) == main && fuzz_Blocks(mem_GetTempStats) == temp, "arena blocks left behind");
    return 0;
}
