// JoyMgr: game controllers through DirectInput, or the multimedia joystick calls when
// DirectInput cannot be had.
#include "core/joy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "platform/input/mmjoy.h"

// Keeps a linked list of game controllers and turns the state of the selected one into joy_Input.
// joy_Init opens DirectInput, lists the devices and selects the first one present; without
// DirectInput the list is filled through the multimedia calls instead. joy_Poll then reads the
// selected device into its own JoyDeviceState and copies that into joy_Input as button bits, hat
// directions and axes. The list, the selection and the DirectInput interface live in joy_Mgr, and
// joy_Shutdown frees the devices before it releases the interface.
JoyInput joy_Input;
// A null di here is what makes joy_Enumerate take the multimedia path.
JoyManager joy_Mgr;

namespace {

const LONG kAxisMin = -1023;
const LONG kAxisMax = 1023;
const DWORD kDeadZone = 2500;  // 25 % of the half range
const size_t kMaxName = 259;

bool sameGuid(const GUID* a, const GUID* b) {
    return a->Data1 == b->Data1 && a->Data2 == b->Data2 && a->Data3 == b->Data3 &&
           std::memcmp(a->Data4, b->Data4, sizeof(a->Data4)) == 0;
}

// 0xFFFF is the centred hat, for which joy_HatButtons returns no direction; a zeroed hat would
// read as up.
void resetState(JoyDeviceState* s) {
    std::memset(s, 0, sizeof(*s));
    s->axes[JOY_STHROTTLE] = kAxisMax;
    for (u32& h : s->hats) h = 0xFFFF;
}

GUID mmGuid(i32 id) {
    GUID g{};
    g.Data1 = static_cast<u32>(id);
    return g;
}

// One SYSMEM block holds the record and both names.
JoyDevice* newEntry(i32 kind, const char* instanceName, const char* productName) {
    if (!instanceName) instanceName = "";
    if (!productName) productName = "";
    size_t li = strnlen(instanceName, kMaxName), lp = strnlen(productName, kMaxName);
    // The names are cut at kMaxName characters and each gets one byte for its terminator. They lie
    // right behind the record, so freeing the record frees them too.
    u32 size = static_cast<u32>(sizeof(JoyDevice) + li + 1 + lp + 1);
    JoyDevice* d = static_cast<JoyDevice*>(mem_GetSysMemEx(size, "JoyMgr"));
    if (!d) return nullptr;
    // The zeroed block also supplies both string terminators, as the copies below leave them out.
    std::memset(d, 0, size);
    d->kind = kind;
    d->instanceName = reinterpret_cast<char*>(d + 1);
    d->productName = d->instanceName + li + 1;
    std::memcpy(d->instanceName, instanceName, li);
    std::memcpy(d->productName, productName, lp);
    // Id 0 is a valid multimedia joystick, so -1 stands for none; readMultimedia refuses negative
    // ids.
    d->mmId = -1;
    resetState(&d->state);
    return d;
}

// Adds at the tail, so the list keeps the order of adding and the joy_Find functions return the
// earliest match.
void append(JoyDevice* d) {
    d->next = nullptr;
    d->prev = joy_Mgr.last;
    if (joy_Mgr.last)
        joy_Mgr.last->next = d;
    else
        joy_Mgr.first = d;
    joy_Mgr.last = d;
    joy_Mgr.count++;
}

// Enumeration callback, run once for each axis of the device passed in ref. It addresses the axis
// by its object id and continues whatever SetProperty returns, so one axis that refuses a setting
// does not keep the others from getting theirs.
BOOL setAxisProperties(const DIDEVICEOBJECTINSTANCEA* object, void* ref) {
    IDirectInputDevice8A* dev = static_cast<IDirectInputDevice8A*>(ref);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = object->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = kAxisMin;
    range.lMax = kAxisMax;
    dev->SetProperty(DIPROP_RANGE, &range.diph);
    DIPROPDWORD dz{};
    dz.diph.dwSize = sizeof(dz);
    dz.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    dz.diph.dwObj = object->dwType;
    dz.diph.dwHow = DIPH_BYID;
    dz.dwData = kDeadZone;
    dev->SetProperty(DIPROP_DEADZONE, &dz.diph);
    return DIENUM_CONTINUE;
}

JoyDevice* addDirectInputDevice(const char* instanceName, const char* productName, const GUID* instanceGuid,
                                const GUID* productGuid) {
    if (!joy_Mgr.di || !instanceGuid) return nullptr;
    IDirectInputDevice8A* dev = nullptr;
    if (FAILED(joy_Mgr.di->CreateDevice(*instanceGuid, &dev, nullptr)) || !dev) return nullptr;
    // The foreground level ties the device to joy_Mgr.window, which joy_Init therefore stores
    // before it enumerates. Up to the point where the entry takes over dev, each failure has to
    // release it here.
    if (FAILED(dev->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(dev->SetCooperativeLevel(joy_Mgr.window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        dev->Release();
        return nullptr;
    }
    JoyDevice* d = newEntry(JOY_KIND_DINPUT, instanceName, productName);
    if (!d) {
        dev->Release();
        return nullptr;
    }
    d->instanceGuid = *instanceGuid;
    if (productGuid) d->productGuid = *productGuid;
    d->device = dev;
    append(d);

    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    // A device that is not attached stays on the list without JOY_CAP_PRESENT, so
    // joy_FindFirstPresent passes over it.
    if (FAILED(dev->GetCapabilities(&caps)) || !(caps.dwFlags & DIDC_ATTACHED)) return d;
    d->caps |= JOY_CAP_PRESENT;

    // Probe i sets the bit JOY_CAP_THROTTLE << i, so this order must follow the capability bits:
    // slider 0, Rz as the rudder, then the four hats. A probe fails when the device has no object
    // at that offset.
    const DWORD probes[6] = {DIJOFS_SLIDER(0), DIJOFS_RZ, DIJOFS_POV(0), DIJOFS_POV(1), DIJOFS_POV(2), DIJOFS_POV(3)};
    for (int i = 0; i < 6; i++) {
        DIDEVICEOBJECTINSTANCEA obj{};
        obj.dwSize = sizeof(obj);
        if (SUCCEEDED(dev->GetObjectInfo(&obj, probes[i], DIPH_BYOFFSET))) d->caps |= JOY_CAP_THROTTLE << i;
    }
    dev->EnumObjects(setAxisProperties, dev, DIDFT_AXIS);
    if (caps.dwFlags & DIDC_FORCEFEEDBACK) d->caps |= JOY_CAP_FORCE;
    return d;
}

JoyDevice* addMultimediaDevice(const char* instanceName, const char* productName, i32 mmId) {
    JoyDevice* d = newEntry(JOY_KIND_MULTIMEDIA, instanceName, productName);
    if (!d) return nullptr;
    d->instanceGuid = mmGuid(mmId);
    d->productGuid = mmGuid(mmId);
    d->mmId = mmId;
    JOYCAPSA caps{};
    // If this query fails the entry is still appended, but without JOY_CAP_PRESENT; joy_Enumerate
    // then removes it.
    if (mmId >= 0 && joyGetDevCapsA(static_cast<uintptr_t>(mmId), &caps, sizeof(caps)) == JOYERR_NOERROR) {
        d->caps |= JOY_CAP_PRESENT;
        if (caps.wCaps & JOYCAPS_HASZ) d->caps |= JOY_CAP_THROTTLE;
        if (caps.wCaps & JOYCAPS_HASR) d->caps |= JOY_CAP_RUDDER;
        if (caps.wCaps & JOYCAPS_HASPOV) d->caps |= JOY_CAP_HAT0;
        JOYINFOEX info{};
        info.dwSize = sizeof(info);
        info.dwFlags = JOY_RETURNALL | JOY_RETURNCENTERED;
        // Takes the rudder's position at this moment as its rest position and shifts it to 32768.
        // At rest on 32000 the offset is 768, so a later reading of 40000 becomes 40768.
        if (joyGetPosEx(static_cast<UINT>(mmId), &info) == JOYERR_NOERROR)
            d->rudderOffset = 32768 - static_cast<i32>(info.dwRpos);
    }
    append(d);
    return d;
}

// Ignores the result of joy_AddDevice, so a device that cannot be opened does not end the
// enumeration.
BOOL addEnumerated(const DIDEVICEINSTANCEA* inst, void*) {
    joy_AddDevice(JOY_KIND_DINPUT, inst->tszInstanceName, inst->tszProductName, &inst->guidInstance,
                  &inst->guidProduct, -1);
    return DIENUM_CONTINUE;
}

void readDirectInput(JoyDevice* d) {
    DIJOYSTATE2 st;
    std::memset(&st, 0, sizeof(st));
    // Objects the device lacks keep these: neutral axes, throttle down, hats centred.
    st.rglSlider[0] = kAxisMin;
    for (DWORD& h : st.rgdwPOV) h = 0xFFFF;
    if (d->device) {
        // Windows takes a foreground device away when the window loses focus, so it is acquired
        // again on each read; acquiring one already held does no harm.
        d->device->Acquire();
        d->device->Poll();
        d->device->GetDeviceState(sizeof(st), &st);
    }
    JoyDeviceState& s = d->state;
    std::memset(s.buttons, 0, sizeof(s.buttons));
    // DirectInput sets the high bit of a pressed button's byte. Buttons are packed 32 to a word:
    // button 35 is bit 3 of word 1.
    for (int b = 0; b < JOY_BUTTONS; b++)
        if (st.rgbButtons[b] & 0x80) s.buttons[b / 32] |= 1u << (b % 32);
    for (int h = 0; h < JOY_HATS; h++)
        if (d->caps & (JOY_CAP_HAT0 << h)) s.hats[h] = st.rgdwPOV[h];
    s.axes[JOY_SX] = st.lX;
    s.axes[JOY_SY] = st.lY;
    s.axes[JOY_STHROTTLE] = st.rglSlider[0];
    s.axes[JOY_SRX] = st.lRx;
    s.axes[JOY_SRY] = st.lRy;
    s.axes[JOY_SRUDDER] = st.lRz;
    s.axes[JOY_SZ] = st.lZ;
    s.axes[JOY_SSLIDER1] = st.rglSlider[1];
}

void readMultimedia(JoyDevice* d) {
    JOYINFOEX info{};
    info.dwSize = sizeof(info);
    info.dwFlags = JOY_RETURNALL | JOY_RETURNCENTERED;
    // A failed read clears JOY_CAP_PRESENT and leaves the old state in place; joy_Poll sees the
    // missing flag and zeroes joy_Input. The device stays selected, so the next read that succeeds
    // brings it back.
    if (d->mmId < 0 || joyGetPosEx(static_cast<UINT>(d->mmId), &info) != JOYERR_NOERROR) {
        d->caps &= ~u32{JOY_CAP_PRESENT};
        return;
    }
    d->caps |= JOY_CAP_PRESENT;
    JoyDeviceState& s = d->state;
    std::memset(s.buttons, 0, sizeof(s.buttons));
    s.buttons[0] = info.dwButtons & 0xFFFF;
    // Positions are stored as the multimedia call reports them, not scaled to kAxisMin..kAxisMax.
    s.axes[JOY_SX] = static_cast<i32>(info.dwXpos);
    s.axes[JOY_SY] = static_cast<i32>(info.dwYpos);
    s.axes[JOY_SRX] = 0;
    s.axes[JOY_SRY] = 0;
    // An axis or hat the device lacks keeps its value from resetState.
    if (d->caps & JOY_CAP_THROTTLE) s.axes[JOY_STHROTTLE] = static_cast<i32>(info.dwZpos);
    if (d->caps & JOY_CAP_RUDDER) s.axes[JOY_SRUDDER] = static_cast<i32>(info.dwRpos) + d->rudderOffset;
    if (d->caps & JOY_CAP_HAT0) s.hats[0] = info.dwPOV;
}

void setBit(u32* words, int bit, bool on) {
    if (on)
        words[bit / 32] |= 1u << (bit % 32);
    else
        words[bit / 32] &= ~(1u << (bit % 32));
}

}  // namespace

void joy_Init(HINSTANCE instance, HWND window) {
    if (joy_Mgr.initialised) joy_Shutdown();
    joy_Mgr.instance = instance;
    joy_Mgr.window = window;
    // Clears the selection and its capability bytes before the new list is built.
    joy_Select(nullptr);
    std::memset(&joy_Input, 0, sizeof(joy_Input));
    void* di = nullptr;
    if (SUCCEEDED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr)))
        joy_Mgr.di = static_cast<IDirectInput8A*>(di);
    else
        joy_Mgr.di = nullptr;
    joy_Enumerate();
    joy_Select(joy_FindFirstPresent());
    joy_Mgr.initialised = 1;
}

// Devices go first because they were created from the interface released after them. Calling this
// twice is harmless, as the list is then empty and di is null.
void joy_Shutdown() {
    joy_RemoveAll();
    if (joy_Mgr.di) joy_Mgr.di->Release();
    joy_Mgr.di = nullptr;
    joy_Mgr.initialised = 0;
}

void joy_Enumerate() {
    if (joy_Mgr.di) {
        joy_Mgr.di->EnumDevices(DI8DEVCLASS_GAMECTRL, addEnumerated, nullptr, DIEDFL_ATTACHEDONLY);
        return;
    }
    UINT n = joyGetNumDevs();
    for (UINT id = 0; id < n; id++) {
        char name[16];
        // Ids count from 0 but names from 1, so id 0 is called "#1".
        std::snprintf(name, sizeof(name), "#%ld", static_cast<long>(id) + 1);
        JoyDevice* d = joy_AddDevice(JOY_KIND_MULTIMEDIA, name, name, nullptr, nullptr, static_cast<i32>(id));
        // joyGetNumDevs counts the joysticks the driver supports, not those plugged in, so entries
        // that did not answer are dropped again.
        if (d && !(d->caps & JOY_CAP_PRESENT)) joy_RemoveDevice(d);
    }
}

JoyDevice* joy_AddDevice(i32 kind, const char* instanceName, const char* productName, const GUID* instanceGuid,
                         const GUID* productGuid, i32 mmId) {
    if (kind == JOY_KIND_DINPUT) return addDirectInputDevice(instanceName, productName, instanceGuid, productGuid);
    if (kind == JOY_KIND_MULTIMEDIA) return addMultimediaDevice(instanceName, productName, mmId);
    return nullptr;
}

void joy_RemoveDevice(JoyDevice* d) {
    if (!d) return;
    // Only entries on the list are ours to free.
    JoyDevice* e = joy_Mgr.first;
    while (e && e != d) e = e->next;
    if (!e) return;
    if (d->prev)
        d->prev->next = d->next;
    else
        joy_Mgr.first = d->next;
    if (d->next)
        d->next->prev = d->prev;
    else
        joy_Mgr.last = d->prev;
    joy_Mgr.count--;
    // The selection must go before the block is freed, or joy_Poll would read freed memory.
    if (joy_Mgr.selected == d) joy_Select(nullptr);
    if (d->device) {
        d->device->Unacquire();
        d->device->Release();
    }
    mem_FreeSysMem(d);
}

void joy_RemoveAll() {
    while (joy_Mgr.first) joy_RemoveDevice(joy_Mgr.first);
}

// Unpacks capability bit i into byte i, or clears all the bytes for null. They are a copy taken at
// selection and do not follow later changes to d->caps.
void joy_Select(JoyDevice* d) {
    joy_Mgr.selected = d;
    for (int i = 0; i < JOY_CAPBYTES; i++) joy_Mgr.caps[i] = d && (d->caps & (1u << i)) ? 1 : 0;
}

JoyDevice* joy_FindFirstPresent() {
    for (JoyDevice* d = joy_Mgr.first; d; d = d->next)
        if (d->caps & JOY_CAP_PRESENT) return d;
    return nullptr;
}

JoyDevice* joy_FindByInstanceGuid(const GUID* guid) {
    if (!guid) return nullptr;
    for (JoyDevice* d = joy_Mgr.first; d; d = d->next)
        if (sameGuid(&d->instanceGuid, guid)) return d;
    return nullptr;
}

// Identical DirectInput controllers share a product GUID, so this returns the first of them on the
// list; the instance GUID tells them apart.
JoyDevice* joy_FindByProductGuid(const GUID* guid) {
    if (!guid) return nullptr;
    for (JoyDevice* d = joy_Mgr.first; d; d = d->next)
        if (sameGuid(&d->productGuid, guid)) return d;
    return nullptr;
}

void joy_ReadDevice(JoyDevice* d) {
    if (!d) return;
    if (d->kind == JOY_KIND_DINPUT)
        readDirectInput(d);
    else
        readMultimedia(d);
}

// Takes a hat angle in hundredths of a degree, clockwise from up, and returns direction bits. 4500
// falls in the up-right band, 9000 gives right, and 35000 passes the last limit and wraps round to
// up.
u32 joy_HatButtons(u32 value) {
    enum { UP = 1, DOWN = 2, LEFT = 4, RIGHT = 8 };
    // Only the low word is tested, so both 0xFFFF and 0xFFFFFFFF count as centred.
    if ((value & 0xFFFF) == 0xFFFF) return 0;
    i32 a = static_cast<i32>(value);
    if (a <= 2200) return UP;
    if (a <= 6800) return UP | RIGHT;
    if (a <= 11200) return RIGHT;
    if (a <= 15000) return DOWN | RIGHT;
    if (a <= 20200) return DOWN;
    if (a <= 24800) return DOWN | LEFT;
    if (a <= 29200) return LEFT;
    if (a <= 33800) return UP | LEFT;
    return UP;
}

void joy_Poll() {
    JoyDevice* d = joy_Mgr.selected;
    if (!d) {
        std::memset(&joy_Input, 0, sizeof(joy_Input));
        return;
    }
    joy_ReadDevice(d);
    if (!(d->caps & JOY_CAP_PRESENT)) {
        std::memset(&joy_Input, 0, sizeof(joy_Input));
        return;
    }
    // setBit writes both states, so a released button is cleared from down without wiping the
    // array first.
    for (int b = 0; b < JOY_BUTTONS; b++) setBit(joy_Input.down, b, (d->state.buttons[b / 32] >> (b % 32)) & 1);
    for (int h = 0; h < JOY_HATS; h++) {
        // A hat the device lacks holds nothing (a device chosen after one with more
        // hats must not leave buttons held).
        u32 held = (d->caps & (JOY_CAP_HAT0 << h)) ? joy_HatButtons(d->state.hats[h]) : 0;
        // Each hat owns four virtual buttons in the order up, down, left, right, matching the bits
        // of joy_HatButtons. Left on hat 1 is JOY_VBUTTON_HAT0 + 6.
        for (int k = 0; k < 4; k++) setBit(joy_Input.down, JOY_VBUTTON_HAT0 + 4 * h + k, (held >> k) & 1);
    }
    const JoyDeviceState& s = d->state;
    joy_Input.axes[0] = s.axes[JOY_SX];
    joy_Input.axes[1] = s.axes[JOY_SY];
    joy_Input.axes[2] = s.axes[JOY_STHROTTLE];
    joy_Input.axes[3] = s.axes[JOY_SRUDDER];
    joy_Input.axes[4] = s.axes[JOY_SRX];
    joy_Input.axes[5] = s.axes[JOY_SRY];
    joy_Input.axes[6] = s.axes[JOY_SZ];
    joy_Input.axes[7] = s.axes[JOY_SSLIDER1];
    // Drops the latch of each button that is no longer down. Latch bits are not set here, so one
    // set by a caller lasts until its button is released.
    for (int w = 0; w < JOY_VBUTTON_WORDS; w++) joy_Input.latch[w] &= joy_Input.down[w];
}

void joy_GuidToText(const GUID* g, char* text) {
    if (!text) return;
    if (!g) {
        text[0] = '\0';
        return;
    }
    // The text is 36 characters without braces, and the buffer must have room for JOY_GUID_TEXT
    // bytes.
    std::snprintf(text, JOY_GUID_TEXT, "%8.8lX-%4.4lX-%4.4lX-%2.2lX%2.2lX-%2.2lX%2.2lX%2.2lX%2.2lX%2.2lX%2.2lX",
                  static_cast<unsigned long>(g->Data1), static_cast<unsigned long>(g->Data2),
                  static_cast<unsigned long>(g->Data3), static_cast<unsigned long>(g->Data4[0]),
                  static_cast<unsigned long>(g->Data4[1]), static_cast<unsigned long>(g->Data4[2]),
                  static_cast<unsigned long>(g->Data4[3]), static_cast<unsigned long>(g->Data4[4]),
                  static_cast<unsigned long>(g->Data4[5]), static_cast<unsigned long>(g->Data4[6]),
                  static_cast<unsigned long>(g->Data4[7]));
}

// Reads exactly two hex digits of either case and ignores what follows: "7F" gives 7 * 16 + 15 =
// 127. On failure it returns 0 and leaves *out alone; a null out just checks the digits.
int joy_HexPairToByte(const char* text, u8* out) {
    if (!text) return 0;
    int v = 0;
    for (int i = 0; i < 2; i++) {
        char c = text[i];
        int n;
        if (c >= '0' && c <= '9')
            n = c - '0';
        else if (c >= 'a' && c <= 'f')
            n = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            n = c - 'A' + 10;
        else
            return 0;  // also stops at the terminator, so nothing past it is read
        v = v * 16 + n;
    }
    if (out) *out = static_cast<u8>(v);
    return 1;
}
