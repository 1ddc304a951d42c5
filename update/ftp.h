// The wizard's FTP client: one control connection, active-mode data connections, and
// window-message notifications, so that the wizard stays responsive while it waits.
// Results are 0 for success, small numbers for FTP-level failures and 0x80000000 OR the
// socket error for socket failures; the text of every failure is in ftp_LastError.
//
// Every exchange goes to "zentftp.log" in the working folder (never the argument of PASS),
// which keeps its last 65536 bytes once it has grown to 98305.
//
// The server is "host" or "host:port" (port 21 when none is given). The server's data
// connection must come from the address the control connection goes to; one from anywhere
// else is closed and the wait goes on. A transfer succeeds only when the data connection
// ends in order and the server's final reply is a 2xx one.
#pragma once
#include "platform/types.h"

// Messages to the caller's window.
constexpr UINT FTP_MSG_EVENT = 3024;   // wParam FTP_EV_*
constexpr UINT FTP_MSG_SOCKET = 3025;  // a socket's notification, for ftp_OnSocketEvent
constexpr UINT FTP_MSG_ABORT = 3026;   // asks the waits to stop
constexpr UINT FTP_MSG_LOOKUP = 3027;  // the host-name lookup is done (taken by the wait)
constexpr WPARAM FTP_EV_DONE = 1;      // lParam's low word: 1 success, 2 failure
constexpr WPARAM FTP_EV_PROGRESS = 2;  // lParam: bytes of the current file so far
constexpr WPARAM FTP_EV_LOGGEDIN = 3;
constexpr WPARAM FTP_EV_CONTROL = 4;   // lParam: the server's address text
constexpr WPARAM FTP_EV_DATA = 5;      // lParam: the data connection's address text

constexpr u32 FTP_ERR_CANCELLED = 4;
constexpr u32 FTP_ERR_WINSOCK = 0x80000000u;

constexpr u16 FTP_PORT_FIRST = 3875;
constexpr u16 FTP_PORT_LAST = 18874;

// 0; 8 when started already; 10091 when the sockets cannot start.
u32 ftp_Init(HWND window, bool logging);
// Stops any transfer, disconnects and stops the sockets.
void ftp_Shutdown();
// Resolves, connects and logs in (user "anonymous" and password "anonymous@" when none is
// given). 0 logged in; 9 connected already; 4 cancelled; 10 a bad reply; a socket failure.
u32 ftp_Connect(HWND window, const char* host, int unused, const char* user, const char* password);
u32 ftp_Disconnect();
// CWD to the directory, then NLST into the listing; done when FTP_EV_DONE arrives.
u32 ftp_ListDir(HWND window, const char* directory);
// RETR in binary into the local file (made `expectedSize` bytes long first, cut to what
// arrived at the end); done when FTP_EV_DONE arrives.
u32 ftp_GetFile(HWND window, const char* remote, const char* localPath, u32 expectedSize);
// Closes a running transfer without a report.
void ftp_StopTransfer();
// True when a line of the last listing is exactly the name.
bool ftp_FindInListing(const char* name);
const char* ftp_LastError();
void ftp_OnSocketEvent(HWND window, WPARAM socket, LPARAM event);

// The next data connection's port (the first is drawn from the system's random source in
// FTP_PORT_FIRST..FTP_PORT_LAST); for tests.
void ftp_SetDataPort(u16 port);
// The Winsock error's text, "WS_ERR: Unknown Winsock error" for codes without one.
const char* ftp_WinsockText(int code);
