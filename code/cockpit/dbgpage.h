// Developer information pages: text pages drawn over the game view while the page
// display is switched on. A page index (0..13) and one scroll value per scrollable page
// choose what is shown; the command keys move between pages and scroll them. Other
// subsystems draw their own page lines through dbgpage_DrawText. Main thread only.
#pragma once
#include "platform/types.h"

constexpr i32 DBGPAGE_PAGES = 14;

struct DbgPageState {
    i32 page;           // 0..13
    i32 particleScroll; // page 3
    i32 objectScroll;   // pages 5 and 6
    i32 scroll[6];      // pages 7 to 12
};
extern DbgPageState dbgpage_State;

// The scroll value of a page, null for a page without one.
i32* dbgpage_ScrollOf(i32 page);

void dbgpage_NextPage();
void dbgpage_PrevPage();
void dbgpage_LineDown();
void dbgpage_LineUp();
void dbgpage_PageDown();
void dbgpage_PageUp();
void dbgpage_ScrollToStart();
void dbgpage_ScrollToEnd();
void dbgpage_ScrollForward(i32 n);
void dbgpage_ScrollBack(i32 n);

// A page line, left-aligned at canvas (x + 556, y + 100) in the small font with the drop
// shadow; the line is also noted in the call record.
void dbgpage_DrawText(i32 x, i32 y, const char* text, u32 colour);
// The in-game draw's entry, every frame after the scope view: the current page's painter
// while the page display is on, nothing otherwise.
void dbgpage_Draw();

f64 dbgpage_FixToFloat(i32 value);
f64 dbgpage_AngleToDegrees(u32 angle);

// The painters.
void dbgpage_DrawPlayer();
void dbgpage_DrawMission();
void dbgpage_DrawItemDefs();
void dbgpage_DrawMemory();
void dbgpage_DrawParticles();
void dbgpage_DrawTerrain();
void dbgpage_DrawTriggers();
void dbgpage_CharAttrPage();
void dbgpage_ScriptPage();
void dbgpage_CraftTargetPage();
