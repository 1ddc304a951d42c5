// The wizard's dialogs: the agreement, the welcome page, the contact dialog and the
// progress page, and the download statistics the progress page shows.
#pragma once
#include "platform/dialog/dialog.h"
#include "platform/types.h"

extern const PlDialogTemplate page_Welcome;   // 101
extern const PlDialogTemplate page_Progress;  // 102
extern const PlDialogTemplate page_Contact;   // 110
extern const PlDialogTemplate page_License;   // "LICENSE"

// The agreement (modal): true when accepted.
bool page_ShowAgreement();
// The welcome page (modal): 1 Next, 0 Cancel.
int page_ShowWelcome();
// The contact dialog (modeless); it becomes the current dialog.
HWND page_OpenContact();
// The progress page (modeless); it becomes the current dialog and closes the game.
HWND page_OpenProgress();
// Text of the contact dialog's line 1020.
void page_ContactText(const char* text);

// Centres a window on the screen and brings it to the front.
void CenterWindow(HWND wnd);
// The welcome page's estimate lines: "Est. download time at 28.8K: " with the text for
// 8294400 bytes an hour and 138240 a minute, and so on.
void page_EstimateText(const char* prefix, u32 total, u32 perHour, u32 perMinute, char* out, u32 size);
// Clears the download counters and the run's aborted and error marks.
void ResetProgress();
// Refreshes the statistics (once a clock second) on the progress page.
void UpdateProgress();
// Sets a progress bar with its percent text.
void page_SetBar(int bar, int text, u32 percent);
// Sets the three counters' labels to their zero texts.
void page_ZeroLabels();
// Plays (resource) or stops (0) an animation control of the progress page.
void page_Animation(int control, int resource);
// The progress page's lines.
void page_Line(int control, const char* text);
