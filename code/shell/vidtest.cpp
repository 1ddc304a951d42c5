// The video-card list.
#include "shell/vidtest.h"

#include <cstdio>
#include <cstring>

#include "core/key.h"
#include "core/sys.h"
#include "ghw/ghwdev.h"
#include "platform/dialog/dialog.h"
#include "platform/files/files.h"
#include "platform/gdi/gdifont.h"
#include "platform/win/msgbox.h"
#include "shell/detail.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/shell_hooks.h"

// Lists the display adapters, lets the player choose one and tests which full-screen resolutions
// it can show. vidtest_InitDeviceList has to run first, since the dialog, the report and the
// stored-card check all read the table it fills, and the mode test calls through the Ghw interface
// it sets up. vidtest_Run then shows the dialog, whose procedure keeps the choice in
// vidtest_Selected and copies it to the settings on OK. After that it tries four modes, saves the
// results with the detail values and shows a summary.
VideoDeviceEntry vidtest_Devices[VIDTEST_MAX_DEVICES];
u32 vidtest_DeviceCount = 0;
u32 vidtest_Selected = 0;
i32 vidtest_Recommended = -1;
char vidtest_Text[4096];

namespace {

void listError(const char* key) {
    MessageBox(nullptr, lang_GetText("Vidtest", key), lang_GetText("Vidtest", "INIT3DHWDEVICELIST"),
               MB_OK | MB_ICONHAND);
}

// The "VIDEO_TEST" dialog.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// BS_AUTORADIOBUTTON lets Windows clear the other buttons of the group on a click; BS_MULTILINE
// lets a long card name wrap.
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON | BS_MULTILINE | BS_VCENTER;
// The first card button carries WS_GROUP and the frame after the third starts the next group, so
// the three cards form one radio group. The card buttons, frames and texts start empty and are
// filled by initDialog.
const PlDialogItem kVideoTestItems[] = {
    {WC_BUTTON, "OK", IDOK, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 265, 210, 50, 14},
    {WC_BUTTON, "Cancel", IDCANCEL, kChild | WS_TABSTOP, 325, 210, 50, 14},
    {WC_BUTTON, "", VIDTEST_ID_FIRST_CARD, kRadio | WS_GROUP, 15, 41, 115, 25},
    {WC_BUTTON, "", VIDTEST_ID_FIRST_CARD + 1, kRadio, 15, 75, 115, 25},
    {WC_BUTTON, "", VIDTEST_ID_FIRST_CARD + 2, kRadio, 15, 105, 115, 25},
    {WC_BUTTON, "", VIDTEST_ID_CARD_GROUP, kChild | WS_GROUP | BS_GROUPBOX, 10, 30, 130, 165},
    {WC_BUTTON, "", VIDTEST_ID_INFO_GROUP, kChild | BS_GROUPBOX, 145, 30, 230, 165},
    {WC_STATIC, "", VIDTEST_ID_ADVICE, kChild | SS_LEFT, 20, 145, 115, 40},
    {WC_STATIC, "", VIDTEST_ID_HEADING, kChild | SS_LEFT, 15, 10, 290, 8},
    {WC_EDIT, "", VIDTEST_ID_REPORT,
     kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 150, 40, 220, 150},
};
const PlDialogTemplate kVideoTest = {
    "VIDEO_TEST",
    "",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
    0,
    0,
    0,
    392,
    237,
    "MS Sans Serif",
    8,
    kVideoTestItems,
    sizeof kVideoTestItems / sizeof kVideoTestItems[0],
};

// The bold font of the recommended card's button, while the dialog is open.
HFONT g_boldFont = nullptr;

const char* text(const char* key) { return lang_GetText("Vidtest", key); }

// The texts of the table used whole; a key the table lacks gives its own name.
const char* word(const char* key) {
    // An empty text counts as lacking too, so the summary still gets a readable PASS or FAIL.
    const char* t = lang_GetText("Vidtest", key);
    return t && *t ? t : key;
}

// Adds to the end of the text and cuts what does not fit. The search stops at size - 1, so at
// least one byte is left for the zero: with 4095 characters in 4096 bytes nothing more is added.
// The size must not be 0, or size - 1 would wrap.
void append(char* buffer, u32 size, const char* more) {
    const size_t have = strnlen(buffer, size - 1);
    snprintf(buffer + have, size - have, "%s", more ? more : "");
}

// Clearing the handle makes a second call harmless.
void dropFont() {
    if (g_boldFont) DeleteObject(g_boldFont);
    g_boldFont = nullptr;
}

// Three passes from the strictest wish to the loosest, each giving the first match. If card 0 has
// word 13 set but word 5 at 1, and card 1 has word 13 set and word 5 at 2, the first pass returns
// 1; the second pass alone would have returned 0. With no match in any pass the result is -1.
i32 recommendedEntry() {
    for (u32 i = 0; i < vidtest_DeviceCount; ++i)
        if (vidtest_Devices[i].caps.words[13] && vidtest_Devices[i].caps.words[5] > 1) return static_cast<i32>(i);
    for (u32 i = 0; i < vidtest_DeviceCount; ++i)
        if (vidtest_Devices[i].caps.words[13]) return static_cast<i32>(i);
    for (u32 i = 0; i < vidtest_DeviceCount; ++i)
        if (vidtest_Devices[i].caps.words[5] > 1) return static_cast<i32>(i);
    return -1;
}

void initDialog(HWND dialog) {
    SetWindowText(dialog, text("SELECT_DEVICE"));
    SetDlgItemText(dialog, VIDTEST_ID_HEADING, text("CHOOSE_CARD"));
    SetDlgItemText(dialog, VIDTEST_ID_CARD_GROUP, text("VIDEO_CARD_LIST"));
    SetDlgItemText(dialog, VIDTEST_ID_INFO_GROUP, text("INFORMATION"));
    dropFont();
    vidtest_Recommended = recommendedEntry();
    // Without a recommendation no button gets checked here, and the report below describes entry
    // 0.
    if (vidtest_Recommended < 0) {
        vidtest_Selected = 0;
        SetDlgItemText(dialog, VIDTEST_ID_ADVICE, text("NOTHING_SUITABLE"));
    } else {
        vidtest_Selected = static_cast<u32>(vidtest_Recommended);
        // The card buttons have consecutive ids, so entry 1 is control 1102.
        const int id = VIDTEST_ID_FIRST_CARD + vidtest_Recommended;
        // WM_SETFONT does not hand the font over to the control, so the handle is kept in
        // g_boldFont until dropFont deletes it.
        g_boldFont = CreateFontA(10, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
        if (g_boldFont) SendDlgItemMessage(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_boldFont), TRUE);
        CheckRadioButton(dialog, VIDTEST_ID_FIRST_CARD, VIDTEST_ID_LAST_CARD, id);
        char line[512] = "";
        // With a single card there is nothing to compare, and the advice stays empty.
        if (vidtest_DeviceCount >= 2)
            lang_Format(line, sizeof line, text("RECOMMENDATION"), "s", "We recommend the %s.",
                        vidtest_Devices[vidtest_Recommended].name);
        SetDlgItemText(dialog, VIDTEST_ID_ADVICE, line);
    }
    for (u32 i = 0; i < VIDTEST_MAX_DEVICES; ++i) {
        const int id = VIDTEST_ID_FIRST_CARD + static_cast<int>(i);
        if (i < vidtest_DeviceCount) SetDlgItemText(dialog, id, vidtest_Devices[i].name);
        else ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    }
    // Comes last because the report describes vidtest_Selected, which is set above.
    vidtest_WriteReport(dialog, vidtest_Text, sizeof vidtest_Text);
}

}  // namespace

i32 vidtest_InitDeviceList() {
    // The table is cleared and the count set to 0 before anything can fail, so an error leaves an
    // empty list and not an old one.
    memset(vidtest_Devices, 0, sizeof vidtest_Devices);
    vidtest_DeviceCount = 0;
    // A Direct3D object left from an earlier list is used again.
    int r = Ghw_CreateD3D();
    if (r != GHW_OK && r != GHW_ERR_EXISTS) {
        listError("GHWINIT_ERR");
        return 0;
    }
    // Fills the table of functions that tryMode later calls for Init, Present and Shutdown.
    Ghw_FillInterface(&Ghw);
    u32 count = Ghw_GetAdapterCount();
    if (count > VIDTEST_MAX_DEVICES) count = VIDTEST_MAX_DEVICES;
    if (!count) {
        listError("NO_3DCARDS");
        return 0;
    }
    for (u32 i = 0; i < count; ++i) {
        VideoDeviceEntry& e = vidtest_Devices[i];
        const char* name = Ghw_GetAdapterName(i);
        // Longer descriptions are cut to the entry.
        snprintf(e.name, sizeof e.name, "%s", name ? name : "");
        Ghw_GetAdapterCaps(i, &e.caps);
        u32 words[4] = {0, 0, 0, 0};
        // The four words are taken apart from the low end: a second word of 0x12345678 gives Data2
        // 0x5678 and Data3 0x1234, and a third word of 0x44332211 gives the Data4 bytes 11, 22,
        // 33, 44.
        Ghw_GetAdapterGuid(i, words);
        GUID g;
        g.Data1 = words[0];
        g.Data2 = static_cast<u16>(words[1]);
        g.Data3 = static_cast<u16>(words[1] >> 16);
        for (int k = 0; k < 8; ++k) g.Data4[k] = static_cast<u8>(words[2 + k / 4] >> (8 * (k % 4)));
        const char* text = vidtest_GuidText(&g);
        // The text is 35 characters long, which with its zero exactly fills the 36 bytes. It is
        // copied at once because the next call overwrites the static buffer.
        size_t n = strnlen(text, sizeof e.guid - 1);
        memcpy(e.guid, text, n);
        e.guid[n] = 0;
    }
    // Set after the loop, so the count covers finished entries.
    vidtest_DeviceCount = count;
    return 1;
}

i32 vidtest_StoredCardChanged() {
    // A device number outside the list names no card that could be the stored one.
    if (main_Display.deviceNumber >= vidtest_DeviceCount) return 1;
    const VideoDeviceEntry& e = vidtest_Devices[main_Display.deviceNumber];
    // OK stores just the first 31 characters of the name, so no more are compared; a 40-character
    // name would otherwise differ from its own stored form each time.
    if (strncmp(GameSettings.deviceName, e.name, 31) != 0) return 1;
    return strncmp(GameSettings.deviceGuid, e.guid, sizeof GameSettings.deviceGuid) != 0 ? 1 : 0;
}

const char* vidtest_GuidText(const GUID* guid) {
    static char text[40];
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X", guid->Data1, guid->Data2,
             guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
             guid->Data4[5], guid->Data4[6], guid->Data4[7]);
    return text;
}


i32 vidtest_FileExists(const char* name) {
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(name, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // FindFirstFile accepts wildcards, so a pattern can match several entries; a second match
    // makes the answer 0.
    const bool more = FindNextFile(find, &data) != FALSE;
    FindClose(find);
    return !folder && !more ? 1 : 0;
}

BOOL vidtest_WriteReport(HWND dialog, char* buffer, u32 size) {
    if (!buffer || size == 0) return FALSE;
    // A selection outside the list falls back to entry 0, which is all zeros when the list is
    // empty.
    const u32 at = vidtest_Selected < vidtest_DeviceCount ? vidtest_Selected : 0;
    const VideoDeviceEntry& e = vidtest_Devices[at];
    const u32* w = e.caps.words;
    // This starts the buffer afresh, so choosing another card replaces the report instead of
    // adding to it.
    snprintf(buffer, size, "\r\n%s:\r\n\r\n", vidtest_DeviceCount ? e.name : "");
    if (w[16] && w[17]) append(buffer, size, text("HAS_SHADERS"));
    if (w[5] < 2) append(buffer, size, text("NO_MULTITEXTURES"));
    if (!w[13]) append(buffer, size, text("NO_DIRECTX8"));
    if (!w[15]) append(buffer, size, text("NO_TNL"));
    if (w[9]) append(buffer, size, text("RUNNING_WIN2K"));
    if (!w[14]) append(buffer, size, text("NO_WHQL"));
    // The same test as the first pass of recommendedEntry. It excludes the NO_MULTITEXTURES and
    // NO_DIRECTX8 lines above.
    if (w[13] && w[5] >= 2) append(buffer, size, text("MEETS_REQUIREMENTS"));
    return SetDlgItemText(dialog, VIDTEST_ID_REPORT, buffer);
}

INT_PTR vidtest_DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        initDialog(dialog);
        return 1;
    }
    // Zero leaves a message to the dialog manager's default handling.
    if (msg != WM_COMMAND) return 0;
    const int id = LOWORD(wParam);
    if (id >= VIDTEST_ID_FIRST_CARD && id <= VIDTEST_ID_LAST_CARD) {
        // Only a listed card can be chosen; the others' buttons are hidden.
        if (static_cast<u32>(id - VIDTEST_ID_FIRST_CARD) < vidtest_DeviceCount) {
            // The choice is set before the report is written, because vidtest_WriteReport reads
            // it. The settings stay untouched until OK.
            vidtest_Selected = static_cast<u32>(id - VIDTEST_ID_FIRST_CARD);
            vidtest_WriteReport(dialog, vidtest_Text, sizeof vidtest_Text);
        }
        return 1;
    }
    if (id == IDOK) {
        main_Display.deviceNumber = vidtest_Selected;
        if (vidtest_Selected < vidtest_DeviceCount) {
            const VideoDeviceEntry& e = vidtest_Devices[vidtest_Selected];
            // The cut to 31 characters must match the length compared in
            // vidtest_StoredCardChanged.
            snprintf(GameSettings.deviceName, sizeof GameSettings.deviceName, "%.31s", e.name);
            snprintf(GameSettings.deviceGuid, sizeof GameSettings.deviceGuid, "%s", e.guid);
        }
        MessageBox(dialog, text("PREPARE_FOR_RESTEST"), text("RESOLUTION_TEST"), MB_OK);
        dropFont();
        // This value comes back from the dialog call in vidtest_Run: 1 goes on to the tests, the 0
        // of Cancel ends them.
        EndDialog(dialog, 1);
        return 1;
    }
    if (id == IDCANCEL) {
        dropFont();
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

namespace {

struct TrialMode {
    u32 width, height, index;
};
// Row i owns bit i of availableResolutions, and index is the number vidtest_ResolutionName turns
// into text. The rows must rise in size, because the last one that passes is stored as the
// highest.
const TrialMode kTrialModes[4] = {{640, 480, 4}, {800, 600, 5}, {1024, 768, 6}, {1280, 1024, 7}};

// One mode on the chosen card: 1 when it works.
bool tryMode(HWND black, u32 adapter, const TrialMode& m) {
    // A clear yes or no is taken as it is, without switching the screen. An unlisted mode is the
    // one case settled by really starting it, showing a frame and shutting down again.
    const int r = Ghw_CheckDisplayMode(adapter, m.width, m.height, 32);
    if (r == GHW_OK) return true;
    if (r != GHW_ERR_MODE_UNLISTED) return false;
    if (Ghw.Init(SysSettings.instance, black, adapter, m.width, m.height, 1, 0, 32, 0) != GHW_OK) return false;
    sys_SetMessageHook(Ghw.MessageHook);
    // Pumping after the start, the frame and the shutdown lets the window handle the messages of
    // each step before the next one.
    sys_PumpMessages();
    Ghw.Present();
    sys_PumpMessages();
    Ghw.Shutdown();
    sys_PumpMessages();
    return true;
}

// What the summary shows when the table's text cannot be used: the same 22 answers.
constexpr const char* kSummaryFallback =
    "640x480: %s    DirectX 8 driver: %s\r\n800x600: %s    Hardware T&L: %s\r\n"
    "1024x768: %s    Multitexturing: %s\r\n1280x1024: %s    Shaders: %s\r\n\r\n"
    "Settings: resolution %s, terrain %s, objects %s, textures %s, water %s, shadows %s, particles %s\r\n"
    "Recommended: resolution %s, terrain %s, objects %s, textures %s, water %s, shadows %s, particles %s";

// Shared by the cancelled and the finished run; either window may be missing.
void endTest(HWND black) {
    if (black) DestroyWindow(black);
    if (SysSettings.mainWindow) ShowWindow(SysSettings.mainWindow, SW_SHOWMAXIMIZED);
}

}  // namespace

i32 vidtest_Run() {
    const char* pass = word("PASS");
    const char* fail = word("FAIL");
    // The skip comes before any window is made and leaves the settings as they are.
    if (vidtest_FileExists("_VIDTEST.TXT")) return 1;

    // A black window that hides the desktop, owns the dialog and summary, and serves as the device
    // window in tryMode.
    HWND black = CreateWindowEx(0, "STATIC", "",
                                WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MAXIMIZE | SS_BLACKRECT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, SysSettings.mainWindow,
                                nullptr, SysSettings.instance, nullptr);
    // Nobody at the screen (a run without a display) takes the recommended card.
    pl_SetUnattendedAnswer(TRUE);
    const INT_PTR chosen = DialogBoxIndirectParam(SysSettings.instance, &kVideoTest, black, vidtest_DialogProc, 0);
    // A dialog that could not be made (-1) chose nothing either.
    if (chosen <= 0) {
        endTest(black);
        return 0;
    }

    // Reset after the cancel check, so a cancelled run keeps the earlier results. Zero in both
    // means that no mode passed.
    GameSettings.availableResolutions = 0;
    GameSettings.highestTestedResolution = 0;
    sys_SetMessageHook(nullptr);
    key_HideCursor();
    const u32 adapter = main_Display.deviceNumber;
    bool passed[4];
    for (u32 bit = 0; bit < 4; ++bit) {
        // Without the black window there is nothing to start a mode in, so each one counts as
        // failed.
        passed[bit] = black && tryMode(black, adapter, kTrialModes[bit]);
        if (passed[bit]) {
            // If 640x480, 800x600 and 1280x1024 pass but 1024x768 fails, the bits are 1 + 2 + 8 =
            // 11 and the highest index is 7.
            GameSettings.availableResolutions |= 1 << bit;
            GameSettings.highestTestedResolution = static_cast<i32>(kTrialModes[bit].index);
        } else {
            GameSettings.availableResolutions &= ~(1 << bit);
        }
    }
    detail_FillTestedSet(GameSettings.detail);
    detail_FillRecommendedSet(GameSettings.recommended);
    // One save covers the card that OK stored, the test results and both detail sets.
    config_Save();
    key_ShowCursorOnce();

    const u32* w = vidtest_Devices[vidtest_Selected < vidtest_DeviceCount ? vidtest_Selected : 0].caps.words;
    const i32* d = GameSettings.detail;
    const i32* r = GameSettings.recommended;
    char summary[2048];
    // The type string has one s for each of the 22 arguments: four pairs of mode result and
    // capability, then seven current and seven recommended settings. Their order must match
    // kSummaryFallback and the table's text.
    lang_Format(summary, sizeof summary, text("RESOLUTION_TEST_PASSED"), "ssssssssssssssssssssss", kSummaryFallback,
                passed[0] ? pass : fail, vidtest_DetectedName(w[13]), passed[1] ? pass : fail,
                vidtest_DetectedName(w[15]), passed[2] ? pass : fail, vidtest_DetectedName(w[5] > 1),
                passed[3] ? pass : fail, vidtest_DetectedName(w[16] && w[17]),
                vidtest_ResolutionName(GameSettings.resolutionIndex), vidtest_LevelName(d[DETAIL_TERRAIN]),
                vidtest_LevelName(d[DETAIL_OBJECT]), vidtest_LevelNameReversed(d[DETAIL_TEXTURE_RES]),
                vidtest_LevelNameFrom1(d[DETAIL_WATER]), vidtest_OffNormalHigh(d[DETAIL_SHADOW]),
                vidtest_LevelName(d[DETAIL_PARTICLES]), vidtest_ResolutionName(GameSettings.highestTestedResolution),
                vidtest_LevelName(r[DETAIL_TERRAIN]), vidtest_LevelName(r[DETAIL_OBJECT]),
                vidtest_LevelNameReversed(r[DETAIL_TEXTURE_RES]), vidtest_LevelNameFrom1(r[DETAIL_WATER]),
                vidtest_OffNormalHigh(r[DETAIL_SHADOW]), vidtest_LevelName(r[DETAIL_PARTICLES]));
    MessageBox(black, summary, text("RESOLUTION_TEST_COMPLETE"), MB_OK | MB_SETFOREGROUND);
    endTest(black);
    return 1;
}

// ---- names ----

const char* vidtest_ResolutionName(i32 value) {
    switch (value) {
    case 1: return "320x240";
    case 2: return "400x300";
    case 3: return "512x384";
    case 4: return "640x480";
    case 5: return "800x600";
    case 6: return "1024x768";
    case 7: return "1280x1024";
    case 8: return "1600x1200";
    default: return "Unknown";
    }
}

const char* vidtest_AntialiasName(i32 value) {
    // The values 5 to 15 have no name, since 16 follows 4 directly.
    switch (value) {
    case 1: return "Off";
    case 2: return "2";
    case 3: return "3";
    case 4: return "4";
    case 16: return "MAX";
    default: return "Unknown";
    }
}

// The level functions differ in how they count: 1 is Normal here, in vidtest_LevelNameReversed and
// in vidtest_OffNormalHigh, but Low in vidtest_LevelNameFrom1. Using the wrong one gives a
// plausible but false summary.
const char* vidtest_LevelName(i32 value) {
    switch (value) {
    case 0: return "Low";
    case 1: return "Normal";
    case 2: return "High";
    default: return "Unknown";
    }
}

const char* vidtest_LevelNameReversed(i32 value) {
    switch (value) {
    case 0: return "High";
    case 1: return "Normal";
    case 2: return "Low";
    default: return "Unknown";
    }
}

const char* vidtest_LevelNameFrom1(i32 value) {
    switch (value) {
    case 1: return "Low";
    case 2: return "Normal";
    case 3: return "High";
    default: return "Unknown";
    }
}

const char* vidtest_OffNormalHigh(i32 value) {
    switch (value) {
    case 0: return "Off";
    case 1: return "Normal";
    case 2: return "High";
    default: return "Unknown";
    }
}

// Any nonzero value counts, which is why the caller passes word 5 as a comparison with 1.
const char* vidtest_DetectedName(i32 value) { return value ? "Detected" : "Not Detected"; }
