// DirectInput 8 game controllers over SDL joysticks.
#include "platform/input/dinput.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/internal/pl_joy.h"
#include "platform/internal/pl_sdl.h"
#include "platform/win/window.h"

// Presents SDL joysticks through the DirectInput 8 interfaces: DirectInput8Create makes a
// PlDirectInput, which lists the joysticks and opens one as a PlInputDevice. The device's
// constructor maps SDL axes to fixed slots of DIJOYSTATE2 and builds the object list that
// enumeration and property calls search. A caller sets the data format, acquires the device, then
// polls and reads it. Unplugging, or loss of focus in foreground mode, ends the acquisition at the
// next poll or read. Each of the two classes gives back one joystick subsystem acquisition when it
// is destroyed.
const IID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// SetDataFormat accepts only the address of this object, not a copy, and reads none of its fields;
// the object table is therefore empty.
const DIDATAFORMAT c_dfDIJoystick2 = {24, 24, 0x1 /* absolute axes */, sizeof(DIJOYSTATE2), 0, nullptr};

namespace {

bool sameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// dst must hold DI_MAX_PATH bytes. Null becomes an empty string, and longer names are cut with the
// terminator kept.
void copyName(char* dst, const char* src) {
    std::snprintf(dst, DI_MAX_PATH, "%s", src ? src : "");
}

// {PIDVID-0000-0000-0000-504944564944}: the USB ids with "PIDVID" in the last bytes.
GUID productGuid(Uint16 vendor, Uint16 product) {
    // The vendor is the low half: vendor 0x1234 with product 0x5678 gives 0x56781234.
    return {static_cast<u32>(vendor) | (static_cast<u32>(product) << 16), 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

// Packs the type in the low byte, the subtype in the next and the HID flag above. classMatches and
// fillInstance look only at the low byte.
DWORD devTypeOf(SDL_JoystickType t) {
    switch (t) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        case SDL_JOYSTICK_TYPE_ARCADE_PAD:
        case SDL_JOYSTICK_TYPE_DANCE_PAD:
        case SDL_JOYSTICK_TYPE_GUITAR:
        case SDL_JOYSTICK_TYPE_DRUM_KIT:
            return DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8) | DIDEVTYPE_HID;
        case SDL_JOYSTICK_TYPE_WHEEL: return DI8DEVTYPE_DRIVING | (DI8DEVTYPEDRIVING_LIMITED << 8) | DIDEVTYPE_HID;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
        case SDL_JOYSTICK_TYPE_THROTTLE: return DI8DEVTYPE_FLIGHT | (DI8DEVTYPEFLIGHT_STICK << 8) | DIDEVTYPE_HID;
        default: return DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8) | DIDEVTYPE_HID;
    }
}

// Describes a joystick by its device index without opening it. SDL's indexes shift as devices come
// and go, so callers identify a device by guidInstance instead.
void fillInstance(int index, DIDEVICEINSTANCEA* di) {
    std::memset(di, 0, sizeof(*di));
    di->dwSize = sizeof(*di);
    di->guidInstance = pl_JoyInstanceGuid(index);
    di->guidProduct = productGuid(SDL_JoystickGetDeviceVendor(index), SDL_JoystickGetDeviceProduct(index));
    di->dwDevType = devTypeOf(SDL_JoystickGetDeviceType(index));
    const char* name = SDL_JoystickNameForIndex(index);
    copyName(di->tszInstanceName, name ? name : "Joystick");
    copyName(di->tszProductName, name ? name : "Joystick");
    di->wUsagePage = 1;  // generic desktop
    // On the generic desktop page, HID usage 5 is a game pad and 4 a joystick.
    di->wUsage = GET_DIDEVICE_TYPE(di->dwDevType) == DI8DEVTYPE_GAMEPAD ? 5 : 4;
}

// Indexed by slot, in the order of the axis fields at the start of DIJOYSTATE2, so slot * 4 is the
// byte offset. The name and usage tables below must keep the same order.
const GUID* const kAxisGuid[PL_JOY_AXIS_SLOTS] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis,
                                                  &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
const char* const kAxisName[PL_JOY_AXIS_SLOTS] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                  "Y Rotation", "Z Rotation", "Slider", "Slider"};
// HID usages of the generic desktop page: 0x30 to 0x35 are X, Y, Z, Rx, Ry and Rz, and 0x36 is a
// slider.
const WORD kAxisUsage[PL_JOY_AXIS_SLOTS] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x36};

// A handle with no SDL window counts as unfocused, whatever the video driver.
bool windowHasFocus(HWND wnd) {
    SDL_Window* w = pl_SdlWindowOf(wnd);
    if (!w) return false;
    // Without a window system nothing else can hold the input.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// State of one slot; sdlAxis has a meaning only when present is set. The dead zone and saturation
// are in ten-thousandths of the travel, so the defaults of 0 and 10000 leave the whole travel in
// use.
struct AxisProps {
    bool present = false;
    int sdlAxis = -1;
    LONG min = 0, max = 65535;
    DWORD deadZone = 0, saturation = 10000;
};

// One opened joystick, living until its last Release. The destructor is private, so it can't be
// deleted or put on the stack from outside.
class PlInputDevice final : public IDirectInputDevice8A {
public:
    // Takes over joy and the subsystem acquisition made by CreateDevice. The index serves only to
    // describe the device here and is not kept, as it may change later.
    PlInputDevice(SDL_Joystick* joy, int index) : joy_(joy) {
        fillInstance(index, &instance_);
        int axes = SDL_JoystickNumAxes(joy);
        hats_ = SDL_JoystickNumHats(joy);
        buttons_ = SDL_JoystickNumButtons(joy);
        // SDL reports a failed query as a negative count, which is treated as none. The capped
        // counts are the ones used for the object list, the capabilities and the state.
        if (axes < 0) axes = 0;
        if (hats_ < 0) hats_ = 0;
        if (hats_ > PL_JOY_MAX_HATS) hats_ = PL_JOY_MAX_HATS;
        if (buttons_ < 0) buttons_ = 0;
        if (buttons_ > PL_JOY_MAX_BUTTONS) buttons_ = PL_JOY_MAX_BUTTONS;
        for (int a = 0; a < axes && a < PL_JOY_AXIS_SLOTS; a++) {
            // The slot depends on how many axes there are as well as on the axis number. A
            // negative slot leaves that axis out.
            int slot = pl_JoyAxisSlot(axes, a);
            if (slot < 0) continue;
            axes_[slot].present = true;
            axes_[slot].sdlAxis = a;
        }
        rumble_ = SDL_JoystickHasRumble(joy) == SDL_TRUE;
        // Comes last because it reads the axes and counts set above.
        buildObjects();
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because no member may be read after the delete.
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    // The caller's dwSize is checked first, then wiped with the rest and written again; the
    // clearing also lets dwAxes be counted up from zero.
    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof(*caps));
        caps->dwSize = sizeof(*caps);
        caps->dwFlags = DIDC_POLLEDDEVICE | DIDC_POLLEDDATAFORMAT;
        // Asked anew on each call, while the other capabilities were fixed when the device was
        // created.
        if (SDL_JoystickGetAttached(joy_)) caps->dwFlags |= DIDC_ATTACHED;
        if (rumble_) caps->dwFlags |= DIDC_FORCEFEEDBACK;
        caps->dwDevType = instance_.dwDevType;
        for (const AxisProps& a : axes_) caps->dwAxes += a.present ? 1 : 0;
        caps->dwButtons = static_cast<DWORD>(buttons_);
        caps->dwPOVs = static_cast<DWORD>(hats_);
        return DI_OK;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        for (const DIDEVICEOBJECTINSTANCEA& o : objects_) {
            // An object passes if it shares a type bit with flags; instance numbers in flags are
            // ignored.
            if (flags != DIDFT_ALL && (DIDFT_GETTYPE(o.dwType) & DIDFT_GETTYPE(flags)) == 0) continue;
            // The callback gets a copy, so its writes don't reach the device's own list.
            DIDEVICEOBJECTINSTANCEA copy = o;
            if (callback(&copy, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) override {
        if (!object || object->dwSize != sizeof(DIDEVICEOBJECTINSTANCEA)) return DIERR_INVALIDPARAM;
        const DIDEVICEOBJECTINSTANCEA* o = findObject(obj, how);
        // With a supported way of addressing, a miss means there is no such object; with another
        // one the request itself is wrong.
        if (!o) return how == DIPH_BYOFFSET || how == DIPH_BYID ? DIERR_OBJECTNOTFOUND : DIERR_INVALIDPARAM;
        *object = *o;
        return DI_OK;
    }

    // prop is compared as a pointer and not read through, because the DIPROP_ values are markers,
    // not addresses of real GUIDs.
    HRESULT GetProperty(const GUID* prop, DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        AxisProps* a = nullptr;
        if (prop == DIPROP_RANGE || prop == DIPROP_DEADZONE || prop == DIPROP_SATURATION) {
            // Axes hold separate settings, so there is no single value to give for the whole
            // device.
            if (header->dwHow == DIPH_DEVICE) return DIERR_UNSUPPORTED;
            a = findAxis(header->dwObj, header->dwHow);
            if (!a) return DIERR_OBJECTNOTFOUND;
        } else {
            return DIERR_UNSUPPORTED;
        }
        if (prop == DIPROP_RANGE) {
            // The size is checked before the header is treated as the start of the larger
            // structure.
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            DIPROPRANGE* r = reinterpret_cast<DIPROPRANGE*>(header);
            r->lMin = a->min;
            r->lMax = a->max;
            return DI_OK;
        }
        // Dead zone and saturation are the two left, and both travel in a DIPROPDWORD.
        if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        reinterpret_cast<DIPROPDWORD*>(header)->dwData = prop == DIPROP_DEADZONE ? a->deadZone : a->saturation;
        return DI_OK;
    }

    // Validation comes before the first change, so a refused call leaves the axes as they were.
    HRESULT SetProperty(const GUID* prop, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        bool range = prop == DIPROP_RANGE;
        if (!range && prop != DIPROP_DEADZONE && prop != DIPROP_SATURATION) return DIERR_UNSUPPORTED;
        if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
        LONG lo = 0, hi = 0;
        DWORD value = 0;
        if (range) {
            const DIPROPRANGE* r = reinterpret_cast<const DIPROPRANGE*>(header);
            lo = r->lMin;
            hi = r->lMax;
            if (lo >= hi) return DIERR_INVALIDPARAM;
            // The range is locked while the device is acquired; the dead zone and saturation may
            // still change.
            if (acquired_) return DIERR_ACQUIRED;
        } else {
            value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (value > 10000) return DIERR_INVALIDPARAM;
        }
        auto apply = [&](AxisProps& a) {
            if (range) {
                a.min = lo;
                a.max = hi;
            } else if (prop == DIPROP_DEADZONE) {
                a.deadZone = value;
            } else {
                a.saturation = value;
            }
        };
        if (header->dwHow == DIPH_DEVICE) {
            // For the whole device dwObj must be 0. The setting goes to each axis present, and a
            // device without axes still reports success.
            if (header->dwObj != 0) return DIERR_INVALIDPARAM;
            for (AxisProps& a : axes_)
                if (a.present) apply(a);
            return DI_OK;
        }
        AxisProps* a = findAxis(header->dwObj, header->dwHow);
        if (!a) return DIERR_OBJECTNOTFOUND;
        apply(*a);
        return DI_OK;
    }

    // The plug and focus checks come before the test for an existing acquisition, so DI_NOEFFECT
    // also says that the device is usable now.
    HRESULT Acquire() override {
        if (!formatSet_) return DIERR_INVALIDPARAM;
        if (!SDL_JoystickGetAttached(joy_)) return DIERR_UNPLUGGED;
        if ((coop_ & DISCL_FOREGROUND) && !windowHasFocus(wnd_)) return DIERR_OTHERAPPHASPRIO;
        if (acquired_) return DI_NOEFFECT;
        acquired_ = true;
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT Poll() override {
        if (!acquired_) return DIERR_NOTACQUIRED;
        // GetDeviceState does no update of its own and reads what SDL last recorded, so callers
        // poll first for fresh values.
        SDL_JoystickUpdate();
        return stillReadable() ? DI_OK : DIERR_INPUTLOST;
    }

    // Writes only the axes, hats and buttons the device has; other bytes of the caller's buffer
    // keep their contents.
    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data || size != sizeof(DIJOYSTATE2) || !formatSet_) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!stillReadable()) return DIERR_INPUTLOST;
        u8* out = static_cast<u8*>(data);
        for (int slot = 0; slot < PL_JOY_AXIS_SLOTS; slot++) {
            const AxisProps& a = axes_[slot];
            if (!a.present) continue;
            // The raw value is scaled on each read, so a property change shows in the next state.
            LONG v = pl_JoyScaleAxis(SDL_JoystickGetAxis(joy_, a.sdlAxis), a.min, a.max, a.deadZone, a.saturation);
            // The same offset that buildObjects gives the axis: slot 5 lands at byte 20.
            std::memcpy(out + slot * 4, &v, 4);
        }
        for (int h = 0; h < hats_; h++) {
            DWORD v = static_cast<DWORD>(pl_JoyHatAngle(SDL_JoystickGetHat(joy_, h)));
            std::memcpy(out + DIJOFS_POV(h), &v, 4);
        }
        // DirectInput programs test the high bit of a button's byte.
        for (int b = 0; b < buttons_; b++) out[DIJOFS_BUTTON(b)] = SDL_JoystickGetButton(joy_, b) ? 0x80 : 0;
        return DI_OK;
    }

    // Refused while acquired, so the format can't change between reads. Once set, it stays set for
    // the life of the device.
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (acquired_) return DIERR_ACQUIRED;
        if (format != &c_dfDIJoystick2) return DIERR_INVALIDPARAM;
        formatSet_ = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND wnd, DWORD flags) override {
        DWORD excl = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Exactly one flag of each pair is needed: none or both leaves a value that equals neither
        // flag. Bits outside the low five are refused.
        if ((flags & ~0x1Fu) || (excl != DISCL_EXCLUSIVE && excl != DISCL_NONEXCLUSIVE) ||
            (ground != DISCL_FOREGROUND && ground != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        // Foreground and exclusive modes belong to a window; background non-exclusive
        // reading needs none.
        bool needWindow = ground == DISCL_FOREGROUND || excl == DISCL_EXCLUSIVE;
        // A window that isn't needed may be null, but if one is given it must be valid.
        if ((needWindow || wnd) && !IsWindow(wnd)) return E_HANDLE;
        // Stored only after the checks, so a refused call keeps the previous mode and window.
        coop_ = flags;
        wnd_ = wnd;
        return DI_OK;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override {
        if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
        *instance = instance_;
        return DI_OK;
    }

private:
    // Closes the joystick while the subsystem is still held, in the reverse of CreateDevice's
    // order.
    ~PlInputDevice() override {
        SDL_JoystickClose(joy_);
        pl_JoyReleaseSubsystem();
    }

    // False (and the device unacquired) once it is unplugged or, in foreground mode,
    // its window has lost the focus.
    bool stillReadable() {
        bool ok = SDL_JoystickGetAttached(joy_) && (!(coop_ & DISCL_FOREGROUND) || windowHasFocus(wnd_));
        // The acquisition isn't restored when the focus or the device returns; the caller has to
        // call Acquire again.
        if (!ok) acquired_ = false;
        return ok;
    }

    void addObject(const GUID& type, DWORD ofs, DWORD dwType, DWORD flags, const char* name, WORD usagePage,
                   WORD usage) {
        DIDEVICEOBJECTINSTANCEA o{};
        o.dwSize = sizeof(o);
        o.guidType = type;
        o.dwOfs = ofs;
        o.dwType = dwType;
        o.dwFlags = flags;
        copyName(o.tszName, name);
        o.wUsagePage = usagePage;
        o.wUsage = usage;
        objects_.push_back(o);
    }

    // Lists axes, then hats, then buttons, which is also the order of enumeration. Axis instances
    // run without gaps while offsets follow the slot: with slots 0, 1 and 5 present, the last has
    // instance 2 and offset 20.
    void buildObjects() {
        int instance = 0;
        for (int slot = 0; slot < PL_JOY_AXIS_SLOTS; slot++) {
            if (!axes_[slot].present) continue;
            addObject(*kAxisGuid[slot], static_cast<DWORD>(slot * 4), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(instance++),
                      DIDOI_ASPECTPOSITION, kAxisName[slot], 1, kAxisUsage[slot]);
        }
        for (int h = 0; h < hats_; h++)
            addObject(GUID_POV, DIJOFS_POV(h), DIDFT_POV | DIDFT_MAKEINSTANCE(h), 0, "Hat Switch", 1, 0x39);
        for (int b = 0; b < buttons_; b++) {
            char name[32];
            std::snprintf(name, sizeof(name), "Button %d", b + 1);
            // HID button usages, on page 9, start at 1 like the names, while instances start at 0:
            // instance 0 is "Button 1" with usage 1.
            addObject(GUID_Button, static_cast<DWORD>(DIJOFS_BUTTON(b)), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b), 0,
                      name, 9, static_cast<WORD>(b + 1));
        }
    }

    // Finds nothing for a way of addressing other than offset or id. The pointer stays good for
    // the device's life, because objects_ isn't changed after construction.
    const DIDEVICEOBJECTINSTANCEA* findObject(DWORD obj, DWORD how) const {
        for (const DIDEVICEOBJECTINSTANCEA& o : objects_) {
            if (how == DIPH_BYOFFSET && o.dwOfs == obj) return &o;
            // The low 24 bits hold the type and instance. The top byte carries attribute flags and
            // is ignored, so an id matches with or without them.
            if (how == DIPH_BYID && (o.dwType & 0x00FFFFFF) == (obj & 0x00FFFFFF)) return &o;
        }
        return nullptr;
    }

    // The type check keeps hats and buttons out, whose offsets would lead past the axes. For an
    // axis the offset divided by 4 is the slot, so offset 20 gives axes_[5].
    AxisProps* findAxis(DWORD obj, DWORD how) {
        const DIDEVICEOBJECTINSTANCEA* o = findObject(obj, how);
        if (!o || !(DIDFT_GETTYPE(o->dwType) & DIDFT_AXIS)) return nullptr;
        return &axes_[o->dwOfs / 4];
    }

    // Starts at 1 for the reference handed to the creator.
    ULONG refs_ = 1;
    SDL_Joystick* joy_;
    DIDEVICEINSTANCEA instance_;
    AxisProps axes_[PL_JOY_AXIS_SLOTS];
    int hats_ = 0;
    int buttons_ = 0;
    bool rumble_ = false;
    std::vector<DIDEVICEOBJECTINSTANCEA> objects_;
    bool formatSet_ = false;
    bool acquired_ = false;
    // The default lets a caller that sets no cooperative level read the device without a window.
    DWORD coop_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    HWND wnd_ = nullptr;
};

// wanted is either a broad class, which accepts any joystick, or one exact device type, which must
// equal the low byte of devType.
bool classMatches(DWORD wanted, DWORD devType) {
    if (wanted == DI8DEVCLASS_ALL || wanted == DI8DEVCLASS_GAMECTRL) return true;
    if (wanted < DI8DEVTYPE_JOYSTICK) return false;  // devices, pointers, keyboards: none here
    return GET_DIDEVICE_TYPE(devType) == wanted;
}

// Devices it creates hold their own subsystem acquisition and no pointer back, so they may outlive
// it.
class PlDirectInput final : public IDirectInput8A {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) override {
        if (!callback || (flags & ~(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK | 0x00010000u | 0x00020000u | 0x00040000u)) ||
            devType > 0xFF)
            return DIERR_INVALIDPARAM;
        SDL_JoystickUpdate();  // notices devices plugged in since the last look
        int count = SDL_NumJoysticks();
        std::vector<DIDEVICEINSTANCEA> found;
        for (int i = 0; i < count; i++) {
            DIDEVICEINSTANCEA di;
            fillInstance(i, &di);
            if (!classMatches(devType, di.dwDevType)) continue;
            if (flags & DIEDFL_FORCEFEEDBACK) {
                // Rumble can be asked only of an open joystick. SDL counts the opens, so closing
                // here doesn't shut a device that is already in use.
                SDL_Joystick* j = SDL_JoystickOpen(i);
                bool ff = j && SDL_JoystickHasRumble(j);
                if (j) SDL_JoystickClose(j);
                if (!ff) continue;
            }
            found.push_back(di);
        }
        // The callback may create devices, so the list is made before it runs.
        for (const DIDEVICEINSTANCEA& di : found)
            if (callback(&di, ref) == DIENUM_STOP) break;
        return DI_OK;
    }

    HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** device, void* outer) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        int count = SDL_NumJoysticks();
        for (int i = 0; i < count; i++) {
            // Looked up again by GUID, since the index may have changed since the enumeration.
            if (!sameGuid(pl_JoyInstanceGuid(i), instance)) continue;
            // Acquired for the new device, separately from this object's own. Failures below give
            // it back; after success the device's destructor does.
            if (!pl_JoyAcquireSubsystem()) return DIERR_GENERIC;
            SDL_Joystick* j = SDL_JoystickOpen(i);
            if (!j) {
                pl_JoyReleaseSubsystem();
                return DIERR_DEVICENOTREG;
            }
            PlInputDevice* d = new (std::nothrow) PlInputDevice(j, i);
            if (!d) {
                SDL_JoystickClose(j);
                pl_JoyReleaseSubsystem();
                return DIERR_OUTOFMEMORY;
            }
            *device = d;
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }

private:
    ~PlDirectInput() override { pl_JoyReleaseSubsystem(); }
    ULONG refs_ = 1;
};

}  // namespace

// Arguments are checked before the subsystem is acquired, so those refusals have nothing to undo.
// *out is cleared first and stays null on any later failure.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, const IID& iid, void** out, void* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the exact DIRECTINPUT_VERSION passes; older and newer requests get different errors.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (!sameGuid(iid, IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!pl_JoyAcquireSubsystem()) return DIERR_GENERIC;
    PlDirectInput* di = new (std::nothrow) PlDirectInput;
    if (!di) {
        pl_JoyReleaseSubsystem();
        return DIERR_OUTOFMEMORY;
    }
    *out = static_cast<IDirectInput8A*>(di);
    return DI_OK;
}
