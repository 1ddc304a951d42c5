// The update wizard: one hidden window whose procedure is a state machine driven by
// private messages, and the state it keeps for one run.
#pragma once
#include "platform/dialog/dialog.h"
#include "platform/types.h"
#include "platform/wmsg/wmsg.h"

constexpr const char* kWizTitle = "Zentrel Update Wizard v1.0.09v";
constexpr const char* kWizClass = "UpdateWizard";
// The game's program, whose window number on the command line is its process id.
constexpr const char* kGameProgram = "gunship";
// The wizard's own program, the replacement program and where a new wizard arrives.
constexpr const char* kWizardItem = "update";
constexpr const char* kSwapProgram = "wizswap";
constexpr const char* kNewWizard = "UPDATE.NEW";

// Messages of the main window and of the progress page.
enum : UINT {
    WIZ_START = 1025,
    WIZ_OFFER = 1026,
    WIZ_CONTACTING = 1027,
    WIZ_DOWNLOADING = 1028,
    WIZ_CLEANUP = 1029,
    WIZ_COMPLETE = 1030,
    WIZ_PACKONLY = 1031,
    WIZ_FINISH = 1035,
    WIZ_CONNECTED = 1036,
    WIZ_BYTES = 1038,
    WIZ_READCMD = 1039,
};

// Switch bits.
constexpr u32 WIZSW_LINK = 0x1;
constexpr u32 WIZSW_NOP1 = 0x2;
constexpr u32 WIZSW_WIZ = 0x4;
constexpr u32 WIZSW_NOEXEC = 0x8;
constexpr u32 WIZSW_NOREV = 0x10;
constexpr u32 WIZSW_NEWCONFIG = 0x20;

// Exit codes.
constexpr int WIZ_EXIT_DONE = 0;
constexpr int WIZ_EXIT_CANCELLED = 1;
constexpr int WIZ_EXIT_ERROR = 2;
constexpr int WIZ_EXIT_HANDED_OVER = 3;

constexpr u32 kTextSize = 128;

struct WizardState {
    HWND mainWindow;
    HWND gameWindow;     // null when there is none
    u32 gamePid;
    HWND currentDialog;  // the contact dialog or the progress page
    HWND contactDialog;
    char commandLine[512];
    int exitCode;
    bool aborted, error, fatal, restartProduct, declined, offered, newWizardPending;
    bool force, check, local, compress, packOnly;
    u32 switches;
    bool gameMinimised;
    bool done;
    // Configuration texts.
    char infName[kTextSize], configName[kTextSize];
    char cmd[kTextSize], url[kTextSize], dlg[kTextSize], dir[kTextSize], localDir[kTextSize], territory[kTextSize];
    char exe[kTextSize], dst[kTextSize], product[kTextSize], src[kTextSize], resexe[kTextSize], wiz[kTextSize];
    char ccbin[kTextSize], revexe[kTextSize];
    // SIGNKEY: the update server's Ed25519 key. With it the command file needs its
    // signature and every item its hash.
    bool signKeySet;
    u8 signKey[32];
    char drive;           // 0 without DRIVE
    char drivePath[300];  // the folder the drive stands for: "X:\DIR"
    char territoryCode[3], placeholder[3];
    u32 period;           // days between checks
    u32 nextDue;
    // Download counters.
    u32 downloadTotal, finishedBytes, fileSize, fileBytes;
    u32 bytesRead, lastProgress;
    // Transfer waits.
    bool transferDone;
    u32 transferResult;
    // Progress statistics.
    bool phaseStarted;
    u32 phaseStart, lastRefresh, lastDone, secondsSum, sampleSum;
    bool refreshNoted;
    // Work that pumps messages runs here; a finish asked for meanwhile waits for its end.
    int busy;
    bool finishDeferred;
};

extern WizardState g_wiz;

// Runs the wizard with the command line (the arguments after the program's name, joined
// by blanks); returns the exit code.
int wiz_Run(const char* commandLine);
// The window procedure of the main window.
LRESULT wiz_WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Reads the switches and the game window from g_wiz.commandLine.
void wiz_ParseCommandLine();

// The one error box: shows the text with the wizard's title and marks the run as failed.
void wiz_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A warning: the same box, the run's state as it was.
void wiz_Warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A plain box with the wizard's title.
int wiz_Box(UINT type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Serves the waiting window messages; false once WM_QUIT was seen (it is queued again).
bool wiz_Pump();
// Waits `ms` milliseconds, serving window messages meanwhile.
void wiz_Wait(u32 ms);
// Now in Unix seconds; tests may set their own clock.
u32 wiz_Now();
void wiz_SetClock(u32 (*clock)());
// Where a finish posted during pumping work waits for the work to end.
void wiz_BeginWork();
void wiz_EndWork();
