// The vertex half of the fixed-function pipeline as GLSL: transforms and vertex blending,
// lighting with the material and colour sources, vertex fog, texture coordinate
// generation and texture transforms, user clip planes.
//
// Everything is computed in camera space, as Direct3D does: the camera sits at the origin
// looking along +z.
#include <string>

#include "platform/d3d8/d3d8.h"
#include "platform/internal/pl_glprog.h"

namespace {

// The trailing space lets the result go straight in front of "out". Just the two colour varyings
// take it; fog and texture coordinates are interpolated under flat shading too.
std::string interp(const PlProgramKey& k) { return k.flatShade ? "flat " : ""; }

// The colour a material source stands for: the material's own, or a vertex colour.
std::string sourceColour(u8 source, const char* material) {
    // Naming an attribute here does not mean the shader declares it. The src lambda in
    // pl_GlslVertexSource puts the material back when the vertex has no such colour.
    if (source == D3DMCS_COLOR1) return "a_diffuse";
    if (source == D3DMCS_COLOR2) return "a_specular";
    return material;
}

// Texture coordinates as read or generated, before any transform, and how many
// components of them count.
struct Coords {
    std::string expr;
    u32 count;
};

// The generated expressions name n, ec and eyeRay, which are locals of the emitted main(). The
// need flags in pl_GlslVertexSource must therefore request them under the same conditions as the
// cases here, or the shader will not compile.
Coords stageCoords(const PlProgramKey& k, const PlStageKey& st) {
    if (!k.pretransformed) {
        switch (st.coordGen) {
            case D3DTSS_TCI_CAMERASPACENORMAL >> 16: return {"vec4(n, 1.0)", 3};
            case D3DTSS_TCI_CAMERASPACEPOSITION >> 16: return {"vec4(ec.xyz, 1.0)", 3};
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16: return {"vec4(reflect(eyeRay, n), 1.0)", 3};
            default: break;
        }
    }
    const u32 size = k.texSize[st.coordIndex];
    // A stage whose set is absent from the vertex gets a constant instead of an undeclared
    // attribute. With a count of 2, the matrix step turns it into (0, 0, 1, 0).
    if (!size) return {"vec4(0.0, 0.0, 0.0, 1.0)", 2};
    // Missing components of a shorter attribute read as 0, and w as 1.
    return {pl_GlslCat("a_tex", pl_GlslUint(st.coordIndex)), size};
}

}  // namespace

std::string pl_GlslVertexSource(const PlProgramKey& k) {
    const bool tl = k.pretransformed;
    bool texUsed = false, needNormalGen = false, needReflect = false, needEcGen = false;
    bool texSet[8] = {};
    for (const PlStageKey& st : k.stages) {
        if (!st.texTarget) continue;
        texUsed = true;
        if (!tl && st.coordGen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16)) needNormalGen = true;
        if (!tl && st.coordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16)) needReflect = true;
        if (!tl && st.coordGen == (D3DTSS_TCI_CAMERASPACEPOSITION >> 16)) needEcGen = true;
        // Indexed by coordinate set, not by stage: two stages that both read set 0 declare a_tex0
        // once.
        if ((tl || st.coordGen == 0) && k.texSize[st.coordIndex]) texSet[st.coordIndex] = true;
    }
    const bool readsSpecular = pl_FfpReadsSpecular(k);
    const bool fogVarying = k.fogSource == PL_FOG_VERTEX || k.fogSource == PL_FOG_SPECULAR;
    const bool lit = !tl && k.lighting;
    const bool blend = !tl && k.blendMatrices >= 2;
    const bool needNormal = !tl && (lit || needNormalGen || needReflect);
    // Needing a normal implies needing ec, because the reflection vector with a local viewer is
    // built from it.
    const bool needEc = !tl && (lit || needNormal || needEcGen || k.fogSource == PL_FOG_VERTEX || k.clipPlanes);
    const bool useDiffuse = k.hasDiffuse;
    // A specular colour counts as used when the fragment stage, the fog or a lit material source
    // reads it. Otherwise the attribute is left undeclared.
    const bool useSpecular = k.hasSpecular && (readsSpecular || k.fogSource == PL_FOG_SPECULAR ||
                                                 (lit && (k.diffuseSource == D3DMCS_COLOR2 ||
                                                          k.ambientSource == D3DMCS_COLOR2 ||
                                                          k.specularSource == D3DMCS_COLOR2 ||
                                                          k.emissiveSource == D3DMCS_COLOR2)));
    // One past the highest enabled plane, as gl_ClipDistance is sized by it. Planes 0 and 2 (mask
    // 5) give 3, and the unused slot 1 is filled in at the end of main().
    u32 clipCount = 0;
    for (u32 i = 0; i < PL_FFP_CLIPPLANES; i++)
        if (k.clipPlanes & (1u << i)) clipCount = i + 1;

    std::string s = "#version 450 core\n";
    s += pl_GlslUniforms();
    s += "layout(location = 0) in vec4 a_position;\n";
    if (blend) s += "layout(location = 1) in vec4 a_blendWeight;\n";
    if (needNormal && k.hasNormal) s += "layout(location = 3) in vec3 a_normal;\n";
    if (useDiffuse) s += "layout(location = 5) in vec4 a_diffuse;\n";
    if (useSpecular) s += "layout(location = 6) in vec4 a_specular;\n";
    for (u32 i = 0; i < 8; i++)
        if (texSet[i])
            s += pl_GlslCat("layout(location = ", pl_GlslUint(PL_REG_TEXCOORD0 + i), ") in vec4 a_tex", pl_GlslUint(i),
                            ";\n");
    // Only what the fragment stage reads is passed on: every varying costs per pixel.
    s += interp(k) + "out vec4 v_diffuse;\n";
    if (readsSpecular) s += interp(k) + "out vec4 v_specular;\n";
    if (fogVarying) s += "out float v_fog;\n";
    for (u32 i = 0; i < PL_FFP_STAGES; i++)
        if (k.stages[i].texTarget) s += pl_GlslCat("out vec4 v_tex", pl_GlslUint(i), ";\n");
    if (clipCount) s += pl_GlslCat("out float gl_ClipDistance[", pl_GlslUint(clipCount), "];\n");
    s += "void main() {\n";

    // --- position ---
    if (tl) {
        // Screen pixels of the render target with reciprocal w, whatever the viewport origin.
        s += "    float w = (a_position.w > 0.0 && a_position.w < 1e30) ? 1.0 / a_position.w : 1.0;\n";
        // Maps the viewport to -1..1 and turns y upwards. Leaving the pixel offset aside, in a
        // 640x480 viewport at the origin x = 320 gives 320 * 2 / 640 - 1 = 0, and y = 480 gives
        // 480 * -2 / 480 + 1 = -1, the bottom edge.
        s += pl_GlslCat("    vec2 ndc = (a_position.xy + ", pl_GlslFloat(PL_PIXEL_CENTRE_OFFSET),
                 " - u_viewport.xy) * vec2(2.0, -2.0) / u_viewport.zw + vec2(-1.0, 1.0);\n");
        // Multiplying by w cancels the hardware's divide, so the screen position comes back
        // unchanged while w still gives perspective-correct interpolation.
        s += "    gl_Position = vec4(ndc * w, a_position.z * w, w);\n";
    } else {
        s += "    vec4 pos = vec4(a_position.xyz, 1.0);\n";
        const std::string normalIn = k.hasNormal ? "a_normal" : "vec3(0.0)";
        if (blend) {
            // The last matrix takes what the given weights leave.
            const u32 m = k.blendMatrices;
            static const char* kComp[4] = {"x", "y", "z", "w"};
            s += "    float bw[4];\n";
            // Starting from "0.0" lets each term be appended with its own plus sign. For three
            // matrices the last weight becomes 1.0 - (0.0 + bw[0] + bw[1]), so weights 0.5 and 0.3
            // leave 0.2.
            std::string sum = "0.0";
            for (u32 i = 0; i + 1 < m; i++) {
                s += pl_GlslCat("    bw[", pl_GlslUint(i), "] = a_blendWeight.", kComp[i], ";\n");
                sum += pl_GlslCat(" + bw[", pl_GlslUint(i), "]");
            }
            s += pl_GlslCat("    bw[", pl_GlslUint(m - 1), "] = 1.0 - (", sum, ");\n");
            s += "    vec4 ec = vec4(0.0);\n";
            if (needNormal) s += "    vec3 n = vec3(0.0);\n";
            for (u32 i = 0; i < m; i++) {
                s += pl_GlslCat("    ec += bw[", pl_GlslUint(i), "] * (u_worldView(", pl_GlslUint(i), ") * pos);\n");
                if (needNormal)
                    s += pl_GlslCat("    n += bw[", pl_GlslUint(i), "] * (mat3(u_normalMatrix(", pl_GlslUint(i),
                                    ")) * ", normalIn, ");\n");
            }
            // The combined world-view-projection matrix covers a single world matrix, so a blended
            // position has to be projected from ec.
            s += "    gl_Position = u_projection * ec;\n";
        } else {
            if (needEc) s += "    vec4 ec = u_worldView(0) * pos;\n";
            if (needNormal) s += "    vec3 n = mat3(u_normalMatrix(0)) * " + normalIn + ";\n";
            s += "    gl_Position = u_worldViewProj * pos;\n";
        }
        // The offset is scaled by w so that it is still the same distance on screen after the
        // divide.
        s += "    gl_Position.xy += u_pixelOffset.xy * gl_Position.w;\n";
        // The lower bound keeps a zero normal at zero instead of dividing by zero, which matters
        // when the vertex has no normal and vec3(0.0) stands in.
        if (needNormal && k.normalize) s += "    n *= inversesqrt(max(dot(n, n), 1e-30));\n";
        if (needReflect || (lit && k.specularLight)) {
            // From the eye to the vertex; a distant viewer looks straight along +z.
            s += k.localViewer ? "    vec3 eyeRay = normalize(ec.xyz);\n" : "    vec3 eyeRay = vec3(0.0, 0.0, 1.0);\n";
        }
    }

    // --- colours ---
    const std::string vDiffuse = useDiffuse ? "a_diffuse" : "vec4(1.0)";
    const std::string vSpecular = useSpecular ? "a_specular" : "vec4(0.0)";
    if (lit) {
        // Picks the GLSL name for a material source, falling back to the material uniform where
        // the attribute is not declared. useSpecular already counts these sources, so a missing
        // a_specular here means the vertex has none.
        auto src = [&](u8 source, const char* material) {
            std::string c = sourceColour(source, material);
            if (c == "a_diffuse" && !useDiffuse) return std::string(material);
            if (c == "a_specular" && !useSpecular) return std::string(material);
            return c;
        };
        s += "    vec4 mDiffuse = " + src(k.diffuseSource, "u_materialDiffuse") + ";\n";
        s += "    vec4 mAmbient = " + src(k.ambientSource, "u_materialAmbient") + ";\n";
        s += "    vec4 mSpecular = " + src(k.specularSource, "u_materialSpecular") + ";\n";
        s += "    vec4 mEmissive = " + src(k.emissiveSource, "u_materialEmissive") + ";\n";
        s += "    vec3 lAmbient = u_ambient.rgb;\n";
        s += "    vec3 lDiffuse = vec3(0.0);\n";
        if (k.specularLight) s += "    vec3 lSpecular = vec3(0.0);\n";
        // The first zero light type ends the loop, so active lights must be packed from index 0;
        // one after a gap would be ignored.
        for (u32 i = 0; i < PL_FFP_LIGHTS && k.lightType[i]; i++) {
            const std::string I = pl_GlslCat("(", pl_GlslUint(i), ")");
            s += "    {\n";
            if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
                // For a directional light the uniform is used as the vector towards the light. The
                // spot test below compares it with -L, so there it points along the beam, away
                // from the light.
                s += "        vec3 L = u_lightDirection" + I + ".xyz;\n";
                s += "        float att = 1.0;\n";
            } else {
                s += "        vec3 d = u_lightPosition" + I + ".xyz - ec.xyz;\n";
                s += "        float dist = length(d);\n";
                // The bound avoids a division by zero when a vertex sits exactly on the light.
                s += "        vec3 L = d / max(dist, 1e-30);\n";
                s += "        vec3 a = u_lightAttenuation" + I + ".xyz;\n";
                // The position's w is the range, beyond which the light adds nothing. With factors
                // (1, 0, 0.01) at distance 10, the result is 1 / (1 + 0 + 1) = 0.5.
                s += "        float att = dist <= u_lightPosition" + I +
                     ".w ? 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1e-30) : 0.0;\n";
                if (k.lightType[i] == D3DLIGHT_SPOT) {
                    s += "        float rho = dot(-L, u_lightDirection" + I + ".xyz);\n";
                    s += "        vec3 sp = u_lightSpot" + I + ".xyz;\n";
                    // rho is a cosine, so larger means nearer the beam's axis. With sp = (0.9,
                    // 0.7, 1) a rho of 0.8 gives (0.1 / 0.2)^1 = 0.5. When sp.x equals sp.y one of
                    // the first two branches is taken, so the division by zero is not reached.
                    s += "        att *= rho > sp.x ? 1.0 : rho <= sp.y ? 0.0 : pow((rho - sp.y) / (sp.x - sp.y), sp.z);\n";
                }
            }
            s += "        lAmbient += u_lightAmbient" + I + ".rgb * att;\n";
            s += "        lDiffuse += u_lightDiffuse" + I + ".rgb * (max(dot(n, L), 0.0) * att);\n";
            if (k.specularLight) {
                // eyeRay runs from eye to vertex, so subtracting it adds the direction back to the
                // viewer and gives the half vector.
                s += "        vec3 h = normalize(L - eyeRay);\n";
                s += "        float nh = max(dot(n, h), 0.0);\n";
                s += "        float p = u_materialPower.x;\n";
                // GLSL leaves pow(0, 0) undefined, so a power of zero is answered with 1.0
                // directly.
                s += "        lSpecular += u_lightSpecular" + I + ".rgb * ((p > 0.0 ? pow(nh, p) : 1.0) * att);\n";
            }
            s += "    }\n";
        }
        s += "    v_diffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * lAmbient + mDiffuse.rgb * lDiffuse, 0.0, 1.0), "
             "clamp(mDiffuse.a, 0.0, 1.0));\n";
        // Written under the same condition that declares v_specular; the two must change together.
        if (readsSpecular)
            s += k.specularLight ? "    v_specular = vec4(clamp(mSpecular.rgb * lSpecular, 0.0, 1.0), clamp(mSpecular.a, 0.0, 1.0));\n"
                                 : "    v_specular = vec4(0.0);\n";
    } else {
        s += "    v_diffuse = " + vDiffuse + ";\n";
        if (readsSpecular) s += "    v_specular = " + vSpecular + ";\n";
    }

    // --- fog ---
    if (k.fogSource == PL_FOG_SPECULAR) {
        // The application's own fog factor; without a specular colour nothing is fogged.
        s += useSpecular ? "    v_fog = a_specular.a;\n" : "    v_fog = 1.0;\n";
    } else if (k.fogSource == PL_FOG_VERTEX) {
        s += k.fogRange ? "    float fd = length(ec.xyz);\n" : "    float fd = ec.z;\n";
        // A factor of 1 means no fog and 0 full fog. Any formula other than the two exponential
        // ones is treated as linear: with y = 100, w = 0.02 and a distance of 75, the factor is 25
        // * 0.02 = 0.5.
        if (k.fogFormula == D3DFOG_EXP)
            s += "    v_fog = exp(-fd * u_fogParams.z);\n";
        else if (k.fogFormula == D3DFOG_EXP2)
            s += "    v_fog = exp(-(fd * u_fogParams.z) * (fd * u_fogParams.z));\n";
        else
            s += "    v_fog = (u_fogParams.y - fd) * u_fogParams.w;\n";
        s += "    v_fog = clamp(v_fog, 0.0, 1.0);\n";
    }

    // --- texture coordinates ---
    if (texUsed) {
        for (u32 i = 0; i < PL_FFP_STAGES; i++) {
            const PlStageKey& st = k.stages[i];
            if (!st.texTarget) continue;
            Coords c = stageCoords(k, st);
            const std::string out = pl_GlslCat("v_tex", pl_GlslUint(i));
            if (tl || !st.coordCount) {
                s += "    " + out + " = " + c.expr + ";\n";
                continue;
            }
            // The texture matrix sees the coordinates followed by a 1: two-component ones
            // are moved by its third row, three-component ones by its fourth.
            s += "    {\n        vec4 t = " + c.expr + ";\n";
            // Coordinates (0.25, 0.5) with a count of 2 become (0.25, 0.5, 1, 0). A count of 4
            // goes to the matrix untouched.
            if (c.count == 1)
                s += "        t = vec4(t.x, 1.0, 0.0, 0.0);\n";
            else if (c.count == 2)
                s += "        t = vec4(t.xy, 1.0, 0.0);\n";
            else if (c.count == 3)
                s += "        t = vec4(t.xyz, 1.0);\n";
            s += pl_GlslCat("        ", out, " = u_texture(", pl_GlslUint(i), ") * t;\n    }\n");
        }
    }

    // --- user clip planes (world space planes, kept in camera space) ---
    for (u32 i = 0; i < clipCount; i++) {
        // Each element of the declared array needs a value, since an unwritten one is undefined. A
        // positive constant clips nothing, which serves both disabled planes and pretransformed
        // vertices.
        if (tl || !(k.clipPlanes & (1u << i)))
            s += pl_GlslCat("    gl_ClipDistance[", pl_GlslUint(i), "] = 1.0;\n");
        else
            s += pl_GlslCat("    gl_ClipDistance[", pl_GlslUint(i), "] = dot(ec, u_clipPlanes(", pl_GlslUint(i),
                            "));\n");
    }
    s += "}\n";
    return s;
}
