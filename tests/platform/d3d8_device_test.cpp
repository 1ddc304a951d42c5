// The device: creation, reference counts, loss and Reset, Present, Clear, viewports, scenes.
#include <algorithm>
#include <cstring>

#include "d3d8_fixture.h"

namespace {

// Exercises a Direct3D 8 device through its public interface and judges it by return codes,
// reference counts and pixels. A typical test creates a device, sets state or draws between
// BeginScene and EndScene, then reads the back buffer with pixel or pixels, or the image shown in
// the window with presented. Loss tests move the device from working to lost, then to waiting for
// Reset, and back to working. References must be given back along the way, as this helper does
// with its back buffer, because one still held makes Reset fail.
D3DSURFACE_DESC backBufferDesc(IDirect3DDevice8* dev) {
    IDirect3DSurface8* bb = nullptr;
    D3DSURFACE_DESC d{};
    EXPECT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    if (bb) {
        bb->GetDesc(&d);
        bb->Release();
    }
    return d;
}

// Fetches what the last Present put on show, which can differ from the back buffer in size,
// scaling and gamma. Callers turn on pl_D3D8CapturePresents before that Present. The pixel at (x,
// y) is out[y * w + x], with w taken from this call and not from the back buffer.
std::vector<u32> presented(IDirect3DDevice8* dev, int* w, int* h) {
    std::vector<u32> out;
    EXPECT_EQ(pl_D3D8ReadPresented(dev, &out, w, h), D3D_OK);
    return out;
}

}  // namespace

TEST_F(D3D8Test, WindowedDeviceHasTheAskedBackBufferAndDepth) {
    ASSERT_EQ(createDevice(96, 64), D3D_OK);
    D3DSURFACE_DESC d = backBufferDesc(dev);
    EXPECT_EQ(d.Width, 96u);
    EXPECT_EQ(d.Height, 64u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    ds->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D24S8);
    EXPECT_EQ(d.Usage, DWORD(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_EQ(d.Width, 96u);
    ds->Release();
    D3DVIEWPORT8 vp{};
    // No SetViewport has been made, so this is the default: the whole target with depth up to 1.
    ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 96u);
    EXPECT_EQ(vp.Height, 64u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DDEVICE_CREATION_PARAMETERS cp{};
    ASSERT_EQ(dev->GetCreationParameters(&cp), D3D_OK);
    EXPECT_EQ(cp.hFocusWindow, wnd);
    EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_MIXED_VERTEXPROCESSING));
}

TEST_F(D3D8Test, WindowedBackBufferOfSizeZeroTakesTheClientArea) {
    wnd = makeWindow(72, 40);
    D3DPRESENT_PARAMETERS pp = params(0, 0, true, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    // The size found is written back into the caller's parameters, not just used inside the
    // device.
    EXPECT_EQ(pp.BackBufferWidth, 72u);
    EXPECT_EQ(pp.BackBufferHeight, 40u);
    EXPECT_EQ(backBufferDesc(dev).Width, 72u);
    // A junk pointer goes in so that the null check below proves the failing call stored null
    // itself.
    IDirect3DSurface8* ds = reinterpret_cast<IDirect3DSurface8*>(1);
    EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3DERR_NOTFOUND);
    EXPECT_EQ(ds, nullptr);
}

TEST_F(D3D8Test, CreationRefusesBadParameters) {
    wnd = makeWindow(32, 32);
    struct Case {
        const char* what;
        // Each change gets pointers to everything CreateDevice is given, so a case can spoil one
        // aspect of an otherwise valid request. The lambdas capture nothing, which lets them
        // convert to this plain function pointer.
        void (*change)(D3DPRESENT_PARAMETERS*, DWORD*, D3DDEVTYPE*, HWND*);
        HRESULT result;
    } cases[] = {
        {"no window", [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND* focus) {
             // Both handles have to go, because the focus window can serve when the device window
             // is null.
             p->hDeviceWindow = nullptr;
             *focus = nullptr;
         },
         D3DERR_INVALIDCALL},
        {"no vertex processing", [](D3DPRESENT_PARAMETERS*, DWORD* b, D3DDEVTYPE*, HWND*) { *b = 0; }, D3DERR_INVALIDCALL},
        {"two kinds of vertex processing",
         [](D3DPRESENT_PARAMETERS*, DWORD* b, D3DDEVTYPE*, HWND*) {
             *b = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING;
         },
         D3DERR_INVALIDCALL},
        {"pure mixed device",
         [](D3DPRESENT_PARAMETERS*, DWORD* b, D3DDEVTYPE*, HWND*) { *b |= D3DCREATE_PUREDEVICE; }, D3DERR_INVALIDCALL},
        {"reference device", [](D3DPRESENT_PARAMETERS*, DWORD*, D3DDEVTYPE* t, HWND*) { *t = D3DDEVTYPE_REF; },
         D3DERR_NOTAVAILABLE},
        {"windowed alpha back buffer",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) { p->BackBufferFormat = D3DFMT_A8R8G8B8; },
         D3DERR_INVALIDCALL},
        {"windowed interval",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) {
             // In Direct3D 8 a windowed device takes only the default interval.
             p->FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
         },
         D3DERR_INVALIDCALL},
        {"two back buffers", [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) { p->BackBufferCount = 2; },
         D3DERR_INVALIDCALL},
        {"narrow stencil",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) { p->AutoDepthStencilFormat = D3DFMT_D15S1; },
         D3DERR_INVALIDCALL},
        {"full screen of size 0",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) {
             p->Windowed = FALSE;
             // The discard swap takes the place of the windowed base's copy swap, leaving the zero
             // width as the thing to be refused.
             p->SwapEffect = D3DSWAPEFFECT_DISCARD;
             p->BackBufferWidth = 0;
         },
         D3DERR_INVALIDCALL},
        {"full screen 4-4-4-4",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) {
             p->Windowed = FALSE;
             p->SwapEffect = D3DSWAPEFFECT_DISCARD;
             p->BackBufferFormat = D3DFMT_A4R4G4B4;
         },
         D3DERR_INVALIDCALL},
        {"multisampling with a copy swap",
         [](D3DPRESENT_PARAMETERS* p, DWORD*, D3DDEVTYPE*, HWND*) { p->MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // The parameters are rebuilt for each case, since CreateDevice may write to them and one
        // case's change must not leak into the next.
        D3DPRESENT_PARAMETERS pp = params(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
        DWORD behaviour = D3DCREATE_MIXED_VERTEXPROCESSING;
        D3DDEVTYPE type = D3DDEVTYPE_HAL;
        HWND focus = wnd;
        c.change(&pp, &behaviour, &type, &focus);
        // Starting from a junk pointer shows that a refused creation clears the output.
        IDirect3DDevice8* d = reinterpret_cast<IDirect3DDevice8*>(1);
        EXPECT_EQ(d3d->CreateDevice(0, type, focus, behaviour, &pp, &d), c.result) << c.what;
        EXPECT_EQ(d, nullptr) << c.what;
        if (!strcmp(c.what, "two back buffers")) {
            // The refusal also corrects the count, so a caller can try again with the same
            // structure.
            EXPECT_EQ(pp.BackBufferCount, 1u);
        }
    }
    D3DPRESENT_PARAMETERS pp = params(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    // The parameters are good this time; the adapter index alone is at fault.
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, wnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev),
              D3DERR_INVALIDCALL);
}

TEST_F(D3D8Test, ReferenceCountsFollowTheObjectsThatHoldThem) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(dev->AddRef(), 3u);  // the caller, the buffer, this AddRef
    EXPECT_EQ(dev->Release(), 2u);
    IDirect3DDevice8* owner = nullptr;
    // GetDevice adds a reference for the caller: the count goes from 2 to 3, and the Release below
    // brings it back to 2.
    ASSERT_EQ(vb->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, dev);
    EXPECT_EQ(owner->Release(), 2u);

    // A bound buffer outlives its last Release; the count the caller sees is still 0.
    ASSERT_EQ(dev->SetStreamSource(0, vb, 16), D3D_OK);
    // At a public count of 0 the buffer also gives up its hold on the device. That is why the next
    // AddRef gives 2, the caller and itself, where it gave 3 before. The binding keeps the buffer
    // alive without counting on the device.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(dev->AddRef(), 2u);
    EXPECT_EQ(dev->Release(), 1u);
    IDirect3DVertexBuffer8* got = nullptr;
    UINT stride = 0;
    // Handing the buffer out again raises its public count from 0 to 1, so it can be locked as
    // usual and its Release returns to 0.
    ASSERT_EQ(dev->GetStreamSource(0, &got, &stride), D3D_OK);
    EXPECT_EQ(got, vb);
    EXPECT_EQ(stride, 16u);
    BYTE* p = nullptr;
    EXPECT_EQ(got->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_EQ(got->Unlock(), D3D_OK);
    EXPECT_EQ(got->Release(), 0u);

    // Surfaces handed out hold the device too.
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // A result of 2 means GetBackBuffer had left the count at 1. That one reference adds one to
    // the device, as the 3 below shows.
    EXPECT_EQ(bb->AddRef(), 2u);
    EXPECT_EQ(bb->Release(), 1u);
    EXPECT_EQ(dev->AddRef(), 3u);
    EXPECT_EQ(dev->Release(), 2u);
    EXPECT_EQ(bb->Release(), 0u);
    EXPECT_EQ(bb->Release(), 0u);  // one too many is ignored
    // Released with the buffer still bound: the device frees it (the leak check would tell).
}

TEST_F(D3D8Test, LossCycleRunsLostThenNotResetThenReset) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    // This differs from the default, so the end of the test can see whether Reset undid it.
    ASSERT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    // A known colour from before the loss; whatever gets through while the device is lost would
    // replace it.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1, 0), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    // With true the loss lasts until pl_D3D8EndLoss. With false, as used in a later test, the
    // device goes straight to waiting for Reset.
    pl_D3D8SimulateLoss(dev, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = params(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    // Rendering calls succeed and do nothing while lost.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // The white triangle covers pixel (1, 1) and culling is off, so the old colour there proves
    // that the draw was dropped.
    drawTl(D3DPT_TRIANGLELIST, {{0, 0, 0, 1, ~0u}, {32, 0, 0, 1, ~0u}, {0, 32, 0, 1, ~0u}}, 1);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(1, 1), 0xFF102030u);

    // The end of the loss restores nothing by itself; it only makes Reset possible. Present goes
    // on answering D3DERR_DEVICELOST, so TestCooperativeLevel is the call that tells the two
    // states apart.
    pl_D3D8EndLoss(dev);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    DWORD v = 0;
    ASSERT_EQ(dev->GetRenderState(D3DRS_CULLMODE, &v), D3D_OK);
    EXPECT_EQ(v, DWORD(D3DCULL_CCW));  // Reset brings back the defaults
}

TEST_F(D3D8Test, FullScreenDeviceIsLostWhileUnfocusedOrMinimised) {
    ASSERT_EQ(createDevice(64, 48, false), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    pl_D3D8TestFocus(wnd, false);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Getting the focus back is not enough: the device stays unusable until a Reset succeeds.
    pl_D3D8TestFocus(wnd, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = params(64, 48, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    pl_D3D8TestMinimise(wnd, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Reset cannot end the loss while the window is still minimised, and the same parameters work
    // once it is restored.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    pl_D3D8TestMinimise(wnd, false);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);

    // A window keeps its device whatever the focus.
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    pl_D3D8TestFocus(wnd, false);
    pl_D3D8TestMinimise(wnd, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3D8Test, ResetIsRefusedWhileDefaultPoolBuffersOrBackBufferReferencesLive) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    IDirect3DVertexBuffer8 *ring = nullptr, *managed = nullptr, *boundOnly = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x2C4, D3DPOOL_DEFAULT, &ring),
              D3D_OK);
    ASSERT_EQ(dev->CreateIndexBuffer(200, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(400, 0, kTlFvf, D3DPOOL_MANAGED, &managed), D3D_OK);
    ASSERT_EQ(dev->CreateVertexBuffer(400, 0, kTlFvf, D3DPOOL_DEFAULT, &boundOnly), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(1, boundOnly, 20), D3D_OK);
    // This gives up the caller's last reference, so stream 1 alone keeps the buffer.
    boundOnly->Release();

    pl_D3D8SimulateLoss(dev, false);
    D3DPRESENT_PARAMETERS pp = params(32, 32, true, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    // Ring, indices and the binding all exist at this point. A refused Reset leaves the device
    // waiting, so the test can remove one obstacle at a time and try again.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ring->Release();
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);  // the index buffer is still there
    indices->Release();

    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // The default-pool buffers held by the caller are gone, so the reference to the back buffer is
    // now what blocks the Reset. The depth surface is tried alone in the same way.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    bb->Release();
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    ds->Release();

    // Managed buffers and buffers held only by a binding do not stand in the way.
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Reset drops the stream bindings. The junk value shows that GetStreamSource stores null for
    // an empty stream.
    IDirect3DVertexBuffer8* stream1 = reinterpret_cast<IDirect3DVertexBuffer8*>(1);
    UINT stride = 0;
    ASSERT_EQ(dev->GetStreamSource(1, &stream1, &stride), D3D_OK);
    EXPECT_EQ(stream1, nullptr);

    // The managed buffer still draws after the reset.
    TlVertex tri[3] = {{0, 0, 0, 1, 0xFF00FF00}, {32, 0, 0, 1, 0xFF00FF00}, {0, 32, 0, 1, 0xFF00FF00}};
    BYTE* p = nullptr;
    ASSERT_EQ(managed->Lock(0, sizeof tri, &p, 0), D3D_OK);
    memcpy(p, tri, sizeof tri);
    ASSERT_EQ(managed->Unlock(), D3D_OK);
    // The stream and the vertex format have to be set again, as Reset put both back to their
    // defaults.
    ASSERT_EQ(dev->SetStreamSource(0, managed, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(pixel(2, 2), 0xFF00FF00u);
    managed->Release();
}

TEST_F(D3D8Test, ResetTakesNewPresentParameters) {
    ASSERT_EQ(createDevice(32, 32), D3D_OK);
    // Size and depth format both change, so leftovers of the old surfaces would show in the checks
    // below.
    D3DPRESENT_PARAMETERS pp = params(80, 40, true, D3DFMT_X8R8G8B8, D3DFMT_D16);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    D3DSURFACE_DESC d = backBufferDesc(dev);
    EXPECT_EQ(d.Width, 80u);
    EXPECT_EQ(d.Height, 40u);
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    ds->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D16);
    ds->Release();
    D3DVIEWPORT8 vp{};
    // The viewport follows the new back buffer and does not keep its old 32 by 32 size.
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 80u);
    EXPECT_EQ(vp.Height, 40u);
    // Bad parameters leave the device waiting for a good Reset.
    pp.BackBufferCount = 3;
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pp.BackBufferCount = 1;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3D8Test, ScenesNestNeitherWayAndPresentWaitsForTheirEnd) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->SetVertexShader(kTlFvf), D3D_OK);
    // All corners coincide at zero, so nothing is visible; only the return codes matter here.
    TlVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // A refused second BeginScene leaves the first scene open: the draw below still works and a
    // single EndScene closes it.
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Full screen: a desktop-sized window showing the back buffer scaled, centred, with bars.
TEST_F(D3D8Test, FullScreenPresentLetterboxesTheBackBuffer) {
    ASSERT_EQ(createDevice(64, 32, false), D3D_OK);
    D3DDISPLAYMODE desk{}, mode{};
    d3d->GetAdapterDisplayMode(0, &desk);
    // The device reports the mode it was asked for, although the window showing it has the size of
    // the desktop.
    ASSERT_EQ(dev->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 64u);
    EXPECT_EQ(mode.Height, 32u);
    pl_D3D8CapturePresents(dev, true);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    quadTl(0, 0, 8, 8, 0xFFFF0000);  // a mark in the upper-left corner
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    int w = 0, h = 0;
    std::vector<u32> p = presented(dev, &w, &h);
    ASSERT_EQ(w, int(desk.Width));
    ASSERT_EQ(h, int(desk.Height));
    // The smaller ratio keeps the whole picture in view. On a 1920 by 1080 desktop it is min(30,
    // 33.75) = 30, so the picture is 1920 by 960 with x0 = 0 and y0 = 60, which gives bars of 60
    // rows above and below.
    double scale = std::min(double(w) / 64, double(h) / 32);
    int pw = int(64 * scale + 0.5), ph = int(32 * scale + 0.5), x0 = (w - pw) / 2, y0 = (h - ph) / 2;
    auto at = [&](int x, int y) { return p[size_t(y) * w + x]; };
    EXPECT_EQ(at(x0 + pw / 2, y0 + ph / 2), 0xFF0000FFu);
    // The probes lie two or three pixels inside the picture, clear of rounding and blending at its
    // edges.
    EXPECT_EQ(at(x0 + 2, y0 + 2), 0xFFFF0000u);  // the mark stays at the top left
    EXPECT_EQ(at(x0 + pw - 3, y0 + ph - 3), 0xFF0000FFu);
    // The scaled picture fills one dimension, so the desktop's shape decides which bars exist, if
    // there are any. Each probe is taken in the middle of a bar.
    if (y0 > 0) {  // bars above and below
        EXPECT_EQ(at(w / 2, y0 / 2), 0xFF000000u);
        EXPECT_EQ(at(w / 2, h - 1 - y0 / 2), 0xFF000000u);
    }
    if (x0 > 0) {
        EXPECT_EQ(at(x0 / 2, h / 2), 0xFF000000u);
    }
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    RECT r{0, 0, 8, 8};
    EXPECT_EQ(dev->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // rectangles need a copy swap
}

TEST_F(D3D8Test, WindowedPresentCopiesExactlyOrStretchesRectangles) {
    ASSERT_EQ(createDevice(64, 64), D3D_OK);
    pl_D3D8CapturePresents(dev, true);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    // A lone pixel off the diagonal exposes a shift, a flip or smoothing in the copy.
    quadTl(3, 5, 4, 6, 0xFFFFFFFF);  // one pixel at (3, 5)
    quadTl(32, 32, 64, 64, 0xFF00FF00);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    int w = 0, h = 0;
    std::vector<u32> p = presented(dev, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    // A present at equal size must match in every pixel. The back buffer is read after the
    // Present, so this also needs the copy swap to leave it intact.
    EXPECT_EQ(p, pixels());

    // The lower-right quarter stretched over the whole window.
    RECT src{32, 32, 64, 64};
    // The source is 32 by 32 and the window 64 by 64, so it is doubled. The first pixel was dark
    // blue in the previous present and turns green only if the rectangle is used.
    ASSERT_EQ(dev->Present(&src, nullptr, nullptr, nullptr), D3D_OK);
    p = presented(dev, &w, &h);
    EXPECT_EQ(p[0], 0xFF00FF00u);
    EXPECT_EQ(p[63 * 64 + 63], 0xFF00FF00u);
}

TEST_F(D3D8Test, GammaRampActsInTheFullScreenPresentOnly) {
    D3DGAMMARAMP invert{};
    // Ramp entries have 16 bits, and multiplying by 257 spreads 0..255 over 0..65535. Entry 0
    // becomes 65535 and entry 255 becomes 0, which inverts the picture.
    for (int i = 0; i < 256; i++) invert.red[i] = invert.green[i] = invert.blue[i] = WORD((255 - i) * 257);
    for (bool windowed : {false, true}) {
        ASSERT_EQ(createDevice(32, 32, windowed), D3D_OK);
        D3DGAMMARAMP got{};
        dev->GetGammaRamp(&got);
        EXPECT_EQ(got.green[128], 128 * 257);  // identity at first
        dev->SetGammaRamp(D3DSGR_NO_CALIBRATION, &invert);
        // The ramp reads back as set in both modes, even in a window, where it has no effect.
        dev->GetGammaRamp(&got);
        EXPECT_EQ(got.red[10], invert.red[10]);
        pl_D3D8CapturePresents(dev, true);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1, 0), D3D_OK);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(pixel(5, 5), 0xFF204060u);  // the back buffer keeps its colours
        int w = 0, h = 0;
        std::vector<u32> p = presented(dev, &w, &h);
        // Inversion turns 0x20 into 0xDF, 0x40 into 0xBF and 0x60 into 0x9F. The middle is sampled
        // because it lies in the picture whatever bars surround it.
        EXPECT_EQ(p[size_t(h / 2) * w + w / 2], windowed ? 0xFF204060u : 0xFFDFBF9Fu) << windowed;
    }
}

TEST_F(D3D8Test, ClearWritesTheViewportOrItsRectanglesWhateverTheMasks) {
    ASSERT_EQ(createDevice(16, 16), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00112233, 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(count(0xFF112233), 256);  // X8R8G8B8: alpha reads one
    D3DVIEWPORT8 vp{4, 4, 8, 8, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // Colour, depth and stencil writes are all switched off before the second Clear, which has to
    // write all three regardless.
    ASSERT_EQ(dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_STENCILWRITEMASK, 0), D3D_OK);
    // Right and bottom edges are exclusive and the viewport covers 4 to 11 on both axes. The first
    // rectangle is therefore cut to 4..5 and the second to 10..11, leaving two blocks of 2 by 2
    // pixels.
    D3DRECT r[2] = {{0, 0, 6, 6}, {10, 10, 20, 20}};
    ASSERT_EQ(dev->Clear(2, r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFF0000, 0.25f, 7), D3D_OK);
    std::vector<u32> p = pixels();
    std::vector<float> z = depths();
    std::vector<u8> st;
    IDirect3DSurface8* ds = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    ASSERT_EQ(pl_D3D8ReadStencil(ds, &st), D3D_OK);
    // Keeping this reference would make the Reset calls further down fail.
    ds->Release();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool in = (x >= 4 && x < 6 && y >= 4 && y < 6) || (x >= 10 && x < 12 && y >= 10 && y < 12);
            ASSERT_EQ(p[y * 16 + x], in ? 0xFFFF0000u : 0xFF112233u) << x << "," << y;
            ASSERT_FLOAT_EQ(z[y * 16 + x], in ? 0.25f : 1.0f) << x << "," << y;
            ASSERT_EQ(st[y * 16 + x], in ? 7 : 0) << x << "," << y;
        }
    // Depth alone keeps the colours.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.5f, 0), D3D_OK);
    // The green passed to the depth-only Clear is ignored.
    EXPECT_EQ(pixel(5, 5), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(depths()[5 * 16 + 5], 0.5f);

    // Three refusals: a count of one without a rectangle, no flags at all, and a bit that is none
    // of target (1), depth (2) or stencil (4).
    EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, 0, 0, 1, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, 8, 0, 1, 0), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS pp = params(16, 16, true, D3DFMT_X8R8G8B8, D3DFMT_D24X8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0), D3DERR_INVALIDCALL);  // no stencil bits
    // Without an automatic depth surface there is nothing for a depth Clear to write, so it is
    // refused too.
    pp.EnableAutoDepthStencil = FALSE;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL);
}

TEST_F(D3D8Test, ViewportsStayInsideTheTarget) {
    ASSERT_EQ(createDevice(64, 32), D3D_OK);
    // The second viewport ends exactly on the border, 10 + 54 = 64 and 5 + 27 = 32, and is
    // accepted; one more column is refused. In the last case 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32
    // bits, so a plain test of the sum against the width would let it through.
    struct Case {
        D3DVIEWPORT8 vp;
        HRESULT result;
    } cases[] = {
        {{0, 0, 64, 32, 0, 1}, D3D_OK},     {{10, 5, 54, 27, 0.25f, 0.75f}, D3D_OK},
        {{10, 5, 55, 27, 0, 1}, D3DERR_INVALIDCALL}, {{0, 0, 0, 32, 0, 1}, D3DERR_INVALIDCALL},
        {{65, 0, 1, 1, 0, 1}, D3DERR_INVALIDCALL},   {{0, 0, 64, 32, 0, 1.5f}, D3DERR_INVALIDCALL},
        {{0, 0, 64, 32, -0.1f, 1}, D3DERR_INVALIDCALL},
        {{0xFFFFFFF0u, 0, 0x20, 1, 0, 1}, D3DERR_INVALIDCALL},  // wraps around
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dev->SetViewport(&c.vp), c.result) << c.vp.X << " " << c.vp.Width;
        D3DVIEWPORT8 got{};
        dev->GetViewport(&got);
        if (c.result == D3D_OK) {
            // The structure is six fields of four bytes without padding, so memcmp compares
            // exactly the values. An accepted viewport must come back unchanged.
            EXPECT_EQ(memcmp(&got, &c.vp, sizeof got), 0);
        }
    }
}
