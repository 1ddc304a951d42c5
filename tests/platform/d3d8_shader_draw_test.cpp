// Shader programs drawn: a vs.1.1 transform against the fixed-function one, the renderer's
// vertex and pixel shader texts on small cases with known results, ps.1.1 arithmetic by
// table, the way back to the fixed-function path, and handles that are refused.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "d3d8_ffp_fixture.h"
#include "d3d8_shader_texts.h"
#include "platform/d3dx8/d3dx8.h"

namespace {

// The renderer's tangent-space vertex (68 bytes) and its stream declaration.
struct TanVertex {
    // The field order is fixed by kTanDecl, which holds no offsets: they follow from adding up the
    // sizes. Position is at 0, normal at 12, colour at 24, the two coordinate sets at 28 and 36,
    // tangent at 44 and binormal at 56. Moving a field here means moving its token there.
    float pos[3];
    float normal[3];
    D3DCOLOR colour;
    float t0[2], t1[2];
    float tangent[3], binormal[3];
};
// Guards against padding or a new field, either of which would shift what the shaders read without
// any error from the device.
static_assert(sizeof(TanVertex) == 68);

// Binds position to v0, normal to v3, colour to v5, the coordinate sets to v7 and v8, tangent to
// v9 and binormal to v10. The end token must stay last, because vs() drops the final element to
// append constants before it.
const DWORD kTanDecl[] = {D3DVSD_STREAM(0),
                          D3DVSD_REG(0, D3DVSDT_FLOAT3),
                          D3DVSD_REG(3, D3DVSDT_FLOAT3),
                          D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                          D3DVSD_REG(7, D3DVSDT_FLOAT2),
                          D3DVSD_REG(8, D3DVSDT_FLOAT2),
                          D3DVSD_REG(9, D3DVSDT_FLOAT3),
                          D3DVSD_REG(10, D3DVSDT_FLOAT3),
                          D3DVSD_END()};

// Positions and the vertex colour pass through; colours and the coordinates of stages 1 to 3
// come from constants, so every pixel shader input is known.
const char kPassVs[] =
    "vs.1.1\nmov oPos, v0\nmov oD0, c8\nmov oD1, c9\nmov oT0, v7\nmov oT1, c10\nmov oT2, c11\nmov oT3, c12\n";

// One constant register. The wrapper lets four floats be passed by value and written as a braced
// list, while .v is the pointer the device calls take.
struct V4 {
    float v[4];
};

// Turns a packed colour into the register order r, g, b, a, so a test can feed a diffuse or
// specular value through a vertex shader constant. The casts are needed because the components are
// doubles and a braced list refuses to narrow them.
V4 colourV4(D3DCOLOR c) {
    Rgba r = rgba(c);
    return {{float(r.r), float(r.g), float(r.b), float(r.a)}};
}

// ps.1.x arithmetic on exact values.
Rgba op(const Rgba& a, const Rgba& b, const std::function<double(double, double)>& f) {
    // Applies f to each of the four components, alpha included. Cases with a saturating
    // instruction pass a lambda that clamps, instead of composing the helpers below.
    return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b), f(a.a, b.a)};
}
Rgba mul(const Rgba& a, const Rgba& b) { return op(a, b, [](double x, double y) { return x * y; }); }
Rgba add(const Rgba& a, const Rgba& b) { return op(a, b, [](double x, double y) { return x + y; }); }
Rgba sub(const Rgba& a, const Rgba& b) { return op(a, b, [](double x, double y) { return x - y; }); }
// Scales alpha too, as the _x2 and _d2 result shifts do on a full write mask.
Rgba scale(const Rgba& a, double s) { return {a.r * s, a.g * s, a.b * s, a.a * s}; }
Rgba splat(double v) { return {v, v, v, v}; }
// The _bx2 source modifier. A stored 0x80 is 128/255, so it gives about 0.004 and not 0; expected
// values go through this function to carry the same small bias as the shader.
Rgba bx2(const Rgba& a) { return {2 * a.r - 1, 2 * a.g - 1, 2 * a.b - 1, 2 * a.a - 1}; }
// Has to be applied after each modelled instruction and not once at the end: 0.8 + 0.8 - 0.5 is
// 0.5 when the sum is held to 1 first, but 1.1 when it is not.
Rgba range(const Rgba& a) {  // the [-1, 1] of the registers
    auto f = [](double v) { return std::clamp(v, -1.0, 1.0); };
    return {f(a.r), f(a.g), f(a.b), f(a.a)};
}
// Alpha takes no part, as in dp3; callers splat the result when the instruction writes all four
// channels.
double dot3(const Rgba& a, const Rgba& b) { return a.r * b.r + a.g * b.g + a.b * b.b; }

// Adds shader creation to the fixed-function fixture. vs() and ps() assemble a text, create the
// shader and remember its handle; drawQuad() then draws with whatever shaders, constants and
// textures the test has set and returns the middle pixel.
class ShaderDrawTest : public FfpTest {
protected:
    // Unsets both shaders, then deletes them while the device is still there, so the base class's
    // tear-down has to come last. The check on dev covers a set-up that failed before making a
    // device.
    void TearDown() override {
        if (dev) {
            dev->SetPixelShader(0);
            dev->SetVertexShader(kFfpTlFvf);
            // Deletion is checked as well: a handle still in the list must be live. A test that
            // deletes a shader itself therefore has to take it out of m_vs or m_ps.
            for (DWORD h : m_vs) EXPECT_EQ(dev->DeleteVertexShader(h), D3D_OK);
            for (DWORD h : m_ps) EXPECT_EQ(dev->DeletePixelShader(h), D3D_OK);
        }
        FfpTest::TearDown();
    }

    // Returns the function tokens, and through constants, if given, the declaration tokens that
    // the text's def lines became. A text that fails to assemble is reported and gives what tokens
    // there are, normally an empty vector.
    static std::vector<DWORD> assemble(const std::string& text, std::vector<DWORD>* constants = nullptr) {
        ID3DXBuffer *code = nullptr, *consts = nullptr, *errors = nullptr;
        HRESULT hr = D3DXAssembleShader(text.data(), UINT(text.size()), 0, &consts, &code, &errors);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The assembler's own message is added to the failure.
        EXPECT_EQ(hr, D3D_OK) << text << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        std::vector<DWORD> t;
        if (code) {
            // Buffer sizes are in bytes, tokens are four bytes each.
            t.resize(code->GetBufferSize() / 4);
            std::memcpy(t.data(), code->GetBufferPointer(), t.size() * 4);
            code->Release();
        }
        // Released whether or not the caller wants the contents.
        if (consts) {
            if (constants) {
                constants->resize(consts->GetBufferSize() / 4);
                std::memcpy(constants->data(), consts->GetBufferPointer(), constants->size() * 4);
            }
            consts->Release();
        }
        if (errors) errors->Release();
        return t;
    }

    // A vertex shader on the tangent-space declaration; the text's def constants go into it.
    DWORD vs(const std::string& text) {
        std::vector<DWORD> constants;
        std::vector<DWORD> fn = assemble(text, &constants);
        // Copies the declaration without its end token, so that constants can follow. A line such
        // as def c9, 0.25, 0.5, 0.75, 1 adds five tokens: the D3DVSD_CONST header and the four
        // floats.
        std::vector<DWORD> decl(std::begin(kTanDecl), std::end(kTanDecl) - 1);
        decl.insert(decl.end(), constants.begin(), constants.end());
        decl.push_back(D3DVSD_END());
        DWORD h = 0;
        // A null function asks for a fixed-function shader on this declaration; it is passed just
        // when assembly gave nothing, which has already failed the test.
        EXPECT_EQ(dev->CreateVertexShader(decl.data(), fn.empty() ? nullptr : fn.data(), &h, 0), D3D_OK) << text;
        if (h) m_vs.push_back(h);
        return h;
    }

    // Needs no constants from assemble(): the def lines of a pixel shader stay in its token
    // stream.
    DWORD ps(const std::string& text) {
        std::vector<DWORD> fn = assemble(text);
        DWORD h = 0;
        EXPECT_EQ(dev->CreatePixelShader(fn.data(), &h), D3D_OK) << text;
        // A zero handle means no shader, so it is not kept for deletion.
        if (h) m_ps.push_back(h);
        return h;
    }

    // Sets a single register. A fatal failure leaves this helper but not the calling test, which
    // goes on and reports further mismatches.
    void vc(DWORD reg, const V4& v) { ASSERT_EQ(dev->SetVertexShaderConstant(reg, v.v, 1), D3D_OK); }
    void pc(DWORD reg, const V4& v) { ASSERT_EQ(dev->SetPixelShaderConstant(reg, v.v, 1), D3D_OK); }
    // Fills registers first to first + 3 with the unit rows. An identity is its own transpose, so
    // this is right whether the shader takes rows or columns.
    void identityConstants(DWORD first) {
        for (DWORD i = 0; i < 4; i++) {
            V4 row{{0, 0, 0, 0}};
            row.v[i] = 1;
            vc(first + i, row);
        }
    }

    // The whole target in clip space at depth 0.5, with the tangent frame of a face turned
    // to -z (normal (0, 0, -1), tangent x, binormal y) and coordinates 0 to 1.
    void quad(D3DCOLOR colour = 0xFFFFFFFF) {
        TanVertex v[4];
        // Strip order: top left, top right, bottom left, bottom right, which makes two triangles
        // covering clip space from -1 to 1.
        const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; i++) {
            // Positions have three components; the declaration's FLOAT3 type supplies w = 1, so
            // with a pass-through or identity transform there is no perspective.
            v[i] = TanVertex{{xy[i][0], xy[i][1], 0.5f}, {0, 0, -1}, colour, {}, {}, {1, 0, 0}, {0, 1, 0}};
            // Maps clip x from -1..1 to 0..1. The next line does the same for y with the direction
            // reversed, since clip y points up while texture rows go down: y = 1 gives 0 and y =
            // -1 gives 1.
            v[i].t0[0] = v[i].t1[0] = (xy[i][0] + 1) / 2;
            v[i].t0[1] = v[i].t1[1] = (1 - xy[i][1]) / 2;
        }
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TanVertex)), D3D_OK);
    }

    // The middle pixel stands for the whole quad, so this suits cases whose result does not vary
    // over the target.
    D3DCOLOR drawQuad(D3DCOLOR colour = 0xFFFFFFFF) {
        begin();
        quad(colour);
        end();
        return pixel(kSize / 2, kSize / 2);
    }

    // Handles created by the test, deleted in TearDown.
    std::vector<DWORD> m_vs, m_ps;
};

}  // namespace

TEST_F(ShaderDrawTest, TransformByConstantsDrawsTheFixedFunctionPixels) {
    // A turned, perspective triangle pair with a colour per corner.
    const XyzVertex tri[6] = {{-1.2f, -0.9f, 0.4f, 0xFFFF0000}, {1.1f, -1.0f, -0.3f, 0xFF00FF00},
                              {0.1f, 1.3f, 0.2f, 0xFF0000FF},   {-0.7f, 0.8f, 0.9f, 0xFFFFFF00},
                              {0.9f, 0.6f, -0.8f, 0xFF00FFFF},  {-0.2f, -0.4f, 0.0f, 0xFFFF00FF}};
    // The angles fill several off-diagonal terms and _41 adds a shift, so a transposed or wrongly
    // ordered product would move the triangles visibly.
    D3DMATRIX world = identityMatrix(), view = identityMatrix();
    const float a = 0.6f, b = 0.35f;
    world._11 = std::cos(a);
    world._13 = -std::sin(a);
    world._31 = std::sin(a);
    world._33 = std::cos(a);
    world._22 = std::cos(b);
    world._23 = std::sin(b);
    world._32 = -std::sin(b);
    world._41 = 0.15f;
    // Pushes the shape away from the eye: its corners end at view depths of about 1.8 to 4.4. All
    // lie in front of the eye, and the unequal depths exercise perspective interpolation of the
    // colours.
    view._43 = 3.0f;
    const D3DMATRIX proj = perspective(1.0f, 1.0f, 0.5f, 10.0f);
    // Without lighting the vertex colours reach the rasterizer unchanged, which is what the
    // shader's mov oD0, v5 does.
    state(D3DRS_LIGHTING, FALSE);
    // The triangles need not wind the same way, so culling could drop one of them.
    state(D3DRS_CULLMODE, D3DCULL_NONE);
    state(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Stage 0 hands on the diffuse colour. No pixel shader is set in this test, so both images go
    // through this same stage and differ in vertex processing alone.
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(dev->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(dev->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);

    begin();
    ASSERT_EQ(dev->SetVertexShader(kXyzFvf), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(XyzVertex)), D3D_OK);
    end();
    // The reference image is a copy, so the second drawing may overwrite the target.
    const std::vector<u32> ffp = pixels();

    // The renderer's position fragment: registers 0 to 3 = transpose(world x view x projection).
    D3DMATRIX wvp{};
    // Plain product x times y. The result has to start at zero because the terms are accumulated
    // into it.
    auto mulM = [](const D3DMATRIX& x, const D3DMATRIX& y) {
        D3DMATRIX r{};
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                for (int k = 0; k < 4; k++) r.m[i][j] += x.m[i][k] * y.m[k][j];
        return r;
    };
    // Direct3D transforms are for row vectors, so the order read from left to right is the order
    // of application: world, view, projection.
    wvp = mulM(mulM(world, view), proj);
    float rows[4][4];
    // A shader dots the position with one register for each output component, so each register
    // must hold a column of the row-vector matrix.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) rows[i][j] = wvp.m[j][i];
    // A declaration of its own: XyzVertex is 16 bytes of position and colour, which the 68-byte
    // tangent layout would misread.
    const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                          D3DVSD_END()};
    const std::vector<DWORD> fn = assemble(std::string(shadertext::kHeader) + shadertext::kPosition + "mov oD0, v5\n");
    DWORD h = 0;
    ASSERT_EQ(dev->CreateVertexShader(decl, fn.data(), &h, 0), D3D_OK);
    // Created directly and not through vs(), so the handle is stored by hand for TearDown.
    m_vs.push_back(h);
    ASSERT_EQ(dev->SetVertexShaderConstant(0, rows, 4), D3D_OK);
    begin();
    ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri, sizeof(XyzVertex)), D3D_OK);
    end();
    const std::vector<u32> shader = pixels();
    ASSERT_EQ(shader.size(), ffp.size());
    // covered counts pixels of the reference that are not background; without it two empty images
    // would compare equal.
    int differ = 0, covered = 0;
    for (size_t i = 0; i < ffp.size(); i++) {
        if (ffp[i] != 0xFF000000) covered++;
        // Interpolated colours may round either way on a level.
        const u32 x = ffp[i], y = shader[i];
        bool same = true;
        // Compares the four bytes one at a time, as signed numbers so that the difference may go
        // either way. Comparing whole words would let a one-level step in red look like a huge
        // change.
        for (int s = 0; s < 32; s += 8) same = same && std::abs(int((x >> s) & 0xFF) - int((y >> s) & 0xFF)) <= 1;
        if (!same) differ++;
    }
    EXPECT_GT(covered, 40);
    EXPECT_EQ(differ, 0);
}

TEST_F(ShaderDrawTest, TheRenderersVertexShadersGiveTheirColours) {
    using namespace shadertext;
    // The texts are fragments joined in order. The header has to come first, as it carries the
    // version line.
    const std::string hdr = kHeader, pos = kPosition;
    const std::string bumpSpecular = hdr + pos + kTangentBasis + kLightInTangentSpace + kPackW + kHemisphere12 + kFogW + kTex00;
    const std::string plain = hdr + pos + kFogY + kPlainColours;
    // Registers as the drawing code sets them: identity transforms, the light turned in x-z
    // with its scale in w, the packing numbers in register 10, two hemisphere colours.
    const V4 c10{{0.25f, 0.5f, 1.0f, 0.5f}}, c11{{0.2f, 0.4f, 0.6f, 0.8f}}, c12{{0.6f, 0.8f, 1.0f, 0.0f}};
    const V4 c13{{0.9f, 0.3f, 0.1f, 0.6f}}, c16{{0.6f, 0.0f, 0.8f, 0.5f}}, c20{{0.5f, 0.2f, 0.6f, 0.4f}};
    // One drawing: which vertex text, how its result is made visible, and the expected pixel.
    // Specular cases need a pixel shader that outputs v1, because the stage set up below shows
    // diffuse alone. In the fogged rows the factor is 0.6 and the fog colour is red, so every
    // colour is scaled by 0.6 and red gains 0.4: the bump red is 0.65 * 0.6 + 0.4 = 0.79. Fog
    // leaves alpha as it was.
    struct Case {
        const char* name;
        const std::string* text;
        const char* pixelShader;  // null: the fixed-function stage selects the diffuse colour
        bool fog;
        Rgba want;
    };
    // bump: the light (0.6, 0, 0.8) in tangent space, halved, packed as x * 0.5 + 0.5;
    // the normal's world y is 0, so the specular is halfway between registers 11 and 12.
    // Fog: depth 0.5 minus 0.5 gives the factor register 20's z.
    const Case cases[] = {
        {"bump diffuse", &bumpSpecular, nullptr, false, {0.65, 0.5, 0.7, 1.0}},
        {"bump specular", &bumpSpecular, "ps.1.1\nmov r0, v1\n", false, {0.4, 0.6, 0.8, 0.4}},
        {"bump fogged", &bumpSpecular, nullptr, true, {0.65 * 0.6 + 0.4, 0.5 * 0.6, 0.7 * 0.6, 1.0}},
        {"plain diffuse", &plain, nullptr, false, {0.9, 0.3, 0.1, 0.6}},
        {"plain specular", &plain, "ps.1.1\nmov r0, v1\n", false, {0.25, 0.25, 0.25, 0.25}},
        {"plain fogged", &plain, nullptr, true, {0.9 * 0.6 + 0.4, 0.3 * 0.6, 0.1 * 0.6, 0.6}},
    };
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    // Pure red, so the share of fog shows up in one channel.
    state(D3DRS_FOGCOLOR, 0xFFFF0000);
    for (const Case& c : cases) {
        const DWORD h = vs(*c.text);
        ASSERT_NE(h, 0u) << c.name;
        ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
        // The two transforms the texts read occupy registers 0 to 3 and 4 to 7.
        identityConstants(0);
        identityConstants(4);
        vc(10, c10);
        vc(11, c11);
        vc(12, c12);
        vc(13, c13);
        vc(16, c16);
        vc(20, c20);
        // Handle 0 selects the fixed-function stages again, which matters because the row before
        // may have set a pixel shader.
        const DWORD p = c.pixelShader ? ps(c.pixelShader) : 0;
        ASSERT_EQ(dev->SetPixelShader(p), D3D_OK);
        // Set in each round, so a fogged row does not affect the next one.
        state(D3DRS_FOGENABLE, c.fog);
        const D3DCOLOR got = drawQuad();
        EXPECT_TRUE(colourMatches(got, c.want)) << c.name << ": " << hex(got) << ", want " << str(c.want);
    }
    state(D3DRS_FOGENABLE, FALSE);
}

TEST_F(ShaderDrawTest, VertexShaderInstructionsComputeTheirDocumentedResults) {
    // The values are chosen so that each component tells something. slt c1, c3 gives (1, 0, 1, 0)
    // and sge the opposite, so mad with 0.25 yields (0.25, 1, 0.25, 1). lit on c2 gives 0.5 for
    // the diffuse term and 0.5 squared, 0.25, for the specular one. log of 4 is 2, scaled by 0.25
    // to fit the visible range.
    struct Case {
        const char* text;  // after "vs.1.1", "mov oPos, v0"
        // A colour output is clamped to 0..1, so m4x3 on c3, which gives -0.25, 2.5 and 3.5, is
        // expected as 0, 1, 1. Rows that leave components of r0 unwritten expect 0 there.
        Rgba want;         // oD0, saturated
    };
    // c0 = (0.5, 0.25, 2, 4), c1 = (0.1, 0.2, 0.3, 0.4), c2 = (0.5, 0.5, 0, 2),
    // c3 = (1.25, -0.25, 2.5, 0), c4-c7 = the rows x, y, z, x + y + z.
    const Case cases[] = {
        {"rcp r0, c0.w\nmov oD0, r0", {0.25, 0.25, 0.25, 0.25}},
        {"rsq oD0, c0.w", {0.5, 0.5, 0.5, 0.5}},
        {"exp oD0, -c0.z", {0.25, 0.25, 0.25, 0.25}},
        {"log r0, c0.w\nmul oD0, r0, c0.y", {0.5, 0.5, 0.5, 0.5}},
        {"expp r0, c0.x\nmov oD0, r0", {1, 0.5, 1, 1}},
        {"logp r0, c0.w\nmul oD0, r0, c0.y", {0.5, 0.25, 0.5, 0.25}},
        {"lit oD0, c2", {1, 0.5, 0.25, 1}},
        {"lit oD0, -c2", {1, 0, 0, 1}},
        {"dst oD0, c1, c2", {1, 0.1, 0.3, 1}},
        {"frc r0.xy, c3\nmov oD0, r0", {0.25, 0.75, 0, 0}},
        {"slt r0, c1, c3\nsge r1, c1, c3\nmad oD0, r0, c0.y, r1", {0.25, 1, 0.25, 1}},
        {"min r0, c1, c3\nmax r1, c1, -c3\nadd oD0, r0, r1", {0.2, 0, 0.6, 0.4}},
        {"m3x4 oD0, c1, c4", {0.1, 0.2, 0.3, 0.6}},
        {"mov r0, c1\nm4x3 r0.xyz, c3, c5\nmov oD0, r0", {0, 1, 1, 0.4}},
        {"mov r0, c3\nm3x2 r0.xy, c1, c5\nmov oD0, r0", {0.2, 0.3, 1, 0}},
        {"mov r0, c3\nm3x3 r0.xyz, c1, c5\nmov oD0, r0", {0.2, 0.3, 0.6, 0}},
        {"m4x4 oD0, c1, c4", {0.1, 0.2, 0.3, 0.6}},
        {"mov oD0, -c3.yxww", {0.25, 0, 0, 0}},
        {"dp4 oD0, c1, c2", {0.95, 0.95, 0.95, 0.95}},
        {"mov oD0.xz, c2\nmov oD0.yw, c1", {0.5, 0.2, 0, 0.4}},
        // The address register: floored, then added to the base.
        {"mov a0.x, c0.z\nmov oD0, c[a0.x + 2]", {1, 0, 0, 0}},
        {"mov a0.x, c0.x\nmov oD0, c[a0.x + 1]", {0.1, 0.2, 0.3, 0.4}},
        {"mov a0.x, -c0.x\nmov oD0, c[a0.x + 2]", {0.1, 0.2, 0.3, 0.4}},
        {"mov oPts.x, c0.w\nmov oFog.x, c0.x\nmov oD0, c1", {0.1, 0.2, 0.3, 0.4}},
        // def constants come with the declaration.
        {"def c9, 0.25, 0.5, 0.75, 1\nmov oD0, c9", {0.25, 0.5, 0.75, 1}},
    };
    // With no pixel shader set, stage 0 copies oD0 to the target, which is how the result gets
    // read.
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        // The position is written first in each program, since a vertex shader that leaves oPos
        // unwritten does not assemble.
        const DWORD h = vs(std::string("vs.1.1\nmov oPos, v0\n") + c.text + "\n");
        ASSERT_NE(h, 0u) << c.text;
        ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
        vc(0, {{0.5f, 0.25f, 2, 4}});
        vc(1, {{0.1f, 0.2f, 0.3f, 0.4f}});
        vc(2, {{0.5f, 0.5f, 0, 2}});
        // The negative y is for frc, where -0.25 gives 0.75 and not 0.25, and for the clamp. In
        // the address register rows -0.5 likewise goes down to -1, so base 2 reads c1; cutting
        // towards zero would read c2.
        vc(3, {{1.25f, -0.25f, 2.5f, 0}});
        // Unit rows make the matrix macros pick components: m3x2 of c1 from c5 gives its y and z,
        // 0.2 and 0.3. The last row adds x, y and z, so m3x3 gets 0.6 as its third result.
        vc(4, {{1, 0, 0, 0}});
        vc(5, {{0, 1, 0, 0}});
        vc(6, {{0, 0, 1, 0}});
        vc(7, {{1, 1, 1, 0}});
        const D3DCOLOR got = drawQuad();
        EXPECT_TRUE(colourMatches(got, c.want, 0.6)) << c.text << ": " << hex(got) << ", want " << str(c.want);
    }
}

TEST_F(ShaderDrawTest, UserClipPlanesOfAVertexShaderAreInClipSpace) {
    colourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    // This program copies v0 to oPos, so vertex positions are clip positions and the expected edge
    // can be worked out from pixel coordinates.
    ASSERT_EQ(dev->SetVertexShader(vs(kPassVs)), D3D_OK);
    // Register 8 is the diffuse output of kPassVs, so kept pixels are white on the black
    // background.
    vc(8, {{1, 1, 1, 1}});
    // x + 0.5 y >= 0 in clip space, whatever the transforms say.
    D3DMATRIX view = identityMatrix();
    // A view that mirrors x. If the plane were carried through the transforms, as for
    // fixed-function vertices, the other side would be kept.
    view._11 = -1;
    ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    const float plane[4] = {1, 0.5f, 0, 0};
    ASSERT_EQ(dev->SetClipPlane(0, plane), D3D_OK);
    // Bit 0 enables plane 0.
    state(D3DRS_CLIPPLANEENABLE, 1);
    drawQuad();
    int kept = 0;
    for (UINT y = 0; y < kSize; y++)
        for (UINT x = 0; x < kSize; x++) {
            // Clip position of the pixel's centre. Row 0 is the top of the target, hence y falling
            // from 1.
            const float cx = (x + 0.5f) / kSize * 2 - 1, cy = 1 - (y + 0.5f) / kSize * 2;
            const float d = cx + 0.5f * cy;
            if (std::fabs(d) < 0.15f) continue;  // the edge may go either way
            EXPECT_EQ(pixel(int(x), int(y)), d > 0 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            // Counts the kept pixels actually compared, to show that the white side was really
            // tested.
            kept += d > 0;
        }
    EXPECT_GT(kept, 80);
    state(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(ShaderDrawTest, TheAnisotropicShadersLookUpByLightAndHalfVector) {
    // Texels by quadrant; the lookup lands in the bottom right one.
    IDirect3DTexture8* t = texture(2, 2, 1, [](UINT, UINT x, UINT y) {
        // Indexed by row and then column, so k[1][1] is the bottom right texel. It is the one
        // entry with an alpha below 0xFF, so a lookup elsewhere gives a clearly different sum.
        static const u32 k[2][2] = {{0xFF000000, 0xFF0000FF}, {0xFF00FF00, 0x40102030}};
        return k[y][x];
    });
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    const DWORD h = vs(shadertext::kAniso);
    ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
    ASSERT_EQ(dev->SetPixelShader(ps(shadertext::kPsAniso)), D3D_OK);
    identityConstants(0);
    identityConstants(4);
    // Light (0, 0.6, 0.8) on the binormal y gives 0.6, the half vector with the eye far down
    // -z gives about 0.95: coordinates (0.8, 0.97).
    vc(10, {{0, 0.5f, 0, 0}});
    vc(13, {{1, 1, 1, 1}});
    // The light has unit length. Its y of 0.6 is scaled and shifted by the 0.5 in register 10: 0.6
    // * 0.5 + 0.5 = 0.8, the first coordinate.
    vc(16, {{0, 0.6f, 0.8f, 0}});
    // So far away that the direction to the eye is practically (0, 0, -1) for every pixel. Added
    // to the light this gives (0, 0.6, -0.2), whose y is about 0.949 once normalized, and 0.949 *
    // 0.5 + 0.5 is about 0.97.
    vc(17, {{0, 0, -10000, 1}});
    const D3DCOLOR got = drawQuad();
    const Rgba texel = rgba(0x40102030);
    // The pixel shader adds the texel's alpha to each channel: 0x40102030 becomes 0x80506070, with
    // nothing saturating.
    const Rgba want = add(texel, splat(texel.a));
    EXPECT_TRUE(colourMatches(got, want)) << hex(got) << ", want " << str(want);
}

TEST_F(ShaderDrawTest, PixelShadersComputeTheirDocumentedResults) {
    using namespace shadertext;
    // Inputs of one case: textures per stage (0: none, 1: the 2 x 2 texture of four colours,
    // 2: the cube, 3: a bump map, else one plain colour), colours, pixel constants, stage 1-3
    // coordinates.
    struct In {
        // The codes 1, 2 and 3 are set aside for the shared textures, so they cannot be used as
        // plain colours; any other non-zero value becomes a texture of that one colour.
        u32 tex[4];
        D3DCOLOR v0, v1;
        // Uploaded as a block before each draw, so registers a row does not name are 0.
        V4 c[8];
        // Entry 0 is not used: stage 0 takes its coordinates from the vertex, and the upload
        // starts at entry 1.
        V4 tc[4];
    };
    struct Case {
        const char* name;
        const char* text;
        In in;
        // Works the result out again in doubles from the same inputs, one instruction at a time,
        // so clamping and the 0x80 bias happen where the shader has them. The caller clamps what
        // is returned.
        std::function<Rgba(const In&)> want;
    };
    const u32 kNormalZ = 0xFF8080FF;  // the normal (0, 0, 1) as a normal map stores it
    // Valid just for stages holding a plain colour; for the codes 1 to 3 it would decode the code
    // itself as a colour.
    auto T = [](const In& in, int i) { return rgba(in.tex[i]); };
    auto C = [](const In& in, int i) { return Rgba{in.c[i].v[0], in.c[i].v[1], in.c[i].v[2], in.c[i].v[3]}; };
    // Row first, then column: [0][1] is the top right texel, [1][0] the bottom left.
    const u32 quadrants[2][2] = {{0xFF204060, 0xFF80A0C0}, {0xFFFFFFFF, 0x00000000}};
    // In the order of the Direct3D cube faces: +x, -x, +y, -y, +z, -z. Six distinct colours make a
    // wrong face visible.
    const u32 faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    const Case cases[] = {
        {"bump", kPsBump,
         {{kNormalZ, 0xFF808080, 0, 0}, 0xFF8080FF, 0xFF102030, {{}, {}, {}, {}, {{0.5f, 0.25f, 0.75f, 1}}}, {}},
         [&](const In& in) {
             // Mirrors a saturated dp3, then a multiply-add with c4 and v1, then a doubled
             // multiply. The normal and light both point along z, so the dot product is about 1.
             // Red is then 0.5 + 16/255 = 0.563, and twice 128/255 makes it about 0.565.
             Rgba r = range(splat(std::clamp(dot3(bx2(T(in, 0)), bx2(rgba(in.v0))), 0.0, 1.0)));
             r = range(add(mul(r, C(in, 4)), rgba(in.v1)));
             return range(scale(mul(r, T(in, 1)), 2));
         }},
        {"bump, light at an angle", kPsBump,
         {{0xFFFF8080, 0xFFC0C0C0, 0, 0}, 0xFFC08080, 0x00000000, {{}, {}, {}, {}, {{1, 1, 1, 1}}}, {}},
         [&](const In& in) {
             // The normal points along x and the light's x is 2 * 192/255 - 1, about 0.506. Times
             // the texture's 0.753 and doubled, the visible result is about 0.76.
             Rgba r = range(splat(std::clamp(dot3(bx2(T(in, 0)), bx2(rgba(in.v0))), 0.0, 1.0)));
             r = range(add(mul(r, C(in, 4)), rgba(in.v1)));
             return range(scale(mul(r, T(in, 1)), 2));
         }},
        {"bump layer", kPsBumpLayer,
         {{kNormalZ, 0xFF808080, 0xFF4080C0, 0}, 0xFF8080FF, 0xFF000000, {{}, {}, {}, {}, {{0.5f, 1, 1, 1}}}, {}},
         [&](const In& in) {
             Rgba r = range(splat(std::clamp(dot3(bx2(T(in, 0)), bx2(rgba(in.v0))), 0.0, 1.0)));
             r = range(add(mul(r, C(in, 4)), rgba(in.v1)));
             // The first texture is multiplied in without a shift. Just the last multiply doubles,
             // so the order of these two steps decides where values are held to 1.
             r = range(mul(r, T(in, 1)));
             return range(scale(mul(r, T(in, 2)), 2));
         }},
        // The normal along z reads the third coordinates: (0.75, 0.25) is the top right texel.
        {"gradient", kPsGradient,
         {{kNormalZ, 0, 1, 0xFF808080}, 0, 0, {}, {{}, {{0, 0, 0.75f, 0}}, {{0, 0, 0.25f, 0}}, {{0.5f, 0.5f, 0, 1}}}},
         [&](const In& in) {
             const Rgba g = rgba(0xFF80A0C0);
             Rgba r = range(mul(g, T(in, 3)));
             return range(add(mul(splat(g.a), splat(g.a)), r));
         }},
        {"gradient, bottom left", kPsGradient,
         {{kNormalZ, 0, 1, 0xFF808080}, 0, 0, {}, {{}, {{0, 0, 0.25f, 0}}, {{0, 0, 0.75f, 0}}, {{0.5f, 0.5f, 0, 1}}}},
         [&](const In& in) { return range(add(splat(1), mul(splat(1), T(in, 3)))); }},
        // Rows of the identity, the eye (1, 0, 0.2) in their w: the reflection about z is
        // (-1, 0, 0.2), the -x face.
        {"reflect", kPsReflect,
         {{kNormalZ, 0, 0, 2}, 0, 0, {}, {{}, {{1, 0, 0, 1}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0.2f}}}},
         [&](const In&) { return rgba(faces[1]); }},
        {"reflect, eye along z", kPsReflect,
         {{kNormalZ, 0, 0, 2}, 0, 0, {}, {{}, {{1, 0, 0, 0.1f}}, {{0, 1, 0, 0.1f}}, {{0, 0, 1, 1}}}},
         [&](const In&) { return rgba(faces[4]); }},
        {"reflect dim", kPsReflectDim,
         {{kNormalZ, 0, 0, 2}, 0, 0, {}, {{}, {{1, 0, 0, 1}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0.2f}}}},
         [&](const In&) { return scale(rgba(faces[1]), 0.30f); }},
        {"alpha only", kPsAlphaOnly, {{0x6633CC99, 0, 0, 0}, 0, 0, {}, {}},
         [&](const In& in) { return splat(T(in, 0).a); }},
        {"aniso", kPsAniso, {{0x40102030, 0, 0, 0}, 0, 0, {}, {}},
         [&](const In& in) { return range(add(T(in, 0), splat(T(in, 0).a))); }},
        // saturate(N.L) x saturate(2-D attenuation - 1-D attenuation) x the light colour.
        {"dynamic light", kPsDynamicLight,
         {{0xFFFF8080, 0xFFE08080, 0xFFC0C0C0, 0xFF404040}, 0, 0, {{{1, 0.5f, 0.25f, 1}}}, {}},
         [&](const In& in) {
             // N.L is about 0.757, the red of the second texture after expansion. The attenuation
             // is (192 - 64)/255, about 0.502, so the light colour is scaled by about 0.38: red
             // 0.38, green 0.19, blue 0.095.
             Rgba r = range(splat(std::clamp(dot3(bx2(T(in, 0)), bx2(T(in, 1))), 0.0, 1.0)));
             // The difference is clamped before it is multiplied, so an attenuation below zero
             // gives no light and not a negative amount.
             Rgba a = op(T(in, 2), T(in, 3), [](double x, double y) { return std::clamp(x - y, 0.0, 1.0); });
             return range(mul(range(mul(r, a)), C(in, 0)));
         }},
        // The rest of ps.1.1 arithmetic: lrp, cnd on r0.a (with a co-issued alpha), source
        // modifiers, result shifts, the register range, def before the device's constants.
        {"lrp", "ps.1.1\ntex t0\ntex t1\nlrp r0, t1, t0, v0\n",
         {{0xFF20C0E0, 0x40C08000, 0, 0}, 0xFF4080C0, 0, {}, {}},
         [&](const In& in) {
             // The first source is the weight, taken for each channel separately and alpha
             // included: weight * t0 + (1 - weight) * v0.
             const Rgba f = T(in, 1);
             return range(add(mul(f, T(in, 0)), mul(sub(splat(1), f), rgba(in.v0))));
         }},
        {"cnd taken", "ps.1.1\ntex t0\nmul r0.rgb, t0, v0\n+mov r0.a, c0.a\ncnd r0, r0.a, v0, v1\n",
         {{0xFFFFFFFF, 0, 0, 0}, 0xFF4080C0, 0x80102030, {{{0, 0, 0, 0.75f}}}, {}},
         [&](const In& in) { return rgba(in.v0); }},
        {"cnd not taken", "ps.1.1\ntex t0\nmul r0.rgb, t0, v0\n+mov r0.a, c0.a\ncnd r0, r0.a, v0, v1\n",
         {{0xFFFFFFFF, 0, 0, 0}, 0xFF4080C0, 0x80102030, {{{0, 0, 0, 0.25f}}}, {}},
         [&](const In& in) { return rgba(in.v1); }},
        {"co-issued colour and alpha", "ps.1.1\ntex t0\nmul r0.rgb, t0, v0\n+add r0.a, t0.a, c1.a\n",
         {{0x40804020, 0, 0, 0}, 0xFFFF8040, 0, {{}, {{0, 0, 0, 0.125f}}}, {}},
         [&](const In& in) {
             Rgba r = mul(T(in, 0), rgba(in.v0));
             // The co-issued instruction replaces just alpha, 64/255 + 0.125 or about 0.376; the
             // product above keeps the other three channels.
             r.a = T(in, 0).a + 0.125;
             return range(r);
         }},
        {"modifiers", "ps.1.1\ntex t0\nmad_d2 r0, 1-t0, c0_bias, -v0\nadd_x2 r1, r0, t0_bx2\nsub_sat r0, r1, -c1\n",
         {{0xC0608040, 0, 0, 0}, 0x20406080, 0, {{{0.9f, 0.1f, 0.6f, 0.3f}}, {{0.1f, 0.2f, 0.3f, 0.4f}}}, {}},
         [&](const In& in) {
             // Follow alpha: (1 - 0.753) * (0.3 - 0.5) - 0.125 is about -0.175, halved to -0.087.
             // The next step adds 0.506 and doubles to about 0.84, and the last one adds 0.4 and
             // saturates at 1. Red goes the other way and ends at 0.
             Rgba r = range(scale(sub(mul(sub(splat(1), T(in, 0)), sub(C(in, 0), splat(0.5))), rgba(in.v0)), 0.5));
             Rgba r1 = range(scale(add(r, bx2(T(in, 0))), 2));
             // The shader subtracts a negated constant, which makes this an addition.
             return op(r1, C(in, 1), [](double x, double y) { return std::clamp(x + y, 0.0, 1.0); });
         }},
        {"dp3 on signed values to every channel", "ps.1.1\ntex t0\ndp3 r0, t0_bx2, v0_bx2\nadd r0, r0, c0\n",
         {{0xFFB0A060, 0, 0, 0}, 0xFF90C070, 0, {{{0.25f, 0.25f, 0.25f, 0.25f}}}, {}},
         [&](const In& in) { return range(add(splat(dot3(bx2(T(in, 0)), bx2(rgba(in.v0)))), C(in, 0))); }},
        {"registers keep [-1, 1]", "ps.1.1\nadd r0, c0, c0\nsub r0, r0, c1\n",
         {{0, 0, 0, 0}, 0, 0, {{{0.8f, 0.8f, 0.8f, 0.8f}}, {{0.5f, 0.5f, 0.5f, 0.5f}}}, {}},
         [&](const In&) { return splat(0.5); }},
        {"def takes the register's place", "ps.1.1\ndef c1, 0.25, 0.5, 0.75, 1.0\nmov r0, c1\n",
         {{0, 0, 0, 0}, 0, 0, {{}, {{1, 0, 0, 0}}}, {}}, [&](const In&) { return Rgba{0.25, 0.5, 0.75, 1.0}; }},
        {"stage without a texture reads black", "ps.1.1\ntex t0\nadd r0, t0, c0\n",
         {{0, 0, 0, 0}, 0, 0, {{{0.25f, 0.25f, 0.25f, 0}}}, {}}, [&](const In&) { return Rgba{0.25, 0.25, 0.25, 1}; }},
        // The other texture instructions.
        {"texcoord", "ps.1.1\ntexcoord t1\nmov r0, t1\n", {{0, 0, 0, 0}, 0, 0, {}, {{}, {{0.25f, 0.5f, 1.5f, 0.3f}}}},
         [&](const In&) { return Rgba{0.25, 0.5, 1, 1}; }},
        {"texkill keeps", "ps.1.1\ntexkill t1\nmov r0, v0\n", {{0, 0, 0, 0}, 0xFF4080C0, 0, {}, {{}, {{0.5f, 0, 0.5f, -1}}}},
         [&](const In& in) { return rgba(in.v0); }},
        {"texkill kills", "ps.1.1\ntexkill t1\nmov r0, v0\n",
         {{0, 0, 0, 0}, 0xFF4080C0, 0, {}, {{}, {{0.5f, -0.1f, 0.5f, 0}}}}, [&](const In&) { return rgba(0xFF000000); }},
        {"texreg2ar", "ps.1.1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n", {{0xC0408000, 1, 0, 0}, 0, 0, {}, {}},
         [&](const In&) { return rgba(quadrants[0][1]); }},
        {"texreg2gb", "ps.1.1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1\n", {{0xFF2040C0, 1, 0, 0}, 0, 0, {}, {}},
         [&](const In&) { return rgba(quadrants[1][0]); }},
        {"texbem", "ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", {{3, 1, 0, 0}, 0, 0, {}, {{}, {{0.25f, 0.25f, 0, 0}}}},
         [&](const In&) { return rgba(quadrants[0][1]); }},
        {"texbeml", "ps.1.1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n", {{3, 1, 0, 0}, 0, 0, {}, {{}, {{0.25f, 0.25f, 0, 0}}}},
         [&](const In&) { return scale(rgba(quadrants[0][1]), 0.5); }},
        {"texm3x3tex", "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, t0_bx2\nmov r0, t3\n",
         {{kNormalZ, 0, 0, 2}, 0, 0, {}, {{}, {{0, 0, 1, 0}}, {{0, 1, 0, 0}}, {{1, 0, 0, 0}}}},
         [&](const In&) { return rgba(faces[0]); }},
        {"texm3x3spec", "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\nmov r0, t3\n",
         {{kNormalZ, 0, 0, 2}, 0, 0, {{{1, 0, 0.2f, 0}}}, {{}, {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}}},
         [&](const In&) { return rgba(faces[1]); }},
    };
    // One vertex shader serves all rows, because every input that differs between them arrives
    // through constants 8 to 12.
    const DWORD pass = vs(kPassVs);
    ASSERT_EQ(dev->SetVertexShader(pass), D3D_OK);
    IDirect3DTexture8* quadTex = texture(2, 2, 1, [&](UINT, UINT x, UINT y) { return quadrants[y][x]; });
    IDirect3DCubeTexture8* cube = cubeTexture(4, faces);
    // Offsets (+0.5, 0) for the bump instructions, through the identity matrix of stage 1;
    // the luminance of a texture without one (blue 0) is the offset alone.
    IDirect3DTexture8* bump = texture(4, 4, 1, [](UINT, UINT, UINT) { return 0x0040u; }, D3DFMT_V8U8);
    // With a unit matrix the offset adds straight to the coordinates: (0.25, 0.25) becomes about
    // (0.75, 0.25), the top right texel the bump rows expect. Stage states are DWORDs, so floats
    // are passed as their bit patterns.
    stage(1, D3DTSS_BUMPENVMAT00, floatDword(1));
    stage(1, D3DTSS_BUMPENVMAT11, floatDword(1));
    // A scale other than 1 shows that it multiplies the luminance, here 0, and not the offset:
    // texbeml is expected to halve the colour.
    stage(1, D3DTSS_BUMPENVLSCALE, floatDword(4));
    stage(1, D3DTSS_BUMPENVLOFFSET, floatDword(0.5f));
    for (const Case& c : cases) {
        // All four stages are set in each round, null included, so no row samples a texture left
        // by the one before.
        for (DWORD s = 0; s < 4; s++) {
            IDirect3DBaseTexture8* t = nullptr;
            if (c.in.tex[s] == 1)
                t = quadTex;
            else if (c.in.tex[s] == 2)
                t = cube;
            else if (c.in.tex[s] == 3)
                t = bump;
            else if (c.in.tex[s])
                t = plainTexture(c.in.tex[s]);
            ASSERT_EQ(dev->SetTexture(s, t), D3D_OK);
        }
        // Registers 8 and 9 become oD0 and oD1, which the pixel shader reads as v0 and v1.
        vc(8, colourV4(c.in.v0));
        vc(9, colourV4(c.in.v1));
        // Stages 1 to 3 take their coordinates from registers 10 to 12.
        for (DWORD i = 1; i < 4; i++) vc(9 + i, c.in.tc[i]);
        // All eight pixel constants of ps.1.1. In the def row this writes (1, 0, 0, 0) to c1, and
        // the shader's own def has to win over it.
        ASSERT_EQ(dev->SetPixelShaderConstant(0, c.in.c, 8), D3D_OK);
        ASSERT_EQ(dev->SetPixelShader(ps(c.text)), D3D_OK);
        const D3DCOLOR got = drawQuad();
        // r0 may hold values from -1 to 1, but the target stores 0 to 1.
        const Rgba want = clamp01(c.want(c.in));
        EXPECT_TRUE(colourMatches(got, want, 0.6)) << c.name << ": " << hex(got) << ", want " << str(want);
    }
}

TEST_F(ShaderDrawTest, SwitchingBackRestoresTheFixedFunctionPath) {
    IDirect3DTexture8* t = plainTexture(0xFF8040C0);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    colourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    // The reference, taken before any shader of this test exists.
    const D3DCOLOR ffp = drawn(0xFF808080);
    const DWORD v = vs(kPassVs);
    const DWORD p = ps("ps.1.1\ntex t0\nadd r0, t0, c0\n");
    pc(0, {{0.25f, 0.25f, 0.25f, 0}});
    vc(8, {{1, 1, 1, 1}});
    // A state to switch to. ffpVertex picks the drawing helper; where it is set, vs is used in
    // messages alone.
    struct Step {
        DWORD vs, ps;
        bool ffpVertex;
    };
    // Covers both shaders, a pixel shader alone and a vertex shader alone, each followed by a step
    // without shaders, so anything a combination leaves behind shows in the next comparison.
    const Step steps[] = {{v, p, false}, {0, 0, true}, {0, p, true}, {0, 0, true}, {v, 0, false}, {0, 0, true}};
    for (const Step& s : steps) {
        ASSERT_EQ(dev->SetPixelShader(s.ps), D3D_OK);
        D3DCOLOR got;
        if (s.ffpVertex) {
            got = drawn(0xFF808080);
        } else {
            ASSERT_EQ(dev->SetVertexShader(s.vs), D3D_OK);
            got = drawQuad();
        }
        // With the vertex shader alone, stage 0 still modulates, but by the white of constant 8,
        // which leaves the texture colour. The pixel shader ignores diffuse and adds 0.25, so it
        // gives the same result after either kind of vertex processing.
        Rgba want = rgba(0xFF8040C0);
        if (s.ps) {
            want = clamp01(add(want, {0.25, 0.25, 0.25, 0}));
        } else if (s.ffpVertex) {
            // Exact equality and no tolerance: the same path with the same input has to give the
            // same bits.
            EXPECT_EQ(got, ffp) << s.vs << "/" << s.ps;
            continue;
        }
        EXPECT_TRUE(colourMatches(got, want)) << s.vs << "/" << s.ps << ": " << hex(got);
    }
    // A reset leaves no shader set, and the shader objects outlive it.
    ASSERT_EQ(dev->SetVertexShader(v), D3D_OK);
    ASSERT_EQ(dev->SetPixelShader(p), D3D_OK);
    // Full screen, because a window does not accept a back buffer with alpha on this desktop
    // format.
    D3DPRESENT_PARAMETERS pp = params(kSize, kSize, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    // Starts at a non-zero value, so the 0 below must have been written by the call.
    DWORD h = 1;
    EXPECT_EQ(dev->GetPixelShader(&h), D3D_OK);
    EXPECT_EQ(h, 0u);
    // Reset puts render and stage states back to their defaults, so texture and stage operations
    // are set again before comparing with the reference.
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    colourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    EXPECT_EQ(drawn(0xFF808080), ffp);
    ASSERT_EQ(dev->SetPixelShader(p), D3D_OK);
    // The constants are written again as well, so this part does not depend on their surviving a
    // reset.
    pc(0, {{0.25f, 0.25f, 0.25f, 0}});
    vc(8, {{1, 1, 1, 1}});
    ASSERT_EQ(dev->SetVertexShader(v), D3D_OK);
    EXPECT_TRUE(colourMatches(drawQuad(), clamp01(add(rgba(0xFF8040C0), {0.25, 0.25, 0.25, 0}))));
}

TEST_F(ShaderDrawTest, GoneAndUnknownHandlesAreRefused) {
    const DWORD v = vs(kPassVs), p = ps("ps.1.1\nmov r0, v0\n");
    ASSERT_EQ(dev->SetVertexShader(v), D3D_OK);
    ASSERT_EQ(dev->SetPixelShader(p), D3D_OK);
    // Deleting the shaders set leaves the device without them.
    ASSERT_EQ(dev->DeleteVertexShader(v), D3D_OK);
    ASSERT_EQ(dev->DeletePixelShader(p), D3D_OK);
    // The handles are gone already; left in the lists they would fail the deletion checks in
    // TearDown.
    m_vs.clear();
    m_ps.clear();
    DWORD h = 1;
    EXPECT_EQ(dev->GetPixelShader(&h), D3D_OK);
    EXPECT_EQ(h, 0u);
    // The deleted handle, a neighbour, a large number and the handle with bit 16 flipped. The
    // neighbour is two away, which keeps the lowest bit as it was; an FVF code has that bit
    // reserved.
    for (DWORD bad : {v, v + 2, DWORD(0x7FFF), v ^ 0x10000}) EXPECT_EQ(dev->SetVertexShader(bad), D3DERR_INVALIDCALL) << bad;
    for (DWORD bad : {p, p + 1, DWORD(0xFFFF), p ^ 0x10000}) EXPECT_EQ(dev->SetPixelShader(bad), D3DERR_INVALIDCALL) << bad;
    EXPECT_EQ(dev->DeleteVertexShader(v), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DeletePixelShader(p), D3DERR_INVALIDCALL);
    // A new shader in the freed slot does not answer to the old handle.
    const DWORD v2 = vs(kPassVs), p2 = ps("ps.1.1\nmov r0, v1\n");
    // Handles must differ even when a slot is used again, otherwise stale ones would silently
    // select the new shader.
    EXPECT_NE(v2, v);
    EXPECT_NE(p2, p);
    EXPECT_EQ(dev->SetVertexShader(v), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShader(p), D3DERR_INVALIDCALL);
    // Pixel shader functions are not vertex shader functions and the other way round.
    const std::vector<DWORD> pfn = assemble("ps.1.1\nmov r0, v0\n"), vfn = assemble(kPassVs);
    EXPECT_EQ(dev->CreateVertexShader(kTanDecl, pfn.data(), &h, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreatePixelShader(vfn.data(), &h), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreatePixelShader(nullptr, &h), D3DERR_INVALIDCALL);
    // Register 7 exists, but two registers from there run past c7. The range is judged as a whole,
    // and the vertex call below does the same past c95.
    EXPECT_EQ(dev->SetPixelShaderConstant(7, pfn.data(), 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShaderConstant(95, pfn.data(), 2), D3DERR_INVALIDCALL);
}

TEST_F(ShaderDrawTest, MalformedFunctionsAndDeclarationsAreRefused) {
    const DWORD end = 0x0000FFFF;
    // Four rows end properly and are wrong in one token each; row 3 is the one without an end
    // token.
    const std::vector<std::vector<DWORD>> badPs = {
        {0xFFFF0101, 0x37, 0x800F0000, 0x90E40000, end},  // no such opcode
        {0xFFFF0101, 1, 0x800F0002, 0x90E40000, end},     // r2
        {0xFFFF0101, 1, 0xC00F0000, 0x90E40000, end},     // a vertex shader output
        {0xFFFF0101, 1, 0x800F0000, 0x90E40000},          // no end (a bounded copy follows)
        {0xFFFF0201, 1, 0x800F0000, 0x90E40000, end},     // ps.2.1
    };
    for (size_t i = 0; i < badPs.size(); i++) {
        // Unended streams are read only as far as the copy holds, then refused at its end.
        std::vector<DWORD> t = badPs[i];
        // Gives the row without an end some words to run into. end + 1 is a near miss that must
        // not be taken for the end token.
        if (t.back() != end) t.insert(t.end(), {0x12345678, 0xA0000000, end + 1, 0, 0, 0, 0, 0});
        t.push_back(end);
        // Overwrites the end token just added, so that row 3 has none anywhere in the buffer; the
        // other rows keep theirs.
        if (i == 3) t.back() = 0x80000000;
        // A value no failure should leave behind: a refused call has to set the handle to 0.
        DWORD h = 77;
        EXPECT_EQ(dev->CreatePixelShader(t.data(), &h), D3DERR_INVALIDCALL) << i;
        EXPECT_EQ(h, 0u) << i;
    }
    // A function's inputs are v0-v15: the fixed-function register 16 has no place.
    const std::vector<DWORD> fn = assemble("vs.1.1\nmov oPos, v0\n");
    const DWORD decl16[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD h = 77;
    EXPECT_EQ(dev->CreateVertexShader(decl16, fn.data(), &h, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(h, 0u);
    // An otherwise valid declaration, spoiled by one extra bit in the skip token.
    const DWORD skips[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(15) | 0x100, D3DVSD_END()};
    EXPECT_EQ(dev->CreateVertexShader(skips, fn.data(), &h, 0), D3DERR_INVALIDCALL);
    // A vertex shader of 129 slots.
    std::string text = "vs.1.1\n";
    for (int i = 0; i < 32; i++) text += "m4x4 r0, v0, c0\n";
    text += "mov oPos, r0\n";
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    EXPECT_EQ(D3DXAssembleShader(text.data(), UINT(text.size()), 0, nullptr, &code, &errors), D3DXERR_INVALIDDATA);
    // A failed assembly hands out no code buffer, so just the errors need releasing.
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("(34): error: too many"), std::string::npos);
    errors->Release();
}

TEST_F(ShaderDrawTest, BuffersOfTangentVerticesDrawThroughTheDeclaration) {
    // As the renderer binds a model: a 68-byte stream, indices with a base vertex, the
    // vertex colour (register 5) and texture set 1 (register 8) read by the shader.
    TanVertex v[6] = {};
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; i++) {
        // The first two vertices stay zero and are skipped by the base vertex of 2; if the base
        // were ignored, the quad would be built from the wrong corners.
        TanVertex& t = v[i + 2];
        t.pos[0] = xy[i][0];
        t.pos[1] = xy[i][1];
        t.pos[2] = 0.5f;
        t.colour = 0xFF336699;
        // (0.25, 0.75) is the bottom left texel, the one that is not black. The first coordinate
        // set stays at 0, so reading v7 instead of v8 would give a black quad.
        t.t1[0] = 0.25f;
        t.t1[1] = 0.75f;
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    // Twelve bytes: six 16-bit indices.
    ASSERT_EQ(dev->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // Two triangles over vertices 0 to 3, which the base vertex turns into 2 to 5, the last four
    // in the buffer.
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    IDirect3DTexture8* t = texture(2, 2, 1, [](UINT, UINT x, UINT y) { return x == 0 && y == 1 ? 0xFF808080u : 0xFF000000u; });
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    const DWORD h = vs("vs.1.1\nmov oPos, v0\nmov oD0, v5\nmov oT0, v8\n");
    ASSERT_EQ(dev->SetVertexShader(h), D3D_OK);
    // Twice 128/255 is about 1, so the quad shows nearly the vertex colour, and it does so just
    // when both the colour and the texture arrive.
    ASSERT_EQ(dev->SetPixelShader(ps("ps.1.1\ntex t0\nmul_x2 r0, v0, t0\n")), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(TanVertex)), D3D_OK);
    // In Direct3D 8 the base vertex is set together with the index buffer and is not an argument
    // of the draw call.
    ASSERT_EQ(dev->SetIndices(ib, 2), D3D_OK);
    begin();
    // Four vertices from index 0: with the base this ends exactly at the buffer's sixth vertex.
    // Asking for five below would need a seventh.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    end();
    const Rgba want = range(scale(mul(rgba(0xFF336699), rgba(0xFF808080)), 2));
    // Nine points near the corners, edges and middle, so a missing triangle is noticed.
    for (int y : {1, 8, 14})
        for (int x : {1, 8, 14}) EXPECT_TRUE(colourMatches(pixel(x, y), want, 0.6)) << x << "," << y << ": " << hex(pixel(x, y));
    // Past the end of the buffer: refused, nothing read.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 2), D3DERR_INVALIDCALL);
    // The device holds the bound buffers, so they are unbound first; otherwise the releases below
    // would not be the last ones and could not be relied on to return 0.
    ASSERT_EQ(dev->SetStreamSource(0, nullptr, 0), D3D_OK);
    ASSERT_EQ(dev->SetIndices(nullptr, 0), D3D_OK);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
}
