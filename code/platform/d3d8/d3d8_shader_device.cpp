// The device's side of shader programs: pixel shader objects and constants, the program
// key of the shaders set (the halves they replace), the sources of a key's program, and
// the shader constants sent before a draw.
#include <algorithm>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_gltex.h"

// These fix the order of uniform locations: the fixed-function block, then vertex constants, then
// pixel constants. applyShaders places the pixel constants in its image by the difference of the
// two locations, so an overlap would overwrite one kind with the other.
static_assert(PL_UNIFORM_VEC4S <= PL_SHADER_VC_LOCATION, "shader uniforms lie after the fixed-function block");
static_assert(PL_SHADER_VC_LOCATION + PL_SHADER_VC_COUNT <= PL_SHADER_PC_LOCATION, "vertex and pixel constants apart");
static_assert(PL_VS_CONSTS == PL_MAX_VS_CONSTANTS, "one count of vertex shader constants");

namespace {

u8 textureTarget(IDirect3DBaseTexture8* t) {
    PlGlTexInfo info;
    // An unset stage, a failed query and a texture with no GL name count alike as no texture, so
    // the program key does not tell them apart.
    if (!t || !pl_GlTexInfo(t, &info) || !info.name) return PL_TEX_NONE;
    return info.target == GL_TEXTURE_CUBE_MAP ? PL_TEX_CUBE : PL_TEX_2D;
}

// The low 16 bits of a handle are the slot and the high ones its generation: 0x00020003 is slot 3.
// Callers must still compare the whole handle to catch one whose shader was deleted.
size_t pixelSlot(DWORD handle) { return handle & 0xFFFF; }

// Elements of a uniform array a linked program has at its explicit location, at most
// limit; 0 when it has none.
int activeElements(GLuint program, const char* name, GLint location, GLint limit) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX) return 0;
    const GLenum props[2] = {GL_ARRAY_SIZE, GL_LOCATION};
    GLint values[2] = {0, -1};
    // Values come back in the order of props, size then location. The linker may drop elements
    // past the last one the shader uses, so the size can be smaller than the declared array.
    glGetProgramResourceiv(program, GL_UNIFORM, index, 2, props, 2, nullptr, values);
    if (values[1] != location) return 0;
    return std::clamp<GLint>(values[0], 0, limit);
}

}  // namespace

bool pl_GlslProgramSources(const PlProgramKey& k, std::string* vs, std::string* fs) {
    if (k.vertexShader) {
        // The two halves are chosen apart, so a shader can be joined with a generated
        // fixed-function half. The shared pointer keeps the code alive during translation; false
        // means the serial is no longer registered.
        auto code = pl_ShaderFind(k.vertexShader);
        if (!code) return false;
        *vs = pl_ShaderVertexGlsl(*code, PlShaderVertexEnv{k.flatShade != 0, k.clipPlanes});
    } else {
        *vs = pl_GlslVertexSource(k);
    }
    if (k.pixelShader) {
        auto code = pl_ShaderFind(k.pixelShader);
        if (!code) return false;
        PlShaderPixelEnv env{};
        for (u32 i = 0; i < PL_PS_TEXTURES; i++) {
            // Unpacks what shaderProgramKey packed: the texture target in the low four bits and
            // the projection count in the high four, so 0x31 is target 1 with count 3.
            env.target[i] = k.psStage[i] & 0xF;
            env.projected[i] = k.psStage[i] >> 4;
        }
        env.flatShade = k.flatShade != 0;
        env.fogSource = k.fogSource;
        env.fogFormula = k.fogFormula;
        env.fogW = k.fogW;
        env.alphaFunc = k.alphaFunc;
        *fs = pl_ShaderPixelGlsl(*code, env);
    } else {
        *fs = pl_GlslFragmentSource(k);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Program key

u32 PlDevice8::vertexFunction() const {
    const DWORD h = m_state.vertexShader;
    // Fixed-function vertex formats leave bit 0 clear, so a set bit marks a shader handle. The
    // slot sits above it: a low word of 7 is slot 3. Comparing the whole handle refuses one that
    // no longer belongs to the slot.
    if (!(h & 1)) return 0;
    const size_t slot = (h & 0xFFFF) >> 1;
    if (slot >= m_shaders.size() || !m_shaders[slot] || m_shaders[slot]->handle != h) return 0;
    return m_shaders[slot]->function;
}

// Turns the fixed-function key into the key of the shaders set: the halves a shader replaces
// keep only what the other half and the states around the shaders need.
void PlDevice8::shaderProgramKey(PlProgramKey* k) {
    const u32 vsFn = vertexFunction();
    if (!vsFn && !m_psFunction) return;
    if (vsFn) {
        // The key is rebuilt from zero instead of being trimmed, so a fixed-function state the
        // shader ignores cannot make two keys differ and build the same program twice.
        const PlProgramKey ffp = *k;
        PlProgramKey v{};
        v.flatShade = ffp.flatShade;
        v.clipPlanes = ffp.clipPlanes;
        std::memcpy(v.stages, ffp.stages, sizeof v.stages);
        for (PlStageKey& st : v.stages) st.coordIndex = st.coordGen = 0;
        v.specularAdd = ffp.specularAdd;
        v.alphaFunc = ffp.alphaFunc;
        // Table fog is computed per pixel as ever; any other fog takes the shader's oFog.
        if (ffp.fogSource == PL_FOG_TABLE) {
            v.fogSource = PL_FOG_TABLE;
            v.fogFormula = ffp.fogFormula;
            v.fogW = ffp.fogW;
        } else if (ffp.fogSource != PL_FOG_OFF) {
            v.fogSource = PL_FOG_SPECULAR;
        }
        v.vertexShader = vsFn;
        *k = v;
        m_keyLightCount = 0;
    }
    if (m_psFunction) {
        auto code = pl_ShaderFind(m_psFunction);
        if (!code) return;
        // Read after the vertex part: with a vertex shader set the key has been rebuilt and this
        // is false.
        const bool tl = k->pretransformed;
        // The pixel shader replaces the stage operations, so only the coordinate fields it needs
        // are filled in again below.
        std::memset(k->stages, 0, sizeof k->stages);
        for (u32 i = 0; i < PL_PS_TEXTURES; i++) {
            const u8 bit = u8(1u << i);
            u8 target = 0, projected = 0;
            if (code->sampleMask & bit) target = textureTarget(m_state.textures[i]);
            PlStageKey& st = k->stages[i];
            if (code->coordMask & bit) {
                // The vertex half passes this stage's coordinates on (the flag alone counts).
                st.texTarget = PL_TEX_2D;
                const DWORD* t = m_state.tss[i];
                const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS], count = flags & 0xFF;
                // The low byte is the coordinate count and the projected flag lies above it:
                // projected with count 3 is 0x103 and gives 3. A count outside 1 to 4 leaves the
                // projection off.
                if ((flags & D3DTTFF_PROJECTED) && count >= 1 && count <= 4) projected = u8(count);
                // Coordinate generation and transform matter only when the fixed-function vertex
                // half transforms the vertex. Pretransformed vertices still choose a coordinate
                // set, and a vertex shader writes its own. An index of 0x10002 gives set 2 with
                // generator 1, the camera-space normal.
                if (!tl && !vsFn) {
                    st.coordIndex = u8(t[D3DTSS_TEXCOORDINDEX] & 7);
                    st.coordGen = u8((t[D3DTSS_TEXCOORDINDEX] >> 16) & 3);
                    st.coordCount = u8(count <= 4 ? count : 0);
                } else if (!vsFn) {
                    st.coordIndex = u8(t[D3DTSS_TEXCOORDINDEX] & 7);
                }
            }
            k->psStage[i] = u8(target | (projected << 4));
        }
        // The vertex half passes the specular colour on when the shader reads it.
        k->specularAdd = code->readsSpecular ? 1 : 0;
        k->pixelShader = m_psFunction;
        if (!vsFn) {
            // Only the vertex fields the fixed-function vertex half reads for these stages.
            bool normals = k->lighting, reflection = false;
            for (const PlStageKey& st : k->stages) {
                if (!st.texTarget) continue;
                if (st.coordGen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16)) normals = true;
                if (st.coordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16)) normals = reflection = true;
            }
            const DWORD* rs = m_state.rs;
            if (!tl) {
                k->normalize = normals && rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
                k->localViewer = (reflection || (k->lighting && k->specularLight)) && rs[D3DRS_LOCALVIEWER] ? 1 : 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Constants and raster state of shader programs, after the fixed-function state is sent

void PlDevice8::applyShaders(bool glUnknown) {
    PlProgramCache::Entry* e = m_programEntry;
    // Point size is compared as 0 or 1, so -1 matches neither and forces the GL call when the
    // context's state is not known.
    if (glUnknown) m_programPointSize = -1;
    bool pointSize = false;
    if (e && e->program && e->key.vertexShader) {
        auto code = pl_ShaderFind(e->key.vertexShader);
        pointSize = code && code->writesPointSize;
    }
    if (int(pointSize) != m_programPointSize) {
        if (pointSize)
            glEnable(GL_PROGRAM_POINT_SIZE);
        else
            glDisable(GL_PROGRAM_POINT_SIZE);
        m_programPointSize = int(pointSize);
    }
    if (!e || !e->program || !(e->key.vertexShader || e->key.pixelShader)) return;

    // What changed since the image was last sent: a new version for it.
    float now[kShaderImage][4] = {};
    // The image follows the uniform locations from the first vertex constant on, with the clip
    // planes straight after the vertex constants. One index therefore serves both the image and
    // the upload.
    std::memcpy(now, m_state.vsConstants, sizeof m_state.vsConstants);
    std::memcpy(now[PL_VS_CONSTS], m_state.clipPlanes, sizeof m_state.clipPlanes);
    std::memcpy(now[PL_SHADER_PC_LOCATION - PL_SHADER_VC_LOCATION], m_state.psConstants, sizeof m_state.psConstants);
    u32 lo = kShaderImage, hi = 0;
    for (u32 i = 0; i < kShaderImage; i++)
        if (std::memcmp(now[i], m_shaderImage[i], 16) != 0) {
            if (lo == kShaderImage) lo = i;
            hi = i + 1;
        }
    if (lo < hi) {
        std::memcpy(m_shaderImage[lo], now[lo], (hi - lo) * 16);
        m_shaderVersion++;
        m_shaderChangeLo = lo;
        m_shaderChangeHi = hi;
    }
    if (e->shaderVersion == m_shaderVersion) return;
    lo = 0;
    hi = kShaderImage;
    // Uniforms belong to a program, so one that was not in use may have missed changes. At version
    // 7, a program at 6 lacks only the last range, while one at 5 gets the whole image, as older
    // ranges are not kept.
    if (e->shaderVersion + 1 == m_shaderVersion) {
        lo = m_shaderChangeLo;
        hi = m_shaderChangeHi;
    }
    // A negative count means the program has not been asked yet. The answer holds for its
    // lifetime, so the query runs once per cache entry.
    if (e->vcActive < 0) {
        e->vcActive = activeElements(e->program, "u_vc", PL_SHADER_VC_LOCATION, PL_SHADER_VC_COUNT);
        e->pcActive = activeElements(e->program, "u_pc", PL_SHADER_PC_LOCATION, PL_PS_CONSTS);
    }
    // The two arrays apart, and only the elements the program has: an upload never runs
    // from one into the other or names a location the program lacks.
    const u32 vcEnd = u32(e->vcActive), pcStart = PL_SHADER_PC_LOCATION - PL_SHADER_VC_LOCATION;
    const u32 pcEnd = pcStart + u32(e->pcActive);
    if (lo < vcEnd)
        glProgramUniform4fv(e->program, GLint(PL_SHADER_VC_LOCATION + lo), GLsizei(std::min(hi, vcEnd) - lo),
                            m_shaderImage[lo]);
    // The part of the changed range that lies within the pixel constants. It can be empty when
    // only vertex constants changed, or when the program uses no pixel constants.
    const u32 a = std::max(lo, pcStart), b = std::min(hi, pcEnd);
    if (a < b) glProgramUniform4fv(e->program, GLint(PL_SHADER_VC_LOCATION + a), GLsizei(b - a), m_shaderImage[a]);
    e->shaderVersion = m_shaderVersion;
}

// ---------------------------------------------------------------------------------------
// Functions and pixel shader objects

void PlDevice8::releaseShaderFunction(u32 serial) {
    // Programs are dropped only when the last holder of the function goes, as another shader with
    // the same tokens would still use them. The registry is updated even if the context cannot be
    // made current.
    if (!serial || !pl_ShaderRelease(serial)) return;
    if (!makeCurrent()) return;
    m_programs.dropShader(serial);
    // The program of the last draw may have gone with them.
    m_programEntry = nullptr;
    m_program = 0;
    m_dirty |= PL_DIRTY_PROGRAM;
}

void PlDevice8::destroyShaders() {
    // Gives back the registry holds of both shader kinds. The vertex shader objects themselves
    // remain, so their serial is cleared to prevent a second release.
    for (PlVertexShader* s : m_shaders)
        if (s) {
            pl_ShaderRelease(s->function);
            s->function = 0;
        }
    for (PixelShaderSlot& p : m_pixelShaders)
        if (p.function) pl_ShaderRelease(p.function);
    m_pixelShaders.clear();
    m_psFunction = 0;
}

HRESULT PlDevice8::CreatePixelShader(const DWORD* pFunction, DWORD* pHandle) {
    trace("CreatePixelShader", pFunction);
    if (!pFunction || !pHandle) return D3DERR_INVALIDCALL;
    *pHandle = 0;
    PlShaderCode code;
    if (!pl_ShaderDecode(pFunction, PL_SHADER_MAX_TOKENS, &code, nullptr, nullptr) || !code.pixel)
        return D3DERR_INVALIDCALL;
    // Slot 0 is left unused, so no handle is ever 0, the value SetPixelShader takes as a return to
    // the fixed-function stages. The first free slot from 1 on is reused.
    size_t slot = 1;
    while (slot < m_pixelShaders.size() && m_pixelShaders[slot].function) slot++;
    // The slot must fit the low 16 bits of the handle, or it would run into the generation.
    if (slot > 0xFFFF) return E_OUTOFMEMORY;
    if (slot >= m_pixelShaders.size()) {
        m_pixelShaders.resize(slot + 1, PixelShaderSlot{0, 0});
        m_pixelShaderGeneration.resize(slot + 1, 0);
    }
    PixelShaderSlot& p = m_pixelShaders[slot];
    // Slot 3 in generation 2 gives 0x00020003. The generation is kept outside the slot because
    // deleting a shader clears the slot.
    p.handle = (DWORD(m_pixelShaderGeneration[slot]) << 16) | DWORD(slot);
    p.function = pl_ShaderAcquire(code);
    *pHandle = p.handle;
    return D3D_OK;
}

HRESULT PlDevice8::SetPixelShader(DWORD Handle) {
    trace("SetPixelShader", Handle);
    u32 fn = 0;
    if (Handle) {
        const size_t slot = pixelSlot(Handle);
        if (slot >= m_pixelShaders.size() || !m_pixelShaders[slot].function || m_pixelShaders[slot].handle != Handle)
            return D3DERR_INVALIDCALL;
        fn = m_pixelShaders[slot].function;
    }
    m_state.pixelShader = Handle;
    // Compares functions, not handles: two shaders made from the same tokens share a serial, and
    // switching between them needs no new program.
    if (fn != m_psFunction) {
        m_psFunction = fn;
        m_dirty |= PL_DIRTY_PROGRAM;
    }
    return D3D_OK;
}

HRESULT PlDevice8::GetPixelShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = m_state.pixelShader;
    return D3D_OK;
}

HRESULT PlDevice8::DeletePixelShader(DWORD Handle) {
    trace("DeletePixelShader", Handle);
    const size_t slot = pixelSlot(Handle);
    if (!Handle || slot >= m_pixelShaders.size() || !m_pixelShaders[slot].function ||
        m_pixelShaders[slot].handle != Handle)
        return D3DERR_INVALIDCALL;
    if (m_state.pixelShader == Handle) {
        // Deleting the shader set leaves the fixed-function stages.
        m_state.pixelShader = 0;
        m_psFunction = 0;
        m_dirty |= PL_DIRTY_PROGRAM;
    }
    // The serial is saved before the slot is cleared. Raising the generation makes the deleted
    // handle differ from the next one given for this slot, so a stale copy is refused.
    const u32 fn = m_pixelShaders[slot].function;
    m_pixelShaders[slot] = PixelShaderSlot{0, 0};
    m_pixelShaderGeneration[slot]++;
    releaseShaderFunction(fn);
    return D3D_OK;
}

HRESULT PlDevice8::SetPixelShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) {
    trace("SetPixelShaderConstant", Register, ConstantCount);
    // The count is compared with the room left after Register, which cannot wrap as the sum of the
    // two could. Register is tested first so that the subtraction stays positive; a count of 0
    // passes and copies nothing.
    if (!pConstantData || Register >= PL_PS_CONSTS || ConstantCount > PL_PS_CONSTS - Register) return D3DERR_INVALIDCALL;
    std::memcpy(m_state.psConstants[Register], pConstantData, size_t(ConstantCount) * 16);
    // Only the device's copy changes here. applyShaders finds the difference before a draw, so
    // setting the same values again uploads no constants.
    m_dirty |= PL_DIRTY_UNIFORMS;
    return D3D_OK;
}

HRESULT PlDevice8::GetPixelShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) {
    if (!pConstantData || Register >= PL_PS_CONSTS || ConstantCount > PL_PS_CONSTS - Register) return D3DERR_INVALIDCALL;
    // Answers from the device's own copy, so it returns values set since the last draw and needs
    // no GL call.
    std::memcpy(pConstantData, m_state.psConstants[Register], size_t(ConstantCount) * 16);
    return D3D_OK;
}
