// Virtual joysticks for the joystick tests: attached on construction, detached when the
// object goes. New values take effect at the next joystick update (the layer's Poll).
#pragma once
#include <cstdint>

// Hat positions as SDL gives them.
enum : uint8_t {
    VJ_HAT_CENTERED = 0,
    VJ_HAT_UP = 1,
    VJ_HAT_RIGHT = 2,
    VJ_HAT_DOWN = 4,
    VJ_HAT_LEFT = 8,
};

struct VirtualJoystickDesc {
    int axes = 2;
    int buttons = 4;
    int hats = 0;
    const char* name = "Test Stick";
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool rumble = false;
};

class VirtualJoystick {
public:
    explicit VirtualJoystick(const VirtualJoystickDesc& desc);
    ~VirtualJoystick();
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool attached() const { return joy_ != nullptr; }
    void axis(int axis, int16_t value);
    void button(int button, bool down);
    void hat(int hat, uint8_t value);
    // Unplugs the device now.
    void detach();

private:
    void* joy_ = nullptr;
    int32_t instance_ = -1;
    bool sdlUp_ = false;
};
