// Textures by cache key on the platform's device: the keys, which reader a name gets,
// the ".dds" twin, the alpha and normal-map treatments, and what is left behind when a
// file is missing. The images are made by the content tool from texture sources.
#include <cmath>

#include "core/img.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/gtexture.h"
#include "platform/win/window.h"
#include "render/tex.h"
#include "tests/render/render_fixture.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"

namespace {

void put32le(std::string* s, u32 v) {
    for (int i = 0; i < 4; i++) s->push_back(static_cast<char>(v >> (8 * i)));
}

// A one-level A8R8G8B8 DDS file of one colour.
std::string ddsFile(u32 w, u32 h, u32 colour) {
    std::string f = "DDS ";
    put32le(&f, 124);
    put32le(&f, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);
    put32le(&f, h);
    put32le(&f, w);
    put32le(&f, w * 4);
    put32le(&f, 0);
    put32le(&f, 1);
    for (int i = 0; i < 11; i++) put32le(&f, 0);
    put32le(&f, 32);
    put32le(&f, 0x41);
    put32le(&f, 0);
    put32le(&f, 32);
    put32le(&f, 0x00FF0000);
    put32le(&f, 0x0000FF00);
    put32le(&f, 0x000000FF);
    put32le(&f, 0xFF000000);
    put32le(&f, 0x1000);
    for (int i = 0; i < 4; i++) put32le(&f, 0);
    for (u32 i = 0; i < w * h; i++) put32le(&f, colour);
    return f;
}

class TexTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        window = test_QuietWindow("TEXTEST", "tex test", 64, 48);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        Ghw_FillInterface(&Ghw);
        ASSERT_EQ(Ghw.Init(nullptr, window, 0, 64, 48, 1, 1, 32, 0), GHW_OK);
        // The images, made by the tool.
        image("wake5.tga", "size 4 4\nfill 80FF0000\nrect 0 0 1 1 80604020\nrect 1 0 1 1 FF90A0B0\n");
        image("heights.tga", "size 4 4\nfill 40808080\n");
        image("ramp.tga", "size 4 2\nfill FF000000\nrect 1 0 1 2 FF000010\nrect 2 0 1 2 FF000040\n");
        image("c.pcx", "size 4 4\nfill 80112233\nalpha 0\nalpharect 0 0 2 4 255\nalphafile a.pcx\n");
        image("small.pcx", "size 2 2\nfill 00000000\nalphafile smalla.pcx\n");
        test_WriteFile(dir.file("twin.tga"), test_ReadFile(dir.file("wake5.tga")));
        test_WriteFile(dir.file("twin.dds"), ddsFile(4, 4, 0xFF00FF00));
        blocks = memBlocks();
    }
    void TearDown() override {
        GTexture_DestroyAll();
        Ghw_Shutdown();
        Ghw_ReleaseD3D();
        if (window) DestroyWindow(window);
        test_ResetGhwState();
        RenderTest::TearDown();
    }
    void image(const std::string& name, const std::string& source) {
        test_WriteFile(dir.file(name + ".txt"), source);
        std::string out;
        ASSERT_EQ(test_RunDataTool("texture make \"" + dir.file(name + ".txt") + "\" \"" + dir.file(name) + "\"", &out), 0)
            << out;
    }
    static std::vector<u32> pixels(GTexture* t) {
        u32 w = 0, h = 0;
        Ghw_GetTextureSize(t, &w, &h);
        std::vector<u32> out(w * h);
        EXPECT_EQ(Ghw_ReadTexturePixels(t, out.data(), 0), GHW_OK);
        return out;
    }
    HWND window = nullptr;
};

TEST_F(TexTest, KeysRecordNameTreatmentAndVariant) {
    GTexture* a = tex_LoadCached("wake5.tga", 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "wake5.tga:2");
    GTexture* b = tex_LoadWithAlphaImage("wake5.tga", "", 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->Name(), "wake5.tga/:1");
    EXPECT_EQ(tex_LoadCached("wake5.tga", 1, 0), a);
    struct Key {
        GTexture* t;
        const char* name;
    } keys[] = {{tex_LoadAlphaAsColour("wake5.tga", "a.pcx", 0, 0), "wake5.tga/a.pcx:AC:1"},
                {tex_LoadBump("heights.tga", 1, 0, 0.0625f), "heights.tga:B:2"},
                {tex_LoadBumpAlpha("wake5.tga", "", 0, 0, 0.015625f), "wake5.tga:BA:1"}};
    // An alpha name that says PCX must read as one.
    EXPECT_EQ(tex_LoadBumpAlpha("heights.tga", "x.pcx", 0, 0, 1.0f), nullptr);
    for (const Key& k : keys) {
        ASSERT_NE(k.t, nullptr) << k.name;
        EXPECT_STREQ(k.t->Name(), k.name);
    }
    // The first three loaders share one key form: whichever came first holds it.
    EXPECT_EQ(tex_LoadBrightened("wake5.tga", 1, 0), a);
    // A missing file makes nothing and leaves no key.
    EXPECT_EQ(tex_LoadCached("gone.tga", 0, 0), nullptr);
    EXPECT_EQ(Ghw_FindTexture("gone.tga:1"), nullptr);
    EXPECT_EQ(tex_LoadCached("wake5.bmp", 0, 0), nullptr);  // neither TGA nor PCX
}

// The ".dds" twin is handed over whole by the general and the alpha-image loaders only.
TEST_F(TexTest, TheDdsTwin) {
    struct Case {
        GTexture* t;
        bool dds;
    } cases[] = {{tex_LoadCached("twin.tga", 0, 0), true},
                 {tex_LoadWithAlphaImage("twin.tga", "", 0, 0), true},
                 {tex_LoadBrightened("twin.tga", 1, 0), false},
                 {tex_LoadAlphaMask("twin.tga", 2, 0), false},
                 {tex_LoadAlphaAsColour("twin.tga", "", 0, 0), false},
                 {tex_LoadBump("twin.tga", 0, 0, 1.0f), false}};
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        ASSERT_NE(cases[i].t, nullptr) << i;
        EXPECT_EQ((cases[i].t->m_flags & TEX_FLAG_DDS) != 0, cases[i].dds) << i;
        // Every loader but the alpha mask and the alpha picture marks a TGA read.
        EXPECT_EQ((cases[i].t->m_flags & TEX_FLAG_TGA) != 0, i == 2 || i == 5) << i;
    }
    EXPECT_EQ(pixels(cases[0].t)[0], 0xFF00FF00u);
    EXPECT_EQ(pixels(cases[2].t)[3], 0x80FF0000u);  // the TGA, brightened (red caps)
}

TEST_F(TexTest, ColourAndAlphaTreatments) {
    // Brightened: each colour doubled and capped; alpha kept.
    std::vector<u32> br = pixels(tex_LoadBrightened("wake5.tga", 0, 0));
    EXPECT_EQ(br[0], 0x80C08040u);
    EXPECT_EQ(br[1], 0xFFFFFFFFu);
    // The PCX with its PCX alpha: the alpha picture's greys become the alpha.
    GTexture* withAlpha = tex_LoadWithAlphaImage("c.pcx", "a.pcx", 0, 0);
    ASSERT_NE(withAlpha, nullptr);
    std::vector<u32> wa = pixels(withAlpha);
    EXPECT_EQ(wa[0], 0xFE112233u);  // grey 255 of the palette: (3 x 255) x 85 >> 8 = 254
    EXPECT_EQ(wa[3], 0x00112233u);
    EXPECT_FALSE(withAlpha->m_flags & TEX_FLAG_TGA);
    // An alpha picture of another size is not used, and the log says so.
    std::vector<u32> other = pixels(tex_LoadWithAlphaImage("c.pcx", "smalla.pcx", 1, 0));
    EXPECT_EQ(other[0], 0xFF112233u);
    EXPECT_NE(errorLog().find("tex_LoadWithAlphaImage: alpha 'smalla.pcx' is 2x2"), std::string::npos) << errorLog();
    // Alpha as colour: of a TGA, or of the alpha PCX's greys; nothing usable gives 0.
    std::vector<u32> ac = pixels(tex_LoadAlphaAsColour("wake5.tga", "", 0, 0));
    EXPECT_EQ(ac[0], 0xFF808080u);
    EXPECT_EQ(ac[1], 0xFFFFFFFFu);
    std::vector<u32> acp = pixels(tex_LoadAlphaAsColour("c.pcx", "a.pcx", 1, 0));
    EXPECT_EQ(acp[0], 0xFFFEFEFEu);
    EXPECT_EQ(acp[2], 0xFF000000u);
    EXPECT_EQ(tex_LoadAlphaAsColour("c.pcx", "", 2, 0), nullptr);
    EXPECT_EQ(tex_LoadAlphaAsColour("c.pcx", "wake5.tga", 2, 0), nullptr);
    EXPECT_EQ(Ghw_FindTexture("c.pcx/:AC:3"), nullptr);
    // The alpha mask: a name with ".PCX" (as passed) turns white with the blue as alpha;
    // a lower-case name is read (the reader's test is without case) but not turned.
    std::vector<u32> mask = pixels(tex_LoadAlphaMask("C.PCX", 0, 0));
    EXPECT_EQ(mask[0], 0x33FFFFFFu);
    std::vector<u32> plain = pixels(tex_LoadAlphaMask("c.pcx", 0, 0));
    EXPECT_EQ(plain[0], 0xFF112233u);
}

TEST_F(TexTest, NormalMaps) {
    // A flat height image: (0, 0, 1) everywhere, bytes 127, 127, 255; alpha kept.
    GTexture* flat = tex_LoadBump("heights.tga", 0, 0, 0.0625f);
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->m_flags & TEX_FLAG_NORMAL_MAP);
    EXPECT_TRUE(flat->m_flags & TEX_FLAG_TGA);
    for (u32 p : pixels(flat)) EXPECT_EQ(p, 0x407F7FFFu);
    // The name is cut at its first ':'.
    EXPECT_NE(tex_LoadBump("heights.tga:extra", 0, 0, 1.0f), nullptr);
    // With alpha: the TGA's alpha is the height, its blue the new alpha.
    std::vector<u32> ba = pixels(tex_LoadBumpAlpha("heights.tga", "", 0, 0, 1.0f));
    EXPECT_EQ(ba[0], 0x807F7FFFu);
    // A ramp along x: the slope tips the normal toward -x; the edges wrap.
    std::vector<u32> ramp = pixels(tex_LoadBump("ramp.tga", 0, 0, 0.125f));
    // At x = 1: h(2) - h(0) = 0x40, x = -(64 / 8) = -8, normalised with z = 2.
    const f32 nx = -8.0f / std::sqrt(68.0f), nz = 2.0f / std::sqrt(68.0f);
    EXPECT_EQ(ramp[1] >> 16 & 0xFF, static_cast<u32>((nx + 1) * 127.5f));
    EXPECT_EQ(ramp[1] & 0xFF, static_cast<u32>((nz + 1) * 127.5f));
    // A side that is not a power of two wraps by remainder: x = 0 of width 3 reads x = 2.
    const u32 row[3] = {0xFF000000, 0xFF000000, 0xFF000030};
    u32 out[3];
    tex_NormalMap(row, 3, 1, 0.125f, out);
    const f32 wx = 6.0f / std::sqrt(40.0f);  // -(h(1) - h(2)) x 1/8 = +6
    EXPECT_EQ(out[0] >> 16 & 0xFF, static_cast<u32>((wx + 1) * 127.5f));
    u32 inPlace[3] = {row[0], row[1], row[2]};
    tex_MakeNormalMap(inPlace, 3, 1, 0.125f);
    EXPECT_EQ(inPlace[0], out[0]);
    EXPECT_EQ(tex_LoadBump("wake5.bmp", 0, 0, 1.0f), nullptr);
    EXPECT_EQ(tex_LoadBumpAlpha("wake5.bmp", "", 0, 0, 1.0f), nullptr);
}

}  // namespace

// The lighting tables of the gradient and brushed-metal shader materials, as the content
// build makes them from the demo sources: the grey ramp rises with the light across and
// the highlight lies at the bottom; the strands table is brightest where the light is
// square to the grooves and its highlight lies where the half vector mirrors the light.
TEST_F(RenderTest, LightingTablesFromTheDemoSources) {
    const std::string content = std::string(GUNSHIP_SOURCE_DIR) + "/content/textures/";
    struct Table {
        const char* source;
        u32 x, y;      // a probe
        i32 grey[2];   // grey at the probe lies in [lo, hi]
        i32 alpha[2];  // and the alpha
    } cases[] = {
        {"illumgray", 0, 10, {0x30, 0x40}, {0, 0}},          // light grazing, no highlight
        {"illumgray", 127, 10, {0xFF, 0xFF}, {0, 0}},        // light square
        {"illumgray", 100, 127, {0xF0, 0xFF}, {0xF8, 0xFF}}, // half vector at the normal
        {"illumgray", 64, 90, {0xA8, 0xC0}, {1, 20}},        // the highlight's edge
        {"illumaniso", 64, 64, {0x80, 0x8C}, {0xF0, 0xFF}},  // square to the grooves: diffuse and highlight
        {"illumaniso", 0, 0, {0, 0x20}, {0, 0}},             // along the grooves: dark
        {"illumaniso", 127, 127, {0, 0x20}, {0, 0}},
        {"illumaniso", 20, 107, {0x40, 0x70}, {0x80, 0xFF}}, // v = -u: on the highlight
    };
    std::string out;
    for (const Table& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        const std::string tga = dir.file(std::string(c.source) + ".tga");
        ASSERT_EQ(test_RunDataTool("texture make \"" + content + c.source + ".txt\" \"" + tga + "\"", &out), 0) << out;
        const std::string f = test_ReadFile(tga);
        ASSERT_EQ(f.size(), 18u + 128u * 128u * 4u);
        const size_t at = 18 + (static_cast<size_t>(c.y) * 128 + c.x) * 4;
        const i32 grey = static_cast<u8>(f[at + 1]), alpha = static_cast<u8>(f[at + 3]);
        EXPECT_GE(grey, c.grey[0]);
        EXPECT_LE(grey, c.grey[1]);
        EXPECT_GE(alpha, c.alpha[0]);
        EXPECT_LE(alpha, c.alpha[1]);
    }
    // A bad option is refused with the line.
    test_WriteFile(dir.file("bad.txt"), "size 4 4\ngradient 0 0 4 4 000000 FFFFFF sideways\n");
    EXPECT_NE(test_RunDataTool("texture make \"" + dir.file("bad.txt") + "\" \"" + dir.file("bad.tga") + "\"", &out), 0);
    EXPECT_NE(out.find("2: 'sideways'"), std::string::npos) << out;
}
