// Dialogs in Windows shape: modal and modeless dialogs made from templates written in
// code, their controls (static texts and pictures, push, radio and check buttons, group
// boxes, read-only edit fields, progress bars, animations), message boxes, and the
// program's built-in resources (pictures and frame strips) they show.
//
// A dialog and each of its controls are windows of the program's message layer, either
// platform/wmsg (GLib) or platform/win (SDL), as windows without a surface of their own
// (the layer must serve RegisterClass, CreateWindowEx with child windows, SendMessage,
// PostMessage, the message loop calls, GetQueueStatus, Get/SetWindowLong and what
// internal/pl_host.h asks); message boxes are the layer's (platform/win) or, for a
// program on platform/wmsg, the ones of platform_dialog_msgbox; the dialog procedure gets WM_INITDIALOG, WM_COMMAND from its
// buttons (posted, as the toolkit reports a click) and every message sent or posted to
// the dialog. What is shown comes from one of two back ends, chosen at the first use:
// - GTK 3, when a display is there (DISPLAY or WAYLAND_DISPLAY), the message layer can
//   show windows on it (platform/win: not SDL's offscreen or dummy video) and
//   GUNSHIP_DIALOG is not "headless"; "gtk" takes GTK whatever the message layer says.
//   Real windows, centred, modal dialogs above their owner, boxes kept above.
// - headless otherwise: nothing is shown.
// Either way the environment may name:
// - GUNSHIP_DIALOG_TRANSCRIPT=FILE: every dialog opened and closed, every text, check,
//   enable, bar and animation change, every press and every message box with its answer
//   is written there, one line each, the same for both back ends.
// - GUNSHIP_DIALOG_SCRIPT=FILE: the answers, one a line ('#' starts a comment), taken in
//   order whenever the program waits for a person with nothing queued:
//     NAME ID     press control ID of the open dialog whose template is NAME (a
//                 disabled or hidden control is waited for)
//     box ANSWER  answer the message box: OK, CANCEL, ABORT, RETRY, IGNORE, YES, NO or the
//                 number
//   A modal dialog or box that is not the one the next line names gets the Cancel answer
//   (and a transcript line saying so); a line that cannot be applied for 10 seconds is
//   dropped the same way.
// - GUNSHIP_DIALOG_CAPTURE=FOLDER (GTK): each dialog is drawn into FOLDER/NAME.png as it
//   closes (NAME-2.png and so on when it opens again).
// With a script that has run out, and headless without a script, every dialog answers
// Cancel: WM_COMMAND IDCANCEL first, and when the dialog is still waiting after that,
// its default push button (the other way round after pl_SetUnattendedAnswer(TRUE)); a
// message box answers IDCANCEL when it has a Cancel button, else its default button. So
// nothing ever waits for a person who is not there.
#pragma once
#include "platform/types.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"

typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_INITDIALOG 0x0110

#define WS_TABSTOP 0x00010000u
#define WS_GROUP 0x00020000u
#define WS_VSCROLL 0x00200000u
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_TOPMOST 0x00000008u

#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_CENTER 0x800u

#define SS_LEFT 0x0u
#define SS_CENTER 0x1u
#define SS_RIGHT 0x2u
#define SS_BLACKRECT 0x4u
#define SS_NOPREFIX 0x80u
#define SS_BITMAP 0xEu
#define SS_TYPEMASK 0x1Fu

#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_CHECKBOX 0x2u
#define BS_AUTOCHECKBOX 0x3u
#define BS_RADIOBUTTON 0x4u
#define BS_GROUPBOX 0x7u
#define BS_AUTORADIOBUTTON 0x9u
#define BS_TYPEMASK 0xFu
#define BS_VCENTER 0x0C00u
#define BS_MULTILINE 0x2000u

#define ES_MULTILINE 0x4u
#define ES_AUTOVSCROLL 0x40u
#define ES_READONLY 0x800u

#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1

// Progress bars.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETPOS (WM_USER + 8)
// Animations: ACM_OPEN takes the resource number in lParam (MAKEINTRESOURCE); ACM_PLAY the
// repeat count in wParam (-1 for ever) and the frames from and to in lParam's words.
#define ACM_OPEN (WM_USER + 100)
#define ACM_PLAY (WM_USER + 101)
#define ACM_STOP (WM_USER + 102)
#define ACS_CENTER 0x1u
#define ACS_TRANSPARENT 0x2u

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define MAKEINTRESOURCE(i) (reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// Control classes.
#define WC_BUTTON "Button"
#define WC_STATIC "Static"
#define WC_EDIT "Edit"
#define PROGRESS_CLASS "msctls_progress32"
#define ANIMATE_CLASS "SysAnimate32"

// One control of a template. Positions and sizes are in dialog units (a quarter of the
// font's average character width, an eighth of its height). A picture (SS_BITMAP) names
// its resource as "#NUMBER" in its text.
struct PlDialogItem {
    const char* className;
    const char* text;
    WORD id;
    DWORD style;  // WS_CHILD and, unless hidden, WS_VISIBLE are the caller's to give
    short x, y, cx, cy;
};

// A dialog template. The name is the resource's (a number as text, or a name), used by
// the transcript, the script and the capture.
struct PlDialogTemplate {
    const char* name;
    const char* caption;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    const char* typeface;
    WORD pointSize;
    const PlDialogItem* items;
    WORD itemCount;
};

// Runs a modal dialog: the owner is disabled meanwhile; the message loop runs until the
// procedure calls EndDialog. Returns EndDialog's result, -1 when the dialog could not be
// made. A WM_QUIT taken meanwhile ends the dialog (with 0) and is posted again.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const PlDialogTemplate* tmpl, HWND owner, DLGPROC proc,
                               LPARAM initParam);
// Makes a modeless dialog, shown when the template has WS_VISIBLE; the caller's message
// loop serves it and DestroyWindow ends it. Null when it could not be made.
HWND CreateDialogIndirectParam(HINSTANCE instance, const PlDialogTemplate* tmpl, HWND owner, DLGPROC proc,
                               LPARAM initParam);
// Ends a modal dialog with the result (a modeless one is only hidden).
BOOL EndDialog(HWND dialog, INT_PTR result);
// Always FALSE: the toolkit's own widgets handle the keyboard.
BOOL IsDialogMessage(HWND dialog, MSG* msg);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemText(HWND dialog, int id, char* text, int size);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
UINT IsDlgButtonChecked(HWND dialog, int id);

BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);
// Raises a dialog above the others and gives it the focus.
BOOL SetForegroundWindow(HWND wnd);
// The screen's size: the display's with GTK, 1024 x 768 headless.
int GetSystemMetrics(int index);

// The program's built-in resources, as a Windows program's resource section holds them:
// "BITMAP" (a PNG picture), "STRIP" (a PNG strip of equal frames side by side, whose tEXt
// entries "Frames" and "Interval" give the frame count and the milliseconds a frame) and
// "TEXT". The table is the caller's and must outlive the dialogs.
struct PlResource {
    const char* type;
    int id;
    const u8* data;
    u32 size;
};
void pl_SetResources(const PlResource* table, int count);
const PlResource* pl_FindResource(const char* type, int id);

// What a dialog gets when nobody is there to answer (headless, or a script run out):
// Cancel (the start), or with TRUE its default push button first.
void pl_SetUnattendedAnswer(BOOL defaultButton);

// Reads the environment again (back end, script, transcript, capture). Only while no
// dialog or box is open; for tests that run several programs' worth in one process.
void pl_DialogRestart();
