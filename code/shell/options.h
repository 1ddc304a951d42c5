// The option screens' actions: display and detail choices, volumes, gamma and the
// current profile's control options, each on its row of the menu action table. Every
// change is made in memory at once; accepting the screen writes the settings and the
// profiles, going back reads both again. Display changes that need a new device go
// through options_RestartDisplay. Main thread only.
#pragma once
#include "platform/types.h"

// Display and detail (a button queried with 0, clicked with its row's value; the step
// is the button's parameter 1).
i32 CB_Vidretest(void* subject, i32 value);
i32 CB_Resolution(void* subject, i32 value);
i32 CB_FSAntiAlias(void* subject, i32 value);
i32 CB_BitDepth(void* subject, i32 value);
i32 CB_Gamma(void* subject, i32 value);
i32 Gamma_slider(void* subject, i32 value);
i32 CB_TerrainDetail(void* subject, i32 value);
i32 CB_ObjectDetail(void* subject, i32 value);
i32 CB_TextureQuality(void* subject, i32 value);
i32 CB_WaterQuality(void* subject, i32 value);
i32 CB_ShadowQuality(void* subject, i32 value);
i32 CB_ParticleDensity(void* subject, i32 value);
// Volumes: the sliders (scroll functions, 0..255) and their step buttons.
i32 MainVol_slider(void* subject, i32 value);
i32 Main_Volup(void* subject, i32 value);
i32 FxVol_slider(void* subject, i32 value);
i32 FxVolup(void* subject, i32 value);
i32 MusVol_slider(void* subject, i32 value);
i32 MusVolup(void* subject, i32 value);
i32 DialVol_slider(void* subject, i32 value);
i32 DialVolup(void* subject, i32 value);
i32 RotorVol_slider(void* subject, i32 value);
i32 RotorVolup(void* subject, i32 value);
// The profile's control options.
i32 flightctrl_set(void* subject, i32 value);
i32 view_set(void* subject, i32 value);
i32 targeting_set(void* subject, i32 value);
i32 flight_control(void* subject, i32 value);
i32 target_device(void* subject, i32 value);
i32 slip_control(void* subject, i32 value);
i32 limit_cyclic(void* subject, i32 value);
i32 PIOC_scroll(void* subject, i32 value);
i32 PIOC_adjust(void* subject, i32 value);
i32 mouseonoff(void* subject, i32 value);
i32 joystickonoff(void* subject, i32 value);
i32 flipmouse(void* subject, i32 value);
i32 flipjoystick(void* subject, i32 value);
i32 throttleonoff(void* subject, i32 value);
i32 rudderonoff(void* subject, i32 value);
i32 reverse_throttle(void* subject, i32 value);
i32 reverse_rudder(void* subject, i32 value);
i32 mix_fantail(void* subject, i32 value);
i32 hat_switch(void* subject, i32 value);
i32 altaslagl(void* subject, i32 value);
i32 altlckonoff(void* subject, i32 value);
i32 target_friendlies(void* subject, i32 value);
i32 playintro(void* subject, i32 value);
i32 playcredits(void* subject, i32 value);

// Tears the menus, the sound and the device down, makes the device again for the
// settings' resolution, bit depth and anti-aliasing, and restarts the front end on the
// current screen. A mode the graphics layer refuses falls back to the display in use
// before (kept in the settings); when that fails too the program ends.
void options_RestartDisplay();
// The milliseconds the restarts wait for the sound output to settle (tests shorten it).
extern u32 options_SoundPauseScale;
