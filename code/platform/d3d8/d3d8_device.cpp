// The device: its OpenGL context on the game's window, the back buffer and automatic
// depth-stencil surface as framebuffer objects, loss and Reset, Present (scaling, letterbox
// and gamma in one pass), Clear, viewports, scenes and render targets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/internal/pl_gl.h"
#include "platform/internal/pl_sdl.h"
#include "platform/internal/pl_window.h"
#include "platform/win/window.h"

namespace {

// The display format a full-screen back buffer is shown in.
D3DFORMAT displayFormatFor(D3DFORMAT bb) {
    // The two formats with alpha map to their twins without it, so an A8R8G8B8 back buffer is
    // checked and reported against an X8R8G8B8 display. Other formats serve as their own display
    // format.
    switch (bb) {
        case D3DFMT_A8R8G8B8: return D3DFMT_X8R8G8B8;
        case D3DFMT_A1R5G5B5: return D3DFMT_X1R5G5B5;
        default: return bb;
    }
}

// The shift picks one byte of the packed colour: 24 alpha, 16 red, 8 green, 0 blue. For
// 0x80FF0000, a shift of 16 gives 255 / 255 = 1.0 and a shift of 24 gives 128 / 255, about 0.5.
float colourChannel(D3DCOLOR c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; }

// Needs no vertex buffer: vertex ids 0 to 3 become the corners (-1,-1), (1,-1), (-1,1) and (1,1),
// which as a triangle strip cover the viewport set by presentPass.
const char* kPresentVs = R"(#version 450 core
uniform vec4 u_src;  // source rectangle in texture coordinates: left, top, width, height
out vec2 v_uv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    // Clip space y = +1 lands on the lowest row of the window's framebuffer (the bottom of
    // the picture), which shows the bottom of the source rectangle.
    v_uv = u_src.xy + vec2((p.x + 1.0) * 0.5, (p.y + 1.0) * 0.5) * u_src.zw;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Each colour channel is rounded to a level from 0 to 255 and looks up its own column of the ramp,
// so 0.5 becomes level 128. Texture coordinates are clamped first, and the alpha written is 1
// whatever the back buffer holds.
const char* kPresentFs = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_image;
layout(binding = 1) uniform sampler2D u_ramp;
uniform int u_gamma;
uniform vec4 u_clamp;  // texel centres at the edges of the source rectangle
in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
void main() {
    vec4 c = texture(u_image, clamp(v_uv, u_clamp.xy, u_clamp.zw));
    if (u_gamma != 0) {
        ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
        c.rgb = vec3(texelFetch(u_ramp, ivec2(i.r, 0), 0).r, texelFetch(u_ramp, ivec2(i.g, 0), 0).g,
                     texelFetch(u_ramp, ivec2(i.b, 0), 0).b);
    }
    o_colour = vec4(c.rgb, 1.0);
}
)";

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation and destruction

HRESULT PlDevice8::create(PlD3D8* d3d, UINT adapter, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* pp,
                          IDirect3DDevice8** out) {
    // Just one of the three vertex processing flags must be set. With none, or with two together,
    // vp equals none of the three values below and the call is refused.
    DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                           D3DCREATE_MIXED_VERTEXPROCESSING);
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if ((behavior & D3DCREATE_PUREDEVICE) && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING) return D3DERR_INVALIDCALL;

    PlDevice8* dev = new PlDevice8();
    // The one reference given here is the caller's. Until the device is handed out, the failure
    // paths below give it up with Release.
    PlD3DRefs::init(dev, nullptr, 1);
    dev->m_d3d = d3d;
    // Held for the life of the device; the destructor lets go of it as its last step.
    PlD3DRefs::hold(d3d);
    // Must be filled in before checkPresentParameters, which takes the focus window from here when
    // the parameters name no window, and which also asks m_d3d about formats.
    dev->m_creation = {adapter, D3DDEVTYPE_HAL, focus, behavior};
    dev->m_softwareVp = vp == D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    dev->m_mixedVp = vp == D3DCREATE_MIXED_VERTEXPROCESSING;

    D3DPRESENT_PARAMETERS np;
    HRESULT hr = dev->checkPresentParameters(pp, &np);
    if (hr == D3D_OK) {
        dev->m_hwnd = np.hDeviceWindow;
        dev->m_window = pl_SdlWindowOf(np.hDeviceWindow);
        // SDL creates OpenGL contexts only for windows made with the OpenGL flag, so a window
        // without it is refused before a context is tried.
        if (!(SDL_GetWindowFlags(dev->m_window) & SDL_WINDOW_OPENGL)) hr = D3DERR_NOTAVAILABLE;
    }
    if (hr == D3D_OK) {
        dev->m_gl = pl_GlCreateContext(dev->m_window);
        if (!dev->m_gl || SDL_GL_MakeCurrent(dev->m_window, dev->m_gl) != 0) {
            fprintf(stderr, "d3d8: no OpenGL 4.5 context on the window: %s\n", SDL_GetError());
            hr = D3DERR_NOTAVAILABLE;
        }
    }
    if (hr != D3D_OK) {
        dev->Release();
        return hr;
    }

    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    dev->m_robust = flags & GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT;
    // These settings bring OpenGL to Direct3D's conventions: row 0 is the top of the picture,
    // clip-space depth runs from 0 to 1, and flat shading takes its colour from the first vertex
    // of a primitive.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glDisable(GL_PRIMITIVE_RESTART);
    dev->m_upVertices.create(4u << 20);
    dev->m_upIndices.create(1u << 20);
    // The starting ramp is the identity: multiplying by 257 repeats the byte in both halves of the
    // word, so 0 stays 0 and 255 becomes 65535.
    for (int i = 0; i < 256; i++)
        dev->m_gamma.red[i] = dev->m_gamma.green[i] = dev->m_gamma.blue[i] = WORD(i * 257);

    // Stored before applyWindowMode and createSwapChain, which both read m_pp. The caller's
    // structure gets the same values, with defaults such as a zero window size filled in.
    dev->m_pp = np;
    *pp = np;
    dev->applyWindowMode();
    hr = dev->createSwapChain();
    if (hr != D3D_OK) {
        dev->Release();
        return hr;
    }
    dev->resetState();
    // Registered last, so window events reach the device only once it is complete. The
    // destructor's removal does nothing for a device that failed before this point.
    SDL_AddEventWatch(eventWatch, dev);
    *out = dev;
    return D3D_OK;
}

PlDevice8::~PlDevice8() {
    // Removed first, because the callback writes to this object through the pointer it was
    // registered with.
    SDL_DelEventWatch(eventWatch, this);
    // False when there is no context or its window has gone. The OpenGL names are then not deleted
    // one by one; deleting the context further down ends them, while the C++ objects are deleted
    // in either case.
    bool gl = m_gl && makeCurrent();
    // State holds, render targets and the swap chain are let go while the context still exists,
    // since surfaces own OpenGL objects.
    releaseStateHolds();
    pl_SetHeld(m_rt, static_cast<PlSurface8*>(nullptr));
    pl_SetHeld(m_ds, static_cast<PlSurface8*>(nullptr));
    destroySwapChain();
    destroyShaders();
    for (PlVertexShader* s : m_shaders) delete s;
    m_shaders.clear();
    if (gl) {
        for (auto& e : m_fvfLayouts) glDeleteVertexArrays(1, &e.second->vao);
        m_programs.clear();
        destroyFfp();
        m_upVertices.destroy();
        m_upIndices.destroy();
        // Entries still in the framebuffer cache at this point belong to no surface that
        // forgetSurface was told about, so they are deleted here.
        for (FboEntry& e : m_fbos) glDeleteFramebuffers(1, &e.fbo);
        glDeleteProgram(m_presentProgram);
        glDeleteVertexArrays(1, &m_presentVao);
        glDeleteTextures(1, &m_gammaTex);
        glDeleteSamplers(2, m_presentSampler);
        glDeleteFramebuffers(1, &m_captureFbo);
        glDeleteRenderbuffers(1, &m_captureRb);
    }
    for (auto& e : m_fvfLayouts) delete e.second;
    // Runs even when makeCurrent failed. The window leaves full screen only if it still exists,
    // and the context is unbound before it is deleted.
    if (m_gl) {
        if (!m_windowGone && m_window && !m_pp.Windowed) SDL_SetWindowFullscreen(m_window, 0);
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_gl);
    }
    if (m_d3d) PlD3DRefs::unhold(m_d3d);
}

bool PlDevice8::makeCurrent() {
    if (m_windowGone || !m_gl) return false;
    // The quick way out for the usual case. Both context and window are compared, because Present
    // can put this same context on another window for a while.
    if (SDL_GL_GetCurrentContext() == m_gl && SDL_GL_GetCurrentWindow() == m_window) return true;
    // The handle is looked up again before the SDL window is used, since the window may have been
    // destroyed meanwhile. Once m_windowGone is set, later calls fail at the top without touching
    // the pointer.
    if (pl_SdlWindowOf(m_hwnd) != m_window) {
        m_windowGone = true;
        return false;
    }
    if (SDL_GL_MakeCurrent(m_window, m_gl) != 0) return false;
    // After a switch the cached bindings can't be relied on to match the context, so all state is
    // applied afresh.
    invalidateGl();
    return true;
}

void PlDevice8::invalidateGl() {
    // Call this after OpenGL state was changed outside the apply methods, as Present,
    // createSwapChain and readSurface do. ~0u stands for an unknown binding: 0 would not do,
    // because it names the window's own framebuffer and could match by accident.
    m_dirty = PL_DIRTY_ALL;
    m_boundProgram = ~0u;
    m_boundFbo = ~0u;
    m_boundLayout = nullptr;
    invalidateFfp();
}

// Only the pointer and its pool are noted, and no reference is taken here. Reset walks this list
// to find default-pool objects that are still referenced.
void PlDevice8::registerResource(PlD3DObject* obj, D3DPOOL pool) { m_resources.push_back({obj, pool}); }

void PlDevice8::unregisterResource(PlD3DObject* obj) {
    for (size_t i = 0; i < m_resources.size(); i++)
        if (m_resources[i].obj == obj) {
            // The last entry fills the gap, so removal moves one entry at most and the list keeps
            // no order. An object that isn't in the list is ignored.
            m_resources[i] = m_resources.back();
            m_resources.pop_back();
            return;
        }
}

// SDL calls this as events arrive, ahead of the game's own event loop, so it only notes flags.
// updateLoss later turns them into a loss state. The return value has no effect for an event
// watch.
int PlDevice8::eventWatch(void* self, SDL_Event* e) {
    PlDevice8* dev = static_cast<PlDevice8*>(self);
    // A window id of 0 names no window, so it must not match a device whose m_windowId has not
    // been set yet.
    if (e->type != SDL_WINDOWEVENT || e->window.windowID == 0 || e->window.windowID != dev->m_windowId) return 0;
    switch (e->window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: dev->m_focused = false; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: dev->m_focused = true; break;
        case SDL_WINDOWEVENT_MINIMIZED: dev->m_minimised = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: dev->m_minimised = false; break;
        default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Presentation parameters and the swap chain

HRESULT PlDevice8::checkPresentParameters(D3DPRESENT_PARAMETERS* pp, D3DPRESENT_PARAMETERS* out) {
    // All defaults go into a copy that reaches the out parameter only when every check has passed.
    // The caller's structure is changed here in one case alone, the back buffer count.
    D3DPRESENT_PARAMETERS p = *pp;
    const PlAdapterInfo& a = pl_GlAdapter();
    if (!p.hDeviceWindow) p.hDeviceWindow = m_creation.hFocusWindow;
    if (!pl_SdlWindowOf(p.hDeviceWindow)) return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.BackBufferCount > 1) {
        // One back buffer is all this layer keeps; the count the caller may use goes back.
        pp->BackBufferCount = 1;
        return D3DERR_INVALIDCALL;
    }
    // The swap effects are consecutive values starting at 1, so the range test also turns away a
    // zeroed structure.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
    if (p.Windowed) {
        // Only a dimension given as 0 is taken from the client area: 0 x 480 on an 800 x 600
        // client area gives 800 x 480. An empty client area, as with a minimised window, still
        // yields at least 1.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT rc{};
            GetClientRect(p.hDeviceWindow, &rc);
            if (p.BackBufferWidth == 0) p.BackBufferWidth = UINT(std::max<LONG>(1, rc.right - rc.left));
            if (p.BackBufferHeight == 0) p.BackBufferHeight = UINT(std::max<LONG>(1, rc.bottom - rc.top));
        }
        // Replaced before CheckDeviceType below, which needs a real format to compare with the
        // desktop's.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = a.desktop.Format;
        // Refresh rate and presentation interval are full-screen settings; a windowed device must
        // leave both at 0.
        if (p.FullScreen_RefreshRateInHz != 0 || p.FullScreen_PresentationInterval != 0) return D3DERR_INVALIDCALL;
        if (m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, a.desktop.Format, p.BackBufferFormat, TRUE) != D3D_OK)
            return D3DERR_INVALIDCALL;
    } else {
        // Full screen has no client area to take a size from, so both dimensions must be given.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
        if (p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
        UINT iv = p.FullScreen_PresentationInterval;
        if (iv != D3DPRESENT_INTERVAL_DEFAULT && iv != D3DPRESENT_INTERVAL_ONE && iv != D3DPRESENT_INTERVAL_IMMEDIATE)
            return D3DERR_INVALIDCALL;
        if (m_d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, displayFormatFor(p.BackBufferFormat), p.BackBufferFormat,
                                   FALSE) != D3D_OK)
            return D3DERR_INVALIDCALL;
    }
    // The back buffer and depth surface may be stored as renderbuffers, so neither side may exceed
    // the renderbuffer limit.
    if (p.BackBufferWidth > UINT(a.maxRenderbuffer) || p.BackBufferHeight > UINT(a.maxRenderbuffer))
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil) {
        const PlFormat* f = pl_FindFormat(p.AutoDepthStencilFormat);
        if (!f || !(f->uses & PL_FMT_DEPTH)) return D3DERR_INVALIDCALL;
    }
    // Multisampling demands the discard swap effect and a back buffer that can't be locked. The
    // sample count must then be supported for the colour format and, if there is one, for the
    // automatic depth format too.
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        if (p.SwapEffect != D3DSWAPEFFECT_DISCARD || (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
            return D3DERR_INVALIDCALL;
        if (m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, p.BackBufferFormat, p.Windowed,
                                              p.MultiSampleType) != D3D_OK)
            return D3DERR_INVALIDCALL;
        if (p.EnableAutoDepthStencil &&
            m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, p.AutoDepthStencilFormat, p.Windowed,
                                              p.MultiSampleType) != D3D_OK)
            return D3DERR_INVALIDCALL;
    }
    *out = p;
    return D3D_OK;
}

void PlDevice8::applyWindowMode() {
    if (!m_pp.Windowed) {
        // What a full-screen device presents is seen whether or not its window was shown.
        SDL_ShowWindow(m_window);
        // Without a window manager the full-screen request leaves the window where and as
        // large as it was while SDL reports the desktop's size, so the picture would be
        // cropped: the window is first laid over its display by hand.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(m_window), &bounds) == 0) {
            SDL_SetWindowPosition(m_window, bounds.x, bounds.y);
            SDL_SetWindowSize(m_window, bounds.w, bounds.h);
        }
        // The display keeps its desktop mode. A back buffer of another size is scaled to the
        // window by presentPass rather than by a mode change.
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    else if (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
        SDL_SetWindowFullscreen(m_window, 0);
    // Full screen waits for the vertical blank unless the immediate interval was asked for, so the
    // default interval waits as well. A windowed device never waits.
    bool vsync = !m_pp.Windowed && m_pp.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // The swap interval belongs to the current context, so create and Reset make it current before
    // coming here.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    // Read again each time because Reset can move the device to another window, and eventWatch
    // filters by this id. Focus is assumed until an event says otherwise, so an old focus loss
    // does not carry over.
    m_windowId = SDL_GetWindowID(m_window);
    m_focused = true;
    m_minimised = false;
}

HRESULT PlDevice8::createSwapChain() {
    const UINT w = m_pp.BackBufferWidth, h = m_pp.BackBufferHeight;
    // From 2 upwards the multisample type equals its number of samples, so
    // D3DMULTISAMPLE_4_SAMPLES gives 4. Lower values mean plain storage.
    const u32 samples = m_pp.MultiSampleType >= 2 ? u32(m_pp.MultiSampleType) : 0;
    auto makeSurface = [&](PlSurface8::Role role, D3DFORMAT fmt) {
        PlSurface8* s = new PlSurface8();
        // These surfaces start with no outside references; the device keeps them through
        // pl_SetHeld instead. GetBackBuffer adds an outside reference, and Reset insists that the
        // count is back at 0.
        PlD3DRefs::init(s, this, 0);
        s->m_dev = this;
        s->m_role = role;
        s->m_format = pl_FindFormat(fmt);
        s->m_samples = samples;
        // Depth surfaces and multisampled back buffers are never lockable, whatever the flags say.
        s->m_lockable = role == PlSurface8::ROLE_BACKBUFFER && samples == 0 &&
                        (m_pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
        s->m_desc = {fmt,
                     D3DRTYPE_SURFACE,
                     DWORD(role == PlSurface8::ROLE_BACKBUFFER ? D3DUSAGE_RENDERTARGET : D3DUSAGE_DEPTHSTENCIL),
                     D3DPOOL_DEFAULT,
                     w * h * s->m_format->bytesPerPixel,
                     m_pp.MultiSampleType,
                     w,
                     h};
        if (role == PlSurface8::ROLE_BACKBUFFER && samples == 0) {
            // A texture, so that Present can sample it directly.
            s->m_glTarget = GL_TEXTURE_2D;
            glCreateTextures(GL_TEXTURE_2D, 1, &s->m_gl);
            glTextureStorage2D(s->m_gl, 1, s->m_format->internal, GLsizei(w), GLsizei(h));
        } else {
            // Depth surfaces and multisampled back buffers are not sampled by Present. It resolves
            // a multisampled one into a texture of its own first.
            s->m_glTarget = GL_RENDERBUFFER;
            glCreateRenderbuffers(1, &s->m_gl);
            if (samples)
                glNamedRenderbufferStorageMultisample(s->m_gl, GLsizei(samples), s->m_format->internal, GLsizei(w),
                                                      GLsizei(h));
            else
                glNamedRenderbufferStorage(s->m_gl, s->m_format->internal, GLsizei(w), GLsizei(h));
        }
        return s;
    };
    // Errors left from earlier calls are drained, so that an out-of-memory error found below comes
    // from these allocations.
    while (glGetError() != GL_NO_ERROR) {
    }
    pl_SetHeld(m_backBuffer, makeSurface(PlSurface8::ROLE_BACKBUFFER, m_pp.BackBufferFormat));
    if (m_pp.EnableAutoDepthStencil)
        pl_SetHeld(m_autoDepth, makeSurface(PlSurface8::ROLE_AUTODEPTH, m_pp.AutoDepthStencilFormat));
    // Building the framebuffer here also proves that the two formats work together, and leaves it
    // in the cache for applyTarget. A back buffer alone is paired with null.
    GLuint fbo = framebufferFor(m_backBuffer, m_autoDepth);
    if (glGetError() == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    if (!fbo) return D3DERR_NOTAVAILABLE;
    // A new back buffer starts black, opaque where the format has no alpha, with depth 1.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // glClear obeys the scissor test and the write masks, so whatever the last draw left is
    // overridden to make the clear reach every pixel and bit.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | (m_autoDepth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    // The binding, masks and scissor test were changed without the cached state knowing.
    invalidateGl();
    return D3D_OK;
}

void PlDevice8::destroySwapChain() {
    pl_SetHeld(m_backBuffer, static_cast<PlSurface8*>(nullptr));
    pl_SetHeld(m_autoDepth, static_cast<PlSurface8*>(nullptr));
    // The resolve texture has the size and format of the old back buffer, so it can't outlive it.
    // presentPass makes a new one at the next multisampled Present.
    if (m_resolveFbo && makeCurrent()) {
        glDeleteFramebuffers(1, &m_resolveFbo);
        glDeleteTextures(1, &m_resolveTex);
    }
    // Zeroed even when the context could not be made current, because presentPass takes a non-zero
    // name as ready for use.
    m_resolveFbo = m_resolveTex = 0;
}

GLuint PlDevice8::framebufferFor(PlSurface8* colour, PlSurface8* depth) {
    // The pair of surface pointers is the key, null included. A pointer may be reused for a new
    // surface, so forgetSurface must drop the entries of a surface that goes away.
    for (const FboEntry& e : m_fbos)
        if (e.colour == colour && e.depth == depth) return e.fbo;
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    if (colour) {
        colour->attach(fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    } else {
        // With no colour attachment the draw and read buffers must be set to none, as a new
        // framebuffer names attachment 0.
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
        glNamedFramebufferReadBuffer(fbo, GL_NONE);
    }
    // A format with stencil bits is attached to depth and stencil at once; a pure depth format may
    // go only to the depth point.
    if (depth) depth->attach(fbo, depth->m_format->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
    // An incomplete combination returns 0 and is not cached, so the next request tries it again.
    if (glCheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        fprintf(stderr, "d3d8: framebuffer incomplete\n");
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    m_fbos.push_back({colour, depth, fbo});
    return fbo;
}

void PlDevice8::forgetSurface(PlSurface8* s) {
    bool gl = makeCurrent();
    // The index stands still after a removal, because the last entry has just moved into this slot
    // and must be looked at too.
    for (size_t i = 0; i < m_fbos.size();) {
        if (m_fbos[i].colour == s || m_fbos[i].depth == s) {
            if (gl) glDeleteFramebuffers(1, &m_fbos[i].fbo);
            // OpenGL may hand out a deleted name again. If the old name stayed here, applyTarget
            // could take a new framebuffer for one already bound and skip the bind.
            if (m_fbos[i].fbo == m_boundFbo) m_boundFbo = ~0u;
            m_fbos[i] = m_fbos.back();
            m_fbos.pop_back();
        } else {
            i++;
        }
    }
    m_dirty |= PL_DIRTY_TARGET;
}

// ---------------------------------------------------------------------------------------
// Loss and Reset

void PlDevice8::updateLoss() {
    // Loss moves from LOSS_NONE to LOSS_LOST while a cause lasts, then to LOSS_NOTRESET once it
    // has gone. This method never returns to LOSS_NONE; a successful Reset does that.
    bool cause = m_forcedHold;
    if (m_windowGone) cause = true;
    if (!m_pp.Windowed && !m_windowGone) {
        // Only a full-screen device is lost through focus or minimising. The window flags are read
        // as well as the noted events, so a minimised window counts even if no event was seen.
        if (!m_focused || m_minimised || (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED)) cause = true;
    }
    if (m_loss == LOSS_NONE && (cause || m_forcedLoss)) m_loss = LOSS_LOST;
    // A forced loss works once. Without a lasting cause it passes through both steps in a single
    // call: LOSS_NONE, LOSS_LOST, then LOSS_NOTRESET.
    m_forcedLoss = false;
    if (m_loss == LOSS_LOST && !cause) m_loss = LOSS_NOTRESET;
}

HRESULT PlDevice8::TestCooperativeLevel() {
    updateLoss();
    if (m_loss == LOSS_LOST) return D3DERR_DEVICELOST;
    if (m_loss == LOSS_NOTRESET) return D3DERR_DEVICENOTRESET;
    return D3D_OK;
}

HRESULT PlDevice8::Reset(D3DPRESENT_PARAMETERS* pp) {
    trace("Reset", pp);
    if (!pp) return D3DERR_INVALIDCALL;
    updateLoss();
    // While the cause persists Reset is refused before anything is touched, and the state stays
    // LOSS_LOST.
    if (m_loss == LOSS_LOST) return D3DERR_DEVICELOST;
    // A failed Reset leaves the device lost until one succeeds.
    D3DPRESENT_PARAMETERS np;
    HRESULT hr = checkPresentParameters(pp, &np);
    // The context moves along to a new window, which therefore needs the OpenGL flag just as in
    // create.
    if (hr == D3D_OK && pl_SdlWindowOf(np.hDeviceWindow) != m_window && np.hDeviceWindow != m_hwnd) {
        SDL_Window* w = pl_SdlWindowOf(np.hDeviceWindow);
        if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) hr = D3DERR_INVALIDCALL;
    }
    if (hr == D3D_OK) {
        // Everything in the default pool must be gone, and nobody may hold the back buffer
        // or the automatic depth-stencil surface; bindings alone do not count.
        for (const ResourceEntry& r : m_resources)
            if (r.pool == D3DPOOL_DEFAULT && PlD3DRefs::refs(r.obj) > 0) hr = D3DERR_INVALIDCALL;
        // Any pointer the game got from GetBackBuffer must have been released by now, or the Reset
        // fails.
        if (m_backBuffer && PlD3DRefs::refs(m_backBuffer) > 0) hr = D3DERR_INVALIDCALL;
        if (m_autoDepth && PlD3DRefs::refs(m_autoDepth) > 0) hr = D3DERR_INVALIDCALL;
        for (PlSurface8* s : {m_rt, m_ds})
            if (s && s != m_backBuffer && s != m_autoDepth && PlD3DRefs::refs(s) > 0) hr = D3DERR_INVALIDCALL;
    }
    // Nothing has been released so far, so after a refusal the old swap chain and bindings are
    // still in place for another try.
    if (hr != D3D_OK) {
        m_loss = LOSS_NOTRESET;
        return hr;
    }
    if (!makeCurrent()) {
        m_loss = LOSS_NOTRESET;
        return D3DERR_DEVICELOST;
    }
    // From here on the old state is taken apart. An open scene ends without EndScene, and bindings
    // go before the surfaces they refer to.
    m_inScene = false;
    releaseStateHolds();
    pl_SetHeld(m_rt, static_cast<PlSurface8*>(nullptr));
    pl_SetHeld(m_ds, static_cast<PlSurface8*>(nullptr));
    destroySwapChain();
    if (np.hDeviceWindow != m_hwnd) {
        // m_pp still describes the old window at this point, which is why it is overwritten only
        // after this block. The old window leaves full screen before m_window changes.
        if (!m_pp.Windowed) SDL_SetWindowFullscreen(m_window, 0);
        m_hwnd = np.hDeviceWindow;
        m_window = pl_SdlWindowOf(m_hwnd);
        SDL_GL_MakeCurrent(m_window, m_gl);
        invalidateGl();
    }
    m_pp = np;
    *pp = np;
    applyWindowMode();
    hr = createSwapChain();
    // The old swap chain is gone by now, so the device stays unusable until another Reset
    // succeeds.
    if (hr != D3D_OK) {
        m_loss = LOSS_NOTRESET;
        return hr;
    }
    resetState();
    m_loss = LOSS_NONE;
    m_forcedLoss = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Present

bool PlDevice8::buildPresentObjects() {
    // Built at the first Present that draws something and kept across Reset, as nothing here
    // depends on the back buffer's size. If the program fails to build, the next Present tries
    // again.
    if (m_presentProgram) return true;
    m_presentProgram = pl_GlBuildProgram("present", kPresentVs, kPresentFs);
    if (!m_presentProgram) return false;
    m_presentUniform[0] = glGetUniformLocation(m_presentProgram, "u_src");
    m_presentUniform[1] = glGetUniformLocation(m_presentProgram, "u_gamma");
    m_presentUniform[2] = glGetUniformLocation(m_presentProgram, "u_clamp");
    // Holds no attributes: the core profile requires some vertex array to be bound even when the
    // shader makes its own vertices.
    glCreateVertexArrays(1, &m_presentVao);
    glCreateSamplers(2, m_presentSampler);
    // Sampler 0 copies texels exactly for an unscaled picture, and sampler 1 blends neighbours for
    // a scaled one.
    for (int i = 0; i < 2; i++) {
        GLint f = i == 0 ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(m_presentSampler[i], GL_TEXTURE_MIN_FILTER, f);
        glSamplerParameteri(m_presentSampler[i], GL_TEXTURE_MAG_FILTER, f);
        glSamplerParameteri(m_presentSampler[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_presentSampler[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &m_gammaTex);
    // Sixteen bits per channel keep the full precision of the ramp's entries.
    glTextureStorage2D(m_gammaTex, 1, GL_RGBA16, 256, 1);
    glTextureParameteri(m_gammaTex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(m_gammaTex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The new texture has no contents yet, so the next pass must upload the ramp even if the game
    // never set one.
    m_gammaDirty = true;
    return true;
}

void PlDevice8::uploadGamma() {
    // One texel per level, with the red, green and blue ramps in their own channels. Alpha is only
    // filling, as the shader does not read it.
    u16 texels[256 * 4];
    for (int i = 0; i < 256; i++) {
        texels[i * 4 + 0] = m_gamma.red[i];
        texels[i * 4 + 1] = m_gamma.green[i];
        texels[i * 4 + 2] = m_gamma.blue[i];
        texels[i * 4 + 3] = 0xFFFF;
    }
    glTextureSubImage2D(m_gammaTex, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, texels);
    m_gammaDirty = false;
}

void PlDevice8::presentPass(SDL_Window* win, GLuint targetFbo, int tw, int th, const RECT* src, const RECT* dst) {
    const int bw = int(m_pp.BackBufferWidth), bh = int(m_pp.BackBufferHeight);
    GLuint image = m_backBuffer->m_gl;
    // The shader's sampler2D can't read a multisampled image, so the samples are first averaged
    // into a texture. The texture shares the back buffer's format and size, as a multisample
    // resolve requires.
    if (m_backBuffer->m_samples) {
        if (!m_resolveFbo) {
            glCreateTextures(GL_TEXTURE_2D, 1, &m_resolveTex);
            glTextureStorage2D(m_resolveTex, 1, m_backBuffer->m_format->internal, bw, bh);
            glCreateFramebuffers(1, &m_resolveFbo);
            glNamedFramebufferTexture(m_resolveFbo, GL_COLOR_ATTACHMENT0, m_resolveTex, 0);
        }
        glBlitNamedFramebuffer(framebufferFor(m_backBuffer, nullptr), m_resolveFbo, 0, 0, bw, bh, 0, 0, bw, bh,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        image = m_resolveTex;
    }

    // Clamped to the back buffer, so the texture coordinates never leave the image. A rectangle
    // lying wholly outside collapses to no area and only black is shown.
    RECT s = {0, 0, bw, bh};
    if (src) {
        s.left = std::clamp<LONG>(src->left, 0, bw);
        s.right = std::clamp<LONG>(src->right, 0, bw);
        s.top = std::clamp<LONG>(src->top, 0, bh);
        s.bottom = std::clamp<LONG>(src->bottom, 0, bh);
    }
    RECT d = {0, 0, tw, th};
    if (m_pp.Windowed) {
        if (dst) {
            // Destination rectangles are in window coordinates; the drawable may be larger.
            int ww = tw, wh = th;
            SDL_GetWindowSize(win, &ww, &wh);
            // Converts window units to drawable pixels. With a window 800 wide and a drawable 1600
            // wide, sx is 2 and a left edge of 100 becomes 200.
            double sx = ww > 0 ? double(tw) / ww : 1.0, sy = wh > 0 ? double(th) / wh : 1.0;
            d = {LONG(std::lround(dst->left * sx)), LONG(std::lround(dst->top * sy)), LONG(std::lround(dst->right * sx)),
                 LONG(std::lround(dst->bottom * sy))};
        }
    } else {
        // Full screen: the back buffer keeps its shape, centred, with black bars.
        int sw = s.right - s.left, sh = s.bottom - s.top;
        if (sw > 0 && sh > 0) {
            // The smaller ratio lets the whole picture fit. For 640 x 480 on 1920 x 1080 the
            // ratios are 3 and 2.25, so the picture is 1440 x 1080 and starts at x = (1920 - 1440)
            // / 2 = 240.
            double scale = std::min(double(tw) / sw, double(th) / sh);
            int w = std::max(1, int(std::lround(sw * scale))), h = std::max(1, int(std::lround(sh * scale)));
            d = {(tw - w) / 2, (th - h) / 2, (tw - w) / 2 + w, (th - h) / 2 + h};
        }
    }
    if (win) {
        // The mouse then points in back-buffer pixels, as it would after a mode change.
        if (m_pp.Windowed) {
            // Destination rectangles do not alter the pointer in a windowed device, so no mapping
            // is set up.
            pl_SetPointerMap(win, 0, 0, 0, 0, 0, 0);
        } else {
            int ww = tw, wh = th;
            SDL_GetWindowSize(win, &ww, &wh);
            // The picture's rectangle is in drawable pixels but the pointer map takes window
            // units, so it is scaled back. If the window is half as large as the drawable, a left
            // edge of 240 is passed as 120.
            const double fx = tw > 0 ? double(ww) / tw : 1.0, fy = th > 0 ? double(wh) / th : 1.0;
            pl_SetPointerMap(win, int(std::lround(d.left * fx)), int(std::lround(d.top * fy)),
                             int(std::lround((d.right - d.left) * fx)), int(std::lround((d.bottom - d.top) * fy)),
                             s.right - s.left, s.bottom - s.top);
        }
    }

    // Game draws leave arbitrary state behind, so everything that could alter or hide the picture
    // is switched off here. Present calls invalidateGl afterwards to have the game's state applied
    // again.
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_SAMPLE_MASK);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, tw, th);
    glClearColor(0, 0, 0, 1);
    // Paints the bars around the picture, and is also all that is shown when either rectangle is
    // empty or the program can't be built.
    glClear(GL_COLOR_BUFFER_BIT);
    int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || !buildPresentObjects()) return;
    if (m_gammaDirty) uploadGamma();
    // The window's framebuffer keeps its lowest row at the bottom of the picture.
    glViewport(d.left, th - d.bottom, dw, dh);
    glDepthRangef(0, 1);
    glUseProgram(m_presentProgram);
    // The source rectangle as fractions of the back buffer. Columns 160 to 480 of 640 give a left
    // of 0.25 and a width of 0.5, and the clamp below then runs from 160.5 / 640 to 479.5 / 640.
    glProgramUniform4f(m_presentProgram, m_presentUniform[0], float(s.left) / bw, float(s.top) / bh, float(sw) / bw,
                       float(sh) / bh);
    // Scaling never blends in texels from outside the source rectangle.
    glProgramUniform4f(m_presentProgram, m_presentUniform[2], (s.left + 0.5f) / bw, (s.top + 0.5f) / bh,
                       (s.right - 0.5f) / bw, (s.bottom - 0.5f) / bh);
    // Direct3D 8 has gamma ramps for full-screen devices only.
    glProgramUniform1i(m_presentProgram, m_presentUniform[1], (!m_pp.Windowed && !m_gammaIdentity) ? 1 : 0);
    glBindTextureUnit(0, image);
    // At equal size each pixel falls on one texel centre, so nearest filtering keeps the picture
    // exact.
    glBindSampler(0, m_presentSampler[(sw == dw && sh == dh) ? 0 : 1]);
    glBindTextureUnit(1, m_gammaTex);
    // A sampler object left on unit 1 by a draw would override the ramp texture's own filtering,
    // so none is bound.
    glBindSampler(1, 0);
    glBindVertexArray(m_presentVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

HRESULT PlDevice8::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                           const RGNDATA*) {
    trace("Present", pSourceRect, pDestRect, hDestWindowOverride);
    // Presenting is allowed only between scenes, after EndScene.
    if (m_inScene) return D3DERR_INVALIDCALL;
    if (lost()) return D3DERR_DEVICELOST;
    bool copy = m_pp.SwapEffect == D3DSWAPEFFECT_COPY || m_pp.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
    // Partial presents go with the two copy swap effects; with the others both rectangles must be
    // null.
    if ((pSourceRect || pDestRect) && !copy) return D3DERR_INVALIDCALL;
    SDL_Window* target = m_window;
    if (hDestWindowOverride && hDestWindowOverride != m_hwnd) {
        target = pl_SdlWindowOf(hDestWindowOverride);
        if (!target || !(SDL_GetWindowFlags(target) & SDL_WINDOW_OPENGL)) return D3DERR_INVALIDCALL;
    }
    if (!makeCurrent()) return D3DERR_DEVICELOST;
    // The same context is moved to the other window, so the back buffer is available there without
    // copying.
    if (target != m_window && SDL_GL_MakeCurrent(target, m_gl) != 0) return D3DERR_INVALIDCALL;
    int tw = 0, th = 0;
    SDL_GL_GetDrawableSize(target, &tw, &th);
    // A drawable without area, as a minimised window can have, is skipped altogether and the call
    // still succeeds.
    if (tw > 0 && th > 0) {
        // For captures the pass is drawn into a renderbuffer of the drawable's size and then
        // copied to the window. The finished picture thus stays readable after the swap, when the
        // window's own back buffer is undefined.
        if (m_capturePresents && target == m_window) {
            if (!m_captureFbo || m_captureW != tw || m_captureH != th) {
                // Deleting the name 0 does nothing, so this serves the first capture as well as a
                // changed size.
                glDeleteFramebuffers(1, &m_captureFbo);
                glDeleteRenderbuffers(1, &m_captureRb);
                glCreateRenderbuffers(1, &m_captureRb);
                glNamedRenderbufferStorage(m_captureRb, GL_RGBA8, tw, th);
                glCreateFramebuffers(1, &m_captureFbo);
                glNamedFramebufferRenderbuffer(m_captureFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_captureRb);
                m_captureW = tw;
                m_captureH = th;
            }
            presentPass(target, m_captureFbo, tw, th, pSourceRect, pDestRect);
            glBlitNamedFramebuffer(m_captureFbo, 0, 0, 0, tw, th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            presentPass(target, 0, tw, th, pSourceRect, pDestRect);
        }
        SDL_GL_SwapWindow(target);
    }
    // The device's own window becomes current again, so that later makeCurrent calls take their
    // quick way out.
    if (target != m_window) SDL_GL_MakeCurrent(m_window, m_gl);
    invalidateGl();
    return D3D_OK;
}

void PlDevice8::SetGammaRamp(DWORD Flags, const D3DGAMMARAMP* pRamp) {
    trace("SetGammaRamp", Flags);
    if (!pRamp) return;
    m_gamma = *pRamp;
    // Compared with the identity ramp so that presentPass can leave out the lookup when it would
    // change nothing. The upload waits for the next pass, as the texture may not exist yet.
    m_gammaIdentity = true;
    for (int i = 0; i < 256; i++)
        if (m_gamma.red[i] != i * 257 || m_gamma.green[i] != i * 257 || m_gamma.blue[i] != i * 257)
            m_gammaIdentity = false;
    m_gammaDirty = true;
}

void PlDevice8::GetGammaRamp(D3DGAMMARAMP* pRamp) {
    if (pRamp) *pRamp = m_gamma;
}

// ---------------------------------------------------------------------------------------
// Device queries

UINT PlDevice8::GetAvailableTextureMem() {
    u64 bytes = pl_GlAdapter().videoMemory;
    // With no figure from the adapter, half of the system memory is reported, and at least 256 MB.
    // SDL counts in megabytes, so the shift turns the half into bytes.
    if (!bytes) bytes = u64(std::max(SDL_GetSystemRAM(), 512)) / 2 << 20;  // memory the renderer shares
    // The cap of 2047 MB keeps the result below 2^31, so it fits the 32-bit return value and stays
    // positive for callers that treat it as signed.
    bytes = std::min<u64>(bytes, u64(2047) << 20);
    // Rounds down to a whole megabyte.
    return UINT(bytes >> 20 << 20);
}

HRESULT PlDevice8::GetDirect3D(IDirect3D8** ppD3D8) {
    if (!ppD3D8) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and must release it.
    m_d3d->AddRef();
    *ppD3D8 = m_d3d;
    return D3D_OK;
}

HRESULT PlDevice8::GetDeviceCaps(D3DCAPS8* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    pl_GlFillCaps(pCaps);
    return D3D_OK;
}

HRESULT PlDevice8::GetDisplayMode(D3DDISPLAYMODE* pMode) {
    if (!pMode) return D3DERR_INVALIDCALL;
    const D3DDISPLAYMODE& desk = pl_GlAdapter().desktop;
    // A full-screen device reports its back buffer's size and format as the display mode, although
    // the display itself stays in the desktop mode. Only the refresh rate is the desktop's.
    if (m_pp.Windowed)
        *pMode = desk;
    else
        *pMode = {m_pp.BackBufferWidth, m_pp.BackBufferHeight, desk.RefreshRate,
                  displayFormatFor(m_pp.BackBufferFormat)};
    return D3D_OK;
}

HRESULT PlDevice8::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters) return D3DERR_INVALIDCALL;
    *pParameters = m_creation;
    return D3D_OK;
}

HRESULT PlDevice8::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) {
    // There is a single back buffer, so index 0 is the only one accepted.
    if (!ppBackBuffer || BackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO || !m_backBuffer)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *ppBackBuffer = m_backBuffer;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render targets, viewports, scenes, Clear

HRESULT PlDevice8::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) {
    trace("SetRenderTarget", pRenderTarget, pNewZStencil);
    // Null means different things for the two: without a render target the current one stays,
    // while without a depth surface the device has none from now on.
    PlSurface8* rt = pRenderTarget ? static_cast<PlSurface8*>(pRenderTarget) : m_rt;
    PlSurface8* ds = static_cast<PlSurface8*>(pNewZStencil);
    if (!rt || rt->m_dev != this || !(rt->m_desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // A depth surface must cover the whole render target and have the same multisample type. A
    // larger one is accepted.
    if (ds) {
        if (ds->m_dev != this || !ds->isDepth()) return D3DERR_INVALIDCALL;
        if (ds->m_desc.Width < rt->m_desc.Width || ds->m_desc.Height < rt->m_desc.Height) return D3DERR_INVALIDCALL;
        if (ds->m_desc.MultiSampleType != rt->m_desc.MultiSampleType) return D3DERR_INVALIDCALL;
    }
    // Reached only when every check has passed, so a refused call leaves both bindings and the
    // viewport as they were.
    pl_SetHeld(m_rt, rt);
    pl_SetHeld(m_ds, ds);
    // A new render target brings a viewport covering all of it.
    m_state.viewport = {0, 0, rt->m_desc.Width, rt->m_desc.Height, 0.0f, 1.0f};
    m_dirty |= PL_DIRTY_TARGET | PL_DIRTY_VIEWPORT;
    return D3D_OK;
}

HRESULT PlDevice8::GetRenderTarget(IDirect3DSurface8** ppRenderTarget) {
    if (!ppRenderTarget || !m_rt) return D3DERR_INVALIDCALL;
    m_rt->AddRef();
    *ppRenderTarget = m_rt;
    return D3D_OK;
}

HRESULT PlDevice8::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = m_ds;
    // The caller's pointer has already been set to null when this returns, so it never keeps an
    // old value.
    if (!m_ds) return D3DERR_NOTFOUND;
    m_ds->AddRef();
    return D3D_OK;
}

HRESULT PlDevice8::SetViewport(const D3DVIEWPORT8* v) {
    trace("SetViewport", v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0, v ? v->Height : 0);
    if (!v || !m_rt) return D3DERR_INVALIDCALL;
    const UINT w = m_rt->m_desc.Width, h = m_rt->m_desc.Height;
    // X and Y are compared first because the subtractions are unsigned: on a target 640 wide, an X
    // of 700 would make w - X wrap to a huge number and let any width pass.
    if (v->Width == 0 || v->Height == 0 || v->X > w || v->Y > h || v->Width > w - v->X || v->Height > h - v->Y)
        return D3DERR_INVALIDCALL;
    // Written as a negated range test so that a NaN depth fails too. MinZ may be greater than
    // MaxZ.
    if (!(v->MinZ >= 0.0f && v->MinZ <= 1.0f && v->MaxZ >= 0.0f && v->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    m_state.viewport = *v;
    m_dirty |= PL_DIRTY_VIEWPORT;
    return D3D_OK;
}

HRESULT PlDevice8::GetViewport(D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = m_state.viewport;
    return D3D_OK;
}

HRESULT PlDevice8::BeginScene() {
    trace("BeginScene");
    // Scenes do not nest, so a second BeginScene without EndScene is refused.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT PlDevice8::EndScene() {
    trace("EndScene");
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    // Hands the scene's commands to the driver without waiting for them. A lost device still ends
    // its scene, only without the flush.
    if (m_loss == LOSS_NONE && makeCurrent()) glFlush();
    return D3D_OK;
}

void PlDevice8::applyTarget() {
    GLuint fbo = framebufferFor(m_rt, m_ds);
    // Clear and draws may ask for the same pair many times; binding is skipped when the cached
    // framebuffer is already bound.
    if (fbo != m_boundFbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        m_boundFbo = fbo;
    }
}

void PlDevice8::applyViewport() {
    const D3DVIEWPORT8& v = m_state.viewport;
    // The y coordinate needs no flip, as create set the clip origin to the upper left.
    glViewportIndexedf(0, float(v.X), float(v.Y), float(v.Width), float(v.Height));
    // Direct3D draws nothing outside the viewport, whatever the primitive.
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
    applyDepthRange();
    m_uniforms.viewport[0] = float(v.X);
    m_uniforms.viewport[1] = float(v.Y);
    m_uniforms.viewport[2] = float(v.Width);
    m_uniforms.viewport[3] = float(v.Height);
    // Turns an offset in pixels into clip space, which spans 2 units across the viewport: at a
    // width of 640 one pixel is 2 / 640 = 0.003125. The y part is negative because clip space
    // points up while pixel rows count down.
    m_uniforms.pixelOffset[0] = 2.0f * PL_PIXEL_CENTRE_OFFSET / float(v.Width);
    m_uniforms.pixelOffset[1] = -2.0f * PL_PIXEL_CENTRE_OFFSET / float(v.Height);
}

// Pre-transformed vertices carry their depth as it is; the viewport's range applies to
// transformed ones.
void PlDevice8::applyDepthRange() {
    if (m_drawPretransformed)
        glDepthRangef(0.0f, 1.0f);
    else
        glDepthRangef(m_state.viewport.MinZ, m_state.viewport.MaxZ);
}

HRESULT PlDevice8::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    trace("Clear", Count, Flags, Color, Z, Stencil);
    // At least one of the three clear flags must be set, and unknown bits are refused.
    if (Flags == 0 || (Flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if (Count && !pRects) return D3DERR_INVALIDCALL;
    // Asking to clear depth or stencil that the bound surface doesn't have fails the whole call,
    // and the colour is left alone too.
    if ((Flags & D3DCLEAR_ZBUFFER) && !m_ds) return D3DERR_INVALIDCALL;
    if ((Flags & D3DCLEAR_STENCIL) && (!m_ds || !m_ds->m_format->stencilBits)) return D3DERR_INVALIDCALL;
    // On a lost device the call does nothing yet reports success, so a game need not check for
    // loss at every Clear.
    if (lost() || !makeCurrent()) return D3D_OK;
    // SetRenderTarget only marks the change, so the new target has to be bound here or the clear
    // would hit the previous one.
    if (m_dirty & PL_DIRTY_TARGET) {
        applyTarget();
        m_dirty = (m_dirty & ~PL_DIRTY_TARGET) | PL_DIRTY_VIEWPORT | PL_DIRTY_DEPTH | PL_DIRTY_STENCIL |
                  PL_DIRTY_COLORMASK | PL_DIRTY_RASTER;
    }
    // Clears write whatever the write masks say, within the viewport.
    bool locked = m_rt->m_format->alphaLocked;
    GLbitfield bits = 0;
    if (Flags & D3DCLEAR_TARGET) {
        bits |= GL_COLOR_BUFFER_BIT;
        // Where the format's alpha is locked, the alpha channel is masked out and keeps the value
        // it has.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, locked ? GL_FALSE : GL_TRUE);
        glClearColor(colourChannel(Color, 16), colourChannel(Color, 8), colourChannel(Color, 0),
                     locked ? 1.0f : colourChannel(Color, 24));
    }
    if (Flags & D3DCLEAR_ZBUFFER) {
        bits |= GL_DEPTH_BUFFER_BIT;
        // glClear obeys the depth mask, so it is opened even if the game has depth writes off. The
        // stencil mask below is opened for the same reason.
        glDepthMask(GL_TRUE);
        glClearDepthf(std::clamp(Z, 0.0f, 1.0f));
    }
    if (Flags & D3DCLEAR_STENCIL) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil(GLint(Stencil & 0xFF));
    }
    // Dithering could vary the clear colour from pixel to pixel on formats with few bits.
    glDisable(GL_DITHER);
    // glClear ignores the viewport, so the scissor rectangle alone confines it.
    glEnable(GL_SCISSOR_TEST);
    const D3DVIEWPORT8& v = m_state.viewport;
    const LONG vl = LONG(v.X), vt = LONG(v.Y), vr = LONG(v.X + v.Width), vb = LONG(v.Y + v.Height);
    // Cuts the rectangle to the viewport. With a viewport spanning x from 100 to 300, a rectangle
    // from 50 to 200 clears 100 to 200. One that ends up empty is skipped, since glScissor rejects
    // negative sizes.
    auto clearRect = [&](LONG l, LONG t, LONG r, LONG b) {
        l = std::max(l, vl);
        t = std::max(t, vt);
        r = std::min(r, vr);
        b = std::min(b, vb);
        if (l >= r || t >= b) return;
        glScissor(l, t, r - l, b - t);
        glClear(bits);
    };
    // A count of 0 clears the whole viewport, even if a rectangle pointer was passed.
    if (Count == 0)
        clearRect(vl, vt, vr, vb);
    else
        for (DWORD i = 0; i < Count; i++) clearRect(pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2);
    // The scissor rectangle and the write masks now hold the clear's values, so they are marked
    // for applying again before the next draw.
    m_dirty |= PL_DIRTY_VIEWPORT | PL_DIRTY_DEPTH | PL_DIRTY_STENCIL | PL_DIRTY_COLORMASK | PL_DIRTY_RASTER;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Call trace

u64 PlDevice8::traceFloat(float f) {
    // Copies the bits rather than converting the value, so a trace keeps floats exactly: 1.0f is
    // recorded as 0x3F800000.
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

void PlDevice8::traceCall(const char* name, std::initializer_list<u64> args) {
    PlD3DTraceCall c{name, 0, {}};
    // Keeps the first eight arguments and drops the rest.
    for (u64 a : args)
        if (c.argc < 8) c.args[c.argc++] = a;
    m_trace.push_back(c);
}

HRESULT PlDevice8::readSurface(PlSurface8* s, GLenum format, GLenum type, u32 bpp, std::vector<u8>* out) {
    if (!s || !out || !makeCurrent()) return D3DERR_INVALIDCALL;
    const GLsizei w = GLsizei(s->m_desc.Width), h = GLsizei(s->m_desc.Height);
    const bool depth = s->isDepth();
    const GLenum attachment =
        depth ? (s->m_format->stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
    const GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT | (s->m_format->stencilBits ? GL_STENCIL_BUFFER_BIT : 0)
                                  : GL_COLOR_BUFFER_BIT;
    GLuint fbo = 0, resolveFbo = 0, resolveRb = 0;
    glCreateFramebuffers(1, &fbo);
    s->attach(fbo, attachment);
    // A depth surface has no colour attachment to read from, so the colour read buffer is set to
    // none.
    glNamedFramebufferReadBuffer(fbo, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    GLuint readFbo = fbo;
    // glReadPixels can't read a multisampled framebuffer, so the image is resolved into a
    // temporary renderbuffer of the same format and size first.
    if (s->m_samples) {
        glCreateRenderbuffers(1, &resolveRb);
        glNamedRenderbufferStorage(resolveRb, s->m_format->internal, w, h);
        glCreateFramebuffers(1, &resolveFbo);
        glNamedFramebufferRenderbuffer(resolveFbo, attachment, GL_RENDERBUFFER, resolveRb);
        glNamedFramebufferReadBuffer(resolveFbo, depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
        glBlitNamedFramebuffer(fbo, resolveFbo, 0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
        readFbo = resolveFbo;
    }
    // bpp must be the byte size of one pixel in the given format and type, because glReadPixels
    // fills the buffer by those two and not by its length.
    out->assign(size_t(w) * size_t(h) * bpp, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    // Packs rows without padding. With the default alignment of 4, a row of 3 pixels at 2 bytes
    // would take 8 bytes instead of 6 and the data would outgrow the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, format, type, out->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // All three objects are temporary. The resolve names are still 0 for a surface without
    // samples, and deleting 0 does nothing.
    glDeleteFramebuffers(1, &fbo);
    glDeleteFramebuffers(1, &resolveFbo);
    glDeleteRenderbuffers(1, &resolveRb);
    invalidateGl();
    return D3D_OK;
}
