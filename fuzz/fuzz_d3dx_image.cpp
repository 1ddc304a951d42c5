// Texture files from outside: every input goes through the D3DX loader from memory in a
// few ways (the file's own format and levels, a 32-bit or 16-bit decode, a smaller size
// filtered down), and what loads is converted back to 32-bit pixels on the CPU, S3TC
// blocks included. Nothing may read outside the input, and a refused file leaves no
// texture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "fuzz_support.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/d3dx8/pl_image.h"
#include "platform/win/window.h"

const char fuzz_TargetName[] = "fuzz_d3dx_image";

namespace {

IDirect3DDevice8* g_dev = nullptr;

LRESULT fuzzProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void loadOnce(const uint8_t* data, size_t size, UINT side, UINT levels, D3DFORMAT format, D3DPOOL pool) {
    D3DXIMAGE_INFO info{};
    PALETTEENTRY palette[256];
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(g_dev, data, UINT(size), side, side, levels, 0, format, pool,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, palette, &t);
    if (hr != D3D_OK) {
        fuzz_Check(t == nullptr, "a refused file left a texture");
        return;
    }
    fuzz_Check(t != nullptr, "no texture");
    D3DSURFACE_DESC d;
    fuzz_Check(t->GetLevelDesc(0, &d) == D3D_OK, "no level 0");
    if (side == D3DX_DEFAULT) fuzz_Check(d.Width == info.Width && d.Height == info.Height, "size not as stored");
    fuzz_Check(info.Width > 0 && info.Height > 0 && info.MipLevels > 0, "image information");
    // Level 0 and the last level read back as 32-bit pixels, within a bound of effort.
    const DWORD last = t->GetLevelCount() - 1;
    for (DWORD level : {DWORD(0), last}) {
        fuzz_Check(t->GetLevelDesc(level, &d) == D3D_OK, "level");
        if (u64(d.Width) * d.Height > (1u << 20)) continue;
        IDirect3DSurface8 *s = nullptr, *img = nullptr;
        fuzz_Check(t->GetSurfaceLevel(level, &s) == D3D_OK, "surface");
        fuzz_Check(g_dev->CreateImageSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, &img) == D3D_OK, "image surface");
        fuzz_Check(
            D3DXLoadSurfaceFromSurface(img, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0) == D3D_OK,
            "level does not convert");
        D3DLOCKED_RECT lr;
        fuzz_Check(img->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK, "lock");
        volatile u32 sum = 0;
        for (UINT y = 0; y < d.Height; y++) sum = sum + static_cast<const u8*>(lr.pBits)[y * UINT(lr.Pitch)];
        img->UnlockRect();
        img->Release();
        s->Release();
    }
    fuzz_Check(t->Release() == 0, "texture still referenced");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WNDCLASS wc{};
    wc.lpfnWndProc = fuzzProc;
    wc.lpszClassName = "FUZZD3DX";
    RegisterClass(&wc);
    HWND wnd = CreateWindowEx(0, "FUZZD3DX", "fuzz", 0, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    fuzz_Check(wnd && d3d, "no window or no Direct3D");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = wnd;
    pp.Windowed = TRUE;
    fuzz_Check(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &g_dev) == D3D_OK,
          "no device");
    d3d->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few bytes can declare a picture of millions of pixels: such a file is only decoded,
    // so one run stays within a bound of effort (its filtering is the same code as for a
    // small picture).
    PlImage decoded;
    if (pl_ImageDecode(data, size, &decoded) == D3D_OK && !decoded.levels.empty() &&
        u64(decoded.levels[0].width) * decoded.levels[0].height > (u64(1) << 20))
        return 0;
    // As stored: the file's format and levels, in memory only.
    loadOnce(data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM);
    // Decoded, as pictures are read back, or fitted into 16 bits at a smaller size; small
    // ones also onto the card.
    switch (size % 3) {
        case 0: loadOnce(data, size, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM); break;
        case 1: loadOnce(data, size, 8, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM); break;
        default: loadOnce(data, size, 4, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED); break;
    }
    return 0;
}
