/*
 * Checks the loading of PCX and BMP pictures, the saving of PCX files, halving, and the pairing of
 * colour with alpha. Small helpers build files byte by byte, ImageMagick supplies others, and the
 * decoded blocks are compared with known pixels. Each load leaves width, height, size and palette
 * in the global g_PcxState, and saving and halving take their dimensions from it, so tests read or
 * set it around each call. Colour masks must be set before a 16 or 32-bit load. A loaded block
 * belongs to the test, which frees it before expectArenasBack runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pcx.h"
#include "tests/core/img_fixture.h"

namespace {

u32 rd32(const std::vector<u8>& v, size_t at) {
    // The top byte is widened to u32 before the shift; as a plain int, a value of 128 or more
    // would be shifted into the sign bit.
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<u32>(v[at + 3]) << 24;
}
void put32(std::vector<u8>& v, size_t at, u32 x) {
    // Overwrites four bytes lowest first and never grows the vector, so at + 4 must already lie
    // within it.
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

bool writeBytes(const std::string& path, const std::vector<u8>& v) { return test_WriteFile(path, std::string(v.begin(), v.end())); }

// A PCX file for PcxMgr: header with the given bytes per line and height, the run-length
// data, marker and a palette whose entry i is {i, 255 - i, i ^ 0x5A}.
std::vector<u8> pcxFile(int bpl, int h, const std::vector<u8>& data, int planes = 1) {
    // bpl is passed twice, so picture width and stored line length agree until a test patches a
    // header field afterwards.
    std::vector<u8> f = fixture_PcxHeader(bpl, h, bpl, planes);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(12);
    for (int i = 0; i < 256; ++i) {
        f.push_back(static_cast<u8>(i));
        f.push_back(static_cast<u8>(255 - i));
        // Entry 1 is {1, 254, 0x5B} and entry 255 is {255, 0, 0xA5}; the 32-bit expectations below
        // are built from these two.
        f.push_back(static_cast<u8>(i ^ 0x5A));
    }
    return f;
}

// A BMP file: headers, palette of `colours` entries, rows as given (already padded).
std::vector<u8> bmpFile(i32 w, i32 h, u32 bits, u32 colours, const std::vector<u8>& rows, u32 compression = 0) {
    // 14 bytes of file header and 40 of information header; fields not set below stay 0.
    std::vector<u8> f(54, 0);
    f[0] = 'B', f[1] = 'M';
    // Offset of the rows: with 4 colours 54 + 16 = 70, with none 54.
    put32(f, 10, 54 + colours * 4);
    put32(f, 14, 40);
    put32(f, 18, static_cast<u32>(w));
    put32(f, 22, static_cast<u32>(h));
    fixture_Put16(f, 26, 1);
    fixture_Put16(f, 28, bits);
    put32(f, 30, compression);
    put32(f, 46, colours);
    for (u32 i = 0; i < colours; ++i) {
        f.push_back(static_cast<u8>(i * 3));  // blue
        f.push_back(static_cast<u8>(i * 2));  // green
        f.push_back(static_cast<u8>(i));      // red
        f.push_back(0);
    }
    f.insert(f.end(), rows.begin(), rows.end());
    // The total length goes in last, once palette and rows have been appended.
    put32(f, 2, static_cast<u32>(f.size()));
    return f;
}

// The same BMP with its rows stored top down (negative height).
std::vector<u8> topDown(const std::vector<u8>& bmp) {
    std::vector<u8> f = bmp;
    // The input must be bottom up: its height is read as unsigned, so a negative one would become
    // a huge row count.
    const u32 off = rd32(f, 10), w = rd32(f, 18), h = rd32(f, 22), bits = f[28];
    // Rows are padded to 4 bytes: 37 pixels of 24 bits are 888 bits, (888 + 31) / 32 = 28 words,
    // so 112 bytes for 111 of pixels.
    const size_t row = (w * bits + 31) / 32 * 4;
    // Rows are copied from the untouched input, since swapping within f would overwrite rows still
    // to be read.
    for (u32 y = 0; y < h; ++y) memcpy(&f[off + y * row], &bmp[off + (h - 1 - y) * row], row);
    // A height of 23 is stored as -23, that is 0xFFFFFFE9.
    put32(f, 22, static_cast<u32>(-static_cast<i32>(h)));
    return f;
}

u32 rgbOf(const u8* p) { return static_cast<u32>(p[0]) << 16 | p[1] << 8 | p[2]; }

class PcxTest : public ImageTest {};

TEST_F(PcxTest, BmpAndPcxFilesFromAnotherProgramDecodeToTheOriginalPicture) {
    // None of these widths is a multiple of 4, so both 8-bit and 24-bit BMP rows carry padding,
    // and 130 is longer than the 63 pixels one PCX run can hold.
    for (auto [w, h] : {std::pair{37, 23}, std::pair{9, 7}, std::pair{130, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TestPicture colour = fixture_Picture(w, h, PictureKind::Colour);
        TestPicture few = fixture_Picture(w, h, PictureKind::Few);
        ASSERT_TRUE(make(colour, false, "-type TrueColor", "BMP3:c24.bmp"));
        // Compression is turned off because topDown moves rows of fixed length and the loader
        // refuses run-length BMPs.
        ASSERT_TRUE(make(few, false, "-type Palette -colors 40 -compress None", "BMP3:c8.bmp"));
        ASSERT_TRUE(make(few, false, "-type Palette", "c8.pcx"));
        std::vector<u8> b24 = fixture_Bytes("c24.bmp"), b8 = fixture_Bytes("c8.bmp");
        // The tool may choose a depth by itself; the row arithmetic and the expected sourceDepth
        // hold only for these two.
        ASSERT_EQ(b24[28], 24);
        ASSERT_EQ(b8[28], 8) << "convert made another depth";
        ASSERT_TRUE(writeBytes("t24.bmp", topDown(b24)));
        ASSERT_TRUE(writeBytes("t8.bmp", topDown(b8)));

        // 24-bit files at 32 bits: 0x00RRGGBB; at 16 bits: 5-6-5.
        pcx_SetMasks32(0xFF0000, 0xFF00, 0xFF);
        pcx_SetMasks16(0xF800, 0x07E0, 0x001F);
        for (const char* name : {"c24.bmp", "t24.bmp"}) {
            SCOPED_TRACE(name);
            u32* px = static_cast<u32*>(pcx_LoadImage(name, 32));
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(g_PcxState.width, w);
            EXPECT_EQ(g_PcxState.height, h);
            // size counts bytes, not pixels: 37 x 23 at 32 bits gives 3404.
            EXPECT_EQ(g_PcxState.size, static_cast<u32>(w * h * 4));
            EXPECT_EQ(g_PcxState.sourceDepth, 24u);
            for (int i = 0; i < w * h; ++i) ASSERT_EQ(px[i], rgbOf(&colour.rgb[i * 3])) << "pixel " << i;
            mem_FreeMem(px);
            u16* p16 = static_cast<u16*>(pcx_LoadImage(name, 16));
            ASSERT_NE(p16, nullptr);
            for (int i = 0; i < w * h; ++i) {
                const u8* c = &colour.rgb[i * 3];
                // Low bits are dropped, not rounded: (200, 100, 50) becomes 25, 25 and 6, packed
                // as 0xCB26.
                ASSERT_EQ(p16[i], (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3) << "pixel " << i;
            }
            mem_FreeMem(p16);
        }
        // 8-bit files and the PCX file: indices into the module palette.
        for (const char* name : {"c8.bmp", "t8.bmp", "c8.pcx"}) {
            SCOPED_TRACE(name);
            u8* px = static_cast<u8*>(pcx_LoadImage8(name));
            ASSERT_NE(px, nullptr);
            ASSERT_EQ(g_PcxState.width, w);  // the other program writes lines of the row's length
            ASSERT_EQ(g_PcxState.height, h);
            // Colours are compared rather than indices, because the other program is free to order
            // its palette as it likes.
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(rgbOf(g_PcxState.palette + px[i] * 3), rgbOf(&few.rgb[i * 3])) << "pixel " << i;
            // At 32 bits every index but 0 becomes its colour; index 0 is a zero pixel.
            u32* p32 = static_cast<u32*>(pcx_LoadImage(name, 32));
            ASSERT_NE(p32, nullptr);
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(p32[i], px[i] ? rgbOf(g_PcxState.palette + px[i] * 3) : 0u) << "pixel " << i;
            // px is kept until here because its indices tell which 32-bit pixels should be 0.
            mem_FreeMem(p32);
            mem_FreeMem(px);
        }
    }
    expectArenasBack();
}

TEST_F(PcxTest, PcxRunsLinePaddingAndConversionTables) {
    // Width 3 stored with 4 bytes per line loads as 4 pixels wide. The stream runs on
    // across lines; 0xC0 gives one copy of its byte.
    std::vector<u8> f = pcxFile(4, 2, {0xC3, 9, 0xC0, 7, 0xC5, 200, 1});
    fixture_Put16(f, 8, 2);  // xmax: 3 pixels of picture
    ASSERT_TRUE(writeBytes("w3.pcx", f));
    u8* px = static_cast<u8*>(pcx_LoadImage8("w3.pcx"));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(g_PcxState.width, 4);
    EXPECT_EQ(g_PcxState.height, 2);
    EXPECT_EQ(g_PcxState.size, 8u);
    // 0xC3 gives three 9s and 0xC0 one 7, which fills the first line. The run of five 200s finds
    // only four places left, so it is cut at the end of the image and the last byte, 1, does not
    // appear.
    const u8 want[8] = {9, 9, 9, 7, 200, 200, 200, 200};
    EXPECT_EQ(0, memcmp(px, want, 8));
    // Green of entry 200: 255 - 200 = 55.
    EXPECT_EQ(g_PcxState.palette[3 * 200 + 1], 55);
    mem_FreeMem(px);

    // 32 bits with masks 0xFF0000, 0xFF00, 0xFF: 0x00RRGGBB, and index 0 gives 0.
    f = pcxFile(3, 1, {0, 1, 0xC1, 0xFF});
    ASSERT_TRUE(writeBytes("t.pcx", f));
    pcx_SetMasks32(0xFF0000, 0xFF00, 0xFF);
    u32* p32 = static_cast<u32*>(pcx_LoadImage("t.pcx", 32));
    ASSERT_NE(p32, nullptr);
    // Palette entry 0 is {0, 255, 0x5A}, so a plain lookup would give 0x00FF5A; the zero shows
    // that index 0 is treated apart.
    EXPECT_EQ(p32[0], 0u);
    EXPECT_EQ(p32[1], 0x01FE5Bu);
    EXPECT_EQ(p32[2], 0xFF00A5u);
    EXPECT_EQ(g_PcxTable32[0], 0u);
    EXPECT_EQ(mem_GetTag(p32), std::string("PCX Image"));
    mem_FreeMem(p32);
    // Masks in other places: 0x0000FF red, 0xFF000000 blue.
    pcx_SetMasks32(0xFF, 0xFF00, 0xFF000000);
    // shift is the position of the mask's lowest bit and width its number of bits, so 0xFF000000
    // gives 24 and 8.
    EXPECT_EQ(g_PcxState.format32.blue.shift, 24u);
    EXPECT_EQ(g_PcxState.format32.blue.width, 8u);
    p32 = static_cast<u32*>(pcx_LoadImage("t.pcx", 32));
    ASSERT_NE(p32, nullptr);
    // Entry 1 again: red 0x01 in the lowest byte, green 0xFE above it, blue 0x5B in the top byte.
    EXPECT_EQ(p32[1], 0x5B00FE01u);
    mem_FreeMem(p32);
    // 16 bits, 5-5-5.
    pcx_SetMasks16(0x7C00, 0x03E0, 0x001F);
    EXPECT_EQ(g_PcxState.format16.green.shift, 5u);
    EXPECT_EQ(g_PcxState.format16.green.width, 5u);
    u16* p16 = static_cast<u16*>(pcx_LoadImage("t.pcx", 16));
    ASSERT_NE(p16, nullptr);
    // Index 255 gives 31, 0 and 20, which pack to 0x7C14.
    EXPECT_EQ(p16[2], (0xFF >> 3) << 10 | (0x00 >> 3) << 5 | (0xA5 >> 3));
    mem_FreeMem(p16);
    // With no masks every entry is 0.
    pcx_Init();
    p32 = static_cast<u32*>(pcx_LoadImage("t.pcx", 32));
    ASSERT_NE(p32, nullptr);
    EXPECT_EQ(p32[1] | p32[2], 0u);
    mem_FreeMem(p32);

    // The same file from memory.
    void* out = reinterpret_cast<void*>(1);
    u8* m = static_cast<u8*>(PCXReadImageBuffer(f.data(), static_cast<u32>(f.size()), 8, &out));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(out, m);
    EXPECT_EQ(m[2], 0xFF);
    // This tag differs in case from the "PCX Image" of blocks loaded from disk.
    EXPECT_EQ(mem_GetTag(m), std::string("PCX IMAGE"));
    mem_FreeMem(m);
    std::vector<u8> bmp = bmpFile(1, 1, 24, 0, {1, 2, 3, 0});
    EXPECT_EQ(PCXReadImageBuffer(bmp.data(), static_cast<u32>(bmp.size()), 8, &out), nullptr);
    EXPECT_EQ(out, nullptr);
    expectArenasBack();
}

TEST_F(PcxTest, BmpRowsHonourPaddingOrderAndSmallDepths) {
    // 3 pixels of 8 bits: rows of 4 bytes, bottom up.
    std::vector<u8> f = bmpFile(3, 2, 8, 4, {1, 2, 3, 0xEE, 0, 1, 2, 0xEE});
    ASSERT_TRUE(writeBytes("p.bmp", f));
    u8* px = static_cast<u8*>(pcx_LoadImage8("p.bmp"));
    ASSERT_NE(px, nullptr);
    const u8 want[6] = {0, 1, 2, 1, 2, 3};
    EXPECT_EQ(0, memcmp(px, want, 6));
    EXPECT_EQ(g_PcxState.colours, 4u);
    // The file stores entry 3 as blue 9, green 6, red 3; the module palette holds it in red,
    // green, blue order.
    EXPECT_EQ(g_PcxState.palette[3 * 3 + 0], 3);  // red of entry 3
    EXPECT_EQ(g_PcxState.palette[3 * 3 + 2], 9);  // blue
    mem_FreeMem(px);
    // 4 bits: kept packed at the file's own depth, rows top down.
    f = bmpFile(3, 2, 4, 16, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0});
    put32(f, 46, 0);  // 0 colours used: all 16
    ASSERT_TRUE(writeBytes("q.bmp", f));
    // 32 bits are asked for, but a 4-bit picture is not expanded, so outputDepth reports 4 and
    // callers have to check it.
    px = static_cast<u8*>(pcx_LoadImage("q.bmp", 32));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(g_PcxState.outputDepth, 4u);
    EXPECT_EQ(g_PcxState.colours, 16u);
    // Three 4-bit pixels take 2 bytes, and the two padding bytes of each row are dropped: 2 x 2 =
    // 4.
    EXPECT_EQ(g_PcxState.size, 4u);
    const u8 packed[4] = {0x45, 0x60, 0x12, 0x30};
    EXPECT_EQ(0, memcmp(px, packed, 4));
    mem_FreeMem(px);
    expectArenasBack();
}

TEST_F(PcxTest, SavedFilesFollowTheEncodingRulesAndReadBack) {
    // One row: a run of 3, a lone byte of 192 or more, a lone byte closing the row.
    g_PcxState.width = 5;
    g_PcxState.height = 2;
    u8 pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<u8>(i * 7);
    memcpy(g_PcxState.palette, pal, sizeof pal);
    const u8 px[10] = {5, 5, 5, 200, 7, 1, 2, 2, 2, 2};
    ASSERT_EQ(pcx_SaveImage8("s.pcx", px), 0);
    std::vector<u8> f = fixture_Bytes("s.pcx");
    // Header, encoded data, then the marker byte with 768 bytes of palette: 906 in all.
    ASSERT_EQ(f.size(), 128u + 9u + 769u);
    // The bounds are inclusive, so 5 x 2 pixels are stored as xmax 4 and ymax 1.
    const u8 head[] = {10, 5, 1, 8, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(f.data(), head, sizeof head));
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66], 5);
    EXPECT_EQ(f[68], 1);
    EXPECT_EQ(f[70], 12);
    EXPECT_EQ(f[72], 10);
    // The first row becomes C3 5, C1 200, C1 7: the 7 is below 192 but closes the row, so it still
    // gets a count. The 1 of the second row is followed by more pixels and stays bare. After these
    // 9 bytes come the marker and the first palette byte.
    const u8 data[] = {0xC3, 5, 0xC1, 200, 0xC1, 7, 1, 0xC4, 2, 12, 0};
    EXPECT_EQ(0, memcmp(&f[128], data, sizeof data));
    EXPECT_EQ(g_PcxState.writtenBytes, 9u);
    // Red of entry 100: 2100 cut to a byte is 52.
    EXPECT_EQ(f[128 + 9 + 1 + 3 * 100], static_cast<u8>(300 * 7));

    // Long rows: runs stop at 63.
    std::vector<u8> wide(150 * 3, 0x21);
    for (int i = 0; i < 150; ++i) wide[150 + i] = static_cast<u8>(i);
    g_PcxState.width = 150;
    g_PcxState.height = 3;
    ASSERT_EQ(pcx_SaveImage8("w.pcx", wide.data()), 0);
    pcx_Init();
    u8* back = static_cast<u8*>(pcx_LoadImage8("w.pcx"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(g_PcxState.width, 150);
    EXPECT_EQ(0, memcmp(back, wide.data(), wide.size()));
    mem_FreeMem(back);
    // A second reader is asked where available, because a mistake shared by the module's own
    // writer and loader would survive the round trip.
    if (!fixture_Magick().empty()) {
        ASSERT_TRUE(fixture_Convert("w.pcx -depth 8 rgb:w.rgb"));
        std::vector<u8> m = fixture_Bytes("w.rgb");
        ASSERT_EQ(m.size(), wide.size() * 3);
        for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(rgbOf(&m[i * 3]), rgbOf(pal + wide[i] * 3)) << i;
    }

    // Nothing to write: the old file stays.
    ASSERT_TRUE(test_WriteFile("keep.pcx", "precious"));
    // Each refusal has a single cause: here the dimensions are still valid and only the pixels are
    // null, below the pixels are valid and the width is 0.
    EXPECT_EQ(pcx_SaveImage8("keep.pcx", nullptr), -1);
    g_PcxState.width = 0;
    EXPECT_EQ(pcx_SaveImage8("keep.pcx", wide.data()), -1);
    EXPECT_EQ(test_ReadFile("keep.pcx"), "precious");
    expectArenasBack();
}

TEST_F(PcxTest, HalvingAndAlphaPairs) {
    g_PcxState.width = 4;
    g_PcxState.height = 3;
    u8 px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Works in place and keeps the top left pixel of each 2 x 2 block, with no averaging. The odd
    // third row is dropped, as 3 / 2 = 1.
    pcx_HalveImage8(px);
    EXPECT_EQ(g_PcxState.width, 2);
    EXPECT_EQ(g_PcxState.height, 1);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 3);

    // Colour 4x2, alpha only 2x1: the rest of the alpha is 0.
    ASSERT_TRUE(writeBytes("col.pcx", pcxFile(4, 2, {1, 2, 3, 4, 5, 6, 7, 8})));
    ASSERT_TRUE(writeBytes("alf.pcx", pcxFile(2, 1, {0xC2, 0x80})));
    u8* pairs = static_cast<u8*>(pcx_LoadAlphaImage("col.pcx", "alf.pcx"));
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(mem_GetTag(pairs), std::string("alpha image"));
    // The dimensions left behind are those of the colour picture, not of the smaller alpha.
    EXPECT_EQ(g_PcxState.width, 4);
    // Each pixel takes two bytes, colour then alpha, so 4 x 2 pixels give 16.
    const u8 want[16] = {1, 0x80, 2, 0x80, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
    EXPECT_EQ(0, memcmp(pairs, want, 16));
    mem_FreeMem(pairs);
    // Either file may be the missing one; the arena check below also covers the picture that did
    // load.
    EXPECT_EQ(pcx_LoadAlphaImage("col.pcx", "none.pcx"), nullptr);
    EXPECT_EQ(pcx_LoadAlphaImage("none.pcx", "alf.pcx"), nullptr);
    expectArenasBack();
}

// A 1-bit or 4-bit BMP stays packed: its block holds fewer than width x height bytes, so
// nothing that takes one byte per pixel may read it as such.
TEST_F(PcxTest, PackedBmpImagesAreNotReadAsBytesPerPixel) {
    // 32 x 4 pixels of 1 bit: rows of 4 bytes, 16 bytes in all for 128 pixels.
    ASSERT_TRUE(writeBytes("bits.bmp", bmpFile(32, 4, 1, 2, std::vector<u8>(16, 0xA5))));
    // 0xE0 is 0xC0 + 32, a run that fills one whole line, so four pairs make the four lines.
    ASSERT_TRUE(writeBytes("alf.pcx", pcxFile(32, 4, {0xE0, 0x80, 0xE0, 0x80, 0xE0, 0x80, 0xE0, 0x80})));
    ASSERT_TRUE(writeBytes("col.pcx", pcxFile(32, 4, {0xE0, 0x11, 0xE0, 0x11, 0xE0, 0x11, 0xE0, 0x11})));
    // The packed picture is tried in both places, each time with a usable partner, so only its
    // depth can cause the refusal.
    EXPECT_EQ(pcx_LoadAlphaImage("bits.bmp", "alf.pcx"), nullptr);
    EXPECT_EQ(pcx_LoadAlphaImage("col.pcx", "bits.bmp"), nullptr);
    expectArenasBack();

    u8* px = static_cast<u8*>(pcx_LoadImage8("bits.bmp"));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(g_PcxState.size, 16u);
    // The save has to fail before the file is created, not leave a partial one behind.
    EXPECT_EQ(pcx_SaveImage8("bits.pcx", px), -1);
    EXPECT_FALSE(std::filesystem::exists("bits.pcx"));
    // Halving leaves a packed picture's dimensions and size as they were.
    pcx_HalveImage8(px);
    EXPECT_EQ(g_PcxState.width, 32);
    EXPECT_EQ(g_PcxState.height, 4);
    EXPECT_EQ(g_PcxState.size, 16u);
    mem_FreeMem(px);

    // The same pictures at one byte per pixel still pair up.
    u8* pairs = static_cast<u8*>(pcx_LoadAlphaImage("col.pcx", "alf.pcx"));
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[0], 0x11);
    // 128 pixels at two bytes each: index 255 is the alpha of the last one.
    EXPECT_EQ(pairs[255], 0x80);
    mem_FreeMem(pairs);
    expectArenasBack();
}
TEST_F(PcxTest, HostileFilesAreRefusedWithoutReadingPastThem) {
    // A valid 78-byte file: 9 bytes of pixels per row padded to 12, twice, after 54 of headers.
    // Most BMP cases below change one thing in it.
    std::vector<u8> good = bmpFile(3, 2, 24, 0, std::vector<u8>(24, 7));
    struct Case {
        const char* what;
        std::vector<u8> file;
        // The depth asked of the loader, not the one stored in the file.
        u32 depth;
    };
    auto bmpWith = [&](size_t at, u32 v) {
        std::vector<u8> f = good;
        put32(f, at, v);
        return f;
    };
    // Some limits in numbers: a one-plane PCX needs 128 + 769 = 897 bytes, so 800 is too short;
    // 200 colours would end the palette at 54 + 800 = 854 in a file of 62 bytes; a height of -2^31
    // has no positive counterpart in 32 bits.
    const std::vector<Case> cases = {
        {"neither PCX nor BMP", {'G', 'I', 'F', '8', '9', 'a'}, 8},
        {"PCX under its header and palette", [] { auto f = pcxFile(2, 1, {1, 2}); f.resize(800); return f; }(), 8},
        {"PCX of three planes", pcxFile(2, 1, {1, 2, 3, 4, 5, 6}, 3), 8},
        {"PCX ymax before ymin", [] { auto f = pcxFile(2, 1, {1, 2}); fixture_Put16(f, 6, 5); return f; }(), 8},
        {"PCX of zero bytes per line", [] { auto f = pcxFile(2, 1, {1, 2}); fixture_Put16(f, 66, 0); return f; }(), 8},
        {"BMP cut in its rows", std::vector<u8>(good.begin(), good.end() - 1), 32},
        {"BMP cut in its header", std::vector<u8>(good.begin(), good.begin() + 40), 32},
        {"BMP with 1000 colours", [&] { auto f = bmpFile(3, 2, 8, 0, std::vector<u8>(8, 1)); put32(f, 46, 1000); return f; }(), 8},
        {"BMP palette past the end", [&] { auto f = bmpFile(3, 2, 8, 0, std::vector<u8>(8, 1)); put32(f, 46, 200); return f; }(), 8},
        {"run-length BMP", bmpFile(3, 2, 8, 2, std::vector<u8>(8, 1), 1), 8},
        {"16-bit BMP", [&] { auto f = good; fixture_Put16(f, 28, 16); return f; }(), 32},
        {"BMP of width 0", bmpWith(18, 0), 32},
        {"BMP of height -2^31", bmpWith(22, 0x80000000u), 32},
        {"BMP wider than the file", bmpWith(18, 0x7FFFFFFF), 32},
        {"BMP information header too short", bmpWith(14, 12), 32},
        {"24-bit BMP as 8 bits", good, 8},
        {"a depth of 12", good, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes("bad.img", c.file));
        EXPECT_EQ(pcx_LoadImage("bad.img", c.depth), nullptr);
    }
    // A header asking for more than the arena: "No Mem", nothing taken.
    std::vector<u8> huge = pcxFile(2, 1, {1, 2});
    // 65535 bytes per line and 65535 lines come just under 2^32 pixels, so four bytes for each no
    // longer fit in a u32.
    fixture_Put16(huge, 66, 65535);
    fixture_Put16(huge, 10, 65534);
    ASSERT_TRUE(writeBytes("huge.pcx", huge));
    EXPECT_EQ(pcx_LoadImage("huge.pcx", 32), nullptr);
    EXPECT_EQ(PCXReadImageBuffer(huge.data(), static_cast<u32>(huge.size()), 32, nullptr), nullptr);
    expectArenasBack();

    // Every cut of real files, from memory and from disk.
    if (fixture_Magick().empty()) GTEST_SKIP() << "ImageMagick is needed for the rest";
    TestPicture few = fixture_Picture(9, 5, PictureKind::Few);
    ASSERT_TRUE(make(few, false, "-type Palette", "cut.pcx"));
    ASSERT_TRUE(make(few, false, "-type Palette -compress None", "BMP3:cut8.bmp"));
    ASSERT_TRUE(make(few, false, "-type TrueColor", "BMP3:cut24.bmp"));
    for (const char* name : {"cut.pcx", "cut8.bmp", "cut24.bmp"}) {
        std::vector<u8> whole = fixture_Bytes(name);
        // Both ends are included: length 0 is an empty file, the last pass the whole one.
        for (size_t n = 0; n <= whole.size(); ++n) {
            // A fresh vector of exactly n bytes, so that nothing of the whole file lies behind the
            // cut.
            std::vector<u8> cut(whole.begin(), whole.begin() + static_cast<long>(n));
            for (u32 depth : {8u, 32u}) {
                // Success is not judged, as some cuts may still decode; a block that does come
                // back must be freed or the arena check fails.
                if (void* p = PCXReadImageBuffer(cut.data(), static_cast<u32>(n), depth, nullptr)) mem_FreeMem(p);
            }
            // Disk runs happen for lengths 0, 7, 14 and so on, and for the complete file.
            if (n % 7 && n != whole.size()) continue;  // the disk path on a share of the cuts
            ASSERT_TRUE(writeBytes("cut.img", cut));
            for (u32 depth : {8u, 16u, 32u})
                if (void* p = pcx_LoadImage("cut.img", depth)) mem_FreeMem(p);
        }
    }
    expectArenasBack();
}

TEST_F(PcxTest, DebugNamesOfImageBlocksAreCutToTheirBlock) {
    ASSERT_TRUE(writeBytes("a-rather-long-image-file-name-for-a-tag.pcx", pcxFile(2, 1, {1, 2})));
    g_DebugLevels.pcxMgr = 2;
    void* p = pcx_LoadImage8("a-rather-long-image-file-name-for-a-tag.pcx");
    // Put back before the assertion, which would otherwise leave the function with the level still
    // raised for later tests.
    g_DebugLevels.pcxMgr = 0;
    ASSERT_NE(p, nullptr);
    // The prefix of 4 characters and 27 of the name make 31, which with the closing zero fill 32
    // bytes.
    EXPECT_EQ(std::string(mem_GetTag(p)), "<<< a-rather-long-image-file-na");
    mem_FreeMem(p);
}

}  // namespace
