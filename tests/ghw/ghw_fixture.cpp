/*
 * Sets up the graphics layer for one test, takes it down again, and reads back what it did from
 * its log, its pixels and the trace of device calls. FakeD3D sits in front of a real Direct3D
 * object: it answers adapter questions from fields the test sets and forwards the rest to real
 * adapter 0. A test first picks the real or the fake object, which changes the Ghw_Direct3DCreate
 * pointer, and then calls initWindowed. TearDown undoes all of it, so no state passes to the next
 * test.
 */
#include "ghw_fixture.h"

#include <cstdio>
#include <cstring>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwring.h"
#include "tests/support/ghw_state.h"
#include "tests/support/window_input.h"

namespace {

// The create function receives only an SDK version, so the fake has to reach it through a global.
// It does not own the object; the fixture does.
FakeD3D* g_fake = nullptr;
// A wrong SDK version yields null, as with the real function.
IDirect3D8* fakeCreate(UINT sdk) { return sdk == D3D_SDK_VERSION ? g_fake : nullptr; }


// Cuts the seven characters of the prefix, so X8R8G8B8 remains; a name without the prefix is kept
// whole.
std::string formatName(D3DFORMAT f) {
    std::string s = Ghw_FormatName(f);
    return s.rfind("D3DFMT_", 0) == 0 ? s.substr(7) : s;
}

}  // namespace

GhwVertex gv(f32 x, f32 y, u32 colour, f32 z) {
    GhwVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    // A reciprocal w of 1 goes with vertices already in screen space, so x and y are pixels. The
    // black specular colour adds nothing to the diffuse one.
    v.rhw = 1.0f;
    v.diffuse = colour;
    v.specular = 0xFF000000u;
    return v;
}

std::string hex8(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// ---------------------------------------------------------------------------------------
// FakeD3D

FakeD3D::FakeD3D(IDirect3D8* real) : m_real(real) {
    setCard(0x1234, 0x5678);
    std::snprintf(identity.Description, sizeof identity.Description, "Scripted card");
    std::snprintf(identity.Driver, sizeof identity.Driver, "scripted.dll");
    // Each half packs two 16-bit numbers, so the version reads 4.13.1.2717.
    identity.DriverVersion.HighPart = (4 << 16) | 13;
    identity.DriverVersion.LowPart = (1 << 16) | 2717;
}

// Replaces all five identity fields at once. Cards set without a GUID share the same fixed one.
void FakeD3D::setCard(u32 vendor, u32 device, u32 subsystem, const GUID* guid, u32 whql) {
    identity.VendorId = vendor;
    identity.DeviceId = device;
    identity.SubSysId = subsystem;
    identity.WHQLLevel = whql;
    identity.DeviceIdentifier = guid ? *guid : GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
}

UINT FakeD3D::GetAdapterCount() { return adapters; }

HRESULT FakeD3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* p) {
    // Counted before the checks, so refused reads are included.
    identityReads++;
    if (Adapter >= adapters || !p) return D3DERR_INVALIDCALL;
    if (FAILED(identityResult)) return identityResult;
    *p = identity;
    if (Adapter > 0) p->WHQLLevel = whqlOtherAdapters;
    // This comes last because the flag must give 0 for the other adapters as well.
    if (Flags & D3DENUM_NO_WHQL_LEVEL) p->WHQLLevel = 0;
    return D3D_OK;
}

UINT FakeD3D::GetAdapterModeCount(UINT Adapter) { return Adapter < adapters ? m_real->GetAdapterModeCount(0) : 0; }

HRESULT FakeD3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    return m_real->EnumAdapterModes(0, Mode, pMode);
}

HRESULT FakeD3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (Adapter >= adapters || !pMode) return D3DERR_INVALIDCALL;
    *pMode = {1024, 768, 60, desktop};
    return D3D_OK;
}

HRESULT FakeD3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT bb, BOOL windowed) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    // Recorded before the answer, so refused pairs are listed too, for example "X8R8G8B8 R5G6B5 1"
    // for a windowed check.
    typeChecks.push_back(formatName(display) + " " + formatName(bb) + " " + std::to_string(windowed));
    return !deviceType || deviceType(display, bb, windowed) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeD3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE, D3DFORMAT, DWORD Usage, D3DRESOURCETYPE RType,
                                   D3DFORMAT CheckFormat) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    // Formats are accepted unless a test says otherwise: DXT3 textures depend on a flag and depth
    // formats on a callback, and an unset callback accepts everything.
    if (RType == D3DRTYPE_TEXTURE && CheckFormat == D3DFMT_DXT3) return dxt3 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (Usage & D3DUSAGE_DEPTHSTENCIL) return !depthFormat || depthFormat(CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT FakeD3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE t) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    if (t == D3DMULTISAMPLE_NONE) return D3D_OK;
    // Bit t of the mask stands for sample type t, so a mask of 4 allows only two samples.
    return (multisampleMask >> t) & 1 ? D3D_OK : multisampleError;
}

HRESULT FakeD3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT bb,
                                        D3DFORMAT depth) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    return !depthMatch || depthMatch(display, bb, depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT FakeD3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    HRESULT hr = m_real->GetDeviceCaps(0, DeviceType, pCaps);
    if (SUCCEEDED(hr)) {
        // The real call was made for adapter 0, so the ordinal has to be put back to the one asked
        // for.
        pCaps->AdapterOrdinal = Adapter;
        pCaps->DevCaps &= ~devCapsOff;
    }
    return hr;
}

HRESULT FakeD3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND focus, DWORD behaviour,
                              D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out) {
    // Every attempt is recorded, including those that fail, and the parameters are copied before
    // the real call can change them.
    createBehaviours.push_back(behaviour);
    if (pp) createParams.push_back(*pp);
    if (out) *out = nullptr;
    if (Adapter >= adapters) return D3DERR_INVALIDCALL;
    // With a value of 2 the first two attempts on a valid adapter fail and the third reaches the
    // real object.
    if (createFailures > 0) {
        createFailures--;
        return D3DERR_NOTAVAILABLE;
    }
    return m_real->CreateDevice(0, DeviceType, focus, behaviour, pp, out);
}

// ---------------------------------------------------------------------------------------
// GhwTest

void GhwTest::SetUp() {
    oldDir = std::filesystem::current_path();
    // The log is read from this directory, so each test sees only its own.
    std::filesystem::current_path(dir.path);
    Ghw_Layer.logStarted = 0;
}

void GhwTest::TearDown() {
    // The device goes before the Direct3D object that made it, and the fake before the real object
    // it forwards to. The window outlives both.
    if (Ghw_Device.m_pDevice) Ghw_Shutdown();
    if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
    Ghw_Direct3DCreate = Direct3DCreate8;
    delete fake;
    fake = nullptr;
    g_fake = nullptr;
    if (real) real->Release();
    real = nullptr;
    if (wnd) DestroyWindow(wnd);
    wnd = nullptr;
    // Every test starts from a layer as the program finds it.
    test_ResetGhwState();
    // Leaving the directory comes last, and before its owner is destroyed, as Windows cannot
    // remove a current directory.
    std::filesystem::current_path(oldDir);
}

void GhwTest::useRealD3D() { Ghw_Direct3DCreate = Direct3DCreate8; }

// Repeated calls return the same fake, with the settings made so far.
FakeD3D& GhwTest::useFakeD3D() {
    if (!real) real = Direct3DCreate8(D3D_SDK_VERSION);
    EXPECT_NE(real, nullptr);
    if (!fake) fake = new FakeD3D(real);
    g_fake = fake;
    Ghw_Direct3DCreate = fakeCreate;
    return *fake;
}

void GhwTest::beginCleared(u32 colour) {
    // A failed assertion leaves only this helper, not the calling test. On success the scene stays
    // open for the caller to draw in and end.
    ASSERT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    Ghw.SetClearColor(colour);
    Ghw.SetClearDepth(1.0f);
    ASSERT_EQ(Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH), D3D_OK);
}

HWND GhwTest::window() {
    if (!wnd) wnd = test_QuietWindow("GHWTEST", "ghw test", 64, 48);
    return wnd;
}

int GhwTest::initWindowed(u32 width, u32 height, u32 bits, u32 multisample) {
    // An interface the test has already created is kept. The table must be filled before Init,
    // which is called through it.
    if (!Ghw_Device.m_pD3D) {
        int r = Ghw_CreateD3D();
        if (r != GHW_OK) return r;
    }
    Ghw_FillInterface(&Ghw);
    return Ghw.Init(nullptr, window(), 0, width, height, 1, 1, bits, multisample);
}

std::string GhwTest::logText() { return test_ReadFile(dir.file("ghw.txt")); }

std::vector<std::string> GhwTest::logLines() {
    std::vector<std::string> lines;
    std::string text = logText();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        // A last line without its line end is still returned, while a text ending in one adds no
        // empty line.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void GhwTest::clearLog() {
    std::remove(dir.file("ghw.txt").c_str());
    Ghw_Layer.logStarted = 0;
}

std::vector<u32> GhwTest::pixels() {
    std::vector<u32> out;
    IDirect3DSurface8* rt = nullptr;
    // A fatal assertion cannot be used in a function that returns a value, so failure gives an
    // empty vector instead.
    EXPECT_EQ(dev()->GetRenderTarget(&rt), D3D_OK);
    if (!rt) return out;
    EXPECT_EQ(pl_D3D8ReadPixels(rt, &out), D3D_OK);
    rt->Release();
    return out;
}

// Names must match in full, so "DrawPrimitive" does not pick up "DrawPrimitiveUP".
std::vector<PlD3DTraceCall> GhwTest::traced(const char* name) {
    std::vector<PlD3DTraceCall> out;
    for (const PlD3DTraceCall& c : pl_D3D8TraceCalls(dev()))
        if (std::strcmp(c.name, name) == 0) out.push_back(c);
    return out;
}
