// Textured stages: the texture argument in every operation, several textured stages,
// bump mapping and premodulation; the samplers (filters, mipmaps, bias, address modes,
// border); texture coordinate sets, transforms, generation and projection; 2-D and cube
// sampling.
#include <vector>

#include "d3d8_ffp_fixture.h"

namespace {

constexpr D3DCOLOR kDiffuse = 0xB4603C99, kFactor = 0x5CA0E82A, kSpecular = 0x7728C890;

// A 4 x 4 texture whose texels tell where they are: red from the column, green from the row.
u32 coded(UINT x, UINT y) { return 0xFF000055u | ((0x20 + 0x40 * x) << 16) | ((0x20 + 0x40 * y) << 8); }

// Pre-transformed vertex with two coordinate sets.
struct Tl2Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr DWORD kTl2Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

struct Tl3Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float s, t, r;
};
constexpr DWORD kTl3Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
};
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

}  // namespace

class FfpTexture : public FfpTest {
protected:
    void SetUp() override {
        FfpTest::SetUp();
        state(D3DRS_TEXTUREFACTOR, kFactor);
        for (DWORD s = 0; s < 8; s++) {
            stage(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
            stage(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
            stage(s, D3DTSS_TEXCOORDINDEX, 0);
        }
    }
    void check(const std::vector<Stage>& stages, const std::vector<u32>& texels, const std::string& what) {
        setStages(stages);
        Inputs in{rgba(kDiffuse), rgba(kSpecular), rgba(kFactor), {}};
        for (DWORD s = 0; s < texels.size(); s++) {
            in.texture[s] = rgba(texels[s]);
            ASSERT_EQ(dev->SetTexture(s, plainTexture(texels[s])), D3D_OK);
        }
        Rgba want = cascade(stages, in);
        D3DCOLOR got = drawn(kDiffuse, kSpecular);
        EXPECT_TRUE(colourMatches(got, want)) << what << ": got " << hex(got) << ", want " << str(want);
    }
    // The target as a quad with the given first-set coordinates at its corners.
    void uvQuad(float u0, float v0, float u1, float v1, DWORD fvf = kTl2Fvf) {
        const float e = float(kSize);
        Tl2Vertex v[4] = {{0, 0, 0.5f, 1, kDiffuse, 0, u0, v0, 0, 0},
                          {e, 0, 0.5f, 1, kDiffuse, 0, u1, v0, 0, 0},
                          {0, e, 0.5f, 1, kDiffuse, 0, u0, v1, 0, 0},
                          {e, e, 0.5f, 1, kDiffuse, 0, u1, v1, 0, 0}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    }
    // Stage 0 shows its texture and nothing else.
    void showTexture(IDirect3DBaseTexture8* t, DWORD s = 0) {
        colourOp(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        alphaOp(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        colourOp(s + 1, D3DTOP_DISABLE);
        ASSERT_EQ(dev->SetTexture(s, t), D3D_OK);
    }
    // Camera space = world space; the projection maps camera x and y in [0, 16] onto target
    // pixels (y down), for the coordinate generation tests.
    void pixelCamera() {
        D3DMATRIX proj = pixelProjection(kSize, kSize, 0.1f);
        ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
        state(D3DRS_LIGHTING, FALSE);
    }
    void normalQuad(float z, float nx, float ny, float nz) {
        const float e = float(kSize);
        NormalVertex v[4] = {{0, 0, z, nx, ny, nz, kDiffuse}, {e, 0, z, nx, ny, nz, kDiffuse},
                             {0, e, z, nx, ny, nz, kDiffuse}, {e, e, z, nx, ny, nz, kDiffuse}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(kNormalFvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    }
};

TEST_F(FfpTexture, TheTextureArgumentInEveryOperation) {
    const u32 tex = 0x6E3CB4C8;
    const DWORD ops[] = {D3DTOP_SELECTARG1,         D3DTOP_SELECTARG2,         D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,         D3DTOP_MODULATE4X,         D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,          D3DTOP_ADDSIGNED2X,        D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,          D3DTOP_BLENDDIFFUSEALPHA,  D3DTOP_BLENDTEXTUREALPHA,
                         D3DTOP_BLENDFACTORALPHA,   D3DTOP_BLENDTEXTUREALPHAPM, D3DTOP_BLENDCURRENTALPHA,
                         D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTOP_MODULATECOLOR_ADDALPHA,
                         D3DTOP_MODULATEINVALPHA_ADDCOLOR, D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                         D3DTOP_DOTPRODUCT3,        D3DTOP_MULTIPLYADD,        D3DTOP_LERP};
    for (DWORD op : ops) {
        const bool colourOnly = (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) ||
                                op == D3DTOP_DOTPRODUCT3;
        const DWORD aop = colourOnly ? D3DTOP_SELECTARG1 : op;
        check({{op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, aop, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR}}, {tex},
              std::string("texture first, ") + opName(op));
        check({{op, D3DTA_SPECULAR, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, aop,
                D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TEXTURE | D3DTA_COMPLEMENT}},
              {tex}, std::string("texture second, ") + opName(op));
    }
}

TEST_F(FfpTexture, SeveralTexturedStages) {
    const u32 t0 = 0xF0C08040, t1 = 0x80406080, t2 = 0x40E0A020, t3 = 0xC0208060, t4 = 0x60A0A0A0;
    struct Case {
        const char* what;
        std::vector<Stage> stages;
        std::vector<u32> textures;
    } cases[] = {
        {"the two-texture material: stage 1 multiplies by its texture",
         {{D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0},
          {D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_TEXTURE, 0, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, 0}},
         {t0, t1}},
        // The terrain's explicit program: texture, times the second texture twice, then by
        // its own alpha spread over colour, stage 2 alpha disabled.
        {"the terrain's three-stage program",
         {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0},
          {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, 0},
          {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, 0, D3DTOP_DISABLE, D3DTA_CURRENT,
           D3DTA_CURRENT, 0}},
         {t0, t1, t2}},
        {"bump-specular program: dot product, then specular added",
         {{D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0},
          {D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_CURRENT, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0}},
         {t0, t1}},
        {"five stages through temp",
         {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0, D3DTA_TEMP},
          {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_CURRENT, 0},
          {D3DTOP_LERP, D3DTA_TEMP, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_TEMP, D3DTA_TEXTURE, 0},
          {D3DTOP_BLENDTEXTUREALPHA, D3DTA_CURRENT, D3DTA_TEMP, 0, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_TEXTURE, 0},
          {D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TEMP | D3DTA_ALPHAREPLICATE, D3DTOP_SELECTARG2, 0,
           D3DTA_CURRENT, 0}},
         {t0, t1, t2, t3, t4}},
    };
    for (const Case& c : cases) check(c.stages, c.textures, c.what);
    // A texture on a stage after the cascade ended changes nothing.
    check({{D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0},
           {D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0, 0},
           {D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, 0}},
          {t0, t1, t2}, "after a disabled stage");
}

TEST_F(FfpTexture, PremodulateMultipliesByTheNextStagesTexture) {
    const u32 t1 = 0x80C04020;
    setStages({{D3DTOP_PREMODULATE, D3DTA_DIFFUSE, 0, 0, D3DTOP_PREMODULATE, D3DTA_DIFFUSE, 0, 0},
               {D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, 0}});
    ASSERT_EQ(dev->SetTexture(1, plainTexture(t1)), D3D_OK);
    Rgba d = rgba(kDiffuse), t = rgba(t1);
    Rgba want{d.r * t.r, d.g * t.g, d.b * t.b, d.a * t.a};
    D3DCOLOR got = drawn(kDiffuse);
    EXPECT_TRUE(colourMatches(got, want)) << hex(got) << ", want " << str(want);
}

TEST_F(FfpTexture, BumpMappingMovesTheNextStagesCoordinates) {
    // A constant offset of (+32, -24) / 127 through the bump matrix, onto a coded texture.
    const u32 offset = 0x0000E820;  // U = 0x20, V = -0x18
    IDirect3DTexture8* bump = texture(4, 4, 1, [&](UINT, UINT, UINT) { return offset; }, D3DFMT_V8U8);
    IDirect3DTexture8* image = texture(4, 4, 1, [](UINT, UINT x, UINT y) { return coded(x, y); });
    ASSERT_EQ(dev->SetTexture(0, bump), D3D_OK);
    ASSERT_EQ(dev->SetTexture(1, image), D3D_OK);
    colourOp(0, D3DTOP_BUMPENVMAP, D3DTA_TEXTURE, D3DTA_CURRENT);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    colourOp(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    alphaOp(1, D3DTOP_SELECTARG1, D3DTA_CURRENT);
    colourOp(2, D3DTOP_DISABLE);
    const double du = 32.0 / 127, dv = -24.0 / 127;
    struct Case {
        float m00, m01, m10, m11;
    } cases[] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {0.25f, 0, 0, -1.5f}};
    for (const Case& c : cases) {
        stage(0, D3DTSS_BUMPENVMAT00, floatDword(c.m00));
        stage(0, D3DTSS_BUMPENVMAT01, floatDword(c.m01));
        stage(0, D3DTSS_BUMPENVMAT10, floatDword(c.m10));
        stage(0, D3DTSS_BUMPENVMAT11, floatDword(c.m11));
        uvQuad(0, 0, 1, 1);
        const double su = c.m00 * du + c.m10 * dv, sv = c.m01 * du + c.m11 * dv;
        for (UINT px : {2u, 6u, 10u}) {
            for (UINT py : {2u, 10u}) {
                // Coordinates wrap (the default address mode).
                double u = (px + 0.5 / 64) / kSize + su, v = (py + 0.5 / 64) / kSize + sv;
                UINT tx = UINT(std::floor((u - std::floor(u)) * 4)), ty = UINT(std::floor((v - std::floor(v)) * 4));
                EXPECT_EQ(pixel(int(px), int(py)), (coded(tx, ty) & 0xFFFFFF) | (kDiffuse & 0xFF000000))
                    << c.m00 << " " << c.m01 << " " << c.m10 << " " << c.m11 << " at " << px << "," << py;
            }
        }
    }
    // With luminance: the next stage's texel scaled by offset + scale x the bump texel's
    // third channel (none in V8U8, so the offset alone).
    colourOp(0, D3DTOP_BUMPENVMAPLUMINANCE, D3DTA_TEXTURE, D3DTA_CURRENT);
    stage(0, D3DTSS_BUMPENVLSCALE, floatDword(4.0f));
    stage(0, D3DTSS_BUMPENVLOFFSET, floatDword(0.375f));
    for (DWORD m : {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11})
        stage(0, D3DTEXTURESTAGESTATETYPE(m), 0);
    uvQuad(0, 0, 1, 1);
    Rgba c = rgba(coded(2, 0));
    EXPECT_TRUE(colourMatches(pixel(10, 2), {c.r * 0.375, c.g * 0.375, c.b * 0.375, rgba(kDiffuse).a}))
        << hex(pixel(10, 2));
}

TEST_F(FfpTexture, AddressModesAndBorderColour) {
    IDirect3DTexture8* t = texture(4, 4, 1, [](UINT, UINT x, UINT y) { return coded(x, y); });
    showTexture(t);
    const u32 border = 0x80FF00FF;
    stage(0, D3DTSS_BORDERCOLOR, border);
    // Coordinates from -1 to 2 over the target: pixels 2, 6 and 13 read -0.625, 0.125, 1.4375.
    struct Case {
        DWORD mode;
        int texel[3];  // per sample column/row: the texel index, -1 for the border
    } cases[] = {
        {D3DTADDRESS_WRAP, {1, 0, 1}},   {D3DTADDRESS_MIRROR, {2, 0, 2}},     {D3DTADDRESS_CLAMP, {0, 0, 3}},
        {D3DTADDRESS_BORDER, {-1, 0, -1}}, {D3DTADDRESS_MIRRORONCE, {2, 0, 3}},
    };
    const UINT at[3] = {2, 6, 13};
    for (const Case& c : cases) {
        stage(0, D3DTSS_ADDRESSU, c.mode);
        stage(0, D3DTSS_ADDRESSV, c.mode);
        uvQuad(-1, -1, 2, 2);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                int tx = c.texel[i], ty = c.texel[j];
                u32 want = (tx < 0 || ty < 0) ? border : coded(UINT(tx), UINT(ty));
                EXPECT_EQ(pixel(int(at[i]), int(at[j])), want) << "mode " << c.mode << " at " << at[i] << "," << at[j];
            }
    }
    // U and V apart: wrap across, clamp down.
    stage(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    uvQuad(-1, -1, 2, 2);
    EXPECT_EQ(pixel(2, 13), coded(1, 3));
    EXPECT_EQ(pixel(13, 2), coded(1, 0));
}

TEST_F(FfpTexture, MagnificationAndMinificationFilters) {
    // Two texels, black and white, stretched over the target: magnified.
    IDirect3DTexture8* t = texture(2, 1, 1, [](UINT, UINT x, UINT) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
    showTexture(t);
    stage(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    for (DWORD mag : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        stage(0, D3DTSS_MAGFILTER, mag);
        stage(0, D3DTSS_MINFILTER, mag == D3DTEXF_POINT ? D3DTEXF_LINEAR : D3DTEXF_POINT);  // not the one used
        uvQuad(0, 0, 1, 1);
        for (UINT x = 3; x < 13; x += 2) {
            double u = (x + 0.5 / 64) / kSize;
            double white = mag == D3DTEXF_POINT ? (u >= 0.5 ? 1.0 : 0.0) : std::clamp(u * 2 - 0.5, 0.0, 1.0);
            EXPECT_TRUE(colourMatches(pixel(int(x), 8), {white, white, white, 1}, 2.0)) << mag << " at " << x << ": "
                                                                                       << hex(pixel(int(x), 8));
        }
    }
}

TEST_F(FfpTexture, MipmapsBiasAndTheLargestLevel) {
    // Four levels of 8, 4, 2 and 1 texels, each its own colour.
    const u32 levelColour[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture8* t = texture(8, 8, 4, [&](UINT l, UINT, UINT) { return levelColour[l]; });
    ASSERT_EQ(t->GetLevelCount(), 4u);
    showTexture(t);
    // Coordinates 0..2 over 16 pixels are 16 texels of level 0: one per pixel (level 0);
    // 0..4 two per pixel (level 1).
    struct Case {
        DWORD mip;
        float bias;
        DWORD maxLevel;
        float range;
        int level;
    } cases[] = {
        {D3DTEXF_POINT, 0, 0, 2, 0},   {D3DTEXF_POINT, 0, 0, 4, 1},  {D3DTEXF_POINT, 0, 0, 8, 2},
        {D3DTEXF_POINT, 1, 0, 2, 1},   {D3DTEXF_POINT, 1.0f, 0, 4, 2}, {D3DTEXF_POINT, -0.25f, 0, 4, 1},
        {D3DTEXF_POINT, -1, 0, 4, 0},  {D3DTEXF_POINT, 0, 2, 2, 2},  {D3DTEXF_POINT, 0, 1, 8, 2},
        {D3DTEXF_NONE, 0, 0, 8, 0},    {D3DTEXF_NONE, 2, 3, 8, 0},
    };
    for (const Case& c : cases) {
        stage(0, D3DTSS_MIPFILTER, c.mip);
        stage(0, D3DTSS_MIPMAPLODBIAS, floatDword(c.bias));
        stage(0, D3DTSS_MAXMIPLEVEL, c.maxLevel);
        uvQuad(0, 0, c.range, c.range);
        EXPECT_EQ(pixel(8, 8), levelColour[c.level]) << c.mip << " bias " << c.bias << " max " << c.maxLevel << " range "
                                                     << c.range;
    }
    // Between two levels a linear mip filter mixes them: one texel per pixel, biased by a
    // half, is halfway between levels 0 and 1.
    stage(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    stage(0, D3DTSS_MIPMAPLODBIAS, floatDword(0.5f));
    stage(0, D3DTSS_MAXMIPLEVEL, 0);
    uvQuad(0, 0, 2, 2);
    EXPECT_TRUE(colourMatches(pixel(8, 8), {0.5, 0.5, 0, 1}, 2.0)) << hex(pixel(8, 8));
}

TEST_F(FfpTexture, CoordinateSetsAndTextureTransforms) {
    IDirect3DTexture8* t = texture(4, 4, 1, [](UINT, UINT x, UINT y) { return coded(x, y); });
    showTexture(t);
    // The second set, which runs the other way.
    const float e = float(kSize);
    Tl2Vertex v[4] = {{0, 0, 0.5f, 1, kDiffuse, 0, 0, 0, 1, 1},
                      {e, 0, 0.5f, 1, kDiffuse, 0, 1, 0, 0, 1},
                      {0, e, 0.5f, 1, kDiffuse, 0, 0, 1, 1, 0},
                      {e, e, 0.5f, 1, kDiffuse, 0, 1, 1, 0, 0}};
    auto draw = [&]() {
        begin();
        ASSERT_EQ(dev->SetVertexShader(kTl2Fvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
    };
    draw();
    EXPECT_EQ(pixel(2, 6), coded(0, 1));
    stage(0, D3DTSS_TEXCOORDINDEX, 1);
    draw();
    EXPECT_EQ(pixel(2, 6), coded(3, 2));
    stage(0, D3DTSS_TEXCOORDINDEX, 0);

    // Transformed vertices: a two-component transform moves by the matrix's third row.
    pixelCamera();
    struct UvVertex {
        float x, y, z;
        D3DCOLOR diffuse;
        float u, v;
    };
    UvVertex w[4] = {{0, 0, 0.5f, kDiffuse, 0, 0}, {e, 0, 0.5f, kDiffuse, 1, 0}, {0, e, 0.5f, kDiffuse, 0, 1}, {e, e, 0.5f, kDiffuse, 1, 1}};
    auto drawXyz = [&]() {
        begin();
        ASSERT_EQ(dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, w, sizeof w[0]), D3D_OK);
        end();
    };
    D3DMATRIX m = identityMatrix();
    m._11 = 0.5f;   // u halved
    m._31 = 0.25f;  // then moved a texel
    m._32 = 0.5f;   // v moved two texels
    m._41 = 0.125f; // the fourth row does not count for two components
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    drawXyz();
    EXPECT_EQ(pixel(10, 2), coded(2, 0));  // no transform without the flags
    stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    drawXyz();
    EXPECT_EQ(pixel(10, 2), coded(2, 2));   // u = 0.625 x 0.5 + 0.25, v = 0.125 + 0.5
    EXPECT_EQ(pixel(2, 2), coded(1, 2));    // u = 0.125 x 0.5 + 0.25
    EXPECT_EQ(pixel(14, 10), coded(2, 0));  // u = 0.875 x 0.5 + 0.25, v = 0.625 + 0.5 wraps
    // Pre-transformed vertices are not transformed.
    uvQuad(0, 0, 1, 1);
    EXPECT_EQ(pixel(10, 2), coded(2, 0));
}

TEST_F(FfpTexture, GeneratedCoordinatesFromCameraSpacePositionAndNormal) {
    IDirect3DTexture8* t = texture(4, 4, 1, [](UINT, UINT x, UINT y) { return coded(x, y); });
    showTexture(t);
    pixelCamera();
    // Camera-space position through a three-component transform: its fourth row moves it.
    D3DMATRIX m = identityMatrix();
    m._11 = m._22 = 1.0f / kSize;
    m._41 = 0.25f;
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    stage(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    normalQuad(0.5f, 0, 0, -1);
    for (UINT x : {2u, 6u, 10u, 14u})
        for (UINT y : {2u, 10u}) EXPECT_EQ(pixel(int(x), int(y)), coded((x / 4 + 1) & 3, y / 4)) << x << "," << y;
    // The camera moves what camera space is: the same generated coordinates follow it.
    D3DMATRIX view = identityMatrix();
    view._42 = 4.0f;  // the scene one texel lower on screen is one row further on
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    normalQuad(0.5f, 0, 0, -1);
    EXPECT_EQ(pixel(2, 6), coded(1, 1));
    view = identityMatrix();
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);

    // The camera-space normal: u = 0.5 + 0.5 nx, v = 0.5 + 0.5 ny.
    m = identityMatrix();
    m._11 = m._22 = 0.5f;
    m._41 = m._42 = 0.5f;
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    stage(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    normalQuad(0.5f, -0.25f, 0.25f, -0.9f);
    EXPECT_EQ(pixel(7, 7), coded(1, 2));
    // Without a transform the generated x and y are the coordinates.
    stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    normalQuad(0.5f, 0.6f, 0.3f, -0.7f);
    EXPECT_EQ(pixel(7, 7), coded(2, 1));
}

TEST_F(FfpTexture, ProjectedCoordinatesAreDividedPerPixel) {
    IDirect3DTexture8* t = texture(4, 4, 1, [](UINT, UINT x, UINT y) { return coded(x, y); });
    showTexture(t);
    D3DMATRIX proj = perspective(1.5707964f, 1.0f, 1.0f, 100.0f);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
    state(D3DRS_LIGHTING, FALSE);
    // (u, v, w) = (0.5 x + 0.5 z, 0.5 z - 0.5 y, z): divided, the point's place on the screen.
    D3DMATRIX m{};
    m._11 = 0.5f;
    m._31 = 0.5f;
    m._22 = -0.5f;
    m._32 = 0.5f;
    m._33 = 1.0f;
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    stage(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    // A plane slanting away to the right: depth 3 at the left edge, 9 at the right.
    NormalVertex v[4] = {{-3, 3, 3, 0, 0, -1, kDiffuse}, {9, 9, 9, 0, 0, -1, kDiffuse}, {-3, -3, 3, 0, 0, -1, kDiffuse},
                         {9, -9, 9, 0, 0, -1, kDiffuse}};
    begin();
    ASSERT_EQ(dev->SetVertexShader(kNormalFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    end();
    for (UINT x : {2u, 6u, 10u, 14u})
        for (UINT y : {2u, 14u}) EXPECT_EQ(pixel(int(x), int(y)), coded(x / 4, y / 4)) << x << "," << y;
}

TEST_F(FfpTexture, CubeTexturesByDirectionAndByReflection) {
    const u32 faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    IDirect3DCubeTexture8* cube = cubeTexture(4, faces);
    showTexture(cube);
    // Pre-transformed vertices with three-component coordinates: the direction picks the face.
    const float e = float(kSize);
    const float dirs[6][3] = {{1, 0.2f, -0.3f}, {-1, 0.1f, 0.4f}, {0.3f, 1, 0.1f}, {0.2f, -1, -0.1f}, {-0.3f, 0.2f, 1}, {0.1f, 0.3f, -1}};
    for (int f = 0; f < 6; f++) {
        const float* d = dirs[f];
        Tl3Vertex v[4] = {{0, 0, 0.5f, 1, kDiffuse, d[0], d[1], d[2]}, {e, 0, 0.5f, 1, kDiffuse, d[0], d[1], d[2]},
                          {0, e, 0.5f, 1, kDiffuse, d[0], d[1], d[2]}, {e, e, 0.5f, 1, kDiffuse, d[0], d[1], d[2]}};
        begin();
        ASSERT_EQ(dev->SetVertexShader(kTl3Fvf), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        end();
        EXPECT_EQ(pixel(8, 8), faces[f]) << "face " << f;
    }

    // The reflection of the view ray (+z for a distant viewer) in the camera-space normal.
    pixelCamera();
    stage(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    state(D3DRS_LOCALVIEWER, FALSE);
    state(D3DRS_NORMALIZENORMALS, TRUE);
    struct Case {
        float n[3];
        int face;
    } cases[] = {{{0, 0, -1}, D3DCUBEMAP_FACE_NEGATIVE_Z}, {{1, 0, -1}, D3DCUBEMAP_FACE_POSITIVE_X},
                 {{-1, 0, -1}, D3DCUBEMAP_FACE_NEGATIVE_X}, {{0, 1, -1}, D3DCUBEMAP_FACE_POSITIVE_Y},
                 {{0, -1, -1}, D3DCUBEMAP_FACE_NEGATIVE_Y}, {{1, 0, -0.2f}, D3DCUBEMAP_FACE_POSITIVE_Z}};
    for (const Case& c : cases) {
        normalQuad(0.5f, c.n[0], c.n[1], c.n[2]);
        EXPECT_EQ(pixel(8, 8), faces[c.face]) << c.n[0] << "," << c.n[1] << "," << c.n[2];
    }
    // A three-component transform turns the vector: a quarter turn about y takes +x to -z.
    D3DMATRIX m{};
    m._13 = -1.0f;
    m._22 = 1.0f;
    m._31 = 1.0f;
    m._44 = 1.0f;
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    normalQuad(0.5f, 1, 0, -1);
    EXPECT_EQ(pixel(8, 8), faces[D3DCUBEMAP_FACE_NEGATIVE_Z]);
    // The camera-space normal as the direction.
    m = identityMatrix();
    ASSERT_EQ(dev->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    stage(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    normalQuad(0.5f, 0.1f, -1, 0.2f);
    EXPECT_EQ(pixel(8, 8), faces[D3DCUBEMAP_FACE_NEGATIVE_Y]);
    // A 2-D texture on the next stage beside the cube.
    IDirect3DTexture8* flat = plainTexture(0xFF808080);
    ASSERT_EQ(dev->SetTexture(1, flat), D3D_OK);
    colourOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    colourOp(2, D3DTOP_DISABLE);
    normalQuad(0.5f, 0.1f, -1, 0.2f);
    EXPECT_TRUE(colourMatches(pixel(8, 8), {1 * 128 / 255.0, 1 * 128 / 255.0, 0, 1})) << hex(pixel(8, 8));
}

TEST_F(FfpTexture, ATextureReleasedAndMadeAnewIsBoundAgain) {
    // Within one scene a texture goes while another is set; the next texture may get its
    // OpenGL name.
    IDirect3DTexture8* a = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
    IDirect3DTexture8* b = plainTexture(0xFF123456);
    showTexture(a);
    begin();
    fullQuad(kDiffuse);
    ASSERT_EQ(dev->SetTexture(0, b), D3D_OK);
    EXPECT_EQ(a->Release(), 0u);
    IDirect3DTexture8* c = texture(4, 4, 1, [](UINT, UINT, UINT) { return 0xFF654321u; });
    ASSERT_EQ(dev->SetTexture(0, c), D3D_OK);
    fullQuad(kDiffuse);
    end();
    EXPECT_EQ(pixel(8, 8), 0xFF654321u);
}
