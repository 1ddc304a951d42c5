// The wizard's FTP client: one control connection, active-mode data connections, and
// window-message notifications, so that the wizard stays responsive while it waits.
// Results are 0 for success, small numbers for FTP-level failures and 0x80000000 OR the
// socket error for socket failures; the text of every failure is in ftp_LastError.
#pragma once
#include "platform/types.h"

// Messages to the caller's window.
constexpr UINT FTP_MSG_EVENT = 3024;   // wParam FTP_EV_*
constexpr UINT FTP_MSG_SOCKET = 3025;  // a socket's notification, for ftp_OnSocketEvent
constexpr UINT FTP_MSG_ABORT = 3026;   // asks the waits to stop
constexpr WPARAM FTP_EV_DONE = 1;      // lParam's low word: 1 success, 2 failure
constexpr WPARAM FTP_EV_PROGRESS = 2;  // lParam: bytes of the current file so far
constexpr WPARAM FTP_EV_LOGGEDIN = 3;
constexpr WPARAM FTP_EV_CONTROL = 4;
constexpr WPARAM FTP_EV_DATA = 5;

constexpr u32 FTP_ERR_CANCELLED = 4;
constexpr u32 FTP_ERR_WINSOCK = 0x80000000u;

u32 ftp_Init(HWND window, bool logging);
void ftp_Shutdown();
u32 ftp_Connect(HWND window, const char* host, int unused, const char* user, const char* password);
u32 ftp_Disconnect();
u32 ftp_ListDir(HWND window, const char* directory);
u32 ftp_GetFile(HWND window, const char* remote, const char* localPath, u32 expectedSize);
void ftp_StopTransfer();
bool ftp_FindInListing(const char* name);
const char* ftp_LastError();
void ftp_OnSocketEvent(HWND window, WPARAM socket, LPARAM event);
