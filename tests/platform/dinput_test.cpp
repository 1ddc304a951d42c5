/*
 * Drives the DirectInput and multimedia joystick layers with a virtual joystick and checks what
 * each reports. The DirectInput tests share a fixture that plugs in the stick, creates the
 * interface, finds the stick by enumeration and opens it. Values then flow from the stick's
 * setters through Poll into GetDeviceState, or straight into joyGetPosEx for the multimedia calls.
 * A device needs a data format before it can be acquired and must be acquired before it can be
 * read, while formats and properties can only be set before that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/input/dinput.h"
#include "platform/input/mmjoy.h"
#include "platform/testing/joystick.h"

namespace {

// Enumeration callback: ref is the caller's vector, and the entry is copied into it because the
// pointer is only lent for the call. It appends, so a vector used twice has to be cleared in
// between.
BOOL collect(const DIDEVICEINSTANCEA* d, void* ref) {
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*d);
    return DIENUM_CONTINUE;
}

// The same for the objects of one device; the order of the vector is the order of enumeration.
BOOL collectObject(const DIDEVICEOBJECTINSTANCEA* o, void* ref) {
    static_cast<std::vector<DIDEVICEOBJECTINSTANCEA>*>(ref)->push_back(*o);
    return DIENUM_CONTINUE;
}

// A DirectInput object and a device on one virtual joystick, in background mode.
struct DiFixture : ::testing::Test {
    // The stick is attached before DirectInput is created, so that the enumeration finds it.
    // Exactly one controller is expected, so a real one plugged into the machine makes this fail.
    // Options such as axes and hats must be set in the description beforehand.
    void open(const VirtualJoystickDesc& d) {
        stick = std::make_unique<VirtualJoystick>(d);
        ASSERT_TRUE(stick->attached());
        void* out = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr), DI_OK);
        di = static_cast<IDirectInput8A*>(out);
        std::vector<DIDEVICEINSTANCEA> found;
        ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
        ASSERT_EQ(found.size(), 1u);
        instance = found[0];
        ASSERT_EQ(di->CreateDevice(instance.guidInstance, &dev, nullptr), DI_OK);
    }
    // The pointers are tested because open may have stopped halfway. The device goes before the
    // interface that made it, and the virtual stick is a member, so it outlives both.
    void TearDown() override {
        if (dev) dev->Release();
        if (di) di->Release();
    }
    std::unique_ptr<VirtualJoystick> stick;
    IDirectInput8A* di = nullptr;
    IDirectInputDevice8A* dev = nullptr;
    DIDEVICEINSTANCEA instance{};
};

}  // namespace

TEST(PlatformDinput, CreateChecksVersionAndInterface) {
    // Starts as a non-null value, so the check below proves that a failed call clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    // One version older and one newer than the supported one, each with its own error code.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    GUID other = IID_IDirectInput8A;
    other.Data1 ^= 1;  // the wide-character interface
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, other, &out, nullptr), DIERR_NOINTERFACE);
    // Without a place to store the result the call fails before anything is made.
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, nullptr, nullptr), E_POINTER);
}

TEST_F(DiFixture, EnumeratesControllersOnly) {
    VirtualJoystickDesc d;
    d.name = "Gamma Wheel";
    open(d);
    EXPECT_STREQ(instance.tszProductName, "Gamma Wheel");
    EXPECT_EQ(GET_DIDEVICE_TYPE(instance.dwDevType), u32{DI8DEVTYPE_FLIGHT});
    std::vector<DIDEVICEINSTANCEA> found;
    // Other device classes enumerate successfully but find nothing; an empty result is not an
    // error.
    EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_KEYBOARD, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_TRUE(found.empty());
    // A device type can stand in for the class, and it must match the type reported for the stick
    // above.
    EXPECT_EQ(di->EnumDevices(DI8DEVTYPE_FLIGHT, collect, &found, 0), DI_OK);
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_FORCEFEEDBACK), DI_OK);
    EXPECT_TRUE(found.empty());  // no rumble on this one
    IDirectInputDevice8A* none = nullptr;
    // An all-zero GUID belongs to no enumerated device.
    GUID unknown{};
    EXPECT_EQ(di->CreateDevice(unknown, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DiFixture, ObjectsOffsetsAndCapabilities) {
    VirtualJoystickDesc d;
    d.axes = 4;
    d.buttons = 6;
    d.hats = 1;
    open(d);
    DIDEVCAPS caps{};
    // The caller states the size of the structure first; DirectInput uses it to tell structure
    // versions apart.
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(dev->GetCapabilities(&caps), DI_OK);
    EXPECT_TRUE(caps.dwFlags & DIDC_ATTACHED);
    EXPECT_EQ(caps.dwAxes, 4u);
    EXPECT_EQ(caps.dwButtons, 6u);
    EXPECT_EQ(caps.dwPOVs, 1u);

    std::vector<DIDEVICEOBJECTINSTANCEA> axes;
    ASSERT_EQ(dev->EnumObjects(collectObject, &axes, DIDFT_AXIS), DI_OK);
    ASSERT_EQ(axes.size(), 4u);
    // The third axis is reported as RZ and the fourth as the first slider, which leaves Z without
    // an object. This is why the lookup of DIJOFS_Z below fails on a stick with four axes.
    const DWORD offsets[4] = {DIJOFS_X, DIJOFS_Y, DIJOFS_RZ, DIJOFS_SLIDER(0)};
    for (int i = 0; i < 4; i++) EXPECT_EQ(axes[i].dwOfs, offsets[i]);

    DIDEVICEOBJECTINSTANCEA o{};
    o.dwSize = sizeof(o);
    EXPECT_EQ(dev->GetObjectInfo(&o, DIJOFS_POV(0), DIPH_BYOFFSET), DI_OK);
    EXPECT_EQ(DIDFT_GETTYPE(o.dwType), u32{DIDFT_POV});
    // The stick has a single hat, so only index 0 exists.
    EXPECT_EQ(dev->GetObjectInfo(&o, DIJOFS_POV(1), DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(dev->GetObjectInfo(&o, DIJOFS_Z, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
    // A size of zero is refused even though X does exist.
    o.dwSize = 0;
    EXPECT_EQ(dev->GetObjectInfo(&o, DIJOFS_X, DIPH_BYOFFSET), DIERR_INVALIDPARAM);
}

// Walks through the device's states in order: no format, format but not acquired, acquired, and
// unplugged. Each call is tried in a state where it must fail as well as in one where it works.
TEST_F(DiFixture, StateNeedsFormatAndAcquireAndKeepsMissingObjects) {
    VirtualJoystickDesc d;
    d.axes = 2;
    d.buttons = 2;
    open(d);
    DIJOYSTATE2 st;
    EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    EXPECT_EQ(dev->GetDeviceState(sizeof(st), &st), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Poll(), DIERR_NOTACQUIRED);
    // Foreground mode follows a window's focus and so needs a window handle, whereas background
    // mode below accepts null. Naming neither foreground nor background is an invalid combination.
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);
    EXPECT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    ASSERT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    // A second Acquire is harmless and says so with DI_NOEFFECT, which is a success code but not
    // DI_OK.
    EXPECT_EQ(dev->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(dev->SetDataFormat(&c_dfDIJoystick2), DIERR_ACQUIRED);

    // The two ends of the raw 16-bit range, which should map to the two ends of the default range:
    // 32767 to 65535 and -32768 to 0.
    stick->axis(0, 32767);
    stick->axis(1, -32768);
    stick->button(1, true);
    ASSERT_EQ(dev->Poll(), DI_OK);
    // A recognisable pattern in every byte, so that fields the call does not write can be told
    // from fields it sets to zero.
    std::memset(&st, 0x11, sizeof(st));
    // The size has to match the data format exactly; one byte less is refused.
    EXPECT_EQ(dev->GetDeviceState(sizeof(st) - 1, &st), DIERR_INVALIDPARAM);
    ASSERT_EQ(dev->GetDeviceState(sizeof(st), &st), DI_OK);
    EXPECT_EQ(st.lX, 65535);  // the default range 0..65535
    EXPECT_EQ(st.lY, 0);
    EXPECT_EQ(st.rgbButtons[0], 0);
    // A pressed button sets the high bit of its byte.
    EXPECT_EQ(st.rgbButtons[1], 0x80);
    // Objects the device lacks keep what the caller put there.
    EXPECT_EQ(st.lZ, 0x11111111);
    EXPECT_EQ(st.rglSlider[0], 0x11111111);
    EXPECT_EQ(st.rgdwPOV[0], 0x11111111u);
    EXPECT_EQ(st.rgbButtons[2], 0x11);

    stick->detach();
    // Poll notices the loss and gives up the acquisition with it. The next read therefore reports
    // a device that is not acquired, and trying to acquire it again reports that it is unplugged.
    EXPECT_EQ(dev->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(dev->GetDeviceState(sizeof(st), &st), DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->Acquire(), DIERR_UNPLUGGED);
}

TEST_F(DiFixture, RangeDeadZoneAndSaturationProperties) {
    VirtualJoystickDesc d;
    d.axes = 2;
    open(d);
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    DIPROPRANGE r{};
    r.diph.dwSize = sizeof(r);
    r.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    r.diph.dwHow = DIPH_DEVICE;
    // Equal ends leave no range to scale into.
    r.lMin = 100;
    r.lMax = 100;
    EXPECT_EQ(dev->SetProperty(DIPROP_RANGE, &r.diph), DIERR_INVALIDPARAM);
    r.lMin = -1000;
    r.lMax = 1000;
    ASSERT_EQ(dev->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
    DIPROPDWORD p{};
    p.diph.dwSize = sizeof(p);
    p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // The range above went to the whole device; the dead zone and saturation go to X alone, which
    // leaves Y as an undisturbed comparison.
    p.diph.dwHow = DIPH_BYOFFSET;
    p.diph.dwObj = DIJOFS_X;
    // Both properties count in hundredths of a percent, so 10000 is the most that makes sense.
    p.dwData = 10001;
    EXPECT_EQ(dev->SetProperty(DIPROP_DEADZONE, &p.diph), DIERR_INVALIDPARAM);
    p.dwData = 5000;
    ASSERT_EQ(dev->SetProperty(DIPROP_DEADZONE, &p.diph), DI_OK);
    p.dwData = 9000;
    ASSERT_EQ(dev->SetProperty(DIPROP_SATURATION, &p.diph), DI_OK);
    p.diph.dwObj = DIJOFS_Z;
    EXPECT_EQ(dev->SetProperty(DIPROP_DEADZONE, &p.diph), DIERR_OBJECTNOTFOUND);
    DIPROPRANGE got{};
    // Reads the range through Y alone to show that the device-wide setting reached a single axis.
    got.diph = r.diph;
    got.diph.dwHow = DIPH_BYOFFSET;
    got.diph.dwObj = DIJOFS_Y;
    ASSERT_EQ(dev->GetProperty(DIPROP_RANGE, &got.diph), DI_OK);
    EXPECT_EQ(got.lMin, -1000);
    EXPECT_EQ(got.lMax, 1000);

    ASSERT_EQ(dev->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    EXPECT_EQ(dev->SetProperty(DIPROP_RANGE, &r.diph), DIERR_ACQUIRED);
    struct Case {
        int16_t raw;
        LONG x;
    } cases[] = {
        {16383, 0},       // inside the 50 % dead zone
        {29490, 1000},    // past the 90 % saturation
        {22937, 500},     // 70 %: half way from 50 % to 90 %
        {-22938, -500},
    };
    // Between dead zone and saturation the output is stretched over the full range. For 22937,
    // 22937/32767 = 0.70, and (0.70 - 0.50) / (0.90 - 0.50) = 0.5, which gives 500 of 1000.
    for (const Case& c : cases) {
        stick->axis(0, c.raw);
        stick->axis(1, c.raw);
        ASSERT_EQ(dev->Poll(), DI_OK);
        DIJOYSTATE2 st{};
        ASSERT_EQ(dev->GetDeviceState(sizeof(st), &st), DI_OK);
        EXPECT_EQ(st.lX, c.x) << c.raw;
        // Y keeps no dead zone and full saturation.
        LONG expectY = static_cast<LONG>((static_cast<double>(c.raw) / (c.raw < 0 ? 32768 : 32767)) * 1000 +
                                         (c.raw < 0 ? -0.5 : 0.5));
        // The expected value divides by 32768 or 32767 because the raw range is not symmetric. The
        // cast cuts toward zero, so adding half with the matching sign rounds to nearest: 22937
        // gives 700.
        EXPECT_EQ(st.lY, expectY) << c.raw;
    }
}

// Angles run clockwise from up in steps of 4500, and diagonals are two direction bits set
// together. A centred hat has no angle and reads as all ones, which keeps it distinct from up, 0.
TEST_F(DiFixture, HatsAreHundredthsOfADegree) {
    VirtualJoystickDesc d;
    d.hats = 1;
    open(d);
    ASSERT_EQ(dev->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(dev->Acquire(), DI_OK);  // background is the default level
    struct Case {
        uint8_t hat;
        DWORD pov;
    } cases[] = {
        {VJ_HAT_CENTERED, 0xFFFFFFFFu}, {VJ_HAT_UP, 0},
        {VJ_HAT_UP | VJ_HAT_RIGHT, 4500}, {VJ_HAT_RIGHT, 9000},
        {VJ_HAT_DOWN | VJ_HAT_RIGHT, 13500}, {VJ_HAT_DOWN, 18000},
        {VJ_HAT_DOWN | VJ_HAT_LEFT, 22500}, {VJ_HAT_LEFT, 27000},
        {VJ_HAT_UP | VJ_HAT_LEFT, 31500},
    };
    for (const Case& c : cases) {
        stick->hat(0, c.hat);
        ASSERT_EQ(dev->Poll(), DI_OK);
        DIJOYSTATE2 st{};
        ASSERT_EQ(dev->GetDeviceState(sizeof(st), &st), DI_OK);
        // The hat value is converted to int so that a failure prints a number instead of a
        // character.
        EXPECT_EQ(st.rgdwPOV[0], c.pov) << int{c.hat};
    }
}

TEST(PlatformMmjoy, CapsAndPositions) {
    VirtualJoystickDesc d;
    d.axes = 4;
    d.buttons = 3;
    d.hats = 1;
    d.name = "Delta";
    VirtualJoystick stick(d);
    ASSERT_TRUE(stick.attached());
    // This is the count of possible ids, not of attached sticks. Id 16 is thus out of range, while
    // id 1 is valid but has nothing plugged in.
    EXPECT_EQ(joyGetNumDevs(), 16u);
    JOYCAPSA caps{};
    EXPECT_EQ(joyGetDevCapsA(16, &caps, sizeof(caps)), u32{JOYERR_PARMS});
    EXPECT_EQ(joyGetDevCapsA(1, &caps, sizeof(caps)), u32{JOYERR_UNPLUGGED});
    ASSERT_EQ(joyGetDevCapsA(0, &caps, sizeof(caps)), u32{JOYERR_NOERROR});
    EXPECT_STREQ(caps.szPname, "Delta");
    EXPECT_EQ(caps.wNumAxes, 4u);
    EXPECT_EQ(caps.wNumButtons, 3u);
    // Four axes fill X, Y, Z and R. The mask includes U to show that a fifth is not claimed.
    EXPECT_EQ(caps.wCaps & (JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV),
              u32{JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASPOV});

    stick.axis(0, -32768);
    stick.axis(3, 32767);  // slider 0: the multimedia Z
    stick.button(2, true);
    stick.hat(0, VJ_HAT_DOWN);
    JOYINFOEX info{};
    info.dwSize = sizeof(info);
    // Y is left out of the flags on purpose, so that its marker value can show that it was not
    // touched.
    info.dwFlags = JOY_RETURNX | JOY_RETURNZ | JOY_RETURNBUTTONS | JOY_RETURNPOV;
    info.dwYpos = 123;  // not asked for: left alone
    ASSERT_EQ(joyGetPosEx(0, &info), u32{JOYERR_NOERROR});
    EXPECT_EQ(info.dwXpos, 0u);
    EXPECT_EQ(info.dwYpos, 123u);
    EXPECT_EQ(info.dwZpos, 65535u);
    // Button index 2 is bit 2, so the mask is 1<<2 = 4. dwButtonNumber is 1 with only that button
    // held, so it is not the button's index.
    EXPECT_EQ(info.dwButtons, 4u);
    EXPECT_EQ(info.dwButtonNumber, 1u);
    EXPECT_EQ(info.dwPOV, 18000u);
    stick.hat(0, VJ_HAT_CENTERED);
    ASSERT_EQ(joyGetPosEx(0, &info), u32{JOYERR_NOERROR});
    // The centred value here is JOY_POVCENTERED, not the all-ones DWORD that DirectInput reports.
    EXPECT_EQ(info.dwPOV, u32{JOY_POVCENTERED});

    stick.detach();
    EXPECT_EQ(joyGetPosEx(0, &info), u32{JOYERR_UNPLUGGED});
    // The stick is still unplugged, so this also shows that the structure size is checked before
    // the device.
    info.dwSize = 0;
    EXPECT_EQ(joyGetPosEx(0, &info), u32{MMSYSERR_INVALPARAM});
}
