// What the game shell needs of the cockpit before it is built.
#pragma once
#include "platform/types.h"

// HUD display level: 3 at load; 0 turns the HUD drawing off (command line /NOHUD).
extern u32 hud_DisplayLevel;
// The HUD draws its target-debug overlay each frame while set (command line /TD).
extern u32 hud_TargetDebug;

struct dcb;
// The cockpit's current target; the world clears it when the object goes.
extern dcb* hud_CurrentTarget;

// Shows a win (1) or lose (0) message on the end-of-mission overlay; noted in the call
// record until the overlays are built.
void overlay_ShowWinLoseText(const char* text, i32 win);
// A developer-page line at (x, y) of the page in the colour; noted until the pages
// are drawn.
void dbgpage_DrawText(i32 x, i32 y, const char* text, u32 colour);

// The scope window is shown; the command map is open and takes mouse events (noted);
// the camera mode (0: first person).
u32 subview_IsVisible();
u32 cmap_IsOpen();
void cmap_MouseEvent(i32 event, i32 value);
extern u32 camera_Mode;
extern u32 subview_Visible;
extern u32 cmap_Open;
// Shows a value as a score marker at a position for a while; noted until the marker
// list is drawn.
void objbehav_AddScoreMarker(i32 value, const i32* position, i32 size);
