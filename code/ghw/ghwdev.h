// The one device object of the graphics layer: the Direct3D object and device, the format
// search over two fixed tables, the card rules keyed by PCI vendor and device id, the
// shadow of 17 render and texture-stage states that sends only what changed, the reset of
// a lost device with the game's callbacks around it, and the gamma ramp.
#pragma once
#include "ghw/ghw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/types.h"

// --- display-format tables ---

struct DisplayFormatRow {
    D3DFORMAT display;
    D3DFORMAT backBuffer;
    D3DFORMAT depth;
    u32 stencilBits;
    u32 windowed;  // usable in a window
};

constexpr u32 GHW_FORMATS32_ROWS = 12;
constexpr u32 GHW_FORMATS16_ROWS = 10;
extern const DisplayFormatRow DisplayFormats32[GHW_FORMATS32_ROWS];
extern const DisplayFormatRow DisplayFormats16[GHW_FORMATS16_ROWS];

// "D3DFMT_A8R8G8B8" and the like; "<Unknown>" for numbers that are no Direct3D 8 format.
const char* Ghw_FormatName(u32 format);

// --- card rules for display modes ---

constexpr u32 GHW_ANY = 0x12345678;     // matches any width, height or bit depth
constexpr u32 GHW_RULES_END = 0xFFFFFFFF;

struct CardModeRule {
    u32 width;   // GHW_RULES_END ends a list
    u32 height;
    u32 bits;
    u32 allowed;
};

struct CardModeEntry {
    u32 vendor;  // GHW_RULES_END ends the table
    u32 deviceLow;
    u32 deviceHigh;
    const CardModeRule* rules;
};
extern const CardModeEntry CardModeTable[];

// --- card recognition ---

// A card's fixed answers for the stage-program search (the search itself reads them).
struct ForcedPermutation {
    u32 kind;        // 0: one flag word; else two flag words
    u32 threeStage;  // two-word programs: 0 two stages, else three
    u32 key;         // 0xFFFFFFFF ends a table
    u32 code;        // one permutation number per builder call, in 4-bit fields
};
extern const ForcedPermutation ForcedTable3dfx2[];
extern const ForcedPermutation ForcedTable3dfx2b[];
extern const ForcedPermutation ForcedTable3dfx5[];
extern const ForcedPermutation ForcedTableAti4742[];
extern const ForcedPermutation ForcedTableAti4c4d[];

// Driver identifiers the recognition compares with.
extern const GUID Ghw_DriverGuids[7];  // G0 to G6

// Card flags a recognition rule sets.
enum : u32 {
    GHW_CARD_TEXOPCAPS_OFF = 1u << 0,
    GHW_CARD_NO_TWO_STAGE_SEARCH = 1u << 1,
    GHW_CARD_NO_STAGE1_CURRENT = 1u << 2,
    GHW_CARD_CAPS18_OFF = 1u << 3,
    GHW_CARD_CAPS21_OFF = 1u << 4,
    GHW_CARD_16BIT_TEXTURES = 1u << 5,
};

// The vendors whose recognition writes a line to the log.
struct CardVendorName {
    u32 vendor;  // GHW_RULES_END ends the table
    const char* logLine;
};
extern const CardVendorName CardVendorNames[];

// One recognition rule: every rule that matches the card applies, in table order, so a
// later rule may replace the forced table an earlier one chose.
struct CardRecognitionRule {
    u32 vendor;  // GHW_RULES_END ends the table
    u32 device;  // GHW_ANY: every device of the vendor
    u32 guidFirst, guidCount;  // the rule needs one of these driver identifiers (count 0: any)
    u32 notSubsystem;          // the rule is skipped for this subsystem id (0: never)
    const char* logLine;       // or null
    u32 flags;                 // GHW_CARD_*
    u32 texClamp;              // 0: leave
    const ForcedPermutation* forced;  // null: leave
};
extern const CardRecognitionRule CardRecognitionRules[];

// --- state shadow ---

enum : u32 {
    GHW_SS_ZWRITE = 0,
    GHW_SS_ZTEST = 1,
    GHW_SS_ALPHATEST = 2,
    GHW_SS_FOG = 3,
    GHW_SS_SPECULAR = 4,
    GHW_SS_FILTER0 = 5,  // to 8: stages 0 to 3
    GHW_SS_CLAMP0 = 9,   // to 12: stages 0 to 3
    GHW_SS_TEXFACTOR = 13,
    GHW_SS_STENCIL = 14,
    GHW_SS_FOGCOLOR = 15,
    GHW_SS_CULL = 16,
    GHW_SS_SLOTS = 17,
};

struct GhwStateShadow {
    u32 desired[GHW_SS_SLOTS];
    u32 sent[GHW_SS_SLOTS];
    int force;
};

// --- the device ---

class GDevice {
public:
    IDirect3D8* m_pD3D;
    IDirect3DDevice8* m_pDevice;
    D3DPRESENT_PARAMETERS m_presentParams;  // kept for Reset
    D3DFORMAT m_displayFormat;
    GUID m_adapterGuid;
    int m_osId;  // 1 Windows95, 2 Windows98, 3 WindowsNT, 4 Windows2000, 0 other
    u32 m_adapterCount;
    u32 m_adapter;  // in use
    int m_bWhql;
    int m_bTexOpCapsOff;
    int m_bNoTwoStageSearch;
    int m_bNoStage1Current;
    u32 m_nTexClamp;
    const ForcedPermutation* m_pForcedPermutations;
    int m_bCaps18Off;
    int m_bCaps21Off;
    int m_b16BitTextures;
    int m_bDxt3;
    u32 m_nTexMem;
    int m_stencilBits;
    GhwStateShadow m_shadow;
    u32 m_frameCounter;
    u32 m_zFunc;
    int m_cullFlip;
    // 1 stencil mode, 2 stage-0 texture, 3 stage-1 texture: wide enough for a handle, and
    // a texture's serial beside it, so an override outliving its texture binds nothing.
    uintptr_t m_overrideValue[4];
    u32 m_overrideSerial[4];
    int m_overrideActive[4];
    GhwResetCallback m_preReset;
    GhwResetCallback m_postReset;

    int CreateDevice(HINSTANCE instance, HWND window, u32 adapter, u32 width, u32 height, u32 depth, u32 windowed,
                     u32 bits, u32 multisample);
    // Mask of the usable multisample types (bit n for n samples); bit 1 when any is.
    u32 CheckAAModes(u32 adapter, D3DFORMAT format, BOOL windowed);
    int GetCaps(GhwCaps* caps, u32 adapter);
    // "%ld.%ld.%ld.%ld" in a static buffer; null without Direct3D or for a bad adapter.
    const char* GetDriverVersion(u32 adapter);
    int ApplyStates();
    int Reset();
    int Destroy();
    int Log(const char* message);
    void DetectVendor();
    // The recognition rules for a card's identity (the last step of DetectVendor).
    void ApplyCardRules(u32 vendor, u32 device, u32 subsystem, const GUID& guid);
};

// The device object: zero at start; never destroyed.
extern GDevice Ghw_Device;

// The Direct3D object's maker: Direct3DCreate8, replaced by tests that present a
// scripted adapter.
extern IDirect3D8* (*Ghw_Direct3DCreate)(UINT sdkVersion);

// --- plain functions ---

int Ghw_CreateD3D();
int Ghw_ReleaseD3D();
u32 Ghw_GetAdapterCount();
const char* Ghw_GetAdapterName(u32 adapter);
int Ghw_GetAdapterGuid(u32 adapter, u32* out);
int Ghw_GetAdapterCaps(u32 adapter, GhwCaps* caps);
int Ghw_CheckDisplayMode(u32 adapter, u32 width, u32 height, u32 bits);
void Ghw_SetGamma(f32 gamma);
// The ramp Ghw_SetGamma sends for a gamma value (after its clamp).
void Ghw_GammaRamp(f32 gamma, u16* ramp256);
