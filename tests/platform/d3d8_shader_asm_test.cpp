// D3DXAssembleShader by table (texts and the tokens they give, texts and the line their
// error names), and the token checks CreateVertexShader and CreatePixelShader make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d8_shader_texts.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/d3d8/pl_glshader.h"

namespace {

struct Assembled {
    HRESULT hr;
    std::vector<DWORD> tokens, constants;
    std::string errors;
};

Assembled assemble(const std::string& text, DWORD flags = 0) {
    Assembled a;
    ID3DXBuffer *code = nullptr, *consts = nullptr, *errors = nullptr;
    a.hr = D3DXAssembleShader(text.data(), UINT(text.size()), flags, &consts, &code, &errors);
    auto take = [](ID3DXBuffer* b, std::vector<DWORD>* out) {
        if (!b) return;
        out->resize(b->GetBufferSize() / 4);
        std::memcpy(out->data(), b->GetBufferPointer(), out->size() * 4);
        EXPECT_EQ(b->Release(), 0u);
    };
    take(code, &a.tokens);
    take(consts, &a.constants);
    if (errors) {
        a.errors = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_EQ(errors->GetBufferSize(), a.errors.size() + 1);
        EXPECT_EQ(errors->Release(), 0u);
    }
    return a;
}

std::string hexList(const std::vector<DWORD>& v) {
    std::string s;
    char b[16];
    for (DWORD d : v) {
        snprintf(b, sizeof b, "%08X ", d);
        s += b;
    }
    return s;
}

constexpr DWORD kEnd = 0x0000FFFF;
constexpr DWORD kVs = 0xFFFE0101, kPs = 0xFFFF0101;
constexpr DWORD kMovPos = 0x00000001, kPosDst = 0xC00F0000, kV0 = 0x90E40000;

}  // namespace

TEST(ShaderAsm, TextsGiveTheDocumentedTokens) {
    struct Case {
        const char* text;
        std::vector<DWORD> tokens;
    };
    const Case cases[] = {
        {"vs.1.1\nmov oPos, v0\n", {kVs, kMovPos, kPosDst, kV0, kEnd}},
        {"vs.1.0\r\nmov oPos, v0 ; a comment\r\n", {0xFFFE0100, kMovPos, kPosDst, kV0, kEnd}},
        // Write masks, swizzles, negation, a shorter swizzle repeating its last component.
        {"vs.1.1\nmov oPos, v0\ndp4 r0.x, v0, c0\nmul r1.yw, -r2.yzxw, v1.x\nadd r3, r4.xy, c95.w\n",
         {kVs, kMovPos, kPosDst, kV0, 9, 0x80010000, kV0, 0xA0E40000, 5, 0x800A0001, 0x81C90002, 0x90000001, 2,
          0x800F0003, 0x80540004, 0xA0FF005F, kEnd}},
        // Relative addressing both ways round, the address register, every output.
        {"vs.1.1\nmov a0.x, r0.x\nmov r1, c[a0.x + 5]\nmov r2, c[ 7 + a0.x ].y\nmov r3, c[a0.x]\n"
         "mov oPos, v0\nmov oD0, r0\nmov oD1, r0\nmov oT3, r0\nmov oFog.x, r0.x\nmov oPts.x, r0\n",
         {kVs, 1, 0xB0010000, 0x80000000, 1, 0x800F0001, 0xA0E42005, 1, 0x800F0002, 0xA0552007, 1, 0x800F0003,
          0xA0E42000, kMovPos, kPosDst, kV0, 1, 0xD00F0000, 0x80E40000, 1, 0xD00F0001, 0x80E40000, 1, 0xE00F0003,
          0x80E40000, 1, 0xC0010001, 0x80000000, 1, 0xC0010002, 0x80E40000, kEnd}},
        // The macros and the scalar instructions keep their own opcodes.
        {"vs.1.1\nm4x4 oPos, v0, c0\nm3x2 r0.xy, v1, c4\nrcp r1.x, r2.w\nexpp r1, r1.x\nlit r2, r1\nsge r3, r1, r2\n",
         {kVs, 20, kPosDst, kV0, 0xA0E40000, 24, 0x80030000, 0x90E40001, 0xA0E40004, 6, 0x80010001, 0x80FF0002, 78,
          0x800F0001, 0x80000001, 16, 0x800F0002, 0x80E40001, 13, 0x800F0003, 0x80E40001, 0x80E40002, kEnd}},
        // ps.1.1: texture loads, source and result modifiers, co-issue, def, comments of all kinds.
        {"ps.1.1\n// the light\ntex t0\n/* normal\n map */ tex t1\ndp3_sat r0, r0_bx2, t1_bx2\nmul_x2 r0, r0, t1\n"
         "mul_d2 r1.rgb, 1-t0.a, -v0_bias\n+mad_x4 r1.a, -t0_bx2, c7, v1\nsub r0, r0, r1\n",
         {kPs, 0x42, 0xB00F0000, 0x42, 0xB00F0001, 8, 0x801F0000, 0x84E40000, 0xB4E40001, 5, 0x810F0000, 0x80E40000,
          0xB0E40001, 5, 0x8F070001, 0xB6FF0000, 0x93E40000, 0x40000004, 0x82080001, 0xB5E40000, 0xA0E40007,
          0x90E40001, 3, 0x800F0000, 0x80E40000, 0x80E40001, kEnd}},
        {"ps.1.1\ndef c2, 1, 0.5, 0, -1.0f\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\ncnd r0, r0.a, t2, c2\n",
         {kPs, 0x51, 0xA00F0002, 0x3F800000, 0x3F000000, 0, 0xBF800000, 0x42, 0xB00F0000, 0x47, 0xB00F0001,
          0xB4E40000, 0x48, 0xB00F0002, 0xB4E40000, 0x50, 0x800F0000, 0x80FF0000, 0xB0E40002, 0xA0E40002, kEnd}},
        {"ps.1.1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c1\ntexcoord t3\nmov r0, t3\n", {}},
    };
    for (const Case& c : cases) {
        Assembled a = assemble(c.text);
        if (c.tokens.empty()) {
            // texcoord on a register already written: refused.
            EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA) << c.text;
            continue;
        }
        ASSERT_EQ(a.hr, D3D_OK) << c.text << "\n" << a.errors;
        EXPECT_EQ(hexList(a.tokens), hexList(c.tokens)) << c.text;
        EXPECT_TRUE(a.constants.empty());
    }
}

TEST(ShaderAsm, VertexShaderDefsBecomeDeclarationConstants) {
    Assembled a = assemble("vs.1.1\ndef c3, 1.0, 2.0, 0.5, -4\nmov oPos, c3\n");
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    EXPECT_EQ(hexList(a.tokens), hexList({kVs, kMovPos, kPosDst, 0xA0E40003, kEnd}));
    EXPECT_EQ(hexList(a.constants), hexList({D3DVSD_CONST(3, 1), 0x3F800000, 0x40000000, 0x3F000000, 0xC0800000}));
    EXPECT_EQ(D3DVSD_CONST(3, 1), 0x82000003u);
    // Every output may be left out.
    EXPECT_EQ(D3DXAssembleShader("vs.1.1\nmov oPos, v0", 19, 0, nullptr, nullptr, nullptr), D3D_OK);
}

TEST(ShaderAsm, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        unsigned line;
    };
    const Case cases[] = {
        {"", 0},
        {"mov r0, v0\n", 1},                              // no version first
        {"vs.1.1\nmov oPos, v16\n", 2},                   // no such input
        {"vs.1.1\nmov r12, v0\nmov oPos, v0\n", 2},       // no such temporary
        {"vs.1.1\nmov oPos, c96\n", 2},                   // past the constants
        {"vs.1.1\nmov oPos, c[a0.x + 96]\n", 2},
        {"vs.1.1\nmov oPos, c[a0.y]\n", 2},
        {"vs.1.1\n\nfoo r0, v0\n", 3},                    // unknown instruction
        {"vs.1.1\nmov oPos, v0, v1\n", 2},                // operand count
        {"vs.1.1\nmov_sat oPos, v0\n", 2},                // result modifiers are for pixel shaders
        {"vs.1.1\nmov oPos, v0_bx2\n", 2},
        {"vs.1.1\nmov oPos.yx, v0\n", 2},                 // mask out of order
        {"vs.1.1\nmov oPos, v0.xyzwx\n", 2},
        {"vs.1.1\nmov a0.xy, r0\nmov oPos, v0\n", 2},     // the address register takes x alone
        {"vs.1.1\ntex t0\n", 2},                          // a pixel shader instruction
        {"vs.1.1\nmov oPos, v0\nvs.1.1\n", 3},            // a second version
        {"vs.1.1\nmov r0, v0\n", 0},                      // oPos never written
        {"vs.2.0\nmov oPos, v0\n", 1},
        {"ps.1.1\nmov r0, v0\ntex t0\n", 3},              // texture instruction after arithmetic
        {"ps.1.1\ntex t0\ntex t0\nmov r0, t0\n", 3},      // a texture register loaded twice
        {"ps.1.1\ntex t0\ntexm3x2tex t1, t0\nmov r0, t1\n", 3},  // no pad row before
        {"ps.1.1\ntex t1\ntexbem t0, t1\nmov r0, t0\n", 3},      // reads a later register
        {"ps.1.1\ntex t0\ntexm3x2pad t1, t0\nmov r0, t0\n", 4},  // sequence not finished
        {"ps.1.1\nmov r0, c8\n", 2},
        {"ps.1.1\nmov r2, v0\n", 2},
        {"ps.1.1\nmov r0, t4\n", 2},
        {"ps.1.1\nmov r0, v0\n/* not closed\n", 3},
        {"ps.1.1\ndef c0, 1, 2, 3\nmov r0, v0\n", 2},      // three values
        {"ps.1.1\ndef c0, 1, 2, 3, x\nmov r0, v0\n", 2},
        {"ps.1.1\nmov r0, v0\ndef c0, 0, 0, 0, 0\n", 3},   // def after instructions
        {"ps.1.1\n+mov r0, v0\n", 2},                      // co-issue with nothing before
        {"ps.1.1\nmov r0, v0\n+mov r0, v1\n", 3},          // both write every component
        {"ps.1.1\nmov r0, v0_bias_bx2\n", 2},
        {"ps.1.1\nmov r0, 1-v0_bx2\n", 2},
        {"ps.1.1\nmul_x8 r0, v0, v1\n", 2},
        {"ps.1.1\ncnd r0, r1.a, v0, v1\n", 2},             // the condition is r0.a
        {"ps.1.1\ntex t0\n", 0},                            // r0 never written
        {"ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0, v0\n", 10},                               // nine arithmetic instructions
        {"ps.1.1\nmov r0, v\x01 0\n", 2},                   // a stray character
        {"ps.1.1\nrcp r0, v0\n", 2},                        // a vertex shader instruction
    };
    for (const Case& c : cases) {
        Assembled a = assemble(c.text);
        EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_TRUE(a.tokens.empty()) << c.text;
        const std::string want = "(" + std::to_string(c.line) + "): error: ";
        EXPECT_EQ(a.errors.compare(0, want.size(), want), 0) << c.text << "\n" << a.errors;
    }
    // Without validation a function that assembles is handed out as it is.
    Assembled a = assemble("vs.1.1\nmov r0, v0\n", D3DXASM_SKIPVALIDATION);
    EXPECT_EQ(a.hr, D3D_OK);
    EXPECT_EQ(D3DXAssembleShader(nullptr, 4, 0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXAssembleShader("vs.1.1", 6, 0x100, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(ShaderAsm, TheRenderersTextsAssemble) {
    using namespace shadertext;
    const std::string bumpSpecular =
        std::string(kHeader) + kPosition + kTangentBasis + kLightInTangentSpace + kPackW + kHemisphere12 + kFogW + kTex00;
    const std::string plain = std::string(kHeader) + kPosition + kFogY + kPlainColours;
    for (const std::string& t : {bumpSpecular, plain, std::string(kAniso)}) {
        Assembled a = assemble(t);
        ASSERT_EQ(a.hr, D3D_OK) << t << a.errors;
        PlShaderCode code;
        std::string why;
        ASSERT_TRUE(pl_ShaderDecode(a.tokens.data(), a.tokens.size(), &code, &why, nullptr)) << why;
        EXPECT_FALSE(code.pixel);
    }
    EXPECT_EQ(assemble(bumpSpecular).tokens.size(), 132u);
    for (const char* t : {kPsBump, kPsBumpLayer, kPsGradient, kPsReflectDim, kPsReflect, kPsAlphaOnly, kPsAniso,
                          kPsDynamicLight}) {
        Assembled a = assemble(t);
        ASSERT_EQ(a.hr, D3D_OK) << t << a.errors;
        PlShaderCode code;
        ASSERT_TRUE(pl_ShaderDecode(a.tokens.data(), a.tokens.size(), &code, nullptr, nullptr));
        EXPECT_TRUE(code.pixel);
    }
    // The light's text, token for token.
    Assembled light = assemble(kPsDynamicLight);
    EXPECT_EQ(hexList(light.tokens),
              hexList({kPs, 0x42, 0xB00F0000, 0x42, 0xB00F0001, 0x42, 0xB00F0002, 0x42, 0xB00F0003, 1, 0x800F0000,
                       0xB0E40000, 8, 0x801F0000, 0x84E40000, 0xB4E40001, 1, 0x800F0001, 0xB0E40002, 3, 0x801F0001,
                       0x80E40001, 0xB0E40003, 5, 0x800F0000, 0x80E40000, 0x80E40001, 5, 0x800F0000, 0x80E40000,
                       0xA0E40000, kEnd}));
}

TEST(ShaderAsm, TokenChecks) {
    auto decodes = [](std::vector<DWORD> t) {
        PlShaderCode c;
        return pl_ShaderDecode(t.data(), t.size(), &c, nullptr, nullptr);
    };
    EXPECT_TRUE(decodes({kVs, kMovPos, kPosDst, kV0, kEnd}));
    // Comments are skipped, whatever they hold.
    EXPECT_TRUE(decodes({kVs, D3DSHADER_COMMENT(2), kEnd, 0x12345678, kMovPos, kPosDst, kV0, kEnd}));
    const std::vector<std::vector<DWORD>> bad = {
        {},
        {kVs, kMovPos, kPosDst, kV0},                       // no end token
        {kVs, kMovPos, kPosDst},                            // ends inside an instruction
        {0xFFFE0200, kMovPos, kPosDst, kV0, kEnd},          // vs.2.0
        {0xFFFD0101, kEnd},                                 // not a version
        {kVs, kMovPos | 0x00010000, kPosDst, kV0, kEnd},    // reserved bits
        {kVs, kMovPos, kPosDst & 0x7FFFFFFF, kV0, kEnd},    // parameter without bit 31
        {kVs, kMovPos, kPosDst, 0x90E40010, kEnd},          // v16
        {kVs, kMovPos, kPosDst, 0xA0E42060, kEnd},          // relative from c96
        {kVs, kMovPos, kPosDst, 0x80E42000, kEnd},          // relative temporary
        {kVs, kMovPos, kPosDst, 0x94E40000, kEnd},          // _bx2 in a vertex shader
        {kVs, D3DSHADER_COMMENT(5), kEnd},                  // comment past the end
        {kVs, 0x42, 0xB00F0000, kMovPos, kPosDst, kV0, kEnd},  // tex in a vertex shader
        {kVs, 0x40000001, kPosDst, kV0, kEnd},              // co-issue in a vertex shader
        {kVs, kMovPos, 0xC0000000, kV0, kEnd},              // empty write mask
        {kPs, 1, 0x800F0000, 0x99E40000, kEnd},             // source modifier 9
        {kPs, 1, 0x830F0000, 0x90E40000, kEnd},             // shift 3
        {kPs, 1, 0x802F0000, 0x90E40000, kEnd},             // result modifier 2
        {kVs, 0x00000037, kPosDst, kV0, kEnd},              // no such opcode
        {kVs, 0x0000FFFD, kEnd},                            // a phase token: not vs.1.1
        {kVs, kMovPos, 0xC00F0003, kV0, kEnd},              // rasterizer output 3
        {kVs, kMovPos, 0xF00F0000, kV0, kEnd},              // register type 7
        {kVs, kMovPos, 0x800F000C, kV0, kEnd},              // r12
        {kVs, kMovPos, kPosDst, 0xB0E40000, kEnd},          // reads the address register
        {kVs, kMovPos, kPosDst, 0xD0E40000, kEnd},          // reads an output
        {kVs, kMovPos, kPosDst, 0x90E40000 | 0x4000, kEnd},  // reserved source bits
        {kPs, 1, 0x800F0000, 0x90E40002, kEnd},             // v2
        {kPs, 1, 0x800F0000, 0x90C90000, kEnd},             // a swizzle ps.1.1 has not
        {kPs, 1, 0x80030000, 0x90E40000, kEnd},             // write mask .rg
        {kPs, 0x42, 0xB00F0004, 1, 0x800F0000, 0xB0E40004, kEnd},  // t4
        {kPs, 0x51, 0xA00F0000, 0, 0, 0},                   // def cut short
    };
    for (size_t i = 0; i < bad.size(); i++) EXPECT_FALSE(decodes(bad[i])) << i;
    // vs.1.1 has 128 instruction slots; the matrix macros take one per row.
    std::vector<DWORD> slots = {kVs};
    for (int i = 0; i < 31; i++) slots.insert(slots.end(), {20, 0x800F0000, kV0, 0xA0E40000});
    slots.insert(slots.end(), {kMovPos, kPosDst, kV0});
    for (int i = 0; i < 3; i++) slots.insert(slots.end(), {1, 0x800F0001, kV0});
    slots.push_back(kEnd);
    EXPECT_TRUE(decodes(slots));
    slots.insert(slots.end() - 1, {1, 0x800F0001, kV0});
    EXPECT_FALSE(decodes(slots));
    // The bound on a function without an end.
    std::vector<DWORD> endless(PL_SHADER_MAX_TOKENS + 8, 0);
    endless[0] = kVs;
    EXPECT_FALSE(decodes(endless));
}

TEST(ShaderAsm, DeclarationChecks) {
    const DWORD pos = D3DVSD_REG(0, D3DVSDT_FLOAT3);
    auto decodes = [](std::vector<DWORD> t, u32 maxRegs = 16) {
        PlShaderDecl d;
        return pl_ShaderDeclDecode(t.data(), t.size(), maxRegs, &d);
    };
    // Two streams, a skip, a constant and extension data; offsets per stream.
    const std::vector<DWORD> good = {D3DVSD_STREAM(0), pos, D3DVSD_SKIP(2), D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                                     D3DVSD_STREAM(3), D3DVSD_REG(7, D3DVSDT_FLOAT2), D3DVSD_CONST(95, 1),
                                     0x3F800000, 0, 0, 0x40000000, 0xA1000000, 0x1234, D3DVSD_NOP(), D3DVSD_END()};
    PlShaderDecl d;
    ASSERT_TRUE(pl_ShaderDeclDecode(good.data(), good.size(), 16, &d));
    ASSERT_EQ(d.elements.size(), 3u);
    EXPECT_EQ(d.elements[1].offset, 20u);
    EXPECT_EQ(d.elements[2].stream, 3u);
    EXPECT_EQ(d.elements[2].offset, 0u);
    EXPECT_EQ(d.streamBytes[0], 24u);
    EXPECT_EQ(d.streamBytes[3], 8u);
    ASSERT_EQ(d.constants.size(), 1u);
    EXPECT_EQ(d.constants[0].reg, 95u);
    EXPECT_EQ(d.constants[0].v[3], 2.0f);
    EXPECT_EQ(d.tokens.size(), good.size());

    std::vector<DWORD> longStream = {D3DVSD_STREAM(0)};
    for (int i = 0; i < 1100; i++) longStream.push_back(D3DVSD_SKIP(15));
    longStream.insert(longStream.end(), {pos, D3DVSD_END()});
    const std::vector<std::vector<DWORD>> bad = {
        {D3DVSD_STREAM(0), pos},                                          // no end
        {D3DVSD_STREAM(0), pos, 0xFFFFFFFE},                              // an end token with other bits
        {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()},  // past the registers allowed
        {D3DVSD_STREAM(0), D3DVSD_REG(31, D3DVSDT_FLOAT3), D3DVSD_END()},
        {D3DVSD_STREAM(0), pos | 0x100, D3DVSD_END()},                    // reserved bits
        {D3DVSD_STREAM(0) | 0x100, pos, D3DVSD_END()},
        {D3DVSD_STREAM(0), pos, 0x60000000, D3DVSD_END()},                // tessellator data
        {D3DVSD_STREAM(0), pos, D3DVSD_CONST(0, 2), 0, 0, 0, 0, D3DVSD_END()},  // constants past the end
        {D3DVSD_STREAM(0), pos, 0xBF000000, D3DVSD_END()},                // extension data past the end
        {D3DVSD_STREAM(0), pos, 0x00000001, D3DVSD_END()},                // a NOP with bits
        longStream,                                                       // a stream past 0xFFFF bytes
    };
    for (size_t i = 0; i < bad.size(); i++) EXPECT_FALSE(decodes(bad[i])) << i;
    EXPECT_TRUE(decodes({D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()}, 17));
    // A declaration must end within its bound.
    std::vector<DWORD> endless(PL_SHADER_MAX_DECL_TOKENS + 4, D3DVSD_NOP());
    endless[0] = D3DVSD_STREAM(0);
    endless[1] = pos;
    endless.back() = D3DVSD_END();
    EXPECT_FALSE(decodes(endless));
}
