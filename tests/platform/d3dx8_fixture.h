// Helpers of the D3DX tests: a device, image files built byte by byte, pictures made by
// ImageMagick, and textures read back as 0xAARRGGBB words.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d3d8_fixture.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/testing/d3d8_test.h"
#include "tests/support/testutil.h"

// Little-endian bytes, appended.
struct Bytes {
    std::vector<u8> b;
    // Keeps the low 8 bits of each value and returns the object, so calls chain in file order.
    Bytes& u8s(std::initializer_list<int> v) {
        for (int x : v) b.push_back(u8(x));
        return *this;
    }
    Bytes& w16(u32 v) { return u8s({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
    // Low half first: 0x00020007 is stored as 07 00 02 00.
    Bytes& w32(u32 v) { return w16(v & 0xFFFF).w16(v >> 16); }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // The source must not lie inside b, since the insertion may move the vector's storage.
    Bytes& raw(const void* p, size_t n) {
        b.insert(b.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
        return *this;
    }
    // The terminating zero is not written.
    Bytes& text(const char* s) { return raw(s, std::strlen(s)); }
    size_t size() const { return b.size(); }
    const u8* data() const { return b.data(); }
};

// DDS pixel layouts.
struct DdsLayout {
    u32 flags, fourcc, bits, r, g, b, a;
};
// Bits for DdsLayout::flags, telling a reader which of the other members count.
constexpr u32 kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourcc = 0x4, kDdpfRgb = 0x40, kDdpfLuminance = 0x20000;
// The bit count and masks stay 0 because the code alone names the format. D3DFMT_DXT1 is itself
// such a code and can be passed directly.
inline DdsLayout ddsFourcc(u32 fourcc) { return {kDdpfFourcc, fourcc, 0, 0, 0, 0, 0}; }

// A DDS file: the header, then the levels' bytes as given.
inline Bytes ddsFile(u32 w, u32 h, u32 levels, const DdsLayout& pf, const std::vector<u8>& data, u32 caps2 = 0) {
    Bytes f;
    // The 124 leaves out the four magic bytes. Height comes before width, and the mip count flag
    // is set only for more than one level.
    f.text("DDS ").w32(124).w32(0x1007 | (levels > 1 ? 0x20000 : 0)).w32(h).w32(w).w32(0).w32(0).w32(levels);
    // Reserved words. With the 28 bytes before them, the 32 of pixel format and the 20 of caps
    // they make up the 124.
    f.zeros(44);
    f.w32(32).w32(pf.flags).w32(pf.fourcc).w32(pf.bits).w32(pf.r).w32(pf.g).w32(pf.b).w32(pf.a);
    f.w32(0x1000 | (levels > 1 ? 0x400008 : 0)).w32(caps2).w32(0).w32(0).w32(0);
    // The length is not compared with the size, format or level count, so the caller must supply
    // matching data.
    f.raw(data.data(), data.size());
    return f;
}

// ImageMagick's convert run on files of a folder; false (a failure recorded) when it is
// missing or refuses.
inline bool magick(const std::string& args) {
    // The shell parses args, so the caller quotes where needed. Error output is merged into the
    // pipe to appear in the failure message.
    std::string cmd = "convert " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run convert";
        return false;
    }
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // This is a wait status, not the bare exit code: an exit with 1 shows as 256. A missing
    // convert also ends up here, because popen only has to start the shell.
    int rc = pclose(p);
    if (rc != 0)
        ADD_FAILURE() << "convert " << args << " failed (" << rc << "): " << out
                      << " -- ImageMagick is installed by scripts/deps.sh test";
    return rc == 0;
}

// A PAM picture (RGB_ALPHA) of 0xAARRGGBB words, for convert to read.
inline std::string pamFile(u32 w, u32 h, const std::vector<u32>& px) {
    std::string s = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (u32 c : px) {
        // PAM wants R, G, B, A, so alpha moves last: 0x80FF0000 is written as FF 00 00 80. px must
        // hold w * h words, as nothing here checks it.
        s += char((c >> 16) & 0xFF);
        s += char((c >> 8) & 0xFF);
        s += char(c & 0xFF);
        s += char(c >> 24);
    }
    return s;
}

// Gives each test a 64 x 64 device and helpers that load files and read surfaces back. Helpers
// that return an interface hand its reference to the caller.
class D3DXTest : public D3D8Test {
protected:
    void SetUp() override {
        D3D8Test::SetUp();
        ASSERT_EQ(createDevice(64, 64), D3D_OK);
    }

    // Pass the expected error in expect to test a refused file; the result is then whatever the
    // call left in t, which starts as null. By default a full mip chain is asked for, even if the
    // file has one level.
    IDirect3DTexture8* load(const Bytes& file, D3DFORMAT format = D3DFMT_UNKNOWN, D3DPOOL pool = D3DPOOL_MANAGED,
                            D3DXIMAGE_INFO* info = nullptr, UINT levels = D3DX_DEFAULT, HRESULT expect = D3D_OK) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                      levels, 0, format, pool, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, info,
                                                      nullptr, &t),
                  expect);
        return t;
    }

    // A level converted into 32-bit pixels by the CPU (D3DXLoadSurfaceFromSurface).
    std::vector<u32> argbOf(IDirect3DSurface8* s) {
        D3DSURFACE_DESC d;
        EXPECT_EQ(s->GetDesc(&d), D3D_OK);
        IDirect3DSurface8* img = nullptr;
        EXPECT_EQ(dev->CreateImageSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, &img), D3D_OK);
        // EXPECT_EQ does not stop the function, so a failed creation has to be caught here.
        if (!img) return {};
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(img, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
        std::vector<u32> out(size_t(d.Width) * d.Height);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(img->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Copied row by row because the pitch may be larger than width * 4, while out is tightly
        // packed.
        for (UINT y = 0; y < d.Height; y++)
            std::memcpy(&out[size_t(y) * d.Width], static_cast<u8*>(lr.pBits) + y * UINT(lr.Pitch), d.Width * 4);
        img->UnlockRect();
        img->Release();
        return out;
    }
    std::vector<u32> argbOf(IDirect3DTexture8* t, UINT level = 0) {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(level, &s), D3D_OK);
        if (!s) return {};
        std::vector<u32> out = argbOf(s);
        s->Release();
        return out;
    }
    // Bytes of a memory surface of the given format.
    IDirect3DSurface8* imageOf(D3DFORMAT f, UINT w, UINT h) {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(dev->CreateImageSurface(w, h, f, &s), D3D_OK);
        return s;
    }
    // Takes the raw d.Size bytes in the surface's own format, including any padding between rows,
    // unlike argbOf.
    std::vector<u8> bytesOf(IDirect3DSurface8* s) {
        D3DSURFACE_DESC d;
        s->GetDesc(&d);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<u8> out(static_cast<u8*>(lr.pBits), static_cast<u8*>(lr.pBits) + d.Size);
        s->UnlockRect();
        return out;
    }
};

// The largest difference of one channel between two pictures of the same size.
inline int worstChannel(const std::vector<u32>& a, const std::vector<u32>& b) {
    // One more than the largest possible difference of 255, so pictures of unequal size exceed any
    // real tolerance.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    // k steps through blue, green, red and alpha. 0xFF102030 against 0xFF0E2035 differs by 5 in
    // blue and 2 in red, giving 5.
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 32; k += 8)
            worst = std::max(worst, std::abs(int((a[i] >> k) & 0xFF) - int((b[i] >> k) & 0xFF)));
    return worst;
}

// Each word is followed by a space, the last one too; an empty picture gives an empty string.
inline std::string hexAll(const std::vector<u32>& v) {
    std::string s;
    for (u32 x : v) s += hex(x) + " ";
    return s;
}
