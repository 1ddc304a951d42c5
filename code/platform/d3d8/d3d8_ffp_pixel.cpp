// The pixel half of the fixed-function pipeline as GLSL: the texture stage cascade with
// every Direct3D 8 operation and argument, the specular add, fog and the alpha test.
//
// Each stage saturates its result, as the hardware of the time did with its fixed-point
// combiners; arguments and results are values in [0, 1].
#include <string>

#include "platform/d3d8/d3d8.h"
#include "platform/internal/pl_glprog.h"

namespace {

// Writes a GLSL fragment shader as text from a program key. pl_GlslFragmentSource declares the
// inputs, fetches all texels, emits one block per stage that updates the current or temp register,
// and closes with specular, fog and the alpha test. pl_FfpOpArgs and pl_FfpStageSamples say which
// arguments and texels an operation reads; computeProgramKey relies on the same answers, which
// keeps key and text in step. A texel variable exists only for stages that sample, and the
// specular variable only where pl_FfpReadsSpecular finds a reader.
bool usesTexture(const PlStageKey& st) {
    auto tex = [](u8 a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    u32 c = pl_FfpOpArgs(st.colorOp), a = pl_FfpOpArgs(st.alphaOp);
    for (u32 i = 0; i < 3; i++) {
        if ((c & (1u << i)) && tex(st.colorArg[i])) return true;
        if ((a & (1u << i)) && tex(st.alphaArg[i])) return true;
    }
    return false;
}

// Each name stands for a vec4, so the callers can append the swizzle they need. The stage number
// matters only for the texture, which is always the stage's own. Unknown selectors read as
// diffuse.
std::string base(u8 arg, u32 stage) {
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_CURRENT: return "current";
        case D3DTA_TEXTURE: return pl_GlslCat("t", pl_GlslUint(stage));
        case D3DTA_TFACTOR: return "u_textureFactor";
        case D3DTA_SPECULAR: return "specular";
        case D3DTA_TEMP: return "temp";
        default: return "diffuse";
    }
}

// A colour argument (vec3) with its modifiers.
std::string colourArg(u8 arg, u32 stage) {
    // Replication comes before the complement: the texture factor with both bits gives (1.0 -
    // u_textureFactor.aaa). An argument is either a plain swizzled name or in parentheses, so
    // operation can join it to others without changing precedence.
    std::string v = base(arg, stage) + ((arg & D3DTA_ALPHAREPLICATE) ? ".aaa" : ".rgb");
    if (arg & D3DTA_COMPLEMENT) v = "(1.0 - " + v + ")";
    return v;
}

// An alpha argument (float) with its complement.
std::string alphaArg(u8 arg, u32 stage) {
    // Alpha replicate needs no handling here, since the value already is the alpha.
    std::string v = base(arg, stage) + ".a";
    if (arg & D3DTA_COMPLEMENT) v = "(1.0 - " + v + ")";
    return v;
}

// The documented formula of an operation. a0 to a2 are the arguments; alpha1 is the alpha
// of argument 1 (for the operations that mix it into the colour); c0 to c2 the colour
// forms of the arguments (for the dot product on the alpha side); one is the scalar or
// vector type's one.
std::string operation(u8 op, u32 stage, const std::string& a0, const std::string& a1, const std::string& a2,
                      const std::string& alpha1, const std::string& dot, const std::string& passThrough) {
    const std::string t = pl_GlslCat("t", pl_GlslUint(stage));
    // The text comes back without outer parentheses, as a whole argument for clamp; a caller that
    // multiplied it would have to add them. The same formulas serve vec3 and float because GLSL
    // applies the operators to each component.
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
        case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
        case D3DTOP_ADD: return a1 + " + " + a2;
        // Subtracting 0.5 makes the second argument a signed offset: 0.5 changes nothing, 0.75
        // adds a quarter.
        case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
        case D3DTOP_SUBTRACT: return a1 + " - " + a2;
        // The sum less the product cannot pass 1 for arguments in range: 0.5 and 0.5 give 0.75.
        case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return a1 + " * diffuse.a + " + a2 + " * (1.0 - diffuse.a)";
        // Names the texel of this stage even if no argument does, which is why pl_FfpStageSamples
        // lists the texture alpha blends explicitly.
        case D3DTOP_BLENDTEXTUREALPHA: return a1 + " * " + t + ".a + " + a2 + " * (1.0 - " + t + ".a)";
        case D3DTOP_BLENDFACTORALPHA:
            return a1 + " * u_textureFactor.a + " + a2 + " * (1.0 - u_textureFactor.a)";
        // Unlike the blend above, argument 1 is not scaled, as it is taken to be multiplied by
        // alpha already.
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
        case D3DTOP_BLENDCURRENTALPHA: return a1 + " * current.a + " + a2 + " * (1.0 - current.a)";
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + alpha1 + " * " + a2;
        case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + alpha1;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + alpha1 + ") * " + a2 + " + " + a1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + a1 + ") * " + a2 + " + " + alpha1;
        case D3DTOP_DOTPRODUCT3: return dot;
        case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
        // Argument 0 is the weight: at 1 the result is argument 1, at 0 it is argument 2.
        case D3DTOP_LERP: return a0 + " * " + a1 + " + (1.0 - " + a0 + ") * " + a2;
        default: return passThrough;  // the bump operations leave the colour alone
    }
}

// Stands for dot(2x - 1, 2y - 1), which spreads [0, 1] to [-1, 1]; the two factors of 2 become the
// 4. The encoded vector (0.5, 0.5, 1) with itself gives 4 * 0.25 = 1.
std::string dot3(const std::string& x, const std::string& y) {
    return "4.0 * dot(" + x + " - 0.5, " + y + " - 0.5)";
}

}  // namespace

// Returns a mask with bit i set when argument i is read: 2 for argument 1, 4 for argument 2, 6 for
// both, 7 for all three. An absent or unknown operation gives 0. Reads that no argument names,
// such as the texel alpha of a texture blend, are not in the mask.
u32 pl_FfpOpArgs(u32 op) {
    switch (op) {
        case D3DTOP_SELECTARG1:
        case D3DTOP_PREMODULATE: return 2;
        case D3DTOP_SELECTARG2: return 4;
        case D3DTOP_MULTIPLYADD:
        case D3DTOP_LERP: return 7;
        case D3DTOP_DISABLE:
        case D3DTOP_BUMPENVMAP:
        case D3DTOP_BUMPENVMAPLUMINANCE: return 0;
        default: return op > D3DTOP_DISABLE && op <= D3DTOP_LERP ? 6 : 0;
    }
}

// Answers from the operations alone, whether or not a texture is bound. Bump stages need their
// texel as an offset for the next stage, although they have no arguments.
bool pl_FfpStageSamples(const PlStageKey& st, const PlStageKey* previous) {
    if (st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
        st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM ||
        st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE)
        return true;
    // The stage before multiplies by this stage's texel, so it has to be fetched even when this
    // stage ignores it.
    if (previous && (previous->colorOp == D3DTOP_PREMODULATE || previous->alphaOp == D3DTOP_PREMODULATE)) return true;
    return usesTexture(st);
}

// Decides whether v_specular is declared, so the vertex stage linked with this shader has to
// provide it in the same cases. Stages past the end of the cascade have operation 0 and mask 0, so
// looping over all of them is harmless.
bool pl_FfpReadsSpecular(const PlProgramKey& k) {
    if (k.specularAdd) return true;
    for (const PlStageKey& st : k.stages) {
        u32 c = pl_FfpOpArgs(st.colorOp), a = pl_FfpOpArgs(st.alphaOp);
        for (u32 i = 0; i < 3; i++) {
            if ((c & (1u << i)) && (st.colorArg[i] & D3DTA_SELECTMASK) == D3DTA_SPECULAR) return true;
            if ((a & (1u << i)) && (st.alphaArg[i] & D3DTA_SELECTMASK) == D3DTA_SPECULAR) return true;
        }
    }
    return false;
}

// Fog on the current colour, then the alpha test: the end of every pixel program, fixed
// function or shader.
void pl_GlslFogAndAlphaTest(std::string* s, u32 fogSource, u32 fogFormula, bool fogW, u32 alphaFunc) {
    // Expects a vec4 named current in the surrounding program, and a v_fog input when the factor
    // comes from the vertex. A factor of 1 is clear and 0 is all fog colour; alpha is untouched.
    if (fogSource != PL_FOG_OFF) {
        if (fogSource == PL_FOG_TABLE) {
            // Eye depth is w, which the rasteriser keeps as 1 / gl_FragCoord.w.
            *s += fogW ? "    float fd = 1.0 / gl_FragCoord.w;\n" : "    float fd = gl_FragCoord.z;\n";
            if (fogFormula == D3DFOG_EXP)
                *s += "    float fog = exp(-fd * u_fogParams.z);\n";
            else if (fogFormula == D3DFOG_EXP2)
                *s += "    float fog = exp(-(fd * u_fogParams.z) * (fd * u_fogParams.z));\n";
            else
                *s += "    float fog = (u_fogParams.y - fd) * u_fogParams.w;\n";
            *s += "    fog = clamp(fog, 0.0, 1.0);\n";
        } else {
            *s += "    float fog = clamp(v_fog, 0.0, 1.0);\n";
        }
        *s += "    current.rgb = current.rgb * fog + u_fogColour.rgb * (1.0 - fog);\n";
    }
    if (alphaFunc) {
        // On the 8-bit alpha the frame buffer would hold, against the 8-bit reference.
        *s += "    int alpha8 = int(floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5));\n";
        *s += "    int ref8 = int(u_alphaRef.x);\n";
        // Indexed by the Direct3D comparison value, from 1 for never to 8 for always, with slot 0
        // as padding. Each entry is the condition to keep the pixel, hence the negation before
        // discard. An alpha of 0.5 becomes floor(128.0) = 128, which passes a greater-or-equal
        // test against 128.
        static const char* kTest[9] = {"true", "false", "alpha8 < ref8", "alpha8 == ref8", "alpha8 <= ref8",
                                       "alpha8 > ref8", "alpha8 != ref8", "alpha8 >= ref8", "true"};
        *s += std::string("    if (!(") + kTest[alphaFunc <= 8 ? alphaFunc : 8] + ")) discard;\n";
    }
}

// The text follows from the key alone, so whatever should alter it has to be part of the key;
// values that vary from draw to draw come in as uniforms.
std::string pl_GlslFragmentSource(const PlProgramKey& k) {
    // Flat shading affects the two colours only; fog and texture coordinates are still
    // interpolated.
    const std::string interp = k.flatShade ? "flat " : "";
    const bool readsSpecular = pl_FfpReadsSpecular(k);
    // Table fog works from gl_FragCoord and needs no input from the vertex stage.
    const bool fogVarying = k.fogSource == PL_FOG_VERTEX || k.fogSource == PL_FOG_SPECULAR;
    u32 stages = 0;
    while (stages < PL_FFP_STAGES && k.stages[stages].colorOp && k.stages[stages].colorOp != D3DTOP_DISABLE) stages++;

    std::string s = "#version 450 core\n";
    s += pl_GlslUniforms();
    s += interp + "in vec4 v_diffuse;\n";
    if (readsSpecular) s += interp + "in vec4 v_specular;\n";
    if (fogVarying) s += "in float v_fog;\n";
    for (u32 i = 0; i < PL_FFP_STAGES; i++) {
        const PlStageKey& st = k.stages[i];
        if (!st.texTarget) continue;
        s += pl_GlslCat("in vec4 v_tex", pl_GlslUint(i), ";\n");
        // The binding equals the stage number, the same unit to which applyTextures and
        // applySamplers attach their objects.
        s += pl_GlslCat("layout(binding = ", pl_GlslUint(i), ") uniform ",
                        st.texTarget == PL_TEX_CUBE ? "samplerCube" : "sampler2D", " u_tex", pl_GlslUint(i), ";\n");
    }
    s += "layout(location = 0) out vec4 o_colour;\n";
    s += "void main() {\n";
    s += "    vec4 diffuse = clamp(v_diffuse, 0.0, 1.0);\n";
    if (readsSpecular) s += "    vec4 specular = clamp(v_specular, 0.0, 1.0);\n";
    // Stage 0 therefore sees the diffuse colour as its current value, and with no active stage at
    // all the diffuse colour is the result.
    s += "    vec4 current = diffuse;\n";
    s += "    vec4 temp = vec4(0.0);\n";

    // Texels first, in stage order: a bump stage moves the coordinates of the stage after it,
    // and a premodulating stage reads the texel of the next one.
    for (u32 i = 0; i < stages; i++) {
        const PlStageKey& st = k.stages[i];
        const PlStageKey* prev = i ? &k.stages[i - 1] : nullptr;
        if (!pl_FfpStageSamples(st, prev)) continue;
        const std::string t = pl_GlslCat("t", pl_GlslUint(i));
        if (!st.texTarget) {
            // A stage without a texture reads opaque black.
            s += "    vec4 " + t + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        // Shader inputs are read-only, so the coordinates are copied before the division and the
        // bump offset change them.
        s += pl_GlslCat("    vec4 c", pl_GlslUint(i), " = v_tex", pl_GlslUint(i), ";\n");
        const std::string c = pl_GlslCat("c", pl_GlslUint(i));
        // A count of 0 leaves the coordinates untouched. Projected with a count of 3, (2, 4, 2)
        // becomes (1, 2, 1); with a count of 1, y and z are set to 0.
        if (st.coordCount >= 1 && st.coordCount <= 4) {
            static const char* kComp[4] = {"x", "y", "z", "w"};
            if (st.projected) {
                // Divided by the last coordinate that counts, per pixel.
                s += "    " + c + " /= " + c + "." + kComp[st.coordCount - 1] + ";\n";
            }
            // Components beyond the count read as zero.
            for (u32 j = st.coordCount; j < 3; j++) s += "    " + c + "." + kComp[j] + " = 0.0;\n";
        }
        // The offset is added after the projection, so it is not divided. With 0.1 on the diagonal
        // of the matrix, a previous texel with red 0.5 and green 1.0 moves the lookup by (0.05,
        // 0.1). That texel is already declared because bump stages always sample.
        if (prev && (prev->colorOp == D3DTOP_BUMPENVMAP || prev->colorOp == D3DTOP_BUMPENVMAPLUMINANCE)) {
            const std::string b = pl_GlslCat("u_bumpMatrix(", pl_GlslUint(i - 1), ")");
            const std::string d = pl_GlslCat("t", pl_GlslUint(i - 1));
            s += "    " + c + ".xy += vec2(" + b + ".x * " + d + ".r + " + b + ".z * " + d + ".g, " + b + ".y * " + d +
                 ".r + " + b + ".w * " + d + ".g);\n";
        }
        s += pl_GlslCat("    vec4 ", t, " = texture(u_tex", pl_GlslUint(i), ", ", c,
                        st.texTarget == PL_TEX_CUBE ? ".xyz" : ".xy", ");\n");
        // Blue of the bump texel, scaled and offset, dims the colour just fetched; its alpha stays
        // as it was.
        if (prev && prev->colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            const std::string l = pl_GlslCat("u_bumpLuminance(", pl_GlslUint(i - 1), ")");
            s += pl_GlslCat("    ", t, ".rgb *= clamp(t", pl_GlslUint(i - 1), ".b * ", l, ".x + ", l,
                            ".y, 0.0, 1.0);\n");
        }
    }
    for (u32 i = 0; i + 1 < stages; i++) {
        const PlStageKey& st = k.stages[i];
        if (st.colorOp != D3DTOP_PREMODULATE && st.alphaOp != D3DTOP_PREMODULATE) continue;
        // Modulated with the next stage's texture; without one, nothing changes.
        s += pl_GlslCat("    vec4 premod", pl_GlslUint(i), " = ",
                        k.stages[i + 1].texTarget ? pl_GlslCat("t", pl_GlslUint(i + 1)) : std::string("vec4(1.0)"),
                        ";\n");
    }

    for (u32 i = 0; i < stages; i++) {
        const PlStageKey& st = k.stages[i];
        const u32 ca = pl_FfpOpArgs(st.colorOp), aa = pl_FfpOpArgs(st.alphaOp);
        std::string c[3], a[3], cOfA[3];
        for (u32 j = 0; j < 3; j++) {
            // Arguments that are not read become constants, so no text refers to an undeclared
            // texel or specular variable.
            c[j] = (ca & (1u << j)) ? colourArg(st.colorArg[j], i) : "vec3(0.0)";
            a[j] = (aa & (1u << j)) ? alphaArg(st.alphaArg[j], i) : "0.0";
            // The colour form of the alpha arguments serves a dot product used as alpha operation,
            // which works on three components and not on alpha.
            cOfA[j] = (aa & (1u << j)) ? colourArg(st.alphaArg[j], i) : "vec3(0.0)";
        }
        const std::string premodCol = pl_GlslCat("premod", pl_GlslUint(i), ".rgb"),
                          premodAlpha = pl_GlslCat("premod", pl_GlslUint(i), ".a");
        // The braces let each stage declare its own rgb and alpha. Both are computed before either
        // register is written, so the alpha formula still sees the current colour from before this
        // stage.
        s += "    {\n";
        std::string colour = operation(st.colorOp, i, c[0], c[1], c[2], alphaArg(st.colorArg[1], i),
                                       pl_GlslCat("vec3(", dot3(c[1], c[2]), ")"), "current.rgb");
        // pl_FfpOpArgs gives this operation only argument 1; the other factor is the next stage's
        // texel, so the pass-through from operation is replaced.
        if (st.colorOp == D3DTOP_PREMODULATE) colour = c[1] + " * " + premodCol;
        s += "        vec3 rgb = clamp(" + colour + ", 0.0, 1.0);\n";
        if (st.colorOp == D3DTOP_DOTPRODUCT3) {
            s += "        float alpha = rgb.r;\n";  // the dot product goes to alpha as well
        } else if (!st.alphaOp || st.alphaOp == D3DTOP_DISABLE || st.alphaOp == D3DTOP_BUMPENVMAP ||
                   st.alphaOp == D3DTOP_BUMPENVMAPLUMINANCE || st.alphaOp > D3DTOP_LERP) {
            s += "        float alpha = current.a;\n";
        } else {
            std::string alpha;
            if (st.alphaOp == D3DTOP_PREMODULATE)
                alpha = a[1] + " * " + premodAlpha;
            else if (st.alphaOp >= D3DTOP_MODULATEALPHA_ADDCOLOR && st.alphaOp <= D3DTOP_MODULATEINVCOLOR_ADDALPHA)
                alpha = "current.a";  // colour-only operations
            else
                alpha = operation(st.alphaOp, i, a[0], a[1], a[2], a[1], dot3(cOfA[1], cOfA[2]), "current.a");
            s += "        float alpha = clamp(" + alpha + ", 0.0, 1.0);\n";
        }
        // A stage writing to temp leaves current as it was for the next one. Only current reaches
        // the output.
        s += std::string("        ") + (st.resultTemp ? "temp" : "current") + " = vec4(rgb, alpha);\n";
        s += "    }\n";
    }

    // Added before fog, so highlights fade with distance like the rest of the colour.
    if (k.specularAdd) s += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    pl_GlslFogAndAlphaTest(&s, k.fogSource, k.fogFormula, k.fogW != 0, k.alphaFunc);
    s += "    o_colour = current;\n";
    s += "}\n";
    return s;
}
