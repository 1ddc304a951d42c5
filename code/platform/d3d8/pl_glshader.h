// Inside the platform layer only: vertex and pixel shader programs of the Direct3D-8-shaped
// device. Function tokens (vs.1.0/1.1, ps.1.0/1.1) are decoded and checked once, kept by
// a serial that equal functions share, and turned into GLSL when a program that uses them
// is linked. The GLSL meets the fixed-function halves through the same varyings: v_diffuse,
// v_specular, v_fog and v_tex0..7 (per texture stage).
//
// Nothing here needs OpenGL, so the fuzz targets and tests can drive the decoder and the
// translators directly.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/pl_glsltext.h"

constexpr u32 PL_VS_TEMPS = 12;       // r0-r11
constexpr u32 PL_VS_INPUTS = 16;      // v0-v15
constexpr u32 PL_VS_CONSTS = 96;      // c0-c95, as the caps report
constexpr u32 PL_VS_TEXCOORDS = 8;    // oT0-oT7
constexpr u32 PL_PS_TEMPS = 2;        // r0-r1
constexpr u32 PL_PS_INPUTS = 2;       // v0-v1
constexpr u32 PL_PS_CONSTS = 8;       // c0-c7
constexpr u32 PL_PS_TEXTURES = 4;     // t0-t3
constexpr u32 PL_VS_MAX_SLOTS = 128;  // instruction slots of a vs.1.1 function
constexpr u32 PL_SHADER_MAX_TOKENS = 0x10000;  // a function must end within this many

// Uniforms of shader programs beyond the fixed-function block: the vertex constants with
// the user clip planes after them (clip space), and the pixel constants. Their locations
// lie after the fixed-function block's (checked where the block is known).
constexpr u32 PL_SHADER_VC_LOCATION = 512;
constexpr u32 PL_SHADER_VC_COUNT = PL_VS_CONSTS + 6;
constexpr u32 PL_SHADER_PC_LOCATION = 640;

struct PlShaderDst {
    u8 type;   // D3DSPR_*
    u16 num;
    u8 mask;   // bit i: component i written
    bool sat;
    i8 shift;  // result times 2^shift (-1, 0, 1, 2)
};

struct PlShaderSrc {
    u8 type;
    u16 num;
    u8 swizzle;  // 2 bits per component, x first
    u8 mod;      // D3DSPSM_* >> D3DSP_SRCMOD_SHIFT
    bool relative;  // c[a0.x + num]
};

struct PlShaderInstr {
    u16 op;  // D3DSIO_*
    bool coissue;
    bool hasDst;
    u8 srcCount;
    PlShaderDst dst;
    PlShaderSrc src[3];
    float def[4];  // D3DSIO_DEF
};

struct PlShaderCode {
    bool pixel = false;
    u8 major = 0, minor = 0;
    std::vector<PlShaderInstr> instrs;
    std::vector<DWORD> tokens;  // the function as given, through its end token
    // Vertex shaders: input registers read, output registers written.
    u32 inputMask = 0;
    bool writesFog = false, writesPointSize = false;
    // Pixel shaders: stages whose texture coordinates are read, stages sampled, colours read.
    u8 coordMask = 0, sampleMask = 0;
    bool readsDiffuse = false, readsSpecular = false;
};

// Decodes and checks a function of at most maxTokens tokens (the end token included).
// False with the reason and the index of the failing instruction (-1: none) otherwise.
bool pl_ShaderDecode(const DWORD* tokens, size_t maxTokens, PlShaderCode* out, std::string* error,
                     int* failedInstr);

// A stream declaration (CreateVertexShader): the elements it places, the bytes each stream
// is read to, and the constants it loads. Refused (false) when it does not end within
// maxTokens, names a register at or past maxRegs, places one register twice, has an
// unknown token or element type, or runs a stream past 0xFFFF bytes.
struct PlShaderDeclElement {
    u8 stream;
    u8 reg;
    u8 type;  // D3DVSDT_*
    u16 offset;
};
struct PlShaderDecl {
    std::vector<PlShaderDeclElement> elements;
    u16 streamBytes[16]{};
    struct Const {
        u32 reg;
        float v[4];
    };
    std::vector<Const> constants;
    std::vector<DWORD> tokens;  // the declaration as given, through its end token
};
constexpr u32 PL_SHADER_MAX_DECL_TOKENS = 4096;
bool pl_ShaderDeclDecode(const DWORD* tokens, size_t maxTokens, u32 maxRegs, PlShaderDecl* out);
// Bytes of one element of a D3DVSDT_* type; 0 for types that do not exist.
u32 pl_ShaderDeclElementBytes(u8 type);

// What a vertex shader's GLSL depends on besides the function.
struct PlShaderVertexEnv {
    bool flatShade;
    u8 clipPlanes;  // bit i: user clip plane i, in clip space
};
std::string pl_ShaderVertexGlsl(const PlShaderCode& vs, const PlShaderVertexEnv& env);

// What a pixel shader's GLSL depends on besides the function: the texture of each stage
// (PL_TEX_* numbers: 0 none, 1 2-D, 2 cube), the projected division of tex, fog and the
// alpha test (PL_FOG_* and D3DCMP_* as in the program key).
struct PlShaderPixelEnv {
    u8 target[PL_PS_TEXTURES];
    u8 projected[PL_PS_TEXTURES];  // D3DTTFF_COUNTn of a projected stage, 0: none
    bool flatShade;
    u8 fogSource, fogFormula, fogW;
    u8 alphaFunc;
};
std::string pl_ShaderPixelGlsl(const PlShaderCode& ps, const PlShaderPixelEnv& env);

// Functions by serial. Equal functions share one serial while any shader object holds it;
// a serial is never handed out again.
u32 pl_ShaderAcquire(const PlShaderCode& code);
// True when that was the last holder (programs built on the serial may go).
bool pl_ShaderRelease(u32 serial);
std::shared_ptr<const PlShaderCode> pl_ShaderFind(u32 serial);

// From the fixed-function programs (d3d8_program.cpp).
const std::string& pl_GlslUniforms();
