// The program cache: one program per pipeline that differs, state that does not matter
// builds nothing, and the cache keeps only its bound, dropping the least recently used.
#include "d3d8_ffp_fixture.h"

namespace {

// Pipeline n of a family that differ in their programs: the stage 0 operation.
const DWORD kOps[] = {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SUBTRACT, D3DTOP_ADDSIGNED,
                      D3DTOP_MODULATE2X, D3DTOP_ADDSMOOTH, D3DTOP_MODULATE4X};
constexpr D3DCOLOR kDiffuse = 0xFF604020, kFactor = 0xFF303030;

Rgba expected(DWORD op) {
    Rgba d = rgba(kDiffuse), f = rgba(kFactor);
    auto ch = [&](double a, double b) {
        switch (op) {
            case D3DTOP_SELECTARG1: return a;
            case D3DTOP_MODULATE: return a * b;
            case D3DTOP_ADD: return a + b;
            case D3DTOP_SUBTRACT: return a - b;
            case D3DTOP_ADDSIGNED: return a + b - 0.5;
            case D3DTOP_MODULATE2X: return 2 * a * b;
            case D3DTOP_ADDSMOOTH: return a + b - a * b;
            default: return 4 * a * b;
        }
    };
    return clamp01({ch(d.r, f.r), ch(d.g, f.g), ch(d.b, f.b), 1});
}

}  // namespace

class FfpCache : public FfpTest {
protected:
    void SetUp() override {
        FfpTest::SetUp();
        state(D3DRS_TEXTUREFACTOR, kFactor);
        alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    }
    // Draws with pipeline n and checks the pixels.
    void use(int n) {
        colourOp(0, kOps[n], D3DTA_DIFFUSE, D3DTA_TFACTOR);
        D3DCOLOR got = drawn(kDiffuse);
        EXPECT_TRUE(colourMatches(got, expected(kOps[n]))) << n << ": " << hex(got);
    }
    u64 builds() { return pl_D3D8ProgramBuilds(dev); }
};

TEST_F(FfpCache, OneProgramPerPipelineThatMatters) {
    use(0);
    const u64 first = builds();
    use(0);
    EXPECT_EQ(builds(), first);
    // States a pipeline does not read build nothing new.
    stage(0, D3DTSS_COLORARG0, D3DTA_SPECULAR);  // SELECTARG1 reads argument 1 only
    stage(1, D3DTSS_COLORARG1, D3DTA_TEMP);     // stage 1 is off
    stage(3, D3DTSS_COLOROP, D3DTOP_LERP);      // after the end of the cascade
    state(D3DRS_ALPHAFUNC, D3DCMP_LESS);        // the alpha test is off
    state(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);   // fog is off
    stateF(D3DRS_FOGSTART, 0.25f);             // uniforms, not programs
    ASSERT_EQ(dev->LightEnable(0, TRUE), D3D_OK);  // pre-transformed vertices are not lit
    state(D3DRS_NORMALIZENORMALS, TRUE);           // nor do they have normals to read
    state(D3DRS_LOCALVIEWER, FALSE);
    use(0);
    EXPECT_EQ(builds(), first);
    use(1);
    EXPECT_EQ(builds(), first + 1);
    use(0);
    EXPECT_EQ(builds(), first + 1);
}

TEST_F(FfpCache, TheCacheKeepsItsBoundAndDropsTheLeastRecentlyUsed) {
    pl_D3D8SetProgramCacheLimit(dev, 3);
    for (int n = 0; n < 3; n++) use(n);
    EXPECT_EQ(pl_D3D8ProgramCacheSize(dev), 3u);
    u64 b = builds();
    use(0);  // 0 is now the most recent; 1 the least
    EXPECT_EQ(builds(), b);
    use(3);  // drops 1
    EXPECT_EQ(builds(), b + 1);
    EXPECT_EQ(pl_D3D8ProgramCacheSize(dev), 3u);
    use(0);
    use(2);
    EXPECT_EQ(builds(), b + 1);
    use(1);  // built again, correctly
    EXPECT_EQ(builds(), b + 2);
    // Many more pipelines than the bound: the cache never grows past it, and every draw is right.
    for (int round = 0; round < 2; round++)
        for (int n = 0; n < 8; n++) {
            use(n);
            EXPECT_LE(pl_D3D8ProgramCacheSize(dev), 3u);
        }
    // Lowering the bound below the programs held drops them at once, the current one too.
    pl_D3D8SetProgramCacheLimit(dev, 1);
    EXPECT_EQ(pl_D3D8ProgramCacheSize(dev), 1u);
    use(7);
    use(6);
    EXPECT_EQ(pl_D3D8ProgramCacheSize(dev), 1u);
}
