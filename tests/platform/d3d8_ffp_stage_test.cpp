// The texture stage cascade against the documented formulas of every operation and
// argument: the colours come from the vertex (diffuse, specular), the texture factor and
// the stages themselves (current, temp); stages with textures are in the texture tests.
#include <vector>

#include "d3d8_ffp_fixture.h"

namespace {

constexpr D3DCOLOR kDiffuse = 0xB4603C99, kFactor = 0x5CA0E82A, kSpecular = 0x7728C890;

struct Stage {
    DWORD cop, ca1, ca2, ca0;
    DWORD aop, aa1, aa2, aa0;
    DWORD result = D3DTA_CURRENT;
};

struct Inputs {
    Rgba diffuse, specular, factor;
    Rgba texture[8];
};

// One channel of an operation, as the Direct3D 8 documentation defines it. x0 to x2 are the
// arguments' values in that channel, alpha1 the alpha of argument 1; the blend weights are
// the alphas the BLEND operations read.
double apply(DWORD op, double x0, double x1, double x2, double alpha1, double da, double ta, double fa, double ca) {
    switch (op) {
        case D3DTOP_SELECTARG1: return x1;
        case D3DTOP_SELECTARG2: return x2;
        case D3DTOP_MODULATE: return x1 * x2;
        case D3DTOP_MODULATE2X: return 2 * x1 * x2;
        case D3DTOP_MODULATE4X: return 4 * x1 * x2;
        case D3DTOP_ADD: return x1 + x2;
        case D3DTOP_ADDSIGNED: return x1 + x2 - 0.5;
        case D3DTOP_ADDSIGNED2X: return 2 * (x1 + x2 - 0.5);
        case D3DTOP_SUBTRACT: return x1 - x2;
        case D3DTOP_ADDSMOOTH: return x1 + x2 - x1 * x2;
        case D3DTOP_BLENDDIFFUSEALPHA: return x1 * da + x2 * (1 - da);
        case D3DTOP_BLENDTEXTUREALPHA: return x1 * ta + x2 * (1 - ta);
        case D3DTOP_BLENDFACTORALPHA: return x1 * fa + x2 * (1 - fa);
        case D3DTOP_BLENDTEXTUREALPHAPM: return x1 + x2 * (1 - ta);
        case D3DTOP_BLENDCURRENTALPHA: return x1 * ca + x2 * (1 - ca);
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return x1 + alpha1 * x2;
        case D3DTOP_MODULATECOLOR_ADDALPHA: return x1 * x2 + alpha1;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - alpha1) * x2 + x1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - x1) * x2 + alpha1;
        case D3DTOP_MULTIPLYADD: return x0 + x1 * x2;
        case D3DTOP_LERP: return x0 * x1 + (1 - x0) * x2;
        default: return 0;
    }
}

// The cascade: stage 0 reads the diffuse colour as CURRENT, TEMP starts as zero, each stage
// saturates its result; a disabled colour operation ends the cascade, a disabled alpha
// operation keeps the current alpha, DOTPRODUCT3 puts its result into alpha as well.
Rgba cascade(const std::vector<Stage>& stages, const Inputs& in) {
    Rgba current = in.diffuse, temp{0, 0, 0, 0};
    for (size_t s = 0; s < stages.size(); s++) {
        const Stage& st = stages[s];
        if (st.cop == D3DTOP_DISABLE) break;
        auto value = [&](DWORD a) {
            Rgba v{};
            switch (a & D3DTA_SELECTMASK) {
                case D3DTA_DIFFUSE: v = in.diffuse; break;
                case D3DTA_CURRENT: v = current; break;
                case D3DTA_TEXTURE: v = in.texture[s]; break;
                case D3DTA_TFACTOR: v = in.factor; break;
                case D3DTA_SPECULAR: v = in.specular; break;
                case D3DTA_TEMP: v = temp; break;
            }
            if (a & D3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
            if (a & D3DTA_COMPLEMENT) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
            return v;
        };
        const double da = in.diffuse.a, ta = in.texture[s].a, fa = in.factor.a, ca = current.a;
        Rgba c0 = value(st.ca0), c1 = value(st.ca1), c2 = value(st.ca2);
        Rgba out;
        if (st.cop == D3DTOP_DOTPRODUCT3) {
            double d = 4 * ((c1.r - 0.5) * (c2.r - 0.5) + (c1.g - 0.5) * (c2.g - 0.5) + (c1.b - 0.5) * (c2.b - 0.5));
            d = std::clamp(d, 0.0, 1.0);
            out = {d, d, d, d};
        } else {
            out.r = apply(st.cop, c0.r, c1.r, c2.r, c1.a, da, ta, fa, ca);
            out.g = apply(st.cop, c0.g, c1.g, c2.g, c1.a, da, ta, fa, ca);
            out.b = apply(st.cop, c0.b, c1.b, c2.b, c1.a, da, ta, fa, ca);
            if (st.aop == D3DTOP_DISABLE) {
                out.a = current.a;
            } else {
                Rgba a0 = value(st.aa0), a1 = value(st.aa1), a2 = value(st.aa2);
                out.a = apply(st.aop, a0.a, a1.a, a2.a, a1.a, da, ta, fa, ca);
            }
        }
        out = clamp01(out);
        (st.result == D3DTA_TEMP ? temp : current) = out;
    }
    return current;
}

const char* opName(DWORD op) {
    static const char* kNames[] = {"?", "DISABLE", "SELECTARG1", "SELECTARG2", "MODULATE", "MODULATE2X", "MODULATE4X", "ADD",
                                   "ADDSIGNED", "ADDSIGNED2X", "SUBTRACT", "ADDSMOOTH", "BLENDDIFFUSEALPHA",
                                   "BLENDTEXTUREALPHA", "BLENDFACTORALPHA", "BLENDTEXTUREALPHAPM", "BLENDCURRENTALPHA",
                                   "PREMODULATE", "MODULATEALPHA_ADDCOLOR", "MODULATECOLOR_ADDALPHA",
                                   "MODULATEINVALPHA_ADDCOLOR", "MODULATEINVCOLOR_ADDALPHA", "BUMPENVMAP",
                                   "BUMPENVMAPLUMINANCE", "DOTPRODUCT3", "MULTIPLYADD", "LERP"};
    return op < 27 ? kNames[op] : "?";
}

}  // namespace

class FfpStages : public FfpTest {
protected:
    void SetUp() override {
        FfpTest::SetUp();
        state(D3DRS_TEXTUREFACTOR, kFactor);
    }
    // Sends the stages, draws, and compares with the cascade.
    void check(const std::vector<Stage>& stages, const std::string& what) {
        for (DWORD s = 0; s < stages.size(); s++) {
            const Stage& st = stages[s];
            colourOp(s, st.cop, st.ca1, st.ca2, st.ca0);
            alphaOp(s, st.aop, st.aa1, st.aa2, st.aa0);
            stage(s, D3DTSS_RESULTARG, st.result);
        }
        if (stages.size() < 8) colourOp(DWORD(stages.size()), D3DTOP_DISABLE);
        Inputs in{rgba(kDiffuse), rgba(kSpecular), rgba(kFactor), {}};
        Rgba want = cascade(stages, in);
        D3DCOLOR got = drawn(kDiffuse, kSpecular);
        EXPECT_TRUE(colourMatches(got, want)) << what << ": got " << hex(got) << ", want " << str(want);
        for (DWORD s = 0; s < stages.size(); s++) stage(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
    }
};

TEST_F(FfpStages, EveryOperationFollowsItsFormulaForColourAndAlpha) {
    const DWORD ops[] = {D3DTOP_SELECTARG1,
                         D3DTOP_SELECTARG2,
                         D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,
                         D3DTOP_MODULATE4X,
                         D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,
                         D3DTOP_ADDSIGNED2X,
                         D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,
                         D3DTOP_BLENDDIFFUSEALPHA,
                         D3DTOP_BLENDFACTORALPHA,
                         D3DTOP_BLENDCURRENTALPHA,
                         D3DTOP_MODULATEALPHA_ADDCOLOR,
                         D3DTOP_MODULATECOLOR_ADDALPHA,
                         D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                         D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                         D3DTOP_DOTPRODUCT3,
                         D3DTOP_MULTIPLYADD,
                         D3DTOP_LERP};
    const DWORD a1 = D3DTA_DIFFUSE, a2 = D3DTA_TFACTOR, a0 = D3DTA_SPECULAR;
    for (DWORD op : ops) {
        // The colour operation, alpha selected from the factor.
        check({{op, a1, a2, a0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0}}, std::string("colour ") + opName(op));
        // The same operation on alpha; the colour-only ones are refused by ValidateDevice.
        if (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) continue;
        if (op == D3DTOP_DOTPRODUCT3) continue;
        check({{D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0, op, a1, a2, a0}}, std::string("alpha ") + opName(op));
        // With the arguments the other way round, so that order matters where it should.
        check({{op, a2, a0, a1, op, a2, a0, a1}}, std::string("swapped ") + opName(op));
    }
}

TEST_F(FfpStages, ArgumentsWithComplementAndAlphaReplicate) {
    const DWORD sources[] = {D3DTA_DIFFUSE, D3DTA_SPECULAR, D3DTA_TFACTOR, D3DTA_CURRENT};
    const DWORD mods[] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE, D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    for (DWORD src : sources)
        for (DWORD mod : mods)
            check({{D3DTOP_SELECTARG1, src | mod, 0, 0, D3DTOP_SELECTARG2, 0, src | mod, 0}},
                  "argument " + hex(src | mod));
    // The mixed forms read the alpha of argument 1 after its complement.
    check({{D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_SPECULAR | D3DTA_COMPLEMENT, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1,
            D3DTA_DIFFUSE, 0, 0}},
          "complemented alpha of argument 1");
}

TEST_F(FfpStages, CascadeCurrentTempAndDisabledStages) {
    struct Case {
        const char* what;
        std::vector<Stage> stages;
    } cases[] = {
        {"stage 1 reads stage 0 as current",
         {{D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_SPECULAR, 0},
          {D3DTOP_ADDSIGNED, D3DTA_CURRENT, D3DTA_SPECULAR, 0, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, 0}}},
        {"a disabled colour operation ends the cascade",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0},
          {D3DTOP_DISABLE, 0, 0, 0, D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0},
          {D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0, D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0}}},
        {"a disabled alpha operation passes the current alpha through",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0},
          {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, 0, D3DTOP_DISABLE, D3DTA_SPECULAR, 0, 0}}},
        {"a disabled alpha operation on stage 0 keeps the diffuse alpha",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_DISABLE, 0, 0, 0}}},
        {"stage 0 into temp, stage 1 reads temp and the untouched current",
         {{D3DTOP_MODULATE2X, D3DTA_SPECULAR, D3DTA_TFACTOR, 0, D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
           D3DTA_TEMP},
          {D3DTOP_LERP, D3DTA_TEMP, D3DTA_CURRENT, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTOP_ADD, D3DTA_TEMP,
           D3DTA_CURRENT, 0}}},
        {"a last stage into temp leaves current as the output",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0},
          {D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0, D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0, D3DTA_TEMP}}},
        {"DOTPRODUCT3 fills alpha with the dot product",
         {{D3DTOP_DOTPRODUCT3, D3DTA_DIFFUSE, D3DTA_SPECULAR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0}}},
        {"the terrain's three-stage program without textures: stage 2 alpha disabled",
         {{D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, 0},
          {D3DTOP_MODULATE2X, D3DTA_TFACTOR, D3DTA_CURRENT, 0, D3DTOP_SELECTARG1, D3DTA_CURRENT, 0, 0},
          {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, 0, D3DTOP_DISABLE, 0, 0, 0}}},
        {"four stages",
         {{D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_SPECULAR, 0, D3DTOP_SELECTARG2, 0, D3DTA_SPECULAR, 0},
          {D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_CURRENT, 0, D3DTOP_ADDSMOOTH, D3DTA_CURRENT, D3DTA_TFACTOR, 0},
          {D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTA_CURRENT, D3DTA_DIFFUSE, 0, D3DTOP_BLENDDIFFUSEALPHA, D3DTA_CURRENT,
           D3DTA_TFACTOR, 0},
          {D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_SPECULAR | D3DTA_COMPLEMENT, D3DTOP_MODULATE4X,
           D3DTA_CURRENT, D3DTA_DIFFUSE, 0}}},
    };
    for (const Case& c : cases) check(c.stages, c.what);
}

TEST_F(FfpStages, WithoutATextureTheDefaultStagesShowTheVertexColour) {
    // Stage 0 modulates the texture with the diffuse colour and selects the texture alpha;
    // with no texture both read through to CURRENT.
    EXPECT_EQ(drawn(kDiffuse), kDiffuse);
    colourOp(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
    EXPECT_EQ(drawn(kDiffuse), kDiffuse);
    colourOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
    EXPECT_EQ(drawn(kDiffuse), (kDiffuse & 0xFF000000) | (kFactor & 0xFFFFFF));
}

TEST_F(FfpStages, SpecularIsAddedAfterTheStagesWhenEnabled) {
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    state(D3DRS_SPECULARENABLE, TRUE);
    Rgba d = rgba(kDiffuse), s = rgba(kSpecular);
    Rgba want = clamp01({d.r + s.r, d.g + s.g, d.b + s.b, d.a});
    D3DCOLOR got = drawn(kDiffuse, kSpecular);
    EXPECT_TRUE(colourMatches(got, want)) << hex(got);
    state(D3DRS_SPECULARENABLE, FALSE);
    EXPECT_EQ(drawn(kDiffuse, kSpecular), kDiffuse);
}

TEST_F(FfpStages, ValidateDeviceJudgesOperationsArgumentsAndBlendFactorsByTheCaps) {
    DWORD passes = 0;
    struct Case {
        const char* what;
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
        HRESULT result;
    } cases[] = {
        {"every documented operation", 0, D3DTSS_COLOROP, D3DTOP_LERP, D3D_OK},
        {"colour-only operation as alpha", 0, D3DTSS_ALPHAOP, D3DTOP_MODULATEALPHA_ADDCOLOR, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {"bump mapping as alpha", 0, D3DTSS_ALPHAOP, D3DTOP_BUMPENVMAP, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {"dot product as alpha", 0, D3DTSS_ALPHAOP, D3DTOP_DOTPRODUCT3, D3D_OK},
        {"temp as an argument", 0, D3DTSS_COLORARG0, D3DTA_TEMP, D3D_OK},
        {"temp as the result", 0, D3DTSS_RESULTARG, D3DTA_TEMP, D3D_OK},
        {"bump mapping on the last stage, with nothing after it to perturb", 7, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP,
         D3DERR_UNSUPPORTEDCOLOROPERATION},
    };
    for (const Case& c : cases) {
        DWORD old = 0;
        dev->GetTextureStageState(c.stage, c.type, &old);
        // Stage 7 is reached only when all stages before it are on.
        for (DWORD s = 1; s <= c.stage; s++) colourOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT);
        stage(c.stage, c.type, c.value);
        EXPECT_EQ(dev->ValidateDevice(&passes), c.result) << c.what;
        stage(c.stage, c.type, old);
        for (DWORD s = 1; s <= c.stage; s++) colourOp(s, D3DTOP_DISABLE);
    }
    state(D3DRS_ALPHABLENDENABLE, TRUE);
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_BOTHINVSRCALPHA; f++) {
        state(D3DRS_SRCBLEND, f);
        EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK) << f;
    }
    state(D3DRS_SRCBLEND, 14);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
    state(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);  // blend factors count only while blending
    EXPECT_EQ(passes, 1u);
}

namespace {
struct RefuseOneOne {
    int calls = 0;
};
HRESULT refuseOneOne(void* user, IDirect3DDevice8* dev, DWORD* passes) {
    static_cast<RefuseOneOne*>(user)->calls++;
    DWORD on = 0, src = 0, dst = 0;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &on);
    dev->GetRenderState(D3DRS_SRCBLEND, &src);
    dev->GetRenderState(D3DRS_DESTBLEND, &dst);
    if (on && src == D3DBLEND_ONE && dst == D3DBLEND_ONE) return D3DERR_CONFLICTINGRENDERSTATE;
    return pl_D3D8ValidateByCaps(dev, passes);
}
}  // namespace

TEST_F(FfpStages, ATestCanReplaceTheValidateJudgement) {
    RefuseOneOne card;
    pl_D3D8SetValidateHook(dev, refuseOneOne, &card);
    DWORD passes = 7;
    state(D3DRS_ALPHABLENDENABLE, TRUE);
    state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    state(D3DRS_DESTBLEND, D3DBLEND_ONE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
    EXPECT_EQ(passes, 0u);
    state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(dev->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(card.calls, 2);
    pl_D3D8SetValidateHook(dev, nullptr, nullptr);
    state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(card.calls, 2);
}
