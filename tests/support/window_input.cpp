/*
 * Makes windows on one shared do-nothing procedure and empties the message queue without calling
 * it.
 */
#include "tests/support/window_input.h"

namespace {
LRESULT quietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
}  // namespace

HWND test_QuietWindow(const char* className, const char* title, int w, int h) {
    WNDCLASS wc{};
    wc.lpfnWndProc = quietProc;
    wc.lpszClassName = className;
    RegisterClass(&wc);  // refused once the class is there
    return CreateWindowEx(0, className, title, 0, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

void test_DiscardMessages() {
    MSG m;
    // Without PM_REMOVE the first message would stay queued and be found again forever.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}
