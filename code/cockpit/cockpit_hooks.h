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

// --- what the in-game input needs of the cockpit (noted in the call record) ---

struct Canvas2D;
// 1 while the scope picture-in-picture view is on screen.
i32 hud_ScopeVisible();
// An entry of the HUD palette.
u32 hud_PaletteColour(u32 index);
// The HUD layout value pair of an item (chat message area 1 and 2, system messages 3
// and 4); the stand-in gives x 10 for the first of each pair and 600 for the second.
void overlay_GetLayoutPos(i32 item, i32* x, i32* y);
void overlay_MoveSelection(i32 step);
void overlay_SetScorePage(i32 page);
// The in-game overlays of a frame. The stand-in draws the text-entry line, the newest
// system messages and the quit prompt.
void overlay_Draw(Canvas2D* canvas);
void chasecam_SetTarget(dcb* object, i32 mode);
// 1 while the camera override is in use.
i32 chasecam_OverrideInUse();
void cmap_SelectTab(i32 tab);
i32 cmap_IsVonTabOpen();
// The command map's pointer and click handling.
void cmap_MouseEvent(u32 event);
void dbgpage_LineDown();
void dbgpage_LineUp();
void dbgpage_PageDown();
void dbgpage_PageUp();
void dbgpage_PrevPage();
void dbgpage_NextPage();
void dbgpage_ScrollToStart();
void dbgpage_ScrollToEnd();
// Takes a game command while a cut-scene plays: 1 when taken; none plays yet.
i32 cine_FilterCommand(i32 id, i32 p1, i32 p2, i32 p3, i32 reverse);
