// Materials: flag words to device states, the overrides and the cull flip, properties,
// the stage limit, release and handles of destroyed objects.
#include <gtest/gtest.h>

#include <vector>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/gmaterial.h"
#include "ghw_fixture.h"

namespace {

// Each test gets its own 32 x 24 window and device, and the tests read states back from that
// device instead of trusting what the library remembers. The size matters to the drawing tests,
// which index pixels by a row length of 32.
class GMat : public GhwTest {
protected:
    void SetUp() override {
        GhwTest::SetUp();
        useRealD3D();
        // A fatal failure here makes gtest skip the test body, so no test runs without a device;
        // TearDown still runs.
        ASSERT_EQ(initWindowed(32, 24), GHW_OK);
    }
    void TearDown() override {
        // An override belongs to no material and holds until it is switched off, so all three
        // valid slots are cleared here, even if a test stopped at a failed ASSERT halfway through.
        // This is done before the base class takes its part down.
        Ghw_SetMaterialOverride(1, GMAT_OVERRIDE_OFF);
        Ghw_SetMaterialOverride(2, GMAT_OVERRIDE_OFF);
        Ghw_SetMaterialOverride(3, GMAT_OVERRIDE_OFF);
        GhwTest::TearDown();
    }
    // Reads one render state from the device. The start value 0xDEAD matches none of the expected
    // values, so a read that fails without writing anything shows up as a mismatch and not as a
    // plausible state.
    DWORD rs(D3DRENDERSTATETYPE s) {
        DWORD v = 0xDEAD;
        dev()->GetRenderState(s, &v);
        return v;
    }
    DWORD tss(u32 stage, D3DTEXTURESTAGESTATETYPE s) {
        DWORD v = 0xDEAD;
        dev()->GetTextureStageState(stage, s, &v);
        return v;
    }
    // A 4 x 4 texture (whether or not Direct3D made it: binding counts it for the frame).
    GTexture* texture(const char* name, u32 flags = 0) {
        // 16 pixels of 4 bytes make 64 bytes, the unit in which the tests count bound textures: 64
        // means one texture, 128 means two, 0 none.
        std::vector<u32> px(16, 0xFF808080u);
        return Ghw_CreateTextureFromPixels(name, px.data(), 4, 4, 0, flags);
    }
    // What Present does for the statistics: a new frame, nothing bound yet.
    void newFrame() { ASSERT_EQ(Ghw.Present(), GHW_OK); }
    // The textures bound since the last Present, in bytes.
    u32 frameBytes() { return Ghw_GetTextureMemory(2); }
};

TEST_F(GMat, FlagWordsBecomeDeviceStatesAndExtraBitsLastOneApply) {
    // The flags go into the material when it is created, while extra is passed to a single apply;
    // the other fields are the states expected on the device afterwards.
    struct Case {
        u32 flags, extra;
        DWORD zfunc, zwrite, fog, alphaTest, specular, cull;
    };
    // The rows run in order on one device, so each also checks that nothing of the row before is
    // left behind. Compare the second and the last: GMAT_SCREEN_SPACE turns off both the depth
    // test and depth writes, while GMAT_NO_DEPTH_TEST only sets the comparison to ALWAYS and
    // leaves ZWRITEENABLE at 1.
    const Case cases[] = {
        {0x221, 0, D3DCMP_LESSEQUAL, 1, 0, 0, 0, D3DCULL_CCW},
        {0x221, GMAT_SCREEN_SPACE, D3DCMP_ALWAYS, 0, 0, 0, 0, D3DCULL_CCW},
        {0x221, 0, D3DCMP_LESSEQUAL, 1, 0, 0, 0, D3DCULL_CCW},  // the next 3-D apply has depth again
        {0x221 | GMAT_FOG | GMAT_SPECULAR, 0, D3DCMP_LESSEQUAL, 1, 1, 0, 1, D3DCULL_CCW},
        {0x221 | GMAT_ALPHA_TEST | GMAT_NO_CULL, 0, D3DCMP_LESSEQUAL, 1, 0, 1, 0, D3DCULL_NONE},
        {0x221 | GMAT_NO_DEPTH_WRITE, 0, D3DCMP_LESSEQUAL, 0, 0, 0, 0, D3DCULL_CCW},
        {0x221, GMAT_NO_DEPTH_TEST | GMAT_NO_CULL, D3DCMP_ALWAYS, 1, 0, 0, 0, D3DCULL_NONE},
    };
    for (const Case& c : cases) {
        GMaterial* m = Ghw.CreateMaterial(nullptr, c.flags);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Ghw.ApplyMaterial(m, c.extra), GHW_OK);
        EXPECT_EQ(rs(D3DRS_ZFUNC), c.zfunc) << std::hex << c.flags << " " << c.extra;
        EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), c.zwrite) << std::hex << c.flags << " " << c.extra;
        EXPECT_EQ(rs(D3DRS_FOGENABLE), c.fog) << std::hex << c.flags;
        EXPECT_EQ(rs(D3DRS_ALPHATESTENABLE), c.alphaTest) << std::hex << c.flags;
        EXPECT_EQ(rs(D3DRS_SPECULARENABLE), c.specular) << std::hex << c.flags;
        EXPECT_EQ(rs(D3DRS_CULLMODE), c.cull) << std::hex << c.flags;
        // The program ran: vertex colour and alpha, alpha blending.
        EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(rs(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        // Without a texture, stage 0 has nothing to combine: SELECTARG2 with DIFFUSE as the second
        // argument passes the vertex colour straight through.
        EXPECT_EQ(tss(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
        EXPECT_EQ(tss(0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
    }
}

TEST_F(GMat, CullFlipTurnsCounterClockwiseIntoClockwise) {
    GMaterial* m = Ghw.CreateMaterial(nullptr, 0x80200);
    // The flip reaches the device with the next apply, so each change below is followed by one
    // before the cull mode is read. Of the values tried, only 1 gives clockwise; 0 and then -1
    // give counter-clockwise.
    Ghw_SetCullFlip(1);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    Ghw_SetCullFlip(0);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    Ghw_SetCullFlip(-1);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

TEST_F(GMat, TextureFactorAndStencilModeGoThroughTheShadow) {
    GMaterial* m = Ghw.CreateMaterial(nullptr, 0x80200);
    Ghw.SetTextureFactor(0x12345678);
    // Mode 4 shows up on the device as LESS with REPLACE, and the override's mode 2 below as
    // ALWAYS with INCRSAT, so the two can be told apart.
    ASSERT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_STENCIL, 4), GHW_OK);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_TEXTUREFACTOR), 0x12345678u);
    EXPECT_EQ(rs(D3DRS_STENCILFUNC), DWORD(D3DCMP_LESS));  // the window's depth format has stencil
    EXPECT_EQ(rs(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_REPLACE));
    // The stencil override wins over every material's own mode until it is switched off.
    EXPECT_EQ(Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, 2), GHW_OK);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_STENCILFUNC), DWORD(D3DCMP_ALWAYS));
    EXPECT_EQ(rs(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_INCRSAT));
    EXPECT_EQ(Ghw_SetMaterialOverride(GMAT_OVERRIDE_STENCIL, GMAT_OVERRIDE_OFF), GHW_OK);
    // REPLACE comes back without setting the property again: the override took the place of the
    // material's mode 4 during the apply but did not overwrite it.
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(rs(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_REPLACE));
    // Override slots run from 1 to 3; 0 and 4 are the nearest numbers outside on either side.
    EXPECT_EQ(Ghw_SetMaterialOverride(0, 1), GHW_FAIL);
    EXPECT_EQ(Ghw_SetMaterialOverride(4, 1), GHW_FAIL);
}

TEST_F(GMat, PropertiesAreCheckedAgainstTheLists) {
    GMaterial* m = Ghw.CreateMaterial(nullptr, 0x80200);
    GTexture* t = texture("prop");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_STENCIL, 3), GHW_OK);
    // A refused value must leave the material as it was, hence the check below that the mode is
    // still 3. The value -1, which switches an override off, has no such meaning for a property
    // and is refused too.
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_STENCIL, 6), GHW_FAIL);
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_STENCIL, uintptr_t(-1)), GHW_FAIL);
    EXPECT_EQ(m->m_stencilMode, 3);
    // Properties are passed as uintptr_t, so a texture travels as its address.
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_TEXTURE1, reinterpret_cast<uintptr_t>(t)), GHW_OK);
    EXPECT_EQ(m->m_textures[1], t);
    EXPECT_EQ(Ghw_SetMaterialProperty(m, 4, 0), GHW_FAIL);
    EXPECT_EQ(Ghw.ReleaseTexture(t), GHW_OK);
    // From here t is only a number to look up, as its object has been released. A null texture
    // gets the same answer, so this property cannot be used to empty a stage.
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_TEXTURE0, reinterpret_cast<uintptr_t>(t)), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_TEXTURE0, 0), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw_SetMaterialProperty(nullptr, GMAT_PROP_STENCIL, 1), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw.ReleaseMaterial(m), GHW_OK);
    EXPECT_EQ(Ghw_SetMaterialProperty(m, GMAT_PROP_STENCIL, 1), GHW_ERR_UNKNOWN_OBJECT);
}

TEST_F(GMat, ReleaseTwiceAndHandlesOfDestroyedMaterialsAreRefused) {
    GMaterial* m = Ghw.CreateMaterial(nullptr, 0x221);
    // Counted after the material was made, so the count includes it and must fall by exactly one.
    // The stock materials are in this count as well, which is why it is compared with itself and
    // not with a fixed number.
    const u32 live = GRegistry.counts[GHW_KIND_MATERIAL];
    EXPECT_EQ(GMaterial_IsLive(m), 1);
    EXPECT_EQ(Ghw.ReleaseMaterial(m), GHW_OK);
    EXPECT_EQ(GRegistry.counts[GHW_KIND_MATERIAL], live - 1);
    EXPECT_EQ(GMaterial_IsLive(m), 0);
    EXPECT_EQ(Ghw.ReleaseMaterial(m), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw.ApplyMaterial(m, 0), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw.ApplyMaterial(nullptr, 0), GHW_ERR_UNKNOWN_OBJECT);
    EXPECT_EQ(Ghw.ReleaseMaterial(nullptr), GHW_ERR_UNKNOWN_OBJECT);
    // A texture's address is no material.
    GTexture* t = texture("not a material");
    // The texture is alive, so being registered is not enough: the object must also be of the
    // material kind.
    EXPECT_EQ(Ghw.ApplyMaterial(reinterpret_cast<GMaterial*>(t), 0), GHW_ERR_UNKNOWN_OBJECT);
}

TEST_F(GMat, AMaterialBindsNothingForATextureThatWentEvenWhenItsAddressIsReused) {
    GTexture* a = texture("a");
    GTexture* b = texture("b");
    GMaterial* m = Ghw.CreateMaterial2(a, b, 0x621, 0);
    ASSERT_NE(m, nullptr);
    newFrame();
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(frameBytes(), 2u * 64);

    // The same address made live again as another object (a new serial), as when a new
    // texture lands where a released one was.
    GRegistry_Remove(&b->m_header);
    GRegistry_Add(&b->m_header, GHW_KIND_TEXTURE);
    newFrame();
    Ghw.ApplyMaterial(m, 0);
    // Only a is counted now. If the material compared addresses alone, b would still pass and the
    // sum would be 128.
    EXPECT_EQ(frameBytes(), 64u);

    EXPECT_EQ(Ghw.ReleaseTexture(a), GHW_OK);
    newFrame();
    // Tracing starts right before the apply, to see what is sent for stages whose textures are
    // gone.
    trace(true);
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(frameBytes(), 0u);
    std::vector<PlD3DTraceCall> set = traced("SetTexture");
    ASSERT_GE(set.size(), 2u);
    // The second argument of SetTexture is the texture. Zero for both stages means they are
    // emptied explicitly; skipping the calls would leave earlier textures bound on the device.
    EXPECT_EQ(set[0].args[1], 0u);
    EXPECT_EQ(set[1].args[1], 0u);
}

TEST_F(GMat, TextureOverridesReplaceStages0And1UntilSwitchedOff) {
    GTexture* a = texture("a");
    GTexture* b = texture("b", GTEX_POINT | GTEX_CLAMP);
    GMaterial* m = Ghw.CreateMaterial(a, 0x621);
    ASSERT_NE(m, nullptr);

    // Zero is a real override meaning no texture, and differs from GMAT_OVERRIDE_OFF: the
    // material's own texture a must not be bound.
    EXPECT_EQ(Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE0, 0), GHW_OK);
    newFrame();
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(frameBytes(), 0u);  // no texture on stage 0

    EXPECT_EQ(Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE0, reinterpret_cast<uintptr_t>(b)), GHW_OK);
    Ghw.ApplyMaterial(m, 0);
    // No new frame is needed before this apply, as the count was still 0. The 64 bytes are b
    // alone; with a bound as well it would be 128.
    EXPECT_EQ(frameBytes(), 64u);
    EXPECT_EQ(b->m_lastUsedFrame, Ghw_Device.m_frameCounter);
    EXPECT_EQ(tss(0, D3DTSS_MAGFILTER), DWORD(D3DTEXF_POINT));  // the override texture's own flags
    EXPECT_EQ(tss(0, D3DTSS_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));

    // An override that outlives its texture binds nothing.
    Ghw.ReleaseTexture(b);
    newFrame();
    Ghw.ApplyMaterial(m, 0);
    EXPECT_EQ(frameBytes(), 0u);

    EXPECT_EQ(Ghw_SetMaterialOverride(GMAT_OVERRIDE_TEXTURE0, uintptr_t(-1)), GHW_OK);  // -1 of a wide type too
    Ghw.ApplyMaterial(m, 0);
    // With the override off, a is bound again, and its linear filter and wrapping replace the
    // point filter and clamping that b had set.
    EXPECT_EQ(frameBytes(), 64u);
    EXPECT_EQ(tss(0, D3DTSS_MAGFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(tss(0, D3DTSS_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
}

TEST_F(GMat, MaterialClampBitsOnlyAddClamping) {
    GTexture* wrap = texture("wrap");
    GTexture* clamp = texture("clamp", GTEX_CLAMP);
    // Both materials use the same pair of textures, so only the clamp bit differs. With
    // GMAT_CLAMP0 the wrapping texture on stage 0 is clamped; with GMAT_CLAMP1 it wraps again, so
    // the bit belongs to the material and leaves the texture's flags alone. Stage 1 is clamped
    // both times, because its texture asks for it and a missing bit does not undo that.
    GMaterial* m0 = Ghw.CreateMaterial2(wrap, clamp, 0x621 | GMAT_CLAMP0, 0);
    GMaterial* m1 = Ghw.CreateMaterial2(wrap, clamp, 0x621 | GMAT_CLAMP1, 0);
    Ghw.ApplyMaterial(m0, 0);
    EXPECT_EQ(tss(0, D3DTSS_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(tss(1, D3DTSS_ADDRESSV), DWORD(D3DTADDRESS_CLAMP));
    Ghw.ApplyMaterial(m1, 0);
    EXPECT_EQ(tss(0, D3DTSS_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(tss(1, D3DTSS_ADDRESSV), DWORD(D3DTADDRESS_CLAMP));
}

TEST_F(GMat, TheStageLimitBoundsTheTexturesBound) {
    GTexture* t[4] = {texture("0"), texture("1"), texture("2"), texture("3")};
    GStageProgram p{};
    // The program has one stage while four textures are given, so the number of SetTexture calls
    // below can only follow the limit, not the program's length.
    p.words[GSP_COUNT] = 1;
    for (u32 limit : {2u, 3u, 4u}) {
        // Set before the material is created and applied, so both steps see the same limit.
        GMaterial_SetMaxStages(limit);
        GMaterial* m = Ghw_CreateMaterialStages4(t[0], t[1], t[2], t[3], &p, 0x221);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_flags1, 0xFFFFFFFFu);
        // Switched on and off in every round so that the count covers one apply: 2, 3 and then 4
        // calls.
        trace(true);
        Ghw.ApplyMaterial(m, 0);
        EXPECT_EQ(traced("SetTexture").size(), limit) << limit;
        trace(false);
    }
}

TEST_F(GMat, ExplicitProgramsWithAPixelShader) {
    GStageProgram p{};
    p.words[GSP_COUNT] = 2;
    p.stage(0, GSS_COLOROP) = D3DTOP_SELECTARG1;
    p.stage(0, GSS_COLORARG1) = D3DTA_DIFFUSE;
    // ADD on stage 1 is the mark looked for on the device at the end, to show that the stage
    // program is sent even when a pixel shader is set.
    p.stage(1, GSS_COLOROP) = D3DTOP_ADD;
    GMaterial* m = Ghw_CreateMaterialStages2PS(nullptr, nullptr, &p, 0x1234, 0x221);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_pixelShader, 0x1234u);
    ASSERT_NE(m->m_program, nullptr);
    EXPECT_EQ(m->m_program->key0, GSTAGE_EXPLICIT_KEY);
    // Programs with equal contents share one cache entry, whatever function made the material and
    // whatever its flags or pixel shader. A null program is accepted too and leaves m_program
    // null.
    EXPECT_EQ(Ghw_CreateMaterialStages1(nullptr, &p, 0)->m_program, m->m_program);  // one entry for both
    EXPECT_EQ(Ghw_CreateMaterialStages1(nullptr, nullptr, 0)->m_program, nullptr);
    trace(true);
    Ghw.ApplyMaterial(m, 0);
    std::vector<PlD3DTraceCall> ps = traced("SetPixelShader");
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].args[0], 0x1234u);
    EXPECT_EQ(tss(1, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
}

TEST_F(GMat, StockMaterialsAndDestroyingAll) {
    // Stock ids start at 1, and the flag table is indexed by the id itself.
    for (u32 id = 1; id <= 5; id++) {
        GMaterial* m = Ghw.GetStockMaterial(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->m_flags0, Ghw_StockMaterialFlags[id]);
        ASSERT_NE(m->m_program, nullptr);
        EXPECT_EQ(m->m_program->program.words[GSP_COUNT], 1u);
    }
    GMaterial* old = Ghw.GetStockMaterial(1);
    Ghw.CreateMaterial(nullptr, 0x3FFF);
    // The five stock materials hold one program each, and the flags 0x3FFF need a sixth that none
    // of them has.
    EXPECT_EQ(GStage_Cache.count, 6u);
    EXPECT_EQ(Ghw.DestroyAllObjects(), GHW_OK);
    EXPECT_EQ(GStage_Cache.count, 5u);  // the five stock programs again
    EXPECT_EQ(GRegistry.counts[GHW_KIND_MATERIAL], 5u);
    // The stock materials are made anew, and the allocator may place the new one exactly where the
    // old one was. So the old pointer is either the new material or no longer live; both are
    // right.
    EXPECT_TRUE(old == Ghw.GetStockMaterial(1) || !GMaterial_IsLive(old));
    EXPECT_EQ(Ghw.ApplyMaterial(Ghw.GetStockMaterial(1), 0), GHW_OK);
}

}  // namespace

// --- drawing ---

namespace {

u32 channel(u32 c, int shift) { return (c >> shift) & 0xFF; }

// Whether two colours agree to within one step per colour channel (the card rounds).
::testing::AssertionResult nearRgb(u32 got, u32 want) {
    // One is added on either side instead of subtracted, because the channels are unsigned: with a
    // wanted 0, want - 1 would wrap round to a huge number. Shifts 0, 8 and 16 are blue, green and
    // red; alpha is not compared.
    for (int s : {0, 8, 16})
        if (channel(got, s) + 1 < channel(want, s) || channel(got, s) > channel(want, s) + 1)
            return ::testing::AssertionFailure() << hex8(got) << " is not " << hex8(want);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(GMat, StockMaterialsDraw2DInTheirColours) {
    const u32 bg = 0xFF406080;
    struct Case {
        u32 id, vertex, want;
        u32 extra;
    };
    // The wanted values follow from the background 406080. In red, with vertex FF and alpha 80
    // (about one half): blending gives 255 x 0.5 + 64 x 0.5, about A0; multiplying gives FF x 40 /
    // FF = 40; doubling that gives 80. With vertex 80, the doubled product is 40 again, the
    // background itself.
    const Case cases[] = {
        {1, 0x80FF8000, 0xFF8000, GMAT_SCREEN_SPACE},  // vertex colour, no blending
        {2, 0x80FF8000, 0xA07040, GMAT_SCREEN_SPACE},  // alpha blending
        {3, 0x80FF8000, 0x403000, GMAT_SCREEN_SPACE},  // multiply
        {4, 0x80FF8000, 0x806000, GMAT_SCREEN_SPACE},  // double multiply
        {4, 0xFF808080, 0x406080, GMAT_SCREEN_SPACE},  // ... where half colours leave it whole
        {5, 0x80FF8000, 0xA07040, 0},                  // its own flags pass a failing depth test
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.SetClearColor(bg);
        // Depth 0 is nearer than the quad at 0.5, so a LESSEQUAL test would reject every pixel. A
        // material only shows up here if the depth test is off, through the extra bits or, for
        // stock 5, through its own flags.
        Ghw.SetClearDepth(0.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        GhwVertex v[4] = {gv(0, 0, c.vertex, 0.5f), gv(32, 0, c.vertex, 0.5f), gv(0, 24, c.vertex, 0.5f),
                          gv(32, 24, c.vertex, 0.5f)};
        ASSERT_EQ(Ghw.ApplyMaterial(Ghw.GetStockMaterial(c.id), c.extra), GHW_OK);
        Ghw.DrawPrimitive(D3DPT_TRIANGLESTRIP, v, 4);
        Ghw.EndScene();
        std::vector<u32> px = pixels();
        ASSERT_EQ(px.size(), 32u * 24);
        // The pixel at column 16, row 12, the middle of the window. All four corners have the same
        // colour, so it does not matter which of the strip's triangles covers it.
        EXPECT_TRUE(nearRgb(px[12 * 32 + 16], c.want)) << "stock " << c.id << " vertex " << hex8(c.vertex);
    }
}

// A reset puts the stage states back to their defaults; a clear that comes first in the
// scene must not hide that from the next material, or its stage 0 stays at the defaults
// (a font's doubled colours came out halved).
TEST_F(GMat, StageStatesAreSentAgainAfterALostDeviceEvenWhenAClearComesFirst) {
    GTexture* tex = texture("stage0.tga");
    GMaterial* mat = Ghw_NewMaterial(tex, GMAT_SCREEN_SPACE | GMAT_MODULATE2X | 0x100);
    ASSERT_NE(mat, nullptr);
    // The six states that say how stage 0 combines colour and alpha; they are compared as one
    // list.
    const D3DTEXTURESTAGESTATETYPE words[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                              D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    // The clear has to come before the apply, since that is the order being tested. The states are
    // read back from the device right after the apply.
    auto applyAfterClear = [&] {
        std::vector<DWORD> sent;
        EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        EXPECT_EQ(Ghw.ApplyMaterial(mat, 0), GHW_OK);
        for (D3DTEXTURESTAGESTATETYPE w : words) sent.push_back(tss(0, w));
        Ghw.EndScene();
        return sent;
    };
    const std::vector<DWORD> before = applyAfterClear();

    pl_D3D8SimulateLoss(dev(), false);
    // Recovery takes two calls here: the first still reports the loss, the second reports that the
    // device is usable again.
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    std::vector<DWORD> defaults;
    for (D3DTEXTURESTAGESTATETYPE w : words) defaults.push_back(tss(0, w));
    // These values were read after the reset and before any apply. If they equalled the material's
    // own, the last check would pass even when nothing had been sent again.
    ASSERT_NE(defaults, before) << "the material's stage 0 must differ from the defaults to show anything";
    EXPECT_EQ(applyAfterClear(), before);
}
