// The headless back end: nothing is shown; the transcript and the answers are the core's.
#include "platform/dialog/dlg_model.h"

namespace {
void noDialog(DlgDialog*) {}
void noControl(DlgControl*) {}
void noBox(DlgBox*) {}
void screen(int* w, int* h) {
    *w = 1024;
    *h = 768;
}
}  // namespace

const DlgBackend dlg_HeadlessBackend = {
    "headless", noDialog, noDialog, noDialog, noDialog, noDialog, noDialog, noControl, noBox, noBox, screen, nullptr,
};
