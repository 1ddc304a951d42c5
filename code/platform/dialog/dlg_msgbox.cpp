// Message boxes' answers: by a person, the script or, for nobody, the Cancel answer. The
// box itself is platform_dialog_msgbox's (msgbox/).
#include <string>

#include "platform/dialog/dlg_model.h"

namespace {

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
