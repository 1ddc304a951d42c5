// Golden images of the model draw: pictures drawn offscreen at 320 x 240 with the clock
// and the generators pinned, compared with the PNGs of tests/render/golden/ (each channel
// within 8 on all but 0.5 % of the pixels, none beyond 64). A failure writes the picture
// got and a difference picture beside the test's temporary folder; GUNSHIP_GOLDEN_UPDATE=1
// writes the references instead (look at them before committing).
#pragma once
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/types.h"

// Stores pictures as PNG files, loads them again and fails the running test when a picture strays
// from its reference. golden_Check is the entry: it either writes the reference through
// golden_WritePng, or loads it through golden_ReadPng and compares pixel by pixel. The PNG
// functions report trouble through their bool result, and golden_Check turns a failed reference
// read or write into a test failure. Pixels hold red in bits 16 to 23, green in 8 to 15 and blue
// in 0 to 7; the top byte is neither stored nor compared.
inline bool golden_WritePng(const std::string& path, const std::vector<u32>& px, u32 w, u32 h) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so one block cleans up for later
    // failures too. A null info stops the test before png_jmpbuf is given a png that may be null.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<u8> row(w * 3);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const u32 c = px[y * w + x];
            row[x * 3] = u8(c >> 16), row[x * 3 + 1] = u8(c >> 8), row[x * 3 + 2] = u8(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    return fclose(f) == 0;
}

// 0xFFRRGGBB pixels, rows top first; false when the file is no PNG of that size.
inline bool golden_ReadPng(const std::string& path, u32 w, u32 h, std::vector<u32>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != w || png_get_image_height(png, info) != h) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    // These conversions aim at three 8-bit channels a pixel, the layout the loop below reads. They
    // come before png_read_update_info so that png_get_rowbytes gives the converted row length.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    std::vector<u8> row(png_get_rowbytes(png, info));
    out->assign(size_t(w) * h, 0);
    for (u32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (u32 x = 0; x < w; ++x)
            (*out)[y * w + x] = 0xFF000000u | u32(row[x * 3]) << 16 | u32(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

inline void golden_Check(const std::string& name, const std::vector<u32>& got, u32 w, u32 h) {
    ASSERT_EQ(got.size(), size_t(w) * h) << name;
    const std::string ref = std::string(GUNSHIP_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
    const char* update = getenv("GUNSHIP_GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
        EXPECT_TRUE(golden_WritePng(ref, got, w, h)) << ref;
        return;
    }
    std::vector<u32> want;
    const bool read = golden_ReadPng(ref, w, h, &want);
    u32 off = 0, worst = 0;
    std::vector<u32> diff(got.size(), 0xFF000000u);
    if (read) {
        for (size_t i = 0; i < got.size(); ++i) {
            u32 d = 0;
            for (int s : {0, 8, 16}) {
                const int a = int((got[i] >> s) & 255), b = int((want[i] >> s) & 255);
                const u32 e = u32(a > b ? a - b : b - a);
                // d keeps the largest channel difference, so a pixel counts once: differences of
                // 3, 12 and 0 give 12.
                d = e > d ? e : d;
            }
            worst = d > worst ? d : worst;
            off += d > 8;
            // Differences are shown four times brighter and capped: 8 becomes 32, 64 and more
            // become 255.
            const u32 v = d * 4 > 255 ? 255 : d * 4;
            diff[i] = 0xFF000000u | v << 16 | v << 8 | v;
        }
    }
    // The 0.5 % limit in whole numbers: of 76800 pixels 384 may be off (384 * 200 = 76800), 385
    // fail. Without a reference off and worst stay 0, so read has to be tested as well.
    const bool ok = read && off * 200 <= got.size() && worst <= 64;
    if (!ok) {
        const std::filesystem::path outDir = std::filesystem::temp_directory_path() / "gunship-golden";
        std::filesystem::create_directories(outDir);
        golden_WritePng((outDir / (name + "_got.png")).string(), got, w, h);
        // Without a reference diff is still all black and would look like a perfect match.
        if (read) golden_WritePng((outDir / (name + "_diff.png")).string(), diff, w, h);
        ADD_FAILURE() << name << ": " << (read ? "" : "no reference; ") << off << " pixels off by more than 8, worst "
                      << worst << "; got and difference in " << outDir.string();
    }
}
