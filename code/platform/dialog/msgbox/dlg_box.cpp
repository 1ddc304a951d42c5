// Message boxes of a program on platform/wmsg: shown by the dialogs' back end, answered by
// a person, the script or, for nobody, with the Cancel answer; the message loop runs
// meanwhile, as it does under a Windows box. A program on platform/win has the boxes of
// that layer instead.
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

}  // namespace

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
