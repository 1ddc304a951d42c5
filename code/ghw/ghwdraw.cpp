/*
 * Turns lines, rectangles and the caller's primitives into screen-space vertices for the device,
 * clears the buffers, and reads the render target back as 32-bit pixels. A draw reserves room in
 * Ghw_VertexRing, fills it, unlocks it, binds the ring and draws from the start index the lock
 * gave. Colour, depth and pen are shared through Ghw_Draw, so a setter must run before the draw it
 * is meant for. Lines apply a material themselves; rectangles and primitives use the states and
 * textures the caller has already set up.
 */
#include "ghw/ghwdraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ghw/ghwdev.h"
#include "ghw/ghwkinds.h"
#include "ghw/ghwring.h"
#include "platform/d3d8/d3d8_readback.h"

// Has no initialiser, so every field starts at zero, the clear depth and the pen included, until a
// setter or a line changes it.
GhwDrawState Ghw_Draw;

namespace {

// Extra flags of all 2-D drawing: no depth writes, no depth test.
constexpr u32 kScreenSpaceFlags = 0x300000;

// Runs before each draw from the ring, because DrawPrimitiveUP and DrawIndexedPrimitiveUP, the
// fallbacks below, leave stream 0 unset when they return.
void bindVertexRing(IDirect3DDevice8* dev) {
    dev->SetVertexShader(GHW_VERTEX_FVF);
    dev->SetStreamSource(0, Ghw_VertexRing.m_buffer, GHW_VERTEX_STRIDE);
}

// Takes colour and depth from Ghw_Draw at the moment of the call, so a later setter does not touch
// vertices already built. With rhw at 1 the position is final and textures are mapped without
// perspective.
GhwVertex screenVertex(f32 x, f32 y, f32 tu0, f32 tv0, f32 tu1, f32 tv1, u32 specular) {
    GhwVertex v;
    v.x = x;
    v.y = y;
    v.z = Ghw_Draw.depth;
    v.rhw = 1.0f;
    v.diffuse = Ghw_Draw.colour;
    v.specular = specular;
    v.tu0 = tu0;
    v.tv0 = tv0;
    v.tu1 = tu1;
    v.tv1 = tv1;
    return v;
}

// Joins single bytes, low byte first, so a pixel may lie at any alignment in the copied surface.
u32 read16(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); }
u32 read32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
u32 widen5(u32 c) { return (c << 3) | (c >> 2); }
// The same for six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
u32 widen6(u32 c) { return (c << 2) | (c >> 4); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Parameters

void Ghw_SetFogColor(u32 colour) { Ghw_Device.m_shadow.desired[GHW_SS_FOGCOLOR] = colour; }
// This setter and the next four only store a value, so they work without a device and are felt
// when a later clear, draw or material apply reads it.
void Ghw_SetClearColor(u32 colour) { Ghw_Draw.clearColour = colour; }
void Ghw_SetColor(u32 colour) { Ghw_Draw.colour = colour; }
void Ghw_SetTextureFactor(u32 colour) { Ghw_Draw.textureFactor = colour; }
void Ghw_SetClearDepth(f32 z) { Ghw_Draw.clearDepth = z; }
void Ghw_SetDepth(f32 z) { Ghw_Draw.depth = z; }

// The sign picks the comparison: 128 passes alpha above 128, while -128 passes alpha up to and
// including 128. Both states go straight to the device, not through the state shadow, so nothing
// is remembered when there is no device.
void Ghw_SetAlphaRef(i32 ref) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return;
    if (ref < 0) {
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
        // Negating in unsigned arithmetic is defined even for the lowest i32, where -ref would
        // overflow.
        dev->SetRenderState(D3DRS_ALPHAREF, 0u - static_cast<u32>(ref));
    } else {
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, static_cast<u32>(ref));
    }
}

// Gives back the former material so that a caller can restore it afterwards. Only the pointer is
// stored; no reference is taken here.
GMaterial* Ghw_SetLineMaterial(GMaterial* material) {
    GMaterial* previous = Ghw_Draw.lineMaterial;
    Ghw_Draw.lineMaterial = material;
    return previous;
}

// ---------------------------------------------------------------------------------------
// Clear

int Ghw_Clear(const RECT* rect, u32 flags) {
    GDevice& d = Ghw_Device;
    IDirect3DDevice8* dev = d.m_pDevice;
    if (!dev) return GHW_FAIL;
    DWORD clear = 0;
    if (flags & GHW_CLEAR_TARGET) clear |= D3DCLEAR_TARGET;
    if (flags & GHW_CLEAR_DEPTH) clear |= D3DCLEAR_ZBUFFER;
    // Added whatever the caller's flags are, but only when the depth format has stencil bits,
    // since Direct3D refuses a stencil clear without them.
    if (d.m_stencilBits) clear |= D3DCLEAR_STENCIL;
    // The stencil slot has to be sent before the clear, hence ApplyStates here. Setting it back to
    // 0 below changes only the wanted value; the device gets it with the next ApplyStates.
    d.m_shadow.desired[GHW_SS_STENCIL] = 1;
    d.ApplyStates();
    D3DRECT r{};
    if (rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    // With a count of 0 and no rectangle Direct3D clears the whole viewport.
    HRESULT hr = dev->Clear(rect ? 1 : 0, rect ? &r : nullptr, clear, Ghw_Draw.clearColour, Ghw_Draw.clearDepth, 0);
    d.m_shadow.desired[GHW_SS_STENCIL] = 0;
    return hr;
}

// ---------------------------------------------------------------------------------------
// Lines

int Ghw_LineFromTo(const POINT* from, const POINT* to) {
    // A missing end point leaves the pen where it was, which is also how Ghw_LineTo treats null.
    if (!from || !to) return GHW_OK;
    IDirect3DDevice8* dev = Ghw_GetDevice();
    void* p = nullptr;
    u32 start = 0;
    if (dev && Ghw_VertexRing.Lock(2, &start, &p) == GHW_OK) {
        GhwVertex* v = static_cast<GhwVertex*>(p);
        v[0] = screenVertex(f32(from->x), f32(from->y), 0.0f, 0.0f, 0.0f, 0.0f, 0);
        v[1] = screenVertex(f32(to->x), f32(to->y), 1.0f, 0.0f, 0.0f, 0.0f, 0);
        // The caller's material is applied with no extra flags; only the stock one has depth test
        // and writes turned off here.
        if (Ghw_Draw.lineMaterial)
            Ghw_ApplyMaterial(Ghw_Draw.lineMaterial, 0);
        else
            Ghw_ApplyMaterial(Ghw_Layer.stock[1], kScreenSpaceFlags);
        Ghw_VertexRing.Unlock();
        bindVertexRing(dev);
        dev->DrawPrimitive(D3DPT_LINELIST, start, 1);
    }
    // Moves even when there is no device or the ring had no room, so a chain of Ghw_LineTo calls
    // keeps its shape after a dropped segment.
    Ghw_Draw.pen = *to;
    return GHW_OK;
}

int Ghw_MoveTo(const POINT* point) {
    if (point) Ghw_Draw.pen = *point;
    return GHW_OK;
}

int Ghw_MoveToXY(i32 x, i32 y) {
    Ghw_Draw.pen = {x, y};
    return GHW_OK;
}

int Ghw_Line(i32 x0, i32 y0, i32 x1, i32 y1) {
    const POINT a{x0, y0}, b{x1, y1};
    return Ghw_LineFromTo(&a, &b);
}

int Ghw_LineTo(const POINT* point) {
    const POINT from = Ghw_Draw.pen;
    return Ghw_LineFromTo(&from, point);
}

int Ghw_LineToXY(i32 x, i32 y) {
    const POINT from = Ghw_Draw.pen, to{x, y};
    return Ghw_LineFromTo(&from, &to);
}

// ---------------------------------------------------------------------------------------
// Primitives

u32 Ghw_PrimitiveCount(u32 type, u32 count) {
    // Five vertices make 3 strip or fan triangles, 1 listed triangle with two left over, 4 strip
    // lines or 2 listed lines. The minimum checks keep the unsigned subtraction from wrapping: one
    // strip vertex would otherwise give 0xFFFFFFFF.
    switch (type) {
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count >= 3 ? count - 2 : 0;
        case D3DPT_TRIANGLELIST: return count / 3;
        case D3DPT_LINESTRIP: return count >= 2 ? count - 1 : 0;
        case D3DPT_LINELIST: return count / 2;
        default: return 0;
    }
}

// Line types give 0 here, which makes Ghw_DrawIndexedPrimitive skip them.
u32 Ghw_IndexedPrimitiveCount(u32 type, u32 count) {
    switch (type) {
        case D3DPT_TRIANGLELIST: return count / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count >= 3 ? count - 2 : 0;
        default: return 0;
    }
}

int Ghw_DrawPrimitive(u32 type, const GhwVertex* vertices, u32 count) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    const u32 primitives = Ghw_PrimitiveCount(type, count);
    if (!dev || !vertices || !primitives) return GHW_OK;
    const D3DPRIMITIVETYPE t = static_cast<D3DPRIMITIVETYPE>(type);
    void* p = nullptr;
    u32 start = 0;
    // The lock fails for a count above the ring's capacity, among other cases; the draw then goes
    // from the caller's memory, so large batches still appear.
    if (Ghw_VertexRing.Lock(count, &start, &p) == GHW_OK) {
        std::memcpy(p, vertices, size_t(count) * GHW_VERTEX_STRIDE);
        Ghw_VertexRing.Unlock();
        bindVertexRing(dev);
        dev->DrawPrimitive(t, start, primitives);
    } else {
        dev->SetVertexShader(GHW_VERTEX_FVF);
        dev->DrawPrimitiveUP(t, primitives, vertices, GHW_VERTEX_STRIDE);
    }
    return GHW_OK;
}

int Ghw_DrawIndexedPrimitive(u32 type, const GhwVertex* vertices, u32 vertexCount, const u16* indices,
                             u32 indexCount) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    const u32 primitives = Ghw_IndexedPrimitiveCount(type, indexCount);
    if (!dev || !vertices || !indices || !vertexCount || !primitives) return GHW_OK;
    const D3DPRIMITIVETYPE t = static_cast<D3DPRIMITIVETYPE>(type);
    void* pv = nullptr;
    void* pi = nullptr;
    u32 vertexStart = 0, indexStart = 0;
    bool ringed = false;
    // Both rings must be locked or neither: when the index ring refuses, the vertex lock is given
    // back, for a ring left locked would refuse every later lock. The vertex space reserved for it
    // is simply skipped.
    if (Ghw_VertexRing.Lock(vertexCount, &vertexStart, &pv) == GHW_OK) {
        if (Ghw_IndexRing.Lock(indexCount, &indexStart, &pi) == GHW_OK)
            ringed = true;
        else
            Ghw_VertexRing.Unlock();
    }
    if (ringed) {
        std::memcpy(pv, vertices, size_t(vertexCount) * GHW_VERTEX_STRIDE);
        std::memcpy(pi, indices, size_t(indexCount) * 2);
        Ghw_VertexRing.Unlock();
        Ghw_IndexRing.Unlock();
        bindVertexRing(dev);
        // vertexStart is the base added to each index, so the caller's indices stay relative to
        // its own first vertex: with a start of 100, index 2 fetches vertex 102.
        dev->SetIndices(Ghw_IndexRing.m_buffer, vertexStart);
        dev->DrawIndexedPrimitive(t, 0, vertexCount, indexStart, primitives);
    } else {
        dev->SetVertexShader(GHW_VERTEX_FVF);
        dev->DrawIndexedPrimitiveUP(t, 0, vertexCount, primitives, indices, D3DFMT_INDEX16, vertices,
                                    GHW_VERTEX_STRIDE);
    }
    return GHW_OK;
}

// Both arrays hold left, top, right, bottom. The corners go top left, top right, bottom left,
// bottom right, the order in which a strip covers the rectangle with two triangles, and both
// texture coordinate sets get the same values.
int Ghw_DrawRect(const f32* tex, const f32* scr) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev || !tex || !scr) return GHW_OK;
    void* p = nullptr;
    u32 start = 0;
    if (Ghw_VertexRing.Lock(4, &start, &p) != GHW_OK) return GHW_OK;
    // Direct3D takes the vertex fog factor of transformed vertices from the specular alpha, where
    // 0xFF means no fog.
    constexpr u32 kSpecular = 0xFF000000u;
    GhwVertex* v = static_cast<GhwVertex*>(p);
    v[0] = screenVertex(scr[0], scr[1], tex[0], tex[1], tex[0], tex[1], kSpecular);
    v[1] = screenVertex(scr[2], scr[1], tex[2], tex[1], tex[2], tex[1], kSpecular);
    v[2] = screenVertex(scr[0], scr[3], tex[0], tex[3], tex[0], tex[3], kSpecular);
    v[3] = screenVertex(scr[2], scr[3], tex[2], tex[3], tex[2], tex[3], kSpecular);
    Ghw_VertexRing.Unlock();
    bindVertexRing(dev);
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, start, 2);
    return GHW_OK;
}

// ---------------------------------------------------------------------------------------
// Snapshot

u32 Ghw_SnapshotCopy(const u8* bits, size_t size, u32 pitch, D3DFORMAT format, u32 x, u32 y, u32 width, u32 height,
                     u32* out, u32 maxPixels) {
    u32 bpp = 0;
    switch (format) {
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_R5G6B5: bpp = 2; break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: bpp = 4; break;
        default: return 0;
    }
    if (!bits || !out) return 0;
    u32 written = 0;
    for (u32 row = 0; row < height && written < maxPixels; row++) {
        // Computed in 64 bits so that large pitches cannot wrap past the check below. With pitch
        // 256, y 2, row 1, x 3 and two bytes a pixel, the row starts at 3 * 256 + 6 = 774.
        const u64 first = u64(y + row) * pitch + u64(x) * bpp;
        if (first + u64(width) * bpp > size) break;
        const u8* p = bits + first;
        for (u32 col = 0; col < width && written < maxPixels; col++, p += bpp) {
            u32 c;
            if (format == D3DFMT_R5G6B5) {
                const u32 w = read16(p);
                // 0xF81F has red 31, green 0 and blue 31, and becomes 0x00FF00FF.
                c = (widen5((w >> 11) & 31) << 16) | (widen6((w >> 5) & 63) << 8) | widen5(w & 31);
            } else if (bpp == 2) {
                const u32 w = read16(p);
                // The mask after the shift by 10 drops the top bit, so both 1555 formats convert
                // alike.
                c = (widen5((w >> 10) & 31) << 16) | (widen5((w >> 5) & 31) << 8) | widen5(w & 31);
            } else {
                c = read32(p);
            }
            out[written++] = c;
        }
    }
    return written;
}

int Ghw_Snapshot(const RECT* rect, u32* out, u32 maxPixels, u32 format) {
    if (!out || maxPixels == 0) return GHW_FAIL;
    Ghw_Log("Taking Snapshot\n");
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return GHW_FAIL;
    IDirect3DSurface8* target = nullptr;
    if (FAILED(dev->GetRenderTarget(&target)) || !target) return GHW_FAIL;
    D3DSURFACE_DESC desc{};
    std::vector<u8> bits;
    UINT pitch = 0;
    // GetRenderTarget added a reference, which is released on the failing path as well as after
    // success; from there on only the description and the copied bits are used.
    if (FAILED(target->GetDesc(&desc)) || FAILED(pl_D3D8ReadSurfaceBits(target, &bits, &pitch))) {
        target->Release();
        return GHW_FAIL;
    }
    target->Release();

    // The area, clipped to the surface: a rectangle reaching outside it must not read
    // outside the copy, and one with nothing left inside is refused.
    i64 left = 0, top = 0, right = 0, bottom = 0;
    if (rect) {
        left = rect->left;
        top = rect->top;
        right = rect->right;
        bottom = rect->bottom;
    } else {
        D3DVIEWPORT8 vp{};
        if (FAILED(dev->GetViewport(&vp))) return GHW_OK;
        right = vp.Width;
        bottom = vp.Height;
    }
    // Signed 64-bit values let a negative edge be clipped before the casts to u32. A rectangle
    // from -10 to 20 becomes 0 to 20, and the output rows are then 20 pixels wide, not 30.
    left = std::max<i64>(left, 0);
    top = std::max<i64>(top, 0);
    right = std::min<i64>(right, desc.Width);
    bottom = std::min<i64>(bottom, desc.Height);
    if (right <= left || bottom <= top) return GHW_FAIL;

    // Any other output format leaves the caller's buffer untouched and still reports GHW_OK.
    if (format == GHW_SNAPSHOT_32BIT)
        Ghw_SnapshotCopy(bits.data(), bits.size(), pitch, desc.Format, u32(left), u32(top), u32(right - left),
                         u32(bottom - top), out, maxPixels);
    return GHW_OK;
}
