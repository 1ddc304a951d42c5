// The FTP client's calls until the client itself is built: the module starts, and every
// call that needs a server answers that there is no connection. Updates run from a drive
// (DRIVE in the configuration) meanwhile.
#include "update/ftp.h"

namespace {
const char* g_error = "";
bool g_started = false;
constexpr const char* kNotConnected = "FTP_ERR: Cannot invoke FTP commands until connected.";
}  // namespace

u32 ftp_Init(HWND, bool) {
    if (g_started) {
        g_error = "FTP_ERR: Attempt to reinitialize FTP module.";
        return 8;
    }
    g_started = true;
    return 0;
}

void ftp_Shutdown() { g_started = false; }

u32 ftp_Connect(HWND, const char*, int, const char*, const char*) {
    g_error = kNotConnected;
    return 4;
}

u32 ftp_Disconnect() { return 0; }

u32 ftp_ListDir(HWND, const char*) {
    g_error = kNotConnected;
    return 4;
}

u32 ftp_GetFile(HWND, const char*, const char*, u32) {
    g_error = kNotConnected;
    return 0x80000004u;
}

void ftp_StopTransfer() {}
bool ftp_FindInListing(const char*) { return false; }
const char* ftp_LastError() { return g_error; }
void ftp_OnSocketEvent(HWND, WPARAM, LPARAM) {}
