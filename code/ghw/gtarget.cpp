/*
 * Keeps render-target textures on one global list and switches the device's drawing between them
 * and whatever target was current. A target object outlives its Direct3D surfaces: construction
 * only registers and links it, and its surfaces can be released and made again any number of times
 * around a device reset while the pointer held by the game stays good. Select takes references to
 * the current surfaces and Deselect gives them back, so the two must be paired. The plain
 * functions at the end add null checks and walk the list.
 */
#include "ghw/gtarget.h"

#include <new>

#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "platform/d3dx8/d3dx8.h"

GTarget* GTarget_List = nullptr;

namespace {

// Tried from left to right until the device accepts one; D16 is the last resort beside a 32-bit
// colour format.
constexpr D3DFORMAT kDepth32[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D16};
constexpr D3DFORMAT kDepthOther[] = {D3DFMT_D16, D3DFMT_D15S1};

// Clearing the pointer makes a second call harmless, which lets the failure paths and
// ReleaseDeviceObjects run over members that are already empty.
template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

// The caller gets a pointer to a constant table and must not free it. Only A8R8G8B8 gets the
// 32-bit list, so CreateDeviceObjects turns X8R8G8B8 into it before asking.
u32 Ghw_DepthFormatsFor(D3DFORMAT colour, const D3DFORMAT** formats) {
    if (colour == D3DFMT_A8R8G8B8) {
        *formats = kDepth32;
        return sizeof kDepth32 / sizeof kDepth32[0];
    }
    *formats = kDepthOther;
    return sizeof kDepthOther / sizeof kDepthOther[0];
}

GTarget::GTarget(u32 width, u32 height, u32 hasDepth)
    : m_pTex(nullptr),
      m_pDepth(nullptr),
      m_savedViewport{},
      m_pSavedColour(nullptr),
      m_pSavedDepth(nullptr),
      m_width(width),
      m_height(height),
      m_bDepth(hasDepth ? 1 : 0),
      m_bSelected(0) {
    GRegistry_Add(&m_header, GHW_KIND_TARGET);
    m_pNext = GTarget_List;
    GTarget_List = this;
}

GTarget::~GTarget() {
    ReleaseDeviceObjects();
    GRegistry_Unlink(&GTarget_List, this, &GTarget::m_pNext);
    GRegistry_Remove(&m_header);
}

int GTarget::CreateDeviceObjects() {
    ReleaseDeviceObjects();  // never two sets
    IDirect3DDevice8* dev = Ghw_GetDevice();
    IDirect3D8* d3d = Ghw_GetD3D();
    if (!dev) return GHW_ERR_TARGET_TEXTURE;
    // Starts from the back buffer's format and moves to A8R8G8B8 whenever the card can render to
    // such a texture. A R5G6B5 back buffer therefore still gives a 32-bit target on a capable
    // card, and a R5G6B5 one otherwise.
    D3DFORMAT format = Ghw_Device.m_presentParams.BackBufferFormat;
    if (format == D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
    if (d3d && SUCCEEDED(d3d->CheckDeviceFormat(Ghw_Device.m_adapter, D3DDEVTYPE_HAL, Ghw_Device.m_displayFormat,
                                                D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8)))
        format = D3DFMT_A8R8G8B8;
    if (FAILED(D3DXCreateTexture(dev, m_width, m_height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_pTex))) {
        m_pTex = nullptr;
        return GHW_ERR_TARGET_TEXTURE;
    }
    if (m_bDepth) {
        const D3DFORMAT* formats = nullptr;
        u32 n = Ghw_DepthFormatsFor(format, &formats);
        for (u32 i = 0; i < n && !m_pDepth; i++)
            if (FAILED(dev->CreateDepthStencilSurface(m_width, m_height, formats[i], D3DMULTISAMPLE_NONE, &m_pDepth)))
                m_pDepth = nullptr;
        if (!m_pDepth) return GHW_ERR_DEPTH_SURFACE;
    }
    return GHW_OK;
}

void GTarget::ReleaseDeviceObjects() {
    // A target released while selected (a reset between Select and Deselect) gives its
    // saved surfaces back too, so that nothing holds the old device's surfaces.
    if (m_bSelected) {
        release(m_pSavedColour);
        release(m_pSavedDepth);
        m_bSelected = 0;
    }
    release(m_pTex);
    release(m_pDepth);
}

int GTarget::Select(u32 clearColour, f32 clearDepth) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!m_pTex || !dev) {
        Ghw_Log("GTarget::Select()   m_pTex is NULL\n");
        return GHW_FAIL;
    }
    if (m_bSelected) {
        // The saved state has room for one selection.
        Ghw_Log("GTarget::Select()   already selected\n");
        return GHW_FAIL;
    }
    // Read before SetRenderTarget, which resets the viewport to the whole of the new target.
    dev->GetViewport(&m_savedViewport);
    m_pSavedColour = nullptr;
    m_pSavedDepth = nullptr;
    // Both getters add a reference that Deselect or a failure path must release. A null depth
    // surface is a valid result and later restores drawing without depth.
    if (FAILED(dev->GetRenderTarget(&m_pSavedColour))) m_pSavedColour = nullptr;
    if (FAILED(dev->GetDepthStencilSurface(&m_pSavedDepth))) m_pSavedDepth = nullptr;

    // Copied from the saved viewport so that its depth range carries over; only the rectangle
    // changes.
    D3DVIEWPORT8 vp = m_savedViewport;
    vp.X = 0;
    vp.Y = 0;
    vp.Width = m_width;
    vp.Height = m_height;

    IDirect3DSurface8* surface = nullptr;
    HRESULT hr = m_pTex->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) hr = dev->SetRenderTarget(surface, m_pDepth);
    // The device holds its own reference to the current target, so this one can go at once.
    release(surface);
    if (FAILED(hr)) {
        Ghw_Log("GTarget::Select()   Error calling SetRenderTarget()   (%08x)\n", static_cast<u32>(hr));
        release(m_pSavedColour);
        release(m_pSavedDepth);
        return GHW_ERR_TARGET_SET;
    }
    hr = dev->SetViewport(&vp);
    if (FAILED(hr)) {
        Ghw_Log("GTarget::Select()   Error calling SetViewport()   (%08x)\n", static_cast<u32>(hr));
        // Back to the previous target, so drawing stays where it was.
        dev->SetRenderTarget(m_pSavedColour, m_pSavedDepth);
        release(m_pSavedColour);
        release(m_pSavedDepth);
        return GHW_ERR_TARGET_VIEWPORT;
    }
    // Clear fails if asked for a depth buffer that is not there, so a target without depth clears
    // colour only. Depth testing is off until Deselect turns it on again.
    if (!m_bDepth) {
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, clearColour, clearDepth, 0);
    } else {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, clearDepth, 0);
    }
    m_bSelected = 1;
    return GHW_OK;
}

int GTarget::Deselect() {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!m_pTex || !dev || !m_bSelected) return GHW_FAIL;
    // Cleared before anything can fail, so after an error the target counts as deselected and its
    // saved references are gone.
    m_bSelected = 0;
    int r = GHW_OK;
    // Target first, viewport second: the other way round, setting the target would overwrite the
    // restored viewport.
    if (FAILED(dev->SetRenderTarget(m_pSavedColour, m_pSavedDepth))) r = GHW_ERR_TARGET_RESTORE;
    release(m_pSavedColour);
    release(m_pSavedDepth);
    if (r != GHW_OK) return r;
    if (FAILED(dev->SetViewport(&m_savedViewport))) return GHW_ERR_TARGET_RESTORE;
    if (!m_bDepth) dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    return GHW_OK;
}

// With no texture made, this passes null and so unbinds the stage.
int GTarget::SetTexture(u32 stage) {
    IDirect3DDevice8* dev = Ghw_GetDevice();
    if (!dev) return GHW_FAIL;
    return dev->SetTexture(stage, m_pTex);
}

// ---------------------------------------------------------------------------------------
// Plain functions

GTarget* GTarget_Create(u32 width, u32 height, u32 hasDepth) {
    GTarget* t = new (std::nothrow) GTarget(width, height, hasDepth);
    // The result is dropped because the object is on the list by now, and GTarget_RestoreAll will
    // try again.
    if (t) t->CreateDeviceObjects();
    return t;
}

GTarget* GTarget_CreateWithDepth(u32 width, u32 height) { return GTarget_Create(width, height, 1); }

int GTarget_Delete(GTarget* target) {
    if (!target) return GHW_FAIL;
    delete target;
    return GHW_OK;
}

int GTarget_Select(GTarget* target, u32 clearColour, f32 clearDepth) {
    return target ? target->Select(clearColour, clearDepth) : GHW_FAIL;
}

int GTarget_Deselect(GTarget* target) { return target ? target->Deselect() : GHW_FAIL; }

int GTarget_SetTexture(GTarget* target, u32 stage) { return target ? target->SetTexture(stage) : GHW_FAIL; }

// Direct3D refuses a reset while default-pool resources exist. The targets themselves stay on the
// list for GTarget_RestoreAll.
void GTarget_ReleaseAll() {
    for (GTarget* t = GTarget_List; t; t = t->m_pNext) t->ReleaseDeviceObjects();
}

void GTarget_RestoreAll() {
    for (GTarget* t = GTarget_List; t; t = t->m_pNext) t->CreateDeviceObjects();
}

// The destructor unlinks the target, which moves the head on and ends the loop.
void GTarget_DestroyAll() {
    while (GTarget_List) delete GTarget_List;
}
