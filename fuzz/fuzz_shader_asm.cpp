// Shader texts and token streams from outside: every input is assembled as vs.1.1/ps.1.1
// text, and what assembles must pass the token checks the device makes, translate to
// GLSL, and survive being cut short. The same bytes are also read as function tokens and
// as a stream declaration, which must be refused or taken without reading past them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/d3d8/pl_glshader.h"

const char fuzz_TargetName[] = "fuzz_shader_asm";

namespace {

std::vector<DWORD> bufferWords(ID3DXBuffer* b) {
    std::vector<DWORD> w(b->GetBufferSize() / 4);
    if (!w.empty()) std::memcpy(w.data(), b->GetBufferPointer(), w.size() * 4);
    return w;
}

// A function that decoded: its GLSL in the environments that change it.
void translate(const PlShaderCode& code) {
    volatile size_t n = 0;
    if (code.pixel) {
        PlShaderPixelEnv env{};
        for (u8 target : {u8(0), u8(1), u8(2)}) {
            for (u32 i = 0; i < PL_PS_TEXTURES; i++) {
                env.target[i] = target;
                env.projected[i] = u8(target ? 3 + i % 2 : 0);
            }
            env.fogSource = u8(target + 1);
            env.fogFormula = u8(target + 1);
            env.alphaFunc = u8(target * 3);
            n = n + pl_ShaderPixelGlsl(code, env).size();
        }
    } else {
        n = n + pl_ShaderVertexGlsl(code, PlShaderVertexEnv{false, 0}).size();
        n = n + pl_ShaderVertexGlsl(code, PlShaderVertexEnv{true, 0x25}).size();
    }
}

void assembleText(const uint8_t* data, size_t size, DWORD flags) {
    ID3DXBuffer *code = nullptr, *consts = nullptr, *errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(data, UINT(size), flags, &consts, &code, &errors);
    if (hr != D3D_OK) {
        fuzz_Check(!code && !consts, "a refused text left a function");
        fuzz_Check(errors && errors->GetBufferSize() > 0, "a refused text without errors");
        const char* e = static_cast<const char*>(errors->GetBufferPointer());
        fuzz_Check(e[errors->GetBufferSize() - 1] == '\0', "errors not ended");
        fuzz_Check(errors->Release() == 0, "errors still referenced");
        return;
    }
    fuzz_Check(code && !errors, "an assembled text without its function");
    const std::vector<DWORD> tokens = bufferWords(code);
    fuzz_Check(code->Release() == 0, "function still referenced");
    PlShaderCode decoded;
    std::string why;
    const bool ok = pl_ShaderDecode(tokens.data(), tokens.size(), &decoded, &why, nullptr);
    if (!(flags & D3DXASM_SKIPVALIDATION)) {
        fuzz_Check(ok, "an assembled function fails the device's checks");
        fuzz_Check(decoded.tokens == tokens, "decoded function differs from the tokens");
    }
    if (ok) {
        translate(decoded);
        // Cut short it has no end token.
        PlShaderCode cut;
        fuzz_Check(!pl_ShaderDecode(tokens.data(), tokens.size() - 1, &cut, nullptr, nullptr), "cut function taken");
    }
    if (consts) {
        // Vertex shader constants go into a declaration, which must take them.
        std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3)};
        const std::vector<DWORD> c = bufferWords(consts);
        decl.insert(decl.end(), c.begin(), c.end());
        decl.push_back(D3DVSD_END());
        PlShaderDecl d;
        fuzz_Check(pl_ShaderDeclDecode(decl.data(), decl.size(), PL_VS_INPUTS, &d), "def constants not a declaration");
        fuzz_Check(consts->Release() == 0, "constants still referenced");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    assembleText(data, size, 0);
    if (size % 2) assembleText(data, size, D3DXASM_SKIPVALIDATION);

    // The bytes as tokens, exactly as long as the input.
    std::vector<DWORD> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    PlShaderCode code;
    if (pl_ShaderDecode(words.data(), words.size(), &code, nullptr, nullptr)) {
        fuzz_Check(!code.tokens.empty() && code.tokens.back() == D3DVS_END(), "function taken without its end");
        translate(code);
    }
    PlShaderDecl decl;
    if (pl_ShaderDeclDecode(words.data(), words.size(), PL_VS_INPUTS, &decl)) {
        fuzz_Check(!decl.tokens.empty() && decl.tokens.back() == D3DVSD_END(), "declaration taken without its end");
        fuzz_Check(!decl.elements.empty() && decl.elements.size() <= PL_VS_INPUTS, "declaration elements");
    }
    return 0;
}
