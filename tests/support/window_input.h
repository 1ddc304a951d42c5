// Windows for the tests that drive the window layer headless: plain windows, and input
// pushed to them as the desktop would deliver it (platform/testing/input.h).
#pragma once
#include "platform/testing/input.h"
#include "platform/win/window.h"

// A window of the class, w x h at the origin; the class (registered on first use) answers
// 0 to every message. Null when the window cannot be made.
HWND test_QuietWindow(const char* className, const char* title, int w, int h);

// Takes every waiting message off the queue without dispatching it.
void test_DiscardMessages();
