// Inside the platform layer only: what DirectInput and the multimedia joystick calls
// share about SDL joysticks.
#pragma once
#include <SDL2/SDL.h>

#include "platform/types.h"

// Starts SDL's joystick subsystem (one reference per call); false when it cannot start.
bool pl_JoyAcquireSubsystem();
void pl_JoyReleaseSubsystem();

// Axis slots of the extended joystick state, in offset order.
enum PlJoyAxis { PL_AXIS_X, PL_AXIS_Y, PL_AXIS_Z, PL_AXIS_RX, PL_AXIS_RY, PL_AXIS_RZ, PL_AXIS_S0, PL_AXIS_S1 };
#define PL_JOY_AXIS_SLOTS 8
#define PL_JOY_MAX_HATS 4
#define PL_JOY_MAX_BUTTONS 128

// The slot of SDL axis index `axis` on a joystick with `count` axes, or -1 when that
// axis is not used.
int pl_JoyAxisSlot(int count, int axis);
// The SDL axis that feeds a slot, or -1 when the joystick has none there.
int pl_JoySdlAxisForSlot(int count, int slot);

// An SDL hat position in hundredths of a degree clockwise from up; -1 when centred.
i32 pl_JoyHatAngle(Uint8 hat);

// Scales a raw SDL axis reading (-32768..32767) into min..max after the dead zone and
// saturation (both in 1/10000 of the half range, measured from the centre).
i32 pl_JoyScaleAxis(i32 raw, i32 min, i32 max, u32 deadZone, u32 saturation);

// The instance GUID of SDL device `index` (stable for the same device and port).
GUID pl_JoyInstanceGuid(int index);
