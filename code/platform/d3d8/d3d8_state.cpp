// Device state: render states and texture-stage states with their documented defaults,
// transforms, material, lights, clip planes, textures; ValidateDevice; and the OpenGL side
// of the states that are fixed-function raster state there (depth, stencil, blending,
// culling, fill mode, write masks, viewport).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/internal/pl_gl.h"

namespace {

// Keeps the Direct3D 8 device state in m_state and turns its raster part into OpenGL calls. A
// setter checks its arguments, stores the value and adds bits to m_dirty that name what depends on
// it; the getters answer from m_state and do not ask OpenGL. applyRasterGroups then takes a set of
// such bits and issues the calls for those groups from the stored values. A render state's
// validity, default and dirty bits come from one table, which resetState also uses, so a state
// missing from the table is rejected by the setter and the getter alike.
constexpr DWORD kOne = 0x3F800000;  // 1.0f

// One row of the render state table. A dirty value of 0 means the state is stored and can be read
// back, but changing it marks nothing for update.
struct RsInfo {
    D3DRENDERSTATETYPE state;
    DWORD value;
    u32 dirty;
};

constexpr u32 kFf = PL_DIRTY_PROGRAM | PL_DIRTY_UNIFORMS;  // read by the fixed-function generator

// Every render state Direct3D 8 has, with its documented default and what it reaches.
const RsInfo kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE, PL_DIRTY_DEPTH},  // D3DZB_FALSE without an automatic depth buffer
    {D3DRS_FILLMODE, D3DFILL_SOLID, PL_DIRTY_FILL},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, PL_DIRTY_PROGRAM},
    {D3DRS_LINEPATTERN, 0, 0},
    {D3DRS_ZWRITEENABLE, TRUE, PL_DIRTY_DEPTH},
    {D3DRS_ALPHATESTENABLE, FALSE, kFf},
    {D3DRS_LASTPIXEL, TRUE, 0},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, PL_DIRTY_BLEND},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, PL_DIRTY_BLEND},
    {D3DRS_CULLMODE, D3DCULL_CCW, PL_DIRTY_CULL},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, PL_DIRTY_DEPTH},
    {D3DRS_ALPHAREF, 0, kFf},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, kFf},
    {D3DRS_DITHERENABLE, FALSE, PL_DIRTY_RASTER},
    {D3DRS_ALPHABLENDENABLE, FALSE, PL_DIRTY_BLEND},
    {D3DRS_FOGENABLE, FALSE, kFf},
    {D3DRS_SPECULARENABLE, FALSE, kFf},
    {D3DRS_ZVISIBLE, 0, 0},
    {D3DRS_FOGCOLOR, 0, kFf},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE, kFf},
    {D3DRS_FOGSTART, 0, kFf},
    {D3DRS_FOGEND, kOne, kFf},
    {D3DRS_FOGDENSITY, kOne, kFf},
    {D3DRS_EDGEANTIALIAS, FALSE, 0},
    {D3DRS_ZBIAS, 0, PL_DIRTY_RASTER},
    {D3DRS_RANGEFOGENABLE, FALSE, kFf},
    {D3DRS_STENCILENABLE, FALSE, PL_DIRTY_STENCIL},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, PL_DIRTY_STENCIL},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, PL_DIRTY_STENCIL},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, PL_DIRTY_STENCIL},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS, PL_DIRTY_STENCIL},
    {D3DRS_STENCILREF, 0, PL_DIRTY_STENCIL},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, PL_DIRTY_STENCIL},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, PL_DIRTY_STENCIL},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, kFf},
    {D3DRS_WRAP0, 0, kFf},
    {D3DRS_WRAP1, 0, kFf},
    {D3DRS_WRAP2, 0, kFf},
    {D3DRS_WRAP3, 0, kFf},
    {D3DRS_WRAP4, 0, kFf},
    {D3DRS_WRAP5, 0, kFf},
    {D3DRS_WRAP6, 0, kFf},
    {D3DRS_WRAP7, 0, kFf},
    {D3DRS_CLIPPING, TRUE, kFf | PL_DIRTY_RASTER},
    {D3DRS_LIGHTING, TRUE, kFf},
    {D3DRS_AMBIENT, 0, kFf},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, kFf},
    {D3DRS_COLORVERTEX, TRUE, kFf},
    {D3DRS_LOCALVIEWER, TRUE, kFf},
    {D3DRS_NORMALIZENORMALS, FALSE, kFf},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, kFf},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, kFf},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, kFf},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, kFf},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE, kFf},
    {D3DRS_CLIPPLANEENABLE, 0, kFf | PL_DIRTY_RASTER},
    {D3DRS_SOFTWAREVERTEXPROCESSING, FALSE, 0},  // TRUE on a software vertex processing device
    {D3DRS_POINTSIZE, kOne, kFf | PL_DIRTY_RASTER},
    {D3DRS_POINTSIZE_MIN, 0, kFf | PL_DIRTY_RASTER},
    {D3DRS_POINTSPRITEENABLE, FALSE, kFf | PL_DIRTY_RASTER},
    {D3DRS_POINTSCALEENABLE, FALSE, kFf | PL_DIRTY_RASTER},
    {D3DRS_POINTSCALE_A, kOne, kFf},
    {D3DRS_POINTSCALE_B, 0, kFf},
    {D3DRS_POINTSCALE_C, 0, kFf},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE, PL_DIRTY_RASTER},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, PL_DIRTY_RASTER},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE, 0},
    {D3DRS_PATCHSEGMENTS, kOne, 0},
    {D3DRS_DEBUGMONITORTOKEN, D3DDMT_ENABLE, 0},
    {D3DRS_POINTSIZE_MAX, 0x42800000, kFf | PL_DIRTY_RASTER},  // 64.0f
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE, kFf},
    {D3DRS_COLORWRITEENABLE, 0x0000000F, PL_DIRTY_COLORMASK},
    {D3DRS_TWEENFACTOR, 0, kFf},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD, PL_DIRTY_BLEND},
    {D3DRS_POSITIONORDER, D3DORDER_CUBIC, 0},
    {D3DRS_NORMALORDER, D3DORDER_LINEAR, 0},
};

// Spreads the rows into arrays indexed by state number, so a lookup needs no search. A number
// without a row keeps valid at false. The constructor does not check the index, so each listed
// state has to be below PL_RS_LIMIT.
struct RsTable {
    bool valid[PL_RS_LIMIT]{};
    DWORD value[PL_RS_LIMIT]{};
    u32 dirty[PL_RS_LIMIT]{};
    RsTable() {
        for (const RsInfo& r : kRenderStates) {
            valid[r.state] = true;
            value[r.state] = r.value;
            dirty[r.state] = r.dirty;
        }
    }
};
const RsTable g_rs;

// The number 12 lies inside the enum's range but is refused.
bool tssValid(DWORD type) { return type >= D3DTSS_COLOROP && type <= D3DTSS_RESULTARG && type != 12; }

// Addressing and filtering belong to the sampler, so changing them leaves the program as it is.
// Other stage states count as input to the fixed-function generator.
u32 tssDirty(DWORD type) {
    switch (type) {
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
        case D3DTSS_BORDERCOLOR:
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
        case D3DTSS_MIPFILTER:
        case D3DTSS_MIPMAPLODBIAS:
        case D3DTSS_MAXMIPLEVEL:
        case D3DTSS_MAXANISOTROPY: return PL_DIRTY_SAMPLERS;
        default: return kFf;
    }
}

// Direct3D passes float states as their bit pattern in a DWORD. 0x3F800000 has to be read as 1.0;
// a numeric cast would give 1065353216. Copying the bytes keeps within the aliasing rules.
float asFloat(DWORD v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// SetRenderState stores values without checking them, so an unknown number can arrive here and is
// treated as a test that passes.
GLenum glCompare(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}

// The two BOTH factors set source and destination together and cannot be translated one at a time.
// The blend code replaces them before calling, since here they would fall through to GL_ONE.
GLenum glBlendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

GLenum glBlendEquationOf(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN: return GL_MIN;
        case D3DBLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// The names cross over: OpenGL's plain GL_INCR saturates, and its wrapping form is separate. At
// 255 in an 8-bit buffer INCRSAT stays at 255, while INCR goes to 0.
GLenum glStencilOpOf(DWORD op) {
    switch (op) {
        case D3DSTENCILOP_ZERO: return GL_ZERO;
        case D3DSTENCILOP_REPLACE: return GL_REPLACE;
        case D3DSTENCILOP_INCRSAT: return GL_INCR;
        case D3DSTENCILOP_DECRSAT: return GL_DECR;
        case D3DSTENCILOP_INVERT: return GL_INVERT;
        case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
        case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
        default: return GL_KEEP;
    }
}

void identity(D3DMATRIX* m) {
    *m = D3DMATRIX{};
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

}  // namespace

// With Direct3D's row vectors the product applies a first and b second. It is built in a local, so
// the caller may store it over either operand.
D3DMATRIX pl_MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

bool pl_RenderStateDefault(D3DRENDERSTATETYPE state, bool autoDepth, bool softwareVp, DWORD* out) {
    // An unknown state returns false and leaves *out untouched, which is why callers bring their
    // own fallback value.
    if (state >= PL_RS_LIMIT || !g_rs.valid[state]) return false;
    DWORD v = g_rs.value[state];
    // These two defaults depend on how the device was created, so they replace the value from the
    // table.
    if (state == D3DRS_ZENABLE) v = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    if (state == D3DRS_SOFTWAREVERTEXPROCESSING) v = softwareVp ? TRUE : FALSE;
    *out = v;
    return true;
}

bool pl_TextureStageStateDefault(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* out) {
    if (stage >= PL_MAX_STAGES || !tssValid(type)) return false;
    DWORD v = 0;
    switch (type) {
        // Only stage 0 starts active. Stage 1 and later are disabled, which ends the cascade after
        // the first stage until the application sets more.
        case D3DTSS_COLOROP: v = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE; break;
        case D3DTSS_ALPHAOP: v = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE; break;
        case D3DTSS_COLORARG1:
        case D3DTSS_ALPHAARG1: v = D3DTA_TEXTURE; break;
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG2:
        case D3DTSS_COLORARG0:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_RESULTARG: v = D3DTA_CURRENT; break;
        // Each stage starts with the coordinate set of its own number.
        case D3DTSS_TEXCOORDINDEX: v = stage; break;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW: v = D3DTADDRESS_WRAP; break;
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER: v = D3DTEXF_POINT; break;
        case D3DTSS_MIPFILTER: v = D3DTEXF_NONE; break;
        case D3DTSS_MAXANISOTROPY: v = 1; break;
        default: v = 0; break;  // bump matrix and offsets, border colour, bias, levels, transform flags
    }
    *out = v;
    return true;
}

// ---------------------------------------------------------------------------------------
// Defaults

void PlDevice8::resetState() {
    PlDeviceState& s = m_state;
    // Runs over the whole array, so numbers that are not render states hold 0 and not leftovers
    // from before the reset.
    for (u32 i = 0; i < PL_RS_LIMIT; i++) {
        DWORD v = 0;
        s.rs[i] = pl_RenderStateDefault(D3DRENDERSTATETYPE(i), m_pp.EnableAutoDepthStencil, m_softwareVp, &v) ? v : 0;
    }
    for (u32 st = 0; st < PL_MAX_STAGES; st++)
        for (u32 t = 0; t < PL_TSS_LIMIT; t++) {
            DWORD v = 0;
            s.tss[st][t] = pl_TextureStageStateDefault(st, D3DTEXTURESTAGESTATETYPE(t), &v) ? v : 0;
        }
    identity(&s.view);
    identity(&s.projection);
    for (D3DMATRIX& m : s.texture) identity(&m);
    for (D3DMATRIX& m : s.world) identity(&m);
    // Covers the whole back buffer with the full depth range, so the presentation parameters have
    // to be up to date before a reset.
    s.viewport = {0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
    s.material = D3DMATERIAL8{};
    // Removes the lights altogether and not just their enabled flags, so GetLight fails for an
    // index until it is set or enabled again.
    s.lights.clear();
    std::memset(s.clipPlanes, 0, sizeof s.clipPlanes);
    // The bindings are let go through the hold helper. Clearing the pointers directly would lose
    // the holds they represent.
    releaseStateHolds();
    s.baseVertex = 0;
    s.vertexShader = 0;
    s.pixelShader = 0;
    m_psFunction = 0;  // the pixel shader objects stay; none is set
    std::memset(s.vsConstants, 0, sizeof s.vsConstants);
    std::memset(s.psConstants, 0, sizeof s.psConstants);
    // Render target and depth surface return to the device's own. Without an automatic depth
    // buffer the depth surface is null, which agrees with the D3DZB_FALSE default chosen above.
    pl_SetHeld(m_rt, m_backBuffer);
    pl_SetHeld(m_ds, m_pp.EnableAutoDepthStencil ? m_autoDepth : nullptr);
    // The state was written directly, past the setters, so nothing has been marked yet and
    // everything has to be. The stage mask on the next line has one bit per stage: 8 stages would
    // give 0xFF.
    m_dirty = PL_DIRTY_ALL;
    m_textureStagesDirty = (1u << PL_MAX_STAGES) - 1;
}

// Drops the holds that bindings keep on textures, buffers and index buffers.
void PlDevice8::releaseStateHolds() {
    PlDeviceState& s = m_state;
    // The cast gives the helper a typed null pointer, since a bare nullptr carries no interface
    // type.
    for (auto& t : s.textures) pl_SetHeld(t, static_cast<IDirect3DBaseTexture8*>(nullptr));
    for (u32 i = 0; i < PL_MAX_STREAMS; i++) {
        pl_SetHeld(s.streams[i], static_cast<PlVertexBuffer8*>(nullptr));
        // The stride describes the buffer just dropped, so it is cleared along with it.
        s.strides[i] = 0;
    }
    pl_SetHeld(s.indices, static_cast<PlIndexBuffer8*>(nullptr));
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states

HRESULT PlDevice8::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    trace("SetRenderState", State, Value);
    if (State >= PL_RS_LIMIT || !g_rs.valid[State]) return D3DERR_INVALIDCALL;
    // On a device that is not mixed, asking for the mode already in use succeeds without storing
    // anything, and asking for the other one fails. A mixed device goes on and stores the value
    // like any other state.
    if (State == D3DRS_SOFTWAREVERTEXPROCESSING) {
        // Only a mixed device switches; a software device always processes in software.
        if (!m_mixedVp) return (Value != 0) == m_softwareVp ? D3D_OK : D3DERR_INVALIDCALL;
    }
    // Setting the same value again is common and must not mark anything, or it would cause
    // needless updates.
    if (m_state.rs[State] == Value) return D3D_OK;
    m_state.rs[State] = Value;
    m_dirty |= g_rs.dirty[State];
    return D3D_OK;
}

HRESULT PlDevice8::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (State >= PL_RS_LIMIT || !g_rs.valid[State] || !pValue) return D3DERR_INVALIDCALL;
    *pValue = m_state.rs[State];
    return D3D_OK;
}

HRESULT PlDevice8::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    trace("SetTextureStageState", Stage, Type, Value);
    // The type is checked before it serves as an array index. The value is stored as given;
    // ValidateDevice is where a combination is judged.
    if (Stage >= PL_MAX_STAGES || !tssValid(Type)) return D3DERR_INVALIDCALL;
    if (m_state.tss[Stage][Type] == Value) return D3D_OK;
    m_state.tss[Stage][Type] = Value;
    m_dirty |= tssDirty(Type);
    return D3D_OK;
}

HRESULT PlDevice8::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    if (Stage >= PL_MAX_STAGES || !tssValid(Type) || !pValue) return D3DERR_INVALIDCALL;
    *pValue = m_state.tss[Stage][Type];
    return D3D_OK;
}

HRESULT PlDevice8::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
    trace("SetTexture", Stage, pTexture);
    if (Stage >= PL_MAX_STAGES) return D3DERR_INVALIDCALL;
    // Binding the same texture again changes neither the hold nor the dirty bits.
    if (m_state.textures[Stage] == pTexture) return D3D_OK;
    pl_SetHeld(m_state.textures[Stage], pTexture);
    // The program is marked as well as the texture, because generated shader code depends on which
    // kind of texture a stage has, if any. The per-stage bit narrows the texture work to this
    // stage.
    m_dirty |= PL_DIRTY_TEXTURES | PL_DIRTY_PROGRAM;
    m_textureStagesDirty |= 1u << Stage;
    return D3D_OK;
}

HRESULT PlDevice8::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
    if (Stage >= PL_MAX_STAGES || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = m_state.textures[Stage];
    // The caller receives a reference of its own and has to release it. An empty stage gives a
    // null pointer and still succeeds.
    if (*ppTexture) (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT PlDevice8::ValidateDevice(DWORD* pNumPasses) {
    trace("ValidateDevice");
    if (!pNumPasses) return D3DERR_INVALIDCALL;
    *pNumPasses = 0;
    // An installed hook replaces the check by capabilities completely. The pass count was set to 0
    // beforehand, so a hook that fails without writing it leaves 0.
    if (m_validateHook) return m_validateHook(m_validateUser, this, pNumPasses);
    return validateByCaps(pNumPasses);
}

// Whether the current stage and blend set-up fits the capabilities the device reports.
HRESULT PlDevice8::validateByCaps(DWORD* pNumPasses) {
    *pNumPasses = 0;
    D3DCAPS8 caps;
    pl_GlFillCaps(&caps);
    const auto& t = m_state.tss;
    // Operation numbers start at 1 and capability bits at 0, hence the shift by op - 1:
    // D3DTOP_MODULATE is 4 and is tested at bit 3. The range test comes first and keeps the shift
    // count valid.
    auto opSupported = [&](DWORD op) {
        return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && ((caps.TextureOpCaps >> (op - 1)) & 1);
    };
    // The low six bits hold the source selector and the complement and alpha-replicate flags; any
    // higher bit makes the argument invalid. The temporary register is accepted only if the device
    // reports it.
    auto argValid = [&](DWORD a) {
        if ((a & ~DWORD(0x3F)) != 0 || (a & D3DTA_SELECTMASK) > D3DTA_TEMP) return false;
        return (a & D3DTA_SELECTMASK) != D3DTA_TEMP || (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP);
    };
    u32 stages = 0, textures = 0;
    // A pixel shader takes the place of the stage operations.
    for (u32 s = 0; s < PL_MAX_STAGES && !m_psFunction; s++) {
        DWORD cop = t[s][D3DTSS_COLOROP], aop = t[s][D3DTSS_ALPHAOP];
        // The first disabled colour operation ends the cascade, so later stages are not checked
        // even if they hold unsupported values.
        if (cop == D3DTOP_DISABLE) break;
        if (!opSupported(cop)) return D3DERR_UNSUPPORTEDCOLOROPERATION;
        // The operations that mix alpha into colour, and the bump operations, are colour-only.
        if (!opSupported(aop) || aop == D3DTOP_BUMPENVMAP || aop == D3DTOP_BUMPENVMAPLUMINANCE ||
            (aop >= D3DTOP_MODULATEALPHA_ADDCOLOR && aop <= D3DTOP_MODULATEINVCOLOR_ADDALPHA))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        // A bump operation needs a stage after it to perturb.
        if ((cop == D3DTOP_BUMPENVMAP || cop == D3DTOP_BUMPENVMAPLUMINANCE) && s + 1 >= caps.MaxTextureBlendStages)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        // All three arguments are checked, including those the chosen operation does not read. An
        // invalid value left in an unused argument therefore still fails.
        if (!argValid(t[s][D3DTSS_COLORARG0]) || !argValid(t[s][D3DTSS_COLORARG1]) || !argValid(t[s][D3DTSS_COLORARG2]))
            return D3DERR_UNSUPPORTEDCOLORARG;
        if (!argValid(t[s][D3DTSS_ALPHAARG0]) || !argValid(t[s][D3DTSS_ALPHAARG1]) || !argValid(t[s][D3DTSS_ALPHAARG2]))
            return D3DERR_UNSUPPORTEDALPHAARG;
        // The result may go to the current register, or to the temporary one where the device has
        // it. Unlike an argument it takes no modifier flags, so the whole value is compared.
        DWORD res = t[s][D3DTSS_RESULTARG];
        if (res != D3DTA_CURRENT && !(res == D3DTA_TEMP && (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP)))
            return D3DERR_UNSUPPORTEDCOLORARG;
        // Stages and textures are counted apart because each has its own limit; a stage that works
        // only on colours uses no texture.
        stages++;
        if (m_state.textures[s]) textures++;
    }
    if (stages > caps.MaxTextureBlendStages || textures > caps.MaxSimultaneousTextures) return D3DERR_TOOMANYOPERATIONS;
    const bool aniso = caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC;
    // Filters are checked on all stages, also those past the end of the cascade and those used by
    // a pixel shader.
    for (u32 s = 0; s < PL_MAX_STAGES; s++) {
        for (DWORD f : {t[s][D3DTSS_MAGFILTER], t[s][D3DTSS_MINFILTER]})
            if (f != D3DTEXF_POINT && f != D3DTEXF_LINEAR && !(f == D3DTEXF_ANISOTROPIC && aniso))
                return D3DERR_UNSUPPORTEDTEXTUREFILTER;
        // D3DTEXF_NONE, POINT and LINEAR are 0, 1 and 2, so one comparison covers the valid mip
        // filters.
        if (t[s][D3DTSS_MIPFILTER] > D3DTEXF_LINEAR) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    }
    if (m_state.rs[D3DRS_ALPHABLENDENABLE]) {
        DWORD src = m_state.rs[D3DRS_SRCBLEND], dst = m_state.rs[D3DRS_DESTBLEND];
        // Blend factors use the same numbering from 1: D3DBLEND_SRCALPHA is 5 and is tested at bit
        // 4. The BOTH factors are inside the range and depend on their own capability bits.
        auto fits = [](DWORD f, DWORD capsBits) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_BOTHINVSRCALPHA && ((capsBits >> (f - 1)) & 1); };
        if (!fits(src, caps.SrcBlendCaps) || !fits(dst, caps.DestBlendCaps)) return D3DERR_CONFLICTINGRENDERSTATE;
    }
    *pNumPasses = 1;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Transforms

D3DMATRIX* PlDevice8::matrixSlot(D3DTRANSFORMSTATETYPE state) {
    // Maps a transform number to its place in the state, or to null if there is none. The callers
    // use that null as their validity check.
    if (state == D3DTS_VIEW) return &m_state.view;
    if (state == D3DTS_PROJECTION) return &m_state.projection;
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &m_state.texture[state - D3DTS_TEXTURE0];
    // World matrices are numbered from 256, so 256 is world matrix 0 and 257 is world matrix 1,
    // used by vertex blending.
    if (state >= 256 && state < 256 + PL_MAX_WORLD) return &m_state.world[state - 256];
    return nullptr;
}

bool PlDevice8::setMatrix(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& m) {
    D3DMATRIX* slot = matrixSlot(state);
    if (!slot) return false;
    *slot = m;
    // A texture matrix matters only to the fixed-function program and its uniforms. View,
    // projection and world matrices also mark the transform group, whose derived values depend on
    // them.
    m_dirty |= (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ? kFf : (PL_DIRTY_TRANSFORM | kFf);
    return true;
}

HRESULT PlDevice8::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    trace("SetTransform", State);
    if (!pMatrix || !matrixSlot(State)) return D3DERR_INVALIDCALL;
    setMatrix(State, *pMatrix);
    return D3D_OK;
}

HRESULT PlDevice8::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    D3DMATRIX* slot = matrixSlot(State);
    if (!pMatrix || !slot) return D3DERR_INVALIDCALL;
    *pMatrix = *slot;
    return D3D_OK;
}

HRESULT PlDevice8::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    trace("MultiplyTransform", State);
    D3DMATRIX* slot = matrixSlot(State);
    if (!pMatrix || !slot) return D3DERR_INVALIDCALL;
    // The new matrix goes on the left, so it acts before the one already set. With a scale by 2 in
    // place and a move by 1 multiplied in, the point 0 goes to 1 and then to 2.
    setMatrix(State, pl_MatrixMultiply(*pMatrix, *slot));
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Material, lights, clip planes, vertex shader constants

HRESULT PlDevice8::SetMaterial(const D3DMATERIAL8* pMaterial) {
    trace("SetMaterial");
    if (!pMaterial) return D3DERR_INVALIDCALL;
    m_state.material = *pMaterial;
    // Material values reach the shader as uniforms, so the program itself is not marked.
    m_dirty |= PL_DIRTY_UNIFORMS;
    return D3D_OK;
}

HRESULT PlDevice8::GetMaterial(D3DMATERIAL8* pMaterial) {
    if (!pMaterial) return D3DERR_INVALIDCALL;
    *pMaterial = m_state.material;
    return D3D_OK;
}

HRESULT PlDevice8::SetLight(DWORD Index, const D3DLIGHT8* pLight) {
    trace("SetLight", Index);
    if (!pLight || Index >= PL_MAX_LIGHT_INDEX) return D3DERR_INVALIDCALL;
    if (pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // Written as a negated comparison so that NaN is rejected along with negative ranges. A
    // directional light has no range, and its field is not looked at.
    if (pLight->Type != D3DLIGHT_DIRECTIONAL && !(pLight->Range >= 0.0f)) return D3DERR_INVALIDCALL;
    // Replacing a light keeps its enabled flag, so a lit scene can update a light without enabling
    // it again. A light set for the first time starts disabled.
    auto it = m_state.lights.find(Index);
    if (it == m_state.lights.end())
        m_state.lights[Index] = {*pLight, false};
    else
        it->second.light = *pLight;
    m_dirty |= kFf;
    return D3D_OK;
}

HRESULT PlDevice8::GetLight(DWORD Index, D3DLIGHT8* pLight) {
    auto it = m_state.lights.find(Index);
    if (!pLight || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *pLight = it->second.light;
    return D3D_OK;
}

HRESULT PlDevice8::LightEnable(DWORD Index, BOOL Enable) {
    trace("LightEnable", Index, Enable);
    if (Index >= PL_MAX_LIGHT_INDEX) return D3DERR_INVALIDCALL;
    auto it = m_state.lights.find(Index);
    // Disabling an index never set also creates the light, so GetLight and GetLightEnable succeed
    // for it afterwards.
    if (it == m_state.lights.end()) {
        // Enabling a light never set gives the default light: white, directional, along +z.
        D3DLIGHT8 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        l.Direction = {0.0f, 0.0f, 1.0f};
        it = m_state.lights.emplace(Index, PlLight{l, false}).first;
    }
    it->second.enabled = Enable != 0;
    // The program is marked too and not only the uniforms, because the set of enabled lights is
    // input to the generator.
    m_dirty |= kFf;
    return D3D_OK;
}

HRESULT PlDevice8::GetLightEnable(DWORD Index, BOOL* pEnable) {
    auto it = m_state.lights.find(Index);
    if (!pEnable || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *pEnable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT PlDevice8::SetClipPlane(DWORD Index, const float* pPlane) {
    trace("SetClipPlane", Index);
    if (Index >= PL_MAX_CLIPPLANES || !pPlane) return D3DERR_INVALIDCALL;
    std::memcpy(m_state.clipPlanes[Index], pPlane, 4 * sizeof(float));
    // Only the plane's coefficients change here. Which planes are active is the render state
    // D3DRS_CLIPPLANEENABLE, and that one also marks the raster group.
    m_dirty |= kFf;
    return D3D_OK;
}

HRESULT PlDevice8::GetClipPlane(DWORD Index, float* pPlane) {
    if (Index >= PL_MAX_CLIPPLANES || !pPlane) return D3DERR_INVALIDCALL;
    std::memcpy(pPlane, m_state.clipPlanes[Index], 4 * sizeof(float));
    return D3D_OK;
}

HRESULT PlDevice8::SetVertexShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) {
    trace("SetVertexShaderConstant", Register, ConstantCount);
    // The count is compared with the room left and not added to Register, where a huge count could
    // wrap around. With 96 registers, Register 90 would allow at most 6. A count of 0 copies
    // nothing and succeeds.
    if (!pConstantData || Register >= PL_MAX_VS_CONSTANTS || ConstantCount > PL_MAX_VS_CONSTANTS - Register)
        return D3DERR_INVALIDCALL;
    // One register is four floats, which is 16 bytes.
    std::memcpy(m_state.vsConstants[Register], pConstantData, size_t(ConstantCount) * 16);
    m_dirty |= PL_DIRTY_UNIFORMS;
    return D3D_OK;
}

HRESULT PlDevice8::GetVertexShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) {
    if (!pConstantData || Register >= PL_MAX_VS_CONSTANTS || ConstantCount > PL_MAX_VS_CONSTANTS - Register)
        return D3DERR_INVALIDCALL;
    std::memcpy(pConstantData, m_state.vsConstants[Register], size_t(ConstantCount) * 16);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// OpenGL raster state

void PlDevice8::applyRasterGroups(u32 dirty) {
    // Each group below sets its OpenGL state completely from the stored values, including the
    // disabled case, so the result does not depend on what was set before. m_rt and m_ds are read
    // too, so changing either has to mark the groups that use it.
    const DWORD* rs = m_state.rs;
    if (dirty & PL_DIRTY_DEPTH) {
        // Without a depth buffer Direct3D tests and writes nothing, whatever ZENABLE says.
        if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_ds) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(glCompare(rs[D3DRS_ZFUNC]));
            glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            // glClear obeys the depth mask as well, so a clear issued after this has to set the
            // mask it needs.
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
    }
    if (dirty & PL_DIRTY_STENCIL) {
        // A depth buffer without stencil bits counts as no stencil buffer, even when the state
        // asks for the test.
        if (rs[D3DRS_STENCILENABLE] && m_ds && m_ds->m_format->stencilBits) {
            glEnable(GL_STENCIL_TEST);
            // The reference is cut to the 8 bits of a stencil value before it becomes a signed
            // GLint, so 0x1FF is used as 0xFF.
            glStencilFunc(glCompare(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 0xFF),
                          rs[D3DRS_STENCILMASK]);
            glStencilOp(glStencilOpOf(rs[D3DRS_STENCILFAIL]), glStencilOpOf(rs[D3DRS_STENCILZFAIL]),
                        glStencilOpOf(rs[D3DRS_STENCILPASS]));
            glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
        } else {
            glDisable(GL_STENCIL_TEST);
            glStencilMask(0);
        }
    }
    if (dirty & PL_DIRTY_BLEND) {
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
            // A BOTH value in the source factor overrides whatever the destination factor holds,
            // so the pair is settled here before translation.
            if (src == D3DBLEND_BOTHSRCALPHA) {
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
                src = D3DBLEND_INVSRCALPHA;
                dst = D3DBLEND_SRCALPHA;
            }
            glEnable(GL_BLEND);
            glBlendFunc(glBlendFactor(src), glBlendFactor(dst));
            glBlendEquation(glBlendEquationOf(rs[D3DRS_BLENDOP]));
        } else {
            glDisable(GL_BLEND);
        }
    }
    if (dirty & PL_DIRTY_CULL) {
        // The front face is the clockwise one on screen (see pl_gl.h), so D3DCULL_CCW culls
        // back faces and D3DCULL_CW front faces.
        glFrontFace(GL_CW);
        if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        } else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else {
            // Any other value, D3DCULL_NONE included, draws both faces.
            glDisable(GL_CULL_FACE);
        }
    }
    if (dirty & PL_DIRTY_FILL) {
        DWORD f = rs[D3DRS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, f == D3DFILL_POINT ? GL_POINT : f == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    }
    if (dirty & PL_DIRTY_COLORMASK) {
        DWORD m = rs[D3DRS_COLORWRITEENABLE];
        // A format with alphaLocked set must keep the alpha it has in the texture, so alpha writes
        // are blocked there whatever the state says. This depends on the render target, so a
        // change of target has to mark this group.
        bool alpha = (m & D3DCOLORWRITEENABLE_ALPHA) && !(m_rt && m_rt->m_format->alphaLocked);
        glColorMask(m & D3DCOLORWRITEENABLE_RED ? GL_TRUE : GL_FALSE, m & D3DCOLORWRITEENABLE_GREEN ? GL_TRUE : GL_FALSE,
                    m & D3DCOLORWRITEENABLE_BLUE ? GL_TRUE : GL_FALSE, alpha ? GL_TRUE : GL_FALSE);
    }
    if (dirty & PL_DIRTY_RASTER) {
        if (rs[D3DRS_DITHERENABLE])
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);
        // Both multisample states matter only for a target with more than one sample; on others
        // they are turned off.
        bool ms = m_rt && m_rt->m_samples > 1;
        if (ms && rs[D3DRS_MULTISAMPLEANTIALIAS])
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
        // A mask of all ones removes no sample, so the sample mask is switched on only for other
        // values.
        if (ms && rs[D3DRS_MULTISAMPLEMASK] != 0xFFFFFFFF) {
            glEnable(GL_SAMPLE_MASK);
            glSampleMaski(0, rs[D3DRS_MULTISAMPLEMASK]);
        } else {
            glDisable(GL_SAMPLE_MASK);
        }
        // These states are raw bits from the application and may hold NaN, the one value not equal
        // to itself. A NaN size becomes 1 and a NaN limit is ignored.
        float size = asFloat(rs[D3DRS_POINTSIZE]);
        float lo = asFloat(rs[D3DRS_POINTSIZE_MIN]), hi = asFloat(rs[D3DRS_POINTSIZE_MAX]);
        if (!(size == size)) size = 1.0f;
        if (hi == hi) size = std::min(size, hi);
        // The lower limit comes second and so wins if the two conflict: size 10 with a maximum of
        // 4 and a minimum of 8 becomes 4 and then 8.
        if (lo == lo) size = std::max(size, lo);
        // OpenGL rejects a size of zero or less, and the upper end is what the adapter can draw.
        size = std::clamp(size, 1.0f / 64.0f, pl_GlAdapter().maxPointSize);
        glPointSize(size);
        // A higher bias draws nearer: whole depth-buffer steps toward the viewer.
        if (rs[D3DRS_ZBIAS]) {
            // OpenGL has a separate switch for each polygon mode, so all three follow the bias and
            // it also holds in wireframe and point fill.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glEnable(GL_POLYGON_OFFSET_POINT);
            // The slope factor is 0, so the shift is the same at any angle: a bias of 5 gives -5
            // units, and values above 16 count as 16.
            glPolygonOffset(0.0f, -float(std::min<DWORD>(rs[D3DRS_ZBIAS], 16)));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
            glDisable(GL_POLYGON_OFFSET_POINT);
        }
        // User clip planes; the programs write a distance for each (see the program key).
        const DWORD planes = rs[D3DRS_CLIPPING] ? rs[D3DRS_CLIPPLANEENABLE] : 0;
        for (u32 i = 0; i < PL_MAX_CLIPPLANES; i++) {
            if (planes & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
    }
}
