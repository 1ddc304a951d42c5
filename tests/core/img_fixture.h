// Picture fixtures for the image tests: small pictures of a known pattern, written as
// PPM/PGM and turned into other formats by ImageMagick, so the readers are checked
// against files that another program made.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "platform/types.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

// Three bytes {red, green, blue} per pixel, rows top to bottom.
struct TestPicture {
    int w = 0, h = 0;
    std::vector<u8> rgb;
    const u8* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

enum class PictureKind { Colour, Few, Grey };

// Colour: a gradient with solid rows and runs of several lengths, so run-length coders
// make both kinds of packet. Few: 40 colours in runs. Grey: 256 levels, red = green = blue.
inline TestPicture fixture_Picture(int w, int h, PictureKind kind) {
    TestPicture p;
    p.w = w;
    p.h = h;
    p.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u8* o = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
            int r, g, b;
            if (kind == PictureKind::Few) {
                int i = (x / 3 + y * 5) % 40;
                r = i * 37, g = i * 91 + 200, b = i * 53 + 7;
            } else if (kind == PictureKind::Grey) {
                r = g = b = (y % 4 == 1) ? 0xC7 : x * 5 + y * 9 + (x > w / 2 ? 100 : 0);
            } else if (y % 4 == 1) {
                r = 0xD0, g = 0x20, b = y * 10;  // a solid row
            } else {
                int run = x / (1 + y % 5);
                r = run * 23 + y * 3, g = x * 13, b = y * 11 + run;
            }
            o[0] = static_cast<u8>(r);
            o[1] = static_cast<u8>(g);
            o[2] = static_cast<u8>(b);
        }
    return p;
}

inline bool fixture_WritePnm(const std::string& path, const TestPicture& p, bool grey) {
    std::string s = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        s += static_cast<char>(p.rgb[i]);
        if (grey) continue;
        s += static_cast<char>(p.rgb[i + 1]);
        s += static_cast<char>(p.rgb[i + 2]);
    }
    return test_WriteFile(path, s);
}

// ImageMagick's convert, or empty when it is not installed.
inline std::string fixture_Magick() {
    for (const char* c : {"/usr/bin/convert", "convert"}) {
        if (c[0] == '/' && !std::filesystem::exists(c)) continue;
        std::string cmd = std::string(c) + " -version 2>/dev/null";
        FILE* f = popen(cmd.c_str(), "r");
        if (!f) continue;
        char buf[256] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        pclose(f);
        if (std::string(buf, n).find("Version: ImageMagick") != std::string::npos) return c;
    }
    return {};
}

// Runs convert with the arguments; true when it succeeded.
inline bool fixture_Convert(const std::string& args) {
    static const std::string magick = fixture_Magick();
    if (magick.empty()) return false;
    std::string cmd = magick + " " + args + " 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char buf[512];
    std::string out;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int rc = pclose(f);
    if (rc != 0) ADD_FAILURE() << "convert " << args << ": " << out;
    return rc == 0;
}

// A little-endian word into a file being built.
inline void fixture_Put16(std::vector<u8>& v, size_t at, u32 x) {
    v[at] = static_cast<u8>(x);
    v[at + 1] = static_cast<u8>(x >> 8);
}

// The 128-byte header of an 8-bit run-length PCX file: the window 0,0 to width - 1,
// height - 1, the planes and bytes per line given, the rest zero.
inline std::vector<u8> fixture_PcxHeader(int width, int height, int bytesPerLine, int planes) {
    std::vector<u8> f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    fixture_Put16(f, 8, static_cast<u32>(width - 1));
    fixture_Put16(f, 10, static_cast<u32>(height - 1));
    f[65] = static_cast<u8>(planes);
    fixture_Put16(f, 66, static_cast<u32>(bytesPerLine));
    return f;
}

inline std::vector<u8> fixture_Bytes(const std::string& path) {
    std::string s = test_ReadFile(path);
    return std::vector<u8>(s.begin(), s.end());
}

// Arenas, a clean file manager and PcxMgr, and a fresh working folder for each test.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x200000, 0x100000));
        pcx_Init();
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        mem_GetStats(&blocks, nullptr, nullptr);
        mem_GetTempStats(&tempBlocks, nullptr, nullptr);
    }
    void TearDown() override {
        std::filesystem::current_path(was);
        test_StopArenas();
    }
    // Every block a test took must be back, once its records are freed.
    void expectArenasBack() {
        u32 n = 0, t = 0;
        mem_GetStats(&n, nullptr, nullptr);
        mem_GetTempStats(&t, nullptr, nullptr);
        EXPECT_EQ(n, blocks);
        EXPECT_EQ(t, tempBlocks);
    }
    // Makes `name` from a picture by convert with the options; false (with a failure
    // recorded) when ImageMagick is missing or refuses.
    bool make(const TestPicture& p, bool grey, const std::string& options, const std::string& name) {
        if (fixture_Magick().empty()) {
            ADD_FAILURE() << "ImageMagick's convert is needed for this test (scripts/deps.sh test installs it)";
            return false;
        }
        std::string src = grey ? "src.pgm" : "src.ppm";
        return fixture_WritePnm(src, p, grey) && fixture_Convert(src + " " + options + " " + name);
    }
    TempDir dir;
    std::filesystem::path was;
    u32 blocks = 0, tempBlocks = 0;
};
