// JoyMgr: the list of game controllers, the selected one, and the joystick input that
// the command table reads once per tick.
#pragma once
#include "platform/input/dinput.h"
#include "platform/types.h"

// Device kinds.
#define JOY_KIND_DINPUT 1
#define JOY_KIND_MULTIMEDIA 2

// Capability flags of a device.
#define JOY_CAP_PRESENT 0x01
#define JOY_CAP_THROTTLE 0x02  // slider 0 (multimedia: Z)
#define JOY_CAP_RUDDER 0x04  // Rz (multimedia: R)
#define JOY_CAP_HAT0 0x08  // hat h: JOY_CAP_HAT0 << h
#define JOY_CAP_FORCE 0x80  // the device reported capability flag 0x100

#define JOY_AXES 8
#define JOY_HATS 4
#define JOY_BUTTONS 128
#define JOY_VBUTTON_HAT0 128  // hat h: 128 + 4h up, + 1 down, + 2 left, + 3 right
#define JOY_VBUTTON_WORDS 5

// JoyInput axes: 0 X, 1 Y, 2 throttle, 3 rudder, 4 Rx, 5 Ry, 6 Z, 7 slider 1.
struct JoyInput {
    i32 axes[JOY_AXES];
    u32 down[JOY_VBUTTON_WORDS];  // virtual button b: bit b % 32 of word b / 32
    u32 latch[JOY_VBUTTON_WORDS];  // set by the command matcher; kept only while down
};
extern JoyInput joy_Input;

// Device state axes: X, Y, throttle, Rx, Ry, rudder, Z, slider 1.
enum JoyStateAxis { JOY_SX, JOY_SY, JOY_STHROTTLE, JOY_SRX, JOY_SRY, JOY_SRUDDER, JOY_SZ, JOY_SSLIDER1 };

struct JoyDeviceState {
    i32 axes[JOY_AXES];
    u32 hats[JOY_HATS];  // hundredths of a degree; 0xFFFF in the low half when centred
    u32 buttons[JOY_BUTTONS / 32];
};

struct JoyDevice {
    JoyDevice* next;
    JoyDevice* prev;
    i32 kind;
    char* instanceName;  // both texts are stored after the record
    char* productName;
    GUID instanceGuid;
    GUID productGuid;  // kind 2: both GUIDs hold the multimedia id
    i32 mmId;  // -1 for DirectInput devices
    u32 caps;
    JoyDeviceState state;
    IDirectInputDevice8A* device;
    i32 rudderOffset;  // kind 2: 32768 minus the first R reading
};

// Capability bytes of the selected device: present, throttle, rudder, hats 0-3, 0x80.
#define JOY_CAPBYTES 8

struct JoyManager {
    u32 initialised;
    HINSTANCE instance;
    HWND window;
    IDirectInput8A* di;
    JoyDevice* first;
    JoyDevice* last;
    i32 count;
    JoyDevice* selected;
    u8 caps[JOY_CAPBYTES];
};
extern JoyManager joy_Mgr;

void joy_Init(HINSTANCE instance, HWND window);
void joy_Shutdown();
void joy_Poll();
void joy_Enumerate();
// Builds and appends an entry; null when the device cannot be opened or memory runs out.
JoyDevice* joy_AddDevice(i32 kind, const char* instanceName, const char* productName, const GUID* instanceGuid,
                         const GUID* productGuid, i32 mmId);
void joy_RemoveDevice(JoyDevice* device);
void joy_RemoveAll();
void joy_Select(JoyDevice* device);
JoyDevice* joy_FindFirstPresent();
JoyDevice* joy_FindByInstanceGuid(const GUID* guid);
JoyDevice* joy_FindByProductGuid(const GUID* guid);
// Reads a device into its state record; the present flag tells whether it read.
void joy_ReadDevice(JoyDevice* device);

// The virtual hat buttons held at a hat value: bit 0 up, 1 down, 2 left, 3 right.
u32 joy_HatButtons(u32 value);

#define JOY_GUID_TEXT 37
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into text (JOY_GUID_TEXT bytes).
void joy_GuidToText(const GUID* guid, char* text);
// Two hexadecimal digits (either case) into *out: 1, or 0 when a character is not one.
int joy_HexPairToByte(const char* text, u8* out);
