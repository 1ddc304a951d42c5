// What a draw sends first: the device state reduced to a program key, the uniform block,
// the textures of the stages and their samplers, and the raster state that changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_gltex.h"

namespace {

// Turns the recorded Direct3D 8 state into OpenGL calls just before a draw, redoing only the work
// named by the bits in m_dirty. applyDirty drives it: computeProgramKey boils the state that
// shapes shader text down to a key, the program cache hands back a program for it, and the uniform
// functions carry the values that can change without a new program. The key step also picks the
// lights that computeUniforms copies, and computeTransforms leaves the inverse view for the clip
// planes, so key, transforms and uniforms run in that order. Copies of what was last sent let
// unchanged uniforms, sampler parameters and program bindings be skipped.
float asFloat(DWORD v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Alpha sits in the top byte and blue in the lowest, so 0x80FF0000 becomes (1, 0, 0, 0.502).
void colour(D3DCOLOR c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

void colour(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// The inverse of a 4 x 4 matrix by cofactors; false (and the identity) when it is singular.
bool invert(const D3DMATRIX& in, D3DMATRIX* out) {
    const float* m = &in.m[0][0];
    float inv[16];
    // Each entry is a signed 3 x 3 cofactor stored at the transposed place: inv[4], in row 1
    // column 0, belongs to the element in row 0 column 1. Dividing by the determinant is then all
    // that is left to do.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing cofactors already computed. The output is written only
    // after the last read of the input, so both may be the same matrix.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    *out = D3DMATRIX{};
    // Only an exact zero or an overflowed determinant counts as singular; a merely tiny one is
    // still divided by.
    if (det == 0.0f || !std::isfinite(det)) {
        out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
        return false;
    }
    float* o = &out->m[0][0];
    for (int i = 0; i < 16; i++) o[i] = inv[i] / det;
    return true;
}

// The matrix normals are multiplied by (as row vectors): the inverse transpose of the upper
// 3 x 3, that is its cofactors over its determinant.
void normalMatrix(const D3DMATRIX& m, float out[16]) {
    float c[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // Taking the next two indices cyclically gives each cofactor its sign without a
            // separate factor. For i = 0, j = 1 it yields m12 * m20 - m10 * m22, which is the
            // negated minor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = m.m[i1][j1] * m.m[i2][j2] - m.m[i1][j2] * m.m[i2][j1];
        }
    float det = m.m[0][0] * c[0][0] + m.m[0][1] * c[0][1] + m.m[0][2] * c[0][2];
    // A singular matrix keeps its unscaled cofactors, which can still give a direction: one that
    // flattens z leaves only c[2][2] = 1, so normals end up along z. In the regular case a uniform
    // scale of 2 has cofactors 4 and determinant 8, giving 0.5.
    float scale = (det != 0.0f && std::isfinite(det)) ? 1.0f / det : 1.0f;
    std::memset(out, 0, 16 * sizeof(float));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i * 4 + j] = c[i][j] * scale;
    out[15] = 1.0f;
}

// A zero or overflowing vector is left as it is, so no division by zero puts NaN into the
// uniforms.
void normalise3(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f && std::isfinite(l))
        for (int i = 0; i < 3; i++) v[i] /= l;
}

// A missing texture, one without OpenGL information and one whose name is 0 all count as no
// texture. Whatever is not a cube map is sampled as 2D.
u8 textureTarget(IDirect3DBaseTexture8* t) {
    PlGlTexInfo info;
    if (!t || !pl_GlTexInfo(t, &info) || !info.name) return PL_TEX_NONE;
    return info.target == GL_TEXTURE_CUBE_MAP ? PL_TEX_CUBE : PL_TEX_2D;
}

// Wrap and unknown values both end up as repeat.
GLint glAddress(DWORD a) {
    switch (a) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
        default: return GL_REPEAT;
    }
}

constexpr GLenum kMaxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY(_EXT)

}  // namespace

// ---------------------------------------------------------------------------------------
// Program key

void PlDevice8::computeProgramKey(PlProgramKey* k) {
    *k = PlProgramKey{};
    // The layout goes first because pretransformed, blendWeights, hasDiffuse and hasSpecular are
    // read back from the key below. Without a layout they keep their defaults.
    if (m_keyLayout) m_keyLayout->fillKey(k);
    const DWORD* rs = m_state.rs;
    k->flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const bool tl = k->pretransformed;

    // Vertex processing.
    m_keyLightCount = 0;
    // Pre-transformed vertices leave all these fields at their defaults, so changes to lighting or
    // blending state do not split their programs. The light count stays 0 for them too.
    if (!tl) {
        DWORD vb = rs[D3DRS_VERTEXBLEND];
        // N weights blend N + 1 matrices, the last weight being what remains to 1. The vertex may
        // carry fewer weights than the state asks for: three requested with two present gives
        // min(3, 2) + 1 = 3 matrices. Other blend modes leave blending off.
        if (vb >= D3DVBF_1WEIGHTS && vb <= D3DVBF_3WEIGHTS && k->blendWeights)
            k->blendMatrices = u8(std::min<u32>(vb, k->blendWeights) + 1);
        k->lighting = rs[D3DRS_LIGHTING] ? 1 : 0;
        if (k->lighting) {
            // The lowest-numbered enabled lights, as many as the caps promise.
            for (const auto& e : m_state.lights) {
                if (!e.second.enabled) continue;
                // This points into m_state.lights and is read again by computeUniforms, possibly
                // in a later draw that did not rebuild the key. The entry has to stay in place
                // until the list is built anew.
                const PlLight* l = &e.second;
                u32 n = m_keyLightCount;
                // With the list full, a light numbered above the highest one held cannot enter.
                // Otherwise the highest is given up: n steps back onto its slot, which the shift
                // below overwrites.
                if (n == PL_FFP_LIGHTS && e.first > m_keyLightIndex[n - 1]) continue;
                if (n == PL_FFP_LIGHTS) n--;
                // An insertion sort by light number, so the result does not depend on the order of
                // the container. With 2 and 5 held and 3 arriving, 5 moves to slot 2 and 3 takes
                // slot 1.
                while (n > 0 && m_keyLightIndex[n - 1] > e.first) {
                    m_keyLights[n] = m_keyLights[n - 1];
                    m_keyLightIndex[n] = m_keyLightIndex[n - 1];
                    n--;
                }
                m_keyLights[n] = l;
                m_keyLightIndex[n] = e.first;
                if (m_keyLightCount < PL_FFP_LIGHTS) m_keyLightCount++;
            }
            // Only the type of a light shapes the program; its colours, position and cone travel
            // as uniforms, so moving a light keeps the key.
            for (u32 i = 0; i < m_keyLightCount; i++) k->lightType[i] = u8(m_keyLights[i]->light.Type);
            const bool cv = rs[D3DRS_COLORVERTEX] != 0;
            // A vertex colour is used only if colour vertex is on and the layout really has that
            // colour; otherwise the material supplies it.
            auto source = [&](DWORD s) -> u8 {
                if (cv && s == D3DMCS_COLOR1 && k->hasDiffuse) return D3DMCS_COLOR1;
                if (cv && s == D3DMCS_COLOR2 && k->hasSpecular) return D3DMCS_COLOR2;
                return D3DMCS_MATERIAL;
            };
            k->diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
            k->ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
            k->emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
            k->specularLight = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
            k->specularSource = k->specularLight ? source(rs[D3DRS_SPECULARMATERIALSOURCE]) : 0;
        }
        // Both switches are provisional here and are cleared further down if nothing in the
        // program would read them.
        k->normalize = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
        k->localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    }
    // Six planes at most, one per bit. This sits outside the branch above, so it holds for
    // pre-transformed vertices as well.
    if (rs[D3DRS_CLIPPING]) k->clipPlanes = u8(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);

    // The stage cascade, up to the first disabled colour operation.
    for (u32 s = 0; s < PL_FFP_STAGES; s++) {
        const DWORD* t = m_state.tss[s];
        DWORD cop = t[D3DTSS_COLOROP];
        // The first disabled or unknown operation ends the cascade. Later stages keep colorOp 0,
        // the mark by which the next loop and the shader generator find the end.
        if (cop <= D3DTOP_DISABLE || cop > D3DTOP_LERP) break;
        PlStageKey& st = k->stages[s];
        st.colorOp = u8(cop);
        const DWORD cargs[3] = {t[D3DTSS_COLORARG0], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2]};
        const DWORD aargs[3] = {t[D3DTSS_ALPHAARG0], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2]};
        // Bit i of the mask says that argument i is read. Unread arguments stay 0 in the key, so
        // state an operation ignores does not lead to a second program: SELECTARG1 has mask 2 and
        // copies only argument 1. The 0x3F keeps the source selector with its complement and alpha
        // replicate bits.
        u32 used = pl_FfpOpArgs(cop);
        for (u32 i = 0; i < 3; i++)
            if (used & (1u << i)) st.colorArg[i] = u8(cargs[i] & 0x3F);
        DWORD aop = t[D3DTSS_ALPHAOP];
        // A colour dot product also writes alpha, so any alpha operation beside it is dropped. An
        // alphaOp of 0 means that the current alpha passes through.
        if (cop != D3DTOP_DOTPRODUCT3 && aop > D3DTOP_DISABLE && aop <= D3DTOP_LERP) {
            st.alphaOp = u8(aop);
            used = pl_FfpOpArgs(aop);
            for (u32 i = 0; i < 3; i++)
                if (used & (1u << i)) st.alphaArg[i] = u8(aargs[i] & 0x3F);
        }
        st.resultTemp = t[D3DTSS_RESULTARG] == D3DTA_TEMP ? 1 : 0;
    }
    // A second pass, in stage order, because it may rewrite operations. A premodulating stage that
    // lost its texture has already become a plain select when the next stage is looked at, so that
    // one no longer samples on its behalf.
    for (u32 s = 0; s < PL_FFP_STAGES && k->stages[s].colorOp; s++) {
        PlStageKey& st = k->stages[s];
        if (!pl_FfpStageSamples(st, s ? &k->stages[s - 1] : nullptr)) continue;
        st.texTarget = textureTarget(m_state.textures[s]);
        if (!st.texTarget) {
            // An operation that reads the texture of a stage without one passes CURRENT on,
            // so untextured drawing with the default stages shows the vertex colours.
            auto readsTexture = [](u8 op, const u8* args) {
                // These two read the texel's alpha implicitly, so the argument mask does not
                // reveal it.
                if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM) return true;
                u32 used = pl_FfpOpArgs(op);
                for (u32 i = 0; i < 3; i++)
                    if ((used & (1u << i)) && (args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
                return false;
            };
            if (readsTexture(st.colorOp, st.colorArg)) {
                // The unread arguments are zeroed as well, so every stage rewritten this way looks
                // the same in the key.
                st.colorOp = D3DTOP_SELECTARG1;
                st.colorArg[0] = st.colorArg[2] = 0;
                st.colorArg[1] = D3DTA_CURRENT;
            }
            if (st.alphaOp && readsTexture(st.alphaOp, st.alphaArg)) {
                st.alphaOp = D3DTOP_SELECTARG1;
                st.alphaArg[0] = st.alphaArg[2] = 0;
                st.alphaArg[1] = D3DTA_CURRENT;
            }
            // Bump stages reach this point with their operation intact; the shader gives them a
            // constant texel instead. The coordinate fields stay 0 because no texture is looked
            // up.
            continue;
        }
        const DWORD* t = m_state.tss[s];
        // The low bits choose the coordinate set and the upper half the generation mode: 0x20001
        // is set 1 with mode 2, the camera-space position.
        st.coordIndex = u8(t[D3DTSS_TEXCOORDINDEX] & 7);
        DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the number of coordinates and the projected flag lies above it, so 0x103
        // means three coordinates divided by the third. Projection without a usable count is
        // ignored.
        DWORD count = flags & 0xFF;
        bool projected = (flags & D3DTTFF_PROJECTED) && count >= 1 && count <= 4;
        if (!tl) {
            st.coordGen = u8((t[D3DTSS_TEXCOORDINDEX] >> 16) & 3);
            st.coordCount = u8(count <= 4 ? count : 0);
        } else if (projected) {
            st.coordCount = u8(count);  // no matrix for pre-transformed vertices, only the division
        }
        st.projected = projected && st.coordCount ? 1 : 0;
    }

    // Switches that only some programs read.
    bool normals = k->lighting, reflection = false;
    // Generation modes matter only where a texture is read. Of these, a camera-space normal needs
    // the normal, and a reflection vector needs both the normal and the viewer direction.
    for (const PlStageKey& st : k->stages) {
        if (!st.texTarget) continue;
        if (st.coordGen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16)) normals = true;
        if (st.coordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16)) normals = reflection = true;
    }
    // Clearing switches that nothing reads lets draws differing only in them share a program.
    if (!normals) k->normalize = 0;
    if (!reflection && !(k->lighting && k->specularLight)) k->localViewer = 0;

    // Fog: per pixel from the table, else per vertex, else the vertex's own factor.
    if (rs[D3DRS_FOGENABLE]) {
        DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
            // Table fog wins over vertex fog when both are set. Its depth source depends on the
            // projection matrix, so a new projection reaches the key only when the program bit is
            // dirty as well.
            k->fogSource = PL_FOG_TABLE;
            k->fogFormula = u8(table);
            // A projection that puts eye depth into w gives eye-relative fog.
            k->fogW = m_state.projection._34 == 1.0f ? 1 : 0;
        } else if (!tl && vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) {
            k->fogSource = PL_FOG_VERTEX;
            k->fogFormula = u8(vertex);
            k->fogRange = rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
        } else {
            k->fogSource = PL_FOG_SPECULAR;
        }
    }
    k->specularAdd = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    if (rs[D3DRS_ALPHATESTENABLE]) {
        DWORD f = rs[D3DRS_ALPHAFUNC];
        // Always and unknown functions leave alphaFunc at 0, for which no test is written into the
        // shader.
        if (f >= D3DCMP_NEVER && f < D3DCMP_ALWAYS) k->alphaFunc = u8(f);
    }
    shaderProgramKey(k);
}

// ---------------------------------------------------------------------------------------
// Uniforms

void PlDevice8::computeTransforms() {
    PlUniforms& u = m_uniforms;
    const PlDeviceState& s = m_state;
    // Vectors are rows multiplied from the left, hence world, then view, then projection.
    D3DMATRIX wv = pl_MatrixMultiply(s.world[0], s.view);
    D3DMATRIX wvp = pl_MatrixMultiply(wv, s.projection);
    std::memcpy(u.worldViewProj, wvp.m, sizeof u.worldViewProj);
    // Every blend slot is filled whether or not the current key blends. Slot 0 reuses the product
    // above and serves unblended vertices.
    for (u32 i = 0; i < PL_FFP_BLEND; i++) {
        D3DMATRIX m = i ? pl_MatrixMultiply(s.world[i], s.view) : wv;
        std::memcpy(u.worldView[i], m.m, 64);
        normalMatrix(m, u.normalMatrix[i]);
    }
    std::memcpy(u.projection, s.projection.m, 64);
    // A singular view leaves the identity in m_viewInverse, so the clip planes then pass through
    // computeUniforms unchanged.
    invert(s.view, &m_viewInverse);
}

// Fills m_uniforms except for the matrices computeTransforms puts there. Nothing is sent from
// here; updateUniforms finds out what really differs.
void PlDevice8::computeUniforms() {
    PlUniforms& u = m_uniforms;
    const PlDeviceState& s = m_state;
    const DWORD* rs = s.rs;
    for (u32 i = 0; i < PL_FFP_STAGES; i++) std::memcpy(u.texture[i], s.texture[i].m, 64);

    // Lights, moved into camera space.
    const D3DMATRIX& v = s.view;
    // One clear covers seven arrays, from lightDiffuse to lightSpot, and so relies on them lying
    // side by side in PlUniforms. It zeroes lights no longer in use and the components not written
    // below. A field inserted between them would be wiped too.
    std::memset(u.lightDiffuse, 0, sizeof(float) * 4 * PL_FFP_LIGHTS * 7);
    for (u32 i = 0; i < m_keyLightCount; i++) {
        const D3DLIGHT8& l = m_keyLights[i]->light;
        colour(l.Diffuse, u.lightDiffuse[i]);
        colour(l.Specular, u.lightSpecular[i]);
        colour(l.Ambient, u.lightAmbient[i]);
        const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
        const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        for (int j = 0; j < 3; j++) {
            // A position picks up the translation row of the view matrix, while a direction is
            // only rotated and scaled by it.
            u.lightPosition[i][j] = p[0] * v.m[0][j] + p[1] * v.m[1][j] + p[2] * v.m[2][j] + v.m[3][j];
            u.lightDirection[i][j] = d[0] * v.m[0][j] + d[1] * v.m[1][j] + d[2] * v.m[2][j];
        }
        // The spare fourth component of the position carries the range.
        u.lightPosition[i][3] = l.Range;
        normalise3(u.lightDirection[i]);
        // Directional lights store the vector towards the light, spot lights the direction in
        // which the light travels.
        if (l.Type == D3DLIGHT_DIRECTIONAL)
            for (int j = 0; j < 3; j++) u.lightDirection[i][j] = -u.lightDirection[i][j];
        u.lightAttenuation[i][0] = l.Attenuation0;
        u.lightAttenuation[i][1] = l.Attenuation1;
        u.lightAttenuation[i][2] = l.Attenuation2;
        // Theta and Phi are full cone angles in radians, so half of each is taken: a Phi of 120
        // degrees gives cos(60) = 0.5.
        u.lightSpot[i][0] = std::cos(l.Theta * 0.5f);
        u.lightSpot[i][1] = std::cos(l.Phi * 0.5f);
        u.lightSpot[i][2] = l.Falloff;
    }
    colour(s.material.Diffuse, u.materialDiffuse);
    colour(s.material.Ambient, u.materialAmbient);
    colour(s.material.Specular, u.materialSpecular);
    colour(s.material.Emissive, u.materialEmissive);
    colour(rs[D3DRS_AMBIENT], u.ambient);
    u.materialPower[0] = s.material.Power;

    colour(rs[D3DRS_FOGCOLOR], u.fogColour);
    // Float render states are stored as their bit patterns in a DWORD, so they are reinterpreted,
    // not converted.
    const float start = asFloat(rs[D3DRS_FOGSTART]), end = asFloat(rs[D3DRS_FOGEND]);
    // The four hold start, end, density and the reciprocal of the span. With start 10 and end 60
    // the last is 0.02, and at depth 35 linear fog gives (60 - 35) * 0.02 = 0.5.
    u.fogParams[0] = start;
    u.fogParams[1] = end;
    u.fogParams[2] = asFloat(rs[D3DRS_FOGDENSITY]);
    // Start and end at the same depth: everything before it clear, everything after fogged.
    u.fogParams[3] = end != start ? 1.0f / (end - start) : 1e30f;
    colour(rs[D3DRS_TEXTUREFACTOR], u.textureFactor);
    // Kept on the 0 to 255 scale, since the pixel program compares alpha as whole 8-bit numbers.
    u.alphaRef[0] = float(rs[D3DRS_ALPHAREF] & 0xFF);

    // Clip planes are given in world space; the program has camera-space positions.
    const D3DMATRIX& vi = m_viewInverse;
    for (u32 i = 0; i < PL_FFP_CLIPPLANES; i++) {
        // With row vectors, a plane moves to camera space by multiplying it with the inverse view.
        // For a camera at z = 5 without rotation, the plane (0, 0, 1, -7) becomes (0, 0, 1, -2),
        // so world z = 7 is camera z = 2.
        const float* p = s.clipPlanes[i];
        for (int j = 0; j < 4; j++)
            u.clipPlanes[i][j] = vi.m[j][0] * p[0] + vi.m[j][1] * p[1] + vi.m[j][2] * p[2] + vi.m[j][3] * p[3];
    }
    for (u32 i = 0; i < PL_FFP_STAGES; i++) {
        const DWORD* t = s.tss[i];
        // The matrix is laid out as 00, 01, 10, 11 in x, y, z, w, the order that the bump code in
        // the pixel program counts on.
        u.bumpMatrix[i][0] = asFloat(t[D3DTSS_BUMPENVMAT00]);
        u.bumpMatrix[i][1] = asFloat(t[D3DTSS_BUMPENVMAT01]);
        u.bumpMatrix[i][2] = asFloat(t[D3DTSS_BUMPENVMAT10]);
        u.bumpMatrix[i][3] = asFloat(t[D3DTSS_BUMPENVMAT11]);
        u.bumpLuminance[i][0] = asFloat(t[D3DTSS_BUMPENVLSCALE]);
        u.bumpLuminance[i][1] = asFloat(t[D3DTSS_BUMPENVLOFFSET]);
    }
}

// Notes what changed since the last version of the uniforms: a new version when anything
// did, with the range of vec4 it touched.
void PlDevice8::updateUniforms() {
    const u8* now = reinterpret_cast<const u8*>(&m_uniforms);
    u8* sent = reinterpret_cast<u8*>(&m_uniformsSent);
    // Here lo starts past the end as the mark for no difference yet. Comparing bytes rather than
    // floats keeps a NaN with unchanged bits from counting as a change.
    u32 lo = PL_UNIFORM_VEC4S, hi = 0;
    for (u32 i = 0; i < PL_UNIFORM_VEC4S; i++)
        if (std::memcmp(now + i * 16, sent + i * 16, 16) != 0) {
            if (lo == PL_UNIFORM_VEC4S) lo = i;
            hi = i + 1;
        }
    if (lo >= hi) return;
    // One range spans everything from the first to the last difference: changes in vec4 3 and 40
    // send all 38 from 3 to 40. The version grows only here, so an identical block costs no
    // upload.
    std::memcpy(sent + lo * 16, now + lo * 16, (hi - lo) * 16);
    m_uniformVersion++;
    m_uniformChangeLo = lo;
    m_uniformChangeHi = hi;
}

// Brings the current program's copy of the uniforms up to date: the last change alone when
// it holds the version before, everything when it is further behind.
void PlDevice8::sendUniforms() {
    PlProgramCache::Entry* e = m_programEntry;
    if (!e || !e->program || e->uniformVersion == m_uniformVersion) return;
    u32 lo = 0, hi = PL_UNIFORM_VEC4S;
    // Only the latest range is remembered. A program at version 6 needs just that to reach 7, but
    // one at 5 also lacks the change that made 6, so it gets the whole block.
    if (e->uniformVersion + 1 == m_uniformVersion) {
        lo = m_uniformChangeLo;
        hi = m_uniformChangeHi;
    }
    // Writes to the program without binding it. The vec4 index serves directly as uniform
    // location, and worldViewProj has to be the first member for the pointer arithmetic to start
    // at the beginning of the block.
    glProgramUniform4fv(e->program, GLint(lo), GLsizei(hi - lo), &m_uniformsSent.worldViewProj[0] + lo * 4);
    e->uniformVersion = m_uniformVersion;
}

// ---------------------------------------------------------------------------------------
// Textures and samplers

// Binds the stages whose texture changed. A stage is bound again whenever its texture
// object changed, even to one with the same OpenGL name: a deleted texture's name may have
// been handed out again while the unit lost its binding.
void PlDevice8::applyTextures() {
    const u32 stages = m_textureStagesDirty;
    m_textureStagesDirty = 0;
    for (u32 s = 0; s < PL_MAX_STAGES; s++) {
        if (!(stages & (1u << s))) continue;
        PlGlTexInfo info;
        GLuint name = 0;
        // A null texture, or one without OpenGL information, binds name 0 and so empties the unit.
        if (m_state.textures[s] && pl_GlTexInfo(m_state.textures[s], &info)) name = info.name;
        glBindTextureUnit(s, name);
    }
}

// Direct3D 8 keeps filtering and addressing with the stage, not the texture, so each stage owns a
// sampler object. The wanted parameters are worked out in full and compared with the shadow of the
// last ones sent.
void PlDevice8::applySamplers() {
    if (!m_samplers[0]) glCreateSamplers(PL_MAX_STAGES, m_samplers);
    const float maxAniso = pl_GlAdapter().maxAnisotropy;
    for (u32 s = 0; s < PL_MAX_STAGES; s++) {
        const DWORD* t = m_state.tss[s];
        SamplerShadow want;
        const DWORD mag = t[D3DTSS_MAGFILTER], min = t[D3DTSS_MINFILTER], mip = t[D3DTSS_MIPFILTER];
        // Magnification has no mipmap variants, and anisotropic or other filters count as linear.
        want.mag = mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
        const bool minLinear = !(min == D3DTEXF_POINT || min == D3DTEXF_NONE);
        if (mip == D3DTEXF_POINT)
            want.min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= D3DTEXF_LINEAR)
            want.min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        else
            want.min = minLinear ? GL_LINEAR : GL_NEAREST;
        want.wrap[0] = glAddress(t[D3DTSS_ADDRESSU]);
        want.wrap[1] = glAddress(t[D3DTSS_ADDRESSV]);
        want.wrap[2] = glAddress(t[D3DTSS_ADDRESSW]);
        want.border = t[D3DTSS_BORDERCOLOR];
        want.bias = asFloat(t[D3DTSS_MIPMAPLODBIAS]);
        if (!std::isfinite(want.bias)) want.bias = 0.0f;
        // The most detailed level a mipmapped texture may use.
        want.minLod = mip == D3DTEXF_NONE ? -1000.0f : float(std::min<DWORD>(t[D3DTSS_MAXMIPLEVEL], 1000));
        want.aniso = 1.0f;
        // Either filter may ask for anisotropy. The test for more than 1 also keeps the bounds of
        // the clamp in order.
        if ((mag == D3DTEXF_ANISOTROPIC || min == D3DTEXF_ANISOTROPIC) && maxAniso > 1.0f)
            want.aniso = std::clamp(float(t[D3DTSS_MAXANISOTROPY]), 1.0f, maxAniso);
        SamplerShadow& have = m_samplerShadow[s];
        const GLuint g = m_samplers[s];
        // Until the first pass has filled the shadow it says nothing about the sampler object, so
        // every parameter is sent once.
        const bool all = !have.valid;
        if (all || have.mag != want.mag) glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, want.mag);
        if (all || have.min != want.min) glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, want.min);
        static const GLenum kWrap[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (int i = 0; i < 3; i++)
            if (all || have.wrap[i] != want.wrap[i]) glSamplerParameteri(g, kWrap[i], want.wrap[i]);
        if (all || have.border != want.border) {
            float c[4];
            colour(want.border, c);
            glSamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, c);
        }
        if (all || have.bias != want.bias) glSamplerParameterf(g, GL_TEXTURE_LOD_BIAS, want.bias);
        if (all || have.minLod != want.minLod) glSamplerParameterf(g, GL_TEXTURE_MIN_LOD, want.minLod);
        // The parameter goes out only where the adapter reports more than 1, since a driver
        // without the feature would reject the enum.
        if (maxAniso > 1.0f && (all || have.aniso != want.aniso)) glSamplerParameterf(g, kMaxAnisotropy, want.aniso);
        want.valid = true;
        have = want;
        // One binding is enough while the sampler names stay the same; later changes go into the
        // bound object. Once invalidateFfp has cleared the flag, all stages are bound again.
        if (!m_samplersBound) glBindSampler(s, g);
    }
    m_samplersBound = true;
}

// Drops the belief that texture units and samplers are still bound. It only records this: the
// binding happens in applyTextures and applySamplers, which applyDirty runs when their bits are
// set in m_dirty.
void PlDevice8::invalidateFfp() {
    m_textureStagesDirty = (1u << PL_MAX_STAGES) - 1;
    m_samplersBound = false;
}

void PlDevice8::setProgramCacheLimit(size_t limit) {
    if (!makeCurrent()) return;
    m_programs.setLimit(limit);
    // The program of the last draw may have gone with the rest.
    m_programEntry = nullptr;
    // The null entry above makes applyDirty ask the cache again even when the new key equals the
    // old one.
    m_program = 0;
    m_dirty |= PL_DIRTY_PROGRAM;
}

void PlDevice8::destroyFfp() {
    if (m_samplers[0]) glDeleteSamplers(PL_MAX_STAGES, m_samplers);
    std::memset(m_samplers, 0, sizeof m_samplers);
}

// ---------------------------------------------------------------------------------------
// The state a draw sends first

void PlDevice8::applyDirty() {
    // The local copy gathers follow-on work for this pass. Since m_dirty is cleared first, a bit
    // raised by one of the calls below survives for the next draw.
    u32 d = m_dirty;
    m_dirty = 0;
    if (d & PL_DIRTY_TARGET) {
        applyTarget();
        d |= PL_DIRTY_VIEWPORT | PL_DIRTY_DEPTH | PL_DIRTY_STENCIL | PL_DIRTY_COLORMASK | PL_DIRTY_RASTER;
    }
    if (d & PL_DIRTY_VIEWPORT) {
        applyViewport();
        d |= PL_DIRTY_UNIFORMS;
    }
    // Comes after the two blocks above because a new target adds depth, stencil, colour mask and
    // raster bits to d.
    applyRasterGroups(d);
    if (d & PL_DIRTY_TEXTURES) applyTextures();
    if (d & PL_DIRTY_SAMPLERS) applySamplers();
    // The key picks the lights the uniforms then carry.
    if (d & PL_DIRTY_PROGRAM) {
        PlProgramKey k;
        computeProgramKey(&k);
        // Many state changes end in the same key, and then the cache lookup is skipped.
        if (!(k == m_key) || !m_programEntry) {
            m_key = k;
            m_programEntry = m_programs.get(k);
            m_program = m_programEntry->program;
        }
    }
    // Runs before computeUniforms, which reads the inverse view produced here.
    if (d & PL_DIRTY_TRANSFORM) {
        computeTransforms();
        d |= PL_DIRTY_UNIFORMS;
    }
    if (d & PL_DIRTY_UNIFORMS) {
        computeUniforms();
        updateUniforms();
    }
    // Each program object holds its own uniform values, so switching programs may call for an
    // upload even when no value changed.
    if (d & (PL_DIRTY_PROGRAM | PL_DIRTY_UNIFORMS)) sendUniforms();
    if (m_program != m_boundProgram) {
        glUseProgram(m_program);
        m_boundProgram = m_program;
    }
}
