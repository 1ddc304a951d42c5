// The video-card list of the video test: at most three display adapters with their
// names, identifiers and capabilities, built once at start-up and kept for the run.
#pragma once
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
