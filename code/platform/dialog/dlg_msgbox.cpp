// Message boxes: shown by the back end, answered by a person, the script or, for nobody,
// with the Cancel answer; the message loop runs meanwhile, as it does under a Windows box.
#include <string>

#include "platform/dialog/dlg_model.h"

namespace {

const char* buttonsName(UINT type) {
    switch (type & 0xF) {
        case MB_OK: return "OK";
        case MB_OKCANCEL: return "OKCANCEL";
        case MB_ABORTRETRYIGNORE: return "ABORTRETRYIGNORE";
        case MB_YESNOCANCEL: return "YESNOCANCEL";
        case MB_YESNO: return "YESNO";
        case MB_RETRYCANCEL: return "RETRYCANCEL";
        default: return "OK";
    }
}

const char* iconName(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONERROR: return " error";
        case MB_ICONQUESTION: return " question";
        case MB_ICONWARNING: return " warning";
        case MB_ICONINFORMATION: return " information";
        default: return "";
    }
}

// The buttons of each kind, in order.
int buttons(UINT type, int* out) {
    switch (type & 0xF) {
        case MB_OKCANCEL: out[0] = IDOK, out[1] = IDCANCEL; return 2;
        case MB_ABORTRETRYIGNORE: out[0] = IDABORT, out[1] = IDRETRY, out[2] = IDIGNORE; return 3;
        case MB_YESNOCANCEL: out[0] = IDYES, out[1] = IDNO, out[2] = IDCANCEL; return 3;
        case MB_YESNO: out[0] = IDYES, out[1] = IDNO; return 2;
        case MB_RETRYCANCEL: out[0] = IDRETRY, out[1] = IDCANCEL; return 2;
        default: out[0] = IDOK; return 1;
    }
}

int defaultAnswer(UINT type) {
    int b[3];
    const int n = buttons(type, b);
    const int which = static_cast<int>((type >> 8) & 0xF);
    return b[which < n ? which : 0];
}

}  // namespace

int dlg_BoxCancelAnswer(const DlgBox* box) {
    int b[3];
    const int n = buttons(box->type, b);
    for (int i = 0; i < n; i++)
        if (b[i] == IDCANCEL) return IDCANCEL;
    return defaultAnswer(box->type);
}

void dlg_AnswerBox(DlgBox* box, int answer, const char* by) {
    if (box->answered) return;
    int b[3];
    const int n = buttons(box->type, b);
    bool offered = false;
    for (int i = 0; i < n; i++) offered = offered || b[i] == answer;
    if (!offered) {
        dlg_Note("box has no answer %d (%s)", answer, by);
        answer = dlg_BoxCancelAnswer(box);
    }
    box->answered = true;
    box->answer = answer;
    dlg_Note("answer %d (%s)", answer, by);
    PostMessage(nullptr, WM_NULL, 0, 0);  // wakes the box's loop
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    const DlgBackend* backend = dlg_Backend();
    DlgBox box;
    box.owner = owner;
    box.text = text ? text : "";
    box.caption = caption ? caption : "Error";
    box.type = type;
    dlg_Note("box %s %s %s%s%s", dlg_Quote(box.caption).c_str(), dlg_Quote(box.text).c_str(), buttonsName(type),
             iconName(type), (type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? " topmost" : "");
    backend->showBox(&box);
    dlg_PushWait(nullptr, &box);
    bool quit = false;
    WPARAM quitCode = 0;
    while (!box.answered) {
        MSG m;
        const BOOL r = GetMessage(&m, nullptr, 0, 0);
        if (r <= 0) {
            quit = r == 0;
            quitCode = m.wParam;
            box.answer = dlg_BoxCancelAnswer(&box);
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    dlg_PopWait();
    backend->closeBox(&box);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return box.answer;
}
