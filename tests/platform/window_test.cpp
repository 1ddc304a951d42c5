#include <gtest/gtest.h>

#include "platform/window.h"

namespace {
LRESULT testProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
}  // namespace

TEST(PlatformWindow, CreateGivesAClientAreaOfTheAskedSize) {
    WNDCLASS wc{};
    wc.lpfnWndProc = testProc;
    wc.lpszClassName = "PLTESTCLASS";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND w = CreateWindowEx(0, "pltestclass", "t", 0, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT rc{};
    ASSERT_TRUE(GetClientRect(w, &rc));
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
}
