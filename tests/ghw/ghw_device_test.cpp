// Device creation, the format search, the card rules on a scripted adapter, the
// capability record, the state shadow and the gamma ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw_fixture.h"

namespace {

// Checks device start-up and device state against two backends: a scripted Direct3D that gives the
// answers a test sets and records what it was asked, and a real device whose state calls are
// traced. A start-up test scripts the card, starts through Init, then compares the recorded format
// checks and creation parameters with the log. The card rules are also run on their own from a
// table of identifiers. The state and gamma tests change values through the layer and read back
// what reached the device. The tests share the globals Ghw, Ghw_Device and Ghw_Layer, so a script
// has to be in place before the call that consults it.
class GhwDevice : public GhwTest {};

// Starts on adapter 0 with a depth buffer, no window mode and no multisampling, and hands back
// Init's result so that a test can expect a refusal. It does not create the Direct3D object: the
// caller must have run Ghw_CreateD3D, or Init answers GHW_ERR_NO_D3D.
int initFullscreen(HWND w, u32 width, u32 height, u32 bits) {
    Ghw_FillInterface(&Ghw);
    return Ghw.Init(nullptr, w, 0, width, height, 1, 0, bits, 0);
}

// --- format search ---

TEST_F(GhwDevice, WindowedCreationSkipsTheFullScreenRowsAndFallsBackTo16Bit) {
    FakeD3D& f = useFakeD3D();
    // Refusing every combination makes the search run to its end, so the recorded checks are the
    // complete list of rows a windowed request visits.
    f.deviceType = [](D3DFORMAT, D3DFORMAT, BOOL) { return false; };
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    EXPECT_EQ(initWindowed(64, 48), GHW_FAIL);
    // An entry holds the display format, the back buffer format and the windowed flag. Equal
    // neighbours are separate table rows: they differ in the depth format, which the device type
    // check is not given.
    const std::vector<std::string> want = {
        // 32-bit rows 2, 4, 6, 8, 10, 12, then the 16-bit rows a window can show.
        "X8R8G8B8 X8R8G8B8 1", "X8R8G8B8 X8R8G8B8 1", "X8R8G8B8 X8R8G8B8 1", "X8R8G8B8 X8R8G8B8 1",
        "X8R8G8B8 X8R8G8B8 1", "X8R8G8B8 X8R8G8B8 1", "R5G6B5 R5G6B5 1",     "R5G6B5 R5G6B5 1",
        "X1R5G5B5 X1R5G5B5 1", "X1R5G5B5 X1R5G5B5 1", "X4R4G4B4 X4R4G4B4 1", "X4R4G4B4 X4R4G4B4 1",
    };
    EXPECT_EQ(f.typeChecks, want);
    std::string log = logText();
    EXPECT_NE(log.find("CreateDevice:  device:0   64x48  Z  Windowed  32bpp  aa0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Testing display format:   D3DFMT_X8R8G8B8  D3DFMT_X8R8G8B8  D3DFMT_D24X4S4\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Unable to find any valid display combinations\r\n"), std::string::npos);
    // A search without a match must stop before CreateDevice and leave neither a device nor the
    // initialised mark behind.
    EXPECT_TRUE(f.createBehaviours.empty());
    EXPECT_EQ(Ghw_GetDevice(), nullptr);
    EXPECT_EQ(Ghw_Layer.initialised, 0);
}

// The device type check passes by default here, so only the depth format decides. The stencil bits
// must come from the row that was taken: D32 has no stencil, hence 0, although the rows tried
// earlier with D24S8 or D24X4S4 would have carried some.
TEST_F(GhwDevice, TheFirstWorkingRowIsTakenWithItsStencilBits) {
    FakeD3D& f = useFakeD3D();
    // The card has neither D24S8 nor D24X4S4: the window's D32 row is next.
    f.depthFormat = [](D3DFORMAT d) { return d != D3DFMT_D24S8 && d != D3DFMT_D24X4S4; };
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    ASSERT_EQ(f.createParams.size(), 1u);
    const D3DPRESENT_PARAMETERS& pp = f.createParams[0];
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D32);
    EXPECT_EQ(pp.EnableAutoDepthStencil, TRUE);
    // A window without multisampling uses the copy swap effect; the full-screen and multisampled
    // cases further down expect discard instead.
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.Windowed, TRUE);
    EXPECT_EQ(f.createBehaviours[0], DWORD(D3DCREATE_MIXED_VERTEXPROCESSING));
    EXPECT_EQ(Ghw_Device.m_stencilBits, 0);
    EXPECT_EQ(Ghw_Device.m_displayFormat, D3DFMT_X8R8G8B8);
    std::string log = logText();
    EXPECT_NE(log.find("Found valid display combination\r\nMST: 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Driver version: 4.13.1.2717\r\nWHQL certified driver\r\n"), std::string::npos);
    // The identifier is logged as one long and two short groups and then eight single bytes,
    // followed by a closing rule of 64 dashes.
    EXPECT_NE(log.find("GUID:       01234567-89AB-CDEF-01-02-03-04-05-06-07-08\r\n" + std::string(64, '-')),
              std::string::npos);
}

TEST_F(GhwDevice, A16BitRequestNeverTriesThe32BitTableButA32BitOneFallsBack) {
    FakeD3D& f = useFakeD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    // Only 32-bit displays would work, so a 16-bit request that strayed into the 32-bit table
    // would find a row and reach device creation. The ten checks of the 16-bit table all fail
    // instead.
    f.deviceType = [](D3DFORMAT display, D3DFORMAT, BOOL) { return display == D3DFMT_X8R8G8B8; };
    EXPECT_EQ(initFullscreen(window(), 64, 48, 16), GHW_FAIL);
    ASSERT_EQ(f.typeChecks.size(), 10u);
    for (const std::string& c : f.typeChecks) EXPECT_EQ(c.find("X8R8G8B8"), std::string::npos) << c;

    f.typeChecks.clear();
    // The counter makes that many CreateDevice calls fail. Creation tries two kinds of vertex
    // processing, so 2 refuses both and Init fails only after its parameters have been recorded.
    f.createFailures = 2;  // full screen is not created here, only asked for
    f.deviceType = [](D3DFORMAT display, D3DFORMAT bb, BOOL) {
        return display == D3DFMT_X1R5G5B5 && bb == D3DFMT_A1R5G5B5;
    };
    EXPECT_EQ(initFullscreen(window(), 64, 48, 24), GHW_FAIL);  // 24 counts as 32
    // Full screen goes through all twelve 32-bit rows, where a window uses only six. The third row
    // of the 16-bit table is the first with an A1R5G5B5 back buffer on an X1R5G5B5 display, so the
    // search stops at 12 + 3 = 15 checks.
    EXPECT_EQ(f.typeChecks.size(), 12u + 3u);
    ASSERT_EQ(f.createParams.size(), 2u);
    EXPECT_EQ(f.createParams[0].BackBufferFormat, D3DFMT_A1R5G5B5);
    EXPECT_EQ(f.createParams[0].AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(f.createParams[0].SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(f.createParams[0].FullScreen_PresentationInterval, UINT(D3DPRESENT_INTERVAL_ONE));
    // Mixed vertex processing first, then software; both refused is logged.
    EXPECT_EQ(f.createBehaviours, (std::vector<DWORD>{D3DCREATE_MIXED_VERTEXPROCESSING,
                                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
    EXPECT_NE(logText().find("Failed to initialize...  (8876086A)\r\n"), std::string::npos) << logText();
}

// One refusal uses up the mixed attempt, and the software attempt that follows must succeed and
// leave a usable device.
TEST_F(GhwDevice, SoftwareVertexProcessingIsTheFallback) {
    FakeD3D& f = useFakeD3D();
    f.createFailures = 1;
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    EXPECT_EQ(f.createBehaviours, (std::vector<DWORD>{D3DCREATE_MIXED_VERTEXPROCESSING,
                                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
    EXPECT_NE(Ghw_GetDevice(), nullptr);
}

// The width limit is tested ahead of the format search. Both calls return GHW_FAIL, so the result
// alone cannot tell them apart: the recorded checks do. At 1280 there are none, while at 1024 the
// search runs and the failure comes from the two refused creations.
TEST_F(GhwDevice, WideFullScreenNeedsHardwareTransformBeforeAnyFormatIsTested) {
    FakeD3D& f = useFakeD3D();
    f.devCapsOff = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    EXPECT_EQ(initFullscreen(window(), 1280, 1024, 32), GHW_FAIL);
    EXPECT_TRUE(f.typeChecks.empty());
    EXPECT_TRUE(f.createBehaviours.empty());
    f.createFailures = 2;
    EXPECT_EQ(initFullscreen(window(), 1024, 768, 32), GHW_FAIL);  // 1024 is still fine
    EXPECT_FALSE(f.typeChecks.empty());
}

TEST_F(GhwDevice, MultisamplingIsAskedOnlyWhereTheCardHasIt) {
    FakeD3D& f = useFakeD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    f.multisampleMask = 1u << 2;
    // Bit n of the result stands for sample type n. Bit 1 is added once some real type is
    // available: a card with type 2 gives 0x4 + 0x2 = 0x6, and one with types 2 and 4 gives 0x14 +
    // 0x2 = 0x16. With no type at all, bit 1 stays clear too.
    EXPECT_EQ(Ghw_Device.CheckAAModes(0, D3DFMT_X8R8G8B8, TRUE), 0x6u);
    f.multisampleMask = (1u << 2) | (1u << 4);
    EXPECT_EQ(Ghw_Device.CheckAAModes(0, D3DFMT_X8R8G8B8, TRUE), 0x16u);
    f.multisampleMask = 0;
    EXPECT_EQ(Ghw_Device.CheckAAModes(0, D3DFMT_X8R8G8B8, TRUE), 0u);
    // A plain "not available" is an ordinary answer and leaves no log line. Only a different error
    // code, as scripted next, is reported, and it still yields an empty mask.
    EXPECT_EQ(logText().find("Error checking AA modes."), std::string::npos);
    f.multisampleError = D3DERR_INVALIDCALL;
    EXPECT_EQ(Ghw_Device.CheckAAModes(0, D3DFMT_X8R8G8B8, TRUE), 0u);
    EXPECT_NE(logText().find("Error checking AA modes.\r\n"), std::string::npos);

    // Four samples asked for on a card with only two: none are.
    f.multisampleError = D3DERR_NOTAVAILABLE;
    f.multisampleMask = 1u << 2;
    // The counter has to be set again before each start, because the two failed creations use it
    // up and a third call would succeed.
    f.createFailures = 2;
    EXPECT_EQ(initWindowed(64, 48, 32, 4), GHW_FAIL);
    EXPECT_EQ(f.createParams.back().MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(f.createParams.back().SwapEffect, D3DSWAPEFFECT_COPY);
    f.createFailures = 2;
    EXPECT_EQ(initWindowed(64, 48, 32, 2), GHW_FAIL);
    EXPECT_EQ(f.createParams.back().MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
    // Direct3D 8 allows multisampling only with the discard swap effect, so the effect has to
    // follow the sample type really used and not the one requested. The refused four-sample
    // request above therefore kept copy.
    EXPECT_EQ(f.createParams.back().SwapEffect, D3DSWAPEFFECT_DISCARD);
    f.createFailures = 2;
    EXPECT_EQ(initWindowed(64, 48, 32, 1), GHW_FAIL);  // type 1 means none
    EXPECT_EQ(f.createParams.back().MultiSampleType, D3DMULTISAMPLE_NONE);

    Ghw_ReleaseD3D();
    clearLog();
    // Without a Direct3D object the query must return an empty mask and log the reason instead of
    // calling through a null pointer.
    EXPECT_EQ(Ghw_Device.CheckAAModes(0, D3DFMT_X8R8G8B8, TRUE), 0u);
    EXPECT_NE(logText().find("m_pD3D not yet created in CheckAAModes\r\n"), std::string::npos);
}

// --- display modes and card rules ---

TEST_F(GhwDevice, DisplayModesFollowTheCardRuleOfTheFirstMatchingRow) {
    FakeD3D& f = useFakeD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    struct Case {
        u32 vendor, device, width, height, bits;
        int result;
    };
    // The scripted card accepts the formats by default, so GHW_FAIL here means that a rule refuses
    // the mode, and GHW_ERR_MODE_UNLISTED that no row lists it for this card. At 1600x1200x32, for
    // example, device 0x00A0 is refused, 0x0120 is unlisted and 0x0200 is accepted.
    const Case cases[] = {
        {0x10DE, 0x0101, 1280, 1024, 32, GHW_FAIL},
        {0x10DE, 0x0101, 800, 600, 32, GHW_OK},
        {0x10DE, 0x0101, 800, 600, 16, GHW_OK},
        {0x10DE, 0x0028, 1024, 768, 32, GHW_OK},
        {0x10DE, 0x00A0, 1600, 1200, 32, GHW_FAIL},
        {0x10DE, 0x0120, 1600, 1200, 32, GHW_ERR_MODE_UNLISTED},
        {0x10DE, 0x0120, 1280, 1024, 32, GHW_OK},
        {0x10DE, 0x0200, 1600, 1200, 32, GHW_OK},
        {0x10DE, 0x0104, 640, 480, 32, GHW_ERR_MODE_UNLISTED},
        {0x121A, 0x0001, 800, 600, 16, GHW_FAIL},
        {0x121A, 0x0005, 800, 600, 16, GHW_OK},
        {0x121A, 0x0005, 1024, 768, 16, GHW_FAIL},
        {0x121A, 0x0004, 1024, 768, 16, GHW_ERR_MODE_UNLISTED},
        {0x1002, 0x4742, 640, 480, 32, GHW_ERR_MODE_UNLISTED},
        {0x10DE, 0x0101, 1152, 864, 32, GHW_ERR_MODE_UNLISTED},
    };
    for (const Case& c : cases) {
        f.setCard(c.vendor, c.device);
        Ghw_ReleaseD3D();  // the identifier is kept per Direct3D object
        ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
        EXPECT_EQ(Ghw_CheckDisplayMode(0, c.width, c.height, c.bits), c.result)
            << std::hex << c.vendor << " " << c.device << std::dec << " " << c.width << "x" << c.height << "x"
            << c.bits;
    }

    // A listed mode with no working format is refused; the 16-bit table serves 16 bits.
    f.setCard(0x10DE, 0x0101);
    Ghw_ReleaseD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    // Accepts only 16-bit displays in full screen. The mode check has to use full-screen terms to
    // pass, and a 32-bit request has no row that works.
    f.deviceType = [](D3DFORMAT display, D3DFORMAT, BOOL windowed) {
        return display != D3DFMT_X8R8G8B8 && !windowed;
    };
    f.typeChecks.clear();
    EXPECT_EQ(Ghw_CheckDisplayMode(0, 800, 600, 32), GHW_FAIL);
    // Exactly twelve checks show that this query stays in the 32-bit table. Unlike Init, it does
    // not fall back to 16 bits, since it answers for the depth that was asked.
    EXPECT_EQ(f.typeChecks.size(), 12u);
    for (const std::string& c : f.typeChecks) EXPECT_EQ(c.back(), '0') << c;  // full-screen terms
    EXPECT_EQ(Ghw_CheckDisplayMode(0, 800, 600, 16), GHW_OK);
    // A refused mode needs no format test.
    f.typeChecks.clear();
    EXPECT_EQ(Ghw_CheckDisplayMode(0, 1280, 1024, 16), GHW_FAIL);
    EXPECT_TRUE(f.typeChecks.empty());
}

// The identifier is kept for the last adapter only. Two checks of adapter 0 cost one read, adapter
// 1 a second, and going back to adapter 0 a third. The last call asks for adapter 1 again, which
// needs a new read, so the scripted read error surfaces as GHW_FAIL.
TEST_F(GhwDevice, TheDisplayModeCheckReadsTheIdentifierOncePerAdapter) {
    FakeD3D& f = useFakeD3D();
    f.adapters = 2;
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    f.identityReads = 0;
    Ghw_CheckDisplayMode(0, 640, 480, 32);
    Ghw_CheckDisplayMode(0, 800, 600, 32);
    EXPECT_EQ(f.identityReads, 1);
    Ghw_CheckDisplayMode(1, 800, 600, 32);
    Ghw_CheckDisplayMode(0, 800, 600, 32);
    EXPECT_EQ(f.identityReads, 3);
    f.identityResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(Ghw_CheckDisplayMode(1, 800, 600, 32), GHW_FAIL);
}

// Valid adapter numbers run from 0 to the count minus one, so with two adapters the number 2 is
// the first bad one. Functions that return a status give GHW_ERR_BAD_ADAPTER, those that return
// text give null.
TEST_F(GhwDevice, AnAdapterNumberAtTheCountIsRefusedEverywhere) {
    FakeD3D& f = useFakeD3D();
    f.adapters = 2;
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    EXPECT_EQ(Ghw_GetAdapterCount(), 2u);
    u32 guid[4] = {};
    EXPECT_EQ(Ghw_GetAdapterGuid(2, guid), GHW_ERR_BAD_ADAPTER);
    EXPECT_EQ(Ghw_GetAdapterGuid(0, nullptr), GHW_ERR_BAD_ADAPTER);
    GhwCaps caps;
    // A leftover value shows that the record is zeroed even when the adapter is refused, so a
    // caller who ignores the result reads zeros.
    caps.words[3] = 77;
    EXPECT_EQ(Ghw_GetAdapterCaps(2, &caps), GHW_ERR_BAD_ADAPTER);
    for (u32 w : caps.words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(Ghw_GetAdapterCaps(0, nullptr), GHW_FAIL);
    EXPECT_EQ(Ghw_CheckDisplayMode(2, 640, 480, 32), GHW_ERR_BAD_ADAPTER);
    EXPECT_EQ(Ghw_GetAdapterName(2), nullptr);
    EXPECT_EQ(Ghw_Device.GetDriverVersion(2), nullptr);
    Ghw_FillInterface(&Ghw);
    EXPECT_EQ(Ghw.Init(nullptr, window(), 2, 64, 48, 1, 1, 32, 0), GHW_ERR_BAD_ADAPTER);

    EXPECT_STREQ(Ghw_GetAdapterName(1), "Scripted card");
    EXPECT_STREQ(Ghw_Device.GetDriverVersion(0), "4.13.1.2717");
    ASSERT_EQ(Ghw_GetAdapterGuid(1, guid), GHW_OK);
    // The GUID is handed out as four little-endian words of its memory. The two short groups 89AB
    // and CDEF share the second word as 0xCDEF89AB, and the bytes 01 02 03 04 read as 0x04030201.
    EXPECT_EQ(guid[0], 0x01234567u);
    EXPECT_EQ(guid[1], 0xCDEF89ABu);
    EXPECT_EQ(guid[2], 0x04030201u);
    EXPECT_EQ(guid[3], 0x08070605u);

    Ghw_ReleaseD3D();
    EXPECT_EQ(Ghw_GetAdapterGuid(0, guid), GHW_ERR_NOT_INITIALISED);
    EXPECT_EQ(Ghw_GetAdapterCount(), 0u);
    EXPECT_EQ(Ghw_GetAdapterName(0), nullptr);
    EXPECT_EQ(Ghw.Init(nullptr, window(), 0, 64, 48, 1, 1, 32, 0), GHW_ERR_NO_D3D);
}

// One row of the recognition table: the identifiers fed to the rules, then the flags, texture
// clamp, forced permutation table and log lines expected from them. The log text uses a bare
// newline, which the test widens to the log's CR LF.
struct CardCase {
    const char* what;
    u32 vendor, device, subsystem;
    int guid;  // index into the driver identifiers, -1 none
    u32 flags;
    u32 texClamp;
    const ForcedPermutation* forced;
    const char* log;
};

// Packs the six separate switches of the device into one mask, so that a single comparison catches
// a flag set by mistake as well as a missing one.
u32 cardFlags() {
    const GDevice& d = Ghw_Device;
    auto flag = [](int on, u32 bit) { return on ? bit : 0u; };
    return flag(d.m_bTexOpCapsOff, GHW_CARD_TEXOPCAPS_OFF) | flag(d.m_bNoTwoStageSearch, GHW_CARD_NO_TWO_STAGE_SEARCH) |
           flag(d.m_bNoStage1Current, GHW_CARD_NO_STAGE1_CURRENT) | flag(d.m_bCaps18Off, GHW_CARD_CAPS18_OFF) |
           flag(d.m_bCaps21Off, GHW_CARD_CAPS21_OFF) | flag(d.m_b16BitTextures, GHW_CARD_16BIT_TEXTURES);
}

TEST_F(GhwDevice, CardRecognitionSetsTheFlagsOfEachCard) {
    constexpr u32 T = GHW_CARD_TEXOPCAPS_OFF, N = GHW_CARD_NO_TWO_STAGE_SEARCH, S = GHW_CARD_NO_STAGE1_CURRENT;
    // Some rows differ in one input only. Driver identifier 2 brings a clamp of 256 on device
    // 0x0103 but none on 0x0102; identifier 5 swaps the forced table of 3dfx device 2; subsystem
    // 0x01001092 removes the stage 1 flag from Intel 0x7800.
    const CardCase cases[] = {
        {"unknown", 0x5333, 0x8A22, 0, -1, 0, 0, nullptr, ""},
        {"nv 20", 0x10DE, 0x0020, 0, -1, 0, 0, nullptr, "VENDOR_NVIDIA\n"},
        {"nv 20 G1", 0x10DE, 0x0020, 0, 1, 0, 256, nullptr, "VENDOR_NVIDIA\n"},
        {"nv 101", 0x10DE, 0x0101, 0, -1, GHW_CARD_CAPS18_OFF, 0, nullptr, "VENDOR_NVIDIA\n"},
        {"nv 103 G2", 0x10DE, 0x0103, 0, 2, GHW_CARD_CAPS18_OFF, 256, nullptr, "VENDOR_NVIDIA\n"},
        {"nv 102", 0x10DE, 0x0102, 0, 2, 0, 0, nullptr, "VENDOR_NVIDIA\n"},
        {"nv 111", 0x10DE, 0x0111, 0, -1, GHW_CARD_CAPS21_OFF, 0, nullptr, "VENDOR_NVIDIA\n"},
        {"3dfx 1", 0x121A, 0x0001, 0, -1, GHW_CARD_16BIT_TEXTURES | T | N, 256, nullptr, "VENDOR_3DFX\n"},
        {"3dfx 2", 0x121A, 0x0002, 0, -1, GHW_CARD_16BIT_TEXTURES | T | N, 256, ForcedTable3dfx2, "VENDOR_3DFX\n"},
        {"3dfx 2 G5", 0x121A, 0x0002, 0, 5, GHW_CARD_16BIT_TEXTURES | T | N, 256, ForcedTable3dfx2b,
         "VENDOR_3DFX\n"},
        {"3dfx 5", 0x121A, 0x0005, 0, -1, GHW_CARD_16BIT_TEXTURES | T | N | S, 256, ForcedTable3dfx5,
         "VENDOR_3DFX\nVOODOO3\n"},
        {"3dfx 9", 0x121A, 0x0009, 0, -1, GHW_CARD_16BIT_TEXTURES, 256, nullptr, "VENDOR_3DFX\n"},
        {"1142", 0x1142, 0x3210, 0, -1, T, 0, nullptr, ""},
        {"10d9", 0x10D9, 0x8626, 0, -1, T, 0, nullptr, ""},
        {"diamond", 0x1163, 0x0001, 0, -1, 0, 0, nullptr, "VENDOR_DIAMOND\n"},
        {"intel 7125", 0x8086, 0x7125, 0, -1, S, 0, nullptr, "VENDOR_INTEL\n"},
        {"intel 7800", 0x8086, 0x7800, 0x12345678, -1, S, 0, nullptr, "VENDOR_INTEL\n"},
        {"intel 7800 sub", 0x8086, 0x7800, 0x01001092, -1, 0, 0, nullptr, "VENDOR_INTEL\n"},
        {"ati 4742", 0x1002, 0x4742, 0, -1, T, 0, ForcedTableAti4742, "VENDOR_ATI\n"},
        {"ati 4c4d", 0x1002, 0x4C4D, 0, -1, 0, 0, ForcedTableAti4c4d, "VENDOR_ATI\n"},
        {"matrox", 0x102B, 0x0525, 0, -1, 0, 0, nullptr, "VENDOR_MATROX\n"},
        {"number9", 0x105D, 0x5348, 0, -1, 0, 0, nullptr, "VENDOR_NUMBER9\n"},
    };
    for (const CardCase& c : cases) {
        clearLog();
        // A fresh device for each row keeps flags and clamps of the previous card from leaking
        // into the next result.
        Ghw_Device = GDevice{};
        const GUID none{};
        Ghw_Device.ApplyCardRules(c.vendor, c.device, c.subsystem, c.guid < 0 ? none : Ghw_DriverGuids[c.guid]);
        std::string want;
        for (const char* p = c.log; *p; p++) want += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        std::string log = logText();
        // Finds the last operating system line and then the end of the dashed rule after it; what
        // follows is the text of the card rules. The 3 skips the final dash and the CR LF. If
        // either is absent, the text counts as empty.
        size_t body = log.find("-\r\n", log.rfind("OS_"));
        EXPECT_EQ(body == std::string::npos ? "" : log.substr(body + 3), want) << c.what;
        EXPECT_EQ(cardFlags(), c.flags) << c.what;
        EXPECT_EQ(Ghw_Device.m_nTexClamp, c.texClamp) << c.what;
        EXPECT_EQ(Ghw_Device.m_pForcedPermutations, c.forced) << c.what;
    }
}

// The card reports NVIDIA ids, but its driver identifier is the first in the list, which replaces
// them with 3dfx device 2 before the rules run. The forced table and the 256 clamp of that card
// must follow, while the log still shows the driver's own identifier.
TEST_F(GhwDevice, DeviceCreationRecognisesTheCardAndTheFirstDriverIdOverridesTheIds) {
    FakeD3D& f = useFakeD3D();
    f.setCard(0x10DE, 0x0020, 0, &Ghw_DriverGuids[0], 0);
    f.dxt3 = false;
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    std::string log = logText();
    EXPECT_NE(log.find("Approx Tex Mem: "), std::string::npos);
    EXPECT_NE(log.find("Vendor: 121A   Device:    2\r\nVENDOR_3DFX\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("non-WHQL certified driver\r\n"), std::string::npos);
    EXPECT_NE(log.find("GUID:       D7B70EE0-4340-11CF-7D-63-01-20-A5-C2-C9-35\r\n"), std::string::npos);
    EXPECT_EQ(Ghw_Device.m_pForcedPermutations, ForcedTable3dfx2);
    EXPECT_EQ(Ghw_Device.m_nTexClamp, 256u);
    EXPECT_EQ(Ghw_Device.m_bDxt3, 0);
    EXPECT_EQ(Ghw_Device.m_bWhql, 0);
    EXPECT_GT(Ghw_Device.m_nTexMem, 0u);

    // The capability record shows the card's clamps and switches.
    GhwCaps caps;
    ASSERT_EQ(Ghw.GetCaps(&caps), GHW_OK);
    const u32* w = caps.words;
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[GHWCAPS_MAX_TEX_WIDTH], 256u);
    EXPECT_EQ(w[GHWCAPS_MAX_TEX_HEIGHT], 256u);
    EXPECT_EQ(w[GHWCAPS_TEXOP_DISABLE], 0u);  // forced off on this card
    EXPECT_EQ(w[GHWCAPS_TEXTURE_MEMORY], Ghw_Device.m_nTexMem);
    EXPECT_EQ(w[GHWCAPS_HW_TNL], 1u);
    EXPECT_EQ(w[GHWCAPS_STREAMS], 1u);
    EXPECT_EQ(w[GHWCAPS_WHQL], 0u);
    // These two words are the inverse of the device's "off" switches. This card sets neither
    // switch, so both read 1.
    EXPECT_EQ(w[GHWCAPS_CARD18], 1u);
    EXPECT_EQ(w[GHWCAPS_CARD21], 1u);
    EXPECT_EQ(w[GHWCAPS_GAMMA], 1u);
    EXPECT_EQ(w[GHWCAPS_FOG_TABLE], 1u);
    EXPECT_EQ(w[GHWCAPS_AA_MODES], 0u);
}

// Texture memory and the multisample mask belong to the created device. They read 0 before there
// is one, and the mask stays 0 for an adapter other than the device's. Certification comes from
// the queried adapter's own identifier, so adapter 1 reports 0 while adapter 0 reports 1.
TEST_F(GhwDevice, CapsOfAnotherAdapterTakeItsOwnCertificationAndNoMultisampleMask) {
    FakeD3D& f = useFakeD3D();
    f.adapters = 2;
    f.setCard(0x10DE, 0x0101);
    f.multisampleMask = 1u << 4;
    f.whqlOtherAdapters = 0;
    GhwCaps caps;
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    ASSERT_EQ(Ghw_GetAdapterCaps(0, &caps), GHW_OK);  // before a device: no memory, no mask
    EXPECT_EQ(caps.words[GHWCAPS_TEXTURE_MEMORY], 0u);
    EXPECT_EQ(caps.words[GHWCAPS_AA_MODES], 0u);
    EXPECT_EQ(caps.words[GHWCAPS_WHQL], 1u);
    EXPECT_EQ(caps.words[GHWCAPS_TEXOP_DISABLE], 1u);
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    ASSERT_EQ(Ghw_GetAdapterCaps(0, &caps), GHW_OK);
    // Type 4 is bit 4, and bit 1 is added beside it: 0x10 + 0x02 = 0x12.
    EXPECT_EQ(caps.words[GHWCAPS_AA_MODES], 0x12u);
    EXPECT_EQ(caps.words[GHWCAPS_CARD18], 0u);  // NVIDIA 0x0101
    EXPECT_EQ(caps.words[GHWCAPS_WHQL], 1u);
    ASSERT_EQ(Ghw_GetAdapterCaps(1, &caps), GHW_OK);
    EXPECT_EQ(caps.words[GHWCAPS_AA_MODES], 0u);
    EXPECT_EQ(caps.words[GHWCAPS_WHQL], 0u);
}

// --- state shadow ---

TEST_F(GhwDevice, TheShadowSendsOnlyWhatChangedInItsOrder) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    GDevice& d = Ghw_Device;
    trace(true);
    d.ApplyStates();  // creation left the force flag: everything goes
    size_t all = pl_D3D8TraceCalls(dev()).size();
    // Each filter and each clamp costs two calls, and stencil mode 0 costs six, which gives 30 in
    // total.
    EXPECT_EQ(all, 8u + 6u + 8u + 8u);  // 8 render states, stencil mode 0, 4 filters and 4 clamps of two
    EXPECT_EQ(d.m_shadow.force, 0);

    trace(true);
    d.ApplyStates();
    EXPECT_TRUE(pl_D3D8TraceCalls(dev()).empty());

    // The slots are filled in a different order from the one expected below, because the sending
    // order is fixed by the shadow and not by the order of the changes.
    d.m_shadow.desired[GHW_SS_CULL] = D3DCULL_CCW;
    d.m_shadow.desired[GHW_SS_ZTEST] = 1;
    d.m_shadow.desired[GHW_SS_FILTER0 + 1] = 1;
    d.m_shadow.desired[GHW_SS_STENCIL] = 4;
    d.ApplyStates();
    std::vector<std::string> got;
    for (const PlD3DTraceCall& c : pl_D3D8TraceCalls(dev())) got.push_back(pl_D3D8TraceText(c));
    const std::vector<std::string> want = {
        "SetRenderState(0x17, 0x4)",                 // ZFUNC: the device's function
        "SetRenderState(0x16, 0x3)",                 // CULLMODE
        "SetTextureStageState(0x1, 0x10, 0x2)",      // stage 1 MAGFILTER LINEAR
        "SetTextureStageState(0x1, 0x11, 0x2)",      // MINFILTER
        "SetRenderState(0x38, 0x2)",                 // STENCILFUNC LESS
        "SetRenderState(0x39, 0x0)",                 // STENCILREF
        "SetRenderState(0x3a, 0xffffffff)",          // STENCILMASK
        "SetRenderState(0x35, 0x3)",                 // STENCILFAIL REPLACE
        "SetRenderState(0x37, 0x3)",                 // STENCILPASS
    };
    EXPECT_EQ(got, want);

    // Without stencil bits the stencil slot never reaches the device.
    d.m_stencilBits = 0;
    trace(true);
    d.m_shadow.desired[GHW_SS_STENCIL] = 1;
    d.ApplyStates();
    EXPECT_TRUE(pl_D3D8TraceCalls(dev()).empty());
    d.m_shadow.force = 1;
    d.ApplyStates();
    // The same forced pass as at the start, less the six stencil calls: 30 - 6 = 24.
    EXPECT_EQ(pl_D3D8TraceCalls(dev()).size(), 8u + 8u + 8u);
    // Render states 52 to 59 are Direct3D 8's stencil block, from the enable switch to the write
    // mask.
    for (const PlD3DTraceCall& c : traced("SetRenderState")) EXPECT_FALSE(c.args[0] >= 52 && c.args[0] <= 59);
    // An unchecked stencil mode sends nothing rather than reading past the table.
    d.m_stencilBits = 8;
    d.m_shadow.desired[GHW_SS_STENCIL] = 9;
    trace(true);
    d.ApplyStates();
    EXPECT_TRUE(pl_D3D8TraceCalls(dev()).empty());
}

TEST_F(GhwDevice, BeginSceneForcesTheWholeShadowOnce) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    // Clears the force flag that creation left, so that the flag seen after BeginScene can only
    // come from BeginScene.
    Ghw_Device.ApplyStates();
    ASSERT_EQ(Ghw.BeginScene(), GHW_OK);
    EXPECT_EQ(Ghw_Device.m_shadow.force, 1);
    Ghw.SetFogColor(0x00123456);
    trace(true);
    Ghw_Device.ApplyStates();
    // 30 is the full set counted in the previous test. The fog colour was set after BeginScene, so
    // the forced pass must leave the new colour on the device and not bring back an older one.
    EXPECT_EQ(traced("SetRenderState").size() + traced("SetTextureStageState").size(), 30u);
    DWORD fog = 0;
    dev()->GetRenderState(D3DRS_FOGCOLOR, &fog);
    EXPECT_EQ(fog, 0x00123456u);
    Ghw.EndScene();
}

// --- gamma ---

TEST_F(GhwDevice, GammaOneIsTheIdentityRampAndBadGammasAreClamped) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    Ghw_SetGamma(1.0f);
    D3DGAMMARAMP r{};
    dev()->GetGammaRamp(&r);
    for (int i = 0; i < 256; i++) {
        // Multiplying by 257 spreads 0..255 exactly over 0..65535, since 255 * 257 = 65535.
        ASSERT_EQ(r.red[i], i * 257) << i;
        ASSERT_EQ(r.green[i], i * 257);
        ASSERT_EQ(r.blue[i], i * 257);
    }
    EXPECT_NE(logText().find("Setting Gamma to 1.000000\r\n"), std::string::npos);

    Ghw_SetGamma(2.0f);
    dev()->GetGammaRamp(&r);
    EXPECT_EQ(r.red[0], 0);
    EXPECT_EQ(r.red[255], 65535);
    // The curve is 65535 * (i / 255)^gamma, cut to a whole number. For i = 128 and gamma 2 that is
    // 65535 / 65025 * 16384, or 16512.
    EXPECT_EQ(r.red[128], u16(65535.0 / 65025.0 * 16384.0));
    for (int i = 1; i < 256; i++) EXPECT_LE(r.red[i - 1], r.red[i]);

    u16 lowest[256], bad[256];
    Ghw_GammaRamp(0.5f, lowest);
    // Zero, negative values and NaN all have to give the ramp of 0.5, the lowest gamma. NaN needs
    // its own care because every ordered comparison with it is false, so a plain "less than" test
    // would let it through.
    for (f32 g : {0.0f, -1.0f, -0.0f, std::numeric_limits<f32>::quiet_NaN(), -std::numeric_limits<f32>::infinity()}) {
        Ghw_GammaRamp(g, bad);
        EXPECT_EQ(std::memcmp(bad, lowest, sizeof bad), 0) << g;
    }
    // Past 16 the curve's top would overflow a float.
    u16 steepest[256], steep[256];
    // 255 to the 16th power is about 3.2e38, just under the largest float of about 3.4e38; one
    // power more no longer fits.
    Ghw_GammaRamp(16.0f, steepest);
    Ghw_GammaRamp(1e9f, steep);
    EXPECT_EQ(std::memcmp(steep, steepest, sizeof steep), 0);
    EXPECT_EQ(steep[255], 65535);
    EXPECT_EQ(steep[1], 0);
}

}  // namespace
