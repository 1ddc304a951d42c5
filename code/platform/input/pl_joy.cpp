// SDL joystick set-up and the conversions DirectInput and the multimedia calls share.
#include "platform/internal/pl_joy.h"

#include <cstring>
#include <string>

bool pl_JoyAcquireSubsystem() {
    // DirectInput's background mode reads the device whichever window has the focus;
    // SDL would otherwise drop joystick input while none of ours has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    // The state is read by polling; joystick events would only fill the queue.
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

void pl_JoyReleaseSubsystem() { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

namespace {

// Slots of the SDL axes, by the number of axes (layouts of common sticks and pads:
// a third axis is a throttle, a fourth a twist rudder before the throttle).
const signed char kAxisLayout[PL_JOY_AXIS_SLOTS][PL_JOY_AXIS_SLOTS] = {
    {PL_AXIS_X, -1, -1, -1, -1, -1, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, -1, -1, -1, -1, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_S0, -1, -1, -1, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_RZ, PL_AXIS_S0, -1, -1, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_Z, PL_AXIS_RZ, PL_AXIS_S0, -1, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_Z, PL_AXIS_RX, PL_AXIS_RY, PL_AXIS_RZ, -1, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_Z, PL_AXIS_RX, PL_AXIS_RY, PL_AXIS_RZ, PL_AXIS_S0, -1},
    {PL_AXIS_X, PL_AXIS_Y, PL_AXIS_Z, PL_AXIS_RX, PL_AXIS_RY, PL_AXIS_RZ, PL_AXIS_S0, PL_AXIS_S1},
};

}  // namespace

int pl_JoyAxisSlot(int count, int axis) {
    if (count <= 0 || axis < 0 || axis >= PL_JOY_AXIS_SLOTS || axis >= count) return -1;
    if (count > PL_JOY_AXIS_SLOTS) count = PL_JOY_AXIS_SLOTS;
    return kAxisLayout[count - 1][axis];
}

int pl_JoySdlAxisForSlot(int count, int slot) {
    for (int a = 0; a < PL_JOY_AXIS_SLOTS; a++)
        if (pl_JoyAxisSlot(count, a) == slot) return a;
    return -1;
}

i32 pl_JoyHatAngle(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return -1;  // centred, or opposite directions at once
    }
}

i32 pl_JoyScaleAxis(i32 raw, i32 min, i32 max, u32 deadZone, u32 saturation) {
    // Position from the centre in millionths of the half range, -1e6..1e6.
    const i64 one = 1000000;
    i64 f = raw >= 0 ? i64{raw} * one / 32767 : i64{raw} * one / 32768;
    if (f > one) f = one;
    if (f < -one) f = -one;
    i64 dz = i64{deadZone > 10000 ? 10000 : deadZone} * 100;
    i64 sat = i64{saturation > 10000 ? 10000 : saturation} * 100;
    i64 mag = f < 0 ? -f : f;
    i64 g;
    if (mag <= dz)
        g = 0;
    else if (mag >= sat || sat <= dz)
        g = one;
    else
        g = (mag - dz) * one / (sat - dz);
    if (f < 0) g = -g;
    // g in -1e6..1e6 maps linearly onto min..max, rounding to the nearest step.
    i64 span = i64{max} - i64{min};
    i64 num = (g + one) * span;
    i64 v = i64{min} + (num + one) / (2 * one);
    return static_cast<i32>(v);
}

GUID pl_JoyInstanceGuid(int index) {
    SDL_JoystickGUID sg = SDL_JoystickGetDeviceGUID(index);
    const char* p = SDL_JoystickPathForIndex(index);
    std::string path = p ? p : "";
    // Devices alike in GUID and path are told apart by their order.
    u32 ordinal = 0;
    for (int i = 0; i < index; i++) {
        SDL_JoystickGUID og = SDL_JoystickGetDeviceGUID(i);
        const char* op = SDL_JoystickPathForIndex(i);
        if (std::memcmp(og.data, sg.data, sizeof(sg.data)) == 0 && path == (op ? op : "")) ordinal++;
    }
    std::string key(reinterpret_cast<const char*>(sg.data), sizeof(sg.data));
    key += path;
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&ordinal), sizeof(ordinal));
    // Two FNV-1a hashes with different bases make the 16 bytes.
    u64 h[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    for (u64& v : h)
        for (unsigned char c : key) v = (v ^ c) * 0x100000001b3ull;
    GUID g;
    g.Data1 = static_cast<u32>(h[0] >> 32);
    g.Data2 = static_cast<u16>(h[0] >> 16);
    g.Data3 = static_cast<u16>(h[0]);
    for (int i = 0; i < 8; i++) g.Data4[i] = static_cast<u8>(h[1] >> (56 - 8 * i));
    return g;
}
