// Vertex input and drawing: flexible vertex formats and stream declarations as vertex
// array objects, streams and indices, the draw calls (from buffers and from the caller's
// memory), and the state the draws send first.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/internal/pl_gl.h"

namespace {

u32 elementBytes(u8 type) { return pl_ShaderDeclElementBytes(type); }

// The default of 4 covers FLOAT4, D3DCOLOR, UBYTE4 and SHORT4, which all have four components
// however many bytes they take.
u8 elementComponents(u8 type) {
    switch (type) {
        case D3DVSDT_FLOAT1: return 1;
        case D3DVSDT_FLOAT2:
        case D3DVSDT_SHORT2: return 2;
        case D3DVSDT_FLOAT3: return 3;
        default: return 4;
    }
}

// Appends one element and moves *offset past it. It returns false, with the layout and *offset
// unchanged, when the element table is full, the offset does not fit 16 bits, or the register is
// already fed by an earlier element.
bool addElement(PlVertexLayout* l, u8 stream, u8 reg, u8 type, u32* offset) {
    if (l->count >= PL_REG_COUNT || *offset > 0xFFFF) return false;
    for (u32 i = 0; i < l->count; i++)
        if (l->elements[i].reg == reg) return false;
    l->elements[l->count++] = {stream, reg, type, u16(*offset)};
    *offset += elementBytes(type);
    l->streamMask = u16(l->streamMask | (1u << stream));
    // streamBytes is the furthest byte any element of the stream reaches within one vertex, not
    // the stride. The draws use it to work out how much of the last vertex has to exist.
    l->streamBytes[stream] = u16(std::max<u32>(l->streamBytes[stream], std::min<u32>(*offset, 0xFFFF)));
    return true;
}

// Vertices a primitive count stands for; false for types that do not exist.
bool primitiveVertices(D3DPRIMITIVETYPE type, u32 count, GLenum* mode, u64* vertices) {
    // Counted in 64 bits because 3 * n can pass 32 bits: 0x60000000 triangles need 0x120000000
    // vertices, which would wrap to 0x20000000 and slip under the limit in drawCommon.
    u64 n = count;
    switch (type) {
        case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = n; return true;
        case D3DPT_LINELIST: *mode = GL_LINES; *vertices = 2 * n; return true;
        case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = n + 1; return true;
        case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = 3 * n; return true;
        case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = n + 2; return true;
        case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = n + 2; return true;
        default: return false;
    }
}

bool isLine(D3DPRIMITIVETYPE t) { return t == D3DPT_LINELIST || t == D3DPT_LINESTRIP; }

// Where a draw takes each stream's vertices from.
struct DrawSource {
    // Indexed by stream number. Only the entries whose bit is set in the layout's streamMask are
    // filled by the draws and read by bindSource.
    GLuint buffer[PL_MAX_STREAMS];
    GLintptr offset[PL_MAX_STREAMS];
    u32 stride[PL_MAX_STREAMS];
};

// Buffer bindings are part of the vertex array object, so the record of what is bound lives in the
// layout and not in the device. Any code that changes a binding of l->vao must go through here, or
// the comparison below will skip a call that is needed.
void bindSource(PlVertexLayout* l, const DrawSource& src) {
    for (u32 s = 0; s < PL_MAX_STREAMS; s++) {
        if (!(l->streamMask & (1u << s))) continue;
        if (l->boundBuffer[s] == src.buffer[s] && l->boundOffset[s] == src.offset[s] &&
            l->boundStride[s] == src.stride[s])
            continue;
        glVertexArrayVertexBuffer(l->vao, s, src.buffer[s], src.offset[s], GLsizei(src.stride[s]));
        l->boundBuffer[s] = src.buffer[s];
        l->boundOffset[s] = src.offset[s];
        l->boundStride[s] = src.stride[s];
    }
}

// The index buffer binding also belongs to the vertex array object, so it is remembered per layout
// like the streams.
void bindIndices(PlVertexLayout* l, GLuint buffer) {
    if (l->boundIndices == buffer) return;
    glVertexArrayElementBuffer(l->vao, buffer);
    l->boundIndices = buffer;
}

// Goes through memcpy because the data may be the caller's own memory, which need not be aligned
// for the index type.
u32 readIndex(const u8* data, u32 size, u64 i) {
    if (size == 4) {
        u32 v;
        std::memcpy(&v, data + i * 4, 4);
        return v;
    }
    u16 v;
    std::memcpy(&v, data + i * 2, 2);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layouts

bool pl_FvfLayout(DWORD fvf, PlVertexLayout* l) {
    *l = PlVertexLayout{};
    // Elements are added below in the fixed order in which a flexible vertex lays out its fields,
    // each starting where the last one ended. Position, normal and one 2D texture coordinate give
    // offsets 0, 12 and 24, and 32 bytes in all.
    if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2)) return false;
    const DWORD pos = fvf & D3DFVF_POSITION_MASK;
    u32 off = 0;
    if (pos == 0) return false;
    if (pos == D3DFVF_XYZRHW) {
        // A pretransformed vertex already holds screen coordinates, so a normal or blend indices
        // make no sense with it and the code is refused.
        if (fvf & (D3DFVF_NORMAL | D3DFVF_LASTBETA_UBYTE4)) return false;
        addElement(l, 0, PL_REG_POSITION, D3DVSDT_FLOAT4, &off);
        l->pretransformed = true;
    } else {
        addElement(l, 0, PL_REG_POSITION, D3DVSDT_FLOAT3, &off);
        // The position codes from XYZB1 up go in steps of 2, so XYZB3 is (0x00A - 0x006) / 2 + 1 =
        // 3 betas.
        u32 betas = pos == D3DFVF_XYZ ? 0 : (pos - D3DFVF_XYZB1) / 2 + 1;
        bool ubyte = fvf & D3DFVF_LASTBETA_UBYTE4;
        if (ubyte && betas == 0) return false;
        // With LASTBETA_UBYTE4 the last beta holds four packed indices and not a weight: XYZB3
        // then means two weights as a FLOAT2, followed by the indices.
        u32 weights = betas - (ubyte ? 1 : 0);
        if (weights) {
            addElement(l, 0, PL_REG_BLENDWEIGHT, u8(D3DVSDT_FLOAT1 + std::min<u32>(weights, 4) - 1), &off);
            if (weights > 4) off += 4 * (weights - 4);  // a fifth weight no blend mode reads
        }
        if (ubyte) addElement(l, 0, PL_REG_BLENDINDICES, D3DVSDT_UBYTE4, &off);
    }
    if (fvf & D3DFVF_NORMAL) addElement(l, 0, PL_REG_NORMAL, D3DVSDT_FLOAT3, &off);
    if (fvf & D3DFVF_PSIZE) addElement(l, 0, PL_REG_PSIZE, D3DVSDT_FLOAT1, &off);
    if (fvf & D3DFVF_DIFFUSE) addElement(l, 0, PL_REG_DIFFUSE, D3DVSDT_D3DCOLOR, &off);
    if (fvf & D3DFVF_SPECULAR) addElement(l, 0, PL_REG_SPECULAR, D3DVSDT_D3DCOLOR, &off);
    u32 tex = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (tex > 8) return false;
    for (u32 i = 0; i < tex; i++) {
        // Each texture coordinate set has a two-bit size code, set 0 at bit 16, set 1 at bit 18
        // and so on. The codes are not in size order: 0 means two floats, 1 three, 2 four and 3
        // one.
        static const u8 kTexType[4] = {D3DVSDT_FLOAT2, D3DVSDT_FLOAT3, D3DVSDT_FLOAT4, D3DVSDT_FLOAT1};
        addElement(l, 0, u8(PL_REG_TEXCOORD0 + i), kTexType[(fvf >> (16 + 2 * i)) & 3], &off);
    }
    l->streamMask = 1;
    return true;
}

u32 pl_FvfSize(DWORD fvf) {
    PlVertexLayout l;
    // Codes that pl_FvfLayout refuses give size 0.
    return pl_FvfLayout(fvf, &l) ? l.streamBytes[0] : 0;
}

void PlVertexLayout::fillKey(PlProgramKey* k) const {
    // Sets only the fields for elements that are present and clears none of the others, so the
    // caller has to pass a key whose input fields are already zero.
    k->pretransformed = pretransformed;
    for (u32 i = 0; i < count; i++) {
        const PlVertexElement& e = elements[i];
        switch (e.reg) {
            // The number of weights is the component count of the element, so a FLOAT3 blend
            // weight gives 3.
            case PL_REG_BLENDWEIGHT: k->blendWeights = elementComponents(e.type); break;
            case PL_REG_BLENDINDICES: k->hasBlendIndices = 1; break;
            case PL_REG_NORMAL: k->hasNormal = 1; break;
            case PL_REG_PSIZE: k->hasPSize = 1; break;
            case PL_REG_DIFFUSE: k->hasDiffuse = 1; break;
            case PL_REG_SPECULAR: k->hasSpecular = 1; break;
            default:
                // Registers outside the eight texture coordinate sets, such as the position, reach
                // this default too and leave the key alone.
                if (e.reg >= PL_REG_TEXCOORD0 && e.reg < PL_REG_TEXCOORD0 + 8)
                    k->texSize[e.reg - PL_REG_TEXCOORD0] = elementComponents(e.type);
                break;
        }
    }
}

bool PlDevice8::createLayoutVao(PlVertexLayout* l) {
    // Records formats only. The attribute number is the register and the binding point is the
    // stream, which is why bindSource can later swap a stream's buffer without touching the
    // attributes. The object is edited by name and need not be bound.
    glCreateVertexArrays(1, &l->vao);
    for (u32 i = 0; i < l->count; i++) {
        const PlVertexElement& e = l->elements[i];
        glEnableVertexArrayAttrib(l->vao, e.reg);
        switch (e.type) {
            case D3DVSDT_D3DCOLOR:  // 0xAARRGGBB in memory order B, G, R, A
                // GL_BGRA stands in place of a component count and has the red and blue bytes
                // swapped on fetch. OpenGL accepts it here only with normalized data, which also
                // brings each channel into 0 to 1.
                glVertexArrayAttribFormat(l->vao, e.reg, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset);
                break;
            // Not normalized: a blend index byte of 3 has to reach the shader as 3.0, not 3/255.
            case D3DVSDT_UBYTE4: glVertexArrayAttribFormat(l->vao, e.reg, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.offset); break;
            case D3DVSDT_SHORT2: glVertexArrayAttribFormat(l->vao, e.reg, 2, GL_SHORT, GL_FALSE, e.offset); break;
            case D3DVSDT_SHORT4: glVertexArrayAttribFormat(l->vao, e.reg, 4, GL_SHORT, GL_FALSE, e.offset); break;
            default:
                glVertexArrayAttribFormat(l->vao, e.reg, elementComponents(e.type), GL_FLOAT, GL_FALSE, e.offset);
                break;
        }
        glVertexArrayAttribBinding(l->vao, e.reg, e.stream);
    }
    return l->vao != 0;
}

PlVertexLayout* PlDevice8::fvfLayout(DWORD fvf) {
    // One layout per code, built on first use. The map holds pointers, so a layout keeps its
    // address as the map grows, and m_layout, m_boundLayout and m_keyLayout can go on pointing at
    // it.
    auto it = m_fvfLayouts.find(fvf);
    if (it != m_fvfLayouts.end()) return it->second;
    PlVertexLayout l;
    // The code is checked before the context is made current, and a refused code is not stored, so
    // it is decoded again on the next try.
    if (!pl_FvfLayout(fvf, &l) || !makeCurrent()) return nullptr;
    PlVertexLayout* p = new PlVertexLayout(l);
    createLayoutVao(p);
    m_fvfLayouts[fvf] = p;
    return p;
}

// ---------------------------------------------------------------------------------------
// Vertex shaders: stream declarations

HRESULT PlDevice8::CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle,
                                      DWORD Usage) {
    trace("CreateVertexShader", pDeclaration, pFunction, Usage);
    if (!pDeclaration || !pHandle || (Usage & ~DWORD(D3DUSAGE_SOFTWAREPROCESSING))) return D3DERR_INVALIDCALL;
    *pHandle = 0;
    PlShaderCode function;
    // A function that decodes but turns out to be a pixel shader is refused as well.
    if (pFunction && (!pl_ShaderDecode(pFunction, PL_SHADER_MAX_TOKENS, &function, nullptr, nullptr) || function.pixel))
        return D3DERR_INVALIDCALL;
    // With a function the declaration feeds its inputs v0-v15; without one the registers
    // are the fixed-function inputs.
    const u32 maxAttribs = u32(pl_GlAdapter().maxVertexAttribs);
    // Each register becomes a vertex attribute of the same number, so the adapter's attribute
    // limit also caps the registers a declaration may use.
    const u32 maxRegs = std::min(pFunction ? PL_VS_INPUTS : u32(PL_REG_COUNT), maxAttribs);
    PlShaderDecl decl;
    if (!pl_ShaderDeclDecode(pDeclaration, PL_SHADER_MAX_DECL_TOKENS, maxRegs, &decl) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    PlVertexShader* vs = new PlVertexShader();
    vs->usage = Usage;
    vs->declaration = decl.tokens;
    PlVertexLayout& l = vs->layout;
    for (const PlShaderDeclElement& e : decl.elements) {
        // A copy, because addElement advances the offset it is given. Here the declaration has
        // already fixed every offset, so the advanced value is dropped.
        u32 offset = e.offset;
        addElement(&l, e.stream, e.reg, e.type, &offset);
    }
    // Keeps the larger of the two extents, so the bounds checks in the draws cover all the bytes
    // the declaration counts for a stream and not just those its elements reach.
    for (u32 s = 0; s < 16; s++) l.streamBytes[s] = std::max(l.streamBytes[s], decl.streamBytes[s]);
    // Constants from the declaration are only stored here. They reach the device's registers each
    // time SetVertexShader selects this shader.
    for (const PlShaderDecl::Const& c : decl.constants) vs->constants.push_back({c.reg, {c.v[0], c.v[1], c.v[2], c.v[3]}});
    createLayoutVao(&l);
    // Takes the lowest free slot, starting at 1, so slots of deleted shaders are used again.
    size_t slot = 1;
    while (slot < m_shaders.size() && m_shaders[slot]) slot++;
    // The slot shares the handle's low 16 bits with the odd marker bit, which leaves 15 bits for
    // it.
    if (slot >= 0x8000) {
        glDeleteVertexArrays(1, &l.vao);
        delete vs;
        return E_OUTOFMEMORY;
    }
    if (slot >= m_shaders.size()) {
        // Both tables grow together and share one index. The generation outlives the shader in its
        // slot, which is how a reused slot gets a different handle.
        m_shaders.resize(slot + 1, nullptr);
        m_shaderGeneration.resize(slot + 1, 0);
    }
    // Shader handles are odd, which no FVF code is.
    vs->handle = (DWORD(m_shaderGeneration[slot]) << 16) | DWORD(slot << 1) | 1;
    if (pFunction) vs->function = pl_ShaderAcquire(function);
    m_shaders[slot] = vs;
    *pHandle = vs->handle;
    return D3D_OK;
}

namespace {
// Undoes the packing in CreateVertexShader: slot 3 in generation 2 has the handle 0x20007, and
// (0x0007 >> 1) gives 3 again. The result is not range checked, so callers compare it with the
// table size first.
size_t shaderSlot(DWORD handle) { return (handle & 0xFFFF) >> 1; }
}  // namespace

HRESULT PlDevice8::SetVertexShader(DWORD Handle) {
    trace("SetVertexShader", Handle);
    PlVertexLayout* l = nullptr;
    if (Handle & 1) {
        size_t slot = shaderSlot(Handle);
        // Comparing the whole handle, generation included, rejects a handle whose shader was
        // deleted even when a newer shader now sits in the same slot.
        if (slot >= m_shaders.size() || !m_shaders[slot] || m_shaders[slot]->handle != Handle)
            return D3DERR_INVALIDCALL;
        PlVertexShader* vs = m_shaders[slot];
        l = &vs->layout;
        // Selecting a shader overwrites the registers its declaration names, four floats each.
        // Values the application set there earlier are lost, while other registers keep theirs.
        for (const PlVertexShader::Const& c : vs->constants) std::memcpy(m_state.vsConstants[c.reg], c.v, 16);
        if (!vs->constants.empty()) m_dirty |= PL_DIRTY_UNIFORMS;
    } else {
        // Even values are FVF codes. Zero has no position bits, so it fails here and the current
        // shader stays selected.
        l = fvfLayout(Handle);
        if (!l) return D3DERR_INVALIDCALL;
    }
    m_state.vertexShader = Handle;
    // No dirty flag is needed for the change of layout: prepareDraw compares the layout with
    // m_boundLayout and m_keyLayout and reacts by itself.
    m_layout = l;
    return D3D_OK;
}

HRESULT PlDevice8::GetVertexShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = m_state.vertexShader;
    return D3D_OK;
}

HRESULT PlDevice8::DeleteVertexShader(DWORD Handle) {
    trace("DeleteVertexShader", Handle);
    size_t slot = shaderSlot(Handle);
    if (!(Handle & 1) || slot >= m_shaders.size() || !m_shaders[slot] || m_shaders[slot]->handle != Handle)
        return D3DERR_INVALIDCALL;
    PlVertexShader* vs = m_shaders[slot];
    // Deleting the selected shader leaves no layout, and drawCommon refuses draws until
    // SetVertexShader is called again.
    if (m_layout == &vs->layout) {
        m_layout = nullptr;
        m_state.vertexShader = 0;
    }
    // These pointers are compared by address in prepareDraw. If they were kept, a later layout
    // allocated at the same address would pass for one already bound, and its vertex array and
    // program would not be set.
    if (m_boundLayout == &vs->layout) m_boundLayout = nullptr;
    if (m_keyLayout == &vs->layout) m_keyLayout = nullptr;
    if (makeCurrent()) glDeleteVertexArrays(1, &vs->layout.vao);
    releaseShaderFunction(vs->function);
    delete vs;
    m_shaders[slot] = nullptr;
    // Makes every handle given out for this slot so far differ from the next one.
    m_shaderGeneration[slot]++;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Streams, indices, pixel shader

HRESULT PlDevice8::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) {
    trace("SetStreamSource", StreamNumber, pStreamData, Stride);
    // A stride of 0 is accepted and makes every vertex read the same data. Whether the buffer is
    // large enough is only checked by the draws, once the layout and the vertex range are known.
    if (StreamNumber >= PL_MAX_STREAMS || Stride > 2048) return D3DERR_INVALIDCALL;
    pl_SetHeld(m_state.streams[StreamNumber], static_cast<PlVertexBuffer8*>(pStreamData));
    m_state.strides[StreamNumber] = Stride;
    return D3D_OK;
}

HRESULT PlDevice8::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) {
    if (StreamNumber >= PL_MAX_STREAMS || !ppStreamData || !pStride) return D3DERR_INVALIDCALL;
    *ppStreamData = m_state.streams[StreamNumber];
    *pStride = m_state.strides[StreamNumber];
    // The caller gets its own reference and must release it. An empty stream gives null and
    // D3D_OK.
    if (*ppStreamData) (*ppStreamData)->AddRef();
    return D3D_OK;
}

HRESULT PlDevice8::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) {
    trace("SetIndices", pIndexData, BaseVertexIndex);
    pl_SetHeld(m_state.indices, static_cast<PlIndexBuffer8*>(pIndexData));
    // Stored as given. DrawIndexedPrimitive checks its range, since OpenGL takes the base vertex
    // as a signed number.
    m_state.baseVertex = BaseVertexIndex;
    return D3D_OK;
}

HRESULT PlDevice8::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) {
    if (!ppIndexData || !pBaseVertexIndex) return D3DERR_INVALIDCALL;
    *ppIndexData = m_state.indices;
    *pBaseVertexIndex = m_state.baseVertex;
    if (*ppIndexData) (*ppIndexData)->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// State sent before a draw

bool PlDevice8::prepareDraw(PlVertexLayout* l) {
    // The bound vertex array and the layout the program was chosen for are tracked apart, because
    // a new layout may need a different program even when no other state has changed.
    if (l != m_boundLayout) {
        glBindVertexArray(l->vao);
        m_boundLayout = l;
    }
    if (l != m_keyLayout) {
        m_keyLayout = l;
        m_dirty |= PL_DIRTY_PROGRAM;
    }
    if (l->pretransformed != m_drawPretransformed) {
        m_drawPretransformed = l->pretransformed;
        // With the viewport or target already marked dirty, the depth range is left to applyDirty
        // below.
        if (!(m_dirty & (PL_DIRTY_VIEWPORT | PL_DIRTY_TARGET))) applyDepthRange();
    }
    if (m_dirty) {
        // Read before applyDirty and applyShaders run, so that it describes the state this draw
        // started from.
        const bool glUnknown = m_boundProgram == ~0u;
        applyDirty();
        applyShaders(glUnknown);
    }
    // Without a program there is nothing to draw with, and the callers turn false into
    // D3DERR_DRIVERINTERNALERROR.
    return m_program != 0;
}

// ---------------------------------------------------------------------------------------
// Draws

HRESULT PlDevice8::drawCommon(D3DPRIMITIVETYPE type, u32 primitives, GLenum* mode, u32* vertices) {
    // Refusing zero primitives here guarantees at least one vertex, so the draws can compute n - 1
    // without wrapping.
    if (!m_inScene || primitives == 0 || !m_layout) return D3DERR_INVALIDCALL;
    u64 n = 0;
    // OpenGL takes vertex counts as signed 32-bit numbers, hence the limit.
    if (!primitiveVertices(type, primitives, mode, &n) || n > 0x7FFFFFFF) return D3DERR_INVALIDCALL;
    *vertices = u32(n);
    return D3D_OK;
}

// Direct3D draws the last pixel of a line (D3DRS_LASTPIXEL, on by default); OpenGL never
// does. The end vertices are drawn again as one-pixel points.
void PlDevice8::lastPixelsArrays(PlVertexLayout* l, const void* srcp, D3DPRIMITIVETYPE type, u32 start,
                                 u32 primitives) {
    const DrawSource& src = *static_cast<const DrawSource*>(srcp);
    glPointSize(1.0f);
    // The point size was changed behind the tracked state, so the raster state is marked for
    // sending again before the next draw.
    m_dirty |= PL_DIRTY_RASTER;
    if (type == D3DPT_LINESTRIP) {
        // A strip of N lines has N + 1 vertices and only the last one lacks its pixel: start 10
        // with 3 lines uses vertices 10 to 13, and the point goes to 13.
        glDrawArrays(GL_POINTS, GLint(start + primitives), 1);
        return;
    }
    // Every second vertex: the same buffers at twice the stride, one vertex further on.
    DrawSource ends = src;
    for (u32 s = 0; s < PL_MAX_STREAMS; s++) {
        if (!(l->streamMask & (1u << s))) continue;
        if (2 * src.stride[s] > u32(pl_GlAdapter().maxAttribStride)) return;
        // For a list starting at vertex 4 with stride 16 the offset moves on by 80 bytes and the
        // stride becomes 32, so points 0, 1 and 2 read vertices 5, 7 and 9.
        ends.offset[s] = src.offset[s] + GLintptr(u64(start) + 1) * src.stride[s];
        ends.stride[s] = 2 * src.stride[s];
    }
    // Going through bindSource records the shifted bindings in the layout, so the next ordinary
    // draw sees the difference and puts its own back.
    bindSource(l, ends);
    glDrawArrays(GL_POINTS, 0, GLsizei(primitives));
}

void PlDevice8::lastPixelsIndexed(PlVertexLayout* l, D3DPRIMITIVETYPE type, const u8* indices, u32 indexSize,
                                  u32 startIndex, u32 primitives, GLuint indexBuffer, GLintptr indexOffset,
                                  GLint baseVertex) {
    const GLenum itype = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    glPointSize(1.0f);
    m_dirty |= PL_DIRTY_RASTER;
    if (type == D3DPT_LINESTRIP) {
        bindIndices(l, indexBuffer);
        // The strip's last index is already in the bound buffer, so one element is drawn from
        // there. indexOffset is where the draw's index data begins in that buffer, in bytes.
        glDrawElementsBaseVertex(GL_POINTS, 1, itype,
                                 reinterpret_cast<const void*>(indexOffset + GLintptr(u64(startIndex + primitives) * indexSize)),
                                 baseVertex);
        return;
    }
    // A line list needs every second index, which OpenGL cannot step over, so they are gathered
    // into a new list: indices 7, 8, 9, 12 give 8, 12. They are read from indices, which must be
    // memory the CPU can read.
    m_lastPixelIndices.resize(size_t(primitives) * indexSize);
    for (u32 k = 0; k < primitives; k++)
        std::memcpy(&m_lastPixelIndices[size_t(k) * indexSize],
                    indices + (u64(startIndex) + 2 * u64(k) + 1) * indexSize, indexSize);
    GLintptr off = m_upIndices.put(m_lastPixelIndices.data(), u32(m_lastPixelIndices.size()), 4);
    bindIndices(l, m_upIndices.gl);
    glDrawElementsBaseVertex(GL_POINTS, GLsizei(primitives), itype, reinterpret_cast<const void*>(off), baseVertex);
}

HRESULT PlDevice8::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    trace("DrawPrimitive", PrimitiveType, StartVertex, PrimitiveCount);
    GLenum mode;
    u32 n;
    HRESULT hr = drawCommon(PrimitiveType, PrimitiveCount, &mode, &n);
    if (hr != D3D_OK) return hr;
    PlVertexLayout* l = m_layout;
    DrawSource src{};
    for (u32 s = 0; s < PL_MAX_STREAMS; s++) {
        if (!(l->streamMask & (1u << s))) continue;
        PlVertexBuffer8* vb = m_state.streams[s];
        if (!vb) return D3DERR_INVALIDCALL;
        // The last vertex needs only the bytes its elements reach, not a full stride. Start 2 with
        // 3 vertices, stride 32 and 24 bytes used ends at 4 * 32 + 24 = 152.
        u64 end = (u64(StartVertex) + n - 1) * m_state.strides[s] + l->streamBytes[s];
        if (end > vb->m_store.length()) return D3DERR_INVALIDCALL;
        src.buffer[s] = vb->m_store.gl;
        src.stride[s] = m_state.strides[s];
    }
    // A lost device still has its arguments checked, but then reports success without drawing.
    if (lost() || !makeCurrent()) return D3D_OK;
    if (!prepareDraw(l)) return D3DERR_DRIVERINTERNALERROR;
    bindSource(l, src);
    // StartVertex is passed as the first vertex, so the stream offsets stay 0 and draws from
    // different places in the same buffers need no new bindings.
    glDrawArrays(mode, GLint(StartVertex), GLsizei(n));
    if (isLine(PrimitiveType) && m_state.rs[D3DRS_LASTPIXEL]) lastPixelsArrays(l, &src, PrimitiveType, StartVertex, PrimitiveCount);
    return D3D_OK;
}

HRESULT PlDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                        UINT StartIndex, UINT PrimitiveCount) {
    trace("DrawIndexedPrimitive", PrimitiveType, MinIndex, NumVertices, StartIndex, PrimitiveCount);
    GLenum mode;
    u32 n;
    HRESULT hr = drawCommon(PrimitiveType, PrimitiveCount, &mode, &n);
    if (hr != D3D_OK) return hr;
    PlIndexBuffer8* ib = m_state.indices;
    // An empty vertex range would make MinIndex + NumVertices - 1 wrap below.
    if (!ib || NumVertices == 0) return D3DERR_INVALIDCALL;
    const u32 isz = ib->m_format == D3DFMT_INDEX32 ? 4 : 2;
    if ((u64(StartIndex) + n) * isz > ib->m_store.length()) return D3DERR_INVALIDCALL;
    PlVertexLayout* l = m_layout;
    // Held in 64 bits so that the sums in the stream check cannot wrap.
    const u64 base = m_state.baseVertex;
    DrawSource src{};
    for (u32 s = 0; s < PL_MAX_STREAMS; s++) {
        if (!(l->streamMask & (1u << s))) continue;
        PlVertexBuffer8* vb = m_state.streams[s];
        if (!vb) return D3DERR_INVALIDCALL;
        // The range named by the caller is checked after the base vertex is added, since that is
        // where the vertices are fetched.
        u64 end = (base + MinIndex + NumVertices - 1) * m_state.strides[s] + l->streamBytes[s];
        if (end > vb->m_store.length()) return D3DERR_INVALIDCALL;
        src.buffer[s] = vb->m_store.gl;
        src.stride[s] = m_state.strides[s];
    }
    if (base > 0x7FFFFFFF) return D3DERR_INVALIDCALL;
    const u8* indices = ib->m_store.bytes();
    if (!m_robust) {
        // Without robust buffer access a stray index could read outside the buffers.
        for (u64 i = StartIndex; i < u64(StartIndex) + n; i++) {
            u32 v = readIndex(indices, isz, i);
            // The first test makes the subtraction in the second one valid. Written as v >=
            // MinIndex + NumVertices it could wrap for large ranges.
            if (v < MinIndex || v - MinIndex >= NumVertices) return D3DERR_INVALIDCALL;
        }
    }
    if (lost() || !makeCurrent()) return D3D_OK;
    if (!prepareDraw(l)) return D3DERR_DRIVERINTERNALERROR;
    bindSource(l, src);
    bindIndices(l, ib->m_store.gl);
    // The range is given in index values before the base vertex is added. With an element buffer
    // bound, the pointer argument is a byte offset into it.
    glDrawRangeElementsBaseVertex(mode, MinIndex, MinIndex + NumVertices - 1, GLsizei(n),
                                  isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                  reinterpret_cast<const void*>(GLintptr(u64(StartIndex) * isz)), GLint(base));
    if (isLine(PrimitiveType) && m_state.rs[D3DRS_LASTPIXEL])
        lastPixelsIndexed(l, PrimitiveType, indices, isz, StartIndex, PrimitiveCount, ib->m_store.gl, 0, GLint(base));
    return D3D_OK;
}

HRESULT PlDevice8::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    trace("DrawPrimitiveUP", PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride);
    GLenum mode;
    u32 n;
    HRESULT hr = drawCommon(PrimitiveType, PrimitiveCount, &mode, &n);
    if (hr != D3D_OK) return hr;
    PlVertexLayout* l = m_layout;
    // The caller's memory stands for stream 0 alone, so a layout that reads any other stream, or
    // does not read stream 0, is refused.
    if (!pVertexStreamZeroData || l->streamMask != 1 || VertexStreamZeroStride == 0 ||
        VertexStreamZeroStride > 2048)
        return D3DERR_INVALIDCALL;
    // Afterwards stream 0 is unset, as Direct3D leaves it.
    pl_SetHeld(m_state.streams[0], static_cast<PlVertexBuffer8*>(nullptr));
    // From here on the stream is unset even if the call fails or the device is lost. Only the
    // argument checks above leave it in place.
    m_state.strides[0] = 0;
    u64 bytes = (u64(n) - 1) * VertexStreamZeroStride + l->streamBytes[0];
    // The cap of 1 GB also keeps the cast to u32 below from cutting off bits.
    if (bytes > 0x40000000) return D3DERR_INVALIDCALL;
    if (lost() || !makeCurrent()) return D3D_OK;
    if (!prepareDraw(l)) return D3DERR_DRIVERINTERNALERROR;
    DrawSource src{};
    src.buffer[0] = m_upVertices.gl;
    src.offset[0] = m_upVertices.put(pVertexStreamZeroData, u32(bytes), 16);
    src.stride[0] = VertexStreamZeroStride;
    bindSource(l, src);
    // The place of the data in the upload buffer is already in the stream offset, so the first
    // vertex is 0.
    glDrawArrays(mode, 0, GLsizei(n));
    if (isLine(PrimitiveType) && m_state.rs[D3DRS_LASTPIXEL]) lastPixelsArrays(l, &src, PrimitiveType, 0, PrimitiveCount);
    return D3D_OK;
}

HRESULT PlDevice8::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                          UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                          D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                          UINT VertexStreamZeroStride) {
    trace("DrawIndexedPrimitiveUP", PrimitiveType, MinVertexIndex, NumVertexIndices, PrimitiveCount, pIndexData,
          IndexDataFormat, pVertexStreamZeroData, VertexStreamZeroStride);
    GLenum mode;
    u32 n;
    HRESULT hr = drawCommon(PrimitiveType, PrimitiveCount, &mode, &n);
    if (hr != D3D_OK) return hr;
    PlVertexLayout* l = m_layout;
    if (!pIndexData || !pVertexStreamZeroData || l->streamMask != 1 || VertexStreamZeroStride == 0 ||
        VertexStreamZeroStride > 2048 || NumVertexIndices == 0)
        return D3DERR_INVALIDCALL;
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    // Both stream 0 and the indices are unset after this call, and as in DrawPrimitiveUP this
    // holds even when a later check fails.
    pl_SetHeld(m_state.streams[0], static_cast<PlVertexBuffer8*>(nullptr));
    m_state.strides[0] = 0;
    pl_SetHeld(m_state.indices, static_cast<PlIndexBuffer8*>(nullptr));
    const u32 isz = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const u8* indices = static_cast<const u8*>(pIndexData);
    u64 vbytes = (u64(NumVertexIndices) - 1) * VertexStreamZeroStride + l->streamBytes[0];
    u64 ibytes = u64(n) * isz;
    // MinVertexIndex has to fit a signed 32-bit number because it is negated for the base vertex.
    if (vbytes > 0x40000000 || ibytes > 0x40000000 || MinVertexIndex > 0x7FFFFFFF) return D3DERR_INVALIDCALL;
    if (!m_robust) {
        // Run on the caller's indices before anything is uploaded. Here only NumVertexIndices
        // vertices are copied, so an index outside the range would point at data that does not
        // belong to this draw.
        for (u64 i = 0; i < n; i++) {
            u32 v = readIndex(indices, isz, i);
            if (v < MinVertexIndex || v - MinVertexIndex >= NumVertexIndices) return D3DERR_INVALIDCALL;
        }
    }
    if (lost() || !makeCurrent()) return D3D_OK;
    if (!prepareDraw(l)) return D3DERR_DRIVERINTERNALERROR;
    // Only the vertices from MinVertexIndex on are copied; the base vertex steps back to them.
    DrawSource src{};
    src.buffer[0] = m_upVertices.gl;
    src.offset[0] = m_upVertices.put(static_cast<const u8*>(pVertexStreamZeroData) +
                                         u64(MinVertexIndex) * VertexStreamZeroStride,
                                     u32(vbytes), 16);
    src.stride[0] = VertexStreamZeroStride;
    GLintptr ioff = m_upIndices.put(indices, u32(ibytes), 4);
    bindSource(l, src);
    bindIndices(l, m_upIndices.gl);
    // The indices are uploaded unchanged. With MinVertexIndex 100 and 50 vertices, vertices 100 to
    // 149 are copied, and index 120 plus the base of -100 fetches copied vertex 20.
    const GLint base = -GLint(MinVertexIndex);
    glDrawRangeElementsBaseVertex(mode, MinVertexIndex, MinVertexIndex + NumVertexIndices - 1, GLsizei(n),
                                  isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(ioff),
                                  base);
    if (isLine(PrimitiveType) && m_state.rs[D3DRS_LASTPIXEL])
        lastPixelsIndexed(l, PrimitiveType, indices, isz, 0, PrimitiveCount, m_upIndices.gl, ioff, base);
    return D3D_OK;
}
