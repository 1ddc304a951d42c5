/*
 * Drives the joystick layer with virtual devices and checks the results it leaves in two globals:
 * joy_Input holds axis values, button bits and latches, and joy_Mgr holds the device list, the
 * selection and its capabilities. A typical test attaches sticks, calls init so that they are
 * enumerated, sets raw axis, button or hat states, calls joy_Poll and then compares. Because that
 * state is global, the fixture sets it up and shuts it down around each test. The hat-angle,
 * GUID-text and hex-pair conversions work on plain values, so their tests use no fixture, window
 * or device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/joy.h"
#include "core/mem.h"
#include "platform/win/window.h"
#include "platform/testing/joystick.h"
#include "tests/support/window_input.h"

namespace {

// Buttons are packed 32 to a word, lowest bit first: virtual button 127 is word 3, bit 31.
bool isDown(int vbutton) { return (joy_Input.down[vbutton / 32] >> (vbutton % 32)) & 1; }

// The game's window and a clean manager; joysticks are attached by each test.
class JoyTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes the test framework skip the test body, so tests can rely on
    // memory and a window being there.
    void SetUp() override {
        ASSERT_EQ(mem_InitSysMem(), 0);
        window = test_QuietWindow("JOYTEST", "joy", 64, 64);
        ASSERT_NE(window, nullptr);
    }
    // Undoes the setup in reverse. The manager goes first, while its devices and the window it was
    // given still exist, and the memory system goes last.
    void TearDown() override {
        joy_Shutdown();
        sticks.clear();
        DestroyWindow(window);
        mem_Shutdown();
    }
    // Each stick lives behind a unique_ptr, so the returned reference stays valid when a later
    // attach makes the vector grow. EXPECT is used because a fatal ASSERT needs a function
    // returning void.
    VirtualJoystick& attach(const VirtualJoystickDesc& d) {
        sticks.push_back(std::make_unique<VirtualJoystick>(d));
        EXPECT_TRUE(sticks.back()->attached());
        return *sticks.back();
    }
    VirtualJoystick& attach(int axes, int buttons, int hats) {
        VirtualJoystickDesc d;
        d.axes = axes;
        d.buttons = buttons;
        d.hats = hats;
        return attach(d);
    }
    // Call this after attaching the sticks a test wants enumerated. It may be called again within
    // a test to enumerate afresh.
    void init() { joy_Init(nullptr, window); }

    HWND window = nullptr;
    std::vector<std::unique_ptr<VirtualJoystick>> sticks;
};

}  // namespace

// The expected values imply a dead zone of a quarter of the travel, with the rest stretched over 0
// to 1023. Half way gives (0.50 - 0.25) / 0.75 = 1/3, so 341; three quarters gives 2/3, so 682.
TEST_F(JoyTest, AxesReadInTheRangeAfterTheDeadZone) {
    VirtualJoystick& js = attach(8, 4, 0);
    init();
    ASSERT_NE(joy_Mgr.selected, nullptr);
    EXPECT_EQ(joy_Mgr.selected->kind, JOY_KIND_DINPUT);
    struct Case {
        int16_t raw;
        i32 value;
    } cases[] = {
        {0, 0},         {32767, 1023},   {-32768, -1023}, {8000, 0},  // 24 %: inside the dead zone
        {-8000, 0},     {16384, 341},    {-16384, -341},  // half way: a third of the way past the dead zone
        {24575, 682},
    };
    for (const Case& c : cases) {
        js.axis(0, c.raw);
        joy_Poll();
        EXPECT_EQ(joy_Input.axes[0], c.value) << c.raw;
    }
}

TEST_F(JoyTest, EightAxesLandInTheirSlots) {
    VirtualJoystick& js = attach(8, 4, 0);
    init();
    EXPECT_EQ(joy_Mgr.caps[0], 1);  // present
    EXPECT_EQ(joy_Mgr.caps[1], 1);  // throttle (slider 0)
    EXPECT_EQ(joy_Mgr.caps[2], 1);  // rudder (Rz)
    // SDL axes X Y Z Rx Ry Rz slider0 slider1 -> JoyInput X Y throttle rudder Rx Ry Z slider1.
    const int slotOf[8] = {0, 1, 6, 4, 5, 3, 2, 7};
    // Centre everything first, so that the one axis pushed below is the only one that can read
    // other than 0.
    for (int a = 0; a < 8; a++) js.axis(a, 0);
    for (int a = 0; a < 8; a++) {
        js.axis(a, 32767);
        joy_Poll();
        // Checking all eight slots also catches an axis that lands in two places. With a = 2 (Z),
        // slot 6 must read 1023 and the throttle in slot 2 must stay 0.
        for (int s = 0; s < 8; s++) EXPECT_EQ(joy_Input.axes[s], s == slotOf[a] ? 1023 : 0) << "axis " << a;
        js.axis(a, 0);
    }
}

// A missing throttle reads as its minimum, -1023, and not as the centre value 0 that a missing
// rudder gets.
TEST_F(JoyTest, AStickWithoutSliderReadsThrottleDown) {
    attach(2, 4, 0);
    init();
    joy_Poll();
    EXPECT_EQ(joy_Input.axes[2], -1023);
    EXPECT_EQ(joy_Input.axes[3], 0);
    EXPECT_EQ(joy_Mgr.caps[0], 1);
    EXPECT_EQ(joy_Mgr.caps[1], 0);
    EXPECT_EQ(joy_Mgr.caps[2], 0);
    for (int h = 0; h < 4; h++) EXPECT_EQ(joy_Mgr.caps[3 + h], 0);
}

// With four axes the third and fourth are twist and throttle, so they fill slots 3 and 2. Opposite
// extremes are used so that a swap of the two would show.
TEST_F(JoyTest, AFourAxisStickHasTwistRudderAndThrottle) {
    VirtualJoystick& js = attach(4, 4, 0);
    init();
    EXPECT_EQ(joy_Mgr.caps[1], 1);
    EXPECT_EQ(joy_Mgr.caps[2], 1);
    js.axis(2, 32767);
    js.axis(3, -32768);
    joy_Poll();
    EXPECT_EQ(joy_Input.axes[3], 1023);  // twist
    EXPECT_EQ(joy_Input.axes[2], -1023);  // throttle
    EXPECT_EQ(joy_Input.axes[6], 0);  // no Z
}

// Angles are in hundredths of a degree, clockwise from up. Each boundary is tested on both sides,
// and the upper limit belongs to the lower sector: 2200 is still up, 2201 is up and right. The
// sectors are not equally wide: down-right spans 11201 to 15000, while down spans 15001 to 20200.
// -100 counts as up because it compares below 2201 as a signed number and its low half is not
// 0xFFFF.
TEST(JoyHat, AnglesGiveTheirButtons) {
    enum { U = 1, D = 2, L = 4, R = 8 };
    struct Case {
        u32 value;
        u32 buttons;
    } cases[] = {
        {0, U},          {2200, U},          {2201, U | R},      {4500, U | R},      {6800, U | R},
        {6801, R},       {11200, R},         {11201, D | R},     {15000, D | R},     {15001, D},
        {20200, D},      {20201, D | L},     {24800, D | L},     {24801, L},         {29200, L},
        {29201, U | L},  {33800, U | L},     {33801, U},         {35999, U},         {0xFFFF, 0},
        {0xFFFFFFFF, 0}, {0x0001FFFF, 0},  // centred by the low half alone
        {static_cast<u32>(-100), U},  // a signed comparison
    };
    for (const Case& c : cases) EXPECT_EQ(joy_HatButtons(c.value), c.buttons) << c.value;
}

// Each hat takes four consecutive virtual buttons in the order up, down, left, right, so right on
// the second hat is JOY_VBUTTON_HAT0 + 7. A diagonal holds two of them at once.
TEST_F(JoyTest, HatsBecomeVirtualButtons) {
    VirtualJoystick& js = attach(2, 4, 2);
    init();
    EXPECT_EQ(joy_Mgr.caps[3], 1);
    EXPECT_EQ(joy_Mgr.caps[4], 1);
    EXPECT_EQ(joy_Mgr.caps[5], 0);
    struct Case {
        uint8_t hat;
        bool up, down, left, right;
    } cases[] = {
        {VJ_HAT_UP | VJ_HAT_RIGHT, true, false, false, true},  // 4500: north-east
        {VJ_HAT_RIGHT, false, false, false, true},
        {VJ_HAT_DOWN | VJ_HAT_RIGHT, false, true, false, true},
        {VJ_HAT_DOWN, false, true, false, false},
        {VJ_HAT_DOWN | VJ_HAT_LEFT, false, true, true, false},
        {VJ_HAT_LEFT, false, false, true, false},
        {VJ_HAT_UP | VJ_HAT_LEFT, true, false, true, false},
        {VJ_HAT_UP, true, false, false, false},
        {VJ_HAT_CENTERED, false, false, false, false},
    };
    // The case list has to end with the centred position: it releases the first hat before the
    // second one's turn, when the first is expected to read as released.
    for (int h = 0; h < 2; h++) {
        for (const Case& c : cases) {
            js.hat(h, c.hat);
            joy_Poll();
            int base = JOY_VBUTTON_HAT0 + 4 * h;
            EXPECT_EQ(isDown(base + 0), c.up) << "hat " << h << " " << int{c.hat};
            EXPECT_EQ(isDown(base + 1), c.down) << "hat " << h << " " << int{c.hat};
            EXPECT_EQ(isDown(base + 2), c.left) << "hat " << h << " " << int{c.hat};
            EXPECT_EQ(isDown(base + 3), c.right) << "hat " << h << " " << int{c.hat};
            // The other hat stays released.
            for (int k = 0; k < 4; k++) EXPECT_FALSE(isDown(JOY_VBUTTON_HAT0 + 4 * (1 - h) + k));
        }
    }
}

TEST_F(JoyTest, ButtonsAndLatches) {
    VirtualJoystick& js = attach(2, 130, 0);
    init();
    js.button(0, true);
    js.button(31, true);
    js.button(127, true);
    js.button(128, true);  // past the 128 the state has: never a hat button
    js.button(129, true);
    joy_Poll();
    EXPECT_TRUE(isDown(0));
    EXPECT_TRUE(isDown(31));
    EXPECT_TRUE(isDown(127));
    EXPECT_FALSE(isDown(1));
    // Word 4 starts at virtual button 128, so it would be non-zero if raw buttons 128 and 129 had
    // spilled over.
    EXPECT_EQ(joy_Input.down[4], 0u);

    // The matcher latched every button; a poll keeps the latches of held ones only.
    for (u32& w : joy_Input.latch) w = 0xFFFFFFFFu;
    // Buttons 0, 31 and 127 are held, so the latches shrink from all ones to 0x80000001 in word 0
    // and 0x80000000 in word 3.
    joy_Poll();
    for (int w = 0; w < JOY_VBUTTON_WORDS; w++) EXPECT_EQ(joy_Input.latch[w], joy_Input.down[w]) << w;
    js.button(31, false);
    joy_Poll();
    EXPECT_FALSE(isDown(31));
    // Releasing button 31 drops its latch at the next poll, taking word 0 from 0x80000001 to 1.
    EXPECT_EQ(joy_Input.latch[0], 1u);
    EXPECT_EQ(joy_Input.latch[3], 0x80000000u);
}

TEST_F(JoyTest, NoJoystickLeavesInputCleared) {
    init();
    EXPECT_EQ(joy_Mgr.count, 0);
    EXPECT_EQ(joy_Mgr.selected, nullptr);
    // Filling the state with junk first proves that the poll itself writes the zeros, even with no
    // device selected.
    std::memset(&joy_Input, 0x5A, sizeof(joy_Input));
    joy_Poll();
    for (i32 a : joy_Input.axes) EXPECT_EQ(a, 0);
    for (int w = 0; w < JOY_VBUTTON_WORDS; w++) {
        EXPECT_EQ(joy_Input.down[w], 0u);
        EXPECT_EQ(joy_Input.latch[w], 0u);
    }
    for (u8 c : joy_Mgr.caps) EXPECT_EQ(c, 0);
}

TEST_F(JoyTest, AnUnpluggedDeviceReadsNeutral) {
    VirtualJoystick& js = attach(8, 4, 1);
    init();
    js.axis(0, 32767);
    js.button(2, true);
    js.hat(0, VJ_HAT_UP);
    joy_Poll();
    EXPECT_EQ(joy_Input.axes[0], 1023);
    EXPECT_TRUE(isDown(2));
    EXPECT_TRUE(isDown(JOY_VBUTTON_HAT0));
    js.detach();
    joy_Poll();
    EXPECT_EQ(joy_Input.axes[0], 0);
    // The throttle falls to its minimum after the unplug although this stick has a slider; the
    // other neutral axis checked here is 0.
    EXPECT_EQ(joy_Input.axes[2], -1023);
    EXPECT_FALSE(isDown(2));
    EXPECT_FALSE(isDown(JOY_VBUTTON_HAT0));
}

TEST_F(JoyTest, MultimediaDevicesReadButtonsHatAndRudder) {
    VirtualJoystick& js = attach(4, 20, 1);  // X Y R(twist) Z(throttle)
    js.axis(2, 1000);  // the rudder rests off centre when the device is added
    init();
    // Drop the device that init selected, so that the polls below read the multimedia one added by
    // hand.
    joy_Select(nullptr);
    JoyDevice* d = joy_AddDevice(JOY_KIND_MULTIMEDIA, "#1", "#1", nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    // The mask limits the comparison to the low four capability bits; higher ones are not checked
    // here.
    EXPECT_EQ(d->caps & 0xF, u32{JOY_CAP_PRESENT | JOY_CAP_THROTTLE | JOY_CAP_RUDDER | JOY_CAP_HAT0});
    EXPECT_EQ(d->mmId, 0);
    joy_Select(d);
    js.button(0, true);  // button 1 is virtual button 0, as with DirectInput
    // Raw indices start at 0, so index 16 is the seventeenth button and must be ignored.
    js.button(16, true);  // only buttons 1 to 16 count
    js.hat(0, VJ_HAT_LEFT);
    joy_Poll();
    EXPECT_TRUE(isDown(0));
    EXPECT_FALSE(isDown(16));
    EXPECT_TRUE(isDown(JOY_VBUTTON_HAT0 + 2));
    EXPECT_EQ(joy_Input.axes[0], 32768);  // multimedia positions are 0..65535
    // The twist still rests at 1000, about 33768 on this scale. The offset of about -1000 taken
    // when the device was added brings it back to the centre, 32768.
    EXPECT_EQ(joy_Input.axes[3], 32768);  // R plus the offset taken at the start
    EXPECT_EQ(joy_Input.axes[4], 0);

    // Unplugged: not present, input cleared until it reads again.
    js.detach();
    // The failed read shows in the device's own flags as well as in joy_Input. The device itself
    // stays allocated, so d can still be read.
    joy_Poll();
    EXPECT_FALSE(d->caps & JOY_CAP_PRESENT);
    EXPECT_FALSE(isDown(0));
    EXPECT_EQ(joy_Input.axes[0], 0);
}

TEST_F(JoyTest, DirectInputButtonOneIsVirtualButtonZero) {
    VirtualJoystick& js = attach(2, 4, 0);
    init();
    js.button(0, true);
    joy_Poll();
    EXPECT_TRUE(isDown(0));
    // Comparing the whole word shows that no other button in it was set.
    EXPECT_EQ(joy_Input.down[0], 1u);
}

// Devices are listed in the order they were attached, and the first one becomes the selection.
TEST_F(JoyTest, EnumerationNamesGuidsAndSelection) {
    VirtualJoystickDesc a;
    a.name = "Alpha Stick";
    a.vendor = 0x046D;
    a.product = 0xC215;
    a.rumble = true;
    attach(a);
    VirtualJoystickDesc b;
    b.name = "Beta Pad";
    b.vendor = 0x045E;
    b.product = 0x028E;
    attach(b);
    init();
    ASSERT_EQ(joy_Mgr.count, 2);
    JoyDevice* first = joy_Mgr.first;
    JoyDevice* second = first->next;
    EXPECT_STREQ(first->productName, "Alpha Stick");
    EXPECT_STREQ(first->instanceName, "Alpha Stick");
    EXPECT_STREQ(second->productName, "Beta Pad");
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(joy_Mgr.last, second);
    EXPECT_EQ(joy_Mgr.selected, first);
    EXPECT_EQ(joy_Mgr.caps[7], 1);  // the first can rumble
    EXPECT_EQ(first->mmId, -1);

    char text[JOY_GUID_TEXT];
    joy_GuidToText(&first->productGuid, text);
    // The first group holds the product id in its high half and the vendor id in its low half:
    // 0xC215 and 0x046D give C215046D.
    EXPECT_STREQ(text, "C215046D-0000-0000-0000-504944564944");
    EXPECT_EQ(joy_FindByProductGuid(&second->productGuid), second);
    EXPECT_EQ(joy_FindByInstanceGuid(&second->instanceGuid), second);
    EXPECT_NE(std::memcmp(&first->instanceGuid, &second->instanceGuid, sizeof(GUID)), 0);

    // The instance GUIDs are the same the next time.
    GUID kept = second->instanceGuid;
    init();
    // The count is 2 and not 4: a second init replaces the list and does not append to it.
    ASSERT_EQ(joy_Mgr.count, 2);
    EXPECT_NE(joy_FindByInstanceGuid(&kept), nullptr);

    // Removing the selected device deselects it.
    joy_Select(joy_FindByInstanceGuid(&kept));
    // Removal also clears the capabilities copied from the selected device, and the remaining
    // stick is not selected in its place.
    joy_RemoveDevice(joy_Mgr.selected);
    EXPECT_EQ(joy_Mgr.selected, nullptr);
    EXPECT_EQ(joy_Mgr.count, 1);
    for (u8 c : joy_Mgr.caps) EXPECT_EQ(c, 0);
    EXPECT_EQ(joy_FindByInstanceGuid(&kept), nullptr);
}

// The first three GUID fields print as numbers, while the last eight bytes print in memory order,
// split two and six.
TEST(JoyText, GuidTextAndHexPairs) {
    GUID g = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    char text[JOY_GUID_TEXT];
    joy_GuidToText(&g, text);
    EXPECT_STREQ(text, "0123ABCD-4567-89EF-0123-456789ABCDEF");
    struct Case {
        const char* text;
        int ok;
        u8 value;
    } cases[] = {
        {"aF", 1, 0xAF}, {"00", 1, 0x00}, {"9c", 1, 0x9C}, {"G1", 0, 0}, {"1G", 0, 0}, {"1", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        // 0x77 is a marker that no case expects as a result, so finding it afterwards shows that a
        // rejected pair leaves the output untouched.
        u8 out = 0x77;
        EXPECT_EQ(joy_HexPairToByte(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 0x77) << c.text;
    }
}
