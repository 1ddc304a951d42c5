// Ghw, the game's layer over Direct3D 8: the 56-slot interface table every user calls
// through, the layer's result codes and capability record, the start, the frame protocol
// and the shutdown, the graphics log "ghw.txt", and the plain functions outside the table.
//
// Calling order: Ghw_CreateD3D; adapter queries and Ghw_CheckDisplayMode as needed;
// Ghw_FillInterface; Ghw.Init; Ghw_SetGamma; per frame Ghw.TestCooperativeLevel and, only
// when it gave 0, Ghw.BeginScene, drawing, Ghw.EndScene, Ghw.Present; at the end
// Ghw.Shutdown and Ghw_ReleaseD3D. A mode change is Ghw.Shutdown then Ghw.Init.
// Main thread only.
#pragma once
#include "ghw/ghwvertex.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// --- result codes ---

constexpr int GHW_OK = 0;
constexpr int GHW_FAIL = -1;  // also: the device was just reset, skip this frame
constexpr int GHW_ERR_EXISTS = static_cast<int>(0xFFFF8000u);
constexpr int GHW_ERR_NOT_INITIALISED = static_cast<int>(0xFFFF8001u);
constexpr int GHW_ERR_NO_D3D = static_cast<int>(0xFFFF8002u);
constexpr int GHW_ERR_BAD_WINDOW = static_cast<int>(0xFFFF8003u);
constexpr int GHW_ERR_DEVICE_LOST = static_cast<int>(0xFFFF8004u);
constexpr int GHW_ERR_SCENE_OPEN = static_cast<int>(0xFFFF8005u);
constexpr int GHW_ERR_MODE_UNLISTED = static_cast<int>(0xFFFF8006u);
constexpr int GHW_ERR_BAD_ADAPTER = static_cast<int>(0xFFFF0100u);
constexpr int GHW_ERR_UNKNOWN_OBJECT = static_cast<int>(0xFFFF0101u);
constexpr int GHW_ERR_TARGET_SET = static_cast<int>(0xFFFF9000u);
constexpr int GHW_ERR_TARGET_VIEWPORT = static_cast<int>(0xFFFF9001u);
constexpr int GHW_ERR_TARGET_RESTORE = static_cast<int>(0xFFFF9002u);
constexpr int GHW_ERR_TARGET_TEXTURE = static_cast<int>(0xFFFF9003u);
constexpr int GHW_ERR_DEPTH_SURFACE = static_cast<int>(0xFFFF9004u);

// --- capability record ---

// The 24 words of an adapter's capabilities; the front end keeps the whole record in its
// settings and other subsystems read single words as feature switches.
enum : u32 {
    GHWCAPS_ONE0 = 0,
    GHWCAPS_ONE1 = 1,
    GHWCAPS_MAX_TEX_WIDTH = 2,
    GHWCAPS_MAX_TEX_HEIGHT = 3,
    GHWCAPS_MAX_TEX_ASPECT = 4,
    GHWCAPS_MAX_TEXTURES = 5,
    GHWCAPS_TEXOP_DISABLE = 6,
    GHWCAPS_NONLOCAL_TEXTURES = 7,
    GHWCAPS_TEXTURE_MEMORY = 8,
    GHWCAPS_WINDOWS2000 = 9,
    GHWCAPS_TLVERTEX = 10,
    GHWCAPS_DRAWPRIMITIVES2 = 11,
    GHWCAPS_DRAWPRIMITIVES2EX = 12,
    GHWCAPS_STREAMS = 13,
    GHWCAPS_WHQL = 14,
    GHWCAPS_HW_TNL = 15,
    GHWCAPS_VERTEX_SHADERS = 16,
    GHWCAPS_PIXEL_SHADERS = 17,
    GHWCAPS_CARD18 = 18,
    GHWCAPS_AA_MODES = 19,
    GHWCAPS_GAMMA = 20,
    GHWCAPS_CARD21 = 21,
    GHWCAPS_FOG_TABLE = 22,
    GHWCAPS_W_FOG = 23,
    GHWCAPS_WORDS = 24,
};

struct GhwCaps {
    u32 words[GHWCAPS_WORDS];
};

// --- objects ---

class GTexture;
class GMaterial;

// --- the interface table ---

typedef void (*GhwResetCallback)();

// 56 slots in the order of their numbers. The slots no operation uses hold traps that
// log the call and give GHW_FAIL; a table built but not yet filled traps in every slot.
struct GhwInterface {
    int (*Init)(HINSTANCE instance, HWND window, u32 adapter, u32 width, u32 height, u32 depth, u32 windowed,
                u32 bits, u32 multisample);                                                   // 0
    LRESULT (*MessageHook)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);           // 1
    int (*Shutdown)();                                                                         // 2
    void (*PrepareForGdi)();                                                                   // 3
    int (*Unused4)();                                                                          // 4
    int (*GetCaps)(GhwCaps* caps);                                                             // 5
    void (*GetViewportRect)(i32* rect);                                                        // 6
    u32 (*GetTextureMemory)(u32 which);                                                        // 7
    GMaterial* (*GetStockMaterial)(u32 id);                                                    // 8
    int (*DestroyAllObjects)();                                                                // 9
    int (*TestCooperativeLevel)();                                                             // 10
    int (*BeginScene)();                                                                       // 11
    int (*EndScene)();                                                                         // 12
    int (*Unused13)();                                                                         // 13
    int (*Present)();                                                                          // 14
    int (*SetPresentWindow)(HWND window);                                                      // 15
    GTexture* (*CreateTextureFromFile)(const char* name, u32 ignored, u32 flags);              // 16
    GTexture* (*CreateTextureFromPixels)(const char* name, const u32* pixels, u32 width, u32 height, u32 ignored,
                                         u32 flags);                                           // 17
    GTexture* (*CreateTextureFromFileInMemory)(const char* name, const void* data, u32 size, u32 ignored,
                                               u32 flags);                                     // 18
    GTexture* (*CreateTextureFromPalettized)(const char* name, const u8* pixels, const u32* palette, u32 width,
                                             u32 height, u32 ignored, u32 flags);              // 19
    int (*Unused20)();                                                                         // 20
    int (*UpdateTexture)(GTexture* texture, const u32* pixels);                                // 21
    int (*Unused22)();                                                                         // 22
    int (*Unused23)();                                                                         // 23
    int (*Unused24)();                                                                         // 24
    int (*ReleaseTexture)(GTexture* texture);                                                  // 25
    GMaterial* (*CreateMaterial)(GTexture* texture, u32 flags);                                // 26
    GMaterial* (*CreateMaterial2)(GTexture* texture0, GTexture* texture1, u32 flags0, u32 flags1);  // 27
    int (*ApplyMaterial)(GMaterial* material, u32 extraFlags);                                 // 28
    int (*ReleaseMaterial)(GMaterial* material);                                               // 29
    void (*SetFogColor)(u32 colour);                                                           // 30
    void (*SetClearColor)(u32 colour);                                                         // 31
    void (*SetColor)(u32 colour);                                                              // 32
    void (*SetTextureFactor)(u32 colour);                                                      // 33
    void (*SetClearDepth)(f32 z);                                                              // 34
    void (*SetDepth)(f32 z);                                                                   // 35
    void (*SetAlphaRef)(i32 ref);                                                              // 36
    GMaterial* (*SetLineMaterial)(GMaterial* material);                                        // 37
    int (*Clear)(const RECT* rect, u32 flags);                                                 // 38
    int (*MoveTo)(const POINT* point);                                                         // 39
    int (*MoveToXY)(i32 x, i32 y);                                                             // 40
    int (*LineFromTo)(const POINT* from, const POINT* to);                                     // 41
    int (*Line)(i32 x0, i32 y0, i32 x1, i32 y1);                                               // 42
    int (*LineTo)(const POINT* point);                                                         // 43
    int (*LineToXY)(i32 x, i32 y);                                                             // 44
    int (*DrawPrimitive)(u32 type, const GhwVertex* vertices, u32 count);                      // 45
    int (*DrawIndexedPrimitive)(u32 type, const GhwVertex* vertices, u32 vertexCount, const u16* indices,
                                u32 indexCount);                                               // 46
    int (*DrawRect)(const f32* texRect, const f32* screenRect);                                // 47
    int (*Unused48)();                                                                         // 48
    int (*Unused49)();                                                                         // 49
    int (*Unused50)();                                                                         // 50
    int (*Unused51)();                                                                         // 51
    int (*Unused52)();                                                                         // 52
    int (*Unused53)();                                                                         // 53
    void (*Reserved54)(i32 value);                                                             // 54
    int (*Snapshot)(const RECT* rect, u32* out, u32 maxPixels, u32 format);                    // 55

    GhwInterface();
};
static_assert(sizeof(GhwInterface) == 56 * sizeof(void*), "one pointer per slot");

constexpr u32 GHW_INTERFACE_SLOTS = 56;

// The game's one copy of the table.
extern GhwInterface Ghw;

// Writes every slot: the operations, and the traps into the unused slots.
void Ghw_FillInterface(GhwInterface* table);

// --- the operations behind the slots of this module ---

int Ghw_Init(HINSTANCE instance, HWND window, u32 adapter, u32 width, u32 height, u32 depth, u32 windowed, u32 bits,
             u32 multisample);
LRESULT Ghw_MessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int Ghw_Shutdown();
void Ghw_PrepareForGdi();
int Ghw_GetCaps(GhwCaps* caps);
void Ghw_GetViewportRect(i32* rect);
GMaterial* Ghw_GetStockMaterial(u32 id);
int Ghw_DestroyAllObjects();
int Ghw_TestCooperativeLevel();
int Ghw_BeginScene();
int Ghw_EndScene();
int Ghw_Present();
int Ghw_SetPresentWindow(HWND window);
void Ghw_Reserved54(i32 value);

// --- plain functions ---

IDirect3DDevice8* Ghw_GetDevice();
IDirect3D8* Ghw_GetD3D();
// Writes the message to the graphics log, formatted as printf would; "<GUID>" writes the
// identifier of the adapter in use and "<BREAK>" a line of dashes. Callers end their lines
// with "\n". Result 0.
int Ghw_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Ghw_SetResetCallbacks(GhwResetCallback preReset, GhwResetCallback postReset);
void Ghw_Reserved(i32 value);

// Graphics memory accounting: the bytes of device objects the callers create on the
// device themselves, by kind (8 vertex buffers, 9 index buffers). A free never takes a
// count below 0.
constexpr u32 GHW_MEM_VERTEX_BUFFER = 8;
constexpr u32 GHW_MEM_INDEX_BUFFER = 9;
constexpr u32 GHW_MEM_KINDS = 16;
extern u64 Ghw_MemBytes[GHW_MEM_KINDS];
void Ghw_MemAlloc(u32 kind, u32 bytes);
void Ghw_MemFree(u32 kind, u32 bytes);

// --- layer state (read by the other Ghw modules and the tests) ---

constexpr u32 GHW_STOCK_MATERIALS = 5;

struct GhwLayerState {
    int initialised;
    int inScene;
    HWND presentWindow;  // 0: the device window
    GMaterial* stock[GHW_STOCK_MATERIALS + 1];  // ids 1 to 5
    int logStarted;  // "ghw.txt" has this run's header
};
extern GhwLayerState Ghw_Layer;

// The stock materials' flag words, by id.
extern const u32 Ghw_StockMaterialFlags[GHW_STOCK_MATERIALS + 1];
