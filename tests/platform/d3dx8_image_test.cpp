// D3DX texture loading from image files: DDS files with hand-made S3TC blocks and levels,
// uncompressed DDS layouts, BMP and TGA files built byte by byte, PNG and JPEG files made
// by ImageMagick, the image information, and damaged files refused.
#include <cmath>

#include "d3dx8_fixture.h"

namespace {

// 4 x 4 colour block: endpoints and one index byte per row (texel 0 in the low bits).
std::vector<u8> colourBlock(u16 c0, u16 c1, u8 r0, u8 r1, u8 r2, u8 r3) {
    // Endpoints are 5-6-5 words stored low byte first, so 0xF800 becomes 0x00, 0xF8. Each row byte
    // holds four 2-bit indices from the low end up: 0xE4 is 11 10 01 00 in binary and gives texels
    // 0, 1, 2, 3. The order of the endpoints matters too, because c0 > c1 selects four colours in
    // DXT1 and c0 <= c1 selects three plus transparent black.
    return {u8(c0), u8(c0 >> 8), u8(c1), u8(c1 >> 8), r0, r1, r2, r3};
}

// A DXT5 alpha block with texel i on index i % 8.
std::vector<u8> alphaBlock(u8 a0, u8 a1) {
    // Sixteen 3-bit indices make 48 bits, so the last shift is 45 and a 32-bit sum would lose
    // them. The six bytes go out lowest first: indices 0, 1, 2 give 0 + (1 << 3) + (2 << 6), a
    // first byte of 0x88.
    u64 bits = 0;
    for (int i = 0; i < 16; i++) bits |= u64(i % 8) << (3 * i);
    std::vector<u8> b = {a0, a1};
    for (int i = 0; i < 6; i++) b.push_back(u8(bits >> (8 * i)));
    return b;
}

void append(std::vector<u8>& to, const std::vector<u8>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Places a 4 x 4 block of expected texels into a picture of width w.
void place(std::vector<u32>& pic, u32 w, u32 bx, u32 by, const u32 t[16]) {
    // bx and by count texels, not blocks. In a picture 8 wide, the block at (4, 4) starts at
    // element 4 * 8 + 4 = 36. The caller must keep the whole block inside the picture.
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++) pic[(by + y) * w + bx + x] = t[y * 4 + x];
}

// The DXT1 file: 8 x 8 with its three smaller levels.
//  A: four-colour red to black, indices 0 1 2 3 / 3 2 1 0 / 0 0 0 0 / 1 1 1 1
//  B: three-colour (c0 <= c1) black to grey, indices 0 1 2 3 / 3 3 3 3 / 2 2 2 2 / 1 0 1 0
//  C: four-colour green to blue, all on index 2
//  D: c0 == c1: three-colour mode, all on index 3 (transparent black)
// Level 1 blue, level 2 yellow (one partial block), level 3 white.
struct Dxt1Fixture {
    Bytes file;
    // The parentheses give 64 elements; a braced {64} would be a vector of the single value 64.
    std::vector<u32> level0 = std::vector<u32>(64);
    // small[l - 1] is the one colour that fills level l, since level 0 has its own picture.
    u32 small[3] = {0xFF0000FFu, 0xFFFFFF00u, 0xFFFFFFFFu};
    Dxt1Fixture() {
        // The order of the appends is the layout of the file: level 0's blocks left to right and
        // top to bottom (A, B, C, D), then the smaller levels. Levels of 4 x 4, 2 x 2 and 1 x 1
        // each still take a whole 8-byte block, so the data is 7 * 8 = 56 bytes.
        std::vector<u8> data;
        append(data, colourBlock(0xF800, 0x0000, 0xE4, 0x1B, 0x00, 0x55));
        // 0x11 is 00 01 00 01 in binary; read from the low end it gives the row 1 0 1 0.
        append(data, colourBlock(0x0000, 0x8410, 0xE4, 0xFF, 0xAA, 0x11));
        append(data, colourBlock(0x07E0, 0x001F, 0xAA, 0xAA, 0xAA, 0xAA));
        append(data, colourBlock(0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF));
        // Equal endpoints select three-colour mode, but index 0 is still the first endpoint and
        // opaque, so these flat levels need no interpolation.
        append(data, colourBlock(0x001F, 0x001F, 0, 0, 0, 0));
        append(data, colourBlock(0xFFE0, 0xFFE0, 0, 0, 0, 0));
        append(data, colourBlock(0xFFFF, 0xFFFF, 0, 0, 0, 0));
        file = ddsFile(8, 8, 4, ddsFourcc(D3DFMT_DXT1), data);
        // R2 and R3 lie one and two thirds of the way from red to black: (2 * 255 + 0) / 3 = 170 =
        // 0xAA and (255 + 2 * 0) / 3 = 85 = 0x55.
        const u32 R = 0xFFFF0000u, K = 0xFF000000u, R2 = 0xFFAA0000u, R3 = 0xFF550000u;
        const u32 a[16] = {R, K, R2, R3, R3, R2, K, R, R, R, R, R, K, K, K, K};
        // 0x8410 holds 16, 32, 16 in 5, 6 and 5 bits. Repeating the high bits below widens 16 to
        // 128 + 4 = 0x84 and 32 to 128 + 2 = 0x82, which is why green differs from red and blue.
        // GM is half of each, the middle colour of three-colour mode.
        const u32 G1 = 0xFF848284u, GM = 0xFF424142u, T = 0;
        const u32 b[16] = {K, G1, GM, T, T, T, T, T, GM, GM, GM, GM, G1, K, G1, K};
        u32 c[16], d[16];
        // Index 2 between green and blue is two thirds green and one third blue: 170 = 0xAA and 85
        // = 0x55. D is 0 in alpha as well as in colour.
        for (int i = 0; i < 16; i++) c[i] = 0xFF00AA55u, d[i] = 0;
        place(level0, 8, 0, 0, a);
        place(level0, 8, 4, 0, b);
        place(level0, 8, 0, 4, c);
        place(level0, 8, 4, 4, d);
    }
};

}  // namespace

// The same file goes through two routes: kept as DXT1, where the card samples it and the CPU
// decoder reads it back, and converted to 32 bits during the load. Both are held against the one
// set of expected pixels in the fixture.
TEST_F(D3DXTest, DdsDxt1LevelsDecodeToKnownPixelsOnTheCardAndOnTheCpu) {
    Dxt1Fixture fx;
    // Kept compressed: the card decodes the blocks.
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* t = load(fx.file, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.Height, 8u);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_DXT1);
    // The loop further down samples levels 1 to 3, so the test stops here if the chain is shorter.
    ASSERT_EQ(t->GetLevelCount(), 4u);
    // S3TC leaves decoders some freedom in rounding the colours between the two ends:
    // one step either way on the card. The ends themselves are exact.
    std::vector<u32> card = sampleTexels(t, 0, 8, 8);
    EXPECT_LE(worstChannel(card, fx.level0), 1) << hexAll(card);
    // None of these texels is interpolated: 0 and 1 are the two ends of block A, 5 is the second
    // end of block B, and 7 and 12 are B's transparent index 3. They are compared without
    // tolerance.
    for (int i : {0, 1, 5, 7, 12}) EXPECT_EQ(hex(card[size_t(i)]), hex(fx.level0[size_t(i)]));
    for (UINT l = 1; l < 4; l++) {
        // Levels 1, 2 and 3 are 4, 2 and 1 texels wide. Their blocks are flat, so the card's
        // freedom in rounding does not come into play.
        const UINT n = 8 >> l;
        EXPECT_EQ(hexAll(sampleTexels(t, l, n, n)), hexAll(std::vector<u32>(n * n, fx.small[l - 1]))) << "level " << l;
    }
    // The same blocks through the CPU decoder.
    EXPECT_EQ(hexAll(argbOf(t, 0)), hexAll(fx.level0));
    // Level 2 is 2 x 2, so four texels must come back although its block stores sixteen.
    EXPECT_EQ(hexAll(argbOf(t, 2)), hexAll(std::vector<u32>(4, fx.small[1])));
    t->Release();

    // Decoded while loading, into 32-bit system memory, as a picture is read back.
    t = load(fx.file, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<u32> got(64);
    // The rows are copied one at a time because Pitch, which counts bytes, may be larger than the
    // 8 * 4 = 32 bytes of a row.
    for (int y = 0; y < 8; y++) std::memcpy(&got[size_t(y) * 8], static_cast<u8*>(lr.pBits) + y * lr.Pitch, 32);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(hexAll(got), hexAll(fx.level0));
    EXPECT_EQ(hexAll(argbOf(t, 3)), hexAll({fx.small[2]}));
    t->Release();
}

TEST_F(D3DXTest, DdsDxt3AndDxt5AlphaDecodeToKnownValues) {
    // DXT3: explicit alpha i on texel i; the colour block is four-colour even with c0 < c1.
    std::vector<u8> d3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // All texels are on index 3. With four colours that is (0 + 2 * 255) / 3 = 170 = 0xAA of red;
    // a decoder that applied DXT1's three-colour rule to c0 < c1 would give black instead.
    append(d3, colourBlock(0x0000, 0xF800, 0xFF, 0xFF, 0xFF, 0xFF));
    std::vector<u32> want3(16);
    // Multiplying by 17 widens 4 bits to 8 by repeating them: 15 * 17 = 255 and 1 * 17 = 0x11. The
    // low half of each alpha byte belongs to the earlier texel, so 0x10 gives alphas 0 and 1.
    for (u32 i = 0; i < 16; i++) want3[i] = (i * 17) << 24 | 0xAA0000u;

    // DXT5: eight alphas (a0 > a1) in the first block, six and the two ends in the second.
    std::vector<u8> d5;
    // 217 is 7 * 31 and the 250 of the other block is 5 * 50, so each interpolated alpha is a
    // whole number and the CPU result can be compared exactly.
    append(d5, alphaBlock(217, 0));
    append(d5, colourBlock(0xFFFF, 0x0000, 0, 0, 0, 0));
    append(d5, alphaBlock(0, 250));
    append(d5, colourBlock(0xFFFF, 0x0000, 0, 0, 0, 0));
    // Indices 0 and 1 are the ends, and the steps between follow: index 2 is 6 * 217 / 7 = 186 in
    // the first block and (4 * 0 + 250) / 5 = 50 in the second. In the six-alpha mode, indices 6
    // and 7 are fixed at 0 and 255.
    const u32 eight[8] = {217, 0, 186, 155, 124, 93, 62, 31}, six[8] = {0, 250, 50, 100, 150, 200, 0, 255};
    std::vector<u32> want5(32);
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 4; x++) {
            // i counts inside a block, while the picture is 8 wide: the first block fills columns
            // 0 to 3 and the second columns 4 to 7.
            const u32 i = y * 4 + x;
            want5[y * 8 + x] = eight[i % 8] << 24 | 0xFFFFFFu;
            want5[y * 8 + 4 + x] = six[i % 8] << 24 | 0xFFFFFFu;
        }

    struct Case {
        Bytes file;
        D3DFORMAT format;
        UINT w, h;
        // Points at want3 or want5, which live until the end of the test and must not be resized
        // while the cases are in use.
        const std::vector<u32>* want;
    } cases[] = {{ddsFile(4, 4, 1, ddsFourcc(D3DFMT_DXT3), d3), D3DFMT_DXT3, 4, 4, &want3},
                 {ddsFile(8, 4, 1, ddsFourcc(D3DFMT_DXT5), d5), D3DFMT_DXT5, 8, 4, &want5}};
    for (Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* t = load(c.file, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(info.Format, c.format);
        std::vector<u32> card = sampleTexels(t, 0, c.w, c.h);
        EXPECT_LE(worstChannel(card, *c.want), 1) << hexAll(card);  // rounding of the card's own
        EXPECT_EQ(hexAll(argbOf(t, 0)), hexAll(*c.want));
        t->Release();
    }
}

// Each layout is a 2 x 1 file loaded with no format asked for. The CPU reading and the card's
// sampling must agree on the same two colours, so the layout must be understood while loading and
// the texture must also be one the card reads in the same way.
TEST_F(D3DXTest, DdsUncompressedLayoutsReadByTheirMasks) {
    struct Case {
        const char* name;
        // In order: flags, four-character code, bits per texel, then the red, green, blue and
        // alpha masks.
        DdsLayout pf;
        std::vector<u8> texels;  // two
        // The format the image information must report. For layouts with reordered channels it is
        // the 32-bit format they are converted to, not a description of the file.
        D3DFORMAT info;
        // The two texels as ARGB. Layouts without alpha read as 0xFF there, and A8 reads as black
        // with its alpha.
        u32 want[2];
    };
    const u32 RGB = kDdpfRgb, AP = kDdpfAlphaPixels;
    // Texel bytes are stored low byte first. For A4R4G4B4 the bytes 0x80, 0x4F form 0x4F80, and
    // repeating each 4-bit value gives 0x44FF8800. For A1R5G5B5 0xE0, 0x83 form 0x83E0: the alpha
    // bit and full green. The second X8R8G8B8 texel has 0x12 in its unused byte, which must not
    // show up as alpha.
    const Case cases[] = {
        {"A8R8G8B8", {RGB | AP, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x33, 0x22, 0x11, 0x80, 0, 0, 0xFF, 0},
         D3DFMT_A8R8G8B8, {0x80112233u, 0x00FF0000u}},
        {"X8R8G8B8", {RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, {0x33, 0x22, 0x11, 0x00, 0, 0, 0xFF, 0x12},
         D3DFMT_X8R8G8B8, {0xFF112233u, 0xFFFF0000u}},
        {"R8G8B8", {RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, {0x33, 0x22, 0x11, 0xFF, 0, 0}, D3DFMT_R8G8B8,
         {0xFF112233u, 0xFF0000FFu}},
        {"R5G6B5", {RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, {0x00, 0xF8, 0x1F, 0x00}, D3DFMT_R5G6B5,
         {0xFFFF0000u, 0xFF0000FFu}},
        {"A1R5G5B5", {RGB | AP, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, {0xE0, 0x83, 0x1F, 0x00}, D3DFMT_A1R5G5B5,
         {0xFF00FF00u, 0x000000FFu}},
        {"A4R4G4B4", {RGB | AP, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, {0x80, 0x4F, 0x0F, 0xF0}, D3DFMT_A4R4G4B4,
         {0x44FF8800u, 0xFF0000FFu}},
        {"L8", {kDdpfLuminance, 0, 8, 0xFF, 0, 0, 0}, {0x80, 0xFF}, D3DFMT_L8, {0xFF808080u, 0xFFFFFFFFu}},
        {"A8L8", {kDdpfLuminance | AP, 0, 16, 0xFF, 0, 0, 0xFF00}, {0x80, 0x40, 0x00, 0xFF}, D3DFMT_A8L8,
         {0x40808080u, 0xFF000000u}},
        {"A8", {kDdpfAlpha, 0, 8, 0, 0, 0, 0xFF}, {0x80, 0x00}, D3DFMT_A8, {0x80000000u, 0x00000000u}},
        // Channels in another order are read through their masks into 32 bits.
        {"A8B8G8R8", {RGB | AP, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {0x11, 0x22, 0x33, 0x80, 0, 0, 0xFF, 0xFF},
         D3DFMT_A8R8G8B8, {0x80112233u, 0xFF0000FFu}},
        {"X4B4G4R4", {RGB, 0, 16, 0xF, 0xF0, 0xF00, 0}, {0x0F, 0x00, 0x00, 0x0F}, D3DFMT_X8R8G8B8,
         {0xFFFF0000u, 0xFF0000FFu}},
        // The format's number where the four characters go.
        {"fourcc 21", {kDdpfFourcc, D3DFMT_A8R8G8B8, 0, 0, 0, 0, 0}, {0x33, 0x22, 0x11, 0x80, 0, 0, 0xFF, 0},
         D3DFMT_A8R8G8B8, {0x80112233u, 0x00FF0000u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* t = load(ddsFile(2, 1, 1, c.pf, c.texels), D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &info);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(info.Format, c.info);
        const std::vector<u32> want(c.want, c.want + 2);
        EXPECT_EQ(hexAll(argbOf(t, 0)), hexAll(want));
        EXPECT_EQ(hexAll(sampleTexels(t, 0, 2, 1)), hexAll(want));
        t->Release();
    }
}

TEST_F(D3DXTest, LevelsTheFileLacksAreBoxFiltered) {
    // 4 x 2 of two colours per half; the file has one level, the texture the full chain.
    std::vector<u8> px;
    // Rows follow each other, top row first, so one 2 x 2 group is elements 0, 1, 4, 5 and the
    // other is 2, 3, 6, 7.
    const u32 cols[8] = {0xFF000000u, 0xFF040404u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                         0xFF000000u, 0xFF000000u, 0xFFFF0000u, 0xFF0000FFu};
    for (u32 c : cols)
        for (int k = 0; k < 4; k++) px.push_back(u8(c >> (8 * k)));
    const DdsLayout argb = {kDdpfRgb | kDdpfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    IDirect3DTexture8* t = load(ddsFile(4, 2, 1, argb, px));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    // Each texel of level 1 the average of four, rounded; level 2 of level 1's two.
    EXPECT_EQ(hexAll(argbOf(t, 1)), hexAll({0xFF010101u, 0xFFBF80BFu}));
    // Red is (1 + 191) / 2 = 96 = 0x60 and green (1 + 128) / 2 = 64.5, rounded up to 0x41.
    EXPECT_EQ(hexAll(argbOf(t, 2)), hexAll({0xFF604160u}));
    t->Release();
}

TEST_F(D3DXTest, TgaFilesFollowTheirHeaders) {
    auto header = [](u8 type, u16 w, u16 h, u8 depth, u8 desc, u8 cmType = 0, u16 cmFirst = 0, u16 cmLen = 0,
                     u8 cmBits = 0) {
        // Builds the 18-byte header and the 3-byte identification announced by its first byte.
        // Each case then appends the colour map, if it has one, and the pixels. In desc the low
        // four bits count the alpha bits, 0x10 means right to left and 0x20 top row first, so 0x28
        // is top row first with 8 alpha bits.
        Bytes b;
        b.u8s({3, cmType, type}).w16(cmFirst).w16(cmLen).u8s({cmBits}).w16(0).w16(0).w16(w).w16(h).u8s({depth, desc});
        b.text("id!");  // the identification field, skipped
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        // What the file holds, as the information must report it; the texture itself is asked for
        // in A8R8G8B8 in each case.
        D3DFORMAT info;
        std::vector<u32> want;  // 2 x 2, rows top first
    };
    // Run-length packets begin with a count less one, and the high bit marks a run: 0x82 repeats
    // one texel three times, 0x01 is followed by two raw texels. In the colour-mapped case index
    // 10 is the first stored entry, because the map starts at 10. In the right-to-left case the
    // raw pair 0x10, 0x20 comes out as 0x20, 0x10.
    std::vector<Case> cases;
    // True colour, 24 bits, stored bottom row first.
    cases.push_back({"24-bit bottom-up",
                     header(2, 2, 2, 24, 0).u8s({0, 0, 0xFF, 0, 0xFF, 0}).u8s({0xFF, 0, 0, 0xFF, 0xFF, 0xFF}),
                     D3DFMT_R8G8B8,
                     {0xFF0000FFu, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u}});
    // 32 bits with 8 alpha bits, top row first.
    cases.push_back({"32-bit top-down",
                     header(2, 2, 2, 32, 0x28).u8s({1, 2, 3, 4, 5, 6, 7, 8}).u8s({9, 10, 11, 12, 13, 14, 15, 16}),
                     D3DFMT_A8R8G8B8,
                     {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}});
    // No alpha bits: the fourth byte is not alpha.
    cases.push_back({"32-bit without alpha bits", header(2, 2, 2, 32, 0x20).u8s({1, 2, 3, 4, 5, 6, 7, 8}).u8s({9, 10, 11, 12, 13, 14, 15, 16}),
                     D3DFMT_X8R8G8B8,
                     {0xFF030201u, 0xFF070605u, 0xFF0B0A09u, 0xFF0F0E0Du}});
    // Run-length, one run across the row boundary, then a raw packet of one.
    cases.push_back({"32-bit run-length",
                     header(10, 2, 2, 32, 0x28).u8s({0x82, 0x10, 0x20, 0x30, 0x40}).u8s({0x00, 1, 2, 3, 4}),
                     D3DFMT_A8R8G8B8,
                     {0x40302010u, 0x40302010u, 0x40302010u, 0x04030201u}});
    // Colour-mapped, 24-bit map starting at entry 10.
    cases.push_back({"colour-mapped",
                     header(1, 2, 2, 8, 0x20, 1, 10, 2, 24).u8s({0, 0, 0xFF, 0xFF, 0, 0}).u8s({10, 11, 11, 10}),
                     D3DFMT_P8,
                     {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u}});
    // Grey, run-length, right to left.
    cases.push_back({"grey run-length right-to-left", header(11, 2, 2, 8, 0x30).u8s({0x01, 0x10, 0x20, 0x81, 0x80}),
                     D3DFMT_L8,
                     {0xFF202020u, 0xFF101010u, 0xFF808080u, 0xFF808080u}});
    // 16 bits with the alpha bit.
    cases.push_back({"16-bit with alpha", header(2, 2, 1, 16, 0x21).w16(0xFC00).w16(0x03E0),
                     D3DFMT_A1R5G5B5,
                     {0xFFFF0000u, 0x0000FF00u}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* t = load(c.file, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &info);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(info.Format, c.info);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
        EXPECT_EQ(hexAll(argbOf(t, 0)), hexAll(c.want));
        t->Release();
    }
}

TEST_F(D3DXTest, BmpFilesFollowTheirHeaders) {
    // BITMAPFILEHEADER and a BITMAPINFOHEADER (40 bytes), or a later one with masks.
    auto bmp = [](i32 w, i32 h, u16 bits, u32 compression, const Bytes& extra, const Bytes& pixels, u32 hdr = 40,
                  u32 colours = 0) {
        Bytes b;
        // extra is the palette or the masks and lies between the header and the pixels. The 5-6-5
        // case has three 4-byte masks, so its pixels begin at 14 + 40 + 12 = 66.
        const u32 off = 14 + hdr + u32(extra.size());
        b.text("BM").w32(off + u32(pixels.size())).w32(0).w32(off);
        // A negative height keeps its bit pattern through the cast: -1 is written as 0xFFFFFFFF
        // and must be read back as signed.
        b.w32(hdr).w32(u32(w)).w32(u32(h)).w16(1).w16(bits).w32(compression).w32(0).w32(2835).w32(2835).w32(colours).w32(0);
        // Fills the additional fields of a longer header with zeros. hdr must be at least 40,
        // since the subtraction is unsigned.
        b.zeros(hdr - 40);
        b.raw(extra.data(), extra.size()).raw(pixels.data(), pixels.size());
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        D3DFORMAT info;
        u32 w, h;
        std::vector<u32> want;
    };
    // Palette entries are blue, green, red and an unused byte, so {0, 0, 0xFF, 0} is red. The
    // expected texels are listed top row first, which for the bottom-up 24-bit case means that the
    // second stored row comes first.
    std::vector<Case> cases;
    // 24 bits, 3 wide: rows padded to 12 bytes, bottom row first.
    cases.push_back({"24-bit padded", bmp(3, 2, 24, 0, {}, Bytes().u8s({0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0})
                                                              .u8s({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0})),
                     D3DFMT_R8G8B8, 3, 2,
                     {0xFF030201u, 0xFF060504u, 0xFF090807u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}});
    // 32 bits without masks: the fourth byte is not alpha. Negative height: top row first.
    cases.push_back({"32-bit top-down", bmp(2, -1, 32, 0, {}, Bytes().u8s({1, 2, 3, 0, 4, 5, 6, 0x80})),
                     D3DFMT_X8R8G8B8, 2, 1, {0xFF030201u, 0xFF060504u}});
    // 8-bit palette of two colours.
    cases.push_back({"8-bit", bmp(2, 1, 8, 0, Bytes().u8s({0, 0, 0xFF, 0, 0xFF, 0, 0, 0}), Bytes().u8s({1, 0, 0, 0}), 40, 2),
                     D3DFMT_P8, 2, 1, {0xFF0000FFu, 0xFFFF0000u}});
    // 4 and 1 bits per pixel, high bits first.
    cases.push_back({"4-bit", bmp(3, 1, 4, 0, Bytes().u8s({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}), Bytes().u8s({0x10, 0x10, 0, 0}), 40, 2),
                     D3DFMT_P8, 3, 1, {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}});
    // The colour count is left at 0, which stands for the full palette of the bit depth, here two
    // entries. 0xA0 is 10100000 in binary and covers the first eight pixels; the ninth is the high
    // bit of 0x80. The row is padded to four bytes.
    cases.push_back({"1-bit", bmp(9, 1, 1, 0, Bytes().u8s({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}), Bytes().u8s({0xA0, 0x80, 0, 0})),
                     D3DFMT_P8, 9, 1,
                     {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                      0xFFFFFFFFu}});
    // 16 bits: 5-5-5 without masks, 5-6-5 with them.
    cases.push_back({"16-bit 555", bmp(2, 1, 16, 0, {}, Bytes().w16(0x7C00).w16(0x001F)), D3DFMT_X1R5G5B5, 2, 1,
                     {0xFFFF0000u, 0xFF0000FFu}});
    // Compression 3 says that the three colour masks follow the 40-byte header. 0xF81F has all red
    // and blue bits set and no green, hence magenta.
    cases.push_back({"16-bit 565", bmp(2, 1, 16, 3, Bytes().w32(0xF800).w32(0x7E0).w32(0x1F), Bytes().w16(0x07E0).w16(0xF81F)),
                     D3DFMT_R5G6B5, 2, 1, {0xFF00FF00u, 0xFFFF00FFu}});
    // A version 5 header with an alpha mask.
    Bytes v5 = bmp(1, 1, 32, 3, {}, Bytes().u8s({0x10, 0x20, 0x30, 0x40}), 124);
    // In the longer header the masks are part of the header itself, in the order red, green, blue,
    // alpha. They begin 40 bytes into it, at file offset 54, and overwrite zeros that bmp wrote
    // there.
    const u32 masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++) v5.b[14 + 40 + i * 4 + k] = u8(masks[i] >> (8 * k));
    cases.push_back({"32-bit with alpha", v5, D3DFMT_A8R8G8B8, 1, 1, {0x40302010u}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* t = load(c.file, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &info);
        ASSERT_NE(t, nullptr);
        // The information describes the file, so a palette file reports D3DFMT_P8 although the
        // texture is 32-bit.
        EXPECT_EQ(info.Format, c.info);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
        EXPECT_EQ(info.Width, c.w);
        EXPECT_EQ(info.Height, c.h);
        EXPECT_EQ(hexAll(argbOf(t, 0)), hexAll(c.want));
        t->Release();
    }
}

TEST_F(D3DXTest, PngAndJpegFilesMadeByAnotherProgramLoad) {
    TempDir dir;
    // 13 x 7: sizes that are no powers of two stay as they are.
    const u32 w = 13, h = 7;
    // The largest values are 12 * 19 = 228, 12 * 20 = 240, 6 * 36 = 216 and 18 * 9 = 162, so no
    // channel spills into the next. Column 0 has alpha 0 but mostly non-zero green and blue, so
    // the RGBA case also checks that colour survives under full transparency.
    std::vector<u32> px(w * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) px[y * w + x] = (u32(x * 19) << 24) | (x * 20) << 16 | (y * 36) << 8 | ((x + y) * 9);
    ASSERT_TRUE(test_WriteFile(dir.file("src.pam"), pamFile(w, h, px)));
    // Flat 8 x 8 blocks survive JPEG's transform almost exactly.
    const u32 jw = 16, jh = 8;
    const u32 flat[2] = {0xFFC03010u, 0xFF2080E0u};
    std::vector<u32> blocks(jw * jh);
    for (u32 y = 0; y < jh; y++)
        for (u32 x = 0; x < jw; x++) blocks[y * jw + x] = flat[x / 8];
    ASSERT_TRUE(test_WriteFile(dir.file("flat.pam"), pamFile(jw, jh, blocks)));
    // Grey levels in a grey picture: nothing for convert to work out.
    const u8 greys[2] = {0x30, 0xD0};
    // A binary PGM: the text header ends with the largest value, 255, and a line break, after
    // which one byte per texel follows.
    std::string pgm = "P5\n" + std::to_string(jw) + " " + std::to_string(jh) + "\n255\n";
    std::vector<u32> flatGrey(jw * jh);
    for (u32 y = 0; y < jh; y++)
        for (u32 x = 0; x < jw; x++) {
            pgm += char(greys[x / 8]);
            // The multiplication copies the grey level into all three channels: 0x30 becomes
            // 0x303030.
            flatGrey[y * jw + x] = 0xFF000000u | greys[x / 8] * 0x010101u;
        }
    ASSERT_TRUE(test_WriteFile(dir.file("grey.pgm"), pgm));
    std::string s = dir.path + "/";
    // The PNG32, PNG24, PNG48 and PNG8 prefixes fix the kind of PNG that is written. Without them
    // the program may pick a smaller kind that suits the pixels, and the format expected below
    // would no longer hold.
    ASSERT_TRUE(magick(s + "src.pam PNG32:" + s + "rgba.png"));
    ASSERT_TRUE(magick(s + "src.pam -alpha off PNG24:" + s + "rgb.png"));
    // Widening to 16 bits repeats the byte, 0x24 becoming 0x2424, so narrowing it again gives back
    // the exact value and the case needs no tolerance.
    ASSERT_TRUE(magick(s + "src.pam -alpha off -depth 16 PNG48:" + s + "rgb16.png"));
    ASSERT_TRUE(magick(s + "flat.pam -alpha off PNG8:" + s + "pal.png"));
    ASSERT_TRUE(magick(s + "grey.pgm -type Grayscale PNG:" + s + "grey.png"));
    // Sampling factor 1x1 keeps the colour planes at full size. With halved colour planes, the two
    // flat halves would share one 8 x 8 block and bleed into each other.
    ASSERT_TRUE(magick(s + "flat.pam -alpha off -quality 100 -sampling-factor 1x1 " + s + "flat.jpg"));
    ASSERT_TRUE(magick(s + "flat.pam -alpha off -quality 100 -sampling-factor 1x1 -interlace Plane " + s +
                       "progressive.jpg"));
    ASSERT_TRUE(magick(s + "grey.pgm -quality 100 " + s + "grey.jpg"));
    struct Case {
        const char* file;
        D3DXIMAGE_FILEFORMAT kind;
        D3DFORMAT info;
        u32 w, h;
        // The largest difference allowed in a channel: 0 for PNG, which is lossless, and 3 for
        // JPEG, whose colour conversion and transform round.
        int tolerance;
        std::vector<u32> want;
    };
    // The files written with alpha off must load as fully opaque, with their colours unchanged.
    std::vector<u32> opaque = px;
    for (u32& c : opaque) c |= 0xFF000000u;
    const Case cases[] = {
        {"rgba.png", D3DXIFF_PNG, D3DFMT_A8R8G8B8, w, h, 0, px},
        {"rgb.png", D3DXIFF_PNG, D3DFMT_X8R8G8B8, w, h, 0, opaque},
        {"rgb16.png", D3DXIFF_PNG, D3DFMT_X8R8G8B8, w, h, 0, opaque},
        {"pal.png", D3DXIFF_PNG, D3DFMT_P8, jw, jh, 0, blocks},
        {"grey.png", D3DXIFF_PNG, D3DFMT_L8, jw, jh, 0, flatGrey},
        {"flat.jpg", D3DXIFF_JPG, D3DFMT_X8R8G8B8, jw, jh, 3, blocks},
        {"progressive.jpg", D3DXIFF_JPG, D3DFMT_X8R8G8B8, jw, jh, 3, blocks},
        {"grey.jpg", D3DXIFF_JPG, D3DFMT_L8, jw, jh, 3, flatGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture8* t = nullptr;
        // From disk, by a game path: the folder with `\`, the name in other letters.
        std::string upper = c.file;
        // toupper needs a value in the range of unsigned char; a negative char passed directly
        // would be undefined behaviour.
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // The files were written with lower-case names, so RGBA.PNG has to find rgba.png. One
        // level and no filter are asked for, so the texels compared are those of the file, without
        // scaling.
        ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, (dir.path + "\\" + upper).c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_DEFAULT, 0,
                                               &info, nullptr, &t),
                  D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, c.kind);
        EXPECT_EQ(info.Format, c.info);
        EXPECT_EQ(info.Width, c.w);
        EXPECT_EQ(info.Height, c.h);
        EXPECT_EQ(info.MipLevels, 1u);
        D3DSURFACE_DESC d;
        ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Width, c.w);
        EXPECT_EQ(d.Height, c.h);
        std::vector<u32> got = argbOf(t, 0);
        // The texel-by-texel comparison needs two pictures of the same size, so a mismatch ends
        // the test here.
        ASSERT_EQ(got.size(), c.want.size());
        EXPECT_LE(worstChannel(got, c.want), c.tolerance) << hexAll(got) << "\n" << hexAll(c.want);
        t->Release();
    }
    // A pointer that is not null to begin with, so the check after the call shows that the failing
    // load itself cleared it.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(D3DXCreateTextureFromFileExA(dev, (s + "missing.png").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr,
                                           nullptr, &t),
              D3DERR_NOTFOUND);
    EXPECT_EQ(t, nullptr);
}

TEST_F(D3DXTest, SizeFormatLevelsAndColourKeyAsAsked) {
    // 4 x 4 BMP: red, with one black texel.
    Bytes pixels;
    // A row is 4 * 3 = 12 bytes, already a multiple of four, so it needs no padding. Texel 5 is
    // the second one in the second stored row.
    for (int i = 0; i < 16; i++) pixels.u8s({0, 0, i == 5 ? 0 : 0xFF});
    Bytes file;
    // 54 is the two headers, 14 + 40 bytes, and 48 is the 16 texels of 3 bytes.
    file.text("BM").w32(54 + 48).w32(0).w32(54);
    file.w32(40).w32(4).w32(4).w16(1).w16(24).w32(0).w32(0).w32(0).w32(0).w32(0).w32(0);
    file.raw(pixels.data(), pixels.size());

    IDirect3DTexture8* t = nullptr;
    D3DXIMAGE_INFO info{};
    // The size and format asked for win over the file's. A level count of 0 asks for the full
    // chain, which for 2 x 2 is two levels.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), 2, 2, 0, 0, D3DFMT_R5G6B5,
                                                  D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0, &info, nullptr,
                                                  &t),
              D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Width, 2u);
    EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(t->GetLevelCount(), 2u);
    EXPECT_EQ(info.Width, 4u);  // the file's, not the texture's
    t->Release();

    // The colour key: black becomes transparent black.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFF000000u,
                                                  nullptr, nullptr, &t),
              D3D_OK);
    std::vector<u32> got = argbOf(t, 0);
    EXPECT_EQ(hex(got[2 * 4 + 1]), hex(0u));  // the file's second row from the bottom is row 2
    EXPECT_EQ(hex(got[0]), hex(0xFFFF0000u));
    t->Release();

    // The file's format when none is asked: 24 bits become 32 without alpha.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    // The file's own 4 x 4 size is kept, and its full chain is 4, 2 and 1 texels wide.
    EXPECT_EQ(t->GetLevelCount(), 3u);
    t->Release();

    // A paletted file hands out its palette.
    Bytes p8;
    // The file size is made up of both headers, two 4-byte palette entries and one pixel row
    // padded to four bytes.
    p8.text("BM").w32(14 + 40 + 8 + 4).w32(0).w32(14 + 40 + 8);
    p8.w32(40).w32(1).w32(1).w16(1).w16(8).w32(0).w32(0).w32(0).w32(0).w32(2).w32(0);
    p8.u8s({1, 2, 3, 0, 4, 5, 6, 0}).u8s({1, 0, 0, 0});
    // D3DX expects room for 256 entries here, even when the file has just two colours.
    PALETTEENTRY pal[256] = {};
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, p8.data(), UINT(p8.size()), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, pal, &t),
              D3D_OK);
    // Entry 1 is stored as blue 4, green 5, red 6, so the channels must be swapped on the way out.
    EXPECT_EQ(pal[1].peRed, 6);
    EXPECT_EQ(pal[1].peBlue, 4);
    // peFlags carries alpha here: it comes back as opaque although the fourth byte of the file's
    // entry is 0.
    EXPECT_EQ(pal[1].peFlags, 0xFF);
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    t->Release();
}

TEST_F(D3DXTest, DamagedFilesAreRefused) {
    Dxt1Fixture fx;
    const DdsLayout argb = {kDdpfRgb | kDdpfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // cut and patch take their file by value, so fx.file and the others stay whole for the cases
    // that follow.
    auto cut = [](Bytes b, size_t n) {
        b.b.resize(n);
        return b;
    };
    // Overwrites four bytes, low byte first, at an offset from the start of the file. The DDS
    // offsets below are written as 4 + n, for the four-byte mark and the position within the
    // header.
    auto patch = [](Bytes b, size_t at, u32 v) {
        for (int k = 0; k < 4; k++) b.b[at + k] = u8(v >> (8 * k));
        return b;
    };
    Bytes tga;
    // A complete 4 x 4 file of 32-bit texels; the case below removes its last byte. The nine zeros
    // are the colour map description and the origin.
    tga.u8s({0, 0, 2}).zeros(9).w16(4).w16(4).u8s({32, 0}).zeros(16 * 4);
    Bytes tgaRle;
    // The packet announces a run, but only three of the four bytes of its colour are there.
    tgaRle.u8s({0, 0, 10}).zeros(9).w16(4).w16(4).u8s({32, 0}).u8s({0xFF, 1, 2, 3});
    Bytes tgaMapped;
    // The map has two 3-byte entries, 0 and 1, and the single pixel asks for entry 5.
    tgaMapped.u8s({0, 1, 1}).w16(0).w16(2).u8s({24}).zeros(4).w16(1).w16(1).u8s({8, 0}).zeros(6).u8s({5});
    Bytes bmp;
    // Two rows of two 24-bit texels are 6 bytes each, padded to 8. That makes 16 bytes, and only
    // 12 are present.
    bmp.text("BM").w32(0).w32(0).w32(54).w32(40).w32(2).w32(2).w16(1).w16(24).w32(0).zeros(20).zeros(12);
    // Offset 30 is the compression field, 14 + 16, and 1 stands for 8-bit run-length coding.
    Bytes bmpRle = patch(bmp, 30, 1);
    Bytes bmpPal;
    // The header counts one palette colour, while the pixel below uses index 7.
    bmpPal.text("BM").w32(0).w32(0).w32(14 + 40 + 4).w32(40).w32(1).w32(1).w16(1).w16(8).w32(0).zeros(12).w32(1).w32(0);
    bmpPal.u8s({0, 0, 0, 0}).u8s({7, 0, 0, 0});
    Bytes junk;
    junk.text("this is not a picture of any kind");
    Bytes png;
    // PNG lengths are stored high byte first, so this low-byte-first write of 0x0D000000 gives 0,
    // 0, 0, 13. The signature and the chunk name are right; the 13 bytes of the chunk, with the
    // picture size in them, and the checksum are zero.
    png.u8s({0x89, 'P', 'N', 'G', 13, 10, 26, 10}).w32(0x0D000000).text("IHDR").zeros(17);
    Bytes jpeg;
    // The first segment declares 16 bytes including its own length field, and the data ends after
    // nine of them.
    jpeg.u8s({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}).text("JFIF").zeros(3);

    // Most cases change one thing in an otherwise valid file. An 8 x 8 picture has at most four
    // levels (8, 4, 2, 1), so five is refused. The cube map has 24 bytes, enough for six faces of
    // one 4-byte texel, so it is not refused for being short. The bad mask 0xF0F0 has a gap
    // between its bits.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"DDS header cut short", cut(fx.file, 100)},
        {"DDS levels cut short", cut(fx.file, fx.file.size() - 1)},
        {"DDS header size wrong", patch(fx.file, 4, 100)},
        {"DDS more levels than the size allows", patch(fx.file, 4 + 24, 5)},
        {"DDS impossible size", patch(fx.file, 4 + 12, 0)},
        {"DDS huge size", patch(patch(fx.file, 4 + 12, 1u << 20), 4 + 8, 1u << 20)},
        {"DDS unknown compression", patch(fx.file, 4 + 80, MAKEFOURCC('A', 'T', 'I', '2'))},
        {"DDS cube map", ddsFile(1, 1, 1, argb, std::vector<u8>(24, 0), 0xFE00)},
        {"DDS bad mask", ddsFile(1, 1, 1, {kDdpfRgb, 0, 32, 0xF0F0, 0xFF00, 0xFF, 0}, std::vector<u8>(4, 0))},
        {"BMP pixels cut short", bmp},
        {"BMP run-length", bmpRle},
        {"BMP colour beyond the palette", bmpPal},
        {"TGA pixels cut short", cut(tga, tga.size() - 1)},
        {"TGA run cut short", tgaRle},
        {"TGA colour beyond the map", tgaMapped},
        {"PNG damaged", png},
        {"JPEG damaged", jpeg},
        {"junk", junk},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
        // These all end in the same error: the arguments are valid, and the fault lies in the
        // data.
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, c.file.data(), UINT(c.file.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(t, nullptr);
    }
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    // A size of 0 is an error in the call and gives a different code from unreadable data.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, junk.data(), 0, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);  // even for calls refused at once
    // The file is the undamaged one, so the refusal can only come from the filter value 9.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, fx.file.data(), UINT(fx.file.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 9,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3DERR_INVALIDCALL);  // no such filter
}
