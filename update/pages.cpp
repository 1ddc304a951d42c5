// The four dialogs and the progress statistics.
#include "update/pages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "update/ftp.h"
#include "update/install.h"
#include "update/wizard.h"

namespace {

// A page-private message: the progress page's opening steps, once it shows.
constexpr UINT WIZ_PAGE_OPENED = 1040;

// Leaves out WS_VISIBLE on purpose: page_Progress and page_Contact add it because they are created
// modeless and must show themselves, while the modal pages are shown by the dialog call.
constexpr DWORD kPage = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefault = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kPicture = WS_CHILD | WS_VISIBLE | SS_BITMAP;
constexpr DWORD kAnimation = WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT;
constexpr DWORD kBar = WS_CHILD | WS_VISIBLE | WS_BORDER;

// The empty texts are filled by welcomeProc at WM_INITDIALOG. WS_GROUP on 1022 starts the radio
// pair and WS_GROUP on Cancel ends it, so a new control placed between them would join the pair.
const PlDialogItem kWelcomeItems[] = {
    {WC_STATIC, "#106", 1001, kPicture, 10, 10, 80, 100},
    {WC_STATIC, "", 1002, kText, 100, 10, 210, 40},
    {WC_STATIC, "", 1003, kText, 100, 52, 210, 10},
    {WC_STATIC, "", 1004, kText, 100, 66, 210, 20},
    {WC_STATIC, "", 1005, kText, 100, 90, 210, 10},
    {WC_STATIC, "", 1033, kText, 100, 104, 210, 10},
    {WC_STATIC, "", 1034, kText, 100, 116, 210, 10},
    {WC_STATIC, "", 1024, kText, 100, 134, 100, 20},
    {WC_BUTTON, "Yes", 1022, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 205, 134, 40, 10},
    {WC_BUTTON, "No", 1023, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 250, 134, 40, 10},
    {WC_BUTTON, "Cancel", 1025, kButton | WS_GROUP, 190, 176, 55, 14},
    {WC_BUTTON, "Next >", 1026, kDefault, 255, 176, 55, 14},
};

// Control numbers have a meaning only within their own dialog: 1020 is an animation here, a text
// line in the contact dialog and the edit box of the agreement. The bars pair with their percent
// texts as 1010 with 1011 (current file) and 1012 with 1013 (all files). Finish starts disabled
// until WIZ_COMPLETE enables it.
const PlDialogItem kProgressItems[] = {
    {WC_STATIC, "#106", 1001, kPicture, 10, 10, 80, 100},
    {ANIMATE_CLASS, "", 1019, kAnimation, 10, 114, 80, 24},
    {ANIMATE_CLASS, "", 1018, kAnimation, 10, 140, 80, 24},
    {ANIMATE_CLASS, "", 1020, kAnimation, 10, 166, 80, 24},
    {WC_STATIC, "", 1004, kText, 100, 10, 210, 10},
    {WC_STATIC, "", 1005, kText, 100, 22, 210, 10},
    {WC_STATIC, "", 1028, kText, 100, 40, 160, 10},
    {WC_STATIC, "0%", 1011, WS_CHILD | WS_VISIBLE | SS_RIGHT, 270, 40, 40, 10},
    {PROGRESS_CLASS, "", 1010, kBar, 100, 52, 210, 10},
    {WC_STATIC, "", 1029, kText, 100, 68, 160, 10},
    {WC_STATIC, "0%", 1013, WS_CHILD | WS_VISIBLE | SS_RIGHT, 270, 68, 40, 10},
    {PROGRESS_CLASS, "", 1012, kBar, 100, 80, 210, 10},
    {WC_STATIC, "", 1014, kText, 100, 100, 210, 10},
    {WC_STATIC, "", 1015, kText, 100, 112, 210, 10},
    {WC_STATIC, "", 1016, kText, 100, 124, 210, 10},
    {WC_STATIC, "", 1017, kText, 100, 136, 210, 10},
    {WC_STATIC, "", 1021, kText, 100, 148, 210, 10},
    {WC_BUTTON, "Cancel", 1025, kButton, 190, 196, 55, 14},
    {WC_BUTTON, "Finish", 1026, kDefault | WS_DISABLED, 255, 196, 55, 14},
};

// 1020 holds the message that page_ContactText replaces, and 1031 the running byte count.
const PlDialogItem kContactItems[] = {
    {ANIMATE_CLASS, "", 1018, kAnimation, 10, 10, 80, 24},
    {WC_STATIC, "", 1020, kText, 96, 10, 124, 40},
    {WC_STATIC, "", 1031, kText, 96, 54, 124, 10},
    {WC_BUTTON, "Cancel", IDCANCEL, kDefault, 165, 70, 55, 14},
};

// The edit box is read-only and scrolls, so a text longer than the box can still be read in full
// before a button is chosen.
const PlDialogItem kLicenseItems[] = {
    {WC_EDIT, "", 1020, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 10,
     10, 280, 158},
    {WC_BUTTON, "Accept", IDOK, kDefault, 170, 176, 55, 14},
    {WC_BUTTON, "Cancel", IDCANCEL, kButton, 235, 176, 55, 14},
};

// Taking the array by reference lets the compiler deduce its length, so a template's item count
// follows its table; kContactItems gives 4. A plain pointer would not compile here.
template <size_t N>
constexpr WORD count(const PlDialogItem (&)[N]) {
    return static_cast<WORD>(N);
}

// Each step of the progress page acts once per page.
struct PageSteps {
    // The mark is set before the step's work starts, so a second copy of the same message returns
    // at once even if it is handled while that work is still running.
    bool contacting, downloading, cleaning, complete, packing;
} g_steps;

// Contact dialog and progress page both register as the current dialog, so this gives whichever
// did so last, or null once that window is gone. The page_ helpers below do nothing on null.
HWND page() { return g_wiz.currentDialog && IsWindow(g_wiz.currentDialog) ? g_wiz.currentDialog : nullptr; }

// The attribute needs a declaration of its own, as GCC does not take it on a definition. It has
// the compiler check the arguments from the fourth on against the format in the third.
void text(HWND dlg, int id, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void text(HWND dlg, int id, const char* fmt, ...) {
    // Longer results are cut to 511 characters and still end in a null.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    SetDlgItemText(dlg, id, buf);
}

void stopAnimation(HWND dlg, int id) { SendDlgItemMessage(dlg, id, ACM_STOP, 0, 0); }

void playAnimation(HWND dlg, int id, int resource) {
    SendDlgItemMessage(dlg, id, ACM_OPEN, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCE(resource)));
    // -1 repeats the clip without end, and the range 0 to 0xFFFF means from the first frame to the
    // last.
    SendDlgItemMessage(dlg, id, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
}

// The value given to EndDialog is what page_ShowAgreement compares with 1.
INT_PTR licenseProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            CenterWindow(dlg);
            // Number 1 is the value of kLicenseTextId, under which the text is stored.
            const PlResource* r = pl_FindResource("TEXT", 1);
            // The resource is described by pointer and size, so it is copied into a string to get
            // the terminating null that SetDlgItemText needs. A missing resource leaves the box
            // empty.
            const std::string t = r ? std::string(reinterpret_cast<const char*>(r->data), r->size) : std::string();
            SetDlgItemText(dlg, 1020, t.c_str());
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) EndDialog(dlg, 1);
            else if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

// Ends with 1 for Next and 0 for Cancel, and leaves the compression choice in g_wiz, where it
// outlives the dialog.
INT_PTR welcomeProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowText(dlg, kWizTitle);
            CenterWindow(dlg);
            SetDlgItemText(dlg, 1002,
                           "Welcome to Zentrel's product Update Wizard.  This process will connect to Zentrel's update "
                           "servers and download updated or new files associated with this product.");
            SetDlgItemText(dlg, 1003, "Click on the Next button to proceed.");
            // Shown just when the command line led to a running game; otherwise the line stays
            // empty.
            if (g_wiz.gameWindow) text(dlg, 1004, "This process will attempt to close %s if open.", g_wiz.product);
            if (g_wiz.packOnly) SetDlgItemText(dlg, 1005, "Resource optimization will be forced.");
            else text(dlg, 1005, "%lu bytes will be downloaded.", static_cast<unsigned long>(g_wiz.downloadTotal));
            SetDlgItemText(dlg, 1024, "Compress resource?\n(takes longer)");
            CheckRadioButton(dlg, 1022, 1023, g_wiz.compress ? 1022 : 1023);
            // Packing is the whole purpose of such a run, so the compression setting made by the
            // command line is shown but cannot be changed.
            if (g_wiz.packOnly) {
                EnableWindow(GetDlgItem(dlg, 1022), FALSE);
                EnableWindow(GetDlgItem(dlg, 1023), FALSE);
            }
            char line[128];
            // Both rates are given per hour and per minute: 8294400 / 60 = 138240, which is 2304
            // bytes a second, and 20736000 / 60 = 345600, which is 5760 a second. Change them in
            // pairs, or hours and minutes will disagree.
            page_EstimateText("Est. download time at 28.8K: ", g_wiz.downloadTotal, 8294400, 138240, line, sizeof line);
            SetDlgItemText(dlg, 1033, line);
            page_EstimateText("Est. download time on ISDN: ", g_wiz.downloadTotal, 20736000, 345600, line, sizeof line);
            SetDlgItemText(dlg, 1034, line);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case 1026:
                    if (IsDlgButtonChecked(dlg, 1022)) g_wiz.compress = true;
                    EndDialog(dlg, 1);
                    return TRUE;
                case 1025:
                // IDCANCEL is what Esc and the caption's close box send, so they act like the
                // Cancel button.
                case IDCANCEL:
                    EndDialog(dlg, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Being modeless, this dialog is ended with DestroyWindow and not EndDialog. It reports a cancel
// through g_wiz.aborted and a posted message, as no caller is waiting for a return value.
INT_PTR contactProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            g_wiz.currentDialog = dlg;
            g_wiz.contactDialog = dlg;
            CenterWindow(dlg);
            playAnimation(dlg, 1018, 108);
            if (g_wiz.dlg[0]) text(dlg, 1020, "Contacting server for %s update.\n\nPlease wait.", g_wiz.dlg);
            else SetDlgItemText(dlg, 1020, "Contacting update server.\nPlease wait.");
            return TRUE;
        case WIZ_CONNECTED:
            playAnimation(dlg, 1018, 109);
            return TRUE;
        case WIZ_BYTES:
            text(dlg, 1031, "%lu %s", static_cast<unsigned long>(g_wiz.bytesRead), "bytes read");
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) return FALSE;
            stopAnimation(dlg, 1018);
            // The transfer is stopped and the abort mark set before the message goes out, so code
            // that wakes on FTP_MSG_ABORT already finds both done. The window procedure itself
            // ignores that message; the waits look for it in the queue.
            ftp_StopTransfer();
            g_wiz.aborted = true;
            PostMessage(g_wiz.mainWindow, FTP_MSG_ABORT, 0, 0);
            DestroyWindow(dlg);
            return TRUE;
        case WM_DESTROY:
            stopAnimation(dlg, 1018);
            // Clears the count of bytes read while contacting the server, so the next transfer
            // starts its count from zero.
            g_wiz.bytesRead = 0;
            g_wiz.lastProgress = 0;
            // The progress page may have become the current dialog while this one stayed open for
            // a pending territory; the comparison keeps that page registered.
            if (g_wiz.currentDialog == dlg) g_wiz.currentDialog = nullptr;
            if (g_wiz.contactDialog == dlg) g_wiz.contactDialog = nullptr;
            return TRUE;
        default:
            return FALSE;
    }
}

void closePage(HWND dlg) {
    // Unregistered before it is destroyed, so nothing called during the destruction picks the
    // dying window as a message box owner or as the page to write to.
    if (g_wiz.currentDialog == dlg) g_wiz.currentDialog = nullptr;
    DestroyWindow(dlg);
}

void progressCancel(HWND dlg) {
    // Esc and the close box still send IDCANCEL after WIZ_COMPLETE has disabled the button, so a
    // finished update is protected from being cancelled here.
    if (!IsWindowEnabled(GetDlgItem(dlg, 1025))) return;
    if (wiz_Box(MB_YESNO | MB_ICONWARNING,
                "Are you sure you want to cancel?  Doing so will leave this update incomplete and may result in "
                "product instability.  If this occurs, you will need to re-install the product.") != IDYES)
        return;
    StopServerWork();
    g_wiz.aborted = true;
    // This may run while a download is still on the call stack. onFinish then puts itself off
    // until wiz_EndWork brings the busy count to zero, so posting the finish before the abort does
    // not tear down work in progress.
    PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
    PostMessage(g_wiz.mainWindow, FTP_MSG_ABORT, 0, 0);
    closePage(dlg);
}

// Drives the update as a chain of posted messages, so the window can repaint between steps:
// WIZ_PAGE_OPENED, then WIZ_CONTACTING, WIZ_DOWNLOADING, WIZ_CLEANUP and WIZ_COMPLETE. A pack-only
// run goes from WIZ_PAGE_OPENED through WIZ_PACKONLY straight to WIZ_COMPLETE.
INT_PTR progressProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            // The page is opened afresh for a further territory, and marks left from the last one
            // would make every step return at once.
            g_steps = PageSteps{};
            g_wiz.currentDialog = dlg;
            EnableWindow(GetDlgItem(dlg, 1026), FALSE);
            SetWindowText(dlg, kWizTitle);
            SetDlgItemText(dlg, 1004, "");
            SetDlgItemText(dlg, 1005, "");
            SetDlgItemText(dlg, 1028, "% of current file downloaded");
            SetDlgItemText(dlg, 1029, "% of all files downloaded");
            SetDlgItemText(dlg, 1014, "Bytes remaining on this file:");
            SetDlgItemText(dlg, 1015, "Bytes total remaining:");
            SetDlgItemText(dlg, 1016, "Estimated time left:");
            SetDlgItemText(dlg, 1017, "Transfer rate:");
            SetDlgItemText(dlg, 1021, "Time Elapsed:");
            // Both bars run from 0 to 100, so page_SetBar can pass a percentage as the position.
            SendDlgItemMessage(dlg, 1010, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            SendDlgItemMessage(dlg, 1010, PBM_SETSTEP, 1, 0);
            SendDlgItemMessage(dlg, 1010, PBM_SETPOS, 0, 0);
            SendDlgItemMessage(dlg, 1012, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            CenterWindow(dlg);
            // The game is closed once the page shows.
            PostMessage(dlg, WIZ_PAGE_OPENED, 0, 0);
            return TRUE;
        case WIZ_PAGE_OPENED:
            // If the game stays open its files cannot be replaced, so the run counts as aborted
            // and goes to the finish without contacting the server.
            if (!CloseGame()) {
                g_wiz.aborted = true;
                PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
                closePage(dlg);
                return TRUE;
            }
            if (g_wiz.packOnly) {
                PostMessage(dlg, WIZ_PACKONLY, 0, 0);
            } else {
                // Has to come before the download steps, since it clears the counters as well as
                // the aborted and error marks.
                ResetProgress();
                PostMessage(dlg, WIZ_CONTACTING, 0, 0);
            }
            return TRUE;
        case WIZ_CONTACTING:
            if (g_steps.contacting) return TRUE;
            g_steps.contacting = true;
            SetDlgItemText(dlg, 1004, "Contacting Zentrel Update Servers");
            PostMessage(dlg, WIZ_DOWNLOADING, 0, 0);
            SetDlgItemText(dlg, 1004, "");
            return TRUE;
        case WIZ_DOWNLOADING:
            if (g_steps.downloading) return TRUE;
            g_steps.downloading = true;
            SetDlgItemText(dlg, 1004, "Downloading new files.");
            // This step posts no follow-up of its own; the page moves on when WIZ_CLEANUP arrives.
            DownloadPhase();
            return TRUE;
        case WIZ_CLEANUP:
            if (g_steps.cleaning) return TRUE;
            g_steps.cleaning = true;
            SetDlgItemText(dlg, 1005, "Cleaning up");
            PostMessage(dlg, WIZ_COMPLETE, 0, 0);
            return TRUE;
        case WIZ_COMPLETE:
            if (g_steps.complete) return TRUE;
            g_steps.complete = true;
            // Another territory's command file is still to be read. The page closes without
            // waiting for Finish, and the 1 tells onReadCommandFile to use the territory's name; a
            // new page opens later if that file has work.
            if (g_wiz.territory[0]) {
                closePage(dlg);
                PostMessage(g_wiz.mainWindow, WIZ_READCMD, 1, 0);
                return TRUE;
            }
            SetDlgItemText(dlg, 1005, "Update Complete!  Click Finish.");
            // Cancel goes off before Finish comes on, and progressCancel relies on this state to
            // ignore Esc.
            EnableWindow(GetDlgItem(dlg, 1025), FALSE);
            EnableWindow(GetDlgItem(dlg, 1026), TRUE);
            // With /LINK the wizard presses Finish itself. The click is sent, not posted, so the
            // page is already destroyed when the call returns and dlg must not be used after it.
            if (g_wiz.switches & WIZSW_LINK) SendMessage(GetDlgItem(dlg, 1026), BM_CLICK, 0, 0);
            return TRUE;
        case WIZ_PACKONLY:
            if (g_steps.packing) return TRUE;
            g_steps.packing = true;
            PackResources();
            PostMessage(dlg, WIZ_COMPLETE, 0, 0);
            return TRUE;
        case WIZ_BYTES:
            UpdateProgress();
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case 1026:
                    // Finish takes the same way out as a cancel but without the aborted mark, so
                    // the two can be told apart later.
                    StopServerWork();
                    PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
                    closePage(dlg);
                    return TRUE;
                case 1025:
                case IDCANCEL:
                    progressCancel(dlg);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DESTROY:
            stopAnimation(dlg, 1018);
            stopAnimation(dlg, 1020);
            if (g_wiz.currentDialog == dlg) g_wiz.currentDialog = nullptr;
            return TRUE;
        default:
            return FALSE;
    }
}

// Subtraction that stops at zero. These values are unsigned, so 5 - 8 would otherwise give
// 4294967293, for example when more bytes arrive than the list announced.
u32 sub(u32 a, u32 b) { return a > b ? a - b : 0; }
// Multiplies in 64 bits, since part * 100 would overflow 32 bits from about 43 million bytes on. A
// whole of 0 gives 0, and a part beyond the whole is held at 100; 1536 of 2048 gives 75.
u32 percent(u64 part, u64 whole) {
    if (!whole) return 0;
    const u64 p = part * 100 / whole;
    return p > 100 ? 100 : static_cast<u32>(p);
}

}  // namespace

const PlDialogTemplate page_Welcome = {
    "101", "Zentrel Update Wizard", kPage, 0, 0, 0, 320, 198, "MS Sans Serif", 8, kWelcomeItems, count(kWelcomeItems)};
const PlDialogTemplate page_Progress = {
    "102", "Zentrel Update Wizard", kPage | WS_VISIBLE, 0, 0, 0, 320, 218, "MS Sans Serif", 8, kProgressItems,
    count(kProgressItems)};
const PlDialogTemplate page_Contact = {
    "110", "Zentrel Update Wizard", kPage | WS_VISIBLE, 0, 0, 0, 230, 92, "MS Sans Serif", 8, kContactItems,
    count(kContactItems)};
const PlDialogTemplate page_License = {
    "LICENSE", "Zentrel User Agreement", kPage, 0, 0, 0, 300, 198, "MS Sans Serif", 8, kLicenseItems,
    count(kLicenseItems)};

// A dialog that cannot be created returns something other than 1, so failure counts as not
// accepted.
bool page_ShowAgreement() {
    return DialogBoxIndirectParam(nullptr, &page_License, g_wiz.mainWindow, licenseProc, 0) == 1;
}

int page_ShowWelcome() {
    const INT_PTR r = DialogBoxIndirectParam(nullptr, &page_Welcome, g_wiz.mainWindow, welcomeProc, 0);
    // As with the agreement, a dialog that fails to open is treated like Cancel.
    return r == 1 ? 1 : 0;
}

HWND page_OpenContact() { return CreateDialogIndirectParam(nullptr, &page_Contact, g_wiz.mainWindow, contactProc, 0); }

// WM_INITDIALOG runs inside this call, so the page is registered as current on return. The
// update's steps have not begun by then; they run from the message loop.
HWND page_OpenProgress() {
    return CreateDialogIndirectParam(nullptr, &page_Progress, g_wiz.mainWindow, progressProc, 0);
}

void page_ContactText(const char* t) {
    // Tests the contact dialog itself and not the current one, because 1020 is an animation on the
    // progress page.
    if (g_wiz.contactDialog && IsWindow(g_wiz.contactDialog)) SetDlgItemText(g_wiz.contactDialog, 1020, t);
}

void CenterWindow(HWND wnd) {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return;
    // The size is kept and just the position changes: a window 400 wide on a screen 1024 wide goes
    // to x = 312.
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    MoveWindow(wnd, (sw - w) / 2, (sh - h) / 2, w, h, TRUE);
    SetForegroundWindow(wnd);
}

// Divides whole units, so the estimate is rounded down. For 20000000 bytes at 8294400 an hour and
// 138240 a minute, hours = 2 and minutes = 144 % 60 = 24, giving "2 hours 24 minute(s)". Neither
// rate may be 0. A total of 0 reads "less than 1 minute."
void page_EstimateText(const char* prefix, u32 total, u32 perHour, u32 perMinute, char* out, u32 size) {
    const u32 hours = total / perHour;
    const u32 minutes = (total / perMinute) % 60;
    char t[96];
    if (hours) {
        char h[48];
        snprintf(h, sizeof h, "%d %s", static_cast<int>(hours), hours == 1 ? "hour" : "hours");
        snprintf(t, sizeof t, "%s %d %s", h, static_cast<int>(minutes), "minute(s)");
    } else if (minutes) {
        snprintf(t, sizeof t, "%d %s", static_cast<int>(minutes), "minute(s)");
    } else {
        snprintf(t, sizeof t, "less than 1 minute.");
    }
    snprintf(out, size, "%s %s", prefix, t);
}

void ResetProgress() {
    // The total stays: it is what the page counts down from.
    g_wiz.finishedBytes = g_wiz.fileSize = g_wiz.fileBytes = 0;
    g_wiz.bytesRead = g_wiz.lastProgress = 0;
    // UpdateProgress does nothing until this is set again, so late byte messages cannot draw
    // statistics for a phase that has not begun.
    g_wiz.phaseStarted = false;
    // Makes the next UpdateProgress take a new starting point and not measure from the previous
    // phase.
    g_wiz.refreshNoted = false;
    g_wiz.secondsSum = g_wiz.sampleSum = 0;
    g_wiz.aborted = false;
    g_wiz.error = false;
}

// The two numbers must be a bar and its own label, and the percentage must already lie within 0 to
// 100.
void page_SetBar(int bar, int textId, u32 pct) {
    HWND p = page();
    if (!p) return;
    SendDlgItemMessage(p, bar, PBM_SETPOS, pct, 0);
    text(p, textId, "%d%%", static_cast<int>(pct));
}

void page_ZeroLabels() {
    HWND p = page();
    if (!p) return;
    text(p, 1014, "%s 0", "Bytes remaining on this file:");
    text(p, 1016, "%s \t0 %s", "Estimated time left:", "minute(s)");
    text(p, 1015, "%s \t\t0", "Bytes total remaining:");
}

void page_Animation(int control, int resource) {
    HWND p = page();
    if (!p) return;
    if (resource) playAnimation(p, control, resource);
    else stopAnimation(p, control);
}

void page_Line(int control, const char* t) {
    if (HWND p = page()) SetDlgItemText(p, control, t);
}

// Called for every WIZ_BYTES the progress page gets, which can be many a second. It compares the
// clock and the byte count with those of the last refresh and redraws when the second has changed.
void UpdateProgress() {
    if (!g_wiz.phaseStarted) return;
    const u32 now = wiz_Now();
    // Added in 64 bits and then capped, because two 32-bit counts can exceed 32 bits together and
    // a wrapped sum would throw the bar back.
    const u64 done64 = static_cast<u64>(g_wiz.finishedBytes) + g_wiz.fileBytes;
    const u32 done = done64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(done64);
    // The first call has nothing to compare with, so it just records time and bytes as the
    // starting point.
    if (!g_wiz.refreshNoted) {
        g_wiz.refreshNoted = true;
        g_wiz.lastRefresh = now;
        g_wiz.lastDone = done;
        return;
    }
    if (now == g_wiz.lastRefresh) return;
    // A clock set back gives 0 here: nothing is drawn and no division by zero takes place, but the
    // new time is still recorded below, so the next second works again.
    const u32 seconds = sub(now, g_wiz.lastRefresh);
    HWND p = page();
    if (p && seconds) {
        page_SetBar(1010, 1011, g_wiz.fileSize ? percent(g_wiz.fileBytes, g_wiz.fileSize) : 0);
        text(p, 1014, "%s %lu", "Bytes remaining on this file:", static_cast<unsigned long>(sub(g_wiz.fileSize, g_wiz.fileBytes)));
        page_SetBar(1012, 1013, percent(done, g_wiz.downloadTotal));
        text(p, 1015, "%s \t\t%lu", "Bytes total remaining:", static_cast<unsigned long>(sub(g_wiz.downloadTotal, done)));
        g_wiz.secondsSum += seconds;
        g_wiz.sampleSum += sub(done, g_wiz.lastDone) / seconds;
        const u32 rate = g_wiz.secondsSum ? g_wiz.sampleSum / g_wiz.secondsSum : 0;
        // Without a rate there is nothing to divide by, and the previous estimate stays on the
        // page.
        if (rate > 0) {
            const u32 left = sub(g_wiz.downloadTotal, done) / rate;
            // Rounds up to whole minutes: 61 seconds left give (61 + 59) / 60 = 2, and 1 second
            // still shows 1.
            text(p, 1016, "%s \t%lu %s", "Estimated time left:", static_cast<unsigned long>((static_cast<u64>(left) + 59) / 60),
                 "minute(s)");
        }
        // The rate is in bytes a second and is shown in thousands, so 2304 reads 2.30.
        text(p, 1017, "%s \t\t%-6.2f k/sec", "Transfer rate:", rate * 0.001);
        // Counted from the start of the phase; 3725 seconds read 01:02:05.
        const u32 elapsed = sub(now, g_wiz.phaseStart);
        text(p, 1021, "%s \t\t%02lu:%02lu:%02lu", "Time Elapsed:", static_cast<unsigned long>(elapsed / 3600),
             static_cast<unsigned long>(elapsed / 60 % 60), static_cast<unsigned long>(elapsed % 60));
    }
    // Recorded even when no page exists, so a page opened later does not count the time and bytes
    // before it as one sample.
    g_wiz.lastRefresh = now;
    g_wiz.lastDone = done;
}
