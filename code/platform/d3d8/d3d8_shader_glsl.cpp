// Decoded vs.1.x and ps.1.x functions as GLSL, instruction by instruction with the
// documented semantics: every instruction reads its sources before it writes, write masks
// and swizzles as given; pixel shader registers keep the ps.1.x range of [-1, 1].
#include <string>

#include "platform/d3d8/pl_glshader.h"

namespace {

std::string str(u32 v) { return pl_GlslUint(v); }

template <class... A>
std::string cat(const A&... parts) {
    return pl_GlslCat(parts...);
}

const char kComp[] = "xyzw";

// Bit i of the mask stands for component i, so 0x5 gives ".xz". A full mask gives no suffix, and
// callers put the same text on both sides of an assignment so that the component counts match.
std::string maskText(u8 mask) {
    if (mask == 0xF) return "";
    std::string m = ".";
    for (u32 i = 0; i < 4; i++)
        if (mask & (1u << i)) m += kComp[i];
    return m;
}

// Two bits choose each component, the lowest pair first: 0xE4 is 11 10 01 00, the identity, and
// needs no suffix, while 0xFF gives ".wwww". Four letters are written otherwise, so the operand
// stays a vec4.
std::string swizzleText(u8 sw) {
    if (sw == 0xE4) return "";
    std::string s = ".";
    for (u32 i = 0; i < 4; i++) s += kComp[(sw >> (2 * i)) & 3];
    return s;
}

// The decoded modifier is kept shifted down, so it is shifted back up to compare with the SDK
// constants. Results are parenthesised because callers put them next to operators of higher
// precedence.
std::string applyMod(const std::string& e, u8 mod) {
    switch (mod << D3DSP_SRCMOD_SHIFT) {
        case D3DSPSM_NEG: return "(-" + e + ")";
        case D3DSPSM_BIAS: return "(" + e + " - 0.5)";
        case D3DSPSM_BIASNEG: return "(0.5 - " + e + ")";
        // Spreads [0, 1] over [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5.
        case D3DSPSM_SIGN: return "(2.0 * " + e + " - 1.0)";
        case D3DSPSM_SIGNNEG: return "(1.0 - 2.0 * " + e + ")";
        case D3DSPSM_COMP: return "(1.0 - " + e + ")";
        default: return e;
    }
}

// A vec4 literal of four floats.
std::string vec4Literal(const float v[4]) {
    return cat("vec4(", pl_GlslFloat(v[0]), ", ", pl_GlslFloat(v[1]), ", ", pl_GlslFloat(v[2]), ", ",
               pl_GlslFloat(v[3]), ")");
}

// ---------------------------------------------------------------------------------------
// Vertex shaders

std::string vsRegister(const PlShaderSrc& s, u32 offset) {
    // Only constants use the offset; the other register kinds ignore it.
    switch (s.type) {
        case D3DSPR_TEMP: return cat("r", str(s.num));
        case D3DSPR_INPUT: return cat("a_v", str(s.num));
        case D3DSPR_CONST:
            // The index is known only when the shader runs, so the range check is left to the
            // generated vcRel. A source c[a0 + 4] with offset 2 becomes vcRel(a0 + 6).
            if (s.relative) return cat("vcRel(a0 + ", str(s.num + offset), ")");
            // A fixed index is checked here instead. The limit is PL_VS_CONSTS and not the size of
            // u_vc, because the entries from PL_VS_CONSTS up hold the clip planes and must not be
            // readable as constants.
            return s.num + offset < PL_VS_CONSTS ? cat("u_vc[", str(s.num + offset), "]") : "vec4(0.0)";
        default: return "vec4(0.0)";
    }
}

// A source with its swizzle and modifier; offset moves to the following registers (the rows
// of the matrix instructions).
std::string vsSource(const PlShaderSrc& s, u32 offset = 0) {
    return applyMod(vsRegister(s, offset) + swizzleText(s.swizzle), s.mod);
}

// Registers with no output of their own go to o_unused, which main declares, so that the generated
// assignment still compiles. The address register does not come this way; the instruction loop
// handles it first.
std::string vsDest(const PlShaderDst& d) {
    switch (d.type) {
        case D3DSPR_TEMP: return cat("r", str(d.num));
        case D3DSPR_RASTOUT: return d.num == D3DSRO_POSITION ? "o_pos" : d.num == D3DSRO_FOG ? "o_fog" : "o_pts";
        case D3DSPR_ATTROUT: return cat("o_d", str(d.num));
        case D3DSPR_TEXCRDOUT: return cat("o_t", str(d.num));
        default: return "o_unused";
    }
}

// GLSL leaves division by zero and the logarithm of zero undefined, so these functions test for
// zero and return an infinity built from its bit pattern. d_expp returns the whole power, the
// fraction, a power with its low 8 mantissa bits cleared, and 1: for 2.5 that is 4, 0.5, about
// 5.657 and 1. d_logp splits the float's bits: 10 is 1.25 times 2 to the 3rd, which gives 3, 1.25,
// about 3.32 and 1. d_lit limits the exponent before pow and leaves both light terms at zero when
// s.x is not positive.
const char kVsHelpers[] =
    "const float INF = uintBitsToFloat(0x7F800000u);\n"

    "float d_rcp(float f) { return f == 1.0 ? 1.0 : f == 0.0 ? INF : 1.0 / f; }\n"
    "float d_rsq(float f) { f = abs(f); return f == 1.0 ? 1.0 : f == 0.0 ? INF : 1.0 / sqrt(f); }\n"
    "float d_log(float f) { f = abs(f); return f != 0.0 ? log2(f) : -INF; }\n"
    "vec4 d_expp(float w) {\n"
    "    float v = floor(w);\n"
    "    return vec4(exp2(v), w - v, uintBitsToFloat(floatBitsToUint(exp2(w)) & 0xFFFFFF00u), 1.0);\n"
    "}\n"
    "vec4 d_logp(float w) {\n"
    "    float v = abs(w);\n"
    "    if (v == 0.0) return vec4(-INF, 1.0, -INF, 1.0);\n"
    "    uint b = floatBitsToUint(v);\n"
    "    return vec4(float(int(b >> 23) - 127), uintBitsToFloat((b & 0x7FFFFFu) | 0x3F800000u), log2(v), 1.0);\n"
    "}\n"
    "vec4 d_lit(vec4 s) {\n"
    "    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "    float p = clamp(s.w, -127.9961, 127.9961);\n"
    "    if (s.x > 0.0) {\n"
    "        d.y = s.x;\n"
    "        if (s.y > 0.0) d.z = pow(s.y, p);\n"
    "    }\n"
    "    return d;\n"
    "}\n";

// The arithmetic both shader kinds have, on sources already written out by `a`.
template <class Source>
std::string sharedArithmetic(u32 op, const Source& a) {
    // The text comes back without outer parentheses, so a caller that applies another operator to
    // it has to add them, as the pixel shader loop does before scaling.
    switch (op) {
        case D3DSIO_MOV: return a(0);
        case D3DSIO_ADD: return cat(a(0), " + ", a(1));
        case D3DSIO_SUB: return cat(a(0), " - ", a(1));
        case D3DSIO_MUL: return cat(a(0), " * ", a(1));
        case D3DSIO_MAD: return cat(a(0), " * ", a(1), " + ", a(2));
        // The inner parentheses let .xyz apply to a whole operand even when its modifier made it
        // an expression. The outer vec4 copies the scalar to all components, so that a write mask
        // can pick any of them.
        case D3DSIO_DP3: return cat("vec4(dot((", a(0), ").xyz, (", a(1), ").xyz))");
        default: return "vec4(0.0)";
    }
}

std::string vsExpression(const PlShaderInstr& in) {
    const PlShaderSrc* s = in.src;
    auto a = [&](u32 i) { return vsSource(s[i]); };
    // Scalar instructions read the w component after the swizzle. A replicating swizzle therefore
    // selects the wanted one: r0.xxxx.w is r0.x, and a source without a swizzle gives its w.
    auto scalar = [&](u32 i) { return a(i) + ".w"; };
    // Writes one dot product for each of n rows, where size says whether three or four components
    // take part. Components past the last row are filled with 0.0 to complete the vec4, and
    // producedMask keeps them from being stored.
    auto rows = [&](u32 n, u32 size) {
        std::string e = "vec4(";
        for (u32 r = 0; r < 4; r++) {
            if (r) e += ", ";
            if (r >= n) {
                e += "0.0";
                continue;
            }
            // The matrix lies in consecutive registers from source 1 on, so row r is the same
            // operand moved by r: a matrix at c4 is read from c4, c5, c6 and c7.
            const std::string row = vsSource(s[1], r);
            e += size == 4 ? cat("dot(", a(0), ", ", row, ")") : cat("dot((", a(0), ").xyz, (", row, ").xyz)");
        }
        return e + ")";
    };
    switch (in.op) {
        case D3DSIO_MOV:
        case D3DSIO_ADD:
        case D3DSIO_SUB:
        case D3DSIO_MUL:
        case D3DSIO_MAD:
        case D3DSIO_DP3: return sharedArithmetic(in.op, a);
        case D3DSIO_DP4: return cat("vec4(dot(", a(0), ", ", a(1), "))");
        case D3DSIO_MIN: return cat("min(", a(0), ", ", a(1), ")");
        case D3DSIO_MAX: return cat("max(", a(0), ", ", a(1), ")");
        // The comparison gives a bvec4, and the vec4 constructor turns true into 1.0 and false
        // into 0.0.
        case D3DSIO_SLT: return cat("vec4(lessThan(", a(0), ", ", a(1), "))");
        case D3DSIO_SGE: return cat("vec4(greaterThanEqual(", a(0), ", ", a(1), "))");
        case D3DSIO_RCP: return cat("vec4(d_rcp(", scalar(0), "))");
        case D3DSIO_RSQ: return cat("vec4(d_rsq(", scalar(0), "))");
        case D3DSIO_EXP: return cat("vec4(exp2(", scalar(0), "))");
        case D3DSIO_LOG: return cat("vec4(d_log(", scalar(0), "))");
        // This helper and the next two return a different value in each component, so they are not
        // wrapped in vec4() as the scalar results above are.
        case D3DSIO_EXPP: return cat("d_expp(", scalar(0), ")");
        case D3DSIO_LOGP: return cat("d_logp(", scalar(0), ")");
        case D3DSIO_LIT: return cat("d_lit(", a(0), ")");
        // With (*, d*d, d*d, *) and (*, 1/d, *, 1/d) as sources this gives (1, d, d*d, 1/d), the
        // terms needed for distance attenuation.
        case D3DSIO_DST: return cat("vec4(1.0, (", a(0), ").y * (", a(1), ").y, (", a(0), ").z, (", a(1), ").w)");
        case D3DSIO_FRC: return cat("fract(", a(0), ")");
        case D3DSIO_M4x4: return rows(4, 4);
        // The instruction name gives the vector size first and the row count second, while rows
        // takes the row count first: m4x3 is three rows of four components.
        case D3DSIO_M4x3: return rows(3, 4);
        case D3DSIO_M3x4: return rows(4, 3);
        case D3DSIO_M3x3: return rows(3, 3);
        case D3DSIO_M3x2: return rows(2, 3);
        default: return "vec4(0.0)";
    }
}

// Components the matrix instructions produce; the rest of a mask stays as it was.
u8 producedMask(u16 op) {
    switch (op) {
        case D3DSIO_M4x3:
        case D3DSIO_M3x3: return 0x7;
        case D3DSIO_M3x2: return 0x3;
        default: return 0xF;
    }
}

// ---------------------------------------------------------------------------------------
// Pixel shaders

std::string psRegister(const PlShaderSrc& s) {
    // Constants are named c0 upward and not u_pc, because main copies each into a clamped local
    // first. An expression then needs no knowledge of whether a value came from a def or from the
    // device.
    switch (s.type) {
        case D3DSPR_TEMP: return cat("r", str(s.num));
        case D3DSPR_INPUT: return cat("v", str(s.num));
        case D3DSPR_CONST: return cat("c", str(s.num));
        case D3DSPR_TEXTURE: return cat("t", str(s.num));
        default: return "vec4(0.0)";
    }
}

std::string psSource(const PlShaderSrc& s) { return applyMod(psRegister(s) + swizzleText(s.swizzle), s.mod); }

std::string psDest(const PlShaderDst& d) { return cat(d.type == D3DSPR_TEXTURE ? "t" : "r", str(d.num)); }

std::string psExpression(const PlShaderInstr& in) {
    auto a = [&](u32 i) { return psSource(in.src[i]); };
    switch (in.op) {
        case D3DSIO_MOV:
        case D3DSIO_ADD:
        case D3DSIO_SUB:
        case D3DSIO_MUL:
        case D3DSIO_MAD:
        case D3DSIO_DP3: return sharedArithmetic(in.op, a);
        // mix takes its weight last, so the operands are reversed. With 0.25 in source 0 the
        // result is a quarter of source 1 and three quarters of source 2.
        case D3DSIO_LRP: return cat("mix(", a(2), ", ", a(1), ", ", a(0), ")");
        // A boolean selector makes mix choose per component without blending. The comparison is
        // strict, so exactly 0.5 selects source 2.
        case D3DSIO_CND: return cat("mix(", a(2), ", ", a(1), ", greaterThan(", a(0), ", vec4(0.5)))");
        default: return "vec4(0.0)";
    }
}

}  // namespace

std::string pl_ShaderVertexGlsl(const PlShaderCode& vs, const PlShaderVertexEnv& env) {
    const std::string interp = env.flatShade ? "flat " : "";
    // Holds the highest enabled plane plus one, not the number of planes, because a plane keeps
    // its own index in gl_ClipDistance. With only plane 2 enabled the count is 3, and entries 0
    // and 1 need a filler value.
    u32 clipCount = 0;
    for (u32 i = 0; i < 6; i++)
        if (env.clipPlanes & (1u << i)) clipCount = i + 1;
    std::string s = "#version 450 core\n";
    // The shared uniform text has to stand before main, which uses u_pixelOffset from it.
    s += pl_GlslUniforms();
    s += cat("layout(location = ", str(PL_SHADER_VC_LOCATION), ") uniform vec4 u_vc[", str(PL_SHADER_VC_COUNT), "];\n");
    // Only inputs the shader reads are declared. The attribute location equals the register
    // number, so the vertex array set-up has to use the same numbering.
    for (u32 i = 0; i < PL_VS_INPUTS; i++)
        if (vs.inputMask & (1u << i)) s += cat("layout(location = ", str(i), ") in vec4 a_v", str(i), ";\n");
    // Every varying a fixed-function or shader pixel half may read.
    s += interp + "out vec4 v_diffuse;\n";
    s += interp + "out vec4 v_specular;\n";
    s += "out float v_fog;\n";
    for (u32 i = 0; i < PL_VS_TEXCOORDS; i++) s += cat("out vec4 v_tex", str(i), ";\n");
    if (clipCount) s += cat("out float gl_ClipDistance[", str(clipCount), "];\n");
    // The helpers and vcRel have to precede main, and vcRel has to follow the declaration of u_vc,
    // since GLSL requires a name to be declared before its use.
    s += kVsHelpers;
    // Relative reads outside the constant registers give zero.
    s += cat("vec4 vcRel(int i) { return i >= 0 && i < ", str(PL_VS_CONSTS), " ? u_vc[i] : vec4(0.0); }\n");
    s += "void main() {\n";
    // An uninitialised GLSL variable has an undefined value; zeroing the temporaries gives a read
    // before the first write a fixed result.
    for (u32 i = 0; i < PL_VS_TEMPS; i++) s += cat("    vec4 r", str(i), " = vec4(0.0);\n");
    s += "    int a0 = 0;\n";
    // Outputs a shader leaves alone: white diffuse, black specular, no fog, (0, 0, 0, 1).
    s += "    vec4 o_pos = vec4(0.0, 0.0, 0.0, 1.0), o_d0 = vec4(1.0), o_d1 = vec4(0.0);\n";
    s += "    vec4 o_fog = vec4(1.0), o_pts = vec4(1.0), o_unused = vec4(0.0);\n";
    for (u32 i = 0; i < PL_VS_TEXCOORDS; i++) s += cat("    vec4 o_t", str(i), " = vec4(0.0, 0.0, 0.0, 1.0);\n");
    for (const PlShaderInstr& in : vs.instrs) {
        if (!in.hasDst || in.op == D3DSIO_NOP) continue;
        // The address register is an int, so it gets its own form and skips the mask handling
        // below. floor is needed because int() cuts toward zero: -0.5 has to become -1, not 0.
        if (in.dst.type == D3DSPR_ADDR) {
            // vs.1.1 loads the address register rounded down.
            s += cat("    a0 = int(floor((", vsSource(in.src[0]), ").x));\n");
            continue;
        }
        // An m4x3 written with a full mask ends up with 0xF & 0x7 = 0x7, so the w of its
        // destination keeps its earlier value.
        const u8 mask = u8(in.dst.mask & producedMask(in.op));
        // With no component left there is nothing to store, and the mask text would be a lone dot,
        // which is not GLSL.
        if (!mask) continue;
        // The whole result goes into q before any component is stored, so an instruction may
        // overwrite its own source, as in m4x4 r0, r0, c0. The braces limit q to one instruction,
        // and the name can be used again by the next.
        const std::string m = maskText(mask);
        s += cat("    { vec4 q = ", vsExpression(in), "; ", vsDest(in.dst), m, " = q", m, "; }\n");
    }
    s += "    gl_Position = o_pos;\n";
    // The offset is multiplied by w because the later perspective divide removes that factor.
    // Every vertex then moves by the same distance on screen whatever its depth.
    s += "    gl_Position.xy += u_pixelOffset.xy * gl_Position.w;\n";
    // Clamping happens here, before interpolation, so an overbright vertex does not carry its
    // excess across the triangle.
    s += "    v_diffuse = clamp(o_d0, 0.0, 1.0);\n";
    s += "    v_specular = clamp(o_d1, 0.0, 1.0);\n";
    s += "    v_fog = clamp(o_fog.x, 0.0, 1.0);\n";
    for (u32 i = 0; i < PL_VS_TEXCOORDS; i++) s += cat("    v_tex", str(i), " = o_t", str(i), ";\n");
    // OpenGL leaves the result undefined for a point size of zero or less, hence the small
    // positive minimum.
    if (vs.writesPointSize) s += "    gl_PointSize = max(o_pts.x, 1.0 / 64.0);\n";
    // Each entry below clipCount needs a value, because an unwritten clip distance is undefined. A
    // plane that is off gets 1.0, which clips nothing. The distance uses o_pos, the position
    // before the pixel offset is added.
    for (u32 i = 0; i < clipCount; i++) {
        if (env.clipPlanes & (1u << i))
            s += cat("    gl_ClipDistance[", str(i), "] = dot(o_pos, u_vc[", str(PL_VS_CONSTS + i), "]);\n");
        else
            s += cat("    gl_ClipDistance[", str(i), "] = 1.0;\n");
    }
    s += "}\n";
    return s;
}

std::string pl_ShaderPixelGlsl(const PlShaderCode& ps, const PlShaderPixelEnv& env) {
    const std::string interp = env.flatShade ? "flat " : "";
    const bool fogVarying = env.fogSource == 1 || env.fogSource == 2;  // PL_FOG_VERTEX, PL_FOG_SPECULAR
    std::string s = "#version 450 core\n";
    s += pl_GlslUniforms();
    s += cat("layout(location = ", str(PL_SHADER_PC_LOCATION), ") uniform vec4 u_pc[", str(PL_PS_CONSTS), "];\n");
    // The vertex half writes these varyings in any case; an output that the pixel half does not
    // declare is allowed, so only those read appear here.
    if (ps.readsDiffuse) s += interp + "in vec4 v_diffuse;\n";
    if (ps.readsSpecular) s += interp + "in vec4 v_specular;\n";
    if (fogVarying) s += "in float v_fog;\n";
    for (u32 i = 0; i < PL_PS_TEXTURES; i++) {
        // Coordinates and samplers have separate masks because an instruction may need just one of
        // them: a matrix pad row reads coordinates without sampling, and texreg2ar samples at a
        // position taken from a register.
        if (ps.coordMask & (1u << i)) s += cat("in vec4 v_tex", str(i), ";\n");
        if ((ps.sampleMask & (1u << i)) && env.target[i])
            s += cat("layout(binding = ", str(i), ") uniform ", env.target[i] == 2 ? "samplerCube" : "sampler2D", " u_tex",
                     str(i), ";\n");
    }
    s += "layout(location = 0) out vec4 o_colour;\n";
    // A stage without a texture reads opaque black, as in the fixed-function stages.
    for (u32 i = 0; i < PL_PS_TEXTURES; i++) {
        // The sampling functions all take a vec3, so the instruction code below does not depend on
        // the kind of texture bound. A 2D texture ignores the third component, and a stage without
        // a texture has no sampler to refer to.
        if (!(ps.sampleMask & (1u << i))) continue;
        s += cat("vec4 sample", str(i), "(vec3 c) { return ");
        if (env.target[i] == 2)
            s += cat("texture(u_tex", str(i), ", c)");
        else if (env.target[i] == 1)
            s += cat("texture(u_tex", str(i), ", c.xy)");
        else
            s += "vec4(0.0, 0.0, 0.0, 1.0)";
        s += "; }\n";
    }
    s += "void main() {\n";
    s += ps.readsDiffuse ? "    vec4 v0 = clamp(v_diffuse, 0.0, 1.0);\n" : "    vec4 v0 = vec4(0.0);\n";
    s += ps.readsSpecular ? "    vec4 v1 = clamp(v_specular, 0.0, 1.0);\n" : "    vec4 v1 = vec4(0.0);\n";
    // Constants in the ps.1.x range; def values take the place of the device's registers.
    bool defined[PL_PS_CONSTS] = {};
    for (const PlShaderInstr& in : ps.instrs) {
        // The first def of a register wins and later ones are skipped, since a second declaration
        // of the same local would not compile. The range test comes before the array is indexed.
        if (in.op != D3DSIO_DEF || in.dst.num >= PL_PS_CONSTS || defined[in.dst.num]) continue;
        defined[in.dst.num] = true;
        s += cat("    vec4 c", str(in.dst.num), " = clamp(", vec4Literal(in.def), ", -1.0, 1.0);\n");
    }
    for (u32 i = 0; i < PL_PS_CONSTS; i++)
        if (!defined[i]) s += cat("    vec4 c", str(i), " = clamp(u_pc[", str(i), "], -1.0, 1.0);\n");
    s += "    vec4 r0 = vec4(0.0), r1 = vec4(0.0);\n";
    s += "    vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n";
    // The pad rows of a matrix sequence are kept here until the instruction that ends the sequence
    // uses them, so they are declared outside the per-instruction blocks.
    s += "    float row0 = 0.0, row1 = 0.0;\n";

    const size_t n = ps.instrs.size();
    for (size_t k = 0; k < n; k++) {
        const PlShaderInstr& in = ps.instrs[k];
        if (in.op == D3DSIO_DEF || in.op == D3DSIO_NOP) continue;
        // For the texture instructions one number names the destination register, the coordinate
        // set and the sampler stage.
        const u32 d = in.dst.num;
        const std::string D = str(d), t = cat("t", D), tc = cat("v_tex", D);
        const std::string src0 = in.srcCount ? psSource(in.src[0]) : std::string();
        // In this switch a continue goes on to the next instruction, while break leads to the
        // arithmetic code below. A new texture case therefore has to end in continue.
        switch (in.op) {
            case D3DSIO_TEX: {
                std::string c = tc;
                // A count from 1 to 4 names the component to divide by: 3 gives (v_tex0 /
                // v_tex0.z). Other values leave the coordinates undivided.
                const u32 count = d < PL_PS_TEXTURES ? env.projected[d] : 0;
                if (count >= 1 && count <= 4) c = cat("(", tc, " / ", tc, ".", std::string(1, kComp[count - 1]), ")");
                s += cat("    ", t, " = sample", D, "((", c, ").xyz);\n");
                continue;
            }
            case D3DSIO_TEXCOORD: s += cat("    ", t, " = vec4(clamp(", tc, ".xyz, 0.0, 1.0), 1.0);\n"); continue;
            // Tests the interpolated coordinates themselves and not the t register, whose texcoord
            // copy is clamped at zero and could not show a negative value.
            case D3DSIO_TEXKILL: s += cat("    if (any(lessThan(", tc, ".xyz, vec3(0.0)))) discard;\n"); continue;
            case D3DSIO_TEXBEM:
            case D3DSIO_TEXBEML: {
                // The matrix is packed as x, y, z, w for 00, 01, 10, 11, so u gains x * r + z * g
                // and v gains y * r + w * g. With (0.1, 0, 0, 0.1) and a source of (0.5, -0.5) the
                // coordinates move by (0.05, -0.05).
                const std::string b = cat("u_bumpMatrix(", D, ")"), e = cat("(", src0, ")");
                s += cat("    ", t, " = sample", D, "(vec3(", tc, ".xy + vec2(", b, ".x * ", e, ".r + ", b, ".z * ", e, ".g, ", b,
                         ".y * ", e, ".r + ", b, ".w * ", e, ".g), ", tc, ".z));\n");
                if (in.op == D3DSIO_TEXBEML) {
                    // The luminance is the source's blue times a scale plus an offset, limited to
                    // [0, 1] before it multiplies the sample.
                    const std::string l = cat("u_bumpLuminance(", D, ")");
                    s += cat("    ", t, " *= clamp(", e, ".b * ", l, ".x + ", l, ".y, 0.0, 1.0);\n");
                }
                continue;
            }
            case D3DSIO_TEXREG2AR: s += cat("    ", t, " = sample", D, "(vec3((", src0, ").ar, 0.0));\n"); continue;
            case D3DSIO_TEXREG2GB: s += cat("    ", t, " = sample", D, "(vec3((", src0, ").gb, 0.0));\n"); continue;
            case D3DSIO_TEXM3x2PAD:
            case D3DSIO_TEXM3x3PAD: {
                // The first pad row of a sequence, or the second of a 3 x 3 one.
                const bool second = k > 0 && ps.instrs[k - 1].op == D3DSIO_TEXM3x3PAD;
                // The choice looks only at the instruction just before, so the two pads of a 3 x 3
                // sequence have to be adjacent for the second to land in row1.
                s += cat("    ", second ? "row1" : "row0", " = dot(", tc, ".xyz, (", src0, ").xyz);\n");
                continue;
            }
            case D3DSIO_TEXM3x2TEX:
                // The stored first row supplies u and this instruction's own dot product supplies
                // v.
                s += cat("    ", t, " = sample", D, "(vec3(row0, dot(", tc, ".xyz, (", src0, ").xyz), 0.0));\n");
                continue;
            case D3DSIO_TEXM3x3TEX:
            case D3DSIO_TEXM3x3SPEC:
            case D3DSIO_TEXM3x3VSPEC: {
                // This instruction is the third row and completes the normal. The opened block
                // keeps nrm, eye and refl local, so a shader can hold more than one such sequence;
                // both ways out below close it.
                s += cat("    {\n        vec3 nrm = vec3(row0, row1, dot(", tc, ".xyz, (", src0, ").xyz));\n");
                if (in.op == D3DSIO_TEXM3x3TEX) {
                    s += cat("        ", t, " = sample", D, "(nrm);\n    }\n");
                    continue;
                }
                // The eye vector comes either from a register or from the w components of the
                // three coordinate sets of the sequence. In the second form d has to be at least
                // 2: stage 3 reads the w of sets 1, 2 and 3.
                if (in.op == D3DSIO_TEXM3x3SPEC)
                    s += cat("        vec3 eye = (", psSource(in.src[1]), ").xyz;\n");
                else
                    s += cat("        vec3 eye = vec3(v_tex", str(d - 2), ".w, v_tex", str(d - 1), ".w, ", tc, ".w);\n");
                // Dividing by the squared length makes a normal of any length work: nrm (0, 0, 2)
                // and eye (0.6, 0, 0.8) give (-0.6, 0, 0.8). The lower limit avoids a division by
                // zero, and a zero normal then gives -eye.
                s += "        vec3 refl = 2.0 * nrm * dot(nrm, eye) / max(dot(nrm, nrm), 1e-30) - eye;\n";
                s += cat("        ", t, " = sample", D, "(refl);\n    }\n");
                continue;
            }
            default: break;
        }
        // Arithmetic: an instruction and the one co-issued with it read before either writes.
        size_t last = k;
        while (last + 1 < n && ps.instrs[last + 1].coissue) last++;
        s += "    {\n";
        for (size_t j = k; j <= last; j++) {
            const PlShaderInstr& a = ps.instrs[j];
            // The parentheses make the scale apply to the whole expression; without them a + b *
            // 2.0 would double only b.
            std::string e = cat("(", psExpression(a), ")");
            if (a.dst.shift == 1) e += " * 2.0";
            if (a.dst.shift == 2) e += " * 4.0";
            if (a.dst.shift == -1) e += " * 0.5";
            // Clamping comes after scaling: 0.4 with a shift of 2 is 1.6 and is stored as 1.0.
            // Saturation raises the lower limit from -1 to 0.
            s += cat("        vec4 q", str(u32(j - k)), " = clamp(", e, a.dst.sat ? ", 0.0, 1.0);\n" : ", -1.0, 1.0);\n");
        }
        for (size_t j = k; j <= last; j++) {
            const PlShaderInstr& a = ps.instrs[j];
            const std::string m = maskText(a.dst.mask);
            s += cat("        ", psDest(a.dst), m, " = q", str(u32(j - k)), m, ";\n");
        }
        s += "    }\n";
        // Steps over the co-issued instructions already written, so that the outer loop does not
        // write them again.
        k = last;
    }

    // r0 is the result of a ps.1.x shader. It may still be as low as -1, so it is brought into
    // colour range before the fog and alpha test text is added.
    s += "    vec4 current = clamp(r0, 0.0, 1.0);\n";
    pl_GlslFogAndAlphaTest(&s, env.fogSource, env.fogFormula, env.fogW != 0, env.alphaFunc);
    s += "    o_colour = current;\n";
    s += "}\n";
    return s;
}
