// The video-card list.
#include "shell/vidtest.h"

#include <cstdio>
#include <cstring>

#include "ghw/ghwdev.h"
#include "platform/win/msgbox.h"
#include "shell/main.h"
#include "core/file.h"
#include "shell/detail.h"
#include "shell/shell_hooks.h"

VideoDeviceEntry vidtest_Devices[VIDTEST_MAX_DEVICES];
u32 vidtest_DeviceCount = 0;

namespace {

void listError(const char* key) {
    MessageBox(nullptr, lang_GetText("Vidtest", key), lang_GetText("Vidtest", "INIT3DHWDEVICELIST"),
               MB_OK | MB_ICONHAND);
}

}  // namespace

i32 vidtest_InitDeviceList() {
    memset(vidtest_Devices, 0, sizeof vidtest_Devices);
    vidtest_DeviceCount = 0;
    // A Direct3D object left from an earlier list is used again.
    int r = Ghw_CreateD3D();
    if (r != GHW_OK && r != GHW_ERR_EXISTS) {
        listError("GHWINIT_ERR");
        return 0;
    }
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
        Ghw_GetAdapterGuid(i, words);
        GUID g;
        g.Data1 = words[0];
        g.Data2 = static_cast<u16>(words[1]);
        g.Data3 = static_cast<u16>(words[1] >> 16);
        for (int k = 0; k < 8; ++k) g.Data4[k] = static_cast<u8>(words[2 + k / 4] >> (8 * (k % 4)));
        const char* text = vidtest_GuidText(&g);
        size_t n = strnlen(text, sizeof e.guid - 1);
        memcpy(e.guid, text, n);
        e.guid[n] = 0;
    }
    vidtest_DeviceCount = count;
    return 1;
}

i32 vidtest_StoredCardChanged() {
    // A device number outside the list names no card that could be the stored one.
    if (main_Display.deviceNumber >= vidtest_DeviceCount) return 1;
    const VideoDeviceEntry& e = vidtest_Devices[main_Display.deviceNumber];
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

// Without the dialog host yet: the card in use is taken, the resolutions the card rules
// do not refuse count as working, and the detail values are those for the card.
i32 vidtest_Run() {
    if (file_Exists("_VIDTEST.TXT")) return 1;
    if (main_Display.deviceNumber >= vidtest_DeviceCount) main_Display.deviceNumber = 0;
    const u32 device = main_Display.deviceNumber;
    if (device < vidtest_DeviceCount) {
        const VideoDeviceEntry& e = vidtest_Devices[device];
        snprintf(GameSettings.deviceName, sizeof GameSettings.deviceName, "%.31s", e.name);
        snprintf(GameSettings.deviceGuid, sizeof GameSettings.deviceGuid, "%s", e.guid);
    }
    struct Mode {
        u32 width, height, index;
    };
    const Mode modes[] = {{640, 480, 4}, {800, 600, 5}, {1024, 768, 6}, {1280, 1024, 7}};
    GameSettings.availableResolutions = 0;
    GameSettings.highestTestedResolution = 0;
    for (u32 bit = 0; bit < 4; ++bit) {
        int r = Ghw_CheckDisplayMode(device, modes[bit].width, modes[bit].height, 32);
        if (r != GHW_OK && r != GHW_ERR_MODE_UNLISTED) continue;
        GameSettings.availableResolutions |= 1 << bit;
        GameSettings.highestTestedResolution = static_cast<i32>(modes[bit].index);
    }
    detail_FillTestedSet(GameSettings.detail);
    detail_FillRecommendedSet(GameSettings.recommended);
    config_Save();
    return 1;
}
