// The wizard's shell: the hidden main window and its state machine.
#include "update/wizard.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/fileops.h"
#include "update/ftp.h"
#include "update/install.h"
#include "update/item.h"
#include "update/pages.h"
#include "update/wizcfg.h"

// Runs the update as a chain of messages posted to the main window. WIZ_START reads the command
// line and configuration, WIZ_READCMD a command file, WIZ_OFFER shows the welcome page and opens
// the progress page, and WIZ_FINISH ends the work and sets done, which stops the loop in wiz_Run.
// A pending territory leads back to WIZ_READCMD. Handlers and dialogs share g_wiz and report
// trouble through its aborted, error and fatal marks. Long work is enclosed in wiz_BeginWork and
// wiz_EndWork, so that a finish waits for it.
WizardState g_wiz;

namespace {

// The source of wiz_Now, replaceable through wiz_SetClock; passing null there restores
// pl_UnixTime.
u32 (*g_clock)() = pl_UnixTime;

// Clears the state but for the main window and the command line; the item list is
// emptied by the start itself.
void clearState() {
    const HWND main = g_wiz.mainWindow;
    char line[sizeof g_wiz.commandLine];
    memcpy(line, g_wiz.commandLine, sizeof line);
    // Zeroing the bytes is valid as long as WizardState holds plain data; a member with a
    // constructor would be broken by it.
    memset(&g_wiz, 0, sizeof g_wiz);
    g_wiz.mainWindow = main;
    memcpy(g_wiz.commandLine, line, sizeof line);
}

void vbox(UINT type, const char* fmt, va_list ap) {
    char text[1024];
    vsnprintf(text, sizeof text, fmt, ap);
    // Owned by the open dialog so the box appears in front of it; the main window takes over when
    // that dialog is gone.
    HWND owner = g_wiz.currentDialog && IsWindow(g_wiz.currentDialog) ? g_wiz.currentDialog : g_wiz.mainWindow;
    MessageBox(owner, text, kWizTitle, type);
}

void onStart() {
    clearState();
    snprintf(g_wiz.infName, sizeof g_wiz.infName, "update.inf");
    // Has to follow clearState, which would wipe the switches set here.
    wiz_ParseCommandLine();
    if (ftp_Init(g_wiz.mainWindow, true) != 0) {
        // Passed through "%s" so that a percent sign in the message is not read as a format.
        wiz_Error("%s", ftp_LastError());
        wiz_Error("ERROR: FileInit failure.");
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        return;
    }
    item_FreeAll();
    const int work = ReadWizConfig();
    if ((work || g_wiz.packOnly) && !g_wiz.aborted && !g_wiz.error && !g_wiz.fatal) {
        if (g_wiz.gameWindow) {
            PostMessage(g_wiz.gameWindow, WM_SIZE, SIZE_MINIMIZED, 0);
            // Remembered so that WM_DESTROY restores the game's window just when this run
            // minimised it.
            g_wiz.gameMinimised = true;
        }
        PostMessage(g_wiz.mainWindow, WIZ_READCMD, 0, 0);
        return;
    }
    // Nothing to do, or a failure that has been shown: straight to the finish (a failed
    // configuration under /PACK as well, which would otherwise wait for ever).
    PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
}

void onReadCommandFile(LPARAM withTerritory) {
    char territory[kTextSize] = "";
    // Works on a copy, so the name stays the same during the read even if g_wiz.territory changes.
    // An empty territory passes null, as for the first command file.
    if (withTerritory) snprintf(territory, sizeof territory, "%s", g_wiz.territory);
    const int ok = ReadCommandFile(territory[0] ? territory : nullptr);
    if (!ok || g_wiz.aborted || g_wiz.error || g_wiz.fatal) {
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        return;
    }
    PostMessage(g_wiz.mainWindow, WIZ_OFFER, 0, 0);
}

bool newWizardWaiting() {
    return GetFileAttributes(kNewWizard) != INVALID_FILE_ATTRIBUTES || (g_wiz.switches & WIZSW_NEWCONFIG);
}

void onOffer() {
    const bool territoryPending = g_wiz.territory[0] != 0;
    // With a territory still pending the contact dialog stays open, since another command file
    // will be read.
    if (!territoryPending && g_wiz.contactDialog && IsWindow(g_wiz.contactDialog)) {
        DestroyWindow(g_wiz.contactDialog);
        g_wiz.contactDialog = nullptr;
    }
    if (g_wiz.aborted || g_wiz.error || g_wiz.fatal) {
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        return;
    }
    // A new wizard takes precedence over the update itself, but needs the swap program on disk to
    // take its place. Without that program the running wizard carries on.
    if (newWizardWaiting() && GetFileAttributes(kSwapProgram) != INVALID_FILE_ATTRIBUTES) {
        g_wiz.newWizardPending = true;
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        return;
    }
    // /PACK packs the archive even when no file is to be fetched.
    if (g_wiz.downloadTotal == 0 && item_CountKind(ITEM_PACKONLY) == 0 && !g_wiz.packOnly) {
        // With nothing to fetch or pack, goes on to the pending territory's command file, or else
        // to the finish.
        PostMessage(g_wiz.mainWindow, territoryPending ? WIZ_READCMD : WIZ_FINISH, territoryPending ? 1 : 0, 0);
        return;
    }
    g_wiz.offered = true;
    // /NOP1 skips the question and goes straight to the progress page.
    if (!(g_wiz.switches & WIZSW_NOP1) && page_ShowWelcome() != 1) {
        g_wiz.aborted = true;
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        return;
    }
    page_OpenProgress();
}

void onFinish() {
    // Work further down the call stack still uses the item list and the connection, so the finish
    // is noted and wiz_EndWork posts it again.
    if (g_wiz.busy) {
        g_wiz.finishDeferred = true;
        return;
    }
    // Several paths post WIZ_FINISH, and a second one must not run the finish twice.
    if (g_wiz.done) return;
    StopServerWork();
    item_FreeAll();
    ftp_Shutdown();
    FinishUpdate(g_wiz.exitCode);
    // Set last, since wiz_Run leaves its loop as soon as it sees it.
    g_wiz.done = true;
}

void onFtpEvent(WPARAM wParam, LPARAM lParam) {
    if (wParam == FTP_EV_DONE) {
        g_wiz.transferDone = true;
        g_wiz.transferResult = LOWORD(lParam);
    } else if (wParam == FTP_EV_PROGRESS) {
        const u32 now = static_cast<u32>(lParam);
        // The event carries the bytes of the current transfer so far, not the growth. From 5000 to
        // 7000 adds 2000; a fall from 5000 to 1200 means a new transfer began, so all 1200 are
        // added.
        const u32 grown = now >= g_wiz.lastProgress ? now - g_wiz.lastProgress : now;
        g_wiz.lastProgress = now;
        g_wiz.bytesRead += grown;
        g_wiz.fileBytes = now;
        if (g_wiz.currentDialog) PostMessage(g_wiz.currentDialog, WIZ_BYTES, 0, 0);
    }
}

}  // namespace

LRESULT wiz_WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            SetWindowText(wnd, kWizTitle);
            // Posted, not called directly: wiz_Run stores the window in g_wiz.mainWindow after
            // creation returns, and onStart depends on it.
            PostMessage(wnd, WIZ_START, 0, 0);
            return 0;
        case WIZ_START:
            onStart();
            return 0;
        case WIZ_READCMD:
            onReadCommandFile(lParam);
            return 0;
        case WIZ_OFFER:
            onOffer();
            return 0;
        case WIZ_FINISH:
            onFinish();
            return 0;
        case FTP_MSG_EVENT:
            if (wParam == FTP_EV_DONE || wParam == FTP_EV_PROGRESS) onFtpEvent(wParam, lParam);
            else return DefWindowProc(wnd, msg, wParam, lParam);
            return 0;
        case FTP_MSG_SOCKET:
            ftp_OnSocketEvent(wnd, wParam, lParam);
            return 0;
        case FTP_MSG_ABORT:
            return 0;  // the waits look for it in the queue
        case WM_SIZE:
            if (g_wiz.currentDialog) SetForegroundWindow(g_wiz.currentDialog);
            return 0;
        case WM_DESTROY:
            StopServerWork();
            item_FreeAll();
            ftp_Shutdown();
            // Reached with a game window just when the main window is destroyed early; wiz_Run
            // clears gameWindow before its own destroy.
            if (g_wiz.gameWindow) {
                PostMessage(g_wiz.gameWindow, WM_USER, 0, reinterpret_cast<LPARAM>(g_wiz.gameWindow));
                if (g_wiz.gameMinimised) PostMessage(g_wiz.gameWindow, WM_SIZE, SIZE_RESTORED, 0);
            }
            PostQuitMessage(g_wiz.exitCode);
            return 0;
        default:
            return DefWindowProc(wnd, msg, wParam, lParam);
    }
}

void wiz_ParseCommandLine() {
    char upper[sizeof g_wiz.commandLine];
    snprintf(upper, sizeof upper, "%s", g_wiz.commandLine);
    // Switches match in either case this way, and a name given with /WIZ becomes upper case too.
    for (char* p = upper; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    const char* p = upper;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) g_wiz.check = true;
    // The game's number leads the line; 0 or none means no game.
    u64 pid = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        digits = true;
        pid = pid * 10 + static_cast<u64>(*p - '0');
        // Once too large, the number is held at 0x80000000, so further digits cannot wrap it round
        // to a valid process number.
        if (pid > 0x7FFFFFFFull) pid = 0x80000000ull;
    }
    if (digits && pid > 0 && pid <= 0x7FFFFFFFull) {
        g_wiz.gamePid = static_cast<u32>(pid);
        g_wiz.gameWindow = pl_ForeignWindow(g_wiz.gamePid, kGameProgram);
    }
    // Switches are looked for anywhere in the line, so text inside another argument counts as
    // well.
    g_wiz.force = strstr(upper, "/FORCE") != nullptr;
    g_wiz.check = g_wiz.check || strstr(upper, "/CHECK") != nullptr;
    if (strstr(upper, "/RUN")) g_wiz.restartProduct = true;
    g_wiz.local = strstr(upper, "/LOCAL") != nullptr;
    if (strstr(upper, "/PACK")) {
        g_wiz.packOnly = true;
        g_wiz.compress = true;
    }
    if (strstr(upper, "/LINK")) g_wiz.switches |= WIZSW_LINK;
    if (strstr(upper, "/NOP1")) g_wiz.switches |= WIZSW_NOP1;
    if (strstr(upper, "/NOEXEC")) g_wiz.switches |= WIZSW_NOEXEC;
    if (strstr(upper, "/NOREV")) g_wiz.switches |= WIZSW_NOREV;
    snprintf(g_wiz.configName, sizeof g_wiz.configName, "UPDATE.WIZ");
    if (strstr(upper, "/WIZ")) {
        g_wiz.switches |= WIZSW_WIZ;
        // The name is the rest of the line after its first ':'.
        if (const char* colon = strchr(upper, ':')) {
            // "1234 /nop1 /wiz:beta.wiz " gives process 1234 and the name "BETA.WIZ". As the name
            // takes the whole rest of the line, /WIZ belongs at the end. An empty name keeps
            // UPDATE.WIZ.
            char name[kTextSize];
            snprintf(name, sizeof name, "%s", colon + 1);
            size_t n = strlen(name);
            while (n && (name[n - 1] == ' ' || name[n - 1] == '\t')) name[--n] = 0;
            if (n) snprintf(g_wiz.configName, sizeof g_wiz.configName, "%s", name);
        }
    }
}

void wiz_Error(const char* fmt, ...) {
    // Marked before the box opens, because messages handled while it is showing must already see
    // the failure. wiz_Warning leaves the mark alone.
    g_wiz.error = true;
    va_list ap;
    va_start(ap, fmt);
    vbox(MB_OK | MB_ICONERROR | MB_TOPMOST, fmt, ap);
    va_end(ap);
}

void wiz_Warning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vbox(MB_OK | MB_ICONWARNING | MB_TOPMOST, fmt, ap);
    va_end(ap);
}

int wiz_Box(UINT type, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    HWND owner = g_wiz.currentDialog && IsWindow(g_wiz.currentDialog) ? g_wiz.currentDialog : g_wiz.mainWindow;
    return MessageBox(owner, text, kWizTitle, type);
}

bool wiz_Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Put back into the queue so that the outer loop also sees the quit and ends.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

void wiz_Wait(u32 ms) {
    const u32 start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. A message ends the wait early, so the remainder is worked out anew on each pass.
        const u32 gone = GetTickCount() - start;
        if (gone >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - gone, QS_ALLINPUT);
        if (!wiz_Pump()) return;
    }
}

u32 wiz_Now() { return g_clock(); }
void wiz_SetClock(u32 (*clock)()) { g_clock = clock ? clock : pl_UnixTime; }

// A count and not a flag, so that work can nest; the outermost wiz_EndWork releases a deferred
// finish.
void wiz_BeginWork() { g_wiz.busy++; }

void wiz_EndWork() {
    if (g_wiz.busy > 0) g_wiz.busy--;
    if (!g_wiz.busy && g_wiz.finishDeferred) {
        g_wiz.finishDeferred = false;
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
    }
}

int wiz_Run(const char* commandLine) {
    memset(&g_wiz, 0, sizeof g_wiz);
    snprintf(g_wiz.commandLine, sizeof g_wiz.commandLine, "%s", commandLine ? commandLine : "");
    item_Init();
    WNDCLASS wc{};
    wc.lpfnWndProc = wiz_WndProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kWizClass;
    // A class can be registered once per process, and wiz_Run may be called again.
    static bool registered = false;
    if (!registered && !RegisterClass(&wc)) return WIZ_EXIT_ERROR;
    registered = true;
    HWND main = CreateWindowEx(0, kWizClass, kWizClass, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!main) return WIZ_EXIT_ERROR;
    g_wiz.mainWindow = main;
    ShowWindow(main, SW_SHOWMINIMIZED);
    MSG m;
    while (!g_wiz.done) {
        const BOOL r = GetMessage(&m, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 a failure; both end the run.
        if (r <= 0) break;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    const int code = g_wiz.exitCode;
    // The run is over: what is left of it goes quietly, without the destroy's messages to
    // the game (the normal end sends none).
    g_wiz.gameWindow = nullptr;
    if (g_wiz.currentDialog && IsWindow(g_wiz.currentDialog)) DestroyWindow(g_wiz.currentDialog);
    if (g_wiz.contactDialog && IsWindow(g_wiz.contactDialog)) DestroyWindow(g_wiz.contactDialog);
    DestroyWindow(main);
    // Destroying the main window posts WM_QUIT. Emptying the queue removes it, as it would end the
    // loop of a later run at once.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    item_FreeAll();
    return code;
}
