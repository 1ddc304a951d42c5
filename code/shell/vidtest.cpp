// The video-card list.
#include "shell/vidtest.h"

#include <cstdio>
#include <cstring>

#include "shell/main.h"

VideoDeviceEntry vidtest_Devices[VIDTEST_MAX_DEVICES];
u32 vidtest_DeviceCount = 0;

i32 vidtest_InitDeviceList() {
    memset(vidtest_Devices, 0, sizeof vidtest_Devices);
    vidtest_DeviceCount = 0;
    return 1;
}

i32 vidtest_StoredCardChanged() {
    if (main_Display.deviceNumber >= vidtest_DeviceCount) return 0;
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
