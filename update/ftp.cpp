// The wizard's FTP client over the Winsock-shaped sockets layer: the control connection
// read reply by reply while the caller's messages are pumped, active-mode data
// connections driven by socket notifications, and the log.
#include "update/ftp.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/files.h"
#include "platform/files/filesize.h"
#include "platform/sockets/watch.h"
#include "platform/sockets/winsock.h"
#include "platform/sys/crypto.h"
#include "update/ftp_reply.h"

namespace {

constexpr const char* kLogName = "zentftp.log";
constexpr const char* kLogTemp = "zentftp.$$$";
// The log is cut when it reaches this size, and then to its last kLogKeep bytes. The gap of 32769
// bytes between the two keeps a full log from being copied again for each new line.
constexpr LONG kLogLimit = 98305;
constexpr LONG kLogKeep = 65536;
constexpr u32 kListingSize = 65536;
constexpr u32 kChunk = 1024;
constexpr size_t kPathMax = 260;
// Sent with FTP_EV_DONE when a transfer fails; one that succeeds sends 1.
constexpr u32 kFailed = 0x20002;

// The one state of the module. Functions that wait pump the caller's messages, so
// ftp_OnSocketEvent can run in the middle of them and change these fields: after a wait, nothing
// read before it may be taken for granted.
struct FtpState {
    bool started = false;
    bool logging = false;
    bool wsa = false;
    HWND window = nullptr;
    SOCKET control = INVALID_SOCKET;
    SOCKET listener = INVALID_SOCKET;
    SOCKET data = INVALID_SOCKET;
    bool transfer = false;   // a listing or a file is under way
    bool listing = false;
    bool finishing = false;  // waiting for the final reply
    char lastError[1024] = "";
    // Code of the last good reply; a refused one leaves it alone. ftp_Connect reads it after USER:
    // a first digit of 3 means that the server wants a password, otherwise PASS is not sent.
    char code[4] = "";
    u32 listingLen = 0;
    char localPath[kPathMax + 1] = "";
    // Also the offset in the local file at which the next chunk goes.
    u32 bytesReceived = 0;
    // The port the next transfer will listen on; takeDataPort moves it on.
    u16 dataPort = FTP_PORT_FIRST;
    char portPrefix[32] = "";
    u32 serverAddr = 0;  // the control connection's peer, network order
    u32 localAddr = 0;   // its local address
    // This text and the next are kept here and not on the stack, because report() posts a pointer
    // to them and the window reads it after the function has returned.
    char controlText[32] = "";
    char dataText[32] = "";
    // Set by the control socket's notifications.
    bool controlWait = false;  // a reply is being read: the socket is not blocking
    // Wakes the wait in nextReply: bytes came, the server closed, an error arrived or the buffer
    // is full.
    bool controlEvent = false;
    int controlError = 0;
    bool controlClosed = false;
    bool connectDone = false;
    int connectError = 0;
};

FtpState g;
// Bytes received on the control connection and not yet taken as replies; g_reply holds the one
// taken last.
FtpReplies g_replies;
FtpReply g_reply;
// Not terminated by a zero; g.listingLen tells how much of it counts.
char g_listing[kListingSize];

// --- the log ---

void logTrim() {
    // Copies the tail to a second file and moves that over the log, so the old log stays whole
    // until the new one is complete. The cut is made by bytes, so the first line left may be a
    // partial one.
    HFILE h = _lopen(kLogName, OF_READ);
    if (h == HFILE_ERROR) return;
    LONG size = _filelength(h);
    if (size < kLogLimit) {
        _lclose(h);
        return;
    }
    // Static, to keep 64 KB off the stack.
    static char tail[kLogKeep];
    bool ok = _llseek(h, size - kLogKeep, FILE_BEGIN) == size - kLogKeep && _lread(h, tail, kLogKeep) == kLogKeep;
    _lclose(h);
    HFILE t = ok ? _lcreat(kLogTemp, 0) : HFILE_ERROR;
    ok = t != HFILE_ERROR && _lwrite(t, tail, kLogKeep) == static_cast<UINT>(kLogKeep);
    if (t != HFILE_ERROR) ok = _lclose(t) == 0 && ok;
    ok = ok && MoveFileEx(kLogTemp, kLogName, MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        DeleteFile(kLogTemp);
        // Without this, a log past its limit would go through the same failing copy for every
        // further line.
        g.logging = false;
    }
}

void logText(const char* text) {
    // The log is opened and closed for each text, so no handle is held when logTrim moves another
    // file over it.
    if (!g.logging) return;
    HFILE h = _lopen(kLogName, OF_WRITE);
    if (h == HFILE_ERROR) h = _lcreat(kLogName, 0);
    size_t n = strlen(text);
    bool ok = h != HFILE_ERROR && _llseek(h, 0, FILE_END) != HFILE_ERROR &&
              _lwrite(h, text, static_cast<UINT>(n)) == static_cast<UINT>(n);
    if (h != HFILE_ERROR) ok = _lclose(h) == 0 && ok;
    // A log that cannot be written is given up for the rest of the run.
    if (!ok) {
        g.logging = false;
        return;
    }
    logTrim();
}

// A text longer than 2047 characters is cut.
void logf(const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    logText(text);
}

// --- errors ---

struct WsText {
    int code;
    const char* text;
};
// Searched from the top by ftp_WinsockText; a code without a row gets its fallback text. The row
// for 10101 also serves a server that hangs up during a reply, which nextReply reports as
// WSAEDISCON.
const WsText kWinsockTexts[] = {
    {10004, "WS_ERR: The (blocking) call was canceled through WSACancelBlockingCall."},
    {10013, "WS_ERR: Socket permission denied."},
    {10014, "WS_ERR: The parameter is not contained in a valid part of the user address space."},
    {10022, "WS_ERR: The socket not bound, or an unknown flag specified, or MSG_OOB specified for a socket with "
            "SO_OOBINLINE, or invalid len."},
    {10024, "WS_ERR: Too many open sockets."},
    {10035, "WS_ERR: The socket is marked as nonblocking and the receive operation would block."},
    {10036, "WS_ERR: A blocking Windows Sockets 1.1 call is in progress."},
    {10037, "WS_ERR: Operation already in progress."},
    {10038, "WS_ERR: The descriptor is not a socket."},
    {10039, "WS_ERR: Destination address required."},
    {10040, "WS_ERR: The message was too large to fit into the specified buffer and was truncated."},
    {10041, "WS_ERR: Protocol wrong type for socket."},
    {10042, "WS_ERR: Bad protocol option."},
    {10043, "WS_ERR: Protocol not supported."},
    {10044, "WS_ERR: Socket type not supported."},
    {10045, "WS_ERR: OOB is not supported with this socket, or the socket supports only send operations."},
    {10046, "WS_ERR: Protocol family not supported."},
    {10047, "WS_ERR: Address family not supported by protocol family."},
    {10048, "WS_ERR: Address already in use."},
    {10049, "WS_ERR: Cannot assign requested address."},
    {10050, "WS_ERR: The network subsystem has failed."},
    {10051, "WS_ERR: Network is unreachable."},
    {10052, "WS_ERR: The connection has been broken due to the remote host resetting."},
    {10053, "WS_ERR: The virtual circuit was terminated due to a time-out or other failure."},
    {10054, "WS_ERR: The virtual circuit was reset by the remote side executing an abortive close."},
    {10055, "WS_ERR: No buffer space available, queue full."},
    {10056, "WS_ERR: Socket is already connected."},
    {10057, "WS_ERR: The socket is not connected."},
    {10058, "WS_ERR: Can't recv on a socket after shutdown with how set to SD_RECEIVE or SD_BOTH."},
    {10060, "WS_ERR: The connection has been dropped because of a network failure or the peer failed to respond."},
    {10061, "WS_ERR: Connection refused."},
    {10064, "WS_ERR: Host is down."},
    {10065, "WS_ERR: No route to host."},
    {10067, "WS_ERR: Too many processes."},
    {10091, "WS_ERR: Network subsystem is unavailable."},
    {10092, "WS_ERR: WINSOCK.DLL version out of range."},
    {10093, "WS_ERR: A successful WSAStartup has not occurred"},
    {10101, "WS_ERR: Graceful shutdown in progress."},
    {11001, "WS_ERR: Host not found."},
    {11002, "WS_ERR: Non-authoritative host not found."},
    {11003, "WS_ERR: Non-recoverable error occurred during a database lookup."},
};

// Keeps the text for ftp_LastError and logs it. No argument may point into g.lastError, which is
// being written while the arguments are read.
void setError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(g.lastError, sizeof g.lastError, format, ap);
    va_end(ap);
    logf("%s\n", g.lastError);
}

// Joins the Winsock code to the FTP_ERR_WINSOCK bits: a refused connection returns FTP_ERR_WINSOCK
// | 10061 and leaves "WS_ERR: Connection refused." as the last error.
u32 wsFail(int code) {
    snprintf(g.lastError, sizeof g.lastError, "%s", ftp_WinsockText(code));
    logf("%s\n", g.lastError);
    return FTP_ERR_WINSOCK | static_cast<u32>(code);
}

// To be called right after the call that failed, before another socket call can change the code.
u32 wsFailLast() { return wsFail(WSAGetLastError()); }

u32 cancelled() {
    setError("FTP_ERR: Cancelling connection due to user abort.");
    return FTP_ERR_CANCELLED;
}

// --- waiting ---

// Takes one message at a time until `done` holds. WM_QUIT (posted again, so that the loop
// above it ends too) and 3026 stop the wait: false.
template <class Done>
bool pumpUntil(Done done) {
    // The condition is tested before a message is fetched, so one that holds already takes none.
    // GetMessage blocks, so what `done` looks at has to be changed by a message dispatched here.
    MSG m;
    while (!done()) {
        BOOL r = GetMessage(&m, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        if (r < 0 || m.message == FTP_MSG_ABORT) return false;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

// Takes the address in network order but the port in host order. The text of inet_ntoa lies in a
// buffer that its next call overwrites, so it is copied out at once.
void addressText(char* out, size_t size, u32 addr, u16 port) {
    in_addr a{addr};
    snprintf(out, size, "%s:%u", inet_ntoa(a), static_cast<unsigned>(port));
}

// Lingering switched on with a time of zero makes closesocket reset the connection and drop unsent
// data instead of closing in the background. A socket already closed is skipped, so calling this
// twice does nothing more.
void closeNow(SOCKET* s) {
    if (*s == INVALID_SOCKET) return;
    linger l{1, 0};
    setsockopt(*s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    closesocket(*s);
    *s = INVALID_SOCKET;
}

// Ends the transfer's state whether or not a socket was open. With g.transfer false, notifications
// still in the queue for these sockets are ignored. The listing and the byte count stay for later
// use.
void closeData(bool abortive) {
    if (abortive) {
        closeNow(&g.data);
        closeNow(&g.listener);
    } else {
        if (g.data != INVALID_SOCKET) closesocket(g.data);
        if (g.listener != INVALID_SOCKET) closesocket(g.listener);
        g.data = g.listener = INVALID_SOCKET;
    }
    g.transfer = false;
    g.finishing = false;
}

// --- replies ---

void receiveControl() {
    // Makes a single recv per call. A socket with nothing to read leaves all flags alone, and the
    // next notification brings the reader back here.
    u32 room = 0;
    char* at = ftpr_Room(&g_replies, &room);
    if (!room) {
        g.controlEvent = true;  // full: the reader reports what it holds
        return;
    }
    int n = recv(g.control, at, static_cast<int>(room), 0);
    if (n > 0) {
        ftpr_Received(&g_replies, static_cast<u32>(n));
        g.controlEvent = true;
    } else if (n == 0) {
        // Stays set until the next ftp_Connect, so that a reply already in the buffer can still be
        // taken before the hang-up is reported.
        g.controlClosed = true;
        g.controlEvent = true;
    } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
        g.controlError = WSAGetLastError();
        g.controlEvent = true;
    }
}

// Turns a taken reply into a result: 0 with its code kept in g.code, or 10 with the server's last
// line as the error text.
u32 judge(FtpTake taken) {
    if (taken == FTP_TAKE_QUEUED) {
        logf("%s\n", g_reply.text);
        logText("Using Server response queue data\n");
        if (!ftpr_Good(g_reply)) {
            setError("FTP_ERR: %s", g_reply.last);
            return 10;
        }
    } else {
        logf("%s\n", g_reply.text);
        if (taken == FTP_TAKE_TOO_LONG || !ftpr_Good(g_reply)) {
            setError("FTP_ERR: Server response %s (%u bytes)", g_reply.last, g_reply.length);
            return 10;
        }
    }
    memcpy(g.code, g_reply.code, sizeof g.code);
    return 0;
}

// The order matters: Winsock refuses to make a socket blocking while notifications are selected on
// it. controlWait goes first, so messages already queued are left alone. The socket is left
// blocking, as sendAll needs it.
void controlQuiet() {
    g.controlWait = false;
    WSAAsyncSelect(g.control, g.window, 0, 0);
    unsigned long blocking = 0;
    ioctlsocket(g.control, FIONBIO, &blocking);
}

// The next reply: a queued one, one received already, or one waited for.
u32 nextReply() {
    FtpTake taken = ftpr_Take(&g_replies, &g_reply);
    if (taken != FTP_TAKE_MORE) return judge(taken);
    // Cleared before notifications are switched on, so that nothing left from an earlier wait ends
    // this one.
    g.controlEvent = false;
    g.controlError = 0;
    if (WSAAsyncSelect(g.control, g.window, FTP_MSG_SOCKET, FD_READ | FD_CLOSE) != 0) return wsFailLast();
    g.controlWait = true;
    // Bytes may have come in before the notifications were asked for, so the socket is read once
    // without waiting for a message.
    receiveControl();
    for (;;) {
        // The buffer is asked before the error and close flags are looked at: a complete reply
        // still counts when the server hung up right after it.
        taken = ftpr_Take(&g_replies, &g_reply);
        if (taken != FTP_TAKE_MORE) break;
        if (g.controlError) {
            int e = g.controlError;
            controlQuiet();
            return wsFail(e);
        }
        if (g.controlClosed) {
            // The server hung up in the middle of a reply.
            controlQuiet();
            return wsFail(WSAEDISCON);
        }
        // Nothing is lost by clearing here: the flag is set again only from a message dispatched
        // inside pumpUntil, and all that came earlier has just been looked at.
        g.controlEvent = false;
        if (!pumpUntil([] { return g.controlEvent; })) {
            controlQuiet();
            return cancelled();
        }
    }
    controlQuiet();
    return judge(taken);
}

// send may take only part of the text, so the loop goes on with the rest. It relies on the
// blocking socket that controlQuiet leaves behind.
bool sendAll(const char* text, size_t n) {
    while (n) {
        int sent = send(g.control, text, static_cast<int>(n), 0);
        if (sent == SOCKET_ERROR) return false;
        text += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Sends "VERB ARG" and reads the reply. An argument holding a line end would be a second
// command: it is refused.
u32 command(const char* verb, const char* arg) {
    // A null argument sends the verb alone; an empty one still sends the blank after the verb.
    if (arg && strpbrk(arg, "\r\n")) {
        setError("FTP_ERR: Line end in the argument of %s.", verb);
        return 10;
    }
    char line[1100];
    int n = arg ? snprintf(line, sizeof line, "%s %s\r\n", verb, arg) : snprintf(line, sizeof line, "%s\r\n", verb);
    // snprintf returns the length the whole line would have had, so a cut line shows here and is
    // not sent. The longest that passes has 1099 characters, line end included.
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        setError("FTP_ERR: Command %s too long.", verb);
        return 10;
    }
    // The password is kept out of the log; only its verb is written.
    if (!strcmp(verb, "PASS")) logText("PASS \r\n");
    else logText(line);
    if (!sendAll(line, static_cast<size_t>(n))) return wsFailLast();
    return nextReply();
}

// --- transfers ---

void report(WPARAM what, LPARAM value) { PostMessage(g.window, FTP_MSG_EVENT, what, value); }

// The caller sets g.lastError first; closing the sockets does not touch it. The window hears of
// the failure by a posted message, after this has returned.
void failTransfer() {
    closeData(true);
    report(FTP_EV_DONE, kFailed);
    logf("%s\n", g.lastError);
}

// Hands out the ports of the range in turn and starts over after FTP_PORT_LAST, so two transfers
// in a row do not share one.
u16 takeDataPort() {
    u16 port = g.dataPort;
    g.dataPort = port >= FTP_PORT_LAST ? FTP_PORT_FIRST : static_cast<u16>(port + 1);
    return port;
}

// The listening socket, on the control connection's own address, at the next port.
u32 openListener(u16* port) {
    *port = takeDataPort();
    g.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (g.listener == INVALID_SOCKET) return wsFailLast();
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = g.localAddr;
    a.sin_port = htons(*port);
    // Notifications are selected before listen, so that no connection can come in unannounced. An
    // accepted socket inherits the listener's selection, which is why FD_READ and FD_CLOSE are
    // asked for here although the listener itself only accepts.
    if (bind(g.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        WSAAsyncSelect(g.listener, g.window, FTP_MSG_SOCKET, FD_READ | FD_ACCEPT | FD_CLOSE) != 0 ||
        listen(g.listener, 5) != 0) {
        // The error code is fetched before closeNow, whose socket calls could replace it.
        u32 r = wsFailLast();
        closeNow(&g.listener);
        return r;
    }
    return 0;
}

// PORT wants the port as two decimal bytes, the high one first: 5001 is sent as 19,137, since 19 *
// 256 + 137 = 5001. The prefix holds the four address bytes and ends in a comma.
u32 portCommand(u16 port) {
    char arg[48];
    snprintf(arg, sizeof arg, "%s%d,%d", g.portPrefix, port >> 8, port & 0xFF);
    return command("PORT", arg);
}

void onAccept(int error) {
    if (error) {
        wsFail(error);
        failTransfer();
        return;
    }
    sockaddr_in from;
    int len = sizeof from;
    SOCKET s = accept(g.listener, reinterpret_cast<sockaddr*>(&from), &len);
    if (s == INVALID_SOCKET) {
        // The connection has gone again or was never there; the listener stays open for the next
        // one.
        if (WSAGetLastError() == WSAEWOULDBLOCK) return;
        wsFailLast();
        failTransfer();
        return;
    }
    char text[32];
    addressText(text, sizeof text, from.sin_addr.s_addr, ntohs(from.sin_port));
    // Only the server we talk to may deliver the data; a second connection is not taken.
    if (from.sin_addr.s_addr != g.serverAddr || g.data != INVALID_SOCKET) {
        logf("Refused ftp data connection from %s\n", text);
        // Only the stranger is dropped. The listener and the transfer go on, so the server can
        // still connect.
        closeNow(&s);
        return;
    }
    g.data = s;
    memcpy(g.dataText, text, sizeof text);
    report(FTP_EV_DATA, reinterpret_cast<LPARAM>(g.dataText));
    // Counting starts anew with the data connection, so the first chunk goes to offset 0.
    g.listingLen = 0;
    g.bytesReceived = 0;
    logf("Received ftp server data connection from %s\n", text);
}

// Reads one chunk per notification; as long as bytes are left, Winsock posts another FD_READ after
// each recv.
void onDataRead() {
    char buf[kChunk];
    int n = recv(g.data, buf, sizeof buf, 0);
    if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEWOULDBLOCK) return;
        wsFailLast();
        failTransfer();
        return;
    }
    if (n == 0) return;  // the close notification follows
    if (g.listing) {
        u32 take = static_cast<u32>(n);
        // What does not fit is dropped without an error: with 65000 bytes held, only 536 of a
        // chunk of 1024 are kept. bytesReceived below still counts the whole chunk.
        if (take > kListingSize - g.listingLen) take = kListingSize - g.listingLen;
        memcpy(g_listing + g.listingLen, buf, take);
        g.listingLen += take;
    } else {
        // Opened, written and closed for every chunk: a cancelled download leaves a
        // consistent file.
        HFILE h = _lopen(g.localPath, OF_READWRITE);
        if (h == HFILE_ERROR) {
            setError("FTP_ERR: Error opening %s for update: %s (Size=%d)", g.localPath, strerror(errno), n);
            failTransfer();
            return;
        }
        // The file was opened anew, so its position has to be set to the end of what has been
        // received. The file itself may be longer, as ftp_GetFile gives it the expected size in
        // advance.
        if (_llseek(h, static_cast<LONG>(g.bytesReceived), FILE_BEGIN) != static_cast<LONG>(g.bytesReceived)) {
            _lclose(h);
            setError("FTP_ERR: Error seeking within %s for update.", g.localPath);
            failTransfer();
            return;
        }
        if (_lwrite(h, buf, static_cast<UINT>(n)) != static_cast<UINT>(n)) {
            _lclose(h);
            setError("FTP_ERR: Error writing to %s for update.", g.localPath);
            failTransfer();
            return;
        }
        if (_lclose(h) != 0) {
            setError("FTP_ERR: Error closing %s after update.", g.localPath);
            failTransfer();
            return;
        }
    }
    g.bytesReceived += static_cast<u32>(n);
    report(FTP_EV_PROGRESS, static_cast<LPARAM>(g.bytesReceived));
}

void finishTransfer() {
    logText("Waiting for ftp server final disposition\n");
    // Set before nextReply, which pumps messages: a late notification of the data connection must
    // not start the ending a second time. closeData clears it again.
    g.finishing = true;
    u32 r = nextReply();
    bool listing = g.listing;
    closeData(false);
    // Only a 2xx final reply says the server sent everything.
    if (r == 0 && g_reply.last[0] != '2') {
        setError("FTP_ERR: Server response %s (%u bytes)", g_reply.last, g_reply.length);
        r = 10;
    }
    if (r != 0) {
        // The sockets are closed by now; closing again does nothing, and what is left is the
        // report to the window.
        failTransfer();
        return;
    }
    if (!listing) {
        HFILE h = _lopen(g.localPath, OF_READWRITE);
        if (h == HFILE_ERROR) {
            setError("FTP_ERR: Error opening %s.", g.localPath);
            failTransfer();
            return;
        }
        LONG size = _filelength(h);
        // Cuts off the zeros of a file that was made larger than what came: with 5000 bytes
        // expected and 4200 received, it ends up with 4200. That still counts as success here, so
        // a caller that needs the exact size has to compare it.
        if (size > static_cast<LONG>(g.bytesReceived) && _chsize(h, static_cast<LONG>(g.bytesReceived)) != 0) {
            _lclose(h);
            setError("FTP_ERR: Error truncating %s to %u bytes.", g.localPath, g.bytesReceived);
            failTransfer();
            return;
        }
        if (_lclose(h) != 0) {
            setError("FTP_ERR: Error closing %s.", g.localPath);
            failTransfer();
            return;
        }
    }
    report(FTP_EV_DONE, 1);
}

void onDataClose(SOCKET s, int error) {
    logText("ftp server data connection closed\n");
    // A reset connection has lost data: the transfer fails.
    if (error) {
        wsFail(error);
        failTransfer();
        return;
    }
    // The close can be announced while bytes are still unread. The same notification is then
    // posted again behind the read messages in the queue, and so on until nothing is left; only
    // then is the final reply read.
    unsigned long waiting = 0;
    if (ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting > 0) {
        PostMessage(g.window, FTP_MSG_SOCKET, static_cast<WPARAM>(s),
                    static_cast<LPARAM>(static_cast<DWORD>(WSAMAKESELECTREPLY(FD_CLOSE, 0))));
        return;
    }
    finishTransfer();
}

// A result of 0 means only that the transfer has started; how it ends is told later by
// FTP_EV_DONE. The listener is opened first, because the server connects to the port that PORT
// names.
u32 startTransfer(bool listing, const char* verb, const char* arg) {
    u16 port;
    u32 r = openListener(&port);
    if (r) return r;
    // Set before any command is sent: the server may connect and send data while the last reply is
    // still being waited for, and ftp_OnSocketEvent ignores data events unless g.transfer holds.
    g.listing = listing;
    g.transfer = true;
    g.listingLen = 0;
    g.bytesReceived = 0;
    if ((r = command("TYPE", listing ? "A" : "I")) != 0 || (r = portCommand(port)) != 0 || (r = command(verb, arg)) != 0) {
        closeData(true);
        return r;
    }
    return 0;
}

// --- connecting ---

// The address of a host name, looked up on its own thread while messages are pumped.
u32 resolve(const char* host, u32* addr) {
    logf("Attempting DNS lookup on %s\n", host);
    // Filled by the lookup while this function pumps messages, and aligned because it is read as a
    // hostent afterwards.
    alignas(hostent) static char answer[MAXGETHOSTSTRUCT];
    HANDLE_ASYNC task = WSAAsyncGetHostByName(g.window, FTP_MSG_LOOKUP, host, answer, sizeof answer);
    if (!task) {
        setError("FTP_ERR: Unable to thread DNS lookup.");
        return 0x8000000Bu;
    }
    bool done = false;
    int error = 0;
    MSG m;
    // A loop of its own instead of pumpUntil, since the answer arrives as a message that has to be
    // caught here before it is dispatched.
    while (!done) {
        BOOL r = GetMessage(&m, nullptr, 0, 0);
        if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));
        if (r <= 0 || m.message == FTP_MSG_ABORT) {
            WSACancelAsyncRequest(task);
            return cancelled();
        }
        // The task handle is compared too, so a late answer to an earlier lookup does not end this
        // one.
        if (m.message == FTP_MSG_LOOKUP && m.wParam == reinterpret_cast<WPARAM>(task)) {
            done = true;
            error = WSAGETASYNCERROR(m.lParam);
            continue;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (error) return wsFail(error);
    const hostent* h = reinterpret_cast<const hostent*>(answer);
    if (!h->h_addr_list || !h->h_addr_list[0]) return wsFail(WSANO_DATA);
    // The four address bytes are in network order already and are copied as they stand.
    memcpy(addr, h->h_addr_list[0], 4);
    return 0;
}

// "host" or "host:port".
bool splitHost(const char* text, char* host, size_t size, u16* port) {
    *port = 21;
    // The last colon separates the port; without one it is 21, the standard FTP port. "host:2121"
    // gives 2121, while "host:", "host:0", "host:21x" and "host:70000" are refused.
    const char* colon = strrchr(text, ':');
    size_t n = colon ? static_cast<size_t>(colon - text) : strlen(text);
    if (!n || n >= size) return false;
    memcpy(host, text, n);
    host[n] = 0;
    if (colon) {
        char* end = nullptr;
        unsigned long p = strtoul(colon + 1, &end, 10);
        if (!colon[1] || *end || p == 0 || p > 65535) return false;
        *port = static_cast<u16>(p);
    }
    return true;
}

// On failure the socket is left as it is; ftp_Connect closes it.
u32 connectControl(u32 addr, u16 port) {
    g.control = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (g.control == INVALID_SOCKET) return wsFailLast();
    BOOL on = TRUE;
    setsockopt(g.control, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    logText("Connecting to ftp server\n");
    g.connectDone = false;
    g.connectError = 0;
    // Selecting FD_CONNECT also makes the socket non-blocking, so connect normally returns at once
    // with WSAEWOULDBLOCK and its outcome comes as a message.
    if (WSAAsyncSelect(g.control, g.window, FTP_MSG_SOCKET, FD_CONNECT) != 0) return wsFailLast();
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = htons(port);
    if (connect(g.control, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        g.connectDone = true;
    } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
        return wsFailLast();
    }
    if (!pumpUntil([] { return g.connectDone; })) return cancelled();
    if (g.connectError) return wsFail(g.connectError);
    // The connect notification is no longer needed; nextReply selects its own events for each
    // wait.
    controlQuiet();
    return 0;
}

}  // namespace

const char* ftp_WinsockText(int code) {
    for (const WsText& t : kWinsockTexts)
        if (t.code == code) return t.text;
    return "WS_ERR: Unknown Winsock error";
}

void ftp_SetDataPort(u16 port) {
    // Takes effect only after ftp_Init, which picks a port of its own. A port outside the range
    // becomes the first one.
    if (port < FTP_PORT_FIRST || port > FTP_PORT_LAST) port = FTP_PORT_FIRST;
    g.dataPort = port;
}

u32 ftp_Init(HWND window, bool logging) {
    // A second call leaves the running session and its sockets as they are and only sets the error
    // text.
    if (g.started) {
        snprintf(g.lastError, sizeof g.lastError, "FTP_ERR: Attempt to reinitialize FTP module.");
        return 8;
    }
    g = FtpState();
    g.window = window;
    g.logging = logging;
    WSADATA wd;
    if (WSAStartup(MAKEWORD(1, 1), &wd) != 0) {
        setError("WS_ERR: Cannot initialize Windows sockets module.");
        return WSASYSNOTREADY;
    }
    g.wsa = true;
    pl_WatchSocketsOnGLib();
    ftpr_Clear(&g_replies);
    // The first data port from the system's random source: a guessed port is a data
    // connection someone else could offer first.
    u16 r = 0;
    pl_RandomBytes(&r, sizeof r);
    // The remainder picks an offset into the range; the + 1 makes FTP_PORT_LAST reachable as well.
    g.dataPort = static_cast<u16>(FTP_PORT_FIRST + r % (FTP_PORT_LAST - FTP_PORT_FIRST + 1));
    g.started = true;
    return 0;
}

void ftp_Shutdown() {
    if (!g.started) return;
    // The sockets are closed before WSACleanup, since closing them still needs Winsock. Afterwards
    // ftp_Init can be called again.
    ftp_StopTransfer();
    ftp_Disconnect();
    if (g.wsa) WSACleanup();
    g.wsa = false;
    g.started = false;
}

u32 ftp_Connect(HWND window, const char* hostText, int, const char* user, const char* password) {
    if (g.control != INVALID_SOCKET) {
        setError("FTP_ERR: Cannot reconnect until previous connection terminated.");
        return 9;
    }
    g.window = window;
    char host[256];
    u16 port;
    if (!hostText || !splitHost(hostText, host, sizeof host, &port)) return wsFail(WSAHOST_NOT_FOUND);
    u32 addr = inet_addr(host);
    // An address written in numbers needs no lookup; anything inet_addr cannot read is taken for a
    // name.
    if (addr == INADDR_NONE) {
        u32 r = resolve(host, &addr);
        if (r) return r;
    }
    logf("IP address for %s is: $%X\n", host, addr);
    u32 r = connectControl(addr, port);
    if (r) {
        closeNow(&g.control);
        return r;
    }
    g.serverAddr = addr;
    addressText(g.controlText, sizeof g.controlText, addr, port);
    report(FTP_EV_CONTROL, reinterpret_cast<LPARAM>(g.controlText));
    logf("Received ftp server control connection from %s\n", g.controlText);
    // Drops what an earlier session left behind, so that the first reply read is this server's
    // greeting.
    ftpr_Clear(&g_replies);
    g.controlClosed = false;
    // A login that fails leaves no half-open session behind.
    if ((r = nextReply()) != 0 || (r = command("USER", user ? user : "anonymous")) != 0 ||
        (g.code[0] == '3' && (r = command("PASS", password ? password : "anonymous@")) != 0)) {
        closeNow(&g.control);
        return r;
    }
    sockaddr_in local;
    int len = sizeof local;
    // Asks which local address this connection uses; openListener binds to it and PORT names it,
    // so the server is told an address on the network it is reached by.
    if (getsockname(g.control, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        r = wsFailLast();
        closeNow(&g.control);
        return r;
    }
    g.localAddr = local.sin_addr.s_addr;
    // The address is in network order in memory, so its bytes come out in the written order on any
    // machine.
    const u8* b = reinterpret_cast<const u8*>(&g.localAddr);
    snprintf(g.portPrefix, sizeof g.portPrefix, "%d,%d,%d,%d,", b[0], b[1], b[2], b[3]);
    report(FTP_EV_LOGGEDIN, 2);
    return 0;
}

// Resets the connection at once, without a QUIT. The steps of closeNow are repeated here because
// the result of closesocket is wanted.
u32 ftp_Disconnect() {
    if (g.control == INVALID_SOCKET) return 0;
    linger l{1, 0};
    setsockopt(g.control, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    int r = closesocket(g.control);
    g.control = INVALID_SOCKET;
    ftpr_Clear(&g_replies);
    return r == 0 ? 0 : wsFailLast();
}

u32 ftp_ListDir(HWND window, const char* directory) {
    if (g.control == INVALID_SOCKET) {
        setError("FTP_ERR: Cannot invoke FTP commands until connected.");
        return 4;
    }
    g.window = window;
    // NLST is sent without an argument, so the folder is chosen by CWD first; it stays the
    // server's current folder for later commands.
    u32 r = command("CWD", directory ? directory : "");
    if (r) return r;
    if (g.transfer) {
        setError("FTP_ERR: Cannot invoke another file transfer until current transfer is complete.");
        return 0x80000005u;
    }
    return startTransfer(true, "NLST", nullptr);
}

// The local file is replaced and brought to its expected size before the server is asked for
// anything, so a name or disk that will not do shows early. A result of 0 means started;
// FTP_EV_DONE tells the end.
u32 ftp_GetFile(HWND window, const char* remote, const char* localPath, u32 expectedSize) {
    if (g.control == INVALID_SOCKET) {
        setError("FTP_ERR: Cannot invoke FTP commands until connected.");
        return 0x80000004u;
    }
    if (g.transfer) {
        setError("FTP_ERR: Cannot invoke another file transfer until current transfer is complete.");
        return 0x80000005u;
    }
    if (!localPath || !remote || strlen(localPath) > kPathMax) {
        setError("FTP_ERR: File name %s too long.", localPath ? localPath : "");
        return 6;
    }
    g.window = window;
    snprintf(g.localPath, sizeof g.localPath, "%s", localPath);
    HFILE old = _lopen(localPath, OF_READ);
    if (old != HFILE_ERROR) {
        _lclose(old);
        if (!DeleteFile(localPath)) {
            setError("FTP_ERR: Error deleting %s", localPath);
            return 0x80000007u;
        }
    }
    HFILE h = _lcreat(localPath, 0);
    if (h == HFILE_ERROR) {
        setError("FTP_ERR: Error creating %s", localPath);
        return 0x80000007u;
    }
    // A larger size would turn negative as a LONG.
    if (expectedSize > 0x7FFFFFFFu || _chsize(h, static_cast<LONG>(expectedSize)) != 0) {
        _lclose(h);
        DeleteFile(localPath);
        setError("FTP_ERR: Error setting %s to size of %d bytes", localPath, static_cast<int>(expectedSize));
        return 0x80000007u;
    }
    if (_lclose(h) != 0) {
        DeleteFile(localPath);
        setError("FTP_ERR: Error closing file %s.", localPath);
        return 0x80000007u;
    }
    u32 r = startTransfer(false, "RETR", remote);
    // A transfer that never started leaves no file of zeros behind.
    if (r) DeleteFile(localPath);
    return r;
}

// Posts no FTP_EV_DONE and leaves the partly received file in place; the caller has to know that
// it stopped the transfer.
void ftp_StopTransfer() {
    if (g.listener == INVALID_SOCKET && g.data == INVALID_SOCKET) return;
    closeData(true);
}

// Compares whole lines, with case: "map" does not find "map1". The last line counts even without a
// line end, and a '\r' before the '\n' is not part of the name.
bool ftp_FindInListing(const char* name) {
    if (!name) return false;
    size_t n = strlen(name);
    u32 at = 0;
    while (at < g.listingLen) {
        u32 end = at;
        while (end < g.listingLen && g_listing[end] != '\n') ++end;
        u32 len = end - at;
        if (len && g_listing[at + len - 1] == '\r') --len;
        if (len == n && !memcmp(g_listing + at, name, n)) return true;
        at = end + 1;
    }
    return false;
}

const char* ftp_LastError() { return g.lastError; }

void ftp_OnSocketEvent(HWND, WPARAM socketParam, LPARAM event) {
    SOCKET s = static_cast<SOCKET>(socketParam);
    int what = WSAGETSELECTEVENT(event), error = WSAGETSELECTERROR(event);
    // Sockets that are closed hold this same value, so without this test such an event would match
    // one of them below.
    if (s == INVALID_SOCKET) return;
    if (s == g.control) {
        if (what == FD_CONNECT) {
            g.connectDone = true;
            g.connectError = error;
        } else if ((what == FD_READ || what == FD_CLOSE) && g.controlWait) {
            // Outside a reply's wait the socket blocks: a late notification is left alone.
            if (error) {
                g.controlError = error;
                g.controlEvent = true;
            } else {
                receiveControl();
            }
        }
        return;
    }
    // The final reply is being waited for: the data connection has said all it will.
    if (g.finishing || !g.transfer) return;
    if (s == g.listener) {
        // The listener was also set up for reads and closes, but only for the sockets it accepts;
        // on itself they mean nothing.
        if (what == FD_ACCEPT) onAccept(error);
        return;
    }
    if (s == g.data) {
        if (what == FD_READ) {
            if (error) {
                wsFail(error);
                failTransfer();
            } else {
                onDataRead();
            }
        } else if (what == FD_CLOSE) {
            onDataClose(s, error);
        }
    }
}
