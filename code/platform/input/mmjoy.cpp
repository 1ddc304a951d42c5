// Multimedia joystick calls over SDL joysticks.
#include "platform/input/mmjoy.h"

#include <cstdio>
#include <cstring>

#include "platform/internal/pl_joy.h"

namespace {

// Pairs an open SDL handle with the instance id it was opened for. SDL renumbers its devices as
// they come and go, so joystickFor compares this id to tell whether a slot's handle still belongs
// to the device now at that index.
struct OpenJoystick {
    SDL_Joystick* joy;
    SDL_JoystickID instance;
};
// Indexed by joystick id, which is also SDL's device index; every slot starts with a null handle.
OpenJoystick g_open[MM_MAX_JOYSTICKS];
bool g_up;

// The SDL joystick behind an id, opened on first use and again when another device
// has taken the id's place; null when no device is there.
bool ensureUp() {
    if (!g_up && pl_JoyAcquireSubsystem()) g_up = true;  // kept: the multimedia calls have no shutdown
    return g_up;
}

SDL_Joystick* joystickFor(UINT id) {
    if (!ensureUp() || id >= MM_MAX_JOYSTICKS) return nullptr;
    OpenJoystick& o = g_open[id];
    int index = static_cast<int>(id);
    SDL_JoystickID instance = index < SDL_NumJoysticks() ? SDL_JoystickGetDeviceInstanceID(index) : -1;
    // Say devices 0 and 1 are open and 0 is unplugged: the other moves to index 0. Slot 0 then
    // sees a different instance id and reopens, while slot 1 gets -1 and only closes.
    if (o.joy && (instance < 0 || o.instance != instance || !SDL_JoystickGetAttached(o.joy))) {
        SDL_JoystickClose(o.joy);
        o.joy = nullptr;
    }
    if (!o.joy && instance >= 0) {
        // If the open fails, joy stays null, so the next call tries again.
        o.joy = SDL_JoystickOpen(index);
        o.instance = instance;
    }
    return o.joy;
}

// The SDL axis behind each multimedia axis X, Y, Z, R, U, V.
void axisSources(SDL_Joystick* j, int src[6]) {
    int n = SDL_JoystickNumAxes(j);
    src[0] = pl_JoySdlAxisForSlot(n, PL_AXIS_X);
    src[1] = pl_JoySdlAxisForSlot(n, PL_AXIS_Y);
    // With five axes slider 0 wins (SDL axis 4) and SDL axis 2 goes unread; with six there is no
    // slider, so Z takes SDL axis 2.
    src[2] = pl_JoySdlAxisForSlot(n, PL_AXIS_S0);
    if (src[2] < 0) src[2] = pl_JoySdlAxisForSlot(n, PL_AXIS_Z);
    src[3] = pl_JoySdlAxisForSlot(n, PL_AXIS_RZ);
    src[4] = pl_JoySdlAxisForSlot(n, PL_AXIS_RX);
    src[5] = pl_JoySdlAxisForSlot(n, PL_AXIS_RY);
}

// Shifts -32768..32767 to 0..65535. A missing axis reads 0, not the centre.
DWORD axisValue(SDL_Joystick* j, int axis) {
    return axis < 0 ? 0 : static_cast<DWORD>(SDL_JoystickGetAxis(j, axis) + 32768);
}

}  // namespace

UINT joyGetNumDevs() { return MM_MAX_JOYSTICKS; }

MMRESULT joyGetDevCapsA(uintptr_t id, JOYCAPSA* caps, UINT size) {
    if (!caps || size < sizeof(JOYCAPSA)) return MMSYSERR_INVALPARAM;
    if (id >= MM_MAX_JOYSTICKS) return JOYERR_PARMS;
    if (!ensureUp()) return MMSYSERR_NODRIVER;
    // Must come before the lookup, so that joystickFor sees devices just plugged in or removed.
    SDL_JoystickUpdate();
    SDL_Joystick* j = joystickFor(static_cast<UINT>(id));
    if (!j) return JOYERR_UNPLUGGED;
    // Also sets the axis minimums to 0 and starts wNumAxes and wCaps empty for the loop below.
    std::memset(caps, 0, sizeof(*caps));
    caps->wMid = SDL_JoystickGetVendor(j);
    caps->wPid = SDL_JoystickGetProduct(j);
    const char* name = SDL_JoystickName(j);
    std::snprintf(caps->szPname, sizeof(caps->szPname), "%s", name ? name : "Joystick");
    int src[6];
    axisSources(j, src);
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    int buttons = SDL_JoystickNumButtons(j);
    // Capped at 32 because joyGetPosEx returns the buttons as a 32-bit mask.
    caps->wNumButtons = static_cast<UINT>(buttons < 0 ? 0 : buttons > 32 ? 32 : buttons);
    caps->wMaxButtons = 32;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    caps->wMaxAxes = 6;
    // X and Y have no capability bit but still count. Four axes give src 0, 1, 3, 2, -1, -1:
    // wNumAxes is 4, with HASZ and HASR.
    const UINT bits[6] = {0, 0, JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    for (int a = 0; a < 6; a++) {
        if (src[a] < 0) continue;
        caps->wNumAxes++;
        caps->wCaps |= bits[a];
    }
    if (SDL_JoystickNumHats(j) > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
    return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info) {
    if (!info || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
    if (id >= MM_MAX_JOYSTICKS) return JOYERR_PARMS;
    if (!ensureUp()) return MMSYSERR_NODRIVER;
    SDL_JoystickUpdate();  // the multimedia calls read the device as it is now
    SDL_Joystick* j = joystickFor(id);
    if (!j) return JOYERR_UNPLUGGED;
    int src[6];
    axisSources(j, src);
    DWORD f = info->dwFlags;
    DWORD* pos[6] = {&info->dwXpos, &info->dwYpos, &info->dwZpos, &info->dwRpos, &info->dwUpos, &info->dwVpos};
    // The axis flags are consecutive bits in the order of pos: a = 3 tests 8, JOY_RETURNR.
    for (int a = 0; a < 6; a++)
        if (f & (JOY_RETURNX << a)) *pos[a] = axisValue(j, src[a]);
    if (f & JOY_RETURNBUTTONS) {
        int n = SDL_JoystickNumButtons(j);
        info->dwButtons = 0;
        info->dwButtonNumber = 0;
        // Buttons 0 and 2 down give dwButtons 5 and dwButtonNumber 2.
        for (int b = 0; b < n && b < 32; b++) {
            if (!SDL_JoystickGetButton(j, b)) continue;
            info->dwButtons |= 1u << b;
            info->dwButtonNumber++;
        }
    }
    if (f & (JOY_RETURNPOV | JOY_RETURNPOVCTS)) {
        // Only the first hat is read; a device without hats reports centred.
        i32 angle = SDL_JoystickNumHats(j) > 0 ? pl_JoyHatAngle(SDL_JoystickGetHat(j, 0)) : -1;
        info->dwPOV = angle < 0 ? JOY_POVCENTERED : static_cast<DWORD>(angle);
    }
    return JOYERR_NOERROR;
}
