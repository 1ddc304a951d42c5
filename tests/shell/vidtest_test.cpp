// The video-card test: the card dialog driven by a headless script, on a scripted list of
// adapters; the resolution trials on the black window, the summary and the settings; and
// a display restart whose new mode the device refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/sys.h"
#include "core/text.h"
#include "fe_fixture.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "platform/d3d8/d3d8.h"
#include "platform/dialog/dialog.h"
#include "platform/testing/input.h"
#include "platform/testing/msgbox.h"
#include "shell/config.h"
#include "shell/fe.h"
#include "shell/main.h"
#include "shell/mnu.h"
#include "shell/options.h"
#include "shell/vidtest.h"
#include "tests/support/window_input.h"

namespace {

// A file that cannot be opened reads as an empty string, so a search in it finds nothing. Binary
// mode keeps the "\r\n" line ends that the settings checks match.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adapters of the test's making over the platform's own device: each its own name, PCI
// identity and driver identifier; the rest is the platform's first adapter. Creating a
// device of a refused back-buffer width fails.
class ScriptedCards final : public IDirect3D8 {
public:
    // An adapter's number is its position in the cards vector; the methods below refuse a number
    // past its end and pass valid ones to the real adapter 0.
    struct Card {
        std::string name;
        u32 vendor, device;
        GUID guid;
    };
    explicit ScriptedCards(IDirect3D8* real) : m_real(real) {}

    std::vector<Card> cards;
    // CreateDevice compares these with the back-buffer width alone, so a listed width fails at any
    // height and colour depth.
    std::vector<UINT> refusedWidths;
    // What the trials asked: size, full screen or not, and the style of the window.
    struct Creation {
        UINT width, height;
        BOOL windowed;
        HWND window;
        LONG windowStyle;
    };
    // Grows with each call that passes the argument check, refused widths included; a test clears
    // it before the step it wants to watch.
    std::vector<Creation> creations;

    UINT GetAdapterCount() override { return static_cast<UINT>(cards.size()); }
    HRESULT GetAdapterIdentifier(UINT a, DWORD flags, D3DADAPTER_IDENTIFIER8* p) override {
        if (a >= cards.size() || !p) return D3DERR_INVALIDCALL;
        // The real adapter fills the whole record first, so the fields not replaced below still
        // hold plausible values.
        HRESULT hr = m_real->GetAdapterIdentifier(0, flags, p);
        if (FAILED(hr)) return hr;
        snprintf(p->Description, sizeof p->Description, "%s", cards[a].name.c_str());
        p->VendorId = cards[a].vendor;
        p->DeviceId = cards[a].device;
        p->DeviceIdentifier = cards[a].guid;
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT a) override { return a < cards.size() ? m_real->GetAdapterModeCount(0) : 0; }
    HRESULT EnumAdapterModes(UINT a, UINT mode, D3DDISPLAYMODE* m) override {
        return a < cards.size() ? m_real->EnumAdapterModes(0, mode, m) : D3DERR_INVALIDCALL;
    }
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override {
        return a < cards.size() ? m_real->GetAdapterDisplayMode(0, m) : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override {
        return a < cards.size() ? m_real->CheckDeviceType(0, t, d, b, w) : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT f, DWORD u, D3DRESOURCETYPE r, D3DFORMAT c) override {
        return a < cards.size() ? m_real->CheckDeviceFormat(0, t, f, u, r, c) : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE m) override {
        return a < cards.size() ? m_real->CheckDeviceMultiSampleType(0, t, f, w, m) : D3DERR_INVALIDCALL;
    }
    HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT r, D3DFORMAT d) override {
        return a < cards.size() ? m_real->CheckDepthStencilMatch(0, t, f, r, d) : D3DERR_INVALIDCALL;
    }
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS8* caps) override {
        if (a >= cards.size()) return D3DERR_INVALIDCALL;
        HRESULT hr = m_real->GetDeviceCaps(0, t, caps);
        // The real device answers for adapter 0, so the ordinal is set to the number asked for;
        // otherwise each card would claim to be the first.
        if (SUCCEEDED(hr)) caps->AdapterOrdinal = a;
        return hr;
    }
    HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice8** out) override {
        // Cleared before any check, so a refused call leaves the caller with a null device rather
        // than an old pointer.
        if (out) *out = nullptr;
        if (a >= cards.size() || !pp) return D3DERR_INVALIDCALL;
        // Recorded before the refusal, so that failed tries count too, and before the real call,
        // which may change the window's style when it goes full screen.
        creations.push_back({pp->BackBufferWidth, pp->BackBufferHeight, pp->Windowed, pp->hDeviceWindow,
                             GetWindowLong(pp->hDeviceWindow, GWL_STYLE)});
        for (UINT w : refusedWidths)
            if (pp->BackBufferWidth == w) return D3DERR_NOTAVAILABLE;
        return m_real->CreateDevice(0, t, focus, behaviour, pp, out);
    }

private:
    IDirect3D8* m_real;
};

// Created by useCards and deleted by TearDown. It is a global because the creation hook is a plain
// function and has no other way to reach the fixture's cards.
ScriptedCards* g_cards = nullptr;
IDirect3D8* scriptedCreate(UINT sdk) { return sdk == D3D_SDK_VERSION ? g_cards : nullptr; }

// The number goes into both the first field and the last byte, so a mix-up at either end shows.
// For example, guidOf(3) is expected in the card list as "A0000003-1111-2222-0102030405060703".
GUID guidOf(u32 n) { return GUID{0xA0000000u + n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, static_cast<u8>(n)}}; }

// Longer than the 31 characters the settings keep, so one name checks both the full text in the
// dialog and the cut one in the settings. The cut falls after "Made", with the blank kept.
const char kFortyCharacters[] = "Forty Character Card Name Made For Tests";

// Runs the chooser headless with its transcript in the working folder. A test calls useCards
// first, then caps, which writes into the list that useCards has built, then script, and at last
// vidtest_Run or a menu button that leads to it.
class VideoTest : public FrontEnd {
protected:
    void SetUp() override {
        FrontEnd::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the rest would run on a half-built front end.
        if (HasFatalFailure()) return;
        const std::string strings = dir.file("gametext.bin");
        std::string log;
        ASSERT_EQ(test_RunDataTool("strtab compile \"" + std::string(GUNSHIP_SOURCE_DIR) +
                                       "/content/text/gametext.txt\" \"" + strings + "\"",
                                   &log),
                  0)
            << log;
        // Kept so that TearDown can put the earlier table back and free the one loaded here.
        savedStrings = main_GameStrings;
        main_GameStrings = text_LoadResourceNoGroup(strings.c_str());
        ASSERT_NE(main_GameStrings, nullptr);
        transcript = dir.file("dialogs.txt");
        setenv("GUNSHIP_DIALOG", "headless", 1);
        setenv("GUNSHIP_DIALOG_TRANSCRIPT", transcript.c_str(), 1);
        unsetenv("GUNSHIP_DIALOG_SCRIPT");
        // With a window size in the environment the display comes up windowed, while the trials
        // are expected to be full screen.
        unsetenv("GUNSHIP_WINDOW");
        // The restart follows the environment changes, so that the dialog layer works with the new
        // mode and transcript path.
        pl_DialogRestart();
        options_SoundPauseScale = 0;
        config_Loaded = 1;
    }
    void TearDown() override {
        // Taken down from the user to the used: the device, then the layer's Direct3D object, then
        // the scripted cards, and last the real object to which those cards forward their calls.
        // Deleting the cards earlier would leave the layer with a dangling pointer.
        if (Ghw_Device.m_pDevice) Ghw_Shutdown();
        if (Ghw_Device.m_pD3D) Ghw_ReleaseD3D();
        Ghw_Direct3DCreate = Direct3DCreate8;
        delete g_cards;
        g_cards = nullptr;
        if (real) real->Release();
        real = nullptr;
        // The comparison keeps the saved table from being freed when SetUp stopped before it
        // loaded one of its own.
        if (main_GameStrings && main_GameStrings != savedStrings) mem_FreeMem(main_GameStrings);
        main_GameStrings = savedStrings;
        vidtest_DeviceCount = 0;
        main_Display.deviceNumber = 0;
        options_SoundPauseScale = 100;
        unsetenv("GUNSHIP_DIALOG_SCRIPT");
        unsetenv("GUNSHIP_DIALOG_TRANSCRIPT");
        unsetenv("GUNSHIP_DIALOG");
        pl_DialogRestart();
        FrontEnd::TearDown();
    }

    // The graphics layer on these cards, and the card list built from them.
    ScriptedCards& useCards(const std::vector<ScriptedCards::Card>& cards) {
        // The layer lets go of its current device and Direct3D object before the hook is swapped;
        // an object kept from before would go on reporting the platform's own adapter instead of
        // the scripted ones.
        Ghw.Shutdown();
        Ghw_ReleaseD3D();
        if (!real) real = Direct3DCreate8(D3D_SDK_VERSION);
        g_cards = new ScriptedCards(real);
        g_cards->cards = cards;
        Ghw_Direct3DCreate = scriptedCreate;
        // Builds vidtest_Devices from the scripted adapters. It would overwrite capability words
        // set earlier, which is why the tests call caps afterwards.
        EXPECT_EQ(vidtest_InitDeviceList(), 1);
        return *g_cards;
    }

    // Each line names a dialog and the control to press in it, taken in order: 1102 and 1103 pick
    // the second and third card, 1 is OK and 2 is Cancel. The restart makes the new answers count
    // from the first line.
    void script(const std::string& lines) {
        const std::string path = dir.file("answers.txt");
        ASSERT_TRUE(test_WriteFile(path, lines));
        setenv("GUNSHIP_DIALOG_SCRIPT", path.c_str(), 1);
        pl_DialogRestart();
    }

    std::string dialogs() { return readFile(transcript); }
    // The line end is part of the search, so a text that merely begins with the expected line does
    // not match: "check VIDEO_TEST 1102 1" is not found in a line ending in 10.
    bool said(const std::string& line) { return dialogs().find(line + "\n") != std::string::npos; }

    // The capability words the report and the recommendation read.
    static void caps(u32 entry, u32 multitexture, u32 directX8, u32 tnl, u32 whql) {
        u32* w = vidtest_Devices[entry].caps.words;
        // The words the adapter really reported are wiped, so the report depends on the four set
        // below. The size is taken from the array itself, because w is just a pointer. Mind the
        // order: the last argument goes to word 14 and the one before it to word 15.
        memset(w, 0, sizeof vidtest_Devices[entry].caps.words);
        w[5] = multitexture;
        w[13] = directX8;
        w[14] = whql;
        w[15] = tnl;
    }

    std::string transcript;
    TextResource* savedStrings = nullptr;
    // Made at the first useCards call and released in TearDown, after the scripted cards that call
    // through it.
    IDirect3D8* real = nullptr;
};

TEST_F(VideoTest, FourCardsAreListedAsThreeAndTheScriptedChoiceIsStoredAndTested) {
    useCards({{"First Card", 0x1234, 0x0001, guidOf(1)},
              {"Second Card", 0x1234, 0x0002, guidOf(2)},
              {kFortyCharacters, 0x10DE, 0x0101, guidOf(3)},
              {"Fourth Card", 0x1234, 0x0004, guidOf(4)}});
    // The list has room for three cards: the fourth adapter is dropped and the first three keep
    // their order.
    ASSERT_EQ(vidtest_DeviceCount, 3u);
    EXPECT_STREQ(vidtest_Devices[2].name, kFortyCharacters);
    EXPECT_STREQ(vidtest_Devices[2].guid, "A0000003-1111-2222-0102030405060703");
    // The second card is the one with a current driver and two textures at once.
    caps(0, 1, 0, 0, 1);
    caps(1, 2, 1, 1, 1);
    caps(2, 1, 1, 0, 0);
    // Picks the third card although the second is recommended, so the checks can tell a stored
    // choice from a stored recommendation.
    script("VIDEO_TEST 1103\nVIDEO_TEST 1\n");
    // Device creations from before the run are dropped, so the list can prove that the run itself
    // made none.
    g_cards->creations.clear();
    ::testing::internal::CaptureStderr();
    // Message boxes are written to the error stream in this headless run, which is why it is
    // captured around the call.
    EXPECT_EQ(vidtest_Run(), 1);
    const std::string boxes = ::testing::internal::GetCapturedStderr();

    // The dialog as the procedure fills it: texts, the recommended card checked in bold.
    EXPECT_TRUE(said("title VIDEO_TEST \"Video card\"")) << dialogs();
    EXPECT_TRUE(said("text VIDEO_TEST 1206 \"Choose the video card the game will use.\""));
    EXPECT_TRUE(said("text VIDEO_TEST 1203 \"Video cards\""));
    EXPECT_TRUE(said("font VIDEO_TEST 1102 bold"));
    EXPECT_TRUE(said("check VIDEO_TEST 1102 1"));
    EXPECT_TRUE(said("text VIDEO_TEST 1204 \"Recommended: Second Card\""));
    EXPECT_TRUE(said("text VIDEO_TEST 1103 \"" + std::string(kFortyCharacters) + "\""));
    // The recommended card is selected when the dialog opens, so its report appears before any
    // button is pressed.
    EXPECT_TRUE(said("text VIDEO_TEST 1201 \"\\r\\nSecond Card:\\r\\n\\r\\nThis card meets the game's needs.\\r\\n\""));
    // The third card chosen: its report, then OK.
    EXPECT_TRUE(said("press VIDEO_TEST 1103 (script)"));
    // One sentence for each lack set by caps(2, 1, 1, 0, 0): one texture at a time, no hardware
    // transform and no certified driver. DirectX 8 is present and so goes unmentioned.
    EXPECT_TRUE(said("text VIDEO_TEST 1201 \"\\r\\n" + std::string(kFortyCharacters) +
                     ":\\r\\n\\r\\nThis card cannot draw two textures at once.\\r\\nThis card has no hardware transform "
                     "and lighting.\\r\\nThe driver is not certified.\\r\\n\""));
    EXPECT_TRUE(said("end VIDEO_TEST 1"));
    EXPECT_NE(boxes.find("Resolution test: The screen resolutions will now be tested."), std::string::npos) << boxes;

    // The card stored, its name cut to 31 characters.
    EXPECT_EQ(main_Display.deviceNumber, 2u);
    // The length argument takes the first 31 of the 40 characters, which is what the settings
    // field should hold.
    EXPECT_EQ(std::string(GameSettings.deviceName), std::string(kFortyCharacters, 31));
    EXPECT_STREQ(GameSettings.deviceGuid, "A0000003-1111-2222-0102030405060703");
    // That card's rule passes three modes and refuses 1280 x 1024 with no device made.
    EXPECT_TRUE(g_cards->creations.empty());
    // One bit for each mode in rising order: 640x480 is 1, 800x600 is 2 and 1024x768 is 4, which
    // add up to 7; 1280x1024 would add 8. The highest mode is kept as a resolution index instead,
    // where 5 is 800x600 and 6 is 1024x768.
    EXPECT_EQ(GameSettings.availableResolutions, 0x7);
    EXPECT_EQ(GameSettings.highestTestedResolution, 6);
    // The right-hand column comes from the capability words set above: no transform and one
    // texture give "Not Detected" twice, although the modes on the left pass.
    EXPECT_NE(boxes.find("Resolution test complete: 640x480: Pass\t3-D driver: Detected\r\n800x600: Pass\tHardware "
                         "T&L: Not Detected\r\n1024x768: Pass\tMultitexturing: Not Detected\r\n1280x1024: Fail"),
              std::string::npos)
        << boxes;
    EXPECT_NE(boxes.find("Recommended:\r\nResolution: 1024x768\r\n"), std::string::npos) << boxes;
    const std::string cfg = readFile(dir.file("kx.cfg"));
    // In the pattern the plus sign belongs to the blank before it, so any number of blanks may
    // stand before the equals sign; the file holds no "+=".
    EXPECT_TRUE(std::regex_search(cfg, std::regex("hw3d_deviceno += 2\r\n"))) << cfg;
    EXPECT_NE(cfg.find(std::string(kFortyCharacters, 31)), std::string::npos) << cfg;
}

TEST_F(VideoTest, AnUnknownCardIsTriedOnTheBlackWindowAndARefusedModeFails) {
    ScriptedCards& cards = useCards({{"Plain Card", 0x1234, 0x0009, guidOf(9)}});
    // These words would satisfy the report, so the failure at 1280 can come from the refused width
    // alone.
    caps(0, 2, 1, 1, 1);
    cards.refusedWidths = {1280};
    cards.creations.clear();
    // No script: nobody at the screen takes the dialog's default, OK.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vidtest_Run(), 1);
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said("press VIDEO_TEST 1 (default)")) << dialogs();
    // One card: recommended, with no recommendation line.
    EXPECT_TRUE(said("text VIDEO_TEST 1204 \"\""));
    EXPECT_TRUE(said("show VIDEO_TEST 1102 0"));
    EXPECT_TRUE(said("show VIDEO_TEST 1103 0"));
    // Each mode tried in turn (the refused one with the layer's second way of making a
    // device too), full screen on the maximised black window, not the game's (a full-
    // screen device then makes the window a popup of its own).
    ASSERT_FALSE(cards.creations.empty());
    // The style was noted as the first device was asked for, so it still shows the maximised black
    // rectangle. Both bits must be present, hence the mask and the comparison with the full value.
    EXPECT_EQ(cards.creations[0].windowStyle & (SS_BLACKRECT | WS_MAXIMIZE), LONG(SS_BLACKRECT | WS_MAXIMIZE));
    std::vector<UINT> widths;
    for (const auto& c : cards.creations) {
        // Repeated tries at one width count once: 640, 800, 1024, 1280, 1280 becomes four entries.
        // A return to an earlier width would still show as a new entry.
        if (widths.empty() || widths.back() != c.width) widths.push_back(c.width);
        EXPECT_FALSE(c.windowed) << c.width;
        EXPECT_EQ(c.window, cards.creations[0].window);
        EXPECT_NE(c.window, SysSettings.mainWindow);
    }
    // The handle is kept in the record after the run, so it can be asked whether its window still
    // exists.
    EXPECT_FALSE(IsWindow(cards.creations[0].window)) << "the black window is gone";
    EXPECT_EQ(widths, (std::vector<UINT>{640, 800, 1024, 1280}));
    EXPECT_EQ(GameSettings.availableResolutions, 0x7);
    EXPECT_EQ(GameSettings.highestTestedResolution, 6);
    EXPECT_EQ(Ghw_Layer.initialised, 0) << "each trial device is shut down";
    EXPECT_NE(boxes.find("1024x768: Pass\tMultitexturing: Detected\r\n1280x1024: Fail"), std::string::npos) << boxes;
}

TEST_F(VideoTest, CancelLeavesTheSettingsAsTheyWere) {
    useCards({{"First Card", 0x1234, 0x0001, guidOf(1)}, {"Second Card", 0x1234, 0x0002, guidOf(2)}});
    // Marker values that no trial here would produce, so a Cancel that stored anything would be
    // noticed.
    snprintf(GameSettings.deviceName, sizeof GameSettings.deviceName, "Old Card");
    GameSettings.availableResolutions = 0x3;
    GameSettings.highestTestedResolution = 5;
    // Another card is picked before Cancel, which checks that a press on a card button changes the
    // dialog's selection but not the stored device number.
    script("VIDEO_TEST 1102\nVIDEO_TEST 2\n");
    EXPECT_EQ(vidtest_Run(), 0);
    EXPECT_TRUE(said("end VIDEO_TEST 0")) << dialogs();
    EXPECT_EQ(main_Display.deviceNumber, 0u);
    EXPECT_STREQ(GameSettings.deviceName, "Old Card");
    EXPECT_EQ(GameSettings.availableResolutions, 0x3);
    EXPECT_EQ(GameSettings.highestTestedResolution, 5);
    EXPECT_FALSE(std::filesystem::exists(dir.file("kx.cfg")));
    EXPECT_TRUE(g_cards->creations.empty());
}

TEST_F(VideoTest, TheRecommendationFollowsTheCardsCapabilities) {
    struct Case {
        u32 caps[3][2];  // multitexture, DirectX 8 per card
        i32 recommended;
        const char* advice;
    };
    // The first row has two equally good cards and the earlier one wins. In the second, a card
    // with DirectX 8 alone is taken ahead of a later one with two textures alone; in the third,
    // two textures are enough when no card has DirectX 8. With neither on any card the result is
    // -1.
    const Case cases[] = {
        {{{1, 0}, {2, 1}, {2, 1}}, 1, "Recommended: Second"},
        {{{1, 0}, {1, 1}, {2, 0}}, 1, "Recommended: Second"},
        {{{1, 0}, {1, 0}, {2, 0}}, 2, "Recommended: Third"},
        {{{1, 0}, {1, 0}, {1, 0}}, -1, "None of these cards meets the game's needs."},
    };
    useCards({{"First", 0x1234, 1, guidOf(1)}, {"Second", 0x1234, 2, guidOf(2)}, {"Third", 0x1234, 3, guidOf(3)}});
    for (const Case& c : cases) {
        for (u32 i = 0; i < 3; ++i) caps(i, c.caps[i][0], c.caps[i][1], 1, 1);
        // Each case ends with Cancel, so no choice is stored and the same card list serves the
        // next row.
        script("VIDEO_TEST 2\n");
        // The first two rows expect the same line, so a transcript left from the first could let
        // the second pass without having written it.
        remove(transcript.c_str());
        EXPECT_EQ(vidtest_Run(), 0);
        EXPECT_EQ(vidtest_Recommended, c.recommended) << c.advice;
        EXPECT_TRUE(said("text VIDEO_TEST 1204 \"" + std::string(c.advice) + "\"")) << dialogs();
        // Both sides are truth values: a card button is checked exactly when there is a
        // recommendation.
        EXPECT_EQ(dialogs().find("check VIDEO_TEST") != std::string::npos, c.recommended >= 0) << c.advice;
        if (c.recommended < 0) EXPECT_EQ(vidtest_Selected, 0u) << "nothing suitable: the first card";
    }
}

TEST_F(VideoTest, ThePlainSkipFileSkipsTheTestAndAFolderOfThatNameDoesNot) {
    useCards({{"First Card", 0x1234, 0x0001, guidOf(1)}});
    // The file is made in lower case and asked for in capitals, so the lookup must ignore case
    // even where the file system does not.
    ASSERT_TRUE(test_WriteFile(dir.file("_vidtest.txt"), ""));
    GameSettings.availableResolutions = 0x1;
    EXPECT_EQ(vidtest_FileExists("_VIDTEST.TXT"), 1);
    EXPECT_EQ(vidtest_Run(), 1);
    // The dialog writes its transcript as it opens, so a missing file shows that the run returned
    // 1 without asking anything.
    EXPECT_FALSE(std::filesystem::exists(transcript)) << "no dialog was opened";
    EXPECT_EQ(GameSettings.availableResolutions, 0x1);
    remove(dir.file("_vidtest.txt").c_str());
    // A folder with the exact name must not count, so a lookup that tests for mere existence is
    // not enough.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("_VIDTEST.TXT")));
    EXPECT_EQ(vidtest_FileExists("_VIDTEST.TXT"), 0);
    EXPECT_EQ(vidtest_FileExists("NOTHERE.TXT"), 0);
}

class VideoTestUnderX : public VideoTest {
protected:
    // The second of two cards, the one whose rule settles every mode: no device is made.
    int choose() {
        // The second card has the same identity numbers as the third card of the first test, where
        // three modes passed with no device created. The black window's trials thus play no part
        // in comparing the two dialogs.
        useCards({{"First Card", 0x1234, 0x0001, guidOf(1)}, {"Second Card", 0x10DE, 0x0101, guidOf(2)}});
        caps(0, 2, 1, 1, 1);
        caps(1, 2, 1, 0, 1);
        script("VIDEO_TEST 1102\nVIDEO_TEST 1\n");
        return vidtest_Run();
    }
};

// The same choice on the real widgets under an X server of the test's own, made in a
// process of its own (the toolkit stays bound to its display to the end): the transcript
// is the very one the headless run writes, and the dialog is drawn at its template's size.
// The game's windows are real ones on that server too, which has no window manager to
// move the input focus: once the chooser and the black window are gone, a key typed at
// the display reaches the game's window.
TEST_F(VideoTestUnderX, TheChooserIsDrawnByGtkAndAnsweredAsHeadless) {
    ASSERT_EQ(system("command -v Xvfb >/dev/null 2>&1"), 0) << "scripts/deps.sh test installs xvfb";
    ::testing::internal::CaptureStderr();
    // The headless run in this process comes first and supplies the transcript that the child's
    // has to equal.
    ASSERT_EQ(choose(), 1);
    ::testing::internal::GetCapturedStderr();
    const std::string headless = dialogs();
    ASSERT_NE(headless.find("end VIDEO_TEST 1"), std::string::npos) << headless;
    TestXvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string child = dir.file("child");
    std::filesystem::create_directories(child + "/captures");
    // The child must not inherit this process's display, dialog settings or video driver: it gets
    // the new server's display here and sets its own dialog variables in ChildRun.
    std::vector<std::string> env =
        test_EnvironmentWithout({"DISPLAY=", "GUNSHIP_DIALOG", "GUNSHIP_TEST_XCHILD=", "SDL_VIDEODRIVER="});
    env.push_back("DISPLAY=" + x.display);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("GUNSHIP_TEST_XCHILD=" + child);
    env.push_back("NO_AT_BRIDGE=1");
    pid_t pid = -1;
    // The child is this same test program, started again with a filter that leaves just ChildRun.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ASSERT_EQ(test_Spawn(&pid, self, {"--gtest_filter=VideoTestUnderX.ChildRun"}, env, dir.path, nullptr,
                         (child + "/stderr.txt").c_str()),
              0);
    int status = 0;
    // The child's files are read after it has ended, so they are complete. A child that skipped
    // its test would also exit with 0, but it would leave no transcript and fail the comparison
    // below.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_ReadFile(child + "/stderr.txt");
    EXPECT_EQ(test_ReadFile(child + "/dialogs.txt"), headless);
    // Dialog units of 7/4 by 15/8 pixels: 392 x 237 of them.
    const std::string png = test_ReadFile(child + "/captures/VIDEO_TEST.png");
    // The size fields checked below end at byte 24, so a shorter file must stop the test before
    // they are read.
    ASSERT_GT(png.size(), 24u) << test_ReadFile(child + "/stderr.txt");
    // Reads a big-endian 32-bit number. In a PNG file the width stands at byte 16 and the height
    // at byte 20, after the signature and the start of the header chunk. The cast to u8 keeps
    // bytes above 0x7F from being sign-extended.
    auto be = [&](size_t at) {
        return (u32(u8(png[at])) << 24) | (u32(u8(png[at + 1])) << 16) | (u32(u8(png[at + 2])) << 8) | u32(u8(png[at + 3]));
    };
    // 392 * 7 / 4 is 686, and 237 * 15 / 8 is 444.375, of which 444 whole pixels remain.
    EXPECT_EQ(be(16), 686u);
    EXPECT_EQ(be(20), 444u);
    EXPECT_GT(png.size(), 3000u) << "a drawn dialog, not an empty picture";
}

// The child of the test above; skipped unless it runs as that child.
TEST_F(VideoTestUnderX, ChildRun) {
    const char* child = getenv("GUNSHIP_TEST_XCHILD");
    // In an ordinary run of the whole program the variable is not set, so this test steps aside.
    if (!child) GTEST_SKIP() << "the Xvfb test's child";
    const std::string folder = child;
    setenv("GUNSHIP_DIALOG", "gtk", 1);
    setenv("GUNSHIP_DIALOG_TRANSCRIPT", (folder + "/dialogs.txt").c_str(), 1);
    setenv("GUNSHIP_DIALOG_CAPTURE", (folder + "/captures").c_str(), 1);
    // The two message boxes (the trials ahead, their summary) are the test's to answer.
    PlTestMsgBox_Reset();
    // Queued ahead, because both boxes come up inside choose, which does not return until they are
    // answered.
    PlTestMsgBox_Answer(IDOK);
    PlTestMsgBox_Answer(IDOK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(choose(), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PlTestMsgBox_Shown(), 2);
    ASSERT_TRUE(pl_TestWindowShown(SysSettings.mainWindow));
    // Messages left over from the chooser are dropped, so the key found below is the one typed
    // next.
    test_DiscardMessages();
    ASSERT_TRUE(pl_TestTypeAtDisplay(PL_SC_N)) << "the X server takes keys through XTEST";
    bool reached = false;
    // The key travels through the X server and arrives some time later: up to 500 rounds with 10
    // ms of sleep give it about five seconds. Each round empties the queue before it sleeps.
    for (int i = 0; i < 500 && !reached; i++) {
        MSG m;
        while (!reached && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            reached = m.message == WM_KEYDOWN && m.wParam == 'N' && m.hwnd == SysSettings.mainWindow;
        if (!reached) usleep(10000);
    }
    EXPECT_TRUE(reached) << "the key went nowhere: no window of the game holds the input focus";
}

// A display restart whose new mode the device refuses comes back on the previous one,
// and the settings file keeps that one.
const char kOptions[] =
    "wnd name=Start\n"
    "button name=ToOpts window=Start image=Btn activate=change_screen x=0 y=0 param1=OPT_Display\n"
    "screen name=Startup type=WINDOW window=Start\n"
    "wnd name=Disp\n"
    "button name=Res window=Disp image=Btn activate=CB_Resolution x=0 y=0 param1=1\n"
    "button name=Accept window=Disp image=Btn activate=menus_accept x=0 y=200 param1=Startup\n"
    "screen name=OPT_Display type=WINDOW window=Disp\n";

TEST_F(VideoTest, ARefusedModeInADisplayRestartFallsBackToThePreviousDisplay) {
    ScriptedCards& cards = useCards({{"Plain Card", 0x1234, 0x0009, guidOf(9)}});
    // Refuses the one width that the button will ask for, while the 800 of the running display
    // stays possible to return to.
    cards.refusedWidths = {1024};
    ASSERT_EQ(Ghw.Init(nullptr, SysSettings.mainWindow, 0, 800, 600, 1, 1, 32, 0), GHW_OK);
    ASSERT_NO_FATAL_FAILURE(menu(kOptions));
    // The display record and the settings start out equal in resolution, colour depth and
    // antialiasing, so the resolution button makes the one difference that Accept has to apply.
    main_Display.resolutionIndex = 5;
    main_Display.bitsPerPixel = 32;
    main_Display.antialias = static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    GameSettings.detail[DETAIL_BIT_DEPTH] = 32;
    GameSettings.resolutionIndex = 5;
    // Marks 1024x768 as available, so the button can step from 5 to 6; the refusal then comes from
    // the device and not from the menu's own list.
    for (u32 i = 4; i <= 6; ++i) config_AvailableResolution[i] = 1;
    fe_MainMenuStart();
    mode_ChangeScreen("OPT_Display");
    clickButton("Res");
    ASSERT_EQ(GameSettings.resolutionIndex, 6);
    clickButton("Accept");
    // Accept first tries 1024x768 and fails. The index must then go back in the settings as well
    // as in the display record, or the next start would ask for the refused mode again.
    EXPECT_EQ(GameSettings.resolutionIndex, 5);
    EXPECT_EQ(main_Display.resolutionIndex, 5u);
    i32 rect[4] = {0, 0, 0, 0};
    Ghw.GetViewportRect(rect);
    // The settings alone would not prove that a device exists again, so the size is also asked of
    // the graphics layer.
    EXPECT_EQ(rect[2] - rect[0], 800);
    EXPECT_EQ(rect[3] - rect[1], 600);
    EXPECT_EQ(fe_Active, 1u);
    EXPECT_EQ(screen(), "startup");
    EXPECT_TRUE(std::regex_search(readFile(dir.file("kx.cfg")), std::regex("game_res += 5\r\n")));
}

// "Test card" on the display options: the chooser with the device down, the trials, then
// the menus back on the same screen on a new device; Cancel changes nothing.
const char kCardTest[] =
    "wnd name=Start\n"
    "button name=ToOpts window=Start image=Btn activate=change_screen x=0 y=0 param1=OPT_Display\n"
    "screen name=Startup type=WINDOW window=Start\n"
    "wnd name=Disp\n"
    "button name=Card window=Disp image=Btn activate=CB_Vidretest x=0 y=0\n"
    "screen name=OPT_Display type=WINDOW window=Disp\n";

TEST_F(VideoTest, TestCardRunsTheChooserAndTheMenusComeBackOnTheSameScreen) {
    ScriptedCards& cards = useCards({{"Plain Card", 0x1234, 0x0009, guidOf(9)}});
    caps(0, 2, 1, 1, 1);
    ASSERT_EQ(Ghw.Init(nullptr, SysSettings.mainWindow, 0, 800, 600, 1, 1, 32, 0), GHW_OK);
    ASSERT_NO_FATAL_FAILURE(menu(kCardTest));
    main_Display.resolutionIndex = 5;
    main_Display.bitsPerPixel = 32;
    main_Display.antialias = static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    GameSettings.detail[DETAIL_BIT_DEPTH] = 32;
    GameSettings.resolutionIndex = 5;
    fe_MainMenuStart();
    mode_ChangeScreen("OPT_Display");
    ASSERT_EQ(screen(), "OPT_Display");

    script("VIDEO_TEST 1\n");
    // Drops the creation made by the Init call above; what remains belongs to the button.
    cards.creations.clear();
    ::testing::internal::CaptureStderr();
    clickButton("Card");
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said("end VIDEO_TEST 1")) << dialogs();
    std::vector<UINT> trials;
    // Creations on the game's window are the menus' own display coming back, so they are left out
    // of the trial widths.
    for (const auto& c : cards.creations)
        if (c.window != SysSettings.mainWindow && (trials.empty() || trials.back() != c.width)) trials.push_back(c.width);
    // Then the game's own display again.
    ASSERT_FALSE(cards.creations.empty());
    // The last device must be the game's: the trials have to be over, and their window left,
    // before the menus get a display again.
    EXPECT_EQ(cards.creations.back().window, SysSettings.mainWindow);
    EXPECT_EQ(trials, (std::vector<UINT>{640, 800, 1024, 1280}));
    // No width is refused here, so all four modes pass: 1 + 2 + 4 + 8 is 0xF.
    EXPECT_EQ(GameSettings.availableResolutions, 0xF);
    EXPECT_NE(boxes.find("640x480: Pass"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("1280x1024: Pass"), std::string::npos) << boxes;
    EXPECT_EQ(screen(), "OPT_Display");
    EXPECT_EQ(fe_Active, 1u);
    EXPECT_EQ(Ghw_Layer.initialised, 1);
    i32 rect[4] = {0, 0, 0, 0};
    Ghw.GetViewportRect(rect);
    EXPECT_EQ(rect[2] - rect[0], 800);

    script("VIDEO_TEST 2\n");
    // The first half left 0xF and the card's real name in the settings; other values are put in so
    // that a Cancel that stored its results would show.
    GameSettings.availableResolutions = 0x3;
    snprintf(GameSettings.deviceName, sizeof GameSettings.deviceName, "Old Card");
    cards.creations.clear();
    clickButton("Card");
    EXPECT_TRUE(said("end VIDEO_TEST 0")) << dialogs();
    EXPECT_EQ(GameSettings.availableResolutions, 0x3);
    EXPECT_STREQ(GameSettings.deviceName, "Old Card");
    // Creations on the game's window are still allowed, because the display was down during the
    // chooser and has to be made again even after Cancel.
    for (const auto& c : cards.creations) EXPECT_EQ(c.window, SysSettings.mainWindow) << "no trial after Cancel";
    EXPECT_EQ(screen(), "OPT_Display");
    EXPECT_EQ(fe_Active, 1u);
}

}  // namespace
