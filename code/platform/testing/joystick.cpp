/*
 * Plugs a software joystick into SDL and feeds it made-up input. The constructor starts SDL's
 * joystick subsystem, attaches a device and opens it, and the setters write through the handle
 * this leaves in joy_. When a step fails joy_ stays null and the setters do nothing. Teardown runs
 * the other way: close, unplug, then give the subsystem back.
 */
#include "platform/testing/joystick.h"

#include "platform/internal/pl_sdl.h"

namespace {
// Returning 0 tells SDL the rumble succeeded.
int rumbleNothing(void*, Uint16, Uint16) { return 0; }
}  // namespace

VirtualJoystick::VirtualJoystick(const VirtualJoystickDesc& d) {
    sdlUp_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!sdlUp_) return;
    SDL_VirtualJoystickDesc v{};
    v.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    v.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    v.naxes = static_cast<Uint16>(d.axes);
    v.nbuttons = static_cast<Uint16>(d.buttons);
    v.nhats = static_cast<Uint16>(d.hats);
    v.vendor_id = d.vendor;
    v.product_id = d.product;
    v.name = d.name;
    if (d.rumble) v.Rumble = rumbleNothing;
    int index = SDL_JoystickAttachVirtualEx(&v);
    if (index < 0) return;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) {
        SDL_JoystickDetachVirtual(index);
        return;
    }
    joy_ = j;
    // The instance id stays the same while device indexes shift as sticks come and go, so detach()
    // searches for the current index by this id.
    instance_ = SDL_JoystickInstanceID(j);
}

VirtualJoystick::~VirtualJoystick() {
    detach();
    if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualJoystick::axis(int a, int16_t value) {
    if (joy_) SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joy_), a, value);
}

void VirtualJoystick::button(int b, bool down) {
    if (joy_) SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joy_), b, down ? 1 : 0);
}

void VirtualJoystick::hat(int h, uint8_t value) {
    if (joy_) SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(joy_), h, value);
}

void VirtualJoystick::detach() {
    if (!joy_) return;
    SDL_JoystickClose(static_cast<SDL_Joystick*>(joy_));
    joy_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickUpdate();
}
