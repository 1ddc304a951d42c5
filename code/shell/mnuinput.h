// The menu library's run-time half: screens opened and closed by name, one input pass
// per frame over the open windows (hover, press and click of buttons, radio groups and
// their dependants, check boxes, scroll bars, hot keys, one text-entry field, the code
// pump, the cursor) and the callbacks bound by mnu_RegisterCallbacks.
//
// A callback may destroy the menu or change screens from any call: the pass, a screen's
// opening and a group's selection check after every callback and then touch no record.
// Main thread only.
#pragma once
#include "platform/types.h"
#include "shell/mnu.h"

// Opens the screen's windows, cursor and code pump, its groups, its buttons' states, its
// INITDATA calls and its scroll bars; the item count serves the bars without a scroll
// function.
void mnu_ActivateScreen(const char* screen, i32 count);
void mnu_DeactivateScreen(const char* screen);
// One input pass.
void mnu_Frame();

void mnu_InitGroup(u32 group, const char* buttonName);
i32 mnu_SelectInGroup(MnuButton* button);

// Text entry. Characters 32 to 126 and 160 to 255 are taken, up to size - 1 of them.
void mnu_RegisterTextEntry(const char* textName, char* buffer, u32 size, MnuTextFn enter, MnuTextFn escape);
// Shows a text in the TEXT without making it a field: mnu_ActivateTextEntry refuses it
// and nothing is written into the text.
void mnu_ShowTextBuffer(const char* textName, const char* text);
void mnu_ActivateTextEntry(const char* textName);
void mnu_DeactivateTextEntries();
void mnu_SetText(const char* textName, const char* text);
void mnu_SetTextState(const char* textName, u32 state);
void mnu_SetKeyLock(u32 on);
// Pointer input and hot keys off (both locks), scroll-bar dragging stopped.
void mnu_SetInputLock(u32 on);

// Scroll bars.
MnuScrollBar* mnu_CreateScrollBar(const char* name, const char* firstButton, const char* secondButton,
                                  MnuHandler scroll, const char* keptName, i32 visible);
void mnu_SetScrollRange(const char* name, i32 items);
void mnu_MoveScrollBar(MnuScrollBar* bar, i32 delta);
void mnu_DragScrollBar(MnuScrollBar* bar, i32 x, i32 y);
void mnu_ScrollBy(const char* name, i32 delta);
// The position, or -1 for an unknown bar.
i32 mnu_GetScrollPos(const char* name);
void mnu_SetScrollColors(const char* name, u32 thumb, u32 frame);

// The cursor.
void mnu_SetCursor(const char* name);
void mnu_ClearCursor();
MnuCursor* mnu_GetCursor();

// Windows.
void mnu_OpenWindow(const char* name);
void mnu_CloseWindow(const char* name);
void mnu_SetWindowLayer(const char* name, i32 layer);
void mnu_SetWindowPos(const char* name, i32 x, i32 y);

void mnu_SetBlinkPeriod(i32 frames);

// The code pump's clock in milliseconds: GetTickCount unless replaced (tests); null
// restores it.
typedef u32 (*MnuTickFn)();
void mnu_SetClock(MnuTickFn tick);
u32 mnu_Now();
