// The two callbacks the graphics layer runs around a device reset: every renderer module
// releases its device objects before it and makes them again after it, in a fixed order.
// The mission start registers them (Ghw_SetResetCallbacks); each step does nothing when
// its objects do not exist. Main thread only.
#pragma once

void r3d_DeviceLost();
void r3d_DeviceRestored();
// Called by the object drawing for each light point; does nothing.
void r3d_LightPointHook();
