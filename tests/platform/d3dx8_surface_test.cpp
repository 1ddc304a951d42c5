// D3DX surface loading: format conversions by table, 16-bit round trips, palettes with
// alpha, the filters, S3TC blocks made and read on the CPU, colour keys, surfaces only the
// card holds, mip filtering and texture creation fitted to the device.
#include "d3dx8_fixture.h"

namespace {

// Emits the low bytes of v, least significant first, so le(0xFF4020, 3) gives 20 40 FF. Bits above
// the requested count are dropped. The count must not exceed 4, since a shift of a 32-bit value by
// 32 is undefined.
std::vector<u8> le(u32 v, u32 bytes) {
    std::vector<u8> b;
    for (u32 i = 0; i < bytes; i++) b.push_back(u8(v >> (8 * i)));
    return b;
}

// Right and bottom are exclusive, so a w by h rectangle at the origin ends exactly at w and h.
RECT rectOf(UINT w, UINT h) { return RECT{0, 0, LONG(w), LONG(h)}; }

}  // namespace

// Each row is checked along three paths: 32 bits packed into the surface, the packed pixel
// expanded from plain memory, and the surface itself read back. The last two must give the same
// value, which ties the reading of surfaces to the reading of memory.
TEST_F(D3DXTest, FormatConversionsByTable) {
    struct Case {
        D3DFORMAT format;
        u32 bytes;
        u32 in;      // 0xAARRGGBB
        u32 stored;  // the format's pixel, little-endian
        u32 back;    // read again as 0xAARRGGBB
    };
    // Narrowing rounds to the nearest level and widening repeats the top bits. In R5G6B5, 0x80
    // becomes 128*31/255 = 15.6, so 16, and returns as 16<<3 | 16>>2 = 0x84; green becomes 32 and
    // returns as 0x82. The 0x070301 row tells rounding from truncation: 7*31/255 = 0.85 is stored
    // as 1, where 7>>3 would be 0. One-bit alpha turns on between 0x7F and 0x80, and unused X bits
    // are written as ones.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0x80FF4020u, 0x80FF4020u, 0x80FF4020u},
        {D3DFMT_X8R8G8B8, 4, 0x80FF4020u, 0xFFFF4020u, 0xFFFF4020u},
        {D3DFMT_R8G8B8, 3, 0x80FF4020u, 0xFF4020u, 0xFFFF4020u},
        {D3DFMT_R5G6B5, 2, 0xFF808080u, 0x8410u, 0xFF848284u},
        {D3DFMT_R5G6B5, 2, 0xFF070301u, 0x0820u, 0xFF080400u},
        {D3DFMT_R5G6B5, 2, 0x00FFFFFFu, 0xFFFFu, 0xFFFFFFFFu},
        {D3DFMT_X1R5G5B5, 2, 0x00FF0000u, 0xFC00u, 0xFFFF0000u},
        {D3DFMT_A1R5G5B5, 2, 0x7F00FF00u, 0x03E0u, 0x0000FF00u},
        {D3DFMT_A1R5G5B5, 2, 0x80000000u, 0x8000u, 0xFF000000u},
        {D3DFMT_A4R4G4B4, 2, 0x80FF4020u, 0x8F42u, 0x88FF4422u},
        {D3DFMT_X4R4G4B4, 2, 0x00123456u, 0xF135u, 0xFF113355u},
        {D3DFMT_A8, 1, 0x80FF4020u, 0x80u, 0x80000000u},
        {D3DFMT_L8, 1, 0xFF808080u, 0x80u, 0xFF808080u},
        {D3DFMT_L8, 1, 0xFFFF0000u, 0x36u, 0xFF363636u},
        {D3DFMT_A8L8, 2, 0x40FFFFFFu, 0x40FFu, 0x40FFFFFFu},
    };
    // Loads from memory need an explicit source rectangle, because a bare pointer carries no size;
    // a null one is refused in FiltersScaleAsNamed.
    const RECT one = rectOf(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " in " << hex(c.in));
        IDirect3DSurface8* s = imageOf(c.format, 1, 1);
        IDirect3DSurface8* argb = imageOf(D3DFMT_A8R8G8B8, 1, 1);
        ASSERT_TRUE(s && argb);
        // 32 bits into the format.
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, &c.in, D3DFMT_A8R8G8B8, 4, nullptr, &one,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK);
        // Compares raw bytes rather than decoded colours, so a wrong packing cannot be hidden by a
        // matching mistake in the reader.
        EXPECT_EQ(bytesOf(s), le(c.stored, c.bytes));
        // The format's pixel from memory, and from the surface, back into 32 bits.
        std::vector<u8> px = le(c.stored, c.bytes);
        // With a single row the pitch is just the size of one pixel, which is 3 for R8G8B8.
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(argb, nullptr, nullptr, px.data(), c.format, c.bytes, nullptr, &one,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK);
        EXPECT_EQ(hexAll(argbOf(argb)), hexAll({c.back}));
        EXPECT_EQ(hexAll(argbOf(s)), hexAll({c.back}));
        s->Release();
        argb->Release();
    }
    // Formats without a converter are refused.
    IDirect3DSurface8* v = imageOf(D3DFMT_V8U8, 1, 1);
    u32 p = 0;
    // The surface can be created in this format; it is the load into it that fails.
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(v, nullptr, nullptr, &p, D3DFMT_A8R8G8B8, 4, nullptr, &one, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    v->Release();
}

// The trip is exact because widening by repeated bits and then rounding lands on the level it
// started from. For example, the 5-bit value 16 widens to 132, and 132*31/255 = 16.05 goes back to
// 16. A change to either half of the conversion shows up here as a differing byte.
TEST_F(D3DXTest, SixteenBitValuesSurviveTheRoundTrip) {
    // Every value of each channel, through 32 bits and back.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}) {
        SCOPED_TRACE(::testing::Message() << "format " << f);
        std::vector<u8> px;
        for (u32 i = 0; i < 64; i++) {
            // Sixty-four steps are enough for the widest channel, the 6-bit green. The other
            // channels run up, down or at a slower pace, so that swapped channels do not cancel
            // out. For R5G6B5, i = 5 gives 5<<11 | 5<<5 | 26 = 0x28BA.
            u32 v = f == D3DFMT_R5G6B5 ? ((i & 31) << 11) | (i << 5) | (31 - (i & 31))
                    : f == D3DFMT_A1R5G5B5 ? ((i & 1) << 15) | ((i & 31) << 10) | ((31 - (i & 31)) << 5) | (i >> 1)
                                           : ((i & 15) << 12) | ((15 - (i & 15)) << 8) | ((i >> 2) << 4) | (i & 15);
            // Low byte first, the order in which the 16-bit formats lie in memory.
            px.push_back(u8(v));
            px.push_back(u8(v >> 8));
        }
        const RECT r = rectOf(64, 1);
        IDirect3DSurface8* argb = imageOf(D3DFMT_A8R8G8B8, 64, 1);
        IDirect3DSurface8* back = imageOf(f, 64, 1);
        // The pitch of 128 is 64 pixels of two bytes.
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(argb, nullptr, nullptr, px.data(), f, 128, nullptr, &r, D3DX_FILTER_NONE, 0),
                  D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, argb, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
        EXPECT_EQ(bytesOf(back), px);
        argb->Release();
        back->Release();
    }
}

// The fourth byte of a PALETTEENTRY, its flags field, is read as alpha here. The entries therefore
// hold distinct values there, including 0 and a small one, to show that it is neither ignored nor
// forced to opaque.
TEST_F(D3DXTest, PalettedSourcesTakeAlphaFromThePalette) {
    PALETTEENTRY pal[256] = {};
    pal[0] = {10, 20, 30, 0};
    pal[1] = {255, 0, 0, 128};
    pal[2] = {0, 0, 255, 255};
    pal[255] = {1, 2, 3, 4};
    // Five indices with a pitch of 5, but the rectangle is four wide: the last one is row padding
    // and must not reach the surface.
    const u8 idx[5] = {0, 1, 2, 255, 1};
    IDirect3DSurface8* s = imageOf(D3DFMT_A8R8G8B8, 4, 1);
    RECT r = rectOf(4, 1);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, idx, D3DFMT_P8, 5, pal, &r, D3DX_FILTER_NONE, 0), D3D_OK);
    // Entry 0 has zero alpha and still keeps its colour: {10, 20, 30, 0} becomes 0x000A141E.
    EXPECT_EQ(hexAll(argbOf(s)), hexAll({0x000A141Eu, 0x80FF0000u, 0xFF0000FFu, 0x04010203u}));
    // A rectangle of the source, into a rectangle of the surface.
    RECT from = {1, 0, 3, 1}, to = {2, 0, 4, 1};
    // Source pixels 1 and 2 land on surface pixels 2 and 3. Pixels 0 and 1 lie outside the target
    // rectangle and keep what the first load wrote.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &to, idx, D3DFMT_P8, 5, pal, &from, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(hexAll(argbOf(s)), hexAll({0x000A141Eu, 0x80FF0000u, 0x80FF0000u, 0xFF0000FFu}));
    // Into 16 bits with one alpha bit: the palette's alpha decides it.
    IDirect3DSurface8* s16 = imageOf(D3DFMT_A1R5G5B5, 4, 1);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s16, nullptr, nullptr, idx, D3DFMT_P8, 5, pal, &r, D3DX_FILTER_NONE, 0), D3D_OK);
    // Alpha 128 and 255 set the bit; 0 and 4 leave it clear. The colour of entry 0 is rounded to 5
    // bits as 1, 2 and 4, which widen again to 0x08, 0x10 and 0x21.
    EXPECT_EQ(hexAll(argbOf(s16)), hexAll({0x00081021u, 0xFFFF0000u, 0xFF0000FFu, 0x00000000u}));
    s->Release();
    s16->Release();
}

// The expected texels can be worked by hand. Triangle from 3 to 2: each result covers one and a
// half texels, so the first is (0 + 90/2) / 1.5 = 30 = 0x1E. Linear from 2 to 4: the second result
// lies a quarter of the way between the centres, 63.75, so 0x40, and the outer ones clamp to the
// edge texels. Point from 4 to 2: each centre falls on a border between two texels and the later
// one is taken, giving 2 and 4.
TEST_F(D3DXTest, FiltersScaleAsNamed) {
    // Loads the whole source into a new surface of the destination size and returns its texels. It
    // uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function that
    // returns void.
    auto run = [&](const std::vector<u32>& src, UINT sw, UINT sh, UINT dw, UINT dh, DWORD filter) {
        IDirect3DSurface8* s = imageOf(D3DFMT_A8R8G8B8, dw, dh);
        RECT r = rectOf(sw, sh);
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src.data(), D3DFMT_A8R8G8B8, sw * 4, nullptr, &r, filter, 0),
                  D3D_OK);
        std::vector<u32> out = argbOf(s);
        s->Release();
        return out;
    };
    // Box: each texel the rounded average of the four it covers.
    const std::vector<u32> four = {0x00000000u, 0x04040404u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                   0x00000000u, 0x00000001u, 0x80808080u, 0x00000000u,
                                   0x10101010u, 0x10101010u, 0x20202020u, 0x20202020u,
                                   0x10101010u, 0x10101010u, 0x20202020u, 0x20202020u};
    // The first block's blue is (0 + 4 + 0 + 1) / 4 = 1.25, so 1. The second block gives (255 +
    // 255 + 128 + 0) / 4 = 159.5, which rounds up to 0xA0.
    EXPECT_EQ(hexAll(run(four, 4, 4, 2, 2, D3DX_FILTER_BOX)),
              hexAll({0x01010101u, 0xA0A0A0A0u, 0x10101010u, 0x20202020u}));
    // The dither flag is accepted, and it changes nothing when the target has 8 bits a channel.
    EXPECT_EQ(hexAll(run(four, 4, 4, 2, 2, D3DX_FILTER_BOX | D3DX_FILTER_DITHER)),
              hexAll({0x01010101u, 0xA0A0A0A0u, 0x10101010u, 0x20202020u}));
    // Triangle: the average of what each covers, parts of texels in part.
    EXPECT_EQ(hexAll(run({0x00000000u, 0x5A5A5A5Au, 0xB4B4B4B4u}, 3, 1, 2, 1, D3DX_FILTER_TRIANGLE)),
              hexAll({0x1E1E1E1Eu, 0x96969696u}));
    // Point: the nearest texel.
    EXPECT_EQ(hexAll(run({1, 2, 3, 4}, 4, 1, 2, 1, D3DX_FILTER_POINT)), hexAll({2, 4}));
    // Linear: between the two nearest texel centres.
    EXPECT_EQ(hexAll(run({0x00000000u, 0xFFFFFFFFu}, 2, 1, 4, 1, D3DX_FILTER_LINEAR)),
              hexAll({0x00000000u, 0x40404040u, 0xBFBFBFBFu, 0xFFFFFFFFu}));
    // None: no scaling; what the source lacks is transparent black.
    EXPECT_EQ(hexAll(run({5, 6, 7, 8}, 2, 2, 3, 3, D3DX_FILTER_NONE)), hexAll({5, 6, 0, 7, 8, 0, 0, 0, 0}));
    // A smaller target without scaling is a crop: only the first two texels of the top row arrive.
    EXPECT_EQ(hexAll(run(four, 4, 4, 2, 1, D3DX_FILTER_NONE)), hexAll({0, 0x04040404u}));

    IDirect3DSurface8* s = imageOf(D3DFMT_A8R8G8B8, 2, 2);
    RECT r = rectOf(2, 2), bad = {1, 1, 1, 2};
    // The low byte has to name one of the filters, which run from 1 (none) to 5 (box), so 0 and 6
    // fail. The other two values are the box filter with an additional bit that is not an accepted
    // flag.
    for (DWORD f : {DWORD(0), DWORD(6), DWORD(0x105), DWORD(D3DX_FILTER_BOX | 0x1000000)})
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, four.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r, f, 0),
                  D3DERR_INVALIDCALL)
            << f;
    // This rectangle has equal left and right edges, so it is empty.
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, four.data(), D3DFMT_A8R8G8B8, 16, nullptr, &bad,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    // A null source rectangle does not mean the whole image when the source is memory.
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, four.data(), D3DFMT_A8R8G8B8, 16, nullptr, nullptr,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    // Starts inside the 2 by 2 surface but ends one texel past it. The load is refused rather than
    // clipped.
    RECT outside = {1, 1, 3, 3};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &outside, four.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    s->Release();
}

TEST_F(D3DXTest, CompressedBlocksAreMadeAndReadOnTheCpu) {
    // Two colours a block stores exactly come back exactly, with their alpha.
    struct Case {
        D3DFORMAT format;
        u32 a, b;
    } cases[] = {{D3DFMT_DXT1, 0xFFFF0000u, 0xFF0000FFu},
                 {D3DFMT_DXT1, 0xFF00FF00u, 0x00000000u},  // transparent texels: three-colour mode
                 {D3DFMT_DXT3, 0x11FF0000u, 0xEE0000FFu},
                 {D3DFMT_DXT5, 0x20FFFFFFu, 0xE0000000u}};
    // Both colours sit exactly on 5-6-5 levels, and the alphas fit their formats: 0x11 and 0xEE
    // are the 4-bit values 1 and 14 repeated for DXT3, while DXT5 stores its two alpha endpoints
    // in full 8 bits. That is why the comparison below can demand equality.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << hex(c.a) << " " << hex(c.b));
        std::vector<u32> src(64);
        // True for every third texel, since 7 leaves 1 when divided by 3. Both colours therefore
        // occur in each 4 by 4 block.
        for (u32 i = 0; i < 64; i++) src[i] = ((i * 7) % 3 == 0) ? c.a : c.b;
        IDirect3DSurface8* dxt = imageOf(c.format, 8, 8);
        RECT r = rectOf(8, 8);
        // The pitch is that of the 32-bit source, 8 texels of 4 bytes; it has nothing to do with
        // the compressed block rows.
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(dxt, nullptr, nullptr, src.data(), D3DFMT_A8R8G8B8, 32, nullptr, &r,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK);
        EXPECT_EQ(hexAll(argbOf(dxt)), hexAll(src));
        dxt->Release();
    }

    // A gradient comes back close: each block's colours lie on a line, and its four colours
    // fall at most half a step (18 of red) from each of the seven shades of a block.
    std::vector<u32> grad(64);
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 8; x++) {
            const u32 k = x + y;
            // k runs from 0 to 14, so red reaches 252, green falls to 82 and blue climbs to 124.
            // No channel leaves its byte and spills into its neighbour.
            grad[y * 8 + x] = 0xFF000000u | (k * 18) << 16 | (250 - k * 12) << 8 | (40 + k * 6);
        }
    IDirect3DSurface8* dxt = imageOf(D3DFMT_DXT1, 8, 8);
    RECT r8 = rectOf(8, 8);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(dxt, nullptr, nullptr, grad.data(), D3DFMT_A8R8G8B8, 32, nullptr, &r8,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    // A block spans seven shades, 6*18 = 108 of red. Four colours spread over that stand 36 apart,
    // so a shade is at most 18 from one of them; the limit leaves one more.
    EXPECT_LE(worstChannel(argbOf(dxt), grad), 19) << hexAll(argbOf(dxt));

    // Writing part of a block keeps the texels around it.
    std::vector<u32> white(64, 0xFFFFFFFFu), red(4, 0xFFFF0000u);
    // Overwrites the gradient with plain white, so that the texels around the partial write have
    // known values.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(dxt, nullptr, nullptr, white.data(), D3DFMT_A8R8G8B8, 32, nullptr, &r8,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    RECT two = rectOf(2, 2), into = {1, 1, 3, 3};
    // The target lies wholly inside the first block, so the other twelve texels of that block have
    // to survive its being encoded again. Red and white are both stored exactly, which allows an
    // exact comparison.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(dxt, nullptr, &into, red.data(), D3DFMT_A8R8G8B8, 8, nullptr, &two,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    std::vector<u32> want = white;
    for (u32 y = 1; y < 3; y++)
        for (u32 x = 1; x < 3; x++) want[y * 8 + x] = 0xFFFF0000u;
    EXPECT_EQ(hexAll(argbOf(dxt)), hexAll(want));

    // A rectangle of a compressed surface off the block edges.
    IDirect3DSurface8* out = imageOf(D3DFMT_A8R8G8B8, 4, 4);
    RECT mid = {0, 0, 4, 4}, off = {1, 1, 5, 5};
    // The source rectangle starts one texel in and touches all four blocks, so the texels must be
    // gathered across block borders.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(out, nullptr, &mid, dxt, nullptr, &off, D3DX_FILTER_NONE, 0), D3D_OK);
    std::vector<u32> part = argbOf(out);
    // Texel (x, y) here comes from (x+1, y+1) of the compressed surface. The red square covers 1
    // to 2 there, so (0,0) and (1,1) are red and (2,2), taken from (3,3), is white.
    EXPECT_EQ(hex(part[0]), hex(0xFFFF0000u));
    EXPECT_EQ(hex(part[1 * 4 + 1]), hex(0xFFFF0000u));
    EXPECT_EQ(hex(part[2 * 4 + 2]), hex(0xFFFFFFFFu));

    // Compressed to compressed of the same kind: the blocks as they are.
    IDirect3DSurface8* copy = imageOf(D3DFMT_DXT1, 8, 8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, dxt, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
    // Comparing bytes instead of colours is the point: decoding and encoding again could pick
    // other endpoints or indices that look the same.
    EXPECT_EQ(bytesOf(copy), bytesOf(dxt));
    copy->Release();
    out->Release();
    dxt->Release();
}

TEST_F(D3DXTest, ColourKeyTurnsItsColourTransparentBlack) {
    // The last texel has the key's colour but another alpha. The key is compared on all 32 bits,
    // so that texel stays as it is.
    const u32 src[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u, 0x7FFF0000u};
    IDirect3DSurface8* s = imageOf(D3DFMT_A8R8G8B8, 4, 1);
    RECT r = rectOf(4, 1);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src, D3DFMT_A8R8G8B8, 16, nullptr, &r, D3DX_FILTER_NONE,
                                        0xFFFF0000u),
              D3D_OK);
    EXPECT_EQ(hexAll(argbOf(s)), hexAll({0u, 0xFF00FF00u, 0u, 0x7FFF0000u}));
    s->Release();
}

// Covers a render target and a default-pool texture, neither of which is lockable in the ordinary
// way. Each is read both by argbOf and by drawing, so an upload that reached only one of the two
// views would be noticed.
TEST_F(D3DXTest, SurfacesOnlyTheCardHoldsAreLoadedToo) {
    IDirect3DTexture8 *rt = nullptr, *def = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &def), D3D_OK);
    std::vector<u32> src(16);
    // Red climbs from 0 to 240 while blue falls from 255 to 15, so exchanged channels give clearly
    // different texels.
    for (u32 i = 0; i < 16; i++) src[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16);
    RECT r = rectOf(4, 4);
    for (IDirect3DTexture8* t : {rt, def}) {
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, src.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK);
        // Read back through the CPU converter, and sampled by the card.
        std::vector<u32> cpu = argbOf(s), card = sampleTexels(t, 0, 4, 4);
        // Narrow channels widen by repeating their top bits on the CPU, by rounding on the
        // card: one step apart at most.
        EXPECT_LE(worstChannel(cpu, card), t == rt ? 0 : 1) << hexAll(cpu) << "\n" << hexAll(card);
        // X8R8G8B8 loses nothing here. A 5-bit channel has levels about 8.2 apart, so rounding
        // moves a value by 4 at most.
        EXPECT_LE(worstChannel(cpu, src), t == rt ? 0 : 4);
        s->Release();
    }
    rt->Release();
    def->Release();
}

TEST_F(D3DXTest, FilterTextureBuildsEachLevelFromTheOneBefore) {
    IDirect3DTexture8* t = nullptr;
    // A level count of 0 asks for the full chain: 4, 2 and 1 texels wide.
    ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    std::vector<u32> l0(16);
    for (u32 i = 0; i < 16; i++) l0[i] = (i % 4 < 2) ? 0xFF000000u : 0xFFFFFFFFu;
    // One texel differs from the black half, so the first texel of level 1 becomes 8/4 = 2 and can
    // be told from its neighbours.
    l0[0] = 0xFF080808u;
    IDirect3DSurface8* s0 = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s0), D3D_OK);
    RECT r = rectOf(4, 4);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s0, nullptr, nullptr, l0.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    s0->Release();
    // The argument 0 names the level to start from; the levels below it are filled in turn.
    ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(hexAll(argbOf(t, 1)), hexAll({0xFF020202u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}));
    // The average of level 1: (2 + 255 + 0 + 255) / 4 = 128.
    EXPECT_EQ(hexAll(argbOf(t, 2)), hexAll({0xFF808080u}));
    // The card has them too.
    EXPECT_EQ(hexAll(sampleTexels(t, 1, 2, 2)), hexAll(argbOf(t, 1)));
    // The chain has levels 0 to 2, so 3 is one past the end.
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 3, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFilterTexture(nullptr, nullptr, 0, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    t->Release();

    // A cube, each face down its own chain; a render target's levels from what was drawn.
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(2, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    IDirect3DSurface8* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
    // Two black and two white texels average 127.5, which the box filter rounds up to 0x80.
    const u32 q[4] = {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    RECT r2 = rectOf(2, 2);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(face, nullptr, nullptr, q, D3DFMT_A8R8G8B8, 8, nullptr, &r2, D3DX_FILTER_NONE, 0),
              D3D_OK);
    face->Release();
    ASSERT_EQ(D3DXFilterTexture(cube, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    // The variable is reused: the reference to level 0 was released above, and this call hands out
    // a new one for level 1.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &face), D3D_OK);
    EXPECT_EQ(hexAll(argbOf(face)), hexAll({0xFF808080u}));
    face->Release();
    cube->Release();

    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *bb = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0u, 1.0f, 0), D3D_OK);
    // Puts the back buffer in place again before filtering, so the texture is no longer the
    // current target when its level 0 serves as the source.
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    ASSERT_EQ(D3DXFilterTexture(rt, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    // Level 0 has one uniform colour, so averaging leaves it unchanged and the result depends only
    // on the cleared contents having been picked up.
    EXPECT_EQ(hexAll(sampleTexels(rt, 1, 4, 4)), hexAll(std::vector<u32>(16, 0xFF4080C0u)));
    level->Release();
    bb->Release();
    rt->Release();
}

TEST_F(D3DXTest, CreateTextureFitsTheDevice) {
    IDirect3DTexture8* t = nullptr;
    // Asks for nothing definite: both the default marker and a plain 0 as a size end up as 256,
    // and the unknown format as A8R8G8B8.
    ASSERT_EQ(D3DXCreateTexture(dev, D3DX_DEFAULT, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Width, 256u);
    EXPECT_EQ(d.Height, 256u);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    // From 256 down to 1 by halves is nine levels.
    EXPECT_EQ(t->GetLevelCount(), 9u);
    t->Release();

    // Pairs the requested format with the one made. Paletted textures and compressed render
    // targets fall back to A8R8G8B8, while the other rows keep their format.
    struct Case {
        D3DFORMAT asked;
        DWORD usage;
        D3DPOOL pool;
        D3DFORMAT made;
    } cases[] = {{D3DFMT_P8, 0, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8},
                 {D3DFMT_DXT3, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DFMT_A8R8G8B8},
                 {D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DFMT_R5G6B5},
                 {D3DFMT_V8U8, 0, D3DPOOL_MANAGED, D3DFMT_V8U8},
                 {D3DFMT_X4R4G4B4, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DFMT_X4R4G4B4},
                 {D3DFMT_DXT5, 0, D3DPOOL_SYSTEMMEM, D3DFMT_DXT5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.asked);
        // Twenty levels are asked for, but 16 by 8 halves to 1 in five steps: 16, 8, 4, 2, 1 along
        // the longer side.
        ASSERT_EQ(D3DXCreateTexture(dev, 16, 8, 20, c.usage, c.asked, c.pool, &t), D3D_OK);
        ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
        EXPECT_EQ(d.Format, c.made);
        EXPECT_EQ(t->GetLevelCount(), 5u);  // no more than the chain has
        t->Release();
    }
    ASSERT_EQ(D3DXCreateTexture(dev, 1u << 20, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    D3DCAPS8 caps;
    ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
    // An oversized width is reduced instead of refused. The limit is read from the device, so the
    // check does not depend on a particular card.
    EXPECT_EQ(d.Width, caps.MaxTextureWidth);
    t->Release();
    EXPECT_EQ(D3DXCreateTexture(nullptr, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
}
