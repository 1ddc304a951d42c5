// Inside the platform layer: what a program's message layer (platform/win on SDL, or
// platform/wmsg on GLib) offers a library that shows windows of another toolkit (the
// dialogs). Each message layer defines these.
#pragma once
#include "platform/types.h"

// A class style bit of the layer's own: windows of such a class have no surface (a dialog
// and its controls, which the toolkit draws); they get WM_SHOWWINDOW and WM_MOVE when
// shown, hidden or moved, keep their text, and go with their parent.
#define PL_CS_BARE 0x80000000u
// Run whenever the window thread looks at its queue or waits on it, so that the other
// toolkit's events are served by the program's own message loops (null: none).
void pl_SetForeignPump(void (*pump)());
// False when nobody could see a box or a dialog: a run with no display.
bool pl_WindowsCanBeSeen();
