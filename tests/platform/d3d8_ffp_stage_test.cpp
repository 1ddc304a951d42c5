// The texture stage cascade against the documented formulas of every operation and
// argument: the colours come from the vertex (diffuse, specular), the texture factor and
// the stages themselves (current, temp); stages with textures are in the texture tests.
#include <vector>

#include "d3d8_ffp_fixture.h"

namespace {

// All twelve channel values differ across the three colours, so reading the wrong source or the
// wrong channel in an unmodified argument shows up as a different result.
constexpr D3DCOLOR kDiffuse = 0xB4603C99, kFactor = 0x5CA0E82A, kSpecular = 0x7728C890;

}  // namespace

// Runs one stage list both on the device and through the reference cascade, so a test only has to
// describe the stages and never spells out the colour it expects.
class FfpStages : public FfpTest {
protected:
    // The texture factor is render state rather than part of a stage, so it is set once here; it
    // has to equal the kFactor that check() hands to the reference.
    void SetUp() override {
        FfpTest::SetUp();
        state(D3DRS_TEXTUREFACTOR, kFactor);
    }
    // Sends the stages, draws, and compares with the cascade.
    void check(const std::vector<Stage>& stages, const std::string& what) {
        // The same list feeds the device here and cascade() below. The vertex colours given to
        // drawn() must likewise be the ones in the inputs, or the two sides would be computing
        // different things.
        setStages(stages);
        Inputs in{rgba(kDiffuse), rgba(kSpecular), rgba(kFactor), {}};
        Rgba want = cascade(stages, in);
        D3DCOLOR got = drawn(kDiffuse, kSpecular);
        EXPECT_TRUE(colourMatches(got, want)) << what << ": got " << hex(got) << ", want " << str(want);
        // A case may have sent a stage's result to TEMP. Every stage used goes back to CURRENT, so
        // that later draws do not lose that stage's output.
        for (DWORD s = 0; s < stages.size(); s++) stage(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
    }
};

TEST_F(FfpStages, EveryOperationFollowsItsFormulaForColourAndAlpha) {
    // DISABLE has its own cases in the cascade test; the operations missing besides it depend on a
    // texture or a bump map.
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
    // Only MULTIPLYADD and LERP take the third argument, a0; for the other operations it is set
    // but has no effect.
    const DWORD a1 = D3DTA_DIFFUSE, a2 = D3DTA_TFACTOR, a0 = D3DTA_SPECULAR;
    for (DWORD op : ops) {
        // The colour operation, alpha selected from the factor.
        check({{op, a1, a2, a0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0}}, std::string("colour ") + opName(op));
        // The same operation on alpha; the colour-only ones are refused by ValidateDevice.
        if (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) continue;
        // A dot product is formed from the colour channels and has no alpha formula of its own to
        // compare. The continue also leaves out the swapped draw, since that one puts the
        // operation on alpha too.
        if (op == D3DTOP_DOTPRODUCT3) continue;
        // Colour is a plain selection here, so a mismatch points to the alpha operation.
        check({{D3DTOP_SELECTARG1, D3DTA_SPECULAR, 0, 0, op, a1, a2, a0}}, std::string("alpha ") + opName(op));
        // With the arguments the other way round, so that order matters where it should.
        check({{op, a2, a0, a1, op, a2, a0, a1}}, std::string("swapped ") + opName(op));
    }
}

TEST_F(FfpStages, ArgumentsWithComplementAndAlphaReplicate) {
    // On stage 0 there is no earlier result, so CURRENT reads the diffuse colour.
    const DWORD sources[] = {D3DTA_DIFFUSE, D3DTA_SPECULAR, D3DTA_TFACTOR, D3DTA_CURRENT};
    const DWORD mods[] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE, D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    // Each of the sixteen combinations is read as argument 1 for colour and as argument 2 for
    // alpha, which covers both argument slots in one draw. Specular with both modifiers, for
    // example, has alpha 0x77, so its complement 0x88 lands in every channel.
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
    // A stage lists its colour operation with arguments 1, 2 and 0, then the same four for alpha.
    // A ninth value names the result register and appears only where that is TEMP.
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
    // Some results can be followed by hand: the case ended by a disabled colour operation gives
    // the factor unchanged, 0x5CA0E82A, and the one with alpha disabled on stage 0 gives the
    // factor's colour under the diffuse alpha, 0xB4A0E82A.
    for (const Case& c : cases) check(c.stages, c.what);
}

TEST_F(FfpStages, WithoutATextureTheDefaultStagesShowTheVertexColour) {
    // Stage 0 modulates the texture with the diffuse colour and selects the texture alpha;
    // with no texture both read through to CURRENT.
    EXPECT_EQ(drawn(kDiffuse), kDiffuse);
    // An operation that reads the absent texture passes current on as a whole. If only the
    // argument were replaced, red would be 0x60 + 0xA0 and saturate at 0xFF instead of staying
    // 0x60.
    colourOp(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
    EXPECT_EQ(drawn(kDiffuse), kDiffuse);
    // SELECTARG2 does not read argument 1, so the absent texture named there has no influence and
    // the factor's colour comes through.
    colourOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
    EXPECT_EQ(drawn(kDiffuse), (kDiffuse & 0xFF000000) | (kFactor & 0xFFFFFF));
}

TEST_F(FfpStages, SpecularIsAddedAfterTheStagesWhenEnabled) {
    // With the stages reduced to plain diffuse, any difference in the result comes from the
    // specular addition.
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    state(D3DRS_SPECULARENABLE, TRUE);
    Rgba d = rgba(kDiffuse), s = rgba(kSpecular);
    // Alpha takes no part in the addition, and the sums saturate: red is 0x60 + 0x28 = 0x88, while
    // green and blue pass 0xFF and are clamped, giving 0xB488FFFF.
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
        // Read before any stage is switched on, so that the value put back is the one from before
        // the case.
        DWORD old = 0;
        dev->GetTextureStageState(c.stage, c.type, &old);
        // Stage 7 is reached only when all stages before it are on.
        for (DWORD s = 1; s <= c.stage; s++) colourOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT);
        // Must follow the loop, which writes the colour operation of this same stage and would
        // overwrite the value under test.
        stage(c.stage, c.type, c.value);
        EXPECT_EQ(dev->ValidateDevice(&passes), c.result) << c.what;
        stage(c.stage, c.type, old);
        for (DWORD s = 1; s <= c.stage; s++) colourOp(s, D3DTOP_DISABLE);
    }
    // The stages are valid again by now, so the blend factors alone decide the results below.
    state(D3DRS_ALPHABLENDENABLE, TRUE);
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_BOTHINVSRCALPHA; f++) {
        state(D3DRS_SRCBLEND, f);
        EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK) << f;
    }
    // One past D3DBLEND_BOTHINVSRCALPHA, which is 13. It stays set when blending is switched off,
    // so the D3D_OK after that shows it is being ignored.
    state(D3DRS_SRCBLEND, 14);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
    state(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);  // blend factors count only while blending
    EXPECT_EQ(passes, 1u);
}

namespace {
// Reaches the hook through its untyped user pointer, letting the test see how often the hook ran.
struct RefuseOneOne {
    int calls = 0;
};
// Acts as a card that cannot blend ONE with ONE and leaves every other judgement to the caps.
// Calls are counted before the decision, so refusals count too, and a refusal leaves the pass
// count unwritten.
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
    // The device is given the address of a local, so the hook has to be removed before this test
    // returns.
    pl_D3D8SetValidateHook(dev, refuseOneOne, &card);
    DWORD passes = 7;
    state(D3DRS_ALPHABLENDENABLE, TRUE);
    state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    state(D3DRS_DESTBLEND, D3DBLEND_ONE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
    // The hook wrote nothing to passes when it refused, so ValidateDevice itself has to replace
    // the 7 with zero.
    EXPECT_EQ(passes, 0u);
    state(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // A null pass count is turned down before the hook is asked, which is why the count below is 2
    // and not 3.
    EXPECT_EQ(dev->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(card.calls, 2);
    pl_D3D8SetValidateHook(dev, nullptr, nullptr);
    // Restores the refused pair, as the destination factor is still ONE. Acceptance and an
    // unchanged call count together show that the caps judge again.
    state(D3DRS_SRCBLEND, D3DBLEND_ONE);
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(card.calls, 2);
}
