// Dialogs from templates, headless: the script's presses, radio groups, the Cancel answers
// for nobody, message boxes and the transcript.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/wmsg/wmsg.h"
#include "tests/support/testutil.h"

namespace {

// WS_GROUP on 101 starts the radio group and 102 joins it by not having the style, so checking one
// clears the other. 103 starts disabled, which gives the script something to wait for.
const PlDialogItem kItems[] = {
    {WC_STATIC, "Pick one", 100, WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 5, 100, 10},
    {WC_BUTTON, "Red", 101, WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 5, 20, 40, 10},
    {WC_BUTTON, "Blue", 102, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 50, 20, 40, 10},
    {WC_BUTTON, "Later", 103, WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 5, 40, 40, 14},
    {WC_BUTTON, "OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 50, 40, 40, 14},
    {PROGRESS_CLASS, "", 104, WS_CHILD | WS_VISIBLE, 5, 60, 90, 8},
};
// T1 is the name that scripts and transcripts use for this dialog. The closing 6 is the number of
// entries in kItems and has to change with them.
const PlDialogTemplate kTemplate = {"T1", "Test", WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 80, "MS Sans Serif", 8, kItems, 6};

// Outlives the dialog, so a test that reads it or depends on the result sets it to 0 first.
int g_picked = 0;

INT_PTR testProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            SetDlgItemText(dlg, 100, "Pick a colour");
            SendDlgItemMessage(dlg, 104, PBM_SETPOS, 150, 0);  // past the end: held at 100
            // Posted rather than sent, so 103 is still disabled when WM_INITDIALOG returns and is
            // enabled only when the message is dispatched later.
            PostMessage(dlg, WM_USER + 7, 0, 0);
            return TRUE;
        case WM_USER + 7:
            EnableWindow(GetDlgItem(dlg, 103), TRUE);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case 103:
                    // The choice is read at the moment 103 is pressed; changing the radio buttons
                    // afterwards does not alter g_picked.
                    g_picked = IsDlgButtonChecked(dlg, 101) ? 101 : IsDlgButtonChecked(dlg, 102) ? 102 : 0;
                    return TRUE;
                case IDOK:
                    EndDialog(dlg, 10 + g_picked);
                    return TRUE;
                case IDCANCEL:
                    // Cannot be confused with the OK results, which are 10 or more.
                    EndDialog(dlg, -2);
                    return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// Sets up a headless run for one scope. The environment is written before pl_DialogRestart is
// called, and the destructor's body clears the paths and restarts again while `dir` still exists,
// since members are destroyed after it. GUNSHIP_DIALOG itself stays set.
struct Headless {
    TempDir dir;
    explicit Headless(const char* script) {
        setenv("GUNSHIP_DIALOG", "headless", 1);
        setenv("GUNSHIP_DIALOG_TRANSCRIPT", dir.file("t.txt").c_str(), 1);
        if (script) {
            test_WriteFile(dir.file("s.txt"), script);
            setenv("GUNSHIP_DIALOG_SCRIPT", dir.file("s.txt").c_str(), 1);
        } else {
            // Otherwise a script named in the caller's environment would still be set in a case
            // that wants none.
            unsetenv("GUNSHIP_DIALOG_SCRIPT");
        }
        pl_DialogRestart();
    }
    ~Headless() {
        unsetenv("GUNSHIP_DIALOG_SCRIPT");
        unsetenv("GUNSHIP_DIALOG_TRANSCRIPT");
        pl_DialogRestart();
    }
    // Reads the file anew at each call, so a test can poll it while a dialog is open.
    std::string transcript() const { return test_ReadFile(dir.file("t.txt")); }
};

bool has(const std::string& t, const std::string& part) { return t.find(part) != std::string::npos; }

}  // namespace

TEST(Dialog, TheScriptPressesInOrderAndWaitsForADisabledControl) {
    // The last step presses IDOK, which is 1. The result is then 10 + 102 = 112, as 103 stored the
    // choice of Blue before OK was pressed.
    Headless h("T1 101\nT1 102\nT1 103\nT1 1\n");
    g_picked = 0;
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &kTemplate, nullptr, testProc, 0), 112);
    EXPECT_EQ(g_picked, 102) << "choosing Blue took the mark from Red";
    const std::string t = h.transcript();
    // The opening list shows the template's texts; the change made in WM_INITDIALOG follows as a
    // separate text line.
    EXPECT_TRUE(has(t, "open T1 modal \"Test\"\n  item 100 text \"Pick one\"\n  item 101 radio \"Red\"\n")) << t;
    EXPECT_TRUE(has(t, "  item 103 button \"Later\" disabled\n")) << t;
    EXPECT_TRUE(has(t, "text T1 100 \"Pick a colour\"\nbar T1 104 100\n")) << t;
    EXPECT_TRUE(has(t, "press T1 102 (script)\ncheck T1 101 0\ncheck T1 102 1\n")) << t;
    EXPECT_TRUE(has(t, "enable T1 103 1\n")) << t;
    EXPECT_TRUE(has(t, "end T1 112\n")) << t;
}

TEST(Dialog, NobodyThereAnswersCancel) {
    Headless h(nullptr);
    // The -2 comes from testProc's own IDCANCEL branch, so the cancel passes through the dialog
    // procedure.
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &kTemplate, nullptr, testProc, 0), -2);
    EXPECT_TRUE(has(h.transcript(), "cancel T1\n")) << h.transcript();
}

TEST(Dialog, AStepForAnotherDialogCancelsTheOneThatWaits) {
    // The step can never match T1, so the dialog has to be cancelled instead of waiting for ever.
    // The transcript gives the script's line number and the dialog that was waiting.
    Headless h("OTHER 5\n");
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &kTemplate, nullptr, testProc, 0), -2);
    EXPECT_TRUE(has(h.transcript(), "script: line 1 wants OTHER 5 (T1)")) << h.transcript();
}

TEST(Dialog, MessageBoxAnswers) {
    // A script answers a box by button name or by number; 6 is IDYES.
    const struct {
        const char* script;
        UINT type;
        int answer;
    } cases[] = {
        {nullptr, MB_OK, IDOK},
        {nullptr, MB_OKCANCEL, IDCANCEL},
        {nullptr, MB_YESNO, IDYES},  // no Cancel: the default button
        {nullptr, MB_YESNO | MB_DEFBUTTON2, IDNO},
        {nullptr, MB_YESNOCANCEL, IDCANCEL},
        {"box NO\n", MB_YESNO, IDNO},
        {"box 6\n", MB_YESNO, IDYES},
        {"box RETRY\n", MB_OKCANCEL, IDCANCEL},  // not one of its buttons
        {"T1 1\n", MB_OK, IDOK},                 // a dialog's step: the box gets its Cancel answer
    };
    for (const auto& c : cases) {
        // A new object for each case, so every script starts at its first line with a transcript
        // of its own.
        Headless h(c.script);
        EXPECT_EQ(MessageBox(nullptr, "Sure?", "Caption", c.type), c.answer) << (c.script ? c.script : "-") << c.type;
        EXPECT_TRUE(has(h.transcript(), "box \"Caption\" \"Sure?\"")) << h.transcript();
    }
}

TEST(Dialog, AModelessDialogLivesInTheCallersLoop) {
    Headless h("T1 1\n");
    // Returns at once, unlike the modal call, so nothing is dispatched until the loop below runs.
    HWND dlg = CreateDialogIndirectParam(nullptr, &kTemplate, nullptr, testProc, 0);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
    ShowWindow(dlg, SW_SHOW);
    MSG m;
    // The script's press arrives as a posted WM_COMMAND; IDOK's EndDialog hides the dialog.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (IsWindowEnabled(dlg) && !has(h.transcript(), "press T1 1") && std::chrono::steady_clock::now() < end) {
        // The 10 ms limit lets the loop look at the transcript and the deadline again even when no
        // message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_TRUE(has(h.transcript(), "open T1 modeless")) << h.transcript();
    EXPECT_TRUE(has(h.transcript(), "press T1 1 (script)")) << h.transcript();
    // EndDialog only hides a modeless dialog; the window exists until it is destroyed here.
    DestroyWindow(dlg);
    EXPECT_TRUE(has(h.transcript(), "close T1\n"));
    EXPECT_FALSE(IsWindow(dlg));
}
