// Inside the dialog library: the records of open dialogs, controls and message boxes,
// shared by the core (dlg_core.cpp), the script (dlg_script.cpp) and the back ends.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"

enum DlgKind {
    DLGK_TEXT,
    DLGK_PICTURE,
    DLGK_BLACK,
    DLGK_BUTTON,
    DLGK_RADIO,
    DLGK_CHECK,
    DLGK_GROUP,
    DLGK_EDIT,
    DLGK_PROGRESS,
    DLGK_ANIMATION,
};

struct DlgDialog;

struct DlgControl {
    HWND hwnd = nullptr;
    DlgDialog* dialog = nullptr;
    int id = 0;
    DlgKind kind = DLGK_TEXT;
    DWORD style = 0;
    bool defaultButton = false;
    int x = 0, y = 0, w = 0, h = 0;  // pixels in the dialog
    std::string text;
    bool enabled = true;
    bool visible = true;
    int check = BST_UNCHECKED;
    int low = 0, high = 100, pos = 0, step = 10;
    int resource = 0;  // picture or animation
    bool playing = false;
    void* font = nullptr;  // WM_SETFONT's
    bool bold = false;     // the font's weight is bold
    void* widget = nullptr;  // the back end's
};

struct DlgDialog {
    HWND hwnd = nullptr;
    const PlDialogTemplate* tmpl = nullptr;
    std::string name;
    DLGPROC proc = nullptr;
    HWND owner = nullptr;
    bool modal = false;
    bool ended = false;
    bool destroyed = false;
    bool shown = false;
    INT_PTR result = 0;
    std::string title;
    int x = 0, y = 0, w = 0, h = 0;  // pixels on the screen
    int opening = 1;                 // how many times a dialog of this name has opened
    int unanswered = 0;              // Cancel answers given for nobody
    std::vector<std::unique_ptr<DlgControl>> controls;
    void* window = nullptr;  // the back end's
};

struct DlgBox {
    HWND owner = nullptr;
    std::string text, caption;
    UINT type = 0;
    bool answered = false;
    int answer = 0;
    void* window = nullptr;
};

// What a back end does. Every entry is called on the main thread, after the core has
// changed the record.
struct DlgBackend {
    const char* name;
    void (*createDialog)(DlgDialog*);
    void (*destroyDialog)(DlgDialog*);
    void (*showDialog)(DlgDialog*);  // shown changed
    void (*titleChanged)(DlgDialog*);
    void (*moved)(DlgDialog*);
    void (*raise)(DlgDialog*);
    void (*controlChanged)(DlgControl*);
    void (*showBox)(DlgBox*);
    void (*closeBox)(DlgBox*);
    void (*screenSize)(int* width, int* height);
    // Draws the dialog into a PNG file; false when it cannot.
    bool (*capture)(DlgDialog*, const char* path);
};

// Of the message layer: what its queue holds (high word), by QS_ kinds.
#define QS_ALLINPUT 0x04FFu
DWORD GetQueueStatus(UINT flags);

extern const DlgBackend dlg_HeadlessBackend;
// The GTK back end, or null when no display can be opened.
const DlgBackend* dlg_GtkBackend();

// The core's state and calls for the script and the back ends.
void dlg_Start();
const DlgBackend* dlg_Backend();
// Dialogs open now, in the order they opened, and the modal waits (dialogs and boxes),
// innermost last.
struct DlgWait {
    DlgDialog* dialog;
    DlgBox* box;
};
const std::vector<DlgDialog*>& dlg_OpenDialogs();
const std::vector<DlgWait>& dlg_ModalWaits();
void dlg_PushWait(DlgDialog* d, DlgBox* b);
void dlg_PopWait();
DlgControl* dlg_FindControl(DlgDialog* d, int id);
// A click on a control, by a person or the script: radio and check buttons change, then
// the dialog is told (WM_COMMAND BN_CLICKED, posted).
void dlg_Press(DlgControl* c, const char* by);
// The Cancel answer for a dialog or box that waits for nobody.
void dlg_AnswerCancel(DlgDialog* d);
void dlg_AnswerBox(DlgBox* b, int answer, const char* by);
int dlg_BoxCancelAnswer(const DlgBox* b);
// The window closed by a person: as Esc, WM_COMMAND IDCANCEL.
void dlg_UserClose(DlgDialog* d);

// The transcript: one line, printf-style; texts go through dlg_Quote.
void dlg_Note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string dlg_Quote(const std::string& text);

// The script (dlg_script.cpp). While paused (a back end runs the toolkit's events for a
// moment of its own) it answers nothing.
extern bool dlg_PollPaused;
void dlg_ScriptStart(const char* path, bool answerForNobody);
void dlg_ScriptStop();
