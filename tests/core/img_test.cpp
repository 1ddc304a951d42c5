/*
 * Checks the picture readers and writers by decoding files and comparing the records, pixel by
 * pixel, with pictures known beforehand. The input comes from two sides: files that ImageMagick
 * converts from generated pictures, and byte vectors built by hand where one exact field, packet
 * or fault matters. Tests work in the folder and arenas that ImageTest sets up, and it notes the
 * block counts at the start. A test that ends with expectArenasBack must first have freed each
 * record that still holds pixels, or the counts differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "core/pff.h"
#include "tests/core/img_fixture.h"

namespace {

// A PCX file: header, the given run-length data, then the palette (marker and triples)
// unless `palette` is false.
std::vector<u8> pcxFile(int w, int h, int bpl, int planes, const std::vector<u8>& data, bool palette = true) {
    // The caller is responsible for data that fits the header. Nothing is checked here, so short
    // or contradictory files can be built on purpose.
    std::vector<u8> f = fixture_PcxHeader(w, h, bpl, planes);
    f.insert(f.end(), data.begin(), data.end());
    if (palette) {
        f.push_back(12);
        // The three channels of an entry run differently, so swapped channels show up: entry 7 is
        // 7, 248, 21. With the marker byte the block is 769 bytes, and it closes the file.
        for (int i = 0; i < 256; ++i) {
            f.push_back(static_cast<u8>(i));
            f.push_back(static_cast<u8>(255 - i));
            f.push_back(static_cast<u8>(i * 3));
        }
    }
    return f;
}

// A TGA file: header, identification field, colour map, pixel data.
std::vector<u8> tgaFile(int type, int w, int h, int depth, int descriptor, const std::vector<u8>& data,
                        const std::vector<u8>& map = {}, int mapFirst = 0, int idLength = 0) {
    // Fields that are not set stay zero. A map is taken to hold three bytes per entry, so its
    // length field is the vector size divided by 3, and an empty map also clears the map flag and
    // the entry depth.
    std::vector<u8> f(18, 0);
    f[0] = static_cast<u8>(idLength);
    f[1] = map.empty() ? 0 : 1;
    f[2] = static_cast<u8>(type);
    fixture_Put16(f, 3, static_cast<u32>(mapFirst));
    fixture_Put16(f, 5, static_cast<u32>(map.size() / 3));
    f[7] = map.empty() ? 0 : 24;
    fixture_Put16(f, 12, static_cast<u32>(w));
    fixture_Put16(f, 14, static_cast<u32>(h));
    f[16] = static_cast<u8>(depth);
    f[17] = static_cast<u8>(descriptor);
    // The identification bytes lie between the header and the colour map, so a reader that forgets
    // to skip them takes letters for colours.
    f.insert(f.end(), static_cast<size_t>(idLength), 'i');
    f.insert(f.end(), map.begin(), map.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Both helpers return 0xRRGGBB so that different layouts can be compared: this one for bytes
// stored red first, bgrOf for bytes stored blue first, as in the palette of an Image8. The bytes
// 1, 2, 3 give 0x010203 here and 0x030201 there.
u32 rgbOf(const u8* p) { return static_cast<u32>(p[0]) << 16 | p[1] << 8 | p[2]; }
u32 bgrOf(const u8* p) { return static_cast<u32>(p[2]) << 16 | p[1] << 8 | p[0]; }

class ImgTest : public ImageTest {};

// ---- Files written by another program ------------------------------------------------

enum class Reader { Tga32, Tga8, Pcx8, Pcx32 };

// One row of the table: which picture to generate, how convert should store it, what the header
// must then say, and which readers have to return the original.
struct Foreign {
    const char* what;
    PictureKind kind;
    const char* options;
    const char* ext;
    int type;      // TGA image type, or PCX planes
    int topDown;   // TGA descriptor bit 5 expected (-1: not a TGA)
    // Lists only the readers that decode this layout to the picture. The 32-bit TGA reader is left
    // out for types 9 and 11, and the 8-bit one for the true-colour types 2 and 10.
    std::vector<Reader> readers;
};

// ImageMagick keeps a TGA's origin as a tag beside its rows: -orient sets the descriptor
// bit without moving rows, so a bottom-up file of the picture takes -flip as well.
const std::vector<Foreign> kForeign = {
    {"TGA 1 bottom-up", PictureKind::Few, "-type Palette -flip -orient BottomLeft", "tga", 1, 0, {Reader::Tga32, Reader::Tga8}},
    {"TGA 1 top-down", PictureKind::Few, "-type Palette -orient TopLeft", "tga", 1, 1, {Reader::Tga32, Reader::Tga8}},
    {"TGA 2 bottom-up", PictureKind::Colour, "-type TrueColor -flip -orient BottomLeft", "tga", 2, 0, {Reader::Tga32}},
    {"TGA 2 top-down", PictureKind::Colour, "-type TrueColor -orient TopLeft", "tga", 2, 1, {Reader::Tga32}},
    {"TGA 3 bottom-up", PictureKind::Grey, "-type Grayscale -flip -orient BottomLeft", "tga", 3, 0, {Reader::Tga32, Reader::Tga8}},
    {"TGA 3 top-down", PictureKind::Grey, "-type Grayscale -orient TopLeft", "tga", 3, 1, {Reader::Tga32, Reader::Tga8}},
    {"TGA 9 bottom-up", PictureKind::Few, "-type Palette -compress RLE -flip -orient BottomLeft", "tga", 9, 0, {Reader::Tga8}},
    {"TGA 9 top-down", PictureKind::Few, "-type Palette -compress RLE -orient TopLeft", "tga", 9, 1, {Reader::Tga8}},
    {"TGA 10 bottom-up", PictureKind::Colour, "-type TrueColor -compress RLE -flip -orient BottomLeft", "tga", 10, 0, {Reader::Tga32}},
    {"TGA 10 top-down", PictureKind::Colour, "-type TrueColor -compress RLE -orient TopLeft", "tga", 10, 1, {Reader::Tga32}},
    {"TGA 11 bottom-up", PictureKind::Grey, "-type Grayscale -compress RLE -flip -orient BottomLeft", "tga", 11, 0, {Reader::Tga8}},
    {"TGA 11 top-down", PictureKind::Grey, "-type Grayscale -compress RLE -orient TopLeft", "tga", 11, 1, {Reader::Tga8}},
    {"PCX 8-bit", PictureKind::Few, "-type Palette", "pcx", 1, -1, {Reader::Pcx8, Reader::Pcx32}},
    {"PCX 24-bit", PictureKind::Colour, "-type TrueColor", "pcx", 3, -1, {Reader::Pcx32}},
};

// Compares a decoded picture with the original; the first difference is reported.
void expectPicture(const TestPicture& want, const char* what, int w, int h, const std::function<u32(int, int)>& rgbAt) {
    // The sizes are compared first because rgbAt indexes the decoded pixels without a check of its
    // own. A mismatch leaves the function before the loops can read outside them.
    ASSERT_EQ(w, want.w) << what;
    ASSERT_EQ(h, want.h) << what;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u32 got = rgbAt(x, y);
            if (got != rgbOf(want.at(x, y))) {
                // Stops at the first wrong pixel, since a wrong row order or channel order would
                // otherwise report nearly the whole picture.
                ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") is " << std::hex << got << ", want "
                              << rgbOf(want.at(x, y));
                return;
            }
        }
}

TEST_F(ImgTest, FilesFromAnotherProgramDecodeToTheOriginalPicture) {
    // An odd width with short rows, and a wide one whose runs pass the coders' limits.
    for (auto [w, h] : {std::pair{37, 23}, std::pair{131, 4}}) {
        for (const Foreign& f : kForeign) {
            SCOPED_TRACE(std::string(f.what) + " " + std::to_string(w) + "x" + std::to_string(h));
            // The picture depends only on size and kind, so the same object serves as convert's
            // input and as the expected result.
            TestPicture pic = fixture_Picture(w, h, f.kind);
            std::string name = std::string("fixture.") + f.ext;
            ASSERT_TRUE(make(pic, f.kind == PictureKind::Grey, f.options, name));
            std::vector<u8> file = fixture_Bytes(name);
            // 128 bytes cover the header bytes read next: 2 and 17 of a TGA, 65 of a PCX.
            ASSERT_GE(file.size(), 128u);
            if (f.topDown >= 0) {
                // Confirms that the file really has the layout named in the table. If convert
                // chose another one, the pixels could still match while the intended branch of the
                // reader was never run.
                ASSERT_EQ(file[2], f.type) << "convert made another TGA type";
                ASSERT_EQ((file[17] >> 5) & 1, f.topDown) << "convert made the other row order";
            } else {
                ASSERT_EQ(file[65], f.type) << "convert made another PCX depth";
            }
            for (Reader r : f.readers) {
                if (r == Reader::Tga32 || r == Reader::Pcx32) {
                    // A zeroed record owns no pixels, so the loader finds nothing old to release.
                    Image32 img{};
                    ASSERT_EQ(r == Reader::Tga32 ? img_LoadTgaEx(&img, name.c_str()) : img_LoadPcx32Ex(&img, name.c_str()), IMG_OK);
                    // None of these files is expected to bring transparency, so each pixel must
                    // come out opaque. The comparison below masks the alpha off and would not
                    // notice a wrong one.
                    for (i32 i = 0; i < img.pixelCount; ++i) ASSERT_EQ(img.pixels[i] >> 24, 0xFFu) << "alpha of pixel " << i;
                    expectPicture(pic, "32-bit", img.width, img.height,
                                  [&](int x, int y) { return img.pixels[y * img.width + x] & 0xFFFFFF; });
                    img_FreeImage32(&img);
                } else {
                    Image8 img{};
                    ASSERT_EQ(r == Reader::Tga8 ? img_LoadTga8Ex(&img, name.c_str()) : img_LoadPcx8Ex(&img, name.c_str()), IMG_OK);
                    const bool grey = f.kind == PictureKind::Grey;
                    expectPicture(pic, "8-bit", img.width, img.height, [&](int x, int y) {
                        u8 v = img.pixels[y * img.width + x];
                        // A grey file stores the level itself, and multiplying by 0x010101 copies
                        // it into the three channels: 0xC7 becomes 0xC7C7C7. Otherwise the byte is
                        // an index into four-byte palette entries.
                        return grey ? static_cast<u32>(v) * 0x010101u : bgrOf(img.palette + v * 4);
                    });
                    EXPECT_EQ(img.pixelCount, w * h);
                    img_FreeImage8(&img);
                }
            }
        }
    }
    expectArenasBack();
}

// ---- The PCX writers -----------------------------------------------------------------

TEST_F(ImgTest, PcxWritersRoundTripAndOtherProgramsReadTheirFiles) {
    // 37 and 3 are odd, so their lines need a padding byte. 200 is wide enough for one line to
    // hold a run that does not fit in a single packet.
    for (auto [w, h] : {std::pair{37, 23}, std::pair{3, 2}, std::pair{200, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // 8-bit: runs over 63, lone bytes with both top bits set, index 0.
        Image8 src{};
        ASSERT_EQ(img_CreateImage8(&src, w, h), IMG_OK);
        // Seventy equal bytes exceed the 63 that one PCX packet can count, so the run has to be
        // split, for instance into 63 and 7. 0xC7 looks like a packet's count byte and has to be
        // written behind a count even when it stands alone.
        for (int i = 0; i < w * h; ++i) src.pixels[i] = static_cast<u8>(i % 100 < 70 ? 0x11 : i % 3 ? 0xC7 : i * 5);
        for (int i = 0; i < 256; ++i) {
            src.palette[i * 4 + 0] = static_cast<u8>(i);       // blue
            src.palette[i * 4 + 1] = static_cast<u8>(i * 7);   // green
            src.palette[i * 4 + 2] = static_cast<u8>(255 - i);  // red
        }
        // With no palette argument the writer takes the palette of the image itself.
        ASSERT_EQ(img_SavePcx8(&src, "out8.pcx", nullptr), 0);
        std::vector<u8> file = fixture_Bytes("out8.pcx");
        // The least size is the 128-byte header plus the palette block of a marker and 768 colour
        // bytes, so the index 769 from the end, used below, is valid.
        ASSERT_GE(file.size(), 128u + 769u);
        EXPECT_EQ(file[65], 1);
        // Rounds up to an even count: 37 gives 38, 3 gives 4, and 200 stays 200.
        EXPECT_EQ(file[66] | file[67] << 8, (w + 1) & ~1);  // bytes per line: even
        EXPECT_EQ(file[file.size() - 769], 12);
        Image8 back{};
        ASSERT_EQ(img_LoadPcx8Ex(&back, "out8.pcx"), IMG_OK);
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        EXPECT_EQ(0, memcmp(back.pixels, src.pixels, static_cast<size_t>(w * h)));
        EXPECT_EQ(0, memcmp(back.palette, src.palette, IMG_PALETTE_BYTES));

        // 24-bit.
        Image32 rgb{};
        ASSERT_EQ(img_CreateImage32(&rgb, w, h), IMG_OK);
        // The format stores no alpha and the reader returns 0xFF, so the source is made opaque and
        // whole words can be compared. The product can pass 24 bits, but the excess only meets
        // alpha bits that are already set. Each fifth pixel is 0xC0 in all planes, which again
        // needs a count byte.
        for (int i = 0; i < w * h; ++i) rgb.pixels[i] = 0xFF000000u | static_cast<u32>(i % 5 ? i * 0x10305 : 0xC0C0C0);
        ASSERT_EQ(img_SavePcx24(&rgb, "out24.pcx"), 0);
        Image32 back32{};
        ASSERT_EQ(img_LoadPcx32Ex(&back32, "out24.pcx"), IMG_OK);
        ASSERT_EQ(back32.width, w);
        EXPECT_EQ(0, memcmp(back32.pixels, rgb.pixels, static_cast<size_t>(w * h) * 4));

        // ImageMagick reads both as the same pictures.
        if (!fixture_Magick().empty()) {
            // The rgb output is bare, three bytes per pixel without a header. Reading through
            // another program catches an error that the writer and reader here share and that
            // cancels out in the round trip.
            ASSERT_TRUE(fixture_Convert("out8.pcx -depth 8 rgb:out8.rgb"));
            ASSERT_TRUE(fixture_Convert("out24.pcx -depth 8 rgb:out24.rgb"));
            std::vector<u8> m8 = fixture_Bytes("out8.rgb"), m24 = fixture_Bytes("out24.rgb");
            ASSERT_EQ(m8.size(), static_cast<size_t>(w * h * 3));
            ASSERT_EQ(m24.size(), static_cast<size_t>(w * h * 3));
            for (int i = 0; i < w * h; ++i) {
                // The file's colours must equal those found through the source's indices, so this
                // checks the pixel data and the stored palette together.
                ASSERT_EQ(rgbOf(&m8[i * 3]), bgrOf(src.palette + src.pixels[i] * 4)) << i;
                ASSERT_EQ(rgbOf(&m24[i * 3]), rgb.pixels[i] & 0xFFFFFF) << i;
            }
        }
        img_FreeImage8(&src);
        img_FreeImage8(&back);
        img_FreeImage32(&rgb);
        img_FreeImage32(&back32);
    }
    expectArenasBack();
}

TEST_F(ImgTest, PcxWriterPalettesAndWidthsPastTheOldLineBuffer) {
    Image8 img{};
    ASSERT_EQ(img_CreateImage8(&img, 5, 1), IMG_OK);
    u32 pal[256];
    // A palette passed in is one word per entry with red in the third byte. Entry 7 is 0x000700AB
    // and must reach the file as 7, 0, 0xAB.
    for (int i = 0; i < 256; ++i) pal[i] = static_cast<u32>(i) << 16 | 0x0000AB;
    ASSERT_EQ(img_SavePcx8(&img, "given.pcx", pal), 0);
    std::vector<u8> f = fixture_Bytes("given.pcx");
    ASSERT_GE(f.size(), 769u);
    // The 768 colour bytes are the last thing in the file, so they are found from its end whatever
    // length the pixel data has.
    const u8* p = &f[f.size() - 768];
    EXPECT_EQ(p[3 * 7 + 0], 7);
    EXPECT_EQ(p[3 * 7 + 1], 0);
    EXPECT_EQ(p[3 * 7 + 2], 0xAB);
    // Without any palette the file ends with the pixels: 6 bytes per line are one run.
    img.palette = nullptr;
    // A width of 5 is padded to 6 bytes, and as one run they take a count byte and a value byte
    // after the 128-byte header. The palette lies in the pixel block, so clearing the pointer
    // beforehand loses no memory.
    ASSERT_EQ(img_SavePcx8(&img, "bare.pcx", nullptr), 0);
    EXPECT_EQ(fixture_Bytes("bare.pcx").size(), 128u + 2u);
    img_FreeImage8(&img);

    // 24-bit lines used to be built in a fixed 4096-byte buffer.
    Image32 wide{};
    // Three planes of 3002 bytes make a line of 9006 bytes, well past 4096.
    ASSERT_EQ(img_CreateImage32(&wide, 3001, 2), IMG_OK);
    // The multiplication wraps at 32 bits and the shift leaves 24, giving scattered colours with
    // few runs, so the encoder mostly has to write single bytes.
    for (int i = 0; i < 3001 * 2; ++i) wide.pixels[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u >> 8);
    ASSERT_EQ(img_SavePcx24(&wide, "wide.pcx"), 0);
    Image32 back{};
    ASSERT_EQ(img_LoadPcx32Ex(&back, "wide.pcx"), IMG_OK);
    EXPECT_EQ(0, memcmp(back.pixels, wide.pixels, 3001u * 2 * 4));
    img_FreeImage32(&wide);
    img_FreeImage32(&back);
    expectArenasBack();
}

TEST_F(ImgTest, WritersWithNothingToWriteLeaveTheFileAlone) {
    ASSERT_TRUE(test_WriteFile("keep.pcx", "precious"));
    Image8 none8{};
    Image32 none32{};
    // The return codes separate the causes: 2 for a record without pixels, 3 for no line memory, 1
    // for a file that cannot be created. The first two must be found before the file is opened,
    // because opening it for writing would empty it.
    EXPECT_EQ(img_SavePcx8(&none8, "keep.pcx", nullptr), 2);
    EXPECT_EQ(img_SavePcx24(&none32, "keep.pcx"), 2);
    EXPECT_EQ(test_ReadFile("keep.pcx"), "precious");

    // No TEMPMEM for the line: 3, and again nothing touched.
    Image32 img{};
    ASSERT_EQ(img_CreateImage32(&img, 3000, 1), IMG_OK);
    // Blocks of 4096 bytes are taken until one is refused, so no free piece that large remains,
    // while a line of 3000 pixels needs about 9000 bytes.
    std::vector<void*> hog;
    while (void* p = mem_GetTempMem(4096)) hog.push_back(p);
    EXPECT_EQ(img_SavePcx24(&img, "keep.pcx"), 3);
    // The blocks go back before the next save, which needs its line buffer in order to get as far
    // as creating the file. Otherwise it would return 3 again instead of 1.
    for (void* p : hog) mem_FreeTempMem(p);
    EXPECT_EQ(test_ReadFile("keep.pcx"), "precious");

    // A file that cannot be created.
    EXPECT_EQ(img_SavePcx24(&img, "no/such/dir/x.pcx"), 1);
    img_FreeImage32(&img);
    expectArenasBack();
}

// ---- Details of the formats ------------------------------------------------------------

TEST_F(ImgTest, PcxLinePaddingIsDroppedAndRunsStopAtTheLineEnd) {
    // Width 3, 4 bytes per line: the fourth byte of each line is padding. The second
    // line's run of 5 is clipped at the line's end and does not spill into the third.
    std::vector<u8> data = {1, 2, 3, 9, 0xC5, 7, 4, 5, 6, 0xC1, 8};
    // Line one is 1, 2, 3 with padding 9. 0xC5 repeats 7 five times, of which the second line
    // takes four. The third line is 4, 5, 6, and its padding byte 8 arrives as a run of one.
    std::vector<u8> f = pcxFile(3, 3, 4, 1, data);
    Image8 img{};
    ASSERT_EQ(img_DecodePcx8(&img, f.data(), static_cast<u32>(f.size()), "dir\\x.pcx"), IMG_OK);
    EXPECT_EQ(img.width, 3);
    const u8 want[] = {1, 2, 3, 7, 7, 7, 4, 5, 6};
    EXPECT_EQ(0, memcmp(img.pixels, want, 9));
    // The 8-bit record drops the folder and keeps the extension. Image32 records drop the
    // extension as well.
    EXPECT_STREQ(img.name, "x.pcx");
    EXPECT_EQ(img.palette[4 * 2 + 2], 2);  // red of entry 2
    EXPECT_EQ(img.palette[4 * 2 + 1], 253);
    EXPECT_EQ(img.palette[4 * 2 + 0], 6);
    // The flag must stay clear because none of the nine kept pixels is index 0.
    EXPECT_FALSE(img.flags & IMG_FLAG_HAS_ZERO);
    img_FreeImage8(&img);

    // The same through the 32-bit reader: palette colours, alpha 0xFF.
    Image32 img32{};
    ASSERT_EQ(img_DecodePcx32(&img32, f.data(), static_cast<u32>(f.size()), "x.pcx"), IMG_OK);
    // Pixel 3 is the first of the second line, index 7, whose colour in pcxFile's palette is 7,
    // 248, 21.
    EXPECT_EQ(img32.pixels[3], 0xFF000000u | 7u << 16 | 248u << 8 | 21u);
    img_FreeImage32(&img32);
}

TEST_F(ImgTest, TgaRowOrderAlphaAndTheTypesTheColourReaderLeavesBlack) {
    // 2x2, type 2, depth 24, bottom-up: the first stored row is the bottom one.
    std::vector<u8> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Image32 img{};
    std::vector<u8> f = tgaFile(2, 2, 2, 24, 0, data);
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), "c:\\art\\longtexturename.tga"), IMG_OK);
    // The top row comes from the second stored row: bytes 7, 8, 9 are blue, green and red, which
    // gives 0xFF090807. Depth 24 has no alpha, so 0xFF is filled in.
    EXPECT_EQ(img.pixels[0], 0xFF090807u);
    EXPECT_EQ(img.pixels[1], 0xFF0C0B0Au);
    EXPECT_EQ(img.pixels[2], 0xFF030201u);
    EXPECT_EQ(img.pixels[3], 0xFF060504u);
    // The folder goes, and the name is cut to eight characters.
    EXPECT_STREQ(img.name, "longtext");
    // Two is a power of two, yet flags and log2Width stay 0: decoding a TGA to 32 bits does not
    // fill in the size details that img_SetInfo32 works out.
    EXPECT_EQ(img.flags, 0u);
    EXPECT_EQ(img.log2Width, 0);
    // Descriptor bit 5: stored top down, kept as it is.
    f = tgaFile(2, 2, 2, 24, 0x20, data);
    // The record is decoded into again without being freed. Each decode has to release the
    // previous pixels, or the block count at the end is too high. A null name is accepted too.
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img.pixels[0], 0xFF030201u);
    EXPECT_EQ(img.pixels[3], 0xFF0C0B0Au);
    // Depth 32 copies the alpha.
    f = tgaFile(2, 1, 1, 32, 0x20, {1, 2, 3, 0x40});
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img.pixels[0], 0x40030201u);
    // Type 9 (and other layouts) give an all-black image of the header's size.
    f = tgaFile(9, 3, 2, 8, 0, {0x85, 1}, {9, 9, 9, 8, 8, 8});
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    // The reader reports success and still sizes the picture 3x2 from the header. The pixels are 0
    // throughout, alpha included.
    ASSERT_EQ(img.pixelCount, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(img.pixels[i], 0u);
    // A colour map that starts past index 0, and an identification field before it.
    f = tgaFile(1, 2, 1, 8, 0x20, {5, 6}, {10, 20, 30, 40, 50, 60}, 5, 3);
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    // The map starts at index 5, so pixel value 5 takes the first triple: 10, 20, 30 in blue,
    // green, red order is 0xFF1E140A. Value 6 takes the second.
    EXPECT_EQ(img.pixels[0], 0xFF1E140Au);
    EXPECT_EQ(img.pixels[1], 0xFF3C3228u);
    Image8 img8{};
    ASSERT_EQ(img_DecodeTga8(&img8, f.data(), static_cast<u32>(f.size()), "a.tga"), IMG_OK);
    // The 8-bit reader keeps the index as stored and puts the triples in palette entries 5 and 6.
    // Entry 4, below the start of the map, is left zero.
    EXPECT_EQ(img8.pixels[0], 5);
    EXPECT_EQ(img8.palette[6 * 4 + 2], 60);
    EXPECT_EQ(img8.palette[4 * 4 + 2], 0);
    // A true-colour file through the 8-bit reader: zeroed image.
    f = tgaFile(2, 2, 1, 24, 0, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(img_DecodeTga8(&img8, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img8.pixels[0] | img8.pixels[1], 0);
    img_FreeImage8(&img8);
    img_FreeImage32(&img);
    expectArenasBack();
}

TEST_F(ImgTest, RecordInfoSizesAndCopies) {
    Image8 img{};
    ASSERT_EQ(img_CreateImage8(&img, 64, 32), IMG_OK);
    img_SetInfo8(&img, "maps\\sub\\averyveryverylongname.pcx");
    // An 8-bit record keeps fifteen characters of the name, so the extension is lost here simply
    // because the name is too long.
    EXPECT_STREQ(img.name, "averyveryverylo");
    EXPECT_EQ(img.log2Width, 6);
    EXPECT_EQ(img.log2Height, 5);
    EXPECT_EQ(img.widthMask, 63u);
    EXPECT_EQ(img.heightMask, 31u);
    // Both sides are powers of two, 2^6 and 2^5. The second flag is set because the newly created
    // picture consists of index 0.
    EXPECT_EQ(img.flags, IMG_FLAG_POW2 | IMG_FLAG_HAS_ZERO);
    EXPECT_EQ(img_Image8DataSize(&img), 64u * 32 + 1024);
    // Pixels and palette share one block, the 1024 palette bytes straight after the 2048 pixels,
    // so they are released together.
    EXPECT_EQ(img.palette, img.pixels + 64 * 32);

    Image32 img32{};
    ASSERT_EQ(img_CreateImage32(&img32, 48, 32), IMG_OK);
    img_SetInfo32(&img32, "art\\texture01.tga");
    EXPECT_STREQ(img32.name, "texture0");
    // 48 is no power of two, so its logarithm and mask are 0, while the height of 32 is still
    // worked out on its own. The combined flag needs both.
    EXPECT_EQ(img32.log2Width, 0);
    EXPECT_EQ(img32.log2Height, 5);
    EXPECT_EQ(img32.widthMask, 0u);
    EXPECT_EQ(img32.flags & IMG_FLAG_POW2, 0u);
    EXPECT_EQ(img_Image32DataSize(&img32), 48u * 32 * 4);
    img_SetInfo32(&img32, "ab.tga");
    EXPECT_STREQ(img32.name, "ab");

    // Copy: min(rows, height) rows of min(width, stride) bytes.
    Image8 small{};
    ASSERT_EQ(img_CreateImage8(&small, 4, 2), IMG_OK);
    for (int i = 0; i < 8; ++i) small.pixels[i] = static_cast<u8>(i + 1);
    u8 dest[12];
    memset(dest, 0xEE, sizeof dest);
    // The destination is 3 wide and 4 rows high, the source 4 by 2. Two rows of three bytes are
    // copied, the fourth byte of each source row is passed over, and the last six bytes stay 0xEE.
    img_CopyPixels8(&small, dest, 3, 4);
    const u8 want[12] = {1, 2, 3, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(dest, want, sizeof want));

    // A refused create still releases the old pixels, so the data sizes below are 0. That is also
    // why img32 is not freed at the end and the block counts still match.
    EXPECT_EQ(img_CreateImage8(&small, 0, 5), IMG_BAD_FORMAT);
    EXPECT_EQ(img_CreateImage32(&img32, 40000, 1), IMG_BAD_FORMAT);
    EXPECT_EQ(img_Image8DataSize(&small), 0u);
    EXPECT_EQ(img_Image32DataSize(&img32), 0u);
    EXPECT_EQ(img_DrawImage8(&img, nullptr, 0, 0), 0);
    img_FreeImage8(&img);
    img_FreeImage8(&small);
    expectArenasBack();
}

// ---- Bad input ---------------------------------------------------------------------------

TEST_F(ImgTest, HostileHeadersGiveWrongFormatAndLeaveNoPixels) {
    // A correct file of two lines, each one run of four bytes. The faulty PCX files are derived
    // from it.
    std::vector<u8> good = pcxFile(4, 2, 4, 1, {0xC4, 1, 0xC4, 2});
    // Returns a changed copy and leaves the good file as it is, so each case differs from it in
    // one byte and a refusal can be put down to that byte.
    auto with = [&](size_t at, u8 v) {
        std::vector<u8> f = good;
        f[at] = v;
        return f;
    };
    // Header and pixel data only, 132 bytes, which is too short for the 769 bytes of the palette
    // block.
    std::vector<u8> noPalette(good.begin(), good.begin() + 132);
    struct Case {
        const char* what;
        std::vector<u8> file;
        bool pcx;
        // The two readers can disagree: three planes are wrong for the 8-bit reader and normal for
        // the 32-bit one.
        int want8, want32;
    };
    const std::vector<Case> cases = {
        {"PCX shorter than its header", std::vector<u8>(good.begin(), good.begin() + 100), true, 3, 3},
        {"PCX of 4 bits per pixel", with(3, 4), true, 3, 3},
        {"not a PCX maker byte", with(0, 0x0B), true, 3, 3},
        {"PCX xmax before xmin", with(4, 9), true, 3, 3},
        {"PCX lines shorter than the row", with(66, 2), true, 3, 3},
        {"PCX of two planes", with(65, 2), true, 3, 3},
        {"24-bit PCX through the 8-bit reader", with(65, 3), true, 3, 0},
        {"PCX without room for its palette", noPalette, true, 3, 3},
        {"PCX wider than a record holds", [&] { auto f = good; fixture_Put16(f, 8, 40000); return f; }(), true, 3, 3},
        {"TGA shorter than its header", std::vector<u8>(17, 0), false, 3, 3},
        {"TGA of width 0", tgaFile(2, 0, 1, 24, 0, {1, 2, 3}), false, 3, 3},
        {"TGA identification past the end", [] { auto f = tgaFile(2, 1, 1, 24, 0, {1, 2, 3}); f[0] = 200; return f; }(), false, 3, 3},
        {"TGA colour map past the end", [] { auto f = tgaFile(1, 1, 1, 8, 0, {0}, {1, 2, 3}); fixture_Put16(f, 5, 500); return f; }(), false, 3, 3},
        {"TGA index outside the colour map", tgaFile(1, 2, 1, 8, 0, {0, 1}, {1, 2, 3}), false, 3, 3},
        {"TGA index below the map's first entry", tgaFile(1, 1, 1, 8, 0, {2}, {1, 2, 3}, 3), false, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size copy: any read past the end is caught.
        std::vector<u8> f = c.file;
        Image8 i8{};
        Image32 i32{};
        // Both records start with real pixels, so a null pointer after a failure proves that the
        // decoder released them. With empty records the check below would mean nothing.
        ASSERT_EQ(img_CreateImage8(&i8, 2, 2), IMG_OK);
        ASSERT_EQ(img_CreateImage32(&i32, 2, 2), IMG_OK);
        int r8 = c.pcx ? img_DecodePcx8(&i8, f.data(), static_cast<u32>(f.size()), nullptr)
                       : img_DecodeTga8(&i8, f.data(), static_cast<u32>(f.size()), nullptr);
        int r32 = c.pcx ? img_DecodePcx32(&i32, f.data(), static_cast<u32>(f.size()), nullptr)
                        : img_DecodeTga(&i32, f.data(), static_cast<u32>(f.size()), nullptr);
        EXPECT_EQ(r8, c.want8);
        EXPECT_EQ(r32, c.want32);
        if (r8) {
            EXPECT_EQ(i8.pixels, nullptr);
        }
        if (r32) {
            EXPECT_EQ(i32.pixels, nullptr);
        }
        img_FreeImage8(&i8);
        img_FreeImage32(&i32);
    }
    // A header asking for more than the arena has: no memory.
    std::vector<u8> huge = tgaFile(2, 32767, 32767, 24, 0, {1, 2, 3});
    Image32 img{};
    EXPECT_EQ(img_DecodeTga(&img, huge.data(), static_cast<u32>(huge.size()), nullptr), IMG_NO_MEMORY);
    EXPECT_EQ(img.pixels, nullptr);
    expectArenasBack();
}

TEST_F(ImgTest, TruncatedDataDecodesAsFarAsItGoes) {
    // Uncompressed and run-length TGA data cut in the middle of a pixel and of a packet.
    Image32 img{};
    // The 2x2 picture needs 12 bytes and gets 8. Two pixels are complete, and the third has only
    // two of its three bytes, so it is dropped and stays 0.
    std::vector<u8> f = tgaFile(2, 2, 2, 24, 0x20, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img.pixels[1], 0xFF060504u);
    EXPECT_EQ(img.pixels[2], 0u);
    // 0x81 repeats one colour twice. 0x01 announces two literal pixels, but only two bytes follow,
    // so pixel 2 stays 0.
    f = tgaFile(10, 4, 1, 24, 0x20, {0x81, 1, 2, 3, 0x01, 4, 5});
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img.pixels[1], 0xFF030201u);
    EXPECT_EQ(img.pixels[2], 0u);
    // A run longer than the image stops at its last pixel.
    f = tgaFile(10, 3, 1, 24, 0x20, {0xFF, 1, 2, 3, 0x00, 9, 9, 9});
    ASSERT_EQ(img_DecodeTga(&img, f.data(), static_cast<u32>(f.size()), nullptr), IMG_OK);
    EXPECT_EQ(img.pixels[2], 0xFF030201u);
    img_FreeImage32(&img);

    // Every cut of files from another program: the codes of the readers, nothing past the
    // data read (each cut is an exact-size buffer), every block back.
    if (fixture_Magick().empty()) GTEST_SKIP() << "ImageMagick is needed for the rest";
    // The pictures are small because each file is decoded once for every possible length, by two
    // readers.
    TestPicture pic = fixture_Picture(9, 5, PictureKind::Few);
    TestPicture grey = fixture_Picture(9, 5, PictureKind::Grey);
    struct Made {
        const TestPicture* pic;
        const char* options;
        const char* name;
    };
    const Made made[] = {
        {&pic, "-type Palette", "a.pcx"},     {&pic, "-type TrueColor", "b.pcx"},
        {&pic, "-type Palette", "c.tga"},     {&pic, "-type Palette -compress RLE", "d.tga"},
        {&pic, "-compress RLE", "e.tga"},     {&grey, "-type Grayscale -compress RLE", "f.tga"},
    };
    for (const Made& m : made) {
        ASSERT_TRUE(make(*m.pic, m.pic == &grey, m.options, m.name));
        std::vector<u8> whole = fixture_Bytes(m.name);
        // Both ends are included, so the empty buffer and the complete file are tried as well.
        for (size_t n = 0; n <= whole.size(); ++n) {
            std::vector<u8> cut(whole.begin(), whole.begin() + static_cast<long>(n));
            Image8 a{};
            Image32 b{};
            // Tells the formats apart by the third character, which works only while the names in
            // the table have one letter before the dot.
            const bool pcx = m.name[2] == 'p';
            int ra = pcx ? img_DecodePcx8(&a, cut.data(), static_cast<u32>(n), nullptr)
                         : img_DecodeTga8(&a, cut.data(), static_cast<u32>(n), nullptr);
            int rb = pcx ? img_DecodePcx32(&b, cut.data(), static_cast<u32>(n), nullptr)
                         : img_DecodeTga(&b, cut.data(), static_cast<u32>(n), nullptr);
            // Both readers run on each file, including those of a layout they refuse, so either
            // code is acceptable. What counts is that no other code appears and that nothing
            // leaks.
            EXPECT_TRUE(ra == IMG_OK || ra == IMG_BAD_FORMAT) << m.name << " cut at " << n;
            EXPECT_TRUE(rb == IMG_OK || rb == IMG_BAD_FORMAT) << m.name << " cut at " << n;
            img_FreeImage8(&a);
            img_FreeImage32(&b);
        }
    }
    expectArenasBack();
}

// ---- Through the file manager, raw files, the header-only reader --------------------

TEST_F(ImgTest, LoadersFindFilesInArchivesAndKeepOldPixelsWhenTheFileIsMissing) {
    std::vector<u8> pcx = pcxFile(2, 1, 2, 1, {7, 8});
    std::vector<u8> tga = tgaFile(3, 1, 1, 8, 0, {0x42});
    std::string raw = "0123456789";
    // The entries point into the vectors and the string, which therefore have to stay alive and
    // unchanged until the archive is written.
    PffSource src[] = {{"inside.pcx", pcx.data(), static_cast<u32>(pcx.size()), 0},
                       {"inside.tga", tga.data(), static_cast<u32>(tga.size()), 0},
                       {"inside.raw", raw.data(), static_cast<u32>(raw.size()), 0}};
    const char* why = nullptr;
    ASSERT_EQ(pff_WriteArchive("pics.pff", src, 3, 36, &why), 0) << (why ? why : "");
    PffArchive* a = pff_Open("pics.pff");
    ASSERT_NE(a, nullptr);
    file_MountArchive(0, a);

    Image8 i8{};
    // The name is stored in lower case and asked for in upper case, so the archive lookup must
    // ignore case.
    ASSERT_EQ(img_LoadPcx8Ex(&i8, "INSIDE.PCX"), IMG_OK);
    EXPECT_EQ(i8.pixels[1], 8);
    // The plain form reads loose disk files only.
    EXPECT_EQ(img_LoadPcx8(&i8, "inside.pcx"), IMG_MISSING);
    EXPECT_NE(i8.pixels, nullptr) << "a missing file leaves the record alone";
    // A missing file is noticed before the record is touched, so the old pixels survive. A file
    // that is found but of the wrong kind costs them, as the next step shows.
    EXPECT_EQ(img_LoadPcx8Ex(&i8, "nothere.pcx"), IMG_MISSING);
    EXPECT_EQ(i8.pixels[1], 8);
    // A file of the wrong kind frees the old pixels.
    EXPECT_EQ(img_LoadPcx8Ex(&i8, "inside.tga"), IMG_BAD_FORMAT);
    EXPECT_EQ(i8.pixels, nullptr);
    ASSERT_EQ(img_LoadTga8Ex(&i8, "inside.tga"), IMG_OK);
    EXPECT_EQ(i8.pixels[0], 0x42);
    EXPECT_STREQ(i8.name, "inside.tga");

    Image32 i32{};
    ASSERT_EQ(img_LoadRawFileEx(&i32, "inside.raw"), IMG_OK);
    // A raw file has no size of its own, so the count is its length in bytes, not a number of
    // 32-bit pixels.
    EXPECT_EQ(i32.pixelCount, 10);
    EXPECT_EQ(0, memcmp(i32.pixels, raw.data(), 10));
    EXPECT_EQ(img_LoadRawFileEx(&i32, "nothere.raw"), IMG_MISSING);
    // Raw 8-bit: only the image's bytes of a longer file, zeros after a shorter one.
    ASSERT_EQ(img_LoadRaw8Ex(&i8, "inside.raw", 2, 3), IMG_OK);
    EXPECT_EQ(0, memcmp(i8.pixels, "012345", 6));
    // The palette follows the image's 2 * 3 bytes, not the ten bytes of the file.
    EXPECT_EQ(i8.palette, i8.pixels + 6);
    ASSERT_EQ(img_LoadRaw8Ex(&i8, "inside.raw", 4, 4), IMG_OK);
    // The picture needs 16 bytes and the file has 10. The digits fill pixels 0 to 9 and the rest
    // are zero, which also explains the flag for index 0 below.
    EXPECT_EQ(i8.pixels[9], '9');
    EXPECT_EQ(i8.pixels[10], 0);
    EXPECT_TRUE(i8.flags & IMG_FLAG_POW2);
    EXPECT_TRUE(i8.flags & IMG_FLAG_HAS_ZERO);
    EXPECT_EQ(img_LoadRaw8Ex(&i8, "inside.raw", 0, 4), IMG_BAD_FORMAT);

    // The graphics layer's decoding is not linked in: a present file cannot be read.
    EXPECT_EQ(img_LoadViaGraphicsEx(&i32, "nothere.dds"), IMG_MISSING);
    EXPECT_EQ(img_LoadViaGraphicsEx(&i32, "inside.tga"), IMG_BAD_FORMAT);

    // The archive is taken out of the file manager before it is closed, so the manager does not go
    // on using a closed one.
    file_UnmountArchive(0);
    pff_Close(a);
    img_FreeImage8(&i8);
    img_FreeImage32(&i32);
    expectArenasBack();

    // The header-only reader: loose files.
    std::vector<u8> big = pcxFile(64, 32, 64, 1, {});
    ASSERT_TRUE(test_WriteFile("big.pcx", std::string(big.begin(), big.end())));
    Image32 info{};
    ASSERT_EQ(img_ReadPcxInfo(&info, "big.pcx"), IMG_OK);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.pixelCount, 64 * 32);
    // Only the size can set a flag here: no pixels are read, so nothing is known about index 0.
    EXPECT_EQ(info.flags, IMG_FLAG_POW2);
    EXPECT_EQ(info.widthMask, 63u);
    EXPECT_STREQ(info.name, "big");
    EXPECT_EQ(info.pixels, nullptr);
    EXPECT_EQ(img_ReadPcxInfo(&info, "none.pcx"), IMG_MISSING);
    // Four bytes are far too few for the 128-byte header.
    ASSERT_TRUE(test_WriteFile("bad.pcx", "\x0a\x05\x01\x04"));
    EXPECT_EQ(img_ReadPcxInfo(&info, "bad.pcx"), IMG_BAD_FORMAT);
}

// ---- The content tool ----------------------------------------------------------------

// Pixels of a PPM file written by ImageMagick (P6, maxval 255).
bool readPpm(const std::string& path, TestPicture* out) {
    std::string s = test_ReadFile(path);
    int w = 0, h = 0, max = 0, used = 0;
    // The %n stores how many characters were read and is not counted in the result, hence 3 for
    // four conversions. Only the byte range used by the fixtures is accepted.
    if (sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to equal a space or a newline.
    size_t at = static_cast<size_t>(used) + 1;
    if (s.size() < at + static_cast<size_t>(w) * h * 3) return false;
    out->w = w;
    out->h = h;
    out->rgb.assign(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at) + w * h * 3);
    return true;
}

TEST_F(ImgTest, ToolDescribesFilesAndDecodesThemToPng) {
    TestPicture pic = fixture_Picture(37, 23, PictureKind::Colour);
    TestPicture few = fixture_Picture(37, 23, PictureKind::Few);
    TestPicture grey = fixture_Picture(37, 23, PictureKind::Grey);
    // Holds the source picture, the convert options and the exact line that the tool must print
    // for the resulting file.
    struct Case {
        const TestPicture* pic;
        const char* options;
        const char* name;
        const char* info;
    };
    const Case cases[] = {
        {&pic, "-type TrueColor -compress RLE -orient TopLeft", "a.tga", "TGA type 10 (run-length true colour) 37x23, 24 bits, top-down"},
        {&few, "-type Palette -compress RLE -flip -orient BottomLeft", "b.tga", "TGA type 9 (run-length colour-mapped) 37x23, 8 bits, bottom-up"},
        {&grey, "-type Grayscale -compress RLE -orient TopLeft", "c.tga", "TGA type 11 (run-length grey) 37x23, 8 bits, top-down"},
        {&pic, "-type TrueColor", "d.pcx", "PCX 37x23, 8 bits x 3 planes (24-bit)"},
        {&few, "-type Palette", "e.pcx", "PCX 37x23, 8 bits x 1 plane (8-bit paletted)"},
        {&pic, "-type TrueColor BMP3:", "f.bmp", "BMP 37x23, 24 bits, bottom-up, uncompressed"},
        {&few, "-type Palette -compress None BMP3:", "g.bmp", "BMP 37x23, 8 bits, bottom-up, uncompressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string opts = c.options, target = c.name;
        // "BMP3:" prefixes the output name.
        if (opts.size() > 5 && opts.compare(opts.size() - 5, 5, "BMP3:") == 0) {
            // Moves the prefix from the options to the output: "-type TrueColor BMP3:" and "f.bmp"
            // become "-type TrueColor " and "BMP3:f.bmp". The file on disk is still called f.bmp,
            // so the later steps use c.name.
            opts.erase(opts.size() - 5);
            target = "BMP3:" + target;
        }
        ASSERT_TRUE(make(*c.pic, c.pic == &grey, opts, target));
        std::string out;
        ASSERT_EQ(test_RunDataTool(std::string("img info ") + dir.file(c.name), &out), 0) << out;
        EXPECT_EQ(out, std::string(c.info) + "\n");
        ASSERT_EQ(test_RunDataTool(std::string("img topng ") + dir.file(c.name) + " " + dir.file("out.png"), &out), 0) << out;
        // The tool's PNG is turned into a PPM so that it can be compared byte for byte without a
        // PNG reader in the test.
        ASSERT_TRUE(fixture_Convert("out.png -depth 8 out.ppm"));
        TestPicture back;
        ASSERT_TRUE(readPpm("out.ppm", &back));
        ASSERT_EQ(back.w, c.pic->w);
        ASSERT_EQ(back.h, c.pic->h);
        EXPECT_EQ(back.rgb, c.pic->rgb);
    }
    std::string out;
    // Sizes as the header gives them, a bad one included.
    std::vector<u8> back = fixture_PcxHeader(1, 4, 2, 1);
    fixture_Put16(back, 4, 5);  // xmin 5 past xmax 2
    fixture_Put16(back, 8, 2);
    back.resize(1000);
    ASSERT_TRUE(test_WriteFile("back.pcx", std::string(back.begin(), back.end())));
    ASSERT_EQ(test_RunDataTool("img info " + dir.file("back.pcx"), &out), 0) << out;
    EXPECT_EQ(out, "PCX -2x4, 8 bits x 1 plane (8-bit paletted)\n");
    EXPECT_EQ(test_RunDataTool("img topng " + dir.file("back.pcx") + " " + dir.file("x.png"), &out), 1);
    // A bare 54-byte header: width in the four bytes at 18, height at 22, bits per pixel at 28.
    // Four bytes of 0xFF read as a signed number are -1, and the description must print that sign.
    std::vector<u8> bmp(54, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    for (int k = 0; k < 4; ++k) bmp[18 + k] = 0xFF;  // width -1
    bmp[22] = 3;
    bmp[28] = 24;
    ASSERT_TRUE(test_WriteFile("neg.bmp", std::string(bmp.begin(), bmp.end())));
    ASSERT_EQ(test_RunDataTool("img info " + dir.file("neg.bmp"), &out), 0) << out;
    EXPECT_EQ(out, "BMP -1x3, 24 bits, bottom-up, uncompressed\n");
    ASSERT_TRUE(test_WriteFile("junk.bin", "nothing of the kind"));
    EXPECT_EQ(test_RunDataTool("img info " + dir.file("junk.bin"), &out), 1);
    EXPECT_EQ(test_RunDataTool("img topng " + dir.file("junk.bin") + " " + dir.file("x.png"), &out), 1);
    // A call without a subcommand ends with 2, apart from the 1 that a file of unknown kind gives.
    EXPECT_EQ(test_RunDataTool("img", &out), 2);
}

}  // namespace
