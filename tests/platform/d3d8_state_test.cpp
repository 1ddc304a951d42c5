// Render and texture-stage states, transforms, lights, ValidateDevice and the call trace.
#include <cstring>

#include "d3d8_fixture.h"

namespace {

// The bits of 1.0f: sign 0, exponent 127, mantissa 0. Render states travel as DWORDs, so float
// states are compared by their bit pattern and not by a converted number.
constexpr DWORD kOne = 0x3F800000;

// One row of the table: a state and the raw DWORD it must read back on a new device and again
// after Reset.
struct Default {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The documented defaults of a device with an automatic depth buffer and hardware or mixed
// vertex processing.
const Default kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_LINEPATTERN, 0},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_ZVISIBLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0},
    {D3DRS_FOGEND, kOne},
    {D3DRS_FOGDENSITY, kOne},
    {D3DRS_EDGEANTIALIAS, FALSE},
    {D3DRS_ZBIAS, 0},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_SOFTWAREVERTEXPROCESSING, FALSE},
    {D3DRS_POINTSIZE, kOne},
    {D3DRS_POINTSIZE_MIN, 0},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, kOne},
    {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_PATCHSEGMENTS, kOne},
    {D3DRS_DEBUGMONITORTOKEN, D3DDMT_ENABLE},
    {D3DRS_POINTSIZE_MAX, 0x42800000},  // 64.0
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, 0},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONORDER, D3DORDER_CUBIC},
    {D3DRS_NORMALORDER, D3DORDER_LINEAR},
};

}  // namespace

// The table is walked twice, once on the new device and once after Reset. Between the two walks
// each state is changed, so the second walk proves that Reset restores values and does not merely
// leave them alone. The table holds FALSE for software vertex processing and the first walk sets
// it to TRUE, which succeeds on a mixed device but not on a hardware one, so the fixture must
// create a mixed device.
TEST_F(D3D8Test, RenderStatesStartAtTheirDocumentedDefaults) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    for (const Default& d : kRenderStateDefaults) {
        // A marker that is no default in the table, so a getter that reports success without
        // writing is caught.
        DWORD v = 0xDEADBEEF;
        ASSERT_EQ(dev->GetRenderState(d.state, &v), D3D_OK) << d.state;
        EXPECT_EQ(v, d.value) << "render state " << d.state;
        // Flipping the lowest bit always gives a different value: 1 becomes 0 and 0xFFFFFFFF
        // becomes 0xFFFFFFFE. The result may be no legal enum value, and the device must still
        // accept and store it.
        ASSERT_EQ(dev->SetRenderState(d.state, d.value ^ 1), D3D_OK) << d.state;
    }
    // States that do not exist are refused both ways.
    for (DWORD s : {0u, 1u, 6u, 11u, 21u, 39u, 61u, 127u, 138u, 144u, 169u, 174u, 255u, 256u, 100000u}) {
        DWORD v = 0;
        // The numbers include gaps between existing states as well as values past the end of the
        // range, so a plain upper bound check would not pass this loop.
        EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(s), 1), D3DERR_INVALIDCALL) << s;
        EXPECT_EQ(dev->GetRenderState(D3DRENDERSTATETYPE(s), &v), D3DERR_INVALIDCALL) << s;
    }
    // Reset puts every state back.
    D3DPRESENT_PARAMETERS pp = params(16, 16, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    // The parameters ask for an automatic depth buffer again. Without it D3DRS_ZENABLE would come
    // back as D3DZB_FALSE and the table would not match.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    for (const Default& d : kRenderStateDefaults) {
        DWORD v = 0;
        dev->GetRenderState(d.state, &v);
        EXPECT_EQ(v, d.value) << "after Reset, render state " << d.state;
    }
    // Without an automatic depth buffer the depth test starts off.
    ASSERT_EQ(createDevice(16, 16, true, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN), D3D_OK);
    // Starts at a value other than the expected 0, so the device has to write the answer.
    DWORD z = 1;
    dev->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, DWORD(D3DZB_FALSE));
}

// Checks the listed states on all eight stages, then the refusal of a bad stage and of bad state
// numbers, and last that a changed value is stored for its stage.
TEST_F(D3D8Test, TextureStageStatesStartAtTheirDocumentedDefaults) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    for (DWORD stage = 0; stage < 8; stage++) {
        // The table is built anew for each stage because three rows depend on it. Stage 0
        // modulates and takes alpha from its texture, the later stages are disabled, and the
        // coordinate index equals the stage number, so stage 3 reads coordinate set 3.
        struct {
            D3DTEXTURESTAGESTATETYPE type;
            DWORD value;
        } expect[] = {
            {D3DTSS_COLOROP, stage == 0 ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, D3DTA_CURRENT},
            {D3DTSS_ALPHAOP, stage == 0 ? DWORD(D3DTOP_SELECTARG1) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
            {D3DTSS_BUMPENVMAT00, 0},
            {D3DTSS_BUMPENVMAT11, 0},
            {D3DTSS_TEXCOORDINDEX, stage},
            {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
            {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
            {D3DTSS_ADDRESSW, D3DTADDRESS_WRAP},
            {D3DTSS_BORDERCOLOR, 0},
            {D3DTSS_MAGFILTER, D3DTEXF_POINT},
            {D3DTSS_MINFILTER, D3DTEXF_POINT},
            {D3DTSS_MIPFILTER, D3DTEXF_NONE},
            {D3DTSS_MIPMAPLODBIAS, 0},
            {D3DTSS_MAXMIPLEVEL, 0},
            {D3DTSS_MAXANISOTROPY, 1},
            {D3DTSS_BUMPENVLSCALE, 0},
            {D3DTSS_BUMPENVLOFFSET, 0},
            {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
            {D3DTSS_COLORARG0, D3DTA_CURRENT},
            {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
            {D3DTSS_RESULTARG, D3DTA_CURRENT},
        };
        for (auto& e : expect) {
            DWORD v = 0xDEADBEEF;
            ASSERT_EQ(dev->GetTextureStageState(stage, e.type, &v), D3D_OK);
            EXPECT_EQ(v, e.value) << "stage " << stage << " state " << e.type;
        }
    }
    DWORD v = 0;
    // Stages run from 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(dev->GetTextureStageState(8, D3DTSS_COLOROP, &v), D3DERR_INVALIDCALL);
    // State 12 is a hole between D3DTSS_TEXCOORDINDEX (11) and D3DTSS_ADDRESSU (13). The next line
    // takes 29, one past D3DTSS_RESULTARG (28).
    EXPECT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(12), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(29), 1), D3DERR_INVALIDCALL);
    // Stage 3 is disabled at this point; its states are stored all the same.
    ASSERT_EQ(dev->SetTextureStageState(3, D3DTSS_RESULTARG, D3DTA_TEMP), D3D_OK);
    dev->GetTextureStageState(3, D3DTSS_RESULTARG, &v);
    EXPECT_EQ(v, DWORD(D3DTA_TEMP));
}

// Creates one device for each processing mode and tries both values of the switch. A device of a
// fixed mode accepts the value that names its own mode and refuses the other, while a mixed device
// takes both.
TEST_F(D3D8Test, SoftwareVertexProcessingSwitchesOnMixedDevicesOnly) {
    struct Case {
        DWORD behaviour;
        DWORD initial;
        HRESULT setTrue, setFalse;
    } cases[] = {
        {D3DCREATE_MIXED_VERTEXPROCESSING, FALSE, D3D_OK, D3D_OK},
        {D3DCREATE_HARDWARE_VERTEXPROCESSING, FALSE, D3DERR_INVALIDCALL, D3D_OK},
        {D3DCREATE_SOFTWARE_VERTEXPROCESSING, TRUE, D3D_OK, D3DERR_INVALIDCALL},
    };
    // One window serves all three devices in turn. The loop calls CreateDevice itself because the
    // behaviour flag changes from row to row.
    wnd = makeWindow(16, 16);
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS pp = params(16, 16, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
        IDirect3DDevice8* d = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, c.behaviour, &pp, &d), D3D_OK);
        // Neither TRUE nor FALSE, so an unwritten result cannot match.
        DWORD v = 7;
        d->GetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, &v);
        EXPECT_EQ(v, c.initial) << c.behaviour;
        EXPECT_EQ(d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE), c.setTrue) << c.behaviour;
        EXPECT_EQ(d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE), c.setFalse) << c.behaviour;
        // A count of 0 shows that the device is really gone before the next one is created on the
        // same window.
        EXPECT_EQ(d->Release(), 0u);
    }
}

// Starts from the default stage setup, which validates in one pass. Each row then puts one value
// in, validates, and takes it out again. The setter accepts the bad values; the verdict comes from
// ValidateDevice.
TEST_F(D3D8Test, ValidateDeviceJudgesTheStageSetup) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // The refused values lie just outside what each state allows: colour operation 27 follows
    // D3DTOP_LERP (26), argument 6 follows D3DTA_TEMP (5), and 0x40 is no modifier bit. The result
    // argument may name the current or temporary register but not the texture. The filter row
    // shows that a bad filter on stage 2 is refused although stage 1 is disabled, whereas a bad
    // colour operation there is not looked at.
    struct Case {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
        HRESULT result;
    } cases[] = {
        {0, D3DTSS_COLOROP, 27, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {0, D3DTSS_ALPHAOP, 0, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {0, D3DTSS_COLORARG1, 6, D3DERR_UNSUPPORTEDCOLORARG},
        {0, D3DTSS_COLORARG2, D3DTA_TEXTURE | 0x40, D3DERR_UNSUPPORTEDCOLORARG},
        {0, D3DTSS_ALPHAARG2, 9, D3DERR_UNSUPPORTEDALPHAARG},
        {0, D3DTSS_RESULTARG, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDCOLORARG},
        {2, D3DTSS_MAGFILTER, D3DTEXF_GAUSSIANCUBIC, D3DERR_UNSUPPORTEDTEXTUREFILTER},
        {0, D3DTSS_MIPFILTER, D3DTEXF_ANISOTROPIC, D3DERR_UNSUPPORTEDTEXTUREFILTER},
        // Beyond the first disabled stage nothing counts.
        {2, D3DTSS_COLOROP, 99, D3D_OK},
        {0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE, D3D_OK},
    };
    for (const Case& c : cases) {
        // The old value is put back at the end of the round, so an error code can come only from
        // the row being tried.
        DWORD old = 0;
        dev->GetTextureStageState(c.stage, c.type, &old);
        ASSERT_EQ(dev->SetTextureStageState(c.stage, c.type, c.value), D3D_OK);
        EXPECT_EQ(dev->ValidateDevice(&passes), c.result) << c.stage << " " << c.type << " " << c.value;
        dev->SetTextureStageState(c.stage, c.type, old);
    }
}

// Covers the identity start value, the order of multiplication, and which transform numbers exist.
TEST_F(D3D8Test, TransformsMultiplyWithTheGivenMatrixFirst) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    D3DMATRIX m{};
    ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._41, 0.0f);
    D3DMATRIX translate{};
    translate._11 = translate._22 = translate._33 = translate._44 = 1;
    // In the row-vector convention of Direct3D the translation sits in the fourth row, so _41
    // moves along x.
    translate._41 = 5;
    D3DMATRIX scale{};
    scale._11 = 2;
    scale._22 = scale._33 = scale._44 = 1;
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &translate), D3D_OK);
    ASSERT_EQ(dev->MultiplyTransform(D3DTS_VIEW, &scale), D3D_OK);
    ASSERT_EQ(dev->GetTransform(D3DTS_VIEW, &m), D3D_OK);
    // scale x translate: a point is scaled, then moved.
    EXPECT_EQ(m._11, 2.0f);
    // The order shows here. Scale times translate leaves the offset at 5; translate times scale
    // would have doubled it to 10.
    EXPECT_EQ(m._41, 5.0f);
    // The world matrices start at number 256, so index 255 is number 511, the last valid one. The
    // refused list below holds 512 together with the neighbours of the view, projection and
    // texture ranges.
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLDMATRIX(255), &scale), D3D_OK);
    ASSERT_EQ(dev->GetTransform(D3DTS_WORLDMATRIX(255), &m), D3D_OK);
    EXPECT_EQ(m._11, 2.0f);
    for (DWORD s : {0u, 1u, 4u, 15u, 24u, 255u, 512u})
        EXPECT_EQ(dev->SetTransform(D3DTRANSFORMSTATETYPE(s), &scale), D3DERR_INVALIDCALL) << s;
    EXPECT_EQ(dev->SetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
}

// Walks through the smaller stored states: lights, material, clip planes and vertex shader
// constants. Each is written, read back and then tried with an index or value that must be
// refused, except the material, which has no index.
TEST_F(D3D8Test, LightsMaterialsAndClipPlanesAreKept) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    D3DLIGHT8 l{};
    BOOL on = TRUE;
    // Until a light has been set or enabled, its index does not exist for either getter.
    EXPECT_EQ(dev->GetLight(3, &l), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->GetLightEnable(3, &on), D3DERR_INVALIDCALL);
    // Enabling a light never set makes the default one: white, directional, along +z.
    ASSERT_EQ(dev->LightEnable(3, TRUE), D3D_OK);
    ASSERT_EQ(dev->GetLight(3, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Diffuse.r, 1.0f);
    // The default diffuse colour is white with alpha 0, not 1.
    EXPECT_EQ(l.Diffuse.a, 0.0f);
    EXPECT_EQ(l.Direction.z, 1.0f);
    ASSERT_EQ(dev->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    D3DLIGHT8 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Range = 10;
    ASSERT_EQ(dev->SetLight(3, &spot), D3D_OK);
    ASSERT_EQ(dev->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);  // setting a light keeps it enabled
    // Light types run from 1 to 3. Index 4 is used so that the refused calls leave light 3 alone.
    spot.Type = D3DLIGHTTYPE(4);
    EXPECT_EQ(dev->SetLight(4, &spot), D3DERR_INVALIDCALL);
    // The type is valid again here, so the negative range is the sole reason for the refusal.
    spot.Type = D3DLIGHT_POINT;
    spot.Range = -1;
    EXPECT_EQ(dev->SetLight(4, &spot), D3DERR_INVALIDCALL);

    D3DMATERIAL8 mat{}, got{};
    mat.Diffuse = {0.5f, 0.25f, 1, 1};
    mat.Power = 8;
    ASSERT_EQ(dev->SetMaterial(&mat), D3D_OK);
    ASSERT_EQ(dev->GetMaterial(&got), D3D_OK);
    // A byte comparison works because the structure consists of floats without padding and both
    // copies started zeroed.
    EXPECT_EQ(memcmp(&mat, &got, sizeof mat), 0);

    float plane[4] = {1, 2, 3, 4}, back[4] = {};
    ASSERT_EQ(dev->SetClipPlane(5, plane), D3D_OK);
    ASSERT_EQ(dev->GetClipPlane(5, back), D3D_OK);
    EXPECT_EQ(back[3], 4.0f);
    // Six planes exist, 0 to 5.
    EXPECT_EQ(dev->SetClipPlane(6, plane), D3DERR_INVALIDCALL);

    float c[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cb[8] = {};
    // There are 96 constants, so two from 94 end exactly at 95 and cb[7] is the w of the last one.
    // Two from 95 would need a 97th.
    ASSERT_EQ(dev->SetVertexShaderConstant(94, c, 2), D3D_OK);
    ASSERT_EQ(dev->GetVertexShaderConstant(94, cb, 2), D3D_OK);
    EXPECT_EQ(cb[7], 8.0f);
    EXPECT_EQ(dev->SetVertexShaderConstant(95, c, 2), D3DERR_INVALIDCALL);
    // In 32 bits 0xFFFFFFFF + 2 wraps round to 1, so a range check that merely adds start and
    // count would let this through.
    EXPECT_EQ(dev->SetVertexShaderConstant(0xFFFFFFFF, c, 2), D3DERR_INVALIDCALL);
}

// The trace is empty before it is switched on, holds the calls in order while it is on, and reads
// as empty once it is off.
TEST_F(D3D8Test, TraceRecordsCallsWhileOn) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    EXPECT_TRUE(pl_D3D8TraceCalls(dev).empty());
    pl_D3D8Trace(dev, true);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0.5f, 0);
    // A reference to the trace, not a copy. The entries have to be checked before tracing is
    // switched off below, since the trace reads as empty afterwards.
    const std::vector<PlD3DTraceCall>& t = pl_D3D8TraceCalls(dev);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_STREQ(t[0].name, "SetRenderState");
    ASSERT_EQ(t[0].argc, 2u);
    EXPECT_EQ(t[0].args[0], u64(D3DRS_TEXTUREFACTOR));
    EXPECT_EQ(t[0].args[1], 0xFF808080u);
    // Arguments are printed in hexadecimal: stage 1, D3DTSS_COLOROP, which is 1, and
    // D3DTOP_DISABLE, also 1.
    EXPECT_EQ(pl_D3D8TraceText(t[1]), "SetTextureStageState(0x1, 0x1, 0x1)");
    EXPECT_STREQ(t[2].name, "Clear");
    // The depth is the fifth parameter of Clear but the fourth recorded argument, so recorded
    // positions do not match the parameter list one for one. Floats are compared in their recorded
    // form.
    EXPECT_EQ(t[2].args[3], pl_D3D8TraceFloat(0.5f));
    pl_D3D8Trace(dev, false);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    EXPECT_TRUE(pl_D3D8TraceCalls(dev).empty());
}
