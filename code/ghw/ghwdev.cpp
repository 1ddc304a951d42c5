/*
 * Owns the single Direct3D 8 object and device: it lists adapters, judges display modes, creates
 * and resets the device, and sends render state. The calls have an order: Ghw_CreateD3D comes
 * first, because adapter queries and CreateDevice need its object and adapter count. CreateDevice
 * picks a format row from the tables, then has DetectVendor match the card against the recognition
 * rules, whose flags later shape GetCaps. Drawing code fills a shadow of wanted states, and
 * ApplyStates sends the differences. Everything works on the one global Ghw_Device.
 */
#include "ghw/ghwdev.h"
#include "ghw/gstage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ghw/genvcube.h"
#include "ghw/gfont.h"
#include "ghw/gtarget.h"
#include "ghw/ghwkinds.h"
#include "platform/sys/sysinfo.h"

GDevice Ghw_Device;
// Ghw_CreateD3D calls Direct3D only through this pointer, so pointing it elsewhere before that
// call replaces the creation function.
IDirect3D8* (*Ghw_Direct3DCreate)(UINT sdkVersion) = Direct3DCreate8;

// ---------------------------------------------------------------------------------------
// Tables

const DisplayFormatRow DisplayFormats32[GHW_FORMATS32_ROWS] = {
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 8, 0},   {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 8, 1},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24X4S4, 4, 0}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X4S4, 4, 1},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D32, 0, 0},     {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32, 0, 1},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24X8, 0, 0},   {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8, 0, 1},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D16, 0, 0},     {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16, 0, 1},
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D15S1, 1, 0},   {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D15S1, 1, 1},
};

// As in the 32-bit table, order is preference, since the search stops at the first row that works.
// The last two columns are the stencil bits of the depth format and whether a window may use the
// row. Window rows are those whose back buffer format equals the display format.
const DisplayFormatRow DisplayFormats16[GHW_FORMATS16_ROWS] = {
    {D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16, 0, 1},       {D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D15S1, 1, 1},
    {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_D16, 0, 0},   {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_D16, 0, 1},
    {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_D15S1, 1, 0}, {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_D15S1, 1, 1},
    {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_D16, 0, 0},   {D3DFMT_X4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_D16, 0, 1},
    {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_D15S1, 1, 0}, {D3DFMT_X4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_D15S1, 1, 1},
};

namespace {

// The last column allows or refuses a mode. A refused row is not the same as a missing one:
// Ghw_CheckDisplayMode fails at once on a refusal, but a mode with no row can still come back as
// GHW_ERR_MODE_UNLISTED. The GHW_RULES_END row must stay last, because the scan has no other
// bound.
constexpr CardModeRule kRulesUpTo1024[] = {
    {640, 480, GHW_ANY, 1},   {800, 600, GHW_ANY, 1},   {1024, 768, GHW_ANY, 1},
    {1280, 1024, GHW_ANY, 0}, {1600, 1200, GHW_ANY, 0}, {GHW_RULES_END, 0, 0, 0},
};
// There is no 1600x1200 row here, so that mode is unlisted for these cards, not refused.
constexpr CardModeRule kRulesUpTo1280[] = {
    {640, 480, GHW_ANY, 1},   {800, 600, GHW_ANY, 1}, {1024, 768, GHW_ANY, 1},
    {1280, 1024, GHW_ANY, 1}, {GHW_RULES_END, 0, 0, 0},
};
constexpr CardModeRule kRulesAll[] = {
    {640, 480, GHW_ANY, 1},   {800, 600, GHW_ANY, 1},   {1024, 768, GHW_ANY, 1},
    {1280, 1024, GHW_ANY, 1}, {1600, 1200, GHW_ANY, 1}, {GHW_RULES_END, 0, 0, 0},
};
constexpr CardModeRule kRulesOnly640[] = {
    {640, 480, GHW_ANY, 1},   {800, 600, GHW_ANY, 0},   {1024, 768, GHW_ANY, 0},
    {1280, 1024, GHW_ANY, 0}, {1600, 1200, GHW_ANY, 0}, {GHW_RULES_END, 0, 0, 0},
};
constexpr CardModeRule kRulesUpTo800[] = {
    {640, 480, GHW_ANY, 1},   {800, 600, GHW_ANY, 1},   {1024, 768, GHW_ANY, 0},
    {1280, 1024, GHW_ANY, 0}, {1600, 1200, GHW_ANY, 0}, {GHW_RULES_END, 0, 0, 0},
};

}  // namespace

// Each row covers an inclusive range of device ids for one vendor. Only the first row that matches
// a card is used, so a narrower range would have to stand before a wider one that contains it.
const CardModeEntry CardModeTable[] = {
    {0x10DE, 0x0028, 0x00A0, kRulesUpTo1024}, {0x10DE, 0x0100, 0x0103, kRulesUpTo1024},
    {0x10DE, 0x0110, 0x0153, kRulesUpTo1280}, {0x10DE, 0x0200, 0x0200, kRulesAll},
    {0x121A, 0x0001, 0x0001, kRulesOnly640},  {0x121A, 0x0002, 0x0002, kRulesUpTo800},
    {0x121A, 0x0003, 0x0003, kRulesOnly640},  {0x121A, 0x0005, 0x0005, kRulesUpTo800},
    {GHW_RULES_END, 0, 0, nullptr},
};

// Each of these forced tables closes with a row whose third field is 0xFFFFFFFF. ApplyCardRules
// stores only a pointer to the table, so the tables must live as long as the device.
const ForcedPermutation ForcedTable3dfx2[] = {{0, 0, 0x631, 0x30}, {0, 0, 0xFFFFFFFF, 0}};
const ForcedPermutation ForcedTable3dfx2b[] = {
    {0, 0, 0x631, 0x30}, {1, 1, 0x600, 0x321000}, {1, 1, 0x650, 0x321000}, {0, 0, 0xFFFFFFFF, 0}};
const ForcedPermutation ForcedTable3dfx5[] = {{0, 0, 0x631, 0x30}, {0, 0, 0xFFFFFFFF, 0}};
const ForcedPermutation ForcedTableAti4742[] = {
    {1, 0, 0x600, 0x3011}, {1, 0, 0x650, 0x3011}, {1, 0, 0x601, 0x3011}, {1, 0, 0x651, 0x3011}, {0, 0, 0xFFFFFFFF, 0}};
const ForcedPermutation ForcedTableAti4c4d[] = {{0, 0, 0x251, 0x8}, {0, 0, 0x231, 0x8}, {0, 0, 0xFFFFFFFF, 0}};

// The recognition rules refer to these by index, and DetectVendor tests index 0 by itself.
// Inserting or reordering entries changes which drivers the rules match.
const GUID Ghw_DriverGuids[7] = {
    {0xd7b70ee0, 0x4340, 0x11cf, {0x7d, 0x63, 0x01, 0x20, 0xa5, 0xc2, 0xc9, 0x35}},
    {0xd7b71e3e, 0x4360, 0x11cf, {0xdd, 0x73, 0x51, 0x25, 0xa6, 0xc2, 0xc9, 0x35}},
    {0xd7b71e3e, 0x4240, 0x11cf, {0x1f, 0x77, 0x20, 0x70, 0xbf, 0xc2, 0xcd, 0x35}},
    {0xd7b71cfa, 0x4342, 0x11cf, {0x7d, 0x63, 0x01, 0x20, 0xa7, 0xc2, 0xc9, 0x35}},
    {0xd7b71cfa, 0x4342, 0x11cf, {0xcf, 0x67, 0x01, 0x20, 0xa6, 0xc2, 0xc9, 0x35}},
    {0xd7b71cfa, 0x4342, 0x11cf, {0x7d, 0x63, 0x01, 0x20, 0xa5, 0xc2, 0xc9, 0x35}},
    {0xd7b71cfa, 0x4342, 0x11cf, {0xee, 0x62, 0x01, 0x20, 0xa6, 0xc2, 0xc9, 0x35}},
};

// A null name means the vendor is known but nothing is logged for it. Names carry their own
// newline because they are logged as they stand.
const CardVendorName CardVendorNames[] = {
    {0x12D2, nullptr},
    {0x10DE, "VENDOR_NVIDIA\n"},
    {0x121A, "VENDOR_3DFX\n"},
    {0x1142, nullptr},
    {0x10D9, nullptr},
    {0x3D3D, nullptr},
    {0x104C, "VENDOR_DIAMOND\n"},
    {0x1163, "VENDOR_DIAMOND\n"},
    {0x8086, "VENDOR_INTEL\n"},
    {0x102B, "VENDOR_MATROX\n"},
    {0x1002, "VENDOR_ATI\n"},
    {0x003D, "VENDOR_REAL3D\n"},
    {0x110B, "VENDOR_LEADTEK\n"},
    {0x105D, "VENDOR_NUMBER9\n"},
    {GHW_RULES_END, nullptr},
};

namespace {
constexpr u32 kTexOpNoTwo = GHW_CARD_TEXOPCAPS_OFF | GHW_CARD_NO_TWO_STAGE_SEARCH;
}  // namespace

// Every matching row is applied, from top to bottom, not just the first. Flags add up, while a
// non-zero clamp or a non-null forced table replaces the earlier one, so general rows must precede
// specific ones. For vendor 0x121A, device 0x0005, the GHW_ANY row sets 16-bit textures and a
// clamp of 256; the 0x0005 row then adds its flags and ForcedTable3dfx5, and its clamp of 0 leaves
// 256 in place.
const CardRecognitionRule CardRecognitionRules[] = {
    // vendor, device, driver ids, not for subsystem, log line, flags, texture clamp, forced table
    {0x10DE, 0x0020, 1, 1, 0, nullptr, 0, 256, nullptr},
    {0x10DE, 0x0100, 2, 1, 0, nullptr, 0, 256, nullptr},
    {0x10DE, 0x0100, 0, 0, 0, nullptr, GHW_CARD_CAPS18_OFF, 0, nullptr},
    {0x10DE, 0x0101, 2, 1, 0, nullptr, 0, 256, nullptr},
    {0x10DE, 0x0101, 0, 0, 0, nullptr, GHW_CARD_CAPS18_OFF, 0, nullptr},
    {0x10DE, 0x0103, 2, 1, 0, nullptr, 0, 256, nullptr},
    {0x10DE, 0x0103, 0, 0, 0, nullptr, GHW_CARD_CAPS18_OFF, 0, nullptr},
    {0x10DE, 0x0110, 0, 0, 0, nullptr, GHW_CARD_CAPS21_OFF, 0, nullptr},
    {0x10DE, 0x0111, 0, 0, 0, nullptr, GHW_CARD_CAPS21_OFF, 0, nullptr},
    {0x10DE, 0x0113, 0, 0, 0, nullptr, GHW_CARD_CAPS21_OFF, 0, nullptr},
    {0x121A, GHW_ANY, 0, 0, 0, nullptr, GHW_CARD_16BIT_TEXTURES, 256, nullptr},
    {0x121A, 0x0001, 0, 0, 0, nullptr, kTexOpNoTwo, 0, nullptr},
    {0x121A, 0x0003, 0, 0, 0, nullptr, kTexOpNoTwo, 0, nullptr},
    {0x121A, 0x0002, 0, 0, 0, nullptr, kTexOpNoTwo, 0, ForcedTable3dfx2},
    {0x121A, 0x0002, 3, 4, 0, nullptr, 0, 0, ForcedTable3dfx2b},
    {0x121A, 0x0005, 0, 0, 0, "VOODOO3\n", GHW_CARD_NO_STAGE1_CURRENT | kTexOpNoTwo, 0, ForcedTable3dfx5},
    {0x1142, GHW_ANY, 0, 0, 0, nullptr, GHW_CARD_TEXOPCAPS_OFF, 0, nullptr},
    {0x10D9, GHW_ANY, 0, 0, 0, nullptr, GHW_CARD_TEXOPCAPS_OFF, 0, nullptr},
    {0x8086, 0x7121, 0, 0, 0, nullptr, GHW_CARD_NO_STAGE1_CURRENT, 0, nullptr},
    {0x8086, 0x7125, 0, 0, 0, nullptr, GHW_CARD_NO_STAGE1_CURRENT, 0, nullptr},
    {0x8086, 0x7800, 0, 0, 0x01001092, nullptr, GHW_CARD_NO_STAGE1_CURRENT, 0, nullptr},
    {0x1002, 0x4742, 0, 0, 0, nullptr, GHW_CARD_TEXOPCAPS_OFF, 0, ForcedTableAti4742},
    {0x1002, 0x4C4D, 0, 0, 0, nullptr, 0, 0, ForcedTableAti4c4d},
    {GHW_RULES_END, 0, 0, 0, 0, nullptr, 0, 0, nullptr},
};

// Searches the list in order and returns a string literal, so the result is never null, needs no
// freeing and can go straight into a log call.
const char* Ghw_FormatName(u32 format) {
    struct Name {
        u32 format;
        const char* name;
    };
    static const Name kNames[] = {
        {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
        {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
        {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
        {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
        {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"},
        {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
        {D3DFMT_A8, "D3DFMT_A8"},
        {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"},
        {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
        {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10"},
        {D3DFMT_G16R16, "D3DFMT_G16R16"},
        {D3DFMT_A8P8, "D3DFMT_A8P8"},
        {D3DFMT_P8, "D3DFMT_P8"},
        {D3DFMT_L8, "D3DFMT_L8"},
        {D3DFMT_A8L8, "D3DFMT_A8L8"},
        {D3DFMT_A4L4, "D3DFMT_A4L4"},
        {D3DFMT_V8U8, "D3DFMT_V8U8"},
        {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"},
        {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"},
        {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
        {D3DFMT_V16U16, "D3DFMT_V16U16"},
        {D3DFMT_W11V11U10, "D3DFMT_W11V11U10"},
        {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10"},
        {D3DFMT_UYVY, "D3DFMT_UYVY"},
        {D3DFMT_YUY2, "D3DFMT_YUY2"},
        {D3DFMT_DXT1, "D3DFMT_DXT1"},
        {D3DFMT_DXT2, "D3DFMT_DXT2"},
        {D3DFMT_DXT3, "D3DFMT_DXT3"},
        {D3DFMT_DXT4, "D3DFMT_DXT4"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"},
        {D3DFMT_D32, "D3DFMT_D32"},
        {D3DFMT_D15S1, "D3DFMT_D15S1"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_D16, "D3DFMT_D16"},
        {D3DFMT_D24X8, "D3DFMT_D24X8"},
        {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
        {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
        {D3DFMT_INDEX16, "D3DFMT_INDEX16"},
        {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
    };
    for (const Name& n : kNames)
        if (n.format == format) return n.name;
    return "<Unknown>";
}

// ---------------------------------------------------------------------------------------
// Helpers

namespace {

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The wildcard counts only on the rule's side; a caller's value of GHW_ANY gets no special
// treatment.
bool matchesRule(u32 ruleValue, u32 value) { return ruleValue == GHW_ANY || ruleValue == value; }

// The desktop's colour depth; the format search only tells 16 from anything else.
u32 desktopBits(IDirect3D8* d3d, u32 adapter) {
    D3DDISPLAYMODE mode{};
    // If the desktop mode can't be read, 32 is the answer that keeps most options open:
    // CreateDevice then tries the 32-bit table and falls back to the 16-bit one.
    if (FAILED(d3d->GetAdapterDisplayMode(adapter, &mode))) return 32;
    switch (mode.Format) {
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A4R4G4B4: return 16;
        case D3DFMT_R8G8B8: return 24;
        default: return 32;
    }
}

// Three questions must all succeed, and the first failure skips the rest: whether the display and
// back buffer pair works in this window mode, whether the depth format exists for that display
// format, and whether depth and back buffer can be used together. The last is separate because two
// formats may each be supported yet not combine.
bool rowWorks(IDirect3D8* d3d, u32 adapter, const DisplayFormatRow& row, BOOL windowed) {
    Ghw_Log("Testing display format:   %s  %s  %s\n", Ghw_FormatName(row.display), Ghw_FormatName(row.backBuffer),
            Ghw_FormatName(row.depth));
    return SUCCEEDED(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, row.display, row.backBuffer, windowed)) &&
           SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, row.display, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, row.depth)) &&
           SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, row.display, row.backBuffer, row.depth));
}

// The first row of the table that works; windowed searches skip the rows a window
// cannot show.
const DisplayFormatRow* findFormat(IDirect3D8* d3d, u32 adapter, const DisplayFormatRow* rows, u32 count,
                                   bool windowed) {
    for (u32 i = 0; i < count; i++) {
        // For a 32-bit window this passes over the A8R8G8B8 row, so the first row actually tested
        // is X8R8G8B8 with D24S8.
        if (windowed && !rows[i].windowed) continue;
        if (rowWorks(d3d, adapter, rows[i], windowed ? TRUE : FALSE)) return &rows[i];
    }
    return nullptr;
}

// The identifier Ghw_CheckDisplayMode read last.
struct IdentifierCache {
    bool valid;
    // Meaningful only while valid is set. Ghw_CheckDisplayMode keeps one adapter at a time, so
    // asking about another adapter reads the identifier again.
    u32 adapter;
    D3DADAPTER_IDENTIFIER8 id;
};
IdentifierCache g_modeIdentifier;

void sendState(IDirect3DDevice8* dev, D3DRENDERSTATETYPE s, DWORD v) { dev->SetRenderState(s, v); }

void sendStage(IDirect3DDevice8* dev, u32 stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) {
    dev->SetTextureStageState(stage, s, v);
}

// The op is used both when the stencil test fails and when stencil and depth tests pass.
struct StencilMode {
    DWORD func;
    DWORD op;
};
// Indexed by the wanted GHW_SS_STENCIL value, 0 to 5. ApplyStates uses a reference of 0, so
// REPLACE writes 0, and LESS passes where 0 is less than the stored value, that is, where the
// stencil is not zero. Mode 4 thus draws on marked pixels and clears the mark; mode 5 draws there
// and keeps it.
constexpr StencilMode kStencilModes[6] = {
    {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP},    {D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE},
    {D3DCMP_ALWAYS, D3DSTENCILOP_INCRSAT}, {D3DCMP_ALWAYS, D3DSTENCILOP_DECRSAT},
    {D3DCMP_LESS, D3DSTENCILOP_REPLACE},   {D3DCMP_LESS, D3DSTENCILOP_KEEP},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The Direct3D object and the adapters

int Ghw_CreateD3D() {
    GDevice& d = Ghw_Device;
    // An existing object is left untouched; Ghw_ReleaseD3D has to run before another can be made.
    if (d.m_pD3D) return GHW_ERR_EXISTS;
    d.m_pD3D = Ghw_Direct3DCreate(D3D_SDK_VERSION);
    if (!d.m_pD3D) return GHW_ERR_NO_D3D;
    d.m_adapterCount = d.m_pD3D->GetAdapterCount();
    d.m_osId = 0;
    OSVERSIONINFOA v{};
    // GetVersionExA fails unless the structure's size is filled in first.
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(&v)) {
        // The ids are 1 for the 9x line with minor version 0, 2 for its later versions, 3 for NT
        // before 5 and 4 for any 5.x. Version 5.1 therefore gives 4, the value GetCaps looks for.
        // Anything else, or a failed query, stays 0.
        if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
            d.m_osId = v.dwMinorVersion ? 2 : 1;
        else if (v.dwPlatformId == VER_PLATFORM_WIN32_NT)
            d.m_osId = v.dwMajorVersion < 5 ? 3 : v.dwMajorVersion == 5 ? 4 : 0;
    }
    return GHW_OK;
}

int Ghw_ReleaseD3D() {
    GDevice& d = Ghw_Device;
    if (!d.m_pD3D) return GHW_ERR_NOT_INITIALISED;
    // Releases until the count reaches zero, so references held elsewhere are dropped too and no
    // copy of the pointer may be used afterwards. A device holds a reference to its Direct3D
    // object, so Destroy belongs before this call.
    while (d.m_pD3D->Release() > 0) {
    }
    d.m_pD3D = nullptr;
    d.m_adapterCount = 0;
    // Another Direct3D object may show other adapters.
    g_modeIdentifier.valid = false;
    return GHW_OK;
}

u32 Ghw_GetAdapterCount() { return Ghw_Device.m_pD3D ? Ghw_Device.m_adapterCount : 0; }

const char* Ghw_GetAdapterName(u32 adapter) {
    // The buffer is shared by all calls: the next successful one overwrites the text, so a caller
    // that keeps a name must copy it.
    static char name[MAX_DEVICE_IDENTIFIER_STRING];
    GDevice& d = Ghw_Device;
    if (!d.m_pD3D || adapter >= d.m_adapterCount) return nullptr;
    D3DADAPTER_IDENTIFIER8 id{};
    if (FAILED(d.m_pD3D->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id))) return nullptr;
    // The precision stops the read at the end of the Description field even if it has no
    // terminator, and snprintf always terminates the copy.
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof id.Description), id.Description);
    return name;
}

// Writes four words to out, so the caller must provide room for 16 bytes. A null out is reported
// as GHW_ERR_BAD_ADAPTER, and nothing is written on any failure.
int Ghw_GetAdapterGuid(u32 adapter, u32* out) {
    GDevice& d = Ghw_Device;
    if (!d.m_pD3D) return GHW_ERR_NOT_INITIALISED;
    if (adapter >= d.m_adapterCount || !out) return GHW_ERR_BAD_ADAPTER;
    D3DADAPTER_IDENTIFIER8 id{};
    if (FAILED(d.m_pD3D->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id))) return GHW_FAIL;
    // The identifier's 16 bytes as four little-endian words.
    const GUID& g = id.DeviceIdentifier;
    out[0] = g.Data1;
    // Data2 is the low half. With the fields of Ghw_DriverGuids[0], 0x4340 and 0x11CF give
    // 0x11CF4340, and the bytes 7D 63 01 20 in the next word give 0x2001637D.
    out[1] = u32(g.Data2) | (u32(g.Data3) << 16);
    out[2] = u32(g.Data4[0]) | (u32(g.Data4[1]) << 8) | (u32(g.Data4[2]) << 16) | (u32(g.Data4[3]) << 24);
    out[3] = u32(g.Data4[4]) | (u32(g.Data4[5]) << 8) | (u32(g.Data4[6]) << 16) | (u32(g.Data4[7]) << 24);
    return GHW_OK;
}

int Ghw_GetAdapterCaps(u32 adapter, GhwCaps* caps) {
    if (!caps) return GHW_FAIL;
    return Ghw_Device.GetCaps(caps, adapter);
}

// Combines two tests: the card's rule list, which can veto a mode, and a search for a format row
// the adapter supports. GHW_OK needs both a rule that allows the mode and a working row; a working
// row without a rule gives GHW_ERR_MODE_UNLISTED. No device is needed.
int Ghw_CheckDisplayMode(u32 adapter, u32 width, u32 height, u32 bits) {
    GDevice& d = Ghw_Device;
    if (!d.m_pD3D) return GHW_ERR_NOT_INITIALISED;
    if (adapter >= d.m_adapterCount) return GHW_ERR_BAD_ADAPTER;
    IdentifierCache& c = g_modeIdentifier;
    if (!c.valid || c.adapter != adapter) {
        // Cleared before the read, because a failed call may leave the identifier partly written
        // and it must not pass for the old adapter's.
        c.valid = false;
        if (FAILED(d.m_pD3D->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &c.id))) return GHW_FAIL;
        c.valid = true;
        c.adapter = adapter;
    }

    bool listed = false;
    for (const CardModeEntry* e = CardModeTable; e->vendor != GHW_RULES_END; e++) {
        if (e->vendor != c.id.VendorId || c.id.DeviceId < e->deviceLow || c.id.DeviceId > e->deviceHigh) continue;
        for (const CardModeRule* r = e->rules; r->width != GHW_RULES_END; r++) {
            if (!matchesRule(r->width, width) || !matchesRule(r->height, height) || !matchesRule(r->bits, bits))
                continue;
            // A refusal ends the check at once, even if an earlier rule allowed the mode. An
            // allowing rule only sets the flag, and the scan goes on.
            if (!r->allowed) return GHW_FAIL;
            listed = true;
        }
        break;  // only the first row of a card counts
    }

    const bool deep = bits == 32;
    // Any depth other than 32 is tested against the 16-bit rows.
    const DisplayFormatRow* rows = deep ? DisplayFormats32 : DisplayFormats16;
    const u32 count = deep ? GHW_FORMATS32_ROWS : GHW_FORMATS16_ROWS;
    // The search is for fullscreen, so rows that a window cannot use count as well.
    if (!findFormat(d.m_pD3D, adapter, rows, count, false)) return GHW_FAIL;
    return listed ? GHW_OK : GHW_ERR_MODE_UNLISTED;
}

// Both are replaced together, and null turns either one off. Reset calls the first before it
// releases resources and the second only after a successful reset, once the resources are back.
void Ghw_SetResetCallbacks(GhwResetCallback preReset, GhwResetCallback postReset) {
    Ghw_Device.m_preReset = preReset;
    Ghw_Device.m_postReset = postReset;
}

// ---------------------------------------------------------------------------------------
// Gamma

void Ghw_GammaRamp(f32 gamma, u16* ramp) {
    // A gamma that is not positive would divide by an infinite or flat curve; beyond 16 the
    // curve's top no longer fits a float. The settings offer 0.5 to 2.0.
    if (!(gamma > 0.0f)) gamma = 0.5f;
    // With the check above, gamma now lies above 0 and at most 16. A NaN fails that comparison too
    // and has become 0.5.
    if (gamma > 16.0f) gamma = 16.0f;
    f32 value[256];
    f32 largest = 0.0f;
    for (int i = 0; i < 256; i++) {
        value[i] = static_cast<f32>(std::pow(static_cast<f64>(i), static_cast<f64>(gamma)));
        if (value[i] > largest) largest = value[i];
    }
    // Stretches the curve so that its top entry, i = 255, lands on 65535. For gamma 1 the scale is
    // 65535 / 255 = 257 and entry 128 becomes 32896; for gamma 2 the same entry is 16384 * 65535 /
    // 65025, cut to 16512.
    const f64 scale = 65535.0 / largest;
    for (int i = 0; i < 256; i++) {
        f64 v = scale * value[i];
        // The curve was rounded to float, so the product is capped before the cast to 16 bits,
        // which drops the fraction.
        ramp[i] = v >= 65535.0 ? 65535 : static_cast<u16>(v);
    }
}

// The ramp goes only to the current device and the gamma is not stored, so a call made before
// CreateDevice has no effect on the later device.
void Ghw_SetGamma(f32 gamma) {
    Ghw_Log("Setting Gamma to %f\n", static_cast<f64>(gamma));
    D3DGAMMARAMP ramp;
    Ghw_GammaRamp(gamma, ramp.red);
    std::memcpy(ramp.green, ramp.red, sizeof ramp.red);
    std::memcpy(ramp.blue, ramp.red, sizeof ramp.red);
    if (Ghw_Device.m_pDevice) Ghw_Device.m_pDevice->SetGammaRamp(0, &ramp);
}

// ---------------------------------------------------------------------------------------
// GDevice

int GDevice::Log(const char* message) { return Ghw_Log("%s", message ? message : ""); }

u32 GDevice::CheckAAModes(u32 adapter, D3DFORMAT format, BOOL windowed) {
    if (!m_pD3D) {
        Ghw_Log("m_pD3D not yet created in CheckAAModes\n");
        return 0;
    }
    // Bit n stands for n samples. If only 2 and 4 samples work, the loop sets 4 and 16, and the
    // extra bit 1 makes the result 22. One sample is not a multisample type, which leaves bit 1
    // free as the general flag.
    u32 mask = 0;
    for (u32 type = 2; type <= 16; type++) {
        HRESULT hr = m_pD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, format, windowed,
                                                        static_cast<D3DMULTISAMPLE_TYPE>(type));
        if (SUCCEEDED(hr))
            mask |= 1u << type;
        else if (hr != D3DERR_NOTAVAILABLE)
            Ghw_Log("Error checking AA modes.\n");
    }
    if (mask) mask |= 2;  // some multisampling works
    return mask;
}

int GDevice::CreateDevice(HINSTANCE, HWND window, u32 adapter, u32 width, u32 height, u32 depth, u32 windowed,
                          u32 bits, u32 multisample) {
    // A device that already exists must go through Destroy first.
    if (m_pDevice) return GHW_ERR_EXISTS;
    if (!m_pD3D) return GHW_ERR_NO_D3D;
    if (adapter >= m_adapterCount) return GHW_ERR_BAD_ADAPTER;

    // A window shares the desktop's format, so the requested depth is ignored.
    if (windowed) bits = desktopBits(m_pD3D, adapter);
    Ghw_Log("CreateDevice:  device:%ld   %ldx%ld  %s  %s  %ldbpp  aa%ld\n", static_cast<long>(adapter),
            static_cast<long>(width), static_cast<long>(height), depth ? "Z" : "NoZ",
            windowed ? "Windowed" : "Fullscreen", static_cast<long>(bits), static_cast<long>(multisample));
    // From here the depth is either 16 or 32; a 24-bit desktop counts as 32.
    if (bits != 16) bits = 32;
    // Bit 1 of the CheckAAModes mask means that some multisampling works, not that one sample
    // does, so a request for 1 must not reach the mask test below.
    if (multisample == 1) multisample = 0;

    D3DCAPS8 caps{};
    m_pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    // Fullscreen modes wider than 1024 are refused without hardware transform and lighting. The
    // caps start out zeroed, so a failed caps query refuses them as well.
    if (!windowed && width >= 1025 && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) return GHW_FAIL;

    const DisplayFormatRow* row = nullptr;
    if (bits == 32) row = findFormat(m_pD3D, adapter, DisplayFormats32, GHW_FORMATS32_ROWS, windowed != 0);
    // Also reached after a 32-bit search that found nothing, so a 32-bit request can end up with a
    // 16-bit device.
    if (!row) row = findFormat(m_pD3D, adapter, DisplayFormats16, GHW_FORMATS16_ROWS, windowed != 0);
    if (!row) {
        Ghw_Log("Unable to find any valid display combinations\n");
        return GHW_FAIL;
    }
    Ghw_Log("Found valid display combination\n");

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = row->backBuffer;
    pp.BackBufferCount = 1;
    const u32 aa = CheckAAModes(adapter, row->backBuffer, windowed ? TRUE : FALSE);
    // An unsupported sample count quietly becomes none. The limit of 32 keeps the shift within the
    // width of the mask.
    pp.MultiSampleType =
        static_cast<D3DMULTISAMPLE_TYPE>(multisample < 32 && ((aa >> multisample) & 1) ? multisample : 0);
    pp.hDeviceWindow = window;
    pp.Windowed = windowed ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = row->depth;
    if (windowed) {
        // Direct3D 8 accepts multisampling only with the discard swap effect.
        pp.SwapEffect = pp.MultiSampleType ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    } else {
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // Set only for fullscreen; in a window Direct3D 8 requires the default interval, which the
        // zeroed structure already holds.
        pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    Ghw_Log("MST: %ld\n", static_cast<long>(pp.MultiSampleType));

    IDirect3DDevice8* dev = nullptr;
    // CreateDevice may write to the parameters it is given, so each attempt gets a fresh copy of
    // pp. The copy that succeeded is kept for Reset and GetCaps.
    D3DPRESENT_PARAMETERS tried = pp;
    HRESULT hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &tried, &dev);
    if (FAILED(hr) || !dev) {
        tried = pp;
        dev = nullptr;
        // Second attempt, for adapters that cannot create a device with mixed vertex processing.
        hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &tried, &dev);
    }
    if (FAILED(hr) || !dev) {
        Ghw_Log("Failed to initialize...  (%8X)\n", static_cast<unsigned>(hr));
        return GHW_FAIL;
    }

    m_pDevice = dev;
    // A new device starts with default states, so whatever was remembered as sent to an earlier
    // one no longer holds. The force flag below does the same for the states that ApplyStates
    // handles.
    GStage_ForgetLastSent();
    m_presentParams = tried;
    m_adapter = adapter;
    m_shadow.force = 1;
    m_zFunc = D3DCMP_LESSEQUAL;
    m_stencilBits = static_cast<int>(row->stencilBits);
    m_displayFormat = row->display;

    // Must follow the assignments above, since it reads m_pDevice, m_adapter and m_displayFormat.
    // The certification line logged below relies on its result.
    DetectVendor();

    const char* version = GetDriverVersion(m_adapter);
    Ghw_Log("Driver version: %s", version ? version : "");
    Ghw_Log("\n%s\n", m_bWhql ? "WHQL certified driver" : "non-WHQL certified driver");
    Ghw_Log("<GUID>");
    Ghw_Log("<BREAK>");
    return GHW_OK;
}

void GDevice::DetectVendor() {
    m_nTexMem = m_pDevice ? m_pDevice->GetAvailableTextureMem() : 0;
    Ghw_Log("Approx Tex Mem: %ld\n", static_cast<long>(m_nTexMem));

    // ApplyCardRules only ever switches settings on, so everything from a previous card is cleared
    // here. If the identifier can't be read, the function returns with these neutral values.
    m_bWhql = 0;
    m_bTexOpCapsOff = 0;
    m_bNoTwoStageSearch = 0;
    m_bNoStage1Current = 0;
    m_nTexClamp = 0;
    m_pForcedPermutations = nullptr;
    m_bCaps18Off = 0;
    m_bCaps21Off = 0;
    m_b16BitTextures = 0;

    m_bDxt3 = SUCCEEDED(m_pD3D->CheckDeviceFormat(m_adapter, D3DDEVTYPE_HAL, m_displayFormat, 0, D3DRTYPE_TEXTURE,
                                                  D3DFMT_DXT3))
                  ? 1
                  : 0;

    D3DADAPTER_IDENTIFIER8 id{};
    // Flags of 0 ask for the WHQL level too, which the other identifier reads leave out with
    // D3DENUM_NO_WHQL_LEVEL.
    if (FAILED(m_pD3D->GetAdapterIdentifier(m_adapter, 0, &id))) return;
    m_bWhql = id.WHQLLevel != 0;
    m_adapterGuid = id.DeviceIdentifier;

    u32 vendor = id.VendorId, device = id.DeviceId;
    // This driver id overrides the reported PCI ids, so the rules for 0x121A, 0x0002 apply
    // whatever the card calls itself.
    if (sameGuid(id.DeviceIdentifier, Ghw_DriverGuids[0])) {
        vendor = 0x121A;
        device = 0x0002;
    }
    Ghw_Log("Vendor: %4X   Device: %4X\n", vendor, device);
    ApplyCardRules(vendor, device, id.SubSysId, id.DeviceIdentifier);
}

void GDevice::ApplyCardRules(u32 vendor, u32 device, u32 subsystem, const GUID& guid) {
    for (const CardVendorName* v = CardVendorNames; v->vendor != GHW_RULES_END; v++)
        if (v->vendor == vendor && v->logLine) Ghw_Log("%s", v->logLine);

    for (const CardRecognitionRule* r = CardRecognitionRules; r->vendor != GHW_RULES_END; r++) {
        if (r->vendor != vendor || (r->device != GHW_ANY && r->device != device)) continue;
        // A zero notSubsystem excludes nothing; otherwise the row is skipped for exactly that
        // subsystem id.
        if (r->notSubsystem && subsystem == r->notSubsystem) continue;
        // A zero count means any driver. Otherwise the driver's id must equal one entry in the
        // range, which has to stay inside Ghw_DriverGuids.
        if (r->guidCount) {
            bool found = false;
            for (u32 i = r->guidFirst; i < r->guidFirst + r->guidCount; i++)
                if (sameGuid(guid, Ghw_DriverGuids[i])) found = true;
            if (!found) continue;
        }
        if (r->logLine) Ghw_Log("%s", r->logLine);
        if (r->flags & GHW_CARD_TEXOPCAPS_OFF) m_bTexOpCapsOff = 1;
        if (r->flags & GHW_CARD_NO_TWO_STAGE_SEARCH) m_bNoTwoStageSearch = 1;
        if (r->flags & GHW_CARD_NO_STAGE1_CURRENT) m_bNoStage1Current = 1;
        if (r->flags & GHW_CARD_CAPS18_OFF) m_bCaps18Off = 1;
        if (r->flags & GHW_CARD_CAPS21_OFF) m_bCaps21Off = 1;
        if (r->flags & GHW_CARD_16BIT_TEXTURES) m_b16BitTextures = 1;
        if (r->texClamp) m_nTexClamp = r->texClamp;
        // Later rows win: for 0x121A, 0x0002 a matching driver id replaces ForcedTable3dfx2 with
        // ForcedTable3dfx2b.
        if (r->forced) m_pForcedPermutations = r->forced;
    }
}

const char* GDevice::GetDriverVersion(u32 adapter) {
    static char text[64];
    if (!m_pD3D || adapter >= m_adapterCount) return nullptr;
    D3DADAPTER_IDENTIFIER8 id{};
    if (FAILED(m_pD3D->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id))) return nullptr;
    // The version is four 16-bit parts, two in each half. High 0x0004000C and low 0x00010C0C print
    // as 4.12.1.3084. The text sits in a static buffer that the next successful call overwrites.
    const u32 high = static_cast<u32>(id.DriverVersion.HighPart), low = id.DriverVersion.LowPart;
    std::snprintf(text, sizeof text, "%ld.%ld.%ld.%ld", static_cast<long>(high >> 16), static_cast<long>(high & 0xFFFF),
                  static_cast<long>(low >> 16), static_cast<long>(low & 0xFFFF));
    return text;
}

// The words are cleared before any query, so a failed call with a valid pointer leaves all zeros.
// A missing Direct3D object is reported as a bad adapter.
int GDevice::GetCaps(GhwCaps* caps, u32 adapter) {
    if (!caps) return GHW_FAIL;
    *caps = GhwCaps{};
    if (!m_pD3D || adapter >= m_adapterCount) return GHW_ERR_BAD_ADAPTER;
    D3DCAPS8 c{};
    if (FAILED(m_pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &c))) return GHW_FAIL;
    const bool inUse = m_pDevice && adapter == m_adapter;
    u32* w = caps->words;
    w[GHWCAPS_ONE0] = 1;
    w[GHWCAPS_ONE1] = 1;
    // Drivers may report 0 for a limit, so usable minimums stand in: 256 for size, 8 for aspect
    // ratio and 1 for textures.
    w[GHWCAPS_MAX_TEX_WIDTH] = c.MaxTextureWidth ? c.MaxTextureWidth : 256;
    w[GHWCAPS_MAX_TEX_HEIGHT] = c.MaxTextureHeight ? c.MaxTextureHeight : 256;
    if (m_nTexClamp) {
        // The clamp only lowers: with a clamp of 256, a reported 2048 becomes 256 and 128 stays
        // 128.
        if (w[GHWCAPS_MAX_TEX_WIDTH] > m_nTexClamp) w[GHWCAPS_MAX_TEX_WIDTH] = m_nTexClamp;
        if (w[GHWCAPS_MAX_TEX_HEIGHT] > m_nTexClamp) w[GHWCAPS_MAX_TEX_HEIGHT] = m_nTexClamp;
    }
    w[GHWCAPS_MAX_TEX_ASPECT] = c.MaxTextureAspectRatio ? c.MaxTextureAspectRatio : 8;
    w[GHWCAPS_MAX_TEXTURES] = c.MaxSimultaneousTextures ? c.MaxSimultaneousTextures : 1;
    w[GHWCAPS_TEXOP_DISABLE] = (c.TextureOpCaps & 5) && !m_bTexOpCapsOff ? 1 : 0;
    // Holds the capability bit itself instead of 1, so test it for non-zero.
    w[GHWCAPS_NONLOCAL_TEXTURES] = c.DevCaps & D3DDEVCAPS_TEXTURENONLOCALVIDMEM;
    w[GHWCAPS_TEXTURE_MEMORY] = m_pDevice ? m_nTexMem : 0;
    w[GHWCAPS_WINDOWS2000] = m_osId == 4 ? 1 : 0;
    w[GHWCAPS_TLVERTEX] = (c.DevCaps & D3DDEVCAPS_DRAWPRIMTLVERTEX) ? 1 : 0;
    w[GHWCAPS_DRAWPRIMITIVES2] = (c.DevCaps & D3DDEVCAPS_DRAWPRIMITIVES2) ? 1 : 0;
    w[GHWCAPS_DRAWPRIMITIVES2EX] = (c.DevCaps & D3DDEVCAPS_DRAWPRIMITIVES2EX) ? 1 : 0;
    w[GHWCAPS_STREAMS] = c.MaxStreams ? 1 : 0;
    if (inUse) {
        w[GHWCAPS_WHQL] = m_bWhql ? 1 : 0;
    } else {
        D3DADAPTER_IDENTIFIER8 id{};
        // Only the device's own adapter has a stored WHQL result; for another one the identifier
        // is read here, and a failed read counts as uncertified.
        w[GHWCAPS_WHQL] = SUCCEEDED(m_pD3D->GetAdapterIdentifier(adapter, 0, &id)) && id.WHQLLevel ? 1 : 0;
    }
    w[GHWCAPS_HW_TNL] = (c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
    // The low 16 bits hold the major and minor version, while the high half is a type marker that
    // can be set even without support. 0xFFFE0101 leaves 0x0101, and 0xFFFE0000 leaves 0.
    w[GHWCAPS_VERTEX_SHADERS] = (c.VertexShaderVersion & 0xFFFF) && c.MaxVertexShaderConst ? 1 : 0;
    w[GHWCAPS_PIXEL_SHADERS] = (c.PixelShaderVersion & 0xFFFF) ? 1 : 0;
    w[GHWCAPS_CARD18] = m_bCaps18Off ? 0 : 1;
    w[GHWCAPS_AA_MODES] = inUse ? CheckAAModes(adapter, m_presentParams.BackBufferFormat, m_presentParams.Windowed) : 0;
    w[GHWCAPS_GAMMA] = (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA) ? 1 : 0;
    w[GHWCAPS_CARD21] = m_bCaps21Off ? 0 : 1;
    w[GHWCAPS_FOG_TABLE] = (c.RasterCaps & D3DPRASTERCAPS_FOGTABLE) ? 1 : 0;
    w[GHWCAPS_W_FOG] = (c.RasterCaps & D3DPRASTERCAPS_WFOG) ? 1 : 0;
    return GHW_OK;
}

int GDevice::ApplyStates() {
    // The order in which slots are sent; each slot from 0 to 16 appears once.
    static const u8 kOrder[GHW_SS_SLOTS] = {0, 1, 3, 2, 4, 13, 16, 5, 6, 9, 10, 7, 11, 8, 12, 14, 15};
    IDirect3DDevice8* dev = m_pDevice;
    if (!dev) return GHW_OK;
    GhwStateShadow& s = m_shadow;
    for (u8 slot : kOrder) {
        const u32 v = s.desired[slot];
        // Without force, a slot is skipped when its wanted value equals the last one sent, so
        // repeated calls with nothing changed make no device calls.
        if (!s.force && v == s.sent[slot]) continue;
        // Without stencil bits in the depth format there is nothing for these states to act on.
        if (slot == GHW_SS_STENCIL && !m_stencilBits) continue;
        switch (slot) {
            case GHW_SS_ZWRITE: sendState(dev, D3DRS_ZWRITEENABLE, v != 0); break;
            // Turning the test off uses the ALWAYS comparison and leaves the depth buffer enabled,
            // because disabling it in Direct3D would stop depth writes too.
            case GHW_SS_ZTEST: sendState(dev, D3DRS_ZFUNC, v ? m_zFunc : DWORD(D3DCMP_ALWAYS)); break;
            case GHW_SS_ALPHATEST: sendState(dev, D3DRS_ALPHATESTENABLE, v != 0); break;
            case GHW_SS_FOG: sendState(dev, D3DRS_FOGENABLE, v != 0); break;
            case GHW_SS_SPECULAR: sendState(dev, D3DRS_SPECULARENABLE, v != 0); break;
            case GHW_SS_TEXFACTOR: sendState(dev, D3DRS_TEXTUREFACTOR, v); break;
            case GHW_SS_FOGCOLOR: sendState(dev, D3DRS_FOGCOLOR, v); break;
            case GHW_SS_CULL: sendState(dev, D3DRS_CULLMODE, v); break;
            case GHW_SS_STENCIL: {
                // Modes outside the table (an unchecked override value) send nothing.
                if (v >= 6) break;
                sendState(dev, D3DRS_STENCILFUNC, kStencilModes[v].func);
                sendState(dev, D3DRS_STENCILREF, 0);
                sendState(dev, D3DRS_STENCILMASK, 0xFFFFFFFF);
                if (v == 0) sendState(dev, D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
                sendState(dev, D3DRS_STENCILFAIL, kStencilModes[v].op);
                sendState(dev, D3DRS_STENCILPASS, kStencilModes[v].op);
                break;
            }
            default:
                // Four consecutive slots map to texture stages 0 to 3, so the offset from the
                // first slot is the stage. The clamp slots below work the same way.
                if (slot >= GHW_SS_FILTER0 && slot < GHW_SS_FILTER0 + 4) {
                    const DWORD f = v ? D3DTEXF_LINEAR : D3DTEXF_POINT;
                    sendStage(dev, slot - GHW_SS_FILTER0, D3DTSS_MAGFILTER, f);
                    sendStage(dev, slot - GHW_SS_FILTER0, D3DTSS_MINFILTER, f);
                } else if (slot >= GHW_SS_CLAMP0 && slot < GHW_SS_CLAMP0 + 4) {
                    const DWORD a = v ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
                    sendStage(dev, slot - GHW_SS_CLAMP0, D3DTSS_ADDRESSU, a);
                    sendStage(dev, slot - GHW_SS_CLAMP0, D3DTSS_ADDRESSV, a);
                }
                break;
        }
    }
    // Copies every slot, including a skipped stencil value, so a skipped value is not tried again
    // until it changes or force is set.
    std::memcpy(s.sent, s.desired, sizeof s.sent);
    s.force = 0;
    return GHW_OK;
}

int GDevice::Reset() {
    if (!m_pDevice) return GHW_FAIL;
    Ghw_Log("Resetting device....\n");
    if (m_preReset) m_preReset();
    // Direct3D 8 refuses to reset while resources in default video memory still exist, so their
    // owners let go first. They are restored below in the opposite order: cubes, targets, then
    // fonts.
    GFont_ResetHookLost();
    GTarget_ReleaseAll();
    GEnvCube_ReleaseAll();
    // Works on a copy because Reset may write to the parameters, and m_presentParams has to stay
    // usable for the next attempt.
    D3DPRESENT_PARAMETERS pp = m_presentParams;
    // On failure the resources stay released and the second callback does not run. The device
    // pointer is kept, so Reset can be called again.
    if (FAILED(m_pDevice->Reset(&pp))) return GHW_FAIL;
    // A reset returns the device to default states, so the remembered stage settings no longer
    // describe it.
    GStage_ForgetLastSent();
    m_pDevice->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
    GEnvCube_RestoreAll();
    GTarget_RestoreAll();
    GFont_ResetHookRestored();
    if (m_postReset) m_postReset();
    return GHW_OK;
}

int GDevice::Destroy() {
    Ghw_Log("Destroying device....\n");
    if (m_pDevice) m_pDevice->Release();
    // Clearing the pointer lets CreateDevice run again and makes ApplyStates do nothing. The
    // Direct3D object survives until Ghw_ReleaseD3D.
    m_pDevice = nullptr;
    return GHW_OK;
}
