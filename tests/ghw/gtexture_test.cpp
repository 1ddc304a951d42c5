// Textures: names, the reduction and level rules, the box filter, the 16-bit rule, the
// paths for files in memory (DDS in its own format, reduced, decoded for reading back),
// read-back, the memory statistics and handles of released textures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/img.h"
#include "core/mem.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gmaterial.h"
#include "ghw/gtexture.h"
#include "ghw_fixture.h"
#include "platform/testing/d3d8_test.h"
#include "tests/support/arenas.h"

namespace {

// --- fixtures made here ---

void put32(std::string* s, u32 v) {
    // Takes the low byte first, so the file is little-endian whatever the host: 0x33545844 goes
    // out as 44 58 54 33, which reads "DXT3".
    for (int i = 0; i < 4; i++) s->push_back(static_cast<char>(v >> (8 * i)));
}

// A DDS file of solid levels, one colour (0xAARRGGBB) per level, either A8R8G8B8 or DXT3
// (colours exact in 5-6-5 then).
std::string ddsFile(u32 width, u32 height, const std::vector<u32>& levelColours, bool dxt3) {
    // The four magic bytes are followed by a header of 31 values, 124 bytes, and then the levels
    // from largest to smallest. The number of put32 calls before the pixel loop has to stay at 31,
    // or every level shifts against what a reader expects.
    std::string f = "DDS ";
    const u32 levels = static_cast<u32>(levelColours.size());
    put32(&f, 124);
    // Caps, height, width and pixel format are always flagged. The level count is flagged only
    // when there is more than one level, and the size field below counts as a linear size for DXT3
    // and as a row pitch otherwise.
    put32(&f, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0) | (dxt3 ? 0x80000 : 0x8));
    put32(&f, height);
    put32(&f, width);
    // DXT3 stores 16 bytes per 4 x 4 block, so 16 x 16 gives 4 * 4 * 16 = 256 for the whole level.
    // The plain format gives the bytes of one row, 16 * 4 = 64.
    put32(&f, dxt3 ? ((width + 3) / 4) * ((height + 3) / 4) * 16 : width * 4);
    put32(&f, 0);
    put32(&f, levels);
    for (int i = 0; i < 11; i++) put32(&f, 0);
    put32(&f, 32);  // pixel format
    put32(&f, dxt3 ? 0x4 : 0x41);
    put32(&f, dxt3 ? 0x33545844 : 0);  // "DXT3"
    put32(&f, dxt3 ? 0 : 32);
    put32(&f, dxt3 ? 0 : 0x00FF0000);
    put32(&f, dxt3 ? 0 : 0x0000FF00);
    put32(&f, dxt3 ? 0 : 0x000000FF);
    put32(&f, dxt3 ? 0 : 0xFF000000);
    put32(&f, 0x1000 | (levels > 1 ? 0x400008 : 0));
    for (int i = 0; i < 4; i++) put32(&f, 0);
    for (u32 L = 0; L < levels; L++) {
        // Each side halves on its own and stops at 1: an 8 x 4 file with four levels holds 8 x 4,
        // 4 x 2, 2 x 1 and 1 x 1.
        const u32 w = std::max(1u, width >> L), h = std::max(1u, height >> L), c = levelColours[L];
        if (dxt3) {
            // Keeps the top 5, 6 and 5 bits of red, green and blue: RED becomes 0xF800, GREEN
            // 0x07E0, BLUE 0x001F. The source alpha is dropped, so a DXT3 level is opaque whatever
            // its colour says.
            const u32 c565 = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
            // Block counts round up, so the 2 x 2 and 1 x 1 levels still take one whole block of
            // 16 bytes.
            for (u32 b = 0; b < ((w + 3) / 4) * ((h + 3) / 4); b++) {
                for (int i = 0; i < 8; i++) f.push_back(static_cast<char>(0xFF));  // alpha 15 everywhere
                // Both end colours of the block are the same, so whatever lies between them is
                // that colour too.
                put32(&f, c565 | (c565 << 16));
                put32(&f, 0);  // every pixel colour 0
            }
        } else {
            for (u32 i = 0; i < w * h; i++) put32(&f, c);
        }
    }
    return f;
}

// Every channel is 0 or 255, so these colours survive the trip through 5-6-5 unchanged and tests
// can compare them exactly.
constexpr u32 RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, WHITE = 0xFFFFFFFF;

// Fixture for the texture tests. SetUp alone brings up no device, so a test can check names and
// counts without one; a test that needs real Direct3D textures calls up() first.
class GTex : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        Ghw_FillInterface(&Ghw);
    }
    void TearDown() override {
        // Textures, materials and the size limit are shared by the whole process, so they are
        // cleared here, before the base fixture takes its part down. A leftover name would hand
        // the next test an old texture, and a leftover limit would shrink its textures.
        GTexture_DestroyAll();
        GMaterial_DestroyAll();
        GTexture_SetMaxSize(0, 0);
        GhwTest::TearDown();
    }
    // Starts a real Direct3D device with a 32 x 24 window. The limit is set after the start so
    // that it replaces whatever is in force by then; with 0 that value is left alone.
    void up(u32 maxSide = 0) {
        useRealD3D();
        ASSERT_EQ(initWindowed(32, 24), GHW_OK);
        if (maxSide) GTexture_SetMaxSize(maxSide, maxSide);
    }
    // Sizes the buffer from the texture's own width and height, which are those after reduction,
    // and shifts them down for the level. The filler value makes pixels that were not written
    // stand out in a comparison.
    std::vector<u32> read(GTexture* t, u32 level = 0) {
        u32 w = std::max(1u, t->m_width >> level), h = std::max(1u, t->m_height >> level);
        std::vector<u32> out(size_t(w) * h, 0xDEADBEEF);
        EXPECT_EQ(Ghw_ReadTexturePixels(t, out.data(), level), GHW_OK);
        return out;
    }
    // Describes level 0. Without a Direct3D texture the check fails and a zeroed description comes
    // back, so the caller's comparisons fail too instead of crashing.
    D3DSURFACE_DESC desc(GTexture* t) {
        D3DSURFACE_DESC d{};
        EXPECT_NE(t->m_pTexture, nullptr);
        if (t->m_pTexture) t->m_pTexture->GetLevelDesc(0, &d);
        return d;
    }
    GTexture* fromMemory(const char* name, const std::string& file, u32 flags) {
        return Ghw.CreateTextureFromFileInMemory(name, file.data(), u32(file.size()), 0, flags);
    }
};

// --- the rules ---

TEST(GTextureRules, ReductionHalvesForTheFlagsAndThenForTheCardsMaximum) {
    struct Case {
        u32 maxSide, flags, width, height;
        u32 w, h, halvings;
    };
    // Flags count first, then the limit. 1024 x 256 under 256 goes 512 x 128, then 256 x 64: two
    // halvings that keep the shape. 512 x 512 with GTEX_HALF is at 256 already and is not halved
    // again. GTEX_QUARTER together with GTEX_HALF counts as a quarter, not an eighth.
    const Case cases[] = {
        {256, GTEX_HALF, 512, 512, 256, 256, 1},
        {256, GTEX_QUARTER, 512, 512, 128, 128, 2},
        {256, GTEX_QUARTER | GTEX_HALF, 512, 512, 128, 128, 2},
        {256, 0, 1024, 256, 256, 64, 2},
        {256, 0, 256, 1024, 64, 256, 2},
        {256, 0, 256, 256, 256, 256, 0},
        {0, 0, 4096, 4096, 4096, 4096, 0},  // no maximum yet
        {0, GTEX_QUARTER, 2, 2, 1, 1, 2},   // sides stop at 1
        {0, GTEX_QUARTER, 16, 2, 4, 1, 2},
        {1, 0, 8, 1, 1, 1, 3},
    };
    for (const Case& c : cases) {
        // The limit is global state, so each case sets its own before asking.
        GTexture_SetMaxSize(c.maxSide, c.maxSide);
        u32 w = 0, h = 0;
        EXPECT_EQ(GTexture_Reduction(c.flags, c.width, c.height, &w, &h), c.halvings) << c.width << "x" << c.height;
        EXPECT_EQ(w, c.w) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.h) << c.width << "x" << c.height;
    }
    // These are plain tests without the fixture's TearDown, so the limit has to be lifted by hand.
    GTexture_SetMaxSize(0, 0);
}

TEST(GTextureRules, BoxReductionAveragesEachChannelTruncated) {
    const u32 a[4] = {0xFF000000, 0xFF000003, 0xFF000004, 0xFF000001};
    u32 out[4] = {};
    // The blue values sum to 0 + 3 + 4 + 1 = 8, a quarter of which is 2; alpha averages 0xFF four
    // times and stays 0xFF.
    GTexture_BoxReduce(a, 2, 2, out);
    EXPECT_EQ(out[0], 0xFF000002u);

    // Channels apart, no carries between them.
    const u32 b[4] = {0x03FF01FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF};
    // Alpha sums to 3 and green to 1, and both truncate to 0, while red and blue stay 0xFF. Adding
    // whole pixels without splitting the channels would let the full sums of red and blue spill
    // into their neighbours.
    GTexture_BoxReduce(b, 2, 2, out);
    EXPECT_EQ(out[0], 0x00FF00FFu);

    // 4 x 2 gives 2 x 1 from the blocks below each output pixel.
    const u32 c[8] = {0x04, 0x04, 0x40, 0x40, 0x08, 0x08, 0x80, 0x80};
    // The left block is (4 + 4 + 8 + 8) / 4 = 6, the right one (0x40 + 0x40 + 0x80 + 0x80) / 4 =
    // 0x60.
    GTexture_BoxReduce(c, 4, 2, out);
    EXPECT_EQ(out[0], 0x06u);
    EXPECT_EQ(out[1], 0x60u);

    // An odd side drops its last column; a side of 1 stays 1.
    const u32 d[6] = {0x10, 0x30, 0xFF, 0x10, 0x30, 0xFF};
    // Only the first two columns count: (0x10 + 0x30 + 0x10 + 0x30) / 4 = 0x20. Had the 0xFF
    // column been mixed in, the result would be higher.
    GTexture_BoxReduce(d, 3, 2, out);
    EXPECT_EQ(out[0], 0x20u);
    const u32 e[4] = {0x10, 0x30, 0x50, 0x70};
    // With one column the average runs over the two pixels above each other: (0x10 + 0x30) / 2 =
    // 0x20 and (0x50 + 0x70) / 2 = 0x60.
    GTexture_BoxReduce(e, 1, 4, out);
    EXPECT_EQ(out[0], 0x20u);
    EXPECT_EQ(out[1], 0x60u);
}

TEST(GTextureRules, LevelCountsFromTheSmallerSideAndTheLevelFlags) {
    struct Case {
        u32 flags, width, height;
        bool fromPixels;
        u32 levels;
    };
    // For pixels the smaller side decides: 4 gives 1, 8 gives 2, 16 gives 3, 32 gives 4, and 4 is
    // the ceiling. A side of 2 gives 0, which asks Direct3D for the full chain. GTEX_THREE_LEVELS
    // lowers a larger count but leaves 8 x 8 at 2, and turns the 0 of 2 x 2 into 3. GTEX_ONE_LEVEL
    // beats it. When not from pixels, the size plays no part.
    const Case cases[] = {
        {0, 2, 2, true, 0},     {0, 2, 256, true, 0},  {0, 3, 3, true, 1},       {0, 4, 4, true, 1},
        {0, 8, 256, true, 2},   {0, 16, 16, true, 3},  {0, 32, 64, true, 4},     {0, 1024, 1024, true, 4},
        {GTEX_ONE_LEVEL, 1024, 1024, true, 1},         {GTEX_THREE_LEVELS, 1024, 64, true, 3},
        {GTEX_THREE_LEVELS, 8, 8, true, 2},            {GTEX_THREE_LEVELS, 2, 2, true, 3},
        {GTEX_ONE_LEVEL | GTEX_THREE_LEVELS, 64, 64, true, 1},
        {0, 0, 0, false, 4},    {GTEX_ONE_LEVEL, 0, 0, false, 1},            {GTEX_THREE_LEVELS, 0, 0, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GTexture_LevelCount(c.flags, c.width, c.height, c.fromPixels), c.levels)
            << std::hex << c.flags << std::dec << " " << c.width << "x" << c.height;
}

// The flags matter only on a 16-bit card. There GTEX_16BIT_ALPHA4 wins over GTEX_16BIT_KEEP32 when
// both are set.
TEST(GTextureRules, SixteenBitCardsGetTheirFormats) {
    EXPECT_EQ(GTexture_PixelFormat(0, false), D3DFMT_A8R8G8B8);
    EXPECT_EQ(GTexture_PixelFormat(GTEX_16BIT_ALPHA4, false), D3DFMT_A8R8G8B8);
    EXPECT_EQ(GTexture_PixelFormat(0, true), D3DFMT_R5G6B5);
    EXPECT_EQ(GTexture_PixelFormat(GTEX_16BIT_ALPHA4, true), D3DFMT_A4R4G4B4);
    EXPECT_EQ(GTexture_PixelFormat(GTEX_16BIT_KEEP32, true), D3DFMT_A8R8G8B8);
    EXPECT_EQ(GTexture_PixelFormat(GTEX_16BIT_ALPHA4 | GTEX_16BIT_KEEP32, true), D3DFMT_A4R4G4B4);
}

// --- names, statistics, handles (no device needed) ---

TEST_F(GTex, ANameIsFoundBeforeATextureIsMadeAndLongNamesAreKeptWhole) {
    std::vector<u32> px(4, RED), other(4, BLUE);
    GTexture* a = Ghw_CreateTextureFromPixels("a", px.data(), 2, 2, 0, GTEX_CLAMP);
    ASSERT_NE(a, nullptr);
    // The name is looked up before the pixels are touched: 8 x 8 would need 64 pixels and only 4
    // are there, so reading them would run past the vector.
    EXPECT_EQ(Ghw_CreateTextureFromPixels("a", other.data(), 8, 8, 0, 0), a);
    // The arguments are checked before the name, so even an existing name gives null here.
    EXPECT_EQ(Ghw_CreateTextureFromPalettized("a", nullptr, nullptr, 1, 1, 0, 0), nullptr);  // bad arguments
    // The second call asked for other flags and another size; the texture keeps those it was made
    // with.
    EXPECT_EQ(a->m_flags, u32(GTEX_CLAMP));
    EXPECT_EQ(a->m_width, 2u);
    EXPECT_EQ(Ghw_FindTexture("a"), a);
    EXPECT_EQ(Ghw_FindTexture("A"), nullptr);  // names compare exactly
    EXPECT_EQ(Ghw_FindTexture(nullptr), nullptr);
    EXPECT_EQ(Ghw_CreateTextureFromPixels(nullptr, px.data(), 2, 2, 0, 0), nullptr);

    // 63 characters and the terminator fill 64 bytes. The two longer names differ only in their
    // 64th character, so cutting them to 63 would make all three the same texture.
    const std::string base(63, 'n');
    GTexture* fits = Ghw_CreateTextureFromPixels(base.c_str(), px.data(), 2, 2, 0, 0);
    GTexture* long1 = Ghw_CreateTextureFromPixels((base + "1").c_str(), px.data(), 2, 2, 0, 0);
    GTexture* long2 = Ghw_CreateTextureFromPixels((base + "2").c_str(), px.data(), 2, 2, 0, 0);
    ASSERT_NE(long1, nullptr);
    ASSERT_NE(long2, nullptr);
    EXPECT_NE(long1, fits);
    EXPECT_NE(long1, long2);
    EXPECT_EQ(std::string(long2->Name()), base + "2");
    EXPECT_EQ(Ghw_FindTexture((base + "1").c_str()), long1);
    EXPECT_EQ(Ghw_FindTexture(base.c_str()), fits);
    EXPECT_EQ(Ghw.ReleaseTexture(long1), GHW_OK);
    // Once the long name is released, its search must find nothing, not fall back to the
    // 63-character name that begins the same way.
    EXPECT_EQ(Ghw_FindTexture((base + "1").c_str()), nullptr);
}

TEST_F(GTex, AReleasedTexturesHandleIsRefusedEverywhere) {
    std::vector<u32> px(16, RED);
    GTexture* t = Ghw_CreateTextureFromPixels("gone", px.data(), 4, 4, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(GTexture_IsLive(t), 1);
    // 4 x 4 pixels of 4 bytes make 64, counted even though no device is running.
    EXPECT_EQ(Ghw_GetTextureMemory(1), 64u);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], 1u);
    EXPECT_EQ(Ghw.ReleaseTexture(t), GHW_OK);
    EXPECT_EQ(Ghw_GetTextureMemory(1), 0u);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], 0u);
    EXPECT_EQ(GTexture_IsLive(t), 0);
    // The 7s show whether a refused call writes to its outputs.
    u32 w = 7, h = 7, out[16];
    // From here on t is only an old address. Each entry point has to recognise that it is no
    // longer registered and refuse it before using it.
    EXPECT_EQ(Ghw.ReleaseTexture(t), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw.UpdateTexture(t, px.data()), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw_GetTextureSize(t, &w, &h), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(Ghw_ReadTexturePixels(t, out, 0), GHW_ERR_UNKNOWN_OBJECT);
    // The second pointer leads to a mere u32 on the stack, so a check that read a marker field
    // inside the object would read memory that is no texture.
    for (GTexture* bad : {static_cast<GTexture*>(nullptr), reinterpret_cast<GTexture*>(&w)}) {
        EXPECT_EQ(Ghw.ReleaseTexture(bad), GHW_ERR_UNKNOWN_OBJECT);
        EXPECT_EQ(Ghw.UpdateTexture(bad, px.data()), GHW_ERR_UNKNOWN_OBJECT);
        EXPECT_EQ(Ghw_GetTextureSize(bad, &w, &h), GHW_ERR_UNKNOWN_OBJECT);
    }
}

TEST_F(GTex, MemoryStatisticsCountLiveTexturesAndTheDistinctOnesBoundInAFrame) {
    up();
    std::vector<u32> px(64 * 64, RED);
    GTexture* t = Ghw.CreateTextureFromPixels("64", px.data(), 64, 64, 0, 0);
    GTexture* u = Ghw.CreateTextureFromPixels("32", px.data(), 64, 64, 0, GTEX_HALF);
    // 64 x 64 x 4 = 16384, and the second texture counts at its halved size, 32 x 32 x 4 = 4096.
    EXPECT_EQ(Ghw.GetTextureMemory(1), 16384u + 4096u);
    GMaterial* m = Ghw.CreateMaterial(t, 0x621);
    // Present closes the frame, so the bound total below starts from 0.
    ASSERT_EQ(Ghw.Present(), GHW_OK);
    EXPECT_EQ(Ghw.GetTextureMemory(2), 0u);
    // Three binds of one texture count once in the distinct total, 16384, but three times in
    // bindBytes, 49152.
    for (int i = 0; i < 3; i++) Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(Ghw.GetTextureMemory(2), 16384u);
    EXPECT_EQ(GTexture_State.bindBytes, 3u * 16384);
    // Selectors 0 and 3 give 0 even while textures are live and bound.
    EXPECT_EQ(Ghw.GetTextureMemory(3), 0u);
    EXPECT_EQ(Ghw.GetTextureMemory(0), 0u);
    ASSERT_EQ(Ghw.Present(), GHW_OK);
    EXPECT_EQ(Ghw.GetTextureMemory(2), 0u);
    EXPECT_EQ(GTexture_State.bindBytes, 0u);

    // A texture made and bound in the very first frame is counted too.
    Ghw_Device.m_frameCounter = 0;
    // At frame 0 a new texture must not look as if it had been counted in this frame already, or
    // its 8 x 8 x 4 = 256 bytes would be missing.
    GTexture* v = Ghw.CreateTextureFromPixels("fresh", px.data(), 8, 8, 0, 0);
    GTexture_ResetFrameStats();
    GTexture_MarkUsed(v, 0);
    EXPECT_EQ(Ghw.GetTextureMemory(2), 256u);

    EXPECT_EQ(Ghw.ReleaseTexture(u), GHW_OK);
    EXPECT_EQ(Ghw.GetTextureMemory(1), 16384u + 256u);
    EXPECT_EQ(Ghw.DestroyAllObjects(), GHW_OK);
    EXPECT_EQ(Ghw.GetTextureMemory(1), 0u);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], 0u);
    EXPECT_EQ(GTexture_IsLive(t), 0);
}

// --- from pixels ---

TEST_F(GTex, PixelsAreReducedLevelledAndReadBack) {
    // The limit of 256 is what shrinks the wide texture below; the two square ones are brought
    // within it by their flags alone.
    up(256);
    // 512 x 512 halved for the flag and no more.
    std::vector<u32> big(512 * 512, 0xFF102030);
    GTexture* half = Ghw.CreateTextureFromPixels("half", big.data(), 512, 512, 0, GTEX_HALF);
    EXPECT_EQ(half->m_width, 256u);
    EXPECT_EQ(desc(half).Width, 256u);
    GTexture* quarter = Ghw.CreateTextureFromPixels("quarter", big.data(), 512, 512, 0, GTEX_QUARTER);
    EXPECT_EQ(desc(quarter).Width, 128u);
    std::vector<u32> wide(1024 * 256, 0xFF102030);
    GTexture* w = Ghw.CreateTextureFromPixels("wide", wide.data(), 1024, 256, 0, 0);
    // Nobody asked for a reduction here: 1024 x 256 is halved twice for the limit, and both sides
    // shrink together.
    EXPECT_EQ(desc(w).Width, 256u);
    EXPECT_EQ(desc(w).Height, 64u);
    EXPECT_EQ(desc(w).Pool, D3DPOOL_MANAGED);
    // The byte count covers level 0 after reduction; the smaller levels are not in it.
    EXPECT_EQ(w->m_bytes, 256u * 64 * 4);

    // Levels: a 2 x 2 texture has the full chain, 8 x 256 two levels.
    std::vector<u32> px(8 * 256);
    // Blue climbs by 0x20 per column and green is 0x20 on odd rows, so neighbours differ both
    // ways. The first 2 x 2 block averages to 0xFF001010, and a filter that skipped rows or
    // columns would give something else.
    for (u32 i = 0; i < px.size(); i++) px[i] = 0xFF000000 | (i % 8) * 0x20 | ((i / 8) % 2) * 0x2000;
    const std::vector<u32> before = px;
    GTexture* tall = Ghw.CreateTextureFromPixels("tall", px.data(), 8, 256, 0, 0);
    ASSERT_NE(tall->m_pTexture, nullptr);
    EXPECT_EQ(tall->m_pTexture->GetLevelCount(), 2u);
    EXPECT_EQ(read(tall), px);
    std::vector<u32> level1(4 * 128);
    GTexture_BoxReduce(px.data(), 8, 256, level1.data());
    EXPECT_EQ(read(tall, 1), level1);
    std::vector<u32> out(1);
    // Levels 0 and 1 are all there is. The buffer holds a single pixel, so the call has to fail
    // before it writes.
    EXPECT_EQ(Ghw_ReadTexturePixels(tall, out.data(), 2), GHW_FAIL);  // no such level

    GTexture* tiny = Ghw.CreateTextureFromPixels("tiny", px.data(), 2, 2, 0, 0);
    // The count rule gives 0 for 2 x 2, and Direct3D then makes 2 x 2 and 1 x 1.
    EXPECT_EQ(tiny->m_pTexture->GetLevelCount(), 2u);

    // The reduction is the box filter and leaves the caller's pixels as they were.
    GTexture* reduced = Ghw.CreateTextureFromPixels("reduced", px.data(), 8, 256, 0, GTEX_HALF);
    // Level 0 of the halved texture and level 1 of the whole one come from the same filter, so one
    // expected array serves both.
    EXPECT_EQ(read(reduced), level1);
    EXPECT_EQ(px, before);

    // New pixels replace level 0 and the levels below follow.
    std::vector<u32> green(8 * 256, GREEN);
    EXPECT_EQ(Ghw.UpdateTexture(tall, green.data()), GHW_OK);
    EXPECT_EQ(read(tall), green);
    // Were the lower levels left alone, level 1 would still hold the old averaged pattern.
    EXPECT_EQ(read(tall, 1), std::vector<u32>(4 * 128, GREEN));
    EXPECT_EQ(Ghw.UpdateTexture(tall, nullptr), GHW_FAIL);
}

TEST_F(GTex, SixteenBitCardsGetSixteenBitTexturesFromPixelsOnly) {
    up();
    // Set after the device is up, so a single real device can play a 16-bit card.
    Ghw_Device.m_b16BitTextures = 1;
    // Full green and full alpha come back as 255 from 5-6-5, 4-4-4-4 and 8-8-8-8 alike; a middling
    // shade would lose bits and could not be compared exactly.
    std::vector<u32> px(16, 0xFF00FF00);
    std::vector<u8> idx(16, 7);
    struct Case {
        const char* name;
        u32 flags;
        D3DFORMAT format;
    };
    for (const Case& c : {Case{"565", 0, D3DFMT_R5G6B5}, Case{"4444", GTEX_16BIT_ALPHA4, D3DFMT_A4R4G4B4},
                          Case{"8888", GTEX_16BIT_KEEP32, D3DFMT_A8R8G8B8}}) {
        GTexture* t = Ghw.CreateTextureFromPixels(c.name, px.data(), 4, 4, 0, c.flags);
        EXPECT_EQ(desc(t).Format, c.format) << c.name;
        EXPECT_EQ(read(t), px) << c.name;  // green survives every one of them
    }
    // Palettized textures stay 32-bit on the same card and with the same flags that gave R5G6B5
    // above.
    GTexture* p = Ghw.CreateTextureFromPalettized("pal", idx.data(), nullptr, 4, 4, 0, 0);
    EXPECT_EQ(desc(p).Format, D3DFMT_A8R8G8B8);
}

TEST_F(GTex, PalettizedPixelsWithAndWithoutAPalette) {
    up();
    std::vector<u8> idx = {0, 1, 2, 3, 128, 200, 254, 255, 9, 9, 9, 9, 9, 9, 9, 9};
    GTexture* grey = Ghw.CreateTextureFromPalettized("grey", idx.data(), nullptr, 4, 4, 0, 0);
    std::vector<u32> got = read(grey);
    // Without a palette the index fills all four channels, alpha included: 128 becomes 0x80808080.
    for (size_t i = 0; i < idx.size(); i++) EXPECT_EQ(got[i], idx[i] * 0x01010101u) << i;
    EXPECT_EQ(grey->m_bytes, 64u);

    std::vector<u32> pal(256);
    // Each channel follows the index differently, so swapped channels would show: entry 200 is
    // 0xC8376411. The alpha comes from the palette as well.
    for (u32 i = 0; i < 256; i++) pal[i] = (i << 24) | (255 - i) << 16 | (i / 2) << 8 | 0x11;
    GTexture* col = Ghw.CreateTextureFromPalettized("colour", idx.data(), pal.data(), 4, 4, 0, 0);
    got = read(col);
    for (size_t i = 0; i < idx.size(); i++) EXPECT_EQ(got[i], pal[idx[i]]) << i;
}

// --- files ---

TEST_F(GTex, FilesInMemoryTakeTheirPathByFlagsAndCard) {
    up();
    // Neighbouring levels differ in colour, so the colour read back tells which level of the file
    // was taken: RED for 16, GREEN for 8, BLUE for 4.
    const std::string dxt = ddsFile(16, 16, {RED, GREEN, BLUE, WHITE, RED}, true);
    const std::string argb = ddsFile(16, 16, {RED, GREEN, BLUE, WHITE, RED}, false);
    struct Case {
        const char* what;
        const std::string* file;
        u32 flags;
        int dxt3Card;
        D3DPOOL pool;
        D3DFORMAT format;
        u32 width, levels, colour0;
    };
    const Case cases[] = {
        {"decoded for reading back", &dxt, GTEX_READ_BACK, 1, D3DPOOL_SYSTEMMEM, D3DFMT_DXT3, 16, 5, RED},
        {"without bit 31: 32-bit system memory, never reduced", &dxt, GTEX_HALF, 1, D3DPOOL_SYSTEMMEM,
         D3DFMT_A8R8G8B8, 16, 4, RED},
        {"own format, whole", &dxt, GTEX_OWN_FORMAT, 1, D3DPOOL_MANAGED, D3DFMT_DXT3, 16, 5, RED},
        {"own format halved: the file's smaller levels copied", &dxt, GTEX_OWN_FORMAT | GTEX_HALF, 1,
         D3DPOOL_MANAGED, D3DFMT_DXT3, 8, 4, GREEN},
        {"own format quartered", &dxt, GTEX_OWN_FORMAT | GTEX_QUARTER, 1, D3DPOOL_MANAGED, D3DFMT_DXT3, 4, 3, BLUE},
        {"a card without DXT3: converted levels", &dxt, GTEX_OWN_FORMAT | GTEX_HALF, 0, D3DPOOL_MANAGED,
         D3DFMT_A8R8G8B8, 8, 4, GREEN},
        {"a card without DXT3, unreduced", &dxt, GTEX_OWN_FORMAT, 0, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, 16, 5, RED},
        {"32-bit file halved", &argb, GTEX_OWN_FORMAT | GTEX_HALF, 1, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8, 8, 4, GREEN},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The device's DXT3 capability is overwritten for each case, so both kinds of card run on
        // one device.
        Ghw_Device.m_bDxt3 = c.dxt3Card;
        // Every case needs a name of its own, since a repeated name would return the first case's
        // texture.
        GTexture* t = fromMemory(("dds" + std::to_string(n++)).c_str(), *c.file, c.flags);
        ASSERT_NE(t, nullptr) << c.what;
        ASSERT_NE(t->m_pTexture, nullptr) << c.what;
        const D3DSURFACE_DESC d = desc(t);
        EXPECT_EQ(d.Pool, c.pool) << c.what;
        EXPECT_EQ(d.Format, c.format) << c.what;
        EXPECT_EQ(d.Width, c.width) << c.what;
        EXPECT_EQ(t->m_width, c.width) << c.what;
        // Counted at 4 bytes a pixel even for DXT3: 16 x 16 gives 1024, although the compressed
        // level takes 256. Levels below are left out.
        EXPECT_EQ(t->m_bytes, c.width * c.width * 4) << c.what;
        EXPECT_EQ(t->m_pTexture->GetLevelCount(), c.levels) << c.what;
        std::vector<u32> px = read(t);
        EXPECT_EQ(px.front(), c.colour0) << c.what;
        EXPECT_EQ(px.back(), c.colour0) << c.what;
        if (c.levels > 1) {
            // Level 1 filtered from a solid level 0 would have the same colour, so a different one
            // proves that it came from the file.
            EXPECT_NE(read(t, 1).front(), c.colour0) << c.what;  // levels stay the file's
        }
    }
}

TEST_F(GTex, FilesWithFewLevelsAndFilesAboveTheCardsMaximum) {
    up();
    // Two levels halved on a DXT3 card: too few to take from, the file as it is.
    Ghw_Device.m_bDxt3 = 1;
    GTexture* t = fromMemory("two", ddsFile(16, 16, {RED, GREEN}, true), GTEX_OWN_FORMAT | GTEX_HALF);
    EXPECT_EQ(desc(t).Width, 16u);
    EXPECT_EQ(desc(t).Format, D3DFMT_DXT3);
    EXPECT_EQ(read(t).front(), RED);

    // One level quartered on a card without DXT3: the levels made below it serve.
    Ghw_Device.m_bDxt3 = 0;
    t = fromMemory("one", ddsFile(16, 16, {BLUE}, true), GTEX_OWN_FORMAT | GTEX_QUARTER);
    // 16 x 16 quartered is 4 x 4, and its chain 4, 2, 1 makes the three levels.
    EXPECT_EQ(desc(t).Width, 4u);
    EXPECT_EQ(t->m_pTexture->GetLevelCount(), 3u);
    EXPECT_EQ(read(t), std::vector<u32>(16, BLUE));

    // Fewer levels than the halvings: the smallest, scaled down.
    t = fromMemory("tiny", ddsFile(2, 2, {GREEN}, false), GTEX_OWN_FORMAT | GTEX_QUARTER);
    EXPECT_EQ(desc(t).Width, 1u);
    EXPECT_EQ(read(t), std::vector<u32>(1, GREEN));

    // Converted levels follow the 16-bit rule.
    Ghw_Device.m_b16BitTextures = 1;
    // The DXT3 capability is still off from the case above, which is what sends this file through
    // conversion and so to a 16-bit format.
    t = fromMemory("sixteen", ddsFile(16, 16, {RED, GREEN, BLUE, WHITE, RED}, true), GTEX_OWN_FORMAT | GTEX_HALF);
    EXPECT_EQ(desc(t).Format, D3DFMT_R5G6B5);
    EXPECT_EQ(read(t).front(), GREEN);
    Ghw_Device.m_b16BitTextures = 0;

    // Above the card's maximum the levels are taken further down.
    GTexture_SetMaxSize(4, 4);
    t = fromMemory("big", ddsFile(16, 16, {RED, GREEN, BLUE, WHITE, RED}, true), GTEX_OWN_FORMAT | GTEX_HALF);
    // GTEX_HALF brings 16 to 8, which is still above 4, so one more step leads to the third level,
    // the blue one.
    EXPECT_EQ(t->m_width, 4u);
    EXPECT_EQ(desc(t).Width, 4u);
    EXPECT_EQ(read(t).front(), BLUE);

    // Not an image: a texture without a Direct3D texture that binds nothing.
    t = fromMemory("junk", "not an image at all", GTEX_OWN_FORMAT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_pTexture, nullptr);
    // Starting from 1 shows that the size is really written as 0 and not just left alone.
    u32 w = 1, h = 1;
    EXPECT_EQ(Ghw_GetTextureSize(t, &w, &h), GHW_OK);
    EXPECT_EQ(w, 0u);
    std::vector<u32> out(4);
    EXPECT_EQ(Ghw_ReadTexturePixels(t, out.data(), 0), GHW_FAIL);
    GMaterial* m = Ghw.CreateMaterial(t, 0x621);
    EXPECT_EQ(Ghw.ApplyMaterial(m, 0), GHW_OK);
    // No bytes at all is a bad argument and gives null, unlike junk, which gives an empty texture
    // object.
    EXPECT_EQ(Ghw.CreateTextureFromFileInMemory("empty", "", 0, 0, 0), nullptr);
}

TEST_F(GTex, FilesOnDiskKeepTheirSize) {
    up();
    const std::string dds = ddsFile(8, 4, {RED, GREEN, BLUE, WHITE}, false);
    ASSERT_TRUE(test_WriteFile(dir.file("disk.dds"), dds));
    GTexture* t = Ghw.CreateTextureFromFile("disk.dds", 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_width, 8u);
    EXPECT_EQ(t->m_height, 4u);
    EXPECT_EQ(desc(t).Format, D3DFMT_A8R8G8B8);
    // A file from disk lands in the managed pool without any flag, whereas the same kind of file
    // in memory needs GTEX_OWN_FORMAT for that.
    EXPECT_EQ(desc(t).Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(read(t).front(), RED);
    GTexture* missing = Ghw.CreateTextureFromFile("nowhere.dds", 0, 0);
    // A missing file still gives a texture object, so callers have to look at m_pTexture, not at
    // the returned pointer, to learn whether it loaded.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_pTexture, nullptr);
    EXPECT_EQ(missing->m_bytes, 0u);
}

// --- drawing ---

TEST_F(GTex, Modulate2xMaterialsBringPreHalvedColoursBackWhole) {
    up();
    std::vector<u32> white(16, WHITE);
    GTexture* t = Ghw.CreateTextureFromPixels("white", white.data(), 4, 4, 0, 0);
    GMaterial* m = Ghw.CreateMaterial(t, 0x621);  // texture x vertex colour, doubled
    auto draw = [&](u32 vertex) {
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(0xFF000000);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET);
        // The four corners cover the whole 32 x 24 window in strip order: top left, top right,
        // bottom left, bottom right.
        GhwVertex v[4] = {gv(0, 0, vertex), gv(32, 0, vertex), gv(0, 24, vertex), gv(32, 24, vertex)};
        v[1].tu0 = v[3].tu0 = 1.0f;
        v[2].tv0 = v[3].tv0 = 1.0f;
        Ghw.ApplyMaterial(m, GMAT_SCREEN_SPACE);
        Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
        Ghw.EndScene();
        // Samples the middle of the window, row 12 and column 16, and drops alpha.
        return pixels()[12 * 32 + 16] & 0xFFFFFF;
    };
    // 0x80 doubled is 0x100, which is clamped to 0xFF, so halved white comes back as full white.
    EXPECT_EQ(draw(0xFF808080), 0xFFFFFFu);
    const u32 quarter = draw(0xFF404040);
    // 0x40 doubled is 0x80; one step either way is allowed for the device's rounding.
    EXPECT_NEAR(int(quarter & 0xFF), 0x80, 1);
}

// --- the image loader's decoding through the layer ---

class ImgViaGraphics : public GTex {
protected:
    void SetUp() override {
        GTex::SetUp();
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x1000000, 0x200000, 0x100000));
        // The baseline is taken after the arenas start, so their own blocks are in it and a later
        // difference is a block the loader kept.
        mem_GetStats(&blocks, nullptr, nullptr);
    }
    void TearDown() override {
        test_StopArenas();
        GTex::TearDown();
    }
    u32 blocksNow() {
        u32 n = 0;
        mem_GetStats(&n, nullptr, nullptr);
        return n;
    }
    u32 blocks = 0;
};

TEST_F(ImgViaGraphics, DdsFilesComeBackAs32BitPixels) {
    up();
    // Only the largest level is green, so loading a smaller one would show in the colour as well
    // as in the size.
    ASSERT_TRUE(test_WriteFile(dir.file("pic.dds"), ddsFile(8, 8, {GREEN, RED, BLUE, WHITE}, true)));
    Image32 img{};
    ASSERT_EQ(img_LoadViaGraphicsEx(&img, "pic.dds"), IMG_OK);
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 8);
    EXPECT_EQ(img.pixelCount, 64);
    ASSERT_NE(img.pixels, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(img.pixels[i], GREEN) << i;
    EXPECT_EQ(Ghw_FindTexture("DXTTEMP"), nullptr);  // the decoding texture is gone again
    EXPECT_EQ(GRegistry.counts[GHW_KIND_TEXTURE], 0u);
    img_FreeImage32(&img);
    EXPECT_EQ(blocksNow(), blocks);  // the file's block went back

    EXPECT_EQ(img_LoadViaGraphicsEx(&img, "absent.dds"), IMG_MISSING);
    // The first four bytes are a valid DDS signature, so the refusal has to come from what follows
    // them.
    ASSERT_TRUE(test_WriteFile(dir.file("bad.dds"), "DDS not really"));
    EXPECT_EQ(img_LoadViaGraphicsEx(&img, "bad.dds"), IMG_BAD_FORMAT);
    EXPECT_EQ(Ghw_FindTexture("DXTTEMP"), nullptr);
    // A failed load leaves no pixel pointer behind that a caller might free or read.
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(blocksNow(), blocks);
}

}  // namespace
