/*
 * Starts, runs and ends the Direct3D 8 layer, and gives callers its operations as a table of
 * function pointers. The table is built full of logging traps, then Ghw_FillInterface puts the
 * real operations in. Ghw_Init makes the device first and then what depends on it: rings, size
 * limits, stock materials and render states. Each frame tests the device, opens a scene, ends it
 * and presents; a lost device is reset in the test step, which then asks for the frame to be
 * skipped. Ghw_Device holds the device, and Ghw_Layer holds the flags, the stock materials and the
 * present window these steps share.
 */
#include "ghw/ghw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/img.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwkinds.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwring.h"
#include "ghw/gtexture.h"
#include "platform/sys/sysinfo.h"
#include "platform/win/window.h"

GhwInterface Ghw;
GhwLayerState Ghw_Layer;

// Indexed by material id; entry 0 only fills the place of id 0, which is not a valid stock id.
const u32 Ghw_StockMaterialFlags[GHW_STOCK_MATERIALS + 1] = {0, 0x80200, 0x221, 0x226, 0x228, 0x200021};

// ---------------------------------------------------------------------------------------
// The graphics log

namespace {

constexpr const char* kLogName = "ghw.txt";
constexpr const char* kDashes = "----------------------------------------------------------------";
// 64 dashes and the terminating zero.
static_assert(sizeof("----------------------------------------------------------------") == 65);

// The game wrote its log in text mode: line ends reach the file as CR LF.
bool writeLines(FILE* f, const char* text, size_t len) {
    // start is the first byte not yet written. Text between line ends goes out in one write:
    // "ab\ncd" writes "ab", CR LF, then "cd" after the loop. An empty run writes 0 bytes, which
    // compares equal and counts as success.
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '\n') continue;
        if (std::fwrite(text + start, 1, i - start, f) != i - start || std::fwrite("\r\n", 1, 2, f) != 2) return false;
        start = i + 1;
    }
    return std::fwrite(text + start, 1, len - start, f) == len - start;
}

bool writeLines(FILE* f, const std::string& s) { return writeLines(f, s.data(), s.size()); }

const char* osName(int id) {
    switch (id) {
        case 1: return "Windows95";
        case 2: return "Windows98";
        case 3: return "WindowsNT";
        case 4: return "Windows2000";
        default: return "OS_Other";
    }
}

std::string logHeader() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "GHW.TXT - LOG FILE - %i/%i/%i, %i:%02i:%02i", t.wMonth, t.wDay, t.wYear,
                  t.wHour, t.wMinute, t.wSecond);
    std::string h;
    // The cast turns the array into a pointer so that all the list's elements have one type, which
    // the range-for needs to deduce it.
    for (const char* line : {kDashes, static_cast<const char*>(stamp), kDashes, "Parlin2 Release Version", "DirectX8",
                             osName(Ghw_Device.m_osId), kDashes}) {
        h += line;
        h += '\n';
    }
    return h;
}

// Only a message that is exactly one of the two markers is replaced; "<GUID>\n" or a marker inside
// a longer text is logged as it stands.
std::string expandSpecial(const std::string& message) {
    if (message == "<BREAK>") return std::string(kDashes) + "\n";
    if (message == "<GUID>") {
        const GUID& g = Ghw_Device.m_adapterGuid;
        char line[96];
        std::snprintf(line, sizeof line, "GUID:       %08X-%04X-%04X-%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X\n",
                      g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                      g.Data4[5], g.Data4[6], g.Data4[7]);
        return line;
    }
    return message;
}

// The log is opened and closed per message so that it survives a crash.
void logText(const std::string& message) {
    const bool first = !Ghw_Layer.logStarted;
    // Until the header is written the file is truncated, which drops the log of an earlier run.
    // Binary mode matters: writeLines makes the CR LF pairs itself, and text mode would add a
    // second CR.
    FILE* f = std::fopen(kLogName, first ? "w+b" : "ab");
    if (!f) return;  // dropped; the header is tried again with the next message
    bool ok = true;
    if (first) ok = writeLines(f, logHeader());
    // The write stands left of && so that the message is still attempted when the header failed.
    ok = writeLines(f, expandSpecial(message)) && ok;
    ok = std::fclose(f) == 0 && ok;
    // Set only when the header, the message and the close all succeeded. Otherwise the next
    // message truncates the file again and starts over with a new header, losing what was partly
    // written.
    if (first && ok) Ghw_Layer.logStarted = 1;
}

}  // namespace

u64 Ghw_MemBytes[GHW_MEM_KINDS];

void Ghw_MemAlloc(u32 kind, u32 bytes) {
    if (kind < GHW_MEM_KINDS) Ghw_MemBytes[kind] += bytes;
}

void Ghw_MemFree(u32 kind, u32 bytes) {
    if (kind >= GHW_MEM_KINDS) return;
    // The counts are unsigned, so a plain subtraction could wrap to a huge value: freeing 150
    // bytes from a count of 100 gives 0.
    Ghw_MemBytes[kind] = Ghw_MemBytes[kind] > bytes ? Ghw_MemBytes[kind] - bytes : 0;
}

// Formats into a stack buffer first and goes to the heap only for long messages. A null format or
// a formatting error drops the message, and the result is still GHW_OK.
int Ghw_Log(const char* format, ...) {
    if (!format) return GHW_OK;
    char small[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass over a long message needs its own copy,
    // taken before that call.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return GHW_OK;
    }
    std::string text;
    // n leaves out the terminating zero: 511 characters fit the buffer, while 512 would be cut and
    // take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        // One extra byte gives vsnprintf room for its terminating zero; the second resize takes it
        // off again.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    logText(text);
    return GHW_OK;
}

// ---------------------------------------------------------------------------------------
// The interface table

namespace {

// What a slot without an operation does when called: it says so in the log and fails.
template <u32 Slot, class R, class... A>
R trapSlot(A...) {
    // Slot is a template argument, so the function in each slot can name its own number without
    // the caller passing it.
    Ghw_Log("Ghw: call to empty interface slot %u\n", Slot);
    // The failure value follows the slot's result type: nothing, a null pointer, or GHW_FAIL
    // converted. For an unsigned result such as GetTextureMemory's, that is 0xFFFFFFFF.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(GHW_FAIL);
}

// R and A are deduced from the slot itself, so the trap has exactly the slot's signature and no
// cast is needed. Only the number is given by hand, and it must match the slot's place in the
// table.
template <u32 Slot, class R, class... A>
void trap(R (*&slot)(A...)) {
    slot = &trapSlot<Slot, R, A...>;
}

void fillUnused(GhwInterface* t) {
    trap<4>(t->Unused4);
    trap<13>(t->Unused13);
    trap<20>(t->Unused20);
    trap<22>(t->Unused22);
    trap<23>(t->Unused23);
    trap<24>(t->Unused24);
    trap<48>(t->Unused48);
    trap<49>(t->Unused49);
    trap<50>(t->Unused50);
    trap<51>(t->Unused51);
    trap<52>(t->Unused52);
    trap<53>(t->Unused53);
}

}  // namespace

// Together with fillUnused this covers slots 0 to 55, so a call made before Ghw_FillInterface is
// logged and fails instead of jumping through an unset pointer. A new slot needs a line here or
// there.
GhwInterface::GhwInterface() {
    trap<0>(Init);
    trap<1>(MessageHook);
    trap<2>(Shutdown);
    trap<3>(PrepareForGdi);
    trap<5>(GetCaps);
    trap<6>(GetViewportRect);
    trap<7>(GetTextureMemory);
    trap<8>(GetStockMaterial);
    trap<9>(DestroyAllObjects);
    trap<10>(TestCooperativeLevel);
    trap<11>(BeginScene);
    trap<12>(EndScene);
    trap<14>(Present);
    trap<15>(SetPresentWindow);
    trap<16>(CreateTextureFromFile);
    trap<17>(CreateTextureFromPixels);
    trap<18>(CreateTextureFromFileInMemory);
    trap<19>(CreateTextureFromPalettized);
    trap<21>(UpdateTexture);
    trap<25>(ReleaseTexture);
    trap<26>(CreateMaterial);
    trap<27>(CreateMaterial2);
    trap<28>(ApplyMaterial);
    trap<29>(ReleaseMaterial);
    trap<30>(SetFogColor);
    trap<31>(SetClearColor);
    trap<32>(SetColor);
    trap<33>(SetTextureFactor);
    trap<34>(SetClearDepth);
    trap<35>(SetDepth);
    trap<36>(SetAlphaRef);
    trap<37>(SetLineMaterial);
    trap<38>(Clear);
    trap<39>(MoveTo);
    trap<40>(MoveToXY);
    trap<41>(LineFromTo);
    trap<42>(Line);
    trap<43>(LineTo);
    trap<44>(LineToXY);
    trap<45>(DrawPrimitive);
    trap<46>(DrawIndexedPrimitive);
    trap<47>(DrawRect);
    trap<54>(Reserved54);
    trap<55>(Snapshot);
    fillUnused(this);
}

void Ghw_FillInterface(GhwInterface* t) {
    if (!t) return;
    // Registered with the table rather than in Ghw_Init, so the image code has the decoder before
    // there is a device.
    img_SetGraphicsDecoder(GTexture_DecodeForImage);
    t->Init = Ghw_Init;
    t->MessageHook = Ghw_MessageHook;
    t->Shutdown = Ghw_Shutdown;
    t->PrepareForGdi = Ghw_PrepareForGdi;
    t->GetCaps = Ghw_GetCaps;
    t->GetViewportRect = Ghw_GetViewportRect;
    t->GetTextureMemory = Ghw_GetTextureMemory;
    t->GetStockMaterial = Ghw_GetStockMaterial;
    t->DestroyAllObjects = Ghw_DestroyAllObjects;
    t->TestCooperativeLevel = Ghw_TestCooperativeLevel;
    t->BeginScene = Ghw_BeginScene;
    t->EndScene = Ghw_EndScene;
    t->Present = Ghw_Present;
    t->SetPresentWindow = Ghw_SetPresentWindow;
    t->CreateTextureFromFile = Ghw_CreateTextureFromFile;
    t->CreateTextureFromPixels = Ghw_CreateTextureFromPixels;
    t->CreateTextureFromFileInMemory = Ghw_NewTextureFromFileInMemory;
    t->CreateTextureFromPalettized = Ghw_CreateTextureFromPalettized;
    t->UpdateTexture = Ghw_UpdateTexture;
    t->ReleaseTexture = Ghw_ReleaseTexture;
    t->CreateMaterial = Ghw_NewMaterial;
    t->CreateMaterial2 = Ghw_NewMaterial2;
    t->ApplyMaterial = Ghw_ApplyMaterial;
    t->ReleaseMaterial = Ghw_DeleteMaterial;
    t->SetFogColor = Ghw_SetFogColor;
    t->SetClearColor = Ghw_SetClearColor;
    t->SetColor = Ghw_SetColor;
    t->SetTextureFactor = Ghw_SetTextureFactor;
    t->SetClearDepth = Ghw_SetClearDepth;
    t->SetDepth = Ghw_SetDepth;
    t->SetAlphaRef = Ghw_SetAlphaRef;
    t->SetLineMaterial = Ghw_SetLineMaterial;
    t->Clear = Ghw_Clear;
    t->MoveTo = Ghw_MoveTo;
    t->MoveToXY = Ghw_MoveToXY;
    t->LineFromTo = Ghw_LineFromTo;
    t->Line = Ghw_Line;
    t->LineTo = Ghw_LineTo;
    t->LineToXY = Ghw_LineToXY;
    t->DrawPrimitive = Ghw_DrawPrimitive;
    t->DrawIndexedPrimitive = Ghw_DrawIndexedPrimitive;
    t->DrawRect = Ghw_DrawRect;
    t->Reserved54 = Ghw_Reserved54;
    t->Snapshot = Ghw_Snapshot;
    // A table in memory that was never constructed must not keep garbage where no
    // operation lives.
    fillUnused(t);
}

// ---------------------------------------------------------------------------------------
// Start and end

namespace {

// Shared by Ghw_Init and the reset path, so the rings come back with the same format and sizes.
void createRings() {
    Ghw_VertexRing.Create(GHW_VERTEX_FVF, GHW_VERTEX_STRIDE, GHW_VERTEX_RING_SIZE);
    Ghw_IndexRing.Create(GHW_INDEX_RING_SIZE);
}

void releaseRings() {
    Ghw_VertexRing.Release();
    Ghw_IndexRing.Release();
}

// Overwrites the stored pointers without releasing the old materials, so it must follow a
// GMaterial_DestroyAll or a state where none exist. Index 0 is never filled.
void createStockMaterials() {
    for (u32 id = 1; id <= GHW_STOCK_MATERIALS; id++)
        Ghw_Layer.stock[id] = Ghw_NewMaterial(nullptr, Ghw_StockMaterialFlags[id]);
}

// Clears the pointers only; it destroys nothing.
void forgetStockMaterials() {
    for (GMaterial*& m : Ghw_Layer.stock) m = nullptr;
}

// The states the layer relies on, sent straight to the device after creation and reset.
void sendDefaultStates(IDirect3DDevice8* dev, bool afterReset) {
    dev->SetRenderState(D3DRS_DITHERENABLE, 1);
    dev->SetRenderState(D3DRS_SPECULARENABLE, 0);
    dev->SetRenderState(D3DRS_AMBIENT, 0x88888888);
    dev->SetRenderState(D3DRS_COLORVERTEX, 1);
    dev->SetRenderState(D3DRS_CLIPPING, 1);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    if (afterReset) dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
    // Both texture stages get the same filtering, and each reads the texture coordinate set of its
    // own number.
    for (u32 stage = 0; stage < 2; stage++) {
        dev->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(stage, D3DTSS_MAXMIPLEVEL, 0);
        dev->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        dev->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_POINT);
        // The call takes a DWORD, so the float is passed as its bit pattern. A negative bias
        // favours the larger, sharper mip level.
        dev->SetTextureStageState(stage, D3DTSS_MIPMAPLODBIAS, 0xBE800000);  // -0.25f
    }
}

void sizeWindow(HWND window, u32 width, u32 height, u32 windowed) {
    // Full screen takes a borderless popup at the screen's origin, so window and client area have
    // the same size.
    if (!windowed) {
        SetWindowLong(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
        MoveWindow(window, 0, 0, static_cast<int>(width), static_cast<int>(height), TRUE);
        return;
    }
    const DWORD style = static_cast<DWORD>(GetWindowLong(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLong(window, GWL_EXSTYLE));
    // Starts as the wanted client area and grows to the outer rectangle. With a 3-pixel border and
    // a 20-pixel caption, 640 x 480 becomes -3, -23, 643, 483, so the window is made 646 x 506.
    RECT outer{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    RECT now{};
    GetWindowRect(window, &now);
    LONG x = now.left, y = now.top;
    // The parent's styles are applied to the same rectangle, so frame.left and frame.top come out
    // as zero or minus the thickness of its border and caption. Adding them moves the window left
    // and up by that much.
    if (HWND parent = GetParent(window)) {
        RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLong(parent, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLong(parent, GWL_EXSTYLE)));
        x += frame.left;
        y += frame.top;
    }
    MoveWindow(window, x, y, outer.right - outer.left, outer.bottom - outer.top, TRUE);
}

}  // namespace

int Ghw_Init(HINSTANCE instance, HWND window, u32 adapter, u32 width, u32 height, u32 depth, u32 windowed, u32 bits,
             u32 multisample) {
    // A missing window or a failed device creation returns before the window, the rings or any
    // object is touched.
    if (!window) return GHW_ERR_BAD_WINDOW;
    int r = Ghw_Device.CreateDevice(instance, window, adapter, width, height, depth, windowed, bits, multisample);
    if (r != GHW_OK) return r;
    sizeWindow(window, width, height, windowed);
    createRings();
    // The lists are emptied before the stock materials are made; done later, this would destroy
    // them too.
    GMaterial_DestroyAll();
    GTexture_DestroyAll();
    GhwCaps caps;
    Ghw_Device.GetCaps(&caps, Ghw_Device.m_adapter);
    // The card's limits are set before createStockMaterials, so that no object of this device is
    // made under older limits.
    GTexture_SetMaxSize(caps.words[GHWCAPS_MAX_TEX_WIDTH], caps.words[GHWCAPS_MAX_TEX_HEIGHT]);
    GMaterial_SetMaxStages(caps.words[GHWCAPS_MAX_TEXTURES]);
    createStockMaterials();
    sendDefaultStates(Ghw_Device.m_pDevice, false);
    // Set last: Ghw_TestCooperativeLevel gives GHW_ERR_NOT_INITIALISED until the whole start is
    // done.
    Ghw_Layer.initialised = 1;
    return GHW_OK;
}

int Ghw_Shutdown() {
    // Objects and rings go before the device they were made on. The registry report comes after
    // the destroy calls, so it covers only what they left behind.
    GImage_DestroyAll();
    GMaterial_DestroyAll();
    GTexture_DestroyAll();
    forgetStockMaterials();  // destroyed with the rest
    releaseRings();
    GRegistry_Report();
    int r = Ghw_Device.Destroy();
    Ghw_Layer.initialised = 0;
    Ghw_Layer.inScene = 0;
    return r;
}

int Ghw_DestroyAllObjects() {
    Ghw_Log("Call to: Ghw.DestroyAllObjects\n");
    // Reported before the destruction here, unlike in Ghw_Shutdown, so the log shows what was
    // alive at the call.
    GRegistry_Report();
    GMaterial_DestroyAll();
    GTexture_DestroyAll();
    // The stock materials died with the others and are made anew. Pointers obtained earlier from
    // Ghw_GetStockMaterial are stale after this and must be fetched again.
    createStockMaterials();
    return GHW_OK;
}

LRESULT Ghw_MessageHook(HWND, UINT, WPARAM, LPARAM) { return 0; }

void Ghw_PrepareForGdi() {}

void Ghw_Reserved54(i32) {}

void Ghw_Reserved(i32) {}

int Ghw_GetCaps(GhwCaps* caps) { return Ghw_Device.GetCaps(caps, Ghw_Device.m_adapter); }

void Ghw_GetViewportRect(i32* rect) {
    if (!rect) return;
    // Zeroed first, so without a device or a readable viewport the caller gets an empty rectangle.
    // On success the entries are left, top, right, bottom: X 10 with Width 640 gives 10 and 650.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    IDirect3DDevice8* dev = Ghw_Device.m_pDevice;
    D3DVIEWPORT8 vp{};
    if (!dev || FAILED(dev->GetViewport(&vp))) return;
    rect[0] = static_cast<i32>(vp.X);
    rect[1] = static_cast<i32>(vp.Y);
    rect[2] = static_cast<i32>(vp.X + vp.Width);
    rect[3] = static_cast<i32>(vp.Y + vp.Height);
}

GMaterial* Ghw_GetStockMaterial(u32 id) {
    // Id 0 and ids above 5 give null, as does a valid id before Ghw_Init or after Ghw_Shutdown.
    return id >= 1 && id <= GHW_STOCK_MATERIALS ? Ghw_Layer.stock[id] : nullptr;
}

IDirect3DDevice8* Ghw_GetDevice() { return Ghw_Device.m_pDevice; }

IDirect3D8* Ghw_GetD3D() { return Ghw_Device.m_pD3D; }

// ---------------------------------------------------------------------------------------
// The frame

int Ghw_TestCooperativeLevel() {
    if (!Ghw_Layer.initialised || !Ghw_Device.m_pDevice) return GHW_ERR_NOT_INITIALISED;
    IDirect3DDevice8* dev = Ghw_Device.m_pDevice;
    HRESULT hr = dev->TestCooperativeLevel();
    if (SUCCEEDED(hr)) return GHW_OK;
    // A lost device cannot be reset yet, so nothing is released; the caller keeps asking until
    // Direct3D reports that a reset is possible.
    if (hr == D3DERR_DEVICELOST) return GHW_ERR_DEVICE_LOST;
    if (hr != D3DERR_DEVICENOTRESET) return GHW_FAIL;
    // Default-pool buffers go with the device; the rings come back after the reset.
    releaseRings();
    // When the reset fails the rings stay released, and a later call that still finds the device
    // waiting for a reset tries again.
    if (Ghw_Device.Reset() != GHW_OK) return GHW_FAIL;
    createRings();
    // A reset puts the device's states back to Direct3D's defaults, so the layer's own must be
    // sent again.
    sendDefaultStates(dev, true);
    Ghw_Layer.inScene = 0;  // the reset ended any scene the device had open
    return GHW_FAIL;  // skip this frame
}

int Ghw_BeginScene() {
    // A second begin is refused before the device sees it, and the open scene stays as it is.
    if (Ghw_Layer.inScene) return GHW_ERR_SCENE_OPEN;
    IDirect3DDevice8* dev = Ghw_Device.m_pDevice;
    if (!dev || FAILED(dev->BeginScene())) return GHW_FAIL;
    Ghw_Layer.inScene = 1;
    // Ghw_EndScene clears the device's bindings directly, without going through m_shadow, so the
    // force flag is raised for every new scene. Both rings are marked to discard as well.
    Ghw_Device.m_shadow.force = 1;
    Ghw_VertexRing.m_discardNext = 1;
    Ghw_IndexRing.m_discardNext = 1;
    return GHW_OK;
}

int Ghw_EndScene() {
    IDirect3DDevice8* dev = Ghw_Device.m_pDevice;
    if (!dev) return GHW_FAIL;
    // The device holds a reference to whatever is bound. Unbinding textures, vertex and index
    // buffers here keeps it from holding them alive between frames.
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, nullptr);
    dev->SetStreamSource(0, nullptr, 0);
    dev->SetIndices(nullptr, 0);
    dev->SetPixelShader(0);
    HRESULT hr = dev->EndScene();
    // Cleared even when EndScene failed, since otherwise every later Ghw_BeginScene would be
    // refused. The result is Direct3D's own code, not a GHW one; success is 0 in both.
    Ghw_Layer.inScene = 0;
    return hr;
}

int Ghw_Present() {
    IDirect3DDevice8* dev = Ghw_Device.m_pDevice;
    if (!dev) return GHW_FAIL;
    // The frame is counted and the texture statistics restarted before presenting, so both happen
    // even when Present fails.
    Ghw_Device.m_frameCounter++;
    GTexture_ResetFrameStats();
    return dev->Present(nullptr, nullptr, Ghw_Layer.presentWindow, nullptr) == D3D_OK ? GHW_OK : GHW_FAIL;
}

// Null goes back to the device window. A handle that is not a window is refused and the earlier
// target kept; the check is made only here, not again at each Ghw_Present.
int Ghw_SetPresentWindow(HWND window) {
    if (!window) {
        Ghw_Layer.presentWindow = nullptr;
        return GHW_OK;
    }
    if (!IsWindow(window)) return GHW_ERR_BAD_WINDOW;
    Ghw_Layer.presentWindow = window;
    return GHW_OK;
}
