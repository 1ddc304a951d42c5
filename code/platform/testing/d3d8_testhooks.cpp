// Hooks for the tests and the benchmark (d3d8_test.h): read-back, the call trace, simulated
// loss, captured presents, and the plain-OpenGL baseline.
#include <cstdio>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_sdl.h"

// The list is cleared on stopping as well as on starting, so calls must be read or copied before
// tracing is turned off.
void pl_D3D8Trace(IDirect3DDevice8* dev, bool on) {
    PlDevice8* d = pl_Device(dev);
    d->m_trace.clear();
    d->m_traceOn = on;
}

// This is a reference to the device's live list, not a snapshot; the next pl_D3D8Trace call
// empties it.
const std::vector<PlD3DTraceCall>& pl_D3D8TraceCalls(IDirect3DDevice8* dev) { return pl_Device(dev)->m_trace; }

std::string pl_D3D8TraceText(const PlD3DTraceCall& c) {
    std::string s = c.name;
    s += "(";
    for (u32 i = 0; i < c.argc; i++) {
        // The longest piece is a comma and space, 0x, 16 hex digits and the terminator, 21 bytes
        // in all, so 24 cannot cut an argument short.
        char b[24];
        snprintf(b, sizeof b, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(c.args[i]));
        s += b;
    }
    return s + ")";
}

// Copies the bits rather than converting the value, so 1.0f gives 0x3F800000 and the upper 32 bits
// are zero.
u64 pl_D3D8TraceFloat(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

HRESULT pl_D3D8ReadPixels(IDirect3DSurface8* surface, std::vector<u32>* out) {
    PlSurface8* s = static_cast<PlSurface8*>(surface);
    if (!s || !out || s->isDepth()) return D3DERR_INVALIDCALL;
    std::vector<u8> bytes;
    HRESULT hr = s->m_dev->readSurface(s, GL_BGRA, GL_UNSIGNED_BYTE, 4, &bytes);
    if (hr != D3D_OK) return hr;
    out->resize(bytes.size() / 4);
    // The bytes arrive as B, G, R, A; copied unchanged into a little-endian u32 they read as
    // 0xAARRGGBB, so no per-pixel shuffling is needed.
    std::memcpy(out->data(), bytes.data(), bytes.size());
    if (s->m_format->alphaLocked)
        for (u32& p : *out) p |= 0xFF000000u;
    return D3D_OK;
}

HRESULT pl_D3D8ReadDepth(IDirect3DSurface8* surface, std::vector<float>* out) {
    PlSurface8* s = static_cast<PlSurface8*>(surface);
    if (!s || !out || !s->isDepth()) return D3DERR_INVALIDCALL;
    std::vector<u8> bytes;
    // GL_FLOAT makes each depth value four bytes, which is why the byte count is divided by 4 and
    // the bytes are copied straight into floats.
    HRESULT hr = s->m_dev->readSurface(s, GL_DEPTH_COMPONENT, GL_FLOAT, 4, &bytes);
    if (hr != D3D_OK) return hr;
    out->resize(bytes.size() / 4);
    std::memcpy(out->data(), bytes.data(), bytes.size());
    return D3D_OK;
}

// A depth surface whose format has no stencil bits is refused too. Stencil values are one byte
// each, so the read goes directly into out without a staging copy.
HRESULT pl_D3D8ReadStencil(IDirect3DSurface8* surface, std::vector<u8>* out) {
    PlSurface8* s = static_cast<PlSurface8*>(surface);
    if (!s || !out || !s->isDepth() || !s->m_format->stencilBits) return D3DERR_INVALIDCALL;
    return s->m_dev->readSurface(s, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, out);
}

void pl_D3D8SimulateLoss(IDirect3DDevice8* dev, bool hold) {
    PlDevice8* d = pl_Device(dev);
    d->m_forcedLoss = true;
    d->m_forcedHold = hold;
}

// Only the hold is dropped; m_forcedLoss stays set, so the device still counts as lost until it is
// reset.
void pl_D3D8EndLoss(IDirect3DDevice8* dev) { pl_Device(dev)->m_forcedHold = false; }

namespace {
// Only queues the event, so nothing changes until the SDL queue is next pumped. A handle without
// an SDL window is ignored silently.
void pushWindowEvent(HWND wnd, u8 what) {
    SDL_Window* w = pl_SdlWindowOf(wnd);
    if (!w) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(w);
    e.window.event = what;
    SDL_PushEvent(&e);
}
}  // namespace

void pl_D3D8TestFocus(HWND wnd, bool focused) {
    pushWindowEvent(wnd, focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void pl_D3D8TestMinimise(HWND wnd, bool minimised) {
    pushWindowEvent(wnd, minimised ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED);
}

void pl_D3D8CapturePresents(IDirect3DDevice8* dev, bool on) { pl_Device(dev)->m_capturePresents = on; }

// Needs a capture framebuffer, so it fails with D3DERR_INVALIDCALL when none exists. The size
// returned is that of the capture, and width and height may each be null.
HRESULT pl_D3D8ReadPresented(IDirect3DDevice8* dev, std::vector<u32>* out, int* width, int* height) {
    PlDevice8* d = pl_Device(dev);
    if (!out || !d->m_captureFbo || !d->makeCurrent()) return D3DERR_INVALIDCALL;
    const int w = d->m_captureW, h = d->m_captureH;
    std::vector<u32> rows(size_t(w) * size_t(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->m_captureFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The read framebuffer and pack alignment were changed behind the device's back, so its cached
    // idea of the OpenGL state has to be dropped.
    d->invalidateGl();
    // The window's framebuffer has its lowest row at the bottom of the picture.
    out->resize(rows.size());
    // Turns the picture over row by row: with h = 3, output row 0 comes from row 2, row 1 from row
    // 1 and row 2 from row 0.
    for (int y = 0; y < h; y++)
        std::memcpy(&(*out)[size_t(y) * w], &rows[size_t(h - 1 - y) * w], size_t(w) * 4);
    if (width) *width = w;
    if (height) *height = h;
    return D3D_OK;
}

void pl_D3D8Finish(IDirect3DDevice8* dev) {
    if (pl_Device(dev)->makeCurrent()) glFinish();
}

// ---------------------------------------------------------------------------------------
// Plain OpenGL baseline

struct PlGlBaseline {
    PlDevice8* dev;
    GLuint program = 0, vao = 0, vbo = 0;
    GLint viewport = -1;
    // Both are in bytes, not vertices: size is the ring's capacity and pos is where the next batch
    // will be written.
    u32 size = 0, pos = 0;
};

namespace {
// Turns pixel positions into clip space with y pointing down. The added 0.5 moves Direct3D 8's
// whole-number pixel centres onto OpenGL's half-pixel ones: in a 640-wide viewport at X = 0, x = 0
// becomes 0.5 * 2 / 640 - 1, the centre of the first column. The fourth position component is
// ignored and w is 1, so colours are interpolated without perspective. Locations 0 and 5 must
// match the vertex array set up in pl_GlBaselineCreate.
const char* kBaselineVs = R"(#version 450 core
uniform vec4 u_viewport;
layout(location = 0) in vec4 a_position;
layout(location = 5) in vec4 a_diffuse;
out vec4 v_diffuse;
void main() {
    vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) * vec2(2.0, -2.0) / u_viewport.zw + vec2(-1.0, 1.0);
    gl_Position = vec4(ndc, a_position.z, 1.0);
    v_diffuse = a_diffuse;
}
)";
const char* kBaselineFs = R"(#version 450 core
in vec4 v_diffuse;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = v_diffuse; }
)";
}  // namespace

PlGlBaseline* pl_GlBaselineCreate(IDirect3DDevice8* dev, u32 ringVertices) {
    PlDevice8* d = pl_Device(dev);
    if (!d->makeCurrent()) return nullptr;
    PlGlBaseline* b = new PlGlBaseline{d};
    b->program = pl_GlBuildProgram("baseline", kBaselineVs, kBaselineFs);
    b->viewport = glGetUniformLocation(b->program, "u_viewport");
    // A vertex is 20 bytes: four position floats (16) and a packed colour (4). The attribute
    // offsets, the binding stride and the sums in pl_GlBaselineDraw all rest on this figure.
    b->size = ringVertices * 20;
    glCreateBuffers(1, &b->vbo);
    glNamedBufferData(b->vbo, b->size, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &b->vao);
    glEnableVertexArrayAttrib(b->vao, 0);
    glVertexArrayAttribFormat(b->vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(b->vao, 0, 0);
    glEnableVertexArrayAttrib(b->vao, 5);
    // A D3DCOLOR 0xAARRGGBB lies in memory as B, G, R, A. GL_BGRA puts the channels in order for
    // the shader, and GL_TRUE scales 0..255 to 0..1.
    glVertexArrayAttribFormat(b->vao, 5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glVertexArrayAttribBinding(b->vao, 5, 0);
    glVertexArrayVertexBuffer(b->vao, 0, b->vbo, 0, 20);
    d->invalidateGl();
    return b;
}

void pl_GlBaselineBegin(PlGlBaseline* b) {
    PlDevice8* d = b->dev;
    d->makeCurrent();
    d->applyDirty();  // the device's target, viewport and raster state, as its own draws would have
    const D3DVIEWPORT8& v = d->m_state.viewport;
    // Binding comes after applyDirty so that the baseline's program and vertex array are the ones
    // left current for the draws. The viewport uniform is filled here only, so a later viewport
    // change needs another Begin.
    glUseProgram(b->program);
    glProgramUniform4f(b->program, b->viewport, float(v.X), float(v.Y), float(v.Width), float(v.Height));
    glBindVertexArray(b->vao);
}

// Relies on the program and vertex array bound by pl_GlBaselineBegin and binds nothing itself. A
// batch larger than the whole ring is dropped without drawing.
void pl_GlBaselineDraw(PlGlBaseline* b, const void* vertices, u32 count) {
    u32 bytes = count * 20;
    if (bytes > b->size) return;
    if (b->pos + bytes > b->size) {
        // Respecifying the buffer with null data gives it fresh storage, so draws still in flight
        // keep the old contents and the card need not be waited for. With a 2000-byte ring and pos
        // at 1800, a batch of 12 vertices (240 bytes) would end at 2040, so it starts again at 0.
        glNamedBufferData(b->vbo, b->size, nullptr, GL_DYNAMIC_DRAW);
        b->pos = 0;
    }
    glNamedBufferSubData(b->vbo, b->pos, bytes, vertices);
    // The division is exact because pos only grows by whole vertices or returns to 0.
    glDrawArrays(GL_TRIANGLES, GLint(b->pos / 20), GLsizei(count));
    b->pos += bytes;
}

void pl_GlBaselineEnd(PlGlBaseline* b) { b->dev->invalidateGl(); }

void pl_GlBaselineDestroy(PlGlBaseline* b) {
    if (!b) return;
    // OpenGL objects can only be deleted with their context current; the struct itself is freed
    // either way.
    if (b->dev->makeCurrent()) {
        glDeleteProgram(b->program);
        glDeleteVertexArrays(1, &b->vao);
        glDeleteBuffers(1, &b->vbo);
        b->dev->invalidateGl();
    }
    delete b;
}
