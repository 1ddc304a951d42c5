// The graphics layer's tests: a window, the layer brought up on the platform's device or
// on a scripted adapter, the graphics log, and read-back of what was drawn.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ghw/ghw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"
#include "tests/support/testutil.h"

// A Direct3D object with a scripted adapter: the identity, capabilities and format answers
// of a card of the time, on the platform's own device. Device creation is passed on to the
// platform's object (its first adapter) unless the script makes it fail.
class FakeD3D final : public IDirect3D8 {
public:
    explicit FakeD3D(IDirect3D8* real);

    // --- the script ---
    UINT adapters = 1;
    D3DADAPTER_IDENTIFIER8 identity{};
    HRESULT identityResult = D3D_OK;
    DWORD devCapsOff = 0;  // DevCaps bits the card lacks
    D3DFORMAT desktop = D3DFMT_X8R8G8B8;
    // Format answers; all succeed when unset.
    std::function<bool(D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed)> deviceType;
    std::function<bool(D3DFORMAT depth)> depthFormat;
    std::function<bool(D3DFORMAT display, D3DFORMAT backBuffer, D3DFORMAT depth)> depthMatch;
    bool dxt3 = true;
    u32 multisampleMask = 0;            // bit n: n samples work
    HRESULT multisampleError = D3DERR_NOTAVAILABLE;  // what the others answer
    int createFailures = 0;             // creations that fail before one is passed on
    UINT whqlOtherAdapters = 0;

    // --- what was asked ---
    std::vector<std::string> typeChecks;  // "display backBuffer windowed" of CheckDeviceType
    std::vector<DWORD> createBehaviours;
    std::vector<D3DPRESENT_PARAMETERS> createParams;
    int identityReads = 0;

    void setCard(u32 vendor, u32 device, u32 subsystem = 0, const GUID* guid = nullptr, u32 whql = 1);

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter) override;
    HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat,
                            BOOL Windowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override;

private:
    IDirect3D8* m_real;
};

class GhwTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The layer on the platform's Direct3D object.
    void useRealD3D();
    // The layer on a scripted adapter.
    FakeD3D& useFakeD3D();
    // Ghw_CreateD3D, a window and Ghw.Init windowed at that size.
    int initWindowed(u32 width, u32 height, u32 bits = 32, u32 multisample = 0);
    HWND window();
    // A scene begun, the back buffer cleared to the colour and the depth to 1: ready to draw.
    void beginCleared(u32 colour);

    // The graphics log as lines (CR LF taken off).
    std::vector<std::string> logLines();
    std::string logText();
    void clearLog();

    // The render target as 0xAARRGGBB, rows top first.
    std::vector<u32> pixels();
    IDirect3DDevice8* dev() { return Ghw_GetDevice(); }
    void trace(bool on) { pl_D3D8Trace(dev(), on); }
    // The recorded calls of one name.
    std::vector<PlD3DTraceCall> traced(const char* name);

    TempDir dir;
    std::filesystem::path oldDir;
    IDirect3D8* real = nullptr;
    FakeD3D* fake = nullptr;
    HWND wnd = nullptr;
};

// A screen vertex with a colour.
GhwVertex gv(f32 x, f32 y, u32 colour, f32 z = 0.0f);
std::string hex8(u32 v);
