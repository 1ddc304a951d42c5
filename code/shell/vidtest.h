// The video-card list of the video test: at most three display adapters with their
// names, identifiers and capabilities, built once at start-up and kept for the run.
#pragma once
#include "platform/dialog/dialog.h"
#include "platform/types.h"
#include "shell/config.h"

constexpr u32 VIDTEST_MAX_DEVICES = 3;

struct VideoDeviceEntry {
    char name[128];  // the adapter's description, at most 127 characters
    char guid[36];   // the adapter's identifier as vidtest_GuidText gives it
    GhwCaps caps;
};

extern VideoDeviceEntry vidtest_Devices[VIDTEST_MAX_DEVICES];
extern u32 vidtest_DeviceCount;
// The entry chosen in the dialog, and the one it recommends (-1: none).
extern u32 vidtest_Selected;
extern i32 vidtest_Recommended;
// The report of the chosen card and the recommendation line are made here.
extern char vidtest_Text[4096];

// The controls of the "VIDEO_TEST" dialog: the card buttons (one a card, up to ten ids),
// the two frames, the recommendation, the heading and the report.
constexpr int VIDTEST_ID_FIRST_CARD = 1101;
constexpr int VIDTEST_ID_LAST_CARD = 1110;
constexpr int VIDTEST_ID_REPORT = 1201;
constexpr int VIDTEST_ID_CARD_GROUP = 1203;
constexpr int VIDTEST_ID_ADVICE = 1204;
constexpr int VIDTEST_ID_INFO_GROUP = 1205;
constexpr int VIDTEST_ID_HEADING = 1206;

// 1, or 0 after an error box (no graphics layer, no adapter).
i32 vidtest_InitDeviceList();
// 1 when the card stored in the settings differs from the entry of the device in use.
i32 vidtest_StoredCardChanged();
// "%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X" of a GUID, in a static buffer.
const char* vidtest_GuidText(const GUID* guid);

// Shows the card dialog, tries the full-screen resolutions on the chosen card, stores
// the card, the results and the detail values for it in the settings and saves them.
// 1 when the test ran or was skipped ("_VIDTEST.TXT" present), 0 when the player
// cancelled it.
i32 vidtest_Run();
// The card dialog's procedure: the list, the recommendation and the report; OK stores the
// chosen card in the settings.
INT_PTR vidtest_DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// The report of the chosen card, made in the buffer (cut to its size) and put into the
// dialog's report field; SetDlgItemText's result.
BOOL vidtest_WriteReport(HWND dialog, char* buffer, u32 size);
// 1 when exactly one entry matches the name and it is not a folder.
i32 vidtest_FileExists(const char* name);

// Names of settings values for the summary ("Unknown" for any other value).
const char* vidtest_ResolutionName(i32 value);
const char* vidtest_AntialiasName(i32 value);
const char* vidtest_LevelName(i32 value);
const char* vidtest_LevelNameReversed(i32 value);
const char* vidtest_LevelNameFrom1(i32 value);
const char* vidtest_OffNormalHigh(i32 value);
const char* vidtest_DetectedName(i32 value);
